// Link state of the tester's test ports and the link status word that the
// tester reports for them.
#pragma once

#include <cstdint>
#include <string>

#include "emulator.h"

namespace zemu {

inline constexpr uint32_t kLinkStatusRegister = 0x400000D4;

// Speed, duplex and link of one port as the tester's PHY would report them.
struct PortMedia {
  bool link_up = true;
  int speed_mbps = 1000;  // 10, 100, 1000 or 10000
  bool full_duplex = true;
  friend bool operator==(const PortMedia&, const PortMedia&) = default;
};

bool IsSupportedSpeed(int speed_mbps);

// One port's status byte: bit 0 link up, bit 4 full duplex, bits 3/2/1 for
// 1000/100/10 Mbit/s. A port without link reports 0.
uint8_t PortStatusBits(const PortMedia& media);

// The link status register: Port A's status byte in bits 15-8, Port B's in
// bits 7-0. The ZyTarn-801 reports link only: bit 0 for Port A, bit 8 for
// Port B.
uint32_t EncodeLinkStatus(Model model, const PortMedia& port_a, const PortMedia& port_b);

// Whether the interface is up with carrier. `socket_fd` is any socket of the
// interface's network namespace (the ioctl goes through it). An interface
// that cannot be asked (gone, say) has no carrier; `problem` then says why.
bool InterfaceHasCarrier(int socket_fd, const std::string& ifname, std::string* problem = nullptr);

}  // namespace zemu
