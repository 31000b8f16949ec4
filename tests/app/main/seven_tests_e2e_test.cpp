// The seven tests run end to end: the real main window, offscreen, drives
// the tester emulator over veth links in the test's private network
// namespace. The switch under test is the emulator's switch model with a
// profile of known properties, or a Linux bridge. Verdicts and values come
// from the Counter page, the result grids and the run's results.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <cmath>
#include <string>
#include <vector>

#include "address_page.h"
#include "counter_page.h"
#include "main_window_fixture.h"
#include "run_fixture.h"
#include "run_host_window.h"
#include "model_engine.h"
#include "result_grids.h"
#include "string_table.h"
#include "switch_model.h"
#include "switch_bed.h"
#include "test_page1.h"
#include "test_page2.h"
#include "test_page3.h"
#include "test_page4.h"
#include "test_page6.h"
#include "test_page7.h"
#include "test_page_base.h"
#include "test_results.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

constexpr uint64_t kLine64 = 1'488'095;  // 64-byte frames a second at 1 Gbit/s

// ---- Switch profiles --------------------------------------------------------
// The emulator's named switches (see switch_model.h), as zytarn-emu --profile
// and run.sh name them.
zemu::SwitchModel Profile(const std::string& name) {
  const std::optional<zemu::SwitchModel> model = zemu::SwitchProfileNamed(name);
  EXPECT_TRUE(model.has_value()) << name;
  return model.value_or(zemu::SwitchModel{});
}

class SevenTests : public RunFixture {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    RunFixture::SetUp();
  }

  // Connects to the emulator at 1G; no test is chosen yet, the report goes
  // to a folder of the test's own.
  void Connect(COrvix2889_TestDlg& dlg) {
    ASSERT_NO_FATAL_FAILURE(RunFixture::Connect(dlg));
    for (auto& enabled : appState().testEnabled) enabled = false;
    ASSERT_NO_FATAL_FAILURE(UseTemporaryReportFolder());
  }
  static void ErrorTypes(COrvix2889_TestDlg& dlg, const std::vector<int>& checked) {
    for (int id : {CTestPage1::kOverSizeCheck, CTestPage1::kUnderSizeCheck, CTestPage1::kCrcErrorCheck,
                   CTestPage1::kAlignmentErrorCheck, CTestPage1::kDribbleBitsCheck})
      Check(dlg, TestPage::ErrorFiltering, id, std::find(checked.begin(), checked.end(), id) != checked.end());
  }
  static QString Cell(int page, int column, int row) { return resultGrid(page).Text(column, row); }

  static std::map<int, QString> OneSecondOnce(std::map<int, QString> more = {}) {
    more.emplace(PageControl::DurationEdit, "1");
    more.emplace(PageControl::TrialsEdit, "1");
    return more;
  }
  // Error Filtering at 90 % and 100 %, 64-byte frames.
  static std::map<int, QString> ErrorLoads90And100() {
    return OneSecondOnce({{CTestPage1::kReadWaitEdit, "0"},
                          {PageControl::LoadStartEdit, "90"},
                          {PageControl::LoadStopEdit, "100"},
                          {PageControl::LoadStepEdit, "10"}});
  }

  // Forward Pressure, 64-byte frames for a second at the 88-bit gap.
  static void ForwardPressureAt88(COrvix2889_TestDlg& dlg) {
    Enable(dlg, TestPage::ForwardPressure,
           OneSecondOnce({{CTestPage7::kReadWaitEdit, "0"},
                          {PageControl::SizeStartEdit, "64"},
                          {PageControl::SizeStopEdit, "64"},
                          {PageControl::SizeStepEdit, "1"}}));
    auto* gap = Page(dlg, TestPage::ForwardPressure).ControlAs<QComboBox>(CTestPage7::kGapCombo);
    ASSERT_NE(gap, nullptr);
    gap->setCurrentIndex(gap->findText(QStringLiteral("88")));
    ASSERT_EQ(gap->currentText(), QStringLiteral("88"));
  }
};

// Error Filtering (CRC errors and over-size frames) passes with nothing
// arriving; Forwarding's Binary Search ends at the switch's 80 %; Broadcast
// Forwarding loses what the broadcast capacity cannot carry; Broadcast
// Latency reads the switch's latency.
TEST_F(SevenTests, AgainstASwitchOfEightyPercent) {
  SwitchBed bed("s8", Profile("eighty-percent"));
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));

  Enable(dlg, TestPage::ErrorFiltering, ErrorLoads90And100());
  ErrorTypes(dlg, {CTestPage1::kCrcErrorCheck});
  const std::map<int, QString> size64 = {
      {PageControl::SizeStartEdit, "64"}, {PageControl::SizeStopEdit, "64"}, {PageControl::SizeStepEdit, "1"}};
  auto forwarding = OneSecondOnce(size64);
  forwarding.insert({{ForwardingControl::ReadWaitEdit, "0"},
                     {PageControl::LoadStartEdit, "80"},   // initial
                     {PageControl::LoadStopEdit, "90"},    // max
                     {PageControl::LoadStepEdit, "70"},    // min
                     {ForwardingControl::ResolutionEdit, "10"},
                     {ForwardingControl::BackoffRateEdit, "0.5"}});
  Check(dlg, TestPage::Forwarding, ForwardingControl::BinarySearchRadio, true);
  Enable(dlg, TestPage::Forwarding, forwarding);
  auto broadcast = OneSecondOnce(size64);
  broadcast.insert({{ForwardingControl::ReadWaitEdit, "0"},
                    {PageControl::LoadStartEdit, "90"},
                    {PageControl::LoadStopEdit, "100"},
                    {PageControl::LoadStepEdit, "10"}});
  Check(dlg, TestPage::BroadcastForwarding, ForwardingControl::StepUpRadio, true);
  Enable(dlg, TestPage::BroadcastForwarding, broadcast);
  auto latency = OneSecondOnce(size64);
  latency.insert({{CTestPage6::kReadWaitEdit, "0"}, {CTestPage6::kTrafficLoadingEdit, "10"}});
  Enable(dlg, TestPage::BroadcastLatency, latency);

  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 150s));

  // Counter page: two CRC loads, three search cycles, two broadcast loads.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"P", "P", "P", "F", "P", "F", "F"})) << Dump(8) << RunLog(dlg);
  const TestResults results = testResults().Copy();

  // Error Filtering: nothing arrived, neither good frames nor errored ones.
  EXPECT_EQ(results.errorCounts[5], (std::vector<double>{0.0, 0.0})) << Dump(1);
  EXPECT_EQ(Cell(1, 3, 18 + 3), "0") << Dump(1);
  const std::vector<int> receivers = ReceiverRows();
  ASSERT_GE(receivers.size(), 2u) << Dump(8);
  for (int block = 0; block < 2; ++block) {
    // Rx Packet, GoodPkt, CRC, Alignment, Dribble, Over and Under Size.
    for (int column : {7, 9, 11, 12, 13, 14, 15})
      EXPECT_EQ(Number(counterGrid().Text(column, receivers[std::size_t(block)])), 0.0) << column << "\n" << Dump(8);
  }

  // Forwarding: 80 (passes), 85 (fails; it goes out as 84.85 %, a slot of
  // 8400 / 85 = 98.8 -> 99 bytes), 80 again at the resolution.
  std::vector<std::string> loads;
  for (const ForwardingFrameResult& r : results.forwardingFrameResults) loads.push_back(std::to_string(int(r.forwardLoad)));
  EXPECT_EQ(loads, (std::vector<std::string>{"80", "84", "80"}));
  EXPECT_EQ(Cell(2, 2, 21 + 2), "80.00") << Dump(2);
  EXPECT_NEAR(Number(Cell(2, 2, 21 + 3)), double(kLine64 * 80 / 100), 2.0) << Dump(2);
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Throughput : 80.00 %")));

  // Broadcast Forwarding at 100 %: the line's worth offered, 500,000 (and
  // the buffer) carried, the rest lost. The grid shows the last cycle.
  const double expected = Number(Cell(5, 2, 18 + 3)), received = Number(Cell(5, 2, 18 + 4)),
               lost = Number(Cell(5, 2, 18 + 5));
  EXPECT_EQ(expected, double(kLine64)) << Dump(5);
  EXPECT_NEAR(received, 500'000, 200) << Dump(5);
  EXPECT_EQ(lost, expected - received) << Dump(5);

  // Broadcast Latency: store-and-forward the switch's 1.2 us, cut-through
  // that and the 0.576 us of a 64-byte frame, each within a tick of 0.04 us.
  EXPECT_NEAR(Number(Cell(6, 2, 18 + 4)), 1.2, 0.04 + 1e-9) << Dump(6);
  EXPECT_NEAR(Number(Cell(6, 2, 18 + 3)), 1.2 + 0.576, 0.04 + 1e-9) << Dump(6);
}

// A switch that forwards CRC-errored frames fails Error Filtering with the
// count on the Counter page; Forward Pressure at an 88-bit gap gets less
// than expected from a switch that keeps to its line rate.
TEST_F(SevenTests, AgainstACrcForwardingSwitchThatKeepsToTheLineRate) {
  SwitchBed bed("sc", Profile("crc-forwarding"));
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  Enable(dlg, TestPage::ErrorFiltering, ErrorLoads90And100());
  ErrorTypes(dlg, {CTestPage1::kCrcErrorCheck});
  ASSERT_NO_FATAL_FAILURE(ForwardPressureAt88(dlg));

  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 90s));
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"F", "F"})) << Dump(8);
  const std::vector<int> receivers = ReceiverRows();
  ASSERT_EQ(receivers.size(), 3u) << Dump(8);
  constexpr int kCrcColumn = 11, kGoodColumn = 9;
  // 90 % and 100 % of the line's CRC-errored frames arrived; 90 % goes out
  // in whole gap bytes as 89.36 % (a slot of 8400 / 90 = 93.3 -> 94 bytes):
  // floor(125,000,000 / 94) frames.
  EXPECT_NEAR(Number(counterGrid().Text(kCrcColumn, receivers[0])), std::floor(125'000'000.0 / 94), 2.0) << Dump(8);
  EXPECT_NEAR(Number(counterGrid().Text(kCrcColumn, receivers[1])), double(kLine64), 2.0) << Dump(8);
  EXPECT_EQ(Number(counterGrid().Text(kGoodColumn, receivers[1])), 0.0) << Dump(8);
  // The Error Filtering grid counts them too, at each load.
  for (int block = 0; block < 2; ++block)
    EXPECT_EQ(Number(Cell(1, 2 + block, 18 + 3)), Number(counterGrid().Text(kCrcColumn, receivers[std::size_t(block)])))
        << Dump(1) << Dump(8);
  // Forward Pressure's frames are sound ones.
  EXPECT_EQ(Number(counterGrid().Text(kCrcColumn, receivers[2])), 0.0) << Dump(8);

  const TestResults results = testResults().Copy();
  ASSERT_EQ(results.series[15].size(), 1u);
  ASSERT_EQ(results.series[16].size(), 1u);
  EXPECT_EQ(results.series[15][0], 1'506'024.0);  // expected at the 88-bit gap
  // Received: the line rate at the standard gap and the switch's buffer.
  EXPECT_NEAR(results.series[16][0], double(kLine64 + 65), 2.0);
  EXPECT_EQ(Number(Cell(7, 2, 18 + 3)), results.series[16][0]) << Dump(7);
}

// Forward Pressure against a switch that sends faster than its line rate:
// everything offered at the 88-bit gap arrives, which is what the test is
// there to catch.
TEST_F(SevenTests, ForwardPressureAgainstASwitchFasterThanTheLine) {
  SwitchBed bed("so", Profile("over-line-rate"));
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  ASSERT_NO_FATAL_FAILURE(ForwardPressureAt88(dlg));
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 60s));
  const TestResults results = testResults().Copy();
  ASSERT_EQ(results.series[15].size(), 1u);
  ASSERT_EQ(results.series[16].size(), 1u);
  EXPECT_EQ(results.series[15][0], 1'506'024.0);
  EXPECT_EQ(results.series[16][0], results.series[15][0]) << Dump(7);
  EXPECT_TRUE(Logged(dlg, QStringLiteral("Expected : 1506024  Received : 1506024")));
}

// Against the switch of 80 % that learns 1,600 addresses a second into a
// table of 1,000: Step Up passes at 70 % and fails at 90 %; Address
// Learning ends at 1,600 and Address Caching at 1,000.
TEST_F(SevenTests, StepUpAndAddressTestsEndWhereTheSwitchDoes) {
  SwitchBed bed("sa", Profile("small-table"));
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  Check(dlg, TestPage::Forwarding, ForwardingControl::StepUpRadio, true);
  Enable(dlg, TestPage::Forwarding,
         OneSecondOnce({{ForwardingControl::ReadWaitEdit, "0"},
                        {PageControl::SizeStartEdit, "64"},
                        {PageControl::SizeStopEdit, "64"},
                        {PageControl::SizeStepEdit, "1"},
                        {PageControl::LoadStartEdit, "70"},
                        {PageControl::LoadStopEdit, "90"},
                        {PageControl::LoadStepEdit, "20"}}));
  // The waits between repetitions outlast the switch's 7 s aging.
  Enable(dlg, TestPage::AddressLearning,
         LearningEdits("400", {.aging = "7", .max = "1601", .initial = "1600", .min = "1599"}));
  Check(dlg, TestPage::AddressCaching, CTestPage4::kBinarySearchRadio, true);
  Enable(dlg, TestPage::AddressCaching,
         CachingEdits("1000", {.aging = "7", .max = "1001", .initial = "1000", .min = "999"}));
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 200s));

  // Step Up 70 % and 90 %; Address Learning at 1,600 (passes) and 1,601,
  // learned only in part; Address Caching at 1,000 and 1,001 addresses.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"P", "F", "P", "F", "P", "F"}))
      << Dump(8) << RunLog(dlg) << "emulator log:\n" << bed.LogTail();
  const TestResults results = testResults().Copy();
  ASSERT_EQ(results.forwardingFrameResults.size(), 2u);
  EXPECT_EQ(results.forwardingFrameResults[0].forwardValue, std::floor(kLine64 * 0.7));
  // 90 %: what the capacity carries while the frames come (gaps are whole
  // bytes, so a little less than a second).
  EXPECT_NEAR(results.forwardingFrameResults[1].forwardValue, double(kLine64 * 80 / 100), kLine64 * 0.01);

  EXPECT_EQ(results.series[18], (std::vector<double>{1600, 1601})) << Dump(3);
  ASSERT_EQ(results.series[20].size(), 2u);
  EXPECT_EQ(results.series[20][0], 0.0);
  // About every other address of 400 unlearned; how many more or fewer
  // depends on when the run's start commands reach the switch, which a
  // loaded machine shifts by tens of addresses.
  EXPECT_GT(results.series[20][1], 100.0);
  EXPECT_LT(results.series[20][1], 300.0);
  EXPECT_EQ(results.series[21], (std::vector<double>{1000, 1001})) << Dump(4);
  EXPECT_EQ(results.series[23], (std::vector<double>{0, 1})) << "one address more than the table holds";
}

// The same program against a Linux bridge (ports of MTU 1500, addresses
// kept for 8 s) at rates a software bridge keeps up with.
class OnABridge : public SevenTests {};

TEST_F(OnABridge, AddressTestsReachTheirMaximumAndOverSizeFramesOf1519BytesPass) {
  SwitchBed bed("sb", SwitchBed::Bridge{.ageingSeconds = 8, .mtu = 1500});
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  Enable(dlg, TestPage::ErrorFiltering,
         OneSecondOnce({{CTestPage1::kReadWaitEdit, "0"}, {PageControl::SizeStopEdit, "1519"},
                        {PageControl::LoadStartEdit, "10"}, {PageControl::LoadStopEdit, "10"},
                        {PageControl::LoadStepEdit, "10"}}));
  ErrorTypes(dlg, {CTestPage1::kOverSizeCheck});
  // Address Learning starts at its maximum; Address Caching one below it.
  Enable(dlg, TestPage::AddressLearning,
         LearningEdits("300", {.aging = "8", .max = "400", .initial = "400", .min = "300"}));
  Check(dlg, TestPage::AddressCaching, CTestPage4::kBinarySearchRadio, true);
  Enable(dlg, TestPage::AddressCaching,
         CachingEdits("400", {.aging = "8", .max = "400", .initial = "399", .min = "398"}));
  ASSERT_NO_FATAL_FAILURE(RunToTheEnd(dlg, 150s));

  // Over Size (one cycle at its one load, 10 %), then one repetition of
  // Address Learning and two of Address Caching.
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"F", "P", "P", "P"})) << Dump(8) << RunLog(dlg);
  // A 1519-byte frame is 1515 bytes without its FCS: within the 1518 bytes
  // (MTU, header and a VLAN tag's room) that the kernel lets through a
  // port, so the bridge forwards it and Port B counts it as over-size.
  const std::vector<int> receivers = ReceiverRows();
  ASSERT_GE(receivers.size(), 1u) << Dump(8);
  constexpr int kTxPacketColumn = 5, kOverSizeColumn = 14, kGoodColumn = 9;
  for (int block = 0; block < 1; ++block) {
    const int receiver = receivers[std::size_t(block)];
    EXPECT_GT(Number(counterGrid().Text(kTxPacketColumn, receiver - 1)), 0.0) << Dump(8);
    EXPECT_EQ(Number(counterGrid().Text(kOverSizeColumn, receiver)),
              Number(counterGrid().Text(kTxPacketColumn, receiver - 1)))
        << Dump(8);
    EXPECT_EQ(Number(counterGrid().Text(kGoodColumn, receiver)), 0.0) << Dump(8);
  }
  // The bridge learns every address at these rates and has no table limit.
  ExpectAddressSeries({.learning = {400}, .unlearned = {0}, .caching = {399, 400}, .lost = {0, 0}});
}

}  // namespace
