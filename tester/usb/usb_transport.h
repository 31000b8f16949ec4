// The USB controller's transport: devices are found by vendor and product
// id on one of two access paths and exchange 64-byte blocks.
//   HID path:  hidapi (hidraw); a write is a 65-byte report, id 0 first;
//              a read takes one 64-byte input report.
//   bulk path: libusb-1.0 on the vendor driver's endpoints 0x01 and 0x81.
// Tests put an emulated device in place of the real backends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zt::usb {

enum class PathKind : uint8_t { Hid, Bulk };

struct UsbDeviceEntry {
  std::string path;  // what Open takes: a hidraw node, or "bus-address" for libusb
  uint16_t vendor_id = 0, product_id = 0;
  PathKind kind = PathKind::Hid;
};

// One opened device. Write and Read return the bytes moved, 0 or less on
// failure; Read gives up after `timeout_ms`.
class UsbChannel {
 public:
  virtual ~UsbChannel() = default;
  virtual int Write(const uint8_t* data, size_t length) = 0;
  virtual int Read(uint8_t* data, size_t length, uint32_t timeout_ms) = 0;
};

class UsbTransport {
 public:
  virtual ~UsbTransport() = default;
  virtual std::vector<UsbDeviceEntry> Enumerate(uint16_t vendor_id, uint16_t product_id, PathKind kind) = 0;
  virtual std::unique_ptr<UsbChannel> Open(const UsbDeviceEntry& entry) = 0;
};

// hidapi for the HID path, libusb-1.0 for the bulk path.
std::shared_ptr<UsbTransport> MakeSystemTransport();

// The transport in use: the system's unless a test put its own in place.
std::shared_ptr<UsbTransport> CurrentTransport();
// Test seam: `transport` replaces the system's; null restores it.
void SetTransportForTesting(std::shared_ptr<UsbTransport> transport);

inline constexpr size_t kBlockSize = 64;       // command and reply
inline constexpr size_t kHidReportSize = 65;   // report id 0, then the block
inline constexpr uint8_t kBulkOutEndpoint = 0x01;
inline constexpr uint8_t kBulkInEndpoint = 0x81;
inline constexpr uint32_t kBulkTimeoutMs = 1000;

}  // namespace zt::usb
