// What each traffic-module family does differently; everything else is the
// same engine and the same operations.
#pragma once

#include <cstdint>

#include "ZyAPI.h"
#include "family_engine.h"

namespace zy::fam {

// Which bits of the type MediaType looks the mask up by, and how it forms
// the type word it sends.
enum class MediaLookup {
  // The looked-up value keeps bits 12-15, so a type that already has kind bits is refused: 0x8003
  // is not in MediaMask's table, while plain 3 gives mask 15.
  kLow16,         // the type's low 16 bits; sent unchanged
  // The type must arrive plain here too. Type 3 with kind 2 passes the lookup as 3 and leaves as
  // 0x9003; 0x9003 itself is refused.
  kLow16Kind,     // as kLow16, sent as (type & 0xF) | kind bits
  // 0x8003 is looked up as 3 and leaves as 0x8003; a plain 3 leaves as 3, whatever kind says.
  kLow4,          // the low four bits; sent unchanged (the caller sets the kind bits)
  kLow4KeepKind,  // the low four bits; kind bits added unless bits 12-15 are set
};

// Where PortConfig puts the tail words, and which settings it leaves out.
enum class PortConfigLayout { kFull, kSkipSettings2367, kTail1And2, kTail0And1, kTail1Only };

// Root of the Gw families and of Tq601, Tq611 and Tq621. A derived struct redeclares a constant to
// hide the one here, and T:: picks the nearest at compile time. kPortConfigLayout has no default
// on this side, so a family under this root must supply one before PortConfig can compile.
struct OlderFamily {
  static constexpr uint32_t kNicSendLength = 1542;
  // 44 ends with the FF EE at request bytes 42-43; 108 adds the record's last 64 bytes behind it.
  static constexpr uint32_t kOldArpLength = 44;
  static constexpr bool kCounterModeCheckedFirst = false;
  // When false, SetStreamCounter sends four FF bytes in place of the record's OptionsB.
  static constexpr bool kSendsStreamOptions = false;
  static constexpr Template kTemplate = Template::kOld;
  static constexpr bool kNicModeExempt = false;
  static constexpr bool kAnsweredFlag = false;
  static constexpr bool kQueryWaitsAfterSendFailure = true;
  static constexpr uint32_t kQueriedOps = kQueryAddEntry | kQueryStartTx;
  // 32 ends with the FF EE at 30-31. 34 makes room for Word3, which MediaTypeChange places at 32
  // when the length allows it.
  static constexpr uint32_t kMediaLength = 32;
  static constexpr MediaLookup kMediaLookup = MediaLookup::kLow16;
  static constexpr bool kMediaChangeKind = false;
  // Decides how SetRxQTrailer narrows its switch: 5 goes out as 5 here but as 1 when true, and
  // 0x10000 goes out as 0 here but as 1.
  static constexpr bool kTrailerSwitchAsFlag = false;
  // Must stay within the 1676-byte buffer that AddEntry allocates for each family.
  static constexpr uint32_t kAddEntryLength = 1676;
  using TxConfigRecord = ZyTxConfigRecord57;
};

// Mixes both generations: lengths, trailer flag and counter check match NewerFamily, while
// template, media lookup, stream options and entry length still come from OlderFamily.
struct GwFamily : OlderFamily {
  static constexpr uint32_t kNicSendLength = 1492;
  static constexpr uint32_t kOldArpLength = 108;
  static constexpr bool kCounterModeCheckedFirst = true;
  static constexpr bool kNicModeExempt = true;
  static constexpr bool kAnsweredFlag = true;
  // Replaces the inherited set rather than adding to it, so kQueryAddEntry is dropped.
  static constexpr uint32_t kQueriedOps = kQueryStartTx;
  static constexpr uint32_t kMediaLength = 34;
  static constexpr PortConfigLayout kPortConfigLayout = PortConfigLayout::kFull;
  static constexpr bool kTrailerSwitchAsFlag = true;
  using TxConfigRecord = ZyTxConfigRecord58;
};

// Stands alone instead of deriving from OlderFamily. A new constant that the operations read
// without a requires test has to be added to both roots.
struct NewerFamily {
  static constexpr uint32_t kNicSendLength = 1492;
  static constexpr uint32_t kOldArpLength = 108;
  static constexpr bool kCounterModeCheckedFirst = true;
  static constexpr bool kSendsStreamOptions = false;
  static constexpr Template kTemplate = Template::kNew;
  static constexpr bool kNicModeExempt = true;
  static constexpr bool kAnsweredFlag = true;
  static constexpr bool kQueryWaitsAfterSendFailure = true;
  static constexpr uint32_t kQueriedOps = kQueryAddEntry | kQueryStartTx | kQueryStartImix;
  static constexpr uint32_t kMediaLength = 34;
  static constexpr MediaLookup kMediaLookup = MediaLookup::kLow4KeepKind;
  static constexpr bool kMediaChangeKind = true;
  static constexpr PortConfigLayout kPortConfigLayout = PortConfigLayout::kFull;
  static constexpr bool kTrailerSwitchAsFlag = true;
  static constexpr uint32_t kAddEntryLength = 1676;
  using TxConfigRecord = ZyTxConfigRecord58;
};

// Pastes the model name onto _eeprom_93c56, so the argument must match the array's prefix exactly.
// The pointer is to the array itself: EepromSetData's changes are what EepromWrite later sends.
#define ZY_FAMILY_IMAGE(model) \
  static unsigned char* Image() { return model##_eeprom_93c56; }

struct Gw244GG : GwFamily {
  static constexpr uint16_t kCardType = 56;
  using PortConfigRecord = ZyPortConfig_Gw244GG;
  using TxEntryRecord = ZyTxEntry_Gw244GG;
  ZY_FAMILY_IMAGE(Gw244GG)
};
struct Gw244GN : GwFamily {
  static constexpr uint16_t kCardType = 69;
  using PortConfigRecord = ZyPortConfig_Gw244GN;
  using TxEntryRecord = ZyTxEntry_Gw244GN;
  ZY_FAMILY_IMAGE(Gw244GN)
};
struct Tq601 : OlderFamily {
  static constexpr uint16_t kCardType = 60;
  static constexpr uint32_t kQueriedOps = kQueryAddEntry;
  // Tail[1] goes to request byte 58 and Tail[2] to 60; Tail[0] is not sent.
  static constexpr PortConfigLayout kPortConfigLayout = PortConfigLayout::kTail1And2;
  using PortConfigRecord = ZyPortConfig_Tq601;
  using TxEntryRecord = ZyTxEntry_Tq601;
  ZY_FAMILY_IMAGE(Tq601)
};
struct Tq611 : OlderFamily {
  static constexpr uint16_t kCardType = 61;
  static constexpr PortConfigLayout kPortConfigLayout = PortConfigLayout::kTail0And1;
  using PortConfigRecord = ZyPortConfig_Tq611;
  using TxEntryRecord = ZyTxEntry_Tq611;
  // AddEntry's frame bytes start at 162, so 1014 of them lie within this length.
  static constexpr uint32_t kAddEntryLength = 1176;
  ZY_FAMILY_IMAGE(Tq611)
};
struct Tq621 : OlderFamily {
  static constexpr uint16_t kCardType = 62;
  // Tail[1] goes to byte 60, and bytes 58-59 keep PortConfig's FF fill.
  static constexpr PortConfigLayout kPortConfigLayout = PortConfigLayout::kTail1Only;
  using PortConfigRecord = ZyPortConfig_Tq621;
  using TxEntryRecord = ZyTxEntry_Tq621;
  static constexpr uint32_t kAddEntryLength = 1176;
  ZY_FAMILY_IMAGE(Tq621)
};
struct Tq661 : NewerFamily {
  static constexpr uint16_t kCardType = 66;
  static constexpr bool kQueryWaitsAfterSendFailure = false;
  static constexpr uint32_t kQueriedOps = kQueryAddEntry | kQueryStartImix;
  static constexpr MediaLookup kMediaLookup = MediaLookup::kLow16Kind;
  using PortConfigRecord = ZyPortConfig_Tq661;
  using TxEntryRecord = ZyTxEntry_Tq661;
  ZY_FAMILY_IMAGE(Tq661)
};
struct Tq671 : NewerFamily {
  static constexpr uint16_t kCardType = 67;
  static constexpr MediaLookup kMediaLookup = MediaLookup::kLow4;
  // Goes with kLow4: in both media operations the caller's type word is sent as given and kind has
  // no effect.
  static constexpr bool kMediaChangeKind = false;
  using PortConfigRecord = ZyPortConfig_Tq671;
  using TxEntryRecord = ZyTxEntry_Tq671;
  ZY_FAMILY_IMAGE(Tq671)
};
// Takes its behaviour from Tq671, so a change there changes both. Card type, records and image
// must be redeclared here, or this family would use those of Tq671.
struct Tq681 : Tq671 {
  static constexpr uint16_t kCardType = 68;
  using PortConfigRecord = ZyPortConfig_Tq681;
  using TxEntryRecord = ZyTxEntry_Tq681;
  ZY_FAMILY_IMAGE(Tq681)
};
struct Tq731 : NewerFamily {
  static constexpr uint16_t kCardType = 55;
  static constexpr Template kTemplate = Template::kNewWithoutQuery;
  static constexpr bool kCounterModeCheckedFirst = false;
  static constexpr bool kSendsStreamOptions = true;
  // Settings 2, 3, 6 and 7 go out as FF, at request bytes 26, 27, 30 and 31.
  static constexpr PortConfigLayout kPortConfigLayout = PortConfigLayout::kSkipSettings2367;
  using PortConfigRecord = ZyPortConfig_Tq731;
  using TxEntryRecord = ZyTxEntry_Tq731;
  using TxConfigRecord = ZyTxConfigRecord60;
  ZY_FAMILY_IMAGE(Tq731)
};
struct Tq751 : NewerFamily {
  static constexpr uint16_t kCardType = 54;
  static constexpr bool kSendsStreamOptions = true;
  using PortConfigRecord = ZyPortConfig_Tq751;
  using TxEntryRecord = ZyTxEntry_Tq751;
  ZY_FAMILY_IMAGE(Tq751)
};
// Derives from NewerFamily, not from Tq751, so a setting changed in Tq751 has to be repeated here.
struct Tq751L : NewerFamily {
  static constexpr uint16_t kCardType = 57;
  static constexpr bool kSendsStreamOptions = true;
  using PortConfigRecord = ZyPortConfig_Tq751L;
  using TxEntryRecord = ZyTxEntry_Tq751L;
  ZY_FAMILY_IMAGE(Tq751L)
};
#undef ZY_FAMILY_IMAGE

// The sizes are pinned because operations.h addresses several records by byte offset. Padding or a
// changed field would shift those offsets without a compile error, so the build stops here
// instead.
static_assert(sizeof(ZyMediaChangeRecord) == 8);
static_assert(sizeof(ZyPortConfigRecord48) == 48);
static_assert(sizeof(ZyPortConfigRecord40) == 40);
static_assert(sizeof(ZyPortConfigRecord36) == 36);
static_assert(sizeof(ZyPhyRecord) == 8);
static_assert(sizeof(ZyGroupMaskRecord) == 24);
static_assert(sizeof(ZyFirmwareFileRecord) == 104);
static_assert(sizeof(ZyStartTxRecord) == 24);
static_assert(sizeof(ZyImixElement) == 8);
static_assert(sizeof(ZyImixRecord) == 520);
static_assert(sizeof(ZyTxEntryRecord) == 1610);
// Twelve bytes more than ZyTxEntryRecord: the six extra words that let AddEntry fill its 28 slots
// without gaps.
static_assert(sizeof(ZyTxEntryRecord28) == 1622);
static_assert(sizeof(ZyTxEntryModifyRecord) == 194);
static_assert(sizeof(ZyTxConfigRecord58) == 58);
static_assert(sizeof(ZyTxConfigRecord57) == 57);
static_assert(sizeof(ZyTxConfigRecord60) == 60);
static_assert(sizeof(ZyCreditControlRecord) == 12);
static_assert(sizeof(ZyRxCaptureSetup) == 164);
static_assert(sizeof(ZyStreamCounterSetup) == 658);
static_assert(sizeof(ZySdfrSetup) == 140);
static_assert(sizeof(ZyBertCheckSetup) == 12);
static_assert(sizeof(ZyPingParams) == 20);
static_assert(sizeof(ZyPingSetup) == 42);
static_assert(sizeof(ZyPingv6Setup) == 78);
static_assert(sizeof(ZyMultiPingHost) == 20);
static_assert(sizeof(ZyMultiPingConfig) == 1304);
static_assert(sizeof(ZyMultiPingv6Host) == 56);
static_assert(sizeof(ZyMultiPingv6Config) == 1368);
static_assert(sizeof(ZyMultiPingControl) == 260);
static_assert(sizeof(ZyAutoArpHostEntry) == 58);
static_assert(sizeof(ZyAutoArpReplyConfig) == 1404);
static_assert(sizeof(ZyAutoArpReplyConfigOld) == 86);
static_assert(sizeof(ZyLldpEntry) == 70);
static_assert(sizeof(ZyLldpConfig) == 1122);
static_assert(sizeof(ZyNicModeSettings) == 29);
static_assert(sizeof(ZyNicSendFrame) == 1522);
static_assert(sizeof(ZyNicModifySendFrames) == 15188);
static_assert(sizeof(ZyNicPgSendData) == 1040);

}  // namespace zy::fam
