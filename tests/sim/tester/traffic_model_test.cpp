// The emulator's PHY, counter and transmit models without a network.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge_engine.h"
#include "counter_blocks.h"
#include "phy_model.h"
#include "transmit_tables.h"

namespace zemu {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// ---- PHY ---------------------------------------------------------------------

TEST(EmuMdio, CommandWordFields) {
  // Bit 24 marks a read, bit 21 is the port and bits 20-16 the register. In 0x013C0000 bits 24 and
  // 21 are set and the low five bits of 0x3C give 28.
  const MdioCommand read = DecodeMdioCommand(0x013C0000);  // read, port 1, register 28
  EXPECT_TRUE(read.read);
  EXPECT_EQ(read.port, 1);
  EXPECT_EQ(read.reg, 28u);
  // Bits the bridge does not use (31-25, 23-22) change nothing.
  const MdioCommand write = DecodeMdioCommand(0xFEC9ABCD);
  // 0xFE has bit 24 clear, so this is a write. 0xC9 is 1100 1001: its two top bits are ignored,
  // bit 21 is 0 for port 0, and the low five bits give register 9. The value is the low half of
  // the word.
  EXPECT_FALSE(write.read);
  EXPECT_EQ(write.port, 0);
  EXPECT_EQ(write.reg, 9u);
  EXPECT_EQ(write.value, 0xABCD);
  // The result word puts the register number above the 16-bit value, with no port in it.
  EXPECT_EQ(MdioResult(9, 0xABCD), 0x0009ABCDu);
}

// The control register values the host writes for each media choice, with
// the PHY's default advertisement (everything up to 1000 full duplex).
TEST(EmuPhy, ControlRegisterSetsTheMode) {
  struct Case {
    uint16_t control;
    PhyMode mode;
  };
  // With bit 12 clear the mode is forced: bit 6 selects 1000, bit 13 selects 100, neither means
  // 10, and bit 8 is full duplex. With bit 12 set these bits lose their say, so 0x3300 still gives
  // 1000 full although bit 13 is set. Bit 11 powers the PHY down and stops the link whatever else
  // is set, as in 0x2900.
  const Case cases[] = {
      {0x0000, {true, 10, false}},   {0x0100, {true, 10, true}},   {0x2000, {true, 100, false}},
      {0x2100, {true, 100, true}},   {0x0040, {true, 1000, false}}, {0x0140, {true, 1000, true}},
      {0x1200, {true, 1000, true}},  {0x3300, {true, 1000, true}},  {0x1340, {true, 1000, true}},
      {0x0800, {false, 1000, true}}, {0x2900, {false, 1000, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.control));
    PhyModel phy;
    phy.Write(kPhyControl, c.control);
    const PhyMode mode = phy.Mode();
    EXPECT_EQ(mode.can_link, c.mode.can_link);
    // Speed and duplex mean nothing without a link, so the values in the rows that cannot link are
    // placeholders and are not compared.
    if (c.mode.can_link) {
      EXPECT_EQ(mode, c.mode);
    }
  }
}

// Sweeps the two advertisement registers with negotiation on. Speed ranks before duplex: 0x01E1
// offers 10 and 100 in both duplexes and yields 100 full, and 0x0061 offers only 10 half and full
// and yields 10 full.
TEST(EmuPhy, NegotiationPicksTheBestAdvertisedMode) {
  struct Case {
    uint16_t advertisement, gigabit;
    PhyMode mode;
  };
  // In the first register bits 5 to 8 offer 10 half, 10 full, 100 half and 100 full; bit 0 is the
  // selector and offers no mode. In the gigabit register bit 8 offers 1000 half. 0x1800 sets bits
  // 12 and 11 only, so with no mode offered in either register the PHY cannot link.
  const Case cases[] = {
      {0x01E1, 0x0000, {true, 100, true}},   // media code 4 with 10/100 advertised
      {0x0061, 0x0000, {true, 10, true}},
      {0x0021, 0x0000, {true, 10, false}},
      {0x0081, 0x0000, {true, 100, false}},
      {0x0001, 0x0100, {true, 1000, false}},
      {0x0001, 0x1800, {false, 1000, true}},  // master/slave bits alone offer nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.advertisement) + "/" + std::to_string(c.gigabit));
    PhyModel phy;
    phy.Write(kPhyAdvertisement, c.advertisement);
    phy.Write(kPhyGigabitControl, c.gigabit);
    // Advertisement takes effect when negotiation restarts.
    phy.Write(kPhyControl, 0x1200);
    EXPECT_EQ(phy.Mode().can_link, c.mode.can_link);
    if (c.mode.can_link) {
      EXPECT_EQ(phy.Mode(), c.mode);
    }
    // Both registers must read back exactly as written, including the selector and master/slave
    // bits that take no part in picking the mode.
    EXPECT_EQ(phy.Read(kPhyAdvertisement, true), c.advertisement);
    EXPECT_EQ(phy.Read(kPhyGigabitControl, true), c.gigabit);
  }
}

TEST(EmuPhy, ResetRestartAndReadOnlyRegisters) {
  PhyModel phy;
  EXPECT_EQ(phy.Read(kPhyIdHigh, true), kEmulatedPhyIdHigh);
  EXPECT_EQ(phy.Read(kPhyIdLow, true), kEmulatedPhyIdLow);
  // The ID and status registers ignore writes. Status is built at read time from the fixed
  // abilities and the link state passed as the second argument, so with the link down both the
  // link and the negotiation-complete bits drop out.
  phy.Write(kPhyIdHigh, 0x1234);
  phy.Write(kPhyStatus, 0xFFFF);
  EXPECT_EQ(phy.Read(kPhyIdHigh, true), kEmulatedPhyIdHigh);
  EXPECT_EQ(phy.Read(kPhyStatus, true), kStatusAbilities | kStatusLinkUp | kStatusNegotiationComplete);
  EXPECT_EQ(phy.Read(kPhyStatus, false), kStatusAbilities);

  phy.Write(kPhyControl, 0x1340);  // restart clears itself
  // Only the restart bit, 0x0200, is gone: 0x1340 less 0x0200 is 0x1140.
  EXPECT_EQ(phy.Read(kPhyControl, true), 0x1140);
  // Leaves 10 half as the only mode on offer before the power-down and the reset, so that the mode
  // after the reset tells whether the advertisement survived. A reset to the default advertisement
  // would give 1000 full.
  phy.Write(kPhyAdvertisement, 0x0021);
  phy.Write(kPhyGigabitControl, 0);
  phy.Write(kPhyControl, 0x0800);
  EXPECT_FALSE(phy.Mode().can_link);
  phy.Write(kPhyControl, 0x8000);  // reset: default control, advertisement kept
  EXPECT_EQ(phy.Read(kPhyControl, true), kDefaultControl);
  EXPECT_EQ(phy.Mode(), (PhyMode{true, 10, false}));

  // Register 28 shows the SFP status, whatever is written to it.
  EXPECT_EQ(phy.Read(kPhySfpStatus, true), 0);
  // The status comes in through its own setter, not through the MDIO write path, so the write that
  // follows must leave 0x01E6 in place.
  phy.SetSfpStatus(0x01E6);
  phy.Write(kPhySfpStatus, 0x7C00);
  EXPECT_EQ(phy.Read(kPhySfpStatus, true), 0x01E6);
  EXPECT_EQ(phy.Read(32, true), 0) << "no register 32";
}

// ---- Counters ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Builds a frame as the receiver hands it over: the length leaves out the 4-byte frame check
// sequence, while the counters include it. A length of 60 therefore counts as 64 bytes.
ReceivedFrame TestFrame(size_t length, FrameError error = FrameError::None, uint16_t stream = 0,
                        uint64_t sequence = 0) {
  ReceivedFrame frame;
  frame.length = length;
  frame.has_signature = true;
  frame.error = error;
  frame.stream = stream;
  frame.sequence = sequence;
  return frame;
}

// Each frame must land in exactly one of the six frame counters. Only frames counted as good add
// bytes, and only good frames with a signature also count as test frames and in their stream,
// which is what loss is measured on.
TEST(EmuCounters, ReceivedFramesLandInTheirCounters) {
  struct Case {
    const char* name;
    ReceivedFrame frame;
    uint32_t counter;     // the one counter that counts it
    uint64_t bytes;       // received bytes it adds
    bool counts_for_loss;
  };
  // 1515 bytes plus the check sequence make 1519, one over the untagged limit of 1518. A VLAN tag
  // raises the limit by its 4 bytes, so the tagged frame of 1518 + 4 = 1522 is still good.
  ReceivedFrame untagged_1519 = TestFrame(1515);
  ReceivedFrame tagged_1522 = TestFrame(1518);
  tagged_1522.vlan_tagged = true;
  ReceivedFrame host_frame = TestFrame(60);
  host_frame.has_signature = false;
  const Case cases[] = {
      {"good 64", TestFrame(60), kRxFrames, 64, true},
      {"good 1518", TestFrame(1514), kRxFrames, 1518, true},
      {"tagged 1522", tagged_1522, kRxFrames, 1522, true},
      {"frame without signature", host_frame, kRxFrames, 64, false},
      {"CRC", TestFrame(60, FrameError::Crc), kCrcErrors, 0, false},
      {"alignment", TestFrame(60, FrameError::Alignment), kAlignmentErrors, 0, false},
      {"dribble", TestFrame(60, FrameError::Dribble), kDribbleErrors, 0, false},
      {"undersize 63", TestFrame(59), kUndersizeFrames, 0, false},
      {"oversize 1519", untagged_1519, kOversizeFrames, 0, false},
      {"oversize 16104", TestFrame(16100), kOversizeFrames, 0, false},
  };
  const uint32_t all[] = {kRxFrames, kCrcErrors, kAlignmentErrors, kDribbleErrors, kUndersizeFrames, kOversizeFrames};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh counters for each row, so that the zero checks on the other counters hold regardless
    // of the rows before.
    PortCounters counters;
    counters.CountReceived(c.frame, Clock::now());
    for (uint32_t counter : all) EXPECT_EQ(counters.Value(counter), counter == c.counter ? 1u : 0u) << counter;
    EXPECT_EQ(counters.Value(kRxBytes), c.bytes);
    EXPECT_EQ(counters.Value(kRxTestFrames), c.counts_for_loss ? 1u : 0u);
    // Word 0 of a stream's block is its frame count; the frames here all carry stream 0.
    EXPECT_EQ(counters.RxStream(0, Clock::now())[0], c.counts_for_loss ? 1u : 0u);
    EXPECT_EQ(counters.Value(kTxFrames), 0u);
  }
}

// Stream s owns two transmit values: 2s holds its frames and 2s + 1 its bytes. Stream 5 is thus
// read at 10 and 11, and stream 63, the last in the table, at 126 and 127. Bytes include the check
// sequence, so lengths 60 and 1514 add 64 + 1518.
TEST(EmuCounters, TransmitCountsPortAndStream) {
  PortCounters counters;
  counters.CountTransmitted(5, 60);
  counters.CountTransmitted(5, 1514);
  counters.CountTransmitted(63, 100);
  counters.CountTransmitted(64, 100);  // beyond the stream table: port only
  EXPECT_EQ(counters.Value(kTxFrames), 4u);
  EXPECT_EQ(counters.Value(kTxBytes), 64u + 1518 + 104 + 104);
  EXPECT_EQ(counters.TxStreamValue(10), 2u);
  EXPECT_EQ(counters.TxStreamValue(11), 64u + 1518);
  EXPECT_EQ(counters.TxStreamValue(126), 1u);
  EXPECT_EQ(counters.TxStreamValue(127), 104u);
  EXPECT_EQ(counters.TakeTxStreamValue(10), 2u);
  EXPECT_EQ(counters.TxStreamValue(10), 0u);
  EXPECT_EQ(counters.TxStreamValue(11), 64u + 1518) << "a clearing read zeroes only what it reads";

  EXPECT_EQ(counters.TakeValue(kTxFrames), 4u);
  EXPECT_EQ(counters.Value(kTxFrames), 0u);
  // Taking the port's frame count leaves its byte count alone, as with the stream values; only
  // ClearAll zeroes everything.
  EXPECT_NE(counters.Value(kTxBytes), 0u);
  counters.ClearAll();
  EXPECT_EQ(counters.Value(kTxBytes), 0u);
  EXPECT_EQ(counters.TxStreamValue(127), 0u);
}

// Arrival and read times are passed in, so the test steps through whole seconds without waiting
// for them.
TEST(EmuCounters, RxStreamWordsAndThePerSecondCount) {
  PortCounters counters;
  const Clock::time_point start = Clock::now();
  // 70,000 test frames in the first second (0x11170), spread over streams 0 and 2.
  for (uint64_t i = 0; i < 70000; ++i) {
    // Even i go to stream 0 and odd i to stream 2, each with sequence numbers 0 to 34999 without a
    // gap. The extra frame below carries 40000 where stream 2 would expect 35000, which counts as
    // one break in sequence.
    ReceivedFrame frame = TestFrame(60, FrameError::None, i % 2 ? 2 : 0, i / 2);
    // The latency cycles through 1000 to 1006 ns, so the maximum is known.
    frame.latency = std::chrono::nanoseconds(1000 + i % 7);
    counters.CountReceived(frame, start + 10ms);
  }
  // Stream 2 skips a sequence number once.
  counters.CountReceived(TestFrame(60, FrameError::None, 2, 40000), start + 20ms);

  RxStreamWords during = counters.RxStream(0, start + 500ms);
  EXPECT_EQ(during[6], 0u) << "no whole second yet";
  EXPECT_EQ(during[8], 0u);

  const RxStreamWords zero = counters.RxStream(0, start + 1500ms);
  EXPECT_EQ(zero[0], 35000u);
  EXPECT_EQ(zero[1], 0u);
  // Frames of 60 bytes count as 64 here too.
  EXPECT_EQ(zero[2], 35000u * 64);
  // c = 70,001: byte 25 = 0x01, byte 26 high nibble = 0x00, bytes 34-35 = 0x1171.
  EXPECT_EQ(zero[6], 0x00010000u);
  EXPECT_EQ(zero[8], 0x00001171u);
  EXPECT_EQ(zero[10], 0u);
  EXPECT_EQ(zero[15], 0u);
  EXPECT_EQ(zero[14], 1006u) << "highest latency";

  const RxStreamWords two = counters.RxStream(2, start + 1500ms);
  EXPECT_EQ(two[0], 35001u);
  EXPECT_EQ(two[6], 0u) << "the per-second count is stream 0's";
  EXPECT_EQ(two[10], 1u) << "one frame out of sequence";

  // The 64-bit values of the area: value k of stream s is words 2k, 2k+1.
  EXPECT_EQ(counters.RxStreamValue(2 * kRxStreamStride, start + 1500ms), 35001u);
  // Values are addressed in bytes, four for each k, with the low word first. Offset 12 is value 3
  // of stream 0, made of words 6 and 7.
  EXPECT_EQ(counters.RxStreamValue(3 * 4, start + 1500ms), uint64_t(zero[7]) << 32 | zero[6]);
  // The first offset past the area reads 0 instead of touching another stream.
  EXPECT_EQ(counters.RxStreamValue(kRxStreamAreaSize, start), 0u);

  // A second without frames reads 0; a clearing read zeroes the stream.
  EXPECT_EQ(counters.RxStream(0, start + 2500ms)[8], 0u);
  // Offset 5 * 4 is value 5, words 10 and 11. Unlike a clearing read of a transmit value, taking
  // this one value clears the stream's frame count as well, while stream 0 keeps its 35,000.
  EXPECT_EQ(counters.TakeRxStreamValue(2 * kRxStreamStride + 5 * 4, start + 2500ms), 1u) << "out-of-sequence value";
  EXPECT_EQ(counters.RxStream(2, start + 2500ms)[0], 0u);
  EXPECT_EQ(counters.RxStream(0, start + 2500ms)[0], 35000u);
}

// ---- Entries, frame memory, signature -----------------------------------------

TEST(EmuTransmit, EntryWordsDecode) {
  struct Case {
    const char* name;
    uint32_t w0, w1, w2, x0;
    TxEntry entry;
  };
  // In w1 bits 13-0 are the length, bits 21-16 the next entry and bit 15 enables errors; the
  // stream is the upper half of x0. With errors enabled, w1 bit 25 alone means CRC, w2 bit 31
  // alone dribble, and both together alignment. The last row shows the field widths: the gap keeps
  // 28 bits, and w2 bit 31 is clear, so its error is CRC.
  const Case cases[] = {
      {"plain", 1000, 0x0005003C, 12, 0x00070000, {1000, 60, 5, FrameError::None, 12, 7}},
      {"CRC", 1, 0x0200803C, 0, 0, {1, 60, 0, FrameError::Crc, 0, 0}},
      {"dribble", 1, 0x0000803C, 0x80000000, 0, {1, 60, 0, FrameError::Dribble, 0, 0}},
      {"alignment", 1, 0x0200803C, 0x80000060, 0, {1, 60, 0, FrameError::Alignment, 0x60, 0}},
      {"error bits without enable", 1, 0x0200003C, 0x80000000, 0, {1, 60, 0, FrameError::None, 0, 0}},
      {"all fields full", 0xFFFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFF1234,
       {0xFFFFFFFF, 0x3FFF, 0x3F, FrameError::Crc, 0x0FFFFFFF, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTxEntry(c.w0, c.w1, c.w2, c.x0), c.entry);
  }
}

TEST(EmuTransmit, PacketCountByTheTransmitConfiguration) {
  // The tester library writes a count of 256 as 256 << 16 unless E0 bit 12
  // says that w0 holds the whole count.
  EXPECT_EQ(PacketCountOf(256u << 16, 0), 256u);
  // Every bit below bit 12 is set here, and none of them may select the whole-word count.
  EXPECT_EQ(PacketCountOf(256u << 16 | 0x5678, 0x00000FFF), 256u) << "the low half is another value";
  EXPECT_EQ(PacketCountOf(0x12345678, kFullPacketCount), 0x12345678u);
  EXPECT_EQ(PacketCountOf(1, 0), 0u) << "a count of 0 sends one frame before the next entry";
}

TEST(EmuTransmit, AddressSweepsFromTheModifierWords) {
  struct Case {
    const char* name;
    uint32_t y0, y1;
    bool model801;
    uint16_t destination_sweep, source_sweep;
  };
  // The words the tester library writes for modifier A (destination) and B
  // (source) with the value 1 and a count of addresses - 1.
  const Case cases[] = {
      {"none", 0, 0xFF00FF00, false, 0, 0},
      {"destination, 256 addresses", 0x80000000, 0xFF000000, false, 256, 0},
      {"source, 100 addresses", 0x08000000, 0x00006300, false, 0, 100},
      {"both, one address each", 0x88000000, 0, false, 1, 1},
      {"modifier values 2 and 3 are not sweeps of byte 5", 0x64000000, 0xFF00FF00, false, 0, 0},
      {"801: source is bit 29", 0x20000000, 0x00000400, true, 0, 5},
      {"801: bits 31 and 30 are value 3", 0xC0000000, 0x05000000, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TxEntry entry = DecodeTxEntry(1, 60, 12, 0, c.y0, c.y1, c.model801);
    EXPECT_EQ(entry.destination_sweep, c.destination_sweep);
    EXPECT_EQ(entry.source_sweep, c.source_sweep);
  }

  TxEntry sweep;
  sweep.destination_sweep = 3;
  sweep.source_sweep = 256;
  std::vector<uint8_t> frame = {0x02, 0x5E, 0xC1, 0x20, 0x07, 0x00, 0x02, 0x5E, 0xC1, 0x20, 0x07, 0xFE, 0x88, 0xB5};
  const std::vector<uint8_t> original = frame;
  // The offset is the frame's index, counted from 0, modulo the sweep, added to the last byte of
  // each address. Index 4 gives 4 mod 3 = 1 for the destination, 0x00 + 1 = 0x01, and 4 mod 256 =
  // 4 for the source, 0xFE + 4 = 0x102, of which 0x02 is kept.
  ApplyAddressSweeps(sweep, 4, frame);
  EXPECT_EQ(frame[5], 0x01) << "the fifth frame of three addresses is the second address";
  EXPECT_EQ(frame[11], 0x02) << "byte 5 wraps within its byte";
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 5, original.begin()));
  std::vector<uint8_t> runt = {1, 2, 3};
  ApplyAddressSweeps(sweep, 1, runt);  // too short for addresses: left alone
  EXPECT_EQ(runt, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(EmuCounters, StreamZeroReportsTheLatestLatencyWhenAsked) {
  PortCounters counters;
  // One fixed time serves every call, so no whole second ever passes and the ordinary per-second
  // count would read 0. Whatever shows in words 6 and 8 must come from the latency.
  const auto now = std::chrono::steady_clock::time_point{} + std::chrono::seconds(10);
  ReceivedFrame frame;
  frame.length = 60;
  frame.has_signature = true;
  counters.ReportLatencyTicks(true);
  EXPECT_EQ(counters.RxStream(0, now)[8], 0u) << "nothing arrived yet";
  counters.CountReceived(frame, 5, 0, 0, now);
  counters.SetLatencyTicks(0, 0x123456);
  const RxStreamWords words = counters.RxStream(0, now);
  // c = 0x123456: byte 25 takes 0x02, the high nibble of byte 26 0x10.
  EXPECT_EQ(words[6], 0x00021000u);
  EXPECT_EQ(words[8], 0x3456u);
  // Taking value 0, the frame count, is enough to drop the latency that is reported in other words
  // of the stream.
  counters.TakeRxStreamValue(0, now);
  EXPECT_EQ(counters.RxStream(0, now)[8], 0u) << "a clear forgets the latency";
}

TEST(EmuTransmit, RunRangeAndChain) {
  // Bit 25 enables the range, bits 21-16 hold the first entry and the low bits the last. An
  // unusable range falls back to the whole table, 0 to 63, and is not cut to fit: a last entry of
  // 0x40 does not become 0.
  EXPECT_EQ(DecodeRunRange(0x02030007, false), (RunRange{3, 7}));
  EXPECT_EQ(DecodeRunRange(0x0203003F, false), (RunRange{3, 63}));
  EXPECT_EQ(DecodeRunRange(0x00030007, false), (RunRange{0, 63})) << "no range bit";
  EXPECT_EQ(DecodeRunRange(0x02070003, false), (RunRange{0, 63})) << "first after last";
  EXPECT_EQ(DecodeRunRange(0x02000040, false), (RunRange{0, 63})) << "beyond the table";
  // 0xE3 is 1110 0011, and its low five bits give 3; six bits would have given 35, which is after
  // the last entry.
  EXPECT_EQ(DecodeRunRange(0x02E30007, true), (RunRange{3, 7})) << "801: five-bit fields";

  RunPlan plan;
  plan.range = {2, 4};
  plan.entries[2].next = 3;
  plan.entries[3].next = 9;  // leaves the range
  plan.entries[4].next = 1;
  // A link that stays within the range is followed; one that leaves it, above (9) or below (1),
  // returns to the first entry of the range, so a run cannot wander out of it.
  EXPECT_EQ(plan.Next(2), 3u);
  EXPECT_EQ(plan.Next(3), 2u);
  EXPECT_EQ(plan.Next(4), 2u);
}

TEST(EmuTransmit, FrameMemoryKeepsWireOrder) {
  FrameMemory memory;
  EXPECT_EQ(memory.Template(3, 4), Bytes(4, 0)) << "unwritten memory reads 0";
  // Words are stored most significant byte first, so a template reads in the order the bytes were
  // written. The template of 6 bytes ends in the middle of the second word.
  memory.Write(3 * kFrameSlot, 0x01020304);
  memory.Write(3 * kFrameSlot + 4, 0x05060708);
  memory.Write(FrameMemory::kSize - 2, 0xFFFFFFFF);  // ignored: beyond the memory
  EXPECT_EQ(memory.Template(3, 6), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(memory.Read(3 * kFrameSlot + 4), 0x05060708u);
  // A length beyond the slot is cut to the slot size, so a template does not run into the next
  // entry's memory.
  EXPECT_EQ(memory.Template(3, 0x10000).size(), size_t(kFrameSlot));
}

TEST(EmuTransmit, SignatureRoundTripAndRejects) {
  Bytes frame(60, 0xAA);
  const Signature signature{0x1234, FrameError::Alignment, 0x0102030405060708, 0x1122334455667788};
  // The signature takes the last 24 bytes, 36 to 59 of this 60-byte frame, and starts with the
  // magic. Its place is fixed from the end of the frame, whatever the frame's length.
  ASSERT_TRUE(StampSignature(frame, signature));
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 36), Bytes(36, 0xAA)) << "the headers stay";
  EXPECT_EQ(Bytes(frame.begin() + 36, frame.begin() + 40), (Bytes{'Z', 'T', 'S', 'G'}));
  EXPECT_EQ(ReadSignature(frame), signature);

  // Latency is the arrival time less the send time in the signature, here 500 ns. The error kind
  // also comes from the signature, not from the state of the frame itself.
  const ReceivedFrame received = ClassifyFrame(frame, std::chrono::nanoseconds(0x1122334455667788 + 500));
  EXPECT_TRUE(received.has_signature);
  EXPECT_EQ(received.error, FrameError::Alignment);
  EXPECT_EQ(received.stream, 0x1234);
  EXPECT_EQ(received.latency, 500ns);

  // One byte below the minimum, stamping must fail without having written anything.
  Bytes short_frame(kMinSignedLength - 1, 0);
  EXPECT_FALSE(StampSignature(short_frame, signature));
  EXPECT_EQ(short_frame, Bytes(kMinSignedLength - 1, 0));
  EXPECT_FALSE(ReadSignature(short_frame));
  Bytes bad_kind = frame;
  // Offset size - 18 holds the error kind. A value of 4 names none, so the whole signature is
  // rejected even though its magic is intact.
  bad_kind[frame.size() - 18] = 4;
  EXPECT_FALSE(ReadSignature(bad_kind));
  Bytes bad_magic = frame;
  bad_magic[frame.size() - 24] = 'z';
  EXPECT_FALSE(ReadSignature(bad_magic));
  Bytes tagged(64, 0);
  // Bytes 12 and 13 now read 0x8100, the VLAN tag type. The tag is recognized without any
  // signature present.
  tagged[12] = 0x81;
  EXPECT_TRUE(ClassifyFrame(tagged, 0ns).vlan_tagged);
  EXPECT_FALSE(ClassifyFrame(tagged, 0ns).has_signature);
}

TEST(EmuTransmit, FrameTimeFollowsSpeed) {
  // A frame occupies its length, the 4-byte check sequence, 8 bytes of preamble and the gap: 60 +
  // 4 + 8 + 12 = 84 bytes or 672 bits, at 1 ns per bit for 1000 Mbit/s.
  EXPECT_EQ(FrameTime(60, 12, 1000), 672ns);  // minimum frame at line rate
  EXPECT_EQ(FrameTime(60, 12, 100), 6720ns);
  // 1538 bytes are 12,304 bits, at 100 ns each for 10 Mbit/s.
  EXPECT_EQ(FrameTime(1514, 12, 10), 1230400ns);
  // The gap is charged in full: 100 more gap bytes than the minimum frame above add 800 ns.
  EXPECT_EQ(FrameTime(60, 112, 1000), 1472ns);
}

}  // namespace
}  // namespace zemu
