/*
 * Turns raw command frames into register accesses and the results back into reply frames.
 * ParseCommand checks a frame and fills a Command, ExecuteCommand carries that out on a
 * RegisterFile and collects a Reply, and EncodeReply lays the reply out as bytes. The functions
 * keep no state between calls; whatever a command changes lives in the registers passed in.
 * ExecuteCommand does no range checks of its own, so a Command should come from ParseCommand.
 * Separate helpers damage a reply for fault injection and build notifications, which need no
 * command.
 */
#include "frame_codec.h"

#include <algorithm>
#include <cstdio>

namespace zemu {

namespace {

constexpr size_t kSeqStartOffset = kWordsOffset;
// Sequential kinds spend their first word on the start address, so write data begins at byte 20.
constexpr size_t kSeqDataOffset = kWordsOffset + 4;

// Hands the error back so that a caller can record the reason and leave in one statement. A null
// detail drops the text.
ParseError Fail(ParseError error, std::string* detail, std::string text) {
  if (detail) *detail = std::move(text);
  return error;
}

}  // namespace

const char* ToString(ParseError error) {
  switch (error) {
    case ParseError::None: return "ok";
    case ParseError::NotACommand: return "not a command frame";
    case ParseError::TooShort: return "frame too short";
    case ParseError::UnknownKind: return "unknown command kind";
    case ParseError::CountOutOfRange: return "count out of range";
  }
  // Reached only by a value outside the enum; without a default case, a compiler can warn about an
  // enumerator the switch misses.
  return "?";
}

uint32_t LoadBigEndian32(const uint8_t* bytes) {
  // Each byte is widened before its shift, because a plain uint8_t promotes to int and 0x80 << 24
  // does not fit there. Going byte by byte also works at unaligned addresses and on any host byte
  // order. The caller must guarantee four readable bytes.
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

void StoreBigEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = uint8_t(value >> 24);
  bytes[1] = uint8_t(value >> 16);
  bytes[2] = uint8_t(value >> 8);
  bytes[3] = uint8_t(value);
}

std::string FormatMac(const MacAddress& mac) {
  // Six two-digit bytes and five colons make 17 characters, plus the terminating zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

// Checks run from the outside in: EtherType, then kind and count, then the length these two
// demand. No word is read before its length check has passed, and *command is written only on
// success.
ParseError ParseCommand(std::span<const uint8_t> frame, Command* command, std::string* detail) {
  if (frame.size() < kKindOffset) {
    return Fail(ParseError::NotACommand, detail,
                "frame of " + std::to_string(frame.size()) + " bytes has no Ethernet header");
  }
  const uint16_t ether_type = uint16_t(frame[kEtherTypeOffset] << 8 | frame[kEtherTypeOffset + 1]);
  if (ether_type != kCommandEtherType) {
    char text[48];
    std::snprintf(text, sizeof text, "EtherType 0x%04X is not a command", ether_type);
    return Fail(ParseError::NotACommand, detail, text);
  }
  // The EtherType already matched, so a frame of 14 or 15 bytes counts as a broken command, not as
  // foreign traffic.
  if (frame.size() < kWordsOffset) {
    return Fail(ParseError::TooShort, detail,
                "command of " + std::to_string(frame.size()) + " bytes has no kind and count");
  }

  const uint8_t kind_byte = frame[kKindOffset];
  const uint8_t count_byte = frame[kCountOffset];
  unsigned count = count_byte;
  size_t needed = 0;
  switch (kind_byte) {
    case uint8_t(CommandKind::Pairs):
      // Zero has no wrapped meaning here, unlike in the sequential kinds below; 32 pairs need 16 +
      // 8 * 32 = 272 bytes.
      if (count < 1 || count > kMaxPairs) {
        return Fail(ParseError::CountOutOfRange, detail,
                    "pairs command with count " + std::to_string(count) + " (1-32)");
      }
      needed = kWordsOffset + 8 * size_t(count);
      break;
    case uint8_t(CommandKind::SeqRead):
    case uint8_t(CommandKind::SeqWrite):
      if (count == 0) count = kMaxSeqWords;  // an 8-bit count of 256 wraps to 0
      // A read carries only its start address however many words it asks for, while a write of 256
      // words needs 20 + 4 * 256 = 1044 bytes.
      needed = kind_byte == uint8_t(CommandKind::SeqRead) ? kSeqDataOffset
                                                          : kSeqDataOffset + 4 * size_t(count);
      break;
    case uint8_t(CommandKind::SeqRead64):
      // Each value takes two reply words, so 128 values already fill the 256 words that the
      // largest sequential read returns.
      if (count < 1 || count > kMaxSeqValues64) {
        return Fail(ParseError::CountOutOfRange, detail,
                    "64-bit read with count " + std::to_string(count) + " (1-128)");
      }
      needed = kSeqDataOffset;
      break;
    default:
      return Fail(ParseError::UnknownKind, detail, "unknown command kind " + std::to_string(kind_byte));
  }
  // Only a lower bound: a single pair needs 24 bytes but may arrive padded to 60, and the surplus
  // is ignored.
  if (frame.size() < needed) {
    return Fail(ParseError::TooShort, detail,
                "kind " + std::to_string(kind_byte) + " count " + std::to_string(count) + " needs " +
                    std::to_string(needed) + " bytes, frame has " + std::to_string(frame.size()));
  }

  Command parsed;
  std::copy_n(frame.begin(), 6, parsed.destination.begin());
  std::copy_n(frame.begin() + 6, 6, parsed.source.begin());
  parsed.kind = CommandKind(kind_byte);
  // Both forms are kept: the reply must echo the byte as sent (0 for 256 words), while loops need
  // the real count.
  parsed.count_byte = count_byte;
  parsed.count = count;
  const uint8_t* words = frame.data() + kWordsOffset;
  if (parsed.kind == CommandKind::Pairs) {
    parsed.pairs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      parsed.pairs.push_back({LoadBigEndian32(words + 8 * i), LoadBigEndian32(words + 8 * i + 4)});
    }
  } else {
    parsed.start_address = LoadBigEndian32(frame.data() + kSeqStartOffset);
    if (parsed.kind == CommandKind::SeqWrite) {
      parsed.data.reserve(count);
      for (unsigned i = 0; i < count; ++i) {
        parsed.data.push_back(LoadBigEndian32(frame.data() + kSeqDataOffset + 4 * i));
      }
    }
  }
  *command = std::move(parsed);
  if (detail) detail->clear();
  return ParseError::None;
}

// The reply's words go out in the order of the accesses, and its kind and count byte are the
// command's own.
Reply ExecuteCommand(const Command& command, RegisterFile& registers) {
  Reply reply;
  reply.kind = command.kind;
  reply.count_byte = command.count_byte;
  switch (command.kind) {
    case CommandKind::Pairs:
      reply.words.reserve(2 * command.pairs.size());
      for (const RegisterPair& pair : command.pairs) {
        uint32_t value = pair.value;
        if (pair.address & kReadFlag) {
          // The flag is stripped for the register access only; the reply repeats the address with
          // it, as 0xC0000000 for a read of 0x40000000.
          value = registers.Read(pair.address & ~kReadFlag);
        } else {
          // The reply carries the value as sent, not one read back, so it does not show what the
          // register made of the write.
          registers.Write(pair.address, pair.value);
        }
        reply.words.push_back(pair.address);
        reply.words.push_back(value);
      }
      break;
    case CommandKind::SeqRead:
      reply.words.reserve(1 + command.count);
      reply.words.push_back(command.start_address);
      for (unsigned i = 0; i < command.count; ++i) {
        reply.words.push_back(registers.Read(command.start_address + 4 * i));
      }
      break;
    case CommandKind::SeqWrite:
      reply.words.reserve(1 + command.data.size());
      reply.words.push_back(command.start_address);
      for (size_t i = 0; i < command.data.size(); ++i) {
        registers.Write(command.start_address + 4 * uint32_t(i), command.data[i]);
        reply.words.push_back(command.data[i]);
      }
      break;
    case CommandKind::SeqRead64:
      reply.words.reserve(1 + 2 * command.count);
      reply.words.push_back(command.start_address);
      for (unsigned i = 0; i < command.count; ++i) {
        // The address advances by 4 per value although each value is 64 bits wide: from start S,
        // value 1 is read at S + 4, not S + 8.
        const uint64_t value = registers.Read64(command.start_address + 4 * i);
        reply.words.push_back(uint32_t(value));
        reply.words.push_back(uint32_t(value >> 32));
      }
      break;
  }
  return reply;
}

size_t ReplyPayloadLength(const Reply& reply) { return kWordsOffset + 4 * reply.words.size(); }

std::vector<uint8_t> EncodeReply(const Reply& reply, const MacAddress& destination,
                                 const MacAddress& source) {
  // Zero-filled up front, so padding needs no step of its own. One pair uses 24 bytes and leaves
  // 36 zeros; from 12 words on (64 bytes) there is no padding.
  std::vector<uint8_t> frame(std::max(kMinFrameLength, ReplyPayloadLength(reply)), 0);
  std::copy(destination.begin(), destination.end(), frame.begin());
  std::copy(source.begin(), source.end(), frame.begin() + 6);
  frame[kEtherTypeOffset] = uint8_t(kReplyEtherType >> 8);
  frame[kEtherTypeOffset + 1] = uint8_t(kReplyEtherType & 0xFF);
  frame[kKindOffset] = uint8_t(reply.kind);
  frame[kCountOffset] = reply.count_byte;
  for (size_t i = 0; i < reply.words.size(); ++i) {
    StoreBigEndian32(frame.data() + kWordsOffset + 4 * i, reply.words[i]);
  }
  return frame;
}

std::vector<uint8_t> EncodeNotification(uint8_t kind, uint8_t flags, const MacAddress& destination,
                                        const MacAddress& source) {
  std::vector<uint8_t> frame(kMinFrameLength, 0);
  std::copy(destination.begin(), destination.end(), frame.begin());
  std::copy(source.begin(), source.end(), frame.begin() + 6);
  frame[kEtherTypeOffset] = uint8_t(kNotificationEtherType >> 8);
  frame[kEtherTypeOffset + 1] = uint8_t(kNotificationEtherType & 0xFF);
  frame[kKindOffset] = kind;
  frame[kCountOffset] = flags;
  return frame;
}

// Halves the length and rounds down to whole words: 32 pairs give 272 / 2 = 136 bytes, 256 words
// read give 1044 / 2 = 522, cut to 520. One pair would give 12, so the floor of 20 applies, still
// below its full 24.
size_t ShortReplyLength(const Reply& reply) {
  // Keeping the first word lets the cut reply still look like the answer to
  // its command, so only a length check can reject it.
  return std::max(kWordsOffset + 4, (ReplyPayloadLength(reply) / 2) & ~size_t(3));
}

// Flips bits 16 to 27 of the first word, so 0x40000000 becomes 0x4FFF0000. Bit 31 stays, leaving
// the read flag intact. A second call would restore the word, and a frame without a complete first
// word is left alone.
void MalformReply(std::vector<uint8_t>& frame) {
  if (frame.size() < kWordsOffset + 4) return;
  uint8_t* first = frame.data() + kWordsOffset;
  StoreBigEndian32(first, LoadBigEndian32(first) ^ kMalformedFirstWordMask);
}

}  // namespace zemu
