// The host end of the emulator's command link in tests: a raw socket on
// one end of a veth pair, command builders and veth helpers.
#pragma once

#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace emutest {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// First octet 0x02 marks a locally administered unicast address, so none of the three can equal a
// vendor-assigned one.
inline constexpr uint8_t kHostMac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0x00, 0x00};
inline constexpr uint8_t kTesterMac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
inline constexpr uint8_t kForeignMac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0xEE, 0xEE};

// Long enough for any reply on an idle veth; only reached when one is missing.
inline constexpr auto kReplyWait = 1000ms;
// How long "no reply" is watched for.
inline constexpr auto kSilenceWait = 150ms;

// Most significant byte first, whatever the host's byte order: 0x12345678 is appended as 12 34 56
// 78.
inline void AppendWord(Bytes& bytes, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(word >> shift));
}

// Reads what AppendWord writes. A word that would run past the end yields 0xDEADDEAD instead of an
// out-of-bounds read, so a short frame shows up as a wrong value in a comparison.
inline uint32_t WordAt(const Bytes& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0xDEADDEAD;
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
         uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// Builds 16 bytes: broadcast destination, host source, EtherType 0xFF03, kind and count. The first
// payload word therefore starts at offset 16.
inline Bytes CommandHeader(uint8_t kind, uint8_t count_byte) {
  Bytes frame(6, 0xFF);
  frame.insert(frame.end(), kHostMac, kHostMac + 6);
  frame.insert(frame.end(), {0xFF, 0x03, kind, count_byte});
  return frame;
}

inline Bytes Finish(Bytes frame) {
  // 60 bytes is the Ethernet minimum without the frame check sequence. One pair gives 16 + 8 = 24
  // bytes and gets 36 zeros; six pairs give 64 and stay as they are. The frame length thus doesn't
  // tell how many words were meant.
  if (frame.size() < 60) frame.resize(60, 0);
  return frame;
}

struct Pair {
  uint32_t address;
  uint32_t value;
};

inline Bytes PairsCommand(const std::vector<Pair>& pairs) {
  // The count has one byte, so pass at most 255 pairs.
  Bytes frame = CommandHeader(0, uint8_t(pairs.size()));
  for (const Pair& pair : pairs) {
    AppendWord(frame, pair.address);
    AppendWord(frame, pair.value);
  }
  return Finish(frame);
}

// Bit 31 of the address marks a read: address 0x10 goes out as 0x80000010 with a zero value word.
inline Bytes ReadCommand(uint32_t address) { return PairsCommand({{address | 0x80000000u, 0}}); }

// One start word at offset 16, then the data from offset 20. count_byte is sent as given and not
// checked against data.size().
inline Bytes SeqCommand(uint8_t kind, uint8_t count_byte, uint32_t start, const std::vector<uint32_t>& data = {}) {
  Bytes frame = CommandHeader(kind, count_byte);
  AppendWord(frame, start);
  for (uint32_t word : data) AppendWord(frame, word);
  return Finish(frame);
}

inline constexpr uint16_t kReplyType = 0xFF04;
inline constexpr uint16_t kNotificationType = 0xFF06;

// The host end of the command link: a raw socket that sees only frames of
// one EtherType (replies unless told otherwise).
class HostLink {
 public:
  // A failed socket or bind leaves fd_ at -1, so check ok() after construction.
  explicit HostLink(const std::string& ifname, uint16_t ether_type = kReplyType) {
    // Protocol 0 keeps the socket from receiving anything until bind sets the EtherType and
    // interface together; otherwise frames from other interfaces could already be queued.
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int one = 1;
    setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    const int buffer_bytes = 4 << 20;  // room for notification floods
    // The FORCE variant may exceed the system's receive buffer limit but needs CAP_NET_ADMIN. The
    // result is ignored, so without that right the default size stays.
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer_bytes, sizeof buffer_bytes);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ether_type);
    address.sll_ifindex = int(if_nametoindex(ifname.c_str()));
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~HostLink() {
    if (fd_ >= 0) close(fd_);
  }
  // The object owns the descriptor; a copy would close it a second time.
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Send(const Bytes& frame) { return send(fd_, frame.data(), frame.size(), 0) == ssize_t(frame.size()); }

  std::optional<Bytes> Receive(std::chrono::milliseconds timeout) {
    // Fixed once, so frames skipped below don't lengthen the total wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd readable{fd_, POLLIN, 0};
      // A negative timeout would make poll wait forever. Clamped to 0, it still picks up a frame
      // that is already queued.
      if (poll(&readable, 1, int(std::max(left.count(), 0L))) <= 0) return std::nullopt;
      Bytes frame(65536);
      sockaddr_ll from{};
      socklen_t from_length = sizeof from;
      const ssize_t n = recvfrom(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                 &from_length);
      if (n < 0) return std::nullopt;
      // Covers kernels where PACKET_IGNORE_OUTGOING could not be set.
      if (from.sll_pkttype == PACKET_OUTGOING) continue;
      frame.resize(size_t(n));
      return frame;
    }
  }

  // Returns the next frame in the queue without matching it to the command, so earlier replies
  // must have been received first.
  std::optional<Bytes> Exchange(const Bytes& command) {
    if (!Send(command)) return std::nullopt;
    return Receive(kReplyWait);
  }

 private:
  int fd_ = -1;
};

// A fresh veth drops frames until the kernel has activated both ends, which
// can take a while after "up". Waits until a probe frame of a local
// experimental EtherType (the emulator ignores it) crosses both ways.
inline bool WaitUntilLinkPasses(const std::string& a, const std::string& b) {
  constexpr uint16_t kProbeEtherType = 0x88B5;
  // Returns a descriptor bound to the probe EtherType on one interface, or -1; the caller closes
  // it.
  auto open_end = [&](const std::string& ifname) {
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(kProbeEtherType);
    address.sll_ifindex = int(if_nametoindex(ifname.c_str()));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  };
  const int ends[2] = {open_end(a), open_end(b)};
  Bytes probe(60, 0);
  std::fill_n(probe.begin(), 6, 0xFF);
  std::copy_n(kHostMac, 6, probe.begin() + 6);
  probe[12] = uint8_t(kProbeEtherType >> 8);
  probe[13] = uint8_t(kProbeEtherType);
  bool passed[2] = {false, false};  // a -> b, b -> a
  const auto deadline = Clock::now() + 5s;
  // If either end failed to open, the loop is skipped and the result is false.
  while (ends[0] >= 0 && ends[1] >= 0 && !(passed[0] && passed[1]) && Clock::now() < deadline) {
    for (int from = 0; from < 2; ++from) {
      // Frames sent too early are lost, so each round repeats the probe, but only for a direction
      // not yet proven.
      if (!passed[from]) send(ends[from], probe.data(), probe.size(), 0);
    }
    std::this_thread::sleep_for(20ms);
    char buffer[128];
    // A frame arriving at one end proves the direction that starts at the other: to = 1 is b,
    // which sets passed[0], a to b. The inner loop empties the queue without blocking.
    for (int to = 0; to < 2; ++to) {
      while (recv(ends[to], buffer, sizeof buffer, MSG_DONTWAIT) > 0) passed[1 - to] = true;
    }
  }
  for (int fd : ends) {
    if (fd >= 0) close(fd);
  }
  return passed[0] && passed[1];
}

// With process 12345, the first call for end 'a' gives "emt12345a0". The serial grows with every
// call, so the two ends of a pair get different numbers too. Linux allows 15 characters in an
// interface name, which the pid and serial digits share.
inline std::string UniqueName(char end) {
  static int serial = 0;
  return "emt" + std::to_string(getpid()) + end + std::to_string(serial++);
}

}  // namespace emutest
