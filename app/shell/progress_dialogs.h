// The program's small progress windows: the report writer's progress bar,
// the chassis detection dialog and the dialog shown while a run stops.
// They are built hidden; their users show and drive them.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QTimer;

// The pause between two steps of a dotted "waiting" text, in milliseconds.
inline constexpr int kWaitWithMessagesMs = 300;

// Waits kWaitWithMessagesMs while the thread's event loop keeps running, so
// that painting, input and other timers are served meanwhile. Returns early
// when the application quits.
void WaitWithMessages();

// A bar from 0 to 100 under a "Progress ...." label, without a frame: the
// user can neither move it nor activate it with the mouse.
class CProcess : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 173;
  static constexpr int kLabelId = 1160;
  static constexpr int kProgressBarId = 1092;
  static constexpr int kWidth = 654;
  static constexpr int kHeight = 40;

  explicit CProcess(QWidget* parent = nullptr);
  ~CProcess() override;

  QLabel* Label() const { return label_; }

  QProgressBar* m_progressBar = nullptr;

 private:
  QLabel* label_ = nullptr;
};

// Shown while the program looks for the chassis; the main window's timer
// steps its bar.
class CWaitConnect : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 193;
  static constexpr int kLabelId = 1263;
  static constexpr int kProgressBarId = 1092;

  explicit CWaitConnect(QWidget* parent = nullptr);
  ~CWaitConnect() override;

  QLabel* Label() const { return label_; }

  QProgressBar* m_progressBar = nullptr;

 private:
  QLabel* label_ = nullptr;
};

// Shown while a run is being stopped; the dots after its text move once a
// second.
class CWaitForStop : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 160;
  static constexpr int kLabelId = 1063;
  static constexpr int kDotTimerId = 0;
  static constexpr int kDotTimerPeriodMs = 1000;

  explicit CWaitForStop(QWidget* parent = nullptr);
  ~CWaitForStop() override;

  // Timer 0: starts (or restarts) and stops the moving dots.
  void StartDotTimer();
  void StopDotTimer();
  bool DotTimerActive() const;
  QTimer* DotTimer() const { return dotTimer_; }

  // One tick: one, two and three dots, kWaitWithMessagesMs apart.
  void OnTimer(int timerId);

  QLabel* Label() const { return label_; }

  // "Waiting for all processes ending" followed by `dots` dots.
  static QString DottedText(int dots);

 private:
  QLabel* label_ = nullptr;
  QTimer* dotTimer_ = nullptr;
  bool inTick_ = false;
};
