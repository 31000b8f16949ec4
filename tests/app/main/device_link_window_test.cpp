// The main window's side of the tester: device events from a library
// thread, the loss of the tester and its reconnection, Apply and Default,
// the timers, the navigation trees and the timed progress, against a
// recording stand-in of the tester library.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "device_link.h"
#include "main_window_fixture.h"
#include "run_host_window.h"
#include "string_table.h"
#include "translation.h"
#include "test_page_base.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

// Feeds hand-built event frames to OnDeviceEvent from a short-lived thread, then checks what the
// window shows and which tester calls it makes. The fixture swaps part of the tester's function
// table for lambdas that append to one mutex-guarded call list. Start brings the window up and
// empties that list, so a test sees only the calls that come after start-up. Tests that need to
// look into the middle of an operation hook the media call or the message presenter, which run
// while the window is still inside it. Timer handlers are mostly called directly, so that no test
// has to wait out the real intervals.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = AddMainWindowApp();

using Frame = std::vector<std::uint8_t>;

// Event frames as the library hands them to the host: addresses, 04 FF, the
// type big-endian, the payload little-endian.
Frame EventFrame(std::uint16_t type, std::size_t length) {
  // The zero fill stands for every field a caller leaves out. The length must be at least 16,
  // since the header and the type are written without a check.
  Frame frame(length, 0);
  const std::uint8_t header[14] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55, 0x44, 0x33, 0x22, 0x00, 0x04, 0xFF};
  std::copy(std::begin(header), std::end(header), frame.begin());
  // The type goes high byte first, unlike Put16 and Put32: 0x0400 gives 04 at offset 14 and 00 at
  // 15.
  frame[14] = std::uint8_t(type >> 8);
  frame[15] = std::uint8_t(type);
  return frame;
}

// Writes the low byte first, so 9 at offset 18 becomes 09 00. The caller keeps at + 1 inside the
// frame.
void Put16(Frame& frame, std::size_t at, std::uint16_t value) {
  frame[at] = std::uint8_t(value);
  frame[at + 1] = std::uint8_t(value >> 8);
}

void Put32(Frame& frame, std::size_t at, std::uint32_t value) {
  // Byte i takes bits 8i to 8i + 7: 0x03242016 at offset 30 is stored as 16 20 24 03.
  for (int i = 0; i < 4; ++i) frame[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// One port's part of a link event. In the tests below code 255 is a port that is down, 3 is 100M
// full, 9 is 1G and 15 is 10G; forced 1 shows as "Force", and fiber is 0 or 1.
struct PortLink {
  std::uint16_t code;
  std::uint16_t forced;
  std::uint8_t fiber;
};

// Each port has its code and then its forced flag as 16-bit words, while the fibre flags are
// single bytes at 27 and 29. Offsets 26 and 28 stay zero.
Frame LinkFrame(PortLink a, PortLink b) {
  Frame frame = EventFrame(0x0400, 60);
  Put16(frame, 18, a.code);
  Put16(frame, 20, a.forced);
  Put16(frame, 22, b.code);
  Put16(frame, 24, b.forced);
  frame[27] = a.fiber;
  frame[29] = b.fiber;
  return frame;
}

// The port number sits at 16, right after the type; the link and loss events start their values at
// 18.
Frame NotifyFrame(std::uint16_t port) {
  Frame frame = EventFrame(0x0300, 60);
  Put16(frame, 16, port);
  return frame;
}

// The value decides what the event means to the window: 255 is the loss of the tester, while 254
// must leave the connection alone.
Frame LostFrame(std::uint32_t value) {
  Frame frame = EventFrame(0xFF00, 60);
  Put32(frame, 18, value);
  return frame;
}

// Triples at 18 (date 30), 34 (date 46) and 58 (number 70).
Frame SystemInfoFrame() {
  // Each version is three words and a date read as hexadecimal digits, month first: 2, 1, 3 and
  // 0x08012014 must come out as "v2.1b003  2014/08/01".
  Frame frame = EventFrame(0x0500, 82);
  const std::uint32_t words[] = {1, 0, 13, 0x03242016, 2, 1, 3, 0x08012014, 1, 0, 9, 10, 34};
  // Paired with words by index, so both arrays must grow together. Offset 54 is not listed and
  // stays zero.
  const std::size_t at[] = {18, 22, 26, 30, 34, 38, 42, 46, 50, 58, 62, 66, 70};
  for (std::size_t i = 0; i < std::size(words); ++i) Put32(frame, at[i], words[i]);
  return frame;
}

// The library calls the host on its own thread.
void Deliver(const Frame& frame) {
  // The thread borrows the frame, which is sound only because it is joined before Deliver returns.
  // The join also comes before the flush, so that whatever the callback queued for the GUI thread
  // is already waiting when Flush runs.
  std::thread library([&frame] { OnDeviceEvent(frame.data(), std::int32_t(frame.size()), 0, 0); });
  library.join();
  testsupport::Flush();
}

// Tester calls in their order, with their port and values.
struct Call {
  // A call without a port keeps -1, which no real port has, since Port A is 0. Equality compares
  // all four fields, so an unexpected value fails a test as surely as a wrong name.
  std::string name;
  int port = -1;
  int value = 0;
  int flags = 0;
  bool operator==(const Call&) const = default;
};

// Lets a failed comparison print readable calls. The stream is set back to decimal, or numbers
// printed after the flags would come out in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.name << "(" << c.port << ", " << c.value << ", 0x" << std::hex << c.flags << std::dec << ")";
}

class DeviceLinkWindow : public ::testing::Test {
 protected:
  // Works on a copy of the current function table and replaces only the entries named here. The
  // others stay as they were, among them StartTxPkt, which tests count through the tester member.
  void SetUp() override {
    ResetAppState(appState());
    TesterApi api = testerApi();
    api.ReadDeviceFacts = [] {
      // These facts come back in the system grid in another form: the date 201603241530 as
      // "2016/03/24 15:30" and the PCB text as "v.A112".
      TesterDeviceFacts facts;
      facts.module = "ZyTarn-301";
      facts.serialNumber = "ZT301-160324-0042";
      facts.pcb = "A112";
      facts.productDate = "201603241530";
      facts.mac = {0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
      return facts;
    };
    api.PortConfig = [this](ZyTarn301_PortConfig_T r) { return Record({"PortConfig", r.port, r.flowControl}); };
    api.SetMediaType = [this](ZyTarn301_MediaType_T r) {
      // The hook runs inside the media call and before the call is recorded, so a test can look at
      // the window halfway through Apply. It must run outside the lock: a hook that presses Apply
      // again may come back to Record, and std::mutex cannot be locked twice by one thread.
      if (onMedia) onMedia(r.port);
      return Record({"SetMediaType", r.port, r.mediaCode, r.advertise});
    };
    api.GetLinkStatus = [this] { return Record({"GetLinkStatus"}); };
    api.StopTxPkt = [this](std::int32_t port) { return Record({"StopTxPkt", port}); };
    api.SYS_TerminateProcess = [this] {
      // Noted at the moment of the call, because the loss is reported on another thread and the
      // test must prove that the library is not ended there.
      terminatedOnGuiThread = QThread::currentThread() == qApp->thread();
      return Record({"Terminate"});
    };
    api.SYS_Init = [this](ZyTarn301_HostCallback, std::uint8_t) { return Record({"Init"}); };
    api.SYS_DetectZyTarn301Device = [this](char*) { return Record({"Detect"}); };
    // Returns connectResult instead of Record's constant 1, so that a test can make the connection
    // fail.
    api.SYS_ConnectToZyTarn301Device = [this] {
      Record({"Connect"});
      return connectResult;
    };
    api.SYS_GetSystemVer = [this] { return Record({"GetSystemVer"}); };
    api.SYS_ChangeToPGMode = [this] { return Record({"ChangeToPGMode"}); };
    // The entries above changed only the local copy; they take effect here, before any test
    // creates its window.
    SetTesterApi(api);
  }
  void TearDown() override { ResetAppState(appState()); }

  // Returns void because the ASSERT macros need it. A failed ASSERT ends this helper, not the test
  // that called it.
  void Start(COrvix2889_TestDlg& dlg) {
    ASSERT_TRUE(dlg.OnInitDialog());
    ASSERT_FALSE(dlg.IsEnded());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
    // Comes last, so that the calls made during start-up do not show up in a test's expected list.
    ClearCalls();
  }

  void ClearCalls() {
    std::lock_guard lock(mutex);
    calls.clear();
  }

  std::int32_t Record(Call call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    return 1;
  }
  // Hands out a copy taken under the lock, so a test can compare it while further calls arrive.
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  // Goes through Calls() and takes no lock of its own, since the mutex is not recursive.
  std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& c : Calls()) names.push_back(c.name);
    return names;
  }

  // The id must belong to a QLabel: the cast gives null for any other widget and its result is
  // used at once.
  static QString Label(COrvix2889_TestDlg& dlg, int id) { return qobject_cast<QLabel*>(dlg.Control(id))->text(); }

  CountingTester tester;
  RecordedMessages messages;
  // Guards calls and nothing else; the other members are set by the test itself.
  std::mutex mutex;
  std::vector<Call> calls;
  // 1 connects. A test sets 0 or 0x10000 before the attempt to have it refused.
  std::int32_t connectResult = 1;
  // Empty unless a test sets it, and then skipped. A hook that captures a test's local variables
  // must not be called once they are gone.
  std::function<void(int port)> onMedia;
  bool terminatedOnGuiThread = false;
};

// The background of a row whose port is down; a row whose port is up is white, even where some of
// its cells are locked.
const QColor kGrey(236, 233, 216);
const QColor kWhite(255, 255, 255);

// ---------------------------------------------------------------------------
// Link status

struct RowExpect {
  // What Port A's row must show after the event. The negotiation text is not compared for a port
  // that is down.
  const char* speed;
  const char* duplex;
  const char* negotiation;
  const char* locked;  // five characters for columns 1-5: 'L' locked, '-' open
  bool grey;
  const char* speedChoices;  // nullptr: not checked
};

// The model is part of the case because the same link data gives other locks and choices on
// another model.
struct LinkCase {
  const char* name;
  const char* model;
  PortLink link;
  RowExpect row;
};

// The cases share one window and build on each other, so their order matters. Code 8 must leave
// the 100M and Full of the case before it, while its forced flag of 0 turns Force into Auto. Code
// 7 must leave the 10G that the ZyTarn-801 case wrote.
TEST_F(DeviceLinkWindow, LinkStatusEventsGiveTheRowsTextsLocksAndChoices) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  PortCug& grid = dlg.m_portConfig.Grid();
  const LinkCase cases[] = {
      {"10M half auto", "ZyTarn-301", {0, 0, 0}, {"10M", "Half", "Auto", "-----", false, "1G\n100M\n10M\n"}},
      {"10M full forced", "ZyTarn-301", {1, 1, 0}, {"10M", "Full", "Force", "-----", false, nullptr}},
      {"100M half", "ZyTarn-301", {2, 0, 0}, {"100M", "Half", "Auto", "-----", false, nullptr}},
      {"link down", "ZyTarn-301", {255, 0, 0}, {"LinkDown", "Full", "Auto", "LLLLL", true, nullptr}},
      {"100M full forced, back up and white", "ZyTarn-301", {3, 1, 0},
       {"100M", "Full", "Force", "-----", false, nullptr}},
      {"gigabit half changes no speed text", "ZyTarn-301", {8, 0, 0},
       {"100M", "Full", "Auto", "-----", false, nullptr}},
      {"copper gigabit: duplex locked, negotiation open again", "ZyTarn-301", {9, 1, 0},
       {"1G", "Full", "Auto", "-L---", false, "1G\n100M\n10M\n"}},
      {"fibre gigabit: speed, duplex and negotiation locked", "ZyTarn-301", {9, 0, 1},
       {"1G", "Full", "Auto", "LL--L", false, nullptr}},
      {"code 255 stays grey and locked on a fibre port", "ZyTarn-301", {255, 0, 1},
       {"LinkDown", "Full", "Auto", "LLLLL", true, nullptr}},
      {"ZyTarn-101 copper offers 100M and 10M", "ZyTarn-101", {3, 0, 0},
       {"100M", "Full", "Auto", "-----", false, "100M\n10M\n"}},
      {"ZyTarn-101 fibre port", "ZyTarn-101", {3, 0, 1}, {"100M", "Full", "Auto", "LL--L", false, "100M\n10M\n"}},
      {"ZyTarn-801 link", "ZyTarn-801", {15, 0, 1}, {"10G", "Full", "Auto", "-----", false, nullptr}},
      {"unknown code keeps the texts", "ZyTarn-301", {7, 0, 0}, {"10G", "Full", "Auto", "-----", false, nullptr}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before the event, which reads the model: a fibre flag of 1 locks cells on a
    // ZyTarn-301 or ZyTarn-101 but none on a ZyTarn-801.
    appState().modelText = QString::fromLatin1(c.model);
    // Port B mirrors Port A one code later: the rows do not mix.
    Deliver(LinkFrame(c.link, {255, 1, 0}));
    const long row = PortCug::kRowPortA;
    EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, row), QString::fromLatin1(c.row.speed));
    EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, row), QString::fromLatin1(c.row.duplex));
    // A port that is down leaves this text out of the check, so "Auto" in those rows of the table
    // promises nothing.
    if (c.link.code != 255) {
      EXPECT_EQ(grid.QuickGetText(PortCug::kAutoNegotiate, row), QString::fromLatin1(c.row.negotiation));
    }
    // Character col - 1 belongs to column col: "LL--L" locks columns 1, 2 and 5, and "-L---" only
    // the duplex cell in column 2.
    for (int col = 1; col <= 5; ++col) {
      EXPECT_EQ(grid.QuickGetReadOnly(col, row), c.row.locked[col - 1] == 'L') << "column " << col;
      EXPECT_EQ(grid.QuickGetBackColor(col, row), c.row.grey ? kGrey : kWhite) << "column " << col;
    }
    if (c.row.speedChoices) {
      EXPECT_EQ(grid.Choices(PortCug::kSpeed, row), QString::fromLatin1(c.row.speedChoices));
    }
    // Port B receives code 255 in every case, so its row must stay down and locked whatever Port
    // A's row changes to.
    EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB), QStringLiteral("LinkDown"));
    EXPECT_TRUE(grid.QuickGetReadOnly(PortCug::kSpeed, PortCug::kRowPortB));
    // The fibre flag is taken over even when the port is down, as the case with code 255 and flag
    // 1 shows.
    EXPECT_EQ(appState().fiberA.load(), c.link.fiber == 1);
  }
  // The log lists both ports' flags and codes.
  appState().modelText = QStringLiteral("ZyTarn-301");
  // The ports change roles here: Port B now gets copper gigabit and must follow the same lock
  // rule, with duplex locked and negotiation open.
  Deliver(LinkFrame({255, 0, 0}, {9, 0, 0}));
  // Compares only what follows the first ": " of the log line, so the text in front of it does not
  // matter.
  EXPECT_EQ(dlg.Log().Lines().back().section(QStringLiteral(": "), 1),
            QStringLiteral("forceA:0,forceB:0,TypeA:255,TypeB:9,fiberA:0,fiberB:0"));
  EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB), QStringLiteral("1G"));
  EXPECT_TRUE(grid.QuickGetReadOnly(PortCug::kDuplex, PortCug::kRowPortB));
  EXPECT_FALSE(grid.QuickGetReadOnly(PortCug::kAutoNegotiate, PortCug::kRowPortB));
}

// A port going down ends a run only when testRunning and linkWaitDone are both set. During the
// link wait a port may still be down, so the event must not end the run then.
TEST_F(DeviceLinkWindow, LinkStatusNeverRevivesARunAndEndsOnlyARunPastItsLinkWait) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  AppState& state = appState();
  struct Case {
    const char* name;
    bool running;
    bool linkWaitDone;
    bool ends;
  };
  const Case cases[] = {
      {"idle", false, false, false},
      {"idle after a run's link wait", false, true, false},
      {"running, still waiting for the links", true, false, false},
      {"running past the link wait", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearCalls();
    state.testRunning = c.running;
    // Set before the event, so that the check below would notice if the handler cleared it.
    state.runAborted = true;
    state.linkLostDuringRun = false;
    state.linkWaitDone = c.linkWaitDone;
    // Port A is up at 100M and Port B is down, so a run that ends must stop port 1 alone.
    Deliver(LinkFrame({3, 0, 0}, {255, 0, 0}));
    EXPECT_EQ(state.testRunning.load(), c.running && !c.ends);
    EXPECT_TRUE(state.runAborted) << "a link-status event clears no abort";
    EXPECT_EQ(state.linkLostDuringRun.load(), c.ends);
    // Only the port that went down stops, on the GUI thread.
    const std::vector<Call> stopped = {{"StopTxPkt", 1}};
    // The whole list is compared: in the three cases that do not end a run, the event must cause
    // no tester call at all.
    EXPECT_EQ(Calls(), c.ends ? stopped : std::vector<Call>{});
  }
}

TEST_F(DeviceLinkWindow, PortNotificationsOfTheTwoPortsOnly) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  AppState& state = appState();
  const qsizetype before = dlg.Log().LineCount();
  // Ports count from 0 here, so 1 marks the second entry of txEndSeen and leaves the first one
  // alone.
  Deliver(NotifyFrame(1));
  EXPECT_FALSE(state.txEndSeen[0]);
  EXPECT_TRUE(state.txEndSeen[1]);
  ASSERT_EQ(dlg.Log().LineCount(), before + 1);
  EXPECT_TRUE(dlg.Log().Lines().back().endsWith(QStringLiteral(": 1")));
  // Neither 7 nor 0xFFFF names one of the two ports. Such a number must be dropped before it is
  // used as an index, and must not reach the log.
  Deliver(NotifyFrame(7));
  Deliver(NotifyFrame(0xFFFF));
  EXPECT_FALSE(state.txEndSeen[0]);
  EXPECT_EQ(dlg.Log().LineCount(), before + 1) << "other ports are ignored";
}

// ---------------------------------------------------------------------------
// System information

TEST_F(DeviceLinkWindow, SystemInformationFillsBothGridsTheRootAndStartsTheBadges) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  QTimer* badges = dlg.Timer(COrvix2889_TestDlg::kTimerLogoBadges);
  // The badges wait for the system information; a window that has only started does not run this
  // timer.
  EXPECT_FALSE(badges->isActive());
  Deliver(SystemInfoFrame());
  // The rows have two sources. Module, serial number, MAC, PCB and product date match
  // ReadDeviceFacts, while the three version rows come from the event frame. The number 34 after
  // the API version must not appear here.
  const char* const rows[9] = {"ZyTarn-301",           "Quelvar Agent",        "ZT301-160324-0042",
                               "02:5E:C1:0D:FF:FE",    "v.A112",               "v2.1b003  2014/08/01",
                               "v0.9b010",             "v1.0b013  2016/03/24", "2016/03/24 15:30"};
  for (int row = 0; row < 9; ++row) {
    EXPECT_EQ(dlg.m_system.Value(row), QString::fromLatin1(rows[row])) << row;
    EXPECT_EQ(dlg.m_about.Value(row), QString::fromLatin1(rows[row])) << row;
  }
  EXPECT_EQ(dlg.NavTree()->topLevelItem(0)->text(0), QStringLiteral("ZyTarn-301"));
  EXPECT_EQ(appState().moduleText, QStringLiteral("ZyTarn-301"));

  // The badges alternate every 3 seconds, the first one shown first.
  EXPECT_TRUE(badges->isActive());
  EXPECT_EQ(badges->interval(), 3000);
  QWidget* first = dlg.Control(COrvix2889_TestDlg::kLogoBadge1);
  QWidget* second = dlg.Control(COrvix2889_TestDlg::kLogoBadge2);
  EXPECT_TRUE(first->isVisible());
  // firstShown is the state before the tick, and each tick swaps the two. Calling OnTimer directly
  // spares the test three seconds per step.
  for (bool firstShown : {true, false, true}) {
    dlg.OnTimer(COrvix2889_TestDlg::kTimerLogoBadges);
    EXPECT_EQ(first->isVisible(), !firstShown);
    EXPECT_EQ(second->isVisible(), firstShown);
  }
}

// Calls the decoder without a window. The word at offset 70 is appended only to the about text of
// the API version, as "v0.9b010  34"; the firmware and FPGA texts end with their dates.
TEST(SystemInfoTexts, AboutRecordTakesTheNumberAfterTheApiVersion) {
  const Frame frame = SystemInfoFrame();
  const auto event = DecodeDeviceEvent(frame.data(), frame.size());
  ASSERT_TRUE(event);
  EXPECT_EQ(event->system.aboutFirmwareVersion, QStringLiteral("v2.1b003  2014/08/01"));
  EXPECT_EQ(event->system.aboutApiVersion, QStringLiteral("v0.9b010  34"));
  EXPECT_EQ(event->system.aboutFpgaVersion, QStringLiteral("v1.0b013  2016/03/24"));
}

// ---------------------------------------------------------------------------
// Loss and reconnection

// The commands that need a tester, Reconnect first.
std::vector<bool> CommandStates(COrvix2889_TestDlg& dlg) {
  // The order of this list is the order of the two constants below: six command actions, then Run,
  // then Stop.
  std::vector<bool> states;
  for (int id : {COrvix2889_TestDlg::kCmdReconnect, COrvix2889_TestDlg::kCmdLoadConfigButton,
                 COrvix2889_TestDlg::kCmdSaveConfigButton, COrvix2889_TestDlg::kCmdPortConfig,
                 COrvix2889_TestDlg::kCmdConfigSetting, COrvix2889_TestDlg::kCmdReport})
    states.push_back(dlg.CommandAction(id)->isEnabled());
  states.push_back(dlg.m_foreword.RunAction()->isEnabled());
  states.push_back(dlg.m_foreword.StopAction()->isEnabled());
  return states;
}

// Reconnect is the one command that works the other way round: disabled while a tester is there,
// enabled once it is lost.
const std::vector<bool> kConnectedCommands = {false, true, true, true, true, true, true, true};
const std::vector<bool> kLostCommands = {true, false, false, false, false, false, false, false};

// Covers the change from connected to lost, including that a loss reported twice is handled once.
TEST_F(DeviceLinkWindow, ALostTesterIsEndedOnTheGuiThreadShownOnceAndLogged) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  EXPECT_EQ(CommandStates(dlg), kConnectedCommands);

  // 254 only reports an unanswered PHY read.
  Deliver(LostFrame(254));
  EXPECT_TRUE(appState().connected);
  EXPECT_TRUE(messages.shown.empty());

  Deliver(LostFrame(255));
  Deliver(LostFrame(255));
  // One entry for two loss events: the second must neither end the library again nor show the
  // message again.
  EXPECT_EQ(CallNames(), std::vector<std::string>{"Terminate"});
  EXPECT_TRUE(terminatedOnGuiThread);
  EXPECT_FALSE(appState().connected);
  EXPECT_FALSE(appState().testRunning);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, Str(3210));
  EXPECT_EQ(Label(dlg, COrvix2889_TestDlg::kConnectionLabel), Str(3082));
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kConnectedIcon)->isVisible());
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kConnectionAnimation)->isVisible());
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kDisconnectedIcon)->isVisible());
  // Bitmap 133 belongs to the lost state; the reconnect test expects 132 once the tester is back.
  EXPECT_EQ(dlg.ToolBarBitmapId(), 133);
  EXPECT_EQ(CommandStates(dlg), kLostCommands);
  EXPECT_EQ(dlg.Log().Lines().filter(Str(3210)).size(), 1);
  SaveScreenshot(dlg, QStringLiteral("main-window-tester-lost"));
}

TEST_F(DeviceLinkWindow, ALostTesterEndsARunningTestFirst) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  // Both codes match the 1G written to the grid below. With a mismatch the start would wait for
  // the links and then ask question 3257 instead of sending.
  appState().linkCodeA = 9;
  appState().linkCodeB = 9;
  for (long row : {PortCug::kRowPortA, PortCug::kRowPortB})
    dlg.m_portConfig.Grid().QuickSetText(PortCug::kSpeed, row, QStringLiteral("1G"));
  messages.answer = kAnswerNo;
  // No minimum wait, so that the run gets to its first test quickly.
  dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit))->setText("0");
  // Leaves Forwarding as the only test, with a duration of 60, long enough for the run to be still
  // going when the tester is lost.
  for (auto& enabled : appState().testEnabled) enabled = false;
  appState().testEnabled[TestPage::Forwarding] = true;
  dlg.m_testConfig.PageOfIndex(TestPage::Forwarding)
      ->ControlAs<QLineEdit>(PageControl::DurationEdit)
      ->setText(QStringLiteral("60"));
  dlg.m_foreword.RunAction()->trigger();
  // Waits for the first transmission, so that the loss hits a run that is really sending and not
  // one that is still starting.
  ASSERT_TRUE(WaitUntil([&] { return tester.Calls("StartTxPkt") > 0; }, 10s));
  ASSERT_TRUE(dlg.RunHostWindow().RunInProgress());

  Deliver(LostFrame(255));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return std::any_of(messages.shown.begin(), messages.shown.end(),
                           [](const MessageRequest& m) { return m.text == Str(3210); });
      },
      15s));
  EXPECT_FALSE(dlg.RunHostWindow().RunInProgress()) << "the run ended before the library";
  // Only the last name is fixed. Calls that stop the run may come before it, but nothing may reach
  // the library after it has been ended.
  const std::vector<std::string> names = CallNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "Terminate");
  EXPECT_FALSE(appState().connected);
  // The run clears this flag after the message has been shown, so it has to be waited for.
  ASSERT_TRUE(WaitUntil([&] { return !appState().runActive; }, 5s));
  // The end of the run gives back no command that needs the tester.
  ASSERT_TRUE(WaitUntil([&] { return !dlg.Control(COrvix2889_TestDlg::kRunAnimation)->isVisible(); }, 5s));
  EXPECT_EQ(CommandStates(dlg), kLostCommands);
}

// Ends the test program when it is not destroyed within its time: a start
// that never returns fails the test instead of hanging the run.
class Watchdog {
 public:
  // The constructor starts the clock and returns at once; the destructor calls it off. Its scope
  // should therefore hold only the step that might hang.
  explicit Watchdog(std::chrono::seconds limit, const char* what)
      : thread_([this, limit, what] {
          std::unique_lock lock(mutex_);
          // The predicate keeps a spurious wake-up from counting as the end. It also covers a
          // destructor that ran before the thread got here: done_ is then already true and the
          // wait returns at once. The result is false only when the limit passed with done_ still
          // unset.
          if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "Hang: %s did not end within %lld s\n", what, static_cast<long long>(limit.count()));
            // Leaves without destructors or exit handlers, which could block on the very thread
            // that hangs.
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      // The lock is released before the join. The waiting thread needs the mutex to return from
      // its wait, so joining while holding it would never end.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  // Declared last on purpose: members are built in this order, and the thread uses the mutex, the
  // condition and the flag as soon as it starts.
  std::thread thread_;
};

// The tester lost, or the window closed, while Run waits for the links or
// asks whether to go on with the wrong media (3257): the start ends there,
// the run never begins, and the program is left usable (or ends).
struct StartEndedCase {
  // Serves as the suffix of the test's name, which gtest allows to hold only letters, digits and
  // underscores.
  const char* name;
  bool quit;            // the window closed, else the tester lost
  bool duringQuestion;  // during question 3257, else during the link wait
};

// Adds a parameter to the fixture above, whose SetUp and members stay in use.
class StartEnded : public DeviceLinkWindow, public ::testing::WithParamInterface<StartEndedCase> {};

TEST_P(StartEnded, TheRunNeverBeginsAndNothingHangs) {
  const StartEndedCase& c = GetParam();
  COrvix2889_TestDlg dlg;
  Start(dlg);
  // The ports are set to 1G, but the tester keeps reporting 100M.
  appState().linkCodeA = 3;
  appState().linkCodeB = 3;
  for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) {
    dlg.m_portConfig.Grid().QuickSetText(PortCug::kSpeed, row, QStringLiteral("1G"));
    dlg.m_portConfig.Grid().QuickSetText(PortCug::kAutoNegotiate, row, QStringLiteral("Auto"));
  }
  dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kMinimumWaitEdit))->setText("0");
  // A timeout of 0 leads straight to the question. With 30 the start is still waiting for the
  // links when the 300 ms timer below fires.
  dlg.m_portConfig.findChild<QLineEdit*>(QString::number(CPortConfig::kTimeoutEdit))
      ->setText(c.duringQuestion ? "0" : "30");
  for (auto& enabled : appState().testEnabled) enabled = false;
  appState().testEnabled[TestPage::Forwarding] = true;

  const auto endIt = [&] {
    if (c.quit)
      dlg.close();
    else
      Deliver(LostFrame(255));
  };
  // Makes sure the tester is lost or the window closed only once, even if the question came up
  // again.
  bool asked = false;
  // Takes the place of the fixture's recorder, so it has to store the messages itself. It answers
  // Yes, the answer that would let the run go on: only the loss or the close can then be what
  // stopped it.
  SetMessagePresenter([&](const MessageRequest& request) {
    messages.shown.push_back(request);
    if (request.text == Str(3257) && !asked) {
      asked = true;
      endIt();
    }
    return request.kind == MessageKind::Question ? kAnswerYes : kAnswerOk;
  });
  // Armed before Run is triggered, because the trigger may not return until the start has ended.
  // With the window as its context, the timer cannot fire after the window is gone.
  if (!c.duringQuestion) QTimer::singleShot(300, &dlg, endIt);
  {
    // WaitUntil cannot time out a trigger that never returns, so the watchdog covers both lines
    // and is called off at the end of this block.
    Watchdog watchdog(60s, "the start");
    dlg.m_foreword.RunAction()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !dlg.RunHostWindow().RunInProgress(); }, 20s));
  }
  // Proves that the case ended the start where it meant to: during the question or before it was
  // ever asked.
  EXPECT_EQ(asked, c.duringQuestion);
  EXPECT_EQ(tester.Calls("StartTxPkt"), 0) << "the run began";
  EXPECT_EQ(tester.Calls("SetRxStreamCounterStatistics"), 0);
  const auto shown = [&](int id) {
    return std::count_if(messages.shown.begin(), messages.shown.end(),
                         [id](const MessageRequest& m) { return m.text == Str(id); });
  };
  // A condition that never holds turns WaitUntil into a plain pause.
  WaitUntil([] { return false; }, 300ms);  // the run's last queued calls
  EXPECT_EQ(shown(3261), 0);
  if (c.quit) {
    EXPECT_TRUE(dlg.IsEnded());
    // Closing the window is not a loss, so the message about a lost tester must not appear.
    EXPECT_EQ(shown(3210), 0);
  } else {
    EXPECT_EQ(shown(3210), 1);
    EXPECT_FALSE(dlg.IsEnded());
    ASSERT_TRUE(WaitUntil([&] { return dlg.isEnabled() && !dlg.m_waitForStop.isVisible(); }, 5s));
    EXPECT_FALSE(appState().testRunning);
    EXPECT_FALSE(appState().runActive);
  }
  // The presenter refers to local variables of this test and has to go before they do.
  SetMessagePresenter({});
}

// The four cases are every pairing of what ends the start with when it happens.
INSTANTIATE_TEST_SUITE_P(
    LinkWaitAndQuestion, StartEnded,
    ::testing::Values(StartEndedCase{"TesterLostDuringTheLinkWait", false, false},
                      StartEndedCase{"TesterLostDuringTheQuestion", false, true},
                      StartEndedCase{"WindowClosedDuringTheLinkWait", true, false},
                      StartEndedCase{"WindowClosedDuringTheQuestion", true, true}),
    [](const ::testing::TestParamInfo<StartEndedCase>& info) { return std::string(info.param.name); });

// pof and machineId are what the tester reports and speedBefore is what the grid held; the
// remaining fields are what must be there after the reconnection.
struct ReconnectCase {
  const char* name;
  bool pof;
  int machineId;
  const char* speedBefore;
  const char* speedChoices;
  const char* speed;
  const char* negotiationChoices;
  const char* duplex;
  const char* model;
  int picture;
};

// A speed that the new choices lack is replaced: 1G on a copper ZyTarn-101 becomes 100M, with
// duplex Full. A speed that is still offered stays together with its duplex: 10M keeps Half. For
// machine 3 the choices are not touched.
TEST_F(DeviceLinkWindow, ReconnectRestoresTheConnectedLookAndTheModelsChoices) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  PortCug& grid = dlg.m_portConfig.Grid();
  const ReconnectCase cases[] = {
      {"POF ZyTarn-301C", true, 1, "100M", "1G\n", "1G", "Auto\n", "Full", "ZyTarn-301", 166},
      {"POF ZyTarn-101", true, 2, "1G", "100M\n", "100M", "Auto\n", "Full", "ZyTarn-101", 213},
      {"POF of another machine keeps speed and choices", true, 3, "10M", "10G", "10M", "Auto", "Full",
       "ZyTarn-801", 217},
      {"copper ZyTarn-301C", false, 1, "10M", "1G\n100M\n10M\n", "10M", "Auto\nForce\n", "Half", "ZyTarn-301",
       166},
      // A grid at 1G shows full duplex.
      {"copper ZyTarn-101 reading 1G", false, 2, "1G", "100M\n10M\n", "100M", "Auto\nForce\n", "Full",
       "ZyTarn-101", 213},
      {"copper ZyTarn-101 reading 10M", false, 2, "10M", "100M\n10M\n", "10M", "Auto\nForce\n", "Half",
       "ZyTarn-101", 213},
      {"copper ZyTarn-801 is left to its link event", false, 3, "100M", "10G", "100M", "Auto", "Half",
       "ZyTarn-801", 217},
  };
  for (const ReconnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the loss and the reconnection, because Reconnect finds out again which tester it
    // is talking to.
    tester.isPof = c.pof;
    tester.machineId = c.machineId;
    // A grid the earlier case left, then the tester is lost.
    for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) {
      // These choices have no closing line feed, unlike the ones Reconnect sets, so "Auto" left
      // alone can be told from "Auto\n" written anew.
      grid.SetChoices(PortCug::kSpeed, row, QStringLiteral("10G"));
      grid.SetChoices(PortCug::kAutoNegotiate, row, QStringLiteral("Auto"));
      grid.QuickSetText(PortCug::kSpeed, row, QString::fromLatin1(c.speedBefore));
      grid.QuickSetText(PortCug::kDuplex, row, QStringLiteral("Half"));
    }
    Deliver(LostFrame(255));
    // Drops the loss message and the Terminate call, so that the checks below count only what
    // Reconnect does.
    messages.shown.clear();
    ClearCalls();

    dlg.OnReconnect();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"Init", "Detect", "Connect", "GetSystemVer", "ChangeToPGMode",
                                                     "GetLinkStatus"}));
    for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) {
      SCOPED_TRACE(row);
      EXPECT_EQ(grid.Choices(PortCug::kSpeed, row), QString::fromLatin1(c.speedChoices));
      EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, row), QString::fromLatin1(c.speed));
      EXPECT_EQ(grid.Choices(PortCug::kAutoNegotiate, row), QString::fromLatin1(c.negotiationChoices));
      EXPECT_EQ(grid.QuickGetText(PortCug::kDuplex, row), QString::fromLatin1(c.duplex));
    }
    EXPECT_EQ(appState().modelText, QString::fromLatin1(c.model));
    EXPECT_EQ(dlg.m_testConfig.ModelPicture().GetBitmapId(), c.picture);
    EXPECT_TRUE(appState().connected);
    EXPECT_EQ(CommandStates(dlg), kConnectedCommands);
    EXPECT_EQ(dlg.ToolBarBitmapId(), 132);
    EXPECT_TRUE(dlg.m_foreword.StopAction()->isChecked());
    EXPECT_EQ(dlg.m_foreword.CurrentBitmapId(), CForeword::kIdleBitmapId);
    EXPECT_EQ(Label(dlg, COrvix2889_TestDlg::kConnectionLabel), Str(3080));
    EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kConnectedIcon)->isVisible());
    EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kDisconnectedIcon)->isVisible());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, Str(3211));
    EXPECT_TRUE(dlg.Log().Lines().back().endsWith(Str(3211)));
  }
}

TEST_F(DeviceLinkWindow, AFailedReconnectSaysSoAndOffersOnlyReconnect) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  Deliver(LostFrame(255));
  messages.shown.clear();
  ClearCalls();
  // Only the low 16 bits of the connection result count.
  connectResult = 0x10000;
  dlg.OnReconnect();
  // The sequence stops at the refused connection: no version, mode or link request may follow it.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"Init", "Detect", "Connect"}));
  EXPECT_FALSE(appState().connected);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, Str(3209));
  EXPECT_EQ(Label(dlg, COrvix2889_TestDlg::kConnectionLabel), Str(3082));
  EXPECT_EQ(CommandStates(dlg), kLostCommands);
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kDisconnectedIcon)->isVisible());
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kConnectionAnimation)->isVisible());
  EXPECT_TRUE(dlg.Log().Lines().back().endsWith(Str(3209)));
  // A second attempt that finds the tester brings it back.
  connectResult = 1;
  dlg.OnReconnect();
  EXPECT_TRUE(appState().connected);
  EXPECT_EQ(CommandStates(dlg), kConnectedCommands);
}

// The window stays usable while Reconnect waits for a run that is still
// ending: a language switch then keeps "Connecting" on the label.
TEST_F(DeviceLinkWindow, ALanguageSwitchWhileReconnectingKeepsConnectingShown) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  Deliver(LostFrame(255));
  messages.shown.clear();
  // As the program has once it runs: the language command relabels.
  appState().languageInitDone = true;
  // Keeps OnReconnect waiting as it would for a run that is still ending, which gives the timer
  // below its chance to act.
  appState().testRunning = true;
  QString shown, connecting;
  // Fires inside OnReconnect's wait. Clearing testRunning has to be part of it, since that is what
  // lets the wait end.
  QTimer::singleShot(100, &dlg, [&] {
    dlg.OnLanguageChinese();
    shown = Label(dlg, COrvix2889_TestDlg::kConnectionLabel);
    connecting = TrText("MainWindow", "Connecting").Text();
    appState().testRunning = false;
  });
  dlg.OnReconnect();
  // Guards the next check: if the translation were missing, both texts would be English and would
  // match without proving anything.
  EXPECT_NE(connecting, QStringLiteral("Connecting")) << "no Chinese catalogue";
  EXPECT_EQ(shown, connecting);
  EXPECT_EQ(Label(dlg, COrvix2889_TestDlg::kConnectionLabel), Str(3080));
  // A switch after the reconnection shows the state it reached.
  dlg.OnLanguageEnglish();
  EXPECT_EQ(Label(dlg, COrvix2889_TestDlg::kConnectionLabel), Str(3080));
}

// ---------------------------------------------------------------------------
// Apply and Default

TEST_F(DeviceLinkWindow, ApplyFlashesAFibrePortDownAndSendsItNoMedia) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  appState().modelText = QStringLiteral("ZyTarn-301");
  PortCug& grid = dlg.m_portConfig.Grid();
  // Port A fibre, Port B copper at 100M forced.
  Deliver(LinkFrame({9, 0, 1}, {3, 1, 0}));
  ClearCalls();
  // Filled by the hook during Port B's media call, the one moment when the temporary state can be
  // seen. The flag starts as true, so a hook that never ran would fail the check.
  QString speedADuringMedia;
  QColor colourADuringMedia;
  bool gridEnabledDuringMedia = true;
  onMedia = [&](int) {
    speedADuringMedia = grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA);
    colourADuringMedia = grid.QuickGetBackColor(PortCug::kSpeed, PortCug::kRowPortA);
    gridEnabledDuringMedia = grid.isEnabled();
  };
  grid.QuickSetText(PortCug::kFlowControl, PortCug::kRowPortA, QStringLiteral("On"));
  dlg.OnClickedApply();
  // Flow control On gives Port A the value 1, and Off gives Port B 0. Both ports are configured
  // before any media call, and port 0 gets none because it is fibre.
  EXPECT_EQ(Calls(), (std::vector<Call>{{"PortConfig", 0, 1}, {"PortConfig", 1, 0}, {"SetMediaType", 1, 3, 0x08},
                                        {"GetLinkStatus"}}));
  EXPECT_EQ(speedADuringMedia, QStringLiteral("LinkDown"));
  EXPECT_EQ(colourADuringMedia, kGrey);
  EXPECT_FALSE(gridEnabledDuringMedia);
  EXPECT_TRUE(grid.isEnabled());
  // No link event arrives in this test, so the 1G and the white background must have been put back
  // by Apply itself.
  EXPECT_EQ(grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA), QStringLiteral("1G"));
  EXPECT_EQ(grid.QuickGetBackColor(PortCug::kSpeed, PortCug::kRowPortA), kWhite);
}

// The hook presses both buttons while Apply is inside a tester call. The expected list holds one
// round only, so both presses must have been ignored.
TEST_F(DeviceLinkWindow, APressWhileApplyWaitsStartsNoSecondRound) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  appState().modelText = QStringLiteral("ZyTarn-301");
  Deliver(LinkFrame({9, 0, 1}, {3, 1, 0}));
  ClearCalls();
  int nested = 0;
  onMedia = [&](int) {
    // Only the first media call presses again. Without this limit, an Apply that did accept the
    // press would call itself without end.
    if (nested++ > 0) return;
    dlg.OnClickedApply();
    dlg.OnClickedDefault();
  };
  dlg.OnClickedApply();
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"PortConfig", "PortConfig", "SetMediaType", "GetLinkStatus"}));
  EXPECT_TRUE(dlg.m_portConfig.Grid().isEnabled());
  // Once it has ended, the next press works.
  ClearCalls();
  // Takes the hook away, so that this round shows a plain Apply and proves that the first one gave
  // up its guard.
  onMedia = nullptr;
  dlg.OnClickedApply();
  EXPECT_EQ(Calls().size(), 4u);
}

TEST_F(DeviceLinkWindow, DefaultAsksFirstAndAnswersNoChangeNothing) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  appState().modelText = QStringLiteral("ZyTarn-101");
  PortCug& grid = dlg.m_portConfig.Grid();
  Deliver(LinkFrame({3, 0, 0}, {3, 0, 0}));
  // Values that differ from the defaults, so that both "nothing changed" and "was reset" can be
  // seen.
  for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) {
    grid.QuickSetText(PortCug::kFlowControl, row, QStringLiteral("On"));
    grid.QuickSetText(PortCug::kPayload, row, QStringLiteral("0x55AA"));
  }
  ClearCalls();
  messages.answer = kAnswerNo;
  dlg.OnClickedDefault();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("Sure to set default?"));
  // The question comes before any work: after No there is no call and no changed cell.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(grid.QuickGetText(PortCug::kFlowControl, PortCug::kRowPortA), QStringLiteral("On"));
  EXPECT_EQ(grid.QuickGetText(PortCug::kPayload, PortCug::kRowPortB), QStringLiteral("0x55AA"));

  messages.answer = kAnswerYes;
  dlg.OnClickedDefault();
  // Default finishes one port before it starts the next and does not ask for the link status,
  // whereas Apply configures both ports first and asks at the end.
  EXPECT_EQ(Calls(), (std::vector<Call>{{"PortConfig", 0, 0},
                                        {"SetMediaType", 0, 7, 0x0F},
                                        {"PortConfig", 1, 0},
                                        {"SetMediaType", 1, 7, 0x0F}}));
  for (long row : {PortCug::kRowPortA, PortCug::kRowPortB}) {
    EXPECT_EQ(grid.QuickGetText(PortCug::kFlowControl, row), QStringLiteral("Off"));
    EXPECT_EQ(grid.QuickGetText(PortCug::kPayload, row), QStringLiteral("Random"));
  }
}

// ---------------------------------------------------------------------------
// Timers, trees and the timed progress

TEST_F(DeviceLinkWindow, ElapsedClockCarriesSecondsAndMinutes) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  AppState& state = appState();
  struct Case {
    int hours, minutes, seconds;
    const char* shown;
  };
  // Each tick adds a second before the clock is drawn, so 0:59:59 carries twice and shows
  // 01:00:00.
  const Case cases[] = {{0, 0, 58, "00:00:59"}, {0, 0, 59, "00:01:00"}, {0, 59, 59, "01:00:00"},
                        {9, 5, 0, "09:05:01"}};
  for (const Case& c : cases) {
    state.elapsedHours = c.hours;
    state.elapsedMinutes = c.minutes;
    state.elapsedSeconds = c.seconds;
    dlg.OnTimer(COrvix2889_TestDlg::kTimerElapsedClock);
    EXPECT_EQ(Label(dlg, COrvix2889_TestDlg::kClock), QString::fromLatin1(c.shown));
  }
  EXPECT_EQ(dlg.Timer(COrvix2889_TestDlg::kTimerElapsedClock)->interval(), 1000);
}

TEST_F(DeviceLinkWindow, ConnectionWaitProgressStepsByFiveThenTheStartUpIsDone) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  AppState& state = appState();
  state.deviceReady = false;
  EXPECT_EQ(dlg.Timer(COrvix2889_TestDlg::kTimerChassisDetection)->interval(), 1000);
  std::vector<int> positions;
  // Tick i shows 5 * i: the first of the 21 ticks shows 0 and the last 100. Only the tick after
  // the full bar sets deviceReady.
  for (int tick = 0; tick < 21; ++tick) {
    dlg.OnTimer(COrvix2889_TestDlg::kTimerChassisDetection);
    positions.push_back(dlg.m_waitConnect.m_progressBar->value());
  }
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions[1], 5);
  EXPECT_EQ(positions.back(), 100);
  EXPECT_FALSE(state.deviceReady);
  dlg.OnTimer(COrvix2889_TestDlg::kTimerChassisDetection);
  EXPECT_TRUE(state.deviceReady);
}

TEST_F(DeviceLinkWindow, DemonstrationFactsWhenTheWindowIsShown) {
  // A refused connection leads to the demonstration mode. It has to be set before OnInitDialog,
  // which makes the attempt.
  connectResult = 0;
  COrvix2889_TestDlg dlg;
  // Armed before OnInitDialog, since the prompt comes up during it. That is also why this test
  // does not use Start.
  AnswerPromptWhenShown(dlg, 1382);
  ASSERT_TRUE(dlg.OnInitDialog());
  ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible(); }, 5s));
  const char* const rows[9] = {"ZyTarn-301C", "Quelvar Agent", "0JTarn3000000", "00-00-00-00-00-00", "v.MP05",
                               "v1.0b001",    "v1.0b001",      "v1.0b001",      "2009/07/30 10:00"};
  for (int row = 0; row < 9; ++row) {
    EXPECT_EQ(dlg.m_system.Value(row), QString::fromLatin1(rows[row])) << row;
    EXPECT_EQ(dlg.m_about.Value(row), QString::fromLatin1(rows[row])) << row;
  }
  EXPECT_TRUE(dlg.Control(COrvix2889_TestDlg::kDemoBadge)->isVisible());
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kLogoBadge1)->isVisible());
  EXPECT_FALSE(dlg.Control(COrvix2889_TestDlg::kLogoBadge2)->isVisible());
  EXPECT_FALSE(dlg.Timer(COrvix2889_TestDlg::kTimerShowWhenReady)->isActive());
}

TEST_F(DeviceLinkWindow, NavigationTreesHoldTheirItemsDataAndCheckBoxes) {
  // The check boxes take their state from these flags when the tree is built, so the flags come
  // first. The two enabled tests are the two rows with check 2 below.
  for (auto& enabled : appState().testEnabled) enabled = false;
  appState().testEnabled[TestPage::ErrorFiltering] = true;
  appState().testEnabled[TestPage::AddressCaching] = true;
  COrvix2889_TestDlg dlg;
  dlg.BuildNavigationTree();
  struct Item {
    int depth;
    int nameId;  // 0: the root
    int data;
    // The numbers are those of Qt::CheckState, so the item's state can be compared after a cast.
    int check;  // -1 none, 0 unchecked, 2 checked
  };
  // Listed parent before children, the same order in which walk collects the items, so that the
  // two can be compared by index.
  const Item expected[] = {
      {0, 0, 0, -1},    {1, 3006, 1, -1}, {1, 3088, 2, -1}, {2, 3129, 2, -1}, {2, 3129, 2, -1},
      {1, 3089, 3, -1}, {2, 3014, 4, 2},  {2, 3015, 5, 0},  {2, 3016, 6, 0},  {2, 3017, 7, 0},
      {2, 3018, 8, 0},  {2, 3019, 9, 0},  {2, 3020, 10, 2}, {1, 3008, 11, -1}, {1, 3005, 12, -1},
  };
  std::vector<QTreeWidgetItem*> items;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    items.push_back(item);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  QTreeWidget* tree = dlg.NavTree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  walk(tree->topLevelItem(0));
  // Has to stop the test on a mismatch, since the loop below uses the same index for both lists.
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    QTreeWidgetItem* item = items[i];
    int depth = 0;
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
    EXPECT_EQ(depth, expected[i].depth);
    // Both port items share this string and add more after a space, so only the beginning is
    // compared.
    if (expected[i].nameId == 3129) {
      EXPECT_TRUE(item->text(0).startsWith(Str(3129) + u' '));
    } else if (expected[i].nameId != 0) {
      EXPECT_EQ(item->text(0), Str(expected[i].nameId));
    }
    EXPECT_EQ(item->data(0, Qt::UserRole).toInt(), expected[i].data);
    const bool checkable = item->flags() & Qt::ItemIsUserCheckable;
    EXPECT_EQ(checkable, expected[i].check >= 0);
    if (checkable) {
      EXPECT_EQ(int(item->checkState(0)), expected[i].check);
    }
  }
  EXPECT_TRUE(items[0]->isExpanded());
  EXPECT_TRUE(items[2]->isExpanded()) << "Port Configuration";
  EXPECT_TRUE(items[5]->isExpanded()) << "Test Configuration";

  // The compact tree: the pages only, Report with item data 1.
  auto* compact = dlg.findChild<QTreeWidget*>(QString::number(COrvix2889_TestDlg::kHiddenTree));
  ASSERT_NE(compact, nullptr);
  ASSERT_EQ(compact->topLevelItemCount(), 1);
  QTreeWidgetItem* root = compact->topLevelItem(0);
  EXPECT_TRUE(root->isExpanded());
  const int compactNames[] = {3006, 3088, 3089, 3008, 3005};
  ASSERT_EQ(root->childCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(root->child(i)->text(0), Str(compactNames[i]));
    // Only the Report page, 3005, carries 1 here. In the full tree the same page has item data 12,
    // so the two trees' data must not be mixed up.
    EXPECT_EQ(root->child(i)->data(0, Qt::UserRole).toInt(), compactNames[i] == 3005 ? 1 : 0);
    EXPECT_FALSE(root->child(i)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(root->child(i)->childCount(), 0);
  }
}

TEST_F(DeviceLinkWindow, TimedProgressStepsOncePerSecond) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  auto* bar = qobject_cast<QProgressBar*>(dlg.Control(COrvix2889_TestDlg::kProgress));
  auto* status = qobject_cast<QLabel*>(dlg.Control(COrvix2889_TestDlg::kStatusLine));
  ASSERT_TRUE(bar && status);
  struct Case {
    int seconds;
    bool addressTest;
    std::vector<int> steps;
    const char* after;
  };
  // A step is 100 / seconds in whole numbers: 3 seconds give 33, 66 and 99 and never 100, while 4
  // give 25 up to 100. Zero seconds must not divide and goes from 0 straight to 100. Afterwards
  // the given text stays only during the address test; otherwise "Ready." returns.
  const Case cases[] = {
      {3, false, {0, 33, 66, 99}, "Ready."},
      {4, true, {0, 25, 50, 75, 100}, "Locking"},
      {0, false, {0, 100}, "Ready."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    appState().addressCachingActive = c.addressTest;
    std::vector<int> steps;
    std::vector<int> statusWidths;
    // Puts the bar in front of its first value, so that the step to 0 counts as a change and is
    // signalled.
    bar->reset();
    // The width is taken at each step, because it is back to normal by the time ShowTimedProgress
    // returns.
    const auto watch = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
      steps.push_back(value);
      statusWidths.push_back(status->width());
    });
    dlg.ShowTimedProgress(c.seconds, QStringLiteral("Locking"));
    // The slot writes to vectors that live only for this round, so it is removed before they go.
    QObject::disconnect(watch);
    EXPECT_EQ(steps, c.steps);
    // The status line is narrowed to 68 while the bar is shown beside it, and gets its 216 back at
    // the end.
    for (int width : statusWidths) EXPECT_EQ(width, 68);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(status->text(), QString::fromLatin1(c.after));
    EXPECT_EQ(status->width(), 216);
  }
}

TEST_F(DeviceLinkWindow, PortGridShowsTheRowsOfThePortsSelectedForReservation) {
  COrvix2889_TestDlg dlg;
  Start(dlg);
  PortCug& grid = dlg.m_portConfig.Grid();
  // No ports: nothing but a repaint.
  const int heightA = grid.GetRowHeight(PortCug::kRowPortA);
  dlg.RefreshPortGridRows();
  EXPECT_EQ(grid.GetRowHeight(PortCug::kRowPortA), heightA);

  // Entry i of the table belongs to grid row i + 1, since row 0 holds no port. Three entries are
  // one more than the grid has port rows.
  dlg.records.PortTable.resize(3);
  dlg.records.PortTable[0].flags[PortFlag::SelectedInTree] = 0;
  dlg.records.PortTable[1].flags[PortFlag::SelectedInTree] = 1;
  dlg.records.PortTable[2].flags[PortFlag::SelectedInTree] = 0;
  dlg.RefreshPortGridRows();
  // Entry 0 is not selected, so row 1 is hidden by a height of 0; entry 1 is selected and gives
  // row 2 its height of 20.
  EXPECT_EQ(grid.GetRowHeight(1), 0);
  EXPECT_EQ(grid.GetRowHeight(2), 20);
  // Rows the grid does not have are ignored.
  EXPECT_EQ(grid.GetNumberRows(), 3);
}

}  // namespace
