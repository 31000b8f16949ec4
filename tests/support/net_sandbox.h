// Helpers for tests that need real network interfaces.
//
// A network test binary runs in a private network namespace of its own
// (entered by net_test_main.cpp before any thread starts), so every veth
// pair it creates disappears with the process, also when a test crashes.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Moves the calling process into a private network namespace with loopback
// up and IPv6 off. Call it from main() before any thread starts. False (see
// SandboxError) when not permitted.
bool EnterPrivateNetns();

// True when the process entered its private network namespace.
bool InPrivateNetns();

// The reason the sandbox is missing; tests print it when they skip.
const std::string& SandboxError();

// Runs a program (searched on PATH) with the given arguments, no shell.
// Returns its exit status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// A veth pair that exists for the lifetime of the object; once ok(), both
// ends are up and pass frames.
class VethPair {
 public:
  VethPair(std::string a, std::string b, int mtu = 16200);
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  bool SetMac(const std::string& ifname, const std::string& mac);
  bool SetUp(const std::string& ifname, bool up);
  // Waits (at most 3 s) until frames sent on `ifname` really leave.
  static bool WaitUntilPassing(const std::string& ifname);

 private:
  std::string a_, b_;
  bool ok_ = false;
};

}  // namespace testsupport

// Skips the current test when the network sandbox is not available
// (not root, or no permission to create namespaces).
#define REQUIRE_NET_SANDBOX()                                                   \
  do {                                                                          \
    if (!::testsupport::InPrivateNetns())                                       \
      GTEST_SKIP() << "network sandbox unavailable: " << ::testsupport::SandboxError(); \
  } while (0)
