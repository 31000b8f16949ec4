// The shared library's exports: every name of the list below resolves, and
// nothing else is defined in its dynamic symbol table.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Checks a shared library's exports from both sides: names that must resolve through the dynamic
// loader, and names that nm finds defined in its dynamic symbol table. Four constant arrays hold
// the expected names, and the three tests read them without changing them, so the tests may run in
// any order. One test pins the array lengths, one looks up each entry with dlsym, and one compares
// the merged arrays with nm's output. IsFamilyExport takes out of that last comparison the names
// that other test files answer for. A new export therefore needs either an entry here, with its
// count raised, or a prefix in IsFamilyExport.
const char* const kFunctions[] = {
    "Zy_SYS_Init",          "Zy_SYS_Init_API",        "Zy_SYS_FindZyServer",    "Zy_SYS_ConnectToServer",
    "Zy_SYS_StopProcess",   "Zy_SYS_TerminateProcess", "Zy_SYS_Sleep",          "Zy_SYS_GenPkt",
    "Zy_SYS_SaveDebugErrLog", "Zy_SYS_SaveAndClearDebugLog", "Zy_SYS_SetPumpHook",
};

// Port locking, groups, group commands, server queries.
const char* const kPortAndGroupFunctions[] = {
    "Zy_SetupPortStatus", "Zy_LockPortStatus", "Zy_ForceLockPortStatus", "Zy_UnLockPortStatus",
    "Zy_ForceUnLockPortStatus", "Zy_LockPortStatus_RdFile", "Zy_ForceLockPortStatus_RdFile",
    "Zy_UnLockPortStatus_RdFile", "Zy_ForceUnLockPortStatus_RdFile", "Zy_AutoUnlock_AllSelfLockedPortStatus",
    "Zy_SYS_ReconnectServer",
    "Zy_SYS_GetServerVersion",
    "Zy_SYS_TerminateServer",
    "Zy_SYS_QueryNumOfClient",
    "Zy_SYS_GetVerNum",
    "Zy_SYS_SstDHCPServerConfig",
    "Zy_SYS_StartDHCPServer",
    "Zy_SYS_StopDHCPServer",
    "Zy_TqFillTxPkt_AddEntry",
    "Zy_TqFillTxPkt_AddEntry2",
    "Zy_TqFillTxPkt_TxConfig",
    "Zy_TqStartTxPkt",
    "Zy_TqMassStartTxPkt",
    "Zy_TqSequenceStartTx",
    "Zy_MFillTxPkt",
    "Zy_TqSetStreamCounter",
    "Zy_TqLLDP_Config",
    "Zy_TqLLDP_Send",
    "Zy_PortConfig",
    "Zy_TqRxConfiguration_SetSDFR",
    "Zy_TqStartCapture",
    "Zy_StartTriggerCounter",
    "Zy_TqDownloadFPGA",
    "Zy_TqDownloadFW",
    "Zy_SetupGroup",
    "Zy_SetupGroup_RdFile",
    "Zy_CheckTxEnd",
    "Zy_StopTxPkt",
    "Zy_TqStopTxPkt",
    "Zy_PauseTxPkt",
    "Zy_TqPauseTxPkt",
    "Zy_ResumeTxPkt",
    "Zy_TqResumeTxPkt",
    "Zy_StopRxCapture",
    "Zy_TqStopRxCapture",
    "Zy_TqStopCapture",
    "Zy_StopCounterStatistics",
    "Zy_TqStopCounterStatistics",
    "Zy_ReadCounterStatistics",
    "Zy_TqReadCounterStatistics",
    "Zy_ClearCounterStatistics",
    "Zy_TqClearCounterStatistics",
    "Zy_StopTriggerCounter",
    "Zy_StopAutoARPReply",
    "Zy_TqStopAutoARPReply",
    "Zy_TqStopStreamCounter",
    "Zy_TqReadStreamCounter",
    "Zy_TqClearAllStreamCounter",
    "Zy_TqClearTxStreamCounter",
    "Zy_TqClearRx0StreamCounter",
    "Zy_TqClearRx1StreamCounter",
    "Zy_TqClearLatencyStreamCounter",
    "Zy_MPTStartLearning",
    "Zy_MPTStopLearning",
    "Zy_MPTStartTest",
    "Zy_MPTStopTest",
    "Zy_FillTxPkt",
    "Zy_Ping",
    "Zy_StartAutoARPReply",
    "Zy_ConnectRefresh",
    "Zy_LinkStatus",
    "Zy_TqLinkStatus",
    "Zy_BoardStatus",
    "Zy_TqBoardStatus",
    "Zy_Ping_Send",
    "Zy_Pingv6_Send",
    "Zy_GetRxQTrailer",
    "Zy_Tq93C56_Read",
    "Zy_MediaType",
    "Zy_TqMediaType",
    "Zy_TCL_MediaType",
    "Zy_StartTxPkt",
    "Zy_TqStopRxCaptureNext",
    "Zy_StartCounterStatistics",
    "Zy_TqStartCounterStatistics",
    "Zy_WritePhy",
    "Zy_ReadPhy",
    "Zy_DBGWrite",
    "Zy_DBGRead",
    "Zy_SetTimeStamp",
    "Zy_SetRxQTrailer",
    "Zy_TqSetRxQTrailer",
    "Zy_SetLoopBack",
    "Zy_PauseControl",
    "Zy_TqStartStreamCounter",
};

// The controller card families: 27 operations of Lmb200, 28 of each of
// Vz2S09, Vz2S10 and Vz2S10L, 30 of each of Vz2S8G and Vz2S8GL.
const char* const kControllerFunctions[] = {
    "Zy_Lmb200_93C56_Read",
    "Zy_Lmb200_93C56_SetData",
    "Zy_Lmb200_93C56_ShowData",
    "Zy_Lmb200_93C56_Write",
    "Zy_Lmb200_AlertConfig",
    "Zy_Lmb200_BoardStatus",
    "Zy_Lmb200_DBGRead",
    "Zy_Lmb200_DownLoadFW",
    "Zy_Lmb200_FanMode",
    "Zy_Lmb200_GlobalCmd_ClearTS",
    "Zy_Lmb200_GlobalCmd_MediaType",
    "Zy_Lmb200_GlobalCmd_PauseTx",
    "Zy_Lmb200_GlobalCmd_ResumeTx",
    "Zy_Lmb200_GlobalCmd_SingleMediaType",
    "Zy_Lmb200_GlobalCmd_StartTx",
    "Zy_Lmb200_GlobalCmd_StopTx",
    "Zy_Lmb200_LinkStatus",
    "Zy_Lmb200_ManualConfig",
    "Zy_Lmb200_ReadPhy",
    "Zy_Lmb200_SlotControl_Powerup",
    "Zy_Lmb200_SlotControl_Reserve",
    "Zy_Lmb200_SlotControl_Reset",
    "Zy_Lmb200_StartAutoARPReply",
    "Zy_Lmb200_StartCounterStatistics",
    "Zy_Lmb200_StopAutoARPReply",
    "Zy_Lmb200_StopCounterStatistics",
    "Zy_Lmb200_WritePhy",
    "Zy_Vz2S09_93C56_Read",
    "Zy_Vz2S09_93C56_SetData",
    "Zy_Vz2S09_93C56_ShowData",
    "Zy_Vz2S09_93C56_Write",
    "Zy_Vz2S09_AlertConfig",
    "Zy_Vz2S09_BoardStatus",
    "Zy_Vz2S09_DBGRead",
    "Zy_Vz2S09_DownLoadFPGA",
    "Zy_Vz2S09_DownLoadFW",
    "Zy_Vz2S09_FanMode",
    "Zy_Vz2S09_GlobalCmd_ClearTS",
    "Zy_Vz2S09_GlobalCmd_MediaType",
    "Zy_Vz2S09_GlobalCmd_PauseTx",
    "Zy_Vz2S09_GlobalCmd_ResumeTx",
    "Zy_Vz2S09_GlobalCmd_SingleMediaType",
    "Zy_Vz2S09_GlobalCmd_StartTx",
    "Zy_Vz2S09_GlobalCmd_StopTx",
    "Zy_Vz2S09_LinkStatus",
    "Zy_Vz2S09_ManualConfig",
    "Zy_Vz2S09_ReadPhy",
    "Zy_Vz2S09_SlotControl_Powerup",
    "Zy_Vz2S09_SlotControl_Reserve",
    "Zy_Vz2S09_SlotControl_Reset",
    "Zy_Vz2S09_StartAutoARPReply",
    "Zy_Vz2S09_StartCounterStatistics",
    "Zy_Vz2S09_StopAutoARPReply",
    "Zy_Vz2S09_StopCounterStatistics",
    "Zy_Vz2S09_WritePhy",
    "Zy_Vz2S10L_93C56_Read",
    "Zy_Vz2S10L_93C56_SetData",
    "Zy_Vz2S10L_93C56_ShowData",
    "Zy_Vz2S10L_93C56_Write",
    "Zy_Vz2S10L_AlertConfig",
    "Zy_Vz2S10L_BoardStatus",
    "Zy_Vz2S10L_DBGRead",
    "Zy_Vz2S10L_DownLoadFPGA",
    "Zy_Vz2S10L_DownLoadFW",
    "Zy_Vz2S10L_FanMode",
    "Zy_Vz2S10L_GlobalCmd_ClearTS",
    "Zy_Vz2S10L_GlobalCmd_MediaType",
    "Zy_Vz2S10L_GlobalCmd_PauseTx",
    "Zy_Vz2S10L_GlobalCmd_ResumeTx",
    "Zy_Vz2S10L_GlobalCmd_SingleMediaType",
    "Zy_Vz2S10L_GlobalCmd_StartTx",
    "Zy_Vz2S10L_GlobalCmd_StopTx",
    "Zy_Vz2S10L_LinkStatus",
    "Zy_Vz2S10L_ManualConfig",
    "Zy_Vz2S10L_ReadPhy",
    "Zy_Vz2S10L_SlotControl_Powerup",
    "Zy_Vz2S10L_SlotControl_Reserve",
    "Zy_Vz2S10L_SlotControl_Reset",
    "Zy_Vz2S10L_StartAutoARPReply",
    "Zy_Vz2S10L_StartCounterStatistics",
    "Zy_Vz2S10L_StopAutoARPReply",
    "Zy_Vz2S10L_StopCounterStatistics",
    "Zy_Vz2S10L_WritePhy",
    "Zy_Vz2S10_93C56_Read",
    "Zy_Vz2S10_93C56_SetData",
    "Zy_Vz2S10_93C56_ShowData",
    "Zy_Vz2S10_93C56_Write",
    "Zy_Vz2S10_AlertConfig",
    "Zy_Vz2S10_BoardStatus",
    "Zy_Vz2S10_DBGRead",
    "Zy_Vz2S10_DownLoadFPGA",
    "Zy_Vz2S10_DownLoadFW",
    "Zy_Vz2S10_FanMode",
    "Zy_Vz2S10_GlobalCmd_ClearTS",
    "Zy_Vz2S10_GlobalCmd_MediaType",
    "Zy_Vz2S10_GlobalCmd_PauseTx",
    "Zy_Vz2S10_GlobalCmd_ResumeTx",
    "Zy_Vz2S10_GlobalCmd_SingleMediaType",
    "Zy_Vz2S10_GlobalCmd_StartTx",
    "Zy_Vz2S10_GlobalCmd_StopTx",
    "Zy_Vz2S10_LinkStatus",
    "Zy_Vz2S10_ManualConfig",
    "Zy_Vz2S10_ReadPhy",
    "Zy_Vz2S10_SlotControl_Powerup",
    "Zy_Vz2S10_SlotControl_Reserve",
    "Zy_Vz2S10_SlotControl_Reset",
    "Zy_Vz2S10_StartAutoARPReply",
    "Zy_Vz2S10_StartCounterStatistics",
    "Zy_Vz2S10_StopAutoARPReply",
    "Zy_Vz2S10_StopCounterStatistics",
    "Zy_Vz2S10_WritePhy",
    "Zy_Vz2S8GL_93C56_Read",
    "Zy_Vz2S8GL_93C56_SetData",
    "Zy_Vz2S8GL_93C56_ShowData",
    "Zy_Vz2S8GL_93C56_Write",
    "Zy_Vz2S8GL_AlertConfig",
    "Zy_Vz2S8GL_BoardStatus",
    "Zy_Vz2S8GL_DBGRead",
    "Zy_Vz2S8GL_DownLoadFPGA1",
    "Zy_Vz2S8GL_DownLoadFPGA2",
    "Zy_Vz2S8GL_DownLoadFW",
    "Zy_Vz2S8GL_DownLoadPROM",
    "Zy_Vz2S8GL_FanMode",
    "Zy_Vz2S8GL_GlobalCmd_ClearTS",
    "Zy_Vz2S8GL_GlobalCmd_MediaType",
    "Zy_Vz2S8GL_GlobalCmd_PauseTx",
    "Zy_Vz2S8GL_GlobalCmd_ResumeTx",
    "Zy_Vz2S8GL_GlobalCmd_SingleMediaType",
    "Zy_Vz2S8GL_GlobalCmd_StartTx",
    "Zy_Vz2S8GL_GlobalCmd_StopTx",
    "Zy_Vz2S8GL_LinkStatus",
    "Zy_Vz2S8GL_ManualConfig",
    "Zy_Vz2S8GL_ReadPhy",
    "Zy_Vz2S8GL_SlotControl_Powerup",
    "Zy_Vz2S8GL_SlotControl_Reserve",
    "Zy_Vz2S8GL_SlotControl_Reset",
    "Zy_Vz2S8GL_StartAutoARPReply",
    "Zy_Vz2S8GL_StartCounterStatistics",
    "Zy_Vz2S8GL_StopAutoARPReply",
    "Zy_Vz2S8GL_StopCounterStatistics",
    "Zy_Vz2S8GL_WritePhy",
    "Zy_Vz2S8G_93C56_Read",
    "Zy_Vz2S8G_93C56_SetData",
    "Zy_Vz2S8G_93C56_ShowData",
    "Zy_Vz2S8G_93C56_Write",
    "Zy_Vz2S8G_AlertConfig",
    "Zy_Vz2S8G_BoardStatus",
    "Zy_Vz2S8G_DBGRead",
    "Zy_Vz2S8G_DownLoadFPGA1",
    "Zy_Vz2S8G_DownLoadFPGA2",
    "Zy_Vz2S8G_DownLoadFW",
    "Zy_Vz2S8G_DownLoadPROM",
    "Zy_Vz2S8G_FanMode",
    "Zy_Vz2S8G_GlobalCmd_ClearTS",
    "Zy_Vz2S8G_GlobalCmd_MediaType",
    "Zy_Vz2S8G_GlobalCmd_PauseTx",
    "Zy_Vz2S8G_GlobalCmd_ResumeTx",
    "Zy_Vz2S8G_GlobalCmd_SingleMediaType",
    "Zy_Vz2S8G_GlobalCmd_StartTx",
    "Zy_Vz2S8G_GlobalCmd_StopTx",
    "Zy_Vz2S8G_LinkStatus",
    "Zy_Vz2S8G_ManualConfig",
    "Zy_Vz2S8G_ReadPhy",
    "Zy_Vz2S8G_SlotControl_Powerup",
    "Zy_Vz2S8G_SlotControl_Reserve",
    "Zy_Vz2S8G_SlotControl_Reset",
    "Zy_Vz2S8G_StartAutoARPReply",
    "Zy_Vz2S8G_StartCounterStatistics",
    "Zy_Vz2S8G_StopAutoARPReply",
    "Zy_Vz2S8G_StopCounterStatistics",
    "Zy_Vz2S8G_WritePhy",
};

// Variables rather than functions. None of these names starts with Zy_, so IsFamilyExport never
// filters them out: the tables of the Tq, Gw, Vz and Yk models are all checked here, even where
// the functions of the same model are left to another test file.
const char* const kData[] = {
    "NUM_OF_CLIENT",
    "TqModule_eeprom_93c56",   "Vz2S09_eeprom_93c56",     "Vz2S8G_eeprom_93c56",     "Vz2S10_eeprom_93c56",
    "Vz2S8GL_eeprom_93c56",    "Vz2S10L_eeprom_93c56",    "Vz2LE2A_20_eeprom_93c56", "Vz2LE2A_35_eeprom_93c56",
    "Vz2LE2A_45_eeprom_93c56", "Vz2LE1A_65_eeprom_93c56", "Vz2LE2T_20_eeprom_93c56", "Vz2LE2T_35_eeprom_93c56",
    "Vz2LE2T_45_eeprom_93c56", "Tq761_eeprom_93c56",      "Tq781_eeprom_93c56",      "Tq751_eeprom_93c56",
    "Tq731_eeprom_93c56",      "Gw244GG_eeprom_93c56",    "Gw244GN_eeprom_93c56",    "Tq751L_eeprom_93c56",
    "Tq761L_eeprom_93c56",     "Tq781L_eeprom_93c56",     "Tq601_eeprom_93c56",      "Tq611_eeprom_93c56",
    "Tq621_eeprom_93c56",      "Tq661_eeprom_93c56",      "Tq671_eeprom_93c56",      "Tq681_eeprom_93c56",
    "Tq8812_eeprom_93c56",     "Tq871_eeprom_93c56",      "Tq881_eeprom_93c56",      "Tq8812L_eeprom_93c56",
    "Tq871L_eeprom_93c56",     "Tq881L_eeprom_93c56",     "Tq891_eeprom_93c56",      "Tq891L_eeprom_93c56",
    "Lmb200_eeprom_93c56",     "Yk2661_eeprom_93c56",     "Yk2671_eeprom_93c56",     "Yk2681_eeprom_93c56",
    "Yk2731_eeprom_93c56",     "Yk2735_eeprom_93c56",     "Yk2751_eeprom_93c56",     "Yk2761_eeprom_93c56",
    "Yk2781_eeprom_93c56",     "Yk2891_eeprom_93c56",     "Yk2Module_eeprom_93c56",
};

// The traffic-module families' functions, checked by their own tests.
bool IsFamilyExport(const std::string& name) {
  // rfind with position 0 can match only at the start of the name, so this is a prefix test. The
  // underscore after the model keeps models apart that begin alike: Zy_Tq751_ does not match a
  // name starting Zy_Tq751L_, which is why both are listed. It also leaves the general functions
  // alone: Zy_TqLinkStatus and Zy_Tq93C56_Read match no model and stay with
  // kPortAndGroupFunctions.
  for (const char* model : {"Gw244GG", "Gw244GN", "Tq601", "Tq611", "Tq621", "Tq661", "Tq671", "Tq681", "Tq731",
                            "Tq751", "Tq751L", "Tq761", "Tq761L", "Tq781", "Tq781L", "Tq871", "Tq871L", "Tq8812",
                            "Tq8812L", "Tq881", "Tq881L", "Tq891", "Tq891L", "TqModule"})
    if (name.rfind(std::string("Zy_") + model + "_", 0) == 0) return true;
  // The Vz families: vz_exports_test.cpp holds their list.
  for (const char* model : {"Vz2202", "Vz2301", "Vz2301G", "Vz22L8", "Vz23L4", "Vz23L4G", "Vz28L1", "Vz22R4",
                            "Vz28L1CX4", "Vz23R2", "Vz22R4F", "Vz23R2G", "Vz28L1A"})
    if (name.rfind(std::string("Zy_") + model + "_", 0) == 0 || name.rfind(std::string("Zy_TCL_") + model + "_", 0) == 0)
      return true;
  // No underscore closes this prefix, so it takes in every model whose name begins with Yk. The Yk
  // tables in kData lack the Zy_ and are not affected.
  if (name.rfind("Zy_Yk", 0) == 0) return true;  // yk_exports_test.cpp
  // Zy_Vz2LE is left open to cover all models that begin that way, while the other two prefixes
  // end at an underscore. None of them may grow so short that it matches the Zy_Vz2S names of
  // kControllerFunctions: those would then be skipped in nm's output but still expected, and the
  // sizes in NothingElseIsDefined would differ.
  for (const char* power : {"Zy_Vz2LE", "Zy_Kd_PoE_", "Zy_Vz2WL1_"})  // power_exports_test.cpp
    if (name.rfind(power, 0) == 0) return true;
  // Whatever falls through is held to this file's own arrays. That includes data names and any
  // symbol without a known prefix, so an internal helper that becomes visible is reported as
  // unexpected.
  return false;
}

// Guards the arrays themselves. If a name vanished from both an array and the library, the other
// two tests would still pass; the fixed counts make such a change show up. std::size counts
// elements, so a name entered twice counts twice here, although the set built in
// NothingElseIsDefined would keep it once.
TEST(ChassisExports, ListIsComplete) {
  EXPECT_EQ(std::size(kFunctions), 11u);
  EXPECT_EQ(std::size(kData), 48u);
  EXPECT_EQ(std::size(kPortAndGroupFunctions), 95u);
  // 27 for Lmb200, 3 times 28 for Vz2S09, Vz2S10 and Vz2S10L, and 2 times 30 for Vz2S8G and
  // Vz2S8GL: 27 + 84 + 60 = 171.
  EXPECT_EQ(std::size(kControllerFunctions), 171u);
}

TEST(ChassisExports, EveryNameResolves) {
  // RTLD_NOW binds all undefined functions at load time, so an unmet dependency fails here with a
  // message instead of at some later call. RTLD_LOCAL keeps the library's symbols from serving
  // libraries loaded afterwards.
  void* library = dlopen(ZYAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  // Has to end the test on failure: with glibc a null handle equals RTLD_DEFAULT, and the lookups
  // below would then search the whole process instead of this library.
  ASSERT_NE(library, nullptr) << dlerror();
  // EXPECT rather than ASSERT in these loops, so one run reports every missing name. dlsym returns
  // an address for functions and variables alike, so the loops do not tell code from data.
  for (const char* name : kFunctions) EXPECT_NE(dlsym(library, name), nullptr) << name;
  for (const char* name : kPortAndGroupFunctions) EXPECT_NE(dlsym(library, name), nullptr) << name;
  for (const char* name : kControllerFunctions) EXPECT_NE(dlsym(library, name), nullptr) << name;
  for (const char* name : kData) EXPECT_NE(dlsym(library, name), nullptr) << name;
  const auto* big = static_cast<const unsigned char*>(dlsym(library, "Tq881_eeprom_93c56"));
  EXPECT_NE(big, nullptr);
  // The reverse check: this name must stay hidden. dlsym on a handle also searches the library's
  // dependencies, so none of them may offer it either. It looks for the plain name only; a C++
  // function so called would carry a mangled symbol, which NothingElseIsDefined would report.
  EXPECT_EQ(dlsym(library, "HandleReceivedMessage"), nullptr);
  // Comes after the last lookup, since the handle and the addresses obtained through it may not be
  // used once the library is closed.
  dlclose(library);
}

// Proves two sets equal in two steps: each defined name is allowed, and both sets have the same
// size. Neither step is enough alone. With one name missing, all others are still allowed but the
// sizes differ; with one missing and one extra, the sizes agree but the extra name is not allowed.
TEST(ChassisExports, NothingElseIsDefined) {
  // The four arrays share no name, so the merged set holds 11 + 48 + 95 + 171 = 325 entries.
  std::set<std::string> allowed(std::begin(kFunctions), std::end(kFunctions));
  allowed.insert(std::begin(kData), std::end(kData));
  allowed.insert(std::begin(kPortAndGroupFunctions), std::end(kPortAndGroupFunctions));
  allowed.insert(std::begin(kControllerFunctions), std::end(kControllerFunctions));
  // ZYAPI_LIBRARY must be a string literal, because it is joined to the command at compile time.
  // --defined-only drops the symbols the library merely imports, and without -S nm prints no size,
  // which leaves the three fields read below: address, type, name.
  std::FILE* pipe = popen("nm -D --defined-only " ZYAPI_LIBRARY, "r");
  // Catches only a failure to start the pipe or the shell. A missing nm or an unreadable library
  // appears later, as a nonzero status from pclose.
  ASSERT_NE(pipe, nullptr);
  char line[512];
  std::set<std::string> defined;
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // The sanitizers' own markers of instrumented globals are not exports.
    if (!(fields >> address >> type >> name) || name.rfind("__odr_asan", 0) == 0 || name.rfind("__asan", 0) == 0)
      continue;
    // Skipped names are neither reported nor counted, so none of them may stand in the arrays
    // above.
    if (IsFamilyExport(name)) continue;  // family_exports_test.cpp holds their list
    defined.insert(name);
  }
  // pclose waits for the command and returns its status. It follows the loop because closing the
  // pipe before nm has written everything could make nm itself fail. It precedes the comparison so
  // that empty or partial output is reported as a failed nm and not as missing exports.
  ASSERT_EQ(pclose(pipe), 0) << "nm failed";
  for (const auto& name : defined) EXPECT_TRUE(allowed.count(name)) << "unexpected export " << name;
  // Catches allowed names the library does not define, though it shows only the two counts;
  // EveryNameResolves usually gives the name. A symbol supplied by a dependency would resolve
  // there and be noticed only here.
  EXPECT_EQ(defined.size(), allowed.size());
}

}  // namespace
