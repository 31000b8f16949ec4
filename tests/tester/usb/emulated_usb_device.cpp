/*
 * Plays a USB device in memory so that the library's transport calls run without hardware. Write
 * checks the framing, logs the command, has Answer build the reply and change the stored state,
 * lets the knobs spoil or withhold it, and queues it with the time it falls due. Read blocks until
 * the oldest queued reply is due, the timeout passes or the device is gone. One mutex and one
 * condition variable tie the two sides together. The bus hands out channels that share a device,
 * and the scope installs a bus for a test's lifetime.
 */
#include "emulated_usb_device.h"

#include <algorithm>
#include <cstring>

#include "usb_controller.h"
#include "usb_device.h"

namespace zt::usb::testing {

namespace {
// A copy of `member`, taken under `mutex`.
template <class T>
T CopyUnder(std::mutex& mutex, const T& member) {
  std::lock_guard lock(mutex);
  return member;
}
}  // namespace

EmulatedUsbDevice::EmulatedUsbDevice(uint16_t vendor_id, uint16_t product_id, PathKind kind) {
  static int serial = 0;
  entry_ = {"emulated-" + std::to_string(++serial), vendor_id, product_id, kind};
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = uint8_t(i * 5 + 3);
  for (size_t i = 0; i < system_version.size(); ++i) system_version[i] = Pattern(15, i);
}

// A counter given here replaces what is left of the earlier one. Nothing is notified and replies
// already queued keep their due time, so a knob acts from the next Write on.
#define ZT_KNOB(name, field, type) \
  void EmulatedUsbDevice::name(type v) { \
    std::lock_guard lock(mutex_); \
    field = v; \
  }
ZT_KNOB(SetDelay, delay_ms_, uint32_t)
ZT_KNOB(DropNext, drop_, int)
ZT_KNOB(WrongEchoNext, wrong_echo_, int)
ZT_KNOB(WrongCodeNext, wrong_code_, int)
ZT_KNOB(ShortNext, short_, int)
ZT_KNOB(SetSilent, silent_, bool)
ZT_KNOB(DisconnectAfterChunks, disconnect_after_chunks_, int)
#undef ZT_KNOB

void EmulatedUsbDevice::QueueStale(const Block& reply) {
  std::lock_guard lock(mutex_);
  // Due at once but behind whatever is already queued, and not logged in replies_sent_, so
  // Replies() still starts with the first computed reply.
  replies_.push_back({Clock::now(), std::vector<uint8_t>(reply.begin(), reply.end())});
  ready_.notify_all();
}

void EmulatedUsbDevice::Disconnect() {
  std::lock_guard lock(mutex_);
  disconnected_ = true;
  ready_.notify_all();
}

void EmulatedUsbDevice::SetAnswerFilter(std::function<bool(const Block&, int)> answer) {
  // Write calls the filter with mutex_ held, so the filter must not call this device's locking
  // methods. An empty function removes it.
  std::lock_guard lock(mutex_);
  answer_filter_ = std::move(answer);
}

std::vector<Block> EmulatedUsbDevice::Replies() const { return CopyUnder(mutex_, replies_sent_); }

std::vector<Block> EmulatedUsbDevice::Commands() const { return CopyUnder(mutex_, commands_); }
std::vector<Clock::time_point> EmulatedUsbDevice::CommandTimes() const { return CopyUnder(mutex_, command_times_); }
std::vector<Clock::time_point> EmulatedUsbDevice::ReadTimes() const { return CopyUnder(mutex_, read_times_); }
int EmulatedUsbDevice::FramingErrors() const { return CopyUnder(mutex_, framing_errors_); }
uint32_t EmulatedUsbDevice::LastReadTimeout() const { return CopyUnder(mutex_, last_read_timeout_); }
int EmulatedUsbDevice::OpenChannels() const { return CopyUnder(mutex_, open_channels_); }
bool EmulatedUsbDevice::connected() const { return !CopyUnder(mutex_, disconnected_); }
void EmulatedUsbDevice::ChannelOpened(int delta) {
  std::lock_guard lock(mutex_);
  open_channels_ += delta;
}

// Called with mutex_ held.
bool EmulatedUsbDevice::Answer(const Block& c, Block& r) {
  const uint8_t code = c[0];
  for (size_t i = 0; i < r.size(); ++i) r[i] = Pattern(code, i);
  r[0] = code;
  auto le16 = [&](size_t at) { return uint16_t(c[at] | c[at + 1] << 8); };
  switch (code) {
    case 1: {
      // A register never written reads as 0xA5000000 plus its number: 0x1234 gives 0xA5001234,
      // sent as 34 12 00 A5. Asking count first keeps a read from adding an entry.
      const uint32_t v = registers_.count(le16(2)) ? registers_[le16(2)] : 0xA5000000u | le16(2);
      for (int i = 0; i < 4; ++i) r[4 + i] = uint8_t(v >> (8 * i));
      break;
    }
    case 2:
      registers_[le16(2)] = uint32_t(c[4] | c[5] << 8 | c[6] << 16 | uint32_t(c[7]) << 24);
      break;
    case 5:  // task block: echo block, task and selector
      std::copy(c.begin() + 2, c.begin() + 6, r.begin() + 2);
      for (size_t i = 6; i < 64; ++i) r[i] = uint8_t(c[4] + le16(2) * 58 + i);
      break;
    case 9:
    case 10:
      if (c[1] == 0) return false;  // the end marker wants no reply
      ++chunks_;
      // The chunk that reaches the limit may still get a reply queued, but Read looks at
      // disconnected_ first and returns -1. The default limit of -1 turns this off.
      if (disconnect_after_chunks_ >= 0 && chunks_ >= disconnect_after_chunks_) disconnected_ = true;
      break;
    case 11:  // log block: echo the block and the log number
      r[1] = c[1];
      r[2] = c[2];
      r[3] = c[3];
      for (size_t i = 4; i < 64; ++i) r[i] = uint8_t(c[1] * 60 + i - 4);
      break;
    case 15:
      r = system_version;
      r[0] = 15;
      break;
    case 17:
      r[2] = uint8_t(log_count);
      r[3] = uint8_t(log_count >> 8);
      break;
    case 18: {
      std::copy(c.begin() + 2, c.begin() + 6, r.begin() + 2);
      // The command counts in 16-bit words, so address 52 is byte 104. The reply carries 58 bytes
      // whatever length was asked for, wrapping at the end of eeprom.
      const size_t at = (size_t(le16(2)) * 2) % eeprom.size();
      for (size_t i = 0; i < 58; ++i) r[6 + i] = eeprom[(at + i) % eeprom.size()];
      break;
    }
    case 19: {
      const size_t at = size_t(le16(2)) * 2, n = std::min<size_t>(size_t(le16(4)) * 2, 58);
      for (size_t i = 0; i < n; ++i) eeprom[(at + i) % eeprom.size()] = c[6 + i];
      break;
    }
    case 0x20:
    case 0x21:
      r[0] = 0x30;
      break;
    case 0x1E:  // ZyMini counter block
      r[2] = c[2];
      r[3] = c[3];
      for (size_t i = 4; i < 64; ++i) r[i] = uint8_t(c[2] * 60 + i - 4);
      break;
    case 0x32:  // ZyMini message block
      r[2] = c[2];
      r[3] = c[3];
      for (size_t i = 4; i < 64; ++i) r[i] = uint8_t(c[2] * 60 + i - 4);
      break;
    case 0x44:  // successive DHCP address blocks
      // Nothing in the command picks the block, so the device keeps count: 17 blocks of 60 bytes
      // make 1020, then it starts again at block 0.
      for (size_t i = 2; i < 62; ++i) r[i] = uint8_t(dhcp_block_ * 60 + i - 2);
      dhcp_block_ = (dhcp_block_ + 1) % 17;
      break;
    default:
      break;
  }
  return true;
}

int EmulatedUsbDevice::Write(const uint8_t* data, size_t length) {
  std::lock_guard lock(mutex_);
  if (disconnected_) return -1;
  Block command;
  if (entry_.kind == PathKind::Hid) {
    // A HID report has a zero byte in front of the block. The length is compared first, so data[0]
    // is read only when the size is right.
    if (length != kHidReportSize || data[0] != 0) {
      ++framing_errors_;
      return -1;
    }
    std::memcpy(command.data(), data + 1, kBlockSize);
  } else {
    if (length != kBlockSize) {
      ++framing_errors_;
      return -1;
    }
    std::memcpy(command.data(), data, kBlockSize);
  }
  commands_.push_back(command);
  command_times_.push_back(Clock::now());
  Block reply;
  // Answer runs even when silent_ is set, so registers, eeprom and the chunk count change although
  // no reply comes. A filtered reply returns before the drop, code, echo and cut counters and uses
  // none of them up.
  if (!Answer(command, reply) || silent_) return int(length);
  if (answer_filter_ && !answer_filter_(command, int(commands_.size()) - 1)) return int(length);
  if (drop_ > 0) {
    --drop_;
    return int(length);
  }
  if (wrong_code_ > 0) {
    --wrong_code_;
    reply[0] = uint8_t(reply[0] + 1);
  }
  if (wrong_echo_ > 0) {
    --wrong_echo_;
    reply[2] ^= 0x55;
    reply[4] ^= 0x55;
  }
  replies_sent_.push_back(reply);
  std::vector<uint8_t> bytes(reply.begin(), reply.end());
  if (short_ > 0) {
    --short_;
    bytes.resize(10);
  }
  replies_.push_back({Clock::now() + std::chrono::milliseconds(delay_ms_), std::move(bytes)});
  ready_.notify_all();
  return int(length);
}

int EmulatedUsbDevice::Read(uint8_t* data, size_t length, uint32_t timeout_ms) {
  std::unique_lock lock(mutex_);
  read_times_.push_back(Clock::now());
  last_read_timeout_ = timeout_ms;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (disconnected_) return -1;
    const auto now = Clock::now();
    // Only the front is looked at, so replies leave in the order queued even if a later one is due
    // sooner. Testing this before the deadline lets a timeout of 0 still fetch a waiting reply.
    if (!replies_.empty() && replies_.front().at <= now) break;
    if (now >= end) return 0;
    const auto until = replies_.empty() ? end : std::min(end, replies_.front().at);
    // Waiting releases mutex_, which lets Write in. The loop then tests everything again, so an
    // early wake-up only costs another turn.
    ready_.wait_until(lock, until);
  }
  const auto bytes = std::move(replies_.front().bytes);
  replies_.pop_front();
  const size_t n = std::min(length, bytes.size());
  std::memcpy(data, bytes.data(), n);
  return int(n);
}

namespace {

// Counts as open for as long as it lives, and shares ownership, so the device stays alive while a
// channel is held.
class EmulatedChannel : public UsbChannel {
 public:
  explicit EmulatedChannel(std::shared_ptr<EmulatedUsbDevice> device) : device_(std::move(device)) {
    device_->ChannelOpened(1);
  }
  ~EmulatedChannel() override { device_->ChannelOpened(-1); }
  int Write(const uint8_t* data, size_t length) override { return device_->Write(data, length); }
  int Read(uint8_t* data, size_t length, uint32_t timeout_ms) override { return device_->Read(data, length, timeout_ms); }

 private:
  std::shared_ptr<EmulatedUsbDevice> device_;
};

}  // namespace

std::shared_ptr<EmulatedUsbDevice> EmulatedUsbBus::Attach(uint16_t vendor_id, uint16_t product_id, PathKind kind) {
  auto device = std::make_shared<EmulatedUsbDevice>(vendor_id, product_id, kind);
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  return device;
}

std::vector<UsbDeviceEntry> EmulatedUsbBus::Enumerate(uint16_t vendor_id, uint16_t product_id, PathKind kind) {
  // The bus lock is taken before a device's lock. The device's methods never take the bus lock, so
  // the two cannot block each other.
  std::lock_guard lock(mutex_);
  std::vector<UsbDeviceEntry> found;
  for (const auto& d : devices_) {
    const auto e = d->entry();
    if (e.vendor_id == vendor_id && e.product_id == product_id && e.kind == kind && d->connected()) found.push_back(e);
  }
  return found;
}

std::unique_ptr<UsbChannel> EmulatedUsbBus::Open(const UsbDeviceEntry& entry) {
  std::lock_guard lock(mutex_);
  for (const auto& d : devices_)
    if (d->entry().path == entry.path && d->connected()) return std::make_unique<EmulatedChannel>(d);
  return nullptr;
}

EmulatedBusScope::EmulatedBusScope() : bus_(std::make_shared<EmulatedUsbBus>()) {
  StopDownloads();
  Device().Reset();
  SetTransportForTesting(bus_);
}

// A null transport puts the system's own back. bus_ is released only after this body, so the bus
// still exists while downloads are stopped and the device object is reset.
EmulatedBusScope::~EmulatedBusScope() {
  StopDownloads();
  Device().Reset();
  SetTransportForTesting(nullptr);
}

}  // namespace zt::usb::testing
