// The in-memory log of refused and failed commands, written to
// "DebugLog.txt" on request. It keeps the newest 100,000 records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zy {

struct CommandLogRecord {
  uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
  uint16_t card_type = 0;
  uint16_t command_code = 0;
  std::string text;
};

constexpr size_t kCommandLogCapacity = 100000;

// Stamps the record with the local time and appends it.
void AppendCommandLog(uint16_t card_type, uint16_t command_code, const char* text);
void AppendCommandLogRecord(CommandLogRecord record);
size_t CommandLogSize();
// Records dropped to keep the cap.
uint64_t CommandLogDropped();
void ClearCommandLogForTest();

// One file line without its line end.
std::string FormatCommandLogLine(const CommandLogRecord& record);
// Writes every record, oldest first, CR LF after each line. False when the
// file cannot be opened.
bool WriteCommandLog(const char* path);

}  // namespace zy
