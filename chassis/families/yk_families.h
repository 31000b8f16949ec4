// The Yk module families: their traits and the operations whose requests
// differ from the other traffic-module families'. Everything else is the
// shared engine and the shared operations.
#pragma once

#include <type_traits>

#include "ZyAPI.h"
#include "entry_waits.h"
#include "field_map.h"
#include "operations.h"

namespace zy::fam {

// How MediaType forms the type word it sends and looks its mask up.
enum class YkMedia {
  kPlain,   // the 16-bit type as given
  kKind,    // the 16-bit type with the kind bits
  kModule,  // kind bits on the low four bits unless bits 12-15 are set; mask by the low four bits
};
enum class YkStreamLayout { kNoOptions, kOptions, kOptionsNoTable };
enum class YkTxConfigForm { kT1, kT2, kT3, kT4 };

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
  static constexpr bool kCounterModeCheckedFirst = false;
  static constexpr YkStreamLayout kStreamLayout = YkStreamLayout::kOptions;
  static constexpr YkTxConfigForm kTxConfigForm = YkTxConfigForm::kT2;
  using PortConfigRecord = ZyYkPortConfigP2;
};

#define ZY_YK_MODEL(F, base, card, ...)               \
  struct F : base {                                  \
    static constexpr uint16_t kCardType = card;      \
    static unsigned char* Image() { return F##_eeprom_93c56; } \
    using TxEntryRecord = ZyTxEntry_##F;             \
    using TxConfigRecord = ZyTxConfig_##F;           \
    __VA_ARGS__                                      \
  };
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
  static constexpr uint32_t kOldArpLength = 108;
  using PortConfigRecord = ZyYkPortConfigP4;
  using TxEntryRecord = ZyTxEntry_Yk2Module;
  using TxConfigRecord = ZyTxConfig_Yk2Module;
  static unsigned char* Image() { return Yk2Module_eeprom_93c56; }
};

// ---- request layouts ---------------------------------------------------------
using LayRecord = void (*)(const uint8_t* record, uint8_t* request);

// The port settings forms: request length and where the fields go.
template <class R>
constexpr uint32_t kPortConfigLength = std::is_same_v<R, ZyYkPortConfigP3> ? 94 : 96;
template <class R>
void LayPortConfig(const uint8_t* b, uint8_t* r) {
  if constexpr (std::is_same_v<R, ZyYkPortConfigP1>)
    ApplyFieldMap(b, r, {Raw(4, 24, 8), U16s(12, 32, 10), U32s(32, 52, 1), U16s(36, 58, 2)});
  else if constexpr (std::is_same_v<R, ZyYkPortConfigP2>)
    ApplyFieldMap(b, r, {Raw(4, 24, 2), Raw(6, 28, 2), U16s(8, 32, 10), U32s(28, 52, 1), U16s(32, 58, 2)});
  else if constexpr (std::is_same_v<R, ZyYkPortConfigP3>)
    ApplyFieldMap(b, r, {Raw(4, 24, 8), U16s(12, 32, 7), U32s(26, 52, 1), U16s(30, 58, 1)});
  else
    ApplyFieldMap(b, r, {Raw(4, 24, 2), Raw(8, 28, 2), U16s(12, 32, 10), U32s(32, 52, 1), U16s(36, 58, 1),
                         U16s(38, 60, 7)});
}

// Record byte k at request byte k + 20.
inline void LayYkCapture(const uint8_t* b, uint8_t* r) {
  ApplyFieldMap(b, r, {Raw(4, 24, 24), U16s(28, 48, 4), U32s(36, 56, 2), Raw(44, 64, 16), U16s(60, 80, 4),
                       U32s(68, 88, 10), U16s(108, 128, 4)});
}
inline void LayYkSdfr(const uint8_t* b, uint8_t* r) {
  ApplyFieldMap(b, r, {Raw(4, 24, 24), U16s(28, 48, 4), U32s(36, 56, 2), Raw(44, 64, 16), U16s(60, 80, 4),
                       U32s(68, 88, 6)});
}
inline void LayYkPing(const uint8_t* b, uint8_t* r) {
  ApplyFieldMap(b, r, {Raw(4, 24, 8), U16s(12, 32, 1), U32s(14, 34, 2), U16s(22, 42, 1)});
}
inline void LayYkPingv6(const uint8_t* b, uint8_t* r) {
  ApplyFieldMap(b, r, {Raw(4, 24, 32), U16s(36, 56, 1), U32s(38, 58, 2), U16s(46, 66, 1)});
}

template <class Record>
const uint8_t* BytesOf(const Record& r) {
  return reinterpret_cast<const uint8_t*>(&r);
}

template <class T>
struct YkOps : Ops<T> {
  using E = Engine<T>;
  using O = Ops<T>;
  using E::Request;

  // ---- media and port settings -------------------------------------------
  // The word sent and the type its mask is looked up by.
  static void MediaWord(uint32_t type, uint32_t kind, uint16_t* word, uint32_t* looked_up) {
    const uint16_t type16 = uint16_t(type);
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
      const int mask = MediaMask(looked_up);
      if (mask < 0 || (T::kMedia == YkMedia::kModule && looked_up > 11)) return false;
      StoreU16(r + 24, word);
      StoreU16(r + 26, uint16_t(mask));
      StoreFFEE(r + 30);
      return true;
    });
  }
  static int MediaTypeChange(uint32_t c, uint32_t s, uint32_t p, ZyYkMediaChangeRecord change, uint32_t kind) {
    return Request(2, At(c, s, p), T::kMediaLength, [&](uint8_t* r) {
      uint16_t word;
      uint32_t looked_up;
      MediaWord(change.Type, kind, &word, &looked_up);
      StoreU16(r + 24, word);
      StoreU16(r + 26, MediaChangeMask(change.Mask));
      StoreU16(r + 28, change.Word2);
      StoreFFEE(r + 30);
      if (T::kMediaChangeLastWord) StoreU16(r + 32, change.Word3);
      return true;
    });
  }

  // Every position no setting fills goes out as FF.
  static int PortConfig(uint32_t c, uint32_t s, uint32_t p, typename T::PortConfigRecord record) {
    using R = typename T::PortConfigRecord;
    constexpr uint32_t length = kPortConfigLength<R>;
    auto request = RequestBuffer(length);
    std::memset(request.data() + 24, 0xFF, length - 24);
    return Request(1, 147, 0, At(c, s, p), std::move(request), length, [&](uint8_t* r) {
      LayPortConfig<R>(BytesOf(record), r);
      StoreFFEE(r + length - 2);
      return true;
    });
  }

  // ---- transmit ----------------------------------------------------------
  template <class Record>
  static int TxConfig(uint32_t c, uint32_t s, uint32_t p, Record config) {
    constexpr YkTxConfigForm form = T::kTxConfigForm;
    constexpr uint32_t length = form == YkTxConfigForm::kT3 ? 82 : 114;
    auto request = RequestBuffer(length);
    std::memset(request.data() + 24, 0xFF, length - 24);
    return Request(1, 3, 2, At(c, s, p), std::move(request), length, [&](uint8_t* r) {
      const uint8_t* b = BytesOf(config);
      constexpr uint16_t longs = sizeof config.configBytes + 4;
      if constexpr (form == YkTxConfigForm::kT1)  // no bytes 39, 40 and 47
        ApplyFieldMap(b, r, {Raw(4, 24, 15), Raw(19, 41, 6)});
      else if constexpr (form == YkTxConfigForm::kT4)
        ApplyFieldMap(b, r, {Raw(4, 24, 24)});
      else  // no byte 47
        ApplyFieldMap(b, r, {Raw(4, 24, 23)});
      if (r[44] > 1) r[44] = 0xFF;  // the switch byte is 0, 1 or "not set"
      ApplyFieldMap(b, r, {U32s(longs, 48, 4), U16s(longs + 16, 64, 8)});
      StoreFFEE(r + length - 2);
      return true;
    });
  }

  // 1 when the port's transmit-end notice came (one that came since the
  // last start counts) or the time limit passed; 0 on stop, link loss, an
  // unknown port or (model families) one of another card type.
  static int CheckTxEnd(uint32_t c, uint32_t s, uint32_t p, uint32_t seconds) {
    E::state.retry_flag = 1;
    int index;
    {
      Library& lib = Lib();
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, uint16_t(c), uint8_t(s), uint8_t(p));
      if (index < 0 || !E::CardMatches(lib.table.entries[index].card_type)) return 0;
    }
    if (seconds == 0) return 1;
    const auto deadline = Clock::now() + std::chrono::seconds(uint64_t(seconds));
    const EntryWaitEnd end = WaitForEntries({index}, EntryFlag::kTransmitEnd, deadline);
    return end == EntryWaitEnd::kAll || end == EntryWaitEnd::kDeadline ? 1 : 0;
  }

  // ---- counters and receive side -----------------------------------------
  static int SetStreamCounter(uint32_t c, uint32_t s, uint32_t p, ZyStreamCounterSetup setup) {
    return Request(43, At(c, s, p), 680, [&](uint8_t* r) {
      StoreU32(r + 24, setup.ParamA);
      StoreU32(r + 28, setup.ParamB);
      std::memcpy(r + 32, setup.BlockA, 64);
      std::memcpy(r + 96, setup.BlockB, 64);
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

  template <class Setup>
  static int StartRxCapture(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZyRxCaptureSetup>) {
      return O::StartRxCapture(c, s, p, setup);
    } else {
      return Request(8, At(c, s, p), 138, [&](uint8_t* r) {
        LayYkCapture(BytesOf(setup), r);
        if (T::kCaptureLastWordMasked) StoreU16(r + 134, 0xFFFF);
        StoreFFEE(r + 136);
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
        LayYkSdfr(BytesOf(setup), r);
        StoreFFEE(r + 112);
        return true;
      });
    }
  }
  // The word's low half goes first.
  static int SetBertCheck(uint32_t c, uint32_t s, uint32_t p, uint32_t word, uint32_t value) {
    ZyBertCheckSetup setup{};
    setup.Word1 = uint16_t(word);
    setup.Word2 = uint16_t(word >> 16);
    setup.Word3 = uint16_t(value);
    return O::SetBERTReceivedCheck(c, s, p, setup);
  }

  // Yk2Module reduces the switch to 0 or 1 by its low 16 bits.
  static int SetRxQTrailer(uint32_t c, uint32_t s, uint32_t p, uint32_t on, uint32_t trailer0, uint32_t trailer1) {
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
    group.GroupId = uint8_t(group_id);
    return O::SetGroup(c, s, p, group);
  }
  // Each argument as two words, the low half first.
  static ZyPhyRecord PhyWords(uint32_t arg1, uint32_t arg2) {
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
      ApplyFieldMap(BytesOf(data), r, {U16s(4, 24, 6), Raw(16, 36, 504)});
      return true;
    });
  }

  // The whole 108-byte layout is built; the model families hand 44 bytes to
  // the link, which sends the first 60.
  static int StartAutoARPReplyOld(uint32_t c, uint32_t s, uint32_t p, ZyAutoArpReplyConfigOld config) {
    return Request(1, 33, 0, At(c, s, p), RequestBuffer(108), T::kOldArpLength, [&](uint8_t* r) {
      ApplyFieldMap(BytesOf(config), r, {Raw(4, 24, 18), Raw(22, 44, 64)});
      StoreFFEE(r + 42);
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

  template <class Setup>
  static int PingWith(uint16_t sub_code, PortAddress at, const Setup& setup, LayRecord lay) {
    constexpr uint32_t length = sizeof(Setup) + 22;
    return Request(1, 20, sub_code, at, RequestBuffer(length), length, [&](uint8_t* r) {
      lay(BytesOf(setup), r);
      StoreFFEE(r + length - 2);
      return true;
    });
  }
  template <class Setup>
  static int Ping(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZyPingSetup>)
      return O::Ping(c, s, p, setup);
    else
      return PingWith(0, At(c, s, p), setup, LayYkPing);
  }
  template <class Setup>
  static int Pingv6(uint32_t c, uint32_t s, uint32_t p, Setup setup) {
    if constexpr (std::is_same_v<Setup, ZyPingv6Setup>)
      return O::Pingv6(c, s, p, setup);
    else
      return PingWith(3, At(c, s, p), setup, LayYkPingv6);
  }
};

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
