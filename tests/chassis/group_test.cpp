// Groups against the simulator (scaled time): binding, the bytes of every
// short group command, who is waited for, refusals that send nothing,
// group files and the transmit-end wait.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sim_session.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Chassis 1: slots 2-11 ports 1-8 (80 ports, card 88); slot 12 port 1 is
// held by client 42.
std::vector<zysim::SimPort> BigChassis() {
  std::vector<zysim::SimPort> ports = {{1, 1, 1, 200, 0}};
  for (uint8_t slot = 2; slot <= 11; ++slot)
    for (uint8_t port = 1; port <= 8; ++port) ports.push_back({1, slot, port, 88, 0});
  ports.push_back({1, 12, 1, 88, 42});
  ports.push_back({2, 2, 1, 60, 0});
  return ports;
}

class Groups : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override { return BigChassis(); }
  void SetUp() override {
    SimSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Group 3: (2,1), (2,2), (3,1); group 13: (3,2); group 0: (4,1).
    ASSERT_EQ(Zy_LockPortStatus(1, 0x10303, 0, 0, 0), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x103, 0, 0, 0, 3), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x200, 0, 0, 0, 13), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x10000, 0, 0, 0, 0), 1);
    sim_->ClearReceived();
  }

  // A termination, a new Init and connection, and the locks and group 3 of
  // SetUp again (the new connection's client takes the ports over).
  void ReconnectAndSetUpAgain() {
    Zy_SYS_TerminateProcess();
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    int32_t found = -1;
    for (int attempt = 0; attempt < 3 && found != int32_t(0x7F000001); ++attempt) found = Zy_SYS_FindZyServer();
    ASSERT_EQ(found, int32_t(0x7F000001));
    CallbackRecorder::Instance().Clear();
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && CodeOf(m[0]) == 0x80FE; }, 2s));
    ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x10303, 0, 0, 0), 1);
    ASSERT_EQ(State(1, 2, 1), 2);
    ASSERT_EQ(Zy_SetupGroup(1, 0x103, 0, 0, 0, 3), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x200, 0, 0, 0, 13), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x10000, 0, 0, 0, 0), 1);
    sim_->ClearReceived();
  }
  // A request of `code` to (1, slot, port) alone, waiting `seconds` (scaled).
  static int PortRequest(uint8_t slot, uint8_t port, uint16_t code, uint8_t seconds) {
    zy::PortRequest r;
    r.chassis = 1, r.slot = slot, r.port = port, r.code = code, r.seconds = seconds;
    return zy::SendPortRequest(r);
  }
  // Requests of `code` among the frames (for the simulator's WaitFor, which
  // holds its lock while it asks).
  static size_t CountCode(const std::vector<zysim::ReceivedFrame>& frames, uint16_t code) {
    return size_t(std::count_if(frames.begin(), frames.end(), [&](const zysim::ReceivedFrame& f) {
      return f.channel == zysim::Channel::kCommand && CodeOf(f.bytes) == code;
    }));
  }
  // The replies of `code` from (1, slot, port) that reached the callback.
  static size_t RepliesAtTheCallback(uint8_t slot, uint8_t port, uint16_t code,
                                     const std::vector<Bytes>& messages = CallbackRecorder::Instance().Messages()) {
    return size_t(std::count_if(messages.begin(), messages.end(), [&](const Bytes& m) {
      return m.size() >= 24 && CodeOf(m) == (code | 0x8000) && m[22] == slot && m[23] == port;
    }));
  }
};

struct Golden {
  const char* what;
  std::function<int()> call;
  uint16_t code, sub;
  uint8_t group;
  size_t length;  // bytes on the wire
  std::vector<Field> payload;
};

const Bytes kMarker = {0xFF, 0xEE};

std::vector<Golden> GoldenRows() {
  static uint32_t debug_value = 0x11223344;
  std::vector<Golden> rows = {
      {"ConnectRefresh uses group 0", [] { return Zy_ConnectRefresh(3); }, 1, 0, 0, 60, {}},
      {"MediaType 4", [] { return Zy_MediaType(3, 4, 99); }, 2, 0, 3, 60, {{24, {0, 4, 0, 1}}, {28, kMarker}}},
      {"MediaType 27 -> 11", [] { return Zy_MediaType(3, 27, 0); }, 2, 0, 3, 60, {{24, {0, 11, 0, 47}}, {28, kMarker}}},
      {"MediaType 6", [] { return Zy_MediaType(3, 6, 0); }, 2, 0, 3, 60, {{24, {0, 6, 0, 7}}, {28, kMarker}}},
      {"TqMediaType kind 1", [] { return Zy_TqMediaType(3, 12, 1); }, 2, 0, 3, 60,
       {{24, {0x80, 12, 0, 111}}, {30, kMarker}}},
      {"TqMediaType 255 kind 2", [] { return Zy_TqMediaType(3, 255, 2); }, 2, 0, 3, 60,
       {{24, {0x90, 0xFF, 0, 111}}, {30, kMarker}}},
      {"TqMediaType other kind", [] { return Zy_TqMediaType(3, 3, 7); }, 2, 0, 3, 60,
       {{24, {0x40, 3, 0, 15}}, {30, kMarker}}},
      {"TCL_MediaType 63 -> 47", [] { return Zy_TCL_MediaType(3, 5, 63); }, 2, 0, 3, 60,
       {{24, {0, 5, 0, 47}}, {28, kMarker}}},
      {"TCL_MediaType 127 -> 111", [] { return Zy_TCL_MediaType(3, 5, 127); }, 2, 0, 3, 60,
       {{24, {0, 5, 0, 111}}, {28, kMarker}}},
      {"TCL_MediaType 9 as is", [] { return Zy_TCL_MediaType(3, 5, 9); }, 2, 0, 3, 60,
       {{24, {0, 5, 0, 9}}, {28, kMarker}}},
      {"FillTxPkt", [] { return Zy_FillTxPkt(3); }, 3, 0, 3, 124, {}},
      {"StartTxPkt 1 sent as 2", [] { return Zy_StartTxPkt(3, 1); }, 4, 0, 3, 60, {{24, {0, 0, 0, 2}}, {28, kMarker}}},
      {"StartTxPkt 0", [] { return Zy_StartTxPkt(3, 0); }, 4, 0, 3, 60, {{28, kMarker}}},
      {"StartTxPkt 7", [] { return Zy_StartTxPkt(3, 7); }, 4, 0, 3, 60, {{24, {0, 0, 0, 7}}, {28, kMarker}}},
      {"TqResumeTxPkt to group + 10", [] { return Zy_TqResumeTxPkt(3); }, 7, 0, 13, 60, {{24, kMarker}}},
      {"TqStopRxCaptureNext", [] { return Zy_TqStopRxCaptureNext(3, 0x01020304); }, 9, 1, 3, 60,
       {{24, {1, 2, 3, 4}}, {28, kMarker}}},
      {"StartCounterStatistics 0 sent as 1", [] { return Zy_StartCounterStatistics(3, 0); }, 10, 0, 3, 60,
       {{24, {0, 0, 0, 1}}, {28, kMarker}}},
      {"StartCounterStatistics 500", [] { return Zy_StartCounterStatistics(3, 500); }, 10, 0, 3, 60,
       {{24, {0, 0, 1, 0xF4}}, {28, kMarker}}},
      {"TqStartCounterStatistics", [] { return Zy_TqStartCounterStatistics(3, 0); }, 10, 0, 3, 60,
       {{24, {0, 0, 0, 1}}, {28, kMarker}, {30, {1}}}},
      {"LinkStatus", [] { return Zy_LinkStatus(3); }, 15, 0, 3, 60, {{24, kMarker}}},
      {"TqLinkStatus", [] { return Zy_TqLinkStatus(3); }, 15, 0, 3, 60, {{24, kMarker}}},
      {"BoardStatus", [] { return Zy_BoardStatus(3); }, 16, 0, 3, 60, {}},
      {"TqBoardStatus", [] { return Zy_TqBoardStatus(3); }, 16, 0, 3, 60, {}},
      {"WritePhy", [] { return Zy_WritePhy(3, 0x11, 0xABCD); }, 17, 0, 3, 60, {{26, {0, 0x11, 0xAB, 0xCD}}}},
      {"ReadPhy", [] { return Zy_ReadPhy(3, 0x22); }, 18, 0, 3, 60, {{26, {0, 0x22}}}},
      {"Ping", [] { return Zy_Ping(3); }, 20, 0, 3, 124, {}},
      {"Ping_Send", [] { return Zy_Ping_Send(3); }, 20, 1, 3, 126, {{24, kMarker}}},
      {"Pingv6_Send", [] { return Zy_Pingv6_Send(3); }, 20, 4, 3, 126, {{24, kMarker}}},
      {"DBGWrite", [] { return Zy_DBGWrite(3, 0x11223344, 0x55667788); }, 21, 0, 3, 60,
       {{24, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}}},
      {"DBGRead unswapped", [] { return Zy_DBGRead(3, &debug_value); }, 22, 0, 3, 60, {{24, {0x44, 0x33, 0x22, 0x11}}}},
      {"SetTimeStamp", [] { return Zy_SetTimeStamp(3, 0xA0B0C0D0); }, 25, 0, 3, 60, {{24, {0xA0, 0xB0, 0xC0, 0xD0}}}},
      {"SetRxQTrailer both bits", [] { return Zy_SetRxQTrailer(3, 0x10001, 0x1234); }, 26, 0, 3, 60,
       {{24, {0, 3, 0x12, 0x34}}}},
      {"SetRxQTrailer high only", [] { return Zy_SetRxQTrailer(3, 0x10000, 5); }, 26, 0, 3, 60, {{24, {0, 2, 0, 5}}}},
      {"SetRxQTrailer low only", [] { return Zy_SetRxQTrailer(3, 1, 5); }, 26, 0, 3, 60, {{24, {0, 1, 0, 5}}}},
      {"TqSetRxQTrailer unswapped", [] { return Zy_TqSetRxQTrailer(3, 0x1234, 0x11223344, 0x55667788); }, 26, 0, 3,
       60, {{24, {0x34, 0x12, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}}, {36, kMarker}}},
      {"GetRxQTrailer", [] { return Zy_GetRxQTrailer(3); }, 27, 0, 3, 60, {{24, kMarker}}},
      {"SetLoopBack unswapped", [] { return Zy_SetLoopBack(3, 0x0102); }, 31, 0, 3, 60, {{24, {2, 1}}, {26, kMarker}}},
      {"StartAutoARPReply", [] { return Zy_StartAutoARPReply(3); }, 33, 0, 3, 124, {}},
      {"PauseControl on", [] { return Zy_PauseControl(3, 7); }, 35, 0, 3, 60, {{24, {1}}}},
      {"PauseControl off", [] { return Zy_PauseControl(3, 0); }, 35, 0, 3, 60, {}},
      {"TqStartStreamCounter", [] { return Zy_TqStartStreamCounter(3, 0x1234); }, 44, 0, 3, 60,
       {{24, {0, 0, 0x12, 0x34}}, {28, kMarker}}},
      {"Tq93C56_Read", [] { return Zy_Tq93C56_Read(3); }, 224, 0, 3, 60,
       {{24, Bytes(16, 0xFF)}, {40, kMarker}}},
  };
  // The marker-only and header-only commands.
  struct Simple {
    const char* what;
    int (*call)(uint32_t);
    uint16_t code, sub;
    bool marker;
  };
  const Simple simple[] = {
      {"StopTxPkt", Zy_StopTxPkt, 5, 0, true},
      {"TqStopTxPkt", Zy_TqStopTxPkt, 5, 0, true},
      {"PauseTxPkt", Zy_PauseTxPkt, 6, 0, true},
      {"TqPauseTxPkt", Zy_TqPauseTxPkt, 6, 0, true},
      {"ResumeTxPkt", Zy_ResumeTxPkt, 7, 0, true},
      {"StopRxCapture", Zy_StopRxCapture, 9, 0, true},
      {"TqStopRxCapture", Zy_TqStopRxCapture, 9, 0, true},
      {"TqStopCapture", Zy_TqStopCapture, 9, 0, true},
      {"StopCounterStatistics", Zy_StopCounterStatistics, 11, 0, true},
      {"TqStopCounterStatistics", Zy_TqStopCounterStatistics, 11, 0, true},
      {"ReadCounterStatistics", Zy_ReadCounterStatistics, 12, 0, true},
      {"TqReadCounterStatistics", Zy_TqReadCounterStatistics, 12, 0, true},
      {"ClearCounterStatistics", Zy_ClearCounterStatistics, 13, 0, true},
      {"TqClearCounterStatistics", Zy_TqClearCounterStatistics, 13, 0, true},
      {"StopTriggerCounter", Zy_StopTriggerCounter, 29, 0, true},
      {"StopAutoARPReply", Zy_StopAutoARPReply, 34, 0, true},
      {"TqStopAutoARPReply", Zy_TqStopAutoARPReply, 34, 0, true},
      {"TqStopStreamCounter", Zy_TqStopStreamCounter, 45, 0, true},
      {"TqReadStreamCounter", Zy_TqReadStreamCounter, 46, 0, true},
      {"TqClearAllStreamCounter", Zy_TqClearAllStreamCounter, 47, 0, true},
      {"TqClearTxStreamCounter", Zy_TqClearTxStreamCounter, 47, 1, true},
      {"TqClearRx0StreamCounter", Zy_TqClearRx0StreamCounter, 47, 2, true},
      {"TqClearRx1StreamCounter", Zy_TqClearRx1StreamCounter, 47, 3, true},
      {"TqClearLatencyStreamCounter", Zy_TqClearLatencyStreamCounter, 47, 4, true},
      {"MPTStartLearning", Zy_MPTStartLearning, 49, 0, false},
      {"MPTStopLearning", Zy_MPTStopLearning, 50, 0, false},
      {"MPTStartTest", Zy_MPTStartTest, 51, 0, false},
      {"MPTStopTest", Zy_MPTStopTest, 52, 0, false},
  };
  for (const Simple& s : simple) {
    auto call = s.call;
    rows.push_back({s.what, [call] { return call(3); }, s.code, s.sub, 3, 60,
                    s.marker ? std::vector<Field>{{24, kMarker}} : std::vector<Field>{}});
  }
  return rows;
}

TEST_F(Groups, EveryShortCommandSendsItsGoldenBytesAndWaitsForItsGroup) {
  for (const Golden& row : GoldenRows()) {
    sim_->ClearReceived();
    EXPECT_EQ(row.call(), 1) << row.what;
    const auto sent = Requests();
    // The waits run at a tenth: on a loaded machine a group's replies can
    // miss the first wait, and the library then sends the same request once
    // more.
    ASSERT_GE(sent.size(), 1u) << row.what;
    ASSERT_LE(sent.size(), 2u) << row.what;
    if (sent.size() == 2) {
      EXPECT_EQ(sent[1].bytes, sent[0].bytes) << row.what << ": a resend repeats the request";
    }
    Bytes header(row.length, 0);
    Put16(header, 0, row.code);
    Put16(header, 10, row.sub);
    header[19] = row.group;
    Put32(header, 20, 0xFFFFFFFF);
    ExpectRequest(sent[0].bytes, header, row.payload, row.what);
  }
}

TEST_F(Groups, SetupGroupSendsTheMasksAndBindsEveryPort) {
  ASSERT_EQ(Zy_SetupGroup(1, 0x80000001u, 0, 0x00000100u, 0, 254), 1);  // (2,1), (5,8), (11,1)
  const auto sent = Requests(23);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& r = sent[0].bytes;
  ASSERT_EQ(r.size(), 60u);
  EXPECT_EQ(Get32(r, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(r, 24), 1u);
  EXPECT_EQ(Get32(r, 28), 0x80000001u);
  EXPECT_EQ(Get32(r, 36), 0x100u);
  EXPECT_EQ(r[44], 254);
  EXPECT_EQ(r[45], 0);
  EXPECT_EQ(sim_->GroupOf(1, 2, 1), 254);
  EXPECT_EQ(sim_->GroupOf(1, 5, 8), 254);
  EXPECT_EQ(sim_->GroupOf(1, 11, 1), 254);

  sim_->ClearReceived();
  EXPECT_EQ(Zy_SetupGroup(1, 0x1, 0, 0, 0x1, 5), 0) << "(14,1) is not in the table";
  EXPECT_EQ(Zy_SetupGroup(3, 0x1, 0, 0, 0, 5), 0) << "no chassis 3";
  EXPECT_TRUE(Requests().empty());

  // A port that stays silent fails the binding.
  sim_->SetReplyPolicy(1, 3, 1, 23, {true, {}});
  EXPECT_EQ(Zy_SetupGroup(1, 0x101, 0, 0, 0, 6), 0);
}

TEST_F(Groups, RefusalsSendNothing) {
  // Group 9: one port, held by another client.
  ASSERT_EQ(Zy_SetupGroup(1, 0, 0, 0x10000, 0, 9), 1);  // (12,1)
  sim_->ClearReceived();
  const std::vector<std::pair<const char*, std::function<int()>>> cases = {
      {"no port of this client in the group", [] { return Zy_StopTxPkt(9); }},
      {"strict header", [] { return Zy_Ping_Send(9); }},
      {"empty group", [] { return Zy_TqStopStreamCounter(77); }},
      {"no group", [] { return Zy_StopTxPkt(255); }},
      {"resume past the last group", [] { return Zy_TqResumeTxPkt(250); }},
      {"MediaType 14", [] { return Zy_MediaType(3, 14, 0); }},
      {"MediaType 15", [] { return Zy_MediaType(3, 0x1F, 0); }},
      {"TqMediaType 16", [] { return Zy_TqMediaType(3, 16, 0); }},
      {"DBGRead of nothing", [] { return Zy_DBGRead(3, nullptr); }},
  };
  for (const auto& [what, call] : cases) EXPECT_EQ(call(), 0) << what;
  EXPECT_TRUE(Requests().empty());

  Zy_SYS_StopProcess();
  EXPECT_EQ(Zy_StopTxPkt(3), 0) << "stopped";
  EXPECT_TRUE(Requests().empty());
  Zy_SYS_Init_API();
}

TEST_F(Groups, CheckTxEndWaitsForEveryHeldPortOfTheGroup) {
  sim_->SetTransmitEndAfter(30ms);
  ASSERT_EQ(Zy_StartTxPkt(3, 0), 1);
  EXPECT_EQ(Zy_CheckTxEnd(3, 5), 1);
  EXPECT_EQ(Zy_CheckTxEnd(3, 1), 0) << "each transmit end counts once";
  sim_->SetTransmitEndAfter(-1ms);
  sim_->ClearReceived();
  ASSERT_EQ(Zy_StartTxPkt(3, 0), 1);
  const auto start = Clock::now();
  EXPECT_EQ(Zy_CheckTxEnd(3, 2), 0) << "no transmit end within the time";
  EXPECT_GE(Clock::now() - start, 150ms);  // 2 s scaled by 0.1
}

TEST_F(Groups, GroupFiles) {
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::vector<std::pair<uint32_t, uint32_t>> sent;  // (group, mask word 0) per request
  } const cases[] = {
      {"one group", "# group file\n 5, 1, 2, 1\n5,1,3,1\n", 1, {{5, 0x101}}},
      {"groups in order, group 254", "254,1,2,1\n0,1,2,2\n7,1,3,1\n", 1, {{0, 0x2}, {7, 0x100}, {254, 0x1}}},
      {"group 255", "255,1,2,1\n", 0, {}},
      {"group 300", "300,1,2,1\n", 0, {}},
      {"port not in the table", "5,1,2,1\n5,1,14,1\n", 0, {}},
      {"slot 18", "5,1,18,1\n", 0, {}},
      {"three fields", "5,1,2\n", 0, {}},
      {"last line without a line end", "5,1,2,1", 0, {}},
  };
  for (const Case& c : cases) {
    sim_->ClearReceived();
    EXPECT_EQ(Zy_SetupGroup_RdFile(WriteTempFile(c.text).c_str()), c.result) << c.what;
    const auto sent = Requests(23);
    ASSERT_EQ(sent.size(), c.sent.size()) << c.what;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].bytes[44], c.sent[i].first) << c.what;
      EXPECT_EQ(Get32(sent[i].bytes, 28), c.sent[i].second) << c.what;
    }
  }
  // Two chassis: chassis 1 first as it appears first.
  sim_->ClearReceived();
  EXPECT_EQ(Zy_SetupGroup_RdFile(WriteTempFile("6,1,2,1\n6,2,2,1\n").c_str()), 1);
  const auto sent = Requests(23);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Get32(sent[0].bytes, 24), 1u);
  EXPECT_EQ(Get32(sent[1].bytes, 24), 2u);
  EXPECT_EQ(sim_->GroupOf(2, 2, 1), 6);
  EXPECT_EQ(Zy_SetupGroup_RdFile("/nonexistent/groups.txt"), 0);
}

// Port (2,1) answers a request late, after it gave up; the next request,
// whose own reply never comes, must not take that late reply for its own,
// be either one addressed to the port alone or to its group (3): on a
// server that echoes sequence numbers a wait ends only with a reply that
// carries its own request's number, and the late one reaches the callback
// only. However many gave up before, none of their replies answers. A
// server that does not echo is matched by port and code alone, so there
// the late reply answers.
TEST_F(Groups, LateRepliesOfRequestsThatGaveUpAnswerNoLaterRequest) {
  constexpr uint16_t kLinkStatus = 15;
  enum class Kind { kPort, kGroup };
  const struct Row {
    const char* name;
    Kind gave_up;
    int give_ups;
    Kind later;
    std::chrono::milliseconds delay;  // of the late replies
    bool echo = true;
  } rows[] = {
      {"port request, then port request", Kind::kPort, 1, Kind::kPort, 300ms},
      {"port request, then group request", Kind::kPort, 1, Kind::kGroup, 300ms},
      {"group request, then port request", Kind::kGroup, 1, Kind::kPort, 600ms},
      {"group request, then group request", Kind::kGroup, 1, Kind::kGroup, 600ms},
      {"nine port requests, then port request", Kind::kPort, 9, Kind::kPort, 1000ms},
      {"nine port requests, then group request", Kind::kPort, 9, Kind::kGroup, 1000ms},
      {"no echo: group request, then port request", Kind::kGroup, 1, Kind::kPort, 600ms, false},
  };
  // A port request waits 100 ms (scaled) and the group's link status 400 ms
  // (one send): the late replies come while the later request waits (the
  // later port request 3 s).
  const auto run = [&](Kind kind, bool later) {
    return kind == Kind::kGroup ? Zy_LinkStatus(3) : PortRequest(2, 1, kLinkStatus, later ? 30 : 1);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.echo) {
      // The server's echo is learnt per connection.
      sim_->SetSequenceEcho(false);
      ReconnectAndSetUpAgain();
      if (HasFatalFailure()) return;
    }
    CallbackRecorder::Instance().Clear();
    sim_->ClearReceived();
    sim_->SetReplyPolicy(1, 2, 1, kLinkStatus, {false, row.delay});
    for (int i = 0; i < row.give_ups; ++i) ASSERT_EQ(run(row.gave_up, false), 0) << "give-up " << i + 1;
    const auto gave_up = Clock::now();
    // Each request that gave up was served with its late reply before the
    // policy changes (on a loaded machine the simulator may not have read
    // the last one yet).
    ASSERT_TRUE(sim_->WaitFor([&](const auto& frames) { return CountCode(frames, kLinkStatus) >= size_t(row.give_ups); },
                              2s));
    sim_->SetReplyPolicy(1, 2, 1, kLinkStatus, {true, {}});
    const int result = run(row.later, true);
    EXPECT_EQ(result, row.echo ? 0 : 1) << (row.echo ? "a late reply answered the later request"
                                                      : "without the echo the late reply answers, by port and code");
    // Every late reply still reaches the callback.
    const size_t late = size_t(row.give_ups);
    std::this_thread::sleep_until(gave_up + row.delay + 200ms);
    EXPECT_TRUE(CallbackRecorder::Instance().WaitFor(
        [&](const std::vector<Bytes>& m) { return RepliesAtTheCallback(2, 1, kLinkStatus, m) >= late; }, 2s));
    EXPECT_EQ(RepliesAtTheCallback(2, 1, kLinkStatus), late);
    sim_->SetReplyPolicy(1, 2, 1, kLinkStatus, {false, 0ms});
  }
  sim_->SetSequenceEcho(true);
}

// A group request that resends because one member, (2,1), left its first
// send unanswered asks the members that did answer, (2,2) and (3,1), once
// more; on a server that does not echo, their second replies can be told
// from no later request's by number. So the group request keeps all its
// members until those replies came too (or its wait ended): a request to
// (2,2) alone, whose own reply never comes, must not end on the group's
// second reply there, be it made after the group call returned or while
// the group request resends.
TEST_F(Groups, AResendsSecondRepliesAtMembersThatHadAnsweredAnswerNoLaterRequest) {
  constexpr uint16_t kDebugWrite = 21;
  sim_->SetSequenceEcho(false);
  ReconnectAndSetUpAgain();
  if (HasFatalFailure()) return;
  const struct Row {
    const char* name;
    bool during_resend;
  } rows[] = {{"port request after the group call", false}, {"port request while the group resends", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim_->ClearReceived();
    zysim::ReplyPolicy first_unanswered;
    first_unanswered.unanswered = 1;
    sim_->SetReplyPolicy(1, 2, 1, kDebugWrite, first_unanswered);
    // The members that answer both sends do so well after (2,1)'s second.
    sim_->SetReplyPolicy(1, 2, 2, kDebugWrite, {false, 150ms});
    sim_->SetReplyPolicy(1, 3, 1, kDebugWrite, {false, 150ms});
    const auto resent = [&](const std::vector<zysim::ReceivedFrame>& frames) {
      return CountCode(frames, kDebugWrite) >= 2;
    };
    // (2,2) answers nothing sent after the resend was served.
    const auto silence_the_member = [&] {
      sim_->SetReplyPolicy(1, 2, 2, kDebugWrite, {true, {}});
    };
    int port_result = -1;
    std::thread port_caller;
    if (row.during_resend) {
      port_caller = std::thread([&] {
        if (!sim_->WaitFor(resent, 5s)) return;
        silence_the_member();
        port_result = PortRequest(2, 2, kDebugWrite, 10);
      });
    }
    const int group_result = Zy_DBGWrite(3, 0x100, 0xAB);
    if (!row.during_resend) {
      ASSERT_TRUE(sim_->WaitFor(resent, 2s));
      silence_the_member();
      port_result = PortRequest(2, 2, kDebugWrite, 10);
    } else {
      port_caller.join();
    }
    EXPECT_EQ(group_result, 1) << "every member answered";
    EXPECT_EQ(CountCode(sim_->Received(), kDebugWrite), 3u) << "the group request, its resend and the port request";
    EXPECT_EQ(port_result, 0) << "the group's second reply at (2,2) answered the port request";
    sim_->SetReplyPolicy(1, 2, 1, kDebugWrite, {false, 0ms});
    sim_->SetReplyPolicy(1, 2, 2, kDebugWrite, {false, 0ms});
    sim_->SetReplyPolicy(1, 3, 1, kDebugWrite, {false, 0ms});
    // The replies still on their way are gone before the next row.
    std::this_thread::sleep_for(300ms);
  }
  sim_->SetSequenceEcho(true);
}

// Requests to (2,1) give up on one connection; after the termination, a new
// Init (the numbers start again) and a new connection, a group request
// whose number one of them carried takes its three replies.
TEST_F(Groups, GroupRequestAfterTerminateAndANewInitTakesItsReplies) {
  constexpr uint16_t kLinkStatus = 15;
  sim_->SetReplyPolicy(1, 2, 1, kLinkStatus, {true, {}});
  for (int i = 0; i < 8; ++i) ASSERT_EQ(PortRequest(2, 1, kLinkStatus, 1), 0);
  ASSERT_TRUE(sim_->WaitFor([&](const auto& frames) { return CountCode(frames, kLinkStatus) >= 8; }, 2s));
  std::vector<uint32_t> given_up;
  for (const auto& f : Requests(kLinkStatus)) given_up.push_back(U32(f.bytes, 4));
  ASSERT_EQ(given_up.size(), 8u);
  sim_->SetReplyPolicy(1, 2, 1, kLinkStatus, {false, 0ms});

  ReconnectAndSetUpAgain();
  if (HasFatalFailure()) return;
  ASSERT_EQ(PortRequest(2, 2, kLinkStatus, 2), 1);  // the new connection's echo shows
  sim_->ClearReceived();
  CallbackRecorder::Instance().Clear();
  EXPECT_EQ(Zy_LinkStatus(3), 1);
  const auto sent = Requests(kLinkStatus);
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(std::find(given_up.begin(), given_up.end(), U32(sent[0].bytes, 4)), given_up.end())
      << "the group request's number is not one that gave up on the old connection: the case is not shown";
  EXPECT_EQ(sent.size(), 1u) << "resent although every reply came";
  EXPECT_EQ(RepliesAtTheCallback(2, 1, kLinkStatus), sent.size());
  EXPECT_EQ(PortRequest(2, 1, kLinkStatus, 2), 1);
}

}  // namespace
