// Waiting without freezing the host: the library has no message queue, so a
// host on a GUI thread registers a pump hook that the library's waits call.
#pragma once

#include <cstdint>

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

}  // namespace zt
