// The one USB device of the library (`CUsbControllerDevice`): the device
// types and their ids, the search, the opened channel, the device lock and
// the standard exchange that every command follows.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "usb_transport.h"

namespace zt::usb {

using Block = std::array<uint8_t, kBlockSize>;

struct Candidate {
  uint16_t vendor_id, product_id;
  PathKind kind;
};

// Device types 1 Rc5G, 2 Rc9A, 3 Rc6GW, 4 ZyTarn-801: the candidates are
// tried in order; only type 4 decides the access path.
struct DeviceType {
  int type;
  const char* product_name;
  std::array<Candidate, 2> candidates;
  bool decides_path;
};
const DeviceType* FindDeviceType(int type);

// "vid_2403&pid_1700"
std::string VidPidText(uint16_t vendor_id, uint16_t product_id);

class CUsbControllerDevice {
 public:
  // 1 when a candidate of the type was found (ids, name and for type 4 the
  // path taken over); 0 leaves everything as it was, the type too.
  int SetDeviceType(int type);
  // Presence of a type-1..3 device over HID; type 4 gives 0.
  int Select(int type) const;
  // A HID search for the current ids.
  int Find() const;
  // Opens the current ids on the current path.
  int Connect();
  // Safe from any thread: a read or write in progress keeps the channel
  // alive until it returns.
  void Close();
  bool IsConnected() const { return connected_.load(); }

  void RequestAbort() { abort_requested_ = true; }
  void ClearAbort() { abort_requested_ = false; }
  bool AbortRequested() const { return abort_requested_.load(); }

  // The HID path always carries the report id (65 bytes out, 64 in); the
  // bulk path moves bare 64-byte blocks. True when the whole block moved.
  bool WriteBlock(const Block& command);
  // One reply, waiting at most `timeout_ms`; true for a whole 64-byte block.
  bool ReadBlock(Block& reply, uint32_t timeout_ms);

  // Held by every command from its first write to its last read.
  std::mutex& lock() { return lock_; }

  int device_type() const;
  uint16_t vendor_id() const;
  uint16_t product_id() const;
  std::string vid_pid_text() const;
  std::string product_name() const;
  bool hid_path() const { return hid_path_.load(); }

  // Back to the state at load (tests).
  void Reset();

 private:
  std::shared_ptr<UsbChannel> channel() const;

  mutable std::mutex settings_;  // the fields below up to channel_
  int device_type_ = 1;
  uint16_t vendor_id_ = 0x10C4, product_id_ = 0x1101;
  std::string product_name_;
  std::shared_ptr<UsbChannel> channel_;

  std::atomic<bool> hid_path_{true};
  std::atomic<bool> connected_{false};
  std::atomic<bool> abort_requested_{false};
  std::mutex lock_;
};

CUsbControllerDevice& Device();

// A HID read waits for a report at most this long (scaled), like the bulk
// path's transfers: a silent device cannot hold the lock for ever.
inline constexpr uint32_t kReadTimeoutMs = 1000;
uint32_t ReadTimeoutMs();

// The library's pumped wait, after the time scale.
void PumpedWait(uint32_t milliseconds);

// ---- The standard exchange ----

struct EchoField {
  uint8_t offset = 0, length = 0;  // reply bytes that must repeat the command's
};

struct ExchangeRule {
  uint8_t reply_code = 0;  // 0: the command's code
  uint16_t settle_ms = 0;  // pumped wait after the write
  uint8_t attempts = 0;    // reads, `pause_ms` after each rejected one ...
  uint16_t deadline_ms = 0;  // ... or reads until this deadline
  uint16_t pause_ms = 0;
  std::array<EchoField, 3> echo{};
  bool any_reply = false;  // a read that returned bytes is enough
};

// Reads until a reply is accepted or the rule's attempts or deadline are
// spent. The caller holds the device lock.
bool AwaitReplyLocked(const ExchangeRule& rule, const Block& command, Block& reply);
// Write, settle, await; the caller holds the device lock.
bool ExchangeLocked(const ExchangeRule& rule, const Block& command, Block& reply);
// The same under the device lock.
bool Exchange(const ExchangeRule& rule, const Block& command, Block& reply);

// Little-endian fields of a block.
inline void PutLE16(Block& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void PutLE32(Block& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace zt::usb
