// The transport's receive side driven on the caller's thread: the adapter
// taken without a receive thread, a waiting command and owed replies set up
// directly, and a frame offered the way a command that reads its own reply
// offers it. For the frame fuzzer, which runs without the library's threads
// to reach many inputs a second.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "transport.h"

namespace zt {

struct TransportProbe {
  enum class Wait { None, Waiting, Done };

  // The adapter, without a receive thread: frames reach the receive path
  // only from the caller.
  static void Attach(Transport& t, std::shared_ptr<PacketIo> io) {
    std::lock_guard lock(t.io_mutex_);
    t.io_ = std::move(io);
    t.completes_alone_.reset();
  }

  // An open connection set aside while the caller drives the transport
  // directly, its receive thread held on its adapter meanwhile (the caller
  // keeps it there: it must not touch the transport until Resume).
  struct SetAside {
    std::shared_ptr<PacketIo> io;
    std::shared_ptr<const Transport::ReplyFilter> completes_alone;
    std::deque<Transport::Outstanding> outstanding;
    Transport::Reader reader = Transport::Reader::None;
    bool receiver_paused = false, connection_fenced = false;
  };
  static SetAside PutAside(Transport& t) {
    SetAside aside;
    {
      std::lock_guard lock(t.io_mutex_);
      aside.io = t.io_;
      aside.completes_alone = t.completes_alone_;
    }
    std::lock_guard lock(t.wait_mutex_);
    aside.outstanding = t.outstanding_;
    aside.reader = t.reader_;
    aside.receiver_paused = t.receiver_paused_;
    aside.connection_fenced = t.connection_fenced_;
    return aside;
  }
  // The connection as it was set aside: its adapter, what it waits for,
  // and where its receive thread reads.
  static void Resume(Transport& t, SetAside aside) {
    {
      std::lock_guard lock(t.wait_mutex_);
      t.waiting_.clear();
      Waiter() = {};
      t.handed_.clear();
      t.abandoned_ = false;
      t.outstanding_ = std::move(aside.outstanding);
      t.reader_ = aside.reader;
      t.receiver_paused_ = aside.receiver_paused;
      t.connection_fenced_ = aside.connection_fenced;
    }
    std::lock_guard lock(t.io_mutex_);
    t.io_ = std::move(aside.io);
    t.completes_alone_ = std::move(aside.completes_alone);
  }

  // As a connection starts, once its first fence is answered: nothing
  // waits, nothing is outstanding.
  static void Reset(Transport& t) {
    std::lock_guard lock(t.wait_mutex_);
    t.waiting_.clear();
    Waiter() = {};
    t.outstanding_.clear();
    t.abandoned_ = false;
    t.connection_fenced_ = true;
    t.handed_.clear();
    t.reader_ = Transport::Reader::None;
    t.receiver_paused_ = false;
  }

  // A command of this kind, count and first word waits for its reply
  // (copied to `out` unless null); `abandoned`: its wait was called off.
  // The other addresses of a pair command are taken from `like` (a frame
  // of the same layout) where it holds them, else they are 0.
  static void BeginWait(Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word, Reply* out,
                        bool abandoned, const uint8_t* like = nullptr, size_t like_length = 0) {
    const uint8_t* command = BuildCommand(WaitingFrame(), kind, count_byte, first_word, like, like_length);
    std::lock_guard lock(t.wait_mutex_);
    t.waiting_.clear();
    Waiter() = Transport::Pending{Transport::SignatureOf(command, kCommandRoom), command, out};
    t.waiting_.push_back(&Waiter());
    Waiter().abandoned = abandoned;
    if (abandoned) return;
    Waiter().id = t.TrackLocked(Waiter().signature, true, false);
    // With the fence behind it, as it goes out.
    FenceFrame()[12] = 0;
    Transport::Signature fence;
    if (t.BuildFenceLocked(FenceFrame(), &fence)) t.TrackLocked(fence, false, true);
  }

  // The tester answers the fence behind the waiting command (the last fence
  // made), as a reply that the receive path offers: the wait ends.
  static void AnswerFence(Transport& t) {
    CommandBuffer& fence = FenceFrame();
    if (LoadBE16(fence.data() + 12) != kEtherTypeCommand) return;
    const uint32_t count = fence[15];
    std::array<uint8_t, 16 + 8 * Transport::kFencePairs> reply{};
    std::memcpy(reply.data(), fence.data() + 6, 6);
    std::memcpy(reply.data() + 6, TesterMac(), 6);
    StoreBE16(reply.data() + 12, kEtherTypeReply);
    std::memcpy(reply.data() + 14, fence.data() + 14, 2 + 8 * count);
    t.OfferReply(RxFrame{reply.data(), 16 + 8 * count, 5, 6});
  }

  // The waiting command reads from the adapter itself, as it does where the
  // adapter bounds its waits: `io` returns what the adapter holds, then
  // Interrupted. A frame that is not the command's to settle is left for the
  // receive thread: returned, for the caller to route.
  static std::optional<std::vector<uint8_t>> ReadAsCommand(Transport& t, PacketIo& io) {
    std::unique_lock lock(t.wait_mutex_);
    if (t.waiting_.empty() || t.reader_ != Transport::Reader::None || !t.handed_.empty()) return std::nullopt;
    t.reader_ = Transport::Reader::Command;
    t.ReadOwnReply(lock, io, *t.waiting_.back(), std::chrono::steady_clock::now() + std::chrono::seconds(10));
    return TakeHandedLocked(t);
  }

  // A frame that a command read and handed over, left for the receive
  // thread: the next routing on it (a callback's command's, nested in the
  // frame being routed, or the loop's own) takes it first.
  static void Hand(Transport& t, std::vector<uint8_t> frame) {
    std::lock_guard lock(t.wait_mutex_);
    t.handed_.push_back(Transport::HandedFrame{std::move(frame), 3, 4});
  }
  // What was handed over and nobody has routed yet.
  static std::optional<std::vector<uint8_t>> TakeHanded(Transport& t) {
    std::lock_guard lock(t.wait_mutex_);
    return TakeHandedLocked(t);
  }

  // Runs `body` as the receive thread runs its routing: a command made in
  // it (by a decoder or a host callback) reads `io` and routes what it gets
  // through `on_frame` itself. `io` must be the adapter attached.
  template <typename Body>
  static void AsReceiveThread(Transport& t, PacketIo& io, const Transport::FrameHandler& on_frame, Body&& body) {
    Transport::Router router{&t, &io, &on_frame};
    Transport::Router* outer = std::exchange(Transport::router_of_thread_, &router);
    body();
    Transport::router_of_thread_ = outer;
  }

  static const uint8_t* TesterMac() {
    static const uint8_t mac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
    return mac;
  }

  // The wait begun above: still waiting, answered, or gone (none begun, or
  // another command took its place).
  static Wait WaitState(const Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    std::lock_guard lock(t.wait_mutex_);
    if (t.waiting_.empty() || !Same(t.waiting_.back()->signature, kind, count_byte, first_word)) return Wait::None;
    return t.waiting_.back()->done ? Wait::Done : Wait::Waiting;
  }

  // Whether any command waits for a reply of this kind, count and first
  // word now.
  static bool Awaits(const Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    std::lock_guard lock(t.wait_mutex_);
    return std::any_of(t.waiting_.begin(), t.waiting_.end(), [&](const Transport::Pending* p) {
      return !p->done && !p->abandoned && Same(p->signature, kind, count_byte, first_word);
    });
  }

  // The wait ends, as when its command returns: a reply that did not come
  // stays owed to it. True when it was answered.
  static bool EndWait(Transport& t) {
    std::lock_guard lock(t.wait_mutex_);
    if (t.waiting_.empty()) return false;
    const bool answered = t.waiting_.back()->done;
    if (!answered) {
      for (auto& o : t.outstanding_)
        if (o.id == t.waiting_.back()->id) o.awaited = false;
    }
    t.waiting_.pop_back();
    return answered;
  }

  // A command of this signature gave up just now: its reply is owed.
  static void Owe(Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    static CommandFrame scratch;
    const uint8_t* command = BuildCommand(scratch, kind, count_byte, first_word, nullptr, 0);
    std::lock_guard lock(t.wait_mutex_);
    t.TrackLocked(Transport::SignatureOf(command, kCommandRoom), false, false);
  }

  static size_t Owed(const Transport& t) { return t.owed_replies(); }

  // The commands that SendUnanswered remembered: ids first to last.
  struct Unanswered {
    uint64_t first = 0, last = 0;
  };

  // What `count` sends of this command (one nobody waits for) to a tester
  // that answers none of them leave: each remembered as still to be
  // answered, as far as there is room. Taken in one step: a thousand such
  // sends one by one cost as much as fifty inputs.
  static Unanswered SendUnanswered(Transport& t, const uint8_t* command, size_t length, size_t count) {
    const Transport::Signature signature = Transport::SignatureOf(command, length);
    std::lock_guard send(t.send_mutex_);
    std::lock_guard lock(t.wait_mutex_);
    Unanswered made;
    if (t.abandoned_) return made;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t id = t.TrackLocked(signature, false, false);
      if (id == 0) break;
      if (made.first == 0) made.first = id;
      made.last = id;
    }
    return made;
  }
  // Those of them still remembered forgotten, as if they had never been
  // sent (they were not: no tester holds them).
  static void ForgetUnanswered(Transport& t, Unanswered made) {
    if (made.first == 0) return;
    std::lock_guard lock(t.wait_mutex_);
    std::erase_if(t.outstanding_,
                  [&](const Transport::Outstanding& o) { return o.id >= made.first && o.id <= made.last; });
  }

  // A frame read by the waiting command itself, as it reads one from the
  // adapter: true when it was its reply. Any other frame is the receive
  // path's, which the caller then routes.
  static bool OfferAsCommand(Transport& t, const RxFrame& frame) {
    const bool reply = frame.length >= 14 && LoadBE16(frame.data + 12) == kEtherTypeReply &&
                       t.CheckReply(frame) == ReplyCheck::Unmatched;
    std::lock_guard lock(t.wait_mutex_);
    if (!reply || t.waiting_.empty()) return false;
    const Transport::Completion completion = t.CompleteLocked(frame, Transport::Taker::Command, t.waiting_.back());
    return completion == Transport::Completion::Candidate || completion == Transport::Completion::Fence;
  }

 private:
  // Room for a command of any count of address and value words.
  static constexpr size_t kCommandRoom = 16 + 8 * 256;

  static bool Same(const Transport::Signature& s, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    return s.kind == kind && s.count_byte == count_byte && s.first_word == first_word;
  }

  using CommandFrame = std::array<uint8_t, kCommandRoom>;

  static std::optional<std::vector<uint8_t>> TakeHandedLocked(Transport& t) {
    if (t.handed_.empty()) return std::nullopt;
    std::vector<uint8_t> frame = std::move(t.handed_.front().bytes);
    t.handed_.pop_front();
    return frame;
  }

  // The waiting command begun here.
  static Transport::Pending& Waiter() {
    static Transport::Pending pending;
    return pending;
  }
  // The frame of the waiting command, which a reply's addresses are
  // compared with: one, as one command waits at a time.
  static CommandFrame& WaitingFrame() {
    static CommandFrame frame;
    return frame;
  }
  // The fence behind it.
  static CommandBuffer& FenceFrame() {
    static CommandBuffer frame;
    return frame;
  }

  static const uint8_t* BuildCommand(CommandFrame& frame, uint8_t kind, uint8_t count_byte, uint32_t first_word,
                                     const uint8_t* like, size_t like_length) {
    frame.fill(0);
    StoreBE16(frame.data() + 12, kEtherTypeCommand);
    frame[14] = kind;
    frame[15] = count_byte;
    StoreBE32(frame.data() + 16, first_word);
    if (like) {
      for (size_t i = 1; i < count_byte && 16 + 8 * i + 4 <= like_length; ++i)
        std::memcpy(frame.data() + 16 + 8 * i, like + 16 + 8 * i, 4);
    }
    return frame.data();
  }
};

}  // namespace zt
