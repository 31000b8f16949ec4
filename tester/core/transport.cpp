#include "transport.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <span>
#include <utility>

#include "byte_order.h"
#include "debug_log.h"
#include "library_state.h"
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

// Whether a reply carries every word that its kind and count promise, so
// that its signature and echo can be read within it.
bool CarriesItsWords(const RxFrame& frame) {
  if (frame.length < 20 || frame.length > kMaxReplyLength) return false;
  const uint8_t kind = frame.data[14];
  if (kind > ZT3_KindSeqRead64) return false;
  const uint32_t count = CountFromByte(ZT3_Kind(kind), frame.data[15]);
  return CountInRange(ZT3_Kind(kind), count) && frame.length >= RequiredReplyLength(ZT3_Kind(kind), count);
}

// Whether a pairs reply echoes every address of the command.
bool EchoesAddresses(const RxFrame& frame, const uint8_t* command) {
  if (frame.data[14] != ZT3_KindPairs) return true;
  for (size_t i = 1; i < frame.data[15]; ++i)
    if (std::memcmp(frame.data + 16 + 8 * i, command + 16 + 8 * i, 4) != 0) return false;
  return true;
}

// The digest of a pairs command's other addresses (FNV-1a over the words):
// the fences' signatures are worked out the same way.
constexpr uint32_t kAddressDigestSeed = 0x811C9DC5u;
constexpr uint32_t MixAddress(uint32_t digest, uint32_t address) { return (digest ^ address) * 0x01000193u; }

bool IsCommandFrame(const uint8_t* frame, size_t length) {
  return length >= 20 && LoadBE16(frame + 12) == kEtherTypeCommand;
}

}  // namespace

Transport::~Transport() {
  Close();
  // The process ends in a host callback on the receive thread: that thread
  // is the one running, and cannot be waited for.
  std::lock_guard lock(io_mutex_);
  for (auto& thread : retired_threads_)
    if (thread.joinable()) thread.detach();
}

Transport::Signature Transport::SignatureOf(const uint8_t* frame, size_t length) {
  Signature signature{frame[14], frame[15], LoadBE32(frame + 16), 0};
  if (signature.kind == ZT3_KindPairs) {
    // The count's pairs, as far as the frame holds them.
    const size_t pairs = std::min<size_t>(signature.count_byte, (length - 16) / 8);
    uint32_t digest = kAddressDigestSeed;
    for (size_t i = 1; i < pairs; ++i) digest = MixAddress(digest, LoadBE32(frame + 16 + 8 * i));
    signature.other_addresses = digest;
  }
  return signature;
}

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
    outstanding_.clear();
    abandoned_ = false;
  }
  {
    std::lock_guard lock(io_mutex_);
    io_ = std::shared_ptr<PacketIo>(std::move(io));
    completes_alone_ = commands_read ? std::make_shared<const ReplyFilter>(std::move(completes_alone)) : nullptr;
    receive_stop_ = false;
    receive_thread_ = std::thread([this, io = io_, on_frame = std::move(on_frame), on_error = std::move(on_error),
                                   commands_read, started = std::move(started)]() mutable {
      MarkLibraryThread(LibraryThread::Connection);
      started.set_value();
      ReceiveLoop(io, on_frame, on_error, commands_read);
    });
  }
  // The first command's reply may be on its way at once.
  running.wait();
}

void Transport::Close() { Stop(true); }

void Transport::RequestClose() { Stop(false); }

void Transport::Stop(bool join) {
  std::shared_ptr<PacketIo> io;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(io_mutex_);
    io = std::move(io_);
    completes_alone_.reset();
    threads = std::move(retired_threads_);
    retired_threads_.clear();
    threads.push_back(std::move(receive_thread_));
  }
  {
    std::lock_guard lock(wait_mutex_);
    receive_stop_ = true;
  }
  receiver_wake_.notify_all();
  // Whoever receives, the receive thread or a command, stops.
  if (io) io->Interrupt();
  for (auto& thread : threads) {
    if (!thread.joinable()) continue;
    // A receive thread that runs this (from a host callback) ends once the
    // callback returns; so does one asked not to be waited for. The next
    // Close joins it.
    if (join && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    } else {
      std::lock_guard lock(io_mutex_);
      retired_threads_.push_back(std::move(thread));
    }
  }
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
  if (!link) return false;
  // The tester answers a command whoever sent it.
  if (IsCommandFrame(frame, length)) return SendUnawaited(link, frame, length, false);
  return link->Send(frame, length);
}

bool Transport::SendUnawaited(const std::shared_ptr<PacketIo>& link, const uint8_t* frame, size_t length,
                              bool fence) {
  const Signature signature = SignatureOf(frame, length);
  std::lock_guard send(send_mutex_);
  uint64_t id = 0;
  {
    std::lock_guard lock(wait_mutex_);
    if (!abandoned_ && !(id = TrackLocked(signature, false, fence))) {
      DebugLine() << "Command not sent: " << outstanding_.size() << " replies still to come";
      return false;
    }
  }
  if (link->Send(frame, length)) return true;
  std::lock_guard lock(wait_mutex_);
  ForgetLocked(id);
  return false;
}

uint64_t Transport::TrackLocked(const Signature& signature, bool awaited, bool fence) {
  if (outstanding_.size() >= kMaxOutstanding) return 0;
  const uint64_t id = next_id_++;
  outstanding_.push_back({signature, id, awaited, fence});
  return id;
}

void Transport::ForgetLocked(uint64_t id) {
  if (id == 0) return;
  // Nearly always the last one.
  for (auto it = outstanding_.rbegin(); it != outstanding_.rend(); ++it) {
    if (it->id == id) {
      outstanding_.erase(std::next(it).base());
      return;
    }
  }
}

bool Transport::NeedsFenceLocked(const Signature& signature) const {
  for (auto it = outstanding_.rbegin(); it != outstanding_.rend(); ++it) {
    if (it->signature == signature) return true;
    if (it->fence) return false;
  }
  return false;
}

uint8_t Transport::FenceCountLocked(const Signature& next) const {
  constexpr uint32_t kWord = kFenceRegister | kReadFlag;
  // As SignatureOf reads the fence's frame, one count after the other.
  uint32_t digest = kAddressDigestSeed;
  for (uint8_t count = 1; count <= MaxCount(ZT3_KindPairs); ++count) {
    if (count > 1) digest = MixAddress(digest, kWord);
    const Signature fence{ZT3_KindPairs, count, kWord, digest};
    if (fence == next) continue;
    if (std::none_of(outstanding_.begin(), outstanding_.end(),
                     [&](const Outstanding& o) { return o.signature == fence; }))
      return count;
  }
  return 0;
}

std::chrono::microseconds Transport::DefaultReplyWait() {
  static const std::chrono::microseconds wait = [] {
    const std::optional<uint32_t> ms = ReplyWaitMsFromEnvironment();
    return ms ? std::chrono::microseconds(std::chrono::milliseconds(*ms)) : std::chrono::microseconds(kReplyWait);
  }();
  return wait;
}

CommandResult Transport::SendCommandAndWait(const uint8_t* frame, size_t length, Reply* reply) {
  CommandResult result;
  if (length < 20) return result;
  // Let a host on a GUI thread breathe during long command sequences. The
  // hook runs before the command lock is taken: whatever the host does in it
  // may call the library again on this thread.
  if (command_counter_.fetch_add(1) % 10 == 0) PumpMessages();
  const Signature signature = SignatureOf(frame, length);
  std::lock_guard command(command_mutex_);
  std::shared_ptr<PacketIo> link;
  std::shared_ptr<const ReplyFilter> completes_alone;
  {
    std::lock_guard lock(io_mutex_);
    link = io_;
    completes_alone = completes_alone_;
  }
  if (!link || adapter_index_ == -1 || !device_connected_) return result;

  // Room for the command, and for a fence before it when an earlier reply
  // of its signature may still come. No message pump here: the caller may
  // hold a lock of the library's that whatever the host does in the pump
  // would take again. The wait is at most one reply wait.
  uint8_t fence_count = 0;
  {
    std::unique_lock lock(wait_mutex_);
    auto can_go = [&] {
      if (abandoned_) return true;
      const bool fence = NeedsFenceLocked(signature);
      fence_count = fence ? FenceCountLocked(signature) : 0;
      return (!fence || fence_count != 0) && outstanding_.size() + (fence ? 2 : 1) <= kMaxOutstanding;
    };
    if (!can_go()) {
      ++room_waiters_;
      const bool room = room_made_.wait_for(lock, reply_wait_.load(), can_go);
      --room_waiters_;
      if (!room) {
        DebugLine() << "Command not sent: " << outstanding_.size() << " replies still to come";
        return result;
      }
    }
  }
  if (fence_count != 0) {
    // Once answered, it shows that every reply sent before it has come or
    // is lost: the command's own reply is then the next of its signature.
    CommandBuffer fence;
    std::array<uint32_t, MaxCount(ZT3_KindPairs)> words;
    words.fill(kFenceRegister);
    const size_t fence_length = BuildReads(fence, std::span(words.data(), fence_count));
    if (!SendUnawaited(link, fence.data(), fence_length, true)) return result;
  }

  bool reading = completes_alone && (*completes_alone)(signature.kind, signature.count_byte, signature.first_word);
  bool wake_receiver = false;
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock send(send_mutex_);
  {
    std::lock_guard lock(wait_mutex_);
    pending_ = Pending{signature, frame, reply};
    // Termination is under way: the command goes out, but nobody waits.
    pending_->abandoned = abandoned_;
    if (!abandoned_ && !(pending_->id = TrackLocked(signature, true, false))) {
      pending_.reset();
      return result;
    }
    last_command_ = start;
    // Taken before the send, so that the receive thread does not start
    // reading while the command is on its way.
    reading = reading && !pending_->abandoned && reader_ == Reader::None && !handed_;
    if (reading) reader_ = Reader::Command;
    // A reply that this command does not read itself needs the receive
    // thread back on the reply channel.
    wake_receiver = !reading && receiver_paused_;
  }
  if (wake_receiver) link->WakeReceiver();

  result.sent = link->Send(frame, length);
  send.unlock();
  std::unique_lock lock(wait_mutex_);
  if (result.sent) {
    const auto deadline = start + reply_wait_.load();
    if (reading) ReadOwnReply(lock, *link, deadline);
    reply_arrived_.wait_until(lock, deadline, [this] { return pending_->done || pending_->abandoned; });
    result.replied = pending_->done;
    if (!result.replied) {
      // Its reply may still come: it stays outstanding, for the receive path.
      for (auto it = outstanding_.rbegin(); it != outstanding_.rend(); ++it) {
        if (it->id == pending_->id) {
          it->awaited = false;
          break;
        }
      }
    }
  } else {
    if (reading) reader_ = Reader::None;
    ForgetLocked(pending_->id);
  }
  pending_.reset();
  last_command_ = std::chrono::steady_clock::now();
  return result;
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
  return length >= 20 && SendRawFrame(frame, length);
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
  room_made_.notify_all();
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
  // Woken after the unlock, the waiter (or a command that waits for room)
  // finds the mutex free.
  const bool room_wanted = room_waiters_ > 0;
  lock.unlock();
  if (room_wanted) room_made_.notify_all();
  if (completion == Completion::Accepted) {
    reply_arrived_.notify_one();
    return ReplyCheck::Accepted;
  }
  // The reply of a command that no one waits for went to the receive path
  // only.
  return ReplyCheck::Unmatched;
}

Transport::Completion Transport::CompleteLocked(const RxFrame& frame, Taker taker) {
  if (peer_mac_ && *peer_mac_ != SourceOf(frame)) return Completion::Foreign;
  replies_heard_.fetch_add(1, std::memory_order_relaxed);
  // Kinds we never send, and frames too short for their words, are nobody's.
  if (!CarriesItsWords(frame)) return Completion::Unmatched;
  const Signature signature = SignatureOf(frame.data, frame.length);
  // The tester answers in order: the reply is the earliest outstanding
  // command's of its signature. Taken for an earlier one than its own, it
  // can only fail a command, never hand it another's data.
  const auto owner = std::find_if(outstanding_.begin(), outstanding_.end(),
                                  [&](const Outstanding& o) { return o.signature == signature; });
  if (owner == outstanding_.end()) return Completion::Unmatched;
  if (!owner->awaited) {
    // The reply of a command that no one waits for: only the receive path
    // settles it, so that it is counted once.
    if (taker == Taker::Command) return Completion::Unmatched;
    // Every command sent before it has been answered or is lost.
    outstanding_.erase(outstanding_.begin(), std::next(owner));
    return Completion::Owed;
  }
  if (!pending_ || pending_->done || pending_->abandoned || !EchoesAddresses(frame, pending_->command)) {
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
  // A frame that a command met before its own reply may still be on its
  // way through the receive path: only there, in the order received, are
  // the commands before a reply settled.
  if (taker == Taker::ReceivePath) outstanding_.erase(outstanding_.begin(), std::next(owner));
  else outstanding_.erase(owner);
  return Completion::Accepted;
}

size_t Transport::owed_replies() const {
  std::lock_guard lock(wait_mutex_);
  return size_t(
      std::count_if(outstanding_.begin(), outstanding_.end(), [](const Outstanding& o) { return !o.awaited; }));
}

Transport& TheTransport() {
  static Transport transport;
  return transport;
}

}  // namespace zt
