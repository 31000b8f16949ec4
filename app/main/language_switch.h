// The user-interface languages of the program. English is built in (the
// string table and the main window's own menu texts); Simplified Chinese and
// Japanese come from data-only language files "ParlanceGB.txt" and
// "ParlanceJP.txt" in the "lang" folder beside the program. A file is read as
// text, never run; a file that is missing or unreadable leaves English in use.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "string_table.h"

// The library types that carry the languages. The menu commands use the
// first three; the last two name files that nothing selects.
namespace LanguageLibrary {
enum : int { English = 1, ChineseGB = 2, Japanese = 3, ChineseBig5 = 4, Korean = 5 };
}  // namespace LanguageLibrary

// Menu 129 in English: the four popups by name ("File", "View", "Languages",
// "Help") and the commands by their id as decimal text. Language files give
// the same keys with "menu." in front.
struct MenuTextEntry {
  const char* key;
  const char* english;
};
std::span<const MenuTextEntry> MainMenuEnglishTexts();

// The texts of one language file.
struct LanguageFile {
  LanguageStrings strings;       // by string id
  QHash<QString, QString> menu;  // by menu key, see `MenuTextEntry`
};

// Receives one line for each problem found while reading a language file.
using LanguageReport = std::function<void(const QString&)>;

// Reads the lines of a language file (format at the top of the files in
// app/res/lang). A line that does not parse is skipped and reported with
// `name` and its line number; the other lines still count.
LanguageFile ParseLanguageFile(const QByteArray& data, const QString& name, const LanguageReport& report);

// Reads and parses the file at `path`; nothing when it is missing, not a
// plain file, too large or unreadable.
std::optional<LanguageFile> ReadLanguageFile(const QString& path, const LanguageReport& report);

// What the main window keeps of the languages it has loaded: one slot per
// library type, filled on first use and kept for the rest of the run.
class LanguageResources {
 public:
  // The folder of the language files; an empty folder restores the default,
  // the program's folder + "/lang".
  static void SetFolder(const QString& folder);
  static QString Folder();
  // "ParlanceGB", "ParlanceJP", "ParlanceBig5", "ParlanceKR"; empty for
  // English and unknown types.
  static QString LibraryName(int libraryType);
  // Absolute path of the file of `libraryType`; empty for English.
  static QString FilePath(int libraryType);

  // Makes the texts of `libraryType` current, reading its file when its slot
  // is empty. English (the built-in texts) when the type is English or
  // unknown or when its file cannot be read; a failed read is tried again
  // next time. Returns the type whose texts are now in use.
  int Select(int libraryType, const LanguageReport& report);
  int CurrentType() const { return currentType_; }

  // The text of menu key `key` in the current language; English when the
  // current language lacks it.
  QString MenuText(const char* key) const;

 private:
  std::map<int, std::shared_ptr<const LanguageFile>> slots_;
  std::shared_ptr<const LanguageFile> current_;
  int currentType_ = LanguageLibrary::English;
};

// The menu text of `key`: from `languages` when there are any, else English.
QString MainMenuText(const LanguageResources* languages, const char* key);

// Replaces the program's own catalogues by lang/orvix_*_<language>.qm from
// the language folder (`LanguageResources::Folder`), loaded by absolute
// path; an empty language (English) or a missing file leaves the texts
// marked for translation in English. Returns the files now in use.
QStringList SelectProgramCatalogues(const QString& language);
