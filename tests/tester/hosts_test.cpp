// Emulated hosts against an in-memory tester: the answers of the host
// responder (ARP, ICMP echo, neighbour solicitation), the checksum
// routines, auto reply on and off, the DHCP client of a host against a
// small DHCP server, the router test's DHCP server side and the router test
// itself with a DUT that stays silent or forwards the flow. Truncated and
// malformed frames must be dropped without reading past their end.
#include "hosts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "dhcp_test_server.h"
#include "fake_link.h"
#include "library_state.h"
#include "receive_path.h"
#include "register_shadows.h"

using testsupport::Bytes;
using testsupport::DhcpTestServer;

namespace {

// Feeds hand-built Ethernet frames to the host code and compares what the fake link recorded with
// bytes or fields worked out here. Many tests call the responder directly through Respond on their
// own thread, while those that call RouteFrames let the receive thread deliver the answers of a
// scripted DUT. The shared state is the table behind zt::Hosts(), guarded by its mutex, and the
// list of sent frames, which a test clears before the step it wants to measure. A DHCP test has to
// begin with a discover, since the replies must carry that transaction's id. The fixed offsets
// assume untagged Ethernet (14 bytes) and a 20-byte IPv4 header.
constexpr uint32_t kAutoReplyControl = 0x40000054;

using Mac = std::array<uint8_t, 6>;
using Ip4 = std::array<uint8_t, 4>;

// The two low bits of the first byte get replaced when a frame leaves a port: 0x02 goes out as
// 0x01 on port A and as 0x02 on port B. A comparison of byte 6 therefore needs the port, while
// addresses inside the payload stay unmarked.
const Mac kHostMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// Must stay equal to the target address in kArpRequest42 and the destination in the two echo
// requests, or the responder tests find no matching host.
const Ip4 kHostIp{192, 168, 0, 2};

// ---- Real frames -------------------------------------------------------------

// who-has 192.168.0.2 tell 192.168.0.10, as Linux sends it on a veth (42
// bytes, no padding).
const Bytes kArpRequest42{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x06,
                          0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01,
                          0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x02};

// Takes the frame by value, so the caller's copy keeps its length. A length below the current size
// would cut the frame instead of padding it.
Bytes Padded(Bytes f, size_t length) {
  f.resize(length, 0);
  return f;
}

// The answer to the request above from a host 02:11:22:33:44:55 at
// 192.168.0.2 on Port A (01 in the low bits of byte 6).
const Bytes kArpReplyPortA = Padded(
    {0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06, 0x00, 0x01, 0x08,
     0x00, 0x06, 0x04, 0x00, 0x02, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC0, 0xA8, 0x00, 0x02, 0x3A, 0x5B,
     0x7C, 0x9D, 0xAE, 0x01, 0xC0, 0xA8, 0x00, 0x0A},
    60);

// Echo request 192.168.0.10 -> 192.168.0.2, 18 bytes of zero data; ICMP
// checksum F9 FF (identifier FDFF) ...
const Bytes kEchoF9FF{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x00, 0x45,
                      0x00, 0x00, 0x2E, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01, 0xA7, 0x3E, 0xC0, 0xA8, 0x00, 0x0A,
                      0xC0, 0xA8, 0x00, 0x02, 0x08, 0x00, 0xF9, 0xFF, 0xFD, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// ... and F7 FF (identifier 0).
const Bytes kEchoF7FF{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x08, 0x00, 0x45,
                      0x00, 0x00, 0x2E, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01, 0xA7, 0x3E, 0xC0, 0xA8, 0x00, 0x0A,
                      0xC0, 0xA8, 0x00, 0x02, 0x08, 0x00, 0xF7, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Neighbour solicitation fe80::10 -> ff02::1:ff00:2 for 2001:db8::2 with a
// source link-layer address option (86 bytes) ...
const Bytes kSolicitation86{
    0x33, 0x33, 0xFF, 0x00, 0x00, 0x02, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x86, 0xDD, 0x60, 0x00, 0x00, 0x00,
    0x00, 0x20, 0x3A, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x02,
    0x87, 0x00, 0xE8, 0x56, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x0D, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01};
// ... and without it (78 bytes).
const Bytes kSolicitation78{
    0x33, 0x33, 0xFF, 0x00, 0x00, 0x02, 0x3A, 0x5B, 0x7C, 0x9D, 0xAE, 0x01, 0x86, 0xDD, 0x60, 0x00, 0x00, 0x00,
    0x00, 0x18, 0x3A, 0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x10, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x02,
    0x87, 0x00, 0x4E, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x20, 0x01, 0x0D, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
// The same 16 bytes as the target field at offset 62 of both solicitations. Tests copy it into a
// host entry to make that host the owner of the address.
const uint8_t kSolicitedTarget[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};

// ---- Independent checks --------------------------------------------------------

uint16_t Be16(const Bytes& f, size_t at) { return uint16_t((f[at] << 8) | f[at + 1]); }

// Adds big-endian 16-bit words without folding, so that partial sums over separate ranges can be
// added before one final Fold. An odd last byte counts as the high byte of a word: 12 34 56 gives
// 0x1234 + 0x5600 = 0x6834. Only the last range summed may have an odd length, as a later one
// would be misaligned.
uint32_t SumBe(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i + 1 < n; i += 2) s += uint32_t((p[i] << 8) | p[i + 1]);
  if (n & 1) s += uint32_t(p[n - 1]) << 8;
  return s;
}
// Adds the carries back into the low 16 bits until none is left. One pass is not enough: 0x1FFFF
// becomes 0xFFFF + 1 = 0x10000, and only the second pass yields 0x0001.
uint16_t Fold(uint32_t s) {
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return uint16_t(s);
}
// Summing a header together with its own stored checksum gives 0xFFFF when the checksum is right,
// so the field needs no zeroing first. The length is fixed at 20 bytes, so a header with options
// cannot be checked here.
bool Ipv4HeaderValid(const Bytes& f) { return Fold(SumBe(&f[14], 20)) == 0xFFFF; }
// Checks the UDP checksum over the pseudo header (both addresses from offset 26, protocol 17, UDP
// length) and the datagram at offset 34. The length enters twice, once in the pseudo header and
// once as a field of the UDP header itself. The frame must have at least 40 bytes, because the
// length is read before it is compared with the size.
bool UdpValid(const Bytes& f) {
  const size_t n = Be16(f, 38);
  if (34 + n > f.size()) return false;
  return Fold(SumBe(&f[26], 8) + 17 + uint32_t(n) + SumBe(&f[34], n)) == 0xFFFF;
}
// The IPv6 counterpart: 32 bytes of addresses from offset 22, the payload length, next header 58
// and the message at offset 54. It expects no extension headers, and the frame must hold the whole
// payload that its length field claims.
bool Icmpv6Valid(const Bytes& f) {
  const size_t n = Be16(f, 18);
  return Fold(SumBe(&f[22], 32) + uint32_t(n) + 58 + SumBe(&f[54], n)) == 0xFFFF;
}

// DHCP options of an Ethernet II frame, by code.
std::map<uint8_t, Bytes> DhcpOptions(const Bytes& f) {
  // Options start at 282 = 14 Ethernet + 20 IPv4 + 8 UDP + 236 fixed BOOTP bytes + 4 cookie bytes.
  // If a code occurs twice, the later value replaces the earlier one. Option lengths must stay
  // inside the frame.
  std::map<uint8_t, Bytes> out;
  for (size_t i = 282; i + 1 < f.size() && f[i] != 255;) {
    // Code 0 is a pad of a single byte without a length, so it must not be stepped over like a
    // normal option.
    if (f[i] == 0) {
      ++i;
      continue;
    }
    out[f[i]] = Bytes(f.begin() + long(i) + 2, f.begin() + long(i) + 2 + f[i + 1]);
    // Two bytes for code and length plus the value: option 53 with length 1 at 282 puts the next
    // option at 285.
    i += 2 + f[i + 1];
  }
  return out;
}

Bytes B(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }
Bytes Slice(const Bytes& f, size_t at, size_t n) { return Bytes(f.begin() + long(at), f.begin() + long(at + n)); }

// The first source byte as SendPortFrame marks it for the port.
uint8_t PortMarked(uint8_t byte, int port) { return uint8_t((byte & ~3) | (1 << port)); }

// Library switches the pump hook uses to hold a wait until the receive
// thread has seen the DUT's answer.
std::atomic<bool> g_hold_for_result{false};
// Runs inside the library's wait. It does nothing until the DUT script raises the flag, then polls
// for up to five seconds, so a result that never arrives ends in a failed expectation and not in a
// hang.
void HoldUntilResultPort() {
  if (!g_hold_for_result) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up) {
    {
      // The lock covers only the check and is released before the sleep, otherwise the receive
      // thread could not store the port this loop is waiting for.
      std::lock_guard lock(zt::Hosts().mutex);
      if (zt::Hosts().router_test.resultPort != 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lowered after success and after giving up alike, so later pump calls return at once until
  // another flow frame raises it again.
  g_hold_for_result = false;
}

// Fixture that puts a scripted DUT behind the fake link. Frames the library sends go either to the
// emulated tester or to the DUT function, and the helpers pick the two kinds apart again
// afterwards.
class HostsTest : public testsupport::FakeLinkTest {
 protected:
  using Dut = std::function<std::vector<Bytes>(const Bytes& port_frame)>;

  // The mode, the register shadows and the host table are global, so they are put into a known
  // state before each test. Stale shadows or port flags could change which register writes a test
  // sees.
  void SetUp() override {
    FakeLinkTest::SetUp();
    zt::State().operating_mode = zt::kModePacketGenerator;
    zt::Shadows().Reset();
    zt::ResetHosts();
    shared_->SetResponder([this](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      // EtherType 0xFF03 marks a command to the tester itself. Anything else, including a frame
      // too short to have an EtherType, counts as traffic leaving a port and goes to the DUT.
      if (sent.size() >= 14 && sent[12] == 0xFF && sent[13] == 0x03) return tester_.Responder()(sent);
      Dut dut;
      {
        std::lock_guard lock(dut_mutex_);
        // Copied under the lock and called after it is released, so a DUT function that runs for
        // long or calls SetDut cannot block on this mutex.
        dut = dut_;
      }
      std::vector<testsupport::FakePacketIo::Answer> out;
      // With no DUT set the list stays empty, which is how a test gets a silent device.
      if (dut)
        for (auto& f : dut(sent)) out.push_back({std::move(f), {}});
      return out;
    });
  }
  void TearDown() override {
    // The hook is global too, and leaving it installed would let it run in a later test that knows
    // nothing about it.
    ZyTarn301_SYS_SetPumpHook(nullptr);
    FakeLinkTest::TearDown();
    zt::ResetHosts();
  }

  // Received frames reach the host responder on the receive thread.
  void RouteFrames() {
    // Needed by tests that call an API which waits for the DUT's answer. The others skip it and
    // hand frames to the responder themselves, which keeps them free of thread timing.
    zt::TheTransport().Open(std::make_unique<testsupport::FakePacketIo>(shared_), zt::RouteReceivedFrame, {},
                            zt::ReplyOnlyCompletesItsCommand);
  }
  void SetDut(Dut dut) {
    std::lock_guard lock(dut_mutex_);
    dut_ = std::move(dut);
  }

  // Empties the record only. Host entries, DHCP states and control flags stay as they are, so a
  // test can measure one step in the middle of a sequence.
  void ClearSent() {
    std::lock_guard lock(shared_->mutex);
    shared_->sent.clear();
  }
  // What the library sent out of the tester's ports (not tester commands).
  std::vector<Bytes> PortFrames() {
    std::vector<Bytes> out;
    for (auto& f : Sent())
      if (!(f.size() >= 14 && f[12] == 0xFF && f[13] == 0x03)) out.push_back(f);
    return out;
  }
  // Values written to one register, taken from the recorded tester commands. ClearSent removes
  // those as well, so only writes since the last clear are seen.
  std::vector<uint32_t> Writes(uint32_t address) { return testsupport::WritesTo(Sent(), address); }

  static void StartHost(uint32_t port, uint32_t host, const Ip4& ip, const Mac& mac) {
    ZyTarn301_AutoReply_T c{};
    c.port = port;
    c.hostIndex = host;
    std::memcpy(c.ipv4, ip.data(), 4);
    const uint8_t mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 0, 1};
    std::memcpy(c.ipv4Mask, mask, 4);
    std::memcpy(c.ipv4Gateway, gateway, 4);
    std::memcpy(c.mac, mac.data(), 6);
    ASSERT_EQ(ZyTarn301_StartAutoReply(c), 1);
  }

  // Returns 1 when an ARP, echo or solicitation request was answered, even if two ports answered
  // it. DHCP frames give 0 although they may cause a request, offer or acknowledgement to be sent,
  // so DHCP tests have to look at PortFrames as well.
  static int Respond(const Bytes& frame) { return zt::HostResponder(frame.data(), frame.size()); }

  // A discover as host (port, host) sends it.
  Bytes DiscoverOf(int port, int host) {
    // Cleared before the discover so that exactly one frame is expected, and again after it so
    // that the caller's next PortFrames shows only reactions to later frames.
    ClearSent();
    // EXPECT is used here because ASSERT needs a function returning void. On failure the caller
    // gets an empty frame.
    EXPECT_EQ(zt::SendDhcpDiscover(port, host), 1);
    auto frames = PortFrames();
    EXPECT_EQ(frames.size(), 1u);
    ClearSent();
    return frames.empty() ? Bytes{} : frames[0];
  }

  std::mutex dut_mutex_;
  Dut dut_;
};

// ---- Checksums -----------------------------------------------------------------

TEST(Checksums, InternetChecksumStoresTheChecksumBytesInNetworkOrder) {
  // The expected value is given as bytes in memory and not as a number, so the cases hold on a
  // machine of either byte order.
  struct Case {
    Bytes data;
    Bytes stored;
  };
  // The first case is an IPv4 header with its checksum field zeroed: the words add up to 0x2479C,
  // fold to 0x479E, and the complement is B8 61. Empty input sums to 0, so its complement is FF
  // FF.
  const Case cases[] = {
      {{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8,
        0x00, 0xC7},
       {0xB8, 0x61}},
      {{0x01}, {0xFE, 0xFF}},                      // an odd last byte is the high byte of its word
      {{0xFF, 0xFF, 0x00, 0x01}, {0xFF, 0xFE}},    // carries wrap around
      {{}, {0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    const uint16_t v = zt::InternetChecksum(c.data.data(), c.data.size());
    uint8_t stored[2];
    // Copies the returned value as it lies in memory, the same way it would be placed in a frame
    // without a byte swap.
    std::memcpy(stored, &v, 2);
    EXPECT_EQ(Bytes(stored, stored + 2), c.stored) << "over " << c.data.size() << " bytes";
  }
}

TEST(Checksums, OnesComplementSumCarriesAfterEveryWord) {
  struct Case {
    uint16_t start;
    Bytes data;
    uint16_t sum;
  };
  // This sum is a plain number and is not complemented. 0xFFFF + 0x0001 = 0x10000 wraps to 0x0001,
  // the odd byte 0x56 counts as 0x5600, and empty data returns the start value, so calls can be
  // chained.
  const Case cases[] = {
      {0xFFFF, {0x00, 0x01}, 0x0001},
      {0x0000, {0xFF, 0xFF, 0x00, 0x02}, 0x0002},
      {0x1000, {0x12, 0x34, 0x56}, 0x1000 + 0x1234 + 0x5600},
      {0x0800, {}, 0x0800},
  };
  for (const auto& c : cases) EXPECT_EQ(zt::OnesComplementSum(c.start, c.data.data(), c.data.size()), c.sum);
}

// ---- Responder: ARP ---------------------------------------------------------------

TEST_F(HostsTest, ArpRequestIsAnsweredWithSixtyBytesByTheHostWithThatAddress) {
  StartHost(0, 0, kHostIp, kHostMac);
  // The request comes once bare and once padded to the Ethernet minimum. The reply must be the
  // same 60 bytes for both, so its length does not follow the request's.
  for (const Bytes& request : {kArpRequest42, Padded(kArpRequest42, 60)}) {
    ClearSent();
    EXPECT_EQ(Respond(request), 1) << request.size();
    EXPECT_EQ(PortFrames(), std::vector<Bytes>{kArpReplyPortA}) << request.size();
  }
}

TEST_F(HostsTest, ArpRequestIsAnsweredOnlyWhereAutoReplyIsOnForTheTargetAddress) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<int> answering_ports;
  };
  const Case cases[] = {
      {"no host on", [] {}, {}},
      {"host 0 on another address", [] { StartHost(0, 0, {192, 168, 0, 3}, kHostMac); }, {}},
      {"host on, then off",
       [] {
         StartHost(0, 0, kHostIp, kHostMac);
         ZyTarn301_StopAutoReply(0, 0);
       },
       {}},
      {"port B host 7", [] { StartHost(1, 7, kHostIp, kHostMac); }, {1}},
      {"one host on each port", [] { StartHost(255, 2, kHostIp, kHostMac); }, {0, 1}},
  };
  for (const auto& c : cases) {
    // Hosts started by the previous case would otherwise still answer in this one.
    zt::ResetHosts();
    c.setup();
    ClearSent();
    // The result is a flag and not a count: with a host on both ports it is still 1 while two
    // replies go out.
    EXPECT_EQ(Respond(kArpRequest42), c.answering_ports.empty() ? 0 : 1) << c.name;
    const auto frames = PortFrames();
    ASSERT_EQ(frames.size(), c.answering_ports.size()) << c.name;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].size(), 60u) << c.name;
      // The mark tells the port: 1 for port A, 2 for port B. Where both answer, port A's reply is
      // expected first.
      EXPECT_EQ(frames[i][6] & 3, 1 << c.answering_ports[i]) << c.name;
      EXPECT_EQ(Be16(frames[i], 20), 2) << c.name;
    }
  }
}

// ---- Responder: ICMP echo ---------------------------------------------------------

TEST_F(HostsTest, EchoRequestIsAnsweredWithTheChecksumAdjustedForTheType) {
  StartHost(0, 0, kHostIp, kHostMac);
  struct Case {
    const Bytes* request;
    Bytes checksum;
  };
  // The type falls from 8 to 0, so the checksum grows by 0x0800 with the carry added back. F9FF +
  // 0800 = 101FF, which wraps to 0200. F7FF + 0800 = FFFF has no carry and must stay FFFF.
  const Case cases[] = {{&kEchoF9FF, {0x02, 0x00}}, {&kEchoF7FF, {0xFF, 0xFF}}};
  for (const auto& c : cases) {
    ClearSent();
    ASSERT_EQ(Respond(*c.request), 1);
    const auto frames = PortFrames();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& r = frames[0];
    ASSERT_EQ(r.size(), c.request->size());
    EXPECT_EQ(Slice(r, 36, 2), c.checksum);
    EXPECT_EQ(r[34], 0);  // echo reply
    EXPECT_EQ(Fold(SumBe(&r[34], r.size() - 34)), 0xFFFF) << "ICMP checksum valid";
    EXPECT_EQ(Slice(r, 0, 6), Slice(*c.request, 6, 6));
    // Starts at byte 7 because byte 6 carries the port mark and differs from the address in the
    // request.
    EXPECT_EQ(Slice(r, 7, 5), Slice(*c.request, 1, 5));
    EXPECT_EQ(Slice(r, 26, 4), B({192, 168, 0, 2}));
    EXPECT_EQ(Slice(r, 30, 4), B({192, 168, 0, 10}));
    EXPECT_TRUE(Ipv4HeaderValid(r));
    // Identifier, sequence number and data must come back untouched, since the sender matches the
    // reply by them.
    EXPECT_EQ(Slice(r, 38, 22), Slice(*c.request, 38, 22));
  }
}

TEST_F(HostsTest, EchoIsNotAnsweredForOtherTypesOrAddresses) {
  StartHost(0, 0, {192, 168, 0, 9}, kHostMac);
  EXPECT_EQ(Respond(kEchoF9FF), 0);
  StartHost(0, 0, kHostIp, kHostMac);
  Bytes reply = kEchoF9FF;
  reply[34] = 0;
  EXPECT_EQ(Respond(reply), 0);
  EXPECT_TRUE(PortFrames().empty());
}

// ---- Responder: neighbour solicitation ----------------------------------------------

TEST_F(HostsTest, NeighbourSolicitationWithItsOptionIsAnsweredWithAnAdvertisement) {
  StartHost(1, 3, kHostIp, kHostMac);
  {
    // StartHost sets no IPv6 address, so it is written straight into the table. HostEntryLocked
    // leaves the locking to its caller, and the entry may be touched only while this lock is held.
    std::lock_guard lock(zt::Hosts().mutex);
    std::memcpy(zt::HostEntryLocked(1, 3)->ipv6, kSolicitedTarget, 16);
  }
  // The solicitation names the right target but lacks the source link-layer option, and without it
  // the responder stays quiet.
  EXPECT_EQ(Respond(kSolicitation78), 0);
  EXPECT_TRUE(PortFrames().empty());

  ASSERT_EQ(Respond(kSolicitation86), 1);
  const auto frames = PortFrames();
  ASSERT_EQ(frames.size(), 1u);
  const Bytes& r = frames[0];
  ASSERT_EQ(r.size(), 86u);
  EXPECT_EQ(Slice(r, 0, 6), Slice(kSolicitation86, 6, 6));
  // Host 3's address starts with 00; the port marks the low bits.
  EXPECT_EQ(Slice(r, 6, 6), B({0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(r[54], 136);
  // Flags of the advertisement: only the solicited bit is set, neither router nor override.
  EXPECT_EQ(Slice(r, 58, 4), B({0x40, 0, 0, 0}));
  EXPECT_EQ(Slice(r, 62, 16), Slice(kSolicitation86, 62, 16));
  // Option 2 is the target link-layer address, its length of 1 counting units of eight bytes. It
  // holds the host's address with the unmarked 00, unlike byte 6 of the frame.
  EXPECT_EQ(Slice(r, 78, 8), B({2, 1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(Slice(r, 22, 16), Slice(kSolicitation86, 62, 16)) << "source = target";
  EXPECT_EQ(Slice(r, 38, 16), Slice(kSolicitation86, 22, 16)) << "destination = solicitor";
  EXPECT_TRUE(Icmpv6Valid(r));
  // Runs the checker on a known frame, so that a mistake in the checker or the fixture shows up as
  // such and is not blamed on the responder.
  EXPECT_TRUE(Icmpv6Valid(kSolicitation86)) << "the fixture's own checksum";
}

// ---- Responder: truncated and malformed frames ---------------------------------------

TEST_F(HostsTest, TruncatedAndMalformedFramesAreDroppedUnanswered) {
  // Every host on, so that any frame that got through would be answered.
  StartHost(255, 0, kHostIp, kHostMac);
  {
    // Gives the solicitations an owner and brings up the router test's DHCP server, which needs
    // both the running flag and an active WAN host before it would answer a discover.
    std::lock_guard lock(zt::Hosts().mutex);
    std::memcpy(zt::HostEntryLocked(0, 0)->ipv6, kSolicitedTarget, 16);
    auto& t = zt::Hosts();
    t.router_test_running = true;
    t.router_test.wanPort = 1;
    zt::HostEntryLocked(1, 0)->dhcpActive = 1;
  }
  // Leaves host 5 in the state where a proper offer would be accepted, so the damaged offers below
  // are refused for their damage and not for arriving unexpectedly.
  const Bytes discover = DiscoverOf(0, 5);  // host 5 now waits for its offer
  DhcpTestServer server;
  const Bytes offer = server.Answer(discover);
  ASSERT_FALSE(offer.empty());

  Bytes bogus_payload = kSolicitation86;
  bogus_payload[18] = bogus_payload[19] = 0xFF;  // payload longer than the frame
  Bytes ipv4_options = kEchoF9FF;
  // 0x46 states a header of six words, 24 bytes, so the ICMP type would sit at offset 38 and not
  // at 34.
  ipv4_options[14] = 0x46;
  Bytes bad_cookie = offer;
  // First byte of the DHCP cookie, which occupies offsets 278 to 281.
  bad_cookie[278] = 0;
  Bytes arp_16 = Slice(kArpRequest42, 0, 16);

  struct Case {
    const char* name;
    Bytes frame;
  };
  // The cuts sit just inside a field: the ARP opcode covers bytes 20 and 21, so 21 bytes hold half
  // of it, and the target address ends at byte 41, so 41 bytes lack its last one. A cut frame is a
  // separate vector of just that length, so reading on would leave its buffer.
  const Case cases[] = {
      {"13 bytes", Slice(kArpRequest42, 0, 13)},
      {"ARP EtherType at 16 bytes", arp_16},
      {"ARP cut in the opcode", Slice(kArpRequest42, 0, 21)},
      {"ARP cut in the target address", Slice(kArpRequest42, 0, 41)},
      {"IPv4 cut in the header", Slice(kEchoF9FF, 0, 30)},
      {"ICMP cut after the header", Slice(kEchoF9FF, 0, 42)},
      {"IPv4 with options", ipv4_options},
      {"solicitation cut in the target", Slice(kSolicitation86, 0, 70)},
      {"solicitation cut in its option", Slice(kSolicitation86, 0, 85)},
      {"solicitation claiming more payload", bogus_payload},
      {"DHCP offer of 280 bytes", Slice(offer, 0, 280)},
      {"DHCP offer cut in the cookie", Slice(offer, 0, 281)},
      {"DHCP offer without the cookie", bad_cookie},
      {"DHCP discover of 280 bytes", Slice(discover, 0, 280)},
      {"DHCP discover of 290 bytes", Slice(discover, 0, 290)},
  };
  for (const auto& c : cases) {
    ClearSent();
    EXPECT_EQ(Respond(c.frame), 0) << c.name;
    EXPECT_TRUE(PortFrames().empty()) << c.name;
  }
  // Silence alone would not show that a damaged offer had changed the state, nor that a cut
  // discover had reached the server side, so both entries are checked.
  EXPECT_EQ(zt::HostEntry(0, 5).dhcpState, zt::kDhcpDiscoverSent);
  EXPECT_EQ(zt::HostEntry(1, 0).dhcpState, zt::kDhcpIdle);
}

// ---- Auto reply -------------------------------------------------------------------

TEST_F(HostsTest, StartAutoReplyFillsTheEntryAndMarksHostsBeyondTheFirst) {
  StartHost(0, 5, {10, 0, 0, 5}, kHostMac);
  StartHost(0, 0, {10, 0, 0, 1}, kHostMac);
  const auto h5 = zt::HostEntry(0, 5), h0 = zt::HostEntry(0, 0);
  // Hosts other than 0 get a first byte of 00 in hostMac1 and 3F in hostMac2, while host 0 keeps
  // the given address in both. Later tests expect the 00 in ARP and DHCP payloads of such hosts.
  EXPECT_EQ(Bytes(h5.hostMac1, h5.hostMac1 + 6), B({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(Bytes(h5.hostMac2, h5.hostMac2 + 6), B({0x3F, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(Bytes(h0.hostMac1, h0.hostMac1 + 6), Bytes(kHostMac.begin(), kHostMac.end()));
  EXPECT_EQ(Bytes(h0.hostMac2, h0.hostMac2 + 6), Bytes(kHostMac.begin(), kHostMac.end()));
  EXPECT_EQ(h5.autoReply, 1);
  EXPECT_EQ(uint32_t(h5.hostFlags), 0x32u);
  EXPECT_EQ(h5.hostIndex, 5);
  EXPECT_EQ(Bytes(h5.ipv4, h5.ipv4 + 4), B({10, 0, 0, 5}));
  EXPECT_EQ(zt::HostEntry(1, 5).autoReply, 0) << "port B untouched";
}

TEST_F(HostsTest, TheSystemControlWordIsWrittenOnlyWhenAPortsFlagChanges) {
  StartHost(0, 1, kHostIp, kHostMac);
  StartHost(0, 2, kHostIp, kHostMac);
  // Two starts on port A give a single write, because the second does not change the port's flag.
  // In the control word 0x001 goes with port A and 0x100 with port B, so 0x1001 becomes 0x1100
  // once only B is left.
  EXPECT_EQ(Writes(kAutoReplyControl), std::vector<uint32_t>{0x1001});
  StartHost(1, 1, kHostIp, kHostMac);
  ClearSent();
  ASSERT_EQ(ZyTarn301_StopAutoReply(0, 1), 1);
  EXPECT_EQ(Writes(kAutoReplyControl), std::vector<uint32_t>{0x1100});
  // The flag belongs to the port and not to a host: stopping host 1 clears it even though host 2
  // was started on the same port.
  EXPECT_FALSE(zt::AutoReplyPortOn(0));
  EXPECT_TRUE(zt::AutoReplyPortOn(1));
  EXPECT_EQ(zt::HostEntry(0, 1).autoReply, 0);
  EXPECT_EQ(uint32_t(zt::HostEntry(0, 1).hostFlags), 0u);
}

TEST_F(HostsTest, HostIndexesAboveSixtyThreeAreRefusedWithoutAnyChange) {
  ZyTarn301_AutoReply_T c{};
  c.port = 0;
  c.hostIndex = 64;  // would be port B's host 0
  std::memcpy(c.mac, kHostMac.data(), 6);
  ZyTarn301_PingConfig_T ping{};
  ping.port = 255;
  ping.hostIndex = 200;
  EXPECT_EQ(ZyTarn301_StartAutoReply(c), 0);
  EXPECT_EQ(ZyTarn301_StopAutoReply(0, 64), 0);
  EXPECT_EQ(ZyTarn301_StopAutoReply(0, -1), 0);
  EXPECT_EQ(ZyTarn301_StartPing(ping), 0);
  EXPECT_EQ(ZyTarn301_AutoGetIPv4(0, 64, 0), 0);
  EXPECT_EQ(zt::SendDhcpDiscover(0, 64), 0);
  EXPECT_TRUE(Sent().empty());
  // The table has 64 entries per port in one row, so index 64 on port A would land on port B's
  // host 0. That entry must still equal its default byte for byte.
  const auto b0 = zt::HostEntry(1, 0), d = zt::DefaultHostEntry(1, 0);
  EXPECT_EQ(std::memcmp(&b0, &d, sizeof b0), 0);
}

TEST_F(HostsTest, StartPingStoresTheParametersAndAsksForTheGateway) {
  StartHost(1, 4, {10, 1, 2, 3}, kHostMac);
  ClearSent();
  ZyTarn301_PingConfig_T ping{};
  // 0x101 has the low byte 1, so the parameters are expected in slot 64 + 4 of the ping table.
  ping.port = 0x101;  // only the low byte counts
  ping.hostIndex = 4;
  const uint8_t target[4] = {10, 1, 2, 200};
  std::memcpy(ping.targetIPv4, target, 4);
  ping.count = 9;
  ping.timeout = 200;
  ping.interval = 7;
  ASSERT_EQ(ZyTarn301_StartPing(ping), 1);
  {
    std::lock_guard lock(zt::Hosts().mutex);
    const auto& r = zt::Hosts().ping[64 + 4];
    EXPECT_EQ(r.target_ipv4, (Ip4{10, 1, 2, 200}));
    EXPECT_EQ(r.count, 9);
    EXPECT_EQ(r.timeout, 200);
    EXPECT_EQ(r.interval, 7);
  }
  const auto frames = PortFrames();
  ASSERT_EQ(frames.size(), 1u);
  Bytes expected{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06, 0x00, 0x01,
                 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 10,   1,    2,    3,
                 0,    0,    0,    0,    0,    0,    192,  168,  0,    1};
  // The 42 ARP bytes are followed by FF up to offset 60 and then four zero bytes, so the order of
  // these two resizes matters.
  expected.resize(60, 0xFF);
  expected.resize(64, 0x00);
  EXPECT_EQ(frames[0], expected);
}

// ---- DHCP client ----------------------------------------------------------------

TEST_F(HostsTest, DiscoverIsAWellFormedDatagramOf306Bytes) {
  StartHost(1, 0, kHostIp, kHostMac);
  const Bytes d = DiscoverOf(1, 0);
  ASSERT_EQ(d.size(), 306u);
  EXPECT_EQ(Slice(d, 0, 6), B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(d[6], PortMarked(kHostMac[0], 1));
  // The total length 0x0124 is 292 = 306 - 14, and the UDP length 0x0110 checked below is 272 =
  // 306 - 34.
  EXPECT_EQ(Slice(d, 12, 12), B({0x08, 0x00, 0x45, 0x00, 0x01, 0x24, 0xA8, 0x36, 0x00, 0x00, 0xFA, 0x11}));
  EXPECT_EQ(Slice(d, 26, 8), B({0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(Slice(d, 34, 6), B({0x00, 0x44, 0x00, 0x43, 0x01, 0x10}));
  EXPECT_TRUE(Ipv4HeaderValid(d));
  EXPECT_TRUE(UdpValid(d));
  EXPECT_EQ(Slice(d, 42, 4), B({1, 1, 6, 0}));
  EXPECT_EQ(Slice(d, 70, 6), Bytes(kHostMac.begin(), kHostMac.end()));
  EXPECT_EQ(Slice(d, 278, 4), B({0x63, 0x82, 0x53, 0x63}));
  // 19 bytes, from the message type at 282 to the end mark at 300. RequestFor relies on this
  // layout when it patches a discover.
  EXPECT_EQ(Slice(d, 282, 19), B({53, 1, 1, 61, 7, 1, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 55, 4, 1, 15, 3, 6, 255}));
  // Spot checks in fields a discover leaves at zero: the seconds, the four address fields, the
  // server and file name areas and the tail after the end mark.
  for (size_t i : {50, 54, 58, 62, 66, 100, 277, 301, 305}) EXPECT_EQ(d[i], 0) << i;

  const auto e = zt::HostEntry(1, 0);
  EXPECT_EQ(e.dhcpActive, 1);
  EXPECT_EQ(e.dhcpState, zt::kDhcpDiscoverSent);
  // The entry holds the transaction id with the first byte on the wire as its lowest: 12 34 56 78
  // would read as 0x78563412.
  const uint32_t xid = uint32_t(d[46]) | uint32_t(d[47]) << 8 | uint32_t(d[48]) << 16 | uint32_t(d[49]) << 24;
  EXPECT_EQ(uint32_t(e.dhcpXid), xid);
}

TEST_F(HostsTest, OfferIsAnsweredWithARequestAndAnAckBindsTheHost) {
  StartHost(0, 2, kHostIp, kHostMac);
  DhcpTestServer server;  // offers 10.77.0.50 from 10.77.0.1
  const Bytes offer = server.Answer(DiscoverOf(0, 2));
  ASSERT_EQ(offer.size(), 342u);

  // An offer is consumed and not answered in the responder's sense, so the result is 0 although a
  // request goes out.
  EXPECT_EQ(Respond(offer), 0);
  auto frames = PortFrames();
  ASSERT_EQ(frames.size(), 1u);
  const Bytes& q = frames[0];
  ASSERT_GE(q.size(), 313u);
  // Compared with the real frame size and not with a constant, so the request may carry padding as
  // long as both length fields include it.
  EXPECT_EQ(Be16(q, 16), q.size() - 14);
  EXPECT_EQ(Be16(q, 38), q.size() - 34);
  EXPECT_TRUE(Ipv4HeaderValid(q));
  EXPECT_TRUE(UdpValid(q));
  EXPECT_EQ(Slice(q, 0, 6), B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Slice(q, 26, 8), B({0, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(Slice(q, 34, 4), B({0x00, 0x44, 0x00, 0x43}));
  EXPECT_EQ(q[42], 1);
  EXPECT_EQ(Slice(q, 46, 4), Slice(offer, 46, 4));
  // The broadcast flag: the host has no address yet and asks the server to broadcast its reply.
  EXPECT_EQ(Slice(q, 52, 2), B({0x80, 0x00}));
  EXPECT_EQ(Slice(q, 54, 16), Bytes(16, 0)) << "ciaddr, yiaddr, siaddr, giaddr";
  EXPECT_EQ(Slice(q, 70, 6), B({0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  const auto o = DhcpOptions(q);
  EXPECT_EQ(o.at(53), B({3}));
  EXPECT_EQ(o.at(61), B({1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(o.at(50), B({10, 77, 0, 50}));
  EXPECT_EQ(o.at(54), B({10, 77, 0, 1}));
  EXPECT_EQ(o.at(55), B({1, 15, 3, 6}));
  // The options take 3 + 9 + 6 + 6 + 6 = 30 bytes from offset 282, so the end mark belongs at 312,
  // whatever their order.
  EXPECT_EQ(q[312], 255);
  EXPECT_EQ(zt::HostEntry(0, 2).dhcpState, zt::kDhcpRequestSent);

  const Bytes ack = server.Answer(q);
  ASSERT_FALSE(ack.empty());
  ClearSent();
  EXPECT_EQ(Respond(ack), 0);
  EXPECT_TRUE(PortFrames().empty());
  const auto e = zt::HostEntry(0, 2);
  EXPECT_EQ(e.dhcpState, zt::kDhcpBound);
  EXPECT_EQ(e.dhcpAck, 1);
  // The host's address changes only now: the acknowledgement replaces the one given to StartHost.
  EXPECT_EQ(Bytes(e.ipv4, e.ipv4 + 4), B({10, 77, 0, 50}));
  EXPECT_EQ(Bytes(e.dhcpServer, e.dhcpServer + 4), B({10, 77, 0, 1}));
  EXPECT_EQ(Bytes(e.ipv4Gateway, e.ipv4Gateway + 4), B({10, 77, 0, 1}));

  const auto exchanges = server.Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(exchanges[1].answered, DhcpTestServer::kAck);
}

TEST_F(HostsTest, OnlyAnAckWithTheHostsTransactionBindsIt) {
  struct Case {
    const char* name;
    bool server_naks;
    bool foreign_xid_on_second;
    uint8_t state;
    Bytes ipv4;
  };
  const Case cases[] = {
      {"ack", false, false, zt::kDhcpBound, {10, 77, 0, 50}},
      {"nak", true, false, zt::kDhcpIdle, {192, 168, 0, 2}},
      {"ack of another transaction", false, true, zt::kDhcpRequestSent, {192, 168, 0, 2}},
  };
  for (const auto& c : cases) {
    zt::ResetHosts();
    DhcpTestServer::Config config;
    config.nak_requests = c.server_naks;
    DhcpTestServer server(config);
    ASSERT_EQ(Respond(server.Answer(DiscoverOf(1, 9))), 0) << c.name;
    const auto requests = PortFrames();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    Bytes second = server.Answer(requests[0]);
    ASSERT_FALSE(second.empty()) << c.name;
    // Byte 46 is the first of the transaction id. XOR with a nonzero value changes it whatever id
    // was drawn.
    if (c.foreign_xid_on_second) second[46] ^= 0x5A;
    ClearSent();
    EXPECT_EQ(Respond(second), 0) << c.name;
    EXPECT_TRUE(PortFrames().empty()) << c.name;
    const auto e = zt::HostEntry(1, 9);
    EXPECT_EQ(e.dhcpState, c.state) << c.name;
    EXPECT_EQ(Bytes(e.ipv4, e.ipv4 + 4), c.ipv4) << c.name;
  }
}

TEST_F(HostsTest, RepliesOutOfTurnOrOfAnotherTransactionAreIgnored) {
  DhcpTestServer server;
  const Bytes discover = DiscoverOf(0, 1);
  Bytes offer = server.Answer(discover);
  ASSERT_FALSE(offer.empty());

  Bytes foreign = offer;
  // Changes the last byte of the id, where the test above changes the first, so a comparison of
  // only part of the id would be noticed.
  foreign[49] ^= 0x80;
  EXPECT_EQ(Respond(foreign), 0);
  EXPECT_TRUE(PortFrames().empty());
  EXPECT_EQ(zt::HostEntry(0, 1).dhcpState, zt::kDhcpDiscoverSent);

  // An ack before any offer neither binds nor asks.
  Bytes early_ack = offer;
  // Finds the message type option by its code and length and turns the offer into an
  // acknowledgement with the correct id. Stopping at i + 2 keeps the patched byte inside the
  // frame.
  for (size_t i = 282; i + 2 < early_ack.size(); ++i)
    if (early_ack[i] == 53 && early_ack[i + 1] == 1) {
      early_ack[i + 2] = DhcpTestServer::kAck;
      break;
    }
  EXPECT_EQ(Respond(early_ack), 0);
  EXPECT_TRUE(PortFrames().empty());
  EXPECT_EQ(zt::HostEntry(0, 1).dhcpState, zt::kDhcpDiscoverSent);

  // The untouched offer is still accepted, which shows that the two ignored frames left the
  // exchange intact.
  EXPECT_EQ(Respond(offer), 0);
  EXPECT_EQ(PortFrames().size(), 1u);
}

TEST_F(HostsTest, AutoGetIPv4ExportsWhatTheServerGaveOnceBound) {
  RouteFrames();
  DhcpTestServer::Config config;
  config.offered_ip = {172, 16, 5, 40};
  config.server_ip = {172, 16, 5, 2};
  DhcpTestServer server(config);
  // The function keeps a reference to the local server, so port frames may be sent only while this
  // test body is running.
  SetDut([&](const Bytes& f) {
    Bytes answer = server.Answer(f);
    return answer.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{answer};
  });
  // The exported table is global. It is cleared so that the check of row 5 shows that only the row
  // of the requested host was written.
  std::memset(Tarn_MyIPv4, 0, sizeof Tarn_MyIPv4);

  ASSERT_EQ(ZyTarn301_AutoGetIPv4(1, 6, 30), 1);
  EXPECT_EQ(Bytes(Tarn_MyIPv4[6], Tarn_MyIPv4[6] + 4), B({172, 16, 5, 40}));
  EXPECT_EQ(Bytes(Tarn_ServerIPv4, Tarn_ServerIPv4 + 4), B({172, 16, 5, 2}));
  EXPECT_EQ(Bytes(Tarn_GatewayIPv4, Tarn_GatewayIPv4 + 4), B({172, 16, 5, 2}));
  EXPECT_EQ(Bytes(Tarn_MyIPv4[5], Tarn_MyIPv4[5] + 4), B({0, 0, 0, 0}));
}

TEST_F(HostsTest, AutoGetIPv4WithoutAServerExportsTheHostsOwnAddresses) {
  StartHost(0, 3, {10, 9, 8, 7}, kHostMac);
  ClearSent();
  // With a timeout of 0 and no server the call still returns 1, so the return value does not tell
  // whether a lease was obtained.
  ASSERT_EQ(ZyTarn301_AutoGetIPv4(0, 3, 0), 1);
  EXPECT_EQ(Bytes(Tarn_MyIPv4[3], Tarn_MyIPv4[3] + 4), B({10, 9, 8, 7}));
  EXPECT_EQ(PortFrames().size(), 1u) << "one discover";
  ClearSent();
  // A port number that does not exist also gives 1 but sends nothing, whereas a host index out of
  // range gives 0.
  EXPECT_EQ(ZyTarn301_AutoGetIPv4(7, 3, 0), 1);
  EXPECT_TRUE(Sent().empty());
}

// ---- Router test: the DHCP server for the DUT's WAN side -------------------------------

class RouterTestServer : public HostsTest {
 protected:
  // Sets up the running state by hand, without ZyTarn301_RouterTest, so that the serving side can
  // be driven frame by frame. The base SetUp has to come first because it resets the table that is
  // filled here.
  void SetUp() override {
    HostsTest::SetUp();
    std::lock_guard lock(zt::Hosts().mutex);
    auto& t = zt::Hosts();
    t.router_test_running = true;
    t.router_test = {};
    t.router_test.wanPort = 1;
    const uint8_t server[4] = {192, 168, 9, 1};
    std::memcpy(t.router_test.wanServerIPv4, server, 4);
    zt::HostEntryLocked(1, 0)->dhcpActive = 1;
  }

  // The DUT's client: a discover turned into a request for `address`.
  Bytes RequestFor(const Bytes& discover, const Ip4& address) {
    Bytes r = discover;
    // Offset 284 is the value of option 53, and 3 makes the message a request.
    r[284] = 3;
    const uint8_t option[7] = {50, 4, address[0], address[1], address[2], address[3], 255};
    // Offset 294 is where the discover's option 55 starts (282 + 3 + 9). The seven new bytes cover
    // that option and the end mark exactly, so the length fields still fit. The UDP checksum is
    // not renewed, so tests using this frame depend on the server side not checking it.
    std::memcpy(&r[294], option, sizeof option);
    return r;
  }

  static Bytes DutWan() {
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::lock_guard lock(zt::Hosts().mutex);
    const auto& a = zt::Hosts().router_test.dutWanIPv4;
    return Bytes(a, a + 4);
  }
};

TEST_F(RouterTestServer, DiscoverIsOfferedHost106OfTheServersNetwork) {
  ASSERT_EQ(Respond(DiscoverOf(0, 0)), 0);
  const auto frames = PortFrames();
  ASSERT_EQ(frames.size(), 1u);
  const Bytes& a = frames[0];
  ASSERT_EQ(a.size(), 318u);
  // 0xD8 with port B's mark becomes 0xDA. The discover was made by a host on port A, yet the offer
  // leaves through the configured WAN port.
  EXPECT_EQ(a[6], PortMarked(0xD8, 1)) << "out of the WAN port";
  EXPECT_EQ(Slice(a, 7, 5), B({0xFE, 0xE3, 0xC8, 0xC2, 0x7A}));
  EXPECT_EQ(Be16(a, 16), 304);
  EXPECT_EQ(Be16(a, 38), 284);
  EXPECT_EQ(Slice(a, 26, 8), B({192, 168, 9, 1, 255, 255, 255, 255}));
  EXPECT_EQ(Slice(a, 34, 4), B({0x00, 0x43, 0x00, 0x44}));
  EXPECT_TRUE(Ipv4HeaderValid(a));
  EXPECT_TRUE(UdpValid(a));
  EXPECT_EQ(a[42], 2);
  EXPECT_EQ(Slice(a, 58, 4), B({192, 168, 9, 106}));
  const auto o = DhcpOptions(a);
  EXPECT_EQ(o.at(53), B({2}));
  EXPECT_EQ(o.at(54), B({192, 168, 9, 1}));
  // A lease time of 0x52C4 = 21188 seconds.
  EXPECT_EQ(o.at(51), B({0x00, 0x00, 0x52, 0xC4}));
  EXPECT_EQ(o.at(1), B({255, 255, 255, 0}));
  EXPECT_EQ(o.at(3), B({192, 168, 9, 1}));
  EXPECT_EQ(o.at(6), B({192, 168, 9, 1}));
  // The address is recorded as the DUT's as soon as it is offered, before a request confirms it.
  EXPECT_EQ(DutWan(), B({192, 168, 9, 106}));
  EXPECT_EQ(zt::HostEntry(1, 0).dhcpState, zt::kDhcpServerOffered);
}

TEST_F(RouterTestServer, RequestIsAcknowledgedInsideTheServersNetworkAndRefusedOutside) {
  struct Case {
    Ip4 requested;
    uint8_t type;
    Bytes yiaddr;
    uint8_t state;
  };
  const Case cases[] = {
      {{192, 168, 9, 106}, 5, {192, 168, 9, 106}, zt::kDhcpServerAcked},
      {{192, 168, 10, 106}, 6, {0, 0, 0, 0}, zt::kDhcpServerNaked},
  };
  const Bytes discover = DiscoverOf(0, 0);
  for (const auto& c : cases) {
    ClearSent();
    ASSERT_EQ(Respond(RequestFor(discover, c.requested)), 0);
    const auto frames = PortFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(DhcpOptions(frames[0]).at(53), B({c.type}));
    EXPECT_EQ(Slice(frames[0], 58, 4), c.yiaddr);
    EXPECT_TRUE(UdpValid(frames[0]));
    EXPECT_EQ(DutWan(), c.yiaddr);
    EXPECT_EQ(zt::HostEntry(1, 0).dhcpState, c.state);
  }
  const auto w = zt::HostEntry(1, 0);
  EXPECT_EQ(Bytes(w.ipv4Gateway, w.ipv4Gateway + 4), B({192, 168, 9, 106})) << "kept from the acknowledgement";
}

TEST_F(RouterTestServer, NothingIsServedWithoutARunningTestOrWithoutItsWanHostActive) {
  // Made before the conditions are taken away. DiscoverOf also clears the record, so the final
  // check covers both attempts.
  const Bytes discover = DiscoverOf(0, 0);
  {
    std::lock_guard lock(zt::Hosts().mutex);
    zt::HostEntryLocked(1, 0)->dhcpActive = 0;
  }
  EXPECT_EQ(Respond(discover), 0);
  {
    // The WAN host is active again, so the stopped test is now the only reason for silence.
    std::lock_guard lock(zt::Hosts().mutex);
    zt::HostEntryLocked(1, 0)->dhcpActive = 1;
    zt::Hosts().router_test_running = false;
  }
  EXPECT_EQ(Respond(discover), 0);
  EXPECT_TRUE(PortFrames().empty());
}

// ---- Router test ---------------------------------------------------------------------

ZyTarn301_RouterTest_T RouterRecord() {
  // The DUT's WAN side is on port B and its LAN side on port A. The two networks differ in their
  // first byte, 100 and 192, which the scripted DUT uses to tell the ARP requests apart.
  ZyTarn301_RouterTest_T r{};
  r.wanPort = 1;
  r.lanPort = 0;
  const uint8_t dut_wan[4] = {100, 64, 0, 2}, server[4] = {100, 64, 0, 1}, lan_gw[4] = {192, 168, 1, 1},
                lan_host[4] = {192, 168, 1, 20};
  const uint8_t server_mac[6] = {0x02, 0xAA, 0, 0, 0, 1}, router_lan[6] = {0x02, 0xBB, 0, 0, 0, 2},
                lan_mac[6] = {0x02, 0xCC, 0, 0, 0, 3};
  std::memcpy(r.dutWanIPv4, dut_wan, 4);
  std::memcpy(r.wanServerIPv4, server, 4);
  std::memcpy(r.wanServerMac, server_mac, 6);
  std::memcpy(r.lanGatewayIPv4, lan_gw, 4);
  std::memcpy(r.lanHostIPv4, lan_host, 4);
  std::memcpy(r.routerLanMac, router_lan, 6);
  std::memcpy(r.lanHostMac, lan_mac, 6);
  r.serverUdpPort = 5001;
  r.lanHostUdpPort = 6001;
  return r;
}

TEST_F(HostsTest, RouterTestWhoseDutStaysSilentFailsEvenWithAStaleResultPort) {
  ZyTarn301_RouterTest_T r = RouterRecord();
  // A nonzero port is what marks success, so a leftover value would make a silent DUT look like a
  // working one unless the test clears it first.
  r.resultPort = 1234;  // left by an earlier test
  EXPECT_EQ(ZyTarn301_RouterTest(&r), 0);
  EXPECT_EQ(r.resultPort, 0);

  const auto frames = PortFrames();
  // One ARP request on each side, then five copies of the UDP flow.
  ASSERT_EQ(frames.size(), 7u);
  const Bytes& wan_arp = frames[0];
  EXPECT_EQ(wan_arp.size(), 60u);
  EXPECT_EQ(wan_arp[6] & 3, 2) << "out of the WAN port";
  EXPECT_EQ(Slice(wan_arp, 28, 4), B({100, 64, 0, 1}));
  EXPECT_EQ(Slice(wan_arp, 38, 4), B({100, 64, 0, 2}));
  const Bytes& lan_arp = frames[1];
  EXPECT_EQ(lan_arp[6] & 3, 1) << "out of the LAN port";
  // The LAN request goes straight to the router's known LAN address and is not broadcast.
  EXPECT_EQ(Slice(lan_arp, 0, 6), B({0x02, 0xBB, 0, 0, 0, 2}));
  EXPECT_EQ(Slice(lan_arp, 38, 4), B({192, 168, 1, 1}));
  for (size_t i = 2; i < 7; ++i) {
    const Bytes& flow = frames[i];
    ASSERT_EQ(flow.size(), 64u);
    // The datagram has 0x2E = 46 bytes, so it ends at offset 60 and the last four bytes of the
    // 64-byte frame lie outside it. The UDP length of 26 is 46 less the IPv4 header.
    EXPECT_EQ(Slice(flow, 12, 12), B({0x08, 0x00, 0x45, 0x00, 0x00, 0x2E, 0, 0, 0, 0, 0x80, 0x11}));
    EXPECT_EQ(Slice(flow, 26, 8), B({192, 168, 1, 20, 100, 64, 0, 1}));
    EXPECT_EQ(Be16(flow, 34), 6001);
    EXPECT_EQ(Be16(flow, 36), 5001);
    EXPECT_EQ(Be16(flow, 38), 26);
    EXPECT_TRUE(Ipv4HeaderValid(flow));
    EXPECT_TRUE(UdpValid(flow));
  }
  // The test is over: nothing more is recorded into it.
  EXPECT_FALSE(zt::Hosts().router_test_running);
}

TEST_F(HostsTest, RouterTestSeesTheTranslatedFlowAndTheRoutersWanAddress) {
  RouteFrames();
  const Mac router_wan{0x02, 0xDD, 0, 0, 0, 9};
  SetDut([&](const Bytes& f) -> std::vector<Bytes> {
    // Byte 38 is the first byte of the ARP target address: 100 for the WAN side, while the request
    // for the LAN gateway has 192 there and gets no answer.
    if (f.size() == 60 && Be16(f, 12) == 0x0806 && f[38] == 100) {  // who-has the DUT's WAN address
      Bytes reply(60, 0);
      std::memcpy(&reply[0], &f[22], 6);
      std::memcpy(&reply[6], router_wan.data(), 6);
      const uint8_t arp[10] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02};
      std::memcpy(&reply[12], arp, 10);
      std::memcpy(&reply[22], router_wan.data(), 6);
      std::memcpy(&reply[28], &f[38], 4);
      // Copies the requester's MAC and IPv4 address in one go: ten bytes from the sender fields at
      // 22 to the target fields at 32.
      std::memcpy(&reply[32], &f[22], 10);
      return {reply};
    }
    if (f.size() == 64 && Be16(f, 12) == 0x0800 && f[23] == 17) {  // the flow, translated
      // Keeps the 60 bytes up to the end of the datagram and drops the four trailing ones.
      Bytes out(f.begin(), f.begin() + 60);
      const uint8_t dut_wan[4] = {100, 64, 0, 2};
      // Source address and source port are replaced as a translating router would do it. The port
      // 0x9C40 = 40000 is what the test must report as its result.
      std::memcpy(&out[26], dut_wan, 4);
      out[34] = 0x9C;  // source port 40000
      out[35] = 0x40;
      // Raised before the answer is handed over, so the next pump call waits for the receive
      // thread. Without it the library's wait could run out before the frame had been recorded.
      g_hold_for_result = true;
      return {out};
    }
    return {};
  });
  ZyTarn301_SYS_SetPumpHook(HoldUntilResultPort);

  ZyTarn301_RouterTest_T r = RouterRecord();
  EXPECT_EQ(ZyTarn301_RouterTest(&r), 1);
  EXPECT_EQ(r.resultPort, 40000);
  EXPECT_EQ(Bytes(r.routerWanMac, r.routerWanMac + 6), Bytes(router_wan.begin(), router_wan.end()));
}

TEST_F(HostsTest, RouterTestRefusesBadPortsAndGivesUpWhenNoDhcpClientComes) {
  ZyTarn301_RouterTest_T r = RouterRecord();
  r.wanPort = 2;
  EXPECT_EQ(ZyTarn301_RouterTest(&r), 0);
  EXPECT_EQ(ZyTarn301_RouterTest(nullptr), 0);
  // Nothing at all was sent, tester commands included, so the record is checked before any traffic
  // starts.
  EXPECT_TRUE(Sent().empty());

  r = RouterRecord();
  r.wanByDhcp = 1;
  r.wanDhcpTimeout = 200;
  EXPECT_EQ(ZyTarn301_RouterTest(&r), 0);
  EXPECT_EQ(Bytes(r.dutWanIPv4, r.dutWanIPv4 + 4), B({0, 0, 0, 0})) << "the input address is not taken as served";
  // Without a client the test ends before its ARP requests and flow frames. Only port frames are
  // checked, since tester commands may have been sent by then.
  EXPECT_TRUE(PortFrames().empty());
}

}  // namespace
