// ZyAPI: the exports of the traffic-module families (Gw244GG, Gw244GN,
// Tq601, Tq611, Tq621, Tq661, Tq671, Tq681, Tq731, Tq751, Tq751L).
//
// Every family exports one function per operation, named Zy_<Model>_<Op>,
// for one module port given as chassis, slot and port (each a 32-bit
// argument). Each returns 1 when the module acknowledged the request
// within 2 s, else 0: also when the port is unknown, of another card type,
// not locked by this client (LinkStatus, BoardStatus and the EEPROM read
// are exempt; the NIC mode command too in Gw and Tq66x-75x), or when the
// library was stopped. Replies reach the host only through the message
// callback. The Tq66x-75x families record refusals and failures in the
// command log (Zy_SYS_SaveDebugErrLog).
//
// Records are packed and passed by value in the caller's byte order.
#ifndef ZYAPI_FAMILIES_H
#define ZYAPI_FAMILIES_H

#include <stdint.h>

#include "ZyAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct {
  uint16_t Type, Mask, Word2, Word3;
} ZyMediaChangeRecord;

// The port settings record: 48 bytes in Gw and Tq66x-75x, 40 in Tq601,
// 36 in Tq611 and Tq621 (fewer tail words).
#define ZYAPI_PORT_CONFIG_RECORD(name, tails) \
  typedef struct {                            \
    uint8_t Setting[8];                       \
    uint16_t Word[10];                        \
    uint32_t DWord0;                          \
    uint16_t Tail[tails];                     \
  } name;
ZYAPI_PORT_CONFIG_RECORD(ZyPortConfigRecord48, 8)
ZYAPI_PORT_CONFIG_RECORD(ZyPortConfigRecord40, 4)
ZYAPI_PORT_CONFIG_RECORD(ZyPortConfigRecord36, 2)
#undef ZYAPI_PORT_CONFIG_RECORD

typedef struct {
  uint16_t Word[4];
} ZyPhyRecord;

typedef struct {
  uint32_t Chassis;
  uint32_t Mask[4];
  uint8_t GroupId;
  uint8_t Unused[3];
} ZyGroupMaskRecord;

// A download request names the image; the name must end within the field.
typedef struct {
  uint8_t Unused[4];
  char FileName[100];
} ZyFirmwareFileRecord;

typedef struct {
  uint32_t Reserved;
  uint16_t startWordA, startWordB;
  uint64_t startLong64;
  uint32_t startLong;
  uint16_t startWordC, startWordD;
} ZyStartTxRecord;

typedef struct {
  uint8_t imixByte;
  uint8_t Spare;
  uint16_t imixWord;
  uint32_t imixValue;
} ZyImixElement;

typedef struct {
  uint32_t Reserved;
  uint32_t imixLong;
  ZyImixElement Element[64];
} ZyImixRecord;
// A transmit entry: settings and a 1,514-byte frame template. Only the
// first 1,336 template bytes reach the module (1,014 in Tq611 and Tq621):
// requests are limited to 1,498 bytes and the cut is recorded in the
// command log. Tq731's entry carries 28 words, the others 22.
#define ZYAPI_TX_ENTRY_RECORD(name, word_count) \
  typedef struct {                         \
    uint32_t Reserved;                     \
    uint32_t longs[5];                     \
    uint16_t words[word_count];            \
    uint8_t modeSelector;                  \
    uint8_t modeParameter;                 \
    uint16_t modeWord;                     \
    uint16_t extraWords[8];                \
    uint16_t tailWords[4];                 \
    uint8_t frameBytes[1514];              \
  } name;
ZYAPI_TX_ENTRY_RECORD(ZyTxEntryRecord, 22)
ZYAPI_TX_ENTRY_RECORD(ZyTxEntryRecord28, 28)
#undef ZYAPI_TX_ENTRY_RECORD

typedef struct {
  uint8_t headBytes[64];
  uint32_t longs[4];
  uint16_t words[28];
  uint8_t modeSelector;
  uint8_t modeParameter;
  uint16_t modeWord;
  uint16_t extraWords[8];
  uint16_t tailWords[4];
  uint32_t modifyLongs[2];
  uint8_t sixBytesA[6], sixBytesB[6];
  uint8_t fourBytesA[4], fourBytesB[4];
  uint16_t lastWord;
} ZyTxEntryModifyRecord;

// The transmit configuration: 22 configuration bytes in Gw and Tq66x-75x,
// 21 in Tq60x, 24 in Tq731.
#define ZYAPI_TX_CONFIG_RECORD(name, byte_count) \
  typedef struct {                          \
    uint32_t Reserved;                      \
    uint8_t configBytes[byte_count];        \
    uint32_t longs[4];                      \
    uint16_t words[8];                      \
  } name;
ZYAPI_TX_CONFIG_RECORD(ZyTxConfigRecord58, 22)
ZYAPI_TX_CONFIG_RECORD(ZyTxConfigRecord57, 21)
ZYAPI_TX_CONFIG_RECORD(ZyTxConfigRecord60, 24)
#undef ZYAPI_TX_CONFIG_RECORD

typedef struct {
  uint32_t Reserved;
  uint16_t creditWordA, creditWordB;
  uint32_t creditLong;
} ZyCreditControlRecord;
// The match fields that open the receive capture and SDFR set-ups (here
// and in ZyAPI_yk.h): MAC and IPv4 addresses with their values.
#define ZYAPI_RX_MATCH_FIELDS(addresses, values16a) \
  uint8_t Reserved[4];                              \
  uint8_t MacAddresses[addresses][6];               \
  uint16_t Values16A[values16a];                    \
  uint32_t Values32A[2];                            \
  uint8_t Ipv4Addresses[addresses][4];              \
  uint16_t Values16B[4];

// Record byte k of the capture and stream-counter set-ups belongs to
// request byte k + 20; the first four bytes are never read.
typedef struct {
  ZYAPI_RX_MATCH_FIELDS(8, 6)
  uint32_t Values32B[11];
  uint16_t Values16C[4];
} ZyRxCaptureSetup;

typedef struct {
  uint8_t Reserved[4];
  uint32_t ParamA, ParamB;
  uint8_t BlockA[64], BlockB[64];
  uint8_t BlockC[512];  // not sent
  uint8_t OptionA;
  uint8_t OptionsB[4];  // sent by Tq731, Tq751 and Tq751L only
  uint8_t Tail;         // not sent
} ZyStreamCounterSetup;
// The receive check set-ups: SDFR has the layout of the capture set-up's
// first 140 bytes.
typedef struct {
  ZYAPI_RX_MATCH_FIELDS(8, 6)
  uint32_t Values32B[7];
} ZySdfrSetup;

typedef struct {
  uint8_t Reserved[4];
  uint16_t Word1, Word2, Word3;
  uint8_t Unused[2];
} ZyBertCheckSetup;

typedef struct {
  uint16_t Param1, Param2;
  uint32_t Param3, Param4, Param5;
  uint16_t Param6, Param7;
} ZyPingParams;

// Ping set-ups: addresses and MAC go out as stored, the parameters big-endian.
typedef struct {
  uint8_t Reserved[4];
  uint8_t Address1[4], Address2[4], Address3[4];
  ZyPingParams Params;
  uint8_t Mac[6];
} ZyPingSetup;

typedef struct {
  uint8_t Reserved[4];
  uint8_t Address1[16], Address2[16], Address3[16];
  ZyPingParams Params;
  uint8_t Mac[6];
} ZyPingv6Setup;
// Multi-ping: host entries go out as stored (HostParam little-endian), the
// parameter block big-endian.
typedef struct {
  uint8_t Address1[4], Address2[4], Address3[4];
  uint16_t HostParam;
  uint8_t Mac[6];
} ZyMultiPingHost;

typedef struct {
  uint8_t Reserved[4];
  ZyPingParams PingParams;
  ZyMultiPingHost Hosts[64];
} ZyMultiPingConfig;

typedef struct {
  uint8_t Address1[16], Address2[16], Address3[16];
  uint16_t HostParam;
  uint8_t Mac[6];
} ZyMultiPingv6Host;

typedef struct {
  uint8_t Reserved[4];
  ZyPingParams PingParams;
  ZyMultiPingv6Host Hosts[24];
} ZyMultiPingv6Config;

typedef struct {
  uint8_t Reserved[4];
  uint8_t Data[256];
} ZyMultiPingControl;
// Automatic ARP replies: addresses go out as stored, words big-endian.
typedef struct {
  uint8_t Mac[6];
  uint8_t Ipv4Addr1[4], Ipv4Addr2[4], Ipv4Addr3[4], Ipv4Addr4[4];
  uint8_t Ipv6Addr1[16], Ipv6Addr2[16];
  uint8_t HostByte1, HostByte2;
  uint16_t HostWord;
} ZyAutoArpHostEntry;

typedef struct {
  uint8_t Reserved[4];
  uint8_t CommonOctets[4];
  uint16_t CommonWord1, CommonWord2;
  ZyAutoArpHostEntry Hosts[24];
} ZyAutoArpReplyConfig;

// The earlier layout. Tq601, Tq611 and Tq621 send its first 20 bytes only
// (up to the MAC); the rest never leaves the library.
typedef struct {
  uint8_t Reserved[4];
  uint8_t Ipv4Addr1[4], Ipv4Addr2[4], Ipv4Addr3[4];
  uint8_t Mac[6];
  uint8_t Ipv4Addr4[4], Ipv4Addr5[4], Ipv4Addr6[4];
  uint8_t Ipv6Addr1[16], Ipv6Addr2[16];
  uint8_t Ipv4Addr7[4];
  uint8_t Ipv6Addr3[16];
} ZyAutoArpReplyConfigOld;
// The LLDP configuration. The module gets the sections in another order,
// with FF bytes between them; no Reserved byte reaches it.
typedef struct {
  uint8_t EntryOctets[4];
  uint16_t EntryWord;
  uint8_t EntryData[64];
} ZyLldpEntry;

typedef struct {
  uint32_t Reserved1;
  uint16_t Word1to6[6];
  uint8_t Block1to4[4][32];
  uint16_t Word7, Word8;
  uint8_t Octets1[4];
  uint16_t Word9;
  uint8_t Byte1;
  uint16_t Word10, Word11, Word12;
  uint8_t Block5[32];
  uint16_t Word13;
  uint8_t Block6[32];
  uint8_t Byte2;
  uint16_t Word14, Word15;
  uint8_t Octets2[6];
  uint16_t Word16, Word17;
  uint8_t Byte3;
  uint32_t Long1;
  uint16_t Word18, Word19;
  uint8_t Byte4, Byte5, Byte6;
  uint16_t Word20;
  uint8_t Octets3[4];
  uint8_t Block7[32];
  uint8_t Reserved2;
  uint8_t Byte7, Byte8, Byte9;
  uint16_t Word21;
  uint8_t Octets4[7];
  uint8_t Reserved3;
  uint8_t Block8to14[7][32];
  ZyLldpEntry Entries[8];
  uint8_t Octets5[4], Octets6[4];
  uint8_t Reserved4[24];
} ZyLldpConfig;
// NIC mode. A send request is limited like every request: NICModeSend
// delivers the first 1,464 frame bytes (1,470 in Tq601, Tq611 and Tq621),
// NICModifySend only the two words, the first frame's length and word and
// its first 1,466 bytes.
typedef struct {
  uint8_t Reserved[4];
  uint8_t Setting1, Setting2;
  uint16_t Setting3;
  uint32_t Setting4;
  uint8_t Setting5[6], Setting6[6];
  uint8_t Setting7;
  uint32_t Setting8;
} ZyNicModeSettings;

typedef struct {
  uint8_t Reserved[4];
  uint16_t FrameLength;
  uint16_t FrameWord;  // not sent
  uint8_t Frame[1514];
} ZyNicSendFrame;

typedef struct {
  uint8_t Reserved[4];
  uint16_t ModifyWord1, ModifyWord2;
  uint16_t FrameLength[10];
  uint16_t FrameWord[10];
  uint8_t Frame[10][1514];
} ZyNicModifySendFrames;

typedef struct {
  uint8_t Reserved[4];
  uint16_t PgWord[6];
  uint8_t PgData[1024];
} ZyNicPgSendData;
#pragma pack(pop)

typedef ZyPortConfigRecord48 ZyPortConfig_Gw244GG, ZyPortConfig_Gw244GN, ZyPortConfig_Tq661, ZyPortConfig_Tq671,
    ZyPortConfig_Tq681, ZyPortConfig_Tq731, ZyPortConfig_Tq751, ZyPortConfig_Tq751L;
typedef ZyPortConfigRecord40 ZyPortConfig_Tq601;
typedef ZyPortConfigRecord36 ZyPortConfig_Tq611, ZyPortConfig_Tq621;

typedef ZyTxEntryRecord ZyTxEntry_Gw244GG, ZyTxEntry_Gw244GN, ZyTxEntry_Tq601, ZyTxEntry_Tq611, ZyTxEntry_Tq621,
    ZyTxEntry_Tq661, ZyTxEntry_Tq671, ZyTxEntry_Tq681, ZyTxEntry_Tq751, ZyTxEntry_Tq751L;
typedef ZyTxEntryRecord28 ZyTxEntry_Tq731;
typedef ZyTxConfigRecord58 ZyTxConfig_Gw244GG, ZyTxConfig_Gw244GN, ZyTxConfig_Tq661, ZyTxConfig_Tq671,
    ZyTxConfig_Tq681, ZyTxConfig_Tq751, ZyTxConfig_Tq751L;
typedef ZyTxConfigRecord57 ZyTxConfig_Tq601, ZyTxConfig_Tq611, ZyTxConfig_Tq621;
typedef ZyTxConfigRecord60 ZyTxConfig_Tq731;

#define ZY_PORT uint32_t chassis, uint32_t slot, uint32_t port
#define ZY_AT chassis, slot, port

// ---- the roster: X(model, export suffix, operation, parameters, arguments) ----
// The sub-rosters below are shared with the Tq (ZyAPI_tq_high.h) and Yk
// (ZyAPI_yk.h) families: a row stands here once for every family whose
// export has that name and signature.
#define ZY_OPS_BOARD(X, F)                                                                                     \
  X(F, LinkStatus, LinkStatus, (ZY_PORT), (ZY_AT))                                                            \
  X(F, BoardStatus, BoardStatus, (ZY_PORT), (ZY_AT))                                                          \
  X(F, GetGroup, GetGroup, (ZY_PORT), (ZY_AT))                                                                \
  X(F, ClearTimeStampID, ClearTimeStampID, (ZY_PORT), (ZY_AT))                                                \
  X(F, 93C56_SetData, EepromSetData, (uint32_t u1, uint32_t u2, uint32_t u3, uint32_t index, uint32_t value), \
    (index, value))                                                                                            \
  X(F, 93C56_ShowData, EepromShowData, (void), ())                                                            \
  X(F, 93C56_Read, EepromRead, (ZY_PORT), (ZY_AT))                                                            \
  X(F, DBGWrite, DBGWrite, (ZY_PORT, uint32_t unused, uint32_t target, uint32_t value), (ZY_AT, target, value)) \
  X(F, DBGRead, DBGRead, (ZY_PORT, uint32_t unused, uint32_t target), (ZY_AT, target))                        \
  X(F, DownLoadFW, DownLoadFW, (ZY_PORT, ZyFirmwareFileRecord file), (ZY_AT, file))                           \
  X(F, DownLoadFPGA, DownLoadFPGA, (ZY_PORT, ZyFirmwareFileRecord file), (ZY_AT, file))
#define ZY_OPS_EEPROM_WORDS(X, F) \
  X(F, 93C56_Write, EepromWrite, (ZY_PORT, uint32_t first, uint32_t count), (ZY_AT, first, count))
#define ZY_OPS_TRANSMIT(X, F)                                                                             \
  X(F, FillTxPkt_AddEntry, AddEntry, (ZY_PORT, ZyTxEntry_##F entry), (ZY_AT, entry))                    \
  X(F, FillTxPkt_ModifyEntry, ModifyEntry, (ZY_PORT, ZyTxEntryModifyRecord change), (ZY_AT, change))      \
  X(F, FillTxPkt_TxConfig, TxConfig, (ZY_PORT, ZyTxConfig_##F config), (ZY_AT, config))                   \
  X(F, FillTxPkt_CreditControl, CreditControl, (ZY_PORT, ZyCreditControlRecord credit), (ZY_AT, credit))  \
  X(F, StartTxPkt, StartTxPkt, (ZY_PORT, ZyStartTxRecord start), (ZY_AT, start))                          \
  X(F, StopTxPkt, StopTxPkt, (ZY_PORT), (ZY_AT))                                                          \
  X(F, PauseTxPkt, PauseTxPkt, (ZY_PORT), (ZY_AT))                                                        \
  X(F, ResumeTxPkt, ResumeTxPkt, (ZY_PORT), (ZY_AT))                                                      \
  X(F, CheckTxEnd, CheckTxEnd, (ZY_PORT, uint32_t seconds), (ZY_AT, seconds))
#define ZY_OPS_RECEIVE(X, F)                                                                              \
  X(F, StopRxCapture, StopRxCapture, (ZY_PORT), (ZY_AT))                                                  \
  X(F, StopRxCaptureNext, StopRxCaptureNext, (ZY_PORT, uint32_t value), (ZY_AT, value))                   \
  X(F, SetRxQTrailer, SetRxQTrailer,                                                                      \
    (ZY_PORT, uint32_t unused, uint32_t on, uint32_t trailer0, uint32_t trailer1),                        \
    (ZY_AT, on, trailer0, trailer1))                                                                      \
  X(F, StartCounterStatistics, StartCounterStatistics, (ZY_PORT, uint32_t interval, uint32_t mode),       \
    (ZY_AT, interval, mode))                                                                              \
  X(F, StopCounterStatistics, StopCounterStatistics, (ZY_PORT), (ZY_AT))                                  \
  X(F, ReadCounterStatistics, ReadCounterStatistics, (ZY_PORT, uint32_t selector), (ZY_AT, selector))     \
  X(F, ClearCounterStatistics, ClearCounterStatistics, (ZY_PORT), (ZY_AT))                                \
  X(F, SetStreamCounter, SetStreamCounter, (ZY_PORT, ZyStreamCounterSetup setup), (ZY_AT, setup))         \
  X(F, StartStreamCounter, StartStreamCounter, (ZY_PORT, uint32_t value), (ZY_AT, value))                 \
  X(F, StopStreamCounter, StopStreamCounter, (ZY_PORT), (ZY_AT))                                          \
  X(F, ReadStreamCounter, ReadStreamCounter, (ZY_PORT), (ZY_AT))                                          \
  X(F, ClearAllStreamCounter, ClearAllStreamCounter, (ZY_PORT), (ZY_AT))
#define ZY_OPS_STREAM_CLEARS(X, F)                                     \
  X(F, ClearTxStreamCounter, ClearTxStreamCounter, (ZY_PORT), (ZY_AT))   \
  X(F, ClearRx0StreamCounter, ClearRx0StreamCounter, (ZY_PORT), (ZY_AT)) \
  X(F, ClearRx1StreamCounter, ClearRx1StreamCounter, (ZY_PORT), (ZY_AT))
// Ping, ARP, LLDP and NIC mode rows of every family.
#define ZY_OPS_HOSTS(X, F)                                                                               \
  X(F, Ping_Send, PingSend, (ZY_PORT), (ZY_AT))                                                          \
  X(F, Ping_Stop, PingStop, (ZY_PORT), (ZY_AT))                                                          \
  X(F, StopAutoARPReply, StopAutoARPReply, (ZY_PORT), (ZY_AT))                                           \
  X(F, LLDP_Config, LldpConfig, (ZY_PORT, ZyLldpConfig config), (ZY_AT, config))                         \
  X(F, LLDP_Send, LldpSend, (ZY_PORT, uint32_t value1, uint32_t value2), (ZY_AT, value1, value2))        \
  X(F, LLDP_Stop, LldpStop, (ZY_PORT), (ZY_AT))                                                          \
  X(F, NICModeSet, NicModeSet, (ZY_PORT, ZyNicModeSettings settings), (ZY_AT, settings))                 \
  X(F, NICModeSend, NicModeSend, (ZY_PORT, ZyNicSendFrame frame), (ZY_AT, frame))                        \
  X(F, NICModifySend, NicModifySend, (ZY_PORT, ZyNicModifySendFrames frames), (ZY_AT, frames))
// The rest of the host functions (not in the Yk model families).
#define ZY_OPS_HOSTS_MORE(X, F)                                                                                 \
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
  X(F, ClearNDPTable, ClearNDPTable, (ZY_PORT), (ZY_AT))
// The operations that take this header's set-up records (the Yk families have their own).
#define ZY_OPS_SETUPS(X, F)                                                                               \
  X(F, StartRxCapture, StartRxCapture, (ZY_PORT, ZyRxCaptureSetup setup), (ZY_AT, setup))               \
  X(F, RxConfiguration_SetSDFR, SetSDFR, (ZY_PORT, ZySdfrSetup setup), (ZY_AT, setup))                  \
  X(F, SetBERTReceivedCheck, SetBERTReceivedCheck, (ZY_PORT, ZyBertCheckSetup setup), (ZY_AT, setup))     \
  X(F, WritePhy, WritePhy, (ZY_PORT, uint32_t unused, ZyPhyRecord phy), (ZY_AT, phy))                     \
  X(F, ReadPhy, ReadPhy, (ZY_PORT, uint32_t unused, ZyPhyRecord phy), (ZY_AT, phy))                       \
  X(F, Ping, Ping, (ZY_PORT, ZyPingSetup setup), (ZY_AT, setup))                                          \
  X(F, Pingv6, Pingv6, (ZY_PORT, ZyPingv6Setup setup), (ZY_AT, setup))                                    \
  X(F, StartAutoARPReply, StartAutoARPReply, (ZY_PORT, ZyAutoArpReplyConfig config), (ZY_AT, config))
#define ZY_OPS_SET_GROUP(X, F) \
  X(F, SetGroup, SetGroup, (ZY_PORT, uint32_t unused, ZyGroupMaskRecord group), (ZY_AT, group))
#define ZY_OPS_PG(X, F) X(F, NICModePGSend, NicModePgSend, (ZY_PORT, ZyNicPgSendData data), (ZY_AT, data))
#define ZY_OPS_LOOPBACK(X, F) X(F, SetLoopBack, SetLoopBack, (ZY_PORT, uint32_t unused, uint32_t mode), (ZY_AT, mode))
#define ZY_OPS_NIC_EXTRA(X, F)                                                                             \
  X(F, NICModeStopSend, NicModeStopSend, (ZY_PORT), (ZY_AT))                                              \
  X(F, NICModeSetTimestampCaptureNo, NicModeSetTimestampCaptureNo, (ZY_PORT, uint32_t capture_no),        \
    (ZY_AT, capture_no))                                                                                   \
  X(F, NICModeGetTimestampCap, NicModeGetTimestampCap, (ZY_PORT), (ZY_AT))
#define ZY_OPS_LATENCY(X, F) X(F, ClearLatencyStreamCounter, ClearLatencyStreamCounter, (ZY_PORT), (ZY_AT))
#define ZY_OPS_IMIX(X, F) X(F, StartIMIXTxPkt, StartIMIXTxPkt, (ZY_PORT, ZyImixRecord imix), (ZY_AT, imix))

// Operations of every family in this header.
#define ZY_OPS_COMMON(X, F)                                                                                    \
  X(F, PortConfig, PortConfig, (ZY_PORT, uint32_t unused, ZyPortConfig_##F record), (ZY_AT, record))         \
  ZY_OPS_BOARD(X, F) ZY_OPS_EEPROM_WORDS(X, F) ZY_OPS_TRANSMIT(X, F) ZY_OPS_RECEIVE(X, F)                      \
  ZY_OPS_STREAM_CLEARS(X, F) ZY_OPS_HOSTS(X, F) ZY_OPS_HOSTS_MORE(X, F) ZY_OPS_SETUPS(X, F)                    \
  ZY_OPS_SET_GROUP(X, F) ZY_OPS_PG(X, F)

// MediaType without (Gw, Tq60x, Tq671, Tq681) and with a kind argument.
#define ZY_OPS_MEDIA_PLAIN(X, F)                                                                  \
  X(F, MediaType, MediaType, (ZY_PORT, uint32_t type), (ZY_AT, type, 0))                          \
  X(F, MediaTypeChange, MediaTypeChange, (ZY_PORT, uint32_t unused, ZyMediaChangeRecord change), \
    (ZY_AT, change, 0))
#define ZY_OPS_MEDIA_KIND(X, F)                                                                                 \
  X(F, MediaType, MediaType, (ZY_PORT, uint32_t type, uint32_t kind), (ZY_AT, type, kind))                      \
  X(F, MediaTypeChange, MediaTypeChange, (ZY_PORT, uint32_t unused, ZyMediaChangeRecord change, uint32_t kind), \
    (ZY_AT, change, kind))

#define ZY_FAMILY_ROSTER(X)                                                                  \
  ZY_OPS_COMMON(X, Gw244GG) ZY_OPS_MEDIA_PLAIN(X, Gw244GG) ZY_OPS_NIC_EXTRA(X, Gw244GG)                                  \
  ZY_OPS_COMMON(X, Gw244GN) ZY_OPS_MEDIA_PLAIN(X, Gw244GN) ZY_OPS_NIC_EXTRA(X, Gw244GN)                                  \
  ZY_OPS_COMMON(X, Tq601) ZY_OPS_MEDIA_PLAIN(X, Tq601) ZY_OPS_LOOPBACK(X, Tq601)            \
  ZY_OPS_COMMON(X, Tq611) ZY_OPS_MEDIA_PLAIN(X, Tq611) ZY_OPS_LOOPBACK(X, Tq611)            \
  ZY_OPS_COMMON(X, Tq621) ZY_OPS_MEDIA_PLAIN(X, Tq621) ZY_OPS_LOOPBACK(X, Tq621)            \
  ZY_OPS_COMMON(X, Tq661) ZY_OPS_MEDIA_KIND(X, Tq661) ZY_OPS_IMIX(X, Tq661) ZY_OPS_NIC_EXTRA(X, Tq661)                 \
  ZY_OPS_COMMON(X, Tq671) ZY_OPS_MEDIA_PLAIN(X, Tq671) ZY_OPS_IMIX(X, Tq671) ZY_OPS_NIC_EXTRA(X, Tq671)                \
  ZY_OPS_COMMON(X, Tq681) ZY_OPS_MEDIA_PLAIN(X, Tq681) ZY_OPS_IMIX(X, Tq681) ZY_OPS_NIC_EXTRA(X, Tq681)                \
  ZY_OPS_COMMON(X, Tq731) ZY_OPS_MEDIA_KIND(X, Tq731) ZY_OPS_IMIX(X, Tq731) ZY_OPS_NIC_EXTRA(X, Tq731) ZY_OPS_LOOPBACK(X, Tq731) \
      ZY_OPS_LATENCY(X, Tq731)                                                              \
  ZY_OPS_COMMON(X, Tq751) ZY_OPS_MEDIA_KIND(X, Tq751) ZY_OPS_IMIX(X, Tq751) ZY_OPS_NIC_EXTRA(X, Tq751)                 \
  ZY_OPS_COMMON(X, Tq751L) ZY_OPS_MEDIA_KIND(X, Tq751L) ZY_OPS_IMIX(X, Tq751L) ZY_OPS_NIC_EXTRA(X, Tq751L)

#define ZY_DECLARE_FAMILY_OP(F, suffix, op, params, args) ZYAPI_EXPORT int Zy_##F##_##suffix params;
ZY_FAMILY_ROSTER(ZY_DECLARE_FAMILY_OP)
#undef ZY_DECLARE_FAMILY_OP

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_FAMILIES_H
