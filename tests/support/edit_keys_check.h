// Checks that a text field with a character filter still answers the
// standard editing keys: Ctrl+A selects all, Ctrl+C and Ctrl+X copy and
// cut, Ctrl+Z undoes, Ctrl+V and the context menu's Paste insert the clipboard's text as
// if it were typed (what the filter refuses is left out).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>


namespace testsupport {

inline void SendShortcut(QWidget* target, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, text);
  QApplication::sendEvent(target, &release);
}

struct PasteCase {
  QString clipboard;
  QString before;    // the field's text, all selected before the paste
  QString expected;  // the field's text after
  bool menuPasteEnabled = true;
};

// Opens the field's context menu as a right click does and, while it is
// open, triggers its Paste entry when enabled. Gives whether it was and the
// field's text right after the paste (leaving the field may clamp it later).
struct MenuPaste {
  bool enabled = false;
  QString text;
};

inline MenuPaste PasteByContextMenu(QLineEdit* field) {
  MenuPaste result;
  bool seen = false;
  // A stack timer: a menu that does not block would otherwise leave it to
  // fire after this function returned.
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, field, [&] {
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    seen = true;
    for (QAction* action : menu->actions()) {
      if (action->objectName() != QLatin1String("edit-paste")) continue;
      result.enabled = action->isEnabled();
      if (result.enabled) action->trigger();
    }
    result.text = field->text();
    menu->close();
  });
  timer.start(0);
  const QPoint at = field->rect().center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
  QApplication::sendEvent(field, &event);
  EXPECT_TRUE(seen) << "no context menu opened";
  return result;
}

// `start` is a text the field accepts; each paste goes over a selected
// `before`, once by Ctrl+V and once by the context menu.
// `cutLeaves` is the field's text when emptied (a masked field keeps its
// separators).
inline void ExpectStandardEditingKeys(QLineEdit* field, const QString& start, std::initializer_list<PasteCase> pastes,
                                      const QString& cutLeaves = QString()) {
  SCOPED_TRACE(field->objectName().toStdString());
  // The user works in the field: it has the focus.
  const auto focus = [field] {
    QApplication::setActiveWindow(field->window());
    field->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    return field->hasFocus();
  };
  ASSERT_TRUE(focus()) << "the platform gives no focus";
  QClipboard* clipboard = QApplication::clipboard();
  ASSERT_NE(clipboard, nullptr);
  field->setText(start);
  field->deselect();
  SendShortcut(field, Qt::Key_A, QStringLiteral("\x01"));
  EXPECT_EQ(field->selectedText(), start) << "Ctrl+A";
  clipboard->clear();
  SendShortcut(field, Qt::Key_C, QStringLiteral("\x03"));
  EXPECT_EQ(clipboard->text(), start) << "Ctrl+C";
  EXPECT_EQ(field->text(), start) << "Ctrl+C";
  SendShortcut(field, Qt::Key_X, QStringLiteral("\x18"));
  EXPECT_EQ(field->text(), cutLeaves) << "Ctrl+X";
  EXPECT_EQ(clipboard->text(), start) << "Ctrl+X";
  SendShortcut(field, Qt::Key_Z, QStringLiteral("\x1a"));
  EXPECT_EQ(field->text(), start) << "Ctrl+Z";

  for (const PasteCase& c : pastes) {
    for (int byMenu = 0; byMenu < 2; ++byMenu) {
      SCOPED_TRACE((c.clipboard + (byMenu ? QStringLiteral(" by menu") : QStringLiteral(" by Ctrl+V"))).toStdString());
      ASSERT_TRUE(focus());
      field->setText(c.before);
      field->selectAll();
      clipboard->setText(c.clipboard);
      if (byMenu) {
        const MenuPaste paste = PasteByContextMenu(field);
        EXPECT_EQ(paste.enabled, c.menuPasteEnabled);
        EXPECT_EQ(paste.text, c.expected);
      } else {
        SendShortcut(field, Qt::Key_V, QStringLiteral("\x16"));
        EXPECT_EQ(field->text(), c.expected);
      }
    }
  }
}

}  // namespace testsupport
