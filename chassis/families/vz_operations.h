// The operations of the Vz families, each written once over the family
// row. Payload fields go out big-endian unless said otherwise.
#pragma once

#include <cstring>

#include "ZyAPI_vz.h"
#include "family_engine.h"
#include "field_map_serialiser.h"
#include "vz_engine.h"
#include "vz_layouts.h"

namespace zy::fam::vz {

// The six-byte (or four-byte) trigger and capture masks: n bytes of FF,
// from the start or right-aligned.
inline void MaskBytes(uint8_t* p, size_t size, size_t n, bool right_aligned) {
  // Clearing the whole field first matters for callers that pass an uninitialised array, as the
  // Vz2202 capture does.
  std::memset(p, 0, size);
  // Without this limit a caller's length above the field size would write past it, and the
  // right-aligned start would lie before it. With size 6 and n 2 the result is FF FF 00 00 00 00,
  // or 00 00 00 00 FF FF when right-aligned.
  n = std::min(n, size);
  std::memset(right_aligned ? p + size - n : p, 0xFF, n);
}

// Matrix and counter-map records of Vz28L1A as rows.
namespace rows {
using namespace fmap;
// The matrix and counter maps start reading at record offset 4, so the first four bytes of these
// records are not sent. Request bytes 48 and 49 have no row here although the request is 50 bytes
// long.
constexpr Row kRapidMatrixCtrl[] = {Be32(24, 4, 2), Bytes(32, 12, 8), Bytes(40, 20, 6), Bytes(46, 26, 2)};
static_assert(Fits(kRapidMatrixCtrl, sizeof(ZyVzRapidMatrixCtrl), 50));
// The 128-byte block ends both sides: record 38 + 128 = 166 and request 58 + 128 = 186.
constexpr Row kRapidMatrix[] = {Be32(24, 4, 3), Be16(36, 16, 3), Bytes(42, 22, 4), Be16(46, 26, 3), Be32(52, 32),
                                Bytes(58, 38, 128)};
static_assert(Fits(kRapidMatrix, sizeof(ZyVzRapidMatrix), 186));
// The 2000-byte block ends both sides: record 56 + 2000 = 2056 and request 76 + 2000 = 2076.
constexpr Row kSmartMatrix[] = {Be32(24, 4, 4), Bytes(40, 20, 4), Be32(44, 24, 2), Be16(52, 32, 2), Bytes(56, 36, 2),
                                Be16(58, 38, 5), Be32(68, 48, 2), Bytes(76, 56, 2000)};
static_assert(Fits(kSmartMatrix, sizeof(ZyVzSmartMatrix), 2076));
// The constant takes the word at 24, the place where TqAction puts its caller's action word. The
// caller's record therefore has no say in that word.
constexpr Row kCounterMap[] = {Constant(24, Kind::kBe32, 0x00200000), Be32(28, 4), Bytes(32, 8, 62)};
static_assert(Fits(kCounterMap, sizeof(ZyVzCounterMap), 94));
// Trigger layouts without masks to compute.
constexpr Row kTrigger2202[] = {Be32(24, 0, 4), Bytes(40, 16, 4), Bytes(56, 20, 2), Bytes(44, 22, 4), Bytes(58, 26, 2),
                                Bytes(48, 28, 4), Bytes(60, 32, 2), Bytes(52, 34, 4), Bytes(62, 38, 2), Be16(64, 40, 4),
                                Be32(72, 48)};
// The map above splits each six-byte run of the record: bytes 16 to 19 go to request 40, bytes 20
// and 21 to request 56, and so on for four runs. It ends at 76 so that Laid can put the end marker
// there.
static_assert(Fits(kTrigger2202, sizeof(ZyVzTrigger2202), 76));
// Eight 20-byte blocks: enable byte, offset, pattern, mask.
#define ZY_VZ_BLOCK22R4(k) \
  Byte(25 + 20 * k, k), Be16(26 + 20 * k, 8 + 2 * k), Bytes(30 + 20 * k, 24 + 6 * k, 6), Bytes(38 + 20 * k, 72 + 6 * k, 6)
// Block 7 ends at request byte 183, so trigger and capture both continue at 184 with fields of
// their own. Bytes without a row, such as the first of each block, stay as the buffer supplied
// them.
#define ZY_VZ_BLOCKS22R4                                                                                     \
  ZY_VZ_BLOCK22R4(0), ZY_VZ_BLOCK22R4(1), ZY_VZ_BLOCK22R4(2), ZY_VZ_BLOCK22R4(3), ZY_VZ_BLOCK22R4(4),       \
      ZY_VZ_BLOCK22R4(5), ZY_VZ_BLOCK22R4(6), ZY_VZ_BLOCK22R4(7)
// The end marker sits inside the payload at 188 and 189, with more fields after it. It is
// therefore part of the map, and Laid is called without an `end`. The marker is FF EE for all R
// families.
constexpr Row kTrigger22R4[] = {ZY_VZ_BLOCKS22R4, Be32(184, 120), Fill(188, 0xFF, 1), Fill(189, 0xEE, 1),
                                Byte(191, 124), Be32(192, 128)};
static_assert(Fits(kTrigger22R4, sizeof(ZyVzTrigger22R4), 196));
// Bytes 184 to 187 are left out: StartRxCapture stores the control word from RCaptureControl there
// once the map has run.
constexpr Row kCapture22R4[] = {ZY_VZ_BLOCKS22R4, Be16(188, 122), Be16(190, 120), Byte(195, 128), Be32(192, 132)};
static_assert(Fits(kCapture22R4, sizeof(ZyVzCapture22R4), 200));
#undef ZY_VZ_BLOCKS22R4
#undef ZY_VZ_BLOCK22R4
// Eight groups: a word, then eight bytes split over two blocks.
#define ZY_VZ_SPLIT8(k) Bytes(56 + 4 * k, 32 + 8 * k, 4), Bytes(88 + 4 * k, 36 + 8 * k, 4)
// Each group's first four bytes go to the block at 56 and the last four to the block at 88. Group
// 1 reads record 40 to 47 and writes request 60 to 63 and 92 to 95.
#define ZY_VZ_SPLITS8                                                                                    \
  ZY_VZ_SPLIT8(0), ZY_VZ_SPLIT8(1), ZY_VZ_SPLIT8(2), ZY_VZ_SPLIT8(3), ZY_VZ_SPLIT8(4), ZY_VZ_SPLIT8(5), \
      ZY_VZ_SPLIT8(6), ZY_VZ_SPLIT8(7)
// Holds its own end marker in the last two of its 134 bytes, so Laid needs no `end` here either.
constexpr Row kTrigger28L1[] = {Be32(24, 0, 8), ZY_VZ_SPLITS8, Bytes(120, 96, 8), Be32(128, 104), Fill(132, 0xFF, 1),
                                Fill(133, 0xEE, 1)};
static_assert(Fits(kTrigger28L1, sizeof(ZyVzTrigger28L1), 134));
// Same start as the trigger map, but 128 to 131 stay free for the control word that StartRxCapture
// computes.
constexpr Row kCapture28L1[] = {Be32(24, 0, 8), ZY_VZ_SPLITS8, Bytes(120, 96, 8), Be16(132, 104), Be16(134, 106)};
static_assert(Fits(kCapture28L1, sizeof(ZyVzCapture28L1), 164));
#undef ZY_VZ_SPLITS8
#undef ZY_VZ_SPLIT8
// Starts with the same field placement as the Vz2202 trigger and adds three fields from 76 on. The
// masks come from the caller's record as they are, not from a length as in the Vz2202 capture.
constexpr Row kCapture2301[] = {Be32(24, 0, 4),   Bytes(40, 16, 4), Bytes(56, 20, 2), Bytes(44, 22, 4), Bytes(58, 26, 2),
                                Bytes(48, 28, 4), Bytes(60, 32, 2), Bytes(52, 34, 4), Bytes(62, 38, 2), Be16(64, 40, 4),
                                Be32(72, 48),     Byte(76, 52),     Be16(78, 53),     Be16(80, 55)};
static_assert(Fits(kCapture2301, sizeof(ZyVzCapture2301), 84));
// The gaps at 56 to 71 and 80 to 87 are where StartRxCapture writes the four masks it computes,
// split four and two bytes like the patterns beside them.
constexpr Row kCapture2202[] = {Be32(24, 0, 4),   Bytes(40, 16, 4), Bytes(72, 20, 2), Bytes(44, 22, 4), Bytes(74, 26, 2),
                                Bytes(48, 28, 4), Bytes(76, 32, 2), Bytes(52, 34, 4), Bytes(78, 38, 2), Bytes(88, 44, 2),
                                Be16(90, 46),     Bytes(92, 48, 2)};
static_assert(Fits(kCapture2202, sizeof(ZyVzCapture2202), 94));
}  // namespace rows

// The R-series capture control word from the capture flags.
inline uint32_t RCaptureControl(uint32_t flags) {
  // Entry i is the word for flag bit i, and the order is not that of the values: bit 0 gives 0x80
  // and bit 18 gives 0x1. Flags 0x40001 give 0x80000081. The top bit is set even with no flags,
  // and flag bits 22 and up are dropped.
  constexpr uint32_t kBits[] = {0x00000080, 0x00008000, 0x00004000, 0x00002000, 0x00001000, 0x00000800,
                                0x00000400, 0x00000200, 0x00000100, 0x00080000, 0x00100000, 0x00200000,
                                0x00400000, 0x00800000, 0x01000000, 0x02000000, 0x04000000, 0x08000000,
                                0x00000001, 0x00000040, 0x00010000, 0x00020000};
  return 0x80000000u | layout::MapBits(flags, kBits);
}
// The Vz28L1 capture control word: the first rule that applies.
inline uint32_t Capture28L1Control(uint32_t f) {
  // The order of these tests is the priority. With bits 3 and 4 both set, bit 3 wins and the
  // result is 0x10; the two bits also trade places on the way out.
  if (f & (1u << 20)) return 0x00100000;
  if (f & (1u << 3)) return 0x00000010;
  if (f & (1u << 4)) return 0x00000008;
  // Flag bit 15 counts only together with bit 16. So 0x8021 gives 0x21, while 0x18021 passes
  // whole.
  const uint32_t middle = (f & (1u << 16)) ? ((f & 0xFFE0) | 0x10000) : (f & 0x7FE0);
  // The three parts cover separate bits (0 to 2, 5 to 16, 17 to 19), so adding them works like OR.
  return (f & 0x7) + middle + (f & 0xE0000);
}

// The field maps read records by byte offset and callers hand them over through a C interface. A
// changed member or packing would shift fields unnoticed, so the sizes are pinned here.
static_assert(sizeof(ZyVzFileRecord) == 104 && sizeof(ZyVzGroupSetup) == 24);
static_assert(sizeof(ZyVzTrigger2202) == 52 && sizeof(ZyVzTrigger22L8) == 28 && sizeof(ZyVzTrigger22R4) == 132 &&
              sizeof(ZyVzTrigger23L4) == 92 && sizeof(ZyVzTrigger28L1) == 108);
static_assert(sizeof(ZyVzCapture2202) == 52 && sizeof(ZyVzCapture2301) == 60 && sizeof(ZyVzCapture22R4) == 136 &&
              sizeof(ZyVzCapture28L1) == 112);
static_assert(sizeof(ZyVzFilter22L8) == 32 && sizeof(ZyVzFilter23L4) == 100);
static_assert(sizeof(ZyVzRxQTrailer) == 8 && sizeof(ZyVzRxQTrailer22R4) == 16);
static_assert(sizeof(ZyVzStreamCounterSetup) == 1080 && sizeof(ZyVzBertCheck) == 4);
static_assert(sizeof(ZyVzPingSetup) == 12 && sizeof(ZyVzPingSetup22R4) == 20 && sizeof(ZyVzArpReplySetup) == 20);
static_assert(sizeof(ZyVzNicFrame) == 1520);
static_assert(sizeof(ZyVzRapidMatrixCtrl) == 30 && sizeof(ZyVzRapidMatrix) == 166 && sizeof(ZyVzSmartMatrix) == 2056 &&
              sizeof(ZyVzCounterMap) == 72);

// One instance per family; the exports pick operation and family from the roster. Record types
// differ between groups, so the bodies branch with `if constexpr` and parameters declared `auto`:
// a branch is compiled just for families whose record has its members. Operations return 1 when
// the reply came and 0 otherwise, and give no cause.
template <class F>
struct VzOps : VzEngine<F> {
  using E = VzEngine<F>;
  using E::End;
  using E::Request;
  static constexpr Family kF = F::kRow;
  static constexpr Group kGroup = kF.group;
  static constexpr bool kR = kGroup == Group::kR;
  // Covers both 28L1 groups, which differ in the fill and in the capture control word but share
  // most other payloads.
  static constexpr bool k28 = Is28L1(kGroup);

  static int Bare(uint16_t code, PortAddress at) {
    // 24 bytes is the header alone; payload starts at offset 24 in every request here.
    return Request(code, at, 24, [](uint8_t*) { return true; });
  }
  // A request whose one argument word is at 24, in the order `Store` writes.
  template <void (*Store)(uint8_t*, uint32_t)>
  static int OneWord(uint16_t code, PortAddress at, uint32_t length, uint32_t word) {
    // `length` may exceed the 28 bytes written, as in TqAction with 94. The rest then goes out as
    // RequestBuffer supplied it.
    return Request(code, at, length, [&](uint8_t* r) {
      Store(r + 24, word);
      return true;
    });
  }
  static int WithEnd(uint16_t code, PortAddress at) {
    return Request(code, at, 26, [](uint8_t* r) {
      // The marker follows the family: FF FF in the L series, FF EE elsewhere. Operations that
      // need a fixed marker call EndFFEE or EndFFFF instead.
      End(r + 24);
      return true;
    });
  }

  // ---- media and transmit control ----------------------------------------
  // The mask for a type, or -1 when the family refuses it; and the type sent.
  static int MediaMask(uint32_t t) {
    // Types 0 to 3 and 4 to 7 share the same four masks, so types 1 and 5 both give 3.
    static constexpr int kLow[] = {1, 3, 7, 15, 1, 3, 7, 15};
    switch (kGroup) {
      // Types 8 to 254 return -1 here, which makes MediaType send nothing.
      case Group::k2202: return t < 8 ? kLow[t] : t == 255 ? 15 : -1;
      case Group::kR: case Group::k2301:
        return t < 8 ? kLow[t] : (t >= 8 && t <= 11) || t == 255 ? 47 : -1;
      case Group::k28L1: case Group::k28L1A:
        // A type without a mask gives 0 in the 28L1 and L-series groups, and 0 is not a refusal:
        // the request goes out with an empty mask.
        if (t >= 4 && t <= 7) return kLow[t];
        return t == 10 ? 31 : t == 11 ? 63 : t == 12 || t == 13 || t == 255 ? 111 : 0;
      case Group::k22L8: return t >= 4 && t <= 7 ? kLow[t] : 0;
      case Group::k23L4:
        // Card type 10 is Vz23L4G. It has a mask for type 11 alone, while Vz23L4, of the same
        // group, also has masks for 4 to 7 and 10.
        if (kF.card_type == 10) return t == 11 ? 47 : 0;
        return t >= 4 && t <= 7 ? kLow[t] : t == 10 || t == 11 ? 47 : 0;
    }
    return -1;
  }
  static uint16_t MediaTypeSent(uint32_t t) {
    // These are the types that some groups replace by one common type; the mask, taken from the
    // original type, still tells them apart.
    const bool fast = (t >= 4 && t <= 7) || t == 10 || t == 11;
    // Types 0 to 3 pass and everything above goes out as 7, so type 5 is sent as 7 with mask 3.
    if constexpr (kGroup == Group::k22L8) return uint16_t(t <= 3 ? t : 7);
    // For Vz23L4 type 6 goes out as 11; Vz23L4G sends each type as given.
    if constexpr (kGroup == Group::k23L4) return uint16_t(kF.card_type == 9 && fast ? 11 : t);
    if constexpr (k28) return uint16_t(fast ? 13 : t);
    return uint16_t(t);
  }
  static int MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t type) {
    // Only the low 16 bits count, so 0x10005 is handled as type 5.
    const uint32_t t = type & 0xFFFF;
    const int result = Request(2, At(c, s, p), 30, [&](uint8_t* r) {
      const int mask = MediaMask(t);
      // By now BuildPortHeader has done its work, so a refused type has already used up a sequence
      // number although nothing is sent.
      if (mask < 0) return false;
      StoreU16(r + 24, MediaTypeSent(t));
      StoreU16(r + 26, uint16_t(mask));
      // The 28L1 families take FF FF here although their other requests end with FF EE, so End()
      // cannot be used.
      if (kF.l_series || k28) E::EndFFFF(r + 28); else E::EndFFEE(r + 28);
      return true;
    });
    // The pause follows a successful reply alone; a failed call returns at once.
    return kF.media_pause ? E::PauseAfter(result, 3000) : result;
  }
  // Vz2202 and the Vz2301 pair send the mask unchanged; the R series sends
  // 31 and 63 as 47.
  static int TclMediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t type, uint32_t mask) {
    return Request(2, At(c, s, p), 30, [&](uint8_t* r) {
      uint16_t m = uint16_t(mask);
      // Both values are replaced by the mask that MediaMask gives R-series types 8 to 11. All
      // other masks pass.
      if (kR && (m == 31 || m == 63)) m = 47;
      StoreU16(r + 24, uint16_t(type));
      StoreU16(r + 26, m);
      E::EndFFEE(r + 28);
      return true;
    });
  }
  // The value of StartTxPkt and StartCounterStatistics: outside the L series
  // its low 16 bits, 1 sent as 2.
  static bool LayModeValue(uint8_t* r, uint32_t value) {
    // Outside the L series 0x10001 is cut to 1 and goes out as 2. In the L series the full word
    // goes out unchanged.
    uint32_t sent = value;
    if (!kF.l_series) {
      sent = value & 0xFFFF;
      if (sent == 1) sent = 2;
    }
    StoreU32(r + 24, sent);
    End(r + 28);
    return true;
  }
  static int StartTxPkt(uint32_t c, uint32_t s, uint32_t p, uint32_t mode) {
    const PortAddress at = At(c, s, p);
    // BuildPortHeader clears the port's transmit-end mark for a start request before it is sent. A
    // notice that arrives while this call still waits for the reply is therefore kept.
    const int result = Request(4, at, 30, [&](uint8_t* r) { return LayModeValue(r, mode); });
    // Vz2202: a failed start lets a following CheckTxEnd return at once.
    if constexpr (kGroup == Group::k2202) {
      // A stop is left out because the library is being shut down and the start may not have been
      // sent at all. The zero result otherwise covers a refused header, a failed send and a
      // missing reply alike.
      if (!result && !IsStopRequested()) {
        Library& lib = Lib();
        std::lock_guard lock(lib.mutex);
        // The library mutex was not held during the wait, so the table may have changed. The entry
        // is looked up afresh and must still be of this card type and locked by this client before
        // its mark is touched.
        const int index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
        if (index >= 0 && lib.table.entries[index].card_type == kF.card_type &&
            lib.table.entries[index].lock_state == kLockedByUs) {
          lib.table.entries[index].transmit_end_set = true;
          // Wakes threads waiting on the library's condition variable, so that one waiting for
          // this port sees the new mark.
          lib.changed.notify_all();
        }
      }
    }
    return result;
  }
  static int StopTxPkt(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(5, At(c, s, p)); }
  static int PauseTxPkt(uint32_t c, uint32_t s, uint32_t p) { return Bare(6, At(c, s, p)); }
  static int ResumeTxPkt(uint32_t c, uint32_t s, uint32_t p) { return Bare(7, At(c, s, p)); }
  static int PauseControl(uint32_t c, uint32_t s, uint32_t p, uint32_t enable) {
    const int result = Request(35, At(c, s, p), 25, [&](uint8_t* r) {
      // Any non-zero value in the low 16 bits sends 1; 0x10000 counts as off.
      r[24] = (enable & 0xFFFF) != 0;
      return true;
    });
    return kF.pause_control_pause ? E::PauseAfter(result, 3000) : result;
  }
  static int SetLoopBack(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Request(31, At(c, s, p), 28, [&](uint8_t* r) {
      // Low byte first, unlike most payload words: 0x0102 goes out as 02 01.
      r[24] = uint8_t(value);
      r[25] = uint8_t(value >> 8);
      E::EndFFEE(r + 26);
      return true;
    });
  }
  static int SetTimeStamp(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    // Shares code 25 and the 28-byte length with SetTimeStampID; the byte order differs. A value
    // of 1 goes out as 00 00 00 01 here and as 01 00 00 00 there.
    return OneWord<StoreU32>(25, At(c, s, p), 28, value);
  }
  static int SetTimeStampID(uint32_t c, uint32_t s, uint32_t p, uint32_t id) {
    return OneWord<StoreU32LE>(25, At(c, s, p), 28, id);
  }
  static int SetAutoMdix(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Request(53, At(c, s, p), 26, [&](uint8_t* r) {
      StoreU16(r + 24, uint16_t(value));
      E::EndFFEE(r + 26);
      return true;
    });
  }
  static int CheckTxEnd(uint32_t c, uint32_t s, uint32_t p, uint32_t seconds) {
    // Sends no request. It is qualified because this method hides the engine's one of the same
    // name.
    return E::CheckTxEnd(At(c, s, p), seconds);
  }

  // ---- frame fill ---------------------------------------------------------
  static int FillTxPkt(uint32_t c, uint32_t s, uint32_t p, const auto& record) {
    const uint8_t* rec = record.Bytes;
    const PortAddress at = At(c, s, p);
    // The record type comes from the roster, and all that is used of it is its `Bytes` array. Its
    // layout must therefore be the one the family's group stands for.
    if constexpr (kGroup == Group::k2202) {
      return Fill2202(at, rec);
    } else if constexpr (kGroup == Group::kR) {
      return FillR(at, rec);
    } else if constexpr (kGroup == Group::k2301) {
      return FillWithFrame(at, rec, layout::v2301::kRows, 316, layout::v2301::kFrame, layout::v2301::kFrameLength);
    } else if constexpr (kGroup == Group::k28L1) {
      // The tail rows complete the 316-byte fixed part that this record alone has.
      return FillWithFrame(at, rec, layout::v28l1::kRows, 316, layout::v28l1::kFrame, layout::v28l1::kFrameLength,
                           [&](uint8_t* r) { fmap::Serialise(r, rec, layout::v28l1::kTailRows); });
    } else if constexpr (kGroup == Group::k28L1A) {
      // Same rows as Vz28L1 without the tail, so the frame starts four bytes earlier, at 312.
      return FillWithFrame(at, rec, layout::v28l1::kRows, 312, layout::v28l1::kFrame, layout::v28l1::kFrameLength);
    } else if constexpr (kGroup == Group::k22L8) {
      // The L-series requests have a fixed length, and the record's last 512 bytes are already
      // part of the map. No frame copy follows.
      return Request(3, at, layout::v22l8::kLength, [&](uint8_t* r) {
        fmap::Serialise(r, rec, layout::v22l8::kRows);
        return true;
      });
    } else {
      return Request(3, at, layout::v23l4::kLength, [&](uint8_t* r) {
        fmap::Serialise(r, rec, layout::v23l4::kRows);
        return true;
      });
    }
  }
  // Keeps a copy within the record's 1514-byte frame field; a longer length is cut without an
  // error.
  static uint32_t FrameLength(const uint8_t* rec, uint16_t at) { return std::min<uint32_t>(fmap::U32(rec, at), 1514); }

  template <size_t N, class Extra = void (*)(uint8_t*)>
  static int FillWithFrame(PortAddress at, const uint8_t* rec, const fmap::Row (&rows)[N], uint32_t fixed,
                           uint16_t frame, uint16_t frame_length, Extra extra = [](uint8_t*) {}) {
    const uint32_t l = FrameLength(rec, frame_length);
    // The request length covers both parts, so a 100-byte frame in a Vz2301 request makes 416
    // bytes. A zero length sends the fixed part alone.
    return Request(3, 0, at, fixed + l, [&](uint8_t* r) {
      fmap::Serialise(r, rec, rows);
      // Runs before the frame copy and may fill any part of the fixed area that `rows` left open.
      extra(r);
      std::memcpy(r + fixed, rec + frame, l);
      return true;
    });
  }

  static int Fill2202(PortAddress at, const uint8_t* rec) {
    namespace v = layout::v2202;
    // A whole frame is taken from the record's frame field as it is. Otherwise the frame is put
    // together from the address, tag, type and IPv4 fields.
    const bool whole = fmap::U16(rec, v::kWholeFlag) != 0;
    const bool vlan = fmap::U16(rec, v::kVlanFlag) != 0;
    const bool ipv4 = fmap::U16(rec, v::kIpv4Flag) != 0;
    // A length below 14 is taken as 14: no frame bytes follow the addresses then.
    const uint32_t l = std::max<uint32_t>(FrameLength(rec, v::kFrameLength), whole ? 0 : 14);
    // Twelve address bytes and two type bytes make 14; a VLAN tag adds 4 and an IPv4 header 20.
    // That gives 18, 34 or 38 bytes, and the record's length has no effect on them. With neither
    // flag the length decides.
    const uint32_t n = whole ? l : vlan ? (ipv4 ? 38 : 18) : (ipv4 ? 34 : l);
    return Request(3, at, v::kFixed + n, [&](uint8_t* r) {
      fmap::Serialise(r, rec, v::kRows);
      uint8_t* frame = r + v::kFixed;
      if (whole) {
        std::memcpy(frame, rec + v::kFrame, l);
        // Byte 160 has no row in the map, so it must be set on both ways out of this function: 0
        // for IPv4 and 1 otherwise.
        r[160] = ipv4 ? 0 : 1;
        return true;
      }
      std::memcpy(frame, rec + v::kDestination, 6);
      std::memcpy(frame + 6, rec + v::kSource, 6);
      // Moves past each part as it is written, so the optional tag shifts what follows by four
      // bytes.
      uint8_t* next = frame + 12;
      if (vlan) {
        std::memcpy(next, rec + v::kVlanTag, 4);
        next += 4;
      }
      std::memcpy(next, rec + v::kEtherType, 2);
      next += 2;
      if (ipv4) {
        // The 20 bytes of an IPv4 header, with the 16-bit fields turned to network order. The
        // first offset in each row counts from `next`, not from the request start, because
        // Serialise is given `next` as its target.
        constexpr fmap::Row kIpv4[] = {fmap::Byte(0, 59),  fmap::Byte(1, 60),  fmap::Be16(2, 61, 3),
                                       fmap::Byte(8, 67),  fmap::Byte(9, 68),  fmap::Be16(10, 69),
                                       fmap::Bytes(12, 71, 8)};
        fmap::Serialise(next, rec, kIpv4);
      } else if (!vlan) {
        // Without the whole flag the record's frame field holds what follows the 14-byte Ethernet
        // header. A length of 60 copies 46 bytes.
        std::memcpy(next, rec + v::kFrame, l - 14);
      }
      r[160] = ipv4 ? 0 : 1;
      return true;
    });
  }

  // The R series builds its own header: lock checked, card type 21 and
  // sub-code 2 in all four families.
  static int FillR(PortAddress at, const uint8_t* rec) {
    namespace v = layout::r;
    // This path does not go through Request, so it makes the stop test itself.
    if (IsStopRequested()) return 0;
    // Comes before the header, so a record out of range takes no sequence number, and before the
    // frame length is used for the buffer and the copy.
    if (!fmap::InRange(rec, v::kRanges)) return 0;
    const uint32_t l = fmap::U32(rec, v::kFrameLength);
    auto request = RequestBuffer(v::kFixed + l);
    // The family check would compare the entry with the family's own card type; the lock-only
    // check accepts a locked port whatever its card type. All four families use the sub-code
    // header form, so the 2 does reach bytes 10 and 11.
    const int index = E::BuildPortHeader(request.data(), 3, 2, at, Check::kLockOnly, 21);
    if (index < 0) return 0;
    fmap::Serialise(request.data(), rec, v::kRows);
    std::memcpy(request.data() + v::kFixed, rec + v::kFrame, l);
    const int result = E::SendAndWait(request, v::kFixed + l, index, 3);
    // Logged for Vz22R4 alone, and just for a failed send or wait; the earlier refusals return
    // without a line.
    if (!result && kF.card_type == 21) LogLine("Vz22R4_Send_API Error");
    return result;
  }

  // ---- downloads ----------------------------------------------------------
  // Any port in the table: the module may belong to another client or hold
  // an image of another model while it is updated. A name with no end
  // within its field is refused.
  static int Download(uint16_t code, PortAddress at, const ZyVzFileRecord& file) {
    // The result equals the field size when no terminator was found; reading on would leave the
    // record.
    const size_t n = strnlen(file.FileName, sizeof file.FileName);
    if (n == sizeof file.FileName) return 0;
    // The name goes out without its terminator, while the buffer is one byte longer than what is
    // sent: a five-letter name sends 29 bytes from a 30-byte buffer.
    return Request(code, 0, at, uint32_t(24 + n), [&](uint8_t* r) {
      std::memcpy(r + 24, file.FileName, n);
      return true;
    }, Check::kLookupOnly, 24 + n + 1);
  }
  static int DownLoadFW(uint32_t c, uint32_t s, uint32_t p, ZyVzFileRecord file) {
    return Download(14, At(c, s, p), file);
  }
  static int DownLoadFPGA(uint32_t c, uint32_t s, uint32_t p, ZyVzFileRecord file) {
    return Download(36, At(c, s, p), file);
  }

  // ---- counters, triggers, streams ----------------------------------------
  static int StartCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    // The payload is laid the same way for all families, but the length handed to the send
    // differs. The R series sends one byte beyond the end marker.
    const uint32_t length = kF.l_series ? 28 : kR ? 31 : 30;
    return Request(10, At(c, s, p), length, [&](uint8_t* r) { return LayModeValue(r, value); });
  }
  static int StopCounterStatistics(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(11, At(c, s, p)); }
  // The return value says whether the reply came; the counters themselves are not handed back by
  // this call.
  static int ReadCounterStatistics(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(12, At(c, s, p)); }
  static int ClearCounterStatistics(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(13, At(c, s, p)); }
  static int StopTriggerCounter(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(29, At(c, s, p)); }

  static int StartTriggerCounter(uint32_t c, uint32_t s, uint32_t p, const auto& setup) {
    const PortAddress at = At(c, s, p);
    if constexpr (kGroup == Group::k2202 || kGroup == Group::k2301) {
      // The Vz2202 map also serves the Vz2301 pair. The map ends at 76 and the family's marker
      // fills the last two bytes.
      return Laid(28, 0, at, 78, setup, rows::kTrigger2202, 76);
    } else if constexpr (kR) {
      return Laid(28, 1, at, 196, setup, rows::kTrigger22R4);
    } else if constexpr (k28) {
      return Laid(28, 0, at, 134, setup, rows::kTrigger28L1);
    } else if constexpr (kGroup == Group::k22L8) {
      return Request(28, at, 64, [&](uint8_t* r) {
        // Two blocks of 20 bytes from 24 to 63. Bit k of Enable becomes the block's own enable
        // word.
        for (int k = 0; k < 2; ++k) {
          uint8_t* b = r + 24 + 20 * k;
          StoreU16(b, (setup.Enable >> k) & 1);
          StoreU16(b + 2, uint16_t(setup.Offset[k]));
          StoreU32(b + 4, setup.Length[k]);
          std::memcpy(b + 8, setup.Pattern[k], 6);
          // Right-aligned; a length above 6 leaves the mask zero.
          MaskBytes(b + 14, 6, setup.Length[k] <= 6 ? setup.Length[k] : 0, true);
        }
        return true;
      });
    } else {
      return Request(28, at, 170, [&](uint8_t* r) {
        for (int k = 0; k < 8; ++k) {
          const bool wide = k < 4;
          // Four blocks of 20 bytes with six-byte patterns come first, then four of 16 bytes with
          // four-byte patterns. Block 4 starts at 104 and block 7 ends at 167, right before the
          // marker.
          uint8_t* b = r + (wide ? 24 + 20 * k : 104 + 16 * (k - 4));
          StoreU16(b, (setup.Enable >> k) & 1);
          StoreU16(b + 2, uint16_t(setup.Offset[k]));
          StoreU32(b + 4, setup.Length[k]);
          const size_t size = wide ? 6 : 4;
          std::memcpy(b + 8, wide ? setup.Pattern6[k] : setup.Pattern4[k - 4], size);
          // Left-aligned; a longer length fills the whole mask and no more.
          MaskBytes(b + 8 + size, size, setup.Length[k], false);
        }
        End(r + 168);
        return true;
      });
    }
  }
  // A request whose payload is a field map of the record, with the end
  // marker at `end` when given.
  template <class Record, size_t N>
  static int Laid(uint16_t code, uint16_t sub_code, PortAddress at, uint32_t length, const Record& record,
                  const fmap::Row (&map)[N], int end = -1) {
    // The sub-code reaches the request for families with the sub-code header form; BuildPortHeader
    // writes 0 for the others.
    return Request(code, sub_code, at, length, [&](uint8_t* r) {
      // The record is read as raw bytes, so `map` must be the one written for `Record`; the types
      // do not enforce that.
      fmap::Serialise(r, &record, map);
      if (end >= 0) End(r + end);
      return true;
    });
  }

  static int SetStreamCounter(uint32_t c, uint32_t s, uint32_t p, const ZyVzStreamCounterSetup& setup) {
    // Three 12-byte groups from 24, three words from 60, two tables of 128 words from 72 and 584,
    // and the marker at 1096 add up to 1098 bytes.
    return Request(43, At(c, s, p), 1098, [&](uint8_t* r) {
      // Overwrites the sub-code field the header builder filled, and the sense is inverted: mode 0
      // sends 1 and any other mode sends 0.
      StoreU16(r + 10, setup.Mode == 0 ? 1 : 0);
      for (int g = 0; g < 3; ++g) {
        const uint8_t* group = setup.Groups[g];
        StoreU32(r + 24 + 12 * g, fmap::U32(group, 0));
        // The 28L1 families take the last eight bytes of a group as they stand. The others take
        // six bytes as they stand and the final two as a big-endian word.
        if constexpr (k28) {
          std::memcpy(r + 28 + 12 * g, group + 4, 8);
        } else {
          std::memcpy(r + 28 + 12 * g, group + 4, 6);
          StoreU16(r + 34 + 12 * g, fmap::U16(group, 10));
        }
      }
      StoreU32(r + 60, setup.Extra0);
      StoreU32(r + 64, setup.Extra1);
      // The same split as in the groups: raw bytes for the 28L1 families and a converted word for
      // the rest.
      if constexpr (k28) std::memcpy(r + 68, setup.Extra2, 4);
      else StoreU32(r + 68, fmap::U32(setup.Extra2, 0));
      for (int i = 0; i < 128; ++i) {
        StoreU32(r + 72 + 4 * i, setup.Table1[i]);
        StoreU32(r + 584 + 4 * i, setup.Table2[i]);
      }
      E::EndFFEE(r + 1096);
      return true;
    });
  }
  static int StartStreamCounter(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Request(44, At(c, s, p), kR ? 31 : 30, [&](uint8_t* r) {
      // The upper 16 bits are dropped, but unlike in LayModeValue a 1 stays 1.
      StoreU32(r + 24, value & 0xFFFF);
      E::EndFFEE(r + 28);
      return true;
    });
  }
  static int StopStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(45, At(c, s, p)); }
  static int ReadStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(46, At(c, s, p)); }
  static int ClearAllStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(47, At(c, s, p)); }
  static int SetBertCheck(uint32_t c, uint32_t s, uint32_t p, ZyVzBertCheck check) {
    return Request(80, 1, At(c, s, p), 30, [&](uint8_t* r) {
      r[24] = check.Check1;
      r[25] = check.Check2;
      StoreU16(r + 26, check.Value);
      E::EndFFEE(r + 28);
      return true;
    });
  }
  static int SetBertCheckByte(uint32_t c, uint32_t s, uint32_t p, uint32_t check) {
    return Request(80, 1, At(c, s, p), 26, [&](uint8_t* r) {
      // Writes the sub-code directly, so that it is present in families whose header form leaves
      // bytes 10 and 11 zero.
      StoreU16(r + 10, 1);
      r[24] = uint8_t(check);
      return true;
    });
  }

  // ---- capture, filter, trailer -------------------------------------------
  static constexpr uint16_t kLimit = 8191;
  static int StartRxCapture(uint32_t c, uint32_t s, uint32_t p, const auto& setup) {
    const PortAddress at = At(c, s, p);
    if constexpr (kGroup == Group::k2202) {
      return Request(8, at, 94, [&](uint8_t* r) {
        fmap::Serialise(r, &setup, rows::kCapture2202);
        // The record gives a compare length instead of a mask. Length 5 makes FF FF FF FF FF 00,
        // of which four bytes go to the block at 56 and two to the block at 80.
        for (int k = 0; k < 4; ++k) {
          uint8_t mask[6];
          MaskBytes(mask, 6, setup.CompareLength[k], false);
          std::memcpy(r + 56 + 4 * k, mask, 4);
          std::memcpy(r + 80 + 2 * k, mask + 4, 2);
        }
        return true;
      });
    } else if constexpr (kGroup == Group::k2301) {
      return Laid(8, 0, at, 84, setup, rows::kCapture2301);
    } else if constexpr (kR) {
      return Request(8, at, 200, [&](uint8_t* r) {
        // A limit of 8191 passes and 8192 refuses the whole request. The header is already built
        // at this point, so a sequence number is used up.
        if (setup.Limit1 > kLimit || setup.Limit2 > kLimit) return false;
        fmap::Serialise(r, &setup, rows::kCapture22R4);
        // Must follow the map, which leaves these four bytes open.
        StoreU32(r + 184, RCaptureControl(setup.Flags));
        return true;
      });
    } else {
      return Request(8, at, 164, [&](uint8_t* r) {
        if (setup.Limit1 > kLimit || setup.Limit2 > kLimit) return false;
        fmap::Serialise(r, &setup, rows::kCapture28L1);
        // Vz28L1A and Vz28L1CX4 send a fixed control word, so the caller's flags have no effect
        // there.
        StoreU32(r + 128, kGroup == Group::k28L1 ? Capture28L1Control(setup.Flags) : 0x80100000u);
        return true;
      });
    }
  }
  static int StopRxCapture(uint32_t c, uint32_t s, uint32_t p) { return Bare(9, At(c, s, p)); }
  static int StopRxCaptureNext(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    // Code 9 is that of StopRxCapture; the sub-code and the value mark this form.
    return Request(9, 1, At(c, s, p), 31, [&](uint8_t* r) {
      StoreU32(r + 24, value);
      return true;
    });
  }
  static int StartRxFilter(uint32_t c, uint32_t s, uint32_t p, const auto& filter) {
    // Each of the two requests waits for its own reply, so the call can last two reply deadlines.
    StartTriggerCounter(c, s, p, filter.Trigger);  // the filter request goes out whatever its result
    constexpr size_t n = sizeof filter.Filter;
    // Uses the capture start's code 8, with a 1 in the first payload word and the filter bytes
    // copied unconverted.
    return Request(8, At(c, s, p), uint32_t(26 + n), [&](uint8_t* r) {
      StoreU16(r + 24, 1);
      std::memcpy(r + 26, filter.Filter, n);
      return true;
    });
  }
  static int SetRxQTrailer(uint32_t c, uint32_t s, uint32_t p, const auto& setup) {
    constexpr int switches = int(sizeof setup.Switch / sizeof setup.Switch[0]);
    return Request(26, At(c, s, p), kR ? 36 : 28, [&](uint8_t* r) {
      uint16_t bits = 0;
      // Switch k becomes bit k, so switches 0 and 2 give 5. The count comes from the record's
      // array, as its size may differ between record types.
      for (int k = 0; k < switches; ++k)
        if (setup.Switch[k]) bits |= uint16_t(1u << k);
      StoreU16(r + 24, bits);
      StoreU16(r + 26, setup.Value);
      if constexpr (kR) std::memcpy(r + 28, setup.Trailer, 8);
      return true;
    });
  }
  static int GetRxQTrailer(uint32_t c, uint32_t s, uint32_t p) { return Bare(27, At(c, s, p)); }

  // ---- L-series groups, NIC mode, alarm, seed, LED ------------------------
  static int SetupGroup(uint32_t c, uint32_t s, uint32_t p, ZyVzGroupSetup group) {
    return Request(23, At(c, s, p), kGroup == Group::k22L8 ? 28 : 45, [&](uint8_t* r) {
      const uint32_t words[] = {group.Chassis, group.Mask[0], group.Mask[1], group.Mask[2], group.Mask[3]};
      for (int i = 0; i < 5; ++i) {
        // Vz22L8 takes the chassis and mask words low byte first, the other L-series families high
        // byte first.
        if (kGroup == Group::k22L8) StoreU32LE(r + 24 + 4 * i, words[i]);
        else StoreU32(r + 24 + 4 * i, words[i]);
      }
      r[44] = group.GroupId;
      return true;
    });
  }
  static int GetGroupID(uint32_t c, uint32_t s, uint32_t p) {
    return Request(24, At(c, s, p), 24, [](uint8_t* r) {
      E::EndFFFF(r + 24);
      return true;
    });
  }
  static int NicModeSet(uint32_t c, uint32_t s, uint32_t p, uint32_t mode) {
    return Request(40, At(c, s, p), 25, [&](uint8_t* r) {
      // Code 40 serves both NIC operations: 1 in bytes 10 and 11 sets the mode and 2 sends a
      // frame. Both write it themselves, whatever the family's header form.
      StoreU16(r + 10, 1);
      r[24] = uint8_t(mode);
      return true;
    });
  }
  // Up to 1,024 frame bytes in one request (part 0), more in two (parts 1
  // and 2); a length beyond the record's 1,516 frame bytes is refused.
  static int NicModeSend(uint32_t c, uint32_t s, uint32_t p, const ZyVzNicFrame& frame) {
    constexpr uint32_t kPart = 1024, kLength = 1052;
    // Tested before the first part, so an oversized frame sends nothing at all.
    if (frame.Length > sizeof frame.Frame) return 0;
    const PortAddress at = At(c, s, p);
    auto part = [&](uint32_t number, uint32_t first, uint32_t count) {
      // Every part goes out as 1052 bytes (28 + 1024), even when it holds fewer frame bytes. The
      // length field gives the whole frame's length in both parts, not the part's own.
      return Request(40, at, kLength, [&](uint8_t* r) {
        // Overwrites header bytes 4 to 7, so it has to run after the header builder.
        StoreU32(r + 4, number);
        StoreU16(r + 10, 2);
        StoreU16(r + 24, frame.Length);
        StoreU16(r + 26, frame.SendValue);
        std::memcpy(r + 28, frame.Frame + first, count);
        return true;
      });
    };
    if (frame.Length <= kPart) return part(0, 0, frame.Length);
    // The second part is sent only once the first was answered. A 1500-byte frame goes as 1024 and
    // then 476 bytes.
    if (!part(1, 0, kPart)) return 0;
    return part(2, kPart, frame.Length - kPart);
  }
  static int SetAlarm(uint32_t c, uint32_t s, uint32_t p) { return Bare(19, At(c, s, p)); }
  static int Disconnect(uint32_t c, uint32_t s, uint32_t p) { return Bare(32, At(c, s, p)); }
  static int SetUdfRandomSeed(uint32_t c, uint32_t s, uint32_t p, uint32_t seed) {
    return OneWord<StoreU32>(41, At(c, s, p), 28, seed);
  }
  static int LedTest(uint32_t c, uint32_t s, uint32_t p, uint32_t type, uint32_t hold_ms) {
    const uint32_t t = type & 0xFFFF;
    const bool fast = (t >= 4 && t <= 7) || t == 10 || t == 11;
    const int result = Request(2, At(c, s, p), 30, [&](uint8_t* r) {
      static constexpr uint16_t kMask[] = {1, 3, 7, 15};
      // Sends code 2 like MediaType, but with a common type of 11 and masks of its own, the same
      // for every family. Type 5 goes out as 11 with mask 3, and type 2 as 2 with mask 0.
      StoreU16(r + 24, uint16_t(fast ? 11 : t));
      StoreU16(r + 26, t >= 4 && t <= 7 ? kMask[t - 4] : t == 10 || t == 11 ? 47 : 0);
      End(r + 28);
      return true;
    });
    // Blocks the caller after a success for at most 65,535 ms; the upper 16 bits of the time are
    // ignored.
    return E::PauseAfter(result, int(hold_ms & 0xFFFF));
  }
  static int DbgWrite(uint32_t c, uint32_t s, uint32_t p, uint32_t w1, uint32_t w2, uint32_t w3) {
    return Request(21, At(c, s, p), 36, [&](uint8_t* r) {
      // The debug words go out low byte first here and in DbgRead.
      StoreU32LE(r + 24, w1);
      StoreU32LE(r + 28, w2);
      StoreU32LE(r + 32, w3);
      return true;
    });
  }

  // ---- ping, ARP reply, PHY, debug, status --------------------------------
  static int Ping(uint32_t c, uint32_t s, uint32_t p, const auto& setup) {
    return Request(20, At(c, s, p), 58, [&](uint8_t* r) {
      // Must come first: what is not overwritten below stays FF up to the end of the 58 bytes.
      std::memset(r + 24, 0xFF, 34);
      std::memcpy(r + 24, setup.Address1, 4);
      std::memcpy(r + 28, setup.Address2, 4);
      StoreU16(r + 32, setup.Value);
      int end = 34;
      if constexpr (kR) {
        StoreU32(r + 34, setup.Extra1);
        StoreU32(r + 38, setup.Extra2);
        end = 42;
      }
      // The marker follows the last field, at 34 or, after the two extra R-series words, at 42.
      E::EndFFEE(r + end);
      return true;
    });
  }
  static int StartAutoARPReply(uint32_t c, uint32_t s, uint32_t p, const ZyVzArpReplySetup& setup) {
    // Vz28L1 and Vz28L1A hand over 42 bytes; their end marker goes out all the same.
    const uint32_t length = kF.card_type == 18 || kF.card_type == 41 ? 42 : 44;
    return Request(33, At(c, s, p), length, [&](uint8_t* r) {
      std::memcpy(r + 24, setup.Address1, 4);
      std::memcpy(r + 28, setup.Address2, 4);
      std::memcpy(r + 32, setup.Address3, 4);
      std::memcpy(r + 36, setup.Mac, 6);
      End(r + 42);
      return true;
    });
  }
  static int StopAutoARPReply(uint32_t c, uint32_t s, uint32_t p) { return WithEnd(34, At(c, s, p)); }
  static uint16_t PhyAddress(uint8_t port, bool write) {
    // The R series writes to port + 3 but reads with the rule below, so on port 1 it writes to
    // address 4 and reads from address 2.
    if (kR && write) return uint16_t(port + 3);
    return port == 1 ? 2 : 18;
  }
  // (register, value), or in the 28L1 families (first pair, second pair).
  static int WritePhy(uint32_t c, uint32_t s, uint32_t p, uint32_t a, uint32_t b) {
    const PortAddress at = At(c, s, p);
    const int result = Request(17, at, k28 ? 32 : 30, [&](uint8_t* r) {
      if constexpr (k28) {
        // Each argument packs two fields with the first in the low half: 0x00050002 goes out as 2
        // and then 5.
        StoreU16(r + 24, uint16_t(a));
        StoreU16(r + 26, uint16_t(a >> 16));
        StoreU16(r + 28, uint16_t(b));
        StoreU16(r + 30, uint16_t(b >> 16));
      } else {
        StoreU16(r + 24, PhyAddress(at.port, true));
        StoreU16(r + 26, uint16_t(a));
        StoreU16(r + 28, uint16_t(b));
      }
      return true;
    });
    // Every family but Vz2202 waits 4 s after a successful write before the call returns.
    return kGroup == Group::k2202 ? result : E::PauseAfter(result, 4000);
  }
  // (register), or in the 28L1 families (first pair, third field).
  static int ReadPhy(uint32_t c, uint32_t s, uint32_t p, uint32_t a, uint32_t b) {
    const PortAddress at = At(c, s, p);
    return Request(18, at, k28 || kF.l_series ? 30 : 28, [&](uint8_t* r) {
      if constexpr (k28) {
        StoreU16(r + 24, uint16_t(a));
        StoreU16(r + 26, uint16_t(a >> 16));
        StoreU16(r + 28, uint16_t(b));
      } else {
        // The L series sends address 0 for any port, and `b` is not used outside the 28L1
        // families.
        StoreU16(r + 24, kF.l_series ? 0 : PhyAddress(at.port, false));
        StoreU16(r + 26, uint16_t(a));
      }
      return true;
    });
  }
  static int DbgRead(uint32_t c, uint32_t s, uint32_t p, uint32_t address) {
    return OneWord<StoreU32LE>(22, At(c, s, p), 28, address);
  }
  // Sent for a port in any lock state; the L series checks no card type
  // either and ends the request with FF FF.
  static int Status(uint16_t code, PortAddress at) {
    // BuildPortHeader exempts codes 15 and 16 from the lock check only outside the L series. With
    // the default check an L-series port would need the lock, hence the lookup-only check here.
    if constexpr (kF.l_series) {
      return Request(code, 0, at, 24, [](uint8_t* r) {
        E::EndFFFF(r + 24);
        return true;
      }, Check::kLookupOnly);
    } else {
      return Bare(code, at);
    }
  }
  static int LinkStatus(uint32_t c, uint32_t s, uint32_t p) { return Status(15, At(c, s, p)); }
  static int BoardStatus(uint32_t c, uint32_t s, uint32_t p) { return Status(16, At(c, s, p)); }

  // ---- Vz28L1A matrix and Tq-compatible operations ------------------------
  static int SetMatrixMode(uint32_t c, uint32_t s, uint32_t p, uint32_t mode) {
    // The mode is checked once the header took its sequence number.
    return Request(3, 1, At(c, s, p), 30, [&](uint8_t* r) {
      // Modes 0 and 1 are accepted; any other returns 0 with nothing sent.
      if (mode > 1) return false;
      StoreU32(r + 24, mode);
      return true;
    });
  }
  static int SetupRapidMatrixCtrl(uint32_t c, uint32_t s, uint32_t p, const ZyVzRapidMatrixCtrl& ctrl) {
    // Matrix requests share code 3 with the frame fill and differ by sub-code: 1 for the mode, 3
    // for this control record and 2 for the matrix itself.
    return Laid(3, 3, At(c, s, p), 50, ctrl, rows::kRapidMatrixCtrl);
  }
  static int SetupRapidMatrix(uint32_t c, uint32_t s, uint32_t p, const ZyVzRapidMatrix& matrix) {
    return Laid(3, 2, At(c, s, p), 186, matrix, rows::kRapidMatrix);
  }
  // The prepared 2,076 bytes, of which the link delivers the first 1,498.
  static int SetupSmartMatrix(uint32_t c, uint32_t s, uint32_t p, const ZyVzSmartMatrix& matrix) {
    return Laid(3, 2, At(c, s, p), 2076, matrix, rows::kSmartMatrix);
  }
  static int TqAction(uint32_t c, uint32_t s, uint32_t p, uint32_t action) {
    // The three code 145 requests are all 94 bytes long, whatever part of them is filled. Here
    // that is one word at 24.
    return OneWord<StoreU32>(145, At(c, s, p), 94, action);
  }
  static int TqStartCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Request(145, At(c, s, p), 94, [&](uint8_t* r) {
      // Fixed first word in the place of TqAction's action; the caller's value follows it.
      StoreU32(r + 24, 0x00800000);
      StoreU32(r + 28, value);
      return true;
    });
  }
  static int TqSetCounterStatisticsMap(uint32_t c, uint32_t s, uint32_t p, const ZyVzCounterMap& map) {
    return Laid(145, 0, At(c, s, p), 94, map, rows::kCounterMap);
  }
};

}  // namespace zy::fam::vz
