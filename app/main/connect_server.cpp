// The dialog that connects the chassis library to a server on this computer
// or elsewhere, or chooses the demonstration mode.
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app_state.h"
#include "chassis_dialogs.h"
#include "controls.h"
#include "message_box.h"
#include "server_connect.h"
#include "translation.h"
#include "waits.h"

// Lets the user connect to a local server, a remote one or the demonstration mode, and records the
// outcome in the application state. The constructor builds the controls, connects their signals
// and then calls OnInitDialog for the starting choice. OnConnect hides the dialog and brackets its
// work with the waitDialog callback, which the owner supplies along with quitProgram; either may
// be unset. Cancelling or closing the dialog asks the owner to end the program.
CConnectServer::CConnectServer(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kTemplate));
  SetTrWindowTitle(this, TrText("ConnectServer", "Connect to ZyServer"));
  setFixedSize(330, 150);
  auto* box = new QGroupBox(QStringLiteral("ZyServer"), this);
  box->setGeometry(10, 8, 310, 94);
  localhost_ = WithId(new QRadioButton(box), kLocalhost);
  remoteHost_ = WithId(new QRadioButton(box), kRemoteHost);
  SetTrText(localhost_, TrText("ConnectServer", "Localhost"));
  SetTrText(remoteHost_, TrText("ConnectServer", "Remote Host"));
  localhost_->setGeometry(14, 24, 120, 22);
  remoteHost_->setGeometry(14, 56, 110, 22);
  address_ = WithId(new QComboBox(box), kAddress);
  address_->setEditable(true);
  address_->setInsertPolicy(QComboBox::NoInsert);
  address_->setGeometry(128, 55, 168, 24);
  auto* connectButton = WithId(new QPushButton(this), kConnect);
  auto* cancel = WithId(new QPushButton(this), kCancel);
  SetTrText(connectButton, TrText("ConnectServer", "Connect"));
  SetTrText(cancel, TrText("ConnectServer", "Cancel"));
  connectButton->setGeometry(146, 112, 80, 28);
  cancel->setGeometry(234, 112, 80, 28);
  connectButton->setDefault(true);
  connect(localhost_, &QRadioButton::clicked, this, &CConnectServer::OnLocalhost);
  connect(remoteHost_, &QRadioButton::clicked, this, &CConnectServer::OnRemoteHost);
  connect(address_, &QComboBox::editTextChanged, this, &CConnectServer::OnEditChangeAddress);
  connect(connectButton, &QPushButton::clicked, this, &CConnectServer::OnConnect);
  connect(cancel, &QPushButton::clicked, this, &CConnectServer::OnCancel);
  OnInitDialog();
}

void CConnectServer::OnInitDialog() {
  // editTextChanged is already connected, so without blocking, an own address longer than 7
  // characters would make OnEditChangeAddress rebuild the list while it is being filled.
  address_->blockSignals(true);
  address_->clear();
  address_->addItem(chassis::OwnAddressText());
  address_->addItem(QStringLiteral("demo"));
  address_->setCurrentIndex(0);
  address_->blockSignals(false);
  localhost_->setChecked(true);
  remoteHost_->setChecked(false);
  address_->setEnabled(false);
}

void CConnectServer::OnLocalhost() {
  address_->setEnabled(false);
  remoteHost_->setChecked(false);
}

void CConnectServer::OnRemoteHost() {
  address_->setEnabled(true);
  localhost_->setChecked(false);
}

void CConnectServer::OnEditChangeAddress(const QString& text) {
  if (text.size() <= 7) return;
  // Rebuilding the list changes the edit text, which would otherwise call this method again from
  // within itself.
  const QSignalBlocker block(address_);
  address_->clear();
  address_->addItem(QStringLiteral("demo"));
  address_->addItem(text);
  // Puts back what the user typed, since clearing and refilling the combo replaced the edit line.
  address_->setEditText(text);
}

void CConnectServer::OnConnect() {
  chassis::RequireGuiThread("connect dialog");
  AppState& state = appState();
  hide();
  if (waitDialog) waitDialog(true);
  // Each way out of this method must call this, or the wait dialog stays open.
  auto endWait = [this] {
    if (waitDialog) waitDialog(false);
  };
  chassis::ChassisLink& link = chassis::ChassisLink::Instance();
  if (localhost_->isChecked()) {
    const QString own = chassis::OwnAddressText();
    if (!chassis::ServerAnswersDiscovery(own)) {
      // The server program asks for the connection itself once it listens.
      const bool started = chassis::StartServerProgram();
      // Ends the wait before a possible error box, and returns without calling Connect.
      endWait();
      if (!started) ShowStringMessage(this, 3250, MessageKind::Error);
      return;
    }
    const int result = link.Connect(own);
    WaitSeconds(1);
    // Here a failure clears deviceReady and a success leaves it unchanged, whereas the remote
    // branch below sets it either way.
    if (result != 1) state.deviceReady = false;
    endWait();
    return;
  }
  const QString text = address_->currentText();
  // An exact, case-sensitive match; this mode makes no connection and uses the fixed chassis
  // number kDemoChassis.
  if (text == QStringLiteral("demo")) {
    state.deviceReady = true;
    state.modeText = QStringLiteral("DEMO");
    state.chassisNumber = kDemoChassis;
  } else {
    const int result = link.Connect(text);
    WaitSeconds(1);
    state.deviceReady = result == 1;
  }
  endWait();
}

void CConnectServer::OnCancel() {
  if (quitProgram) quitProgram();
}

// Hiding a widget sends no close event, so the hide() in OnConnect does not end the program.
void CConnectServer::closeEvent(QCloseEvent* event) {
  if (quitProgram) quitProgram();
  QDialog::closeEvent(event);
}
