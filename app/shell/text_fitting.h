// Makes the texts of a window's fixed-place controls show whole in every
// language. The windows are laid out in pixels for English; a longer text
// (another language, a larger font) gets, in this order: free room to its
// right, free room to its left (a label), a second line where there is room
// above and below (a label), and only then a smaller font, never below
// `kSmallestFittedPixelSize` (8 points at 96 dots per inch). A label whose
// text breaks its own lines wraps none of them. A Chinese or Japanese label
// breaks a line only between words (at a space, a punctuation mark or a
// change of script, not between a kanji and its kana); one whose word
// cannot be broken takes room from the line edit after it, as far as the
// edit still shows its widest value, before a smaller font. Each fit starts
// again from the place the window gave the control, so that a shorter text
// after a language switch takes its first place back.
#pragma once

#include <QString>

class QFont;

class QLineEdit;
class QWidget;

// 11 pixels at 96 dots per inch are 8.25 points.
inline constexpr int kSmallestFittedPixelSize = 11;

// Fits the texts of the shown direct children of `window`: labels, check
// boxes and radio buttons (which may move and grow), push buttons, group
// titles and combo items (which keep their place and may only get a smaller
// font), and line edits that were given a widest value. `naturalPixelSize`
// is the window's font size.
void FitChildTexts(QWidget* window, int naturalPixelSize);

// The longest value `edit` must show whole; the fitting keeps it readable.
void SetWidestValue(QLineEdit* edit, const QString& widest);

// `text` broken into lines no wider than `width` in `font`, for a window
// that would break its lines itself (a message box): a Chinese or Japanese
// text breaks only between words, at the places the label rule above
// allows; a word wider than `width` stays whole on its own line. The text's
// own line breaks stay; a text without Chinese or Japanese letters is
// returned as it is (Qt breaks it between words already).
QString BreakBetweenWords(const QFont& font, int width, const QString& text);

// A window text as a label shows it: a carriage return, alone or before a
// line feed, breaks the line like a line feed (Qt would draw it as a blank).
QString LabelLines(QString text);
