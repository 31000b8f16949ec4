// Server queries and the DHCP server function's counter poll against the
// simulator. The poll's one-second period is real time.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "process_counts.h"
#include "sim_session.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// For the simulator's WaitFor, which holds its lock while it asks.
bool HasCode(const std::vector<zysim::ReceivedFrame>& frames, uint16_t code) {
  // Frames on other channels are passed over, so a message there that happens to carry the same
  // code does not count as the request.
  for (const auto& f : frames)
    if (f.channel == zysim::Channel::kCommand && CodeOf(f.bytes) == code) return true;
  return false;
}

class Server : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    // A row starts with chassis, slot, port and card type: {1, 3, 2, 88, 0} is slot 3, port 2, and
    // the poll test expects 88 back in the request header. The tests address (2,1), (3,2) and
    // (4,1), so those rows have to stay.
    return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 3, 2, 88, 0}, {1, 4, 1, 60, 0}};
  }
  // Counter reads (code 12) that reached the port.
  std::vector<zysim::ReceivedFrame> CounterReads(uint8_t slot, uint8_t port) const {
    std::vector<zysim::ReceivedFrame> out;
    // A request carries its slot in byte 22 and its port in byte 23; a read of (3,2) has 3 and 2
    // there.
    for (const auto& f : Requests(12))
      if (f.bytes[22] == slot && f.bytes[23] == port) out.push_back(f);
    return out;
  }
};

TEST_F(Server, RequestsToTheServerAreSixtyBytesWithoutPayload) {
  struct Case {
    const char* what;
    int (*call)();
    uint16_t code;
  } const cases[] = {
      {"reconnect", Zy_SYS_ReconnectServer, 0x0085},
      {"version", Zy_SYS_GetServerVersion, 0x00F6},
      {"client count", Zy_SYS_QueryNumOfClient, 0x00F9},
  };
  for (const Case& c : cases) {
    // Dropping earlier traffic makes Requests(c.code)[0] below the request of this very call. The
    // wait has to succeed before that index, as the list may be empty until the frame arrives.
    sim_->ClearReceived();
    EXPECT_EQ(c.call(), 1) << c.what;
    ASSERT_TRUE(sim_->WaitFor([&](const auto& frames) { return HasCode(frames, c.code); }, 2s)) << c.what;
    const Bytes r = Requests(c.code)[0].bytes;
    ASSERT_EQ(r.size(), 60u) << c.what;
    // Bytes 20 to 23 include the slot and port bytes of a port request. All ones there means that
    // the request addresses no port.
    EXPECT_EQ(Get32(r, 20), 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(r[19], 0) << c.what;
    // The header ends at byte 24, so 60 - 24 = 36 bytes remain, and they must all be zero.
    EXPECT_EQ(Bytes(r.begin() + 24, r.end()), Bytes(36, 0)) << c.what;
  }
  // A reply has the request's code with the top bit set: 0x00F6 is answered by 0x80F6.
  EXPECT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) {
        for (const auto& b : m)
          if (CodeOf(b) == 0x80F6) return true;
        return false;
      },
      2s))
      << "the version answer reaches the callback";
}

TEST_F(Server, ClientCountAnswerSetsTheExportedCount) {
  // 77 differs from the expected count, so the 1 read below must have been written by the call.
  // There is no wait in between: the count has to be in place when the call returns.
  NUM_OF_CLIENT = 77;
  EXPECT_EQ(Zy_SYS_QueryNumOfClient(), 1);
  EXPECT_EQ(NUM_OF_CLIENT, 1);
}

TEST_F(Server, TerminateServerIsSent) {
  EXPECT_EQ(Zy_SYS_TerminateServer(), 1);
  EXPECT_TRUE(sim_->WaitFor([&](const auto& frames) { return HasCode(frames, 0x00F7); }, 2s));
}

TEST_F(Server, VersionTextFillsEightBytes) {
  char buffer[16];
  // The fill value shows how far the call writes. "3.1b027" is seven characters and its terminator
  // makes eight, so bytes 0 to 7 change and byte 8 must still be 0x55.
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(Zy_SYS_GetVerNum(buffer), buffer);
  EXPECT_EQ(std::memcmp(buffer, "3.1b027", 8), 0);
  EXPECT_EQ(buffer[8], 0x55) << "wrote past the version text";
  EXPECT_EQ(Zy_SYS_GetVerNum(nullptr), nullptr);
}

TEST_F(Server, ThePollThreadRunsFromTheFirstStartToTheTermination) {
  // The baseline is taken before Init, so that a thread started by Init and one started by
  // StartDHCPServer can be told apart.
  const int threads = Threads();
  ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
  EXPECT_EQ(Threads(), threads) << "Init started a thread";
  ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  EXPECT_EQ(Threads(), threads + 1);
  Zy_SYS_StopDHCPServer();
  ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  EXPECT_EQ(Threads(), threads + 1) << "a second start started another poll thread";
  Zy_SYS_StopDHCPServer();
  EXPECT_EQ(Zy_SYS_TerminateProcess(), 1);
  EXPECT_LT(Threads(), threads + 1) << "the poll thread outlived the library's termination";
}

TEST_F(Server, DhcpPollReadsOnceASecondAlongsideOtherCommandsAndNotAfterStop) {
  // Bit (slot - 2) * 8 + (port - 1) of the mask selects a port: 0x201 has bits 0 and 9, which are
  // (2,1) and (3,2).
  ASSERT_EQ(Zy_LockPortStatus(1, 0x201, 0, 0, 0), 1);  // (2,1), (3,2)
  ASSERT_EQ(State(1, 3, 2), 2);
  // Every counter read in the log is later checked against the start time, so the log must be
  // empty before the poll begins.
  sim_->ClearReceived();

  std::atomic<bool> done{false};
  std::atomic<int> other_ok{0};
  // This thread keeps sending to another port, so the poll has to share the connection. Until the
  // join below use EXPECT, not ASSERT: an early return would destroy a joinable thread, which ends
  // the process.
  std::thread other([&] {
    while (!done) {
      zy::PortRequest r;
      r.chassis = 1, r.slot = 2, r.port = 1, r.code = 46;
      other_ok += zy::SendPortRequest(r);
    }
  });
  const auto start = Clock::now();
  EXPECT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  // Two reads, however late a loaded machine lets them come.
  EXPECT_TRUE(sim_->WaitFor(
      [](const std::vector<zysim::ReceivedFrame>& frames) {
        // The predicate counts in the frames it is handed, because WaitFor holds the simulator's
        // lock while it runs. The size test comes before bytes 22 and 23 are looked at.
        int reads = 0;
        for (const auto& f : frames)
          reads += f.channel == zysim::Channel::kCommand && f.bytes.size() >= 24 && CodeOf(f.bytes) == 12 &&
                   f.bytes[22] == 3 && f.bytes[23] == 2;
        return reads >= 2;
      },
      6s));
  Zy_SYS_StopDHCPServer();
  // Taken after the stop has returned, so a read that was under way during the stop still counts
  // as earlier.
  const auto stopped = Clock::now();
  // Longer than the one-second period: a poll that had gone on would send at least one more read,
  // with a time after the stop.
  std::this_thread::sleep_for(1500ms);
  done = true;
  other.join();

  const auto reads = CounterReads(3, 2);
  ASSERT_GE(reads.size(), 2u);
  // The 200 ms below the period allow for uneven arrival. There is no upper limit, since a loaded
  // machine may delay a read at will.
  for (size_t i = 1; i < reads.size(); ++i) EXPECT_GE(reads[i].at - reads[i - 1].at, 800ms) << i;
  for (const auto& f : reads) {
    EXPECT_GE(f.at, start);
    EXPECT_LT(f.at, stopped) << "a read followed the stop";
    // Two requests sent close together (the poll's and the other
    // thread's) may reach the server in one read: the read starts with it.
    ASSERT_GE(f.bytes.size(), 60u);
    EXPECT_EQ(f.bytes.size() % 60, 0u);
    EXPECT_EQ(f.bytes[24], 0xFF);
    EXPECT_EQ(f.bytes[25], 0xEE);
    EXPECT_EQ(f.bytes[26], 0);
    // The card type is sent high byte first: 0 and 88 give 0 << 8 | 88 = 88.
    EXPECT_EQ(f.bytes[8] << 8 | f.bytes[9], 88) << "the port's card type";
  }
  EXPECT_GT(other_ok.load(), 10);
}

// A termination ends the poll thread but not the function: the poll goes
// on with the next connection.
TEST_F(Server, DhcpPollResumesAfterTerminationWithTheNextConnection) {
  const int threads = Threads();
  ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  EXPECT_EQ(Zy_SYS_TerminateProcess(), 1);
  // The bound is the baseline itself, not the baseline plus the poll thread: a thread that was
  // already running before the start must be gone too.
  EXPECT_LT(Threads(), threads) << "a thread outlived the termination";
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  ASSERT_EQ(Zy_SYS_Init_API(), 1);
  ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x200, 0, 0, 0), 1);  // (3,2) for the new connection
  ASSERT_EQ(State(1, 3, 2), 2);
  // StartDHCPServer is not called again, so a read seen from here on comes from the poll that was
  // left on before the termination.
  sim_->ClearReceived();
  EXPECT_TRUE(sim_->WaitFor([](const auto& frames) { return HasCode(frames, 12); }, 3s))
      << "no counter read after the new connection";
  Zy_SYS_StopDHCPServer();
}

// The host's callback may run on the poll thread (its counter read waits
// for its reply there). When that callback turns the poll on again while
// the host terminates, the termination must neither hang nor leave a poll
// thread behind.
struct PollCallbackCase {
  const char* what;
  void (*call)();
};
// The armed case. The callback takes it with exchange(nullptr), so it runs once per arming even if
// more replies follow.
std::atomic<const PollCallbackCase*> g_poll_case{nullptr};
std::atomic<std::thread::id> g_io_thread{};
std::atomic<std::thread::id> g_host_thread{};
std::atomic<bool> g_poll_callback_entered{false}, g_poll_callback_done{false};

// Finds the poll thread by elimination: a counter reply that arrives on neither the I/O thread nor
// the host's thread was read by the poll thread. The message is recorded first, so the test's
// waits see it whichever way the function leaves.
void PollThreadCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (length < 24) return;
  const uint16_t code = uint16_t(message[0] << 8 | message[1]);
  const auto self = std::this_thread::get_id();
  if (code == 0x80FE) g_io_thread = self;  // read while nobody waits for a reply
  if (code != 0x800C || self == g_io_thread.load() || self == g_host_thread.load()) return;
  // The case is taken after the thread test, so a reply on the wrong thread does not use it up.
  const PollCallbackCase* c = g_poll_case.exchange(nullptr);
  if (!c) return;
  g_poll_callback_entered = true;
  std::this_thread::sleep_for(300ms);  // the host terminates meanwhile
  c->call();
  // Set after the call has come back, which lets the test tell whether the termination waited for
  // this callback to finish.
  g_poll_callback_done = true;
}

TEST_F(Server, TerminateWhileTheCallbackOnThePollThreadResumesThePoll) {
  // Static, because the callback gets a pointer into this table from another thread.
  static const PollCallbackCase cases[] = {
      {"Zy_SYS_Init_API", [] { Zy_SYS_Init_API(); }},
      {"Zy_SYS_StartDHCPServer", [] { Zy_SYS_StartDHCPServer(1, 3, 2); }},
  };
  g_host_thread = std::this_thread::get_id();
  for (const PollCallbackCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Ends the fixture's connection first, so that the baseline below is counted after a
    // termination, the same state in which it is compared at the end.
    Zy_SYS_TerminateProcess();
    const int threads = SettledThreads();
    ASSERT_EQ(Zy_SYS_Init(&PollThreadCallback, 0), 1);
    // Init set the ports back. The discovery wait is scaled: ask again on a loaded machine.
    int32_t found = -1;
    for (int attempt = 0; attempt < 3 && found != int32_t(0x7F000001); ++attempt) found = Zy_SYS_FindZyServer();
    ASSERT_EQ(found, int32_t(0x7F000001));
    // The new connection brings its own I/O thread. The id and the recorder are reset before
    // connecting, since the first message may arrive during the call.
    g_io_thread = std::thread::id{};
    CallbackRecorder::Instance().Clear();
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && CodeOf(m[0]) == 0x80FE; }, 2s));
    ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x200, 0, 0, 0), 1);  // (3,2)
    ASSERT_EQ(State(1, 3, 2), 2);
    // Cleared before the case is armed; the other way round could wipe out a flag that the
    // callback had just set.
    g_poll_callback_entered = g_poll_callback_done = false;
    g_poll_case = &c;
    ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
    // Most reads are answered on the poll thread; an answer that the I/O
    // thread read leaves the case armed for the next read.
    const auto armed = Clock::now();
    while (!g_poll_callback_entered && Clock::now() - armed < 8s) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(g_poll_callback_entered) << "no counter reply reached the callback on the poll thread";

    std::atomic<bool> terminated{false};
    // A hung termination blocks the test's own thread, so a second thread has to notice it. It
    // uses the local flag by reference and must be joined before the flag goes out of scope.
    std::thread watchdog([&] {
      const auto start = Clock::now();
      while (!terminated && Clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
      if (!terminated) {
        std::fprintf(stderr, "Zy_SYS_TerminateProcess hangs while the callback on the poll thread calls %s\n",
                     c.what);
        std::_Exit(1);
      }
    });
    EXPECT_EQ(Zy_SYS_TerminateProcess(), 1);
    terminated = true;
    watchdog.join();
    EXPECT_TRUE(g_poll_callback_done) << "the termination returned before the poll thread had ended";
    EXPECT_LE(ThreadsDownTo(threads), threads) << "a thread outlived the termination";
    // The termination leaves the function switched on, so it is turned off here before the next
    // case.
    Zy_SYS_StopDHCPServer();
  }
  g_poll_case = nullptr;
  g_host_thread = std::thread::id{};
}

// A callback on the I/O thread that turns the poll on (StartDHCPServer, or
// Init_API while the poll flag is set) while the host terminates: the I/O
// thread keeps running callbacks until the termination has closed the link,
// and no thread that the library starts may outlive the termination.
std::atomic<const PollCallbackCase*> g_io_case{nullptr};
std::atomic<bool> g_io_callback_entered{false}, g_io_callback_done{false}, g_terminating{false};
constexpr uint16_t kServerVersionReply = 0x80F6;

// Holds the I/O thread inside the callback until the termination is under way, then makes the call
// that turns the poll on.
void IoThreadCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (length < 24 || uint16_t(message[0] << 8 | message[1]) != kServerVersionReply) return;
  const PollCallbackCase* c = g_io_case.exchange(nullptr);
  if (!c) return;
  g_io_callback_entered = true;
  // Waits for both the test's flag and the library's stop request. The 5 s limit stays below the
  // watchdog's 10 s, so a stop request that never shows up is not reported as a hang.
  const auto start = Clock::now();
  while (!(g_terminating && zy::IsStopRequested()) && Clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(100ms);  // the termination goes on meanwhile
  c->call();
  g_io_callback_done = true;
}

TEST_F(Server, TerminateWhileTheCallbackOnTheIoThreadTurnsThePollOn) {
  static const PollCallbackCase cases[] = {
      {"Zy_SYS_StartDHCPServer", [] { Zy_SYS_StartDHCPServer(1, 3, 2); }},
      {"Zy_SYS_Init_API with the poll on", [] { Zy_SYS_Init_API(); }},
  };
  for (const PollCallbackCase& c : cases) {
    SCOPED_TRACE(c.what);
    Zy_SYS_TerminateProcess();
    const int threads = SettledThreads();
    ASSERT_EQ(Zy_SYS_Init(&IoThreadCallback, 0), 1);
    int32_t found = -1;
    for (int attempt = 0; attempt < 3 && found != int32_t(0x7F000001); ++attempt) found = Zy_SYS_FindZyServer();
    ASSERT_EQ(found, int32_t(0x7F000001));
    CallbackRecorder::Instance().Clear();
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && CodeOf(m[0]) == 0x80FE; }, 2s));
    // The first entry must find the poll off, as its callback is what starts it; the second needs
    // it on beforehand. The test goes by position, so the order of the table matters.
    if (c.call != cases[0].call) {  // the poll flag on
      ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
    }
    // The simulator may still list the client of the previous connection. Once a single one is
    // left, clients[0] is the connection just made.
    std::vector<int> clients;
    for (auto start = Clock::now(); clients.size() != 1 && Clock::now() - start < 2s; std::this_thread::sleep_for(5ms))
      clients = sim_->Clients();
    ASSERT_EQ(clients.size(), 1u);

    g_io_callback_entered = g_io_callback_done = g_terminating = false;
    g_io_case = &c;
    // No request was sent for this reply, so it arrives unasked and is meant to be read by the I/O
    // thread.
    Bytes version = Message(kServerVersionReply, 0, 0xFFFF, 0xFF, 0xFF);
    ASSERT_TRUE(sim_->Inject(clients[0], zysim::Channel::kCommand, version));
    const auto armed = Clock::now();
    while (!g_io_callback_entered && Clock::now() - armed < 3s) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(g_io_callback_entered) << "the injected message reached no callback";

    std::atomic<bool> terminated{false};
    std::thread watchdog([&] {
      const auto start = Clock::now();
      while (!terminated && Clock::now() - start < 10s) std::this_thread::sleep_for(10ms);
      if (!terminated) {
        std::fprintf(stderr, "Zy_SYS_TerminateProcess hangs while the callback on the I/O thread calls %s\n", c.what);
        std::_Exit(1);
      }
    });
    // Raised right before the call: the callback has been holding the I/O thread since it was
    // entered and moves on once this and the stop request are both seen.
    g_terminating = true;
    EXPECT_EQ(Zy_SYS_TerminateProcess(), 1);
    terminated = true;
    watchdog.join();
    EXPECT_TRUE(g_io_callback_done) << "the termination returned while the I/O thread still ran the callback";
    EXPECT_LE(ThreadsDownTo(threads), threads) << "a thread outlived the termination";
    Zy_SYS_StopDHCPServer();
  }
  g_io_case = nullptr;
}

TEST_F(Server, ConfigurationRecordChangesThePolledPort) {
  // 0x10200 has bits 9 and 16 set. Both ports are locked up front, so the poll can move from one
  // to the other.
  ASSERT_EQ(Zy_LockPortStatus(1, 0x10200, 0, 0, 0), 1);  // (3,2), (4,1)
  ZyDhcpServerConfigRecord record{};
  record.bytes[12] = 1;  // chassis 1, little-endian
  record.bytes[14] = 4;
  record.bytes[15] = 1;
  EXPECT_EQ(Zy_SYS_SstDHCPServerConfig(record), 1);
  // More than one period, so a poll started by the configuration alone would have shown up by now.
  std::this_thread::sleep_for(1300ms);
  EXPECT_TRUE(Requests(12).empty()) << "the configuration started the poll";

  EXPECT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  std::this_thread::sleep_for(1300ms);
  EXPECT_EQ(Zy_SYS_SstDHCPServerConfig(record), 1);
  // Cleared after the new configuration, as the reads of (3,2) sent until then were correct. From
  // here on the reads must go to (4,1).
  sim_->ClearReceived();
  std::this_thread::sleep_for(1300ms);
  Zy_SYS_StopDHCPServer();
  EXPECT_FALSE(CounterReads(4, 1).empty());
  EXPECT_TRUE(CounterReads(3, 2).empty());
}

}  // namespace
