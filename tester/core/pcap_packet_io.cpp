#include <pcap/pcap.h>

#include <mutex>

#include "packet_io.h"

namespace zt {

namespace {

constexpr int kCaptureBufferBytes = 32 << 20;

class PcapPacketIo final : public PacketIo {
 public:
  explicit PcapPacketIo(pcap_t* handle) : handle_(handle) {}
  ~PcapPacketIo() override { pcap_close(handle_); }

  bool Send(const uint8_t* frame, size_t length) override {
    std::lock_guard lock(send_mutex_);
    return pcap_sendpacket(handle_, frame, int(length)) == 0;
  }

  RxStatus Receive(RxFrame& frame) override {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(handle_, &header, &data)) {
      case 1:
        frame.data = data;
        frame.length = header->caplen;
        frame.seconds = uint32_t(header->ts.tv_sec);
        frame.microseconds = uint32_t(header->ts.tv_usec);
        return RxStatus::Frame;
      case 0:
        return RxStatus::Timeout;
      case PCAP_ERROR_BREAK:
        return RxStatus::Interrupted;
      default:
        return RxStatus::Error;
    }
  }

  // libpcap wakes a poll() blocked in pcap_next_ex when breakloop is called.
  void Interrupt() override { pcap_breakloop(handle_); }

  bool SetFilter(const std::string& expression) override {
    bpf_program program{};
    if (pcap_compile(handle_, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) return false;
    bool ok = pcap_setfilter(handle_, &program) == 0;
    pcap_freecode(&program);
    return ok;
  }

 private:
  pcap_t* handle_;
  std::mutex send_mutex_;
};

}  // namespace

std::unique_ptr<PacketIo> OpenPcapPacketIo(const std::string& device, const PcapOptions& options,
                                           std::string* error) {
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  pcap_t* handle = pcap_create(device.c_str(), errbuf);
  if (!handle) {
    if (error) *error = errbuf;
    return nullptr;
  }
  auto fail = [&](const std::string& what) -> std::unique_ptr<PacketIo> {
    if (error) *error = what + ": " + pcap_geterr(handle);
    pcap_close(handle);
    return nullptr;
  };
  pcap_set_snaplen(handle, options.snapshot_length);
  pcap_set_promisc(handle, options.promiscuous ? 1 : 0);
  pcap_set_timeout(handle, int(options.read_timeout.count()));
  // Each frame takes a slot of the snapshot length in the capture ring; the
  // default 2 MiB holds only about 30, too few for a burst of notifications
  // or capture reports.
  pcap_set_buffer_size(handle, kCaptureBufferBytes);
  // Replies must reach the waiting command at once, not when a buffer fills.
  pcap_set_immediate_mode(handle, 1);
  int rc = pcap_activate(handle);
  if (rc < 0) return fail(std::string("pcap_activate(") + pcap_statustostr(rc) + ")");
  // Our own command frames would otherwise come back as received frames.
  if (pcap_setdirection(handle, PCAP_D_IN) != 0) return fail("pcap_setdirection");
  return std::make_unique<PcapPacketIo>(handle);
}

}  // namespace zt
