// The Vz traffic-module families as table rows: card type, header form,
// end marker and the layout group that picks their payload forms.
#pragma once

#include <cstdint>

namespace zy::fam::vz {

// How a family's header builder checks the port and fills bytes 10-11.
enum class Header : uint8_t {
  kPlain,      // card type and lock checked; bytes 10-11 zero
  kLSeries,    // lock checked only; bytes 10-11 zero
  kSubCode,    // card type and lock checked; the operation's sub-code at 10-11
  kExtraByte,  // as plain, with a byte at 10 that every operation passes as 0
};

// Families that share payload forms.
enum class Group : uint8_t {
  k2202,
  k2301,  // Vz2301, Vz2301G
  kR,     // Vz22R4, Vz22R4F, Vz23R2, Vz23R2G
  k28L1,  // Vz28L1
  k28L1A,  // Vz28L1A, Vz28L1CX4: the 28L1 forms with a shorter fill
  k22L8,
  k23L4,  // Vz23L4, Vz23L4G
};

struct Family {
  uint16_t card_type;
  Header header;
  Group group;
  bool l_series;
  bool media_pause;    // 3 s after MediaType
  bool pause_control_pause;  // 3 s after PauseControl
};

inline constexpr bool Is28L1(Group g) { return g == Group::k28L1 || g == Group::k28L1A; }

#define ZY_VZ_FAMILY(name, card, header, group, l, media_pause, pause_pause) \
  struct name {                                                              \
    static constexpr Family kRow{card, Header::header, Group::group, l, media_pause, pause_pause}; \
    static constexpr const char* kName = #name;                              \
  };
ZY_VZ_FAMILY(Vz2202, 1, kPlain, k2202, false, false, true)
ZY_VZ_FAMILY(Vz2301, 2, kPlain, k2301, false, false, true)
ZY_VZ_FAMILY(Vz2301G, 3, kPlain, k2301, false, false, true)
ZY_VZ_FAMILY(Vz22L8, 8, kLSeries, k22L8, true, true, true)
ZY_VZ_FAMILY(Vz23L4, 9, kLSeries, k23L4, true, false, false)
ZY_VZ_FAMILY(Vz23L4G, 10, kLSeries, k23L4, true, true, true)
ZY_VZ_FAMILY(Vz28L1, 18, kExtraByte, k28L1, false, true, true)
ZY_VZ_FAMILY(Vz22R4, 21, kSubCode, kR, false, false, true)
ZY_VZ_FAMILY(Vz28L1CX4, 22, kPlain, k28L1A, false, true, true)
ZY_VZ_FAMILY(Vz23R2, 23, kSubCode, kR, false, false, true)
ZY_VZ_FAMILY(Vz22R4F, 29, kSubCode, kR, false, false, true)
ZY_VZ_FAMILY(Vz23R2G, 33, kSubCode, kR, false, false, true)
ZY_VZ_FAMILY(Vz28L1A, 41, kSubCode, k28L1A, false, true, true)
#undef ZY_VZ_FAMILY

}  // namespace zy::fam::vz
