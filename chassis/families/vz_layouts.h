// The Vz FillTxPkt layouts as field maps: request offset, record offset,
// kind. Computed fields (flag words, option bits, selectors, products,
// clamps) are the hooks below.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ZyAPI_vz.h"
#include "field_map_serialiser.h"

namespace zy::fam::vz::layout {

using fmap::Be16;
using fmap::Be32;
using fmap::Byte;
using fmap::Bytes;
using fmap::Computed;
using fmap::Constant;
using fmap::Kind;
using fmap::U16;
using fmap::U32;
using fmap::U8;

// Bits of `value` mapped to the words of `bits` (bit i gives bits[i]).
template <size_t N>
constexpr uint32_t MapBits(uint32_t value, const uint32_t (&bits)[N]) {
  // A set bit of `value` at position N or above has no entry and is dropped. With the seven-entry
  // Vz2202 table, 0x09 (bits 0 and 3) gives 0x1 | 0x100 = 0x101, while 0x80 gives 0.
  uint32_t out = 0;
  for (size_t i = 0; i < N; ++i)
    if (value & (1u << i)) out |= bits[i];
  return out;
}
// Returns a copy, as std::clamp itself hands back a reference to one of its arguments. The caller
// must keep lo <= hi.
constexpr uint64_t Clamp(uint64_t v, uint64_t lo, uint64_t hi) { return std::clamp(v, lo, hi); }

// ---- Vz2202 (record 1705, fixed part 24-195, frame from 196) ----
namespace v2202 {
constexpr size_t kRecord = sizeof(ZyVzTxPkt2202);
// The frame starts at this request offset, so no row may reach it. Fill2202 adds the frame byte
// count to it to get the request length.
constexpr uint16_t kFixed = 196;
// Indexed by the bit number in record byte 1623. Bit 7 of that byte has no entry here; it acts in
// the row at 132 instead, where it replaces the value with 0xFFFFFFFF.
constexpr uint32_t kOptionBits[] = {0x1, 0x2, 0x10, 0x100, 0x4, 0x20, 0x80};
// Record offsets that Fill2202 reads directly to assemble the frame. The frame field runs from 105
// up to its length at 1619, which is 1514 bytes, the same limit FrameLength puts on a copy.
constexpr uint16_t kDestination = 5, kSource = 11, kEtherType = 17, kVlanFlag = 51, kVlanTag = 53, kIpv4Flag = 57,
                   kIpv4 = 59, kWholeFlag = 103, kFrame = 105, kFrameLength = 1619;
// Values 0 to 3 pass unchanged and anything larger becomes 0, so 3 stays 3 and 4 goes out as 0.
inline uint64_t ModeOrZero(const uint8_t* r, size_t at) { return U32(r, at) <= 3 ? U32(r, at) : 0; }
// Request byte 160 has no row because Fill2202 sets it after the map has run, from the IPv4 flag.
// The row at 174 turns a number from 0 to 4 into a single bit, so 3 gives 8, and gives 0 for
// larger numbers.
constexpr fmap::Row kRows[] = {
    Bytes(24, 19, 4),
    Computed(28, Kind::kBe32, [](const uint8_t* r) { return ModeOrZero(r, 23); }),
    Computed(32, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U16(r, 27) != 0; }),
    Be32(36, 29),
    Bytes(40, 35, 4),
    Computed(44, Kind::kBe32, [](const uint8_t* r) { return ModeOrZero(r, 39); }),
    Computed(48, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U16(r, 43) != 0; }),
    Be32(52, 45),
    Bytes(56, 91, 4),
    Be32(60, 95),
    Be32(68, 99),
    Bytes(72, 79, 4),
    Be32(76, 83),
    Be32(84, 87),
    Constant(88, Kind::kBe64, 0xFFFF000001000000ull),
    Constant(96, Kind::kBe64, 0xFFFF000001000000ull),
    Bytes(104, 1661, 4),
    Be32(108, 1665, 2),
    Computed(116, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U16(r, 1673) != 0; }),
    Be32(120, 1675),
    Be32(124, 1657),
    Computed(128, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return MapBits(U8(r, 1623), kOptionBits); }),
    Computed(132, Kind::kBe32,
             [](const uint8_t* r) -> uint64_t { return (U8(r, 1623) & 0x80) ? 0xFFFFFFFFu : U32(r, 1629); }),
    Computed(136, Kind::kBe32,
             [](const uint8_t* r) -> uint64_t {
               // The selector at 1641 decides what goes out: 0 sends the record's own value from
               // 1643, 1 sends 0xFFFFFFFE, and any other selector sends 100.
               const uint16_t s = U16(r, 1641);
               return s == 0 ? U32(r, 1643) : s == 1 ? 0xFFFFFFFEu : 100;
             }),
    Computed(140, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U32(r, 1684) ? U32(r, 1684) : 1; }),
    Be16(144, 1701, 2),
    Computed(148, Kind::kBe16,
             [](const uint8_t* r) -> uint64_t {
               // Selector 0 takes the value at 1635; 1, 2 and 3 stand for the fixed words 0xFFFF,
               // 0xFFFE and 0xFFFD. An unknown selector falls back to 60 whatever the value field
               // holds.
               switch (U16(r, 1633)) {
                 case 0: return U16(r, 1635);
                 case 1: return 0xFFFF;
                 case 2: return 0xFFFE;
                 case 3: return 0xFFFD;
                 default: return 60;
               }
             }),
    Be16(150, 1655),
    Byte(152, 1653),
    Byte(153, 1654),
    Constant(154, Kind::kBe16, 64),
    Be16(156, 1682),
    Byte(158, 1681),
    Byte(159, 1625),
    Be16(162, 1637),
    Be16(164, 1639),
    Be16(166, 1647),
    Be16(168, 1649),
    Be16(170, 1627),
    Byte(172, 1680),
    Byte(173, 1679),
    Computed(174, Kind::kU8, [](const uint8_t* r) -> uint64_t { return U8(r, 4) <= 4 ? 1u << U8(r, 4) : 0; }),
    Byte(175, 1626),
    Be16(176, 33),
    Be16(178, 49),
    Be32(180, 1688),
    Be16(184, 1693, 4),
    Byte(192, 1692),
};
// Holds the map to the record size and the 196-byte fixed part at compile time. Moving a field or
// changing kFixed means changing the rows with it.
static_assert(fmap::Fits(kRows, kRecord, kFixed));
}  // namespace v2202

// ---- R series (record 1746, fixed part 24-219, frame from 220) ----
namespace r {
constexpr size_t kRecord = sizeof(ZyVzTxPkt22R4);
// The frame field has 1514 bytes, from 228 to the length at 1742. Unlike the Vz2202 and Vz2301
// fills, this one refuses a longer frame through kRanges instead of cutting it.
constexpr uint16_t kFixed = 220, kFrame = 228, kFrameLength = 1742;
// Record offset of modifier k: four groups of six 4-byte fields. Group 3 starts at 180 and ends at
// 204, just where the row for request byte 196 reads on.
template <int k>
constexpr uint16_t G = uint16_t(108 + 24 * k);
template <int k>
uint64_t ModifierWord(const uint8_t* r) {
  // Packs three fields into one word: two bits at 28, eight bits at 16 and eleven bits at 0.
  // Fields 1, 5 and 100 give 0x10050064. The masks match the limits in kRanges, so a record that
  // passed them loses no bits here.
  return (uint64_t(U32(r, G<k>) & 3) << 28) | (uint64_t(U32(r, G<k> + 8) & 0xFF) << 16) | (U32(r, G<k> + 16) & 0x7FF);
}
// Each modifier takes 16 request bytes: the packed word, four raw bytes, a big-endian word and
// four raw bytes. Modifier 3 fills 180 to 195, so a fifth would run into the row at 196.
#define ZY_VZ_MODIFIER(k)                                                                                   \
  Computed(132 + 16 * k, Kind::kBe32, ModifierWord<k>), Bytes(136 + 16 * k, G<k> + 4, 4),                   \
      Be32(140 + 16 * k, G<k> + 12), Bytes(144 + 16 * k, G<k> + 20, 4)
// The rows at 76 and 104 move the low four bits of their source byte into the high half, so 5
// becomes 0x50, and the upper four bits are lost. The row at 199 forces its value into 2 to 16
// rather than refusing it.
constexpr fmap::Row kRows[] = {
    Byte(24, 4), Byte(25, 5), Be16(29, 9), Bytes(31, 11, 3), Be16(34, 14), Bytes(36, 16, 4), Be32(40, 20, 4),
    Be16(56, 36), Bytes(58, 38, 2), Be16(62, 42, 2), Bytes(66, 46, 2), Be16(68, 48, 4),
    Computed(76, Kind::kU8, [](const uint8_t* r) -> uint64_t { return uint8_t(U8(r, 56) << 4); }),
    Byte(77, 60), Bytes(82, 64, 6), Bytes(90, 70, 6), Bytes(98, 76, 6),
    Computed(104, Kind::kU8, [](const uint8_t* r) -> uint64_t { return uint8_t(U8(r, 82) << 4); }),
    Byte(105, 86), Bytes(110, 90, 6), Bytes(118, 96, 6), Bytes(126, 102, 6),
    ZY_VZ_MODIFIER(0), ZY_VZ_MODIFIER(1), ZY_VZ_MODIFIER(2), ZY_VZ_MODIFIER(3),
    Be16(196, 204),
    Computed(199, Kind::kU8, [](const uint8_t* r) { return Clamp(U8(r, 207), 2, 16); }),
    Be32(200, 208, 4), Byte(216, 224), Bytes(218, 226, 2),
};
#undef ZY_VZ_MODIFIER
static_assert(fmap::Fits(kRows, kRecord, kFixed));
// Values the module cannot take: the request is not sent.
#define ZY_VZ_MODIFIER_RANGES(k) {uint16_t(G<k> + 16), 4, 0, 2047}, {uint16_t(G<k> + 8), 4, 0, 255}, {G<k>, 4, 0, 3}
// Each entry is a record offset, a field size, and the lowest and highest value allowed. FillR
// tests them before it builds anything. The last entry also bounds the frame copy: with at most
// 1514 bytes it stays inside the record's frame field.
constexpr fmap::Range kRanges[] = {
    {9, 2, 0, 0x1FFF}, {14, 2, 0, 10}, {48, 2, 48, 2047}, {50, 2, 48, 2047}, {52, 2, 48, 2047}, {54, 2, 48, 2047},
    ZY_VZ_MODIFIER_RANGES(0), ZY_VZ_MODIFIER_RANGES(1), ZY_VZ_MODIFIER_RANGES(2), ZY_VZ_MODIFIER_RANGES(3),
    {kFrameLength, 4, 0, 1514},
};
#undef ZY_VZ_MODIFIER_RANGES
// The ranges address the record by offset just as the rows do, so they are held to its size in the
// same way.
static_assert(fmap::Fits(kRanges, kRecord));
}  // namespace r

// Flag word of the Vz2301 and Vz28L1 layouts.
inline uint64_t FlagWord(uint32_t selector, const uint8_t* r, const uint16_t (&sections)[4]) {
  // The section words share no bit with each other or with the base words, so adding them works
  // like OR. Selector 2 with sections 0 and 3 set gives 0x204 + 0x20 + 0x80 = 0x2A4.
  constexpr uint32_t kBase[] = {0x201, 0x202, 0x204, 0x208, 0x210};
  // The order follows the `sections` offsets the caller passes, not the bit value: the second
  // section adds 0x100 and the third 0x40. Reordering either list alone would swap the flags.
  constexpr uint32_t kSection[] = {0x20, 0x100, 0x40, 0x80};
  // Selectors of 5 and above are treated like selector 0.
  uint32_t word = selector < 5 ? kBase[selector] : 0x201;
  for (int i = 0; i < 4; ++i)
    if (U16(r, sections[i])) word += kSection[i];
  return word;
}

// ---- Vz2301 and Vz2301G (record 1819, fixed part 24-315, frame from 316) ----
namespace v2301 {
constexpr size_t kRecord = sizeof(ZyVzTxPkt2301);
// Frame field and length meet as in the other layouts: 254 + 1514 = 1768.
constexpr uint16_t kFixed = 316, kFrame = 254, kFrameLength = 1768;
// Ten entries for bits 0 to 9 of the record word at 207; 0x003 gives 0x8 | 0x10 = 0x18, and higher
// bits are dropped.
constexpr uint32_t kOptionBits[] = {0x8, 0x10, 0x40, 0x800, 0x100, 0x4, 0x80, 0x400, 0x20, 0x2};
// Record offsets of the four section flags, in the order FlagWord expects. A non-zero word there
// counts as set.
constexpr uint16_t kSections[] = {83, 101, 155, 181};
// Used unchanged by both Vz2301 families. The option and flag words at 44 and 46 are derived; the
// word at 250 is held to 4 to 15, so 0 goes out as 4 and 20 as 15.
constexpr fmap::Row kRows[] = {
    Be32(24, 234, 3), Bytes(36, 246, 4), Be16(40, 232), Be16(42, 210),
    Computed(44, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return MapBits(U16(r, 207), kOptionBits); }),
    Computed(46, Kind::kBe16, [](const uint8_t* r) { return FlagWord(U8(r, 4), r, kSections); }),
    Be16(48, 220), Be16(50, 224), Be16(52, 226), Be16(54, 222), Bytes(56, 228, 4), Bytes(60, 5, 4),
    Be16(64, 35), Be16(66, 65), Be16(68, 41), Be16(70, 71), Be32(72, 37), Be32(76, 67), Be16(80, 49), Be16(82, 79),
    Be32(84, 45), Be32(88, 75), Be16(92, 23, 6), Be16(104, 53, 6), Bytes(116, 9, 2), Bytes(118, 15, 2),
    Bytes(120, 11, 4), Bytes(124, 17, 4), Be16(128, 93, 4), Bytes(136, 85, 4), Bytes(140, 89, 4),
    Bytes(144, 157, 4), Bytes(148, 161, 4), Be16(152, 165, 2), Be32(156, 169, 2), Be16(164, 177, 2),
    Bytes(168, 183, 4), Bytes(172, 187, 4), Be16(176, 191, 2), Be32(180, 195, 2), Be16(188, 203, 2),
    Bytes(194, 21, 2), Be16(196, 127), Be16(198, 137), Bytes(200, 123, 4), Bytes(204, 133, 4), Be32(208, 129),
    Be32(212, 139), Byte(216, 103), Byte(217, 104), Be16(218, 105, 3), Byte(224, 111), Byte(225, 112),
    Be16(226, 113), Bytes(228, 115, 4), Bytes(232, 119, 4), Be32(236, 216), Be32(240, 212), Be16(246, 1779),
    Be16(248, 252),
    Computed(250, Kind::kBe16, [](const uint8_t* r) { return Clamp(U16(r, 250), 4, 15); }),
    Be16(254, 1813), Be32(256, 1815), Byte(260, 1775), Byte(261, 1776), Be16(262, 1777),
    Computed(264, Kind::kBe16,
             [](const uint8_t* r) -> uint64_t {
               // A length of 0 or above 1514 is announced as 1514; 60 stays 60.
               const uint32_t l = U32(r, kFrameLength);
               return l == 0 || l > 1514 ? 1514 : l;
             }),
    Bytes(266, 143, 4), Byte(270, 209), Bytes(271, 147, 8), Byte(279, 1772), Be32(280, 1787, 3),
    Bytes(292, 1799, 4), Be32(296, 1781), Be16(300, 1785), Be16(302, 1805, 4), Byte(310, 1804), Byte(311, 1803),
    Be16(312, 1773),
};
static_assert(fmap::Fits(kRows, kRecord, kFixed));
}  // namespace v2301

// ---- Vz28L1 (record 1866, fixed part 24-315) and Vz28L1A, Vz28L1CX4
// (record 1862, fixed part 24-311) ----
namespace v28l1 {
// The frame field again ends at its length: 290 + 1514 = 1804. Both record sizes share these
// offsets because they differ in their last four bytes alone.
constexpr uint16_t kFrame = 290, kFrameLength = 1804;
// Five entries for bits 0 to 4 of record byte 228. Their order is not ascending: bit 2 gives 0x2
// while bit 0 gives 0x4.
constexpr uint32_t kOptionBits[] = {0x4, 0x8, 0x2, 0x10, 0x20};
constexpr uint16_t kSections[] = {84, 102, 176, 202};
// Serves both 28L1 groups, so no row may read beyond record byte 1861 or write beyond request byte
// 311. What Vz28L1 has in addition belongs in kTailRows.
constexpr fmap::Row kRows[] = {
    Bytes(24, 280, 2), Be16(26, 260), Be16(28, 268), Be16(30, 276), Be32(32, 256), Be32(36, 264), Be32(40, 272),
    Bytes(44, 282, 4), Be16(48, 254), Be16(50, 232),
    Computed(52, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return MapBits(U8(r, 228), kOptionBits); }),
    Computed(54, Kind::kBe16, [](const uint8_t* r) { return FlagWord(U16(r, 4), r, kSections); }),
    Be16(56, 242), Be16(58, 246), Be16(60, 248), Be16(62, 244), Bytes(64, 250, 4), Bytes(68, 6, 4), Be16(72, 36),
    Be16(74, 66), Be32(76, 38), Be32(80, 68), Be16(84, 50), Be16(86, 80), Be32(88, 46), Be32(92, 76),
    Be16(96, 24, 6), Be16(108, 54, 6), Bytes(120, 10, 2), Bytes(122, 16, 2), Bytes(124, 12, 4), Bytes(128, 18, 4),
    Be16(132, 94, 4), Bytes(140, 86, 4), Bytes(144, 90, 4), Bytes(148, 178, 4), Bytes(152, 182, 4),
    Be16(156, 186, 2), Be32(160, 190, 2), Be16(168, 198, 2), Bytes(172, 204, 4), Bytes(176, 208, 4),
    Be16(180, 212, 2), Be32(184, 216, 2), Be16(192, 224, 2), Bytes(198, 22, 2), Be16(200, 132), Be16(202, 146),
    Bytes(204, 128, 4), Bytes(208, 142, 4), Be32(212, 134), Be32(216, 148), Be32(220, 138), Be32(224, 152),
    Byte(228, 104), Byte(229, 106), Be16(230, 108, 3), Byte(236, 114), Byte(237, 116), Be16(238, 118),
    Bytes(240, 120, 4), Bytes(244, 124, 4), Be32(248, 234), Be16(252, 288), Constant(254, Kind::kBe16, 8),
    Be16(256, 1808), Byte(258, 156), Byte(259, 158), Byte(260, 160), Byte(261, 162), Byte(262, 230),
    Byte(263, 164), Byte(264, 166), Byte(265, 168), Byte(266, 170), Byte(267, 172), Byte(268, 174),
    Byte(269, 1858), Byte(270, 1860), Bytes(272, 1840, 2), Be16(274, 1820), Be16(276, 1828), Be16(278, 1836),
    Be32(280, 1816), Be32(284, 1824), Be32(288, 1832), Bytes(292, 1842, 4), Be32(296, 1810), Be16(300, 1814),
    Be16(302, 1850, 4), Byte(310, 1848), Byte(311, 1846),
};
// Checked against the shorter record and the shorter fixed part, which covers the longer Vz28L1
// forms as well.
static_assert(fmap::Fits(kRows, sizeof(ZyVzTxPkt28L1A), 312));
// Vz28L1 alone: its record's last four bytes.
constexpr fmap::Row kTailRows[] = {Byte(312, 1862), Byte(313, 1863), Be16(314, 1864)};
static_assert(fmap::Fits(kTailRows, sizeof(ZyVzTxPkt28L1), 316));
}  // namespace v28l1

// Flag word of the L-series layouts: 9, 11, 13 or 15.
inline uint64_t LFlagWord(const uint8_t* r, uint16_t first, uint16_t second) {
  // The base is 9; the first section adds 2 and the second adds 4. With the second section alone
  // set the result is 13.
  return (U16(r, first) ? 11u : 9u) + (U16(r, second) ? 4u : 0u);
}

// ---- Vz22L8 (record 630, request 656 always) ----
namespace v22l8 {
// The last row ends the request: 144 + 512 = 656. No frame length adds to it.
constexpr uint32_t kLength = 656;
// Row 24 clears the lowest bit, so 7 goes out as 6. Row 32 joins two fields into one word: 2 at
// 112 and 5 at 86 give 0x0205. Row 38 picks between the words at 100 and 98 by whether the word at
// 96 is set. The product rows multiply a count by its step from the same record.
constexpr fmap::Row kRows[] = {
    Computed(24, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U32(r, 106) & ~1u; }),
    Be32(28, 88),
    Computed(32, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return U32(r, 112) * 256u + U32(r, 86); }),
    Computed(34, Kind::kBe16, [](const uint8_t* r) { return LFlagWord(r, 34, 46); }),
    Be16(36, 96),
    Computed(38, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return U16(r, 96) ? U16(r, 100) : U16(r, 98); }),
    Be16(40, 102), Be16(44, 16), Be16(46, 24), Bytes(48, 4, 6), Bytes(54, 10, 6),
    Computed(60, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return uint32_t(U16(r, 22) * U32(r, 18)); }),
    Computed(64, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return uint32_t(U16(r, 30) * U32(r, 26)); }),
    Be16(68, 22), Be16(70, 30), Bytes(80, 36, 4), Be16(84, 40), Be16(86, 42),
    Computed(88, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return uint32_t(U16(r, 44)) * U16(r, 42); }),
    Bytes(90, 32, 2), Byte(92, 48), Byte(93, 50), Be16(96, 52), Be16(98, 54), Byte(100, 56), Byte(101, 58),
    Bytes(104, 64, 4), Bytes(108, 60, 4), Be16(112, 80), Be16(114, 82),
    Computed(116, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return uint32_t(U16(r, 84)) * U16(r, 82); }),
    Be16(120, 68), Be16(122, 70),
    Computed(124, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return uint32_t(U16(r, 72)) * U16(r, 70); }),
    Be16(128, 74), Be16(130, 76),
    Computed(132, Kind::kBe16, [](const uint8_t* r) -> uint64_t { return uint32_t(U16(r, 78)) * U16(r, 76); }),
    Be32(136, 92), Be16(140, 114), Be16(142, 116), Bytes(144, 118, 512),
};
static_assert(fmap::Fits(kRows, sizeof(ZyVzTxPkt22L8), kLength));
}  // namespace v22l8

// ---- Vz23L4 and Vz23L4G (record 670, request 684 always) ----
namespace v23l4 {
// The last row ends here too: 172 + 512 = 684.
constexpr uint32_t kLength = 684;
// A selector-controlled field: 0 or 3 the value, 1 or 2 the product, else 0.
inline uint64_t Selected(uint16_t selector, uint32_t value, uint32_t factor) {
  // With value 6 and factor 20, selectors 0 and 3 give 6, selectors 1 and 2 give 120, and selector
  // 4 gives 0. The product is kept to 32 bits.
  if (selector == 0 || selector == 3) return value;
  if (selector == 1 || selector == 2) return uint32_t(value * factor);
  return 0;
}
// Rows 24, 28 and 32 clear the low three bits, so 0x1F goes out as 0x18. Row 44 adds 16 to the
// word at 150 when bit 0x100 of the word at 110 is set: 2 becomes 18. Rows 135, 144 and 156 go
// through Selected, each with its own selector, value and factor.
constexpr fmap::Row kRows[] = {
    Computed(24, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U32(r, 132) & ~7u; }),
    Computed(28, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U32(r, 136) & ~7u; }),
    Computed(32, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return U32(r, 140) & ~7u; }),
    Bytes(36, 144, 4), Be16(40, 130), Be16(42, 112),
    Computed(44, Kind::kU8,
             [](const uint8_t* r) -> uint64_t { return uint8_t(U16(r, 150) + ((U16(r, 110) & 0x100) ? 16 : 0)); }),
    Byte(45, 110),
    Computed(46, Kind::kBe16, [](const uint8_t* r) { return LFlagWord(r, 54, 72); }),
    Be16(48, 118), Be16(50, 122), Be16(52, 124), Be16(54, 120), Bytes(56, 126, 4), Be16(60, 24), Be16(62, 42),
    Bytes(64, 4, 6), Bytes(70, 10, 6),
    Computed(76, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return uint32_t(U32(r, 26) * U32(r, 30)); }),
    Computed(80, Kind::kBe32, [](const uint8_t* r) -> uint64_t { return uint32_t(U32(r, 44) * U32(r, 48)); }),
    Be32(84, 30), Be32(88, 48), Bytes(92, 16, 8), Bytes(100, 34, 8), Be16(108, 64, 4), Bytes(116, 56, 4),
    Bytes(120, 60, 4), Bytes(124, 52, 2), Be16(126, 76), Be16(128, 78), Byte(130, 80), Byte(131, 82),
    Be16(132, 104), Byte(134, 74),
    Computed(135, Kind::kU8, [](const uint8_t* r) -> uint64_t { return uint8_t(Selected(U16(r, 104), U8(r, 106), U8(r, 108))); }),
    Byte(136, 108), Be16(138, 92), Bytes(140, 88, 4),
    Computed(144, Kind::kBe16, [](const uint8_t* r) { return Selected(U16(r, 92), U16(r, 96), U16(r, 94)); }),
    Be16(146, 94), Be16(150, 98), Bytes(152, 84, 4),
    Computed(156, Kind::kBe16, [](const uint8_t* r) { return Selected(U16(r, 98), U16(r, 102), U16(r, 100)); }),
    Be16(158, 100), Be32(162, 114),
    Computed(166, Kind::kBe16, [](const uint8_t* r) { return Clamp(U16(r, 148), 4, 15); }),
    Byte(168, 152), Byte(169, 154), Be16(170, 156), Bytes(172, 158, 512),
};
static_assert(fmap::Fits(kRows, sizeof(ZyVzTxPkt23L4), kLength));
}  // namespace v23l4

}  // namespace zy::fam::vz::layout
