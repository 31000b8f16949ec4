// The tester library calls that the program's shell makes, gathered in one
// table so that tests can put counting fakes in place of the real exports.
#pragma once

#include "ZyTarn301API.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

// The tester's identity as the library exports it after a connection.
struct TesterDeviceFacts {
  std::string module;        // Tarn_Module
  std::string serialNumber;  // Tarn_SN
  std::string pcb;           // Tarn_PCB
  std::string productDate;   // Tarn_ProductDate
  std::array<std::uint8_t, 6> mac{};
};

struct TesterApi {
  std::function<std::int32_t(ZyTarn301_HostCallback, std::uint8_t)> SYS_Init;
  // The buffer takes at least 21 bytes.
  std::function<std::int32_t(char*)> SYS_DetectZyTarn301Device;
  std::function<std::int32_t()> SYS_ConnectToZyTarn301Device;
  std::function<std::int32_t()> SYS_TerminateProcess;
  std::function<std::int32_t()> SYS_GetSystemVer;
  std::function<std::int32_t()> GetLinkStatus;
  std::function<std::int32_t()> SYS_ChangeToPGMode;
  std::function<std::int32_t(std::int32_t)> StopTxPkt;
  // Flow control and the other port settings; nonzero low 16 bits: done.
  std::function<std::int32_t(ZyTarn301_PortConfig_T)> PortConfig;
  // Speed, duplex and auto-negotiation of port 0 or 1; 1: done.
  std::function<std::int32_t(ZyTarn301_MediaType_T)> SetMediaType;
  std::function<void(ZyTarn301_PumpHook)> SetPumpHook;
  // Tarn_Machine_ID: 1 ZyTarn-301C, 2 ZyTarn-101, 3 ZyTarn-801.
  std::function<std::int32_t()> MachineId;
  // Tarn_IsPOF.
  std::function<bool()> IsPof;
  std::function<TesterDeviceFacts()> ReadDeviceFacts;

  // The test run's calls. Ports are 0, 1 or, where the library allows it,
  // 255 for both.
  std::function<void(std::int32_t, std::uint16_t)> SetAutoMDIX;
  std::function<std::int32_t(std::int32_t)> ClearCounterStatistics;
  std::function<std::int32_t(ZyTarn301_RxStreamSetup_T)> SetRxStreamCounterStatistics;
  // The transmit configuration record as its seven 32-bit words.
  std::function<std::int32_t(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t,
                             std::int32_t)>
      FillTxPkt_TxConfig;
  // Taken by reference here: the record is 16,436 bytes.
  std::function<std::int32_t(const ZyTarn301_TxPktEntry_T&)> FillTxPkt_Addentry;
  // (port, entry range: mode in the low and last entry in the high 16 bits,
  // frame count high and low halves, 0).
  std::function<std::int32_t(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t)> StartTxConfig;
  std::function<std::int32_t(std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t)> StartTxPkt;
  std::function<std::int32_t(std::int32_t, ZyTarn301_PortCounters_T*)> ReadCounterStatistics;
  std::function<std::int32_t(std::int32_t, std::int32_t, ZyTarn301_RxStreamCounter_T*)> ReadRXStreamCounterStatistics;
};

// The table in use: the library's exports unless a test replaced them.
TesterApi& testerApi();
// The library's exports.
TesterApi RealTesterApi();
void SetTesterApi(const TesterApi& api);
void ResetTesterApi();
