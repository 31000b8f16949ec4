// The power families' exports: the names of the member tables below
// resolve, the shared library defines no other power function, and the
// seven PoE EEPROM images are exported as data.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dynamic_symbols.h"

namespace {

const char* const kEveryPoE[] = {
    "StartLoading", "StopLoading", "SetConfiguration", "SetNormalSampleTestCfg", "SetConnectTestCfg",
    "SetDisconnectTestCfg", "SetOverLoadTestCfg", "SetShortCircuitTestCfg", "SetDynamicLoadingTestCfg",
    "StartNormalSampleTest", "StartConnectTest", "StartDisconnectTest", "StartOverLoadTest", "StartShortCircuitTest",
    "StartDynamicLoadingTest", "StopDynamicLoadingTest", "StartCounterStatistics", "StopCounterStatistics",
    "ReadCounterStatistics", "BoardStatus", "GetSampleReport", "DBGRead", "DownLoadFW", "DownLoadFPGA",
};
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

bool IsPowerName(const std::string& name) {
  for (const char* prefix : {"Zy_Vz2LE", "Zy_Kd_PoE_", "Zy_Vz2WL1_"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST(PowerExports, EveryNameResolvesAndNoOtherPowerFunctionIsDefined) {
  std::set<std::string> expected;
  for (const char* op : kEveryPoE) expected.insert(std::string("Zy_Vz2LE2_") + op);
  for (const char* model : kEepromModels) {
    for (const char* op : kEveryPoE) expected.insert(std::string("Zy_") + model + "_" + op);
    for (const char* op : kWithEeprom) expected.insert(std::string("Zy_") + model + "_" + op);
  }
  EXPECT_EQ(expected.size(), 248u);
  for (const char* op : kKd) expected.insert(std::string("Zy_Kd_PoE_") + op);
  for (const char* op : kOutlet) expected.insert(std::string("Zy_Vz2WL1_") + op);
  EXPECT_EQ(expected.size(), 279u);

  void* library = dlopen(ZYAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& name : expected) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  for (const char* model : kEepromModels)
    EXPECT_NE(dlsym(library, (std::string(model) + "_eeprom_93c56").c_str()), nullptr) << model;
  EXPECT_EQ(dlsym(library, "Zy_Vz2LE2_EEPROMRead"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Vz2WL1_DownLoadFPGA"), nullptr);
  EXPECT_EQ(dlsym(library, "Zy_Kd_PoE_BoardStatus"), nullptr);
  dlclose(library);

  const auto symbols = DefinedDynamicSymbols(ZYAPI_LIBRARY);
  ASSERT_TRUE(symbols) << "nm failed";
  std::set<std::string> functions;
  int images = 0;
  for (const auto& [type, name] : *symbols) {
    if (IsPowerName(name)) functions.insert(name);
    if (name.rfind("Vz2LE", 0) == 0 && name.find("_eeprom_93c56") != std::string::npos) {
      ++images;
      EXPECT_TRUE(type == "B" || type == "D") << name << " is not data";
    }
  }
  EXPECT_EQ(functions, expected);
  EXPECT_EQ(images, 7);
}

}  // namespace
