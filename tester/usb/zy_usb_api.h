/* The USB controller exports of libZyTarn301API.so: the Zylooms
 * controllers (ZyRc5G_, ZyRc9A_, ZyRc6GW_), the ZyTarn-801's USB control
 * path (ZyTarn801_SYS_, ZT8_) and the ZyMini (ZyMini_).
 *
 * Results: 1 success, 0 failure unless an export says otherwise. Records
 * are packed byte arrays owned by the caller; multi-byte fields inside
 * them are little-endian. Records passed by value are the structs below. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "ZyTarn301API.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYRC5G_DEVICE_RC5G 1
#define ZYRC5G_DEVICE_RC9A 2
#define ZYRC5G_DEVICE_RC6GW 3
#define ZYRC5G_DEVICE_ZYTARN801 4

/* ZyRc5G_GetDllVersion writes at most this many bytes (text and its NUL). */
#define ZYRC5G_DLL_VERSION_SIZE 16

/* Download results. */
#define ZYRC5G_DOWNLOAD_STARTED 0
#define ZYRC5G_DOWNLOAD_BUSY 1
#define ZYRC5G_DOWNLOAD_NO_DEVICE 2
#define ZYRC5G_DOWNLOAD_BAD_PAD_FILE 3
/* The file or the image range was refused (a file no longer than its
 * 512-byte header, end < start, no image); nothing was sent. */
#define ZYRC5G_DOWNLOAD_REFUSED 4

/* Progress function kinds. */
#define ZYRC5G_PROGRESS_FIRMWARE 0
#define ZYRC5G_PROGRESS_FPGA 1
#define ZYRC5G_PROGRESS_PAD 2
#define ZYRC5G_PROGRESS_CLEAR_LOG 3
#define ZYRC5G_PROGRESS_FAILED 0xFF

/* (kind, percent, always 1) */
typedef void (*ZyRc5G_ProgressCallback)(int32_t kind, uint8_t* percent, int32_t length);

/* EEPROM block: bytes 0-1 word offset, 4-5 word count, 10-67 the 58 data
 * bytes. ZyRc5G_GetEeprom fills bytes 4-61 of its (62-byte or larger)
 * record with the reply's data. */
typedef struct { uint8_t bytes[72]; } ZyRc5G_EepromBlock;
typedef struct { uint8_t bytes[60]; } ZyRc5G_RunName;
typedef struct { uint8_t bytes[24]; } ZyRc5G_SysConfig;      /* bytes 0-21 are sent */
typedef struct { uint8_t bytes[64]; } ZyRc5G_Frame;          /* the whole command, code first */
typedef struct { uint8_t bytes[75]; } ZyRc5G_Task;           /* task number, selector, data */
typedef struct { uint8_t bytes[111]; } ZyRc6GW_Task;

typedef struct { uint8_t bytes[16]; } ZyMini_PortProperty;   /* bytes 0-13 are sent */
typedef struct { uint8_t bytes[32]; } ZyMini_SWTxConfig;
typedef struct { uint8_t bytes[48]; } ZyMini_LWTxConfig;
typedef struct { uint8_t bytes[20]; } ZyMini_EntryConfig;    /* bytes 0-17 are sent */
typedef struct { uint8_t bytes[64]; } ZyMini_WlanCommand;    /* bytes 0-61 are sent; byte 2 the wait in s (max 5) */
typedef struct { uint8_t bytes[28]; } ZyMini_AddressRecord;  /* two bytes, then six 4-byte addresses */

/* Selection, connection, the library's facts. */
ZYTARN_API int16_t ZyRc5G_SetDeviceType(int32_t type);
ZYTARN_API int16_t ZyTarn801_SYS_SetDeviceType(int32_t type);
ZYTARN_API int16_t ZyRc5G_SelectDevice(int32_t type);
ZYTARN_API int16_t ZyTarn801_SYS_SelectDevice(int32_t type);
ZYTARN_API int16_t ZyRc5G_ConnectToZyRc5GDevice(void);
ZYTARN_API int16_t ZyTarn801_SYS_ConnectToDevice(void);
ZYTARN_API int16_t ZyRc5G_FindZyRc5GDevice(void);
ZYTARN_API int16_t ZyTarn801_SYS_FindDevice(void);
ZYTARN_API void ZyRc5G_TerminateProcess(void);
ZYTARN_API void ZyTarn801_SYS_TerminateProcess(void);
ZYTARN_API int32_t ZyRc5G_Init(ZyRc5G_ProgressCallback progress);
ZYTARN_API int32_t ZyRc5G_GetDllVersion(char* text);
ZYTARN_API int16_t ZT8_GetSysVer(void);

/* Commands. */
ZYTARN_API int32_t ZyRc5G_ReadReg(int32_t address, uint32_t* value);
ZYTARN_API int32_t ZyRc5G_WriteToReg(int32_t address, uint32_t value);
ZYTARN_API int32_t ZyRc5G_GetSysInfo(uint8_t* block57);
ZYTARN_API int32_t ZyRc5G_GetLogNum(uint16_t* count);
ZYTARN_API int32_t ZyRc5G_GetEeprom(int32_t word_offset, int32_t word_count, uint8_t* record);
ZYTARN_API int32_t ZyRc5G_SetEeprom(ZyRc5G_EepromBlock record);
ZYTARN_API int32_t ZyRc5G_SetRunName(ZyRc5G_RunName name);
ZYTARN_API int32_t ZyRc5G_GetRunName(uint8_t* name60);
ZYTARN_API int32_t ZyRc5G_GetSysConfig(uint8_t* config22);
ZYTARN_API int32_t ZyRc5G_SetSysConfig(ZyRc5G_SysConfig config);
ZYTARN_API int32_t ZyRc5G_GetLog_SN(uint8_t* block64, int32_t log_number, int32_t block);
ZYTARN_API int32_t ZyRc5G_SendFrame(ZyRc5G_Frame frame);
ZYTARN_API int32_t ZyRc5G_GetFrame(int32_t code, uint8_t* reply68);
ZYTARN_API int32_t ZyRc5G_VCXO_SetAdjustPPM(uint16_t adjustment);
ZYTARN_API int32_t ZyRc5G_VCXO_GetAdjustPPM(void);
ZYTARN_API int32_t ZyRc5G_GetTask(uint8_t* task75, int32_t task, int32_t selector);
ZYTARN_API int32_t ZyRc9A_GetTask(uint8_t* task75, int32_t task, int32_t selector);
ZYTARN_API int32_t ZyRc6GW_GetTask(uint8_t* task111, int32_t task, int32_t selector);
ZYTARN_API int32_t ZyRc5G_SetTask(ZyRc5G_Task task);
ZYTARN_API int32_t ZyRc9A_SetTask(ZyRc5G_Task task);
ZYTARN_API int32_t ZyRc6GW_SetTask(ZyRc6GW_Task task);
ZYTARN_API int32_t ZyRc5G_GetLog(uint8_t* entry1210, int32_t log_number);
ZYTARN_API int32_t ZyRc9A_GetLog(uint8_t* entry1210, int32_t log_number);
ZYTARN_API int32_t ZyRc6GW_GetLog(uint8_t* entry1210, int32_t log_number);
ZYTARN_API int32_t ZyRc5G_ClearLog(void);
ZYTARN_API int32_t ZyRc5G_GetSystemInfo(uint8_t* record166);

/* Downloads. */
ZYTARN_API int32_t ZyRc5G_DownloadFPGA(const uint8_t* image, int32_t start, int32_t end);
ZYTARN_API int32_t ZyRc5G_DownloadFirmware(const wchar_t* path);
ZYTARN_API int32_t ZyRc5G_DownloadZyPAD(const char* path);
ZYTARN_API int32_t ZyTarn801_SYS_DownloadFPGA(const char* path);
ZYTARN_API int32_t ZyTarn801_SYS_DownloadFirmware(const char* path);

/* ZyMini. */
ZYTARN_API int32_t ZyMini_GetMediaConfig(uint8_t* config64);
ZYTARN_API int32_t ZyMini_SetMediaConfig(uint32_t value);
ZYTARN_API int32_t ZyMini_GetLinkStatus(uint32_t* status);
ZYTARN_API int32_t ZyMini_GetCounter(uint8_t* counters221, uint8_t port);
ZYTARN_API int32_t ZyMini_ClearCounter(uint16_t port);
ZYTARN_API int32_t ZyMini_SetSWTxConfig(ZyMini_SWTxConfig config);
ZYTARN_API int32_t ZyMini_SetLWTxConfig(ZyMini_LWTxConfig config);
ZYTARN_API int32_t ZyMini_StartTx(uint16_t port);
ZYTARN_API int32_t ZyMini_StopTx(uint16_t port);
ZYTARN_API int32_t ZyMini_SetPortProprety(ZyMini_PortProperty property);
ZYTARN_API int32_t ZyMini_SetEntryConfig(ZyMini_EntryConfig entry);
ZYTARN_API int32_t ZyMini_SendWlanCommand(ZyMini_WlanCommand command);
ZYTARN_API int32_t ZyMini_GetWlanMessageLength(uint16_t* length);
ZYTARN_API int32_t ZyMini_GetWlanMessageData(uint8_t* data, uint16_t length);
ZYTARN_API int32_t ZyMini_SetWlanAttenuation(uint16_t attenuation);
ZYTARN_API int32_t ZyMini_GetWlanAttenuation(uint16_t* attenuation);
ZYTARN_API int32_t ZyMini_RTTestInit(uint8_t value);
ZYTARN_API int32_t ZyMini_StartDHCPTest(void);
ZYTARN_API int32_t ZyMini_GetDHCPTestStatus(uint8_t* status2);
ZYTARN_API int32_t ZyMini_StopDHCPTest(void);
ZYTARN_API int32_t ZyMini_GetDHCPIPList(uint8_t* list1020);
ZYTARN_API int32_t ZyMini_ReleaseAllIP(void);
ZYTARN_API int32_t ZyMini_SetIP(ZyMini_AddressRecord addresses);
ZYTARN_API int32_t ZyMini_GetIPStatus(uint8_t* status26);
ZYTARN_API int32_t ZyMini_StopGetIP(void);
ZYTARN_API int32_t ZyMini_StartSessionTest(void);
ZYTARN_API int32_t ZyMini_GetSessionTestStatus(uint8_t* status4);
ZYTARN_API int32_t ZyMini_StopSessionTest(void);

#ifdef __cplusplus
}
#endif
