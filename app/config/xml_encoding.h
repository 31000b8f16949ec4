// Text encodings of XML files: encoding names to code pages, the declared
// encoding sniffer, the lenient UTF-8 test and conversion between a code page
// and UTF-16 (own UTF-8 and UTF-16 codecs, glibc iconv for the rest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xmlenc {

constexpr int kCodePageUtf16Le = 1200;
constexpr int kCodePageUtf16Be = 1201;
constexpr int kCodePageUtf8 = 65001;
// A Linux system has no ANSI code page: its text is UTF-8.
constexpr int kSystemCodePage = kCodePageUtf8;

// 0 for an empty name (the system code page), -1 for an unknown name or one
// of 100 characters or more; ASCII letters are matched without case.
int CodePageOf(std::u16string_view name);
// Number of names the table knows.
size_t CodePageNameCount();
// The iconv name of a code page, or nullptr when iconv has none.
const char* IconvNameOf(int codePage);
// Code pages whose conversion from UTF-16 never reports a loss.
bool IsNoLossCodePage(int codePage);

// True when `bytes` (up to the first 0 byte) pass the lenient UTF-8 test:
// lead bytes give the sequence length, continuation bytes only need the top
// bit; values and overlong forms are not checked.
bool IsLenientUtf8(std::string_view bytes);

// Converts bytes of a code page (0 or -1: the system code page) to UTF-16.
// Bytes that are not valid there become U+FFFD; returns true when any did.
bool DecodeBytes(int codePage, std::string_view bytes, std::u16string& out);
// Converts UTF-16 to a code page; characters it cannot hold become its
// default character "?" (U+FFFD for UTF-8). Returns true when any did.
bool EncodeText(int codePage, std::u16string_view text, std::string& out);

// The encoding an XML declaration or an HTML meta tag at the top of `text`
// declares, or "".
std::u16string SniffEncoding(std::u16string_view text);

std::u16string Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string AsciiToUtf16(std::string_view text);

}  // namespace xmlenc
