// A raw packet socket on one interface, standing for whatever is cabled
// to it in a network test (the switch side of a tester port, a link end).
#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class RawPort {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit RawPort(const std::string& ifname) {
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(0x0003 /* ETH_P_ALL */));
    if (fd_ < 0) return;
    const int one = 1;
    setsockopt(fd_, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(0x0003);
    address.sll_ifindex = int(if_nametoindex(ifname.c_str()));
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawPort() {
    if (fd_ >= 0) close(fd_);
  }
  RawPort(const RawPort&) = delete;
  RawPort& operator=(const RawPort&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool Send(const Bytes& frame) { return send(fd_, frame.data(), frame.size(), 0) == ssize_t(frame.size()); }

  // The next received frame that `wanted` accepts, others skipped; nothing
  // when none came within `limit`.
  std::optional<Bytes> Next(const std::function<bool(const Bytes&)>& wanted, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd readable{fd_, POLLIN, 0};
      if (left <= 0 || poll(&readable, 1, int(left)) <= 0) return std::nullopt;
      Bytes frame(65536);
      sockaddr_ll from{};
      socklen_t from_length = sizeof from;
      const ssize_t n =
          recvfrom(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_length);
      if (n < 0) return std::nullopt;
      if (from.sll_pkttype == PACKET_OUTGOING) continue;
      frame.resize(size_t(n));
      if (!wanted || wanted(frame)) return frame;
    }
  }

  // The next frame received within `limit`.
  std::optional<Bytes> Receive(std::chrono::milliseconds limit) { return Next({}, limit); }

  // Every frame `wanted` accepts until none came for `quiet`.
  std::vector<Bytes> All(const std::function<bool(const Bytes&)>& wanted, std::chrono::milliseconds quiet) {
    std::vector<Bytes> out;
    while (auto f = Next(wanted, quiet)) out.push_back(std::move(*f));
    return out;
  }

 private:
  int fd_ = -1;
};

}  // namespace testsupport
