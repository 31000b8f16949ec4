/*
 * Finds the USB device, opens a channel to it and exchanges 64-byte blocks with it. SetDeviceType
 * picks ids from a table, Connect opens whatever ids are current, and WriteBlock and ReadBlock
 * then move data through that channel. Exchange takes the device lock, writes a command, settles
 * and reads until a reply passes the rule; the Locked functions rely on their caller for that
 * lock. A second mutex guards just the ids, name and channel for short copies, so Close can run
 * while a command still waits for its reply.
 */
#include "usb_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "debug_log.h"
#include "pump.h"

namespace zt::usb {

namespace {

// Types 1 to 3 share this fallback, so with such a device attached each of the three is reported
// as found.
constexpr Candidate kAlternative{0x2403, 0x1688, PathKind::Hid};

constexpr DeviceType kDeviceTypes[] = {
    {1, "Quelvar Zylooms-Rc5G", {{{0x10C4, 0x1101, PathKind::Hid}, kAlternative}}, false},
    {2, "Quelvar Zylooms-Rc9A", {{{0x10C4, 0x1102, PathKind::Hid}, kAlternative}}, false},
    {3, "Quelvar Zylooms-Rc6GW", {{{0x10C4, 0x1103, PathKind::Hid}, kAlternative}}, false},
    // The ids alone decide: the second product name the maker's own
    // library tries ("Quelvar Device") would repeat the same search.
    {4, "Quelvar ZyTarn-801 diagnosis and manager", {{{0x2403, 0x1700, PathKind::Hid}, {0x2403, 0x1688, PathKind::Bulk}}}, true},
};

// Each call enumerates afresh; a device found here can be gone by the time Connect searches again.
bool Present(const Candidate& c) { return !CurrentTransport()->Enumerate(c.vendor_id, c.product_id, c.kind).empty(); }

using Clock = std::chrono::steady_clock;

}  // namespace

const DeviceType* FindDeviceType(int type) {
  for (const auto& row : kDeviceTypes)
    if (row.type == type) return &row;
  return nullptr;
}

std::string VidPidText(uint16_t vendor_id, uint16_t product_id) {
  char text[24];
  std::snprintf(text, sizeof text, "vid_%04x&pid_%04x", unsigned(vendor_id), unsigned(product_id));
  return text;
}

int CUsbControllerDevice::SetDeviceType(int type) {
  const DeviceType* row = FindDeviceType(type);
  if (!row) return 0;
  // The first candidate present wins. For type 4, 0x1700 over HID sets hid_path_ to true; if just
  // 0x1688 over bulk is there, it becomes false.
  for (const Candidate& c : row->candidates) {
    if (!Present(c)) continue;
    {
      std::lock_guard lock(settings_);
      device_type_ = type;
      vendor_id_ = c.vendor_id;
      product_id_ = c.product_id;
      product_name_ = row->product_name;
    }
    if (row->decides_path) hid_path_ = c.kind == PathKind::Hid;
    return 1;
  }
  return 0;
}

int CUsbControllerDevice::Select(int type) const {
  const DeviceType* row = FindDeviceType(type);
  if (!row || row->decides_path) return 0;
  return std::any_of(row->candidates.begin(), row->candidates.end(), Present) ? 1 : 0;
}

int CUsbControllerDevice::Find() const { return Present({vendor_id(), product_id(), PathKind::Hid}) ? 1 : 0; }

int CUsbControllerDevice::Connect() {
  auto transport = CurrentTransport();
  const PathKind kind = hid_path() ? PathKind::Hid : PathKind::Bulk;
  const auto found = transport->Enumerate(vendor_id(), product_id(), kind);
  if (found.empty()) return 0;
  // The HID search keeps the last device it matched, the bulk path opens
  // the first instance.
  const UsbDeviceEntry& entry = kind == PathKind::Hid ? found.back() : found.front();
  std::shared_ptr<UsbChannel> opened = transport->Open(entry);
  // A failed search or open returns before channel_ is touched, so a channel opened earlier stays
  // in place.
  if (!opened) return 0;
  {
    std::lock_guard lock(settings_);
    channel_ = std::move(opened);
  }
  connected_ = true;
  return 1;
}

void CUsbControllerDevice::Close() {
  // Declared outside the locked scope so that the last reference, and with it the channel, is
  // dropped after settings_ is released.
  std::shared_ptr<UsbChannel> closing;
  {
    std::lock_guard lock(settings_);
    closing.swap(channel_);
    connected_ = false;
  }
}

std::shared_ptr<UsbChannel> CUsbControllerDevice::channel() const {
  std::lock_guard lock(settings_);
  return channel_;
}

bool CUsbControllerDevice::WriteBlock(const Block& command) {
  auto open = channel();
  if (!open) return false;
  if (hid_path()) {
    // Byte 0 stays zero as the report id and the block fills bytes 1 to 64.
    uint8_t report[kHidReportSize] = {};
    std::copy(command.begin(), command.end(), report + 1);
    return open->Write(report, sizeof report) == int(kHidReportSize);
  }
  return open->Write(command.data(), command.size()) == int(kBlockSize);
}

bool CUsbControllerDevice::ReadBlock(Block& reply, uint32_t timeout_ms) {
  // Cleared first, so that bytes of an earlier reply cannot pass for this one after a failed read.
  reply.fill(0);
  auto open = channel();
  const int got = open ? open->Read(reply.data(), reply.size(), timeout_ms) : -1;
  // A closed or failing device answers at once: pause briefly rather than
  // spin through the caller's attempts or deadline.
  if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(timeout_ms, 10)));
  // Short and failed reads are rejected like a wrong reply.
  return got == int(kBlockSize);
}

int CUsbControllerDevice::device_type() const {
  std::lock_guard lock(settings_);
  return device_type_;
}
uint16_t CUsbControllerDevice::vendor_id() const {
  std::lock_guard lock(settings_);
  return vendor_id_;
}
uint16_t CUsbControllerDevice::product_id() const {
  std::lock_guard lock(settings_);
  return product_id_;
}
std::string CUsbControllerDevice::vid_pid_text() const { return VidPidText(vendor_id(), product_id()); }
std::string CUsbControllerDevice::product_name() const {
  std::lock_guard lock(settings_);
  return product_name_;
}

void CUsbControllerDevice::Reset() {
  // Must come before the lock below: Close takes settings_ itself, and a std::mutex cannot be
  // locked twice by one thread.
  Close();
  std::lock_guard lock(settings_);
  device_type_ = 1;
  vendor_id_ = 0x10C4;
  product_id_ = 0x1101;
  product_name_.clear();
  hid_path_ = true;
  abort_requested_ = false;
}

CUsbControllerDevice& Device() {
  static CUsbControllerDevice device;
  return device;
}

// The floor of 1 ms keeps a small time scale from turning the read into a zero wait.
uint32_t ReadTimeoutMs() { return std::max<uint32_t>(1, ScaledMs(kReadTimeoutMs)); }

void PumpedWait(uint32_t milliseconds) {
  if (milliseconds) PumpedSleep(ScaledMs(milliseconds));
}

namespace {

bool Accepted(const ExchangeRule& rule, const Block& command, const Block& reply) {
  if (rule.any_reply) return true;
  if (reply[0] != (rule.reply_code ? rule.reply_code : command[0])) return false;
  // Entries of length 0 are unused. An entry {2, 2} demands that reply bytes 2-3 equal command
  // bytes 2-3.
  for (const EchoField& f : rule.echo)
    if (f.length && !std::equal(reply.begin() + f.offset, reply.begin() + f.offset + f.length, command.begin() + f.offset))
      return false;
  return true;
}

}  // namespace

bool AwaitReplyLocked(const ExchangeRule& rule, const Block& command, Block& reply) {
  auto& device = Device();
  if (rule.attempts) {
    // The pause also follows the last rejected read: 3 attempts with a 50 ms pause take up to 3 x
    // 1050 = 3150 ms, unscaled, on a silent device.
    for (int attempt = 0; attempt < rule.attempts; ++attempt) {
      if (device.ReadBlock(reply, ReadTimeoutMs()) && Accepted(rule, command, reply)) return true;
      PumpedWait(rule.pause_ms);
    }
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(ScaledMs(rule.deadline_ms));
  for (;;) {
    // Rounded up, so a remaining 0.4 ms still gives a 1 ms read instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const uint32_t wait = std::min<uint32_t>(ReadTimeoutMs(), uint32_t(left));
    if (device.ReadBlock(reply, wait) && Accepted(rule, command, reply)) return true;
    // Tested before the pause, so a spent deadline does not add another wait.
    if (Clock::now() >= deadline) return false;
    PumpedWait(rule.pause_ms);
  }
}

bool ExchangeLocked(const ExchangeRule& rule, const Block& command, Block& reply) {
  Device().WriteBlock(command);  // a failed write shows as missing replies
  PumpedWait(rule.settle_ms);
  return AwaitReplyLocked(rule, command, reply);
}

bool Exchange(const ExchangeRule& rule, const Block& command, Block& reply) {
  std::lock_guard lock(Device().lock());
  return ExchangeLocked(rule, command, reply);
}

}  // namespace zt::usb
