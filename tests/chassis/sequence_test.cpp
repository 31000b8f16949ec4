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
    ASSERT_EQ(Zy_ForceLockPortStatus(1, kAllPorts, 0, 0, 0), 1);
    ASSERT_EQ(State(1, 4, 1), 2);
    sim_->ClearReceived();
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
  } servers[] = {
      {"echoes the request's number", Mode::kEcho, false},
      {"puts 0 everywhere", Mode::kZero, false},
      {"echoes in every other reply, 0 in the others", Mode::kEchoInSome, false},
      {"counts its own messages", Mode::kOwnCounter, false},
      {"puts 1 everywhere", Mode::kConstantOne, false},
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
    for (const Call& call : calls) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(call.name) + (round ? ", again" : ""));
        if (call.arrange) call.arrange(*sim_);
        sim_->ClearReceived();
        EXPECT_EQ(call.run(), call.result);
        if (call.check) call.check(Requests());
      }
    }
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

// After a lost reply the status queries name the lost request by its own
// number, also when another thread has sent a request meanwhile (the
// counter is shared): the first query the lost request's, the second the
// first query's.
TEST_F(Sequence, StatusQueriesNameTheLostRequestWhateverWasSentMeanwhile) {
  Reconnect(Mode::kEcho);
  if (HasFatalFailure()) return;
  sim_->SetReplyPolicy(1, 4, 1, kStartTx, {true, 0ms});
  sim_->SetStatusQueryAnswers(1, 4, 1, {Answer::kNo, Answer::kNo});
  std::atomic<int> other_result{-1};
  std::thread other([&] {
    // While the start waits for its reply: one request to another port.
    if (!sim_->WaitFor([](const auto& frames) {
          return std::any_of(frames.begin(), frames.end(), [](const zysim::ReceivedFrame& f) {
            return CodeOf(f.bytes) == kStartTx && U16(f.bytes, 10) == 0;
          });
        }, 2s))
      return;
    other_result = PortRequest(2, 2, kLinkStatus, 2);
  });
  EXPECT_EQ(Zy_Tq611_StartTxPkt(1, 4, 1, ZyStartTxRecord{}), 0);
  other.join();
  EXPECT_EQ(other_result, 1);
  std::vector<zysim::ReceivedFrame> starts;
  for (const auto& f : Requests(kStartTx))
    if (U16(f.bytes, 10) == 0) starts.push_back(f);
  ASSERT_EQ(starts.size(), 1u);
  const auto between = Requests(kLinkStatus);
  ASSERT_EQ(between.size(), 1u);
  const auto queries = QueriesOf(Requests(kStartTx));
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_LT(between[0].at, queries[0].at) << "the other request was not sent in between: the case is not shown";
  const uint32_t lost = U32(starts[0].bytes, 4);
  EXPECT_EQ(U32(queries[0].bytes, 24), lost) << "the first query names the lost start";
  EXPECT_EQ(U32(queries[1].bytes, 24), U32(queries[0].bytes, 4)) << "the second names the first query";
  for (const auto& q : queries) {
    EXPECT_EQ(U16(q.bytes, 0), kStartTx);
    EXPECT_EQ(q.bytes[22], 4);
    EXPECT_EQ(q.bytes[23], 1);
  }
  sim_->SetReplyPolicy(1, 4, 1, kStartTx, {false, 0ms});
}

}  // namespace
