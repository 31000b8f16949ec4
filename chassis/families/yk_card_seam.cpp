/*
 * Overwrites one port entry's card type under the library lock, so later lookups of that port read
 * the new value.
 */
#include "yk_card_seam.h"

#include <mutex>

#include "library.h"

namespace zy::fam {

bool SetPortCardTypeForTest(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t card_type) {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  const int index = FindPortEntry(lib.table, chassis, slot, port);
  if (index < 0) return false;
  lib.table.entries[index].card_type = card_type;
  return true;
}

}  // namespace zy::fam
