// Capture engine: the capture-forward reports of the tester, the capture
// records and queues, the stored-capture read-back and instant forwarding,
// and the records the host program reads (capture_buffer).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "register_shadows.h"
#include "reply_view.h"

namespace zt {

// Receive thread: every capture-forward report (02 5E C1 0D 11 00 02 5E C1
// 0D 11 ..., longer than 16 bytes).
void OnCaptureForwardFrame(const uint8_t* frame, size_t length);

// Reply processor: the paired read of the port's capture status registers
// (0x41000024 and 0x41000028, + port x 0x2000000).
void OnCaptureCountReply(int port, const ReplyView& reply);

// Counter poll: the capture count word (0x41000028 + port) read with the
// port's counters. Arms the fetch of a capture of mode 2 and the auto-stop.
void OnPolledCaptureCount(int port, uint32_t capture_count_word);

// True while the port forwards every captured frame at once (bit 8 of its
// receive control word): the poll then leaves the capture count alone.
bool InstantForwardOn(int port);

// One step of the replay poll: writes one block command for the next port
// with blocks to replay. Returns false when no port had blocks.
bool ReplayPollStep();

// The counter poll's tick: moves once per poll cycle; reply threads yield
// when it moves.
void AdvanceCounterPollTick();
uint32_t CounterPollTick();

// Library start: every record idle, no blocks, replay modes 0.
void ResetCaptureState();

// Termination: ends every capture path (sets the terminate flags, joins
// capture and reply threads) and empties capture_buffer.
void StopCapturePaths();
// The same, without waiting for any thread or emptying anything: the
// threads end by themselves, and the next StopCapturePaths or
// ResetCaptureState joins them and empties the buffers.
void RequestCapturePathsEnd();

// The auto-reply switch of a port: bit 24 of its receive control word
// (0x410000C0) set to `on` and written. False when the write failed.
bool SetAutoReplyReceiveBit(int port, bool on);

// ---- Engine internals shared with the capture exports and the replay ------

inline constexpr int kCaptureIndexes = 3;  // 0 Port A, 1 Port B, 2 both
inline constexpr int kMergedIndex = 2;
inline constexpr size_t kCaptureQueueLimit = 32768;
inline constexpr size_t kReportHeaderLength = 36;  // data of a report starts here
inline constexpr uint32_t kMaxPlainFrameLength = 2032;
inline constexpr uint32_t kInstantForwardBit = 1u << 8;  // receive control word
inline constexpr uint32_t kForwardEnables = 0x71;        // receive control word
inline constexpr uint32_t kCaptureRunningBit = 1u << 31;  // capture control word
inline constexpr uint32_t kJumboBit = 1u << 31;           // receive configuration word


struct CaptureRecord {
  std::atomic<uint32_t> mode{0};        // capture mode of the last start; 0 after a stop
  std::atomic<int32_t> forwarded{0};    // reports queued since the last start
  std::atomic<int32_t> captured{0};     // frames the tester recorded (index 2: both ports)
  std::atomic<int32_t> blocks{0};       // read-back blocks still to request (block_lock)
  std::atomic<int32_t> requested{0};    // frames to read back, 0 = all captured
  std::atomic<bool> auto_stop{false};   // the poll saw an empty capture count while active
  std::atomic<bool> terminate{true};    // no capture active on this index
};

CaptureRecord& Record(int index);

// Capture shadows owned here (+ port x 0x2000000).
struct CaptureShadows {
  std::atomic<uint32_t> capture_control[2] = {0x40000000, 0x40000000};  // 0x410000C8
  std::atomic<uint32_t> merged_receive_control{0};  // index 2's word: bit 8 forwards queue 2 instantly
  std::atomic<uint8_t> tap_capture_mode[3] = {0, 0, 0};  // 2: merged entry
  std::atomic<uint32_t> sdfr_enable[2] = {0xFFFF, 0xFFFF};
  std::atomic<uint32_t> sdfr_control[2] = {0, 0};
};
CaptureShadows& CaptureShadow();
// Connect-time values of the capture shadows (as the register set-up writes).
void ResetCaptureShadows();

// The receive control word of index 0, 1 (register shadow) or 2.
uint32_t ReceiveControl(int index);

// True while TAP mode with a TAP capture mode keeps the port's forward
// enables off.
bool TapCaptureHoldsForwarding(int index);

// Per-port lock around the terminate flag in stops and cancels.
std::mutex& PortLock(int port);

// Capture engine operations behind the exports. Ports as the exports take
// them unless said otherwise.
int32_t StartCapture(int port, uint32_t mode);
int32_t StartInstantForward(int port, uint32_t enable);
int32_t StopCapture(int port);  // 0 or 1
// The stop-and-fetch step: stops the capture, programs the forward header,
// sets the requested count and asks for the capture status registers.
// Requires the port's capture to be idle. 0 or 1.
int32_t StopAndFetch(int port, uint16_t count);
// The next capture count reply of the port (0 or 1) is the one a fetch
// asked for; any other changes nothing. The stop-and-fetch step sets it
// around its read.
void AwaitCaptureCount(int port);
// Cancels the port's capture (0 or 1) and empties its buffer; `log_line`
// for a single port.
void CancelCapture(int port, bool log_line);
// Marks the capture paths usable again after a termination (a host start).
void ReopenCapturePaths();

// The forward header registers and receive control value of a port (0 or 1)
// in one command.
int32_t WriteForwardHeader(int port, uint32_t control, const uint8_t mac1[6], const uint8_t mac2[6],
                           uint32_t word_be);

// Queues (under the capture mutex).
size_t CaptureQueueSize(int index);
void ClearCaptureQueue(int index);

// capture_buffer entry `index` emptied, each record's data released.
void ClearCaptureBuffer(int index);

// Frames a read-back of the index left out (too long without jumbo).
uint32_t CaptureFramesDropped(int index);

// Threads of the capture paths now running (capture and reply threads).
int CaptureThreadsRunning();

// ---- Tests that run the capture paths' work on their own thread ------------

// While held, the capture paths start no thread: every reader counts as
// running (reports queue for it) and a fetch as already asked for. No
// fetch waits for a capture count afterwards.
void HoldCaptureThreadsForTesting(bool hold);
// Does with the reports now queued for the index what its reader thread
// would: records into capture_buffer (a read-back, jumbo pieces joined), or
// while the index forwards instantly, one capture event each.
void DrainCaptureQueueForTesting(int index);

}  // namespace zt
