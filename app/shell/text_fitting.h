// Makes the texts of a window's fixed-place controls show whole in every
// language. The windows are laid out in pixels for English; a longer text
// (another language, a larger font) gets, in this order: free room to its
// right, free room to its left (a label), a second line where there is room
// above and below (a label), and only then a smaller font, never below
// `kSmallestFittedPixelSize` (8 points at 96 dots per inch). A label whose
// text breaks its own lines wraps none of them. A Chinese or Japanese label
// breaks a line only between words (at a space, a punctuation mark, a
// change of script but never before the kana that inflect a kanji or the
// particle after a word, nor at the slash of a compound such as "DUT/SUT",
// and inside a run of kanji or katakana between the words that the word
// lists app/res/lang/words_<language>.txt give it); one whose word
// cannot be broken takes room from the line edit after it, as far as the
// edit still shows its widest value, before a smaller font. Each fit starts
// again from the place the window gave the control, so that a shorter text
// after a language switch takes its first place back.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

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
// allows, and each line is filled up to the last place where the sentence
// pauses (a blank, a punctuation mark, a Japanese particle before the next
// word; in Japanese not a blank beside a Latin word inside its phrase)
// before a break inside a phrase is taken; a word wider than `width`
// stays whole on its own line. The text's
// own line breaks stay; a text without Chinese or Japanese letters is
// returned as it is (Qt breaks it between words already).
QString BreakBetweenWords(const QFont& font, int width, const QString& text);

// A window text as a label shows it: a carriage return, alone or before a
// line feed, breaks the line like a line feed (Qt would draw it as a blank).
QString LabelLines(QString text);

// The runs of five or more kanji or katakana in `text` that the word list
// of the chosen language (before a choice: Japanese for a text with kana,
// else Chinese) does not split into words: such a run never breaks.
QStringList UnlistedWordRuns(const QString& text);

// `text` cut at every place where a line may break (the places above, before
// the line-breaking rules of punctuation): its words and what lies between.
QStringList WordsOf(const QString& text);

// A label that wraps its lines itself: a Chinese or Japanese text breaks only
// between words, wherever the label is placed and however wide it is (a
// QLabel would break between any two letters). `text()` stays the text as
// set; other texts wrap as a QLabel wraps them.
class BetweenWordsLabel : public QLabel {
 public:
  explicit BetweenWordsLabel(const QString& text, QWidget* parent = nullptr);
  explicit BetweenWordsLabel(QWidget* parent = nullptr);

  // The lines the label draws now.
  QString ShownLines() const;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
