// Default locales for tests that a file, cell or chart text is written the
// same whichever one the program runs in: the two it sets for Japanese and
// Chinese, and a German one that writes decimals with a comma.
//
//   for (const QLocale& locale : testsupport::NonEnglishDefaultLocales()) {
//     testsupport::ScopedDefaultLocale inLocale(locale);
//     ...
//   }
#pragma once

#include <QLocale>

#include <vector>

namespace testsupport {

inline std::vector<QLocale> NonEnglishDefaultLocales() {
  return {QLocale(QLocale::Japanese, QLocale::Japan),
          QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China),
          QLocale(QLocale::German, QLocale::Germany)};
}

// QLocale's default is `locale` until the end of the scope, then the one it
// was before.
class ScopedDefaultLocale {
 public:
  explicit ScopedDefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
  ~ScopedDefaultLocale() { QLocale::setDefault(before_); }
  ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
  ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

 private:
  const QLocale before_;
};

}  // namespace testsupport
