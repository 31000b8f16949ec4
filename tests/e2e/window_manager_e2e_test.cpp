// Dialogs in front of the main window with a window manager, as a user with
// a desktop sees them: the test starts its own virtual X display (Xvfb, the
// display number Xvfb picks) with openbox on it, and the real main window
// connects to the tester emulator on the test bed (sim/bed.sh). Whether a
// dialog is above the main window and centred on it is asked of the X server
// (the window manager's stacking order, _NET_CLIENT_LIST_STACKING, and the
// windows' frames), not of Qt. Pictures of the screen go to
// ORVIX_SCREENSHOT_DIR.
//
// The main window's place: started in each language, its frame (title bar
// and all) is wholly on the screen. The chassis road: the chassis server
// simulator asks the program to connect while it starts, and Select Config
// opens once, over the main window. Then a walk through the dialogs that the
// menus and the pages open.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "bed_process.h"
#include "chassis_link.h"
#include "chassis_server_sim.h"
#include "custom_size_dialog.h"
#include "language_switch.h"
#include "learning_setup_dialog.h"
#include "message_box.h"
#include "program_settings.h"
#include "program_link.h"
#include "run_fixture.h"
#include "test_page_base.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;
using e2e_test::BedProcess;

namespace {

// --- The display and its window manager ------------------------------------

pid_t StartChild(const std::vector<std::string>& arguments, int keepFd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Ends with the test, also when the test is killed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void EndChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(100'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// One line of a program's output, bounded in time.
QString Output(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Xvfb on a display of its choosing (-displayfd), 1600 x 1000 as the
// issue's user had, then openbox; the Qt application that follows uses it.
class WindowManagerDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return Fail("no pipe");
    xvfb_ = StartChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten",
                        "tcp", "-nolisten", "unix-abstract"},
                       fds[1]);
    close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 20'000) == 1) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return Fail("Xvfb did not start (is it installed? scripts/deps.sh installs it)");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No desktop session either: Qt's X platform would look for its bus
    // (accessibility, input methods), which the tests do not use.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    wm_ = StartChild({"openbox", "--sm-disable"});
    // The window manager is up once it names itself on the root window.
    for (int i = 0; i < 200 && !Output("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); ++i)
      usleep(100'000);
    if (!Output("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
      return Fail("openbox did not start on " + display_ + " (scripts/deps.sh installs openbox and x11-utils)");
    std::printf("display %s with openbox\n", display_.c_str());
  }
  void TearDown() override {
    EndChild(wm_);
    EndChild(xvfb_);
  }
  static const std::string& Error() { return error_; }

 private:
  void Fail(const std::string& why) { error_ = why; }
  pid_t xvfb_ = -1, wm_ = -1;
  std::string display_;
  static inline std::string error_;
};

// Before the application: it connects to the display as it starts.
[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new WindowManagerDisplay);
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

// --- What the X server says ------------------------------------------------

using WindowId = unsigned long;

std::vector<WindowId> Ids(const QString& text) {
  std::vector<WindowId> ids;
  static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
  for (auto it = hex.globalMatch(text.section(QLatin1Char('#'), 1)); it.hasNext();)
    ids.push_back(it.next().captured().toULong(nullptr, 16));
  return ids;
}

// The managed windows from bottom to top.
std::vector<WindowId> Stacking() { return Ids(Output("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"})); }

std::optional<WindowId> TransientFor(WindowId window) {
  const auto ids = Ids(Output("xprop", {"-id", QString::number(window), "WM_TRANSIENT_FOR"}));
  if (ids.empty()) return std::nullopt;
  return ids.front();
}

// The window with its frame on the screen, and the frame's top (the title
// bar).
struct Frame {
  QRect rect;
  int top = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

Frame FrameOnScreen(WindowId window) {
  const QString info = Output("xwininfo", {"-id", QString::number(window)});
  auto number = [&info](const char* label) {
    const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
    return re.match(info).captured(1).toInt();
  };
  Frame frame{QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                    number("Height"))};
  const QString extents = Output("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"});
  const QStringList parts = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
  if (parts.size() == 4) {  // left, right, top, bottom
    frame.top = parts[2].trimmed().toInt();
    frame.rect.adjust(-parts[0].trimmed().toInt(), -frame.top, parts[1].trimmed().toInt(), parts[3].trimmed().toInt());
  }
  return frame;
}

std::string Text(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y());
}

WindowId XId(const QWidget& widget) { return WindowId(widget.window()->winId()); }

// A picture of the whole screen as the user sees it.
void SaveScreen(const QString& name) {
  const QByteArray dir = qgetenv("ORVIX_SCREENSHOT_DIR");
  if (dir.isEmpty() || QGuiApplication::primaryScreen() == nullptr) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_TRUE(screen.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png"))));
}

// Calls `shown` each time `widget` is shown, for as long as both live.
class ShowWatch : public QObject {
 public:
  ShowWatch(QWidget& widget, std::function<void()> shown) : widget_(&widget), shown_(std::move(shown)) {
    widget.installEventFilter(this);
  }
  ~ShowWatch() override {
    if (widget_) widget_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Show) shown_();
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  std::function<void()> shown_;
};

class DialogsWithAWindowManager : public RunFixture {
 protected:
  void SetUp() override {
    if (!WindowManagerDisplay::Error().empty()) FAIL() << WindowManagerDisplay::Error();
    REQUIRE_NET_SANDBOX();
    RunFixture::SetUp();
    ASSERT_TRUE(tmp_.isValid());
    // The program's local socket and the simulator's request meet here.
    savedTmp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
  }
  void TearDown() override {
    chassis::ChassisLink::Instance().Shutdown();
    if (sim_) sim_->Stop();
    qputenv("TMPDIR", savedTmp_);
    RunFixture::TearDown();
  }

  // Waits until the window manager stacks `dialog` and the main window, then
  // checks that the dialog is above the main window, its transient, and
  // (with `centred`) centred on it.
  void ExpectAboveAndCentred(COrvix2889_TestDlg& dlg, QWidget& dialog, const QString& name, bool centred = true) {
    SCOPED_TRACE(name.toStdString());
    const WindowId main = XId(dlg), own = XId(dialog);
    auto position = [](const std::vector<WindowId>& list, WindowId id) {
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == id) return int(i);
      return -1;
    };
    std::vector<WindowId> stacking;
    // Settled: both managed, the dialog above, and its frame where it stays.
    Frame frame, before;
    const bool settled = WaitUntil(
        [&] {
          stacking = Stacking();
          before = frame;
          frame = FrameOnScreen(own);
          return position(stacking, main) >= 0 && position(stacking, own) > position(stacking, main) &&
                 frame == before;
        },
        20s);
    SaveScreen(QStringLiteral("window_manager_") + name);
    EXPECT_TRUE(settled) << "stacking bottom to top: " << ::testing::PrintToString(stacking) << ", main window "
                         << main << ", dialog " << own;
    EXPECT_EQ(TransientFor(own), std::optional<WindowId>(main)) << "not a transient of the main window";
    if (!centred) return;
    // Centred on the main window's frame as far as the screen allows.
    const QRect owner = FrameOnScreen(main).rect;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect expected(QPoint(0, 0), frame.rect.size());
    expected.moveCenter(owner.center());
    expected.moveTop(std::clamp(expected.top(), screen.top(), std::max(screen.top(), screen.bottom() - expected.height() + 1)));
    expected.moveLeft(std::clamp(expected.left(), screen.left(), std::max(screen.left(), screen.right() - expected.width() + 1)));
    const QPoint off = frame.rect.topLeft() - expected.topLeft();
    // Up to the title bar that the window manager adds: a window's frame is
    // known only once the window manager has taken it.
    const std::string where = "main window " + Text(owner) + ", dialog " + Text(frame.rect);
    EXPECT_LE(std::abs(off.x()), 4) << where;
    EXPECT_LE(std::abs(off.y()), frame.top + 2) << where;
  }

  // Waits until the window manager has framed the main window and its frame
  // stays where it is; then the frame must lie wholly on the screen.
  void ExpectWhollyOnScreen(COrvix2889_TestDlg& dlg, const std::string& what) {
    SCOPED_TRACE(what);
    const WindowId main = XId(dlg);
    Frame frame, before;
    const bool settled = WaitUntil(
        [&] {
          before = frame;
          frame = FrameOnScreen(main);
          return frame.top > 0 && frame == before;
        },
        20s);
    EXPECT_TRUE(settled) << "the main window was never framed";
    // A little longer: a late move would show here.
    WaitUntil([] { return false; }, 500ms);
    frame = FrameOnScreen(main);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(frame.rect)) << "main window's frame " << Text(frame.rect) << " (title bar "
                                             << frame.top << " px) on screen " << Text(screen);
  }

  void StartChassisSimulator() {
    zysim::SimConfig config;
    config.bind_address = "0.0.0.0";
    config.ports = zysim::ProgramModelPorts();
    sim_ = std::make_unique<zysim::ChassisServerSim>(config);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
  }

  QTemporaryDir tmp_;
  QByteArray savedTmp_;
  std::unique_ptr<zysim::ChassisServerSim> sim_;
};

// Started in each language, with and without a chassis server asking to be
// connected while the program starts: every time, the main window's
// frame is wholly on the screen every time. Its menu bar takes the height of
// the language's font, and a window whose size settles only as it shows was
// once placed with its title bar above the screen (a frame at -1, -20).
TEST_F(DialogsWithAWindowManager, EveryStartPutsTheMainWindowWhollyOnTheScreen) {
  LanguageResources::SetFolder(QStringLiteral(ORVIX_LANG_FOLDER));
  // The next test starts in English with the program's own language files,
  // whatever happens here.
  struct Restore {
    ~Restore() {
      WriteLanguageSetting(0);
      LanguageResources::SetFolder(QString());
    }
  } restore;
  BedProcess bed('s', {});
  ASSERT_TRUE(bed.ok()) << bed.error();
  ASSERT_NO_FATAL_FAILURE(StartChassisSimulator());
  for (int language : {0, 1, 2})
    for (bool chassis : {false, true}) {
      const std::string what =
          "language " + std::to_string(language) + (chassis ? ", chassis server asking" : "");
      SCOPED_TRACE(what);
      ResetAppState(appState());
      ASSERT_TRUE(WriteLanguageSetting(std::uint8_t(language)));
      auto dlg = std::make_unique<COrvix2889_TestDlg>();
      std::vector<bool> mainShownAtSelectConfig;
      ShowWatch watch(dlg->m_selectConfig, [&] {
        mainShownAtSelectConfig.push_back(dlg->isVisible() && dlg->windowHandle() && dlg->windowHandle()->isExposed());
      });
      bool notified = !chassis;
      std::thread notify;
      if (chassis) notify = std::thread([&notified] { notified = zysim::NotifyProgram(zysim::ProgramSocketPath(), 20); });
      // As the application object starts it: the stored language first.
      appState().storedLanguage = ReadLanguageSetting();
      dlg->OnLanguageEnglish();
      appState().languageInitDone = true;
      const bool started = dlg->OnInitDialog();
      if (notify.joinable()) notify.join();
      ASSERT_TRUE(started);
      ASSERT_TRUE(notified);
      ASSERT_FALSE(dlg->IsEnded()) << "no tester found";
      ASSERT_TRUE(WaitUntil([&] { return dlg->isVisible(); }, 20s));
      ExpectWhollyOnScreen(*dlg, what);
      if (chassis) {
        EXPECT_TRUE(WaitUntil([&] { return dlg->m_selectConfig.isVisible(); }, 20s));
        SaveScreen(QStringLiteral("window_manager_start_%1").arg(language));
        EXPECT_EQ(mainShownAtSelectConfig, std::vector<bool>{true})
            << "Select Config must open once, after the main window is on the screen";
      }
      dlg->m_selectConfig.hide();
      chassis::ChassisLink::Instance().Shutdown();
      dlg.reset();
      ResetTesterApi();
    }
}

// The user of --chassis: the simulator asks the starting program to connect,
// the port list comes before the main window shows, and Select Config must
// still be found in front of the main window, in its middle.
TEST_F(DialogsWithAWindowManager, TheChassisRoadsSelectConfigOpensAboveTheMainWindow) {
  BedProcess bed('w', {});
  ASSERT_TRUE(bed.ok()) << bed.error();
  ASSERT_NO_FATAL_FAILURE(StartChassisSimulator());
  COrvix2889_TestDlg dlg;
  // Each time Select Config comes up, and whether the main window was on the
  // screen then.
  std::vector<bool> mainShownAtSelectConfig;
  ShowWatch watch(dlg.m_selectConfig, [&] {
    mainShownAtSelectConfig.push_back(dlg.isVisible() && dlg.windowHandle() && dlg.windowHandle()->isExposed());
  });
  // As zyserver-sim --notify-program does beside a program that starts: the
  // request goes out as soon as the program listens.
  bool notified = false;
  std::thread notify([&notified] { notified = zysim::NotifyProgram(zysim::ProgramSocketPath(), 20); });
  const bool started = dlg.OnInitDialog();
  notify.join();
  ASSERT_TRUE(started);
  ASSERT_TRUE(notified);
  ASSERT_FALSE(dlg.IsEnded()) << "no tester found";
  ASSERT_TRUE(WaitUntil([&] { return dlg.m_selectConfig.isVisible() && dlg.isVisible(); }, 30s));
  ExpectAboveAndCentred(dlg, dlg.m_selectConfig, QStringLiteral("select_config"));
  ExpectWhollyOnScreen(dlg, "main window with Select Config");
  EXPECT_EQ(mainShownAtSelectConfig, std::vector<bool>{true})
      << "Select Config must open once, after the main window is on the screen";
  // Its choice leads to the Reserved Page, also above and centred.
  dlg.m_selectConfig.CreateRadio()->setChecked(true);
  dlg.m_selectConfig.OnOK();
  ASSERT_TRUE(dlg.m_reServe.isVisible());
  ExpectAboveAndCentred(dlg, dlg.m_reServe, QStringLiteral("reserved_page"));
  dlg.m_reServe.hide();
}

// The dialogs of the menus and pages, one after the other, each opened as
// its command opens it.
TEST_F(DialogsWithAWindowManager, EveryDialogOpensAboveTheMainWindow) {
  BedProcess bed('v', {});
  ASSERT_TRUE(bed.ok()) << bed.error();
  COrvix2889_TestDlg dlg;
  ASSERT_NO_FATAL_FAILURE(Connect(dlg));
  ASSERT_TRUE(WaitUntil([&] { return Stacking().size() >= 1; }, 20s));

  struct Modeless {
    const char* name;
    std::function<void()> open;
    QWidget* dialog;
  };
  CTestPageBase& forwarding = *dlg.m_testConfig.PageOfIndex(TestPage::Forwarding);
  const Modeless modeless[] = {
      {"dut_information", [&] { dlg.OnDutInformation(); }, &dlg.m_dutInfo},
      {"system_requirements", [&] { dlg.OnSystemRequirements(); }, &dlg.m_systemRequirement},
      {"report_save_path", [&] { dlg.OnSetReportPath(); }, &dlg.m_autoSavePath},
      {"quick_setup", [&] { dlg.OnClickedQuickSetup(); }, &dlg.m_quickSetup},
      {"custom_frame_size", [&] { forwarding.OnClickedEditCustom(); }, forwarding.CustomSize()},
      {"learning_setup", [&] { forwarding.OnClickedLearningSetup(); }, forwarding.LearningSetup()},
  };
  for (const Modeless& m : modeless) {
    ASSERT_NE(m.dialog, nullptr) << m.name;
    m.open();
    ASSERT_TRUE(WaitUntil([&] { return m.dialog->isVisible(); }, 20s)) << m.name;
    ExpectAboveAndCentred(dlg, *m.dialog, QString::fromLatin1(m.name));
    m.dialog->hide();
    dlg.setEnabled(true);
  }

  // The modal ones, as the user gets them (not the fixture's recorder):
  // looked at while they wait for their answer.
  SetMessagePresenter({});
  struct Modal {
    const char* name;
    std::function<void()> open;
  };
  const Modal modal[] = {
      {"about", [&] { dlg.OnAbout(); }},
      {"message_box", [&] { ShowMessage(&dlg, QStringLiteral("Save complete!"), appState().titleText); }},
  };
  for (const Modal& m : modal) {
    bool looked = false;
    QTimer::singleShot(0, &dlg, [&] {
      QWidget* box = nullptr;
      WaitUntil([&] { return (box = QApplication::activeModalWidget()) != nullptr && box->isVisible(); }, 20s);
      if (box != nullptr) {
        ExpectAboveAndCentred(dlg, *box, QString::fromLatin1(m.name));
        looked = true;
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
      }
    });
    m.open();
    EXPECT_TRUE(looked) << m.name << " did not open";
  }
}

}  // namespace
