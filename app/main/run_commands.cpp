// The test runner's commands, the manual report (the tool bar's Save Report) and the
// port commands of the main window.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>

#include "app_state.h"
#include "controls.h"
#include "config_commands.h"
#include "main_dialog.h"
#include "translation.h"
#include "message_box.h"
#include "port_apply.h"
#include "run_host_window.h"
#include "tester_api.h"
#include "workbook_report.h"

// Passes the run commands to the run host window and carries out the main window's report and port
// commands. StartTestRun and StopTestRun reach the window through g_pMainDlg and do nothing while
// it is null. The port commands work on the grid of m_portConfig, with the model text taken from
// the application state.
void StartTestRun() {
  if (COrvix2889_TestDlg* dlg = g_pMainDlg) dlg->RunHostWindow().StartRun();
}

void StopTestRun() {
  if (COrvix2889_TestDlg* dlg = g_pMainDlg) dlg->RunHostWindow().StopRun();
}

void COrvix2889_TestDlg::OnSaveReport() {
  FileDialogRequest request;
  request.parent = this;
  request.save = true;
  request.folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Report"));
  // Falls back to the configured folder when there is no Report folder beside the program.
  if (!QDir(request.folder).exists()) request.folder = appState().reportFolder;
  request.proposedName = ReportFileName(QDateTime::currentDateTime());
  request.filter = TrText("Messages", "Excel Files (*.xlsx);;All Files (*)").Text();
  request.defaultSuffix = QStringLiteral("xlsx");
  const QString path = ShowFileDialog(request);
  // An empty path means no file was chosen, so nothing is written or logged.
  if (path.isEmpty()) return;
  const WorkbookReportInput input = MainWindowReportInput(*this);
  BeginReportProgress(*this);
  QString error;
  const bool saved = SaveManualReport(path, input, &error, [this](int percent) { SetReportProgress(*this, percent); });
  // Ends the progress display before the result is tested, so a failed save does not leave it
  // standing.
  EndReportProgress(*this);
  if (!saved) {
    AppendLog(QStringLiteral("The report was not saved: %1").arg(error));
    ShowMessage(this, TrText("Messages", "The report could not be saved.\n%1").Text().arg(error), appState().titleText,
                MessageKind::Warning);
    return;
  }
  appState().lastReportFile = path;
  AppendLog(QStringLiteral("The report was saved to \"%1\".").arg(path));
  ShowStringMessage(this, 3206, MessageKind::Information);
}

void COrvix2889_TestDlg::OnClickedQuickSetup() {
  // The main window is disabled before the quick setup appears, and nothing in this method enables
  // it again.
  setEnabled(false);
  m_quickSetup.SetPortGrid(&m_portConfig.Grid());
  PrepareQuickSetup(m_quickSetup, appState().modelText);
  // Sized after the preparation and before the centring, which depends on the size.
  m_quickSetup.adjustSize();
  PlaceCentred(&m_quickSetup, nullptr);
  m_quickSetup.show();
}

void COrvix2889_TestDlg::OnClickedApply() {
  ApplyPortSettings(m_portConfig.Grid(), testerApi(), appState().modelText);
}

void COrvix2889_TestDlg::OnClickedDefault() {
  // Only a yes goes on to overwrite the settings in the grid.
  if (ShowMessage(this, TrText("Messages", "Sure to set default?").Text(), appState().titleText, MessageKind::Question) !=
      kAnswerYes)
    return;
  DefaultPortSettings(m_portConfig.Grid(), testerApi(), appState().modelText);
}
