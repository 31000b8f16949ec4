// The program's built-in English string table, keyed by the same numbers the
// language files use: captions and labels from 3000, messages 3200-3214 and
// 3250-3278, and command strings 32782-32792 that hold a label, a line feed
// and the tool-tip.
#pragma once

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

// The text of string `id`; an empty text, and a warning on the first miss of
// that id, when the table has none.
QString Str(int id);

// Whether the table holds string `id`.
bool HasStr(int id);

// A command string split at its first line feed. The blanks next to the line
// feed only separate the parts and are dropped; a string without a line feed
// is all label and has no tool-tip.
struct CommandText {
  QString label;
  QString toolTip;
};
CommandText SplitCommandText(const QString& text);
CommandText CommandStr(int id);
