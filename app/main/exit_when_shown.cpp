/*
 * An application-wide event filter ends the process with exit code 0 at the first exposed window.
 */
#include "exit_when_shown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

class ExitOnFirstExpose : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Expose events also come when a window stops being exposed, hence isExposed(); isWindowType()
    // makes the cast valid.
    if (event->type() == QEvent::Expose && watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed()) {
      // Ends at once: the time of tearing down is not the start-up's.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return false;
  }
};

}  // namespace

void ExitWhenFirstWindowShown() {
  // A variable set to an empty value counts as unset.
  if (qEnvironmentVariableIsEmpty("ORVIX_EXIT_WHEN_SHOWN") || !QCoreApplication::instance()) return;
  QCoreApplication::instance()->installEventFilter(new ExitOnFirstExpose(QCoreApplication::instance()));
}
