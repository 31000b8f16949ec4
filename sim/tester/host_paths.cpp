/*
 * Decides which frames cross between the PC and the test ports, and through which port, from the
 * frame's bytes and the given settings alone.
 */
#include "host_paths.h"

#include <algorithm>

#include "frame_codec.h"

namespace zemu {

MacAddress MacFromRegisters(uint32_t high, uint32_t low) {
  return {uint8_t(high >> 8), uint8_t(high), uint8_t(low >> 24), uint8_t(low >> 16), uint8_t(low >> 8), uint8_t(low)};
}

HostSendTarget RouteHostFrame(std::span<const uint8_t> frame) {
  if (frame.size() <= 12) return HostSendTarget::NotHostFrame;
  // A 13-byte frame has no complete EtherType and is routed by byte 6 like the rest.
  if (frame.size() >= kEtherTypeOffset + 2 &&
      (frame[kEtherTypeOffset] << 8 | frame[kEtherTypeOffset + 1]) == kCommandEtherType) {
    return HostSendTarget::NotHostFrame;
  }
  // The low bits of the source address's first byte: 0x02 selects Port B, 0x03 neither.
  switch (frame[6] & 0x3) {
    case 0x1: return HostSendTarget::PortA;
    case 0x2: return HostSendTarget::PortB;
    default: return HostSendTarget::NoPort;
  }
}

bool ForwardToHost(const HostReceiveSettings& settings, std::span<const uint8_t> frame, bool test_frame) {
  // The length check protects the six-byte comparison below.
  if (!settings.on || settings.closed || test_frame || frame.size() < 6) return false;
  if (settings.nic_mode) return true;
  auto addressed_to = [&](const MacAddress& mac) { return std::equal(mac.begin(), mac.end(), frame.begin()); };
  return addressed_to(kBroadcastMac) || addressed_to(settings.mac1) || addressed_to(settings.mac2);
}

}  // namespace zemu
