// libFuzzer target: malformed, short and foreign replies through the USB
// controller's exchanges and decoders.
//
// Input: byte 0 chooses the operation, byte 1 its argument; the rest is the
// device's replies in order, 64 bytes each (a shorter tail is a short
// reply). When they run out the device stays silent. Each input starts
// from a fresh device object connected over HID or bulk (bit 7 of byte 0).
// Traps: any sanitizer report; a record written past its documented size
// (the records are exactly sized heap buffers).
//
// The same entry runs as a plain test over the seed corpus (usb_seeds,
// made by make_usb_seeds.py).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace {

using namespace zt::usb;

class ScriptedChannel : public UsbChannel {
 public:
  explicit ScriptedChannel(std::deque<std::vector<uint8_t>> replies) : replies_(std::move(replies)) {}
  int Write(const uint8_t*, size_t length) override { return int(length); }
  int Read(uint8_t* data, size_t length, uint32_t) override {
    std::lock_guard lock(mutex_);
    if (replies_.empty()) return 0;
    const auto reply = std::move(replies_.front());
    replies_.pop_front();
    const size_t n = std::min(length, reply.size());
    std::memcpy(data, reply.data(), n);
    return int(n);
  }

 private:
  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> replies_;
};

class ScriptedTransport : public UsbTransport {
 public:
  ScriptedTransport(std::deque<std::vector<uint8_t>> replies, PathKind kind)
      : replies_(std::move(replies)), kind_(kind) {}
  std::vector<UsbDeviceEntry> Enumerate(uint16_t vendor_id, uint16_t product_id, PathKind kind) override {
    const uint16_t wanted = kind_ == PathKind::Hid ? 0x1700 : 0x1688;
    if (vendor_id != 0x2403 || product_id != wanted || kind != kind_) return {};
    return {{"scripted", vendor_id, product_id, kind}};
  }
  std::unique_ptr<UsbChannel> Open(const UsbDeviceEntry&) override {
    return std::make_unique<ScriptedChannel>(replies_);
  }

 private:
  std::deque<std::vector<uint8_t>> replies_;
  PathKind kind_;
};

// A heap record of exactly `size` bytes, so that ASan sees any overrun.
struct Record {
  explicit Record(size_t size) : bytes(new uint8_t[size]) {}
  std::unique_ptr<uint8_t[]> bytes;
  uint8_t* get() { return bytes.get(); }
};

void Run(uint8_t op, uint8_t arg) {
  switch (op % 24) {
    case 0: { uint32_t v; ZyRc5G_ReadReg(arg, &v); break; }
    case 1: { Record r(57); ZyRc5G_GetSysInfo(r.get()); break; }
    case 2: ZT8_GetSysVer(); break;
    case 3: { uint16_t n; ZyRc5G_GetLogNum(&n); break; }
    case 4: { Record r(62); ZyRc5G_GetEeprom(arg, arg % 30, r.get()); break; }
    case 5: { Record r(64); ZyRc5G_GetLog_SN(r.get(), arg, arg >> 4); break; }
    case 6: { Record r(68); ZyRc5G_GetFrame(arg, r.get()); break; }
    case 7: { Record r(75); ZyRc5G_GetTask(r.get(), arg, arg >> 1); break; }
    case 8: { Record r(75); ZyRc9A_GetTask(r.get(), arg, 0); break; }
    case 9: { Record r(111); ZyRc6GW_GetTask(r.get(), arg, 0); break; }
    case 10: { Record r(1210); ZyRc5G_GetLog(r.get(), arg); break; }
    case 11: { Record r(1210); ZyRc9A_GetLog(r.get(), arg); break; }
    case 12: { Record r(1210); ZyRc6GW_GetLog(r.get(), arg); break; }
    case 13: { Record r(166); ZyRc5G_GetSystemInfo(r.get()); break; }
    case 14: { Record r(221); ZyMini_GetCounter(r.get(), arg); break; }
    case 15: { Record r(size_t(arg) + 1); ZyMini_GetWlanMessageData(r.get(), arg); break; }
    case 16: { Record r(1020); ZyMini_GetDHCPIPList(r.get()); break; }
    case 17: { Record r(26); ZyMini_GetIPStatus(r.get()); break; }
    case 18: { Record r(4); ZyMini_GetSessionTestStatus(r.get()); break; }
    case 19: { Record r(64); ZyMini_GetMediaConfig(r.get()); break; }
    case 20: { uint32_t v; ZyMini_GetLinkStatus(&v); break; }
    case 21: { ZyRc5G_Task t{}; t.bytes[0] = arg; ZyRc5G_SetTask(t); ZyRc6GW_Task w{}; ZyRc6GW_SetTask(w); break; }
    case 22: { ZyRc5G_Frame f{}; f.bytes[0] = arg; ZyRc5G_SendFrame(f); break; }
    default: { ZyRc5G_VCXO_SetAdjustPPM(arg); ZyRc5G_VCXO_GetAdjustPPM(); break; }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("ZYTARN_TIME_SCALE", "0.001", 0);  // the settles and deadlines shrink to almost nothing
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 64 + 2) return 0;
  std::deque<std::vector<uint8_t>> replies;
  for (size_t at = 2; at < size; at += 64) replies.emplace_back(data + at, data + std::min(size, at + 64));
  const PathKind kind = data[0] & 0x80 ? PathKind::Bulk : PathKind::Hid;
  SetTransportForTesting(std::make_shared<ScriptedTransport>(std::move(replies), kind));
  Device().Reset();
  Device().SetDeviceType(4);
  if (Device().Connect()) Run(uint8_t(data[0] & 0x7F), data[1]);
  Device().Close();
  // The decoders on their own.
  if (size >= 2 + 4 * 64) {
    Block s, e1, v, e2;
    std::memcpy(s.data(), data + 2, 64);
    std::memcpy(e1.data(), data + 66, 64);
    std::memcpy(v.data(), data + 130, 64);
    std::memcpy(e2.data(), data + 194, 64);
    std::unique_ptr<uint8_t[]> record(new uint8_t[kSystemInfoRecord]);
    FillSystemInfoRecord(s, e1, v, e2, record.get());
    MergeSystemVersion(0xFFFF0000u, v);
  }
  Crc16Xmodem(data, size);
  SetTransportForTesting(nullptr);
  return 0;
}
