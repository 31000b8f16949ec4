// Stream entries, transmit configuration and run control against an
// in-memory tester: the settings words of an entry, the frame template in
// pieces, setting changes across entries, the configuration registers, run
// ranges and run commands, as they appear on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "ZyTarn301API.h"
#include "fake_link.h"
#include "library_state.h"
#include "register_shadows.h"
#include "transmit.h"
#include "device_info.h"

using testsupport::Be32;
using testsupport::Bytes;

namespace {

// Returns a word with bit n alone set, so the expected register values below can be spelled by bit
// number. n must stay under 32, since a longer shift of a 32-bit value is undefined.
constexpr uint32_t B(unsigned n) { return 1u << n; }

// One command frame as the library sent it.
struct Command {
  uint8_t kind = 0;
  // Counts address/value pairs for kind 0 and single register values for kind 2, so a kind 0
  // command holds twice this many words.
  uint32_t count = 0;
  uint32_t start = 0;           // kind 2: first register
  std::vector<uint32_t> words;  // kind 0: address/value pairs; kind 2: the values
};

// Turns a sent frame back into a Command, or returns nothing when bytes 12 and 13 are not FF 03 or
// the frame is under 20 bytes. That minimum keeps the read of the start address at offset 16 in
// bounds. Kinds other than 0 and 2 come back with their count but no words.
std::optional<Command> Decode(const Bytes& f) {
  if (f.size() < 20 || f[12] != 0xFF || f[13] != 0x03) return std::nullopt;
  Command c;
  c.kind = f[14];
  // The count travels in one byte, which cannot hold 256, so 0 stands for it.
  c.count = f[15] == 0 ? 256 : f[15];
  if (c.kind == 0) {
    for (uint32_t i = 0; i < 2 * c.count; ++i) c.words.push_back(Be32(f, 16 + 4 * i));
  } else if (c.kind == 2) {
    c.start = Be32(f, 16);
    // Values of a kind 2 command begin at offset 20, after the start address; the registers they
    // go to are implied, 4 bytes apart.
    for (uint32_t i = 0; i < c.count; ++i) c.words.push_back(Be32(f, 20 + 4 * i));
  }
  return c;
}

using Entry = ZyTarn301_TxPktEntry_T;

// A record as the host program fills it, frame bytes past any template
// length left at 0xEE so that stale bytes would show.
std::unique_ptr<Entry> NewEntry(int32_t port, uint32_t entry) {
  // Everything outside the frame starts at zero, so a test sets just the fields it is about. A
  // templateLength left at 0 means that no template command follows the settings words.
  auto e = std::make_unique<Entry>();
  std::memset(e.get(), 0, sizeof(Entry));
  std::memset(e->frame, 0xEE, sizeof e->frame);
  e->port = port;
  e->entry = entry;
  return e;
}

// 0xFF in a byte asks the library to leave that setting as it is, so a test overrides only the
// bytes it wants changed. The port is assigned after the fill because the fill covers it too.
ZyTarn301_TxConfig_T KeepAllConfig(int32_t port) {
  ZyTarn301_TxConfig_T c;
  std::memset(&c, 0xFF, sizeof c);
  c.port = port;
  return c;
}

// Passes the record as the seven words a host program hands over.
int32_t ApplyConfig(const ZyTarn301_TxConfig_T& c) {
  // Copies the record's first 28 bytes as they lie in memory, so the byte at offset 4 lands in the
  // lowest byte of w[1] on a little-endian host. The byte offsets used in
  // TxConfigBytesSetTheirBits depend on this layout.
  uint32_t w[7];
  std::memcpy(w, &c, sizeof w);
  return ZyTarn301_FillTxPkt_TxConfig(int32_t(w[0]), w[1], w[2], w[3], w[4], int32_t(w[5]), int32_t(w[6]));
}

// A value of 0xFFFF leaves its entry alone, so the record changes nothing until a test fills a
// slot of values. The port and field are set last because the fill overwrites them as well.
ZyTarn301_ModifyEntry_T NoChanges(int32_t port, int32_t field) {
  ZyTarn301_ModifyEntry_T m;
  std::memset(&m, 0xFF, sizeof m);
  m.port = port;
  m.field = field;
  return m;
}

// Fixture that runs each test on the in-memory link as machine 1 in packet generator mode. A test
// calls Mark() just before the library call it examines, then compares Commands() when the
// grouping into frames matters, or Writes() when only addresses, values and order do.
class Transmit : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    FakeLinkTest::SetUp();
    zt::SetMachineId(1);
    zt::State().operating_mode = zt::kModePacketGenerator;
    zt::ResetTransmitState();
  }
  // The machine id, operating mode and transmit state live in the library rather than in the
  // fixture, so they would leak into the next test. Tap mode in particular is set by tests that
  // never restore it themselves.
  void TearDown() override {
    zt::SetMachineId(0);
    zt::State().operating_mode = zt::kModePacketGenerator;
    zt::ResetTransmitState();
    FakeLinkTest::TearDown();
  }

  // Machine id 3 selects the ZyTarn-801 address layout and limits. Call it before the library
  // calls under test, as SetUp leaves the id at 1.
  void Use801() { zt::SetMachineId(3); }

  // Reads a register as the tester holds it, under the tester's lock. An address missing from its
  // map gives 0xDEADBEEF, which matches no value the tests expect, so a write that never arrived
  // fails the comparison.
  uint32_t Reg(uint32_t address) {
    std::lock_guard lock(tester_.mutex);
    auto it = tester_.registers.find(address);
    return it == tester_.registers.end() ? 0xDEADBEEF : it->second;
  }

  // Commands sent from now on are those after Mark().
  void Mark() { mark_ = Sent().size(); }
  // Decodes what was sent from mark_ onwards and drops the frames that Decode rejects, so sizes
  // and indexes here count command frames only.
  std::vector<Command> Commands() {
    std::vector<Command> out;
    auto sent = Sent();
    for (size_t i = mark_; i < sent.size(); ++i)
      if (auto c = Decode(sent[i])) out.push_back(*c);
    return out;
  }
  // Every register write since Mark(), in order.
  std::vector<std::pair<uint32_t, uint32_t>> Writes() {
    // Both command kinds are flattened to the same form: pairs are taken as they are, and a block
    // gets its addresses from its start, 4 apart. A block at 0x40000060 with two values yields
    // 0x40000060 and 0x40000064.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& c : Commands()) {
      if (c.kind == 0)
        for (size_t i = 0; i + 1 < c.words.size(); i += 2) out.emplace_back(c.words[i], c.words[i + 1]);
      if (c.kind == 2)
        for (size_t i = 0; i < c.words.size(); ++i) out.emplace_back(c.start + 4 * uint32_t(i), c.words[i]);
    }
    return out;
  }

  // Index into Sent() of the first frame that counts. At 0 the helpers cover everything sent in
  // the test.
  size_t mark_ = 0;
};

// ---- Entry settings words ----------------------------------------------------

struct EntryCase {
  const char* name;
  bool model801;
  bool full_packet_count;  // E0 bit 12 set through the transmit configuration
  uint8_t length_adjust;   // byte 15 of the transmit configuration (0xFF: unchanged)
  std::function<void(Entry&)> fill;
  // Expected words of the three blocks an entry is written to: four for settings, two for stream
  // ids, four for modifiers.
  uint32_t w[4], x[2], y[4];
};

// Each case loads entry 9 of port 1 and compares all ten words, so a field that spills into a
// neighbouring bit fails as surely as a missing one.
TEST_F(Transmit, EntryWordsFollowTheRecord) {
  const EntryCase cases[] = {
      {"crc error, gaps, next entry, stream ids, modifiers", false, false, 0xFF,
       [](Entry& e) {
         // Gaps are given in bits and stored in whole bytes, rounded down: 96 becomes 12 in the
         // third word and 803 becomes 100 in the fourth.
         e.gapBits = 96;
         e.gap2Bits = 803;
         // Only the low 16 bits of packetCount are used here. 0x1234 goes above packetCountLow's
         // 0x5678 to make 0x12345678, and the 0x7FFF is dropped.
         e.packetCount = 0x7FFF1234;
         e.packetCountLow = 0x5678;
         e.errorType = 1;
         e.frameLength = 60;
         e.nextEntry = 6;
         e.streamId = 0x0102;
         e.streamId2 = 7;
         e.modifierA = 1;
         e.modifierB = 2;
         e.modifierC = 3;
         // Oversized values show the field widths: of modifierCountB 0x1234 only 0x34 is kept,
         // giving 0x12003400 together with modifierCountA, and modifierStep 0xFABC is cut to
         // 0xABC.
         e.modifierCountA = 0x12;
         e.modifierCountB = 0x1234;
         e.modifierStep = 0xFABC;
       },
       {0x12345678, 0x0206803C, 12, 100},
       {0x01020000, 0x00070000},
       {B(31) | B(26) | B(21), 0x12003400, 0x0ABC0000, 0}},
      {"alignment error without enable; flag27 = 2", false, false, 0xFF,
       [](Entry& e) {
         e.errorType = 3;
         e.errorEnable = 0;
         e.w1Flag27 = 2;
         // Divided by 8 this gap is 0x1FFFFFFF, but it is stored as 0x0FFFFFFF: the field has 28
         // bits, and the bits above it carry flags.
         e.gapBits = 0xFFFFFFFF;
         e.modifierA = 4;  // not a modifier value: nothing set
       },
       {0, B(25) | B(15), B(31) | B(29) | 0x0FFFFFFF, 0},
       {0, 0},
       {0, 0, 0, 0}},
      {"no error keeps the enable; all flags; fields masked", false, false, 0xFF,
       [](Entry& e) {
         // Bit 15 of the second word is set by errorEnable alone here. In the other cases a
         // nonzero errorType sets it even when errorEnable is 0.
         e.errorType = 0;
         e.errorEnable = 1;
         e.w1Nibble = 0xA;
         e.w1Flag27 = 1;
         e.w1Flag26 = 1;
         e.w1Flag24 = 1;
         e.w1Flag23 = 1;
         e.w1Flag14 = 1;
         // Too large on purpose: 0x45 is stored as 5 and the length 0xFFFF as 0x3FFF, so neither
         // disturbs the flags next to it.
         e.nextEntry = 0x45;
         e.frameLength = 0xFFFF;
       },
       {0, 0xAD85FFFF, 0, 0},
       {0, 0},
       {0, 0, 0, 0}},
      {"dribble bits", false, false, 0xFF, [](Entry& e) { e.errorType = 2; }, {0, B(15), B(31), 0}, {0, 0}, {0, 0, 0, 0}},
      {"packet count fills w0", false, true, 0xFF,
       [](Entry& e) {
         // With fullPacketCount set, packetCount fills the whole word and packetCountLow is
         // ignored, so 0x9999 must not appear.
         e.packetCount = 0x12345678;
         e.packetCountLow = 0x9999;
       },
       {0x12345678, 0, 0, 0},
       {0, 0},
       {0, 0, 0, 0}},
      {"ZyTarn-801: flag 23 becomes nibble 1; its modifier layout", true, false, 0xFF,
       [](Entry& e) {
         // The nibble 0xC has to vanish: flag 23 puts 1 in its place on this model, which makes
         // the top digit of 0x1000003C.
         e.w1Nibble = 0xC;
         e.w1Flag23 = 1;
         e.frameLength = 60;
         e.modifierA = 3;
         e.modifierB = 1;
         e.modifierC = 2;
         e.modifierStep = 0xABC;
       },
       {0, 0x1000003C, 0, 0},
       {0, 0},
       {B(31) | B(30) | B(29) | B(26) | 0x00ABC000, 0, 0, 0}},
      {"ZyTarn-801 with length adjust: 60 stored as 62", true, false, 1, [](Entry& e) { e.frameLength = 60; },
       {0, 62, 0, 0}, {0, 0}, {0, 0, 0, 0}},
      {"other models ignore the length adjust", false, false, 1, [](Entry& e) { e.frameLength = 60; },
       {0, 60, 0, 0}, {0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings of the previous case must go first, because a configuration byte of 0xFF keeps
    // whatever is stored. The configuration is applied before the entry, since it decides how the
    // packet count and length are encoded.
    zt::ResetTransmitState();
    zt::SetMachineId(c.model801 ? 3 : 1);
    auto config = KeepAllConfig(1);
    config.fullPacketCount = c.full_packet_count ? 1 : 0xFF;
    config.lengthAdjust = c.length_adjust;
    ASSERT_EQ(ApplyConfig(config), 1);

    auto e = NewEntry(1, 9);
    c.fill(*e);
    // Four bytes make a single template command, which gives the fixed total of four commands
    // checked below.
    e->templateLength = 4;
    Mark();
    ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);

    // Port 1 lies 1 << 25 above port 0, and entries are 16, 8 and 16 bytes apart in the three
    // blocks. Entry 9's settings therefore start at 0x44200090.
    const uint32_t w = 0x42200000 + (1u << 25) + 9 * 16;
    const uint32_t x = (c.model801 ? 0x42300000 : 0x42200400) + (1u << 25) + 9 * 8;
    const uint32_t y = (c.model801 ? 0x42100000 : 0x42200800) + (1u << 25) + 9 * 16;
    auto cmds = Commands();
    ASSERT_EQ(cmds.size(), 4u);  // w, x, y, template
    EXPECT_EQ(cmds[0].start, w);
    EXPECT_EQ(cmds[0].words, std::vector<uint32_t>(c.w, c.w + 4));
    EXPECT_EQ(cmds[1].start, x);
    EXPECT_EQ(cmds[1].words, std::vector<uint32_t>(c.x, c.x + 2));
    EXPECT_EQ(cmds[2].start, y);
    EXPECT_EQ(cmds[2].words, std::vector<uint32_t>(c.y, c.y + 4));
  }
}

TEST_F(Transmit, Model801SendsTheNextEntrysModifierWordsAndZerosAfterTheLast) {
  Use801();
  // Entry 11 is loaded first because the command for entry 10 repeats the modifier words the
  // library remembers for its successor. Loaded the other way round, the second half of entry 10's
  // block would not show them.
  auto next = NewEntry(0, 11);
  next->modifierCountA = 0x22;
  next->modifierB = 1;
  ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*next), 1);
  auto e = NewEntry(0, 10);
  e->modifierA = 1;
  Mark();
  ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 3u);  // no template: its length is 0
  EXPECT_EQ(cmds[2].start, 0x42100000u + 10 * 16);
  EXPECT_EQ(cmds[2].words, (std::vector<uint32_t>{B(31), 0, B(29), 0x22000000}));

  // Entry 63 has no successor, so the last two words must be zero rather than taken from beyond
  // the table.
  auto last = NewEntry(0, 63);
  last->modifierA = 2;
  Mark();
  ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*last), 1);
  cmds = Commands();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[2].start, 0x42100000u + 63 * 16);
  EXPECT_EQ(cmds[2].words, (std::vector<uint32_t>{B(30), 0, 0, 0}));
}

// ---- Frame templates ---------------------------------------------------------

TEST_F(Transmit, TemplateGoesOutInPiecesOf255WordsWithTheLastWordZeroPadded) {
  struct Case {
    uint16_t length;
    std::vector<std::pair<uint32_t, uint32_t>> pieces;  // offset from the slot, words
  };
  // A piece holds 255 words, or 1020 bytes. A length of 1021 thus needs a second piece of one
  // word, and 4083 leaves 3 bytes after four full pieces, which also take one word.
  const Case cases[] = {
      {60, {{0, 15}}},
      {1020, {{0, 255}}},
      {1021, {{0, 255}, {1020, 1}}},
      {4083, {{0, 255}, {1020, 255}, {2040, 255}, {3060, 255}, {4080, 1}}},
      {16384, {}},  // 17 pieces, checked by count below
      {0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    auto e = NewEntry(0, 3);
    // Neighbouring bytes differ in this pattern, so swapped bytes or words show up in the
    // comparison.
    for (uint32_t i = 0; i < c.length; ++i) e->frame[i] = uint8_t(i * 7 + 1);
    e->templateLength = c.length;
    Mark();
    ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);
    auto cmds = Commands();
    ASSERT_GE(cmds.size(), 3u);
    // The first three commands are the settings, stream and modifier blocks; the template pieces
    // follow them.
    std::vector<Command> pieces(cmds.begin() + 3, cmds.end());
    const uint32_t slot = 0x60000000 + 3 * 0x4000;
    // Sixteen full pieces cover 16,320 bytes and leave 64, so the seventeenth holds 16 words. This
    // is the largest template accepted and fills the 0x4000-byte slot exactly.
    if (c.length == 16384) {
      EXPECT_EQ(pieces.size(), 17u);
      EXPECT_EQ(pieces.back().start, slot + 16 * 1020);
      EXPECT_EQ(pieces.back().count, 16u);
      continue;
    }
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
      EXPECT_EQ(pieces[k].kind, 2);
      EXPECT_EQ(pieces[k].start, slot + c.pieces[k].first);
      EXPECT_EQ(pieces[k].count, c.pieces[k].second);
    }
    if (c.length == 0) continue;
    // Bytes on the wire in template order, nothing past the length.
    Bytes wire;
    for (const auto& p : pieces)
      for (uint32_t w : p.words) wire.insert(wire.end(), {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    Bytes expected(e->frame, e->frame + c.length);
    // The wire carries whole words, so the expected bytes are padded with zeros: 1021 grows to
    // 1024. A 0xEE from behind the template would fail here.
    expected.resize(wire.size(), 0);
    EXPECT_EQ(wire, expected);
  }
}

TEST_F(Transmit, BothPortsGetTheTemplateInTheSameByteOrder) {
  // Port 255 addresses both ports. Five bytes fill one word and start a second, so byte order and
  // padding are both checked in each port's frame memory.
  auto e = NewEntry(255, 2);
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  std::memcpy(e->frame, bytes, sizeof bytes);
  e->templateLength = sizeof bytes;
  ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);
  for (uint32_t base : {0x60000000u, 0x70000000u}) {
    EXPECT_EQ(Reg(base + 2 * 0x4000), 0x01020304u);
    EXPECT_EQ(Reg(base + 2 * 0x4000 + 4), 0x05000000u);
  }
}

TEST_F(Transmit, Model801UsesItsFrameSlotsAndRefusesTemplatesThatDoNotFit) {
  Use801();
  auto e = NewEntry(1, 5);
  // 2048 bytes is the whole slot on this model: 512 words, sent as 255, 255 and 2, with the last
  // piece at offset 2040. One byte more would reach into the next entry's slot.
  e->templateLength = 2048;
  Mark();
  ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 3u + 3u);
  EXPECT_EQ(cmds[3].start, 0x42000000u + (1u << 25) + 5 * 2048);
  EXPECT_EQ(cmds[5].start, 0x42000000u + (1u << 25) + 5 * 2048 + 2040);
  EXPECT_EQ(cmds[5].count, 2u);

  e->templateLength = 2049;
  Mark();
  // The refusal comes before the first write, so an entry never gets new settings words without
  // its template.
  EXPECT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 0);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(Transmit, RefusedEntriesWriteNothing) {
  struct Case {
    const char* name;
    int32_t port;
    uint32_t entry;
    uint16_t length;
  };
  const Case cases[] = {
      {"entry 64", 0, 64, 60},
      {"template over 16,384 bytes", 0, 1, 16385},
      {"port 2", 2, 1, 60},
      {"port -1", -1, 1, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = NewEntry(c.port, c.entry);
    e->templateLength = c.length;
    Mark();
    EXPECT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 0);
    EXPECT_TRUE(Commands().empty());
  }
  // Entry 63 is the highest valid one, which shows that the limit refuses 64 and not its
  // neighbour.
  auto e = NewEntry(0, 63);
  e->templateLength = 60;
  EXPECT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);
}

TEST_F(Transmit, BothPortsAreLoadedEvenWhenPortAFails) {
  // The tester ignores everything addressed to Port A's entry and frame memory.
  shared_->SetResponder([this](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    auto c = Decode(sent);
    // Port B's entry memory begins at 0x44000000 and its frame memory at 0x70000000, so these
    // ranges pick out Port A. Returning before tester_.Answer is called means the write is neither
    // stored nor answered.
    if (c && c->kind == 2 && (c->start < 0x44000000 || (c->start >= 0x60000000 && c->start < 0x70000000)))
      return {};
    Bytes reply = tester_.Answer(sent);
    if (reply.empty()) return {};
    return {{std::move(reply), std::chrono::microseconds(0)}};
  });
  auto e = NewEntry(255, 4);
  e->streamId = 0x0042;
  e->frame[0] = 0xAB;
  e->templateLength = 1;
  EXPECT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 0);
  EXPECT_EQ(Reg(0x42200400u + (1u << 25) + 4 * 8), 0x00420000u);
  EXPECT_EQ(Reg(0x70000000u + 4 * 0x4000), 0xAB000000u);
  // Port A's template was still attempted after its settings words failed.
  size_t port_a_frames = 0;
  // Exactly one is expected: the template is tried despite the earlier failure, and it is not sent
  // again when no answer comes.
  for (const auto& bytes : Sent())
    if (auto c = Decode(bytes); c && c->start == 0x60000000u + 4 * 0x4000) ++port_a_frames;
  EXPECT_EQ(port_a_frames, 1u);
}

// ---- Changes across entries -------------------------------------------------

TEST_F(Transmit, ModifyEntryChangesOnlyTheNamedBitsOfTheChosenEntries) {
  auto e = NewEntry(0, 2);
  e->packetCount = 0x1111;
  e->packetCountLow = 0x2222;
  e->errorType = 3;
  e->frameLength = 100;
  e->nextEntry = 3;
  e->streamId = 9;
  e->gapBits = 80;
  ASSERT_EQ(ZyTarn301_FillTxPkt_Addentry(*e), 1);
  const uint32_t w0 = 0x42200000 + 2 * 16, w1 = w0 + 4, w2 = w0 + 8;
  const uint32_t x0 = 0x42200400 + 2 * 8, x1 = x0 + 4;
  // The second settings word after loading: bits 25 and 15 from errorType 3, next entry 3 from bit
  // 16 upwards, and length 100 at the bottom.
  const uint32_t w1_before = B(25) | B(15) | (3 << 16) | 100;

  struct Case {
    int32_t field;
    uint16_t value;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
  };
  // The cases build on each other, because the library works from the words it remembers. Field 1
  // therefore still shows the 0xABCD that field 0 wrote, and reordering the rows changes the
  // expected values.
  const Case cases[] = {
      {0, 0xABCD, {{w0, 0xABCD2222}}},
      {1, 0x0001, {{w0, 0xABCD0001}}},
      {2, 0x5, {{w1, 0x50000000 | w1_before}}},
      {3, 1, {{w1, 0x50000000 | B(27) | w1_before}}},
      {4, 1, {{w1, 0x50000000 | B(27) | B(26) | w1_before}}},
      {7, 1, {{w1, 0x50000000 | B(27) | B(26) | B(14) | w1_before}}},
      {3, 0, {{w1, 0x50000000 | B(26) | B(14) | w1_before}}},
      {8, 0x7FFF, {{w1, 0x50000000 | B(26) | B(14) | (w1_before & ~0x3FFFu) | 0x3FFF}}},
      {9, 0x41, {{w1, 0x50000000 | B(26) | B(14) | B(25) | B(15) | (1 << 16) | 0x3FFF}}},
      {6, 0, {{w1, 0x50000000 | B(26) | B(14) | B(15) | (1 << 16) | 0x3FFF}, {w2, 10}}},
      {5, 0, {{w1, 0x50000000 | B(26) | B(14) | (1 << 16) | 0x3FFF}}},
      {6, 2, {{w1, 0x50000000 | B(26) | B(14) | B(15) | (1 << 16) | 0x3FFF}, {w2, B(31) | 10}}},
      {6, 4, {}},
      {10, 0x0102, {{x0, 0x01020000}}},
      {11, 0x0304, {{x1, 0x03040000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << " value " << c.value);
    auto m = NoChanges(0, c.field);
    // Only entry 2 gets a value, so a write to any other entry would appear as an extra pair. An
    // unusable value, such as 4 for field 6, writes nothing although the call still returns 1.
    m.values[2] = c.value;
    m.values[64] = 0x0001;  // past the entries: never used
    Mark();
    ASSERT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(m), 1);
    EXPECT_EQ(Writes(), c.writes);
  }
  Mark();
  // Fields run from 0 to 11; one beyond either end and an unknown port are refused.
  EXPECT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(NoChanges(0, 12)), 0);
  EXPECT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(NoChanges(0, -1)), 0);
  EXPECT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(NoChanges(3, 0)), 0);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(Transmit, ModifyEntryGroupsUpTo32PairsPerFrame) {
  struct Case {
    int32_t port, field;
    std::vector<uint32_t> counts;
  };
  // Field 0 changes one register per entry, so 64 pairs fill two frames. Field 6 changes two,
  // which makes 128 pairs and four frames. Field 9 on both ports makes two frames for each port.
  const Case cases[] = {{0, 0, {32, 32}}, {1, 6, {32, 32, 32, 32}}, {255, 9, {32, 32, 32, 32}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto m = NoChanges(c.port, c.field);
    // Values 0 to 3 are all usable for field 6, so no entry is skipped and the pair counts stay
    // full. Zeros are written too, even where the word does not change.
    for (int e = 0; e < 64; ++e) m.values[e] = uint16_t(e % 4);
    Mark();
    ASSERT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(m), 1);
    std::vector<uint32_t> counts;
    for (const auto& cmd : Commands()) counts.push_back(cmd.count);
    EXPECT_EQ(counts, c.counts);
  }
}

TEST_F(Transmit, Model801ModifyKeepsTheLengthAsGivenAndUsesTheOtherModelsStreamAddress) {
  Use801();
  auto config = KeepAllConfig(1);
  config.lengthAdjust = 1;
  ASSERT_EQ(ApplyConfig(config), 1);
  auto m = NoChanges(1, 8);
  m.values[7] = 60;
  Mark();
  ASSERT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(m), 1);
  auto writes = Writes();
  ASSERT_EQ(writes.size(), 1u);
  // The length adjust set above applies to Addentry, which would store 60 as 62; a changed length
  // is stored exactly as given.
  EXPECT_EQ(writes[0].second & 0x3FFF, 60u);

  m = NoChanges(1, 11);
  m.values[7] = 5;
  Mark();
  ASSERT_EQ(ZyTarn301_FillTxPkt_ModifyEntry(m), 1);
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x42200404u + (1u << 25) + 7 * 8, 0x00050000}}));
}

// ---- Transmit configuration --------------------------------------------------

TEST_F(Transmit, TxConfigWithEveryByteKeptStillWritesTheFourRegisters) {
  for (bool m801 : {false, true}) {
    SCOPED_TRACE(m801 ? "ZyTarn-801" : "other models");
    zt::ResetTransmitState();
    zt::Shadows().port_control = 0x00090009;
    zt::SetMachineId(m801 ? 3 : 1);
    Mark();
    ASSERT_EQ(ApplyConfig(KeepAllConfig(255)), 1);
    // On the ZyTarn-801 each port's four registers are preceded by a port control write that adds
    // one bit to the remembered 0x00090009: bit 28 for port 0, then bit 12 for port 1.
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    if (m801) expected.emplace_back(0x400000D0, 0x10090009);
    for (uint32_t p : {0u, 1u})
      for (uint32_t r : {0x410000E0u, 0x410000E8u, 0x410000ECu, 0x410000F4u}) expected.emplace_back(r + p * 0x2000000, 0);
    // Index 5 is the place after port 0's control write and its four registers.
    if (m801) expected.insert(expected.begin() + 5, {0x400000D0, 0x10091009});
    EXPECT_EQ(Writes(), expected);
  }
}

TEST_F(Transmit, TxConfigBytesSetTheirBits) {
  struct Case {
    int offset;
    uint8_t value;
    uint32_t e0, e8, ec, f4;
  };
  // Any nonzero value sets a flag, as 3 does at offset 6. Offsets 8 and 9 hold numbers instead, of
  // which the low four bits are kept: 0x3A gives 0xA0 and 0x0A.
  const Case cases[] = {
      {4, 1, B(11), 0, 0, 0},   {5, 1, B(10), 0, 0, 0},   {6, 3, B(9), 0, 0, 0},    {7, 1, B(8), 0, 0, 0},
      {8, 0x3A, 0xA0, 0, 0, 0}, {9, 0x3A, 0x0A, 0, 0, 0}, {10, 1, 0, 0, 0, B(27)},  {11, 1, 0, 0, 0, B(26)},
      {12, 1, 0, 0, 0, B(15)},  {13, 1, 0, 0, 0, B(13)},  {14, 1, 0, 0, 0, B(14)},  {15, 1, 0, 0, 0, B(10)},
      {16, 1, 0, 0, B(0), 0},   {17, 1, 0, 0, B(1), 0},   {18, 1, 0, 0, B(2), 0},   {19, 1, B(12), 0, 0, 0},
      {4, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    zt::ResetTransmitState();
    auto config = KeepAllConfig(1);
    reinterpret_cast<uint8_t*>(&config)[c.offset] = c.value;
    Mark();
    ASSERT_EQ(ApplyConfig(config), 1);
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{
                            {0x430000E0, c.e0}, {0x430000E8, c.e8}, {0x430000EC, c.ec}, {0x430000F4, c.f4}}));
  }

  // A kept byte leaves its bit as it was; the E8 halves are separate.
  zt::ResetTransmitState();
  // The second call keeps bit 9 and e8High from the first. e8Low is 16 bits wide, so 0x15678 must
  // not carry into the upper half, and 0x0001 then replaces it to give 0x12340001.
  auto config = KeepAllConfig(0);
  config.e0Bit9 = 1;
  config.e8High = 0x1234;
  config.e8Low = 0x15678;
  ASSERT_EQ(ApplyConfig(config), 1);
  config = KeepAllConfig(0);
  config.e0Bit10 = 1;
  config.e8Low = 0x0001;
  Mark();
  ASSERT_EQ(ApplyConfig(config), 1);
  EXPECT_EQ(Reg(0x410000E0), B(10) | B(9));
  EXPECT_EQ(Reg(0x410000E8), 0x12340001u);
}

// ---- Run range, count and run commands --------------------------------------

TEST_F(Transmit, RunRangeAndCount) {
  struct Case {
    bool m801;
    int32_t port;
    uint32_t range, high, low;
    uint32_t f4, f8, fc;
  };
  // The two halves of the range change places in F4 and bit 25 is set: 0x00030000 becomes
  // 0x02000003. Excess bits are dropped, so 0x0205 is stored as 5 and, on the ZyTarn-801, 0x25
  // also as 5. The high count keeps 16 bits, 0x12345 becoming 0x2345.
  const Case cases[] = {
      {false, 0, 0x00030000, 0, 1000, 0x02000003, 0, 1000},
      {false, 1, 0x02050201, 0x12345, 7, 0x02010005, 0x2345, 7},
      {true, 0, 0x00250021, 1, 0xFFFFFFFF, 0x02010005, 1, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.range);
    zt::ResetTransmitState();
    zt::SetMachineId(c.m801 ? 3 : 1);
    Mark();
    ASSERT_EQ(ZyTarn301_StartTxConfig(c.port, c.range, c.high, c.low, 0), 1);
    const uint32_t p = uint32_t(c.port) * 0x2000000;
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{
                            {0x410000F4 + p, c.f4}, {0x410000F8 + p, c.f8}, {0x410000FC + p, c.fc}}));
  }
  // The range keeps the configuration bits of F4, and a new range replaces the old one.
  zt::ResetTransmitState();
  zt::SetMachineId(1);
  auto config = KeepAllConfig(0);
  config.f4Bit27 = 1;
  ASSERT_EQ(ApplyConfig(config), 1);
  // This range has many bits set, so any that survived the next call would show beside 0x00010002.
  // Bit 27 comes from the configuration and must stay.
  ASSERT_EQ(ZyTarn301_StartTxConfig(0, 0x01FF01FF, 0, 1, 0), 1);
  ASSERT_EQ(ZyTarn301_StartTxConfig(0, 0x00020001, 0, 1, 0), 1);
  EXPECT_EQ(Reg(0x410000F4), B(27) | B(25) | 0x00010002);
  // Port 255 is refused here, although StartTxPkt accepts it.
  EXPECT_EQ(ZyTarn301_StartTxConfig(255, 0, 0, 1, 0), 0);
}

TEST_F(Transmit, RunCommandsWriteTheirBit) {
  // The remembered word holds an earlier stop of both ports, bits 26 and 18, plus the unrelated
  // bit 5. A command for both ports must replace the former and keep the latter.
  zt::Shadows().run_control = 0x04040000 | B(5);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
  };
  // Commands for both ports share one register, where a port's bit appears shifted by 24 and by
  // 16: start is bit 3 alone, or bits 27 and 19 together. Starting both writes no range or count,
  // while starting one port writes them first and its start bit last.
  const Case cases[] = {
      {"start both", [] { return ZyTarn301_StartTxPkt(255, 0x00030000, 0, 1000, 0); }, {{0x40000080, B(27) | B(19) | B(5)}}},
      {"stop port 1", [] { return ZyTarn301_StopTxPkt(1); }, {{0x430000F0, B(2)}}},
      {"pause port 0", [] { return ZyTarn301_PauseTxPkt(0); }, {{0x410000F0, B(1)}}},
      {"resume port 0", [] { return ZyTarn301_ResumeTxPkt(0); }, {{0x410000F0, B(0)}}},
      {"stop both", [] { return ZyTarn301_StopTxPkt(255); }, {{0x40000080, B(26) | B(18) | B(5)}}},
      {"pause both", [] { return ZyTarn301_PauseTxPkt(255); }, {{0x40000080, B(25) | B(17) | B(5)}}},
      {"start port 1",
       [] { return ZyTarn301_StartTxPkt(1, 0x00070000, 0, 500, 0); },
       {{0x430000F4, 0x02000007}, {0x430000F8, 0}, {0x430000FC, 500}, {0x430000F0, B(3)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mark();
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(Writes(), c.writes);
  }
  Mark();
  EXPECT_EQ(ZyTarn301_StopTxPkt(2), 0);
  EXPECT_EQ(ZyTarn301_StartTxPkt(-1, 0, 0, 1, 0), 0);
  EXPECT_TRUE(Commands().empty());
}

// A busy tester's answer can come after the wait while the write took
// effect: a write that left counts as done for the rest of its load, so a
// port is still started and an entry still written whole; the call reports
// 0 all the same. Only a write that could not be sent ends the load.
TEST_F(Transmit, UnansweredWritesStillCompleteTheirLoadAndUnsentOnesEndIt) {
  struct Case {
    const char* name;
    bool mute, failSends;
    bool started;
  };
  for (const Case& c : {Case{"answers missing", true, false, true}, Case{"sends refused", false, true, false}}) {
    SCOPED_TRACE(c.name);
    ExpectReplies(false);
    // A muted tester leaves frames sent but unanswered, while fail_sends stops them from leaving.
    // Both are cleared again before the writes are examined.
    tester_.mute = c.mute;
    shared_->fail_sends = c.failSends;
    Mark();
    EXPECT_EQ(ZyTarn301_StartTxPkt(1, 0x00030000, 0, 1000, 0), 0);
    auto entry = NewEntry(1, 5);
    entry->templateLength = 8;
    EXPECT_EQ(ZyTarn301_FillTxPkt_Addentry(*entry), 0);
    tester_.mute = false;
    shared_->fail_sends = false;
    ExpectReplies();

    // A set is used because only whether an address was written matters, not how often or in which
    // order.
    std::set<uint32_t> written;
    for (const auto& [address, value] : Writes()) written.insert(address);
    EXPECT_EQ(written.count(0x430000F0u), c.started ? 1u : 0u) << "the start of Port B";
    // Entry 5 of Port B: settings, stream and modifier words, then the template.
    const uint32_t b = 1u << 25;
    // The first address of each of entry 5's four blocks. Port B's frame memory is 1 << 28 above
    // Port A's, unlike the 1 << 25 between the other blocks.
    for (uint32_t address : {0x42200000u + b + 5 * 16, 0x42200400u + b + 5 * 8, 0x42200800u + b + 5 * 16,
                             0x60000000u + (1u << 28) + 5 * 0x4000})
      EXPECT_EQ(written.count(address), c.started ? 1u : 0u) << std::hex << address;
  }
}

TEST_F(Transmit, TxGapIsTakenModulo256ThenLimitedTo15) {
  zt::State().operating_mode = zt::kModeTap;  // works in every mode
  // 0x105 shows the order of the two steps: reduced first it gives 5, whereas limiting first would
  // give 15. In the same way 0x100 becomes 0.
  const std::pair<int32_t, uint32_t> cases[] = {{200, 15}, {0x105, 5}, {7, 7}, {15, 15}, {16, 15}, {0x100, 0}};
  for (auto [gap, written] : cases) {
    SCOPED_TRACE(gap);
    Mark();
    ASSERT_EQ(ZyTarn301_SetTxGap(gap), 1);
    EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x400000F0, written}}));
  }
}

TEST_F(Transmit, HostTxAddresses) {
  ZyTarn301_HostTxConfig_T h{};
  h.port = 255;
  const uint8_t mac1[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const uint8_t mac2[6] = {0x02, 0x5E, 0xC1, 0x21, 0x00, 0x07};
  std::memcpy(h.mac1, mac1, 6);
  std::memcpy(h.mac2, mac2, 6);
  Mark();
  ASSERT_EQ(ZyTarn301_SetHostTxConfiguration(h), 1);
  // Each address is split over two registers, the first two bytes in the low half of one and the
  // other four in the next. Port 255 writes the same four values to both ports' sets.
  EXPECT_EQ(Writes(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x40000060, 0x0011},
                                                                   {0x40000064, 0x22334455},
                                                                   {0x40000068, 0x025E},
                                                                   {0x4000006C, 0xC1210007},
                                                                   {0x40000070, 0x0011},
                                                                   {0x40000074, 0x22334455},
                                                                   {0x40000078, 0x025E},
                                                                   {0x4000007C, 0xC1210007}}));
  h.port = 2;
  EXPECT_EQ(ZyTarn301_SetHostTxConfiguration(h), 0);
}

TEST_F(Transmit, EverythingButTheGapIsRefusedInTapMode) {
  zt::State().operating_mode = zt::kModeTap;
  auto e = NewEntry(0, 0);
  e->templateLength = 60;
  auto m = NoChanges(0, 0);
  // Without a value to change, ModifyEntry would write nothing in any mode, and the empty command
  // list would prove nothing about it.
  m.values[0] = 1;
  ZyTarn301_HostTxConfig_T h{};
  const std::pair<const char*, std::function<int32_t()>> calls[] = {
      {"Addentry", [&] { return ZyTarn301_FillTxPkt_Addentry(*e); }},
      {"ModifyEntry", [&] { return ZyTarn301_FillTxPkt_ModifyEntry(m); }},
      {"TxConfig", [] { return ApplyConfig(KeepAllConfig(0)); }},
      {"StartTxConfig", [] { return ZyTarn301_StartTxConfig(0, 0, 0, 1, 0); }},
      {"StartTxPkt", [] { return ZyTarn301_StartTxPkt(0, 0, 0, 1, 0); }},
      {"StartTxPkt both", [] { return ZyTarn301_StartTxPkt(255, 0, 0, 1, 0); }},
      {"StopTxPkt", [] { return ZyTarn301_StopTxPkt(0); }},
      {"PauseTxPkt", [] { return ZyTarn301_PauseTxPkt(255); }},
      {"ResumeTxPkt", [] { return ZyTarn301_ResumeTxPkt(1); }},
      {"SetHostTxConfiguration", [&] { return ZyTarn301_SetHostTxConfiguration(h); }},
  };
  Mark();
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), 0);
  }
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
