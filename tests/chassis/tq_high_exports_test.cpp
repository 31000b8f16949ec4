// The exports of the 1G and 10G families and TqModule: every name of the
// lists below resolves, the library defines no other function of these
// families, and each family's EEPROM image has its size.
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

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

// One family's share of the expected exports: extra holds the bare operation names it adds to
// kCommon, and image_size is the byte size required of its EEPROM data symbol.
struct Family {
  const char* model;
  size_t image_size;
  std::vector<const char*> extra;
};
// Six families share a 1024-byte image and the same three additions, so a change to this macro
// moves the total of the first group by six per name.
#define TQ_1K(model) {model, 1024, {"SetGroup", "SetLoopBack", "DownLoadPROM"}}
// The first group comes to 682 functions: six 1 KB families with 72 + 3 names give 450, the two
// Tq891 models with 72 + 2 give 148, and TqModule with 72 + 12 gives 84.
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

TEST(TqHighExports, FunctionsAndImagesOfBothSubsystems) {
  // This count is tested first because the totals below are built on 72; a name added to kCommon
  // needs new totals in both groups as well.
  EXPECT_EQ(std::size(kCommon), 72u);
  ExpectedExports expected;
  std::set<std::string> prefixes;
  struct Group {
    const Family* begin;
    const Family* end;
    size_t functions, images;
  };
  // The totals are written out instead of being computed from the tables, so a name dropped from a
  // table by mistake shows up as a wrong count.
  const Group groups[] = {{std::begin(kSubsystem11), std::end(kSubsystem11), 682, 9},
                          {std::begin(kSubsystem10), std::end(kSubsystem10), 4 * 73, 4}};
  for (const Group& g : groups) {
    // Being a set, it swallows a name listed twice, and the total then falls short of the expected
    // one.
    std::set<std::string> functions;
    size_t images = 0;
    for (const Family* f = g.begin; f != g.end; ++f) {
      InsertModelNames(functions, f->model, kCommon);
      InsertModelNames(functions, f->model, f->extra);
      expected.data[std::string(f->model) + "_eeprom_93c56"] = f->image_size;
      // The closing underscore keeps models apart: Zy_Tq871_ does not match a Zy_Tq871L_ name,
      // which has to be found under its own prefix.
      prefixes.insert(std::string("Zy_") + f->model + "_");
      ++images;
    }
    EXPECT_EQ(functions.size(), g.functions);
    EXPECT_EQ(images, g.images);
    expected.functions.insert(functions.begin(), functions.end());
  }
  // Nothing else under a family's prefix, no other image of these families.
  expected.covers = [&](const std::string& name) {
    for (const auto& prefix : prefixes)
      if (StartsWith(name, prefix)) return true;
    // Image symbols carry no Zy_ prefix, so they are matched by their full name.
    return expected.data.count(name) > 0;
  };
  ExpectExports(ZYAPI_LIBRARY, expected);

  // The four Tq751L operations built with that family resolve once.
  ExpectedExports tq751l;
  InsertModelNames(tq751l.functions, "Tq751L", {"93C56_Write", "LLDP_Config", "LLDP_Send", "LLDP_Stop"});
  // Coverage here is by exact name, not by prefix, so other Tq751L exports are outside this check.
  tq751l.covers = [&](const std::string& name) { return tq751l.functions.count(name) > 0; };
  ExpectExports(ZYAPI_LIBRARY, tq751l);
}

}  // namespace
