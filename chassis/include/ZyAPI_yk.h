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
  uint8_t Reserved[4];
  uint8_t MacAddresses[4][6];
  uint16_t Values16A[4];
  uint32_t Values32A[2];
  uint8_t Ipv4Addresses[4][4];
  uint16_t Values16B[4];
  uint32_t Values32B[10];
  uint16_t Values16C[4];  // Yk2891 sends FF FF in place of the last
} ZyYkRxCaptureSetup;

typedef struct {
  uint8_t Reserved[4];
  uint8_t MacAddresses[4][6];
  uint16_t Values16A[4];
  uint32_t Values32A[2];
  uint8_t Ipv4Addresses[4][4];
  uint16_t Values16B[4];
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
#define ZY_YK_OPS_COMMON(X, F)                                                                                  \
  X(F, CheckTxEnd, CheckTxEnd, (ZY_PORT, uint32_t seconds), (ZY_AT, seconds))                                   \
  X(F, 93C56_SetData, EepromSetData, (uint32_t u1, uint32_t u2, uint32_t u3, uint32_t index, uint32_t value),   \
    (index, value))                                                                                              \
  X(F, 93C56_ShowData, EepromShowData, (void), ())                                                              \
  X(F, 93C56_Read, EepromRead, (ZY_PORT), (ZY_AT))                                                              \
  X(F, 93C56_Write, EepromWrite, (ZY_PORT, uint32_t first, uint32_t count), (ZY_AT, first, count))              \
  X(F, PortConfig, PortConfig, (ZY_PORT, ZyPortConfig_##F record), (ZY_AT, record))                             \
  X(F, FillTxPkt_AddEntry, AddEntry, (ZY_PORT, ZyTxEntry_##F entry), (ZY_AT, entry))                            \
  X(F, FillTxPkt_TxConfig, TxConfig, (ZY_PORT, ZyTxConfig_##F config), (ZY_AT, config))                         \
  X(F, FillTxPkt_CreditControl, CreditControl, (ZY_PORT, ZyCreditControlRecord credit), (ZY_AT, credit))        \
  X(F, FillTxPkt_ModifyEntry, ModifyEntry, (ZY_PORT, ZyTxEntryModifyRecord change), (ZY_AT, change))            \
  X(F, StartTxPkt, StartTxPkt, (ZY_PORT, ZyStartTxRecord start), (ZY_AT, start))                                \
  X(F, StopTxPkt, StopTxPkt, (ZY_PORT), (ZY_AT))                                                                \
  X(F, PauseTxPkt, PauseTxPkt, (ZY_PORT), (ZY_AT))                                                              \
  X(F, ResumeTxPkt, ResumeTxPkt, (ZY_PORT), (ZY_AT))                                                            \
  X(F, StartRxCapture, StartRxCapture, (ZY_PORT, ZyRxCapture_##F setup), (ZY_AT, setup))                        \
  X(F, StopRxCapture, StopRxCapture, (ZY_PORT), (ZY_AT))                                                        \
  X(F, StopRxCaptureNext, StopRxCaptureNext, (ZY_PORT, uint32_t value), (ZY_AT, value))                         \
  X(F, RxConfiguration_SetSDFR, SetSDFR, (ZY_PORT, ZySdfr_##F setup), (ZY_AT, setup))                           \
  X(F, SetBERTReceivedCheck, SetBertCheck, (ZY_PORT, uint32_t unused, uint32_t word, uint32_t value),           \
    (ZY_AT, word, value))                                                                                        \
  X(F, SetRxQTrailer, SetRxQTrailer, (ZY_PORT, uint32_t unused, uint32_t on, uint32_t trailer0, uint32_t trailer1), \
    (ZY_AT, on, trailer0, trailer1))                                                                             \
  X(F, StartCounterStatistics, StartCounterStatistics, (ZY_PORT, uint32_t interval, uint32_t mode),             \
    (ZY_AT, interval, mode))                                                                                     \
  X(F, StopCounterStatistics, StopCounterStatistics, (ZY_PORT), (ZY_AT))                                        \
  X(F, ReadCounterStatistics, ReadCounterStatistics, (ZY_PORT, uint32_t option), (ZY_AT, option))               \
  X(F, ClearCounterStatistics, ClearCounterStatistics, (ZY_PORT), (ZY_AT))                                      \
  X(F, SetStreamCounter, SetStreamCounter, (ZY_PORT, ZyStreamCounterSetup setup), (ZY_AT, setup))               \
  X(F, StartStreamCounter, StartStreamCounter, (ZY_PORT, uint32_t value), (ZY_AT, value))                       \
  X(F, StopStreamCounter, StopStreamCounter, (ZY_PORT), (ZY_AT))                                                \
  X(F, ReadStreamCounter, ReadStreamCounter, (ZY_PORT), (ZY_AT))                                                \
  X(F, ClearAllStreamCounter, ClearAllStreamCounter, (ZY_PORT), (ZY_AT))                                        \
  X(F, LinkStatus, LinkStatus, (ZY_PORT), (ZY_AT))                                                              \
  X(F, BoardStatus, BoardStatus, (ZY_PORT), (ZY_AT))                                                            \
  X(F, WritePhy, WritePhyWords, (ZY_PORT, uint32_t unused, uint32_t arg1, uint32_t arg2), (ZY_AT, arg1, arg2))  \
  X(F, ReadPhy, ReadPhyWords, (ZY_PORT, uint32_t unused, uint32_t arg1, uint32_t arg2), (ZY_AT, arg1, arg2))    \
  X(F, DBGWrite, DBGWrite, (ZY_PORT, uint32_t unused, uint32_t target, uint32_t value), (ZY_AT, target, value)) \
  X(F, DBGRead, DBGRead, (ZY_PORT, uint32_t unused, uint32_t target), (ZY_AT, target))                          \
  X(F, SetGroup, SetGroupMasks,                                                                                 \
    (ZY_PORT, uint32_t unused, uint32_t group_chassis, uint32_t mask0, uint32_t mask1, uint32_t mask2,          \
     uint32_t mask3, uint32_t group_id),                                                                         \
    (ZY_AT, group_chassis, mask0, mask1, mask2, mask3, group_id))                                                \
  X(F, GetGroup, GetGroup, (ZY_PORT), (ZY_AT))                                                                  \
  X(F, ClearTimeStampID, ClearTimeStampID, (ZY_PORT), (ZY_AT))                                                  \
  X(F, DownLoadFW, DownLoadFW, (ZY_PORT, ZyFirmwareFileRecord file), (ZY_AT, file))                             \
  X(F, DownLoadFPGA, DownLoadFPGA, (ZY_PORT, ZyFirmwareFileRecord file), (ZY_AT, file))                         \
  X(F, NICModeSet, NicModeSet, (ZY_PORT, ZyNicModeSettings settings), (ZY_AT, settings))                        \
  X(F, NICModeSend, NicModeSend, (ZY_PORT, ZyNicSendFrame frame), (ZY_AT, frame))                               \
  X(F, NICModifySend, NicModifySend, (ZY_PORT, ZyNicModifySendFrames frames), (ZY_AT, frames))                  \
  X(F, StartAutoARPReply, StartAutoARPReply, (ZY_PORT, ZyAutoArp_##F config), (ZY_AT, config))                  \
  X(F, StopAutoARPReply, StopAutoARPReply, (ZY_PORT), (ZY_AT))                                                  \
  X(F, Ping, Ping, (ZY_PORT, ZyPing_##F setup), (ZY_AT, setup))                                                 \
  X(F, Ping_Send, PingSend, (ZY_PORT), (ZY_AT))                                                                 \
  X(F, Ping_Stop, PingStop, (ZY_PORT), (ZY_AT))                                                                 \
  X(F, Pingv6, Pingv6, (ZY_PORT, ZyPingv6_##F setup), (ZY_AT, setup))                                           \
  X(F, LLDP_Config, LldpConfig, (ZY_PORT, ZyLldpConfig config), (ZY_AT, config))                                \
  X(F, LLDP_Send, LldpSend, (ZY_PORT, uint32_t value1, uint32_t value2), (ZY_AT, value1, value2))               \
  X(F, LLDP_Stop, LldpStop, (ZY_PORT), (ZY_AT))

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
#define ZY_YK_OPS_LATER(X, F)                                                             \
  X(F, SetLoopBack, SetLoopBack, (ZY_PORT, uint32_t unused, uint32_t mode), (ZY_AT, mode)) \
  X(F, NICModePGSend, NicModePgSend, (ZY_PORT, ZyYkNicPgSendData data), (ZY_AT, data))     \
  X(F, ClearTxStreamCounter, ClearTxStreamCounter, (ZY_PORT), (ZY_AT))                    \
  X(F, ClearRx0StreamCounter, ClearRx0StreamCounter, (ZY_PORT), (ZY_AT))                  \
  X(F, ClearRx1StreamCounter, ClearRx1StreamCounter, (ZY_PORT), (ZY_AT))
#define ZY_YK_OPS_LATENCY(X, F) X(F, ClearLatencyStreamCounter, ClearLatencyStreamCounter, (ZY_PORT), (ZY_AT))
#define ZY_YK_OPS_MODULE(X, F)                                                                                  \
  X(F, Pingv6_Send, Pingv6Send, (ZY_PORT), (ZY_AT))                                                             \
  X(F, Pingv6_Stop, Pingv6Stop, (ZY_PORT), (ZY_AT))                                                             \
  X(F, MultiPing, MultiPing, (ZY_PORT, ZyMultiPingConfig config), (ZY_AT, config))                              \
  X(F, MultiPing_Send, MultiPingSend, (ZY_PORT, ZyMultiPingControl control), (ZY_AT, control))                  \
  X(F, MultiPing_Stop, MultiPingStop, (ZY_PORT, ZyMultiPingControl control), (ZY_AT, control))                  \
  X(F, MultiPingv6, MultiPingv6, (ZY_PORT, ZyMultiPingv6Config config), (ZY_AT, config))                        \
  X(F, MultiPingv6_Send, MultiPingv6Send, (ZY_PORT, ZyMultiPingControl control), (ZY_AT, control))              \
  X(F, MultiPingv6_Stop, MultiPingv6Stop, (ZY_PORT, ZyMultiPingControl control), (ZY_AT, control))              \
  X(F, StartAutoARPReply_old, StartAutoARPReplyOld, (ZY_PORT, ZyAutoArpReplyConfigOld config), (ZY_AT, config)) \
  X(F, ClearARPTable, ClearARPTable, (ZY_PORT), (ZY_AT))                                                        \
  X(F, ClearNDPTable, ClearNDPTable, (ZY_PORT), (ZY_AT))                                                        \
  X(F, NICModeStopSend, NicModeStopSend, (ZY_PORT), (ZY_AT))                                                    \
  X(F, NICModeSetTimestampCaptureNo, NicModeSetTimestampCaptureNo, (ZY_PORT, uint32_t capture_no),              \
    (ZY_AT, capture_no))                                                                                         \
  X(F, NICModeGetTimestampCap, NicModeGetTimestampCap, (ZY_PORT), (ZY_AT))

#define ZY_YK_ROSTER(X)                                                                                   \
  ZY_YK_OPS_COMMON(X, Yk2661) ZY_YK_OPS_MEDIA_KIND(X, Yk2661) ZY_YK_OPS_QTAG_VID(X, Yk2661)                \
  ZY_YK_OPS_COMMON(X, Yk2671) ZY_YK_OPS_MEDIA_PLAIN(X, Yk2671) ZY_YK_OPS_QTAG_VID(X, Yk2671)               \
  ZY_YK_OPS_COMMON(X, Yk2681) ZY_YK_OPS_MEDIA_PLAIN(X, Yk2681) ZY_YK_OPS_QTAG_VID(X, Yk2681)               \
  ZY_YK_OPS_COMMON(X, Yk2751) ZY_YK_OPS_MEDIA_KIND(X, Yk2751) ZY_YK_OPS_QTAG_VID(X, Yk2751)                \
  ZY_YK_OPS_COMMON(X, Yk2761) ZY_YK_OPS_MEDIA_KIND(X, Yk2761) ZY_YK_OPS_QTAG_VID(X, Yk2761)                \
  ZY_YK_OPS_COMMON(X, Yk2781) ZY_YK_OPS_MEDIA_PLAIN(X, Yk2781) ZY_YK_OPS_QTAG_VID(X, Yk2781)               \
  ZY_YK_OPS_COMMON(X, Yk2731) ZY_YK_OPS_MEDIA_KIND(X, Yk2731) ZY_YK_OPS_LATER(X, Yk2731)                   \
      ZY_YK_OPS_LATENCY(X, Yk2731)                                                                        \
  ZY_YK_OPS_COMMON(X, Yk2735) ZY_YK_OPS_MEDIA_KIND(X, Yk2735) ZY_YK_OPS_LATER(X, Yk2735)                   \
      ZY_YK_OPS_LATENCY(X, Yk2735)                                                                        \
  ZY_YK_OPS_COMMON(X, Yk2891) ZY_YK_OPS_MEDIA_KIND(X, Yk2891) ZY_YK_OPS_LATER(X, Yk2891)                   \
  ZY_YK_OPS_COMMON(X, Yk2Module) ZY_YK_OPS_MEDIA_KIND(X, Yk2Module) ZY_YK_OPS_LATER(X, Yk2Module)          \
      ZY_YK_OPS_LATENCY(X, Yk2Module) ZY_YK_OPS_MODULE(X, Yk2Module)

#define ZY_DECLARE_YK_OP(F, suffix, op, params, args) ZYAPI_EXPORT int Zy_##F##_##suffix params;
ZY_YK_ROSTER(ZY_DECLARE_YK_OP)
#undef ZY_DECLARE_YK_OP

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_YK_H and the other families
