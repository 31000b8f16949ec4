// The Yk families' exports: the names of the member tables below resolve,
// the shared library defines no other Yk function, and the ten EEPROM
// images are exported as data.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace {

// Builds the full list of names the Yk families should export and hands it to ExpectExports
// together with the library's path. Each family contributes the shared member names below, its own
// extras and one EEPROM image listed as data. A name filter marks which symbols count as Yk, so
// that an unlisted one can be told from the library's other exports.
const char* const kEveryYk[] = {
    "CheckTxEnd", "93C56_SetData", "MediaType", "MediaTypeChange", "PortConfig", "FillTxPkt_AddEntry",
    "FillTxPkt_TxConfig", "FillTxPkt_CreditControl", "FillTxPkt_ModifyEntry", "StartTxPkt", "StopTxPkt",
    "PauseTxPkt", "ResumeTxPkt", "StopRxCapture", "StopRxCaptureNext", "StartCounterStatistics",
    "StopCounterStatistics", "ReadCounterStatistics", "ClearCounterStatistics", "LinkStatus", "BoardStatus",
    "WritePhy", "ReadPhy", "Ping", "Ping_Send", "Pingv6", "Ping_Stop", "DBGWrite", "DBGRead", "SetGroup",
    "GetGroup", "ClearTimeStampID", "SetRxQTrailer", "StartAutoARPReply", "StopAutoARPReply", "NICModeSet",
    "NICModeSend", "NICModifySend", "SetStreamCounter", "StartStreamCounter", "StopStreamCounter",
    "ReadStreamCounter", "ClearAllStreamCounter", "RxConfiguration_SetSDFR", "SetBERTReceivedCheck",
    "StartRxCapture", "93C56_Read", "93C56_Write", "LLDP_Config", "LLDP_Send", "LLDP_Stop", "DownLoadFW",
    "DownLoadFPGA", "93C56_ShowData",
};

// Each macro expands to several list items: two names here, five in LATER.
#define QTAG_VID "ClearQTAGStreamCounter", "ClearVIDStreamCounter"
#define LATER "SetLoopBack", "NICModePGSend", "ClearTxStreamCounter", "ClearRx0StreamCounter", "ClearRx1StreamCounter"
struct Family {
  const char* model;
  std::vector<const char*> extra;
  // Written by hand as a check on the tables: shared names plus extras, such as 54 + 2 = 56 for
  // Yk2661 and 54 + 20 = 74 for Yk2Module.
  size_t count;
};
const Family kYkFamilies[] = {
    {"Yk2661", {QTAG_VID}, 56},
    {"Yk2671", {QTAG_VID}, 56},
    {"Yk2681", {QTAG_VID}, 56},
    {"Yk2751", {QTAG_VID}, 56},
    {"Yk2761", {QTAG_VID}, 56},
    {"Yk2781", {QTAG_VID}, 56},
    {"Yk2731", {LATER, "ClearLatencyStreamCounter"}, 60},
    {"Yk2735", {LATER, "ClearLatencyStreamCounter"}, 60},
    {"Yk2891", {LATER}, 59},
    {"Yk2Module",
     {LATER, "ClearLatencyStreamCounter", "Pingv6_Send", "Pingv6_Stop", "MultiPing", "MultiPing_Send",
      "MultiPing_Stop", "MultiPingv6", "MultiPingv6_Send", "MultiPingv6_Stop", "StartAutoARPReply_old",
      "ClearARPTable", "ClearNDPTable", "NICModeStopSend", "NICModeSetTimestampCaptureNo", "NICModeGetTimestampCap"},
     74},
};

// The Yk functions and the Yk modules' EEPROM images.
bool IsYkName(const std::string& name) {
  return StartsWith(name, "Zy_Yk") || (StartsWith(name, "Yk") && name.find("_eeprom_93c56") != std::string::npos);
}

TEST(YkExports, EveryNameResolvesAndNoOtherYkFunctionIsDefined) {
  ASSERT_EQ(std::size(kEveryYk), 54u);
  ExpectedExports expected;
  for (const Family& f : kYkFamilies) {
    EXPECT_EQ(std::size(kEveryYk) + f.extra.size(), f.count) << f.model;
    InsertModelNames(expected.functions, f.model, kEveryYk);
    InsertModelNames(expected.functions, f.model, f.extra);
    expected.data[std::string(f.model) + "_eeprom_93c56"] = 0;
  }
  // Six families of 56, two of 60, one of 59 and one of 74: 336 + 120 + 59 + 74 = 589.
  EXPECT_EQ(expected.functions.size(), 589u);
  EXPECT_EQ(expected.data.size(), 10u);
  // Members that other families do have, each paired with a family whose table lacks it.
  expected.absent = {"Zy_Yk2661_SetLoopBack", "Zy_Yk2891_ClearLatencyStreamCounter", "Zy_Yk2731_ClearQTAGStreamCounter",
                     "Zy_Yk2735_Pingv6_Send"};
  expected.covers = IsYkName;
  ExpectExports(ZYAPI_LIBRARY, expected);
}

}  // namespace
