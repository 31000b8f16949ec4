// Test runs of the real main window: against the tester emulator, whose
// modelled switch forwards what Port A sends to Port B, over veth links in
// the test's private network namespace; and in the demonstration mode.
#include <cmath>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <string_view>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "application.h"
#include "comma_locale.h"
#include "config_binding.h"
#include "config_commands.h"
#include "counter_page.h"
#include "workbook_report.h"
#include "emulator.h"
#include "language_switch.h"
#include "main_window_fixture.h"
#include "run_fixture.h"
#include "switch_bed.h"
#include "net_sandbox.h"
#include "page_config_controls.h"
#include "program_settings.h"
#include "run_host_window.h"
#include "string_table.h"
#include "address_page.h"
#include "result_grids.h"
#include "test_page1.h"
#include "test_page2.h"
#include "test_page6.h"
#include "test_page7.h"
#include "test_page_base.h"
#include "test_results.h"
#include "test_steps.h"
#include "window_look.h"
#include "xml_document.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// The switch under test forwards every frame: the emulator's model, faster
// than the line.
zemu::SwitchModel EveryFrameSwitch() {
  zemu::SwitchModel model;
  model.capacity_fps = 4'000'000;
  return model;
}

class MainWindowRun : public RunFixture {
 protected:
  // The Port Config page's waits for the links: none beyond the first.
  static void ShortLinkWaits(COrvix2889_TestDlg& dlg) {
    if (auto* wait = dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit)))
      wait->setText(QStringLiteral("0"));
  }
  static bool ReportRequested(COrvix2889_TestDlg& dlg) {
    return Logged(dlg, QStringLiteral("The report was written to")) || Logged(dlg, QStringLiteral("No report was written"));
  }

  // Connects to the emulator and waits until both links are up at 1G.
  void StartOnBed(COrvix2889_TestDlg& dlg) {
    ASSERT_NO_FATAL_FAILURE(Connect(dlg, QStringLiteral("1G"), 5s));
    ShortLinkWaits(dlg);
    UseTemporaryReportFolder();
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
  SwitchBed bed("rf", EveryFrameSwitch());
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

  const std::vector<CounterBlock> blocks = CounterBlocks();
  const std::string grid = Dump(8);
  ASSERT_EQ(blocks.size(), 2u) << grid;
  for (const CounterBlock& block : blocks) {
    EXPECT_GT(block.txFrames, 0) << grid;
    EXPECT_EQ(block.rxFrames, block.txFrames) << grid;
  }
  // 100 % load sends about twice the frames of 50 %.
  EXPECT_NEAR(blocks[1].txFrames / blocks[0].txFrames, 2.0, 0.1) << grid;
  EXPECT_TRUE(dlg.isEnabled());
  EXPECT_FALSE(dlg.m_waitForStop.isVisible());
  SaveScreenshot(dlg, QStringLiteral("main-window-forwarding-run"));
}

TEST_F(MainWindowRunOnTestBed, StopInTheMiddleEndsWithTheInterruptedMessageAndNoReport) {
  SwitchBed bed("rs", EveryFrameSwitch());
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
  SwitchBed bed("rl", EveryFrameSwitch());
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

// Pixels that differ from the middle one, on a coarse raster: a blank
// picture has none.
int DistinctPixels(const QImage& image) {
  const QRgb middle = image.pixel(image.width() / 2, image.height() / 2);
  int count = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (qAbs(qGray(image.pixel(x, y)) - qGray(middle)) > 24) ++count;
  return count;
}

class MainWindowDemoRun : public MainWindowRun {
 protected:
  // Starts the program in the demonstration mode with its report going to
  // a folder of the test's own.
  void StartDemo(COrvix2889_TestDlg& dlg) {
    AnswerPromptWhenShown(dlg, 1382);
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
    ASSERT_EQ(appState().modeText, QStringLiteral("DEMO"));
    UseTemporaryReportFolder();
  }
  // Short runs: one trial of 1 s, 64-byte frames, one load step.
  static void ShortTests(COrvix2889_TestDlg& dlg, const std::vector<int>& pages) {
    for (int page = 0; page < kTestCount; ++page) appState().testEnabled[std::size_t(page)] = false;
    for (int page : pages) {
      appState().testEnabled[std::size_t(page)] = true;
      CTestPageBase* p = dlg.m_testConfig.PageOfIndex(page);
      if (page == TestPage::AddressLearning || page == TestPage::AddressCaching) {
        SetEdits(dlg, page, {{AddressPageBase::kAgingTimeEdit, "1"}, {AddressPageBase::kTrialsEdit, "1"}});
        continue;
      }
      SetEdits(dlg, page, {{PageControl::DurationEdit, "1"}, {PageControl::TrialsEdit, "1"}});
      for (int id : {PageControl::SizeStartEdit, PageControl::SizeStopEdit})
        if (auto* edit = p->ControlAs<QLineEdit>(id)) edit->setText(QStringLiteral("64"));
      if (auto* edit = p->ControlAs<QLineEdit>(PageControl::LoadStartEdit)) edit->setText(QStringLiteral("100"));
    }
  }
  void RunAndWait(COrvix2889_TestDlg& dlg) {
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 120s)) << ShownTexts();
    // The end-of-run look follows the last message.
    ASSERT_TRUE(WaitUntil([&] { return dlg.isEnabled() && dlg.CompactTree()->isHidden(); }, 5s));
  }
  QString ReportFolder() const { return appState().reportFolder; }
  int LogCount(COrvix2889_TestDlg& dlg, const QString& text) const {
    return int(dlg.Log().Lines().filter(text).size());
  }
};

// The Forwarding page's load combo: choosing 50.00 (the first load) redraws
// the chart with that load's measured value. The load stated is that of the
// frames sent (744,047 of the line's 1,488,095 a second), which shows as
// 50.00 but is not 50 to the last bit.
void ChoosingTheHalfLoadDrawsItsBars(COrvix2889_TestDlg& dlg) {
  QComboBox* loads = dlg.m_report.m_page2.LoadCombo();
  const double atHalf = testResults().Read([](const TestResults& r) {
    for (const ForwardingFrameResult& f : r.forwardingFrameResults)
      if (std::abs(f.forwardLoad - 50.0) < 0.005) return f.forwardValue;
    return -1.0;
  });
  ASSERT_GT(atHalf, 0.0);
  loads->setCurrentIndex(0);
  emit loads->activated(0);
  const ChartDataSet* bars = dlg.m_report.m_page2.ShownChart().FindSet(QStringLiteral("Port A->Port B"));
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->values, std::vector<double>{atHalf});
}

// The demonstration mode: every test that the program runs, with made-up
// counters and no transmit call; the automatic report of the run.
TEST_F(MainWindowDemoRun, EveryTestEndsWithAllCompletedAndItsReport) {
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
  ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
  ShortTests(dlg, {TestPage::ErrorFiltering, TestPage::Forwarding, TestPage::AddressLearning, TestPage::AddressCaching,
                   TestPage::BroadcastForwarding, TestPage::BroadcastLatency, TestPage::ForwardPressure});
  // Forwarding steps up over two loads; Broadcast Forwarding searches.
  CTestPageBase* forwarding = dlg.m_testConfig.PageOfIndex(TestPage::Forwarding);
  forwarding->ControlAs<QAbstractButton>(ForwardingControl::StepUpRadio)->setChecked(true);
  SetEdits(dlg, TestPage::Forwarding,
           {{PageControl::LoadStartEdit, "50"}, {PageControl::LoadStopEdit, "100"}, {PageControl::LoadStepEdit, "50"}});
  dlg.m_testConfig.PageOfIndex(TestPage::BroadcastForwarding)
      ->ControlAs<QAbstractButton>(ForwardingControl::BinarySearchRadio)
      ->setChecked(true);

  // The run in Chinese, with a device name and a description the user typed
  // in Japanese and Chinese: data, which the workbook keeps as typed.
  appState().languageInitDone = true;
  dlg.OnLanguageChinese();
  const QString typedName = QStringLiteral("スイッチ 1 号機");
  const QString typedDescription = QStringLiteral("二层交换机 试验台");
  dlg.m_dutInfo.m_DUTGrid->QuickSetText(0, 1, typedName);
  dlg.m_dutInfo.m_DUTGrid->QuickSetText(0, 2, typedDescription);
  dlg.m_dutInfo.OnButtonOK();

  const int startCalls = tester.Calls("StopTxPkt");
  ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  EXPECT_TRUE(Shown(3260)) << ShownTexts();
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  // The demonstration mode loads and starts nothing on the tester but
  // Forward Pressure's one entry and one start, which it makes in every mode.
  EXPECT_EQ(runCalls["StartTxPkt"], 1);
  EXPECT_EQ(runCalls["FillTxPkt_Addentry"], 1);
  EXPECT_EQ(tester.Calls("StopTxPkt"), startCalls);
  EXPECT_FALSE(CounterBlocks().empty()) << Dump(8);

  // One workbook, no temporary file beside it, remembered as the latest.
  const QStringList files = FilesIn(ReportFolder());
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Orvix-2889_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.xlsx$"))
                  .match(files.front())
                  .hasMatch())
      << files.front().toStdString();
  const QString report = QDir(ReportFolder()).filePath(files.front());
  EXPECT_EQ(appState().lastReportFile, report);
  EXPECT_EQ(LogCount(dlg, QStringLiteral("The report was written to \"%1\"").arg(report)), 1);
  EXPECT_FALSE(dlg.m_process.isVisible());

  // The sheets hold what the pages show: the separators where each test's
  // geometry puts them, the setup pages' values; the program's texts in
  // English, the typed ones as typed.
  const GridModel& broadcast = resultGrid(5);
  const GridModel& steps = resultGrid(2);
  ASSERT_TRUE(broadcast.Text(0, 19).startsWith(QLatin1Char('='))) << "Binary Search separator";
  ASSERT_TRUE(steps.Text(0, 16).startsWith(QLatin1Char('='))) << "Step Up separator";
  const QString pictures = reportRoot.filePath(QStringLiteral("pictures"));
  EXPECT_EQ(CheckWorkbook(report,
                          {"--sheets", (kResultSheets + kSetupSheets).join('|'), "--pictures", kResultSheets.join('|'),
                           "--picture-size", "534x306", "--save-pictures", pictures,
                           "--expect", "Broadcast Forwarding Test!A20=text:'" + broadcast.Text(0, 19),
                           "--expect", "Forwarding Test!A17=text:'" + steps.Text(0, 16),
                           "--expect", "Forward Pressure Test!E1=text:" + resultGrid(7).Text(3, 0),
                           "--expect", "System Information!A1=text:Model",
                           "--expect", "Port Configuration!C1=text:" + dlg.m_portConfig.BaseMacEdit()->text(),
                           "--expect", "Port Configuration!A6=text:Port No.",
                           "--expect", "Port Configuration!B6=text:Speed",
                           "--expect", "Port Configuration!A7=text:Port A",
                           "--expect", "Frame setup!C1=text:" + dlg.m_frameSetup.ProtocolFormatText(),
                           "--expect", "Frame setup!C3=text:No",
                           "--expect", "Forwarding Test!E4=text:" + typedName,
                           "--expect", "Forwarding Test!E13=text:" + typedDescription,
                           "--english", "--data", typedName, "--data", typedDescription}),
            0);
  const QStringList jpegs = FilesIn(pictures);
  ASSERT_EQ(jpegs.size(), kResultSheets.size());
  for (const QString& name : jpegs) {
    QImage picture(QDir(pictures).filePath(name));
    ASSERT_FALSE(picture.isNull()) << name.toStdString();
    EXPECT_EQ(picture.size(), QSize(534, 306)) << name.toStdString();
    EXPECT_GT(DistinctPixels(picture), 1500) << name.toStdString() << ": blank";
  }

  // The Forwarding page offers the run's loads; choosing one redraws the chart.
  QComboBox* loads = dlg.m_report.m_page2.LoadCombo();
  QStringList runLoads;
  for (const std::string& load : test_steps::ForwardingLoadCombo().Items()) runLoads << QString::fromStdString(load);
  ASSERT_EQ(runLoads, (QStringList{"50.00", "100.00"}));
  QStringList offered;
  for (int i = 0; i < loads->count(); ++i) offered << loads->itemText(i);
  EXPECT_EQ(offered, runLoads);
  EXPECT_EQ(loads->currentText(), "100.00");
  EXPECT_TRUE(loads->isEnabled());
  ASSERT_NO_FATAL_FAILURE(ChoosingTheHalfLoadDrawsItsBars(dlg));

  // The display boxes of the error types run are offered, and hide a type.
  CRePage1& errors = dlg.m_report.m_page1;
  const auto tested = testResults().Read([](const TestResults& r) { return r.errorTypeTested; });
  int errorBoxes = 0;
  for (int type = 0; type < ErrorType::kCount; ++type) {
    EXPECT_EQ(errors.ErrorTypeBox(type)->isEnabled(), tested[std::size_t(type)]) << type;
    if (!tested[std::size_t(type)] || errors.ErrorTypeBox(type)->isHidden()) continue;
    ++errorBoxes;
    EXPECT_TRUE(errors.ErrorTypeBox(type)->isChecked()) << type;
  }
  ASSERT_GT(errorBoxes, 0);
  const int setsBefore = errors.ShownChart().DataSetCount();
  const int first = tested[ErrorType::CrcError] ? ErrorType::CrcError : ErrorType::UnderSize;
  errors.ErrorTypeBox(first)->click();
  EXPECT_LT(errors.ShownChart().DataSetCount(), setsBefore);
  errors.ErrorTypeBox(first)->click();
  EXPECT_EQ(errors.ShownChart().DataSetCount(), setsBefore);

  // Each result page in each language (as the program switches once started),
  // and the run's workbooks written again in each: cell for cell the same
  // in every language.
  dlg.SelectNavItem(COrvix2889_TestDlg::kNavReport);
  const std::pair<const char*, void (COrvix2889_TestDlg::*)()> languages[] = {
      {"en", &COrvix2889_TestDlg::OnLanguageEnglish},
      {"zh", &COrvix2889_TestDlg::OnLanguageChinese},
      {"ja", &COrvix2889_TestDlg::OnLanguageJapanese}};
  for (const auto& [code, choose] : languages) {
    (dlg.*choose)();
    for (int tab = 0; tab <= CReport::kCounterTab; ++tab) {
      dlg.m_report.ShowResultTab(tab);
      QCoreApplication::processEvents();
      SaveScreenshot(dlg.m_report, QStringLiteral("demo_result_tab_%1_%2").arg(tab).arg(QLatin1String(code)));
    }
    SCOPED_TRACE(code);
    const auto written = [this](const char* kind, const char* language) {
      return reportRoot.filePath(QStringLiteral("%1-%2.xlsx").arg(QLatin1String(kind), QLatin1String(language)));
    };
    QString error;
    ASSERT_TRUE(WriteWorkbookReport(written("automatic", code), MainWindowReportInput(dlg), WorkbookKind::Automatic,
                                    true, &error))
        << error.toStdString();
    ASSERT_TRUE(SaveManualReport(written("manual", code), MainWindowReportInput(dlg), &error)) << error.toStdString();
    if (std::string_view(code) == "en") continue;  // the cells to compare with
    const QStringList sheets = {"--sheets", (kResultSheets + kSetupSheets).join('|'), "--english",
                                "--data",   typedName,
                                "--data",   typedDescription};
    EXPECT_EQ(CheckWorkbook(written("automatic", code), sheets + QStringList{"--same-cells", written("automatic", "en")}),
              0);
    EXPECT_EQ(CheckWorkbook(written("manual", code),
                            sheets + QStringList{"--manual", "--same-cells", written("manual", "en")}),
              0);
  }
  dlg.OnLanguageEnglish();
}

// The texts of a tree's items in order, each indented by its depth.
QStringList TreeTexts(const QTreeWidget* tree) {
  QStringList texts;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
    int depth = 0;
    for (const QTreeWidgetItem* parent = (*it)->parent(); parent; parent = parent->parent()) ++depth;
    texts << QString(2 * depth, QLatin1Char(' ')) + (*it)->text(0);
  }
  return texts;
}

// A language switch while a run goes on: the compact tree that the run
// shows takes the new language's names for its five items, each once, and
// so does the full tree that comes back at the end of the run.
TEST_F(MainWindowDemoRun, ASwitchDuringARunRenamesTheCompactTreeInPlace) {
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
  appState().languageInitDone = true;
  // Long enough to switch three times: six loads of a 30 s trial.
  ShortTests(dlg, {TestPage::ErrorFiltering});
  SetEdits(dlg, TestPage::ErrorFiltering,
           {{PageControl::DurationEdit, "30"}, {PageControl::LoadStartEdit, "50"}, {PageControl::LoadStopEdit, "100"},
            {PageControl::LoadStepEdit, "10"}});
  const QString root = dlg.NavTree()->topLevelItem(0)->text(0);
  const auto compactTree = [&root] {
    QStringList texts{root};
    for (int id : {3006, 3088, 3089, 3008, 3005}) texts << QStringLiteral("  ") + Str(id);
    return texts;
  };
  messages.shown.clear();
  dlg.m_foreword.OnRun();
  ASSERT_TRUE(WaitUntil([&] { return dlg.CompactTree()->isVisible(); }, 10s));
  const std::string english = compactTree().join(" | ").toStdString();
  ASSERT_EQ(TreeTexts(dlg.CompactTree()).join(" | ").toStdString(), english);
  for (const auto& [name, choose] : {std::pair{"ja", &COrvix2889_TestDlg::OnLanguageJapanese},
                                     std::pair{"zh", &COrvix2889_TestDlg::OnLanguageChinese},
                                     std::pair{"en", &COrvix2889_TestDlg::OnLanguageEnglish}}) {
    SCOPED_TRACE(name);
    (dlg.*choose)();
    ASSERT_FALSE(RunOver(dlg)) << "the run ended before the switch";
    if (std::string_view(name) != "en") {
      ASSERT_NE(Str(3006), QStringLiteral("System Information"));
    }
    EXPECT_EQ(TreeTexts(dlg.CompactTree()).join(" | ").toStdString(), compactTree().join(" | ").toStdString());
    EXPECT_EQ(dlg.CompactTree()->currentItem()->text(0).toStdString(), Str(3005).toStdString())
        << "the Report item stays chosen";
  }
  EXPECT_EQ(TreeTexts(dlg.CompactTree()).join(" | ").toStdString(), english);
  dlg.OnLanguageJapanese();
  dlg.m_foreword.OnStop();
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 30s)) << ShownTexts();
  ASSERT_TRUE(WaitUntil([&] { return dlg.CompactTree()->isHidden(); }, 5s));
  // The full tree: every item once, in Japanese.
  const QStringList full = TreeTexts(dlg.NavTree());
  for (int id : {3006, 3088, 3089, 3014, 3015, 3016, 3017, 3018, 3019, 3020, 3008, 3005})
    EXPECT_EQ(full.filter(QRegularExpression(QStringLiteral("^ *") + QRegularExpression::escape(Str(id)) + QLatin1Char('$'))).size(), 1)
        << Str(id).toStdString() << ": " << full.join(" | ").toStdString();
  EXPECT_TRUE(full.filter(QStringLiteral("System Information")).isEmpty()) << full.join(" | ").toStdString();
  // Japanese after Chinese, with the run's results: every Chinese or
  // Japanese letter of the Error Filtering page and of its result tab in
  // the Japanese face (the kana came out in the wider Chinese face).
  QStringList faults;
  for (const int page : {COrvix2889_TestDlg::kNavErrorFiltering, COrvix2889_TestDlg::kNavReport}) {
    dlg.SelectNavItem(page);
    if (page == COrvix2889_TestDlg::kNavReport) dlg.m_report.Tabs()->setCurrentIndex(0);
    QCoreApplication::processEvents();
    faults << TextsInOtherFaces(dlg, QStringLiteral("IPAPGothic"));
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  dlg.OnLanguageEnglish();
}

// A language reached by a switch looks as at a start in it once a run has
// ended too, whether the switch came before the run or after it: the menu
// bar's items, its menus as they open and the places of the controls below
// it. (The pages' pictures do not count: they show the run's made-up counts
// and its times.)
TEST_F(MainWindowDemoRun, ALanguageReachedBeforeOrAfterARunLooksAsAStartInItAfterOne) {
  // The stored language and the texts go back to English however the test
  // ends, for the tests after it.
  struct BackToEnglish {
    ~BackToEnglish() {
      QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvix-2889 v1.0b016"))
          .remove(QStringLiteral("Language"));
      SelectProgramCatalogues({});
      SetLanguageStrings({});
    }
  } backToEnglish;
  const struct {
    void (COrvix2889_TestDlg::*command)();
    const char* name;
  } languages[] = {{&COrvix2889_TestDlg::OnLanguageEnglish, "en"},
                   {&COrvix2889_TestDlg::OnLanguageChinese, "zh"},
                   {&COrvix2889_TestDlg::OnLanguageJapanese, "ja"}};
  // The program's start in `language` (the application object takes the
  // stored value over first), with one short Error Filtering trial to run.
  // Each run starts on the start page after Address Caching's was shown:
  // the description box keeps that test's picture through the run and a
  // switch.
  const auto start = [this](COrvix2889_TestDlg& dlg, int language) {
    ResetAppState(appState());
    SetLanguageStrings({});
    WriteLanguageSetting(std::uint8_t(language));
    AppState& state = appState();
    state.storedLanguage = ReadLanguageSetting();
    dlg.OnLanguageEnglish();
    state.languageInitDone = true;
    ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
    ASSERT_EQ(state.uiLanguage, language);
    ShortTests(dlg, {TestPage::ErrorFiltering});
  };
  const auto run = [this](COrvix2889_TestDlg& dlg) {
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavAddressCaching);
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavRoot);
    ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  };
  std::map<int, WindowLook> starts;
  for (int language = 0; language < 3; ++language) {
    COrvix2889_TestDlg dlg;
    ASSERT_NO_FATAL_FAILURE(start(dlg, language));
    ASSERT_NO_FATAL_FAILURE(run(dlg));
    starts[language] =
        LookOf(dlg, QStringLiteral("run-start-%1").arg(QLatin1String(languages[language].name)), false);
  }

  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(start(dlg, 0));
  ASSERT_NO_FATAL_FAILURE(run(dlg));
  QStringList faults;
  const auto compare = [&](int language, const QString& name) {
    for (const QString& fault : LookDifferences(starts.at(language), LookOf(dlg, name, false)))
      faults << name + QStringLiteral(": ") + fault;
  };
  int from = 0;
  // Every language from each of the other two.
  for (const int to : {1, 2, 0, 2, 1, 0}) {
    const QString name =
        QStringLiteral("%1-after-%2").arg(QLatin1String(languages[to].name), QLatin1String(languages[from].name));
    (dlg.*languages[to].command)();
    compare(to, QStringLiteral("run-") + name);
    ASSERT_NO_FATAL_FAILURE(run(dlg));
    compare(to, QStringLiteral("run-") + name + QStringLiteral("-run"));
    from = to;
  }
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " differences:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

// A user whose locale writes decimals with a comma (de_DE): the program
// starts as main() does, with the locale the application object took from
// the environment, and its numbers stay those of the C locale: the same
// workbook cell for cell, the Forwarding page's loads that its handler
// finds, the same saved configuration.
TEST_F(MainWindowDemoRun, ACommaDecimalLocaleChangesNoNumber) {
  std::string why;
  const std::string comma = testsupport::CommaDecimalLocale(&why);
  if (comma.empty()) GTEST_SKIP() << why;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
  ShortTests(dlg, {TestPage::ErrorFiltering, TestPage::Forwarding, TestPage::BroadcastLatency});
  dlg.m_testConfig.PageOfIndex(TestPage::Forwarding)->ControlAs<QAbstractButton>(ForwardingControl::StepUpRadio)
      ->setChecked(true);
  SetEdits(dlg, TestPage::Forwarding,
           {{PageControl::LoadStartEdit, "50"}, {PageControl::LoadStopEdit, "100"}, {PageControl::LoadStepEdit, "50"}});
  const auto savedConfiguration = [&dlg] {
    XmlDocument doc;
    config::SaveConfiguration(PageConfigControls(dlg.m_portConfig, dlg.m_testConfig, dlg.m_frameSetup, dlg.NavTree(),
                                                 &dlg.records),
                              doc);
    return doc.DocumentText();
  };

  ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  const QString inC = appState().lastReportFile;
  ASSERT_FALSE(inC.isEmpty()) << ShownTexts();
  const std::u16string configurationInC = savedConfiguration();

  struct ProcessLocale {
    explicit ProcessLocale(const std::string& name) : previous(std::setlocale(LC_ALL, nullptr)) {
      std::setlocale(LC_ALL, name.c_str());
      KeepNumbersInTheCLocale();
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, previous.c_str()); }
    std::string previous;
  } user(comma);
  ASSERT_STREQ(nl_langinfo(CODESET), "UTF-8") << "the user's locale is in effect";
  ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  const QString inComma = appState().lastReportFile;
  ASSERT_NE(inComma, inC) << ShownTexts();
  const QStringList sheets = {"Error Filtering Test", "Forwarding Test", "Broadcast Latency Test"};
  QStringList check = {"--sheets", (sheets + kSetupSheets).join('|'), "--same-cells", inC};
  // Each run's own start and end time.
  for (const QString& sheet : sheets) check << "--except" << sheet + "!E10";
  EXPECT_EQ(CheckWorkbook(inComma, check), 0);
  EXPECT_EQ(savedConfiguration(), configurationInC);

  QComboBox* loads = dlg.m_report.m_page2.LoadCombo();
  ASSERT_EQ(loads->count(), 2);
  EXPECT_EQ(loads->itemText(0), QStringLiteral("50.00"));
  ASSERT_NO_FATAL_FAILURE(ChoosingTheHalfLoadDrawsItsBars(dlg));
}

// Two runs one after the other: the second one's grids, charts, Error
// Filtering boxes and report hold its own results alone. The run shows the
// Counter page and swaps the navigation tree for the compact one, and the
// frame-size tests' summary rows say what ran.
TEST_F(MainWindowDemoRun, ASecondRunShowsAndReportsItsOwnResultsAlone) {
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
  CTestPage1& errors = dlg.m_testConfig.m_page1;
  const auto chooseErrorType = [&errors](int box) {
    for (int id : {CTestPage1::kOverSizeCheck, CTestPage1::kUnderSizeCheck, CTestPage1::kCrcErrorCheck,
                   CTestPage1::kAlignmentErrorCheck, CTestPage1::kDribbleBitsCheck})
      errors.ControlAs<QAbstractButton>(id)->setChecked(id == box);
  };
  const std::map<int, QString> oneLoad = {
      {PageControl::LoadStartEdit, "100"}, {PageControl::LoadStopEdit, "100"}, {PageControl::LoadStepEdit, "10"}};
  // Run 1: CRC errors, Step Up over five sizes, Broadcast Forwarding's search.
  ShortTests(dlg, {TestPage::ErrorFiltering, TestPage::Forwarding, TestPage::BroadcastForwarding});
  chooseErrorType(CTestPage1::kCrcErrorCheck);
  SetEdits(dlg, TestPage::ErrorFiltering, oneLoad);
  SetEdits(dlg, TestPage::Forwarding, oneLoad);
  SetEdits(dlg, TestPage::Forwarding, {{PageControl::SizeStopEdit, "320"}, {PageControl::SizeStepEdit, "64"}});
  Check(dlg, TestPage::Forwarding, ForwardingControl::StepUpRadio, true);
  Check(dlg, TestPage::BroadcastForwarding, ForwardingControl::BinarySearchRadio, true);
  ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  ASSERT_TRUE(Shown(3260)) << ShownTexts();
  ASSERT_EQ(resultGrid(2).Text(6, 19), "320") << Dump(2);

  // Run 2: under-size frames, two sizes, the search again, and the two
  // tests with a summary value of their own.
  ShortTests(dlg, {TestPage::ErrorFiltering, TestPage::Forwarding, TestPage::BroadcastForwarding,
                   TestPage::BroadcastLatency, TestPage::ForwardPressure});
  chooseErrorType(CTestPage1::kUnderSizeCheck);
  SetEdits(dlg, TestPage::ErrorFiltering, oneLoad);
  SetEdits(dlg, TestPage::Forwarding, oneLoad);
  SetEdits(dlg, TestPage::Forwarding, {{PageControl::SizeStopEdit, "128"}, {PageControl::SizeStepEdit, "64"}});
  for (int page : {TestPage::BroadcastForwarding, TestPage::BroadcastLatency, TestPage::ForwardPressure})
    SetEdits(dlg, page, {{PageControl::SizeStepEdit, "64"}});
  SetEdits(dlg, TestPage::BroadcastLatency, {{CTestPage6::kTrafficLoadingEdit, "20"}});
  auto* gap = Page(dlg, TestPage::ForwardPressure).ControlAs<QComboBox>(CTestPage7::kGapCombo);
  ASSERT_NE(gap, nullptr);
  gap->setCurrentIndex(gap->findText(QStringLiteral("96")));
  ASSERT_EQ(gap->currentText(), "96");
  const QStringList reportsBefore = FilesIn(ReportFolder());
  messages.shown.clear();
  dlg.m_foreword.OnRun();
  // At once: the Counter page, and the compact tree with its Report item.
  EXPECT_EQ(dlg.m_report.ShownPage(), &dlg.m_report.m_page8);
  EXPECT_TRUE(dlg.NavTree()->isHidden());
  EXPECT_FALSE(dlg.CompactTree()->isHidden());
  ASSERT_NE(dlg.CompactTree()->currentItem(), nullptr);
  EXPECT_EQ(dlg.CompactTree()->currentItem()->text(0), Str(3005));
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 120s)) << ShownTexts();
  ASSERT_TRUE(WaitUntil([&] { return dlg.isEnabled(); }, 5s));
  ASSERT_TRUE(Shown(3260)) << ShownTexts();
  // The idle look follows the message: the navigation tree is back.
  EXPECT_TRUE(WaitUntil([&] { return !dlg.NavTree()->isHidden() && dlg.CompactTree()->isHidden(); }, 5s));

  // Forwarding: one block of two sizes and nothing of run 1's five.
  const GridModel& forwarding = resultGrid(2);
  EXPECT_EQ(forwarding.RowCount(), 18 + 6) << Dump(2);
  EXPECT_EQ(forwarding.Text(3, 19), "128") << Dump(2);
  for (int column = 4; column <= 6; ++column) EXPECT_EQ(forwarding.Text(column, 19), "") << Dump(2);
  const ChartDataSet* bars = dlg.m_report.m_page2.ShownChart().FindSet(QStringLiteral("Port A->Port B"));
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->values.size(), 2u);
  // Broadcast Forwarding: the search's own summary rows once.
  const GridModel& broadcast = resultGrid(5);
  int searchRows = 0;
  for (int row = 0; row < broadcast.RowCount(); ++row)
    searchRows += broadcast.Text(0, row) == QStringLiteral("Acceptable Frame Loss(Packets) : ");
  EXPECT_EQ(searchRows, 1) << Dump(5);
  EXPECT_TRUE(broadcast.Text(0, 19).startsWith(QLatin1Char('='))) << Dump(5);
  EXPECT_EQ(broadcast.Text(0, 22), "Frame Size(bytes)") << Dump(5);
  // Error Filtering: Under Size alone, offered, checked and drawn.
  for (int type = 0; type < ErrorType::kCount; ++type) {
    const bool underSize = type == ErrorType::UnderSize;
    EXPECT_EQ(dlg.m_report.m_page1.ErrorTypeBox(type)->isEnabled(), underSize) << type;
    EXPECT_EQ(dlg.m_report.m_page1.ErrorTypeBox(type)->isChecked(), underSize) << type;
  }
  const ChartSpec& errorChart = dlg.m_report.m_page1.ShownChart();
  EXPECT_EQ(errorChart.DataSetCount(), 1);
  EXPECT_NE(errorChart.FindSet(QStringLiteral("(Port A->Port B) Under Size")), nullptr);
  EXPECT_EQ(resultGrid(1).Text(0, 19), "Frame Size(bytes)(Under Size)") << Dump(1);
  EXPECT_EQ(resultGrid(1).RowCount(), 18 + 6) << Dump(1);
  // The frame-size tests' sizes and Broadcast Latency's load and Forward
  // Pressure's gap.
  const auto editText = [&dlg](int page, int id) { return Page(dlg, page).ControlAs<QLineEdit>(id)->text(); };
  const auto sizes = [&editText](int page) {
    return editText(page, PageControl::SizeStartEdit) + " / " + editText(page, PageControl::SizeStopEdit) + " / " +
           editText(page, PageControl::SizeStepEdit);
  };
  struct Summary {
    int testPage;
    int resultPage;
    const char* sheet;
    QString row11;  // empty: Forwarding's loads, written with its method
  };
  const Summary summaries[] = {
      {TestPage::Forwarding, 2, "Forwarding Test", {}},
      {TestPage::BroadcastForwarding, 5, "Broadcast Forwarding Test", {}},
      {TestPage::BroadcastLatency, 6, "Broadcast Latency Test",
       editText(TestPage::BroadcastLatency, CTestPage6::kTrafficLoadingEdit)},
      {TestPage::ForwardPressure, 7, "Forward Pressure Test", QStringLiteral("96")}};
  EXPECT_EQ(sizes(TestPage::Forwarding), "64 / 128 / 64");
  QStringList expectations;
  for (const Summary& s : summaries) {
    SCOPED_TRACE(s.sheet);
    EXPECT_EQ(resultGrid(s.resultPage).Text(3, 10), sizes(s.testPage)) << Dump(s.resultPage);
    expectations << "--expect" << QStringLiteral("%1!E11=text:%2").arg(s.sheet, sizes(s.testPage));
    if (s.row11.isEmpty()) continue;
    EXPECT_EQ(resultGrid(s.resultPage).Text(3, 11), s.row11) << Dump(s.resultPage);
    expectations << "--expect" << QStringLiteral("%1!E12=text:%2").arg(s.sheet, s.row11);
  }

  // The report of run 2.
  QStringList reports = FilesIn(ReportFolder());
  for (const QString& old : reportsBefore) reports.removeAll(old);
  ASSERT_EQ(reports.size(), 1) << FilesIn(ReportFolder()).join(' ').toStdString();
  const QStringList sheets = QStringList{"Error Filtering Test", "Forwarding Test", "Broadcast Forwarding Test",
                                         "Broadcast Latency Test", "Forward Pressure Test"} +
                             kSetupSheets;
  EXPECT_EQ(CheckWorkbook(QDir(ReportFolder()).filePath(reports.front()),
                          QStringList{"--sheets", sheets.join('|'),
                                      "--expect", "Error Filtering Test!A20=text:Frame Size(bytes)(Under Size)",
                                      "--expect", "Forwarding Test!D20=number:128",
                                      "--expect", "Forwarding Test!E20=empty",
                                      "--expect", "Forwarding Test!G20=empty",
                                      "--expect", "Forwarding Test!A25=empty",
                                      "--expect", "Broadcast Forwarding Test!A16=text:Acceptable Frame Loss(Packets) : ",
                                      "--expect", "Broadcast Forwarding Test!A23=text:Frame Size(bytes)",
                                      "--expect", "Broadcast Forwarding Test!A26=text:" +
                                                      broadcast.Text(0, 25)} +
                              expectations),
            0);
}

// A report that cannot be written: a message and a log line, no file, and
// the run's results stay on screen to be saved by hand.
TEST_F(MainWindowDemoRun, ReportFailuresLoseNothing) {
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
  ShortTests(dlg, {TestPage::ForwardPressure});
  ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  ASSERT_EQ(FilesIn(ReportFolder()).size(), 1u);
  const QString written = appState().lastReportFile;
  const GridSnapshot results = resultGrid(7).Snapshot();
  ASSERT_FALSE(results.cells.empty());

  // A regular file where the report folder should be.
  const QString blocker = reportRoot.filePath(QStringLiteral("blocker"));
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Every name the next seconds could give, taken by a user's file.
  const QString taken = reportRoot.filePath(QStringLiteral("taken")) + QLatin1Char('/');
  ASSERT_TRUE(QDir().mkpath(taken));
  const QDateTime now = QDateTime::currentDateTime();
  for (int second = -2; second <= 30; ++second) {
    QFile user(taken + ReportFileName(now.addSecs(second)));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("the user's own");
  }
  struct Case {
    const char* what;
    QString folder;
    QStringList filesAfter;  // of `folder`, or of its parent when it is not one
  };
  const Case cases[] = {
      {"the folder is a file", blocker + QStringLiteral("/Report/"), {}},
      {"the name exists", taken, FilesIn(taken)},
      {"no folder is set", QString(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    appState().reportFolder = c.folder;
    messages.shown.clear();
    const int failuresBefore = LogCount(dlg, QStringLiteral("No report was written"));
    dlg.RunHostWindow().RequestAutomaticReport();
    ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
    EXPECT_EQ(messages.shown.front().kind, MessageKind::Warning);
    EXPECT_TRUE(messages.shown.front().text.startsWith("The report could not be written.")) << ShownTexts();
    EXPECT_EQ(LogCount(dlg, QStringLiteral("No report was written")), failuresBefore + 1);
    EXPECT_EQ(appState().lastReportFile, written);
    if (!c.folder.isEmpty() && QFileInfo(c.folder).isDir()) {
      EXPECT_EQ(FilesIn(c.folder), c.filesAfter) << "no half-written file";
      for (const QString& name : FilesIn(c.folder)) {
        QFile user(c.folder + name);
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), "the user's own") << name.toStdString();
      }
    }
    EXPECT_EQ(resultGrid(7).Snapshot().cells, results.cells);
    EXPECT_TRUE(appState().testHasResults[TestTab::ForwardPressure]);
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_FALSE(dlg.m_process.isVisible());
  }
  EXPECT_TRUE(QFileInfo(blocker).isFile());
}

// File > Save Report: a save dialog for .xlsx, every cell as text and no
// pictures, "Save complete!" only for a saved file.
TEST_F(MainWindowDemoRun, SaveReportWritesTheManualWorkbook) {
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartDemo(dlg));
  ShortTests(dlg, {TestPage::BroadcastLatency});
  ASSERT_NO_FATAL_FAILURE(RunAndWait(dlg));
  const QString automatic = appState().lastReportFile;
  const QString folder = reportRoot.filePath(QStringLiteral("manual")) + QLatin1Char('/');
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile older(folder + QStringLiteral("older.xlsx"));
  ASSERT_TRUE(older.open(QIODevice::WriteOnly));
  older.write("an older file the user chose to replace");
  older.close();
  // Reports are the user's files: a new one follows the umask, a replaced
  // one keeps its mode.
  ASSERT_TRUE(older.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  struct Umask {
    mode_t previous = ::umask(022);
    ~Umask() { ::umask(previous); }
  } umask022;
  const auto permissions = [](const QString& path) { return QFileInfo(path).permissions() & QFileDevice::Permissions(0x7077); };  // not the "User" bits
  const QFileDevice::Permissions newFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther;

  std::vector<FileDialogRequest> requests;
  QString answer;
  SetFileDialogPresenter([&](const FileDialogRequest& request) {
    requests.push_back(request);
    return answer;
  });
  struct Case {
    const char* what;
    QString chosen;  // empty: Cancel
    bool saved;
  };
  const Case cases[] = {
      {"a new file", folder + QStringLiteral("new.xlsx"), true},
      {"replacing a file", folder + QStringLiteral("older.xlsx"), true},
      {"cancelled", QString(), false},
      {"a folder that does not exist", folder + QStringLiteral("missing/x.xlsx"), false},
  };
  QString lastSaved = automatic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = c.chosen;
    messages.shown.clear();
    requests.clear();
    const QStringList before = FilesIn(folder);
    dlg.OnSaveReport();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests.front().save);
    EXPECT_TRUE(requests.front().filter.startsWith("Excel Files (*.xlsx)")) << requests.front().filter.toStdString();
    EXPECT_TRUE(requests.front().proposedName.startsWith("Orvix-2889_"));
    EXPECT_TRUE(requests.front().proposedName.endsWith(".xlsx"));
    EXPECT_FALSE(dlg.m_process.isVisible());
    EXPECT_TRUE(dlg.isEnabled());
    if (c.saved) {
      lastSaved = c.chosen;
      ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
      EXPECT_EQ(messages.shown.front().text, "Save complete!");
      EXPECT_EQ(permissions(c.chosen), before.contains(QFileInfo(c.chosen).fileName())
                                           ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                           : newFile);
      EXPECT_EQ(CheckWorkbook(c.chosen, {"--sheets", (QStringList{"Broadcast Latency Test"} + kSetupSheets).join('|'),
                                         "--manual", "--expect",
                                         "Broadcast Latency Test!E1=text:" + resultGrid(6).Text(3, 0)}),
                0);
    } else if (c.chosen.isEmpty()) {
      EXPECT_TRUE(messages.shown.empty()) << ShownTexts();
      EXPECT_EQ(FilesIn(folder), before);
    } else {
      ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
      EXPECT_EQ(messages.shown.front().kind, MessageKind::Warning);
      EXPECT_TRUE(messages.shown.front().text.startsWith("The report could not be saved.")) << ShownTexts();
      EXPECT_EQ(FilesIn(folder), before);
    }
    EXPECT_EQ(appState().lastReportFile, lastSaved);
  }
  SetFileDialogPresenter({});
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
  PortCug& grid = dlg.m_portConfig.Grid();
  const auto chooseSpeed = [&grid](const char* speed) {
    for (long row : {PortCug::kRowPortA, PortCug::kRowPortB})
      grid.QuickSetText(PortCug::kSpeed, row, QString::fromLatin1(speed));
  };
  // The speed judged is the one the run takes from the port grid, not the
  // one the links still have from before.
  struct Case {
    const char* what;
    int checked;  // index into `boxes`, -1 none
    const char* speed;  // of both grid rows
    std::int16_t link;  // code of both links before Run
    const char* message;  // nullptr: the run goes on to its end
  };
  const Case cases[] = {
      {"no error type", -1, "1G", 9, "Please choose the \"Frame Error Type\" for Error Filtering tests!"},
      {"dribble bits on a 1G link", 4, "1G", 9, "Alignment Error tests does not support Gigabit Ethernet!"},
      {"alignment with 1G chosen on links still at 100M", 3, "1G", 3,
       "Alignment Error tests does not support Gigabit Ethernet!"},
      {"alignment with 100M chosen on links still at 1G", 3, "100M", 9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 5; ++i) errors.ControlAs<QAbstractButton>(boxes[i])->setChecked(i == c.checked);
    chooseSpeed(c.speed);
    appState().linkCodeA = c.link;
    appState().linkCodeB = c.link;
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 30s)) << ShownTexts();
    ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
    if (c.message != nullptr) {
      EXPECT_EQ(messages.shown.front().text.toStdString(), c.message);
      EXPECT_TRUE(appState().runAborted.load());
    } else {
      EXPECT_EQ(messages.shown.front().text, Str(3260));
    }
  }

  // Dribble Bits at 100M on a tester that does not count them, in the
  // chosen language.
  appState().linkCodeA = 3;
  appState().linkCodeB = 3;
  chooseSpeed("100M");
  for (int i = 0; i < 5; ++i) errors.ControlAs<QAbstractButton>(boxes[i])->setChecked(i == 4);
  const struct {
    void (COrvix2889_TestDlg::*command)();
    const char16_t* message;
  } languages[] = {
      {&COrvix2889_TestDlg::OnLanguageChinese, u"不支持多余位测试：此测试仪不统计到达的带有多余位的帧！"},
      {&COrvix2889_TestDlg::OnLanguageJapanese,
       u"ドリブルビットのテストには対応していません。このテスターは、届いたドリブルビット付きのフレームを数えません。"},
      {&COrvix2889_TestDlg::OnLanguageEnglish,
       u"Dribble Bits tests are not supported: this tester does not count the frames with dribble bits that arrive!"},
  };
  for (const auto& language : languages) {
    (dlg.*language.command)();
    SCOPED_TRACE(QString::fromUtf16(language.message).toStdString());
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 30s)) << ShownTexts();
    ASSERT_EQ(messages.shown.size(), 1u) << ShownTexts();
    // The box breaks a long text into lines of its own.
    QString shown = messages.shown.front().text;
    shown.remove(QLatin1Char('\n'));
    EXPECT_EQ(shown, QString::fromUtf16(language.message));
  }
}

}  // namespace
