// How the program's texts follow the chosen language.
//
// Two kinds of text reach the user:
//   - the numbered texts of the string table (`Str(id)`, string_table.h):
//     captions, messages and commands that keep their numbers, translated by
//     the language files lang/ParlanceGB.txt and lang/ParlanceJP.txt;
//   - every other text: marked in the code with `TrText("Context", "Source")`
//     (or `tr()` / `QCoreApplication::translate()`), collected by lupdate
//     into app/res/lang/orvix_<area>_<language>.ts, built by lrelease into
//     lang/orvix_<area>_<language>.qm beside the program, and loaded by
//     absolute path from there (`SelectProgramCatalogues`, language_switch.h). A missing .qm
//     leaves those texts in English.
//
// Relabelling. A widget that shows a translated text sets it through
// `OnLanguageChange` or one of the `SetTr...` helpers below: they set the
// text now and again each time the widget receives QEvent::LanguageChange.
// The language command (language_switch.cpp) sends that event to every
// window at once, after it has changed both the string table and the
// catalogues, so a text built from `Str(id)` inside a relabel function
// follows the switch as well. A text that a run has written (log lines,
// result rows) is set once and keeps its language.
//
// One rule for new code: never `setText(QStringLiteral("..."))` for a text a
// user reads; write `SetTrText(label, TrText("Context", "Text"))`, or put the
// texts of a window into one relabel function given to `OnLanguageChange`.
// A context names the window or area ("PortConfig", "QuickSetup").
// The check test (translations_complete) lists every marked text that has no
// finished translation.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;

// A source text and its context, translated when it is shown. lupdate is
// told that `TrText` marks texts the way QT_TRANSLATE_NOOP does.
struct TrKey {
  const char* context;
  const char* source;
  QString Text() const { return QCoreApplication::translate(context, source); }
};
constexpr TrKey TrText(const char* context, const char* source) { return {context, source}; }

// Calls `relabel` now and each time `widget` receives QEvent::LanguageChange,
// for as long as `widget` lives.
void OnLanguageChange(QWidget* widget, std::function<void()> relabel);

// Text setters that follow the language. A label's text goes through
// `LabelLines`, as the numbered texts do.
void SetTrText(QLabel* label, TrKey text);
void SetTrText(QAbstractButton* button, TrKey text);
void SetTrTitle(QGroupBox* group, TrKey text);
void SetTrWindowTitle(QWidget* window, TrKey text);
// The same for a numbered text of the string table, `Str(id)` + `suffix`.
void SetStrText(QLabel* label, int id, const QString& suffix = {});
void SetStrText(QAbstractButton* button, int id, const QString& suffix = {});
void SetStrTitle(QGroupBox* group, int id, const QString& suffix = {});
void SetStrWindowTitle(QWidget* window, int id, const QString& suffix = {});
// `owner` carries the relabelling of an action, which receives no events.
void SetTrText(QAction* action, QWidget* owner, TrKey text);
// The items of a combo box, in order; the current index stays and no
// index-change signal is sent on a relabel.
void SetTrItems(QComboBox* combo, std::initializer_list<TrKey> items);

// A combo box of values that the program reads and stores in English: each
// item shows `value` as the catalogues translate it in `context` and carries
// the English value as its data. Replaces the items; the items follow each
// language change.
void SetValueItems(QComboBox* combo, const char* context, const QStringList& values);
// The English value of the current item (its text where it has no data).
QString CurrentValue(const QComboBox* combo);

// Sends QEvent::LanguageChange to every window now (the language command
// calls this once both text sources have changed).
void RelabelAllWindows();
