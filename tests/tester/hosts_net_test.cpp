// Emulated hosts end to end: the tester library connected to the tester
// emulator over veth links, with the switch side of each port link played
// by raw sockets, the Linux kernel and a small DHCP server. A host answers
// ARP and echo requests on the wire, the kernel learns it and gets its
// echo replies, the DHCP client binds against an ordinary server and keeps
// its address when refused, and a router test whose DUT stays silent fails
// after sending its frames.
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "dhcp_test_server.h"
#include "raw_port.h"
#include "test_bed_fixture.h"

using namespace std::chrono_literals;
using testsupport::DhcpTestServer;

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using Ip4 = std::array<uint8_t, 4>;
using Mac = std::array<uint8_t, 6>;

constexpr int kPortA = 0, kPortB = 1;
const Mac kHostMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const Ip4 kHostIp{192, 168, 0, 2};

// ---- Real frames and what becomes of them ---------------------------------------------

uint16_t Be16(const Bytes& f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }
Bytes Slice(const Bytes& f, size_t at, size_t n) { return Bytes(f.begin() + long(at), f.begin() + long(at + n)); }

bool IsArp(const Bytes& f) { return f.size() >= 42 && Be16(f, 12) == 0x0806; }
bool IsUdp(const Bytes& f) { return f.size() >= 42 && Be16(f, 12) == 0x0800 && f[23] == 17; }

// who-has 192.168.0.2 tell 192.168.0.10, as Linux sends it on a veth (42
// bytes, no padding).
const Bytes kArpRequest42{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x06,
                          0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01,
                          0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x02};

// Its answer as it leaves Port A: the library marks the port in the low
// bits of the source's first byte (01 for Port A), and the tester takes the
// mark off again, so the host's own address leaves, as in the ARP sender.
Bytes ArpReplyOnPortA() {
  Bytes f{0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06,
          0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55,
          0xC0, 0xA8, 0x00, 0x02, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0xC0, 0xA8, 0x00, 0x0A};
  f.resize(60, 0);
  return f;
}

// Echo request 192.168.0.10 -> 192.168.0.2 with ICMP checksum F9 FF.
const Bytes kEchoF9FF{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x00, 0x45,
                      0x00, 0x00, 0x2E, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01, 0xA7, 0x3E, 0xC0, 0xA8, 0x00, 0x0A,
                      0xC0, 0xA8, 0x00, 0x02, 0x08, 0x00, 0xF9, 0xFF, 0xFD, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// ---- The test bed -----------------------------------------------------------------------

class HostsNet : public testsupport::TestBedFixture {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    ConnectTestBed("hn");
  }

  static void StartHost(int port, int host, const Ip4& ip, const Mac& mac) {
    ZyTarn301_AutoReply_T config{};
    config.port = uint32_t(port);
    config.hostIndex = uint32_t(host);
    std::memcpy(config.ipv4, ip.data(), 4);
    const uint8_t mask[4] = {255, 255, 255, 0}, gateway[4] = {ip[0], ip[1], ip[2], 1};
    std::memcpy(config.ipv4Mask, mask, 4);
    std::memcpy(config.ipv4Gateway, gateway, 4);
    std::memcpy(config.mac, mac.data(), 6);
    ASSERT_EQ(ZyTarn301_StartAutoReply(config), 1);
  }
};

TEST_F(HostsNet, ArpAndEchoRequestsFromTheSwitchSideAreAnsweredOutOfPortA) {
  ASSERT_NO_FATAL_FAILURE(StartHost(kPortA, 0, kHostIp, kHostMac));

  ASSERT_TRUE(switch_side_[kPortA]->Send(kArpRequest42));
  const auto arp = switch_side_[kPortA]->Next(IsArp, 2000ms);
  ASSERT_TRUE(arp) << "no ARP reply";
  EXPECT_EQ(*arp, ArpReplyOnPortA());

  ASSERT_TRUE(switch_side_[kPortA]->Send(kEchoF9FF));
  const auto echo = switch_side_[kPortA]->Next([](const Bytes& f) { return f.size() > 34 && f[23] == 1; }, 2000ms);
  ASSERT_TRUE(echo) << "no echo reply";
  Bytes expected = kEchoF9FF;
  std::copy(kEchoF9FF.begin() + 6, kEchoF9FF.begin() + 12, expected.begin());
  const uint8_t source[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::copy(source, source + 6, expected.begin() + 6);
  std::copy(kEchoF9FF.begin() + 30, kEchoF9FF.begin() + 34, expected.begin() + 26);
  std::copy(kEchoF9FF.begin() + 26, kEchoF9FF.begin() + 30, expected.begin() + 30);
  expected[34] = 0;  // echo reply
  expected[36] = 0x02;
  expected[37] = 0x00;
  EXPECT_EQ(*echo, expected);

  // Port B has no host: nothing left through it.
  EXPECT_FALSE(switch_side_[kPortB]->Next([](const Bytes&) { return true; }, 200ms));
}

TEST_F(HostsNet, TheKernelOnTheSwitchSideLearnsTheHostAndGetsItsEchoReplies) {
  ASSERT_NO_FATAL_FAILURE(StartHost(kPortA, 0, kHostIp, kHostMac));
  const std::string peer = bed_->port_peer(kPortA);
  ASSERT_EQ(testsupport::RunProgram({"ip", "addr", "add", "192.168.0.1/24", "dev", peer}), 0);

  // A datagram to the host makes the kernel ask for its address.
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(udp, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  std::memcpy(&to.sin_addr, kHostIp.data(), 4);
  const char payload[] = "zytarn";
  EXPECT_EQ(sendto(udp, payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            ssize_t(sizeof payload));
  close(udp);
  std::string neighbours;
  for (auto end = Clock::now() + 3s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
    testsupport::RunProgram({"ip", "neigh", "show", "dev", peer}, &neighbours);
    if (neighbours.find("192.168.0.2 lladdr 02:11:22:33:44:55") != std::string::npos) break;
  }
  EXPECT_NE(neighbours.find("192.168.0.2 lladdr 02:11:22:33:44:55"), std::string::npos) << neighbours;

  // The kernel takes an echo reply only with valid IPv4 and ICMP checksums.
  std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 0";
  const int ping = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  ASSERT_GE(ping, 0) << "no ping socket: " << std::strerror(errno);
  for (uint16_t sequence = 1; sequence <= 3; ++sequence) {
    SCOPED_TRACE(testing::Message() << "sequence " << sequence);
    icmphdr request{};
    request.type = ICMP_ECHO;
    request.un.echo.sequence = htons(sequence);
    uint8_t message[sizeof request + 32];
    std::memcpy(message, &request, sizeof request);
    for (size_t i = sizeof request; i < sizeof message; ++i) message[i] = uint8_t(i * sequence);
    ASSERT_EQ(sendto(ping, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(sizeof message));
    pollfd readable{ping, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 2000), 1) << "no echo reply reached the kernel's ping socket";
    uint8_t reply[256];
    const ssize_t n = recv(ping, reply, sizeof reply, 0);
    ASSERT_EQ(n, ssize_t(sizeof message));
    icmphdr header;
    std::memcpy(&header, reply, sizeof header);
    EXPECT_EQ(header.type, ICMP_ECHOREPLY);
    EXPECT_EQ(ntohs(header.un.echo.sequence), sequence);
    EXPECT_EQ(std::memcmp(reply + sizeof header, message + sizeof request, sizeof message - sizeof request), 0);
  }
  close(ping);
}

TEST_F(HostsNet, DhcpBindsTheHostAndARefusalLeavesTheExportedAddresses) {
  ASSERT_NO_FATAL_FAILURE(StartHost(kPortA, 0, kHostIp, kHostMac));
  const std::string peer = bed_->port_peer(kPortA);
  {
    DhcpTestServer server;
    std::string error;
    ASSERT_TRUE(server.Serve(peer, &error)) << error;
    ASSERT_EQ(ZyTarn301_AutoGetIPv4(kPortA, 0, 3), 1);
    EXPECT_EQ(Bytes(Tarn_MyIPv4[0], Tarn_MyIPv4[0] + 4), (Bytes{10, 77, 0, 50}));
    EXPECT_EQ(Bytes(Tarn_ServerIPv4, Tarn_ServerIPv4 + 4), (Bytes{10, 77, 0, 1}));
    EXPECT_EQ(Bytes(Tarn_GatewayIPv4, Tarn_GatewayIPv4 + 4), (Bytes{10, 77, 0, 1}));
    const auto exchanges = server.Exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].received, DhcpTestServer::kDiscover);
    EXPECT_EQ(exchanges[0].answered, DhcpTestServer::kOffer);
    EXPECT_EQ(exchanges[1].received, DhcpTestServer::kRequest);
    EXPECT_EQ(exchanges[1].answered, DhcpTestServer::kAck);
    EXPECT_EQ(exchanges[1].xid, exchanges[0].xid);
  }

  // A server that offers another address and refuses every request: the
  // bound host keeps what it had, a second host keeps its own address.
  DhcpTestServer::Config refusing;
  refusing.offered_ip = {10, 77, 0, 60};
  refusing.nak_requests = true;
  DhcpTestServer server(refusing);
  std::string error;
  ASSERT_TRUE(server.Serve(peer, &error)) << error;
  ASSERT_NO_FATAL_FAILURE(StartHost(kPortA, 1, {192, 168, 0, 3}, {0x02, 0x11, 0x22, 0x33, 0x44, 0x66}));
  struct Case {
    int host;
    Bytes exported;
  };
  const Case cases[] = {{0, {10, 77, 0, 50}}, {1, {192, 168, 0, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << c.host);
    const size_t before = server.Exchanges().size();
    ASSERT_EQ(ZyTarn301_AutoGetIPv4(kPortA, c.host, 2), 1);
    const uint8_t* mine = Tarn_MyIPv4[c.host];
    EXPECT_EQ(Bytes(mine, mine + 4), c.exported);
    const auto exchanges = server.Exchanges();
    ASSERT_EQ(exchanges.size(), before + 2);
    EXPECT_EQ(exchanges[before].answered, DhcpTestServer::kOffer);
    EXPECT_EQ(exchanges[before + 1].received, DhcpTestServer::kRequest);
    EXPECT_EQ(exchanges[before + 1].answered, DhcpTestServer::kNak);
  }
  EXPECT_EQ(Bytes(Tarn_MyIPv4[0], Tarn_MyIPv4[0] + 4), (Bytes{10, 77, 0, 50}));
}

TEST_F(HostsNet, RouterTestWithASilentDutFailsAfterSendingItsFrames) {
  ZyTarn301_RouterTest_T test{};
  test.wanPort = kPortB;
  test.lanPort = kPortA;
  const uint8_t dut_wan[4] = {172, 16, 0, 1}, server[4] = {172, 16, 0, 10};
  const uint8_t server_mac[6] = {0x02, 0xAA, 0x00, 0x00, 0x00, 0x10};
  const uint8_t lan_gateway[4] = {192, 168, 1, 1}, router_lan_mac[6] = {0x02, 0xBB, 0x00, 0x00, 0x00, 0x01};
  const uint8_t lan_host[4] = {192, 168, 1, 20}, lan_host_mac[6] = {0x02, 0xCC, 0x00, 0x00, 0x00, 0x20};
  std::memcpy(test.dutWanIPv4, dut_wan, 4);
  std::memcpy(test.wanServerIPv4, server, 4);
  std::memcpy(test.wanServerMac, server_mac, 6);
  test.serverUdpPort = 5001;
  std::memcpy(test.lanGatewayIPv4, lan_gateway, 4);
  std::memcpy(test.routerLanMac, router_lan_mac, 6);
  std::memcpy(test.lanHostIPv4, lan_host, 4);
  std::memcpy(test.lanHostMac, lan_host_mac, 6);
  test.lanHostUdpPort = 4000;

  EXPECT_EQ(ZyTarn301_RouterTest(&test), 0);
  EXPECT_EQ(test.resultPort, 0);

  // WAN side: who-has the DUT's WAN address, from the server.
  const auto wan = switch_side_[kPortB]->All(IsArp, 300ms);
  ASSERT_EQ(wan.size(), 1u);
  EXPECT_EQ(Slice(wan[0], 0, 6), Bytes(6, 0xFF));
  EXPECT_EQ(wan[0][6], 0x02) << "Port B's selection bits";
  EXPECT_EQ(Slice(wan[0], 22, 6), Bytes(server_mac, server_mac + 6));
  EXPECT_EQ(Slice(wan[0], 28, 4), Bytes(server, server + 4));
  EXPECT_EQ(Slice(wan[0], 38, 4), Bytes(dut_wan, dut_wan + 4));

  // LAN side: who-has the gateway, to the router, then the flow five times.
  const auto lan = switch_side_[kPortA]->All([](const Bytes&) { return true; }, 300ms);
  ASSERT_EQ(lan.size(), 6u);
  EXPECT_TRUE(IsArp(lan[0]));
  EXPECT_EQ(Slice(lan[0], 0, 6), Bytes(router_lan_mac, router_lan_mac + 6));
  EXPECT_EQ(lan[0][6], 0x02) << "Port A's selection bits taken off";
  EXPECT_EQ(Slice(lan[0], 22, 6), Bytes(lan_host_mac, lan_host_mac + 6));
  EXPECT_EQ(Slice(lan[0], 38, 4), Bytes(lan_gateway, lan_gateway + 4));
  for (size_t i = 1; i < lan.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "flow frame " << i);
    const Bytes& f = lan[i];
    ASSERT_TRUE(IsUdp(f));
    EXPECT_EQ(f.size(), 64u);
    EXPECT_EQ(Slice(f, 0, 6), Bytes(router_lan_mac, router_lan_mac + 6));
    EXPECT_EQ(Slice(f, 26, 4), Bytes(lan_host, lan_host + 4));
    EXPECT_EQ(Slice(f, 30, 4), Bytes(server, server + 4));
    EXPECT_EQ(Be16(f, 34), 4000);
    EXPECT_EQ(Be16(f, 36), 5001);
  }
}

}  // namespace
