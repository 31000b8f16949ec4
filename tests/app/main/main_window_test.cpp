// The main window against a counting stand-in of the tester library: the
// start-up paths, navigation, commands, run strip, log and layout.
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeWidget>

#include <QLineEdit>

#include "main_window_fixture.h"
#include "test_page_base.h"
#include "string_table.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

// Drives the real main window through its start-up, commands and layout while a counting tester
// answers the device calls and a recorder answers the message boxes. Each test builds its own
// dialog, usually brings it up through Start, and then checks three things against each other: the
// widgets, the shared appState() and the calls or messages counted so far. Because appState()
// outlives a single dialog, the fixture resets it before and after each test. Settings that steer
// the start-up, such as the connect results or the machine id, have to be in place before Start;
// settings of a run or of closing come after it.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// The tester and the message recorder are fixture members while each dialog is a local of the test
// body, so both exist before the dialog is built and are still there when it is destroyed.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppState(appState()); }
  void TearDown() override { ResetAppState(appState()); }

  // Starts the window; with no tester the prompt gets `promptButton`.
  void Start(COrvix2889_TestDlg& dlg, int promptButton = 1382) {
    // This has to be armed before OnInitDialog, because the prompt comes up inside that call and
    // nothing after it could press the button. Button 1382 goes on to the demonstration mode, 1383
    // leaves the program.
    AnswerPromptWhenShown(dlg, promptButton);
    // A failing ASSERT here returns from Start only; the calling test goes on with its next line.
    ASSERT_TRUE(dlg.OnInitDialog());
  }

  // Searches all levels of the tree, as the test items need not be at the top. It gives the first
  // match, or null if no item has exactly this text.
  static QTreeWidgetItem* ItemByText(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  // The ampersand that marks a menu's shortcut letter is removed before comparing, so a title such
  // as "&File" is found as "File". Submenus are not searched, and an unknown title gives null.
  static QMenu* MenuNamed(COrvix2889_TestDlg& dlg, const QString& title) {
    for (QAction* action : dlg.MainMenu()->actions())
      if (action->menu() && action->text().remove(QLatin1Char('&')) == title) return action->menu();
    return nullptr;
  }

  CountingTester tester;
  RecordedMessages messages;
};

TEST_F(MainWindow, WithoutTesterThePromptLeadsToTheDemonstrationMode) {
  // No connection attempt succeeds with this result, so the start-up reaches the prompt, and the
  // default button of Start picks the demonstration mode.
  tester.connectResults = {0};
  COrvix2889_TestDlg dlg;
  Start(dlg);
  // The window stays hidden until timer 1 finds the start-up finished.
  EXPECT_FALSE(dlg.isVisible());
  // The start-up prompt is answered through its button and does not count as a recorded message.
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));

  const AppState& state = appState();
  EXPECT_EQ(state.modeText, QStringLiteral("DEMO"));
  EXPECT_EQ(state.chassisNumber.load(), 0);
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(dlg.NavTree()->topLevelItem(0)->text(0), QStringLiteral("ZyTarn-301C"));
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kDemoBadge)->isVisible());
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kConnectedIcon)->isVisible());
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kDisconnectedIcon)->isVisible());
  EXPECT_EQ(dlg.m_system.Value(0), QStringLiteral("ZyTarn-301C"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Orvix-2889"));
  SaveScreenshot(dlg, QStringLiteral("main-window-demo"));

  // From here on no device call: not even closing the window makes one.
  tester.Clear();
  // The answer must be set before close(), which asks the quit question and acts on the answer
  // before it returns.
  messages.answer = kAnswerYes;
  dlg.close();
  EXPECT_TRUE(dlg.IsEnded());
  EXPECT_EQ(tester.DeviceCalls(), 0);
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_EQ(messages.shown.back().text, Str(3202));
  EXPECT_EQ(messages.shown.back().caption, QStringLiteral("Orvix-2889 v1.0b016"));
}

TEST_F(MainWindow, LeavingAtThePromptEndsWithoutShowingTheWindow) {
  tester.connectResults = {0};
  COrvix2889_TestDlg dlg;
  Start(dlg, 1383);
  EXPECT_TRUE(dlg.IsEnded());
  EXPECT_EQ(dlg.Result(), COrvix2889_TestDlg::kResultOk);
  // Not even an explicit show brings up a window that never got ready.
  dlg.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(appState().modeText.isEmpty());
}

TEST_F(MainWindow, TheSecondConnectionAttemptIsTheOneThatCounts) {
  // `results` holds what the successive Connect calls return. Only the low 16 bits of the second
  // one matter: 0x10000 is nonzero but its low half is 0, so it counts as failed, while 0x10001
  // has 1 there and counts as connected.
  struct Case {
    std::vector<std::int32_t> results;
    bool connected;
  };
  const Case cases[] = {
      {{0, 1}, true},              // answers only the second attempt
      {{1, 0}, false},             // the first attempt is only closed again
      {{0x10000, 0x10000}, false}, // the low 16 bits decide
      {{0, 0x10001}, true},
  };
  for (const Case& c : cases) {
    // SetUp runs once for the whole test, not once for each case, so the state and the call counts
    // of the previous window have to be dropped here.
    ResetAppState(appState());
    tester.Clear();
    tester.connectResults = c.results;
    COrvix2889_TestDlg dlg;
    // With button 1383 a failed connection ends the window, which lets IsEnded() tell the cases
    // apart. Button 1382 would keep the window open in the demonstration mode as well.
    Start(dlg, 1383);
    EXPECT_EQ(!dlg.IsEnded(), c.connected) << c.results[1];
    // Both attempts are made in every case, even when the first one already succeeded.
    EXPECT_EQ(tester.Calls("Connect"), 2);
    EXPECT_EQ(tester.Calls("GetSystemVer"), c.connected ? 1 : 0);
    EXPECT_EQ(tester.Calls("ChangeToPGMode"), c.connected ? 1 : 0);
  }
}

// With a tester the window comes up as soon as the connection stands, not
// at the next tick of timer 1: it is on screen already when the start-up
// asks for the link status (and then waits for it).
TEST_F(MainWindow, WithATesterTheWindowShowsOnceTheConnectionStands) {
  COrvix2889_TestDlg dlg;
  std::vector<bool> visibleAtLinkRequest;
  TesterApi api = testerApi();
  // The init-capture copies the existing function before the assignment replaces it, so the
  // wrapper forwards to the tester's own answer instead of calling itself.
  api.GetLinkStatus = [&dlg, &visibleAtLinkRequest, linkStatus = api.GetLinkStatus] {
    visibleAtLinkRequest.push_back(dlg.isVisible());
    return linkStatus();
  };
  // Has to be installed before Start, since the start-up itself makes the first link request.
  SetTesterApi(api);
  Start(dlg);
  ASSERT_FALSE(visibleAtLinkRequest.empty());
  // The first entry is the one that matters: later requests would find the window visible even if
  // it had waited for the timer.
  EXPECT_TRUE(visibleAtLinkRequest.front());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Orvix-2889"));
  EXPECT_EQ(dlg.m_system.Value(1), QStringLiteral("Quelvar Agent"));
}

TEST_F(MainWindow, StartUpLogsTheProgramAndTheModel) {
  // Machine id 2 makes the start-up choose the ZyTarn-101, from which the log line, the picture
  // and the speed choices checked below follow.
  tester.machineId = 2;
  COrvix2889_TestDlg dlg;
  Start(dlg);
  const QStringList lines = dlg.Log().Lines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": Orvix-2889 v1.0b016"))) << lines[0].toStdString();
  // The leading ": " ties the match to the start of the text after the time prefix, and the model
  // must be logged exactly once.
  EXPECT_TRUE(lines.filter(QStringLiteral(": ZyTarn-101")).size() == 1) << lines.join('|').toStdString();
  EXPECT_EQ(appState().modelText, QStringLiteral("ZyTarn-101"));
  EXPECT_EQ(dlg.m_testConfig.ModelPicture().GetBitmapId(), 213);
  // A ZyTarn-101 offers 100M and 10M only.
  EXPECT_EQ(dlg.m_portConfig.Grid().Choices(PortCug::kSpeed, PortCug::kRowPortA), QStringLiteral("100M\n10M\n"));
}

TEST_F(MainWindow, TreeCheckBoxesSetTheTestFlagsInPageOrder) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  QTreeWidget* tree = dlg.NavTree();
  // Tree order differs from the order of the flags.
  const std::pair<int, int> tests[] = {
      {3014, TestPage::ErrorFiltering},   {3015, TestPage::Forwarding},
      {3016, TestPage::BroadcastForwarding}, {3017, TestPage::BroadcastLatency},
      {3018, TestPage::ForwardPressure},  {3019, TestPage::AddressLearning},
      {3020, TestPage::AddressCaching},
  };
  EXPECT_EQ(ItemByText(tree, Str(3021)), nullptr) << "Congestion Control has no tree item";
  // This flag is off from the start and has no check box to turn it on, so the loops below expect
  // it to stay false throughout.
  EXPECT_FALSE(appState().testEnabled[TestPage::CongestionControl]);
  for (const auto& [nameId, flag] : tests) {
    QTreeWidgetItem* item = ItemByText(tree, Str(nameId));
    ASSERT_NE(item, nullptr) << nameId;
    EXPECT_EQ(item->checkState(0), Qt::Checked);
    item->setCheckState(0, Qt::Unchecked);
    QCoreApplication::processEvents();
    // Compares all flags, not just the one that was toggled, so a check box wired to the wrong
    // flag shows up. Unchecking 3019, for example, must leave only AddressLearning and
    // CongestionControl false.
    for (int other = 0; other < kTestCount; ++other)
      EXPECT_EQ(appState().testEnabled[size_t(other)].load(), other != flag && other != TestPage::CongestionControl)
          << "unchecking " << nameId << " changed flag " << other;
    // Checking the item again restores the starting state; otherwise the next round would find
    // this flag still off and fail.
    item->setCheckState(0, Qt::Checked);
    QCoreApplication::processEvents();
    EXPECT_TRUE(appState().testEnabled[size_t(flag)]);
  }
  // Selecting an item (a click on its label) changes no flag.
  tree->setCurrentItem(ItemByText(tree, Str(3019)));
  for (int test = 0; test < kTestCount; ++test)
    EXPECT_EQ(appState().testEnabled[size_t(test)].load(), test != TestPage::CongestionControl);
  // Items without a check box offer none.
  EXPECT_FALSE(ItemByText(tree, Str(3006))->flags() & Qt::ItemIsUserCheckable);
}

TEST_F(MainWindow, TreeSelectionChoosesTheView) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  // A child widget reports itself visible only while its window is shown, so the checks below need
  // the window on screen first.
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  // From the second case on, `hidden` includes the page that the case before it showed, so the
  // order of the cases matters: each step proves that the old page is really taken away.
  struct Case {
    int itemData;
    int view;
    QWidget* shown;
    std::vector<QWidget*> hidden;
  };
  const Case cases[] = {
      {COrvix2889_TestDlg::kNavReport, COrvix2889_TestDlg::kReportView, &dlg.m_report, {&dlg.m_mainView}},
      {COrvix2889_TestDlg::kNavRoot, COrvix2889_TestDlg::kStartView, &dlg.m_mainView, {&dlg.m_report}},
      {COrvix2889_TestDlg::kNavSystem, COrvix2889_TestDlg::kSystemView, &dlg.m_system, {&dlg.m_mainView}},
      {COrvix2889_TestDlg::kNavPortConfig, COrvix2889_TestDlg::kPortConfigView, &dlg.m_portConfig,
       {&dlg.m_system, dlg.Control(COrvix2889_TestDlg::kResetButton)}},
      {COrvix2889_TestDlg::kNavAddressLearning, COrvix2889_TestDlg::kTestConfigView, &dlg.m_testConfig,
       {&dlg.m_portConfig, dlg.Control(COrvix2889_TestDlg::kQuickSetupButton)}},
      {COrvix2889_TestDlg::kNavFrameSetup, COrvix2889_TestDlg::kFrameSetupView, &dlg.m_frameSetup,
       {&dlg.m_testConfig}},
  };
  for (const Case& c : cases) {
    dlg.SelectNavItem(c.itemData);
    EXPECT_EQ(dlg.m_currentView, c.view) << c.itemData;
    // The shared state keeps the data of the tree item, not the number of the view. Several test
    // items can therefore share one view and still be told apart.
    EXPECT_EQ(appState().currentPageId, c.itemData);
    EXPECT_TRUE(c.shown->isVisible()) << c.itemData;
    for (QWidget* hidden : c.hidden) EXPECT_FALSE(hidden->isVisible()) << c.itemData;
  }
  // A test item selects its tab and describes the test.
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavAddressLearning);
  // Tab positions and page numbers differ: Address Learning is tab 5 but lives in m_page3.
  EXPECT_EQ(dlg.m_testConfig.CurrentTab(), 5);
  EXPECT_TRUE(dlg.m_testConfig.m_page3.isVisible());
  // Pages are drawn inside the window, never as windows of their own.
  for (int tab = 0; tab <= 7; ++tab) EXPECT_FALSE(dlg.m_testConfig.PageOfTab(tab)->isWindow()) << tab;
  // The casts give the list one common element type; with pointers to different classes the loop
  // could not deduce it.
  for (QWidget* page : {static_cast<QWidget*>(&dlg.m_testConfig), static_cast<QWidget*>(&dlg.m_portConfig),
                        static_cast<QWidget*>(&dlg.m_frameSetup), static_cast<QWidget*>(&dlg.m_options),
                        static_cast<QWidget*>(&dlg.m_report), static_cast<QWidget*>(&dlg.m_mainView)})
    EXPECT_FALSE(page->isWindow()) << page->objectName().toStdString();
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kResetButton)->isVisible());
  EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kDescriptionTitle))->text(), Str(3019));
  EXPECT_TRUE(dlg.Control(1144)->isVisible());
  EXPECT_FALSE(dlg.Control(1107)->isVisible());
  SaveScreenshot(dlg, QStringLiteral("main-window-test-configuration"));
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
  SaveScreenshot(dlg, QStringLiteral("main-window-port-configuration"));
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavSystem);
  SaveScreenshot(dlg, QStringLiteral("main-window-system-information"));
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavFrameSetup);
  SaveScreenshot(dlg, QStringLiteral("main-window-frame-setup"));
}

TEST_F(MainWindow, RunTwiceStartsOnceAndGreysTheFileCommands) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  QMenu* file = MenuNamed(dlg, QStringLiteral("File"));
  ASSERT_NE(file, nullptr);
  const auto runStarts = [&] { return dlg.Log().Lines().filter(QStringLiteral(": Run Testing")).size(); };
  // The enabled state is refreshed when the menu opens, so the lambda plays that step first and
  // then counts. The result runs from 0 (all greyed) to 3 (all available).
  const auto fileCommandsEnabled = [&] {
    dlg.OnInitMenuPopup(file);
    const int ids[] = {COrvix2889_TestDlg::kCmdLoadDefault, COrvix2889_TestDlg::kCmdLoadSaved,
                       COrvix2889_TestDlg::kCmdSaveConfig};
    int enabled = 0;
    for (int id : ids) enabled += dlg.CommandAction(id)->isEnabled() ? 1 : 0;
    return enabled;
  };
  // Both links up at 1G already, no minimum wait; a long Forwarding trial.
  appState().linkCodeA = 9;
  appState().linkCodeB = 9;
  for (long row : {PortCug::kRowPortA, PortCug::kRowPortB})
    dlg.m_portConfig.Grid().QuickSetText(PortCug::kSpeed, row, QStringLiteral("1G"));
  messages.answer = kAnswerNo;
  dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit))->setText("0");
  // Switching every test off first leaves Forwarding as the whole run, so its 60 in the duration
  // edit keeps the run going until Stop is pressed.
  for (auto& enabled : appState().testEnabled) enabled = false;
  appState().testEnabled[TestPage::Forwarding] = true;
  dlg.m_testConfig.PageOfIndex(TestPage::Forwarding)
      ->ControlAs<QLineEdit>(PageControl::DurationEdit)
      ->setText(QStringLiteral("60"));

  EXPECT_EQ(fileCommandsEnabled(), 3);
  dlg.m_foreword.RunAction()->trigger();
  // The second trigger comes while the first run is active and must be ignored, which the single
  // "Run Testing" line in the log shows.
  dlg.m_foreword.RunAction()->trigger();
  EXPECT_EQ(runStarts(), 1);
  EXPECT_TRUE(appState().runActive);
  EXPECT_EQ(fileCommandsEnabled(), 0);
  // isVisibleTo asks whether the widget would show if the window did, so the check does not depend
  // on the window being on screen, which this test does not wait for.
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kRunAnimation)->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kIdleIndicator)->isVisibleTo(&dlg));

  // Waits until sending has been started, so that Stop meets a running trial and not the
  // preparations.
  ASSERT_TRUE(WaitUntil([&] { return tester.Calls("StartTxPkt") > 0; }, 10s));
  dlg.m_foreword.StopAction()->trigger();
  // Both conditions are needed: the run must have ended and the window must accept input again
  // before the menu is looked at.
  ASSERT_TRUE(WaitUntil([&] { return !appState().runActive && dlg.isEnabled(); }, 15s));
  EXPECT_EQ(fileCommandsEnabled(), 3);
  EXPECT_EQ(dlg.Log().Lines().filter(QStringLiteral("Stop Testing")).size(), 1);
  // A lower bound, because the counts were not cleared after the start-up and include every call
  // made since.
  EXPECT_GE(tester.Calls("StopTxPkt"), 2);
  EXPECT_FALSE(dlg.m_waitForStop.isVisible());
}

TEST_F(MainWindow, MenuUpdateRules) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  QMenu* file = MenuNamed(dlg, QStringLiteral("File"));
  QMenu* view = MenuNamed(dlg, QStringLiteral("View"));
  QMenu* languages = MenuNamed(dlg, QStringLiteral("Languages"));
  ASSERT_TRUE(file && view && languages);
  dlg.OnInitMenuPopup(file);
  EXPECT_FALSE(dlg.CommandAction(COrvix2889_TestDlg::kCmdLatestReport)->isEnabled());
  // The reset state has no report file, which greys the command above. Setting a name is enough to
  // enable it, but only after the menu is opened again.
  appState().lastReportFile = QStringLiteral("/tmp/report.xlsx");
  dlg.OnInitMenuPopup(file);
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdLatestReport)->isEnabled());
  dlg.OnInitMenuPopup(view);
  EXPECT_EQ(dlg.CommandAction(COrvix2889_TestDlg::kCmdModuleInformation)->text(), Str(3006));
  // Language 2 is Japanese. The check marks follow this value when the menu opens, and the mark on
  // English must go at the same time.
  appState().uiLanguage = 2;
  dlg.OnInitMenuPopup(languages);
  EXPECT_FALSE(dlg.CommandAction(COrvix2889_TestDlg::kCmdEnglish)->isChecked());
  EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdJapanese)->isChecked());
  EXPECT_FALSE(dlg.CommandAction(COrvix2889_TestDlg::kCmdReconnect)->isEnabled());
}

TEST_F(MainWindow, ToolTipsTakeTheTextAfterTheFirstLineFeed) {
  // ToolTipText is static and works from the string id alone, so no window is built here.
  EXPECT_EQ(COrvix2889_TestDlg::ToolTipText(32782), QStringLiteral("Reconnect"));
  EXPECT_EQ(COrvix2889_TestDlg::ToolTipText(32786), QStringLiteral("Configuration Setting"));
  EXPECT_EQ(COrvix2889_TestDlg::ToolTipText(3006), Str(3006)) << "a text without a line feed is shown whole";
  EXPECT_EQ(COrvix2889_TestDlg::ToolTipText(0), QString());
}

TEST_F(MainWindow, LogLinesTakeTheirPrefixFromTheClock) {
  COrvix2889_TestDlg dlg;
  // A fixed clock makes the prefix predictable and shows the padding: 9, 5, 7 becomes "09:05:07".
  // It must be set before the line is appended.
  dlg.Log().SetClock([] { return QTime(9, 5, 7); });
  dlg.AppendLog(QStringLiteral("Stop Tx"));
  auto* list = dlg.m_log.findChild<QListWidget*>(QStringLiteral("1055"));
  ASSERT_NE(list, nullptr);
  // The line may reach the list after AppendLog has returned. Start is not called, so no start-up
  // lines are mixed in and the count is exactly one.
  ASSERT_TRUE(WaitUntil([&] { return list->count() == 1; }, 2s));
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("09:05:07: Stop Tx"));
}

TEST_F(MainWindow, ResizingFollowsTheSmallestClientSize) {
  COrvix2889_TestDlg dlg;
  AppState& state = appState();
  // cx and cy go in, the other four are expected afterwards. The steps build on each other: growth
  // adds the difference to the last size, so 851 gives 59 + (851 - 792) = 118, and 600 gives 0 +
  // (600 - 513) = 87. Below 792 or 513 the growth returns to 0 and the last size to that minimum.
  // Reordering the steps changes the expected numbers.
  struct Step {
    int cx, cy;
    int growX, growY, lastW, lastH;
  };
  // From the start values 59/0 and 792/513.
  const Step steps[] = {
      {851, 513, 118, 0, 851, 513},  // wider by 59 on top of the initial growth
      {700, 600, 0, 87, 792, 600},   // too narrow: the width rule resets, the height grows
      {900, 0, 108, 87, 900, 600},   // height 0 (minimised) changes nothing
      {0, 0, 108, 87, 900, 600},
      {792, 400, 0, 0, 792, 513},
      {1000, 700, 208, 187, 1000, 700},
  };
  // Set after the window is built, so the first step starts from a known growth.
  state.layoutGrowX = kInitialLayoutGrowX;
  state.layoutGrowY = 0;
  for (const Step& s : steps) {
    dlg.OnSize(s.cx, s.cy);
    EXPECT_EQ(state.layoutGrowX, s.growX) << s.cx << "x" << s.cy;
    EXPECT_EQ(state.layoutGrowY, s.growY) << s.cx << "x" << s.cy;
    EXPECT_EQ(state.lastClientWidth, s.lastW);
    EXPECT_EQ(state.lastClientHeight, s.lastH);
  }
  // The layout places the run strip and the port page by the growth.
  EXPECT_EQ(dlg.m_foreword.geometry(), QRect(208 + 493, 2, 125, 33));
  // The last step left a growth of 208 and 187, so the port page measures 771 by 602. The run
  // strip above only moves right, to x = 701, and keeps its size.
  EXPECT_EQ(dlg.m_portConfig.size(), QSize(208 + 563, 187 + 415));
}

TEST_F(MainWindow, InsertTogglesTheLogAndEnterOrEscapeNeverClose) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  QWidget* tree = dlg.NavTree();
  // Sends the key to the tree instead of the window, so the test also covers keys pressed while a
  // child has the focus. sendEvent delivers at once, so the result can be checked on the next
  // line.
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(tree, &event);
  };
  press(Qt::Key_Insert);
  EXPECT_TRUE(dlg.m_log.isVisible());
  press(Qt::Key_Insert);
  EXPECT_FALSE(dlg.m_log.isVisible());
  press(Qt::Key_Escape);
  press(Qt::Key_Return);
  // Gives a close that was merely queued the chance to happen before the window is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(dlg.IsEnded());
  EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindow, AnsweringNoToTheQuitQuestionKeepsTheWindow) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  // Dropping the start-up's calls makes the counts below belong to closing alone: none after No,
  // and two StopTxPkt and one Terminate after Yes.
  tester.Clear();
  messages.answer = kAnswerNo;
  dlg.close();
  EXPECT_FALSE(dlg.IsEnded());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(tester.DeviceCalls(), 0);

  // A refused close must leave the window able to ask again and then to end normally.
  messages.answer = kAnswerYes;
  dlg.close();
  EXPECT_TRUE(dlg.IsEnded());
  EXPECT_EQ(tester.Calls("StopTxPkt"), 2);
  EXPECT_EQ(tester.Calls("Terminate"), 1);
}

TEST_F(MainWindow, ClosingAfterAChassisCancelAsksNothing) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  // Set after Start, as if a run had been cancelled. Closing must then skip the quit question and
  // still clear the running flag.
  appState().closeWithoutPrompt = true;
  appState().testRunning = true;
  dlg.close();
  EXPECT_TRUE(dlg.IsEnded());
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(appState().testRunning);
}

}  // namespace
