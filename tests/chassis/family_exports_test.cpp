// The traffic-module families' exports: every name of the families' lists
// below resolves, and the shared library defines no other family function.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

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
    for (const char* op : kEveryFamily) names.insert(std::string("Zy_") + f.model + "_" + op);
    for (const char* op : f.extra) names.insert(std::string("Zy_") + f.model + "_" + op);
  }
  return names;
}

bool HasFamilyPrefix(const std::string& name) {
  for (const Family& f : kFamilyList)
    if (name.rfind(std::string("Zy_") + f.model + "_", 0) == 0) return true;
  return false;
}

TEST(FamilyExports, EveryNameResolvesAndNoOtherFamilyFunctionIsDefined) {
  const auto expected = Expected();
  EXPECT_EQ(std::size(kEveryFamily), 69u);
  size_t functions = 0;
  for (const Family& f : kFamilyList) functions += std::size(kEveryFamily) + f.extra.size();
  EXPECT_EQ(expected.size(), functions);
  EXPECT_EQ(functions, 794u);
  void* library = dlopen(ZYAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& name : expected) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  EXPECT_EQ(dlsym(library, "Zy_Gw244GG_SetLoopBack"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Tq611_StartIMIXTxPkt"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Tq751_SetLoopBack"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Tq751_ClearLatencyStreamCounter"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Tq601_NICModeStopSend"), nullptr);
  dlclose(library);

  std::FILE* pipe = popen("nm -D --defined-only " ZYAPI_LIBRARY, "r");
  ASSERT_NE(pipe, nullptr);
  char line[512];
  std::set<std::string> defined;
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if ((fields >> address >> type >> name) && HasFamilyPrefix(name)) defined.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0) << "nm failed";
  EXPECT_EQ(defined, expected);
}

}  // namespace
