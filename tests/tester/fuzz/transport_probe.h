// The transport's receive side driven on the caller's thread: the adapter
// taken without a receive thread, a waiting command and owed replies set up
// directly, and a frame offered the way a command that reads its own reply
// offers it. For the frame fuzzer, which runs without the library's threads
// to reach many inputs a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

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

  // As a new connection starts: nothing waits, nothing is owed.
  static void Reset(Transport& t) {
    std::lock_guard lock(t.wait_mutex_);
    t.pending_.reset();
    t.owed_.clear();
    t.abandoned_ = false;
    t.handed_.reset();
    t.reader_ = Transport::Reader::None;
    t.receiver_paused_ = false;
  }

  // A command of this kind, count and first word waits for its reply
  // (copied to `out` unless null); `abandoned`: its wait was called off.
  static void BeginWait(Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word, Reply* out,
                        bool abandoned) {
    std::lock_guard lock(t.wait_mutex_);
    t.pending_ = Transport::Pending{Transport::Signature{kind, count_byte, first_word}, out};
    t.pending_->abandoned = abandoned;
  }

  // The wait begun above: still waiting, answered, or gone (none begun, or
  // another command took its place).
  static Wait WaitState(const Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    std::lock_guard lock(t.wait_mutex_);
    if (!t.pending_ || t.pending_->signature != Transport::Signature{kind, count_byte, first_word})
      return Wait::None;
    return t.pending_->done ? Wait::Done : Wait::Waiting;
  }

  // Whether any command waits for a reply of this signature now.
  static bool Awaits(const Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    std::lock_guard lock(t.wait_mutex_);
    return t.pending_ && !t.pending_->done && !t.pending_->abandoned &&
           t.pending_->signature == Transport::Signature{kind, count_byte, first_word};
  }

  // The wait ends, as when its command returns.
  static void EndWait(Transport& t) {
    std::lock_guard lock(t.wait_mutex_);
    t.pending_.reset();
  }

  // A command of this signature gave up just now: its reply is owed.
  static void Owe(Transport& t, uint8_t kind, uint8_t count_byte, uint32_t first_word) {
    std::lock_guard lock(t.wait_mutex_);
    if (t.owed_.size() >= Transport::kMaxOwedReplies) t.owed_.pop_front();
    t.owed_.push_back(
        {{kind, count_byte, first_word}, std::chrono::steady_clock::now() + Transport::kOwedReplyLimit});
  }

  static size_t Owed(const Transport& t) { return t.owed_replies(); }

  // A frame read by the waiting command itself, as it reads one from the
  // adapter: true when it was its reply. Any other frame is the receive
  // path's, which the caller then routes.
  static bool OfferAsCommand(Transport& t, const RxFrame& frame) {
    const bool reply = frame.length >= 14 && LoadBE16(frame.data + 12) == kEtherTypeReply &&
                       t.CheckReply(frame) == ReplyCheck::Unmatched;
    std::lock_guard lock(t.wait_mutex_);
    return reply && t.pending_ && t.CompleteLocked(frame, Transport::Taker::Command) ==
                                      Transport::Completion::Accepted;
  }
};

}  // namespace zt
