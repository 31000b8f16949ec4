// Group waits in real time: a silent port brings one resend of the same
// bytes at 4 s and a failure at 8 s; a stop ends the wait at once; a group
// request gets its ports while other threads keep using them.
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

class GroupTiming : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 2, 2, 88, 0}, {1, 3, 1, 88, 0}};
  }
  void SetUp() override {
    SimSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Zy_LockPortStatus(1, 0x103, 0, 0, 0), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x103, 0, 0, 0, 3), 1);
    sim_->ClearReceived();
  }
};

TEST_F(GroupTiming, ThreeRepliesEndTheWaitAndASilentPortBringsOneResend) {
  auto start = Clock::now();
  EXPECT_EQ(Zy_TqStopStreamCounter(3), 1);
  EXPECT_LT(Clock::now() - start, 2s);

  sim_->SetReplyPolicy(1, 2, 2, 45, {true, {}});
  sim_->ClearReceived();
  start = Clock::now();
  EXPECT_EQ(Zy_TqStopStreamCounter(3), 0);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 7800ms);
  EXPECT_LT(took, 10s);
  const auto sent = Requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, sent[1].bytes) << "the resend carries the same bytes";
  const auto apart = sent[1].at - sent[0].at;
  EXPECT_GE(apart, 3900ms);
  EXPECT_LT(apart, 5s);
}

TEST_F(GroupTiming, StopEndsTheGroupWaitWithZero) {
  sim_->SetReplyPolicy(1, 3, 1, 45, {true, {}});
  std::thread stopper([] {
    std::this_thread::sleep_for(300ms);
    Zy_SYS_StopProcess();
  });
  const auto start = Clock::now();
  EXPECT_EQ(Zy_TqStopStreamCounter(3), 0);
  EXPECT_LT(Clock::now() - start, 2s) << "the wait ran on while stopped";
  stopper.join();
  EXPECT_EQ(Requests().size(), 1u) << "no resend after a stop";
}

// Threads that call a member port's own command back to back, without
// pause: the group request still gets every member in its turn, and no
// one waits for ever.
TEST_F(GroupTiming, AGroupRequestGetsItsPortsWhileOtherThreadsUseThemBackToBack) {
  struct Row {
    int competitors;  // spread over the members (2,1) and (3,1)
  };
  for (const Row row : {Row{2}, Row{6}}) {
    SCOPED_TRACE(std::to_string(row.competitors) + " competing threads");
    std::atomic<bool> done{false};
    std::atomic<int> competitor_calls{0}, competitor_failures{0};
    std::vector<std::thread> competitors;
    for (int k = 0; k < row.competitors; ++k)
      competitors.emplace_back([&, k] {
        const uint32_t slot = k % 2 == 0 ? 2 : 3;
        while (!done) {
          ++competitor_calls;
          if (Zy_Tq881_LinkStatus(1, slot, 1) != 1) ++competitor_failures;
        }
      });
    // Under way on both members before the group asks.
    const auto start = Clock::now();
    while (competitor_calls < 2 * row.competitors && Clock::now() - start < 10s) std::this_thread::sleep_for(1ms);
    constexpr int kCalls = 5;
    int succeeded = 0;
    std::vector<Clock::duration> took;
    for (int i = 0; i < kCalls; ++i) {
      const auto call = Clock::now();
      succeeded += Zy_LinkStatus(3) == 1;
      took.push_back(Clock::now() - call);
    }
    done = true;
    for (auto& t : competitors) t.join();
    EXPECT_EQ(succeeded, kCalls);
    const auto received = sim_->Received();
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const zysim::ReceivedFrame& f) {
                              return f.channel == zysim::Channel::kCommand && f.bytes.size() >= 24 &&
                                     CodeOf(f.bytes) == 15 && f.bytes[19] == 3 && f.bytes[22] == 0xFF;
                            }),
              kCalls)
        << "every group request went out";
    EXPECT_EQ(competitor_failures, 0) << "of " << competitor_calls << " competing calls";
    std::sort(took.begin(), took.end());
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%d competing threads: group request median %.2f ms, longest %.2f ms; %d competing calls\n",
                row.competitors, ms(took[took.size() / 2]), ms(took.back()), competitor_calls.load());
    sim_->ClearReceived();
  }
}

// The pump hook runs while a group request waits for its ports; a call it
// makes on a member port goes before that request (which cannot go on
// until the hook returns), instead of waiting behind it until its deadline.
std::atomic<bool> g_hook_armed{false};
std::atomic<int> g_hook_result{-1};
std::atomic<std::thread::id> g_group_thread{};

bool InFlight(uint8_t slot, uint8_t port) {
  std::lock_guard lock(zy::Lib().mutex);
  return zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, slot, port)].request_in_flight;
}

void CallFromTheGroupsTurnWait() {
  // Only inside the wait for the turns: (3,1) busy with another thread's
  // request, (2,1) not yet taken.
  if (std::this_thread::get_id() != g_group_thread.load() || !InFlight(3, 1) || InFlight(2, 1) ||
      !g_hook_armed.exchange(false))
    return;
  g_hook_result = Zy_Tq881_LinkStatus(1, 2, 1);
}

TEST_F(GroupTiming, APumpHookCallOnAMemberGoesBeforeTheGroupRequestItRunsIn) {
  sim_->SetReplyPolicy(1, 3, 1, 15, {false, 300ms});
  std::thread other([] { EXPECT_EQ(Zy_Tq881_LinkStatus(1, 3, 1), 1); });
  ASSERT_TRUE(sim_->WaitFor(
      [](const std::vector<zysim::ReceivedFrame>& frames) {
        return std::any_of(frames.begin(), frames.end(),
                           [](const zysim::ReceivedFrame& f) { return CodeOf(f.bytes) == 15 && f.bytes[22] == 3; });
      },
      2000ms));
  g_group_thread = std::this_thread::get_id();
  g_hook_result = -1;
  g_hook_armed = true;
  Zy_SYS_SetPumpHook(&CallFromTheGroupsTurnWait);
  EXPECT_EQ(Zy_LinkStatus(3), 1);
  Zy_SYS_SetPumpHook(nullptr);
  other.join();
  ASSERT_FALSE(g_hook_armed) << "the hook never ran while the group request waited for its ports";
  EXPECT_EQ(g_hook_result, 1) << "the call from the hook waited behind the request it ran in";
}

// 70 ports on slots 2-10: every one is waited for, the last one included.
class BigGroupTiming : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    std::vector<zysim::SimPort> ports = {{1, 1, 1, 200, 0}};
    for (uint8_t slot = 2; slot <= 10; ++slot)
      for (uint8_t port = 1; port <= 8; ++port) ports.push_back({1, slot, port, 88, 0});
    return ports;
  }
};

TEST_F(BigGroupTiming, EveryPortOfABigGroupIsWaitedFor) {
  // Slots 2-9 (64 ports) and slot 10 ports 1-6.
  ASSERT_EQ(Zy_LockPortStatus(1, ~0u, ~0u, 0x3F, 0), 1);
  ASSERT_EQ(State(1, 10, 6), 2);
  ASSERT_EQ(Zy_SetupGroup(1, ~0u, ~0u, 0x3F, 0, 4), 1);
  sim_->ClearReceived();
  EXPECT_EQ(Zy_TqStopStreamCounter(4), 1);
  EXPECT_EQ(Requests().size(), 1u);
  // The last port's reply missing fails the call: it is waited for too.
  sim_->SetReplyPolicy(1, 10, 6, 45, {true, {}});
  sim_->ClearReceived();
  EXPECT_EQ(Zy_TqStopStreamCounter(4), 0);
  EXPECT_EQ(Requests().size(), 2u) << "one resend";
}

}  // namespace
