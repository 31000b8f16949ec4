// Frame codec, register file and identity registers of the tester emulator,
// checked on byte arrays of real command frames (no network).
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "device_identity.h"
#include "frame_codec.h"
#include "register_file.h"

namespace zemu {
namespace {

using Bytes = std::vector<uint8_t>;

// HOST_HEADER spells out the same address as its source, so the two have to change together.
const MacAddress kHostMac{0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00};
const MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Answer passes this to EncodeReply as the sender, and REPLY_HEADER spells it out again for the
// expected bytes; both must agree.
const MacAddress kTesterMac{0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};

// Every command as the host sends it: broadcast, from 02:5E:C1:0D:00:00.
#define HOST_HEADER 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0xFF, 0x03
// Every reply: to the host, from the tester.
#define REPLY_HEADER 0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE, 0xFF, 0x04

// Fills with zeros up to 60 bytes, the shortest Ethernet frame without its checksum. A longer
// frame is returned as it is and never cut.
Bytes Padded(Bytes bytes, size_t length = 60) {
  if (bytes.size() < length) bytes.resize(length, 0);
  return bytes;
}

// Most significant byte first, as the frames carry their words: 0x60000000 becomes 60 00 00 00.
void AppendWord(Bytes& bytes, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(word >> shift));
}

uint32_t WordAt(const Bytes& bytes, size_t offset) {
  // Assembled here from single bytes, so the replies are not checked with the codec's own loader.
  // The cast comes before the shift because a byte promoted to int could overflow when moved up by
  // 24 bits.
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
         uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// A sequential command with a header of real bytes and generated data words.
Bytes SeqFrame(uint8_t kind, uint8_t count_byte, uint32_t start, size_t data_words, size_t length = 0) {
  // The count byte and the number of data words are separate arguments because they may differ: a
  // count byte of 0 goes with 256 words. Type, kind, count and start end at byte 20, so that frame
  // has 20 + 4 * 256 = 1044 bytes.
  Bytes frame{HOST_HEADER, kind, count_byte};
  AppendWord(frame, start);
  for (size_t i = 0; i < data_words; ++i) AppendWord(frame, 0xA5000000u + uint32_t(i));
  return Padded(frame, std::max<size_t>(60, length));
}

// Builds register reads with value 0. The count byte is independent of the pairs present, and n
// pairs take 16 + 8 * n bytes before padding.
Bytes PairsFrame(uint8_t count_byte, size_t pairs, size_t length = 0) {
  Bytes frame{HOST_HEADER, 0x00, count_byte};
  for (size_t i = 0; i < pairs; ++i) {
    // Bit 31 marks a pair as a read; the rest is the register address. The second pair reads
    // 0x40000004 and is sent as 0xC0000004.
    AppendWord(frame, 0x80000000u | (0x40000000u + 4 * uint32_t(i)));
    AppendWord(frame, 0);
  }
  // A length of 0 stands for the usual padding to 60 bytes.
  return length ? Padded(frame, length) : Padded(frame);
}

// ---- Parsing -------------------------------------------------------------

// Read of the system id register, as a one-register read sends it.
const Bytes kReadSystemId = Padded({HOST_HEADER, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

// Init-style write, read, write in one command.
const Bytes kMixedPairs = Padded({HOST_HEADER, 0x00, 0x03,
                                  0x40, 0x00, 0x00, 0x54, 0x00, 0x00, 0x01, 0x01,
                                  0xC0, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                  0x40, 0x00, 0x00, 0xD0, 0x00, 0x0D, 0x00, 0x0D});

// Sequential write of two words to frame memory.
const Bytes kSeqWriteTwo = Padded({HOST_HEADER, 0x02, 0x02, 0x60, 0x00, 0x00, 0x00,
                                   0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});

TEST(EmuCommandParse, DecodesEachKind) {
  // One Command is reused for every parse below, so each call has to replace what the previous one
  // left.
  Command command;
  ASSERT_EQ(ParseCommand(kReadSystemId, &command), ParseError::None);
  EXPECT_EQ(command.destination, kBroadcast);
  EXPECT_EQ(command.source, kHostMac);
  EXPECT_EQ(command.kind, CommandKind::Pairs);
  EXPECT_EQ(command.count, 1u);
  // The address is kept as sent, with the read bit still set; it is not stripped during parsing.
  EXPECT_EQ(command.pairs, (std::vector<RegisterPair>{{0xC0000000, 0}}));

  ASSERT_EQ(ParseCommand(kMixedPairs, &command), ParseError::None);
  EXPECT_EQ(command.pairs, (std::vector<RegisterPair>{
                               {0x40000054, 0x00000101}, {0xC000000C, 0}, {0x400000D0, 0x000D000D}}));

  ASSERT_EQ(ParseCommand(kSeqWriteTwo, &command), ParseError::None);
  EXPECT_EQ(command.kind, CommandKind::SeqWrite);
  EXPECT_EQ(command.start_address, 0x60000000u);
  EXPECT_EQ(command.data, (std::vector<uint32_t>{0x11223344, 0x55667788}));

  ASSERT_EQ(ParseCommand(SeqFrame(3, 42, 0x42000000, 0), &command), ParseError::None);
  EXPECT_EQ(command.kind, CommandKind::SeqRead64);
  EXPECT_EQ(command.count, 42u);
  EXPECT_EQ(command.start_address, 0x42000000u);
  // The sequential write parsed before left two words in this vector, so an empty one shows that
  // they were cleared.
  EXPECT_TRUE(command.data.empty());
}

struct CountCase {
  const char* name;
  Bytes frame;
  CommandKind kind;
  // The byte as it stands in the frame. It differs from count when it is 0 and means 256.
  uint8_t count_byte;
  unsigned count;
  // GoogleTest finds this overload and prints the case name; otherwise a failure would dump the
  // raw contents of the struct.
  friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class EmuCommandCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(EmuCommandCounts, AcceptsLimitsAndZeroMeans256) {
  const CountCase& c = GetParam();
  Command command;
  std::string detail;
  ASSERT_EQ(ParseCommand(c.frame, &command, &detail), ParseError::None) << detail;
  EXPECT_EQ(command.kind, c.kind);
  EXPECT_EQ(command.count_byte, c.count_byte);
  EXPECT_EQ(command.count, c.count);
  if (c.kind == CommandKind::Pairs) {
    EXPECT_EQ(command.pairs.size(), c.count);
  }
  if (c.kind == CommandKind::SeqWrite) {
    // Has to be an ASSERT: back() on an empty vector in the next line would be undefined.
    ASSERT_EQ(command.data.size(), c.count);
    // The generated words count up from 0xA5000000, so the last one shows that the whole list was
    // read in order. With 256 words it is 0xA50000FF.
    EXPECT_EQ(command.data.back(), 0xA5000000u + c.count - 1);
  }
}

// Covers the upper limit of each kind: 32 pairs, 256 words for sequential reads and writes, and
// 128 for 64-bit reads. Zero means 256 only for kinds 1 and 2. The case name becomes part of the
// test name, so it must be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EmuCommandCounts,
    ::testing::Values(CountCase{"pairs32", PairsFrame(32, 32), CommandKind::Pairs, 32, 32},
                      CountCase{"read1", SeqFrame(1, 1, 0x42500000, 0), CommandKind::SeqRead, 1, 1},
                      CountCase{"read255", SeqFrame(1, 255, 0x42500000, 0), CommandKind::SeqRead, 255, 255},
                      CountCase{"read0is256", SeqFrame(1, 0, 0x42500000, 0), CommandKind::SeqRead, 0, 256},
                      CountCase{"write0is256", SeqFrame(2, 0, 0x60000000, 256), CommandKind::SeqWrite, 0, 256},
                      CountCase{"write11", SeqFrame(2, 11, 0x60000000, 11), CommandKind::SeqWrite, 11, 11},
                      CountCase{"read64_128", SeqFrame(3, 128, 0x42300000, 0), CommandKind::SeqRead64, 128, 128}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
  const char* name;
  Bytes frame;
  ParseError error;
  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }
};

class EmuCommandRejects : public ::testing::TestWithParam<RejectCase> {};

// A refused frame must give its reason in detail and leave the caller's Command alone. 77 is a
// count that no frame in the table carries, so a partial write to that field would be noticed.
TEST_P(EmuCommandRejects, RefusesWithAReason) {
  const RejectCase& c = GetParam();
  Command command;
  command.count = 77;  // must stay untouched
  std::string detail;
  EXPECT_EQ(ParseCommand(c.frame, &command, &detail), c.error);
  EXPECT_FALSE(detail.empty());
  EXPECT_EQ(command.count, 77u);
}

// Cuts bytes off the end while the header and its count stay the same, so the frame promises more
// than it holds. The length must not exceed the frame's, or resize would add zeros.
Bytes Truncated(Bytes frame, size_t length) {
  frame.resize(length);
  return frame;
}

// The type field is at bytes 12 and 13, high byte first.
Bytes WithEtherType(Bytes frame, uint16_t ether_type) {
  frame[12] = uint8_t(ether_type >> 8);
  frame[13] = uint8_t(ether_type);
  return frame;
}

// The short frames sit right at the limits: two pairs need 32 bytes and get 31, eleven words need
// 64 and get 60, and a start address ends at byte 20 but the frame has 19. The 15-byte frame has
// its kind but no count byte. A frame of 10 bytes ends before the type field, so it counts as not
// a command rather than as too short. The 33 pairs are all present, which leaves the count as the
// sole reason to refuse them.
INSTANTIATE_TEST_SUITE_P(
    Table, EmuCommandRejects,
    ::testing::Values(
        RejectCase{"pairs0", PairsFrame(0, 0), ParseError::CountOutOfRange},
        RejectCase{"pairs33", PairsFrame(33, 33), ParseError::CountOutOfRange},
        RejectCase{"read64_0", SeqFrame(3, 0, 0x42000000, 0), ParseError::CountOutOfRange},
        RejectCase{"read64_129", SeqFrame(3, 129, 0x42000000, 0), ParseError::CountOutOfRange},
        RejectCase{"kind4", SeqFrame(4, 1, 0x40000000, 0), ParseError::UnknownKind},
        RejectCase{"kindFF", SeqFrame(0xFF, 1, 0x40000000, 0), ParseError::UnknownKind},
        // 32 pairs need 272 bytes.
        RejectCase{"pairs32in60", Truncated(PairsFrame(32, 32), 60), ParseError::TooShort},
        RejectCase{"pairs2cutInValue", Truncated(PairsFrame(2, 2), 31), ParseError::TooShort},
        // 256 words need 1,044 bytes.
        RejectCase{"write256in1043", Truncated(SeqFrame(2, 0, 0x60000000, 256), 1043), ParseError::TooShort},
        RejectCase{"write11in60", Truncated(SeqFrame(2, 11, 0x60000000, 11), 60), ParseError::TooShort},
        RejectCase{"readNoStart", Truncated(SeqFrame(1, 1, 0x40000000, 0), 19), ParseError::TooShort},
        RejectCase{"noKind", Truncated(kReadSystemId, 15), ParseError::TooShort},
        RejectCase{"reply", WithEtherType(kReadSystemId, 0xFF04), ParseError::NotACommand},
        RejectCase{"ipv4", WithEtherType(kReadSystemId, 0x0800), ParseError::NotACommand},
        RejectCase{"runt", Truncated(kReadSystemId, 10), ParseError::NotACommand}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Replies -------------------------------------------------------------

Bytes Answer(const Bytes& command_frame, RegisterFile& registers) {
  // Runs a command through parsing, execution and encoding, as one exchange on the link. The reply
  // goes back to the address the command came from. Effects on the registers remain, so a later
  // call with the same file sees them. The check is an EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  Command command;
  std::string detail;
  EXPECT_EQ(ParseCommand(command_frame, &command, &detail), ParseError::None) << detail;
  return EncodeReply(ExecuteCommand(command, registers), command.source, kTesterMac);
}

TEST(EmuReply, PairsEchoAddressesFillReadsAndKeepWrites) {
  RegisterFile registers;
  // Supplies the values the reads below return: 0xDD300000 for the system id and 2 at 0x4000000C.
  LoadIdentityRegisters(Model::ZyTarn301, registers);
  EXPECT_EQ(Answer(kReadSystemId, registers),
            Padded({REPLY_HEADER, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x00, 0xDD, 0x30, 0x00, 0x00}));

  // Each pair comes back in its place with the address as sent, read bit included. A read gets its
  // value filled in, and a write repeats the value it wrote.
  EXPECT_EQ(Answer(kMixedPairs, registers),
            Padded({REPLY_HEADER, 0x00, 0x03,
                    0x40, 0x00, 0x00, 0x54, 0x00, 0x00, 0x01, 0x01,
                    0xC0, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x02,
                    0x40, 0x00, 0x00, 0xD0, 0x00, 0x0D, 0x00, 0x0D}));
  // Holds the two writes of the mixed command and nothing else: neither the reads nor the loading
  // of the identity registers leave an entry.
  EXPECT_EQ(registers.WriteLog(),
            (std::vector<RegisterWrite>{{0x40000054, 0x00000101}, {0x400000D0, 0x000D000D}}));
}

TEST(EmuReply, PairsRunInOrder) {
  // write X=1, read X, write X=2, read X: the reads must see 1 and then 2.
  const Bytes frame = Padded({HOST_HEADER, 0x00, 0x04,
                              0x40, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x01,
                              0xC0, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00,
                              0x40, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x02,
                              0xC0, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00});
  RegisterFile registers;
  const Bytes reply = Answer(frame, registers);
  // Pair k, counted from 0, has its value at 20 + 8 * k, so the two reads, pairs 1 and 3, are
  // found at 28 and 44. Collecting all reads before or after the writes would give equal values
  // here.
  EXPECT_EQ(WordAt(reply, 28), 1u);
  EXPECT_EQ(WordAt(reply, 44), 2u);
}

TEST(EmuReply, SequentialKindsLayOutStartThenWords) {
  RegisterFile registers;
  // Poke sets storage directly, which prepares a register without an entry in the write log.
  registers.Poke(0x42500000, 0x01020304);
  registers.Poke(0x42500004, 0x0A0B0C0D);
  EXPECT_EQ(Answer(SeqFrame(1, 2, 0x42500000, 0), registers),
            Padded({REPLY_HEADER, 0x01, 0x02, 0x42, 0x50, 0x00, 0x00,
                    0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D}));

  EXPECT_EQ(Answer(kSeqWriteTwo, registers), Padded({REPLY_HEADER, 0x02, 0x02, 0x60, 0x00, 0x00, 0x00,
                                                     0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(registers.Peek(0x60000004), 0x55667788u);

  // Counter at 0x42000004 has a high word; its neighbour reads plain storage
  // with a high word of 0.
  registers.Poke(0x42000000, 0xCAFEF00D);
  // The reply carries the low word before the high one, so 0x0000000200000003 appears as 3 and
  // then 2. Register addresses still advance by 4 per entry, although each entry takes 8 bytes of
  // the reply; that is why the second entry is 0x42000004.
  registers.SetRead64Hook(0x42000004, 0x42000004, [](uint32_t) { return 0x0000000200000003ull; });
  EXPECT_EQ(Answer(SeqFrame(3, 2, 0x42000000, 0), registers),
            Padded({REPLY_HEADER, 0x03, 0x02, 0x42, 0x00, 0x00, 0x00,
                    0xCA, 0xFE, 0xF0, 0x0D, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02}));
}

TEST(EmuReply, LargestRepliesAre1044BytesAndUnpadded) {
  RegisterFile registers;
  // Gives every word its own value, so a word that is shifted or repeated in the reply is found by
  // the loops below.
  for (uint32_t i = 0; i < 256; ++i) registers.Poke(0x42500000 + 4 * i, 0x5000 + i);

  const Bytes read = Answer(SeqFrame(1, 0, 0x42500000, 0), registers);
  ASSERT_EQ(read.size(), 1044u);
  EXPECT_EQ(read[15], 0x00);  // the count byte comes back as sent
  EXPECT_EQ(WordAt(read, 16), 0x42500000u);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(WordAt(read, 20 + 4 * i), 0x5000 + i) << i;

  const Bytes write = Answer(SeqFrame(2, 0, 0x60000000, 256), registers);
  ASSERT_EQ(write.size(), 1044u);
  EXPECT_EQ(WordAt(write, 20 + 4 * 255), 0xA50000FFu);
  const std::vector<RegisterWrite> log = registers.WriteLog();
  // Exactly 256 entries: one for each word written, in address order, and none from the 256 Poke
  // calls or from the read before.
  ASSERT_EQ(log.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(log[i], (RegisterWrite{0x60000000 + 4 * i, 0xA5000000 + i})) << i;
  }

  // 128 entries of 8 bytes fill the same 1024 data bytes as 256 words of 4. Entry 127 is the
  // register at 0x42500000 + 4 * 127, with its low word at 20 + 8 * 127 and a high word of 0,
  // since plain storage has none.
  const Bytes read64 = Answer(SeqFrame(3, 128, 0x42500000, 0), registers);
  ASSERT_EQ(read64.size(), 1044u);
  EXPECT_EQ(WordAt(read64, 20 + 8 * 127), 0x5000u + 127);
  EXPECT_EQ(WordAt(read64, 24 + 8 * 127), 0u);

  // 16 bytes of header, kind and count plus 32 * 8 for the pairs; the result is above 60, so no
  // padding is added.
  EXPECT_EQ(Answer(PairsFrame(32, 32), registers).size(), 272u);
}

TEST(EmuReply, ShortAndMalformedHelpersBreakTheReply) {
  RegisterFile registers;
  Command command;
  ASSERT_EQ(ParseCommand(PairsFrame(4, 4), &command), ParseError::None);
  Reply reply = ExecuteCommand(command, registers);
  // 48 bytes for four pairs. The shortened length has to fall below this, or the reply would still
  // be complete.
  const size_t needed = 16 + 8 * 4;
  EXPECT_LT(ShortReplyLength(reply), needed);
  EXPECT_GE(ShortReplyLength(reply), 20u);  // still carries the first address

  // The smallest reply of each kind leaves little to cut: one pair or one word ends at byte 24,
  // one 64-bit value at 28. The cut must fall after byte 20 even here. Full frames are padded to
  // 60 bytes, so the comparison is with the payload length instead.
  for (const Bytes& frame : {PairsFrame(1, 1), SeqFrame(1, 1, 0x40000000, 0), SeqFrame(3, 1, 0x40000000, 0)}) {
    ASSERT_EQ(ParseCommand(frame, &command), ParseError::None);
    reply = ExecuteCommand(command, registers);
    EXPECT_LT(ShortReplyLength(reply), ReplyPayloadLength(reply));
    EXPECT_GE(ShortReplyLength(reply), 20u);
  }

  Bytes malformed = Answer(kReadSystemId, registers);
  // The damage must reach the first address at byte 16. A proper reply to this read echoes
  // 0xC0000000 there.
  MalformReply(malformed);
  EXPECT_NE(WordAt(malformed, 16), 0xC0000000u);
}

// ---- Register file -------------------------------------------------------

TEST(EmuRegisterFile, HooksReplaceStorageAndTheLaterHookWins) {
  RegisterFile registers;
  registers.Poke(0x100, 7);
  // Both ends of the range belong to it: 0x1FF would be answered by the hook, while 0x200 below
  // falls through to storage and reads 0. The second hook lies inside this range and takes over
  // 0x180 alone.
  registers.SetReadHook(0x100, 0x1FF, [](uint32_t address) { return address + 1; });
  registers.SetReadHook(0x180, 0x180, [](uint32_t) { return 0xBEEFu; });
  EXPECT_EQ(registers.Read(0x100), 0x101u);
  EXPECT_EQ(registers.Read(0x180), 0xBEEFu);
  EXPECT_EQ(registers.Read(0x200), 0u);
  // Peek goes past the hook to the stored 7, which the hook hides from Read but does not change.
  EXPECT_EQ(registers.Peek(0x100), 7u);
  EXPECT_EQ(registers.Read64(0x104), 0x105u);  // 64-bit reads fall back to the read hook

  // A write hook may touch other registers (no deadlock), and its writes are
  // logged as well, in order.
  std::vector<RegisterWrite> seen;
  registers.SetWriteHook(0x300, 0x303, [&](uint32_t address, uint32_t value) {
    seen.push_back({address, value});
    // Calls back into the register file from inside its own write, so Write must not hold a lock
    // that cannot be taken again while a hook runs.
    registers.Write(0x400, value + 1);
  });
  registers.Write(0x300, 5);
  EXPECT_EQ(seen, (std::vector<RegisterWrite>{{0x300, 5}}));
  // The hook takes the place of storage: the value 5 reached the hook but was not stored at 0x300.
  EXPECT_EQ(registers.Peek(0x300), 0u);
  EXPECT_EQ(registers.Read(0x400), 6u);
  // The outer write is logged before its hook runs, so 0x300 comes ahead of the 0x400 it caused.
  EXPECT_EQ(registers.WriteLog(), (std::vector<RegisterWrite>{{0x300, 5}, {0x400, 6}}));

  registers.Poke(0x500, 1);
  registers.ClearWriteLog();
  EXPECT_TRUE(registers.WriteLog().empty());
}

TEST(EmuRegisterFile, ConcurrentWritersLoseNothing) {
  RegisterFile registers;
  std::atomic<uint32_t> hook_calls{0};
  // The counter is atomic because the hook can run on several threads at once.
  registers.SetReadHook(0x900, 0x900, [&](uint32_t) { return ++hook_calls; });
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads are already running.
    threads.emplace_back([&registers, t] {
      for (uint32_t i = 0; i < 1000; ++i) {
        // Each thread has its own block of addresses, so the log shows who wrote an entry: address
        // / 0x10000 is the thread. Thread 0 also passes 0x900 at i = 576, but the hook there
        // answers reads, so hook_calls is unaffected.
        registers.Write(t * 0x10000 + 4 * i, i);
        registers.Read(0x900);
      }
    });
  }
  // All threads must be done before the log is copied, and before registers and hook_calls go out
  // of scope.
  for (auto& thread : threads) thread.join();
  const std::vector<RegisterWrite> log = registers.WriteLog();
  EXPECT_EQ(log.size(), 4000u);
  EXPECT_EQ(hook_calls.load(), 4000u);
  // Threads may interleave in any way, so the overall order is not checked. Per thread the values
  // must run 0, 1, 2 and so on; a lost, doubled or swapped entry breaks the sequence.
  std::vector<uint32_t> next(4, 0);  // each thread's writes stay in its own order
  for (const RegisterWrite& write : log) {
    const uint32_t t = write.address / 0x10000;
    ASSERT_LT(t, 4u);
    EXPECT_EQ(write.value, next[t]++);
  }
  EXPECT_EQ(registers.Peek(3 * 0x10000 + 4 * 999), 999u);
}

// ---- Identity ------------------------------------------------------------

struct IdentityCase {
  Model model;
  // The short form of the name. ParseModel has to accept it both bare and behind "ZyTarn-".
  const char* name;
  uint32_t system_id;
  uint32_t hardware;
};

// 301 and 301C have the same system id and hardware value, so these registers cannot tell them
// apart; the model name can. Loading must leave the write log empty, so that tests find only the
// writes of their commands there.
TEST(EmuIdentity, RegistersByModel) {
  for (const IdentityCase& c : {IdentityCase{Model::ZyTarn101, "101", 0xDD100000, 0xC2},
                                IdentityCase{Model::ZyTarn301, "301", 0xDD300000, 0x02},
                                IdentityCase{Model::ZyTarn301C, "301C", 0xDD300000, 0x02},
                                IdentityCase{Model::ZyTarn801, "801", 0xDD800000, 0x02}}) {
    SCOPED_TRACE(c.name);
    RegisterFile registers;
    LoadIdentityRegisters(c.model, registers);
    EXPECT_EQ(registers.Read(kSystemIdRegister), c.system_id);
    EXPECT_EQ(registers.Read(kHardwareRegister), c.hardware);
    EXPECT_EQ(registers.Read(kSystemVersionRegister), 0x00011203u);
    EXPECT_TRUE(registers.WriteLog().empty());
    EXPECT_EQ(ParseModel(c.name), c.model);
    EXPECT_EQ(ParseModel(std::string("ZyTarn-") + c.name), c.model);
  }
  // An unknown or empty name gives no model at all, not a default one.
  EXPECT_EQ(ParseModel("302"), std::nullopt);
  EXPECT_EQ(ParseModel(""), std::nullopt);
  EXPECT_STREQ(ModelName(Model::ZyTarn301C), "ZyTarn-301C");
}

TEST(EmuIdentity, FpgaVersionWordDecodes) {
  RegisterFile registers;
  LoadIdentityRegisters(Model::ZyTarn301, registers);
  const uint32_t v = registers.Read(kFpgaVersionRegister);
  // The year is 2008 plus three bits, plus 8 more if bit 31 is set, which covers 2008 to 2023. In
  // 0x8078100D the three bits are 0 and bit 31 is set: 2008 + 0 + 8 = 2016.
  const int year = 2008 + int((v >> 25) & 7) + ((v & 0x80000000u) ? 8 : 0);
  EXPECT_EQ(year, 2016);
  EXPECT_EQ((v >> 21) & 0xF, 3u);   // March
  EXPECT_EQ((v >> 16) & 0x1F, 24u);
  EXPECT_EQ((v >> 12) & 0xF, 1u);   // 1.0 build 13
  EXPECT_EQ((v >> 8) & 0xF, 0u);
  EXPECT_EQ(v & 0xFF, 13u);
  // Compares the whole word as well, so a stray bit outside the fields decoded above does not go
  // unnoticed.
  EXPECT_EQ(v, 0x8078100Du);
  // A year before 2016 needs no +8 bit.
  EXPECT_EQ(EncodeFpgaVersion({2012, 12, 31, 2, 3, 0xFF}), (4u << 25) | (12u << 21) | (31u << 16) | 0x23FFu);
}

}  // namespace
}  // namespace zemu
