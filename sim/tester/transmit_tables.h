// What the traffic generator sends: the entry tables, the frame memory and
// the signature each test frame carries.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "counter_blocks.h"

namespace zemu {

inline constexpr unsigned kTxEntries = 64;
// Port p's entry words at + (p << 25): w0-w3 at + e × 16, x0-x1 at
// kEntryStreamWords + e × 8.
inline constexpr uint32_t kEntryWords = 0x42200000;
inline constexpr uint32_t kEntryStreamWords = 0x42200400;
// Port p's frame memory at + (p << 28), entry e's template at + e × kFrameSlot.
inline constexpr uint32_t kFrameMemoryBase = 0x60000000;
inline constexpr uint32_t kFrameSlot = 0x4000;
inline constexpr uint32_t kRunRangeRegister = 0x410000F4;

constexpr uint32_t EntryWordAddress(int port, unsigned entry, unsigned word) {
  return kEntryWords + (uint32_t(port) << 25) + entry * 16 + word * 4;
}
constexpr uint32_t EntryStreamWordAddress(int port, unsigned entry) {
  return kEntryStreamWords + (uint32_t(port) << 25) + entry * 8;
}
// Port p's entry modifier words y0-y3 at + (p << 25) + e × 16 (elsewhere
// on the ZyTarn-801).
inline constexpr uint32_t kEntryModifierWords = 0x42200800;
inline constexpr uint32_t kEntryModifierWords801 = 0x42100000;
constexpr uint32_t EntryModifierWordAddress(int port, unsigned entry, unsigned word, bool model801 = false) {
  return (model801 ? kEntryModifierWords801 : kEntryModifierWords) + (uint32_t(port) << 25) + entry * 16 + word * 4;
}
constexpr uint32_t FrameMemoryAddress(int port, unsigned entry) {
  return kFrameMemoryBase + (uint32_t(port) << 28) + entry * kFrameSlot;
}

// One entry as the generator runs it.
struct TxEntry {
  uint32_t packet_count = 0;  // w0: frames before moving to `next`
  uint16_t length = 0;        // w1 bits 13-0, without FCS
  uint8_t next = 0;           // w1 bits 21-16
  FrameError error = FrameError::None;  // w1 bit 15 enables; w1 bit 25 CRC, w2 bit 31 dribble, both alignment
  uint32_t gap_bytes = 0;     // w2 bits 27-0
  uint16_t stream = 0;        // x0 bits 31-16
  // Address sweeps: the number of addresses byte 5 of the destination
  // (modifier A) or source (modifier B) address steps through, one a frame
  // from the template's value, starting over after the last; 0 = no sweep.
  uint16_t destination_sweep = 0;  // y0 bit 31 (801: bit 31 alone), count in y1 bits 31-24
  uint16_t source_sweep = 0;       // y0 bit 27 (801: bit 29 alone), count in y1 bits 15-8
  friend bool operator==(const TxEntry&, const TxEntry&) = default;
};

TxEntry DecodeTxEntry(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t x0, uint32_t y0 = 0, uint32_t y1 = 0,
                      bool model801 = false);

// The port's transmit configuration word E0: with bit 12 set an entry's w0
// is its packet count; with it clear the count is w0's high half (the low
// half holds another value).
inline constexpr uint32_t kTxConfigRegister = 0x410000E0;
inline constexpr uint32_t kFullPacketCount = 1u << 12;
constexpr uint32_t PacketCountOf(uint32_t w0, uint32_t tx_config) {
  return (tx_config & kFullPacketCount) ? w0 : w0 >> 16;
}

// Frame `index` of an entry (counted from 0 within the entry's packet
// count): the template with the entry's address sweeps applied.
void ApplyAddressSweeps(const TxEntry& entry, uint64_t index, std::span<uint8_t> frame);

struct RunRange {
  unsigned first = 0;
  unsigned last = kTxEntries - 1;
  friend bool operator==(const RunRange&, const RunRange&) = default;
};

// Bit 25 marks a range: first entry in bits 24-16 and last in 8-0 (on the
// ZyTarn-801 five-bit fields at 20-16 and 4-0). Without it, or beyond the
// table, the whole table.
RunRange DecodeRunRange(uint32_t word, bool model801);

// The frame memory of one port: big-endian words in wire order.
// Thread-safe.
class FrameMemory {
 public:
  static constexpr uint32_t kSize = kTxEntries * kFrameSlot;

  void Write(uint32_t offset, uint32_t word);  // offset from the port's base
  uint32_t Read(uint32_t offset) const;
  std::vector<uint8_t> Template(unsigned entry, size_t length) const;

 private:
  mutable std::mutex mutex_;
  std::vector<uint8_t> bytes_;  // allocated on the first write
};

// A run as the generator carries it out: the entries and the chain.
struct RunPlan {
  std::array<TxEntry, kTxEntries> entries{};
  std::array<std::vector<uint8_t>, kTxEntries> frames;  // each `length` bytes
  RunRange range;
  // The entry after `entry`: its next entry, or the first of the range when
  // the chain leaves the range.
  unsigned Next(unsigned entry) const;
};

// The signature at the end of every test frame of at least
// kMinSignedLength bytes:
//   "ZTSG" | stream (16) | error kind (8) | 0 | sequence (64) | send time ns (64)
// all big-endian; the send time is on the steady clock of the sending host.
inline constexpr size_t kSignatureLength = 24;
inline constexpr size_t kMinSignedLength = 14 + kSignatureLength;

struct Signature {
  uint16_t stream = 0;
  FrameError error = FrameError::None;
  uint64_t sequence = 0;
  uint64_t send_time_ns = 0;
  friend bool operator==(const Signature&, const Signature&) = default;
};

// False (frame unchanged) when the frame is too short to carry one.
bool StampSignature(std::span<uint8_t> frame, const Signature& signature);
std::optional<Signature> ReadSignature(std::span<const uint8_t> frame);

// How a receiving port sees a frame (without FCS).
ReceivedFrame ClassifyFrame(std::span<const uint8_t> frame, std::chrono::nanoseconds receive_time);

}  // namespace zemu
