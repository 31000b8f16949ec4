// One cycle of counter requests: what the poll thread sends about once a
// second. The replies reach the counter tables through the receive path.
#pragma once

#include <cstdint>

namespace zt {

// 255 both ports, 0 Port A, 1 Port B, 254 none.
inline constexpr uint8_t kNoPortPolled = 254;
void SetPollSelector(uint8_t selector);
uint8_t PollSelector();

// The cycle for `selector`, read once by the caller. `with_vcxo`: also ask
// for the oscillator adjustment (the poll does; the one-off read at connect
// does not).
void RunCounterPollCycle(uint8_t selector, bool with_vcxo = true);

}  // namespace zt
