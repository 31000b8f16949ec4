/*
 * Holds the counter tables of each port and turns the tester's replies into the records that the
 * exports copy out. A reply handler checks port and length first, then takes the one lock and
 * stores: port counters go to totals and, as the change since the last reply, to rates, while
 * stream counters are stored as received. The control word and block count set through
 * SetRxStreamControl decide how later Rx stream replies are decoded, so they have to be stored
 * before such replies arrive.
 */
#include "counters.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "byte_order.h"
#include "capture.h"
#include "debug_log.h"
#include "library_state.h"

namespace zt {

// The host program reads these records by offset, so their layout is fixed.
static_assert(sizeof(ZyTarn301_PortCounters_T) == 476);
static_assert(sizeof(ZyTarn301_TxStreamCounter_T) == 24);
static_assert(sizeof(ZyTarn301_RxStreamCounter_T) == 88);
static_assert(sizeof(ZyTarn301_RXVID_Report_T) == 16);
static_assert(sizeof(ZyTarn301_Inner_Counter_T) == 12);

// These tie the bare offsets in the tables below to named members: value 11 of counter block A,
// for instance, is written at 88, the received frames.
static_assert(offsetof(ZyTarn301_PortCounters_T, txFrames) == 400);
static_assert(offsetof(ZyTarn301_PortCounters_T, counterL2_L7) + 4 * 8 == 440);  // transmitted bytes
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_0_19) + 11 * 8 == 88);   // received frames
static_assert(offsetof(ZyTarn301_PortCounters_T, rxBytes) == 384);
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_28_34) + 2 * 8 == 216);  // frames for loss
static_assert(offsetof(ZyTarn301_PortCounters_T, counterL2_L7) + 5 * 8 == 448);  // collisions
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_0_19) + 8 * 8 == 64);    // CRC errors
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_0_19) + 7 * 8 == 56);    // alignment errors
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_0_19) + 6 * 8 == 48);    // dribble bits
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_0_19) + 10 * 8 == 80);   // over size
static_assert(offsetof(ZyTarn301_PortCounters_T, blockA_0_19) + 9 * 8 == 72);    // under size
static_assert(offsetof(ZyTarn301_PortCounters_T, captureNoCount) == 464);
static_assert(offsetof(ZyTarn301_PortCounters_T, counterD) == 468);
static_assert(offsetof(ZyTarn301_TxStreamCounter_T, counter2) == 8);

namespace {

constexpr int kNotKept = -1;

// Record offset of each value of counter block A, in reply order.
constexpr std::array<int, 42> kBlockAOffsets = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  72,   // values 0-9
    80,  88,  96,  104, 112, 120, 128, 136, 144, 152,  // values 10-19
    kNotKept,                                          // value 20
    160, 168, 176, 184, 192,                           // values 21-25
    kNotKept, kNotKept,                                // values 26-27
    200, 208, 216, 224, 232, 240, 248,                 // values 28-34
    312, 320,                                          // values 35-36
    256, 264, 272, 280, 288,                           // values 37-41
};

// Record offset of each value of the block at +0xC0 (the first 12 values).
constexpr std::array<int, 12> kBlockC0Offsets = {
    296, 304, 328, 336, 344,       // values 0-4
    kNotKept, kNotKept, kNotKept,  // values 5-7
    352, 360, 368, 376,            // values 8-11
};

// The status list reply: eight 64-bit counters as register/latch pairs, then
// four 32-bit registers, then the capture status word.
constexpr std::array<int, 8> kStatusCounterOffsets = {400, 384, 408, 416, 424, 432, 440, 448};
constexpr std::array<int, 4> kStatusWordOffsets = {392, 396, 456, 460};
// Pairs 0-15 are the eight counters with their latches and 16-19 the plain registers, so the
// capture word is pair 20, in the order the poll cycle lists them.
constexpr size_t kStatusCaptureWordPair = 20;
constexpr size_t kCaptureNoCountOffset = 464;
constexpr size_t kCounterDOffset = 468;

constexpr size_t kRxStreamsPerBlock = 16;
constexpr size_t kWordsPerRxStream = 16;
constexpr size_t kRxStreamBlocks = kRxStreams / kRxStreamsPerBlock;
constexpr size_t kWordsPerTxStream = 4;
constexpr int kMaxRxWordBlocks = 4;
constexpr size_t kRxStreamsPerWordBlock = 32;

// One 64-bit field of an Rx stream record: high:low words of the stream,
// the high word masked (the extended layout keeps only 48 bits).
struct WideField {
  size_t offset;
  size_t low_word;
  size_t high_word;
  uint32_t high_mask;
};
// One 32-bit field taken from a stream word, shifted right.
struct WordField {
  size_t offset;
  size_t word;
  unsigned shift;
};

constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t k16 = 0xFFFF;

enum class RxLayout { kExtended, kPlain, kCompact };  // A, B, C

// The arrays are sized for the largest layout, so the counts matter: an unused slot is all zeros
// and, if decoded, would overwrite the field at offset 0.
struct RxLayoutFields {
  std::array<WideField, 6> wide;
  size_t wide_count;
  std::array<WordField, 4> words;
  size_t word_count;
};

// Words 4 to 9 are not listed; what is kept of them is cut out by bytes in DecodeRxStream.
constexpr RxLayoutFields kExtendedLayout = {
    {{{0, 0, 1, k16}, {8, 2, 3, k16}, {32, 10, 11, k16}, {40, 12, 13, k16}, {48, 14, 15, k16}}},
    5,
    {},
    0};
constexpr RxLayoutFields kPlainLayout = {
    {{{0, 0, 1, kAll}, {8, 2, 3, kAll}, {40, 6, 7, kAll}, {48, 8, 9, kAll}, {56, 4, 5, kAll},
      {64, 10, 11, kAll}}},
    6,
    {{{16, 14, 0}}},
    1};
// The shift by 8 keeps the upper 24 bits of words 4, 6 and 10. Their low bytes are gathered at
// offset 72 by DecodeRxStream: word 4 as 0x00012345 stores 0x123 at 76 and puts 0x45 into bits
// 16-23 of the field at 72.
constexpr RxLayoutFields kCompactLayout = {
    {{{0, 0, 1, kAll}, {8, 2, 3, kAll}, {48, 8, 9, kAll}}},
    3,
    {{{16, 14, 0}, {76, 4, 8}, {80, 6, 8}, {84, 10, 8}}},
    4};
// The extended layout leaves the per-stream word (filled by its own block) alone.
constexpr size_t kRxExtraWordOffset = 16;

struct PortTables {
  ZyTarn301_PortCounters_T totals{};
  ZyTarn301_PortCounters_T rates{};
  std::array<ZyTarn301_TxStreamCounter_T, kTxStreams> tx{};
  std::array<ZyTarn301_RxStreamCounter_T, kRxStreams> rx{};
  std::array<ZyTarn301_RXVID_Report_T, kVidReports> vid{};
  uint32_t rx_control = kRxCodeOff;
  int rx_blocks = 1;
};

// The receive thread writes these while host threads copy them out; one
// lock keeps every copy whole and every reply's update all-or-nothing.
struct Tables {
  std::mutex mutex;
  std::array<PortTables, kPorts> ports{};
  ZyTarn301_Inner_Counter_T inner{};
};

Tables& TheTables() {
  static Tables tables;
  return tables;
}

bool ValidPort(int port) { return port >= 0 && port < kPorts; }

// Goes through memcpy because reading the record through a uint64_t pointer could break the
// alignment and aliasing rules. The caller must keep offset + 8 within the record.
template <typename Record>
uint64_t Load64(const Record& record, size_t offset) {
  uint64_t value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof value);
  return value;
}

// Writes exactly sizeof(Value) bytes, so callers cast to the field's width; a wider type would
// spill into the next field.
template <typename Record, typename Value>
void Store(Record& record, size_t offset, Value value) {
  static_assert(std::is_trivially_copyable_v<Record>);
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, &value, sizeof value);
}

// Latest value to the totals, change since the previous poll to the rates
// (0 when the counter went back, e.g. after a clear).
void UpdateCounter(PortTables& port, size_t offset, uint64_t value) {
  // Read before the store below overwrites it. 100 followed by 150 gives a rate of 50; 150
  // followed by 20 gives 0. Once the totals have been zeroed, the whole next value counts as the
  // rate.
  const uint64_t previous = Load64(port.totals, offset);
  Store(port.totals, offset, value);
  Store(port.rates, offset, value > previous ? value - previous : uint64_t{0});
}

// The cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Join(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// True when the reply holds `needed` words; else logs why it is dropped.
bool Covers(const ReplyView& reply, size_t needed, const char* what, int port) {
  // A longer reply is accepted and its surplus ignored: on model 801 the poll asks for 42 values
  // at +0xC0, of which 12 are used.
  if (reply.word_count >= needed) return true;
  DebugLine() << what << " reply for port " << port << " ignored: " << reply.word_count
              << " words, " << needed << " needed";
  return false;
}

bool PortAccepted(int port, const char* what) {
  if (ValidPort(port)) return true;
  DebugLine() << what << " reply for port " << port << " ignored: no such port";
  return false;
}

// Sequential replies: start address word, then low and high word per value.
template <size_t N>
void StoreBlockValues(int port, const ReplyView& reply, const std::array<int, N>& offsets,
                      const char* what) {
  // One start word plus two per value: 85 words for block A, 25 for the block at +0xC0. Both
  // checks run before any store, so a short reply changes nothing.
  if (!PortAccepted(port, what) || !Covers(reply, 1 + 2 * N, what, port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  PortTables& tables_of_port = tables.ports[port];
  for (size_t i = 0; i < N; ++i) {
    if (offsets[i] == kNotKept) continue;
    // W counts from after the start word, low half first: value 3 is W(6) and W(7).
    UpdateCounter(tables_of_port, size_t(offsets[i]), Join(reply.W(2 * i + 1), reply.W(2 * i)));
  }
}

RxLayout SelectRxLayout(uint32_t control_word) {
  // Tested first, so kRxFlag4 has no effect with the extended code.
  if ((control_word & kRxCodeMask) == kRxCodeExtended) return RxLayout::kExtended;
  if (control_word & kRxFlag4) return RxLayout::kCompact;
  return RxLayout::kPlain;
}

// Decodes one stream's 64 bytes (16 big-endian words) into its record.
void DecodeRxStream(RxLayout layout, const uint8_t* stream_bytes,
                    ZyTarn301_RxStreamCounter_T& record) {
  auto word = [stream_bytes](size_t i) { return LoadBE32(stream_bytes + 4 * i); };
  auto byte = [stream_bytes](size_t n) { return uint32_t(stream_bytes[n]); };
  auto half = [stream_bytes](size_t n) { return LoadBE16(stream_bytes + n); };

  // This word comes in a separate reply, so it is saved across the reset. Only the extended layout
  // puts it back; the other two fill offset 16 from word 14.
  uint32_t extra_word;
  std::memcpy(&extra_word, record.bytes + kRxExtraWordOffset, sizeof extra_word);
  record = ZyTarn301_RxStreamCounter_T{};

  const RxLayoutFields& fields = layout == RxLayout::kExtended ? kExtendedLayout
                                 : layout == RxLayout::kPlain  ? kPlainLayout
                                                               : kCompactLayout;
  for (size_t i = 0; i < fields.wide_count; ++i) {
    const WideField& f = fields.wide[i];
    // In the extended layout the upper half of the high word is dropped: high 0xABCD0001 and low
    // 0x00000002 give 0x0000000100000002.
    Store(record, f.offset, Join(word(f.high_word) & f.high_mask, word(f.low_word)));
  }
  for (size_t i = 0; i < fields.word_count; ++i) {
    const WordField& f = fields.words[i];
    Store(record, f.offset, uint32_t(word(f.word) >> f.shift));
  }

  if (layout == RxLayout::kExtended) {
    Store(record, kRxExtraWordOffset, extra_word);
    // Byte 26 is shared: its low four bits join byte 27 here, its high four go into the next
    // field. With byte 25 as 0x02, byte 26 as 0x30 and the half at 34 as 0x1234, offset 24 gets
    // 0x00321234.
    Store(record, 20, uint32_t(half(26) & 0xFFF));
    Store(record, 24, uint32_t((((byte(26) & 0xF0) | byte(25)) << 16) | half(34)));
    // Two bytes each, at 28 and 30; a 32-bit store would reach into the field behind.
    Store(record, 28, uint16_t(byte(24)));
    Store(record, 30, uint16_t(half(32)));
  } else if (layout == RxLayout::kCompact) {
    Store(record, 72, uint32_t((byte(19) << 16) | (byte(27) << 8) | byte(43)));
  }
}

}  // namespace

// Drops the records but keeps each port's stream control word and block count, so replies are
// still decoded by the set-up in force.
void ClearDeviceTables() {
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  for (PortTables& port : tables.ports) {
    port.totals = {};
    port.rates = {};
    port.tx = {};
    port.rx = {};
    port.vid = {};
  }
  tables.inner = {};
}

void ClearPortRecords(int port) {
  if (!ValidPort(port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  tables.ports[port].totals = {};
  tables.ports[port].rates = {};
}

// Leaves the rates as they are, unlike ClearPortRecords: the last figures stay readable until the
// next reply replaces them.
void ClearPortTotals(int port) {
  if (!ValidPort(port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  tables.ports[port].totals = {};
}

void ClearTxStreams(int port) {
  if (!ValidPort(port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  tables.ports[port].tx = {};
}

// Also wipes the per-stream word at offset 16, which in the extended layout comes back only with
// its own reply block.
void ClearRxStreams(int port) {
  if (!ValidPort(port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  tables.ports[port].rx = {};
}

void ClearVidReports(int port) {
  if (!ValidPort(port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  tables.ports[port].vid = {};
}

// On a bad port or a null pointer the caller's record is left untouched; the other Copy functions
// keep to the same rule.
bool CopyPortTotals(int port, ZyTarn301_PortCounters_T* out) {
  if (!ValidPort(port) || out == nullptr) return false;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  *out = tables.ports[port].totals;
  return true;
}

bool CopyPortRates(int port, ZyTarn301_PortCounters_T* out) {
  if (!ValidPort(port) || out == nullptr) return false;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  *out = tables.ports[port].rates;
  return true;
}

bool CopyTxStream(int port, int stream, ZyTarn301_TxStreamCounter_T* out) {
  if (!ValidPort(port) || stream < 0 || stream >= kTxStreams || out == nullptr) return false;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  *out = tables.ports[port].tx[stream];
  return true;
}

bool CopyRxStream(int port, int stream, ZyTarn301_RxStreamCounter_T* out) {
  if (!ValidPort(port) || stream < 0 || stream >= kRxStreams || out == nullptr) return false;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  *out = tables.ports[port].rx[stream];
  return true;
}

bool CopyVidReport(int port, int index, ZyTarn301_RXVID_Report_T* out) {
  if (!ValidPort(port) || index < 0 || index >= kVidReports || out == nullptr) return false;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  *out = tables.ports[port].vid[index];
  return true;
}

bool CopyInnerCounters(ZyTarn301_Inner_Counter_T* out) {
  if (out == nullptr) return false;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  *out = tables.inner;
  return true;
}

// Both values change under one lock, so no reply handler sees one of them new and the other old.
void SetRxStreamControl(int port, uint32_t control_word, int blocks) {
  if (!ValidPort(port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  tables.ports[port].rx_control = control_word;
  tables.ports[port].rx_blocks = blocks;
}

uint32_t RxStreamControl(int port) {
  if (!ValidPort(port)) return kRxCodeOff;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  return tables.ports[port].rx_control;
}

// 0 for a bad port makes a loop over its blocks do nothing.
int RxStreamBlocks(int port) {
  if (!ValidPort(port)) return 0;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  return tables.ports[port].rx_blocks;
}

void OnPortCounterBlock(int port, const ReplyView& reply) {
  StoreBlockValues(port, reply, kBlockAOffsets, "Counter block");
}

void OnPortCounterBlockC0(int port, const ReplyView& reply) {
  StoreBlockValues(port, reply, kBlockC0Offsets, "Counter block C0");
}

void OnPortCounterPair(int port, const ReplyView& reply) {
  constexpr const char* kWhat = "Counter pair";
  // Pairs reply: address, value, address, value; the values are at words 1 and 3.
  if (!PortAccepted(port, kWhat) || !Covers(reply, 4, kWhat, port)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  // The poll asks for the low word first and the latch second, so P(1) is the high half.
  UpdateCounter(tables.ports[port], kCounterDOffset, Join(reply.P(1), reply.P(0)));
}

// Returns false, with the caller's word unset, when port or length is refused; otherwise the
// capture status word is handed on if the caller gave a place for it.
bool OnPortStatusBlock(int port, const ReplyView& reply, uint32_t* capture_count_word) {
  constexpr const char* kWhat = "Port status";
  if (!PortAccepted(port, kWhat) || !Covers(reply, 2 * (kStatusCaptureWordPair + 1), kWhat, port))
    return false;
  const uint32_t capture_word = reply.P(kStatusCaptureWordPair);
  {
    Tables& tables = TheTables();
    // Held across InstantForwardOn below. std::mutex is not recursive, so that call must not lead
    // back into a function here that locks it.
    std::lock_guard lock(tables.mutex);
    PortTables& tables_of_port = tables.ports[port];
    for (size_t b = 0; b < kStatusCounterOffsets.size(); ++b) {
      // Pair 2b is the low word and 2b + 1 the latch: b = 1 joins P(3) and P(2) into offset 384,
      // the received bytes.
      UpdateCounter(tables_of_port, size_t(kStatusCounterOffsets[b]),
                    Join(reply.P(2 * b + 1), reply.P(2 * b)));
    }
    for (size_t k = 0; k < kStatusWordOffsets.size(); ++k) {
      const uint32_t value = reply.P(2 * kStatusCounterOffsets.size() + k);
      // Totals and rates both get the value as read; no difference is taken.
      Store(tables_of_port.totals, size_t(kStatusWordOffsets[k]), value);
      Store(tables_of_port.rates, size_t(kStatusWordOffsets[k]), value);
    }
    // While the port forwards instantly the capture count word means nothing.
    if (!InstantForwardOn(port)) {
      // Only the upper half decides: 0xFFFF0012 stores 0xFFFF, 0x00050012 stores 0. The mark goes
      // to the rates record alone.
      const bool capture_keeps_no_count = (capture_word >> 16) == 0xFFFF;
      Store(tables_of_port.rates, kCaptureNoCountOffset, capture_keeps_no_count ? k16 : uint32_t{0});
    }
  }
  if (capture_count_word != nullptr) *capture_count_word = capture_word;
  return true;
}

void OnTxStreamBlock(int port, const ReplyView& reply) {
  constexpr const char* kWhat = "Tx stream block";
  if (!PortAccepted(port, kWhat) || !Covers(reply, 1 + kTxStreams * kWordsPerTxStream, kWhat, port))
    return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  for (size_t s = 0; s < size_t(kTxStreams); ++s) {
    ZyTarn301_TxStreamCounter_T& record = tables.ports[port].tx[s];
    const size_t w = kWordsPerTxStream * s;
    record.counter1 = Join(reply.W(w + 1), reply.W(w));
    record.counter2 = Join(reply.W(w + 3), reply.W(w + 2));
  }
}

void OnRxStreamBlock(int port, int block, const ReplyView& reply) {
  constexpr const char* kWhat = "Rx stream block";
  // Dropped without a log line until the device is ready.
  if (!State().device_ready) return;
  if (block < 0 || size_t(block) >= kRxStreamBlocks) {
    DebugLine() << kWhat << " " << block << " for port " << port << " ignored: no such block";
    return;
  }
  if (!PortAccepted(port, kWhat) ||
      !Covers(reply, 1 + kRxStreamsPerBlock * kWordsPerRxStream, kWhat, port))
    return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  PortTables& tables_of_port = tables.ports[port];
  // Chosen once, under the same lock as the stores, so a set-up on another thread cannot change
  // the layout halfway through a reply.
  const RxLayout layout = SelectRxLayout(tables_of_port.rx_control);
  const uint8_t* first_stream = reply.words + 4;  // after the start address word
  for (size_t k = 0; k < kRxStreamsPerBlock; ++k) {
    // Each stream takes 64 bytes; block 2 fills records 32 to 47.
    DecodeRxStream(layout, first_stream + 4 * kWordsPerRxStream * k,
                   tables_of_port.rx[kRxStreamsPerBlock * size_t(block) + k]);
  }
}

void OnRxStreamWordBlock(int port, const ReplyView& reply) {
  constexpr const char* kWhat = "Rx stream word block";
  if (!State().device_ready || !PortAccepted(port, kWhat)) return;
  Tables& tables = TheTables();
  std::lock_guard lock(tables.mutex);
  PortTables& tables_of_port = tables.ports[port];
  // The length needed depends on the set-up: 2 blocks mean 64 streams and 65 words. With 0 blocks
  // nothing is stored.
  const int blocks = tables_of_port.rx_blocks;
  if (blocks < 0 || blocks > kMaxRxWordBlocks) return;
  const size_t streams = kRxStreamsPerWordBlock * size_t(blocks);
  if (!Covers(reply, 1 + streams, kWhat, port)) return;
  for (size_t s = 0; s < streams; ++s) {
    // Stored whatever the layout, but only an extended decode carries it over to the next record.
    Store(tables_of_port.rx[s], kRxExtraWordOffset, reply.W(s));
  }
}

}  // namespace zt
