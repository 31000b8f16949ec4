// The traffic-module families on the wire, against the chassis simulator:
// the template's rules for every family, and the golden bytes of each
// request layout with a row per family variant.
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "family_fixture.h"

namespace family_test {
namespace {

using Port3 = uint32_t;
// One family's exports behind members that a test can call without knowing the family. Functions
// with the same signature everywhere are plain pointers; MediaType, MediaTypeChange and PortConfig
// differ in arguments or record type, so callables wrap them. The macros below fill the members by
// position. Several neighbours share a type, such as link_status and board_status, so a changed
// order can compile and still call the wrong function.
struct FamilyOps {
  int (*link_status)(Port3, Port3, Port3);
  int (*board_status)(Port3, Port3, Port3);
  int (*stop)(Port3, Port3, Port3);
  int (*eeprom_read)(Port3, Port3, Port3);
  int (*eeprom_write)(Port3, Port3, Port3, uint32_t, uint32_t);
  int (*set_data)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  int (*show_data)(void);
  int (*download_fw)(Port3, Port3, Port3, ZyFirmwareFileRecord);
  int (*start)(Port3, Port3, Port3, ZyStartTxRecord);
  int (*check_tx_end)(Port3, Port3, Port3, uint32_t);
  int (*dbg_read)(Port3, Port3, Port3, uint32_t, uint32_t);
  int (*dbg_write)(Port3, Port3, Port3, uint32_t, uint32_t, uint32_t);
  int (*trailer)(Port3, Port3, Port3, uint32_t, uint32_t, uint32_t, uint32_t);
  int (*set_group)(Port3, Port3, Port3, uint32_t, ZyGroupMaskRecord);
  std::function<int(uint32_t type, uint32_t kind)> media_type;  // on the family's own port
  std::function<int(ZyMediaChangeRecord, uint32_t kind)> media_change;
  std::function<int(const void* record)> port_config;
  // Points at the family's own image inside the library and not at a copy, so a test can preset
  // the bytes and see what the calls stored there.
  unsigned char* image;
};

// Yields the first fourteen initializers of FamilyOps, in the order of its members from
// link_status to set_group.
#define COMMON_OPS(F)                                                                                               \
  &Zy_##F##_LinkStatus, &Zy_##F##_BoardStatus, &Zy_##F##_StopTxPkt, &Zy_##F##_93C56_Read, &Zy_##F##_93C56_Write,   \
      &Zy_##F##_93C56_SetData, &Zy_##F##_93C56_ShowData, &Zy_##F##_DownLoadFW, &Zy_##F##_StartTxPkt,               \
      &Zy_##F##_CheckTxEnd, &Zy_##F##_DBGRead, &Zy_##F##_DBGWrite, &Zy_##F##_SetRxQTrailer, &Zy_##F##_SetGroup
// Copies the leading bytes of the caller's record into the family's own record type, which is then
// passed by value. The source must therefore be at least as large as the largest of these types;
// PortConfigLayouts hands in a ZyPortConfigRecord48.
#define PORT_CONFIG(F, i)                                                             \
  [](const void* r) {                                                                 \
    ZyPortConfig_##F record;                                                          \
    std::memcpy(&record, r, sizeof record);                                           \
    return Zy_##F##_PortConfig(1, SlotOf(i), kOwn, 0, record);                        \
  }
// For families whose MediaType and MediaTypeChange have no kind argument: the wrappers accept one,
// so that rows of a table can be called alike, and drop it. The lambdas capture nothing because F
// and i are pasted in as constants.
#define PLAIN(F, i)                                                                                        \
  FamilyOps{COMMON_OPS(F), [](uint32_t t, uint32_t) { return Zy_##F##_MediaType(1, SlotOf(i), kOwn, t); }, \
            [](ZyMediaChangeRecord m, uint32_t) { return Zy_##F##_MediaTypeChange(1, SlotOf(i), kOwn, 0, m); }, \
            PORT_CONFIG(F, i), F##_eeprom_93c56}
// Same as PLAIN, but for the families that take the kind as a last argument and build the media
// word from it.
#define KIND(F, i)                                                                                               \
  FamilyOps{COMMON_OPS(F), [](uint32_t t, uint32_t k) { return Zy_##F##_MediaType(1, SlotOf(i), kOwn, t, k); }, \
            [](ZyMediaChangeRecord m, uint32_t k) { return Zy_##F##_MediaTypeChange(1, SlotOf(i), kOwn, 0, m, k); }, \
            PORT_CONFIG(F, i), F##_eeprom_93c56}

// An operation of the same signature in every family, by model name.
#define BY_FAMILY(Op)                                                                                          \
  std::map<std::string, decltype(&Zy_Tq601_##Op)> {                                                            \
    {"Gw244GG", &Zy_Gw244GG_##Op}, {"Gw244GN", &Zy_Gw244GN_##Op}, {"Tq601", &Zy_Tq601_##Op},                 \
        {"Tq611", &Zy_Tq611_##Op}, {"Tq621", &Zy_Tq621_##Op}, {"Tq661", &Zy_Tq661_##Op},                     \
        {"Tq671", &Zy_Tq671_##Op}, {"Tq681", &Zy_Tq681_##Op}, {"Tq731", &Zy_Tq731_##Op},                     \
        {"Tq751", &Zy_Tq751_##Op}, {"Tq751L", &Zy_Tq751L_##Op},                                              \
  }

// The table is built at the first call and lives until the program ends, so the returned reference
// stays valid. The number given to each macro must equal both the position here and the family's
// index in kFamilies, because the wrappers use it to address SlotOf(i). An index outside 0 to 10
// is not checked.
const FamilyOps& Ops(int f) {
  static const FamilyOps ops[] = {PLAIN(Gw244GG, 0), PLAIN(Gw244GN, 1), PLAIN(Tq601, 2), PLAIN(Tq611, 3),
                                  PLAIN(Tq621, 4),   KIND(Tq661, 5),    PLAIN(Tq671, 6), PLAIN(Tq681, 7),
                                  KIND(Tq731, 8),    KIND(Tq751, 9),    KIND(Tq751L, 10)};
  return ops[f];
}
// Looks a family up by its model name. An unknown name marks the test as failed but still returns
// 0, so the caller goes on with the first family and may report further mismatches that only
// follow from the name.
int FamilyIndex(const char* name) {
  for (int f = 0; f < kFamilyCount; ++f)
    if (std::string(kFamilies[f].name) == name) return f;
  ADD_FAILURE() << name;
  return 0;
}

// The 24 header bytes a family request carries.
Bytes Header(uint16_t code, uint32_t sequence, uint16_t card, uint8_t slot, uint8_t port, uint16_t sub = 0) {
  // Bytes 2, 3 and 12 to 19 stay zero and the chassis number at 20 is fixed at 1. Payloads are
  // appended from byte 24, which is why the offsets in the tests below start there.
  Bytes h(24, 0);
  chassis_test::Put16(h, 0, code);
  chassis_test::Put32(h, 4, sequence);
  chassis_test::Put16(h, 8, card);
  chassis_test::Put16(h, 10, sub);
  chassis_test::Put16(h, 20, 1);
  h[22] = slot;
  h[23] = port;
  return h;
}

// ---- the template, for every family ---------------------------------------------

class FamilyTemplate : public FamilySim, public ::testing::WithParamInterface<int> {};

// Runs one family through accepted and refused calls in a fixed order. The sequence numbers and
// log records checked at the end depend on that order, so a call added in between shifts both.
TEST_P(FamilyTemplate, CardTypeLockStopAndSequenceRules) {
  const int f = GetParam();
  const FamilyInfo& fam = kFamilies[f];
  const FamilyOps& op = Ops(f);
  const uint8_t slot = SlotOf(f);
  // The next family's slot, wrapping round: Tq751L, index 10, gets index 0 and so slot 2. Its port
  // 1 is locked by this client as well, which leaves the card type as the only ground for a
  // refusal.
  const uint8_t foreign_slot = SlotOf((f + 1) % kFamilyCount);

  // Sequence number 0 can be expected because the fixture resets the library before each test and
  // this is the first port request after connecting.
  ASSERT_EQ(op.stop(1, slot, kOwn), 1);
  Bytes expected = Header(5, 0, fam.card, slot, kOwn);
  expected.resize(60, 0);
  expected[24] = 0xFF, expected[25] = 0xEE;
  EXPECT_EQ(Only(), expected) << "the family's card type in the header, FF EE, zero to 60 bytes";

  // Refusals: nothing sent, no sequence number used.
  EXPECT_EQ(op.stop(1, foreign_slot, kOwn), 0) << "another family's port, though locked by us";
  EXPECT_EQ(op.stop(1, slot, kOthers), 0) << "another client's port";
  EXPECT_EQ(op.stop(1, slot, kFree), 0) << "a port nobody locked";
  EXPECT_EQ(op.stop(1, 99, 1), 0) << "a port not in the table";
  // While the process is stopped even a status request on an own port is refused. Zy_SYS_Init_API
  // has to follow, or the calls after it, which are expected to succeed, would be refused too.
  Zy_SYS_StopProcess();
  EXPECT_EQ(op.link_status(1, slot, kOwn), 0) << "stopped";
  Zy_SYS_Init_API();

  // Status requests and the EEPROM read pass the lock check.
  EXPECT_EQ(op.link_status(1, slot, kOthers), 1);
  EXPECT_EQ(op.board_status(1, slot, kFree), 1);
  EXPECT_EQ(op.eeprom_read(1, slot, kOthers), 1);
  // The exemption covers the lock only: a status request to a port of another card type is still
  // refused, and in the newer families it leaves the record with code 15 checked below.
  EXPECT_EQ(op.link_status(1, foreign_slot, kOwn), 0) << "the card type still counts";

  // Four requests from all the calls above: the first stop, then the link status, board status and
  // EEPROM read that passed. They carry the numbers 0 to 3 although five calls were refused
  // between the first and the second, which shows that a refusal takes no number.
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 4u);
  const uint16_t codes[] = {5, 15, 16, 224};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(U16(requests[i], 0), codes[i]);
    EXPECT_EQ(U32(requests[i], 4), i) << "sequence numbers without gaps";
    EXPECT_EQ(U16(requests[i], 8), fam.card);
  }

  std::vector<LogLine> log = CommandLog();
  // Families not marked newer leave no record of these refusals, so the rest of the test does not
  // apply to them.
  if (!fam.newer) {
    EXPECT_TRUE(log.empty());
    return;
  }
  // Records carry the family's own card type, also for another family's port.
  ASSERT_EQ(log.size(), 4u);
  const char* texts[] = {"CardType Error", "No Lock Error", "No Lock Error", "CardType Error"};
  const unsigned log_codes[] = {5, 5, 5, 15};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(log[i].text, texts[i]);
    EXPECT_EQ(log[i].card, fam.card);
    EXPECT_EQ(log[i].code, log_codes[i]);
  }
}

// Range excludes its end, so the parameters are 0 to 10. The model names serve as test names and
// must stay unique and free of characters that GoogleTest rejects there.
INSTANTIATE_TEST_SUITE_P(AllFamilies, FamilyTemplate, ::testing::Range(0, kFamilyCount),
                         [](const auto& info) { return std::string(kFamilies[info.param].name); });

using FamilyFrames = FamilySim;

// Tq751L and Tq751 have card types 57 and 54, so the one may not drive the other's port even
// though this client holds the lock. The record must show the 57 of the called function, not the
// 54 of the port.
TEST_F(FamilyFrames, TheLiteModelLogsItsOwnCardTypeOnTheFullModelsPort) {
  EXPECT_EQ(Zy_Tq751L_StopTxPkt(1, SlotOf(FamilyIndex("Tq751")), kOwn), 0);
  const auto log = CommandLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].card, 57);
  EXPECT_EQ(log[0].text, "CardType Error");
  EXPECT_TRUE(Requests().empty());
}

// ---- MediaType and MediaTypeChange ------------------------------------------------

TEST_F(FamilyFrames, MediaTypeWordAndMaskPerFamily) {
  struct Row {
    const char* family;
    uint32_t type, kind;
    int word, mask;  // word -1: refused, nothing sent
  };
  // Without a kind the type goes out as given. With one, kind 1 adds 0x8000, kind 2 adds 0x9000,
  // and 0 or the unlisted 7 adds 0x4000: Tq661 with type 3 and kind 1 sends 0x8003. A type that
  // already has such high bits passes unchanged, as 0x8001 does despite kind 2. Type 255 shows
  // three outcomes: sent as 255, turned into 0x900F by Tq661, or refused by Tq671, Tq731 and
  // Tq751.
  const Row rows[] = {
      {"Gw244GG", 8, 0, 8, 47},        {"Gw244GN", 3, 0, 3, 15},        {"Tq601", 8, 0, 8, 47},
      {"Tq611", 12, 0, -1, 0},         {"Tq621", 255, 0, 255, 47},      {"Gw244GG", 255, 0, 255, 47},
      {"Tq601", 0x9002, 0, -1, 0},     {"Tq661", 3, 1, 0x8003, 15},     {"Tq661", 3, 0, 0x4003, 15},
      {"Tq661", 255, 2, 0x900F, 47},   {"Tq661", 12, 1, -1, 0},         {"Tq671", 255, 0, -1, 0},
      {"Tq671", 0x9002, 0, 0x9002, 7}, {"Tq681", 8, 0, 8, 47},          {"Tq681", 12, 0, -1, 0},
      {"Tq731", 0x9002, 0, 0x9002, 7}, {"Tq731", 2, 2, 0x9002, 7},      {"Tq731", 255, 1, -1, 0},
      {"Tq751", 8, 1, 0x8008, 47},     {"Tq751", 255, 0, -1, 0},        {"Tq751L", 5, 7, 0x4005, 3},
      {"Tq751L", 0x8001, 2, 0x8001, 3}, {"Tq731", 12, 0, -1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.family) + " type " + std::to_string(row.type));
    // Only() expects exactly one request, so what the row before has sent must be dropped first.
    sim_->ClearReceived();
    const int f = FamilyIndex(row.family);
    // A word of -1 stands for a refusal and therefore for the return value 0.
    EXPECT_EQ(Ops(f).media_type(row.type, row.kind), row.word >= 0 ? 1 : 0);
    if (row.word < 0) {
      EXPECT_TRUE(Requests().empty());
      continue;
    }
    const Bytes r = Only();
    ASSERT_EQ(r.size(), 60u);
    EXPECT_EQ(U16(r, 0), 2);
    EXPECT_EQ(U16(r, 24), row.word);
    // The mask is derived from the type and not passed in: among the rows types 1 and 5 give 3,
    // type 2 gives 7, type 3 gives 15, and 8 and 255 give 47. High bits do not alter it: 0x9002
    // gives 7 as 2 does.
    EXPECT_EQ(U16(r, 26), row.mask);
    EXPECT_EQ(U16(r, 28), 0);
    // The end marker is at 30, after a word that stays zero here; MediaTypeChange uses that same
    // word for a field of its record.
    EXPECT_EQ(U16(r, 30), 0xFFEE);
    EXPECT_EQ(Bytes(r.begin() + 32, r.end()), Bytes(28, 0));
  }
}

TEST_F(FamilyFrames, MediaTypeChangeMasksAndWords) {
  struct Row {
    const char* family;
    uint16_t type, mask;
    uint32_t kind;
    uint16_t word, sent_mask;
    bool word3;  // 34-byte request
  };
  // In the sent mask bit 0x10 is replaced by bit 0x20: 0x1F becomes 0x2F, and 0x3F, which has
  // both, also becomes 0x2F, while 0x0F and 0x2F pass unchanged. Families that take a kind keep
  // only the low byte of the type and put the kind's bits above it, so 0x1234 with kind 1 becomes
  // 0x8034. The others send the type whole; Tq671 has kind 1 in its row and still sends 0x1234.
  const Row rows[] = {
      {"Gw244GG", 0x1234, 0x3F, 0, 0x1234, 0x2F, true}, {"Gw244GN", 0x0001, 0x1F, 0, 0x0001, 0x2F, true},
      {"Tq601", 0x1234, 0x7F, 0, 0x1234, 0x6F, false},  {"Tq611", 0x0002, 0x0F, 0, 0x0002, 0x0F, false},
      {"Tq621", 0x0002, 0x2F, 0, 0x0002, 0x2F, false},  {"Tq661", 0x1234, 0x3F, 1, 0x8034, 0x2F, true},
      {"Tq671", 0x1234, 0x7F, 1, 0x1234, 0x6F, true},   {"Tq681", 0x9001, 0x0F, 0, 0x9001, 0x0F, true},
      {"Tq731", 0x1234, 0x0F, 2, 0x9034, 0x0F, true},   {"Tq751", 0x0003, 0x1F, 0, 0x4003, 0x2F, true},
      {"Tq751L", 0x0003, 0x7F, 1, 0x8003, 0x6F, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    sim_->ClearReceived();
    const ZyMediaChangeRecord change{row.type, row.mask, 0x5566, 0x7788};
    EXPECT_EQ(Ops(FamilyIndex(row.family)).media_change(change, row.kind), 1);
    const Bytes r = Only();
    ASSERT_EQ(r.size(), 60u);
    EXPECT_EQ(U16(r, 24), row.word);
    EXPECT_EQ(U16(r, 26), row.sent_mask);
    EXPECT_EQ(U16(r, 28), 0x5566);
    EXPECT_EQ(U16(r, 30), 0xFFEE);
    // The record's last word follows the end marker instead of preceding it. Tq601, Tq611 and
    // Tq621 do not send it, so the padding shows as zero there.
    EXPECT_EQ(U16(r, 32), row.word3 ? 0x7788 : 0);
  }
}

// ---- PortConfig ----------------------------------------------------------------------

TEST_F(FamilyFrames, PortConfigLayouts) {
  // Each group of fields gets its own range of values, 0x10, 0x2000, 0x3031 and 0x4000, so a field
  // that lands in the wrong place can be recognised from the bytes alone.
  ZyPortConfigRecord48 record;
  for (int i = 0; i < 8; ++i) record.Setting[i] = uint8_t(0x10 + i);
  for (int i = 0; i < 10; ++i) record.Word[i] = uint16_t(0x2000 + i);
  record.DWord0 = 0x30313233;
  for (int i = 0; i < 8; ++i) record.Tail[i] = uint16_t(0x4000 + i);
  struct Row {
    const char* family;
    std::set<int> skipped_settings;
    std::vector<int> tails;  // the record's tail word at 58, 60, ...; -1 leaves FF FF
  };
  const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7};
  // The tail numbers count the words of the 48-byte record, which PORT_CONFIG copies over the
  // family's type. Tq601 thus sends words 1 and 2 at 58 and 60, and Tq621 leaves 58 as FF FF and
  // sends word 1 at 60.
  const Row rows[] = {
      {"Gw244GG", {}, all},  {"Gw244GN", {}, all},           {"Tq601", {}, {1, 2}},  {"Tq611", {}, {0, 1}},
      {"Tq621", {}, {-1, 1}}, {"Tq661", {}, all},            {"Tq671", {}, all},     {"Tq681", {}, all},
      {"Tq731", {2, 3, 6, 7}, all}, {"Tq751", {}, all},      {"Tq751L", {}, all},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    sim_->ClearReceived();
    const int f = FamilyIndex(row.family);
    ASSERT_EQ(Ops(f).port_config(&record), 1);
    // All that no field covers stays FF, such as bytes 56 and 57, the settings Tq731 leaves out
    // and the unused tail words. Only the closing EE has to be set, since the FF before it is
    // already there.
    Bytes expected(96, 0xFF);
    // The sequence number is taken from the received request itself, so this comparison proves the
    // layout and the card type but not the numbering, which FamilyTemplate checks. Many tests
    // below do the same.
    const Bytes header = Header(147, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn);
    std::copy(header.begin(), header.end(), expected.begin());
    for (int i = 0; i < 8; ++i)
      if (!row.skipped_settings.count(i)) expected[24 + i] = uint8_t(0x10 + i);
    for (int i = 0; i < 10; ++i) chassis_test::Put16(expected, 32 + 2 * i, uint16_t(0x2000 + i));
    chassis_test::Put32(expected, 52, 0x30313233);
    for (size_t i = 0; i < row.tails.size(); ++i)
      if (row.tails[i] >= 0) chassis_test::Put16(expected, 58 + 2 * i, uint16_t(0x4000 + row.tails[i]));
    expected[95] = 0xEE;
    EXPECT_EQ(Only(), expected);
  }
}

// ---- maintenance ----------------------------------------------------------------------

TEST_F(FamilyFrames, EepromWriteSendsTheImageWordsUpToWord127) {
  for (const char* name : {"Gw244GG", "Tq611", "Tq751L"}) {
    SCOPED_TRACE(name);
    const int f = FamilyIndex(name);
    const FamilyOps& op = Ops(f);
    // The first three arguments can be any numbers: 9, 9, 9 is no port in the table, yet the word
    // is stored.
    for (uint32_t w = 120; w < 128; ++w) ASSERT_EQ(op.set_data(9, 9, 9, w, 0xA000 + w), 1);
    // A word index runs from 0 to 127, two bytes each in the 256-byte image. It is judged by its
    // low byte: 128 is refused, but 0x105 counts as word 5 and sets bytes 10 and 11, high byte
    // first.
    EXPECT_EQ(op.set_data(0, 0, 0, 128, 1), 0);
    EXPECT_EQ(op.set_data(0, 0, 0, 0x105, 0x1234), 1) << "the index's low byte counts";
    EXPECT_EQ(op.image[10], 0x12);
    EXPECT_EQ(op.image[11], 0x34);
    sim_->ClearReceived();
    // 20 words from word 120 would run past the end, so the count is cut to 128 - 120 = 8 and byte
    // 25 shows the 8. Header, start, count and 16 data bytes make the 42 bytes that are padded to
    // 60.
    ASSERT_EQ(op.eeprom_write(1, SlotOf(f), kOwn, 120, 20), 1);
    Bytes expected = Header(225, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn);
    expected.resize(60, 0);
    expected[24] = 120;
    expected[25] = 8;
    for (int i = 0; i < 8; ++i) chassis_test::Put16(expected, 26 + 2 * i, uint16_t(0xA000 + 120 + i));
    EXPECT_EQ(Only(), expected) << "8 words, length 42, sent as 60";
    sim_->ClearReceived();
    // Starting at word 128 leaves no word to send, and the call is refused instead of sending an
    // empty write.
    EXPECT_EQ(op.eeprom_write(1, SlotOf(f), kOwn, 128, 1), 0);
    EXPECT_TRUE(Requests().empty());
  }
}

TEST_F(FamilyFrames, EepromReadFillsOnlyTheFamilysImageFromTheModulesMessage) {
  Bytes image(256);
  for (int i = 0; i < 256; ++i) image[i] = uint8_t(255 - i);
  // The simulator's image is set for card type 61, which is Tq611. Its bytes fall from 255 to 0
  // and so differ from the zeroed buffers nearly everywhere.
  sim_->SetEepromImage(61, image);
  // The reply and the image are two messages; one receive joining them would
  // lose the image: room between them for a busy machine.
  sim_->SetGap(50ms);
  const int tq611 = FamilyIndex("Tq611"), tq621 = FamilyIndex("Tq621");
  // The images are global and outlast a test, so both are cleared first; otherwise bytes left by
  // another test could pass for a received image.
  std::memset(Ops(tq611).image, 0, 256);
  std::memset(Ops(tq621).image, 0, 256);
  ASSERT_EQ(Ops(tq611).eeprom_read(1, SlotOf(tq611), kOwn), 1);
  // The read's pause leaves the module time to send its image; a machine
  // under load may take longer to pass it on.
  const auto image_of = [&] {
    // The library stores incoming data while the test polls, so the copy is made under the
    // library's mutex to avoid comparing a half-written image.
    std::lock_guard lock(zy::Lib().mutex);
    return Bytes(Ops(tq611).image, Ops(tq611).image + 256);
  };
  // Polls every 10 ms for up to 3 seconds and goes on as soon as the image matches. If it never
  // does, the loop just ends and the comparison after it reports the failure.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       image_of() != image && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(image_of(), image);
  // The image went to the buffer of the family that asked for it; the buffer of Tq621 must still
  // be all zero.
  EXPECT_EQ(Bytes(Ops(tq621).image, Ops(tq621).image + 256), Bytes(256, 0));
  Bytes expected = Header(224, 0, 61, SlotOf(tq611), kOwn);
  expected.resize(60, 0);
  std::fill(expected.begin() + 24, expected.begin() + 40, 0xFF);
  expected[40] = 0xFF, expected[41] = 0xEE;
  EXPECT_EQ(Only(), expected);
}

TEST_F(FamilyFrames, ShowDataPrintsTheImageAsSixteenHexLines) {
  const FamilyOps& op = Ops(FamilyIndex("Tq681"));
  std::memset(op.image, 0, 256);
  // Three marks check the order and the format: the first byte, byte 17 as the second on the
  // second line, and the last byte. The value 05 also shows that one-digit values are padded, and
  // ab that the digits are lower case.
  op.image[0] = 0xAB;
  op.image[17] = 0x05;
  op.image[255] = 0x10;
  std::string expected;
  for (int line = 0; line < 16; ++line) {
    // The newline comes before each line and not after it, so the output starts with an empty line
    // and ends with a space.
    expected += "\n";
    for (int i = 0; i < 16; ++i) {
      const int at = line * 16 + i;
      expected += at == 0 ? "ab " : at == 17 ? "05 " : at == 255 ? "10 " : "00 ";
    }
  }
  // Capturing has to start before the call, since only what is printed between the two capture
  // calls is returned.
  testing::internal::CaptureStdout();
  EXPECT_EQ(op.show_data(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST_F(FamilyFrames, DownloadSendsTheNameAloneAlsoToForeignAndOtherClientsPorts) {
  const std::string long_name(40, 'f');
  struct Row {
    const char* family;
    uint8_t slot_of;  // family index whose slot is addressed
    uint8_t port;
    std::string name;
  };
  // Each row addresses a port that other commands would refuse: Tq671 sends to the slot of Tq751,
  // Tq601 to another client's port and Tq731 to a free one. The first row is the ordinary case
  // with a long name.
  const Row rows[] = {
      {"Gw244GG", 0, kOwn, long_name},   {"Tq601", 2, kOthers, "fw.bin"},
      {"Tq671", 9, kOwn, "fw.bin"},      {"Tq731", 8, kFree, long_name},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    sim_->ClearReceived();
    const int f = FamilyIndex(row.family);
    ZyFirmwareFileRecord file{};
    // The record starts zeroed, so the bytes after the copied name serve as its terminator.
    std::memcpy(file.FileName, row.name.data(), row.name.size());
    EXPECT_EQ(Ops(f).download_fw(1, SlotOf(row.slot_of), row.port, file), 1);
    // The header names the card type of the function called, not of the slot addressed: for Tq671
    // it says 67 although the slot holds card type 54.
    Bytes expected = Header(14, U32(Only(), 4), kFamilies[f].card, SlotOf(row.slot_of), row.port);
    expected.insert(expected.end(), row.name.begin(), row.name.end());
    // Only short requests are padded. 24 bytes of header and the 6 of fw.bin grow from 30 to 60,
    // while the 40-character name gives 64 bytes and goes out with neither terminator nor padding.
    expected.resize(std::max<size_t>(expected.size(), 60), 0);
    EXPECT_EQ(Only(), expected);
  }
  // A name that does not end within its field: nothing sent.
  sim_->ClearReceived();
  ZyFirmwareFileRecord unterminated;
  std::memset(&unterminated, 'x', sizeof unterminated);
  EXPECT_EQ(Zy_Tq621_DownLoadFW(1, SlotOf(4), kOwn, unterminated), 0);
  EXPECT_EQ(Zy_Gw244GN_DownLoadFPGA(1, SlotOf(1), kOwn, unterminated), 0);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(FamilyFrames, RegisterPhyGroupAndTrailerPayloads) {
  struct Row {
    const char* family;
    std::function<int(int f)> call;
    uint16_t code;
    Bytes payload;  // from byte 24
  };
  // The first member and the three bytes at the end must not show up in the request; the two zero
  // masks in the middle must, as eight zero bytes.
  const ZyGroupMaskRecord group{0x01020304, {0x11121314, 0, 0, 0x41424344}, 7, {9, 9, 9}};
  // Byte order changes from command to command. The 16 of dbg_read goes out as 10 00 00 00 but
  // that of dbg_write as 00 00 00 10; the trailer's two long values and the four group masks go
  // low byte first, while the group's leading value goes high byte first. For the trailer's first
  // word Tq601 sends the low 16 bits of 0x10002, whereas Gw244GG and Tq731 turn a 2 into 1.
  // ReadPhy sends zero in place of the record's fourth word.
  const Row rows[] = {
      {"Tq601", [](int f) { return Ops(f).dbg_read(1, SlotOf(f), kOwn, 0, 16); }, 22, {0x10, 0, 0, 0}},
      {"Tq601", [](int f) { return Ops(f).dbg_write(1, SlotOf(f), kOwn, 0, 16, 0x0A0B0C0D); }, 21,
       {0, 0, 0, 0x10, 0x0A, 0x0B, 0x0C, 0x0D}},
      {"Gw244GG", [](int f) { return Ops(f).trailer(1, SlotOf(f), kOwn, 0, 2, 0x04030201, 0x08070605); }, 26,
       {0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"Tq601", [](int f) { return Ops(f).trailer(1, SlotOf(f), kOwn, 0, 0x10002, 0, 0); }, 26,
       {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Tq731", [](int f) { return Ops(f).trailer(1, SlotOf(f), kOwn, 0, 2, 0, 0); }, 26,
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Tq681", [&](int f) { return Ops(f).set_group(1, SlotOf(f), kOwn, 0, group); }, 23,
       {1, 2, 3, 4, 0x14, 0x13, 0x12, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0x44, 0x43, 0x42, 0x41, 7}},
      {"Tq621", [](int f) { return Zy_Tq621_WritePhy(1, SlotOf(f), kOwn, 0, ZyPhyRecord{{1, 2, 3, 4}}); }, 17,
       {0, 1, 0, 2, 0, 3, 0, 4}},
      {"Tq621", [](int f) { return Zy_Tq621_ReadPhy(1, SlotOf(f), kOwn, 0, ZyPhyRecord{{1, 2, 3, 4}}); }, 18,
       {0, 1, 0, 2, 0, 3, 0, 0}},
      {"Tq661", [](int f) { return Zy_Tq661_GetGroup(1, SlotOf(f), kOwn); }, 24, {0xFF, 0xEE}},
      {"Tq661", [](int f) { return Zy_Tq661_ClearTimeStampID(1, SlotOf(f), kOwn); }, 25, {}},
      {"Tq601", [](int f) { return Zy_Tq601_SetLoopBack(1, SlotOf(f), kOwn, 0, 0x10002); }, 31, {0, 2, 0xFF, 0xEE}},
      {"Tq731", [](int f) { return Zy_Tq731_SetLoopBack(1, SlotOf(f), kOwn, 0, 1); }, 31, {0, 1, 0xFF, 0xEE}},
      {"Gw244GN", [](int f) { return Zy_Gw244GN_PauseTxPkt(1, SlotOf(f), kOwn); }, 6, {0xFF, 0xEE}},
      {"Tq751", [](int f) { return Zy_Tq751_ResumeTxPkt(1, SlotOf(f), kOwn); }, 7, {0xFF, 0xEE}},
      {"Tq611", [](int f) { return Zy_Tq611_DownLoadFPGA(1, SlotOf(f), kOthers, ZyFirmwareFileRecord{{}, "a.bit"}); },
       36, {'a', '.', 'b', 'i', 't'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.family) + " code " + std::to_string(row.code));
    sim_->ClearReceived();
    const int f = FamilyIndex(row.family);
    ASSERT_EQ(row.call(f), 1);
    // Code 36 is the FPGA download, the one row sent to another client's port; it is accepted
    // there because downloads need no lock.
    Bytes expected = Header(row.code, U32(Only(), 4), kFamilies[f].card, SlotOf(f), row.code == 36 ? kOthers : kOwn);
    expected.insert(expected.end(), row.payload.begin(), row.payload.end());
    // The padding also checks what a row leaves out: ClearTimeStampID has an empty payload and
    // must send zeros from byte 24 on, with no end marker.
    expected.resize(60, 0);
    EXPECT_EQ(Only(), expected);
  }
}

// ---- transmit entries -----------------------------------------------------------------

template <class Record>
Record EntryRecord(uint8_t selector, uint8_t parameter) {
  Record e;
  std::memset(&e, 0xA5, sizeof e);  // Reserved and extraWords must not show
  for (int i = 0; i < 5; ++i) e.longs[i] = 0x01020300u + i;
  // The count follows from the record type, so one template fills both the shorter word array and
  // the 28 words of ZyTxEntryRecord28.
  for (size_t i = 0; i < sizeof e.words / 2; ++i) e.words[i] = uint16_t(0x1000 + i);
  e.modeSelector = selector;
  e.modeParameter = parameter;
  e.modeWord = 0x2222;
  for (int i = 0; i < 4; ++i) e.tailWords[i] = uint16_t(0x3000 + i);
  // Keeps the low byte of i * 7, a pattern that repeats only after 256 bytes and so exposes
  // shifted frame data.
  for (int i = 0; i < 1514; ++i) e.frameBytes[i] = uint8_t(i * 7);
  return e;
}

// Builds the complete request of 162 + 1514 = 1676 bytes and then cuts it to the length that
// reaches the server.
TEST_F(FamilyFrames, AddEntryLayoutsAndWhatReachesTheServer) {
  struct Row {
    const char* family;
    std::function<int(int f)> call;
    bool words28;
    size_t on_wire;
  };
  // 1498 bytes on the wire leave 1336 of the 1514 frame bytes. Tq611 and Tq621 send 1176, which
  // leaves 1014.
  const Row rows[] = {
      {"Gw244GG", [](int f) { return Zy_Gw244GG_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord>(3, 5)); }, false, 1498},
      {"Tq601", [](int f) { return Zy_Tq601_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord>(3, 5)); }, false, 1498},
      {"Tq611", [](int f) { return Zy_Tq611_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord>(3, 5)); }, false, 1176},
      {"Tq621", [](int f) { return Zy_Tq621_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord>(3, 5)); }, false, 1176},
      {"Tq731", [](int f) { return Zy_Tq731_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord28>(3, 5)); }, true, 1498},
      {"Tq751L", [](int f) { return Zy_Tq751L_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord>(3, 5)); }, false, 1498},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    sim_->ClearReceived();
    zy::ClearCommandLogForTest();
    const int f = FamilyIndex(row.family);
    ASSERT_EQ(row.call(f), 1);
    Bytes expected = Header(3, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn, 1);
    expected.resize(1676, 0);
    for (int i = 0; i < 5; ++i) chassis_test::Put32(expected, 24 + 4 * i, 0x01020300u + i);
    int word = 0;
    for (int slot = 0; slot < 28; ++slot) {
      // The record of most families has no words for six of the 28 places, and these go out as FF
      // FF. The record's words close up around them: places 0 to 11 carry words 0 to 11, place 14
      // carries word 12. Tq731 has a word for each place.
      const bool gap = !row.words28 && std::set<int>{12, 13, 17, 18, 22, 23}.count(slot);
      chassis_test::Put16(expected, 44 + 2 * slot, gap ? 0xFFFF : uint16_t(0x1000 + word++));
    }
    // Selector 3 with parameter 5 becomes 0x000B; EntryModeMappings covers the other combinations.
    chassis_test::Put16(expected, 100, 0x000B);
    chassis_test::Put16(expected, 102, 0x2222);
    std::fill(expected.begin() + 104, expected.begin() + 120, 0xFF);
    for (int i = 0; i < 4; ++i) chassis_test::Put16(expected, 120 + 2 * i, uint16_t(0x3000 + i));
    std::fill(expected.begin() + 128, expected.begin() + 160, 0xFF);
    expected[160] = 0xFF, expected[161] = 0xEE;
    for (int i = 0; i < 1514; ++i) expected[162 + i] = uint8_t(i * 7);
    expected.resize(row.on_wire);
    EXPECT_EQ(Only(), expected);
    const auto log = CommandLog();
    // The cut to 1498 is recorded in all families shown here, also in Gw244GG and Tq601, which
    // keep no record of refused calls. The 1176 bytes of Tq611 and Tq621 leave no record.
    if (row.on_wire == 1498) {
      ASSERT_EQ(log.size(), 1u) << "the cut is recorded";
      EXPECT_EQ(log[0].code, 3u);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST_F(FamilyFrames, EntryModeMappings) {
  struct Row {
    uint8_t selector, parameter;
    uint16_t add, modify;
  };
  // In AddEntry the parameter counts only with selector 3; 4 goes out as 3 and the others as they
  // are. ModifyEntry also uses the parameter with 4, 7 and 254: selector 4 with parameter 5 gives
  // 3 in the one and 0x000B in the other. With 0 and 2 neither looks at the parameter, and 255
  // becomes 0xFFFF in both.
  const Row rows[] = {
      {3, 0, 0x0008, 0x0008}, {3, 5, 0x000B, 0x000B}, {3, 200, 0x000E, 0x000E}, {4, 5, 0x0003, 0x000B},
      {7, 9, 0x0007, 0x000E}, {255, 5, 0xFFFF, 0xFFFF}, {2, 5, 0x0002, 0x0002}, {0, 5, 0x0000, 0x0000},
      {254, 1, 0x00FE, 0x0008},
  };
  const int f = FamilyIndex("Tq681");
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.selector));
    sim_->ClearReceived();
    ASSERT_EQ(Zy_Tq681_FillTxPkt_AddEntry(1, SlotOf(f), kOwn, EntryRecord<ZyTxEntryRecord>(row.selector, row.parameter)), 1);
    EXPECT_EQ(U16(Only(), 100), row.add);
    ZyTxEntryModifyRecord change{};
    change.modeSelector = row.selector;
    change.modeParameter = row.parameter;
    sim_->ClearReceived();
    ASSERT_EQ(Zy_Tq681_FillTxPkt_ModifyEntry(1, SlotOf(f), kOwn, change), 1);
    // The same mode word is at byte 160 of a modify request but at byte 100 of an added entry.
    EXPECT_EQ(U16(Only(), 160), row.modify);
  }
}

TEST_F(FamilyFrames, ModifyEntryGoesOutWhole) {
  ZyTxEntryModifyRecord change;
  auto* raw = reinterpret_cast<uint8_t*>(&change);
  // Each record byte holds its own offset, so the expected bytes can be worked out from offsets
  // alone. The selector is set afterwards and is the one field outside this pattern.
  for (size_t i = 0; i < sizeof change; ++i) raw[i] = uint8_t(i);
  change.modeSelector = 1;
  const int f = FamilyIndex("Tq621");
  ASSERT_EQ(Zy_Tq621_FillTxPkt_ModifyEntry(1, SlotOf(f), kOwn, change), 1);
  Bytes expected = Header(3, 0, 62, SlotOf(f), kOwn, 5);
  // The bytes that no step below sets must arrive as FF: 188 to 219 and 250 to 1274, the last of
  // them being the first half of the end marker.
  expected.resize(1276, 0xFF);
  for (int i = 0; i < 64; ++i) expected[24 + i] = uint8_t(i);
  // Little-endian record fields, big-endian on the wire: each field's bytes reversed.
  auto swapped = [&](size_t record_at, size_t request_at, size_t width, size_t count) {
    for (size_t n = 0; n < count; ++n)
      for (size_t b = 0; b < width; ++b)
        expected[request_at + n * width + b] = uint8_t(record_at + n * width + width - 1 - b);
  };
  // The first value is read from record bytes 64 to 67 and must arrive at 88 to 91 as 67, 66, 65,
  // 64.
  swapped(64, 88, 4, 4);
  swapped(80, 104, 2, 28);
  // Selector 1 goes out unchanged as a 16-bit word.
  expected[160] = 0, expected[161] = 1;
  swapped(138, 162, 2, 1);
  swapped(140, 164, 2, 8);
  swapped(156, 180, 2, 4);
  swapped(164, 220, 4, 2);
  for (int i = 0; i < 20; ++i) expected[228 + i] = uint8_t(172 + i);
  swapped(192, 248, 2, 1);
  expected[1275] = 0xEE;
  EXPECT_EQ(Only(), expected);
}

TEST_F(FamilyFrames, TxConfigLayoutsAndCreditControl) {
  struct Row {
    const char* family;
    std::function<int(int f, uint8_t switch_value)> call;
    std::set<int> left_out;
  };
  // The switch byte has its own index because the records differ in length: index 18 in the two
  // shorter ones and 20 in that of Tq731 all end up at request byte 44.
  auto fill = [](auto& config, uint8_t switch_value, int switch_index) {
    for (size_t i = 0; i < sizeof config.configBytes; ++i) config.configBytes[i] = uint8_t(0x40 + i);
    config.configBytes[switch_index] = switch_value;
    for (int i = 0; i < 4; ++i) config.longs[i] = 0x50515253u + i;
    for (int i = 0; i < 8; ++i) config.words[i] = uint16_t(0x6000 + i);
  };
  // left_out holds the request offsets for which a record has no byte. Of the 24 places from 24 to
  // 47, Gw244GN fills 22, Tq611 21 and Tq731 all.
  const Row rows[] = {
      {"Gw244GN", [&](int f, uint8_t v) { ZyTxConfigRecord58 c; fill(c, v, 18); return Zy_Gw244GN_FillTxPkt_TxConfig(1, SlotOf(f), kOwn, c); }, {39, 40}},
      {"Tq611", [&](int f, uint8_t v) { ZyTxConfigRecord57 c; fill(c, v, 18); return Zy_Tq611_FillTxPkt_TxConfig(1, SlotOf(f), kOwn, c); }, {39, 40, 47}},
      {"Tq731", [&](int f, uint8_t v) { ZyTxConfigRecord60 c; fill(c, v, 20); return Zy_Tq731_FillTxPkt_TxConfig(1, SlotOf(f), kOwn, c); }, {}},
  };
  for (const Row& row : rows) {
    for (uint8_t switch_value : {uint8_t(1), uint8_t(2)}) {
      SCOPED_TRACE(std::string(row.family) + " switch " + std::to_string(switch_value));
      sim_->ClearReceived();
      const int f = FamilyIndex(row.family);
      ASSERT_EQ(row.call(f, switch_value), 1);
      Bytes expected = Header(3, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn, 2);
      expected.resize(114, 0xFF);
      uint8_t next = 0x40;
      // The counter moves on only where a byte is sent, so the record's bytes close up around the
      // places left out: for Gw244GN offset 38 carries 0x4E and offset 41 carries 0x4F.
      for (int at = 24; at < 48; ++at) expected[at] = row.left_out.count(at) ? 0xFF : next++;
      // A switch value of 1 goes out as 1, and 2 becomes FF. The loop above has put a pattern byte
      // here, which this must replace.
      expected[44] = switch_value == 1 ? 1 : 0xFF;
      for (int i = 0; i < 4; ++i) chassis_test::Put32(expected, 48 + 4 * i, 0x50515253u + i);
      for (int i = 0; i < 8; ++i) chassis_test::Put16(expected, 64 + 2 * i, uint16_t(0x6000 + i));
      expected[113] = 0xEE;
      EXPECT_EQ(Only(), expected);
    }
  }
  sim_->ClearReceived();
  const int f = FamilyIndex("Tq601");
  // The first member, all ones, does not appear in the request; the payload starts with the
  // second.
  ASSERT_EQ(Zy_Tq601_FillTxPkt_CreditControl(1, SlotOf(f), kOwn, ZyCreditControlRecord{0xFFFFFFFF, 0x0102, 0x0304, 0x05060708}), 1);
  Bytes expected = Header(3, U32(Only(), 4), 60, SlotOf(f), kOwn, 3);
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xEE}) expected.push_back(b);
  expected.resize(60, 0);
  EXPECT_EQ(Only(), expected);
}

// ---- capture and counters -------------------------------------------------------------

TEST_F(FamilyFrames, CaptureSetupMirrorsTheRecordWithFieldsSwapped) {
  ZyRxCaptureSetup setup;
  auto* raw = reinterpret_cast<uint8_t*>(&setup);
  // Starting at 1 keeps each byte of the record different from zero, so a field that is not sent
  // cannot be mistaken for padding.
  for (size_t i = 0; i < sizeof setup; ++i) raw[i] = uint8_t(i + 1);
  const int f = FamilyIndex("Tq661");
  ASSERT_EQ(Zy_Tq661_StartRxCapture(1, SlotOf(f), kOwn, setup), 1);
  Bytes expected = Header(8, U32(Only(), 4), 66, SlotOf(f), kOwn);
  expected.resize(186, 0);
  // (record offset, field width, count): width 1 copied, 2 and 4 reversed.
  const struct { size_t at, width, count; } fields[] = {{4, 1, 48}, {52, 2, 6}, {64, 4, 2}, {72, 1, 32},
                                                        {104, 2, 4}, {112, 4, 11}, {156, 2, 4}};
  for (const auto& field : fields)
    for (size_t n = 0; n < field.count; ++n)
      for (size_t b = 0; b < field.width; ++b)
        expected[field.at + 20 + n * field.width + b] = raw[field.at + n * field.width + field.width - 1 - b];
  expected[184] = 0xFF, expected[185] = 0xEE;
  EXPECT_EQ(Only(), expected);

  sim_->ClearReceived();
  // 258 is 0x0102, so the four bytes 0, 0, 1, 2 show both the width and the order of the number.
  ASSERT_EQ(Zy_Tq661_StopRxCaptureNext(1, SlotOf(f), kOwn, 258), 1);
  Bytes next = Header(9, U32(Only(), 4), 66, SlotOf(f), kOwn, 1);
  for (uint8_t b : {0, 0, 1, 2, 0xFF, 0xEE}) next.push_back(b);
  next.resize(60, 0);
  EXPECT_EQ(Only(), next);
}

TEST_F(FamilyFrames, CounterStatisticsIntervalModeAndSelector) {
  struct Row {
    const char* family;
    bool mode_checked_after_header;
  };
  const Row rows[] = {{"Gw244GG", false}, {"Tq601", true}, {"Tq621", true}, {"Tq661", false},
                      {"Tq731", true},    {"Tq751L", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    const int f = FamilyIndex(row.family);
    const uint8_t slot = SlotOf(f);
    // The map is a temporary, but the function pointer is copied out of it and stays usable.
    auto* start = BY_FAMILY(StartCounterStatistics).at(row.family);
    sim_->ClearReceived();
    ASSERT_EQ(start(1, slot, kOwn, 0, 2), 1);
    const uint32_t first = U32(Only(), 4);
    EXPECT_EQ(U32(Only(), 24), 1u) << "interval 0 goes out as 1";
    EXPECT_EQ(U16(Only(), 28), 0xFFEE);
    // The mode follows the end marker as a single byte, here at 30.
    EXPECT_EQ(Only()[30], 2);
    // Refused in all the families, but not at the same point: Tq601, Tq621 and Tq731 have already
    // taken a sequence number by then.
    EXPECT_EQ(start(1, slot, kOwn, 3, 3), 0) << "mode above 2";
    sim_->ClearReceived();
    // Only the low 16 bits of the interval count: 0x10005 goes out as 5.
    ASSERT_EQ(start(1, slot, kOwn, 0x10005, 0), 1);
    EXPECT_EQ(U32(Only(), 24), 5u);
    // After a first request numbered n, the families that check the mode early send this one as n
    // + 1. In the others the refused call took n + 1 and this one gets n + 2.
    EXPECT_EQ(U32(Only(), 4), first + (row.mode_checked_after_header ? 2 : 1))
        << "a mode refused after the header has used a sequence number";
  }
  sim_->ClearReceived();
  const int f = FamilyIndex("Tq671");
  ASSERT_EQ(Zy_Tq671_ReadCounterStatistics(1, SlotOf(f), kOwn, 7), 1);
  Bytes expected = Header(12, U32(Only(), 4), 67, SlotOf(f), kOwn);
  for (uint8_t b : {0xFF, 0xEE, 7}) expected.push_back(b);
  expected.resize(60, 0);
  EXPECT_EQ(Only(), expected);
}

TEST_F(FamilyFrames, StreamCounterSetupOptionsPerFamily) {
  ZyStreamCounterSetup setup;
  auto* raw = reinterpret_cast<uint8_t*>(&setup);
  // The pattern leaves hardly any byte at 0 or FF, so copied bytes stand out from the fixed ones.
  for (size_t i = 0; i < sizeof setup; ++i) raw[i] = uint8_t(i * 3 + 1);
  struct Row {
    const char* family;
    bool options;
  };
  for (const Row& row : {Row{"Tq621", false}, Row{"Tq731", true}, Row{"Tq751", true}, Row{"Tq751L", true},
                         Row{"Tq681", false}, Row{"Gw244GN", false}}) {
    SCOPED_TRACE(row.family);
    const int f = FamilyIndex(row.family);
    auto* set = BY_FAMILY(SetStreamCounter).at(row.family);
    sim_->ClearReceived();
    ASSERT_EQ(set(1, SlotOf(f), kOwn, setup), 1);
    Bytes expected = Header(43, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn);
    expected.resize(680, 0);
    // Two 32-bit values, from record bytes 4 to 7 and 8 to 11, reversed to go out high byte first.
    for (int i = 0; i < 4; ++i) expected[24 + i] = raw[7 - i], expected[28 + i] = raw[11 - i];
    // Of the record's middle part only these 128 bytes are sent, at 32 to 159. Request bytes 160
    // to 671 stay zero although the record holds the pattern at 140 to 651, so this shows that
    // those 512 bytes are not passed on.
    std::copy(raw + 12, raw + 140, expected.begin() + 32);
    expected[672] = raw[652];
    // Four option bytes follow the byte at 672. Tq731, Tq751 and Tq751L take them from the record;
    // the others send FF whatever the caller has set.
    for (int i = 0; i < 4; ++i) expected[673 + i] = row.options ? raw[653 + i] : 0xFF;
    expected[678] = 0xFF, expected[679] = 0xEE;
    EXPECT_EQ(Only(), expected);
  }
}

TEST_F(FamilyFrames, StreamCounterStartAndClears) {
  const int f = FamilyIndex("Tq731");
  const uint8_t slot = SlotOf(f);
  struct Row {
    std::function<int()> call;
    uint16_t code, sub;
    Bytes payload;
  };
  // A start value of 0 stays 0 here, unlike the interval of the counter statistics, which is
  // raised to 1. Of 0x10203 only the low 16 bits are sent, as 0, 0, 2, 3. The clears share code 47
  // and differ only in the sub-code.
  const Row rows[] = {
      {[&] { return Zy_Tq731_StartStreamCounter(1, slot, kOwn, 0); }, 44, 0, {0, 0, 0, 0, 0xFF, 0xEE}},
      {[&] { return Zy_Tq731_StartStreamCounter(1, slot, kOwn, 0x10203); }, 44, 0, {0, 0, 2, 3, 0xFF, 0xEE}},
      {[&] { return Zy_Tq731_ClearAllStreamCounter(1, slot, kOwn); }, 47, 0, {0xFF, 0xEE}},
      {[&] { return Zy_Tq731_ClearTxStreamCounter(1, slot, kOwn); }, 47, 1, {0xFF, 0xEE}},
      {[&] { return Zy_Tq731_ClearRx0StreamCounter(1, slot, kOwn); }, 47, 2, {0xFF, 0xEE}},
      {[&] { return Zy_Tq731_ClearRx1StreamCounter(1, slot, kOwn); }, 47, 3, {0xFF, 0xEE}},
      {[&] { return Zy_Tq731_ClearLatencyStreamCounter(1, slot, kOwn); }, 47, 4, {0xFF, 0xEE}},
      {[&] { return Zy_Tq731_ReadStreamCounter(1, slot, kOwn); }, 46, 0, {0xFF, 0xEE}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.code) + "/" + std::to_string(row.sub));
    sim_->ClearReceived();
    ASSERT_EQ(row.call(), 1);
    Bytes expected = Header(row.code, U32(Only(), 4), 55, slot, kOwn, row.sub);
    expected.insert(expected.end(), row.payload.begin(), row.payload.end());
    expected.resize(60, 0);
    EXPECT_EQ(Only(), expected);
  }
}

// ---- receive checks and ping ----------------------------------------------------------

TEST_F(FamilyFrames, SdfrSharesTheCaptureLayoutAndBertSendsThreeWords) {
  ZyRxCaptureSetup capture;
  auto* raw = reinterpret_cast<uint8_t*>(&capture);
  for (size_t i = 0; i < sizeof capture; ++i) raw[i] = uint8_t(i * 5 + 3);
  ZySdfrSetup sdfr;
  // Both records get the same bytes, so any difference between the two requests comes from the
  // functions. The copy reads sizeof sdfr bytes from the capture record, which must not be the
  // smaller one.
  std::memcpy(&sdfr, &capture, sizeof sdfr);
  const int f = FamilyIndex("Gw244GN");
  ASSERT_EQ(Zy_Gw244GN_StartRxCapture(1, SlotOf(f), kOwn, capture), 1);
  const Bytes captured = Only();
  sim_->ClearReceived();
  ASSERT_EQ(Zy_Gw244GN_RxConfiguration_SetSDFR(1, SlotOf(f), kOwn, sdfr), 1);
  const Bytes r = Only();
  ASSERT_EQ(r.size(), 162u);
  EXPECT_EQ(U16(r, 0), 80);
  EXPECT_EQ(U16(r, 10), 2);
  // Bytes 24 to 159 must equal those of the capture request, whose byte order is checked by the
  // capture test above. The SDFR request then ends with its marker at 160, where the capture
  // request still goes on.
  EXPECT_EQ(Bytes(r.begin() + 24, r.begin() + 160), Bytes(captured.begin() + 24, captured.begin() + 160));
  EXPECT_EQ(U16(r, 160), 0xFFEE);

  sim_->ClearReceived();
  // The nines mark the members that must not reach the wire; only the words 1, 2 and 3 do.
  ASSERT_EQ(Zy_Gw244GN_SetBERTReceivedCheck(1, SlotOf(f), kOwn, ZyBertCheckSetup{{9, 9, 9, 9}, 1, 2, 3, {9, 9}}), 1);
  Bytes expected = Header(80, U32(Only(), 4), 69, SlotOf(f), kOwn, 1);
  for (uint8_t b : {0, 1, 0, 2, 0, 3, 0xFF, 0xEE}) expected.push_back(b);
  expected.resize(60, 0);
  EXPECT_EQ(Only(), expected);
}

TEST_F(FamilyFrames, PingSetUpsAndCommands) {
  const ZyPingParams params{0x0102, 0x0304, 1000, 0x05060708, 0x090A0B0C, 0x0D0E, 0x0F10};
  // The parameters as each ping request carries them, high byte first: 1000 is 0x3E8 and becomes
  // 0, 0, 3, E8.
  const Bytes params_on_wire = {1, 2, 3, 4, 0, 0, 3, 0xE8, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const int f = FamilyIndex("Tq681");
  const uint8_t slot = SlotOf(f);

  // The leading four sevens are not sent: the payload starts with 192.168.1.10.
  ZyPingSetup v4{{7, 7, 7, 7}, {192, 168, 1, 10}, {10, 0, 0, 1}, {255, 255, 255, 0}, params, {}};
  std::memcpy(v4.Mac, mac.data(), 6);
  ASSERT_EQ(Zy_Tq681_Ping(1, slot, kOwn, v4), 1);
  Bytes expected = Header(20, U32(Only(), 4), 68, slot, kOwn, 0);
  for (uint8_t b : {192, 168, 1, 10, 10, 0, 0, 1, 255, 255, 255, 0}) expected.push_back(b);
  expected.insert(expected.end(), params_on_wire.begin(), params_on_wire.end());
  expected.insert(expected.end(), mac.begin(), mac.end());
  expected.push_back(0xFF), expected.push_back(0xEE);
  // 24 header bytes, 12 of addresses, 20 of parameters, 6 of MAC and 2 of end marker. The IPv6
  // form has 48 bytes of addresses and reaches 100. Both exceed 60, so neither is padded.
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(Only(), expected);

  sim_->ClearReceived();
  ZyPingv6Setup v6{};
  for (int i = 0; i < 16; ++i) v6.Address1[i] = uint8_t(i), v6.Address2[i] = uint8_t(0x20 + i), v6.Address3[i] = uint8_t(0x40 + i);
  v6.Params = params;
  std::memcpy(v6.Mac, mac.data(), 6);
  ASSERT_EQ(Zy_Tq681_Pingv6(1, slot, kOwn, v6), 1);
  expected = Header(20, U32(Only(), 4), 68, slot, kOwn, 3);
  for (const uint8_t* a : {v6.Address1, v6.Address2, v6.Address3}) expected.insert(expected.end(), a, a + 16);
  expected.insert(expected.end(), params_on_wire.begin(), params_on_wire.end());
  expected.insert(expected.end(), mac.begin(), mac.end());
  expected.push_back(0xFF), expected.push_back(0xEE);
  ASSERT_EQ(expected.size(), 100u);
  EXPECT_EQ(Only(), expected);

  const struct {
    int (*call)(Port3, Port3, Port3);
    uint16_t sub;
  } commands[] = {{&Zy_Tq681_Ping_Send, 1}, {&Zy_Tq681_Ping_Stop, 2}, {&Zy_Tq681_Pingv6_Send, 4},
                  {&Zy_Tq681_Pingv6_Stop, 5}};
  for (const auto& command : commands) {
    sim_->ClearReceived();
    ASSERT_EQ(command.call(1, slot, kOwn), 1);
    Bytes bare = Header(20, U32(Only(), 4), 68, slot, kOwn, command.sub);
    bare.push_back(0xFF), bare.push_back(0xEE);
    bare.resize(60, 0);
    EXPECT_EQ(Only(), bare);
  }
}

TEST_F(FamilyFrames, MultiPingLayouts) {
  const int f = FamilyIndex("Tq621");
  const uint8_t slot = SlotOf(f);
  const ZyPingParams params{0x1234, 0x0304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x1112, 0x1314};
  const Bytes params_on_wire = {0x12, 0x34, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x11, 0x12, 0x13, 0x14};
  ZyMultiPingConfig v4;
  // Filling the whole record gives the hosts that are not set below a known content, which must
  // reach the wire unchanged.
  std::memset(&v4, 0x5A, sizeof v4);
  v4.PingParams = params;
  v4.Hosts[0].HostParam = 0x1234;
  for (int i = 0; i < 6; ++i) v4.Hosts[0].Mac[i] = uint8_t(0xA0 + i);
  ZyMultiPingv6Config v6;
  std::memset(&v6, 0x6B, sizeof v6);
  v6.PingParams = params;
  v6.Hosts[0].HostParam = 0x1234;
  ZyMultiPingControl control;
  for (int i = 0; i < 260; ++i) reinterpret_cast<uint8_t*>(&control)[i] = uint8_t(i);

  // Takes the host array as it lies in memory. The library sends it the same way, so multi-byte
  // values inside it are not turned round as the parameters before it are.
  auto hosts = [](const auto& config) {
    const auto* b = reinterpret_cast<const uint8_t*>(config.Hosts);
    return Bytes(b, b + sizeof config.Hosts);
  };
  struct Row {
    std::function<int()> call;
    uint16_t sub;
    Bytes payload;
  };
  Bytes v4_payload = params_on_wire, v6_payload = params_on_wire;
  const Bytes v4_hosts = hosts(v4), v6_hosts = hosts(v6);
  v4_payload.insert(v4_payload.end(), v4_hosts.begin(), v4_hosts.end());
  v6_payload.insert(v6_payload.end(), v6_hosts.begin(), v6_hosts.end());
  // The first 4 of the control record's 260 bytes are left out; the remaining 256 with header and
  // end marker make the 282 bytes of the four send and stop requests.
  const Bytes data(reinterpret_cast<uint8_t*>(&control) + 4, reinterpret_cast<uint8_t*>(&control) + 260);
  const Row rows[] = {
      {[&] { return Zy_Tq621_MultiPing(1, slot, kOwn, v4); }, 6, v4_payload},
      {[&] { return Zy_Tq621_MultiPingv6(1, slot, kOwn, v6); }, 7, v6_payload},
      {[&] { return Zy_Tq621_MultiPing_Send(1, slot, kOwn, control); }, 8, data},
      {[&] { return Zy_Tq621_MultiPing_Stop(1, slot, kOwn, control); }, 9, data},
      {[&] { return Zy_Tq621_MultiPingv6_Send(1, slot, kOwn, control); }, 10, data},
      {[&] { return Zy_Tq621_MultiPingv6_Stop(1, slot, kOwn, control); }, 11, data},
  };
  // Taking away header, parameters and end marker, 46 bytes in all, leaves 1280 bytes of hosts for
  // IPv4 and 1344 for IPv6.
  const size_t lengths[] = {1326, 1390, 282, 282, 282, 282};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].sub);
    sim_->ClearReceived();
    ASSERT_EQ(rows[i].call(), 1);
    Bytes expected = Header(20, U32(Only(), 4), 62, slot, kOwn, rows[i].sub);
    expected.insert(expected.end(), rows[i].payload.begin(), rows[i].payload.end());
    expected.push_back(0xFF), expected.push_back(0xEE);
    ASSERT_EQ(expected.size(), lengths[i]);
    EXPECT_EQ(Only(), expected);
  }
  // The first host's per-host value stays low byte first.
  sim_->ClearReceived();
  ASSERT_EQ(Zy_Tq621_MultiPing(1, slot, kOwn, v4), 1);
  // The hosts start at 24 + 20 = 44, and the value lies 12 bytes into the first one. 0x1234
  // arrives as 34 12, followed directly by the MAC.
  EXPECT_EQ(Only()[56], 0x34);
  EXPECT_EQ(Only()[57], 0x12);
  EXPECT_EQ(Only()[58], 0xA0);
}

// ---- ARP and NDP ----------------------------------------------------------------------

TEST_F(FamilyFrames, AutoArpReplyTable) {
  ZyAutoArpReplyConfig config{};
  // Marks the reserved bytes so that they would be noticed: the payload must begin with the common
  // octets 10 to 13.
  std::memset(config.Reserved, 0x77, 4);
  for (int i = 0; i < 4; ++i) config.CommonOctets[i] = uint8_t(10 + i);
  config.CommonWord1 = 0x0102;
  config.CommonWord2 = 0x0304;
  for (int i = 0; i < 56; ++i) reinterpret_cast<uint8_t*>(&config.Hosts[0])[i] = uint8_t(0x80 + i);
  config.Hosts[0].HostWord = 0x1234;
  const int f = FamilyIndex("Tq731");
  ASSERT_EQ(Zy_Tq731_StartAutoARPReply(1, SlotOf(f), kOwn, config), 1);
  Bytes expected = Header(33, U32(Only(), 4), 55, SlotOf(f), kOwn);
  for (uint8_t b : {10, 11, 12, 13, 1, 2, 3, 4}) expected.push_back(b);
  for (int i = 0; i < 56; ++i) expected.push_back(uint8_t(0x80 + i));
  // The first host's last word is turned to high byte first, while the 56 bytes before it are
  // copied as they are.
  expected.push_back(0x12), expected.push_back(0x34);
  // A host entry takes 58 bytes, so 24 of them after the header and 8 common bytes end at 24 + 8 +
  // 1392 = 1424. The table always goes out whole, also when one entry is filled.
  expected.resize(1424, 0);  // entries 1 to 23 as zero as the caller left them
  expected.push_back(0xFF), expected.push_back(0xEE);
  EXPECT_EQ(Only(), expected);
}

TEST_F(FamilyFrames, AutoArpReplyOldLayoutAndItsShortForm) {
  ZyAutoArpReplyConfigOld config;
  auto* raw = reinterpret_cast<uint8_t*>(&config);
  for (size_t i = 0; i < sizeof config; ++i) raw[i] = uint8_t(i + 1);
  struct Row {
    const char* family;
    std::function<int(int f)> call;
    bool short_form;
  };
  const Row rows[] = {
      {"Gw244GG", [&](int f) { return Zy_Gw244GG_StartAutoARPReply_old(1, SlotOf(f), kOwn, config); }, false},
      {"Tq601", [&](int f) { return Zy_Tq601_StartAutoARPReply_old(1, SlotOf(f), kOwn, config); }, true},
      {"Tq611", [&](int f) { return Zy_Tq611_StartAutoARPReply_old(1, SlotOf(f), kOwn, config); }, true},
      {"Tq621", [&](int f) { return Zy_Tq621_StartAutoARPReply_old(1, SlotOf(f), kOwn, config); }, true},
      {"Tq751L", [&](int f) { return Zy_Tq751L_StartAutoARPReply_old(1, SlotOf(f), kOwn, config); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    sim_->ClearReceived();
    const int f = FamilyIndex(row.family);
    ASSERT_EQ(row.call(f), 1);
    Bytes expected = Header(33, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn);
    // Skips the record's first four bytes and copies the next 18 without turning any words round.
    expected.insert(expected.end(), raw + 4, raw + 22);
    expected.push_back(0xFF), expected.push_back(0xEE);
    if (row.short_form)
      expected.resize(60, 0);  // nothing behind the end marker
    else
      expected.insert(expected.end(), raw + 22, raw + 86);
    // The end marker follows the 18 bytes at 42 in both forms. The long form puts 64 more bytes
    // behind it, 24 + 18 + 2 + 64 = 108; the short form stops there and is padded from 44 to 60.
    ASSERT_EQ(expected.size(), row.short_form ? 60u : 108u);
    EXPECT_EQ(Only(), expected);
  }
  const int f = FamilyIndex("Tq671");
  const struct {
    int (*call)(Port3, Port3, Port3);
    // Stopping the replies and clearing either table share code 34; only the sub-code tells them
    // apart.
    uint16_t sub;
  } clears[] = {{&Zy_Tq671_StopAutoARPReply, 0}, {&Zy_Tq671_ClearARPTable, 1}, {&Zy_Tq671_ClearNDPTable, 2}};
  for (const auto& clear : clears) {
    sim_->ClearReceived();
    ASSERT_EQ(clear.call(1, SlotOf(f), kOwn), 1);
    Bytes expected = Header(34, U32(Only(), 4), 67, SlotOf(f), kOwn, clear.sub);
    expected.push_back(0xFF), expected.push_back(0xEE);
    expected.resize(60, 0);
    EXPECT_EQ(Only(), expected);
  }
}

// ---- LLDP ---------------------------------------------------------------------------

TEST_F(FamilyFrames, LldpConfigSectionsInTheModulesOrder) {
  ZyLldpConfig config;
  auto* raw = reinterpret_cast<uint8_t*>(&config);
  // Filling the raw bytes gives any padding a pattern as well, so a library that copied the
  // structure whole would not match the bytes built below.
  for (size_t i = 0; i < sizeof config; ++i) raw[i] = uint8_t(i * 7 + 1);
  Bytes expected;
  auto be16 = [&](uint16_t v) { expected.push_back(uint8_t(v >> 8)), expected.push_back(uint8_t(v)); };
  auto be32 = [&](uint32_t v) { be16(uint16_t(v >> 16)), be16(uint16_t(v)); };
  auto bytes = [&](const void* p, size_t n) {
    expected.insert(expected.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  // Filler that has no field in the record. It always goes out as FF, whatever the caller's record
  // contains.
  auto ff = [&](size_t n) { expected.insert(expected.end(), n, 0xFF); };
  for (uint16_t w : config.Word1to6) be16(w);
  bytes(config.Block1to4, 128);
  be16(config.Word7), be16(config.Word8), bytes(config.Octets1, 4), be16(config.Word9), ff(1);
  bytes(&config.Byte1, 1), be16(config.Word10), be16(config.Word11), be16(config.Word12);
  bytes(config.Block5, 32), be16(config.Word13), bytes(config.Block6, 32), ff(1);
  bytes(&config.Byte2, 1), be16(config.Word14), be16(config.Word15), bytes(config.Octets2, 6);
  be16(config.Word16), be16(config.Word17), ff(1);
  bytes(&config.Byte3, 1), be32(config.Long1), be16(config.Word18), be16(config.Word19), bytes(&config.Byte4, 1), ff(1);
  bytes(&config.Byte5, 1), bytes(&config.Byte6, 1), be16(config.Word20), bytes(config.Octets3, 4);
  bytes(config.Block7, 32), ff(1);
  // Three bytes are read starting at Byte7, so this also takes the two bytes that follow it in the
  // record.
  bytes(&config.Byte7, 3), be16(config.Word21), bytes(config.Octets4, 7), ff(1);
  bytes(config.Block8to14, 224), bytes(config.Octets5, 4), bytes(config.Octets6, 4), ff(24);
  for (const ZyLldpEntry& e : config.Entries) bytes(e.EntryOctets, 4), be16(e.EntryWord), bytes(e.EntryData, 64);
  // This request ends with FF 00, not with the FF EE that LLDP_Send and most other commands use.
  expected.push_back(0xFF), expected.push_back(0x00);
  // The sections up to the 24 filler bytes take 562 bytes. Eight entries of 4 + 2 + 64 = 70 bytes
  // and the two closing bytes bring that to 1124, or 1148 with the header.
  ASSERT_EQ(expected.size(), 1148u - 24);

  for (const char* name : {"Gw244GG", "Tq601", "Tq751L"}) {
    SCOPED_TRACE(name);
    sim_->ClearReceived();
    const int f = FamilyIndex(name);
    auto* lldp_config = BY_FAMILY(LLDP_Config).at(name);
    ASSERT_EQ(lldp_config(1, SlotOf(f), kOwn, config), 1);
    Bytes frame = Header(148, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn);
    frame.insert(frame.end(), expected.begin(), expected.end());
    EXPECT_EQ(Only(), frame);
  }
  sim_->ClearReceived();
  const int f = FamilyIndex("Tq751L");
  ASSERT_EQ(Zy_Tq751L_LLDP_Send(1, SlotOf(f), kOwn, 0x01020304, 0x05060708), 1);
  Bytes send = Header(148, U32(Only(), 4), 57, SlotOf(f), kOwn, 1);
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xEE}) send.push_back(b);
  send.resize(60, 0);
  EXPECT_EQ(Only(), send);
}

// ---- NIC mode -------------------------------------------------------------------------

TEST_F(FamilyFrames, NicModeSetAndItsLockExemption) {
  ZyNicModeSettings settings;
  // The fill shows up wherever the library passes on bytes it should not: the two between Setting5
  // and Setting6 must arrive as zero, not as 99.
  std::memset(&settings, 0x99, sizeof settings);
  settings.Setting1 = 1, settings.Setting2 = 2, settings.Setting3 = 0x1234, settings.Setting4 = 0x05060708;
  for (int i = 0; i < 6; ++i) settings.Setting5[i] = uint8_t(0x50 + i), settings.Setting6[i] = uint8_t(0x60 + i);
  settings.Setting7 = 7, settings.Setting8 = 1;
  Bytes payload = {1, 2, 0x12, 0x34, 5, 6, 7, 8, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0, 0,
                   0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 7, 0, 0, 0, 1};
  // Code 40 passes the lock check everywhere but in Tq60x.
  for (int f = 0; f < kFamilyCount; ++f) {
    SCOPED_TRACE(kFamilies[f].name);
    // Card types 60 to 62 are Tq601, Tq611 and Tq621, which demand the lock for this command too.
    // The other families send it even to a port held by another client.
    const bool exempt = kFamilies[f].card < 60 || kFamilies[f].card > 62;
    auto* set = BY_FAMILY(NICModeSet).at(kFamilies[f].name);
    sim_->ClearReceived();
    EXPECT_EQ(set(1, SlotOf(f), kOthers, settings), exempt ? 1 : 0);
    EXPECT_EQ(Requests().size(), exempt ? 1u : 0u);
    sim_->ClearReceived();
    ASSERT_EQ(set(1, SlotOf(f), kOwn, settings), 1);
    Bytes expected = Header(40, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn, 1);
    expected.insert(expected.end(), payload.begin(), payload.end());
    expected.resize(60, 0);
    EXPECT_EQ(Only(), expected);
  }
  // The three families that refused are ones that keep no record of refusals, and the others sent
  // the request, so the log stays empty after all eleven.
  EXPECT_TRUE(CommandLog().empty()) << "no lock record for code 40";
}

TEST_F(FamilyFrames, NicSendsAreLimitedToOneRequest) {
  ZyNicSendFrame frame;
  frame.FrameLength = 1514;
  frame.FrameWord = 0x7777;
  for (int i = 0; i < 1514; ++i) frame.Frame[i] = uint8_t(i * 3);
  struct Row {
    const char* family;
    size_t on_wire;
  };
  // The whole request would be 24 + 4 + 1514 = 1542 bytes. Gw244GG and Tq731 limit it to 1492
  // themselves, which leaves no record; in Tq601 and Tq621 it is cut at 1498, and that is
  // recorded.
  for (const Row& row : {Row{"Gw244GG", 1492}, Row{"Tq601", 1498}, Row{"Tq621", 1498}, Row{"Tq731", 1492}}) {
    SCOPED_TRACE(row.family);
    sim_->ClearReceived();
    zy::ClearCommandLogForTest();
    const int f = FamilyIndex(row.family);
    auto* send = BY_FAMILY(NICModeSend).at(row.family);
    ASSERT_EQ(send(1, SlotOf(f), kOwn, frame), 1);
    Bytes expected = Header(40, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn, 2);
    // The length is still given as 1514, 0x05EA, although fewer frame bytes follow. The frame word
    // 0x7777 does not go out; zeros take its place.
    for (uint8_t b : {0x05, 0xEA, 0, 0}) expected.push_back(b);
    for (int i = 0; i < 1514; ++i) expected.push_back(uint8_t(i * 3));
    expected.resize(row.on_wire);
    EXPECT_EQ(Only(), expected);
    EXPECT_EQ(CommandLog().size(), row.on_wire == 1498 ? 1u : 0u) << "a cut request is recorded";
  }

  // Allocated on the heap because the record holds several whole frames.
  auto frames = std::make_unique<ZyNicModifySendFrames>();
  auto* raw = reinterpret_cast<uint8_t*>(frames.get());
  for (size_t i = 0; i < sizeof *frames; ++i) raw[i] = uint8_t(i * 11);
  frames->ModifyWord1 = 0x0102, frames->ModifyWord2 = 0x0304, frames->FrameLength[0] = 0x0506,
  frames->FrameWord[0] = 0x0708;
  sim_->ClearReceived();
  const int f = FamilyIndex("Tq681");
  ASSERT_EQ(Zy_Tq681_NICModifySend(1, SlotOf(f), kOwn, *frames), 1);
  Bytes expected = Header(40, U32(Only(), 4), 68, SlotOf(f), kOwn, 3);
  for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8}) expected.push_back(b);
  // 24 + 8 + 1466 = 1498: the first frame is sent only as far as one request can hold.
  expected.insert(expected.end(), frames->Frame[0], frames->Frame[0] + 1466);
  ASSERT_EQ(expected.size(), 1498u);
  EXPECT_EQ(Only(), expected) << "block 0 only";

  ZyNicPgSendData data;
  // Steps of 0x202 from 0x0102 give 0x0304, 0x0506 and so on, so the six words arrive as the bytes
  // 1 to 12.
  for (int i = 0; i < 6; ++i) data.PgWord[i] = uint16_t(0x0102 + 0x202 * i);
  for (int i = 0; i < 1024; ++i) data.PgData[i] = uint8_t(i);
  sim_->ClearReceived();
  ASSERT_EQ(Zy_Tq681_NICModePGSend(1, SlotOf(f), kOwn, data), 1);
  expected = Header(40, U32(Only(), 4), 68, SlotOf(f), kOwn, 4);
  for (int i = 0; i < 12; ++i) expected.push_back(uint8_t(i + 1));
  expected.insert(expected.end(), data.PgData, data.PgData + 1024);
  // The 1024 data bytes are the end of the request; no end marker follows them.
  EXPECT_EQ(Only(), expected);

  const struct {
    std::function<int()> call;
    uint16_t sub;
    Bytes payload;
  } rest[] = {
      {[&] { return Zy_Tq681_NICModeStopSend(1, SlotOf(f), kOwn); }, 5, {0xFF, 0xEE}},
      {[&] { return Zy_Tq681_NICModeSetTimestampCaptureNo(1, SlotOf(f), kOwn, 258); }, 6, {0, 0, 1, 2}},
      {[&] { return Zy_Tq681_NICModeGetTimestampCap(1, SlotOf(f), kOwn); }, 7, {0xFF, 0xEE}},
  };
  for (const auto& row : rest) {
    sim_->ClearReceived();
    ASSERT_EQ(row.call(), 1);
    Bytes bare = Header(40, U32(Only(), 4), 68, SlotOf(f), kOwn, row.sub);
    bare.insert(bare.end(), row.payload.begin(), row.payload.end());
    bare.resize(60, 0);
    EXPECT_EQ(Only(), bare);
  }
}

// ---- transmit control ---------------------------------------------------------------

TEST_F(FamilyFrames, StartTxPktSendsItsFieldsBigEndian) {
  // The first member, 0xDEADBEEF, must not appear: the payload starts with the word after it.
  ZyStartTxRecord start{0xDEADBEEF, 0x0102, 0x0304, 0x0102030405060708ull, 0x11121314, 0x2122, 0x3132};
  for (const char* name : {"Gw244GN", "Tq601", "Tq731"}) {
    SCOPED_TRACE(name);
    sim_->ClearReceived();
    const int f = FamilyIndex(name);
    ASSERT_EQ(Ops(f).start(1, SlotOf(f), kOwn, start), 1);
    Bytes expected = Header(4, U32(Only(), 4), kFamilies[f].card, SlotOf(f), kOwn);
    const Bytes payload = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x31, 0x32, 0xFF, 0xEE};
    expected.insert(expected.end(), payload.begin(), payload.end());
    expected.resize(60, 0);
    EXPECT_EQ(Only(), expected);
  }
}

TEST_F(FamilyFrames, ImixSendsAllSixtyFourElements) {
  ZyImixRecord imix{};
  imix.Reserved = 0xFFFFFFFF;
  imix.imixLong = 0x01020304;
  // The second byte of each element is 0 in the record but is sent as FF, which shows that it is
  // not copied. The two numbers grow with k, so an element out of place is noticed.
  for (int k = 0; k < 64; ++k) imix.Element[k] = {uint8_t(k), 0x00, uint16_t(0x100 + k), uint32_t(0x20000 + k)};
  const int f = FamilyIndex("Tq681");
  ASSERT_EQ(Zy_Tq681_StartIMIXTxPkt(1, SlotOf(f), kOwn, imix), 1);
  Bytes expected = Header(4, 0, 68, SlotOf(f), kOwn, 17);
  // Here the end marker comes before the elements and not at the end of the request.
  for (uint8_t b : {1, 2, 3, 4, 0xFF, 0xEE}) expected.push_back(b);
  for (int k = 0; k < 64; ++k) {
    const Bytes e = {uint8_t(k), 0xFF, 0x01, uint8_t(k), 0x00, 0x02, 0x00, uint8_t(k)};
    expected.insert(expected.end(), e.begin(), e.end());
  }
  // 24 + 6 + 64 * 8 bytes.
  ASSERT_EQ(expected.size(), 542u);
  EXPECT_EQ(Only(), expected);
}

TEST_F(FamilyFrames, CheckTxEndWaitsForThisRunsNotice) {
  const int f = FamilyIndex("Tq751");
  const FamilyOps& op = Ops(f);
  const ZyStartTxRecord start{};
  sim_->SetGap(50ms);  // the reply and the notice arrive apart
  // The notice 300 ms after the start ends the wait with 1.
  sim_->SetTransmitEndAfter(300ms);
  ASSERT_EQ(op.start(1, SlotOf(f), kOwn, start), 1);
  const auto begin = Clock::now();
  EXPECT_EQ(op.check_tx_end(1, SlotOf(f), kOwn, 20), 1);
  // Shows that the call really waited. The limit is below 300 ms because the clock is read only
  // after the start has returned, when part of that time has already passed.
  EXPECT_GE(Clock::now() - begin, 200ms);
  // A notice of the run before does not end the wait for the next one.
  sim_->SetTransmitEndAfter(10ms);
  ASSERT_EQ(op.start(1, SlotOf(f), kOwn, start), 1);
  // Until that notice has reached the library: a loaded machine can hold it
  // back past the next start, where it would rightly count for that run.
  for (auto until = Clock::now() + 5s; !Entry(f).transmit_end_set && Clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(Entry(f).transmit_end_set);
  // With a negative delay the simulator sends no notice for the next run, so the only thing that
  // could end the wait early is the flag left by the run before. The start has to clear it.
  sim_->SetTransmitEndAfter(-1ms);
  ASSERT_EQ(op.start(1, SlotOf(f), kOwn, start), 1);
  const auto second = Clock::now();
  EXPECT_EQ(op.check_tx_end(1, SlotOf(f), kOwn, 2), 0) << "0 at the deadline";
  // The wait is given in seconds and stretched by ZYAPI_TIME_SCALE: with a scale of 0.5, 2 means
  // one second. The 20 ms allow for clock reading and rounding.
  EXPECT_GE(Clock::now() - second, ScaledSeconds(2) - 20ms);
  EXPECT_EQ(op.check_tx_end(1, SlotOf(FamilyIndex("Tq731")), kOwn, 1), 0) << "another card type";
}

}  // namespace
}  // namespace family_test
