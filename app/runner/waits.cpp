#include "waits.h"

#include "tester_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

bool OnGuiThread() {
  const auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void WaitMilliseconds(std::uint32_t ms) {
  if (!OnGuiThread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  if (ms == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // Dispatching without a nested event loop: a quit requested meanwhile
  // still ends the main loop once this wait returns.
  const QDeadlineTimer deadline(std::chrono::milliseconds(ms), Qt::PreciseTimer);
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (;;) {
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0) return;
    // A coarse clock may wake a little early: arm again for the rest.
    if (!wake.isActive()) wake.start(int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

void WaitSeconds(std::uint32_t seconds) {
  // In pieces, so that no count of milliseconds overflows.
  for (std::uint32_t i = 0; i < seconds; ++i) WaitMilliseconds(1000);
}

void PumpTesterEvents() {
  if (!OnGuiThread()) return;
  static bool pumping = false;  // GUI thread only
  if (pumping) return;
  pumping = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  pumping = false;
}

void InstallPumpHook() {
  if (const auto& set = testerApi().SetPumpHook) set(PumpTesterEvents);
}
