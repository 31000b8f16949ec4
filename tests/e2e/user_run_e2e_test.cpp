// A user's whole run, end to end: the test bed and the tester emulator
// started as run.sh starts them (sim/bed.sh, the emulator a process of its
// own), the real main window offscreen, a configuration file loaded through
// Load Config, Run, the end message, the result grids and the automatic
// report. Also runs that end early: stopped, a port gone down, the emulator
// killed; each keeps what it measured and the next run works.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bed_process.h"
#include "info_views.h"
#include "run_fixture.h"
#include "test_page1.h"
#include "test_page2.h"
#include "test_page_base.h"
#include "test_results.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;
using e2e_test::BedProcess;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

constexpr int kSevenTests = TestPage::CongestionControl;  // the pages before it
constexpr double kLine64 = 1'488'095;  // 64-byte frames a second at 1 Gbit/s

QString ConfigFile(const char* name) {
  return QStringLiteral(ORVIX_E2E_CONFIGS "/%1.xml").arg(QLatin1String(name));
}

class UserRun : public RunFixture {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    RunFixture::SetUp();
  }

  // The bed, the program connected to its tester, `config` loaded.
  void StartWith(std::unique_ptr<BedProcess>& bed, char tag, const QStringList& switchArguments, COrvix2889_TestDlg& dlg,
                 const char* config) {
    bed = std::make_unique<BedProcess>(tag, switchArguments);
    ASSERT_TRUE(bed->ok()) << bed->error();
    ASSERT_NO_FATAL_FAILURE(Connect(dlg));
    if (config != nullptr) {
      ASSERT_NO_FATAL_FAILURE(LoadConfig(dlg, ConfigFile(config)));
    }
    ASSERT_NO_FATAL_FAILURE(UseTemporaryReportFolder());
  }

  // The run's automatic report: one workbook in the report folder with a
  // sheet for each enabled test, the counter report and the setting sheets.
  // `cells`: "Sheet!C5=number:12" and the like, cells the workbook holds;
  // `trialRows`: "Counter Report!11=12500000x1", a trial row whose rate,
  // load and frames are those its gap sends at that line rate in that time.
  void CheckReport(const QStringList& resultSheets, const QStringList& cells = {}, const QStringList& trialRows = {}) {
    const QStringList files = FilesIn(appState().reportFolder);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString report = QDir(appState().reportFolder).filePath(files.front());
    EXPECT_EQ(appState().lastReportFile, report);
    QStringList arguments = {"--sheets", (resultSheets + kSetupSheets).join('|'), "--pictures", resultSheets.join('|'),
                             "--picture-size", "534x306"};
    for (const QString& cell : cells) arguments << "--expect" << cell;
    for (const QString& row : trialRows) arguments << "--trial-row" << row;
    EXPECT_EQ(CheckWorkbook(report, arguments), 0);
    OpensInLibreOffice(report);
  }

  // A headless conversion of every sheet, as Calc opens the file: a file it
  // would have to repair does not convert.
  void OpensInLibreOffice(const QString& report) {
    QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (office.isEmpty()) {
      std::printf("LibreOffice is not installed: the report's conversion is not checked\n");
      return;
    }
    const QString out = reportRoot.filePath(QStringLiteral("converted"));
    QProcess convert;
    convert.setProcessChannelMode(QProcess::ForwardedChannels);
    convert.start(office, {"-env:UserInstallation=file://" + reportRoot.filePath(QStringLiteral("office-profile")),
                           "--headless", "--norestore", "--convert-to", "pdf", "--outdir", out, report});
    ASSERT_TRUE(convert.waitForFinished(150000)) << "LibreOffice did not end";
    EXPECT_EQ(convert.exitCode(), 0);
    const QFileInfo pdf(QDir(out).filePath(QFileInfo(report).completeBaseName() + QStringLiteral(".pdf")));
    EXPECT_TRUE(pdf.exists()) << "no conversion of " << report.toStdString();
    EXPECT_GT(pdf.size(), 10'000) << "a conversion without the sheets";
  }
};

// All seven tests from the small-table profile's configuration against the
// emulator's switch of that profile: 80 % of the 64-byte line rate, 500,000
// broadcasts a second, 1.2 us late, 1,600 new addresses a second into a
// table of 1,000 that forgets them after 7 s; it filters CRC-errored frames.
TEST_F(UserRun, AllSevenTestsOnTheModelSwitchGiveWhatItsProfileImplies) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'm', {"--profile", "small-table"}, dlg, "small-table"));
  for (int page = 0; page < kSevenTests; ++page) ASSERT_TRUE(appState().testEnabled[std::size_t(page)]) << page;
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 200s));
  ASSERT_NO_FATAL_FAILURE(CheckReport(kResultSheets));

  ASSERT_NO_FATAL_FAILURE(ExpectEveryTrialSent());
  // Error Filtering: CRC-errored frames, once at 100 % (a load range of
  // one load); Forwarding's search: 80, 85 (which goes out as 84.85 %: a
  // slot of 8400 / 85 = 98.8 -> 99 bytes), 80; Broadcast Forwarding once at
  // 100 %; Address Learning at 1,600 and 1,601; Address Caching at 1,000
  // and 1,001.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"P", "P", "F", "P", "F", "P", "F", "P", "F"})) << Dump(8) << RunLog(dlg);
  const TestResults results = testResults().Copy();
  // Nothing of the error frames arrived.
  const std::vector<int> receivers = ReceiverRows();
  ASSERT_GE(receivers.size(), 1u) << Dump(8);
  for (int column : {counter_column::kRxPacket, counter_column::kCrc, counter_column::kUnderSize})
    EXPECT_EQ(Number(counterGrid().Text(column, receivers[0])), 0.0) << Dump(8);
  // Forwarding: the switch's 80 %.
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Throughput : 80.00 %")));
  EXPECT_NEAR(Number(resultGrid(2).Text(2, 21 + 3)), kLine64 * 0.8, 2.0) << Dump(2);
  // Broadcast Forwarding: the line's worth offered, 500,000 (and the
  // buffer) carried.
  EXPECT_EQ(Number(resultGrid(5).Text(2, 18 + 3)), kLine64) << Dump(5);
  EXPECT_NEAR(Number(resultGrid(5).Text(2, 18 + 4)), 500'000, 200) << Dump(5);
  // Broadcast Latency: store-and-forward the profile's 1.2 us, cut-through
  // that and a 64-byte frame's 0.576 us, each within a tick of 0.04 us.
  EXPECT_NEAR(Number(resultGrid(6).Text(2, 18 + 4)), 1.2, 0.04 + 1e-9) << Dump(6);
  EXPECT_NEAR(Number(resultGrid(6).Text(2, 18 + 3)), 1.2 + 0.576, 0.04 + 1e-9) << Dump(6);
  // Forward Pressure at the 88-bit gap: what 80 % carries, and its buffer.
  ASSERT_EQ(results.series[15].size(), 1u);
  EXPECT_EQ(results.series[15][0], 1'506'024.0);
  ASSERT_EQ(results.series[16].size(), 1u);
  EXPECT_NEAR(results.series[16][0], kLine64 * 0.8, kLine64 * 0.01) << Dump(7);
  // The address tests end at the table's rate and size.
  EXPECT_EQ(results.series[18], (std::vector<double>{1600, 1601})) << Dump(3);
  EXPECT_EQ(results.series[21], (std::vector<double>{1000, 1001})) << Dump(4);
  // 1,000 addresses fit the table; of 1,001 at least one is not learned
  // (more when the learning phase reaches the switch late on a slow host).
  // The one that decides it is the last frame sent: the counters of the
  // trial are read when the tester library has surely polled after it.
  ASSERT_EQ(results.series[23].size(), 2u) << Dump(4);
  EXPECT_EQ(results.series[23][0], 0.0) << Dump(4);
  EXPECT_GE(results.series[23][1], 1.0) << Dump(4);
}

// The same tests against the test bed's Linux bridge at 100 Mbit/s and
// loads the emulated tester sends and counts exactly even when slowed
// down (512-byte frames, error frames at 10 %, Forwarding's 1024-byte
// frames at 5.91 and 100 %): every frame offered arrives, error frames too
// (a software bridge checks no FCS), broadcasts are flooded, every address
// is learned.
TEST_F(UserRun, AllSevenTestsOnALinuxBridgeAt100MGiveWhatABridgeDoes) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'b', {"--switch", "bridge"}, dlg, "bridge"));
  // The bridge forgets addresses after 8 s, as the configuration says.
  ASSERT_EQ(bed->InSwitch({"link", "set", "br0", "type", "bridge", "ageing_time", "800"}), 0);
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 200s));
  EXPECT_TRUE(LinksShow(dlg, QStringLiteral("100M")));
  // Forwarding's first trial, 1024-byte frames at 5.91 % of 100 Mbit/s,
  // on the Counter Report sheet: the line carries floor(12,500,000 / (1024
  // + 20)) = 11,973 frames a second at the standard gap; 707 of them (5.91 %
  // floored) would go out in slots of 12,500,000 / 707 = 17,680 bytes, at
  // 1044 / 17,680 = 5.90 %; 708 in slots of floor(12,500,000 / 708) =
  // 17,655 bytes, 5.9133 % (5.91): a gap of 17,655 - 1024 - 8 = 16,623
  // bytes (132,984 bit times), 708.01 frames a second. The 1-s trial sends
  // 708 frames, whose slots fill its second, and the bridge carries every
  // one. The row's rate, load and count checked against its gap.
  ASSERT_NO_FATAL_FAILURE(CheckReport(kResultSheets,
                                      {"Counter Report!B11=number:1024", "Counter Report!C11=number:132984",
                                       "Counter Report!D11=number:5.91", "Counter Report!E11=number:708",
                                       "Counter Report!F11=number:708", "Counter Report!H12=number:708"},
                                      {"Counter Report!11=12500000x1"}));

  ASSERT_NO_FATAL_FAILURE(ExpectEveryTrialSent());
  // Error Filtering (CRC, then under-size, once each at their one load)
  // fails: the bridge passes both on. Everything else passes.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"F", "F", "P", "P", "P", "P", "P", "P"})) << Dump(8) << RunLog(dlg);
  const std::vector<int> receivers = ReceiverRows();
  ASSERT_EQ(receivers.size(), 10u) << Dump(8);
  // Error Filtering's frames arrive as the errors they are; Forwarding at
  // 5.91 and 100 %, Broadcast Forwarding, Broadcast Latency and Forward Pressure:
  // every frame sent arrives.
  const GridModel& counters = counterGrid();
  for (int block = 0; block < 2; ++block) {
    const int receiver = receivers[std::size_t(block)];
    const int errorColumn = block < 1 ? counter_column::kCrc : counter_column::kUnderSize;
    EXPECT_EQ(Number(counters.Text(errorColumn, receiver)), Number(counters.Text(counter_column::kTxPacket, receiver - 1)))
        << block << "\n" << Dump(8);
  }
  const std::vector<CounterBlock> blocks = CounterBlocks();
  for (std::size_t i = 2; i < 7; ++i) EXPECT_EQ(blocks[i].rxFrames, blocks[i].txFrames) << i << "\n" << Dump(8);
  ExpectAddressSeries({.learning = {400}, .unlearned = {0}, .caching = {399, 400}, .lost = {0, 0}});
}

// Error Filtering from a configuration file against the emulator's switch
// that forwards CRC-errored frames (and filters under-size ones): the
// report's Error Filtering sheet shows the errored frames that arrived,
// as the verdicts say. A second at 100 % of 1G carries 1e9 / (8 x (64 +
// 20)) = 1,488,095 frames of 64 bytes, and the switch passes every one; of
// the 63-byte frames it passes none. One pair ran: Port A to Port B.
TEST_F(UserRun, ErrorFilteringOnTheCrcForwardingSwitchReportsTheErroredFramesThatArrived) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'c', {"--profile", "crc-forwarding"}, dlg, "crc-forwarding"));
  ASSERT_TRUE(appState().testEnabled[TestPage::ErrorFiltering]);
  for (int page = 1; page < kSevenTests; ++page) ASSERT_FALSE(appState().testEnabled[std::size_t(page)]) << page;
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 120s));

  // CRC errors fail and under-size frames pass, at every repetition.
  const std::vector<std::string> verdicts = Verdicts();
  ASSERT_EQ(verdicts.size() % 2, 0u) << Dump(8);
  ASSERT_FALSE(verdicts.empty()) << Dump(8);
  for (std::size_t i = 0; i < verdicts.size(); ++i)
    EXPECT_EQ(verdicts[i], i < verdicts.size() / 2 ? "F" : "P") << i << "\n" << Dump(8) << RunLog(dlg);

  const QStringList files = FilesIn(appState().reportFolder);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString report = QDir(appState().reportFolder).filePath(files.front());
  // The sheet is the result grid: the CRC block's size, load and count in
  // rows 19 to 22, the under-size block's six rows below it.
  EXPECT_EQ(CheckWorkbook(report, {"--sheets", (QStringList{"Error Filtering Test"} + kSetupSheets).join('|'),
                                   "--expect", "Error Filtering Test!E7=text:1",
                                   "--expect", "Error Filtering Test!A20=text:Frame Size(bytes)(CRC Error)",
                                   "--expect", "Error Filtering Test!C20=number:64",
                                   "--expect", "Error Filtering Test!C21=number:100",
                                   "--expect", "Error Filtering Test!C22=number:1488095",
                                   "--expect", "Error Filtering Test!A26=text:Frame Size(bytes)(Under Size)",
                                   "--expect", "Error Filtering Test!C26=number:63",
                                   "--expect", "Error Filtering Test!C28=number:0"}),
            0)
      << Dump(1);

  // The same run with trials of 5 s, cut short by a port of the switch gone
  // down while the CRC-errored frames flow (about 2.5 s into their 5 s: the
  // trial sends some 4 s after its log line). A lost link writes the
  // report, and it states nothing of the trial cut short: no size, load or
  // count under the CRC heading, no under-size block; the Counter page's Tx
  // is what Port A sent, not the plan of 5 x 1,488,095 = 7,440,475.
  ASSERT_TRUE(QDir(appState().reportFolder).removeRecursively());
  ASSERT_NO_FATAL_FAILURE(SetEdits(dlg, TestPage::ErrorFiltering, {{PageControl::DurationEdit, "5"}}));
  messages.shown.clear();
  dlg.m_foreword.OnRun();
  ASSERT_TRUE(WaitUntil([&] { return Logged(dlg, QStringLiteral("Benchmark : Error Filtering ( CRC Error )")) &&
                                      CounterBlocks().size() == 1; }, 30s)) << RunLog(dlg);
  WaitUntil([] { return false; }, 6500ms);
  ASSERT_TRUE(bed->SetSwitchPort(1, false));
  ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 60s)) << ShownTexts();
  EXPECT_TRUE(Shown(3255)) << ShownTexts();
  ASSERT_TRUE(bed->SetSwitchPort(1, true));
  EXPECT_TRUE(Verdicts().empty()) << Dump(8);
  const double sent = Number(counterGrid().Text(counter_column::kTxPacket, 2));
  EXPECT_GT(sent, 0.0) << Dump(8);
  EXPECT_LT(sent, 5 * kLine64) << Dump(8);
  const QStringList cutShort = FilesIn(appState().reportFolder);
  ASSERT_EQ(cutShort.size(), 1) << cutShort.join(' ').toStdString();
  EXPECT_EQ(CheckWorkbook(QDir(appState().reportFolder).filePath(cutShort.front()),
                          {"--sheets", (QStringList{"Error Filtering Test"} + kSetupSheets).join('|'),
                           "--expect", "Error Filtering Test!A20=text:Frame Size(bytes)(CRC Error)",
                           "--expect", "Error Filtering Test!C20=empty",
                           "--expect", "Error Filtering Test!C21=empty",
                           "--expect", "Error Filtering Test!C22=empty",
                           "--expect", "Error Filtering Test!A26=empty"}),
            0)
      << Dump(1);
}

// A Binary Search states the highest load that passed, with the counts of
// that trial, in the workbook as on the page, even when the search's last
// trial fails. The eighty-percent switch at 1 Gbit/s carries 1,190,477
// frames a second and 500,000 broadcasts; the tester's gaps are whole
// bytes, so a frame of S bytes goes out in slots of S + 8 + g bytes, at a
// load of (S + 20) / (S + 8 + g). Trials of 1 s, 1,000 frames may be lost,
// resolution 1 %, backoff 0.5.
TEST_F(UserRun, ABinarySearchReportsTheHighestLoadThatPassedWithItsCounts) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  // The small-table configuration, then the two searches set on their pages.
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'h', {"--profile", "eighty-percent"}, dlg, "small-table"));
  for (auto& enabled : appState().testEnabled) enabled = false;
  const auto search = [](const char* size, const char* initial, const char* max, const char* min) {
    return std::map<int, QString>{{PageControl::DurationEdit, "1"},        {PageControl::TrialsEdit, "1"},
                                  {ForwardingControl::ReadWaitEdit, "0"},  {PageControl::SizeStartEdit, size},
                                  {PageControl::SizeStopEdit, size},       {PageControl::SizeStepEdit, "1"},
                                  {PageControl::LoadStartEdit, initial},   {PageControl::LoadStopEdit, max},
                                  {PageControl::LoadStepEdit, min},        {ForwardingControl::FrameLossEdit, "1000"},
                                  {ForwardingControl::ResolutionEdit, "1"}, {ForwardingControl::BackoffRateEdit, "0.5"}};
  };
  for (int page : {TestPage::Forwarding, TestPage::BroadcastForwarding})
    ASSERT_NO_FATAL_FAILURE(Check(dlg, page, ForwardingControl::BinarySearchRadio, true));
  ASSERT_NO_FATAL_FAILURE(Enable(dlg, TestPage::Forwarding, search("65", "80", "82", "79")));
  ASSERT_NO_FATAL_FAILURE(Enable(dlg, TestPage::BroadcastForwarding, search("128", "58", "60", "57")));
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 200s));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryTrialSent());
  // Forwarding, 65 bytes from 80 within [79, 82] %: 80 goes out as 79.44 %
  // (slot 8500 / 80 = 106.25 -> 107 bytes) and passes; (79.44 + 82) / 2 =
  // 80.72 as 80.19 % (106) passes; 81.10 as 80.95 % (105: 1,190,476 a
  // second) passes; the next middle, 81.48, goes out at 80.95 % too, so the
  // maximum 82 comes last, as 81.73 % (104: 1,201,923 a second, some
  // 11,400 lost) and fails.
  // Broadcast Forwarding, 128 bytes from 58 within [57, 60] %: 57.81 %
  // (256) passes, 58.91 as 58.73 % (252) passes, 59.37 as 59.20 % (250:
  // 500,000 a second) passes, 60 as 59.92 % (247: 506,072 a second, some
  // 6,000 lost) fails.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"P", "P", "P", "F", "P", "P", "P", "F"})) << Dump(8) << RunLog(dlg);
  EXPECT_EQ(resultGrid(2).Text(2, 21 + 2), QStringLiteral("80.95")) << Dump(2);
  EXPECT_EQ(Number(resultGrid(2).Text(2, 21 + 3)), 1'190'476.0) << Dump(2);
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Frame Size 65 (Port A -> Port B) Throughput : 80.95 %"))) << RunLog(dlg);
  EXPECT_EQ(resultGrid(5).Text(2, 21 + 2), QStringLiteral("59.20")) << Dump(5);
  EXPECT_EQ(Number(resultGrid(5).Text(2, 21 + 4)), 500'000.0) << Dump(5);
  const TestResults results = testResults().Copy();
  EXPECT_EQ(results.series[3], (std::vector<double>{1'190'476})) << "the chart's throughput";
  EXPECT_EQ(results.series[7], (std::vector<double>{500'000})) << "the chart's throughput";

  // The workbook: the throughput's load and that trial's counts (Expected,
  // Received, Lost for the broadcasts), row 24 on, column C.
  const QStringList sheets = {"Forwarding Test", "Broadcast Forwarding Test"};
  const QStringList files = FilesIn(appState().reportFolder);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_EQ(CheckWorkbook(QDir(appState().reportFolder).filePath(files.front()),
                          {"--sheets", (sheets + kSetupSheets).join('|'), "--pictures", sheets.join('|'),
                           "--expect", "Forwarding Test!C23=number:65",
                           "--expect", "Forwarding Test!C24=number:80.95",
                           "--expect", "Forwarding Test!C25=number:1190476",
                           "--expect", "Broadcast Forwarding Test!C23=number:128",
                           "--expect", "Broadcast Forwarding Test!C24=number:59.2",
                           "--expect", "Broadcast Forwarding Test!C25=number:500000",
                           "--expect", "Broadcast Forwarding Test!C26=number:500000",
                           "--expect", "Broadcast Forwarding Test!C27=number:0"}),
            0);
}

// A two-way Binary Search between ports of different speeds finds a
// throughput for each direction, each a share of its own sender's line,
// and the workbook states each direction's load beside its count. Port A
// at 1 Gbit/s (125,000,000 bytes a second, floor(125,000,000 / 84) =
// 1,488,095 frames of 64 bytes at the standard gap), Port B at 100 Mbit/s
// (12,500,000, 148,809); the line-rate switch passes what reaches Port B's
// line, 148,809.5 frames a second and a buffer of some 64. Trials of 1 s,
// 64 bytes, from 11 within [10, 11] %, 1,000 frames may be lost,
// resolution 1 %. A frame goes out in a slot of 64 + 8 + g bytes, g the
// fewest whole bytes whose rate states no more than the load:
//   11 %: slot 764 (763 gives 125,000,000 / 763 = 163,826, 11.01 %):
//         A -> B 163,612 frames, 163,612 / 1,488,095 = 10.99 %; some
//         163,612 - 148,809 - 64 = 14,739 lost: fails;
//         B -> A 12,500,000 / 764 = 16,361 frames, 16,361 / 148,809 =
//         10.99 %, every one carried: passes, and no load that goes out
//         lies between it and the maximum: its throughput;
//   A -> B at the minimum, 10 %: slot 840 (839 gives 148,986, 10.01 %),
//         125,000,000 / 840 = 148,809 frames, 148,809 / 1,488,095 =
//         10.00 %, as many as Port B's line carries: passes, its
//         throughput.
TEST_F(UserRun, TwoWaySearchAtTwoSpeedsStatesEachDirectionsLoadBesideItsCount) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'v', {"--profile", "line-rate"}, dlg, "two-speeds"));
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 120s));
  ASSERT_NO_FATAL_FAILURE(ExpectEveryTrialSent());
  PortCug& ports = dlg.m_portConfig.Grid();
  EXPECT_EQ(ports.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA), QStringLiteral("1G"));
  EXPECT_EQ(ports.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB), QStringLiteral("100M"));
  // Two trials: 10.99 % both ways, then A -> B at 10.00 % beside B -> A
  // at its 10.99 %. The Counter page's verdict rows name A -> B first,
  // B -> A in their fourth column.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"F", "P"})) << Dump(8) << RunLog(dlg);
  QStringList reverse;
  for (int row = 0; row < counterGrid().RowCount(); ++row)
    if (counterGrid().Text(0, row).startsWith(QStringLiteral("(Port A -> Port B) ")))
      reverse << counterGrid().Text(3, row);
  EXPECT_EQ(reverse, (QStringList{"(Port B -> Port A) Passed", "(Port B -> Port A) Passed"})) << Dump(8);
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Frame Size 64 (Port A -> Port B) Throughput : 10.00 %"))) << RunLog(dlg);
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Frame Size 64 (Port B -> Port A) Throughput : 10.99 %"))) << RunLog(dlg);

  // The sheet from row 23: the size, then each direction's load above its
  // count.
  const QStringList files = FilesIn(appState().reportFolder);
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  EXPECT_EQ(CheckWorkbook(QDir(appState().reportFolder).filePath(files.front()),
                          {"--sheets", (QStringList{"Forwarding Test"} + kSetupSheets).join('|'),
                           "--expect", "Forwarding Test!C23=number:64",
                           "--expect", "Forwarding Test!A24=text:(Port A -> Port B) Percentage Loaded(%)",
                           "--expect", "Forwarding Test!C24=number:10",
                           "--expect", "Forwarding Test!A25=text:(Port A -> Port B) (packets)",
                           "--expect", "Forwarding Test!C25=number:148809",
                           "--expect", "Forwarding Test!A26=text:(Port B -> Port A) Percentage Loaded(%)",
                           "--expect", "Forwarding Test!C26=number:10.99",
                           "--expect", "Forwarding Test!A27=text:(Port B -> Port A) (packets)",
                           "--expect", "Forwarding Test!C27=number:16361"}),
            0)
      << Dump(2);
}

// ---- Runs that end early ------------------------------------------------------

class EndedRun : public UserRun {
 protected:
  // Forwarding over four loads of 1 s; returns once the first trial has
  // its verdict and the second sends, with the first trial's counts.
  std::vector<CounterBlock> RunUntilOneTrialIsIn(COrvix2889_TestDlg& dlg) {
    messages.shown.clear();
    dlg.m_foreword.OnRun();
    const bool second = WaitUntil(
        [&] { return Verdicts().size() == 1 && CounterBlocks().size() == 2 && appState().testRunning.load(); }, 40s);
    EXPECT_TRUE(second) << ShownTexts() << Dump(8);
    std::vector<CounterBlock> first = CounterBlocks();
    first.resize(1);
    return first;
  }
  void WaitForTheEnd(COrvix2889_TestDlg& dlg) {
    ASSERT_TRUE(WaitUntil([&] { return RunOver(dlg) && !messages.shown.empty(); }, 60s)) << ShownTexts();
    ASSERT_TRUE(WaitUntil([&] { return dlg.isEnabled() && !dlg.m_waitForStop.isVisible(); }, 10s));
  }
  // The trials measured before the end stay on the Counter page, with
  // what was sent and received.
  static void KeptTrials(const std::vector<CounterBlock>& before) {
    const std::vector<CounterBlock> after = CounterBlocks();
    ASSERT_GE(after.size(), before.size()) << Dump(8);
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].txFrames, before[i].txFrames) << i << "\n" << Dump(8);
      EXPECT_EQ(after[i].rxFrames, before[i].rxFrames) << i << "\n" << Dump(8);
      EXPECT_GT(after[i].txFrames, 0) << Dump(8);
    }
  }
  // A run of the four loads that ends before its time.
  struct Midway {
    std::unique_ptr<BedProcess> bed;
    COrvix2889_TestDlg dlg;
    std::vector<CounterBlock> measured;  // the first trial's counts
  };
  // Starts `run` on the bed with `mode`'s switch, ends it with `end` once the
  // first trial is in, and returns when the program has ended it.
  void EndMidway(Midway& run, char mode, const std::function<void(Midway&)>& end) {
    ASSERT_NO_FATAL_FAILURE(StartWith(run.bed, mode, {"--profile", "line-rate"}, run.dlg, "four-loads"));
    run.measured = RunUntilOneTrialIsIn(run.dlg);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(end(run));
    ASSERT_NO_FATAL_FAILURE(WaitForTheEnd(run.dlg));
  }
  // A second run, of the whole configuration, completes.
  void SecondRunCompletes(COrvix2889_TestDlg& dlg) {
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 60s));
    const std::vector<CounterBlock> blocks = CounterBlocks();
    ASSERT_EQ(blocks.size(), 4u) << Dump(8);
    for (const CounterBlock& block : blocks) EXPECT_EQ(block.rxFrames, block.txFrames) << Dump(8);
  }
};

TEST_F(EndedRun, StoppedMidwayKeepsItsTrialsAndTheNextRunWorks) {
  Midway run;
  ASSERT_NO_FATAL_FAILURE(EndMidway(run, 's', [](Midway& r) { r.dlg.m_foreword.OnStop(); }));
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  EXPECT_TRUE(Shown(3261)) << ShownTexts();
  KeptTrials(run.measured);
  EXPECT_TRUE(FilesIn(appState().reportFolder).isEmpty()) << "a stopped run writes no report";
  ASSERT_NO_FATAL_FAILURE(SecondRunCompletes(run.dlg));
}

TEST_F(EndedRun, APortDownMidwayEndsWithTheLinkMessageKeepsItsTrialsAndTheNextRunWorks) {
  Midway run;
  ASSERT_NO_FATAL_FAILURE(EndMidway(run, 'p', [](Midway& r) { ASSERT_TRUE(r.bed->SetSwitchPort(1, false)); }));
  EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
  EXPECT_TRUE(Shown(3255)) << ShownTexts();
  KeptTrials(run.measured);
  ASSERT_TRUE(run.bed->SetSwitchPort(1, true));
  ASSERT_TRUE(WaitUntil([&] { return LinksShow(run.dlg, QStringLiteral("1G")); }, 10s));
  ASSERT_NO_FATAL_FAILURE(SecondRunCompletes(run.dlg));
}

TEST_F(EndedRun, TheEmulatorKilledMidwayEndsTheRunKeepsItsTrialsAndAfterReconnectTheNextRunWorks) {
  Midway run;
  ASSERT_NO_FATAL_FAILURE(EndMidway(run, 'k', [](Midway& r) { r.bed->Kill(); }));
  std::printf("messages: %s\n", ShownTexts().c_str());
  EXPECT_FALSE(Shown(3260)) << ShownTexts();
  KeptTrials(run.measured);

  ASSERT_TRUE(run.bed->Start()) << run.bed->error();
  if (!appState().connected) {
    messages.shown.clear();
    run.dlg.OnReconnect();
    ASSERT_TRUE(appState().connected) << ShownTexts();
  }
  ASSERT_TRUE(WaitUntil([&] { return LinksShow(run.dlg, QStringLiteral("1G")); }, 10s));
  ASSERT_NO_FATAL_FAILURE(SecondRunCompletes(run.dlg));
}

// ---- A tester that falls silent ---------------------------------------------------

// The tester's program hangs while its adapter stays up: the emulator is
// killed by its process id and the bed's links stay as they are. Idle, in
// the link wait after Run and mid-trial, the program shows the tester lost
// once ("The device is disconnected!", "Disconnected", Reconnect on, Run
// off), and after the tester is back and Reconnect the next Run completes.
class SilentTester : public EndedRun {
 protected:
  using Clock = std::chrono::steady_clock;

  // From now on, whether the window can be used when the tester-lost
  // message comes up (a message over a disabled window cannot be answered).
  void WatchTheLostMessage(COrvix2889_TestDlg& dlg) {
    SetMessagePresenter([this, &dlg](const MessageRequest& request) {
      messages.shown.push_back(request);
      if (request.text == Str(3210)) lostMessageAnswerable = dlg.isEnabled() && !dlg.m_waitForStop.isVisible();
      return request.kind == MessageKind::Question ? messages.answer : kAnswerOk;
    });
  }
  bool lostMessageAnswerable = false;

  // Kills the emulator; the moment it died.
  static Clock::time_point Silence(BedProcess& bed) {
    bed.Kill();
    return Clock::now();
  }
  static qsizetype Count(const std::vector<MessageRequest>& shown, const QString& text) {
    return std::count_if(shown.begin(), shown.end(), [&](const MessageRequest& m) { return m.text == text; });
  }
  // Waits until the program shows the tester lost and checks what the user
  // sees then: the one message, the state and the commands.
  void ExpectShownLost(COrvix2889_TestDlg& dlg, Clock::time_point silentSince, const char* when) {
    ASSERT_TRUE(WaitUntil([&] { return Shown(3210) && RunOver(dlg); }, 30s)) << ShownTexts() << RunLog(dlg);
    std::printf("%s: \"%s\" %.1f s after the tester fell silent\n", when, Str(3210).toUtf8().constData(),
                std::chrono::duration<double>(Clock::now() - silentSince).count());
    // A second finding of the loss (the run's own, a late event) would come
    // within this time.
    WaitUntil([] { return false; }, 2s);
    EXPECT_EQ(Count(messages.shown, Str(3210)), 1) << ShownTexts();
    EXPECT_EQ(messages.shown.size(), 1u) << ShownTexts();
    EXPECT_TRUE(lostMessageAnswerable);
    EXPECT_FALSE(appState().connected);
    EXPECT_FALSE(appState().testRunning);
    auto* label = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kConnectionLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), Str(3082));
    EXPECT_TRUE(dlg.CommandAction(COrvix2889_TestDlg::kCmdReconnect)->isEnabled());
    EXPECT_FALSE(dlg.m_foreword.RunAction()->isEnabled());
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_FALSE(dlg.m_waitForStop.isVisible());
  }
  // The tester back on the same bed, Reconnect, and a run of one load
  // completes at the first Run.
  void BackAndTheNextRunWorks(BedProcess& bed, COrvix2889_TestDlg& dlg) {
    ASSERT_TRUE(bed.Start()) << bed.error();
    messages.shown.clear();
    dlg.OnReconnect();
    ASSERT_TRUE(appState().connected) << ShownTexts();
    EXPECT_TRUE(Shown(3211)) << ShownTexts();
    EXPECT_FALSE(dlg.CommandAction(COrvix2889_TestDlg::kCmdReconnect)->isEnabled());
    EXPECT_TRUE(dlg.m_foreword.RunAction()->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return LinksShow(dlg, QStringLiteral("1G")); }, 10s));
    // Forwarding at 100 % alone (a range of one load runs it once).
    ASSERT_NO_FATAL_FAILURE(SetEdits(dlg, TestPage::Forwarding, {{1025, "100"}}));
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 60s));
    const std::vector<CounterBlock> blocks = CounterBlocks();
    ASSERT_EQ(blocks.size(), 1u) << Dump(8);
    for (const CounterBlock& block : blocks) {
      EXPECT_GT(block.txFrames, 0) << Dump(8);
      EXPECT_EQ(block.rxFrames, block.txFrames) << Dump(8);
    }
  }
};

TEST_F(SilentTester, IdleIsShownLostAndAfterReconnectTheNextRunWorks) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'i', {"--profile", "line-rate"}, dlg, "four-loads"));
  WatchTheLostMessage(dlg);
  messages.shown.clear();
  const auto silent = Silence(*bed);
  ASSERT_NO_FATAL_FAILURE(ExpectShownLost(dlg, silent, "idle"));
  ASSERT_NO_FATAL_FAILURE(BackAndTheNextRunWorks(*bed, dlg));
}

TEST_F(SilentTester, InTheLinkWaitAfterRunEndsTheStartWithoutAQuestion) {
  std::unique_ptr<BedProcess> bed;
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(StartWith(bed, 'w', {"--profile", "line-rate"}, dlg, "four-loads"));
  WatchTheLostMessage(dlg);
  messages.shown.clear();
  // A question that is asked is answered No: Yes would ask again and again.
  messages.answer = kAnswerNo;
  // The link wait begins with its minimum, here 9 s: the tester falls
  // silent within it, and is found lost after 5 s of silent counter polls,
  // also within it (the links answered at the chosen speed before).
  auto* minimumWait = dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit));
  ASSERT_NE(minimumWait, nullptr);
  const QString configuredWait = minimumWait->text();
  minimumWait->setText(QStringLiteral("9"));
  Clock::time_point silent{};
  QTimer::singleShot(1000, [&] { silent = Silence(*bed); });
  dlg.m_foreword.OnRun();
  minimumWait->setText(configuredWait);
  ASSERT_NE(silent, Clock::time_point{}) << "the start ended before the tester fell silent";
  ASSERT_NO_FATAL_FAILURE(ExpectShownLost(dlg, silent, "link wait"));
  EXPECT_FALSE(Shown(3257)) << ShownTexts();
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Minimum Waiting Time")));
  EXPECT_FALSE(Logged(dlg, QStringLiteral("Set Rx Stream Counter"))) << RunLog(dlg);
  EXPECT_FALSE(Logged(dlg, QStringLiteral("Benchmark :"))) << RunLog(dlg);
  messages.answer = kAnswerYes;
  ASSERT_NO_FATAL_FAILURE(BackAndTheNextRunWorks(*bed, dlg));
}

TEST_F(SilentTester, MidTrialEndsTheRunKeepsItsTrialsAndAfterReconnectTheNextRunWorks) {
  Midway run;
  Clock::time_point silent{};
  ASSERT_NO_FATAL_FAILURE(EndMidway(run, 't', [&](Midway& r) {
    WatchTheLostMessage(r.dlg);
    silent = Silence(*r.bed);
  }));
  ASSERT_NO_FATAL_FAILURE(ExpectShownLost(run.dlg, silent, "mid-trial"));
  KeptTrials(run.measured);
  // The trial cut short is not judged.
  EXPECT_EQ(Verdicts().size(), run.measured.size()) << Dump(8) << RunLog(run.dlg);
  ASSERT_NO_FATAL_FAILURE(BackAndTheNextRunWorks(*run.bed, run.dlg));
}

// ---- The newcomer's run ---------------------------------------------------------

// run.sh's test bed with its default switch, the program with the shipped
// default configuration (File > Load default configuration, a quick first
// run of all seven tests), Run: every test completes in a few minutes with
// the verdicts of that switch, and the report appears in the report folder
// the README names (Report beside the program).
// ORVIX_E2E_RUN_BOUND_S bounds the run (default 270 s).
TEST_F(UserRun, TheDefaultConfigurationOnRunShsBedCompletesWithItsReport) {
  auto bed = std::make_unique<BedProcess>('n', QStringList{});
  ASSERT_TRUE(bed->ok()) << bed->error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  messages.shown.clear();
  dlg.OnLoadDefaultConfiguration();
  ASSERT_TRUE(Logged(dlg, QStringLiteral("Load Default Configuration"))) << ShownTexts();
  for (int page = 0; page < kSevenTests; ++page)
    EXPECT_TRUE(appState().testEnabled[std::size_t(page)]) << "the default configuration runs every test: " << page;
  const QString folder = appState().reportFolder;
  EXPECT_EQ(folder, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Report")) + '/');
  const QStringList before = FilesIn(folder);

  // Where the run is, once a minute (a long run's progress in the test log).
  const auto started = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  QTimer progress;
  QObject::connect(&progress, &QTimer::timeout, [&] {
    const QStringList lines = dlg.Log().Lines().filter(QStringLiteral("Benchmark :"));
    std::printf("%6.0f s: %s\n", elapsed(), lines.isEmpty() ? "" : lines.last().toLocal8Bit().constData());
    std::fflush(stdout);
  });
  progress.start(60'000);
  const int bound = qEnvironmentVariableIsSet("ORVIX_E2E_RUN_BOUND_S") ? qEnvironmentVariableIntValue("ORVIX_E2E_RUN_BOUND_S") : 270;
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, std::chrono::seconds(bound)));
  progress.stop();
  std::printf("The default configuration's run took %.0f s\n", elapsed());
  // Two loads of two error types, two loads of two sizes, two loads of
  // 64-byte frames, one size each, one step of the learning search, two of
  // the caching search.
  const struct {
    const char* test;
    qsizetype trials;
  } plan[] = {{"Error Filtering", 4}, {"Forwarding", 4}, {"Broadcast Forwarding", 2}, {"Broadcast Latency", 1},
              {"Forward Pressure", 1}, {"Address Learning", 1}, {"Address Caching", 2}};
  // Error Filtering's lines name their error type: "Error Filtering ( CRC Error )  Trial".
  for (const auto& [test, trials] : plan) {
    const QRegularExpression line(
        QStringLiteral("Benchmark : %1 (\\( [A-Za-z ]+ \\) )? Trial").arg(QRegularExpression::escape(test)));
    EXPECT_EQ(dlg.Log().Lines().filter(line).size(), trials) << test;
  }

  // A new workbook in that folder (other test programs may write there
  // at the same time).
  const QString report = appState().lastReportFile;
  ASSERT_EQ(QFileInfo(report).absolutePath() + '/', folder) << report.toStdString();
  ASSERT_TRUE(QFileInfo(report).isFile()) << report.toStdString();
  EXPECT_FALSE(before.contains(QFileInfo(report).fileName())) << report.toStdString();
  EXPECT_EQ(CheckWorkbook(report, {"--sheets", (kResultSheets + kSetupSheets).join('|')}), 0);
  QFile::remove(report);

  // The line-rate switch carries every load and learns every address.
  ASSERT_NO_FATAL_FAILURE(ExpectEveryTrialSent());
  const std::vector<std::string> verdicts = Verdicts();
  EXPECT_FALSE(verdicts.empty());
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), "P"), std::ssize(verdicts)) << Dump(8) << RunLog(dlg);
  ExpectAddressSeries({.learning = {14880}, .unlearned = {0}, .caching = {8000, 8001}, .lost = {0, 0}});
}

// The media of the port grid on run.sh's bed, whose links take a new
// speed at once: Apply and Default bring both links up at the chosen speed
// within the media waits (the echoes of the tester's link-poll writes, the
// last word after the change, are no link status), and a run judges the
// speed it sets, not the one the links still have.
TEST_F(UserRun, ThePortGridsMediaIsWhatApplyDefaultAndRunGiveTheLinks) {
  auto bed = std::make_unique<BedProcess>('m', QStringList{});
  ASSERT_TRUE(bed->ok()) << bed->error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  ASSERT_NO_FATAL_FAILURE(UseTemporaryReportFolder());
  PortCug& grid = dlg.m_portConfig.Grid();
  const auto choose = [&grid](const QString& speed) {
    for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) grid.QuickSetText(PortCug::kSpeed, row, speed);
  };
  const auto linksAre = [&](const QString& speed, std::int16_t code) {
    return LinksShow(dlg, speed) && appState().linkCodeA.load() == code && appState().linkCodeB.load() == code;
  };
  // Within the Port Config page's "Media Type Waiting Timeout".
  const auto mediaWait = std::chrono::seconds(20);
  if (auto* wait = dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit)))
    wait->setText(QStringLiteral("0"));

  // Apply at 100M: both links up at 100M, as Run's link check needs them.
  choose(QStringLiteral("100M"));
  dlg.OnClickedApply();
  ASSERT_TRUE(WaitUntil([&] { return linksAre(QStringLiteral("100M"), 3); }, mediaWait)) << RunLog(dlg);

  // Default: every speed advertised, so 1G.
  messages.shown.clear();
  dlg.OnClickedDefault();
  ASSERT_TRUE(WaitUntil([&] { return linksAre(QStringLiteral("1G"), 9); }, mediaWait)) << RunLog(dlg);

  // Alignment Error at 100M while the links are still at 1G: the run sets
  // 100M before its trial, so the test is not refused as a gigabit one. Its
  // 1 s of 64-byte frames at 100 % is 1e8 / (8 x (64 + 20)) = 148,809.
  choose(QStringLiteral("100M"));
  ChooseOnly(dlg, TestPage::ErrorFiltering,
             {{PageControl::DurationEdit, "1"},
              {PageControl::TrialsEdit, "1"},
              {CTestPage1::kReadWaitEdit, "0"},
              {PageControl::LoadStartEdit, "100"},
              {PageControl::LoadStopEdit, "100"},
              {PageControl::LoadStepEdit, "10"}});
  for (int id : {CTestPage1::kOverSizeCheck, CTestPage1::kUnderSizeCheck, CTestPage1::kCrcErrorCheck,
                 CTestPage1::kAlignmentErrorCheck, CTestPage1::kDribbleBitsCheck})
    Check(dlg, TestPage::ErrorFiltering, id, id == CTestPage1::kAlignmentErrorCheck);
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 60s)) << RunLog(dlg);
  EXPECT_TRUE(linksAre(QStringLiteral("100M"), 3)) << RunLog(dlg);
  const std::vector<CounterBlock> blocks = CounterBlocks();
  ASSERT_EQ(blocks.size(), 1u) << Dump(8);
  EXPECT_EQ(blocks[0].txFrames, 148809) << Dump(8);
}

}  // namespace
