// Small port services: loopback, bit-error test, oscillator measurement, the
// SFP setting and its worker threads, host transmission of single frames,
// tiny gap and Rx DI.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

// The largest frame the library sends for the host or its emulated hosts:
// what its receive side keeps of a frame, so that a received frame can
// always be sent back.
inline constexpr size_t kMaxPortFrameLength = 16000;

// Sends one frame out of tester port 0 or 1 through the command adapter.
// Frames longer than 12 bytes carry the port in the two low bits of their
// first source-address byte (01 Port A, 10 Port B); the caller's frame is
// not changed. 1 sent, 0 refused or not sent.
int32_t SendPortFrame(int port, const uint8_t* frame, size_t length);

// Asks running SFP workers to end and joins them (termination). New
// settings may be started again afterwards.
void StopPortServices();
// Ends the SFP workers' waits without waiting for them: the next
// StopPortServices joins them.
void RequestPortServicesStop();

// Back to the values at load: SFP settings and words, host-send modes,
// tiny-gap values. Workers must have been stopped.
void ResetPortServices();

}  // namespace zt
