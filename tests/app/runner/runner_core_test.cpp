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
#include <cmath>
#include <limits>
#include <set>
#include <string>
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

// A load as its two-decimal text states it, in hundredths.
long long Hundredths(double load) {
  std::string digits;
  for (char c : test_steps::LoadText(load))
    if (c >= '0' && c <= '9') digits += c;
  return std::stoll(digits);
}

// A trial's row worked out from its gap alone. The tester keeps the gap in
// whole bytes (the library sends gapBits >> 3) and sends one frame every
// size + 8 + gap bytes of the line: line / slot frames a second, a load of
// (size + 20) / slot, stated at two decimals.
struct GapArithmetic {
  std::int32_t line;  // bytes a second
  std::int32_t size;  // bytes with CRC

  double Slot(double gapBits) const { return size + 8 + std::floor(gapBits / 8); }
  double Rate(double slot) const { return double(line) / slot; }
  std::string Load(double slot) const { return test_steps::LoadText(100.0 * (size + 20) / slot); }
  // The frame rate of a load by the rule of thumb: the asked share of the
  // line's frames at the standard gap, floor(line / (size + 20)), floored,
  // and at least one; the longest whole-byte slot that sends it.
  double RuleRate(double load) const {
    return std::max(1.0, std::floor(std::floor(double(line) / (size + 20)) * (load / 100.0)));
  }
  double RuleSlot(double load) const { return std::floor(double(line) / RuleRate(load)); }
  // The shortest whole-byte slot, at most the line (a frame a second),
  // whose load states no more than `hundredths`.
  double ShortestSlotAtMost(long long hundredths) const {
    double slot = std::ceil((size + 20) * 10000.0 / (double(hundredths) + 0.5));
    slot = std::clamp(slot, double(size + 20), double(line));
    while (slot > size + 20 && Hundredths(100.0 * (size + 20) / (slot - 1)) <= hundredths) --slot;
    while (slot < line && Hundredths(100.0 * (size + 20) / slot) > hundredths) ++slot;
    return slot;
  }
};

// Hand-worked rows: the gap, and the rate and load it sends.
TEST(TrialRate, WorkedRows) {
  struct Case {
    std::int32_t line;
    std::int32_t size;
    double load;
    double gapBytes;
    const char* load2;  // the load stated
  };
  const Case cases[] = {
      // 100M, 1518 bytes: 8,127 frames a second at the standard gap; 0.10 %
      // of them is 8.127 -> 8 frames, a slot of 12,500,000 / 8 = 1,562,500
      // bytes, gap 1,562,500 - 1526 = 1,560,974: exactly 8 a second, 0.0984 %.
      {12500000, 1518, 0.10, 1560974, "0.10"},
      // 1G, 64 bytes: 1,488,095 at most; 50 % is 744,047, slot floor(168.00007)
      // = 168, gap 96 bytes (768 bit times): 744,047.6 a second, 50.00 %.
      {125000000, 64, 50.0, 96, "50.00"},
      {125000000, 64, 100.0, 12, "100.00"},
      // 100M, 1518 bytes, 50 %: 4,063 frames, slot 3,076: 4,063.7 a second, 50.00 %.
      {12500000, 1518, 50.0, 1550, "50.00"},
      // 100M, 1024 bytes, 0.10 %: 11 of 11,973 frames, slot 1,136,363, would be
      // 0.0919 % (0.09); 12 frames, slot 1,041,666, are 0.1002 %: gap
      // 1,041,666 - 1032.
      {12500000, 1024, 0.10, 1040634, "0.10"},
      // 5.91 %: 707 frames (slot 17,680) are 5.90 %; 708 (slot 17,655) 5.9133 %.
      {12500000, 1024, 5.91, 16623, "5.91"},
      // 100M, 1518 bytes, 0.13 %: 10 frames a second are 0.1230 %, 11 are
      // 0.1353 %; only rates between them state 0.13 %, from slots of up to
      // 1,230,399 bytes (1,230,400 are 0.1250 %, 0.12): that one, 10.16 a
      // second, so that a second holds the 10 frames the row shows.
      {12500000, 1518, 0.13, 1228873, "0.13"},
      // 0.03 %: 2 and 3 frames a second are 0.0246 % and 0.0369 %; slots of
      // up to 6,152,000 bytes state 0.03 %, but that one is exactly 0.025 %,
      // halfway: the one below it, 2.03 a second.
      {12500000, 1518, 0.03, 6151999 - 1526, "0.03"},
      // 1G, 64 bytes, 99 %: slots of 84 and 85 bytes are 100 % and 98.82 %;
      // no gap sends 99 %: the highest load below it.
      {125000000, 64, 99.0, 13, "98.82"},
      // 65 bytes, 80 %: 8500 / 80 = 106.25 bytes; 106 is 80.19 %, 107 79.44 %.
      {125000000, 65, 80.0, 34, "79.44"},
      // 81.25 %: 104.6 bytes; 105 is 80.95 %.
      {125000000, 65, 81.25, 32, "80.95"},
      // 128 bytes, 59.38 %: 249.2 bytes; 250 is 59.20 % (500,000 a second).
      {125000000, 128, 59.38, 114, "59.20"},
      // 100M, 1518 bytes, 0.01 %: 0.8 frames a second rounds down to none:
      // one, from a slot of the whole line, 0.0123 %.
      {12500000, 1518, 0.01, 12500000 - 1526, "0.01"},
      // 1G, 1518 bytes, 0.10 %: 81 of 81,274, slot 1,543,209, 0.0997 %.
      {125000000, 1518, 0.10, 1541683, "0.10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.line << " bytes/s, " << c.size << " bytes, " << c.load << " %");
    const GapArithmetic row{c.line, c.size};
    const TrialRate rate = ComputeTrialRate(c.line, c.size, c.load);
    EXPECT_EQ(rate.gapBits, c.gapBytes * 8);
    const double slot = c.size + 8 + c.gapBytes;
    EXPECT_EQ(rate.framesPerSecond, row.Rate(slot));
    EXPECT_EQ(test_steps::LoadText(rate.load), c.load2);
    EXPECT_EQ(row.Load(slot), c.load2);
  }
  EXPECT_EQ(ComputeTrialRate(12500000, 1518, 0.10).framesPerSecond, 8.0);
  EXPECT_EQ(test_steps::LoadText(std::round(ComputeTrialRate(12500000, 1518, 0.13).framesPerSecond)), "10.00");
}

// 100M and 1G, 64 to 1518 bytes, 0.01 to 100 %: the gap is whole bytes, at
// least the standard 12; the row's frame rate and load are those the gap
// sends, so that a trial's frames, trunc(duration x rate), fill its
// duration; the load is the one asked wherever some whole-byte gap sends
// it, else the highest below it that one sends; and where the rule of
// thumb's rate (the asked share of the line's frames, floored) sends the
// asked load from the longest slot that carries it, that is the gap.
TEST(TrialRate, TheGapSendsTheRateAndLoadItsRowStates) {
  const double loads[] = {0.01, 0.02, 0.05, 0.10, 0.13, 0.50, 1.00, 2.50, 5.91, 8.99, 10.00,
                          25.00, 33.30, 33.33, 50.00, 59.38, 79.69, 80.00, 90.00, 99.00, 99.99, 100.00};
  for (const std::int32_t line : {12500000, 125000000}) {
    for (const std::int32_t size : {64, 128, 256, 512, 1024, 1280, 1518}) {
      const GapArithmetic row{line, size};
      for (const double load : loads) {
        SCOPED_TRACE(::testing::Message() << line << " bytes/s, " << size << " bytes, " << load << " %");
        const TrialRate rate = ComputeTrialRate(line, size, load);
        ASSERT_EQ(std::fmod(rate.gapBits, 8.0), 0.0);
        ASSERT_GE(rate.gapBits, 96.0);
        const double slot = row.Slot(rate.gapBits);
        EXPECT_EQ(rate.framesPerSecond, row.Rate(slot));
        EXPECT_EQ(test_steps::LoadText(rate.load), row.Load(slot));
        for (const double seconds : {1.0, 10.0, 60.0}) {
          const double frames = std::trunc(seconds * rate.framesPerSecond);
          EXPECT_LE(frames * slot, seconds * line);
          EXPECT_GT((frames + 1) * slot, seconds * line);
        }
        const std::string asked = test_steps::LoadText(load);
        if (load >= 100.0) {
          EXPECT_EQ(slot, size + 20.0);
          EXPECT_EQ(row.Load(slot), "100.00");
          continue;
        }
        if (row.Load(row.RuleSlot(load)) == asked) {
          EXPECT_EQ(slot, row.RuleSlot(load));
          continue;
        }
        // Slots state lower loads as they grow: the shortest one at most the
        // asked load states it when any does.
        EXPECT_EQ(row.Load(slot), row.Load(row.ShortestSlotAtMost(Hundredths(load))));
      }
    }
  }
}

// Every two-decimal load from 0.01 to 100 % at 100M and 1G: the gap's own
// rate and load are stated, and a load is stated as asked unless no
// whole-byte gap sends it; then the load stated is below it, and a byte
// less of gap would state more than asked.
TEST(TrialRate, EveryLoadAWholeByteGapSendsIsStatedAsAsked) {
  for (const std::int32_t line : {12500000, 125000000}) {
    for (const std::int32_t size : {64, 1024, 1518}) {
      const GapArithmetic row{line, size};
      int faults = 0;
      for (int hundredths = 1; hundredths <= 10000 && faults < 5; ++hundredths) {
        const double load = hundredths / 100.0;
        const TrialRate rate = ComputeTrialRate(line, size, load);
        const double slot = row.Slot(rate.gapBits);
        const long long stated = Hundredths(rate.load);
        const bool sound = std::fmod(rate.gapBits, 8.0) == 0.0 && slot >= size + 20 &&
                           rate.framesPerSecond == row.Rate(slot) && test_steps::LoadText(rate.load) == row.Load(slot) &&
                           (stated == hundredths ||
                            (stated < hundredths && slot > size + 20 && Hundredths(100.0 * (size + 20) / (slot - 1)) > hundredths));
        if (sound) continue;
        ++faults;
        ADD_FAILURE() << line << " bytes/s, " << size << " bytes, " << test_steps::LoadText(load) << " %: gap "
                      << slot - size - 8 << " bytes, " << rate.framesPerSecond << " a second stated, "
                      << row.Rate(slot) << " sent; " << test_steps::LoadText(rate.load) << " % stated, "
                      << row.Load(slot) << " sent";
      }
    }
  }
}

TEST(TrialRate, RateNeverZeroAndGapWithinRange) {
  // 10 Gbit/s at a load that gives less than one frame a second: the gap
  // the largest whole bytes that fit (2^28 - 1, 2,147,483,640 bit times),
  // not infinity, and the rate and load what that gap sends: 1,250,000,000
  // / (1518 + 8 + 268,435,455) = 4.66 frames a second, 1538 / 268,436,981
  // of the line.
  const TrialRate tiny = ComputeTrialRate(1250000000, 1518, 0.00001);
  EXPECT_EQ(tiny.gapBits, 268435455.0 * 8);
  EXPECT_EQ(tiny.framesPerSecond, 1250000000.0 / 268436981.0);
  EXPECT_NEAR(tiny.load, 153800.0 / 268436981.0, 1e-12);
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
// gives 85. Where the frame time is not whole ticks the remainder is cut
// off, as the README says: the eighty-percent switch at 1G, 64 bytes:
// 1.2 + 0.576 + 0.32 = 2.096 us, read as 52 ticks; 52 - 14.4 keeps 37
// ticks, 1.16 us for the switch's 1.20.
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
                        {"64 bytes at 1G, 14.4 ticks", 64, 0.004, 100, 85, "3.08"},
                        {"eighty-percent, 1G, 64 bytes: a tick below", 64, 0.004, 52, 37, "1.16"}};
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
