// Connects the library's transport to an in-memory tester for a test.
#pragma once

#include <gtest/gtest.h>

#include "fake_packet_io.h"
#include "fake_tester.h"
#include "reply_wait.h"
#include "transport.h"

namespace testsupport {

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

  // Frames the library sent during the test.
  std::vector<Bytes> Sent() { return shared_->Sent(); }

  std::shared_ptr<FakePacketIo::Shared> shared_;
  FakeTester tester_;
};

}  // namespace testsupport
