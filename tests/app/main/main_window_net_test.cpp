// The main window against the tester emulator over veth links in the test's
// private network namespace: start-up, device events, loss of the tester,
// closing, and the single running instance.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "application.h"
#include "emulator.h"
#include "host_events.h"
#include "main_window_fixture.h"
#include "net_sandbox.h"
#include "string_table.h"

extern char** environ;

namespace {

// Threads of the process except Qt's own worker pool, which Qt keeps for a
// while after drawing.
int ThreadsOutsideQtsPool() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "Thread (pooled)") ++count;
  }
  return count;
}

}  // namespace

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// The tester emulator on the device end of a command link, with Port A and
// Port B cabled to veth peers that stand for the switch.
class EmulatedTestBed {
 public:
  explicit EmulatedTestBed(const std::string& tag)
      : prefix_(tag + std::to_string(getpid() % 100000)),
        command_(std::make_unique<testsupport::VethPair>(prefix_ + "h", prefix_ + "d")),
        portA_(prefix_ + "pa", prefix_ + "qa"),
        portB_(prefix_ + "pb", prefix_ + "qb") {
    if (!command_->ok() || !portA_.ok() || !portB_.ok()) return;
    // The tester library knows its command adapter by this address.
    command_->SetMac(command_->a(), "02:5e:c1:ff:03:01");
    zemu::EmulatorConfig config;
    config.command_if = command_->b();
    config.port_a_if = portA_.a();
    config.port_b_if = portB_.a();
    emulator_ = std::make_unique<zemu::Emulator>(config);
    ok_ = emulator_->Start(&error_);
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // Pulls the command cable: the tester is gone.
  void UnplugCommandLink() { command_.reset(); }

 private:
  std::string prefix_;
  std::unique_ptr<testsupport::VethPair> command_;
  testsupport::VethPair portA_;
  testsupport::VethPair portB_;
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string error_;
  bool ok_ = false;
};

class MainWindowOnTestBed : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    ResetAppState(appState());
  }
  void TearDown() override {
    ResetTesterApi();
    ResetAppState(appState());
  }

  RecordedMessages messages;
};

TEST_F(MainWindowOnTestBed, StartsWithTheTesterAndEndsItCleanly) {
  EmulatedTestBed bed("mw");
  ASSERT_TRUE(bed.ok()) << bed.error();
  const int threadsBefore = ThreadsOutsideQtsPool();
  {
    COrvix2889_TestDlg dlg;
    ASSERT_TRUE(StartsOnTester(dlg)) << "no tester found";
    const AppState& state = appState();
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(state.modeText.isEmpty());
    EXPECT_EQ(state.modelText, QStringLiteral("ZyTarn-301"));
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));

    // The system information event names the module in the tree root and
    // fills the information grid.
    QTreeWidgetItem* root = dlg.NavTree()->topLevelItem(0);
    ASSERT_TRUE(WaitUntil([&] { return !root->text(0).isEmpty(); }, 5s));
    // The emulator's EEPROM names a ZyTarn-301.
    EXPECT_EQ(root->text(0), QStringLiteral("ZyTarn-301"));
    EXPECT_EQ(dlg.m_system.Value(0), QStringLiteral("ZyTarn-301"));
    EXPECT_FALSE(dlg.m_system.Value(3).isEmpty()) << "MAC address";
    EXPECT_EQ(dlg.m_system.Value(1), QStringLiteral("Quelvar Agent"));
    EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kDemoBadge)->isVisible());

    const QStringList lines = dlg.Log().Lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": Orvix-2889 v1.0b016")));
    EXPECT_EQ(lines.filter(QStringLiteral(": ZyTarn-301")).size(), 1) << lines.join('|').toStdString();

    // The link status event writes the ports' links into the port grid.
    PortCug& grid = dlg.m_portConfig.Grid();
    ASSERT_TRUE(WaitUntil([&] { return grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA) == "1G"; }, 5s))
        << grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA).toStdString();
    EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, PortCug::kRowPortB), QStringLiteral("Full"));
    SaveScreenshot(dlg, QStringLiteral("main-window-connected"));
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavSystem);
    SaveScreenshot(dlg, QStringLiteral("main-window-connected-system-information"));

    EXPECT_GT(ThreadsOutsideQtsPool(), threadsBefore) << "the library's threads run";
    messages.answer = kAnswerYes;
    dlg.close();
    EXPECT_TRUE(dlg.IsEnded());
    // Terminating the library joined every thread it started.
    EXPECT_LE(ThreadsOutsideQtsPool(), threadsBefore);
  }
}

TEST_F(MainWindowOnTestBed, LosingTheTesterShowsItAndOffersReconnect) {
  auto bed = std::make_unique<EmulatedTestBed>("ml");
  ASSERT_TRUE(bed->ok()) << bed->error();
  COrvix2889_TestDlg dlg;
  ASSERT_TRUE(StartsOnTester(dlg)) << "no tester found";
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  QAction* reconnect = dlg.CommandAction(COrvix2889_TestDlg::kCmdReconnect);
  EXPECT_FALSE(reconnect->isEnabled());

  bed->UnplugCommandLink();
  ASSERT_TRUE(WaitUntil([&] { return !messages.shown.empty(); }, 10s));
  EXPECT_EQ(messages.shown.front().text, Str(3210));
  EXPECT_FALSE(appState().connected);
  EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kConnectionLabel))->text(), Str(3082));
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kDisconnectedIcon)->isVisible());
  EXPECT_TRUE(reconnect->isEnabled());
  EXPECT_TRUE(dlg.Timer(COrvix2889_TestDlg::kTimerLogoBadges)->isActive());

  // Without its cable the tester stays gone; a new one comes back.
  dlg.OnReconnect();
  EXPECT_FALSE(appState().connected);
  EXPECT_TRUE(reconnect->isEnabled());
  bed = std::make_unique<EmulatedTestBed>("mr");
  ASSERT_TRUE(bed->ok()) << bed->error();
  dlg.OnReconnect();
  EXPECT_TRUE(appState().connected);
  EXPECT_FALSE(reconnect->isEnabled());
  EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kConnectionLabel))->text(),
            QStringLiteral("Connected"));
  messages.answer = kAnswerYes;
  dlg.close();
  EXPECT_TRUE(dlg.IsEnded());
}

// Starts the program as a process of its own; returns its pid or -1.
pid_t StartProgram(const QString& tempFolder) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("TMPDIR=" + tempFolder.toStdString());
  env.push_back("XDG_CONFIG_HOME=" + tempFolder.toStdString());
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = ORVIX_PROGRAM_PATH;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// True when process `pid` holds a whole-file lock (flock) on the file `path`.
bool HoldsFileLock(pid_t pid, const QString& path) {
  struct stat file {};
  if (stat(QFile::encodeName(path).constData(), &file) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    pid_t owner = 0;
    if (!(fields >> number >> kind >> mode >> access >> owner >> device) || kind != "FLOCK" || owner != pid)
      continue;
    // major:minor:inode, the device numbers in hexadecimal
    const auto colon = device.rfind(':');
    if (colon != std::string::npos && std::stoull(device.substr(colon + 1)) == file.st_ino) return true;
  }
  return false;
}

// Whether user `uid` could take the lock in `folder` now, tried in a child
// process that runs as that user.
bool UserMayLock(uid_t uid, const QString& folder) {
  const pid_t child = fork();
  if (child == 0) {
    if (uid != getuid() && (setgid(65534) != 0 || setuid(uid) != 0)) _exit(2);
    SingleInstanceLock lock(folder);
    _exit(lock.TryLock() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(MainWindowOnTestBed, ASecondInstanceShowsTheMessageAndEnds) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // The first instance finds no tester in this namespace and waits at its
  // prompt, holding the instance lock.
  const pid_t first = StartProgram(temp.path());
  ASSERT_GT(first, 0);
  const SingleInstanceLock probe(temp.path());
  const bool locked = WaitUntil([&] { return HoldsFileLock(first, probe.FilePath()); }, 20s);
  if (!locked) kill(first, SIGKILL);
  ASSERT_TRUE(locked) << probe.FilePath().toStdString();

  COrvix2889_TestApp second;
  second.SetLockFolder(temp.path());
  EXPECT_FALSE(second.InitInstance());
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, Str(3208));
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("Only ONE application")));
  EXPECT_EQ(kill(first, 0), 0) << "the first instance runs on";

  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
  // The lock of an ended process is free at once.
  SingleInstanceLock next(temp.path());
  EXPECT_TRUE(next.TryLock());
}

// The lock of a program is this user's alone and ends with its process,
// also when it is killed hard: a root-owned leftover in a sticky temporary
// folder (which no other user can remove) must not keep anyone out.
TEST(SingleInstance, TheLockIsPerUserAndEndsWithAProgramKilledHard) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to try the lock as another user";
  // In /tmp, not $TMPDIR: a TMPDIR may be private to root, and nobody must
  // reach the folder to try the lock.
  QTemporaryDir temp(QStringLiteral("/tmp/orvix-lock-XXXXXX"));
  ASSERT_TRUE(temp.isValid());
  // Like /tmp: everyone may create files, only their owner may remove them.
  ASSERT_EQ(chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
  const uid_t nobody = 65534;

  const pid_t first = StartProgram(temp.path());
  ASSERT_GT(first, 0);
  const QString lockFile = SingleInstanceLock(temp.path()).FilePath();
  const bool locked = WaitUntil([&] { return HoldsFileLock(first, lockFile); }, 20s);
  if (!locked) kill(first, SIGKILL);
  ASSERT_TRUE(locked);

  EXPECT_FALSE(UserMayLock(0, temp.path())) << "one instance per user while it runs";
  EXPECT_TRUE(UserMayLock(nobody, temp.path())) << "another user's instance blocks nobody";

  kill(first, SIGKILL);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_TRUE(UserMayLock(nobody, temp.path())) << "after kill -9, as another user";
  EXPECT_TRUE(UserMayLock(0, temp.path())) << "after kill -9, as the same user";
}

}  // namespace
