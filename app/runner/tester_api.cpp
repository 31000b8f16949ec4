/*
 * Fills a table of callables with the tester library's exports and keeps the one table that
 * `testerApi` hands out. Replacing or resetting it assigns over the same object, so references
 * taken earlier reach the new calls. That assignment takes no lock and must not overlap a call
 * through the table on another thread.
 */
#include "tester_api.h"

#include <atomic>
#include <cstring>

namespace {

// The library rewrites its exported texts while it runs; a reader takes at
// most the field's size and stops at the first terminator.
template <std::size_t N>
std::string BoundedText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

TesterDeviceFacts ReadExportedFacts() {
  TesterDeviceFacts facts;
  facts.module = BoundedText(Tarn_Module);
  facts.serialNumber = BoundedText(Tarn_SN);
  facts.pcb = BoundedText(Tarn_PCB);
  facts.productDate = BoundedText(Tarn_ProductDate);
  // The length comes from the six-byte destination, so the export must hold at least that many.
  std::memcpy(facts.mac.data(), Tarn_MAC, facts.mac.size());
  return facts;
}

}  // namespace

TesterApi RealTesterApi() {
  TesterApi api;
  api.SYS_Init = ZyTarn301_SYS_Init;
  api.SYS_DetectZyTarn301Device = ZyTarn301_SYS_DetectZyTarn301Device;
  api.SYS_ConnectToZyTarn301Device = ZyTarn301_SYS_ConnectToZyTarn301Device;
  api.SYS_TerminateProcess = ZyTarn301_SYS_TerminateProcess;
  api.SYS_GetSystemVer = ZyTarn301_SYS_GetSystemVer;
  api.GetLinkStatus = ZyTarn301_GetLinkStatus;
  api.SYS_ChangeToPGMode = ZyTarn301_SYS_ChangeToPGMode;
  api.StopTxPkt = ZyTarn301_StopTxPkt;
  api.PortConfig = ZyTarn301_PortConfig;
  api.SetMediaType = ZyTarn301_SetMediaType;
  api.SetPumpHook = ZyTarn301_SYS_SetPumpHook;
  // The library's threads store these with atomic writes.
  api.MachineId = [] { return std::atomic_ref<std::int32_t>(Tarn_Machine_ID).load(std::memory_order_relaxed); };
  // Read at each call, not when the table is built. Relaxed order gives a whole value but says
  // nothing about other exports.
  api.IsPof = [] { return std::atomic_ref<std::uint8_t>(Tarn_IsPOF).load(std::memory_order_relaxed) != 0; };
  api.ReadDeviceFacts = ReadExportedFacts;
  api.SetAutoMDIX = ZyTarn301_SetAutoMDIX;
  api.ClearCounterStatistics = ZyTarn301_ClearCounterStatistics;
  api.SetRxStreamCounterStatistics = ZyTarn301_SetRxStreamCounterStatistics;
  api.FillTxPkt_TxConfig = ZyTarn301_FillTxPkt_TxConfig;
  api.FillTxPkt_Addentry = [](const ZyTarn301_TxPktEntry_T& entry) { return ZyTarn301_FillTxPkt_Addentry(entry); };
  api.StartTxConfig = ZyTarn301_StartTxConfig;
  api.StartTxPkt = ZyTarn301_StartTxPkt;
  api.ReadCounterStatistics = ZyTarn301_ReadCounterStatistics;
  api.ReadRXStreamCounterStatistics = ZyTarn301_ReadRXStreamCounterStatistics;
  return api;
}

// The table is built on the first call, which C++ makes safe for concurrent first callers.
TesterApi& testerApi() {
  static TesterApi api = RealTesterApi();
  return api;
}

// The callables are copied, but whatever they capture by reference must outlive their use here.
void SetTesterApi(const TesterApi& api) { testerApi() = api; }

void ResetTesterApi() { testerApi() = RealTesterApi(); }
