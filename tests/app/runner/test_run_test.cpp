// The seven tests run headless through the run thread against a switch
// behind the recording tester: their loops, results, grids and verdicts.
#include "chart_description.h"
#include "result_grids.h"
#include "run_flow_fixture.h"
#include "switch_model.h"
#include "test_steps.h"

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using runner_test::RecordingTester;

constexpr double kFullRate64 = 1488095.0;  // 1G, 64-byte frames

// A grid count as a number ("1,190,476" reads 1190476; not a count: -1).
double CountOf(std::string text) {
  std::erase(text, ',');
  return text.empty() ? -1.0 : std::strtod(text.c_str(), nullptr);
}

// Counter block fields of the tester, by byte offset (the block is packed).
enum CounterOffset : std::size_t {
  kDribbleOffset = 48,
  kAlignmentOffset = 56,
  kCrcOffset = 64,
  kUnderSizeOffset = 72,
  kOverSizeOffset = 80,
  kRxOffset = 88,
  kGoodOffset = 216,
  kTxOffset = 400,
  kTxBytesOffset = 440
};
void Set(ZyTarn301_PortCounters_T& c, CounterOffset offset, std::uint64_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&c) + offset, &value, sizeof value);
}

// A switch that forwards every frame of a port's stream up to a load and
// loses a tenth above it; `capacity[p]` is for frames sent by port p.
void LossAbove(RecordingTester& t, int port, std::uint64_t frames, const double capacity[2], double fullRate) {
  if (port < 0 || port > 1 || frames < 100) return;  // learning frames
  const double load = double(frames) / fullRate * 100.0;
  const std::uint64_t arrived = load <= capacity[port] + 1e-3 ? frames : frames - frames / 10;
  Set(t.counters[port], kTxOffset, frames);
  Set(t.counters[port], kTxBytesOffset, frames * 64);
  Set(t.counters[1 - port], kGoodOffset, arrived);
  Set(t.counters[1 - port], kRxOffset, arrived);
}

// The emulator's "eighty-percent" switch at 1 Gbit/s (sim/tester/
// switch_model.cpp), worked out from the entry the tester was given as the
// tester sends it: the gap in whole bytes (gapBits >> 3), so a frame's
// slot is its length with CRC + 8 bytes of preamble + the gap bytes. It
// forwards 1,190,477 frames a second (80 % of the 64-byte line rate, and
// one), broadcasts 500,000, and holds 64 frames in its buffer (65 with the
// one it is sending): of N frames sent in T seconds, min(N, 65 + rate x T)
// arrive.
void EightyPercentSwitch(RecordingTester& t, int port, std::uint64_t frames) {
  if (port < 0 || port > 1 || frames < 100) return;  // learning frames
  const ZyTarn301_TxPktEntry_T* entry = nullptr;
  for (const ZyTarn301_TxPktEntry_T& e : t.entries)
    if (e.port == port) entry = &e;
  if (entry == nullptr) return;
  const double slotBytes = double(entry->frameLength) + 4 + 8 + std::max<std::uint32_t>(entry->gapBits >> 3, 8);
  const double seconds = double(frames) * slotBytes * 8 / 1e9;
  const double rate = (entry->frame[0] & 1) != 0 ? 500'000.0 : 1'190'477.0;
  const std::uint64_t arrived = std::min<std::uint64_t>(frames, 65 + std::uint64_t(std::floor(rate * seconds)));
  Set(t.counters[port], kTxOffset, frames);
  Set(t.counters[port], kTxBytesOffset, frames * (entry->frameLength + 4u));
  Set(t.counters[1 - port], kGoodOffset, arrived);
  Set(t.counters[1 - port], kRxOffset, arrived);
}

class TestRun : public runner_test::RunFlow {
 protected:
  void SetUp() override {
    RunFlow::SetUp();
    for (int page = 1; page <= 7; ++page) resultGrid(page).Reset(8, page == 3 ? 16 : 18);
    test_steps::ForwardingLoadCombo().Clear();
    for (auto& [page, snapshot] : host.pages) snapshot.learning = runner_test::Page({}).learning;
  }
  void Run(int page) {
    appState().testEnabled[std::size_t(page)] = true;
    TestRunner runner(host);
    runner.StartTestRun();
    runner.WaitForRunThread();
    ASSERT_EQ(Messages(), std::vector<std::string>{"message:3260"});
  }
  // The verdict texts of the Counter page, column `column`, in order.
  std::vector<std::string> Verdicts(int column = 0) const {
    std::vector<std::string> out;
    const GridModel& g = counterGrid();
    for (int row = 0; row < g.RowCount(); ++row) {
      const std::string t = g.Text(column, row).toStdString();
      if (t.ends_with("Passed") || t.ends_with("Failed") || t.starts_with("Once Result"))
        out.push_back(t.ends_with("Passed") ? "P" : t.ends_with("Failed") ? "F" : t);
    }
    return out;
  }
  std::string Cell(int page, int column, int row) const {
    return resultGrid(page).Text(column, row).toStdString();
  }
  std::vector<std::string> Logs(const std::string& prefix) const { return host.Starting(prefix); }
  // Forwarding's Binary Search over 64-byte frames from `initial` within
  // [min, max] %, no loss allowed, resolution 1 %, backoff 0.5.
  PageSnapshot& ForwardingSearch(const char* initial, const char* max, const char* min) {
    auto& page = host.pages[TestPage::Forwarding];
    page.checks[1035] = true;
    page.texts[1016] = "64", page.texts[1017] = "64", page.texts[1018] = "64";
    page.texts[1025] = initial, page.texts[1029] = max, page.texts[1030] = min;
    page.texts[1028] = "0", page.texts[1036] = "1", page.texts[1037] = "0.5";
    return page;
  }
};

TEST_F(TestRun, ForwardingBinarySearchEndsAtTheCapacityWithinTheResolution) {
  ForwardingSearch("50", "100", "1");
  const double capacity[2] = {80.0, 80.0};
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    LossAbove(t, port, frames, capacity, kFullRate64);
  };
  Run(TestPage::Forwarding);
  const auto results = testResults().Copy().forwardingFrameResults;
  std::vector<std::string> loads;
  for (const auto& r : results) loads.push_back(test_steps::LoadText(r.forwardLoad));
  // The loads a 64-byte trial can send: 84 / (72 + whole gap bytes) of the
  // line. 50 (gap 96 bytes) passes, 75 (gap 40) passes, 87.5 (gap 24)
  // fails; 87.5 - 12.5 x 0.5 = 81.25 goes out as 80.77 (slot 103.4 bytes
  // rounds to 104) and fails; 80.77 - 3 x 0.5 = 77.89 as 77.78 (slot 108)
  // passes; (77.78 + 80.77) / 2 = 79.28 as 79.25 (slot 106) passes; 80.01
  // as 80.00 (slot 105) passes; 80.77 - 80.00 < 1: the maximum 80.77 runs
  // last and fails.
  EXPECT_EQ(loads, (std::vector<std::string>{"50.00", "75.00", "87.50", "80.77", "77.78", "79.25", "80.00", "80.77"}));
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"P", "P", "F", "F", "P", "P", "P", "F"}));
  // The grid column of the size and the log show the highest load that
  // passed, not the last trial.
  EXPECT_EQ(Cell(2, 2, 21 + 1), "64");
  EXPECT_EQ(Cell(2, 2, 21 + 2), "80.00");
  EXPECT_EQ(Cell(2, 2, 21 + 3), "1,190,476");  // floor(125,000,000 / 105), all arrived
  EXPECT_TRUE(host.Has("log:Frame Size 64 (Port A -> Port B) Throughput : 80.00 %"));
  EXPECT_EQ(Cell(2, 0, 15), "Acceptable Frame Loss(Packets) : ");
  // Both loads of every cycle are in the load list once.
  EXPECT_EQ(test_steps::ForwardingLoadCombo().Items(),
            (std::vector<std::string>{"50.00", "75.00", "87.50", "80.77", "77.78", "79.25", "80.00"}));
}

TEST_F(TestRun, ForwardingStepUpPassesBelowTheCapacityAndFailsAbove) {
  auto& page = host.pages[TestPage::Forwarding];
  page.texts[1016] = "64", page.texts[1017] = "128", page.texts[1018] = "64";
  page.texts[1025] = "50", page.texts[1029] = "100", page.texts[1030] = "10";
  const double capacity[2] = {80.0, 80.0};
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    const auto size = t.entries.empty() ? 64 : t.entries.back().frameLength + 4;
    LossAbove(t, port, frames, capacity, std::floor(125000000.0 / (size + 20)));
  };
  Run(TestPage::Forwarding);
  const std::vector<std::string> perSize = {"P", "P", "P", "P", "F", "F"};
  std::vector<std::string> both = perSize;
  both.insert(both.end(), perSize.begin(), perSize.end());
  EXPECT_EQ(Verdicts(), both);
  // The loads each size's gaps send: (size + 20) / (size + 8 + whole gap
  // bytes). 64 bytes: 90 % would need a slot of 93.3 bytes, 94 sends
  // 89.36 %; 128 bytes (148 a frame): 60 % 246.7 -> 247 = 59.92 %, 70 %
  // 211.4 -> 212 = 69.81 %, 90 % 164.4 -> 165 = 89.70 %; the others are
  // whole slots.
  EXPECT_EQ(test_steps::ForwardingLoadCombo().Items(),
            (std::vector<std::string>{"50.00", "60.00", "70.00", "80.00", "89.36", "100.00", "59.92", "69.81",
                                      "89.70"}));
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.forwardingFrameResults.size(), 12u);
  EXPECT_EQ(r.series[1], (std::vector<double>{64, 128}));
  EXPECT_EQ(r.series[2][0], 1488095.0);  // the stop load's frames of 1 s
  // The last cycle (100 %) of each size in the grid: a tenth lost.
  EXPECT_EQ(Cell(2, 2, 18 + 2), "100.00");
  EXPECT_EQ(Cell(2, 3, 18 + 1), "128");
  EXPECT_EQ(r.series[3][0], double(1488095 - 148809));
}

TEST_F(TestRun, BiDirectionalBinarySearchEndsWhenTheDirectionsFinishApart) {
  ForwardingSearch("100", "100", "1").checks[1024] = true;
  const double capacity[2] = {100.0, 30.0};  // the reverse direction searches on
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    LossAbove(t, port, frames, capacity, kFullRate64);
  };
  Run(TestPage::Forwarding);
  const auto results = testResults().Copy().forwardingFrameResults;
  ASSERT_GT(results.size(), 2u);
  ASSERT_LT(results.size(), 30u);
  // The forward direction passed at once and kept its load.
  for (const auto& r : results) EXPECT_EQ(test_steps::LoadText(r.forwardLoad), "100.00");
  EXPECT_LE(results.back().reverseLoad, 31.0);
  EXPECT_EQ(Verdicts(3).size(), results.size());
}

TEST_F(TestRun, ErrorFilteringJudgesEachTypeAndCountsWhatArrives) {
  host.inputs.crcError = true;
  host.inputs.underSize = true;
  auto& page = host.pages[TestPage::ErrorFiltering];
  page.texts[1016] = "64", page.texts[1017] = "1519", page.texts[1018] = "63";
  page.texts[1025] = "10", page.texts[1029] = "100", page.texts[1030] = "20";
  // The switch filters under-size frames and passes one CRC-errored frame
  // counted as good.
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    if (port != 0 || t.entries.empty()) return;
    Set(t.counters[0], kTxOffset, frames);
    Set(t.counters[0], kTxBytesOffset, frames * 64);
    Set(t.counters[1], kGoodOffset, t.entries.back().errorType == 1 ? 1 : 0);
  };
  Run(TestPage::ErrorFiltering);
  std::vector<std::string> expected(6, "F");
  expected.insert(expected.end(), 6, "P");
  EXPECT_EQ(Verdicts(), expected);
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.errorCounts[5], std::vector<double>(6, 1.0));  // CRC, configured
  EXPECT_EQ(r.errorCounts[7], std::vector<double>(6, 0.0));  // Under Size
  EXPECT_TRUE(r.errorCounts[4].empty());                     // one direction
  EXPECT_EQ(r.errorPointCount[ErrorType::CrcError], 6);
  // CRC block: sizes, loads and the count; then the Under Size block.
  EXPECT_EQ(Cell(1, 0, 19), "Frame Size(bytes)(CRC Error)");
  EXPECT_EQ(Cell(1, 7, 20), "100.00");
  EXPECT_EQ(Cell(1, 2, 21), "1");
  EXPECT_EQ(Cell(1, 0, 18 + 6 + 1), "Frame Size(bytes)(Under Size)");
  EXPECT_EQ(Cell(1, 2, 18 + 6 + 1), "63");
}

TEST_F(TestRun, ErrorFilteringSweepOfMoreThanAHundredPoints) {
  auto& page = host.pages[TestPage::ErrorFiltering];
  page.texts[1013] = "0";
  page.texts[1025] = "0", page.texts[1029] = "100", page.texts[1030] = "0.9";
  Run(TestPage::ErrorFiltering);
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.errorCounts[5].size(), 113u);
  EXPECT_EQ(r.errorPointCount[ErrorType::CrcError], 113);
  EXPECT_EQ(r.series[0].size(), 113u);
}

// ---- Error Filtering against the emulator's switches ------------------------

// The switch of a zytarn-emu profile behind the ports: what it does not
// filter arrives, and the receiver counts an errored frame under its error
// (CRC, alignment, dribble bits, under or over size), never as good, as the
// emulator's switch model and a real receiving port do.
void ThroughErrorFilters(RecordingTester& t, const zemu::ErrorFilters& filters, int port, std::uint64_t frames) {
  if (port < 0 || port > 1 || frames < 100) return;  // the learning frames
  const ZyTarn301_TxPktEntry_T* entry = nullptr;
  for (auto it = t.entries.rbegin(); it != t.entries.rend() && entry == nullptr; ++it)
    if (it->port == port) entry = &*it;
  if (entry == nullptr) return;
  const std::size_t withFcs = std::size_t(entry->frameLength) + 4;
  const int error = entry->errorEnable ? entry->errorType : 0;
  CounterOffset counted = kGoodOffset;
  bool filtered = false;
  if (error == 1) {
    counted = kCrcOffset, filtered = filters.crc;
  } else if (error == 3) {
    counted = kAlignmentOffset, filtered = filters.alignment;
  } else if (error == 2) {
    counted = kDribbleOffset, filtered = filters.dribble;
  } else if (withFcs < 64) {
    counted = kUnderSizeOffset, filtered = filters.undersize;
  } else if (withFcs > 1518) {
    counted = kOverSizeOffset, filtered = filters.oversize;
  }
  Set(t.counters[port], kTxOffset, frames);
  Set(t.counters[port], kTxBytesOffset, frames * withFcs);
  if (filtered) return;
  Set(t.counters[1 - port], counted, frames);
  if (counted == kGoodOffset) Set(t.counters[1 - port], kRxOffset, frames);
}

struct ErroredFramesCase {
  const char* name;
  const char* filters;  // a zytarn-emu profile, or its --filter-errors list
  const char* speed;
  bool StartInputs::*kind;
  int sizeControl;      // 1016 Size, 1017 Over Size, 1018 Under Size
  const char* size;
  int configuredRow;    // of `TestResults.errorCounts`
  const char* arrived;  // frames of one second at 100 % that the switch passed
  const char* verdict;
};

// At 100 % for one second the line carries line rate / (8 x (size + 20))
// frames: at 1G 1e9 / (8 x 84) = 1,488,095 of 64 bytes and 1e9 / (8 x 80)
// = 1,562,500 of 60; at 100M a tenth of that (148,809 and 156,250) and
// 1e8 / (8 x 1539) = 8,122 of 1519 bytes.
const ErroredFramesCase kErroredFrames[] = {
    {"crc-forwarding passes CRC errors at 1G", "crc-forwarding", "1G", &StartInputs::crcError, 1016, "64", 5,
     "1,488,095", "F"},
    {"crc-forwarding filters under-size frames", "crc-forwarding", "1G", &StartInputs::underSize, 1018, "60", 7, "0",
     "P"},
    {"crc-forwarding filters over-size frames", "crc-forwarding", "1G", &StartInputs::overSize, 1017, "1519", 9, "0",
     "P"},
    {"line-rate filters CRC errors", "line-rate", "1G", &StartInputs::crcError, 1016, "64", 5, "0", "P"},
    {"none filtered, CRC at 100M", "none", "100M", &StartInputs::crcError, 1016, "64", 5, "148,809", "F"},
    {"none filtered, alignment at 100M", "none", "100M", &StartInputs::alignmentError, 1016, "64", 3, "148,809", "F"},
    {"none filtered, under size at 100M", "none", "100M", &StartInputs::underSize, 1018, "60", 7, "156,250", "F"},
    {"none filtered, over size at 100M", "none", "100M", &StartInputs::overSize, 1017, "1519", 9, "8,122", "F"},
};

// The Error Filtering grid and chart show the errored frames that arrived,
// so that they say what the verdict says: a switch that forwards every
// errored frame and one that filters them all do not look alike.
TEST_F(TestRun, ErrorFilteringShowsTheErroredFramesThatTheSwitchPassed) {
  for (const ErroredFramesCase& c : kErroredFrames) {
    SCOPED_TRACE(c.name);
    host.Clear();
    tester.Clear();
    for (auto& counters : tester.counters) counters = {};
    host.inputs = StartInputs{};
    SetUp();
    std::optional<zemu::SwitchModel> profile = zemu::SwitchProfileNamed(c.filters);
    const std::optional<zemu::ErrorFilters> filters =
        profile ? std::optional<zemu::ErrorFilters>(profile->filters) : zemu::ParseErrorFilters(c.filters);
    ASSERT_TRUE(filters.has_value());
    tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
      ThroughErrorFilters(t, *filters, port, frames);
    };
    const bool at100M = std::string(c.speed) == "100M";
    for (PortGridRow& row : host.inputs.ports) row.speed = c.speed;
    appState().linkCodeA = at100M ? 3 : 9;
    appState().linkCodeB = at100M ? 3 : 9;
    host.inputs.crcError = false;
    host.inputs.*c.kind = true;
    auto& page = host.pages[TestPage::ErrorFiltering];
    page.texts[1016] = "64", page.texts[1017] = "1519", page.texts[1018] = "60";
    page.texts[c.sizeControl] = c.size;
    page.texts[1025] = "100", page.texts[1029] = "100", page.texts[1030] = "10";
    ASSERT_NO_FATAL_FAILURE(Run(TestPage::ErrorFiltering));

    const std::vector<std::string> verdicts = Verdicts();
    ASSERT_FALSE(verdicts.empty());
    for (const std::string& v : verdicts) EXPECT_EQ(v, c.verdict);
    EXPECT_EQ(Cell(1, 2, 18 + 3), c.arrived);
    std::string digits = c.arrived;
    std::erase(digits, ',');
    const double arrived = std::stod(digits);
    const TestResults r = testResults().Copy();
    ASSERT_FALSE(r.errorCounts[std::size_t(c.configuredRow)].empty());
    for (double v : r.errorCounts[std::size_t(c.configuredRow)]) EXPECT_EQ(v, arrived);
    const ChartSpec chart = DataChartSpec(1, r, ChartContext{});
    ASSERT_EQ(chart.groups.size(), 1u);
    ASSERT_EQ(chart.groups[0].sets.size(), 1u);
    ASSERT_FALSE(chart.groups[0].sets[0].values.empty());
    for (double v : chart.groups[0].sets[0].values) EXPECT_EQ(v, arrived);
  }
}

// Both directions: each direction's row counts what reached its receiver.
TEST_F(TestRun, ErrorFilteringBothWaysCountsEachReceiver) {
  const zemu::ErrorFilters filters = zemu::SwitchProfileNamed("crc-forwarding")->filters;
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    ThroughErrorFilters(t, filters, port, frames);
  };
  auto& page = host.pages[TestPage::ErrorFiltering];
  page.checks[1034] = true;
  page.texts[1025] = "100", page.texts[1029] = "100", page.texts[1030] = "10";
  ASSERT_NO_FATAL_FAILURE(Run(TestPage::ErrorFiltering));
  EXPECT_EQ(Cell(1, 2, 18 + 3), "1,488,095");
  EXPECT_EQ(Cell(1, 2, 18 + 4), "1,488,095");
  const TestResults r = testResults().Copy();
  ASSERT_FALSE(r.errorCounts[4].empty());
  EXPECT_EQ(r.errorCounts[4][0], 1488095.0);
}

// ---- Number of Pairs -----------------------------------------------------------

// A tester without a chassis has no pair list of the chassis: its tests run
// on its one pair of ports, Port A and Port B, and the summary says so.
TEST_F(TestRun, TheSummaryStatesThePairsThatRan) {
  struct Case {
    int page, tab, pairCount;
    const char* pairs;
  };
  const Case cases[] = {
      {TestPage::ErrorFiltering, TestTab::ErrorFiltering, 0, "1"},
      {TestPage::Forwarding, TestTab::Forwarding, 0, "1"},
      {TestPage::BroadcastForwarding, TestTab::BroadcastForwarding, 0, "1"},
      {TestPage::BroadcastLatency, TestTab::BroadcastLatency, 0, "1"},
      {TestPage::ForwardPressure, TestTab::ForwardPressure, 0, "1"},
      // The chassis' pairs, where it gave them.
      {TestPage::Forwarding, TestTab::Forwarding, 3, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    host.Clear();
    tester.Clear();
    SetUp();
    host.pages[c.page].pairCount = c.pairCount;
    ASSERT_NO_FATAL_FAILURE(Run(c.page));
    const std::string prefix = "summary:" + std::to_string(c.tab) + ":6:";
    EXPECT_EQ(Logs(prefix), std::vector<std::string>{prefix + c.pairs});
  }
}

TEST_F(TestRun, BroadcastForwardingListsTheLostFrames) {
  auto& page = host.pages[TestPage::BroadcastForwarding];
  page.texts[1025] = "50", page.texts[1029] = "100", page.texts[1030] = "50";
  const double capacity[2] = {60.0, 60.0};
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    LossAbove(t, port, frames, capacity, kFullRate64);
  };
  Run(TestPage::BroadcastForwarding);
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"P", "F"}));
  // The last cycle (100 %): 1,488,095 expected, a tenth lost.
  EXPECT_EQ(Cell(5, 2, 18 + 3), "1,488,095");
  EXPECT_EQ(Cell(5, 2, 18 + 4), "1,339,286");
  EXPECT_EQ(Cell(5, 2, 18 + 5), "148,809");
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[6], (std::vector<double>{1488095}));  // the Maximum Performance Value
  EXPECT_EQ(r.series[7], (std::vector<double>{1339286}));
}

TEST_F(TestRun, BroadcastLatencyShowsTheTicksOfTheReceiver) {
  tester.onRead = [](RecordingTester& t) {
    Set(t.counters[1], kGoodOffset, 100);
    testResults().Write([](TestResults& r) {
      r.counterSummary[1][CounterSummary::cutThroughTicks] = 20;
      r.counterSummary[1][CounterSummary::storeForwardTicks] = 30;
    });
  };
  Run(TestPage::BroadcastLatency);
  EXPECT_EQ(Cell(6, 2, 18 + 3), "0.48");
  EXPECT_EQ(Cell(6, 2, 18 + 4), "0.88");
  const TestResults r = testResults().Copy();
  ASSERT_EQ(r.series[10].size(), 1u);
  EXPECT_NEAR(r.series[10][0], 0.48, 1e-9);
  EXPECT_NEAR(r.series[12][0], 0.88, 1e-9);
}

TEST_F(TestRun, ForwardPressureSendsAtGap88AndExpectsItsFrames) {
  host.pages[TestPage::ForwardPressure].texts[1036] = "88";
  // A compliant switch sends at most line rate at the standard gap.
  tester.onStart = [](RecordingTester& t, int port, std::uint64_t frames) {
    if (port != 0 || frames < 100) return;
    Set(t.counters[0], kTxOffset, frames);
    Set(t.counters[1], kGoodOffset, std::min<std::uint64_t>(frames, 1488095));
  };
  Run(TestPage::ForwardPressure);
  ASSERT_FALSE(tester.entries.empty());
  EXPECT_EQ(tester.entries.back().gapBits, 88u);
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[15], (std::vector<double>{1506024}));
  EXPECT_EQ(r.series[16], (std::vector<double>{1488095}));
  // 1,506,024 frames a second are 101.20 % of the line's 1,488,095.
  EXPECT_EQ(Cell(7, 2, 18 + 2), "101.20");
  EXPECT_EQ(Cell(7, 2, 18 + 3), "1,488,095");
}

// Forward Pressure's own trial: one start for both ports, no stop (the
// tester sends the planned frames and ends), and no read-counter wait.
TEST_F(TestRun, ForwardPressureStartsBothPortsAtOnceAndNeverStopsThem) {
  auto& page = host.pages[TestPage::ForwardPressure];
  page.texts[1036] = "96";
  page.texts[1037] = "1000";  // the page's read-counter wait plays no part
  page.checks[1024] = true;
  Run(TestPage::ForwardPressure);
  const auto calls = tester.Calls({"ClearCounterStatistics", "StartTxConfig", "StartTxPkt", "StopTxPkt"});
  const std::vector<runner_test::Call> expected = {
      {"ClearCounterStatistics", {0}},  {"ClearCounterStatistics", {1}},  // the run's start
      {"ClearCounterStatistics", {0}},  {"ClearCounterStatistics", {1}},
      {"StartTxConfig", {0, 1 << 16, 0, 1488095, 0}}, {"StartTxConfig", {1, 0, 0, 1488095, 0}},
      {"StartTxPkt", {255, 0, 0, 1488095, 0}},
  };
  EXPECT_EQ(calls, expected);
  EXPECT_FALSE(host.Has("status:Wait for read counter."));
}

TEST_F(TestRun, TestsAfterErrorFilteringSendSoundFrames) {
  host.inputs.crcError = true;
  auto& errors = host.pages[TestPage::ErrorFiltering];
  errors.texts[1025] = "100", errors.texts[1029] = "100", errors.texts[1030] = "10";
  host.pages[TestPage::ForwardPressure].texts[1036] = "88";
  std::vector<std::pair<std::uint32_t, std::uint8_t>> sent;  // gap, error insertion of each started trial
  tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
    if (port == 0 && frames >= 100 && !t.entries.empty()) sent.emplace_back(t.entries.back().gapBits, t.entries.back().errorType);
  };
  appState().testEnabled[TestPage::ErrorFiltering] = true;
  Run(TestPage::ForwardPressure);
  ASSERT_FALSE(sent.empty());
  // Error Filtering's CRC errors (insertion code 1), then Forward Pressure's
  // frames at the 88-bit gap without them.
  EXPECT_EQ(sent.front().second, 1);
  EXPECT_EQ(sent.back(), (std::pair<std::uint32_t, std::uint8_t>{88, 0}));
}

TEST_F(TestRun, AddressLearningEndsAtTheLearningRateWithAgingWaits) {
  auto& page = host.pages[TestPage::AddressLearning];
  page.texts[1013] = "1", page.texts[1017] = "300";
  page.texts[1025] = "1000", page.texts[1029] = "100", page.texts[1030] = "2000";
  // Above 1,600 frames/s the switch floods some verification frames.
  tester.onRead = [](RecordingTester& t) {
    Set(t.counters[0], kTxOffset, 300);
    Set(t.counters[1], kGoodOffset, binarySearchState().forwardLoad.load() > 1600.0 ? 5 : 0);
  };
  Run(TestPage::AddressLearning);
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[18],
            (std::vector<double>{1000, 1500, 1750, 1625, 1562, 1593, 1609, 1601, 1597, 1599, 1600, 1601}));
  EXPECT_EQ(Logs("raw:Max:").back(), "raw:Max:1601.00,Init:1600.00,Min:1599.00");
  EXPECT_EQ(Logs("log:Aging wait 2 sec.").size(), 11u);  // none after the last
  EXPECT_EQ(Cell(3, 0, 16 + 1), "Number of Address");
  EXPECT_EQ(Cell(3, 2, 16 + 2), "1000");
  // The seventh repetition starts a second block; the log says where each
  // repetition's cells go (the first result row, the block's offset).
  EXPECT_EQ(Cell(3, 2, 16 + 5 + 2), "1609");
  std::vector<std::string> placed(6, "log:Result:16,Contnext:0");
  placed.insert(placed.end(), 6, "log:Result:16,Contnext:5");
  EXPECT_EQ(Logs("log:Result:"), placed);
}

TEST_F(TestRun, AddressCachingEndsAtTheTableSize) {
  auto& page = host.pages[TestPage::AddressCaching];
  page.texts[1013] = "0", page.texts[1018] = "100000";
  page.texts[1025] = "8192", page.texts[1029] = "1024", page.texts[1030] = "16384";
  page.texts[1017] = "1";  // left behind an unchecked Resolution box
  tester.onRead = [](RecordingTester& t) {
    Set(t.counters[0], kTxOffset, std::uint64_t(binarySearchState().forwardLoad.load()));
    Set(t.counters[1], kGoodOffset, binarySearchState().forwardLoad.load() > 10000.0 ? 1 : 0);
  };
  Run(TestPage::AddressCaching);
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[21], (std::vector<double>{8192, 12288, 10240, 9216, 9728, 9984, 10112, 10048, 10016, 10000,
                                               10008, 10004, 10002, 10001, 10000}));
  EXPECT_EQ(Logs("raw:Max:").back(), "raw:Max:10002.00,Init:10001.00,Min:10000.00");
  // The summary says the deviation is off, and the run tolerated nothing.
  EXPECT_TRUE(host.Has("summary:6:9:Disable"));
  EXPECT_TRUE(host.Has("summary:6:10:Binary Search"));
  EXPECT_TRUE(host.Has("summary:6:8:8192 / 1024 / 16384"));
}

TEST_F(TestRun, AddressCachingOnceReportsTheUndeliveredFrames) {
  auto& page = host.pages[TestPage::AddressCaching];
  page.checks[1035] = true;
  page.texts[1013] = "0", page.texts[1018] = "100000";
  page.texts[1025] = "8000", page.texts[1029] = "1024", page.texts[1030] = "16384";
  tester.onRead = [](RecordingTester& t) {
    Set(t.counters[0], kTxOffset, 8000);
    Set(t.counters[1], kGoodOffset, 7990);
  };
  Run(TestPage::AddressCaching);
  EXPECT_EQ(Verdicts(), (std::vector<std::string>{"Once Result: 10"}));
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[21], (std::vector<double>{8000}));
  EXPECT_EQ(r.series[23], (std::vector<double>{10}));
  EXPECT_EQ(Cell(4, 0, 18 + 4), "Once Result(packets)");
  EXPECT_EQ(Cell(4, 2, 18 + 4), "10");
  EXPECT_TRUE(Logs("log:Aging wait").empty());
}

// The hidden "Bi-Direction" box of the broadcast tests' pages decides as
// the visible ones do: both ports send and both directions have results.
TEST_F(TestRun, BroadcastTestsSendBothWaysWhenTheirHiddenBiDirectionBoxIsChecked) {
  for (const auto& [page, tab] : {std::pair{TestPage::BroadcastForwarding, TestTab::BroadcastForwarding},
                                  std::pair{TestPage::BroadcastLatency, TestTab::BroadcastLatency}}) {
    SCOPED_TRACE(page);
    tester.Clear();
    host.pages[page].checks[1024] = true;
    for (auto& enabled : appState().testEnabled) enabled = false;
    TestRunner runner(host);
    appState().testEnabled[std::size_t(page)] = true;
    runner.StartTestRun();
    runner.WaitForRunThread();
    std::set<std::int64_t> ports;
    for (const auto& call : tester.Calls({"StartTxPkt"}))
      if (call.args[3] >= 100) ports.insert(call.args[0]);  // not the learning frames
    EXPECT_EQ(ports, (std::set<std::int64_t>{0, 1}));
    EXPECT_TRUE(testResults().Copy().biDirectional[std::size_t(tab)]);
  }
}

// A run ended by a lost link right after a trial's start: the cycle of
// Broadcast Forwarding and the repetition of the address tests that it cut
// short are neither recorded nor judged (their counts are not those of a
// whole trial).
class CutShortTrial : public TestRun {
 protected:
  void LoseALinkAtTheStartOf(int page, int start) {
    tester.afterCall = [start, seen = 0](const runner_test::Call& call) mutable {
      if (call.name != "StartTxPkt" || call.args[3] < 100 || ++seen != start) return;
      appState().testRunning = false;
      appState().linkLostDuringRun = true;
      run_thread::NotifyRunWaiters();
    };
    tester.onRead = [](RecordingTester& t) {
      Set(t.counters[0], kTxOffset, 1000);
      Set(t.counters[1], kGoodOffset, 0);
    };
    appState().testEnabled[std::size_t(page)] = true;
    TestRunner runner(host);
    runner.StartTestRun();
    runner.WaitForRunThread();
    tester.afterCall = nullptr;
    ASSERT_EQ(Messages(), std::vector<std::string>{"message:3255"});
  }
};

TEST_F(CutShortTrial, BroadcastForwardingCycleRecordsNothing) {
  LoseALinkAtTheStartOf(TestPage::BroadcastForwarding, 1);
  EXPECT_TRUE(Verdicts().empty());
  EXPECT_EQ(Cell(5, 2, 18 + 3), "");  // Exp
  EXPECT_EQ(Cell(5, 2, 18 + 5), "");  // Lost
  EXPECT_EQ(testResults().Copy().series[7], (std::vector<double>{0}));
}

// Its counters are the last poll before the ports stopped: no verdict, no
// count in the grid or the chart, no load result, in either method.
TEST_F(CutShortTrial, ForwardingCycleIsNeitherJudgedNorRecorded) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "Binary Search" : "Step Up");
    host.Clear();
    tester.Clear();
    SetUp();
    if (binary) ForwardingSearch("50", "100", "1");
    ASSERT_NO_FATAL_FAILURE(LoseALinkAtTheStartOf(TestPage::Forwarding, 1));
    EXPECT_TRUE(Verdicts().empty());
    const int firstRow = binary ? 21 : 18;
    EXPECT_EQ(Cell(2, 2, firstRow + 3), "");
    const TestResults r = testResults().Copy();
    EXPECT_EQ(r.series[3], std::vector<double>(r.series[1].size(), 0.0));
    EXPECT_TRUE(r.forwardingFrameResults.empty());
  }
}

TEST_F(CutShortTrial, AddressRepetitionIsNeitherJudgedNorRecorded) {
  // The learning round of the first repetition starts, then the link goes.
  LoseALinkAtTheStartOf(TestPage::AddressLearning, 1);
  EXPECT_TRUE(Verdicts().empty());
  EXPECT_TRUE(Logs("raw:Max:").empty());
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[18], (std::vector<double>{1000}));
  EXPECT_EQ(r.series[20], (std::vector<double>{0}));
}

// The Stop command at a moment of a trial: `at` sees every tester call and
// host event of the run thread and says when to stop (once).
class StoppedTrial : public TestRun {
 protected:
  struct StoppingHost : runner_test::RecordingHost {
    std::function<void(const std::string&)> onEvent;
    void StopMonitorTimer() override {
      RecordingHost::StopMonitorTimer();
      if (onEvent) onEvent("timer3:stop");
    }
  };
  void StopWhen(int page, std::function<bool(const std::string& what, const runner_test::Call*)> at) {
    StoppingHost stopping;
    stopping.inputs = host.inputs;
    stopping.pages = host.pages;
    TestRunner runner(stopping);
    bool stopped = false;
    const auto maybeStop = [&](const std::string& what, const runner_test::Call* call) {
      if (stopped || !at(what, call)) return;
      stopped = true;
      runner.StopTestRun();
    };
    tester.afterCall = [&](const runner_test::Call& call) { maybeStop(call.name, &call); };
    stopping.onEvent = [&](const std::string& event) { maybeStop(event, nullptr); };
    appState().testEnabled[std::size_t(page)] = true;
    runner.StartTestRun();
    runner.WaitForRunThread();
    tester.afterCall = nullptr;
    stopping.onEvent = nullptr;
    events = stopping.Events();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(stopping.Starting("message:"), std::vector<std::string>{"message:3261"});
  }
  bool Logged(const std::string& prefix) const {
    for (const auto& e : events)
      if (e.starts_with(prefix)) return true;
    return false;
  }
  std::vector<std::string> events;
};

// Stopped before its frames go out, as they start, or after its sending
// time but before its counters are read, a Forward Pressure trial is not
// whole: nothing of it reaches the page, the series, the chart or the log.
TEST_F(StoppedTrial, ForwardPressureTrialCutShortRecordsNothing) {
  struct Moment {
    const char* name;
    const char* at;  // the tester call or host event after which Stop comes
  };
  for (const Moment m : {Moment{"configured, not started", "StartTxConfig"},
                         Moment{"as its frames start", "StartTxPkt"},
                         Moment{"after the sending time", "timer3:stop"}}) {
    SCOPED_TRACE(m.name);
    host.Clear();
    tester.Clear();
    SetUp();
    tester.onRead = [](RecordingTester& t) {
      Set(t.counters[0], kTxOffset, 222949);
      Set(t.counters[1], kGoodOffset, 226317);
      Set(t.counters[1], kRxOffset, 226311);
    };
    ASSERT_NO_FATAL_FAILURE(StopWhen(TestPage::ForwardPressure, [&](const std::string& what, const runner_test::Call* call) {
      // The trial's own start, not the learning frames'.
      return what == m.at && (!call || call->name != "StartTxPkt" || call->args[3] >= 100);
    }));
    EXPECT_FALSE(Logged("log:Frame Size 64  Expected")) << "a result in the log";
    EXPECT_FALSE(Logged("chart:")) << "the chart redrawn with it";
    EXPECT_EQ(Cell(7, 2, 18 + 3), "");
    const TestResults r = testResults().Copy();
    EXPECT_EQ(r.series[15], (std::vector<double>{0}));
    EXPECT_EQ(r.series[16], (std::vector<double>{0}));
    const ChartSpec chart = DataChartSpec(7, r, ChartContext{});
    ASSERT_EQ(chart.maximumPerformance.size(), 1u);
    EXPECT_FALSE(chart.maximumPerformance[0].has_value()) << "a mark for the size";
  }
}

// Stopped as its frames go out, a Forward Pressure trial leaves no column in
// the grid (no size and load without a count, for this size or the next),
// and the Counter page shows counters read once they had settled: the
// tester library's records come from polls of one port after the other, so
// while frames flow the receiver's may be newer than the sender's. Here the
// records are those of a poll made while the frames flowed until a poll
// period (1.1 s) has passed since the stop, then the final ones.
TEST_F(StoppedTrial, ForwardPressureTrialCutShortLeavesNoColumnAndCountersThatAgree) {
  auto& page = host.pages[TestPage::ForwardPressure];
  page.texts[1016] = "64", page.texts[1017] = "128", page.texts[1018] = "64";
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::optional<Clock::time_point> stopped;
  const auto settled = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    const auto period = std::chrono::duration<double>(1.1 * run_thread::TimeScale());
    return stopped && Clock::now() - *stopped >= period;
  };
  tester.onRead = [&](RecordingTester& t) {
    const bool final = settled();
    Set(t.counters[0], kTxOffset, final ? 89'000 : 84'788);
    Set(t.counters[1], kRxOffset, final ? 89'000 : 88'133);
    Set(t.counters[1], kGoodOffset, final ? 89'000 : 88'136);
  };
  TesterApi api = tester.Api();
  api.StopTxPkt = [&, stop = api.StopTxPkt](std::int32_t port) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!stopped) stopped = Clock::now();
    }
    return stop(port);
  };
  SetTesterApi(api);
  ASSERT_NO_FATAL_FAILURE(StopWhen(TestPage::ForwardPressure, [&](const std::string& what, const runner_test::Call* call) {
    return what == "StartTxPkt" && call && call->args[3] >= 100;
  }));
  for (int column : {2, 3})
    for (int row : {18 + 1, 18 + 2, 18 + 3}) EXPECT_EQ(Cell(7, column, row), "") << column << "," << row;
  const GridModel& counters = counterGrid();
  const auto number = [&](int column, int row) {
    std::string text = counters.Text(column, row).toStdString();
    std::erase(text, ',');
    return text.empty() ? -1.0 : std::stod(text);
  };
  constexpr int kSender = 2, kReceiver = 3, kTxPacket = 5, kRxPacket = 7, kGoodPacket = 9;
  const double sent = number(kTxPacket, kSender);
  EXPECT_GT(sent, 0.0);
  EXPECT_LE(number(kRxPacket, kReceiver), sent) << "more received than sent";
  EXPECT_LE(number(kGoodPacket, kReceiver), sent) << "more good frames than sent";
}

// A size gets its "Maximum Performance Value" once a trial of it is
// recorded: not for a size whose only trial was cut short, nor for a size
// the run never reached.
TEST_F(StoppedTrial, ForwardingMarksOnlyTheSizesThatATrialMeasured) {
  struct Case {
    int stopAtStart;  // the trial (50 % and 100 % of 64, then of 128) at whose start Stop comes
    std::vector<double> marks;
  };
  for (const Case& c : {Case{1, {0, 0}}, Case{2, {1488095, 0}}, Case{3, {1488095, 0}}}) {
    SCOPED_TRACE(c.stopAtStart);
    host.Clear();
    tester.Clear();
    SetUp();
    const double capacity[2] = {100.0, 100.0};
    tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
      const auto size = t.entries.empty() ? 64 : t.entries.back().frameLength + 4;
      LossAbove(t, port, frames, capacity, std::floor(125000000.0 / (size + 20)));
    };
    int starts = 0;
    ASSERT_NO_FATAL_FAILURE(StopWhen(TestPage::Forwarding, [&](const std::string& what, const runner_test::Call* call) {
      return call && what == "StartTxPkt" && call->args[3] >= 100 && ++starts == c.stopAtStart;
    }));
    const TestResults r = testResults().Copy();
    EXPECT_EQ(r.series[1], (std::vector<double>{64, 128}));
    EXPECT_EQ(r.series[2], c.marks);
    const ChartSpec chart = DataChartSpec(2, r, ChartContext{});
    ASSERT_EQ(chart.maximumPerformance.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
      EXPECT_EQ(chart.maximumPerformance[i].has_value(), c.marks[i] > 0) << "size " << r.series[1][i];
  }
}

// A trial in which nothing went out is never "Passed", whatever arrived:
// a start the tester refused, or a transmitting port that counted nothing
// (the errored frames the tester does not count are judged by the start).
struct NothingSentCase {
  const char* name;
  int page;
  bool crc;         // Error Filtering with CRC errors
  bool refuseStart;
  const char* why;
};

class NothingSent : public TestRun, public ::testing::WithParamInterface<NothingSentCase> {};

TEST_P(NothingSent, TheTrialFailsAndTheLogSaysWhy) {
  const NothingSentCase& c = GetParam();
  host.inputs.crcError = c.crc;
  TesterApi api = tester.Api();
  if (c.refuseStart) api.StartTxPkt = [](auto...) { return 0; };
  SetTesterApi(api);
  // Nothing arrives, and no port counts a frame.
  Run(c.page);
  const auto verdicts = Verdicts();
  ASSERT_FALSE(verdicts.empty());
  for (const auto& v : verdicts) EXPECT_EQ(v, "F");
  EXPECT_FALSE(Logs(std::string("log:(Port A -> Port B) ") + c.why).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Trials, NothingSent,
    ::testing::Values(
        NothingSentCase{"CrcStartRefused", TestPage::ErrorFiltering, true, true,
                        "was not confirmed started by the tester: the trial failed"},
        NothingSentCase{"AddressCachingStartRefused", TestPage::AddressCaching, false, true,
                        "was not confirmed started by the tester: the trial failed"},
        NothingSentCase{"AddressLearningCountedNothing", TestPage::AddressLearning, false, false,
                        "sent no frame by the tester's count: the trial failed"}),
    [](const ::testing::TestParamInfo<NothingSentCase>& info) { return std::string(info.param.name); });

// The texts of a trial name the error type: the log line and the title of
// the trial's Counter block.
TEST_F(TestRun, ErrorFilteringTrialsNameTheirErrorType) {
  host.inputs.crcError = true;
  host.inputs.overSize = true;
  auto& page = host.pages[TestPage::ErrorFiltering];
  page.texts[1025] = "100", page.texts[1029] = "100", page.texts[1030] = "10";
  Run(TestPage::ErrorFiltering);
  const char* const types[] = {"CRC Error", "Over Size"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(types[i]);
    const std::string line = std::string("Benchmark : Error Filtering ( ") + types[i] +
                             " )  Trial : 1  Repetition : 1  Duration : 1.0000 sec.";
    EXPECT_TRUE(host.Has("log:" + line));
    // A range of one load runs it once: each type has one Counter block.
    EXPECT_EQ(counterGrid().Text(0, i * kCounterBlockRows + 1).toStdString(), line);
    EXPECT_EQ(Cell(1, 0, 18 + i * 6 + 1), std::string("Frame Size(bytes)(") + types[i] + ")");
  }
}

// The summary rows of the frame-size tests: row 10 the sizes (or
// "Custom"), row 11 Broadcast Latency's load and Forward Pressure's gap.
TEST_F(TestRun, FrameSizeTestsFillTheirSizeAndLoadRows) {
  auto& latency = host.pages[TestPage::BroadcastLatency];
  latency.texts[1016] = "64", latency.texts[1017] = "128", latency.texts[1018] = "64";
  host.pages[TestPage::ForwardPressure].texts[1036] = "96";
  auto& broadcast = host.pages[TestPage::BroadcastForwarding];
  broadcast.checks[1022] = true;
  broadcast.customFrameSizes = {"64", "1518"};
  for (int page : {TestPage::Forwarding, TestPage::BroadcastForwarding, TestPage::BroadcastLatency})
    appState().testEnabled[std::size_t(page)] = true;
  Run(TestPage::ForwardPressure);
  struct Case {
    int tab;
    const char* row10;
    const char* row11;  // null: not a summary value of its own
  };
  const Case cases[] = {{TestTab::Forwarding, "64 / 128 / 64", nullptr},
                        {TestTab::BroadcastForwarding, "Custom", nullptr},
                        {TestTab::BroadcastLatency, "64 / 128 / 64", "10"},
                        {TestTab::ForwardPressure, "64 / 64 / 64", "96"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    const std::string prefix = "summary:" + std::to_string(c.tab) + ":";
    EXPECT_EQ(Logs(prefix + "10:"), std::vector<std::string>{prefix + "10:" + c.row10});
    if (c.row11) {
      EXPECT_EQ(Logs(prefix + "11:"), std::vector<std::string>{prefix + "11:" + c.row11});
    }
  }
  EXPECT_EQ(Cell(2, 3, 11), "50% / 100% / 50%");
}

// A second run in the same program: the result grids, the Forwarding
// records and the Error Filtering types hold the second run alone.
class SecondRun : public TestRun {
 protected:
  void RunTwice(int page, const std::function<void()>& between) {
    ASSERT_NO_FATAL_FAILURE(Run(page));
    between();
    host.Clear();
    ASSERT_NO_FATAL_FAILURE(Run(page));
  }
  static int RowsLabelled(int page, const std::string& label) {
    int count = 0;
    const GridModel& g = resultGrid(page);
    for (int row = 0; row < g.RowCount(); ++row) count += g.Text(0, row).toStdString() == label;
    return count;
  }
};

TEST_F(SecondRun, StepUpOverFewerSizesShowsOnlyItsSizes) {
  auto& page = host.pages[TestPage::Forwarding];
  page.texts[1016] = "64", page.texts[1017] = "320", page.texts[1018] = "64";
  RunTwice(TestPage::Forwarding, [&] { page.texts[1017] = "128"; });
  // One block of two sizes below the 18 label rows: the load, one count.
  EXPECT_EQ(resultGrid(2).RowCount(), 18 + 6);
  EXPECT_EQ(Cell(2, 2, 19), "64");
  EXPECT_EQ(Cell(2, 3, 19), "128");
  for (int column = 4; column <= 6; ++column)
    for (int row = 19; row <= 21; ++row) EXPECT_EQ(Cell(2, column, row), "") << column << "," << row;
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[1], (std::vector<double>{64, 128}));
  EXPECT_EQ(r.forwardingFrameResults.size(), 4u);  // two sizes at 50 and 100 %
}

TEST_F(SecondRun, BinarySearchHasItsSummaryRowsOnce) {
  ForwardingSearch("100", "100", "1");
  tester.onStart = [](RecordingTester& t, int port, std::uint64_t frames) {
    const double capacity[2] = {100.0, 100.0};
    LossAbove(t, port, frames, capacity, kFullRate64);
  };
  RunTwice(TestPage::Forwarding, [] {});
  EXPECT_EQ(RowsLabelled(2, "Acceptable Frame Loss(Packets) : "), 1);
  EXPECT_EQ(RowsLabelled(2, "Frame Size(bytes)"), 1);
  EXPECT_EQ(resultGrid(2).RowCount(), 21 + 6);
  EXPECT_EQ(Cell(2, 0, 19), std::string(107, '='));
  EXPECT_EQ(Cell(2, 0, 20), "Summary as percentage");
  EXPECT_EQ(testResults().Copy().forwardingFrameResults.size(), 1u);
}

TEST_F(SecondRun, ErrorFilteringOfAnotherTypeOffersOnlyThatType) {
  host.inputs.crcError = true;
  RunTwice(TestPage::ErrorFiltering, [&] {
    host.inputs.crcError = false;
    host.inputs.underSize = true;
  });
  const TestResults r = testResults().Copy();
  std::array<bool, ErrorType::kCount> only{};
  only[ErrorType::UnderSize] = true;
  EXPECT_EQ(r.errorTypeTested, only);
  EXPECT_EQ(r.errorTypeShown, only);
  EXPECT_EQ(r.errorPointCount[ErrorType::CrcError], 0);
  EXPECT_EQ(r.errorPointCount[ErrorType::UnderSize], 2);
  EXPECT_EQ(RowsLabelled(1, "Frame Size(bytes)(CRC Error)"), 0);
  EXPECT_EQ(RowsLabelled(1, "Frame Size(bytes)(Under Size)"), 1);
  EXPECT_EQ(resultGrid(1).RowCount(), 18 + 6);
}


// RFC 2544's throughput is the highest load that passed. Binary Search on
// the eighty-percent switch, trials of 1 s, initial 50 %, maximum 100 %,
// minimum 1 %, resolution 1 %, backoff 0.5, 1,000 frames may be lost.
// Whole gap bytes let a frame of S bytes go out in slots of S + 8 + g
// bytes, at a load of (S + 20) / (S + 8 + g); a slot of 105 bytes sends
// floor(125,000,000 / 105) = 1,190,476 frames a second, within the
// switch's 1,190,477; 104 bytes send 1,201,923, of which some 11,400 are
// lost. Broadcasts: 250 bytes send 500,000 a second, 249 bytes 502,008
// (some 1,940 lost).
struct ThroughputCase {
  const char* name;
  int page;
  int frameSize;
  const char* throughput;  // the load of the trial that passed highest
  double received;         // that trial's frames, all of which arrived
};

class Throughput : public TestRun, public ::testing::WithParamInterface<ThroughputCase> {};

TEST_P(Throughput, IsTheHighestLoadThatPassedWithThatTrialsCounts) {
  const ThroughputCase& c = GetParam();
  auto& page = host.pages[c.page];
  page.checks[1035] = true;
  const std::string size = std::to_string(c.frameSize);
  page.texts[1016] = size, page.texts[1017] = size, page.texts[1018] = "1";
  page.texts[1025] = "50", page.texts[1029] = "100", page.texts[1030] = "1";
  page.texts[1028] = "1000", page.texts[1036] = "1", page.texts[1037] = "0.5";
  tester.onStart = EightyPercentSwitch;
  Run(c.page);
  const bool forwarding = c.page == TestPage::Forwarding;
  const int grid = forwarding ? 2 : 5;
  EXPECT_EQ(Cell(grid, 2, 21 + 1), size);
  EXPECT_EQ(Cell(grid, 2, 21 + 2), c.throughput) << Verdicts().size() << " trials";
  const TestResults r = testResults().Copy();
  if (forwarding) {
    EXPECT_EQ(CountOf(Cell(grid, 2, 21 + 3)), c.received);
    ASSERT_EQ(r.series[3].size(), 1u);
    EXPECT_EQ(r.series[3][0], c.received);
  } else {
    EXPECT_EQ(CountOf(Cell(grid, 2, 21 + 3)), c.received);  // expected: the trial's own plan
    EXPECT_EQ(CountOf(Cell(grid, 2, 21 + 4)), c.received);
    EXPECT_EQ(Cell(grid, 2, 21 + 5), "0");
    ASSERT_EQ(r.series[7].size(), 1u);
    EXPECT_EQ(r.series[7][0], c.received);
  }
  EXPECT_TRUE(host.Has("log:Frame Size " + size + " (Port A -> Port B) Throughput : " + c.throughput + " %"));
  // Every load stated for a trial is the load its gap sent.
  if (forwarding) {
    ASSERT_EQ(r.forwardingFrameResults.size(), tester.entries.size());
    for (std::size_t i = 0; i < tester.entries.size(); ++i) {
      const double gapBytes = double(tester.entries[i].gapBits >> 3);
      const double sent = 100.0 * (c.frameSize + 20) / (c.frameSize + 8 + gapBytes);
      EXPECT_EQ(test_steps::LoadText(r.forwardingFrameResults[i].forwardLoad), test_steps::LoadText(sent)) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EightyPercent, Throughput,
    ::testing::Values(
        // 65 bytes: 50.00 (slot 170) P, 74.56 (114) P, 86.73 (98) F, 80.65 -> 80.19 (106) P,
        // 83.46 -> 83.33 (102) F, 81.76 -> 81.73 (104) F, 80.96 -> 80.95 (105) P; the
        // maximum 81.73 runs last and fails.
        ThroughputCase{"Forwarding65", TestPage::Forwarding, 65, "80.95", 1'190'476},
        // 78 bytes: 50.00 (196) P, 74.81 (131) P, 86.73 (113) P, 93.33 (105) P,
        // 96.08 (102) F, 94.23 (104) F; 94.23 - 93.33 < 1: 93.33 runs last and passes.
        ThroughputCase{"Forwarding78", TestPage::Forwarding, 78, "93.33", 1'190'476},
        // Broadcasts of 128 bytes: 50.00 (296) P, 74.75 (198) F, 62.18 (238) F,
        // 56.06 (264) P, 58.96 (251) P, 60.41 (245) F, 59.68 (248) F; 59.68 - 58.96 < 1:
        // 58.96 runs last and passes: floor(125,000,000 / 251) = 498,007 frames.
        ThroughputCase{"BroadcastForwarding128", TestPage::BroadcastForwarding, 128, "58.96", 498'007}),
    [](const ::testing::TestParamInfo<ThroughputCase>& info) { return std::string(info.param.name); });

// A load range of one load (start = stop) runs it once: one trial, one
// value in the one column its header has.
TEST_F(TestRun, ErrorFilteringRunsARangeOfOneLoadOnce) {
  host.inputs.crcError = true;
  auto& page = host.pages[TestPage::ErrorFiltering];
  page.texts[1025] = "100", page.texts[1029] = "100", page.texts[1030] = "10";
  Run(TestPage::ErrorFiltering);
  EXPECT_EQ(Verdicts().size(), 1u);
  EXPECT_EQ(tester.Calls({"StartTxPkt"}).size(), 1u);
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.errorPointCount[ErrorType::CrcError], 1);
  EXPECT_EQ(r.errorCounts[5].size(), 1u);
  EXPECT_EQ(r.series[0], (std::vector<double>{100.0}));
  // Column 2 is the load's; column 3 has neither header nor value.
  EXPECT_EQ(Cell(1, 2, 18 + 2), "100.00");
  EXPECT_EQ(Cell(1, 2, 18 + 3), "0");
  for (int row = 18 + 1; row <= 18 + 3; ++row) EXPECT_EQ(Cell(1, 3, row), "") << row;
}

// ---- Trials cut short, two-way searches, stated loads ------------------------

// Error Filtering of CRC errors both ways against the crc-forwarding switch
// (it passes CRC-errored frames; the receiver counts them as CRC errors),
// 128-byte frames at 80 and 90 %, trials of 1 s; Stop comes in the second
// trial. The tester clears its counters as a real one does. A trial cut
// short records and judges nothing, its load point keeps no size and load
// above an empty count, and its Counter block's Tx is what the ports sent,
// never the plan.
// 128 bytes at 1G: a frame takes 148 bytes of the line at the standard
// gap, 125,000,000 / 148 = 844,594 a second. 80 %: slots of 14800 / 80 =
// 185 bytes, 675,675 a second. 90 %: 164.4 -> 165 bytes, 757,575 a second
// (89.70 % of 844,594); the plan of one second is those 757,575.
TEST_F(StoppedTrial, ErrorFilteringTrialCutShortRecordsNothingAndCountsWhatWasSent) {
  struct Moment {
    const char* name;
    const char* call;   // the tester call of the second trial after which Stop comes
    int nth;            // ... its n-th such call of the run
    std::uint64_t sent[2];  // what ports A and B had sent by then
  };
  const Moment moments[] = {{"configured, not started", "StartTxConfig", 3, {0, 0}},
                            {"both ports sending", "StartTxPkt", 4, {300'000, 299'990}}};
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    host.Clear();
    tester.Clear();
    for (auto& counters : tester.counters) counters = {};
    host.inputs = StartInputs{};
    SetUp();
    host.inputs.crcError = true;
    auto& page = host.pages[TestPage::ErrorFiltering];
    page.checks[1034] = true;
    page.texts[1016] = "128";
    page.texts[1025] = "80", page.texts[1029] = "90", page.texts[1030] = "10";
    TesterApi api = tester.Api();
    api.ClearCounterStatistics = [&, clear = api.ClearCounterStatistics](std::int32_t port) {
      if (port == 0 || port == 1) tester.counters[port] = {};
      return clear(port);
    };
    SetTesterApi(api);
    const zemu::ErrorFilters filters = zemu::SwitchProfileNamed("crc-forwarding")->filters;
    int starts = 0;
    tester.onStart = [&](RecordingTester& t, int port, std::uint64_t frames) {
      ThroughErrorFilters(t, filters, port, frames);
      // The second trial's ports had sent this much when Stop came.
      if (++starts <= 2 || port < 0 || port > 1) return;
      const std::uint64_t sent = m.sent[port];
      Set(t.counters[port], kTxOffset, sent);
      Set(t.counters[port], kTxBytesOffset, sent * 128);
      Set(t.counters[1 - port], kCrcOffset, sent);
    };
    int seen = 0;
    ASSERT_NO_FATAL_FAILURE(StopWhen(TestPage::ErrorFiltering, [&](const std::string& what, const runner_test::Call* call) {
      return call && what == m.call && ++seen == m.nth;
    }));
    // The first trial: 675,675 errored frames through each way, "Failed".
    EXPECT_EQ(Cell(1, 2, 18 + 1), "128");
    EXPECT_EQ(Cell(1, 2, 18 + 2), "80.00");
    EXPECT_EQ(Cell(1, 2, 18 + 3), "675,675");
    EXPECT_EQ(Cell(1, 2, 18 + 4), "675,675");
    // The second: nothing stated.
    for (int row = 18 + 1; row <= 18 + 4; ++row) EXPECT_EQ(Cell(1, 3, row), "") << row;
    EXPECT_EQ(Verdicts(0), std::vector<std::string>{"F"});
    EXPECT_EQ(Verdicts(3), std::vector<std::string>{"F"});
    const TestResults r = testResults().Copy();
    EXPECT_EQ(r.errorCounts[5], std::vector<double>{675'675});
    EXPECT_EQ(r.errorCounts[4], std::vector<double>{675'675});
    EXPECT_EQ(r.errorPointCount[ErrorType::CrcError], 1);
    // The Counter page: the first block's Tx is the plan; the second's is
    // what each port sent.
    const GridModel& counters = counterGrid();
    constexpr int kTxPacket = 5;
    EXPECT_EQ(CountOf(counters.Text(kTxPacket, 2).toStdString()), 675'675.0);
    EXPECT_EQ(CountOf(counters.Text(kTxPacket, 3).toStdString()), 675'675.0);
    EXPECT_EQ(CountOf(counters.Text(kTxPacket, 4 + 2).toStdString()), double(m.sent[0]));
    EXPECT_EQ(CountOf(counters.Text(kTxPacket, 4 + 3).toStdString()), double(m.sent[1]));
  }
}

// Forwarding and Broadcast Forwarding over 64, 128 and 256 bytes both ways,
// one load (100 %) each, stopped as the 256-byte trial starts: the grid
// keeps the sizes it measured and no heading above empty cells.
TEST_F(StoppedTrial, ForwardingStoppedBetweenSizesKeepsNoHeadingOfASizeItDidNotMeasure) {
  for (const int page : {TestPage::Forwarding, TestPage::BroadcastForwarding}) {
    SCOPED_TRACE(page);
    host.Clear();
    tester.Clear();
    SetUp();
    auto& p = host.pages[page];
    p.checks[1024] = true;
    p.texts[1016] = "64", p.texts[1017] = "256", p.texts[1018] = "64";
    p.texts[1025] = "100", p.texts[1029] = "100", p.texts[1030] = "10";
    // Both ports start in every trial: the fifth start is the 256-byte one's.
    int starts = 0;
    ASSERT_NO_FATAL_FAILURE(StopWhen(page, [&](const std::string& what, const runner_test::Call* call) {
      return call && what == "StartTxPkt" && call->args[3] >= 100 && ++starts == 5;
    }));
    const int grid = page == TestPage::Forwarding ? 2 : 5;
    EXPECT_EQ(Cell(grid, 2, 18 + 1), "64");
    EXPECT_EQ(Cell(grid, 3, 18 + 1), "128");
    EXPECT_EQ(Cell(grid, 3, 18 + 2), "100.00");
    EXPECT_EQ(Cell(grid, 4, 18 + 1), "") << "the heading of a size never measured";
    EXPECT_EQ(Cell(grid, 4, 18 + 2), "");
    EXPECT_EQ(Cell(grid, 5, 18 + 1), "");
  }
}

// A two-way Binary Search between ports of different speeds (Port A 1G,
// Port B 100M) through a switch that forwards at line rate: each direction
// finds its own throughput, and its load stands beside its count. 64-byte
// frames; initial 20, maximum 20, minimum 10 %, resolution 1 %, backoff
// 0.5, no loss allowed, trials of 1 s.
// A to B: Port B's 100M line carries 1e8 / (8 x 84) = 148,809 frames a
// second; 10 % of Port A's 1,488,095 (slots of 8400 / 10 = 840 bytes) is
// floor(125,000,000 / 840) = 148,809: it passes, and every load above it
// sends more and fails, so the throughput is 10.00 % with 148,809 frames.
// B to A: everything arrives; 20 % of 100M (slots of 420 bytes) sends
// floor(12,500,000 / 420) = 29,761 frames a second (29,761 / 148,809 =
// 20.00 %), the maximum, passed at once.
TEST_F(TestRun, BinarySearchBothWaysStatesEachDirectionsLoadBesideItsCount) {
  host.inputs.ports[1].speed = "100M";
  appState().linkCodeB = 3;
  ForwardingSearch("20", "20", "10").checks[1024] = true;
  tester.onStart = [](RecordingTester& t, int port, std::uint64_t frames) {
    if (port < 0 || port > 1 || frames < 100) return;
    const double egressFramesPerSecond = port == 0 ? 148'809 : 1'488'095;
    const std::uint64_t arrived = std::min<std::uint64_t>(frames, std::uint64_t(egressFramesPerSecond));
    Set(t.counters[port], kTxOffset, frames);
    Set(t.counters[port], kTxBytesOffset, frames * 64);
    Set(t.counters[1 - port], kGoodOffset, arrived);
    Set(t.counters[1 - port], kRxOffset, arrived);
  };
  Run(TestPage::Forwarding);
  EXPECT_EQ(Cell(2, 2, 21 + 1), "64");
  EXPECT_EQ(Cell(2, 0, 21 + 2), "(Port A -> Port B) Percentage Loaded(%)");
  EXPECT_EQ(Cell(2, 2, 21 + 2), "10.00");
  EXPECT_EQ(Cell(2, 0, 21 + 3), "(Port A -> Port B) (packets)");
  EXPECT_EQ(Cell(2, 2, 21 + 3), "148,809");
  EXPECT_EQ(Cell(2, 0, 21 + 4), "(Port B -> Port A) Percentage Loaded(%)");
  EXPECT_EQ(Cell(2, 2, 21 + 4), "20.00");
  EXPECT_EQ(Cell(2, 0, 21 + 5), "(Port B -> Port A) (packets)");
  EXPECT_EQ(Cell(2, 2, 21 + 5), "29,761");
  const TestResults r = testResults().Copy();
  EXPECT_EQ(r.series[3], std::vector<double>{148'809});
  EXPECT_EQ(r.series[4], std::vector<double>{29'761});
  EXPECT_TRUE(host.Has("log:Frame Size 64 (Port B -> Port A) Throughput : 20.00 %"));
}

// Forward Pressure states the load its gap offers: frames a second at the
// page's gap over the line's frames a second at the standard gap. 1G,
// 88-bit gap (11 bytes): 64 bytes floor(125,000,000 / 83) = 1,506,024 of
// 1,488,095 = 101.20 %; 1518 bytes floor(125,000,000 / 1537) = 81,327 of
// floor(125,000,000 / 1538) = 81,274 = 100.07 %.
TEST_F(TestRun, ForwardPressureStatesTheLoadItsGapOffers) {
  auto& page = host.pages[TestPage::ForwardPressure];
  page.texts[1036] = "88";
  page.texts[1016] = "64", page.texts[1017] = "1518", page.texts[1018] = "1454";
  Run(TestPage::ForwardPressure);
  EXPECT_EQ(Cell(7, 2, 18 + 1), "64");
  EXPECT_EQ(Cell(7, 2, 18 + 2), "101.20");
  EXPECT_EQ(Cell(7, 3, 18 + 1), "1518");
  EXPECT_EQ(Cell(7, 3, 18 + 2), "100.07");
  // The Counter page's load and rate of each trial.
  const GridModel& counters = counterGrid();
  constexpr int kLoad = 3, kRate = 4;
  EXPECT_EQ(counters.Text(kLoad, 2).toStdString(), "101.20");
  EXPECT_EQ(counters.Text(kRate, 2).toStdString(), "1,506,024");
  EXPECT_EQ(counters.Text(kLoad, 4 + 2).toStdString(), "100.07");
  EXPECT_EQ(counters.Text(kRate, 4 + 2).toStdString(), "81,327");
}

}  // namespace
