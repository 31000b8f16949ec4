// The least a Qt Widgets program does to put a window on screen: the
// yardstick of the start-up bench. With ORVIX_EXIT_WHEN_SHOWN set it ends
// once the window is shown, as the program does.
#include <QApplication>
#include <QWidget>

#include "exit_when_shown.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ExitWhenFirstWindowShown();
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(867, 568);  // the main window's size
  window.show();
  return app.exec();
}
