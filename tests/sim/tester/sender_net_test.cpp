// The bridge traffic engine's batched sender and ring receiver on a veth
// pair: Port A on one end, Port B on the other, so that every frame Port A
// sends arrives at Port B. Counted runs must send exactly their count and
// arrive whole and in order at any pace; the frame-by-frame paths the engine
// falls back to when the kernel refuses an option must still count exactly
// what they send, and report what they cannot receive.
#include <gtest/gtest.h>
#include <linux/if_packet.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge_engine.h"
#include "counter_blocks.h"
#include "net_sandbox.h"
#include "veth_host_link.h"

namespace {

using namespace std::chrono_literals;
using emutest::UniqueName;
using zemu::BridgeTrafficEngine;
using zemu::PortCounters;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kStream = 1;

constexpr uint16_t kLongStream = 2;

struct EntrySpec {
  uint32_t packet_count;
  uint16_t length;
  uint32_t gap_bytes;
  uint16_t stream = kStream;
};

// A chain of entries 0 -> 1 -> ... -> 0. Frames of one stream sent out of
// order show in the stream's sequence check.
zemu::RunPlan MakePlan(const std::vector<EntrySpec>& specs) {
  zemu::RunPlan plan;
  plan.range = {0, unsigned(specs.size() - 1)};
  for (size_t e = 0; e < specs.size(); ++e) {
    zemu::TxEntry& entry = plan.entries[e];
    entry.packet_count = specs[e].packet_count;
    entry.length = specs[e].length;
    entry.gap_bytes = specs[e].gap_bytes;
    entry.next = uint8_t((e + 1) % specs.size());
    entry.stream = specs[e].stream;
    std::vector<uint8_t> frame(specs[e].length, 0);
    const uint8_t header[14] = {0x02, 0, 0, 0, 0, 0x0B, 0x02, 0, 0, 0, 0, 0x0A, 0x88, 0xB5};
    std::copy(std::begin(header), std::end(header), frame.begin());
    plan.frames[e] = frame;
  }
  return plan;
}

// How the port's I/O is set up: the options the kernel "refuses" (errno
// EPERM), as an older kernel or a process without the capability does, and
// whether frames leave in batches.
struct PortIoSetup {
  const char* name;
  bool refuse_rx_ring;
  bool refuse_bypass;
  bool batches;
};

const PortIoSetup kSetups[] = {
    {"Batched", false, false, true},
    {"RxRingRefused", true, false, true},
    {"BypassRefused", false, true, true},
    {"FrameByFrame", true, false, false},
};

class SenderOnVeth : public ::testing::TestWithParam<PortIoSetup> {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    link_ = std::make_unique<testsupport::VethPair>(UniqueName('a'), UniqueName('b'));
    ASSERT_TRUE(link_->ok());
    ASSERT_TRUE(testsupport::VethPair::WaitUntilPassing(link_->a()));
    ASSERT_TRUE(testsupport::VethPair::WaitUntilPassing(link_->b()));

    BridgeTrafficEngine::Wiring wiring;
    wiring.interfaces = {link_->a(), link_->b()};
    wiring.load_plan = [this](int) {
      std::lock_guard lock(mutex_);
      return plan_;
    };
    wiring.speed_mbps = [this](int) { return speed_mbps_.load(); };
    wiring.counters = {&counters_[0], &counters_[1]};
    wiring.on_run_end = [this](int port) {
      std::lock_guard lock(mutex_);
      ++run_ends_[port];
      ended_.notify_all();
    };
    wiring.log = [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_.push_back(line);
    };
    const PortIoSetup setup = GetParam();
    wiring.set_packet_option = [setup](int fd, int option, const void* value, socklen_t length) {
      if ((setup.refuse_rx_ring && option == PACKET_RX_RING) ||
          (setup.refuse_bypass && option == PACKET_QDISC_BYPASS)) {
        errno = EPERM;
        return -1;
      }
      return setsockopt(fd, SOL_PACKET, option, value, length);
    };
    wiring.send_in_batches = setup.batches;
    engine_ = std::make_unique<BridgeTrafficEngine>(std::move(wiring));
    std::string error;
    ASSERT_TRUE(engine_->Open(&error)) << error;
  }

  void TearDown() override {
    engine_.reset();  // stops before its link goes away
    link_.reset();
  }

  void SetPlan(const std::vector<EntrySpec>& specs) {
    std::lock_guard lock(mutex_);
    plan_ = MakePlan(specs);
  }

  // Runs `frames` frames from Port A and waits for the end of the run; the
  // time from the start to the end.
  Clock::duration CountedRun(uint64_t frames) {
    const auto start = Clock::now();
    engine_->StartRun(0, frames);
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(ended_.wait_for(lock, 20s, [&] { return run_ends_[0] > 0; })) << "no end of the run";
    return Clock::now() - start;
  }

  // Frames the engine logged as lost in its own receive queue.
  uint64_t ReportedOverflow() {
    std::lock_guard lock(mutex_);
    uint64_t frames = 0;
    for (const std::string& line : log_)
      if (const size_t at = line.find("overflowed: "); at != std::string::npos)
        frames += std::stoull(line.substr(at + 12));
    return frames;
  }

  // Port B's count of test frames once nothing more arrives (or the rest
  // is reported lost).
  uint64_t SettledReceived(uint64_t expected) {
    const auto limit = Clock::now() + 5s;
    while (counters_[1].Value(zemu::kRxTestFrames) + ReportedOverflow() < expected && Clock::now() < limit)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(150ms);  // nothing more comes
    return counters_[1].Value(zemu::kRxTestFrames);
  }

  bool Logged(const std::string& part) {
    std::lock_guard lock(mutex_);
    for (const std::string& line : log_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  // `frames` sent, of which `oversize` of kLongStream and the rest of
  // kStream. The receive ring keeps up with any sender; the frame-by-frame
  // receiver need not keep up with a batched one flat out, but must report
  // what it lost.
  void ExpectWholeAndInOrder(uint64_t frames, uint64_t oversize, bool may_overflow) {
    EXPECT_EQ(counters_[0].Value(zemu::kTxFrames), frames) << "Port A sent";
    const uint64_t received = SettledReceived(frames - oversize);
    const uint64_t lost = ReportedOverflow();
    EXPECT_EQ(received + counters_[1].Value(zemu::kOversizeFrames) + lost, frames)
        << "Port B received, and reported lost";
    if (!may_overflow) { EXPECT_EQ(lost, 0u) << "frames lost in Port B's receive queue"; }
    const auto now = Clock::now();
    EXPECT_EQ(counters_[1].RxStreamValue(kStream * 32, now), received) << "frames of the stream";
    if (lost == 0) {
      EXPECT_EQ(received, frames - oversize);
      EXPECT_EQ(counters_[1].RxStreamValue(kStream * 32 + 20, now), 0u) << "frames out of sequence";
    }
    EXPECT_EQ(counters_[0].Value(zemu::kRxTestFrames), 0u) << "Port A received its own frames";
    std::lock_guard lock(mutex_);
    EXPECT_EQ(run_ends_[0], 1) << "run ends reported";
    EXPECT_EQ(engine_->State(0), zemu::RunState::Idle);
  }

  std::unique_ptr<testsupport::VethPair> link_;
  PortCounters counters_[2];
  std::atomic<int> speed_mbps_{100};
  std::unique_ptr<BridgeTrafficEngine> engine_;
  std::mutex mutex_;
  std::condition_variable ended_;
  zemu::RunPlan plan_ = MakePlan({{1, 60, 12}});
  int run_ends_[2] = {0, 0};
  std::vector<std::string> log_;
};

// Each refusal is logged and falls back; nothing else is.
TEST_P(SenderOnVeth, FallsBackOnlyWhereRefused) {
  EXPECT_EQ(Logged("is received frame by frame (PACKET_RX_RING refused: Operation not permitted)"),
            GetParam().refuse_rx_ring);
  EXPECT_EQ(Logged("frames pass the queueing discipline"), GetParam().refuse_bypass && GetParam().batches);
  EXPECT_EQ(Logged("is sent frame by frame"), !GetParam().batches);
}

// Counted runs arrive whole and in order: at 100 Mbit/s line rate, at a
// speed no host reaches (the sender flat out, its batches full), with
// frames too long for a batch slot between short ones (they leave another
// way), and with the gap changing from entry to entry.
struct CountedCase {
  const char* name;
  std::vector<EntrySpec> entries;
  int speed_mbps;
  uint64_t frames;
  uint64_t oversize;  // of them, frames of kLongStream
};

const CountedCase kCountedCases[] = {
    {"line rate at 100M", {{1, 60, 12}}, 100, 20000, 0},
    {"flat out", {{1, 60, 12}}, 100000, 60000, 0},
    {"long frames between short", {{3, 60, 12}, {1, 3000, 12, kLongStream}}, 100000, 8000, 2000},
    {"gaps changing", {{5, 60, 12}, {2, 60, 1000}, {1, 200, 100}}, 1000, 16000, 0},
};

TEST_P(SenderOnVeth, CountedRunsArriveWholeAndInOrder) {
  for (const CountedCase& c : kCountedCases) {
    SCOPED_TRACE(c.name);
    counters_[0].ClearAll();
    counters_[1].ClearAll();
    {
      std::lock_guard lock(mutex_);
      run_ends_[0] = 0;
      log_.clear();
    }
    SetPlan(c.entries);
    speed_mbps_ = c.speed_mbps;
    const Clock::duration took = CountedRun(c.frames);
    ExpectWholeAndInOrder(c.frames, c.oversize, GetParam().refuse_rx_ring);
    // Each frame waits for its time slot: the run cannot end before the
    // slots of all but the last frame have passed.
    std::chrono::nanoseconds slots{0};
    const zemu::RunPlan plan = MakePlan(c.entries);
    unsigned entry = 0;
    uint64_t in_entry = 0;
    for (uint64_t f = 0; f + 1 < c.frames; ++f) {
      slots += zemu::FrameTime(plan.entries[entry].length, plan.entries[entry].gap_bytes, c.speed_mbps);
      if (++in_entry == plan.entries[entry].packet_count) entry = plan.Next(entry), in_entry = 0;
    }
    EXPECT_GE(took, slots) << "frames left before their time slot";
  }
}

// The port's speed drops mid-run: frames after the change keep to the new
// pace, and the count stays exact.
TEST_P(SenderOnVeth, SpeedChangeMidRunKeepsTheCount) {
  speed_mbps_ = 1000;
  const uint64_t frames = 12000;
  const auto start = Clock::now();
  engine_->StartRun(0, frames);
  while (counters_[0].Value(zemu::kTxFrames) < frames / 4 && Clock::now() - start < 5s)
    std::this_thread::sleep_for(1ms);
  speed_mbps_ = 100;
  const uint64_t sent_at_change = counters_[0].Value(zemu::kTxFrames);
  {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(ended_.wait_for(lock, 20s, [&] { return run_ends_[0] > 0; })) << "no end of the run";
  }
  const auto took = Clock::now() - start;
  ExpectWholeAndInOrder(frames, 0, GetParam().refuse_rx_ring);
  // At least the frames after the change at 100 Mbit/s, less a batch.
  const uint64_t slow = frames - sent_at_change - 64;
  EXPECT_GE(took, zemu::FrameTime(60, 12, 100) * int64_t(slow));
}

std::string SetupName(const ::testing::TestParamInfo<PortIoSetup>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Io, SenderOnVeth, ::testing::ValuesIn(kSetups), SetupName);

}  // namespace
