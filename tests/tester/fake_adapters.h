// A host with made-up adapters for the library's detection and connection:
// every capture device opens onto one in-memory tester.
#pragma once

#include <memory>

#include "adapter_directory.h"
#include "fake_packet_io.h"
#include "fake_tester.h"

namespace testsupport {

// Hands out copies of the device and host lists it was built with, and logs each Open call for the
// test to read back. The test steers it through SetHostUp and fail_open_, which take effect at the
// next listing or open.
class FakeAdapters final : public zt::AdapterDirectory {
 public:
  FakeAdapters(std::vector<zt::CaptureDevice> devices, std::vector<zt::HostAdapter> hosts,
               std::shared_ptr<FakePacketIo::Shared> link)
      : devices_(std::move(devices)), hosts_(std::move(hosts)), link_(std::move(link)) {}

  // Takes no lock because devices_ stays as constructed, while SetHostUp can change hosts_.
  bool ListCaptureDevices(std::vector<zt::CaptureDevice>& out, std::string*) override {
    out = devices_;
    return true;
  }
  bool ListHostAdapters(std::vector<zt::HostAdapter>& out, std::string*) override {
    std::lock_guard lock(mutex_);
    out = hosts_;
    return true;
  }
  std::unique_ptr<zt::PacketIo> Open(const std::string& device, const zt::PcapOptions&, std::string* error) override {
    std::lock_guard lock(mutex_);
    // Logged before the failure check, so Opened() also lists failed attempts; the name is not
    // checked against devices_.
    opened_.push_back(device);
    if (fail_open_) {
      if (error) *error = "cannot open";
      return nullptr;
    }
    return std::make_unique<FakePacketIo>(link_);
  }

  void SetHostUp(size_t i, bool up) {
    std::lock_guard lock(mutex_);
    // An index past the list makes at() throw std::out_of_range.
    hosts_.at(i).up = up;
  }
  std::vector<std::string> Opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  bool fail_open_ = false;

 private:
  std::mutex mutex_;
  std::vector<zt::CaptureDevice> devices_;
  std::vector<zt::HostAdapter> hosts_;
  std::shared_ptr<FakePacketIo::Shared> link_;
  std::vector<std::string> opened_;
};

}  // namespace testsupport
