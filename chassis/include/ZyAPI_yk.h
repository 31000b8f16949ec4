// ZyAPI: the exports of the Yk module families: the nine models Yk2661,
// Yk2671, Yk2681, Yk2731, Yk2735, Yk2751, Yk2761, Yk2781, Yk2891 and the
// generic Yk2Module, which serves a port of any card type and puts the
// port's card type into its requests.
//
// Every operation takes chassis, slot and port first and returns 1 when
// the module acknowledged the request within 2 s, else 0: also when the
// port is unknown, of another card type (model families), not locked by
// this client (LinkStatus, BoardStatus and the EEPROM read are exempt, and
// in Yk2Module the NIC mode requests too, which therefore reach ports that
// other clients hold), or when the library was stopped. A lost reply of
// FillTxPkt_AddEntry (and of StartTxPkt outside Yk2661) is followed by up
// to two status queries; the call still returns 0. Replies reach the host
// only through the message callback.
//
// The server announces each port's card type in one byte, so a port entry
// never holds the 16-bit card type of a Yk model: the nine model families
// reach no port but with their downloads, which go to a port of any card
// type and lock state. Use Yk2Module for Yk ports.
//
// Requests are limited to 1,498 bytes: FillTxPkt_AddEntry delivers the
// first 1,336 template bytes, NICModeSend 1,470 frame bytes (1,464 in
// Yk2Module), NICModifySend only frame slot 0 and its first 1,466 bytes.
// Downloads send the name without its terminating zero when it has 36 or
// more characters (24 + n bytes; Yk2Module 124 + n). Yk2Module's
// SetStreamCounter sends zeros in place of the third table.
//
// Records are packed and passed by value in the caller's byte order; their
// first four bytes are never sent (but for FillTxPkt_ModifyEntry).
//
// Included by ZyAPI.h once the other families' records are declared.
#if !defined(ZYAPI_YK_H) && defined(ZY_FAMILY_ROSTER)
#define ZYAPI_YK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct {
  uint32_t Reserved;
  uint16_t Type, Mask, Word2, Word3;  // Word3 is not sent by Yk2891
} ZyYkMediaChangeRecord;

// Port settings: eight setting bytes (P2 has four; P4 sends bytes 0, 1, 4
// and 5 of its eight), sixteen-bit settings, a 32-bit one and tail words.
#define ZYAPI_YK_PORT_CONFIG(name, settings, words, tails) \
  typedef struct {                                         \
    uint8_t Reserved[4];                                   \
    uint8_t Setting[settings];                             \
    uint16_t Word[words];                                  \
    uint32_t DWord0;                                       \
    uint16_t Tail[tails];                                  \
  } name;
ZYAPI_YK_PORT_CONFIG(ZyYkPortConfigP1, 8, 10, 2)
ZYAPI_YK_PORT_CONFIG(ZyYkPortConfigP2, 4, 10, 2)
ZYAPI_YK_PORT_CONFIG(ZyYkPortConfigP3, 8, 7, 1)
ZYAPI_YK_PORT_CONFIG(ZyYkPortConfigP4, 8, 10, 8)
#undef ZYAPI_YK_PORT_CONFIG

// The transmit configuration of Yk2731, Yk2735 and Yk2891.
typedef struct {
  uint32_t Reserved;
  uint8_t configBytes[23];
  uint32_t longs[4];
  uint16_t words[8];
} ZyTxConfigRecord59;

// The receive capture and SDFR set-ups of the model families: record byte
// k goes to request byte k + 20.
typedef struct {
  ZYAPI_RX_MATCH_FIELDS(4, 4)
  uint32_t Values32B[10];
  uint16_t Values16C[4];  // Yk2891 sends FF FF in place of the last
} ZyYkRxCaptureSetup;

typedef struct {
  ZYAPI_RX_MATCH_FIELDS(4, 4)
  uint32_t Values32B[6];
} ZyYkSdfrSetup;

typedef struct {
  uint8_t Reserved[4];
  uint16_t PgWord[6];
  uint8_t PgData[504];
} ZyYkNicPgSendData;

// The model families' ping set-ups (Yk2Module takes ZyPingSetup and
// ZyPingv6Setup).
typedef struct {
  uint8_t Reserved[4];
  uint8_t Address1[4], Address2[4];
  uint16_t Param1;
  uint32_t Param2, Param3;
  uint16_t Param4;
} ZyYkPingSetup;

typedef struct {
  uint8_t Reserved[4];
  uint8_t Address1[16], Address2[16];
  uint16_t Param1;
  uint32_t Param2, Param3;
  uint16_t Param4;
} ZyYkPingv6Setup;
#pragma pack(pop)

#define ZYAPI_YK_MODELS(X) \
  X(Yk2661) X(Yk2671) X(Yk2681) X(Yk2731) X(Yk2735) X(Yk2751) X(Yk2761) X(Yk2781) X(Yk2891)

typedef ZyYkPortConfigP1 ZyPortConfig_Yk2661, ZyPortConfig_Yk2671, ZyPortConfig_Yk2681, ZyPortConfig_Yk2751,
    ZyPortConfig_Yk2761, ZyPortConfig_Yk2781;
typedef ZyYkPortConfigP2 ZyPortConfig_Yk2731, ZyPortConfig_Yk2735;
typedef ZyYkPortConfigP3 ZyPortConfig_Yk2891;
typedef ZyYkPortConfigP4 ZyPortConfig_Yk2Module;

typedef ZyTxEntryRecord ZyTxEntry_Yk2661, ZyTxEntry_Yk2671, ZyTxEntry_Yk2681, ZyTxEntry_Yk2751, ZyTxEntry_Yk2761,
    ZyTxEntry_Yk2781;
typedef ZyTxEntryRecord28 ZyTxEntry_Yk2731, ZyTxEntry_Yk2735, ZyTxEntry_Yk2891, ZyTxEntry_Yk2Module;

typedef ZyTxConfigRecord57 ZyTxConfig_Yk2661, ZyTxConfig_Yk2671, ZyTxConfig_Yk2681, ZyTxConfig_Yk2751,
    ZyTxConfig_Yk2761, ZyTxConfig_Yk2781;
typedef ZyTxConfigRecord59 ZyTxConfig_Yk2731, ZyTxConfig_Yk2735, ZyTxConfig_Yk2891;
typedef ZyTxConfigRecord60 ZyTxConfig_Yk2Module;

#define ZYAPI_YK_MODEL_RECORDS(F)                                                                          \
  typedef ZyYkRxCaptureSetup ZyRxCapture_##F;                                                              \
  typedef ZyYkSdfrSetup ZySdfr_##F;                                                                        \
  typedef ZyYkPingSetup ZyPing_##F;                                                                        \
  typedef ZyYkPingv6Setup ZyPingv6_##F;                                                                    \
  typedef ZyAutoArpReplyConfigOld ZyAutoArp_##F;
ZYAPI_YK_MODELS(ZYAPI_YK_MODEL_RECORDS)
#undef ZYAPI_YK_MODEL_RECORDS
typedef ZyRxCaptureSetup ZyRxCapture_Yk2Module;
typedef ZySdfrSetup ZySdfr_Yk2Module;
typedef ZyPingSetup ZyPing_Yk2Module;
typedef ZyPingv6Setup ZyPingv6_Yk2Module;
typedef ZyAutoArpReplyConfig ZyAutoArp_Yk2Module;

// ---- the roster: X(family, export suffix, operation, parameters, arguments) ----
// The rows shared with the other families are ZyAPI_families.h's sub-rosters;
// the rows written here take the Yk records or arguments.
#define ZY_YK_OPS_COMMON(X, F)                                                                                  \
  ZY_OPS_BOARD(X, F) ZY_OPS_EEPROM_WORDS(X, F) ZY_OPS_TRANSMIT(X, F) ZY_OPS_RECEIVE(X, F) ZY_OPS_HOSTS(X, F)    \
  X(F, PortConfig, PortConfig, (ZY_PORT, ZyPortConfig_##F record), (ZY_AT, record))                             \
  X(F, StartRxCapture, StartRxCapture, (ZY_PORT, ZyRxCapture_##F setup), (ZY_AT, setup))                        \
  X(F, RxConfiguration_SetSDFR, SetSDFR, (ZY_PORT, ZySdfr_##F setup), (ZY_AT, setup))                           \
  X(F, SetBERTReceivedCheck, SetBertCheck, (ZY_PORT, uint32_t unused, uint32_t word, uint32_t value),           \
    (ZY_AT, word, value))                                                                                        \
  X(F, WritePhy, WritePhyWords, (ZY_PORT, uint32_t unused, uint32_t arg1, uint32_t arg2), (ZY_AT, arg1, arg2))  \
  X(F, ReadPhy, ReadPhyWords, (ZY_PORT, uint32_t unused, uint32_t arg1, uint32_t arg2), (ZY_AT, arg1, arg2))    \
  X(F, SetGroup, SetGroupMasks,                                                                                 \
    (ZY_PORT, uint32_t unused, uint32_t group_chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2,          \
     uint32_t mask3, uint32_t group_id),                                                                         \
    (ZY_AT, group_chassis, mask0, mask1, mask2, mask3, group_id))                                                \
  X(F, StartAutoARPReply, StartAutoARPReply, (ZY_PORT, ZyAutoArp_##F config), (ZY_AT, config))                  \
  X(F, Ping, Ping, (ZY_PORT, ZyPing_##F setup), (ZY_AT, setup))                                                 \
  X(F, Pingv6, Pingv6, (ZY_PORT, ZyPingv6_##F setup), (ZY_AT, setup))

// MediaType and MediaTypeChange with and without the kind argument.
#define ZY_YK_OPS_MEDIA_KIND(X, F)                                                                  \
  X(F, MediaType, MediaType, (ZY_PORT, uint32_t type, uint32_t kind), (ZY_AT, type, kind))          \
  X(F, MediaTypeChange, MediaTypeChange, (ZY_PORT, ZyYkMediaChangeRecord change, uint32_t kind),    \
    (ZY_AT, change, kind))
#define ZY_YK_OPS_MEDIA_PLAIN(X, F)                                                                 \
  X(F, MediaType, MediaType, (ZY_PORT, uint32_t type), (ZY_AT, type, 0))                            \
  X(F, MediaTypeChange, MediaTypeChange, (ZY_PORT, ZyYkMediaChangeRecord change), (ZY_AT, change, 0))
// The same code 47 sub-codes 2 and 3 under two names.
#define ZY_YK_OPS_QTAG_VID(X, F)                                                          \
  X(F, ClearQTAGStreamCounter, ClearRx0StreamCounter, (ZY_PORT), (ZY_AT))                 \
  X(F, ClearVIDStreamCounter, ClearRx1StreamCounter, (ZY_PORT), (ZY_AT))
#define ZY_YK_OPS_LATER(X, F)                                                              \
  ZY_OPS_LOOPBACK(X, F) ZY_OPS_STREAM_CLEARS(X, F)                                         \
  X(F, NICModePGSend, NicModePgSend, (ZY_PORT, ZyYkNicPgSendData data), (ZY_AT, data))
#define ZY_YK_OPS_MODULE(X, F) ZY_OPS_HOSTS_MORE(X, F) ZY_OPS_NIC_EXTRA(X, F)

#define ZY_YK_ROSTER(X)                                                                                   \
  ZY_YK_OPS_COMMON(X, Yk2661) ZY_YK_OPS_MEDIA_KIND(X, Yk2661) ZY_YK_OPS_QTAG_VID(X, Yk2661)                \
  ZY_YK_OPS_COMMON(X, Yk2671) ZY_YK_OPS_MEDIA_PLAIN(X, Yk2671) ZY_YK_OPS_QTAG_VID(X, Yk2671)               \
  ZY_YK_OPS_COMMON(X, Yk2681) ZY_YK_OPS_MEDIA_PLAIN(X, Yk2681) ZY_YK_OPS_QTAG_VID(X, Yk2681)               \
  ZY_YK_OPS_COMMON(X, Yk2751) ZY_YK_OPS_MEDIA_KIND(X, Yk2751) ZY_YK_OPS_QTAG_VID(X, Yk2751)                \
  ZY_YK_OPS_COMMON(X, Yk2761) ZY_YK_OPS_MEDIA_KIND(X, Yk2761) ZY_YK_OPS_QTAG_VID(X, Yk2761)                \
  ZY_YK_OPS_COMMON(X, Yk2781) ZY_YK_OPS_MEDIA_PLAIN(X, Yk2781) ZY_YK_OPS_QTAG_VID(X, Yk2781)               \
  ZY_YK_OPS_COMMON(X, Yk2731) ZY_YK_OPS_MEDIA_KIND(X, Yk2731) ZY_YK_OPS_LATER(X, Yk2731)                   \
      ZY_OPS_LATENCY(X, Yk2731)                                                                        \
  ZY_YK_OPS_COMMON(X, Yk2735) ZY_YK_OPS_MEDIA_KIND(X, Yk2735) ZY_YK_OPS_LATER(X, Yk2735)                   \
      ZY_OPS_LATENCY(X, Yk2735)                                                                        \
  ZY_YK_OPS_COMMON(X, Yk2891) ZY_YK_OPS_MEDIA_KIND(X, Yk2891) ZY_YK_OPS_LATER(X, Yk2891)                   \
  ZY_YK_OPS_COMMON(X, Yk2Module) ZY_YK_OPS_MEDIA_KIND(X, Yk2Module) ZY_YK_OPS_LATER(X, Yk2Module)          \
      ZY_OPS_LATENCY(X, Yk2Module) ZY_YK_OPS_MODULE(X, Yk2Module)

#define ZY_DECLARE_YK_OP(F, suffix, op, params, args) ZYAPI_EXPORT int Zy_##F##_##suffix params;
ZY_YK_ROSTER(ZY_DECLARE_YK_OP)
#undef ZY_DECLARE_YK_OP

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_YK_H and the other families
