// The Vz families' exports: the names of the families' operation lists
// below resolve, and the shared library defines no other Vz family function.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace {

// Builds the set of function names that the library must define for the Vz families and checks the
// exports against it. A table of rules pairs groups of models with operation lists; Expected()
// crosses each pair into full names and adds the Zy_TCL_ MediaType names. The test first compares
// the set with hand-kept totals, then passes it to ExpectExports together with IsVzFamilyName,
// which tells which names belong to these families. A new operation therefore needs both a rule
// entry and new totals.
const char* const kModels[] = {"Vz2202", "Vz2301", "Vz2301G", "Vz22L8",  "Vz23L4",  "Vz23L4G", "Vz28L1",
                               "Vz22R4", "Vz28L1CX4", "Vz23R2", "Vz22R4F", "Vz23R2G", "Vz28L1A"};

// A rule stands for the cross product of its models and ops: the DBGRead rule has ten models and
// one operation, so it yields ten names.
struct Rule {
  std::set<std::string> models;
  std::vector<const char*> ops;
};
const std::set<std::string> kL = {"Vz22L8", "Vz23L4", "Vz23L4G"};
const std::set<std::string> k28 = {"Vz28L1", "Vz28L1A", "Vz28L1CX4"};
const std::set<std::string> kR = {"Vz22R4", "Vz22R4F", "Vz23R2", "Vz23R2G"};
std::set<std::string> All() { return {std::begin(kModels), std::end(kModels)}; }
// A model added to kModels joins the rules built on this at once, unless it is also put in the
// excluded group.
std::set<std::string> AllBut(const std::set<std::string>& out) {
  std::set<std::string> s = All();
  for (const auto& m : out) s.erase(m);
  return s;
}

std::set<std::string> Expected() {
  const std::set<std::string> stream = {"Vz22R4", "Vz22R4F", "Vz2301", "Vz2301G", "Vz23R2",
                                        "Vz23R2G", "Vz28L1", "Vz28L1A", "Vz28L1CX4"};
  // Rules add up per model. Vz2202 gets 23 names from the first rule, one from DBGRead and six
  // from the trailer and capture rule; its TCL name makes 31.
  const Rule rules[] = {
      {All(),
       {"BoardStatus", "CheckTxEnd", "ClearCounterStatistics", "DownLoadFPGA", "DownLoadFW", "FillTxPkt", "LinkStatus",
        "MediaType", "PauseControl", "PauseTxPkt", "Ping", "ReadCounterStatistics", "ReadPhy", "ResumeTxPkt",
        "StartAutoARPReply", "StartCounterStatistics", "StartTriggerCounter", "StartTxPkt", "StopAutoARPReply",
        "StopCounterStatistics", "StopTriggerCounter", "StopTxPkt", "WritePhy"}},
      {AllBut(k28), {"DBGRead"}},
      {AllBut(kL), {"GetRxQTrailer", "SetLoopBack", "SetRxQTrailer", "SetTimeStamp", "StartRxCapture", "StopRxCapture"}},
      {stream, {"ClearAllStreamCounter", "ReadStreamCounter", "SetStreamCounter", "StartStreamCounter", "StopStreamCounter"}},
      {{"Vz22R4", "Vz22R4F", "Vz23R2", "Vz23R2G", "Vz28L1", "Vz28L1A", "Vz28L1CX4"}, {"SetBERTReceivedCheck"}},
      {{"Vz22L8", "Vz23L4", "Vz23L4G", "Vz28L1", "Vz28L1A", "Vz28L1CX4"}, {"GetGroupID"}},
      {kR, {"StopRxCaptureNext"}},
      {kL,
       {"DBGWrite", "Disconnect", "GetRxQtrail", "NICMODESEND", "NICMODESET", "SetAlarm", "SetRxQtrail",
        "SetTimeStampID", "SetupGroup", "StartRxFilter", "StopRxFilter"}},
      {k28, {"DbgRead"}},
      {{"Vz23L4", "Vz23L4G"}, {"SetUDFRandomSeed"}},
      {{"Vz22R4"}, {"SetAutoMdix"}},
      {{"Vz23L4"}, {"LEDTest"}},
      {{"Vz28L1A"},
       {"SetMatrixMode", "SetupSmartMatrix", "SetupRapidMatrix", "SetupRapidMatrixCtrl", "Tq_StartTxPkt",
        "Tq_StopTxPkt", "Tq_PauseTxPkt", "Tq_ResumeTxPkt", "Tq_StartCounterStatistics", "Tq_StopCounterStatistics",
        "Tq_ClearCounterStatistics", "Tq_SetCounterStatisticsMap"}},
  };
  std::set<std::string> names;
  for (const Rule& rule : rules)
    for (const auto& m : rule.models)
      InsertModelNames(names, m, rule.ops);
  for (const char* m : {"Vz2202", "Vz22R4", "Vz22R4F", "Vz2301", "Vz2301G", "Vz23R2", "Vz23R2G"})
    names.insert(std::string("Zy_TCL_") + m + "_MediaType");
  return names;
}

// The underscore after the model keeps prefixes apart: Zy_Vz2301_ does not match Zy_Vz2301G_Ping,
// which matches through its own entry.
bool IsVzFamilyName(const std::string& name) {
  for (const char* m : kModels)
    if (StartsWith(name, std::string("Zy_") + m + "_") || StartsWith(name, std::string("Zy_TCL_") + m + "_"))
      return true;
  return false;
}

TEST(VzExports, EveryNameResolvesAndNoOtherVzFunctionIsDefined) {
  const auto expected = Expected();
  // The set keeps one copy of a name that two rules produce. 490 is the sum of the per-model
  // counts below.
  EXPECT_EQ(expected.size(), 490u);
  std::map<std::string, int> per_model;
  // Searching for the model between underscores counts the Zy_TCL_ names too, and stops Vz28L1
  // from counting the names of Vz28L1A.
  for (const auto& name : expected)
    for (const char* m : kModels)
      if (name.find(std::string("_") + m + "_") != std::string::npos) ++per_model[m];
  const std::map<std::string, int> counts = {{"Vz2202", 31}, {"Vz2301", 36}, {"Vz2301G", 36}, {"Vz22L8", 36},
                                             {"Vz23L4", 38}, {"Vz23L4G", 37}, {"Vz28L1", 37}, {"Vz22R4", 39},
                                             {"Vz28L1CX4", 37}, {"Vz23R2", 38}, {"Vz22R4F", 38}, {"Vz23R2G", 38},
                                             {"Vz28L1A", 49}};
  EXPECT_EQ(per_model, counts);

  // None of the six names listed here is in the expected set. Zy_Vz28L1_DBGRead differs from that
  // model's DbgRead only in letter case.
  ExpectExports(ZYAPI_LIBRARY, {expected,
                                {},
                                {"Zy_Vz28L1_DBGRead", "Zy_Vz22L8_GetRxQTrailer", "Zy_Vz2202_SetStreamCounter",
                                 "Zy_TCL_Vz28L1_MediaType", "Zy_Vz22R4F_SetAutoMdix", "Zy_Vz23L4G_LEDTest"},
                                IsVzFamilyName});
}

}  // namespace
