/*
 * Turns register commands into tester frames inside a buffer the caller owns. Each builder goes
 * through Begin, which refuses a bad count before touching the buffer, then wipes it and writes
 * the header; the builder then places its words from byte 16 on. Because of the wipe, value slots
 * left unset and the padding up to 60 bytes go out as zeros.
 */
#include "command_frame.h"

#include <algorithm>

#include "byte_order.h"

namespace zt {

void InitCommandFrame(CommandBuffer& buffer, ZT3_Kind kind) {
  std::fill(buffer.begin(), buffer.begin() + 6, 0xFF);
  std::copy(kCommandSourceMac.begin(), kCommandSourceMac.end(), buffer.begin() + 6);
  StoreBE16(&buffer[12], kEtherTypeCommand);
  buffer[14] = kind;
}

namespace {

// Clears the buffer and writes the header of a command with `count` items.
size_t Begin(CommandBuffer& buffer, ZT3_Kind kind, uint32_t count) {
  if (!CountInRange(kind, count)) return 0;
  buffer.fill(0);
  InitCommandFrame(buffer, kind);
  buffer[15] = uint8_t(count);  // 256 wraps to 0, which the device reads as 256
  return CommandLength(kind, count);
}

}  // namespace

size_t BuildPairs(CommandBuffer& buffer, std::span<const uint32_t> pairs) {
  // Five words would otherwise be counted as two pairs, and the last address would have no value.
  if (pairs.size() % 2 != 0) return 0;
  size_t length = Begin(buffer, ZT3_KindPairs, uint32_t(pairs.size() / 2));
  if (length == 0) return 0;
  for (size_t i = 0; i < pairs.size(); ++i) StoreBE32(&buffer[16 + 4 * i], pairs[i]);
  return length;
}

size_t BuildReads(CommandBuffer& buffer, std::span<const uint32_t> addresses) {
  size_t length = Begin(buffer, ZT3_KindPairs, uint32_t(addresses.size()));
  if (length == 0) return 0;
  // Same frame as BuildPairs with the value words left at zero: address 1 goes to byte 24 and its
  // value slot is byte 28.
  for (size_t i = 0; i < addresses.size(); ++i) StoreBE32(&buffer[16 + 8 * i], addresses[i] | kReadFlag);
  return length;
}

size_t BuildSeqRead(CommandBuffer& buffer, uint32_t count, uint32_t start) {
  size_t length = Begin(buffer, ZT3_KindSeqRead, count);
  if (length) StoreBE32(&buffer[16], start);
  return length;
}

size_t BuildSeqWrite(CommandBuffer& buffer, uint32_t start, std::span<const uint32_t> words) {
  size_t length = Begin(buffer, ZT3_KindSeqWrite, uint32_t(words.size()));
  if (length == 0) return 0;
  StoreBE32(&buffer[16], start);
  // The largest command, 256 words, ends at byte 1044 of the 2500-byte buffer.
  for (size_t i = 0; i < words.size(); ++i) StoreBE32(&buffer[20 + 4 * i], words[i]);
  return length;
}

size_t BuildSeqRead64(CommandBuffer& buffer, uint32_t count, uint32_t start) {
  size_t length = Begin(buffer, ZT3_KindSeqRead64, count);
  if (length) StoreBE32(&buffer[16], start);
  return length;
}

}  // namespace zt
