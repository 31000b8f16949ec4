// The counter and stream tables and the handlers that fill them from the
// tester's counter replies: where every value of each block lands, the
// change-per-poll rule, the three Rx stream layouts, and replies that are
// short, for another port or early (before the device is ready).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "counters.h"
#include "debug_log.h"
#include "library_state.h"
#include "reply_view.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kReadFlag = 0x80000000;
constexpr uint32_t kLatch = 0x4000002C;
constexpr uint32_t kPortStride = 0x2000000;

// Rx stream control words: counting on (bits 7-6) with a mode code.
constexpr uint32_t kControlExtended = 0xCE;         // code 14
constexpr uint32_t kControlExtendedBit4 = 0xDE;     // code 14 wins over bit 4
constexpr uint32_t kControlPlain = 0xC3;            // code 3
constexpr uint32_t kControlCompact = 0xD3;          // code 3, bit 4
constexpr uint32_t kControlOff = 0x0F;

// ---- Reply frames as the tester sends them ---------------------------------

void PutBE32(Bytes& frame, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(uint8_t(v >> shift));
}

Bytes Header(uint8_t kind, uint8_t count) {
  return {0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00,  // to the host's command address
          0x02, 0x5E, 0xC1, 0x21, 0x00, 0x01,  // from the tester
          0xFF, 0x04, kind, count};
}

void PadToMinimum(Bytes& frame) {
  if (frame.size() < 60) frame.resize(60, 0);
}

// Sequential 64-bit read reply (kind 3): start word, then low and high words.
Bytes SeqReply64(uint32_t start, const std::vector<uint64_t>& values) {
  Bytes frame = Header(3, uint8_t(values.size()));
  PutBE32(frame, start | kReadFlag);
  for (uint64_t v : values) {
    PutBE32(frame, uint32_t(v));
    PutBE32(frame, uint32_t(v >> 32));
  }
  PadToMinimum(frame);
  return frame;
}

// Sequential 32-bit read reply (kind 1).
Bytes SeqReply32(uint32_t start, const std::vector<uint32_t>& words) {
  Bytes frame = Header(1, uint8_t(words.size()));
  PutBE32(frame, start | kReadFlag);
  for (uint32_t w : words) PutBE32(frame, w);
  PadToMinimum(frame);
  return frame;
}

// Register list reply (kind 0): address/value pairs.
Bytes PairsReply(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  Bytes frame = Header(0, uint8_t(pairs.size()));
  for (auto [address, value] : pairs) {
    PutBE32(frame, address | kReadFlag);
    PutBE32(frame, value);
  }
  PadToMinimum(frame);
  return frame;
}

// The view the receive path hands to a handler: the words the kind and count
// promise, as far as the frame holds them (padding is not counted).
zt::ReplyView View(const Bytes& frame) {
  zt::ReplyView view;
  view.kind = frame[14];
  view.count_byte = frame[15];
  const size_t count = view.count_byte == 0 ? 256 : view.count_byte;
  const size_t promised = view.kind == 0 ? 2 * count : view.kind == 3 ? 1 + 2 * count : 1 + count;
  view.words = frame.data() + 16;
  view.word_count = std::min(promised, (frame.size() - 16) / 4);
  return view;
}

// The reply cut after `words` words (the rest of it lost on the way).
Bytes CutTo(Bytes frame, size_t words) {
  frame.resize(16 + 4 * words);
  return frame;
}

// ---- Record helpers ---------------------------------------------------------

template <typename Record>
uint64_t Get64(const Record& r, size_t offset) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 8);
  return v;
}
template <typename Record>
uint32_t Get32(const Record& r, size_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 4);
  return v;
}
template <typename Record, typename Value>
void Put(Record& r, size_t offset, Value v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + offset, &v, sizeof v);
}
template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

ZyTarn301_PortCounters_T Totals(int port) {
  ZyTarn301_PortCounters_T r;
  EXPECT_TRUE(zt::CopyPortTotals(port, &r));
  return r;
}
ZyTarn301_PortCounters_T Rates(int port) {
  ZyTarn301_PortCounters_T r;
  EXPECT_TRUE(zt::CopyPortRates(port, &r));
  return r;
}
ZyTarn301_RxStreamCounter_T RxStream(int port, int stream) {
  ZyTarn301_RxStreamCounter_T r;
  EXPECT_TRUE(zt::CopyRxStream(port, stream, &r));
  return r;
}
ZyTarn301_TxStreamCounter_T TxStream(int port, int stream) {
  ZyTarn301_TxStreamCounter_T r;
  EXPECT_TRUE(zt::CopyTxStream(port, stream, &r));
  return r;
}

// Everything the tables hold, to prove that a reply changed nothing.
struct Snapshot {
  std::array<ZyTarn301_PortCounters_T, 2> totals, rates;
  std::array<std::array<ZyTarn301_TxStreamCounter_T, zt::kTxStreams>, 2> tx;
  std::array<std::array<ZyTarn301_RxStreamCounter_T, zt::kRxStreams>, 2> rx;
  std::array<std::array<ZyTarn301_RXVID_Report_T, zt::kVidReports>, 2> vid;
  ZyTarn301_Inner_Counter_T inner;

  static Snapshot Take() {
    Snapshot s;
    for (int p = 0; p < 2; ++p) {
      s.totals[p] = Totals(p);
      s.rates[p] = Rates(p);
      for (int i = 0; i < zt::kTxStreams; ++i) s.tx[p][i] = TxStream(p, i);
      for (int i = 0; i < zt::kRxStreams; ++i) s.rx[p][i] = RxStream(p, i);
      for (int i = 0; i < zt::kVidReports; ++i) EXPECT_TRUE(zt::CopyVidReport(p, i, &s.vid[p][i]));
    }
    EXPECT_TRUE(zt::CopyInnerCounters(&s.inner));
    return s;
  }
  bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// ---- Block addresses and status list of a port -----------------------------

uint32_t BlockA(int port) { return 0x42000000 + port * kPortStride; }
uint32_t BlockC0(int port) { return 0x420000C0 + port * kPortStride; }
uint32_t TxBlock(int port) { return 0x42300000 + port * kPortStride; }
uint32_t RxBlock(int port, int e) { return 0x42400000 + port * kPortStride + e * 0x200; }
uint32_t RxWordBlock(int port) { return 0x42500000 + port * kPortStride; }

// The 21-register status list reply: eight counters as (register, latch)
// pairs, four 32-bit registers and the capture status word.
Bytes StatusReply(int port, const std::array<uint64_t, 8>& counters,
                  const std::array<uint32_t, 4>& words, uint32_t capture_word) {
  const uint32_t l = BlockA(port);
  const uint32_t counter_registers[8] = {l + 0x200, l + 0x100, l + 0x204, l + 0x208,
                                         l + 0x20C, l + 0x214, l + 0x300, l + 0x304};
  const uint32_t word_registers[4] = {l + 0x110, l + 0x114, l + 0x310, l + 0x314};
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (int b = 0; b < 8; ++b) {
    pairs.push_back({counter_registers[b], uint32_t(counters[b])});
    pairs.push_back({kLatch, uint32_t(counters[b] >> 32)});
  }
  for (int k = 0; k < 4; ++k) pairs.push_back({word_registers[k], words[k]});
  pairs.push_back({0x41000028 + port * kPortStride, capture_word});
  return PairsReply(pairs);
}

Bytes CounterPairReply(int port, uint64_t value) {
  return PairsReply({{BlockA(port) + 0x50, uint32_t(value)}, {kLatch, uint32_t(value >> 32)}});
}

// One Rx stream block reply: 16 streams of 16 words each.
Bytes RxBlockReply(int port, int e, const std::vector<std::array<uint32_t, 16>>& streams) {
  std::vector<uint64_t> values;
  for (const auto& s : streams) {
    for (int i = 0; i < 16; i += 2) values.push_back((uint64_t(s[i + 1]) << 32) | s[i]);
  }
  return SeqReply64(RxBlock(port, e), values);
}

Bytes RxBlockReplyOf(int port, int e, const std::array<uint32_t, 16>& stream) {
  return RxBlockReply(port, e, std::vector<std::array<uint32_t, 16>>(16, stream));
}

// A crafted stream: distinct words, high halves that the extended layout
// masks, and the bytes the byte-composed fields take:
//   b19 = 6B; b24..b27 = C3 05 A7 5E; b32..b35 = 81 42 F0 0D; b43 = 39.
constexpr std::array<uint32_t, 16> kCraftedStream = {
    0x10000001, 0xA1B20002, 0x20000003, 0xC3D40004,  // W0-W3
    0x5566776B, 0x00000005, 0xC305A75E, 0x00000007,  // W4-W7
    0x8142F00D, 0x99990009, 0x12345639, 0xEEEE000B,  // W8-W11
    0x0000000C, 0xFFFF000D, 0x0E0E0E0E, 0x7777000F,  // W12-W15
};

// ---- Fixture ------------------------------------------------------------------

class Counters : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::State().device_ready = true;
    zt::ClearDeviceTables();
    for (int p = 0; p < 2; ++p) zt::SetRxStreamControl(p, kControlOff, 1);
    zt::debug_log.Attach(&log_);
  }
  void TearDown() override {
    zt::debug_log.Close();
    zt::State().device_ready = false;
    zt::ClearDeviceTables();
  }
  std::wstring Log() const { return log_.str(); }

  std::wstringbuf log_;
};

// A record holding `values` at the offsets of `slots` (first value index,
// how many, first byte offset).
struct Slots {
  int first_value;
  int count;
  size_t first_offset;
};

ZyTarn301_PortCounters_T Expected(const std::vector<uint64_t>& values, const std::vector<Slots>& slots) {
  ZyTarn301_PortCounters_T r{};
  for (const Slots& s : slots) {
    for (int i = 0; i < s.count; ++i) Put(r, s.first_offset + 8 * i, values[s.first_value + i]);
  }
  return r;
}

std::vector<uint64_t> NumberedValues(size_t n) {
  std::vector<uint64_t> values;
  for (size_t i = 0; i < n; ++i) values.push_back((uint64_t(0xA0 + i) << 32) | (0x1000 + i));
  return values;
}

// ---- Port counter blocks -------------------------------------------------------

TEST_F(Counters, BlockAValuesLandAtTheirOffsetsAndUnkeptValuesNowhere) {
  const auto values = NumberedValues(42);
  zt::OnPortCounterBlock(1, View(SeqReply64(BlockA(1), values)));

  const auto expected = Expected(values, {{0, 20, 0}, {21, 5, 160}, {28, 7, 200},
                                          {35, 1, 312}, {36, 1, 320}, {37, 5, 256}});
  EXPECT_TRUE(SameBytes(Totals(1), expected));
  EXPECT_TRUE(SameBytes(Rates(1), expected));  // first poll: the change from zero
  EXPECT_TRUE(SameBytes(Totals(0), ZyTarn301_PortCounters_T{}));

  // The host program's fields.
  const auto totals = Totals(1);
  EXPECT_EQ(Get64(totals, 88), values[11]);        // received frames
  EXPECT_EQ(Get64(totals, 216), values[30]);        // frames that count for loss
  EXPECT_EQ(Get64(totals, 64), values[8]);          // CRC errors
}

TEST_F(Counters, BlockC0ValuesLandAtTheirOffsetsAndUnkeptValuesNowhere) {
  const std::vector<Slots> slots = {{0, 2, 296}, {2, 3, 328}, {8, 4, 352}};
  // 12 values on most models, 42 on the ZyTarn-801: only the first 12 count.
  for (size_t n : {12u, 42u}) {
    SCOPED_TRACE(n);
    zt::ClearDeviceTables();
    const auto values = NumberedValues(n);
    zt::OnPortCounterBlockC0(0, View(SeqReply64(BlockC0(0), values)));
    EXPECT_TRUE(SameBytes(Totals(0), Expected(values, slots)));
    EXPECT_TRUE(SameBytes(Rates(0), Expected(values, slots)));
  }
}

TEST_F(Counters, CounterPairFromARealReplyFrame) {
  // Port A's pair (0x42000050, latch): low 0x89ABCDEF, high 0x12.
  const Bytes frame = {
      0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00, 0x02, 0x5E, 0xC1, 0x21, 0x00, 0x01, 0xFF, 0x04, 0x00, 0x02,
      0xC2, 0x00, 0x00, 0x50, 0x89, 0xAB, 0xCD, 0xEF, 0xC0, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x12,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  ASSERT_EQ(frame, CounterPairReply(0, 0x1289ABCDEFull));
  zt::OnPortCounterPair(0, View(frame));

  ZyTarn301_PortCounters_T expected{};
  expected.counterD = 0x1289ABCDEFull;
  EXPECT_TRUE(SameBytes(Totals(0), expected));
  EXPECT_TRUE(SameBytes(Rates(0), expected));
}

TEST_F(Counters, StatusListCountersWordsAndCaptureFlag) {
  const std::array<uint64_t, 8> counters = {0x000000B0'00000100, 0x000000B1'00000101,
                                            0x000000B2'00000102, 0x000000B3'00000103,
                                            0x000000B4'00000104, 0x000000B5'00000105,
                                            0x000000B6'00000106, 0x000000B7'00000107};
  const std::array<uint32_t, 4> words = {0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4};
  uint32_t capture_word = 0;
  ASSERT_TRUE(zt::OnPortStatusBlock(1, View(StatusReply(1, counters, words, 0xFFFF0003)), &capture_word));
  EXPECT_EQ(capture_word, 0xFFFF0003u);

  ZyTarn301_PortCounters_T expected{};
  const size_t counter_offsets[8] = {400, 384, 408, 416, 424, 432, 440, 448};
  for (int b = 0; b < 8; ++b) Put(expected, counter_offsets[b], counters[b]);
  const size_t word_offsets[4] = {392, 396, 456, 460};
  for (int k = 0; k < 4; ++k) Put(expected, word_offsets[k], words[k]);
  EXPECT_TRUE(SameBytes(Totals(1), expected));  // 464 stays 0 in the totals
  ZyTarn301_PortCounters_T expected_rates = expected;
  expected_rates.captureNoCount = 0xFFFF;
  EXPECT_TRUE(SameBytes(Rates(1), expected_rates));
  EXPECT_EQ(Get64(Totals(1), 400), counters[0]);  // transmitted frames
  EXPECT_EQ(Get64(Totals(1), 384), counters[1]);  // received bytes
  EXPECT_EQ(Get64(Totals(1), 440), counters[6]);  // transmitted bytes

  // Second poll: the 32-bit registers are latest values in both records (a
  // lower value is no "counter going back"); the capture count is kept.
  const std::array<uint32_t, 4> lower = {1, 2, 3, 4};
  ASSERT_TRUE(zt::OnPortStatusBlock(1, View(StatusReply(1, counters, lower, 0x00120000)), &capture_word));
  EXPECT_EQ(capture_word, 0x00120000u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Get32(Totals(1), word_offsets[k]), lower[k]);
    EXPECT_EQ(Get32(Rates(1), word_offsets[k]), lower[k]);
  }
  EXPECT_EQ(Get32(Rates(1), 464), 0u);
  EXPECT_EQ(Get64(Rates(1), 400), 0u);  // unchanged counters: no change per poll
  EXPECT_EQ(Get64(Totals(1), 400), counters[0]);

  // 0xFFFE in the high half is a count, not the no-count marker.
  ASSERT_TRUE(zt::OnPortStatusBlock(1, View(StatusReply(1, counters, lower, 0xFFFEFFFF)), nullptr));
  EXPECT_EQ(Get32(Rates(1), 464), 0u);
}

// Every counter handler: total := new value, rate := new - old, or 0 when
// the counter went back (after a clear) or stood still.
TEST_F(Counters, RateIsTheChangeSinceThePreviousPollAndZeroWhenTheCounterGoesDown) {
  struct Handler {
    const char* name;
    size_t offset;
    std::function<void(uint64_t)> deliver;
  };
  const std::vector<Handler> handlers = {
      {"block A value 11", 88,
       [](uint64_t v) {
         std::vector<uint64_t> values(42, 0);
         values[11] = v;
         zt::OnPortCounterBlock(0, View(SeqReply64(BlockA(0), values)));
       }},
      {"block C0 value 9", 360,
       [](uint64_t v) {
         std::vector<uint64_t> values(12, 0);
         values[9] = v;
         zt::OnPortCounterBlockC0(0, View(SeqReply64(BlockC0(0), values)));
       }},
      {"status counter L6", 440,
       [](uint64_t v) {
         std::array<uint64_t, 8> counters{};
         counters[6] = v;
         zt::OnPortStatusBlock(0, View(StatusReply(0, counters, {}, 0)), nullptr);
       }},
      {"counter D", 468, [](uint64_t v) { zt::OnPortCounterPair(0, View(CounterPairReply(0, v))); }},
  };
  struct Poll {
    uint64_t value;
    uint64_t rate;
  };
  const std::vector<Poll> polls = {
      {100, 100},
      {250, 150},
      {250, 0},
      {40, 0},                                     // went down: new total, no change
      {0x1'00000005, 0x1'00000005 - 40},           // carry into the high word
      {0xFFFFFFFF'FFFFFFFF, 0xFFFFFFFF'FFFFFFFF - 0x1'00000005},
      {0, 0},
  };
  for (const Handler& h : handlers) {
    SCOPED_TRACE(h.name);
    zt::ClearDeviceTables();
    for (const Poll& p : polls) {
      SCOPED_TRACE(p.value);
      h.deliver(p.value);
      EXPECT_EQ(Get64(Totals(0), h.offset), p.value);
      EXPECT_EQ(Get64(Rates(0), h.offset), p.rate);
    }
  }
}

TEST_F(Counters, ClearingTotalsKeepsRatesAndTheNextPollCountsFromZero) {
  zt::OnPortCounterPair(1, View(CounterPairReply(1, 500)));
  zt::OnPortCounterPair(1, View(CounterPairReply(1, 700)));
  zt::ClearPortTotals(1);
  EXPECT_EQ(Get64(Totals(1), 468), 0u);
  EXPECT_EQ(Get64(Rates(1), 468), 200u);
  zt::OnPortCounterPair(1, View(CounterPairReply(1, 30)));
  EXPECT_EQ(Get64(Rates(1), 468), 30u);

  zt::ClearPortRecords(1);
  EXPECT_TRUE(SameBytes(Totals(1), ZyTarn301_PortCounters_T{}));
  EXPECT_TRUE(SameBytes(Rates(1), ZyTarn301_PortCounters_T{}));
}

// ---- Stream tables ---------------------------------------------------------------

TEST_F(Counters, TxStreamBlockFillsAll64Streams) {
  std::vector<uint64_t> values;
  for (uint64_t s = 0; s < 64; ++s) {
    values.push_back(0x00000010'00000000 * (s + 1) + 0x100 + s);  // counter 1
    values.push_back(0xF0000000'00000000 | (0x200 + s));           // counter 2
  }
  zt::OnTxStreamBlock(1, View(SeqReply64(TxBlock(1), values)));
  for (int s = 0; s < 64; ++s) {
    SCOPED_TRACE(s);
    const auto r = TxStream(1, s);
    EXPECT_EQ(Get64(r, 0), values[2 * s]);
    EXPECT_EQ(Get64(r, 8), values[2 * s + 1]);
    EXPECT_EQ(Get64(r, 16), 0u);
    EXPECT_TRUE(SameBytes(TxStream(0, s), ZyTarn301_TxStreamCounter_T{}));
  }
}

ZyTarn301_RxStreamCounter_T ExpectedRecord(uint32_t control, uint32_t extra_word) {
  ZyTarn301_RxStreamCounter_T r{};
  if ((control & 0xF) == 14) {  // extended: 48-bit counters and byte-composed fields
    Put(r, 0, uint64_t{0x0002'10000001});
    Put(r, 8, uint64_t{0x0004'20000003});
    Put(r, 16, extra_word);
    Put(r, 20, uint32_t{0x75E});
    Put(r, 24, uint32_t{0x00A5F00D});
    Put(r, 28, uint16_t{0x00C3});
    Put(r, 30, uint16_t{0x8142});
    Put(r, 32, uint64_t{0x000B'12345639});
    Put(r, 40, uint64_t{0x000D'0000000C});
    Put(r, 48, uint64_t{0x000F'0E0E0E0E});
  } else if (control & 0x10) {  // compact
    Put(r, 0, uint64_t{0xA1B20002'10000001});
    Put(r, 8, uint64_t{0xC3D40004'20000003});
    Put(r, 16, uint32_t{0x0E0E0E0E});
    Put(r, 48, uint64_t{0x99990009'8142F00D});
    Put(r, 72, uint32_t{0x006B5E39});
    Put(r, 76, uint32_t{0x00556677});
    Put(r, 80, uint32_t{0x00C305A7});
    Put(r, 84, uint32_t{0x00123456});
  } else {  // plain
    Put(r, 0, uint64_t{0xA1B20002'10000001});
    Put(r, 8, uint64_t{0xC3D40004'20000003});
    Put(r, 16, uint32_t{0x0E0E0E0E});
    Put(r, 40, uint64_t{0x00000007'C305A75E});
    Put(r, 48, uint64_t{0x99990009'8142F00D});
    Put(r, 56, uint64_t{0x00000005'5566776B});
    Put(r, 64, uint64_t{0xEEEE000B'12345639});
  }
  return r;
}

TEST_F(Counters, RxStreamLayoutsDecodeOneCraftedStream) {
  const std::array<uint32_t, 16> all_ones = [] {
    std::array<uint32_t, 16> s;
    s.fill(0xFFFFFFFF);
    return s;
  }();
  constexpr uint32_t kExtraWord = 0xCAFEF00D;
  const uint32_t layouts[] = {kControlExtended, kControlExtendedBit4, kControlPlain, kControlCompact,
                              kControlOff};
  // Whatever an earlier decode left in the record, a decode leaves only its
  // own layout's fields (and the extended layout keeps the extra word).
  for (uint32_t control : layouts) {
    for (uint32_t before : {kControlExtended, kControlPlain, kControlCompact}) {
      SCOPED_TRACE(testing::Message() << std::hex << "layout " << control << " after " << before);
      zt::SetRxStreamControl(0, before, 4);
      zt::OnRxStreamBlock(0, 2, View(RxBlockReplyOf(0, 2, all_ones)));
      zt::OnRxStreamWordBlock(0, View(SeqReply32(RxWordBlock(0), std::vector<uint32_t>(128, kExtraWord))));
      zt::SetRxStreamControl(0, control, 4);
      zt::OnRxStreamBlock(0, 2, View(RxBlockReplyOf(0, 2, kCraftedStream)));
      for (int s = 32; s < 48; ++s) {
        EXPECT_TRUE(SameBytes(RxStream(0, s), ExpectedRecord(control, kExtraWord))) << "stream " << s;
      }
    }
  }
  // In the extended layout the host program reads stream 0's offset 24 as
  // its per-second receive count.
  zt::SetRxStreamControl(1, kControlExtended, 1);
  zt::OnRxStreamBlock(1, 0, View(RxBlockReplyOf(1, 0, kCraftedStream)));
  EXPECT_EQ(Get32(RxStream(1, 0), 24), 0x00A5F00Du);
}

TEST_F(Counters, RxStreamBlockNumberSelectsSixteenStreams) {
  zt::SetRxStreamControl(0, kControlPlain, 4);
  for (int e : {0, 3, 7}) {
    SCOPED_TRACE(e);
    zt::ClearDeviceTables();
    std::vector<std::array<uint32_t, 16>> streams(16);
    for (int k = 0; k < 16; ++k) {
      streams[k].fill(0);
      streams[k][0] = 0x5000 + k;
    }
    zt::OnRxStreamBlock(0, e, View(RxBlockReply(0, e, streams)));
    for (int s = 0; s < 128; ++s) {
      const bool in_block = s >= 16 * e && s < 16 * e + 16;
      EXPECT_EQ(Get64(RxStream(0, s), 0), in_block ? uint64_t(0x5000 + s - 16 * e) : 0u) << "stream " << s;
    }
  }
  // There are eight blocks: 8 and above, or below 0, change nothing.
  zt::ClearDeviceTables();
  const Snapshot before = Snapshot::Take();
  std::array<uint32_t, 16> stream{};
  stream.fill(0x77);
  for (int e : {8, 9, -1}) zt::OnRxStreamBlock(0, e, View(RxBlockReplyOf(0, 7, stream)));
  EXPECT_TRUE(Snapshot::Take() == before);
  EXPECT_NE(Log().find(L"ignored"), std::wstring::npos);
}

TEST_F(Counters, RxStreamWordBlockFillsOffset16OfThirtyTwoStreamsPerBlock) {
  // As many words as a sequential read returns, more than any count of blocks uses.
  std::vector<uint32_t> words;
  for (uint32_t s = 0; s < 256; ++s) words.push_back(0xA0000000 | s);
  struct Case {
    int blocks;
    int streams_filled;
  };
  for (Case c : {Case{1, 32}, Case{2, 64}, Case{4, 128}, Case{5, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.blocks);
    zt::ClearDeviceTables();
    // The other bytes of each record come from the stream block and stay.
    zt::SetRxStreamControl(1, kControlPlain, c.blocks);
    for (int e = 0; e < 8; ++e) zt::OnRxStreamBlock(1, e, View(RxBlockReplyOf(1, e, kCraftedStream)));
    zt::SetRxStreamControl(1, kControlExtended, c.blocks);
    zt::OnRxStreamWordBlock(1, View(SeqReply32(RxWordBlock(1), words)));
    for (int s = 0; s < 128; ++s) {
      auto expected = ExpectedRecord(kControlPlain, 0);
      if (s < c.streams_filled) Put(expected, 16, words[s]);
      EXPECT_TRUE(SameBytes(RxStream(1, s), expected)) << "stream " << s;
    }
  }
}

TEST_F(Counters, RxStreamRepliesAreIgnoredUntilTheDeviceIsReady) {
  zt::State().device_ready = false;
  zt::SetRxStreamControl(0, kControlExtended, 4);
  const Snapshot before = Snapshot::Take();
  zt::OnRxStreamBlock(0, 0, View(RxBlockReplyOf(0, 0, kCraftedStream)));
  zt::OnRxStreamWordBlock(0, View(SeqReply32(RxWordBlock(0), std::vector<uint32_t>(128, 0x11))));
  EXPECT_TRUE(Snapshot::Take() == before);

  zt::State().device_ready = true;
  zt::OnRxStreamBlock(0, 0, View(RxBlockReplyOf(0, 0, kCraftedStream)));
  EXPECT_TRUE(SameBytes(RxStream(0, 0), ExpectedRecord(kControlExtended, 0)));
}

// ---- Replies that must change nothing ------------------------------------------------

// Each handler with a full reply and the number of words it reads; the
// reply one word short must leave every table as it was.
TEST_F(Counters, ShortRepliesChangeNothing) {
  struct Case {
    const char* name;
    Bytes full;
    size_t needed;
    std::function<void(const zt::ReplyView&)> handle;
  };
  std::array<uint64_t, 8> counters;
  counters.fill(0x77'00000077);
  const std::vector<Case> cases = {
      {"block A", SeqReply64(BlockA(0), std::vector<uint64_t>(42, 0x99)), 85,
       [](const zt::ReplyView& r) { zt::OnPortCounterBlock(0, r); }},
      {"block C0", SeqReply64(BlockC0(0), std::vector<uint64_t>(12, 0x99)), 25,
       [](const zt::ReplyView& r) { zt::OnPortCounterBlockC0(0, r); }},
      {"counter pair", CounterPairReply(0, 0x99), 4,
       [](const zt::ReplyView& r) { zt::OnPortCounterPair(0, r); }},
      {"status list", StatusReply(0, counters, {9, 9, 9, 9}, 0xFFFF0000), 42,
       [](const zt::ReplyView& r) {
         uint32_t capture_word = 0x1234;
         EXPECT_FALSE(zt::OnPortStatusBlock(0, r, &capture_word));
         EXPECT_EQ(capture_word, 0x1234u);
       }},
      {"Tx stream block", SeqReply64(TxBlock(0), std::vector<uint64_t>(128, 0x99)), 257,
       [](const zt::ReplyView& r) { zt::OnTxStreamBlock(0, r); }},
      {"Rx stream block", RxBlockReplyOf(0, 1, kCraftedStream), 257,
       [](const zt::ReplyView& r) { zt::OnRxStreamBlock(0, 1, r); }},
      {"Rx word block, 2 blocks", SeqReply32(RxWordBlock(0), std::vector<uint32_t>(128, 0x99)), 65,
       [](const zt::ReplyView& r) { zt::OnRxStreamWordBlock(0, r); }},
  };
  // Tables with data in them first, so that a partial update would show.
  zt::SetRxStreamControl(0, kControlExtended, 2);
  zt::OnPortCounterBlock(0, View(SeqReply64(BlockA(0), std::vector<uint64_t>(42, 5))));
  zt::OnPortCounterBlockC0(0, View(SeqReply64(BlockC0(0), std::vector<uint64_t>(12, 5))));
  zt::OnPortCounterPair(0, View(CounterPairReply(0, 5)));
  zt::OnPortStatusBlock(0, View(StatusReply(0, {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5}, 0)), nullptr);
  zt::OnTxStreamBlock(0, View(SeqReply64(TxBlock(0), std::vector<uint64_t>(128, 5))));
  for (int e = 0; e < 8; ++e) zt::OnRxStreamBlock(0, e, View(RxBlockReplyOf(0, e, kCraftedStream)));
  const Snapshot before = Snapshot::Take();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(View(c.full).word_count, c.needed);
    log_.str(L"");
    c.handle(View(CutTo(c.full, c.needed - 1)));
    EXPECT_TRUE(Snapshot::Take() == before);
    EXPECT_NE(Log().find(L"ignored"), std::wstring::npos) << "no diagnostic for the short reply";
    c.handle(View(CutTo(c.full, 1)));  // only the start or address word
    EXPECT_TRUE(Snapshot::Take() == before);
  }
  // The full replies do change the tables: the cut was what stopped them.
  for (const Case& c : cases) {
    if (std::string(c.name) == "status list") continue;  // its handler expects the cut
    c.handle(View(c.full));
  }
  EXPECT_FALSE(Snapshot::Take() == before);
}

TEST_F(Counters, OnlyPortsAAndBExist) {
  const Snapshot before = Snapshot::Take();
  std::array<uint64_t, 8> counters;
  counters.fill(3);
  for (int port : {2, -1, 255}) {
    SCOPED_TRACE(port);
    zt::OnPortCounterBlock(port, View(SeqReply64(BlockA(0), std::vector<uint64_t>(42, 3))));
    zt::OnPortCounterBlockC0(port, View(SeqReply64(BlockC0(0), std::vector<uint64_t>(12, 3))));
    zt::OnPortCounterPair(port, View(CounterPairReply(0, 3)));
    uint32_t capture_word = 0;
    EXPECT_FALSE(zt::OnPortStatusBlock(port, View(StatusReply(0, counters, {3, 3, 3, 3}, 0)), &capture_word));
    zt::OnTxStreamBlock(port, View(SeqReply64(TxBlock(0), std::vector<uint64_t>(128, 3))));
    zt::OnRxStreamBlock(port, 0, View(RxBlockReplyOf(0, 0, kCraftedStream)));
    zt::OnRxStreamWordBlock(port, View(SeqReply32(RxWordBlock(0), std::vector<uint32_t>(128, 3))));
    zt::SetRxStreamControl(port, kControlPlain, 2);
  }
  EXPECT_TRUE(Snapshot::Take() == before);
  EXPECT_EQ(zt::RxStreamControl(0), kControlOff);
  EXPECT_EQ(zt::RxStreamBlocks(1), 1);
}

TEST_F(Counters, CopyAccessorsRefuseIndexesOutOfRange) {
  ZyTarn301_PortCounters_T counters;
  ZyTarn301_TxStreamCounter_T tx;
  ZyTarn301_RxStreamCounter_T rx;
  ZyTarn301_RXVID_Report_T vid;
  ZyTarn301_Inner_Counter_T inner;
  EXPECT_FALSE(zt::CopyPortTotals(2, &counters));
  EXPECT_FALSE(zt::CopyPortRates(-1, &counters));
  EXPECT_FALSE(zt::CopyPortTotals(0, nullptr));
  EXPECT_TRUE(zt::CopyTxStream(1, 63, &tx));
  EXPECT_FALSE(zt::CopyTxStream(1, 64, &tx));
  EXPECT_TRUE(zt::CopyRxStream(0, 127, &rx));
  EXPECT_FALSE(zt::CopyRxStream(0, 128, &rx));
  EXPECT_FALSE(zt::CopyRxStream(0, -1, &rx));
  EXPECT_TRUE(zt::CopyVidReport(1, 127, &vid));
  EXPECT_FALSE(zt::CopyVidReport(1, 128, &vid));
  EXPECT_FALSE(zt::CopyVidReport(2, 0, &vid));
  EXPECT_TRUE(SameBytes(vid, ZyTarn301_RXVID_Report_T{}));
  EXPECT_FALSE(zt::CopyInnerCounters(nullptr));
  std::memset(&inner, 0xAA, sizeof inner);
  EXPECT_TRUE(zt::CopyInnerCounters(&inner));
  EXPECT_TRUE(SameBytes(inner, ZyTarn301_Inner_Counter_T{}));
}

// ---- Readers on other threads ----------------------------------------------------------

// The receive thread updates a record while the host copies it: every copy
// must come from one reply, never half of one and half of the next.
TEST_F(Counters, CopiesNeverMixTwoReplies) {
  constexpr int kReplies = 3000;
  std::atomic<bool> done{false};
  std::thread receive([&] {
    for (uint64_t n = 1; n <= kReplies; ++n) {
      zt::OnPortCounterBlock(0, View(SeqReply64(BlockA(0), std::vector<uint64_t>(42, n * 0x1'00000001))));
    }
    done = true;
  });
  int torn = 0;
  int copies = 0;
  while (!done || copies == 0) {
    const auto totals = Totals(0);
    ++copies;
    const uint64_t first = Get64(totals, 0);
    for (size_t offset = 8; offset < 160; offset += 8) torn += Get64(totals, offset) != first;
    for (size_t offset = 256; offset < 296; offset += 8) torn += Get64(totals, offset) != first;
  }
  receive.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(Get64(Totals(0), 288), kReplies * 0x1'00000001ull);
}

}  // namespace
