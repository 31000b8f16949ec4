// The USB controller inside the tester library: what the tester library's
// ZyTarn-801 path calls, and what the controller's own parts share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "usb_device.h"

namespace zt::usb {

// ---- The tester library's ZyTarn-801 path ----
int32_t SetDeviceType(int32_t type);  // 1 when a device of the type was found
int32_t ConnectToDevice();            // non-zero when the controller opened
int32_t TerminateProcess();
int32_t GetSysVer();                  // bits 0-15 of State().system_version; 1 / 0
int32_t GetSystemInfo(uint8_t* record166);
// Reads `count` EEPROM words from `first`; the data lands from byte 4 of
// the 62-byte record.
int32_t GetEeprom(int32_t first, int32_t count, uint8_t* record);
// 72-byte record of the tester library: u16 first word, u16 count, up to
// 58 data bytes from byte 4.
int32_t SetEeprom(const uint8_t* record72);
int32_t VcxoSetAdjustPpm(uint16_t value);
int32_t VcxoGetAdjustPpm();
// The FPGA range [start, end) of `image` (copied) and a firmware file:
// 0 started, else not started (the ZYRC5G_DOWNLOAD_ codes).
int32_t DownloadFpgaImage(const uint8_t* image, int32_t start, int32_t end);
int32_t DownloadFirmwareFile(const std::string& path);

// ---- Shared by the controller's parts ----
inline constexpr size_t kSystemInfoRecord = 166;

// The progress function of ZyRc5G_Init, called when one is registered.
void CallProgress(int32_t kind, uint8_t percent);

// A worker download runs.
bool DownloadBusy();
// Asks a running worker download to stop and waits for it (at most about
// 5 s, scaled), then closes the device.
void Terminate();
// The tester library's termination: no download left running.
void StopDownloads();
// Asks a running worker download to stop, without waiting for it.
void RequestDownloadsStop();

// Command 15's reply (the system version).
bool ReadSystemVersion(Block& reply);
// Writes the version digits at reply bytes 12, 14, 16, 17, 18 into bits
// 0-15 of `word`.
uint32_t MergeSystemVersion(uint32_t word, const Block& reply);

// The system information record from the replies S (command 13), E1 (EEPROM
// words 32-47), V (command 15) and E2 (EEPROM words 52-57).
void FillSystemInfoRecord(const Block& s, const Block& e1, const Block& v, const Block& e2, uint8_t* record);
int32_t GetSystemInfoRecord(uint8_t* record);

// Pad firmware file: CRC-16/XMODEM over bytes 32 on, little-endian at 0-1,
// and the text "ZyPAD FW" from byte 2.
uint16_t Crc16Xmodem(const uint8_t* data, size_t length);
bool PadFileValid(const std::string& path);

}  // namespace zt::usb
