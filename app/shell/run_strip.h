// The Run/Stop strip at the top right of the main window: a two-button tool
// bar that starts and stops a test run.
//
// The strip does not know the main window's type. It is handed the window to
// disable while it switches to the active state, and it tells the window what
// to show through signals: the window swaps its animated picture and idle
// indicator on `runIndicatorChanged`, and connects `startTestRun` and
// `stopTestRun` to the test runner.
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QAction;
class QActionGroup;
class QToolBar;

class CForeword : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 147;
  static constexpr int kToolBarResourceId = 149;
  static constexpr int kRunCommandId = 32788;
  static constexpr int kStopCommandId = 32789;
  // Image strips: one image per button, Run first.
  static constexpr int kIdleBitmapId = 204;
  static constexpr int kActiveBitmapId = 203;
  static constexpr int kImageWidth = 54;
  static constexpr int kImageHeight = 28;
  static constexpr int kStripWidth = 125;
  static constexpr int kStripHeight = 33;
  // The tool bar's border on the left.
  static constexpr int kBarLeftBorder = 2;

  explicit CForeword(QWidget* parent = nullptr);
  ~CForeword() override;

  // The window that is disabled while the strip switches to a run.
  void SetMainWindow(QWidget* mainWindow);
  QWidget* MainWindow() const { return mainWindow_; }

  // Presses the button and shows the image strip that `appState().runActive`
  // calls for. The main window calls this when the run thread has ended a
  // run.
  void SyncWithRunState();

  // Enables or disables Run and Stop (disabled while the tester is lost).
  void SetCommandsEnabled(bool enabled);
  // Stop pressed, Run released and the idle pictures, whatever state the
  // strip was left in.
  void ShowStopped();

  // Takes the labels and tool-tips of Run and Stop from the current
  // language's string table.
  void RelabelToolTips();

  QToolBar* RunStopBar() const { return m_runStopBar; }
  QAction* RunAction() const { return runAction_; }
  QAction* StopAction() const { return stopAction_; }
  // The bitmap whose images the buttons show now (204 idle, 203 active).
  int CurrentBitmapId() const { return currentBitmapId_; }
  // The images cut from that bitmap, transparent colour applied; fewer than
  // two (or none) when the bitmap is missing or too narrow.
  const QList<QImage>& StripImages() const { return stripImages_; }

 public slots:
  // Command 32788: switches to the active state and asks for a run start.
  // Ignored while a run is active.
  void OnRun();
  // Command 32789: switches back to the stopped state and asks for the run to
  // stop. Ignored while no run is active.
  void OnStop();

 signals:
  // true: show the animated picture 1042 and hide the idle indicator 1041;
  // false: the other way round.
  void runIndicatorChanged(bool active);
  void startTestRun();
  void stopTestRun();

 private:
  void ShowImageStrip(int bitmapId);
  void FitIconSize();

  QToolBar* m_runStopBar = nullptr;
  QActionGroup* runStopGroup_ = nullptr;
  QAction* runAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  QPointer<QWidget> mainWindow_;
  int currentBitmapId_ = 0;
  QList<QImage> stripImages_;
};

// Cuts `strip` into images of `imageSize` from left to right (only whole
// images) and makes the colour RGB(140, 0, 140) transparent in each.
QList<QImage> CutImageStrip(const QImage& strip, QSize imageSize);
