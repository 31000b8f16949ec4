// The standard editing keys of text fields that accept only some characters
// (numbers, MAC addresses). Such a field refuses a typed character its rule
// does not allow; the editing shortcuts (select all, copy, cut, undo, redo),
// Tab and the keys that type nothing still reach the field, and a paste
// inserts the clipboard's text as if it were typed: what the rule refuses is
// left out. The field's own clamp runs when it loses the focus, as after
// typing.
#pragma once

#include <QChar>
#include <QString>

#include <functional>

class QContextMenuEvent;
class QKeyEvent;
class QLineEdit;
class QMenu;

// Whether a typed character may enter the field.
using CharacterRule = std::function<bool(QChar)>;

// For a key press aimed at `field`: true when the key is taken here (a
// refused character, or a paste done by `PasteAsTyped`); false when the
// field handles it as usual.
bool FilterFieldKey(QLineEdit* field, const QKeyEvent* event, const CharacterRule& allowed);

// The part of `text` that typing it would enter: printable characters that
// `allowed` accepts.
QString TypedPart(const QString& text, const CharacterRule& allowed);

// Inserts `TypedPart` of the clipboard's text at the cursor, replacing the
// selection. Nothing when the field is read-only or nothing passes.
void PasteAsTyped(QLineEdit* field, const CharacterRule& allowed);

// The field's standard context menu, its Paste going through `PasteAsTyped`
// (object name "edit-paste") and enabled when the clipboard holds text that
// would pass. The caller owns the menu.
QMenu* CreateFieldContextMenu(QLineEdit* field, const CharacterRule& allowed);

// Opens that menu for a context-menu event on `field`.
void ShowFieldContextMenu(QLineEdit* field, QContextMenuEvent* event, const CharacterRule& allowed);
