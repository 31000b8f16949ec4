// A library connected to the chassis simulator with one module port of each
// card type (by default one per traffic-module family) locked by this client
// (slot 2 + index, port 1), one held by another client (port 2) and one free
// (port 3).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "chassis_fixtures.h"
#include "chassis_server_sim.h"
#include "command_log.h"
#include "library.h"
#include "net_sandbox.h"

namespace family_test {

using namespace std::chrono_literals;
using chassis_test::Bytes;
using chassis_test::CallbackRecorder;
using Clock = std::chrono::steady_clock;

struct FamilyInfo {
  const char* name;
  uint8_t card;
  bool newer;  // keeps a command log
};
constexpr FamilyInfo kFamilies[] = {
    {"Gw244GG", 56, false}, {"Gw244GN", 69, false}, {"Tq601", 60, false}, {"Tq611", 61, false},
    {"Tq621", 62, false},   {"Tq661", 66, true},    {"Tq671", 67, true},  {"Tq681", 68, true},
    {"Tq731", 55, true},    {"Tq751", 54, true},    {"Tq751L", 57, true},
};
constexpr int kFamilyCount = int(std::size(kFamilies));
inline uint8_t SlotOf(int family) { return uint8_t(2 + family); }
constexpr uint8_t kOwn = 1, kOthers = 2, kFree = 3;
constexpr uint16_t kOtherClient = 42;

inline double Scale() {
  const char* text = std::getenv("ZYAPI_TIME_SCALE");
  return text ? std::atof(text) : 1.0;
}
inline Clock::duration ScaledSeconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s * Scale()));
}

inline uint16_t U16(const Bytes& m, size_t at) { return uint16_t(m[at] << 8 | m[at + 1]); }
inline uint32_t U32(const Bytes& m, size_t at) { return uint32_t(U16(m, at)) << 16 | U16(m, at + 2); }

struct LogLine {
  int card;
  unsigned code;
  std::string text;
};

class FamilySim : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    zy::ResetLibraryForTest();
    zy::ClearCommandLogForTest();
    CallbackRecorder::Instance().Clear();
    zysim::SimConfig config;
    config.command_port = config.keepalive_port = config.discovery_port = 0;
    config.gap = 1ms;
    config.ports.push_back({1, 1, 1, 200, 0});
    uint8_t slot = 2;
    for (uint8_t card : Cards()) {
      config.ports.push_back({1, slot, kOwn, card, 1});
      config.ports.push_back({1, slot, kOthers, card, kOtherClient});
      config.ports.push_back({1, slot++, kFree, card, 0});
    }
    sim_ = std::make_unique<zysim::ChassisServerSim>(config);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    const std::string target = "127.0.0.1:" + std::to_string(sim_->discovery_port());
    setenv("ZYAPI_DISCOVERY_TARGET", target.c_str(), 1);
    ASSERT_EQ(Zy_SYS_Init(&CallbackRecorder::Callback, 0), 1);
    // The discovery wait is scaled too: a loaded machine may need another try.
    int32_t server = -1;
    for (int attempt = 0; attempt < 5 && server == -1; ++attempt) server = Zy_SYS_FindZyServer();
    ASSERT_EQ(server, int32_t(0x7F000001));
    ASSERT_EQ(Zy_SYS_ConnectToServer("127.0.0.1"), 1);
    ASSERT_TRUE(CallbackRecorder::Instance().WaitFor(
        [](const std::vector<Bytes>& m) { return !m.empty() && U16(m[0], 0) == 0x80FE; }, 2s));
    sim_->ClearReceived();
    zy::ClearCommandLogForTest();
  }
  // A copy of the library's entry for this client's port of family `f`.
  static zy::PortEntry Entry(int f) {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, SlotOf(f), kOwn)];
  }
  // The card types of slots 2, 3, ...: the families' own by default.
  virtual std::vector<uint8_t> Cards() const {
    std::vector<uint8_t> cards;
    for (const FamilyInfo& f : kFamilies) cards.push_back(f.card);
    return cards;
  }

  void TearDown() override {
    Zy_SYS_TerminateProcess();
    if (sim_) sim_->Stop();
    zy::ResetLibraryForTest();
  }

  // The port requests the simulator received (no hello, no keep-alive).
  std::vector<Bytes> Requests() const {
    std::vector<Bytes> out;
    for (const auto& f : sim_->Received()) {
      if (f.channel != zysim::Channel::kCommand || f.bytes.size() < 24) continue;
      const uint16_t code = U16(f.bytes, 0);
      if (code == 0x80FD || code == 0x80FF) continue;
      out.push_back(f.bytes);
    }
    return out;
  }
  // The single request received since the last clear.
  Bytes Only() const {
    const auto r = Requests();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? Bytes() : r.back();
  }

  static std::vector<LogLine> CommandLog() {
    char path[] = "/tmp/family_log_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    EXPECT_TRUE(zy::WriteCommandLog(path));
    std::vector<LogLine> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      LogLine l{};
      char text[256] = {};
      if (std::sscanf(line.c_str(), "[%*d:%*d:%*d.%*d], CardType = %d, CommandID = 0x%x, %255[^\r]", &l.card, &l.code,
                      text) == 3) {
        l.text = text;
        out.push_back(l);
      }
    }
    unlink(path);
    return out;
  }

  std::unique_ptr<zysim::ChassisServerSim> sim_;
};

}  // namespace family_test
