// A minimal DHCP server for tests: answers a DISCOVER with an OFFER of one
// fixed address and a REQUEST with an ACK, or a NAK when told to refuse or
// when the address asked for is not the one offered. It works on whole
// Ethernet frames, either handed to Answer() (a fake link's responder) or
// read from an interface by a raw packet socket (a veth end inside a test's
// network namespace).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class RawPort;

class DhcpTestServer {
 public:
  struct Config {
    std::array<uint8_t, 6> mac{0x02, 0xD4, 0xC0, 0x00, 0x00, 0x01};
    std::array<uint8_t, 4> server_ip{10, 77, 0, 1};
    std::array<uint8_t, 4> offered_ip{10, 77, 0, 50};
    std::array<uint8_t, 4> subnet_mask{255, 255, 255, 0};
    std::array<uint8_t, 4> router{10, 77, 0, 1};
    uint32_t lease_seconds = 3600;
    bool nak_requests = false;  // refuse every REQUEST
    bool server_in_siaddr = true;  // also name the server in siaddr, not only in option 54
  };

  // Message types as DHCP numbers them.
  enum : uint8_t { kDiscover = 1, kOffer = 2, kRequest = 3, kAck = 5, kNak = 6 };

  struct Exchange {
    uint8_t received;  // kDiscover or kRequest
    uint8_t answered;  // kOffer, kAck or kNak
    uint32_t xid;      // as the four bytes stand, read little-endian
  };

  DhcpTestServer();
  explicit DhcpTestServer(Config config);
  ~DhcpTestServer();
  DhcpTestServer(const DhcpTestServer&) = delete;
  DhcpTestServer& operator=(const DhcpTestServer&) = delete;

  // The answer to one received Ethernet frame, or an empty vector when the
  // frame is no DHCP DISCOVER or REQUEST for this server (short, malformed,
  // another protocol, another server chosen).
  std::vector<uint8_t> Answer(const uint8_t* frame, size_t length);
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& frame) { return Answer(frame.data(), frame.size()); }

  // Serves on `interface` from a thread of its own until Stop() or
  // destruction. False, with the reason in `error`, when the socket cannot
  // be opened (no privilege, no such interface).
  bool Serve(const std::string& interface, std::string* error = nullptr);
  void Stop();

  std::vector<Exchange> Exchanges() const;

 private:
  Config config_;
  mutable std::mutex mutex_;
  std::vector<Exchange> exchanges_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::unique_ptr<RawPort> port_;
};

}  // namespace testsupport
