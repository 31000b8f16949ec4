#include "port_link.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zemu {

namespace {

constexpr uint8_t kLinkUpBit = 0x01;
constexpr uint8_t kSpeed10Bit = 0x02;
constexpr uint8_t kSpeed100Bit = 0x04;
constexpr uint8_t kSpeed1000Bit = 0x08;
constexpr uint8_t kFullDuplexBit = 0x10;

constexpr uint32_t kModel801PortALink = 0x001;
constexpr uint32_t kModel801PortBLink = 0x100;

bool FillRequest(ifreq* request, const std::string& ifname, std::string* problem) {
  std::memset(request, 0, sizeof *request);
  if (ifname.empty() || ifname.size() >= IFNAMSIZ) {
    if (problem) *problem = "invalid interface name '" + ifname + "'";
    return false;
  }
  std::memcpy(request->ifr_name, ifname.c_str(), ifname.size());
  return true;
}

}  // namespace

bool IsSupportedSpeed(int speed_mbps) {
  return speed_mbps == 10 || speed_mbps == 100 || speed_mbps == 1000 || speed_mbps == 10000;
}

uint8_t PortStatusBits(const PortMedia& media) {
  if (!media.link_up) return 0;
  uint8_t bits = kLinkUpBit;
  switch (media.speed_mbps) {
    case 10000:  // the status word has no faster speed to report
    case 1000: bits |= kSpeed1000Bit; break;
    case 100: bits |= kSpeed100Bit; break;
    case 10: bits |= kSpeed10Bit; break;
    default: break;
  }
  if (media.full_duplex) bits |= kFullDuplexBit;
  return bits;
}

uint32_t EncodeLinkStatus(Model model, const PortMedia& port_a, const PortMedia& port_b) {
  if (model == Model::ZyTarn801) {
    return (port_a.link_up ? kModel801PortALink : 0) | (port_b.link_up ? kModel801PortBLink : 0);
  }
  return uint32_t(PortStatusBits(port_a)) << 8 | PortStatusBits(port_b);
}

bool InterfaceHasCarrier(int socket_fd, const std::string& ifname, std::string* problem) {
  ifreq request;
  if (!FillRequest(&request, ifname, problem)) return false;
  // ETHTOOL_GLINK reports the carrier itself (as /sys/class/net/IF/carrier
  // does), without the delay of the operational state that IFF_RUNNING
  // follows. sysfs is not used because it shows the network namespace it
  // was mounted in, not ours.
  ethtool_value link{};
  link.cmd = ETHTOOL_GLINK;
  request.ifr_data = reinterpret_cast<char*>(&link);
  if (ioctl(socket_fd, SIOCETHTOOL, &request) == 0) return link.data != 0;
  if (errno != EOPNOTSUPP) {
    if (problem) *problem = ifname + ": " + std::system_category().message(errno);
    return false;
  }
  // Drivers without a link query: the running flag is the next best thing.
  if (!FillRequest(&request, ifname, problem)) return false;
  if (ioctl(socket_fd, SIOCGIFFLAGS, &request) != 0) {
    if (problem) *problem = ifname + ": " + std::system_category().message(errno);
    return false;
  }
  return (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING);
}

}  // namespace zemu
