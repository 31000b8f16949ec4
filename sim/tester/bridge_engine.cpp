#include "bridge_engine.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace zemu {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveBufferSize = 65536;
constexpr int kSocketBufferBytes = 8 << 20;
// Frames sent or received in one go before the thread looks at the other
// direction again.
constexpr int kBatch = 64;
// A sender that falls further behind than this (slow host, pause) starts
// its schedule anew instead of sending a burst to catch up.
constexpr auto kMaxLag = std::chrono::milliseconds(5);
// Waits of 1 ms for room in a full transmit queue before a frame is given up.
constexpr int kSendRetries = 200;
constexpr int kPreambleBytes = 8;
constexpr int kFcsBytes = 4;

std::string ErrorText(int error) { return std::system_category().message(error); }

uint64_t NowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

std::chrono::nanoseconds FrameTime(size_t length, uint32_t gap_bytes, int speed_mbps) {
  // A frame never takes less than the shortest Ethernet frame: an empty or
  // unloaded entry is paced like one instead of spinning.
  length = std::max<size_t>(length, 60);
  const uint64_t bits = (uint64_t(length) + kPreambleBytes + kFcsBytes + gap_bytes) * 8;
  // bits / (Mbit/s) = microseconds; × 1000 for ns.
  return std::chrono::nanoseconds(bits * 1000 / uint64_t(std::max(speed_mbps, 1)));
}

BridgeTrafficEngine::BridgeTrafficEngine(Wiring wiring)
    : wiring_(std::move(wiring)), timed_(wiring_.on_run_end) {}

BridgeTrafficEngine::~BridgeTrafficEngine() { Close(); }

bool BridgeTrafficEngine::Open(std::string* error) {
  Close();
  closing_ = false;
  for (int port = 0; port < kPortCount; ++port) {
    if (!Bridged(port)) continue;
    PortIo& io = io_[size_t(port)];
    const std::string& ifname = wiring_.interfaces[size_t(port)];
    auto fail = [&](const std::string& what) {
      if (error) *error = what + " on " + ifname + ": " + ErrorText(errno);
      Close();
      return false;
    };
    io.fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (io.fd < 0) return fail("cannot open a raw socket for test traffic");
    const int one = 1;
    setsockopt(io.fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    // Forced where permitted, so that a burst from the other port fits.
    if (setsockopt(io.fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBufferBytes, sizeof kSocketBufferBytes) != 0) {
      setsockopt(io.fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
    }
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = int(if_nametoindex(ifname.c_str()));
    if (address.sll_ifindex == 0 ||
        bind(io.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return fail("cannot bind the test traffic socket");
    }
    io.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (io.wake_fd < 0) return fail("cannot create a wake-up event");
    io.send_error_logged = false;
    receive_buffers_[port].resize(kReceiveBufferSize);
  }
  for (int port = 0; port < kPortCount; ++port) {
    if (io_[size_t(port)].fd >= 0) io_[size_t(port)].thread = std::thread([this, port] { PortLoop(port); });
  }
  return true;
}

void BridgeTrafficEngine::Close() {
  closing_ = true;
  for (int port = 0; port < kPortCount; ++port) {
    PortIo& io = io_[size_t(port)];
    if (io.thread.joinable()) {
      Wake(port);
      io.thread.join();
    }
    if (io.fd >= 0) close(io.fd);
    if (io.wake_fd >= 0) close(io.wake_fd);
    io.fd = io.wake_fd = -1;
  }
}

void BridgeTrafficEngine::Wake(int port) {
  const int fd = io_[size_t(port)].wake_fd;
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

void BridgeTrafficEngine::StartRun(int port, uint64_t frame_count) {
  if (port < 0 || port >= kPortCount) return;
  if (!Bridged(port)) return timed_.StartRun(port, frame_count);
  auto plan = std::make_shared<const RunPlan>(wiring_.load_plan(port));
  {
    std::lock_guard lock(mutex_);
    Run& run = runs_[size_t(port)];
    run = Run{};
    run.state = RunState::Running;
    run.counted = frame_count > 0;
    run.remaining = frame_count;
    run.entry = plan->range.first;
    run.plan = std::move(plan);
    run.next_due = Clock::now();
  }
  Wake(port);
}

void BridgeTrafficEngine::StopRun(int port) {
  if (port < 0 || port >= kPortCount) return;
  if (!Bridged(port)) return timed_.StopRun(port);
  std::lock_guard lock(mutex_);
  runs_[size_t(port)] = Run{};
}

void BridgeTrafficEngine::PauseRun(int port) {
  if (port < 0 || port >= kPortCount) return;
  if (!Bridged(port)) return timed_.PauseRun(port);
  std::lock_guard lock(mutex_);
  Run& run = runs_[size_t(port)];
  if (run.state == RunState::Running) run.state = RunState::Paused;
}

void BridgeTrafficEngine::ResumeRun(int port) {
  if (port < 0 || port >= kPortCount) return;
  if (!Bridged(port)) return timed_.ResumeRun(port);
  {
    std::lock_guard lock(mutex_);
    Run& run = runs_[size_t(port)];
    if (run.state != RunState::Paused) return;
    run.state = RunState::Running;
    run.next_due = Clock::now();
  }
  Wake(port);
}

RunState BridgeTrafficEngine::State(int port) const {
  if (port < 0 || port >= kPortCount) return RunState::Idle;
  if (!Bridged(port)) return timed_.State(port);
  std::lock_guard lock(mutex_);
  return runs_[size_t(port)].state;
}

std::optional<TrafficEngine::TimePoint> BridgeTrafficEngine::NextDeadline() const {
  return timed_.NextDeadline();
}

void BridgeTrafficEngine::Advance(TimePoint now) { timed_.Advance(now); }

void BridgeTrafficEngine::PortLoop(int port) {
  PortIo& io = io_[size_t(port)];
  pollfd fds[2] = {{io.fd, POLLIN, 0}, {io.wake_fd, POLLIN, 0}};
  while (!closing_) {
    ReceiveAvailable(port);
    const std::optional<TimePoint> due = SendDue(port);
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (due) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::max(Clock::duration::zero(), *due - Clock::now()))
                          .count();
      timeout.tv_sec = time_t(ns / 1000000000);
      timeout.tv_nsec = long(ns % 1000000000);
      timeout_ptr = &timeout;
    }
    if (ppoll(fds, 2, timeout_ptr, nullptr) < 0 && errno != EINTR) {
      Log("test traffic on port " + std::to_string(port) + " stopped: " + ErrorText(errno));
      return;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t n = read(io.wake_fd, &count, sizeof count);
    }
  }
}

void BridgeTrafficEngine::ReceiveAvailable(int port) {
  PortIo& io = io_[size_t(port)];
  std::vector<uint8_t>& buffer = receive_buffers_[port];
  PortCounters* counters = wiring_.counters[size_t(port)];
  for (int i = 0; i < kBatch; ++i) {
    sockaddr_ll from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(io.fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) return;  // EAGAIN, or an error that the next poll reports again
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    const auto now = Clock::now();
    const size_t length = std::min(size_t(n), buffer.size());
    ReceivedFrame frame = ClassifyFrame({buffer.data(), length}, now.time_since_epoch());
    frame.length = size_t(n);  // a frame longer than the buffer still counts at its size
    if (counters) counters->CountReceived(frame, now);
    if (wiring_.on_receive) wiring_.on_receive(port, {buffer.data(), length}, frame.has_signature);
  }
}

std::optional<TrafficEngine::TimePoint> BridgeTrafficEngine::SendDue(int port) {
  const int speed = wiring_.speed_mbps ? wiring_.speed_mbps(port) : 1000;
  for (int i = 0; i < kBatch; ++i) {
    OutgoingFrame frame;
    bool ended = false;
    {
      std::lock_guard lock(mutex_);
      Run& run = runs_[size_t(port)];
      if (run.state != RunState::Running || !run.plan) return std::nullopt;
      const auto now = Clock::now();
      if (run.next_due > now) return run.next_due;
      if (now - run.next_due > kMaxLag) run.next_due = now;
      const RunPlan& plan = *run.plan;
      const TxEntry& entry = plan.entries[run.entry];
      frame.bytes = plan.frames[run.entry];
      ApplyAddressSweeps(entry, run.sent_in_entry, frame.bytes);
      frame.signature.stream = entry.stream;
      frame.signature.error = entry.error;
      frame.signature.sequence = run.sequences[entry.stream]++;
      frame.signed_frame = frame.bytes.size() >= kMinSignedLength;
      run.next_due += FrameTime(entry.length, entry.gap_bytes, speed);
      if (++run.sent_in_entry >= std::max<uint64_t>(entry.packet_count, 1)) {
        run.entry = plan.Next(run.entry);
        run.sent_in_entry = 0;
      }
      if (run.counted && --run.remaining == 0) {
        run = Run{};
        ended = true;
      }
    }
    Transmit(port, frame);
    if (ended) {
      if (wiring_.on_run_end) wiring_.on_run_end(port);
      return std::nullopt;
    }
  }
  return Clock::now();  // more is due: come back after a look at the receive side
}

int BridgeTrafficEngine::SendRetrying(int fd, std::span<const uint8_t> frame) const {
  for (int attempt = 0;; ++attempt) {
    if (send(fd, frame.data(), frame.size(), 0) >= 0) return 0;
    const int err = errno;
    if (err == EINTR) continue;
    if ((err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) && attempt < kSendRetries && !closing_) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, 1);
      continue;
    }
    return err;
  }
}

bool BridgeTrafficEngine::SendFrame(int port, std::span<const uint8_t> frame) {
  if (port < 0 || port >= kPortCount) return false;
  const int fd = io_[size_t(port)].fd;
  if (fd < 0) return false;
  if (const int err = SendRetrying(fd, frame)) {
    Log("frame of " + std::to_string(frame.size()) + " bytes not sent on " + wiring_.interfaces[size_t(port)] +
        ": " + ErrorText(err));
    return false;
  }
  return true;
}

void BridgeTrafficEngine::Transmit(int port, OutgoingFrame& frame) {
  PortIo& io = io_[size_t(port)];
  if (frame.signed_frame) {
    frame.signature.send_time_ns = NowNs();
    StampSignature(frame.bytes, frame.signature);
  }
  // A frame the interface refuses (too long, too short, link gone) is lost
  // on the wire, as on a real port: it still counts as sent, so that a
  // counted run always ends.
  if (const int err = SendRetrying(io.fd, frame.bytes); err && !io.send_error_logged) {
    Log("test frame of " + std::to_string(frame.bytes.size()) + " bytes not sent on " +
        wiring_.interfaces[size_t(port)] + ": " + ErrorText(err));
    io.send_error_logged = true;
  }
  if (PortCounters* counters = wiring_.counters[size_t(port)]) {
    counters->CountTransmitted(frame.signature.stream, frame.bytes.size());
  }
}

}  // namespace zemu
