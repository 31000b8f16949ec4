/*
 * Tests the cutting of image strips, the run strip, the log window and the progress windows
 * against real widgets. A Run or Stop press goes through the strip's actions to the shared flag
 * appState().runActive and on to signals, which a small recorder counts. Log lines travel from a
 * model, partly fed by worker threads, into a list that fills only while the GUI event loop runs,
 * so those tests spin the loop until the lines arrive. The waiting dialog's tick runs an event
 * loop of its own, which lets timers observe or even delete the dialog halfway through.
 */
#include "app_state.h"
#include "controls.h"
#include "log.h"
#include "log_window.h"
#include "progress_dialogs.h"
#include "qt_app_environment.h"
#include "run_strip.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testsupport::Flush;
using testsupport::SpinUntil;

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_run_strip"});

// ---------------------------------------------------------------------------
// Image strips

constexpr QRgb kKey = 0xFF8C008C;

// A strip of `count` images of 54 x 28, image i filled with colours[i] and
// with the transparent colour at its pixel (1, 1).
QImage TestStrip(const std::vector<QRgb>& colours, int width = -1) {
  // A negative width means exactly enough for the images; another value cuts the strip short. With
  // two colours and a width of 100, image 0 is complete and image 1 gets only columns 54 to 99,
  // which is why the loops check the strip's width.
  const int count = static_cast<int>(colours.size());
  // RGB32 carries no alpha, so transparency in a cut image can only come from masking the key
  // colour.
  QImage strip(width < 0 ? 54 * count : width, 28, QImage::Format_RGB32);
  strip.fill(Qt::black);
  for (int i = 0; i < count; ++i) {
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < 54 && 54 * i + x < strip.width(); ++x) strip.setPixel(54 * i + x, y, colours[i]);
    if (54 * i + 1 < strip.width()) strip.setPixel(54 * i + 1, 1, kKey);
  }
  return strip;
}

// Four different opaque colours, so one sampled pixel tells both the button and the state its
// picture belongs to.
constexpr QRgb kIdleRun = 0xFF00C000;
constexpr QRgb kIdleStop = 0xFFC00000;
constexpr QRgb kActiveRun = 0xFF0000C0;
constexpr QRgb kActiveStop = 0xFFC0C000;

// Only complete images count: 100 pixels hold one image of 54 and drop the remaining 46, and 40
// pixels hold none. A null image gives an empty list rather than an error.
TEST(CutImageStrip, CutsWholeImagesAndMasksTheKeyColour) {
  struct Case {
    const char* name;
    QImage strip;
    qsizetype images;
  };
  const Case cases[] = {
      {"two images", TestStrip({kIdleRun, kIdleStop}), 2},
      {"three images", TestStrip({kIdleRun, kIdleStop, kActiveRun}), 3},
      {"a partial second image is dropped", TestStrip({kIdleRun, kIdleStop}, 100), 1},
      {"narrower than one image", TestStrip({kIdleRun}, 40), 0},
      {"no bitmap", QImage(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<QImage> images = CutImageStrip(c.strip, QSize(54, 28));
    ASSERT_EQ(images.size(), c.images);
    for (qsizetype i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].size(), QSize(54, 28));
      // The image starts at its own 54-pixel offset in the strip.
      EXPECT_EQ(images[i].pixel(0, 0), c.strip.pixel(54 * i, 0));
      // The last pixel of the image catches a cut that starts correctly but is one pixel too small
      // or shifted.
      EXPECT_EQ(images[i].pixel(53, 27), c.strip.pixel(54 * i + 53, 27));
      EXPECT_EQ(qAlpha(images[i].pixel(1, 1)), 0) << "key colour not transparent";
      // The neighbour of the key pixel must stay opaque, so masking may not spread.
      EXPECT_EQ(qAlpha(images[i].pixel(2, 1)), 255);
    }
  }
}

// ---------------------------------------------------------------------------
// CForeword

// Counts a strip's signals and keeps the indicator's arguments.
struct StripSignals {
  // The connections capture this and are not ended by the recorder's destruction, so the strip
  // must not emit once the recorder is gone. Copying a recorder would leave the signals counting
  // on the first one.
  explicit StripSignals(CForeword* strip) {
    QObject::connect(strip, &CForeword::startTestRun, [this] { ++starts; });
    QObject::connect(strip, &CForeword::stopTestRun, [this] { ++stops; });
    QObject::connect(strip, &CForeword::runIndicatorChanged, [this](bool active) { indicator.push_back(active); });
  }
  int starts = 0;
  int stops = 0;
  // One entry per signal in order, so a run that was started and stopped reads true, false.
  std::vector<bool> indicator;
};

class RunStripTest : public ::testing::Test {
 protected:
  // The bitmap loader is in place before the strip is built, so the strip finds its test pictures
  // whenever it asks for them. The flag is global and may still be set by an earlier test.
  void SetUp() override {
    appState().runActive.store(false);
    CPictureCtrlT::SetBitmapLoader([](int id) {
      if (id == CForeword::kIdleBitmapId) return TestStrip({kIdleRun, kIdleStop});
      if (id == CForeword::kActiveBitmapId) return TestStrip({kActiveRun, kActiveStop});
      return QImage();
    });
    mainWindow_ = std::make_unique<QWidget>();
    // Owned by the main window through Qt's parent relation, so the fixture must not delete it.
    strip_ = new CForeword(mainWindow_.get());
    strip_->SetMainWindow(mainWindow_.get());
  }
  // Destroys the window and the strip with it while the loader is still set, then removes the
  // loader so that later tests do not receive test pictures.
  void TearDown() override {
    mainWindow_.reset();
    CPictureCtrlT::SetBitmapLoader({});
    appState().runActive.store(false);
  }

  // The colour at the middle of a button's picture as the tool bar draws it.
  static QRgb IconColour(QAction* action) {
    // The icon may deliver a smaller pixmap than requested, so the middle is taken from the real
    // size. It also lies clear of the transparent pixel near the corner. A missing icon gives 0,
    // which equals none of the test colours.
    const QImage image = action->icon().pixmap(QSize(54, 28)).toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
  }

  // Check marks, bitmap id and both pictures have to agree: exactly one button is pressed, and
  // both pictures change with the state, not just that of the pressed one.
  void ExpectStrip(bool active) {
    EXPECT_EQ(strip_->RunAction()->isChecked(), active);
    EXPECT_EQ(strip_->StopAction()->isChecked(), !active);
    EXPECT_EQ(strip_->CurrentBitmapId(), active ? CForeword::kActiveBitmapId : CForeword::kIdleBitmapId);
    EXPECT_EQ(IconColour(strip_->RunAction()), active ? kActiveRun : kIdleRun);
    EXPECT_EQ(IconColour(strip_->StopAction()), active ? kActiveStop : kIdleStop);
  }

  std::unique_ptr<QWidget> mainWindow_;
  CForeword* strip_ = nullptr;
};

TEST_F(RunStripTest, StartsStoppedWithTheCommandTextsAndIds) {
  EXPECT_EQ(strip_->size(), QSize(125, 33));
  EXPECT_EQ(strip_->RunStopBar()->objectName(), "149");
  ExpectStrip(false);
  struct Case {
    QAction* action;
    const char* id;
    const char* text;
  };
  for (const Case& c : {Case{strip_->RunAction(), "32788", "Run"}, Case{strip_->StopAction(), "32789", "Stop"}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.action->objectName(), c.id);
    EXPECT_EQ(c.action->text(), c.text);
    EXPECT_EQ(c.action->toolTip(), c.text);
    EXPECT_TRUE(c.action->isCheckable());
    // The tool buttons carry the ids of their actions, so they can be found by the same number.
    EXPECT_NE(strip_->findChild<QToolButton*>(c.id), nullptr);
  }
  const QList<QImage>& images = strip_->StripImages();
  ASSERT_EQ(images.size(), 2);
  EXPECT_EQ(images[0].size(), QSize(54, 28));
  EXPECT_EQ(images[0].pixel(10, 10), kIdleRun);
  EXPECT_EQ(images[1].pixel(10, 10), kIdleStop);
  EXPECT_EQ(qAlpha(images[1].pixel(1, 1)), 0);
}

TEST_F(RunStripTest, BothButtonsFitTheStripUnclipped) {
  mainWindow_->show();
  Flush();
  const QRect stripRect = strip_->rect();
  for (QAction* action : {strip_->RunAction(), strip_->StopAction()}) {
    SCOPED_TRACE(action->text().toStdString());
    QWidget* button = strip_->RunStopBar()->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    // A tool bar that is too narrow moves buttons into its extension menu, where they are no
    // longer visible.
    EXPECT_TRUE(button->isVisible()) << "button pushed into the overflow menu";
    // Mapped to the strip's coordinates, because the button's own position is relative to the tool
    // bar.
    const QRect inStrip(button->mapTo(strip_, QPoint(0, 0)), button->size());
    EXPECT_TRUE(stripRect.contains(inStrip)) << "button clipped by the strip";
    EXPECT_GE(button->height(), button->sizeHint().height());
  }
  const QSize icon = strip_->RunStopBar()->iconSize();
  EXPECT_LE(icon.width(), 54);
  EXPECT_LE(icon.height(), 28);
  // Scaled down, if at all, in the images' own shape.
  EXPECT_NEAR(icon.width() * 28.0 / icon.height(), 54.0, 2.0);
}

TEST_F(RunStripTest, RunTwiceStartsOneRun) {
  StripSignals seen(strip_);

  strip_->RunAction()->trigger();
  EXPECT_TRUE(appState().runActive.load());
  ExpectStrip(true);
  // Triggering a checkable action can toggle its check mark off by itself, so the strip has to
  // keep Run pressed. OnRun is then called directly to show that the handler ignores a second
  // start too.
  strip_->RunAction()->trigger();  // pressing the pressed button again
  strip_->OnRun();

  EXPECT_EQ(seen.starts, 1);
  EXPECT_EQ(seen.stops, 0);
  EXPECT_EQ(seen.indicator, std::vector<bool>{true});
  EXPECT_TRUE(appState().runActive.load());
  ExpectStrip(true);
}

TEST_F(RunStripTest, StopWhenIdleDoesNothing) {
  StripSignals seen(strip_);

  // The check mark on Stop must survive the press as well, although no run ends and no signal is
  // sent.
  strip_->StopAction()->trigger();
  strip_->OnStop();

  EXPECT_EQ(seen.starts, 0);
  EXPECT_EQ(seen.stops, 0);
  EXPECT_TRUE(seen.indicator.empty());
  EXPECT_FALSE(appState().runActive.load());
  ExpectStrip(false);
}

TEST_F(RunStripTest, StopAfterRunEndsTheRunOnceAndRestoresTheIdleStrip) {
  StripSignals seen(strip_);
  strip_->OnRun();

  strip_->StopAction()->trigger();
  strip_->StopAction()->trigger();

  EXPECT_FALSE(appState().runActive.load());
  EXPECT_EQ(seen.stops, 1);
  EXPECT_EQ(seen.indicator, (std::vector<bool>{true, false}));
  ExpectStrip(false);

  // A second run after the stop starts again.
  strip_->RunAction()->trigger();
  EXPECT_EQ(seen.starts, 2);
  ExpectStrip(true);
}

// Fixes the order of a start: the window is disabled, the indicator signal goes out, the window is
// enabled again, and only then does the start signal follow. Receivers of that last signal may
// rely on the flag, the pictures and the check mark being in the active state already.
TEST_F(RunStripTest, MainWindowIsDisabledWhileTheStripSwitches) {
  bool disabledAtIndicator = false;
  bool enabledAtStart = false;
  bool activeAtStart = false;
  bool activeStripAtStart = false;
  std::vector<QString> order;
  QObject::connect(strip_, &CForeword::runIndicatorChanged, [&](bool active) {
    order.push_back(active ? "indicator on" : "indicator off");
    if (active) disabledAtIndicator = !mainWindow_->isEnabled();
  });
  QObject::connect(strip_, &CForeword::startTestRun, [&] {
    order.push_back("start");
    enabledAtStart = mainWindow_->isEnabled();
    activeAtStart = appState().runActive.load();
    activeStripAtStart = strip_->CurrentBitmapId() == CForeword::kActiveBitmapId &&
                         strip_->RunAction()->isChecked();
  });

  strip_->RunAction()->trigger();

  EXPECT_TRUE(disabledAtIndicator);
  EXPECT_TRUE(enabledAtStart);
  EXPECT_TRUE(activeAtStart);
  EXPECT_TRUE(activeStripAtStart);
  EXPECT_TRUE(mainWindow_->isEnabled());
  EXPECT_EQ(order, (std::vector<QString>{"indicator on", "start"}));
}

TEST_F(RunStripTest, FollowsTheEndOfARunThatTheRunThreadReports) {
  StripSignals seen(strip_);
  strip_->OnRun();
  // The run thread ends the run on its own.
  std::thread([] { appState().runActive.store(false); }).join();

  // Before the main window has synchronised, Stop finds no run: nothing is
  // stopped, but the buttons and pictures come back to the idle state.
  strip_->StopAction()->trigger();
  EXPECT_EQ(seen.stops, 0);
  ExpectStrip(false);

  // Here the flag changes without a button press. SyncWithRunState adapts the strip to it in
  // either direction.
  strip_->OnRun();
  appState().runActive.store(false);
  strip_->SyncWithRunState();
  ExpectStrip(false);
  appState().runActive.store(true);
  strip_->SyncWithRunState();
  ExpectStrip(true);
}

TEST_F(RunStripTest, WorksWithTextsWhenTheBitmapsAreMissing) {
  // Must precede the construction of the second strip below, which is the one under test; the
  // fixture's strip already exists.
  CPictureCtrlT::SetBitmapLoader([](int) { return QImage(); });
  auto window = std::make_unique<QWidget>();
  auto* strip = new CForeword(window.get());
  window->show();
  Flush();

  EXPECT_TRUE(strip->StripImages().isEmpty());
  EXPECT_TRUE(strip->RunAction()->icon().isNull());
  auto* runButton = qobject_cast<QToolButton*>(strip->RunStopBar()->widgetForAction(strip->RunAction()));
  auto* stopButton = qobject_cast<QToolButton*>(strip->RunStopBar()->widgetForAction(strip->StopAction()));
  ASSERT_NE(runButton, nullptr);
  ASSERT_NE(stopButton, nullptr);
  EXPECT_EQ(runButton->text(), "Run");
  EXPECT_TRUE(runButton->isVisible());
  EXPECT_TRUE(stopButton->isVisible());

  StripSignals seen(strip);
  // SetMainWindow was not called for this strip, so Run and Stop also have to work without a main
  // window to disable.
  strip->RunAction()->trigger();
  strip->StopAction()->trigger();
  EXPECT_EQ(seen.starts, 1);
  EXPECT_EQ(seen.stops, 1);
  EXPECT_FALSE(appState().runActive.load());
}

// ---------------------------------------------------------------------------
// CLog

QTime MorningClock() { return QTime(9, 5, 7); }

// Returns the texts in display order, so comparing two lists reveals missing, repeated and
// reordered lines.
QStringList ListLines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines.append(list->item(i)->text());
  return lines;
}

TEST(LogWindow, IsAToolWindowWhoseListFillsIt) {
  // The fixed clock makes the prefix predictable: 9, 5 and 7 are padded to "09:05:07: ". The model
  // is declared before the window so that it is destroyed after it.
  LogModel model(MorningClock);
  QWidget owner;
  CLog log(&model, &owner);
  EXPECT_EQ(log.windowTitle(), "Log");
  EXPECT_TRUE(log.isWindow());
  EXPECT_EQ(log.windowType(), Qt::Tool);
  EXPECT_EQ(log.m_logList->objectName(), "1055");
  EXPECT_EQ(log.m_logList->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(log.m_logList->isSortingEnabled());

  log.show();
  Flush();
  EXPECT_EQ(log.size(), QSize(527, 234));
  EXPECT_EQ(log.m_logList->geometry(), log.rect());

  // Closing hides the window and keeps it and its lines.
  log.AppendLine("kept");
  // An appended line reaches the list only once the event loop has run, so the count has to be
  // awaited.
  ASSERT_TRUE(SpinUntil([&] { return log.m_logList->count() == 1; }));
  EXPECT_TRUE(log.close());
  Flush();
  EXPECT_TRUE(log.isHidden());
  log.show();
  Flush();
  EXPECT_EQ(ListLines(log.m_logList), QStringList{"09:05:07: kept"});
}

TEST(LogWindow, LinesFromAWorkerThreadArriveInOrder) {
  LogModel model(MorningClock);
  // Added before the window exists, so the constructor must copy what the model already holds. No
  // event loop has run when it is checked.
  model.AppendLine("before the window");
  CLog log(&model);
  EXPECT_EQ(ListLines(log.m_logList), QStringList{"09:05:07: before the window"});

  constexpr int kLines = 500;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) log.AppendLine(QStringLiteral("line %1").arg(i));
  });
  // The list is only ever filled on the GUI thread, while it runs its loop.
  const bool arrived = SpinUntil([&] { return log.m_logList->count() == kLines + 1; });
  // Joined before the ASSERT, which may leave the test early: destroying a thread that is still
  // joinable ends the program.
  worker.join();
  ASSERT_TRUE(arrived) << log.m_logList->count();
  // Gives surplus lines that are still queued a chance to arrive and spoil the comparison.
  Flush();

  QStringList expected{"09:05:07: before the window"};
  for (int i = 0; i < kLines; ++i) expected.append(QStringLiteral("09:05:07: line %1").arg(i));
  EXPECT_EQ(ListLines(log.m_logList), expected);
}

// Builds the window while a worker is appending. A line can then be both in the backlog the
// constructor copies and in the notifications that follow, or fall between the two; neither may
// repeat or lose it.
TEST(LogWindow, WindowBuiltWhileLinesArriveShowsEachLineOnce) {
  LogModel model(MorningClock);
  constexpr int kLines = 3000;
  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kLines; ++i) model.AppendLine(QString::number(i));
  });
  // Waiting for ten lines after the release makes sure there is a backlog while, as a rule, most
  // of the 3000 lines are still to come.
  go.store(true);
  while (model.LineCount() < 10) std::this_thread::yield();
  CLog log(&model);
  // At least, not exactly, so repeated lines also end the wait and are then exposed by comparing
  // with the model.
  const bool arrived = SpinUntil([&] { return log.m_logList->count() >= kLines; });
  worker.join();
  ASSERT_TRUE(arrived) << log.m_logList->count();
  Flush();
  EXPECT_EQ(ListLines(log.m_logList), model.Lines());
}

TEST(LogWindow, NewLinesDoNotScrollTheList) {
  LogModel model(MorningClock);
  CLog log(&model);
  log.show();
  for (int i = 0; i < 200; ++i) log.AppendLine(QString::number(i));
  ASSERT_TRUE(SpinUntil([&] { return log.m_logList->count() == 200; }));
  Flush();
  // Shows that there is something to scroll; otherwise a position of 0 would prove nothing.
  EXPECT_GT(log.m_logList->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(log.m_logList->verticalScrollBar()->value(), 0);
}

// ---------------------------------------------------------------------------
// Progress windows

TEST(ProgressDialogs, ControlsAndWindowKinds) {
  CProcess process;
  EXPECT_EQ(process.size(), QSize(654, 40));
  EXPECT_TRUE(process.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(process.findChild<QLabel*>("1160")->text(), "Progress ....");
  // The member and the control found by name must be the same bar, since progress is shown through
  // the member.
  EXPECT_EQ(process.findChild<QProgressBar*>("1092"), process.m_progressBar);
  EXPECT_EQ(process.m_progressBar->minimum(), 0);
  EXPECT_EQ(process.m_progressBar->maximum(), 100);

  CWaitConnect waitConnect;
  EXPECT_EQ(waitConnect.windowTitle(), "Pelvane-2889-Tq");
  EXPECT_FALSE(waitConnect.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(waitConnect.findChild<QLabel*>("1263")->text(), "Detecting Zyloom System...");
  EXPECT_EQ(waitConnect.findChild<QProgressBar*>("1092"), waitConnect.m_progressBar);

  CWaitForStop waitForStop;
  EXPECT_TRUE(waitForStop.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(waitForStop.findChild<QLabel*>("1063")->text(), "Waiting for all processes ending...");
  // Building the dialog must not start its ticking; StartDotTimer does that.
  EXPECT_FALSE(waitForStop.DotTimerActive());
}

TEST(ProgressDialogs, NoTextIsClipped) {
  CProcess process;
  CWaitConnect waitConnect;
  CWaitForStop waitForStop;
  for (QDialog* dialog : std::initializer_list<QDialog*>{&process, &waitConnect, &waitForStop}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    dialog->show();
    Flush();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      // The size hint is the room a label needs for its full text.
      EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
      EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString();
      EXPECT_TRUE(dialog->rect().contains(QRect(label->mapTo(dialog, QPoint(0, 0)), label->size())));
    }
    for (QProgressBar* bar : dialog->findChildren<QProgressBar*>())
      EXPECT_GE(bar->height(), bar->minimumSizeHint().height());
    dialog->hide();
  }
}

TEST(WaitWithMessages, KeepsServingEventsForItsWholeWait) {
  int served = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++served; });
  ticker.start(20);
  QElapsedTimer clock;
  clock.start();
  WaitWithMessages();
  const qint64 waited = clock.elapsed();
  ticker.stop();
  // The 5 ms of tolerance allow for a timer that fires slightly early. The ticker fires about
  // every 20 ms, so three calls are a modest demand for the whole wait.
  EXPECT_GE(waited, kWaitWithMessagesMs - 5);
  EXPECT_GE(served, 3) << "the wait did not run the event loop";
}

// Records every text the label shows while a tick runs.
class LabelRecorder {
 public:
  // Polls every 10 ms from whichever event loop is running, including the one inside a tick. The
  // first look comes only after 10 ms, and the label must outlive the recorder.
  explicit LabelRecorder(QLabel* label) : label_(label) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Record(); });
    poll_.start(10);
  }
  void Record() {
    // Stores a text only when it differs from the last one, so a text shown for many polls appears
    // once.
    if (texts_.isEmpty() || texts_.back() != label_->text()) texts_.append(label_->text());
  }
  const QStringList& Texts() const { return texts_; }

 private:
  QLabel* label_;
  QTimer poll_;
  QStringList texts_;
};

// OnTimer returns only after its whole cycle, ending on three dots. The explicit Record after each
// call catches that last text, which no poll may have seen yet. Polling starts inside the first
// tick, so the label's initial text is absent from the list.
TEST(WaitForStop, EachTickCyclesOneTwoThreeDots) {
  CWaitForStop dialog;
  dialog.show();
  LabelRecorder recorder(dialog.Label());
  dialog.OnTimer(CWaitForStop::kDotTimerId);
  recorder.Record();
  dialog.OnTimer(CWaitForStop::kDotTimerId);
  recorder.Record();
  const QString one = "Waiting for all processes ending.";
  const QString two = "Waiting for all processes ending..";
  const QString three = "Waiting for all processes ending...";
  EXPECT_EQ(recorder.Texts(), (QStringList{one, two, three, one, two, three}));

  // Another timer's id is not this dialog's tick.
  dialog.OnTimer(1);
  EXPECT_EQ(dialog.Label()->text(), three);
}

TEST(WaitForStop, TimerZeroTicksEverySecondUntilStopped) {
  CWaitForStop dialog;
  dialog.StartDotTimer();
  EXPECT_TRUE(dialog.DotTimerActive());
  EXPECT_EQ(dialog.DotTimer()->interval(), 1000);
  EXPECT_EQ(dialog.DotTimer()->objectName(), "0");
  LabelRecorder recorder(dialog.Label());
  // The label starts with three dots and keeps them until the first tick after a second, so three
  // dots come first here. The limit of 5 seconds leaves room for that delay.
  ASSERT_TRUE(SpinUntil([&] { return recorder.Texts().size() >= 3; }, 5000));
  // More texts may have been recorded by the time the wait returns, so only the first three are
  // compared.
  EXPECT_EQ(recorder.Texts().mid(0, 3),
            (QStringList{"Waiting for all processes ending...", "Waiting for all processes ending.",
                         "Waiting for all processes ending.."}));
  dialog.StopDotTimer();
  EXPECT_FALSE(dialog.DotTimerActive());
  // The tick under way finishes on three dots.
  ASSERT_TRUE(SpinUntil([&] { return dialog.Label()->text() == "Waiting for all processes ending..."; }));
}

// The single shot fires inside the tick's event loop and deletes the dialog while OnTimer is still
// running, so OnTimer may not touch its members afterwards without checking. The QPointer turns
// null on deletion and is the only thing read after the call, as the raw pointer dangles by then.
TEST(WaitForStop, SurvivesBeingDestroyedDuringATick) {
  auto* dialog = new CWaitForStop;
  QPointer<CWaitForStop> watch(dialog);
  QTimer::singleShot(100, [dialog] { delete dialog; });
  dialog->OnTimer(CWaitForStop::kDotTimerId);
  EXPECT_TRUE(watch.isNull());
}

}  // namespace
