// Test runs of the real main window: against the tester emulator, whose
// modelled switch forwards what Port A sends to Port B, over veth links in
// the test's private network namespace; and in the demonstration mode.
#include <unistd.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "counter_page.h"
#include "emulator.h"
#include "main_window_fixture.h"
#include "net_sandbox.h"
#include "run_host_window.h"
#include "string_table.h"
#include "address_page.h"
#include "test_page_base.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// The tester emulator on the device end of a command link, its ports cabled
// to veth peers; the switch under test is the emulator's model.
class ModelledSwitchBed {
 public:
  explicit ModelledSwitchBed(const std::string& tag)
      : prefix_(tag + std::to_string(getpid() % 100000)),
        command_(prefix_ + "h", prefix_ + "d"),
        portA_(prefix_ + "pa", prefix_ + "qa"),
        portB_(prefix_ + "pb", prefix_ + "qb") {
    if (!command_.ok() || !portA_.ok() || !portB_.ok()) return;
    command_.SetMac(command_.a(), "02:5e:c1:ff:03:01");
    zemu::EmulatorConfig config;
    config.command_if = command_.b();
    config.port_a_if = portA_.a();
    config.port_b_if = portB_.a();
    config.mode = zemu::SwitchMode::Model;
    // Faster than the line: every frame arrives.
    config.switch_model.capacity_fps = 4'000'000;
    emulator_ = std::make_unique<zemu::Emulator>(config);
    ok_ = emulator_->Start(&error_);
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  zemu::Emulator& emulator() { return *emulator_; }

 private:
  std::string prefix_;
  testsupport::VethPair command_;
  testsupport::VethPair portA_;
  testsupport::VethPair portB_;
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string error_;
  bool ok_ = false;
};

double CellNumber(const GridModel& grid, int column, int row) {
  QString text = grid.Text(column, row);
  text.remove(QLatin1Char(','));
  return text.toDouble();
}

// A Counter block's two port rows: transmitted and received frames.
struct CounterBlock {
  double txFrames = 0;
  double rxFrames = 0;
};

// The blocks of the Counter page, in order: a port row with frames sent,
// then the receiving port's row.
std::vector<CounterBlock> CounterBlocks(const GridModel& grid) {
  constexpr int kTxPacket = 5, kRxPacket = 7;
  std::vector<CounterBlock> blocks;
  for (int first = 1; first + kCounterBlockRows - 1 < grid.RowCount(); first += kCounterBlockRows) {
    const int source = first + 1, destination = first + 2;
    if (grid.Text(0, source).isEmpty()) break;
    blocks.push_back({CellNumber(grid, kTxPacket, source), CellNumber(grid, kRxPacket, destination)});
  }
  return blocks;
}

std::string GridDump(const GridModel& grid) {
  std::string out;
  for (int row = 0; row < std::min(grid.RowCount(), 20); ++row) {
    for (int column = 0; column < kCounterColumns; ++column) out += grid.Text(column, row).toStdString() + "|";
    out += "\n";
  }
  return out;
}

class MainWindowRun : public ::testing::Test {
 protected:
  void SetUp() override { ResetAppState(appState()); }
  void TearDown() override {
    ResetTesterApi();
    ResetAppState(appState());
  }

  // Only `page` is chosen; its edits get `values` (control id, text).
  static void ChooseOnly(COrvix2889_TestDlg& dlg, int page, const std::map<int, QString>& values) {
    for (auto& enabled : appState().testEnabled) enabled = false;
    appState().testEnabled[std::size_t(page)] = true;
    SetEdits(dlg, page, values);
  }
  static void SetEdits(COrvix2889_TestDlg& dlg, int page, const std::map<int, QString>& values) {
    CTestPageBase* testPage = dlg.m_testConfig.PageOfIndex(page);
    ASSERT_NE(testPage, nullptr);
    for (const auto& [id, text] : values) {
      auto* edit = testPage->ControlAs<QLineEdit>(id);
      ASSERT_NE(edit, nullptr) << "page " << page << " edit " << id;
      edit->setText(text);
    }
  }
  // The Port Config page's waits for the links: none beyond the first.
  static void ShortLinkWaits(COrvix2889_TestDlg& dlg) {
    if (auto* wait = dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit)))
      wait->setText(QStringLiteral("0"));
  }

  bool Shown(int stringId) const {
    for (const MessageRequest& request : messages.shown)
      if (request.text == Str(stringId)) return true;
    return false;
  }
  std::string ShownTexts() const {
    std::string out;
    for (const MessageRequest& request : messages.shown) out += request.text.toStdString() + " | ";
    return out;
  }
  static bool ReportRequested(COrvix2889_TestDlg& dlg) {
    return !dlg.Log().Lines().filter(QStringLiteral("No report was written")).isEmpty();
  }
  static bool RunOver(COrvix2889_TestDlg& dlg) {
    return !dlg.RunHostWindow().RunInProgress() && !appState().runActive.load();
  }

  // Connects to the emulator and waits until both links are up at 1G.
  void StartOnBed(COrvix2889_TestDlg& dlg) {
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_FALSE(dlg.IsEnded()) << "no tester found";
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
    PortCug& grid = dlg.m_portConfig.Grid();
    ASSERT_TRUE(WaitUntil(
        [&] {
          return grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA) == "1G" &&
                 grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB) == "1G";
        },
        5s));
    ShortLinkWaits(dlg);
  }

  // Step Up over 50 % and 100 %, 64-byte frames, one trial of 1 s each.
  static void TwoLoadForwarding(COrvix2889_TestDlg& dlg) {
    ChooseOnly(dlg, TestPage::Forwarding,
               {{PageControl::DurationEdit, "1"},
                {PageControl::TrialsEdit, "1"},
                {PageControl::SizeStartEdit, "64"},
                {PageControl::SizeStopEdit, "64"},
                {PageControl::SizeStepEdit, "1"},
                {PageControl::LoadStartEdit, "50"},
                {PageControl::LoadStopEdit, "100"},
                {PageControl::LoadStepEdit, "50"}});
  }

  RecordedMessages messages;
};

class MainWindowRunOnTestBed : public MainWindowRun {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    MainWindowRun::SetUp();
  }

  // Starts a two-load Forwarding run of 5 s trials and returns once it
  // sends, a moment into the first trial.
  void StartForwardingAndLetItSend(COrvix2889_TestDlg& dlg, std::chrono::milliseconds intoTrial) {
    ASSERT_NO_FATAL_FAILURE(StartOnBed(dlg));
    TwoLoadForwarding(dlg);
    SetEdits(dlg, TestPage::Forwarding, {{PageControl::DurationEdit, "5"}});
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return appState().forwardingActive.load() && appState().testRunning.load(); }, 20s));
    WaitUntil([] { return false; }, intoTrial);
  }
};

TEST_F(MainWindowRunOnTestBed, ForwardingRunFillsTheCounterPageWithTheTestersCounts) {
  ModelledSwitchBed bed("rf");
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartOnBed(dlg));
  TwoLoadForwarding(dlg);

  // What the status line and the Counter page show while a trial runs.
  auto* status = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kStatusLine));
  ASSERT_NE(status, nullptr);
  bool monitorSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    monitorSeen |= status->text().startsWith(QStringLiteral("Perform testing"));
  });
  watch.start(50);

  messages.shown.clear();
  dlg.m_foreword.OnRun();
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 50s)) << ShownTexts();
  watch.stop();
  EXPECT_TRUE(Shown(3260)) << ShownTexts();
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  EXPECT_TRUE(monitorSeen) << "the per-second monitor never showed a trial";
  EXPECT_TRUE(ReportRequested(dlg));

  const GridModel& grid = counterGrid();
  const std::vector<CounterBlock> blocks = CounterBlocks(grid);
  ASSERT_EQ(blocks.size(), 2u) << GridDump(grid);
  for (const CounterBlock& block : blocks) {
    EXPECT_GT(block.txFrames, 0) << GridDump(grid);
    EXPECT_EQ(block.rxFrames, block.txFrames) << GridDump(grid);
  }
  // 100 % load sends about twice the frames of 50 %.
  EXPECT_NEAR(blocks[1].txFrames / blocks[0].txFrames, 2.0, 0.1) << GridDump(grid);
  EXPECT_TRUE(dlg.isEnabled());
  EXPECT_FALSE(dlg.m_waitForStop.isVisible());
  SaveScreenshot(dlg, QStringLiteral("main-window-forwarding-run"));
}

TEST_F(MainWindowRunOnTestBed, StopInTheMiddleEndsWithTheInterruptedMessageAndNoReport) {
  ModelledSwitchBed bed("rs");
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartForwardingAndLetItSend(dlg, 1500ms));
  dlg.m_foreword.OnStop();
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 30s)) << ShownTexts();
  EXPECT_TRUE(Shown(3261)) << ShownTexts();
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  EXPECT_FALSE(ReportRequested(dlg));
  ASSERT_TRUE(WaitUntil([&] { return dlg.isEnabled() && !dlg.m_waitForStop.isVisible(); }, 5s));
}

TEST_F(MainWindowRunOnTestBed, LinkLostMidRunEndsWithTheLinkMessageAndAReport) {
  ModelledSwitchBed bed("rl");
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartForwardingAndLetItSend(dlg, 1s));
  bed.emulator().SetPortLinkOverride(1, false);
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 30s)) << ShownTexts();
  EXPECT_TRUE(Shown(3255)) << ShownTexts();
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  EXPECT_TRUE(ReportRequested(dlg));
  EXPECT_TRUE(appState().linkLostDuringRun.load());
}

// The demonstration mode: every test that the program runs, with made-up
// counters and no transmit call.
TEST_F(MainWindowRun, DemonstrationRunOfEveryTestEndsWithAllCompleted) {
  CountingTester tester;
  tester.connectResults = {0};
  TesterApi api = testerApi();
  std::map<std::string, int> runCalls;
  const auto count = [&runCalls](const char* name) { return [&runCalls, name](auto&&...) { ++runCalls[name]; return 1; }; };
  api.SetAutoMDIX = [&runCalls](std::int32_t, std::uint16_t) { ++runCalls["SetAutoMDIX"]; };
  api.ClearCounterStatistics = count("ClearCounterStatistics");
  api.SetRxStreamCounterStatistics = count("SetRxStreamCounterStatistics");
  api.FillTxPkt_TxConfig = count("FillTxPkt_TxConfig");
  api.FillTxPkt_Addentry = count("FillTxPkt_Addentry");
  api.StartTxConfig = count("StartTxConfig");
  api.StartTxPkt = count("StartTxPkt");
  api.ReadCounterStatistics = count("ReadCounterStatistics");
  api.ReadRXStreamCounterStatistics = count("ReadRXStreamCounterStatistics");
  api.PortConfig = count("PortConfig");
  api.SetMediaType = count("SetMediaType");
  SetTesterApi(api);

  COrvix2889_TestDlg dlg;
  AnswerPromptWhenShown(dlg, 1382);
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  ASSERT_EQ(appState().modeText, QStringLiteral("DEMO"));

  for (int page = 0; page < kTestCount; ++page) appState().testEnabled[std::size_t(page)] = true;
  const std::map<int, QString> shortRun = {{PageControl::DurationEdit, "1"}, {PageControl::TrialsEdit, "1"}};
  for (int page : {TestPage::Forwarding, TestPage::BroadcastForwarding, TestPage::BroadcastLatency,
                   TestPage::ForwardPressure, TestPage::ErrorFiltering}) {
    SetEdits(dlg, page, shortRun);
    CTestPageBase* p = dlg.m_testConfig.PageOfIndex(page);
    for (int id : {PageControl::SizeStartEdit, PageControl::SizeStopEdit})
      if (auto* edit = p->ControlAs<QLineEdit>(id)) edit->setText(QStringLiteral("64"));
    if (auto* edit = p->ControlAs<QLineEdit>(PageControl::LoadStartEdit)) edit->setText(QStringLiteral("100"));
  }

  for (int page : {TestPage::AddressLearning, TestPage::AddressCaching})
    SetEdits(dlg, page, {{AddressPageBase::kAgingTimeEdit, "1"}, {AddressPageBase::kTrialsEdit, "1"}});

  const int startCalls = tester.Calls("StopTxPkt");
  messages.shown.clear();
  dlg.m_foreword.OnRun();
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 120s)) << ShownTexts();
  EXPECT_TRUE(Shown(3260)) << ShownTexts();
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  EXPECT_EQ(runCalls["StartTxPkt"], 0);
  EXPECT_EQ(runCalls["FillTxPkt_Addentry"], 0);
  EXPECT_EQ(tester.Calls("StopTxPkt"), startCalls);
  EXPECT_FALSE(CounterBlocks(counterGrid()).empty()) << GridDump(counterGrid());
}

}  // namespace

namespace {

// The start checks read the pages as they stand: the Error Filtering page's
// frame error types and, for the alignment check, the port grid's speed.
TEST_F(MainWindowRun, StartChecksReadTheErrorTypesOfTheErrorFilteringPage) {
  CountingTester tester;
  tester.connectResults = {0};
  COrvix2889_TestDlg dlg;
  AnswerPromptWhenShown(dlg, 1382);
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  for (int page = 0; page < kTestCount; ++page) appState().testEnabled[std::size_t(page)] = page == TestPage::ErrorFiltering;

  CTestPage1& errors = dlg.m_testConfig.m_page1;
  const int boxes[] = {CTestPage1::kOverSizeCheck, CTestPage1::kUnderSizeCheck, CTestPage1::kCrcErrorCheck,
                       CTestPage1::kAlignmentErrorCheck, CTestPage1::kDribbleBitsCheck};
  struct Case {
    const char* what;
    int checked;  // index into `boxes`, -1 none
    const char* message;
  };
  const Case cases[] = {
      {"no error type", -1, "Please choose the \"Frame Error Type\" for Error Filtering tests!"},
      {"dribble bits on a 1G link", 4, "Alignment Error tests does not support Gigabit Ethernet!"},
  };
  appState().linkCodeA = 9;
  appState().linkCodeB = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 5; ++i) errors.ControlAs<QAbstractButton>(boxes[i])->setChecked(i == c.checked);
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 30s)) << ShownTexts();
    ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
    EXPECT_EQ(messages.shown.front().text.toStdString(), c.message);
    EXPECT_TRUE(appState().runAborted.load());
  }
}

}  // namespace
