// A test connected to the tester emulator through the real library, with
// raw sockets on the switch side of Port A and Port B.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ZyTarn301API.h"
#include "adapter_directory.h"
#include "emulated_tester.h"
#include "host_events.h"
#include "raw_port.h"
#include "reply_wait.h"

namespace testsupport {

class TestBedFixture : public ::testing::Test {
 protected:
  // Call from SetUp after REQUIRE_NET_SANDBOX(); `tag` keeps interface
  // names unique (at most 4 characters).
  void ConnectTestBed(const std::string& tag, ZyTarn301_HostCallback callback = HostEvents::Record) {
    HostEvents::Clear();
    zt::SetAdapterDirectoryForTesting(nullptr);
    bed_ = std::make_unique<EmulatedTester>(tag, true);
    ASSERT_TRUE(bed_->ok()) << bed_->error();
    for (int p = 0; p < 2; ++p) {
      switch_side_[p] = std::make_unique<RawPort>(bed_->port_peer(p));
      ASSERT_TRUE(switch_side_[p]->ok()) << "no raw socket on " << bed_->port_peer(p);
    }
    ASSERT_EQ(ZyTarn301_SYS_Init(callback, 3), 1);
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    ExpectReplies();
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  }

  void TearDown() override {
    if (!bed_) return;
    ZyTarn301_SYS_TerminateProcess();
    ExpectReplies(false);
    switch_side_[0].reset();
    switch_side_[1].reset();
    bed_.reset();
  }

  std::unique_ptr<EmulatedTester> bed_;
  std::unique_ptr<RawPort> switch_side_[2];
};

}  // namespace testsupport
