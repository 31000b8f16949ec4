// The tester's command frame: EtherType 0xFF03 from the host, answered by
// 0xFF04 replies of the same layout.
//
//   0-5   destination  FF FF FF FF FF FF
//   6-11  source       02 5E C1 0D 00 00
//   12-13 EtherType    FF 03
//   14    kind         ZT3_Kind*
//   15    count        pairs or words (0 stands for 256)
//   16-   words        32-bit big-endian, laid out by kind
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zt {

enum ZT3_Kind : uint8_t {
  ZT3_KindPairs = 0,      // address/value pairs; bit 31 of an address marks a read
  ZT3_KindSeqRead = 1,    // consecutive 32-bit registers from a start address
  ZT3_KindSeqWrite = 2,   // consecutive writes from a start address
  ZT3_KindSeqRead64 = 3,  // consecutive 64-bit counters (low word, high word)
};

inline constexpr uint16_t kEtherTypeCommand = 0xFF03;
inline constexpr uint16_t kEtherTypeReply = 0xFF04;
inline constexpr uint16_t kEtherTypeNotification = 0xFF06;
inline constexpr uint32_t kReadFlag = 0x80000000u;

inline constexpr size_t kCommandBufferSize = 2500;
inline constexpr size_t kMinFrameLength = 60;
inline constexpr size_t kMaxReplyLength = 1514;
inline constexpr size_t kHeaderLength = 16;  // through the count byte

inline constexpr std::array<uint8_t, 6> kCommandSourceMac{0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00};

// Largest count each kind accepts.
constexpr uint32_t MaxCount(ZT3_Kind kind) {
  switch (kind) {
    case ZT3_KindPairs: return 32;
    case ZT3_KindSeqRead: return 256;
    case ZT3_KindSeqWrite: return 256;
    case ZT3_KindSeqRead64: return 128;
  }
  return 0;
}

constexpr bool CountInRange(ZT3_Kind kind, uint32_t count) { return count >= 1 && count <= MaxCount(kind); }

// Length of a command frame of this kind and count, never below 60 bytes.
constexpr size_t CommandLength(ZT3_Kind kind, uint32_t count) {
  size_t n = kMinFrameLength;
  if (kind == ZT3_KindPairs) n = 16 + 8 * size_t(count);
  if (kind == ZT3_KindSeqWrite) n = 20 + 4 * size_t(count);
  return n < kMinFrameLength ? kMinFrameLength : n;
}

// The count a count byte stands for.
constexpr uint32_t CountFromByte(ZT3_Kind kind, uint8_t byte) {
  return (byte == 0 && MaxCount(kind) == 256) ? 256 : byte;
}

// Bytes a reply of this kind and count must carry before its words can be
// read: pairs come back whole, sequential reads carry the start word and the
// data, a sequential write reply only needs its start word to be matched.
constexpr size_t RequiredReplyLength(ZT3_Kind kind, uint32_t count) {
  switch (kind) {
    case ZT3_KindPairs: return 16 + 8 * size_t(count);
    case ZT3_KindSeqRead: return 20 + 4 * size_t(count);
    case ZT3_KindSeqWrite: return 20;
    case ZT3_KindSeqRead64: return 20 + 8 * size_t(count);
  }
  return 0;
}

using CommandBuffer = std::array<uint8_t, kCommandBufferSize>;

// Writes bytes 0-14 (destination, source, EtherType, kind) into a cleared
// buffer; the caller adds the count and the words.
void InitCommandFrame(CommandBuffer& buffer, ZT3_Kind kind);

// Builders: each clears the buffer, writes a whole command and returns its
// length, or 0 (nothing built) when the count is out of range.
size_t BuildPairs(CommandBuffer& buffer, std::span<const uint32_t> address_value_pairs);
size_t BuildReads(CommandBuffer& buffer, std::span<const uint32_t> addresses);
size_t BuildSeqRead(CommandBuffer& buffer, uint32_t count, uint32_t start);
size_t BuildSeqWrite(CommandBuffer& buffer, uint32_t start, std::span<const uint32_t> words);
size_t BuildSeqRead64(CommandBuffer& buffer, uint32_t count, uint32_t start);

}  // namespace zt
