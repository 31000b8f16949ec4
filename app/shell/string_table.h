// The program's built-in English string table, keyed by the same numbers the
// language files use: captions and labels from 3000, messages 3200-3214 and
// 3250-3278, and command strings 32782-32792 that hold a label, a line feed
// and the tool-tip.
#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <span>
#include <string_view>

struct StringTableEntry {
  int id;
  std::u16string_view text;
};

// The English table, sorted by id.
std::span<const StringTableEntry> EnglishStringTable();

// The text of string `id` in the current language; the English text when the
// current language has none for `id`; an empty text, and a warning on the
// first miss of that id, when neither table has it. Safe from any thread.
QString Str(int id);

// Two words of a composed text ("Protocol" + "Format") with `blank` between
// them, except where both meet in Chinese characters or katakana: Chinese
// and Japanese write such words together, so a blank there reads as a stray
// gap (协议格式, プロトコル形式, ハードウェアバージョン).
QString JoinWords(const QString& first, const QString& second, const QString& blank = QStringLiteral(" "));

// `text` with the colon of its language: a text with Chinese or Japanese
// letters writes the full-width ：, as those languages' texts do, without
// the blanks that the English form keeps about it ("基准测试 : 1" →
// "基准测试：1", "メモ #1 :" → "メモ #1："); any other text comes back as it
// is. A value keeps its colon: a time (12:30:05), "://". Brackets stay the
// half-width ( ) that the catalogues of both languages write. The language
// files' texts and every label the program composes from translated words
// and English signs go through it, so that one language shows one form.
QString LanguagePunctuation(const QString& text);

// Whether the English table or the current language holds string `id`.
bool HasStr(int id);

// The text of string `id` in English, whatever the current language.
QString EnglishStr(int id);

// The current language's texts by id; an empty table makes English current.
// Ids the table lacks read in English.
using LanguageStrings = QHash<int, QString>;
void SetLanguageStrings(LanguageStrings texts);

// A command string split at its first line feed. The blanks next to the line
// feed only separate the parts and are dropped; a string without a line feed
// is all label and has no tool-tip.
struct CommandText {
  QString label;
  QString toolTip;
};
CommandText SplitCommandText(const QString& text);
CommandText CommandStr(int id);
