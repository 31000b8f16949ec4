// The exported functions of the PoE load-test families: one line each,
// generated from the roster in ZyAPI_power.h; and the Kd test board's.
#include "groups.h"
#include "power_families.h"

// Arguments the roster names "unused" are accepted and ignored.
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace zy::fam {
namespace {

// A Kd request: the group's header (a port of the group held by this
// client needed), one send, then every held member's reply, each counted once.
template <class Lay>
int KdRequest(uint16_t code, uint16_t sub_code, uint32_t group, uint32_t length, Lay&& lay) {
  // A pending stop request ends the call with 0 before a buffer is made. The header comes next,
  // because a refused header also returns 0 and lay must not run for a request that will not be
  // sent.
  if (IsStopRequested()) return 0;
  auto request = RequestBuffer(length);
  // The group is cut to its low byte here and again in the wait, so the header and the replies
  // counted refer to the same group number.
  if (!BuildGroupHeader(request.data(), code, sub_code, uint8_t(group), GroupHeaderForm::kStrict)) return 0;
  // lay writes from byte 24 on, behind the header, and has to stay within length, the size the
  // buffer was requested with.
  lay(request.data());
  // The awaited reply code is the request's own code with the reply flag set, so a new Kd
  // operation needs no reply code of its own.
  return GroupSendAndWaitOnce(request.data(), request.size(), length, uint8_t(group),
                              uint16_t(code | wire::kReplyFlag));
}
using Kd = PoESecondSet;
// The value fills bytes 24 to 27 and the end mark bytes 28 and 29, which gives the 30 bytes.
int KdStartTest(uint32_t group, uint16_t sub_code, uint32_t value) {
  return KdRequest(Kd::kStartCode, sub_code, group, 30, [&](uint8_t* r) { PoELayouts::LongAndEnd(r, value); });
}

}  // namespace
}  // namespace zy::fam

using namespace zy;
using namespace zy::fam;

extern "C" {
// params and args arrive with their own parentheses, so each roster entry becomes a complete
// function that forwards to PowerOps for its family. An entry also instantiates the operation, so
// a family lacking a constant the operation reads fails to compile here.
#define ZY_DEFINE_POE_OP(F, suffix, op, params, args) \
  ZYAPI_EXPORT int Zy_##F##_##suffix params { return PowerOps<F>::op args; }
ZY_POE_ROSTER(ZY_DEFINE_POE_OP)
#undef ZY_DEFINE_POE_OP

ZYAPI_EXPORT int Zy_Kd_PoE_StartLoading(uint32_t group) {
  return KdRequest(2, 0, group, 30, [](uint8_t* r) { PoELayouts::Loading(r, true); });
}
ZYAPI_EXPORT int Zy_Kd_PoE_StopLoading(uint32_t group) {
  return KdRequest(2, 0, group, 30, [](uint8_t* r) { PoELayouts::Loading(r, false); });
}
// The unnamed second number is accepted but not used: the request is addressed by group alone. The
// same holds for the other Kd calls with an unnamed parameter.
ZYAPI_EXPORT int Zy_Kd_PoE_SetConfiguration(uint32_t group, uint32_t, ZyPoEConfiguration config) {
  return KdRequest(Kd::kConfigCode, kSubConfiguration, group, kPoEConfigurationLength,
                   [&](uint8_t* r) { PoELayouts::Configuration(r, config); });
}
// The value ends the 28-byte request at byte 27; this form carries no end mark.
ZYAPI_EXPORT int Zy_Kd_PoE_SetNormalSampleTestCfg(uint32_t group, uint32_t, uint32_t value) {
  return KdRequest(Kd::kConfigCode, kSubNormalSample, group, 28, [&](uint8_t* r) { StoreU32(r + 24, value); });
}
// Kd computes the connect code with the double-precision numerator, hence false.
ZYAPI_EXPORT int Zy_Kd_PoE_SetConnectTestCfg(uint32_t group, uint32_t, ZyPoEConnectTestCfg config) {
  return KdRequest(Kd::kConfigCode, kSubConnect, group, kPoEConnectLength,
                   [&](uint8_t* r) { PoELayouts::Connect(r, config, false); });
}
ZYAPI_EXPORT int Zy_Kd_PoE_SetDisconnectTestCfg(uint32_t group, uint32_t, ZyPoEDisconnectTestCfg config) {
  return KdRequest(Kd::kConfigCode, kSubDisconnect, group, kPoEConnectLength,
                   [&](uint8_t* r) { PoELayouts::Disconnect(r, config); });
}
// The length 74 and the flag true belong together: the tail puts its end mark at bytes 72 and 73.
ZYAPI_EXPORT int Zy_Kd_PoE_SetOverLoadTestCfg(uint32_t group, uint32_t, ZyPoEOverLoadTestCfg config) {
  return KdRequest(Kd::kConfigCode, kSubOverLoad, group, 74, [&](uint8_t* r) { PoELayouts::OverLoad(r, config, true); });
}
ZYAPI_EXPORT int Zy_Kd_PoE_SetShortCircuitTestCfg(uint32_t group, uint32_t, ZyPoEShortCircuitTestCfg config) {
  return KdRequest(Kd::kConfigCode, kSubShortCircuit, group, kPoEShortCircuitLength,
                   [&](uint8_t* r) { PoELayouts::ShortCircuit(r, config); });
}
ZYAPI_EXPORT int Zy_Kd_PoE_SetDynamicLoadingTestCfg(uint32_t group, uint32_t, ZyPoEDynamicLoadingTestCfg config) {
  return KdRequest(Kd::kConfigCode, kSubDynamicLoading, group, kPoEDynamicLoadingLength,
                   [&](uint8_t* r) { PoELayouts::DynamicLoading(r, config); });
}
// One start per test, by the sub-code of its configuration.
#define ZY_KD_START_TEST(test)                                                   \
  ZYAPI_EXPORT int Zy_Kd_PoE_Start##test##Test(uint32_t group, uint32_t value) { \
    return KdStartTest(group, kSub##test, value);                                \
  }
// The test name is pasted into both the function name and the kSub constant, so it must match a
// constant exactly. NormalSample, for example, starts with sub-code 257, the one its configuration
// uses.
ZY_KD_START_TEST(NormalSample)
ZY_KD_START_TEST(Connect)
ZY_KD_START_TEST(Disconnect)
ZY_KD_START_TEST(OverLoad)
ZY_KD_START_TEST(ShortCircuit)
ZY_KD_START_TEST(DynamicLoading)
#undef ZY_KD_START_TEST
ZYAPI_EXPORT int Zy_Kd_PoE_GetCalibrateReport(uint32_t group) {
  // The end mark follows the header directly at bytes 24 and 25; the layout leaves bytes 26 to 29
  // as the buffer came.
  return KdRequest(132, 0, group, 30, [](uint8_t* r) { StoreFFEE(r + 24); });
}
ZYAPI_EXPORT int Zy_Kd_PoE_EEPROMRead(uint32_t group, uint32_t, ZyPoEEepromRead read) {
  return KdRequest(224, 0, group, kPoEEepromReadLength, [&](uint8_t* r) { PoELayouts::EepromRead(r, read); });
}
// The 258 record bytes fill the request from byte 24 to its last byte, 281, so there is no room
// for an end mark.
ZYAPI_EXPORT int Zy_Kd_PoE_EEPROMWrite(uint32_t group, uint32_t, ZyPoEEepromWrite write) {
  return KdRequest(225, 0, group, kPoEEepromWriteLength, [&](uint8_t* r) { PoELayouts::EepromWrite(r, write); });
}
}
