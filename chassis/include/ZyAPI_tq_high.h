// ZyAPI: the exports of the 1G and 10G traffic-module families (Tq761,
// Tq761L, Tq781, Tq781L, Tq871, Tq871L, Tq8812, Tq8812L, Tq881, Tq881L,
// Tq891, Tq891L) and of the generic TqModule family.
//
// As in ZyAPI_families.h, every function addresses one module port by
// chassis, slot and port and returns 1 when the module acknowledged the
// request within 2 s, else 0. A model family refuses a port of another card
// type; TqModule drives a port of any card type and puts the port's card
// type into its requests. LinkStatus, BoardStatus, the EEPROM read and the
// NIC mode operations are accepted for a port this client has not locked.
// Refusals and failures go to the command log (Zy_SYS_SaveDebugErrLog).
//
// Requests are limited to 1,498 bytes: FillTxPkt_AddEntry delivers the
// first 1,336 template bytes, NICModeSend the first 1,464 frame bytes and
// NICModifySend only block 0 (its two words, the first frame's length and
// word and its first 1,466 bytes). A cut request is recorded in the log.
// ZyAPI.h includes this header after ZyAPI_families.h, and that header
// includes ZyAPI.h: wait until the family records are complete.
#if !defined(ZYAPI_TQ_HIGH_H) && (!defined(ZYAPI_FAMILIES_H) || defined(ZY_PORT))
#define ZYAPI_TQ_HIGH_H

#include <stdint.h>

#include "ZyAPI.h"
#include "ZyAPI_families.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// MediaTypeChange: the 16-byte record; Tq781 and Tq781L take it without the kind.
typedef struct {
  uint8_t Reserved[4];
  uint16_t MediaWord, MediaMask;
  uint32_t MediaOption;
  uint8_t MediaKind;
  uint8_t Unused[3];
} ZyMediaChangeSetup;
typedef struct {
  uint8_t Reserved[4];
  uint16_t MediaWord, MediaMask;
  uint32_t MediaOption;
} ZyMediaChangeSetupShort;

// PortConfig: 52 bytes in Tq761, Tq761L, Tq781, Tq781L and TqModule, 48 in
// the Tq87x-89x families.
typedef struct {
  uint8_t Reserved[4];
  uint8_t PortBytesA[4], PortBytesB[4];
  uint16_t PortWordsA[10];
  uint32_t PortLong;
  uint16_t PortWordsB[8];
} ZyPortConfigSetup;
typedef struct {
  uint8_t Reserved[4];
  uint8_t PortBytesA[4], PortBytesB[4];
  uint16_t PortWordsA[7];
  uint32_t PortLong;
  uint16_t PortWord;  // sent by Tq8812, Tq8812L, Tq891 and Tq891L only
  uint16_t PortWordsB[7];
  uint8_t Unused[2];
} ZyPortConfigSetupShort;

// 93C56_Write of the 1 KB families: a 64-byte block, sent with the whole image.
typedef struct {
  uint8_t Reserved[4];
  uint8_t EepromBlock[64];
} ZyEepromWriteSetup;

// TqModule's NICModePGSend record (504 data bytes).
typedef struct {
  uint8_t Reserved[4];
  uint16_t PgWord[6];
  uint8_t PgData[504];
} ZyNicPgSendDataShort;

// TqModule's IGMP, UDP and DHCP client records: addresses as stored,
// numbers big-endian on the wire.
typedef struct {
  uint32_t Value1;
  uint8_t MacA[6], MacB[6];
  uint32_t Value2;
} ZyValueBlock;
typedef struct {
  uint8_t Reserved[4];
  uint32_t Long1, Long2;
  uint8_t Address1[4], Address2[4];
  uint32_t Long3, Long4;
  uint8_t Byte1, Byte2, Byte3;
  ZyValueBlock Blocks[5];
} ZyIgmpSendSetup;
typedef struct {
  uint8_t Reserved[4];
  uint32_t Long1, Long2;
  uint8_t Address1[4], Address2[4];
  uint8_t Byte1, Byte2;
  ZyValueBlock Blocks[4];
  uint16_t Word1, Word2, Word3;
} ZyUdpSendSetup;
typedef struct {
  uint8_t Reserved[4];
  uint32_t Long1, Long2, Long3, Long4;
  uint8_t MacAddress[6];
  uint16_t Word1, Word2, Word3, Word4;
  uint8_t Options[256];
} ZyDhcpConfigSetup;
typedef struct {
  uint8_t Bytes[6];
} ZyMacAddress;
#pragma pack(pop)

typedef ZyPortConfigSetup ZyPortConfig_Tq761, ZyPortConfig_Tq761L, ZyPortConfig_Tq781, ZyPortConfig_Tq781L,
    ZyPortConfig_TqModule;
typedef ZyPortConfigSetupShort ZyPortConfig_Tq871, ZyPortConfig_Tq871L, ZyPortConfig_Tq8812, ZyPortConfig_Tq8812L,
    ZyPortConfig_Tq881, ZyPortConfig_Tq881L, ZyPortConfig_Tq891, ZyPortConfig_Tq891L;
typedef ZyTxEntryRecord ZyTxEntry_Tq761, ZyTxEntry_Tq761L, ZyTxEntry_Tq781, ZyTxEntry_Tq781L;
typedef ZyTxEntryRecord28 ZyTxEntry_Tq871, ZyTxEntry_Tq871L, ZyTxEntry_Tq8812, ZyTxEntry_Tq8812L, ZyTxEntry_Tq881,
    ZyTxEntry_Tq881L, ZyTxEntry_Tq891, ZyTxEntry_Tq891L, ZyTxEntry_TqModule;
typedef ZyTxConfigRecord58 ZyTxConfig_Tq761, ZyTxConfig_Tq761L, ZyTxConfig_Tq781, ZyTxConfig_Tq781L;
typedef ZyTxConfigRecord60 ZyTxConfig_Tq871, ZyTxConfig_Tq871L, ZyTxConfig_Tq8812, ZyTxConfig_Tq8812L,
    ZyTxConfig_Tq881, ZyTxConfig_Tq881L, ZyTxConfig_Tq891, ZyTxConfig_Tq891L, ZyTxConfig_TqModule;

// ---- the roster: X(model, export suffix, operation, parameters, arguments) ----
// The operations every one of the thirteen families has with one signature
// (the sub-rosters are ZyAPI_families.h's).
#define ZY_TQ_OPS_SHARED(X, F)                                                                     \
  ZY_OPS_BOARD(X, F) ZY_OPS_TRANSMIT(X, F) ZY_OPS_IMIX(X, F) ZY_OPS_RECEIVE(X, F)                   \
  ZY_OPS_STREAM_CLEARS(X, F) ZY_OPS_SETUPS(X, F) ZY_OPS_HOSTS(X, F) ZY_OPS_HOSTS_MORE(X, F)         \
  ZY_OPS_NIC_EXTRA(X, F)

// The seven operations with two signatures, and the extra operations.
#define ZY_TQ_MEDIA_KIND(X, F)                                                                      \
  X(F, MediaType, MediaType, (ZY_PORT, uint32_t media, uint32_t kind), (ZY_AT, media, kind))        \
  X(F, MediaTypeChange, MediaTypeChange, (ZY_PORT, ZyMediaChangeSetup change), (ZY_AT, change))
#define ZY_TQ_MEDIA_PLAIN(X, F)                                                                   \
  X(F, MediaType, MediaType, (ZY_PORT, uint32_t media), (ZY_AT, media, 0))                        \
  X(F, MediaTypeChange, MediaTypeChange, (ZY_PORT, ZyMediaChangeSetupShort change), (ZY_AT, change))
#define ZY_TQ_PORT_CONFIG(X, F) \
  X(F, PortConfig, PortConfig, (ZY_PORT, ZyPortConfig_##F record), (ZY_AT, record))
#define ZY_TQ_EEPROM_IMAGE(X, F) \
  X(F, 93C56_Write, EepromWriteImage, (ZY_PORT, ZyEepromWriteSetup setup), (ZY_AT, setup))
#define ZY_TQ_PG_SHORT(X, F) \
  X(F, NICModePGSend, NicModePgSendShort, (ZY_PORT, ZyNicPgSendDataShort data), (ZY_AT, data))
#define ZY_TQ_PROM(X, F) X(F, DownLoadPROM, DownLoadPROM, (ZY_PORT, ZyFirmwareFileRecord file), (ZY_AT, file))

// Tq761, Tq761L, Tq781, Tq781L: 73 operations.
#define ZY_TQ_OLDER(X, F, MEDIA)                                                                   \
  ZY_TQ_OPS_SHARED(X, F) MEDIA(X, F) ZY_TQ_PORT_CONFIG(X, F) ZY_OPS_EEPROM_WORDS(X, F) ZY_OPS_PG(X, F) \
  ZY_OPS_SET_GROUP(X, F)
// Tq871, Tq871L, Tq8812, Tq8812L, Tq881, Tq881L: 75.
#define ZY_TQ_1K(X, F)                                                                                        \
  ZY_TQ_OPS_SHARED(X, F) ZY_TQ_MEDIA_KIND(X, F) ZY_TQ_PORT_CONFIG(X, F) ZY_TQ_EEPROM_IMAGE(X, F) ZY_OPS_PG(X, F) \
  ZY_OPS_SET_GROUP(X, F) ZY_OPS_LOOPBACK(X, F) ZY_TQ_PROM(X, F)
// Tq891, Tq891L: 74.
#define ZY_TQ_891(X, F)                                                                                       \
  ZY_TQ_OPS_SHARED(X, F) ZY_TQ_MEDIA_KIND(X, F) ZY_TQ_PORT_CONFIG(X, F) ZY_OPS_EEPROM_WORDS(X, F) ZY_OPS_PG(X, F) \
  ZY_OPS_SET_GROUP(X, F) ZY_OPS_LOOPBACK(X, F)
// TqModule: 84 (no SetGroup).
#define ZY_TQ_MODULE_EXTRA(X, F)                                                                               \
  X(F, IGMP_Send, IgmpSend, (ZY_PORT, ZyIgmpSendSetup setup), (ZY_AT, setup))                                 \
  X(F, IGMP_Stop, IgmpStop, (ZY_PORT), (ZY_AT))                                                               \
  X(F, UDP_Send, UdpSend, (ZY_PORT, ZyUdpSendSetup setup), (ZY_AT, setup))                                    \
  X(F, UDP_Stop, UdpStop, (ZY_PORT), (ZY_AT))                                                                 \
  X(F, DHCP_Config, DhcpConfig, (ZY_PORT, ZyDhcpConfigSetup setup), (ZY_AT, setup))                           \
  X(F, DHCP_Discover, DhcpDiscover, (ZY_PORT, uint32_t unused, uint32_t value1, uint32_t value2),             \
    (ZY_AT, value1, value2))                                                                                  \
  X(F, DHCP_Release, DhcpRelease,                                                                             \
    (ZY_PORT, uint32_t unused, uint32_t value1, uint32_t value2, uint32_t value3, ZyMacAddress mac),          \
    (ZY_AT, 3, value1, value2, value3, mac))                                                                  \
  X(F, DHCP_Renew, DhcpRelease,                                                                               \
    (ZY_PORT, uint32_t unused, uint32_t value1, uint32_t value2, uint32_t value3, ZyMacAddress mac),          \
    (ZY_AT, 4, value1, value2, value3, mac))                                                                  \
  X(F, DHCP_Inform, DhcpRelease,                                                                              \
    (ZY_PORT, uint32_t unused, uint32_t value1, uint32_t value2, uint32_t value3, ZyMacAddress mac),          \
    (ZY_AT, 5, value1, value2, value3, mac))                                                                  \
  X(F, DHCP_Stop, DhcpStop, (ZY_PORT), (ZY_AT))
#define ZY_TQ_MODULE(X, F)                                                                                    \
  ZY_TQ_OPS_SHARED(X, F) ZY_TQ_MEDIA_KIND(X, F) ZY_TQ_PORT_CONFIG(X, F) ZY_OPS_EEPROM_WORDS(X, F)              \
  ZY_TQ_PG_SHORT(X, F) ZY_OPS_LOOPBACK(X, F) ZY_OPS_LATENCY(X, F) ZY_TQ_MODULE_EXTRA(X, F)

#define ZY_TQ_HIGH_ROSTER(X)                                                                          \
  ZY_TQ_OLDER(X, Tq761, ZY_TQ_MEDIA_KIND) ZY_TQ_OLDER(X, Tq761L, ZY_TQ_MEDIA_KIND)                   \
  ZY_TQ_OLDER(X, Tq781, ZY_TQ_MEDIA_PLAIN) ZY_TQ_OLDER(X, Tq781L, ZY_TQ_MEDIA_PLAIN)                 \
  ZY_TQ_1K(X, Tq871) ZY_TQ_1K(X, Tq871L) ZY_TQ_1K(X, Tq8812) ZY_TQ_1K(X, Tq8812L) ZY_TQ_1K(X, Tq881) \
  ZY_TQ_1K(X, Tq881L) ZY_TQ_891(X, Tq891) ZY_TQ_891(X, Tq891L) ZY_TQ_MODULE(X, TqModule)

#define ZY_DECLARE_TQ_HIGH_OP(F, suffix, op, params, args) ZYAPI_EXPORT int Zy_##F##_##suffix params;
ZY_TQ_HIGH_ROSTER(ZY_DECLARE_TQ_HIGH_OP)
#undef ZY_DECLARE_TQ_HIGH_OP

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_TQ_HIGH_H
