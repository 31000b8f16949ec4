// The tests' search steps, load plans and result arithmetic, against the
// traces and values the tests are known to produce.
#include "test_results.h"
#include "test_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

namespace {

using namespace test_steps;

std::vector<std::string> Texts(const std::vector<double>& loads) {
  std::vector<std::string> out;
  for (double l : loads) out.push_back(LoadText(l));
  return out;
}

TEST(TestSteps, TwoDecimalCeilingAndCompare) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {3.24 - (3.24 - 0.98) * 0.5, "2.11"},  // a naive ceiling gives 2.12
      {87.5 - 12.5 * 0.5, "81.25"},
      {81.25 - (81.25 - 75.0) * 0.5, "78.13"},
      {(78.13 + 81.25) / 2.0, "79.69"},
      {(79.69 + 81.25) / 2.0, "80.47"},
      {0.001, "0.01"},
      {100.0, "100.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(LoadText(CeilTwoDecimals(c.value)), c.text) << c.value;
  EXPECT_TRUE(SameLoad(0.1 + 0.2, 0.3));
  EXPECT_FALSE(SameLoad(80.47, 80.48));
}

// The search of one direction against a switch that passes up to a load.
std::vector<double> RunBinarySearch(double initial, double max, double min, double resolution, double backoff,
                                    double capacity, SearchDirection* end = nullptr) {
  BinarySearch search(initial, max, min, resolution, backoff, false);
  std::vector<double> tried;
  bool last = false;
  for (int cycle = 0; cycle < 100000; ++cycle) {
    const double load = search.direction(0).load;
    tried.push_back(load);
    search.Step(load <= capacity + 1e-9, false);
    if (last || search.Done()) break;
    last = search.LastCycleNext();
  }
  if (end) *end = search.direction(0);
  return tried;
}

TEST(TestSteps, BinarySearchTraces) {
  // Initial 50, max 100, min 1, resolution 1, backoff 0.5, passing up to 80.
  EXPECT_EQ(Texts(RunBinarySearch(50, 100, 1, 1, 0.5, 80.0)),
            (std::vector<std::string>{"50.00", "75.00", "87.50", "81.25", "78.13", "79.69", "80.47", "79.69"}));
  // Initial = max: a pass ends at once; a failure backs off.
  EXPECT_EQ(Texts(RunBinarySearch(100, 100, 1, 1, 0.5, 100.0)), (std::vector<std::string>{"100.00"}));
  auto backedOff = RunBinarySearch(100, 100, 1, 1, 0.5, 10.0);
  ASSERT_GE(backedOff.size(), 2u);
  EXPECT_EQ(LoadText(backedOff[1]), "50.50");
  // A failure at the minimum ends the search.
  EXPECT_EQ(Texts(RunBinarySearch(1, 100, 1, 1, 0.5, 0.5)), (std::vector<std::string>{"1.00"}));
  // The backoff from 3.24 towards 0.98.
  SearchDirection d{3.24, 10.0, 0.98};
  EXPECT_EQ(BinarySearchStep(d, false, 1.0, 0.5), SearchMark::None);
  EXPECT_EQ(LoadText(d.load), "2.11");
  EXPECT_EQ(LoadText(d.max), "3.24");
}

TEST(TestSteps, BinarySearchAlwaysEndsAndKeepsTheHighestPass) {
  // Tiny resolutions and backoffs, capacities everywhere: every search ends
  // (a backoff too small to move the load still lowers it by 0.01).
  for (double resolution : {0.0, 0.01, 0.3, 1.0, 5.0})
    for (double backoff : {0.0, 0.01, 0.1, 0.5})
      for (double capacity : {0.0, 0.5, 33.33, 80.0, 99.99, 100.0}) {
        auto tried = RunBinarySearch(50, 100, 1, resolution, backoff, capacity);
        EXPECT_LT(tried.size(), 100000u) << resolution << " " << backoff << " " << capacity;
      }
  BinarySearch s(50, 100, 1, 1, 0.5, false);
  for (double load : {50.0, 75.0}) {
    EXPECT_EQ(s.direction(0).load, load);
    s.Step(true, false);
  }
  s.Step(false, false);
  EXPECT_EQ(s.highestPassed(0), 75.0);
}

// The loads 64-byte frames go out at when the gap is whole bytes: 84 / (72
// + g) of the line for a gap of g >= 12 bytes, the smallest g that sends
// no more than the load asked for.
double SentLoad64(double load) {
  if (load >= 100.0) return 100.0;
  const double gap = std::max(12.0, std::ceil(8400.0 / load - 72.0 - 1e-6));
  return 8400.0 / (72.0 + gap);
}

TEST(TestSteps, SearchOverSendableLoadsEndsAtTheHighestThatPasses) {
  for (double resolution : {0.01, 0.3, 1.0, 5.0})
    for (double backoff : {0.1, 0.25, 0.5})
      for (double capacity : {0.5, 33.33, 79.99, 80.0, 80.5, 98.9, 99.5, 99.99, 100.0}) {
        SCOPED_TRACE(::testing::Message() << resolution << " " << backoff << " " << capacity);
        BinarySearch search(50, 100, 1, resolution, backoff, false, {SentLoad64, {}});
        std::vector<double> tried;
        bool last = false;
        for (int cycle = 0; cycle < 10000; ++cycle) {
          const double load = search.direction(0).load;
          tried.push_back(load);
          search.Step(load <= capacity + 1e-9, false);
          if (last || search.Done()) break;
          last = search.LastCycleNext();
        }
        // It ends, and never runs a load a whole gap cannot send.
        ASSERT_LT(tried.size(), 300u);
        for (double load : tried) EXPECT_EQ(LoadText(load), LoadText(SentLoad64(load)));
        if (resolution > 0.01) continue;
        // Searched to the hundredth: the highest sendable load within the
        // capacity (slots of 84 bytes and more).
        double best = -1.0;
        for (int slot = 84; slot < 20000; ++slot)
          if (8400.0 / slot <= capacity + 1e-9) best = std::max(best, 8400.0 / slot);
        if (best < 1.0) continue;  // below the minimum load
        EXPECT_EQ(LoadText(search.highestPassed(0)), LoadText(best));
      }
}

TEST(TestSteps, BiDirectionalSearchEndsWhenDirectionsFinishApart) {
  // Forward passes everything (done at once at max), reverse searches on;
  // each direction's mark stays, and the search ends.
  struct Case {
    double forwardCapacity, reverseCapacity;
  } cases[] = {{100, 80}, {80, 100}, {0, 100}, {80, 30}, {0.5, 0.5}};
  for (const Case& c : cases) {
    BinarySearch search(100, 100, 1, 1, 0.5, true);
    int cycles = 0;
    bool last = false;
    for (; cycles < 100000; ++cycles) {
      search.Step(search.direction(0).load <= c.forwardCapacity, search.direction(1).load <= c.reverseCapacity);
      if (last || search.Done()) break;
      last = search.LastCycleNext();
    }
    EXPECT_LT(cycles, 100000) << c.forwardCapacity << "/" << c.reverseCapacity;
    // A direction done keeps its load.
    if (c.forwardCapacity >= 100) {
      EXPECT_EQ(LoadText(search.direction(0).load), "100.00");
    }
  }
}

TEST(TestSteps, StepUpLoadsAndCombo) {
  LoadComboList combo;
  int cycles = 0;
  // Two sizes and two trials, loads 50 to 100 by 10.
  for (int run = 0; run < 4; ++run)
    for (double load = 50; load <= 100.0 + 1e-9; load += 10) {
      combo.Add(load);
      if (run == 0) ++cycles;
    }
  EXPECT_EQ(cycles, 6);
  EXPECT_EQ(combo.Items(), (std::vector<std::string>{"50.00", "60.00", "70.00", "80.00", "90.00", "100.00"}));
  EXPECT_EQ(combo.Selected(), "100.00");
  EXPECT_TRUE(StepUpPassed(10, 10));
  EXPECT_FALSE(StepUpPassed(0, 0));
  EXPECT_FALSE(StepUpPassed(10, 11));
  EXPECT_TRUE(BinarySearchPassed(10, 10, 0));
  EXPECT_TRUE(BinarySearchPassed(1000, 0, 1000));
  EXPECT_FALSE(BinarySearchPassed(10, 11, 1000));
  EXPECT_FALSE(BinarySearchPassed(0, 0, 1000));
}

TEST(TestSteps, MaximumPerformanceAndForwardPressure) {
  EXPECT_EQ(MaximumPerformanceValue(125000000, 64, 100.0, 60), 89285700u);
  EXPECT_EQ(MaximumPerformanceValue(125000000, 64, 50.0, 1), 744047u);
  EXPECT_EQ(ForwardPressureRate(125000000, 64, 88), 1506024u);
  EXPECT_EQ(ForwardPressureRate(125000000, 64, 96), 1488095u);
  EXPECT_EQ(ForwardPressureExpected(60, 1506024, 0, false, 125000000, 125000000), 90361440u);
  EXPECT_EQ(ForwardPressureExpected(60, 1488095, 0, false, 125000000, 125000000), 89285700u);
  // Bi-directional with a slower destination: the forward rate counts.
  EXPECT_EQ(ForwardPressureExpected(2, 100, 10, true, 125000000, 12500000), 200u);
  EXPECT_EQ(ForwardPressureExpected(2, 100, 10, true, 12500000, 125000000), 20u);
}

TEST(TestSteps, ErrorFilteringLoadPointsAndVerdict) {
  EXPECT_EQ(Texts(ErrorFilteringLoadPoints(10, 100, 20)),
            (std::vector<std::string>{"10.00", "30.00", "50.00", "70.00", "90.00", "100.00"}));
  EXPECT_EQ(Texts(ErrorFilteringLoadPoints(50, 10, 5)), (std::vector<std::string>{"50.00"}));
  EXPECT_EQ(Texts(ErrorFilteringLoadPoints(10, 80, 10)).size(), 8u);  // seven or more: a second block
  EXPECT_EQ(ErrorFilteringLoadPoints(0.01, 100, 0.01).size(), 10000u);

  ErrorFilterCounts filtered{100, 6400};
  EXPECT_TRUE(ErrorFilteringPassed(filtered));
  for (auto field : {&ErrorFilterCounts::good, &ErrorFilterCounts::crc, &ErrorFilterCounts::alignment,
                     &ErrorFilterCounts::dribble, &ErrorFilterCounts::overSize, &ErrorFilterCounts::underSize}) {
    ErrorFilterCounts c = filtered;
    c.*field = 1;
    EXPECT_FALSE(ErrorFilteringPassed(c));
  }
  EXPECT_FALSE(ErrorFilteringPassed(ErrorFilterCounts{}));
  EXPECT_FALSE(ErrorFilteringPassed(ErrorFilterCounts{100, 0}));
}

std::vector<double> RunAddressSearch(double initial, double max, double min, double capacity,
                                     SearchDirection* end = nullptr) {
  SearchDirection d{initial, max, min};
  std::vector<double> tried;
  bool last = false;
  for (int i = 0; i < 100; ++i) {
    tried.push_back(d.load);
    const SearchMark mark = AddressSearchStep(d, d.load <= capacity);
    if (last || mark == SearchMark::Done) break;
    last = mark == SearchMark::AtResolution;
  }
  if (end) *end = d;
  return tried;
}

TEST(TestSteps, AddressSearchTraces) {
  SearchDirection end;
  EXPECT_EQ(RunAddressSearch(1000, 2000, 100, 1600, &end),
            (std::vector<double>{1000, 1500, 1750, 1625, 1562, 1593, 1609, 1601, 1597, 1599, 1600, 1601}));
  EXPECT_EQ(end.max, 1601);
  EXPECT_EQ(end.load, 1600);
  EXPECT_EQ(end.min, 1599);
  EXPECT_EQ(RunAddressSearch(1000, 2000, 100, 0, &end),
            (std::vector<double>{1000, 550, 325, 212, 156, 128, 114, 107, 103, 101, 100}));
  EXPECT_EQ(end.load, 100);
  EXPECT_EQ(end.min, 100);
  EXPECT_EQ(RunAddressSearch(1000, 2000, 100, 1e9),
            (std::vector<double>{1000, 1500, 1750, 1875, 1937, 1968, 1984, 1992, 1996, 1998, 1999, 2000}));
  // Address Caching: a table of 10,000 addresses.
  EXPECT_EQ(RunAddressSearch(8192, 16384, 1024, 10000, &end),
            (std::vector<double>{8192, 12288, 10240, 9216, 9728, 9984, 10112, 10048, 10016, 10000, 10008, 10004,
                                 10002, 10001, 10000}));
  EXPECT_EQ(end.max, 10002);
  EXPECT_EQ(end.load, 10001);
  EXPECT_EQ(end.min, 10000);
  // An initial rate above the maximum ends after one repetition.
  EXPECT_EQ(RunAddressSearch(3000, 2000, 100, 0).size(), 1u);
  EXPECT_EQ(RunAddressSearch(3000, 2000, 100, 1e9).size(), 1u);
}

TEST(TestSteps, AddressDeviationOnceAndAgingWait) {
  EXPECT_EQ(AddressDeviation(true, "5"), 5u);
  EXPECT_EQ(AddressDeviation(false, "1"), 0u);  // the box unchecked: nothing tolerated
  EXPECT_EQ(AddressDeviation(true, "-3"), 0u);
  EXPECT_EQ(AddressDeviation(true, "junk"), 0u);
  EXPECT_EQ(OnceUndelivered(8000, 7990), 10u);
  EXPECT_EQ(OnceUndelivered(10, 12), 0u);
  EXPECT_EQ(AgingWaitSeconds(5, false), 6);
  EXPECT_EQ(AgingWaitSeconds(5, true), 0);
  EXPECT_EQ(AgingWaitSeconds(-4, false), 1);
}

TEST(TestSteps, BroadcastLatencyTable) {
  struct Case {
    std::uint64_t ct, sf;
    bool fibre;
    std::uint64_t good;
    const char *ctText, *sfText;
  } cases[] = {
      {20, 30, false, 10, "0.48", "0.88"}, {20, 30, true, 10, "0.60", "1.00"}, {20, 0, false, 10, "0.48", "0.00"},
      {0, 30, false, 10, "n/a", "n/a"},    {20, 30, false, 0, "n/a", "n/a"},
  };
  for (const Case& c : cases) {
    const Latency l = BroadcastLatency(c.ct, c.sf, c.fibre, c.good);
    EXPECT_EQ(LatencyText(l, false), c.ctText) << c.ct << " " << c.sf;
    EXPECT_EQ(LatencyText(l, true), c.sfText) << c.ct << " " << c.sf;
  }
  EXPECT_EQ(LostFrames(100, 80), 20u);
  EXPECT_EQ(LostFrames(80, 100), 0u);
}

}  // namespace
