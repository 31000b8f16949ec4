// The test configuration view inside the main window: a tab chosen by the
// user selects the test's navigation item, which describes the test.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabBar>
#include <QTreeWidget>

#include <chrono>

#include "main_window_fixture.h"
#include "string_table.h"

namespace {

using namespace std::chrono_literals;
using namespace mainwindow_test;

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

TEST(TestConfigWindow, ChoosingATabSelectsTheTestInTheNavigationTree) {
  CountingTester tester;
  RecordedMessages messages;
  COrvix2889_TestDlg dlg;
  AnswerPromptWhenShown(dlg, 1382);
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavTestConfig);
  ASSERT_TRUE(dlg.m_testConfig.isVisible());
  const struct {
    int tab, itemData, nameId;
    QWidget* page;
  } cases[] = {
      {2, COrvix2889_TestDlg::kNavBroadcastForwarding, 3016, &dlg.m_testConfig.m_page5},
      {6, COrvix2889_TestDlg::kNavAddressCaching, 3020, &dlg.m_testConfig.m_page4},
      {0, COrvix2889_TestDlg::kNavErrorFiltering, 3014, &dlg.m_testConfig.m_page1},
  };
  for (const auto& c : cases) {
    dlg.m_testConfig.TabBar()->setCurrentIndex(c.tab);  // as the user's click does
    QTreeWidgetItem* current = dlg.NavTree()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->data(0, Qt::UserRole).toInt(), c.itemData) << c.tab;
    EXPECT_EQ(appState().currentPageId, c.itemData);
    EXPECT_EQ(dlg.m_testConfig.CurrentTab(), c.tab);
    EXPECT_TRUE(c.page->isVisible()) << c.tab;
    EXPECT_FALSE(dlg.m_testConfig.m_page8.isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kDescriptionTitle))->text(), Str(c.nameId));
  }
  // The tab bar shows every tab at the window's default width.
  QTabBar* tabs = dlg.m_testConfig.TabBar();
  EXPECT_LE(tabs->tabRect(6).right(), tabs->width() - 1);
}

}  // namespace
