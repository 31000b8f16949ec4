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
