// The traffic-module families' exports: every name of the families' lists
// below resolves, and the shared library defines no other family function.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace {

// The part of each export after Zy_, the model and an underscore, shared by all the models in
// kFamilyList. A function that even one model lacks belongs in the extra lists instead, and a
// change to this list must be matched in both pinned counts of the test.
const char* const kEveryFamily[] = {
    "MediaType",    "MediaTypeChange", "PortConfig",    "LinkStatus",   "BoardStatus",   "93C56_SetData",
    "93C56_ShowData", "93C56_Read",    "93C56_Write",   "DownLoadFW",   "DownLoadFPGA",  "DBGWrite",
    "DBGRead",      "WritePhy",        "ReadPhy",       "SetGroup",     "GetGroup",      "ClearTimeStampID",
    "SetRxQTrailer", "CheckTxEnd",     "FillTxPkt_AddEntry", "FillTxPkt_ModifyEntry", "FillTxPkt_TxConfig",
    "FillTxPkt_CreditControl", "StartRxCapture", "StopRxCapture", "StopRxCaptureNext", "StartCounterStatistics",
    "StopCounterStatistics", "ReadCounterStatistics", "ClearCounterStatistics", "SetStreamCounter",
    "StartStreamCounter", "StopStreamCounter", "ReadStreamCounter", "ClearAllStreamCounter", "ClearTxStreamCounter",
    "ClearRx0StreamCounter", "ClearRx1StreamCounter", "RxConfiguration_SetSDFR", "SetBERTReceivedCheck", "Ping",
    "Ping_Send", "Ping_Stop", "Pingv6", "Pingv6_Send", "Pingv6_Stop", "MultiPing", "MultiPing_Send", "MultiPing_Stop",
    "MultiPingv6", "MultiPingv6_Send", "MultiPingv6_Stop", "StartAutoARPReply", "StartAutoARPReply_old",
    "StopAutoARPReply", "ClearARPTable", "ClearNDPTable", "LLDP_Config", "LLDP_Send", "LLDP_Stop", "NICModeSet",
    "NICModeSend", "NICModifySend", "NICModePGSend", "StartTxPkt",    "StopTxPkt",    "PauseTxPkt",    "ResumeTxPkt",
};

struct Family {
  const char* model;
  std::vector<const char*> extra;
};
// Expands inside a braced list to three separate initializers, so a family that names it gains
// three exports.
#define NIC_EXTRA "NICModeStopSend", "NICModeSetTimestampCaptureNo", "NICModeGetTimestampCap"
const Family kFamilyList[] = {
    {"Gw244GG", {NIC_EXTRA}},
    {"Gw244GN", {NIC_EXTRA}},
    {"Tq601", {"SetLoopBack"}},
    {"Tq611", {"SetLoopBack"}},
    {"Tq621", {"SetLoopBack"}},
    {"Tq661", {"StartIMIXTxPkt", NIC_EXTRA}},
    {"Tq671", {"StartIMIXTxPkt", NIC_EXTRA}},
    {"Tq681", {"StartIMIXTxPkt", NIC_EXTRA}},
    {"Tq731", {"StartIMIXTxPkt", "SetLoopBack", "ClearLatencyStreamCounter", NIC_EXTRA}},
    {"Tq751", {"StartIMIXTxPkt", NIC_EXTRA}},
    {"Tq751L", {"StartIMIXTxPkt", NIC_EXTRA}},
};

std::set<std::string> Expected() {
  std::set<std::string> names;
  for (const Family& f : kFamilyList) {
    InsertModelNames(names, f.model, kEveryFamily);
    InsertModelNames(names, f.model, f.extra);
  }
  return names;
}

// The underscore after the model keeps Tq751 from claiming the names of Tq751L: Zy_Tq751L_Ping
// does not begin with Zy_Tq751_.
bool HasFamilyPrefix(const std::string& name) {
  for (const Family& f : kFamilyList)
    if (StartsWith(name, std::string("Zy_") + f.model + "_")) return true;
  return false;
}

TEST(FamilyExports, EveryNameResolvesAndNoOtherFamilyFunctionIsDefined) {
  const auto expected = Expected();
  EXPECT_EQ(std::size(kEveryFamily), 69u);
  size_t functions = 0;
  for (const Family& f : kFamilyList) functions += std::size(kEveryFamily) + f.extra.size();
  // The set drops duplicates while the sum counts them, so a name entered twice for a family makes
  // the two differ.
  EXPECT_EQ(expected.size(), functions);
  // 11 families times 69 common names give 759. The extras add 35: 3 for each Gw244 model, 1 each
  // for Tq601, Tq611 and Tq621, 6 for Tq731 and 4 for each of the other five.
  EXPECT_EQ(functions, 794u);
  // The third list pairs real suffixes with families that do not list them: SetLoopBack belongs to
  // Tq731, for example, but not to Tq751.
  ExpectExports(ZYAPI_LIBRARY, {expected,
                                {},
                                {"Zy_Gw244GG_SetLoopBack", "Zy_Tq611_StartIMIXTxPkt", "Zy_Tq751_SetLoopBack",
                                 "Zy_Tq751_ClearLatencyStreamCounter", "Zy_Tq601_NICModeStopSend"},
                                HasFamilyPrefix});
}

}  // namespace
