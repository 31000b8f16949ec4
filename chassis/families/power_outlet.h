// The power outlet's configuration record as the library keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zy::fam {

constexpr size_t kOutletRecordSize = 581;
constexpr int kOutletSlots = 50;

// The record a port starts with: the module's defaults, the accounts,
// passwords, contact, DNS and NTP server from the environment (empty when
// unset).
void WriteDefaultOutletRecord(uint8_t* record, uint16_t chassis, uint8_t slot, uint8_t port);

// Test access: a kept record (false when the port has none) and a reset.
bool OutletRecordForTest(uint16_t chassis, uint8_t slot, uint8_t port, uint8_t* out);
void ClearOutletCacheForTest();

}  // namespace zy::fam
