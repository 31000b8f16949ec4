// The test configuration view inside the main window: a tab chosen by the
// user selects the test's navigation item, which describes the test.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabBar>
#include <QTreeWidget>

#include <chrono>

#include "language_switch.h"
#include "main_window_fixture.h"
#include "page_view_support.h"
#include "program_settings.h"
#include "string_table.h"

namespace {

using namespace std::chrono_literals;
using namespace mainwindow_test;

// Drives the main window dialog from start-up to its test configuration view and checks that tab
// bar, navigation tree, pages and texts stay in step. Each test runs OnInitDialog, waits for the
// window to be visible and selects the kNavTestConfig item before it touches the tab bar. The two
// language tests also change state that outlives the dialog (language folder, loaded strings,
// language setting), so they reset it once the dialog is gone.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

TEST(TestConfigWindow, ChoosingATabSelectsTheTestInTheNavigationTree) {
  CountingTester tester;
  RecordedMessages messages;
  COrvix2889_TestDlg dlg;
  AnswerPromptWhenShown(dlg, 1382);
  ASSERT_TRUE(dlg.OnInitDialog());
  // QWidget::isVisible is true for a child only while its window is shown too, so the page checks
  // below would fail on a window that is still hidden.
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
  // The tabs go 2, 6, 0, so each later step is a real change: QTabBar emits no currentChanged when
  // the index stays the same.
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
  // QRect::right is left + width - 1, so in a bar 600 pixels wide the last usable column is 599.
  EXPECT_LE(tabs->tabRect(6).right(), tabs->width() - 1);
}

// The language commands relabel the shown pages by control id; each page
// fits its new texts by itself.
TEST(TestConfigWindow, EveryShownTextFitsAfterEachLanguageSwitch) {
  CountingTester tester;
  RecordedMessages messages;
  LanguageResources::SetFolder(QStringLiteral(ORVIX_LANGUAGE_DIR));
  {
    // The inner block destroys the dialog before the language folder and strings are reset below
    // it.
    COrvix2889_TestDlg dlg;
    AnswerPromptWhenShown(dlg, 1382);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
    appState().languageInitDone = true;
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavTestConfig);
    CTestConfig& view = dlg.m_testConfig;
    const struct {
      const char* name;
      void (COrvix2889_TestDlg::*command)();
    } languages[] = {
        {"Japanese", &COrvix2889_TestDlg::OnLanguageJapanese},
        {"Chinese", &COrvix2889_TestDlg::OnLanguageChinese},
        {"English", &COrvix2889_TestDlg::OnLanguageEnglish},
    };
    for (const auto& language : languages) {
      SCOPED_TRACE(language.name);
      // The Address Learning page is shown while the texts change.
      view.TabBar()->setCurrentIndex(5);
      (dlg.*language.command)();
      testsupport::Flush();
      EXPECT_EQ(view.m_page3.ControlText(CTestPage3::kAgingTimeLabel), Str(3061));  // relabelled
      QStringList flaws;
      // Starts at the tab that was shown during the switch, so that page is measured as the
      // relabelling left it, before a tab change can lay it out again. The modulo then wraps round
      // to the tabs before it: with seven tabs the order is 5, 6, 0, 1, 2, 3, 4.
      for (int tab = 5; tab < 5 + CTestConfig::kTabCount; ++tab) {
        view.TabBar()->setCurrentIndex(tab % CTestConfig::kTabCount);
        testsupport::Flush();
        // Flaws are gathered over all tabs, so one failure reports every page of the language.
        flaws << pageview::FlawsOfPage(*view.PageOfTab(tab % CTestConfig::kTabCount),
                                       CTestPageBase::kSmallestFittedPixelSize);
      }
      EXPECT_TRUE(flaws.isEmpty()) << flaws.join(QLatin1Char('\n')).toStdString();
    }
  }
  LanguageResources::SetFolder({});
  SetLanguageStrings({});
  WriteLanguageSetting(0);
}

// The label of the wait for read counter holds a line break between its two
// phrases (a carriage return in the string table): every page draws it as a
// line break, in every language and after every switch, and wraps neither
// phrase on the pages shown.
TEST(TestConfigWindow, ReadCounterWaitLabelBreaksBetweenItsPhrases) {
  CountingTester tester;
  RecordedMessages messages;
  // Written before the dialog is built, so the first row, which runs no command, checks the
  // start-up texts and not a language left by an earlier test.
  WriteLanguageSetting(0);
  LanguageResources::SetFolder(QStringLiteral(ORVIX_LANGUAGE_DIR));
  {
    COrvix2889_TestDlg dlg;
    AnswerPromptWhenShown(dlg, 1382);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
    appState().languageInitDone = true;
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavTestConfig);
    CTestConfig& view = dlg.m_testConfig;
    // The same label has a different control id on each page, so page and id travel together.
    const std::pair<CTestPageBase*, int> waitLabels[] = {
        {&view.m_page1, 1165}, {&view.m_page2, 1166}, {&view.m_page5, 1375},
        {&view.m_page6, 1372}, {&view.m_page7, 1370}, {&view.m_page8, 1369},
    };
    const struct {
      const char* name;
      void (COrvix2889_TestDlg::*command)();
      const char16_t* lines;
    } languages[] = {
        {"English before a switch", nullptr, u" Wait for Read\n Counter (Secs)"},
        {"Japanese", &COrvix2889_TestDlg::OnLanguageJapanese, u"カウンター読み取り\n待ち時間 (秒)"},
        {"Chinese", &COrvix2889_TestDlg::OnLanguageChinese, u"读取计数器前\n等待时间(秒)"},
        {"English", &COrvix2889_TestDlg::OnLanguageEnglish, u" Wait for Read\n Counter (Secs)"},
    };
    for (const auto& language : languages) {
      SCOPED_TRACE(language.name);
      if (language.command) (dlg.*language.command)();
      testsupport::Flush();
      for (int tab = 0; tab < CTestConfig::kTabCount; ++tab) {
        view.TabBar()->setCurrentIndex(tab);
        testsupport::Flush();
        for (const auto& [page, id] : waitLabels) {
          // Only the page on show is measured for wrapping; the texts of hidden pages are compared
          // after the tab loop.
          if (!page->isVisible()) continue;
          auto* label = page->findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
          ASSERT_NE(label, nullptr) << page->objectName().toStdString();
          const QFontMetrics metrics(label->font());
          for (const QString& phrase : label->text().split(QLatin1Char('\n'))) {
            // With no flags and ample width the phrase takes one line, which gives the height to
            // compare with.
            const QRect oneLine = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, phrase);
            // The same phrase wrapped at the label's real width: if it needs 90 pixels and the
            // label has 70, a break adds a second line and the heights differ.
            const QRect drawn =
                metrics.boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), Qt::TextWordWrap, phrase);
            EXPECT_EQ(drawn.height(), oneLine.height())
                << page->objectName().toStdString() << " wraps '" << phrase.toStdString() << "'";
          }
        }
      }
      // Runs over all listed pages, shown or not, so a page skipped by the relabelling is found
      // too.
      for (const auto& [page, id] : waitLabels) {
        auto* label = page->findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
        ASSERT_NE(label, nullptr) << page->objectName().toStdString();
        EXPECT_EQ(label->text().toStdString(), QString::fromUtf16(language.lines).toStdString())
            << page->objectName().toStdString();
      }
    }
  }
  LanguageResources::SetFolder({});
  SetLanguageStrings({});
  WriteLanguageSetting(0);
}

}  // namespace
