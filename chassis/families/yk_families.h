// The Yk module families: their traits and the operations whose requests
// differ from the other traffic-module families'. Everything else is the
// shared engine and the shared operations.
#pragma once

#include <type_traits>

#include "ZyAPI.h"
#include "entry_waits.h"
#include "field_map_serialiser.h"
#include "operations.h"

namespace zy::fam {

// How MediaType forms the type word it sends and looks its mask up.
enum class YkMedia {
  kPlain,   // the 16-bit type as given
  kKind,    // the 16-bit type with the kind bits
  kModule,  // kind bits on the low four bits unless bits 12-15 are set; mask by the low four bits
};
// SetStreamCounter branches on this: kNoOptions sends FF in place of the four OptionsB bytes,
// kOptions copies them, and kOptionsNoTable copies them but leaves out the 512-byte BlockC.
enum class YkStreamLayout { kNoOptions, kOptions, kOptionsNoTable };
// Selects the row table and length in TxConfig. kT1 reads a 57-byte record, kT2 and kT3 a 59-byte
// one and kT4 a 60-byte one; kT3 is kT2 without the 32 trailing FF bytes, hence 82 bytes instead
// of 114.
enum class YkTxConfigForm { kT1, kT2, kT3, kT4 };

// Defaults for the model families. Nothing here is virtual: a derived struct changes a trait by
// declaring the same name again, which hides this one, and the operations read it as T::name. A
// trait that is misspelt in a derived struct therefore compiles and leaves the default in force.
struct YkModel {
  static constexpr Template kTemplate = Template::kOld;  // status queries, no command log
  static constexpr bool kNicModeExempt = false;
  static constexpr bool kAnsweredFlag = false;
  static constexpr bool kQueryWaitsAfterSendFailure = false;
  static constexpr uint32_t kQueriedOps = kQueryAddEntry | kQueryStartTx;
  // No message writes a model family's status word.
  static constexpr int kStatusFamily = -1;
  static constexpr uint32_t kNicSendLength = 1542;
  static constexpr uint32_t kMediaLength = 34;
  static constexpr bool kMediaChangeLastWord = true;
  static constexpr YkMedia kMedia = YkMedia::kKind;
  static constexpr bool kCounterModeCheckedFirst = true;
  static constexpr YkStreamLayout kStreamLayout = YkStreamLayout::kNoOptions;
  static constexpr bool kTrailerSwitchAsFlag = false;
  static constexpr bool kCaptureLastWordMasked = false;
  static constexpr YkTxConfigForm kTxConfigForm = YkTxConfigForm::kT1;
  static constexpr uint32_t kAddEntryLength = 1676;
  static constexpr uint32_t kOldArpLength = 44;
  using PortConfigRecord = ZyYkPortConfigP1;
};
// Yk2731, Yk2735 and Yk2891.
struct YkLaterModel : YkModel {
  // These three values and the record type hide those of YkModel; the other traits are inherited
  // as they stand.
  static constexpr bool kCounterModeCheckedFirst = false;
  static constexpr YkStreamLayout kStreamLayout = YkStreamLayout::kOptions;
  static constexpr YkTxConfigForm kTxConfigForm = YkTxConfigForm::kT2;
  using PortConfigRecord = ZyYkPortConfigP2;
};

// Defines one model family. The name F is pasted into other identifiers, so Yk2661 needs
// Yk2661_eeprom_93c56, ZyTxEntry_Yk2661 and ZyTxConfig_Yk2661 to be declared already. The trailing
// arguments are copied into the struct body as declarations, which is how a single model hides a
// trait of its base.
#define ZY_YK_MODEL(F, base, card, ...)               \
  struct F : base {                                  \
    static constexpr uint16_t kCardType = card;      \
    static unsigned char* Image() { return F##_eeprom_93c56; } \
    using TxEntryRecord = ZyTxEntry_##F;             \
    using TxConfigRecord = ZyTxConfig_##F;           \
    __VA_ARGS__                                      \
  };
// Leaves kQueryStartTx out of the set that YkModel gives the other models.
ZY_YK_MODEL(Yk2661, YkModel, 0x2661, static constexpr uint32_t kQueriedOps = kQueryAddEntry;)
ZY_YK_MODEL(Yk2671, YkModel, 0x2671, static constexpr YkMedia kMedia = YkMedia::kPlain;)
ZY_YK_MODEL(Yk2681, YkModel, 0x2681, static constexpr YkMedia kMedia = YkMedia::kPlain;)
ZY_YK_MODEL(Yk2751, YkModel, 0x2751)
ZY_YK_MODEL(Yk2761, YkModel, 0x2761)
ZY_YK_MODEL(Yk2781, YkModel, 0x2781, static constexpr YkMedia kMedia = YkMedia::kPlain;)
ZY_YK_MODEL(Yk2731, YkLaterModel, 0x2731)
ZY_YK_MODEL(Yk2735, YkLaterModel, 0x2735)
ZY_YK_MODEL(Yk2891, YkLaterModel, 0x2891, static constexpr uint32_t kMediaLength = 32;
            static constexpr bool kMediaChangeLastWord = false; static constexpr bool kCaptureLastWordMasked = true;
            static constexpr YkTxConfigForm kTxConfigForm = YkTxConfigForm::kT3; using PortConfigRecord = ZyYkPortConfigP3;)
#undef ZY_YK_MODEL

// The generic family: any port, the entry's card type in the header, the
// status word that Yk status messages carry, NIC mode without the lock.
struct Yk2Module : YkLaterModel {
  // Neither base declares this name, so generic code cannot read it from every T without first
  // testing that it exists.
  static constexpr bool kCardFromEntry = true;
  static constexpr uint16_t kCardType = 0;
  static constexpr int kStatusFamily = kYk2Module;
  static constexpr bool kNicModeExempt = true;
  static constexpr uint32_t kNicSendLength = 1492;
  static constexpr uint32_t kDownloadPadding = 100;
  static constexpr YkMedia kMedia = YkMedia::kModule;
  static constexpr YkStreamLayout kStreamLayout = YkStreamLayout::kOptionsNoTable;
  static constexpr bool kTrailerSwitchAsFlag = true;
  static constexpr YkTxConfigForm kTxConfigForm = YkTxConfigForm::kT4;
  // The full layout goes out here, including the 64 bytes that follow the end marker; the 44 of
  // YkModel stops right after the marker.
  static constexpr uint32_t kOldArpLength = 108;
  using PortConfigRecord = ZyYkPortConfigP4;
  using TxEntryRecord = ZyTxEntry_Yk2Module;
  using TxConfigRecord = ZyTxConfig_Yk2Module;
  static unsigned char* Image() { return Yk2Module_eeprom_93c56; }
};

// ---- request layouts ---------------------------------------------------------
namespace yk_layout {
using namespace fmap;
// The marker takes two bytes, so a layout that closes with End(94) is 96 bytes long.
constexpr Row End(uint16_t at) { return Constant(at, Kind::kBe16, 0xFFEE); }

// Port settings; every position a form leaves unset goes out as FF.
constexpr Row kPortConfigP1[] = {Bytes(24, 4, 8), Be16(32, 12, 10), Be32(52, 32),      Fill(56, 0xFF, 2),
                                 Be16(58, 36, 2), Fill(62, 0xFF, 32), End(94)};
// Same request positions as P1, but the record is four bytes shorter: request bytes 26-27 and
// 30-31 have no source in it and go out as FF, so each later field sits four bytes earlier, for
// example the 32-bit value at record byte 28 instead of 32.
constexpr Row kPortConfigP2[] = {Bytes(24, 4, 2),   Fill(26, 0xFF, 2), Bytes(28, 6, 2),  Fill(30, 0xFF, 2),
                                 Be16(32, 8, 10),   Be32(52, 28),      Fill(56, 0xFF, 2), Be16(58, 32, 2),
                                 Fill(62, 0xFF, 32), End(94)};
// Seven half-words instead of ten end at request byte 46, and the FF fill keeps the 32-bit value
// at byte 52 as in the other forms. Only one half-word follows at byte 58, so the closing fill and
// the marker move two bytes forward and the request is 94 bytes.
constexpr Row kPortConfigP3[] = {Bytes(24, 4, 8), Be16(32, 12, 7), Fill(46, 0xFF, 6),  Be32(52, 26),
                                 Fill(56, 0xFF, 2), Be16(58, 30),  Fill(60, 0xFF, 32), End(92)};
// Record bytes 6-7 and 10-11 are not sent; their places carry FF. The seven half-words at request
// byte 60 use up part of what is fill in the other forms, leaving 20 bytes of it: 60 + 14 = 74 and
// 74 + 20 = 94.
constexpr Row kPortConfigP4[] = {Bytes(24, 4, 2), Fill(26, 0xFF, 2), Bytes(28, 8, 2),  Fill(30, 0xFF, 2),
                                 Be16(32, 12, 10), Be32(52, 32),     Fill(56, 0xFF, 2), Be16(58, 36),
                                 Be16(60, 38, 7), Fill(74, 0xFF, 20), End(94)};
// Ties each table to its record size and request length at compile time. For P1 the last field
// ends at record byte 36 + 2 * 2 = 40 and the marker at request byte 96. The lengths are repeated
// in PortConfig, so change both together.
static_assert(Fits(kPortConfigP1, sizeof(ZyYkPortConfigP1), 96));
static_assert(Fits(kPortConfigP2, sizeof(ZyYkPortConfigP2), 96));
static_assert(Fits(kPortConfigP3, sizeof(ZyYkPortConfigP3), 94));
static_assert(Fits(kPortConfigP4, sizeof(ZyYkPortConfigP4), 96));

// The transmit configuration's switch byte is 0, 1 or "not set".
template <uint16_t at>
uint64_t SwitchByte(const uint8_t* r) {
  // `at` is an offset in the record, not in the request. 0 and 1 pass through; 2, for example,
  // becomes FF.
  return r[at] <= 1 ? r[at] : 0xFF;
}
// The copy to request bytes 41-46 also covers byte 44, taken from record byte 22 (19 + 3). The
// Computed row names the same byte and stands after the copy, so that the reduced switch value
// replaces the raw one; keep that order.
constexpr Row kTxConfigT1[] = {Bytes(24, 4, 15), Fill(39, 0xFF, 2), Bytes(41, 19, 6), Computed(44, Kind::kU8, SwitchByte<22>),
                               Fill(47, 0xFF, 1), Be32(48, 25, 4), Be16(64, 41, 8), Fill(80, 0xFF, 32), End(112)};
// The first 23 bytes are copied in one run, with no FF gap at request bytes 39-40 as in T1. The
// switch is therefore record byte 24, two further on, and lands at request byte 44 as before.
constexpr Row kTxConfigT2[] = {Bytes(24, 4, 23), Computed(44, Kind::kU8, SwitchByte<24>), Fill(47, 0xFF, 1),
                               Be32(48, 27, 4),  Be16(64, 43, 8), Fill(80, 0xFF, 32), End(112)};
constexpr Row kTxConfigT3[] = {Bytes(24, 4, 23), Computed(44, Kind::kU8, SwitchByte<24>), Fill(47, 0xFF, 1),
                               Be32(48, 27, 4),  Be16(64, 43, 8), End(80)};
// Request byte 47 comes from the record here (byte 27) where the other forms send FF, which moves
// the later fields one byte on in the record but not in the request.
constexpr Row kTxConfigT4[] = {Bytes(24, 4, 24), Computed(44, Kind::kU8, SwitchByte<24>), Be32(48, 28, 4),
                               Be16(64, 44, 8),  Fill(80, 0xFF, 32), End(112)};
static_assert(Fits(kTxConfigT1, sizeof(ZyTxConfigRecord57), 114));
static_assert(Fits(kTxConfigT2, sizeof(ZyTxConfigRecord59), 114));
static_assert(Fits(kTxConfigT3, sizeof(ZyTxConfigRecord59), 82));
static_assert(Fits(kTxConfigT4, sizeof(ZyTxConfigRecord60), 114));

// The model families' receive set-ups: record byte k at request byte k + 20.
constexpr Row kCapture[] = {Bytes(24, 4, 24), Be16(48, 28, 4), Be32(56, 36, 2),   Bytes(64, 44, 16),
                            Be16(80, 60, 4),  Be32(88, 68, 10), Be16(128, 108, 4), End(136)};
// Yk2891 sends FF FF in place of the last half-word.
constexpr Row kCaptureLastWordMasked[] = {Bytes(24, 4, 24), Be16(48, 28, 4),  Be32(56, 36, 2),
                                          Bytes(64, 44, 16), Be16(80, 60, 4), Be32(88, 68, 10),
                                          Be16(128, 108, 3), Fill(134, 0xFF, 2), End(136)};
// Follows the capture layout up to request byte 88, then has six 32-bit values instead of ten: 88
// + 24 = 112, where the marker goes.
constexpr Row kSdfr[] = {Bytes(24, 4, 24), Be16(48, 28, 4), Be32(56, 36, 2), Bytes(64, 44, 16),
                         Be16(80, 60, 4),  Be32(88, 68, 6), End(112)};
static_assert(Fits(kCapture, sizeof(ZyYkRxCaptureSetup), 138));
static_assert(Fits(kCaptureLastWordMasked, sizeof(ZyYkRxCaptureSetup), 138));
static_assert(Fits(kSdfr, sizeof(ZyYkSdfrSetup), 114));

// The 32-bit values start at record byte 14, which is not a multiple of four, so the record has to
// be packed for these offsets to hold.
constexpr Row kPing[] = {Bytes(24, 4, 8), Be16(32, 12), Be32(34, 14, 2), Be16(42, 22), End(44)};
constexpr Row kPingv6[] = {Bytes(24, 4, 32), Be16(56, 36), Be32(58, 38, 2), Be16(66, 46), End(68)};
static_assert(Fits(kPing, sizeof(ZyYkPingSetup), 46));
static_assert(Fits(kPingv6, sizeof(ZyYkPingv6Setup), 70));

// Has no end marker: 504 data bytes from request byte 36 run to the very end, 540.
constexpr Row kNicPgSend[] = {Be16(24, 4, 6), Bytes(36, 16, 504)};
static_assert(Fits(kNicPgSend, sizeof(ZyYkNicPgSendData), 540));
// The end marker stands after the first group of fields.
constexpr Row kArpOld[] = {Bytes(24, 4, 18), End(42), Bytes(44, 22, 64)};
// The record's 86 bytes, the 20-byte shift and the two-byte marker in the middle add up to 108.
static_assert(Fits(kArpOld, sizeof(ZyAutoArpReplyConfigOld), 108));
}  // namespace yk_layout

// Static operations for family T, on top of the shared Ops<T>. A method declared here hides the
// shared one of the same name, since nothing is virtual, so handing over to the shared version
// needs the O:: prefix. Most methods pass Request a lambda that writes the body from byte 24; it
// captures the arguments by reference, so they must stay alive until it has run.
template <class T>
struct YkOps : Ops<T> {
  using E = Engine<T>;
  using O = Ops<T>;
  using E::Request;

  // ---- media and port settings -------------------------------------------
  // The word sent and the type its mask is looked up by.
  static void MediaWord(uint32_t type, uint32_t kind, uint16_t* word, uint32_t* looked_up) {
    const uint16_t type16 = uint16_t(type);
    // With kModule, type 0x0012 keeps only its low four bits, 2, and gains the kind bits, while
    // 0x1012 has a bit among 12-15 set, so it is sent unchanged and `kind` is ignored. Both take
    // the mask from the low four bits of the finished word. The other two forms look up by the
    // 16-bit type, before any kind bits are added.
    if constexpr (T::kMedia == YkMedia::kModule) {
      *word = (type16 & 0xF000) ? type16 : uint16_t((type16 & 0xF) | KindBits(kind & 0xFF));
      *looked_up = *word & 0xF;
    } else {
      *word = T::kMedia == YkMedia::kKind ? uint16_t(type16 | KindBits(kind & 0xFF)) : type16;
      *looked_up = type16;
    }
  }
  static int MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t type, uint32_t kind) {
    return Request(2, At(c, s, p), 32, [&](uint8_t* r) {
      uint16_t word;
      uint32_t looked_up;
      MediaWord(type, kind, &word, &looked_up);
      return LayMediaType(r, word, looked_up);  // Yk2Module looks up by four bits: 255 has none
    });
  }
  // Takes the mask from the caller's record rather than by media type, so `looked_up` is filled in
  // but not used.
  static int MediaTypeChange(uint32_t c, uint32_t s, uint32_t p, ZyYkMediaChangeRecord change, uint32_t kind) {
    return Request(2, At(c, s, p), T::kMediaLength, [&](uint8_t* r) {
      uint16_t word;
      uint32_t looked_up;
      MediaWord(change.Type, kind, &word, &looked_up);
      StoreU16(r + 24, word);
      StoreU16(r + 26, MediaChangeMask(change.Mask));
      StoreU16(r + 28, change.Word2);
      StoreFFEE(r + 30);
      // This word stands after the end marker, at bytes 32-33, and belongs to the 34-byte form.
      // Yk2891 declares 32 bytes, so kMediaLength and kMediaChangeLastWord have to change
      // together.
      if (T::kMediaChangeLastWord) StoreU16(r + 32, change.Word3);
      return true;
    });
  }

  static int PortConfig(uint32_t c, uint32_t s, uint32_t p, typename T::PortConfigRecord record) {
    using R = typename T::PortConfigRecord;
    // The layout follows from the record type alone, so a family that names another
    // PortConfigRecord gets the matching rows and length without a further trait. A record type
    // not tested here falls to the P4 rows.
    constexpr bool p1 = std::is_same_v<R, ZyYkPortConfigP1>, p2 = std::is_same_v<R, ZyYkPortConfigP2>,
                   p3 = std::is_same_v<R, ZyYkPortConfigP3>;
    constexpr uint32_t length = p3 ? 94 : 96;
    return Request(1, 147, 0, At(c, s, p), RequestBuffer(length), length, [&](uint8_t* r) {
      if constexpr (p1)
        fmap::Serialise(r, &record, yk_layout::kPortConfigP1);
      else if constexpr (p2)
        fmap::Serialise(r, &record, yk_layout::kPortConfigP2);
      else if constexpr (p3)
        fmap::Serialise(r, &record, yk_layout::kPortConfigP3);
      else
        fmap::Serialise(r, &record, yk_layout::kPortConfigP4);
      return true;
    });
  }

  // ---- transmit ----------------------------------------------------------
  template <class Record>
  static int TxConfig(uint32_t c, uint32_t s, uint32_t p, Record config) {
    // The rows come from the family's trait, not from Record. A family's kTxConfigForm must
    // therefore agree with the record its callers pass, as the rows address it by byte offset.
    constexpr YkTxConfigForm form = T::kTxConfigForm;
    constexpr uint32_t length = form == YkTxConfigForm::kT3 ? 82 : 114;
    return Request(1, 3, 2, At(c, s, p), RequestBuffer(length), length, [&](uint8_t* r) {
      if constexpr (form == YkTxConfigForm::kT1)
        fmap::Serialise(r, &config, yk_layout::kTxConfigT1);
      else if constexpr (form == YkTxConfigForm::kT2)
        fmap::Serialise(r, &config, yk_layout::kTxConfigT2);
      else if constexpr (form == YkTxConfigForm::kT3)
        fmap::Serialise(r, &config, yk_layout::kTxConfigT3);
      else
        fmap::Serialise(r, &config, yk_layout::kTxConfigT4);
      return true;
    });
  }

  // The library's one CheckTxEnd rule (ZyAPI.h); 0 for an unknown port or
  // (model families) one of another card type.
  static int CheckTxEnd(uint32_t c, uint32_t s, uint32_t p, uint32_t seconds) {
    // Set before the port is looked up, so it stays 1 even when the call returns 0.
    E::state.retry_flag = 1;
    ChosenEntries chosen;
    int index;
    {
      // The index and listing are copied under one lock, so they belong to the same state of the
      // table. The block ends before CheckTransmitEnds, which is given the seconds, so this lock
      // is not held during that call.
      Library& lib = Lib();
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, uint16_t(c), uint8_t(s), uint8_t(p));
      if (index < 0 || !E::AcceptsCard(lib.table.entries[index].card_type)) return 0;
      chosen = {{index}, {lib.table.entries[index].listing}};
    }
    return CheckTransmitEnds(chosen, seconds);
  }

  // ---- counters and receive side -----------------------------------------
  static int SetStreamCounter(uint32_t c, uint32_t s, uint32_t p, ZyStreamCounterSetup setup) {
    return Request(43, At(c, s, p), 680, [&](uint8_t* r) {
      LayStreamCounterHead(r, setup);
      // BlockC fills bytes 160-671, right up to OptionA at 672. For Yk2Module nothing is copied to
      // that range here, but the later offsets and the 680-byte length stay the same.
      if (T::kStreamLayout != YkStreamLayout::kOptionsNoTable) std::memcpy(r + 160, setup.BlockC, 512);
      r[672] = setup.OptionA;
      if (T::kStreamLayout == YkStreamLayout::kNoOptions)
        std::memset(r + 673, 0xFF, 4);
      else
        std::memcpy(r + 673, setup.OptionsB, 4);
      StoreFFEE(r + 678);
      return true;
    });
  }

  // The record type picks the request at compile time: ZyRxCaptureSetup goes to the shared
  // operation, anything else is laid out as the 138-byte Yk form. SetSDFR, StartAutoARPReply, Ping
  // and Pingv6 choose in the same way.
  template <class Setup>
  static int StartRxCapture(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZyRxCaptureSetup>) {
      return O::StartRxCapture(c, s, p, setup);
    } else {
      return Request(8, At(c, s, p), 138, [&](uint8_t* r) {
        if (T::kCaptureLastWordMasked)
          fmap::Serialise(r, &setup, yk_layout::kCaptureLastWordMasked);
        else
          fmap::Serialise(r, &setup, yk_layout::kCapture);
        return true;
      });
    }
  }
  template <class Setup>
  static int SetSDFR(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZySdfrSetup>) {
      return O::SetSDFR(c, s, p, setup);
    } else {
      return Request(1, 80, 2, At(c, s, p), RequestBuffer(114), 114, [&](uint8_t* r) {
        fmap::Serialise(r, &setup, yk_layout::kSdfr);
        return true;
      });
    }
  }
  // The word's low half goes first.
  static int SetBertCheck(uint32_t c, uint32_t s, uint32_t p, uint32_t word, uint32_t value) {
    ZyBertCheckSetup setup{};
    // A word of 0x12345678 gives Word1 = 0x5678 and Word2 = 0x1234. Only the low 16 bits of
    // `value` are kept.
    setup.Word1 = uint16_t(word);
    setup.Word2 = uint16_t(word >> 16);
    setup.Word3 = uint16_t(value);
    return O::SetBERTReceivedCheck(c, s, p, setup);
  }

  // Yk2Module reduces the switch to 0 or 1 by its low 16 bits.
  static int SetRxQTrailer(uint32_t c, uint32_t s, uint32_t p, uint32_t on, uint32_t trailer0, uint32_t trailer1) {
    // The mask applies to every family: 0x10000 arrives at the shared operation as 0 and 0x10001
    // as 1.
    return O::SetRxQTrailer(c, s, p, on & 0xFFFF, trailer0, trailer1);
  }

  // ---- groups, PHY ---------------------------------------------------------
  static int SetGroupMasks(uint32_t c, uint32_t s, uint32_t p, uint32_t group_chassis, uint32_t m0, uint32_t m1,
                           uint32_t m2, uint32_t m3, uint32_t group_id) {
    ZyGroupMaskRecord group{};
    group.Chassis = group_chassis;
    group.Mask[0] = m0;
    group.Mask[1] = m1;
    group.Mask[2] = m2;
    group.Mask[3] = m3;
    // Cut to eight bits, so 0x101 is sent as group 1.
    group.GroupId = uint8_t(group_id);
    return O::SetGroup(c, s, p, group);
  }
  // Each argument as two words, the low half first.
  static ZyPhyRecord PhyWords(uint32_t arg1, uint32_t arg2) {
    // For example, arg1 = 0x00050001 gives the words 0x0001 and 0x0005.
    return {{uint16_t(arg1), uint16_t(arg1 >> 16), uint16_t(arg2), uint16_t(arg2 >> 16)}};
  }
  static int WritePhyWords(uint32_t c, uint32_t s, uint32_t p, uint32_t arg1, uint32_t arg2) {
    return O::Phy(17, At(c, s, p), PhyWords(arg1, arg2), 4);
  }
  static int ReadPhyWords(uint32_t c, uint32_t s, uint32_t p, uint32_t arg1, uint32_t arg2) {
    return O::Phy(18, At(c, s, p), PhyWords(arg1, arg2), 3);
  }

  // ---- NIC mode, ARP, ping ---------------------------------------------------
  static int NicModePgSend(uint32_t c, uint32_t s, uint32_t p, ZyYkNicPgSendData data) {
    return Request(1, 40, 4, At(c, s, p), RequestBuffer(540), 540, [&](uint8_t* r) {
      fmap::Serialise(r, &data, yk_layout::kNicPgSend);
      return true;
    });
  }

  // The whole 108-byte layout is built; the model families hand 44 bytes to
  // the link, which sends the first 60.
  static int StartAutoARPReplyOld(uint32_t c, uint32_t s, uint32_t p, ZyAutoArpReplyConfigOld config) {
    // The rows write up to byte 107 whatever length is handed on, so the buffer has to hold 108
    // bytes even for families that declare 44.
    return Request(1, 33, 0, At(c, s, p), RequestBuffer(108), T::kOldArpLength, [&](uint8_t* r) {
      fmap::Serialise(r, &config, yk_layout::kArpOld);
      return true;
    });
  }
  template <class Config>
  static int StartAutoARPReply(uint32_t c, uint32_t s, uint32_t p, Config config) {
    if constexpr (std::is_same_v<Config, ZyAutoArpReplyConfigOld>)
      return StartAutoARPReplyOld(c, s, p, config);
    else
      return O::StartAutoARPReply(c, s, p, config);
  }

  template <class Setup, size_t N>
  static int PingWith(uint16_t sub_code, PortAddress at, const Setup& setup, const fmap::Row (&rows)[N]) {
    // The record's fields move 20 bytes up and the marker adds two: 24 + 22 = 46 for kPing and 48
    // + 22 = 70 for kPingv6. This holds only for rows that end with the marker directly after the
    // last record byte.
    constexpr uint32_t length = sizeof(Setup) + 22;
    return Request(1, 20, sub_code, at, RequestBuffer(length), length, [&](uint8_t* r) {
      fmap::Serialise(r, &setup, rows);
      return true;
    });
  }
  template <class Setup>
  static int Ping(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZyPingSetup>)
      return O::Ping(c, s, p, setup);
    else
      return PingWith(0, At(c, s, p), setup, yk_layout::kPing);
  }
  template <class Setup>
  static int Pingv6(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZyPingv6Setup>)
      return O::Pingv6(c, s, p, setup);
    else
      return PingWith(3, At(c, s, p), setup, yk_layout::kPingv6);
  }
};

// The row tables address records by fixed byte offsets, so a change of packing or of a field would
// shift data without a compile error in the rows themselves. These checks catch a changed size,
// though not two fields of equal size trading places.
static_assert(sizeof(ZyYkMediaChangeRecord) == 12);
static_assert(sizeof(ZyYkPortConfigP1) == 40);
static_assert(sizeof(ZyYkPortConfigP2) == 36);
static_assert(sizeof(ZyYkPortConfigP3) == 32);
static_assert(sizeof(ZyYkPortConfigP4) == 52);
static_assert(sizeof(ZyTxConfigRecord59) == 59);
static_assert(sizeof(ZyYkRxCaptureSetup) == 116);
static_assert(sizeof(ZyYkSdfrSetup) == 92);
static_assert(sizeof(ZyYkNicPgSendData) == 520);
static_assert(sizeof(ZyYkPingSetup) == 24);
static_assert(sizeof(ZyYkPingv6Setup) == 48);
static_assert(sizeof(ZyAutoArpReplyConfigOld) == 86);
static_assert(sizeof(ZyStreamCounterSetup) == 658);

}  // namespace zy::fam
