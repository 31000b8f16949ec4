// Identification of the tester and its exported device data: the model
// from the system identification reply, the versions from the version
// reply, and the device information kept in the tester's EEPROM.
#include "device_info.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "ZyTarn301API.h"
#include "command_frame.h"
#include "debug_log.h"
#include "eeprom.h"
#include "events.h"
#include "library_state.h"
#include "pump.h"
#include "usb_controller.h"

extern "C" {
// The host reads these by name, so they keep plain C types. The code below writes the scalars
// through StoreScalar and takes g_text_mutex for the texts and the MAC.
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
namespace {

// The row number is LibraryState::model_index. OnSystemIdReply sets it to 1, 2 or 3 and
// ResetDeviceData to 0, so the order of the rows must match the cases there.
constexpr ModelInfo kModels[] = {
    {"N/A", 0, 0x8000},
    {"ZyTarn-301 Series", 1, 0x8000},
    {"ZyTarn-101 Series", 4, 0x4000},
    // The ZyTarn-801 (identification 0xDD80) keeps its EEPROM behind the USB
    // controller, so its nibble is never sent; the row gives it a capture
    // limit and a name like the others.
    {"ZyTarn-801 Series", 0, 0x8000},
};

constexpr uint32_t kSystemIdRegister = 0x40000000;
constexpr uint32_t kVersionRegister = 0x40000004;
constexpr uint32_t kHardwareRegister = 0x4000000C;
constexpr uint32_t kSystemVersionRegister = 0x40000040;

// This library's own version, reported in EventSystemInfo.
constexpr uint32_t kLibraryMajor = 1;
constexpr uint32_t kLibraryMinor = 0;
constexpr uint32_t kLibraryBuild = 13;
constexpr uint32_t kLibraryDate = 0x03242016;  // BCD month, day, year

// EEPROM words of the device information (first word, number of words).
struct InfoRead {
  uint8_t first;
  uint8_t count;
};
constexpr InfoRead kModuleWords{16, 8};
constexpr InfoRead kPcbWords{32, 4};
// This word lies inside the PCB words: the PCB text takes words 32 and 33, so its last two
// characters are also the version digits. A PCB text of "A312" goes with version 12.
constexpr InfoRead kEepromVersionWord{33, 1};
constexpr InfoRead kSerialWords{38, 10};
constexpr InfoRead kProductDateWords{48, 6};
constexpr InfoRead kMacWords{64, 3};

// The library's writers of the exported texts take this lock so that two
// of them never interleave; the host reads the exports without it.
std::mutex g_text_mutex;

// Replaces a text in one copy, so that a reader never sees it emptied
// first; the last byte stays the terminator.
template <size_t N>
void StoreText(char (&field)[N], const char* bytes, size_t length) {
  // The zero fill clears what a longer earlier text left behind, and N - 1 bounds the copy: 25
  // characters for a 21-byte field keep the first 20.
  char text[N] = {};
  std::memcpy(text, bytes, std::min(length, N - 1));
  std::lock_guard lock(g_text_mutex);
  std::memcpy(field, text, N);
}

template <size_t N>
void StoreText(char (&field)[N], const char* text) {
  StoreText(field, text, std::strlen(text));
}

}  // namespace

std::string ExportedText(const char* field, size_t size) {
  std::lock_guard lock(g_text_mutex);
  return std::string(field, strnlen(field, size));
}

namespace {

template <typename T>
void StoreScalar(T& exported, T value) {
  // The relaxed order covers this one value only: a reader that sees it cannot conclude that
  // fields written earlier are visible too.
  std::atomic_ref<T>(exported).store(value, std::memory_order_relaxed);
}

bool IsLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

uint32_t Bcd(uint32_t value, int digits) {
  uint32_t bcd = 0;
  // The lowest decimal digit goes to the lowest nibble: Bcd(2016, 4) gives 0x2016 and Bcd(3, 2)
  // gives 0x03. Digits beyond the requested count are dropped.
  for (int i = 0; i < digits; ++i, value /= 10) bcd |= (value % 10) << (4 * i);
  return bcd;
}

// Both arguments are ASCII digits, so '1' and '2' give 12.
int32_t EepromVersionFromDigits(uint8_t tens, uint8_t ones) { return (int32_t(tens) - '0') * 10 + (int32_t(ones) - '0'); }

void RaiseSystemInfo(uint32_t seconds, uint32_t microseconds) {
  const LibraryState& s = State();
  const uint32_t system_version = s.system_version;
  EventBuffer e;
  InitEventFrame(e, EventSystemInfo);
  PutLE32(e, 18, kLibraryMajor);
  PutLE32(e, 22, kLibraryMinor);
  PutLE32(e, 26, kLibraryBuild);
  PutLE32(e, 30, kLibraryDate);
  PutLE32(e, 34, s.fpga_major);
  PutLE32(e, 38, s.fpga_minor);
  PutLE32(e, 42, s.fpga_build);
  PutLE32(e, 46, s.fpga_date);
  PutLE32(e, 50, s.hardware_revision);
  // The version word is split into fields: 0x3004120A gives 1 at offset 58, 2 at 62, 10 at 66, 4
  // at 70, and both flag bytes at 74 and 75 set.
  PutLE32(e, 58, (system_version >> 12) & 0xF);
  PutLE32(e, 62, (system_version >> 8) & 0xF);
  PutLE32(e, 66, system_version & 0xFF);
  PutLE32(e, 70, (system_version >> 16) & 0xFF);
  e[74] = (system_version >> 28) & 1;
  e[75] = (system_version >> 29) & 1;
  CallHost(e, kSystemInfoLength, seconds, microseconds);
}

// The result tells only whether the read was answered. The words themselves are stored by
// OnDeviceInformationReply on the receive thread.
bool ReadInfoWords(const InfoRead& read) {
  if (EepromReadCommand(read.first, read.count)) return true;
  DebugLine() << "Device information read of EEPROM word " << int(read.first) << " got no reply";
  return false;
}

// ZyTarn-801: the device information over the USB controller, which the
// caller has opened. A failed read leaves its field as it was.
void ReadDeviceInformationUsb() {
  usb::GetSysVer();
  uint8_t system_info[166] = {};
  usb::GetSystemInfo(system_info);  // asked for at connect, not used

  // Sized for the serial number, the longest of the reads (10 words, 20 bytes). The reads share
  // it, so each field must be stored before the next read overwrites it.
  uint8_t data[2 * kSerialWords.count] = {};
  auto read = [&](const InfoRead& words) {
    if (EepromReadUsb(words.first, words.count, data)) return true;
    DebugLine() << "Device information read of EEPROM word " << int(words.first) << " over USB failed";
    return false;
  };
  // The words come as the EEPROM stores them: low byte first.
  if (read(kModuleWords)) StoreText(Tarn_Module, reinterpret_cast<const char*>(data), 16);
  if (read(kSerialWords)) StoreText(Tarn_SN, reinterpret_cast<const char*>(data), 20);
  if (read(kPcbWords)) StoreText(Tarn_PCB, reinterpret_cast<const char*>(data), 4);
  if (read(kMacWords)) {
    std::lock_guard lock(g_text_mutex);
    std::memcpy(Tarn_MAC, data, sizeof Tarn_MAC);
  }
  if (read(kProductDateWords)) StoreText(Tarn_ProductDate, reinterpret_cast<const char*>(data), 12);
  if (read(kEepromVersionWord)) StoreScalar(EEPROM_Version, EepromVersionFromDigits(data[0], data[1]));
  // Set however many of the reads succeeded: it marks the end of the pass, not that each field was
  // filled.
  State().device_info_complete = true;
}

// ZyTarn-801 GetManualInfo: one text refreshed over USB.
template <size_t N>
int32_t RefreshTextUsb(const InfoRead& words, char (&field)[N], size_t length) {
  // This call opens and closes its own controller session. Once connected, TerminateProcess runs
  // whether or not the read succeeded, and a failed read leaves the text as it was.
  usb::SetDeviceType(4);
  if (!usb::ConnectToDevice()) {
    DebugLine() << "Manual information: the ZyTarn-801 USB controller does not answer";
    return 0;
  }
  uint8_t data[2 * kSerialWords.count] = {};
  const bool ok = EepromReadUsb(words.first, words.count, data);
  if (ok) StoreText(field, reinterpret_cast<const char*>(data), length);
  usb::TerminateProcess();
  return ok ? 1 : 0;
}

}  // namespace

void SetMachineId(int32_t id) { StoreScalar(Tarn_Machine_ID, id); }
int32_t MachineId() { return std::atomic_ref<int32_t>(Tarn_Machine_ID).load(std::memory_order_relaxed); }
void SetVcxoPpm(int32_t value) { StoreScalar(Tarn_VCXO_PPM, value); }

const ModelInfo& Model(uint8_t model_index) {
  return model_index < std::size(kModels) ? kModels[model_index] : kModels[0];
}

uint8_t EepromCommandNibble() { return Model(State().model_index).eeprom_nibble; }

void SetModuleName(const char* text) { StoreText(Tarn_Module, text ? text : ""); }

void ResetDeviceData() {
  StoreText(Tarn_Module, "ZyTarn-301C");
  StoreText(Tarn_SN, "");
  StoreText(Tarn_PCB, "");
  StoreText(Tarn_ProductDate, "");
  {
    std::lock_guard lock(g_text_mutex);
    std::memset(Tarn_MAC, 0, sizeof Tarn_MAC);
  }
  StoreScalar(Tarn_IsPOF, uint8_t(0));
  StoreScalar(Tarn_VCXO_PPM, 0);
  State().model_index = 0;
  // Row 0 gives a command nibble of 0 and a limit of 0x8000 until an identification reply picks
  // another row.
  State().capture_limit = Model(0).capture_limit;
  ResetEepromState();
}

bool RequestSystemId() {
  // The order matters: OnSystemIdReply takes the model from the first pair and expects the
  // hardware register in the second.
  int32_t addresses[2] = {int32_t(kSystemIdRegister), int32_t(kHardwareRegister)};
  return ZyTarn3_GenR(2, addresses) == 1;
}

void OnSystemIdReply(const ReplyView& reply) {
  const size_t pairs = ReplyPairs(reply);
  if (pairs < 1) {
    DebugLine() << "System identification reply dropped: kind " << int(reply.kind) << ", " << reply.word_count
                << " words";
    return;
  }
  // An identification that matches no case below keeps row 1.
  uint8_t index = 1;
  switch (reply.P(0) >> 16) {
    case 0xDD10: index = 2; break;
    case 0xDD30: index = 1; break;
    case 0xDD80: index = 3; break;
  }
  LibraryState& s = State();
  s.model_index = index;
  // With a USB controller only the exported id and name say ZyTarn-801. The model index and the
  // capture limit still follow the reply: 0xDD10 then gives machine id 3, but model index 2 and a
  // limit of 0x4000.
  if (s.usb_controller_present) {
    StoreScalar(Tarn_Machine_ID, 3);
    StoreText(Tarn_Module, "ZyTarn-801");
  } else {
    StoreScalar(Tarn_Machine_ID, int32_t(index));
  }
  s.capture_limit = Model(index).capture_limit;

  // The model is already stored here, so a reply without a usable hardware pair still identifies
  // the tester; only the revision and the POF flag keep their earlier values.
  if (pairs < 2) return;
  const uint32_t second = reply.Address(1);
  if (second == 0xFFFFFFFF || (second & ~kReadFlag) != kHardwareRegister) return;
  const uint32_t hardware = reply.P(1);
  s.hardware_revision = hardware & 0xF;
  // The flag needs model index 2 and bits 6 and 7 both clear: on that model 0x03 gives revision 3
  // with the flag set, 0x43 gives revision 3 with the flag clear.
  StoreScalar(Tarn_IsPOF, uint8_t(index == 2 && (hardware & 0xC0) == 0 ? 1 : 0));
}

void OnVersionReply(const ReplyView& reply) {
  if (ReplyPairs(reply) < 3) {
    DebugLine() << "Version reply dropped: needs 3 pairs, has " << ReplyPairs(reply) << " (kind " << int(reply.kind)
                << ")";
    return;
  }
  // The pairs are taken by position, in the order in which ZyTarn301_SYS_GetSystemVer asks for
  // them. For example, 0x8078100D in the first one decodes to version 1.0 build 13 and the date
  // 0x03242016.
  const uint32_t v = reply.P(0);
  // Three bits count 0 to 7 years from 2008 and bit 31 adds 8 more, so the years run from 2008 to
  // 2023.
  const uint32_t year = 2008 + ((v >> 25) & 7) + ((v & 0x80000000u) ? 8 : 0);
  const uint32_t month = (v >> 21) & 0xF;
  const uint32_t day = (v >> 16) & 0x1F;
  LibraryState& s = State();
  s.fpga_date = Bcd(month, 2) << 24 | Bcd(day, 2) << 16 | Bcd(year, 4);
  s.fpga_major = (v >> 12) & 0xF;
  s.fpga_minor = (v >> 8) & 0xF;
  s.fpga_build = v & 0xFF;
  s.hardware_revision = reply.P(1) & 0xF;
  // The ZyTarn-801 reports its system version over USB instead.
  if (!IsModel801()) s.system_version = reply.P(2);
  // Comes last because the event is built from the state fields stored above.
  RaiseSystemInfo(reply.seconds, reply.microseconds);
}

void OnDeviceInformationReply(const ReplyView& reply) {
  const size_t pairs = ReplyPairs(reply);
  if (pairs < 1) return;
  // Bits 16-23 of the first value hold the EEPROM word the reply starts at, which selects the
  // field: 0x26 is 38, the serial number.
  const uint8_t first = (reply.P(0) >> 16) & 0xFF;
  // Data word t is the value of pair 2t + 1; texts take its low byte first.
  auto low = [&](size_t t) { return uint8_t(reply.P(2 * t + 1)); };
  auto high = [&](size_t t) { return uint8_t(reply.P(2 * t + 1) >> 8); };
  auto holds = [&](const InfoRead& words, size_t used) {
    // Data word t sits in pair 2t + 1, so the last of the needed words is in pair 2 * used - 1.
    // The 10 words of the serial number therefore need 20 pairs.
    if (pairs >= 2 * used) return true;
    DebugLine() << "EEPROM reply of word " << int(words.first) << " dropped: needs " << used << " words, has "
                << pairs / 2;
    return false;
  };
  auto bytes = [&](size_t words, char* out) {
    for (size_t t = 0; t < words; ++t) {
      out[2 * t] = char(low(t));
      out[2 * t + 1] = char(high(t));
    }
  };

  switch (first) {
    case kModuleWords.first: {
      if (!holds(kModuleWords, 8)) return;
      char text[16];
      bytes(8, text);
      if (IsLetterOrDigit(text[0])) StoreText(Tarn_Module, text, sizeof text);
      else StoreText(Tarn_Module, Model(State().model_index).name);  // blank EEPROM: name the model
      break;
    }
    case kPcbWords.first: {
      // The text uses 2 of the 4 words asked for, so a reply cut short after the second is still
      // accepted.
      if (!holds(kPcbWords, 2)) return;
      char text[4];
      bytes(2, text);
      StoreText(Tarn_PCB, text, sizeof text);
      break;
    }
    case kEepromVersionWord.first:
      if (!holds(kEepromVersionWord, 1)) return;
      StoreScalar(EEPROM_Version, EepromVersionFromDigits(low(0), high(0)));
      break;
    case kSerialWords.first: {
      if (!holds(kSerialWords, 10)) return;
      char text[20];
      bytes(10, text);
      // Zeroing the cells makes the exported text end at the first of them, since readers stop at
      // a zero byte.
      for (char& c : text)
        if (uint8_t(c) == 0xFF) c = 0;  // unprogrammed cells
      StoreText(Tarn_SN, text, sizeof text);
      break;
    }
    case kProductDateWords.first: {
      if (!holds(kProductDateWords, 6)) return;
      char text[12];
      bytes(6, text);
      StoreText(Tarn_ProductDate, text, sizeof text);
      State().device_info_complete = true;  // the last of the reads at connect
      break;
    }
    case kMacWords.first: {
      if (!holds(kMacWords, 3)) return;
      char mac[6];
      bytes(3, mac);
      std::lock_guard lock(g_text_mutex);
      std::memcpy(Tarn_MAC, mac, sizeof mac);
      break;
    }
    default: break;
  }
}

bool ReadDeviceInformation() {
  if (IsModel801()) {
    usb::SetDeviceType(4);
    if (!usb::ConnectToDevice()) {
      DebugLine() << "Device information: the ZyTarn-801 USB controller does not answer";
      return false;
    }
    ReadDeviceInformationUsb();
    usb::TerminateProcess();
    return true;
  }
  // Three back-to-back module-name reads, then each field with a short
  // pause between the commands.
  for (int i = 0; i < 3; ++i) ReadInfoWords(kModuleWords);
  // The product date must stay last: its reply sets device_info_complete, which would otherwise be
  // set while other fields are still on their way.
  for (const InfoRead& read : {kModuleWords, kSerialWords, kPcbWords, kEepromVersionWord, kMacWords, kProductDateWords}) {
    // The result is not used: a read without a reply is logged, its field stays as it was, and the
    // next one is still tried.
    ReadInfoWords(read);
    PumpedSleep(5);
  }
  return true;
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_SYS_GetSystemVer(void) {
  // OnVersionReply needs these three registers in this order and drops a reply with fewer pairs.
  int32_t addresses[3] = {int32_t(kVersionRegister), int32_t(kHardwareRegister), int32_t(kSystemVersionRegister)};
  return ZyTarn3_GenR(3, addresses);
}

ZYTARN_API int32_t ZyTarn301_SYS_GetManualInfo(int32_t selector) {
  if (selector != 0 && selector != 1) return 0;
  if (IsModel801()) {
    // Over USB the text is already stored when the call returns. On the frame path below it is the
    // reply decoder that rewrites it.
    return selector == 0 ? RefreshTextUsb(kModuleWords, Tarn_Module, 16) : RefreshTextUsb(kSerialWords, Tarn_SN, 20);
  }
  const InfoRead& words = selector == 0 ? kModuleWords : kSerialWords;
  return EepromReadCommand(words.first, words.count) ? 1 : 0;
}

// Only the low 16 bits of the value are passed on: 70000 becomes 4464 and -1 becomes 65535.
ZYTARN_API int32_t ZyTarn301_SYS_SetVCXOAdjustPPM(int32_t value) { return usb::VcxoSetAdjustPpm(uint16_t(value)); }

ZYTARN_API int32_t ZyTarn301_SYS_GetVCXOAdjustPPM(void) { return usb::VcxoGetAdjustPpm(); }

// This and the getters below that return pointers hand out the live storage, not a copy. The
// pointer stays valid while the library is loaded, but the contents can change with a later reply
// or reset.
ZYTARN_API char* GetModule(void) { return Tarn_Module; }
ZYTARN_API char* GetSN(void) { return Tarn_SN; }
ZYTARN_API char* GetPCB(void) { return Tarn_PCB; }
ZYTARN_API char* GetProductDate(void) { return Tarn_ProductDate; }
ZYTARN_API uint8_t* GetMAC(void) { return Tarn_MAC; }
// Points at the first of the 64 address rows.
ZYTARN_API uint8_t* GetIPv4(void) { return Tarn_MyIPv4[0]; }
ZYTARN_API uint8_t* GetServerIPv4(void) { return Tarn_ServerIPv4; }
ZYTARN_API uint8_t* GetGatewayIPv4(void) { return Tarn_GatewayIPv4; }
ZYTARN_API int32_t GetVCXOPPM(void) { return std::atomic_ref<int32_t>(Tarn_VCXO_PPM).load(std::memory_order_relaxed); }
ZYTARN_API int32_t GetMachineID(void) { return MachineId(); }

}  // extern "C"
