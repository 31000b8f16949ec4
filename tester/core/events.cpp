/*
 * Builds device events as synthetic frames and delivers them to one host callback kept for the
 * whole process. A raise function clears a local buffer and writes the 16-byte header through
 * InitEventFrame, stores its payload behind it, and ends in CallHost, which runs the callback on
 * the calling thread. The frame lives on the raiser's stack, so a host that needs it later has to
 * copy it before returning. Events raised while no callback is set are dropped.
 */
#include "events.h"

#include <atomic>

namespace zt {

namespace {
std::atomic<ZyTarn301_HostCallback> g_host_callback{nullptr};
constexpr uint8_t kEventHeader[14] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66,
                                      0x55, 0x44, 0x33, 0x22, 0x00, 0x04, 0xFF};
}  // namespace

void InitEventFrame(EventBuffer& buffer, uint16_t type) {
  buffer.fill(0);
  std::memcpy(buffer.data(), kEventHeader, sizeof kEventHeader);
  buffer[14] = uint8_t(type >> 8);
  buffer[15] = uint8_t(type);
}

void SetHostCallback(ZyTarn301_HostCallback callback) { g_host_callback.store(callback); }

void CallHost(const uint8_t* frame, size_t length, uint32_t seconds, uint32_t microseconds) {
  // Loading the pointer once keeps the null test and the call on the same value, even if
  // SetHostCallback clears it in between; the old callback may then still run after it was
  // replaced.
  if (auto callback = g_host_callback.load()) callback(frame, int32_t(length), seconds, microseconds);
}

void RaiseNotice(uint8_t port, int32_t code, int32_t value) {
  EventBuffer e;
  InitEventFrame(e, EventNotice);
  PutLE16(e, 16, port);
  PutLE32(e, 18, uint32_t(code));
  PutLE32(e, 22, uint32_t(value));
  CallHost(e, kEventLength);
}

namespace {

// The events whose payload is a port and a 32-bit value.
void RaisePortValue(uint16_t type, uint16_t port, uint32_t value, uint32_t seconds, uint32_t microseconds) {
  EventBuffer e;
  InitEventFrame(e, type);
  PutLE16(e, 16, port);
  PutLE32(e, 18, value);
  CallHost(e, kEventLength, seconds, microseconds);
}

}  // namespace

void RaiseDeviceLost(uint16_t port, uint32_t value, uint32_t seconds, uint32_t microseconds) {
  RaisePortValue(EventDeviceLost, port, value, seconds, microseconds);
}

// A port notification carries only the port: its value field stays zero.
void RaisePortNotify(uint16_t port, uint32_t seconds, uint32_t microseconds) {
  RaisePortValue(EventPortNotify, port, 0, seconds, microseconds);
}

void RaiseMeasuredValue(uint16_t port, uint32_t value, uint32_t seconds, uint32_t microseconds) {
  RaisePortValue(EventMeasuredValue, port, value, seconds, microseconds);
}

void RaisePhyRead(uint16_t port, uint16_t reg, uint16_t value) {
  EventBuffer e;
  InitEventFrame(e, EventPhyRead);
  PutLE16(e, 16, port);
  PutLE16(e, 18, reg);
  PutLE16(e, 20, value);
  CallHost(e, kEventLength);
}

void RaiseProgress(uint16_t type, uint16_t status, uint16_t percent) {
  EventBuffer e;
  InitEventFrame(e, type);
  PutLE16(e, 16, status);
  PutLE16(e, 18, percent);
  CallHost(e, kEventLength);
}

void RaiseLinkStatus(const LinkStatusEvent& link, uint32_t seconds, uint32_t microseconds) {
  EventBuffer e;
  InitEventFrame(e, EventLinkStatus);
  // The payload starts at 18 here; bytes 16-17 stay zero from the fill in InitEventFrame.
  PutLE16(e, 18, link.code_a);
  PutLE16(e, 20, link.forced_a);
  PutLE16(e, 22, link.code_b);
  PutLE16(e, 24, link.forced_b);
  e[26] = link.a_bit13;
  e[27] = link.a_bit14;
  e[28] = link.b_bit5;
  e[29] = link.b_bit6;
  CallHost(e, kEventLength, seconds, microseconds);
}

}  // namespace zt
