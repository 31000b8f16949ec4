// The main window's part of the chassis road: the "ServerConnect" request,
// the connection wait dialog, the port table kept from the server's port
// lists, and the context through which the chassis dialogs reach the
// window.
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "app_state.h"
#include "application.h"
#include "chassis_pages.h"
#include "config_binding.h"
#include "main_dialog.h"
#include "page_config_controls.h"
#include "server_connect.h"

void COrvix2889_TestDlg::SetUpChassisRoad() {
  chassis::ChassisLink& link = chassis::ChassisLink::Instance();
  link.Initialise();
  // UniqueConnection keeps a second call of this method from delivering each port list twice.
  connect(&link, &chassis::ChassisLink::portList, this, &COrvix2889_TestDlg::OnChassisPortList, Qt::UniqueConnection);
  connect(&link, &chassis::ChassisLink::lockNotice, this, &COrvix2889_TestDlg::OnChassisLockNotice,
          Qt::UniqueConnection);

  // The dialogs get a pointer to this member, not to a local copy, so it must stay valid as long
  // as they use it.
  ChassisContext& c = chassisContext_;
  c.records = &records;
  c.testConfig = &m_testConfig;
  c.mainWindow = this;
  c.reserve = &m_reServe;
  c.remap = &m_reMapping;
  c.select = &m_selectConfig;
  c.timedProgress = [this](int seconds, const QString& text) { ShowTimedProgress(seconds, text); };
  c.refreshPortGrid = [this] { RefreshPortGridRows(); };
  c.log = [this](const QString& line) { AppendLog(line); };
  c.writeDutNames = [this](const QString& tester, const QString& dut) {
    m_dutInfo.m_DUTGrid->QuickSetText(0, 0, tester);
    m_dutInfo.m_DUTGrid->QuickSetText(0, 1, dut);
  };
  c.applyBaseMac = [this](const QString& mac) {
    if (auto* edit = qobject_cast<QLineEdit*>(FindControlIn(&m_portConfig, CPortConfig::kBaseMacEdit)))
      edit->setText(mac);
  };
  c.applyTestSettings = [this](XmlDocument& doc) {
    // The adapter over the pages and the options live only for this one call.
    PageConfigControls pages(m_portConfig, m_testConfig, m_frameSetup, NavTree(), &records);
    config::LoadOptions options;
    options.modelText = appState().modelText;
    options.log = [this](const QString& line) { AppendLog(line); };
    config::LoadChassisSettings(doc, pages, options);
  };
  m_reServe.SetContext(&c);
  m_reMapping.SetContext(&c);
  m_selectConfig.SetContext(&c);
  m_connectServer.waitDialog = [this](bool show) {
    if (show) {
      waitProgress_ = 10;
      Timer(kTimerChassisDetection)->start(1000);
      ShowCentred(m_waitConnect);
    } else {
      Timer(kTimerChassisDetection)->stop();
      m_waitConnect.hide();
    }
  };
  m_connectServer.quitProgram = [this] {
    appState().closeWithoutPrompt = true;
    // The close is queued, so the connect dialog's handler that asked for it returns first; the
    // flag above is already set by then.
    QTimer::singleShot(0, this, [this] { close(); });
  };

  if (!serverConnect_) {
    serverConnect_ = std::make_unique<chassis::ServerConnectListener>();
    // Connected before Listen, so that no request can arrive without a receiver.
    connect(serverConnect_.get(), &chassis::ServerConnectListener::serverConnectRequested, this,
            &COrvix2889_TestDlg::OnServerConnect);
    serverConnect_->Listen(QString::fromLatin1(kInstanceGuid));
  }
}

void COrvix2889_TestDlg::OnServerConnect() {
  chassis::RequireGuiThread("ServerConnect");
  const int result = chassis::ChassisLink::Instance().Connect(chassis::OwnAddressText());
  AppendLog(QStringLiteral("Chassis server connection: %1").arg(result == 1 ? QStringLiteral("connected")
                                                                            : QStringLiteral("failed (%1)").arg(result)));
  // Set after a failed attempt as well; ShowConnectWait clears it.
  serverConnectPending_ = true;
}

void COrvix2889_TestDlg::ShowConnectWait() {
  serverConnectPending_ = false;
  waitProgress_ = 0;
  Timer(kTimerChassisDetection)->start(1000);
  ShowCentred(m_waitConnect);
}

void COrvix2889_TestDlg::OnChassisPortList(const chassis::PortList& list) {
  chassis::RequireGuiThread("port list");
  // An empty list is merged too, but it neither changes the chassis number nor makes the selection
  // dialog due.
  chassis::MergePortList(records.PortTable, list);
  if (!list.ports.empty()) appState().chassisNumber = list.chassis;
  // Select Config opens once, over the main window: a port list that comes
  // while the main window is not yet on the screen waits for it.
  if (!selectConfigShown_ && !list.ports.empty()) selectConfigDue_ = true;
  OpenSelectConfigWhenDue();
}

void COrvix2889_TestDlg::OpenSelectConfigWhenDue() {
  // Returning here leaves selectConfigDue_ set, so a later call, once the window is placed and
  // visible, still opens the dialog.
  if (!selectConfigDue_ || selectConfigShown_ || !mainWindowPlaced_ || !isVisible()) return;
  selectConfigDue_ = false;
  // Both flags are settled before the dialog is shown, so a port list handled meanwhile cannot
  // open it again.
  selectConfigShown_ = true;
  ShowCentred(m_selectConfig);
}

void COrvix2889_TestDlg::OnChassisLockNotice(const chassis::LockNotice& notice) {
  chassis::RequireGuiThread("lock notice");
  const int at = FindPort(records.PortTable, notice.chassis, notice.board, notice.port);
  // A notice for a port that is not in the table is dropped.
  if (at < 0) return;
  // Another client's lock makes the port unavailable; our own does not.
  const bool ours = notice.owner == chassis::ChassisLink::Instance().Confirmations().ClientId();
  // The condition is (locked and not ours): a lock by another client gives 1, our own lock gives
  // 0, and any unlock gives 0.
  records.PortTable[std::size_t(at)].flags[PortFlag::IsLocked] = notice.locked && !ours ? 1 : 0;
}
