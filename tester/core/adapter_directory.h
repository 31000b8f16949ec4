// The host's network adapters as the library sees them: the capture devices
// (name, description) and the adapters with their MAC addresses and state.
// Tests replace the system's directory with their own.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "packet_io.h"

namespace zt {

struct CaptureDevice {
  std::string name;
  std::string description;  // empty when none is known
};

struct HostAdapter {
  std::string name;
  std::array<uint8_t, 6> mac{};
  bool up = false;  // administratively up with carrier
};

class AdapterDirectory {
 public:
  virtual ~AdapterDirectory() = default;
  // In the order the capture library lists them. False when listing fails.
  virtual bool ListCaptureDevices(std::vector<CaptureDevice>& out, std::string* error) = 0;
  virtual bool ListHostAdapters(std::vector<HostAdapter>& out, std::string* error) = 0;
  virtual std::unique_ptr<PacketIo> Open(const std::string& device, const PcapOptions& options,
                                         std::string* error) = 0;
};

// libpcap's device list, getifaddrs and sysfs. A device's description is
// libpcap's, else the USB product string of the adapter.
std::unique_ptr<AdapterDirectory> MakeSystemAdapterDirectory();

// The directory the library uses (the system's unless a test set another).
AdapterDirectory& Adapters();
void SetAdapterDirectoryForTesting(std::unique_ptr<AdapterDirectory> directory);

}  // namespace zt
