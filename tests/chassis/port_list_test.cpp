// Port lists in the middle of a connection (the server's own, or the answer
// to Zy_SYS_ReconnectServer) that name the ports in another order, leave one
// out so that the rest shift, or drop and bring back a port, against the
// simulator (scaled time): what a waiting request, a transmit-end wait and a
// group know of a port follows the port wherever the list puts it; a port
// that leaves fails its waiting request at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ZyAPI.h"
#include "ZyAPI_families.h"
#include "ZyAPI_tq_high.h"
#include "sim_session.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Order = std::vector<zysim::PortAddress>;

constexpr uint16_t kRead = 12;
constexpr uint8_t kGroup = 3;

// Chassis 1: the controller (slot 1); Tq881 ports (2,1), (2,2), (3,1) and
// (5,1), a Tq611 port (4,1). Group 3 is (2,1), (2,2), (3,1).
std::vector<zysim::SimPort> ListPorts() {
  return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 2, 2, 88, 0}, {1, 3, 1, 88, 0}, {1, 4, 1, 61, 0}, {1, 5, 1, 88, 0}};
}
constexpr uint32_t kAllPorts = 0x01010103;  // (2,1), (2,2), (3,1), (4,1), (5,1)
constexpr uint32_t kGroupPorts = 0x103;     // (2,1), (2,2), (3,1)

const Order kListed = {{1, 1, 1}, {1, 2, 1}, {1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}};
const Order kReversed = {{1, 5, 1}, {1, 4, 1}, {1, 3, 1}, {1, 2, 2}, {1, 2, 1}, {1, 1, 1}};
const Order kRotated = {{1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 1, 1}, {1, 2, 1}, {1, 2, 2}};
const Order kShifted = {{1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}};  // (2,2) left out

class PortLists : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override { return ListPorts(); }
  void SetUp() override {
    SimSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Zy_ForceLockPortStatus(1, kAllPorts, 0, 0, 0), 1);
    ASSERT_EQ(State(1, 5, 1), 2);
    ASSERT_EQ(Zy_SetupGroup(1, kGroupPorts, 0, 0, 0, kGroup), 1);
    sim_->SetGap(2ms);
    sim_->ClearReceived();
  }

  // The server sends a port list in this order; true once the library has
  // taken it (the callback saw it).
  bool SendList(const Order& order) {
    const auto clients = sim_->Clients();
    if (clients.size() != 1) return false;
    const auto lists = [] {
      const auto got = CallbackRecorder::Instance().Messages();
      return std::count_if(got.begin(), got.end(), [](const Bytes& m) { return CodeOf(m) == 0x80FE; });
    };
    const auto before = lists();
    if (!sim_->SendPortList(clients[0], order)) return false;
    return CallbackRecorder::Instance().WaitFor(
        [&](const std::vector<Bytes>& got) {
          return std::count_if(got.begin(), got.end(), [](const Bytes& m) { return CodeOf(m) == 0x80FE; }) > before;
        },
        2s);
  }
  // Once the server has a request of `code` to (1, slot, port), runs `then`
  // (on a thread of its own); `call` meanwhile.
  int WhileWaiting(uint8_t slot, uint8_t port, uint16_t code, const std::function<void()>& then,
                   const std::function<int()>& call) {
    sim_->ClearReceived();
    std::thread server([&] {
      if (sim_->WaitFor([&](const std::vector<zysim::ReceivedFrame>& frames) {
            return std::any_of(frames.begin(), frames.end(), [&](const zysim::ReceivedFrame& f) {
              return f.bytes.size() >= 24 && CodeOf(f.bytes) == code && f.bytes[22] == slot && f.bytes[23] == port;
            });
          }, 3s))
        then();
    });
    const int result = call();
    server.join();
    return result;
  }
  static int PortRequest(uint8_t slot, uint8_t port, uint16_t code, uint8_t seconds) {
    zy::PortRequest r;
    r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = seconds;
    return zy::SendPortRequest(r);
  }
  void InjectTransmitEnd(uint8_t slot, uint8_t port) {
    const auto clients = sim_->Clients();
    ASSERT_EQ(clients.size(), 1u);
    ASSERT_TRUE(sim_->Inject(clients[0], zysim::Channel::kCommand, Message(0x0300, 88, 1, slot, port)));
  }
};

// A request that waits while a port list moves its port, or moves the
// ports before it, is answered by its reply (100 ms after the request, in a
// wait of 200 ms); a request whose port leaves the list fails at once,
// though it would wait 10 s.
TEST_F(PortLists, AWaitingRequestFollowsItsPortWhereverTheListPutsIt) {
  const struct Case {
    const char* name;
    Order order;
    uint8_t slot, port;
    bool stays;
    bool asked = false;  // the answer to Zy_SYS_ReconnectServer
  } cases[] = {
      {"the same list", kListed, 3, 1, true},
      {"reversed", kReversed, 3, 1, true},
      {"rotated", kRotated, 3, 1, true},
      {"a port before it left out, the rest shifted", kShifted, 5, 1, true},
      {"reversed, the port at the end", kReversed, 2, 1, true},
      {"its own port left out", kShifted, 2, 2, false},
      {"reversed, asked for", kReversed, 3, 1, true, true},
      {"a port before it left out, asked for", kShifted, 4, 1, true, true},
      {"its own port left out, asked for", kShifted, 2, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zysim::ReplyPolicy policy;
    policy.delay = 100ms;
    policy.drop = !c.stays;
    sim_->SetReplyPolicy(1, c.slot, c.port, kRead, policy);
    bool taken = false;
    const auto start = Clock::now();
    const auto list = [&] {
      if (!c.asked) {
        taken = SendList(c.order);
        return;
      }
      sim_->SetPortListOrder(c.order);
      CallbackRecorder::Instance().Clear();
      taken = Zy_SYS_ReconnectServer() == 1 &&
              CallbackRecorder::Instance().WaitFor(
                  [](const std::vector<Bytes>& m) {
                    return std::any_of(m.begin(), m.end(), [](const Bytes& b) { return CodeOf(b) == 0x80FE; });
                  },
                  2s);
      sim_->SetPortListOrder({});
    };
    const int result = WhileWaiting(c.slot, c.port, kRead, list,
                                    [&] { return PortRequest(c.slot, c.port, kRead, c.stays ? 2 : 100); });
    const auto took = Clock::now() - start;
    ASSERT_TRUE(taken) << "the list never reached the library";
    EXPECT_EQ(result, c.stays ? 1 : 0);
    if (!c.stays) {
      EXPECT_LT(took, 5s) << "the request waited on for a port that had left";
    }
    // Back where it was (a port that left comes back): answered again.
    ASSERT_TRUE(SendList(kListed));
    sim_->SetReplyPolicy(1, c.slot, c.port, kRead, {false, 0ms});
    EXPECT_EQ(PortRequest(c.slot, c.port, kRead, 2), 1);
  }
}

// A transmit-end wait across a port list that reverses the list: the
// notice that comes for its port afterwards ends it with 1.
TEST_F(PortLists, ATransmitEndWaitFollowsItsPort) {
  for (const Order* order : {&kListed, &kReversed, &kShifted}) {
    SCOPED_TRACE(order == &kListed ? "the same list" : order == &kReversed ? "reversed" : "shifted");
    std::thread server([&] {
      std::this_thread::sleep_for(10ms);
      if (SendList(*order)) InjectTransmitEnd(3, 1);
    });
    EXPECT_EQ(Zy_Tq881_CheckTxEnd(1, 3, 1, 10), 1);
    server.join();
    ASSERT_TRUE(SendList(kListed));
  }
}

// A group names its ports, not the places where the list put them: after a
// reversed list a member that is still sending keeps Zy_CheckTxEnd at 0
// while the others' ends (and another port's) came, and the group's
// requests go to its members.
TEST_F(PortLists, AGroupFollowsItsPortsAcrossAPortList) {
  // The members answer a group request at once, one reply each: at the
  // simulator's usual gap, so that a busy host still reads each one on its
  // own (replies that one receive joins are taken as one, see README).
  sim_->SetGap(20ms);
  for (const Order* order : {&kReversed, &kRotated, &kShifted}) {
    SCOPED_TRACE(order == &kReversed ? "reversed" : order == &kRotated ? "rotated" : "shifted");
    const bool all = order != &kShifted;
    ASSERT_TRUE(SendList(*order));
    if (all) {
      sim_->ClearReceived();
      EXPECT_EQ(Zy_LinkStatus(kGroup), 1) << "a group request answered by its three members";
    }
    CallbackRecorder::Instance().Clear();
    for (auto [slot, port] : std::vector<std::pair<uint8_t, uint8_t>>{{2, 2}, {3, 1}, {4, 1}}) InjectTransmitEnd(slot, port);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) {
          return std::count_if(m.begin(), m.end(), [](const Bytes& b) { return CodeOf(b) == 0x0300; }) == 3;
        },
        2s));
    if (all) {
      EXPECT_EQ(Zy_CheckTxEnd(kGroup, 1), 0) << "(2,1) is still sending at the end of the wait";
      EXPECT_EQ(Zy_CheckTxEnd(kGroup, 0), 0) << "(2,1) is still sending";
      InjectTransmitEnd(2, 1);
      EXPECT_EQ(Zy_CheckTxEnd(kGroup, 10), 1) << "every member's end came";
    } else {
      // (2,2) left: the group is (2,1) and (3,1).
      EXPECT_EQ(Zy_CheckTxEnd(kGroup, 0), 0) << "(2,1) is still sending";
      InjectTransmitEnd(2, 1);
      EXPECT_EQ(Zy_CheckTxEnd(kGroup, 10), 1);
    }
    ASSERT_TRUE(SendList(kListed));
    // (2,2) came back in its group; the list says it is ours again.
    EXPECT_EQ(State(1, 2, 2), 2);
    sim_->ClearReceived();
    EXPECT_EQ(Zy_LinkStatus(kGroup), 1);
    Zy_CheckTxEnd(kGroup, 0);
  }
}

// Port lists every 3 ms, in changing orders, while four threads call ports
// that stay listed: the calls are answered (before ports kept their
// entries, 1 of 43 was). A call may still fail where the network joins its
// reply behind another one in one receive (see README), so the count
// leaves room for a few; each call waits 2 s for its reply.
TEST_F(PortLists, ThreadsCallWhilePortListsMoveTheirPorts) {
  sim_->SetGap(3ms);
  const std::pair<uint8_t, uint8_t> ports[] = {{2, 1}, {3, 1}, {4, 1}, {5, 1}};
  for (auto [slot, port] : ports) {
    zysim::ReplyPolicy policy;
    policy.delay = 5ms;
    sim_->SetReplyPolicy(1, slot, port, kRead, policy);
  }
  constexpr int kCalls = 12;
  std::atomic<int> answered{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (const auto& at : ports)
    threads.emplace_back([&answered, at] {
      for (int i = 0; i < kCalls; ++i) answered += PortRequest(at.first, at.second, kRead, 20);
    });
  std::thread lists([&] {
    const auto clients = sim_->Clients();
    if (clients.size() != 1) return;
    const Order* orders[] = {&kReversed, &kShifted, &kRotated, &kListed};
    for (int n = 0; !done; ++n) {
      sim_->SendPortList(clients[0], *orders[n % 4]);
      std::this_thread::sleep_for(3ms);
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  lists.join();
  EXPECT_GE(answered.load(), 4 * kCalls * 3 / 4);
}

}  // namespace
