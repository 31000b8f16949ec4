// Orvix-2889: the switch benchmark program.
#include <QApplication>

#include "application.h"
#include "exit_when_shown.h"

int main(int argc, char** argv) {
  // A Wayland session without X: Qt would still try X first (it does on
  // GNOME) and give up.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "wayland");
  QApplication app(argc, argv);
  KeepNumbersInTheCLocale();
  ExitWhenFirstWindowShown();
  QApplication::setApplicationName(QStringLiteral("Orvix-2889"));
  QApplication::setOrganizationName(QStringLiteral("Quelvar"));
  COrvix2889_TestApp theApp;
  theApp.InitInstance();
  return 0;
}
