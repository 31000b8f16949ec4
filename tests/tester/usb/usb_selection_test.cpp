// Device selection, connection, framing on both paths, the library's facts
// and the export roster.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "emulated_usb_device.h"
#include "library_state.h"
#include "pump.h"
#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace {

using namespace zt::usb;
using namespace zt::usb::testing;

// The first scope lives in its own block, so its HID device is gone before the second bus is
// filled. The same type number 4 must then settle on other ids and on the other path.
TEST(UsbSelection, TypeFourTakesTheHidPathForTheManagerAndTheBulkPathForTheAlternative) {
  {
    EmulatedBusScope scope;
    scope.bus().Attach(0x2403, 0x1700, PathKind::Hid);
    EXPECT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
    EXPECT_TRUE(Device().hid_path());
    EXPECT_EQ(Device().vid_pid_text(), "vid_2403&pid_1700");
  }
  EmulatedBusScope scope;
  scope.bus().Attach(0x2403, 0x1688, PathKind::Bulk);
  // This device is attached for the type 1 step below. It sits on the HID path on purpose: after
  // type 1 the ids name this device, yet hid_path() must still report the bulk path chosen by type
  // 4.
  scope.bus().Attach(0x10C4, 0x1101, PathKind::Hid);
  EXPECT_EQ(ZyRc5G_SetDeviceType(4), 1);
  EXPECT_FALSE(Device().hid_path());
  EXPECT_EQ(Device().vid_pid_text(), "vid_2403&pid_1688");
  EXPECT_EQ(Device().product_name(), "Quelvar ZyTarn-801 diagnosis and manager");
  // Types 1-3 never change the path.
  EXPECT_EQ(ZyRc5G_SetDeviceType(1), 1);
  EXPECT_FALSE(Device().hid_path());
  EXPECT_EQ(Device().device_type(), 1);
  EXPECT_EQ(Device().vid_pid_text(), "vid_10c4&pid_1101");
}

// Type 4 is selected first so that there is a known state to compare with. A refused call must
// leave both the stored type and the id text as that selection left them.
TEST(UsbSelection, RefusedAndUnfoundTypesChangeNothing) {
  EmulatedBusScope scope;
  scope.bus().Attach(0x2403, 0x1700, PathKind::Hid);
  ASSERT_EQ(ZyRc5G_SetDeviceType(4), 1);
  // The values lie just outside the range 1 to 4 on either side, plus a negative one. Set and
  // Select must both turn them down.
  for (int type : {0, 5, -1}) {
    EXPECT_EQ(ZyRc5G_SetDeviceType(type), 0) << type;
    EXPECT_EQ(ZyRc5G_SelectDevice(type), 0) << type;
  }
  // No Rc9A attached: the stored type stays in step with the ids.
  EXPECT_EQ(ZyRc5G_SetDeviceType(2), 0);
  EXPECT_EQ(Device().device_type(), 4);
  EXPECT_EQ(Device().vid_pid_text(), "vid_2403&pid_1700");
  // Select reports presence of types 1-3 only, and changes nothing.
  EXPECT_EQ(ZyTarn801_SYS_SelectDevice(4), 0);
  EXPECT_EQ(ZyRc5G_SelectDevice(1), 0);
  // This id pair is what type 3 looks for, so Select(3) now turns to 1 while the selected type
  // remains 4.
  scope.bus().Attach(0x2403, 0x1688, PathKind::Hid);
  EXPECT_EQ(ZyRc5G_SelectDevice(3), 1);
  EXPECT_EQ(Device().device_type(), 4);
}

// No type is set here, so the search uses the ids the object starts with. The 0x10C4/0x1101 device
// satisfies it, and connecting fails until that device is on the bus.
TEST(UsbSelection, FreshObjectSearchesTheRc5GAndConnectsOnlyWhenFound) {
  EmulatedBusScope scope;
  EXPECT_EQ(ZyRc5G_ConnectToZyRc5GDevice(), 0);
  EXPECT_EQ(ZyRc5G_FindZyRc5GDevice(), 0);
  ZyRc5G_TerminateProcess();  // harmless on a closed device
  auto rc5g = scope.bus().Attach(0x10C4, 0x1101, PathKind::Hid);
  EXPECT_EQ(ZyTarn801_SYS_FindDevice(), 1);
  EXPECT_EQ(ZyRc5G_ConnectToZyRc5GDevice(), 1);
  // The channel count is taken on the emulated device itself, so it shows that connecting really
  // opened something and that terminating released it, independent of what the library reports.
  EXPECT_EQ(rc5g->OpenChannels(), 1);
  ZyRc5G_TerminateProcess();
  EXPECT_EQ(rc5g->OpenChannels(), 0);
  EXPECT_FALSE(Device().IsConnected());
}

TEST(UsbSelection, BothPathsCarryTheCommandCodeFirst) {
  for (PathKind kind : {PathKind::Hid, PathKind::Bulk}) {
    EmulatedBusScope scope;
    // The product id has to follow the path, because type 4 finds 0x1700 as HID and 0x1688 as
    // bulk. A mismatched pair would make the selection below fail.
    auto device = scope.bus().Attach(0x2403, kind == PathKind::Hid ? 0x1700 : 0x1688, kind);
    ASSERT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
    ASSERT_EQ(ZyTarn801_SYS_ConnectToDevice(), 1);
    uint32_t value = 0;
    // Plain (run name) and framed (register) commands alike.
    ZyRc5G_RunName name{};
    EXPECT_EQ(ZyRc5G_SetRunName(name), 1);
    EXPECT_EQ(ZyRc5G_ReadReg(0x10, &value), 1);
    EXPECT_EQ(device->FramingErrors(), 0);
    // The count is asserted before indexing. Two calls must give exactly two recorded commands, so
    // a repeated or additional exchange fails here too.
    ASSERT_EQ(device->Commands().size(), 2u);
    // Code 21 belongs to the run name and code 1 to the register read. Finding them at index 0 on
    // both paths shows that any path-specific framing has been removed before the command is
    // recorded.
    EXPECT_EQ(device->Commands()[0][0], 21);
    EXPECT_EQ(device->Commands()[1][0], 1);
  }
}

// Two devices with identical ids both match. The one attached later must get the channel, and the
// earlier one must not be left open by the search.
TEST(UsbSelection, TwoHidDevicesOpenTheLastMatched) {
  EmulatedBusScope scope;
  auto first = scope.bus().Attach(0x2403, 0x1700, PathKind::Hid);
  auto second = scope.bus().Attach(0x2403, 0x1700, PathKind::Hid);
  ASSERT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
  ASSERT_EQ(ZyTarn801_SYS_ConnectToDevice(), 1);
  EXPECT_EQ(first->OpenChannels(), 0);
  EXPECT_EQ(second->OpenChannels(), 1);
}

// The lambda returns the address of its own static counter, which is then incremented, so the
// count stays private to this function and apart from g_b_calls.
void ProgressA(int32_t, uint8_t*, int32_t) { ++*[] { static int n = 0; return &n; }(); }
int g_b_calls = 0;
// A call counts only if it brings a non-null pointer and a length of one, so a wrongly shaped
// progress report leaves the counter unchanged.
void ProgressB(int32_t, uint8_t* percent, int32_t length) {
  if (percent && length == 1) ++g_b_calls;
}

// The second registration replaces the first, and the null call returns 0 without clearing it. The
// count of exactly 1 relies on nothing else having reported through ProgressB earlier in the
// process.
TEST(UsbSelection, InitWithNullKeepsTheRegisteredFunction) {
  EXPECT_EQ(ZyRc5G_Init(ProgressA), 1);
  EXPECT_EQ(ZyRc5G_Init(ProgressB), 1);
  EXPECT_EQ(ZyRc5G_Init(nullptr), 0);
  CallProgress(ZYRC5G_PROGRESS_FPGA, 50);
  EXPECT_EQ(g_b_calls, 1);
}

TEST(UsbSelection, SystemVersionDigitsReplaceTheLowSixteenBitsOnly) {
  EmulatedBusScope scope;
  auto device = scope.bus().Attach(0x2403, 0x1700, PathKind::Hid);
  // Characters 12 and 14 each become one hex digit, and characters 16 to 18 form a decimal number
  // for the low byte. Here '1', '2' and "003" give 0x1203.
  device->system_version[12] = '1';
  device->system_version[14] = '2';
  device->system_version[16] = '0';
  device->system_version[17] = '0';
  device->system_version[18] = '3';
  ASSERT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
  ASSERT_EQ(ZyTarn801_SYS_ConnectToDevice(), 1);
  // Both halves start non-zero: 0xABCD must survive, while 0x9876 must be replaced completely,
  // giving 0xABCD1203.
  zt::State().system_version = 0xABCD9876;
  EXPECT_EQ(ZT8_GetSysVer(), 1);
  EXPECT_EQ(zt::State().system_version.load(), 0xABCD1203u);
  // "255" is cut to 8 bits; a silent device leaves the word alone.
  device->system_version[16] = '2';
  device->system_version[17] = '5';
  device->system_version[18] = '5';
  EXPECT_EQ(ZT8_GetSysVer(), 1);
  EXPECT_EQ(zt::State().system_version.load(), 0xABCD12FFu);
  device->SetSilent(true);
  EXPECT_EQ(ZT8_GetSysVer(), 0);
  EXPECT_EQ(zt::State().system_version.load(), 0xABCD12FFu);
  // The version word is process-wide state, so it is put back to zero for the tests that follow.
  zt::State().system_version = 0;
}

TEST(UsbSelection, SilentDeviceFailsEachExchangeWithinItsAttempts) {
  EmulatedBusScope scope;
  auto device = scope.bus().Attach(0x2403, 0x1700, PathKind::Hid);
  device->SetSilent(true);
  ASSERT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
  ASSERT_EQ(ZyTarn801_SYS_ConnectToDevice(), 1);
  // The 7 is a marker: a failed read must not write through the caller's pointer.
  uint32_t value = 7;
  const auto start = Clock::now();
  EXPECT_EQ(ZyRc5G_ReadReg(1, &value), 0);
  EXPECT_EQ(value, 7u);
  // Each HID read gives up after the (scaled) second.
  EXPECT_EQ(ReadTimeoutMs(), zt::ScaledMs(kReadTimeoutMs));
  EXPECT_EQ(device->LastReadTimeout(), ReadTimeoutMs());
  // One register read makes three attempts on a silent device, each with its own timeout. Even at
  // an unscaled second apiece that is about three seconds, which stays under the five-second limit
  // below.
  EXPECT_EQ(device->ReadTimes().size(), 3u);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST(UsbSelection, VersionTextFitsItsDocumentedBuffer) {
  // The eight extra bytes are a guard zone. They are filled with 0x7F and must still hold it after
  // the call, which shows that nothing was written beyond the documented size.
  char text[ZYRC5G_DLL_VERSION_SIZE + 8];
  std::memset(text, 0x7F, sizeof text);
  EXPECT_EQ(ZyRc5G_GetDllVersion(text), 1);
  // The bounded search returns the full size when no terminator is found, so the "less than" check
  // below also proves that the text is terminated inside its buffer.
  const size_t length = strnlen(text, ZYRC5G_DLL_VERSION_SIZE);
  EXPECT_LT(length, size_t(ZYRC5G_DLL_VERSION_SIZE));
  EXPECT_GT(length, 0u);
  for (size_t i = ZYRC5G_DLL_VERSION_SIZE; i < sizeof text; ++i) EXPECT_EQ(text[i], 0x7F);
  EXPECT_EQ(ZyRc5G_GetDllVersion(nullptr), 0);
}

// The real backends: with no controller attached nothing is found.
TEST(UsbSelection, RealBackendsFindNoDeviceHere) {
  auto system = MakeSystemTransport();
  for (auto [vendor, product] : {std::pair{0x2403, 0x1700}, {0x2403, 0x1688}, {0x10C4, 0x1101}}) {
    EXPECT_TRUE(system->Enumerate(uint16_t(vendor), uint16_t(product), PathKind::Hid).empty());
    EXPECT_TRUE(system->Enumerate(uint16_t(vendor), uint16_t(product), PathKind::Bulk).empty());
  }
  // Opening a path that does not exist must give a null pointer on either backend, not an
  // exception.
  EXPECT_EQ(system->Open({"/nonexistent/hidraw", 0x2403, 0x1700, PathKind::Hid}), nullptr);
  EXPECT_EQ(system->Open({"250-250", 0x2403, 0x1688, PathKind::Bulk}), nullptr);
}

// This list is compared as a whole set with the library's dynamic symbols, so adding, renaming or
// removing a USB export means changing it here as well.
constexpr const char* kUsbExports[] = {
    "ZyRc5G_SetDeviceType", "ZyTarn801_SYS_SetDeviceType", "ZyRc5G_SelectDevice", "ZyTarn801_SYS_SelectDevice",
    "ZyRc5G_ConnectToZyRc5GDevice", "ZyTarn801_SYS_ConnectToDevice", "ZyRc5G_FindZyRc5GDevice",
    "ZyTarn801_SYS_FindDevice", "ZyRc5G_TerminateProcess", "ZyTarn801_SYS_TerminateProcess", "ZyRc5G_Init",
    "ZyRc5G_GetDllVersion", "ZT8_GetSysVer",
    "ZyRc5G_ReadReg", "ZyRc5G_WriteToReg", "ZyRc5G_GetSysInfo", "ZyRc5G_GetLogNum", "ZyRc5G_GetEeprom",
    "ZyRc5G_SetEeprom", "ZyRc5G_SetRunName", "ZyRc5G_GetRunName", "ZyRc5G_GetSysConfig", "ZyRc5G_SetSysConfig",
    "ZyRc5G_GetLog_SN", "ZyRc5G_SendFrame", "ZyRc5G_GetFrame", "ZyRc5G_VCXO_SetAdjustPPM",
    "ZyRc5G_VCXO_GetAdjustPPM", "ZyRc5G_GetTask", "ZyRc9A_GetTask", "ZyRc6GW_GetTask", "ZyRc5G_SetTask",
    "ZyRc9A_SetTask", "ZyRc6GW_SetTask", "ZyRc5G_GetLog", "ZyRc9A_GetLog", "ZyRc6GW_GetLog", "ZyRc5G_ClearLog",
    "ZyRc5G_GetSystemInfo",
    "ZyRc5G_DownloadFPGA", "ZyRc5G_DownloadFirmware", "ZyRc5G_DownloadZyPAD", "ZyTarn801_SYS_DownloadFPGA",
    "ZyTarn801_SYS_DownloadFirmware",
    "ZyMini_GetMediaConfig", "ZyMini_SetMediaConfig", "ZyMini_GetLinkStatus", "ZyMini_GetCounter",
    "ZyMini_ClearCounter", "ZyMini_SetSWTxConfig", "ZyMini_SetLWTxConfig", "ZyMini_StartTx", "ZyMini_StopTx",
    "ZyMini_SetPortProprety", "ZyMini_SetEntryConfig", "ZyMini_SendWlanCommand", "ZyMini_GetWlanMessageLength",
    "ZyMini_GetWlanMessageData", "ZyMini_SetWlanAttenuation", "ZyMini_GetWlanAttenuation", "ZyMini_RTTestInit",
    "ZyMini_StartDHCPTest", "ZyMini_GetDHCPTestStatus", "ZyMini_StopDHCPTest", "ZyMini_GetDHCPIPList",
    "ZyMini_ReleaseAllIP", "ZyMini_SetIP", "ZyMini_GetIPStatus", "ZyMini_StopGetIP", "ZyMini_StartSessionTest",
    "ZyMini_GetSessionTestStatus", "ZyMini_StopSessionTest"};
// A forgotten comma would silently join two neighbouring literals into one name. The fixed count
// turns that into a compile error.
static_assert(std::size(kUsbExports) == 72);

TEST(UsbExports, EveryNameResolvesAndTheInsidesStayHidden) {
  // RTLD_NOW resolves the library's undefined functions at load time, so a missing dependency
  // fails here and not at a later call.
  void* library = dlopen(ZT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kUsbExports) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // The tester library's own names are still there; the USB internals are not.
  for (const char* name : {"ZyTarn301_SYS_Init", "ZyTarn301_SYS_DownloadFirmwareW", "ZyTarn301_Has_PIC24"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // These are mangled C++ names, and they must follow any change of name or signature: a symbol
  // that no longer exists would also give null.
  for (const char* name : {"_ZN2zt3usb6DeviceEv", "_ZN2zt3usb22SetTransportForTestingESt10shared_ptrINS0_12UsbTransportEE"})
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  dlclose(library);

  // The shared object's USB names are exactly these, and nothing of the
  // controller's insides leaves it.
  FILE* listing = popen("nm -D --defined-only " ZT_LIBRARY " 2>/dev/null", "r");
  ASSERT_NE(listing, nullptr);
  std::set<std::string> usb_names, inside;
  char line[512];
  while (std::fgets(line, sizeof line, listing)) {
    char name[400] = {};
    // A defined symbol is listed as address, type and name. The first two fields are skipped, so
    // one conversion means success, and the width of 399 leaves room for the terminator.
    if (std::sscanf(line, "%*s %*s %399s", name) != 1) continue;
    const std::string n = name;
    for (const char* prefix : {"ZyRc", "ZyTarn801_", "ZT8_", "ZyMini_"})
      if (n.rfind(prefix, 0) == 0) usb_names.insert(n);
    // A namespace called usb appears in a mangled name as its length followed by its text, hence
    // "3usb".
    if (n.find("3usb") != std::string::npos) inside.insert(n);
  }
  const int status = pclose(listing);
  // The test is skipped only when the command failed and also gave no matching names. A successful
  // run that lists none still goes on to the comparison and fails.
  if (status != 0 && usb_names.empty()) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(usb_names, std::set<std::string>(std::begin(kUsbExports), std::end(kUsbExports)));
  EXPECT_TRUE(inside.empty());
}

}  // namespace
