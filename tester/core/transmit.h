// Stream entries, transmit configuration and run control of the generator.
#pragma once

#include <cstdint>

namespace zt {

// Entry table and frame memory geometry.
inline constexpr uint32_t kEntriesPerPort = 64;
inline constexpr uint32_t kMaxTemplateBytes = 16384;
inline constexpr uint32_t kMaxTemplateBytes801 = 2048;  // one frame slot of the ZyTarn-801
inline constexpr uint32_t kTemplatePieceWords = 255;

// Back to the state of a freshly connected tester: entry shadows, length
// adjust flags and the transmit register shadows cleared.
void ResetTransmitState();

}  // namespace zt
