// (being written: library life cycle)
#include "ZyTarn301API.h"
#include "device_info.h"
#include "events.h"

extern "C" {
ZYTARN_API int32_t ZyTarn301_SYS_Init(ZyTarn301_HostCallback callback, uint8_t) {
  zt::SetHostCallback(callback);
  zt::ResetDeviceData();
  return 1;
}
ZYTARN_API int32_t ZyTarn301_SYS_DetectZyTarn301Device(char*) { return 0; }
ZYTARN_API int32_t ZyTarn301_SYS_GetAdapterName(char*) { return 0; }
ZYTARN_API int32_t ZyTarn301_SYS_ConnectToZyTarn301Device(void) { return 0; }
ZYTARN_API int32_t ZyTarn301_SYS_ChangeToPGMode(void) { return 0; }
ZYTARN_API int32_t ZyTarn301_SYS_ChangeToTAPMode(void) { return 0; }
ZYTARN_API int32_t ZyTarn301_SYS_SetNICMode(int32_t, int32_t) { return 0; }
ZYTARN_API int32_t ZyTarn301_SYS_TerminateProcess(void) { return 1; }
ZYTARN_API int32_t ZyTarn301_Has_PIC24(void) { return 0; }
}
