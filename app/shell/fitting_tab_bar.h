#pragma once

#include <QTabBar>

class QTabWidget;

// A tab bar that keeps all its tabs in view: each tab is as wide as its
// text plus a small margin, and the text gets smaller (down to a floor)
// until every tab fits the bar, in whatever language the texts are. A bar
// that scrolls would hide some tabs and show others cut at its ends.
class FittingTabBar : public QTabBar {
 public:
  // Each side of a tab's text: a narrow padding leaves the English texts
  // 10 pixels high where the style's own padding would need 9.
  static constexpr int kTextMargin = 2;
  static constexpr int kSmallestPixelSize = 8;

  explicit FittingTabBar(QWidget* parent);

  // Sets the font size again for the room the bar has now.
  void Fit();

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;
  void paintEvent(QPaintEvent*) override;
  void tabLayoutChange() override;
  void tabInserted(int index) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The width the tabs may take: a tab widget's whole width when the bar
  // is one (it sizes the bar to the tabs), else the bar's own.
  int Room() const;

  bool fitting_ = false;
};

// A tab widget whose tabs are a `FittingTabBar`, fitted again whenever the
// widget is resized.
QTabWidget* NewFittingTabWidget(QWidget* parent);
