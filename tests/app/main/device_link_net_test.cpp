// The main window against the tester emulator in the test's private network
// namespace: links that go down and come back, a tester lost and
// reconnected again and again, and testers of other models and media.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QTreeWidget>

#include "device_identity.h"
#include "emulator.h"
#include "main_window_fixture.h"
#include "net_sandbox.h"
#include "string_table.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

int PooledThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "Thread (pooled)") ++count;
  }
  return count;
}

// Threads of the process except Qt's own worker pool, which Qt keeps for a
// while after drawing.
int ThreadsOutsideQtsPool() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count - PooledThreads();
}

// Open files except the event file that each of Qt's pooled threads holds
// while it lives.
int OpenFiles() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count - PooledThreads();
}

// What the open files are, for a failure message.
std::string OpenFileNames() {
  std::string names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    names += entry.path().filename().string() + "=" + std::filesystem::read_symlink(entry.path(), error).string() + " ";
  return names;
}

// The tester emulator on the device end of a command link, its Port A and
// Port B cabled to veth peers that stand for the switch. Names are unique
// per process and per bed.
class TestBed {
 public:
  TestBed(const std::string& tag, zemu::DeviceProfile profile = {}, int speedMbps = 1000)
      : prefix_(tag + std::to_string(getpid() % 100000)),
        command_(prefix_ + "h", prefix_ + "d"),
        portA_(prefix_ + "pa", prefix_ + "qa"),
        portB_(prefix_ + "pb", prefix_ + "qb") {
    if (!command_.ok() || !portA_.ok() || !portB_.ok()) {
      error_ = "cannot create the links";
      return;
    }
    // The tester library knows its command adapter by this address.
    command_.SetMac(command_.a(), "02:5e:c1:ff:03:01");
    zemu::EmulatorConfig config;
    config.command_if = command_.b();
    config.port_a_if = portA_.a();
    config.port_b_if = portB_.a();
    config.model = profile.model;
    config.fiber = profile.fiber;
    emulator_ = std::make_unique<zemu::Emulator>(config);
    for (int port = 0; port < 2; ++port) emulator_->SetPortMedia(port, speedMbps, true);
    ok_ = emulator_->Start(&error_);
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // Pulls Port A's cable at the switch's end, or plugs it in again.
  bool CablePortA(bool plugged) { return portA_.SetUp(portA_.b(), plugged); }

 private:
  std::string prefix_;
  testsupport::VethPair command_;
  testsupport::VethPair portA_;
  testsupport::VethPair portB_;
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string error_;
  bool ok_ = false;
};

class DeviceLinkOnTestBed : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    ResetAppState(appState());
  }
  void TearDown() override {
    ResetTesterApi();
    ResetAppState(appState());
  }

  static bool ShowsSpeed(COrvix2889_TestDlg& dlg, long row, const char* speed) {
    return dlg.m_portConfig.Grid().QuickGetText(PortCug::kSpeed, row) == QString::fromLatin1(speed);
  }
  static bool ShownMessage(const RecordedMessages& messages, int id) {
    return std::any_of(messages.shown.begin(), messages.shown.end(),
                       [id](const MessageRequest& m) { return m.text == Str(id); });
  }

  RecordedMessages messages;
};

TEST_F(DeviceLinkOnTestBed, AnUnpluggedPortShowsLinkDownAtOnceAndItsSpeedWhenPluggedIn) {
  TestBed bed("du");
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_TRUE(StartsOnTester(dlg)) << "no tester found";
  PortCug& grid = dlg.m_portConfig.Grid();
  ASSERT_TRUE(WaitUntil([&] { return ShowsSpeed(dlg, PortCug::kRowPortA, "1G"); }, 5s));

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(bed.CablePortA(false));
    // The tester's notice and the link-status answer take well under a second.
    ASSERT_TRUE(WaitUntil([&] { return ShowsSpeed(dlg, PortCug::kRowPortA, "LinkDown"); }, 1s));
    EXPECT_TRUE(grid.QuickGetReadOnly(PortCug::kSpeed, PortCug::kRowPortA));
    EXPECT_EQ(grid.QuickGetBackColor(PortCug::kSpeed, PortCug::kRowPortA), QColor(236, 233, 216));
    EXPECT_TRUE(ShowsSpeed(dlg, PortCug::kRowPortB, "1G"));
    if (round == 0) {
      dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
      SaveScreenshot(dlg, QStringLiteral("main-window-port-a-unplugged"));
    }

    ASSERT_TRUE(bed.CablePortA(true));
    ASSERT_TRUE(WaitUntil([&] { return ShowsSpeed(dlg, PortCug::kRowPortA, "1G"); }, 2s));
    EXPECT_FALSE(grid.QuickGetReadOnly(PortCug::kSpeed, PortCug::kRowPortA));
    EXPECT_EQ(grid.QuickGetBackColor(PortCug::kSpeed, PortCug::kRowPortA), QColor(255, 255, 255));
  }
  messages.answer = kAnswerYes;
  dlg.close();
  EXPECT_TRUE(dlg.IsEnded());
}

TEST_F(DeviceLinkOnTestBed, ATesterLostAndReconnectedThreeTimesLeavesNothingBehind) {
  const int threadsBefore = ThreadsOutsideQtsPool();
  auto bed = std::make_unique<TestBed>("dr");
  ASSERT_TRUE(bed->ok()) << bed->error();
  COrvix2889_TestDlg dlg;
  ASSERT_TRUE(StartsOnTester(dlg)) << "no tester found";
  QTreeWidgetItem* root = dlg.NavTree()->topLevelItem(0);
  const auto factsAndLinksShown = [&] {
    return root->text(0) == QStringLiteral("ZyTarn-301") && dlg.m_system.Value(5).startsWith(u'v') &&
           ShowsSpeed(dlg, PortCug::kRowPortA, "1G") && ShowsSpeed(dlg, PortCug::kRowPortB, "1G");
  };
  ASSERT_TRUE(WaitUntil(factsAndLinksShown, 5s));
  const int threadsConnected = ThreadsOutsideQtsPool();
  // The first reconnection may open what the program opens once (the
  // message's resources); every later one opens nothing more.
  int filesReconnected = -1;
  auto* label = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kConnectionLabel));
  QAction* reconnect = dlg.CommandAction(COrvix2889_TestDlg::kCmdReconnect);

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    messages.shown.clear();
    // The tester goes, with its adapter.
    bed.reset();
    ASSERT_TRUE(WaitUntil([&] { return ShownMessage(messages, 3210); }, 10s));
    EXPECT_FALSE(appState().connected);
    EXPECT_EQ(label->text(), Str(3082));
    EXPECT_TRUE(reconnect->isEnabled());
    EXPECT_LE(ThreadsOutsideQtsPool(), threadsBefore) << "the library ended its threads";
    // Forget what the tester showed, so that its return is seen.
    root->setText(0, QString());
    dlg.m_system.SetValue(5, QString());
    for (long row : {PortCug::kRowPortA, PortCug::kRowPortB})
      dlg.m_portConfig.Grid().QuickSetText(PortCug::kSpeed, row, QStringLiteral("LinkDown"));

    bed = std::make_unique<TestBed>("dr");
    ASSERT_TRUE(bed->ok()) << bed->error();
    messages.shown.clear();
    dlg.OnReconnect();
    ASSERT_TRUE(appState().connected);
    EXPECT_TRUE(ShownMessage(messages, 3211));
    EXPECT_EQ(label->text(), Str(3080));
    EXPECT_FALSE(reconnect->isEnabled());
    ASSERT_TRUE(WaitUntil(factsAndLinksShown, 5s));
    // Files and threads that only pass (a name lookup's, a pooled one's) may
    // still be closing: nothing may stay.
    EXPECT_TRUE(WaitUntil([&] { return ThreadsOutsideQtsPool() == threadsConnected; }, 2s));
    if (filesReconnected < 0) filesReconnected = OpenFiles();
    EXPECT_TRUE(WaitUntil([&] { return OpenFiles() <= filesReconnected; }, 2s)) << OpenFileNames();
  }
  const QStringList lines = dlg.Log().Lines();
  EXPECT_EQ(lines.filter(Str(3210)).size(), 3);
  EXPECT_EQ(lines.filter(Str(3211)).size(), 3);
  messages.answer = kAnswerYes;
  dlg.close();
  EXPECT_TRUE(dlg.IsEnded());
  bed.reset();
  EXPECT_LE(ThreadsOutsideQtsPool(), threadsBefore);
}

struct ProfileCase {
  const char* option;
  int speedMbps;
  const char* model;
  int picture;
  const char* speed;
  const char* speedChoices;
  bool locked;  // speed, duplex and negotiation
  bool fiber;
};

TEST_F(DeviceLinkOnTestBed, TestersOfOtherModelsAndMediaGetTheirOwnChoicesAndPictures) {
  const ProfileCase cases[] = {
      {"101", 100, "ZyTarn-101", 213, "100M", "100M\n10M\n", false, false},
      // A fibre port's choices do not matter: its cells are locked.
      {"301F", 1000, "ZyTarn-301", 166, "1G", "1G\n100M\n10M\n", true, true},
      {"101F", 100, "ZyTarn-101", 213, "100M", "100M\n", true, true},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.option);
    ResetAppState(appState());
    const std::optional<zemu::DeviceProfile> profile = zemu::ParseProfile(c.option);
    ASSERT_TRUE(profile);
    TestBed bed("dp", *profile, c.speedMbps);
    ASSERT_TRUE(bed.ok()) << bed.error();
    COrvix2889_TestDlg dlg;
    ASSERT_TRUE(StartsOnTester(dlg)) << "no tester found";
    PortCug& grid = dlg.m_portConfig.Grid();
    ASSERT_TRUE(WaitUntil([&] { return ShowsSpeed(dlg, PortCug::kRowPortB, c.speed) && appState().fiberB == c.fiber; },
                          5s));
    EXPECT_EQ(appState().modelText, QString::fromLatin1(c.model));
    EXPECT_EQ(dlg.m_testConfig.ModelPicture().GetBitmapId(), c.picture);
    for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, row), QString::fromLatin1(c.speed));
      EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, row), QStringLiteral("Full"));
      EXPECT_EQ(grid.Choices(PortCug::kSpeed, row), QString::fromLatin1(c.speedChoices));
      for (int col : {int(PortCug::kSpeed), int(PortCug::kDuplex), int(PortCug::kAutoNegotiate)})
        EXPECT_EQ(grid.QuickGetReadOnly(col, row), c.locked) << "column " << col;
    }
    dlg.SelectNavItem(COrvix2889_TestDlg::kNavPortConfig);
    SaveScreenshot(dlg, QStringLiteral("main-window-profile-") + QString::fromLatin1(c.option));
    messages.answer = kAnswerYes;
    dlg.close();
    EXPECT_TRUE(dlg.IsEnded());
  }
}

TEST(EmulatorProfiles, FibreOnlyForTheModelsThatHaveIt) {
  struct Case {
    const char* text;
    bool valid;
    zemu::Model model;
    bool fiber;
  };
  const Case cases[] = {
      {"301", true, zemu::Model::ZyTarn301, false},    {"301F", true, zemu::Model::ZyTarn301, true},
      {"ZyTarn-101F", true, zemu::Model::ZyTarn101, true}, {"101", true, zemu::Model::ZyTarn101, false},
      {"801F", false, {}, false},                       {"301CF", false, {}, false},
      {"F", false, {}, false},                          {"", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto profile = zemu::ParseProfile(c.text);
    ASSERT_EQ(profile.has_value(), c.valid);
    if (!profile) continue;
    EXPECT_EQ(profile->model, c.model);
    EXPECT_EQ(profile->fiber, c.fiber);
  }
}

}  // namespace
