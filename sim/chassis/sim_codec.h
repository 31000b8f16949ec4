// The simulator's own codec of the chassis server link. Its constants are
// typed in here and not taken from the library, so that a wrong constant on
// one side shows against the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zysim {

using Bytes = std::vector<uint8_t>;

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v & 0xFF);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, uint16_t(v >> 16));
  PutU16(p + 2, uint16_t(v & 0xFFFF));
}

// Message codes the server sends or takes.
namespace code {
constexpr uint16_t Hello = 0x80FD;
constexpr uint16_t KeepAlive = 0x80FF;
constexpr uint16_t PortList = 0x80FE;
constexpr uint16_t ClientRecord = 0x80F5;
constexpr uint16_t VersionQuery = 0x00F6;
constexpr uint16_t VersionReply = 0x80F6;
constexpr uint16_t TerminateServer = 0x00F7;
constexpr uint16_t ClientCountQuery = 0x00F9;
constexpr uint16_t ClientCountReply = 0x80F9;
constexpr uint16_t Reconnect = 0x0085;
constexpr uint16_t StartTx = 0x0004;
constexpr uint16_t LockRequest = 0x001E;
constexpr uint16_t SetupGroup = 0x0017;
constexpr uint16_t DownloadFirmware = 0x000E;
constexpr uint16_t TransmitEnd = 0x0300;
constexpr uint16_t LockNotice = 0x0E00;
constexpr uint16_t EepromImage = 0x1E00;
constexpr uint16_t StatisticsPush = 0x0110;
constexpr uint16_t ReplyBit = 0x8000;
}  // namespace code

struct SimPort {
  uint16_t chassis = 1;
  uint8_t slot = 0;
  uint8_t port = 0;
  uint8_t card_type = 0;
  uint16_t owner = 0;  // 0 free, else the client id that holds the lock
};

// Header fields of a message the server sends.
struct SimHeader {
  uint16_t code = 0;
  uint16_t client_id = 0;
  uint32_t sequence = 0;
  uint16_t card_type = 0;
  uint16_t sub_code = 0;
  uint16_t chassis = 0xFFFF;
  uint8_t slot = 0xFF;
  uint8_t port = 0xFF;
};

// A message of at least `size` bytes (zero beyond the header).
Bytes EncodeMessage(const SimHeader& header, size_t size);
// Port list 0x80FE as the given client sees it (lock 2 = its own, 1 = another's).
Bytes EncodePortList(const std::vector<SimPort>& ports, uint16_t client_id);
// The reply to a request: code | 0x8000, sequence, sub-code and address
// echoed, the port's card type, u32 0 at 24, 60 bytes.
Bytes EncodeReply(const uint8_t* request, size_t length, uint8_t card_type);
// The 22-byte discovery reply with the TCP ports (little-endian).
Bytes EncodeDiscoveryReply(uint16_t command_port, uint16_t keepalive_port);
// True for a well-formed 22-byte discovery datagram.
bool IsDiscoveryRequest(const uint8_t* bytes, size_t length);
// The pairing value of a 30-byte hello, or -1 when it is not one.
long HelloPairing(const uint8_t* bytes, size_t length);

// Port list file: one port a line, "chassis,slot,port,card[,owner]";
// '#' starts a comment. False (with the line) on a malformed line.
bool ParsePortFile(const std::string& text, std::vector<SimPort>* ports, std::string* error);

}  // namespace zysim
