// Capture engine: the capture-forward reports of the tester, the capture
// records and queues, the stored-capture read-back and instant forwarding,
// and the records the host program reads (capture_buffer).
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace zt

namespace zt {

// The auto-reply switch of a port: bit 24 of its receive control word
// (0x410000C0) set to `on` and written. False when the write failed.
bool SetAutoReplyReceiveBit(int port, bool on);

}  // namespace zt
