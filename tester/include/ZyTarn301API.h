/*
 * ZyTarn301API: the tester device library.
 *
 * Drives the ZyTarn tester through raw Ethernet command frames on the host's
 * USB Ethernet adapter. Every export returns 1 for success and 0 for failure
 * unless its comment says otherwise. Register words travel big-endian; the
 * register functions take and return host-order values except ZT3_SeqR,
 * which hands out the words exactly as they stand in the reply frame.
 */
#ifndef ZYTARN301API_H
#define ZYTARN301API_H

#include <stdint.h>

#if defined(ZYTARN301API_BUILD)
#define ZYTARN_API __attribute__((visibility("default")))
#else
#define ZYTARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records and events ------------------------------------------------- */

#pragma pack(push, 1)

/* Counters of one port: the library keeps a table of latest values (totals)
 * and one of the change since the previous poll (rates), same layout. */
typedef struct ZyTarn301_PortCounters_T {
  uint64_t blockA_0_19[20];  /*   0: counter block A, values 0-19 (88: received frames) */
  uint64_t blockA_21_25[5];  /* 160 */
  uint64_t blockA_28_34[7];  /* 200 (216: received frames that count for loss) */
  uint64_t blockA_37_41[5];  /* 256 */
  uint64_t blockB_0_1[2];    /* 296 */
  uint64_t blockA_35_36[2];  /* 312 */
  uint64_t blockB_2_4[3];    /* 328 */
  uint64_t blockB_8_11[4];   /* 352 */
  uint64_t rxBytes;          /* 384: counter L1 */
  uint32_t regL110, regL114; /* 392 */
  uint64_t txFrames;         /* 400: counter L0 */
  uint64_t counterL2_L7[6];  /* 408 (440: transmitted bytes L6, 448: collisions L7) */
  uint32_t regL310, regL314; /* 456 */
  uint32_t captureNoCount;   /* 464: rates only, 0xFFFF while the capture keeps no count */
  uint64_t counterD;         /* 468 */
} ZyTarn301_PortCounters_T;

typedef struct ZyTarn301_TxStreamCounter_T {
  uint64_t counter1;
  uint64_t counter2;
  uint8_t reserved[8];
} ZyTarn301_TxStreamCounter_T;

/* Receive stream counters; the layout of the bytes depends on the counting
 * mode (see ZyTarn301_SetRxStreamCounterStatistics). */
typedef struct ZyTarn301_RxStreamCounter_T {
  uint8_t bytes[88];
} ZyTarn301_RxStreamCounter_T;

typedef struct ZyTarn301_RXVID_Report_T {
  uint8_t bytes[16];
} ZyTarn301_RXVID_Report_T;

typedef struct ZyTarn301_Inner_Counter_T {
  uint8_t bytes[12];
} ZyTarn301_Inner_Counter_T;

#pragma pack(pop)

/* The host's event function: frame bytes (valid during the call only),
 * length, capture time stamp. Device events come as synthetic frames from
 * 66:55:44:33:22:00 to 00:22:33:44:55:66 with 04 FF at bytes 12-13 and the
 * event type big-endian at 14-15; other frames from the tester's adapter
 * are passed on as received. Called on library threads. */
typedef void (*ZyTarn301_HostCallback)(const uint8_t* frame, int32_t length, uint32_t seconds,
                                       uint32_t microseconds);

enum ZyTarn301_EventType {
  EventCaptureStatus = 0x0200,
  EventCaptureFrame = 0x0201,
  EventPortNotify = 0x0300,
  EventLinkStatus = 0x0400,
  EventSystemInfo = 0x0500,
  EventPhyRead = 0x0600,
  EventFpgaProgress = 0x0F00,
  EventFirmwareProgress = 0x0F01,
  EventMeasuredValue = 0x1D00,
  EventNotice = 0xFE00,
  EventDeviceLost = 0xFF00
};

/* ---- Device data --------------------------------------------------------- */

ZYTARN_API extern int32_t Tarn_Machine_ID;     /* 1 ZyTarn-301C, 2 ZyTarn-101, 3 ZyTarn-801 */
ZYTARN_API extern char Tarn_Module[21];
ZYTARN_API extern char Tarn_SN[21];
ZYTARN_API extern uint8_t Tarn_MAC[6];
ZYTARN_API extern char Tarn_PCB[5];
ZYTARN_API extern char Tarn_ProductDate[13];
ZYTARN_API extern int32_t EEPROM_Version;
ZYTARN_API extern uint8_t Tarn_IsPOF;
ZYTARN_API extern int32_t Tarn_VCXO_PPM;
ZYTARN_API extern uint8_t Tarn_MyIPv4[64][4];
ZYTARN_API extern uint8_t Tarn_ServerIPv4[4];
ZYTARN_API extern uint8_t Tarn_GatewayIPv4[4];
ZYTARN_API extern uint8_t eeprom_93c56[258];

/* ---- System and connection --------------------------------------------- */

/* Registers the host's event function and resets the library; mode is kept
 * for the host. Nonzero on success. */
ZYTARN_API int32_t ZyTarn301_SYS_Init(ZyTarn301_HostCallback callback, uint8_t mode);
/* Finds the tester's adapter; copies the module name (no terminator) into
 * buffer (at least 21 bytes). 1 found, 0 not. */
ZYTARN_API int32_t ZyTarn301_SYS_DetectZyTarn301Device(char* buffer);
/* Copies the selected adapter's capture name (no terminator). */
ZYTARN_API int32_t ZyTarn301_SYS_GetAdapterName(char* buffer);
ZYTARN_API int32_t ZyTarn301_SYS_ConnectToZyTarn301Device(void);
ZYTARN_API int32_t ZyTarn301_SYS_ChangeToPGMode(void);
ZYTARN_API int32_t ZyTarn301_SYS_ChangeToTAPMode(void);
ZYTARN_API int32_t ZyTarn301_SYS_SetNICMode(int32_t port, int32_t unused);
/* Stops and joins the library's threads and closes the adapter. 1. */
ZYTARN_API int32_t ZyTarn301_SYS_TerminateProcess(void);
ZYTARN_API int32_t ZyTarn301_Has_PIC24(void);
/* Requests the link status of both ports; it arrives as EventLinkStatus. */
ZYTARN_API int32_t ZyTarn301_GetLinkStatus(void);

/* ---- Device information and EEPROM --------------------------------------- */

/* Requests the versions; they arrive as an EventSystemInfo event. */
ZYTARN_API int32_t ZyTarn301_SYS_GetSystemVer(void);
/* 0: refresh Tarn_Module, 1: refresh Tarn_SN. */
ZYTARN_API int32_t ZyTarn301_SYS_GetManualInfo(int32_t selector);
ZYTARN_API int32_t ZyTarn301_SYS_SetVCXOAdjustPPM(int32_t value);
ZYTARN_API int32_t ZyTarn301_SYS_GetVCXOAdjustPPM(void);
ZYTARN_API char* GetModule(void);
ZYTARN_API char* GetSN(void);
ZYTARN_API char* GetPCB(void);
ZYTARN_API char* GetProductDate(void);
ZYTARN_API uint8_t* GetMAC(void);
ZYTARN_API uint8_t* GetIPv4(void);
ZYTARN_API uint8_t* GetServerIPv4(void);
ZYTARN_API uint8_t* GetGatewayIPv4(void);
ZYTARN_API int32_t GetVCXOPPM(void);
ZYTARN_API int32_t GetMachineID(void);

/* The 93C56 EEPROM image eeprom_93c56 keeps word w at bytes 2w (low byte)
 * and 2w+1 (high byte); ZyTarn301_Set_93C56_Data stores high byte first. */
ZYTARN_API int32_t ZyTarn301_93C56_Init(ZyTarn301_HostCallback callback);
ZYTARN_API int32_t ZyTarn301_93C56_Read(void);
ZYTARN_API int32_t ZyTarn301_93C56_Write(uint8_t first_word, uint8_t count);
ZYTARN_API int32_t ZyTarn301_Set_93C56_Data(uint8_t index, int32_t value);
ZYTARN_API uint8_t* ZyTarn301_93C56_Get(void);

/* ---- Port configuration, media and PHY ----------------------------------- */

/* ---- Transmit streams and transmission ----------------------------------- */

/* ---- Counters and stream counters ---------------------------------------- */

/* ---- Port services --------------------------------------------------------- */

/* ---- Register access --------------------------------------------------- */

/* Kind-0 command with the caller's address/value pairs (count 1-32). On a
 * reply, all 2 x count words are overwritten with the reply's words. */
ZYTARN_API int32_t ZT3_GenRW(uint32_t count, int32_t* pairs);
/* Reads count registers (1-32); each address is replaced by its value. */
ZYTARN_API int32_t ZT3_GenR(uint32_t count, int32_t* addresses);
/* Writes count address/value pairs (1-32). */
ZYTARN_API int32_t ZT3_GenW(uint32_t count, int32_t* pairs);
/* As ZT3_GenR, but the values only reach the library's reply processing. */
ZYTARN_API int32_t ZyTarn3_GenR(uint32_t count, int32_t* addresses);
/* Reads count (1-256) consecutive registers; words are copied in wire order. */
ZYTARN_API int32_t ZT3_SeqR(uint32_t count, uint32_t start, int32_t* words);
/* As ZT3_SeqR, for the library's reply processing only. */
ZYTARN_API int32_t ZyTarn3_SeqR(uint32_t count, uint32_t start);
/* Reads count (1-128) 64-bit counters for the library's reply processing. */
ZYTARN_API uint16_t ZyTarn3_SeqR64(uint32_t count, uint32_t start);
/* Writes count (1-256) consecutive registers. */
ZYTARN_API int32_t ZT3_SeqW(uint32_t count, uint32_t start, int32_t* words);
/* Reads one register into *value (unchanged when no reply came). */
ZYTARN_API int32_t ZT3_Read(uint32_t address, int32_t* value);
/* Writes one register without waiting for the reply; 1 once sent. */
ZYTARN_API int32_t ZT3_Write(uint32_t address, uint32_t value);

/* ---- Debug log ----------------------------------------------------------- */

/* The library's diagnostic stream starts on the null device. Setting the
 * environment variable ZYTARN_DEBUG_LOG=stderr before loading sends it to
 * standard error instead; CloseDebugLog returns it to the null device. */
ZYTARN_API int32_t ZyTarn301_SYS_OpenDebugLog(void);
ZYTARN_API int32_t ZyTarn301_T3(void);
ZYTARN_API int32_t ZyTarn301_T4(void);
ZYTARN_API int32_t ZyTarn301_SYS_CloseDebugLog(void);

/* ---- Host integration (Linux) ------------------------------------------- */

/* A function the library calls about every 10 ms while it waits, and before
 * every tenth command it sends, so that a caller on a GUI thread can keep its
 * window responsive. NULL removes it. */
typedef void (*ZyTarn301_PumpHook)(void);
ZYTARN_API void ZyTarn301_SYS_SetPumpHook(ZyTarn301_PumpHook hook);

#ifdef __cplusplus
}
#endif

#endif /* ZYTARN301API_H */
