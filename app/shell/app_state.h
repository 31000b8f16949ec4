// The program's run-wide state: one `AppState` object reached through
// `appState()`.
//
// Every page, the run thread and the tester library's receive thread (through
// the device event handler) read and write it. Everything that a thread other
// than the GUI thread touches is a `std::atomic`; plain members and the texts
// are written on the GUI thread only. Threads that need a text (for instance
// "DEMO" in `modeText`) read it after start-up, when it no longer changes.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>

// Index of a test in `AppState::testEnabled` (the order of the test pages).
namespace TestPage {
enum : int {
  ErrorFiltering = 0,
  Forwarding = 1,
  AddressLearning = 2,
  AddressCaching = 3,
  BroadcastForwarding = 4,
  BroadcastLatency = 5,
  ForwardPressure = 6,
  CongestionControl = 7,
};
}  // namespace TestPage

// Index of a test in `AppState::testHasResults`, `TestPairLists` and
// `LoadedPairLists` (the order of the test configuration tabs).
namespace TestTab {
enum : int {
  ErrorFiltering = 0,
  Forwarding = 1,
  BroadcastForwarding = 2,
  BroadcastLatency = 3,
  ForwardPressure = 4,
  AddressLearning = 5,
  AddressCaching = 6,
  CongestionControl = 7,
};
}  // namespace TestTab

inline constexpr int kTestCount = 8;

// Link codes of the tester ports as the device event handler reports them.
namespace LinkCode {
enum : std::int16_t {
  Half10M = 0,
  Full10M = 1,
  Half100M = 2,
  Full100M = 3,
  Full1G = 9,
  Full10GFirst = 12,
  Full10GLast = 15,
};
}  // namespace LinkCode

inline constexpr const char16_t kProgramTitle[] = u"Orvix-2889 v1.0b016";
inline constexpr const char16_t kDemoModeText[] = u"DEMO";
inline constexpr const char16_t kDemoModuleText[] = u"ZyTarn-301C";
inline constexpr const char16_t kDefaultDutName[] = u"New_DUT_Device";
inline constexpr const char16_t kDefaultTesterName[] = u"NewTester";

// 1 Gbit/s in bytes per second.
inline constexpr std::int32_t kDefaultLineRate = 125000000;
inline constexpr std::int32_t kNoChassis = -1;
inline constexpr std::int32_t kDemoChassis = 0;
inline constexpr std::int32_t kInitialLayoutGrowX = 59;
inline constexpr std::int32_t kBaseClientWidth = 792;
inline constexpr std::int32_t kBaseClientHeight = 513;

// Local time, field by field, filled before time stamps are formatted.
struct LocalTimeRecord {
  std::uint16_t year = 1970;
  std::uint16_t month = 0;
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t millisecond = 0;

  friend bool operator==(const LocalTimeRecord&, const LocalTimeRecord&) = default;
};


// The state of a test run that the run thread, the GUI thread and the tester
// library's receive thread share: every field is an atomic, declared once in
// this table with its value at program start. `ResetTestRunFields` puts them
// all back. (type, name, initial value)
#define ORVIX_TEST_RUN_FIELDS(X)                                                     \
  /* Run flags: start and stop. */                                                   \
  X(bool, runAborted, false)                                                         \
  X(bool, linkLostDuringRun, false)                                                  \
  X(bool, linkWaitDone, false)                                                       \
  X(bool, runMessageShown, false)                                                    \
  X(bool, stopRequested, false)                                                      \
  X(bool, loadSearchDone, false)                                                     \
  X(bool, frameSizesDone, false)                                                     \
  X(bool, flowControlBoth, false)                                                    \
  /* Line rates in bytes per second and speed factors of the direction's */          \
  /* transmitting and receiving port. */                                             \
  X(std::int32_t, txLineRate, kDefaultLineRate)                                      \
  X(std::int32_t, rxLineRate, kDefaultLineRate)                                      \
  X(double, txSpeedFactor, 0.004)                                                    \
  X(double, rxSpeedFactor, 0.004)                                                    \
  /* The test in progress. */                                                        \
  X(bool, errorFilteringActive, false)                                               \
  X(bool, forwardingActive, false)                                                   \
  X(bool, broadcastForwardingActive, false)                                          \
  X(bool, broadcastLatencyActive, false)                                             \
  X(bool, forwardPressureActive, false)                                              \
  X(bool, addressLearningActive, false)                                              \
  X(bool, addressCachingActive, false)                                               \
  X(bool, stepUpActive, false)                                                       \
  X(bool, binarySearchActive, false)                                                 \
  /* Error type in progress (Error Filtering). */                                    \
  X(bool, crcErrorActive, false)                                                     \
  X(bool, alignmentErrorActive, false)                                               \
  X(bool, overSizeActive, false)                                                     \
  X(bool, underSizeActive, false)                                                    \
  X(bool, dribbleBitsActive, false)                                                  \
  /* Trial loops. */                                                                 \
  X(std::int32_t, currentTrial, 0)                                                   \
  X(std::int32_t, currentRepetition, 0)                                              \
  X(std::int32_t, frameSizeIndex, 0)                                                 \
  X(std::int32_t, directionCount, 1)                                                 \
  X(bool, bidirectionalRun, false)                                                   \
  X(double, currentLoad, 0.0)                                                        \
  X(double, loadStart, 0.0)                                                          \
  X(double, loadStop, 0.0)                                                           \
  X(double, loadStep, 0.0)                                                           \
  X(bool, lastLoadReached, false)                                                    \
  X(std::int32_t, frameSizeStart, 0)                                                 \
  X(std::int32_t, frameSizeStop, 0)                                                  \
  X(std::int32_t, frameSizeStep, 0)                                                  \
  X(std::int32_t, currentFrameSize, 0)                                               \
  X(bool, lastFrameSizeReached, false)                                               \
  X(std::int32_t, frameSize, 64)                                                     \
  X(std::int32_t, testDuration, 0)                                                   \
  X(std::int32_t, trialCount, 0)                                                     \
  X(std::uint64_t, learningFrameCount, 0)                                            \
  X(std::int32_t, learningFrameGap, 0)                                               \
  /* Counter page cursor and the result tab on screen. */                            \
  X(std::int32_t, counterRow, 0)                                                     \
  X(std::int32_t, shownResultTab, 7)                                                 \
  X(std::int32_t, selectedResultTab, 7)                                              \
  /* Trial inputs and outputs. */                                                    \
  X(std::int32_t, addressCount, 0)                                                   \
  X(std::int32_t, learningRate, 0)                                                   \
  X(double, forwardGapBits, 0.0)                                                     \
  X(double, reverseGapBits, 0.0)                                                     \
  X(double, forwardFrameRate, 0.0)                                                   \
  X(double, reverseFrameRate, 0.0)                                                   \
  /* The loads the trial's gaps send (what the results state). */                  \
  X(double, forwardSentLoad, 0.0)                                                    \
  X(double, reverseSentLoad, 0.0)                                                    \
  X(bool, addressLearnPhase, false)                                                  \
  X(bool, addressVerifyPhase, false)                                                 \
  X(bool, learningInProgress, false)                                                 \
  X(bool, broadcastFrames, false)                                                    \
  X(bool, agingWaitActive, false)                                                    \
  X(std::int32_t, agingTime, 0)                                                      \
  /* Per-second monitor. */                                                          \
  X(std::int32_t, monitorSeconds, 0)                                                 \
  X(std::int32_t, monitorSent, 0)                                                    \
  X(std::int32_t, monitorTotal, 0)                                                   \
  /* Elapsed-time clock of a run. */                                                 \
  X(std::int32_t, elapsedHours, 0)                                                   \
  X(std::int32_t, elapsedMinutes, 0)                                                 \
  X(std::int32_t, elapsedSeconds, 0)                                                 \
  /* Fibre ports as the last link-status event reported them. */                     \
  X(bool, fiberA, false)                                                             \
  X(bool, fiberB, false)

struct AppState {
  // --- Tester and mode -----------------------------------------------------

  // The tester is connected or the demonstration mode is on. True until the
  // start-up connection has its result.
  std::atomic<bool> connected{true};
  // Start-up finished; the main window stays hidden until then.
  std::atomic<bool> deviceReady{false};
  QString modeText;    // "DEMO" in the demonstration mode
  QString modelText;   // "ZyTarn-101", "ZyTarn-301" or "ZyTarn-801"
  QString moduleText;  // root text of the navigation tree
  std::atomic<std::int16_t> linkCodeA{0};
  std::atomic<std::int16_t> linkCodeB{0};
  // A port notification arrived for port A / port B.
  std::array<std::atomic<bool>, 2> txEndSeen{false, false};
  // Bytes per second of port A / port B.
  std::array<std::atomic<std::int32_t>, 2> lineRate{kDefaultLineRate, kDefaultLineRate};
  std::array<std::atomic<double>, 2> trialGap{0.0, 0.0};
  std::array<std::atomic<double>, 2> trialRate{0.0, 0.0};
  std::atomic<std::int32_t> chassisNumber{kNoChassis};

  // --- Tests and runs ------------------------------------------------------

  // Indexed by `TestPage`.
  std::array<std::atomic<bool>, kTestCount> testEnabled{true, true, true, true,
                                                        true, true, true, false};
  // Indexed by `TestTab`.
  std::array<std::atomic<bool>, kTestCount> testHasResults{};
  std::atomic<bool> testRunning{false};
  std::atomic<bool> runActive{false};
  // 0 Port A to Port B, 1 Port B to Port A.
  std::atomic<std::int32_t> direction{0};
  // Meshed Forwarding, Broadcast Forwarding and Broadcast Latency lists.
  std::array<std::int32_t, 3> meshedPortCount{};
  // One counter per port class of chassis module.
  std::array<std::int32_t, 7> usedPortCount{};
  std::array<std::int32_t, 8> classPortsAvailable{};
  std::array<std::atomic<std::int32_t>, 8> runCounters{};
  std::array<std::atomic<std::int32_t>, 7> runValues{};
  // Port or pair count of each test, in `TestPage` order, set at run start.
  std::array<std::atomic<std::int32_t>, kTestCount> testPortCounts{};
  // First free row of each test's result grid, in `TestPage` order.
  std::array<std::atomic<std::int32_t>, 7> resultGridRow{};
#define ORVIX_DECLARE_RUN_FIELD(type, name, initial) std::atomic<type> name{initial};
  ORVIX_TEST_RUN_FIELDS(ORVIX_DECLARE_RUN_FIELD)
#undef ORVIX_DECLARE_RUN_FIELD
  // Written by `StartTestRun` before the run thread starts, read-only after:
  // "(Port A -> Port B) " and "(Port B -> Port A) " in the order of the
  // direction.
  QString forwardLabel;
  QString reverseLabel;
  // Switches of the chassis reservation and the configuration selection;
  // the lock and unlock threads read them.
  std::array<std::atomic<bool>, 3> reserveFlags{false, true, false};
  // Scratch record of the GUI thread; other threads format from a local copy.
  LocalTimeRecord localTime{};

  // --- Shell and user interface --------------------------------------------

  QString titleText{QString::fromUtf16(kProgramTitle)};
  QString messageText;
  QString dutName{QString::fromUtf16(kDefaultDutName)};
  QString testerName{QString::fromUtf16(kDefaultTesterName)};
  QString mainDescription;
  QString note1;
  QString note2;
  std::int32_t uiLanguage = 0;
  std::int32_t storedLanguage = 0;
  bool languageInitDone = false;
  std::int32_t currentPageId = 0;
  std::int32_t hiddenTreeItemData = 0;
  std::int32_t layoutGrowX = 0;
  std::int32_t layoutGrowY = 0;
  std::int32_t lastClientWidth = kBaseClientWidth;
  std::int32_t lastClientHeight = kBaseClientHeight;
  bool logVisible = false;
  bool closeWithoutPrompt = false;
  bool startupAnswered = false;
  bool startupExitChosen = false;
  // Set by the report folder dialog when it is built.
  QString reportFolder;
  QString reportFolderChoice;
  QString lastReportFile;
};

// The two throughput searches of the Forwarding-type tests, one per
// direction; the address trials use `forwardLoad` as the learning rate
// (Address Learning) or the number of addresses (Address Caching).
struct BinarySearchState {
  std::atomic<double> forwardLoad{0.0};
  std::atomic<double> reverseLoad{0.0};
};

// The program's one state object.
AppState& appState();
BinarySearchState& binarySearchState();

// The values that the main window's initialisation sets, in its order: the
// reset of the run-wide values (including the DUT and tester names), the
// layout growth, the seven enabled tests, the title and, last, the run
// values. Everything else keeps what it holds.
void InitialiseAppState(AppState& state);

// Every field back to its value at program start (a fresh program state).
void ResetAppState(AppState& state);

// Every field of `ORVIX_TEST_RUN_FIELDS`, `testPortCounts` and
// `resultGridRow` back to its value at program start.
void ResetTestRunFields(AppState& state);

// Switches to the demonstration mode, in which every device call is skipped.
void EnterDemoMode(AppState& state);

// Ready-made checks on the state that several callers make.
bool IsDemoMode(const AppState& state);
