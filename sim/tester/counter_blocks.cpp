/*
 * Holds one port's counters: a register-like space addressed by byte offset, transmit totals per
 * stream and receive tallies per stream. CountTransmitted and both forms of CountReceived feed
 * them, and the Value and Take methods read them, the latter also clearing. The methods that take
 * mutex_ do the locking; Words, RollSecond and Count expect it to be held already.
 */
#include "counter_blocks.h"

#include <algorithm>
#include <utility>

namespace zemu {

namespace {

constexpr uint64_t k48Bits = (uint64_t(1) << 48) - 1;

// Offsets are in bytes, with one 64-bit counter per four of them, so offsets 4 to 7 all name slot
// 1.
bool InSpace(uint32_t offset) { return offset < kCounterSpaceSize; }

size_t WithFcs(size_t length) { return length + 4; }

}  // namespace

uint64_t PortCounters::Value(uint32_t offset) const {
  if (!InSpace(offset)) return 0;
  std::lock_guard lock(mutex_);
  return space_[offset / 4];
}

uint64_t PortCounters::TakeValue(uint32_t offset) {
  if (!InSpace(offset)) return 0;
  std::lock_guard lock(mutex_);
  // Read and cleared under one lock, so that a frame counted at the same time lands either in the
  // returned value or in the next one.
  return std::exchange(space_[offset / 4], 0);
}

void PortCounters::SetValue(uint32_t offset, uint64_t value) {
  if (!InSpace(offset)) return;
  std::lock_guard lock(mutex_);
  space_[offset / 4] = value;
}

// Streams take two slots, frames and then bytes, so v = 7 is the byte count of stream 3.
uint64_t PortCounters::TxStreamValue(unsigned v) const {
  if (v >= tx_streams_.size()) return 0;
  std::lock_guard lock(mutex_);
  return tx_streams_[v];
}

uint64_t PortCounters::TakeTxStreamValue(unsigned v) {
  if (v >= tx_streams_.size()) return 0;
  std::lock_guard lock(mutex_);
  return std::exchange(tx_streams_[v], 0);
}

uint64_t PortCounters::RxStreamValue(uint32_t offset, Clock::time_point now) {
  if (offset >= kRxStreamAreaSize) return 0;
  std::lock_guard lock(mutex_);
  const RxStreamWords words = Words(offset / kRxStreamStride, now);
  const unsigned k = offset % kRxStreamStride / 4;
  // Each 4-byte step of the offset stands for a pair of words, low half first: k = 5 joins words
  // 10 and 11, the out-of-sequence count.
  return uint64_t(words[2 * k + 1]) << 32 | words[2 * k];
}

uint64_t PortCounters::TakeRxStreamValue(uint32_t offset, Clock::time_point now) {
  if (offset >= kRxStreamAreaSize) return 0;
  const uint64_t value = RxStreamValue(offset, now);
  std::lock_guard lock(mutex_);
  // Taking one value clears the stream's whole tally, including its expected sequence number, so
  // other values needed from it must be read first.
  rx_streams_[offset / kRxStreamStride] = RxStreamTally{};
  if (offset / kRxStreamStride == 0) this_second_ = last_second_ = 0;
  return value;
}

RxStreamWords PortCounters::RxStream(unsigned stream, Clock::time_point now) {
  if (stream >= kRxStreams) return {};
  std::lock_guard lock(mutex_);
  return Words(stream, now);
}

RxStreamWords PortCounters::Words(unsigned stream, Clock::time_point now) {
  // Rolled on reading too, so that the last-second rate falls to 0 when no more frames arrive.
  RollSecond(now);
  const RxStreamTally& s = rx_streams_[stream];
  RxStreamWords words{};
  auto put48 = [&](unsigned low, uint64_t value) {
    // Values too large for 48 bits stay at the maximum instead of wrapping.
    value = std::min(value, k48Bits);
    words[low] = uint32_t(value);
    words[low + 1] = uint32_t(value >> 32);
  };
  put48(0, s.frames);
  put48(2, s.bytes);
  if (stream == 0) {
    const uint32_t c = uint32_t(std::min<uint64_t>(report_latency_ ? s.latency_ticks : last_second_, 0xFFFFFF));
    // The 24-bit value is spread over two words with its top two nibbles swapped: 0xAB1234 gives
    // 0x000BA000 here and 0x1234 in word 8.
    words[6] = ((c >> 16) & 0x0F) << 16 | ((c >> 16) & 0xF0) << 8;
    words[8] = c & 0xFFFF;
  }
  put48(10, s.out_of_sequence);
  // Masked first, so the sum wraps at 48 bits where the other values saturate.
  put48(12, s.latency_sum_ns & k48Bits);
  put48(14, s.latency_max_ns);
  return words;
}

void PortCounters::RollSecond(Clock::time_point now) {
  if (second_start_ == Clock::time_point{}) second_start_ = now;
  const auto elapsed = now - second_start_;
  if (elapsed < std::chrono::seconds(1)) return;
  // After 1.3 s the finished second's count is kept and the new second starts 0.3 s ago; after 2.5
  // s a whole second has passed without a roll, so the last one counted nothing.
  last_second_ = elapsed < std::chrono::seconds(2) ? this_second_ : 0;
  this_second_ = 0;
  second_start_ = now - elapsed % std::chrono::seconds(1);
}

void PortCounters::CountTransmitted(uint16_t stream, size_t length) { CountTransmitted(stream, length, 1); }

void PortCounters::CountTransmitted(uint16_t stream, size_t length, uint64_t count) {
  std::lock_guard lock(mutex_);
  space_[kTxFrames / 4] += count;
  space_[kTxBytes / 4] += WithFcs(length) * count;
  // A stream beyond the table counts in the port totals only.
  if (stream < kTxStreams) {
    tx_streams_[2 * stream] += count;
    tx_streams_[2 * stream + 1] += WithFcs(length) * count;
  }
}

void PortCounters::CountReceived(const ReceivedFrame& frame, Clock::time_point now) {
  // A negative latency is taken as 0, since as an unsigned number it would become huge.
  const uint64_t latency = uint64_t(std::max<int64_t>(frame.latency.count(), 0));
  std::lock_guard lock(mutex_);
  Count(frame, 1, latency, latency, now, true);
}

void PortCounters::CountReceived(const ReceivedFrame& frame, uint64_t count, uint64_t latency_sum_ns,
                                 uint64_t latency_max_ns, Clock::time_point now) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  // A group carries a single sequence number, that of its first frame, so order within it is not
  // checked. Sequence 100 with a count of 10 makes 110 the next one expected.
  Count(frame, count, latency_sum_ns, latency_max_ns, now, false);
}

// A frame ends in the first class that fits: error, undersize, oversize or good. Only good frames
// reach the byte count, and only signed ones go on to the stream tallies.
void PortCounters::Count(const ReceivedFrame& frame, uint64_t count, uint64_t latency_sum_ns,
                         uint64_t latency_max_ns, Clock::time_point now, bool check_sequence) {
  switch (frame.error) {
    case FrameError::Crc: space_[kCrcErrors / 4] += count; return;
    case FrameError::Alignment: space_[kAlignmentErrors / 4] += count; return;
    case FrameError::Dribble: space_[kDribbleErrors / 4] += count; return;
    case FrameError::None: break;
  }
  const size_t size = WithFcs(frame.length);
  if (size < kMinFrameWithFcs) {
    space_[kUndersizeFrames / 4] += count;
    return;
  }
  if (size > (frame.vlan_tagged ? kMaxTaggedFrameWithFcs : kMaxFrameWithFcs)) {
    space_[kOversizeFrames / 4] += count;
    return;
  }
  space_[kRxFrames / 4] += count;
  space_[kRxBytes / 4] += size * count;
  if (!frame.has_signature) return;
  space_[kRxTestFrames / 4] += count;
  // Must come before the addition, or the frames would count towards a second that is already
  // over.
  RollSecond(now);
  this_second_ += count;
  if (frame.stream >= kRxStreams) return;
  RxStreamTally& s = rx_streams_[frame.stream];
  s.frames += count;
  s.bytes += size * count;
  // Sequence 0 is accepted as the start of a new run. A jump from 5 to 7 counts once however many
  // frames are missing, and 8 is expected next.
  if (check_sequence && s.seen && frame.sequence != s.next_sequence && frame.sequence != 0) ++s.out_of_sequence;
  s.seen = true;
  s.next_sequence = frame.sequence + count;
  s.latency_sum_ns += latency_sum_ns;
  s.latency_max_ns = std::max(s.latency_max_ns, latency_max_ns);
}

void PortCounters::ReportLatencyTicks(bool on) {
  std::lock_guard lock(mutex_);
  report_latency_ = on;
}

// Words shows this value for stream 0 only, in place of the last second's count, while latency
// reporting is on.
void PortCounters::SetLatencyTicks(uint16_t stream, uint32_t ticks) {
  if (stream >= kRxStreams) return;
  std::lock_guard lock(mutex_);
  rx_streams_[stream].latency_ticks = ticks;
}

// The latency reporting switch and the start of the current second survive; tick values set per
// stream do not.
void PortCounters::ClearAll() {
  std::lock_guard lock(mutex_);
  space_.fill(0);
  tx_streams_.fill(0);
  rx_streams_.fill(RxStreamTally{});
  this_second_ = last_second_ = 0;
}

}  // namespace zemu
