// The application object of a Qt test program and the small helpers that
// drive widgets without a display. One environment creates the application
// for the whole program and destroys it before main() returns, so that its
// font database and windows are released before the globals go.
//
//   [[maybe_unused]] ::testing::Environment* const kQtEnvironment =
//       testsupport::AddQtAppEnvironment<QApplication>({.name = "app_controls"});
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace testsupport {

struct QtAppOptions {
  // The program name the application sees as argv[0].
  const char* name = "qt_test";
  // Draw off screen unless QT_QPA_PLATFORM names a platform.
  bool offscreenUnlessSet = true;
  // Settings and standard folders go to Qt's test locations.
  bool testPaths = false;
  // The program's dialog font, Arial at this pixel size; 0 keeps Qt's font.
  int arialPixelSize = 0;
  // Runs once the application exists.
  std::function<void()> afterStart = {};
};

// `App` is QApplication for widget tests, QGuiApplication where pictures and
// text are enough.
template <typename App>
class QtAppEnvironment : public ::testing::Environment {
 public:
  explicit QtAppEnvironment(QtAppOptions options) : options_(std::move(options)), name_(options_.name) {}

  void SetUp() override {
    if (options_.offscreenUnlessSet && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options_.testPaths) QStandardPaths::setTestModeEnabled(true);
    if (App::instance() == nullptr) app_ = std::make_unique<App>(argc_, argv_);
    if (options_.arialPixelSize > 0) {
      QFont font(QStringLiteral("Arial"));
      font.setPixelSize(options_.arialPixelSize);
      App::setFont(font);
    }
    if (options_.afterStart) options_.afterStart();
  }
  void TearDown() override { app_.reset(); }

 private:
  QtAppOptions options_;
  // The application keeps references to argc and argv for its lifetime.
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {name_.data(), nullptr};
  std::unique_ptr<App> app_;
};

template <typename App>
::testing::Environment* AddQtAppEnvironment(QtAppOptions options) {
  return ::testing::AddGlobalTestEnvironment(new QtAppEnvironment<App>(std::move(options)));
}

// Runs the event loop until `done` holds or `boundMs` passes; true when
// `done` held. On the application's thread the loop sleeps between events
// and a short tick wakes it to look at `done` again (other threads change
// what it reads without posting events): a loop that only polled would keep
// a core busy through every long wait of an end-to-end run and starve the
// emulator and the program's own threads.
template <typename Pred>
bool SpinUntil(Pred done, int boundMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  const QCoreApplication* app = QCoreApplication::instance();
  const bool onAppThread = app && QThread::currentThread() == app->thread();
  QTimer tick;
  if (onAppThread) tick.start(5);
  while (!done() && timer.elapsed() < boundMs) {
    if (onAppThread)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

// Lets posted events, deferred deletes and zero timers run.
inline void Flush() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A key press and release as the keyboard sends them.
inline void SendKey(QObject* target, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(target, &release);
}

// The focus leaves `target` (the user tabs away or clicks elsewhere).
inline void SendFocusOut(QObject* target) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(target, &out);
}

}  // namespace testsupport
