/*
 * Keeps a process-wide queue of command records and turns it into text lines on request.
 * AppendCommandLog stamps a record and hands it to AppendCommandLogRecord, which evicts the oldest
 * entry when the queue is full and counts the loss. WriteCommandLog walks the queue from front to
 * back through FormatCommandLogLine. One mutex guards both the queue and the drop counter.
 */
#include "command_log.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

namespace zy {

namespace {
std::mutex g_log_mutex;
std::deque<CommandLogRecord> g_log;
uint64_t g_dropped = 0;
}  // namespace

void AppendCommandLogRecord(CommandLogRecord record) {
  std::lock_guard lock(g_log_mutex);
  if (g_log.size() >= kCommandLogCapacity) {
    // Evicting before the push holds the size at the cap: at 100,000 records one leaves and one
    // enters.
    g_log.pop_front();
    ++g_dropped;
  }
  g_log.push_back(std::move(record));
}

void AppendCommandLog(uint16_t card_type, uint16_t command_code, const char* text) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  CommandLogRecord r;
  r.year = uint16_t(local.tm_year + 1900);
  r.month = uint16_t(local.tm_mon + 1);
  r.day_of_week = uint16_t(local.tm_wday);
  r.day = uint16_t(local.tm_mday);
  r.hour = uint16_t(local.tm_hour);
  r.minute = uint16_t(local.tm_min);
  r.second = uint16_t(local.tm_sec);
  r.milliseconds = uint16_t(now.tv_usec / 1000);
  r.card_type = card_type;
  r.command_code = command_code;
  r.text = text ? text : "";
  AppendCommandLogRecord(std::move(r));
}

size_t CommandLogSize() {
  std::lock_guard lock(g_log_mutex);
  return g_log.size();
}

uint64_t CommandLogDropped() {
  std::lock_guard lock(g_log_mutex);
  return g_dropped;
}

void ClearCommandLogForTest() {
  std::lock_guard lock(g_log_mutex);
  g_log.clear();
  g_dropped = 0;
}

std::string FormatCommandLogLine(const CommandLogRecord& r) {
  char head[96];
  std::snprintf(head, sizeof head, "[%02d:%02d:%02d.%03d], CardType = %d, CommandID = 0x%04x, ", r.hour, r.minute,
                r.second, r.milliseconds, r.card_type, r.command_code);
  // The text is joined outside the 96-byte buffer, so its length is not limited by it.
  return head + r.text;
}

bool WriteCommandLog(const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  // Held until the function returns, so appending threads wait while the file is written.
  std::lock_guard lock(g_log_mutex);
  if (g_dropped) std::fprintf(file, "%llu older records were dropped\r\n", static_cast<unsigned long long>(g_dropped));
  for (const auto& record : g_log) {
    const std::string line = FormatCommandLogLine(record);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputs("\r\n", file);
    std::fflush(file);
  }
  std::fclose(file);
  return true;
}

}  // namespace zy
