/*
 * Lists capture devices through libpcap and link-layer adapters through getifaddrs, and opens
 * devices through OpenPcapPacketIo. Both listings clear the caller's vector only after the system
 * call succeeds, so a failure leaves it as it was. One process-wide directory sits behind a mutex
 * and is created on first use.
 */
#include "adapter_directory.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pcap/pcap.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace zt {

namespace {

std::string UsbProductOf(const std::string& ifname) {
  // The name becomes a path component, so one that could lead out of /sys/class/net yields no
  // product.
  if (ifname.find('/') != std::string::npos || ifname.find("..") != std::string::npos) return {};
  // "device" links to the USB interface's directory, and its parent holds the product file. For
  // other adapters the open usually fails and the result stays empty.
  std::ifstream file("/sys/class/net/" + ifname + "/device/../product");
  std::string product;
  std::getline(file, product);
  return product;
}

class SystemAdapterDirectory final : public AdapterDirectory {
 public:
  bool ListCaptureDevices(std::vector<CaptureDevice>& out, std::string* error) override {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, errbuf) != 0) {
      if (error) *error = errbuf;
      return false;
    }
    out.clear();
    for (pcap_if_t* d = devices; d; d = d->next) {
      CaptureDevice device{d->name ? d->name : "", d->description ? d->description : ""};
      if (device.description.empty()) device.description = UsbProductOf(device.name);
      out.push_back(std::move(device));
    }
    pcap_freealldevs(devices);
    return true;
  }

  bool ListHostAdapters(std::vector<HostAdapter>& out, std::string* error) override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
      if (error) *error = std::strerror(errno);
      return false;
    }
    out.clear();
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // getifaddrs gives one entry per address; the AF_PACKET one carries the MAC. Entries without
      // an address have a null ifa_addr.
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
      auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      if (ll->sll_halen != 6) continue;
      HostAdapter adapter;
      adapter.name = a->ifa_name;
      std::memcpy(adapter.mac.data(), ll->sll_addr, 6);
      adapter.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
      out.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return true;
  }

  std::unique_ptr<PacketIo> Open(const std::string& device, const PcapOptions& options,
                                 std::string* error) override {
    return OpenPcapPacketIo(device, options, error);
  }
};

std::mutex g_mutex;
std::unique_ptr<AdapterDirectory> g_directory;

}  // namespace

std::unique_ptr<AdapterDirectory> MakeSystemAdapterDirectory() { return std::make_unique<SystemAdapterDirectory>(); }

// The lock covers only the lookup: a reference obtained here dangles once the directory is
// replaced.
AdapterDirectory& Adapters() {
  std::lock_guard lock(g_mutex);
  if (!g_directory) g_directory = MakeSystemAdapterDirectory();
  return *g_directory;
}

void SetAdapterDirectoryForTesting(std::unique_ptr<AdapterDirectory> directory) {
  std::lock_guard lock(g_mutex);
  // Passing null makes the next Adapters() call create the system directory again.
  g_directory = std::move(directory);
}

}  // namespace zt
