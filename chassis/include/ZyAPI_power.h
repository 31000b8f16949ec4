// ZyAPI: the exports of the power module families: the PoE load-test
// modules Vz2LE1A_65, Vz2LE2, Vz2LE2A_20/35/45 and Vz2LE2T_20/35/45, the
// group-addressed PoE test board Kd and the networked power outlet Vz2WL1.
//
// PoE: every operation takes chassis, slot and port first and returns 1
// when the module acknowledged within 4 s, else 0: also when the port is
// unknown, of another card type, not locked by this client (BoardStatus
// and the EEPROM reads are exempt) or the library was stopped. Replies,
// reports and counters reach the host only through the message callback.
// Floats go out in tenths: SetConfiguration rounds the product to single
// precision and sends 16 bits (4.6 -> 46), the test records truncate the
// double product and send 32 bits (4.6 -> 45); a value that is not a
// number or whose product is out of range goes out as 0. Doubles go out
// big-endian.
//
// Zy_Vz2LE2_SetConfiguration returns as soon as the request is sent; its
// reply reaches only the callback. Since replies are matched by port and
// code, that late 0x8081 can end the wait of the next Vz2LE2 configuration
// request of the same port: leave it time to come first.
//
// Kd: every operation names a group (bound with Zy_SetupGroup) instead of
// a port; 1 when every port of the group that this client holds answered
// within 4 s, each port counted once; 0 for group 255, a group without
// such a port, a missing answer or stop.
//
// Vz2WL1 (outlet): the library keeps each outlet port's 581-byte
// configuration record (50 ports at most) and every record write sends
// the whole record. WARNING: since the module's own configuration is never
// read back, a record write overwrites the module's network settings,
// accounts and passwords with the library's record: the defaults until an
// operation changed them. The default accounts, passwords, contact address,
// DNS server and NTP server come from the environment (ZYAPI_OUTLET_USER1,
// ZYAPI_OUTLET_USER2, ZYAPI_OUTLET_PASSWORD1, ZYAPI_OUTLET_PASSWORD2,
// ZYAPI_OUTLET_EMAIL, ZYAPI_OUTLET_DNS as a dotted IPv4 address,
// ZYAPI_OUTLET_NTP) when a port's record is created; unset, they are empty
// (zero). They are never written to a log.
//
// Records are packed and passed by value in the caller's byte order.
//
// Included by ZyAPI.h once the other families' records are declared.
#if !defined(ZYAPI_POWER_H) && defined(ZY_FAMILY_ROSTER)
#define ZYAPI_POWER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct {
  float Tenths0, Tenths1;  // 16-bit tenths at 24 and 38
  uint16_t Word8, Word10, Word12;
  uint16_t Word16Switch;  // Word16 is sent only when this is nonzero
  uint16_t Word16, Word18, Word20, Word22, Word24, Word26;
  double Double28[4];
} ZyPoEConfiguration;

typedef struct {
  uint32_t Long0, Long4, Long8;
  uint16_t Word12;
  uint16_t ConnectValue;  // sent through the connect formula
  uint16_t Word16;
  double Double18, Double26;
  uint32_t Long34;
} ZyPoEConnectTestCfg;

typedef struct {
  uint32_t Long0[5];
  double Double20;
  uint32_t Long28[3];
} ZyPoEDisconnectTestCfg;

typedef struct {
  float Tenths0, Tenths4;
  uint32_t Long8[6];
  float Tenths32;
  uint32_t Long36;
  uint32_t Long40, Long44;  // not sent by Vz2LE1A_65
} ZyPoEOverLoadTestCfg;

typedef struct {
  uint32_t Long0, Long4;
  float Tenths8;
  double Double12;
  uint32_t Long20;
} ZyPoEShortCircuitTestCfg;

typedef struct {
  uint32_t Long0, Long4;
  float StepTenthsA[4], StepTenthsB[4];
  uint32_t StepLongA[4], StepLongB[4];
  uint32_t StepEnable[4];  // nonzero: bit i of the step mask
  uint32_t Long88;
  uint32_t Long96Switch;  // Long96 is sent only when this is nonzero
  uint32_t Long96, Long100;
} ZyPoEDynamicLoadingTestCfg;

typedef struct {
  uint8_t Bytes[16];
} ZyPoEEepromRead;

typedef struct {
  uint8_t Offset, Count;
  uint8_t Data[256];
} ZyPoEEepromWrite;

// The outlet settings of WriteConfig and PasteConfig.
typedef struct {
  uint16_t Word188, Word190;
  uint32_t Long192, Long196, Long200, Long540, Long576;
  uint32_t Unused24;
  uint32_t Long204;
  uint32_t Unused32;
  uint32_t AlarmFlags;  // bits 0-5: the six alarm enables
  double Threshold[6];
  uint8_t Unused88[8];
  uint32_t Notification;  // nonzero: 8
} ZyOutletConfigSettings;
#pragma pack(pop)

// ---- the PoE roster: X(family, export suffix, operation, parameters, arguments) ----
#define ZY_POE_OPS_COMMON(X, F)                                                                              \
  X(F, StartLoading, StartLoading, (ZY_PORT), (ZY_AT))                                                       \
  X(F, StopLoading, StopLoading, (ZY_PORT), (ZY_AT))                                                         \
  X(F, SetNormalSampleTestCfg, SetNormalSampleTestCfg, (ZY_PORT, uint32_t unused, uint32_t value),           \
    (ZY_AT, value))                                                                                           \
  X(F, StartNormalSampleTest, StartTest<257>, (ZY_PORT, uint32_t value), (ZY_AT, value))                     \
  X(F, StartConnectTest, StartTest<258>, (ZY_PORT, uint32_t value), (ZY_AT, value))                          \
  X(F, StartDisconnectTest, StartTest<259>, (ZY_PORT, uint32_t value), (ZY_AT, value))                       \
  X(F, StartOverLoadTest, StartTest<260>, (ZY_PORT, uint32_t value), (ZY_AT, value))                         \
  X(F, StartShortCircuitTest, StartTest<261>, (ZY_PORT, uint32_t value), (ZY_AT, value))                     \
  X(F, StartDynamicLoadingTest, StartTest<263>, (ZY_PORT, uint32_t value), (ZY_AT, value))                   \
  X(F, StopDynamicLoadingTest, StopDynamicLoadingTest, (ZY_PORT), (ZY_AT))                                   \
  X(F, StartCounterStatistics, StartCounter, (ZY_PORT, uint32_t interval), (ZY_AT, interval))                \
  X(F, StopCounterStatistics, StopCounterStatistics, (ZY_PORT), (ZY_AT))                                     \
  X(F, ReadCounterStatistics, ReadCounter, (ZY_PORT), (ZY_AT))                                               \
  X(F, BoardStatus, BoardStatus, (ZY_PORT), (ZY_AT))                                                         \
  X(F, GetSampleReport, GetSampleReport, (ZY_PORT), (ZY_AT))                                                 \
  X(F, DBGRead, DBGRead, (ZY_PORT, uint32_t unused, uint32_t target), (ZY_AT, target))                       \
  X(F, DownLoadFW, DownLoadName<14>, (ZY_PORT, uint32_t unused, ZyDownloadName name), (ZY_AT, name))         \
  X(F, DownLoadFPGA, DownLoadName<36>, (ZY_PORT, uint32_t unused, ZyDownloadName name), (ZY_AT, name))
// The full configuration forms.
#define ZY_POE_OPS_FULL(X, F)                                                                                  \
  X(F, SetConfiguration, SetConfiguration, (ZY_PORT, uint32_t unused, ZyPoEConfiguration config),             \
    (ZY_AT, config))                                                                                            \
  X(F, SetConnectTestCfg, SetConnectTestCfg, (ZY_PORT, uint32_t unused, ZyPoEConnectTestCfg config),          \
    (ZY_AT, config))                                                                                            \
  X(F, SetDisconnectTestCfg, SetDisconnectTestCfg, (ZY_PORT, uint32_t unused, ZyPoEDisconnectTestCfg config), \
    (ZY_AT, config))                                                                                            \
  X(F, SetOverLoadTestCfg, SetOverLoadTestCfg, (ZY_PORT, uint32_t unused, ZyPoEOverLoadTestCfg config),       \
    (ZY_AT, config))                                                                                            \
  X(F, SetShortCircuitTestCfg, SetShortCircuitTestCfg,                                                          \
    (ZY_PORT, uint32_t unused, ZyPoEShortCircuitTestCfg config), (ZY_AT, config))                              \
  X(F, SetDynamicLoadingTestCfg, SetDynamicLoadingTestCfg,                                                      \
    (ZY_PORT, uint32_t unused, ZyPoEDynamicLoadingTestCfg config), (ZY_AT, config))
// Families with an EEPROM.
#define ZY_POE_OPS_EEPROM(X, F)                                                                                  \
  X(F, ClearCounterStatistics, ClearCounterStatistics, (ZY_PORT), (ZY_AT))                                       \
  X(F, GetCalibrateReport, GetCalibrateReport, (ZY_PORT), (ZY_AT))                                               \
  X(F, EEPROMRead, EEPROMRead, (ZY_PORT, uint32_t unused, ZyPoEEepromRead read), (ZY_AT, read))                  \
  X(F, EEPROMWrite, EEPROMWrite, (ZY_PORT, uint32_t unused, ZyPoEEepromWrite write), (ZY_AT, write))             \
  X(F, 93C56_SetData, EepromSetData, (uint32_t u1, uint32_t u2, uint32_t u3, uint32_t index, uint32_t value),    \
    (index, value))                                                                                               \
  X(F, 93C56_Read, EepromRead, (ZY_PORT), (ZY_AT))                                                               \
  X(F, 93C56_Write, EepromWrite, (ZY_PORT, uint32_t first, uint32_t count), (ZY_AT, first, count))               \
  X(F, 93C56_ShowData, EepromShowData, (void), ())
// Vz2LE2's short forms: plain arguments, loads through the load table.
#define ZY_POE_OPS_SHORT(X, F)                                                                                     \
  X(F, SetConfiguration, SetConfigurationShort, (ZY_PORT, uint32_t unused, float value, uint32_t b1, uint32_t b2, \
    uint32_t b3), (ZY_AT, value, b1, b2, b3))                                                                      \
  X(F, SetConnectTestCfg, ThreeLongs<258>, (ZY_PORT, uint32_t unused, uint32_t a, uint32_t b, uint32_t c),         \
    (ZY_AT, a, b, c))                                                                                              \
  X(F, SetDisconnectTestCfg, ThreeLongs<259>, (ZY_PORT, uint32_t unused, uint32_t a, uint32_t b, uint32_t c),      \
    (ZY_AT, a, b, c))                                                                                              \
  X(F, SetOverLoadTestCfg, SetOverLoadShort,                                                                       \
    (ZY_PORT, uint32_t unused, float load1, float load2, uint32_t c, uint32_t d, uint32_t e, uint32_t g),         \
    (ZY_AT, load1, load2, c, d, e, g))                                                                             \
  X(F, SetShortCircuitTestCfg, SetShortCircuitShort, (ZY_PORT, uint32_t unused, uint32_t a, uint32_t b),          \
    (ZY_AT, a, b))                                                                                                 \
  X(F, SetDynamicLoadingTestCfg, SetDynamicLoadingShort,                                                           \
    (ZY_PORT, uint32_t unused, uint32_t a, uint32_t b, float load0, float load1, float load2, float load3,        \
     uint32_t level0, uint32_t level1, uint32_t level2, uint32_t level3, uint32_t enable0, uint32_t enable1,      \
     uint32_t enable2, uint32_t enable3, uint32_t c),                                                              \
    (ZY_AT, a, b, {load0, load1, load2, load3}, {level0, level1, level2, level3},                                  \
     {enable0, enable1, enable2, enable3}, c))

#define ZY_POE_FULL_FAMILY(X, F) ZY_POE_OPS_COMMON(X, F) ZY_POE_OPS_FULL(X, F) ZY_POE_OPS_EEPROM(X, F)
#define ZY_POE_ROSTER(X)                                                                                        \
  ZY_POE_FULL_FAMILY(X, Vz2LE1A_65) ZY_POE_OPS_COMMON(X, Vz2LE2) ZY_POE_OPS_SHORT(X, Vz2LE2)                    \
  ZY_POE_FULL_FAMILY(X, Vz2LE2A_20) ZY_POE_FULL_FAMILY(X, Vz2LE2A_35) ZY_POE_FULL_FAMILY(X, Vz2LE2A_45)        \
  ZY_POE_FULL_FAMILY(X, Vz2LE2T_20) ZY_POE_FULL_FAMILY(X, Vz2LE2T_35) ZY_POE_FULL_FAMILY(X, Vz2LE2T_45)

#define ZY_DECLARE_POE_OP(F, suffix, op, params, args) ZYAPI_EXPORT int Zy_##F##_##suffix params;
ZY_POE_ROSTER(ZY_DECLARE_POE_OP)
#undef ZY_DECLARE_POE_OP

// ---- Kd: group-addressed -------------------------------------------------------
ZYAPI_EXPORT int Zy_Kd_PoE_StartLoading(uint32_t group);
ZYAPI_EXPORT int Zy_Kd_PoE_StopLoading(uint32_t group);
ZYAPI_EXPORT int Zy_Kd_PoE_SetConfiguration(uint32_t group, uint32_t unused, ZyPoEConfiguration config);
ZYAPI_EXPORT int Zy_Kd_PoE_SetNormalSampleTestCfg(uint32_t group, uint32_t unused, uint32_t value);
ZYAPI_EXPORT int Zy_Kd_PoE_SetConnectTestCfg(uint32_t group, uint32_t unused, ZyPoEConnectTestCfg config);
ZYAPI_EXPORT int Zy_Kd_PoE_SetDisconnectTestCfg(uint32_t group, uint32_t unused, ZyPoEDisconnectTestCfg config);
ZYAPI_EXPORT int Zy_Kd_PoE_SetOverLoadTestCfg(uint32_t group, uint32_t unused, ZyPoEOverLoadTestCfg config);
ZYAPI_EXPORT int Zy_Kd_PoE_SetShortCircuitTestCfg(uint32_t group, uint32_t unused, ZyPoEShortCircuitTestCfg config);
ZYAPI_EXPORT int Zy_Kd_PoE_SetDynamicLoadingTestCfg(uint32_t group, uint32_t unused,
                                                    ZyPoEDynamicLoadingTestCfg config);
ZYAPI_EXPORT int Zy_Kd_PoE_StartNormalSampleTest(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_Kd_PoE_StartConnectTest(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_Kd_PoE_StartDisconnectTest(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_Kd_PoE_StartOverLoadTest(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_Kd_PoE_StartShortCircuitTest(uint32_t group, uint32_t value);
ZYAPI_EXPORT int Zy_Kd_PoE_StartDynamicLoadingTest(uint32_t group, uint32_t value);
// Sub-code 0 (the port-addressed families send 1).
ZYAPI_EXPORT int Zy_Kd_PoE_GetCalibrateReport(uint32_t group);
ZYAPI_EXPORT int Zy_Kd_PoE_EEPROMRead(uint32_t group, uint32_t unused, ZyPoEEepromRead read);
ZYAPI_EXPORT int Zy_Kd_PoE_EEPROMWrite(uint32_t group, uint32_t unused, ZyPoEEepromWrite write);

// ---- Vz2WL1: the power outlet ------------------------------------------------------
// Record writes: 0 when the port cannot be addressed, the library already
// keeps 50 other outlet ports, a value is refused or the module did not
// answer (the kept record is then unchanged).
ZYAPI_EXPORT int Zy_Vz2WL1_SetDataLogCfg(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                         uint32_t value);
ZYAPI_EXPORT int Zy_Vz2WL1_SetAlarmNotification(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                                uint32_t first, uint32_t second);
// Thresholds: 90 <= t1, t2 <= 300; t3, t4 <= 6; t5, t6 <= 850; NaN refused.
ZYAPI_EXPORT int Zy_Vz2WL1_SetAlarmThreshold(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                             uint32_t flags, double t1, double t2, double t3, double t4, double t5,
                                             double t6);
ZYAPI_EXPORT int Zy_Vz2WL1_SetDeviceCtrl(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                         uint32_t pair, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g);
ZYAPI_EXPORT int Zy_Vz2WL1_WriteConfig(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                       ZyOutletConfigSettings settings);
ZYAPI_EXPORT int Zy_Vz2WL1_PasteConfig(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                       ZyOutletConfigSettings settings);
// Stores the value into the kept record only (nothing is sent); 0 for a
// port that is not in the port list or when 50 others are kept.
ZYAPI_EXPORT int Zy_Vz2WL1_SyncAPI(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused, uint32_t value);
ZYAPI_EXPORT int Zy_Vz2WL1_ReadConfig(uint32_t chassis, uint32_t slot, uint32_t port);
ZYAPI_EXPORT int Zy_Vz2WL1_StartCounterStatistics(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t interval);
ZYAPI_EXPORT int Zy_Vz2WL1_StopCounterStatistics(uint32_t chassis, uint32_t slot, uint32_t port);
ZYAPI_EXPORT int Zy_Vz2WL1_BoardStatus(uint32_t chassis, uint32_t slot, uint32_t port);
ZYAPI_EXPORT int Zy_Vz2WL1_DBGRead(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused, uint32_t target);
// 24 + n bytes: a name of 36 or more characters goes without its terminating zero.
ZYAPI_EXPORT int Zy_Vz2WL1_DownLoadFW(uint32_t chassis, uint32_t slot, uint32_t port, uint32_t unused,
                                      ZyDownloadName name);

#ifdef __cplusplus
}
#endif

#endif  // ZYAPI_POWER_H and the other families
