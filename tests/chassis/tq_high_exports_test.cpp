// The exports of the 1G and 10G families and TqModule: every name of the
// lists below resolves, the library defines no other function of these
// families, and each family's EEPROM image has its size.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 72 operations every one of the thirteen families has.
const char* const kCommon[] = {
    "93C56_SetData", "93C56_ShowData", "93C56_Read", "93C56_Write",
    "MediaType", "MediaTypeChange", "PortConfig", "LinkStatus", "BoardStatus", "GetGroup", "ClearTimeStampID",
    "FillTxPkt_AddEntry", "FillTxPkt_ModifyEntry", "FillTxPkt_TxConfig", "FillTxPkt_CreditControl",
    "CheckTxEnd", "StartTxPkt", "StartIMIXTxPkt", "StopTxPkt", "PauseTxPkt", "ResumeTxPkt",
    "StartCounterStatistics", "StopCounterStatistics", "ReadCounterStatistics", "ClearCounterStatistics",
    "SetStreamCounter", "StartStreamCounter", "StopStreamCounter", "ReadStreamCounter", "ClearAllStreamCounter",
    "ClearTxStreamCounter", "ClearRx0StreamCounter", "ClearRx1StreamCounter",
    "StartRxCapture", "StopRxCapture", "StopRxCaptureNext", "RxConfiguration_SetSDFR", "SetBERTReceivedCheck",
    "SetRxQTrailer",
    "WritePhy", "ReadPhy", "DBGWrite", "DBGRead", "DownLoadFW", "DownLoadFPGA",
    "Ping", "Ping_Send", "Ping_Stop", "MultiPing", "MultiPing_Send", "MultiPing_Stop",
    "Pingv6", "Pingv6_Send", "Pingv6_Stop", "MultiPingv6", "MultiPingv6_Send", "MultiPingv6_Stop",
    "StartAutoARPReply", "StartAutoARPReply_old", "StopAutoARPReply", "ClearARPTable", "ClearNDPTable",
    "LLDP_Config", "LLDP_Send", "LLDP_Stop",
    "NICModeSet", "NICModeSend", "NICModifySend", "NICModePGSend", "NICModeStopSend", "NICModeSetTimestampCaptureNo",
    "NICModeGetTimestampCap",
};

struct Family {
  const char* model;
  size_t image_size;
  std::vector<const char*> extra;
};
#define TQ_1K(model) {model, 1024, {"SetGroup", "SetLoopBack", "DownLoadPROM"}}
const Family kSubsystem11[] = {
    TQ_1K("Tq871"), TQ_1K("Tq871L"), TQ_1K("Tq8812"), TQ_1K("Tq8812L"), TQ_1K("Tq881"), TQ_1K("Tq881L"),
    {"Tq891", 256, {"SetGroup", "SetLoopBack"}},
    {"Tq891L", 256, {"SetGroup", "SetLoopBack"}},
    {"TqModule", 256, {"SetLoopBack", "ClearLatencyStreamCounter", "IGMP_Send", "IGMP_Stop", "UDP_Send", "UDP_Stop",
                       "DHCP_Config", "DHCP_Discover", "DHCP_Inform", "DHCP_Release", "DHCP_Renew", "DHCP_Stop"}},
};
#undef TQ_1K
const Family kSubsystem10[] = {
    {"Tq761", 256, {"SetGroup"}}, {"Tq761L", 256, {"SetGroup"}},
    {"Tq781", 256, {"SetGroup"}}, {"Tq781L", 256, {"SetGroup"}},
};

std::set<std::string> Names(const Family& f) {
  std::set<std::string> names;
  for (const char* op : kCommon) names.insert(std::string("Zy_") + f.model + "_" + op);
  for (const char* op : f.extra) names.insert(std::string("Zy_") + f.model + "_" + op);
  return names;
}

// Name -> (type, size) of every defined dynamic symbol.
std::map<std::string, std::pair<char, size_t>> DefinedSymbols() {
  std::map<std::string, std::pair<char, size_t>> out;
  std::FILE* pipe = popen("nm -D -S --defined-only " ZYAPI_LIBRARY, "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, size, type, name;
    if (fields >> address >> size >> type >> name) out[name] = {type[0], std::stoul(size, nullptr, 16)};
  }
  EXPECT_EQ(pclose(pipe), 0) << "nm failed";
  return out;
}

TEST(TqHighExports, FunctionsAndImagesOfBothSubsystems) {
  EXPECT_EQ(std::size(kCommon), 72u);
  void* library = dlopen(ZYAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto defined = DefinedSymbols();
  struct Group {
    const Family* begin;
    const Family* end;
    size_t functions, images;
  };
  const Group groups[] = {{std::begin(kSubsystem11), std::end(kSubsystem11), 682, 9},
                          {std::begin(kSubsystem10), std::end(kSubsystem10), 4 * 73, 4}};
  for (const Group& g : groups) {
    size_t functions = 0, images = 0;
    for (const Family* f = g.begin; f != g.end; ++f) {
      SCOPED_TRACE(f->model);
      const auto names = Names(*f);
      for (const auto& name : names) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
        functions += defined.count(name) && defined.at(name).first == 'T';
      }
      // Nothing else under the family's prefix.
      const std::string prefix = std::string("Zy_") + f->model + "_";
      for (const auto& [name, symbol] : defined)
        if (name.rfind(prefix, 0) == 0) EXPECT_TRUE(names.count(name)) << "unexpected export " << name;
      const std::string image = std::string(f->model) + "_eeprom_93c56";
      ASSERT_NE(dlsym(library, image.c_str()), nullptr) << image;
      ASSERT_TRUE(defined.count(image));
      EXPECT_EQ(defined.at(image).second, f->image_size) << image;
      ++images;
    }
    EXPECT_EQ(functions, g.functions);
    EXPECT_EQ(images, g.images);
  }
  // The four Tq751L operations built with that family resolve once.
  for (const char* op : {"93C56_Write", "LLDP_Config", "LLDP_Send", "LLDP_Stop"}) {
    const std::string name = std::string("Zy_Tq751L_") + op;
    EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    EXPECT_EQ(defined.count(name), 1u) << name;
  }
  dlclose(library);
}

}  // namespace
