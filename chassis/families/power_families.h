// The power module families on the family engine: the PoE load-test
// families (two command sets, 4-second reply wait, no status query) and the
// outlet's port operations. Kd and the outlet's record cache have their own
// files.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#include "ZyAPI.h"
#include "field_map.h"
#include "operations.h"
#include "power_conversions.h"

namespace zy::fam {

struct PowerFamily {
  static constexpr Template kTemplate = Template::kOld;  // no command log
  static constexpr uint8_t kReplySeconds = 4;
  static constexpr bool kNicModeExempt = false;
  static constexpr bool kAnsweredFlag = false;
  static constexpr bool kQueryWaitsAfterSendFailure = false;
  static constexpr uint32_t kQueriedOps = 0;  // never a status query
  // The traffic operations' records (the power families have none of them).
  using PortConfigRecord = ZyPortConfigRecord48;
  using TxEntryRecord = ZyTxEntryRecord;
  using TxConfigRecord = ZyTxConfigRecord58;
};
// Configuration 129, test start 130, stop 5 (Vz2LE1A_65, Vz2LE2).
struct PoEFirstSet : PowerFamily {
  static constexpr uint16_t kConfigCode = 129, kStartCode = 130, kStopCode = 5;
  static constexpr bool kOverLoadTail = false;
  static constexpr bool kSingleConnectNumerator = false;
  static constexpr uint32_t kDownloadLength = 124;
};
// Configuration 177, test start 178, stop 179 (Vz2LE2A, Vz2LE2T; Kd).
struct PoESecondSet : PoEFirstSet {
  static constexpr uint16_t kConfigCode = 177, kStartCode = 178, kStopCode = 179;
  static constexpr bool kOverLoadTail = true;
};

#define ZY_POE_FAMILY(F, base, card, ...)                       \
  struct F : base {                                             \
    static constexpr uint16_t kCardType = card;                 \
    __VA_ARGS__                                                 \
  };
#define ZY_POE_IMAGE(F) static unsigned char* Image() { return F##_eeprom_93c56; }
ZY_POE_FAMILY(Vz2LE1A_65, PoEFirstSet, 46, ZY_POE_IMAGE(Vz2LE1A_65))
ZY_POE_FAMILY(Vz2LE2, PoEFirstSet, 31)
ZY_POE_FAMILY(Vz2LE2A_20, PoESecondSet, 43, ZY_POE_IMAGE(Vz2LE2A_20))
ZY_POE_FAMILY(Vz2LE2A_35, PoESecondSet, 44, ZY_POE_IMAGE(Vz2LE2A_35))
ZY_POE_FAMILY(Vz2LE2A_45, PoESecondSet, 45, ZY_POE_IMAGE(Vz2LE2A_45))
ZY_POE_FAMILY(Vz2LE2T_20, PoESecondSet, 92, ZY_POE_IMAGE(Vz2LE2T_20))
ZY_POE_FAMILY(Vz2LE2T_35, PoESecondSet, 93, ZY_POE_IMAGE(Vz2LE2T_35)
              static constexpr bool kSingleConnectNumerator = true;)
ZY_POE_FAMILY(Vz2LE2T_45, PoESecondSet, 94, ZY_POE_IMAGE(Vz2LE2T_45))
#undef ZY_POE_IMAGE
#undef ZY_POE_FAMILY

// The outlet's port operations (its record writes are in power_outlet.cpp).
struct Vz2WL1 : PowerFamily {
  static constexpr uint16_t kCardType = 30;
};

// ---- request layouts, shared with Kd -----------------------------------------------
template <class Record>
const uint8_t* RecordBytes(const Record& r) {
  return reinterpret_cast<const uint8_t*>(&r);
}
inline void StoreTenths32(uint8_t* at, float v) { StoreU32(at, TenthsU32(v)); }

// Each writes the payload of a request of the given length.
struct PoELayouts {
  static void Configuration(uint8_t* r, const ZyPoEConfiguration& c) {
    const uint8_t* b = RecordBytes(c);
    StoreU16(r + 24, TenthsU16(c.Tenths0));
    StoreU16(r + 38, TenthsU16(c.Tenths1));
    ApplyFieldMap(b, r, {U16s(8, 26, 3), U16s(18, 34, 2), U16s(22, 40, 3), U64s(28, 48, 4)});
    StoreU16(r + 32, c.Word16Switch ? c.Word16 : 0);
    StoreU16(r + 46, 0xFFFF);
    StoreFFEE(r + 80);
  }
  static void Connect(uint8_t* r, const ZyPoEConnectTestCfg& c, bool single_numerator) {
    ApplyFieldMap(RecordBytes(c), r, {U32s(0, 24, 3), U16s(12, 36, 1), U16s(16, 40, 1), U64s(18, 44, 2),
                                      U32s(34, 60, 1)});
    StoreU16(r + 38, ConnectCode(c.ConnectValue, single_numerator));
    StoreU16(r + 42, 0xFFFF);
    StoreFFEE(r + 64);
  }
  static void Disconnect(uint8_t* r, const ZyPoEDisconnectTestCfg& c) {
    ApplyFieldMap(RecordBytes(c), r, {U32s(0, 24, 5), U64s(20, 44, 1), U32s(28, 52, 3)});
    StoreFFEE(r + 64);
  }
  // 74 bytes with the record's last two words, 66 without.
  static void OverLoad(uint8_t* r, const ZyPoEOverLoadTestCfg& c, bool tail) {
    StoreTenths32(r + 24, c.Tenths0);
    StoreTenths32(r + 28, c.Tenths4);
    StoreTenths32(r + 56, c.Tenths32);
    ApplyFieldMap(RecordBytes(c), r, {U32s(8, 32, 6), U32s(36, 60, 1)});
    if (tail) ApplyFieldMap(RecordBytes(c), r, {U32s(40, 64, 2)});
    StoreFFEE(r + (tail ? 72 : 64));
  }
  static void ShortCircuit(uint8_t* r, const ZyPoEShortCircuitTestCfg& c) {
    ApplyFieldMap(RecordBytes(c), r, {U32s(0, 24, 2), U64s(12, 36, 1), U32s(20, 44, 1)});
    StoreTenths32(r + 32, c.Tenths8);
    StoreFFEE(r + 48);
  }
  static uint32_t StepMask(const uint32_t (&enable)[4]) {
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
      if (enable[i]) mask |= 1u << i;
    return mask;
  }
  static void DynamicLoading(uint8_t* r, const ZyPoEDynamicLoadingTestCfg& c) {
    for (int i = 0; i < 4; ++i) {
      StoreTenths32(r + 24 + 4 * i, c.StepTenthsA[i]);
      StoreTenths32(r + 40 + 4 * i, c.StepTenthsB[i]);
    }
    ApplyFieldMap(RecordBytes(c), r, {U32s(40, 56, 8), U32s(88, 92, 1), U32s(0, 96, 2), U32s(100, 108, 1)});
    StoreU32(r + 88, StepMask(c.StepEnable));
    StoreU32(r + 104, c.Long96Switch ? c.Long96 : 0);
    StoreFFEE(r + 112);
  }
  static void Loading(uint8_t* r, bool start) {
    StoreU16(r + 24, start ? 4 : 255);
    StoreU16(r + 26, 7);
    StoreFFEE(r + 28);
  }
  static void LongAndEnd(uint8_t* r, uint32_t value) {
    StoreU32(r + 24, value);
    StoreFFEE(r + 28);
  }
  static void EepromRead(uint8_t* r, const ZyPoEEepromRead& read) {
    std::memcpy(r + 24, read.Bytes, 16);
    StoreFFEE(r + 40);
  }
  static void EepromWrite(uint8_t* r, const ZyPoEEepromWrite& write) {
    r[24] = write.Offset;
    r[25] = write.Count;
    std::memcpy(r + 26, write.Data, 256);
  }
};
constexpr uint32_t kPoEConfigurationLength = 196, kPoEConnectLength = 66, kPoEShortCircuitLength = 50,
                   kPoEDynamicLoadingLength = 114, kPoEEepromReadLength = 42, kPoEEepromWriteLength = 282;
constexpr uint16_t kSubConfiguration = 256, kSubNormalSample = 257, kSubConnect = 258, kSubDisconnect = 259,
                   kSubOverLoad = 260, kSubShortCircuit = 261, kSubDynamicLoading = 263;

template <class T>
struct PowerOps : Ops<T> {
  using E = Engine<T>;
  using O = Ops<T>;
  using E::Request;

  template <class Lay>
  static int Configure(uint16_t sub_code, PortAddress at, uint32_t length, Lay&& lay) {
    return Request(1, T::kConfigCode, sub_code, at, RequestBuffer(length), length, std::forward<Lay>(lay));
  }

  static int StartLoading(uint32_t c, uint32_t s, uint32_t p) {
    return Request(2, At(c, s, p), 30, [](uint8_t* r) { return PoELayouts::Loading(r, true), true; });
  }
  static int StopLoading(uint32_t c, uint32_t s, uint32_t p) {
    return Request(2, At(c, s, p), 30, [](uint8_t* r) { return PoELayouts::Loading(r, false), true; });
  }
  static int SetConfiguration(uint32_t c, uint32_t s, uint32_t p, ZyPoEConfiguration config) {
    return Configure(kSubConfiguration, At(c, s, p), kPoEConfigurationLength,
                     [&](uint8_t* r) { return PoELayouts::Configuration(r, config), true; });
  }
  static int SetNormalSampleTestCfg(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Configure(kSubNormalSample, At(c, s, p), 28, [&](uint8_t* r) { return StoreU32(r + 24, value), true; });
  }
  static int SetConnectTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEConnectTestCfg config) {
    return Configure(kSubConnect, At(c, s, p), kPoEConnectLength, [&](uint8_t* r) {
      return PoELayouts::Connect(r, config, T::kSingleConnectNumerator), true;
    });
  }
  static int SetDisconnectTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEDisconnectTestCfg config) {
    return Configure(kSubDisconnect, At(c, s, p), kPoEConnectLength,
                     [&](uint8_t* r) { return PoELayouts::Disconnect(r, config), true; });
  }
  static int SetOverLoadTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEOverLoadTestCfg config) {
    return Configure(kSubOverLoad, At(c, s, p), T::kOverLoadTail ? 74 : 66,
                     [&](uint8_t* r) { return PoELayouts::OverLoad(r, config, T::kOverLoadTail), true; });
  }
  static int SetShortCircuitTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEShortCircuitTestCfg config) {
    return Configure(kSubShortCircuit, At(c, s, p), kPoEShortCircuitLength,
                     [&](uint8_t* r) { return PoELayouts::ShortCircuit(r, config), true; });
  }
  static int SetDynamicLoadingTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEDynamicLoadingTestCfg config) {
    return Configure(kSubDynamicLoading, At(c, s, p), kPoEDynamicLoadingLength,
                     [&](uint8_t* r) { return PoELayouts::DynamicLoading(r, config), true; });
  }

  template <uint16_t kSubCode>
  static int StartTest(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Request(1, T::kStartCode, kSubCode, At(c, s, p), RequestBuffer(30), 30,
                   [&](uint8_t* r) { return PoELayouts::LongAndEnd(r, value), true; });
  }
  static int StopDynamicLoadingTest(uint32_t c, uint32_t s, uint32_t p) {
    return O::BareWithEnd(T::kStopCode, At(c, s, p), 26, 1);
  }

  // ---- Vz2LE2's short forms -------------------------------------------------
  // Sent without a wait: the reply reaches only the message callback.
  static int SetConfigurationShort(uint32_t c, uint32_t s, uint32_t p, float value, uint32_t b1, uint32_t b2,
                                   uint32_t b3) {
    E::state.retry_flag = 1;
    if (IsStopRequested()) return 0;
    auto request = RequestBuffer(kPoEConfigurationLength);
    if (E::BuildPortHeader(request.data(), T::kConfigCode, kSubConfiguration, At(c, s, p)) < 0) return 0;
    request[24] = uint8_t(TenthsU16(value));
    request[25] = uint8_t(b1);
    request[26] = uint8_t(b2);
    request[27] = uint8_t(b3);
    StoreFFEE(request.data() + 28);
    return E::Send(request.data(), request.size(), kPoEConfigurationLength) ? 1 : 0;
  }
  template <uint16_t kSubCode>
  static int ThreeLongs(uint32_t c, uint32_t s, uint32_t p, uint32_t a, uint32_t b, uint32_t d) {
    return Configure(kSubCode, At(c, s, p), 38, [&](uint8_t* r) {
      StoreU32(r + 24, a);
      StoreU32(r + 28, b);
      StoreU32(r + 32, d);
      return StoreFFEE(r + 36), true;
    });
  }
  static int SetOverLoadShort(uint32_t c, uint32_t s, uint32_t p, float load1, float load2, uint32_t v3,
                              uint32_t v4, uint32_t v5, uint32_t v6) {
    return Configure(kSubOverLoad, At(c, s, p), 50, [&](uint8_t* r) {
      StoreU32(r + 24, LoadToCode(load1));
      StoreU32(r + 28, LoadToCode(load2));
      const uint32_t rest[] = {v3, v4, v5, v6};
      for (int i = 0; i < 4; ++i) StoreU32(r + 32 + 4 * i, rest[i]);
      return StoreFFEE(r + 48), true;
    });
  }
  static int SetShortCircuitShort(uint32_t c, uint32_t s, uint32_t p, uint32_t a, uint32_t b) {
    return Configure(kSubShortCircuit, At(c, s, p), 34, [&](uint8_t* r) {
      StoreU32(r + 24, a);
      StoreU32(r + 28, b);
      return StoreFFEE(r + 32), true;
    });
  }
  static int SetDynamicLoadingShort(uint32_t c, uint32_t s, uint32_t p, uint32_t a, uint32_t b,
                                    std::array<float, 4> load, std::array<uint32_t, 4> level,
                                    std::array<uint32_t, 4> enable, uint32_t d) {
    return Configure(kSubDynamicLoading, At(c, s, p), 72, [&](uint8_t* r) {
      uint32_t mask = 0;
      for (int i = 0; i < 4; ++i) {
        StoreU32(r + 24 + 4 * i, LoadToCode(load[i]));
        StoreU32(r + 40 + 4 * i, level[i]);
        if (enable[i]) mask |= 1u << i;
      }
      StoreU32(r + 56, mask);
      StoreU32(r + 60, d);
      StoreU32(r + 64, a);
      StoreU32(r + 68, b);
      return true;
    });
  }

  // ---- reports, counters, EEPROM, downloads ---------------------------------
  static int StartCounter(uint32_t c, uint32_t s, uint32_t p, uint32_t interval) {
    return Request(10, At(c, s, p), 30, [&](uint8_t* r) { return PoELayouts::LongAndEnd(r, interval & 0xFFFF), true; });
  }
  static int ReadCounter(uint32_t c, uint32_t s, uint32_t p) { return O::BareWithEnd(12, At(c, s, p), 26); }
  static int GetSampleReport(uint32_t c, uint32_t s, uint32_t p) { return O::BareWithEnd(81, At(c, s, p), 26); }
  static int GetCalibrateReport(uint32_t c, uint32_t s, uint32_t p) {
    return O::BareWithEnd(132, At(c, s, p), 26, 1);
  }
  static int EEPROMRead(uint32_t c, uint32_t s, uint32_t p, ZyPoEEepromRead read) {
    return Request(224, At(c, s, p), kPoEEepromReadLength,
                   [&](uint8_t* r) { return PoELayouts::EepromRead(r, read), true; });
  }
  static int EEPROMWrite(uint32_t c, uint32_t s, uint32_t p, ZyPoEEepromWrite write) {
    return Request(225, At(c, s, p), kPoEEepromWriteLength,
                   [&](uint8_t* r) { return PoELayouts::EepromWrite(r, write), true; });
  }
  template <uint16_t kCode>
  static int DownLoadName(uint32_t c, uint32_t s, uint32_t p, ZyDownloadName name) {
    ZyFirmwareFileRecord file{};
    std::memcpy(file.FileName, name.file_name, sizeof file.FileName);
    return O::Download(kCode, At(c, s, p), file);
  }
};

static_assert(sizeof(ZyPoEConfiguration) == 60);
static_assert(sizeof(ZyPoEConnectTestCfg) == 38);
static_assert(sizeof(ZyPoEDisconnectTestCfg) == 40);
static_assert(sizeof(ZyPoEOverLoadTestCfg) == 48);
static_assert(sizeof(ZyPoEShortCircuitTestCfg) == 24);
static_assert(sizeof(ZyPoEDynamicLoadingTestCfg) == 104);
static_assert(sizeof(ZyPoEEepromRead) == 16);
static_assert(sizeof(ZyPoEEepromWrite) == 258);
static_assert(sizeof(ZyOutletConfigSettings) == 100);

}  // namespace zy::fam
