// Traffic through a real switch: the tester library loads a stream entry
// and starts a run on Port A; the emulator sends the frames into a Linux
// bridge and counts what comes back on Port B; the library's counters must
// agree with what was sent.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "ZyTarn301API.h"
#include "adapter_directory.h"
#include "emulated_tester.h"
#include "host_events.h"
#include "reply_wait.h"

using namespace std::chrono_literals;
using testsupport::HostEvents;

namespace {

uint64_t Field64(const ZyTarn301_PortCounters_T& c, size_t offset) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&c) + offset, sizeof v);
  return v;
}

constexpr size_t kTxFrames = 400, kTxBytes = 440, kRxFrames = 88, kRxBytes = 384;

class Traffic : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    HostEvents::Clear();
    zt::SetAdapterDirectoryForTesting(nullptr);
    bed_ = std::make_unique<testsupport::EmulatedTester>("tt", true);
    ASSERT_TRUE(bed_->ok()) << bed_->error();
    CableThroughBridge();
    Connect();
  }

  void CableThroughBridge() {
    // The switch under test: a bridge joining the far ends of both port links.
    bridge_ = "tt" + std::to_string(getpid() % 100000) + "br";
    using testsupport::RunProgram;
    ASSERT_EQ(RunProgram({"ip", "link", "add", bridge_, "type", "bridge", "stp_state", "0", "forward_delay", "0",
                          "mcast_snooping", "0"}),
              0);
    for (int p = 0; p < 2; ++p) ASSERT_EQ(RunProgram({"ip", "link", "set", bed_->port_peer(p), "master", bridge_}), 0);
    ASSERT_EQ(RunProgram({"ip", "link", "set", bridge_, "up"}), 0);
    ASSERT_TRUE(testsupport::VethPair::WaitUntilPassing(bridge_));
  }

  void Connect() {
    ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 3), 1);
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    testsupport::ExpectReplies();
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
    ASSERT_EQ(ZyTarn301_FillTxPkt_TxConfig(0, 0xFFFFFF01, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, -1, -1), 1);
    ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(Entry()), 1);
  }
  void TearDown() override {
    ZyTarn301_SYS_TerminateProcess();
    testsupport::ExpectReplies(false);
    bed_.reset();
    if (!bridge_.empty()) testsupport::RunProgram({"ip", "link", "del", bridge_});
  }

  // Entry 0 of Port A: a 60-byte frame (64 on the wire) of a protocol no
  // switch filters, repeating itself.
  static ZyTarn301_TxPktEntry_T Entry() {
    static ZyTarn301_TxPktEntry_T e;
    std::memset(&e, 0, sizeof e);
    e.port = 0;
    e.entry = 0;
    e.gapBits = 96;
    e.packetCountLow = 1;
    e.frameLength = 60;
    e.nextEntry = 0;
    e.streamId = 1;
    e.templateLength = 60;
    const uint8_t head[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x5E, 0xC1, 0x21, 0x00, 0x42, 0x88, 0xB5};
    std::memcpy(e.frame, head, sizeof head);
    for (size_t i = sizeof head; i < 60; ++i) e.frame[i] = uint8_t(i);
    return e;
  }

  ZyTarn301_PortCounters_T Totals(int port) {
    ZyTarn301_PortCounters_T c{};
    EXPECT_EQ(ZyTarn301_ReadCounterStatistics(port, &c), 1);
    return c;
  }

  // The library polls the counters about once a second.
  static void WaitForPoll() { std::this_thread::sleep_for(2200ms); }

  std::unique_ptr<testsupport::EmulatedTester> bed_;
  std::string bridge_;
};

TEST_F(Traffic, CountedRunArrivesWholeAndTheCountersSaySo) {
  ASSERT_EQ(ZyTarn301_StartTxPkt(0, 0x00000000, 0, 1000, 0), 1);
  auto done = HostEvents::WaitFor(EventPortNotify, [](const auto& e) { return e.U16(16) == 0; }, 10000ms);
  ASSERT_TRUE(done) << "no end-of-run notification";
  WaitForPoll();
  const auto a = Totals(0), b = Totals(1);
  EXPECT_EQ(Field64(a, kTxFrames), 1000u);
  EXPECT_EQ(Field64(b, kRxFrames), 1000u);
  EXPECT_GT(Field64(a, kTxBytes), 0u);
  EXPECT_EQ(Field64(b, kRxBytes), Field64(a, kTxBytes));

  // Nothing moved since the last poll: no rate.
  ZyTarn301_PortCounters_T rate{};
  ASSERT_EQ(ZyTarn301_ReadCounterRate(0, &rate), 1);
  EXPECT_EQ(Field64(rate, kTxFrames), 0u);

  // Clearing Port A zeroes its totals, here and in the device, and leaves Port B alone.
  ASSERT_EQ(ZyTarn301_ClearCounterStatistics(0), 1);
  EXPECT_EQ(Field64(Totals(0), kTxFrames), 0u);
  EXPECT_EQ(Field64(Totals(1), kRxFrames), 1000u);
  WaitForPoll();
  EXPECT_EQ(Field64(Totals(0), kTxFrames), 0u);
  EXPECT_EQ(Field64(Totals(1), kRxFrames), 1000u);
}

TEST_F(Traffic, StopEndsAContinuousRun) {
  ASSERT_EQ(ZyTarn301_StartTxPkt(0, 0x00000000, 0, 0, 0), 1);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(ZyTarn301_StopTxPkt(0), 1);
  WaitForPoll();
  const uint64_t sent = Field64(Totals(0), kTxFrames);
  const uint64_t received = Field64(Totals(1), kRxFrames);
  EXPECT_GT(sent, 0u);
  WaitForPoll();
  EXPECT_EQ(Field64(Totals(0), kTxFrames), sent) << "Port A still sending after Stop";
  EXPECT_EQ(Field64(Totals(1), kRxFrames), received);
  EXPECT_TRUE(HostEvents::OfType(EventPortNotify).empty());
}

}  // namespace

namespace {

// The same library calls against the emulator's switch model: no frames on
// the wire, line rates computed. Exact counts are the emulator's own tests;
// here the library must see them.
class ModelTraffic : public Traffic {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    HostEvents::Clear();
    zt::SetAdapterDirectoryForTesting(nullptr);
    bed_ = std::make_unique<testsupport::EmulatedTester>("tm", false, [](zemu::EmulatorConfig& c) {
      c.mode = zemu::SwitchMode::Model;
      c.switch_model.capacity_fps = 1000000;
      c.switch_model.buffer_frames = 0;
    });
    ASSERT_TRUE(bed_->ok()) << bed_->error();
    Connect();
  }
};

TEST_F(ModelTraffic, FullLoadAtOneGigabitAndACapacityLimitedSwitch) {
  ASSERT_EQ(ZyTarn301_ClearCounterStatistics(255), 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ZyTarn301_StartTxPkt(0, 0x00000000, 0, 0, 0), 1);
  std::this_thread::sleep_for(2000ms);
  ASSERT_EQ(ZyTarn301_StopTxPkt(0), 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  WaitForPoll();
  const double sent = double(Field64(Totals(0), kTxFrames));
  const double received = double(Field64(Totals(1), kRxFrames));
  // 64-byte frames, 12-byte gap, 8-byte preamble at 1 Gbit/s: 1,488,095 frames/s.
  EXPECT_NEAR(sent / seconds, 1488095.0, 1488095.0 * 0.05);  // the host times the run only roughly
  // The switch forwards 1,000,000 of them a second: the rest is lost.
  EXPECT_NEAR(received / sent, 1000000.0 / 1488095.0, 0.005);
}

}  // namespace

namespace {

TEST_F(ModelTraffic, ThePollRefreshesAboutEverySecondAndRatesAreItsDeltas) {
  ASSERT_EQ(ZyTarn301_StartTxPkt(0, 0x00000000, 0, 0, 0), 1);
  // Two consecutive polls: the totals change once per poll, and the rate
  // record holds exactly that change.
  auto next_poll = [&](uint64_t after) {
    for (auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;) {
      const uint64_t now = Field64(Totals(0), kTxFrames);
      if (now != after) return now;
      std::this_thread::sleep_for(5ms);
    }
    return after;
  };
  const uint64_t t0 = next_poll(Field64(Totals(0), kTxFrames));
  const auto at0 = std::chrono::steady_clock::now();
  const uint64_t t1 = next_poll(t0);
  const auto at1 = std::chrono::steady_clock::now();
  ZyTarn301_PortCounters_T rate{};
  ASSERT_EQ(ZyTarn301_ReadCounterRate(0, &rate), 1);
  ZyTarn301_StopTxPkt(0);

  ASSERT_GT(t1, t0);
  EXPECT_EQ(Field64(rate, kTxFrames), t1 - t0);
  const double interval = std::chrono::duration<double>(at1 - at0).count();
  EXPECT_GT(interval, 0.8);
  EXPECT_LT(interval, 2.0);
}

}  // namespace
