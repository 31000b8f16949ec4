/*
 * Decodes the generator's register words into entries and run ranges, keeps the frame templates,
 * and writes and reads the signature in test frames. A frame starts as a Template, gets its
 * address sweeps and then its signature; on the receiving side ClassifyFrame reads that signature
 * back. StampSignature and ReadSignature share one byte layout and must change together.
 * FrameMemory alone holds state and locks it.
 */
#include "transmit_tables.h"

#include <algorithm>
#include <cstring>

namespace zemu {

namespace {

constexpr uint8_t kSignatureMagic[4] = {'Z', 'T', 'S', 'G'};
constexpr uint16_t kVlanEtherType = 0x8100;

void Store64(uint8_t* bytes, uint64_t value) {
  // Filled from the last byte back, which gives big-endian order on any host.
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[i] = uint8_t(value);
}

uint64_t Load64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

TxEntry DecodeTxEntry(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t x0, uint32_t y0, uint32_t y1, bool model801) {
  TxEntry entry;
  entry.packet_count = w0;
  // Fourteen bits reach 16,383, one less than kFrameSlot, so a decoded length fits its slot.
  entry.length = uint16_t(w1 & 0x3FFF);
  entry.next = uint8_t((w1 >> 16) & 0x3F);
  // With bit 15 clear the CRC and dribble bits are ignored.
  if (w1 & (1u << 15)) {
    const bool crc = w1 & (1u << 25);
    const bool dribble = w2 & (1u << 31);
    entry.error = crc && dribble ? FrameError::Alignment
                  : crc          ? FrameError::Crc
                  : dribble      ? FrameError::Dribble
                                 : FrameError::None;
  }
  entry.gap_bytes = w2 & 0x0FFFFFFF;
  entry.stream = uint16_t(x0 >> 16);
  // Only the value 1 of a modifier (a step of one in byte 5) is modelled.
  const uint32_t a_bits = y0 & (model801 ? 0xC0000000u : 0xE0000000u);
  const uint32_t b_bits = y0 & (model801 ? 0x30000000u : 0x0E000000u);
  // The whole modifier field is compared, not one bit. A y0 of 0xA0000000 starts both sweeps on
  // the 801, where bit 29 belongs to modifier B; elsewhere it is another value of modifier A and
  // starts none. The count is stored less one, so 255 means 256 addresses and needs more than
  // eight bits.
  if (a_bits == (1u << 31)) entry.destination_sweep = uint16_t(((y1 >> 24) & 0xFF) + 1);
  if (b_bits == (model801 ? 1u << 29 : 1u << 27)) entry.source_sweep = uint16_t(((y1 >> 8) & 0xFF) + 1);
  return entry;
}

void ApplyAddressSweeps(const TxEntry& entry, uint64_t index, std::span<uint8_t> frame) {
  if (frame.size() < 12) return;
  // The sum wraps within the byte and carries nothing into byte 4: from 0xFE a sweep of 4 gives
  // FE, FF, 00, 01 and then FE again.
  if (entry.destination_sweep > 0) frame[5] = uint8_t(frame[5] + index % entry.destination_sweep);
  if (entry.source_sweep > 0) frame[11] = uint8_t(frame[11] + index % entry.source_sweep);
}

RunRange DecodeRunRange(uint32_t word, bool model801) {
  RunRange range;
  if (!(word & (1u << 25))) return range;
  const uint32_t mask = model801 ? 0x1F : 0x1FF;
  const unsigned first = (word >> 16) & mask;
  const unsigned last = word & mask;
  // Checking `last` is enough to bound both, as `first` is not above it. For example, 0x02050009
  // gives entries 5 to 9.
  if (first > last || last >= kTxEntries) return range;
  range.first = first;
  range.last = last;
  return range;
}

void FrameMemory::Write(uint32_t offset, uint32_t word) {
  // Written as a subtraction because offset + 4 could wrap around to a small number. Offsets
  // inside a word are rounded down below, so 0x1006 writes at 0x1004.
  if (offset > kSize - 4) return;
  std::lock_guard lock(mutex_);
  if (bytes_.empty()) bytes_.resize(kSize);
  uint8_t* at = bytes_.data() + (offset & ~3u);
  at[0] = uint8_t(word >> 24);
  at[1] = uint8_t(word >> 16);
  at[2] = uint8_t(word >> 8);
  at[3] = uint8_t(word);
}

uint32_t FrameMemory::Read(uint32_t offset) const {
  if (offset > kSize - 4) return 0;
  std::lock_guard lock(mutex_);
  if (bytes_.empty()) return 0;
  const uint8_t* at = bytes_.data() + (offset & ~3u);
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

std::vector<uint8_t> FrameMemory::Template(unsigned entry, size_t length) const {
  // Capped at one slot so that the copy cannot run into the next entry's template, or past the
  // memory for the last entry. Bytes that were never written are 0.
  std::vector<uint8_t> frame(std::min<size_t>(length, kFrameSlot), 0);
  if (entry >= kTxEntries) return frame;
  std::lock_guard lock(mutex_);
  if (!bytes_.empty()) std::copy_n(bytes_.begin() + long(entry * kFrameSlot), frame.size(), frame.begin());
  return frame;
}

unsigned RunPlan::Next(unsigned entry) const {
  const unsigned next = entries[entry].next;
  // `entry` must be below kTxEntries, as the index is not checked. With a range of 5 to 9, a next
  // entry of 12 leads back to 5.
  return next < range.first || next > range.last ? range.first : next;
}

bool StampSignature(std::span<uint8_t> frame, const Signature& signature) {
  if (frame.size() < kMinSignedLength) return false;
  // Overwrites the last 24 bytes of the template. The minimum length keeps them clear of the first
  // 14, where the addresses and the EtherType are.
  uint8_t* at = frame.data() + frame.size() - kSignatureLength;
  std::memcpy(at, kSignatureMagic, 4);
  at[4] = uint8_t(signature.stream >> 8);
  at[5] = uint8_t(signature.stream);
  at[6] = uint8_t(signature.error);
  at[7] = 0;
  Store64(at + 8, signature.sequence);
  Store64(at + 16, signature.send_time_ns);
  return true;
}

std::optional<Signature> ReadSignature(std::span<const uint8_t> frame) {
  if (frame.size() < kMinSignedLength) return std::nullopt;
  const uint8_t* at = frame.data() + frame.size() - kSignatureLength;
  // The error kind is checked before it is cast below, so a byte above Alignment means no
  // signature rather than an unknown FrameError.
  if (std::memcmp(at, kSignatureMagic, 4) != 0 || at[6] > uint8_t(FrameError::Alignment) || at[7] != 0) {
    return std::nullopt;
  }
  Signature signature;
  signature.stream = uint16_t(at[4] << 8 | at[5]);
  signature.error = FrameError(at[6]);
  signature.sequence = Load64(at + 8);
  signature.send_time_ns = Load64(at + 16);
  return signature;
}

ReceivedFrame ClassifyFrame(std::span<const uint8_t> frame, std::chrono::nanoseconds receive_time) {
  ReceivedFrame received;
  received.length = frame.size();
  received.vlan_tagged = frame.size() >= 14 && (frame[12] << 8 | frame[13]) == kVlanEtherType;
  if (const std::optional<Signature> signature = ReadSignature(frame)) {
    received.has_signature = true;
    received.error = signature->error;
    received.stream = signature->stream;
    received.sequence = signature->sequence;
    // Meaningful only when receive_time comes from the same steady clock as the send time.
    received.latency = receive_time - std::chrono::nanoseconds(signature->send_time_ns);
  }
  return received;
}

}  // namespace zemu
