#include "usb_controller.h"

namespace zt::usb {

int32_t SetDeviceType(int32_t type) { return type >= 1 && type <= 4 ? 1 : 0; }
int32_t ConnectToDevice() { return 0; }
int32_t TerminateProcess() { return 1; }
int32_t GetSysVer() { return 0; }
int32_t GetSystemInfo(uint8_t*) { return 0; }
int32_t GetEeprom(int32_t, int32_t, uint8_t*) { return 0; }
int32_t SetEeprom(const uint8_t*) { return 0; }
int32_t VcxoSetAdjustPpm(uint16_t) { return 0; }
int32_t VcxoGetAdjustPpm() { return 0; }

}  // namespace zt::usb
