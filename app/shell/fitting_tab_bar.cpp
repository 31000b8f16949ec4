#include "fitting_tab_bar.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabWidget>

FittingTabBar::FittingTabBar(QWidget* parent) : QTabBar(parent) {
  setExpanding(false);
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
  setDrawBase(false);
}

QSize FittingTabBar::tabSizeHint(int index) const {
  const QSize natural = QTabBar::tabSizeHint(index);
  return {fontMetrics().horizontalAdvance(tabText(index)) + 2 * kTextMargin, natural.height()};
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
      const QString text = option.text;
      option.text.clear();
      painter.drawControl(QStyle::CE_TabBarTabShape, option);
      const QRect room = option.rect.adjusted(kTextMargin / 2, 0, -kTextMargin / 2, 0);
      painter.drawItemText(room, Qt::AlignCenter, option.palette, isTabEnabled(i),
                           fontMetrics().elidedText(text, Qt::ElideRight, room.width()), QPalette::WindowText);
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
// fits. Only the size is set here: the face still follows the program's
// font, which the language switch changes.
void FittingTabBar::Fit() {
  const int room = Room();
  if (fitting_ || count() == 0 || room <= 0) return;
  fitting_ = true;
  const QFont inherited = parentWidget() ? parentWidget()->font() : QApplication::font();
  const int largest = inherited.pixelSize() > 0 ? inherited.pixelSize() : QFontInfo(inherited).pixelSize();
  int chosen = kSmallestPixelSize;
  for (int px = largest; px >= kSmallestPixelSize; --px) {
    QFont candidate = inherited;
    candidate.setPixelSize(px);
    const QFontMetrics metrics(candidate);
    int total = 0;
    for (int i = 0; i < count(); ++i) total += metrics.horizontalAdvance(tabText(i)) + 2 * kTextMargin;
    if (total <= room) {
      chosen = px;
      break;
    }
  }
  if (font().pixelSize() != chosen || !testAttribute(Qt::WA_SetFont)) {
    QFont sized;
    sized.setPixelSize(chosen);
    setFont(sized);
  }
  fitting_ = false;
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
