// Waiting without freezing the host: the library has no message queue, so a
// host on a GUI thread registers a pump hook that the library's waits call.
#pragma once

#include <cstdint>
#include <optional>

namespace zt {

// Calls the host's pump hook once, if one is registered.
void PumpMessages();

// Waits `milliseconds`, pumping at least once and then about every 10 ms.
void PumpedSleep(uint32_t milliseconds);

}  // namespace zt

namespace zt {

// The library's fixed waits (seconds-long retries, settling times) scaled by
// the environment variable ZYTARN_TIME_SCALE (default 1; tests shorten them).
uint32_t ScaledMs(uint32_t milliseconds);

// The parsers of the two test settings, in the C locale whatever the host
// set: the time scale (a factor above 0 and up to 1000, else 1) and the
// reply wait in milliseconds (1 to 10000, else nothing).
double ParseTimeScale(const char* text);
std::optional<uint32_t> ParseReplyWaitMs(const char* text);

// The reply wait that the environment variable ZYTARN_REPLY_WAIT_MS asks
// for: tests against an emulator on a loaded machine, whose answers may be
// late by a scheduler's slice, lengthen it. Nothing when it is unset.
std::optional<uint32_t> ReplyWaitMsFromEnvironment();

}  // namespace zt
