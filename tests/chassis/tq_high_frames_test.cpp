// The 1G and 10G families and TqModule on the wire, against the chassis
// simulator: the command core's rules for each of the thirteen families and
// the golden bytes of each request layout, a row per family variant.
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "tq_high_fixture.h"
#include "tq_high_traits.h"

namespace family_test {
namespace {

using Answer = zysim::ChassisServerSim::QueryAnswer;
using Fault = zysim::ChassisServerSim::ReplyFault;

// A range past the end gives an empty result, so a request that is too short fails the comparison
// instead of being read out of bounds.
Bytes Slice(const Bytes& r, size_t from, size_t count) {
  return from + count <= r.size() ? Bytes(r.begin() + from, r.begin() + from + count) : Bytes();
}
// Picks out the status queries, which carry 128 in the sub-code field at offset 10, and keeps them
// in the order they were sent.
std::vector<Bytes> Queries(const std::vector<Bytes>& requests) {
  std::vector<Bytes> out;
  for (const auto& r : requests)
    if (U16(r, 10) == 128) out.push_back(r);
  return out;
}

// ---- the command core, for every family --------------------------------------------

class TqCore : public TqSim, public ::testing::WithParamInterface<int> {};

// Runs once per row of kTqFamilies. The steps build on each other: refusals by card type and lock
// come first, then the two kinds of lost reply, with the request record and the log cleared in
// between so that the exact counts hold.
TEST_P(TqCore, CardTypeLockAndLostReplies) {
  const TqFamilyOps& f = kTqFamilies[GetParam()];
  const uint8_t slot = Slot(f);

  const Bytes group = Sent([&] { return f.get_group(1, slot, kOwn); });
  ASSERT_EQ(group.size(), 60u);
  EXPECT_EQ(U16(group, 0), 24);
  EXPECT_EQ(U16(group, 8), f.card) << "the family's card type; TqModule: the port's";
  // GetGroup has no payload, so the end marker FF EE follows the 24-byte header directly and the
  // rest of the 60 bytes is padding.
  EXPECT_EQ(U16(group, 24), 0xFFEE);

  // Another module's port: a model family refuses it, TqModule takes its card type.
  const uint8_t other_card = f.card == 88 && !f.generic ? kForeignCard : 88;
  sim_->ClearReceived();
  zy::ClearCommandLogForTest();
  // The port must be foreign to the family under test. Most models are tried on the card 88 port;
  // Tq881 owns that card, so it is tried on card 66, as TqModule is.
  const uint8_t foreign_slot = f.generic ? TqSlotOfCard(kForeignCard) : TqSlotOfCard(other_card);
  if (f.generic) {
    EXPECT_EQ(U16(Sent([&] { return f.get_group(1, foreign_slot, kOwn); }), 8), kForeignCard);
  } else {
    EXPECT_EQ(f.get_group(1, foreign_slot, kOwn), 0);
    EXPECT_TRUE(Requests().empty());
  }
  EXPECT_EQ(f.get_group(1, 99, 1), 0) << "a port not in the table";
  EXPECT_EQ(f.clear_time_stamp_id(1, slot, kOthers), 0);
  EXPECT_EQ(f.link_status(1, slot, kOthers), 1) << "a status request needs no lock";
  auto log = CommandLog();
  // The log is compared as a whole and in order. A model family is refused twice, on the foreign
  // port and on port 99, yet one CardType Error is expected of it; TqModule is refused on port 99
  // alone, where there is no card type to report and the record says 0.
  std::vector<std::pair<int, std::string>> expected;
  if (!f.generic) expected.push_back({f.card, "CardType Error"});
  if (f.generic) expected.push_back({0, "CardType Error"});  // the missing port
  expected.push_back({f.card, "No Lock Error"});
  ASSERT_EQ(log.size(), expected.size());
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].card, expected[i].first) << i;
    EXPECT_EQ(log[i].text, expected[i].second) << i;
  }
  // A lock refusal is logged with the plain request code, 25 for ClearTimeStampID.
  EXPECT_EQ(log.back().code, 25u);

  // A lost reply with retry flag 1: one wait of 2 s, one record, nothing more sent.
  sim_->SetReplyPolicy(1, slot, kOwn, 15, {true, 0ms});
  sim_->ClearReceived();
  zy::ClearCommandLogForTest();
  auto begin = Clock::now();
  EXPECT_EQ(f.link_status(1, slot, kOwn), 0);
  const auto took = Clock::now() - begin;
  // The lower bound shows that the full wait took place and allows 30 ms for timer inaccuracy; the
  // upper bound leaves 300 ms for scheduling and is there to rule out a second wait.
  EXPECT_GE(took, ScaledSeconds(2) - 30ms);
  EXPECT_LT(took, ScaledSeconds(2) + 300ms);
  EXPECT_EQ(Requests().size(), 1u);
  log = CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "No ACK Error");
  // The missing acknowledgement is logged under the reply's code, which is the request code with
  // the top bit set: 15 becomes 0x800F.
  EXPECT_EQ(log[0].code, 0x800Fu);
  EXPECT_EQ(log[0].card, f.card);

  // Retry flag 0 (a transmission start): two status queries follow.
  sim_->SetReplyPolicy(1, slot, kOwn, 4, {true, 0ms});
  // The simulator answers the queries with kNo, so neither of them can turn the lost start into a
  // success and the call has to return 0.
  sim_->SetStatusQueryAnswers(1, slot, kOwn, {Answer::kNo});
  sim_->ClearReceived();
  EXPECT_EQ(f.start(1, slot, kOwn, ZyStartTxRecord{}), 0);
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto queries = Queries(requests);
  ASSERT_EQ(queries.size(), 2u);
  // Bytes 4-7 hold a request's own sequence number and a query names the request it asks about at
  // 24-27. The queries form a chain: the first asks about the start, the second about the first
  // query.
  EXPECT_EQ(U32(queries[0], 24), U32(requests[0], 4)) << "the lost request's sequence number";
  EXPECT_EQ(U32(queries[1], 24), U32(queries[0], 4)) << "then the first query's";
  for (const auto& q : queries) EXPECT_EQ(U16(q, 8), f.card);
}

// Each instance is named after its family, so a failure or a test filter shows the model instead
// of an index.
INSTANTIATE_TEST_SUITE_P(AllFamilies, TqCore, ::testing::Range(0, kTqFamilyCount),
                         [](const auto& info) { return std::string(kTqFamilies[info.param].name); });

using TqFrames = TqSim;

TEST_F(TqFrames, LinkStatusOfAnUnlockedPortReachesTheCallbackFirst) {
  const uint8_t slot = TqSlotOfCard(87);
  CallbackRecorder::Instance().Clear();
  const Bytes r = Sent([&] { return Zy_Tq871_LinkStatus(1, slot, kFree); });
  // The messages are fetched straight after the call with no wait, because the point is the order:
  // the callback must have run before the call returns.
  const auto seen = CallbackRecorder::Instance().Messages();
  ASSERT_FALSE(seen.empty()) << "the callback had not seen the reply when the call returned";
  EXPECT_EQ(U16(seen.back(), 0), 0x800F);
  // The whole request is compared, not just single fields. The sequence number is copied from the
  // request itself since it depends on earlier traffic. Bytes 24-59 stay zero, so unlike GetGroup
  // this request has no FF EE marker.
  Bytes expected(60, 0);
  chassis_test::Put16(expected, 0, 15);
  chassis_test::Put32(expected, 4, U32(r, 4));
  chassis_test::Put16(expected, 8, 87);
  chassis_test::Put16(expected, 20, 1);
  expected[22] = slot;
  expected[23] = kFree;
  EXPECT_EQ(r, expected);
}

// Port 255 names the chassis controller; TqModule sends to it as to any module.
TEST_F(TqFrames, TqModuleOnPort255TakesTheControllersCardType) {
  // Slot 5 holds a card 59 module, so the 200 at offset 8 shows that port 255 decides the card
  // type and not the slot.
  const Bytes r = Sent([] { return Zy_TqModule_LinkStatus(1, 5, 255); });
  EXPECT_EQ(U16(r, 8), 200);
  EXPECT_EQ(r[23], 255);
}

// Faulty replies never count as the acknowledgement of a later request.
TEST_F(TqFrames, DuplicateLateWrongPortAndWrongCodeReplies) {
  const uint8_t slot = TqSlotOfCard(89);
  // A duplicate of an answered request: the next request still needs its own reply.
  sim_->SetReplyFault(1, slot, kOwn, 25, Fault::kDuplicate);
  EXPECT_EQ(Zy_Tq891_ClearTimeStampID(1, slot, kOwn), 1);
  // Gives the duplicate time to arrive while no request is waiting. The next reply is then
  // dropped, so a result of 1 could come from nothing but the stale duplicate.
  std::this_thread::sleep_for(50ms);
  sim_->SetReplyFault(1, slot, kOwn, 25, Fault::kNone);
  sim_->SetReplyPolicy(1, slot, kOwn, 25, {true, 0ms});
  EXPECT_EQ(Zy_Tq891_ClearTimeStampID(1, slot, kOwn), 0);
  // A reply after the wait ended, before the next request: it signals nothing.
  sim_->SetReplyFault(1, slot, kOwn, 16, Fault::kLate, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           ScaledSeconds(2) + 100ms));
  EXPECT_EQ(Zy_Tq891_BoardStatus(1, slot, kOwn), 0);
  // The late reply is due about 100 ms after the wait has ended; the pause lets it arrive before
  // the second BoardStatus goes out, whose own reply is dropped.
  std::this_thread::sleep_for(300ms);
  sim_->SetReplyFault(1, slot, kOwn, 16, Fault::kNone);
  sim_->SetReplyPolicy(1, slot, kOwn, 16, {true, 0ms});
  EXPECT_EQ(Zy_Tq891_BoardStatus(1, slot, kOwn), 0);
  // These replies do arrive, but with another port or another code, and must be treated as if
  // nothing had come.
  for (Fault fault : {Fault::kWrongPort, Fault::kWrongCode}) {
    sim_->SetReplyFault(1, slot, kOwn, 24, fault);
    EXPECT_EQ(Zy_Tq891_GetGroup(1, slot, kOwn), 0);
  }
  const auto log = CommandLog();
  // The five are one ClearTimeStampID, two BoardStatus and two GetGroup calls; the first
  // ClearTimeStampID succeeded and leaves no record.
  EXPECT_EQ(log.size(), 5u) << "one No ACK Error per failed request";
}

// ---- port set-up ------------------------------------------------------------------------

TEST_F(TqFrames, MediaTypeWordAndMask) {
  struct Row {
    const char* family;
    std::function<int(uint8_t slot)> call;
    int word, mask;  // word -1: refused after the header
    bool long_form;  // 34 bytes
  };
  // The rows pair models that treat the same word differently. Tq761 sends 0x4003 as given while
  // Tq761L sends 0xC003, and Tq781 keeps 0x8003 while Tq781L sends 0x0003: in both pairs the L
  // model's word differs in the top bit.
  const Row rows[] = {
      {"Tq871", [](uint8_t s) { return Zy_Tq871_MediaType(1, s, kOwn, 2, 1); }, 0x8002, 0x0007, false},
      {"Tq871", [](uint8_t s) { return Zy_Tq871_MediaType(1, s, kOwn, 0x4003, 2); }, 0x4003, 0x000F, false},
      {"Tq891L", [](uint8_t s) { return Zy_Tq891L_MediaType(1, s, kOwn, 8, 0); }, 0x4008, 0x002F, false},
      {"Tq761", [](uint8_t s) { return Zy_Tq761_MediaType(1, s, kOwn, 0x4003, 1); }, 0x4003, 0x000F, true},
      {"Tq761L", [](uint8_t s) { return Zy_Tq761L_MediaType(1, s, kOwn, 0x4003, 1); }, 0xC003, 0x000F, true},
      {"Tq781", [](uint8_t s) { return Zy_Tq781_MediaType(1, s, kOwn, 0x8003); }, 0x8003, 0x000F, true},
      {"Tq781L", [](uint8_t s) { return Zy_Tq781L_MediaType(1, s, kOwn, 0x8003); }, 0x0003, 0x000F, true},
      {"TqModule", [](uint8_t s) { return Zy_TqModule_MediaType(1, s, kOwn, 5, 2); }, 0x9005, 0x0003, true},
      {"Tq8812", [](uint8_t s) { return Zy_Tq8812_MediaType(1, s, kOwn, 13, 1); }, -1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const uint8_t slot = Slot(TqFamily(row.family));
    sim_->ClearReceived();
    const uint32_t before = Sequence();
    EXPECT_EQ(row.call(slot), row.word >= 0 ? 1 : 0);
    // A refused row has no request to look at, so the checks of the layout are skipped; the
    // sequence number is what proves that the refusal came after the header.
    if (row.word < 0) {
      EXPECT_TRUE(Requests().empty());
      EXPECT_EQ(Sequence(), before + 1) << "the refused header took one sequence number";
      continue;
    }
    const Bytes r = Only();
    EXPECT_EQ(U16(r, 24), row.word);
    EXPECT_EQ(U16(r, 26), row.mask);
    EXPECT_EQ(U16(r, 30), 0xFFEE);
  }
}

// Checks how word, mask and option are rewritten on the way out. In these rows mask bit 0x10 goes
// out as 0x20, so 0x1F becomes 0x2F and 0x3F, which has both bits, also becomes 0x2F. Kind 2 turns
// 0x4023 into 0x9023 for Tq871, but Tq8812L sends 0x4023 unchanged.
TEST_F(TqFrames, MediaTypeChangeVariants) {
  struct Row {
    const char* family;
    uint16_t word, mask;
    uint8_t kind;
    uint16_t sent_word, sent_mask, high_option;  // high_option at 32-33 (0 in the 32-byte forms)
  };
  const Row rows[] = {
      {"Tq871", 0x4023, 0x3F, 2, 0x9023, 0x2F, 0},     {"Tq8812L", 0x4023, 0x7F, 2, 0x4023, 0x6F, 0},
      {"Tq881", 0x0023, 0x0F, 2, 0x9003, 0x0F, 0},     {"Tq761", 0x0023, 0x1F, 2, 0x9023, 0x2F, 0x1122},
      {"TqModule", 0x0023, 0x1F, 1, 0x8003, 0x2F, 0x1122},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const uint8_t slot = Slot(TqFamily(row.family));
    ZyMediaChangeSetup setup{};
    setup.MediaWord = row.word;
    setup.MediaMask = row.mask;
    // The option is split: the low half 0x3344 goes to 28-29 and the high half 0x1122 to 32-33,
    // after the end marker. The four digit pairs differ so that a swapped half or byte would show.
    setup.MediaOption = 0x11223344;
    setup.MediaKind = row.kind;
    // The five functions have one signature and fit in one map. Tq781 takes a shorter record type
    // and is therefore called separately below.
    const std::map<std::string, decltype(&Zy_Tq871_MediaTypeChange)> calls = {
        {"Tq871", &Zy_Tq871_MediaTypeChange}, {"Tq8812L", &Zy_Tq8812L_MediaTypeChange},
        {"Tq881", &Zy_Tq881_MediaTypeChange}, {"Tq761", &Zy_Tq761_MediaTypeChange},
        {"TqModule", &Zy_TqModule_MediaTypeChange}};
    const Bytes r = Sent([&] { return calls.at(row.family)(1, slot, kOwn, setup); });
    EXPECT_EQ(U16(r, 24), row.sent_word);
    EXPECT_EQ(U16(r, 26), row.sent_mask);
    EXPECT_EQ(U16(r, 28), 0x3344);
    EXPECT_EQ(U16(r, 30), 0xFFEE);
    // The 32-byte forms end before this offset, so what is read there is the zero padding up to 60
    // bytes.
    EXPECT_EQ(U16(r, 32), row.high_option);
  }
  // The 12-byte record of Tq781: the word as given.
  const ZyMediaChangeSetupShort plain{{}, 0x4023, 0x3F, 0x11223344};
  const Bytes r = Sent([&] { return Zy_Tq781_MediaTypeChange(1, TqSlotOfCard(53), kOwn, plain); });
  EXPECT_EQ(U16(r, 24), 0x4023);
  EXPECT_EQ(U16(r, 32), 0x1122);
}

// PortConfig P1-P4: record bytes in a pattern; the request as expected byte by byte.
TEST_F(TqFrames, PortConfigLayouts) {
  ZyPortConfigSetup full;
  ZyPortConfigSetupShort part;
  // Each record byte that a field list refers to gets its own value, 0x40 plus its offset, so a
  // byte found in the request tells exactly where it came from.
  for (size_t i = 0; i < sizeof full; ++i) reinterpret_cast<uint8_t*>(&full)[i] = uint8_t(0x40 + i);
  for (size_t i = 0; i < sizeof part; ++i) reinterpret_cast<uint8_t*>(&part)[i] = uint8_t(0x40 + i);
  struct Row {
    const char* family;
    // Request offset -> record offset (2-byte numbers swapped, 4-byte ones too).
    std::vector<std::array<int, 3>> fields;  // {request, record, width}
  };
  std::vector<std::array<int, 3>> p1 = {{24, 4, 1}, {25, 5, 1}, {26, 6, 1}, {27, 7, 1}, {28, 8, 1}, {29, 9, 1},
                                        {30, 10, 1}, {31, 11, 1}, {52, 32, 4}};
  for (int i = 0; i < 10; ++i) p1.push_back({32 + 2 * i, 12 + 2 * i, 2});
  for (int i = 0; i < 8; ++i) p1.push_back({58 + 2 * i, 36 + 2 * i, 2});
  // P2 is P1 without request bytes 26, 27, 30 and 31. They are left out of the list, so the
  // comparison expects them to be FF.
  std::vector<std::array<int, 3>> p2;
  for (const auto& f : p1)
    if (f[0] != 26 && f[0] != 27 && f[0] != 30 && f[0] != 31) p2.push_back(f);
  // The short record has seven words in each block instead of ten and eight, which moves its
  // 4-byte number to record offset 26. Request bytes 46-51 and 58-59 have no source and stay FF;
  // P4 differs by filling 58-59 from record offset 30.
  std::vector<std::array<int, 3>> p3 = {{24, 4, 1}, {25, 5, 1}, {26, 6, 1}, {27, 7, 1}, {28, 8, 1},
                                        {29, 9, 1}, {30, 10, 1}, {31, 11, 1}, {52, 26, 4}};
  for (int i = 0; i < 7; ++i) p3.push_back({32 + 2 * i, 12 + 2 * i, 2});
  for (int i = 0; i < 7; ++i) p3.push_back({60 + 2 * i, 32 + 2 * i, 2});
  std::vector<std::array<int, 3>> p4 = p3;
  p4.push_back({58, 30, 2});
  const Row rows[] = {{"Tq781L", p1}, {"TqModule", p2}, {"Tq881L", p3}, {"Tq891", p4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const TqFamilyOps& f = TqFamily(row.family);
    const uint8_t slot = Slot(f);
    // The call is chosen by name because the record types differ, so these functions cannot share
    // a pointer in TqFamilyOps.
    const Bytes r = Sent([&] {
      if (std::string(row.family) == "Tq781L") return Zy_Tq781L_PortConfig(1, slot, kOwn, full);
      if (std::string(row.family) == "TqModule") return Zy_TqModule_PortConfig(1, slot, kOwn, full);
      if (std::string(row.family) == "Tq881L") return Zy_Tq881L_PortConfig(1, slot, kOwn, part);
      return Zy_Tq891_PortConfig(1, slot, kOwn, part);
    });
    ASSERT_EQ(r.size(), 96u);
    // The header is taken over from the request and is thus not under test here. The body starts
    // as all FF, so a byte sent without an entry in the field list makes the comparison fail.
    Bytes expected(r.begin(), r.begin() + 24);
    expected.resize(96, 0xFF);
    const auto* record = f.name == std::string("Tq781L") || f.generic ? reinterpret_cast<const uint8_t*>(&full)
                                                                      : reinterpret_cast<const uint8_t*>(&part);
    // Copies each number with its bytes reversed, since the record is little-endian and the
    // request big-endian. For {52, 32, 4} request byte 52 gets record byte 35, which is 0x63, and
    // byte 55 gets record byte 32, which is 0x60.
    for (const auto& [to, from, width] : row.fields)
      for (int b = 0; b < width; ++b) expected[to + b] = record[from + (width == 1 ? 0 : width - 1 - b)];
    expected[94] = 0xFF, expected[95] = 0xEE;
    EXPECT_EQ(r, expected);
  }
}

TEST_F(TqFrames, SetGroupMasksGoOutAsStored) {
  ZyGroupMaskRecord group{};
  group.Chassis = 1;
  group.Mask[0] = 1;
  group.GroupId = 7;
  const Bytes r = Sent([&] { return Zy_Tq8812L_SetGroup(1, TqSlotOfCard(100), kOwn, 0, group); });
  // Two byte orders in one request: the chassis number 1 is sent high byte first as 0 0 0 1, while
  // the mask 1 keeps its order in memory and goes out as 1 0 0 0.
  EXPECT_EQ(Slice(r, 24, 4), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(Slice(r, 28, 4), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(r[44], 7);
}

// ---- transmit entries, configuration and control -------------------------------------------

TEST_F(TqFrames, AddEntryLayoutsAndModeWords) {
  ZyTxEntryRecord28 entry{};
  for (int i = 0; i < 28; ++i) entry.words[i] = uint16_t(0x100 + i);
  for (int i = 0; i < 1514; ++i) entry.frameBytes[i] = uint8_t(i * 7);
  entry.longs[1] = 1000;
  const uint8_t slot = TqSlotOfCard(102);
  const Bytes r = Sent([&] { return Zy_Tq881L_FillTxPkt_AddEntry(1, slot, kOwn, entry); });
  ASSERT_EQ(r.size(), 1498u) << "the request is cut to 1498 bytes";
  EXPECT_EQ(Slice(r, 28, 4), (Bytes{0, 0, 3, 0xE8}));
  EXPECT_EQ(Slice(r, 160, 2), (Bytes{0xFF, 0xEE}));
  // The frame starts at 162, after the end marker, so 1498 - 162 = 1336 of its 1514 bytes fit and
  // the last 178 are not sent.
  EXPECT_EQ(Slice(r, 162, 1336), Bytes(entry.frameBytes, entry.frameBytes + 1336));
  EXPECT_EQ(U16(r, 44 + 2 * 12), 0x10C);

  // The four older families: six slots FF, value 12 at 72-73.
  ZyTxEntryRecord short_entry{};
  for (int i = 0; i < 22; ++i) short_entry.words[i] = uint16_t(0x200 + i);
  const Bytes s = Sent([&] { return Zy_Tq761L_FillTxPkt_AddEntry(1, TqSlotOfCard(58), kOwn, short_entry); });
  // Three gaps of four FF bytes make the six slots. The first lies at 68-71, so value 12, which
  // Tq881L sends at 44 + 24 = 68, moves to 72 here.
  for (int at : {68, 78, 88}) EXPECT_EQ(Slice(s, at, 4), Bytes(4, 0xFF)) << at;
  EXPECT_EQ(U16(s, 72), 0x20C);

  struct Mode {
    uint8_t mode, arg;
    uint16_t add_word, modify_word;
  };
  // Adding and modifying agree for mode 3, where parameters 0, 5 and 200 give 8, 0xB and 0xE, and
  // for mode 255. They part for modes 4 and 7: mode 4 with parameter 5 gives 3 in the TqModule add
  // request but 0xB in the Tq781 modify request.
  const Mode modes[] = {{3, 5, 0x000B, 0x000B}, {3, 0, 0x0008, 0x0008}, {3, 200, 0x000E, 0x000E},
                        {4, 5, 0x0003, 0x000B}, {7, 2, 0x0007, 0x0008}, {255, 5, 0xFFFF, 0xFFFF}};
  for (const Mode& m : modes) {
    // Joins both numbers into one label, so mode 4 with parameter 5 reads 4005; the parameter
    // stays below 256 and cannot run into the mode.
    SCOPED_TRACE(int(m.mode) * 1000 + m.arg);
    entry.modeSelector = m.mode;
    entry.modeParameter = m.arg;
    EXPECT_EQ(U16(Sent([&] { return Zy_TqModule_FillTxPkt_AddEntry(1, TqSlotOfCard(88), kOwn, entry); }), 100),
              m.add_word);
    ZyTxEntryModifyRecord change{};
    change.modeSelector = m.mode;
    change.modeParameter = m.arg;
    const Bytes mod = Sent([&] { return Zy_Tq781_FillTxPkt_ModifyEntry(1, TqSlotOfCard(53), kOwn, change); });
    ASSERT_EQ(mod.size(), 1276u);
    EXPECT_EQ(U16(mod, 160), m.modify_word);
  }
}

TEST_F(TqFrames, TxConfigSettingTwentyAndTransmitStarts) {
  // Setting 20 lies at 24 + 20 = 44. The values 0 and 1 pass through, and 9 stands for a value
  // outside them, which goes out as FF.
  for (const auto& [setting, sent] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 0x00}, {1, 0x01}, {9, 0xFF}}) {
    ZyTxConfigRecord60 config{};
    config.configBytes[20] = setting;
    const Bytes r = Sent([&] { return Zy_Tq871L_FillTxPkt_TxConfig(1, TqSlotOfCard(101), kOwn, config); });
    ASSERT_EQ(r.size(), 114u);
    EXPECT_EQ(r[44], sent);
  }
  ZyTxConfigRecord58 older{};
  const Bytes o = Sent([&] { return Zy_Tq781L_FillTxPkt_TxConfig(1, TqSlotOfCard(59), kOwn, older); });
  EXPECT_EQ(Slice(o, 39, 2), Bytes(2, 0xFF)) << "settings 15 and 16 of the short record";

  ZyStartTxRecord start{};
  const uint8_t quad[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  // The bytes are laid down in reverse, which on a little-endian host is the number
  // 0x0102030405060708; on the wire it must read 1 to 8, high byte first.
  std::memcpy(&start.startLong64, quad, 8);
  const Bytes s = Sent([&] { return Zy_Tq8812_StartTxPkt(1, TqSlotOfCard(84), kOwn, start); });
  EXPECT_EQ(Slice(s, 28, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Slice(s, 44, 2), (Bytes{0xFF, 0xEE}));

  const TqFamilyOps& f = TqFamily("TqModule");
  const Bytes imix = Sent([&] { return f.imix(1, Slot(f), kOwn, ZyImixRecord{}); });
  ASSERT_EQ(imix.size(), 542u);
  // Slot 63 is checked because it is the last: 30 + 8 * 64 = 542 is the full length, so no end
  // marker follows. An empty slot is not all zero, its second byte is FF.
  EXPECT_EQ(Slice(imix, 30 + 8 * 63, 8), (Bytes{0, 0xFF, 0, 0, 0, 0, 0, 0})) << "an empty slot";
}

// ---- counters, receive side, registers, downloads ----------------------------------------

TEST_F(TqFrames, CounterIntervalsAndRefusedModes) {
  struct Row {
    uint32_t interval;
    uint32_t sent;
  };
  // Both 0 and 65536, the first value too large for 16 bits, are replaced by 1, while 300 goes out
  // as it is. Cutting 65536 down to 16 bits would have sent 0 instead.
  for (const Row& row : {Row{0, 1}, Row{65536, 1}, Row{300, 0x12C}}) {
    const TqFamilyOps& f = TqFamily("Tq891L");
    EXPECT_EQ(U32(Sent([&] { return f.start_counters(1, Slot(f), kOwn, row.interval, 2); }), 24), row.sent);
  }
  for (const TqFamilyOps& f : kTqFamilies) {
    SCOPED_TRACE(f.name);
    sim_->ClearReceived();
    const uint32_t before = Sequence();
    EXPECT_EQ(f.start_counters(1, Slot(f), kOwn, 1, 3), 0);
    EXPECT_TRUE(Requests().empty());
    // The four older families test the mode first and use no sequence number; the other nine have
    // already made the header and use one. Moving the test in the library would shift the numbers
    // of later requests.
    EXPECT_EQ(Sequence(), before + (Older(f) ? 0 : 1)) << "the mode is tested before or after the header";
  }
}

TEST_F(TqFrames, ReceiveSideRegistersAndStreamCounterTails) {
  ZyRxCaptureSetup capture{};
  capture.Values16C[3] = 0x1234;
  ZyStreamCounterSetup stream{};
  const uint8_t options[4] = {1, 2, 3, 4};
  std::memcpy(stream.OptionsB, options, 4);
  for (const TqFamilyOps& f : kTqFamilies) {
    SCOPED_TRACE(f.name);
    // True for the eight newer model families, which send FFFF at 182 in place of the record's
    // value; the older four and TqModule send the value.
    const bool module_87x = !Older(f) && !f.generic;
    EXPECT_EQ(U16(Sent([&] { return f.capture(1, Slot(f), kOwn, capture); }), 182), module_87x ? 0xFFFF : 0x1234);
    // The same arguments give different words: TqModule passes the 5 through, the model families
    // send 1.
    EXPECT_EQ(U16(Sent([&] { return f.trailer(1, Slot(f), kOwn, 0, 5, 0x01020304, 0); }), 24), f.generic ? 5 : 1);
    const Bytes s = Sent([&] { return f.stream_counter(1, Slot(f), kOwn, stream); });
    EXPECT_EQ(Slice(s, 673, 4), Older(f) ? Bytes(4, 0xFF) : Bytes(options, options + 4));
    // The last argument, 0x100, goes out low byte first as 0 1 0 0, unlike the big-endian numbers
    // elsewhere in these requests.
    EXPECT_EQ(Slice(Sent([&] { return f.dbg_read(1, Slot(f), kOwn, 0, 0x100); }), 24, 4), (Bytes{0, 1, 0, 0}));
  }
}

// Covers the two download layouts, 60 bytes for Tq761 and 130 for TqModule, and the refusal of a
// name without an end. The record starts zeroed, so copying six characters leaves a terminated
// name.
TEST_F(TqFrames, DownloadsSendTheNameOnly) {
  ZyFirmwareFileRecord file{};
  std::memcpy(file.FileName, "fw.bin", 6);
  const TqFamilyOps& tq761 = TqFamily("Tq761");
  const Bytes r = Sent([&] { return tq761.download_fw(1, Slot(tq761), kOthers, file); });
  ASSERT_EQ(r.size(), 60u) << "no lock test for downloads";
  EXPECT_EQ(U16(r, 8), 52);
  EXPECT_EQ(Slice(r, 24, 7), (Bytes{'f', 'w', '.', 'b', 'i', 'n', 0}));
  const TqFamilyOps& module = TqFamily("TqModule");
  const Bytes m = Sent([&] { return module.download_fw(1, TqSlotOfCard(kForeignCard), kOwn, file); });
  ASSERT_EQ(m.size(), 130u);
  EXPECT_EQ(U16(m, 8), kForeignCard);
  EXPECT_EQ(Slice(m, 30, 100), Bytes(100, 0));
  const Bytes prom = Sent([&] { return Zy_Tq871_DownLoadPROM(1, TqSlotOfCard(87), kOwn, file); });
  EXPECT_EQ(U16(prom, 0), 14);
  EXPECT_EQ(U16(prom, 10), 1);

  std::memset(file.FileName, 'x', sizeof file.FileName);  // no end to the name
  const uint32_t before = Sequence();
  sim_->ClearReceived();
  EXPECT_EQ(module.download_fw(1, Slot(module), kOwn, file), 0);
  EXPECT_EQ(Zy_Tq881_DownLoadFPGA(1, TqSlotOfCard(88), kOwn, file), 0);
  EXPECT_TRUE(Requests().empty());
  // The unchanged counter shows that the name is tested before a header is made, for TqModule and
  // for a model family alike.
  EXPECT_EQ(Sequence(), before);
}

// ---- hosts: ping, ARP, LLDP, IGMP, UDP, DHCP, NIC mode --------------------------------------

TEST_F(TqFrames, HostLayouts) {
  const TqFamilyOps& f = TqFamily("Tq8812L");
  ZyMultiPingv6Config ping{};
  ping.PingParams.Param7 = 0xABCD;
  // An entry far down the list is used because a wrong entry size or a wrong start would put it at
  // another offset than 1332.
  ping.Hosts[23].Address1[0] = 0x23;
  const Bytes p = Sent([&] { return f.multi_ping_v6(1, Slot(f), kOwn, ping); });
  ASSERT_EQ(p.size(), 1390u);
  EXPECT_EQ(Slice(p, 42, 2), Bytes(2, 0)) << "the seventh parameter is not sent";
  EXPECT_EQ(p[1332], 0x23);

  ZyAutoArpReplyConfig arp{};
  arp.Hosts[23].HostWord = 0x1234;
  const Bytes a = Sent([&] { return f.arp(1, Slot(f), kOwn, arp); });
  ASSERT_EQ(a.size(), 1426u);
  EXPECT_EQ(U16(a, 1422), 0x1234);
  const Bytes old = Sent([&] { return f.arp_old(1, Slot(f), kOwn, ZyAutoArpReplyConfigOld{}); });
  ASSERT_EQ(old.size(), 108u);
  // The marker of the old form sits at 42, well inside the 108 bytes, so it does not show where
  // the request ends.
  EXPECT_EQ(U16(old, 42), 0xFFEE);

  ZyNicSendFrame frame{};
  frame.FrameLength = 1514;
  const Bytes n = Sent([&] { return f.nic_send(1, Slot(f), kFree, frame); });
  ASSERT_EQ(n.size(), 1492u) << "NIC mode needs no lock";
  // 0x05EA is 1514, the frame length as given by the caller, although the whole request is just
  // 1492 bytes long.
  EXPECT_EQ(Slice(n, 24, 2), (Bytes{0x05, 0xEA}));
  const Bytes c = Sent([&] { return f.nic_capture_no(1, Slot(f), kOwn, 258); });
  EXPECT_EQ(Slice(c, 24, 6), (Bytes{0, 0, 1, 2, 0, 0})) << "no end marker";

  const Bytes pg = Sent([] { return Zy_TqModule_NICModePGSend(1, TqSlotOfCard(88), kOwn, ZyNicPgSendDataShort{}); });
  EXPECT_EQ(pg.size(), 540u);
}

TEST_F(TqFrames, LldpEndMarkerByFamily) {
  for (const TqFamilyOps& f : kTqFamilies) {
    SCOPED_TRACE(f.name);
    const Bytes r = Sent([&] { return f.lldp(1, Slot(f), kOwn, ZyLldpConfig{}); });
    ASSERT_EQ(r.size(), 1148u);
    // True for the six 1 KB families, Tq871 to Tq881L, whose request ends in FF EE. The older
    // four, the two Tq891 models and TqModule end in FF 00.
    const bool ff_ee = !Older(f) && !f.generic && f.card != 89 && f.card != 103;
    EXPECT_EQ(Slice(r, 1146, 2), (Bytes{0xFF, uint8_t(ff_ee ? 0xEE : 0x00)}));
  }
}

TEST_F(TqFrames, TqModuleIgmpUdpAndDhcp) {
  const uint8_t slot = TqSlotOfCard(88);
  ZyIgmpSendSetup igmp{};
  igmp.Long1 = 0x01020304;
  igmp.Blocks[0].Value1 = 0x0A0B0C0D;
  const Bytes i = Sent([&] { return Zy_TqModule_IGMP_Send(1, slot, kOwn, igmp); });
  ASSERT_EQ(i.size(), 666u);
  EXPECT_EQ(U32(i, 24), 0x01020304u);
  EXPECT_EQ(i[51], 0xFF);
  EXPECT_EQ(U32(i, 52), 0x0A0B0C0Du);
  // With one block filled in and the rest of the record zero, bytes 152-663 still have to be FF;
  // the marker follows them directly at 664.
  EXPECT_EQ(Slice(i, 152, 512), Bytes(512, 0xFF));
  EXPECT_EQ(U16(i, 664), 0xFFEE);

  ZyUdpSendSetup udp{};
  udp.Word3 = 0x7788;
  const Bytes u = Sent([&] { return Zy_TqModule_UDP_Send(1, slot, kOwn, udp); });
  ASSERT_EQ(u.size(), 644u);
  EXPECT_EQ(Slice(u, 42, 2), (Bytes{0xFF, 0x00}));
  EXPECT_EQ(U16(u, 128), 0x7788);
  EXPECT_EQ(U16(u, 642), 0xFFEE);

  ZyDhcpConfigSetup dhcp{};
  // With the whole record set to 0x5A, a byte of another value cannot have come from it. That is
  // how the zeros at 46-47 are told apart from copied data.
  std::memset(&dhcp, 0x5A, sizeof dhcp);
  const Bytes d = Sent([&] { return Zy_TqModule_DHCP_Config(1, slot, kOwn, dhcp); });
  ASSERT_EQ(d.size(), 314u);
  EXPECT_EQ(Slice(d, 46, 2), Bytes(2, 0));
  EXPECT_EQ(Slice(d, 56, 256), Bytes(256, 0x5A));

  const ZyMacAddress mac{{1, 2, 3, 4, 5, 6}};
  Bytes release;
  for (const auto& [call, sub] : std::vector<std::pair<decltype(&Zy_TqModule_DHCP_Renew), int>>{
           {&Zy_TqModule_DHCP_Release, 3}, {&Zy_TqModule_DHCP_Renew, 4}, {&Zy_TqModule_DHCP_Inform, 5}}) {
    // A lambda cannot capture a structured binding in C++17, so the function pointer is copied
    // into a plain variable first.
    const auto send = call;
    Bytes r = Sent([&] { return send(1, slot, kOwn, 0, 7, 8, 9, mac); });
    EXPECT_EQ(U16(r, 10), sub);
    EXPECT_EQ(U32(r, 32), 9u);
    EXPECT_EQ(Slice(r, 36, 8), (Bytes{1, 2, 3, 4, 5, 6, 0xFF, 0xEE}));
    // Sequence number and sub-code are blanked after the sub-code has been checked, so the rest of
    // the request can be compared byte for byte with the one from the previous pass.
    r[4] = r[5] = r[6] = r[7] = r[10] = r[11] = 0;  // sequence and sub-code
    if (!release.empty()) { EXPECT_EQ(r, release) << "differ only in the sub-code"; }
    release = r;
  }
  EXPECT_EQ(U16(Sent([&] { return Zy_TqModule_DHCP_Stop(1, slot, kOwn); }), 10), 6);
}

// ---- EEPROM --------------------------------------------------------------------------------

TEST_F(TqFrames, EepromReadFillsBothImagesBeforeItReturns) {
  Bytes image(1024);
  // Adding i >> 8 makes the four 256-byte pages differ. With i * 13 alone the pattern would repeat
  // every 256 bytes, and a page stored in the wrong place would go unnoticed.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 8));
  sim_->SetEepromImage(88, image);
  // The library takes one message per read: the image must not come in the reply's read.
  sim_->SetGap(50ms);
  // Both images are cleared so that data left from an earlier test cannot pass for the result of
  // this read.
  std::memset(Tq881_eeprom_93c56, 0, 1024);
  std::memset(TqModule_eeprom_93c56, 0, 256);
  const Bytes r = Sent([] { return Zy_Tq881_93C56_Read(1, TqSlotOfCard(88), kOthers); });
  {
    // The images are compared under the library's mutex. TqModule's image has 256 bytes and must
    // hold the first quarter of what Tq881 received. The read itself went to a port locked by
    // others and succeeded, so it needs no lock.
    std::lock_guard lock(zy::Lib().mutex);
    EXPECT_EQ(Bytes(Tq881_eeprom_93c56, Tq881_eeprom_93c56 + 1024), image);
    EXPECT_EQ(Bytes(TqModule_eeprom_93c56, TqModule_eeprom_93c56 + 256), Bytes(image.begin(), image.begin() + 256));
  }
  ASSERT_EQ(r.size(), 282u);
  EXPECT_EQ(Slice(r, 24, 64), Bytes(64, 0xFF));
  EXPECT_EQ(Slice(r, 88, 192), Bytes(192, 0));
  EXPECT_EQ(U16(r, 280), 0xFFEE);
}

TEST_F(TqFrames, EepromWriteForms) {
  // A 256-byte image has 128 words, so these are its last eight. A write of 20 words from 120 must
  // therefore be cut to 8, the count in byte 25, and the last one sent is 0xB07F.
  for (uint32_t w = 120; w < 128; ++w) ASSERT_EQ(Zy_Tq891_93C56_SetData(0, 0, 0, w, 0xB000 + w), 1);
  const Bytes words = Sent([] { return Zy_Tq891_93C56_Write(1, TqSlotOfCard(89), kOwn, 120, 20); });
  EXPECT_EQ(words[25], 8);
  EXPECT_EQ(U16(words, 26 + 2 * 7), 0xB000 + 127);
  EXPECT_EQ(Slice(words, 42, 18), Bytes(18, 0)) << "42 bytes, nothing after the words";

  const uint32_t before = Sequence();
  sim_->ClearReceived();
  // Word 200 lies past the 128 words of this image. The call is refused before a header is made,
  // so no sequence number is used.
  EXPECT_EQ(Zy_TqModule_93C56_Write(1, TqSlotOfCard(88), kOwn, 200, 1), 0);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Sequence(), before);

  for (int i = 0; i < 1024; ++i) Tq8812L_eeprom_93c56[i] = uint8_t(i);
  ZyEepromWriteSetup block{};
  std::memset(block.EepromBlock, 0xA5, 64);
  const Bytes whole = Sent([&] { return Zy_Tq8812L_93C56_Write(1, TqSlotOfCard(100), kOwn, block); });
  // The length adds up as 24 header bytes, a 64-byte block, 192 zeros, the 1024-byte image and the
  // 2-byte marker. The caller supplies just the block; the image comes from the library's global
  // array.
  ASSERT_EQ(whole.size(), 1306u);
  EXPECT_EQ(Slice(whole, 24, 64), Bytes(64, 0xA5));
  EXPECT_EQ(Slice(whole, 88, 192), Bytes(192, 0));
  EXPECT_EQ(Slice(whole, 280, 1024), Bytes(Tq8812L_eeprom_93c56, Tq8812L_eeprom_93c56 + 1024));
  EXPECT_EQ(U16(whole, 1304), 0xFFEE);

  sim_->ClearReceived();
  EXPECT_EQ(Zy_Tq871_93C56_Write(1, TqSlotOfCard(87), kOthers, block), 0) << "the write needs the lock";
  EXPECT_TRUE(Requests().empty());
}

TEST(TqEepromText, ShowDataFormatsTheWholeImage) {
  std::memset(Tq891_eeprom_93c56, 0, 256);
  Tq891_eeprom_93c56[1] = 0x1A;
  Tq891_eeprom_93c56[2] = 0xFF;
  const std::string text = zy::fam::TqOps<zy::fam::Tq891>::EepromText();
  EXPECT_EQ(text.substr(0, 10), "\n00 1a ff ");
  // A line is a newline followed by 16 times two hex digits and a space, 49 characters. The
  // 256-byte image gives 16 lines or 784 characters, and the 1 KB image 64 lines.
  EXPECT_EQ(text.size(), 16u * (1 + 16 * 3));
  EXPECT_EQ(zy::fam::TqOps<zy::fam::Tq871>::EepromText().size(), 64u * (1 + 16 * 3)) << "1 KB image: 64 lines";
}

// ---- the four operations of Tq751L ---------------------------------------------------------

TEST_F(TqFrames, TheLiteModelsOperationsStayAsBuilt) {
  const uint8_t slot = TqSlotOfCard(57);
  const Bytes lldp = Sent([&] { return Zy_Tq751L_LLDP_Config(1, slot, kOwn, ZyLldpConfig{}); });
  EXPECT_EQ(U16(lldp, 8), 57);
  // Tq751L ends its LLDP request in FF 00, as the Tq891 models do, and below it cuts a write of 20
  // words from 120 to 8 in the same way.
  EXPECT_EQ(Slice(lldp, 1146, 2), (Bytes{0xFF, 0x00}));
  EXPECT_EQ(U16(Sent([&] { return Zy_Tq751L_LLDP_Send(1, slot, kOwn, 1, 2); }), 32), 0xFFEE);
  EXPECT_EQ(U16(Sent([&] { return Zy_Tq751L_LLDP_Stop(1, slot, kOwn); }), 10), 2);
  EXPECT_EQ(Sent([&] { return Zy_Tq751L_93C56_Write(1, slot, kOwn, 120, 20); })[25], 8);
  zy::ClearCommandLogForTest();
  // The write to a port locked by others must leave a single record under card 57, so the refusal
  // is logged with this model's own card type.
  EXPECT_EQ(Zy_Tq751L_93C56_Write(1, slot, kOthers, 0, 1), 0);
  const auto log = CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "No Lock Error");
  EXPECT_EQ(log[0].card, 57);
}

}  // namespace
}  // namespace family_test
