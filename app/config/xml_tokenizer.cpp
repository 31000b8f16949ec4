/*
 * Splits UTF-16 XML text into tokens, with helpers that read attributes and decode or escape text.
 * NextToken chooses between ScanText and ScanMarkup by one character, and ScanMarkup goes by the
 * characters after '<'. These scanners read pos_ but leave it alone; they fill in kind and length,
 * and NextToken then moves pos_ to the token's end. Malformed markup still yields a token, of kind
 * SyntaxError with an issue attached, so a caller can go on scanning.
 */
#include "xml_tokenizer.h"

using xmltext::IsXmlSpace;

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr size_t npos = std::u16string_view::npos;

// Every unit from 0x7B up is accepted, which lets in non-ASCII letters and both halves of a
// surrogate pair, but also '{'. Digits, '-' and '.' are not, so "<1>" becomes a first_tag_syntax
// error.
bool IsTagNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u':' || c == u'_' ||
         c >= 0x7B;
}

bool IsTokenNameEnd(char16_t c) { return IsXmlSpace(c) || c == u'/' || c == u'>'; }

}  // namespace

// Issues beyond kMaxIssues are dropped, which keeps writes inside the fixed array. A doctype with
// three bad declarations and no end therefore carries no unterminated issue, though its kind is
// still SyntaxError.
void XmlTokenizer::AddIssue(XmlToken& token, const char* record, const char* type,
                            uint32_t offset) {
  if (token.issueCount >= XmlToken::kMaxIssues) return;
  token.issues[token.issueCount++] = XmlTokenIssue{record, type, offset};
}

XmlToken XmlTokenizer::NextToken() {
  XmlToken token;
  token.start = static_cast<uint32_t>(pos_);
  if (pos_ >= text_.size()) {
    token.kind = XmlTokenKind::EndOfText;
    return token;
  }
  if (text_[pos_] == u'<') {
    ScanMarkup(token);
  } else {
    ScanText(token);
  }
  // Every scanner must leave a length of at least 1, or the same position would be scanned for
  // ever.
  pos_ = token.End();
  return token;
}

void XmlTokenizer::ScanText(XmlToken& token) {
  size_t i = pos_;
  bool onlySpace = true;
  while (i < text_.size() && text_[i] != u'<') {
    const char16_t c = text_[i++];
    if (!IsXmlSpace(c)) onlySpace = false;
    if (c == u'>') break;  // a stray '>' ends the text token; the text goes on as a new one
  }
  token.kind = onlySpace ? XmlTokenKind::Whitespace : XmlTokenKind::Text;
  token.length = static_cast<uint32_t>(i - pos_);
}

void XmlTokenizer::ScanName(XmlToken& token, size_t from) const {
  size_t i = std::min(from, text_.size());
  const size_t begin = i;
  while (i < text_.size() && !IsTokenNameEnd(text_[i])) ++i;
  token.nameStart = static_cast<uint32_t>(begin);
  token.nameLength = static_cast<uint32_t>(i - begin);
}

// Only the '>' has to lie at or after `from`; the characters before it may belong to the opener,
// so "<?>" counts as a whole instruction. Starting no lower than `lead` keeps i - lead from
// wrapping below zero. The result is the index of the '>', hence the + 1 in the callers.
size_t XmlTokenizer::FindCloser(size_t from, std::u16string_view closer) const {
  const size_t lead = closer.size() - 1;
  for (size_t i = std::max(from, lead); i < text_.size(); ++i) {
    if (text_[i] != u'>') continue;
    if (text_.substr(i - lead, lead) == closer.substr(0, lead)) return i;
  }
  return npos;
}

void XmlTokenizer::Unterminated(XmlToken& token, const char* type) {
  AddIssue(token, "unterminated_tag_syntax", type, token.start);
  token.kind = XmlTokenKind::SyntaxError;
  token.length = static_cast<uint32_t>(text_.size() - token.start);
}

// For `<1 a="x>y">` the '>' inside the quotes is passed over and the token covers all 11 units. A
// quote that never closes takes the rest of the text. Starting one past the '<' keeps the token
// from being empty.
void XmlTokenizer::Fail(XmlToken& token, const char* record) {
  AddIssue(token, record, nullptr, token.start);
  token.kind = XmlTokenKind::SyntaxError;
  // The broken token runs to the next '>' (included) or stops before the
  // next '<'; quoted values right after '=' hide both.
  size_t i = token.start + 1;
  bool afterEquals = false;
  while (i < text_.size()) {
    const char16_t c = text_[i];
    if (c == u'>') {
      ++i;
      break;
    }
    if (c == u'<') break;
    if (afterEquals && (c == u'"' || c == u'\'')) {
      const size_t close = text_.find(c, i + 1);
      i = close == npos ? text_.size() : close + 1;
      afterEquals = false;
      continue;
    }
    if (c == u'=') {
      afterEquals = true;
    } else if (!IsXmlSpace(c)) {
      afterEquals = false;
    }
    ++i;
  }
  token.length = static_cast<uint32_t>(i - token.start);
}

void XmlTokenizer::ScanMarkup(XmlToken& token) {
  const size_t p = pos_;
  const size_t n = text_.size();
  if (p + 1 >= n) return Unterminated(token, "tag");
  const char16_t c1 = text_[p + 1];
  if (c1 == u'/') {
    token.kind = XmlTokenKind::EndTag;
    ScanName(token, p + 2);
    const size_t close = text_.find(u'>', p + 2);
    if (close == npos) return Unterminated(token, "end_tag");
    token.length = static_cast<uint32_t>(close + 1 - p);
    return;
  }
  if (c1 == u'?') {
    token.kind = XmlTokenKind::ProcInstr;
    ScanName(token, p + 2);
    const size_t close = FindCloser(p + 2, u"?>");
    if (close == npos) return Unterminated(token, "processing_instruction");
    token.length = static_cast<uint32_t>(close + 1 - p);
    return;
  }
  if (c1 == u'!') {
    if (p + 2 >= n) return Unterminated(token, "tag");
    const char16_t c2 = text_[p + 2];
    if (c2 == u'-') {
      if (p + 3 >= n) return Unterminated(token, "comment");
      if (text_[p + 3] != u'-') return Fail(token, "comment_tag_syntax");
      token.kind = XmlTokenKind::Comment;
      const size_t close = FindCloser(p + 4, u"-->");
      if (close == npos) return Unterminated(token, "comment");
      token.length = static_cast<uint32_t>(close + 1 - p);
      return;
    }
    if (c2 == u'[') {
      if (p + 3 >= n) return Unterminated(token, "cdata_section");
      if (text_[p + 3] != u'C') return Fail(token, "cdata_section_syntax");
      token.kind = XmlTokenKind::CData;
      const size_t close = FindCloser(p + 4, u"]]>");
      if (close == npos) return Unterminated(token, "cdata_section");
      token.length = static_cast<uint32_t>(close + 1 - p);
      return;
    }
    if (c2 == u'D') return ScanDocType(token);
    return Fail(token, "exclamation_tag_syntax");
  }
  if (IsTagNameStart(c1)) return ScanStartTag(token);
  return Fail(token, "first_tag_syntax");
}

void XmlTokenizer::ScanStartTag(XmlToken& token) {
  token.kind = XmlTokenKind::StartTag;
  ScanName(token, pos_ + 1);
  const size_t n = text_.size();
  size_t i = token.nameStart + token.nameLength;
  // A '/' makes the tag empty only when the '>' follows it directly and the
  // '/' itself follows the name, white space or a closing quote.
  bool cleanBefore = true;
  size_t slashAt = npos;
  bool slashClean = false;
  bool afterEquals = false;
  while (i < n) {
    const char16_t c = text_[i];
    if (c == u'>') {
      // `<a b="c"/>` is empty, since the '/' follows a closing quote. In `<a b=c/>` the '/' was
      // consumed as part of the value, so slashAt is still npos and the tag is an ordinary start
      // tag.
      token.emptyElement = slashAt != npos && slashAt + 1 == i && slashClean;
      token.length = static_cast<uint32_t>(i + 1 - token.start);
      return;
    }
    // afterEquals survives white space, so the value in `a = "x>y"` is still recognised as quoted.
    if (IsXmlSpace(c)) {
      cleanBefore = true;
      ++i;
      continue;
    }
    if (afterEquals) {
      afterEquals = false;
      if (c == u'"' || c == u'\'') {
        const size_t close = text_.find(c, i + 1);
        if (close == npos) return Unterminated(token, "start_tag");
        i = close + 1;
        cleanBefore = true;
      } else {
        // An unquoted value runs to white space or '>', a '/' included.
        while (i < n && !IsXmlSpace(text_[i]) && text_[i] != u'>') ++i;
        cleanBefore = false;
      }
      continue;
    }
    if (c == u'=') {
      afterEquals = true;
    } else if (c == u'/') {
      slashAt = i;
      slashClean = cleanBefore;
    }
    cleanBefore = false;
    ++i;
  }
  Unterminated(token, "start_tag");
}

// The token ends at the first '>' outside a nested declaration, comment or instruction, so each of
// those is stepped over whole. In `<!DOCTYPE r [<!ENTITY a ">">]>` the quoted '>' and the one
// closing the entity are skipped, and the last one ends the token. Each break from the main loop
// leads to the Unterminated call at the bottom.
void XmlTokenizer::ScanDocType(XmlToken& token) {
  token.kind = XmlTokenKind::DocType;
  // Scanning from just after "<!" makes the token's name the keyword itself, such as DOCTYPE, not
  // the root element's name.
  ScanName(token, pos_ + 2);
  const size_t n = text_.size();
  size_t i = pos_ + 3;
  while (i < n) {
    const char16_t c = text_[i];
    if (c == u'>') {
      token.length = static_cast<uint32_t>(i + 1 - token.start);
      return;
    }
    if (c != u'<' || i + 1 >= n) {
      ++i;
      continue;
    }
    const char16_t next = text_[i + 1];
    if (next == u'?') {
      const size_t close = FindCloser(i + 2, u"?>");
      if (close == npos) break;
      i = close + 1;
      continue;
    }
    if (next != u'!') {
      ++i;
      continue;
    }
    if (i + 2 >= n) break;
    const char16_t kind = text_[i + 2];
    if (kind == u'E' || kind == u'A' || kind == u'N') {
      // A markup declaration; quotes may hide '>' inside it.
      size_t j = i + 3;
      while (j < n && text_[j] != u'>') {
        if (text_[j] == u'"' || text_[j] == u'\'') {
          const size_t close = text_.find(text_[j], j + 1);
          j = close == npos ? n : close + 1;
        } else {
          ++j;
        }
      }
      if (j >= n) break;
      i = j + 1;
      continue;
    }
    if (kind == u'-' && i + 3 < n && text_[i + 3] == u'-') {
      const size_t close = FindCloser(i + 4, u"-->");
      if (close == npos) break;
      i = close + 1;
      continue;
    }
    if (kind == u'-' && i + 3 >= n) break;
    // An unknown declaration is noted at its own '<' but does not end the doctype; scanning
    // resumes after the "<!", and the kind stays DocType if a closing '>' is found.
    AddIssue(token, "doctype_tag_syntax", nullptr, static_cast<uint32_t>(i));
    i += 2;
  }
  Unterminated(token, "document_type");
}

namespace xmltext {

bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The tag's own name is skipped first, then names are compared in order, so the first of two
// duplicates wins. Offsets count from the start of `tag`: in `<a b="c">` the value of b starts at
// 6 and has length 1. `span` may be null when only presence matters, and it is left untouched when
// nothing matches.
bool FindAttribute(std::u16string_view tag, std::u16string_view name, bool ignoreCase,
                   XmlAttributeSpan* span) {
  size_t i = 0;
  const size_t n = tag.size();
  if (i < n && tag[i] == u'<') ++i;
  if (i < n && (tag[i] == u'?' || tag[i] == u'!')) ++i;
  while (i < n && !IsTokenNameEnd(tag[i])) ++i;
  while (i < n) {
    while (i < n && IsXmlSpace(tag[i])) ++i;
    if (i >= n) break;
    const char16_t c = tag[i];
    if (c == u'/' || c == u'>' || c == u'?') break;
    const size_t wordStart = i;
    while (i < n && !IsXmlSpace(tag[i]) && tag[i] != u'=' && tag[i] != u'>' && tag[i] != u'/' &&
           tag[i] != u'?')
      ++i;
    const std::u16string_view word = tag.substr(wordStart, i - wordStart);
    size_t j = i;
    while (j < n && IsXmlSpace(tag[j])) ++j;
    if (j >= n || tag[j] != u'=') {
      if (word.empty()) ++i;  // a stray character; step over it
      continue;
    }
    ++j;
    while (j < n && IsXmlSpace(tag[j])) ++j;
    XmlAttributeSpan value;
    if (j < n && (tag[j] == u'"' || tag[j] == u'\'')) {
      const size_t close = tag.find(tag[j], j + 1);
      // With no closing quote the value runs to the end of the tag and is reported as not quoted.
      const size_t end = close == npos ? n : close;
      value.valueStart = j + 1;
      value.valueLength = end - (j + 1);
      value.quoted = close != npos;
      i = close == npos ? n : close + 1;
    } else {
      size_t k = j;
      while (k < n && !IsXmlSpace(tag[k]) && tag[k] != u'>') ++k;
      value.valueStart = j;
      value.valueLength = k - j;
      i = k;
    }
    const bool match = ignoreCase ? EqualsIgnoreAsciiCase(word, name) : word == name;
    if (match && !word.empty()) {
      if (span) *span = value;
      return true;
    }
  }
  return false;
}

namespace {

constexpr size_t kMaxReferenceChars = 9;

// Needs a value of at most 0x10FFFF. 0x1F600 becomes 0xF600 after the subtraction, which splits
// into 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// The value of the reference whose characters between '&' and ';' are
// `body`, or 0 when it is not one that decodes.
uint32_t ReferenceValue(std::u16string_view body) {
  if (body.empty()) return 0;
  if (body[0] != u'#') {
    // DecodeText stops at any unit from 0x80 up, so this narrowing to char loses nothing.
    std::string ascii(body.begin(), body.end());
    return NamedEntityValue(ascii);
  }
  bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
  const std::u16string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  uint64_t value = 0;
  for (char16_t c : digits) {
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (hex && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (hex && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return 0;
    }
    // DecodeText's limit of 9 characters leaves at most 8 digits, so the 64-bit value cannot
    // overflow. "#x42" gives 4 * 16 + 2 = 66.
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  // Surrogates and values beyond Unicode would make broken UTF-16.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Decoded output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
std::u16string DecodeText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c != u'&') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t j = i + 1;
    // The scan may reach a tenth character, which the check below then rejects; without a bound,
    // every stray '&' could cause a scan of the rest of the text.
    while (j < text.size() && j - (i + 1) <= kMaxReferenceChars && text[j] != u';' &&
           text[j] < 0x80)
      ++j;
    if (j < text.size() && text[j] == u';' && j - (i + 1) <= kMaxReferenceChars) {
      const uint32_t value = ReferenceValue(text.substr(i + 1, j - (i + 1)));
      // Zero covers unknown names, bad digits and "&#0;" alike, and all of them stay as written.
      if (value != 0) {
        AppendCodePoint(out, value);
        i = j + 1;
        continue;
      }
    }
    // Only the '&' is copied and the scan resumes right after it, so "&&lt;" still decodes to
    // "&<".
    out.push_back(c);
    ++i;
  }
  return out;
}

// Each input character is replaced once, so the '&' of a reference written here is not escaped
// again. An '&' already in the input is: "&lt;" becomes "&amp;lt;".
std::u16string EscapeText(std::u16string_view text, bool withQuotes) {
  std::u16string out;
  out.reserve(text.size() + 8);
  for (char16_t c : text) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\'':
        if (withQuotes) out += u"&apos;"; else out.push_back(c);
        break;
      case u'"':
        if (withQuotes) out += u"&quot;"; else out.push_back(c);
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace xmltext
