// The runner core's arithmetic and frames: trial rates and gaps, load and
// frame-size steps, address round plans, frame bytes, the monitor.
#include "app_state.h"
#include "counter_page.h"
#include "monitor.h"
#include "run_thread.h"
#include "runner_fakes.h"
#include "test_frames.h"
#include "test_results.h"
#include "test_steps.h"
#include "trial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace {

using runner_test::RecordingHost;

class RunnerCore : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestRunFields(appState());
    appState().testRunning = false;
    appState().direction = 0;
    testResults().Write([](TestResults& r) { r = TestResults{}; });
  }
  RecordingHost host;
  RunContext ctx{host, testerApi(), appState(), binarySearchState(), testResults(), counterGrid()};
};

TEST(TrialRate, FullAndHalfLoadAtGigabit) {
  const TrialRate half = ComputeTrialRate(125000000, 64, 50.0);
  EXPECT_EQ(half.framesPerSecond, 744047.0);
  EXPECT_EQ(half.gapBits, 768.0);
  const TrialRate full = ComputeTrialRate(125000000, 64, 100.0);
  EXPECT_EQ(full.framesPerSecond, 1488095.0);
  EXPECT_EQ(full.gapBits, 96.0);
}

// The tester keeps the gap in whole bytes (the library sends gapBits >> 3),
// so a trial sends floor(line / (size + 8 + gap bytes)) frames a second,
// and the load it states is those frames over the line's frames at the
// standard gap, floor(line / (size + 20)): the load of the frames it sends.
// The gap is the smallest whole number of bytes whose frames state no more
// than the load asked (at two decimals, as loads are compared), so that a
// stated load asked again sends the same frames.
TEST(TrialRate, TheStatedLoadIsTheLoadOfTheFramesSent) {
  struct Case {
    std::int32_t lineRate;  // bytes a second
    std::int32_t size;
    double load;
    double gapBytes;
    double framesPerSecond;
    const char* sentLoad;
  };
  const Case cases[] = {
      // 1G, 64 bytes (1,488,095 a second at most), 50 %: a slot of 168
      // bytes, gap 96: 744,047 a second.
      {125000000, 64, 50.0, 96, 744047, "50.00"},
      // 79.69 %: 8400 / 79.69 = 105.41 bytes -> 106, gap 34:
      // floor(125,000,000 / 106) = 1,179,245 a second = 79.25 %.
      {125000000, 64, 79.69, 34, 1179245, "79.25"},
      // 80 %: slot 105, gap 33, 1,190,476 a second.
      {125000000, 64, 80.0, 33, 1190476, "80.00"},
      // 90 %: 93.33 -> 94 bytes: 1,329,787 a second, 89.36 %.
      {125000000, 64, 90.0, 22, 1329787, "89.36"},
      // Just below 100 %: 84.008 -> 85 bytes: 1,470,588, 98.82 %.
      {125000000, 64, 99.99, 13, 1470588, "98.82"},
      {125000000, 64, 100.0, 12, 1488095, "100.00"},
      // 65 bytes (1,470,588 at most), 81.25 %: 104.6 -> 105 bytes: 80.95 %.
      {125000000, 65, 81.25, 32, 1190476, "80.95"},
      // 128 bytes (844,594 at most), 59.38 %: 249.2 -> 250 bytes: 500,000 a
      // second, 59.20 %.
      {125000000, 128, 59.38, 114, 500000, "59.20"},
      // 100M, 1024 bytes (11,973 a second at most), 33.3 %: 104400 / 33.3 =
      // 3135.1 bytes; 3136 would send 3,985 a second, 33.28 %; 3135 sends
      // floor(12,500,000 / 3135) = 3,987 = 33.30 %, 3134 3,988 = 33.31 %.
      {12500000, 1024, 33.3, 2103, 3987, "33.30"},
      // 33.28 % asked: 3136 bytes, 3,985 a second (3135 would state 33.30).
      {12500000, 1024, 33.28, 2104, 3985, "33.28"},
      // 100M, 1518 bytes (8,127 a second at most), 33.33 %: 4614.5 bytes;
      // slots of 4613 and 4614 both send 2,709 a second (33.33 %), 4612
      // sends 2,710 (33.35 %): the gap 4613 - 1526 = 3087.
      {12500000, 1518, 33.33, 3087, 2709, "33.33"},
      // 33.3 %: 4618.6 bytes -> 4619 sends 2,706 = 33.30 % (4618 2,706 too,
      // 4617 2,707 = 33.31 %).
      {12500000, 1518, 33.3, 3092, 2706, "33.30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lineRate << " " << c.size << " " << c.load);
    const TrialRate rate = ComputeTrialRate(c.lineRate, c.size, c.load);
    EXPECT_EQ(rate.gapBits, c.gapBytes * 8);
    EXPECT_EQ(rate.framesPerSecond, c.framesPerSecond);
    EXPECT_EQ(test_steps::LoadText(rate.load), c.sentLoad);
    // The frames the tester sends with the gap it is given, against the
    // line's frames at the standard gap.
    const double gapSent = double(std::uint32_t(rate.gapBits) >> 3);
    const double sent = std::floor(double(c.lineRate) / (c.size + 8 + gapSent));
    const double full = std::floor(double(c.lineRate) / (c.size + 20));
    EXPECT_EQ(test_steps::LoadText(100.0 * sent / full), c.sentLoad);
    // The load it states sends the same frames again.
    EXPECT_EQ(ComputeTrialRate(c.lineRate, c.size, rate.load).framesPerSecond, rate.framesPerSecond);
  }
}

TEST(TrialRate, RateNeverZeroAndGapWithinRange) {
  // 10 Gbit/s at a load that gives less than one frame a second: the gap
  // the largest whole bytes that fit (2^28 - 1, 2,147,483,640 bit times),
  // not infinity, and the rate what that gap sends: floor(1,250,000,000 /
  // (1518 + 8 + 268,435,455)) = 4 frames a second.
  const TrialRate tiny = ComputeTrialRate(1250000000, 1518, 0.00001);
  EXPECT_EQ(tiny.framesPerSecond, 4.0);
  EXPECT_EQ(tiny.gapBits, 268435455.0 * 8);
  // 4 of the line's floor(1,250,000,000 / 1538) = 812,743 a second.
  EXPECT_NEAR(tiny.load, 4.0 * 100 / 812743.0, 1e-12);
  // A load above line rate gives the standard gap, never less.
  EXPECT_EQ(ComputeTrialRate(125000000, 64, 150.0).gapBits, 96.0);
}

TEST(TrialRate, AddressTrialGap) {
  // 1G, 64 bytes, 1,000 frames per second.
  EXPECT_EQ(AddressTrialGap(125000000, 64, 1000.0), 999424.0);
  EXPECT_EQ(AddressTrialGap(125000000, 64, 0.0), double(std::numeric_limits<std::int32_t>::max()));
  EXPECT_EQ(AddressTrialGap(125000000, 64, 1e9), 96.0);
}

TEST(TrialRate, TransmitEndBound) {
  EXPECT_EQ(TransmitEndBound(1488094, 744047.0, 2), std::chrono::milliseconds(14000));
  EXPECT_EQ(TransmitEndBound(300, 0.0, 0), std::chrono::milliseconds(10000));
}

std::vector<double> Loads(double start, double step, double stop) {
  AppState& s = appState();
  ResetTestRunFields(s);
  s.loadStart = start, s.loadStep = step, s.loadStop = stop, s.currentLoad = start;
  std::vector<double> loads{start};
  while (!s.lastLoadReached.load() && loads.size() < 1000) {
    LoadStep(s);
    loads.push_back(s.currentLoad.load());
  }
  return loads;
}

TEST(LoadStep, StopLoadAlwaysLast) {
  EXPECT_EQ(Loads(10, 20, 100), (std::vector<double>{10, 30, 50, 70, 90, 100}));
  const auto fifty = Loads(50, 10, 100);
  ASSERT_EQ(fifty.size(), 6u);
  EXPECT_NEAR(fifty[5], 100.0, 1e-9);
  // A stop below the start: one cycle at each.
  EXPECT_EQ(Loads(50, 10, 20), (std::vector<double>{50, 20}));
  // A step of 0 cannot loop for ever: it goes to the stop load.
  EXPECT_EQ(Loads(10, 0, 100), (std::vector<double>{10, 100}));
}

std::vector<int> Sizes(int start, int step, int stop) {
  AppState& s = appState();
  ResetTestRunFields(s);
  s.frameSizeStart = start, s.frameSizeStep = step, s.frameSizeStop = stop, s.currentFrameSize = start;
  std::vector<int> sizes{start};
  while (!s.frameSizesDone.load() && sizes.size() < 1000) {
    FrameSizeStep(s);
    if (!s.frameSizesDone.load()) sizes.push_back(s.currentFrameSize.load());
  }
  return sizes;
}

TEST(FrameSizeStep, StopSizeLast) {
  EXPECT_EQ(Sizes(64, 64, 128), (std::vector<int>{64, 128}));
  EXPECT_EQ(Sizes(64, 100, 128), (std::vector<int>{64, 128}));
  EXPECT_EQ(Sizes(64, 64, 64), (std::vector<int>{64}));
  EXPECT_EQ(Sizes(64, 0, 128), (std::vector<int>{64, 128}));
}

TEST(AddressRounds, Plans) {
  struct Case {
    std::int64_t addresses;
    int streams;
    std::vector<std::pair<int, int>> rounds;  // (streams, last stream's addresses)
    std::vector<std::uint64_t> frames;
  };
  const Case cases[] = {
      {300, 64, {{2, 44}}, {300}},
      // A whole round: its last stream carries 256 addresses, none 0.
      {8192, 64, {{32, 256}}, {8192}},
      {8192, 32, {{32, 256}}, {8192}},
      {16384, 64, {{64, 256}}, {16384}},
      {16385, 64, {{64, 256}, {1, 1}}, {16384, 1}},
      {12288, 32, {{32, 256}, {16, 256}}, {8192, 4096}},
      {256, 64, {{1, 256}}, {256}},
      {1, 64, {{1, 1}}, {1}},
      {0, 64, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addresses);
    const auto plan = PlanAddressRounds(c.addresses, c.streams);
    ASSERT_EQ(plan.size(), c.rounds.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].streams, c.rounds[i].first);
      EXPECT_EQ(plan[i].lastStreamAddresses, c.rounds[i].second);
      EXPECT_EQ(plan[i].Frames(), c.frames[i]);
    }
  }
}

TEST(TestFrames, MacAddressesFromBaseText) {
  const auto macs = TestMacAddressesFromText("02-5E-C1-21-00-FF");
  EXPECT_EQ(macs.portA, (MacAddress{0x02, 0x5E, 0xC1, 0x21, 0x00, 0xFF}));
  EXPECT_EQ(macs.portB, (MacAddress{0x02, 0x5E, 0xC1, 0x21, 0x01, 0xFF}));
  EXPECT_EQ(TestMacAddressesFromText("02-5E-C1-21-FF-00").portB[4], 0x00);
  // A short or broken text reads what it has.
  EXPECT_EQ(TestMacAddressesFromText("02-5E").portA, (MacAddress{0x02, 0x5E, 0, 0, 0, 0}));
}

class Frames : public RunnerCore {
 protected:
  FrameSettings settings;
  TrialTxEntries entries;
  void SetUp() override {
    RunnerCore::SetUp();
    settings.macs = TestMacAddressesFromText("02-5E-C1-21-00-00");
    settings.payload = {PayloadPattern::AllFF, PayloadPattern::AllZeros};
    InitialiseTrialTxEntries(entries, 0);
  }
  std::vector<std::uint8_t> Frame(int entry) const {
    const auto& e = entries.entry[std::size_t(entry)];
    return std::vector<std::uint8_t>(e.frame, e.frame + e.frameLength);
  }
};

TEST_F(Frames, PlainFrameOf64Bytes) {
  appState().frameSize = 64;
  BuildTrialFrames(entries, appState(), settings);
  const auto forward = Frame(0);
  ASSERT_EQ(forward.size(), 60u);
  EXPECT_EQ(entries.entry[0].templateLength, 60);
  const std::vector<std::uint8_t> head{0x02, 0x5E, 0xC1, 0x21, 0x01, 0x00,  // Port B
                                       0x02, 0x5E, 0xC1, 0x21, 0x00, 0x00,  // Port A
                                       0xFF, 0xFF};
  EXPECT_EQ(std::vector<std::uint8_t>(forward.begin(), forward.begin() + 14), head);
  EXPECT_EQ(std::count(forward.begin() + 14, forward.end(), 0xFF), 46);  // Port A's "0xFFFF"
  const auto reverse = Frame(1);
  EXPECT_EQ(reverse[5 - 1], 0x00);  // to Port A
  EXPECT_EQ(reverse[6 + 4], 0x01);  // from Port B
  EXPECT_EQ(std::count(reverse.begin() + 14, reverse.end(), 0x00), 46);  // Port B's "All Zeros"
}

TEST_F(Frames, VlanTagAndOddAlternatingPayload) {
  appState().frameSize = 65;
  settings.vlanEnabled = true;
  settings.vlanPriority = 5;
  settings.vlanId = 100;
  settings.payload = {PayloadPattern::Alternating55AA, PayloadPattern::AllOnes};
  BuildTrialFrames(entries, appState(), settings);
  const auto forward = Frame(0);
  ASSERT_EQ(forward.size(), 61u);
  EXPECT_EQ(std::vector<std::uint8_t>(forward.begin() + 12, forward.begin() + 18),
            (std::vector<std::uint8_t>{0x81, 0x00, 0xA0, 0x64, 0xFF, 0xFF}));
  EXPECT_EQ(forward[18], 0x55);
  EXPECT_EQ(forward[19], 0xAA);
  EXPECT_EQ(forward.back(), 0x55);  // 43 payload bytes
  EXPECT_EQ(Frame(1)[18], 0x11);
}

TEST_F(Frames, DirectionBroadcastAndAddressPhases) {
  appState().frameSize = 64;
  appState().direction = 1;
  appState().broadcastFrames = true;
  BuildTrialFrames(entries, appState(), settings);
  EXPECT_EQ(Frame(0)[0], 0xFF);
  EXPECT_EQ(Frame(0)[10], 0x01);  // sent by Port B
  EXPECT_EQ(Frame(1)[10], 0x00);
  // Port B sends the forward frame with its own pattern (All Zeros).
  EXPECT_EQ(Frame(0)[20], 0x00);
  EXPECT_EQ(Frame(1)[20], 0xFF);

  appState().broadcastFrames = false;
  appState().addressLearningActive = true;
  BuildTrialFrames(entries, appState(), settings);
  EXPECT_EQ(Frame(0)[0], 0x00);  // no phase yet: no addresses
  settings.addressSweep = kAddressSweepBase;
  settings.addressSweep[4] = 7;
  appState().addressVerifyPhase = true;
  BuildTrialFrames(entries, appState(), settings);
  const auto verify = Frame(0);
  EXPECT_EQ(std::vector<std::uint8_t>(verify.begin(), verify.begin() + 12),
            (std::vector<std::uint8_t>{0x02, 0x5E, 0xC1, 0x21, 7, 0, 0x02, 0x5E, 0xC1, 0x20, 0, 0}));
}

TEST_F(Frames, TooSmallFrameSizeStillHoldsTheHeader) {
  appState().frameSize = 4;  // would give no frame at all
  settings.vlanEnabled = true;
  BuildTrialFrames(entries, appState(), settings);
  EXPECT_EQ(entries.entry[0].frameLength, kSmallestTrialFrame - 4);
  appState().frameSize = 100000;
  BuildTrialFrames(entries, appState(), settings);
  EXPECT_EQ(entries.entry[0].frameLength, kLargestStoredFrame);
}

TEST(TestFrames, RandomPayloadIsTheSameInEveryRun) {
  RestartRandomPayloads();
  std::vector<std::uint8_t> first(64), second(64);
  FillPayload(first.data(), first.size(), PayloadPattern::Random);
  RestartRandomPayloads();
  FillPayload(second.data(), second.size(), PayloadPattern::Random);
  EXPECT_EQ(first, second);
  EXPECT_GT(std::set<std::uint8_t>(first.begin(), first.end()).size(), 16u);
}

TEST(ElapsedClock, CarriesSecondsAndMinutes) {
  AppState& s = appState();
  s.elapsedHours = 0, s.elapsedMinutes = 0, s.elapsedSeconds = 58;
  EXPECT_EQ(ElapsedClockTick(s), "00:00:59");
  EXPECT_EQ(ElapsedClockTick(s), "00:01:00");
  s.elapsedMinutes = 59, s.elapsedSeconds = 59;
  EXPECT_EQ(ElapsedClockTick(s), "01:00:00");
}

TEST_F(RunnerCore, AgingTextCountsToTheAgingTime) {
  appState().agingWaitActive = true;
  appState().agingTime = 5;
  appState().monitorSeconds = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < 7; ++i) texts.push_back(MonitorTick(ctx));
  EXPECT_EQ(texts.front(), "Aging time ...1 sec");
  EXPECT_EQ(texts[4], "Aging time ...5 sec");
  EXPECT_EQ(texts.back(), "Aging time ...5 sec");
  EXPECT_TRUE(host.Has("status:Aging time ...5 sec"));
}

TEST_F(RunnerCore, PerformTestingStopsAtTheDuration) {
  appState().testDuration = 2;
  appState().forwardingActive = true;
  EXPECT_EQ(MonitorTick(ctx), "Perform testing ...1 sec");
  EXPECT_EQ(MonitorTick(ctx), "Perform testing ...2 sec");
  EXPECT_EQ(MonitorTick(ctx), "Perform testing ...2 sec");
}

TEST_F(RunnerCore, LearningTextCountsSentAddresses) {
  appState().addressLearningActive = true;
  appState().learningInProgress = true;
  appState().addressCount = 2500;
  binarySearchState().forwardLoad = 1000.0;
  EXPECT_EQ(MonitorTick(ctx), "Learning Address ...1 sec ( 1000 / 2500 )");
  MonitorTick(ctx);
  EXPECT_EQ(MonitorTick(ctx), "Learning Address ...3 sec ( 2500 / 2500 )");
}

TEST(Latency, StoreAndForwardFromTheFrameTime) {
  std::array<CounterSummary, 2> s{};
  // 64 bytes at 1G: 14.4 ticks of frame time.
  UpdateLatency(s, 100, 0, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(s[0][CounterSummary::cutThroughTicks], 100u);
  EXPECT_EQ(s[0][CounterSummary::storeForwardTicks], 85u);
  EXPECT_EQ(s[0][CounterSummary::plannedFrames], 0u);
}

// Store-and-forward ticks are the cut-through ticks less the frame's own
// time on the wire ((size + 8) x 2 x speed factor microseconds), in ticks
// of 0.04 us; where that time is a whole number of ticks the result is
// exact. The tester's cut-through reading is the switch's latency, the
// frame's time and the 0.32 us copper correction. crc-forwarding switch
// (2.000 us), 1G, 92 bytes: 100 x 0.008 = 0.8 us = 20 ticks; 2.0 + 0.8 +
// 0.32 = 3.12 us = 78 ticks; 58 ticks = 2.00 us. Eighty-percent switch
// (1.200 us), 100M, 64 bytes: 72 x 0.08 = 5.76 us = 144 ticks; 7.28 us =
// 182 ticks; 38 ticks = 1.20 us. 64 bytes at 1G: 14.4 ticks: 100 - 14.4
// gives 85.
TEST(Latency, StoreAndForwardIsExactWhereTheFrameTimeIsWholeTicks) {
  struct Case {
    const char* name;
    std::int32_t size;
    double speedFactor;
    std::uint32_t cutThrough;
    std::uint64_t storeForward;
    const char* microseconds;
  };
  const Case cases[] = {{"crc-forwarding, 1G, 92 bytes", 92, 0.004, 78, 58, "2.00"},
                        {"eighty-percent, 100M, 64 bytes", 64, 0.04, 182, 38, "1.20"},
                        {"64 bytes at 1G, 14.4 ticks", 64, 0.004, 100, 85, "3.08"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<CounterSummary, 2> s{};
    // The destination far enough not to be made equal.
    UpdateLatency(s, c.cutThrough, 4000, c.size, c.speedFactor, c.speedFactor, false, false);
    EXPECT_EQ(s[0][CounterSummary::storeForwardTicks], c.storeForward);
    const test_steps::Latency l =
        test_steps::BroadcastLatency(c.cutThrough, s[0][CounterSummary::storeForwardTicks], false, 1000);
    EXPECT_EQ(test_steps::LatencyText(l, true), c.microseconds);
  }
}

TEST(Latency, SteadyReadingStaysAndInvalidReadingsAreIgnored) {
  std::array<CounterSummary, 2> s{};
  s[0][CounterSummary::plannedFrames] = 5000;
  // The destination far enough (7.2 microseconds) not to be made equal.
  UpdateLatency(s, 20, 200, 64, 0.004, 0.004, false, false);
  UpdateLatency(s, 20, 200, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(s[0][CounterSummary::cutThroughTicks], 20u);  // not 40
  EXPECT_EQ(s[0].latencyDelta, 0);
  UpdateLatency(s, 15, 200, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(s[0][CounterSummary::cutThroughTicks], 15u);
  EXPECT_EQ(s[0].latencyDelta, -5);
  UpdateLatency(s, 0, 10000000, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(s[0][CounterSummary::cutThroughTicks], 15u);
  EXPECT_EQ(s[1][CounterSummary::cutThroughTicks], 200u);
  EXPECT_EQ(s[0][CounterSummary::plannedFrames], 5000u);  // the trial's count stays
}

TEST(Latency, ReconcileWithinTwoMicroseconds) {
  std::array<CounterSummary, 2> close{};
  UpdateLatency(close, 100, 140, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(close[0][CounterSummary::cutThroughTicks], 140u);
  EXPECT_EQ(close[1][CounterSummary::cutThroughTicks], 140u);
  std::array<CounterSummary, 2> apart{};
  UpdateLatency(apart, 100, 160, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(apart[0][CounterSummary::cutThroughTicks], 100u);
  EXPECT_EQ(apart[1][CounterSummary::cutThroughTicks], 160u);
  // 152 and 100 ticks are 2.08 microseconds apart; with Port B on fibre the
  // corrections (0.32 with the larger, 0.2 with the smaller) bring it to 1.96.
  std::array<CounterSummary, 2> copper{};
  UpdateLatency(copper, 152, 100, 64, 0.004, 0.004, false, false);
  EXPECT_EQ(copper[1][CounterSummary::cutThroughTicks], 100u);
  std::array<CounterSummary, 2> fibre{};
  UpdateLatency(fibre, 152, 100, 64, 0.004, 0.004, false, true);
  EXPECT_EQ(fibre[1][CounterSummary::cutThroughTicks], 152u);
  EXPECT_EQ(fibre[1][CounterSummary::storeForwardTicks], fibre[0][CounterSummary::storeForwardTicks]);
}

TEST(PageSnapshot, LenientNumbers) {
  PageSnapshot p;
  p.texts = {{1, " 12abc"}, {2, "0.5"}, {3, "x"}, {4, "-3.9"}, {5, "1e3"}, {6, "99999999999"}};
  EXPECT_EQ(p.Integer(1), 12);
  EXPECT_EQ(p.Number(2), 0.5);
  EXPECT_EQ(p.Number(3), 0.0);
  EXPECT_EQ(p.Integer(4), -3);
  EXPECT_EQ(p.Number(5), 1000.0);
  EXPECT_EQ(p.Integer(6), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(p.Number(42), 0.0);
  EXPECT_EQ(p.Selection(42), -1);
}

}  // namespace

namespace {

TEST_F(RunnerCore, LiveTotalsAddTheGroupedPacketRateAndResetAtRunStart) {
  ResetCounterGrid(counterGrid());
  ctx.demoMode = true;
  ctx.inputs.portTable = {RunPort{{0, 0, 1}, {}}, RunPort{{0, 0, 2}, {}}, RunPort{{0, 0, 9}, {}}};
  ctx.inputs.pairLists[TestTab::Forwarding] = {RunPair{{0, 0, 1}, {0, 0, 2}, 1}};
  appState().forwardingActive = true;
  appState().testDuration = 10;
  appState().counterRow = 0;
  counterGrid().SetText(4, 2, QStringLiteral("1,488,095"));
  counterGrid().SetText(4, 3, QStringLiteral("744,047"));
  MonitorTick(ctx);
  MonitorTick(ctx);
  EXPECT_EQ(PortTotal(ctx, 0), 2 * 1488095.0);
  EXPECT_EQ(PortTotal(ctx, 1), 2 * 744047.0);
  EXPECT_EQ(PortTotal(ctx, 2), 0.0);
  // Outside demonstration mode only the error frames of Error Filtering
  // are counted live.
  ctx.demoMode = false;
  MonitorTick(ctx);
  EXPECT_EQ(PortTotal(ctx, 0), 2 * 1488095.0);

  appState().forwardingActive = false;
  for (auto& enabled : appState().testEnabled) enabled = false;
  appState().testEnabled[TestPage::Forwarding] = true;
  ResetUsedPortTotals(ctx);
  EXPECT_EQ(PortTotal(ctx, 0), 0.0);
  EXPECT_EQ(PortTotal(ctx, 1), 0.0);
}

}  // namespace
