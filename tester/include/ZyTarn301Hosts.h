/* Part of ZyTarn301API.h; include that header. Emulated hosts on the tester's
 * ports: automatic answers (ARP, ICMP echo, IPv6 neighbour discovery), a DHCP
 * client per host, ping parameters and the router test. Each port carries up
 * to 64 hosts (index 0..63); an operation given a host index above 63 does
 * nothing and returns 0. */
#ifndef ZYTARN301_HOSTS_H
#define ZYTARN301_HOSTS_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* Addresses in network byte order. */
typedef struct ZyTarn301_AutoReply_T {
  uint32_t port;          /*  0: 0, 1 or 255 for both (low byte read) */
  uint32_t hostIndex;     /*  4: 0..63 (low byte read) */
  uint8_t ipv4[4];        /*  8 */
  uint8_t ipv4Mask[4];    /* 12 */
  uint8_t ipv4Gateway[4]; /* 16 */
  uint8_t mac[6];         /* 20 */
  uint8_t reserved[2];    /* 26 */
} ZyTarn301_AutoReply_T;

typedef struct ZyTarn301_PingConfig_T {
  uint32_t port;          /*  0: 0, 1 or 255 for both (low byte read) */
  uint32_t hostIndex;     /*  4: 0..63 (low byte read) */
  uint8_t targetIPv4[4];  /*  8 */
  uint8_t targetIPv6[16]; /* 12 */
  uint8_t count;          /* 28 */
  uint8_t timeout;        /* 29 */
  uint8_t interval;       /* 30 */
  uint8_t reserved;       /* 31 */
} ZyTarn301_PingConfig_T;

/* Read and written by ZyTarn301_RouterTest. Addresses in network byte
 * order, 16-bit numbers in host order. */
typedef struct ZyTarn301_RouterTest_T {
  uint8_t wanPort;            /*  0: 0 or 1 */
  uint8_t wanByDhcp;          /*  1: 1 = the library serves the DUT's WAN DHCP client */
  uint16_t wanDhcpTimeout;    /*  2: milliseconds */
  uint8_t dutWanIPv4[4];      /*  4: input, or given to the DUT by the library's DHCP server */
  uint8_t routerWanMac[6];    /*  8: written when the DUT answers the WAN ARP */
  uint16_t resultPort;        /* 14: UDP source port seen on the WAN side */
  uint8_t wanServerIPv4[4];   /* 16: the WAN emulated host */
  uint16_t serverUdpPort;     /* 20 */
  uint8_t wanServerMac[6];    /* 22 */
  uint8_t lanPort;            /* 28: 0 or 1 */
  uint8_t lanByDhcp;          /* 29: 1 = the LAN host gets its address from the DUT */
  uint16_t lanDhcpTimeout;    /* 30: milliseconds */
  uint8_t lanGatewayIPv4[4];  /* 32: input, or learnt by DHCP */
  uint8_t routerLanMac[6];    /* 36: input; also written when the DUT answers the LAN ARP */
  uint8_t lanHostIPv4[4];     /* 42: input, or learnt by DHCP */
  uint16_t lanHostUdpPort;    /* 46 */
  uint8_t lanHostMac[6];      /* 48 */
} ZyTarn301_RouterTest_T;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZyTarn301_AutoReply_T) == 28, "ZyTarn301_AutoReply_T");
static_assert(sizeof(ZyTarn301_PingConfig_T) == 32, "ZyTarn301_PingConfig_T");
static_assert(sizeof(ZyTarn301_RouterTest_T) == 54, "ZyTarn301_RouterTest_T");
#else
_Static_assert(sizeof(ZyTarn301_AutoReply_T) == 28, "ZyTarn301_AutoReply_T");
_Static_assert(sizeof(ZyTarn301_PingConfig_T) == 32, "ZyTarn301_PingConfig_T");
_Static_assert(sizeof(ZyTarn301_RouterTest_T) == 54, "ZyTarn301_RouterTest_T");
#endif

/* The host answers ARP, ICMP echo and neighbour solicitations for its
 * addresses. Port 255 starts it on both ports; other ports above 1 do
 * nothing. 1, or 0 for a host index above 63. */
ZYTARN_API int32_t ZyTarn301_StartAutoReply(ZyTarn301_AutoReply_T config);
ZYTARN_API int32_t ZyTarn301_StopAutoReply(int32_t port, int32_t host);

/* Asks for an IPv4 address by DHCP for the host and waits at most
 * waitSeconds (less once the host is bound), then copies the host's address
 * into Tarn_MyIPv4[host] and its server and gateway into Tarn_ServerIPv4
 * and Tarn_GatewayIPv4. Port 255 asks on both ports and exports the first
 * port bound (Port A when neither is). With no answer the exported values
 * are those the host had before. Returns 1 (also for a port above 1, which
 * does nothing), 0 for a host index above 63. */
ZYTARN_API int32_t ZyTarn301_AutoGetIPv4(int32_t port, int32_t host, int32_t waitSeconds);

/* Stores the host's ping parameters and sends an ARP request from the host
 * for its gateway. Port 255 for both. 1, or 0 for a host index above 63. */
ZYTARN_API int32_t ZyTarn301_StartPing(ZyTarn301_PingConfig_T config);
/* Do nothing; return 1. */
ZYTARN_API int32_t ZyTarn301_TxPing(ZyTarn301_PingConfig_T config);
ZYTARN_API int32_t ZyTarn301_TxARP(ZyTarn301_PingConfig_T config);

/* Checks that the DUT forwards a UDP flow from a host on the LAN port to a
 * server on the WAN port, serving the DUT's WAN DHCP client and getting the
 * LAN host's address by DHCP when asked. Blocks for the whole test and
 * writes its findings into *test. 1 when the flow arrived (resultPort
 * neither 0 nor 0xFFFF), 0 otherwise, when a DHCP wait ran out, for a bad
 * record or while another router test runs. */
ZYTARN_API int32_t ZyTarn301_RouterTest(ZyTarn301_RouterTest_T* test);

#ifdef __cplusplus
}
#endif

#endif
