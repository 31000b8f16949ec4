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
// stated load asked again sends the same frames, and wherever some gap's
// frames state the load asked, that is the load sent, however far that gap
// lies from the exact slot (size + 20) x 100 / load.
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
      // At low loads the slots of neighbouring frame rates lie far apart: the
      // rate r goes out from slot floor(line / (r + 1)) + 1 on, which may be
      // a long way short of the exact slot.
      // 100M, 1024 bytes, 0.10 %: 12 frames a second are 0.1002 % of
      // 11,973, 13 are 0.1086 % (0.11): 12, from floor(12,500,000 / 13) + 1
      // = 961,539 bytes, gap 961,539 - 1032 (the exact slot, 1,044,000,
      // sends 11: 0.09 %).
      {12500000, 1024, 0.10, 960507, 12, "0.10"},
      // 1.00 %: 120 are 1.0023 %, 121 1.0106 %: 120 from 12,500,000 / 121 =
      // 103,305.8 -> 103,306 bytes (the exact slot, 104,400, sends 119: 0.99).
      {12500000, 1024, 1.00, 102274, 120, "1.00"},
      // 5.91 %: 708 are 5.9133 %, 709 5.9217 %: 708 from 12,500,000 / 709 =
      // 17,630.5 -> 17,631 bytes (the exact slot, 17,665, sends 707: 5.90).
      {12500000, 1024, 5.91, 16599, 708, "5.91"},
      // 8.99 %: 1,076 are 8.9869 %, 1,077 8.9952 % (9.00): 1,076 from
      // 12,500,000 / 1,077 = 11,606.3 -> 11,607 bytes.
      {12500000, 1024, 8.99, 10575, 1076, "8.99"},
      // 0.01 %: one frame a second is 0.0084 % (0.01), two 0.0167 %: one,
      // from 12,500,000 / 2 + 1 = 6,250,001 bytes.
      {12500000, 1024, 0.01, 6248969, 1, "0.01"},
      // 100M, 1518 bytes (8,127 at most), 8.99 %: 731 are 8.9947 % (8.99),
      // 732 9.0070 %: 731 from 12,500,000 / 732 = 17,076.5 -> 17,077 bytes,
      // gap 17,077 - 1526 (the exact slot, 17,108, sends 730: 8.98).
      {12500000, 1518, 8.99, 15551, 731, "8.99"},
      // 5.91 %: 480 are 5.9062 %, 481 5.9185 %: from 12,500,000 / 481 =
      // 25,987.5 -> 25,988 bytes.
      {12500000, 1518, 5.91, 24462, 480, "5.91"},
      // 0.10 %: 8 are 0.0984 %, 9 0.1107 %: from 12,500,000 / 9 = 1,388,888.9
      // -> 1,388,889 bytes.
      {12500000, 1518, 0.10, 1387363, 8, "0.10"},
      // 0.02 %: 2 are 0.0246 % (0.02), 3 0.0369 % (0.04): from 12,500,000 / 3
      // = 4,166,666.7 -> 4,166,667 bytes (the exact slot, 7,690,000, sends
      // one: 0.01).
      {12500000, 1518, 0.02, 4165141, 2, "0.02"},
      // 50 %: 4,063 are 49.9938 %, 4,064 50.0062 % (50.01) go out from no
      // slot (12,500,000 / 3,075 = 4,065.04): 4,063 from 12,500,000 / 4,064
      // = 3,075.8 -> 3,076 bytes.
      {12500000, 1518, 50.0, 1550, 4063, "49.99"},
      // 1280 bytes (9,615 at most), 0.02 %: 2 are 0.0208 %, 3 0.0312 %.
      {12500000, 1280, 0.02, 4165379, 2, "0.02"},
      // 512 bytes (23,496 at most), 0.10 %: 24 are 0.1021 %, 25 0.1064 %
      // (0.11): from 12,500,000 / 25 + 1 = 500,001 bytes.
      {12500000, 512, 0.10, 499481, 24, "0.10"},
      // 64 bytes (148,809 at most), 0.01 %: 22 are 0.0148 %, 23 0.0155 %
      // (0.02): from 12,500,000 / 23 = 543,478.3 -> 543,479 bytes.
      {12500000, 64, 0.01, 543407, 22, "0.01"},
      // 10 %: 840 bytes, 14,880 a second: 9.9994 % (839 sends 14,898: 10.01).
      {12500000, 64, 10.0, 768, 14880, "10.00"},
      {12500000, 64, 99.99, 13, 147058, "98.82"},
      // 1G, 64 bytes, 0.01 %: 223 of 1,488,095 are 0.01499 %, 224 0.01505 %
      // (0.02): from 125,000,000 / 224 = 558,035.7 -> 558,036 bytes.
      {125000000, 64, 0.01, 557964, 223, "0.01"},
      // 1G, 1518 bytes (81,274 at most), 0.10 %: 85 are 0.1046 %, 86 0.1058
      // % (0.11): from 125,000,000 / 86 = 1,453,488.4 -> 1,453,489 bytes.
      {125000000, 1518, 0.10, 1451963, 85, "0.10"},
      // 0.01 %: 12 are 0.0148 %, 13 0.0160 %: from 125,000,000 / 13 =
      // 9,615,384.6 -> 9,615,385 bytes.
      {125000000, 1518, 0.01, 9613859, 12, "0.01"},
      // 33.33 %: 27,091 are 33.3329 %; 27,097 (slot 4,613) 33.3403 %.
      {125000000, 1518, 33.33, 3088, 27091, "33.33"},
      // 1G, 1024 bytes (119,731 at most), 5.91 %: 7,082 are 5.9149 %, 7,083
      // 5.9158 % (5.92): from 125,000,000 / 7,083 = 17,647.9 -> 17,648 bytes.
      {125000000, 1024, 5.91, 16616, 7082, "5.91"},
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
    // A byte less and the frames state more than the load asked.
    if (gapSent > 12) {
      const double more = std::floor(double(c.lineRate) / (c.size + 8 + gapSent - 1));
      EXPECT_GT(Hundredths(100.0 * more / full), Hundredths(c.load));
    }
  }
}

// Every two-decimal load from 0.01 to 100 % at 100M and 1G, from the
// tester's arithmetic alone: the gap g sends floor(line / (size + 8 + g))
// frames a second, which state their share of floor(line / (size + 20));
// those state no more than the load asked, and with a byte less (when the
// gap is above the standard 12) they would state more. As the frames fall
// with the gap, no gap's frames state a load nearer the one asked without
// stating more.
TEST(TrialRate, EveryLoadThatWholeByteGapsReachIsTheLoadSent) {
  for (const std::int32_t line : {12500000, 125000000}) {
    for (const std::int32_t size : {64, 1024, 1518}) {
      const double full = std::floor(double(line) / (size + 20));
      const auto framesAt = [&](double gapBytes) { return std::max(1.0, std::floor(line / (size + 8 + gapBytes))); };
      int faults = 0;
      for (int hundredths = 1; hundredths <= 10000 && faults < 5; ++hundredths) {
        const double load = hundredths / 100.0;
        const TrialRate rate = ComputeTrialRate(line, size, load);
        const double gap = double(std::uint32_t(rate.gapBits) >> 3);
        const bool sound = rate.gapBits == gap * 8 && rate.framesPerSecond == framesAt(gap) &&
                           Hundredths(rate.load) == Hundredths(100.0 * rate.framesPerSecond / full) &&
                           Hundredths(rate.load) <= hundredths &&
                           (gap == 12 || Hundredths(100.0 * framesAt(gap - 1) / full) > hundredths);
        if (sound) continue;
        ++faults;
        ADD_FAILURE() << line << " bytes/s, " << size << " bytes, " << test_steps::LoadText(load) << " %: gap "
                      << gap << ", " << rate.framesPerSecond << " a second, " << test_steps::LoadText(rate.load)
                      << " %; a byte less: " << framesAt(gap - 1) << " a second";
      }
    }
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
