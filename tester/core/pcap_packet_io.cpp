// The tester adapter through libpcap: a live capture in immediate mode that
// sees inbound frames only, with waits of a chosen length.
#include <pcap/pcap.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>

#include "packet_io.h"

namespace zt {

namespace {

constexpr int kCaptureBufferBytes = 32 << 20;

// The handle is non-blocking: waits are on an epoll set that holds its
// descriptor and an eventfd that Interrupt() signals, so that each wait can
// have its own limit. The set is built once: a wait registers nothing, and a
// reply wakes the waiter through one callback.
class PcapPacketIo final : public PacketIo {
 public:
  PcapPacketIo(pcap_t* handle, int wake_fd, int epoll_fd, std::chrono::milliseconds read_timeout)
      : handle_(handle), wake_fd_(wake_fd), epoll_fd_(epoll_fd), read_timeout_(read_timeout) {}
  ~PcapPacketIo() override {
    close(epoll_fd_);
    pcap_close(handle_);
    close(wake_fd_);
  }

  bool Send(const uint8_t* frame, size_t length) override {
    std::lock_guard lock(send_mutex_);
    return pcap_sendpacket(handle_, frame, int(length)) == 0;
  }

  // The receive thread: a frame seldom comes alone under load, so after one
  // the ring is read before polling (an empty read costs a poll of its own).
  RxStatus Receive(RxFrame& frame) override { return Next(frame, read_timeout_, ring_may_hold_more_.load()); }

  // A waiting command: its reply is usually still on its way, so poll first.
  bool BoundsWaits() const override { return true; }
  RxStatus ReceiveWithin(RxFrame& frame, std::chrono::microseconds timeout) override {
    return Next(frame, timeout, false);
  }

  void Interrupt() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  }

  bool SetFilter(const std::string& expression) override {
    bpf_program program{};
    if (pcap_compile(handle_, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) return false;
    bool ok = pcap_setfilter(handle_, &program) == 0;
    pcap_freecode(&program);
    return ok;
  }

 private:
  RxStatus Next(RxFrame& frame, std::chrono::microseconds timeout, bool read_first) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (read_first) {
      if (RxStatus status = Read(frame); status != RxStatus::Timeout) return status;
    }
    for (;;) {
      const auto left =
          std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
      epoll_event events[2];
      const int ready = Wait(events, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      if (ready < 0 && errno != EINTR) return RxStatus::Error;
      uint32_t link_events = 0;
      bool interrupted = false;
      for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == wake_fd_)
          interrupted = true;
        else
          link_events |= events[i].events;
      }
      if (interrupted) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
        return RxStatus::Interrupted;
      }
      if (link_events & EPOLLHUP) return RxStatus::Error;
      // Readable, or an error that the read reports.
      if (link_events != 0) {
        if (RxStatus status = Read(frame); status != RxStatus::Timeout) return status;
      }
      if (ready == 0 || std::chrono::steady_clock::now() >= deadline) return RxStatus::Timeout;
    }
  }

  // Kernels before 5.11 lack epoll_pwait2: their waits round up to whole
  // milliseconds.
  int Wait(epoll_event (&events)[2], std::chrono::nanoseconds left) {
    const auto ns = left.count();
    if (precise_waits_.load(std::memory_order_relaxed)) {
      const timespec wait{time_t(ns / 1000000000), long(ns % 1000000000)};
      const int ready = epoll_pwait2(epoll_fd_, events, 2, &wait, nullptr);
      if (ready >= 0 || errno != ENOSYS) return ready;
      precise_waits_.store(false, std::memory_order_relaxed);
    }
    const auto ms = std::min<int64_t>((ns + 999999) / 1000000, std::numeric_limits<int>::max());
    return epoll_wait(epoll_fd_, events, 2, int(ms));
  }

  // One frame from the ring, Timeout when it is empty.
  RxStatus Read(RxFrame& frame) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(handle_, &header, &data)) {
      case 1:
        ring_may_hold_more_ = true;
        frame.data = data;
        frame.length = header->caplen;
        frame.seconds = uint32_t(header->ts.tv_sec);
        frame.microseconds = uint32_t(header->ts.tv_usec);
        return RxStatus::Frame;
      case 0:
        ring_may_hold_more_ = false;
        return RxStatus::Timeout;
      default:
        return RxStatus::Error;
    }
  }

  pcap_t* handle_;
  int wake_fd_;
  int epoll_fd_;
  std::chrono::milliseconds read_timeout_;
  std::atomic<bool> precise_waits_{true};
  std::mutex send_mutex_;
  // Readers take turns (never two at once) on different threads.
  std::atomic<bool> ring_may_hold_more_{false};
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
  if (pcap_get_selectable_fd(handle) < 0 || pcap_setnonblock(handle, 1, errbuf) != 0)
    return fail("pcap_setnonblock");
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail("eventfd");
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  auto watch = [&](int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  if (epoll_fd < 0 || !watch(pcap_get_selectable_fd(handle)) || !watch(wake_fd)) {
    if (epoll_fd >= 0) close(epoll_fd);
    close(wake_fd);
    return fail("epoll");
  }
  return std::make_unique<PcapPacketIo>(handle, wake_fd, epoll_fd, options.read_timeout);
}

}  // namespace zt
