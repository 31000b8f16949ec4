// A register device behind FakePacketIo for unit tests: answers the four
// command kinds from a map of registers, with its own small codec.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "fake_packet_io.h"

namespace testsupport {

// Big-endian read without a bounds check: the bytes 12 34 56 78 give 0x12345678.
inline uint32_t Be32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
inline void PutBe32(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

struct FakeTester {
  static constexpr uint8_t kMac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};

  // Answer holds this while it uses the registers and `mute`; a test that changes them while the
  // library is running must hold it too.
  std::mutex mutex;
  std::map<uint32_t, uint32_t> registers;
  std::chrono::microseconds delay{0};
  bool mute = false;

  // The reply the device gives to `cmd`, or an empty frame for none.
  Bytes Answer(const Bytes& cmd) {
    std::lock_guard lock(mutex);
    if (mute || cmd.size() < 20 || cmd[12] != 0xFF || cmd[13] != 0x03) return {};
    const uint8_t kind = cmd[14];
    // A count byte of 0 stands for 256.
    const uint32_t n = cmd[15] == 0 ? 256 : cmd[15];
    // Replies are padded with zeros to at least 60 bytes: kind 0 with 4 pairs needs 16 + 32 = 48
    // and gets 60, with 10 pairs it gets 96.
    Bytes r(std::max<size_t>(60, kind == 0 ? 16 + 8 * n : 20 + (kind == 3 ? 8 : 4) * n), 0);
    // The command's source address becomes the reply's destination.
    std::copy(cmd.begin() + 6, cmd.begin() + 12, r.begin());
    std::copy(kMac, kMac + 6, r.begin() + 6);
    r[12] = 0xFF;
    r[13] = 0x04;
    r[14] = kind;
    r[15] = cmd[15];
    const uint32_t start = Be32(cmd, 16);
    PutBe32(r, 16, start);
    for (uint32_t i = 0; i < n; ++i) {
      switch (kind) {
        case 0: {
          uint32_t a = Be32(cmd, 16 + 8 * i), v = Be32(cmd, 20 + 8 * i);
          // The top bit of the address asks for a read, and the reply echoes it. A register that
          // was never set is created by the lookup and reads as 0.
          if (a & 0x80000000u) v = registers[a & 0x7FFFFFFFu];
          else registers[a] = v;
          PutBe32(r, 16 + 8 * i, a);
          PutBe32(r, 20 + 8 * i, v);
          break;
        }
        case 1: PutBe32(r, 20 + 4 * i, registers[start + 4 * i]); break;
        case 2: registers[start + 4 * i] = Be32(cmd, 20 + 4 * i); PutBe32(r, 20 + 4 * i, Be32(cmd, 20 + 4 * i)); break;
        // Values lie 8 bytes apart here, the second four bytes staying zero, while the register
        // address still advances by 4.
        case 3: PutBe32(r, 20 + 8 * i, registers[start + 4 * i]); break;
        default: return {};
      }
    }
    return r;
  }

  // The function keeps a pointer to this object, which must outlive its use as a responder.
  FakePacketIo::Responder Responder() {
    return [this](const Bytes& sent) -> std::vector<FakePacketIo::Answer> {
      Bytes reply = Answer(sent);
      if (reply.empty()) return {};
      return {{std::move(reply), delay}};
    };
  }
};

}  // namespace testsupport
