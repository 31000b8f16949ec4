// What the traffic-module families do when a reply does not come: status
// queries, the extra wait after a "yes", the command log records, stop and
// link loss. The library's waits run scaled (see CMakeLists.txt) except in
// the RealTime test.
#include <functional>
#include <thread>

#include "family_fixture.h"

namespace family_test {
namespace {

using Answer = zysim::ChassisServerSim::QueryAnswer;

class FamilyRecovery : public FamilySim {
 protected:
  int Index(const char* name) {
    for (int f = 0; f < kFamilyCount; ++f)
      if (std::string(kFamilies[f].name) == name) return f;
    return -1;
  }
  void DropReplies(int f, uint16_t code) { sim_->SetReplyPolicy(1, SlotOf(f), kOwn, code, {true, 0ms}); }
  static std::vector<Bytes> Queries(const std::vector<Bytes>& requests) {
    std::vector<Bytes> out;
    for (const auto& r : requests)
      if (U16(r, 10) == 128) out.push_back(r);
    return out;
  }
  // Lost start of Gw244GG: two queries, the first naming the lost request,
  // the second the first query; both end with "no" (no status word kept).
  void LostGwStart() {
    const int f = Index("Gw244GG");
    DropReplies(f, 4);
    const auto begin = Clock::now();
    EXPECT_EQ(Zy_Gw244GG_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}), 0);
    EXPECT_GE(Clock::now() - begin, ScaledSeconds(4) - 30ms) << "2 s, then two 1-s query waits";
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto queries = Queries(requests);
    ASSERT_EQ(queries.size(), 2u);
    const uint32_t lost = U32(requests[0], 4);
    for (const auto& q : queries) {
      EXPECT_EQ(U16(q, 0), 4) << "the lost request's code";
      EXPECT_EQ(U16(q, 8), 56);
    }
    EXPECT_EQ(U32(queries[0], 4), lost + 1);
    EXPECT_EQ(U32(queries[0], 24), lost);
    EXPECT_EQ(U32(queries[1], 4), lost + 2);
    EXPECT_EQ(U32(queries[1], 24), lost + 1);
    EXPECT_EQ(Entry(f).answered, 0) << "the start was not acknowledged";
    EXPECT_TRUE(CommandLog().empty());
  }
};

TEST_F(FamilyRecovery, LostStartOfGw244GGAsksTwice) { LostGwStart(); }

TEST_F(FamilyRecovery, RealTimeLostStartOfGw244GGAsksTwice) { LostGwStart(); }

TEST_F(FamilyRecovery, StatusQueryAnswersOfTq611) {
  struct Row {
    std::vector<Answer> answers;
    size_t queries;
    double at_least_seconds;  // scaled
  };
  const Row rows[] = {
      {{Answer::kYes}, 1, 2},              // "yes" at once: 0 without a second query
      {{Answer::kNo, Answer::kYes}, 2, 4},  // the second "yes" adds one more 2-s wait
      {{Answer::kNo, Answer::kNo}, 2, 2},
      {{Answer::kNone}, 2, 4},             // two silent queries, 1 s each
  };
  const int f = Index("Tq611");
  DropReplies(f, 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answers.size());
    sim_->SetStatusQueryAnswers(1, SlotOf(f), kOwn, row.answers);
    sim_->ClearReceived();
    const auto begin = Clock::now();
    EXPECT_EQ(Zy_Tq611_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}), 0);
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, ScaledSeconds(row.at_least_seconds) - 30ms);
    EXPECT_EQ(Queries(Requests()).size(), row.queries);
    EXPECT_EQ(Entry(f).answered, 1) << "Tq60x families leave the answered flag alone";
  }
  EXPECT_TRUE(CommandLog().empty());
}

// After a "yes" the extra wait is for the lost request's own reply: when
// that comes late it ends the wait (the result stays 0), although it
// answers no new request. Real time: the late reply must fall inside that
// wait on a loaded machine too.
TEST_F(FamilyRecovery, RealTimeLateReplyOfTheLostRequestEndsTheWaitAfterAYes) {
  const int f = Index("Tq611");
  sim_->SetStatusQueryAnswers(1, SlotOf(f), kOwn, {Answer::kNo, Answer::kYes});
  sim_->SetReplyFault(1, SlotOf(f), kOwn, 4, zysim::ChassisServerSim::ReplyFault::kLate, 2500ms);
  const auto begin = Clock::now();
  EXPECT_EQ(Zy_Tq611_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}), 0);
  const auto took = Clock::now() - begin;
  EXPECT_EQ(Queries(Requests()).size(), 2u);
  EXPECT_GE(took, 2400ms);
  EXPECT_LT(took, 3500ms) << "the extra wait ran to its end: the lost request's reply did not count";
}

TEST_F(FamilyRecovery, OperationsWithoutQueries) {
  struct Row {
    const char* family;
    std::function<int(int f)> call;
    uint16_t code;
  };
  const Row rows[] = {
      {"Tq601", [](int f) { return Zy_Tq601_StopTxPkt(1, SlotOf(f), kOwn); }, 5},
      {"Tq601", [](int f) { return Zy_Tq601_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}); }, 4},
      {"Tq661", [](int f) { return Zy_Tq661_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}); }, 4},
      {"Tq731", [](int f) { return Zy_Tq731_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}); }, 4},
      {"Tq731", [](int f) { return Zy_Tq731_StartIMIXTxPkt(1, SlotOf(f), kOwn, ZyImixRecord{}); }, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const int f = Index(row.family);
    DropReplies(f, row.code);
    sim_->SetStatusQueryAnswers(1, SlotOf(f), kOwn, {Answer::kYes});
    sim_->ClearReceived();
    zy::ClearCommandLogForTest();
    const auto begin = Clock::now();
    EXPECT_EQ(row.call(f), 0);
    EXPECT_GE(Clock::now() - begin, ScaledSeconds(2) - 30ms);
    EXPECT_EQ(Requests().size(), 1u) << "no status query";
    const auto log = CommandLog();
    if (!kFamilies[f].newer) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "No ACK Error");
    EXPECT_EQ(log[0].code, 0x8000u | row.code);
    EXPECT_EQ(log[0].card, kFamilies[f].card);
  }
}

TEST_F(FamilyRecovery, SilentServerLeavesThreeNoAckRecords) {
  const int f = Index("Tq671");
  DropReplies(f, 4);
  sim_->SetStatusQueryAnswers(1, SlotOf(f), kOwn, {Answer::kNone});
  EXPECT_EQ(Zy_Tq671_StartTxPkt(1, SlotOf(f), kOwn, ZyStartTxRecord{}), 0);
  EXPECT_EQ(Queries(Requests()).size(), 2u);
  const auto log = CommandLog();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& l : log) {
    EXPECT_EQ(l.text, "No ACK Error");
    EXPECT_EQ(l.code, 0x8004u);
    EXPECT_EQ(l.card, 67);
  }
  EXPECT_EQ(Entry(f).sent, 1);
  EXPECT_EQ(Entry(f).answered, 0);
}

TEST_F(FamilyRecovery, StopEndsTheWaitAtOnceWithoutRecord) {
  const int f = Index("Tq681");
  DropReplies(f, 5);
  std::thread stopper([] {
    std::this_thread::sleep_for(50ms);
    Zy_SYS_StopProcess();
  });
  const auto begin = Clock::now();
  EXPECT_EQ(Zy_Tq681_StopTxPkt(1, SlotOf(f), kOwn), 0);
  stopper.join();
  EXPECT_LT(Clock::now() - begin, ScaledSeconds(2));
  EXPECT_TRUE(CommandLog().empty());
  Zy_SYS_Init_API();
}

TEST_F(FamilyRecovery, SendAfterTheLinkClosedIsRecorded) {
  sim_->ForceClose();
  const auto deadline = Clock::now() + 2s;
  for (;;) {
    {
      std::lock_guard lock(zy::Lib().mutex);
      if (!zy::Lib().link_up) break;
    }
    ASSERT_LT(Clock::now(), deadline) << "the library did not notice the closed link";
    std::this_thread::sleep_for(5ms);
  }
  const int f = Index("Tq751");
  EXPECT_EQ(Zy_Tq751_FillTxPkt_TxConfig(1, SlotOf(f), kOwn, ZyTxConfigRecord58{}), 0);
  const auto log = CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "Send Packet Error");
  EXPECT_EQ(log[0].code, 0x0003u);
  EXPECT_EQ(log[0].card, 54);
}

// TCP may split a reply: its pieces make one reply at the callback, and a
// call succeeds only once the whole reply is there. A reply whose rest
// comes after the wait, or never (the connection closes), fails the call,
// and its rest reaches the callback as no message of its own.
TEST_F(FamilyRecovery, RepliesSplitAcrossSends) {
  const int f = Index("Tq611");
  const auto wait = ScaledSeconds(2);
  const struct {
    const char* name;
    size_t split_at;
    Clock::duration pause;
    bool close;
    int result;
  } rows[] = {
      {"28 + 32", 28, 20ms, false, 1},
      {"20 + 40, cut inside the header", 20, 20ms, false, 1},
      {"the rest after the wait", 28, wait * 2, false, 0},
      {"26 bytes, then the connection closes", 26, 20ms, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.close) {
      // The closed connection leaves nothing to check after it: last.
      ASSERT_EQ(&row, &rows[std::size(rows) - 1]);
    }
    zysim::ReplyPolicy split;
    split.split_at = row.split_at;
    split.split_pause = std::chrono::duration_cast<std::chrono::milliseconds>(row.pause);
    split.close_after_split = row.close;
    sim_->SetReplyPolicy(1, SlotOf(f), kOwn, 5, split);
    CallbackRecorder::Instance().Clear();
    const auto sent = Clock::now();
    EXPECT_EQ(Zy_Tq611_StopTxPkt(1, SlotOf(f), kOwn), row.result);
    // Until the rest has come (or the connection has closed).
    std::this_thread::sleep_until(sent + row.pause + 50ms);
    std::vector<Bytes> seen;
    for (const Bytes& m : CallbackRecorder::Instance().Messages())
      if (U16(m, 0) != 0x80FE) seen.push_back(m);
    if (row.result == 1) {
      EXPECT_EQ(seen.size(), 1u) << "one reply, no piece of it on its own";
      EXPECT_TRUE(!seen.empty() && seen[0].size() == 60u && U16(seen[0], 0) == 0x8005) << "the whole reply";
    } else {
      EXPECT_TRUE(seen.empty()) << seen.size() << " messages, the first of " << seen[0].size() << " bytes";
    }
    if (row.close) continue;
    // Back in step: the next reply, whole, answers the next call.
    sim_->SetReplyPolicy(1, SlotOf(f), kOwn, 5, {});
    EXPECT_EQ(Zy_Tq611_StopTxPkt(1, SlotOf(f), kOwn), 1);
  }
}

// A transmit-end notice that came while a start waited for its lost reply
// stays pending: the status queries that follow ask about the start, they
// start nothing.
TEST_F(FamilyRecovery, StatusQueriesKeepATransmitEndThatCame) {
  sim_->SetTransmitEndAfter(10ms);
  const struct {
    const char* family;
    int (*start)(uint32_t, uint32_t, uint32_t, ZyStartTxRecord);
    int (*check)(uint32_t, uint32_t, uint32_t, uint32_t);
    size_t requests;  // the start and its status queries
  } rows[] = {
      {"Tq611", Zy_Tq611_StartTxPkt, Zy_Tq611_CheckTxEnd, 3},
      {"Tq601", Zy_Tq601_StartTxPkt, Zy_Tq601_CheckTxEnd, 1},  // no queries after its start
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.family);
    const int f = Index(row.family);
    DropReplies(f, 4);
    sim_->SetStatusQueryAnswers(1, SlotOf(f), kOwn, {Answer::kNo});
    sim_->ClearReceived();
    EXPECT_EQ(row.start(1, SlotOf(f), kOwn, ZyStartTxRecord{}), 0);
    EXPECT_EQ(Requests().size(), row.requests);
    EXPECT_EQ(row.check(1, SlotOf(f), kOwn, 0), 1) << "the notice that came is pending";
    EXPECT_EQ(row.check(1, SlotOf(f), kOwn, 0), 0) << "and taken by the look";
  }
}

// Two ports of one family: the status word that a query reads is its own
// port's. While port (1,2,1) asks about its lost start, its server says no,
// and port (1,3,1) of the same family reports a "yes" about a start of its
// own (sent from the callback as the query's reply comes, within the query's
// 100-ms look): that is no answer about (1,2,1), which asks again.
class SharedFamily : public FamilySim {
 protected:
  std::vector<uint8_t> Cards() const override { return {61, 61}; }
  static inline zysim::ChassisServerSim* sim_for_callback_ = nullptr;
  static inline int client_ = 0;
  static void YesOfTheOtherPort(unsigned char* message, unsigned int length) {
    CallbackRecorder::Callback(message, length);
    const Bytes m(message, message + length);
    if (length < 24 || U16(m, 0) != 0x8004 || U16(m, 10) != 128 || m[22] != 2) return;
    Bytes yes = chassis_test::Message(0x0004, 61, 1, 3, kOwn);
    chassis_test::Put32(yes, 24, 1);
    sim_for_callback_->Inject(client_, zysim::Channel::kCommand, yes);
  }
};

TEST_F(SharedFamily, AStatusQueryReadsItsOwnPortsWord) {
  sim_->SetReplyPolicy(1, 2, kOwn, 4, {true, 0ms});
  sim_->SetStatusQueryAnswers(1, 2, kOwn, {Answer::kNo});
  sim_for_callback_ = sim_.get();
  client_ = sim_->Clients().at(0);
  {
    std::lock_guard lock(zy::Lib().mutex);
    zy::Lib().callback = &YesOfTheOtherPort;
  }
  EXPECT_EQ(Zy_Tq611_StartTxPkt(1, 2, kOwn, ZyStartTxRecord{}), 0);
  int to_port = 0;
  for (const Bytes& r : Requests()) to_port += r[22] == 2;
  EXPECT_EQ(to_port, 3) << "the start and two queries: both said no for this port";
  int yes_seen = 0;
  for (const Bytes& m : CallbackRecorder::Instance().Messages()) yes_seen += U16(m, 0) == 0x0004 && m[22] == 3;
  EXPECT_GE(yes_seen, 1) << "the other port's yes came";
}

}  // namespace
}  // namespace family_test
