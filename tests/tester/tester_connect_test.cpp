// The library's life cycle over real veth links against the tester
// emulator: detection, connection, the events a host receives, the device
// facts, losing the command link, and connecting again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <vector>
#include <thread>

#include "ZyTarn301API.h"
#include "adapter_directory.h"
#include "emulated_tester.h"
#include "host_events.h"
#include "library_state.h"
#include "raw_port.h"
#include "reply_wait.h"

using namespace std::chrono_literals;

namespace {

using testsupport::HostEvent;
using testsupport::HostEvents;
using Event = HostEvent;

constexpr auto OnEvent = HostEvents::Record;
std::vector<Event> Events(uint16_t type) { return HostEvents::OfType(type); }
std::optional<Event> WaitFor(uint16_t type, std::function<bool(const Event&)> match = {}) {
  return HostEvents::WaitFor(type, std::move(match));
}
using testsupport::ThreadIds;
using testsupport::ThreadsBeyond;

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

class TesterConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    HostEvents::Clear();
    zt::SetAdapterDirectoryForTesting(nullptr);  // the real adapters of the sandbox
    bed_ = std::make_unique<testsupport::EmulatedTester>("tc", true);
    ASSERT_TRUE(bed_->ok()) << bed_->error();
    threads_at_start_ = ThreadIds();
    ASSERT_EQ(ZyTarn301_SYS_Init(OnEvent, 3), 1);
    const auto start = std::chrono::steady_clock::now();
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    detect_time_ = std::chrono::steady_clock::now() - start;
    EXPECT_STREQ(module, "ZyTarn-301C");
    testsupport::ExpectReplies();
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  }
  void TearDown() override {
    ZyTarn301_SYS_TerminateProcess();
    testsupport::ExpectReplies(false);
    bed_.reset();
  }

  std::unique_ptr<testsupport::EmulatedTester> bed_;
  std::set<int> threads_at_start_;
  std::chrono::steady_clock::duration detect_time_{};
};

TEST_F(TesterConnect, DetectsByProbeAndSetsUpTheTester) {
  std::printf("detection took %lld ms\n",
              (long long)std::chrono::duration_cast<std::chrono::milliseconds>(detect_time_).count());
  char name[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_GetAdapterName(name), 1);
  EXPECT_EQ(std::string(name), bed_->host_if());
  EXPECT_EQ(Tarn_Machine_ID, 1);

  const std::vector<zemu::RegisterWrite> expected = {
      {0x400000D0, 0},          {0x40000054, 0x101},      {0x410000C8, 0x40000000}, {0x430000C8, 0x40000000},
      {0x400000CC, 0},          {0x40000080, 0x04040000}, {0x400000D4, 0x40000000}, {0x400000DC, 0},
      {0x400000D0, 0x000D000D}, {0x41000040, 0xFFFF},     {0x41000044, 0x1F},       {0x43000040, 0xFFFF},
      {0x43000044, 0x1F}};
  auto log = bed_->emulator().WriteLog();
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector(log.begin(), log.begin() + long(expected.size())), expected);
}

TEST_F(TesterConnect, DeviceFactsEqualTheEepromImage) {
  auto word_text = [&](unsigned first, unsigned words) {
    std::string text;
    for (unsigned w = first; w < first + words; ++w) {
      uint16_t v = bed_->emulator().EepromWord(w);
      text += char(v & 0xFF);
      text += char(v >> 8);
    }
    return std::string(text.c_str());
  };
  EXPECT_EQ(Text(Tarn_Module, sizeof Tarn_Module), word_text(16, 8));
  EXPECT_EQ(Text(Tarn_SN, sizeof Tarn_SN), word_text(38, 10));
  EXPECT_EQ(Text(Tarn_PCB, sizeof Tarn_PCB), word_text(32, 2));
  EXPECT_EQ(Text(Tarn_ProductDate, sizeof Tarn_ProductDate), word_text(48, 6));
  for (unsigned i = 0; i < 6; ++i) {
    uint16_t v = bed_->emulator().EepromWord(64 + i / 2);
    EXPECT_EQ(Tarn_MAC[i], i % 2 ? v >> 8 : v & 0xFF) << i;
  }
  const uint16_t version = bed_->emulator().EepromWord(33);
  EXPECT_EQ(EEPROM_Version, ((version & 0xFF) - '0') * 10 + ((version >> 8) - '0'));
}

TEST_F(TesterConnect, HostReceivesLinkSystemAndPortEvents) {
  ASSERT_EQ(ZyTarn301_GetLinkStatus(), 1);
  auto link = WaitFor(EventLinkStatus);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->U16(18), 9);  // Port A 1 Gbit/s full duplex
  EXPECT_EQ(link->U16(22), 9);

  // Port A's cable is pulled: the tester notifies, the library asks again.
  ASSERT_TRUE(bed_->SetPortPeerUp(0, false));
  auto down = WaitFor(EventLinkStatus, [](const Event& e) { return e.U16(18) == 255; });
  ASSERT_TRUE(down);
  EXPECT_EQ(down->U16(22), 9);

  ASSERT_EQ(ZyTarn301_SYS_GetSystemVer(), 1);
  auto info = WaitFor(EventSystemInfo);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frame.size(), 82u);
  EXPECT_EQ(info->U32(18), 1u);           // library version 1.0 build 13
  EXPECT_EQ(info->U32(26), 13u);
  EXPECT_EQ(info->U32(46), 0x03242016u);  // the emulator's FPGA: 24 March 2016
  EXPECT_EQ(info->U32(34), 1u);           // FPGA 1.0 build 13
  EXPECT_EQ(info->U32(42), 13u);

  // A counted run on Port B ends with the tester's notification.
  int32_t run[6] = {0x430000F8, 0, 0x430000FC, 1000, 0x430000F0, 0x8};
  ASSERT_EQ(ZT3_GenW(3, run), 1);
  auto done = WaitFor(EventPortNotify);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->U16(16), 1);
}

// A flood of link notifications costs a link request per 100 ms at most,
// however the threads share the processors (a reply that gets in between two
// notifications does not open the way for the next request), and the link
// status the host last receives is the one after the last notification.
TEST_F(TesterConnect, NotificationFloodIsBounded) {
  constexpr auto kHold = 100ms;  // the library's hold between two link requests
  const size_t before = Events(EventLinkStatus).size();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) bed_->emulator().SendNotification(0x80, 0);
  // Spread out, each notification finds the answer to the one before it.
  for (int i = 0; i < 200; ++i) {
    bed_->emulator().SendNotification(0x80, 0);
    std::this_thread::sleep_for(2ms);
  }
  // The last change: Port A's cable is pulled in the middle of the flood.
  ASSERT_TRUE(bed_->SetPortPeerUp(0, false));
  for (int i = 0; i < 100; ++i) bed_->emulator().SendNotification(0x80, 0);
  const auto down = HostEvents::WaitFor(EventLinkStatus, [](const Event& e) { return e.U16(18) == 255; }, 5000ms);
  ASSERT_TRUE(down) << "the link status never followed the last change";
  std::this_thread::sleep_for(3 * kHold);  // the one recheck after the hold, and nothing after it
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto answers = Events(EventLinkStatus);
  EXPECT_EQ(answers.back().U16(18), 255) << "an answer from before the change came last";
  const size_t allowed = size_t(elapsed / kHold) + 2;
  EXPECT_LE(answers.size() - before, allowed)
      << "link requests follow the notifications, not the time: " << answers.size() - before << " answers in "
      << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

TEST_F(TesterConnect, LosingTheCommandLinkIsReportedOnce) {
  ASSERT_TRUE(bed_->DeleteCommandLink());
  ASSERT_TRUE(WaitFor(EventDeviceLost));
  std::this_thread::sleep_for(2500ms);  // past the adapter watch's next look
  auto lost = Events(EventDeviceLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].U32(18), 255u);
}

// A tester whose program hangs while its adapter stays up answers nothing:
// it is lost as if its adapter had gone, once. One that answers late is not.
TEST_F(TesterConnect, ATesterThatFallsSilentIsReportedLostOnce) {
  const auto start = std::chrono::steady_clock::now();
  bed_->emulator().Stop();
  ASSERT_TRUE(HostEvents::WaitFor(EventDeviceLost, {}, 12s));
  const auto after = std::chrono::steady_clock::now() - start;
  EXPECT_GE(after, 4s) << "the silence limit is 5 s";
  std::this_thread::sleep_for(2500ms);  // further unanswered polls
  auto lost = Events(EventDeviceLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].U16(16), 0u);
  EXPECT_EQ(lost[0].U32(18), 255u);
}

// Three host threads read back to back while one end of the command
// link's cable is pulled for 2.5 s, far more commands than the library
// keeps. Once it is plugged in again every thread reads again, without a
// Connect. Every pull of the library's end is reported lost once, also
// after the tester was back.
TEST_F(TesterConnect, ATesterThatIsUnpluggedIsBackInStepOncePluggedInAgain) {
  using Clock = std::chrono::steady_clock;
  // The value every good read must give, read with room to spare: the
  // library's own wait is short for a loaded machine.
  int32_t id = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &id), 1);
  testsupport::ExpectReplies(false);
  for (const bool tester_end : {true, false, false}) {
    SCOPED_TRACE(tester_end ? "the tester's end" : "the library's end");
    const size_t lost_before = Events(EventDeviceLost).size();
    std::atomic<bool> plugged{false}, stop{false};
    std::atomic<int> wrong{0};
    // Of each thread, its first good read after the plug (-1: none yet).
    std::array<std::atomic<Clock::rep>, 3> first_right;
    for (auto& f : first_right) f = -1;
    Clock::time_point plugged_at{};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        while (!stop) {
          int32_t v = 0;
          const bool read = ZT3_Read(0x40000000, &v) == 1;
          if (read && v != id) ++wrong;
          if (read && plugged && first_right[t] < 0) first_right[t] = (Clock::now() - plugged_at).count();
        }
      });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(bed_->SetCommandLinkUp(tester_end, false));
    std::this_thread::sleep_for(2500ms);
    plugged_at = Clock::now();
    plugged = true;
    ASSERT_TRUE(bed_->SetCommandLinkUp(tester_end, true));
    for (int i = 0; i < 300 && !std::all_of(first_right.begin(), first_right.end(), [](auto& f) { return f >= 0; }); ++i)
      std::this_thread::sleep_for(10ms);
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < 3; ++t)
      EXPECT_GE(first_right[t], 0) << "thread " << t << " read nothing within 3 s of the plug";
    const size_t lost = Events(EventDeviceLost).size() - lost_before;
    if (tester_end) EXPECT_LE(lost, 1u);
    else EXPECT_EQ(lost, 1u) << "a pull of the library's end";
  }
}

// A pulled cable is reported lost once, as its end allows: a pull of the
// library's end fails the adapter at once, whatever its length and whoever
// reads or sends meanwhile; a pull of the tester's end takes the carrier
// off the library's adapter, which the adapter watch looks at every 2 s, so
// that one of 2 s or more is reported within 2 s. Once plugged in again and
// answered, the tester's next pull is the next loss, with its own event.
// Eight host threads read and write meanwhile, or none.
TEST_F(TesterConnect, APulledCableIsReportedLostOnceWithinWhatItsEndAllows) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    bool tester_end;
    std::chrono::milliseconds pull;
    std::chrono::milliseconds reported_within;  // the README's figure, with room for a loaded host
    int threads;
  };
  testsupport::ExpectReplies(false);
  for (const Case c : {Case{false, 50ms, 1000ms, 0}, Case{false, 50ms, 1000ms, 8}, Case{false, 200ms, 1000ms, 3},
                       Case{false, 1000ms, 1000ms, 8},
                       Case{true, 3000ms, 3000ms, 0}, Case{true, 3000ms, 3000ms, 8}, Case{false, 3000ms, 1000ms, 8}}) {
    SCOPED_TRACE(std::string(c.tester_end ? "the tester's end" : "the library's end") + " pulled for " +
                 std::to_string(c.pull.count()) + " ms, " + std::to_string(c.threads) + " threads");
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
      threads.emplace_back([&stop, t] {
        for (uint32_t v = 0; !stop; ++v) {
          int32_t id = 0;
          ZT3_Read(0x40000000, &id);
          ZT3_Write(0x41000A00 + 4 * uint32_t(t), v);
        }
      });
    std::this_thread::sleep_for(100ms);
    const size_t lost_before = Events(EventDeviceLost).size();
    const auto pulled_at = Clock::now();
    ASSERT_TRUE(bed_->SetCommandLinkUp(c.tester_end, false));
    std::optional<Clock::duration> reported;
    while (Clock::now() < pulled_at + c.pull) {
      if (!reported && Events(EventDeviceLost).size() > lost_before) reported = Clock::now() - pulled_at;
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(bed_->SetCommandLinkUp(c.tester_end, true));
    // Answered again: what follows is a new loss.
    int32_t id = 0;
    bool answered = false;
    for (int i = 0; i < 300 && !answered; ++i) {
      answered = ZT3_Read(0x40000000, &id) == 1;
      if (!answered) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(answered) << "the tester answers again once plugged in";
    if (!reported && Events(EventDeviceLost).size() > lost_before) reported = Clock::now() - pulled_at;
    std::this_thread::sleep_for(100ms);
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(Events(EventDeviceLost).size() - lost_before, 1u) << "one event for the pull";
    ASSERT_TRUE(reported.has_value());
    std::printf("%s pulled for %lld ms, %d threads: reported lost %.0f ms after the pull\n",
                c.tester_end ? "the tester's end" : "the library's end", (long long)c.pull.count(), c.threads,
                std::chrono::duration<double, std::milli>(*reported).count());
    EXPECT_LE(*reported, c.reported_within);
  }
}

TEST_F(TesterConnect, ATesterThatAnswersLateIsNotLost) {
  testsupport::ExpectReplies(false);
  bed_->emulator().InjectFault(zemu::Fault::DelayReply, 1000000, 30ms);  // every reply after the 10 ms wait
  std::this_thread::sleep_for(7500ms);
  EXPECT_TRUE(Events(EventDeviceLost).empty());
}

TEST_F(TesterConnect, TerminateConnectTerminateLeavesNoThread) {
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  EXPECT_EQ(ThreadsBeyond(threads_at_start_), std::set<int>{});
  ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  int32_t id = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &id), 1);
  EXPECT_EQ(uint32_t(id) >> 16, 0xDD30u);
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  EXPECT_EQ(ThreadsBeyond(threads_at_start_), std::set<int>{});
}

}  // namespace

namespace {

TEST_F(TesterConnect, EepromReadAndWriteReachTheDevice) {
  // The EEPROM tool's start: its own initialisation, then the connection.
  ASSERT_EQ(ZyTarn301_93C56_Init(OnEvent), 1);
  char module[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
  ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  HostEvents::Clear();
  auto notice = [](const Event& e) { return e.U32(18) == 0x1E00 && e.U32(22) == 1; };

  ASSERT_EQ(ZyTarn301_93C56_Read(), 1);
  ASSERT_TRUE(WaitFor(EventNotice, notice));
  const uint8_t* image = ZyTarn301_93C56_Get();
  for (unsigned w = 0; w < 128; ++w) {
    const uint16_t word = bed_->emulator().EepromWord(w);
    ASSERT_EQ(image[2 * w], word & 0xFF) << w;
    ASSERT_EQ(image[2 * w + 1], word >> 8) << w;
  }

  // Change 33 words of the image and write them back: three blocks.
  for (unsigned w = 0; w < 33; ++w) ASSERT_EQ(ZyTarn301_Set_93C56_Data(uint8_t(w), int32_t(0x4100 + w)), 1);
  HostEvents::Clear();
  bed_->emulator().ClearWriteLog();
  ASSERT_EQ(ZyTarn301_93C56_Write(0, 33), 1);
  ASSERT_TRUE(WaitFor(EventNotice, notice));
  for (unsigned w = 0; w < 33; ++w) {
    // The image keeps the value high byte first; the device word is read low byte first.
    EXPECT_EQ(bed_->emulator().EepromWord(w), uint16_t(((0x4100 + w) & 0xFF) << 8 | 0x41)) << w;
  }
  EXPECT_EQ(bed_->emulator().EepromWord(33), uint16_t(0x3231));  // untouched: "12"
  size_t enables = 0;
  for (const auto& write : bed_->emulator().WriteLog())
    if (write.address == 0x40000030 && (write.value & 0x0F000000) == 0x08000000) ++enables;
  EXPECT_EQ(enables, 3u);
}

}  // namespace

namespace {

TEST_F(TesterConnect, CaptureFilterKeepsOutCommandsFromTheEventAddress) {
  // Frames on the command link from the library's own event address with
  // the command EtherType never reach the library; others of that EtherType
  // go to the host as foreign frames.
  testsupport::RawPort tester_side(bed_->dev_if());
  ASSERT_TRUE(tester_side.ok());
  auto frame = [](uint8_t last_source_byte, uint8_t marker) {
    testsupport::RawPort::Bytes f(60, 0);
    std::fill(f.begin(), f.begin() + 6, 0xFF);
    const uint8_t source[6] = {0x66, 0x55, 0x44, 0x33, 0x22, last_source_byte};
    std::copy(source, source + 6, f.begin() + 6);
    f[12] = 0xFF, f[13] = 0x03;
    f[14] = 0x7F;  // no command kind: the emulator leaves it alone
    f[20] = marker;
    return f;
  };
  HostEvents::Clear();
  ASSERT_TRUE(tester_side.Send(frame(0x00, 1)));
  ASSERT_TRUE(tester_side.Send(frame(0x01, 2)));
  auto has_marker = [](uint8_t marker) {
    for (const auto& e : HostEvents::All())
      if (e.frame.size() > 20 && e.frame[12] == 0xFF && e.frame[13] == 0x03 && e.frame[20] == marker) return true;
    return false;
  };
  for (int i = 0; i < 1500 && !has_marker(2); ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(has_marker(2)) << "the frame from another address never reached the host";
  EXPECT_FALSE(has_marker(1));
}

// Connecting to a tester that answers one set-up command late.
class TesterConnectLate : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    HostEvents::Clear();
    zt::SetAdapterDirectoryForTesting(nullptr);
    bed_ = std::make_unique<testsupport::EmulatedTester>("tcl", true);
    ASSERT_TRUE(bed_->ok()) << bed_->error();
    threads_at_start_ = ThreadIds();
    ASSERT_EQ(ZyTarn301_SYS_Init(OnEvent, 3), 1);
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    testsupport::ExpectReplies();
  }
  void TearDown() override {
    ZyTarn301_SYS_TerminateProcess();
    testsupport::ExpectReplies(false);
    bed_.reset();
  }

  std::unique_ptr<testsupport::EmulatedTester> bed_;
  std::set<int> threads_at_start_;
};

TEST_F(TesterConnectLate, ALateSetUpReplyFailsTheConnectAndStopsItsThreads) {
  // Both set-up commands: the one that opens with 0x40000054 and the one
  // that opens with 0x400000D4.
  for (uint32_t first : {0x40000054u, 0x400000D4u}) {
    SCOPED_TRACE(first);
    HostEvents::Clear();
    bed_->emulator().InjectFaultOn(first, zemu::Fault::DelayReply, 1, 60ms);
    testsupport::ExpectReplies(false);  // the library's own 10 ms wait
    EXPECT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 0);
    testsupport::ExpectReplies();
    EXPECT_FALSE(zt::State().device_ready);
    EXPECT_EQ(ThreadsBeyond(threads_at_start_), std::set<int>{});
    int32_t id = 0;
    EXPECT_EQ(ZT3_Read(0x40000000, &id), 0) << "a failed connect leaves the link open";

    // Connecting again with a tester that answers in time gives a ready
    // connection: its link reply reaches the host. (The held reply comes
    // first: one that lands among the new connection's commands is not
    // taken for theirs, and fails the command it lands beside.)
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
    EXPECT_TRUE(zt::State().device_ready);
    ASSERT_EQ(ZyTarn301_GetLinkStatus(), 1);
    EXPECT_TRUE(WaitFor(EventLinkStatus));
    ASSERT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
    EXPECT_EQ(ThreadsBeyond(threads_at_start_), std::set<int>{});
  }
}

}  // namespace
