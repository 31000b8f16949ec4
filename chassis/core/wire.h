// Wire format of the chassis server link: big-endian load/store helpers,
// the 24-byte command header, and the fixed frames (hello, keep-alive,
// discovery).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zy {

inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t LoadU64(const uint8_t* p) { return uint64_t(LoadU32(p)) << 32 | LoadU32(p + 4); }
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  StoreU16(p, uint16_t(v >> 16));
  StoreU16(p + 2, uint16_t(v));
}
// Caller-order (little-endian) fields that a module takes as they are.
inline void StoreU32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void StoreU64(uint8_t* p, uint64_t v) {
  StoreU32(p, uint32_t(v >> 32));
  StoreU32(p + 4, uint32_t(v));
}
inline void StoreDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  StoreU64(p, bits);
}
inline double LoadDouble(const uint8_t* p) {
  const uint64_t bits = LoadU64(p);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}
inline uint16_t LoadU16LE(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void StoreU16LE(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Byte swaps between the host's little-endian records and the wire.
inline uint16_t SwapU16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t SwapU32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t SwapU64(uint64_t v) { return __builtin_bswap64(v); }
inline double SwapDouble(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  bits = SwapU64(bits);
  std::memcpy(&v, &bits, 8);
  return v;
}

namespace wire {
constexpr size_t kHeaderSize = 24;
constexpr size_t kMinRequest = 60;
constexpr size_t kMaxRequest = 1498;
constexpr size_t kMaxRead = 2200;
constexpr size_t kWorkBuffer = 3500;
constexpr size_t kHelloSize = 30;
constexpr size_t kKeepAliveSize = 24;
constexpr size_t kDiscoverySize = 22;

// Header field offsets.
constexpr size_t kCode = 0, kClientId = 2, kSequence = 4, kCardType = 8, kSubCode = 10, kGroupId = 19,
                 kChassis = 20, kSlot = 22, kPort = 23, kPayload = 24;

constexpr uint16_t kReplyFlag = 0x8000;
constexpr uint16_t kHello = 0x80FD;
constexpr uint16_t kKeepAlive = 0x80FF;
constexpr uint16_t kPortList = 0x80FE;
constexpr uint16_t kClientRecord = 0x80F5;
constexpr uint16_t kNumClients = 0x80F9;
constexpr uint16_t kStatisticsPush = 0x0110;
constexpr uint16_t kTransmitEnd = 0x0300;
constexpr uint16_t kIgnored0400 = 0x0400;
constexpr uint16_t kLockNotice = 0x0E00;
constexpr uint16_t kEepromImage = 0x1E00;
constexpr uint16_t kIgnored80F4 = 0x80F4;
constexpr uint16_t kServerVersion = 0x80F6;
constexpr uint16_t kStartTxPkt = 0x0004;
constexpr uint16_t kSetupPortStatus = 0x001E;
constexpr uint16_t kNoPortCount = 0xFFFF;
constexpr size_t kPortRecordOffset = 22, kPortRecordSize = 6;
}  // namespace wire

// The fields of one request header; the builder writes all 24 bytes.
struct RequestHeader {
  uint16_t code = 0;
  uint32_t sequence = 0;
  uint16_t card_type = 0;
  uint16_t sub_code = 0;
  uint8_t group_id = 0;
  uint16_t chassis = 0xFFFF;
  uint8_t slot = 0xFF;
  uint8_t port = 0xFF;
};

void WriteHeader(uint8_t* buffer, const RequestHeader& header);
// Hello: 0x80FD, the command connection's local port as u32 at 20.
void WriteHello(uint8_t (&frame)[wire::kHelloSize], uint32_t local_port);
void WriteKeepAlive(uint8_t (&frame)[wire::kKeepAliveSize]);
// Discovery datagram, little-endian: "ZyServer", 1 at 8, 4 at 16.
void WriteDiscovery(uint8_t (&frame)[wire::kDiscoverySize]);

// A 24-bit two's-complement sample with 23 fraction bits, times 1,050 when
// the selector is nonzero, else times 60.
double ConvertSample24(uint32_t sample, uint32_t selector);

}  // namespace zy
