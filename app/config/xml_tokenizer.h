// The markup scanner shared by the document parser, element text reading
// and the encoding sniffer, plus the text rules that go with it: attribute
// lookup, entity decoding and escaping. Everything works on UTF-16 units and
// offsets into the scanned text; nothing is copied while scanning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class XmlTokenKind : int {
  EndTag = 0,
  StartTag = 1,
  Text = 2,
  Whitespace = 4,
  CData = 8,
  ProcInstr = 16,
  Comment = 32,
  DocType = 64,
  SyntaxError = -1,
  EndOfText = -2,
};

// A problem found while scanning one token; `record` is the result record
// name ("first_tag_syntax", "unterminated_tag_syntax" ...), `type` is set
// only for unterminated tokens.
struct XmlTokenIssue {
  const char* record = nullptr;
  const char* type = nullptr;
  uint32_t offset = 0;
};

struct XmlToken {
  static constexpr int kMaxIssues = 3;

  XmlTokenKind kind = XmlTokenKind::EndOfText;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t nameStart = 0;
  uint32_t nameLength = 0;
  bool emptyElement = false;
  int issueCount = 0;
  XmlTokenIssue issues[kMaxIssues];

  uint32_t End() const { return start + length; }
};

class XmlTokenizer {
 public:
  explicit XmlTokenizer(std::u16string_view text, uint32_t position = 0)
      : text_(text), pos_(position) {}

  // Returns the token at the current position and moves past it.
  XmlToken NextToken();
  uint32_t Position() const { return pos_; }

 private:
  void ScanText(XmlToken& token);
  void ScanMarkup(XmlToken& token);
  void ScanStartTag(XmlToken& token);
  void ScanDocType(XmlToken& token);
  void ScanName(XmlToken& token, size_t from) const;
  // Finds the '>' that completes `closer` ("?>", "-->", "]]>") at or after
  // `from`; returns npos when the text ends first.
  size_t FindCloser(size_t from, std::u16string_view closer) const;
  void Fail(XmlToken& token, const char* record);
  void Unterminated(XmlToken& token, const char* type);
  static void AddIssue(XmlToken& token, const char* record, const char* type, uint32_t offset);

  std::u16string_view text_;
  size_t pos_;
};

namespace xmltext {

inline bool IsXmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Where an attribute's value lies inside a tag's text.
struct XmlAttributeSpan {
  size_t valueStart = 0;
  size_t valueLength = 0;
  bool quoted = false;
};

// Looks up attribute `name` in `tag` (a start tag or processing instruction
// from its "<"). With `ignoreCase`, ASCII letters compare without case.
bool FindAttribute(std::u16string_view tag, std::u16string_view name, bool ignoreCase,
                   XmlAttributeSpan* span);

// Replaces character and entity references ("&lt;", "&#65;", "&#x42;",
// "&agrave;" ...) of at most 9 characters; anything else stays as written.
std::u16string DecodeText(std::u16string_view text);

// "<", "&", ">" become references; with `withQuotes` also "'" and '"'.
std::u16string EscapeText(std::u16string_view text, bool withQuotes);

// The code point of a named character reference (HTML 4.01 names and
// "apos"), or 0 when the name is unknown. Names are matched exactly.
uint32_t NamedEntityValue(std::string_view name);
size_t NamedEntityCount();

// ASCII-only case folding comparison used for encoding names and the sniffer.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);

}  // namespace xmltext
