/*
 * Creates the two run-wide state objects on first use and moves the main one between its known
 * conditions: main window start-up values, full reset, run reset and demonstration mode. The full
 * reset copies from a newly built object and then calls the run reset, so the defaults live in the
 * header's initialisers and field table. Demonstration mode is recognised later by the text that
 * is stored when it is entered.
 */
#include "app_state.h"

// The local static is built on the first call, and the language makes that first construction safe
// when several threads arrive at once.
AppState& appState() {
  static AppState state;
  return state;
}

BinarySearchState& binarySearchState() {
  static BinarySearchState state;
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

  // This differs from the member's own initial value: after this call the growth is 59, after
  // `ResetAppState` it is 0.
  state.layoutGrowX = kInitialLayoutGrowX;
  state.layoutGrowY = 0;

  for (int test = 0; test < kTestCount; ++test)
    state.testEnabled[test] = test != TestPage::CongestionControl;

  state.titleText = QString::fromUtf16(kProgramTitle);

  for (auto& value : state.runValues) value = 0;
}

void ResetAppState(AppState& state) {
  // Built from the member initialisers alone, so changing a default in the header changes this
  // reset too. A new member still needs its own line below, because atomics make the structure
  // impossible to assign as a whole.
  const AppState fresh;
  // Atomics cannot be copied from one another, hence the load and store per field. The reset as a
  // whole is not atomic: another thread can see some fields new and others old.
  state.connected = fresh.connected.load();
  state.deviceReady = fresh.deviceReady.load();
  state.modeText = fresh.modeText;
  state.modelText = fresh.modelText;
  state.moduleText = fresh.moduleText;
  state.linkCodeA = fresh.linkCodeA.load();
  state.linkCodeB = fresh.linkCodeB.load();
  for (std::size_t i = 0; i < 2; ++i) {
    state.txEndSeen[i] = fresh.txEndSeen[i].load();
    state.lineRate[i] = fresh.lineRate[i].load();
    state.trialGap[i] = fresh.trialGap[i].load();
    state.trialRate[i] = fresh.trialRate[i].load();
  }
  state.chassisNumber = fresh.chassisNumber.load();
  for (std::size_t i = 0; i < kTestCount; ++i) {
    state.testEnabled[i] = fresh.testEnabled[i].load();
    state.testHasResults[i] = fresh.testHasResults[i].load();
    state.runCounters[i] = fresh.runCounters[i].load();
  }
  state.testRunning = fresh.testRunning.load();
  state.runActive = fresh.runActive.load();
  state.direction = fresh.direction.load();
  state.meshedPortCount = fresh.meshedPortCount;
  state.usedPortCount = fresh.usedPortCount;
  state.classPortsAvailable = fresh.classPortsAvailable;
  for (std::size_t i = 0; i < state.runValues.size(); ++i) state.runValues[i] = fresh.runValues[i].load();
  for (std::size_t i = 0; i < state.reserveFlags.size(); ++i) state.reserveFlags[i] = fresh.reserveFlags[i].load();
  state.localTime = fresh.localTime;
  state.titleText = fresh.titleText;
  state.messageText = fresh.messageText;
  state.dutName = fresh.dutName;
  state.testerName = fresh.testerName;
  state.mainDescription = fresh.mainDescription;
  state.note1 = fresh.note1;
  state.note2 = fresh.note2;
  state.uiLanguage = fresh.uiLanguage;
  state.storedLanguage = fresh.storedLanguage;
  state.languageInitDone = fresh.languageInitDone;
  state.currentPageId = fresh.currentPageId;
  state.hiddenTreeItemData = fresh.hiddenTreeItemData;
  state.layoutGrowX = fresh.layoutGrowX;
  state.layoutGrowY = fresh.layoutGrowY;
  state.lastClientWidth = fresh.lastClientWidth;
  state.lastClientHeight = fresh.lastClientHeight;
  state.logVisible = fresh.logVisible;
  state.closeWithoutPrompt = fresh.closeWithoutPrompt;
  state.startupAnswered = fresh.startupAnswered;
  state.startupExitChosen = fresh.startupExitChosen;
  state.reportFolder = fresh.reportFolder;
  state.reportFolderChoice = fresh.reportFolderChoice;
  state.lastReportFile = fresh.lastReportFile;
  state.forwardLabel = fresh.forwardLabel;
  state.reverseLabel = fresh.reverseLabel;
  // Puts back the fields of the table and the two per-test arrays that the lines above leave out.
  ResetTestRunFields(state);
}

void ResetTestRunFields(AppState& state) {
// Expands to one store per row of the table, so a field added there is reset without a change
// here.
#define ORVIX_RESET_RUN_FIELD(type, name, initial) state.name.store(initial);
  ORVIX_TEST_RUN_FIELDS(ORVIX_RESET_RUN_FIELD)
#undef ORVIX_RESET_RUN_FIELD
  for (auto& count : state.testPortCounts) count = 0;
  for (auto& row : state.resultGridRow) row = 0;
}

void EnterDemoMode(AppState& state) {
  // This text is what `IsDemoMode` tests; the flags below do not mark the mode.
  state.modeText = QString::fromUtf16(kDemoModeText);
  state.moduleText = QString::fromUtf16(kDemoModuleText);
  state.connected = true;
  state.deviceReady = true;
  state.chassisNumber = kDemoChassis;
}

bool IsDemoMode(const AppState& state) {
  return state.modeText == QStringView(kDemoModeText);
}
