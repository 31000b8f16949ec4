#include "transport.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <random>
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

bool IsReplyFrame(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 14 && LoadBE16(bytes.data() + 12) == kEtherTypeReply;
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

thread_local Transport::Router* Transport::router_of_thread_ = nullptr;
thread_local const uint8_t* Transport::matched_frame_of_thread_ = nullptr;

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
    // The fences' layout: the revision first, then the revision or the
    // system id in each other pair, spelling a number.
    if (signature.count_byte == kFencePairs && pairs == kFencePairs && signature.first_word == (kFenceRegister | kReadFlag)) {
      uint32_t number = 0;
      bool layout = true;
      for (size_t i = 1; i < pairs && layout; ++i) {
        const uint32_t address = LoadBE32(frame + 16 + 8 * i);
        if (address == (kFencePatternRegister | kReadFlag)) number |= 1u << (i - 1);
        else layout = address == (kFenceRegister | kReadFlag);
      }
      signature.fence_layout = layout;
      signature.fence_number = layout ? number : 0;
    }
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
    connection_fenced_ = false;
    unanswered_in_row_ = 0;
    answered_floor_ = next_id_ - 1;
    silent_ = false;
    asked_ = 0;
    // Numbered on from anywhere: the replies of an earlier connection's or
    // process's fences, which a tester may still send, match none of ours.
    std::random_device random;
    const uint32_t start = uint32_t(random()) % (kFenceNumbers - 1);
    next_fence_ = 1 + start;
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
  handed_.clear();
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
  // A command that waits for room waits for replies that nobody else reads.
  if (!room_line_.empty()) return false;
  // A command that waits without reading waits for this thread.
  for (const Pending* pending : waiting_)
    if (!pending->done && !pending->abandoned) return false;
  return std::chrono::steady_clock::now() - last_command_ < kReceiverPause;
}

bool Transport::IsWaitingLocked(uint64_t id) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [id](const Pending* p) { return p->id == id; });
}

void Transport::LeaveLocked(const Pending* pending) {
  // Nearly always the last one.
  for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
    if (*it == pending) {
      waiting_.erase(std::next(it).base());
      return;
    }
  }
}

void Transport::ReceiveLoop(const std::shared_ptr<PacketIo>& io, const FrameHandler& on_frame,
                            const ErrorHandler& on_error, bool commands_read) {
  bool error_reported = false;
  // An adapter with a reply channel of its own lets this thread read every
  // other frame while commands read their replies; without one, it stays
  // off the adapter altogether meanwhile.
  const bool separate = commands_read && io->SeparatesReplies();
  // Commands made on this thread while it routes a frame route in its stead.
  Router router{this, io.get(), &on_frame};
  router_of_thread_ = &router;
  // The frame being routed, kept whole while such a command reads on.
  std::vector<uint8_t> routed;
  routed.reserve(kMaxReplyLength);
  std::unique_lock lock(wait_mutex_);
  while (!receive_stop_) {
    // The adapter failed in a read of a command's, or of one made inside a
    // callback here: the socket told that read alone.
    if (adapter_failed_.exchange(false)) {
      if (!error_reported) {
        error_reported = true;
        lock.unlock();
        DebugLine() << "Receive error on the tester adapter";
        if (on_error) on_error();
        lock.lock();
      }
      continue;
    }
    const bool leave = handed_.empty() && commands_read && LeaveAdapterToCommands();
    if (leave && !separate) {
      receiver_wake_.wait_for(lock, kReceiverPause);
      continue;
    }
    std::optional<HandedFrame> handed = TakeHandedLocked();
    if (!leave) reader_ = Reader::ReceiveThread;
    receiver_paused_ = leave;
    lock.unlock();
    if (handed) {
      RouteHanded(*handed, on_frame);
    } else {
      RxFrame frame;
      // Reading the other frames only, it leaves the flag to the command
      // that reads the replies meanwhile.
      if (!leave) in_read_ = true;
      const RxStatus status = leave ? io->ReceiveOthers(frame, kOthersWait) : io->Receive(frame);
      if (!leave) in_read_ = false;
      // The adapter works (again): its next failure is reported too.
      if (status != RxStatus::Error && !adapter_failed_) error_reported = false;
      switch (status) {
        case RxStatus::Frame:
          routed.assign(frame.data, frame.data + frame.length);
          on_frame(RxFrame{routed.data(), routed.size(), frame.seconds, frame.microseconds});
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
  router_of_thread_ = nullptr;
}

bool Transport::RouteNextLocked(std::unique_lock<std::mutex>& lock, Router& router,
                                std::chrono::steady_clock::time_point until) {
  if (receive_stop_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (reader_ == Reader::Command) {
    // Another thread's command reads its reply from the reply channel; it
    // hands back what is not its own.
    receiver_wake_.wait_until(lock, std::min(until, now + kReceiverPause));
    return !receive_stop_;
  }
  const Reader was = reader_;
  reader_ = Reader::ReceiveThread;
  std::optional<HandedFrame> handed = TakeHandedLocked();
  lock.unlock();
  RxStatus status = RxStatus::Frame;
  if (handed) {
    RouteHanded(*handed, *router.on_frame);
  } else {
    RxFrame frame;
    const auto left = std::max(std::chrono::steady_clock::duration::zero(), until - now);
    in_read_ = true;
    status = router.io->ReceiveWithin(frame, std::chrono::ceil<std::chrono::microseconds>(left));
    in_read_ = false;
    if (status == RxStatus::Frame) {
      // A command made while this one is routed reads on: a copy of its own.
      std::vector<uint8_t> copy(frame.data, frame.data + frame.length);
      (*router.on_frame)(RxFrame{copy.data(), copy.size(), frame.seconds, frame.microseconds});
    }
    if (status == RxStatus::Error) adapter_failed_ = true;  // reported once the callback returns
  }
  lock.lock();
  reader_ = was;
  return status != RxStatus::Error && !receive_stop_;
}

bool Transport::LookLateLocked(std::unique_lock<std::mutex>& lock, Router& router) {
  if (receive_stop_) return false;
  // A reply first in line is routed as the receive thread would route it
  // next: the decoder's effect is in place when the command returns.
  auto route = [&](HandedFrame frame) {
    const Reader was = std::exchange(reader_, Reader::ReceiveThread);
    lock.unlock();
    RouteHanded(frame, *router.on_frame);
    lock.lock();
    reader_ = was;
    return !receive_stop_;
  };
  if (!handed_.empty() && IsReplyFrame(handed_.front().bytes)) return route(*TakeHandedLocked());
  // Behind a frame of any other kind, replies are only matched: they are
  // routed in their turn, once the command has returned.
  for (HandedFrame& frame : handed_) MatchLocked(frame);
  if (reader_ == Reader::Command) {
    // Another thread's command reads its reply, and hands back what is not
    // its own.
    receiver_wake_.wait_for(lock, kLateLook, [&] { return reader_ != Reader::Command || receive_stop_; });
    return reader_ != Reader::Command && !receive_stop_;
  }
  const Reader was = std::exchange(reader_, Reader::ReceiveThread);
  lock.unlock();
  RxFrame frame;
  in_read_ = true;
  const RxStatus status = router.io->ReceiveWithin(frame, kLateLook);
  in_read_ = false;
  if (status == RxStatus::Error) adapter_failed_ = true;  // reported once the callback returns
  std::optional<HandedFrame> read;
  if (status == RxStatus::Frame)
    read = HandedFrame{std::vector<uint8_t>(frame.data, frame.data + frame.length), frame.seconds, frame.microseconds};
  lock.lock();
  reader_ = was;
  if (!read) return false;
  if (handed_.empty() && IsReplyFrame(read->bytes)) return route(std::move(*read));
  MatchLocked(*read);
  handed_.push_back(std::move(*read));
  return true;
}

size_t Transport::AheadLocked(uint64_t id) const {
  size_t ahead = 0;
  for (const Outstanding& o : outstanding_) {
    if (o.id == id) return ahead;
    ++ahead;
  }
  return 0;  // answered, or never sent
}

bool Transport::FramesOnTheirWayLocked(const PacketIo& io) const {
  return !handed_.empty() || (reader_ != Reader::None && !in_read_) || io.Holds();
}

void Transport::MatchLocked(HandedFrame& handed) {
  if (handed.matched || !IsReplyFrame(handed.bytes)) return;
  const RxFrame frame{handed.bytes.data(), handed.bytes.size(), handed.seconds, handed.microseconds};
  // A malformed or foreign one is left for the receive path to drop.
  if (CheckShape(frame, false) != ReplyCheck::Unmatched) return;
  handed.matched = true;
  NotifyCompletionLocked(CompleteLocked(frame, Taker::ReceivePath));
}

void Transport::NotifyCompletionLocked(Completion completion) {
  if (completion == Completion::Unmatched || completion == Completion::Foreign) return;
  if (!room_line_.empty()) room_made_.notify_all();
  if (completion == Completion::Fence) reply_arrived_.notify_all();
}

std::optional<Transport::HandedFrame> Transport::TakeHandedLocked() {
  if (handed_.empty()) return std::nullopt;
  std::optional<HandedFrame> frame = std::move(handed_.front());
  handed_.pop_front();
  return frame;
}

void Transport::RouteHanded(const HandedFrame& handed, const FrameHandler& on_frame) {
  const uint8_t* outer = std::exchange(matched_frame_of_thread_, handed.matched ? handed.bytes.data() : nullptr);
  on_frame(RxFrame{handed.bytes.data(), handed.bytes.size(), handed.seconds, handed.microseconds});
  matched_frame_of_thread_ = outer;
}

bool Transport::SendRawFrame(const uint8_t* frame, size_t length) {
  if (adapter_index_ == -1 || !device_connected_) return false;
  auto link = io();
  if (!link) return false;
  // The tester answers a command whoever sent it.
  if (IsCommandFrame(frame, length)) return SendUnawaited(link, frame, length);
  return link->Send(frame, length);
}

bool Transport::SendUnawaited(const std::shared_ptr<PacketIo>& link, const uint8_t* frame, size_t length) {
  const Signature signature = SignatureOf(frame, length);
  Router* router = RouterOfThread();
  // A receive thread of an earlier opening, ending: its adapter is gone.
  if (router && router->io != link.get()) return false;
  // It may route while it waits for room: a callback met then may make the
  // next command.
  if (router && router->commands >= kMaxNestedCommands) {
    DebugLine() << "Command not sent: " << router->commands << " commands made inside one another";
    return false;
  }
  Nesting nesting(router);
  // A silent tester is asked whether it answers again, and sent nothing
  // else; the caller does not wait for the answer.
  if (!AskSilentTester(link, router, false)) {
    DebugLine() << "Command not sent: the tester answers nothing";
    return false;
  }
  const uint64_t heard_at_start = replies_heard_.load(std::memory_order_relaxed);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock send(send_mutex_);
  std::unique_lock lock(wait_mutex_);
  if (!TakeRoomLocked(send, lock, link, router, start, heard_at_start, [this] { return HasRoomLocked(1); }))
    return false;
  if (IsFenceOutstandingLocked(signature)) {
    DebugLine() << "Command not sent: it reads as a fence still to be answered";
    return false;
  }
  uint64_t id = 0;
  if (!abandoned_ && !(id = TrackLocked(signature, false, false))) {
    DebugLine() << "Command not sent: " << outstanding_.size() << " replies still to come";
    return false;
  }
  lock.unlock();
  if (link->Send(frame, length)) return true;
  lock.lock();
  ForgetLocked(id);
  return false;
}

bool Transport::HasRoomLocked(size_t frames) const {
  if (abandoned_) return true;
  // While a command on the receive thread waits for room, others leave it
  // the room of one: that thread routes the replies, callbacks among them.
  const size_t kept = routers_waiting_ > 0 && !RouterOfThread() ? 3 : 0;
  return !silent_ && outstanding_.size() + frames <= kMaxOutstanding &&
         FramesUnansweredLocked() + frames + kept <= kMostUnanswered;
}

size_t Transport::FramesUnansweredLocked() const {
  // Every frame remembered takes the next number; the tester answers in
  // order, so all up to the last it answered are done with.
  const uint64_t last = next_id_ - 1;
  const uint64_t answered = std::max(answered_through_.load(std::memory_order_relaxed), answered_floor_);
  return last > answered ? size_t(last - answered) : 0;
}

template <typename CanGo>
bool Transport::TakeRoomLocked(std::unique_lock<std::mutex>& send, std::unique_lock<std::mutex>& lock,
                               const std::shared_ptr<PacketIo>& link, Router* router,
                               std::chrono::steady_clock::time_point start, uint64_t heard_at_start,
                               const CanGo& can_go) {
  // Those that wait for room go in the order they came, so that a command
  // that needs three frames is not passed for ever by commands that take
  // each frame's room as it frees; but a command on the receive thread,
  // which routes the replies that make room and may be made inside one
  // that waits (its place would hold the line while the thread is away),
  // holds no place in line and goes whenever there is room.
  if (router ? can_go() : room_line_.empty() && can_go()) return true;
  // Others' commands go on meanwhile.
  send.unlock();
  const uint64_t ticket = router ? 0 : next_room_ticket_++;
  if (!router) room_line_.push_back(ticket);
  auto ready = [&] { return (router || room_line_.front() == ticket) && can_go(); };
  const auto until = start + reply_wait_.load();
  bool room = false, waited_in_vain = false;
  while (!room) {
    if (router) {
      // The replies that make room are this thread's to route.
      ++routers_waiting_;
      while (!ready() && !silent_ && std::chrono::steady_clock::now() < until &&
             RouteNextLocked(lock, *router, until)) {
      }
      --routers_waiting_;
    } else {
      // The receive thread, paused between commands, reads the replies again.
      const bool wake_receiver = receiver_paused_;
      receiver_wake_.notify_all();
      if (wake_receiver) {
        lock.unlock();
        link->WakeReceiver();
        lock.lock();
      }
      room_made_.wait_until(lock, until, [&] { return ready() || silent_; });
    }
    if (!ready()) {
      waited_in_vain = !silent_;
      break;
    }
    lock.unlock();
    send.lock();
    lock.lock();
    room = can_go();
    // A command on the receive thread took the room meanwhile: this one
    // waits on, first in line.
    if (!room) send.unlock();
  }
  if (!router) room_line_.erase(std::find(room_line_.begin(), room_line_.end(), ticket));
  if (!room_line_.empty()) room_made_.notify_all();
  if (room) return true;
  if (silent_) {
    DebugLine() << "Command not sent: the tester answers nothing";
  } else {
    DebugLine() << "Command not sent: " << FramesUnansweredLocked() << " frames unanswered, " << outstanding_.size()
                << " replies still to come";
  }
  if (waited_in_vain) NoteUnansweredLocked(heard_at_start, true);
  return false;
}

uint64_t Transport::TrackLocked(const Signature& signature, bool awaited, bool fence, bool asks) {
  if (asks && outstanding_.size() > kMaxOutstanding &&
      std::none_of(outstanding_.begin(), outstanding_.end(), [](const Outstanding& o) { return o.awaited; }))
    outstanding_.pop_front();  // its reply, should it still come, goes to the receive path only
  if (outstanding_.size() >= kMaxOutstanding + (asks ? 1 : 0)) return 0;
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
  if (!connection_fenced_) return true;
  for (auto it = outstanding_.rbegin(); it != outstanding_.rend(); ++it) {
    // Its reply opens the command's window; should it be lost, the command
    // fails, and its own fence's reply puts the next one back in step. One
    // whose reply is overdue may never open it: a fresh fence does. So does
    // one that closes the window of a command still waiting (another
    // thread's, or one this command is made inside): should the link lose
    // it, that command's call is the one it costs.
    if (it->fence)
      return it->overdue ||
             std::any_of(std::next(it), outstanding_.rend(), [](const Outstanding& o) { return o.awaited; });
    if (it->signature == signature) return true;
  }
  return false;
}

bool Transport::IsFenceOutstandingLocked(const Signature& signature) const {
  if (!signature.fence_layout) return false;
  return std::any_of(outstanding_.begin(), outstanding_.end(),
                     [&](const Outstanding& o) { return o.fence && o.signature == signature; });
}

std::deque<Transport::Outstanding>::iterator Transport::FindLocked(uint64_t id) {
  // Nearly always among the last few.
  for (auto it = outstanding_.rbegin(); it != outstanding_.rend(); ++it)
    if (it->id == id) return std::next(it).base();
  return outstanding_.end();
}

size_t Transport::BuildFenceLocked(CommandBuffer& frame, Signature* signature) {
  std::array<uint32_t, kFencePairs> words;
  // Every outstanding command rules out one number at most.
  for (size_t tries = 0; tries <= outstanding_.size(); ++tries) {
    const uint32_t number = next_fence_;
    next_fence_ = next_fence_ + 1 < kFenceNumbers ? next_fence_ + 1 : 1;
    words[0] = kFenceRegister;
    for (uint32_t bit = 0; bit + 1 < kFencePairs; ++bit)
      words[bit + 1] = (number >> bit) & 1 ? kFencePatternRegister : kFenceRegister;
    const size_t length = BuildReads(frame, words);
    *signature = SignatureOf(frame.data(), length);
    // Nor a host's command of the fences' layout whose reply is to come.
    if (std::none_of(outstanding_.begin(), outstanding_.end(),
                     [&](const Outstanding& o) { return o.signature == *signature; }))
      return length;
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
  uint64_t before_id = 0, behind_id = 0;
  bool was_fenced = true;
  if (length < 20) return result;
  // Let a host on a GUI thread breathe during long command sequences. The
  // hook runs before the command lock is taken: whatever the host does in it
  // may call the library again on this thread.
  if (command_counter_.fetch_add(1) % 10 == 0) PumpMessages();
  const Signature signature = SignatureOf(frame, length);
  // Made on the receive thread while it routes a frame: nobody else routes
  // what comes meanwhile, so this command does.
  Router* router = RouterOfThread();
  // Counted before it waits: while it waits, for room or for its reply, it
  // routes, and a callback that routing raises may make the next command.
  if (router && router->commands >= kMaxNestedCommands) {
    DebugLine() << "Command not sent: " << router->commands << " commands made inside one another";
    return result;
  }
  Nesting nesting(router);
  std::shared_ptr<PacketIo> link;
  std::shared_ptr<const ReplyFilter> completes_alone;
  {
    std::lock_guard lock(io_mutex_);
    link = io_;
    completes_alone = completes_alone_;
  }
  if (!link || adapter_index_ == -1 || !device_connected_) return result;
  // A receive thread of an earlier opening, ending: its adapter is gone.
  if (router && router->io != link.get()) return result;
  // What it waits for before it goes (the silent tester's answer, room)
  // takes one reply wait at most, all told.
  const auto call_start = std::chrono::steady_clock::now();
  if (!AskSilentTester(link, router, true)) {
    DebugLine() << "Command not sent: the tester answers nothing";
    return result;
  }
  // Whether any reply comes while it waits (for room or for its own).
  const uint64_t heard_at_start = replies_heard_.load(std::memory_order_relaxed);

  // Room for the command, its fence behind it and, where an earlier reply
  // of its signature may still come, one before it, among the commands kept
  // and under kMostUnanswered. No message pump here:
  // the caller may hold a lock of the library's that whatever the host does
  // in the pump would take again. The wait is at most one reply wait.
  bool reading = !router && completes_alone &&
                 (*completes_alone)(signature.kind, signature.count_byte, signature.first_word);
  bool wake_receiver = false;
  const auto start = std::chrono::steady_clock::now();
  CommandBuffer before, behind;
  size_t before_length = 0, behind_length = 0;
  Pending pending{signature, frame, reply};
  std::unique_lock send(send_mutex_);
  {
    std::unique_lock lock(wait_mutex_);
    bool fence_before = false;
    const auto can_go = [&] {
      fence_before = !abandoned_ && NeedsFenceLocked(signature);
      return HasRoomLocked(fence_before ? 3 : 2);
    };
    if (!TakeRoomLocked(send, lock, link, router, call_start, heard_at_start, can_go)) return result;
    // A host's command in the very layout of a fence still to be answered:
    // its reply and the fence's could not be told apart.
    if (IsFenceOutstandingLocked(signature)) {
      DebugLine() << "Command not sent: it reads as a fence still to be answered";
      return result;
    }
    // Termination is under way: the command goes out, but nobody waits.
    pending.abandoned = abandoned_;
    waiting_.push_back(&pending);
    if (!abandoned_) {
      Signature before_signature, behind_signature;
      if (fence_before && !(before_length = BuildFenceLocked(before, &before_signature))) {
        LeaveLocked(&pending);
        DebugLine() << "Command not sent: no fence free";
        return result;
      }
      // Its entry is taken before the second fence is chosen, so that the
      // two differ.
      if (before_length) before_id = TrackLocked(before_signature, false, true);
      pending.id = TrackLocked(signature, true, false);
      if (!(behind_length = BuildFenceLocked(behind, &behind_signature))) {
        ForgetLocked(before_id);
        ForgetLocked(pending.id);
        LeaveLocked(&pending);
        DebugLine() << "Command not sent: no fence free";
        return result;
      }
      behind_id = TrackLocked(behind_signature, false, true);
      was_fenced = connection_fenced_;
      connection_fenced_ = true;
    }
    last_command_ = start;
    // Taken before the send, so that the receive thread does not start
    // reading while the command is on its way.
    reading = reading && !pending.abandoned && reader_ == Reader::None && handed_.empty();
    if (reading) reader_ = Reader::Command;
    // A reply that this command does not read itself needs the receive
    // thread back on the reply channel (unless this is that thread), or out
    // of its pause between commands.
    wake_receiver = !router && !reading && receiver_paused_;
    if (!router && !reading) receiver_wake_.notify_all();
  }
  if (wake_receiver) link->WakeReceiver();

  // The fence before may fail to go: then the command does not either.
  const bool before_sent = before_length == 0 || link->Send(before.data(), before_length);
  result.sent = before_sent && link->Send(frame, length);
  // Without its fence behind it the command cannot be told apart: it waits
  // for nothing it could take.
  const bool behind_sent = result.sent && behind_length != 0 && link->Send(behind.data(), behind_length);
  send.unlock();
  // The wait counts from when the command and its fence went out: a send
  // that the system holds up (or one that waited its turn) does not eat
  // into the time the tester has to answer.
  const auto sent_at = std::chrono::steady_clock::now();
  std::unique_lock lock(wait_mutex_);
  if (result.sent) {
    if (!behind_sent && behind_id) {
      ForgetLocked(behind_id);
      pending.failed = true;
    }
    const auto deadline = sent_at + reply_wait_.load();
    if (router) {
      // Within its wait it routes what comes, as the receive thread would.
      bool going = true;
      while (going && !pending.settled() && std::chrono::steady_clock::now() < deadline)
        going = RouteNextLocked(lock, *router, deadline);
      // Then (at least one look, also after a wait of none) only what the
      // adapter holds already, and without running the host's callbacks
      // for frames that are not replies.
      const bool replied_in_wait = pending.candidates > 0;
      for (int late = 0; going && !pending.settled() && late < kLateFrames; ++late)
        going = LookLateLocked(lock, *router);
      // Its reply came within its wait: the reply to the fence behind it is
      // the tester's next answer, looked for one more wait at most.
      const auto fence_until = deadline + kFenceLateWaits * reply_wait_.load();
      while (replied_in_wait && !receive_stop_ && !pending.settled() && std::chrono::steady_clock::now() < fence_until)
        LookLateLocked(lock, *router);
    } else {
      if (reading) ReadOwnReply(lock, *link, pending, deadline);
      reply_arrived_.wait_until(lock, deadline, [&] { return pending.settled(); });
      // Past its wait, its replies may have come all the same, behind frames
      // that the receive thread has yet to get through (a callback or the
      // scheduler kept it away): it waits for them as long as that thread
      // still works through what came, two more waits at most.
      // Beyond those, where a backlog came before its replies (a stalled
      // tester that sends what it held at once), its replies lie behind
      // those of the commands sent before it: it waits on as long as each
      // wait sees some of them answered, kBacklogWaits at most.
      // A command whose reply came within its wait waits for the reply to
      // the fence behind it, the tester's next answer, one more wait: the
      // tester may have taken that fence late.
      const auto wait = reply_wait_.load();
      const bool replied_in_wait = pending.candidates > 0;
      const auto fence_until = deadline + kFenceLateWaits * wait;
      auto late_until = deadline + kLateWaits * wait;
      const auto backlog_until = deadline + kBacklogWaits * wait;
      size_t ahead = AheadLocked(pending.id);
      while (!pending.settled() && ((replied_in_wait && std::chrono::steady_clock::now() < fence_until) ||
                                    FramesOnTheirWayLocked(*link))) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= late_until) {
          const size_t left = AheadLocked(pending.id);
          if (left >= ahead || now >= backlog_until) break;
          ahead = left;
          late_until = std::min(now + wait, backlog_until);
        }
        reply_arrived_.wait_for(lock, kLatePoll);
      }
    }
    result.replied = pending.done;
    if (!result.replied && !pending.abandoned) NoteUnansweredLocked(heard_at_start);
    if (!result.replied) {
      // Its reply may still come: it stays outstanding, for the receive path.
      if (auto it = FindLocked(pending.id); it != outstanding_.end()) it->awaited = false;
      // Its reply came, but not the fence's behind it, which the link lost
      // or holds back: the next command does not count on it. (Where
      // nothing came, the tester is slow or stalled, and the fence's reply
      // comes in its turn.)
      if (pending.candidates > 0)
        if (auto it = FindLocked(behind_id); it != outstanding_.end()) it->overdue = true;
    }
  } else {
    if (reading) reader_ = Reader::None;
    // Nothing went out but, perhaps, the fence before it.
    if (!before_sent) {
      ForgetLocked(before_id);
      connection_fenced_ = was_fenced;
    }
    ForgetLocked(behind_id);
    ForgetLocked(pending.id);
  }
  LeaveLocked(&pending);
  last_command_ = std::chrono::steady_clock::now();
  return result;
}

void Transport::NoteUnansweredLocked(uint64_t heard_at_start, bool no_room) {
  if (abandoned_ || replies_heard_.load(std::memory_order_relaxed) != heard_at_start) return;
  if (++unanswered_in_row_ < kSilentAfter || (FramesUnansweredLocked() < kSilentFrames && !no_room) || silent_) return;
  silent_ = true;
  asked_ = 0;
  ask_interval_ = std::chrono::microseconds(0);
  // Commands waiting for room fail at once.
  room_made_.notify_all();
  DebugLine() << "The tester answers nothing: commands wait until it answers a fence again";
}

bool Transport::AskSilentTester(const std::shared_ptr<PacketIo>& link, Router* router, bool wait) {
  if (!silent_.load(std::memory_order_relaxed)) return true;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + reply_wait_.load();
  CommandBuffer fence;
  size_t length = 0;
  bool wake_receiver = false;
  {
    std::unique_lock send(send_mutex_);
    std::unique_lock lock(wait_mutex_);
    if (!silent_ || abandoned_) return true;
    // One fence at a time: the next only when the last is overdue.
    const bool due = FindLocked(asked_) == outstanding_.end() || start - asked_at_ >= ask_interval_;
    Signature signature;
    if (due && (length = BuildFenceLocked(fence, &signature)) != 0) {
      if (const uint64_t id = TrackLocked(signature, false, true, true)) {
        asked_ = id;
        asked_at_ = start;
        ask_interval_ = std::clamp<std::chrono::microseconds>(2 * ask_interval_, kFirstAsk, kMostAsk);
        connection_fenced_ = true;
        wake_receiver = receiver_paused_;
        receiver_wake_.notify_all();
      } else {
        length = 0;
      }
    }
    if (length) {
      lock.unlock();
      if (wake_receiver) link->WakeReceiver();
      if (!link->Send(fence.data(), length)) {
        lock.lock();
        ForgetLocked(asked_);
      }
    }
  }
  std::unique_lock lock(wait_mutex_);
  if (!wait) return !silent_ || abandoned_;
  if (router) {
    // The answer is this thread's to route.
    while (silent_ && !abandoned_ && std::chrono::steady_clock::now() < until && RouteNextLocked(lock, *router, until)) {
    }
  } else {
    reply_arrived_.wait_until(lock, until, [&] { return !silent_ || abandoned_; });
  }
  return !silent_ || abandoned_;
}

void Transport::ReadOwnReply(std::unique_lock<std::mutex>& lock, PacketIo& io, Pending& pending,
                             std::chrono::steady_clock::time_point deadline) {
  for (int late = 0; !pending.settled();) {
    // Past the wait, only what the adapter holds already.
    auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    const bool past = left <= decltype(left)::zero();
    if (past && late++ == kLateFrames) break;
    if (past) left = kLateLook;
    lock.unlock();
    RxFrame frame;
    in_read_ = true;
    const RxStatus status = io.ReceiveWithin(frame, left);
    in_read_ = false;
    const bool reply =
        status == RxStatus::Frame && IsReply(frame) && CheckShape(frame, false) == ReplyCheck::Unmatched;
    lock.lock();
    if (status == RxStatus::Timeout) {
      if (past) break;
      continue;
    }
    // Interrupted or failed: the receive thread takes over and reports.
    if (status == RxStatus::Error) adapter_failed_ = true;
    if (status != RxStatus::Frame) break;
    if (reply) {
      // Its own reply, or a fence's: the receive path decodes neither.
      // Anything else (another waiting command's reply among them) is the
      // receive path's to route, in the order received: the receive thread
      // takes over.
      const Completion completion = CompleteLocked(frame, Taker::Command, &pending);
      // It answers one of ours: room under kMostUnanswered.
      if ((completion == Completion::Candidate || completion == Completion::Fence) && !room_line_.empty())
        room_made_.notify_all();
      if (completion == Completion::Candidate) continue;
      if (completion == Completion::Fence) {
        // It may have settled other threads' commands too.
        if (waiting_.size() > 1) {
          reply_arrived_.notify_all();
          receiver_wake_.notify_all();
        }
        continue;
      }
    }
    handed_.push_back(HandedFrame{std::vector<uint8_t>(frame.data, frame.data + frame.length), frame.seconds,
                                  frame.microseconds});
    break;
  }
  reader_ = Reader::None;
  // A command made on the receive thread may wait for the adapter to be
  // free; the receive thread, for a frame handed back. Where it reads only
  // other frames meanwhile, the replies still to come are its again.
  receiver_wake_.notify_all();
  const bool others_wait =
      std::any_of(waiting_.begin(), waiting_.end(), [](const Pending* p) { return !p->settled(); });
  if (receiver_paused_ && (others_wait || adapter_failed_)) io.WakeReceiver();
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
  const bool reading = !waiting_.empty() && reader_ == Reader::Command;
  for (Pending* pending : waiting_) pending->abandoned = true;
  lock.unlock();
  reply_arrived_.notify_all();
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
  // Matched already, by a command made on this thread that read it past
  // its wait: routing it now only decodes it.
  if (frame.data == matched_frame_of_thread_) return ReplyCheck::Unmatched;
  if (ReplyCheck check = CheckReply(frame); check != ReplyCheck::Unmatched) return check;
  std::unique_lock lock(wait_mutex_);
  const Completion completion = CompleteLocked(frame, Taker::ReceivePath);
  if (completion == Completion::Unmatched || completion == Completion::Foreign) return ReplyCheck::Unmatched;
  // Woken after the unlock, the waiter (or a command that waits for room)
  // finds the mutex free.
  const bool room_wanted = !room_line_.empty();
  lock.unlock();
  if (room_wanted) room_made_.notify_all();
  if (completion == Completion::Fence) reply_arrived_.notify_all();
  if (completion == Completion::Candidate) return ReplyCheck::Accepted;
  // The reply of a command that no one waits for went to the receive path
  // only.
  return ReplyCheck::Unmatched;
}

Transport::Completion Transport::CompleteLocked(const RxFrame& frame, Taker taker, const Pending* reader) {
  if (peer_mac_ && *peer_mac_ != SourceOf(frame)) return Completion::Foreign;
  replies_heard_.fetch_add(1, std::memory_order_relaxed);
  unanswered_in_row_ = 0;
  // Kinds we never send, and frames too short for their words, are nobody's.
  if (!CarriesItsWords(frame)) return Completion::Unmatched;
  const Signature signature = SignatureOf(frame.data, frame.length);
  auto waits = [](const Pending* p) { return p->id != 0 && !p->settled(); };

  // A fence's reply: the tester has answered, or lost, everything sent
  // before the fence. It is the only reply that settles others; a copy of
  // one, a late one, or one from an earlier connection or process, matches
  // no fence outstanding (their numbers differ) and is nobody's, or a host's
  // command's that reads the same registers.
  const auto fence = signature.fence_layout ? std::find_if(outstanding_.begin(), outstanding_.end(),
                                                           [&](const Outstanding& o) {
                                                             return o.fence && o.signature == signature;
                                                           })
                                            : outstanding_.end();
  if (fence != outstanding_.end()) {
    for (Pending* pending : waiting_) {
      if (!waits(pending)) continue;
      bool settles = false;
      for (auto it = outstanding_.begin(); it != fence && !settles; ++it) settles = it->id == pending->id;
      if (!settles) continue;
      // Exactly one reply between its fences is its own; none or two, and
      // whose is which cannot be told.
      if (pending->candidates == 1) {
        pending->done = true;
        if (!peer_mac_) peer_mac_ = SourceOf(frame);
      } else {
        pending->failed = true;
        DebugLine() << "Command failed: " << pending->candidates << " replies of its kind between its fences";
      }
    }
    answered_through_.store(std::max(answered_through_.load(std::memory_order_relaxed), fence->id),
                            std::memory_order_relaxed);
    outstanding_.erase(outstanding_.begin(), std::next(fence));
    // The last fence asked is answered: the tester has worked off all that
    // came before it, and commands go out again.
    if (silent_ && FindLocked(asked_) == outstanding_.end()) {
      silent_ = false;
      DebugLine() << "The tester answers again";
      reply_arrived_.notify_all();
    }
    return Completion::Fence;
  }

  for (Pending* pending : waiting_) {
    if (!waits(pending) || !(signature == pending->signature) || !EchoesAddresses(frame, pending->command)) continue;
    // A command that reads its own reply leaves another's, which may need
    // decoding, to the receive path.
    if (taker == Taker::Command && pending != reader) continue;
    // After the fence before it was answered, and before the one behind it
    // is: nothing but its own reply may come now, unless the link copied or
    // held back another. The first is kept; a second fails it. (Commands
    // made inside one another lie each between fences of their own: a reply
    // lies in the window of one at most.)
    const auto own = FindLocked(pending->id);
    if (own == outstanding_.end() ||
        std::any_of(outstanding_.begin(), own, [](const Outstanding& o) { return o.fence; }))
      continue;
    answered_through_.store(std::max(answered_through_.load(std::memory_order_relaxed), pending->id),
                            std::memory_order_relaxed);
    if (++pending->candidates == 1) {
      if (Reply* out = pending->out) {
        std::memcpy(out->bytes.data(), frame.data, frame.length);
        out->length = frame.length;
        out->seconds = frame.seconds;
        out->microseconds = frame.microseconds;
      }
    }
    return Completion::Candidate;
  }

  // The reply of a command that no one waits for: only the receive path
  // settles it, so that it is counted once. The tester answers in order: it
  // is the earliest outstanding of its signature, and the commands sent just
  // before it that no one waits for are lost. A fence or a waiting command
  // marks where that stops: only a fence's reply settles what lies before
  // one.
  if (taker == Taker::Command) return Completion::Unmatched;
  const auto owner = std::find_if(outstanding_.begin(), outstanding_.end(), [&](const Outstanding& o) {
    return !o.fence && !o.awaited && o.signature == signature;
  });
  if (owner == outstanding_.end()) return Completion::Unmatched;
  auto first = owner;
  while (first != outstanding_.begin() && !std::prev(first)->fence && !std::prev(first)->awaited &&
         !IsWaitingLocked(std::prev(first)->id))
    --first;
  answered_through_.store(std::max(answered_through_.load(std::memory_order_relaxed), owner->id),
                          std::memory_order_relaxed);
  outstanding_.erase(first, std::next(owner));
  return Completion::Owed;
}

uint64_t Transport::last_command_id() const {
  std::lock_guard lock(wait_mutex_);
  return next_id_ - 1;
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
