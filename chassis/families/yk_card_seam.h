// Test access: the port list gives each port a one-byte card type, so no
// entry ever holds the 16-bit card type of a Yk model. Tests write one in
// here to reach the model families. Not exported.
#pragma once

#include <cstdint>

namespace zy::fam {

// Writes `card_type` into the port's entry; false when the port is unknown.
bool SetPortCardTypeForTest(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t card_type);

}  // namespace zy::fam
