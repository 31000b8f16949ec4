/*
 * Turns encoding names into code pages, converts text between a code page and UTF-16, and finds
 * the encoding a document declares for itself. A name from SniffEncoding goes to CodePageOf, and
 * the page it gives goes to DecodeBytes or EncodeText, which first pass it through
 * EffectiveCodePage. UTF-8 and UTF-16 are handled by loops here; other pages use an iconv
 * descriptor opened for that one call. The converters append to the caller's string and do not
 * clear it. The lasting state is constant tables and a hash table built on first use.
 */
#include "xml_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "xml_tokenizer.h"

namespace xmlenc {
namespace {

// CodePageOf folds the name it is given but not the names stored here, so a row with an upper-case
// letter could never be found.
struct CodePageName {
  const char* name;
  int codePage;
};

// Encoding names as files spell them. The EBCDIC names (cp500, csibm500,
// ebcdic-cp-be, ebcdic-cp-ch) belong to IBM code page 500, not to DOS 775.
constexpr CodePageName kCodePageNames[] = {
#include "xml_code_pages.inc"
};

// Built on the first call and kept for the life of the process; C++ makes the initialisation of a
// local static thread-safe. When a name occurs twice in the rows, emplace keeps the first code
// page.
const std::unordered_map<std::string, int>& NameTable() {
  static const std::unordered_map<std::string, int> table = [] {
    std::unordered_map<std::string, int> t;
    for (const CodePageName& e : kCodePageNames) t.emplace(e.name, e.codePage);
    return t;
  }();
  return table;
}

struct IconvName {
  int codePage;
  const char* name;
};

// Several pages may share one iconv name, as 50220, 50221 and 50222 do. UTF-8 (65001) and UTF-16
// (1200, 1201) have no row because the codecs below handle them, so IconvNameOf returns nullptr
// for those three.
constexpr IconvName kIconvNames[] = {
    {154, "PT154"},        {437, "CP437"},        {500, "IBM500"},       {708, "ASMO-708"},
    {737, "CP737"},        {775, "CP775"},        {850, "CP850"},        {852, "CP852"},
    {855, "CP855"},        {857, "CP857"},        {858, "IBM858"},       {860, "CP860"},
    {861, "CP861"},        {862, "CP862"},        {863, "CP863"},        {864, "CP864"},
    {865, "CP865"},        {866, "CP866"},        {869, "CP869"},        {874, "CP874"},
    {932, "CP932"},        {936, "CP936"},        {949, "CP949"},        {950, "CP950"},
    {1125, "CP1125"},      {1133, "CP1133"},      {1250, "CP1250"},      {1251, "CP1251"},
    {1252, "CP1252"},      {1253, "CP1253"},      {1254, "CP1254"},      {1255, "CP1255"},
    {1256, "CP1256"},      {1257, "CP1257"},      {1258, "CP1258"},      {1361, "JOHAB"},
    {10000, "MACINTOSH"},  {10007, "MAC-CYRILLIC"}, {10017, "MACUKRAINIAN"},
    {10029, "MAC-CENTRALEUROPE"}, {10079, "MAC-IS"}, {12000, "UTF-32LE"}, {12001, "UTF-32BE"},
    {20105, "ISO_646.IRV:1991"}, {20106, "ISO646-DE"}, {20107, "ISO646-SE"},
    {20108, "ISO646-NO"},  {20127, "ASCII"},      {20261, "T.61-8BIT"},  {20269, "ISO6937"},
    {20866, "KOI8-R"},     {20932, "EUC-JP"},     {20936, "GB2312"},     {20949, "EUC-KR"},
    {21866, "KOI8-U"},     {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"}, {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"}, {51932, "EUC-JP-MS"},  {51936, "EUC-CN"},     {51949, "EUC-KR"},
    {54936, "GB18030"},    {65000, "UTF-7"},
};

constexpr size_t kMaxNameLength = 100;
constexpr char16_t kReplacement = 0xFFFD;

// Owns one iconv descriptor. It cannot be copied, since two owners would close the same descriptor
// twice. Check ok() before using get(), because iconv_open reports failure as the value -1 and not
// as a null pointer.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Writes the low byte first whatever the byte order of the machine, to match the "UTF-16LE" name
// given to iconv. U+20AC becomes AC 20.
std::string Utf16LeBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// Reads whole pairs only; an odd last byte is left out, and DecodeUtf16 adds a replacement
// character for it.
void AppendUtf16Units(std::string_view bytes, bool bigEndian, std::u16string& out) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
}

// Converts with iconv, replacing what cannot be converted. `step` tells how
// many input bytes a failing character spans.
template <typename Step, typename Replace>
bool IconvConvert(iconv_t cd, std::string_view input, std::string& output, Step step,
                  Replace replace) {
  bool lossy = false;
  // Only a first guess at the output size; run() enlarges the buffer whenever iconv reports E2BIG.
  std::string buffer(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t used = 0;
  // Calls iconv until the input is used up or an error other than a full buffer stops it, and
  // returns 0 or that errno. iconv moves src and srcLeft past what it has converted, so the call
  // after a resize resumes where the last one stopped. The output pointer is worked out anew from
  // `used` on each pass because resize may move the buffer.
  auto run = [&](char** src, size_t* srcLeft) {
    for (;;) {
      char* out = buffer.data() + used;
      size_t outLeft = buffer.size() - used;
      const size_t rc = iconv(cd, src, srcLeft, &out, &outLeft);
      used = buffer.size() - outLeft;
      if (rc != static_cast<size_t>(-1)) return 0;
      if (errno == E2BIG) {
        buffer.resize(buffer.size() * 2 + 16);
        continue;
      }
      return errno;
    }
  };
  while (inLeft > 0) {
    const int err = run(&in, &inLeft);
    if (err == 0) break;
    lossy = true;
    if (err != EILSEQ && err != EINVAL) {
      inLeft = 0;  // anything else: give up on the rest
      break;
    }
    // EINVAL means the input ends inside a character, so all that is left is dropped. For EILSEQ
    // the caller's step gives the size of the bad character, capped at the bytes left. At least
    // one byte is skipped each time, which ends the loop.
    const size_t skip = err == EINVAL ? inLeft : std::min(inLeft, step(in, inLeft));
    in += skip;
    inLeft -= skip;
    std::string rep = replace();
    char* repIn = rep.data();
    size_t repLeft = rep.size();
    if (run(&repIn, &repLeft) != 0) {
      if (used + 1 > buffer.size()) buffer.resize(buffer.size() * 2 + 16);
      buffer[used++] = '?';
    }
  }
  // Has to come after the last character and before the buffer is cut to `used`. ISO-2022-JP, for
  // example, must return to ASCII at the end of the text.
  run(nullptr, nullptr);  // the closing shift sequence of stateful encodings
  buffer.resize(used);
  output += buffer;
  return lossy;
}

bool DecodeUtf16(std::string_view bytes, bool bigEndian, std::u16string& out) {
  AppendUtf16Units(bytes, bigEndian, out);
  if (bytes.size() % 2 == 0) return false;
  out.push_back(kReplacement);
  return true;
}

// Strict decoder: overlong forms, surrogates and values above U+10FFFF are refused, unlike in
// IsLenientUtf8. Appends to `out` and returns true when at least one replacement character was
// written.
bool DecodeUtf8(std::string_view bytes, std::u16string& out) {
  bool lossy = false;
  size_t i = 0;
  const size_t n = bytes.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    const unsigned char b = at(i);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t need;
    uint32_t cp;
    // The range allowed for the next continuation byte. Only the first one after E0, ED, F0 or F4
    // has a narrower range: E0 and F0 exclude overlong forms, ED excludes surrogates and F4
    // excludes values above U+10FFFF. The loop widens the range again after one byte.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      lossy = true;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) break;
      const unsigned char c = at(i + k);
      if (c < lo || c > hi) break;
      lo = 0x80;
      hi = 0xBF;
      cp = cp << 6 | (c & 0x3F);
    }
    // k counts the lead byte and the continuation bytes accepted so far. In E2 82 41 the 41 fails
    // at k = 2, so E2 82 gives one U+FFFD and decoding goes on at 41, which is kept as "A".
    if (k <= need) {
      // The longest valid beginning becomes one replacement character.
      out.push_back(kReplacement);
      lossy = true;
      i += k;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += need + 1;
  }
  return lossy;
}

// Joins surrogate pairs before encoding: D83D DE00 becomes U+1F600 and is written as F0 9F 98 80.
// A surrogate without its partner is written as U+FFFD and makes the result true.
bool EncodeUtf8(std::u16string_view text, std::string& out) {
  bool lossy = false;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
      lossy = true;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return lossy;
}

// Maps each page to one the converters can handle. The three Unicode pages are tested by number
// because IconvNameOf does not know them; without that test UTF-16 would fall back to the system
// page.
int EffectiveCodePage(int codePage) {
  if (codePage <= 0) return kSystemCodePage;
  if (codePage != kCodePageUtf8 && codePage != kCodePageUtf16Le && codePage != kCodePageUtf16Be &&
      IconvNameOf(codePage) == nullptr)
    return kSystemCodePage;  // a code page this system cannot convert
  return codePage;
}

}  // namespace

// Folds A to Z by hand, so the result does not depend on the locale. A character outside ASCII
// ends the search at once with -1, as no narrowing to char could keep it.
int CodePageOf(std::u16string_view name) {
  if (name.empty()) return 0;
  if (name.size() >= kMaxNameLength) return -1;
  std::string folded;
  folded.reserve(name.size());
  for (char16_t c : name) {
    if (c >= 0x80) return -1;
    folded.push_back(c >= u'A' && c <= u'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
  }
  const auto& table = NameTable();
  const auto it = table.find(folded);
  return it == table.end() ? -1 : it->second;
}

size_t CodePageNameCount() { return sizeof(kCodePageNames) / sizeof(kCodePageNames[0]); }

const char* IconvNameOf(int codePage) {
  for (const IconvName& e : kIconvNames)
    if (e.codePage == codePage) return e.name;
  return nullptr;
}

// EncodeForSave asks this before recording conversion_loss, so a page listed here leaves no such
// result even when EncodeText returns true.
bool IsNoLossCodePage(int codePage) {
  switch (codePage) {
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:
    case 52936: case 54936: case 65000: case 65001:
      return true;
    default:
      return codePage >= 57002 && codePage <= 57011;
  }
}

// LoadFile and LoadBytes use this, through DecodeFileBytes, to tell UTF-8 from an unnamed 8-bit
// encoding. The Latin-1 bytes E9 74 fail: E9 announces three bytes, but 74 lacks the top bit. A
// sequence cut off by the end of the input fails too, while empty input passes.
bool IsLenientUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0) break;
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    // Tests one bit at a time from the top, so 80 to BF are also taken as the start of a two-byte
    // sequence. F8 and above match no branch and fail.
    if (!(b & 0x20)) {
      length = 2;
    } else if (!(b & 0x10)) {
      length = 3;
    } else if (!(b & 0x08)) {
      length = 4;
    } else {
      return false;
    }
    for (size_t k = 1; k < length; ++k) {
      if (i + k >= n || static_cast<unsigned char>(bytes[i + k]) < 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool DecodeBytes(int codePage, std::string_view bytes, std::u16string& out) {
  const int cp = EffectiveCodePage(codePage);
  if (cp == kCodePageUtf8) return DecodeUtf8(bytes, out);
  if (cp == kCodePageUtf16Le || cp == kCodePageUtf16Be)
    return DecodeUtf16(bytes, cp == kCodePageUtf16Be, out);
  Iconv cd("UTF-16LE", IconvNameOf(cp));
  // A page may have a name in the table and still be unknown to the installed iconv; the bytes are
  // then read as UTF-8.
  if (!cd.ok()) return DecodeUtf8(bytes, out);
  std::string units;
  const bool lossy = IconvConvert(
      cd.get(), bytes, units, [](const char*, size_t) { return size_t{1}; },
      [] { return Utf16LeBytes(u"\xFFFD"); });
  AppendUtf16Units(units, false, out);
  return lossy;
}

// The UTF-16 pages copy the units as they stand, unpaired surrogates included, and report no loss.
// No byte-order mark is written for any page; EncodeForSave supplies it separately.
bool EncodeText(int codePage, std::u16string_view text, std::string& out) {
  const int cp = EffectiveCodePage(codePage);
  if (cp == kCodePageUtf8) return EncodeUtf8(text, out);
  if (cp == kCodePageUtf16Le || cp == kCodePageUtf16Be) {
    const std::string le = Utf16LeBytes(text);
    if (cp == kCodePageUtf16Le) {
      out += le;
    } else {
      for (size_t i = 0; i + 1 < le.size(); i += 2) {
        out.push_back(le[i + 1]);
        out.push_back(le[i]);
      }
    }
    return false;
  }
  // The name states the byte order, so iconv takes a leading U+FEFF as text and not as a mark.
  Iconv cd(IconvNameOf(cp), "UTF-16LE");
  if (!cd.ok()) return EncodeUtf8(text, out);
  return IconvConvert(
      cd.get(), Utf16LeBytes(text), out,
      [](const char* at, size_t left) {
        // A valid surrogate pair is one character of four bytes.
        if (left >= 4) {
          // Bytes 3D D8 00 DE give hi = D83D and lo = DE00, so the step is four. With a step of
          // two, the second half would fail on its own and one character would turn into two
          // question marks.
          const unsigned hi = static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
          const unsigned lo = static_cast<unsigned char>(at[2]) | static_cast<unsigned char>(at[3]) << 8;
          if (hi >= 0xD800 && hi <= 0xDBFF && lo >= 0xDC00 && lo <= 0xDFFF) return size_t{4};
        }
        return size_t{2};
      },
      [] { return Utf16LeBytes(u"?"); });
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
  std::u16string out;
  // Enough for any input: each unit written uses up at least one byte, and a four-byte sequence
  // gives only two units.
  out.reserve(bytes.size());
  DecodeUtf8(bytes, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  EncodeUtf8(text, out);
  return out;
}

// For ASCII input only. Each char is widened without decoding, so a byte of 80 or above would not
// give the character it stands for.
std::u16string AsciiToUtf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Reads tokens until one settles the question. An XML declaration counts only at offset 0.
// Otherwise the first start tag must be html, and the search then runs through meta tags up to the
// end tag of head, a syntax error or the end of the text. The name is returned as written, without
// checking that CodePageOf knows it.
std::u16string SniffEncoding(std::u16string_view text) {
  XmlTokenizer tokenizer(text);
  bool inHtml = false;
  for (;;) {
    const XmlToken token = tokenizer.NextToken();
    const std::u16string_view tag = text.substr(token.start, token.length);
    const std::u16string_view name = text.substr(token.nameStart, token.nameLength);
    switch (token.kind) {
      case XmlTokenKind::EndOfText:
      case XmlTokenKind::SyntaxError:
        return u"";
      case XmlTokenKind::ProcInstr:
        if (token.start == 0 && xmltext::EqualsIgnoreAsciiCase(name, u"xml")) {
          xmltext::XmlAttributeSpan span;
          if (!xmltext::FindAttribute(tag, u"encoding", true, &span)) return u"";
          return std::u16string(tag.substr(span.valueStart, span.valueLength));
        }
        break;
      case XmlTokenKind::EndTag:
        if (xmltext::EqualsIgnoreAsciiCase(name, u"head")) return u"";
        break;
      case XmlTokenKind::StartTag: {
        if (!inHtml) {
          if (!xmltext::EqualsIgnoreAsciiCase(name, u"html")) return u"";
          inHtml = true;
          break;
        }
        if (!xmltext::EqualsIgnoreAsciiCase(name, u"meta")) break;
        xmltext::XmlAttributeSpan equiv, content;
        if (!xmltext::FindAttribute(tag, u"http-equiv", true, &equiv) ||
            !xmltext::EqualsIgnoreAsciiCase(tag.substr(equiv.valueStart, equiv.valueLength),
                                   u"Content-Type") ||
            !xmltext::FindAttribute(tag, u"content", true, &content))
          break;
        const std::u16string_view value = tag.substr(content.valueStart, content.valueLength);
        auto isSeparator = [](char16_t c) {
          return xmltext::IsXmlSpace(c) || c == u'<' || c == u'>' || c == u'=' || c == u'\\' || c == u'/' ||
                 c == u'?' || c == u'!' || c == u'"' || c == u'\'' || c == u';';
        };
        // Splits the content value into words and looks for charset followed by "=". In
        // "text/html; charset=utf-8" the words are text, html and charset; j then moves past the
        // "=" and k stops at the end of the value, giving utf-8. A charset word without "=" is
        // passed over and the search goes on.
        size_t i = 0;
        while (i < value.size()) {
          while (i < value.size() && isSeparator(value[i])) ++i;
          const size_t wordStart = i;
          while (i < value.size() && !isSeparator(value[i])) ++i;
          if (!xmltext::EqualsIgnoreAsciiCase(value.substr(wordStart, i - wordStart), u"charset")) continue;
          size_t j = i;
          while (j < value.size() && xmltext::IsXmlSpace(value[j])) ++j;
          if (j >= value.size() || value[j] != u'=') continue;
          ++j;
          while (j < value.size() && xmltext::IsXmlSpace(value[j])) ++j;
          size_t k = j;
          while (k < value.size() && !isSeparator(value[k])) ++k;
          return std::u16string(value.substr(j, k - j));
        }
        return u"";
      }
      default:
        break;
    }
  }
}

}  // namespace xmlenc
