// Turns at a port against the simulator, with the library's waits scaled
// to a tenth (a 200-ms reply wait, a 400-ms group wait and turn bound): a
// request that waited for its turn still has its whole reply wait once
// sent, and the wait for a turn has a bound of its own; calls from the pump
// hook wait for no request that waits for their own thread, and the hook
// nests a bounded number of calls deep.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "sim_session.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kLinkStatus = 15;

class Turns : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 2, 2, 88, 0}, {1, 3, 1, 88, 0},
            {1, 3, 2, 88, 0},  {1, 4, 1, 88, 0}, {1, 4, 2, 88, 0}};
  }
  void SetUp() override {
    SimSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Zy_SYS_SetPumpHook(nullptr);
    ASSERT_EQ(Zy_LockPortStatus(1, 0x30303, 0, 0, 0), 1);
    ASSERT_EQ(State(1, 4, 2), 2);
    // Group 3: (2,1), (2,2), (3,1).
    ASSERT_EQ(Zy_SetupGroup(1, 0x103, 0, 0, 0, 3), 1);
    sim_->ClearReceived();
  }
  void TearDown() override {
    Zy_SYS_SetPumpHook(nullptr);
    SimSession::TearDown();
  }
  // The link-status requests that reached the simulator for one port
  // (a group's go to port 0xFF of slot 0xFF).
  size_t LinkStatusRequests(uint8_t slot, uint8_t port) const {
    const auto sent = Requests(kLinkStatus);
    return size_t(std::count_if(sent.begin(), sent.end(), [&](const zysim::ReceivedFrame& f) {
      return f.bytes.size() >= 24 && f.bytes[22] == slot && f.bytes[23] == port;
    }));
  }
  void DelayLinkStatus(uint8_t slot, uint8_t port, std::chrono::milliseconds delay) {
    sim_->SetReplyPolicy(1, slot, port, kLinkStatus, {false, delay});
  }
};

static int Entry(uint8_t slot, uint8_t port) {
  std::lock_guard lock(zy::Lib().mutex);
  return zy::FindPortEntry(zy::Lib().table, 1, slot, port);
}
static bool InFlight(uint8_t slot, uint8_t port) {
  std::lock_guard lock(zy::Lib().mutex);
  return zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, slot, port)].request_in_flight;
}

// ---- the turn and the reply wait ------------------------------------------

// Threads that call one port back to back, its replies coming inside the
// reply wait: each waits for the others' requests before its turn (two or
// seven of them, longer than the 200-ms reply wait), and every call still
// succeeds.
TEST_F(Turns, ASentRequestHasItsWholeReplyWaitHoweverLongItsTurnTook) {
  struct Row {
    int threads;
    std::chrono::milliseconds delay;
    int calls;  // per thread
  };
  for (const Row row : {Row{3, 120ms, 2}, Row{8, 30ms, 3}}) {
    SCOPED_TRACE(std::to_string(row.threads) + " threads, replies after " + std::to_string(row.delay.count()) + " ms");
    DelayLinkStatus(2, 1, row.delay);
    sim_->ClearReceived();
    std::atomic<int> ready{0}, failed{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < row.threads; ++k)
      threads.emplace_back([&] {
        ++ready;
        while (ready < row.threads) std::this_thread::yield();
        for (int i = 0; i < row.calls; ++i) failed += Zy_Tq881_LinkStatus(1, 2, 1) != 1;
      });
    for (auto& t : threads) t.join();
    const int calls = row.threads * row.calls;
    EXPECT_EQ(failed, 0) << "of " << calls << " calls";
    EXPECT_EQ(LinkStatusRequests(2, 1), size_t(calls)) << "every call was sent";
  }
}

// A port whose replies never come: each request holds it for its whole
// 200-ms reply wait, so of sixteen calls made at once only those whose turn
// came within the 400-ms turn bound are sent (the first, the second and,
// as the timing falls, a third); the rest fail unsent at their bound, not
// after every request before them.
TEST_F(Turns, ACallThatGetsNoTurnWithinItsBoundFailsUnsent) {
  sim_->SetReplyPolicy(1, 2, 1, kLinkStatus, {true, {}});
  constexpr int kThreads = 16;
  std::atomic<int> ready{0}, succeeded{0};
  std::atomic<Clock::rep> longest{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      const auto start = Clock::now();
      succeeded += Zy_Tq881_LinkStatus(1, 2, 1);
      const auto took = (Clock::now() - start).count();
      for (auto seen = longest.load(); took > seen && !longest.compare_exchange_weak(seen, took);) {}
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(succeeded, 0);
  const size_t sent = LinkStatusRequests(2, 1);
  EXPECT_GE(sent, 2u) << "the turn bound is longer than one reply wait";
  EXPECT_LE(sent, 4u) << "calls were sent after their turn bound";
  // Queued without a bound, the last call would come back after sixteen
  // reply waits (3.2 s); at its bound it comes back after 400 ms, or 600 ms
  // when its turn came at the bound's end.
  EXPECT_LT(Clock::duration(longest.load()), 2s);
}

// ---- the pump hook ---------------------------------------------------------

std::atomic<std::thread::id> g_hook_thread{};
std::atomic<bool> g_hook_armed{false};
std::atomic<int> g_hook_result{-1};
std::atomic<int> g_hook_calls{0};  // hook calls on the hook thread
std::atomic<int> g_pumps_during_call{-1};

// Runs `call` from the hook on the hook thread once `ready` holds; counts
// how often the hook is entered again while the call runs (a wait for a
// turn or a reply pumps about every 10 ms).
template <class Ready, class Call>
void HookCall(Ready ready, Call call) {
  if (std::this_thread::get_id() != g_hook_thread.load()) return;
  ++g_hook_calls;
  if (!g_hook_armed || !ready() || !g_hook_armed.exchange(false)) return;
  const int before = g_hook_calls;
  g_hook_result = call();
  g_pumps_during_call = g_hook_calls - before;
}
void ArmHook(void (*hook)()) {
  g_hook_thread = std::this_thread::get_id();
  g_hook_result = -1;
  g_hook_calls = 0;
  g_pumps_during_call = -1;
  g_hook_armed = true;
  Zy_SYS_SetPumpHook(hook);
}

// Thread A's request on (2,1) waits for its reply; B's group request on
// (2,1), (2,2), (3,1) queues behind it. A's hook asks for (3,1), free, with
// B first in its queue: B waits for A, A for its hook, so the hook's call
// goes before B.
void CallFreePortBehindTheGroup() {
  HookCall([] { return zy::TurnsWaitingForTest(Entry(3, 1)) > 0; }, [] { return Zy_Tq881_LinkStatus(1, 3, 1); });
}

TEST_F(Turns, PumpHookCallGoesBeforeAGroupRequestThatWaitsForItsThread) {
  DelayLinkStatus(2, 1, 150ms);
  std::atomic<int> a_result{-1}, b_result{-1};
  std::thread a([&] {
    ArmHook(&CallFreePortBehindTheGroup);
    a_result = Zy_Tq881_LinkStatus(1, 2, 1);
  });
  ASSERT_TRUE(sim_->WaitFor([](const std::vector<zysim::ReceivedFrame>& frames) {
    return std::any_of(frames.begin(), frames.end(), [](const zysim::ReceivedFrame& f) {
      return f.bytes.size() >= 24 && CodeOf(f.bytes) == kLinkStatus && f.bytes[22] == 2 && f.bytes[23] == 1;
    });
  }, 1000ms));
  std::thread b([&] { b_result = Zy_LinkStatus(3); });
  a.join();
  b.join();
  EXPECT_FALSE(g_hook_armed) << "the group request never queued while A waited";
  EXPECT_EQ(g_hook_result, 1) << "the hook's call waited behind the group request that waited for its thread";
  EXPECT_EQ(a_result, 1);
  EXPECT_EQ(b_result, 1);
  // The hook's request went out before the group's.
  const auto sent = Requests(kLinkStatus);
  const auto group = std::find_if(sent.begin(), sent.end(), [](const zysim::ReceivedFrame& f) {
    return f.bytes.size() >= 24 && f.bytes[22] == 0xFF;
  });
  const auto hook = std::find_if(sent.begin(), sent.end(), [](const zysim::ReceivedFrame& f) {
    return f.bytes.size() >= 24 && f.bytes[22] == 3 && f.bytes[23] == 1;
  });
  ASSERT_NE(group, sent.end());
  ASSERT_NE(hook, sent.end());
  EXPECT_LT(hook - sent.begin(), group - sent.begin());
}

// A call from the hook on a port that its own thread's request holds (a
// single request's port, a group request's member) cannot be answered
// before the hook returns: it fails unsent at once, without a wait.
void CallOwnPort() {
  HookCall([] { return InFlight(2, 2); }, [] { return Zy_Tq881_LinkStatus(1, 2, 2); });
}

TEST_F(Turns, PumpHookCallOnAPortItsOwnThreadHoldsFailsAtOnce) {
  struct Row {
    const char* what;
    int (*call)();
    size_t sent_to_the_port;  // the outer request's own
  };
  const Row rows[] = {
      {"a single request on (2,2)", [] { return Zy_Tq881_LinkStatus(1, 2, 2); }, 1},
      {"a group request with member (2,2)", [] { return Zy_LinkStatus(3); }, 0},
  };
  DelayLinkStatus(2, 2, 100ms);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    sim_->ClearReceived();
    ArmHook(&CallOwnPort);
    const auto start = Clock::now();
    EXPECT_EQ(row.call(), 1);
    const auto took = Clock::now() - start;
    Zy_SYS_SetPumpHook(nullptr);
    ASSERT_FALSE(g_hook_armed) << "the hook never ran while the port was held";
    EXPECT_EQ(g_hook_result, 0);
    EXPECT_EQ(g_pumps_during_call, 0) << "the call from the hook waited";
    EXPECT_EQ(LinkStatusRequests(2, 2), row.sent_to_the_port) << "the call from the hook was sent";
    EXPECT_LT(took, 300ms) << "the outer call came back long after its reply at 100 ms";
  }
}

// Two threads whose requests wait for their replies, each hook asking for
// the other's port: each call waits for the other thread's request, which
// cannot end while that thread's hook waits. The one that closes the
// circle fails at once; the other gets its port when the first's request
// ends.
std::atomic<std::thread::id> g_cross_threads[2];
std::atomic<bool> g_cross_armed[2];
std::atomic<int> g_cross_result[2];
std::atomic<Clock::rep> g_cross_took[2];

void CrossHook() {
  const auto self = std::this_thread::get_id();
  const int k = self == g_cross_threads[0].load() ? 0 : self == g_cross_threads[1].load() ? 1 : -1;
  // Only once both requests are out, so that each call finds the other's port held.
  if (k < 0 || !InFlight(2, 1) || !InFlight(3, 1) || !g_cross_armed[k].exchange(false)) return;
  const auto start = Clock::now();
  g_cross_result[k] = k == 0 ? Zy_Tq881_LinkStatus(1, 3, 1) : Zy_Tq881_LinkStatus(1, 2, 1);
  g_cross_took[k] = (Clock::now() - start).count();
}

TEST_F(Turns, PumpHookCallsThatWaitForEachOthersThreadLetOneFailAtOnce) {
  // Replies late enough that both hooks run inside the outer waits.
  DelayLinkStatus(2, 1, 150ms);
  DelayLinkStatus(3, 1, 150ms);
  for (int k = 0; k < 2; ++k) g_cross_armed[k] = true, g_cross_result[k] = -1, g_cross_took[k] = 0;
  Zy_SYS_SetPumpHook(&CrossHook);
  std::atomic<int> outer[2] = {-1, -1};
  std::thread a([&] {
    g_cross_threads[0] = std::this_thread::get_id();
    outer[0] = Zy_Tq881_LinkStatus(1, 2, 1);
  });
  std::thread b([&] {
    g_cross_threads[1] = std::this_thread::get_id();
    outer[1] = Zy_Tq881_LinkStatus(1, 3, 1);
  });
  a.join();
  b.join();
  Zy_SYS_SetPumpHook(nullptr);
  ASSERT_FALSE(g_cross_armed[0] || g_cross_armed[1]) << "a hook never ran with both ports held";
  EXPECT_EQ(outer[0], 1);
  EXPECT_EQ(outer[1], 1);
  const int failed = g_cross_result[0] == 0 ? 0 : 1;
  EXPECT_EQ(g_cross_result[failed], 0);
  EXPECT_EQ(g_cross_result[1 - failed], 1) << "both calls from the hooks failed";
  // At once: well before the replies at 150 ms that would end the circle,
  // and far from the 400-ms turn bound.
  EXPECT_LT(Clock::duration(g_cross_took[failed].load()), 100ms);
}

// A hook that makes a request from every wait, each on a port of its own
// (replies after 100 ms), or sleeps in every wait: the hook is called at
// most four deep, and the outer call comes back soon after its reply.
const uint8_t kNestPorts[][2] = {{2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}};
thread_local int t_depth = 0;
std::atomic<int> g_deepest{0}, g_nested_failed{0};
std::atomic<bool> g_nest_sleeps{false};

void NestingHook() {
  if (std::this_thread::get_id() != g_hook_thread.load() || t_depth >= 40) return;  // without a bound: stop there
  ++t_depth;
  g_deepest = std::max(g_deepest.load(), t_depth);
  if (g_nest_sleeps) {
    Zy_SYS_Sleep(50);
  } else {
    const auto& p = kNestPorts[t_depth % 6];
    g_nested_failed += Zy_Tq881_LinkStatus(1, p[0], p[1]) != 1;
  }
  --t_depth;
}

TEST_F(Turns, PumpHookIsCalledAtMostFourDeep) {
  for (const auto& p : kNestPorts) DelayLinkStatus(p[0], p[1], 100ms);
  for (const bool sleeps : {false, true}) {
    SCOPED_TRACE(sleeps ? "a sleep in every wait" : "a request in every wait");
    g_nest_sleeps = sleeps;
    g_deepest = 0;
    g_nested_failed = 0;
    g_hook_thread = std::this_thread::get_id();
    Zy_SYS_SetPumpHook(&NestingHook);
    const auto start = Clock::now();
    EXPECT_EQ(Zy_Tq881_LinkStatus(1, 2, 1), 1);
    const auto took = Clock::now() - start;
    Zy_SYS_SetPumpHook(nullptr);
    EXPECT_LE(g_deepest, 4);
    EXPECT_GE(g_deepest, 2) << "the hook's waits did not pump";
    EXPECT_EQ(g_nested_failed, 0);
    EXPECT_LT(took, 400ms) << "the outer call waited far beyond its reply at 100 ms";
  }
}

}  // namespace
