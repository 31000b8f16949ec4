// Wire layout of the tester's command frames, checked byte by byte, and the
// lengths the register functions put on the wire for each kind and count.
#include <gtest/gtest.h>

#include <numeric>

#include "ZyTarn301API.h"
#include "command_frame.h"
#include "fake_link.h"

using namespace zt;
using testsupport::Bytes;

namespace {

// Checks command frames at two levels: the builder functions write into a local buffer that is
// compared with bytes spelled out by hand, and the exported register functions are called so that
// the frames recorded by the fake link can be measured. A frame is these 14 header bytes, the kind
// at byte 14, the count at byte 15, then big-endian 32-bit words from byte 16. A builder returns
// the length to send, at least 60, or 0 for a refused count. The export tests expect that refusal
// to appear as result 0 with nothing added to the sent list.
const Bytes kHeader = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0xFF, 0x03};

TEST(CommandFrame, HeaderAndKindByte) {
  CommandBuffer buf{};
  InitCommandFrame(buf, ZT3_KindSeqRead64);
  EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), buf.begin()));
  EXPECT_EQ(buf[14], 3);
}

TEST(CommandFrame, ReadPairsSetBit31AndZeroValues) {
  CommandBuffer buf;
  buf.fill(0xAA);  // stale bytes must not survive
  const uint32_t addrs[] = {0x40000000, 0x4000000C};
  ASSERT_EQ(BuildReads(buf, addrs), 60u);
  const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0xFF, 0x03,
                          0x00, 0x02,                          // kind 0, two pairs
                          0xC0, 0x00, 0x00, 0x00, 0, 0, 0, 0,  // read 0x40000000
                          0xC0, 0x00, 0x00, 0x0C, 0, 0, 0, 0}; // read 0x4000000C
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + expected.size()), expected);
  // Two pairs end at byte 16 + 2 * 8 = 32, so bytes 32 to 59 are padding and must have been zeroed
  // over the 0xAA fill.
  EXPECT_TRUE(std::all_of(buf.begin() + expected.size(), buf.begin() + 60, [](uint8_t b) { return b == 0; }));
}

TEST(CommandFrame, SequentialLayouts) {
  CommandBuffer buf;
  const uint32_t words[] = {0x11223344, 0x55667788};
  ASSERT_EQ(BuildSeqWrite(buf, 0x60000000, words), 60u);
  // The start address fills bytes 16 to 19 and the data follows at 20, so two words end at byte
  // 28.
  EXPECT_EQ(Bytes(buf.begin() + 14, buf.begin() + 28),
            (Bytes{0x02, 0x02, 0x60, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

  ASSERT_EQ(BuildSeqRead(buf, 256, 0x42500000), 60u);
  // 256 does not fit the count byte and is sent as 0. The frame carries just the start address, so
  // any accepted count gives the minimum length.
  EXPECT_EQ(Bytes(buf.begin() + 14, buf.begin() + 20), (Bytes{0x01, 0x00, 0x42, 0x50, 0x00, 0x00}));

  ASSERT_EQ(BuildSeqRead64(buf, 128, 0x42300000), 60u);
  EXPECT_EQ(Bytes(buf.begin() + 14, buf.begin() + 20), (Bytes{0x03, 0x80, 0x42, 0x30, 0x00, 0x00}));
}

struct LengthCase {
  ZT3_Kind kind;
  uint32_t count;
  size_t length;  // 0: refused
};

TEST(CommandFrame, LengthByKindAndCount) {
  // The counts sit on both sides of each limit. Pairs need 16 + 8 * n bytes: 5 give 56, padded to
  // 60, and 6 give 64. A sequential write needs 20 + 4 * n: 10 words fit exactly in 60, and 256
  // give 1044.
  const LengthCase cases[] = {
      {ZT3_KindPairs, 1, 60},       {ZT3_KindPairs, 5, 60},        {ZT3_KindPairs, 6, 64},
      {ZT3_KindPairs, 32, 272},     {ZT3_KindPairs, 0, 0},         {ZT3_KindPairs, 33, 0},
      {ZT3_KindSeqRead, 1, 60},     {ZT3_KindSeqRead, 256, 60},    {ZT3_KindSeqRead, 257, 0},
      {ZT3_KindSeqWrite, 10, 60},   {ZT3_KindSeqWrite, 11, 64},    {ZT3_KindSeqWrite, 256, 1044},
      {ZT3_KindSeqWrite, 0, 0},     {ZT3_KindSeqWrite, 257, 0},    {ZT3_KindSeqRead64, 128, 60},
      {ZT3_KindSeqRead64, 129, 0},  {ZT3_KindSeqRead64, 0, 0},
  };
  for (const auto& c : cases) {
    CommandBuffer buf;
    // A pair takes two words, address and value, hence twice the count. The sequential write uses
    // just the first half.
    std::vector<uint32_t> words(2 * size_t(c.count), 1);
    size_t got = 0;
    switch (c.kind) {
      case ZT3_KindPairs: got = BuildPairs(buf, words); break;
      case ZT3_KindSeqRead: got = BuildSeqRead(buf, c.count, 0); break;
      case ZT3_KindSeqWrite: got = BuildSeqWrite(buf, 0, std::span(words).first(c.count)); break;
      case ZT3_KindSeqRead64: got = BuildSeqRead64(buf, c.count, 0); break;
    }
    EXPECT_EQ(got, c.length) << "kind " << int(c.kind) << " count " << c.count;
  }
}

// What the exports put on the wire, through the library's own transport.
class ExportFrames : public testsupport::FakeLinkTest {};

TEST_F(ExportFrames, WriteLengthsAndRefusals) {
  struct Case {
    const char* what;
    uint32_t count;
    size_t length;  // 0: nothing sent, result 0
  };
  const Case gen_w[] = {{"GenW", 5, 60}, {"GenW", 6, 64}, {"GenW", 32, 272}, {"GenW", 0, 0}, {"GenW", 33, 0}};
  const Case seq_w[] = {{"SeqW", 10, 60}, {"SeqW", 11, 64}, {"SeqW", 256, 1044}, {"SeqW", 0, 0}, {"SeqW", 257, 0}};
  std::vector<int32_t> words(600);
  // Word i holds 0x100 + i, so the last word of a frame can be predicted from its count.
  std::iota(words.begin(), words.end(), 0x100);

  for (const auto& c : gen_w) {
    // The sent list grows through the whole test, so each call is judged by the change in its
    // size.
    size_t before = Sent().size();
    EXPECT_EQ(ZT3_GenW(c.count, words.data()), c.length ? 1 : 0) << c.what << " " << c.count;
    auto sent = Sent();
    if (c.length == 0) {
      EXPECT_EQ(sent.size(), before) << c.what << " " << c.count;
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().size(), c.length) << c.what << " " << c.count;
  }
  for (const auto& c : seq_w) {
    size_t before = Sent().size();
    EXPECT_EQ(ZT3_SeqW(c.count, 0x60000000, words.data()), c.length ? 1 : 0) << c.what << " " << c.count;
    auto sent = Sent();
    if (c.length == 0) {
      EXPECT_EQ(sent.size(), before);
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().size(), c.length);
    EXPECT_EQ(sent.back()[15], uint8_t(c.count));  // 256 goes as 0
    // The last word shows that the data was neither cut nor shifted: for 11 words it lies at
    // offset 60 and holds 0x10A.
    EXPECT_EQ(testsupport::Be32(sent.back(), 20 + 4 * (c.count - 1)), uint32_t(0x100 + c.count - 1));
  }
}

// Counts of 0 or above the limit and null result buffers are turned down before a frame reaches
// the link.
TEST_F(ExportFrames, ReadRefusalsSendNothing) {
  int32_t buf[300] = {};
  EXPECT_EQ(ZT3_GenR(0, buf), 0);
  EXPECT_EQ(ZT3_GenR(33, buf), 0);
  EXPECT_EQ(ZT3_GenRW(33, buf), 0);
  EXPECT_EQ(ZyTarn3_GenR(0, buf), 0);
  EXPECT_EQ(ZT3_SeqR(257, 0, buf), 0);
  EXPECT_EQ(ZyTarn3_SeqR(0, 0), 0);
  EXPECT_EQ(ZyTarn3_SeqR64(129, 0), 0);
  EXPECT_EQ(ZT3_SeqR(4, 0, nullptr), 0);
  EXPECT_EQ(ZT3_Read(0x40000000, nullptr), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ExportFrames, WriteIsOneWritePairSentWithoutWaiting) {
  tester_.mute = true;  // no device answers: Write does not care
  EXPECT_EQ(ZT3_Write(0x400000DC, 0x2000), 1);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 60u);
  // The slice starts at the last two header bytes, then kind 0 and one pair. Bit 31 of the address
  // is clear, which is what makes the pair a write.
  EXPECT_EQ(Bytes(sent[0].begin() + 12, sent[0].begin() + 24),
            (Bytes{0xFF, 0x03, 0x00, 0x01, 0x40, 0x00, 0x00, 0xDC, 0x00, 0x00, 0x20, 0x00}));
}

}  // namespace
