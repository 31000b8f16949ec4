/*
 * Reads and writes the per-user settings; each call opens its own short-lived `QSettings` on the
 * one place named below, so a value stored by one call is found by the next.
 */
#include "program_settings.h"

#include <QSettings>

namespace {

// The same place for every start of every version of this build.
QSettings ProgramSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Orvix-2889 v1.0b016"));
}

}  // namespace

std::int32_t ReadLanguageSetting() {
  QSettings settings = ProgramSettings();
  bool ok = false;
  const int value = settings.value(QStringLiteral("Language")).toInt(&ok);
  return ok ? value : 0;
}

bool WriteLanguageSetting(std::uint8_t language) {
  QSettings settings = ProgramSettings();
  settings.setValue(QStringLiteral("Language"), int(language));
  // Pushes the value to the store now, so that `status()` can report a write that failed.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

QString ReadMakerWebSite() {
  QSettings settings = ProgramSettings();
  return settings.value(QStringLiteral("MakerWebSite"), QStringLiteral("https://www.quelvar.com/")).toString();
}
