#include "transport.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <utility>

#include "byte_order.h"
#include "debug_log.h"
#include "pump.h"

namespace zt {

namespace {

bool IsReply(const RxFrame& frame) {
  return frame.length >= 14 && LoadBE16(frame.data + 12) == kEtherTypeReply;
}

// Count byte that a kind may carry in a reply; kinds outside 0-3 are not
// replies to anything we send.
bool ReplyHeaderValid(uint8_t kind, uint8_t count_byte) {
  if (kind > ZT3_KindSeqRead64) return false;
  return CountInRange(ZT3_Kind(kind), CountFromByte(ZT3_Kind(kind), count_byte));
}

MacAddress SourceOf(const RxFrame& frame) {
  MacAddress mac;
  std::memcpy(mac.data(), frame.data + 6, mac.size());
  return mac;
}

void LogDropped(const char* why, const RxFrame& frame) {
  DebugLine line;
  line << "Dropped reply (" << why << "): length " << frame.length;
  if (frame.length >= 16) line << ", kind " << int(frame.data[14]) << ", count " << int(frame.data[15]);
}

// Length and header of an 0xFF04 frame: Unmatched when acceptable.
ReplyCheck CheckShape(const RxFrame& frame, bool log) {
  if (frame.length < kHeaderLength || frame.length > kMaxReplyLength) {
    if (log) LogDropped("bad length", frame);
    return ReplyCheck::Malformed;
  }
  const uint8_t kind = frame.data[14];
  const uint8_t count_byte = frame.data[15];
  if (!ReplyHeaderValid(kind, count_byte)) {
    // Unknown kinds are not ours to judge; bad counts of known kinds are.
    if (kind > ZT3_KindSeqRead64) return ReplyCheck::Unmatched;
    if (log) LogDropped("count out of range", frame);
    return ReplyCheck::Malformed;
  }
  if (frame.length < RequiredReplyLength(ZT3_Kind(kind), CountFromByte(ZT3_Kind(kind), count_byte))) {
    if (log) LogDropped("shorter than its kind and count", frame);
    return ReplyCheck::Malformed;
  }
  return ReplyCheck::Unmatched;
}

}  // namespace

Transport::~Transport() { Close(); }

void Transport::Open(std::unique_ptr<PacketIo> io, FrameHandler on_frame, ErrorHandler on_error,
                     ReplyFilter completes_alone) {
  Close();
  if (!on_frame) {
    on_frame = [this](const RxFrame& frame) {
      if (IsReply(frame)) OfferReply(frame);
    };
    completes_alone = [](uint8_t, uint8_t, uint32_t) { return true; };
  }
  const bool commands_read = completes_alone && io->BoundsWaits();
  std::promise<void> started;
  auto running = started.get_future();
  {
    // A new connection starts clean: nothing owed, waits allowed again.
    std::lock_guard lock(wait_mutex_);
    owed_.clear();
    abandoned_ = false;
  }
  {
    std::lock_guard lock(io_mutex_);
    io_ = std::shared_ptr<PacketIo>(std::move(io));
    completes_alone_ = commands_read ? std::make_shared<const ReplyFilter>(std::move(completes_alone)) : nullptr;
    receive_stop_ = false;
    receive_thread_ = std::thread([this, io = io_, on_frame = std::move(on_frame), on_error = std::move(on_error),
                                   commands_read, started = std::move(started)]() mutable {
      started.set_value();
      ReceiveLoop(io, on_frame, on_error, commands_read);
    });
  }
  // The first command's reply may be on its way at once.
  running.wait();
}

void Transport::Close() {
  std::shared_ptr<PacketIo> io;
  std::thread thread;
  {
    std::lock_guard lock(io_mutex_);
    io = std::move(io_);
    completes_alone_.reset();
    thread = std::move(receive_thread_);
  }
  {
    std::lock_guard lock(wait_mutex_);
    receive_stop_ = true;
  }
  receiver_wake_.notify_all();
  // Whoever receives, the receive thread or a command, stops.
  if (io) io->Interrupt();
  if (thread.joinable()) thread.join();
  ResetReplyWait();
  std::lock_guard lock(wait_mutex_);
  handed_.reset();
}

bool Transport::is_open() const { return io() != nullptr; }

std::shared_ptr<PacketIo> Transport::io() const {
  std::lock_guard lock(io_mutex_);
  return io_;
}

void Transport::SetPeerMac(std::optional<MacAddress> mac) {
  std::lock_guard lock(wait_mutex_);
  peer_mac_ = mac;
}

std::optional<MacAddress> Transport::peer_mac() const {
  std::lock_guard lock(wait_mutex_);
  return peer_mac_;
}

bool Transport::LeaveAdapterToCommands() const {
  if (reader_ == Reader::Command) return true;
  // A command that waits without reading waits for this thread.
  if (pending_ && !pending_->done && !pending_->abandoned) return false;
  return std::chrono::steady_clock::now() - last_command_ < kReceiverPause;
}

void Transport::ReceiveLoop(const std::shared_ptr<PacketIo>& io, const FrameHandler& on_frame,
                            const ErrorHandler& on_error, bool commands_read) {
  bool error_reported = false;
  // An adapter with a reply channel of its own lets this thread read every
  // other frame while commands read their replies; without one, it stays
  // off the adapter altogether meanwhile.
  const bool separate = commands_read && io->SeparatesReplies();
  std::unique_lock lock(wait_mutex_);
  while (!receive_stop_) {
    const bool leave = !handed_ && commands_read && LeaveAdapterToCommands();
    if (leave && !separate) {
      receiver_wake_.wait_for(lock, kReceiverPause);
      continue;
    }
    std::optional<HandedFrame> handed = std::exchange(handed_, std::nullopt);
    if (!leave) reader_ = Reader::ReceiveThread;
    receiver_paused_ = leave;
    lock.unlock();
    if (handed) {
      on_frame(RxFrame{handed->bytes.data(), handed->bytes.size(), handed->seconds, handed->microseconds});
    } else {
      RxFrame frame;
      switch (leave ? io->ReceiveOthers(frame, kOthersWait) : io->Receive(frame)) {
        case RxStatus::Frame:
          on_frame(frame);
          break;
        case RxStatus::Timeout:
        case RxStatus::Interrupted:
          break;
        case RxStatus::Error:
          if (!error_reported) {
            error_reported = true;
            DebugLine() << "Receive error on the tester adapter";
            if (on_error) on_error();
          }
          // A failed adapter fails again at once: do not spin on it.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          break;
      }
    }
    lock.lock();
    receiver_paused_ = false;
    if (!leave) reader_ = Reader::None;
  }
}

bool Transport::SendRawFrame(const uint8_t* frame, size_t length) {
  if (adapter_index_ == -1 || !device_connected_) return false;
  auto link = io();
  return link && link->Send(frame, length);
}

CommandResult Transport::SendCommandAndWait(const uint8_t* frame, size_t length, Reply* reply) {
  CommandResult result;
  if (length < 20) return result;
  // Let a host on a GUI thread breathe during long command sequences. The
  // hook runs before the command lock is taken: whatever the host does in it
  // may call the library again on this thread.
  if (command_counter_.fetch_add(1) % 10 == 0) PumpMessages();
  const Signature signature{frame[14], frame[15], LoadBE32(frame + 16)};
  std::unique_lock command(command_mutex_);
  // Held back while a reply of its signature is owed, without the command
  // lock: other commands go on meanwhile.
  while (OwesReply(signature)) {
    command.unlock();
    AwaitOwedReply(signature);
    command.lock();
  }
  std::shared_ptr<PacketIo> link;
  std::shared_ptr<const ReplyFilter> completes_alone;
  {
    std::lock_guard lock(io_mutex_);
    link = io_;
    completes_alone = completes_alone_;
  }
  bool reading = link && completes_alone && (*completes_alone)(signature.kind, signature.count_byte,
                                                               signature.first_word);
  bool wake_receiver = false;
  const auto start = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(wait_mutex_);
    pending_ = Pending{signature, reply};
    // Termination is under way: the command goes out, but nobody waits.
    pending_->abandoned = abandoned_;
    last_command_ = start;
    // Taken before the send, so that the receive thread does not start
    // reading while the command is on its way.
    reading = reading && !pending_->abandoned && reader_ == Reader::None && !handed_;
    if (reading) reader_ = Reader::Command;
    // A reply that this command does not read itself needs the receive
    // thread back on the reply channel.
    wake_receiver = !reading && receiver_paused_;
  }
  if (wake_receiver && link) link->WakeReceiver();

  // As SendRawFrame, with the adapter already in hand.
  result.sent = adapter_index_ != -1 && device_connected_ && link && link->Send(frame, length);
  std::unique_lock lock(wait_mutex_);
  if (result.sent) {
    const auto deadline = start + reply_wait_.load();
    if (reading) ReadOwnReply(lock, *link, deadline);
    reply_arrived_.wait_until(lock, deadline, [this] { return pending_->done || pending_->abandoned; });
    result.replied = pending_->done;
    if (!result.replied) {
      if (owed_.size() >= kMaxOwedReplies) owed_.pop_front();
      owed_.push_back({signature, std::chrono::steady_clock::now() + kOwedReplyLimit});
    }
  } else if (reading) {
    reader_ = Reader::None;
  }
  pending_.reset();
  last_command_ = std::chrono::steady_clock::now();
  return result;
}

std::deque<Transport::OwedReply>::iterator Transport::FindOwedLocked(const Signature& signature) {
  if (owed_.empty()) return owed_.end();  // nearly always: keep the clock out of the command path
  const auto now = std::chrono::steady_clock::now();
  for (auto it = owed_.begin(); it != owed_.end();) {
    if (it->lost_after <= now) {
      it = owed_.erase(it);
    } else if (it->signature == signature) {
      return it;
    } else {
      ++it;
    }
  }
  return owed_.end();
}

bool Transport::OwesReply(const Signature& signature) {
  std::lock_guard lock(wait_mutex_);
  return !abandoned_ && FindOwedLocked(signature) != owed_.end();
}

void Transport::AwaitOwedReply(const Signature& signature) {
  // The receive path takes owed replies: it goes back to the reply channel
  // now rather than after its pause.
  if (auto link = io()) link->WakeReceiver();
  std::unique_lock lock(wait_mutex_);
  receiver_wake_.notify_one();
  // No message pump here: the caller may hold a lock of the library's that
  // whatever the host does in the pump would take again. The wait is short.
  for (auto owed = FindOwedLocked(signature); owed != owed_.end() && !abandoned_;
       owed = FindOwedLocked(signature)) {
    owed_taken_.wait_until(lock, owed->lost_after);
  }
}

void Transport::ReadOwnReply(std::unique_lock<std::mutex>& lock, PacketIo& io,
                             std::chrono::steady_clock::time_point deadline) {
  while (!pending_->done && !pending_->abandoned) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero()) break;
    lock.unlock();
    RxFrame frame;
    const RxStatus status = io.ReceiveWithin(frame, std::chrono::ceil<std::chrono::microseconds>(left));
    const bool reply =
        status == RxStatus::Frame && IsReply(frame) && CheckShape(frame, false) == ReplyCheck::Unmatched;
    lock.lock();
    if (status == RxStatus::Timeout) continue;
    // Interrupted or failed: the receive thread takes over and reports.
    if (status != RxStatus::Frame) break;
    if (reply && CompleteLocked(frame, Taker::Command) == Completion::Accepted) break;
    handed_ = HandedFrame{std::vector<uint8_t>(frame.data, frame.data + frame.length), frame.seconds,
                          frame.microseconds};
    break;
  }
  reader_ = Reader::None;
  if (!pending_->done) {
    receiver_wake_.notify_one();
    if (receiver_paused_) io.WakeReceiver();
  }
}

bool Transport::SendCommandNoWait(const uint8_t* frame, size_t length) {
  // A command that waits keeps its wait: replies are matched, not shared.
  return SendRawFrame(frame, length);
}

void Transport::ResetReplyWait() {
  auto link = io();
  std::unique_lock lock(wait_mutex_);
  // Also a command that starts its wait just after this: termination is
  // under way.
  abandoned_ = true;
  const bool reading = pending_ && reader_ == Reader::Command;
  if (pending_) pending_->abandoned = true;
  lock.unlock();
  reply_arrived_.notify_one();
  owed_taken_.notify_all();
  if (reading && link) link->Interrupt();
}

ReplyCheck Transport::CheckReply(const RxFrame& frame) const {
  if (ReplyCheck check = CheckShape(frame, true); check != ReplyCheck::Unmatched) return check;
  if (frame.data[14] > ZT3_KindSeqRead64) return ReplyCheck::Unmatched;
  std::lock_guard lock(wait_mutex_);
  if (peer_mac_ && *peer_mac_ != SourceOf(frame)) {
    LogDropped("foreign source", frame);
    return ReplyCheck::Foreign;
  }
  return ReplyCheck::Unmatched;
}

ReplyCheck Transport::OfferReply(const RxFrame& frame) {
  if (ReplyCheck check = CheckReply(frame); check != ReplyCheck::Unmatched) return check;
  std::unique_lock lock(wait_mutex_);
  const Completion completion = CompleteLocked(frame, Taker::ReceivePath);
  if (completion == Completion::Unmatched || completion == Completion::Foreign) return ReplyCheck::Unmatched;
  // Woken after the unlock, the waiter (or a command held back for an owed
  // reply) finds the mutex free.
  lock.unlock();
  if (completion == Completion::Accepted) {
    reply_arrived_.notify_one();
    return ReplyCheck::Accepted;
  }
  // An owed reply went to the receive path only: no command waits for it,
  // but one of its signature may wait to be sent.
  owed_taken_.notify_all();
  return ReplyCheck::Unmatched;
}

Transport::Completion Transport::CompleteLocked(const RxFrame& frame, Taker taker) {
  if (peer_mac_ && *peer_mac_ != SourceOf(frame)) return Completion::Foreign;
  replies_heard_.fetch_add(1, std::memory_order_relaxed);
  const Signature signature{frame.data[14], frame.data[15], LoadBE32(frame.data + 16)};
  if (auto owed = FindOwedLocked(signature); owed != owed_.end()) {
    // The reply of a command that gave up: only the receive path settles
    // it, so that it is counted once.
    if (taker == Taker::Command) return Completion::Unmatched;
    owed_.erase(owed);
    return Completion::Owed;
  }
  if (!pending_ || pending_->done || pending_->abandoned || pending_->signature != signature) {
    return Completion::Unmatched;
  }
  if (!peer_mac_) peer_mac_ = SourceOf(frame);
  if (Reply* out = pending_->out) {
    std::memcpy(out->bytes.data(), frame.data, frame.length);
    out->length = frame.length;
    out->seconds = frame.seconds;
    out->microseconds = frame.microseconds;
  }
  pending_->done = true;
  return Completion::Accepted;
}


size_t Transport::owed_replies() const {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(wait_mutex_);
  return size_t(std::count_if(owed_.begin(), owed_.end(), [now](const OwedReply& o) { return o.lost_after > now; }));
}

Transport& TheTransport() {
  static Transport transport;
  return transport;
}

}  // namespace zt
