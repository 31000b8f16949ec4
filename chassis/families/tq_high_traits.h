// The 1G and 10G traffic-module families and the generic TqModule: their
// traits, and the operations whose forms only these families have. Every
// other operation is the shared one of operations.h.
#pragma once

#include <cstring>

#include "ZyAPI_tq_high.h"
#include "operations.h"

namespace zy::fam {

// How MediaType forms its media word; the mask always follows the low four bits.
enum class TqMedia {
  kKindUnlessHigh,       // bits 12-15 set: the word as given; else the low nibble with the kind bits
  kKindUnlessHighTwice,  // as kKindUnlessHigh, then the kind bits once more
  kWholeWord,            // the word as given
  kLowNibble,            // the low nibble alone
};
// How MediaTypeChange forms its media word.
enum class TqMediaChange {
  kLowByteKind,     // the low byte with the kind bits
  kKindUnlessHigh,  // as MediaType's kKindUnlessHigh
  kAsGiven,         // the word as given (no kind)
};
// Where PortConfig puts the record's fields (request bytes not named stay FF).
enum class TqPortConfig {
  kLong,          // 52-byte record, all of it
  kLongHalfBytes, // 52-byte record; bytes 26-27 and 30-31 stay FF
  kShort,         // 48-byte record without its lone word
  kShortWord,     // 48-byte record with its lone word at 58
};

struct TqFamily {
  static constexpr Template kTemplate = Template::kNew;
  static constexpr bool kNicModeExempt = true;
  static constexpr bool kAnsweredFlag = true;
  static constexpr bool kQueryWaitsAfterSendFailure = true;
  static constexpr uint32_t kQueriedOps = kQueryAddEntry | kQueryStartTx | kQueryStartImix;
  static constexpr uint32_t kNicSendLength = 1492;
  static constexpr uint32_t kOldArpLength = 108;
  static constexpr uint32_t kAddEntryLength = 1676;
  static constexpr bool kCounterModeCheckedFirst = false;
  static constexpr bool kSendsStreamOptions = true;
  static constexpr bool kTrailerSwitchAsFlag = true;
  static constexpr bool kCaptureEndsFF = true;
  static constexpr uint8_t kLldpEnd = 0xEE;
  static constexpr uint32_t kMediaLength = 32;
  static constexpr TqMedia kMedia = TqMedia::kKindUnlessHigh;
  static constexpr TqMediaChange kMediaChange = TqMediaChange::kKindUnlessHigh;
  static constexpr size_t kImageSize = 256;
  static constexpr int kReadSleepMs = 1000;
};

// Tq761, Tq761L, Tq781, Tq781L.
struct TqOlderFamily : TqFamily {
  static constexpr bool kCounterModeCheckedFirst = true;
  static constexpr bool kSendsStreamOptions = false;
  static constexpr bool kCaptureEndsFF = false;
  static constexpr uint8_t kLldpEnd = 0x00;
  static constexpr uint32_t kMediaLength = 34;
  static constexpr TqMediaChange kMediaChange = TqMediaChange::kLowByteKind;
  static constexpr TqPortConfig kPortConfig = TqPortConfig::kLong;
  static constexpr int kReadSleepMs = 500;
  using TxConfigRecord = ZyTxConfigRecord58;
};
// Tq871 ... Tq881L: the 1 KB EEPROM families.
struct Tq1KFamily : TqFamily {
  static constexpr size_t kImageSize = 1024;
  static constexpr TqPortConfig kPortConfig = TqPortConfig::kShort;
  using TxConfigRecord = ZyTxConfigRecord60;
};
struct Tq891Family : TqFamily {
  static constexpr uint8_t kLldpEnd = 0x00;
  static constexpr TqPortConfig kPortConfig = TqPortConfig::kShortWord;
  using TxConfigRecord = ZyTxConfigRecord60;
};

#define ZY_TQ_FAMILY(model, base, card, ...)                             \
  struct model : base {                                                  \
    static constexpr uint16_t kCardType = card;                          \
    using PortConfigRecord = ZyPortConfig_##model;                       \
    using TxEntryRecord = ZyTxEntry_##model;                             \
    static unsigned char* Image() { return model##_eeprom_93c56; }       \
    __VA_ARGS__                                                          \
  };
ZY_TQ_FAMILY(Tq761, TqOlderFamily, 52)
ZY_TQ_FAMILY(Tq761L, TqOlderFamily, 58, static constexpr TqMedia kMedia = TqMedia::kKindUnlessHighTwice;)
ZY_TQ_FAMILY(Tq781, TqOlderFamily, 53, static constexpr TqMedia kMedia = TqMedia::kWholeWord;
             static constexpr TqMediaChange kMediaChange = TqMediaChange::kAsGiven;)
ZY_TQ_FAMILY(Tq781L, TqOlderFamily, 59, static constexpr TqMedia kMedia = TqMedia::kLowNibble;
             static constexpr TqMediaChange kMediaChange = TqMediaChange::kAsGiven;)
ZY_TQ_FAMILY(Tq871, Tq1KFamily, 87, static constexpr TqMediaChange kMediaChange = TqMediaChange::kLowByteKind;)
ZY_TQ_FAMILY(Tq871L, Tq1KFamily, 101, static constexpr TqMediaChange kMediaChange = TqMediaChange::kLowByteKind;)
ZY_TQ_FAMILY(Tq8812, Tq1KFamily, 84, static constexpr TqMediaChange kMediaChange = TqMediaChange::kLowByteKind;
             static constexpr TqPortConfig kPortConfig = TqPortConfig::kShortWord;)
ZY_TQ_FAMILY(Tq8812L, Tq1KFamily, 100, static constexpr TqPortConfig kPortConfig = TqPortConfig::kShortWord;)
ZY_TQ_FAMILY(Tq881, Tq1KFamily, 88)
ZY_TQ_FAMILY(Tq881L, Tq1KFamily, 102)
ZY_TQ_FAMILY(Tq891, Tq891Family, 89)
ZY_TQ_FAMILY(Tq891L, Tq891Family, 103)
// Card type 0: no status word is ever kept for the generic family.
ZY_TQ_FAMILY(TqModule, TqFamily, 0, static constexpr bool kGenericCard = true;
             static constexpr bool kTrailerSwitchAsFlag = false; static constexpr bool kCaptureEndsFF = false;
             static constexpr uint8_t kLldpEnd = 0x00; static constexpr uint32_t kMediaLength = 34;
             static constexpr TqPortConfig kPortConfig = TqPortConfig::kLongHalfBytes;
             static constexpr int kReadSleepMs = 500; using TxConfigRecord = ZyTxConfigRecord60;)
#undef ZY_TQ_FAMILY

static_assert(sizeof(ZyMediaChangeSetup) == 16);
static_assert(sizeof(ZyMediaChangeSetupShort) == 12);
static_assert(sizeof(ZyPortConfigSetup) == 52);
static_assert(sizeof(ZyPortConfigSetupShort) == 48);
static_assert(offsetof(ZyPortConfigSetupShort, PortLong) == 26);
static_assert(sizeof(ZyEepromWriteSetup) == 68);
static_assert(sizeof(ZyNicPgSendDataShort) == 520);
static_assert(sizeof(ZyValueBlock) == 20);
static_assert(sizeof(ZyIgmpSendSetup) == 131);
static_assert(sizeof(ZyUdpSendSetup) == 108);
static_assert(sizeof(ZyDhcpConfigSetup) == 290);
static_assert(sizeof(ZyMacAddress) == 6);

// The value blocks of the IGMP and UDP records: numbers big-endian.
inline void LayValueBlocks(uint8_t* request, const ZyValueBlock* blocks, int count) {
  for (int k = 0; k < count; ++k) {
    uint8_t* b = request + 20 * k;
    StoreU32(b, blocks[k].Value1);
    std::memcpy(b + 4, blocks[k].MacA, 6);
    std::memcpy(b + 10, blocks[k].MacB, 6);
    StoreU32(b + 16, blocks[k].Value2);
  }
}

template <class T>
struct TqOps : Ops<T> {
  using E = Engine<T>;
  using E::Request;
  using Ops<T>::BareWithEnd;

  // ---- port and media ----------------------------------------------------
  static int MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t media, uint32_t kind) {
    return Request(2, At(c, s, p), T::kMediaLength, [&](uint8_t* r) {
      const bool high = media & 0xF000;
      uint16_t word = uint16_t(media);
      switch (T::kMedia) {
        case TqMedia::kKindUnlessHigh:
          if (!high) word = uint16_t((media & 0xF) | KindBits(kind));
          break;
        case TqMedia::kKindUnlessHighTwice:
          if (!high) word = uint16_t(media & 0xF);
          word |= KindBits(kind);
          break;
        case TqMedia::kWholeWord: break;
        case TqMedia::kLowNibble: word = uint16_t(media & 0xF); break;
      }
      const int mask = MediaMask(media & 0xF);
      if (mask < 0) return false;  // the header has taken its sequence number
      StoreU16(r + 24, word);
      StoreU16(r + 26, uint16_t(mask));
      StoreFFEE(r + 30);
      return true;
    });
  }

  template <class Setup>
  static int MediaTypeChange(uint32_t c, uint32_t s, uint32_t p, const Setup& change) {
    return Request(2, At(c, s, p), T::kMediaLength, [&](uint8_t* r) {
      uint32_t kind = 0;
      if constexpr (requires { change.MediaKind; }) kind = change.MediaKind;
      uint16_t word = change.MediaWord;
      switch (T::kMediaChange) {
        case TqMediaChange::kLowByteKind: word = uint16_t((word & 0xFF) | KindBits(kind)); break;
        case TqMediaChange::kKindUnlessHigh:
          if (!(word & 0xF000)) word = uint16_t((word & 0xF) | KindBits(kind));
          break;
        case TqMediaChange::kAsGiven: break;
      }
      StoreU16(r + 24, word);
      StoreU16(r + 26, MediaChangeMask(change.MediaMask));
      StoreU16(r + 28, uint16_t(change.MediaOption));
      StoreFFEE(r + 30);
      if (T::kMediaLength >= 34) StoreU16(r + 32, uint16_t(change.MediaOption >> 16));
      return true;
    });
  }

  static int PortConfig(uint32_t c, uint32_t s, uint32_t p, const typename T::PortConfigRecord& record) {
    auto request = RequestBuffer(96);
    std::memset(request.data() + 24, 0xFF, 72);  // every byte not named below goes out as FF
    return Request(1, 147, 0, At(c, s, p), std::move(request), 96, [&](uint8_t* r) {
      constexpr TqPortConfig layout = T::kPortConfig;
      const bool half = layout == TqPortConfig::kLongHalfBytes;
      std::memcpy(r + 24, record.PortBytesA, half ? 2 : 4);
      std::memcpy(r + 28, record.PortBytesB, half ? 2 : 4);
      constexpr int words_a = int(sizeof record.PortWordsA / 2), words_b = int(sizeof record.PortWordsB / 2);
      for (int i = 0; i < words_a; ++i) StoreU16(r + 32 + 2 * i, record.PortWordsA[i]);
      StoreU32(r + 52, record.PortLong);
      if constexpr (words_b == 8) {
        for (int i = 0; i < 8; ++i) StoreU16(r + 58 + 2 * i, record.PortWordsB[i]);
      } else {
        if constexpr (layout == TqPortConfig::kShortWord) StoreU16(r + 58, record.PortWord);
        for (int i = 0; i < 7; ++i) StoreU16(r + 60 + 2 * i, record.PortWordsB[i]);
      }
      StoreFFEE(r + 94);
      return true;
    });
  }

  // ---- EEPROM ------------------------------------------------------------
  // The module sends its image after the reply; the receive thread copies it
  // into the images while this call sleeps.
  static int EepromRead(uint32_t c, uint32_t s, uint32_t p) {
    const bool whole = T::kImageSize > 256;
    const uint32_t length = whole ? 282 : 42;
    const int ok = Request(224, At(c, s, p), length, [&](uint8_t* r) {
      std::memset(r + 24, 0xFF, whole ? 64 : 16);
      StoreFFEE(r + length - 2);
      return true;
    });
    if (ok) Zy_SYS_Sleep(T::kReadSleepMs);
    return ok;
  }
  static int EepromWriteImage(uint32_t c, uint32_t s, uint32_t p, const ZyEepromWriteSetup& setup) {
    return Request(225, At(c, s, p), 1306, [&](uint8_t* r) {
      std::memcpy(r + 24, setup.EepromBlock, 64);
      std::memcpy(r + 280, T::Image(), 1024);
      StoreFFEE(r + 1304);
      return true;
    });
  }

  // ---- downloads ---------------------------------------------------------
  // No card-type or lock check: the module may hold an image of another
  // model while it is updated. The generic family sends a 100-byte name field.
  static int Download(uint16_t code, uint16_t sub_code, PortAddress at, const ZyFirmwareFileRecord& file) {
    E::state.retry_flag = 1;
    if (IsStopRequested()) return 0;
    const size_t name = strnlen(file.FileName, sizeof file.FileName);
    if (name == sizeof file.FileName) return 0;  // no end to the name: nothing to send
    const uint32_t length = uint32_t(wire::kHeaderSize + (E::kGeneric ? 100 : 0) + name);
    auto request = RequestBuffer(std::max<size_t>(length, wire::kHeaderSize + sizeof file.FileName));
    int index;
    {
      Library& lib = Lib();
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
      if (index < 0) return 0;
      const uint16_t card_type = E::kGeneric ? lib.table.entries[index].card_type : T::kCardType;
      WritePortHeader(request.data(), lib, code, card_type, sub_code, at);
    }
    std::memcpy(request.data() + wire::kHeaderSize, file.FileName, name);
    return E::SendAndWait(request.data(), request.size(), length, index, uint16_t(code | wire::kReplyFlag), 1);
  }
  static int DownLoadFW(uint32_t c, uint32_t s, uint32_t p, const ZyFirmwareFileRecord& file) {
    return Download(14, 0, At(c, s, p), file);
  }
  static int DownLoadFPGA(uint32_t c, uint32_t s, uint32_t p, const ZyFirmwareFileRecord& file) {
    return Download(36, 0, At(c, s, p), file);
  }
  static int DownLoadPROM(uint32_t c, uint32_t s, uint32_t p, const ZyFirmwareFileRecord& file) {
    return Download(14, 1, At(c, s, p), file);
  }

  // ---- ping --------------------------------------------------------------
  // The IPv6 multi-ping leaves the seventh ping parameter out (bytes 42-43 stay zero).
  static int MultiPingv6(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingv6Config config) {
    config.PingParams.Param7 = 0;
    return Ops<T>::MultiPingSetUp(7, At(c, s, p), config);
  }

  // ---- NIC mode ----------------------------------------------------------
  static int NicModePgSendShort(uint32_t c, uint32_t s, uint32_t p, const ZyNicPgSendDataShort& data) {
    return Request(1, 40, 4, At(c, s, p), RequestBuffer(540), 540, [&](uint8_t* r) {
      for (int i = 0; i < 6; ++i) StoreU16(r + 24 + 2 * i, data.PgWord[i]);
      std::memcpy(r + 36, data.PgData, sizeof data.PgData);
      return true;
    });
  }

  // ---- IGMP, UDP and the DHCP client (TqModule) ---------------------------
  // The IGMP and UDP set-ups open alike: two longs, then two addresses as stored.
  template <class Setup>
  static void LaySenderOpening(uint8_t* r, const Setup& setup) {
    StoreU32(r + 24, setup.Long1);
    StoreU32(r + 28, setup.Long2);
    std::memcpy(r + 32, setup.Address1, 4);
    std::memcpy(r + 36, setup.Address2, 4);
  }
  static int IgmpSend(uint32_t c, uint32_t s, uint32_t p, const ZyIgmpSendSetup& setup) {
    auto request = RequestBuffer(666);
    return Request(1, 149, 1, At(c, s, p), std::move(request), 666, [&](uint8_t* r) {
      LaySenderOpening(r, setup);
      StoreU32(r + 40, setup.Long3);
      StoreU32(r + 44, setup.Long4);
      r[48] = setup.Byte1;
      r[49] = setup.Byte2;
      r[50] = setup.Byte3;
      r[51] = 0xFF;
      LayValueBlocks(r + 52, setup.Blocks, 5);
      std::memset(r + 152, 0xFF, 512);
      StoreFFEE(r + 664);
      return true;
    });
  }
  static int UdpSend(uint32_t c, uint32_t s, uint32_t p, const ZyUdpSendSetup& setup) {
    return Request(1, 150, 1, At(c, s, p), RequestBuffer(644), 644, [&](uint8_t* r) {
      LaySenderOpening(r, setup);
      r[40] = setup.Byte1;
      r[41] = setup.Byte2;
      r[42] = 0xFF;
      r[43] = 0x00;
      LayValueBlocks(r + 44, setup.Blocks, 4);
      StoreU16(r + 124, setup.Word1);
      StoreU16(r + 126, setup.Word2);
      StoreU16(r + 128, setup.Word3);
      std::memset(r + 130, 0xFF, 512);
      StoreFFEE(r + 642);
      return true;
    });
  }
  static int DhcpConfig(uint32_t c, uint32_t s, uint32_t p, const ZyDhcpConfigSetup& setup) {
    return Request(1, 151, 1, At(c, s, p), RequestBuffer(314), 314, [&](uint8_t* r) {
      StoreU32(r + 24, setup.Long1);
      StoreU32(r + 28, setup.Long2);
      StoreU32(r + 32, setup.Long3);
      StoreU32(r + 36, setup.Long4);
      std::memcpy(r + 40, setup.MacAddress, 6);
      StoreU16(r + 48, setup.Word1);
      StoreU16(r + 50, setup.Word2);
      StoreU16(r + 52, setup.Word3);
      StoreU16(r + 54, setup.Word4);
      std::memcpy(r + 56, setup.Options, 256);
      StoreFFEE(r + 312);
      return true;
    });
  }
  static int DhcpDiscover(uint32_t c, uint32_t s, uint32_t p, uint32_t value1, uint32_t value2) {
    return Ops<T>::TwoValues(151, 2, At(c, s, p), value1, value2);
  }
  // Release, Renew and Inform: one request, told apart by the sub-code.
  static int DhcpRelease(uint32_t c, uint32_t s, uint32_t p, uint16_t sub_code, uint32_t value1, uint32_t value2,
                         uint32_t value3, const ZyMacAddress& mac) {
    return Request(1, 151, sub_code, At(c, s, p), RequestBuffer(44), 44, [&](uint8_t* r) {
      StoreU32(r + 24, value1);
      StoreU32(r + 28, value2);
      StoreU32(r + 32, value3);
      std::memcpy(r + 36, mac.Bytes, 6);
      StoreFFEE(r + 42);
      return true;
    });
  }
  static int IgmpStop(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(149, At(c, s, p), 26, 2); }
  static int UdpStop(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(150, At(c, s, p), 26, 2); }
  static int DhcpStop(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(151, At(c, s, p), 26, 6); }
};

}  // namespace zy::fam
