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

#include <stddef.h>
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

#pragma pack(push, 1)

/* Speed, duplex and auto-negotiation of one port's PHY. */
typedef struct ZyTarn301_MediaType_T {
  int32_t port;              /*  0: 0 or 1 (255 is refused) */
  int32_t mediaCode;         /*  4: 0-11, or 255 to power the PHY down:
                                   0/1 10 Mbit/s half/full, 2/3 100 Mbit/s half/full,
                                   4-7 auto-negotiation (+ full duplex 5, 7; + 100 Mbit/s 6, 7),
                                   8/9 1000 Mbit/s half/full, 10/11 auto-negotiation with 1000 Mbit/s
                                   (+ full duplex 11); 0-3, 8 and 9 are forced modes */
  int32_t advertise;         /*  8: 0x01 10 half, 0x02 10 full, 0x04 100 half, 0x08 100 full,
                                   0x10 1000 half, 0x20 1000 full */
  uint8_t masterValue;       /* 12: 1 master, 0 slave; only with manualMasterSlave */
  uint8_t manualMasterSlave; /* 13: 1 sets the 1000BASE-T master/slave role by hand */
  uint8_t reserved[2];       /* 14 */
} ZyTarn301_MediaType_T;

/* Port control settings. A 16-bit field of 0xFFFF and a 32-bit field of -1
 * leave their setting unchanged; a flag field takes its bit 0. */
typedef struct ZyTarn301_PortConfig_T {
  int32_t port;           /*  0: 0, 1 or 255 (both) */
  uint16_t phyReset;      /*  4: not 0: reset the PHY first */
  uint16_t linkPoll;      /*  6: link polling of the tester, shared by both ports */
  uint16_t measureHigh;   /*  8 */
  uint16_t measureLow;    /* 10 */
  uint16_t portCtlA;      /* 12 */
  uint16_t flowControl;   /* 14: pause-frame flow control; also used by ZyTarn301_SetSFP */
  uint16_t rxDI;          /* 16: as ZyTarn301_SetRxDI */
  uint16_t portWordFlag;  /* 18: bit 31 of the port word; also used by ZyTarn301_SetSFP */
  int32_t portWordValue;  /* 20: bits 30-0 of the port word */
  uint16_t offsetBytes;   /* 24: 0, 4, ... 24 or 0xFFFC (-4); any other value sets the offset flag */
  uint16_t txCtl2;        /* 26: 0-3 */
  uint8_t portCtl801;     /* 28: 0-3, ZyTarn-801 only; always applied */
  uint8_t reserved[3];    /* 29 */
} ZyTarn301_PortConfig_T;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZyTarn301_MediaType_T) == 16, "ZyTarn301_MediaType_T");
static_assert(sizeof(ZyTarn301_PortConfig_T) == 32, "ZyTarn301_PortConfig_T");
#else
_Static_assert(sizeof(ZyTarn301_MediaType_T) == 16, "ZyTarn301_MediaType_T");
_Static_assert(sizeof(ZyTarn301_PortConfig_T) == 32, "ZyTarn301_PortConfig_T");
#endif

/* Sets the port's media and restarts its link (about 400 ms). 0 for port 255
 * or when a command could not be sent; an unknown media code changes
 * nothing and gives 1. */
ZYTARN_API int32_t ZyTarn301_SetMediaType(ZyTarn301_MediaType_T media);
/* Crossover mode of port 0 or 1: 0 MDI, 1 automatic, 2 MDI-X. A change of
 * mode restarts auto-negotiation and waits 1 s. */
ZYTARN_API void ZyTarn301_SetAutoMDIX(int32_t port, uint16_t mode);
/* Port 0, 1 or 255 (both; 1 only when both succeeded). */
ZYTARN_API int32_t ZyTarn301_PortConfig(ZyTarn301_PortConfig_T config);
/* regAndSelector: PHY register in bits 15-0, page selector in bits 31-16
 * (0xFFFF none). Each value arrives as an EventPhyRead event (port,
 * register, value). Port 0, 1 or 255 (Port A first). A read that gets no
 * answer reports EventDeviceLost (value 254) and gives 0. */
ZYTARN_API int32_t ZyTarn301_ReadPHY(int32_t port, uint32_t regAndSelector);
/* regAndValue: PHY register in bits 31-16, value in bits 15-0; selector in
 * bits 15-0 of selector (0xFFFF none). Port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_WritePHY(int32_t port, uint32_t regAndValue, uint32_t selector);
/* Diagnostics: write PHY register 2 of Port A and the flash identity to the
 * debug log and standard error. */
ZYTARN_API int32_t ZyTarn301_T1(void);
ZYTARN_API int32_t ZyTarn301_T2(void);


/* ---- Transmit streams and transmission ----------------------------------- */

/* Ports are 0 (Port A), 1 (Port B) or, where a comment says so, 255 for both
 * (Port A first). Everything here except ZyTarn301_SetTxGap works only in
 * packet-generator mode and returns 0 in any other. */

#pragma pack(push, 1)

/* One stream entry: its settings words and its frame template. */
typedef struct ZyTarn301_TxPktEntry_T {
  int32_t port;             /*  0: 0, 1 or 255 */
  uint32_t entry;           /*  4: 0..63 */
  uint32_t gapBits;         /*  8: inter-frame gap in bit times */
  uint32_t gap2Bits;        /* 12: second gap in bit times */
  int32_t packetCount;      /* 16: all of w0 when E0 bit 12 is set, else its high half */
  uint16_t packetCountLow;  /* 20: low half of w0 when E0 bit 12 is clear */
  uint8_t w1Nibble;         /* 22: w1 bits 31-28 */
  uint8_t w1Flag27;         /* 23: w1 bit 27; 2 sets w2 bit 29 instead */
  uint8_t w1Flag26;         /* 24 */
  uint8_t errorEnable;      /* 25: w1 bit 15 */
  uint8_t errorType;        /* 26: 0 none, 1 CRC, 2 dribble bits, 3 alignment */
  uint8_t w1Flag14;         /* 27 */
  uint8_t w1Flag24;         /* 28 */
  uint8_t w1Flag23;         /* 29 */
  uint16_t frameLength;     /* 30: frame length without the FCS */
  uint16_t nextEntry;       /* 32: the entry that follows in the chain */
  uint16_t streamId;        /* 34 */
  uint16_t streamId2;       /* 36 */
  uint16_t modifierA;       /* 38: 1, 2 or 3 */
  uint16_t modifierB;       /* 40 */
  uint16_t modifierC;       /* 42 */
  uint16_t modifierCountA;  /* 44 */
  uint16_t modifierCountB;  /* 46 */
  uint16_t modifierStep;    /* 48 */
  uint16_t templateLength;  /* 50: frame bytes to load; at most 16,384 (2,048 on the ZyTarn-801) */
  uint8_t frame[16384];     /* 52: template in wire order */
} ZyTarn301_TxPktEntry_T;

/* One setting changed across the entries of a port. */
typedef struct ZyTarn301_ModifyEntry_T {
  int32_t port;         /* 0: 0, 1 or 255 */
  int32_t field;        /* 4: 0..11 */
  uint16_t values[512]; /* 8: per entry; only 0..63 are used; 0xFFFF leaves the entry alone */
} ZyTarn301_ModifyEntry_T;

/* Transmit configuration of a port. A byte of 0xFF and a 32-bit value of -1
 * leave their setting unchanged. Host programs pass the record as its seven
 * 32-bit words to ZyTarn301_FillTxPkt_TxConfig. */
typedef struct ZyTarn301_TxConfig_T {
  int32_t port;             /*  0: 0, 1 or 255 */
  uint8_t transmitEnable;   /*  4: E0 bit 11; on the ZyTarn-801 also the port's enable bit, always written */
  uint8_t e0Bit10;          /*  5 */
  uint8_t e0Bit9;           /*  6 */
  uint8_t e0Bit8;           /*  7 */
  uint8_t e0High;           /*  8: E0 bits 7-4 */
  uint8_t e0Low;            /*  9: E0 bits 3-0 */
  uint8_t f4Bit27;          /* 10 */
  uint8_t f4Bit26;          /* 11 */
  uint8_t f4Bit15;          /* 12 */
  uint8_t f4Bit13;          /* 13 */
  uint8_t f4Bit14;          /* 14 */
  uint8_t lengthAdjust;     /* 15: F4 bit 10; 1 makes the ZyTarn-801 add 2 to frameLength */
  uint8_t ecBit0;           /* 16 */
  uint8_t ecBit1;           /* 17 */
  uint8_t ecBit2;           /* 18 */
  uint8_t fullPacketCount;  /* 19: E0 bit 12, packetCount fills all of w0 */
  int32_t e8High;           /* 20: E8 bits 31-16 */
  int32_t e8Low;            /* 24: E8 bits 15-0 */
} ZyTarn301_TxConfig_T;

/* The host transmit addresses of a port. */
typedef struct ZyTarn301_HostTxConfig_T {
  int32_t port;     /*  0: 0, 1 or 255 */
  uint8_t mac1[6];  /*  4: wire order */
  uint8_t mac2[6];  /* 10: wire order */
} ZyTarn301_HostTxConfig_T;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZyTarn301_TxPktEntry_T) == 16436, "ZyTarn301_TxPktEntry_T");
static_assert(sizeof(ZyTarn301_ModifyEntry_T) == 1032, "ZyTarn301_ModifyEntry_T");
static_assert(sizeof(ZyTarn301_TxConfig_T) == 28, "ZyTarn301_TxConfig_T");
static_assert(sizeof(ZyTarn301_HostTxConfig_T) == 16, "ZyTarn301_HostTxConfig_T");
#else
_Static_assert(sizeof(ZyTarn301_TxPktEntry_T) == 16436, "ZyTarn301_TxPktEntry_T");
_Static_assert(sizeof(ZyTarn301_ModifyEntry_T) == 1032, "ZyTarn301_ModifyEntry_T");
_Static_assert(sizeof(ZyTarn301_TxConfig_T) == 28, "ZyTarn301_TxConfig_T");
_Static_assert(sizeof(ZyTarn301_HostTxConfig_T) == 16, "ZyTarn301_HostTxConfig_T");
#endif

/* Loads one entry's settings words and frame template. Port 255 loads both
 * ports even when the first fails. 1 when every write succeeded. */
ZYTARN_API int32_t ZyTarn301_FillTxPkt_Addentry(ZyTarn301_TxPktEntry_T entry);
/* Changes one setting of every entry whose value is not 0xFFFF. Port 255
 * stops at the first failing port. */
ZYTARN_API int32_t ZyTarn301_FillTxPkt_ModifyEntry(ZyTarn301_ModifyEntry_T change);
/* The seven 32-bit words of a ZyTarn301_TxConfig_T: the port, bytes 4-7,
 * 8-11, 12-15 and 16-19 (each word holds its first byte in its low 8 bits)
 * and the two E8 values. Port 255 stops at the first failing port. */
ZYTARN_API int32_t ZyTarn301_FillTxPkt_TxConfig(int32_t port, uint32_t bytes4to7, uint32_t bytes8to11,
                                                uint32_t bytes12to15, uint32_t bytes16to19, int32_t e8High,
                                                int32_t e8Low);
/* The entry range of a run (low 16 bits first entry, high 16 bits last) and
 * its frame count (countHigh: bits 47-32). Port 0 or 1. */
ZYTARN_API int32_t ZyTarn301_StartTxConfig(int32_t port, uint32_t entryRange, uint32_t countHigh, uint32_t countLow,
                                           int32_t reserved);
/* Port 0 or 1: as ZyTarn301_StartTxConfig, then starts the port when that
 * succeeded. Port 255: starts both ports with what their last
 * ZyTarn301_StartTxConfig set. Run commands do not wait for a reply. */
ZYTARN_API int32_t ZyTarn301_StartTxPkt(int32_t port, uint32_t entryRange, uint32_t countHigh, uint32_t countLow,
                                        int32_t reserved);
/* Port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_StopTxPkt(int32_t port);
ZYTARN_API int32_t ZyTarn301_PauseTxPkt(int32_t port);
ZYTARN_API int32_t ZyTarn301_ResumeTxPkt(int32_t port);
/* The tester's global inter-frame gap: min(gap & 0xFF, 15). Any mode. */
ZYTARN_API int32_t ZyTarn301_SetTxGap(int32_t gap);
/* Port 0, 1 or 255 (stops at the first failing port). */
ZYTARN_API int32_t ZyTarn301_SetHostTxConfiguration(ZyTarn301_HostTxConfig_T config);


/* ---- Counters and stream counters ---------------------------------------- */

/* Ports are 0 (Port A), 1 (Port B) or, where a comment says so, 255 for both.
 * The library polls the tester's counters about once a second; the reads
 * hand out copies of its latest records. */

#pragma pack(push, 1)

/* Receive stream counting of a port (passed by value; matchValue is
 * unaligned). */
typedef struct ZyTarn301_RxStreamSetup_T {
  int32_t port;         /*  0: 0, 1 or 255 */
  uint8_t mode;         /*  4: 0..12; any other value turns counting off */
  int32_t matchValue;   /*  5: masked by the mode's mask */
  uint8_t streamBlocks; /*  9: 1: 64 streams, 2: 128 streams, else 32 streams */
  uint8_t variant;      /* 10: mode 3 only: 0 or other */
  int32_t range[4];     /* 11: mode 10 only: two ranges (from, to) */
  uint8_t flag4;        /* 27: bit 0 selects the compact record layout (not for mode 9) */
} ZyTarn301_RxStreamSetup_T;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZyTarn301_RxStreamSetup_T) == 28, "ZyTarn301_RxStreamSetup_T");
#else
_Static_assert(sizeof(ZyTarn301_RxStreamSetup_T) == 28, "ZyTarn301_RxStreamSetup_T");
#endif

/* The port's latest counter values (port 0 or 1). */
ZYTARN_API int32_t ZyTarn301_ReadCounterStatistics(int32_t port, ZyTarn301_PortCounters_T* out);
/* The change of every counter over the last poll (port 0 or 1). */
ZYTARN_API int32_t ZyTarn301_ReadCounterRate(int32_t port, ZyTarn301_PortCounters_T* out);
/* 0 for a null pointer. */
ZYTARN_API int32_t ZyTarn301_ReadInnerCounterStatistics(ZyTarn301_Inner_Counter_T* out);
/* Clears the port's counters in the tester (port 0, 1 or 255) and zeroes the
 * library's latest values; the rates stay. 0 when the tester did not answer
 * (that port's values then stay too). */
ZYTARN_API int32_t ZyTarn301_ClearCounterStatistics(int32_t port);
/* Clears every counter of the tester; the library's records stay. */
ZYTARN_API int32_t ZyTarn301_ClearAllCounterStatistics(void);
/* Clears the port's Rx stream counters and sets their counting mode (port
 * 0, 1 or 255; stops at the first failing port). Takes about 0.5 s a port. */
ZYTARN_API int32_t ZyTarn301_SetRxStreamCounterStatistics(ZyTarn301_RxStreamSetup_T setup);
/* One stream's counters: port 0 or 1, Tx stream 0..63, Rx stream 0..127,
 * VLAN-id report 0..127. */
ZYTARN_API int32_t ZyTarn301_ReadTXStreamCounterStatistics(int32_t port, int32_t stream,
                                                            ZyTarn301_TxStreamCounter_T* out);
ZYTARN_API int32_t ZyTarn301_ReadRXStreamCounterStatistics(int32_t port, int32_t stream,
                                                            ZyTarn301_RxStreamCounter_T* out);
ZYTARN_API int32_t ZyTarn301_ReadVIDStreamCounterStatistics(int32_t port, int32_t index,
                                                            ZyTarn301_RXVID_Report_T* out);
/* Clear the tester's stream counters and the library's tables (port 0, 1 or
 * 255): all of them, Tx, Rx, or the VLAN-id reports. */
ZYTARN_API int32_t ZyTarn301_ClearStreamCounterStatistics(int32_t port);
ZYTARN_API int32_t ZyTarn301_ClearTxStreamCounterStatistics(int32_t port);
ZYTARN_API int32_t ZyTarn301_ClearRxStreamCounterStatistics(int32_t port);
ZYTARN_API int32_t ZyTarn301_ClearVIDStreamCounterStatistics(int32_t port);

/* ---- Port services --------------------------------------------------------- */

/* Ports are 0 (Port A), 1 (Port B) or, where a comment says so, 255 for both
 * (Port A first). */

/* The operating mode 0-5 of the port (0, 1 or 255). */
ZYTARN_API int32_t ZyTarn301_SetLoopback(int32_t port, int32_t mode);
/* Receive bit-error test on (enable not 0) or off; packet-generator mode
 * only; port 0, 1 or 255 (stops at the first failing port). */
ZYTARN_API int32_t ZyTarn301_SetRxBERT(int32_t port, int32_t enable, int32_t reserved);
/* Requests the port's oscillator measurement (port 0, 1 or 255); it arrives
 * as EventMeasuredValue. A link status request goes first. */
ZYTARN_API int32_t ZyTarn301_ReadOSCValue(int32_t port);
/* SFP setting 0-2 of the port (0, 1 or 255), applied by a worker in about
 * 2 s a port, which reports EventNotice (port, 2, 0) twice a port and ends
 * with EventNotice (port, 2, 1). 1 once the worker started; 0 for a setting
 * above 2. */
ZYTARN_API int32_t ZyTarn301_SetSFP(int32_t port, int32_t setting);
/* The port's SFP status: 0, 1 or 2, or -1 (unknown status, or the PHY did
 * not answer). */
ZYTARN_API int32_t ZyTarn301_GetSFPStatus(int32_t port);
/* Host transmission mode of port 0 or 1 (low byte of mode); switches to
 * packet-generator mode when needed. */
ZYTARN_API int32_t ZyTarn301_EnableTxSend(int32_t port, int32_t mode, int32_t reserved1, int32_t reserved2,
                                          int32_t reserved3);
/* Sends one frame (1 to 16,000 bytes) out of port 0 or 1; the caller's
 * frame is not changed. In a frame longer than 12 bytes the two low bits of
 * the first source-address byte select the port (01 Port A, 10 Port B). */
ZYTARN_API int32_t ZyTarn301_TxSend(int32_t port, const uint8_t* frame, int32_t length);
/* Tiny-gap value (low byte) of the port (0, 1 or 255). */
ZYTARN_API int32_t ZyTarn301_TinyGAP(int32_t port, int32_t value);
/* Rx DI bit (bit 0 of value) of port 0 or 1; does not wait for the tester. */
ZYTARN_API int32_t ZyTarn301_SetRxDI(int32_t port, int32_t value);
/* 1 for capture queue 0, 1 or 2; changes nothing. */
ZYTARN_API int32_t ZyTarn301_PopCaptureBuffer(int32_t queue);

/* ---- Register access --------------------------------------------------- */

/* Kind-0 command with the caller's address/value pairs (count 1-32). On a
 * reply, all 2 x count words are overwritten with the reply's words. */
ZYTARN_API int32_t ZT3_GenRW(uint32_t count, int32_t* pairs);
/* Reads count registers (1-32); each address is replaced by its value. */
ZYTARN_API int32_t ZT3_GenR(uint32_t count, int32_t* addresses);
/* Sends count address/value pairs (1-32) as given: an address with bit 31
 * set reads that register, so one command may mix writes and reads. */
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

/* ---- SPI flash and downloads ------------------------------------------- */

/* The tester's FPGA configuration flash (2 MiB SPI NOR: 8,192 pages of 256
 * bytes, 32 sectors of 64 KiB), reached through the tester's USB Ethernet
 * adapter. Linux offers no driver for that path: every operation fails
 * until a bridge to the flash is installed. Not for use from two threads
 * at once. */

/* Opens the adapter's GPIO control, routes the SPI lines to the flash and
 * enables the SPI interface. */
ZYTARN_API int32_t ZyTarn3_EEProm_Init(void);
ZYTARN_API int32_t ZyTarn3_EEProm_ResetGpio(void);
/* GPIO lines off, SPI interface off, GPIO control closed. */
ZYTARN_API int32_t ZyTarn3_EEProm_Shutdown(void);
ZYTARN_API int32_t ZyTarn3_EEProm_write_enable(void);
ZYTARN_API int32_t ZyTarn3_EEProm_write_disable(void);
ZYTARN_API int32_t ZyTarn3_EEProm_Read_Status(uint8_t* status);
ZYTARN_API int32_t ZyTarn3_EEProm_Write_Status(uint8_t status);
ZYTARN_API int32_t ZyTarn3_EEProm_Read_Id(uint8_t* manufacturer, uint8_t* memory_type, uint8_t* capacity);
/* Erases 64-KiB sector 0..31 and waits for the end (up to about 10 s); 0
 * when the flash refuses it (protected) or stays busy. */
ZYTARN_API int32_t ZyTarn3_EEProm_Sector_Erase(int32_t sector);
/* Starts erasing the whole flash; 1 only when the erase ended within a
 * short poll, which a real chip erase (many seconds) does not. */
ZYTARN_API int32_t ZyTarn3_EEProm_Chip_Erase(void);
/* Read length (0..65,535) bytes from address; the range must lie inside
 * the flash. */
ZYTARN_API int32_t ZyTarn3_EEProm_Read(uint8_t* buffer, int32_t address, int32_t length);
ZYTARN_API int32_t ZyTarn3_EEProm_Fastread(uint8_t* buffer, int32_t address, int32_t length);
/* Programs up to 256 bytes (a longer length programs 256) at page x 256;
 * pages above 8,191 are refused without touching the flash. */
ZYTARN_API int32_t ZyTarn3_EEProm_Page_Prog(uint16_t page, const uint8_t* buffer, int32_t length);

/* EventFpgaProgress: u16 status at byte 16, u16 percent at byte 18. A
 * download that started ends with exactly one FpgaProgressFinished; its
 * percent is 100 unless FpgaProgressFailed came just before it. */
enum ZyTarn301_FpgaProgressStatus {
  FpgaProgressDone = 0,        /* programming ended (also after a terminate request); percent 100 */
  FpgaProgressProgramming = 2, /* percent of the pages programmed; at most once a second */
  FpgaProgressErasing = 4,     /* once a second for 60 s after the chip erase; percent 0 */
  FpgaProgressFinished = 6,    /* the download's last event */
  FpgaProgressFailed = 7       /* the flash failed (erase, a page, the adapter); percent reached */
};

/* Writes the FPGA image file ("POF" or 55 AA 55 AA) into the flash on a
 * worker thread that reports EventFpgaProgress. The image is checked
 * before anything is erased; its size and SHA-256 go to the debug log.
 * 1 when the download started; 0 for a file that cannot be read or
 * written, while another download runs, or without a way to the flash.
 * flag is kept and has no effect. Stops the counter poll. */
ZYTARN_API int32_t ZyTarn301_SYS_DownloadFPGA(const char* path, uint8_t flag);
ZYTARN_API int32_t ZyTarn301_SYS_DownloadFPGAW(const wchar_t* path, int32_t unused);
/* Asks a running download to stop after its current page: 1 when the
 * request was set now, 0 when it was already set. */
ZYTARN_API int32_t ZyTarn301_SYS_DownloadFPGA_Terminate(void);
/* Firmware goes through the ZyTarn-801's USB controller: 1 when its
 * download started (EventFirmwareProgress follows), else 0. */
ZYTARN_API int32_t ZyTarn301_SYS_DownloadFirmwareW(const wchar_t* path);
ZYTARN_API int32_t ZyTarn301_SYS_DownloadFirmware(const char* path);

/* ---- Host integration (Linux) ------------------------------------------- */

/* A function the library calls about every 10 ms while it waits, and before
 * every tenth command it sends, so that a caller on a GUI thread can keep its
 * window responsive. NULL removes it. */
typedef void (*ZyTarn301_PumpHook)(void);
ZYTARN_API void ZyTarn301_SYS_SetPumpHook(ZyTarn301_PumpHook hook);

#ifdef __cplusplus
}
#endif

/* Receive capture, read-back and replay; emulated hosts. */
#include "ZyTarn301Capture.h"
#include "ZyTarn301Hosts.h"

#endif /* ZYTARN301API_H */
