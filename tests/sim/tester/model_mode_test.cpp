// The emulator's model mode: wire-rate arithmetic, the switch model and the
// model traffic engine, on a clock the tests move themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "counter_blocks.h"
#include "emulator.h"
#include "model_engine.h"
#include "switch_model.h"
#include "transmit_tables.h"

namespace zemu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// The first byte 0x02 has its lowest bit clear, so both stations are individual addresses and may
// be learned as sources; the broadcast address has that bit set, which makes it a group address.
constexpr MacAddress kStationA{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
constexpr MacAddress kStationB{0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
constexpr MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A test frame template: destination, source, a local experimental
// EtherType, zeros (the signature goes into the last bytes).
Bytes TestFrame(const MacAddress& destination, const MacAddress& source, size_t length) {
  // The caller has to ask for at least 14 bytes, because the two addresses and the EtherType are
  // written without a length check. The length leaves out the 4-byte FCS, so 60 stands for a
  // 64-byte frame.
  Bytes frame(length, 0);
  std::copy(destination.begin(), destination.end(), frame.begin());
  std::copy(source.begin(), source.end(), frame.begin() + 6);
  frame[12] = 0x88;
  frame[13] = 0xB5;
  return frame;
}

// ---- Wire arithmetic ------------------------------------------------------------

TEST(ModelWireRate, FramesPerSecondAtFullLoad) {
  // A row gives the whole frames per second at four speeds. For 60 bytes, 4 of FCS, 8 of preamble
  // and 12 of gap make 84 bytes or 672 bits, and 1,000,000,000 / 672 gives 1,488,095.
  struct Case {
    size_t length;  // without FCS
    uint64_t fps_10m, fps_100m, fps_1g, fps_10g;
  };
  // The frame rates every switch data sheet quotes for the standard sizes.
  const Case cases[] = {
      {60, 14'880, 148'809, 1'488'095, 14'880'952},  {124, 8'445, 84'459, 844'594, 8'445'945},
      {252, 4'528, 45'289, 452'898, 4'528'985},       {508, 2'349, 23'496, 234'962, 2'349'624},
      {1020, 1'197, 11'973, 119'731, 1'197'318},      {1276, 961, 9'615, 96'153, 961'538},
      {1514, 812, 8'127, 81'274, 812'743},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length + 4) + " bytes");
    // The comparison is exact, so the rate has to be rounded down: 1514 bytes take 12,304 bits on
    // the wire, and 10,000,000 / 12,304 = 812.7 must give 812.
    EXPECT_EQ(LineRateFps(c.length, 12, 10), c.fps_10m);
    EXPECT_EQ(LineRateFps(c.length, 12, 100), c.fps_100m);
    EXPECT_EQ(LineRateFps(c.length, 12, 1000), c.fps_1g);
    EXPECT_EQ(LineRateFps(c.length, 12, 10000), c.fps_10g);
  }
}

TEST(ModelWireRate, GapBelowTheMinimumCountsAsTheMinimum) {
  // 64-byte frames: 84 bytes on the wire with the smallest gap.
  EXPECT_EQ(WireTimePs(60, 12, 1000), 672'000u);
  // Gaps of 0 and 11 bytes must cost as much as 12, while a larger gap counts in full: 20 bytes
  // make 92 on the wire, 736 bits of 1,000 ps each at 1 Gbit/s.
  EXPECT_EQ(WireTimePs(60, 0, 1000), 672'000u);
  EXPECT_EQ(WireTimePs(60, 11, 1000), 672'000u);
  EXPECT_EQ(WireTimePs(60, 20, 1000), 736'000u);
  EXPECT_EQ(WireTimePs(60, 12, 10000), 67'200u);
  EXPECT_EQ(WireTimePs(60, 12, 10), 67'200'000u);
}

// Unlike WireTimePs, TransmitTimePs lets the gap go below 12 bytes, but not below 8. A gap of 0
// therefore costs the same as 8: 60 + 4 + 8 + 8 = 80 bytes, or 640,000 ps, and 11 bytes make 83,
// or 664,000 ps.
TEST(ModelWireRate, TheTransmitterMayShortenTheGap) {
  struct Case {
    uint32_t gap_bytes;
    uint64_t ps;
  };
  // 64-byte frames at 1 Gbit/s; 11 bytes is the 88-bit gap of an overload.
  const Case cases[] = {{12, 672'000}, {11, 664'000}, {8, 640'000}, {0, 640'000}, {20, 736'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("gap " + std::to_string(c.gap_bytes));
    EXPECT_EQ(TransmitTimePs(60, c.gap_bytes, 1000), c.ps);
  }
}

// ---- Switch model parts -------------------------------------------------------

TEST(ModelErrorFilters, ParsesListsAndRejectsUnknownKinds) {
  // The initialisers are positional: crc comes first and oversize last, with the alignment,
  // dribble and undersize filters between them. Reordering the fields of ErrorFilters would change
  // what these rows mean.
  EXPECT_EQ(ParseErrorFilters("crc,oversize"), (ErrorFilters{true, false, false, false, true}));
  EXPECT_EQ(ParseErrorFilters("alignment,dribble,undersize"), (ErrorFilters{false, true, true, true, false}));
  EXPECT_EQ(ParseErrorFilters("none"), (ErrorFilters{false, false, false, false, false}));
  std::string bad;
  // A single unknown word makes the whole list fail, even though crc before it is valid, and the
  // optional second argument receives just the offending word.
  EXPECT_FALSE(ParseErrorFilters("crc,runt", &bad));
  EXPECT_EQ(bad, "runt");
  // An empty item between two commas is an error too, not something to skip; the call also shows
  // that the error text may be left out.
  EXPECT_FALSE(ParseErrorFilters("crc,,oversize"));
}

TEST(ModelAddressTable, LearnsMovesAgesAndFills) {
  const Clock::time_point t0{};
  // The arguments are the size, the aging time and the learning rate. A rate of 0 sets no limit,
  // which is why two stations can be learned at the same instant further down.
  AddressTable table(2, 10s, 0);
  EXPECT_TRUE(table.Learn(kStationA, 0, t0));
  EXPECT_EQ(table.Lookup(kStationA, t0 + 9s), 0);
  // Seen again on the other port: the address moved.
  EXPECT_TRUE(table.Learn(kStationA, 1, t0 + 5s));
  // The second sighting at 5 s restarts the aging, so the entry holds at 14 s, when it would have
  // expired at 10 s without it. At exactly 15 s it is gone: an entry lives for less than the aging
  // time, not up to and including it.
  EXPECT_EQ(table.Lookup(kStationA, t0 + 14s), 1);
  EXPECT_FALSE(table.Lookup(kStationA, t0 + 15s)) << "aged out 10 s after it was last seen";

  EXPECT_FALSE(table.Learn(kBroadcast, 0, t0)) << "a group address is never a source";
  const MacAddress third{0x02, 0, 0, 0, 0, 0x0C};
  // Station A's earlier entry expired at 15 s, so at 20 s both places are free and these two calls
  // fill the table.
  EXPECT_TRUE(table.Learn(kStationA, 0, t0 + 20s));
  EXPECT_TRUE(table.Learn(kStationB, 0, t0 + 20s));
  EXPECT_FALSE(table.Learn(third, 0, t0 + 21s)) << "the table is full";
  // A refused address must leave no trace, or the switch would forward to a station it claims not
  // to know.
  EXPECT_FALSE(table.Lookup(third, t0 + 21s));
  // Once the others have aged out there is room again.
  EXPECT_TRUE(table.Learn(third, 0, t0 + 30s));
  // Both older entries reach exactly 10 s here and no longer count, which leaves the third station
  // alone in the table.
  EXPECT_EQ(table.size(t0 + 30s), 1u);
}

TEST(ModelAddressTable, LearningRateSpacesNewAddresses) {
  const Clock::time_point t0{};
  AddressTable table(100, 300s, 1000);  // one new address a millisecond
  EXPECT_TRUE(table.Learn(kStationA, 0, t0));
  // One microsecond short of the 1 ms spacing is still too early. The refusal must not restart the
  // spacing either, since the same address has to succeed at 1 ms.
  EXPECT_FALSE(table.Learn(kStationB, 0, t0 + 999us));
  EXPECT_TRUE(table.Learn(kStationA, 0, t0 + 999us)) << "known addresses are refreshed at any rate";
  // The spacing runs from the last new address at t0. Had the refresh of station A at 999 us
  // counted as learning, this call would be refused.
  EXPECT_TRUE(table.Learn(kStationB, 0, t0 + 1ms));
}

// An address trial learns once per frame: the table sweeps for aged
// entries only when one can have aged and room is needed, not per frame.
TEST(ModelAddressTable, LearningAFullTableSweepsOnlyWhenAnEntryHasAged) {
  const Clock::time_point t0{};
  constexpr uint32_t kSize = 8192;
  AddressTable table(kSize, 10s, 0);
  // The number is spread over the last three address bytes, so the 16,384 stations used here are
  // all different, and the first byte 0x02 keeps them individual addresses that may be learned.
  const auto station = [](uint32_t n) { return MacAddress{0x02, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; };
  // The entries are 1 us apart, so the whole fill takes about 8.2 ms and the oldest entry cannot
  // expire before t0 + 10 s. The assertion ends the test at the first failure instead of reporting
  // thousands.
  for (uint32_t n = 0; n < kSize; ++n) ASSERT_TRUE(table.Learn(station(n), 0, t0 + n * 1us));
  for (uint32_t n = kSize; n < 2 * kSize; ++n) ASSERT_FALSE(table.Learn(station(n), 0, t0 + 9s)) << "the table is full";
  // The refresh moves the stations to port 1 and their expiry to t0 + 19 s, so that all of them
  // are out of date together at t0 + 20 s.
  for (uint32_t n = 0; n < kSize; ++n) ASSERT_TRUE(table.Learn(station(n), 1, t0 + 9s)) << "known ones refresh";
  // The 8,192 refusals at 9 s met a full table in which nothing could have aged yet, so none of
  // them may have cost a sweep.
  EXPECT_EQ(table.sweeps(), 0u);
  // Past the aging time of the oldest: one sweep makes room for all of them.
  for (uint32_t n = kSize; n < 2 * kSize; ++n) ASSERT_TRUE(table.Learn(station(n), 0, t0 + 20s));
  // The first new address at 20 s clears all 8,192 expired entries at once, and the other 8,191
  // find room without another sweep. A second sweep here would mean work that grows with the
  // number of frames.
  EXPECT_EQ(table.sweeps(), 1u);
  EXPECT_EQ(table.size(t0 + 20s), size_t(kSize));
  EXPECT_FALSE(table.Lookup(station(0), t0 + 20s));
  EXPECT_EQ(table.Lookup(station(kSize), t0 + 20s), 0);
}

// A known address past its aging time is a new one again: it waits for
// the learning rate like any other.
TEST(ModelAddressTable, AnAgedAddressIsLearnedAnewAtTheLearningRate) {
  const Clock::time_point t0{};
  AddressTable table(100, 10s, 1000);
  EXPECT_TRUE(table.Learn(kStationA, 0, t0));
  // Learning station B at the moment A expires uses up the learning allowance, so A's return has
  // to wait until 1 ms after this.
  EXPECT_TRUE(table.Learn(kStationB, 1, t0 + 10s));
  EXPECT_FALSE(table.Learn(kStationA, 0, t0 + 10s + 500us)) << "aged out, and within a millisecond of B";
  // The refused attempt must not revive the old entry: the lookup has to find nothing, not the
  // port from before.
  EXPECT_FALSE(table.Lookup(kStationA, t0 + 10s + 500us));
  EXPECT_TRUE(table.Learn(kStationA, 1, t0 + 10s + 1ms));
  EXPECT_EQ(table.Lookup(kStationA, t0 + 10s + 1ms), 1);
}

TEST(ModelLatency, SumsAndMaximaMatchFrameByFrame) {
  const LatencySequence fixed(3us, 0ns, 7);
  // With no spread the sum does not depend on where the range starts: 1,000 frames of 3,000 ns
  // give 3,000,000 ns. Sum takes the first frame and a count, not a first and a last frame.
  EXPECT_EQ(fixed.Sum(12345, 1000), 3'000'000u);
  EXPECT_EQ(fixed.Max(0, 1), 3000u);

  const LatencySequence spread(3us, 500ns, 7);
  // Two separately built sequences must agree, because other tests rebuild the sequence from the
  // model's values to predict what the engine counted.
  EXPECT_EQ(LatencySequence(3us, 500ns, 7).Latency(41), spread.Latency(41)) << "the same seed, the same sequence";
  bool varies = false;
  // Two whole periods are walked so that the bounds are also checked where the sequence wraps. The
  // spread lies on both sides of the base latency, 3,000 ns plus or minus 500 ns, with both ends
  // allowed.
  for (uint64_t k = 0; k < 2 * LatencySequence::kPeriod; ++k) {
    EXPECT_GE(spread.Latency(k), 2500u);
    EXPECT_LE(spread.Latency(k), 3500u);
    varies |= spread.Latency(k) != spread.Latency(0);
  }
  EXPECT_TRUE(varies);
  // Sum and Max over a range must equal a walk over its single frames. The ranges start at
  // different offsets; the pair 250 and 10, for instance, covers frames 250 to 259.
  for (const auto& [first, count] : {std::pair<uint64_t, uint64_t>{0, 1}, {5, 300}, {250, 10}, {1000, 777}}) {
    uint64_t sum = 0, max = 0;
    for (uint64_t k = first; k < first + count; ++k) {
      sum += spread.Latency(k);
      max = std::max(max, spread.Latency(k));
    }
    EXPECT_EQ(spread.Sum(first, count), sum) << first << "+" << count;
    EXPECT_EQ(spread.Max(first, count), max) << first << "+" << count;
  }
}

// ---- The model engine -----------------------------------------------------------

// Two ports whose entry tables the test fills, a clock the test moves and
// the ports whose counted runs ended.
class ModelEngineTest : public ::testing::Test {
 protected:
  // Plans, speeds and time reach the engine through callbacks into this fixture, so a test may
  // fill the tables after Build, as long as it does so before StartRun. A second Build replaces
  // the engine and its switch statistics, but counters_, plans_ and now_ keep their values, so
  // tests that loop over cases clear the counters themselves.
  void Build(SwitchModel model = {}, std::chrono::nanoseconds testerDelay = kCopperTesterDelay) {
    ModelTrafficEngine::Wiring wiring;
    wiring.tester_delay = testerDelay;
    wiring.load_plan = [this](int port) { return plans_[size_t(port)]; };
    wiring.speed_mbps = [this](int port) { return speeds_[size_t(port)]; };
    wiring.counters = {&counters_[0], &counters_[1]};
    wiring.on_run_end = [this](int port) { ended_.push_back(port); };
    wiring.now = [this] { return now_; };
    engine_ = std::make_unique<ModelTrafficEngine>(model, std::move(wiring));
  }

  // Entry `e` of `port`'s table, following on to `next`.
  void SetEntry(int port, unsigned e, const Bytes& frame, uint32_t packet_count, unsigned next,
                uint16_t stream = 0, FrameError error = FrameError::None, uint32_t gap = 12) {
    // The whole TxEntry is replaced, so fields that are not passed here, such as the address
    // sweeps, must be set after this call. The order of the initialisers differs from the order of
    // the parameters.
    RunPlan& plan = plans_[size_t(port)];
    plan.entries[e] = TxEntry{packet_count, uint16_t(frame.size()), uint8_t(next), error, gap, stream};
    plan.frames[e] = frame;
  }
  // Both ends belong to the range, so 0 and 0 mean entry 0 alone.
  void SetRange(int port, unsigned first, unsigned last) { plans_[size_t(port)].range = {first, last}; }
  // One entry repeating the same frame.
  void SetSingleEntry(int port, const Bytes& frame, FrameError error = FrameError::None, uint16_t stream = 0) {
    // The entry follows on to itself, so a run started with a frame count of 0 goes on until it is
    // stopped. Note that error and stream come in the opposite order to SetEntry's.
    SetEntry(port, 0, frame, 1, 0, stream, error);
    SetRange(port, 0, 0);
  }

  // Moves time in steps, looking at the counters after each (as the host's
  // polls do).
  void Pass(Clock::duration total, Clock::duration step) {
    // The last step is cut short so that time moves by exactly the total: 1 s in steps of 7 ms is
    // 142 full steps and one of 6 ms. The step has to be greater than zero, or the loop would not
    // end.
    for (Clock::duration done{}; done < total; done += step) {
      now_ += std::min(step, total - done);
      engine_->Refresh();
    }
  }

  uint64_t Tx(int port) { return counters_[size_t(port)].Value(kTxFrames); }
  uint64_t Rx(int port) { return counters_[size_t(port)].Value(kRxFrames); }

  Clock::time_point now_ = Clock::time_point{} + 1000s;
  std::array<int, kPortCount> speeds_{1000, 1000};
  std::array<RunPlan, kPortCount> plans_{};
  std::array<PortCounters, kPortCount> counters_;
  // One element is added for each reported end, so the size also shows whether a run was reported
  // twice. Build does not empty it.
  std::vector<int> ended_;
  // Declared last so that it is destroyed first: the engine holds pointers to counters_ and
  // callbacks that use the other members.
  std::unique_ptr<ModelTrafficEngine> engine_;
};

TEST_F(ModelEngineTest, OneSecondAtFullLoadOnEverySpeed) {
  for (const int speed : {10, 100, 1000, 10000}) {
    SCOPED_TRACE(std::to_string(speed) + " Mbit/s");
    speeds_ = {speed, speed};
    counters_[0].ClearAll();
    counters_[1].ClearAll();
    Build();
    SetSingleEntry(0, TestFrame(kStationB, kStationA, 60), FrameError::None, 1);
    engine_->StartRun(0, 0);
    Pass(1s, 7ms);
    const uint64_t expected = LineRateFps(60, 12, speed);
    // One frame of tolerance covers the frame on the wire when the second ends; the receiving side
    // is then compared exactly with what was really sent.
    EXPECT_NEAR(double(Tx(0)), double(expected), 1.0);
    EXPECT_EQ(Rx(1), Tx(0));
    EXPECT_EQ(counters_[1].Value(kRxTestFrames), Tx(0));
    // The byte counters include the FCS, so a 60-byte template counts as 64 bytes.
    EXPECT_EQ(counters_[0].Value(kTxBytes), 64 * Tx(0));
    EXPECT_EQ(counters_[1].Value(kRxBytes), 64 * Tx(0));
    EXPECT_EQ(counters_[0].TxStreamValue(2), Tx(0)) << "stream 1's frames";
    EXPECT_EQ(Tx(1), 0u);
    engine_->StopRun(0);
  }
}

TEST_F(ModelEngineTest, CountsDoNotDependOnHowOftenTheyAreRead) {
  // Two entries of different sizes and counts, read at odd moments or once.
  std::array<uint64_t, 2> totals{};
  // 333 us does not divide a second: it takes 3,003 such steps and a last one of 1 us, so the
  // reads fall in the middle of frames and of the entry chain.
  for (const Clock::duration step : {Clock::duration(1s), Clock::duration(333us)}) {
    counters_[0].ClearAll();
    counters_[1].ClearAll();
    Build();
    // Entry 0 sends five small frames and hands over to entry 1, which sends two large ones and
    // returns to entry 0.
    SetEntry(0, 0, TestFrame(kStationB, kStationA, 60), 5, 1);
    SetEntry(0, 1, TestFrame(kStationB, kStationA, 1514), 2, 0);
    SetRange(0, 0, 1);
    engine_->StartRun(0, 0);
    Pass(1s, step);
    totals[step == 1s ? 0 : 1] = Tx(0);
    EXPECT_EQ(Rx(1), Tx(0));
  }
  // 5 × 672 ns + 2 × 12,304 ns = 27,968 ns for 7 frames.
  EXPECT_NEAR(double(totals[0]), 7e9 / 27'968, 7);
  // The totals must match exactly. An engine that rounded at each read would drift apart over some
  // 3,000 reads.
  EXPECT_EQ(totals[0], totals[1]);
}

TEST_F(ModelEngineTest, CapacityLimitLosesTheExcess) {
  SwitchModel model;
  model.capacity_fps = 1'000'000;
  // Without a buffer a frame above the capacity is lost at once; a buffer would let some of the
  // excess through and blur the expected counts.
  model.buffer_frames = 0;
  Build(model);
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60));
  engine_->StartRun(0, 0);
  Pass(1s, 10ms);
  // The counts after the first second are kept so that the next one can be judged by its
  // differences, free of start effects.
  const uint64_t tx1 = Tx(0), rx1 = Rx(1);
  EXPECT_NEAR(double(tx1), 1'488'095, 1);
  EXPECT_NEAR(double(rx1), 1'000'000, 2);
  Pass(1s, 250ms);
  // The second second on its own: 488,095 frames lost.
  EXPECT_NEAR(double((Tx(0) - tx1) - (Rx(1) - rx1)), 488'095, 2);
  const SwitchPortStatistics stats = engine_->Statistics(0);
  // The statistics belong to the port where frames came in and cover both seconds. With nothing
  // filtered, received frames split exactly into forwarded and lost ones.
  EXPECT_EQ(stats.received, Tx(0));
  EXPECT_EQ(stats.forwarded, Rx(1));
  EXPECT_EQ(stats.lost_capacity, Tx(0) - Rx(1));

  // The rate the host watches: Port B's frames in the last whole second.
  now_ += 500ms;
  const RxStreamWords words = counters_[1].RxStream(0, now_);
  // The rate is a 24-bit value in pieces: bits 16 to 19 of word 6 are bits 16 to 19 of the rate,
  // bits 12 to 15 of word 6 are its bits 20 to 23, and word 8 holds the low 16 bits. 1,000,000 is
  // 0xF4240, so high is 0x0F and the low part 0x4240.
  const uint32_t high = ((words[6] >> 16) & 0x0F) | ((words[6] >> 8) & 0xF0);
  EXPECT_NEAR(double(high << 16 | (words[8] & 0xFFFF)), 1'000'000, 10'000);
}

TEST_F(ModelEngineTest, CapacityAsAShareOfTheLineRateHoldsForEveryFrameSize) {
  struct Case {
    size_t length;
    int speed;
    double percent;
  };
  const Case cases[] = {{60, 1000, 80}, {1514, 1000, 80}, {60, 100, 50}, {508, 10000, 12.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length + 4) + " bytes, " + std::to_string(c.speed) + " Mbit/s, " +
                 std::to_string(c.percent) + " %");
    counters_[0].ClearAll();
    counters_[1].ClearAll();
    speeds_ = {c.speed, c.speed};
    SwitchModel model;
    model.capacity_percent = c.percent;
    // Both limits are set to show which one counts: if the absolute one did, about one frame a
    // second would arrive.
    model.capacity_fps = 1;  // the share wins
    model.buffer_frames = 0;
    Build(model);
    SetSingleEntry(0, TestFrame(kStationB, kStationA, c.length));
    engine_->StartRun(0, 0);
    Pass(1s, 10ms);
    const double line = double(LineRateFps(c.length, 12, c.speed));
    EXPECT_NEAR(double(Tx(0)), line, 1);
    // The share is taken of the line rate for this frame size and speed. For 64-byte frames at 1
    // Gbit/s, 80 % of 1,488,095 is 1,190,476 frames.
    EXPECT_NEAR(double(Rx(1)), std::floor(line * c.percent / 100), 2);
    engine_->StopRun(0);
  }
}

TEST_F(ModelEngineTest, BroadcastCapacityLimitsOnlyGroupAddressedFrames) {
  SwitchModel model;
  model.broadcast_capacity_fps = 500'000;
  model.buffer_frames = 0;
  Build(model);
  // Broadcasts from Port A: held to 500,000 a second; unicast from Port B
  // (to a learned-nowhere station, so flooded) at full rate.
  SetSingleEntry(0, TestFrame(kBroadcast, kStationA, 60));
  SetSingleEntry(1, TestFrame(kStationA, kStationB, 60));
  engine_->StartRun(0, 0);
  engine_->StartRun(1, 0);
  Pass(1s, 10ms);
  EXPECT_NEAR(double(Tx(0)), 1'488'095, 1);
  EXPECT_NEAR(double(Rx(1)), 500'000, 2);
  EXPECT_NEAR(double(Rx(0)), double(Tx(1)), 1);
  // Frames held back on the way to Port B are charged to Port A, where they entered; Port B's own
  // unicast must show no loss in the line below.
  EXPECT_EQ(engine_->Statistics(0).lost_capacity, Tx(0) - Rx(1));
  EXPECT_EQ(engine_->Statistics(1).lost_capacity, 0u);
}

TEST_F(ModelEngineTest, ALoadBelowCapacityLosesNothing) {
  SwitchModel model;
  model.capacity_fps = 100'000;
  model.buffer_frames = 0;
  Build(model);
  // The speed may change after Build because the engine asks for it through a callback, but it has
  // to be set before the run starts.
  speeds_ = {100, 100};
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 1514));  // 8,127 frames/s
  engine_->StartRun(0, 0);
  Pass(2s, 3ms);
  EXPECT_GT(Tx(0), 16'000u);
  // Frames leave 123 us apart while the switch needs 10 us for each, so even without a buffer none
  // may be lost.
  EXPECT_EQ(Rx(1), Tx(0));
}

TEST_F(ModelEngineTest, ErrorFramesAreFilteredOrForwarded) {
  // The first three kinds are marked on the table entry. Undersize and oversize need no mark, as
  // the length alone makes them errors: 50 + 4 is below 64 bytes and 1600 + 4 above 1518.
  struct Case {
    const char* name;
    size_t length;
    FrameError error;
    uint32_t counter;  // where Port B counts a forwarded one
  };
  const Case cases[] = {
      {"crc", 60, FrameError::Crc, kCrcErrors},
      {"alignment", 60, FrameError::Alignment, kAlignmentErrors},
      {"dribble", 60, FrameError::Dribble, kDribbleErrors},
      {"undersize", 50, FrameError::None, kUndersizeFrames},
      {"oversize", 1600, FrameError::None, kOversizeFrames},
  };
  for (const Case& c : cases) {
    for (const bool filter : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (filter ? " filtered" : " forwarded"));
      counters_[0].ClearAll();
      counters_[1].ClearAll();
      SwitchModel model;
      // The case's name doubles as the filter word, so it must be one that ParseErrorFilters
      // knows; the result is dereferenced without a check.
      model.filters = *ParseErrorFilters(filter ? c.name : "none");
      Build(model);
      SetSingleEntry(0, TestFrame(kStationB, kStationA, c.length), c.error);
      engine_->StartRun(0, 1000);
      // The slowest case, 1,000 frames of 1,604 bytes, takes about 13 ms at 1 Gbit/s, so all the
      // counted runs are over after 100 ms.
      Pass(100ms, 100ms);
      EXPECT_EQ(Tx(0), 1000u);
      EXPECT_EQ(counters_[1].Value(c.counter), filter ? 0u : 1000u);
      EXPECT_EQ(Rx(1), 0u) << "an error frame is never a good one";
      EXPECT_EQ(engine_->Statistics(0).filtered_errors, filter ? 1000u : 0u);
    }
  }
}

TEST_F(ModelEngineTest, CountedRunEndsWhenItsLastFrameHasLeft) {
  Build();
  // A chain of 3 small frames and 1 large one: 10 frames are
  // 3 + 1 + 3 + 1 + 2, 8 × 672 ns + 2 × 12,304 ns.
  SetEntry(0, 0, TestFrame(kStationB, kStationA, 60), 3, 1);
  SetEntry(0, 1, TestFrame(kStationB, kStationA, 1514), 1, 0);
  SetRange(0, 0, 1);
  const Clock::time_point start = now_;
  engine_->StartRun(0, 10);
  // The deadline includes the gap after the last frame, since the 672 ns and 12,304 ns per frame
  // contain it: 5,376 + 24,608 = 29,984 ns.
  ASSERT_EQ(engine_->NextDeadline(), start + 29'984ns);

  now_ = start + 29'983ns;
  engine_->Advance(now_);
  EXPECT_TRUE(ended_.empty());
  EXPECT_EQ(engine_->State(0), RunState::Running);
  // One nanosecond before the end the tenth frame is not yet counted, which ties the last count
  // and the end of the run to the same instant.
  EXPECT_EQ(Tx(0), 9u);

  now_ = start + 29'984ns;
  engine_->Advance(now_);
  EXPECT_EQ(ended_, std::vector<int>{0});
  EXPECT_EQ(engine_->State(0), RunState::Idle);
  EXPECT_EQ(Tx(0), 10u);
  EXPECT_EQ(counters_[0].Value(kTxBytes), 8u * 64 + 2u * 1518);
  EXPECT_EQ(Rx(1), 10u);
  // An idle engine has no deadline, so a caller that waits for the next one has nothing to wake up
  // for.
  EXPECT_FALSE(engine_->NextDeadline());

  now_ += 1s;
  engine_->Advance(now_);
  EXPECT_EQ(ended_.size(), 1u) << "one end report a run";
  EXPECT_EQ(Tx(0), 10u);
}

TEST_F(ModelEngineTest, OneSecondCountedRunAtTenGigabit) {
  speeds_ = {10000, 10000};
  Build();
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60));
  const Clock::time_point start = now_;
  engine_->StartRun(0, 14'880'952);
  ASSERT_TRUE(engine_->NextDeadline());
  // 14,880,952 frames of 67.2 ns last 0.99999997 s, within the microsecond allowed.
  EXPECT_NEAR(std::chrono::duration<double>(*engine_->NextDeadline() - start).count(), 1.0, 1e-6);
  now_ += 2s;
  engine_->Refresh();  // a counter read notices the end as well
  EXPECT_EQ(ended_, std::vector<int>{0});
  // The clock is a full second past the end, yet the count must stop at the number asked for and
  // not follow the line rate.
  EXPECT_EQ(Tx(0), 14'880'952u);
  EXPECT_EQ(Rx(1), 14'880'952u);
}

TEST_F(ModelEngineTest, PauseHoldsTheRunAndResumeGoesOn) {
  Build();
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60));
  const Clock::time_point start = now_;
  engine_->StartRun(0, 1'488'095);  // a second's worth
  Pass(400ms, 50ms);
  engine_->PauseRun(0);
  EXPECT_EQ(engine_->State(0), RunState::Paused);
  const uint64_t at_pause = Tx(0);
  // 400 ms divided by 672 ns is 595,238 frames.
  EXPECT_NEAR(double(at_pause), 595'238, 1);
  Pass(5s, 1s);
  EXPECT_EQ(Tx(0), at_pause);
  // While paused the end of the run is not known, so no deadline may be given and no end reported,
  // however long the pause lasts.
  EXPECT_FALSE(engine_->NextDeadline());
  EXPECT_TRUE(ended_.empty());

  engine_->ResumeRun(0);
  ASSERT_TRUE(engine_->NextDeadline());
  // The 5 s pause moves the end by 5 s.
  EXPECT_NEAR(std::chrono::duration<double>(*engine_->NextDeadline() - start).count(), 6.0, 1e-6);
  // Time jumps straight to the deadline, which must be the exact instant at which the run is
  // complete with no frame missing.
  now_ = *engine_->NextDeadline();
  engine_->Advance(now_);
  EXPECT_EQ(ended_, std::vector<int>{0});
  EXPECT_EQ(Tx(0), 1'488'095u);
}

TEST_F(ModelEngineTest, StopEndsWithoutAnEndReport) {
  Build();
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60));
  // At 672 ns a frame this count would take 672 s, so the run is certainly still going when it is
  // stopped.
  engine_->StartRun(0, 1'000'000'000);
  Pass(100ms, 100ms);
  engine_->StopRun(0);
  const uint64_t at_stop = Tx(0);
  EXPECT_NEAR(double(at_stop), 148'809, 1);
  Pass(1s, 1s);
  EXPECT_EQ(Tx(0), at_stop);
  EXPECT_EQ(engine_->State(0), RunState::Idle);
  // An end report is for runs that reach their count; after StopRun the state is Idle but nothing
  // may have been reported.
  EXPECT_TRUE(ended_.empty());
}

TEST_F(ModelEngineTest, BothDirectionsAtOnce) {
  SwitchModel model;
  model.capacity_fps = 1'000'000;
  model.buffer_frames = 0;
  Build(model);
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60));
  SetSingleEntry(1, TestFrame(kStationA, kStationB, 60));
  engine_->StartRun(0, 0);
  engine_->StartRun(1, 0);
  Pass(1s, 10ms);
  // The limit holds for each port's way out.
  for (int port : {0, 1}) {
    EXPECT_NEAR(double(Tx(port)), 1'488'095, 1);
    // Each direction gets the full 1,000,000 frames a second; a limit shared by both ports would
    // leave them less.
    EXPECT_NEAR(double(Rx(1 - port)), 1'000'000, 2);
  }
}

TEST_F(ModelEngineTest, LearnedDestinationsAreForwardedAndAgedOnesFlooded) {
  SwitchModel model;
  model.aging = 2s;
  Build(model);
  // Port B's station speaks once; the switch learns it on Port B.
  SetSingleEntry(1, TestFrame(kBroadcast, kStationB, 60));
  // A count of 1 sends a single broadcast, which is enough to teach the switch where station B is.
  engine_->StartRun(1, 1);
  Pass(1ms, 1ms);
  EXPECT_EQ(engine_->LearnedPort(kStationB), 1);
  EXPECT_EQ(engine_->Statistics(1).flooded, 1u) << "broadcasts go everywhere";

  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60));
  engine_->StartRun(0, 1000);
  Pass(10ms, 10ms);
  SwitchPortStatistics stats = engine_->Statistics(0);
  EXPECT_EQ(stats.forwarded, 1000u);
  EXPECT_EQ(stats.flooded, 0u);
  // Station A was learned from the source of its own frames, station B from its broadcast.
  EXPECT_EQ(engine_->LearnedAddresses(), 2u);

  // Nothing more from Port B's station: after the aging time its frames
  // are flooded (on two ports they still arrive).
  Pass(2s, 500ms);
  EXPECT_FALSE(engine_->LearnedPort(kStationB));
  engine_->StartRun(0, 1000);
  Pass(10ms, 10ms);
  stats = engine_->Statistics(0);
  // The statistics go on adding up across runs of the same engine, and a flooded frame also counts
  // as forwarded: 2,000 in all, of which the second 1,000 were flooded.
  EXPECT_EQ(stats.forwarded, 2000u);
  EXPECT_EQ(stats.flooded, 1000u);
  EXPECT_EQ(Rx(1), 2000u);
}

TEST_F(ModelEngineTest, FramesForTheirOwnPortAreNotForwarded) {
  Build();
  // Port A's station sends to itself: once learned on Port A, the switch
  // keeps such frames there.
  SetSingleEntry(0, TestFrame(kStationA, kStationA, 60));
  engine_->StartRun(0, 100);
  Pass(1ms, 1ms);
  // Even the first of the 100 frames is kept back, which requires the switch to learn the source
  // before it looks up the destination.
  EXPECT_EQ(engine_->Statistics(0).filtered_local, 100u);
  EXPECT_EQ(Rx(1), 0u);
}

TEST_F(ModelEngineTest, FullTableFloodsTheAddressesItCannotLearn) {
  SwitchModel model;
  model.address_table_size = 1;
  Build(model);
  const MacAddress station_c{0x02, 0, 0, 0, 0, 0x0C};
  // Port B first fills the table with station C, then station B speaks.
  SetEntry(1, 0, TestFrame(kBroadcast, station_c, 60), 1, 1);
  SetEntry(1, 1, TestFrame(kBroadcast, kStationB, 60), 1, 1);
  SetRange(1, 0, 1);
  engine_->StartRun(1, 2);
  Pass(1ms, 1ms);
  EXPECT_EQ(engine_->LearnedPort(station_c), 1);
  EXPECT_FALSE(engine_->LearnedPort(kStationB));

  SetSingleEntry(0, TestFrame(kStationB, kBroadcast, 60));  // a group source teaches nothing
  engine_->StartRun(0, 50);
  Pass(1ms, 1ms);
  EXPECT_EQ(engine_->Statistics(0).flooded, 50u);
  // The 50 frames from Port A must neither add an entry nor push out station C.
  EXPECT_EQ(engine_->LearnedAddresses(), 1u);
}

TEST_F(ModelEngineTest, LatencyFromTheModelInTheStreamCounters) {
  SwitchModel model;
  model.latency = 5us;
  model.spread = 1us;
  model.seed = 99;
  Build(model);
  SetSingleEntry(0, TestFrame(kStationB, kStationA, 60), FrameError::None, 3);
  engine_->StartRun(0, 1000);
  Pass(1ms, 1ms);
  // The words used here are the frame count in 0, the sequence errors in 10, and the latency sum
  // and maximum as 64-bit values with the low half first, in 12 and 13 and in 14 and 15.
  const RxStreamWords words = counters_[1].RxStream(3, now_);
  EXPECT_EQ(words[0], 1000u);
  EXPECT_EQ(words[10], 0u) << "no frame out of sequence";
  const uint64_t sum = uint64_t(words[13]) << 32 | words[12];
  const LatencySequence expected(5us, 1us, 99);
  // The sum must be the model's own sequence from frame 0 to 999 in nanoseconds, with no frame
  // time or tester delay added. The same latency, spread and seed have to be used to rebuild it.
  EXPECT_EQ(sum, expected.Sum(0, 1000));
  EXPECT_EQ(uint64_t(words[15]) << 32 | words[14], expected.Max(0, 1000));
}

TEST_F(ModelEngineTest, EgressNeverExceedsItsLineRate) {
  // When more is offered than the outgoing line can carry, the expected count is one second of
  // line rate plus 65 frames: 64 that fit in the buffer and one being sent. Gaps of 11 bytes offer
  // a frame each 664 ns, while the compliant line sends one each 672 ns.
  struct Case {
    const char* name;
    bool egress_line_rate;
    std::array<int, kPortCount> speeds;
    uint32_t gap;
    uint64_t expected_rx;  // in one second
  };
  // 64-byte frames for one second; the buffer holds 64 frames.
  const Case cases[] = {
      // 88-bit gaps: 1,506,024 frames offered, 1,488,095 fit the egress line.
      {"gap 88, compliant", true, {1000, 1000}, 11, 1'488'095 + 65},
      {"gap 88, faster than the line", false, {1000, 1000}, 11, 1'506'024},
      {"gap 96 loses nothing", true, {1000, 1000}, 12, 1'488'095},
      {"gigabit into 100 Mbit/s", true, {1000, 100}, 12, 148'809 + 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    counters_[0].ClearAll();
    counters_[1].ClearAll();
    speeds_ = c.speeds;
    SwitchModel model;
    model.egress_line_rate = c.egress_line_rate;
    Build(model);
    SetEntry(0, 0, TestFrame(kStationB, kStationA, 60), 1, 0, 0, FrameError::None, c.gap);
    SetRange(0, 0, 0);
    engine_->StartRun(0, 0);
    Pass(1s, 10ms);
    // The sending rate follows the entry's own gap, below the minimum or not, which is why
    // TransmitTimePs is used here: 1e12 / 664,000 is 1,506,024.
    EXPECT_NEAR(double(Tx(0)), 1e12 / double(TransmitTimePs(60, c.gap, 1000)), 1);
    EXPECT_NEAR(double(Rx(1)), double(c.expected_rx), 2);
    // The count is taken while frames may still be waiting in the buffer, and those already count
    // as received by Port B rather than as lost.
    EXPECT_EQ(engine_->Statistics(0).lost_capacity, Tx(0) - Rx(1));
    engine_->StopRun(0);
  }
}

TEST_F(ModelEngineTest, SweptAddressesAreLearnedAndLookedUpOneByOne) {
  // Frames come 1 ms apart. At 500 addresses a second the switch needs 2 ms for each, so it learns
  // every other one and 100 of 200 stay unknown; at 1,000 a second the spacing just fits and none
  // is missed.
  struct Case {
    const char* name;
    uint32_t table;
    uint64_t learning_rate;
    uint64_t expected_flooded;  // of the 200 verification frames
  };
  // 200 source addresses at 1,000 frames/s from Port A, then 200 frames
  // from Port A to those addresses: what the switch learned stays on Port A,
  // the rest is flooded to Port B.
  const Case cases[] = {
      {"learns them all", 8192, 0, 0},
      {"table of 150", 150, 0, 50},
      {"learns 500 a second", 8192, 500, 100},
      {"learns 1,000 a second", 8192, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    counters_[0].ClearAll();
    counters_[1].ClearAll();
    SwitchModel model;
    model.address_table_size = c.table;
    model.learning_rate = c.learning_rate;
    Build(model);
    const MacAddress swept{0x02, 0x5E, 0xC1, 0x20, 0x00, 0x00};
    // 1,000 frames/s: 125,000 bytes a frame at 1 Gbit/s, 84 of them frame.
    constexpr uint32_t kGap = 125'000 - 72;
    SetEntry(0, 0, TestFrame(kBroadcast, swept, 60), 200, 0, 0, FrameError::None, kGap);
    SetRange(0, 0, 0);
    // The sweep has to be set after SetEntry, which replaces the entry. It makes the 200 frames
    // carry 200 different source addresses, beginning at the template's.
    plans_[0].entries[0].source_sweep = 200;
    engine_->StartRun(0, 200);
    Pass(300ms, 10ms);
    EXPECT_EQ(engine_->LearnedAddresses(), std::min<size_t>(c.table, 200 - c.expected_flooded));

    // The learning frames were broadcasts and reached Port B, so its counters are cleared to count
    // the flooded verification frames alone.
    counters_[1].ClearAll();
    // The sweep now runs over the destinations, while the source stays at station A so that this
    // run teaches the switch none of the swept addresses. Replacing the entry also drops the
    // source sweep.
    SetEntry(0, 0, TestFrame(swept, kStationA, 60), 200, 0, 0, FrameError::None, kGap);
    plans_[0].entries[0].destination_sweep = 200;
    engine_->StartRun(0, 200);
    Pass(300ms, 10ms);
    EXPECT_EQ(Rx(1), c.expected_flooded);
    // Frames to learned addresses stay on Port A, so those filtered as local and those flooded to
    // Port B add up to 200.
    EXPECT_EQ(engine_->Statistics(0).filtered_local, 200 - c.expected_flooded);
  }
}

TEST_F(ModelEngineTest, StreamZeroCarriesTheLatencyPlusTheFrameTimeAndTheTestersDelayInTicks) {
  // The expected ticks are latency plus frame time plus tester delay, divided by 40 ns. For the
  // first row 800 + 576 + 320 = 1,696 ns, or 42.4 ticks, gives 42; for the 1518-byte row 2,000 +
  // 12,208 + 320 = 14,528 ns, or 363.2, gives 363.
  struct Case {
    std::chrono::nanoseconds latency;
    size_t length;
    std::chrono::nanoseconds testerDelay;
    uint32_t ticks;
  };
  // 1 Gbit/s: a 64-byte frame with its preamble lasts 576 ns, a 1518-byte
  // one 12,208 ns; the tester's copper ports add 320 ns, its fibre ones
  // 200 ns; a tick is 40 ns (rounded to the nearest).
  const Case cases[] = {{800ns, 60, kCopperTesterDelay, 42},
                        {2000ns, 60, kCopperTesterDelay, 72},
                        {1200ns, 60, kCopperTesterDelay, 52},
                        {2000ns, 1514, kCopperTesterDelay, 363},
                        {0ns, 60, kCopperTesterDelay, 22},
                        {2000ns, 60, kFiberTesterDelay, 69}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.latency.count()) + " ns, " + std::to_string(c.length + 4) + " bytes, tester " +
                 std::to_string(c.testerDelay.count()) + " ns");
    counters_[1].ClearAll();
    // This switches what stream 0 reports in words 6 and 8: with it they carry latency ticks, in
    // the same bit layout in which the capacity test reads a frame rate.
    counters_[1].ReportLatencyTicks(true);
    SwitchModel model;
    model.latency = c.latency;
    Build(model, c.testerDelay);
    // A broadcast reaches Port B whatever the switch has learned.
    SetSingleEntry(0, TestFrame(kBroadcast, kStationA, c.length));
    EXPECT_EQ(counters_[1].RxStream(0, now_)[8], 0u);
    engine_->StartRun(0, 100);
    Pass(10ms, 10ms);
    const RxStreamWords words = counters_[1].RxStream(0, now_);
    const uint32_t high = ((words[6] >> 16) & 0x0F) | ((words[6] >> 8) & 0xF0);
    EXPECT_EQ(high << 16 | (words[8] & 0xFFFF), c.ticks);
  }
}

// ---- The emulator in model mode -------------------------------------------------

TEST(ModelEmulator, LinkReportsUpOnlyAfterTheLinkUpDelay) {
  EmulatorConfig config;
  config.command_if = "unused";
  config.mode = SwitchMode::Model;
  config.switch_model.link_up_delay = 300ms;
  Emulator emulator(config);
  // The delay applies to a link that comes back, not to the state the emulator starts in.
  EXPECT_TRUE(emulator.PortLinkUp(0)) << "links up at the start are no change";
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // Both steps must bring the link down and start the delay: clearing an override that held the
  // port down, and setting the port's media.
  const Step steps[] = {
      {"cable back in", [&] {
         emulator.SetPortLinkOverride(0, false);
         emulator.SetPortLinkOverride(0, std::nullopt);
       }},
      {"port set up anew", [&] { emulator.SetPortMedia(0, 100, true); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // No clock is configured, so this test runs in real time. The start is taken before the
    // change, so the time measured cannot come out shorter than the delay itself.
    const auto start = Clock::now();
    step.change();
    EXPECT_FALSE(emulator.PortLinkUp(0));
    EXPECT_EQ(emulator.LinkStatusWord() >> 8 & 0xFF, 0u) << "Port A reads down";
    EXPECT_TRUE(emulator.PortLinkUp(1)) << "the other port is untouched";
    while (!emulator.PortLinkUp(0) && Clock::now() - start < 3s) std::this_thread::sleep_for(10ms);
    // The wait above also ends after 3 s, so the state has to be checked again to tell a link that
    // came up from a timeout.
    EXPECT_TRUE(emulator.PortLinkUp(0));
    EXPECT_GE(Clock::now() - start, 300ms);
  }
  emulator.SetPortLinkOverride(0, false);
  // Going down takes effect at once; the delay is for coming up.
  EXPECT_FALSE(emulator.PortLinkUp(0));
}



TEST(ModelEmulator, RunThroughTheRegisters) {
  // The clock callback captures this variable by reference, so it is declared before the emulator
  // and outlives it.
  Clock::time_point now = Clock::time_point{} + 100s;
  EmulatorConfig config;
  config.command_if = "unused";  // never started: the registers are driven directly
  config.mode = SwitchMode::Model;
  config.switch_model.capacity_fps = 1'000'000;
  config.switch_model.buffer_frames = 0;
  config.clock = [&now] { return now; };
  Emulator emulator(config);
  ASSERT_TRUE(emulator.SetPortMedia(0, 10000, true));
  ASSERT_TRUE(emulator.SetPortMedia(1, 10000, true));
  // Port A's status is in bits 8 to 15 and Port B's in bits 0 to 7; with the same media set, the
  // two bytes must be equal.
  EXPECT_EQ(emulator.LinkStatusWord() >> 8 & 0xFF, emulator.LinkStatusWord() & 0xFF);

  RegisterFile& registers = emulator.registers();
  const Bytes frame = TestFrame(kStationB, kStationA, 60);
  // The frame memory takes 32-bit words with the first byte on top. The loop relies on a length
  // divisible by 4, as 60 is; otherwise the last word would read past the end of the frame.
  for (unsigned i = 0; i < frame.size(); i += 4) {
    registers.Write(FrameMemoryAddress(0, 0) + i, uint32_t(frame[i]) << 24 | uint32_t(frame[i + 1]) << 16 |
                                                      uint32_t(frame[i + 2]) << 8 | frame[i + 3]);
  }
  registers.Write(EntryWordAddress(0, 0, 0), 1);             // one frame, then the next entry
  registers.Write(EntryWordAddress(0, 0, 1), 60);            // 60 bytes, next entry 0
  registers.Write(EntryWordAddress(0, 0, 2), 12);            // the smallest gap
  registers.Write(EntryStreamWordAddress(0, 0), 0x00000000);  // stream 0
  registers.Write(PortRegister(kRunRangeRegister, 0), 1u << 25);  // entries 0 to 0
  // The frame count is split over two registers. 14,880,952 fits in 32 bits, so the high half is
  // 0.
  registers.Write(PortRegister(kFrameCountHighRegister, 0), 0);
  registers.Write(PortRegister(kFrameCountLowRegister, 0), 14'880'952);
  // The start command comes last because entry, frame, range and count must all be in place when
  // the run begins.
  registers.Write(PortRegister(kRunCommandRegister, 0), kRunStart);
  EXPECT_EQ(emulator.PortRunState(0), RunState::Running);

  now += 500ms;
  // Nothing but the clock has moved, so reading the counter must itself bring the model up to
  // date: 500 ms / 67.2 ns is 7,440,476 frames.
  const uint64_t half = registers.Read64(PortRegister(kCounterBase, 0) + kTxFrames);
  EXPECT_NEAR(double(half), 7'440'476, 1);
  now += 1s;
  // The clock is now 1.5 s past the start and the run lasted just under 1 s. Asking for the state
  // is enough to notice that it ended.
  EXPECT_EQ(emulator.PortRunState(0), RunState::Idle);
  EXPECT_EQ(registers.Read64(PortRegister(kCounterBase, 0) + kTxFrames), 14'880'952u);
  // Port B: what a 1,000,000 frames/s switch let through in that second.
  EXPECT_NEAR(double(emulator.CounterValue(1, kRxTestFrames)), 1'000'000, 2);
  // The clearing alias reads and zeroes.
  EXPECT_EQ(registers.Read64(PortRegister(kCounterBase, 0) + kClearingAliasOffset + kTxFrames), 14'880'952u);
  EXPECT_EQ(emulator.CounterValue(0, kTxFrames), 0u);
  // The literal count is used because the sent counter has just been cleared; the switch
  // statistics are kept apart from it and still hold the loss.
  EXPECT_EQ(emulator.SwitchStatistics(0).lost_capacity, 14'880'952u - emulator.CounterValue(1, kRxTestFrames));
}

// With the mode left at its default there is no model to ask, so these calls must give empty
// results instead of failing.
TEST(ModelEmulator, BridgeModeHasNoSwitchModel) {
  EmulatorConfig config;
  config.command_if = "unused";
  Emulator emulator(config);
  EXPECT_EQ(emulator.SwitchStatistics(0), SwitchPortStatistics{});
  EXPECT_EQ(emulator.SwitchLearnedAddresses(), 0u);
}

}  // namespace
}  // namespace zemu
