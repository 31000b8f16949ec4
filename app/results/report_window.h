// The report window: a tab control over the result pages. A tab shows its
// page only when its test has results; the Counter tab always does. The
// Congestion Control page has no tab and is shown from outside.
#pragma once

#include "result_pages.h"
#include "stand_in_pages.h"
#include "workbook_report.h"

#include <QTabWidget>

class CReport : public TemplateWindow {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 157;
  static constexpr int kTabControl = 1009;
  static constexpr int kTabCount = 8;
  static constexpr int kCounterTab = 7;

  explicit CReport(QWidget* parent = nullptr);

  QTabWidget* Tabs() const { return tabs_; }
  // Result page `number` (1 to 9, `CRePage1` to `CRePage9`); null otherwise.
  QWidget* Page(int number) const;
  // The page tab `tab` shows; null outside 0 to 7.
  QWidget* PageOfTab(int tab) const;
  // The page on screen, null when none is.
  QWidget* ShownPage() const;

  // Redraws the chart of result page `page` (1 to 7) from the last run.
  void BuildChart(int page);
  // Draws every result page's empty chart (at the start of a run).
  void BuildEmptyCharts();
  // The report picture of result page `page` (1 to 7) as JPEG bytes, drawn
  // from the last run at 534 x 306; empty for other pages.
  QByteArray SaveReportChart(int page) const;
  // Fills what the workbook report takes from the report window and the run
  // state: the enabled tests, the result grids, the Counter page and its
  // cursor, and (automatic report) the chart pictures. The setup pages'
  // parts are the caller's. GUI thread.
  void FillReportInput(WorkbookReportInput& input, bool withPictures) const;
  // Places the tab control and the result pages by the main window's growth;
  // the pages start below the tabs, however many lines the tabs take.
  void PlaceControls(int growX, int growY);

  // A click on a tab: shows its page when the tab may be shown, else snaps
  // back to the tab on screen.
  void OnTabSelChange();
  // Selects `AppState.shownResultTab` again and shows its page.
  void RestoreShownTab();
  // Selects `tab` and shows its page whatever its results (the run and the
  // navigation tree choose tabs this way); `AppState.shownResultTab` := tab.
  void ShowResultTab(int tab);
  // The Congestion Control page over the report window, with the Counter
  // tab selected.
  void ShowCongestionControlPage();
  // Hides the nine result pages.
  void HideResultPages();

  CRePage1 m_page1;
  CRePage2 m_page2;
  CRePage3 m_page3;
  CRePage4 m_page4;
  CRePage5 m_page5;
  CRePage6 m_page6;
  CRePage7 m_page7;
  CRePage8 m_page8;
  CRePage9 m_page9;

 private:
  void SelectTabQuietly(int tab);
  void ShowOnly(QWidget* page);

  QTabWidget* tabs_;
  // The growth the window was last placed for, and whether it is being
  // placed now (the tab bar may ask for it again while it is).
  int placedGrowX_ = 0;
  int placedGrowY_ = 0;
  bool placing_ = false;
};
