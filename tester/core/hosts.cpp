/*
 * Answers network traffic on behalf of a table of emulated hosts and computes the checksums of
 * frames. HostResponder locks the table, Respond picks a handler from fixed header offsets, and
 * the handler appends finished answers to a vector that is sent only after the lock is released.
 * ARP, echo and neighbour answers go through AnswerOncePerPort, which looks on both ports for a
 * host that owns the address. While a router test runs, ARP replies and short UDP frames also
 * update the shared test record.
 */
#include "hosts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "byte_order.h"
#include "debug_log.h"
#include "port_services.h"

namespace zt {

namespace {

constexpr size_t kMinEthernetFrame = 60;
constexpr uint16_t kEtherTypeArp = 0x0806;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr uint8_t kProtocolIcmp = 1;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kNextHeaderIcmpv6 = 58;
constexpr uint8_t kIcmpEchoRequest = 8;
constexpr uint8_t kIcmpv6NeighbourSolicitation = 135;
constexpr uint8_t kIcmpv6NeighbourAdvertisement = 136;
constexpr uint16_t kDhcpServerPort = 67;
constexpr uint16_t kDhcpClientPort = 68;

// Ethernet, IPv4 over Ethernet: hardware type 1, protocol 0800, sizes 6 and 4.
constexpr uint8_t kArpEthernetIpv4[6] = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04};

// A plain IPv4 header (version 4, no options): the responder reads its
// fields at fixed offsets.
bool IsPlainIpv4(const uint8_t* frame, size_t length) {
  // 34 is the 14-byte Ethernet header plus 20 bytes of IPv4. 0x45 fixes that header size (5 words
  // of 4 bytes), so the ICMP or UDP part starts at byte 34.
  return length >= 34 && LoadBE16(frame + 12) == kEtherTypeIpv4 && frame[14] == 0x45;
}

// Copies the request so that a reply changes only the fields that differ; a 50-byte request
// becomes 60 bytes, the last ten zero.
std::vector<uint8_t> AnswerBuffer(const uint8_t* frame, size_t length) {
  std::vector<uint8_t> answer(std::max(length, kMinEthernetFrame), 0);
  std::memcpy(answer.data(), frame, length);
  return answer;
}

// Offers the auto-reply hosts to `matches` in table order and lets the
// first match of each port build its answer. 1 when any port answered.
template <typename Matches, typename Build>
int AnswerOncePerPort(HostTable& table, std::vector<PortFrame>& out, Matches matches, Build build) {
  int result = 0;
  for (int port = 0; port < 2; ++port) {
    for (int host = 0; host < kHostsPerPort; ++host) {
      const auto& e = table.Entry(port, host);
      if (!e.autoReply || !matches(e)) continue;
      out.push_back({port, build(e)});
      result = 1;
      // Several hosts of a port may hold the same address, as all do by default; without the break
      // each match would answer.
      break;
    }
  }
  return result;
}

int OnArp(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out) {
  if (length < 42 || std::memcmp(frame + 14, kArpEthernetIpv4, sizeof kArpEthernetIpv4) != 0) return 0;
  const uint16_t opcode = LoadBE16(frame + 20);
  const uint8_t* sender_mac = frame + 22;
  const uint8_t* sender_ip = frame + 28;
  const uint8_t* target_ip = frame + 38;
  if (opcode == 1) {
    std::wstring addresses;  // formatted once, logged for every host asked
    auto matches = [&](const ZyTarn301_HostRxConfig_T& e) {
      if (addresses.empty())
        addresses = L"Dest IP = " + DottedIpv4(target_ip) + L", Source IP = " + DottedIpv4(sender_ip);
      DebugLine() << "ARP request packet";
      DebugLine() << addresses;
      return std::memcmp(target_ip, e.ipv4, 4) == 0;
    };
    return AnswerOncePerPort(table, out, matches, [&](const ZyTarn301_HostRxConfig_T& e) {
      std::vector<uint8_t> reply(kMinEthernetFrame, 0);
      std::memcpy(reply.data(), sender_mac, 6);
      std::memcpy(reply.data() + 6, e.hostMac1, 6);
      StoreBE16(reply.data() + 12, kEtherTypeArp);
      std::memcpy(reply.data() + 14, kArpEthernetIpv4, sizeof kArpEthernetIpv4);
      StoreBE16(reply.data() + 20, 2);
      std::memcpy(reply.data() + 22, e.hostMac1, 6);
      std::memcpy(reply.data() + 28, e.ipv4, 4);
      std::memcpy(reply.data() + 32, sender_mac, 6);
      std::memcpy(reply.data() + 38, sender_ip, 4);
      return reply;
    });
  }
  // Replies are only watched, not answered: one addressed to the test's WAN server or LAN host
  // gives the router's MAC in its Ethernet source field, and the 0 below leaves the frame to other
  // handling.
  if (opcode == 2 && table.router_test_running) {
    auto& test = table.router_test;
    if (std::memcmp(target_ip, test.wanServerIPv4, 4) == 0) std::memcpy(test.routerWanMac, frame + 6, 6);
    if (std::memcmp(target_ip, test.lanHostIPv4, 4) == 0) std::memcpy(test.routerLanMac, frame + 6, 6);
  }
  return 0;
}

// The DUT's forwarded test flow arriving on the WAN side.
int OnRouterTestUdp(HostTable& table, const uint8_t* frame) {
  if (!table.router_test_running) return 0;
  DebugLine() << "UDP packets";
  auto& test = table.router_test;
  // Bytes 26 and 30 hold the source and destination addresses, 34 and 36 the ports. The source
  // port is recorded as it arrives here.
  if (std::memcmp(frame + 30, test.wanServerIPv4, 4) == 0 && std::memcmp(frame + 26, test.dutWanIPv4, 4) == 0 &&
      LoadBE16(frame + 36) == test.serverUdpPort)
    test.resultPort = LoadBE16(frame + 34);
  return 0;
}

int OnIcmp(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out) {
  if (frame[34] != kIcmpEchoRequest) return 0;
  auto matches = [frame](const ZyTarn301_HostRxConfig_T& e) { return std::memcmp(frame + 30, e.ipv4, 4) == 0; };
  return AnswerOncePerPort(table, out, matches, [&](const ZyTarn301_HostRxConfig_T& e) {
    std::vector<uint8_t> reply = AnswerBuffer(frame, length);
    uint8_t* r = reply.data();
    r[34] = 0;  // echo reply
    // The type byte fell by 8 in the high half of the first word.
    uint32_t sum = uint32_t(LoadBE16(r + 36)) + 0x0800;
    // Raises the checksum by what the type lost and folds the carry: 0xF800 becomes 0x10000, then
    // 0x0001. The payload need not be summed again.
    sum = (sum & 0xFFFF) + (sum >> 16);
    StoreBE16(r + 36, uint16_t(sum));
    std::memcpy(r, frame + 6, 6);
    std::memcpy(r + 6, e.hostMac1, 6);
    // Source and destination swap places: the header checksum stays valid.
    std::memcpy(r + 30, frame + 26, 4);
    std::memcpy(r + 26, e.ipv4, 4);
    return reply;
  });
}

int OnIcmpv6(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out) {
  if (frame[54] != kIcmpv6NeighbourSolicitation) return 0;
  // The answer carries the target link-layer address option at 78-85 and
  // is checksummed over the payload the header announces.
  const size_t payload = LoadBE16(frame + 18);
  // 86 is 54 bytes of Ethernet and IPv6 headers plus 32 of message: 24 fixed and 8 for the option.
  // A solicitation with a smaller payload gets no answer here.
  if (length < 86 || 54 + payload > length || payload < 32) return 0;
  const uint8_t* target = frame + 62;
  auto matches = [target](const ZyTarn301_HostRxConfig_T& e) { return std::memcmp(target, e.ipv6, 16) == 0; };
  return AnswerOncePerPort(table, out, matches, [&](const ZyTarn301_HostRxConfig_T& e) {
    std::vector<uint8_t> reply = AnswerBuffer(frame, length);
    uint8_t* r = reply.data();
    std::memcpy(r, frame + 6, 6);
    std::memcpy(r + 6, e.hostMac1, 6);
    r[54] = kIcmpv6NeighbourAdvertisement;
    r[58] = 0x40;  // solicited
    r[59] = r[60] = r[61] = 0;
    r[78] = 2;  // target link-layer address
    r[79] = 1;
    std::memcpy(r + 80, e.hostMac1, 6);
    std::memcpy(r + 38, frame + 22, 16);
    std::memcpy(r + 22, target, 16);
    // The sum covers the checksum field, so it must be zero first and every other byte final.
    r[56] = r[57] = 0;
    // Icmpv6Checksum returns network byte order and a complement works bit by bit, so the two
    // bytes are copied without a swap: a sum of 0x1234 is stored as ED CB.
    const uint16_t checksum = uint16_t(~Icmpv6Checksum(r, reply.size()));
    std::memcpy(r + 56, &checksum, 2);
    return reply;
  });
}

int Respond(HostTable& table, const uint8_t* frame, size_t length, std::vector<PortFrame>& out) {
  const uint16_t ether_type = LoadBE16(frame + 12);
  if (length > 16 && ether_type == kEtherTypeArp) return OnArp(table, frame, length, out);
  if (IsPlainIpv4(frame, length)) {
    const uint8_t protocol = frame[23];
    // A UDP frame of either length ends here; it is too short for the DHCP case below, which needs
    // 282 bytes.
    if ((length == 60 || length == 64) && protocol == kProtocolUdp) return OnRouterTestUdp(table, frame);
    if (length > 42 && protocol == kProtocolIcmp) return OnIcmp(table, frame, length, out);
  }
  if (length > 78 && ether_type == kEtherTypeIpv6 && frame[20] == kNextHeaderIcmpv6)
    return OnIcmpv6(table, frame, length, out);
  if (length >= kDhcpMinFrame && IsPlainIpv4(frame, length) && frame[23] == kProtocolUdp) {
    const uint16_t source_port = LoadBE16(frame + 34);
    // The result stays 0 even when a DHCP handler queues an answer: HostResponder sends that
    // answer, and its caller still sees the frame as not consumed.
    if (source_port == kDhcpServerPort) OnDhcpFromServer(table, frame, length, out);
    if (source_port == kDhcpClientPort) OnDhcpFromClient(table, frame, length, out);
  }
  return 0;
}

// Works on the table it is given and must not call Hosts(), which runs it while its own static is
// being initialised.
void ResetLocked(HostTable& table) {
  for (int port = 0; port < 2; ++port)
    for (int host = 0; host < kHostsPerPort; ++host) table.Entry(port, host) = DefaultHostEntry(port, host);
  for (auto& p : table.ping) p = PingRecord{};
  table.router_test_running = false;
  table.router_test = ZyTarn301_RouterTest_T{};
}

}  // namespace

HostTable& Hosts() {
  // In static storage, not on the heap: nothing is left behind when the
  // library is unloaded.
  static HostTable table;
  static const bool reset = (ResetLocked(table), true);
  (void)reset;
  return table;
}

// Made when the library loads, so that it outlives the receive thread,
// which a static made later joins at exit.
[[maybe_unused]] static const bool g_hosts_made_at_load = (Hosts(), true);

// Every host starts with the same address, 192.168.0.2. The indexes are not range-checked, and the
// host is cut to 8 bits: 300 gives hostIndex 44.
ZyTarn301_HostRxConfig_T DefaultHostEntry(int port, int host) {
  ZyTarn301_HostRxConfig_T e{};
  e.port = uint32_t(port);
  e.hostIndex = uint8_t(host);
  e.hostBit8 = 1;
  const uint8_t ipv4[4] = {192, 168, 0, 2}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 0, 1};
  std::memcpy(e.ipv4, ipv4, 4);
  std::memcpy(e.ipv4Mask, mask, 4);
  std::memcpy(e.ipv4Gateway, gateway, 4);
  std::memset(e.unused50, 0xFF, sizeof e.unused50);
  std::memset(e.unused82, 0xFF, sizeof e.unused82);
  std::memset(e.unused86, 0xFF, sizeof e.unused86);
  return e;
}

ZyTarn301_HostRxConfig_T* HostEntryLocked(int port, int host) {
  if (port < 0 || port > 1 || host < 0 || host >= kHostsPerPort) return nullptr;
  return &Hosts().Entry(port, host);
}

// Takes the mutex itself, so a caller that already holds it must use HostEntryLocked instead; the
// copy is made before the lock is released.
ZyTarn301_HostRxConfig_T HostEntry(int port, int host) {
  std::lock_guard lock(Hosts().mutex);
  const auto* e = HostEntryLocked(port, host);
  return e ? *e : DefaultHostEntry(port, host);
}

int HostResponder(const uint8_t* frame, size_t length) {
  if (frame == nullptr || length < 14) return 0;
  std::vector<PortFrame> answers;
  int result;
  {
    auto& table = Hosts();
    std::lock_guard lock(table.mutex);
    result = Respond(table, frame, length, answers);
  }
  // Each answer owns its bytes, so neither the table nor the lock is needed any more. The result
  // comes from Respond alone; a failed send does not change it.
  for (const auto& a : answers) SendPortFrame(a.port, a.bytes.data(), a.bytes.size());
  return result;
}

std::wstring DottedIpv4(const uint8_t* address) {
  return std::to_wstring(address[0]) + L"." + std::to_wstring(address[1]) + L"." + std::to_wstring(address[2]) +
         L"." + std::to_wstring(address[3]);
}

void ResetHosts() {
  {
    auto& table = Hosts();
    std::lock_guard lock(table.mutex);
    ResetLocked(table);
  }
  ResetHostOperations();
}

// ---- Checksums ----------------------------------------------------------

uint16_t InternetChecksum(const uint8_t* bytes, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    uint16_t word;
    std::memcpy(&word, bytes + i, 2);
    sum += word;
  }
  if (i < n) sum += bytes[i];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

// Passing one result as the next `start` chains separate pieces, as the UDP and ICMPv6 checksums
// do. Each piece but the last needs an even length, since an odd one is padded on the spot.
uint16_t OnesComplementSum(uint16_t start, const uint8_t* bytes, size_t n) {
  uint32_t sum = start;
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    sum += LoadBE16(bytes + i);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (i < n) {
    sum += uint32_t(bytes[i]) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return uint16_t(sum);
}

uint16_t Icmpv6Checksum(const uint8_t* frame, size_t length) {
  if (length < 54) return 0xFFFF;
  const size_t payload = std::min<size_t>(LoadBE16(frame + 18), length - 54);
  // Length and next header of the pseudo header: a payload of 32 gives 32 + 58 = 90. The two
  // addresses follow as the 32 bytes from offset 22.
  uint32_t start = uint32_t(LoadBE16(frame + 18)) + kNextHeaderIcmpv6;
  start = (start & 0xFFFF) + (start >> 16);
  const uint16_t sum = OnesComplementSum(OnesComplementSum(uint16_t(start), frame + 22, 32), frame + 54, payload);
  return sum == 0 ? 0xFFFF : htons(sum);
}

void StoreIpv4HeaderChecksum(uint8_t* frame) {
  frame[24] = frame[25] = 0;
  const uint16_t checksum = InternetChecksum(frame + 14, 20);
  std::memcpy(frame + 24, &checksum, 2);
}

void StoreUdpChecksum(uint8_t* frame, size_t udp_length) {
  frame[40] = frame[41] = 0;
  uint8_t pseudo[4] = {0, kProtocolUdp, 0, 0};
  StoreBE16(pseudo + 2, uint16_t(udp_length));
  // The two IPv4 addresses at 26-33 belong to the pseudo header and must be in place before the
  // call, as must the ports, length and payload.
  uint16_t sum = OnesComplementSum(0, frame + 26, 8);
  sum = OnesComplementSum(sum, pseudo, sizeof pseudo);
  sum = OnesComplementSum(sum, frame + 34, udp_length);
  const uint16_t checksum = uint16_t(~sum);
  // In UDP over IPv4 a stored 0 means that no checksum was made, hence the FFFF.
  StoreBE16(frame + 40, checksum == 0 ? 0xFFFF : checksum);
}

}  // namespace zt
