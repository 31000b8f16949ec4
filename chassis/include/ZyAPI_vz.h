// ZyAPI: the exports of the Vz traffic-generator module families (Vz2202,
// Vz2301, Vz2301G, Vz22L8, Vz23L4, Vz23L4G, Vz28L1, Vz22R4, Vz28L1CX4,
// Vz23R2, Vz22R4F, Vz23R2G, Vz28L1A).
//
// Every family exports one function per operation, named Zy_<Model>_<Op>
// (and Zy_TCL_<Model>_MediaType, Zy_Vz28L1A_Tq_<Op>), for one module port
// given as chassis, slot and port (32-bit arguments of which the low 16, 8
// and 8 bits count). Each sends one request and returns 1 when the module
// acknowledged it within 4 s, else 0: also when no reply came, when the
// port is unknown, of another card type or not locked by this client, when
// a value is out of range, or when the library was stopped. LinkStatus and
// BoardStatus reach ports in any lock state; DownLoadFW and DownLoadFPGA
// any port in the table. Replies reach the host only through the message
// callback. CheckTxEnd follows the library's one rule (ZyAPI.h). MediaType
// (Vz22L8, Vz23L4G, Vz28L1 series) and PauseControl (all but Vz23L4) pause
// 3 s after success, WritePhy (all but Vz2202) 4 s, LEDTest its hold time.
//
// Kept as the modules expect them:
// - The L series (Vz22L8, Vz23L4, Vz23L4G) checks no card type: its
//   operations go to any port this client holds.
// - Requests are limited to 1,498 bytes: a FillTxPkt with a long frame
//   delivers its first 1,498 request bytes (the cut is recorded in the
//   command log), and SetupSmartMatrix delivers the first 1,422 bytes of
//   its 2,000-byte table.
// - The R-series capture (Vz22R4, Vz22R4F, Vz23R2, Vz23R2G) sends the final
//   capture value at bytes 192-195; its capture byte does not reach the
//   module.
// - Tq_SetCounterStatisticsMap delivers the first 62 bytes of the map.
// - Vz2202 FillTxPkt sends record bytes 1657-1660 at 124-127 as a 32-bit
//   value; a frame length below 14 without the whole-frame, VLAN or IPv4
//   flag is taken as 14 (addresses and EtherType only).
// - A download sends 24 + name length bytes: the name's terminating zero
//   reaches the server only within the first 60 bytes.
// - TCL_MediaType of Vz2301G sends the mask unchanged, as Vz2301.
//
// Records are packed and passed by value in the caller's byte order. The
// FillTxPkt records are byte images of the module's transmit description:
// the library reads their fields by offset.
#ifndef ZYAPI_VZ_H
#define ZYAPI_VZ_H

#include <stdint.h>

#include "ZyAPI.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// DownLoadFW and DownLoadFPGA: the image's file name, which must end within
// its field; the server performs the download.
typedef struct {
  uint8_t Unused[4];
  char FileName[100];
} ZyVzFileRecord;

// SetupGroup (L series): port masks for boards 2-5, 6-9, 10-13 and 14-17.
typedef struct {
  uint32_t Chassis;
  uint32_t Mask[4];
  uint8_t GroupId;
  uint8_t Unused[3];
} ZyVzGroupSetup;

// FillTxPkt records by layout.
typedef struct { uint8_t Bytes[1705]; } ZyVzTxPkt2202;
typedef struct { uint8_t Bytes[1746]; } ZyVzTxPkt22R4;   // Vz22R4, Vz22R4F, Vz23R2, Vz23R2G
typedef struct { uint8_t Bytes[1819]; } ZyVzTxPkt2301;   // Vz2301, Vz2301G
typedef struct { uint8_t Bytes[1866]; } ZyVzTxPkt28L1;
typedef struct { uint8_t Bytes[1862]; } ZyVzTxPkt28L1A;  // Vz28L1A, Vz28L1CX4
typedef struct { uint8_t Bytes[630]; } ZyVzTxPkt22L8;
typedef struct { uint8_t Bytes[670]; } ZyVzTxPkt23L4;    // Vz23L4, Vz23L4G

// StartTriggerCounter records by layout.
typedef struct {
  uint32_t Word[4];
  uint8_t Bytes[4][6];
  uint16_t HalfWord[4];
  uint32_t Control;
} ZyVzTrigger2202;  // Vz2202, Vz2301, Vz2301G
typedef struct {
  uint32_t Offset[2];
  uint8_t Pattern[2][6];
  uint16_t Length[2];  // pattern bytes compared, 0 to 6
  uint32_t Enable;     // bit k: trigger k
} ZyVzTrigger22L8;
typedef struct {
  uint8_t Enable[8];
  uint16_t Offset[8];
  uint8_t Pattern[8][6];
  uint8_t Mask[8][6];
  uint32_t Control;
  uint8_t ControlByte;
  uint8_t Unused[3];
  uint32_t Control2;
} ZyVzTrigger22R4;  // Vz22R4, Vz22R4F, Vz23R2, Vz23R2G
typedef struct {
  uint32_t Offset[8];
  uint8_t Pattern6[4][6];
  uint8_t Pattern4[4][4];
  uint16_t Length[8];  // 0 to 6 for triggers 0-3, 0 to 4 for 4-7; longer ones are taken as the most
  uint32_t Enable;
} ZyVzTrigger23L4;  // Vz23L4, Vz23L4G
typedef struct {
  uint32_t Word[8];
  uint8_t Bytes[8][8];
  uint8_t Byte[8];
  uint32_t Control;
} ZyVzTrigger28L1;  // Vz28L1, Vz28L1A, Vz28L1CX4

// StartRxCapture records by layout.
typedef struct {
  uint32_t Word[4];
  uint8_t Pattern[4][6];
  uint8_t CompareLength[4];
  uint8_t BytesA[2];
  uint16_t Value;
  uint8_t BytesB[2];
  uint8_t Unused[2];
} ZyVzCapture2202;
typedef struct {
  uint32_t Word[4];
  uint8_t Pattern[4][6];
  uint16_t HalfWord[4];
  uint32_t Control;
  uint8_t CaptureByte;
  uint16_t Value1, Value2;
  uint8_t Unused[3];
} ZyVzCapture2301;  // Vz2301, Vz2301G
typedef struct {
  uint8_t Enable[8];
  uint16_t Offset[8];
  uint8_t Pattern[8][6];
  uint8_t Mask[8][6];
  uint16_t Limit1, Limit2;  // 0 to 8191
  uint32_t Flags;
  uint8_t CaptureByte;  // does not reach the module
  uint8_t Unused[3];
  uint32_t FinalValue;
} ZyVzCapture22R4;  // Vz22R4, Vz22R4F, Vz23R2, Vz23R2G
typedef struct {
  uint32_t Word[8];
  uint8_t Bytes[8][8];
  uint8_t ByteString[8];
  uint16_t Limit1, Limit2;  // 0 to 8191
  uint32_t Flags;           // Vz28L1 only
} ZyVzCapture28L1;  // Vz28L1, Vz28L1A, Vz28L1CX4

// StartRxFilter records (L series): the trigger set-up and the filter bytes.
typedef struct {
  ZyVzTrigger22L8 Trigger;
  uint8_t Filter[2];
  uint8_t Unused[2];
} ZyVzFilter22L8;
typedef struct {
  ZyVzTrigger23L4 Trigger;
  uint8_t Filter[8];
} ZyVzFilter23L4;

typedef struct {
  uint16_t Switch[2];
  uint16_t Value;
  uint16_t Unused;
} ZyVzRxQTrailer;
typedef struct {
  uint16_t Switch[3];
  uint16_t Value;
  uint8_t Trailer[8];
} ZyVzRxQTrailer22R4;

// Stream counters: match groups of a u32, six bytes and a u16 (R series and
// Vz2301 pair) or of a u32 and eight bytes (28L1 families); Extra2 goes out
// as a u32 in the former and as stored in the latter.
typedef struct {
  uint32_t Unused;
  uint32_t Mode;  // 0: sub-code 1, else 0
  uint8_t Groups[3][12];
  uint32_t Extra0, Extra1;
  uint8_t Extra2[4];
  uint32_t Table1[128], Table2[128];
} ZyVzStreamCounterSetup;

typedef struct {
  uint8_t Check1, Check2;
  uint16_t Value;
} ZyVzBertCheck;

typedef struct {
  uint8_t Address1[4], Address2[4];
  uint16_t Value;
  uint8_t Unused[2];
} ZyVzPingSetup;
typedef struct {
  uint8_t Address1[4], Address2[4];
  uint16_t Value;
  uint32_t Extra1, Extra2;
  uint8_t Unused[2];
} ZyVzPingSetup22R4;  // Vz22R4, Vz22R4F, Vz23R2, Vz23R2G

typedef struct {
  uint8_t Address1[4], Address2[4], Address3[4];
  uint8_t Mac[6];
  uint8_t Unused[2];
} ZyVzArpReplySetup;

// NICMODESEND: up to 1,516 frame bytes; a longer length is refused.
typedef struct {
  uint16_t Length;
  uint16_t SendValue;
  uint8_t Frame[1516];
} ZyVzNicFrame;

// Vz28L1A matrix and counter-map records.
typedef struct {
  uint8_t Unused[4];
  uint32_t A, B;
  uint8_t Bytes1[4], Bytes2[4];
  uint8_t Singles[6];
  uint8_t Bytes3[2];
  uint8_t Unused2[2];
} ZyVzRapidMatrixCtrl;
typedef struct {
  uint8_t Unused[4];
  uint32_t Long[3];
  uint16_t Word1[3];
  uint8_t Singles[4];
  uint16_t Word2[3];
  uint32_t Long4;
  uint8_t Unused2[2];
  uint8_t Table[128];
} ZyVzRapidMatrix;
typedef struct {
  uint8_t Unused[4];
  uint32_t Long1[4];
  uint8_t Bytes1[4];
  uint32_t Long2[2];
  uint16_t Word1[2];
  uint8_t Bytes2[2];
  uint16_t Word2[5];
  uint32_t Long3[2];
  uint8_t Table[2000];
} ZyVzSmartMatrix;
typedef struct {
  uint8_t Unused[4];
  uint32_t Value;
  uint8_t Map[64];
} ZyVzCounterMap;
#pragma pack(pop)

#define ZY_VZ_PORT uint32_t chassis, uint32_t slot, uint32_t port
#define ZY_VZ_AT chassis, slot, port

// ---- the roster: X(export name, family, operation, parameters, arguments) ----
#define ZY_VZ_OPS_COMMON(X, F, FillT, TriggerT, PingT)                                                             \
  X(Zy_##F##_BoardStatus, F, BoardStatus, (ZY_VZ_PORT), (ZY_VZ_AT))                                             \
  X(Zy_##F##_CheckTxEnd, F, CheckTxEnd, (ZY_VZ_PORT, uint32_t seconds), (ZY_VZ_AT, seconds))                     \
  X(Zy_##F##_ClearCounterStatistics, F, ClearCounterStatistics, (ZY_VZ_PORT), (ZY_VZ_AT))                       \
  X(Zy_##F##_DownLoadFPGA, F, DownLoadFPGA, (ZY_VZ_PORT, ZyVzFileRecord file), (ZY_VZ_AT, file))          \
  X(Zy_##F##_DownLoadFW, F, DownLoadFW, (ZY_VZ_PORT, ZyVzFileRecord file), (ZY_VZ_AT, file))              \
  X(Zy_##F##_FillTxPkt, F, FillTxPkt, (ZY_VZ_PORT, FillT record), (ZY_VZ_AT, record))                            \
  X(Zy_##F##_LinkStatus, F, LinkStatus, (ZY_VZ_PORT), (ZY_VZ_AT))                                               \
  X(Zy_##F##_MediaType, F, MediaType, (ZY_VZ_PORT, uint32_t type), (ZY_VZ_AT, type))                            \
  X(Zy_##F##_PauseControl, F, PauseControl, (ZY_VZ_PORT, uint32_t enable), (ZY_VZ_AT, enable))                  \
  X(Zy_##F##_PauseTxPkt, F, PauseTxPkt, (ZY_VZ_PORT), (ZY_VZ_AT))                                               \
  X(Zy_##F##_Ping, F, Ping, (ZY_VZ_PORT, uint32_t unused, PingT setup), (ZY_VZ_AT, setup))                       \
  X(Zy_##F##_ReadCounterStatistics, F, ReadCounterStatistics, (ZY_VZ_PORT), (ZY_VZ_AT))                         \
  X(Zy_##F##_ResumeTxPkt, F, ResumeTxPkt, (ZY_VZ_PORT), (ZY_VZ_AT))                                             \
  X(Zy_##F##_StartAutoARPReply, F, StartAutoARPReply, (ZY_VZ_PORT, uint32_t unused, ZyVzArpReplySetup setup),   \
    (ZY_VZ_AT, setup))                                                                                          \
  X(Zy_##F##_StartCounterStatistics, F, StartCounterStatistics, (ZY_VZ_PORT, uint32_t value), (ZY_VZ_AT, value)) \
  X(Zy_##F##_StartTriggerCounter, F, StartTriggerCounter, (ZY_VZ_PORT, uint32_t unused, TriggerT setup),         \
    (ZY_VZ_AT, setup))                                                                                          \
  X(Zy_##F##_StartTxPkt, F, StartTxPkt, (ZY_VZ_PORT, uint32_t mode), (ZY_VZ_AT, mode))                          \
  X(Zy_##F##_StopAutoARPReply, F, StopAutoARPReply, (ZY_VZ_PORT), (ZY_VZ_AT))                                   \
  X(Zy_##F##_StopCounterStatistics, F, StopCounterStatistics, (ZY_VZ_PORT), (ZY_VZ_AT))                         \
  X(Zy_##F##_StopTriggerCounter, F, StopTriggerCounter, (ZY_VZ_PORT), (ZY_VZ_AT))                               \
  X(Zy_##F##_StopTxPkt, F, StopTxPkt, (ZY_VZ_PORT), (ZY_VZ_AT))

// PHY access and the debug read: one register argument, or (28L1 families)
// an unused word and two register words.
#define ZY_VZ_OPS_PHY(X, F)                                                                                    \
  X(Zy_##F##_WritePhy, F, WritePhy, (ZY_VZ_PORT, uint32_t reg, uint32_t value), (ZY_VZ_AT, reg, value))        \
  X(Zy_##F##_ReadPhy, F, ReadPhy, (ZY_VZ_PORT, uint32_t reg), (ZY_VZ_AT, reg, 0))                              \
  X(Zy_##F##_DBGRead, F, DbgRead, (ZY_VZ_PORT, uint32_t unused, uint32_t address), (ZY_VZ_AT, address))
#define ZY_VZ_OPS_PHY_28L1(X, F)                                                                                \
  X(Zy_##F##_WritePhy, F, WritePhy, (ZY_VZ_PORT, uint32_t unused, uint32_t first, uint32_t second),             \
    (ZY_VZ_AT, first, second))                                                                                  \
  X(Zy_##F##_ReadPhy, F, ReadPhy, (ZY_VZ_PORT, uint32_t unused, uint32_t first, uint32_t third),                \
    (ZY_VZ_AT, first, third))                                                                                   \
  X(Zy_##F##_DbgRead, F, DbgRead, (ZY_VZ_PORT, uint32_t unused, uint32_t address), (ZY_VZ_AT, address))

// Capture, trailer, loopback and time stamp (all but the L series).
#define ZY_VZ_OPS_CAPTURE(X, F, CaptureT, TrailerT)                                                              \
  X(Zy_##F##_GetRxQTrailer, F, GetRxQTrailer, (ZY_VZ_PORT), (ZY_VZ_AT))                                         \
  X(Zy_##F##_SetLoopBack, F, SetLoopBack, (ZY_VZ_PORT, uint32_t ignored, uint32_t value), (ZY_VZ_AT, value))    \
  X(Zy_##F##_SetRxQTrailer, F, SetRxQTrailer, (ZY_VZ_PORT, uint32_t unused, TrailerT setup), (ZY_VZ_AT, setup))  \
  X(Zy_##F##_SetTimeStamp, F, SetTimeStamp, (ZY_VZ_PORT, uint32_t value), (ZY_VZ_AT, value))                    \
  X(Zy_##F##_StartRxCapture, F, StartRxCapture, (ZY_VZ_PORT, uint32_t unused, CaptureT setup), (ZY_VZ_AT, setup)) \
  X(Zy_##F##_StopRxCapture, F, StopRxCapture, (ZY_VZ_PORT), (ZY_VZ_AT))

#define ZY_VZ_OPS_STREAM(X, F)                                                                                   \
  X(Zy_##F##_ClearAllStreamCounter, F, ClearAllStreamCounter, (ZY_VZ_PORT), (ZY_VZ_AT))                         \
  X(Zy_##F##_ReadStreamCounter, F, ReadStreamCounter, (ZY_VZ_PORT), (ZY_VZ_AT))                                 \
  X(Zy_##F##_SetStreamCounter, F, SetStreamCounter, (ZY_VZ_PORT, ZyVzStreamCounterSetup setup), (ZY_VZ_AT, setup)) \
  X(Zy_##F##_StartStreamCounter, F, StartStreamCounter, (ZY_VZ_PORT, uint32_t value), (ZY_VZ_AT, value))        \
  X(Zy_##F##_StopStreamCounter, F, StopStreamCounter, (ZY_VZ_PORT), (ZY_VZ_AT))

#define ZY_VZ_OPS_TCL(X, F) \
  X(Zy_TCL_##F##_MediaType, F, TclMediaType, (ZY_VZ_PORT, uint32_t type, uint32_t mask), (ZY_VZ_AT, type, mask))
#define ZY_VZ_OPS_BERT_22R4(X, F)                                                                               \
  X(Zy_##F##_SetBERTReceivedCheck, F, SetBertCheck, (ZY_VZ_PORT, uint32_t unused, ZyVzBertCheck check),         \
    (ZY_VZ_AT, check))
#define ZY_VZ_OPS_BERT_28L1(X, F) \
  X(Zy_##F##_SetBERTReceivedCheck, F, SetBertCheckByte, (ZY_VZ_PORT, uint32_t check), (ZY_VZ_AT, check))
#define ZY_VZ_OPS_GROUP_ID(X, F) X(Zy_##F##_GetGroupID, F, GetGroupID, (ZY_VZ_PORT), (ZY_VZ_AT))
#define ZY_VZ_OPS_CAPTURE_NEXT(X, F) \
  X(Zy_##F##_StopRxCaptureNext, F, StopRxCaptureNext, (ZY_VZ_PORT, uint32_t value), (ZY_VZ_AT, value))

#define ZY_VZ_OPS_L(X, F, FilterT)                                                                                   \
  X(Zy_##F##_DBGWrite, F, DbgWrite, (ZY_VZ_PORT, uint32_t unused, uint32_t word1, uint32_t word2, uint32_t word3),  \
    (ZY_VZ_AT, word1, word2, word3))                                                                                \
  X(Zy_##F##_Disconnect, F, Disconnect, (ZY_VZ_PORT), (ZY_VZ_AT))                                                   \
  X(Zy_##F##_GetRxQtrail, F, GetRxQTrailer, (ZY_VZ_PORT), (ZY_VZ_AT))                                               \
  X(Zy_##F##_NICMODESEND, F, NicModeSend, (ZY_VZ_PORT, uint32_t unused, ZyVzNicFrame frame), (ZY_VZ_AT, frame))     \
  X(Zy_##F##_NICMODESET, F, NicModeSet, (ZY_VZ_PORT, uint32_t unused, uint32_t mode), (ZY_VZ_AT, mode))             \
  X(Zy_##F##_SetAlarm, F, SetAlarm, (ZY_VZ_PORT), (ZY_VZ_AT))                                                       \
  X(Zy_##F##_SetRxQtrail, F, SetRxQTrailer, (ZY_VZ_PORT, uint32_t unused, ZyVzRxQTrailer setup), (ZY_VZ_AT, setup)) \
  X(Zy_##F##_SetTimeStampID, F, SetTimeStampID, (ZY_VZ_PORT, uint32_t ignored, uint32_t id), (ZY_VZ_AT, id))        \
  X(Zy_##F##_SetupGroup, F, SetupGroup, (ZY_VZ_PORT, uint32_t unused, ZyVzGroupSetup group), (ZY_VZ_AT, group))  \
  X(Zy_##F##_StartRxFilter, F, StartRxFilter, (ZY_VZ_PORT, uint32_t unused, FilterT filter), (ZY_VZ_AT, filter))     \
  X(Zy_##F##_StopRxFilter, F, StopRxCapture, (ZY_VZ_PORT), (ZY_VZ_AT))

#define ZY_VZ_OPS_SEED(X, F) \
  X(Zy_##F##_SetUDFRandomSeed, F, SetUdfRandomSeed, (ZY_VZ_PORT, uint32_t unused, uint32_t seed), (ZY_VZ_AT, seed))

#define ZY_VZ_OPS_28L1A(X, F)                                                                                      \
  X(Zy_##F##_SetMatrixMode, F, SetMatrixMode, (ZY_VZ_PORT, uint32_t mode), (ZY_VZ_AT, mode))                      \
  X(Zy_##F##_SetupSmartMatrix, F, SetupSmartMatrix, (ZY_VZ_PORT, ZyVzSmartMatrix matrix), (ZY_VZ_AT, matrix))      \
  X(Zy_##F##_SetupRapidMatrix, F, SetupRapidMatrix, (ZY_VZ_PORT, ZyVzRapidMatrix matrix), (ZY_VZ_AT, matrix))      \
  X(Zy_##F##_SetupRapidMatrixCtrl, F, SetupRapidMatrixCtrl, (ZY_VZ_PORT, ZyVzRapidMatrixCtrl ctrl),                \
    (ZY_VZ_AT, ctrl))                                                                                             \
  X(Zy_##F##_Tq_StartTxPkt, F, TqAction, (ZY_VZ_PORT), (ZY_VZ_AT, 0x80000000u))                                    \
  X(Zy_##F##_Tq_StopTxPkt, F, TqAction, (ZY_VZ_PORT), (ZY_VZ_AT, 0x40000000u))                                     \
  X(Zy_##F##_Tq_PauseTxPkt, F, TqAction, (ZY_VZ_PORT), (ZY_VZ_AT, 0x20000000u))                                    \
  X(Zy_##F##_Tq_ResumeTxPkt, F, TqAction, (ZY_VZ_PORT), (ZY_VZ_AT, 0x10000000u))                                   \
  X(Zy_##F##_Tq_StartCounterStatistics, F, TqStartCounterStatistics, (ZY_VZ_PORT, uint32_t value),                 \
    (ZY_VZ_AT, value))                                                                                            \
  X(Zy_##F##_Tq_StopCounterStatistics, F, TqAction, (ZY_VZ_PORT), (ZY_VZ_AT, 0x00400000u))                         \
  X(Zy_##F##_Tq_ClearCounterStatistics, F, TqAction, (ZY_VZ_PORT), (ZY_VZ_AT, 0x02000000u))                        \
  X(Zy_##F##_Tq_SetCounterStatisticsMap, F, TqSetCounterStatisticsMap, (ZY_VZ_PORT, ZyVzCounterMap map),           \
    (ZY_VZ_AT, map))

#define ZY_VZ_ROSTER(X)                                                                                             \
  ZY_VZ_OPS_COMMON(X, Vz2202, ZyVzTxPkt2202, ZyVzTrigger2202, ZyVzPingSetup) ZY_VZ_OPS_PHY(X, Vz2202)               \
  ZY_VZ_OPS_CAPTURE(X, Vz2202, ZyVzCapture2202, ZyVzRxQTrailer) ZY_VZ_OPS_TCL(X, Vz2202)                            \
  ZY_VZ_OPS_COMMON(X, Vz2301, ZyVzTxPkt2301, ZyVzTrigger2202, ZyVzPingSetup) ZY_VZ_OPS_PHY(X, Vz2301)               \
  ZY_VZ_OPS_CAPTURE(X, Vz2301, ZyVzCapture2301, ZyVzRxQTrailer) ZY_VZ_OPS_STREAM(X, Vz2301) ZY_VZ_OPS_TCL(X, Vz2301) \
  ZY_VZ_OPS_COMMON(X, Vz2301G, ZyVzTxPkt2301, ZyVzTrigger2202, ZyVzPingSetup) ZY_VZ_OPS_PHY(X, Vz2301G)             \
  ZY_VZ_OPS_CAPTURE(X, Vz2301G, ZyVzCapture2301, ZyVzRxQTrailer) ZY_VZ_OPS_STREAM(X, Vz2301G)                       \
  ZY_VZ_OPS_TCL(X, Vz2301G)                                                                                         \
  ZY_VZ_OPS_COMMON(X, Vz22L8, ZyVzTxPkt22L8, ZyVzTrigger22L8, ZyVzPingSetup) ZY_VZ_OPS_PHY(X, Vz22L8)               \
  ZY_VZ_OPS_GROUP_ID(X, Vz22L8) ZY_VZ_OPS_L(X, Vz22L8, ZyVzFilter22L8)                                              \
  ZY_VZ_OPS_COMMON(X, Vz23L4, ZyVzTxPkt23L4, ZyVzTrigger23L4, ZyVzPingSetup) ZY_VZ_OPS_PHY(X, Vz23L4)               \
  ZY_VZ_OPS_GROUP_ID(X, Vz23L4) ZY_VZ_OPS_L(X, Vz23L4, ZyVzFilter23L4) ZY_VZ_OPS_SEED(X, Vz23L4)                    \
  X(Zy_Vz23L4_LEDTest, Vz23L4, LedTest, (ZY_VZ_PORT, uint32_t type, uint32_t hold_ms), (ZY_VZ_AT, type, hold_ms))   \
  ZY_VZ_OPS_COMMON(X, Vz23L4G, ZyVzTxPkt23L4, ZyVzTrigger23L4, ZyVzPingSetup) ZY_VZ_OPS_PHY(X, Vz23L4G)             \
  ZY_VZ_OPS_GROUP_ID(X, Vz23L4G) ZY_VZ_OPS_L(X, Vz23L4G, ZyVzFilter23L4) ZY_VZ_OPS_SEED(X, Vz23L4G)                 \
  ZY_VZ_OPS_COMMON(X, Vz28L1, ZyVzTxPkt28L1, ZyVzTrigger28L1, ZyVzPingSetup) ZY_VZ_OPS_PHY_28L1(X, Vz28L1)          \
  ZY_VZ_OPS_CAPTURE(X, Vz28L1, ZyVzCapture28L1, ZyVzRxQTrailer) ZY_VZ_OPS_STREAM(X, Vz28L1)                         \
  ZY_VZ_OPS_BERT_28L1(X, Vz28L1) ZY_VZ_OPS_GROUP_ID(X, Vz28L1)                                                      \
  ZY_VZ_OPS_COMMON(X, Vz22R4, ZyVzTxPkt22R4, ZyVzTrigger22R4, ZyVzPingSetup22R4) ZY_VZ_OPS_PHY(X, Vz22R4)           \
  ZY_VZ_OPS_CAPTURE(X, Vz22R4, ZyVzCapture22R4, ZyVzRxQTrailer22R4) ZY_VZ_OPS_STREAM(X, Vz22R4)                     \
  ZY_VZ_OPS_TCL(X, Vz22R4) ZY_VZ_OPS_BERT_22R4(X, Vz22R4) ZY_VZ_OPS_CAPTURE_NEXT(X, Vz22R4)                         \
  X(Zy_Vz22R4_SetAutoMdix, Vz22R4, SetAutoMdix, (ZY_VZ_PORT, uint32_t ignored, uint32_t value), (ZY_VZ_AT, value))  \
  ZY_VZ_OPS_COMMON(X, Vz28L1CX4, ZyVzTxPkt28L1A, ZyVzTrigger28L1, ZyVzPingSetup) ZY_VZ_OPS_PHY_28L1(X, Vz28L1CX4)   \
  ZY_VZ_OPS_CAPTURE(X, Vz28L1CX4, ZyVzCapture28L1, ZyVzRxQTrailer) ZY_VZ_OPS_STREAM(X, Vz28L1CX4)                   \
  ZY_VZ_OPS_BERT_28L1(X, Vz28L1CX4) ZY_VZ_OPS_GROUP_ID(X, Vz28L1CX4)                                                \
  ZY_VZ_R_FAMILY(X, Vz23R2) ZY_VZ_R_FAMILY(X, Vz22R4F) ZY_VZ_R_FAMILY(X, Vz23R2G)                                   \
  ZY_VZ_OPS_COMMON(X, Vz28L1A, ZyVzTxPkt28L1A, ZyVzTrigger28L1, ZyVzPingSetup) ZY_VZ_OPS_PHY_28L1(X, Vz28L1A)       \
  ZY_VZ_OPS_CAPTURE(X, Vz28L1A, ZyVzCapture28L1, ZyVzRxQTrailer) ZY_VZ_OPS_STREAM(X, Vz28L1A)                       \
  ZY_VZ_OPS_BERT_28L1(X, Vz28L1A) ZY_VZ_OPS_GROUP_ID(X, Vz28L1A) ZY_VZ_OPS_28L1A(X, Vz28L1A)

// Vz22R4F, Vz23R2 and Vz23R2G: the R series without SetAutoMdix.
#define ZY_VZ_R_FAMILY(X, F)                                                                                       \
  ZY_VZ_OPS_COMMON(X, F, ZyVzTxPkt22R4, ZyVzTrigger22R4, ZyVzPingSetup22R4) ZY_VZ_OPS_PHY(X, F)                    \
  ZY_VZ_OPS_CAPTURE(X, F, ZyVzCapture22R4, ZyVzRxQTrailer22R4) ZY_VZ_OPS_STREAM(X, F) ZY_VZ_OPS_TCL(X, F)          \
  ZY_VZ_OPS_BERT_22R4(X, F) ZY_VZ_OPS_CAPTURE_NEXT(X, F)

#define ZY_VZ_DECLARE_OP(name, F, op, params, args) ZYAPI_EXPORT int name params;
ZY_VZ_ROSTER(ZY_VZ_DECLARE_OP)
#undef ZY_VZ_DECLARE_OP

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_VZ_H
