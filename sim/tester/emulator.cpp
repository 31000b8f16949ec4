#include "emulator.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "device_identity.h"
#include "frame_codec.h"

namespace zemu {

namespace {

using Clock = std::chrono::steady_clock;

// Frames on the test links may be jumbo (MTU 16200); anything longer is cut,
// which no command needs.
constexpr size_t kReceiveBufferSize = 65536;
// Frames handled before the loop looks at delayed replies and Stop again.
constexpr int kMaxFramesPerWakeup = 256;
constexpr int kSendRetries = 5;

struct FaultOrder {
  Fault fault;
  int remaining;
  std::chrono::microseconds delay;
};

struct DelayedReply {
  Clock::time_point due;
  uint64_t sequence;  // keeps replies with the same due time in order
  std::vector<uint8_t> frame;
};

struct DueLater {
  bool operator()(const DelayedReply& a, const DelayedReply& b) const {
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
  }
};

std::string ErrorText(int error) { return std::system_category().message(error); }

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::DropReply: return "dropped";
    case Fault::DelayReply: return "delayed";
    case Fault::ShortReply: return "cut short";
    case Fault::MalformedReply: return "malformed";
    case Fault::ForeignReply: return "sent from a foreign address";
  }
  return "?";
}

bool InterfaceExists(const std::string& name, std::string* error) {
  if (name.empty() || name.size() >= IFNAMSIZ || if_nametoindex(name.c_str()) == 0) {
    if (error) *error = "interface '" + name + "' does not exist";
    return false;
  }
  return true;
}

}  // namespace

struct Emulator::Impl {
  explicit Impl(EmulatorConfig c) : config(std::move(c)) {}

  EmulatorConfig config;
  RegisterFile registers;
  std::atomic<uint64_t> commands_handled{0};
  std::atomic<bool> running{false};

  std::mutex fault_mutex;
  std::deque<FaultOrder> faults;

  std::mutex lifecycle_mutex;  // Start and Stop
  int socket_fd = -1;
  int wake_fd = -1;
  int ifindex = 0;
  std::thread io_thread;

  // Owned by the I/O thread while it runs.
  std::priority_queue<DelayedReply, std::vector<DelayedReply>, DueLater> delayed;
  uint64_t delayed_sequence = 0;
  std::vector<uint8_t> receive_buffer;

  bool Open(std::string* error);
  void Close();
  void IoLoop();
  void ReceiveFrames();
  void HandleFrame(std::span<const uint8_t> frame);
  std::optional<FaultOrder> TakeFault();
  void SendFrame(const std::vector<uint8_t>& frame);
  void SendDueReplies();
  void LogCommand(const Command& command, const std::optional<FaultOrder>& fault);
  void Log(const std::string& line) {
    if (config.log) config.log(line);
  }
};

bool Emulator::Impl::Open(std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    Close();
    return false;
  };
  if (config.command_if.empty()) return fail("no command interface given");
  std::string reason;
  if (!InterfaceExists(config.command_if, &reason)) return fail(reason);
  for (const std::string* port : {&config.port_a_if, &config.port_b_if}) {
    if (!port->empty() && !InterfaceExists(*port, &reason)) return fail(reason);
  }
  ifindex = int(if_nametoindex(config.command_if.c_str()));

  // Protocol 0 until bound: no frames of other interfaces queue up meanwhile.
  socket_fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) {
    const int err = errno;
    if (err == EPERM || err == EACCES) {
      return fail("no permission to open a raw socket on " + config.command_if +
                  " (run as root or grant cap_net_raw)");
    }
    return fail("cannot open a raw socket on " + config.command_if + ": " + ErrorText(err));
  }
  // Our own replies must not come back to us as input; older kernels lack the
  // option and are covered by the packet type check on receive.
  const int one = 1;
  setsockopt(socket_fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  const int receive_buffer_bytes = 1 << 20;
  setsockopt(socket_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);

  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = ifindex;
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail("cannot bind a raw socket to " + config.command_if + ": " + ErrorText(errno));
  }
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) return fail(std::string("eventfd: ") + ErrorText(errno));
  receive_buffer.resize(kReceiveBufferSize);
  return true;
}

void Emulator::Impl::Close() {
  if (socket_fd >= 0) close(socket_fd);
  if (wake_fd >= 0) close(wake_fd);
  socket_fd = wake_fd = -1;
  delayed = {};
}

void Emulator::Impl::IoLoop() {
  pollfd fds[2] = {{socket_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (!delayed.empty()) {
      const auto wait = std::max(Clock::duration::zero(), delayed.top().due - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      timeout.tv_sec = time_t(ns / 1000000000);
      timeout.tv_nsec = long(ns % 1000000000);
      timeout_ptr = &timeout;
    }
    const int ready = ppoll(fds, 2, timeout_ptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log("poll failed: " + ErrorText(errno) + "; no more commands are answered");
      break;
    }
    if (fds[1].revents != 0) break;  // Stop
    if (fds[0].revents & POLLNVAL) break;
    if (fds[0].revents & POLLERR) {
      int socket_error = 0;
      socklen_t length = sizeof socket_error;
      getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &socket_error, &length);
      Log("command link error: " + ErrorText(socket_error));
    }
    if (fds[0].revents & POLLIN) ReceiveFrames();
    SendDueReplies();
  }
  running = false;
}

void Emulator::Impl::ReceiveFrames() {
  for (int i = 0; i < kMaxFramesPerWakeup; ++i) {
    sockaddr_ll from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(socket_fd, receive_buffer.data(), receive_buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Log("receive failed: " + ErrorText(errno));
      return;
    }
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    HandleFrame({receive_buffer.data(), size_t(n)});
  }
}

void Emulator::Impl::HandleFrame(std::span<const uint8_t> frame) {
  // Other EtherTypes (host traffic, our own notifications) are not commands.
  if (frame.size() < kKindOffset ||
      (frame[kEtherTypeOffset] << 8 | frame[kEtherTypeOffset + 1]) != kCommandEtherType) {
    return;
  }
  Command command;
  std::string detail;
  if (ParseCommand(frame, &command, &detail) != ParseError::None) {
    if (config.log) {
      MacAddress source{};
      if (frame.size() >= 12) std::copy_n(frame.begin() + 6, 6, source.begin());
      Log("ignored command from " + FormatMac(source) + ": " + detail);
    }
    return;
  }
  // Counted and carried out before the reply leaves, so whoever sees the
  // reply also sees the count and the writes.
  ++commands_handled;
  const Reply reply = ExecuteCommand(command, registers);
  std::vector<uint8_t> out = EncodeReply(reply, command.source, config.reply_source);

  const std::optional<FaultOrder> fault = TakeFault();
  if (!fault) {
    SendFrame(out);
  } else {
    switch (fault->fault) {
      case Fault::DropReply:
        break;
      case Fault::DelayReply:
        delayed.push({Clock::now() + fault->delay, delayed_sequence++, std::move(out)});
        break;
      case Fault::ShortReply:
        out.resize(ShortReplyLength(reply));
        SendFrame(out);
        break;
      case Fault::MalformedReply:
        MalformReply(out);
        SendFrame(out);
        break;
      case Fault::ForeignReply:
        std::copy(config.foreign_source.begin(), config.foreign_source.end(), out.begin() + 6);
        SendFrame(out);
        break;
    }
  }
  if (config.log) LogCommand(command, fault);
}

std::optional<FaultOrder> Emulator::Impl::TakeFault() {
  std::lock_guard lock(fault_mutex);
  if (faults.empty()) return std::nullopt;
  FaultOrder current = faults.front();
  if (--faults.front().remaining <= 0) faults.pop_front();
  return current;
}

void Emulator::Impl::SendFrame(const std::vector<uint8_t>& frame) {
  for (int attempt = 0; attempt < kSendRetries; ++attempt) {
    if (send(socket_fd, frame.data(), frame.size(), 0) >= 0) return;
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS) {
      Log("reply not sent: " + ErrorText(err));
      return;
    }
    pollfd writable{socket_fd, POLLOUT, 0};
    poll(&writable, 1, 1);
  }
  Log("reply not sent: transmit queue full");
}

void Emulator::Impl::SendDueReplies() {
  const auto now = Clock::now();
  while (!delayed.empty() && delayed.top().due <= now) {
    SendFrame(delayed.top().frame);
    delayed.pop();
  }
}

void Emulator::Impl::LogCommand(const Command& command, const std::optional<FaultOrder>& fault) {
  std::string line = "command kind " + std::to_string(int(command.kind)) + " count " +
                     std::to_string(command.count) + " from " + FormatMac(command.source);
  if (command.kind == CommandKind::Pairs) {
    line += ":";
    for (const RegisterPair& pair : command.pairs) {
      line += (pair.address & kReadFlag) ? " R " + Hex32(pair.address & ~kReadFlag)
                                         : " W " + Hex32(pair.address);
    }
  } else {
    line += " start " + Hex32(command.start_address);
  }
  if (fault) line += std::string("; reply ") + FaultName(fault->fault);
  Log(line);
  if (command.kind == CommandKind::Pairs) {
    for (const RegisterPair& pair : command.pairs) {
      if (!(pair.address & kReadFlag)) Log("write " + Hex32(pair.address) + " = " + Hex32(pair.value));
    }
  } else if (command.kind == CommandKind::SeqWrite) {
    for (size_t i = 0; i < command.data.size(); ++i) {
      Log("write " + Hex32(command.start_address + 4 * uint32_t(i)) + " = " + Hex32(command.data[i]));
    }
  }
}

Emulator::Emulator(EmulatorConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  LoadIdentityRegisters(impl_->config.model, impl_->registers);
}

Emulator::~Emulator() { Stop(); }

bool Emulator::Start(std::string* error) {
  std::lock_guard lock(impl_->lifecycle_mutex);
  if (impl_->io_thread.joinable()) {
    if (impl_->running) {
      if (error) *error = "already running";
      return false;
    }
    // The I/O thread ended on its own (a fatal poll error): clean up first.
    impl_->io_thread.join();
    impl_->Close();
  }
  if (!impl_->Open(error)) return false;
  impl_->running = true;
  impl_->io_thread = std::thread([impl = impl_.get()] { impl->IoLoop(); });
  return true;
}

void Emulator::Stop() {
  std::lock_guard lock(impl_->lifecycle_mutex);
  if (!impl_->io_thread.joinable()) return;
  const uint64_t one = 1;
  // An eventfd write only fails when the counter would overflow, which a
  // single Stop cannot cause.
  [[maybe_unused]] ssize_t written = write(impl_->wake_fd, &one, sizeof one);
  impl_->io_thread.join();
  impl_->Close();
  impl_->running = false;
}

bool Emulator::running() const { return impl_->running; }

RegisterFile& Emulator::registers() { return impl_->registers; }

std::vector<RegisterWrite> Emulator::WriteLog() const { return impl_->registers.WriteLog(); }

void Emulator::ClearWriteLog() { impl_->registers.ClearWriteLog(); }

void Emulator::InjectFault(Fault fault, int count, std::chrono::microseconds delay) {
  if (count <= 0) return;
  std::lock_guard lock(impl_->fault_mutex);
  impl_->faults.push_back({fault, count, delay});
}

uint64_t Emulator::commands_handled() const { return impl_->commands_handled; }

}  // namespace zemu
