#include "fitting_tab_bar.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabWidget>

#include <algorithm>
#include <numeric>

#include "text_fitting.h"

namespace {

int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// A letter or digit of a word written in Latin (or another alphabet that
// puts spaces between its words).
bool IsSpacedWordLetter(QChar c) { return c.unicode() < 0x2E80 && c.isLetterOrNumber(); }

// `text` in two lines broken between two of its words, the longer line as
// short as it can be; the text itself where it has one word only. Words
// written in an alphabet break only at their spaces.
QString InTwoLines(const QFontMetrics& metrics, const QString& text) {
  if (text.contains(QLatin1Char('\n'))) return text;
  const QStringList words = WordsOf(text);
  QString best = text;
  int bestWidth = metrics.horizontalAdvance(text);
  qsizetype at = 0;
  for (qsizetype i = 0; i + 1 < words.size(); ++i) {
    at += words[i].size();
    if (IsSpacedWordLetter(text[at - 1]) && IsSpacedWordLetter(text[at])) continue;
    const QString first = text.left(at).trimmed();
    const QString second = text.mid(at).trimmed();
    if (first.isEmpty() || second.isEmpty()) continue;
    const int width = std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
    if (width < bestWidth) {
      bestWidth = width;
      best = first + QLatin1Char('\n') + second;
    }
  }
  return best;
}

}  // namespace

FittingTabBar::FittingTabBar(QWidget* parent) : QTabBar(parent) {
  setExpanding(false);
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
  setDrawBase(false);
}

void FittingTabBar::SetFitRule(int smallestPixelSize, bool twoLines) {
  smallestPixelSize_ = smallestPixelSize;
  twoLines_ = twoLines;
  Fit();
}

QString FittingTabBar::ShownText(int index) const {
  if (index >= 0 && index < shown_.size() && !shown_[index].isEmpty()) return shown_[index];
  return tabText(index);
}

int FittingTabBar::ExtraHeight() const {
  for (const QString& text : shown_)
    if (text.contains(QLatin1Char('\n'))) return fontMetrics().lineSpacing();
  return 0;
}

QSize FittingTabBar::tabSizeHint(int index) const {
  const QSize natural = QTabBar::tabSizeHint(index);
  const QString text = ShownText(index);
  const int extraLines = int(text.count(QLatin1Char('\n')));
  return {WidestLine(fontMetrics(), text) + 2 * kTextMargin, natural.height() + extraLines * fontMetrics().lineSpacing()};
}

QSize FittingTabBar::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void FittingTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  const int current = currentIndex();
  // The current tab last: its shape overlaps its neighbours.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count(); ++i) {
      if ((i == current) != (pass == 1)) continue;
      QStyleOptionTab option;
      initStyleOption(&option, i);
      option.text.clear();
      painter.drawControl(QStyle::CE_TabBarTabShape, option);
      const QRect room = option.rect.adjusted(kTextMargin / 2, 0, -kTextMargin / 2, 0);
      QStringList lines = ShownText(i).split(QLatin1Char('\n'));
      for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, room.width());
      painter.drawItemText(room, Qt::AlignCenter, option.palette, isTabEnabled(i), lines.join(QLatin1Char('\n')),
                           QPalette::WindowText);
    }
  }
}

void FittingTabBar::tabLayoutChange() {
  QTabBar::tabLayoutChange();
  Fit();
}

void FittingTabBar::tabInserted(int index) {
  QTabBar::tabInserted(index);
  Fit();
}

void FittingTabBar::resizeEvent(QResizeEvent* event) {
  QTabBar::resizeEvent(event);
  Fit();
}

void FittingTabBar::showEvent(QShowEvent* event) {
  Fit();
  QTabBar::showEvent(event);
}

void FittingTabBar::changeEvent(QEvent* event) {
  QTabBar::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Fit();
}

int FittingTabBar::Room() const {
  if (auto* tabs = qobject_cast<const QTabWidget*>(parentWidget())) return tabs->width();
  return width();
}

// The largest pixel size, at most the inherited one, at which every text
// fits on one line; failing that, where the bar may take two lines, the
// largest at which the texts fit once the fewest of the widest are broken.
// Only the size is set here: the face still follows the program's font,
// which the language switch changes.
void FittingTabBar::Fit() {
  const int room = Room();
  if (fitting_ || count() == 0 || room <= 0) return;
  fitting_ = true;
  const int extraBefore = ExtraHeight();
  const QStringList shownBefore = shown_;
  const QFont inherited = parentWidget() ? parentWidget()->font() : QApplication::font();
  const int largest = std::max(inherited.pixelSize() > 0 ? inherited.pixelSize() : QFontInfo(inherited).pixelSize(),
                               smallestPixelSize_);
  auto metricsAt = [&inherited](int px) {
    QFont candidate = inherited;
    candidate.setPixelSize(px);
    return QFontMetrics(candidate);
  };
  int chosen = -1;
  QStringList shown(count());
  for (int px = largest; px >= smallestPixelSize_ && chosen < 0; --px) {
    const QFontMetrics metrics = metricsAt(px);
    int total = 0;
    for (int i = 0; i < count(); ++i) total += metrics.horizontalAdvance(tabText(i)) + 2 * kTextMargin;
    if (total <= room) chosen = px;
  }
  if (chosen < 0 && twoLines_) {
    for (int px = largest; px >= smallestPixelSize_ && chosen < 0; --px) {
      const QFontMetrics metrics = metricsAt(px);
      const auto tabs = static_cast<std::size_t>(count());
      std::vector<int> whole(tabs), broken(tabs);
      QStringList twoLines(count());
      for (int i = 0; i < count(); ++i) {
        twoLines[i] = InTwoLines(metrics, tabText(i));
        whole[std::size_t(i)] = metrics.horizontalAdvance(tabText(i)) + 2 * kTextMargin;
        broken[std::size_t(i)] = WidestLine(metrics, twoLines[i]) + 2 * kTextMargin;
      }
      std::vector<int> order(tabs);
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return whole[std::size_t(a)] - broken[std::size_t(a)] > whole[std::size_t(b)] - broken[std::size_t(b)];
      });
      int total = std::accumulate(whole.begin(), whole.end(), 0);
      QStringList candidate(count());
      for (int i : order) {
        if (total <= room || broken[std::size_t(i)] >= whole[std::size_t(i)]) break;
        total -= whole[std::size_t(i)] - broken[std::size_t(i)];
        candidate[i] = twoLines[i];
      }
      // At the floor the texts take their two lines whether or not they fit.
      if (total <= room || px == smallestPixelSize_) {
        chosen = px;
        shown = candidate;
      }
    }
  }
  if (chosen < 0) chosen = smallestPixelSize_;
  shown_ = shown;
  if (font().pixelSize() != chosen || !testAttribute(Qt::WA_SetFont)) {
    QFont sized;
    sized.setPixelSize(chosen);
    setFont(sized);
  } else if (shown_ != shownBefore) {
    // The tabs' sizes change with their lines: the bar lays them out again.
    setElideMode(elideMode());
  }
  fitting_ = false;
  if (ExtraHeight() != extraBefore) {
    updateGeometry();
    if (onExtraHeightChange_) onExtraHeightChange_();
  }
}

namespace {

class FittingTabs : public QTabWidget {
 public:
  explicit FittingTabs(QWidget* parent) : QTabWidget(parent), bar_(new FittingTabBar(this)) { setTabBar(bar_); }

 protected:
  // The widget sizes its bar to the tabs: a wider widget leaves the bar's
  // size alone, and only the bar would see its room grow.
  void resizeEvent(QResizeEvent* event) override {
    bar_->Fit();
    QTabWidget::resizeEvent(event);
  }

 private:
  FittingTabBar* bar_;
};

}  // namespace

QTabWidget* NewFittingTabWidget(QWidget* parent) { return new FittingTabs(parent); }
