// The PC's own frames through the tester: host send (a frame from the PC
// leaves a test port) and host receive (frames arriving at a test port go
// up the command link to the PC, where the library's host responder sees
// them).
#pragma once

#include <cstdint>
#include <span>

#include "switch_model.h"

namespace zemu {

// Per-port registers (+ kPortRegisterStride for Port B).
inline constexpr uint32_t kRxConfigRegister = 0x41000000;      // bit 31 jumbo
inline constexpr uint32_t kHostMac1HighRegister = 0x41000010;  // bytes 0-1, big-endian
inline constexpr uint32_t kHostMac1LowRegister = 0x41000014;   // bytes 2-5
inline constexpr uint32_t kHostMac2HighRegister = 0x41000018;
inline constexpr uint32_t kHostMac2LowRegister = 0x4100001C;
inline constexpr uint32_t kHostRxControlRegister = 0x410000CC;  // bit 0 host receive on
inline constexpr uint32_t kRxControlRegister = 0x410000C0;
inline constexpr uint32_t kRxJumboBit = 0x80000000;
inline constexpr uint32_t kHostRxOnBit = 0x1;
// Receive control: the whole word is this value in NIC mode.
inline constexpr uint32_t kNicModeRxControl = 0x01000000;

// System control (0x40000054, kCounterControlRegister): 0x100 shuts Port
// A's host paths, 1 shuts Port B's; a write with bit 31 (clear all
// counters) leaves them as they are.
inline constexpr uint32_t kHostPathsClosedA = 0x100;
inline constexpr uint32_t kHostPathsClosedB = 0x001;
constexpr bool HostPathsClosed(uint32_t system_control, int port) {
  return (system_control & (port == 0 ? kHostPathsClosedA : kHostPathsClosedB)) != 0;
}

MacAddress MacFromRegisters(uint32_t high, uint32_t low);

// Where a frame from the PC goes: not a host frame (a command, or 12 bytes
// or fewer), out of Port A (bits 1-0 of byte 6 = 01) or Port B (10), or
// nowhere (00 or 11).
enum class HostSendTarget { NotHostFrame, PortA, PortB, NoPort };
HostSendTarget RouteHostFrame(std::span<const uint8_t> frame);

struct HostReceiveSettings {
  bool on = false;       // host receive bit of the port
  bool closed = false;   // shut by the system control register
  bool nic_mode = false;
  MacAddress mac1{};
  MacAddress mac2{};
};

// Whether a frame received on the port goes up to the PC: addressed to
// one of the host addresses or broadcast (everything in NIC mode), never
// the port's own test traffic.
bool ForwardToHost(const HostReceiveSettings& settings, std::span<const uint8_t> frame, bool test_frame);

}  // namespace zemu
