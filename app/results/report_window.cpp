/*
 * Keeps a tab control and nine sibling pages in step, with at most one page shown by each switch.
 * A click on a tab runs OnTabSelChange, which shows that tab's page or goes back to the last
 * accepted one; the other ways in select the tab with its signals blocked and show the page
 * directly. The selected and the shown tab are kept in the shared AppState. PlaceControls lays out
 * tabs and pages together and runs again when the tab bar's extra height changes.
 */
#include "report_window.h"

#include "app_state.h"
#include "counter_page.h"
#include "fitting_tab_bar.h"
#include "string_table.h"
#include "text_fitting.h"

#include <QSignalBlocker>

namespace {

// Where the pages sit in the report window, below the tab bar.
constexpr int kPageLeft = 7;
constexpr int kPageTop = 31;

}  // namespace

CReport::CReport(QWidget* parent)
    : TemplateWindow(kTemplate, QString(), parent, false),
      m_page1(this),
      m_page2(this),
      m_page3(this),
      m_page4(this),
      m_page5(this),
      m_page6(this),
      m_page7(this),
      m_page8(this),
      m_page9(this),
      tabs_(NewFittingTabWidget(this)) {
  tabs_->setObjectName(QString::number(kTabControl));
  // Eight tabs side by side, none scrolled out of view: their texts get
  // smaller down to 8 points, then the widest take two lines and the pages
  // move down by a line.
  if (auto* bar = dynamic_cast<FittingTabBar*>(tabs_->tabBar())) {
    bar->SetFitRule(kSmallestFittedPixelSize, true);
    // Replays the last growth, since a change in the bar's height moves the pages without the
    // window having been resized.
    bar->OnExtraHeightChange([this] { PlaceControls(placedGrowX_, placedGrowY_); });
  }
  // The tabs only choose; the pages are the window's own children above the
  // tab control, so that a refused tab leaves the page on screen.
  for (int tab = 0; tab < kTabCount; ++tab)
    tabs_->addTab(new QWidget(tabs_), tab == kCounterTab ? Str(3097) : Str(3014 + tab));
  tabs_->lower();
  for (int number = 1; number <= 9; ++number) {
    QWidget* page = Page(number);
    page->move(kPageLeft, kPageTop);
    page->raise();
  }
  PlaceControls(0, 0);

  AppState& state = appState();
  // The first selection is made before the signal is connected, so the start state is set here and
  // not by OnTabSelChange.
  SelectTabQuietly(kCounterTab);
  ShowOnly(&m_page8);
  state.shownResultTab = kCounterTab;
  state.selectedResultTab = kCounterTab;
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { OnTabSelChange(); });
}

QWidget* CReport::Page(int number) const {
  QWidget* const pages[9] = {const_cast<CRePage1*>(&m_page1), const_cast<CRePage2*>(&m_page2),
                             const_cast<CRePage3*>(&m_page3), const_cast<CRePage4*>(&m_page4),
                             const_cast<CRePage5*>(&m_page5), const_cast<CRePage6*>(&m_page6),
                             const_cast<CRePage7*>(&m_page7), const_cast<CRePage8*>(&m_page8),
                             const_cast<CRePage9*>(&m_page9)};
  return number >= 1 && number <= 9 ? pages[number - 1] : nullptr;
}

QWidget* CReport::PageOfTab(int tab) const { return Page(ResultPageOfTab(tab)); }

QWidget* CReport::ShownPage() const {
  for (int number = 1; number <= 9; ++number)
    if (!Page(number)->isHidden()) return Page(number);
  return nullptr;
}

void CReport::BuildChart(int page) {
  if (page >= 1 && page <= 7) static_cast<ResultPage*>(Page(page))->BuildChart();
}

QByteArray CReport::SaveReportChart(int page) const {
  if (page < 1 || page > 7) return {};
  return static_cast<ResultPage*>(Page(page))->SaveReportChart();
}

void CReport::FillReportInput(WorkbookReportInput& input, bool withPictures) const {
  AppState& state = appState();
  for (std::size_t test = 0; test < input.testEnabled.size(); ++test) input.testEnabled[test] = state.testEnabled[test].load();
  for (int page = 1; page <= 7; ++page) {
    // The arrays are indexed by page number, so element 0 is left as the caller passed it.
    input.resultGrids[std::size_t(page)] = resultGrid(page).Snapshot();
    input.pictures[std::size_t(page)] = withPictures ? SaveReportChart(page) : QByteArray();
  }
  input.counterGrid = counterGrid().Snapshot();
  input.counterRow = state.counterRow.load();
}

void CReport::BuildEmptyCharts() {
  for (int number : {1, 2, 3, 4, 5, 6, 7, 9}) static_cast<ResultPage*>(Page(number))->BuildEmptyChart();
}

void CReport::PlaceControls(int growX, int growY) {
  // Fit below can report a new extra height, which calls back into this method; the outer call
  // reads that height itself, so the inner one can return.
  if (placing_) return;
  placing_ = true;
  placedGrowX_ = growX;
  placedGrowY_ = growY;
  tabs_->setGeometry(6, 5, growX + 551, growY + 439);
  auto* bar = dynamic_cast<FittingTabBar*>(tabs_->tabBar());
  // A hidden window gets its resize event only when shown: the tabs are
  // fitted to the new width now.
  if (bar) bar->Fit();
  const int lower = bar ? bar->ExtraHeight() : 0;
  for (int number = 1; number <= 9; ++number) {
    if (number == kCounterPage) m_page8.PlaceControls(growX, growY, lower);
    else static_cast<ResultPage*>(Page(number))->PlaceControls(growX, growY, lower);
    Page(number)->move(kPageLeft, kPageTop + lower);
  }
  placing_ = false;
}

void CReport::OnTabSelChange() {
  AppState& state = appState();
  const int tab = tabs_->currentIndex();
  // Records the click even when the tab is refused; shownResultTab changes only once a page is
  // shown, so RestoreShownTab still finds the earlier tab there.
  state.selectedResultTab = tab;
  HideResultPages();
  if (tab >= 0 && tab < kCounterTab) {
    if (state.testHasResults[std::size_t(tab)]) {
      PageOfTab(tab)->show();
      state.shownResultTab = tab;
    } else {
      RestoreShownTab();
    }
  } else if (tab == kCounterTab) {
    m_page8.show();
    state.shownResultTab = kCounterTab;
  }
  update();
}

void CReport::RestoreShownTab() {
  const int tab = appState().shownResultTab;
  SelectTabQuietly(tab);
  ShowOnly(PageOfTab(tab));
  update();
}

void CReport::ShowResultTab(int tab) {
  if (tab < 0 || tab >= kTabCount) return;
  appState().shownResultTab = tab;
  SelectTabQuietly(tab);
  ShowOnly(PageOfTab(tab));
}

void CReport::ShowCongestionControlPage() {
  SelectTabQuietly(kCounterTab);
  // shownResultTab is left alone, so a refused click from here leads to the page of the tab it
  // names, not back to this page.
  ShowOnly(&m_page9);
}

void CReport::HideResultPages() {
  for (int number = 1; number <= 9; ++number) Page(number)->hide();
}

void CReport::SelectTabQuietly(int tab) {
  if (tab < 0 || tab >= kTabCount) return;
  // Unblocked, the change of index would run OnTabSelChange, which could refuse a tab without
  // results and undo the caller's choice.
  const QSignalBlocker quiet(tabs_);
  tabs_->setCurrentIndex(tab);
}

void CReport::ShowOnly(QWidget* page) {
  HideResultPages();
  if (page != nullptr) page->show();
}
