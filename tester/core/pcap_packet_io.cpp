// The tester adapter through libpcap: a live capture in immediate mode that
// sees inbound frames only, with waits of a chosen length.
//
// Replies to commands (EtherType 0xFF04) come on a packet socket of their
// own, bound to that EtherType on the adapter, and the capture's kernel
// filter keeps them out of the capture ring. A command then blocks in one
// receive call for its reply, the way the least client would, while the
// receive thread reads every other frame from the ring meanwhile.
#include <linux/if_packet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "command_frame.h"
#include "packet_io.h"

namespace zt {

namespace {

constexpr int kReplySocketBufferBytes = 4 << 20;  // the system's limit caps it
// A reply wait blocks in slices of this length (the command reply wait), so
// that an Interrupt ends it within one slice.
constexpr auto kReplySlice = std::chrono::milliseconds(10);
constexpr const char* kNoReplies = "not ether proto 0xff04";
constexpr unsigned kRingStreak = 64;

timespec TimespecOf(std::chrono::nanoseconds left) {
  const auto ns = std::max<int64_t>(left.count(), 0);
  return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

bool InstallFilter(pcap_t* handle, const std::string& expression) {
  bpf_program program{};
  if (pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) return false;
  bool ok = pcap_setfilter(handle, &program) == 0;
  pcap_freecode(&program);
  return ok;
}

// The handle is non-blocking: the receive thread's waits are on epoll sets
// that hold its descriptor, the reply socket (one set only) and an eventfd
// that Interrupt() and WakeReceiver() signal, so that each wait can have its
// own limit. The sets are built once: a wait registers nothing.
class PcapPacketIo final : public PacketIo {
 public:
  PcapPacketIo(pcap_t* handle, int reply_fd, int wake_fd, int all_epoll, int others_epoll, size_t snapshot_length,
               std::chrono::milliseconds read_timeout)
      : handle_(handle),
        reply_fd_(reply_fd),
        wake_fd_(wake_fd),
        all_epoll_(all_epoll),
        others_epoll_(others_epoll),
        read_timeout_(read_timeout),
        reply_buffer_(reply_fd >= 0 ? snapshot_length : 0) {}
  ~PcapPacketIo() override {
    close(all_epoll_);
    if (others_epoll_ >= 0) close(others_epoll_);
    if (reply_fd_ >= 0) close(reply_fd_);
    pcap_close(handle_);
    close(wake_fd_);
  }

  bool Send(const uint8_t* frame, size_t length) override {
    std::lock_guard lock(send_mutex_);
    return pcap_sendpacket(handle_, frame, int(length)) == 0;
  }

  // The receive thread: a frame seldom comes alone under load, so after one
  // the ring is read before polling (an empty read costs a poll of its own).
  RxStatus Receive(RxFrame& frame) override {
    return Next(frame, read_timeout_, all_epoll_, ring_may_hold_more_.load());
  }

  // A waiting command: its reply is usually still on its way, so wait first.
  bool BoundsWaits() const override { return true; }
  RxStatus ReceiveWithin(RxFrame& frame, std::chrono::microseconds timeout) override {
    if (reply_fd_ >= 0) return NextReply(frame, timeout);
    return Next(frame, timeout, all_epoll_, false);
  }

  bool SeparatesReplies() const override { return reply_fd_ >= 0; }
  RxStatus ReceiveOthers(RxFrame& frame, std::chrono::microseconds timeout) override {
    if (reply_fd_ < 0) return RxStatus::Timeout;
    return Next(frame, timeout, others_epoll_, ring_may_hold_more_.load());
  }

  // A frame not yet read: the ring or the reply socket is readable. A
  // reader that took one and routes it is the transport's to know.
  bool Holds() const override {
    pollfd fds[2] = {{pcap_get_selectable_fd(handle_), POLLIN, 0}, {reply_fd_, POLLIN, 0}};
    const int ready = poll(fds, reply_fd_ >= 0 ? 2 : 1, 0);
    return ready > 0 && ((fds[0].revents | fds[1].revents) & POLLIN) != 0;
  }

  void WakeReceiver() override {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
  }

  void Interrupt() override {
    if (reply_fd_ >= 0) reply_interrupted_ = true;
    WakeReceiver();
  }

  // Replies stay out of the ring whatever the filter.
  bool SetFilter(const std::string& expression) override {
    return InstallFilter(handle_, reply_fd_ >= 0 ? "(" + expression + ") and " + kNoReplies : expression);
  }

 private:
  // Ring frames come first, as the older channel: a reply waits behind at
  // most kRingStreak of them. Arrival order is kept closely enough that a
  // flood of notifications is still read before the answer to the request
  // that the first of them caused.
  RxStatus Next(RxFrame& frame, std::chrono::microseconds timeout, int epoll_fd, bool read_first) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool replies_too = epoll_fd == all_epoll_ && reply_fd_ >= 0;
    if (read_first) {
      if (replies_too && ring_streak_ >= kRingStreak) {
        ring_streak_ = 0;
        if (RxStatus status = ReadReply(frame, MSG_DONTWAIT); status != RxStatus::Timeout) return status;
      }
      if (RxStatus status = Read(frame); status != RxStatus::Timeout) return status;
    }
    for (;;) {
      const auto left =
          std::max(std::chrono::steady_clock::duration::zero(), deadline - std::chrono::steady_clock::now());
      epoll_event events[3];
      const int ready = Wait(epoll_fd, events, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      if (ready < 0 && errno != EINTR) return RxStatus::Error;
      uint32_t ring_events = 0, reply_events = 0;
      bool interrupted = false;
      for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == wake_fd_)
          interrupted = true;
        else if (events[i].data.fd == reply_fd_)
          reply_events |= events[i].events;
        else
          ring_events |= events[i].events;
      }
      if (interrupted) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
        return RxStatus::Interrupted;
      }
      if ((ring_events | reply_events) & EPOLLHUP) return RxStatus::Error;
      // Readable, or an error that the read reports.
      if (ring_events != 0) {
        if (RxStatus status = Read(frame); status != RxStatus::Timeout) return status;
      }
      if (reply_events != 0) {
        if (RxStatus status = ReadReply(frame, MSG_DONTWAIT); status != RxStatus::Timeout) return status;
      }
      if (ready == 0 || std::chrono::steady_clock::now() >= deadline) return RxStatus::Timeout;
    }
  }

  // A command's reply: one blocking receive, as long as the wait has at
  // least a slice left; the rest of a longer wait in slices, the last bit
  // of one through poll.
  RxStatus NextReply(RxFrame& frame, std::chrono::microseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (reply_interrupted_.exchange(false)) return RxStatus::Interrupted;
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= decltype(left)::zero()) return RxStatus::Timeout;
      int flags = 0;
      if (left < kReplySlice - std::chrono::milliseconds(1)) {
        pollfd poll_fd{reply_fd_, POLLIN, 0};
        const timespec wait = TimespecOf(left);
        const int ready = ppoll(&poll_fd, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR) return RxStatus::Error;
        if (ready <= 0) continue;
        flags = MSG_DONTWAIT;
      }
      if (RxStatus status = ReadReply(frame, flags); status != RxStatus::Timeout) return status;
    }
  }

  // Kernels before 5.11 lack epoll_pwait2: their waits round up to whole
  // milliseconds.
  int Wait(int epoll_fd, epoll_event (&events)[3], std::chrono::nanoseconds left) {
    if (precise_waits_.load(std::memory_order_relaxed)) {
      const timespec wait = TimespecOf(left);
      const int ready = epoll_pwait2(epoll_fd, events, 3, &wait, nullptr);
      if (ready >= 0 || errno != ENOSYS) return ready;
      precise_waits_.store(false, std::memory_order_relaxed);
    }
    const auto ms = std::min<int64_t>((left.count() + 999999) / 1000000, std::numeric_limits<int>::max());
    return epoll_wait(epoll_fd, events, 3, int(ms));
  }

  // One frame from the ring, Timeout when it is empty.
  RxStatus Read(RxFrame& frame) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    switch (pcap_next_ex(handle_, &header, &data)) {
      case 1:
        ring_may_hold_more_ = true;
        ++ring_streak_;
        frame.data = data;
        frame.length = header->caplen;
        frame.seconds = uint32_t(header->ts.tv_sec);
        frame.microseconds = uint32_t(header->ts.tv_usec);
        return RxStatus::Frame;
      case 0:
        ring_may_hold_more_ = false;
        ring_streak_ = 0;
        return RxStatus::Timeout;
      default:
        return RxStatus::Error;
    }
  }

  // One frame from the reply socket, stamped when it is read (within
  // microseconds of its arrival: the reader was waiting for it). Kernel
  // time stamps would turn on the stamping of every packet the system
  // receives. Timeout when none came (a non-blocking read, or the end of
  // a slice).
  RxStatus ReadReply(RxFrame& frame, int flags) {
    const ssize_t n = recv(reply_fd_, reply_buffer_.data(), reply_buffer_.size(), flags);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return RxStatus::Timeout;
      return RxStatus::Error;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    frame.data = reply_buffer_.data();
    frame.length = size_t(n);
    frame.seconds = uint32_t(now.tv_sec);
    frame.microseconds = uint32_t(now.tv_nsec / 1000);
    return RxStatus::Frame;
  }

  pcap_t* handle_;
  int reply_fd_;  // -1: replies come through the ring with everything else
  int wake_fd_;
  int all_epoll_;     // ring, reply socket, wake
  int others_epoll_;  // ring, wake (-1 without a reply socket)
  std::chrono::milliseconds read_timeout_;
  std::atomic<bool> precise_waits_{true};
  std::atomic<bool> reply_interrupted_{false};
  std::mutex send_mutex_;
  // Readers take turns (never two at once on one channel) on different threads.
  std::atomic<bool> ring_may_hold_more_{false};
  std::atomic<unsigned> ring_streak_{0};  // ring frames read since a reply or an empty ring
  std::vector<uint8_t> reply_buffer_;
};

// A packet socket that receives the adapter's 0xFF04 frames and nothing
// else; -1 when the system refuses one. Bound
// with protocol 0 first, so that no other adapter's frame slips in before
// the bind.
int OpenReplySocket(const std::string& device) {
  const unsigned index = if_nametoindex(device.c_str());
  if (index == 0) return -1;
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(kEtherTypeReply);
  address.sll_ifindex = int(index);
  const int buffer = kReplySocketBufferBytes;
  const timeval slice{0, std::chrono::duration_cast<std::chrono::microseconds>(kReplySlice).count()};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // A burst of replies to unwaited commands queues here.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  return fd;
}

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
  pcap_set_buffer_size(handle, options.buffer_bytes);
  // Replies must reach the waiting command at once, not when a buffer fills.
  pcap_set_immediate_mode(handle, 1);
  int rc = pcap_activate(handle);
  if (rc < 0) return fail(std::string("pcap_activate(") + pcap_statustostr(rc) + ")");
  // Our own command frames would otherwise come back as received frames.
  if (pcap_setdirection(handle, PCAP_D_IN) != 0) return fail("pcap_setdirection");
  if (pcap_get_selectable_fd(handle) < 0 || pcap_setnonblock(handle, 1, errbuf) != 0)
    return fail("pcap_setnonblock");
  // The ring stops taking replies before the reply socket starts: no reply
  // reaches both. Without a reply socket, the ring takes everything.
  int reply_fd = -1;
  if (InstallFilter(handle, kNoReplies)) {
    reply_fd = OpenReplySocket(device);
    if (reply_fd < 0) InstallFilter(handle, "");
  }
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int all_epoll = epoll_create1(EPOLL_CLOEXEC);
  const int others_epoll = reply_fd >= 0 ? epoll_create1(EPOLL_CLOEXEC) : -1;
  auto watch = [](int epoll_fd, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  const int ring_fd = pcap_get_selectable_fd(handle);
  bool ok = wake_fd >= 0 && all_epoll >= 0 && watch(all_epoll, ring_fd) && watch(all_epoll, wake_fd);
  if (ok && reply_fd >= 0)
    ok = others_epoll >= 0 && watch(all_epoll, reply_fd) && watch(others_epoll, ring_fd) &&
         watch(others_epoll, wake_fd);
  if (!ok) {
    for (int fd : {all_epoll, others_epoll, reply_fd, wake_fd})
      if (fd >= 0) close(fd);
    return fail("epoll");
  }
  return std::make_unique<PcapPacketIo>(handle, reply_fd, wake_fd, all_epoll, others_epoll,
                                        size_t(std::max(options.snapshot_length, int(kMaxReplyLength))),
                                        options.read_timeout);
}

}  // namespace zt
