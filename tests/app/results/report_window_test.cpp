#include "counter_page.h"
#include "grid_view.h"
#include "report_window.h"

#include "app_state.h"
#include "qt_app_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabBar>

#include <array>
#include <atomic>
#include <functional>
#include <vector>
#include <memory>
#include <thread>

namespace {

using testsupport::Flush;
using testsupport::SpinUntil;

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_results_view"});

QString Q(const char* text) { return QString::fromLatin1(text); }

class ReportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAppState(appState());
    report_ = std::make_unique<CReport>();
    report_->show();
    Flush();
  }
  void TearDown() override {
    report_.reset();
    ResetAppState(appState());
  }

  // What a click on tab `tab` does.
  void Click(int tab) {
    report_->Tabs()->tabBar()->setCurrentIndex(tab);
    Flush();
  }
  // The one page on screen; fails when several are.
  QWidget* Shown() const {
    int shown = 0;
    for (int number = 1; number <= 9; ++number) shown += report_->Page(number)->isHidden() ? 0 : 1;
    EXPECT_LE(shown, 1);
    return report_->ShownPage();
  }

  std::unique_ptr<CReport> report_;
};

TEST_F(ReportWindowTest, StartsOnTheCounterTab) {
  QTabWidget* tabs = report_->Tabs();
  ASSERT_EQ(tabs->count(), 8);
  EXPECT_EQ(tabs->objectName(), Q("1009"));
  EXPECT_EQ(tabs->tabText(0), Q("Error Filtering"));
  EXPECT_EQ(tabs->tabText(2), Q("Broadcast Forwarding"));
  EXPECT_EQ(tabs->tabText(7), Q("Counter"));
  EXPECT_EQ(tabs->currentIndex(), 7);
  EXPECT_EQ(Shown(), &report_->m_page8);
  EXPECT_TRUE(report_->m_page8.isVisible());
  EXPECT_EQ(appState().shownResultTab, 7);
  EXPECT_EQ(appState().selectedResultTab, 7);
}

TEST_F(ReportWindowTest, ATabWithoutResultsSnapsBack) {
  Click(1);  // Forwarding before any run
  EXPECT_EQ(report_->Tabs()->currentIndex(), 7);
  EXPECT_EQ(Shown(), &report_->m_page8);
  EXPECT_EQ(appState().shownResultTab, 7);
  EXPECT_EQ(appState().selectedResultTab, 1);
}

TEST_F(ReportWindowTest, TabsWithResultsShowTheirPages) {
  appState().testHasResults[TestTab::ErrorFiltering] = true;
  Click(0);
  EXPECT_EQ(report_->Tabs()->currentIndex(), 0);
  EXPECT_EQ(Shown(), &report_->m_page1);
  EXPECT_EQ(appState().shownResultTab, 0);

  // The other test tabs snap back to Error Filtering.
  for (int tab = 1; tab <= 6; ++tab) {
    Click(tab);
    EXPECT_EQ(report_->Tabs()->currentIndex(), 0) << tab;
    EXPECT_EQ(Shown(), &report_->m_page1) << tab;
  }

  // Tabs in run order, pages in class order.
  struct Case {
    int tab;
    QWidget* page;
  };
  for (int tab = 0; tab < 7; ++tab) appState().testHasResults[std::size_t(tab)] = true;
  for (const Case& c : {Case{1, &report_->m_page2}, Case{2, &report_->m_page5}, Case{3, &report_->m_page6},
                        Case{4, &report_->m_page7}, Case{5, &report_->m_page3}, Case{6, &report_->m_page4}}) {
    Click(c.tab);
    EXPECT_EQ(Shown(), c.page) << c.tab;
    EXPECT_EQ(appState().shownResultTab, c.tab);
  }
}

TEST_F(ReportWindowTest, TheCounterTabIsAlwaysSelectable) {
  appState().testHasResults[TestTab::Forwarding] = true;
  Click(1);
  EXPECT_EQ(Shown(), &report_->m_page2);
  Click(7);
  EXPECT_EQ(report_->Tabs()->currentIndex(), 7);
  EXPECT_EQ(Shown(), &report_->m_page8);
  EXPECT_EQ(appState().shownResultTab, 7);
}

TEST_F(ReportWindowTest, TheRunAndTheTreeChooseTabsDirectly) {
  report_->ShowResultTab(3);  // the run starts Broadcast Latency
  EXPECT_EQ(report_->Tabs()->currentIndex(), 3);
  EXPECT_EQ(Shown(), &report_->m_page6);
  EXPECT_EQ(appState().shownResultTab, 3);
  EXPECT_EQ(appState().selectedResultTab, 7);  // no click

  report_->ShowCongestionControlPage();
  EXPECT_EQ(report_->Tabs()->currentIndex(), 7);
  EXPECT_EQ(Shown(), &report_->m_page9);

  report_->HideResultPages();
  EXPECT_EQ(Shown(), nullptr);
  appState().shownResultTab = 4;
  report_->RestoreShownTab();
  EXPECT_EQ(Shown(), &report_->m_page7);
  appState().shownResultTab = 12;  // no such tab: nothing shown
  report_->RestoreShownTab();
  EXPECT_EQ(Shown(), nullptr);
}

TEST_F(ReportWindowTest, PagesShowTheirOwnGrids) {
  for (int number : {1, 2, 3, 4, 5, 6, 7, 9}) {
    auto* page = static_cast<ResultPage*>(report_->Page(number));
    EXPECT_EQ(&page->GridWidget()->Model(), &resultGrid(number)) << number;
    EXPECT_EQ(page->GridWidget()->Shown().columns, 8);
    EXPECT_EQ(page->GridWidget()->Shown().rows, number == 3 ? 16 : 18);
    EXPECT_NE(page->ChartArea(), nullptr);
  }
  EXPECT_EQ(&report_->m_page8.GridWidget()->Model(), &counterGrid());
  EXPECT_EQ(&resultGrid(8), &counterGrid());
  const QAbstractItemModel* counter = report_->m_page8.GridWidget()->model();
  EXPECT_EQ(counter->columnCount(), 16);
  EXPECT_EQ(counter->data(counter->index(0, 4)).toString(), Q("Packet Rate\n(PPS)"));
}

// ---------------------------------------------------------------------------
// The grid view

TEST(GridViewTest, ShowsTheModelsTextsJoinsAndSizes) {
  GridModel model;
  model.Reset(4, 5, 1);
  model.SetText(0, 1, Q("title"));
  model.Join(0, 1, 3, 1);
  model.SetTextColor(1, 2, kVerdictFailedColor);
  model.SetBackground(2, 2, 0x00FF00);
  model.SetAlignment(3, 2, kAlignRightVCenter);
  model.SetColumnWidth(2, 120);
  model.SetRowHeight(3, 33);
  model.SetRowHidden(4, true);
  GridView view(model);
  view.resize(400, 300);
  view.show();
  Flush();
  const QAbstractItemModel* items = view.model();
  EXPECT_EQ(items->data(items->index(1, 0)).toString(), Q("title"));
  EXPECT_EQ(view.columnSpan(1, 0), 4);
  EXPECT_EQ(items->data(items->index(2, 1), Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_EQ(items->data(items->index(2, 2), Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 0));
  EXPECT_EQ(items->data(items->index(2, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_EQ(view.columnWidth(2), 120);
  EXPECT_EQ(view.rowHeight(3), 33);
  EXPECT_TRUE(view.isRowHidden(4));
  EXPECT_FALSE(view.isRowHidden(3));
  EXPECT_EQ(items->flags(items->index(2, 2)) & Qt::ItemIsEditable, Qt::NoItemFlags);

  // Changes on the GUI thread reach the view once the event loop runs.
  model.InsertRow(1);
  model.ClearJoins();
  ASSERT_TRUE(SpinUntil([&] { return view.ShownVersion() == model.Version(); }));
  EXPECT_EQ(items->rowCount(), 6);
  EXPECT_EQ(items->data(items->index(2, 0)).toString(), Q("title"));
  EXPECT_EQ(view.columnSpan(2, 0), 1);
  EXPECT_EQ(view.rowHeight(4), 33);
}

// Ctrl+C copies the selected block as tab-separated rows, and a text that
// its 90-pixel column cuts ("Percentage Loaded(%)") is whole in its tool tip.
TEST(GridViewTest, CopiesTheSelectionAndShowsCutTextsInFull) {
  GridModel model;
  model.Reset(3, 4);
  const char* texts[4][3] = {{"Frame Size(bytes)", "64", "128"},
                             {"Percentage Loaded(%)", "100.00", "90.00"},
                             {"(Port A -> Port B)(packets)", "148,809", "84,459"},
                             {"hidden", "1", "2"}};
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 3; ++column) model.SetText(column, row, QString::fromLatin1(texts[row][column]));
  for (int column = 0; column < 3; ++column) model.SetColumnWidth(column, 90);
  model.SetRowHidden(2, true);
  GridView view(model);
  view.resize(400, 300);
  view.show();
  Flush();
  view.setCurrentIndex(view.model()->index(0, 1));
  view.selectionModel()->select(QItemSelection(view.model()->index(0, 0), view.model()->index(3, 1)),
                                QItemSelectionModel::ClearAndSelect);
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&view, &copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            Q("Frame Size(bytes)\t64\nPercentage Loaded(%)\t100.00\nhidden\t1"));

  auto tipAt = [&](int row, int column) {
    return view.ToolTipAt(view.visualRect(view.model()->index(row, column)).center());
  };
  EXPECT_EQ(tipAt(1, 0), Q("Percentage Loaded(%)"));
  EXPECT_EQ(tipAt(1, 1), QString()) << "a text that fits needs no tip";
}

// The run thread writes the grid; the view shows it after the event loop has
// run, and the write never waits for the GUI thread.
TEST(GridViewTest, ShowsChangesMadeOnAnotherThread) {
  GridModel model;
  model.Reset(16, 17, 1);
  GridView view(model);
  view.show();
  Flush();
  std::thread writer([&model] {
    for (int trial = 0; trial < 10; ++trial) {
      OpenCounterBlock(model, trial * 4, QStringLiteral("Trial %1").arg(trial + 1));
      model.SetText(5, trial * 4 + 2, QString::number(trial));
    }
  });
  writer.join();
  EXPECT_NE(view.ShownVersion(), model.Version());  // not drawn before the loop runs
  ASSERT_TRUE(SpinUntil([&] { return view.ShownVersion() == model.Version(); }));
  const QAbstractItemModel* items = view.model();
  EXPECT_EQ(items->rowCount(), 41);
  EXPECT_EQ(items->data(items->index(37, 0)).toString(), Q("Trial 10"));
  EXPECT_EQ(items->data(items->index(38, 5)).toString(), Q("9"));
  EXPECT_EQ(view.columnSpan(37, 0), 16);
  EXPECT_EQ(view.columnSpan(40, 3), 3);
}

// What a view shows, cell by cell: texts, joins, row sizes and hidden rows.
struct ViewContents {
  QStringList texts;
  std::vector<std::array<int, 2>> spans;  // rows and columns of each cell's join
  std::vector<int> heights;
  std::vector<bool> hidden;
  bool operator==(const ViewContents&) const = default;
};
ViewContents ContentsOf(const GridView& view) {
  ViewContents contents;
  const QAbstractItemModel* items = view.model();
  for (int row = 0; row < items->rowCount(); ++row) {
    contents.texts << items->headerData(row, Qt::Vertical).toString();
    for (int column = 0; column < items->columnCount(); ++column) {
      contents.texts << items->data(items->index(row, column)).toString();
      contents.spans.push_back({view.rowSpan(row, column), view.columnSpan(row, column)});
    }
    contents.heights.push_back(view.rowHeight(row));
    contents.hidden.push_back(view.isRowHidden(row));
  }
  return contents;
}

// A view brought up to date change by change shows what a new view of the
// model shows; rows added at the end are inserted (the view is not reset)
// and only the rows that changed are redrawn.
TEST(GridViewTest, ChangesAppliedOneByOneShowWhatANewViewShows) {
  GridModel model;
  ResetCounterGrid(model);
  GridView view(model);
  view.show();
  Flush();
  int resets = 0;
  std::vector<std::pair<int, int>> inserted, redrawn;
  const QAbstractItemModel* items = view.model();
  QObject::connect(items, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(items, &QAbstractItemModel::rowsInserted,
                   [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
  QObject::connect(items, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    redrawn.emplace_back(from.row(), to.row());
  });
  struct Step {
    const char* what;
    std::function<void()> change;
    bool reset;
    std::vector<std::pair<int, int>> inserted;
    std::vector<std::pair<int, int>> redrawn;
  };
  const std::vector<Step> steps = {
      {"a trial's block at the end",
       [&] {
         OpenCounterBlock(model, 16, Q("Trial 1"));
         model.SetText(5, 19, Q("1,000"));
       },
       false, {{17, 20}}, {}},
      {"texts in two blocks",
       [&] {
         SetCounterVerdict(model, 16, 0, Q("Passed"), kVerdictPassedColor);
         model.SetText(2, 3, Q("96"));
         model.SetText(3, 3, Q("0.01"));
       },
       false, {}, {{3, 3}, {20, 20}}},
      {"more blocks", [&] { for (int trial = 2; trial <= 4; ++trial) OpenCounterBlock(model, 12 + trial * 4, Q("Trial")); },
       false, {{21, 32}}, {}},
      {"a join over others", [&] { model.Join(0, 20, 11, 21); }, false, {}, {}},
      // Rows below move down; those that now hold what the row above held
      // before (a run of empty rows) need no redraw.
      {"an inserted row", [&] { model.InsertRow(18); }, false, {{33, 33}}, {{18, 22}, {25, 26}, {29, 30}}},
      {"sizes and hidden rows",
       [&] {
         model.SetRowHeight(5, 44);
         model.SetRowHeight(33, 12);
         model.SetRowHidden(7, true);
       },
       false, {}, {}},
      {"joins cleared", [&] { model.ClearJoins(); }, false, {}, {}},
      {"fewer rows", [&] { model.SetRowCount(20); }, true, {}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    resets = 0;
    inserted.clear();
    redrawn.clear();
    step.change();
    ASSERT_TRUE(SpinUntil([&] { return view.ShownVersion() == model.Version(); }));
    Flush();
    GridView fresh(model);
    EXPECT_TRUE(ContentsOf(view) == ContentsOf(fresh));
    EXPECT_EQ(resets, step.reset ? 1 : 0);
    if (step.reset) continue;
    EXPECT_EQ(inserted, step.inserted);
    EXPECT_EQ(redrawn, step.redrawn);
  }
}

// A view may go while another thread keeps writing its model.
// A result grid's layout: label rows whose label (joined over columns 0 to
// 2, right-aligned) stands against its value (joined over 3 to 7), in a view
// narrower than its eight 90-pixel columns, so that it scrolls sideways.
void LabelRows(GridModel& model, int rows) {
  model.Reset(8, rows);
  for (int column = 0; column < 8; ++column) model.SetColumnWidth(column, 90);
  for (int row = 0; row < rows; ++row) {
    model.Join(0, row, 2, row);
    model.Join(3, row, 7, row);
    model.SetAlignment(0, row, kAlignRightVCenter);
    model.SetText(0, row, Q("Delay time after learning(Secs) : "));
    model.SetText(3, row, Q("0.5"));
  }
}

// Where the horizontal scroll bar stands is where the grid is: at its start
// the first column begins at the grid's left edge, at its end the last
// column ends at the right edge, also after the first column has been
// widened for a longer label (another language) while the grid stood at its
// end.
TEST(GridViewTest, TheScrollBarShowsWhereTheGridStands) {
  GridModel model;
  LabelRows(model, 6);
  GridView view(model);
  view.SetFitFirstColumn(true);
  view.resize(540, 200);
  view.show();
  Flush();
  QScrollBar* bar = view.horizontalScrollBar();
  const auto rightEdge = [&view] { return view.columnViewportPosition(7) + view.columnWidth(7); };
  ASSERT_GT(bar->maximum(), bar->minimum());
  bar->setValue(bar->maximum());
  Flush();
  EXPECT_EQ(rightEdge(), view.viewport()->width());
  // A label that needs more than the three joined columns.
  static const auto longer = [](const QString& text, int column) {
    return column == 0 && !text.isEmpty() ? text + Q("and a good deal longer than before : ") : text;
  };
  view.SetShownText(longer);
  Flush();
  ASSERT_GT(view.columnWidth(0), 90);
  bar->setValue(bar->maximum());
  Flush();
  EXPECT_EQ(rightEdge(), view.viewport()->width()) << "scroll bar at " << bar->value() << " of " << bar->maximum();
  bar->setValue(bar->minimum());
  Flush();
  EXPECT_EQ(view.columnViewportPosition(0), 0);
}

// Reading down the values of the label rows with the arrow key keeps their
// labels in sight: the joined value cell is partly in sight already, and
// bringing all of it in would push the labels out at the left.
TEST(GridViewTest, ReadingDownTheValuesKeepsTheirLabelsInSight) {
  GridModel model;
  LabelRows(model, 12);
  GridView view(model);
  view.SetFitFirstColumn(true);
  view.resize(540, 120);
  view.show();
  Flush();
  view.setFocus();
  view.setCurrentIndex(view.model()->index(0, 3));
  for (int step = 0; step < 10; ++step) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&view, &down);
    Flush();
    const QModelIndex current = view.currentIndex();
    ASSERT_EQ(current.row(), step + 1);
    EXPECT_EQ(view.visualRect(view.model()->index(current.row(), 0)).left(), 0) << "row " << current.row();
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
  }
  // A cell wholly out of sight is still brought into it.
  view.setCurrentIndex(view.model()->index(11, 0));
  view.scrollToTop();
  Flush();
  view.scrollTo(view.model()->index(11, 0));
  Flush();
  EXPECT_TRUE(view.viewport()->rect().intersects(view.visualRect(view.model()->index(11, 0))));
}

TEST(GridViewTest, AViewCanGoWhileItsModelChanges) {
  GridModel model;
  model.Reset(4, 4);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) model.SetText(i % 4, (i / 4) % 4, QString::number(i));
  });
  for (int round = 0; round < 20; ++round) {
    auto view = std::make_unique<GridView>(model);
    QCoreApplication::processEvents();
    view.reset();
    QCoreApplication::processEvents();
  }
  stop = true;
  writer.join();
  SUCCEED();
}

}  // namespace
