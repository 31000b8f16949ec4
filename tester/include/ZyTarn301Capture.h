/* Part of ZyTarn301API.h; include that header. Receive capture, read-back,
 * replay and the host receive path of the tester's ports. */
#ifndef ZYTARN301_CAPTURE_H
#define ZYTARN301_CAPTURE_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* One emulated host as the host receive path takes it (103 meaningful
 * bytes, padded to 104). Addresses in network byte order. The fields from
 * ipv4 on belong to the library's host table and are ignored by
 * ZyTarn301_SetHostRxConfiguration. */
typedef struct ZyTarn301_HostRxConfig_T {
  uint32_t port;           /*   0: 0, 1 or 255 */
  uint8_t hostIndex;       /*   4: 0..63 */
  uint32_t hostFlags;      /*   5: host receive flags (bits 0, 1, 2, 4, 5) */
  uint8_t hostMac1[6];     /*   9: the host's MAC address */
  uint8_t hostMac2[6];     /*  15: second receive address */
  uint8_t hostBit8;        /*  21: receive enable */
  uint8_t ipv4[4];         /*  22 */
  uint8_t ipv4Mask[4];     /*  26 */
  uint8_t ipv4Gateway[4];  /*  30 */
  uint8_t ipv6[16];        /*  34 */
  uint8_t unused50[16];    /*  50 */
  uint8_t unused66[16];    /*  66 */
  uint8_t unused82[4];     /*  82 */
  uint8_t unused86[4];     /*  86 */
  uint8_t autoReply;       /*  90: the responder answers for this host */
  uint8_t dhcpServer[4];   /*  91: learnt from the acknowledgement */
  uint32_t dhcpXid;        /*  95 */
  uint8_t dhcpOffer;       /*  99 */
  uint8_t dhcpAck;         /* 100 */
  uint8_t dhcpActive;      /* 101 */
  uint8_t dhcpState;       /* 102 */
  uint8_t padding;         /* 103 */
} ZyTarn301_HostRxConfig_T;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZyTarn301_HostRxConfig_T) == 104, "ZyTarn301_HostRxConfig_T");
#else
_Static_assert(sizeof(ZyTarn301_HostRxConfig_T) == 104, "ZyTarn301_HostRxConfig_T");
#endif

/* Host receive addresses and flags of port 0, 1 or 255 (packet-generator
 * mode only). */
ZYTARN_API int32_t ZyTarn301_SetHostRxConfiguration(ZyTarn301_HostRxConfig_T config);
/* Host receive on (bit 0 of the port's 0x410000CC) or off; stopping waits
 * 50 ms. Port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_StartHostRx(int32_t port);
ZYTARN_API int32_t ZyTarn301_StopHostRx(int32_t port);

/* ---- Receive capture, SDFR filters and read-back ------------------------ */

/* Ports are 0 (Port A), 1 (Port B) or, where a comment says so, 255 for
 * both (Port A first; stops at the first failing port unless said
 * otherwise). Capture queues and buffers: 0 Port A, 1 Port B, 2 both. */

#pragma pack(push, 1)

/* SDFR filter registers of a port (116 bytes, passed by value). Addresses
 * are six bytes in wire order; the split words are (first & 0xFFF) << 16 |
 * (second & 0xFFF) where a comment says 12-bit, else first << 16 | second. */
typedef struct ZyTarn301_SDFRConfig_T {
  int32_t port;             /*   0: 0, 1 or 255 */
  uint8_t address50[6];     /*   4: 0x41000050 (bytes 0-1), 0x41000054 (bytes 2-5) */
  uint8_t address58[6];     /*  10: 0x41000058, 0x4100005C */
  uint8_t address60[6];     /*  16: 0x41000060, 0x41000064 */
  uint8_t address68[6];     /*  22: 0x41000068, 0x4100006C */
  uint16_t range70[2];      /*  28: 0x41000070, 12-bit halves */
  uint32_t word88;          /*  32: 0x41000088 */
  uint32_t word8C;          /*  36: 0x4100008C */
  uint32_t word80;          /*  40: 0x41000080 */
  uint32_t word84;          /*  44: 0x41000084 */
  uint16_t wordA4[2];       /*  48: 0x410000A4 */
  uint16_t wordA0[2];       /*  52: 0x410000A0 */
  uint8_t address150[6];    /*  56: 0x41000150, 0x41000154 */
  uint8_t address158[6];    /*  62: 0x41000158, 0x4100015C */
  uint8_t address160[6];    /*  68: 0x41000160, 0x41000164 */
  uint8_t address168[6];    /*  74: 0x41000168, 0x4100016C */
  uint16_t range74[2];      /*  80: 0x41000074, 12-bit halves */
  uint16_t range170[2];     /*  84: 0x41000170, 12-bit halves */
  uint32_t word178;         /*  88: 0x41000178 */
  uint32_t word17C;         /*  92: 0x4100017C */
  uint32_t word188;         /*  96: 0x41000188 */
  uint32_t word18C;         /* 100: 0x4100018C */
  uint32_t word180;         /* 104: 0x41000180 */
  uint32_t word184;         /* 108: 0x41000184 */
  uint32_t control;         /* 112: high half to bits 31-16 of 0x41000040, low half to those of 0x41000044 */
} ZyTarn301_SDFRConfig_T;

/* Capture trigger configuration of a port (passed by value). 28 bytes on a
 * 32-bit build; 32 bytes on amd64, where the pointer takes 8. */
typedef struct ZyTarn301_RxCaptureConfig_T {
  int32_t port;             /*  0: 0, 1 or 255 */
  uint32_t conditionA;      /*  4: trigger condition bits, first table */
  uint32_t conditionB;      /*  8: trigger condition bits, second table */
  uint32_t captureFlags;    /* 12: & 0x4F9FFF8F to 0x410000C8; bits 29, 28, 22, 21, 5 also steer 0x410000CC */
  uint16_t filterValue;     /* 16: 11 bits, used with captureFlags bit 28 */
  uint16_t filterMode;      /* 18: 2 bits, used with captureFlags bit 28 */
  uint8_t reserved[2];      /* 20 */
  uint16_t queueFlag;       /* 22: bit 0: the port keeps jumbo frames (pieces joined on read-back) */
  const wchar_t* name;      /* 24: NULL, or up to 199 characters; the library keeps a copy */
} ZyTarn301_RxCaptureConfig_T;

/* Forward header of a port's captured frames (24 bytes, passed by value). */
typedef struct ZyTarn301_ReplayConfig_T {
  int32_t port;             /*  0: 0, 1 or 255 */
  uint32_t replayControl;   /*  4: written unchanged to 0x410000C0 */
  uint8_t replayMac1[6];    /*  8: destination, wire order */
  uint8_t replayMac2[6];    /* 14: source, wire order */
  uint32_t replayWord;      /* 20: its bytes in memory order form the big-endian 0x410000C4 */
} ZyTarn301_ReplayConfig_T;

/* One captured frame. 28 bytes on a 32-bit build; 32 bytes on amd64, where
 * the pointer takes 8. In capture_buffer each record owns its data
 * (frameLength bytes allocated, dataLength of them filled). */
typedef struct ZyTarn301_PKTCAP_Content_S {
  uint32_t referenceWord;   /*  0: for a joined jumbo frame, that of its first piece */
  uint32_t frameLength;     /*  4 */
  int32_t dataLength;       /*  8: bytes held at data */
  uint32_t statusWord;      /* 12 */
  uint32_t infoWord;        /* 16 */
  uint32_t port;            /* 20: 0 or 1 */
  uint8_t* data;            /* 24 */
} ZyTarn301_PKTCAP_Content_S;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZyTarn301_SDFRConfig_T) == 116, "ZyTarn301_SDFRConfig_T");
static_assert(sizeof(ZyTarn301_RxCaptureConfig_T) == 24 + sizeof(void*), "ZyTarn301_RxCaptureConfig_T");
static_assert(sizeof(ZyTarn301_ReplayConfig_T) == 24, "ZyTarn301_ReplayConfig_T");
static_assert(sizeof(ZyTarn301_PKTCAP_Content_S) == 24 + sizeof(void*), "ZyTarn301_PKTCAP_Content_S");
#else
_Static_assert(sizeof(ZyTarn301_SDFRConfig_T) == 116, "ZyTarn301_SDFRConfig_T");
_Static_assert(sizeof(ZyTarn301_RxCaptureConfig_T) == 24 + sizeof(void*), "ZyTarn301_RxCaptureConfig_T");
_Static_assert(sizeof(ZyTarn301_ReplayConfig_T) == 24, "ZyTarn301_ReplayConfig_T");
_Static_assert(sizeof(ZyTarn301_PKTCAP_Content_S) == 24 + sizeof(void*), "ZyTarn301_PKTCAP_Content_S");
#endif

/* Capture events (host callback, length 60, time stamps 0):
 *   EventCaptureStatus: u16 queue at 16, u32 queue at 18, u16 count at 22
 *     (records in the queue's buffer after a read-back; frames waiting while
 *     forwarding instantly), u16 remaining at 24 (frames still to read back;
 *     0xFFFF while forwarding instantly), u32 frames handled since the
 *     previous status at 30. A read-back ends with one last status.
 *   EventCaptureFrame: u16 queue at 16, one ZyTarn301_PKTCAP_Content_S at
 *     18 (18..49 on amd64) whose data is valid during the call only. */

/* SDFR filter registers and control word of port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_SetSDFRConfiguration(ZyTarn301_SDFRConfig_T config);
/* SDFR enable of port 0 or 1: low half to bits 15-0 of 0x41000040, high
 * half to those of 0x41000044. The getter gives the kept value (0 for
 * another port). */
ZYTARN_API int32_t ZyTarn301_SetSDFREnable(int32_t port, uint32_t enable);
ZYTARN_API uint32_t ZyTarn301_GetSDFREnable(int32_t port);
/* Trigger conditions, capture flags and jumbo keeping of port 0, 1 or 255;
 * waits 100 ms. */
ZYTARN_API int32_t ZyTarn301_SetRxCaptureConfiguration(ZyTarn301_RxCaptureConfig_T config);
/* Forward every captured frame at once (flag bit 0 set) as EventCaptureFrame
 * events, or stop doing so. Port 0, 1 or 255 (255 also forwards into
 * queue 2). */
ZYTARN_API int32_t ZyTarn301_StartRxCaptureInstant_Forward(int32_t port, int32_t flag);
/* Starts a capture: mode 1 forwards instantly, mode 2 is fetched by the
 * library once count frames (or the tester's capture size for count 0) were
 * captured, other modes wait for ZyTarn301_StopRxCaptureNext. count: frames
 * to read back, 0 for all. 0 when frames of an earlier capture of the port
 * still wait. Port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_StartRxCapture(int32_t port, int32_t mode, uint16_t count);
/* Stops capturing (port 0, 1 or 255). */
ZYTARN_API int32_t ZyTarn301_StopRxCapture(int32_t port);
/* Ends the capture and empties the port's buffer (port 0, 1 or 255; 255
 * also empties queue 2). */
ZYTARN_API int32_t ZyTarn301_CancelRxCapture(int32_t port);
/* Stops a stored capture and reads back count frames (0: all) into the
 * port's buffer, which EventCaptureStatus events follow. Port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_StopRxCaptureNext(int32_t port, uint16_t count);
/* TAP mode only: capture mode 0-2 of port 0, 1 or 255. Ports in mode 2 are
 * left out of the counter poll. 0 when a port's capture is active. */
ZYTARN_API int32_t ZyTarn301_SetTapRxCaptureMode(int32_t port, int32_t mode);
/* Writes the address of queue 0, 1 or 2's record array (a
 * std::vector<ZyTarn301_PKTCAP_Content_S>, see capture_buffer below) into
 * *buffer. Read it only after the final EventCaptureStatus of its queue;
 * ZyTarn301_CopyCaptureRecords is safe at any time. */
ZYTARN_API int32_t ZyTarn301_ReadRxCaptureBuffer(uint8_t queue, void** buffer);
/* Records in queue 0, 1 or 2's buffer; -1 for another queue. */
ZYTARN_API int32_t ZyTarn301_CaptureRecordCount(int32_t queue);
/* Copies up to max records from index first of queue 0, 1 or 2's buffer
 * into out, under the buffer's lock. Their data go one after another into
 * data (data_capacity bytes) and each copied record's data points there;
 * with data NULL only the records are copied and their data is NULL.
 * Stops early at a record whose data does not fit. Returns the number of
 * records copied, -1 for a bad queue or argument. */
ZYTARN_API int32_t ZyTarn301_CopyCaptureRecords(int32_t queue, int32_t first, ZyTarn301_PKTCAP_Content_S* out,
                                                int32_t max, uint8_t* data, int32_t data_capacity);
/* VLAN exchange of replayed frames on (flag not 0) or off; port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_ExchangeVLAN(int32_t port, uint8_t flag);
/* Forward header registers of port 0, 1 or 255. */
ZYTARN_API int32_t ZyTarn301_ReplayPacketConfig(ZyTarn301_ReplayConfig_T config);
/* Read-back block size of port 0, 1 or 255 while its capture is idle:
 * mode 0 100 frames, 1 one, 2 ten, 3 twenty, 4 thirty, 5 sixty (others
 * become 0); writes one block command. 0 when a port was busy. */
ZYTARN_API int32_t ZyTarn301_ReplayPackets(int32_t port, uint16_t mode);

#ifdef __cplusplus
}

#include <vector>

/* The records of the three capture queues (0 Port A, 1 Port B, 2 both),
 * filled by the library's read-back. Read capture_buffer in place only
 * after the final EventCaptureStatus of its index: until then the library
 * may still append to it. ZyTarn301_CopyCaptureRecords copies safely at
 * any time. */
ZYTARN_API extern std::vector<ZyTarn301_PKTCAP_Content_S> capture_buffer[3];
#endif

#endif
