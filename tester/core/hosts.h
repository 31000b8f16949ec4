// Emulated hosts: the host table, the host responder that answers ARP, ICMP
// echo and neighbour solicitations for them, the DHCP client of the hosts
// and the server side of the router test, and the checksum routines of
// every frame the library builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ZyTarn301API.h"

namespace zt {

inline constexpr int kHostsPerPort = 64;
inline constexpr int kHostCount = 2 * kHostsPerPort;

// DHCP states of a host entry. Client: discover sent, request sent, bound.
// Router test's WAN host (server side): offer, ack or nak sent.
enum DhcpState : uint8_t {
  kDhcpIdle = 0,
  kDhcpDiscoverSent = 1,
  kDhcpRequestSent = 2,
  kDhcpBound = 4,
  kDhcpServerOffered = 1,
  kDhcpServerAcked = 3,
  kDhcpServerNaked = 5,
};

// Ping parameters of one host; stored only, the library sends no echo
// requests from them.
struct PingRecord {
  std::array<uint8_t, 4> target_ipv4{};
  std::array<uint8_t, 16> target_ipv6{};
  uint8_t count = 4;
  int32_t timeout = 4000;
  int32_t interval = 1000;
};

// Everything the responder shares with the host operations. The receive
// thread and the callers' threads meet here, so every access holds `mutex`.
// Never hold it across a register write: the write waits for a reply that
// the receive thread delivers only after the responder has run.
struct HostTable {
  std::mutex mutex;
  ZyTarn301_HostRxConfig_T entries[kHostCount];
  PingRecord ping[kHostCount];
  // Host (port, host) of a valid port 0-1 and host 0-63.
  ZyTarn301_HostRxConfig_T& Entry(int port, int host) { return entries[port * kHostsPerPort + host]; }
  // The router test in progress: the library's copy of the caller's record,
  // written back when the test returns.
  bool router_test_running = false;
  ZyTarn301_RouterTest_T router_test{};
};

HostTable& Hosts();

// Host (port, host) of the table, or null for a port above 1 or a host
// above 63. Hold Hosts().mutex while using it.
ZyTarn301_HostRxConfig_T* HostEntryLocked(int port, int host);

// A copy of one entry (tests and diagnostics); defaults for a bad index.
ZyTarn301_HostRxConfig_T HostEntry(int port, int host);

// The entry a host has when the library loads.
ZyTarn301_HostRxConfig_T DefaultHostEntry(int port, int host);

// Offered every received frame that is not a capture report, before any
// other handling. 1 when the frame was answered and must not be passed on.
// The frame is only read: every answer is built in a buffer of its own.
int HostResponder(const uint8_t* frame, size_t length);

// An IPv4 address as dotted decimal, for the debug log.
std::wstring DottedIpv4(const uint8_t* address);

// Library load and start: every host, ping record and auto-reply flag back
// to its defaults; no router test.
void ResetHosts();

// ---- Host operations ----------------------------------------------------

// The per-port auto-reply flag and the system control word 0x40000054 made
// from both. 1 when written or unchanged, 0 when the write failed.
int32_t SetAutoReplyPort(int port, bool on);
bool AutoReplyPortOn(int port);

// Starts the DHCP client of a host: a discover out of the port. The result
// of SendPortFrame; 0 for a bad port or host.
int32_t SendDhcpDiscover(int port, int host);

// A frame the responder wants sent once the table is released.
struct PortFrame {
  int port;
  std::vector<uint8_t> bytes;
};

// The responder's DHCP cases, called with Hosts().mutex held. The frame is
// an Ethernet II IPv4 UDP frame of at least `kDhcpMinFrame` bytes.
inline constexpr size_t kDhcpMinFrame = 282;  // through the magic cookie
void OnDhcpFromServer(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out);
void OnDhcpFromClient(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out);

// Auto-reply flags back to their defaults (library start).
void ResetHostOperations();

// ---- Checksums ----------------------------------------------------------

// RFC 1071 checksum of n bytes summed as host-order 16-bit words: stored
// as a host-order value it gives the checksum bytes in network order.
uint16_t InternetChecksum(const uint8_t* bytes, size_t n);

// Ones' complement sum (end-around carry after every addition) of `start`
// and n bytes taken as big-endian 16-bit words; an odd last byte is the
// high byte of a word.
uint16_t OnesComplementSum(uint16_t start, const uint8_t* bytes, size_t n);

// Sum over the IPv6 pseudo header and the ICMPv6 message of an Ethernet II
// IPv6 frame, in network byte order (0xFFFF for a sum of 0); the caller
// stores its complement in bytes 56-57. The message length comes from the
// payload length field, cut to the bytes the frame has.
uint16_t Icmpv6Checksum(const uint8_t* frame, size_t length);

// Stores the IPv4 header checksum (bytes 24-25) of an Ethernet II frame.
void StoreIpv4HeaderChecksum(uint8_t* frame);

// Stores the UDP checksum (bytes 40-41) of an Ethernet II IPv4 frame whose
// UDP datagram of `udp_length` bytes starts at byte 34 (0 is sent as FFFF).
void StoreUdpChecksum(uint8_t* frame, size_t udp_length);

}  // namespace zt
