// Connecting to a chassis server: the "ServerConnect" request to the main
// window, and the connect dialog's local, remote and demonstration choices.
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <set>

#include "chassis_fixture.h"

#include <QWindow>
#include "config_commands.h"
#include "dut_info.h"
#include "run_host_window.h"
#include "server_connect.h"

using namespace chassis_road_test;
using namespace std::chrono_literals;

namespace {

// Drives the main window and the connect dialog against a chassis server simulator, checking the
// pages as well as what the simulator recorded. Three tests go the long way: a notification on the
// program's socket makes the main window connect, Select Config opens, and its OK leads to the
// Reserved Page or to Port Remapping. The other three build the connect dialog alone and call its
// handlers. They share the fixture's private temporary folder, its changed environment variables
// and the process-wide application state, so the fixture has to prepare these before a simulator
// or a dialog is created.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = mainwindow_test::AddMainWindowApp();

// Holds what one test changes outside itself. The simulator pointer stays null until
// StartSimulator fills it, so a test can also run with no server at all. The temporary folder is
// created with the fixture object, before SetUp redirects TMPDIR, and so does not depend on that
// redirection.
class ServerConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::InPrivateNetns()) GTEST_SKIP() << testsupport::SandboxError();
    ResetAppState(appState());
    ASSERT_TRUE(tmp_.isValid());
    // The program's socket and the simulator's notification meet here.
    savedTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
    savedPath_ = qgetenv("PATH");
  }
  void TearDown() override {
    // The link is shut down while the simulator still runs, then the simulator stops if there is
    // one, and after that the environment goes back. The application state is reset last, so that
    // nothing the link did on its way down is carried into the next test.
    chassis::ChassisLink::Instance().Shutdown();
    if (sim_) sim_->Stop();
    qputenv("TMPDIR", savedTmp_);
    qputenv("PATH", savedPath_);
    ResetAppState(appState());
  }
  void StartSimulator() { StartProgramModelSim(sim_); }
  // A stand-in server program that leaves a mark when it runs.
  QString WriteStubServer() {
    // The script writes the number of its arguments, "0" when started bare, into "started.part"
    // and renames that to "started". The returned folder is meant for the front of PATH, where the
    // program's name is looked up.
    const QString folder = tmp_.filePath(QStringLiteral("bin"));
    QDir().mkpath(folder);
    QFile stub(QDir(folder).filePath(QStringLiteral("ZyServerAP")));
    EXPECT_TRUE(stub.open(QIODevice::WriteOnly));
    // Written whole under another name first: the test reads the marker as soon as it exists.
    stub.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1.part' && mv '%1.part' '%1'\n").arg(Marker()).toUtf8());
    // Closing flushes the script to disk before anyone can run it. The owner's execute permission
    // is needed as well, because a file without it is not started through PATH.
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
  }
  QString Marker() const { return tmp_.filePath(QStringLiteral("started")); }

  QTemporaryDir tmp_;
  QByteArray savedTmp_, savedPath_;
  std::unique_ptr<zysim::ChassisServerSim> sim_;
  ShownMessages messages_;
};

TEST_F(ServerConnect, TheRequestConnectsTheOwnAddressAndSelectConfigFollowsThePortList) {
  StartSimulator();
  mainwindow_test::CountingTester tester;
  COrvix2889_TestDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_NE(dlg.ServerConnectSocket(), nullptr);
  EXPECT_EQ(dlg.ServerConnectSocket()->SocketPath(), QString::fromStdString(zysim::ProgramSocketPath()));
  EXPECT_FALSE(dlg.m_selectConfig.isVisible());
  // The request arrives through the event loop, so the result has to be waited for with Spin;
  // checking for the dialog directly after the notification would come too early. A single client
  // afterwards shows that one request made one connection.
  ASSERT_TRUE(zysim::NotifyProgram(zysim::ProgramSocketPath(), 5));
  ASSERT_TRUE(Spin([&] { return dlg.m_selectConfig.isVisible(); }, 5000));
  EXPECT_EQ(sim_->Clients().size(), 1u);
  const std::vector<ChassisPortRecord>& table = dlg.records.PortTable;
  std::set<int> codes;
  for (const ChassisPortRecord& r : table) codes.insert(r.Cardtype);
  EXPECT_EQ(codes.size(), 17u);
  EXPECT_EQ(codes, (std::set<int>{'B', 'C', 'D', '7', '6', '4', '5', 'X', 'T', 'Y', '9', ':', ';', 'e', 'f', 'd', 'g'}));
  // A negative index turned into size_t would point far beyond the table, so the assert must come
  // before the lookup.
  const int taken = FindPort(table, 1, 4, 2);
  ASSERT_GE(taken, 0);
  EXPECT_EQ(table[std::size_t(taken)].flags[PortFlag::IsLocked], 1);
  for (int port = 1; port <= 4; ++port)
    EXPECT_EQ(table[std::size_t(FindPort(table, 1, 6, std::uint8_t(port)))].flags[PortFlag::MediaClass], port <= 2 ? 0 : 1);
  EXPECT_EQ(appState().chassisNumber.load(), 1);
  // An opened configuration reaches the main window's pages, its test
  // settings too.
  ConfigFile file;
  // Select Config goes straight on to the Reserved Page with these two ports. A port that does not
  // fit the chassis, such as board 13 in the test of the turned-down file, leads to Port Remapping
  // instead.
  file.ports = {{2, 1, 'B'}, {2, 2, 'B'}};
  file.kindCounts = {{QStringLiteral("Port_100M_Fiber"), 2}};
  file.pairs[TestTab::ForwardPressure] = {QStringLiteral("(1, 2, 2)-->(1, 2, 1)")};
  file.settings = QStringLiteral("<Test_Config><Test_port_pairs>B->A</Test_port_pairs></Test_Config>");
  const QString path = tmp_.filePath(QStringLiteral("bench.xml"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file.Text().toUtf8());
  out.close();
  // Replaces the file choice, so no file dialog waits for a user. The path is captured by value
  // and stays valid for as long as the dialog keeps the function.
  dlg.m_selectConfig.chooseFile = [path] { return path; };
  dlg.m_selectConfig.OnOK();
  EXPECT_TRUE(dlg.m_reServe.isVisible());
  EXPECT_EQ(appState().direction.load(), 1);
  EXPECT_EQ(ControlTexts(PageControlWidget(dlg.m_testConfig, 7, 1057)), QStringList{QStringLiteral("(1, 2, 2)-->(1, 2, 1)")});
  EXPECT_TRUE(messages_.shown.empty());
  // A connection made after start-up shows the wait dialog through timer 1
  // only while that timer runs.
  EXPECT_TRUE(dlg.ServerConnectPending() || !dlg.Timer(COrvix2889_TestDlg::kTimerShowWhenReady)->isActive());
  // Nothing but the exact line asks for a connection.
  QLocalSocket other;
  // The text differs from the real request by one letter at its end, so a mere comparison of the
  // beginning would accept it. Nothing signals that a request was ignored, hence the fixed wait
  // before the clients are counted again.
  other.connectToServer(dlg.ServerConnectSocket()->SocketPath());
  ASSERT_TRUE(other.waitForConnected(2000));
  other.write("ServerConnectX\n");
  other.flush();
  WaitMilliseconds(300);
  EXPECT_EQ(sim_->Clients().size(), 1u);
}

// In real time, as a new user goes: connect, create a configuration,
// reserve four ports and find them in the test pages.
TEST_F(ServerConnect, ANewUserReservesFourPortsAndFindsThemInThePages) {
  StartSimulator();
  mainwindow_test::CountingTester tester;
  COrvix2889_TestDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  // The main window must be on screen here, unlike in the test before: the checks below compare
  // native window handles and the centres of both frames.
  dlg.move(40, 30);
  dlg.show();
  ASSERT_TRUE(zysim::NotifyProgram(zysim::ProgramSocketPath(), 5));
  ASSERT_TRUE(Spin([&] { return dlg.m_selectConfig.isVisible(); }, 5000));
  // Select Config stands over the middle of the main window and the window
  // system keeps it above.
  ASSERT_NE(dlg.m_selectConfig.windowHandle(), nullptr);
  EXPECT_EQ(dlg.m_selectConfig.windowHandle()->transientParent(), dlg.windowHandle());
  EXPECT_LE((dlg.m_selectConfig.frameGeometry().center() - dlg.frameGeometry().center()).manhattanLength(), 8);
  // The client number is kept to compare it later with the owner the simulator reports for each
  // chosen port, which shows that the locks reached the server and not just the pages.
  const int client = sim_->Clients().at(0);
  dlg.m_selectConfig.CreateRadio()->setChecked(true);
  dlg.m_selectConfig.OnOK();
  ASSERT_TRUE(dlg.m_reServe.isVisible());
  // Four ports on four different boards. The tree item is found by the beginning of its text, for
  // example "Board(2),Port(1) --", since the rest of the label does not matter here; a port
  // without an item would be missing from the log line below.
  const std::vector<std::pair<int, int>> chosen = {{2, 1}, {3, 2}, {7, 4}, {11, 1}};
  for (auto [board, port] : chosen) {
    const QString prefix = QStringLiteral("Board(%1),Port(%2) --").arg(board).arg(port);
    for (QTreeWidgetItem* item : dlg.m_reServe.PortItems())
      if (item->text(0).startsWith(prefix)) dlg.m_reServe.OnPortClicked(item);
  }
  dlg.m_reServe.OnOkButton();
  EXPECT_FALSE(dlg.m_reServe.isVisible());
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(dlg.Log().Lines().filter(QStringLiteral("Chassis ports locked: (1, 2, 1) (1, 3, 2) (1, 7, 4) (1, 11, 1)")).size() == 1)
      << dlg.Log().Lines().join(QLatin1Char('\n')).toStdString();
  QStringList texts;
  for (auto [board, port] : chosen) {
    EXPECT_EQ(sim_->Owner(1, std::uint8_t(board), std::uint8_t(port)), client) << board << "/" << port;
    texts << chassis::PortText(1, board, port);
  }
  // Some pages keep their lists sorted.
  auto sorted = [](QStringList list) {
    // The list comes in by value, so sorting leaves the caller's list alone. Both sides of each
    // comparison are sorted, which makes the order on a page irrelevant.
    list.sort();
    return list;
  };
  for (int page = 1; page <= 7; ++page)
    EXPECT_EQ(sorted(ControlTexts(PageControlWidget(dlg.m_testConfig, page, 1055))), sorted(texts)) << page;
  EXPECT_EQ(sorted(ControlTexts(PageControlWidget(dlg.m_testConfig, 8, 1135))), sorted(texts));
  int selected = 0;
  for (const ChassisPortRecord& r : dlg.records.PortTable) selected += r.flags[PortFlag::SelectedInTree];
  EXPECT_EQ(selected, 4);
}

// As the user went: a configuration opened through Select Config
// needs remapping and is turned down with Back; a new configuration follows,
// then File > Load default configuration. The file's tester and DUT names
// ("Bench-2", "Switch-7") are on no page and in no report's set-up.
TEST_F(ServerConnect, AFileTurnedDownLeavesItsNamesOutOfTheReports) {
  StartSimulator();
  mainwindow_test::CountingTester tester;
  ASSERT_TRUE(QDir().mkpath(tmp_.filePath(QStringLiteral("Config"))));
  // The copy and the program folder are set before the main window exists, so that loading the
  // default configuration near the end reads this file.
  ASSERT_TRUE(QFile::copy(QStringLiteral(ORVIX_DEFAULT_CONFIG), tmp_.filePath(QStringLiteral("Config/Default_Config.xml"))));
  SetConfigProgramFolder(tmp_.path());
  COrvix2889_TestDlg dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_TRUE(zysim::NotifyProgram(zysim::ProgramSocketPath(), 5));
  ASSERT_TRUE(Spin([&] { return dlg.m_selectConfig.isVisible(); }, 5000));

  ConfigFile file;
  file.ports = {{2, 1, 'B'}, {2, 2, 'B'}, {13, 1, '4'}};  // board 13 holds a Tq761L: remapping
  file.kindCounts = {{QStringLiteral("Port_100M_Fiber"), 2}, {QStringLiteral("Port_1G_Fiber"), 1}};
  file.pairs[TestTab::ForwardPressure] = {QStringLiteral("(1, 2, 2)-->(1, 13, 1)")};
  file.settings = QStringLiteral("<Test_Config><Test_port_pairs>B->A</Test_port_pairs></Test_Config>");
  const QString path = tmp_.filePath(QStringLiteral("bench.xml"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(file.Text().toUtf8());
  out.close();
  dlg.m_selectConfig.chooseFile = [path] { return path; };
  dlg.m_selectConfig.OnOK();
  ASSERT_TRUE(dlg.m_reMapping.isVisible());
  // The two calls together turn the file down and bring Select Config back, from where the new
  // configuration starts.
  dlg.m_reMapping.OnBack();
  dlg.m_reMapping.OnOkButton();
  ASSERT_TRUE(dlg.m_selectConfig.isVisible());

  dlg.m_selectConfig.CreateRadio()->setChecked(true);
  dlg.m_selectConfig.OnOK();
  ASSERT_TRUE(dlg.m_reServe.isVisible());
  EXPECT_EQ(FindControlIn(&dlg.m_reServe, CReServe::kTesterName)->property("text").toString(), QStringLiteral("NewTester"));
  EXPECT_EQ(FindControlIn(&dlg.m_reServe, CReServe::kDutName)->property("text").toString(),
            QStringLiteral("New_DUT_Device"));
  for (QTreeWidgetItem* item : dlg.m_reServe.PortItems())
    if (item->text(0).startsWith(QStringLiteral("Board(3),Port(1) --")) ||
        item->text(0).startsWith(QStringLiteral("Board(3),Port(2) --")))
      dlg.m_reServe.OnPortClicked(item);
  dlg.m_reServe.OnOkButton();
  ASSERT_FALSE(dlg.m_reServe.isVisible());
  // The file says B->A, which would be direction 1, and it names a pair for page 7. Direction 0
  // and an empty pair list show that neither survived the refusal.
  EXPECT_EQ(appState().direction.load(), 0) << "the turned-down file's direction";
  EXPECT_TRUE(ControlTexts(PageControlWidget(dlg.m_testConfig, 7, 1057)).isEmpty());

  // Earlier messages are dropped so that the next check sees just what loading the default
  // configuration reports.
  messages_.shown.clear();
  dlg.OnLoadDefaultConfiguration();
  EXPECT_FALSE(messages_.Saw(QStringLiteral("config file"))) << "the default configuration did not load";
  // What a run's report sheets state as tester and DUT, and the DUT
  // information the user edits.
  const StartInputs inputs = dlg.RunHostWindow().TakeStartInputs();
  EXPECT_EQ(inputs.testerName, "NewTester");
  EXPECT_EQ(inputs.dutName, "New_DUT_Device");
  EXPECT_EQ(dlg.m_dutInfo.m_DUTGrid->QuickGetText(0, 0), QStringLiteral("NewTester"));
  EXPECT_EQ(dlg.m_dutInfo.m_DUTGrid->QuickGetText(0, 1), QStringLiteral("New_DUT_Device"));
  SetConfigProgramFolder({});
}

TEST_F(ServerConnect, TheConnectDialogsRemoteAndDemoChoices) {
  CConnectServer dialog;
  EXPECT_EQ(dialog.address_->itemText(1), QStringLiteral("demo"));
  EXPECT_EQ(dialog.address_->itemText(0), chassis::OwnAddressText());
  EXPECT_FALSE(dialog.address_->isEnabled());
  dialog.OnRemoteHost();
  dialog.remoteHost_->setChecked(true);
  EXPECT_TRUE(dialog.address_->isEnabled());

  // Seven characters leave the list, eight replace it.
  dialog.address_->setEditText(QStringLiteral("1.2.3.4"));
  EXPECT_EQ(dialog.address_->count(), 2);
  EXPECT_EQ(dialog.address_->itemText(0), chassis::OwnAddressText());
  dialog.address_->setEditText(QStringLiteral("10.11.12.13"));
  // The own address, which was the first entry, has gone; "demo" moved up and the new address
  // stands behind it, so the count stays at two.
  ASSERT_EQ(dialog.address_->count(), 2);
  EXPECT_EQ(dialog.address_->itemText(0), QStringLiteral("demo"));
  EXPECT_EQ(dialog.address_->itemText(1), QStringLiteral("10.11.12.13"));

  struct Case {
    const char* address;
    bool demo;
  };
  // The word is compared with its case: "Demo" is treated as an address and connects nothing,
  // "demo" enters demonstration mode. The state is reset in each turn so that one case cannot
  // influence the other.
  for (const Case c : {Case{"Demo", false}, Case{"demo", true}}) {
    ResetAppState(appState());
    dialog.address_->setEditText(QString::fromLatin1(c.address));
    dialog.OnConnect();
    EXPECT_EQ(appState().deviceReady.load(), c.demo) << c.address;
    EXPECT_EQ(IsDemoMode(appState()), c.demo) << c.address;
    if (c.demo) {
      EXPECT_EQ(appState().chassisNumber.load(), 0);
    }
  }
  mainwindow_test::SaveScreenshot(dialog, QStringLiteral("chassis_connect"));
}

TEST_F(ServerConnect, LocalhostWithoutServerStartsTheServerProgramOrSays3250) {
  // The stub's folder comes first so that the stub is the program found. The system folders stay
  // behind it because the script itself needs mv.
  qputenv("PATH", QFile::encodeName(WriteStubServer()) + ":/usr/bin:/bin");
  CConnectServer dialog;
  int waits = 0;
  dialog.waitDialog = [&](bool) { ++waits; };
  dialog.OnConnect();
  // Started without arguments, and nothing connected.
  ASSERT_TRUE(Spin([&] { return QFile::exists(Marker()); }, 5000));
  QFile marker(Marker());
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll().trimmed(), QByteArray("0"));
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_EQ(waits, 2);

  // With no usable folder in PATH the server program cannot be started, and the dialog then shows
  // exactly one message, text 3250.
  qputenv("PATH", QByteArray("/nonexistent"));
  dialog.OnConnect();
  ASSERT_EQ(messages_.shown.size(), 1u);
  EXPECT_EQ(messages_.shown[0].text, Str(3250));
}

TEST_F(ServerConnect, LocalhostWithAServerConnectsIt) {
  StartSimulator();
  CConnectServer dialog;
  // Discovery is asserted on its own first, so a simulator that does not answer is told apart from
  // a dialog that does not connect.
  ASSERT_TRUE(chassis::ServerAnswersDiscovery(chassis::OwnAddressText()));
  dialog.OnConnect();
  EXPECT_EQ(sim_->Clients().size(), 1u);
  EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
