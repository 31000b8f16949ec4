/*
 * Finds USB devices and opens byte channels to them over two paths, hidapi for HID devices and
 * libusb bulk transfers for the vendor driver. SystemTransport picks the path by PathKind:
 * Enumerate yields entries, and Open takes such an entry, looks its path up again and returns a
 * channel that owns the device handle, or null. The hidapi state is one static shared by the
 * process, while libusb gets a context per call that an opened bulk channel goes on sharing.
 * Callers reach the transport through CurrentTransport, which a mutex guards.
 */
#include <hidapi.h>
#include <libusb.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "debug_log.h"
#include "usb_transport.h"

namespace zt::usb {

namespace {

// ---- HID path (hidapi over hidraw) ----

class HidChannel : public UsbChannel {
 public:
  explicit HidChannel(hid_device* device) : device_(device) {}
  ~HidChannel() override { hid_close(device_); }
  int Write(const uint8_t* data, size_t length) override { return hid_write(device_, data, length); }
  int Read(uint8_t* data, size_t length, uint32_t timeout_ms) override {
    // hidapi returns 0 when the time runs out and -1 on an error, whereas the bulk channel reports
    // a timeout as -1.
    return hid_read_timeout(device_, data, length, int(timeout_ms));
  }

 private:
  hid_device* device_;
};

// hidapi keeps what it allocates (its last error text among it) until
// hid_exit: a library unloaded without its termination leaves nothing.
struct HidLibrary {
  bool ready = hid_init() == 0;
  ~HidLibrary() {
    if (ready) hid_exit();
  }
};

// The function-local static runs hid_init once, on the first call, even with several threads
// calling. A failed init is remembered and not tried again.
bool HidReady() {
  static HidLibrary hid;
  return hid.ready;
}

std::vector<UsbDeviceEntry> EnumerateHid(uint16_t vendor_id, uint16_t product_id) {
  std::vector<UsbDeviceEntry> found;
  if (!HidReady()) return found;
  hid_device_info* list = hid_enumerate(vendor_id, product_id);
  // The entries must be built before the list is freed, because the paths belong to hidapi's list.
  for (auto* info = list; info; info = info->next)
    if (info->path) found.push_back({info->path, info->vendor_id, info->product_id, PathKind::Hid});
  hid_free_enumeration(list);
  return found;
}

// ---- Vendor-driver path (libusb-1.0 bulk transfers) ----

// A context for one piece of work, not one for the process: libusb runs an
// event thread per context, and no thread of the library may outlive its
// termination. An open channel keeps its context.
using UsbContextPtr = std::shared_ptr<libusb_context>;
UsbContextPtr OpenUsbContext() {
  libusb_context* c = nullptr;
  if (libusb_init(&c) != 0) return nullptr;
  // libusb_exit is the deleter, so the context closes when its last owner lets go.
  return UsbContextPtr(c, libusb_exit);
}

// Bus 1, device 5 gives "1-5". The system assigns a new address on replugging, so a stored path is
// good for the current connection.
std::string BusAddress(libusb_device* device) {
  char text[16];
  std::snprintf(text, sizeof text, "%u-%u", unsigned(libusb_get_bus_number(device)),
                unsigned(libusb_get_device_address(device)));
  return text;
}

class BulkChannel : public UsbChannel {
 public:
  BulkChannel(libusb_device_handle* handle, UsbContextPtr context) : handle_(handle), context_(std::move(context)) {}
  ~BulkChannel() override {
    // The interface is released while the handle is still open; context_ is a member and so goes
    // after this body has closed the handle.
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }
  int Write(const uint8_t* data, size_t length) override {
    return Transfer(kBulkOutEndpoint, const_cast<uint8_t*>(data), length, kBulkTimeoutMs);
  }
  int Read(uint8_t* data, size_t length, uint32_t timeout_ms) override {
    return Transfer(kBulkInEndpoint, data, length, timeout_ms);
  }

 private:
  int Transfer(uint8_t endpoint, uint8_t* data, size_t length, uint32_t timeout_ms) {
    int moved = 0;
    const int rc = libusb_bulk_transfer(handle_, endpoint, data, int(length), &moved, timeout_ms);
    // A transfer that ends in an error or a timeout counts as failed even if some bytes moved.
    return rc == 0 ? moved : -1;
  }
  libusb_device_handle* handle_;
  UsbContextPtr context_;  // released after the handle is closed
};

template <typename Visit>
void ForEachBulkDevice(libusb_context* context, uint16_t vendor_id, uint16_t product_id, Visit visit) {
  // A null context, from a failed libusb_init, behaves like an empty bus.
  if (!context) return;
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
    // The visitor returns true to end the walk and false to go on to the next match.
    if (descriptor.idVendor == vendor_id && descriptor.idProduct == product_id)
      if (visit(list[i], descriptor)) break;
  }
  // The 1 drops the list's reference to the devices; an opened handle holds its own, so it
  // survives this.
  if (count >= 0) libusb_free_device_list(list, 1);
}

class SystemTransport : public UsbTransport {
 public:
  std::vector<UsbDeviceEntry> Enumerate(uint16_t vendor_id, uint16_t product_id, PathKind kind) override {
    if (kind == PathKind::Hid) return EnumerateHid(vendor_id, product_id);
    std::vector<UsbDeviceEntry> found;
    const UsbContextPtr context = OpenUsbContext();
    ForEachBulkDevice(context.get(), vendor_id, product_id, [&](libusb_device* device, const libusb_device_descriptor& d) {
      found.push_back({BusAddress(device), d.idVendor, d.idProduct, PathKind::Bulk});
      return false;
    });
    return found;
  }

  std::unique_ptr<UsbChannel> Open(const UsbDeviceEntry& entry) override {
    if (entry.kind == PathKind::Hid) {
      if (!HidReady()) return nullptr;
      hid_device* device = hid_open_path(entry.path.c_str());
      if (!device) {
        DebugLine() << "USB: cannot open " << entry.path;
        return nullptr;
      }
      return std::make_unique<HidChannel>(device);
    }
    std::unique_ptr<UsbChannel> channel;
    const UsbContextPtr context = OpenUsbContext();
    ForEachBulkDevice(context.get(), entry.vendor_id, entry.product_id, [&](libusb_device* device, const libusb_device_descriptor&) {
      if (BusAddress(device) != entry.path) return false;
      libusb_device_handle* handle = nullptr;
      // From here on the visitor returns true even on failure: the wanted device was found, and
      // channel stays null to report the failure.
      if (libusb_open(device, &handle) != 0) return true;
      // Must come before the claim, which then detaches a kernel driver; releasing the interface
      // attaches it again. The result is ignored because some platforms do not support this.
      libusb_set_auto_detach_kernel_driver(handle, 1);
      if (libusb_claim_interface(handle, 0) != 0) {
        libusb_close(handle);
        return true;
      }
      channel = std::make_unique<BulkChannel>(handle, context);
      return true;
    });
    if (!channel) DebugLine() << "USB: cannot open " << entry.path;
    return channel;
  }
};

std::mutex g_transport_mutex;
std::shared_ptr<UsbTransport> g_transport;

}  // namespace

std::shared_ptr<UsbTransport> MakeSystemTransport() { return std::make_shared<SystemTransport>(); }

std::shared_ptr<UsbTransport> CurrentTransport() {
  std::lock_guard lock(g_transport_mutex);
  if (!g_transport) g_transport = MakeSystemTransport();
  // The caller shares ownership, so a transport replaced meanwhile lives until its users drop it.
  return g_transport;
}

// Passing null makes the next CurrentTransport call build a new system transport.
void SetTransportForTesting(std::shared_ptr<UsbTransport> transport) {
  std::lock_guard lock(g_transport_mutex);
  g_transport = std::move(transport);
}

}  // namespace zt::usb
