#include "app_state.h"

AppState& appState() {
  static AppState state;
  return state;
}

void InitialiseAppState(AppState& state) {
  state.localTime = LocalTimeRecord{};
  state.reserveFlags[0] = false;
  state.reserveFlags[1] = true;
  state.reserveFlags[2] = false;
  state.usedPortCount.fill(0);
  state.classPortsAvailable.fill(0);
  state.dutName = QString::fromUtf16(kDefaultDutName);
  state.testerName = QString::fromUtf16(kDefaultTesterName);
  for (int port = 0; port < 2; ++port) {
    state.trialGap[port] = 0.0;
    state.trialRate[port] = 0.0;
    state.txEndSeen[port] = false;
    state.lineRate[port] = kDefaultLineRate;
  }
  state.chassisNumber = kNoChassis;
  for (auto& counter : state.runCounters) counter = 0;

  state.layoutGrowX = kInitialLayoutGrowX;
  state.layoutGrowY = 0;

  for (int test = 0; test < kTestCount; ++test)
    state.testEnabled[test] = test != TestPage::CongestionControl;

  state.titleText = QString::fromUtf16(kProgramTitle);

  for (auto& value : state.runValues) value = 0;
}

void EnterDemoMode(AppState& state) {
  state.modeText = QString::fromUtf16(kDemoModeText);
  state.moduleText = QString::fromUtf16(kDemoModuleText);
  state.connected = true;
  state.deviceReady = true;
  state.chassisNumber = kDemoChassis;
}

bool IsDemoMode(const AppState& state) {
  return state.modeText == QStringView(kDemoModeText);
}
