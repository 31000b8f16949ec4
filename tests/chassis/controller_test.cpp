// Controller card families against the simulator (scaled time): global
// commands, EEPROM words, the one resend, and refusals that send nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <array>
#include <functional>
#include <initializer_list>
#include <mutex>

#include "library.h"
#include "sim_session.h"


namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tests share one simulated set of three chassis. Requests pile up in the simulator until
// ClearReceived, so a test that sends several commands has to clear before each one it inspects
// through Only.
class Controllers : public SimSession {
 protected:
  // Each row is chassis, slot, port, card type and a last value of 0. Chassis 2 has its type 48
  // card in slot 1 and again in slot 18, because the Vz2S8G global commands and the FPGA download
  // go to slot 18 and the other commands tested go to slot 1. Chassis 4 and port (1, 5, 1) are
  // left out on purpose: the refusal cases need addresses that are not listed.
  std::vector<zysim::SimPort> Ports() const override {
    return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {2, 1, 1, 48, 0}, {2, 18, 1, 48, 0}, {3, 1, 1, 47, 0}};
  }
  // Returns the first request and records a failure unless exactly one was sent. With none it
  // returns empty bytes, so a caller that asserts the size next stops before it indexes into
  // nothing.
  Bytes Only() {
    const auto sent = Requests();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bytes() : sent[0].bytes;
  }
};

// The record starts as zeros and strncpy fills up with zeros, so a name shorter than the field
// keeps its end. A name that fills the field would have none.
ZyDownloadRecord Named(const char* name) {
  ZyDownloadRecord r{};
  std::strncpy(r.file_name, name, sizeof r.file_name);
  return r;
}

TEST_F(Controllers, GlobalStartGoesToTheControllerAndSettlesAfterTheReply) {
  const auto start = Clock::now();
  EXPECT_EQ(Zy_Lmb200_GlobalCmd_StartTx(1, 5), 1);
  // Only a lower bound: the call must not return before the settling time is over, and a slow
  // machine cannot fail the check.
  EXPECT_GE(Clock::now() - start, 250ms);
  const Bytes r = Only();
  ASSERT_EQ(r.size(), 60u);
  EXPECT_EQ(CodeOf(r), 161);
  // Header numbers are high byte first: the subcommand (1 for start) is at 10 and the card type at
  // 8.
  EXPECT_EQ(r[10] << 8 | r[11], 1);
  EXPECT_EQ(r[8] << 8 | r[9], 200);
  // One byte each for chassis 1, slot 1 and port 1, below a zero byte.
  EXPECT_EQ(Get32(r, 20), 0x00010101u);
  EXPECT_EQ(Get32(r, 24), 0u);
  EXPECT_EQ(Get32(r, 28), 5u);
}

TEST_F(Controllers, ASilentControllerGetsExactlyOneResend) {
  // The simulator keeps silent on code 161 at this port, so the call has to run out of both
  // attempts before it returns 0.
  sim_->SetReplyPolicy(1, 1, 1, 161, {true, {}});
  EXPECT_EQ(Zy_Lmb200_GlobalCmd_StartTx(1, 5), 0);
  const auto sent = Requests();
  ASSERT_EQ(sent.size(), 2u);
  // All bytes are compared, so the resend must carry the sequence number of the first attempt too.
  EXPECT_EQ(sent[0].bytes, sent[1].bytes);
}

TEST_F(Controllers, WideGlobalsGoToSlot18WithSixtyFourBitValues) {
  EXPECT_EQ(Zy_Vz2S8G_GlobalCmd_StopTx(2, 0x11223344, 0x55667788), 1);
  const Bytes r = Only();
  ASSERT_EQ(r.size(), 84u);
  // Chassis 2, slot 0x12 = 18, port 1: the caller gives just the chassis, and the slot is the
  // library's choice.
  EXPECT_EQ(Get32(r, 20), 0x00021201u);
  EXPECT_EQ(r[10] << 8 | r[11], 2);
  // The third argument is the high half of the value and goes first, the second argument follows.
  EXPECT_EQ(Bytes(r.begin() + 28, r.begin() + 36), (Bytes{0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44}));
  // The 84 bytes are 28 before the value, 8 of value and 48 that must stay zero.
  EXPECT_EQ(Bytes(r.begin() + 36, r.end()), Bytes(48, 0));
}

TEST_F(Controllers, EepromWriteSendsTheWordsThatFit) {
  // SetData changes the local image and sends nothing; Only below would otherwise count more than
  // one request. Word 127 becomes 0xA07F, stored high byte first at 254 and 255.
  for (uint16_t w = 118; w < 128; ++w) ASSERT_EQ(Zy_Lmb200_93C56_SetData(0, 0, 0, w, uint16_t(0xA000 + w)), 1);
  EXPECT_EQ(Lmb200_eeprom_93c56[2 * 127], 0xA0);
  EXPECT_EQ(Lmb200_eeprom_93c56[2 * 127 + 1], 127);
  // Words 120 to 139 are asked for, but the image ends at 127. The write is cut to 8 words and
  // still succeeds.
  EXPECT_EQ(Zy_Lmb200_93C56_Write(1, 1, 1, 120, 20), 1);
  const Bytes r = Only();
  ASSERT_EQ(r.size(), 286u);
  EXPECT_EQ(CodeOf(r), 225);
  EXPECT_EQ(Get32(r, 24), 120u);            // zero word, then index 120
  EXPECT_EQ(r[28] << 8 | r[29], 8);         // 120..127
  for (int k = 0; k < 8; ++k) EXPECT_EQ(r[30 + 2 * k] << 8 | r[31 + 2 * k], 0xA000 + 120 + k) << k;
  // The 8 words end at 30 + 16 = 46. The request keeps its full size of 30 + 2 * 128 = 286 bytes
  // however few words it carries.
  EXPECT_EQ(Bytes(r.begin() + 46, r.end()), Bytes(286 - 46, 0)) << "words past 127";

  sim_->ClearReceived();
  EXPECT_EQ(Zy_Vz2S8G_93C56_Write(2, 1, 1, 0xBEEF, 0, 1), 1);
  const Bytes wide = Only();
  // In this model the word at 24 carries the extra argument, where the Lmb200 request has zero.
  EXPECT_EQ(wide[24] << 8 | wide[25], 0xBEEF);
}

TEST_F(Controllers, PayloadLayouts) {
  // The call is wrapped so that it runs inside the loop, after the simulator has been cleared.
  // Each field is an offset with the bytes expected there; bytes that no field covers are not
  // checked.
  struct Case {
    const char* what;
    std::function<int()> call;
    size_t size;
    std::vector<std::pair<size_t, Bytes>> fields;
  } const cases[] = {
      {"single media type", [] { return Zy_Lmb200_GlobalCmd_SingleMediaType(1, 1, 1, 0, 0xF00F, 3); }, 60,
       {{28, {0, 0, 0xF0, 0x0F}}, {32, {3, 0, 0, 3, 0, 0, 0}}}},
      {"EEPROM read", [] { return Zy_Lmb200_93C56_Read(1, 1, 1); }, 60,
       {{24, {0, 0, 0, 0}}, {28, Bytes(16, 0xFF)}, {44, {0xFF, 0xEE}}}},
      {"EEPROM read, 24..27 set", [] { return Zy_Vz2S09_93C56_Read(3, 1, 1); }, 60,
       {{24, Bytes(20, 0xFF)}, {44, {0xFF, 0xEE}}}},
      {"firmware name", [] { return Zy_Lmb200_DownLoadFW(1, 1, 1, Named("fw.bin")); }, 60,
       {{24, {'f', 'w', '.', 'b', 'i', 'n', 0}}}},
      {"FPGA to slot 18", [] { return Zy_Vz2S8G_DownLoadFPGA2(2, 5, 5, Named("fpga.bin")); }, 60,
       {{20, {0, 2, 18, 1}}, {10, {0, 2}}, {24, {'f', 'p', 'g', 'a', '.', 'b', 'i', 'n', 0}}}},
  };
  for (const Case& c : cases) {
    sim_->ClearReceived();
    EXPECT_EQ(c.call(), 1) << c.what;
    const Bytes r = Only();
    // A wrong size ends the whole test, since the fields below are cut out of the request by
    // offset.
    ASSERT_EQ(r.size(), c.size) << c.what;
    for (const auto& [at, bytes] : c.fields) EXPECT_EQ(Bytes(r.begin() + long(at), r.begin() + long(at + bytes.size())), bytes) << c.what;
  }
}

// Whole requests (the sequence number aside) of the commands built from a
// payload of words, the end marker alone or the global-command form.
TEST_F(Controllers, GoldenRequests) {
  // The code, sub, card and address go to fixed header places; the payload lists what follows as
  // offsets with bytes.
  struct Case {
    const char* what;
    std::function<int()> call;
    uint16_t code, sub, card;
    uint32_t address;  // chassis << 16 | slot << 8 | port
    size_t size;
    std::vector<Field> payload;
    bool settles;  // 250 ms after the reply
  };
  // The marker comes after a command's fields, so its offset moves with them: 24 with no fields,
  // 28 after one 32-bit word, 42 after the 18 bytes of the auto ARP reply start.
  const Bytes marker = {0xFF, 0xEE};
  const Bytes wide_value = {0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44};
  // Where a call passes 9 as its fourth argument, that value must not show up in the request. Byte
  // order differs by command: the alert configuration sends 0x11223344 as 11 22 33 44, the debug
  // read and the auto ARP reply start send it as 44 33 22 11.
  const Case cases[] = {
      {"slot power-up", [] { return Zy_Lmb200_SlotControl_Powerup(1, 1, 1, 9, 0x1234); }, 160, 1, 200, 0x10101, 60,
       {{24, {0x12, 0x34}}}, false},
      {"slot reset", [] { return Zy_Lmb200_SlotControl_Reset(1, 1, 1, 9, 0xABCD); }, 160, 2, 200, 0x10101, 60,
       {{24, {0xAB, 0xCD}}}, false},
      {"slot reserve is a reset", [] { return Zy_Vz2S09_SlotControl_Reserve(3, 1, 1, 9, 7); }, 160, 2, 47, 0x30101, 60,
       {{24, {0, 7}}}, false},
      {"fan mode", [] { return Zy_Lmb200_FanMode(1, 1, 1, 1); }, 163, 0, 200, 0x10101, 60,
       {{24, {0, 1, 0, 0, 0xFF, 0xFF}}}, false},
      {"manual configuration", [] { return Zy_Lmb200_ManualConfig(1, 1, 1, 9, 0x01020304, 0x05060708, 0x090A0B0C); },
       164, 0, 200, 0x10101, 60, {{24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}}, false},
      {"alert configuration", [] { return Zy_Vz2S8G_AlertConfig(2, 1, 1, 0x11223344); }, 165, 0, 48, 0x20101, 60,
       {{24, {0x11, 0x22, 0x33, 0x44}}}, false},
      {"counter statistics start", [] { return Zy_Lmb200_StartCounterStatistics(1, 1, 1, 9, 1, 7); }, 10, 0, 200,
       0x10101, 60, {{24, {0, 0, 0, 2}}, {28, marker}, {30, {7}}}, false},
      {"counter statistics stop", [] { return Zy_Lmb200_StopCounterStatistics(1, 1, 1); }, 11, 0, 200, 0x10101, 60,
       {{24, marker}}, false},
      {"link status", [] { return Zy_Lmb200_LinkStatus(1, 1, 1); }, 15, 0, 200, 0x10101, 60, {}, false},
      {"board status", [] { return Zy_Lmb200_BoardStatus(1, 1, 1); }, 16, 0, 200, 0x10101, 60, {}, false},
      {"board status, wide", [] { return Zy_Vz2S8G_BoardStatus(2, 1, 1); }, 16, 0, 48, 0x20101, 60, {{24, marker}},
       false},
      {"auto ARP reply start", [] { return Zy_Vz2S09_StartAutoARPReply(3, 1, 1, 9, 0x11223344, 2, 3, 4, 0x5566); }, 33,
       0, 47, 0x30101, 60, {{24, {0x44, 0x33, 0x22, 0x11, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0x66, 0x55}}, {42, marker}},
       false},
      {"auto ARP reply stop", [] { return Zy_Vz2S09_StopAutoARPReply(3, 1, 1); }, 34, 0, 47, 0x30101, 60,
       {{24, marker}}, false},
      {"debug read", [] { return Zy_Lmb200_DBGRead(1, 1, 1, 9, 0x11223344); }, 22, 0, 200, 0x10101, 60,
       {{24, {0x44, 0x33, 0x22, 0x11}}}, false},
      {"PHY read on port 1", [] { return Zy_Lmb200_ReadPhy(1, 1, 1, 0x22); }, 18, 0, 200, 0x10101, 60,
       {{24, {0, 2, 0, 0x22}}}, false},
      {"PHY write", [] { return Zy_Lmb200_WritePhy(1, 1, 1, 0x11, 0xABCD); }, 17, 0, 200, 0x10101, 60,
       {{24, {0, 4, 0, 0x11, 0xAB, 0xCD}}}, false},
      {"global stop", [] { return Zy_Lmb200_GlobalCmd_StopTx(1, 7); }, 161, 2, 200, 0x10101, 60, {{28, {0, 0, 0, 7}}},
       true},
      {"global clear", [] { return Zy_Lmb200_GlobalCmd_ClearTS(1, 7); }, 161, 3, 200, 0x10101, 60,
       {{28, {0, 0, 0, 7}}}, false},
      {"global pause", [] { return Zy_Vz2S09_GlobalCmd_PauseTx(3, 0x01020304); }, 161, 5, 47, 0x30101, 60,
       {{28, {1, 2, 3, 4}}}, false},
      {"global resume", [] { return Zy_Vz2S09_GlobalCmd_ResumeTx(3, 7); }, 161, 6, 47, 0x30101, 60,
       {{28, {0, 0, 0, 7}}}, false},
      {"wide global start", [] { return Zy_Vz2S8G_GlobalCmd_StartTx(2, 0x11223344, 0x55667788); }, 161, 1, 48, 0x21201,
       84, {{28, wide_value}}, true},
      {"wide global clear", [] { return Zy_Vz2S8G_GlobalCmd_ClearTS(2, 0x11223344, 0x55667788); }, 161, 3, 48, 0x21201,
       84, {{28, wide_value}}, false},
      {"wide global pause", [] { return Zy_Vz2S8G_GlobalCmd_PauseTx(2, 0x11223344, 0x55667788); }, 161, 5, 48, 0x21201,
       84, {{28, wide_value}}, false},
      {"wide global resume", [] { return Zy_Vz2S8G_GlobalCmd_ResumeTx(2, 0x11223344, 0x55667788); }, 161, 6, 48,
       0x21201, 84, {{28, wide_value}}, false},
  };
  for (const Case& c : cases) {
    sim_->ClearReceived();
    const auto start = Clock::now();
    EXPECT_EQ(c.call(), 1) << c.what;
    // A command marked false is not timed at all, so the table does not prove that it returns
    // early.
    if (c.settles) {
      EXPECT_GE(Clock::now() - start, 250ms) << c.what;
    }
    // The expected header starts as zeros at the request's full size, and just these four values
    // are put in.
    Bytes header(c.size, 0);
    Put16(header, 0, c.code);
    Put16(header, 8, c.card);
    Put16(header, 10, c.sub);
    Put32(header, 20, c.address);
    ExpectRequest(Only(), header, c.payload, c.what);
  }
}

TEST_F(Controllers, RefusalsSendNothing) {
  ZyDownloadRecord unterminated;
  // Fills the whole record, so file_name holds no zero byte. The last case captures it by
  // reference, so it has to outlive the table.
  std::memset(&unterminated, 'a', sizeof unterminated);
  const std::vector<std::pair<const char*, std::function<int()>>> cases = {
      {"fan mode 2", [] { return Zy_Lmb200_FanMode(1, 1, 1, 2); }},
      {"EEPROM index 128", [] { return Zy_Lmb200_93C56_SetData(0, 0, 0, 128, 1); }},
      {"EEPROM index 256", [] { return Zy_Lmb200_93C56_SetData(0, 0, 0, 256, 1); }},
      {"EEPROM write at 128", [] { return Zy_Lmb200_93C56_Write(1, 1, 1, 128, 1); }},
      {"other card type", [] { return Zy_Lmb200_93C56_Read(2, 1, 1); }},
      {"unknown port", [] { return Zy_Lmb200_93C56_Read(1, 5, 1); }},
      {"no controller on chassis 4", [] { return Zy_Lmb200_GlobalCmd_StartTx(4, 1); }},
      {"name without its end", [&] { return Zy_Lmb200_DownLoadFW(1, 1, 1, unterminated); }},
  };
  for (const auto& [what, call] : cases) EXPECT_EQ(call(), 0) << what;
  // Checked once after all the calls: a request sent by any one of them fails the test here.
  EXPECT_TRUE(Requests().empty());
}

}  // namespace

namespace {

// Marks ports of the current list as sent a transmission start that was not
// acknowledged, as a traffic-module family leaves them.
void MarkStartUnanswered(std::initializer_list<std::array<int, 3>> ports) {
  // The entries are changed under the library's mutex, which is released on return, before the
  // caller issues its timed command.
  zy::Library& lib = zy::Lib();
  std::lock_guard lock(lib.mutex);
  for (const auto& [chassis, slot, port] : ports) {
    const int index = zy::FindPortEntry(lib.table, uint16_t(chassis), uint8_t(slot), uint8_t(port));
    // Keeps a port that is not listed from indexing the table with a negative number. A failed
    // assertion leaves just this helper; the calling test goes on.
    ASSERT_GE(index, 0);
    lib.table.entries[index].sent = 1;
    lib.table.entries[index].answered = 0;
  }
}

// Expects the call to succeed and returns how long it took. The check does not end the function,
// which must still return a duration.
template <typename Call>
Clock::duration Timed(Call call) {
  const auto start = Clock::now();
  EXPECT_EQ(call(), 1);
  return Clock::now() - start;
}

}  // namespace

// Lmb200 pauses 100 ms when its own port's start is unanswered; the Vz2S
// models pause 100 ms for every port of the list left so. Both global
// commands then settle 250 ms after the reply.
TEST_F(Controllers, UnansweredStartsDelayTheControllersRequest) {
  MarkStartUnanswered({{1, 1, 1}});
  EXPECT_GE(Timed([] { return Zy_Lmb200_GlobalCmd_StartTx(1, 5); }), 250ms + 100ms);

  // Both ports are marked afresh, so the count of two does not depend on what the first command
  // left in the table. They belong to chassis 1 while the command goes to chassis 2, yet each adds
  // its 100 ms: at least 450 ms in all.
  MarkStartUnanswered({{1, 2, 1}, {1, 1, 1}});
  EXPECT_GE(Timed([] { return Zy_Vz2S8G_GlobalCmd_StopTx(2, 1, 0); }), 250ms + 2 * 100ms);
}
