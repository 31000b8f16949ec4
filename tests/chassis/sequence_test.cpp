// Sequence numbers against the simulator (scaled time): whatever a server
// puts into the sequence field of its replies, a request that it answers
// succeeds; on a server that echoes the numbers, the late reply of a request
// that gave up answers no later request; the status queries after a lost
// reply name the lost request by its own number.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZyAPI.h"
#include "ZyAPI_families.h"
#include "ZyAPI_tq_high.h"
#include "sim_session.h"
#include "wire.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Mode = zysim::SequenceMode;
using Answer = zysim::ChassisServerSim::QueryAnswer;

constexpr uint16_t kLinkStatus = 15, kStartTx = 4, kStopStreamCounter = 45, kSetupGroup = 23;
constexpr uint8_t kGroup = 3;

// Chassis 1: the controller (slot 1); three Tq881 ports, (2,1), (2,2) and
// (3,1), bound to group 3; a Tq611 port (4,1).
std::vector<zysim::SimPort> SequencePorts() {
  return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 2, 2, 88, 0}, {1, 3, 1, 88, 0}, {1, 4, 1, 61, 0}};
}
constexpr uint32_t kAllPorts = 0x10103;  // (2,1), (2,2), (3,1), (4,1)
constexpr uint32_t kGroupPorts = 0x103;  // (2,1), (2,2), (3,1)
const std::pair<uint8_t, uint8_t> kGroupMembers[] = {{2, 1}, {2, 2}, {3, 1}};

using Frames = std::vector<zysim::ReceivedFrame>;
size_t CountOf(const Frames& frames, uint16_t code) {
  return size_t(std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return CodeOf(f.bytes) == code; }));
}
// The status queries among the requests (sub-code 128).
Frames QueriesOf(const Frames& frames) {
  Frames out;
  for (const auto& f : frames)
    if (U16(f.bytes, 10) == 128) out.push_back(f);
  return out;
}

class Sequence : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override { return SequencePorts(); }

  // A new connection to the simulator, its numbering set first (what the
  // library knows about a server's numbers lasts one connection); the
  // ports locked for its client. Nothing waits for a reply yet.
  void Reconnect(Mode mode) {
    ConnectAndLock(mode, kAllPorts);
    if (HasFatalFailure()) return;
    ASSERT_EQ(State(1, 4, 1), 2);
    sim_->ClearReceived();
  }
  // The new connection's steps up to the lock of `lock_mask`'s ports.
  void ConnectAndLock(Mode mode, uint32_t lock_mask) {
    Zy_SYS_TerminateProcess();
    sim_->SetSequenceMode(mode);
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    int32_t found = -1;
    for (int attempt = 0; attempt < 3 && found != int32_t(0x7F000001); ++attempt) found = Zy_SYS_FindZyServer();
    ASSERT_EQ(found, int32_t(0x7F000001));
    CallbackRecorder::Instance().Clear();
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && CodeOf(m[0]) == 0x80FE; }, 2s));
    ASSERT_EQ(Zy_ForceLockPortStatus(1, lock_mask, 0, 0, 0), 1);
  }

  // A request of `code` to (1, slot, port) alone, waiting `seconds` (scaled).
  static int PortRequest(uint8_t slot, uint8_t port, uint16_t code, uint8_t seconds) {
    zy::PortRequest r;
    r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = seconds;
    return zy::SendPortRequest(r);
  }
  static uint32_t Counter() {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().sequence;
  }

  // A request of `code` to (1, slot, port) that carries `tag` at 24; the
  // frame that went out, when `sent` is given.
  int TaggedRequest(uint8_t slot, uint8_t port, uint16_t code, uint8_t seconds, uint32_t tag, Bytes* sent = nullptr) {
    uint8_t payload[4];
    zy::StoreU32(payload, tag);
    sim_->ClearReceived();
    zy::PortRequest r;
    r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = seconds;
    r.payload = payload, r.payload_size = sizeof payload;
    const int result = zy::SendPortRequest(r);
    if (sent) {
      sent->clear();
      for (const auto& f : Requests(code))
        if (f.bytes.size() >= 28 && f.bytes[22] == slot && f.bytes[23] == port && U32(f.bytes, 24) == tag) *sent = f.bytes;
    }
    return result;
  }
  // Runs `call`, which sends a request of `code` to (1, slot, port); once the
  // server has it (and the call waits), `message` comes from the server.
  int WhileWaiting(const Bytes& message, uint8_t slot, uint8_t port, uint16_t code, const std::function<int()>& call) {
    sim_->ClearReceived();
    const auto clients = sim_->Clients();
    EXPECT_EQ(clients.size(), 1u);
    if (clients.empty()) return -1;
    std::thread server([&] {
      if (sim_->WaitFor([&](const Frames& frames) {
            return std::any_of(frames.begin(), frames.end(), [&](const zysim::ReceivedFrame& f) {
              return f.bytes.size() >= 24 && CodeOf(f.bytes) == code && f.bytes[22] == slot && f.bytes[23] == port;
            });
          }, 3s))
        sim_->Inject(clients[0], zysim::Channel::kCommand, message);
    });
    const int result = call();
    server.join();
    return result;
  }
  // A request of (3,1) whose reply the server drops (its policy set so),
  // then the next one, while whose wait that lost request's late reply
  // comes: what the next one gives.
  int LateReplyWhileTheNextWaits(uint16_t code, uint32_t lost_tag, uint32_t next_tag) {
    Bytes lost;
    EXPECT_EQ(TaggedRequest(3, 1, code, 1, lost_tag, &lost), 0);
    if (lost.empty()) {
      ADD_FAILURE() << "the lost request was not sent";
      return -1;
    }
    return WhileWaiting(zysim::EncodeReply(lost.data(), lost.size(), 88), 3, 1, code,
                        [&] { return TaggedRequest(3, 1, code, 1, next_tag); });
  }
  // A reply that reports the request's bytes (so a test can tell whose it
  // is), and the same policy with the request dropped.
  static zysim::ReplyPolicy Answered() {
    zysim::ReplyPolicy policy;
    policy.echo_payload = true;
    return policy;
  }
  static zysim::ReplyPolicy Dropped() {
    zysim::ReplyPolicy policy = Answered();
    policy.drop = true;
    return policy;
  }
  // Threads that call without pause, thread t on ports[t % 4], `calls` reads
  // (code 12, 1-s wait) each carrying a tag of its own: how many succeeded,
  // and how many of those had no reply with their tag when they returned.
  struct ThreadedCalls {
    int answered = 0, foreign = 0;
  };
  static ThreadedCalls CallFromThreads(const std::pair<uint8_t, uint8_t> (&ports)[4], int thread_count, int calls,
                                       uint32_t tag_base) {
    std::atomic<int> answered{0}, foreign{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
      threads.emplace_back([&, t] {
        const auto [slot, port] = ports[t % 4];
        for (int i = 0; i < calls; ++i) {
          const uint32_t tag = tag_base | uint32_t(t) << 16 | uint32_t(i);
          uint8_t payload[4];
          zy::StoreU32(payload, tag);
          zy::PortRequest r;
          r.chassis = 1, r.slot = slot, r.port = port, r.code = 12, r.seconds = 1;
          r.payload = payload, r.payload_size = sizeof payload;
          if (zy::SendPortRequest(r) != 1) continue;
          ++answered;
          const auto got = CallbackRecorder::Instance().Messages();
          if (!std::any_of(got.begin(), got.end(), [&](const Bytes& m) {
                return m.size() >= 28 && CodeOf(m) == (12 | 0x8000) && U32(m, 24) == tag;
              }))
            ++foreign;
        }
      });
    }
    for (auto& t : threads) t.join();
    return {answered.load(), foreign.load()};
  }
  // The server's port list in the middle of the connection (the answer to
  // Zy_SYS_ReconnectServer), naming the same ports.
  void PortListAgain() {
    CallbackRecorder::Instance().Clear();
    ASSERT_EQ(Zy_SYS_ReconnectServer(), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) {
          return std::any_of(m.begin(), m.end(), [](const Bytes& b) { return CodeOf(b) == 0x80FE; });
        },
        2s));
  }
};

// One call of the program's kinds and what it must give on every server.
struct Call {
  const char* name;
  std::function<void(zysim::ChassisServerSim&)> arrange;  // before the call
  std::function<int()> run;
  int result;
  // Checks the requests it sent.
  std::function<void(const Frames&)> check;
};

// Every server's numbering, each on its own connection; on each, every
// call twice (so that a server that echoes in every other reply meets both
// kinds). A call that the server answers succeeds; after a lost reply the
// status query that is answered "yes" is asked once. The last call of each
// server shows that nothing is left refusing its answers.
TEST_F(Sequence, AnsweredCallsSucceedWhateverTheServerNumbers) {
  const struct Server {
    const char* name;
    Mode mode;
    bool skip;  // the library takes one number and sends nothing, before the calls
    // Calls that may fail: the 1 of the server that puts it everywhere is
    // the group set-up's own number, so its next reply there is taken for a
    // copy once.
    int may_fail = 0;
  } servers[] = {
      {"echoes the request's number", Mode::kEcho, false},
      {"puts 0 everywhere", Mode::kZero, false},
      {"echoes in every other reply, 0 in the others", Mode::kEchoInSome, false},
      {"counts its own messages", Mode::kOwnCounter, false},
      {"puts 1 everywhere", Mode::kConstantOne, false, 1},
      {"counts the requests, and the library skips a number", Mode::kRequestCount, true},
  };
  const Call calls[] = {
      {"a single-port request", nullptr, [] { return Sequence::PortRequest(3, 1, 12, 2); }, 1, nullptr},
      {"Zy_Tq881_LinkStatus", nullptr, [] { return Zy_Tq881_LinkStatus(1, 2, 1); }, 1, nullptr},
      {"the group's Zy_LinkStatus", nullptr, [] { return Zy_LinkStatus(kGroup); }, 1, nullptr},
      {"Zy_TqStopStreamCounter, answered after its resend",
       [](zysim::ChassisServerSim& sim) {
         for (auto [slot, port] : kGroupMembers) sim.SetReplyPolicy(1, slot, port, kStopStreamCounter, {false, 0ms, 1, 1});
       },
       [] { return Zy_TqStopStreamCounter(kGroup); }, 1,
       [](const Frames& sent) { EXPECT_EQ(CountOf(sent, kStopStreamCounter), 2u) << "sent and resent"; }},
      {"Zy_Lmb200_LinkStatus", nullptr, [] { return Zy_Lmb200_LinkStatus(1, 1, 1); }, 1, nullptr},
      {"Zy_SetupGroup", nullptr, [] { return Zy_SetupGroup(1, kGroupPorts, 0, 0, 0, kGroup); }, 1,
       [](const Frames& sent) { EXPECT_EQ(CountOf(sent, kSetupGroup), 1u); }},
      {"a lost start, its status query answered \"yes\"",
       [](zysim::ChassisServerSim& sim) {
         sim.SetReplyPolicy(1, 4, 1, kStartTx, {true, 0ms});
         sim.SetStatusQueryAnswers(1, 4, 1, {Answer::kYes});
       },
       [] { return Zy_Tq611_StartTxPkt(1, 4, 1, ZyStartTxRecord{}); }, 0,
       [](const Frames& sent) { EXPECT_EQ(QueriesOf(sent).size(), 1u) << "the \"yes\" was not heard"; }},
      {"a single-port request at the end", nullptr, [] { return Sequence::PortRequest(2, 2, 12, 2); }, 1, nullptr},
  };
  for (const Server& server : servers) {
    SCOPED_TRACE(server.name);
    Reconnect(server.mode);
    if (HasFatalFailure()) return;
    // The first waited reply of the connection: on the counting server its
    // number is the request's own, as it would be on one that echoes.
    EXPECT_EQ(Zy_SetupGroup(1, kGroupPorts, 0, 0, 0, kGroup), 1);
    if (server.skip) {
      const uint32_t before = Counter();
      sim_->ClearReceived();
      EXPECT_EQ(Zy_Tq881_MediaType(1, 2, 1, 13, 1), 0) << "a media type without a mask";
      ASSERT_EQ(Counter(), before + 1) << "the refused request took a number";
      ASSERT_TRUE(Requests().empty()) << "and sent nothing";
    }
    int failed = 0;
    for (const Call& call : calls) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(call.name) + (round ? ", again" : ""));
        if (call.arrange) call.arrange(*sim_);
        sim_->ClearReceived();
        const int result = call.run();
        if (result != call.result && result == 0 && round == 0) {
          ++failed;
          continue;
        }
        EXPECT_EQ(result, call.result);
        if (call.check) call.check(Requests());
      }
    }
    EXPECT_LE(failed, server.may_fail) << "answered calls failed";
    sim_->SetReplyPolicy(1, 4, 1, kStartTx, {false, 0ms});
    sim_->SetStatusQueryAnswers(1, 4, 1, {});
  }
  sim_->SetSequenceMode(Mode::kEcho);
}

// An echoing server whose every reply comes late, from the connection's
// first: each request gives up, and the reply of the one before, which comes
// while it waits, does not answer it. A request that waits long enough ends
// with its own reply, which carries its number.
TEST_F(Sequence, LateRepliesFromTheConnectionsStartAnswerNoLaterRequest) {
  Reconnect(Mode::kEcho);
  if (HasFatalFailure()) return;
  // A port request waits 100 ms (scaled): each reply comes while the next
  // request waits.
  const auto delay = 150ms;
  ASSERT_LT(std::chrono::duration_cast<Clock::duration>(1s * TimeScale()), delay - 20ms);
  sim_->SetReplyPolicy(1, 3, 1, kLinkStatus, {false, delay});
  const struct Kind {
    const char* name;
    std::function<int()> run;
  } kinds[] = {
      {"single-port requests", [] { return Sequence::PortRequest(3, 1, kLinkStatus, 1); }},
      {"Zy_Tq881_LinkStatus", [] { return Zy_Tq881_LinkStatus(1, 3, 1); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (&kind != &kinds[0]) {
      Reconnect(Mode::kEcho);
      if (HasFatalFailure()) return;
      // Tq881's wait is 2 s (200 ms scaled): 250 ms late.
      sim_->SetReplyPolicy(1, 3, 1, kLinkStatus, {false, 250ms});
    }
    int answered = 0;
    for (int i = 0; i < 5; ++i) answered += kind.run();
    EXPECT_EQ(answered, 0) << "a request ended with the reply of the one before";
    CallbackRecorder::Instance().Clear();
    sim_->ClearReceived();
    EXPECT_EQ(PortRequest(3, 1, kLinkStatus, 20), 1) << "its own reply came, late";
    const auto sent = Requests(kLinkStatus);
    ASSERT_EQ(sent.size(), 1u);
    const auto got = CallbackRecorder::Instance().Messages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(CodeOf(got.back()), 0x800F);
    EXPECT_EQ(U32(got.back(), 4), U32(sent[0].bytes, 4)) << "the reply it ended with is its own";
  }
  sim_->SetReplyPolicy(1, 3, 1, kLinkStatus, {false, 0ms});
}

// What one call on (1, 3, 1) does in an anomaly table: the server's
// replies to it (policy for code 12, each reply carrying the request's tag),
// then the call. Its result, and for an answered one that its own reply (its
// tag and number) had reached the callback when it returned: a call woken by
// another request's reply returns before its own has come.
struct Step {
  const char* what;
  std::chrono::milliseconds delay;  // of its reply
  int copies;                       // of its reply, `gap` apart
  std::chrono::milliseconds gap;
  uint8_t seconds;  // its wait (scaled)
  bool sent_without_wait;  // Zy_SYS_GenPkt: nobody waits for its reply
  int result;
};

// An echoing server whose replies come twice, or late, or to a request that
// nobody waits for: each call that the server answers ends with its own
// reply; a copy of an answered reply, the late reply of a request that gave
// up and the reply of a request sent without a wait answer no later request
// (each comes while the next request of that port and code waits), and none
// of them makes the library take the server for one that numbers its
// replies itself: a lost reply that comes late after them still answers
// nothing. Replies come at least 100 ms apart: two replies that reach the
// library in one read are taken as one (bytes behind a reply stay with it),
// so a loaded host must not read them together.
TEST_F(Sequence, EchoingServerDuplicatesAndLateRepliesAnswerOnlyTheirOwnRequest) {
  constexpr uint16_t kRead = 12;
  const auto lost_then_late = [](std::chrono::milliseconds delay, uint8_t seconds) {
    return Step{"a lost reply, late", delay, 1, 1ms, seconds, false, 0};
  };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a copy of the answered reply comes while the next request waits",
       {{"answered, its reply sent twice", 0ms, 2, 60ms, 20, false, 1},
        {"answered after the copy came", 300ms, 1, 1ms, 20, false, 1},
        lost_then_late(250ms, 1),
        {"answered after the late reply came", 300ms, 1, 1ms, 20, false, 1},
        {"answered at once", 0ms, 1, 1ms, 20, false, 1}}},
      {"every reply sent twice, each copy while the next request waits",
       {{"first", 200ms, 2, 100ms, 20, false, 1},
        {"second", 200ms, 2, 100ms, 20, false, 1},
        {"third", 200ms, 2, 100ms, 20, false, 1},
        {"fourth", 200ms, 1, 1ms, 20, false, 1},
        lost_then_late(250ms, 1),
        {"answered after the late reply came", 300ms, 1, 1ms, 20, false, 1}}},
      {"the reply of a request sent without a wait comes while a request waits",
       {{"sent without a wait", 60ms, 1, 1ms, 0, true, 1},
        {"answered after that reply came", 300ms, 1, 1ms, 20, false, 1},
        lost_then_late(250ms, 1),
        {"answered after the late reply came", 300ms, 1, 1ms, 20, false, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reconnect(Mode::kEcho);
    if (HasFatalFailure()) return;
    ASSERT_LT(std::chrono::duration_cast<Clock::duration>(1s * TimeScale()), 200ms) << "a one-second wait outlasts the late replies";
    uint32_t tag = 0x7A000000;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.what);
      ++tag;
      zysim::ReplyPolicy policy{false, step.delay, step.copies};
      policy.copy_gap = step.gap;
      policy.echo_payload = true;
      sim_->SetReplyPolicy(1, 3, 1, kRead, policy);
      uint8_t payload[4];
      zy::StoreU32(payload, tag);
      CallbackRecorder::Instance().Clear();
      sim_->ClearReceived();
      int result;
      if (step.sent_without_wait) {
        std::vector<uint8_t> frame(60, 0);
        zy::StoreU16(&frame[0], kRead);
        zy::StoreU32(&frame[4], 0x0BADF00D);
        zy::StoreU16(&frame[8], 88);
        zy::StoreU16(&frame[20], 1);
        frame[22] = 3, frame[23] = 1;
        std::copy(payload, payload + 4, frame.begin() + 24);
        result = Zy_SYS_GenPkt(frame.data(), uint32_t(frame.size()));
      } else {
        zy::PortRequest r;
        r.chassis = 1, r.slot = 3, r.port = 1, r.code = kRead, r.seconds = step.seconds;
        r.payload = payload, r.payload_size = sizeof payload;
        result = zy::SendPortRequest(r);
      }
      const auto got = CallbackRecorder::Instance().Messages();
      EXPECT_EQ(result, step.result);
      if (step.result != 1 || step.sent_without_wait) continue;
      // Its request, by its tag: what went out before may reach the server
      // later, in the same read (60-byte requests one behind the other).
      std::vector<Bytes> sent;
      for (const auto& f : Requests())
        for (size_t at = 0; at + 60 <= f.bytes.size(); at += 60)
          if (CodeOf(Slice(f.bytes, at, 60)) == kRead && U32(f.bytes, at + 24) == tag)
            sent.push_back(Slice(f.bytes, at, 60));
      ASSERT_EQ(sent.size(), 1u);
      const bool own_came = std::any_of(got.begin(), got.end(), [&](const Bytes& m) {
        return m.size() >= 28 && CodeOf(m) == (kRead | 0x8000) && m[22] == 3 && m[23] == 1 && U32(m, 24) == tag &&
               U32(m, 4) == U32(sent[0], 4);
      });
      EXPECT_TRUE(own_came) << "the call ended with another request's reply, before its own came";
    }
    // What is still on its way ends with the connection.
    std::this_thread::sleep_for(400ms);
  }
  sim_->SetReplyPolicy(1, 3, 1, kRead, {false, 0ms});
}

// Calls on (3, 1) one after the other, each waiting 200 ms (scaled), on an
// echoing server whose reply to each is given by a script: "N" at once, "C5"
// at once and again 5 ms later, "L250" 250 ms late (while the next call
// waits), "D" never. A call succeeds exactly when its own reply comes in its
// wait, and then had its own reply (its tag) when it returned: a few calls
// in a row that each meet the late reply of the call before (as a server
// whose numbers trail by one would send) are no reason to take one. No request carries the number 0,
// which is also what a server puts into replies that it does not number:
// also where the counter starts or wraps.
TEST_F(Sequence, AnEchoingServersLateRepliesAnswerNoLaterCallWhateverCameBefore) {
  constexpr uint16_t kRead = 12;
  const struct Case {
    const char* name;
    const char* script;
    int64_t counter = -1;  // the library's counter before the first call (-1: as the connection left it)
  } cases[] = {
      {"a copy refused, then late replies and drops", "N N C5 L250 D N L250 D N L250 D"},
      {"a copy refused, then late replies before an echoed one", "N N C5 L250 D L250 D L250 D N L250 D"},
      {"late replies four calls in a row, twice", "N N L250 L250 L250 L250 N L250 L250 L250 L250 N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reconnect(Mode::kEcho);
    if (HasFatalFailure()) return;
    sim_->SetGap(2ms);
    if (c.counter >= 0) {
      std::lock_guard lock(zy::Lib().mutex);
      zy::Lib().sequence = uint32_t(c.counter);
    }
    std::istringstream script(c.script);
    std::string step;
    for (uint32_t tag = 0x64000000; script >> step; ++tag) {
      SCOPED_TRACE(step);
      const long ms = step.size() > 1 ? std::stol(step.substr(1)) : 0;
      zysim::ReplyPolicy policy = Answered();
      policy.drop = step[0] == 'D';
      if (step[0] == 'L') policy.delay = std::chrono::milliseconds(ms);
      if (step[0] == 'C') policy.copies = 2, policy.copy_gap = std::chrono::milliseconds(ms);
      sim_->SetReplyPolicy(1, 3, 1, kRead, policy);
      CallbackRecorder::Instance().Clear();
      Bytes sent;
      const int result = TaggedRequest(3, 1, kRead, 2, tag, &sent);
      const auto got = CallbackRecorder::Instance().Messages();
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(result, step[0] == 'N' || step[0] == 'C' ? 1 : 0);
      if (result != 1) continue;
      EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Bytes& m) {
        return m.size() >= 28 && CodeOf(m) == (kRead | 0x8000) && U32(m, 24) == tag;
      })) << "the call ended with another request's reply";
    }
    // What is still on its way ends with the connection.
    std::this_thread::sleep_for(300ms);
  }
  sim_->SetReplyPolicy(1, 3, 1, kRead, {false, 0ms});
  sim_->SetGap(20ms);
}

// Requests of one port and code in a row, answered at once, on every
// server's numbering: a guess about the server that the first replies lead
// to may cost one of them, never the later ones, and each call that
// succeeds had its own reply (its tag) when it returned. The fixed number 1
// is the number of the first request after the lock; the counting server
// meets a number that the library skipped.
TEST_F(Sequence, AWrongGuessAboutTheServerCostsAtMostOneCall) {
  constexpr uint16_t kRead = 12;
  const struct Server {
    const char* name;
    Mode mode;
    bool skip;
  } servers[] = {
      {"echoes the request's number", Mode::kEcho, false},
      {"puts 0 everywhere", Mode::kZero, false},
      {"echoes in every other reply, 0 in the others", Mode::kEchoInSome, false},
      {"counts its own messages", Mode::kOwnCounter, false},
      {"puts 1 everywhere", Mode::kConstantOne, false},
      {"counts the requests, and the library skips a number", Mode::kRequestCount, true},
  };
  constexpr int kCalls = 6;
  for (const Server& server : servers) {
    SCOPED_TRACE(server.name);
    Reconnect(server.mode);
    if (HasFatalFailure()) return;
    zysim::ReplyPolicy policy;
    policy.echo_payload = true;
    sim_->SetReplyPolicy(1, 2, 1, kRead, policy);
    int failed = 0;
    for (int i = 0; i < kCalls; ++i) {
      SCOPED_TRACE(i);
      if (server.skip && i == 1) {
        const uint32_t before = Counter();
        EXPECT_EQ(Zy_Tq881_MediaType(1, 2, 2, 13, 1), 0) << "a media type without a mask";
        ASSERT_EQ(Counter(), before + 1) << "the refused request took a number";
      }
      uint8_t payload[4];
      const uint32_t tag = 0x5E000000u + uint32_t(i);
      zy::StoreU32(payload, tag);
      CallbackRecorder::Instance().Clear();
      zy::PortRequest r;
      r.chassis = 1, r.slot = 2, r.port = 1, r.code = kRead, r.seconds = 2;
      r.payload = payload, r.payload_size = sizeof payload;
      const int result = zy::SendPortRequest(r);
      const auto got = CallbackRecorder::Instance().Messages();
      if (result != 1) {
        ++failed;
        EXPECT_LT(i, 2) << "a call after the first two failed";
        continue;
      }
      EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Bytes& m) {
        return m.size() >= 28 && CodeOf(m) == (kRead | 0x8000) && U32(m, 24) == tag;
      })) << "the call ended before its own reply came";
    }
    EXPECT_LE(failed, 1);
    // A refused reply's request waits for its deadline; nothing is left over.
    std::this_thread::sleep_for(50ms);
  }
  sim_->SetReplyPolicy(1, 2, 1, kRead, {false, 0ms});
  sim_->SetSequenceMode(Mode::kEcho);
}

// A server whose reply numbers trail the library's by a fixed count (one
// that counts from 0 against a library that counts from 1), from its first
// reply or after echoing some: each trailing number names an earlier request
// of the same port and code, answered or not. So do a server that counts the
// requests when the library skips a number, or when the host sends one of its
// own midway (then the numbers lead by one), and a server that echoes and
// then counts its own messages. One that never echoed costs at most one
// call, where its numbers stop being the requests' own; one that had echoed
// is an echoing server until its calls show otherwise, which costs at most
// the rule's evidence calls, and none fail after them, whatever codes the
// port's requests carry. Numbers that name earlier requests of the calling
// port and code show nothing (a slow echoing server's late replies do the
// same): those calls fail. Each call that succeeds had its own reply (its
// tag) when it returned. A server whose numbers come from a count of its replies
// falls one further behind with each reply it drops: that call fails, and at
// most two after it.
TEST_F(Sequence, AServerWhoseNumbersTrailOrLeaveTheLibrarysCostsABoundedNumberOfCalls) {
  constexpr uint16_t kRead = 12, kOtherCode = kLinkStatus;
  enum class Midway { kNothing, kSkippedNumber, kHostRequest, kOwnCounter, kEchoOrOwn };
  const struct Server {
    const char* name;
    Mode mode;
    uint32_t behind, echoed_first;  // kTrailing: SetTrailingNumbers
    Midway midway = Midway::kNothing;  // after `echoed_first` calls
    int ports = 1;  // called in turn: (2,1), (2,2), (3,1), (4,1)
    // Every other call of a port carries kOtherCode; with `mixed`, four
    // calls in turn: (3,1) both codes, (4,1) kRead, (2,1) kOtherCode.
    bool two_codes = false, mixed = false;
    int dropped = -1;  // the call whose reply the server drops
    bool drops_count = false;  // kTrailing: a dropped reply leaves the numbers one further behind
    int copied = -1;  // the call whose reply the server sends again 100 ms later, while the next one waits
    int constant_from = -1;  // from this call on the server puts 1 in every reply
  } servers[] = {
      {"one behind from its first reply", Mode::kTrailing, 1, 0},
      {"four behind from its first reply", Mode::kTrailing, 4, 0},
      {"echoes four replies, then one behind", Mode::kTrailing, 1, 4},
      {"echoes four replies, then four behind", Mode::kTrailing, 4, 4},
      {"echoes one reply, then two behind", Mode::kTrailing, 2, 1},
      {"echoes four replies, then four behind, four ports called in turn", Mode::kTrailing, 4, 4, Midway::kNothing, 4},
      {"counts the requests, the library skips a number after four calls", Mode::kRequestCount, 0, 4,
       Midway::kSkippedNumber},
      {"counts the requests, the host sends one of its own after four calls", Mode::kRequestCount, 0, 4,
       Midway::kHostRequest},
      {"echoes four replies, then counts its own messages", Mode::kEcho, 0, 4, Midway::kOwnCounter},
      {"echoes four replies, then puts its own numbers in every other reply", Mode::kEcho, 0, 4, Midway::kEchoOrOwn},
      {"echoes four replies, then puts its own numbers in every other reply, four ports in turn", Mode::kEcho, 0, 4,
       Midway::kEchoOrOwn, 4},
      {"echoes three replies, then two behind, two codes in turn on one port", Mode::kTrailing, 2, 3,
       Midway::kNothing, 1, true, false},
      {"echoes four replies, then four behind, two codes on three ports in turn", Mode::kTrailing, 4, 4,
       Midway::kNothing, 4, true, true},
      {"echoes four replies, then one behind, then drops a reply", Mode::kTrailing, 1, 4, Midway::kNothing, 1,
       false, false, 10, false},
      {"echoes four replies, then one behind, then drops a reply and falls one further behind", Mode::kTrailing, 1,
       4, Midway::kNothing, 1, false, false, 10, true},
      {"echoes until it drops a reply, then falls one behind", Mode::kTrailing, 0, 0, Midway::kNothing, 1, false, false,
       6, true},
      {"echoes one request's number, then drops a reply and falls one behind", Mode::kTrailing, 0, 0,
       Midway::kNothing, 1, false, false, 1, true},
      {"echoes four replies, then one behind, two codes in turn, then drops a reply", Mode::kTrailing, 1, 4,
       Midway::kNothing, 1, true, false, 11, true},
      {"one behind from its first reply, a copy of a reply while the next call's own is dropped", Mode::kTrailing, 1,
       0, Midway::kNothing, 1, false, false, 7, false, 6},
      {"echoes four replies, then puts 1 in every reply", Mode::kEcho, 0, 4, Midway::kNothing, 1, false, false, -1,
       false, -1, 4},
      {"one behind from its first reply, then puts 1 in every reply", Mode::kTrailing, 1, 0, Midway::kNothing, 1,
       false, false, -1, false, -1, 8},
  };
  // After echoing, these numberings name earlier requests of the calling
  // port and code, as a slow echoing server's late replies do, or go on
  // echoing between the server's own numbers, as an echoing server with
  // strays does: they are never followed, and the calls after the change
  // that do not have their own number back fail.
  const std::set<std::string> not_followed = {
      "echoes four replies, then puts its own numbers in every other reply",
      "echoes four replies, then puts its own numbers in every other reply, four ports in turn",
      "echoes four replies, then one behind",
      "echoes four replies, then four behind",
      "echoes four replies, then four behind, four ports called in turn",
      "counts the requests, the library skips a number after four calls",
      "echoes three replies, then two behind, two codes in turn on one port",
      "echoes four replies, then four behind, two codes on three ports in turn",
      "echoes four replies, then one behind, then drops a reply",
      "echoes four replies, then one behind, then drops a reply and falls one further behind",
      "echoes until it drops a reply, then falls one behind",
      "echoes one request's number, then drops a reply and falls one behind",
  };
  constexpr int kCalls = 20;
  for (const Server& server : servers) {
    SCOPED_TRACE(server.name);
    const bool followed = !not_followed.count(server.name);
    Reconnect(server.mode == Mode::kTrailing ? Mode::kEcho : server.mode);
    if (HasFatalFailure()) return;
    if (server.mode == Mode::kTrailing)
      sim_->SetTrailingNumbers(server.behind, server.echoed_first, server.drops_count);
    sim_->SetGap(2ms);
    zysim::ReplyPolicy policy;
    policy.echo_payload = true;
    const std::pair<uint8_t, uint8_t> in_turn[] = {{2, 1}, {2, 2}, {3, 1}, {4, 1}};
    const auto set_policies = [&](const zysim::ReplyPolicy& p_policy) {
      for (int p = 0; p < server.ports; ++p)
        for (const uint16_t code : {kRead, kOtherCode})
          sim_->SetReplyPolicy(1, in_turn[p].first, in_turn[p].second, code, p_policy);
    };
    set_policies(policy);
    // Where the numbers stop being the requests' own, and whether the server
    // had echoed a request's number before that.
    const bool echoes_until_drop = server.mode == Mode::kTrailing && server.behind == 0;
    const int change_at = echoes_until_drop ? server.dropped + 1 : int(server.echoed_first);
    const bool had_echoed = change_at > 0;
    // Where the change is not followed, a few calls past the bound show it.
    const int calls = followed ? kCalls : std::min(kCalls, change_at + int(zy::ReplyRule::kEvidenceCalls) + 3);
    int failed = 0;
    for (int i = 0; i < calls; ++i) {
      SCOPED_TRACE(i);
      static const std::pair<uint8_t, uint8_t> kMixedPorts[] = {{3, 1}, {3, 1}, {4, 1}, {2, 1}};
      const auto [slot, port] = server.mixed ? kMixedPorts[i % 4] : in_turn[i % server.ports];
      const uint16_t code = server.two_codes && (server.mixed ? i : i / server.ports) % 2 ? kOtherCode : kRead;
      if (i == server.copied) {
        zysim::ReplyPolicy copied = policy;
        copied.copies = 2;
        copied.copy_gap = 100ms;
        set_policies(copied);
      }
      if (i == server.dropped) {
        zysim::ReplyPolicy dropped = policy;
        dropped.drop = true;
        set_policies(dropped);
      }
      if (i == server.constant_from) sim_->SetSequenceMode(Mode::kConstantOne);
      if (i == int(server.echoed_first)) {
        switch (server.midway) {
          case Midway::kNothing: break;
          case Midway::kSkippedNumber: {
            const uint32_t before = Counter();
            EXPECT_EQ(Zy_Tq881_MediaType(1, 2, 2, 13, 1), 0) << "a media type without a mask";
            ASSERT_EQ(Counter(), before + 1) << "the refused request took a number";
            break;
          }
          case Midway::kHostRequest: {
            // A read of (2,2) that the host built, with a number of its own.
            std::vector<uint8_t> frame(60, 0);
            zy::StoreU16(&frame[0], kRead);
            zy::StoreU32(&frame[4], 0x0BADF00D);
            zy::StoreU16(&frame[8], 88);
            zy::StoreU16(&frame[20], 1);
            frame[22] = 2, frame[23] = 2;
            EXPECT_EQ(Zy_SYS_GenPkt(frame.data(), uint32_t(frame.size())), 1);
            break;
          }
          case Midway::kOwnCounter: sim_->SetSequenceMode(Mode::kOwnCounter); break;
          case Midway::kEchoOrOwn: sim_->SetSequenceMode(Mode::kEchoOrOwn); break;
        }
      }
      uint8_t payload[4];
      const uint32_t tag = 0x5F000000u + uint32_t(i);
      zy::StoreU32(payload, tag);
      CallbackRecorder::Instance().Clear();
      zy::PortRequest r;
      r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = 2;
      r.payload = payload, r.payload_size = sizeof payload;
      const int result = zy::SendPortRequest(r);
      const auto got = CallbackRecorder::Instance().Messages();
      if (i == server.dropped) {
        EXPECT_EQ(result, 0) << "answered, though its reply was dropped";
        set_policies(policy);
        continue;
      }
      if (result != 1) {
        ++failed;
        // (Where the first number that stopped being the request's own was
        // 0, which says nothing, the next call is the one.) A server that
        // had echoed is followed once its calls have shown the new numbers
        // (every other call, where they alternate with echoed ones).
        const int change = server.constant_from >= 0 ? server.constant_from : change_at;
        const int shown_by = had_echoed ? change + 2 * int(zy::ReplyRule::kEvidenceCalls) : change + 1;
        const bool switched = i >= change && (i <= shown_by || !followed);
        // A drop that moves the numbers further behind costs the calls that
        // show the new distance.
        const int drop_cost = server.drops_count ? int(zy::ReplyRule::kEvidenceCalls) : 2;
        const bool after_drop = server.dropped >= 0 && i > server.dropped && i <= server.dropped + drop_cost;
        EXPECT_TRUE(switched || after_drop) << "a call failed after the numbers had stopped being the requests'";
        continue;
      }
      EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const Bytes& m) {
        return m.size() >= 28 && CodeOf(m) == (code | 0x8000) && U32(m, 24) == tag;
      })) << "the call ended before its own reply came";
    }
    const int bound = !followed ? calls : had_echoed ? int(zy::ReplyRule::kEvidenceCalls) : 1;
    EXPECT_LE(failed, bound + (server.dropped < 0 ? 0 : server.drops_count ? int(zy::ReplyRule::kEvidenceCalls) : 2));
    set_policies({false, 0ms});
  }
  sim_->SetSequenceMode(Mode::kEcho);
  sim_->SetGap(20ms);
}

// After a lost reply the status queries name the lost request by its own
// number, also when a request of another sender went out meanwhile (the
// counter is shared): another thread's, or the library's own DHCP poll's
// counter read. The first query names the lost request, the second the
// first query.
TEST_F(Sequence, StatusQueriesNameTheLostRequestWhateverWasSentMeanwhile) {
  // A counter read of (2,2) that went out after `after`.
  const auto read_after = [](Clock::time_point after) {
    return [after](const Frames& frames) {
      return std::any_of(frames.begin(), frames.end(), [&](const zysim::ReceivedFrame& f) {
        return f.at > after && CodeOf(f.bytes) == 12 && f.bytes[22] == 2 && f.bytes[23] == 2;
      });
    };
  };
  const struct Sender {
    const char* name;
    // Runs the lost start while the other sender sends; false when its
    // request did not go out in time to show the case (the caller tries again).
    std::function<void(zysim::ChassisServerSim&)> run;
  } senders[] = {
      {"another thread",
       [](zysim::ChassisServerSim& sim) {
         std::atomic<int> other_result{-1};
         std::thread other([&] {
           // While the start waits for its reply: one request to another port.
           if (!sim.WaitFor([](const auto& frames) {
                 return std::any_of(frames.begin(), frames.end(), [](const zysim::ReceivedFrame& f) {
                   return CodeOf(f.bytes) == kStartTx && U16(f.bytes, 10) == 0;
                 });
               }, 2s))
             return;
           other_result = PortRequest(2, 2, 12, 2);
         });
         EXPECT_EQ(Zy_Tq611_StartTxPkt(1, 4, 1, ZyStartTxRecord{}), 0);
         other.join();
         EXPECT_EQ(other_result, 1);
       }},
      {"the DHCP poll",
       [&read_after](zysim::ChassisServerSim& sim) {
         // The poll reads about once a second (not scaled); the start waits
         // 200 ms: it goes out shortly before the next read.
         const auto since = Clock::now();
         Zy_SYS_StartDHCPServer(1, 2, 2);
         ASSERT_TRUE(sim.WaitFor(read_after(since), 3s)) << "the poll reads nothing";
         std::this_thread::sleep_for(900ms);
         sim.ClearReceived();
         EXPECT_EQ(Zy_Tq611_StartTxPkt(1, 4, 1, ZyStartTxRecord{}), 0);
         Zy_SYS_StopDHCPServer();
       }},
  };
  for (const Sender& sender : senders) {
    SCOPED_TRACE(sender.name);
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
      Reconnect(Mode::kEcho);
      if (HasFatalFailure()) return;
      sim_->SetReplyPolicy(1, 4, 1, kStartTx, {true, 0ms});
      sim_->SetStatusQueryAnswers(1, 4, 1, {Answer::kNo, Answer::kNo});
      sender.run(*sim_);
      if (HasFatalFailure()) return;
      std::vector<zysim::ReceivedFrame> starts;
      for (const auto& f : Requests(kStartTx))
        if (U16(f.bytes, 10) == 0) starts.push_back(f);
      ASSERT_EQ(starts.size(), 1u);
      const auto queries = QueriesOf(Requests(kStartTx));
      ASSERT_EQ(queries.size(), 2u);
      const uint32_t lost = U32(starts[0].bytes, 4);
      EXPECT_EQ(U32(queries[0].bytes, 24), lost) << "the first query names the lost start";
      EXPECT_EQ(U32(queries[1].bytes, 24), U32(queries[0].bytes, 4)) << "the second names the first query";
      for (const auto& q : queries) {
        EXPECT_EQ(U16(q.bytes, 0), kStartTx);
        EXPECT_EQ(q.bytes[22], 4);
        EXPECT_EQ(q.bytes[23], 1);
      }
      // The case is shown when the other sender's request took a number
      // between the start's and the first query's.
      for (const auto& f : Requests(12))
        if (f.bytes[22] == 2 && f.bytes[23] == 2 && starts[0].at < f.at && f.at < queries[0].at) {
          EXPECT_GT(U32(f.bytes, 4), lost);
          EXPECT_LT(U32(f.bytes, 4), U32(queries[0].bytes, 4));
          shown = true;
        }
    }
    EXPECT_TRUE(shown) << "the other sender's request never went out between the start and its query";
  }
  sim_->SetReplyPolicy(1, 4, 1, kStartTx, {false, 0ms});
  sim_->SetStatusQueryAnswers(1, 4, 1, {});
}

// What a reply may be that comes for (3, 1) while a request of its code
// waits there, on an echoing server; the request's own reply never comes.
struct Stray {
  const char* what;
  bool first_answered;  // the request whose number the stray reply carries was answered
  uint8_t first_slot, first_port;  // where that request went
};
const Stray kStrays[] = {
    {"the late reply of a request that gave up", false, 3, 1},
    {"a copy of an answered reply", true, 3, 1},
};

// A port list in the middle of the connection names the same ports: what
// the connection knows of them lasts. A late reply or a copy that comes after
// it answers no request, and the server is still known to echo (a later late
// reply answers nothing either).
TEST_F(Sequence, APortListInTheMiddleKeepsWhatTheConnectionKnowsOfItsPorts) {
  constexpr uint16_t kRead = 12;
  // A request that is to be answered waits 2 s (scaled): a loaded machine
  // that holds the process a while fails none of them. One that is not
  // answered waits 100 ms (scaled), the length of the test.
  constexpr uint8_t kAnswered = 20, kNot = 1;
  for (const Stray& stray : kStrays) {
    SCOPED_TRACE(stray.what);
    Reconnect(Mode::kEcho);
    if (HasFatalFailure()) return;
    const zysim::ReplyPolicy answered = Answered(), dropped = Dropped();
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(TaggedRequest(3, 1, kRead, kAnswered, 0x61000000 + i), 1);
    Bytes first;
    sim_->SetReplyPolicy(1, 3, 1, kRead, stray.first_answered ? answered : dropped);
    ASSERT_EQ(TaggedRequest(3, 1, kRead, stray.first_answered ? kAnswered : kNot, 0x61000010, &first),
              stray.first_answered ? 1 : 0);
    ASSERT_FALSE(first.empty());
    PortListAgain();
    if (HasFatalFailure()) return;
    sim_->SetReplyPolicy(1, 3, 1, kRead, dropped);
    EXPECT_EQ(WhileWaiting(zysim::EncodeReply(first.data(), first.size(), 88), 3, 1, kRead,
                           [&] { return TaggedRequest(3, 1, kRead, kNot, 0x61000020); }),
              0)
        << "answered by another request's reply";
    // A late reply after a second port list: the finding about the numbers lasts.
    Bytes lost;
    EXPECT_EQ(TaggedRequest(3, 1, kRead, kNot, 0x61000030, &lost), 0);
    ASSERT_FALSE(lost.empty());
    PortListAgain();
    if (HasFatalFailure()) return;
    EXPECT_EQ(WhileWaiting(zysim::EncodeReply(lost.data(), lost.size(), 88), 3, 1, kRead,
                           [&] { return TaggedRequest(3, 1, kRead, kNot, 0x61000040); }),
              0)
        << "the late reply answered a later request";
    sim_->SetReplyPolicy(1, 3, 1, kRead, answered);
    EXPECT_EQ(TaggedRequest(3, 1, kRead, kAnswered, 0x61000050), 1);
  }
  sim_->SetReplyPolicy(1, 3, 1, kRead, {false, 0ms});
}

// A transmit-end notice that came stays pending across a port list that
// still names its ports.
TEST_F(Sequence, APortListInTheMiddleKeepsATransmitEndThatCame) {
  Reconnect(Mode::kEcho);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Zy_SetupGroup(1, kGroupPorts, 0, 0, 0, kGroup), 1);
  sim_->SetTransmitEndAfter(10ms);
  CallbackRecorder::Instance().Clear();
  ASSERT_EQ(Zy_StartTxPkt(kGroup, 0), 1);
  ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
      [](const std::vector<Bytes>& m) {
        return std::count_if(m.begin(), m.end(), [](const Bytes& b) { return CodeOf(b) == 0x0300; }) == 3;
      },
      2s));
  sim_->SetTransmitEndAfter(-1ms);
  PortListAgain();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Zy_CheckTxEnd(kGroup, 1), 1);
  EXPECT_EQ(Zy_CheckTxEnd(kGroup, 0), 0) << "each notice counts once";
}

// An echoing server's late reply or copy is known however many requests of
// its port came since; and a number that no request of the port carried
// (here one of another port's) does not make the library take the server
// for one that numbers its replies itself: it answers nothing, and a late
// reply after it still answers nothing.
TEST_F(Sequence, LateRepliesAndCopiesAreKnownHoweverManyRequestsCameSince) {
  constexpr uint16_t kRead = 12;
  constexpr int kBetween = 20;  // requests of the port between, of each kind
  std::vector<Stray> strays(std::begin(kStrays), std::end(kStrays));
  strays.push_back({"the number of another port's request", true, 2, 2});
  for (const Stray& stray : strays) {
    SCOPED_TRACE(stray.what);
    Reconnect(Mode::kEcho);
    if (HasFatalFailure()) return;
    sim_->SetGap(2ms);
    const zysim::ReplyPolicy answered = Answered(), dropped = Dropped();
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(TaggedRequest(3, 1, kRead, 1, 0x62000000 + i), 1);
    Bytes first;
    sim_->SetReplyPolicy(1, stray.first_slot, stray.first_port, kRead, stray.first_answered ? answered : dropped);
    ASSERT_EQ(TaggedRequest(stray.first_slot, stray.first_port, kRead, 1, 0x62000010, &first),
              stray.first_answered ? 1 : 0);
    ASSERT_FALSE(first.empty());
    // Requests that were answered and requests that gave up at once.
    sim_->SetReplyPolicy(1, 3, 1, kRead, answered);
    for (int i = 0; i < kBetween; ++i) ASSERT_EQ(TaggedRequest(3, 1, kRead, 1, 0x62000100 + uint32_t(i)), 1);
    sim_->SetReplyPolicy(1, 3, 1, kRead, dropped);
    for (int i = 0; i < kBetween; ++i) ASSERT_EQ(TaggedRequest(3, 1, kRead, 0, 0x62000180 + uint32_t(i)), 0);
    sim_->SetReplyPolicy(1, 3, 1, kRead, dropped);
    Bytes stray_reply = zysim::EncodeReply(first.data(), first.size(), 88);
    stray_reply[22] = 3, stray_reply[23] = 1;
    EXPECT_EQ(WhileWaiting(stray_reply, 3, 1, kRead, [&] { return TaggedRequest(3, 1, kRead, 1, 0x62000200); }), 0)
        << "answered by another request's reply";
    EXPECT_EQ(LateReplyWhileTheNextWaits(kRead, 0x62000300, 0x62000400), 0)
        << "the late reply answered a later request";
    sim_->SetReplyPolicy(1, 3, 1, kRead, answered);
    EXPECT_EQ(TaggedRequest(3, 1, kRead, 1, 0x62000500), 1);
    sim_->SetReplyPolicy(1, 2, 2, kRead, {false, 0ms});
  }
  sim_->SetReplyPolicy(1, 3, 1, kRead, {false, 0ms});
  sim_->SetGap(20ms);
}

// A server that puts its own numbers in some replies leaves port and code
// to decide; still, a reply that carries the number of an earlier request
// of its port and code that had no answer is that request's late reply,
// and answers nothing.
TEST_F(Sequence, WhereTheServerNumbersSomeRepliesALateReplyCarryingItsRequestsNumberAnswersNothing) {
  constexpr uint16_t kRead = 12;
  Reconnect(Mode::kEchoOrOwn);
  if (HasFatalFailure()) return;
  sim_->SetGap(2ms);
  for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(TaggedRequest(3, 1, kRead, 1, 0x64000000 + i), 1) << i;
  sim_->SetReplyPolicy(1, 3, 1, kRead, Dropped());
  EXPECT_EQ(LateReplyWhileTheNextWaits(kRead, 0x64000100, 0x64000200), 0)
      << "the late reply answered a later request";
  sim_->SetReplyPolicy(1, 3, 1, kRead, Answered());
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(TaggedRequest(3, 1, kRead, 1, 0x64000300 + i), 1) << i;
  sim_->SetReplyPolicy(1, 3, 1, kRead, {false, 0ms});
  sim_->SetSequenceMode(Mode::kEcho);
  sim_->SetGap(20ms);
}

// On a server that has shown that it echoes, the replies of requests that
// gave up answer no later request however late they come, also after their
// records' life: two of them in a row, with no echoed answer between, are no
// sign of a server that numbers its replies itself. (The records' life is
// shortened to 50 ms here; it is a minute, scaled.)
TEST_F(Sequence, AnEchoingServersRepliesOlderThanTheirRecordsAnswerNoLaterRequest) {
  constexpr uint16_t kRead = 12;
  Reconnect(Mode::kEcho);
  if (HasFatalFailure()) return;
  sim_->SetGap(2ms);
  {
    std::lock_guard lock(zy::Lib().mutex);
    zy::Lib().reply_rule.book().Clear(zy::BookMilliseconds(), 50);
  }
  const zysim::ReplyPolicy answered = Answered(), dropped = Dropped();
  sim_->SetReplyPolicy(1, 3, 1, kRead, answered);
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(TaggedRequest(3, 1, kRead, 1, 0x63000000 + i), 1);
  sim_->SetReplyPolicy(1, 3, 1, kRead, dropped);
  Bytes gave_up[2];
  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(TaggedRequest(3, 1, kRead, 1, 0x63000100 + i, &gave_up[i]), 0);
    ASSERT_FALSE(gave_up[i].empty());
  }
  std::this_thread::sleep_for(100ms);
  for (uint32_t i = 0; i < 2; ++i)
    EXPECT_EQ(WhileWaiting(zysim::EncodeReply(gave_up[i].data(), gave_up[i].size(), 88), 3, 1, kRead,
                           [&] { return TaggedRequest(3, 1, kRead, 1, 0x63000200 + i); }),
              0)
        << "the reply of request " << i << " that gave up answered a later request";
  sim_->SetReplyPolicy(1, 3, 1, kRead, answered);
  EXPECT_EQ(TaggedRequest(3, 1, kRead, 1, 0x63000300), 1);
  sim_->SetReplyPolicy(1, 3, 1, kRead, {false, 0ms});
  sim_->SetGap(20ms);
}

// Two threads, each on a port of its own and each calling two codes in
// turn, on a server that echoes and then trails by a multiple of four: each
// trailing number names an earlier request of the same port and code, as
// the late reply of a slow echoing server would, and the two threads'
// requests overlap. None of those replies answers a call.
TEST_F(Sequence, OverlappingThreadsOnAServerThatFallsBehindByAMultipleOfTheirPortsAndCodesGetOnlyTheirOwnReplies) {
  constexpr uint16_t kRead = 12, kOtherCode = kLinkStatus;
  for (const uint32_t behind : {8u, 12u}) {
    SCOPED_TRACE(behind);
    Reconnect(Mode::kEcho);
    if (HasFatalFailure()) return;
    sim_->SetTrailingNumbers(behind, 12);
    sim_->SetGap(1ms);
    const std::pair<uint8_t, uint8_t> ports[] = {{2, 1}, {3, 1}};
    constexpr int kCalls = 14;
    std::atomic<int> answered{0}, foreign{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        const auto [slot, port] = ports[t];
        for (int i = 0; i < kCalls; ++i) {
          const uint16_t code = i % 2 ? kOtherCode : kRead;
          const uint32_t tag = 0x65000000u | uint32_t(t) << 16 | uint32_t(i);
          uint8_t payload[4];
          zy::StoreU32(payload, tag);
          zy::PortRequest r;
          r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = 1;
          r.payload = payload, r.payload_size = sizeof payload;
          zysim::ReplyPolicy policy;
          policy.echo_payload = true;
          sim_->SetReplyPolicy(1, slot, port, code, policy);
          if (zy::SendPortRequest(r) != 1) continue;
          ++answered;
          const auto got = CallbackRecorder::Instance().Messages();
          if (!std::any_of(got.begin(), got.end(), [&](const Bytes& m) {
                return m.size() >= 28 && CodeOf(m) == (code | 0x8000) && U32(m, 24) == tag;
              }))
            ++foreign;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(foreign.load(), 0) << "calls that succeeded on another request's reply, of " << answered.load();
    // The twelve echoed replies at least. Where the threads' requests do not
    // alternate, a trailing number names the other port's request, and once
    // five calls have shown such numbers the library follows them.
    EXPECT_GE(answered.load(), 10);
    for (auto [slot, port] : ports)
      for (const uint16_t code : {kRead, kOtherCode}) sim_->SetReplyPolicy(1, slot, port, code, {false, 0ms});
    sim_->SetGap(20ms);
  }
  sim_->SetSequenceMode(Mode::kEcho);
}

// Threads that call without pause on a server that drops some requests,
// answers some late (later than the wait) and some twice: every call that
// succeeds had its own reply (its tag) when it returned, however many
// requests of its port came between a reply's request and the reply, and
// whether the server echoes the requests' numbers, trails them from its
// first reply, or echoes a few and then trails (its threads' requests
// overlap, so the library meets the new distance on several requests at
// once, before any of them has ended).
TEST_F(Sequence, UnpacedThreadsOnAFaultyServerGetOnlyTheirOwnReplies) {
  constexpr uint16_t kRead = 12;
  const struct {
    const char* name;
    uint32_t behind, echoed_first;  // behind 0: an echoing server
  } servers[] = {
      {"echoing", 0, 0},
      {"one behind from its first reply", 1, 0},
      {"echoes four replies, then one behind", 1, 4},
  };
  for (const auto& server : servers) {
    SCOPED_TRACE(server.name);
    Reconnect(Mode::kEcho);
    if (HasFatalFailure()) return;
    if (server.behind) sim_->SetTrailingNumbers(server.behind, server.echoed_first);
    sim_->SetGap(1ms);
    const std::pair<uint8_t, uint8_t> ports[] = {{2, 1}, {2, 2}, {3, 1}, {4, 1}};
    uint32_t seed = 1;
    for (auto [slot, port] : ports) {
      zysim::ReplyPolicy policy;
      policy.echo_payload = true;
      policy.drop_percent = 4, policy.late_percent = 5, policy.copy_percent = 6;
      policy.late_min = 250ms, policy.late_max = 450ms;  // the wait is 100 ms
      policy.copy_gap = 200ms;
      policy.seed = seed++;
      sim_->SetReplyPolicy(1, slot, port, kRead, policy);
    }
    constexpr int kThreads = 6, kCalls = 60;
    const ThreadedCalls calls = CallFromThreads(ports, kThreads, kCalls, 0x63000000u);
    EXPECT_EQ(calls.foreign, 0) << "calls that succeeded before their own reply came, of " << calls.answered;
    EXPECT_GT(calls.answered, kThreads * kCalls / 2);
    // What is still on its way ends with the connection.
    for (auto [slot, port] : ports) sim_->SetReplyPolicy(1, slot, port, kRead, {false, 0ms});
    sim_->SetGap(20ms);
  }
}

// An echoing server whose replies come late, 1.1 to 1.6 waits after their
// requests, to threads that call without pause on ports of their own: each
// late reply comes while the next call of its port waits, and two or three
// such calls in a row look like a server whose numbers trail. None of them
// answers a later call, and a call whose own reply comes in its wait
// succeeds.
TEST_F(Sequence, AnEchoingServersLateRepliesAnswerNoCallOfAnyThread) {
  constexpr uint16_t kRead = 12;
  Reconnect(Mode::kEcho);
  if (HasFatalFailure()) return;
  sim_->SetGap(1ms);
  const std::pair<uint8_t, uint8_t> ports[] = {{2, 1}, {2, 2}, {3, 1}, {4, 1}};
  uint32_t seed = 11;
  for (auto [slot, port] : ports) {
    zysim::ReplyPolicy policy;
    policy.echo_payload = true;
    policy.late_percent = 30;
    policy.late_min = 110ms, policy.late_max = 160ms;  // the wait is 100 ms
    policy.seed = seed++;
    sim_->SetReplyPolicy(1, slot, port, kRead, policy);
  }
  constexpr int kCalls = 60;
  const ThreadedCalls calls = CallFromThreads(ports, 4, kCalls, 0x66000000u);
  EXPECT_EQ(calls.foreign, 0) << "calls that succeeded on another request's late reply, of " << calls.answered;
  // About 70 % are answered in their wait.
  EXPECT_GT(calls.answered, 4 * kCalls / 2);
  for (auto [slot, port] : ports) sim_->SetReplyPolicy(1, slot, port, kRead, {false, 0ms});
  sim_->SetGap(20ms);
}

// Sixteen ports, a thread on each: the callers of the runs the numbering
// evidence is about.
class SixteenPorts : public Sequence {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    std::vector<zysim::SimPort> ports = {{1, 1, 1, 200, 0}};
    for (uint8_t slot = 2; slot <= 3; ++slot)
      for (uint8_t port = 1; port <= 8; ++port) ports.push_back({1, slot, port, 88, 0});
    return ports;
  }
  static std::pair<uint8_t, uint8_t> PortOf(int t) { return {uint8_t(2 + t / 8), uint8_t(1 + t % 8)}; }
  // A new connection, its numbering echoed, every port locked and its reads
  // answered by `policy` (a seed of its own for each port).
  void ConnectAll(zysim::ReplyPolicy policy) {
    ConnectAndLock(Mode::kEcho, 0xFFFF);  // slots 2 and 3, ports 1-8
    if (HasFatalFailure()) return;
    for (int t = 0; t < 16; ++t) {
      const auto [slot, port] = PortOf(t);
      ASSERT_EQ(State(1, slot, port), 2);
      policy.seed = uint32_t(100 + t);
      sim_->SetReplyPolicy(1, slot, port, kRead, policy);
    }
    sim_->SetGap(1ms);
    sim_->ClearReceived();
  }
  void TearDown() override {
    sim_->SetGap(20ms);
    Sequence::TearDown();
  }
  static constexpr uint16_t kRead = 12;
  struct Result {
    int thread;
    bool after;    // began once `changed` was set
    bool ok, own;  // succeeded; with its own reply (its tag) at the callback when it returned
  };
  // A thread on each port calls without pause (reads waiting `seconds`,
  // scaled) until `stop` (or `calls_each` calls), each read carrying a tag
  // of its own; `calls_after[t]` counts thread t's calls that began once
  // `changed` was set and have ended.
  std::vector<Result> CallUntil(const std::atomic<bool>& stop, uint8_t seconds, int calls_each = -1,
                                const std::atomic<bool>* changed = nullptr,
                                std::atomic<int>* calls_after = nullptr) {
    std::mutex results_mutex;
    std::vector<Result> results;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&, t] {
        const auto [slot, port] = PortOf(t);
        for (uint32_t i = 0; !stop && (calls_each < 0 || int(i) < calls_each); ++i) {
          const uint32_t tag = 0x68000000u | uint32_t(t) << 16 | i;
          uint8_t payload[4];
          zy::StoreU32(payload, tag);
          zy::PortRequest r;
          r.chassis = 1, r.slot = slot, r.port = port, r.code = kRead, r.seconds = seconds;
          r.payload = payload, r.payload_size = sizeof payload;
          const bool after = changed && changed->load();
          const bool ok = zy::SendPortRequest(r) == 1;
          bool own = false;
          if (ok) {
            own = CallbackRecorder::Instance().AnyRecent([&](const Bytes& m) {
              return m.size() >= 28 && CodeOf(m) == (kRead | 0x8000) && U32(m, 24) == tag;
            });
          }
          {
            std::lock_guard lock(results_mutex);
            results.push_back({t, after, ok, own});
          }
          if (after && calls_after) ++calls_after[t];
        }
      });
    }
    for (auto& t : threads) t.join();
    return results;
  }
  static zy::ReplyRule::Numbering NumberingNow() {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().reply_rule.numbering();
  }
};

// An echoing server that now and then puts a number of no request into a
// reply (that call fails) and sends a fifth of its replies four times, 30
// ms apart, over the whole run, to a thread on each of sixteen ports: the
// strays come apart, each among replies that echo their requests, so they
// never show a new numbering, and no copy answers a later call.
TEST_F(SixteenPorts, AnEchoingServersStraysAndCopiesOverTheConnectionsLifeAnswerNoCallOfAnyThread) {
  zysim::ReplyPolicy policy;
  policy.echo_payload = true;
  policy.stray_percent = 2;
  policy.copy_percent = 20, policy.drawn_copies = 4, policy.copy_gap = 30ms;
  ConnectAll(policy);
  if (HasFatalFailure()) return;
  std::atomic<bool> stop{false};
  constexpr int kCalls = 40;
  const std::vector<Result> results = CallUntil(stop, 5, kCalls);
  int answered = 0, foreign = 0;
  for (const Result& r : results) {
    answered += r.ok;
    foreign += r.ok && !r.own;
  }
  EXPECT_EQ(foreign, 0) << "calls that succeeded on another request's reply, of " << answered;
  EXPECT_GT(answered, 16 * kCalls / 2);
  EXPECT_EQ(int(NumberingNow()), int(zy::ReplyRule::Numbering::kEchoes));
}

// An echoing server that changes to one number in every reply, to a thread
// on each of sixteen ports: the number of an earlier request of one of the
// ports, or of none. The calls that show the change fail, kEvidenceCalls of
// them at most (a call's wait, 3 s, is long enough for its reply however
// busy the host is); then every port's calls succeed, also the port whose
// request the number named: each thread's last three calls.
TEST_F(SixteenPorts, AnEchoingServerThatChangesToOneNumberIsFollowedOnEveryPortWithinTheBound) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "a port's earlier request" : "no request");
    zysim::ReplyPolicy policy;
    policy.echo_payload = true;
    ConnectAll(policy);
    if (HasFatalFailure()) return;
    Bytes first;
    ASSERT_EQ(TaggedRequest(2, 1, kRead, 30, 0x68FFFFFFu, &first), 1);
    ASSERT_GE(first.size(), 8u);
    const uint32_t constant = named ? U32(first, 4) : 0x7ABCDEF0u;
    std::atomic<bool> stop{false}, changed{false};
    std::atomic<int> calls_after[16] = {};
    std::thread server([&] {
      std::this_thread::sleep_for(300ms);
      sim_->SetConstantNumber(constant);
      changed = true;
      // Until every thread has made four calls since (the evidence calls
      // end with their waits), or for long past what that takes.
      const auto give_up = Clock::now() + 60s;
      while (Clock::now() < give_up &&
             !std::all_of(std::begin(calls_after), std::end(calls_after), [](const auto& n) { return n >= 4; }))
        std::this_thread::sleep_for(10ms);
      stop = true;
    });
    const std::vector<Result> results = CallUntil(stop, 30, -1, &changed, calls_after);
    server.join();
    int failed = 0, foreign = 0;
    std::vector<std::vector<bool>> after(16);
    for (const Result& r : results) {
      failed += !r.ok;
      foreign += r.ok && !r.own;
      if (r.after) after[size_t(r.thread)].push_back(r.ok);
    }
    EXPECT_LE(failed, int(zy::ReplyRule::kEvidenceCalls)) << "of " << results.size() << " calls";
    EXPECT_EQ(foreign, 0);
    for (int t = 0; t < 16; ++t) {
      const auto& calls = after[size_t(t)];
      ASSERT_GE(calls.size(), 4u) << "port " << t;
      EXPECT_TRUE(std::all_of(calls.end() - 3, calls.end(), [](bool ok) { return ok; })) << "port " << t << " is not followed";
    }
    EXPECT_EQ(int(NumberingNow()), int(zy::ReplyRule::Numbering::kPortAndCode));
  }
}

}  // namespace
