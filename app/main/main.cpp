// Orvix-2889: the switch benchmark program.
#include <QApplication>

#include "application.h"
#include "exit_when_shown.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  KeepNumbersInTheCLocale();
  ExitWhenFirstWindowShown();
  QApplication::setApplicationName(QStringLiteral("Orvix-2889"));
  QApplication::setOrganizationName(QStringLiteral("Quelvar"));
  COrvix2889_TestApp theApp;
  theApp.InitInstance();
  return 0;
}
