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
