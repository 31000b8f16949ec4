// The Yk families on the wire, against the chassis simulator: card types
// (a model card type comes in only through the test seam), lock
// exemptions, the status-query recovery, golden bytes of each request
// form, and the EEPROM images. The library's waits run scaled (see
// CMakeLists.txt) except in the RealTime test.
#include <cstring>
#include <functional>
#include <thread>

#include "sim_session.h"
#include "yk_card_seam.h"
#include "yk_families.h"

namespace {

using namespace std::chrono_literals;
using namespace chassis_test;
using Answer = zysim::ChassisServerSim::QueryAnswer;
using Clock = std::chrono::steady_clock;

// Calls the Yk exports against a simulated chassis and checks both the result and the bytes that
// arrive there. A typical test writes a card type into the library's port entry, sets how the
// simulator answers, clears the recorded requests, makes the call and reads the requests back with
// Sent(). The clearing has to come right before the call, or older requests would be counted too.
// Port entries and reply policies last beyond a single call, so loops over cases set them anew
// each time. The EEPROM images are global arrays, one for each family, and are checked apart from
// the requests.
constexpr uint8_t kSlot = 2, kOwn = 1, kOthers = 2, kFree = 3;
// This value fits the one-byte card type of the chassis's port list. Model types such as 0x2661
// need two bytes, so tests write them into the entry with Card().
constexpr uint8_t kByteCard = 0x26;


class YkSim : public chassis_test::SimSession {
 protected:
  // The last number of each port is its holder: 1 makes kOwn this client's port, 42 gives kOthers
  // to another client, and 0 leaves kFree unheld.
  std::vector<zysim::SimPort> Ports() const override {
    return {{1, 1, 1, 200, 0},
            {1, kSlot, kOwn, kByteCard, 1},
            {1, kSlot, kOthers, kByteCard, 42},
            {1, kSlot, kFree, kByteCard, 0}};
  }
  // The port requests received since the last clear (no hello, no keep-alive).
  std::vector<Bytes> Sent() const {
    std::vector<Bytes> out;
    // The length test comes first, so the code is not read from a message shorter than the 24-byte
    // header. The bytes are copied, so the result stays valid after ClearReceived().
    for (const auto& f : Requests())
      if (f.bytes.size() >= 24 && U16(f.bytes, 0) != 0x80FF) out.push_back(f.bytes);
    return out;
  }
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with the
  // old card type. A written type stays in the entry until the next Card() call.
  static void Card(uint8_t port, uint16_t card) {
    ASSERT_TRUE(zy::fam::SetPortCardTypeForTest(1, kSlot, port, card));
  }
};

// ---- card types and locks ----------------------------------------------------

TEST_F(YkSim, ModelFamiliesReachOnlyTheirCardTypeYk2ModuleAnyWithTheEntrysCardType) {
  EXPECT_EQ(Zy_Yk2661_StopTxPkt(1, kSlot, kOwn), 0) << "a one-byte card type is never a Yk model";
  EXPECT_EQ(Zy_Yk2661_LinkStatus(1, kSlot, kOwn), 0);
  EXPECT_TRUE(Sent().empty());

  Card(kOwn, 0x2661);
  // The entry now says 0x2661, so a different model is refused before anything is sent.
  EXPECT_EQ(Zy_Yk2671_StopTxPkt(1, kSlot, kOwn), 0);
  EXPECT_TRUE(Sent().empty());
  ASSERT_EQ(Zy_Yk2661_StopTxPkt(1, kSlot, kOwn), 1);
  ASSERT_EQ(Zy_Yk2Module_StopTxPkt(1, kSlot, kOwn), 1);
  // Back to the one-byte type: Yk2Module must accept this as well and put it into the header.
  Card(kOwn, kByteCard);
  ASSERT_EQ(Zy_Yk2Module_StopTxPkt(1, kSlot, kOwn), 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& r : sent) {
    ASSERT_EQ(r.size(), 60u);
    EXPECT_EQ(U16(r, 0), 5);
    EXPECT_EQ(Slice(r, 24, 2), (Bytes{0xFF, 0xEE}));
    // The empty request is 24 header bytes, the 0xFF, 0xEE mark and 34 zeros, which makes 60.
    EXPECT_EQ(Slice(r, 26, 34), Bytes(34, 0));
    EXPECT_EQ(Slice(r, 19, 5), (Bytes{0, 0, 1, kSlot, kOwn}));
  }
  EXPECT_EQ(U16(sent[0], 8), 0x2661);
  EXPECT_EQ(U16(sent[1], 8), 0x2661) << "Yk2Module takes the entry's card type";
  EXPECT_EQ(U16(sent[2], 8), kByteCard);
  // Both families draw from one sequence counter, so requests sent one after the other differ by
  // exactly 1.
  EXPECT_EQ(U32(sent[1], 4), U32(sent[0], 4) + 1);
  EXPECT_EQ(U32(sent[2], 4), U32(sent[1], 4) + 1);
}

// Codes 15, 16 and 224 pass a port this client does not hold; Yk2Module
// also lets the NIC mode code 40 through.
TEST_F(YkSim, LockExemptions) {
  struct Case {
    uint16_t code;
    // The same request made through a model family and through Yk2Module; the port is passed in,
    // so each pair runs on both foreign ports.
    std::function<int(uint8_t)> model, module;
  };
  const Case cases[] = {
      {15, [](uint8_t p) { return Zy_Yk2731_LinkStatus(1, kSlot, p); },
       [](uint8_t p) { return Zy_Yk2Module_LinkStatus(1, kSlot, p); }},
      {16, [](uint8_t p) { return Zy_Yk2731_BoardStatus(1, kSlot, p); },
       [](uint8_t p) { return Zy_Yk2Module_BoardStatus(1, kSlot, p); }},
      {224, [](uint8_t p) { return Zy_Yk2731_93C56_Read(1, kSlot, p); },
       [](uint8_t p) { return Zy_Yk2Module_93C56_Read(1, kSlot, p); }},
      {40, [](uint8_t p) { return Zy_Yk2731_NICModeSet(1, kSlot, p, ZyNicModeSettings{}); },
       [](uint8_t p) { return Zy_Yk2Module_NICModeSet(1, kSlot, p, ZyNicModeSettings{}); }},
      {5, [](uint8_t p) { return Zy_Yk2731_StopTxPkt(1, kSlot, p); },
       [](uint8_t p) { return Zy_Yk2Module_StopTxPkt(1, kSlot, p); }},
  };
  // Neither port is held by this client: one belongs to another client, the other to nobody. The
  // lock test must treat them alike.
  for (uint8_t port : {kOthers, kFree}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << " port " << int(port));
      const bool model_passes = c.code == 15 || c.code == 16 || c.code == 224;
      // Code 40 is the one row where the two families differ, while code 5 is the control that
      // both refuse.
      const bool module_passes = model_passes || c.code == 40;
      Card(port, kByteCard);
      sim_->ClearReceived();
      EXPECT_EQ(c.module(port), module_passes ? 1 : 0);
      EXPECT_EQ(Sent().size(), module_passes ? 1u : 0u);
      // The model call needs its own card type. With kByteCard still in the entry it would be
      // refused for the type, and the test would say nothing about the lock.
      Card(port, 0x2731);
      sim_->ClearReceived();
      EXPECT_EQ(c.model(port), model_passes ? 1 : 0);
      const auto sent = Sent();
      ASSERT_EQ(sent.size(), model_passes ? 1u : 0u);
      if (model_passes) {
        EXPECT_EQ(U16(sent[0], 8), 0x2731);
      }
    }
  }
}

// Downloads skip the card-type and lock tests; Yk2Module sends the whole
// name field behind the name and the entry's card type.
TEST_F(YkSim, DownloadsReachAnyPort) {
  ZyFirmwareFileRecord file{};
  std::strcpy(file.FileName, "abcdef");
  // The entry holds kByteCard and another client holds the port; the request still leaves, with
  // the family's own 0x2661 in the header.
  ASSERT_EQ(Zy_Yk2661_DownLoadFW(1, kSlot, kOthers, file), 1);
  ASSERT_EQ(Zy_Yk2Module_DownLoadFPGA(1, kSlot, kFree, file), 1);
  EXPECT_EQ(Zy_Yk2661_DownLoadFW(1, kSlot, 7, file), 0) << "unknown port";
  // Fills the field to its last byte, leaving no terminating zero. The call must return 0 and send
  // nothing, which the count of two requests below confirms.
  std::memset(file.FileName, 'x', sizeof file.FileName);
  EXPECT_EQ(Zy_Yk2Module_DownLoadFW(1, kSlot, kOwn, file), 0) << "a name without its end";
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  // The header and the name with its zero take 31 bytes; the request is filled up to 60.
  EXPECT_EQ(sent[0].size(), 60u);
  EXPECT_EQ(U16(sent[0], 0), 14);
  EXPECT_EQ(U16(sent[0], 8), 0x2661);
  EXPECT_EQ(Slice(sent[0], 24, 7), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 0}));
  // 24 header bytes, 6 for the name and 100 more that must be zero give 130.
  EXPECT_EQ(sent[1].size(), 130u);
  EXPECT_EQ(U16(sent[1], 0), 36);
  EXPECT_EQ(U16(sent[1], 8), kByteCard);
  EXPECT_EQ(Slice(sent[1], 30, 100), Bytes(100, 0));
}

// ---- recovery ------------------------------------------------------------------

struct Recovery {
  const char* name;
  uint16_t card;  // written into the port entry (0: leave the byte)
  uint16_t code;
  std::function<int()> call;
  // Answers to the status queries, in order; an empty list is replaced by a single "no" in the
  // test.
  std::vector<Answer> answers;
  // Status queries expected after the lost request, 0 where the family does not query for that
  // code.
  size_t queries;
};

TEST_F(YkSim, LostRepliesBringStatusQueriesThatNeverTurnIntoSuccess) {
  const Recovery cases[] = {
      {"Yk2661 AddEntry", 0x2661, 3,
       [] { return Zy_Yk2661_FillTxPkt_AddEntry(1, kSlot, kOwn, ZyTxEntryRecord{}); }, {}, 2},
      {"Yk2661 StartTxPkt", 0x2661, 4, [] { return Zy_Yk2661_StartTxPkt(1, kSlot, kOwn, ZyStartTxRecord{}); }, {},
       0},
      {"Yk2751 StartTxPkt", 0x2751, 4, [] { return Zy_Yk2751_StartTxPkt(1, kSlot, kOwn, ZyStartTxRecord{}); }, {},
       2},
      {"Yk2761 StopTxPkt", 0x2761, 5, [] { return Zy_Yk2761_StopTxPkt(1, kSlot, kOwn); }, {}, 0},
      // A model family never takes a status word: "yes" still brings two queries.
      {"Yk2891 AddEntry, yes", 0x2891, 3,
       [] { return Zy_Yk2891_FillTxPkt_AddEntry(1, kSlot, kOwn, ZyTxEntryRecord28{}); }, {Answer::kYes}, 2},
      {"Yk2Module AddEntry, yes", 0, 3,
       [] { return Zy_Yk2Module_FillTxPkt_AddEntry(1, kSlot, kOwn, ZyTxEntryRecord28{}); }, {Answer::kYes}, 1},
      {"Yk2Module StartTxPkt, no then yes", 0, 4,
       [] { return Zy_Yk2Module_StartTxPkt(1, kSlot, kOwn, ZyStartTxRecord{}); }, {Answer::kNo, Answer::kYes}, 2},
  };
  for (const Recovery& c : cases) {
    SCOPED_TRACE(c.name);
    Card(kOwn, c.card ? c.card : kByteCard);
    // The simulator takes in requests with this code but drops the reply, which is what starts the
    // recovery.
    sim_->SetReplyPolicy(1, kSlot, kOwn, c.code, {true, 0ms});
    sim_->SetStatusQueryAnswers(1, kSlot, kOwn, c.answers.empty() ? std::vector<Answer>{Answer::kNo} : c.answers);
    sim_->SetStatusCardType(1, kSlot, kOwn, 0x2891);  // a Yk module's status messages
    sim_->ClearReceived();
    // Even a "yes" to a query leaves the result at 0. For Yk2Module it merely ends the querying:
    // one query after "yes", two after "no" and then "yes".
    EXPECT_EQ(c.call(), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1 + c.queries);
    const uint32_t lost = U32(sent[0], 4);
    for (size_t q = 1; q < sent.size(); ++q) {
      EXPECT_EQ(sent[q].size(), 60u);
      EXPECT_EQ(U16(sent[q], 0), c.code);
      EXPECT_EQ(U16(sent[q], 10), 128);
      EXPECT_EQ(U16(sent[q], 8), U16(sent[0], 8));
      // Each query takes a new sequence number and carries the number before it at bytes 24-27. If
      // the lost request was 100, the queries are 101 and 102 and name 100 and 101.
      EXPECT_EQ(U32(sent[q], 4), lost + q);
      EXPECT_EQ(U32(sent[q], 24), lost + q - 1) << "the lost request, then the first query";
    }
    // Restores normal replies, since the policy belongs to the port and the code and would
    // otherwise reach into later cases.
    sim_->SetReplyPolicy(1, kSlot, kOwn, c.code, {});
  }
}

// The one test of the reply wait at its real length.
TEST_F(YkSim, RealTimeMissedReplyFailsAfterTwoSeconds) {
  // With scaled waits the two-second bounds below would be meaningless, so the test stops here at
  // any other scale.
  ASSERT_EQ(TimeScale(), 1.0) << "runs at the library's real waits";
  sim_->SetReplyPolicy(1, kSlot, kOwn, 5, {true, 0ms});
  const auto begin = Clock::now();
  EXPECT_EQ(Zy_Yk2Module_StopTxPkt(1, kSlot, kOwn), 0);
  const auto took = Clock::now() - begin;
  // The 30 ms allow for a wait that ends slightly early; the upper bound shows that no second wait
  // was added.
  EXPECT_GE(took, 2s - 30ms);
  EXPECT_LT(took, 3s);
  // Yk2Module does not follow a lost stop request with a status query.
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(YkSim, CheckTxEnd) {
  EXPECT_EQ(Zy_Yk2661_CheckTxEnd(1, kSlot, kOwn, 0), 0) << "another card type";
  EXPECT_EQ(Zy_Yk2Module_CheckTxEnd(1, kSlot, 9, 0), 0) << "unknown port";
  EXPECT_EQ(Zy_Yk2Module_CheckTxEnd(1, kSlot, kFree, 0), 0) << "limit 0: a look, nothing pending";
  // Must be set before the start: the simulator then reports the transmit end without delay.
  sim_->SetTransmitEndAfter(0ms);
  ASSERT_EQ(Zy_Yk2Module_StartTxPkt(1, kSlot, kOwn, ZyStartTxRecord{}), 1);
  const auto begin = Clock::now();
  // The result tells the two endings apart: 1 means the notice arrived, 0 that the limit ran out.
  EXPECT_EQ(Zy_Yk2Module_CheckTxEnd(1, kSlot, kOwn, 30), 1);
  EXPECT_LT(Clock::now() - begin, 5s) << "the notice ends the wait";
  // The start is the one request recorded, so CheckTxEnd waits without sending anything.
  EXPECT_TRUE(Sent().size() == 1u);
  const auto wait = Clock::now();
  EXPECT_EQ(Zy_Yk2Module_CheckTxEnd(1, kSlot, kFree, 1), 0) << "the time limit passed: no lock needed to wait";
  // The limit of 1 s is scaled like the library's waits, less 30 ms of tolerance.
  EXPECT_GE(Clock::now() - wait, std::chrono::duration_cast<Clock::duration>(1s * chassis_test::TimeScale()) - 30ms);
}

// ---- golden bytes ----------------------------------------------------------------

struct Golden {
  const char* name;
  uint16_t card;  // written into the own port's entry (0: the one-byte card type)
  std::function<int()> call;
  size_t length;  // 0: refused, nothing sent
  // Pairs of an offset in the request and the bytes expected there. Offsets that no pair covers
  // are not compared, so a row with an empty list checks just the length and the card type.
  std::vector<std::pair<size_t, Bytes>> at;
};

// The values differ from field to field, so a swapped or shifted field shows. Yk2Module sends 0xFF
// in place of Setting 2, 3, 6 and 7; the words begin at byte 32, which puts Word[9] at 32 + 18 =
// 50.
ZyYkPortConfigP4 PortConfigP4() {
  ZyYkPortConfigP4 r{};
  for (int i = 0; i < 8; ++i) r.Setting[i] = uint8_t(1 + i);
  for (int i = 0; i < 10; ++i) r.Word[i] = uint16_t(0x0100 + i);
  r.DWord0 = 0x11223344;
  for (int i = 0; i < 8; ++i) r.Tail[i] = uint16_t(0x0A00 + i);
  return r;
}
// This form has seven words instead of ten. Six 0xFF bytes fill the gap in the request, so DWord0
// stays at byte 52 and Tail[0] at byte 58, as in the longer form.
ZyYkPortConfigP3 PortConfigP3() {
  ZyYkPortConfigP3 r{};
  for (int i = 0; i < 8; ++i) r.Setting[i] = uint8_t(1 + i);
  for (int i = 0; i < 7; ++i) r.Word[i] = uint16_t(0x0100 + i);
  r.DWord0 = 0x11223344;
  r.Tail[0] = 0x0A0B;
  return r;
}
template <class R>
R TxConfig(uint8_t switch_byte) {
  R r{};
  for (size_t i = 0; i < sizeof r.configBytes; ++i) r.configBytes[i] = uint8_t(0x10 + i);
  // In the 21-byte form two 0xFF bytes are put in at 39 and 40, so index 18 goes to 24 + 18 + 2 =
  // 44. The longer forms have no such gap there, and index 20 goes to 24 + 20 = 44. The rows
  // expect Yk2661 to send the value 2 as 0xFF, while 1 from Yk2891 and 0 from Yk2Module pass
  // unchanged.
  r.configBytes[sizeof r.configBytes == 21 ? 18 : 20] = switch_byte;  // request byte 44
  r.longs[0] = 0x01020304;
  r.words[7] = 0x0708;
  return r;
}
// The fill values reveal which parts a family passes on. Yk2Module sends zeros instead of BlockC,
// Yk2661 sends 0xFF instead of OptionsB, and Yk2731 sends both as given.
ZyStreamCounterSetup StreamSetup() {
  ZyStreamCounterSetup s{};
  s.ParamA = 0x01020304;
  std::memset(s.BlockC, 0xC3, sizeof s.BlockC);
  s.OptionA = 0x0A;
  std::memset(s.OptionsB, 0x0B, sizeof s.OptionsB);
  return s;
}
ZyAutoArpReplyConfigOld OldArp() {
  ZyAutoArpReplyConfigOld a{};
  auto* b = reinterpret_cast<uint8_t*>(&a);
  // Each byte holds its own index, so a request byte names its source. Request byte 24 carries
  // record byte 4, and after the mark at 42 the record goes on with byte 22.
  for (size_t i = 0; i < sizeof a; ++i) b[i] = uint8_t(i);
  return a;
}

TEST_F(YkSim, GoldenBytes) {
  const Bytes ffee{0xFF, 0xEE};
  // Some rows pin value rules rather than plain copies. WritePhy sends the low half of each 32-bit
  // value first, so 0x00020001 becomes 0, 1, 0, 2. The EEPROM write at word 120 asks for 20 words
  // and is cut to 128 - 120 = 8.
  const Golden cases[] = {
      // MediaType: kind bits, mask table, Yk2Module's low-nibble rule.
      {"Yk2Module MediaType 0x0013 kind 2", 0, [] { return Zy_Yk2Module_MediaType(1, kSlot, kOwn, 0x0013, 2); }, 60,
       {{24, {0x90, 0x03, 0x00, 0x0F, 0, 0, 0xFF, 0xEE}}}},
      {"Yk2Module MediaType 0x8003", 0, [] { return Zy_Yk2Module_MediaType(1, kSlot, kOwn, 0x8003, 2); }, 60,
       {{24, {0x80, 0x03, 0x00, 0x0F}}}},
      {"Yk2Module MediaType 255", 0, [] { return Zy_Yk2Module_MediaType(1, kSlot, kOwn, 255, 1); }, 0, {}},
      {"Yk2661 MediaType 255 kind 1", 0x2661, [] { return Zy_Yk2661_MediaType(1, kSlot, kOwn, 255, 1); }, 60,
       {{24, {0x80, 0xFF, 0x00, 0x2F}}}},
      {"Yk2661 MediaType 9 kind 7", 0x2661, [] { return Zy_Yk2661_MediaType(1, kSlot, kOwn, 9, 7); }, 60,
       {{24, {0x40, 0x09, 0x00, 0x2F}}}},
      {"Yk2671 MediaType 5", 0x2671, [] { return Zy_Yk2671_MediaType(1, kSlot, kOwn, 5); }, 60,
       {{24, {0x00, 0x05, 0x00, 0x03}}}},
      {"Yk2671 MediaType 12", 0x2671, [] { return Zy_Yk2671_MediaType(1, kSlot, kOwn, 12); }, 0, {}},
      {"Yk2Module MediaTypeChange", 0,
       [] { return Zy_Yk2Module_MediaTypeChange(1, kSlot, kOwn, {0xFFFFFFFF, 0x0013, 0x3F, 0x1111, 0x2222}, 2); },
       60, {{24, {0x90, 0x03, 0x00, 0x2F, 0x11, 0x11, 0xFF, 0xEE, 0x22, 0x22}}}},
      {"Yk2891 MediaTypeChange", 0x2891,
       [] { return Zy_Yk2891_MediaTypeChange(1, kSlot, kOwn, {0, 0x0001, 0x7F, 0x1111, 0x2222}, 1); }, 60,
       {{24, {0x80, 0x01, 0x00, 0x6F, 0x11, 0x11, 0xFF, 0xEE, 0x00, 0x00}}}},
      // PortConfig forms.
      {"Yk2Module PortConfig", 0, [] { return Zy_Yk2Module_PortConfig(1, kSlot, kOwn, PortConfigP4()); }, 96,
       {{24, {1, 2, 0xFF, 0xFF, 5, 6, 0xFF, 0xFF, 0x01, 0x00, 0x01, 0x01}},
        {50, {0x01, 0x09, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x0A, 0x00, 0x0A, 0x01}},
        {72, {0x0A, 0x07, 0xFF}},
        {92, {0xFF, 0xFF, 0xFF, 0xEE}}}},
      {"Yk2891 PortConfig", 0x2891, [] { return Zy_Yk2891_PortConfig(1, kSlot, kOwn, PortConfigP3()); }, 94,
       {{24, {1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0x00}},
        {44, {0x01, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0x0A, 0x0B, 0xFF}},
        {90, {0xFF, 0xFF, 0xFF, 0xEE}}}},
      // Transmit configuration forms and the checked byte.
      {"Yk2661 TxConfig", 0x2661, [] { return Zy_Yk2661_FillTxPkt_TxConfig(1, kSlot, kOwn, TxConfig<ZyTxConfigRecord57>(2)); },
       114, {{37, {0x1D, 0x1E, 0xFF, 0xFF, 0x1F, 0x20, 0x21, 0xFF, 0x23, 0x24, 0xFF, 0x01, 0x02, 0x03, 0x04}},
             {78, {0x07, 0x08, 0xFF}}, {110, {0xFF, 0xFF, 0xFF, 0xEE}}}},
      {"Yk2891 TxConfig", 0x2891, [] { return Zy_Yk2891_FillTxPkt_TxConfig(1, kSlot, kOwn, TxConfig<ZyTxConfigRecord59>(1)); },
       82, {{37, {0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x01, 0x25, 0x26, 0xFF, 0x01, 0x02}},
            {78, {0x07, 0x08, 0xFF, 0xEE}}}},
      {"Yk2Module TxConfig", 0, [] { return Zy_Yk2Module_FillTxPkt_TxConfig(1, kSlot, kOwn, TxConfig<ZyTxConfigRecord60>(0)); },
       114, {{44, {0x00, 0x25, 0x26, 0x27, 0x01, 0x02, 0x03, 0x04}}}},
      // Transmit entries: the mode word; only 1,498 bytes leave.
      {"Yk2Module AddEntry mode 3", 0,
       [] {
         ZyTxEntryRecord28 e{};
         // Mode 3 leaves as 0x0008, the word with bit 3 set, at byte 100. The frame bytes start at
         // 162, right behind the mark.
         e.modeSelector = 3;
         e.frameBytes[0] = 0xAB;
         return Zy_Yk2Module_FillTxPkt_AddEntry(1, kSlot, kOwn, e);
       },
       1498, {{100, {0x00, 0x08}}, {160, {0xFF, 0xEE, 0xAB}}}},
      // Receive side.
      {"Yk2Module BERT check", 0, [] { return Zy_Yk2Module_SetBERTReceivedCheck(1, kSlot, kOwn, 7, 0x10002, 0x10005); },
       60, {{24, {0x00, 0x02, 0x00, 0x01, 0x00, 0x05, 0xFF, 0xEE}}}},
      {"Yk2Module trailer", 0, [] { return Zy_Yk2Module_SetRxQTrailer(1, kSlot, kOwn, 0, 0x0100, 0x1234, 0); }, 60,
       {{24, {0x00, 0x01, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00}}}},
      {"Yk2661 trailer", 0x2661, [] { return Zy_Yk2661_SetRxQTrailer(1, kSlot, kOwn, 0, 0x0100, 0x1234, 0); }, 60,
       {{24, {0x01, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00}}}},
      {"Yk2Module stream counter", 0, [] { return Zy_Yk2Module_SetStreamCounter(1, kSlot, kOwn, StreamSetup()); }, 680,
       {{24, {1, 2, 3, 4}}, {160, Bytes(512, 0)}, {672, {0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x00, 0xFF, 0xEE}}}},
      {"Yk2661 stream counter", 0x2661, [] { return Zy_Yk2661_SetStreamCounter(1, kSlot, kOwn, StreamSetup()); }, 680,
       {{160, Bytes(512, 0xC3)}, {672, {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xEE}}}},
      {"Yk2731 stream counter", 0x2731, [] { return Zy_Yk2731_SetStreamCounter(1, kSlot, kOwn, StreamSetup()); }, 680,
       {{160, Bytes(512, 0xC3)}, {672, {0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x00, 0xFF, 0xEE}}}},
      {"Yk2891 capture", 0x2891,
       [] {
         ZyYkRxCaptureSetup s{};
         s.MacAddresses[0][0] = 0x00, s.MacAddresses[0][1] = 0x11;
         s.Values16A[0] = 0x0800;
         // Yk2891 does not send this value: its row expects 0xFF, 0xFF at byte 134, where the
         // Yk2661 row finds 0x12, 0x34.
         s.Values16C[3] = 0x1234;
         return Zy_Yk2891_StartRxCapture(1, kSlot, kOwn, s);
       },
       138, {{24, {0x00, 0x11}}, {48, {0x08, 0x00}}, {132, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xEE}}}},
      {"Yk2661 capture", 0x2661,
       [] {
         ZyYkRxCaptureSetup s{};
         // Placed at byte 124, this shows that the 32-bit values before it take up their full
         // width.
         s.Values32B[9] = 0x01020304;
         s.Values16C[3] = 0x1234;
         return Zy_Yk2661_StartRxCapture(1, kSlot, kOwn, s);
       },
       138, {{124, {1, 2, 3, 4}}, {134, {0x12, 0x34, 0xFF, 0xEE}}}},
      {"Yk2661 SDFR", 0x2661, [] { return Zy_Yk2661_RxConfiguration_SetSDFR(1, kSlot, kOwn, ZyYkSdfrSetup{}); }, 114,
       {{112, {0xFF, 0xEE}}}},
      {"Yk2Module SDFR", 0, [] { return Zy_Yk2Module_RxConfiguration_SetSDFR(1, kSlot, kOwn, ZySdfrSetup{}); }, 162,
       {{160, {0xFF, 0xEE}}}},
      // Groups, PHY, debug registers.
      {"Yk2Module SetGroup", 0, [] { return Zy_Yk2Module_SetGroup(1, kSlot, kOwn, 99, 1, 1, 0, 0, 0x0A0B0C0D, 7); },
       60, {{24, {0, 0, 0, 1, 1, 0, 0, 0}}, {40, {0x0D, 0x0C, 0x0B, 0x0A, 7, 0}}}},
      {"Yk2Module WritePhy", 0, [] { return Zy_Yk2Module_WritePhy(1, kSlot, kOwn, 9, 0x00020001, 0x00040003); }, 60,
       {{24, {0, 1, 0, 2, 0, 3, 0, 4, 0}}}},
      {"Yk2Module ReadPhy", 0, [] { return Zy_Yk2Module_ReadPhy(1, kSlot, kOwn, 9, 0x00020001, 0x00040003); }, 60,
       {{24, {0, 1, 0, 2, 0, 3, 0, 0}}}},
      {"Yk2Module DBGWrite", 0, [] { return Zy_Yk2Module_DBGWrite(1, kSlot, kOwn, 9, 0x11223344, 5); }, 60,
       {{24, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 5}}}},
      {"Yk2Module DBGRead", 0, [] { return Zy_Yk2Module_DBGRead(1, kSlot, kOwn, 9, 0x11223344); }, 60,
       {{24, {0x44, 0x33, 0x22, 0x11, 0}}}},
      // NIC mode: the request limit and the family's length.
      {"Yk2731 NICModeSend", 0x2731, [] { return Zy_Yk2731_NICModeSend(1, kSlot, kOwn, ZyNicSendFrame{}); }, 1498, {}},
      {"Yk2Module NICModeSend", 0, [] { return Zy_Yk2Module_NICModeSend(1, kSlot, kOwn, ZyNicSendFrame{}); }, 1492, {}},
      {"Yk2Module NICModePGSend", 0,
       [] {
         ZyYkNicPgSendData d{};
         // Word 5 lies at 24 + 2 * 5 = 34, directly before the 504 data bytes. They end the
         // request at 540, with no mark after them.
         d.PgWord[5] = 0x0506;
         std::memset(d.PgData, 0x5A, sizeof d.PgData);
         return Zy_Yk2Module_NICModePGSend(1, kSlot, kOwn, d);
       },
       540, {{34, {0x05, 0x06}}, {36, Bytes(504, 0x5A)}}},
      // ARP: the model families send the first 60 bytes of the 108-byte form.
      {"Yk2661 ARP", 0x2661, [] { return Zy_Yk2661_StartAutoARPReply(1, kSlot, kOwn, OldArp()); }, 60,
       {{24, Slice([] { Bytes b(86); for (size_t i = 0; i < 86; ++i) b[i] = uint8_t(i); return b; }(), 4, 18)},
        {42, {0xFF, 0xEE, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37}}}},
      {"Yk2Module ARP old", 0, [] { return Zy_Yk2Module_StartAutoARPReply_old(1, kSlot, kOwn, OldArp()); }, 108,
       {{42, {0xFF, 0xEE, 22}}, {104, {82, 83, 84, 85}}}},
      {"Yk2Module ARP", 0,
       [] {
         ZyAutoArpReplyConfig a{};
         // Index 23 is the final host in the request, so a wrong size for one host would show most
         // clearly here. Its HostWord at 1422 is followed at once by the closing mark.
         a.Hosts[23].Mac[0] = 0x77;
         a.Hosts[23].HostWord = 0x0102;
         return Zy_Yk2Module_StartAutoARPReply(1, kSlot, kOwn, a);
       },
       1426, {{1366, {0x77}}, {1422, {0x01, 0x02, 0xFF, 0xEE}}}},
      // Ping records.
      {"Yk2661 Ping", 0x2661,
       [] {
         ZyYkPingSetup s{};
         s.Param4 = 0x0102;
         return Zy_Yk2661_Ping(1, kSlot, kOwn, s);
       },
       60, {{42, {0x01, 0x02, 0xFF, 0xEE, 0x00}}}},
      {"Yk2Module Ping", 0, [] { return Zy_Yk2Module_Ping(1, kSlot, kOwn, ZyPingSetup{}); }, 64, {{62, {0xFF, 0xEE}}}},
      {"Yk2Module MultiPing", 0, [] { return Zy_Yk2Module_MultiPing(1, kSlot, kOwn, ZyMultiPingConfig{}); }, 1326,
       {{1324, {0xFF, 0xEE}}}},
      {"Yk2Module MultiPingv6", 0, [] { return Zy_Yk2Module_MultiPingv6(1, kSlot, kOwn, ZyMultiPingv6Config{}); },
       1390, {{1388, {0xFF, 0xEE}}}},
      {"Yk2Module LLDP", 0, [] { return Zy_Yk2Module_LLDP_Config(1, kSlot, kOwn, ZyLldpConfig{}); }, 1148,
       {{174, {0xFF}}, {562, Bytes(24, 0xFF)}, {1146, {0xFF, 0x00}}}},
      // EEPROM write: the run is clamped to word 127.
      {"Yk2Module 93C56_Write", 0, [] { return Zy_Yk2Module_93C56_Write(1, kSlot, kOwn, 120, 20); }, 60,
       {{24, {120, 8}}}},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, because the entry still holds the type the case before it wrote.
    Card(kOwn, c.card ? c.card : kByteCard);
    sim_->ClearReceived();
    ASSERT_EQ(c.call(), c.length ? 1 : 0);
    const auto sent = Sent();
    // A refused call must leave no trace on the wire, not just return 0.
    if (c.length == 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), c.length);
    EXPECT_EQ(U16(sent[0], 8), c.card ? c.card : kByteCard);
    for (const auto& [at, bytes] : c.at) EXPECT_EQ(Slice(sent[0], at, bytes.size()), bytes) << "at " << at;
  }
}

// Variant 2 builds the header (a sequence number) before it refuses the mode.
TEST_F(YkSim, CounterModeRefusalUsesASequenceNumberInTheLaterFamilies) {
  for (const uint16_t card : {uint16_t(0x2661), uint16_t(0x2731)}) {
    SCOPED_TRACE(card);
    Card(kOwn, card);
    sim_->ClearReceived();
    // The two exports have the same signature, so one pointer type serves for both.
    auto start = card == 0x2661 ? &Zy_Yk2661_StartCounterStatistics : &Zy_Yk2731_StartCounterStatistics;
    ASSERT_EQ(start(1, kSlot, kOwn, 0, 1), 1);
    // Mode 3 is refused by both. Yk2731 has used up a sequence number by then and Yk2661 has not,
    // hence the step of 2 or 1 checked at the end.
    EXPECT_EQ(start(1, kSlot, kOwn, 0, 3), 0);
    ASSERT_EQ(start(1, kSlot, kOwn, 0x12345, 2), 1);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // The value 0 is sent as 1, while 0x12345 in the next request keeps its low 16 bits, 0x2345.
    // The mode follows the mark at byte 30.
    EXPECT_EQ(Slice(sent[0], 24, 7), (Bytes{0, 0, 0, 1, 0xFF, 0xEE, 1}));
    EXPECT_EQ(Slice(sent[1], 24, 7), (Bytes{0, 0, 0x23, 0x45, 0xFF, 0xEE, 2}));
    EXPECT_EQ(U32(sent[1], 4) - U32(sent[0], 4), card == 0x2661 ? 1u : 2u);
  }
}

// ---- EEPROM images -------------------------------------------------------------

TEST_F(YkSim, EepromMessageOfAModelCardFillsItsImageNeverYk2Modules) {
  // Cleared first, so that the 255 expected in byte 0 can only come from the message.
  std::memset(Yk2661_eeprom_93c56, 0, 256);
  const Bytes module_before(Yk2Module_eeprom_93c56, Yk2Module_eeprom_93c56 + 256);
  Bytes message(282, 0);
  message[0] = 0x1E;
  // The port entry still holds kByteCard, as Card() is not called here; the type 0x2661 in the
  // message itself selects the image.
  message[8] = 0x26, message[9] = 0x61;
  message[20] = 0, message[21] = 1, message[22] = kSlot, message[23] = kOwn;
  // The image starts at byte 26 and ends the message at 26 + 256 = 282. The falling values make
  // the first byte 255 and the last 0.
  for (int i = 0; i < 256; ++i) message[26 + i] = uint8_t(255 - i);
  const auto clients = sim_->Clients();
  ASSERT_EQ(clients.size(), 1u);
  ASSERT_TRUE(sim_->Inject(clients[0], zysim::Channel::kCommand, message));
  // The library takes the message in on its own time, so the test polls for up to two seconds
  // instead of looking once.
  const auto deadline = Clock::now() + 2s;
  auto filled = [] {
    // The library's mutex is held while the image is read, so the check does not overlap with the
    // library filling it.
    std::lock_guard lock(zy::Lib().mutex);
    return Yk2661_eeprom_93c56[0] == 255 && Yk2661_eeprom_93c56[255] == 0;
  };
  while (!filled() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(filled());
  EXPECT_EQ(Bytes(Yk2Module_eeprom_93c56, Yk2Module_eeprom_93c56 + 256), module_before);
}

TEST(YkImages, SetDataAndShowText) {
  // Words run from 0 to 127, so 128 is the first one refused. Word 3 takes bytes 6 and 7, high
  // byte first.
  EXPECT_EQ(Zy_Yk2891_93C56_SetData(0, 0, 0, 128, 0x1234), 0);
  EXPECT_EQ(Zy_Yk2891_93C56_SetData(0, 0, 0, 3, 0x1234), 1);
  EXPECT_EQ(Yk2891_eeprom_93c56[6], 0x12);
  EXPECT_EQ(Yk2891_eeprom_93c56[7], 0x34);
  const std::string text = zy::fam::YkOps<zy::fam::Yk2891>::EepromText();
  // Sixteen lines, each a line feed and 16 bytes of three characters: 16 * (1 + 48) = 784. Byte 6
  // therefore begins at 1 + 6 * 3 = 19.
  EXPECT_EQ(text.size(), 784u);
  // Expects bytes 0 to 3 of this image to be zero still, so no earlier test in the process may
  // write them.
  EXPECT_EQ(text.substr(0, 13), "\n00 00 00 00 ");
  EXPECT_EQ(text.substr(19, 6), "12 34 ");
}

}  // namespace
