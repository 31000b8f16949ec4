// Command, reply and notification frames of the tester's command link.
//
// Command (EtherType 0xFF03) and reply (EtherType 0xFF04) share one layout:
// destination, source, EtherType, kind at byte 14, count at byte 15 and
// big-endian 32-bit words from byte 16. A notification (EtherType 0xFF06)
// carries its kind at byte 14 and flags at byte 15, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "emulator.h"
#include "register_file.h"

namespace zemu {

inline constexpr uint16_t kCommandEtherType = 0xFF03;
inline constexpr uint16_t kReplyEtherType = 0xFF04;
inline constexpr uint16_t kNotificationEtherType = 0xFF06;
inline constexpr size_t kEtherTypeOffset = 12;
inline constexpr size_t kKindOffset = 14;
inline constexpr size_t kCountOffset = 15;
inline constexpr size_t kWordsOffset = 16;
inline constexpr size_t kMinFrameLength = 60;
inline constexpr size_t kMaxFrameLength = 1514;
inline constexpr uint32_t kReadFlag = 0x80000000u;

inline constexpr unsigned kMaxPairs = 32;
inline constexpr unsigned kMaxSeqWords = 256;
inline constexpr unsigned kMaxSeqValues64 = 128;

enum class CommandKind : uint8_t {
  Pairs = 0,      // address/value pairs; bit 31 of the address marks a read
  SeqRead = 1,    // count words from start + 4i
  SeqWrite = 2,   // count words to start + 4i
  SeqRead64 = 3,  // count 64-bit counters from start + 4i, low word first
};

struct RegisterPair {
  uint32_t address;  // as sent, read flag included
  uint32_t value;
  friend bool operator==(const RegisterPair&, const RegisterPair&) = default;
};

struct Command {
  MacAddress destination{};
  MacAddress source{};
  CommandKind kind = CommandKind::Pairs;
  uint8_t count_byte = 0;  // as sent; 0 stands for 256 in sequential reads and writes
  unsigned count = 0;      // pairs, words or 64-bit values
  uint32_t start_address = 0;     // sequential kinds
  std::vector<RegisterPair> pairs;  // Pairs
  std::vector<uint32_t> data;       // SeqWrite
};

enum class ParseError {
  None,
  NotACommand,      // shorter than an Ethernet header or another EtherType
  TooShort,         // the frame ends before the words its kind and count need
  UnknownKind,
  CountOutOfRange,
};

const char* ToString(ParseError error);

// Decodes a command frame. On failure `detail` (optional) gets a readable reason.
ParseError ParseCommand(std::span<const uint8_t> frame, Command* command,
                        std::string* detail = nullptr);

// The words a reply carries from byte 16, in order.
struct Reply {
  CommandKind kind = CommandKind::Pairs;
  uint8_t count_byte = 0;
  std::vector<uint32_t> words;
};

// Carries out the command on the registers, in order, and returns its reply.
Reply ExecuteCommand(const Command& command, RegisterFile& registers);

// Bytes the reply needs for its kind and count (header and words, no padding).
size_t ReplyPayloadLength(const Reply& reply);

// A complete reply frame, zero-padded to the Ethernet minimum.
std::vector<uint8_t> EncodeReply(const Reply& reply, const MacAddress& destination,
                                 const MacAddress& source);

// Fault helpers: the length a cut reply keeps (below ReplyPayloadLength, at
// least the header and the first word), and the change that makes a reply's
// first word stop matching its command.
size_t ShortReplyLength(const Reply& reply);
inline constexpr uint32_t kMalformedFirstWordMask = 0x0FFF0000u;
void MalformReply(std::vector<uint8_t>& frame);

// Notification kinds.
inline constexpr uint8_t kNotifyLinkChange = 0x00;
inline constexpr uint8_t kNotifyPortALink = 0x80;
inline constexpr uint8_t kNotifyPortBLink = 0x81;
inline constexpr uint8_t kNotifyPortARunEnd = 10;
inline constexpr uint8_t kNotifyPortBRunEnd = 11;
inline constexpr uint8_t kRunEndFlag = 0x01;

inline constexpr MacAddress kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A notification frame, zero-padded to the Ethernet minimum.
std::vector<uint8_t> EncodeNotification(uint8_t kind, uint8_t flags, const MacAddress& destination,
                                        const MacAddress& source);

uint32_t LoadBigEndian32(const uint8_t* bytes);
void StoreBigEndian32(uint8_t* bytes, uint32_t value);
std::string FormatMac(const MacAddress& mac);

}  // namespace zemu
