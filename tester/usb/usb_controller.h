// What the tester library needs of the USB controller path of the
// ZyTarn-801. Until the USB controller library exists no controller is
// ever found: the probes fail and the ZyTarn-801 cannot be connected.
#pragma once

#include <cstdint>

namespace zt::usb {

int32_t SetDeviceType(int32_t type);  // 1 for a type in 1-4
int32_t ConnectToDevice();            // non-zero when a controller answered
int32_t TerminateProcess();
int32_t GetSysVer();                  // fills State().system_version; 1 / 0
int32_t GetSystemInfo(uint8_t* record166);
// Reads `count` EEPROM words from `first`; the data lands from byte 4 of
// the 62-byte record.
int32_t GetEeprom(int32_t first, int32_t count, uint8_t* record);
// 72-byte record: u16 first word, u16 count, up to 58 data bytes.
int32_t SetEeprom(const uint8_t* record72);
int32_t VcxoSetAdjustPpm(uint16_t value);
int32_t VcxoGetAdjustPpm();

}  // namespace zt::usb
