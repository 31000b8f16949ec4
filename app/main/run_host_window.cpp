/*
 * Lets a test runner drive the main window, and gathers from that window what a run and its
 * workbook report need as input. The usual way to the widgets is a closure: Post queues it to the
 * window's thread and goes on, Call waits for its answer, and both run it directly when already on
 * that thread. Inputs travel the other way as plain copies, so the run thread can read them
 * without touching a widget. Report pictures are kept in a shared array that PrepareRunWindows
 * empties, SaveReportChart fills and RequestAutomaticReport hands to the report.
 * BeginReportProgress disables the main window, so it needs EndReportProgress after it.
 */
#include "run_host_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "app_state.h"
#include "chassis_link.h"
#include "controls.h"
#include "custom_size_dialog.h"
#include "info_views.h"
#include "learning_setup_dialog.h"
#include "main_dialog.h"
#include "message_box.h"
#include "number_text.h"
#include "page_config_controls.h"
#include "result_grids.h"
#include "test_page2.h"
#include "test_page_base.h"
#include "test_runner.h"
#include "test_steps.h"
#include "translation.h"

namespace {

// The status texts as the runner and the main window write them; %1, %2 and
// %3 stand for the numbers in them.
constexpr TrKey kStatusTexts[] = {
    TrText("RunStatus", "Ready."),
    TrText("RunStatus", "Change media type"),
    TrText("RunStatus", "Clear counter."),
    TrText("RunStatus", "Sending packets."),
    TrText("RunStatus", "Wait for read counter"),
    TrText("RunStatus", "Wait for read counter."),
    TrText("RunStatus", "Read counter."),
    TrText("RunStatus", "Delay time after learning..."),
    TrText("RunStatus", "Test complete ..."),
    TrText("RunStatus", "Aging time ...%1 sec"),
    TrText("RunStatus", "Perform testing ...%1 sec"),
    TrText("RunStatus", "Perform testing ...%1 sec ( %2 / %3 )"),
    TrText("RunStatus", "Learning Address ...%1 sec ( %2 / %3 )"),
    TrText("RunStatus", "Processing..."),
    TrText("RunStatus", "Lock Ports..."),
};

// A status text's source as a pattern: the numbers become groups.
QRegularExpression StatusPattern(const char* source) {
  // Cutting at the markers leaves the fixed pieces: "Aging time ...%1 sec" becomes "Aging time
  // ..." and " sec", and the join below puts one number group between them.
  const QStringList parts = QString::fromLatin1(source).split(QRegularExpression(QStringLiteral("%[1-9]")));
  QStringList escaped;
  // Without the escape the dots would match any character, and the parentheses of "( %2 / %3 )"
  // would open groups of their own and shift the numbers of the captures.
  for (const QString& part : parts) escaped << QRegularExpression::escape(part);
  // The anchors make a pattern fit whole texts only, so "Perform testing ...5 sec" is not taken
  // for the longer form with "( 2 / 9 )", and the order of the table does not matter for such
  // pairs.
  return QRegularExpression(QLatin1Char('^') + escaped.join(QStringLiteral("(-?[0-9]+)")) + QLatin1Char('$'));
}

}  // namespace

// The index of the first pattern that fits is also the index of the translation, because the
// patterns are built from kStatusTexts in table order. "Aging time ...12 sec" captures 12, which
// then replaces %1 in the translated text.
QString StatusLineText(const QString& english) {
  // Built once, on the first call. The patterns come from the English sources, so a change of
  // language leaves them valid; the translation itself is looked up anew on each call.
  static const std::vector<QRegularExpression> patterns = [] {
    std::vector<QRegularExpression> all;
    for (const TrKey& key : kStatusTexts) all.push_back(StatusPattern(key.source));
    return all;
  }();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const QRegularExpressionMatch match = patterns[i].match(english);
    if (!match.hasMatch()) continue;
    QString text = kStatusTexts[i].Text();
    // QString::arg replaces the lowest marker left, and the sources number their markers from left
    // to right, so group 1 goes to %1 even where a translation puts the markers in another order.
    // A text without numbers has no captures and skips the loop.
    for (int group = 1; group <= match.lastCapturedIndex(); ++group) text = text.arg(match.captured(group));
    return text;
  }
  return english;
}

namespace {

// The explicit length keeps the conversion independent of a terminating zero. S is the way back,
// also by UTF-8.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

RunPortId PortIdOf(std::uint16_t chassis, std::uint8_t board, std::uint8_t port) { return {chassis, board, port}; }

// A missing page or a missing radio button counts as "not chosen", so callers need no check of
// their own.
bool BinarySearchChosen(COrvix2889_TestDlg& dlg, int testPage) {
  CTestPageBase* page = dlg.m_testConfig.PageOfIndex(testPage);
  auto* radio = page ? page->ControlAs<QAbstractButton>(ForwardingControl::BinarySearchRadio) : nullptr;
  return radio && radio->isChecked();
}

// The cells' texts and the rows' heights of a page grid.
GridSnapshot SnapshotOf(const MyCug& grid) {
  GridSnapshot snapshot;
  snapshot.columns = grid.GetNumberCols();
  snapshot.rows = int(grid.GetNumberRows());
  for (int row = 0; row < snapshot.rows; ++row) {
    // One cell more than the grid has columns: cell 0 takes the heading column -1, so grid column
    // c is found at cells[c + 1].
    GridRow cells(snapshot.columns + 1);
    for (int column = -1; column < snapshot.columns; ++column) cells[column + 1].text = grid.QuickGetText(column, row);
    // The cells, the height and the hidden flag are added in the same round, so one index names
    // the same row in all three lists.
    snapshot.cells.push_back(std::move(cells));
    snapshot.rowHeights.push_back(grid.GetRowHeight(row));
    snapshot.hiddenRows.push_back(grid.isRowHidden(row));
  }
  return snapshot;
}

}  // namespace

WorkbookReportInput MainWindowReportInput(COrvix2889_TestDlg& dlg) {
  WorkbookReportInput input;
  dlg.m_report.FillReportInput(input, false);
  input.forwardingBinarySearch = BinarySearchChosen(dlg, TestPage::Forwarding);
  input.broadcastForwardingBinarySearch = BinarySearchChosen(dlg, TestPage::BroadcastForwarding);
  // The workbook keeps the program's English texts, as the result grids and
  // the Counter page hold them: the headings that the language switch writes
  // into these two grids in the chosen language are taken in English. The
  // values are the tester's and the user's, as they stand.
  const MyCug& system = dlg.m_system.m_grid;
  for (int row = 0; row < system.GetNumberRows(); ++row) {
    const QString heading = EnglishInfoGridHeading(row);
    // A row without an English heading keeps the text that the grid itself shows in column -1.
    input.systemInformation.emplace_back(heading.isEmpty() ? system.QuickGetText(-1, row) : heading,
                                         system.QuickGetText(0, row));
  }
  CPortConfig& ports = dlg.m_portConfig;
  input.baseMacAddress = ports.BaseMacEdit()->text();
  input.minimumWaitingTime = ports.MinimumWaitEdit()->text();
  input.mediaTypeWaitingTimeout = ports.TimeoutEdit()->text();
  input.portGrid = SnapshotOf(ports.Grid());
  if (!input.portGrid.cells.isEmpty()) {
    // Row 0 of the snapshot holds the column titles. The loop writes to column + 1 because of the
    // heading cell in front, and a column for which no English title is known keeps its text.
    GridRow& titles = input.portGrid.cells[0];
    for (int column = 0; column + 1 < titles.size(); ++column) {
      const QString title = PortCug::EnglishColumnTitle(column);
      if (!title.isEmpty()) titles[column + 1].text = title;
    }
  }
  const CFrameSetup& frame = dlg.m_frameSetup;
  input.protocolFormat = frame.ProtocolFormatText();
  input.protocolType = frame.ProtocolTypeText();
  input.enableVlan = frame.IsVlanEnabled();
  input.vlanPriority = frame.VlanPriorityText();
  input.vlanId = frame.VlanIdText();
  return input;
}

void BeginReportProgress(COrvix2889_TestDlg& dlg) {
  CProcess& progress = dlg.m_process;
  progress.m_progressBar->setValue(0);
  // Sized before it is placed, so that the centring uses the size the window will be shown with.
  progress.adjustSize();
  PlaceCentred(&progress, nullptr);
  progress.show();
  dlg.setEnabled(false);
}

void SetReportProgress(COrvix2889_TestDlg& dlg, int percent) { dlg.m_process.m_progressBar->setValue(percent); }

void EndReportProgress(COrvix2889_TestDlg& dlg) {
  dlg.m_process.m_progressBar->setValue(99);
  dlg.m_process.hide();
  dlg.setEnabled(true);
}

// dlg_ is declared before runner_, so the window reference is already bound when the runner is
// made with this host.
MainWindowRunHost::MainWindowRunHost(COrvix2889_TestDlg& dlg)
    : dlg_(dlg), runner_(std::make_unique<TestRunner>(*this)) {}

MainWindowRunHost::~MainWindowRunHost() {
  StopAndWait();
  // Destroyed here by hand, while the members are still whole: reportPictures_ is declared after
  // runner_ and would otherwise be gone before the runner.
  runner_.reset();
}

void MainWindowRunHost::StopAndWait() {
  if (!runner_) return;
  if (runner_->RunInProgress()) runner_->StopTestRun();
  // A start in its link wait or its question is lower on this very stack:
  // it sees the stop when that returns, and waiting for it here would never
  // end. Its run thread then does only the end of the run.
  if (runner_->Starting()) return;
  // The run thread's last calls are queued to this thread: answer them
  // until the thread has ended.
  while (runner_->RunInProgress()) {
    // The run thread may be blocked in Call, waiting for this thread to run its closure. Waiting
    // for the thread without delivering posted events would leave each side waiting for the other.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  runner_->WaitForRunThread();
  // Closures that the run thread posted shortly before its end can still be queued, and many of
  // them hold this host. They are delivered now, while the host exists.
  QCoreApplication::sendPostedEvents(&dlg_);
}

void MainWindowRunHost::StartRun() { runner_->StartTestRun(); }
void MainWindowRunHost::StopRun() { runner_->StopTestRun(); }
bool MainWindowRunHost::RunInProgress() const { return runner_->RunInProgress(); }
QString MainWindowRunHost::MonitorTick() { return Q(runner_->MonitorTick()); }
QString MainWindowRunHost::ElapsedClockTick() { return Q(runner_->ElapsedClockTick()); }

bool MainWindowRunHost::OnGuiThread() const { return QThread::currentThread() == dlg_.thread(); }

template <typename F>
void MainWindowRunHost::Post(F&& work) {
  // On another thread the caller goes on before the work has run, so closures given to Post must
  // own what they use and may not refer to the caller's locals. Closures posted from one thread
  // run in the order of posting.
  if (OnGuiThread())
    work();
  else
    QMetaObject::invokeMethod(&dlg_, std::forward<F>(work), Qt::QueuedConnection);
}

template <typename R, typename F>
R MainWindowRunHost::Call(F&& work) {
  // A blocking queued call to the own thread would wait for itself forever, hence the direct path.
  // Because the caller waits, the closure may refer to its locals. R must have a default value,
  // which is why work without an answer uses Call<bool> and returns true.
  if (OnGuiThread()) return work();
  R result{};
  QMetaObject::invokeMethod(&dlg_, [&] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

void MainWindowRunHost::AppendLog(const std::string& line) { dlg_.AppendLog(Q(line)); }

void MainWindowRunHost::AppendLogRaw(const std::string& line) { dlg_.AppendLog(Q(line)); }

void MainWindowRunHost::SetStatusText(const std::string& text) {
  // The closure owns a converted copy, as the caller's string may be gone when the GUI thread gets
  // to it.
  Post([this, text = Q(text)] {
    dlg_.ShowStatus(text);
  });
}

void MainWindowRunHost::HideResultPages() {
  Post([this] { dlg_.m_report.HideResultPages(); });
}

void MainWindowRunHost::ShowResultPage(int tab) {
  // Tab 7 is the Counter page's: no run shows Congestion Control.
  Post([this, tab] { dlg_.m_report.ShowResultTab(tab); });
}

void MainWindowRunHost::BuildChart(int tab) {
  Post([this, tab] {
    // The load combo is brought up to date before the chart is built, but stays disabled during
    // the run; ShowEndOfRunLook enables it.
    if (tab == TestTab::Forwarding) ShowForwardingLoads(false);
    if (tab == TestTab::ErrorFiltering) dlg_.m_report.m_page1.ShowTestedErrorTypes();
    dlg_.m_report.BuildChart(ResultPageOfTab(tab));
  });
}

void MainWindowRunHost::SaveReportChart(int tab) {
  // Drawn now, while the results are those of the test that just ended.
  Call<bool>([this, tab] {
    const int page = ResultPageOfTab(tab);
    // The page number is used directly as the index, so slot 0 stays empty and the eight slots
    // take pages 1 to 7. Any other page is left without a picture.
    if (page >= 1 && page < int(reportPictures_.size()))
      reportPictures_[std::size_t(page)] = dlg_.m_report.SaveReportChart(page);
    return true;
  });
}

void MainWindowRunHost::ShowForwardingLoads(bool enable) {
  QComboBox* combo = dlg_.m_report.m_page2.LoadCombo();
  const std::vector<std::string> items = test_steps::ForwardingLoadCombo().Items();
  const QString selected = Q(test_steps::ForwardingLoadCombo().Selected());
  QStringList texts;
  for (const std::string& item : items) texts << Q(item);
  QStringList shown;
  for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
  // The list is rebuilt only when its texts differ, so an unchanged list keeps its items and its
  // current choice.
  if (shown != texts) {
    combo->clear();
    combo->addItems(texts);
  }
  // A selected load that is not in the list gives index -1, which leaves the combo with no choice
  // shown.
  if (!selected.isEmpty()) combo->setCurrentIndex(combo->findText(selected));
  // An empty list stays disabled even when the caller asks for it to be enabled.
  combo->setEnabled(enable && combo->count() > 0);
}

void MainWindowRunHost::StartMonitorTimer() {
  // A Qt timer has to be started and stopped on the thread it lives in, so the run thread cannot
  // do it directly.
  Post([this] { dlg_.Timer(COrvix2889_TestDlg::kTimerTrialMonitor)->start(); });
}

void MainWindowRunHost::StopMonitorTimer() {
  Post([this] { dlg_.Timer(COrvix2889_TestDlg::kTimerTrialMonitor)->stop(); });
}

void MainWindowRunHost::StartElapsedClock() {
  Post([this] { dlg_.StartElapsedClock(); });
}

void MainWindowRunHost::StopElapsedClock() {
  Post([this] { dlg_.StopElapsedClock(); });
}

// Shows a modal box and returns its answer, so it must run on the GUI thread; ShowMessage gets it
// there by Post and AskYesNo by Call.
int MainWindowRunHost::ShowRunMessage(const RunMessage& message) {
  const MessageKind kind = message.icon == RunMessageIcon::Question      ? MessageKind::Question
                           : message.icon == RunMessageIcon::Exclamation ? MessageKind::Warning
                                                                         : MessageKind::Information;
  // A string number takes precedence: the message's own text is used only when the number is 0.
  if (message.stringId != 0) return ShowStringMessage(&dlg_, message.stringId, kind);
  return ::ShowMessage(&dlg_, QCoreApplication::translate(kRunMessageContext, message.text.c_str()),
                       appState().titleText, kind);
}

void MainWindowRunHost::ShowMessage(const RunMessage& message) {
  // The run does not wait for the user here, unlike in AskYesNo, so the closure takes a copy of
  // the message.
  Post([this, message] { ShowRunMessage(message); });
}

bool MainWindowRunHost::AskYesNo(const RunMessage& message) {
  return Call<bool>([this, &message] { return ShowRunMessage(message) == kAnswerYes; });
}

void MainWindowRunHost::ReportDeviceLost() {
  // Always queued: the window's device-lost steps wait for the run to end.
  QMetaObject::invokeMethod(&dlg_, [dlg = &dlg_] { dlg->OnDeviceLost(); }, Qt::QueuedConnection);
}

void MainWindowRunHost::SetConfigCommandsEnabled(bool enabled) {
  Post([this, enabled] {
    for (int id : {COrvix2889_TestDlg::kCmdSaveConfigButton, COrvix2889_TestDlg::kCmdLoadConfigButton,
                   COrvix2889_TestDlg::kCmdPortConfig, COrvix2889_TestDlg::kCmdConfigSetting})
      if (QAction* action = dlg_.CommandAction(id)) action->setEnabled(enabled);
  });
}

void MainWindowRunHost::PrepareRunWindows() {
  Post([this] {
    // Otherwise the report of a run with fewer tests would still carry pictures from the run
    // before.
    reportPictures_ = {};
    // The load list of the last run is gone with its results.
    test_steps::ForwardingLoadCombo().Clear();
    QComboBox* loads = dlg_.m_report.m_page2.LoadCombo();
    loads->clear();
    loads->setEnabled(false);
    dlg_.m_report.m_page1.DisableErrorTypes();
    dlg_.m_report.BuildEmptyCharts();
    dlg_.m_report.HideResultPages();
    dlg_.ShowRunTrees(true);
    dlg_.m_report.ShowResultTab(kCounterResultTab);
  });
}

void MainWindowRunHost::ShowWaitForStop() {
  Post([this] {
    CWaitForStop& wait = dlg_.m_waitForStop;
    wait.StartDotTimer();
    wait.adjustSize();
    PlaceCentred(&wait, nullptr);
    wait.show();
    // The main window stays disabled until ShowEndOfRunLook enables it again.
    dlg_.setEnabled(false);
  });
}

// Undoes what ShowWaitForStop and PrepareRunWindows set up. The configuration commands and the
// report command come back only when the chassis is still connected according to `look`.
void MainWindowRunHost::ShowEndOfRunLook(const EndOfRunLook& look) {
  Post([this, look] {
    dlg_.m_waitForStop.StopDotTimer();
    dlg_.m_waitForStop.hide();
    dlg_.Timer(COrvix2889_TestDlg::kTimerTrialMonitor)->stop();
    dlg_.setEnabled(true);
    dlg_.ShowStatus(QStringLiteral("Ready."));
    for (int id : {COrvix2889_TestDlg::kCmdSaveConfigButton, COrvix2889_TestDlg::kCmdLoadConfigButton,
                   COrvix2889_TestDlg::kCmdPortConfig, COrvix2889_TestDlg::kCmdConfigSetting})
      if (QAction* action = dlg_.CommandAction(id)) action->setEnabled(look.connected);
    if (QAction* report = dlg_.CommandAction(COrvix2889_TestDlg::kCmdReport)) report->setEnabled(look.connected);
    ShowForwardingLoads(true);
    dlg_.ShowRunTrees(false);
    dlg_.OnRunEnded();
  });
}

StartInputs MainWindowRunHost::TakeStartInputs() {
  // Everything is read in a single call, so the values belong to one moment and the user cannot
  // change a field between two of them.
  return Call<StartInputs>([this] {
    StartInputs in;
    AppState& state = appState();
    PortCug& grid = dlg_.m_portConfig.Grid();
    for (int port = 0; port < 2; ++port) {
      const long row = port == 0 ? PortCug::kRowPortA : PortCug::kRowPortB;
      PortGridRow& r = in.ports[std::size_t(port)];
      r.speed = S(grid.QuickGetText(PortCug::kSpeed, row));
      r.duplex = S(grid.QuickGetText(PortCug::kDuplex, row));
      r.flowControl = S(grid.QuickGetText(PortCug::kFlowControl, row));
      r.payload = S(grid.QuickGetText(PortCug::kPayload, row));
      r.negotiation = S(grid.QuickGetText(PortCug::kAutoNegotiate, row));
    }
    const auto text = [](QWidget* w) {
      if (auto* edit = qobject_cast<QLineEdit*>(w)) return S(edit->text());
      return std::string();
    };
    // Controls carry their number as object name. One that is not found leaves the field at its
    // default, and one that is no line edit gives an empty text.
    if (QWidget* w = dlg_.m_portConfig.findChild<QWidget*>(QString::number(CPortConfig::kMinimumWaitEdit)))
      in.minimumWaitText = text(w);
    if (QWidget* w = dlg_.m_portConfig.findChild<QWidget*>(QString::number(CPortConfig::kTimeoutEdit)))
      in.mediaTimeoutText = text(w);
    in.baseMacText = S(dlg_.m_portConfig.BaseMacEdit()->text());
    CFrameSetup& frame = dlg_.m_frameSetup;
    in.vlanEnabled = frame.IsVlanEnabled();
    in.vlanPriority = int(LeadingNumber(frame.VlanPriorityText()));
    in.vlanId = int(LeadingNumber(frame.VlanIdText()));
    const CTestPage1& errors = dlg_.m_testConfig.m_page1;
    const auto checked = [&errors](int id) {
      auto* box = errors.ControlAs<QAbstractButton>(id);
      return box && box->isChecked();
    };
    in.overSize = checked(CTestPage1::kOverSizeCheck);
    in.underSize = checked(CTestPage1::kUnderSizeCheck);
    in.crcError = checked(CTestPage1::kCrcErrorCheck);
    in.alignmentError = checked(CTestPage1::kAlignmentErrorCheck);
    in.dribbleBits = checked(CTestPage1::kDribbleBitsCheck);
    // An empty text reads as one blank, as the result grids show it.
    const auto blankIfEmpty = [](const QString& text) { return text.isEmpty() ? std::string(" ") : S(text); };
    in.mainDescription = blankIfEmpty(state.mainDescription);
    in.note1 = blankIfEmpty(state.note1);
    in.note2 = blankIfEmpty(state.note2);
    in.testerName = S(state.testerName);
    in.dutName = S(state.dutName);
    in.demoMode = IsDemoMode(state);
    in.model = S(state.modelText);
    for (int i = 0; i < kTestCount; ++i) in.testPortCounts[std::size_t(i)] = state.testPortCounts[std::size_t(i)];
    const MainDialogRecords& records = dlg_.records;
    for (const ChassisPortRecord& p : records.PortTable) {
      RunPort port;
      port.id = PortIdOf(p.Chassis_ID, p.Board_ID, p.Port_ID);
      for (std::size_t k = 0; k < port.meshPortNumber.size(); ++k)
        port.meshPortNumber[k] = std::int32_t(p.meshPortNumber[k]);
      in.portTable.push_back(port);
    }
    // A pkt_division below 1 is raised to 1. The value 0 does occur: a Forwarding pair read from a
    // configuration without that element gets it.
    for (std::size_t tab = 0; tab < in.pairLists.size(); ++tab)
      for (const PortPairRecord& pair : records.TestPairLists[tab])
        in.pairLists[tab].push_back({PortIdOf(pair.source.chassis, pair.source.board, pair.source.port),
                                     PortIdOf(pair.destination.chassis, pair.destination.board,
                                              pair.destination.port),
                                     std::max(1, pair.pkt_division)});
    // List 0 belongs to Address Learning and list 1 to Address Caching, as
    // ApplyLoadedConfiguration fills them.
    for (std::size_t list = 0; list < in.monitorPorts.size(); ++list)
      for (const PortEntry& e : records.MonitorPortLists[list])
        in.monitorPorts[list].push_back(PortIdOf(e.chassis, e.board, e.port));
    return in;
  });
}

void MainWindowRunHost::WriteResultSummary(int tab, const std::vector<std::pair<int, std::string>>& rows) {
  Post([tab, rows] {
    const int page = ResultPageOfTab(tab);
    // Page 0 means that the tab has no result page, so there is no grid to write to.
    if (page == 0) return;
    GridModel& grid = resultGrid(page);
    for (const auto& [row, text] : rows) grid.SetText(3, row, Q(text));
  });
}

PageSnapshot MainWindowRunHost::TakePageSnapshot(int testPage) {
  return Call<PageSnapshot>([this, testPage] {
    PageSnapshot snapshot;
    CTestPageBase* page = dlg_.m_testConfig.PageOfIndex(testPage);
    if (!page) return snapshot;
    // Runs before any control is read, so that a value it corrects enters the snapshot in its
    // corrected form.
    page->ValidatePageFields();
    // Direct children only: the line edit inside an editable combo, for example, is part of that
    // combo and gets no entry.
    for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      bool numbered = false;
      const int id = control->objectName().toInt(&numbered);
      // The number in the object name is the key of the snapshot. Controls named otherwise, or not
      // at all, are left out.
      if (!numbered) continue;
      if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        snapshot.texts[id] = S(edit->text());
      } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        snapshot.texts[id] = S(CurrentValue(combo));
        snapshot.selections[id] = combo->currentIndex();
      } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        snapshot.texts[id] = S(button->text());
        // Only checkable buttons get an entry, so a missing key says "no check state" and not
        // "unchecked".
        if (button->isCheckable()) snapshot.checks[id] = button->isChecked();
      } else if (auto* label = qobject_cast<QLabel*>(control)) {
        snapshot.texts[id] = S(label->text());
      }
    }
    if (LearningSetupDialog* learning = page->LearningSetup()) {
      snapshot.learning.mode = learning->ModeIndex();
      snapshot.learning.modeText = S(learning->ModeText());
      snapshot.learning.delayText = S(learning->DelayText());
      snapshot.learning.frameCountText = S(learning->FrameCountText());
      snapshot.learning.frameGapText = S(learning->FrameGapText());
    }
    if (CustomSizeDialog* custom = page->CustomSize())
      for (const QString& size : custom->CommittedSizes()) snapshot.customFrameSizes.push_back(S(size));
    const int tab = TabIndexOfPage(testPage);
    if (tab >= 0 && tab < kTestCount) snapshot.pairCount = int(dlg_.records.TestPairLists[std::size_t(tab)].size());
    return snapshot;
  });
}

void MainWindowRunHost::RunReserveHandlers() {
  // The caller waits for the refresh, so pair lists read afterwards by TakeStartInputs are the
  // ones it left.
  Call<bool>([this] {
    PageConfigControls(dlg_.m_portConfig, dlg_.m_testConfig, dlg_.m_frameSetup, dlg_.NavTree(), &dlg_.records)
        .RefreshPairsBeforeSave();
    return true;
  });
}

// Works in three steps: collect the input and show the progress window on the GUI thread, write
// the file on the calling thread, then post the closing of the progress window together with the
// outcome.
void MainWindowRunHost::RequestAutomaticReport() {
  struct Job {
    WorkbookReportInput input;
    QString folder;
  };
  // The grids and pages are read on the GUI thread; the file is written here.
  const auto job = Call<std::shared_ptr<Job>>([this] {
    auto job = std::make_shared<Job>();
    job->input = MainWindowReportInput(dlg_);
    job->input.pictures = reportPictures_;
    job->folder = appState().reportFolder;
    BeginReportProgress(dlg_);
    return job;
  });
  // This error stands when the folder is empty, because the && below then skips the writing and
  // nothing replaces it.
  QString path, error = QStringLiteral("No report folder is set.");
  const bool written =
      !job->folder.isEmpty() &&
      AutoSaveExcelReport(job->folder, QDateTime::currentDateTime(), job->input, &path, &error,
                          [this](int percent) { Post([this, percent] { SetReportProgress(dlg_, percent); }); });
  // Queued behind the progress steps posted during the writing, so no late step reaches the bar
  // after the window has been hidden.
  Post([this, written, path, error] {
    EndReportProgress(dlg_);
    if (written) {
      appState().lastReportFile = path;
      dlg_.AppendLog(QStringLiteral("The report was written to \"%1\".").arg(path));
      return;
    }
    // The results stay on screen: File > Save Report can still save them.
    dlg_.AppendLog(QStringLiteral("No report was written: %1").arg(error));
    ::ShowMessage(&dlg_, TrText("Messages", "The report could not be written.\n%1").Text().arg(error), appState().titleText,
                  MessageKind::Warning);
  });
}

void MainWindowRunHost::StopChassisStreamCounters() {
  // Port group 3 is the group of the run's ports on the chassis server; the
  // answer changes nothing for the run.
  chassis::ChassisLink::Instance().StopStreamCounters(3);
}

void MainWindowRunHost::WaitOnGuiThread(std::chrono::milliseconds duration, bool untilStopped) {
  QElapsedTimer timer;
  timer.start();
  // Short rounds of event handling and sleep keep the window alive during the wait. The time is
  // tested once per round, so the wait can end a little later than asked.
  while (timer.elapsed() < duration.count()) {
    // With untilStopped the wait ends within about one round after testRunning turns false;
    // without it the full duration passes.
    if (untilStopped && !appState().testRunning.load()) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}
