// The Yk families' exports: the names of the member tables below resolve,
// the shared library defines no other Yk function, and the ten EEPROM
// images are exported as data.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace {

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

#define QTAG_VID "ClearQTAGStreamCounter", "ClearVIDStreamCounter"
#define LATER "SetLoopBack", "NICModePGSend", "ClearTxStreamCounter", "ClearRx0StreamCounter", "ClearRx1StreamCounter"
struct Family {
  const char* model;
  std::vector<const char*> extra;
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

TEST(YkExports, EveryNameResolvesAndNoOtherYkFunctionIsDefined) {
  ASSERT_EQ(std::size(kEveryYk), 54u);
  std::set<std::string> expected;
  for (const Family& f : kYkFamilies) {
    EXPECT_EQ(std::size(kEveryYk) + f.extra.size(), f.count) << f.model;
    for (const char* op : kEveryYk) expected.insert(std::string("Zy_") + f.model + "_" + op);
    for (const char* op : f.extra) expected.insert(std::string("Zy_") + f.model + "_" + op);
  }
  EXPECT_EQ(expected.size(), 589u);

  void* library = dlopen(ZYAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& name : expected) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  for (const Family& f : kYkFamilies)
    EXPECT_NE(dlsym(library, (std::string(f.model) + "_eeprom_93c56").c_str()), nullptr) << f.model;
  EXPECT_EQ(dlsym(library, "Zy_Yk2661_SetLoopBack"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Yk2891_ClearLatencyStreamCounter"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Yk2731_ClearQTAGStreamCounter"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Yk2735_Pingv6_Send"), nullptr);
  dlclose(library);

  const auto symbols = DefinedDynamicSymbols(ZYAPI_LIBRARY);
  ASSERT_TRUE(symbols) << "nm failed";
  std::set<std::string> functions;
  int images = 0;
  for (const auto& [type, name] : *symbols) {
    if (name.rfind("Zy_Yk", 0) == 0) functions.insert(name);
    if (name.rfind("Yk", 0) == 0 && name.find("_eeprom_93c56") != std::string::npos) {
      ++images;
      EXPECT_TRUE(type == "B" || type == "D") << name << " is not data";
    }
  }
  EXPECT_EQ(functions, expected);
  EXPECT_EQ(images, 10);
}

}  // namespace
