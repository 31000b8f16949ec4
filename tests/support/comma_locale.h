// A comma-decimal locale for tests of numbers that must not depend on the
// user's locale: de_DE.UTF-8 from the system, or else made with localedef
// into the build tree's folder that LOCPATH then names for the rest of the
// process.
//
//   std::string why;
//   const std::string name = testsupport::CommaDecimalLocale(&why);
//   if (name.empty()) GTEST_SKIP() << why;
//   testsupport::ScopedNumericLocale comma(name);   // LC_NUMERIC until the end of the scope
#pragma once

#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace testsupport {

inline constexpr char kCommaLocaleName[] = "de_DE.UTF-8";

// True when `name` loads and writes decimals with a comma.
inline bool IsCommaDecimalLocale(const std::string& name) {
  const locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  const std::string radix = nl_langinfo_l(RADIXCHAR, locale);
  freelocale(locale);
  return radix == ",";
}

// The locale's name, or empty with the reason in `why`. Looked for once per
// process: the system's, else the build tree's (made by
// make_comma_locale.sh, run here when the fixture has not run).
inline std::string CommaDecimalLocale(std::string* why) {
  static std::string reason;
  static const std::string name = [] {
    if (IsCommaDecimalLocale(kCommaLocaleName)) return std::string(kCommaLocaleName);
#if defined(ZT_COMMA_LOCALE_DIR) && defined(ZT_COMMA_LOCALE_SCRIPT)
    setenv("LOCPATH", ZT_COMMA_LOCALE_DIR, 1);
    if (IsCommaDecimalLocale(kCommaLocaleName)) return std::string(kCommaLocaleName);
    std::string shell = "sh", script = ZT_COMMA_LOCALE_SCRIPT, folder = ZT_COMMA_LOCALE_DIR;
    char* argv[] = {shell.data(), script.data(), folder.data(), nullptr};
    pid_t pid = -1;
    int status = 0;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    if (IsCommaDecimalLocale(kCommaLocaleName)) return std::string(kCommaLocaleName);
    reason = "localedef -i de_DE -f UTF-8 made no usable locale in " ZT_COMMA_LOCALE_DIR
             " (is the package locales installed?)";
#else
    reason = "no de_DE.UTF-8 locale on this system";
#endif
    return std::string();
  }();
  if (why) *why = reason;
  return name;
}

// The process's LC_NUMERIC is `name` for the scope, and as before after it.
class ScopedNumericLocale {
 public:
  explicit ScopedNumericLocale(const std::string& name) : previous_(setlocale(LC_NUMERIC, nullptr)) {
    setlocale(LC_NUMERIC, name.c_str());
  }
  ~ScopedNumericLocale() { setlocale(LC_NUMERIC, previous_.c_str()); }
  ScopedNumericLocale(const ScopedNumericLocale&) = delete;
  ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

 private:
  std::string previous_;
};

}  // namespace testsupport
