// Device events for the host: synthetic Ethernet frames handed to the host
// callback. Payload fields are little-endian and unaligned.
//
//   0-5   00 22 33 44 55 66      12-13  04 FF
//   6-11  66 55 44 33 22 00      14-15  event type, big-endian
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "ZyTarn301API.h"

namespace zt {

inline constexpr size_t kEventBufferSize = 2066;
inline constexpr size_t kEventLength = 60;
inline constexpr size_t kSystemInfoLength = 82;

using EventBuffer = std::array<uint8_t, kEventBufferSize>;

// Clears the buffer and writes bytes 0-15.
void InitEventFrame(EventBuffer& buffer, uint16_t type);

// Little-endian payload stores at a byte offset of the event frame.
inline void PutLE16(EventBuffer& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void PutLE32(EventBuffer& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The host's callback; null until the library is initialised.
void SetHostCallback(ZyTarn301_HostCallback callback);

// Hands a frame to the host callback, if any. Callers hold no lock.
void CallHost(const uint8_t* frame, size_t length, uint32_t seconds, uint32_t microseconds);
inline void CallHost(const EventBuffer& event, size_t length, uint32_t seconds = 0, uint32_t microseconds = 0) {
  CallHost(event.data(), length, seconds, microseconds);
}

void RaiseNotice(uint8_t port, int32_t code, int32_t value);
void RaiseDeviceLost(uint16_t port, uint32_t value, uint32_t seconds = 0, uint32_t microseconds = 0);
void RaisePortNotify(uint16_t port, uint32_t seconds, uint32_t microseconds);
void RaiseMeasuredValue(uint16_t port, uint32_t value, uint32_t seconds, uint32_t microseconds);
void RaisePhyRead(uint16_t port, uint16_t reg, uint16_t value);
void RaiseProgress(uint16_t type, uint16_t status, uint16_t percent);

struct LinkStatusEvent {
  uint16_t code_a, forced_a, code_b, forced_b;
  uint8_t a_bit13, a_bit14, b_bit5, b_bit6;
};
void RaiseLinkStatus(const LinkStatusEvent& link, uint32_t seconds, uint32_t microseconds);

inline constexpr int32_t kNoticeEeprom = 0x1E00;
inline constexpr int32_t kNoticePortService = 2;

}  // namespace zt
