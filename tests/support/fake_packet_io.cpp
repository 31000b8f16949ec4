/*
 * Stands in for a network adapter in memory. What the library sends is recorded and handed to the
 * test's responder, whose answers join a queue sorted by due time; the receive calls take frames
 * from its front once they are due. One mutex guards this shared state, and a condition variable
 * wakes a waiting reader when a frame is queued or an interrupt is raised.
 */
#include "fake_packet_io.h"

#include <algorithm>
#include <utility>

#include "transport.h"

namespace testsupport {

void FakePacketIo::Shared::Inject(Bytes frame, std::chrono::microseconds delay, bool in_order) {
  std::lock_guard lock(mutex);
  Queued q{std::chrono::steady_clock::now() + delay, std::move(frame)};
  // With the last queued frame due in 50 ms, an in-order one asked for in 10 ms also becomes due
  // in 50 ms.
  if (in_order && !inbound.empty()) q.due = std::max(q.due, inbound.back().due);
  // upper_bound places a frame behind those with the same due time, so ties leave in the order
  // they were queued. Next and Holds look at the front only and rely on this sorting.
  auto at = std::upper_bound(inbound.begin(), inbound.end(), q.due,
                             [](auto due, const Queued& e) { return due < e.due; });
  inbound.insert(at, std::move(q));
  cv.notify_all();
}

namespace {

// The library's fences: the revision register read first, then the
// revision or the system id in every other pair; they only mark where a
// command's reply may lie. A host's read of those registers in another
// layout is no fence.
uint32_t Word(const Bytes& f, size_t at) {
  return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) | f[at + 3];
}

bool IsFenceFrame(const Bytes& f) {
  constexpr uint32_t kRevision = zt::Transport::kFenceRegister | 0x80000000u;
  constexpr uint32_t kSystemId = zt::Transport::kFencePatternRegister | 0x80000000u;
  // The size tests must stay ahead of Word, which checks no bounds. Pairs are 8 bytes from offset
  // 16 on, so pair 1 has its address at offset 24.
  if (f.size() < 16 || f[12] != 0xFF || f[13] != 0x03 || f[14] != 0 || f[15] != zt::Transport::kFencePairs ||
      f.size() < 16 + 8 * size_t(f[15]) || Word(f, 16) != kRevision)
    return false;
  for (size_t i = 1; i < f[15]; ++i)
    if (Word(f, 16 + 8 * i) != kRevision && Word(f, 16 + 8 * i) != kSystemId) return false;
  return true;
}

}  // namespace

std::vector<Bytes> FakePacketIo::Shared::Sent() {
  std::lock_guard lock(mutex);
  std::vector<Bytes> out;
  for (const Bytes& f : sent)
    if (!IsFenceFrame(f)) out.push_back(f);
  return out;
}

std::vector<Bytes> FakePacketIo::Shared::SentWithFences() {
  std::lock_guard lock(mutex);
  return sent;
}

std::vector<std::string> FakePacketIo::Shared::Filters() {
  std::lock_guard lock(mutex);
  return filters;
}

bool FakePacketIo::SetFilter(const std::string& expression) {
  std::lock_guard lock(shared_->mutex);
  shared_->filters.push_back(expression);
  return !shared_->refuse_filters;
}

void FakePacketIo::Shared::SetResponder(Responder r) {
  std::lock_guard lock(mutex);
  responder = std::move(r);
}

bool FakePacketIo::Send(const uint8_t* frame, size_t length) {
  Bytes bytes(frame, frame + length);
  Responder responder;
  {
    std::lock_guard lock(shared_->mutex);
    // A refused send is neither recorded nor answered.
    if (shared_->fail_sends) return false;
    shared_->sent.push_back(bytes);
    // The responder is copied here and called after the lock is released: Inject takes the same
    // mutex, which is not recursive, so calling it in this block would deadlock.
    responder = shared_->responder;
  }
  if (responder)
    for (auto& answer : responder(bytes)) shared_->Inject(std::move(answer.frame), answer.delay, answer.in_order);
  return true;
}

zt::RxStatus FakePacketIo::Receive(zt::RxFrame& frame) { return Next(frame, shared_->read_timeout); }

zt::RxStatus FakePacketIo::ReceiveWithin(zt::RxFrame& frame, std::chrono::microseconds timeout) {
  {
    std::lock_guard lock(shared_->mutex);
    // The exchange clears the flag, so one bounded receive fails and the next works again. Receive
    // goes straight to Next and leaves the flag alone.
    if (std::exchange(shared_->fail_next_bounded_receive, false)) return zt::RxStatus::Error;
  }
  return Next(frame, timeout);
}

zt::RxStatus FakePacketIo::Next(zt::RxFrame& frame, std::chrono::microseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // Coming back for another frame means the reader is done with the previous one, so Holds stops
  // counting it.
  shared_->taken = false;
  // The adapter's own read timeout caps the wait: at the default 20 ms, a call that allows 500 ms
  // still gives up after 20 ms.
  const auto give_up =
      std::chrono::steady_clock::now() + std::min<std::chrono::microseconds>(timeout, shared_->read_timeout);
  for (;;) {
    if (shared_->interrupted) {
      // The flag stays set until a receive consumes it, so an interrupt raised while nobody waits
      // still ends the next call.
      shared_->interrupted = false;
      return zt::RxStatus::Interrupted;
    }
    if (shared_->fail_receive) return zt::RxStatus::Error;
    auto now = std::chrono::steady_clock::now();
    if (!shared_->inbound.empty() && shared_->inbound.front().due <= now) {
      // The caller gets a pointer into current_, so the bytes last only until a later receive
      // replaces them.
      current_ = std::move(shared_->inbound.front().frame);
      shared_->inbound.pop_front();
      shared_->taken = true;
      frame.data = current_.data();
      frame.length = current_.size();
      frame.seconds = 1;
      frame.microseconds = 2;
      return zt::RxStatus::Frame;
    }
    // Tested after the queue, so even a zero timeout delivers a frame that is already due.
    if (now >= give_up) return zt::RxStatus::Timeout;
    // Sleep until the deadline or the first due time, whichever is sooner. Each wake-up repeats
    // all the checks, so a spurious one does no harm.
    auto wake = give_up;
    if (!shared_->inbound.empty()) wake = std::min(wake, shared_->inbound.front().due);
    shared_->cv.wait_until(lock, wake);
  }
}

bool FakePacketIo::Holds() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->taken ||
         (!shared_->inbound.empty() && shared_->inbound.front().due <= std::chrono::steady_clock::now());
}

void FakePacketIo::Interrupt() {
  std::lock_guard lock(shared_->mutex);
  shared_->interrupted = true;
  shared_->cv.notify_all();
}

}  // namespace testsupport
