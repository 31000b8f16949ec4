// The counter exports against an in-memory tester: the clearing reads each
// clear sends (per model and port), what each clear does to the library's
// records, the receive stream set-up per mode, and the bounds of the reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZyTarn301API.h"
#include "counters.h"
#include "fake_link.h"
#include "library_state.h"
#include "register_shadows.h"
#include "reply_view.h"
#include "device_info.h"

using testsupport::Be32;
using testsupport::Bytes;

namespace {

// Calls the counter exports over a fake link, decodes the recorded frames into Command values and
// compares them, in order, with the expected list. Where a test needs filled records, it passes
// hand-built replies straight to the library's reply handlers and reads the result back through
// the read exports. Machine ID, counter tables, stream control and register shadows are
// library-wide state, so the fixture sets them before each test. The sent list keeps growing, so
// loops over several cases empty it before each call.
constexpr uint32_t kReadFlag = 0x80000000;
constexpr uint32_t kB = 0x2000000;  // Port B's register offset

// One command as the library sent it.
struct Command {
  uint8_t kind = 0;
  uint32_t count = 0;
  uint32_t start = 0;                                // kinds 1-3
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // kind 0
  bool operator==(const Command&) const = default;
};

// Turns a frame back into its fields. For kinds other than 0 it keeps just the start address, so
// data words after it play no part in a comparison.
Command Decode(const Bytes& f) {
  Command c;
  c.kind = f[14];
  // The count byte holds 0 for 256, which is too large for one byte.
  c.count = f[15] == 0 ? 256 : f[15];
  if (c.kind == 0) {
    for (size_t i = 0; i < c.count; ++i) c.pairs.emplace_back(Be32(f, 16 + 8 * i), Be32(f, 20 + 8 * i));
  } else {
    c.start = Be32(f, 16);
  }
  return c;
}

Command SeqRead(uint32_t count, uint32_t start) { return {1, count, start, {}}; }
Command Reads(std::vector<uint32_t> addresses) {
  Command c{0, uint32_t(addresses.size()), 0, {}};
  // A read is a pair with bit 31 set in the address and a zero value, so 0x41000028 is expected as
  // 0xC1000028.
  for (uint32_t a : addresses) c.pairs.emplace_back(a | kReadFlag, 0);
  return c;
}
Command Writes(std::vector<std::pair<uint32_t, uint32_t>> pairs) {
  return {0, uint32_t(pairs.size()), 0, std::move(pairs)};
}

// A block A reply: 42 values, value i = base + i.
Bytes BlockAReply(uint64_t base) {
  // 16 header bytes, the start word and 42 values of 8 bytes make 356 bytes. The header and start
  // word stay zero apart from kind and count, as the handlers are called directly with the port
  // number.
  Bytes f(16 + 4 + 42 * 8, 0);
  f[14] = 3;
  f[15] = 42;
  for (size_t i = 0; i < 42; ++i) {
    const uint64_t v = base + i;
    // The low word goes first and the high word second, each big-endian.
    testsupport::PutBe32(f, 20 + 8 * i, uint32_t(v));
    testsupport::PutBe32(f, 24 + 8 * i, uint32_t(v >> 32));
  }
  return f;
}
// The words begin after the 16 header bytes; a block A reply gives (356 - 16) / 4 = 85 of them.
// The view points into the frame, so the frame must outlive the handler call.
zt::ReplyView View(const Bytes& f) { return {f[14], f[15], f.data() + 16, (f.size() - 16) / 4, 0, 0}; }

// Gives the tests a known library state on top of the fake link, and helpers to read and empty the
// list of sent commands.
class CounterExports : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    // The base set-up runs first, and the tear-down goes the other way round: the machine ID is
    // put back before the link is taken down.
    FakeLinkTest::SetUp();
    saved_machine_ = Tarn_Machine_ID;
    zt::SetMachineId(1);
    zt::ClearDeviceTables();
    // 0x0F means that receive stream counting is off, with one stream block in use. The clear-all
    // test relies on this to expect no Rx reads.
    for (int p = 0; p < 2; ++p) zt::SetRxStreamControl(p, 0x0F, 1);
    zt::Shadows().Reset();
  }
  void TearDown() override {
    zt::SetMachineId(saved_machine_);
    FakeLinkTest::TearDown();
  }

  std::vector<Command> Commands() {
    std::vector<Command> out;
    for (const auto& f : Sent()) out.push_back(Decode(f));
    return out;
  }

  void ClearSent() {
    // The sent list belongs to state shared with the link, so it is emptied under that state's
    // mutex.
    std::lock_guard lock(shared_->mutex);
    shared_->sent.clear();
  }

  int32_t saved_machine_ = 0;
};

// ---- Clearing the port counters -------------------------------------------

struct ClearCase {
  int32_t machine;
  int32_t port;
  // An empty list stands for a refused port: the export must return 0 and send nothing.
  std::vector<Command> expected;
};

// Lists the two commands that clear one port: a sequential read of the 42 block A values, then a
// list of 13 registers. The block A address is a parameter because it depends on the model, while
// the offset moves both commands to the other port.
std::vector<Command> PortClearReads(uint32_t block_a, uint32_t offset) {
  const uint32_t l = 0x42040000 + offset;
  return {SeqRead(42, block_a + offset),
          Reads({l + 0x200, l + 0x100, l + 0x204, l + 0x208, l + 0x20C, l + 0x214, l + 0x300, l + 0x304, l + 0x110,
                 l + 0x114, l + 0x310, l + 0x314, 0x41000028 + offset})};
}

TEST_F(CounterExports, ClearCounterStatisticsSendsTheClearingReadsOfEachPort) {
  // Port 255 means both ports. Port A's commands must come before Port B's, since the lists are
  // compared in order.
  auto both = [](uint32_t block_a) {
    auto a = PortClearReads(block_a, 0), b = PortClearReads(block_a, kB);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<ClearCase> cases = {
      {1, 0, PortClearReads(0x42040000, 0)},
      {1, 1, PortClearReads(0x42040000, kB)},
      {1, 255, both(0x42040000)},
      // The ZyTarn-801 clears block A on its own alias, the L registers on
      // the other models' addresses.
      {3, 0, PortClearReads(0x42680000, 0)},
      {3, 255, both(0x42680000)},
      {1, 2, {}},
      {1, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.machine << " port " << c.port);
    ClearSent();
    zt::SetMachineId(c.machine);
    EXPECT_EQ(ZyTarn301_ClearCounterStatistics(c.port), c.expected.empty() ? 0 : 1);
    EXPECT_EQ(Commands(), c.expected);
  }
}

TEST_F(CounterExports, ClearCounterStatisticsZeroesTheTotalsOfThatPortOnly) {
  for (int p = 0; p < 2; ++p) {
    // Value 11 goes from 111 to 161 over the two replies, which leaves a total of 161 and a rate
    // of 50.
    zt::OnPortCounterBlock(p, View(BlockAReply(100)));
    zt::OnPortCounterBlock(p, View(BlockAReply(150)));  // rates 50
  }
  ZyTarn301_PortCounters_T totals{}, rates{};
  ASSERT_EQ(ZyTarn301_ClearCounterStatistics(0), 1);

  ASSERT_EQ(ZyTarn301_ReadCounterStatistics(0, &totals), 1);
  EXPECT_EQ(totals.blockA_0_19[11], 0u);
  EXPECT_EQ(totals.blockA_37_41[4], 0u);
  ASSERT_EQ(ZyTarn301_ReadCounterRate(0, &rates), 1);
  EXPECT_EQ(rates.blockA_0_19[11], 50u);  // the rates stay
  ASSERT_EQ(ZyTarn301_ReadCounterStatistics(1, &totals), 1);
  EXPECT_EQ(totals.blockA_0_19[11], 161u);  // the other port stays

  // The next poll after the clear measures from zero.
  zt::OnPortCounterBlock(0, View(BlockAReply(3)));
  ASSERT_EQ(ZyTarn301_ReadCounterRate(0, &rates), 1);
  // Value 11 of this reply is 3 + 11 = 14 and the stored total was 0, so the rate is 14. Had the
  // old total of 161 remained, the counter would seem to have gone back and the rate would be 0.
  EXPECT_EQ(rates.blockA_0_19[11], 14u);
}

TEST_F(CounterExports, ACounterClearTheTesterDidNotAnswerFailsAndKeepsTheTotals) {
  zt::OnPortCounterBlock(0, View(BlockAReply(100)));
  ExpectReplies(false);
  tester_.mute = true;
  EXPECT_EQ(ZyTarn301_ClearCounterStatistics(0), 0);
  ZyTarn301_PortCounters_T totals{};
  ASSERT_EQ(ZyTarn301_ReadCounterStatistics(0, &totals), 1);
  // 100 + 11, as before the call: totals may be zeroed only once the tester has answered the
  // clearing reads.
  EXPECT_EQ(totals.blockA_0_19[11], 111u);
}

TEST_F(CounterExports, ClearAllWritesTheTesterWideClearAndKeepsTheRecords) {
  zt::OnPortCounterBlock(0, View(BlockAReply(100)));
  EXPECT_EQ(ZyTarn301_ClearAllCounterStatistics(), 1);
  // One write pair: bit 31 is set in the value here, not in the address. Unlike the clear of a
  // single port, this one leaves the library's totals standing.
  EXPECT_EQ(Commands(), (std::vector<Command>{Writes({{0x40000054, 0x80000000}})}));
  ZyTarn301_PortCounters_T totals{};
  ASSERT_EQ(ZyTarn301_ReadCounterStatistics(0, &totals), 1);
  EXPECT_EQ(totals.blockA_0_19[11], 111u);

  ExpectReplies(false);
  tester_.mute = true;
  EXPECT_EQ(ZyTarn301_ClearAllCounterStatistics(), 0);
}

// ---- Receive stream set-up --------------------------------------------------

ZyTarn301_RxStreamSetup_T StreamSetup(int32_t port, uint8_t mode, int32_t match, uint8_t variant = 0, uint8_t flag4 = 0,
                                      uint8_t blocks = 0) {
  // Value-initialised, so the four range fields are 0 unless a test fills them in.
  ZyTarn301_RxStreamSetup_T s{};
  s.port = port;
  s.mode = mode;
  s.matchValue = match;
  s.variant = variant;
  s.flag4 = flag4;
  s.streamBlocks = blocks;
  return s;
}

TEST_F(CounterExports, RxStreamSetupRecordKeepsItsPackedLayout) {
  EXPECT_EQ(sizeof(ZyTarn301_RxStreamSetup_T), 28u);
  // The host passes the bytes as they stand: match value unaligned at 5.
  const uint8_t bytes[28] = {1, 0,    0, 0, 9, 0x78, 0x56, 0x34, 0x12, 2,    1, 0x10, 0, 0,
                             0, 0x20, 0, 0, 0, 0x30, 0,    0,    0,    0x40, 0, 0,    0, 1};
  ZyTarn301_RxStreamSetup_T s;
  std::memcpy(&s, bytes, sizeof s);
  // Packed fields are read by value: a reference would be misaligned.
  const int32_t port = s.port, match = s.matchValue, range0 = s.range[0], range3 = s.range[3];
  const int mode = s.mode, blocks = s.streamBlocks, variant = s.variant, flag4 = s.flag4;
  EXPECT_EQ(port, 1);
  EXPECT_EQ(mode, 9);
  EXPECT_EQ(match, 0x12345678);
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(variant, 1);
  EXPECT_EQ(range0, 0x10);
  EXPECT_EQ(range3, 0x40);
  EXPECT_EQ(flag4, 1);
}

struct ModeCase {
  uint8_t mode;
  uint8_t variant;
  uint8_t flag4;
  uint32_t control;  // 0x4100003C as written
  uint32_t mask;     // what is left of an all-ones match value
};

// The match value is passed as -1, all ones, so the value written to 0x41000034 is the mask
// itself.
TEST_F(CounterExports, EachSetupModeWritesItsCodeAndMasksTheMatchValue) {
  // The control word is 0xC0 plus the mode's code, and the compact layout adds 0x10: mode 1 gives
  // 0xC1, or 0xD1 with bit 0 of flag4 set. In mode 3 any non-zero variant tried here gives code 9
  // instead of 8 and a mask wider by three bits.
  const std::vector<ModeCase> cases = {
      {0, 0, 0, 0xC0, 0xFFFFFFFF},
      {1, 0, 0, 0xC1, 0xFFFFFFFF},
      {2, 0, 0, 0xC2, 0xFFF},
      {3, 0, 0, 0xC8, 0xFFF},
      {3, 1, 0, 0xC9, 0x7FFF},
      {3, 7, 0, 0xC9, 0x7FFF},
      {4, 0, 0, 0xC3, 0xFFFFF},
      {5, 0, 0, 0xC4, 0xFFFFFFFF},
      {6, 0, 0, 0xC5, 0xFFFFFFFF},
      {7, 0, 0, 0xC6, 0xFFFF},
      {8, 0, 0, 0xC7, 0xFFFF},
      {9, 0, 0, 0xCE, 0x7FFF},
      {11, 0, 0, 0xCB, 0xFFFFFFFF},
      {12, 0, 0, 0xCC, 0xFFFFFFFF},
      // Bit 0 of flag4 selects the compact layout, except in the extended mode.
      {1, 0, 1, 0xD1, 0xFFFFFFFF},
      {1, 0, 2, 0xC1, 0xFFFFFFFF},
      {9, 0, 1, 0xCE, 0x7FFF},
      // Any other mode turns counting off and leaves the code at 0xF.
      {13, 0, 1, 0x0F, 0xFFFFFFFF},
      {255, 0, 0, 0x0F, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " variant " << int(c.variant) << " flag4 "
                                    << int(c.flag4));
    ClearSent();
    // Filled anew for each case so that the change shows: 0x1FF must go out as 0x0BF, with bits 6
    // and 8 cleared and the other bits kept.
    zt::Shadows().port_config[1] = 0x1FF;
    ASSERT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(1, c.mode, -1, c.variant, c.flag4)), 1);
    // The four clearing reads come before the write that sets the new mode. They cover four blocks
    // even though the set-up asks for one.
    const std::vector<Command> expected = {
        SeqRead(256, 0x42440000 + kB), SeqRead(256, 0x42440000 + kB + 1024), SeqRead(256, 0x42440000 + kB + 2048),
        SeqRead(256, 0x42440000 + kB + 3072),
        Writes({{0x410000CC + kB, 0x0BF}, {0x4100003C + kB, c.control}, {0x41000034 + kB, c.mask}})};
    EXPECT_EQ(Commands(), expected);
    EXPECT_EQ(zt::RxStreamControl(1), c.control);
    // The other port's control word must stay as the fixture left it.
    EXPECT_EQ(zt::RxStreamControl(0), 0x0Fu);
  }
}

TEST_F(CounterExports, RangeModeWritesBothRangeRegistersInsteadOfTheMatchValue) {
  auto s = StreamSetup(0, 10, 0x7777);
  s.range[0] = 0x1234;
  s.range[1] = 0x5678;
  s.range[2] = 0xFFFF;
  s.range[3] = 0x1FFF;
  ASSERT_EQ(ZyTarn301_SetRxStreamCounterStatistics(s), 1);
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 5u);
  // Each limit is cut to 12 bits and two share a register, the first in the high half: 0x1234 and
  // 0x5678 become 0x02340678. The match value 0x7777 appears nowhere in the list.
  EXPECT_EQ(commands[4],
            Writes({{0x410000CC, 0}, {0x4100003C, 0xCA}, {0x41000078, 0x02340678}, {0x4100007C, 0x0FFF0FFF}}));
}

TEST_F(CounterExports, SetupStoresTheStreamBlocksAndClearsTheRecordsWhenCountingStarts) {
  // Field values 0, 1 and 2 select 1, 2 and 4 blocks; the larger values tried fall back to 1.
  const std::pair<uint8_t, int> blocks[] = {{0, 1}, {1, 2}, {2, 4}, {3, 1}, {255, 1}};
  for (auto [field, expected] : blocks) {
    ASSERT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(0, 1, 0, 0, 0, field)), 1);
    EXPECT_EQ(zt::RxStreamBlocks(0), expected) << int(field);
  }

  // A stream record filled by a poll is gone after a set-up that counts.
  zt::State().device_ready = true;
  // 20 bytes of header and start word plus 256 data words, which is what 128 values of 64 bits
  // take up.
  Bytes block(16 + 4 + 256 * 4, 0xAB);
  block[14] = 3;
  block[15] = 128;
  zt::OnRxStreamBlock(0, 0, View(block));
  zt::State().device_ready = false;
  ZyTarn301_RxStreamCounter_T record{};
  ASSERT_EQ(ZyTarn301_ReadRXStreamCounterStatistics(0, 0, &record), 1);
  // Proves that the poll did fill the record; without this the zero checked after the set-up would
  // show nothing.
  ASSERT_NE(record.bytes[0], 0);
  ASSERT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(0, 9, 0)), 1);
  ASSERT_EQ(ZyTarn301_ReadRXStreamCounterStatistics(0, 0, &record), 1);
  EXPECT_EQ(record.bytes[0], 0);
}

TEST_F(CounterExports, SetupOfBothPortsUsesEachPortsRegistersAndStopsAtTheFirstFailure) {
  ASSERT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(255, 2, 0x12345)), 1);
  auto commands = Commands();
  // Five commands per port: four clearing reads and one list of writes.
  ASSERT_EQ(commands.size(), 10u);
  EXPECT_EQ(commands[0], SeqRead(256, 0x42440000));
  // Mode 2 keeps the low 12 bits of the match value, so 0x12345 is written as 0x345.
  EXPECT_EQ(commands[4], Writes({{0x410000CC, 0}, {0x4100003C, 0xC2}, {0x41000034, 0x345}}));
  EXPECT_EQ(commands[5], SeqRead(256, 0x42440000 + kB));
  EXPECT_EQ(commands[9], Writes({{0x410000CC + kB, 0}, {0x4100003C + kB, 0xC2}, {0x41000034 + kB, 0x345}}));

  // The model 801 clears on its own Rx stream alias.
  ClearSent();
  zt::SetMachineId(3);
  ASSERT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(0, 2, 0)), 1);
  EXPECT_EQ(Commands()[0], SeqRead(256, 0x42740000));

  ClearSent();
  ExpectReplies(false);
  tester_.mute = true;
  EXPECT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(255, 2, 0)), 0);
  // Port B's addresses start at 0x41000000 + 0x2000000 = 0x43000000. A lower address in each
  // command shows that the call gave up at Port A.
  for (const auto& c : Commands()) EXPECT_LT(c.kind == 0 ? c.pairs[0].first : c.start, 0x43000000u);

  EXPECT_EQ(ZyTarn301_SetRxStreamCounterStatistics(StreamSetup(2, 2, 0)), 0);
}

// ---- Stream reads and clears -------------------------------------------------

TEST_F(CounterExports, StreamReadsAcceptOnlyExistingPortsAndStreams) {
  struct ReadCase {
    int32_t port, index;
    int32_t tx, rx, vid;
  };
  // The columns tx, rx and vid hold the expected results. There are 64 Tx streams but 128 Rx
  // streams and VID reports per port, so index 64 is refused for Tx alone. Port 255 is not
  // accepted by the reads.
  const ReadCase cases[] = {
      {0, 0, 1, 1, 1},   {1, 63, 1, 1, 1}, {1, 64, 0, 1, 1}, {0, 127, 0, 1, 1},
      {0, 128, 0, 0, 0}, {0, -1, 0, 0, 0}, {2, 0, 0, 0, 0},  {255, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " index " << c.index);
    ZyTarn301_TxStreamCounter_T tx;
    ZyTarn301_RxStreamCounter_T rx;
    ZyTarn301_RXVID_Report_T vid;
    // 0x5A marks bytes that were not written. The tables are empty here, so a copied record shows
    // 0 instead.
    std::memset(&tx, 0x5A, sizeof tx);
    std::memset(&rx, 0x5A, sizeof rx);
    std::memset(&vid, 0x5A, sizeof vid);
    EXPECT_EQ(ZyTarn301_ReadTXStreamCounterStatistics(c.port, c.index, &tx), c.tx);
    EXPECT_EQ(ZyTarn301_ReadRXStreamCounterStatistics(c.port, c.index, &rx), c.rx);
    EXPECT_EQ(ZyTarn301_ReadVIDStreamCounterStatistics(c.port, c.index, &vid), c.vid);
    // A refused read leaves the caller's record alone; an accepted one copies.
    EXPECT_EQ(tx.reserved[0], c.tx ? 0 : 0x5A);
    EXPECT_EQ(rx.bytes[87], c.rx ? 0 : 0x5A);
    EXPECT_EQ(vid.bytes[15], c.vid ? 0 : 0x5A);
  }
  ZyTarn301_PortCounters_T counters;
  EXPECT_EQ(ZyTarn301_ReadCounterStatistics(2, &counters), 0);
  EXPECT_EQ(ZyTarn301_ReadCounterRate(-1, &counters), 0);
  ZyTarn301_Inner_Counter_T inner;
  std::memset(&inner, 0x5A, sizeof inner);
  EXPECT_EQ(ZyTarn301_ReadInnerCounterStatistics(&inner), 1);
  EXPECT_EQ(inner.bytes[11], 0);
  EXPECT_EQ(ZyTarn301_ReadInnerCounterStatistics(nullptr), 0);
  // The reads are served from the library's own records, so no command goes to the tester.
  EXPECT_TRUE(Sent().empty());
}

// One clear export with the model it runs on. The function pointer lets a single loop run the
// different exports, each called for Port B.
struct StreamClearCase {
  const char* name;
  int32_t machine;
  int32_t (*clear)(int32_t);
  std::vector<Command> expected;  // for Port B
};

std::vector<Command> RxBlockClears(uint32_t alias) {
  std::vector<Command> out;
  // 256 words of 4 bytes are 1024 bytes, so the four reads follow one another without a gap.
  for (uint32_t i = 0; i < 4; ++i) out.push_back(SeqRead(256, alias + kB + i * 1024));
  return out;
}

TEST_F(CounterExports, EachStreamClearReadsItsAliasesAndZeroesItsTable) {
  const std::vector<StreamClearCase> cases = {
      {"tx", 1, ZyTarn301_ClearTxStreamCounterStatistics, {SeqRead(128, 0x42340000 + kB)}},
      {"tx 801", 3, ZyTarn301_ClearTxStreamCounterStatistics, {SeqRead(128, 0x42440000 + kB)}},
      {"rx", 1, ZyTarn301_ClearRxStreamCounterStatistics, RxBlockClears(0x42440000)},
      {"rx 801", 3, ZyTarn301_ClearRxStreamCounterStatistics, RxBlockClears(0x42440000)},
      {"vid", 1, ZyTarn301_ClearVIDStreamCounterStatistics, RxBlockClears(0x42440000)},
      // Rx counting off: the clear-all reads only the Tx streams.
      {"all", 1, ZyTarn301_ClearStreamCounterStatistics, {SeqRead(128, 0x42340000 + kB)}},
      {"all 801", 3, ZyTarn301_ClearStreamCounterStatistics, {SeqRead(128, 0x42400000 + kB)}},
  };
  // With 0x11 in each data byte, either 64-bit counter of a stream reads 0x1111111111111111,
  // whatever the word order.
  Bytes tx_block(16 + 4 + 256 * 4, 0x11);
  tx_block[14] = 3;
  tx_block[15] = 128;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearSent();
    zt::SetMachineId(c.machine);
    // Both ports are filled again for each case, as the previous clear may have emptied Port B.
    // Port A's copy serves to show that the clear stays on its own port.
    zt::OnTxStreamBlock(1, View(tx_block));
    zt::OnTxStreamBlock(0, View(tx_block));
    EXPECT_EQ(c.clear(1), 1);
    EXPECT_EQ(Commands(), c.expected);
    ZyTarn301_TxStreamCounter_T tx{};
    ASSERT_EQ(ZyTarn301_ReadTXStreamCounterStatistics(1, 5, &tx), 1);
    // The Rx and VID clears must leave the Tx records alone; just the Tx clear and the combined
    // clear zero them.
    const bool tx_cleared =
        c.clear == ZyTarn301_ClearTxStreamCounterStatistics || c.clear == ZyTarn301_ClearStreamCounterStatistics;
    EXPECT_EQ(tx.counter1, tx_cleared ? 0u : 0x1111111111111111u);
    ASSERT_EQ(ZyTarn301_ReadTXStreamCounterStatistics(0, 5, &tx), 1);
    EXPECT_EQ(tx.counter1, 0x1111111111111111u);  // Port A untouched
    EXPECT_EQ(c.clear(3), 0);
  }
}

TEST_F(CounterExports, ClearAllReadsTheRxBlocksInUseAndTheExtraWordsInExtendedMode) {
  // Port A has two blocks in use and Port B four, so the expected list holds two and four Rx block
  // reads. The read at 0x42540000 appears for Port A alone, because code 1 on Port B is not the
  // extended mode.
  zt::SetRxStreamControl(0, 0xCE, 2);  // extended mode, 64 streams
  zt::SetRxStreamControl(1, 0xC1, 4);
  ASSERT_EQ(ZyTarn301_ClearStreamCounterStatistics(255), 1);
  const std::vector<Command> expected = {SeqRead(128, 0x42340000),
                                         SeqRead(256, 0x42440000),
                                         SeqRead(256, 0x42440000 + 1024),
                                         SeqRead(128, 0x42540000),
                                         SeqRead(128, 0x42340000 + kB),
                                         SeqRead(256, 0x42440000 + kB),
                                         SeqRead(256, 0x42440000 + kB + 1024),
                                         SeqRead(256, 0x42440000 + kB + 2048),
                                         SeqRead(256, 0x42440000 + kB + 3072)};
  EXPECT_EQ(Commands(), expected);

  ExpectReplies(false);
  tester_.mute = true;
  // With the tester mute the clearing reads get no answer, and the combined clear reports failure.
  EXPECT_EQ(ZyTarn301_ClearStreamCounterStatistics(0), 0);
}

}  // namespace
