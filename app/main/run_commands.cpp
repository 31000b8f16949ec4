// The test runner's commands and the configuration and report commands of
// the main window, as far as this build has them: the runner, the
// configuration store and the report writer plug in here.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app_state.h"
#include "main_dialog.h"
#include "message_box.h"
#include "port_apply.h"
#include "run_host_window.h"
#include "tester_api.h"

namespace {

void NotAvailable(const QString& what) {
  if (g_pMainDlg) g_pMainDlg->AppendLog(what + QStringLiteral(" is not available in this build."));
}

}  // namespace

void StartTestRun() {
  if (COrvix2889_TestDlg* dlg = g_pMainDlg) dlg->RunHostWindow().StartRun();
}

void StopTestRun() {
  if (COrvix2889_TestDlg* dlg = g_pMainDlg) dlg->RunHostWindow().StopRun();
}

void COrvix2889_TestDlg::OnSaveReport() { NotAvailable(QStringLiteral("Saving a report")); }

void COrvix2889_TestDlg::OnClickedQuickSetup() {
  setEnabled(false);
  m_quickSetup.SetPortGrid(&m_portConfig.Grid());
  PrepareQuickSetup(m_quickSetup, appState().modelText);
  m_quickSetup.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    m_quickSetup.move(screen->availableGeometry().center() - m_quickSetup.rect().center());
  m_quickSetup.show();
}

void COrvix2889_TestDlg::OnClickedApply() {
  ApplyPortSettings(m_portConfig.Grid(), testerApi(), appState().modelText);
}

void COrvix2889_TestDlg::OnClickedDefault() {
  if (ShowMessage(this, QStringLiteral("Sure to set default?"), appState().titleText, MessageKind::Question) !=
      kAnswerYes)
    return;
  DefaultPortSettings(m_portConfig.Grid(), testerApi(), appState().modelText);
}
