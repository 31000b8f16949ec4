// The test runner's host in the program: every call of the runner reaches
// the main window's widgets on the GUI thread. Calls made on the run thread
// are queued to the GUI thread; the ones that need an answer wait for it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

#include "run_host.h"
#include "workbook_report.h"

class COrvix2889_TestDlg;
class TestRunner;

// A status text as the runner writes it (English, numbers filled in) in the
// current language; a text the table does not know stays as it is.
QString StatusLineText(const QString& english);

// What the workbook report copies from the main window: the report
// window's grids and the enabled tests, the Binary Search choices, the
// System Information grid, the Port Configuration page and the Frame Setup
// page. No pictures. GUI thread.
WorkbookReportInput MainWindowReportInput(COrvix2889_TestDlg& dlg);
// The progress window of a report: centred and shown with the main window
// disabled, its bar stepped, then hidden with the main window enabled.
void BeginReportProgress(COrvix2889_TestDlg& dlg);
void SetReportProgress(COrvix2889_TestDlg& dlg, int percent);
void EndReportProgress(COrvix2889_TestDlg& dlg);

class MainWindowRunHost : public RunHost {
 public:
  explicit MainWindowRunHost(COrvix2889_TestDlg& dlg);
  // Stops a run that is still going and waits for its thread, answering its
  // queued calls meanwhile.
  ~MainWindowRunHost() override;

  TestRunner& Runner() { return *runner_; }
  // The runner's commands, for callers that do not see its header.
  void StartRun();
  void StopRun();
  bool RunInProgress() const;
  QString MonitorTick();
  QString ElapsedClockTick();
  // Ends a run in progress and waits until its thread has finished (GUI
  // thread; keeps the event loop running). A start still in its link wait
  // or its question (lower on the caller's stack) is only told to stop.
  void StopAndWait();

  void AppendLog(const std::string& line) override;
  void AppendLogRaw(const std::string& line) override;
  void SetStatusText(const std::string& text) override;
  void HideResultPages() override;
  void ShowResultPage(int tab) override;
  void BuildChart(int tab) override;
  void SaveReportChart(int tab) override;
  void StartMonitorTimer() override;
  void StopMonitorTimer() override;
  void StartElapsedClock() override;
  void StopElapsedClock() override;
  void ShowMessage(const RunMessage& message) override;
  bool AskYesNo(const RunMessage& message) override;
  void ReportDeviceLost() override;
  void SetConfigCommandsEnabled(bool enabled) override;
  void PrepareRunWindows() override;
  void ShowWaitForStop() override;
  void ShowEndOfRunLook(const EndOfRunLook& look) override;
  StartInputs TakeStartInputs() override;
  void WriteResultSummary(int tab, const std::vector<std::pair<int, std::string>>& rows) override;
  PageSnapshot TakePageSnapshot(int testPage) override;
  void RunReserveHandlers() override;
  void RequestAutomaticReport() override;
  void StopChassisStreamCounters() override;
  void WaitOnGuiThread(std::chrono::milliseconds duration, bool untilStopped) override;

 private:
  bool OnGuiThread() const;
  template <typename F>
  void Post(F&& work);
  template <typename R, typename F>
  R Call(F&& work);
  int ShowRunMessage(const RunMessage& message);
  // The Forwarding page's load combo from the run's load list.
  void ShowForwardingLoads(bool enable);

  COrvix2889_TestDlg& dlg_;
  std::unique_ptr<TestRunner> runner_;
  // Each test's report picture, drawn when the test ended (GUI thread);
  // by result page number.
  std::array<QByteArray, 8> reportPictures_;
};
