// What the test runner needs from the program's windows, as one interface.
//
// The runner core has no widget in it. Everything it wants shown or asked
// goes through `RunHost`: the main window implements it by posting queued
// calls to the GUI thread, the tests implement it with a recorder. Texts
// are UTF-8 `std::string`s so that no Qt object crosses threads on the way.
//
// Threads: `StartTestRun` and `StopTestRun` call the host on the GUI thread;
// the run thread (`TestRunThread`) calls it from its own thread. A GUI
// implementation must therefore post every call that it receives off the GUI
// thread and run it there; the calls marked "blocking" wait for the GUI
// thread's answer (a blocking queued call), all others return at once.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

// String-table ids of the messages that a run shows.
namespace RunMessageId {
enum : int {
  LinkDown = 3255,
  NoTestChosen = 3256,
  MediaChangeFailed = 3257,
  DeviceDisconnected = 3210,
  AllTestsCompleted = 3260,
  TestsInterrupted = 3261,
};
}  // namespace RunMessageId

// The report window's tab of the Counter page (the result tabs are 0 to 6
// in `TestTab` order).
inline constexpr int kCounterResultTab = 7;

enum class RunMessageIcon { None, Exclamation, Question };

// A message box: a string-table text (`stringId` nonzero) or a literal
// text (`stringId` 0), with the program's title as caption. A literal text
// is English; the window shows it as the catalogues translate it in
// `kRunMessageContext`.
inline constexpr const char* kRunMessageContext = "RunChecks";
struct RunMessage {
  int stringId = 0;
  std::string text;
  RunMessageIcon icon = RunMessageIcon::Exclamation;

  friend bool operator==(const RunMessage&, const RunMessage&) = default;
};

// The number at the start of a control's text, read as the C library reads
// it in the "C" locale (blanks, sign, digits, '.', exponent); 0 when the
// text does not begin with a number.
double LeadingNumberOf(std::string_view text);

// The Learning Setup dialog of a test page: its four controls.
struct LearningSetupSnapshot {
  int mode = 0;               // combo 1036: 0 Never, 1 Once, 2 Every Trial
  std::string modeText = "Never";
  std::string delayText;      // edit 1013, seconds with a fraction
  std::string frameCountText; // edit 1015
  std::string frameGapText;   // edit 1016, bit times
};

// One test page as the run reads it: taken once per test, on the GUI
// thread, right after the page's validator has clamped its edits.
struct PageSnapshot {
  std::map<int, std::string> texts;  // control id -> window text
  std::map<int, bool> checks;        // check boxes and radios
  std::map<int, int> selections;     // combo boxes: selected item, -1 none
  LearningSetupSnapshot learning;
  int pairCount = 0;                 // pairs of the test's `TestPairLists`
  std::vector<std::string> customFrameSizes;  // accepted Custom Frame Size list

  std::string Text(int id) const;
  // The text's leading number (0 for a missing control).
  double Number(int id) const;
  // The leading number truncated towards zero, clamped to the 32-bit range.
  std::int32_t Integer(int id) const;
  bool Checked(int id) const;
  int Selection(int id) const;  // -1 for a missing control
};

// One end of a test's port pair (chassis, board, port).
struct RunPortId {
  std::uint16_t chassis = 0;
  std::uint8_t board = 0;
  std::uint8_t port = 0;
  friend bool operator==(const RunPortId&, const RunPortId&) = default;
};

struct RunPair {
  RunPortId source;
  RunPortId destination;
  std::int32_t packetDivision = 1;  // meshed Forwarding: pairs per source
};

// A port of the port table as the per-second monitor needs it.
struct RunPort {
  RunPortId id;
  // Meshed port numbers of Forwarding, Broadcast Forwarding and Broadcast
  // Latency (1..N, 0 when unused).
  std::array<std::int32_t, 3> meshPortNumber{};
};

// One row of the port grid (Port A row 1, Port B row 2): the cell texts.
struct PortGridRow {
  std::string speed = "1G";
  std::string duplex = "Full";
  std::string flowControl = "Off";
  std::string payload = "Random";
  std::string negotiation = "Auto";
};

// What `StartTestRun` takes from the windows, on the GUI thread.
struct StartInputs {
  std::array<PortGridRow, 2> ports;
  std::string baseMacText = "02-5E-C1-21-00-00";
  std::string minimumWaitText = "3";      // Port Config edit 1013, seconds
  std::string mediaTimeoutText = "10";    // Port Config edit 1014, seconds
  bool vlanEnabled = false;
  int vlanPriority = 0;
  int vlanId = 0;                         // clamped to 4095 when VLAN is on
  // The five error types of the Error Filtering page.
  bool overSize = false, underSize = false, crcError = true, alignmentError = false, dribbleBits = false;
  // Rows 2, 3 and 4 of the DUT information grid.
  std::string mainDescription = " ", note1 = " ", note2 = " ";
  std::string testerName = "NewTester";
  std::string dutName = "New_DUT_Device";
  bool demoMode = false;
  std::string model = "ZyTarn-301";       // "ZyTarn-101", "ZyTarn-301" or "ZyTarn-801"
  // Port or pair count of each test (`TestPage` order), as the pages give
  // them after the Reserve handlers.
  std::array<std::int32_t, 8> testPortCounts{};
  // The port table and the tests' pairs (`TestTab` order) and monitor
  // ports (Address Learning, Address Caching).
  std::vector<RunPort> portTable;
  std::array<std::vector<RunPair>, 8> pairLists;
  std::array<std::vector<RunPortId>, 2> monitorPorts;
  std::array<std::int32_t, 3> meshedPortCount{};
  int forwardingTrafficMapping = 0;       // 0 Pair, 1 Fully, 2 Partially Meshed
};

// The look of the idle main window after a run, as the run leaves it.
struct EndOfRunLook {
  bool connected = true;  // the tester is connected (or demonstration mode)
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // --- Log and status line ---------------------------------------------
  // A log line with the local time "hh:mm:ss: " in front.
  virtual void AppendLog(const std::string& line) = 0;
  // A log line as it stands (the log list box's direct additions).
  virtual void AppendLogRaw(const std::string& line) = 0;
  // The main window's status line (control 1054).
  virtual void SetStatusText(const std::string& text) = 0;

  // --- Report window -----------------------------------------------------
  // Hides the nine result pages.
  virtual void HideResultPages() = 0;
  // Selects result tab `tab` (`TestTab` order, or `kCounterResultTab`) in
  // the report window and shows its page.
  virtual void ShowResultPage(int tab) = 0;
  // The chart of result page `tab` redrawn from `testResults()`; and its
  // picture saved for the workbook report.
  virtual void BuildChart(int tab) = 0;
  virtual void SaveReportChart(int tab) = 0;

  // --- Timers ------------------------------------------------------------
  // Timer 3: the per-second monitor (`MonitorTick`) once a second while a
  // trial transmits.
  virtual void StartMonitorTimer() = 0;
  virtual void StopMonitorTimer() = 0;
  // Timer 6: the elapsed-time clock (`ElapsedClockTick`) of a run.
  virtual void StartElapsedClock() = 0;
  virtual void StopElapsedClock() = 0;

  // --- Messages ------------------------------------------------------------
  // Shows a message box with OK. Need not wait for the answer.
  virtual void ShowMessage(const RunMessage& message) = 0;
  // Blocking: a Yes/No question (message 3257); true for Yes.
  virtual bool AskYesNo(const RunMessage& message) = 0;
  // The run found the tester silent (it answered no command for seconds):
  // the window does what it does for a lost tester (message 3210 once, the
  // disconnected state), as for the library's device-lost event; whichever
  // comes first counts. Returns at once.
  virtual void ReportDeviceLost() = 0;

  // --- Main window -------------------------------------------------------
  // The tool-bar commands Save Config, Load Config, Port Config and Config
  // Setting; the end of a run with no tester disables Report as well.
  virtual void SetConfigCommandsEnabled(bool enabled) = 0;
  // The start of a run's windows (GUI thread, from `StartTestRun`): empties
  // the Forwarding page's load list, rebuilds the navigation trees and
  // shows the compact one, disables the Error Filtering display boxes,
  // draws the empty charts, resets the result grids and selects the
  // Counter page in the trees and the report window.
  virtual void PrepareRunWindows() = 0;
  // The wait-for-stop dialog (its dot timer running), the main window
  // disabled while it is up.
  virtual void ShowWaitForStop() = 0;
  // The idle look after a run: wait-for-stop dialog hidden and its timer
  // stopped, main window enabled, status "Ready.", idle picture, the full
  // navigation tree; the Run/Stop strip and the tool bar by `connected`.
  virtual void ShowEndOfRunLook(const EndOfRunLook& look) = 0;

  // Blocking (GUI thread, from `StartTestRun` after the Reserve handlers):
  // the port grid, the pages and the pair lists as the run needs them.
  virtual StartInputs TakeStartInputs() = 0;
  // Column 3 of summary rows (row, text) of result grid `tab`.
  virtual void WriteResultSummary(int tab, const std::vector<std::pair<int, std::string>>& rows) = 0;

  // --- Pages ---------------------------------------------------------------
  // Blocking: runs the validator of test page `testPage` (`TestPage`
  // order) and returns the snapshot of its controls.
  virtual PageSnapshot TakePageSnapshot(int testPage) = 0;
  // The Reserve handlers of the Forwarding, Broadcast Forwarding and
  // Broadcast Latency pages (they rebuild those tests' pair lists).
  virtual void RunReserveHandlers() = 0;

  // --- Reports -----------------------------------------------------------
  // The automatic workbook report at the end of a run that was not
  // stopped. Until the report writer is part of the program, the host logs
  // that no report was written.
  virtual void RequestAutomaticReport() = 0;

  // --- Chassis ------------------------------------------------------------
  // The Stop command's last call: the chassis server stops the stream
  // counters of port group 3 (in every mode; nothing when no chassis
  // library is set up).
  virtual void StopChassisStreamCounters() = 0;

  // --- Waits of the GUI thread -------------------------------------------
  // `StartTestRun`'s waits: keeps the windows alive for `duration` (the
  // real host pumps the event loop); returns early when `untilStopped` and
  // the run flag is cleared meanwhile.
  virtual void WaitOnGuiThread(std::chrono::milliseconds duration, bool untilStopped) = 0;
};
