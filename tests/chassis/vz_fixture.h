// The library connected to the chassis simulator with one port of each Vz
// family locked by this client (slot 2 + family, port 1), one held by
// another client (port 2) and one free (port 3).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "sim_session.h"

namespace vz_test {

using namespace std::chrono_literals;
using chassis_test::Bytes;

struct VzFamily {
  const char* name;
  uint8_t card;
};
constexpr VzFamily kVz[] = {{"Vz2202", 1},   {"Vz2301", 2},   {"Vz2301G", 3},  {"Vz22L8", 8},  {"Vz23L4", 9},
                            {"Vz23L4G", 10}, {"Vz28L1", 18},  {"Vz22R4", 21},  {"Vz28L1CX4", 22}, {"Vz23R2", 23},
                            {"Vz22R4F", 29}, {"Vz23R2G", 33}, {"Vz28L1A", 41}};
constexpr int kVzCount = int(std::size(kVz));
inline int Index(const std::string& name) {
  for (int f = 0; f < kVzCount; ++f)
    if (name == kVz[f].name) return f;
  return -1;
}
inline uint8_t Slot(const std::string& name) { return uint8_t(2 + Index(name)); }
constexpr uint8_t kOwn = 1, kOthers = 2, kFree = 3;

inline uint16_t U16(const Bytes& m, size_t at) { return uint16_t(m[at] << 8 | m[at + 1]); }
inline uint32_t U32(const Bytes& m, size_t at) { return uint32_t(U16(m, at)) << 16 | U16(m, at + 2); }
inline Bytes Slice(const Bytes& m, size_t at, size_t n) { return Bytes(m.begin() + at, m.begin() + at + n); }

template <class T>
void Put(void* record, size_t at, T value) {
  std::memcpy(static_cast<uint8_t*>(record) + at, &value, sizeof value);
}

class VzSim : public chassis_test::SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    std::vector<zysim::SimPort> ports;
    for (int f = 0; f < kVzCount; ++f) {
      const uint8_t slot = uint8_t(2 + f);
      ports.push_back({1, slot, kOwn, kVz[f].card, 1});
      ports.push_back({1, slot, kOthers, kVz[f].card, 42});
      ports.push_back({1, slot, kFree, kVz[f].card, 0});
    }
    return ports;
  }
  void SetUp() override {
    SimSession::SetUp();
    if (sim_) sim_->SetGap(1ms);
  }

  // Port requests received since the last clear (no hello, no keep-alive).
  std::vector<Bytes> Sent() const {
    std::vector<Bytes> out;
    for (const auto& f : Requests())
      if (f.bytes.size() >= 24 && chassis_test::CodeOf(f.bytes) != 0x80FF) out.push_back(f.bytes);
    return out;
  }
  Bytes Only() const {
    const auto sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bytes() : sent.back();
  }
  // Runs `call` and returns what it sent (with its result).
  template <class Call>
  std::vector<Bytes> Run(Call&& call, int expected_result = 1) {
    sim_->ClearReceived();
    EXPECT_EQ(call(), expected_result);
    return Sent();
  }
  template <class Call>
  Bytes One(Call&& call) {
    const auto sent = Run(std::forward<Call>(call));
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bytes(60, 0) : sent.back();
  }
  static uint32_t Sequence() {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().sequence;
  }
};

}  // namespace vz_test
