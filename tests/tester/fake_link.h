// Connects the library's transport to an in-memory tester for a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "fake_packet_io.h"
#include "fake_tester.h"
#include "reply_wait.h"
#include "transport.h"

namespace testsupport {

// Register address/value pairs of one command.
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// The library's fences (and their replies): reads that only show that
// earlier replies are lost. Their layout: the revision register read
// first, then the revision or the system id in every other pair. A host's
// read of the same registers in another layout is no fence.
inline bool IsFence(const Bytes& f) {
  constexpr uint32_t kRevision = zt::Transport::kFenceRegister | 0x80000000u;
  constexpr uint32_t kSystemId = zt::Transport::kFencePatternRegister | 0x80000000u;
  if (f.size() < 16 || f[12] != 0xFF || (f[13] != 0x03 && f[13] != 0x04) || f[14] != 0 ||
      f[15] != zt::Transport::kFencePairs || f.size() < 16 + 8 * size_t(f[15]) || Be32(f, 16) != kRevision)
    return false;
  for (size_t i = 1; i < f[15]; ++i)
    if (Be32(f, 16 + 8 * i) != kRevision && Be32(f, 16 + 8 * i) != kSystemId) return false;
  return true;
}

// The commands among `sent` but the fences.
inline std::vector<Bytes> WithoutFences(std::vector<Bytes> sent) {
  std::erase_if(sent, IsFence);
  return sent;
}

// Register writes of each kind-0 command among `sent`, one entry per command.
inline std::vector<Pairs> WriteCommands(const std::vector<Bytes>& sent) {
  constexpr uint32_t kRead = 0x80000000;
  std::vector<Pairs> out;
  for (const auto& f : sent) {
    if (f.size() < 24 || f[12] != 0xFF || f[13] != 0x03 || f[14] != 0) continue;
    Pairs pairs;
    for (size_t i = 0; i < f[15] && 24 + 8 * i <= f.size(); ++i)
      if (!(Be32(f, 16 + 8 * i) & kRead)) pairs.emplace_back(Be32(f, 16 + 8 * i), Be32(f, 20 + 8 * i));
    if (!pairs.empty()) out.push_back(pairs);
  }
  return out;
}

// Values written to one register, in order.
inline std::vector<uint32_t> WritesTo(const std::vector<Bytes>& sent, uint32_t address) {
  std::vector<uint32_t> out;
  for (const auto& pairs : WriteCommands(sent))
    for (auto [a, v] : pairs)
      if (a == address) out.push_back(v);
  return out;
}

class FakeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_ = std::make_shared<FakePacketIo::Shared>();
    shared_->SetResponder(tester_.Responder());
    auto& t = zt::TheTransport();
    t.Open(std::make_unique<FakePacketIo>(shared_));
    t.SetAdapterIndex(0);
    t.SetDeviceConnected(true);
    t.SetPeerMac(std::nullopt);
    ExpectReplies();
  }
  void TearDown() override {
    auto& t = zt::TheTransport();
    ExpectReplies(false);
    t.Close();
    t.SetAdapterIndex(-1);
    t.SetDeviceConnected(false);
    t.SetPeerMac(std::nullopt);
  }

  static void ExpectReplies(bool expected = true) { testsupport::ExpectReplies(expected); }

  // Frames the library sent during the test, but its fences (which only
  // mark where a command's reply may lie).
  std::vector<Bytes> Sent() { return WithoutFences(shared_->Sent()); }

  std::shared_ptr<FakePacketIo::Shared> shared_;
  FakeTester tester_;
};

}  // namespace testsupport
