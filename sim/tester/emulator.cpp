/*
 * Answers register commands that arrive as raw Ethernet frames and ties the register file to
 * models of the ports, PHYs, EEPROM, counters and traffic. One I/O thread owns the command socket
 * and the held replies: it parses a frame, executes it on the registers, whose hooks call into the
 * models, and sends the reply or bends it by an injected fault. Other threads leave notifications,
 * uplink frames or flags behind a mutex or atomic and call Wake. The constructor wires the engine
 * and the hooks, Start opens the sockets before launching the thread, and Stop joins it before
 * closing them.
 */
#include "emulator.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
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

#include "bridge_engine.h"
#include "counter_blocks.h"
#include "device_identity.h"
#include "eeprom_93c56.h"
#include "frame_codec.h"
#include "host_paths.h"
#include "model_engine.h"
#include "phy_model.h"
#include "port_link.h"
#include "receive_paths.h"
#include "transmit_tables.h"

namespace zemu {

namespace {

using Clock = std::chrono::steady_clock;

// Frames on the test links may be jumbo (MTU 16200); anything longer is cut,
// which no command needs.
constexpr size_t kReceiveBufferSize = 65536;
// Frames handled before the loop looks at delayed replies and Stop again.
constexpr int kMaxFramesPerWakeup = 256;
// Each try on a full transmit queue waits up to 1 ms, so one frame holds up the I/O thread for
// about 5 ms at most before it is given up.
constexpr int kSendRetries = 5;
constexpr auto kLinkPollInterval = std::chrono::milliseconds(50);
constexpr int kCommandThreadNiceAhead = 10;  // nice steps ahead of the emulator's other threads
// Frames waiting for the command link (capture reports, host receive).
// More than a few blocks' worth means the link cannot keep up; the rest is
// dropped as on an overrun tester.
constexpr size_t kMaxUplinkFrames = 16384;

// This table and the two below are indexed by port number, 0 for port A and 1 for port B, so
// callers check the port first.
constexpr uint32_t kMeasuredValueRegisters[kPortCount] = {0x400000A0, 0x400000A4};
constexpr uint8_t kLinkNotifyKinds[kPortCount] = {kNotifyPortALink, kNotifyPortBLink};
constexpr uint8_t kRunEndNotifyKinds[kPortCount] = {kNotifyPortARunEnd, kNotifyPortBRunEnd};

bool ValidPort(int port) { return port >= 0 && port < kPortCount; }

const char* PortName(int port) { return port == 0 ? "port A" : "port B"; }

std::string DescribeMedia(const PortMedia& media) {
  if (!media.link_up) return "link down";
  return "link up, " + std::to_string(media.speed_mbps) + " Mbit/s " +
         (media.full_duplex ? "full" : "half") + " duplex";
}

struct PendingNotification {
  uint8_t kind;
  uint8_t flags;
};

struct FaultOrder {
  Fault fault;
  int remaining;
  std::chrono::microseconds delay;
  std::optional<uint32_t> first_address;  // only commands whose first address is this (read flag ignored)
};

// The first register address a command names, read flag cleared.
uint32_t FirstAddress(const Command& command) {
  // A pair command without pairs counts as address 0, which an order aimed at register 0 would
  // match. Clearing the top bit makes a read and a write of the same register look alike.
  if (command.kind == CommandKind::Pairs) return command.pairs.empty() ? 0 : command.pairs.front().address & 0x7FFFFFFFu;
  return command.start_address & 0x7FFFFFFFu;
}

struct DelayedReply {
  Clock::time_point due;
  uint64_t sequence;  // keeps replies with the same due time in order
  std::vector<uint8_t> frame;
};

// std::priority_queue keeps its greatest element on top, so "later" has to compare as less urgent
// for the earliest reply to surface. Of two replies due at the same instant, the one with the
// lower sequence comes out first.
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

std::string Hex8(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::DropReply: return "dropped";
    case Fault::DelayReply: return "delayed";
    case Fault::StallReplies: return "stalled";
    case Fault::ShortReply: return "cut short";
    case Fault::MalformedReply: return "malformed";
    case Fault::ForeignReply: return "sent from a foreign address";
    case Fault::DuplicateReply: return "duplicated";
  }
  return "?";
}

bool InterfaceExists(const std::string& name, std::string* error) {
  // IFNAMSIZ includes the terminating zero, so a name of exactly that length is already too long.
  // The tests run left to right, and the kernel is asked only about names that could exist.
  if (name.empty() || name.size() >= IFNAMSIZ || if_nametoindex(name.c_str()) == 0) {
    if (error) *error = "interface '" + name + "' does not exist";
    return false;
  }
  return true;
}

}  // namespace

struct Emulator::Impl {
  // Members are initialised in the order they are declared, not in the order written here. config
  // must stay the first member because port_interfaces and the EEPROM read it, and registers must
  // stay ahead of receive_paths, which is handed a reference to it. A failed eventfd shows up as a
  // negative wake_fd, which Open reports.
  explicit Impl(EmulatorConfig c)
      : config(std::move(c)),
        port_interfaces{config.port_a_if, config.port_b_if},
        eeprom(config.model),
        receive_paths(
            config.model, registers, [this](ReceivePaths::Frames frames) { QueueUplink(std::move(frames)); },
            [this](const std::string& line) { Log(line); }),
        wake_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  // The wake-up event outlives each Start and Stop, so other threads may call Wake at any point of
  // the emulator's life. The sockets are closed by Close instead.
  ~Impl() {
    if (wake_fd >= 0) close(wake_fd);
  }

  EmulatorConfig config;
  const std::array<std::string, kPortCount> port_interfaces;
  RegisterFile registers;
  Eeprom93C56 eeprom;
  std::array<PortCounters, kPortCount> counters;
  std::array<FrameMemory, kPortCount> frame_memory;
  // One latch serves both ports: the next 32-bit read of the counter space on either port replaces
  // the high word kept here.
  std::atomic<uint32_t> counter_latch{0};
  mutable std::mutex phy_mutex;
  std::array<PhyModel, kPortCount> phys;
  std::atomic<uint32_t> mdio_result{0};
  std::atomic<bool> mdio_muted{false};
  // Frames for the command link from other threads, sent by the I/O thread.
  std::mutex uplink_mutex;
  // Filled by QueueUplink and drained by SendQueuedUplink. Both this queue and the drop count are
  // guarded by uplink_mutex.
  std::deque<std::vector<uint8_t>> uplink;
  uint64_t uplink_dropped = 0;
  ReceivePaths receive_paths;
  // Declared after what its threads use, so that it goes first. One of the
  // two engines exists, by the mode; `traffic` is that one.
  std::unique_ptr<BridgeTrafficEngine> bridge;
  std::unique_ptr<ModelTrafficEngine> model;
  TrafficEngine* traffic = nullptr;
  std::atomic<uint64_t> commands_handled{0};
  std::atomic<bool> running{false};
  std::atomic<bool> stop_requested{false};

  // Guards the orders, which callers of InjectFault add while the I/O thread uses them up.
  std::mutex fault_mutex;
  std::deque<FaultOrder> faults;

  // What each port reports. The carrier is the one last polled, so that the
  // link status register and the link notifications always agree.
  struct PortState {
    std::optional<bool> link_override;
    bool carrier = true;
    bool phy_can_link = true;
    int speed_mbps = 1000;
    bool full_duplex = true;
    // The link as carrier, override and PHY make it; it is reported up
    // only from `link_up_at` on (the switch's link-up delay).
    bool raw_link_up = true;
    std::optional<Clock::time_point> link_up_at;
  };
  // Guards ports, which callers' threads, register hooks and the I/O thread all touch. It is not
  // recursive, so a method marked as needing it held must not call CurrentMedia, which locks it
  // again.
  mutable std::mutex port_mutex;
  std::array<PortState, kPortCount> ports;
  std::atomic<bool> link_check_requested{false};
  std::atomic<bool> release_held{false};  // ReleaseHeldReplies asked for it

  std::mutex notification_mutex;
  std::deque<PendingNotification> notifications;

  std::mutex lifecycle_mutex;  // Start and Stop
  int socket_fd = -1;
  int carrier_fd = -1;  // for carrier queries
  const int wake_fd;    // Stop and work for the I/O thread; lives as long as the emulator
  int ifindex = 0;
  std::thread io_thread;

  // Owned by the I/O thread while it runs.
  std::priority_queue<DelayedReply, std::vector<DelayedReply>, DueLater> delayed;
  uint64_t delayed_sequence = 0;
  // While a stall lasts, every reply waits for its end, in order.
  Clock::time_point stall_until{};
  std::vector<uint8_t> receive_buffer;
  MacAddress notification_destination = kBroadcastMac;
  std::array<PortMedia, kPortCount> reported_media{};
  std::array<std::string, kPortCount> carrier_problems;
  Clock::time_point next_link_poll{};

  bool Open(std::string* error);
  void Close();
  void IoLoop();
  std::optional<Clock::time_point> NextWakeUp() const;
  void ReceiveFrames();
  void HandleFrame(std::span<const uint8_t> frame);
  void HandleHostFrame(std::span<const uint8_t> frame);
  void QueueUplink(ReceivePaths::Frames frames);
  bool UplinkPending();
  void SendQueuedUplink();
  std::optional<FaultOrder> TakeFault(const Command& command);
  void SendFrame(const std::vector<uint8_t>& frame, const char* what);
  void SendDueReplies();
  void LogCommand(const Command& command, const std::optional<FaultOrder>& fault);

  bool WatchesCarrier() const {
    return !port_interfaces[0].empty() || !port_interfaces[1].empty();
  }
  void PollCarriers();
  void ReportLinkChanges();
  PortMedia EffectiveMedia(int port) const;  // port_mutex held
  // The test ports are fibre ones, as the link status reports them.
  bool FiberPorts() const;
  bool RawLinkUp(int port) const;            // port_mutex held
  // After a change of the port's link or set-up: starts the link-up delay
  // when the link has just come up or was set up anew. port_mutex held.
  void NoteLinkChange(int port, bool set_up_anew);
  // Ends the link-up delays that are over; true when one was.
  bool EndLinkUpDelays();
  PortMedia CurrentMedia(int port) const;
  uint32_t LinkStatusWord() const;

  void QueueNotification(uint8_t kind, uint8_t flags);
  bool NotificationsPending();
  void SendQueuedNotifications();
  void Wake();

  void InstallRegisterModels();
  void OnEepromCommand(uint32_t value);
  void OnRunCommand(uint32_t address, uint32_t value);
  uint64_t FrameCount(int port) const;
  void OnMdioCommand(uint32_t value);
  void ApplyPhyMode(int port, const PhyMode& mode);
  void InstallCounterModels();
  RunPlan LoadRunPlan(int port);

  void Log(const std::string& line) {
    if (config.log) config.log(line);
  }
  // The traffic engine's time (injectable in model mode).
  Clock::time_point Now() const { return config.clock ? config.clock() : Clock::now(); }
};

bool Emulator::Impl::Open(std::string* error) {
  // Every failure passes through here, so whatever was opened before it is closed again and a
  // later Start begins from nothing. The message is built before Close runs, so an errno used in
  // it is still the one of the failed call.
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    Close();
    return false;
  };
  if (config.command_if.empty()) return fail("no command interface given");
  std::string reason;
  if (!InterfaceExists(config.command_if, &reason)) return fail(reason);
  for (const std::string& port : port_interfaces) {
    if (!port.empty() && !InterfaceExists(port, &reason)) return fail(reason);
  }
  if (wake_fd < 0) return fail("cannot create the emulator's wake-up event");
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
  // The results of both options are ignored: the emulator works without them, with a smaller
  // receive buffer or with outgoing frames filtered by hand.
  setsockopt(socket_fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  const int receive_buffer_bytes = 1 << 20;
  setsockopt(socket_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);

  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  // All protocols are taken, not just the command EtherType, because frames the host sends out
  // through a test port arrive on the same link under types of their own.
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = ifindex;
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail("cannot bind a raw socket to " + config.command_if + ": " + ErrorText(errno));
  }
  if (WatchesCarrier()) {
    // This socket carries no traffic. It is the handle for carrier queries and is opened only if
    // at least one test port has an interface.
    carrier_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (carrier_fd < 0) return fail("cannot open a socket for carrier queries: " + ErrorText(errno));
  }
  if (bridge && !bridge->Open(&reason)) return fail(reason);
  receive_buffer.resize(kReceiveBufferSize);
  {
    std::lock_guard lock(notification_mutex);
    // Notifications left over from an earlier run would otherwise go out as the first frames of
    // this one.
    notifications.clear();
  }
  // The links as they are at start are the baseline, not a change.
  PollCarriers();
  for (int port = 0; port < kPortCount; ++port) reported_media[size_t(port)] = CurrentMedia(port);
  link_check_requested = false;
  next_link_poll = Clock::now() + kLinkPollInterval;
  return true;
}

// Runs when the I/O thread does not exist, either before it starts or after it was joined, since
// it touches that thread's state without a lock. Replies still held are discarded and a stall
// ends. The descriptors return to -1, so a second call skips them.
void Emulator::Impl::Close() {
  if (socket_fd >= 0) close(socket_fd);
  if (carrier_fd >= 0) close(carrier_fd);
  socket_fd = carrier_fd = -1;
  delayed = {};
  stall_until = {};
  if (bridge) bridge->Close();
}

// Finds the earliest of the next held reply, carrier poll, end of a link-up delay and traffic
// deadline. An empty result means nothing is timed, and the loop then sleeps until a frame or a
// Wake arrives.
std::optional<Clock::time_point> Emulator::Impl::NextWakeUp() const {
  std::optional<Clock::time_point> next;
  auto consider = [&](Clock::time_point when) {
    if (!next || when < *next) next = when;
  };
  if (!delayed.empty()) consider(delayed.top().due);
  if (WatchesCarrier()) consider(next_link_poll);
  {
    std::lock_guard lock(port_mutex);
    for (const PortState& state : ports)
      if (state.link_up_at) consider(*state.link_up_at);
  }
  // The engine's deadline may be on an injected clock, so only the distance to it is carried over.
  // With 30 ms left on that clock, the wake-up is 30 ms from now on the steady clock; a deadline
  // already past gives now.
  if (std::optional<Clock::time_point> run_end = traffic->NextDeadline()) {
    // On the steady clock whatever clock the engine keeps.
    consider(Clock::now() + std::max(Clock::duration::zero(), *run_end - Now()));
  }
  return next;
}

// Each round sleeps until something is due, takes in commands, sends the replies that are due,
// updates the links, advances the traffic and finally flushes the queues. It ends on Stop or when
// polling the socket becomes impossible.
void Emulator::Impl::IoLoop() {
  // A tester answers a command within the library's 10 ms reply wait. On a
  // busy host this thread would wait its turn behind every other runnable
  // thread and miss that wait; ahead of them it answers in time. Best
  // effort: without CAP_SYS_NICE it keeps the ordinary priority. Ahead of
  // the priority the emulator was started with, so that under `nice` it
  // still yields to what the user put before it.
  errno = 0;
  // getpriority may return -1 as a valid priority, so errno, zeroed just before, is what tells an
  // error. A start at 0 gives -10, and a start at -15 is held at -20, the lowest nice value Linux
  // has.
  const int started = getpriority(PRIO_PROCESS, pid_t(gettid()));
  if (errno == 0) setpriority(PRIO_PROCESS, pid_t(gettid()), std::max(started - kCommandThreadNiceAhead, -20));
  pollfd fds[2] = {{socket_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    // Looking at the queues again before sleeping covers what the batch limits left over from the
    // last round: with work waiting the timeout is zero. Without it, next has a value in this
    // branch, so dereferencing it is valid.
    const bool work_waiting = link_check_requested || NotificationsPending() || UplinkPending();
    if (const std::optional<Clock::time_point> next = NextWakeUp(); next || work_waiting) {
      const auto wait = work_waiting ? Clock::duration::zero()
                                     : std::max(Clock::duration::zero(), *next - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      timeout.tv_sec = time_t(ns / 1000000000);
      timeout.tv_nsec = long(ns % 1000000000);
      timeout_ptr = &timeout;
    }
    // ppoll takes nanoseconds, where poll would round a delay of some microseconds to whole
    // milliseconds.
    const int ready = ppoll(fds, 2, timeout_ptr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log("poll failed: " + ErrorText(errno) + "; no more commands are answered");
      break;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      // One read resets the event's counter, so many Wake calls collapse into one round. It comes
      // before the flags and queues are looked at; a Wake that arrives later makes the next ppoll
      // return at once.
      [[maybe_unused]] ssize_t n = read(wake_fd, &count, sizeof count);
      if (stop_requested) break;
    }
    if (fds[0].revents & POLLNVAL) break;
    if (fds[0].revents & POLLERR) {
      int socket_error = 0;
      socklen_t length = sizeof socket_error;
      // Reading SO_ERROR also clears it. Left pending, the error would make each ppoll return
      // immediately and the loop would spin.
      getsockopt(socket_fd, SOL_SOCKET, SO_ERROR, &socket_error, &length);
      Log("command link error: " + ErrorText(socket_error));
    }
    // The exchange takes the request and clears it in one step, so one made just afterwards is
    // kept for the next round.
    if (release_held.exchange(false)) {
      // Every held reply is due now, in the order it was held.
      const auto now = Clock::now();
      // Ending the stall here lets the commands received below be answered normally.
      stall_until = now;
      std::vector<DelayedReply> held;
      while (!delayed.empty()) {
        held.push_back(delayed.top());
        delayed.pop();
      }
      // The queue is emptied completely before anything is put back, or the loop above would not
      // end. The old sequence numbers now decide the order, because all the replies share one due
      // time.
      for (DelayedReply& r : held) delayed.push({now, r.sequence, std::move(r.frame)});
    }
    if (fds[0].revents & POLLIN) ReceiveFrames();
    SendDueReplies();

    const auto now = Clock::now();
    const bool poll_due = WatchesCarrier() && now >= next_link_poll;
    const bool check_requested = link_check_requested.exchange(false);
    // The carriers are read and finished link-up delays are ended before ReportLinkChanges
    // compares, so one round sees and reports the same state.
    if (poll_due) {
      PollCarriers();
      next_link_poll = now + kLinkPollInterval;
    }
    const bool delay_over = EndLinkUpDelays();
    if (poll_due || check_requested || delay_over) ReportLinkChanges();
    // The engine advances before the queues are flushed, so a run-end notification queued in this
    // step still leaves in this round.
    traffic->Advance(Now());
    SendQueuedNotifications();
    SendQueuedUplink();
  }
  // The thread may also end by itself on an error. Start tells that case by a joinable thread with
  // running already false.
  running = false;
}

// Reads until the socket is empty or 256 tries are used. What is left keeps the socket readable,
// so the next ppoll returns at once, after due replies and a stop request have had their turn.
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
  // The length is tested before the EtherType bytes are read. A frame that is too short or of
  // another type may still be one the host wants sent, so it is passed on instead of dropped.
  if (frame.size() < kKindOffset ||
      (frame[kEtherTypeOffset] << 8 | frame[kEtherTypeOffset + 1]) != kCommandEtherType) {
    HandleHostFrame(frame);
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
  // Notifications go to whoever sent the last valid command; until the first one arrives they are
  // broadcast.
  notification_destination = command.source;
  const Reply reply = ExecuteCommand(command, registers);
  std::vector<uint8_t> out = EncodeReply(reply, command.source, config.reply_source);

  // One order is used up per command, even while a stall lasts. During a stall the reply is then
  // held unchanged, except that DropReply still drops it.
  const std::optional<FaultOrder> fault = TakeFault(command);
  const auto now = Clock::now();
  // A further stall can lengthen the present one but not shorten it: with 40 ms left, an order of
  // 20 ms changes nothing. The command that brings the stall has its own reply held too.
  if (fault && fault->fault == Fault::StallReplies) stall_until = std::max(stall_until, now + fault->delay);
  if (now < stall_until && !(fault && fault->fault == Fault::DropReply)) {
    // Behind the stall: in order with the replies held before it.
    delayed.push({stall_until, delayed_sequence++, std::move(out)});
  } else {
    // Held replies whose time has come leave first: no reply, faulty or
    // not, overtakes one held before it by a stall.
    SendDueReplies();
    if (!fault) {
      SendFrame(out, "reply");
    } else {
      switch (fault->fault) {
        case Fault::DropReply:
          break;
        case Fault::DelayReply:
          delayed.push({now + fault->delay, delayed_sequence++, std::move(out)});
          break;
        case Fault::StallReplies:  // ended already: nothing held
          SendFrame(out, "reply");
          break;
        case Fault::ShortReply:
          out.resize(ShortReplyLength(reply));
          SendFrame(out, "reply");
          break;
        case Fault::MalformedReply:
          MalformReply(out);
          SendFrame(out, "reply");
          break;
        case Fault::ForeignReply:
          // Bytes 6 to 11 of an Ethernet frame are the source address, so the reply stays whole
          // apart from its sender.
          std::copy(config.foreign_source.begin(), config.foreign_source.end(), out.begin() + 6);
          SendFrame(out, "reply");
          break;
        case Fault::DuplicateReply:
          // The first copy must be sent before the move below empties the buffer. The second waits
          // in the queue for the order's delay.
          SendFrame(out, "reply");
          delayed.push({now + fault->delay, delayed_sequence++, std::move(out)});
          break;
      }
    }
  }
  if (config.log) LogCommand(command, fault);
}

void Emulator::Impl::HandleHostFrame(std::span<const uint8_t> frame) {
  // Frames that are neither commands nor meant for a port are ordinary traffic on the link and are
  // ignored without a log line.
  const HostSendTarget target = RouteHostFrame(frame);
  if (target == HostSendTarget::NotHostFrame) return;
  const std::string what = "host frame of " + std::to_string(frame.size()) + " bytes";
  if (target == HostSendTarget::NoPort) {
    Log(what + " dropped: byte 6 (" + Hex8(frame[6]) + ") selects no port");
    return;
  }
  const int port = target == HostSendTarget::PortA ? 0 : 1;
  // The frame is changed on the way out, while the span points into the shared receive buffer, so
  // the work is done on a copy. A first source byte of 0x01 becomes 0x02.
  std::vector<uint8_t> outgoing(frame.begin(), frame.end());
  // The port selector is taken off the source address: it leaves as an
  // individual, locally administered address (Port A's selector bits 01
  // would make it a group address, which no switch forwards).
  outgoing[6] = uint8_t((outgoing[6] & ~0x03) | 0x02);
  // A MAC pads what is shorter than the Ethernet minimum.
  if (outgoing.size() < kMinFrameLength) outgoing.resize(kMinFrameLength, 0);
  // In model mode there is no bridge and hence no interface to send on, so the frame ends here
  // with a log line.
  if (!bridge || !bridge->SendFrame(port, outgoing)) {
    Log(what + " for " + PortName(port) + " dropped: the port sends no frames");
  } else if (config.log) {
    Log(what + " sent out of " + PortName(port));
  }
}

void Emulator::Impl::QueueUplink(ReceivePaths::Frames frames) {
  {
    std::lock_guard lock(uplink_mutex);
    for (std::vector<uint8_t>& frame : frames) {
      if (uplink.size() >= kMaxUplinkFrames) {
        // The count is compared before it is raised, so a line is logged for drops 1, 1001, 2001
        // and so on, which keeps an overrun from flooding the log.
        if (uplink_dropped++ % 1000 == 0) {
          Log("command link overrun: " + std::to_string(uplink_dropped) + " frames for the host dropped so far");
        }
        continue;
      }
      uplink.push_back(std::move(frame));
    }
  }
  // Called after the lock is released, so the woken I/O thread does not run straight into it.
  Wake();
}

bool Emulator::Impl::UplinkPending() {
  std::lock_guard lock(uplink_mutex);
  return !uplink.empty();
}

// Moves at most 256 frames out under the lock and sends them without it, so a slow link does not
// block the threads that queue frames. The rest stays queued, and UplinkPending makes the loop
// come straight back.
void Emulator::Impl::SendQueuedUplink() {
  std::vector<std::vector<uint8_t>> batch;
  {
    std::lock_guard lock(uplink_mutex);
    const size_t n = std::min(uplink.size(), size_t(kMaxFramesPerWakeup));
    for (size_t i = 0; i < n; ++i) {
      batch.push_back(std::move(uplink.front()));
      uplink.pop_front();
    }
  }
  for (const std::vector<uint8_t>& frame : batch) SendFrame(frame, "frame for the host");
}

std::optional<FaultOrder> Emulator::Impl::TakeFault(const Command& command) {
  std::lock_guard lock(fault_mutex);
  // The first order that applies to this command; targeted orders wait for
  // their command while untargeted ones take the next replies.
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->first_address && *it->first_address != FirstAddress(command)) continue;
    // The order is copied before the count drops, because erasing invalidates the iterator. An
    // order with count 2 is left at 1 by its first command and removed by its second.
    FaultOrder current = *it;
    if (--it->remaining <= 0) faults.erase(it);
    return current;
  }
  return std::nullopt;
}

void Emulator::Impl::SendFrame(const std::vector<uint8_t>& frame, const char* what) {
  for (int attempt = 0; attempt < kSendRetries; ++attempt) {
    if (send(socket_fd, frame.data(), frame.size(), 0) >= 0) return;
    const int err = errno;
    // An interrupted send uses up a try but does not wait. Errors other than a full queue are
    // logged at once, since waiting for room would not cure them.
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK && err != ENOBUFS) {
      Log(std::string(what) + " not sent: " + ErrorText(err));
      return;
    }
    pollfd writable{socket_fd, POLLOUT, 0};
    poll(&writable, 1, 1);
  }
  Log(std::string(what) + " not sent: transmit queue full");
}

void Emulator::Impl::SendDueReplies() {
  // The time is taken once, so a reply that falls due while others are being sent waits for the
  // next call and the loop stays bounded.
  const auto now = Clock::now();
  while (!delayed.empty() && delayed.top().due <= now) {
    SendFrame(delayed.top().frame, "reply");
    delayed.pop();
  }
}

// Writes one summary line with the addresses and the fault, then one line per written register
// with its value. Words of a sequential write are 4 bytes apart: a start of 0x100 with three words
// logs 0x100, 0x104 and 0x108.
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

// ---- Ports -----------------------------------------------------------------

void Emulator::Impl::PollCarriers() {
  for (int port = 0; port < kPortCount; ++port) {
    const std::string& ifname = port_interfaces[size_t(port)];
    if (ifname.empty()) continue;
    std::string problem;
    // The query runs before port_mutex is taken, so register reads are not held up by a system
    // call.
    const bool carrier = InterfaceHasCarrier(carrier_fd, ifname, &problem);
    std::string& known = carrier_problems[size_t(port)];
    // A problem is logged when it changes, not at every poll, which at 50 ms would repeat it 20
    // times a second. When it goes away the stored text becomes empty, so the same problem is
    // logged again if it returns.
    if (problem != known) {
      if (!problem.empty()) Log(std::string(PortName(port)) + ": cannot read the carrier (" + problem + "); link down");
      known = problem;
    }
    std::lock_guard lock(port_mutex);
    ports[size_t(port)].carrier = carrier;
    NoteLinkChange(port, false);
  }
}

void Emulator::Impl::ReportLinkChanges() {
  for (int port = 0; port < kPortCount; ++port) {
    const PortMedia now = CurrentMedia(port);
    PortMedia& reported = reported_media[size_t(port)];
    // The comparison uses the status bits the host can read, so a change that does not show there
    // causes neither a log line nor a notification. Notified media are remembered, and a link that
    // drops and returns between two checks goes unreported.
    if (PortStatusBits(now) == PortStatusBits(reported)) continue;
    reported = now;
    Log(std::string(PortName(port)) + ": " + DescribeMedia(now));
    QueueNotification(kLinkNotifyKinds[port], 0);
  }
}

bool Emulator::Impl::RawLinkUp(int port) const {
  const PortState& state = ports[size_t(port)];
  const bool has_interface = !port_interfaces[size_t(port)].empty();
  // An override beats both other inputs: true reports a link even without carrier or with a PHY
  // that cannot link. Without an override, a port that has no interface counts as having carrier
  // and depends on its PHY alone.
  return state.link_override.value_or((has_interface ? state.carrier : true) && state.phy_can_link);
}

// With a delay of 2 s, a link that comes up at 0 s is reported up from 2 s on. Setting it up anew
// at 1 s moves that to 3 s, while a carrier poll that finds it still up changes nothing. Going
// down cancels a delay under way.
void Emulator::Impl::NoteLinkChange(int port, bool set_up_anew) {
  PortState& state = ports[size_t(port)];
  const bool up = RawLinkUp(port);
  const auto delay = config.switch_model.link_up_delay;
  if (!up) {
    state.link_up_at.reset();
  } else if (delay > std::chrono::milliseconds(0) && (set_up_anew || !state.raw_link_up)) {
    state.link_up_at = Clock::now() + delay;
  }
  // Stored last, because the test above needs the previous state to tell a link that has just come
  // up from one that was up already.
  state.raw_link_up = up;
}

bool Emulator::Impl::EndLinkUpDelays() {
  std::lock_guard lock(port_mutex);
  const auto now = Clock::now();
  bool ended = false;
  for (PortState& state : ports) {
    if (state.link_up_at && *state.link_up_at <= now) {
      // A time left standing in the past would make NextWakeUp ask for a zero timeout in each
      // round and keep the loop spinning.
      state.link_up_at.reset();
      ended = true;
    }
  }
  return ended;
}

PortMedia Emulator::Impl::EffectiveMedia(int port) const {
  const PortState& state = ports[size_t(port)];
  PortMedia media;
  // The clock is checked here as well, so a register read just after the delay ends sees the link
  // up even if the I/O thread has not cleared link_up_at yet.
  media.link_up = RawLinkUp(port) && !(state.link_up_at && Clock::now() < *state.link_up_at);
  media.speed_mbps = state.speed_mbps;
  media.full_duplex = state.full_duplex;
  return media;
}

PortMedia Emulator::Impl::CurrentMedia(int port) const {
  std::lock_guard lock(port_mutex);
  return EffectiveMedia(port);
}

bool Emulator::Impl::FiberPorts() const { return config.fiber && config.model != Model::ZyTarn801; }

uint32_t Emulator::Impl::LinkStatusWord() const {
  // Both ports are read under one lock, so the word shows them at the same moment. EffectiveMedia
  // is used because CurrentMedia would take the mutex a second time.
  std::lock_guard lock(port_mutex);
  const uint32_t fiber = FiberPorts() ? kFiberLinkBits : 0;
  return EncodeLinkStatus(config.model, EffectiveMedia(0), EffectiveMedia(1)) | fiber;
}

// ---- Notifications -----------------------------------------------------------

void Emulator::Impl::QueueNotification(uint8_t kind, uint8_t flags) {
  {
    // Queues from whatever thread calls; the frame is built and sent later by the I/O thread,
    // which owns the destination address. Notifications leave in the order they were queued.
    std::lock_guard lock(notification_mutex);
    notifications.push_back({kind, flags});
  }
  Wake();
}

bool Emulator::Impl::NotificationsPending() {
  std::lock_guard lock(notification_mutex);
  return !notifications.empty();
}

void Emulator::Impl::SendQueuedNotifications() {
  std::vector<PendingNotification> batch;
  {
    std::lock_guard lock(notification_mutex);
    // A bounded batch, so that a flood does not hold up the commands.
    const size_t n = std::min(notifications.size(), size_t(kMaxFramesPerWakeup));
    batch.assign(notifications.begin(), notifications.begin() + long(n));
    notifications.erase(notifications.begin(), notifications.begin() + long(n));
  }
  for (const PendingNotification& notification : batch) {
    SendFrame(EncodeNotification(notification.kind, notification.flags, notification_destination,
                                 config.reply_source),
              "notification");
    if (config.log) {
      Log("notification kind " + Hex8(notification.kind) + " flags " + Hex8(notification.flags) + " to " +
          FormatMac(notification_destination));
    }
  }
}

void Emulator::Impl::Wake() {
  if (wake_fd < 0) return;
  const uint64_t one = 1;
  // Fails only when the counter would overflow, and then a wake-up is pending anyway.
  [[maybe_unused]] ssize_t written = write(wake_fd, &one, sizeof one);
}

// ---- Register models -------------------------------------------------------

void Emulator::Impl::InstallRegisterModels() {
  registers.SetReadHook(kLinkStatusRegister, kLinkStatusRegister,
                        [this](uint32_t) { return LinkStatusWord(); });
  // Writes to the link status register (link polling) keep their value in
  // plain storage; reads still come from the ports.

  for (uint32_t address : kMeasuredValueRegisters) registers.Poke(address, kDefaultMeasuredValue);

  registers.SetReadHook(kEepromRegister, kEepromRegister,
                        [this](uint32_t) { return eeprom.ReadRegister(); });
  registers.SetWriteHook(kEepromRegister, kEepromRegister,
                         [this](uint32_t, uint32_t value) { OnEepromCommand(value); });

  // One handler serves the two single-port registers and the shared one, and tells them apart by
  // the address it is given.
  auto on_run_command = [this](uint32_t address, uint32_t value) { OnRunCommand(address, value); };
  for (int port = 0; port < kPortCount; ++port) {
    const uint32_t address = PortRegister(kRunCommandRegister, port);
    registers.SetWriteHook(address, address, on_run_command);
  }
  registers.SetWriteHook(kBothPortsRunRegister, kBothPortsRunRegister, on_run_command);

  registers.SetWriteHook(kMdioCommandRegister, kMdioCommandRegister,
                         [this](uint32_t, uint32_t value) { OnMdioCommand(value); });
  // Writes of the result register (measurement control) keep plain storage.
  registers.SetReadHook(kMdioResultRegister, kMdioResultRegister, [this](uint32_t) { return mdio_result.load(); });

  for (int port = 0; port < kPortCount; ++port) {
    const uint32_t base = FrameMemoryAddress(port, 0);
    FrameMemory& memory = frame_memory[size_t(port)];
    // The memory works with offsets from its own start, so each hook subtracts the port's base.
    // The hooks keep a reference into frame_memory, which must stay where it is as long as they
    // are installed.
    registers.SetWriteHook(base, base + FrameMemory::kSize - 1,
                           [&memory, base](uint32_t address, uint32_t value) { memory.Write(address - base, value); });
    registers.SetReadHook(base, base + FrameMemory::kSize - 1,
                          [&memory, base](uint32_t address) { return memory.Read(address - base); });
  }
  InstallCounterModels();
  receive_paths.Install();
}

void Emulator::Impl::InstallCounterModels() {
  registers.SetReadHook(kCounterLatchRegister, kCounterLatchRegister, [this](uint32_t) { return counter_latch.load(); });
  registers.SetWriteHook(kCounterControlRegister, kCounterControlRegister, [this](uint32_t address, uint32_t value) {
    // A write hook takes over the write, so the value is poked back by hand for later reads and
    // peeks to find it.
    registers.Poke(address, value);
    receive_paths.OnSystemControl(value);
    if (value & kClearAllCounters) {
      traffic->Refresh();  // what was sent before the clear goes with it
      for (PortCounters& port : counters) port.ClearAll();
      Log("all counters cleared");
    }
  });

  // An area of 64-bit values: 64-bit reads give the value, 32-bit reads the
  // low word (the counter space latches the high word); reads of the
  // clearing alias also zero what they read.
  using ValueOf = std::function<uint64_t(uint32_t offset, bool take)>;
  // Installs four hooks per area, a 64-bit and a 32-bit read for both the plain range and its
  // clearing alias. For port A's counter space the alias starts at 0x42040000, so a read at
  // 0x42040200 returns the transmitted frames and zeroes them.
  auto install = [this](uint32_t base, uint32_t size, bool latches, ValueOf value_of) {
    for (const bool take : {false, true}) {
      const uint32_t first = base + (take ? kClearingAliasOffset : 0);
      registers.SetRead64Hook(first, first + size - 1, [this, value_of, first, take](uint32_t address) {
        traffic->Refresh();
        return value_of((address - first) & ~3u, take);
      });
      registers.SetReadHook(first, first + size - 1, [this, value_of, first, take, latches](uint32_t address) {
        // The refresh comes before the value is taken. The other way round, a clearing read would
        // leave what the engine adds afterwards to show up in the next reading.
        traffic->Refresh();
        const uint64_t value = value_of((address - first) & ~3u, take);
        // A counter of 0x100000005 returns 5 and latches 1. The host has to read the latch before
        // the next 32-bit counter read, including one of the other port. Stream areas leave the
        // latch as it is.
        if (latches) counter_latch = uint32_t(value >> 32);
        return uint32_t(value);
      });
    }
  };
  for (int port = 0; port < kPortCount; ++port) {
    PortCounters* port_counters = &counters[size_t(port)];
    install(PortRegister(kCounterBase, port), kCounterSpaceSize, true, [port_counters](uint32_t offset, bool take) {
      return take ? port_counters->TakeValue(offset) : port_counters->Value(offset);
    });
    // Values are 4 bytes of address apart though each is 64 bits wide, so the offset is divided by
    // 4. Offset 0x0C gives value 3, the byte count of stream 1.
    install(PortRegister(kTxStreamBase, port), kTxStreamAreaSize, false, [port_counters](uint32_t offset, bool take) {
      return take ? port_counters->TakeTxStreamValue(offset / 4) : port_counters->TxStreamValue(offset / 4);
    });
    install(PortRegister(kRxStreamBase, port), kRxStreamAreaSize, false, [this, port_counters](uint32_t offset, bool take) {
      const auto now = Now();
      return take ? port_counters->TakeRxStreamValue(offset, now) : port_counters->RxStreamValue(offset, now);
    });
  }
}

void Emulator::Impl::OnMdioCommand(uint32_t value) {
  registers.Poke(kMdioCommandRegister, value);
  const MdioCommand command = DecodeMdioCommand(value);
  PhyModel& phy = phys[size_t(command.port)];
  if (command.read) {
    // The link is looked up before phy_mutex is taken, so port_mutex and phy_mutex are not held
    // together and no lock order between them has to be kept.
    const bool link_up = CurrentMedia(command.port).link_up;
    uint16_t read_value;
    {
      std::lock_guard lock(phy_mutex);
      read_value = phy.Read(command.reg, link_up);
    }
    // While reads are muted the register keeps the result of an earlier read, so the host sees no
    // answer to this one.
    if (!mdio_muted) mdio_result = MdioResult(command.reg, read_value);
    return;
  }
  PhyMode mode;
  {
    std::lock_guard lock(phy_mutex);
    phy.Write(command.reg, command.value);
    mode = phy.Mode();
  }
  // Only a write to the control register is carried over to the port. Other registers change
  // inside the PHY model without touching speed, duplex or link.
  if (command.reg == kPhyControl) ApplyPhyMode(command.port, mode);
}

void Emulator::Impl::ApplyPhyMode(int port, const PhyMode& mode) {
  {
    std::lock_guard lock(port_mutex);
    PortState& state = ports[size_t(port)];
    state.phy_can_link = mode.can_link;
    // A PHY that cannot link keeps the port's last speed and duplex, so these fields hold usable
    // values while the link is down.
    if (mode.can_link) {
      state.speed_mbps = mode.speed_mbps;
      state.full_duplex = mode.full_duplex;
    }
    // Counted as set up anew even if the mode is the same as before, so a control register write
    // restarts the link-up delay.
    NoteLinkChange(port, true);
  }
  link_check_requested = true;
  Wake();
}

// Builds a port's run from the registers and frame memory as they stand now; the engines reach it
// through load_plan. It uses Peek, and the range is inclusive at both ends. Entries outside the
// range keep their default values.
RunPlan Emulator::Impl::LoadRunPlan(int port) {
  RunPlan plan;
  const bool model801 = config.model == Model::ZyTarn801;
  plan.range = DecodeRunRange(registers.Peek(PortRegister(kRunRangeRegister, port)), model801);
  for (unsigned e = plan.range.first; e <= plan.range.last; ++e) {
    plan.entries[e] = DecodeTxEntry(
        registers.Peek(EntryWordAddress(port, e, 0)), registers.Peek(EntryWordAddress(port, e, 1)),
        registers.Peek(EntryWordAddress(port, e, 2)), registers.Peek(EntryStreamWordAddress(port, e)),
        registers.Peek(EntryModifierWordAddress(port, e, 0, model801)),
        registers.Peek(EntryModifierWordAddress(port, e, 1, model801)), model801);
    // Replaces the count set by DecodeTxEntry, because the packet count also depends on the port's
    // transmit configuration register.
    plan.entries[e].packet_count =
        PacketCountOf(registers.Peek(EntryWordAddress(port, e, 0)), registers.Peek(PortRegister(kTxConfigRegister, port)));
    // The entry must be decoded before this line, since its length decides how many bytes the
    // template has.
    plan.frames[e] = frame_memory[size_t(port)].Template(e, plan.entries[e].length);
  }
  return plan;
}

void Emulator::Impl::OnEepromCommand(uint32_t value) {
  // The word is kept in storage, but a host read of this register returns the EEPROM's latch
  // through the read hook.
  registers.Poke(kEepromRegister, value);
  const EepromAction action = eeprom.Command(value);
  // Reads are routine (every device information read); the rest is worth a line.
  if (action != EepromAction::Read && config.log) {
    Log("eeprom command " + Hex32(value) + ": " + ToString(action));
  }
}

uint64_t Emulator::Impl::FrameCount(int port) const {
  // The count is 48 bits wide: 16 from the high register, the rest from the low one. High 1 and
  // low 0 mean 4294967296 frames, and the mask drops whatever else the high register holds.
  const uint64_t high = registers.Peek(PortRegister(kFrameCountHighRegister, port)) & 0xFFFF;
  return high << 32 | registers.Peek(PortRegister(kFrameCountLowRegister, port));
}

void Emulator::Impl::OnRunCommand(uint32_t address, uint32_t value) {
  registers.Poke(address, value);
  for (int port = 0; port < kPortCount; ++port) {
    uint8_t nibble = 0;
    if (address == kBothPortsRunRegister) {
      nibble = PortNibbleOfBothPortsCommand(value, port);
    } else if (address == PortRegister(kRunCommandRegister, port)) {
      nibble = uint8_t(value & 0xF);
    }
    // A zero nibble leaves the port alone. This is how a write to one port's register, or a shared
    // command naming one port, passes over the other.
    if (nibble == 0) continue;
    // The frame count is read when the command arrives, so the host has to write the count
    // registers before it starts the run.
    const uint64_t frame_count = FrameCount(port);
    ApplyRunCommand(*traffic, port, nibble, frame_count);
    if (config.log) {
      std::string line = std::string(PortName(port)) + " run command " + Hex8(nibble);
      if (nibble & kRunStart) {
        line += frame_count ? ", " + std::to_string(frame_count) + " frames" : ", continuous";
      }
      Log(line);
    }
  }
  // The I/O thread's next wake-up may have to move to the end of a new run.
  Wake();
}

// ---- Emulator ---------------------------------------------------------------

Emulator::Emulator(EmulatorConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  // The callbacks below keep this raw pointer. It stays valid because Impl lives on the heap and
  // owns the engines that hold the callbacks.
  Impl* impl = impl_.get();
  auto load_plan = [impl](int port) { return impl->LoadRunPlan(port); };
  auto speed_mbps = [impl](int port) { return impl->CurrentMedia(port).speed_mbps; };
  auto on_run_end = [impl](int port) { impl->QueueNotification(kRunEndNotifyKinds[port], kRunEndFlag); };
  if (impl->config.mode == SwitchMode::Model) {
    ModelTrafficEngine::Wiring wiring;
    wiring.load_plan = load_plan;
    wiring.speed_mbps = speed_mbps;
    wiring.counters = {&impl->counters[0], &impl->counters[1]};
    wiring.on_run_end = on_run_end;
    wiring.now = [impl] { return impl->Now(); };
    // The delay follows FiberPorts, not the bare option, so a ZyTarn-801 gets the copper value
    // even if fiber is set.
    wiring.tester_delay = impl->FiberPorts() ? kFiberTesterDelay : kCopperTesterDelay;
    impl->model = std::make_unique<ModelTrafficEngine>(impl->config.switch_model, std::move(wiring));
    // The modelled switch's latency is what the receivers report on stream 0.
    for (PortCounters& port_counters : impl->counters) port_counters.ReportLatencyTicks(true);
    impl->traffic = impl->model.get();
  } else {
    BridgeTrafficEngine::Wiring wiring;
    wiring.interfaces = impl->port_interfaces;
    wiring.load_plan = load_plan;
    wiring.speed_mbps = speed_mbps;
    wiring.counters = {&impl->counters[0], &impl->counters[1]};
    wiring.on_run_end = on_run_end;
    wiring.log = [impl](const std::string& line) { impl->Log(line); };
    wiring.on_receive = [impl](int port, std::span<const uint8_t> frame, bool test_frame) {
      impl->receive_paths.OnReceived(port, frame, test_frame, Clock::now());
    };
    impl->bridge = std::make_unique<BridgeTrafficEngine>(std::move(wiring));
    impl->traffic = impl->bridge.get();
  }
  LoadIdentityRegisters(impl->config.model, impl->registers, impl->config.fiber);
  // Comes after the engine is chosen, because the hooks go through traffic, which is null until
  // then.
  impl->InstallRegisterModels();
}

// Joins the I/O thread while Impl is still whole, since the thread works on its members.
Emulator::~Emulator() { Stop(); }

bool Emulator::Start(std::string* error) {
  std::lock_guard lock(impl_->lifecycle_mutex);
  // A joinable thread means an earlier run was not cleaned up. If it still runs, the call fails;
  // if it ended by itself, it must be joined before a new thread can be assigned to the same
  // member.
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
  // Both flags are set before the thread exists. Set afterwards, running could overwrite the false
  // of a loop that ended at once.
  impl_->stop_requested = false;
  impl_->running = true;
  impl_->io_thread = std::thread([impl = impl_.get()] { impl->IoLoop(); });
  return true;
}

void Emulator::Stop() {
  std::lock_guard lock(impl_->lifecycle_mutex);
  if (!impl_->io_thread.joinable()) return;
  // The flag is set before the wake-up because the loop tests it right after reading the event.
  // Sockets are closed after the join, while no thread uses them. Without a thread the call
  // returns early.
  impl_->stop_requested = true;
  impl_->Wake();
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
  impl_->faults.push_back({fault, count, delay, std::nullopt});
}

void Emulator::InjectFaultOn(uint32_t first_address, Fault fault, int count, std::chrono::microseconds delay) {
  if (count <= 0) return;
  std::lock_guard lock(impl_->fault_mutex);
  // Cleared like the address in FirstAddress, so the caller may pass the register with or without
  // the read flag and match both reads and writes.
  impl_->faults.push_back({fault, count, delay, first_address & 0x7FFFFFFFu});
}

void Emulator::ReleaseHeldReplies() {
  // Only a request: the held replies belong to the I/O thread, which makes them due when it wakes.
  impl_->release_held = true;
  impl_->Wake();
}

uint64_t Emulator::commands_handled() const { return impl_->commands_handled; }

bool Emulator::SetPortMedia(int port, int speed_mbps, bool full_duplex) {
  if (!ValidPort(port) || !IsSupportedSpeed(speed_mbps)) return false;
  {
    std::lock_guard lock(impl_->port_mutex);
    impl_->ports[size_t(port)].speed_mbps = speed_mbps;
    impl_->ports[size_t(port)].full_duplex = full_duplex;
    // Passing true restarts the link-up delay even if speed and duplex stay the same, as a renewed
    // set-up of the link would.
    impl_->NoteLinkChange(port, true);
  }
  impl_->link_check_requested = true;
  // The flag above is set first, so the woken thread finds it. The change is reported from the I/O
  // thread, not from this call.
  impl_->Wake();
  return true;
}

void Emulator::SetPortLinkOverride(int port, std::optional<bool> link_up) {
  if (!ValidPort(port)) return;
  {
    std::lock_guard lock(impl_->port_mutex);
    // An empty value hands the link back to carrier and PHY. The call below passes false, so
    // overriding a link that is already up starts no new delay.
    impl_->ports[size_t(port)].link_override = link_up;
    impl_->NoteLinkChange(port, false);
  }
  impl_->link_check_requested = true;
  impl_->Wake();
}

bool Emulator::PortLinkUp(int port) const {
  return ValidPort(port) && impl_->CurrentMedia(port).link_up;
}

uint32_t Emulator::LinkStatusWord() const { return impl_->LinkStatusWord(); }

void Emulator::CutCaptureReports(int port, std::optional<size_t> bytes) {
  if (ValidPort(port)) impl_->receive_paths.CutReportsForTesting(port, bytes.value_or(SIZE_MAX));
}

void Emulator::SetMeasuredValue(int port, uint32_t value) {
  if (ValidPort(port)) impl_->registers.Poke(kMeasuredValueRegisters[port], value);
}

// True means the notification was queued, not that it has been sent. Without a running I/O thread
// it is refused, since nothing would send it.
bool Emulator::SendNotification(uint8_t kind, uint8_t flags) {
  if (!impl_->running) return false;
  impl_->QueueNotification(kind, flags);
  return true;
}

EepromImage Emulator::Eeprom() const { return impl_->eeprom.Image(); }

uint16_t Emulator::EepromWord(unsigned index) const { return impl_->eeprom.Word(index); }

void Emulator::SetEepromWord(unsigned index, uint16_t value) { impl_->eeprom.SetWord(index, value); }

void Emulator::SetEeprom(const EepromImage& image) { impl_->eeprom.SetImage(image); }

RunState Emulator::PortRunState(int port) const { return impl_->traffic->State(port); }

void Emulator::MuteMdioReads(bool mute) { impl_->mdio_muted = mute; }

uint16_t Emulator::PhyRegister(int port, unsigned reg) const {
  if (!ValidPort(port)) return 0;
  // Taken before phy_mutex, in the same order as in OnMdioCommand, so the two mutexes are not
  // nested here either.
  const bool link_up = impl_->CurrentMedia(port).link_up;
  std::lock_guard lock(impl_->phy_mutex);
  return impl_->phys[size_t(port)].Read(reg, link_up);
}

void Emulator::SetSfpStatus(int port, uint16_t status) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(impl_->phy_mutex);
  impl_->phys[size_t(port)].SetSfpStatus(status);
}

uint64_t Emulator::CounterValue(int port, uint32_t offset) const {
  if (!ValidPort(port)) return 0;
  // Brings the counters up to date as a register read does. The value is left uncleared and the
  // latch untouched, so looking at it does not disturb the host.
  impl_->traffic->Refresh();
  return impl_->counters[size_t(port)].Value(offset);
}

SwitchPortStatistics Emulator::SwitchStatistics(int port) const {
  // Only the model engine has a switch to ask. In bridge mode this returns empty statistics, and
  // the two methods below report no learned addresses.
  return impl_->model ? impl_->model->Statistics(port) : SwitchPortStatistics{};
}

size_t Emulator::SwitchLearnedAddresses() const {
  return impl_->model ? impl_->model->LearnedAddresses() : 0;
}

std::optional<int> Emulator::SwitchLearnedPort(const MacAddress& address) const {
  return impl_->model ? impl_->model->LearnedPort(address) : std::nullopt;
}

}  // namespace zemu
