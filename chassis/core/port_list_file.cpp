/*
 * Turns a port list text file into number records and gives up at the first malformed line. The
 * reader cuts the file into lines of any length and hands each to the line parser, which skips it,
 * rejects it or fills a record through the number parser. The records count only with kOk: those
 * read before a bad line stay in the vector.
 */
#include "port_list_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace zy {

namespace {
// Up to 10 digits, value below 2^32.
bool ParseNumber(const std::string& text, uint32_t* value) {
  // Ten digits reach 9999999999 at most, which fits 64 bits, so the range check after the loop
  // sees the true value: 4294967295 passes, 4294967296 fails.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *value = uint32_t(v);
  return true;
}
}  // namespace

int ParsePortLine(std::string line, int fields, PortFileRecord* record) {
  if (line.find('#') != std::string::npos) return 0;
  line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; }), line.end());
  if (line.size() < 3) return 0;
  PortFileRecord r{};
  size_t from = 0;
  for (int f = 0; f < fields; ++f) {
    const size_t comma = line.find(',', from);
    const bool last = f == fields - 1;
    // With three fields, "1,2" fails at its second number for want of a comma, and "1,2,3,4" at
    // its third for having one.
    if (last != (comma == std::string::npos)) return -1;  // too few or too many fields
    const size_t end = last ? line.size() : comma;
    if (!ParseNumber(line.substr(from, end - from), &r[size_t(f)])) return -1;
    from = end + 1;
  }
  *record = r;
  return 1;
}

PortFileResult ReadPortListFile(const char* path, int fields, std::vector<PortFileRecord>* records, int* bad_line) {
  records->clear();
  *bad_line = 0;
  if (!path) return PortFileResult::kOpenFailed;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "r"), &std::fclose);
  if (!file) return PortFileResult::kOpenFailed;
  std::string line;
  int number = 0;
  for (;;) {
    line.clear();
    int c;
    bool ended = false;
    while ((c = std::fgetc(file.get())) != EOF) {
      if (c == '\n') {
        ended = true;
        break;
      }
      line.push_back(char(c));
    }
    if (!ended && line.empty()) break;  // end of file
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    PortFileRecord record;
    const int parsed = ParsePortLine(line, fields, &record);
    // A port line must end with its line end: a cut last line is refused.
    if (parsed < 0 || (parsed == 1 && !ended)) {
      *bad_line = number;
      return PortFileResult::kBadLine;
    }
    if (parsed == 1) records->push_back(record);
    if (!ended) break;
  }
  // fgetc returns EOF for a read error too; without this check a half-read file could pass as
  // complete.
  if (std::ferror(file.get())) {
    *bad_line = number + 1;
    return PortFileResult::kBadLine;
  }
  return PortFileResult::kOk;
}

}  // namespace zy
