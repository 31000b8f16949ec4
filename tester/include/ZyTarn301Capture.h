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

#ifdef __cplusplus
}
#endif

#endif
