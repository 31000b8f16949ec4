// What the main window tests share: the application object, a counting
// stand-in for the tester library, recorded message boxes, waits that keep
// the event loop running, screenshots and the faces that draw the texts.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_state.h"
#include "main_dialog.h"
#include "message_box.h"
#include "qt_app_environment.h"
#include "tester_api.h"

namespace mainwindow_test {

// One application for the whole program; settings go to Qt's test folders
// under a home of the program's own, so that a language one test program
// stores is not what another, running at the same time, starts with.
// The platform is the caller's: the test runs ask for offscreen.
inline ::testing::Environment* AddMainWindowApp() {
  static QTemporaryDir home;
  if (home.isValid()) qputenv("HOME", QFile::encodeName(home.path()));
  return testsupport::AddQtAppEnvironment<QApplication>(
      {.name = "main_window_test", .offscreenUnlessSet = false, .testPaths = true});
}

// Runs the event loop until `done` or `timeout`; true when `done` held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return testsupport::SpinUntil(done, int(timeout.count()));
}

// The message boxes a test has seen; each is answered with `answer`.
struct RecordedMessages {
  std::vector<MessageRequest> shown;
  int answer = kAnswerYes;

  RecordedMessages() { Install(); }
  // Records and answers every message box from now on, again after a test
  // let them show for real.
  void Install() {
    SetMessagePresenter([this](const MessageRequest& request) {
      shown.push_back(request);
      return request.kind == MessageKind::Question ? answer : kAnswerOk;
    });
  }
  ~RecordedMessages() { SetMessagePresenter({}); }
};

// A tester library stand-in that counts every call by name.
class CountingTester {
 public:
  // Results of the connection attempts in order; the last repeats.
  std::vector<std::int32_t> connectResults{1};
  std::int32_t machineId = 1;
  bool isPof = false;

  CountingTester() {
    TesterApi api;
    api.SYS_Init = [this](ZyTarn301_HostCallback, std::uint8_t) { return Count("Init", 1); };
    api.SYS_DetectZyTarn301Device = [this](char* buffer) {
      if (buffer) buffer[0] = '\0';
      return Count("Detect", 1);
    };
    api.SYS_ConnectToZyTarn301Device = [this] {
      const std::size_t attempt = std::size_t(calls["Connect"]);
      const std::int32_t result = connectResults[std::min(attempt, connectResults.size() - 1)];
      return Count("Connect", result);
    };
    api.SYS_TerminateProcess = [this] { return Count("Terminate", 1); };
    api.SYS_GetSystemVer = [this] { return Count("GetSystemVer", 1); };
    api.GetLinkStatus = [this] { return Count("GetLinkStatus", 1); };
    api.SYS_ChangeToPGMode = [this] { return Count("ChangeToPGMode", 1); };
    api.StopTxPkt = [this](std::int32_t) { return Count("StopTxPkt", 1); };
    api.SetPumpHook = [this](ZyTarn301_PumpHook) { Count("SetPumpHook", 1); };
    api.MachineId = [this] { return machineId; };
    api.IsPof = [this] { return isPof; };
    api.ReadDeviceFacts = [] { return TesterDeviceFacts{}; };
    // The run's calls: counted, answered with success and zero counters.
    api.PortConfig = [this](ZyTarn301_PortConfig_T) { return Count("PortConfig", 1); };
    api.SetMediaType = [this](ZyTarn301_MediaType_T) { return Count("SetMediaType", 1); };
    api.SetAutoMDIX = [this](std::int32_t, std::uint16_t) { Count("SetAutoMDIX", 1); };
    api.ClearCounterStatistics = [this](std::int32_t) { return Count("ClearCounterStatistics", 1); };
    api.SetRxStreamCounterStatistics = [this](ZyTarn301_RxStreamSetup_T) {
      return Count("SetRxStreamCounterStatistics", 1);
    };
    api.FillTxPkt_TxConfig = [this](auto&&...) { return Count("FillTxPkt_TxConfig", 1); };
    api.FillTxPkt_Addentry = [this](const ZyTarn301_TxPktEntry_T&) { return Count("FillTxPkt_Addentry", 1); };
    api.StartTxConfig = [this](auto&&...) { return Count("StartTxConfig", 1); };
    api.StartTxPkt = [this](auto&&...) { return Count("StartTxPkt", 1); };
    api.ReadCounterStatistics = [this](std::int32_t, ZyTarn301_PortCounters_T* counters) {
      if (counters) *counters = ZyTarn301_PortCounters_T{};
      return Count("ReadCounterStatistics", 1);
    };
    api.ReadRXStreamCounterStatistics = [this](std::int32_t, std::int32_t, ZyTarn301_RxStreamCounter_T* counters) {
      if (counters) *counters = ZyTarn301_RxStreamCounter_T{};
      return Count("ReadRXStreamCounterStatistics", 1);
    };
    SetTesterApi(api);
  }
  ~CountingTester() { ResetTesterApi(); }

  int Calls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
  }
  // Device calls, that is every call but the pump hook's registration.
  int DeviceCalls() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [name, count] : calls)
      if (name != "SetPumpHook") total += count;
    return total;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls.clear();
  }

  std::map<std::string, int> calls;

 private:
  // The run thread calls the tester too.
  mutable std::mutex mutex_;
  std::int32_t Count(const char* name, std::int32_t result) {
    std::lock_guard lock(mutex_);
    ++calls[name];
    return result;
  }
};

// Presses a button of the not-detected prompt once it is shown; the poll
// that watches for it, which ends itself then.
inline QTimer* AnswerPromptWhenShown(COrvix2889_TestDlg& dlg, int buttonId) {
  auto* poll = new QTimer(&dlg);
  QObject::connect(poll, &QTimer::timeout, poll, [&dlg, poll, buttonId] {
    if (!dlg.m_disDetectMsg.isVisible()) return;
    if (auto* button = dlg.m_disDetectMsg.findChild<QPushButton*>(QString::number(buttonId))) button->click();
    poll->stop();
    poll->deleteLater();
  });
  poll->start(50);
  return poll;
}

// Starts the main window on a tester that is expected to answer. Should it
// not be found, the not-detected prompt is answered "leave", so that the
// test fails at once instead of waiting for an answer that nobody gives.
inline bool StartsOnTester(COrvix2889_TestDlg& dlg) {
  const QPointer<QTimer> leave = AnswerPromptWhenShown(dlg, CDisDetect_Msg::kNoId);
  const bool started = dlg.OnInitDialog() && !dlg.IsEnded();
  delete leave.data();
  return started;
}

// Saves a picture of `widget` when ORVIX_SCREENSHOT_DIR names a folder.
inline void SaveScreenshot(QWidget& widget, const QString& name) {
  const QByteArray dir = qgetenv("ORVIX_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  const QPixmap picture = widget.grab();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png"))));
}

// The pages of the navigation tree that the walk tests show one by one, with
// the names their pictures are saved under.
struct WalkedPage {
  int item;
  const char* name;
};
inline constexpr WalkedPage kWalkedPages[] = {
    {COrvix2889_TestDlg::kNavRoot, "start"},
    {COrvix2889_TestDlg::kNavSystem, "system-information"},
    {COrvix2889_TestDlg::kNavPortConfig, "port-configuration"},
    {COrvix2889_TestDlg::kNavErrorFiltering, "error-filtering"},
    {COrvix2889_TestDlg::kNavForwarding, "forwarding"},
    {COrvix2889_TestDlg::kNavBroadcastForwarding, "broadcast-forwarding"},
    {COrvix2889_TestDlg::kNavBroadcastLatency, "broadcast-latency"},
    {COrvix2889_TestDlg::kNavForwardPressure, "forward-pressure"},
    {COrvix2889_TestDlg::kNavAddressLearning, "address-learning"},
    {COrvix2889_TestDlg::kNavAddressCaching, "address-caching"},
    {COrvix2889_TestDlg::kNavFrameSetup, "frame-setup"},
};

// The text a label, button or group shows.
inline QString ShownTextOf(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
  return QString();
}

// The faces that draw `text` in `font`, as a window draws it.
inline QStringList FacesDrawing(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList faces;
  for (const QGlyphRun& run : layout.glyphRuns())
    if (run.rawFont().supportsCharacter(QChar(0x4E00)) || run.rawFont().supportsCharacter(QChar(0x30A2)))
      faces << run.rawFont().familyName();
  return faces;
}

// The shown texts of the window's current page, the tree, the tabs and the
// tool bar whose Chinese or Japanese letters some face other than
// `scriptFace` draws: "<control> <text>: <faces>".
inline QStringList TextsInOtherFaces(QWidget& window, const QString& scriptFace) {
  QStringList faults;
  auto check = [&](const QWidget* w, const QFont& font, const QString& text) {
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x3040; })) return;
    for (const QString& face : FacesDrawing(font, text))
      if (face.compare(scriptFace, Qt::CaseInsensitive) != 0)
        faults << QStringLiteral("%1 \"%2\": %3").arg(w->objectName(), text.left(24), face);
  };
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w))
      check(w, w->font(), ShownTextOf(w));
    if (auto* tabs = qobject_cast<QTabBar*>(w))
      for (int i = 0; i < tabs->count(); ++i) check(w, tabs->font(), tabs->tabText(i));
    if (auto* tree = qobject_cast<QTreeWidget*>(w))
      for (QTreeWidgetItemIterator it(tree); *it; ++it) check(w, (*it)->font(0), (*it)->text(0));
  }
  return faults;
}

}  // namespace mainwindow_test
