// The power families' exports: the names of the member tables below
// resolve, the shared library defines no other power function, and the
// seven PoE EEPROM images are exported as data.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace {

// These 24 names are expected for Vz2LE2 and for each of the seven models in kEepromModels, so a
// function added here must exist for eight models.
const char* const kEveryPoE[] = {
    "StartLoading", "StopLoading", "SetConfiguration", "SetNormalSampleTestCfg", "SetConnectTestCfg",
    "SetDisconnectTestCfg", "SetOverLoadTestCfg", "SetShortCircuitTestCfg", "SetDynamicLoadingTestCfg",
    "StartNormalSampleTest", "StartConnectTest", "StartDisconnectTest", "StartOverLoadTest", "StartShortCircuitTest",
    "StartDynamicLoadingTest", "StopDynamicLoadingTest", "StartCounterStatistics", "StopCounterStatistics",
    "ReadCounterStatistics", "BoardStatus", "GetSampleReport", "DBGRead", "DownLoadFW", "DownLoadFPGA",
};
// The last four names begin with a digit, which works because they only ever follow a model
// prefix, as in Zy_Vz2LE2T_35_93C56_Write.
const char* const kWithEeprom[] = {
    "ClearCounterStatistics", "GetCalibrateReport", "EEPROMRead", "EEPROMWrite",
    "93C56_SetData", "93C56_Read", "93C56_Write", "93C56_ShowData",
};
const char* const kEepromModels[] = {"Vz2LE1A_65", "Vz2LE2A_20", "Vz2LE2A_35", "Vz2LE2A_45",
                                     "Vz2LE2T_20", "Vz2LE2T_35", "Vz2LE2T_45"};
const char* const kKd[] = {
    "StartLoading", "StopLoading", "SetConfiguration", "SetNormalSampleTestCfg", "SetConnectTestCfg",
    "SetDisconnectTestCfg", "SetOverLoadTestCfg", "SetShortCircuitTestCfg", "SetDynamicLoadingTestCfg",
    "StartNormalSampleTest", "StartConnectTest", "StartDisconnectTest", "StartOverLoadTest", "StartShortCircuitTest",
    "StartDynamicLoadingTest", "GetCalibrateReport", "EEPROMRead", "EEPROMWrite",
};
const char* const kOutlet[] = {
    "SyncAPI", "SetDataLogCfg", "SetAlarmNotification", "SetAlarmThreshold", "SetDeviceCtrl", "WriteConfig",
    "PasteConfig", "ReadConfig", "StartCounterStatistics", "StopCounterStatistics", "BoardStatus", "DBGRead",
    "DownLoadFW",
};

// The power functions and the power modules' EEPROM images.
bool IsPowerName(const std::string& name) {
  for (const char* prefix : {"Zy_Vz2LE", "Zy_Kd_PoE_", "Zy_Vz2WL1_"})
    if (StartsWith(name, prefix)) return true;
  // Data symbols carry no Zy_ prefix, so they need their own test. Both parts must match: a name
  // that merely starts with Vz2LE is not counted.
  return StartsWith(name, "Vz2LE") && name.find("_eeprom_93c56") != std::string::npos;
}

TEST(PowerExports, EveryNameResolvesAndNoOtherPowerFunctionIsDefined) {
  ExpectedExports expected;
  std::set<std::string>& functions = expected.functions;
  InsertModelNames(functions, "Vz2LE2", kEveryPoE);
  for (const char* model : kEepromModels) {
    InsertModelNames(functions, model, kEveryPoE);
    InsertModelNames(functions, model, kWithEeprom);
    expected.data[std::string(model) + "_eeprom_93c56"] = 0;
  }
  // Vz2LE2 brings 24 names and the seven EEPROM models 24 + 8 each: 24 + 7 * 32 = 248. The names
  // go into a set, so a duplicate in a table would make the count fall short.
  EXPECT_EQ(functions.size(), 248u);
  InsertModelNames(functions, "Kd_PoE", kKd);
  InsertModelNames(functions, "Vz2WL1", kOutlet);
  // The Kd table adds 18 names and the outlet table 13: 248 + 18 + 13 = 279.
  EXPECT_EQ(functions.size(), 279u);
  EXPECT_EQ(expected.data.size(), 7u);
  // Each name joins a real prefix to a function that the family's table lacks but another family's
  // table has, such as EEPROMRead, which Vz2LE2 does not get.
  expected.absent = {"Zy_Vz2LE2_EEPROMRead", "Zy_Vz2WL1_DownLoadFPGA", "Zy_Kd_PoE_BoardStatus"};
  expected.covers = IsPowerName;
  ExpectExports(ZYAPI_LIBRARY, expected);
}

}  // namespace
