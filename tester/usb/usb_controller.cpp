/*
 * Connects the exported control functions, under their two sets of names, to the one Device
 * object, and gives the rest of the program plain wrappers in zt::usb that call those exports. It
 * also holds the progress callback that long commands report through and merges the device's
 * version reply into the shared system_version word. Both are atomics, so they can be set and read
 * from different threads without a lock.
 */
#include "usb_controller.h"

#include <atomic>
#include <cstring>

#include "library_state.h"
#include "utf8.h"
#include "zy_usb_api.h"

namespace zt::usb {

namespace {

std::atomic<ZyRc5G_ProgressCallback> g_progress{nullptr};

// The library's version text (at most 15 characters).
constexpr char kDllVersion[] = "1.0.0";
// sizeof counts the terminating zero, which GetDllVersion copies too.
static_assert(sizeof kDllVersion <= ZYRC5G_DLL_VERSION_SIZE);

// The mask turns a zero byte or a space into 0, so blank positions count as no digit.
uint32_t Digit(uint8_t character) { return uint32_t(character - 0x30) & 0xF; }

}  // namespace

void CallProgress(int32_t kind, uint8_t percent) {
  // The pointer refers to this call's own parameter, so a callback must copy the value before it
  // returns.
  if (auto progress = g_progress.load()) progress(kind, &percent, 1);
}

uint32_t MergeSystemVersion(uint32_t word, const Block& r) {
  const uint32_t build = (Digit(r[16]) * 100 + Digit(r[17]) * 10 + Digit(r[18])) & 0xFF;
  // Characters 1, 2 and 034 give 0x1222, since 34 is 0x22. The upper 16 bits of word pass through
  // unchanged.
  return (word & 0xFFFF0000u) | Digit(r[12]) << 12 | Digit(r[14]) << 8 | build;
}

int32_t SetDeviceType(int32_t type) { return ZyTarn801_SYS_SetDeviceType(type); }
int32_t ConnectToDevice() { return ZyTarn801_SYS_ConnectToDevice(); }
int32_t TerminateProcess() {
  Terminate();
  return 1;
}
int32_t GetSysVer() { return ZT8_GetSysVer(); }
int32_t GetSystemInfo(uint8_t* record166) { return GetSystemInfoRecord(record166); }
int32_t GetEeprom(int32_t first, int32_t count, uint8_t* record) { return ZyRc5G_GetEeprom(first, count, record); }

// Spreads the packed record into the export's layout, where the count sits at byte 4 and the data
// at byte 10; the bytes between stay zero.
int32_t SetEeprom(const uint8_t* record72) {
  if (!record72) return 0;
  ZyRc5G_EepromBlock block{};
  std::memcpy(block.bytes, record72, 2);       // word offset
  std::memcpy(block.bytes + 4, record72 + 2, 2);  // word count
  std::memcpy(block.bytes + 10, record72 + 4, 58);
  return ZyRc5G_SetEeprom(block);
}

int32_t VcxoSetAdjustPpm(uint16_t value) { return ZyRc5G_VCXO_SetAdjustPPM(value); }
int32_t VcxoGetAdjustPpm() { return ZyRc5G_VCXO_GetAdjustPPM(); }

}  // namespace zt::usb

using namespace zt::usb;

extern "C" {

ZYTARN_API int16_t ZyRc5G_SetDeviceType(int32_t type) { return int16_t(Device().SetDeviceType(type)); }
ZYTARN_API int16_t ZyTarn801_SYS_SetDeviceType(int32_t type) { return ZyRc5G_SetDeviceType(type); }
ZYTARN_API int16_t ZyRc5G_SelectDevice(int32_t type) { return int16_t(Device().Select(type)); }
ZYTARN_API int16_t ZyTarn801_SYS_SelectDevice(int32_t type) { return ZyRc5G_SelectDevice(type); }
ZYTARN_API int16_t ZyRc5G_ConnectToZyRc5GDevice(void) { return int16_t(Device().Connect()); }
ZYTARN_API int16_t ZyTarn801_SYS_ConnectToDevice(void) { return ZyRc5G_ConnectToZyRc5GDevice(); }
ZYTARN_API int16_t ZyRc5G_FindZyRc5GDevice(void) { return int16_t(Device().Find()); }
ZYTARN_API int16_t ZyTarn801_SYS_FindDevice(void) { return ZyRc5G_FindZyRc5GDevice(); }
ZYTARN_API void ZyRc5G_TerminateProcess(void) { Terminate(); }
ZYTARN_API void ZyTarn801_SYS_TerminateProcess(void) { Terminate(); }

ZYTARN_API int32_t ZyRc5G_Init(ZyRc5G_ProgressCallback progress) {
  // A null callback is refused and the one already registered stays in force.
  if (!progress) return 0;
  g_progress.store(progress);
  return 1;
}

ZYTARN_API int32_t ZyRc5G_GetDllVersion(char* text) {
  if (!text) return 0;
  std::memcpy(text, kDllVersion, sizeof kDllVersion);
  return 1;
}

ZYTARN_API int16_t ZT8_GetSysVer(void) {
  Block reply;
  if (!ReadSystemVersion(reply)) return 0;
  auto& word = zt::State().system_version;
  uint32_t old = word.load();
  // A failed exchange reloads old, so the merge is redone on the current word and a concurrent
  // change to its upper half is kept.
  while (!word.compare_exchange_weak(old, MergeSystemVersion(old, reply))) {
  }
  return 1;
}

}  // extern "C"
