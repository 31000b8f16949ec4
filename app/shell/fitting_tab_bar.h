#pragma once

#include <QTabBar>
#include <QStringList>

#include <functional>
#include <vector>

class QTabWidget;

// A tab bar that keeps all its tabs in view: each tab is as wide as its
// text plus a small margin, and the text gets smaller (down to a floor)
// until every tab fits the bar, in whatever language the texts are. A bar
// that scrolls would hide some tabs and show others cut at its ends.
// A bar allowed two lines breaks the texts of its widest tabs between two
// words when even the floor leaves them too wide for one line; the bar then
// grows by a line.
class FittingTabBar : public QTabBar {
 public:
  // Each side of a tab's text: a narrow padding leaves the English texts
  // 10 pixels high where the style's own padding would need 9.
  static constexpr int kTextMargin = 2;
  static constexpr int kSmallestPixelSize = 8;

  explicit FittingTabBar(QWidget* parent);

  // The smallest pixel size the texts may take, and whether a text may
  // take two lines (one by default).
  void SetFitRule(int smallestPixelSize, bool twoLines);

  // Sets the font size (and the lines) again for the room the bar has now.
  void Fit();

  // The text tab `index` draws: its text, or its text in two lines.
  QString ShownText(int index) const;
  // The height the bar takes beyond one line of text: 0, or a line.
  int ExtraHeight() const;
  // Called when `ExtraHeight` changes, so that the owner places what lies
  // below the bar again.
  void OnExtraHeightChange(std::function<void()> handler) { onExtraHeightChange_ = std::move(handler); }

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

  int smallestPixelSize_ = kSmallestPixelSize;
  bool twoLines_ = false;
  // The tabs' texts as drawn, by index; empty where a tab draws its text.
  QStringList shown_;
  bool fitting_ = false;
  std::function<void()> onExtraHeightChange_;
};

// A tab widget whose tabs are a `FittingTabBar`, fitted again whenever the
// widget is resized.
QTabWidget* NewFittingTabWidget(QWidget* parent);
