// Wide characters (UTF-32 on Linux) to UTF-8, for paths and log text that
// callers hand over as wide strings.
#pragma once

#include <cstdint>
#include <string>

namespace zt {

// Code points beyond Unicode and lone surrogates become U+FFFD.
inline void AppendUtf8(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

inline std::string Utf8(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) AppendUtf8(out, uint32_t(*text));
  return out;
}

}  // namespace zt
