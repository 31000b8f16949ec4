/*
 * Builds the small progress windows with their labels, bars and fixed sizes, and supplies the wait
 * that keeps events running. The windows with bars only create them; the code that shows the
 * windows moves them. The stopping window animates itself: its repeating timer calls `OnTimer`,
 * which changes the dots and waits in a nested event loop between the steps, so other code, even
 * code that deletes the window, can run in the middle of a tick.
 */
#include "progress_dialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

#include "file_dialog.h"
#include "translation.h"

namespace {

constexpr TrKey kWaitingText = TrText("Progress", "Waiting for all processes ending");

QProgressBar* MakeProgressBar(QWidget* parent, int id) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::number(id));
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::number(id));
  return label;
}

// Frameless windows get a raised panel as their only border, so that they do
// not melt into the window beneath.
QFrame* MakePanel(QDialog* dialog) {
  // This layout takes the dialog's single layout slot, so callers lay out their widgets on the
  // returned panel instead.
  auto* outer = new QVBoxLayout(dialog);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(dialog);
  panel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  outer->addWidget(panel);
  return panel;
}

// The larger of `base` and what the layout needs, so no text is cut.
QSize AtLeast(QSize base, QSize needed) { return base.expandedTo(needed); }

}  // namespace

void WaitWithMessages() {
  // Without an application object no event loop can run, so the wait is a plain sleep.
  if (QCoreApplication::instance() == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitWithMessagesMs));
    return;
  }
  QEventLoop loop;
  // With `loop` as the receiver, a shot still pending when the loop ends early is dropped along
  // with it.
  QTimer::singleShot(kWaitWithMessagesMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// ---------------------------------------------------------------------------
// CProcess

CProcess::CProcess(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("CProcess"));
  QFrame* panel = MakePanel(this);
  label_ = MakeLabel(panel, kLabelId, QString());
  SetTrText(label_, TrText("Progress", "Progress ...."));
  m_progressBar = MakeProgressBar(panel, kProgressBarId);

  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(8);
  layout->addWidget(label_);
  layout->addWidget(m_progressBar, 1);
  // Comes last because the size hint depends on the finished layout. Width and height grow
  // separately: a hint of 700 x 30 gives 700 x 40.
  setFixedSize(AtLeast(QSize(kWidth, kHeight), sizeHint()));
}

CProcess::~CProcess() = default;

// ---------------------------------------------------------------------------
// CWaitConnect

CWaitConnect::CWaitConnect(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("CWaitConnect"));
  setWindowTitle(QStringLiteral("Pelvane-2889-Tq"));
  label_ = MakeLabel(this, kLabelId, QString());
  SetTrText(label_, TrText("Progress", "Detecting Zyloom System..."));
  m_progressBar = MakeProgressBar(this, kProgressBarId);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(11, 9, 11, 9);
  layout->setSpacing(8);
  layout->addWidget(label_);
  layout->addWidget(m_progressBar);
  // The window manager cuts a caption wider than its window ("Pel… 9-Tq").
  setFixedSize(AtLeast(QSize(std::max(165, WholeCaptionWidth(*this)), 54), sizeHint()));
}

CWaitConnect::~CWaitConnect() = default;

// ---------------------------------------------------------------------------
// CWaitForStop

CWaitForStop::CWaitForStop(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("CWaitForStop"));
  QFrame* panel = MakePanel(this);
  label_ = MakeLabel(panel, kLabelId, DottedText(3));
  label_->setAlignment(Qt::AlignCenter);
  // The label keeps the width of the longest text, so the shorter ones do not
  // make it jump.
  label_->setMinimumWidth(label_->sizeHint().width());

  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(label_);
  setFixedSize(AtLeast(QSize(267, 89), sizeHint()));

  dotTimer_ = new QTimer(this);
  dotTimer_->setObjectName(QString::number(kDotTimerId));
  dotTimer_->setInterval(kDotTimerPeriodMs);
  connect(dotTimer_, &QTimer::timeout, this, [this] { OnTimer(kDotTimerId); });
}

CWaitForStop::~CWaitForStop() = default;

void CWaitForStop::StartDotTimer() { dotTimer_->start(); }

// Prevents further ticks only; one already inside `OnTimer` still runs on to its three dots.
void CWaitForStop::StopDotTimer() { dotTimer_->stop(); }

bool CWaitForStop::DotTimerActive() const { return dotTimer_->isActive(); }

QString CWaitForStop::DottedText(int dots) {
  // A negative count is taken as 0 and gives the text without dots.
  return kWaitingText.Text() + QString(qMax(dots, 0), QLatin1Char('.'));
}

// A tick spends about 600 ms in its two waits, so with a 1000 ms period the three dots stand for
// roughly the last 400 ms.
void CWaitForStop::OnTimer(int timerId) {
  // The waits run the event loop; a tick that comes due meanwhile is dropped
  // rather than nested inside this one.
  if (timerId != kDotTimerId || inTick_) return;
  inTick_ = true;
  // Turns null if the dialog is deleted during a wait; after that no member may be touched, not
  // even `inTick_`, hence the check after each wait.
  QPointer<CWaitForStop> self(this);
  label_->setText(DottedText(1));
  WaitWithMessages();
  if (!self) return;
  label_->setText(DottedText(2));
  WaitWithMessages();
  if (!self) return;
  label_->setText(DottedText(3));
  inTick_ = false;
}
