// The reply rule against wire sequences: calls that go out, the numbers of
// the replies that come while they wait, what each reply is judged, and how
// each call ends. The servers are the numberings real servers use, and the
// anomalies an echoing server shows (late replies after a stall, copies).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_rule.h"

namespace {

using zy::CallEnd;
using zy::ReplyRule;
using zy::Verdict;
using Numbering = ReplyRule::Numbering;

constexpr uint16_t kCode = 0x800C;
constexpr uint8_t kGroup = 3;
constexpr uint32_t kNow = 1000;
constexpr uint32_t kLife = 60000;

constexpr Verdict A = Verdict::kAnswers, R = Verdict::kRefused;
constexpr CallEnd kOk = CallEnd::kAnswered, kLost = CallEnd::kNoReply, kOther = CallEnd::kOther;

struct Reply {
  uint32_t number;
  Verdict verdict;
};

// One call: its number, its port (0-3) or, with `members`, the group of the
// first `members` ports; the replies that come while it waits (for its
// first port, unless `to` says another member); how it ends.
struct Reply2 {
  int to;  // member
  uint32_t number;
  Verdict verdict;
};
struct Call {
  uint32_t number;
  int port;
  std::vector<Reply> replies;
  CallEnd end;
  int members = 0;
  std::vector<Reply2> member_replies = {};
  bool numbered = true;
};

uint32_t Address(int port) { return zy::PortAddressKey(1, uint8_t(2 + port), 1); }

struct Case {
  const char* name;
  std::vector<Call> calls;
  Numbering after;
  bool distance_known = false;
  uint32_t distance = 0;
};

// N answered calls of port 0 that echo, numbered from `first`.
std::vector<Call> Echoed(uint32_t first, int n) {
  std::vector<Call> calls;
  for (int i = 0; i < n; ++i) calls.push_back({first + uint32_t(i), 0, {{first + uint32_t(i), A}}, kOk});
  return calls;
}
std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Calls of ports 0-3 in turn, numbered from `first`, each answered by its
// own number.
std::vector<Call> EchoedInTurn(uint32_t first, int n) {
  std::vector<Call> calls;
  for (int i = 0; i < n; ++i) calls.push_back({first + uint32_t(i), i % 4, {{first + uint32_t(i), A}}, kOk});
  return calls;
}

// An echoing server's slips, spread over a connection's life: now and then
// a reply carries a number of no request (its call fails), and replies come
// again after their calls were answered. Each slip comes after `echoes_between`
// answered calls on the other ports; every answered call also sees the copy
// of an earlier answer of its port first.
std::vector<Call> StraysAndCopies(uint32_t first, int strays, int echoes_between) {
  std::vector<Call> calls;
  uint32_t n = first;
  for (int s = 0; s < strays; ++s) {
    calls.push_back({n, s % 4, {{0x5A000000u + uint32_t(s) * 7919u, R}}, kLost});
    ++n;
    for (int e = 0; e < echoes_between; ++e, ++n) {
      const int port = (s + 1 + e) % 4;
      // The port's answer before: 4 calls back where the ports go in turn.
      calls.push_back({n, port, {{n - 4, R}, {n, A}}, kOk});
    }
  }
  return calls;
}

void Play(const Case& c) {
  SCOPED_TRACE(c.name);
  ReplyRule rule;
  rule.Reset(kNow - 10, kLife);
  int step = 0;
  for (const Call& call : c.calls) {
    SCOPED_TRACE("call " + std::to_string(step++) + ", number " + std::to_string(call.number));
    const int ports = call.members ? call.members : 1;
    if (call.numbered) {
      if (call.members)
        rule.book().NoteSent(call.number, zy::ReplyBook::kGroupAddress | kGroup, kCode, call.members, kNow);
      else
        rule.book().NoteSent(call.number, Address(call.port), kCode, 1, kNow);
    }
    std::vector<zy::Refusals> refusals(static_cast<size_t>(ports));
    const auto judge = [&](int member, uint32_t number, Verdict expected) {
      zy::WaitingRequest w;
      w.number = call.number;
      w.numbered = call.numbered;
      w.address = Address(call.members ? member : call.port);
      w.group = (call.members ? member : call.port) < 6 ? kGroup : 0;  // ports 0-5 are the group's
      w.reply_code = kCode;
      EXPECT_EQ(rule.Judge(w, number, refusals[static_cast<size_t>(member)], kNow), expected) << "reply " << number;
    };
    for (const Reply& r : call.replies) judge(0, r.number, r.verdict);
    for (const Reply2& r : call.member_replies) judge(r.to, r.number, r.verdict);
    zy::Refusals ended;
    ended.ports = uint32_t(ports);
    for (const auto& r : refusals) ended.Merge(r);
    rule.Ended(ended, call.end);
  }
  EXPECT_EQ(int(rule.numbering()), int(c.after));
  EXPECT_EQ(rule.distance_known(), c.distance_known);
  if (c.distance_known) {
    EXPECT_EQ(rule.distance(), c.distance);
  }
}

// A server that echoes: once two calls in a row have their own numbers back,
// a reply answers only its own request (or carries 0). None of an echoing
// server's anomalies, however many or in whatever order, makes the rule
// take another numbering.
TEST(ReplyRule, AnEchoingServersOtherNumbersNeverAnswer) {
  const Case cases[] = {
      {"copies, late replies and other numbers",
       Echoed(1, 2) + std::vector<Call>{
                          {3, 0, {{2, R}, {3, A}}, kOk},                  // a copy of 2's answer first
                          {4, 0, {}, kLost},                              // its reply late...
                          {5, 0, {{4, R}, {5, A}}, kOk},                  // ...comes during 5's wait
                          {6, 0, {{0, A}}, kOk},                          // a 0 says nothing
                          {7, 0, {{0xBADF00D, R}, {7, A}}, kOk},          // a number nothing explains
                      },
       Numbering::kEchoes},
      {"late replies one call late, four calls in a row, twice",
       Echoed(1, 2) + std::vector<Call>{
                          {3, 0, {}, kLost}, {4, 0, {{3, R}}, kLost}, {5, 0, {{4, R}}, kLost},
                          {6, 0, {{5, R}}, kLost}, {7, 0, {{6, R}}, kLost},
                          {8, 0, {{7, R}, {8, A}}, kOk},
                          {9, 0, {}, kLost}, {10, 0, {{9, R}}, kLost}, {11, 0, {{10, R}}, kLost},
                          {12, 0, {{11, R}}, kLost}, {13, 0, {{12, R}}, kLost},
                          {14, 0, {{13, R}, {14, A}}, kOk},
                      },
       Numbering::kEchoes},
      // A stall: four ports' calls give up, then the held replies come in
      // order while the next calls wait, each followed by that call's own.
      {"a stall, then what it held, in order",
       Echoed(1, 2) + std::vector<Call>{
                          {3, 0, {}, kLost}, {4, 1, {}, kLost}, {5, 2, {}, kLost}, {6, 3, {}, kLost},
                          {7, 0, {}, kLost}, {8, 1, {}, kLost}, {9, 2, {}, kLost}, {10, 3, {}, kLost},
                          {11, 0, {{3, R}, {7, R}, {11, A}}, kOk},
                          {12, 1, {{4, R}, {8, R}, {12, A}}, kOk},
                          {13, 2, {{5, R}, {9, R}}, kLost},  // its own came after its wait
                          {14, 3, {{6, R}, {10, R}, {14, A}}, kOk},
                          {15, 2, {{13, R}, {15, A}}, kOk},
                      },
       Numbering::kEchoes},
      {"late replies of calls that each refused one, at distances that wander",
       Echoed(1, 2) + std::vector<Call>{
                          {3, 0, {}, kLost}, {5, 0, {{3, R}}, kLost}, {6, 1, {}, kLost},
                          {8, 0, {{5, R}}, kLost}, {9, 1, {{6, R}}, kLost}, {12, 0, {{8, R}}, kLost},
                          {14, 1, {{9, R}}, kLost}, {15, 0, {{12, R}}, kLost}, {16, 1, {{14, R}}, kLost},
                      },
       Numbering::kEchoes},
      {"a group's late replies at its six ports in turn, each while a single-port call waits there",
       Echoed(1, 2) + std::vector<Call>{
                          {3, 0, {}, kLost, 6},
                          {4, 0, {{3, R}}, kLost}, {5, 1, {{3, R}}, kLost}, {6, 2, {{3, R}}, kLost},
                          {7, 3, {{3, R}}, kLost}, {8, 4, {{3, R}}, kLost}, {9, 5, {{3, R}}, kLost},
                          {10, 0, {{10, A}}, kOk},
                      },
       Numbering::kEchoes},
      {"a group's late replies at a member while a single-port call waits",
       Echoed(1, 2) + std::vector<Call>{
                          {3, 0, {}, kLost, 3},
                          {4, 1, {{3, R}, {4, A}}, kOk},
                          {5, 0, {{3, R}, {5, A}}, kOk, 3, {{1, 5, A}, {2, 3, R}, {2, 5, A}}},
                      },
       Numbering::kEchoes},
      {"before a request has gone out, only a 0",
       Echoed(1, 2) + std::vector<Call>{{3, 0, {{2, R}, {0xBADF00D, R}, {0, A}}, kOk, 0, {}, false}},
       Numbering::kEchoes},
      {"an echoing server with 0 in every other reply",
       std::vector<Call>{{1, 0, {{1, A}}, kOk}, {2, 0, {{0, A}}, kOk}, {3, 0, {{3, A}}, kOk},
                         {4, 0, {{0, A}}, kOk}, {5, 0, {{4, R}, {5, A}}, kOk}},
       Numbering::kEchoes},
      {"a number of no request now and then, and copies of answers, over the connection's life",
       EchoedInTurn(1, 8) + StraysAndCopies(9, 12, 3) + std::vector<Call>{
                                {100, 0, {{0x5B000000, R}, {96, R}, {100, A}}, kOk},
                                {101, 1, {{0x5B000001, R}, {97, R}, {101, A}}, kOk}},
       Numbering::kEchoes},
      // Where the server still echoes, its own numbers are strays however
      // often they come: each reply that echoes shows the numbering it has.
      {"its own numbers between echoed ones",
       Echoed(1, 4) + std::vector<Call>{
                          {5, 0, {{90001, R}}, kLost}, {6, 0, {{6, A}}, kOk}, {7, 0, {{90003, R}}, kLost},
                          {8, 0, {{8, A}}, kOk}, {9, 0, {{90005, R}}, kLost}, {10, 0, {{10, A}}, kOk},
                          {11, 0, {{90007, R}}, kLost}, {12, 0, {{12, A}}, kOk}, {13, 0, {{90009, R}}, kLost},
                          {14, 0, {{14, A}}, kOk}, {15, 0, {{90011, R}}, kLost}, {16, 0, {{16, A}}, kOk},
                          {17, 0, {{90013, R}}, kLost}},
       Numbering::kEchoes},
      {"strays spread apart, one echoed call between each",
       EchoedInTurn(1, 8) + StraysAndCopies(9, 12, 1), Numbering::kEchoes},
      // The first request of a connection carries 0: its copies are not
      // the server's 0s, at its port and code (elsewhere they are).
      {"copies of the answer to request 0",
       std::vector<Call>{{0, 0, {{0, A}}, kOk}, {1, 0, {{1, A}}, kOk}, {2, 0, {{2, A}}, kOk},
                         {3, 0, {{0, R}, {3, A}}, kOk}, {4, 0, {{0, R}, {4, A}}, kOk}, {5, 0, {{0, R}}, kLost},
                         {6, 1, {{0, A}}, kOk}},
       Numbering::kEchoes},
      {"after five calls refused one number, another number starts over",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 0, {{1, R}}, kLost}, {7, 0, {{1, R}}, kLost},
                                        {8, 0, {{1, R}}, kLost}, {9, 0, {{1, R}}, kLost}, {10, 0, {{7000, R}}, kLost},
                                        {11, 0, {{1, R}}, kLost}},
       Numbering::kEchoes},
      {"a call stopped or whose port left tells nothing",
       Echoed(1, 2) + std::vector<Call>{{3, 0, {{2, R}}, kOther}, {4, 0, {{3, R}}, kOther}, {5, 0, {{4, R}}, kOther},
                                        {6, 0, {{5, R}}, kOther}, {7, 0, {{6, R}}, kOther}, {8, 0, {{7, R}}, kLost}},
       Numbering::kEchoes},
  };
  for (const Case& c : cases) Play(c);
}

// An echoing server that changes its numbering: the calls that show it
// fail, at most kEvidenceCalls of them, and the next such reply answers.
TEST(ReplyRule, AnEchoingServerThatChangesItsNumberingCostsAtMostTheEvidenceCalls) {
  static_assert(ReplyRule::kEvidenceCalls == 5, "the cases below show five calls");
  const Case cases[] = {
      {"falls one behind, four ports in turn",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{4, R}}, kLost}, {6, 1, {{5, R}}, kLost}, {7, 2, {{6, R}}, kLost},
                                        {8, 3, {{7, R}}, kLost}, {9, 0, {{8, R}}, kLost}, {10, 1, {{9, R}}, kLost},
                                        {11, 2, {{10, A}}, kOk}, {12, 3, {{11, A}}, kOk}},
       Numbering::kPortAndCode, true, 1},
      {"a group of three ports and a port outside it, in turn, fall one behind",
       Echoed(1, 4) + std::vector<Call>{
                          {5, 0, {{4, R}}, kLost, 3, {{1, 4, R}, {2, 4, R}}},
                          {6, 6, {{5, R}}, kLost},
                          {7, 0, {{6, R}}, kLost, 3, {{1, 6, R}, {2, 6, R}}},
                          {8, 6, {{7, R}}, kLost},
                          {9, 0, {{8, R}}, kLost, 3, {{1, 8, R}, {2, 8, R}}},
                          {10, 6, {{9, A}}, kOk},
                          {11, 0, {{10, A}}, kOk, 3, {{1, 10, A}, {2, 10, A}}},
                      },
       Numbering::kPortAndCode, true, 1},
      {"a drop among the evidence is no call of it",
       Echoed(1, 4) + std::vector<Call>{{5, 1, {{4, R}}, kLost}, {6, 2, {{5, R}}, kLost}, {7, 3, {}, kLost},
                                        {8, 0, {{7, R}}, kLost}, {9, 1, {{8, R}}, kLost}, {10, 2, {{9, R}}, kLost},
                                        {11, 3, {{10, A}}, kOk}},
       Numbering::kPortAndCode, true, 1},
      {"puts one number in every reply",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 0, {{1, R}}, kLost}, {7, 0, {{1, R}}, kLost},
                                        {8, 0, {{1, R}}, kLost}, {9, 0, {{1, R}}, kLost}, {10, 0, {{1, A}}, kOk},
                                        {11, 0, {{1, A}}, kOk}},
       Numbering::kPortAndCode},
      // Four ports called in turn (threads, each on its port): the number is
      // one port's own earlier request, and nothing at the others.
      {"puts one number in every reply, four ports in turn, the number one port's request",
       EchoedInTurn(1, 8) + std::vector<Call>{
                                {9, 0, {{3, R}}, kLost}, {10, 1, {{3, R}}, kLost}, {11, 2, {{3, R}}, kLost},
                                {12, 3, {{3, R}}, kLost}, {13, 0, {{3, R}}, kLost},
                                {14, 1, {{3, A}}, kOk}, {15, 2, {{3, A}}, kOk}, {16, 3, {{3, A}}, kOk},
                                {17, 0, {{3, A}}, kOk}, {18, 1, {{3, A}}, kOk}, {19, 2, {{3, A}}, kOk},
                                {20, 3, {{3, A}}, kOk}, {21, 2, {{3, A}}, kOk}, {22, 2, {{3, A}}, kOk}},
       Numbering::kPortAndCode},
      {"puts one number in every reply, four ports in turn, the number no request's",
       EchoedInTurn(1, 8) + std::vector<Call>{
                                {9, 0, {{7000, R}}, kLost}, {10, 1, {{7000, R}}, kLost}, {11, 2, {{7000, R}}, kLost},
                                {12, 3, {{7000, R}}, kLost}, {13, 0, {{7000, R}}, kLost},
                                {14, 1, {{7000, A}}, kOk}, {15, 2, {{7000, A}}, kOk}, {16, 3, {{7000, A}}, kOk},
                                {17, 0, {{7000, A}}, kOk}, {18, 0, {{7000, A}}, kOk}},
       Numbering::kPortAndCode},
      // A group request is one call, however many of its ports refuse the
      // number; the reply that follows the change comes for another call.
      {"puts one number in every reply, a group and a port outside it in turn",
       Echoed(1, 4) + std::vector<Call>{
                          {5, 0, {{1, R}}, kLost, 3, {{1, 1, R}, {2, 1, R}}},
                          {6, 6, {{1, R}}, kLost},
                          {7, 0, {{1, R}}, kLost, 3, {{1, 1, R}, {2, 1, R}}},
                          {8, 6, {{1, R}}, kLost},
                          {9, 0, {{1, R}}, kLost, 3, {{1, 1, R}, {2, 1, R}}},  // the fifth call
                          {10, 6, {{1, A}}, kOk},
                          {11, 0, {{1, A}}, kOk, 3, {{1, 1, A}, {2, 1, A}}},
                      },
       Numbering::kPortAndCode},
      {"numbers of no request, two in each call: the distance of the reply that follows",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{8005, R}, {9005, R}}, kLost}, {6, 0, {{8006, R}, {9006, R}}, kLost},
                                        {7, 0, {{8007, R}, {9007, R}}, kLost}, {8, 0, {{8008, R}, {9008, R}}, kLost},
                                        {9, 0, {{8009, R}, {9009, R}}, kLost}, {10, 0, {{20010, A}}, kOk},
                                        {11, 0, {{20011, A}}, kOk}},
       Numbering::kPortAndCode, true, uint32_t(10 - 20010)},
      // The number's run broken by a call that refused another one too:
      // the numbers nothing explains show the change, and the distance is
      // the reply's own (not a failed call's, which would name a request
      // that never had its answer, at its port, for as long as the book
      // knows it). A copy of the answer that distance names is refused once.
      {"one number in every reply, its run broken, four ports in turn",
       EchoedInTurn(1, 8) + std::vector<Call>{
                                {9, 0, {{7000, R}}, kLost}, {10, 1, {{7000, R}}, kLost},
                                {11, 2, {{3, R}, {7000, R}}, kLost}, {12, 3, {{7000, R}}, kLost},
                                {13, 0, {{7000, R}}, kLost}, {14, 1, {{7000, A}}, kOk},
                                {15, 2, {{7000, A}}, kOk}, {16, 3, {{7000, A}}, kOk}, {17, 0, {{7000, A}}, kOk},
                                {18, 1, {{7000, R}}, kLost}, {19, 1, {{7000, A}}, kOk}, {20, 0, {{7000, A}}, kOk},
                                {21, 2, {{7000, A}}, kOk}, {22, 3, {{7000, A}}, kOk}},
       Numbering::kPortAndCode, true, uint32_t(14 - 7000)},
      {"a call answered between starts a run of one number again",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 0, {{1, R}}, kLost}, {7, 0, {{1, R}}, kLost},
                                        {8, 0, {{1, R}}, kLost}, {9, 0, {{9, A}}, kOk}, {10, 0, {{1, R}}, kLost},
                                        {11, 0, {{1, R}}, kLost}},
       Numbering::kEchoes},
      {"a call that refused the number twice breaks the run",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 0, {{1, R}}, kLost}, {7, 0, {{1, R}}, kLost},
                                        {8, 0, {{1, R}, {1, R}}, kLost}, {9, 0, {{1, R}}, kLost},
                                        {10, 0, {{1, R}}, kLost}, {11, 0, {{1, R}}, kLost}},
       Numbering::kEchoes},
      {"a call that refused two replies breaks a run of one number",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 0, {{1, R}}, kLost}, {7, 0, {{1, R}}, kLost},
                                        {8, 0, {{1, R}, {2, R}}, kLost}, {9, 0, {{1, R}}, kLost},
                                        {10, 0, {{1, R}}, kLost}},
       Numbering::kEchoes},
      // Numbers that name earlier requests of the same port and code are
      // what a slow echoing server sends: never followed.
      {"falls one behind on one port and code",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{4, R}}, kLost}, {6, 0, {{5, R}}, kLost}, {7, 0, {{6, R}}, kLost},
                                        {8, 0, {{7, R}}, kLost}, {9, 0, {{8, R}}, kLost}, {10, 0, {{9, R}}, kLost},
                                        {11, 0, {{10, R}}, kLost}, {12, 0, {{11, R}}, kLost}},
       Numbering::kEchoes},
      {"falls four behind, four ports in turn",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 1, {{2, R}}, kLost}, {7, 2, {{3, R}}, kLost},
                                        {8, 3, {{4, R}}, kLost}, {9, 0, {{5, R}}, kLost}, {10, 1, {{6, R}}, kLost},
                                        {11, 2, {{7, R}}, kLost}, {12, 3, {{8, R}}, kLost}, {13, 0, {{9, R}}, kLost}},
       Numbering::kEchoes},
  };
  for (const Case& c : cases) Play(c);
}

// A server that has not echoed: port and code decide, and its numbers only
// refuse the late replies and copies that they name.
TEST(ReplyRule, AServerThatHasNotEchoedIsMatchedByPortAndCode) {
  const Case cases[] = {
      {"0 everywhere", {{1, 0, {{0, A}}, kOk}, {2, 0, {{0, A}, {0, A}}, kOk}, {3, 0, {{0, A}}, kOk}},
       Numbering::kUnknown},
      {"one constant: a copy of the first answer once, then the server's",
       {{1, 0, {{1, A}}, kOk}, {2, 0, {{1, R}}, kLost}, {3, 0, {{1, A}}, kOk}, {4, 0, {{1, A}}, kOk}},
       Numbering::kUnknown},
      {"its own count",
       {{1, 0, {{901, A}}, kOk}, {2, 0, {{905, A}}, kOk}, {3, 0, {{907, A}}, kOk}, {4, 0, {{920, A}}, kOk}},
       Numbering::kUnknown},
      {"the late reply of a call that gave up, refused once for its port",
       {{1, 0, {}, kLost}, {2, 0, {{1, R}, {2, A}}, kOk}, {3, 0, {{1, A}}, kOk}},
       Numbering::kUnknown},
      {"late from the connection's start: four calls refuse the one before's",
       {{1, 0, {}, kLost}, {2, 0, {{1, R}}, kLost}, {3, 0, {{2, R}}, kLost}, {4, 0, {{3, R}}, kLost},
        {5, 0, {{4, R}}, kLost}, {6, 0, {{6, A}}, kOk}},
       Numbering::kUnknown},
      {"before a request has gone out: a 0 answers",
       {{1, 0, {{1, A}}, kOk}, {2, 0, {{0, A}}, kOk, 0, {}, false}}, Numbering::kUnknown},
      {"before a request has gone out: what the book explains is not its own",
       {{1, 0, {}, kLost}, {2, 0, {{1, R}, {77, A}}, kOk, 0, {}, false}}, Numbering::kUnknown},
  };
  for (const Case& c : cases) Play(c);
}

// Numbers that trail the requests': two answers in a row at one distance
// make it known; from then on the distance names the request a reply
// belongs to.
TEST(ReplyRule, NumbersThatTrailAreFollowedByTheirDistance) {
  const Case cases[] = {
      {"one behind from the first reply",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk}, {4, 0, {{3, A}}, kOk}},
       Numbering::kUnknown, true, 1},
      {"one behind: a drop costs its call, a copy and a late reply are refused",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk},
        {4, 0, {{2, R}, {3, A}}, kOk},  // a copy of 3's answer
        {5, 0, {}, kLost},              // dropped
        {6, 0, {{5, A}}, kOk},
        {7, 0, {{5, R}, {6, A}}, kOk},  // 6's late copy: answered already
        {8, 0, {}, kLost},              // its reply late...
        {9, 0, {{7, R}, {7, R}, {8, A}}, kOk}},  // ...names 8, which had none; and its copy
       Numbering::kUnknown, true, 1},
      {"a server counting its replies falls one further behind at a drop: five calls show it",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk}, {4, 0, {}, kLost},
        {5, 0, {{3, R}}, kLost}, {6, 0, {{4, R}}, kLost}, {7, 0, {{5, R}}, kLost}, {8, 0, {{6, R}}, kLost},
        {9, 0, {{7, R}}, kLost}, {10, 0, {{8, A}}, kOk}, {11, 0, {{9, A}}, kOk}},
       Numbering::kUnknown, true, 2},
      {"calls that failed on late replies, fewer than five in a row, move no distance",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk}, {4, 0, {}, kLost},
        {5, 0, {{3, R}}, kLost}, {6, 0, {{4, R}}, kLost}, {7, 0, {{5, R}}, kLost}, {8, 0, {{6, R}, {7, A}}, kOk}},
       Numbering::kUnknown, true, 1},
      {"one answer at a distance: the next at it answers",
       {{1, 0, {{1, A}}, kOk}, {2, 0, {{0, A}}, kOk}, {3, 0, {{1, R}}, kLost}, {4, 0, {{2, A}}, kOk},
        {5, 0, {{3, A}}, kOk}},
       Numbering::kUnknown, true, 2},
      {"trailing once known: a 0 is a number (request 1's), another distance an unexplained one",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk}, {4, 0, {{0, R}, {3, A}}, kOk},
        {5, 0, {{700, A}}, kOk}},
       Numbering::kUnknown, true, 1},
      {"after a run at a new distance, a reply at a third is judged by what it names",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk}, {4, 0, {}, kLost},
        {5, 0, {{3, R}}, kLost}, {6, 0, {{4, R}}, kLost}, {7, 0, {{5, R}}, kLost}, {8, 0, {{6, R}}, kLost},
        {9, 0, {{7, R}}, kLost}, {10, 0, {{6, R}, {8, A}}, kOk}, {11, 0, {{9, A}}, kOk}},
       Numbering::kUnknown, true, 2},
      {"a late reply that the distance names, its request answered before the distance was known",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{0, A}}, kOk}, {3, 0, {{1, A}}, kOk}, {4, 0, {{2, A}}, kOk},
        {5, 0, {{0xFFFFFFFF, R}, {3, A}}, kOk}, {6, 0, {{0xFFFFFFFF, R}, {4, A}}, kOk}},
       Numbering::kUnknown, true, 2},
      // A group's late replies at its ports, several at one, at distances
      // that differ: no run, and the distance stays.
      {"a group's late replies at several distances start no run",
       {{1, 0, {{0, A}}, kOk}, {2, 0, {{1, A}}, kOk}, {3, 0, {{2, A}}, kOk},
        {4, 0, {}, kLost, 3}, {5, 0, {}, kLost, 3}, {6, 0, {}, kLost, 3},
        {7, 0, {{5, R}, {4, R}, {3, R}}, kLost, 3, {{1, 5, R}, {2, 4, R}}},
        {8, 0, {{6, R}}, kLost, 3, {{1, 5, R}}},
        {9, 0, {{8, A}}, kOk, 3, {{1, 8, A}, {2, 8, A}}}},
       Numbering::kUnknown, true, 1},
      {"late from the start, however many calls in a row: no distance",
       {{1, 0, {}, kLost}, {2, 0, {{1, R}}, kLost}, {3, 0, {{2, R}}, kLost}, {4, 0, {{3, R}}, kLost},
        {5, 0, {{4, R}}, kLost}, {6, 0, {{5, R}}, kLost}, {7, 0, {{6, R}}, kLost}, {8, 0, {{8, A}}, kOk}},
       Numbering::kUnknown},
      {"after an echoing server changed: a copy of the server's 1 is refused no more",
       Echoed(1, 4) + std::vector<Call>{{5, 0, {{1, R}}, kLost}, {6, 0, {{1, R}}, kLost}, {7, 0, {{1, R}}, kLost},
                                        {8, 0, {{1, R}}, kLost}, {9, 0, {{1, R}}, kLost}, {10, 0, {{1, A}}, kOk},
                                        {11, 0, {{11, A}}, kOk}, {12, 0, {{12, A}}, kOk},
                                        {13, 0, {{11, R}, {13, A}}, kOk}},
       Numbering::kPortAndCode, true, 0},
  };
  for (const Case& c : cases) Play(c);
}

// A book before its first connection knows nothing and keeps nothing.
TEST(ReplyRule, ABookBeforeItsFirstConnectionKnowsNothing) {
  using Known = zy::ReplyBook::Known;
  zy::ReplyBook book;
  book.NoteSent(1, Address(0), kCode, 1, 10);
  book.NoteUnwaited(2, Address(0), kCode, 10);
  book.NoteAnswered(1, 1);
  book.UseUpRefusals(1);
  EXPECT_EQ(book.Find(1, Address(0), 0, kCode, 20).known, Known::kNothing);
  EXPECT_FALSE(book.TakeRefusal(2, Address(0), 0, kCode, 20));
}

// The book: a resend keeps its record; records of another connection, of
// another port or code, or older than their life explain nothing; the host's
// own requests are kept apart.
TEST(ReplyRule, TheBookKnowsOnlyThisConnectionsFreshRequestsOfThePortAndCode) {
  using Known = zy::ReplyBook::Known;
  zy::ReplyBook book;
  book.Clear(100, 1000);
  book.NoteSent(7, Address(0), kCode, 1, 50);  // before the connection
  EXPECT_EQ(book.Find(7, Address(0), 0, kCode, 200).known, Known::kNothing);
  book.NoteSent(8, Address(0), kCode, 1, 150);
  book.NoteAnswered(8, 8);
  book.NoteSent(8, Address(0), kCode, 1, 160);  // its resend
  EXPECT_EQ(book.Find(8, Address(0), 0, kCode, 200).known, Known::kAnswered);
  EXPECT_EQ(book.Find(8, Address(1), 0, kCode, 200).known, Known::kNothing);
  EXPECT_EQ(book.Find(8, Address(0), 0, kCode + 1, 200).known, Known::kNothing);
  EXPECT_EQ(book.Find(8, Address(0), 0, kCode, 1200).known, Known::kNothing) << "older than its life";
  EXPECT_EQ(book.Find(8, Address(0), 0, kCode, 1200, true).known, Known::kAnswered) << "any age, of this connection";
  EXPECT_EQ(book.Find(7, Address(0), 0, kCode, 1200, true).known, Known::kNothing) << "another connection's";
  book.NoteSent(9, zy::ReplyBook::kGroupAddress | kGroup, kCode, 2, 150);
  EXPECT_EQ(book.Find(9, Address(2), kGroup, kCode, 200).known, Known::kUnanswered);
  EXPECT_TRUE(book.TakeRefusal(9, Address(2), kGroup, kCode, 200));
  EXPECT_TRUE(book.TakeRefusal(9, Address(3), kGroup, kCode, 200));
  EXPECT_FALSE(book.TakeRefusal(9, Address(2), kGroup, kCode, 200)) << "one for each member";
  book.NoteUnwaited(0x0BADF00D, Address(1), kCode, 150);
  EXPECT_EQ(book.Find(0x0BADF00D, Address(1), 0, kCode, 200).known, Known::kUnanswered);
  EXPECT_EQ(book.Find(0x0BADF00D, Address(0), 0, kCode, 200).known, Known::kNothing) << "another port's";
  EXPECT_EQ(book.Find(0x0BADF00D, Address(1), 0, kCode, 1200).known, Known::kNothing) << "older than its life";
  EXPECT_FALSE(book.TakeRefusal(11, Address(0), 0, kCode, 200)) << "never sent";
  EXPECT_EQ(book.Find(0, Address(0), 0, kCode, 200).known, Known::kNothing) << "an empty place";
  book.NoteAnswered(0, 0);
  book.NoteAnswered(12, 12);  // never sent: nothing to note
  EXPECT_EQ(book.Find(0, Address(0), 0, kCode, 200).known, Known::kNothing);
  // A number sent again to another port or code, or after its life, is a
  // request of its own.
  book.NoteSent(8, Address(1), kCode, 1, 170);
  EXPECT_EQ(book.Find(8, Address(0), 0, kCode, 200).known, Known::kNothing);
  EXPECT_EQ(book.Find(8, Address(1), 0, kCode, 200).known, Known::kUnanswered);
  book.NoteSent(8, Address(1), kCode + 1, 1, 170);
  EXPECT_EQ(book.Find(8, Address(1), 0, kCode, 200).known, Known::kNothing);
  book.NoteAnswered(8, 8);
  book.NoteSent(8, Address(1), kCode + 1, 1, 1300);
  EXPECT_EQ(book.Find(8, Address(1), 0, kCode + 1, 1400).known, Known::kUnanswered);
  // No refusal is left once they are used up, whichever port asks.
  book.UseUpRefusals(8);
  EXPECT_FALSE(book.TakeRefusal(8, Address(1), 0, kCode + 1, 1400));
  book.NoteSent(13, Address(0), 0, 1, 170);  // no reply owed
  book.NoteUnwaited(14, Address(0), 0, 170);
  EXPECT_EQ(book.Find(13, Address(0), 0, 0, 200).known, Known::kNothing);
  EXPECT_EQ(book.Find(14, Address(0), 0, 0, 200).known, Known::kNothing);
  // The last numbers only: a place is taken by the number kPlaces on.
  book.NoteSent(10 + zy::ReplyBook::kPlaces, Address(0), kCode, 1, 170);
  EXPECT_EQ(book.Find(10, Address(0), 0, kCode, 200).known, Known::kNothing);
  book.NoteAnswered(10, 10);  // its place holds the later number
  EXPECT_EQ(book.Find(10 + zy::ReplyBook::kPlaces, Address(0), 0, kCode, 200).known, Known::kUnanswered);
}

}  // namespace
