// The library's life cycle against made-up adapters and an in-memory
// tester: detection rules, the register set-up at connect, operating modes,
// the receive path's routing and events, and clean termination.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#include "ZyTarn301API.h"
#include "ZyTarn301Capture.h"
#include "counter_poll.h"
#include "debug_log.h"
#include "events.h"
#include "fake_adapters.h"
#include "host_events.h"
#include "lifecycle.h"
#include "receive_path.h"
#include "reply_wait.h"
#include "transport.h"

using namespace std::chrono_literals;
using testsupport::Be32;
using testsupport::Bytes;
using testsupport::FakeAdapters;
using testsupport::FakePacketIo;

namespace {

using testsupport::HostEvent;
using testsupport::HostEvents;
using testsupport::ThreadCount;
using testsupport::ThreadIds;
using testsupport::ThreadsBeyond;
using Event = HostEvent;

constexpr auto RecordEvent = HostEvents::Record;
std::vector<Event> Events(uint16_t type) { return HostEvents::OfType(type); }
bool WaitForEvents(uint16_t type, size_t n) {
  return HostEvents::WaitFor(type, [type, n](const Event&) { return HostEvents::OfType(type).size() >= n; }).has_value();
}

zt::HostAdapter Host(const std::string& name, std::array<uint8_t, 6> mac) { return {name, mac, true}; }

// The write pairs of every kind-0 command sent, in order.
std::vector<std::pair<uint32_t, uint32_t>> WritePairs(const std::vector<Bytes>& sent) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& f : sent) {
    if (f.size() < 24 || f[14] != 0) continue;
    for (size_t i = 0; i < f[15]; ++i) {
      uint32_t a = Be32(f, 16 + 8 * i);
      if (!(a & 0x80000000u)) out.emplace_back(a, Be32(f, 20 + 8 * i));
    }
  }
  return out;
}

class Lifecycle : public ::testing::Test {
 protected:
  static constexpr std::array<uint8_t, 6> kOemMac{0x02, 0x5E, 0xC1, 0xFF, 0x03, 0x01};

  void SetUp() override {
    link_ = std::make_shared<FakePacketIo::Shared>();
    link_->SetResponder(tester_.Responder());
    tester_.registers[0x40000000] = 0xDD300000;
    HostEvents::Clear();
  }
  void TearDown() override {
    ZyTarn301_SYS_TerminateProcess();
    zt::SetAdapterDirectoryForTesting(nullptr);
    zt::SetHostCallback(nullptr);
    testsupport::ExpectReplies(false);
  }

  FakeAdapters* UseAdapters(std::vector<zt::CaptureDevice> devices, std::vector<zt::HostAdapter> hosts) {
    auto adapters = std::make_unique<FakeAdapters>(std::move(devices), std::move(hosts), link_);
    FakeAdapters* raw = adapters.get();
    zt::SetAdapterDirectoryForTesting(std::move(adapters));
    return raw;
  }

  // Init, OEM detection and connection against the in-memory tester.
  void Connect() {
    UseAdapters({{"zt0", ""}}, {Host("zt0", kOemMac)});
    ASSERT_EQ(ZyTarn301_SYS_Init(RecordEvent, 3), 1);
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    testsupport::ExpectReplies();
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  }

  // Hands a frame to the library as if the adapter had received it.
  void Receive(Bytes frame) { link_->Inject(std::move(frame)); }

  std::shared_ptr<FakePacketIo::Shared> link_;
  testsupport::FakeTester tester_;
};

TEST_F(Lifecycle, DescriptionSelectsTheFirstMatchAndTheHeadGetsTheHighestIndex) {
  UseAdapters({{"usb1", "ZyTarn Series Stream Gen & Analyzer"}, {"usb0", "USB2.0 to Fast Ethernet Adapter"}, {"eth0", ""}},
              {});
  ZyTarn301_SYS_Init(RecordEvent, 3);
  char module[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
  EXPECT_STREQ(module, "ZyTarn-301C");
  char name[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_GetAdapterName(name), 1);
  EXPECT_STREQ(name, "usb1");
}

TEST_F(Lifecycle, MacPrefixAloneNamesTheModelButSelectsNoAdapter) {
  struct Case {
    uint8_t fourth;
    int32_t machine;
    const char* module;
  } cases[] = {{0x20, 2, "ZyTarn-101"}, {0x21, 1, "ZyTarn-301C"}, {0x2F, 3, "ZyTarn-801"}};
  for (const auto& c : cases) {
    UseAdapters({{"eth1", ""}, {"veth1", ""}}, {Host("eth1", {0x02, 0x5E, 0xC1, c.fourth, 0, 1})});
    ZyTarn301_SYS_Init(RecordEvent, 3);
    char module[32] = {};
    EXPECT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 0);
    EXPECT_EQ(Tarn_Machine_ID, c.machine);
    EXPECT_STREQ(Tarn_Module, c.module);
    char name[32] = {};
    EXPECT_EQ(ZyTarn301_SYS_GetAdapterName(name), 0);
  }
}

TEST_F(Lifecycle, OemProbeFindsTheTesterOnItsOwnAdapterOnly) {
  auto* adapters = UseAdapters({{"veth1", ""}, {"eth1", ""}}, {Host("eth1", kOemMac)});
  ZyTarn301_SYS_Init(RecordEvent, 3);
  char module[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
  EXPECT_STREQ(module, "ZyTarn-301C");
  EXPECT_EQ(Tarn_Machine_ID, 1);
  EXPECT_EQ(adapters->Opened(), std::vector<std::string>{"eth1"});
  auto sent = link_->Sent();
  ASSERT_EQ(sent.size(), 1u);  // answered at once
  const Bytes probe_head = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x5E, 0xC1, 0xFF, 0x03, 0x01,
                            0xFF, 0x03, 0x00, 0x01, 0xC0, 0x00, 0x00, 0xD4};
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 20), probe_head);
  EXPECT_EQ(sent[0].size(), 60u);
}

TEST_F(Lifecycle, OemProbeGivesUpAfterTwentyProbes) {
  tester_.mute = true;
  UseAdapters({{"eth1", ""}}, {Host("eth1", kOemMac)});
  ZyTarn301_SYS_Init(RecordEvent, 3);
  char module[32] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 0);
  EXPECT_EQ(link_->Sent().size(), 20u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Lifecycle, ConnectSetsUpTheRegistersInOrder) {
  Connect();
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x400000D0, 0},          {0x40000054, 0x101},    {0x410000C8, 0x40000000}, {0x430000C8, 0x40000000},
      {0x400000CC, 0},          {0x40000080, 0x04040000}, {0x400000D4, 0x40000000}, {0x400000DC, 0},
      {0x400000D0, 0x000D000D}, {0x41000040, 0xFFFF},   {0x41000044, 0x1F},       {0x43000040, 0xFFFF},
      {0x43000044, 0x1F}};
  auto writes = WritePairs(link_->Sent());
  ASSERT_GE(writes.size(), expected.size());
  EXPECT_EQ(std::vector(writes.begin(), writes.begin() + expected.size()), expected);
  // After detection's probe, the two identification reads come first.
  auto sent = link_->Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(Be32(sent[0], 16), 0xC00000D4u);
  EXPECT_EQ(Be32(sent[1], 16), 0xC0000000u);
  EXPECT_EQ(Be32(sent[1], 24), 0xC000000Cu);
  EXPECT_EQ(Be32(sent[2], 16), 0xC0000000u);
}

TEST_F(Lifecycle, ModeChangesWriteTheirRegisterSequences) {
  Connect();
  const size_t before = link_->Sent().size();
  ASSERT_EQ(ZyTarn301_SYS_ChangeToTAPMode(), 1);
  auto sent = link_->Sent();
  auto writes = WritePairs(std::vector(sent.begin() + long(before), sent.end()));
  const std::vector<std::pair<uint32_t, uint32_t>> tap = {
      {0x400000D0, 0x0005000D}, {0x410000CC, 0}, {0x40000080, 0x04040000}, {0x40000050, 0x10000}, {0x400000D0, 0x000D000D},
      {0x400000D0, 0x000D0005}, {0x430000CC, 0}, {0x40000080, 0x04040000}, {0x40000050, 0x10000}, {0x400000D0, 0x000D000D}};
  EXPECT_EQ(writes, tap);

  // NIC mode on a port that does not exist sends nothing; on port 1 it
  // first returns both ports to the packet generator mode.
  const size_t tap_end = link_->Sent().size();
  EXPECT_EQ(ZyTarn301_SYS_SetNICMode(2, 0), 0);
  EXPECT_EQ(link_->Sent().size(), tap_end);
  ASSERT_EQ(ZyTarn301_SYS_SetNICMode(1, 0), 1);
  sent = link_->Sent();
  writes = WritePairs(std::vector(sent.begin() + long(tap_end), sent.end()));
  ASSERT_GE(writes.size(), 6u);
  EXPECT_EQ(writes[3], std::make_pair(0x40000050u, 0u));  // PG mode word for port 0
  EXPECT_EQ(writes.back(), std::make_pair(0x40000054u, 0x100u));

  // A tester that stops answering: the first port fails, the second is not tried.
  tester_.mute = true;
  testsupport::ExpectReplies(false);
  const size_t muted = link_->Sent().size();
  EXPECT_EQ(ZyTarn301_SYS_ChangeToPGMode(), 0);
  EXPECT_EQ(link_->Sent().size(), muted + 1);
}

TEST_F(Lifecycle, ReceivePathRoutesFramesAndRaisesEvents) {
  Connect();
  // A foreign frame reaches the host as it came.
  Bytes foreign = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x08, 0x06, 0, 1, 8, 0, 6, 4};
  Receive(foreign);
  // Notifications: the end of a counted run on Port B; kind 10 without its flag is nothing.
  Bytes notify(60, 0);
  std::copy(testsupport::FakeTester::kMac, testsupport::FakeTester::kMac + 6, notify.begin() + 6);
  notify[12] = 0xFF, notify[13] = 0x06, notify[14] = 11, notify[15] = 1;
  Receive(notify);
  notify[14] = 10, notify[15] = 0;
  Receive(notify);

  ASSERT_TRUE(WaitForEvents(EventPortNotify, 1));
  auto all = HostEvents::All();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Event& e) { return e.frame == foreign; }));
  auto port_events = Events(EventPortNotify);
  ASSERT_EQ(port_events.size(), 1u);
  EXPECT_EQ(port_events[0].frame.size(), 60u);
  EXPECT_EQ(port_events[0].frame[16], 1);  // Port B
  EXPECT_EQ(port_events[0].seconds, 1u);   // the notification's own time stamp
  EXPECT_EQ(port_events[0].microseconds, 2u);
}

TEST_F(Lifecycle, LinkNotificationsAskForTheLinkStatusButAFloodDoesNotMultiplyRequests) {
  Connect();
  {
    std::lock_guard lock(tester_.mutex);
    tester_.registers[0x400000D4] = 0x1B1B;  // the set-up wrote the polling bit over it
  }
  auto link_requests_since = [this](size_t from) {
    auto sent = link_->Sent();
    size_t n = 0;
    for (size_t i = from; i < sent.size(); ++i)
      if (sent[i][14] == 1 && Be32(sent[i], 16) == 0x400000D4) ++n;
    return n;
  };
  Bytes notify(60, 0);
  std::copy(testsupport::FakeTester::kMac, testsupport::FakeTester::kMac + 6, notify.begin() + 6);
  notify[12] = 0xFF, notify[13] = 0x06, notify[14] = 0x80;
  // A Port B notification behind other frames: once its event is out, the
  // receive thread has handled every frame before it.
  Bytes marker = notify;
  marker[14] = 11, marker[15] = 1;
  auto handled = [this, &marker](size_t markers) {
    Receive(marker);
    return WaitForEvents(EventPortNotify, markers);
  };

  // Notifications from another device are not acted upon.
  size_t before = link_->Sent().size();
  Bytes foreign = notify;
  foreign[11] = 0x99;
  for (int i = 0; i < 10; ++i) Receive(foreign);
  ASSERT_TRUE(handled(1));
  EXPECT_EQ(link_->Sent().size(), before);

  // The link replies are held back while the flood lasts: an unanswered
  // request is repeated at most once per hold (100 ms), whatever the number
  // of notifications. Replies in flight would make the count follow the
  // round trips, which depend on scheduling.
  struct Held {
    std::mutex mutex;
    bool holding = true;
    std::vector<Bytes> replies;
  };
  auto held = std::make_shared<Held>();
  link_->SetResponder([held, answer = tester_.Responder()](const Bytes& sent) {
    auto replies = answer(sent);
    std::lock_guard lock(held->mutex);
    if (held->holding && sent[14] == 1 && Be32(sent, 16) == 0x400000D4) {
      for (auto& r : replies) held->replies.push_back(std::move(r.frame));
      replies.clear();
    }
    return replies;
  });
  before = link_->Sent().size();
  const auto flood_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) Receive(notify);
  ASSERT_TRUE(handled(2));
  const size_t link_requests = link_requests_since(before);
  const auto holds = size_t((std::chrono::steady_clock::now() - flood_start) / 100ms);
  EXPECT_GE(link_requests, 1u);
  // One request, then per hold that passed a repeat, or two when the poll
  // thread's repeat crosses a notification's.
  EXPECT_LE(link_requests, 1 + 2 * holds);

  std::vector<Bytes> replies;
  {
    std::lock_guard lock(held->mutex);
    held->holding = false;
    replies = std::move(held->replies);
  }
  ASSERT_FALSE(replies.empty());
  for (auto& r : replies) Receive(std::move(r));
  ASSERT_TRUE(WaitForEvents(EventLinkStatus, 1));
  auto link = Events(EventLinkStatus).front().frame;
  EXPECT_EQ(link[18] | link[19] << 8, 9);  // Port A 1 Gbit/s full duplex
  EXPECT_EQ(link[22] | link[23] << 8, 9);
}

TEST_F(Lifecycle, ReceiveErrorsReportTheDeviceLostOnce) {
  Connect();
  {
    std::lock_guard lock(link_->mutex);
    link_->fail_receive = true;
  }
  ASSERT_TRUE(WaitForEvents(EventDeviceLost, 1));
  std::this_thread::sleep_for(200ms);  // the errors go on
  auto lost = Events(EventDeviceLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].frame[16], 0);    // port 0
  EXPECT_EQ(lost[0].frame[18], 255);  // value 255
}

// The adapter's failure met by a command that reads its own reply (the
// receive thread does not meet it: a socket reports its error once) is
// reported as the receive thread's would be, once.
TEST_F(Lifecycle, AReceiveErrorThatACommandMeetsIsReportedOnce) {
  Connect();
  // A read right behind another reads its own reply (the receive thread
  // leaves the adapter to commands that follow each other).
  bool met = false;
  for (int i = 0; i < 100 && !met; ++i) {
    int32_t value = 0;
    ZT3_Read(0x41000B00, &value);
    {
      std::lock_guard lock(link_->mutex);
      link_->fail_next_bounded_receive = true;
    }
    ZT3_Read(0x41000B00, &value);
    std::lock_guard lock(link_->mutex);
    met = !std::exchange(link_->fail_next_bounded_receive, false);
  }
  ASSERT_TRUE(met) << "no command read its own reply";
  ASSERT_TRUE(WaitForEvents(EventDeviceLost, 1));
  std::this_thread::sleep_for(200ms);
  auto lost = Events(EventDeviceLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].frame[18], 255);  // value 255
}

// Every loss is reported, once: the errors of one loss raise one event, and
// a loss after the tester answered again raises the next.
TEST_F(Lifecycle, EveryLossIsReportedOnceAlsoAfterTheTesterWasBack) {
  Connect();
  for (size_t loss = 1; loss <= 3; ++loss) {
    SCOPED_TRACE(loss);
    {
      std::lock_guard lock(link_->mutex);
      link_->fail_receive = true;
    }
    ASSERT_TRUE(WaitForEvents(EventDeviceLost, loss));
    std::this_thread::sleep_for(200ms);  // the errors go on
    EXPECT_EQ(Events(EventDeviceLost).size(), loss);
    {
      std::lock_guard lock(link_->mutex);
      link_->fail_receive = false;
    }
    int32_t value = 0;
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) answered = ZT3_Read(0x40000000, &value) == 1;
    ASSERT_TRUE(answered) << "the tester is back";
    EXPECT_FALSE(zt::DeviceLostReported());
  }
}

// Three host threads read back to back while the tester answers nothing
// for 2 s, far more commands than the library keeps; then it answers again.
// The reads work again, and the tester is not reported lost: it answered
// within the silence limit (5 s).
TEST_F(Lifecycle, ATesterThatAnswersAgainAfterASilenceIsNotLost) {
  Connect();
  testsupport::ExpectReplies(false);
  using Clock = std::chrono::steady_clock;
  const auto mute_from = Clock::now() + 100ms, mute_until = mute_from + 2000ms, end = mute_from + 6000ms;
  std::atomic<int> wrong{0}, right_late{0}, failed_late{0};
  {
    std::lock_guard lock(tester_.mutex);
    for (uint32_t t = 0; t < 3; ++t) tester_.registers[0x41000740 + 4 * t] = 0x7400 + t;
  }
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 3; ++t) {
    const uint32_t reg = 0x41000740 + 4 * t;
    threads.emplace_back([&, reg, t] {
      while (Clock::now() < end) {
        int32_t v = 0;
        const bool read = ZT3_Read(reg, &v) == 1;
        if (read && uint32_t(v) != 0x7400 + t) ++wrong;
        if (Clock::now() >= mute_until + 1000ms) ++(read ? right_late : failed_late);
      }
    });
  }
  std::this_thread::sleep_until(mute_from);
  {
    std::lock_guard lock(tester_.mutex);
    tester_.mute = true;
  }
  std::this_thread::sleep_until(mute_until);
  {
    std::lock_guard lock(tester_.mutex);
    tester_.mute = false;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(right_late.load(), 10 * failed_late.load()) << right_late << " right, " << failed_late << " failed";
  EXPECT_TRUE(Events(EventDeviceLost).empty()) << "reported lost while it answered";
}

// A download holds the counter poll while it runs, however many run at
// once; when the last ends, the poll of the connection runs again. One that
// ends after the connection starts nothing.
TEST_F(Lifecycle, DownloadsHoldTheCounterPollUntilTheLastEnds) {
  Connect();
  EXPECT_TRUE(zt::CounterPollRunning());
  zt::HoldCounterPollForDownload();
  zt::HoldCounterPollForDownload();
  EXPECT_FALSE(zt::CounterPollRunning());
  zt::ReleaseCounterPollAfterDownload();
  EXPECT_FALSE(zt::CounterPollRunning());
  zt::ReleaseCounterPollAfterDownload();
  EXPECT_TRUE(zt::CounterPollRunning());

  zt::HoldCounterPollForDownload();
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  zt::ReleaseCounterPollAfterDownload();
  EXPECT_FALSE(zt::CounterPollRunning());
}

// While a TAP capture owns both links the poll sends nothing, so silence then
// says nothing about the tester: once the poll asks again, a tester that
// does not answer is lost only after the whole silence limit.
TEST_F(Lifecycle, SilenceCountsOnlyWhileThePollAsks) {
  Connect();
  testsupport::ExpectReplies(false);
  zt::SetPollSelector(zt::kNoPortPolled);
  {
    std::lock_guard lock(tester_.mutex);
    tester_.mute = true;
  }
  std::this_thread::sleep_for(5500ms);  // past the 5-s limit, with nothing asked
  zt::SetPollSelector(255);
  std::this_thread::sleep_for(2500ms);  // two cycles unanswered
  EXPECT_TRUE(Events(EventDeviceLost).empty());
  ASSERT_TRUE(WaitForEvents(EventDeviceLost, 1)) << "lost once the poll's silence reaches the limit";
}

// A host callback may call the library on whatever thread runs it. The
// device-lost event comes on the poll thread; a host that starts a download
// there changes the poll while another thread stops it, and neither waits
// for the other for good.
std::atomic<bool> g_change_poll_in_callback{false};
std::atomic<bool> g_in_callback{false};

void ChangePollOnDeviceLost(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds) {
  RecordEvent(frame, length, seconds, microseconds);
  if (length < 16 || (frame[14] << 8 | frame[15]) != EventDeviceLost || !g_change_poll_in_callback.exchange(false))
    return;
  g_in_callback = true;
  std::this_thread::sleep_for(300ms);  // the other thread is stopping the poll meanwhile
  zt::HoldCounterPollForDownload();
  zt::ReleaseCounterPollAfterDownload();
}

TEST_F(Lifecycle, ACallbackOnThePollThreadMayChangeThePollWhileAnotherThreadStopsIt) {
  UseAdapters({{"zt0", ""}}, {Host("zt0", kOemMac)});
  ASSERT_EQ(ZyTarn301_SYS_Init(ChangePollOnDeviceLost, 3), 1);
  char module[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
  testsupport::ExpectReplies();
  ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  testsupport::ExpectReplies(false);
  g_in_callback = false;
  g_change_poll_in_callback = true;
  {
    std::lock_guard lock(tester_.mutex);
    tester_.mute = true;
  }
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!g_in_callback && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(g_in_callback) << "no device-lost event on the poll thread";
  auto stopped = std::async(std::launch::async, [] { zt::StopCounterPoll(); });
  if (stopped.wait_for(5s) != std::future_status::ready) {
    ADD_FAILURE() << "stopping the poll and the callback's download wait for each other";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  EXPECT_FALSE(zt::CounterPollRunning());
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
}

TEST_F(Lifecycle, TerminateStopsEveryThreadAndConnectWorksAgain) {
  const auto at_start = ThreadIds();
  Connect();
  EXPECT_GT(ThreadCount(), int(at_start.size()));
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  EXPECT_EQ(ThreadsBeyond(at_start), std::set<int>{});
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);

  ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  int32_t id = 0;
  EXPECT_EQ(ZT3_Read(0x40000000, &id), 1);
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  EXPECT_EQ(ThreadsBeyond(at_start), std::set<int>{});
}

// A link notification from the in-memory tester.
Bytes LinkNotification() {
  Bytes notify(60, 0);
  std::copy(testsupport::FakeTester::kMac, testsupport::FakeTester::kMac + 6, notify.begin() + 6);
  notify[12] = 0xFF, notify[13] = 0x06, notify[14] = 0x80;
  return notify;
}

size_t LinkRequests(const std::vector<Bytes>& sent, size_t from) {
  size_t n = 0;
  for (size_t i = from; i < sent.size(); ++i)
    if (sent[i].size() >= 20 && sent[i][14] == 1 && Be32(sent[i], 16) == 0x400000D4) ++n;
  return n;
}

TEST_F(Lifecycle, LinkNotificationsAndTheirRetryFollowThePollSelector) {
  Connect();
  // A TAP capture owns the link of a port: notifications of every kind put
  // nothing on the wire, as ZyTarn301_GetLinkStatus does not.
  for (uint8_t selector : {uint8_t(0), uint8_t(1), uint8_t(254)}) {
    zt::SetPollSelector(selector);
    const size_t before = link_->Sent().size();
    EXPECT_EQ(ZyTarn301_GetLinkStatus(), 1);
    Bytes notify = LinkNotification();
    for (uint8_t kind : {uint8_t(0), uint8_t(0x80), uint8_t(0x81)}) {
      notify[14] = kind;
      Receive(notify);
    }
    std::this_thread::sleep_for(250ms);  // past the poll thread's retry
    EXPECT_EQ(LinkRequests(link_->Sent(), before), 0u) << int(selector);
  }

  // A request goes out and stays unanswered while another notification
  // comes; the selector changes before the poll thread would ask again.
  zt::SetPollSelector(255);
  tester_.mute = true;
  testsupport::ExpectReplies(false);
  const size_t before = link_->Sent().size();
  Receive(LinkNotification());
  Receive(LinkNotification());
  for (int i = 0; i < 200 && LinkRequests(link_->Sent(), before) == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(LinkRequests(link_->Sent(), before), 1u);
  zt::SetPollSelector(0);
  std::this_thread::sleep_for(350ms);
  EXPECT_EQ(LinkRequests(link_->Sent(), before), 1u) << "the poll thread asked again for a link a capture owns";
}

TEST_F(Lifecycle, ConnectSetsTheReceiveFilterAndGoesOnWithoutIt) {
  Connect();
  const std::vector<std::string> expected = {"not (ether src 66:55:44:33:22:00 and ether proto 0xff03)"};
  EXPECT_EQ(link_->Filters(), expected);
  ASSERT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);

  // An adapter on which the filter does not compile still connects.
  {
    std::lock_guard lock(link_->mutex);
    link_->refuse_filters = true;
    link_->filters.clear();
  }
  std::wstringbuf log;
  zt::debug_log.Attach(&log);
  EXPECT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  zt::debug_log.Close();
  EXPECT_EQ(link_->Filters(), expected);
  EXPECT_NE(log.str().find(L"filter"), std::wstring::npos) << log.str();
  int32_t id = 0;
  EXPECT_EQ(ZT3_Read(0x40000000, &id), 1);
}

TEST_F(Lifecycle, SdfrShadowAfterConnectHoldsWhatTheSetUpWrote) {
  Connect();
  // 0x41000040 := 0xFFFF and 0x41000044 := 0x1F: enable 0x1FFFFF, control 0.
  EXPECT_EQ(ZyTarn301_GetSDFREnable(0), 0x1FFFFFu);
  EXPECT_EQ(ZyTarn301_GetSDFREnable(1), 0x1FFFFFu);
  const size_t before = link_->Sent().size();
  ZyTarn301_SDFRConfig_T config{};
  config.port = 255;
  ASSERT_EQ(ZyTarn301_SetSDFRConfiguration(config), 1);
  auto sent = link_->Sent();
  auto writes = WritePairs(std::vector(sent.begin() + long(before), sent.end()));
  std::vector<std::pair<uint32_t, uint32_t>> control;
  for (auto w : writes)
    if (w.first == 0x41000040 || w.first == 0x41000044 || w.first == 0x43000040 || w.first == 0x43000044)
      control.push_back(w);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0x41000040, 0xFFFF}, {0x41000044, 0x1F}, {0x43000040, 0xFFFF}, {0x43000044, 0x1F}};
  EXPECT_EQ(control, expected);
}

TEST_F(Lifecycle, FramesFromTheNetworkNeverPoseAsEvents) {
  Connect();
  HostEvents::Clear();
  const uint64_t dropped_before = zt::ForgedEventsDropped();
  std::wstringbuf log;
  zt::debug_log.Attach(&log);

  // Event frames as the library makes them, but arriving from the wire:
  // a capture frame whose record points wherever the sender likes, a link
  // status and a device loss; one from the event address, one from the tester.
  auto forged = [](uint16_t type, uint8_t source_last) {
    Bytes f(60, 0);
    const uint8_t head[14] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55, 0x44, 0x33, 0x22, source_last, 0x04, 0xFF};
    std::copy(head, head + 14, f.begin());
    f[14] = uint8_t(type >> 8), f[15] = uint8_t(type);
    for (size_t i = 18; i < 60; ++i) f[i] = 0x41;  // a record of 0x41 bytes, its data pointer too
    return f;
  };
  Receive(forged(EventCaptureFrame, 0x00));
  Receive(forged(EventLinkStatus, 0x00));
  Receive(forged(EventDeviceLost, 0x00));
  Bytes from_tester = forged(EventDeviceLost, 0x00);
  std::copy(testsupport::FakeTester::kMac, testsupport::FakeTester::kMac + 6, from_tester.begin() + 6);
  Receive(from_tester);
  Bytes short_one(14, 0);
  short_one[12] = 0x04, short_one[13] = 0xFF;
  Receive(short_one);
  // Frames behind them: a foreign one for the host and a real notification.
  Bytes foreign = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x08, 0x06, 0, 1, 8, 0, 6, 4};
  Receive(foreign);
  Bytes notify = LinkNotification();
  notify[14] = 10, notify[15] = 1;
  Receive(notify);

  ASSERT_TRUE(WaitForEvents(EventPortNotify, 1));
  for (int i = 0; i < 200 && zt::ForgedEventsDropped() < dropped_before + 5; ++i) std::this_thread::sleep_for(1ms);
  zt::debug_log.Close();
  auto all = HostEvents::All();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Event& e) { return e.frame == foreign; }));
  for (const auto& e : all) {
    if (e.is_event()) {
      EXPECT_EQ(e.type(), EventPortNotify) << "a forged event reached the host";
    } else if (e.frame.size() >= 14) {
      EXPECT_FALSE(e.frame[12] == 0x04 && e.frame[13] == 0xFF);
    }
  }
  EXPECT_EQ(zt::ForgedEventsDropped(), dropped_before + 5);
  EXPECT_NE(log.str().find(L"event marker"), std::wstring::npos) << log.str();
}

TEST(LinkDecode, CodesByModel) {
  struct Case {
    uint32_t word;
    bool m801;
    uint16_t a, b;
  } cases[] = {
      // Port A in bits 15-8, Port B in 7-0: link 8/14/15, full duplex 12, 1000/100/10 in 11/10/9.
      {0x0000, false, 255, 255}, {0x1B1B, false, 9, 9},   {0x0909, false, 8, 8},     {0x1505, false, 3, 2},
      {0x1303, false, 1, 0},     {0x4000, false, 255, 255}, {0x8C00, false, 8, 255}, {0x00000100, true, 255, 15},
      {0x00000001, true, 15, 255}, {0x00000101, true, 15, 15},
  };
  for (const auto& c : cases) {
    auto d = zt::DecodeLinkStatus(c.word, c.m801);
    EXPECT_EQ(d.code_a, c.a) << std::hex << c.word;
    EXPECT_EQ(d.code_b, c.b) << std::hex << c.word;
  }
}

TEST(MeasuredValue, ScaledByLinkCode) {
  struct Case {
    uint16_t code;
    uint32_t in, out;
  } cases[] = {{9, 1000, 200}, {8, 1000, 200}, {11, 7, 1}, {3, 1000, 1000}, {2, 5, 5}, {7, 9, 9}, {1, 1000, 0}, {255, 1000, 0}};
  for (const auto& c : cases) EXPECT_EQ(zt::ScaleMeasuredValue(c.in, c.code), c.out) << c.code;
}

}  // namespace
