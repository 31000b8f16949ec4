// What the emulated hosts do on the network: auto reply on and off, the
// DHCP client of a host, ping parameters, and the router test with the
// library acting as the DHCP server of the DUT's WAN side.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "capture.h"
#include "debug_log.h"
#include "hosts.h"
#include "port_services.h"
#include "pump.h"
#include "register_shadows.h"

namespace zt {

namespace {

constexpr uint32_t kAutoReplyControl = 0x40000054;
constexpr uint32_t kHostReceiveFlagsAutoReply = 0x32;

constexpr uint8_t kBroadcastMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kDhcpMagicCookie[4] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kParameterRequestList[4] = {1, 15, 3, 6};  // mask, domain, router, DNS
// The Ethernet source of the router test's DHCP answers.
constexpr uint8_t kDhcpServerMac[6] = {0xD8, 0xFE, 0xE3, 0xC8, 0xC2, 0x7A};
constexpr uint8_t kLeaseTime[4] = {0x00, 0x00, 0x52, 0xC4};  // 21,188 s
constexpr uint8_t kServerSubnetMask[4] = {255, 255, 255, 0};
constexpr uint8_t kDhcpServerOfferHost = 106;

// The options start at 282 and take 3 + 9 + 6 bytes plus 1 for the end mark, so 301 bytes are used
// and the last five stay zero. A longer option list needs a larger frame, because PutOption checks
// no bounds.
constexpr size_t kDiscoverLength = 306;
// A request whose DHCP message is shorter than the 300 bytes of a BOOTP
// message is padded to it.
constexpr size_t kMinRequestLength = 342;
constexpr size_t kMaxRequestLength = 1514;
// The options take 3 + 5 * 6 bytes from 282 on, and with the end mark 316 of these 318 bytes are
// used, so the answer has no room for a further option.
constexpr size_t kServerAnswerLength = 318;

enum DhcpMessageType : int {
  kDhcpDiscover = 1,
  kDhcpOffer = 2,
  kDhcpRequest = 3,
  kDhcpAck = 5,
  kDhcpNak = 6,
};

enum DhcpOption : uint8_t {
  kOptPad = 0,
  kOptSubnetMask = 1,
  kOptRouter = 3,
  kOptDns = 6,
  kOptRequestedAddress = 50,
  kOptLeaseTime = 51,
  kOptMessageType = 53,
  kOptServerId = 54,
  kOptParameterList = 55,
  kOptClientId = 61,
  kOptEnd = 255,
};

std::mutex g_auto_reply_mutex;
bool g_auto_reply_port[2] = {false, false};

// The options of a DHCP message, read only from the bytes that arrived.
struct DhcpOptions {
  bool valid = false;  // magic cookie present
  int message_type = -1;
  // Both pointers lead into the parsed frame and are valid only as long as it is; null means that
  // no usable option was found.
  const uint8_t* requested_address = nullptr;
  const uint8_t* server_id = nullptr;
};

// Walks code, length and value up to the end given by the UDP length, so Ethernet padding behind
// the datagram is not read as options. That length is read before any check, so the caller must
// pass at least 40 bytes. If an option appears twice, the last one counts.
DhcpOptions ParseDhcpOptions(const uint8_t* frame, size_t length) {
  DhcpOptions o;
  // A datagram longer than what arrived was cut on the way.
  const size_t end = 34 + size_t(LoadBE16(frame + 38));
  if (end > length || end < kDhcpMinFrame || std::memcmp(frame + 278, kDhcpMagicCookie, 4) != 0) return o;
  o.valid = true;
  for (size_t i = kDhcpMinFrame; i < end;) {
    const uint8_t code = frame[i];
    if (code == kOptPad) {
      ++i;
      continue;
    }
    if (code == kOptEnd || i + 1 >= end) break;
    const size_t n = frame[i + 1];
    const uint8_t* value = frame + i + 2;
    // An option reaching past the end stops the walk, and what was found before it is kept. At i =
    // 300 with n = 4 the value ends at 306, which is accepted for end = 306 and refused for 305.
    if (i + 2 + n > end) break;
    if (code == kOptMessageType && n >= 1) o.message_type = value[0];
    if (code == kOptRequestedAddress && n >= 4) o.requested_address = value;
    if (code == kOptServerId && n >= 4) o.server_id = value;
    i += 2 + n;
  }
  return o;
}

uint8_t* PutOption(uint8_t* p, uint8_t code, const uint8_t* value, uint8_t n) {
  p[0] = code;
  p[1] = n;
  std::memcpy(p + 2, value, n);
  return p + 2 + n;
}

// Ethernet, IPv4 (no options, protocol UDP) and UDP headers of a DHCP frame
// of `length` bytes; the checksums are stored by the caller at the end.
void PutDhcpHeaders(uint8_t* f, size_t length, const uint8_t* source_mac, uint16_t source_port,
                    uint16_t destination_port) {
  std::memcpy(f, kBroadcastMac, 6);
  std::memcpy(f + 6, source_mac, 6);
  StoreBE16(f + 12, 0x0800);
  f[14] = 0x45;
  StoreBE16(f + 16, uint16_t(length - 14));
  f[23] = 17;
  StoreBE16(f + 34, source_port);
  StoreBE16(f + 36, destination_port);
  StoreBE16(f + 38, uint16_t(length - 34));
}

void StoreDhcpChecksums(uint8_t* f, size_t length) {
  StoreIpv4HeaderChecksum(f);
  StoreUdpChecksum(f, length - 34);
}

// What a host's discover and request share: headers from the host to the
// broadcast address, the BOOTREQUEST with its hardware address, the
// cookie, and the message type and client identifier options. Returns
// where the next option goes.
uint8_t* PutClientMessage(uint8_t* f, size_t length, const uint8_t* mac, uint8_t type) {
  PutDhcpHeaders(f, length, mac, 68, 67);
  std::memset(f + 30, 0xFF, 4);
  const uint8_t boot_request[4] = {1, 1, 6, 0};
  std::memcpy(f + 42, boot_request, 4);
  std::memcpy(f + 70, mac, 6);
  std::memcpy(f + 278, kDhcpMagicCookie, 4);
  uint8_t client_id[7] = {1};
  std::memcpy(client_id + 1, mac, 6);
  uint8_t* p = PutOption(f + 282, kOptMessageType, &type, 1);
  return PutOption(p, kOptClientId, client_id, 7);
}

std::vector<uint8_t> BuildDiscover(const uint8_t* mac, uint32_t xid) {
  std::vector<uint8_t> frame(kDiscoverLength, 0);
  uint8_t* f = frame.data();
  uint8_t* p = PutClientMessage(f, kDiscoverLength, mac, kDhcpDiscover);
  f[18] = 0xA8;  // identification
  f[19] = 0x36;
  f[22] = 0xFA;  // TTL
  StoreLE32(f + 46, xid);
  p = PutOption(p, kOptParameterList, kParameterRequestList, 4);
  *p = kOptEnd;
  StoreDhcpChecksums(f, kDiscoverLength);
  return frame;
}

// The request a host sends for the address an offer made it.
std::vector<uint8_t> BuildRequest(const uint8_t* offer, size_t offer_length, const uint8_t* mac,
                                  const uint8_t* server_id) {
  // The request takes the offer's length within these limits: an offer of 318 bytes leads to 342,
  // one of 590 to 590. The options end at 313, so even the lower limit holds them.
  const size_t length = std::clamp(offer_length, kMinRequestLength, kMaxRequestLength);
  std::vector<uint8_t> frame(length, 0);
  uint8_t* f = frame.data();
  uint8_t* p = PutClientMessage(f, length, mac, kDhcpRequest);
  std::memcpy(f + 18, offer + 18, 5);  // identification, fragment word, TTL
  std::memcpy(f + 46, offer + 46, 4);  // xid
  f[52] = 0x80;                        // broadcast
  p = PutOption(p, kOptRequestedAddress, offer + 58, 4);
  p = PutOption(p, kOptServerId, server_id, 4);
  p = PutOption(p, kOptParameterList, kParameterRequestList, 4);
  *p = kOptEnd;
  StoreDhcpChecksums(f, length);
  return frame;
}

// The target hardware address at 32-37 stays zero because it is what the request asks for. The
// fill covers bytes 42-59 whatever the length, so `length` must be at least 60; with 64, the last
// four bytes stay zero.
std::vector<uint8_t> BuildArpRequest(size_t length, const uint8_t* destination, const uint8_t* mac,
                                     const uint8_t* ip, const uint8_t* target_ip, uint8_t fill_42_59) {
  std::vector<uint8_t> frame(length, 0);
  uint8_t* f = frame.data();
  std::memcpy(f, destination, 6);
  std::memcpy(f + 6, mac, 6);
  const uint8_t arp[10] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01};
  std::memcpy(f + 12, arp, sizeof arp);
  std::memcpy(f + 22, mac, 6);
  std::memcpy(f + 28, ip, 4);
  std::memcpy(f + 38, target_ip, 4);
  std::memset(f + 42, fill_42_59, 18);
  return frame;
}

// Port 0, 1, or both for 255; nothing for any other value.
std::vector<int> SelectedPorts(int port) {
  if (port == 255) return {0, 1};
  if (port == 0 || port == 1) return {port};
  return {};
}

bool ValidHost(int64_t host) { return host >= 0 && host < kHostsPerPort; }

// Waits (pumped) until `done` holds under the host table's lock, at most
// `milliseconds`.
bool WaitForHosts(uint32_t milliseconds, const std::function<bool(HostTable&)>& done) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  auto& table = Hosts();
  for (;;) {
    {
      // The lock is dropped before each sleep so that the DHCP handlers can change the entries
      // being waited for. The test comes before the deadline check, so a wait of 0 ms still looks
      // once.
      std::lock_guard lock(table.mutex);
      if (done(table)) return true;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // The cast cuts fractions of a millisecond, so 1 is added: with 0.4 ms left this sleeps 1 ms
    // instead of spinning on 0, and with 50 ms left the cap makes it 10.
    PumpedSleep(uint32_t(std::min<int64_t>(
        10, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1)));
  }
}

// Hosts beyond the first share the port's receive filter through these
// marker bytes.
void MarkSharedFilter(ZyTarn301_HostRxConfig_T& e, int host) {
  if (host == 0) return;
  e.hostMac1[0] = 0x00;
  e.hostMac2[0] = 0x3F;
}

// Fills the host's table entry under the lock, then hands a copy to the receive configuration
// after releasing it. The receiver is started last, once the entry and the port's auto reply have
// been set.
void StartAutoReplyOn(int port, int host, const ZyTarn301_AutoReply_T& config) {
  ZyTarn301_HostRxConfig_T entry;
  {
    std::lock_guard lock(Hosts().mutex);
    auto* e = HostEntryLocked(port, host);
    e->port = uint32_t(port);
    e->hostIndex = uint8_t(host);
    e->autoReply = 1;
    e->hostFlags = kHostReceiveFlagsAutoReply;
    e->dhcpOffer = e->dhcpAck = 0;
    std::memcpy(e->ipv4, config.ipv4, 4);
    std::memcpy(e->ipv4Mask, config.ipv4Mask, 4);
    std::memcpy(e->ipv4Gateway, config.ipv4Gateway, 4);
    std::memcpy(e->hostMac1, config.mac, 6);
    std::memcpy(e->hostMac2, config.mac, 6);
    e->hostBit8 = 1;
    // Has to follow the MAC copies above, which would otherwise overwrite the marker bytes.
    MarkSharedFilter(*e, host);
    entry = *e;
  }
  ZyTarn301_SetHostRxConfiguration(entry);
  SetAutoReplyPort(port, true);
  SetAutoReplyReceiveBit(port, true);
  ZyTarn301_StartHostRx(port);
}

void StopAutoReplyOn(int port, int host) {
  ZyTarn301_HostRxConfig_T entry;
  {
    std::lock_guard lock(Hosts().mutex);
    auto* e = HostEntryLocked(port, host);
    e->port = uint32_t(port);
    e->autoReply = 0;
    e->hostFlags = 0;
    e->dhcpOffer = e->dhcpAck = 0;
    MarkSharedFilter(*e, host);
    entry = *e;
  }
  ZyTarn301_SetHostRxConfiguration(entry);
  SetAutoReplyPort(port, false);
  SetAutoReplyReceiveBit(port, false);
  ZyTarn301_StopHostRx(port);
}

// Common end of a router test. The results are copied out and the running flag is cleared under
// one lock, so a new test cannot replace table.router_test before the caller has its values.
int32_t FinishRouterTest(ZyTarn301_RouterTest_T* caller, int32_t result) {
  auto& table = Hosts();
  std::lock_guard lock(table.mutex);
  *caller = table.router_test;
  table.router_test_running = false;
  return result;
}

// Works on the copy in table.router_test, which OnDhcpFromClient updates during the waits. The WAN
// side is set up first, then the LAN side, then a UDP flow goes from the LAN host to the WAN
// server. The table lock is not held while sleeping or sending. Each return goes through
// FinishRouterTest; a path that skipped it would leave router_test_running set and block later
// tests.
int32_t RunRouterTest(ZyTarn301_RouterTest_T* caller) {
  auto& table = Hosts();
  int wan = 0, lan = 0;
  bool wan_dhcp = false, lan_dhcp = false;
  uint32_t wan_timeout = 0, lan_timeout = 0;
  {
    std::lock_guard lock(table.mutex);
    const auto& t = table.router_test;
    wan = t.wanPort, lan = t.lanPort;
    wan_dhcp = t.wanByDhcp == 1, lan_dhcp = t.lanByDhcp == 1;
    // Rounded down to whole tenths of a second: 2550 ms becomes 2500, and 99 becomes 0, which
    // leaves a single look at the table.
    wan_timeout = t.wanDhcpTimeout / 100 * 100u, lan_timeout = t.lanDhcpTimeout / 100 * 100u;
  }

  ZyTarn301_SYS_SetNICMode(wan, 0);
  PumpedSleep(ScaledMs(100));
  {
    std::lock_guard lock(table.mutex);
    auto& t = table.router_test;
    auto& w = table.Entry(wan, 0);
    std::memcpy(w.ipv4, t.wanServerIPv4, 4);
    std::memcpy(w.hostMac1, t.wanServerMac, 6);
    w.autoReply = 1;
    if (wan_dhcp) {
      // The DUT's WAN address is what this test's server gives it.
      w.dhcpActive = 1;
      // OnDhcpFromClient ignores the DUT until dhcpActive is set. Resetting the state and
      // dutWanIPv4 keeps values of an earlier run from ending the wait below.
      w.dhcpOffer = w.dhcpAck = 0;
      w.dhcpState = kDhcpIdle;
      std::memset(t.dutWanIPv4, 0, 4);
    }
  }

  if (wan_dhcp) {
    // An offer makes dutWanIPv4 nonzero but sets kDhcpServerOffered, and a NAK zeroes the address
    // again, so it takes an acknowledged request to end this wait.
    const bool served = WaitForHosts(wan_timeout, [wan](HostTable& tb) {
      static constexpr uint8_t kZero[4] = {};
      return std::memcmp(tb.router_test.dutWanIPv4, kZero, 4) != 0 &&
             tb.Entry(wan, 0).dhcpState != kDhcpServerOffered;
    });
    if (!served) return FinishRouterTest(caller, 0);
    std::lock_guard lock(table.mutex);
    // OnDhcpFromClient kept the acknowledged DUT address in ipv4Gateway of the WAN entry.
    std::memcpy(table.router_test.dutWanIPv4, table.Entry(wan, 0).ipv4Gateway, 4);
    DebugLine() << "WAN Gateway IP:" << DottedIpv4(table.router_test.dutWanIPv4);
  }

  std::vector<uint8_t> wan_arp;
  {
    std::lock_guard lock(table.mutex);
    const auto& t = table.router_test;
    wan_arp = BuildArpRequest(60, kBroadcastMac, t.wanServerMac, t.wanServerIPv4, t.dutWanIPv4, 0);
  }
  SendPortFrame(wan, wan_arp.data(), wan_arp.size());

  ZyTarn301_SYS_SetNICMode(lan, 0);
  PumpedSleep(ScaledMs(100));

  if (lan_dhcp) {
    {
      std::lock_guard lock(table.mutex);
      std::memset(table.router_test.lanHostIPv4, 0, 4);
      // The discover goes out with the LAN host's own address.
      std::memcpy(table.Entry(lan, 0).hostMac1, table.router_test.lanHostMac, 6);
    }
    // Called without the lock, which it takes itself. It also moves the state to
    // kDhcpDiscoverSent, so a lease bound before the test cannot satisfy the wait.
    SendDhcpDiscover(lan, 0);
    const bool bound =
        WaitForHosts(lan_timeout, [lan](HostTable& tb) { return tb.Entry(lan, 0).dhcpState == kDhcpBound; });
    if (!bound) return FinishRouterTest(caller, 0);
    std::lock_guard lock(table.mutex);
    auto& t = table.router_test;
    const auto& l = table.Entry(lan, 0);
    std::memcpy(t.lanHostIPv4, l.ipv4, 4);
    std::memcpy(t.lanGatewayIPv4, l.ipv4Gateway, 4);
    DebugLine() << "Get LAN IP:" << DottedIpv4(t.lanHostIPv4);
  }

  std::vector<uint8_t> lan_arp, flow(64, 0);
  {
    std::lock_guard lock(table.mutex);
    const auto& t = table.router_test;
    auto& l = table.Entry(lan, 0);
    std::memcpy(l.hostMac1, t.lanHostMac, 6);
    std::memcpy(l.ipv4, t.lanHostIPv4, 4);
    l.autoReply = 1;
    lan_arp = BuildArpRequest(60, t.routerLanMac, t.lanHostMac, t.lanHostIPv4, t.lanGatewayIPv4, 0);

    uint8_t* f = flow.data();
    std::memcpy(f, t.routerLanMac, 6);
    std::memcpy(f + 6, t.lanHostMac, 6);
    // The IP total length 0x002E is 46: 20 bytes of header plus 26 of UDP, which are 8 of header
    // and 18 zero data bytes. With the Ethernet header that makes 60, so the last four bytes of
    // the frame lie outside the datagram.
    const uint8_t ip[10] = {0x08, 0x00, 0x45, 0x00, 0x00, 0x2E, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(f + 12, ip, sizeof ip);
    f[22] = 0x80;  // TTL
    f[23] = 17;
    std::memcpy(f + 26, t.lanHostIPv4, 4);
    std::memcpy(f + 30, t.wanServerIPv4, 4);
    StoreIpv4HeaderChecksum(f);
    StoreBE16(f + 34, t.lanHostUdpPort);
    StoreBE16(f + 36, t.serverUdpPort);
    StoreBE16(f + 38, 26);
    StoreUdpChecksum(f, 26);
  }
  SendPortFrame(lan, lan_arp.data(), lan_arp.size());
  PumpedSleep(ScaledMs(100));
  for (int i = 0; i < 5; ++i) SendPortFrame(lan, flow.data(), flow.size());

  ZyTarn301_SYS_SetNICMode(wan, 0);
  {
    std::lock_guard lock(table.mutex);
    table.Entry(wan, 0).autoReply = 1;
  }
  PumpedSleep(ScaledMs(100));
  PumpedSleep(ScaledMs(100));

  uint16_t result_port;
  {
    std::lock_guard lock(table.mutex);
    result_port = table.router_test.resultPort;
  }
  // ZyTarn301_RouterTest cleared resultPort at the start, so 0 means that nothing was recorded for
  // this run; 0xFFFF counts as a failure too.
  return FinishRouterTest(caller, result_port != 0 && result_port != 0xFFFF ? 1 : 0);
}

}  // namespace

// Switches auto reply for one port while keeping the other's setting, since both share one
// register value. Asking for the state already held returns 1 without a write.
int32_t SetAutoReplyPort(int port, bool on) {
  if (port != 0 && port != 1) return 0;
  std::lock_guard lock(g_auto_reply_mutex);
  if (g_auto_reply_port[port] == on) return 1;
  g_auto_reply_port[port] = on;
  Shadows().receive_config[port] &= ~0x100u;
  // A set bit turns a port off: both off gives 0x1101, port 0 alone on gives 0x1001, and both on
  // gives 0x1000.
  const uint32_t value = 0x1000 + (g_auto_reply_port[0] ? 0 : 0x100) + (g_auto_reply_port[1] ? 0 : 1);
  int32_t pair[2] = {int32_t(kAutoReplyControl), int32_t(value)};
  // Written with the mutex held, so changes to the two ports go out in the order in which their
  // values were computed.
  return ZT3_GenW(1, pair) ? 1 : 0;
}

bool AutoReplyPortOn(int port) {
  if (port != 0 && port != 1) return false;
  std::lock_guard lock(g_auto_reply_mutex);
  return g_auto_reply_port[port];
}

void ResetHostOperations() {
  std::lock_guard lock(g_auto_reply_mutex);
  g_auto_reply_port[0] = g_auto_reply_port[1] = false;
}

int32_t SendDhcpDiscover(int port, int host) {
  if ((port != 0 && port != 1) || !ValidHost(host)) return 0;
  std::random_device random;
  const uint32_t xid = random();
  std::vector<uint8_t> frame;
  {
    std::lock_guard lock(Hosts().mutex);
    auto* e = HostEntryLocked(port, host);
    // The entry is armed before the frame is sent, so an offer that comes back at once already
    // finds its xid. Clearing both flags restarts the exchange.
    e->dhcpActive = 1;
    e->dhcpState = kDhcpDiscoverSent;
    e->dhcpXid = xid;
    e->dhcpOffer = e->dhcpAck = 0;
    frame = BuildDiscover(e->hostMac1, xid);
  }
  DebugLine() << "(API)Send DHCP Discover";
  return SendPortFrame(port, frame.data(), frame.size());
}

// Replies of a DHCP server to the hosts' clients.
void OnDhcpFromServer(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out) {
  if (frame[42] != 2) return;  // not a BOOTREPLY
  const DhcpOptions options = ParseDhcpOptions(frame, length);
  if (!options.valid) return;
  const uint32_t xid = LoadLE32(frame + 46);
  // Servers name themselves in option 54; siaddr is only the next server.
  const uint8_t* server = options.server_id ? options.server_id : frame + 62;
  // The caller must hold table.mutex, as no lock is taken here; requests are queued in `out`
  // instead of being sent. On each port the first active host with this xid takes the reply. The
  // breaks leave only the host loop, so the other port is looked at too.
  for (int port = 0; port < 2; ++port) {
    for (int host = 0; host < kHostsPerPort; ++host) {
      auto& e = table.Entry(port, host);
      if (!e.dhcpActive || e.dhcpXid != xid) continue;
      if (!e.dhcpOffer) {
        if (options.message_type != kDhcpOffer) break;
        e.dhcpOffer = 1;
        e.dhcpState = kDhcpRequestSent;
        out.push_back({port, BuildRequest(frame, length, e.hostMac1, server)});
      } else if (!e.dhcpAck) {
        // Once an offer was taken, a second one matches neither branch, so the host requests from
        // one server only. After the ACK, dhcpAck keeps later messages from changing the lease.
        if (options.message_type == kDhcpAck) {
          e.dhcpState = kDhcpBound;
          e.dhcpAck = 1;
          std::memcpy(e.ipv4, frame + 58, 4);
          std::memcpy(e.dhcpServer, server, 4);
          std::memcpy(e.ipv4Gateway, frame + 26, 4);
        } else if (options.message_type == kDhcpNak) {
          // Refused: the client starts over with a new discover.
          e.dhcpState = kDhcpIdle;
          // Replies are ignored from here on until SendDhcpDiscover sets this flag again.
          e.dhcpActive = 0;
          e.dhcpOffer = 0;
        }
      }
      break;
    }
  }
}

// The DUT's DHCP client on the router test's WAN side.
void OnDhcpFromClient(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out) {
  if (!table.router_test_running || frame[42] != 1) return;
  auto& test = table.router_test;
  const int wan = test.wanPort;
  auto& w = table.Entry(wan, 0);
  if (!w.dhcpActive) return;
  const DhcpOptions options = ParseDhcpOptions(frame, length);
  if (!options.valid) return;
  const uint8_t* server = test.wanServerIPv4;
  uint8_t answer_type;
  uint8_t yiaddr[4] = {};
  if (options.message_type == kDhcpDiscover) {
    answer_type = kDhcpOffer;
    // The offer takes the server's first three bytes and the fixed host number: a server ending in
    // .5.1 offers the address ending in .5.106.
    std::memcpy(yiaddr, server, 3);
    yiaddr[3] = kDhcpServerOfferHost;
    w.dhcpState = kDhcpServerOffered;
  } else if (options.message_type == kDhcpRequest && options.requested_address) {
    // An address that shares the server's first three bytes is accepted even if it is not the one
    // offered, in line with kServerSubnetMask. A DUT asking for .5.20 from a server at .5.1 gets
    // .5.20.
    if (std::memcmp(options.requested_address, server, 3) == 0) {
      answer_type = kDhcpAck;
      std::memcpy(yiaddr, options.requested_address, 4);
      std::memcpy(w.ipv4Gateway, yiaddr, 4);
      w.dhcpState = kDhcpServerAcked;
    } else {
      // yiaddr is still zero here, so the copy below also wipes an earlier offer from dutWanIPv4.
      answer_type = kDhcpNak;
      w.dhcpState = kDhcpServerNaked;
    }
  } else {
    return;
  }
  std::memcpy(test.dutWanIPv4, yiaddr, 4);

  std::vector<uint8_t> answer(kServerAnswerLength, 0);
  uint8_t* f = answer.data();
  // Keeps the client's xid and hardware address, by which it recognises the answer. The server's
  // own fields are written over this copy, so it has to come first.
  std::memcpy(f + 14, frame + 14, 278 - 14);  // the client's headers and BOOTP fields
  PutDhcpHeaders(f, kServerAnswerLength, kDhcpServerMac, 67, 68);
  std::memcpy(f + 26, server, 4);
  f[42] = 2;  // BOOTREPLY
  std::memcpy(f + 58, yiaddr, 4);
  std::memcpy(f + 278, kDhcpMagicCookie, 4);
  uint8_t* p = PutOption(f + 282, kOptMessageType, &answer_type, 1);
  p = PutOption(p, kOptServerId, server, 4);
  p = PutOption(p, kOptLeaseTime, kLeaseTime, 4);
  p = PutOption(p, kOptSubnetMask, kServerSubnetMask, 4);
  p = PutOption(p, kOptRouter, server, 4);
  p = PutOption(p, kOptDns, server, 4);
  *p = kOptEnd;
  StoreDhcpChecksums(f, kServerAnswerLength);
  out.push_back({wan, std::move(answer)});
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_StartAutoReply(ZyTarn301_AutoReply_T config) {
  const int host = uint8_t(config.hostIndex);
  if (!ValidHost(host)) return 0;
  // 255 selects both ports; another value above 1 gives an empty list, so nothing is done and the
  // result is still 1.
  for (int port : SelectedPorts(uint8_t(config.port))) StartAutoReplyOn(port, host, config);
  return 1;
}

ZYTARN_API int32_t ZyTarn301_StopAutoReply(int32_t port, int32_t host) {
  if (!ValidHost(host)) return 0;
  for (int p : SelectedPorts(port)) StopAutoReplyOn(p, host);
  return 1;
}

ZYTARN_API int32_t ZyTarn301_AutoGetIPv4(int32_t port, int32_t host, int32_t waitSeconds) {
  if (!ValidHost(host)) return 0;
  const std::vector<int> ports = SelectedPorts(port);
  if (ports.empty()) return 1;
  for (int p : ports) SendDhcpDiscover(p, host);

  int bound_port = -1;
  // With both ports selected the wait ends at the first lease, and port 0 wins if both are bound
  // at the same look.
  auto find_bound = [&](HostTable& table) {
    for (int p : ports)
      if (table.Entry(p, host).dhcpState == kDhcpBound) {
        bound_port = p;
        return true;
      }
    return false;
  };
  // The clamp turns a negative wait into a single look and keeps the product within 32 bits: 86400
  // s is 86,400,000 ms.
  WaitForHosts(uint32_t(std::clamp<int64_t>(waitSeconds, 0, 86400) * 1000), find_bound);

  auto& table = Hosts();
  std::lock_guard lock(table.mutex);
  // Without a lease in time, the first selected port's entry is copied as it stands and the result
  // is still 1. The server and gateway globals are not indexed by host, so the latest call
  // determines them.
  const auto& e = table.Entry(bound_port >= 0 ? bound_port : ports.front(), host);
  std::memcpy(Tarn_MyIPv4[host], e.ipv4, 4);
  std::memcpy(Tarn_ServerIPv4, e.dhcpServer, 4);
  std::memcpy(Tarn_GatewayIPv4, e.ipv4Gateway, 4);
  return 1;
}

ZYTARN_API int32_t ZyTarn301_StartPing(ZyTarn301_PingConfig_T config) {
  const int host = uint8_t(config.hostIndex);
  if (!ValidHost(host)) return 0;
  for (int port : SelectedPorts(uint8_t(config.port))) {
    std::vector<uint8_t> arp;
    {
      auto& table = Hosts();
      std::lock_guard lock(table.mutex);
      auto& ping = table.ping[port * kHostsPerPort + host];
      std::memcpy(ping.target_ipv4.data(), config.targetIPv4, 4);
      std::memcpy(ping.target_ipv6.data(), config.targetIPv6, 16);
      ping.count = config.count;
      ping.timeout = config.timeout;
      ping.interval = config.interval;
      const auto& e = table.Entry(port, host);
      // The request asks for the gateway's hardware address; the ping target is only stored in the
      // table above.
      arp = BuildArpRequest(64, kBroadcastMac, e.hostMac1, e.ipv4, e.ipv4Gateway, 0xFF);
    }
    SendPortFrame(port, arp.data(), arp.size());
  }
  return 1;
}

ZYTARN_API int32_t ZyTarn301_TxPing(ZyTarn301_PingConfig_T) { return 1; }
ZYTARN_API int32_t ZyTarn301_TxARP(ZyTarn301_PingConfig_T) { return 1; }

ZYTARN_API int32_t ZyTarn301_RouterTest(ZyTarn301_RouterTest_T* test) {
  if (test == nullptr || test->wanPort > 1 || test->lanPort > 1) return 0;
  {
    auto& table = Hosts();
    std::lock_guard lock(table.mutex);
    // One test runs at a time: a second call returns 0 and leaves its struct untouched. The flag
    // and the parameters are set under one lock, so a handler holding it cannot see a running test
    // with old parameters.
    if (table.router_test_running) return 0;
    table.router_test_running = true;
    table.router_test = *test;
    // A port left from an earlier test must not pass for this one's flow.
    table.router_test.resultPort = 0;
  }
  return RunRouterTest(test);
}

}  // extern "C"
