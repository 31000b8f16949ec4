// A test fixture with the simulator on loopback and the library connected
// to it, the port list taken in; helpers for lock states and sent requests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "chassis_fixtures.h"
#include "chassis_server_sim.h"
#include "library.h"
#include "net_sandbox.h"

namespace chassis_test {

inline uint16_t CodeOf(const Bytes& m) { return m.size() >= 2 ? uint16_t(m[0] << 8 | m[1]) : 0; }
inline uint32_t Get32(const Bytes& m, size_t at) {
  return uint32_t(m[at]) << 24 | uint32_t(m[at + 1]) << 16 | uint32_t(m[at + 2]) << 8 | m[at + 3];
}
// Big-endian fields of a frame the caller has checked the length of.
inline uint16_t U16(const Bytes& m, size_t at) { return uint16_t(m[at] << 8 | m[at + 1]); }
inline uint32_t U32(const Bytes& m, size_t at) { return uint32_t(U16(m, at)) << 16 | U16(m, at + 2); }
// `n` bytes from `at`; empty where the frame is shorter.
inline Bytes Slice(const Bytes& m, size_t at, size_t n) {
  return at + n <= m.size() ? Bytes(m.begin() + long(at), m.begin() + long(at + n)) : Bytes();
}
// The library's time scale (ZYAPI_TIME_SCALE), for the waits a test expects.
inline double TimeScale() {
  const char* text = std::getenv("ZYAPI_TIME_SCALE");
  return text ? std::atof(text) : 1.0;
}

// A run of bytes at its offset in a frame.
struct Field {
  size_t at;
  Bytes bytes;
};

// The request sent is `header` with `payload` written over it; its sequence
// number (bytes 4 to 7) is not compared.
inline void ExpectRequest(const Bytes& sent, Bytes header, const std::vector<Field>& payload, const std::string& what) {
  for (const Field& f : payload) std::copy(f.bytes.begin(), f.bytes.end(), header.begin() + long(f.at));
  ASSERT_EQ(sent.size(), header.size()) << what;
  Bytes got = sent;
  std::fill(got.begin() + 4, got.begin() + 8, 0);
  EXPECT_EQ(got, header) << what;
}

class SimSession : public ::testing::Test {
 protected:
  virtual std::vector<zysim::SimPort> Ports() const = 0;

  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    using namespace std::chrono_literals;
    zy::ResetLibraryForTest();
    CallbackRecorder::Instance().Clear();
    zysim::SimConfig config;
    config.command_port = config.keepalive_port = config.discovery_port = 0;
    config.ports = Ports();
    sim_ = std::make_unique<zysim::ChassisServerSim>(config);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    const std::string target = "127.0.0.1:" + std::to_string(sim_->discovery_port());
    setenv("ZYAPI_DISCOVERY_TARGET", target.c_str(), 1);
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    // The discovery wait is scaled too: on a loaded machine the answer may come late, so ask again.
    int32_t found = -1;
    for (int attempt = 0; attempt < 3 && found != int32_t(0x7F000001); ++attempt) found = Zy_SYS_FindZyServer();
    ASSERT_EQ(found, int32_t(0x7F000001));
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && CodeOf(m[0]) == 0x80FE; }, 2s));
    sim_->ClearReceived();
  }
  void TearDown() override {
    Zy_SYS_TerminateProcess();
    if (sim_) sim_->Stop();
    zy::ResetLibraryForTest();
  }

  static int State(uint16_t chassis, uint8_t slot, uint8_t port) {
    std::lock_guard lock(zy::Lib().mutex);
    const int i = zy::FindPortEntry(zy::Lib().table, chassis, slot, port);
    return i < 0 ? -1 : zy::Lib().table.entries[i].lock_state;
  }
  static uint16_t ClientId() {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().table.client_id;
  }
  // Requests on the command connection (hellos left out), in order.
  std::vector<zysim::ReceivedFrame> Requests(int code = -1) const {
    std::vector<zysim::ReceivedFrame> out;
    for (const auto& f : sim_->Received())
      if (f.channel == zysim::Channel::kCommand && CodeOf(f.bytes) != 0x80FD && (code < 0 || CodeOf(f.bytes) == code))
        out.push_back(f);
    return out;
  }

  // A file in /tmp with `text`, removed with the fixture.
  std::string WriteTempFile(const std::string& text) {
    char name[] = "/tmp/zyapi_test_XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    files_.push_back(name);
    return name;
  }
  ~SimSession() override {
    for (const auto& f : files_) std::remove(f.c_str());
  }

  std::unique_ptr<zysim::ChassisServerSim> sim_;
  std::vector<std::string> files_;
};

}  // namespace chassis_test
