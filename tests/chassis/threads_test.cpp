// Connects, terminations, DHCP poll starts and stops from several threads,
// from the host's callback and from the pump hook, against the simulator
// and against small server stand-ins on loopback. A call that hangs ends the
// program through a watchdog with the name of the case: a deadlock fails in
// bounded time instead of hanging the suite. Real time throughout.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ZyAPI.h"
#include "chassis_fixtures.h"
#include "chassis_server_sim.h"
#include "library.h"
#include "net_sandbox.h"
#include "process_counts.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

uint16_t Code(const Bytes& m) { return m.size() >= 2 ? uint16_t(m[0] << 8 | m[1]) : 0; }

// Runs `body`; when it has not returned after `limit`, the program ends
// with exit status 1 and names what hung (a deadlock cannot be unwound).
template <class Body>
void WithinOrExit(const char* what, std::chrono::seconds limit, Body body) {
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    const auto start = Clock::now();
    while (!done && Clock::now() - start < limit) std::this_thread::sleep_for(10ms);
    if (!done) {
      std::fprintf(stderr, "hangs: %s\n", what);
      std::_Exit(1);
    }
  });
  body();
  done = true;
  watchdog.join();
}

void UsePorts(uint16_t command, uint16_t keepalive) {
  std::lock_guard lock(zy::Lib().mutex);
  zy::Lib().command_port = command;
  zy::Lib().keepalive_port = keepalive;
}
bool LinkUp() {
  std::lock_guard lock(zy::Lib().mutex);
  return zy::Lib().link_up;
}

// A server on loopback that accepts both connections and says nothing: no
// port list, no reply. It reads what comes unless told not to read the
// command connection (a server that has stopped reading; once the client
// shuts it, it reads it empty), and closes its side when the client does.
class SilentServer {
 public:
  explicit SilentServer(bool read_commands) : read_commands_(read_commands) {
    for (int i = 0; i < 2; ++i) {
      listeners_[i] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      setsockopt(listeners_[i], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      // A small window: a client's unread requests fill it soon.
      const int small = 4096;
      setsockopt(listeners_[i], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(listeners_[i], reinterpret_cast<sockaddr*>(&a), sizeof a);
      listen(listeners_[i], 8);
      socklen_t size = sizeof a;
      getsockname(listeners_[i], reinterpret_cast<sockaddr*>(&a), &size);
      ports_[i] = ntohs(a.sin_port);
    }
    wake_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Loop(); });
  }
  ~SilentServer() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_, &one, sizeof one);
    thread_.join();
    for (auto& c : connections_) close(c.fd);
    for (int fd : listeners_) close(fd);
    close(wake_);
  }
  uint16_t command_port() const { return ports_[0]; }
  uint16_t keepalive_port() const { return ports_[1]; }
  int open_connections() const { return open_; }
  // Waits (at most 3 s) until the client has closed every connection.
  bool WaitAllClosed() const {
    const auto start = Clock::now();
    while (open_ > 0 && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
    return open_ == 0;
  }

 private:
  struct Connection {
    int fd;
    bool command;
  };
  void Loop() {
    for (;;) {
      std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listeners_[0], POLLIN, 0}, {listeners_[1], POLLIN, 0}};
      for (const auto& c : connections_) fds.push_back({c.fd, short(c.command && !read_commands_ ? 0 : POLLIN), 0});
      if (poll(fds.data(), fds.size(), 100) < 0) continue;
      if (fds[0].revents) return;
      for (int i = 0; i < 2; ++i)
        if (fds[1 + i].revents & POLLIN) {
          const int fd = accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
          if (fd >= 0) connections_.push_back({fd, i == 0}), ++open_;
        }
      for (size_t k = 3; k < fds.size(); ++k) {
        if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        Connection& c = connections_[k - 3];
        char buffer[65536];
        if (recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
          close(c.fd);
          c.fd = -1;
          --open_;
        }
      }
      connections_.erase(std::remove_if(connections_.begin(), connections_.end(), [](auto& c) { return c.fd < 0; }),
                         connections_.end());
    }
  }
  bool read_commands_;
  int listeners_[2] = {-1, -1};
  uint16_t ports_[2] = {0, 0};
  int wake_ = -1;
  std::vector<Connection> connections_;
  std::atomic<int> open_{0};
  std::thread thread_;
};

// The open descriptors but the simulator's own (its listeners and the
// connections it accepted, whose local port is one of its ports): what the
// library and the test hold, which a termination must bring back at once,
// whenever the simulator gets round to closing its side.
// `counted`, where given, gets what each counted descriptor was as it was
// counted.
int DescriptorsBesidesServer(const zysim::ChassisServerSim& sim, std::string* counted = nullptr) {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      sockaddr_in local{};
      socklen_t size = sizeof local;
      const bool named = fd != own && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0;
      // Closed since the listing: the simulator closes its side of each
      // connection as it sees the library's end, at any moment.
      if (fd != own && !named && errno == EBADF) continue;
      const bool servers = named && local.sin_family == AF_INET &&
                           (ntohs(local.sin_port) == sim.command_port() || ntohs(local.sin_port) == sim.keepalive_port());
      if (fd == own || servers) continue;
      ++n;
      if (counted) {
        char target[256];
        const ssize_t length = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
        *counted += std::string(counted->empty() ? "" : ", ") + e->d_name + " " +
                    std::string(target, length > 0 ? size_t(length) : 0);
        if (size > 0 && local.sin_family == AF_INET) *counted += " " + std::to_string(ntohs(local.sin_port));
      }
    }
    closedir(d);
  }
  return n;
}
// Waits (at most 3 s) until no more than `most` descriptors are open.
int DescriptorsDownTo(int most) {
  const auto start = Clock::now();
  while (OpenDescriptors() > most && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
  return OpenDescriptors();
}

const std::vector<zysim::SimPort> kPorts = {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 3, 2, 88, 0}};

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    zy::ResetLibraryForTest();
    Zy_SYS_SetPumpHook(nullptr);
    CallbackRecorder::Instance().Clear();
    zysim::SimConfig config;
    config.command_port = config.keepalive_port = config.discovery_port = 0;
    config.ports = kPorts;
    sim_ = std::make_unique<zysim::ChassisServerSim>(config);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    threads_ = Threads();
    descriptors_ = OpenDescriptors();
  }
  void TearDown() override {
    Zy_SYS_SetPumpHook(nullptr);
    zy::SetReadingReleaseSeamForTest(nullptr);
    Zy_SYS_TerminateProcess();
    Zy_SYS_StopDHCPServer();
    if (sim_) sim_->Stop();
    zy::ResetLibraryForTest();
  }
  void InitForSim(ZyMessageCallback callback = &CallbackRecorder::Callback) {
    ASSERT_EQ(Zy_SYS_Init(callback, 0), 1);
    UsePorts(sim_->command_port(), sim_->keepalive_port());
  }
  // Connects to the simulator and takes the port list in.
  void ConnectToSim() {
    CallbackRecorder::Instance().Clear();
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) {
          return std::any_of(m.begin(), m.end(), [](const Bytes& b) { return Code(b) == 0x80FE; });
        },
        2s));
  }
  void WaitUntilSimClosed() {
    const auto start = Clock::now();
    while (sim_->open_connections() > 0 && Clock::now() - start < 3s) std::this_thread::sleep_for(2ms);
  }
  // Counter reads (code 12) of the polled port (3,2) that the simulator got.
  std::vector<zysim::ReceivedFrame> CounterReads() const {
    std::vector<zysim::ReceivedFrame> out;
    for (const auto& f : sim_->Received())
      if (f.channel == zysim::Channel::kCommand && f.bytes.size() >= 24 && Code(f.bytes) == 12 &&
          f.bytes[22] == 3 && f.bytes[23] == 2)
        out.push_back(f);
    return out;
  }
  bool WaitForCounterRead(std::chrono::milliseconds limit) const {
    return sim_->WaitFor(
        [](const std::vector<zysim::ReceivedFrame>& frames) {
          for (const auto& f : frames)
            if (f.channel == zysim::Channel::kCommand && f.bytes.size() >= 24 && Code(f.bytes) == 12 &&
                f.bytes[22] == 3 && f.bytes[23] == 2)
              return true;
          return false;
        },
        limit);
  }

  std::unique_ptr<zysim::ChassisServerSim> sim_;
  int threads_ = 0;
  int descriptors_ = 0;
};

// ---- two connects at once ---------------------------------------------------

// Rounds of two threads that call Zy_SYS_ConnectToServer at the same moment.
// Exit status: 0 when every round left one link and the termination left
// no thread and no descriptor behind.
void ConnectAtOnceRounds(zysim::ChassisServerSim& sim, int threads, int descriptors) {
  int code = 0;
  const std::string before = DescriptorNames();
  std::string counted_before, counted_after;
  const int besides_server = DescriptorsBesidesServer(sim, &counted_before);
  for (int round = 0; round < 10 && code == 0; ++round) {
    std::atomic<int> ready{0};
    int results[2] = {0, 0};
    auto connect = [&](int k) {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      results[k] = Zy_SYS_ConnectToServer("127.0.0.1");
    };
    std::thread a(connect, 0), b(connect, 1);
    a.join();
    b.join();
    // The later connect replaces the earlier one; each ends with 1, or
    // with 4 when the other's replaced its link before its port list came.
    if (std::count(results, results + 2, 1) < 1) code = 10;
    for (int r : results)
      if (r != 1 && r != 4) code = 11;
    if (!LinkUp()) code = 12;
    if (ThreadsAt(threads + 1) != threads + 1) code = 13;  // one I/O thread
  }
  Zy_SYS_TerminateProcess();
  // The library's descriptors are closed when the termination returns; the
  // simulator closes its side once it sees the connections end (and may
  // accept one that the loaded kernel hands it only now).
  const int library_left = DescriptorsBesidesServer(sim, &counted_after) - besides_server;
  const std::string after = library_left != 0 ? DescriptorNames() : std::string();
  const auto start = Clock::now();
  while (sim.open_connections() > 0 && Clock::now() - start < 3s) std::this_thread::sleep_for(2ms);
  if (code == 0 && ThreadsDownTo(threads) != threads) code = 14;
  if (code == 0 && library_left != 0) {
    code = 15;
    std::fprintf(stderr,
                 "%d descriptors of the library left after the termination\ncounted before: %s\ncounted after: %s\n"
                 "open a moment later: %s\n",
                 library_left, counted_before.c_str(), counted_after.c_str(), after.c_str());
  }
  // More than before is a leak; fewer is a descriptor that was on its way
  // out when the fixture counted (the simulator's side of a connection).
  if (code == 0 && DescriptorsDownTo(descriptors) > descriptors) {
    code = 16;
    std::fprintf(stderr, "descriptors before: %s\nafter the termination: %s\n", before.c_str(),
                 DescriptorNames().c_str());
  }
  std::fflush(stderr);
  std::_Exit(code);
}

TEST_F(Lifecycle, TwoConnectsAtOnceLeaveOneLinkAndNoLeak) {
  // Before the mend the second connect assigned to a joinable thread:
  // std::terminate. The rounds run in a process of their own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  InitForSim();
  EXPECT_EXIT(ConnectAtOnceRounds(*sim_, threads_, descriptors_), ::testing::ExitedWithCode(0), "");
}

// ---- the pump hook during the connect's port-list wait ----------------------

struct NestedCase {
  const char* what;
  int (*call)();
  int inner_result;     // what the nested call returns
  bool link_after;      // a link is left once the outer connect returns
};
std::atomic<const NestedCase*> g_nested{nullptr};
std::atomic<int> g_nested_result{-1};
std::atomic<std::thread::id> g_nested_thread{};

void NestedPump() {
  if (std::this_thread::get_id() != g_nested_thread.load()) return;
  if (const NestedCase* c = g_nested.exchange(nullptr)) g_nested_result = c->call();
}

TEST_F(Lifecycle, PumpHookTerminatesOrConnectsWhileTheConnectWaitsForThePortList) {
  // A server that sends no port list: the connect waits its whole 400 ms,
  // pumping, and the hook calls into the library from inside that wait.
  static const NestedCase cases[] = {
      {"Zy_SYS_TerminateProcess", [] { return Zy_SYS_TerminateProcess(); }, 1, false},
      {"Zy_SYS_ConnectToServer", [] { return Zy_SYS_ConnectToServer("127.0.0.1"); }, 1, true},
  };
  SilentServer server(true);
  threads_ = Threads(), descriptors_ = OpenDescriptors();  // the server's own counted
  for (const NestedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    UsePorts(server.command_port(), server.keepalive_port());
    g_nested_thread = std::this_thread::get_id();
    g_nested_result = -1;
    g_nested = &c;
    Zy_SYS_SetPumpHook(&NestedPump);
    int outer = -1;
    WithinOrExit(c.what, 20s, [&] { outer = Zy_SYS_ConnectToServer("127.0.0.1"); });
    Zy_SYS_SetPumpHook(nullptr);
    ASSERT_EQ(g_nested.load(), nullptr) << "the hook never ran";
    EXPECT_EQ(g_nested_result, c.inner_result);
    // The nested call ended the outer connect's link: that connect fails.
    EXPECT_EQ(outer, 4);
    EXPECT_EQ(LinkUp(), c.link_after);
    EXPECT_EQ(ThreadsUpTo(threads_ + (c.link_after ? 1 : 0)), threads_ + (c.link_after ? 1 : 0));
    WithinOrExit("the termination after the nested call", 20s, [] { Zy_SYS_TerminateProcess(); });
    EXPECT_TRUE(server.WaitAllClosed()) << server.open_connections() << " connections left open";
    EXPECT_EQ(ThreadsDownTo(threads_), threads_);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors_);
}

// ---- the host's callback connects, terminates or asks for the port list ----

// One lifecycle call from the callback, made once on the first message of
// `g_trigger_code` after it is armed, on `g_callback_thread` (or on any
// thread when that is unset).
std::atomic<const NestedCase*> g_from_callback{nullptr};
std::atomic<int> g_from_callback_result{-1};
std::atomic<uint16_t> g_trigger_code{0};
std::atomic<std::thread::id> g_callback_thread{};

void CallingCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (length < 2 || (message[0] << 8 | message[1]) != g_trigger_code) return;
  const auto thread = g_callback_thread.load();
  if (thread != std::thread::id{} && thread != std::this_thread::get_id()) return;
  if (const NestedCase* c = g_from_callback.exchange(nullptr)) g_from_callback_result = c->call();
}

TEST_F(Lifecycle, CallbackConnectsTerminatesOrReconnects) {
  static const NestedCase calls[] = {
      {"Zy_SYS_ConnectToServer", [] { return Zy_SYS_ConnectToServer("127.0.0.1"); }, 1, true},
      {"Zy_SYS_TerminateProcess", [] { return Zy_SYS_TerminateProcess(); }, 1, false},
      {"Zy_SYS_ReconnectServer", [] { return Zy_SYS_ReconnectServer(); }, 1, true},
  };
  // Where the callback runs: on the I/O thread (the port list that answers
  // a reconnect request), or on the thread of a call that waits for its
  // reply and reads it itself (the reply of a link status request).
  enum class Where { kIoThread, kWaitingCaller };
  auto port_lists = [](const std::vector<Bytes>& m) {
    return std::count_if(m.begin(), m.end(), [](const Bytes& b) { return Code(b) == 0x80FE; });
  };
  for (Where where : {Where::kIoThread, Where::kWaitingCaller})
    for (const NestedCase& c : calls) {
      SCOPED_TRACE(std::string(c.what) + (where == Where::kIoThread ? " on the I/O thread" : " on a waiting caller"));
      InitForSim(&CallingCallback);
      ConnectToSim();
      ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x1, 0, 0, 0), 1);  // (2,1)
      const int linked_descriptors = OpenDescriptors();
      CallbackRecorder::Instance().Clear();
      g_from_callback_result = -1;
      if (where == Where::kIoThread) {
        g_trigger_code = 0x80FE;
        g_callback_thread = std::thread::id{};
        g_from_callback = &c;
        ASSERT_EQ(Zy_SYS_ReconnectServer(), 1);
        const auto start = Clock::now();
        while (g_from_callback_result == -1 && Clock::now() - start < 3s) std::this_thread::sleep_for(2ms);
      } else {
        // The reply may now and then be read by the I/O thread instead: asked again.
        g_trigger_code = 0x800F;
        g_callback_thread = std::this_thread::get_id();
        g_from_callback = &c;
        for (int attempt = 0; attempt < 20 && g_from_callback_result == -1; ++attempt) {
          const int status = Zy_Tq881_LinkStatus(1, 2, 1);
          // Its reply came before the call from its callback; a termination stops every wait.
          if (c.link_after) {
            EXPECT_EQ(status, 1);
          }
        }
      }
      g_from_callback = nullptr;
      EXPECT_EQ(g_from_callback_result, c.inner_result);
      EXPECT_EQ(LinkUp(), c.link_after);
      if (c.link_after) {
        // The new link (or the same one) brings a port list of its own.
        const long lists = 1 + (where == Where::kIoThread);
        EXPECT_TRUE(CallbackRecorder::Instance().WaitFor([&](const auto& m) { return port_lists(m) >= lists; }, 2s));
        EXPECT_EQ(ThreadsAt(threads_ + 1), threads_ + 1) << "one I/O thread";
        const auto settle = Clock::now();
        while (OpenDescriptors() != linked_descriptors && Clock::now() - settle < 2s)
          std::this_thread::sleep_for(2ms);
        EXPECT_EQ(OpenDescriptors(), linked_descriptors) << "the old link's descriptors are closed";
        Bytes request = Message(0x000F, 88, 1, 2, 1, 60);
        EXPECT_EQ(Zy_SYS_GenPkt(request.data(), uint32_t(request.size())), 1) << "the link carries requests";
      } else {
        WaitUntilSimClosed();
        EXPECT_EQ(sim_->open_connections(), 0);
        // Closed without another call: nothing waits for a later one.
        EXPECT_EQ(ThreadsDownTo(threads_), threads_);
        const auto settle = Clock::now();
        while (OpenDescriptors() != descriptors_ && Clock::now() - settle < 2s) std::this_thread::sleep_for(2ms);
        EXPECT_EQ(OpenDescriptors(), descriptors_);
      }
      WithinOrExit("the termination after the call from the callback", 20s, [] { Zy_SYS_TerminateProcess(); });
      WaitUntilSimClosed();
      EXPECT_EQ(ThreadsDownTo(threads_), threads_);
      EXPECT_EQ(OpenDescriptors(), descriptors_);
    }
}

// ---- a termination while a send blocks ---------------------------------------

TEST_F(Lifecycle, TerminateWhileASendBlocksOnAServerThatStoppedReading) {
  SilentServer server(false);
  threads_ = Threads();  // the server's own counted
  ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
  UsePorts(server.command_port(), server.keepalive_port());
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  // Requests of 1,498 bytes until one of them no longer gets out.
  std::atomic<Clock::rep> call_started{0};
  std::atomic<bool> in_call{false}, done{false};
  std::atomic<int> last_result{-1};
  std::thread sender([&] {
    Bytes request = Message(0x000F, 88, 1, 2, 1, 1498);
    while (!done) {
      call_started = Clock::now().time_since_epoch().count();
      in_call = true;
      const int r = Zy_SYS_GenPkt(request.data(), uint32_t(request.size()));
      in_call = false;
      last_result = r;
      if (r == 0) break;
    }
  });
  auto blocked = [&] {
    return in_call && Clock::now() - Clock::time_point(Clock::duration(call_started.load())) > 300ms;
  };
  const auto start = Clock::now();
  while (!blocked() && Clock::now() - start < 10s) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(blocked()) << "the sends never blocked";
  const auto terminating = Clock::now();
  WithinOrExit("Zy_SYS_TerminateProcess while a send blocks", 20s, [] { Zy_SYS_TerminateProcess(); });
  const auto took = Clock::now() - terminating;
  done = true;
  WithinOrExit("the blocked send after the termination", 20s, [&] { sender.join(); });
  EXPECT_EQ(last_result, 0) << "the blocked send was to fail";
  // The termination frees the send: it does not wait for the send's own
  // limit (5 s).
  EXPECT_LT(took, 4s);
  EXPECT_EQ(ThreadsDownTo(threads_), threads_);
}

TEST_F(Lifecycle, ASendThatGetsNothingOutForFiveSecondsFailsAndEndsTheLink) {
  SilentServer server(false);
  threads_ = Threads();  // the server's own counted
  ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
  UsePorts(server.command_port(), server.keepalive_port());
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  Bytes request = Message(0x000F, 88, 1, 2, 1, 1498);
  int result = 1;
  Clock::duration longest{};
  WithinOrExit("sends to a server that stopped reading", 30s, [&] {
    for (int i = 0; i < 1'000'000 && result == 1; ++i) {
      const auto start = Clock::now();
      result = Zy_SYS_GenPkt(request.data(), uint32_t(request.size()));
      longest = std::max(longest, Clock::now() - start);
    }
  });
  EXPECT_EQ(result, 0);
  EXPECT_GE(longest, 4s) << "the send gave up before its limit";
  // Where part of the request had left, the link cannot go on (nearly
  // always: the buffers fill at no request's boundary), and later sends
  // fail at once.
  if (!LinkUp()) {
    const auto start = Clock::now();
    EXPECT_EQ(Zy_SYS_GenPkt(request.data(), uint32_t(request.size())), 0);
    EXPECT_LT(Clock::now() - start, 1s) << "a send on the ended link waited again";
  }
}

// ---- the pump hook on the DHCP poll thread ------------------------------------

std::atomic<std::thread::id> g_host_thread{};
std::atomic<bool> g_stop_armed{false}, g_stop_done{false};
std::atomic<Clock::rep> g_stopped_at{0};

void StoppingPump() {
  if (std::this_thread::get_id() == g_host_thread.load() || !g_stop_armed.exchange(false)) return;
  Zy_SYS_StopDHCPServer();
  g_stopped_at = Clock::now().time_since_epoch().count();
  g_stop_done = true;
}

TEST_F(Lifecycle, PumpHookOnThePollThreadStopsThePoll) {
  InitForSim();
  ConnectToSim();
  ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x200, 0, 0, 0), 1);  // (3,2)
  // The counter read waits for its reply a while: the hook runs in that wait.
  sim_->SetReplyPolicy(1, 3, 2, 12, {false, 100ms});
  g_host_thread = std::this_thread::get_id();
  g_stop_done = false;
  g_stop_armed = true;
  Zy_SYS_SetPumpHook(&StoppingPump);
  ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  WithinOrExit("Zy_SYS_StopDHCPServer from the pump hook on the poll thread", 15s, [] {
    while (!g_stop_done) std::this_thread::sleep_for(5ms);
  });
  std::this_thread::sleep_for(1500ms);
  Zy_SYS_SetPumpHook(nullptr);
  for (const auto& f : CounterReads())
    EXPECT_LT(f.at, Clock::time_point(Clock::duration(g_stopped_at.load()))) << "a counter read followed the stop";
  WithinOrExit("Zy_SYS_TerminateProcess after the poll thread's stop", 20s, [] { Zy_SYS_TerminateProcess(); });
  EXPECT_EQ(ThreadsDownTo(threads_), threads_);
}

// ---- a connect while a termination runs -------------------------------------

std::atomic<bool> g_seam_ran{false};
std::atomic<int> g_seam_connect_result{-1};

// Inside Zy_SYS_TerminateProcess, with the link closed and the poll thread
// not yet ended: another thread connects, and the termination goes on once
// that connect has returned. Every run puts the connect into that window.
void ConnectInsideTerminate() {
  zy::SetTerminateSeamForTest(nullptr);  // once: the later terminations run plain
  g_seam_ran = true;
  std::thread connector([] { g_seam_connect_result = Zy_SYS_ConnectToServer("127.0.0.1"); });
  connector.join();
}

TEST_F(Lifecycle, ConnectDuringTerminateKeepsThePollRunning) {
  InitForSim();
  ConnectToSim();
  ASSERT_EQ(Zy_SYS_StartDHCPServer(1, 3, 2), 1);
  ASSERT_EQ(ThreadsUpTo(threads_ + 2), threads_ + 2) << "no poll thread before the termination";
  g_seam_ran = false;
  g_seam_connect_result = -1;
  zy::SetTerminateSeamForTest(&ConnectInsideTerminate);
  WithinOrExit("Zy_SYS_TerminateProcess while another thread connects", 20s, [] { Zy_SYS_TerminateProcess(); });
  zy::SetTerminateSeamForTest(nullptr);
  ASSERT_TRUE(g_seam_ran) << "the connect never ran inside the termination";
  ASSERT_EQ(g_seam_connect_result, 1);
  ASSERT_TRUE(LinkUp());
  // Connected, with the poll on: the poll runs (the I/O thread and the poll
  // thread) and reads the counters on the new connection.
  EXPECT_EQ(ThreadsUpTo(threads_ + 2), threads_ + 2) << "connected with the poll on, but no poll thread";
  ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x200, 0, 0, 0), 1);  // (3,2) for the new connection
  sim_->ClearReceived();
  EXPECT_TRUE(WaitForCounterRead(3000ms)) << "no counter read on the new connection";
  Zy_SYS_StopDHCPServer();
  WithinOrExit("the last termination", 20s, [] { Zy_SYS_TerminateProcess(); });
  EXPECT_EQ(ThreadsDownTo(threads_), threads_);
}

// ---- a termination while a call waits for its reply --------------------------

std::atomic<bool> g_release_held{false};

// On the waiting caller, just after it handed its reading back: the closer
// goes on meanwhile and the termination returns.
void HoldAfterRelease() {
  g_release_held = true;
  std::this_thread::sleep_for(200ms);
}

TEST_F(Lifecycle, TerminateWhileACallWaitsClosesTheLinksDescriptorsBeforeItReturns) {
  InitForSim();
  const int before = DescriptorsBesidesServer(*sim_);
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {true, 0ms});  // no reply: the call waits
  g_release_held = false;
  zy::SetReadingReleaseSeamForTest(&HoldAfterRelease);
  // The caller reads the command connection from before its request goes
  // out; a round in which it did not (the I/O thread was reading, as it may
  // be on a loaded machine) shows nothing and is run again.
  for (int round = 0; round < 20 && !g_release_held; ++round) {
    ConnectToSim();
    ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x1, 0, 0, 0), 1);  // (2,1)
    sim_->ClearReceived();
    int result = -1;
    std::thread caller([&] {
      zy::PortRequest r;
      r.chassis = 1, r.slot = 2, r.port = 1, r.code = 0x000C, r.seconds = 20;
      result = zy::SendPortRequest(r);
    });
    const bool sent = sim_->WaitFor(
        [](const std::vector<zysim::ReceivedFrame>& frames) {
          return std::any_of(frames.begin(), frames.end(), [](const zysim::ReceivedFrame& f) {
            return f.channel == zysim::Channel::kCommand && Code(f.bytes) == 0x000C;
          });
        },
        3s);
    WithinOrExit("Zy_SYS_TerminateProcess while a call waits", 20s, [] { Zy_SYS_TerminateProcess(); });
    const int after = DescriptorsBesidesServer(*sim_);
    const std::string open = DescriptorNames();
    caller.join();
    ASSERT_TRUE(sent) << "the request never reached the simulator";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, before) << "open after the termination: " << open;
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    UsePorts(sim_->command_port(), sim_->keepalive_port());
  }
  zy::SetReadingReleaseSeamForTest(nullptr);
  sim_->SetReplyPolicy(1, 2, 1, 0x000C, {false, 0ms});
  if (!g_release_held) GTEST_SKIP() << "in 20 rounds the caller never read the connection itself";
}

// ---- a storm of lifecycle calls ------------------------------------------------

std::atomic<bool> g_storm_callback_on{false};
std::atomic<int> g_storm_callback_calls{0};

// The host's callback joins the storm now and then.
void StormCallback(unsigned char* message, unsigned int length) {
  CallbackRecorder::Callback(message, length);
  if (!g_storm_callback_on) return;
  switch (g_storm_callback_calls++ % 5) {
    case 0: Zy_SYS_StartDHCPServer(1, 3, 2); break;
    case 1: Zy_SYS_StopDHCPServer(); break;
    case 2: Zy_SYS_Init_API(); break;
    case 3: Zy_SYS_ConnectToServer("127.0.0.1"); break;
    default: if (g_storm_callback_calls % 20 == 4) Zy_SYS_TerminateProcess(); break;
  }
}

std::atomic<bool> g_storm_pump_on{false};
std::atomic<int> g_storm_pump_calls{0};
thread_local int t_pump_depth = 0;

// The pump hook too, on whichever thread waits (the poll thread included).
void StormPump() {
  if (!g_storm_pump_on || t_pump_depth > 0 || g_storm_pump_calls++ % 7 != 0) return;
  ++t_pump_depth;
  switch (g_storm_pump_calls % 4) {
    case 0: Zy_SYS_ConnectToServer("127.0.0.1"); break;
    case 1: Zy_SYS_TerminateProcess(); break;
    case 2: Zy_SYS_StopDHCPServer(); break;
    default: Zy_SYS_StartDHCPServer(1, 3, 2); break;
  }
  --t_pump_depth;
}

TEST_F(Lifecycle, StormOfLifecycleCallsFromSixThreadsTheCallbackAndThePumpHook) {
  InitForSim(&StormCallback);
  ConnectToSim();
  g_storm_callback_calls = g_storm_pump_calls = 0;
  g_storm_callback_on = g_storm_pump_on = true;
  Zy_SYS_SetPumpHook(&StormPump);
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int k = 0; k < 6; ++k)
    workers.emplace_back([&, k] {
      std::mt19937 random(unsigned(k) * 7919u + 1u);
      while (!done) {
        switch (random() % 8) {
          case 0: Zy_SYS_TerminateProcess(); break;
          case 1:
            Zy_SYS_Init(&StormCallback, 0);
            UsePorts(sim_->command_port(), sim_->keepalive_port());
            break;
          case 2: Zy_SYS_ConnectToServer("127.0.0.1"); break;
          case 3: Zy_SYS_Init_API(); break;
          case 4: Zy_SYS_StartDHCPServer(1, 3, 2); break;
          case 5: Zy_SYS_StopDHCPServer(); break;
          case 6: Zy_ForceLockPortStatus(1, 0x201, 0, 0, 0); break;
          default: Zy_SYS_GetServerVersion(); break;
        }
      }
    });
  WithinOrExit("the storm", 60s, [&] {
    std::this_thread::sleep_for(3s);
    done = true;
    for (auto& w : workers) w.join();
  });
  g_storm_callback_on = g_storm_pump_on = false;
  Zy_SYS_SetPumpHook(nullptr);
  EXPECT_GT(g_storm_callback_calls.load(), 0);
  EXPECT_GT(g_storm_pump_calls.load(), 0);
  // One more connect: connected with the poll flag on, the poll runs.
  UsePorts(sim_->command_port(), sim_->keepalive_port());
  Zy_SYS_StartDHCPServer(1, 3, 2);
  ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
  EXPECT_EQ(ThreadsUpTo(threads_ + 2), threads_ + 2) << "connected with the poll on, but no poll thread";
  WithinOrExit("the termination after the storm", 20s, [] { Zy_SYS_TerminateProcess(); });
  WaitUntilSimClosed();
  EXPECT_EQ(ThreadsDownTo(threads_), threads_) << "a thread outlived the termination";
  EXPECT_EQ(OpenDescriptors(), descriptors_) << "a descriptor outlived the termination";
}

}  // namespace
