// Strict reader of the port list and group files: text, one port a line.
// A line holding '#' is a comment; space characters are removed; what is
// left with fewer than 3 characters is skipped; every other line must be
// exactly `fields` decimal numbers separated by ',' and ended by a line end
// ("\n" or "\r\n").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zy {

enum class PortFileResult { kOk, kOpenFailed, kBadLine };

using PortFileRecord = std::array<uint32_t, 4>;

// Reads every record of the file (lines of any length). On kBadLine,
// `*bad_line` is its 1-based number.
PortFileResult ReadPortListFile(const char* path, int fields, std::vector<PortFileRecord>* records, int* bad_line);

// Parses one line's text (without its line end): 1 record, 0 skipped, -1 bad.
int ParsePortLine(std::string line, int fields, PortFileRecord* record);

}  // namespace zy
