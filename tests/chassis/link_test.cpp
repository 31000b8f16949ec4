// The library against the chassis server simulator on loopback: discovery,
// connect, requests, keep-alives, stop, link loss and terminate. The
// library's own waits run at ZYAPI_TIME_SCALE (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ZyAPI.h"
#include "chassis_fixtures.h"
#include "chassis_server_sim.h"
#include "command_log.h"
#include "entry_waits.h"
#include "library.h"
#include "net_sandbox.h"
#include "process_counts.h"
#include "wire.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using zysim::Channel;
using zysim::ReceivedFrame;
using Clock = std::chrono::steady_clock;

double Scale() {
  const char* text = std::getenv("ZYAPI_TIME_SCALE");
  return text ? std::atof(text) : 1.0;
}

uint16_t Code(const Bytes& m) { return m.size() >= 2 ? uint16_t(m[0] << 8 | m[1]) : 0; }

bool IsKeepAlive(const ReceivedFrame& f) {
  return f.channel == Channel::kKeepAlive && f.bytes.size() == 24 && Code(f.bytes) == 0x80FF;
}
std::vector<ReceivedFrame> Requests(const std::vector<ReceivedFrame>& frames) {
  std::vector<ReceivedFrame> out;
  for (const auto& f : frames)
    if (f.channel == Channel::kCommand && Code(f.bytes) != 0x80FD) out.push_back(f);
  return out;
}

void WaitUntilSimClosed(zysim::ChassisServerSim& sim) {
  // The simulator runs in this process: its side of the links counts too.
  const auto start = Clock::now();
  while (sim.open_connections() > 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(2ms);
}

const std::vector<zysim::SimPort> kPorts = {
    {1, 1, 1, 200, 0}, {1, 2, 1, 60, 1}, {1, 2, 2, 60, 0}, {1, 3, 1, 88, 1}, {1, 3, 2, 88, 42}};

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    zy::ResetLibraryForTest();
    zy::ClearCommandLogForTest();
    CallbackRecorder::Instance().Clear();
    zysim::SimConfig config;
    config.command_port = config.keepalive_port = config.discovery_port = 0;
    config.ports = kPorts;
    sim_ = std::make_unique<zysim::ChassisServerSim>(config);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    const std::string target = "127.0.0.1:" + std::to_string(sim_->discovery_port());
    setenv("ZYAPI_DISCOVERY_TARGET", target.c_str(), 1);
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    threads_after_init_ = SettledThreads();
  }
  void TearDown() override {
    Zy_SYS_TerminateProcess();
    if (sim_) sim_->Stop();
    zy::ResetLibraryForTest();
  }

  // Discovery, connect, and the port list at the callback.
  void Connect() {
    // The discovery wait is scaled too: on a loaded machine the answer may come late, so ask again.
    int32_t found = -1;
    for (int attempt = 0; attempt < 3 && found != int32_t(0x7F000001); ++attempt) found = Zy_SYS_FindZyServer();
    ASSERT_EQ(found, int32_t(0x7F000001));
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && Code(m[0]) == 0x80FE; }, 2s));
  }
  static int Request(uint8_t slot, uint8_t port, uint16_t code, uint8_t seconds = 2) {
    zy::PortRequest r;
    r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = seconds;
    return zy::SendPortRequest(r);
  }
  static int IndexOf(uint8_t slot, uint8_t port) {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::FindPortEntry(zy::Lib().table, 1, slot, port);
  }
  // The transmit-end wait of the port that entry `index` holds now.
  static int CheckTransmitEnd(int index, uint32_t seconds) {
    zy::ChosenEntries chosen;
    {
      std::lock_guard lock(zy::Lib().mutex);
      chosen = {{index}, {zy::Lib().table.entries[index].listing}};
    }
    return zy::CheckTransmitEnds(chosen, seconds);
  }

  std::unique_ptr<zysim::ChassisServerSim> sim_;
  int threads_after_init_ = 0;
};

TEST_F(Link, DiscoveryConnectHelloAndPortList) {
  Connect();
  EXPECT_EQ(sim_->discovery_requests(), 1);
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return f.size() >= 2; }, 2s));
  const auto frames = sim_->Received();
  const ReceivedFrame* hello[2] = {nullptr, nullptr};
  for (const auto& f : frames)
    if (Code(f.bytes) == 0x80FD) hello[f.channel == Channel::kKeepAlive] = &f;
  ASSERT_TRUE(hello[0] && hello[1]);
  EXPECT_EQ(hello[0]->bytes, hello[1]->bytes) << "the same hello on both connections";
  Bytes expected(30, 0);
  Put16(expected, 0, 0x80FD);
  Put32(expected, 20, hello[0]->peer_port);  // the command connection's local port
  EXPECT_EQ(hello[0]->bytes, expected);
  const auto got = CallbackRecorder::Instance().Messages();
  EXPECT_EQ(got[0], zysim::EncodePortList(kPorts, uint16_t(hello[0]->client))) << "port list byte for byte";
  EXPECT_EQ(IndexOf(3, 1), 3);
}

TEST_F(Link, DiscoveryWithoutAnswerAndConnectWithoutListener) {
  sim_->Stop();
  const int threads = SettledThreads();
  setenv("ZYAPI_DISCOVERY_TARGET", "127.0.0.1:9", 1);
  const auto start = Clock::now();
  EXPECT_EQ(Zy_SYS_FindZyServer(), -1);
  EXPECT_LT(Clock::now() - start, 3s * Scale() + 1s);
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 4);  // the closed ports of the stopped simulator
  EXPECT_EQ(Zy_SYS_ConnectToServer(nullptr), 4);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(Threads(), threads);
}

TEST_F(Link, RequestReturnsWithReplyAtTheCallbackThenOneKeepAlive) {
  Connect();
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return std::count_if(f.begin(), f.end(), IsKeepAlive) >= 1; }, 2s));
  sim_->ClearReceived();
  CallbackRecorder::Instance().Clear();
  ASSERT_EQ(Request(2, 1, 0x0004), 1);
  // The reply is already at the callback when the request returns.
  const auto got = CallbackRecorder::Instance().Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Code(got[0]), 0x8004);
  EXPECT_EQ(got[0][23], 1);
  const auto returned = Clock::now();
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return std::count_if(f.begin(), f.end(), IsKeepAlive) >= 1; }, 300ms));
  std::this_thread::sleep_for(300ms);
  int keepalives = 0;
  for (const auto& f : sim_->Received()) {
    if (!IsKeepAlive(f)) continue;
    ++keepalives;
    EXPECT_LT(f.at - returned, 300ms);
  }
  EXPECT_EQ(keepalives, 1);
}

TEST_F(Link, FirstIdleKeepAliveAfterFiveToTenScaledSeconds) {
  Connect();
  const auto period = std::chrono::duration_cast<Clock::duration>(5s * Scale());
  // The port list is answered by one keep-alive; the next one is the idle one.
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return std::count_if(f.begin(), f.end(), IsKeepAlive) >= 1; }, 2s));
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return std::count_if(f.begin(), f.end(), IsKeepAlive) >= 2; },
                            std::chrono::duration_cast<std::chrono::milliseconds>(3 * period)));
  std::vector<Clock::time_point> at;
  Clock::time_point connected{};
  for (const auto& f : sim_->Received()) {
    if (Code(f.bytes) == 0x80FD && connected == Clock::time_point{}) connected = f.at;
    if (IsKeepAlive(f)) at.push_back(f.at);
  }
  const auto idle = at[1] - at[0];
  EXPECT_GE(idle, period - 20ms);
  EXPECT_LE(at[1] - connected, 2 * period + 150ms);
}

// The keep-alive timing belongs to one connection: a keep-alive that was
// still due on the old link goes out on no other, so the new link's first
// keep-alive is the one that answers its port list.
TEST_F(Link, KeepAliveDueOnTheOldLinkIsNotSentOnTheNewOne) {
  Connect();
  // A message answered right after a keep-alive leaves the next one due
  // 100 ms later; the link ends before that, and the next begins after it.
  zy::SendKeepAlive();
  zy::KeepAliveAfterMessage();
  Zy_SYS_TerminateProcess();
  WaitUntilSimClosed(*sim_);
  std::this_thread::sleep_for(2 * zy::kKeepAliveSpacing);
  sim_->ClearReceived();
  CallbackRecorder::Instance().Clear();
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) { return !m.empty() && Code(m[0]) == 0x80FE; }, 2s));
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return std::count_if(f.begin(), f.end(), IsKeepAlive) >= 1; }, 2s));
  // Well before the first idle keep-alive (one period after the port list).
  std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(5s * Scale()) / 2);
  const auto frames = sim_->Received();
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), IsKeepAlive), 1);
}

TEST_F(Link, SequenceNumbersRunWithoutGapsAndRefusalsTakeNone) {
  Connect();
  sim_->ClearReceived();
  EXPECT_EQ(Request(2, 1, 0x000F), 1);
  EXPECT_EQ(Request(2, 2, 0x000F), 0);  // free port: refused
  EXPECT_EQ(Request(3, 2, 0x000F), 0);  // another client's port: refused
  EXPECT_EQ(Request(9, 9, 0x000F), 0);  // not in the table
  EXPECT_EQ(Request(3, 1, 0x000F), 1);
  Zy_SYS_StopProcess();
  EXPECT_EQ(Request(2, 1, 0x000F), 0);  // stopped
  Zy_SYS_Init_API();
  EXPECT_EQ(Request(2, 1, 0x000F), 1);
  const auto requests = Requests(sim_->Received());
  ASSERT_EQ(requests.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(zy::LoadU32(&requests[i].bytes[4]), i);
  EXPECT_EQ(zy::LoadU16(&requests[1].bytes[8]), 88) << "card type of the port";
}

TEST_F(Link, SendFrameLengths) {
  Connect();
  sim_->ClearReceived();
  const struct {
    uint32_t handed;
    size_t sent;
  } cases[] = {{30, 60}, {60, 60}, {1498, 1498}, {2000, 1498}};
  size_t sent = 0;
  for (const auto& c : cases) {
    std::vector<uint8_t> request(c.handed, 0x5A);  // exactly the handed bytes: nothing beyond may be read
    request[0] = 0x00, request[1] = 0x15;
    ASSERT_EQ(Zy_SYS_GenPkt(request.data(), c.handed), 1);
    // One at a time: the simulator takes one receive as one request.
    ++sent;
    ASSERT_TRUE(sim_->WaitFor([&](auto& f) { return Requests(f).size() >= sent; }, 2s));
    std::this_thread::sleep_for(20ms);
  }
  const auto requests = Requests(sim_->Received());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i].bytes.size(), cases[i].sent) << cases[i].handed;
  EXPECT_EQ(requests[0].bytes[29], 0x5A);
  EXPECT_EQ(requests[0].bytes[30], 0x00) << "bytes beyond a short request are zero";
  EXPECT_EQ(zy::CommandLogSize(), 1u) << "the cut is logged";
}

TEST_F(Link, StopEndsSleepAndRunningWaits) {
  Connect();
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {true, 0ms});
  std::atomic<int> result{-1};
  std::atomic<Clock::rep> ended{0};
  std::thread waiter([&] {
    result = Request(2, 1, 0x000C, 250);
    ended = Clock::now().time_since_epoch().count();
  });
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return !Requests(f).empty(); }, 2s));
  const auto stopped = Clock::now();
  EXPECT_EQ(Zy_SYS_StopProcess(), 1);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(Clock::time_point(Clock::duration(ended.load())) - stopped, 50ms);
  const auto start = Clock::now();
  EXPECT_EQ(Zy_SYS_Sleep(20000), 1);
  EXPECT_LT(Clock::now() - start, 50ms);
  EXPECT_EQ(Zy_SYS_Init_API(), 1);
  EXPECT_NE(Zy_SYS_Sleep(1), 1);
  EXPECT_NE(Zy_SYS_Sleep(0), 1);
  EXPECT_EQ(Request(2, 1, 0x000F), 1);
}

TEST_F(Link, DeadlinesGiveZeroAfterTheirWholeTimeAndFreeThePort) {
  Connect();
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {true, 0ms});
  const auto wait = std::chrono::duration_cast<Clock::duration>(2s * Scale());
  auto start = Clock::now();
  EXPECT_EQ(Request(2, 1, 0x000C, 2), 0);
  EXPECT_GE(Clock::now() - start, wait - 5ms) << "a monotonic deadline of the whole time";
  EXPECT_LT(Clock::now() - start, wait + 500ms);
  const int index = IndexOf(2, 1);
  {
    std::lock_guard lock(zy::Lib().mutex);
    EXPECT_EQ(zy::Lib().table.entries[index].expected_code, 0);
  }
  // The four-second wait of the send-and-wait helper: a deadline is 0 too.
  Bytes request = Message(0x000C, 60, 1, 2, 1);
  start = Clock::now();
  EXPECT_EQ(zy::SendAndWait(request.data(), request.size(), uint32_t(request.size()), index, 0x800C), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::duration_cast<Clock::duration>(4s * Scale()) - 5ms);
  EXPECT_EQ(Request(2, 1, 0x000D, 1), 1);
  request = Message(0x000D, 60, 1, 2, 1);
  EXPECT_EQ(zy::SendAndWait(request.data(), request.size(), uint32_t(request.size()), index, 0x800D), 1);
}

TEST_F(Link, SleepKeepsTheCallersTimeAndDoesNotSpin) {
  // The time scale shortens the library's own waits, never the caller's sleep.
  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
  const auto start = Clock::now();
  EXPECT_NE(Zy_SYS_Sleep(200), 1);
  EXPECT_GE(Clock::now() - start, 200ms);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  const double cpu_ms = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  EXPECT_LT(cpu_ms, 50.0);
  EXPECT_EQ(Zy_SYS_GenPkt(nullptr, 60), 0);
}

std::atomic<int> g_pumps{0};
void CountPump() { ++g_pumps; }

TEST_F(Link, WaitsRunThePumpHook) {
  Zy_SYS_SetPumpHook(&CountPump);
  g_pumps = 0;
  Zy_SYS_Sleep(200);
  Zy_SYS_SetPumpHook(nullptr);
  // About every 10 ms; a loaded machine may stretch the slices.
  EXPECT_GE(g_pumps, 3) << "called again and again during one wait";
  EXPECT_LE(g_pumps, 25);
}

TEST_F(Link, ConnectBeforeInitFails) {
  zy::ResetLibraryForTest();
  const int descriptors = OpenDescriptors();
  EXPECT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 4) << "no server ports before init";
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(Link, InitAgainAndConnectAfterTerminateResume) {
  Connect();
  EXPECT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
  EXPECT_EQ(Threads(), threads_after_init_ + 1) << "a second init starts nothing";
  ASSERT_EQ(Zy_SYS_FindZyServer(), int32_t(0x7F000001)) << "init set the ports back to 4000/4001";
  Zy_SYS_TerminateProcess();
  EXPECT_EQ(Request(2, 1, 0x000F), 0);
  CallbackRecorder::Instance().Clear();
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) { return !m.empty() && Code(m[0]) == 0x80FE; }, 2s));
  // The new link is the simulator's client 2, which holds no port of the
  // list: the request is refused.
  EXPECT_EQ(Request(2, 1, 0x000F), 0);
  sim_->SetPorts({{1, 2, 1, 60, 3}});
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);  // client 3, holding (1,2,1)
  ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) { return m.size() >= 2 && Code(m.back()) == 0x80FE; }, 2s));
  EXPECT_EQ(Request(2, 1, 0x000F), 1) << "connect cleared the stop of the terminate";
}

TEST_F(Link, OneRequestInFlightPerPort) {
  Connect();
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, 150ms});
  sim_->ClearReceived();
  std::atomic<int> ok{0};
  std::thread other([&] { ok += Request(2, 1, 0x000C, 20); });
  ok += Request(2, 1, 0x000C, 20);
  other.join();
  EXPECT_EQ(ok, 2);
  const auto requests = Requests(sim_->Received());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_GE(requests[1].at - requests[0].at, 140ms) << "the second request waited for the first reply";
}

// A reply that comes after its request gave up answers no later request
// of that code to that port when the server echoes sequence numbers: the
// next request waits for its own reply, and the late one reaches the
// callback only. A server that does not echo them is served as before, by
// code and port alone, also when the fixed number its replies carry is
// that of the connection's first request (0 after Init). The echo is
// learnt per connection.
TEST_F(Link, LateReplyOfAGivenUpRequestAnswersNoLaterOne) {
  const auto delay = 150ms;  // beyond the first wait, within the second
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "sequence numbers echoed" : "sequence numbers not echoed");
    sim_->SetSequenceEcho(echo);
    if (echo) {
      Zy_SYS_TerminateProcess();
      ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
      CallbackRecorder::Instance().Clear();
    }
    Connect();
    if (echo) {  // (2,1) for the new connection's client
      ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x1, 0, 0, 0), 1);
    }
    sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, 0ms});
    ASSERT_EQ(Request(2, 1, 0x000C), 1);  // the server's echo shows, or its fixed number
    ASSERT_EQ(Request(2, 1, 0x000C), 1);
    if (!echo) {
      const auto first = Requests(sim_->Received());
      ASSERT_FALSE(first.empty());
      EXPECT_EQ(zy::LoadU32(&first[0].bytes[4]), 0u) << "the first request carried the fixed number";
    }
    sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, delay});
    CallbackRecorder::Instance().Clear();
    sim_->ClearReceived();
    ASSERT_LT(std::chrono::duration_cast<Clock::duration>(1s * Scale()), delay - 20ms);
    EXPECT_EQ(Request(2, 1, 0x000C, 1), 0) << "the first request gives up";
    const auto second = Clock::now();
    const int result = Request(2, 1, 0x000C, 20);
    const auto took = Clock::now() - second;
    const auto got = CallbackRecorder::Instance().Messages();
    const auto replies = std::count_if(got.begin(), got.end(), [](const Bytes& m) { return Code(m) == 0x800C; });
    EXPECT_EQ(result, 1);
    if (echo) {
      EXPECT_GE(took, delay - 10ms) << "answered by the reply of the request that gave up";
      EXPECT_EQ(replies, 2) << "the late reply and the second request's own reached the callback";
      const auto requests = Requests(sim_->Received());
      ASSERT_EQ(requests.size(), 2u);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(zy::LoadU32(&got.back()[4]), zy::LoadU32(&requests[1].bytes[4]))
          << "the last reply before the return is the second request's";
    } else {
      EXPECT_LT(took, delay - 10ms) << "the late reply answers the next request, as before";
      EXPECT_EQ(replies, 1);
    }
    std::this_thread::sleep_for(2 * delay);  // the second reply of the second case comes late too
  }
  sim_->SetSequenceEcho(true);
}

// One reply that carries its request's number, not 0, shows that the server
// echoes: from then on a late or duplicate reply that comes while the next
// request waits reaches the callback only, also early in a connection.
TEST_F(Link, TheFirstAnsweredRequestOfAConnectionShowsTheEcho) {
  Zy_SYS_TerminateProcess();
  ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
  Connect();
  ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x1, 0, 0, 0), 1);  // (2,1) for the new connection's client
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, 0ms});
  ASSERT_EQ(Request(2, 1, 0x000C), 1);
  const auto delay = 150ms;
  ASSERT_LT(std::chrono::duration_cast<Clock::duration>(1s * Scale()), delay - 20ms);
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, delay});
  sim_->ClearReceived();
  EXPECT_EQ(Request(2, 1, 0x000C, 1), 0) << "the request gives up";
  // Served with its late reply before the policy changes.
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return Requests(f).size() >= 1; }, 2s));
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {true, 0ms});
  CallbackRecorder::Instance().Clear();
  EXPECT_EQ(Request(2, 1, 0x000C, 20), 0) << "the late reply of the request that gave up answered it";
  EXPECT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) {
        return std::any_of(m.begin(), m.end(), [](const Bytes& b) { return Code(b) == 0x800C; });
      },
      2s))
      << "the late reply reached the callback";
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, 0ms});
}

// A waiting call reads the command connection itself; the replies of the
// other callers and the notices that come meanwhile must still reach their
// waits and the callback, whoever reads them. One port per caller (two on
// one port take turns, and one may keep the port from the other). The
// requests wait 2 s (scaled) for replies that come within milliseconds: a
// loaded machine that holds the process for a few hundred milliseconds ends
// none of them. The link status is a controller command, which waits 2 s
// (scaled) and sends the same request once more when no reply came: so held,
// it gets a second reply, and fails only after that second sending.
TEST_F(Link, ConcurrentCallersAndNoticesEachReachTheirWait) {
  Connect();
  sim_->SetReplyPolicy(1, 3, 1, 0x000C, {false, 2ms});
  sim_->SetTransmitEndAfter(1ms);
  CallbackRecorder::Instance().Clear();
  sim_->ClearReceived();
  constexpr int kRounds = 40;
  constexpr uint8_t kWait = 20;
  std::atomic<int> answered{0}, status_answered{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) answered += Request(2, 1, 0x0004, kWait);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) answered += Request(3, 1, 0x000C, kWait);
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) status_answered += Zy_Lmb200_LinkStatus(1, 1, 1);
  });
  for (auto& t : threads) t.join();
  auto count = [](const std::vector<Bytes>& m, uint16_t code) {
    return int(std::count_if(m.begin(), m.end(), [&](const Bytes& b) { return Code(b) == code; }));
  };
  // The protocol has no length field: two messages that reach the socket
  // before anyone reads it are read as one. A transmit end is taken apart
  // from what follows it, but a reply's length is not known, and a message
  // behind a reply is lost. On a loaded machine that happens now and then;
  // such a read is longer than its code's message. Only messages hidden so
  // may be missing.
  auto merged = [](const std::vector<Bytes>& m) {
    std::map<uint16_t, size_t> shortest;
    for (const Bytes& b : m) {
      auto [at, added] = shortest.emplace(Code(b), b.size());
      if (!added) at->second = std::min(at->second, b.size());
    }
    return int(std::count_if(m.begin(), m.end(), [&](const Bytes& b) { return b.size() > shortest[Code(b)]; }));
  };
  EXPECT_TRUE(CallbackRecorder::Instance().WaitFor(
      [&](const std::vector<Bytes>& m) { return count(m, 0x0300) + merged(m) >= kRounds; }, 2s))
      << "every transmit end reaches the callback";
  const auto got = CallbackRecorder::Instance().Messages();
  const int hidden = merged(got);
  // Each request the server got is answered once.
  std::map<uint16_t, int> sent;
  for (const auto& f : Requests(sim_->Received())) ++sent[Code(f.bytes)];
  const int status_sent_again = sent[0x000F] - kRounds;
  EXPECT_EQ(sent[0x0004], kRounds);
  EXPECT_EQ(sent[0x000C], kRounds);
  EXPECT_GE(status_sent_again, 0);
  EXPECT_LE(answered, 2 * kRounds);
  EXPECT_GE(answered, 2 * kRounds - hidden) << hidden << " reads held two messages";
  EXPECT_LE(status_answered, kRounds);
  EXPECT_GE(status_answered, kRounds - status_sent_again - hidden)
      << "a link status failed without a second sending (" << status_sent_again << " second sendings)";
  for (uint16_t code : {0x0004, 0x000C, 0x000F}) {
    const uint16_t reply = code | 0x8000;
    EXPECT_LE(count(got, reply), sent[code]) << std::hex << reply;
    EXPECT_GE(count(got, reply), kRounds - hidden) << std::hex << reply;
  }
  EXPECT_EQ(CheckTransmitEnd(IndexOf(2, 1), 1), 1) << "the notices set the port's transmit end";
}

// The pump hook runs inside a reply wait; what it runs may wait for replies
// of its own, and the outer wait still gets its reply.
std::atomic<int> g_hook_request{-1};
std::atomic<bool> g_hook_armed{false};
void RequestingPump() {
  if (g_hook_armed.exchange(false)) {
    zy::PortRequest r;
    r.chassis = 1, r.slot = 3, r.port = 1, r.code = 0x000F;
    g_hook_request = zy::SendPortRequest(r);
  }
}

TEST_F(Link, PumpHookMayWaitForRepliesInsideAReplyWait) {
  Connect();
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, 120ms});
  g_hook_request = -1;
  g_hook_armed = true;
  Zy_SYS_SetPumpHook(&RequestingPump);
  const int outer = Request(2, 1, 0x000C, 5);
  Zy_SYS_SetPumpHook(nullptr);
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(g_hook_request, 1);
}

TEST_F(Link, TransmitEndNotice) {
  Connect();
  const int index = IndexOf(2, 1);
  EXPECT_EQ(CheckTransmitEnd(index, 0), 0) << "nothing pending";
  sim_->SetTransmitEndAfter(100ms);
  ASSERT_EQ(Request(2, 1, 0x0004), 1);
  EXPECT_EQ(CheckTransmitEnd(index, 5), 1);
  EXPECT_EQ(CheckTransmitEnd(index, 1), 0) << "one notice ends one wait";
  ASSERT_EQ(Request(2, 1, 0x0004), 1);
  ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) { return std::count_if(m.begin(), m.end(), [](auto& b) { return Code(b) == 0x0300; }) >= 2; },
      2s));
  // The callback sees a message before its flags are set: a later reply
  // shows that the notice has been handled completely.
  ASSERT_EQ(Request(2, 1, 0x000F), 1);
  EXPECT_EQ(CheckTransmitEnd(index, 0), 1) << "a pending notice with 0 s";
  sim_->SetTransmitEndAfter(2000ms);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(Request(2, 1, 0x0004), 1);
  EXPECT_EQ(CheckTransmitEnd(index, 0), 0) << "a start clears the flag";
}

TEST_F(Link, DroppedLinkEndsTheWaitAndReconnectWorks) {
  Connect();
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {true, 0ms});
  std::atomic<int> result{-1};
  std::atomic<Clock::rep> ended{0};
  std::thread waiter([&] {
    result = Request(2, 1, 0x000C, 250);
    ended = Clock::now().time_since_epoch().count();
  });
  ASSERT_TRUE(sim_->WaitFor([](auto& f) { return !Requests(f).empty(); }, 2s));
  const auto cut = Clock::now();
  sim_->ForceClose();
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(Clock::time_point(Clock::duration(ended.load())) - cut, 100ms);
  // Sends on the dead link fail without SIGPIPE (which would end the test program).
  const Bytes request = Message(0x000F, 60, 1, 2, 1);
  for (int i = 0; i < 3; ++i) Zy_SYS_GenPkt(request.data(), uint32_t(request.size()));
  EXPECT_EQ(Request(2, 1, 0x000F), 0);
  CallbackRecorder::Instance().Clear();
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) { return !m.empty() && Code(m[0]) == 0x80FE; }, 2s));
}

TEST_F(Link, TerminateClosesBothConnectionsAndJoinsTheThread) {
  Connect();
  EXPECT_EQ(Threads(), threads_after_init_ + 1);
  const auto start = Clock::now();
  EXPECT_EQ(Zy_SYS_TerminateProcess(), 1);
  while (sim_->open_connections() > 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(sim_->open_connections(), 0);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(Threads(), threads_after_init_);
  EXPECT_EQ(Request(2, 1, 0x000F), 0);
}

TEST_F(Link, HundredConnectTerminateCyclesLeakNothing) {
  Connect();
  Zy_SYS_TerminateProcess();
  WaitUntilSimClosed(*sim_);
  const int descriptors = OpenDescriptors();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1) << i;
    if (i % 2) Zy_SYS_ConnectToServer("127.0.0.1");  // a connect replaces the old link
    ASSERT_EQ(Zy_SYS_TerminateProcess(), 1);
  }
  WaitUntilSimClosed(*sim_);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(Threads(), threads_after_init_);
}

// A wait entered on the I/O thread (from the host's callback) returns 0 at once.
std::atomic<int> g_sleep_result{-1};
std::atomic<Clock::rep> g_sleep_took{0};
void SleepingCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (length >= 2 && (message[0] << 8 | message[1]) == 0x800F) {
    const auto start = Clock::now();
    g_sleep_result = Zy_SYS_Sleep(5000);
    g_sleep_took = (Clock::now() - start).count();
  }
}

// Terminating from the host's callback cannot join the thread it runs on.
void TerminatingCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (length >= 2 && (message[0] << 8 | message[1]) == 0x800F) Zy_SYS_TerminateProcess();
}

TEST_F(Link, TerminateFromTheCallbackEndsTheLinkWithoutDeadlock) {
  Zy_SYS_Init(&TerminatingCallback, 0);
  Connect();
  // The reply ends the link inside the callback: the stop that terminate
  // sets ends the waiting request with 0, and nothing hangs.
  EXPECT_EQ(Request(2, 1, 0x000F), 0);
  EXPECT_EQ(Code(CallbackRecorder::Instance().Messages().back()), 0x800F);
  const auto start = Clock::now();
  while (sim_->open_connections() > 0 && Clock::now() - start < 2s) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(sim_->open_connections(), 0);
  EXPECT_EQ(Request(2, 1, 0x000F), 0);
  Zy_SYS_Init(&CallbackRecorder::Callback, 0);
  CallbackRecorder::Instance().Clear();
  Connect();
  EXPECT_EQ(Threads(), threads_after_init_ + 1) << "the ended thread was joined";
}

// The host's callback runs inside a caller's reply wait and calls an export
// whose send fails. That failure must not end the outer caller's reading of
// the command connection: a termination racing it waits until the outer
// read loop has let go, and never closes the connection under it.
struct FailingSendCase {
  const char* what;
  int (*call)();
};
struct FailingSendRace {
  int command_fd = -1;  // the library's command connection
  std::thread::id requester;
  const FailingSendCase* armed = nullptr;
  int export_result = -1;
  bool terminate_started = false, terminated = false, callback_done = false;
  bool terminated_inside_callback = false;
  std::mutex mutex;
  std::condition_variable changed;
};
FailingSendRace g_race;

void FailingSendCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (length < 2 || (message[0] << 8 | message[1]) != 0x800F) return;
  std::unique_lock lock(g_race.mutex);
  if (!g_race.armed || std::this_thread::get_id() != g_race.requester) return;
  const FailingSendCase* c = std::exchange(g_race.armed, nullptr);
  // The link's sending side ends: every send from here on fails.
  shutdown(g_race.command_fd, SHUT_WR);
  lock.unlock();
  const int result = c->call();
  lock.lock();
  g_race.export_result = result;
  g_race.terminate_started = true;
  g_race.changed.notify_all();
  // Give the termination time to finish, as it would with the reading let go.
  g_race.changed.wait_for(lock, 300ms, [] { return g_race.terminated; });
  g_race.terminated_inside_callback = g_race.terminated;
  g_race.callback_done = true;
}

// The descriptor of this process's connection to the simulator's command port.
int LibraryCommandSocket(uint16_t command_port) {
  int found = -1;
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in peer{}, local{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET) continue;
    size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) continue;
    if (ntohs(peer.sin_port) == command_port && ntohs(local.sin_port) != command_port) found = fd;
  }
  return found;
}

TEST_F(Link, FailedSendInTheCallbackKeepsTheOuterCallersReading) {
  static const FailingSendCase cases[] = {
      {"Zy_SYS_GetServerVersion", [] { return Zy_SYS_GetServerVersion(); }},
      {"Zy_SYS_QueryNumOfClient", [] { return Zy_SYS_QueryNumOfClient(); }},
      {"Zy_SYS_GenPkt",
       [] {
         const Bytes request = Message(0x000F, 60, 1, 2, 1);
         return Zy_SYS_GenPkt(request.data(), uint32_t(request.size()));
       }},
  };
  Zy_SYS_Init(&FailingSendCallback, 0);
  for (const FailingSendCase& c : cases) {
    SCOPED_TRACE(c.what);
    CallbackRecorder::Instance().Clear();
    Connect();
    ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x1, 0, 0, 0), 1);  // (2,1) for this connection's client
    {
      std::lock_guard lock(g_race.mutex);
      g_race.command_fd = LibraryCommandSocket(sim_->command_port());
      g_race.requester = std::this_thread::get_id();
      g_race.export_result = -1;
      g_race.terminate_started = g_race.terminated = g_race.callback_done = false;
      g_race.terminated_inside_callback = false;
      g_race.armed = &c;
    }
    ASSERT_GE(g_race.command_fd, 0);
    std::thread closer([] {
      std::unique_lock lock(g_race.mutex);
      if (!g_race.changed.wait_for(lock, 10s, [] { return g_race.terminate_started; })) return;
      lock.unlock();
      Zy_SYS_TerminateProcess();
      lock.lock();
      g_race.terminated = true;
      g_race.changed.notify_all();
    });
    // The reply is nearly always read by the waiting caller itself; when the
    // I/O thread read it, the case stays armed for the next request.
    for (int attempt = 0; attempt < 20; ++attempt) {
      Request(2, 1, 0x000F);
      std::lock_guard lock(g_race.mutex);
      if (!g_race.armed) break;
    }
    {
      std::lock_guard lock(g_race.mutex);
      if (g_race.armed) {
        g_race.armed = nullptr;
        g_race.terminate_started = true;  // let the closer go
        g_race.changed.notify_all();
      }
    }
    closer.join();
    std::lock_guard lock(g_race.mutex);
    ASSERT_TRUE(g_race.callback_done) << "the reply never reached the callback on the waiting caller's thread";
    EXPECT_EQ(g_race.export_result, 0) << "the send was to fail";
    EXPECT_FALSE(g_race.terminated_inside_callback)
        << "the connection was closed while the outer caller still read it";
    EXPECT_TRUE(g_race.terminated);
    WaitUntilSimClosed(*sim_);
  }
  // A thread just joined may still be listed for a moment.
  for (const auto start = Clock::now(); Threads() > threads_after_init_ && Clock::now() - start < 2s;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Threads(), threads_after_init_);
}

TEST_F(Link, WaitOnTheIoThreadReturnsAtOnce) {
  Zy_SYS_Init(&SleepingCallback, 0);
  Connect();
  ASSERT_EQ(Request(2, 1, 0x000F), 1);
  EXPECT_EQ(g_sleep_result, 0);
  EXPECT_LT(Clock::duration(g_sleep_took.load()), 50ms);
}

}  // namespace

namespace {

// One kind of server message for the split table through the simulator:
// the code whose messages the simulator cuts, what makes the server send
// one, and the library's state once it has been taken.
struct SplitRow {
  const char* name;
  uint16_t code;
  std::vector<std::vector<size_t>> cuts;
  std::function<void(zysim::ChassisServerSim&)> send;
  std::function<bool()> taken;
};

std::vector<std::vector<size_t>> Singles(std::initializer_list<size_t> at) {
  std::vector<std::vector<size_t>> out;
  for (size_t a : at) out.push_back({a});
  return out;
}

}  // namespace

// Every kind of message that the server sends, cut by the connection into
// pieces that come a few milliseconds apart, is taken once and whole: the
// callback sees what the whole message gives it, once, and nothing else
// more; the notice's wait, the lock state, the status word, the image, the
// port table and the waiting call all have it.
TEST_F(Link, EveryKindOfMessageSplitByTheConnectionIsTakenOnceAndWhole) {
  Connect();
  sim_->SetGap(1ms);
  const auto state = [](uint8_t slot, uint8_t port) {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, slot, port)].lock_state;
  };
  std::vector<std::vector<size_t>> notice_cuts =
      Singles({1, 2, 10, 12, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 40, 47, 48, 58, 59});
  for (const auto& pair : std::vector<std::vector<size_t>>{{10, 23}, {23, 24}, {24, 28}, {1, 59}, {24, 48}})
    notice_cuts.push_back(pair);
  // Transmit ends of (2,1), (2,2) and (3,1), each padded with bytes that are not zero.
  const Bytes three_filled = [&] {
    Bytes all;
    for (const auto& [card, slot, port] : {std::tuple{60, 2, 1}, {60, 2, 2}, {88, 3, 1}}) {
      Bytes filled = Message(0x0300, uint16_t(card), 1, uint8_t(slot), uint8_t(port));
      for (size_t i = 24; i < 60; ++i) filled[i] = uint8_t(0xE0 + i);
      all.insert(all.end(), filled.begin(), filled.end());
    }
    return all;
  }();
  Bytes push = Message(0x0110, 60, 1, 2, 1, 76);
  Put32(push, 40, 8);
  for (size_t i = 0; i < 8; ++i) Put32(push, 44 + 4 * i, uint32_t(0x100000 * (i + 1)));
  Bytes image = Message(0x1E00, 88, 1, 3, 1, 26 + 1024);
  for (size_t i = 26; i < image.size(); ++i) image[i] = uint8_t(i * 5 + 3);
  Bytes status = Message(0x0093, 60, 1, 2, 1);
  Put32(status, 24, 0x5A5A0001);
  Bytes clients = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF);  // as the server answers the count query
  clients[24] = 3;
  const auto inject = [](Bytes m) { return [m](zysim::ChassisServerSim& sim) { sim.Inject(1, Channel::kCommand, m); }; };

  const std::vector<SplitRow> rows = {
      {"transmit end", 0x0300, notice_cuts,
       [](zysim::ChassisServerSim& sim) {
         // The notice once the start's reply has been read: one receive
         // would join the two (bytes behind a reply stay with it).
         EXPECT_EQ(Request(3, 1, 0x0004), 1) << "the start";
         sim.Inject(1, Channel::kCommand, Message(0x0300, 88, 1, 3, 1));
       },
       [] { return Zy_Tq881_CheckTxEnd(1, 3, 1, 5) == 1; }},
      {"three transmit ends of three ports padded with bytes not zero, in one send", 0x0300,
       Singles({10, 23, 24, 25, 59, 60, 61, 70, 83, 84, 85, 120, 143, 144, 150, 179}), inject(three_filled),
       [] {
         return Zy_Tq601_CheckTxEnd(1, 2, 1, 5) == 1 && Zy_Tq601_CheckTxEnd(1, 2, 2, 5) == 1 &&
                Zy_Tq881_CheckTxEnd(1, 3, 1, 5) == 1;
       }},
      {"unlock and lock notices", 0x0E00, notice_cuts,
       [](zysim::ChassisServerSim&) { Zy_UnLockPortStatus(1, 0x100, 0, 0, 0); },
       [&] {
         // The unlock notice freed (3,1): a start there is refused unsent.
         // The lock notice makes it ours again, and a start goes out.
         const size_t sent = Requests(sim_->Received()).size();
         if (state(3, 1) != zy::kLockFree || Zy_Tq881_StartTxPkt(1, 3, 1, ZyStartTxRecord{}) != 0) return false;
         if (Requests(sim_->Received()).size() != sent) return false;
         Zy_LockPortStatus(1, 0x100, 0, 0, 0);
         return state(3, 1) == zy::kLockedByUs && Zy_Tq881_StartTxPkt(1, 3, 1, ZyStartTxRecord{}) == 1;
       }},
      {"port list", 0x80FE, Singles({1, 10, 21, 22, 23, 24, 27, 28, 40, 51}),
       [](zysim::ChassisServerSim&) { Zy_SYS_ReconnectServer(); },
       [] {
         std::lock_guard lock(zy::Lib().mutex);
         return zy::Lib().table.ready && zy::Lib().table.count == 5;
       }},
      {"client count", 0x80F9, notice_cuts, inject(clients), [] { return NUM_OF_CLIENT == 3; }},
      {"server version", 0x80F6, notice_cuts, [](zysim::ChassisServerSim&) { Zy_SYS_GetServerVersion(); },
       [] { return true; }},
      {"statistics push", 0x0110, Singles({1, 23, 24, 40, 43, 44, 45, 52, 60, 75}), inject(push),
       [] { return true; }},
      {"EEPROM image", 0x1E00, Singles({1, 10, 23, 24, 25, 26, 27, 100, 282, 283, 1024, 1049}), inject(image),
       [&] { return std::memcmp(Tq881_eeprom_93c56, &image[26], 1024) == 0; }},
      {"status message", 0x0093, notice_cuts, inject(status),
       [] { return zy::FamilyStatusWord(zy::kTq601) == 0x5A5A0001u; }},
      {"reply", 0x800C, notice_cuts, [](zysim::ChassisServerSim&) { EXPECT_EQ(Request(2, 1, 0x000C), 1); },
       [] { return true; }},
  };
  // The messages of the row's code, their sequence numbers left out (a
  // reply carries its request's).
  const auto of_code = [](uint16_t code) {
    std::vector<Bytes> out;
    for (Bytes m : CallbackRecorder::Instance().Messages()) {
      if (Code(m) != code) continue;
      if (m.size() >= 8) std::fill(m.begin() + 4, m.begin() + 8, 0);
      out.push_back(m);
    }
    return out;
  };
  for (const SplitRow& row : rows) {
    // Each case: the message, then a reply that shows that everything
    // before it has been read.
    const auto run = [&](const std::vector<size_t>& cuts) {
      CallbackRecorder::Instance().Clear();
      NUM_OF_CLIENT = 0;
      std::memset(Tq881_eeprom_93c56, 0, 1024);
      zy::NoteFamilyRequest(60, 0x0093);
      sim_->SetMessageSplit(row.code, cuts, 3ms);
      row.send(*sim_);
      CallbackRecorder::Instance().WaitFor(
          [&](const std::vector<Bytes>& m) {
            return std::any_of(m.begin(), m.end(), [&](const Bytes& b) { return Code(b) == row.code; });
          },
          1s);
      const bool effect = row.taken();
      sim_->SetMessageSplit(-1, {}, 0ms);
      EXPECT_EQ(Request(2, 1, 0x000F), 1) << row.name;
      return effect;
    };
    // Every row is tried, whatever an earlier one showed.
    if (!run({})) {
      std::string seen;
      for (const Bytes& m : CallbackRecorder::Instance().Messages())
        seen += " " + std::to_string(Code(m)) + "/" + std::to_string(m.size());
      ADD_FAILURE() << row.name << ": not taken whole; the callback saw" << seen;
      continue;
    }
    const std::vector<Bytes> whole = of_code(row.code);
    const size_t whole_count = CallbackRecorder::Instance().Messages().size();
    ASSERT_FALSE(whole.empty()) << row.name;
    int failed = 0;
    std::string failures;
    for (const auto& cuts : row.cuts) {
      const bool effect = run(cuts);
      const bool same =
          SameButNoticePadding(of_code(row.code), whole) && CallbackRecorder::Instance().Messages().size() == whole_count;
      if (effect && same) continue;
      ++failed;
      failures += "\n  cut at";
      for (size_t c : cuts) failures += " " + std::to_string(c);
      failures += std::string(effect ? "" : ": not taken") + (same ? "" : ": the callback differs:");
      if (!same)
        for (const Bytes& m : CallbackRecorder::Instance().Messages())
          failures += " " + std::to_string(Code(m)) + "/" + std::to_string(m.size());
    }
    EXPECT_EQ(failed, 0) << row.name << ": " << failed << " of " << row.cuts.size() << " splits" << failures;
  }
}

// A server that ends its notices with their fields, each alone in its send:
// the notice is taken by itself, without a message after it, and within
// the wait that looks for it.
TEST_F(Link, NoticesEndingWithTheirFieldsAreTakenByThemselves) {
  Connect();
  const auto state = [](uint8_t slot, uint8_t port) {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, slot, port)].lock_state;
  };
  Bytes lock = Message(0x0E00, 60, 1, 2, 2, 28);
  Put16(lock, 24, 1), Put16(lock, 26, 1);  // ours: the port list gave this client the id 1
  Bytes unlock = lock;
  Put16(unlock, 24, 0);
  Bytes clients = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF, 25);
  clients[24] = 4;
  Bytes status = Message(0x0093, 60, 1, 2, 1, 28);
  Put32(status, 24, 0x5A5A0002);
  struct Row {
    const char* name;
    Bytes notice;
    std::function<bool()> taken;  // waits as a caller would
  };
  const auto seen = [](uint16_t code) {
    return CallbackRecorder::Instance().WaitFor(
        [&](const std::vector<Bytes>& m) {
          return std::any_of(m.begin(), m.end(), [&](const Bytes& b) { return Code(b) == code; });
        },
        2s);
  };
  const Row rows[] = {
      {"transmit end", Message(0x0300, 88, 1, 3, 1, 24), [] { return Zy_Tq881_CheckTxEnd(1, 3, 1, 5) == 1; }},
      {"lock notice", lock, [&] { return seen(0x0E00) && state(2, 2) == zy::kLockedByUs; }},
      {"unlock notice", unlock, [&] { return seen(0x0E00) && state(2, 2) == zy::kLockFree; }},
      {"client count", clients, [&] { return seen(0x80F9) && NUM_OF_CLIENT == 4; }},
      {"status message", status, [&] { return seen(0x0093) && zy::FamilyStatusWord(zy::kTq601) == 0x5A5A0002u; }},
  };
  zy::NoteFamilyRequest(60, 0x0093);
  for (const Row& row : rows) {
    CallbackRecorder::Instance().Clear();
    ASSERT_TRUE(sim_->Inject(1, Channel::kCommand, row.notice)) << row.name;
    EXPECT_TRUE(row.taken()) << row.name;
    const auto got = CallbackRecorder::Instance().Messages();
    EXPECT_TRUE(std::count(got.begin(), got.end(), row.notice) == 1) << row.name << ": once, as it came";
  }
  // The next message is one of its own.
  CallbackRecorder::Instance().Clear();
  EXPECT_EQ(Request(2, 1, 0x000F), 1);
  EXPECT_EQ(CallbackRecorder::Instance().Messages().size(), 1u);
}

namespace {

// After a notice that ended with its fields (the connection then empty for
// longer than any wait for padding), the next notice, cut anywhere, is
// taken once and at once: no byte of it is taken for the padding of the
// one before.
TEST_F(Link, NoticeSplitAfterAnUnpaddedNoticeIsTakenOnce) {
  Connect();
  const Bytes end24 = Message(0x0300, 88, 1, 3, 1, 24);
  Bytes filled = Message(0x0300, 88, 1, 3, 1);
  for (size_t i = 24; i < 60; ++i) filled[i] = uint8_t(0x11 + i);
  Bytes lock = Message(0x0E00, 60, 1, 2, 2, 28);
  Put16(lock, 24, 1), Put16(lock, 26, 1);  // ours: the port list gave this client the id 1
  const auto seen = [](uint16_t code) {
    return CallbackRecorder::Instance().WaitFor(
        [&](const std::vector<Bytes>& m) {
          return std::any_of(m.begin(), m.end(), [&](const Bytes& b) { return Code(b) == code; });
        },
        1s);
  };
  const auto locked = [] {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, 2, 2)].lock_state == zy::kLockedByUs;
  };
  const struct {
    const char* name;
    Bytes notice;
    size_t cut;
  } rows[] = {
      {"transmit end cut inside its header", end24, 10},
      {"transmit end cut after its first byte", end24, 1},
      {"transmit end cut before its last byte", end24, 23},
      {"transmit end padded with bytes not zero, cut at its fields", filled, 24},
      {"lock notice cut inside its header", lock, 10},
  };
  for (const auto& row : rows) {
    Zy_Tq881_CheckTxEnd(1, 3, 1, 0);
    CallbackRecorder::Instance().Clear();
    ASSERT_TRUE(sim_->Inject(1, Channel::kCommand, end24)) << row.name;
    EXPECT_TRUE(seen(0x0300)) << row.name << ": the first";
    std::this_thread::sleep_for(150ms);
    Zy_Tq881_CheckTxEnd(1, 3, 1, 0);
    CallbackRecorder::Instance().Clear();
    const uint16_t code = Code(row.notice);
    sim_->SetMessageSplit(code, {row.cut}, 3ms);
    ASSERT_TRUE(sim_->Inject(1, Channel::kCommand, row.notice)) << row.name;
    EXPECT_TRUE(seen(code)) << row.name;
    // The callback sees the notice before the wait for it is told.
    if (code == 0x0300) {
      EXPECT_EQ(Zy_Tq881_CheckTxEnd(1, 3, 1, 5), 1) << row.name;
    }
    if (code == 0x0E00) {
      EXPECT_TRUE(locked()) << row.name;
    }
    sim_->SetMessageSplit(-1, {}, 0ms);
    // The next message is one of its own.
    EXPECT_EQ(Request(2, 1, 0x000F), 1) << row.name;
    const auto got = CallbackRecorder::Instance().Messages();
    EXPECT_EQ(got.size(), 2u) << row.name;
    EXPECT_TRUE(!got.empty() && Code(got[0]) == code && got[0].size() >= 24) << row.name;
  }
}

}  // namespace
