#include "text_fitting.h"

#include <QCheckBox>
#include <QFile>
#include <QPainter>
#include <QSet>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStringList>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <vector>

#include "app_state.h"

namespace {

constexpr char kWidestValue[] = "widestValue";
// Set on a control whose font the fitting made smaller.
constexpr char kFittedFont[] = "fittedFont";
// The place the window gave a control, the place the fitting gave it and
// whether it wrapped its text before.
constexpr char kPlacedRect[] = "fitPlacedRect";
constexpr char kFittedRect[] = "fitFittedRect";
constexpr char kPlacedWrap[] = "fitPlacedWrap";
// Kept free between a text and its neighbours, and inside a group's frame.
constexpr int kNeighbourGap = 3;
constexpr int kGroupInnerMargin = 6;

bool IsCheckOrRadio(const QWidget* w) {
  return qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
}

// The controls whose text the fitting looks after.
bool HasFittableText(const QWidget* w) {
  if (qobject_cast<const QLineEdit*>(w)) return !w->property(kWidestValue).toString().isEmpty();
  if (auto* label = qobject_cast<const QLabel*>(w)) return !label->text().isEmpty() && label->pixmap().isNull();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return !button->text().isEmpty();
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return !group->title().isEmpty();
  if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->count() > 0;
  return false;
}

// A label or a check box or radio button may grow into free room; a group,
// a push button or a combo keeps the place the window gave it.
bool MayWiden(const QWidget* w) { return qobject_cast<const QLabel*>(w) || IsCheckOrRadio(w); }

int WidestLine(const QFontMetrics& metrics, const QString& text) {
  // Drawn text shows a carriage return as a blank.
  QString shown = text;
  shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
  int widest = 0;
  for (const QString& line : shown.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// The part of button `w` at `rect` that holds its text.
QRect ButtonContents(const QWidget* w, QStyle::SubElement element, const QRect& rect) {
  QStyleOptionButton option;
  option.initFrom(w);
  option.rect = rect;
  return w->style()->subElementRect(element, &option, w);
}

// The width the text's box takes away from the control at `width`: frames,
// indicators, margins.
int ChromeWidth(const QWidget* w, int width) {
  QStyle* style = w->style();
  const QRect rect(0, 0, width, w->height());
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    const int indent = std::max(0, label->indent());
    return label->width() - label->contentsRect().width() + 2 * label->margin() + indent;
  }
  if (IsCheckOrRadio(w)) {
    const QStyle::SubElement contents =
        qobject_cast<const QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
    return width - ButtonContents(w, contents, rect).width();
  }
  if (qobject_cast<const QPushButton*>(w))
    return width - ButtonContents(w, QStyle::SE_PushButtonContents, rect).width() +
           style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
  if (auto* group = qobject_cast<const QGroupBox*>(w)) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.rect = rect;
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect title = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, w);
    // The title keeps the same distance from both ends of the frame.
    return 2 * std::max(0, title.left());
  }
  if (auto* combo = qobject_cast<const QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = rect;
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w);
    return width - field.width();
  }
  return 0;
}

// The kind of letter of a Chinese or Japanese word; None for any other
// character. The long vowel mark belongs to its katakana word.
enum class CjkKind { None, Han, Hiragana, Katakana };
CjkKind CjkKindOf(QChar c) {
  if (c == QChar(0x30FC)) return CjkKind::Katakana;
  switch (c.script()) {
    case QChar::Script_Han: return CjkKind::Han;
    case QChar::Script_Hiragana: return CjkKind::Hiragana;
    case QChar::Script_Katakana: return CjkKind::Katakana;
    default: return CjkKind::None;
  }
}
bool IsCjkLetter(QChar c) { return CjkKindOf(c) != CjkKind::None; }

// The Japanese particles (の, を, に, は ...) and the te-form (従って,
// して): the kana that end a phrase.
bool IsParticle(QChar c) {
  static const QString particles = QStringLiteral("のをにはがでとへもやかて");
  return particles.contains(c);
}

// Whether a line may break between the letters `before` and `after`: only
// where the kind of letter changes (a katakana word ends, a word in kanji
// begins), but not between a kanji and the kana that inflect it (読み, 取り),
// nor before the particle after a katakana word (レートを, ポートから): a
// particle stays with its word. Inside a run of one kind the word lists
// decide (`WordBreaksOf`).
bool MayBreakBetween(QChar before, QChar after) {
  const CjkKind a = CjkKindOf(before);
  const CjkKind b = CjkKindOf(after);
  if (a == CjkKind::None || b == CjkKind::None) return true;
  if (b == CjkKind::Hiragana && (a == CjkKind::Han || IsParticle(after))) return false;
  return a != b;
}

// Whether `c` joins the words on either side into one compound when it
// stands between them without a blank ("DUT/SUT", "FPGA/ファームウェア",
// "フレーム/秒"): no line breaks at it.
bool JoinsCompound(QChar c) { return c == QLatin1Char('/') || c == QChar(0xFF0F); }

// Shorter runs of one kind stay whole: four letters fit any line.
constexpr qsizetype kShortestListedRun = 5;

// The words of one language's texts (app/res/lang/words_<language>.txt,
// built into the program): a line of the list is a run of letters written
// as its words with blanks between them.
struct WordList {
  QSet<QString> words;
  qsizetype longest = 0;
};

WordList LoadWordList(const QString& path) {
  WordList list;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return list;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('#'))) continue;
    for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      list.words.insert(word);
      list.longest = std::max(list.longest, word.size());
    }
  }
  return list;
}

// The list of the chosen language; before a language is chosen (tests of
// the fitting alone) a text with kana is Japanese.
const WordList& WordListFor(const QString& text) {
  static const WordList chinese = LoadWordList(QStringLiteral(":/orvix/words/words_zh_CN.txt"));
  static const WordList japanese = LoadWordList(QStringLiteral(":/orvix/words/words_ja.txt"));
  const int language = appState().uiLanguage;
  if (language == 1) return chinese;
  if (language == 2) return japanese;
  const bool kana = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const CjkKind kind = CjkKindOf(c);
    return kind == CjkKind::Hiragana || kind == CjkKind::Katakana;
  });
  return kana ? japanese : chinese;
}

// Where `run` splits into listed words, fewest words first (the ends of
// all but the last word); empty when the words do not cover it.
std::vector<qsizetype> SplitRun(const WordList& list, const QString& run) {
  const qsizetype n = run.size();
  constexpr int kNone = INT_MAX;
  std::vector<int> fewest(std::size_t(n) + 1, kNone);
  std::vector<qsizetype> from(std::size_t(n) + 1, 0);
  fewest[0] = 0;
  for (qsizetype end = 1; end <= n; ++end)
    for (qsizetype length = std::min(list.longest, end); length >= 1; --length) {
      const qsizetype start = end - length;
      if (fewest[std::size_t(start)] == kNone || fewest[std::size_t(start)] + 1 >= fewest[std::size_t(end)])
        continue;
      if (!list.words.contains(run.mid(start, length))) continue;
      fewest[std::size_t(end)] = fewest[std::size_t(start)] + 1;
      from[std::size_t(end)] = start;
    }
  std::vector<qsizetype> ends;
  if (fewest[std::size_t(n)] == kNone) return ends;
  for (qsizetype at = from[std::size_t(n)]; at > 0; at = from[std::size_t(at)]) ends.push_back(at);
  std::reverse(ends.begin(), ends.end());
  return ends;
}

// The runs of one kind of letter in `text` that may be split, as
// (start, length), with the kind: kanji and katakana runs of five letters
// or more (a run of hiragana is the ending of the word before it).
template <typename Visit>
void ForEachLongRun(const QString& text, Visit visit) {
  for (qsizetype start = 0; start < text.size();) {
    const CjkKind kind = CjkKindOf(text[start]);
    qsizetype end = start + 1;
    while (end < text.size() && kind != CjkKind::None && CjkKindOf(text[end]) == kind) ++end;
    if ((kind == CjkKind::Han || kind == CjkKind::Katakana) && end - start >= kShortestListedRun)
      visit(start, end - start);
    start = end;
  }
}

// For each place 0..size of `text`, whether a line may break there as far
// as its letters go: between letters of different kinds by
// `MayBreakBetween`, inside a run of one kind between its listed words.
std::vector<bool> WordBreaksOf(const QString& text) {
  std::vector<bool> breaks(std::size_t(text.size()) + 1, true);
  for (qsizetype at = 1; at < text.size(); ++at) breaks[std::size_t(at)] = MayBreakBetween(text[at - 1], text[at]);
  for (qsizetype at = 1; at + 1 < text.size(); ++at)
    if (JoinsCompound(text[at]) && !text[at - 1].isSpace() && !text[at + 1].isSpace())
      breaks[std::size_t(at)] = breaks[std::size_t(at + 1)] = false;
  const WordList& list = WordListFor(text);
  ForEachLongRun(text, [&](qsizetype start, qsizetype length) {
    for (const qsizetype end : SplitRun(list, text.mid(start, length))) breaks[std::size_t(start + end)] = true;
  });
  return breaks;
}

// Whether a label's word wrap of `text` into lines of `width` breaks a
// Chinese or Japanese text only between words: where a space, a punctuation
// mark, the text's own line break or a change of script allows, never
// inside a word (Qt would break between any two letters, 「アンダーサ」「イズ」).
bool WrapsBetweenWords(const QFont& font, int width, QString text) {
  if (std::none_of(text.cbegin(), text.cend(), IsCjkLetter)) return true;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  bool between = true;
  const std::vector<bool> breaks = WordBreaksOf(text);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const int start = line.textStart();
    if (start > 0 && !breaks[std::size_t(start)]) between = false;
  }
  layout.endLayout();
  return between;
}

// Whether the control's text shows whole at `size` in `font`; a label wraps
// when `wrap` is set.
bool TextFits(const QWidget* w, const QFont& font, QSize size, bool wrap) {
  const QFontMetrics metrics(font);
  const int width = size.width();
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
    // A line edit keeps two pixels on either side of its text.
    const QMargins margins = edit->textMargins();
    const int room = width - (edit->width() - edit->contentsRect().width()) - margins.left() - margins.right() - 4;
    return metrics.horizontalAdvance(edit->property(kWidestValue).toString()) <= room;
  }
  const int room = width - ChromeWidth(w, width);
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    const int height = size.height() - (label->height() - label->contentsRect().height()) - 2 * label->margin();
    if (!wrap) {
      const int lines = int(label->text().count(QLatin1Char('\n'))) + 1;
      return WidestLine(metrics, label->text()) <= room && lines * metrics.height() - 2 <= height;
    }
    const QRect box = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, label->text());
    if (box.width() > room || box.height() > height) return false;
    if (!WrapsBetweenWords(font, room, label->text())) return false;
    // Lines that the text breaks itself are whole phrases: none may wrap.
    return !label->text().contains(QLatin1Char('\n')) ||
           box.height() <= metrics.boundingRect(QRect(0, 0, 100000, 10000), 0, label->text()).height();
  }
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return WidestLine(metrics, button->text()) <= room;
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return metrics.horizontalAdvance(group->title()) <= room;
  if (auto* combo = qobject_cast<const QComboBox*>(w)) {
    for (int i = 0; i < combo->count(); ++i)
      if (metrics.horizontalAdvance(combo->itemText(i)) > room) return false;
    return true;
  }
  return true;
}

// The shown siblings that a text must keep clear of, and the groups.
struct Neighbours {
  std::vector<QRect> solid;
  std::vector<QRect> groups;
};

Neighbours NeighboursOf(const QWidget* window, const QWidget* control) {
  Neighbours n;
  for (QObject* object : window->children()) {
    auto* other = qobject_cast<QWidget*>(object);
    if (!other || other == control || other->isWindow() || other->isHidden()) continue;
    if (qobject_cast<QGroupBox*>(other)) {
      n.groups.push_back(other->geometry());
    } else if (auto* frame = qobject_cast<QFrame*>(other);
               frame && frame->metaObject() == &QFrame::staticMetaObject) {
      // A plain frame or line is drawn behind; the texts may lie on it.
      continue;
    } else {
      n.solid.push_back(other->geometry());
    }
  }
  return n;
}

// The room a control may take around `own`: bounded by the window, by the
// frame of the group it stands in and by its neighbours. A neighbour that
// overlaps `own` makes the room smaller than `own`.
QRect FreeRoom(const QWidget* window, const Neighbours& n, const QRect& own) {
  int left = 0;
  int top = 0;
  int right = window->width() > 0 ? window->width() - 1 : INT_MAX / 2;
  int bottom = window->height() > 0 ? window->height() - 1 : INT_MAX / 2;
  for (const QRect& group : n.groups) {
    if (!group.contains(own.topLeft()) || !group.contains(own.bottomRight())) continue;
    left = std::max(left, group.left() + kGroupInnerMargin);
    right = std::min(right, group.right() - kGroupInnerMargin);
    // The title runs along the top edge.
    top = std::max(top, group.top() + QFontMetrics(window->font()).height());
    bottom = std::min(bottom, group.bottom() - kGroupInnerMargin);
  }
  for (const QRect& rect : n.solid) {
    const bool beside = rect.top() <= own.bottom() && rect.bottom() >= own.top();
    const bool above = rect.left() <= own.right() && rect.right() >= own.left();
    // A neighbour that touches or overlaps the control counts on the side
    // of its middle.
    if (beside && rect.center().x() > own.center().x()) right = std::min(right, rect.left() - kNeighbourGap);
    if (beside && rect.center().x() < own.center().x()) left = std::max(left, rect.right() + kNeighbourGap);
    if (above && !beside && rect.center().y() < own.center().y()) top = std::max(top, rect.bottom() + 1);
    if (above && !beside && rect.center().y() > own.center().y()) bottom = std::min(bottom, rect.top() - 1);
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The line edit right after `own` (no other control between them), when it
// has a widest value to keep readable; else null.
QLineEdit* FieldAfter(const QWidget* window, const QWidget* control, const QRect& own) {
  QWidget* nearest = nullptr;
  for (QObject* object : window->children()) {
    auto* other = qobject_cast<QWidget*>(object);
    if (!other || other == control || other->isWindow() || other->isHidden() || qobject_cast<QGroupBox*>(other))
      continue;
    const QRect rect = other->geometry();
    const bool beside = rect.top() <= own.bottom() && rect.bottom() >= own.top();
    if (!beside || rect.left() <= own.right()) continue;
    if (!nearest || rect.left() < nearest->geometry().left()) nearest = other;
  }
  auto* field = qobject_cast<QLineEdit*>(nearest);
  return field && !field->property(kWidestValue).toString().isEmpty() ? field : nullptr;
}

// How much narrower `field` could be and still show its widest value.
int SpareWidth(const QLineEdit* field) {
  int spare = 0;
  while (spare < field->width() &&
         TextFits(field, field->font(), QSize(field->width() - spare - 1, field->height()), false))
    ++spare;
  return spare;
}

// Back to the place and wrapping the window gave the control, unless the
// window has placed it anew since the last fit.
void RestorePlace(QWidget* control) {
  const QVariant fitted = control->property(kFittedRect);
  if (fitted.isValid() && fitted.toRect() == control->geometry()) {
    control->setGeometry(control->property(kPlacedRect).toRect());
    if (auto* label = qobject_cast<QLabel*>(control)) label->setWordWrap(control->property(kPlacedWrap).toBool());
  } else {
    control->setProperty(kPlacedRect, control->geometry());
    if (auto* label = qobject_cast<QLabel*>(control)) control->setProperty(kPlacedWrap, label->wordWrap());
  }
  control->setProperty(kFittedRect, QVariant());
}

// Whether the control's text fits at `font`, giving a label, check box or
// radio button that does not fit more room first (out of a neighbour it
// overlaps, wider, then a label on more lines). On the `lastChance` the control keeps what room there is
// even when its text still does not fit.
bool MakeRoom(const QWidget* window, QWidget* control, const QFont& font, bool lastChance) {
  auto* label = qobject_cast<QLabel*>(control);
  const bool wrap = label && label->wordWrap();
  QRect place = control->geometry();
  if (!MayWiden(control)) return TextFits(control, font, place.size(), wrap);
  const Neighbours n = NeighboursOf(window, control);
  QRect room = FreeRoom(window, n, place);
  // Out of a neighbour it overlaps, where it can.
  if (room.width() >= 8) {
    place.setLeft(std::max(place.left(), room.left()));
    place.setRight(std::min(place.right(), room.right()));
    if (place.width() < 8) place = control->geometry();
  }
  room = room.united(place);
  if (TextFits(control, font, place.size(), wrap)) {
    control->setGeometry(place);
    return true;
  }
  // Wider to the right, then (a label) to the left.
  while (place.right() < room.right() && !TextFits(control, font, place.size(), wrap)) place.setRight(place.right() + 1);
  if (label) {
    while (place.left() > room.left() && !TextFits(control, font, place.size(), wrap)) place.setLeft(place.left() - 1);
  }
  if (TextFits(control, font, place.size(), wrap)) {
    control->setGeometry(place);
    return true;
  }
  if (lastChance && !label) control->setGeometry(place);
  // A label on two or more lines, as high as the room above and below allows
  // (growing evenly about its middle).
  if (!label) return false;
  QRect tall = place;
  while ((tall.top() > room.top() || tall.bottom() < room.bottom()) && !TextFits(control, font, tall.size(), true)) {
    if (tall.top() > room.top()) tall.setTop(tall.top() - 1);
    if (tall.bottom() < room.bottom()) tall.setBottom(tall.bottom() + 1);
  }
  const QString& text = label->text();
  const bool cjk = std::any_of(text.cbegin(), text.cend(), IsCjkLetter);
  if (!TextFits(control, font, tall.size(), true) && cjk) {
    // Qt fills each line as far as it can, which may end it inside a word;
    // narrower lines may end between words instead.
    for (int width = tall.width() - 1; width >= 8; --width) {
      if (!TextFits(control, font, QSize(width, tall.height()), true)) continue;
      if (label->alignment() & Qt::AlignRight) tall.setLeft(tall.right() - width + 1);
      else tall.setWidth(width);
      // No taller than the lines need either.
      while (tall.height() > place.height() &&
             TextFits(control, font, QSize(tall.width(), tall.height() - 2), true))
        tall.adjust(0, 1, 0, -1);
      break;
    }
  }
  if (!TextFits(control, font, tall.size(), true)) {
    // A Chinese or Japanese word that may not be broken: room from the
    // field after the label, as much as the field can give and still show
    // its widest value.
    if (QLineEdit* field = cjk ? FieldAfter(window, control, place) : nullptr) {
      const QRect fieldRect = field->geometry();
      const int spare = SpareWidth(field);
      for (const bool wrapped : {false, true}) {
        QRect wide = wrapped ? tall : place;
        const int limit = std::min(wide.right() + spare, fieldRect.left() - kNeighbourGap - 1 + spare);
        while (wide.right() < limit && !TextFits(control, font, wide.size(), wrapped)) wide.setRight(wide.right() + 1);
        if (!TextFits(control, font, wide.size(), wrapped)) continue;
        const int taken = std::max(0, wide.right() + kNeighbourGap + 1 - fieldRect.left());
        if (taken > 0) {
          field->setGeometry(fieldRect.adjusted(taken, 0, 0, 0));
          field->setProperty(kFittedRect, field->geometry());
        }
        label->setWordWrap(wrapped);
        control->setGeometry(wide);
        return true;
      }
    }
    if (lastChance) control->setGeometry(place);
    return false;
  }
  // No wider than the lines need.
  while (tall.width() > control->property(kPlacedRect).toRect().width() &&
         TextFits(control, font, QSize(tall.width() - 1, tall.height()), true)) {
    if (label->alignment() & Qt::AlignRight) tall.setLeft(tall.left() + 1);
    else tall.setRight(tall.right() - 1);
  }
  label->setWordWrap(true);
  control->setGeometry(tall);
  return true;
}

}  // namespace

void SetWidestValue(QLineEdit* edit, const QString& widest) {
  if (edit != nullptr) edit->setProperty(kWidestValue, widest);
}

void FitChildTexts(QWidget* window, int naturalPixelSize) {
  std::vector<QWidget*> controls;
  for (QObject* object : window->children()) {
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || control->isWindow() || control->isHidden() || !HasFittableText(control)) continue;
    controls.push_back(control);
  }
  // All back to their places first: the room of one depends on the others.
  for (QWidget* control : controls) RestorePlace(control);
  for (QWidget* control : controls) {
    // Measured in the font the control will draw with: its own, or the
    // window's once a fitted size is given back.
    const bool fitted = control->property(kFittedFont).toBool();
    QFont candidate = fitted ? window->font() : control->font();
    candidate.setPixelSize(naturalPixelSize);
    int pixelSize = naturalPixelSize;
    while (!MakeRoom(window, control, candidate, pixelSize == kSmallestFittedPixelSize) &&
           pixelSize > kSmallestFittedPixelSize)
      candidate.setPixelSize(--pixelSize);
    if (control->geometry() != control->property(kPlacedRect).toRect())
      control->setProperty(kFittedRect, control->geometry());
    if (pixelSize == naturalPixelSize) {
      // Back to the window's font, which follows the language.
      if (fitted) {
        control->setFont(QFont());
        control->setProperty(kFittedFont, false);
      }
    } else if (!fitted || control->font() != candidate) {
      control->setFont(candidate);
      control->setProperty(kFittedFont, true);
    }
  }
}

namespace {

// Whether the hiragana before `at` end a Japanese phrase where the next word
// begins, as Japanese text breaks between its phrases: a particle (の, を,
// に, は ...), or kana of two or more (a verb's ending: 更新する|必要,
// ここでの|設定). A single other kana inflects the kanji of a compound
// (読み取り, 待ち時間), which a line keeps whole where it can.
bool EndsPhrase(const QString& text, qsizetype at) {
  const QChar before = text[at - 1];
  const QChar after = text[at];
  if (CjkKindOf(before) != CjkKind::Hiragana || CjkKindOf(after) == CjkKind::Hiragana || after.isPunct() ||
      after.isSpace())
    return false;
  return IsParticle(before) || (at >= 2 && CjkKindOf(text[at - 2]) == CjkKind::Hiragana);
}

// Whether the text has kana: Japanese, whose phrases run over the blanks
// around a Latin word ("LAN スイッチング機器の").
bool HasKana(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const CjkKind kind = CjkKindOf(c);
    return kind == CjkKind::Hiragana || kind == CjkKind::Katakana;
  });
}

// A break at a blank or a punctuation mark, before an opening bracket, or
// after a Japanese particle before the next word: where a sentence pauses.
// In Japanese a blank pauses only where a phrase ends before it (after a
// particle or a punctuation mark): the blanks around a Latin word lie
// inside its phrase. A break only at a change of script inside a phrase
// (before a kanji word, between the words of a compound) is taken only
// where a line has no such place.
bool IsPause(const QString& text, qsizetype at) {
  if (at >= text.size()) return true;
  const QChar before = text[at - 1];
  const QChar after = text[at];
  if (EndsPhrase(text, at) || before.isPunct() || after == QLatin1Char('[') || after == QLatin1Char('(') ||
      after == QChar(0x300C) || after == QChar(0xFF08))
    return true;
  if (!before.isSpace() && !after.isSpace()) return false;
  if (!HasKana(text)) return true;
  qsizetype end = at;
  while (end > 0 && text[end - 1].isSpace()) --end;
  qsizetype next = at;
  while (next < text.size() && text[next].isSpace()) ++next;
  if (end == 0 || next >= text.size()) return true;
  const QChar last = text[end - 1];
  if (last.isPunct()) return true;
  // The phrase before ends with its particle (or an ending of two kana).
  return CjkKindOf(last) == CjkKind::Hiragana && CjkKindOf(text[next]) != CjkKind::Hiragana &&
         (IsParticle(last) || (end >= 2 && CjkKindOf(text[end - 2]) == CjkKind::Hiragana));
}

// Whether the break at `at` would part a Japanese particle from the name
// before it: a bracketed button name or a Latin word ("[はい] を",
// "Orvix-2889 を") is one phrase with the kana that follows it.
bool PartsNameFromParticle(const QString& text, qsizetype at) {
  qsizetype before = at - 1;
  while (before >= 0 && text[before] == QLatin1Char(' ')) --before;
  qsizetype after = at;
  while (after < text.size() && text[after] == QLatin1Char(' ')) ++after;
  if (before < 0 || after >= text.size() || text[after].script() != QChar::Script_Hiragana) return false;
  const QChar name = text[before];
  return name == QLatin1Char(']') || name == QChar(0xFF3D) || name.isDigit() ||
         (name.isLetter() && name.script() == QChar::Script_Latin);
}

}  // namespace

QString BreakBetweenWords(const QFont& font, int width, const QString& text) {
  if (std::none_of(text.cbegin(), text.cend(), IsCjkLetter)) return text;
  const QFontMetrics metrics(font);
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    // The places the line-breaking rules allow, less those inside a word.
    std::vector<qsizetype> breaks;
    const std::vector<bool> between = WordBreaksOf(paragraph);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
      if (at >= paragraph.size() || (between[std::size_t(at)] && !PartsNameFromParticle(paragraph, at)))
        breaks.push_back(at);
    if (breaks.empty() || breaks.back() != paragraph.size()) breaks.push_back(paragraph.size());
    qsizetype start = 0;
    auto lineOf = [&](qsizetype end) {
      QString line = paragraph.mid(start, end - start);
      while (line.endsWith(QLatin1Char(' '))) line.chop(1);
      return line;
    };
    if (paragraph.isEmpty()) lines << QString();
    while (start < paragraph.size()) {
      qsizetype pause = -1, any = -1, first = -1;
      for (const qsizetype at : breaks) {
        if (at <= start) continue;
        if (first < 0) first = at;
        if (metrics.horizontalAdvance(lineOf(at)) > width) break;
        any = at;
        if (IsPause(paragraph, at)) pause = at;
      }
      // A word wider than the line keeps its own line whole.
      const qsizetype stop = any == paragraph.size() ? any : pause > 0 ? pause : any > 0 ? any : first;
      lines << lineOf(stop);
      start = stop;
      while (start < paragraph.size() && paragraph[start] == QLatin1Char(' ')) ++start;
    }
  }
  return lines.join(QLatin1Char('\n'));
}

QString LabelLines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

QStringList UnlistedWordRuns(const QString& text) {
  QStringList unlisted;
  const WordList& list = WordListFor(text);
  ForEachLongRun(text, [&](qsizetype start, qsizetype length) {
    const QString run = text.mid(start, length);
    if (!list.words.contains(run) && SplitRun(list, run).empty()) unlisted << run;
  });
  return unlisted;
}

QStringList WordsOf(const QString& text) {
  QStringList words;
  const std::vector<bool> breaks = WordBreaksOf(text);
  qsizetype start = 0;
  for (qsizetype at = 1; at <= text.size(); ++at)
    if (breaks[std::size_t(at)]) {
      words << text.mid(start, at - start);
      start = at;
    }
  return words;
}

namespace {
bool HasCjkLetters(const QString& text) { return std::any_of(text.cbegin(), text.cend(), IsCjkLetter); }

// The room for the text inside the label's frame and margins.
QRect TextRoom(const QLabel& label) {
  const int m = label.margin();
  return label.contentsRect().adjusted(m, m, -m, -m);
}
}  // namespace

BetweenWordsLabel::BetweenWordsLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
BetweenWordsLabel::BetweenWordsLabel(QWidget* parent) : QLabel(parent) {}

QString BetweenWordsLabel::ShownLines() const {
  return BreakBetweenWords(font(), TextRoom(*this).width(), LabelLines(text()));
}

int BetweenWordsLabel::heightForWidth(int width) const {
  if (!wordWrap() || textFormat() == Qt::RichText || !HasCjkLetters(text())) return QLabel::heightForWidth(width);
  const int chromeWidth = this->width() - TextRoom(*this).width();
  const int chromeHeight = height() - TextRoom(*this).height();
  const QString lines = BreakBetweenWords(font(), std::max(1, width - chromeWidth), LabelLines(text()));
  return QFontMetrics(font()).boundingRect(QRect(0, 0, 100000, 100000), 0, lines).height() + chromeHeight;
}

void BetweenWordsLabel::paintEvent(QPaintEvent* event) {
  if (!wordWrap() || textFormat() == Qt::RichText || !HasCjkLetters(text())) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, TextRoom(*this), int(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), ShownLines(), foregroundRole());
}
