// A checked view of one reply's words for the reply decoders. The receive
// path builds it only after the frame proved long enough for its kind and
// count, so the accessors below stay inside the frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_order.h"

namespace zt {

struct ReplyView {
  uint8_t kind = 0;
  uint8_t count_byte = 0;
  const uint8_t* words = nullptr;  // byte 16 of the frame
  size_t word_count = 0;           // 32-bit words present from byte 16
  uint32_t seconds = 0;
  uint32_t microseconds = 0;

  // Word i from byte 16 (0 beyond the frame, which the checks rule out).
  uint32_t Word(size_t i) const { return i < word_count ? LoadBE32(words + 4 * i) : 0; }
  // Pairs replies: address and value of pair k.
  uint32_t Address(size_t k) const { return Word(2 * k); }
  uint32_t P(size_t k) const { return Word(2 * k + 1); }
  // Sequential replies: data word i after the start address.
  uint32_t W(size_t i) const { return Word(1 + i); }
};

}  // namespace zt
