// The power module families on the family engine: the PoE load-test
// families (two command sets, 4-second reply wait, no status query) and the
// outlet's port operations. Kd and the outlet's record cache have their own
// files.
#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#include "ZyAPI.h"
#include "field_map_serialiser.h"
#include "operations.h"
#include "power_conversions.h"

namespace zy::fam {

// Compile-time defaults that the operations read through the family type. A derived family changes
// one by declaring the same name again, which hides this one; nothing is virtual, so code must
// name the family itself and not this base.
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
  // These codes are read as T::kConfigCode and so on, so one body of PowerOps serves both command
  // sets.
  static constexpr uint16_t kConfigCode = 129, kStartCode = 130, kStopCode = 5;
  // Selects both the length and the layout of the overload request: 66 bytes without the tail, 74
  // with it.
  static constexpr bool kOverLoadTail = false;
  static constexpr bool kSingleConnectNumerator = false;
  static constexpr uint32_t kDownloadLength = 124;
};
// Configuration 177, test start 178, stop 179 (Vz2LE2A, Vz2LE2T; Kd).
struct PoESecondSet : PoEFirstSet {
  // Hides the first set's three codes; the connect numerator setting and the download length are
  // still inherited.
  static constexpr uint16_t kConfigCode = 177, kStartCode = 178, kStopCode = 179;
  static constexpr bool kOverLoadTail = true;
};

// The extra arguments land inside the struct body, after the base is named, so they can add
// members or hide inherited constants.
#define ZY_POE_FAMILY(F, base, card, ...)                       \
  struct F : base {                                             \
    static constexpr uint16_t kCardType = card;                 \
    __VA_ARGS__                                                 \
  };
// The family name is pasted into the symbol, so an image must be named after its struct with
// _eeprom_93c56 behind it.
#define ZY_POE_IMAGE(F) static unsigned char* Image() { return F##_eeprom_93c56; }
// Vz2LE2 is declared without an Image function, so an operation that calls T::Image() cannot be
// instantiated for it. Vz2LE2T_35 alone turns on the single-precision connect numerator.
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
  // Derives from PowerFamily directly and so has no configuration, start or stop code; the
  // operations that read those cannot be instantiated for it.
  static constexpr uint16_t kCardType = 30;
};

// ---- request layouts, shared with Kd -----------------------------------------------
namespace poe_layout {
using namespace fmap;
// The two-byte mark that closes most requests. Its offset plus 2 is the request length, except in
// the configuration request, which is longer.
constexpr Row End(uint16_t at) { return Constant(at, Kind::kBe16, 0xFFEE); }
template <uint16_t at>
uint64_t Tenths16(const uint8_t* r) {
  // The offset is a byte position in the caller's record. Rounding matters here: 4.6 is held as
  // about 4.5999999, its product 45.999999 rounds to 46 in single precision, and 46 is sent.
  return TenthsU16(Read<float>(r, at));
}
template <uint16_t at>
uint64_t Tenths32(const uint8_t* r) {
  // The product stays in double precision, so the same 4.6 gives 45.999999 and truncates to 45; do
  // not merge this with the 16-bit form. A value that is not a number gives 0, the low 32 bits of
  // the lowest 64-bit integer.
  return TenthsU32(Read<float>(r, at));
}
template <uint16_t at, bool single_numerator>
uint64_t Connect(const uint8_t* r) {
  // A field of 10240 makes the numerator exactly 0 and gives code 0; 20000 gives 249358240 /
  // 8267520, about 30.2, so 30. Below 10240 the quotient is negative and wraps into 16 bits: 0
  // gives -21, sent as 65515.
  return ConnectCode(U16(r, at), single_numerator);
}
// A field sent only when the switch field before it is nonzero.
template <uint16_t at, class U>
uint64_t Switched(const uint8_t* r) {
  // The switch has the field's own type and lies directly before it, so the offset must be at
  // least sizeof(U). With the switch at zero the field's place is still written, as 0. The tables
  // using this do not send the switch itself.
  return Read<U>(r, at - sizeof(U)) ? Read<U>(r, at) : 0;
}
template <uint16_t at>
uint64_t StepMask(const uint8_t* r) {
  // Folds four consecutive 32-bit switches into one word, bit i for step i; any nonzero value
  // counts as on. Steps 0 and 2 enabled give 1 + 4 = 5.
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i)
    if (U32(r, at + 4 * i)) mask |= 1u << i;
  return mask;
}

// A row names the request offset first, then the record offset and a count: Be16(26, 8, 3) takes
// record bytes 8 to 13 to request bytes 26 to 31. The switch at record byte 14 only decides the
// field at 16. The mark at 80 comes long before the end of the 196-byte request, and no row writes
// bytes 82 to 195.
constexpr Row kConfiguration[] = {
    Computed(24, Kind::kBe16, Tenths16<0>), Be16(26, 8, 3),  Computed(32, Kind::kBe16, Switched<16, uint16_t>),
    Be16(34, 18, 2), Computed(38, Kind::kBe16, Tenths16<4>), Be16(40, 22, 3), Constant(46, Kind::kBe16, 0xFFFF),
    Be64(48, 28, 4), End(80)};
// The numerator's precision is a template argument because the row holds a plain function for its
// field; the two tables have the same offsets. The constant at 42 has no counterpart in the
// record.
template <bool single_numerator>
constexpr Row kConnect[] = {Be32(24, 0, 3), Be16(36, 12), Computed(38, Kind::kBe16, Connect<14, single_numerator>),
                            Be16(40, 16), Constant(42, Kind::kBe16, 0xFFFF), Be64(44, 18, 2), Be32(60, 34), End(64)};
// The 40 record bytes keep their order and fill request bytes 24 to 63, so this request has the
// connect request's length.
constexpr Row kDisconnect[] = {Be32(24, 0, 5), Be64(44, 20), Be32(52, 28, 3), End(64)};
// Covers request bytes 24 to 63 and has no end mark, so it must be followed by one of the two
// tails. Only the record's words at 0, 4 and 32 are floats turned into tenths.
constexpr Row kOverLoadHead[] = {Computed(24, Kind::kBe32, Tenths32<0>), Computed(28, Kind::kBe32, Tenths32<4>),
                                 Be32(32, 8, 6), Computed(56, Kind::kBe32, Tenths32<32>), Be32(60, 36)};
// Adds record bytes 40 to 47 at 64 and moves the end mark to 72; the short tail puts the mark at
// 64 instead, so the two tails exclude each other.
constexpr Row kOverLoadTail[] = {Be32(64, 40, 2), End(72)};
constexpr Row kOverLoadShortTail[] = {End(64)};
// Only the float at record byte 8 is converted; the integers around it keep their order.
constexpr Row kShortCircuit[] = {Be32(24, 0, 2), Computed(32, Kind::kBe32, Tenths32<8>), Be64(36, 12), Be32(44, 20),
                                 End(48)};
// The request order differs from the record's: the eight floats at record bytes 8 to 39 come
// first, while the record's first two words go to bytes 96 to 103. The four step switches at 72 to
// 87 shrink to one mask word at 88, and the switch at 92 only decides whether the word at 96 is
// sent or 0.
constexpr Row kDynamicLoading[] = {
    Computed(24, Kind::kBe32, Tenths32<8>),  Computed(28, Kind::kBe32, Tenths32<12>),
    Computed(32, Kind::kBe32, Tenths32<16>), Computed(36, Kind::kBe32, Tenths32<20>),
    Computed(40, Kind::kBe32, Tenths32<24>), Computed(44, Kind::kBe32, Tenths32<28>),
    Computed(48, Kind::kBe32, Tenths32<32>), Computed(52, Kind::kBe32, Tenths32<36>),
    Be32(56, 40, 8),                          Computed(88, Kind::kBe32, StepMask<72>),
    Be32(92, 88),                             Be32(96, 0, 2),
    Computed(104, Kind::kBe32, Switched<96, uint32_t>), Be32(108, 100),
    End(112)};
constexpr Row kEepromRead[] = {Bytes(24, 0, 16), End(40)};
constexpr Row kEepromWrite[] = {Bytes(24, 0, 258)};
// Ties each table to its record size and request length at compile time. The lengths are repeated
// as numbers, so a changed kPoE length constant below needs the same change here. One kConnect
// instance is enough, as the other has the same offsets.
static_assert(Fits(kConfiguration, sizeof(ZyPoEConfiguration), 196));
static_assert(Fits(kConnect<false>, sizeof(ZyPoEConnectTestCfg), 66));
static_assert(Fits(kDisconnect, sizeof(ZyPoEDisconnectTestCfg), 66));
static_assert(Fits(kOverLoadHead, sizeof(ZyPoEOverLoadTestCfg), 66));
static_assert(Fits(kOverLoadTail, sizeof(ZyPoEOverLoadTestCfg), 74));
static_assert(Fits(kShortCircuit, sizeof(ZyPoEShortCircuitTestCfg), 50));
static_assert(Fits(kDynamicLoading, sizeof(ZyPoEDynamicLoadingTestCfg), 114));
static_assert(Fits(kEepromRead, sizeof(ZyPoEEepromRead), 42));
static_assert(Fits(kEepromWrite, sizeof(ZyPoEEepromWrite), 282));
}  // namespace poe_layout

// Each writes the payload of a request of its length.
struct PoELayouts {
  static void Configuration(uint8_t* r, const ZyPoEConfiguration& c) {
    fmap::Serialise(r, &c, poe_layout::kConfiguration);
  }
  static void Connect(uint8_t* r, const ZyPoEConnectTestCfg& c, bool single_numerator) {
    // The flag is a run-time argument but the table is chosen by template argument, so the branch
    // picks between the two instances.
    if (single_numerator)
      fmap::Serialise(r, &c, poe_layout::kConnect<true>);
    else
      fmap::Serialise(r, &c, poe_layout::kConnect<false>);
  }
  static void Disconnect(uint8_t* r, const ZyPoEDisconnectTestCfg& c) {
    fmap::Serialise(r, &c, poe_layout::kDisconnect);
  }
  // 74 bytes with the record's last two words, 66 without.
  static void OverLoad(uint8_t* r, const ZyPoEOverLoadTestCfg& c, bool tail) {
    // The head goes in for both lengths; the tail then decides where the end mark falls. The
    // caller's buffer must match: with tail set, bytes up to 73 are written.
    fmap::Serialise(r, &c, poe_layout::kOverLoadHead);
    if (tail)
      fmap::Serialise(r, &c, poe_layout::kOverLoadTail);
    else
      fmap::Serialise(r, &c, poe_layout::kOverLoadShortTail);
  }
  static void ShortCircuit(uint8_t* r, const ZyPoEShortCircuitTestCfg& c) {
    fmap::Serialise(r, &c, poe_layout::kShortCircuit);
  }
  static void DynamicLoading(uint8_t* r, const ZyPoEDynamicLoadingTestCfg& c) {
    fmap::Serialise(r, &c, poe_layout::kDynamicLoading);
  }
  static void Loading(uint8_t* r, bool start) {
    // Start and stop differ only in this field, 4 or 255; the 7 and the end mark are common to
    // both.
    StoreU16(r + 24, start ? 4 : 255);
    StoreU16(r + 26, 7);
    StoreFFEE(r + 28);
  }
  static void LongAndEnd(uint8_t* r, uint32_t value) {
    StoreU32(r + 24, value);
    StoreFFEE(r + 28);
  }
  // Both EEPROM layouts copy the record as bytes, so any multi-byte value in it must already be in
  // the order the module expects.
  static void EepromRead(uint8_t* r, const ZyPoEEepromRead& read) { fmap::Serialise(r, &read, poe_layout::kEepromRead); }
  static void EepromWrite(uint8_t* r, const ZyPoEEepromWrite& write) {
    fmap::Serialise(r, &write, poe_layout::kEepromWrite);
  }
};
// Where the end mark closes the request, the length is its offset plus 2, for example 64 + 2 = 66
// for connect and disconnect. The EEPROM write is 24 + 258 = 282.
constexpr uint32_t kPoEConfigurationLength = 196, kPoEConnectLength = 66, kPoEShortCircuitLength = 50,
                   kPoEDynamicLoadingLength = 114, kPoEEepromReadLength = 42, kPoEEepromWriteLength = 282;
// The numbers are not consecutive: 262 is left out, so they cannot be derived by counting.
constexpr uint16_t kSubConfiguration = 256, kSubNormalSample = 257, kSubConnect = 258, kSubDisconnect = 259,
                   kSubOverLoad = 260, kSubShortCircuit = 261, kSubDynamicLoading = 263;

// Operations of one family T, called with the three numbers that At turns into a port address.
// Most pass the engine a lambda that writes the payload from byte 24 on and returns true. Members
// are instantiated only when used, so a family may lack constants that its own operations never
// read.
template <class T>
struct PowerOps : Ops<T> {
  using E = Engine<T>;
  using O = Ops<T>;
  using E::Request;

  template <class Lay>
  static int Configure(uint16_t sub_code, PortAddress at, uint32_t length, Lay&& lay) {
    // One length sizes the buffer and is passed on as the request length, so the two cannot
    // differ. The lambdas hold the caller's parameters by reference and are valid only until this
    // call returns.
    return Request(1, T::kConfigCode, sub_code, at, RequestBuffer(length), length, std::forward<Lay>(lay));
  }

  static int StartLoading(uint32_t c, uint32_t s, uint32_t p) {
    // The comma runs the layout, which returns nothing, and then yields true as the lambda's
    // result. Code 2 is the same for both command sets.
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
    // The precision comes from the family, so one body serves Vz2LE2T_35 and the double-precision
    // families.
    return Configure(kSubConnect, At(c, s, p), kPoEConnectLength, [&](uint8_t* r) {
      return PoELayouts::Connect(r, config, T::kSingleConnectNumerator), true;
    });
  }
  static int SetDisconnectTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEDisconnectTestCfg config) {
    return Configure(kSubDisconnect, At(c, s, p), kPoEConnectLength,
                     [&](uint8_t* r) { return PoELayouts::Disconnect(r, config), true; });
  }
  static int SetOverLoadTestCfg(uint32_t c, uint32_t s, uint32_t p, ZyPoEOverLoadTestCfg config) {
    // The same constant picks the length and the tail. If they disagreed, the tail's words and end
    // mark would go past a 66-byte buffer.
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
    // The sub-code is fixed at compile time and names the test; the code comes from the family,
    // 130 or 178.
    return Request(1, T::kStartCode, kSubCode, At(c, s, p), RequestBuffer(30), 30,
                   [&](uint8_t* r) { return PoELayouts::LongAndEnd(r, value), true; });
  }
  static int StopDynamicLoadingTest(uint32_t c, uint32_t s, uint32_t p) {
    // The 26 bytes are the 24-byte header and the end mark. The stop code depends on the family: 5
    // or 179.
    return O::BareWithEnd(T::kStopCode, At(c, s, p), 26, 1);
  }

  // ---- Vz2LE2's short forms -------------------------------------------------
  // Sent without a wait: the reply reaches only the message callback.
  static int SetConfigurationShort(uint32_t c, uint32_t s, uint32_t p, float value, uint32_t b1, uint32_t b2,
                                   uint32_t b3) {
    // Set in the family's shared engine state before the stop check, so it changes even when the
    // call then returns 0 without sending.
    E::state.retry_flag = 1;
    if (IsStopRequested()) return 0;
    auto request = RequestBuffer(kPoEConfigurationLength);
    // A negative result means that no header was built; the call gives 0 and nothing is sent.
    if (E::BuildPortHeader(request.data(), T::kConfigCode, kSubConfiguration, At(c, s, p)) < 0) return 0;
    // The tenths are cut to one byte, so the usable range is 0 to 25.5: 25.5 gives 255, while 25.6
    // gives 256 and is sent as 0.
    request[24] = uint8_t(TenthsU16(value));
    request[25] = uint8_t(b1);
    request[26] = uint8_t(b2);
    request[27] = uint8_t(b3);
    // The mark follows the four bytes, but the full 196-byte length is still sent.
    StoreFFEE(request.data() + 28);
    // A 1 says only that the send succeeded, not that the module answered.
    return E::Send(request.data(), request.size(), kPoEConfigurationLength) ? 1 : 0;
  }
  template <uint16_t kSubCode>
  static int ThreeLongs(uint32_t c, uint32_t s, uint32_t p, uint32_t a, uint32_t b, uint32_t d) {
    // Three words at 24, 28 and 32 and the mark at 36 make up the 38 bytes.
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
      // Loads go out as table codes, not tenths: 2.5 lies between the points 2 (21) and 3 (34),
      // gives 27.5 and is sent as 27. A load above 20.1 gives 0, just as one below 0.8 does.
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
    // Four load codes from 24, four levels from 40, then the mask and three words fill all 72
    // bytes, so no end mark follows. The arguments a and b come first in the call but last in the
    // request.
    return Configure(kSubDynamicLoading, At(c, s, p), 72, [&](uint8_t* r) {
      uint32_t mask = 0;
      for (int i = 0; i < 4; ++i) {
        StoreU32(r + 24 + 4 * i, LoadToCode(load[i]));
        StoreU32(r + 40 + 4 * i, level[i]);
        // As in the record form, any nonzero enable sets the step's bit; {0, 1, 0, 1} gives 2 + 8
        // = 10.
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
    // Only the low 16 bits of the interval are kept, though the field is 32 bits wide: 65535 is
    // the largest value, and 65536 would be sent as 0.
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
    // The record starts zeroed, so every field but the name is sent on as 0. The copy takes the
    // full size of FileName, so file_name must be at least that long; no terminator is added.
    ZyFirmwareFileRecord file{};
    std::memcpy(file.FileName, name.file_name, sizeof file.FileName);
    return O::Download(kCode, At(c, s, p), file);
  }
};

// The tables address records by byte offset, so padding inserted by the compiler would shift the
// fields; a size of 38 is possible only without it. The checks see total sizes only: swapping two
// fields of equal width would pass unnoticed.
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
