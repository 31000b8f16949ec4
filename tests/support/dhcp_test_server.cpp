/*
 * Plays the server side of DHCP on raw Ethernet frames. Serve opens a port on an interface and
 * starts a thread that hands each received frame to Answer and sends back whatever non-empty frame
 * it returns. Answer parses the request, builds the complete reply with its checksums and logs the
 * exchange; it needs no port. The log is shared between that thread and callers of Exchanges, so a
 * mutex guards it. Stop ends the thread before it releases the port, and Serve calls it first to
 * allow a restart.
 */
#include "dhcp_test_server.h"

#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "raw_port.h"

namespace testsupport {

namespace {

// Headers take 14 + 20 + 8 = 42 bytes and the fixed BOOTP fields 236, which gives 278. Options
// follow the 4-byte cookie.
constexpr size_t kBootpEnd = 278;    // magic cookie, Ethernet II + IPv4 + UDP offsets
constexpr size_t kOptionsStart = 282;
constexpr size_t kAnswerLength = 342;  // a 300-byte DHCP message
constexpr uint8_t kCookie[4] = {0x63, 0x82, 0x53, 0x63};

uint16_t Be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Ones' complement sum of big-endian words, folded.
uint32_t Sum(uint32_t sum, const uint8_t* p, size_t n) {
  // The running sum is left unfolded so that calls can be chained over several pieces; every piece
  // except the last must have an even length.
  for (size_t i = 0; i + 1 < n; i += 2) sum += Be16(p + i);
  if (n & 1) sum += uint32_t(p[n - 1]) << 8;
  return sum;
}
// Adds the carries back in until none is left. One pass may not do: 0x1FFFF becomes 0x10000, then
// 1.
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

// The pointers lead into the parsed frame and are valid only as long as it is; null means the
// option was absent.
struct Request {
  uint8_t type = 0;
  const uint8_t* requested = nullptr;
  const uint8_t* server_id = nullptr;
};

bool Parse(const uint8_t* f, size_t length, Request& r) {
  // Fixed offsets work only for an IPv4 header without options, hence the exact 0x45.
  if (length < kOptionsStart || Be16(f + 12) != 0x0800 || f[14] != 0x45 || f[23] != 17) return false;
  if (Be16(f + 36) != 67 || f[42] != 1 || std::memcmp(f + kBootpEnd, kCookie, 4) != 0) return false;
  // The UDP length ends the options, so Ethernet padding isn't parsed; the captured length caps
  // it.
  size_t end = std::min(length, size_t(34) + Be16(f + 38));
  for (size_t i = kOptionsStart; i < end;) {
    const uint8_t code = f[i];
    // Pad is a single byte without a length.
    if (code == 0) {
      ++i;
      continue;
    }
    // An option that overruns the end stops parsing, but those already read still count.
    if (code == 255 || i + 1 >= end || i + 2 + f[i + 1] > end) break;
    const uint8_t n = f[i + 1];
    if (code == 53 && n >= 1) r.type = f[i + 2];
    if (code == 50 && n >= 4) r.requested = f + i + 2;
    if (code == 54 && n >= 4) r.server_id = f + i + 2;
    i += 2 + n;
  }
  return r.type != 0;
}

// Returns the position after the option, where the next one goes.
uint8_t* Option(uint8_t* p, uint8_t code, const uint8_t* value, uint8_t n) {
  p[0] = code;
  p[1] = n;
  std::memcpy(p + 2, value, n);
  return p + 2 + n;
}

}  // namespace

DhcpTestServer::DhcpTestServer() : config_() {}

DhcpTestServer::DhcpTestServer(Config config) : config_(config) {}

DhcpTestServer::~DhcpTestServer() { Stop(); }

std::vector<uint8_t> DhcpTestServer::Answer(const uint8_t* f, size_t length) {
  Request request;
  if (f == nullptr || !Parse(f, length, request)) return {};
  uint8_t type;
  const uint8_t* yiaddr = config_.offered_ip.data();
  static constexpr uint8_t kNone[4] = {};
  if (request.type == kDiscover) {
    type = kOffer;
  } else if (request.type == kRequest) {
    // A request that names another server gets no reply; one that names none is handled.
    if (request.server_id && std::memcmp(request.server_id, config_.server_ip.data(), 4) != 0) return {};
    const uint8_t* asked = request.requested ? request.requested : f + 54;  // else ciaddr
    const bool ok = !config_.nak_requests && std::memcmp(asked, config_.offered_ip.data(), 4) == 0;
    type = ok ? kAck : kNak;
    if (!ok) yiaddr = kNone;
  } else {
    return {};
  }

  // Unset fields stay zero, and both checksum fields must be zero while they are summed.
  std::vector<uint8_t> a(kAnswerLength, 0);
  uint8_t* p = a.data();
  std::memset(p, 0xFF, 6);
  std::memcpy(p + 6, config_.mac.data(), 6);
  PutBe16(p + 12, 0x0800);
  p[14] = 0x45;
  PutBe16(p + 16, uint16_t(kAnswerLength - 14));
  p[22] = 64;
  p[23] = 17;
  std::memcpy(p + 26, config_.server_ip.data(), 4);
  std::memset(p + 30, 0xFF, 4);
  // Comes after the rest of the IP header is filled in, since it covers all 20 bytes.
  PutBe16(p + 24, uint16_t(~Fold(Sum(0, p + 14, 20))));
  PutBe16(p + 34, 67);
  PutBe16(p + 36, 68);
  PutBe16(p + 38, uint16_t(kAnswerLength - 34));
  p[42] = 2;
  p[43] = 1;
  p[44] = 6;
  // Parse has required at least 282 bytes, so these fixed-offset copies stay inside the request.
  std::memcpy(p + 46, f + 46, 4);  // xid
  std::memcpy(p + 52, f + 52, 2);  // flags
  std::memcpy(p + 58, yiaddr, 4);
  if (config_.server_in_siaddr && type != kNak) std::memcpy(p + 62, config_.server_ip.data(), 4);
  std::memcpy(p + 70, f + 70, 16);  // chaddr
  std::memcpy(p + kBootpEnd, kCookie, 4);
  uint8_t* o = Option(p + kOptionsStart, 53, &type, 1);
  o = Option(o, 54, config_.server_ip.data(), 4);
  if (type != kNak) {
    const uint8_t lease[4] = {uint8_t(config_.lease_seconds >> 24), uint8_t(config_.lease_seconds >> 16),
                              uint8_t(config_.lease_seconds >> 8), uint8_t(config_.lease_seconds)};
    o = Option(o, 51, lease, 4);
    o = Option(o, 1, config_.subnet_mask.data(), 4);
    o = Option(o, 3, config_.router.data(), 4);
  }
  *o = 255;
  // The UDP checksum also covers a pseudo header: both IP addresses, read in place at offset 26,
  // then zero, protocol and UDP length.
  uint8_t pseudo[4] = {0, 17, 0, 0};
  PutBe16(pseudo + 2, uint16_t(kAnswerLength - 34));
  uint16_t udp = uint16_t(~Fold(Sum(Sum(Sum(0, p + 26, 8), pseudo, 4), p + 34, kAnswerLength - 34)));
  // Zero on the wire means "no checksum", so a computed zero is sent as 0xFFFF.
  PutBe16(p + 40, udp == 0 ? 0xFFFF : udp);

  // First wire byte lowest: 01 02 03 04 is logged as 0x04030201.
  const uint32_t xid = uint32_t(f[46]) | uint32_t(f[47]) << 8 | uint32_t(f[48]) << 16 | uint32_t(f[49]) << 24;
  std::lock_guard lock(mutex_);
  exchanges_.push_back({request.type, type, xid});
  return a;
}

bool DhcpTestServer::Serve(const std::string& interface, std::string* error) {
  Stop();
  // A packet socket bound to index 0 would hear every interface.
  if (if_nametoindex(interface.c_str()) == 0) {
    if (error) *error = "no interface " + interface;
    return false;
  }
  auto port = std::make_unique<RawPort>(interface);
  if (!port->ok()) {
    if (error) *error = "packet socket on " + interface + ": " + std::strerror(errno);
    return false;
  }
  port_ = std::move(port);
  // Stop has just set this to true; it must be cleared before the thread starts or the loop would
  // end at once.
  stop_ = false;
  thread_ = std::thread([this, port = port_.get()] {
    while (!stop_) {
      // Short waits let the loop look at stop_ again when no frames arrive.
      const auto frame = port->Receive(std::chrono::milliseconds(50));
      if (!frame) continue;
      const std::vector<uint8_t> answer = Answer(*frame);
      if (!answer.empty()) port->Send(answer);
    }
  });
  return true;
}

void DhcpTestServer::Stop() {
  stop_ = true;
  // Join before the reset, because the thread uses the port through a plain pointer.
  if (thread_.joinable()) thread_.join();
  port_.reset();
}

std::vector<DhcpTestServer::Exchange> DhcpTestServer::Exchanges() const {
  std::lock_guard lock(mutex_);
  return exchanges_;
}

}  // namespace testsupport
