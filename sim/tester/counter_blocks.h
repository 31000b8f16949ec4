// Frame, byte and error counters of one test port, laid out as the
// tester's counter blocks and stream counter tables.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "traffic_engine.h"

namespace zemu {

// Port p's counters live at these bases + p × kPortRegisterStride. Each
// area has a clearing alias at + kClearingAliasOffset: a read there returns
// the value and zeroes it.
inline constexpr uint32_t kCounterBase = 0x42000000;     // blocks A, B and the L registers
inline constexpr uint32_t kTxStreamBase = 0x42300000;
inline constexpr uint32_t kRxStreamBase = 0x42400000;
inline constexpr uint32_t kClearingAliasOffset = 0x40000;
// The high word of the last counter read as a 32-bit register.
inline constexpr uint32_t kCounterLatchRegister = 0x4000002C;
// Writing kClearAllCounters here zeroes every counter of both ports.
inline constexpr uint32_t kCounterControlRegister = 0x40000054;
inline constexpr uint32_t kClearAllCounters = 0x80000000;

// Counter space: 64-bit counters at byte offsets 0-0x3FC from kCounterBase.
// Block A is 42 values from offset 0, block B 12 values from 0xC0.
inline constexpr uint32_t kCounterSpaceSize = 0x400;
inline constexpr unsigned kBlockAValues = 42;
inline constexpr uint32_t kBlockBOffset = 0xC0;
inline constexpr unsigned kBlockBValues = 12;
constexpr uint32_t BlockA(unsigned value) { return 4 * value; }

inline constexpr uint32_t kDribbleErrors = BlockA(6);
inline constexpr uint32_t kAlignmentErrors = BlockA(7);
inline constexpr uint32_t kCrcErrors = BlockA(8);
inline constexpr uint32_t kUndersizeFrames = BlockA(9);
inline constexpr uint32_t kOversizeFrames = BlockA(10);
inline constexpr uint32_t kRxFrames = BlockA(11);           // good frames
inline constexpr uint32_t kRxTestFrames = BlockA(30);       // good frames of test streams (loss)
inline constexpr uint32_t kRxBytes = 0x100;                 // good frames, FCS included
inline constexpr uint32_t kTxFrames = 0x200;
inline constexpr uint32_t kTxBytes = 0x300;                 // FCS included
inline constexpr uint32_t kCollisions = 0x304;

// Tx streams: 64 streams × (frames, bytes), value v at offset 4v.
inline constexpr unsigned kTxStreams = 64;
inline constexpr uint32_t kTxStreamAreaSize = 4 * 2 * kTxStreams;
// Rx streams: 128 streams of 16 words, one 64-bit value (two words) per
// 4 bytes of address, so stream s covers offsets 32s to 32s + 31.
inline constexpr unsigned kRxStreams = 128;
inline constexpr unsigned kRxStreamWords = 16;
inline constexpr uint32_t kRxStreamStride = 32;
inline constexpr uint32_t kRxStreamAreaSize = kRxStreamStride * kRxStreams;

// Sizes (FCS included) outside these limits count as under- or oversize.
inline constexpr size_t kMinFrameWithFcs = 64;
inline constexpr size_t kMaxFrameWithFcs = 1518;
inline constexpr size_t kMaxTaggedFrameWithFcs = 1522;

// Errors a test frame is marked with (a veth carries no FCS, so the sender
// marks them in the frame's signature).
enum class FrameError : uint8_t { None = 0, Crc = 1, Dribble = 2, Alignment = 3 };

struct ReceivedFrame {
  size_t length = 0;  // without FCS
  bool vlan_tagged = false;
  bool has_signature = false;
  FrameError error = FrameError::None;
  uint16_t stream = 0;
  uint64_t sequence = 0;
  std::chrono::nanoseconds latency{0};
};

// The words of one Rx stream, as the counting mode of the host's loss test
// lays them out:
//   W0/W1   frames (48 bits, low word first)     W2/W3   bytes (48 bits)
//   W6, W8  stream 0 only: frames the port received in the last whole
//           second (or, with ReportLatencyTicks, the latency of the stream's
//           latest frame in 0.04 us ticks, 0 before any), c: byte 25 =
//           (c >> 16) & 0x0F, high nibble of byte 26 = (c >> 16) & 0xF0,
//           bytes 34-35 = c & 0xFFFF
//   W10/W11 frames out of sequence (48 bits)
//   W12/W13 latency sum in ns (48 bits)        W14/W15 highest latency in ns
using RxStreamWords = std::array<uint32_t, kRxStreamWords>;

// Thread-safe: the traffic engine counts while commands read and clear.
class PortCounters {
 public:
  using Clock = std::chrono::steady_clock;

  // Counter space (offset from kCounterBase, multiple of 4 below 0x400).
  uint64_t Value(uint32_t offset) const;
  uint64_t TakeValue(uint32_t offset);  // value, then zero
  void SetValue(uint32_t offset, uint64_t value);

  // Tx stream value v (stream v / 2; frames when v is even, else bytes).
  uint64_t TxStreamValue(unsigned v) const;
  uint64_t TakeTxStreamValue(unsigned v);

  // The 64-bit value at `offset` of the Rx stream area (words 2k and 2k+1
  // of stream offset / 32, k = offset % 32 / 4).
  uint64_t RxStreamValue(uint32_t offset, Clock::time_point now);
  // A clearing read anywhere in a stream zeroes the whole stream.
  uint64_t TakeRxStreamValue(uint32_t offset, Clock::time_point now);
  RxStreamWords RxStream(unsigned stream, Clock::time_point now);

  void CountTransmitted(uint16_t stream, size_t length);  // length without FCS
  void CountReceived(const ReceivedFrame& frame, Clock::time_point now);
  // `count` frames alike at once, for engines that model traffic instead of
  // carrying it. Received frames continue their stream's sequence from
  // frame.sequence; the latency of all of them adds up to latency_sum_ns.
  void CountTransmitted(uint16_t stream, size_t length, uint64_t count);
  void CountReceived(const ReceivedFrame& frame, uint64_t count, uint64_t latency_sum_ns,
                     uint64_t latency_max_ns, Clock::time_point now);

  void ClearAll();

  // Stream 0's words 6 and 8 carry the latest latency instead of the
  // frames of the last second (what a latency-measuring receiver reports).
  void ReportLatencyTicks(bool on);
  // The latency of the stream's latest received frame, in 0.04 us ticks.
  void SetLatencyTicks(uint16_t stream, uint32_t ticks);

 private:
  struct RxStreamTally {
    uint64_t frames = 0, bytes = 0, out_of_sequence = 0, latency_sum_ns = 0, latency_max_ns = 0;
    uint32_t latency_ticks = 0;
    uint64_t next_sequence = 0;
    bool seen = false;
  };
  void RollSecond(Clock::time_point now);  // mutex_ held
  void Count(const ReceivedFrame& frame, uint64_t count, uint64_t latency_sum_ns, uint64_t latency_max_ns,
             Clock::time_point now, bool check_sequence);  // mutex_ held
  RxStreamWords Words(unsigned stream, Clock::time_point now);  // mutex_ held

  mutable std::mutex mutex_;
  std::array<uint64_t, kCounterSpaceSize / 4> space_{};
  std::array<uint64_t, 2 * kTxStreams> tx_streams_{};
  std::array<RxStreamTally, kRxStreams> rx_streams_{};
  // Test frames per second, for the rate the host watches.
  Clock::time_point second_start_{};
  uint64_t this_second_ = 0;
  uint64_t last_second_ = 0;
  bool report_latency_ = false;
};

}  // namespace zemu
