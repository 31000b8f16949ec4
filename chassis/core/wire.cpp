/*
 * Fills caller-owned buffers with the link's request header and fixed frames, zeroing each first
 * so that bytes without a field are 0, and scales raw 24-bit samples.
 */
#include "wire.h"

namespace zy {

void WriteHeader(uint8_t* b, const RequestHeader& h) {
  // Clears just the 24 header bytes, client id included; a payload already laid behind them
  // survives.
  std::memset(b, 0, wire::kHeaderSize);
  StoreU16(b + wire::kCode, h.code);
  StoreU32(b + wire::kSequence, h.sequence);
  StoreU16(b + wire::kCardType, h.card_type);
  StoreU16(b + wire::kSubCode, h.sub_code);
  b[wire::kGroupId] = h.group_id;
  StoreU16(b + wire::kChassis, h.chassis);
  b[wire::kSlot] = h.slot;
  b[wire::kPort] = h.port;
}

void WriteHello(uint8_t (&frame)[wire::kHelloSize], uint32_t local_port) {
  std::memset(frame, 0, sizeof frame);
  StoreU16(frame, wire::kHello);
  StoreU32(frame + 20, local_port);
}

void WriteKeepAlive(uint8_t (&frame)[wire::kKeepAliveSize]) {
  std::memset(frame, 0, sizeof frame);
  StoreU16(frame, wire::kKeepAlive);
}

void WriteDiscovery(uint8_t (&frame)[wire::kDiscoverySize]) {
  std::memset(frame, 0, sizeof frame);
  std::memcpy(frame, "ZyServer", 8);
  StoreU16LE(frame + 8, 1);
  StoreU16LE(frame + 16, 4);
}

double ConvertSample24(uint32_t sample, uint32_t selector) {
  double value = double(sample & 0x7FFFFF) / double(1u << 23);
  // Bit 23 weighs -1: 0xC00000 gives 0.5 - 1 = -0.5, hence -30 for selector 0, else -525.
  if (sample & 0x800000) value -= 1.0;
  return value * (selector ? 1050.0 : 60.0);
}

}  // namespace zy
