// (being written: device information)
#include "device_info.h"

#include "ZyTarn301API.h"

extern "C" {
ZYTARN_API int32_t Tarn_Machine_ID = 0;
ZYTARN_API char Tarn_Module[21] = "ZyTarn-301C";
ZYTARN_API char Tarn_SN[21] = {};
ZYTARN_API uint8_t Tarn_MAC[6] = {};
ZYTARN_API char Tarn_PCB[5] = {};
ZYTARN_API char Tarn_ProductDate[13] = {};
ZYTARN_API int32_t EEPROM_Version = 0;
ZYTARN_API uint8_t Tarn_IsPOF = 0;
ZYTARN_API int32_t Tarn_VCXO_PPM = 0;
ZYTARN_API uint8_t Tarn_MyIPv4[64][4] = {};
ZYTARN_API uint8_t Tarn_ServerIPv4[4] = {};
ZYTARN_API uint8_t Tarn_GatewayIPv4[4] = {};
}

namespace zt {
void ResetDeviceData() {}
bool RequestSystemId() { return false; }
bool ReadDeviceInformation() { return true; }
void OnSystemIdReply(const ReplyView&) {}
void OnVersionReply(const ReplyView&) {}
void OnEepromReply(const ReplyView&) {}
uint8_t EepromCommandNibble() { return 1; }
}  // namespace zt
