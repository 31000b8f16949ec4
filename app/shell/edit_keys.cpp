/*
 * Holds a line edit to a character rule on each way text enters through this code: typed keys, the
 * paste shortcut and the context menu's paste entry. Both paste routes end in PasteAsTyped, which
 * inserts what TypedPart keeps of the clipboard. FilterFieldKey returns true when the field must
 * not handle the key itself, false when it may.
 */
#include "edit_keys.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>

#include <QPointer>

namespace {

// Shortcuts whose control characters must not be mistaken for typed text.
bool IsEditingShortcut(const QKeyEvent* event) {
  for (QKeySequence::StandardKey key : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,
                                        QKeySequence::Undo, QKeySequence::Redo})
    if (event->matches(key)) return true;
  return false;
}

}  // namespace

QString TypedPart(const QString& text, const CharacterRule& allowed) {
  QString typed;
  for (QChar c : text)
    if (c.isPrint() && allowed(c)) typed.append(c);
  return typed;
}

bool FilterFieldKey(QLineEdit* field, const QKeyEvent* event, const CharacterRule& allowed) {
  const int key = event->key();
  // Passed before the text check because these keys can carry control characters that it would
  // refuse.
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete || key == Qt::Key_Backspace)
    return false;
  if (event->matches(QKeySequence::Paste)) {
    PasteAsTyped(field, allowed);
    // Taken even if nothing was inserted; otherwise the field's own paste would bypass the rule.
    return true;
  }
  if (IsEditingShortcut(event)) return false;
  const QString text = event->text();
  for (QChar c : text) {
    // Control codes the field has always let through (backspace, code 16).
    if (c.unicode() == 8 || c.unicode() == 16) continue;
    // One refused character drops the whole key, while a key without text, such as an arrow, gets
    // through.
    if (!c.isPrint() || !allowed(c)) return true;
  }
  return false;
}

void PasteAsTyped(QLineEdit* field, const CharacterRule& allowed) {
  if (field == nullptr || field->isReadOnly()) return;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  const QString typed = TypedPart(clipboard->text(), allowed);
  // With a digits-only rule "12a3" inserts "123"; an empty insert would still delete the
  // selection, hence the test.
  if (!typed.isEmpty()) field->insert(typed);
}

QMenu* CreateFieldContextMenu(QLineEdit* field, const CharacterRule& allowed) {
  QMenu* menu = field->createStandardContextMenu();
  // The field's own entry is found by its (translated) text.
  const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
  for (QAction* action : menu->actions()) {
    // The text may carry a shortcut after a tab, as in "&Paste\tCtrl+V", so only the part before
    // it is compared.
    if (action->text().section(QLatin1Char('\t'), 0, 0) != pasteText) continue;
    action->setObjectName(QStringLiteral("edit-paste"));
    // Without this the built-in paste would run as well, unfiltered.
    action->disconnect();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool passes = clipboard != nullptr && !TypedPart(clipboard->text(), allowed).isEmpty();
    action->setEnabled(!field->isReadOnly() && passes);
    // The rule is captured by copy, since the action can fire after this call returns.
    QObject::connect(action, &QAction::triggered, field, [field, allowed] { PasteAsTyped(field, allowed); });
  }
  return menu;
}

void ShowFieldContextMenu(QLineEdit* field, QContextMenuEvent* event, const CharacterRule& allowed) {
  // The field may own the menu and go while the menu is open.
  QPointer<QMenu> menu = CreateFieldContextMenu(field, allowed);
  menu->exec(event->globalPos());
  // Null if the menu went with its field, which makes the delete harmless.
  delete menu.data();
}
