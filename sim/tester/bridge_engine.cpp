/*
 * Runs test traffic over raw packet sockets with one thread per bridged port, and hands the
 * remaining ports to a timed engine. Open prepares sockets, wake-up events and batching, then
 * starts the threads; PortLoop receives, sends what is due and sleeps until the next deadline.
 * Control calls change a port's Run under mutex_, and a start or resume also wakes the thread.
 * SendDue picks and claims frames under that lock but sends, counts and reports the end of a run
 * after releasing it. The per-port I/O state has no lock: it is set up before its thread starts
 * and torn down after the join.
 */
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

// The longest frame an entry describes (14-bit length) fits.
constexpr size_t kReceiveBufferSize = 16384;
constexpr int kSocketBufferBytes = 8 << 20;
// Frames sent or received in one go before the thread looks at the other
// direction again.
constexpr int kBatch = 64;
// A sender held up (a busy host) catches up on its schedule in a burst, so
// that the average rate holds; one further behind than this starts its
// schedule anew instead, which bounds the burst.
constexpr auto kMaxLag = std::chrono::milliseconds(20);
// Waits of 1 ms for room in a full transmit queue before a frame is given up.
constexpr int kSendRetries = 200;
// Waits of 1 ms for room in a full transmit queue before a batch is given up.
constexpr int kBatchSendRetries = 20;
// Filled receive blocks read in one go before the thread looks at the
// sending side again.
constexpr int kReceiveBlocksPerRound = 16;
// Also the longest an idle port thread sleeps, since PortLoop caps its wait at the next drop
// check.
constexpr auto kDropCheckInterval = std::chrono::milliseconds(100);
// Frame lengths here exclude preamble and FCS, so both are added when the time on the wire is
// worked out; the gap between frames comes from the entry.
constexpr int kPreambleBytes = 8;
constexpr int kFcsBytes = 4;

std::string ErrorText(int error) { return std::system_category().message(error); }

// Send stamps and arrival times are both taken since the steady clock's epoch, so that their
// difference is a latency even though the epoch itself is arbitrary.
uint64_t NowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

// A 60-byte frame with a 12-byte gap is (60 + 8 + 4 + 12) * 8 = 672 bits, which gives 672 ns at
// 1000 Mbit/s and 6720 ns at 100. A speed of zero or less is taken as 1 Mbit/s, which avoids a
// division by zero.
std::chrono::nanoseconds FrameTime(size_t length, uint32_t gap_bytes, int speed_mbps) {
  // A frame never takes less than the shortest Ethernet frame: an empty or
  // unloaded entry is paced like one instead of spinning.
  length = std::max<size_t>(length, 60);
  const uint64_t bits = (uint64_t(length) + kPreambleBytes + kFcsBytes + gap_bytes) * 8;
  // bits / (Mbit/s) = microseconds; × 1000 for ns.
  return std::chrono::nanoseconds(bits * 1000 / uint64_t(std::max(speed_mbps, 1)));
}

// The handler for timed_ is read from wiring_, not from the parameter, which has been moved from
// by then. This relies on wiring_ being declared before timed_.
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
    // The message is built before Close runs, because closing descriptors may overwrite errno.
    // Close also releases the ports opened earlier in the loop, so a failed Open leaves none half
    // open.
    auto fail = [&](const std::string& what) {
      if (error) *error = what + " on " + ifname + ": " + ErrorText(errno);
      Close();
      return false;
    };
    // With protocol 0 the socket receives nothing until the bind below names ETH_P_ALL and the
    // interface, so no frames of other interfaces slip in between.
    io.fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (io.fd < 0) return fail("cannot open a raw socket for test traffic");
    const int one = 1;
    // The result may be ignored: both receive paths skip outgoing frames themselves, so a kernel
    // without this option only costs some extra work.
    setsockopt(io.fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
    // Forced where permitted, so that a burst from the other port fits.
    if (setsockopt(io.fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBufferBytes, sizeof kSocketBufferBytes) != 0) {
      // The unforced option is capped by the system's limit, so the buffer may end up smaller than
      // asked for.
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
    OpenBatching(port);
    // Frame by frame: a batch of buffers for recvmmsg.
    receive_buffers_[port].assign(io.rx_ring ? 0 : kReceiveBufferSize * kBatch, 0);
  }
  // Threads start only once all ports are open, so a failure above has no running thread to stop.
  for (int port = 0; port < kPortCount; ++port) {
    if (io_[size_t(port)].fd >= 0) io_[size_t(port)].thread = std::thread([this, port] { PortLoop(port); });
  }
  return true;
}

void BridgeTrafficEngine::OpenBatching(int port) {
  PortIo& io = io_[size_t(port)];
  const std::string& ifname = wiring_.interfaces[size_t(port)];
  // One text serves both attempts: it keeps this first value when batches are switched off, and is
  // otherwise there for the sender or the ring to give its reason.
  std::string why = "batches not wanted", note;
  if (wiring_.send_in_batches) io.sender = BatchSender::Open(ifname, wiring_.set_packet_option, &why, &note);
  if (!io.sender) Log("test traffic on " + ifname + " is sent frame by frame (" + why + ")");
  if (!note.empty()) Log("test traffic on " + ifname + ": " + note);
  io.rx_ring = RxRing::Attach(io.fd, wiring_.set_packet_option, &why);
  if (!io.rx_ring) Log("test traffic on " + ifname + " is received frame by frame (" + why + ")");
  io.next_drop_check = Clock::now() + kDropCheckInterval;
  PacketDrops(io.fd);  // from before
}

// May be called repeatedly, as on an engine that was not opened: descriptors are then -1 and no
// thread is joinable. It must not be called from on_receive, or from on_run_end of a bridged port,
// since those run on a port's thread, which cannot join itself.
void BridgeTrafficEngine::Close() {
  // Set before the wake-ups, so that a woken thread sees it and leaves its loop; the send retries
  // check it too and give up early.
  closing_ = true;
  for (int port = 0; port < kPortCount; ++port) {
    PortIo& io = io_[size_t(port)];
    if (io.thread.joinable()) {
      Wake(port);
      io.thread.join();
    }
    io.sender.reset();
    io.rx_ring.reset();  // unmapped before its socket closes
    if (io.fd >= 0) close(io.fd);
    if (io.wake_fd >= 0) close(io.wake_fd);
    io.fd = io.wake_fd = -1;
  }
}

// The event stays readable until PortLoop reads it, so a wake-up that comes just before the thread
// goes to sleep still ends that sleep at once.
void BridgeTrafficEngine::Wake(int port) {
  const int fd = io_[size_t(port)].wake_fd;
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

void BridgeTrafficEngine::StartRun(int port, uint64_t frame_count) {
  if (port < 0 || port >= kPortCount) return;
  if (!Bridged(port)) return timed_.StartRun(port, frame_count);
  // Loaded before the lock is taken, so the callback does not hold up the port threads. The run
  // keeps this snapshot for its whole life; later table changes show only at the next start.
  auto plan = std::make_shared<const RunPlan>(wiring_.load_plan(port));
  {
    std::lock_guard lock(mutex_);
    Run& run = runs_[size_t(port)];
    run = Run{};
    run.state = RunState::Running;
    run.counted = frame_count > 0;
    run.remaining = frame_count;
    // Must come before the next line, which moves the plan away.
    run.entry = plan->range.first;
    run.plan = std::move(plan);
    run.next_due = Clock::now();
  }
  // Without this the thread could sleep on until its next drop check, up to 100 ms away.
  Wake(port);
}

// No wake-up is needed, as the thread finds the run idle in its next round. Frames already claimed
// in the current round still go out and are counted.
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
    // The pause must not count as lag, or a short one would be made up for in a burst. Entry,
    // remaining count and sequence numbers carry on where they were.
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

// Moves the timed ports only; bridged ports are paced by their own threads and need no call from
// outside.
void BridgeTrafficEngine::Advance(TimePoint now) { timed_.Advance(now); }

void BridgeTrafficEngine::PortLoop(int port) {
  PortIo& io = io_[size_t(port)];
  pollfd fds[2] = {{io.fd, POLLIN, 0}, {io.wake_fd, POLLIN, 0}};
  while (!closing_) {
    ReceiveAvailable(port);
    // Idle, the thread still wakes for the next look at the drop count.
    const TimePoint due = std::min(SendDue(port).value_or(TimePoint::max()), io.next_drop_check);
    // A deadline already past gives a zero wait: ppoll refuses a negative timeout, and that error
    // would end the thread. ppoll is used for its nanosecond timeout, as frames can be due less
    // than a microsecond apart.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(Clock::duration::zero(), due - Clock::now()))
            .count();
    const timespec timeout{time_t(ns / 1000000000), long(ns % 1000000000)};
    if (ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) {
      Log("test traffic on port " + std::to_string(port) + " stopped: " + ErrorText(errno));
      return;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      // Reading resets the event's counter; left unread, it would make each later ppoll return at
      // once.
      [[maybe_unused]] ssize_t n = read(io.wake_fd, &count, sizeof count);
    }
  }
}

// The arrival time serves the latency, while the counters get the current time for their
// one-second windows.
void BridgeTrafficEngine::CountArrival(int port, std::span<const uint8_t> bytes, size_t length,
                                       TimePoint arrival) {
  ReceivedFrame frame = ClassifyFrame(bytes, arrival.time_since_epoch());
  frame.length = length;  // a frame longer than what was captured still counts at its size
  if (PortCounters* counters = wiring_.counters[size_t(port)]) counters->CountReceived(frame, Clock::now());
  if (wiring_.on_receive) wiring_.on_receive(port, bytes, frame.has_signature);
}

void BridgeTrafficEngine::ReceiveAvailable(int port) {
  PortIo& io = io_[size_t(port)];
  if (io.rx_ring) {
    io.rx_ring->Drain(
        [&](const RxRing::Frame& frame) {
          if (!frame.outgoing) CountArrival(port, frame.bytes, frame.length, frame.arrival);
        },
        kReceiveBlocksPerRound);
    ReportDrops(port);
    return;
  }
  std::vector<uint8_t>& buffers = receive_buffers_[port];
  mmsghdr messages[kBatch];
  iovec vectors[kBatch];
  sockaddr_ll from[kBatch];
  for (int i = 0; i < kBatch; ++i) {
    vectors[i] = {buffers.data() + size_t(i) * kReceiveBufferSize, kReceiveBufferSize};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = &from[i];
    messages[i].msg_hdr.msg_namelen = sizeof from[i];
    messages[i].msg_hdr.msg_iov = &vectors[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  // MSG_TRUNC: a frame longer than its buffer still counts at its size.
  const int count = recvmmsg(io.fd, messages, kBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
  // Frames of one batch share this time as their arrival, so a latency measured this way includes
  // the wait for the thread to get here.
  const auto now = Clock::now();
  for (int i = 0; i < count; ++i) {  // none: EAGAIN, or an error that the next poll reports again
    if (from[i].sll_pkttype == PACKET_OUTGOING) continue;
    const size_t length = messages[i].msg_len;
    // The span must stay within the buffer: a 20000-byte frame is passed on as 16384 bytes but
    // counted at 20000.
    CountArrival(port, {buffers.data() + size_t(i) * kReceiveBufferSize, std::min(length, kReceiveBufferSize)},
                 length, now);
  }
  ReportDrops(port);
}

void BridgeTrafficEngine::ReportDrops(int port) {
  PortIo& io = io_[size_t(port)];
  const auto now = Clock::now();
  if (now < io.next_drop_check) return;
  // Moved on even when nothing was dropped, because PortLoop waits no longer than this time and
  // would spin if it stayed in the past.
  io.next_drop_check = now + kDropCheckInterval;
  if (const uint64_t drops = PacketDrops(io.fd))
    Log("receive queue of " + wiring_.interfaces[size_t(port)] + " overflowed: " + std::to_string(drops) +
        " frames not counted");
}

// Each round takes up to kBatch frames of the run, either into the sender's slots or into singles,
// and sends them after the lock is released. Running, paused and stopped are looked at afresh for
// each frame, and the result tells PortLoop how long it may sleep.
std::optional<TrafficEngine::TimePoint> BridgeTrafficEngine::SendDue(int port) {
  PortIo& io = io_[size_t(port)];
  const int speed = wiring_.speed_mbps ? wiring_.speed_mbps(port) : 1000;
  std::vector<Tally>& tallies = tallies_[port];
  std::vector<OutgoingFrame>& singles = singles_[port];
  tallies.clear();
  singles.clear();
  std::optional<TimePoint> next = Clock::now();  // a full batch: more is due
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      Run& run = runs_[size_t(port)];
      if (run.state != RunState::Running || !run.plan) {
        next = std::nullopt;
        break;
      }
      if (run.next_due > now) now = Clock::now();  // the clock is read only when needed
      if (run.next_due > now) {
        next = run.next_due;
        break;
      }
      // A thread 5 ms late keeps its old schedule and sends without waiting until it has caught
      // up; one 25 ms late drops the backlog and goes on from now.
      if (now - run.next_due > kMaxLag) run.next_due = now;
      const RunPlan& plan = *run.plan;
      const TxEntry& entry = plan.entries[run.entry];
      const std::vector<uint8_t>& bytes = plan.frames[run.entry];
      Signature signature{entry.stream, entry.error, 0, 0};
      // A frame too large for a slot goes through the raw socket alone, even when batching is on.
      const bool batched = io.sender && bytes.size() <= BatchSender::kSlotSize;
      std::span<uint8_t> slot;
      if (batched) {
        if (io.sender->Full()) break;  // more is due once the batch is out
        slot = io.sender->Claim(bytes.size());  // empty for an empty frame, which still counts
        std::copy(bytes.begin(), bytes.end(), slot.begin());
      } else {
        singles.push_back({bytes, {}, false});
        slot = singles.back().bytes;
      }
      ApplyAddressSweeps(entry, run.sent_in_entry, slot);
      // Numbers start at 0 for each stream of a run and go on across entries that share the
      // stream.
      signature.sequence = run.sequences[entry.stream]++;
      if (batched) {
        if (slot.size() >= kMinSignedLength) {
          signature.send_time_ns = NowNs();
          StampSignature(slot, signature);
        }
        io.sender->Commit();
        // Only neighbours are merged: ten equal frames in a row make one tally of 10, while two
        // alternating streams make a tally per frame.
        if (!tallies.empty() && tallies.back().stream == entry.stream && tallies.back().length == slot.size())
          ++tallies.back().frames;
        else
          tallies.push_back({entry.stream, slot.size(), 1});
      } else {
        singles.back().signature = signature;
        singles.back().signed_frame = slot.size() >= kMinSignedLength;
      }
      run.next_due += FrameTime(entry.length, entry.gap_bytes, speed);
      // A packet count of 0 is treated as 1, so the entry still sends one frame before the plan
      // moves on.
      if (++run.sent_in_entry >= std::max<uint64_t>(entry.packet_count, 1)) {
        run.entry = plan.Next(run.entry);
        run.sent_in_entry = 0;
      }
      // Resetting the run frees the plan, so the references to plan and entry must not be used
      // after this. State already returns Idle by the time the handler is called.
      if (run.counted && --run.remaining == 0) {
        run = Run{};
        ended = true;
        next = std::nullopt;
        break;
      }
      // Batched frames are flushed before singles are sent, so a frame claimed after this one
      // would overtake it. Ending the round keeps the order, and the next round follows without a
      // wait.
      if (!batched && io.sender) break;  // after the batch, in order
    }
  }
  if (io.sender) FlushBatch(port);
  // Tallies count even when the flush gave up, so the transmit counters match the frames the run
  // has used up.
  if (PortCounters* counters = wiring_.counters[size_t(port)]) {
    for (const Tally& tally : tallies) counters->CountTransmitted(tally.stream, tally.length, tally.frames);
  }
  for (OutgoingFrame& frame : singles) Transmit(port, frame);
  // Called last and without mutex_, so that the handler sees the final counters and can start the
  // port again.
  if (ended && wiring_.on_run_end) wiring_.on_run_end(port);
  return next;
}

// Tries once and then up to 20 more times, with a wait of at most 1 ms before each, so a blocked
// interface holds up the port's receiving for about 20 ms at most per batch.
void BridgeTrafficEngine::FlushBatch(int port) {
  PortIo& io = io_[size_t(port)];
  BatchSender& sender = *io.sender;
  int err = sender.Flush();
  for (int attempt = 0; err != 0 && attempt < kBatchSendRetries && !closing_; ++attempt) {
    pollfd writable{sender.fd(), POLLOUT, 0};
    poll(&writable, 1, 1);
    err = sender.Flush();
  }
  // Read before Discard, which gives up the frames being counted here.
  const size_t lost = err != 0 ? sender.Pending() : 0;
  if (err != 0) sender.Discard();
  if (const int refused = sender.TakeRefusal(); refused != 0 || err != 0) {
    // One failure is logged per port until the next Open, shared with Transmit, so that a dead
    // link does not fill the log.
    if (io.send_error_logged) return;
    io.send_error_logged = true;
    Log(err != 0 ? std::to_string(lost) + " test frames not sent on " + wiring_.interfaces[size_t(port)] + ": " +
                       ErrorText(err)
                 : "test frame not sent on " + wiring_.interfaces[size_t(port)] + ": " + ErrorText(refused));
  }
}

int BridgeTrafficEngine::SendRetrying(int fd, std::span<const uint8_t> frame) const {
  for (int attempt = 0;; ++attempt) {
    if (send(fd, frame.data(), frame.size(), 0) >= 0) return 0;
    const int err = errno;
    // An interrupted send is repeated without a wait, though it still uses up one of the attempts.
    if (err == EINTR) continue;
    if ((err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) && attempt < kSendRetries && !closing_) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, 1);
      continue;
    }
    return err;
  }
}

// Unlike Transmit, it leaves the counters and the frame's bytes alone and logs each failure.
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
  // Stamped here and not in SendDue, because the batch is flushed in between and that wait would
  // otherwise show up as latency.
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
