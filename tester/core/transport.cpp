#include "transport.h"

#include <algorithm>
#include <cstring>
#include <future>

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

}  // namespace

Transport::~Transport() { Close(); }

void Transport::Open(std::unique_ptr<PacketIo> io, FrameHandler on_frame, ErrorHandler on_error) {
  Close();
  if (!on_frame) {
    on_frame = [this](const RxFrame& frame) {
      if (IsReply(frame)) OfferReply(frame);
    };
  }
  std::promise<void> started;
  auto running = started.get_future();
  {
    std::lock_guard lock(io_mutex_);
    io_ = std::shared_ptr<PacketIo>(std::move(io));
    receive_stop_ = false;
    receive_thread_ = std::thread([this, io = io_, on_frame = std::move(on_frame), on_error = std::move(on_error),
                                   started = std::move(started)]() mutable {
      started.set_value();
      ReceiveLoop(io, on_frame, on_error);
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
    thread = std::move(receive_thread_);
  }
  receive_stop_ = true;
  if (io) io->Interrupt();
  if (thread.joinable()) thread.join();
  ResetReplyWait();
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

void Transport::ReceiveLoop(const std::shared_ptr<PacketIo>& io, const FrameHandler& on_frame,
                            const ErrorHandler& on_error) {
  bool error_reported = false;
  while (!receive_stop_) {
    RxFrame frame;
    switch (io->Receive(frame)) {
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
  std::lock_guard command(command_mutex_);
  {
    std::lock_guard lock(wait_mutex_);
    pending_ = Pending{frame[14], frame[15], LoadBE32(frame + 16), reply};
  }

  result.sent = SendRawFrame(frame, length);
  std::unique_lock lock(wait_mutex_);
  if (result.sent) {
    reply_arrived_.wait_for(lock, reply_wait_.load(), [this] { return pending_->done || pending_->abandoned; });
    result.replied = pending_->done;
  }
  pending_.reset();
  return result;
}

bool Transport::SendCommandNoWait(const uint8_t* frame, size_t length) {
  // A command that waits keeps its wait: replies are matched, not shared.
  return SendRawFrame(frame, length);
}

void Transport::ResetReplyWait() {
  std::unique_lock lock(wait_mutex_);
  if (!pending_) return;
  pending_->abandoned = true;
  lock.unlock();
  reply_arrived_.notify_one();
}

ReplyCheck Transport::CheckReply(const RxFrame& frame) const {
  if (frame.length < kHeaderLength || frame.length > kMaxReplyLength) {
    LogDropped("bad length", frame);
    return ReplyCheck::Malformed;
  }
  const uint8_t kind = frame.data[14];
  const uint8_t count_byte = frame.data[15];
  if (!ReplyHeaderValid(kind, count_byte)) {
    // Unknown kinds are not ours to judge; bad counts of known kinds are.
    if (kind > ZT3_KindSeqRead64) return ReplyCheck::Unmatched;
    LogDropped("count out of range", frame);
    return ReplyCheck::Malformed;
  }
  if (frame.length < RequiredReplyLength(ZT3_Kind(kind), CountFromByte(ZT3_Kind(kind), count_byte))) {
    LogDropped("shorter than its kind and count", frame);
    return ReplyCheck::Malformed;
  }
  std::lock_guard lock(wait_mutex_);
  if (peer_mac_ && *peer_mac_ != SourceOf(frame)) {
    LogDropped("foreign source", frame);
    return ReplyCheck::Foreign;
  }
  return ReplyCheck::Unmatched;
}

ReplyCheck Transport::OfferReply(const RxFrame& frame) {
  if (ReplyCheck check = CheckReply(frame); check != ReplyCheck::Unmatched) return check;
  const uint8_t kind = frame.data[14];
  const uint8_t count_byte = frame.data[15];
  std::unique_lock lock(wait_mutex_);
  if (!pending_ || pending_->done || pending_->abandoned || pending_->kind != kind ||
      pending_->count_byte != count_byte || pending_->first_word != LoadBE32(frame.data + 16)) {
    return ReplyCheck::Unmatched;
  }
  if (!peer_mac_) peer_mac_ = SourceOf(frame);
  if (Reply* out = pending_->out) {
    std::memcpy(out->bytes.data(), frame.data, frame.length);
    out->length = frame.length;
    out->seconds = frame.seconds;
    out->microseconds = frame.microseconds;
  }
  pending_->done = true;
  // Woken after the unlock, the waiter finds the mutex free.
  lock.unlock();
  reply_arrived_.notify_one();
  return ReplyCheck::Accepted;
}

Transport& TheTransport() {
  static Transport transport;
  return transport;
}

}  // namespace zt
