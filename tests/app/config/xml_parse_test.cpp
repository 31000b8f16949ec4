// Tokenizer, lenient parse with its repairs and result texts, entity
// decoding and escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml_test_support.h"
#include "xml_tokenizer.h"

namespace {

using K = XmlTokenKind;

// A token reduced to values that can be compared. It holds offsets and no view of the text, so a
// list of them stays valid after the tokenized string is gone.
struct Tok {
  K kind;
  uint32_t start;
  uint32_t length;
  // The default lets the expected lists name this value only for tags such as "<a/>".
  bool empty = false;
};

// Collects tokens until EndOfText, which is left out of the result, so an empty text gives an
// empty list.
std::vector<Tok> Tokens(std::u16string_view text) {
  std::vector<Tok> out;
  XmlTokenizer tokenizer(text);
  for (;;) {
    const XmlToken t = tokenizer.NextToken();
    if (t.kind == K::EndOfText) break;
    out.push_back({t.kind, t.start, t.length, t.emptyElement});
  }
  return out;
}

// EXPECT_EQ on two vectors of Tok needs this. It has to stay in the namespace of Tok to be found
// by argument-dependent lookup.
bool operator==(const Tok& a, const Tok& b) {
  return a.kind == b.kind && a.start == b.start && a.length == b.length && a.empty == b.empty;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Without it a
// Tok would be shown as raw bytes.
void PrintTo(const Tok& t, std::ostream* os) {
  *os << "{" << static_cast<int>(t.kind) << ", " << t.start << ", " << t.length << (t.empty ? ", empty}" : "}");
}

// Each token is given as kind, start and length in UTF-16 units. In the first case the start tag
// takes units 0 to 10, the text "t" is unit 11 and the end tag begins at 12. A broken "<" ends
// before the next '<', so "<<a/>" gives an error of length 1 and then a whole tag.
TEST(XmlTokenizer, SplitsMarkupAsTheRulesSay) {
  struct Case {
    const char* text;
    std::vector<Tok> tokens;
  };
  const Case cases[] = {
      // '>' inside a quoted value does not end the tag.
      {R"(<a b="x>y">t</a>)", {{K::StartTag, 0, 11}, {K::Text, 11, 1}, {K::EndTag, 12, 4}}},
      {"<a b='x>y'/>", {{K::StartTag, 0, 12, true}}},
      // A quote that does not follow '=' is an ordinary character.
      {"<a b\"c>", {{K::StartTag, 0, 7}}},
      {"<a/>", {{K::StartTag, 0, 4, true}}},
      {"<a />", {{K::StartTag, 0, 5, true}}},
      // An unquoted value running up to "/>" keeps the '/': not empty.
      {"<a x=1/>", {{K::StartTag, 0, 8}}},
      {"<a x/>", {{K::StartTag, 0, 6}}},
      {"  \r\n<a/>\t", {{K::Whitespace, 0, 4}, {K::StartTag, 4, 4, true}, {K::Whitespace, 8, 1}}},
      // A text token ends after a stray '>' and white space before text is text.
      {" a>b<a/>", {{K::Text, 0, 3}, {K::Text, 3, 1}, {K::StartTag, 4, 4, true}}},
      {"<!-->", {{K::Comment, 0, 5}}},
      {"<!-- a -- b -->x", {{K::Comment, 0, 15}, {K::Text, 15, 1}}},
      {"<?xml version=\"1.0\"?>", {{K::ProcInstr, 0, 21}}},
      {"<?>", {{K::ProcInstr, 0, 3}}},
      {"<![CDATA[<a>]]>", {{K::CData, 0, 15}}},
      {"</a x>", {{K::EndTag, 0, 6}}},
      {"<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e \"<b>\"><!-- > --><?p > ?>]><r/>",
       {{K::DocType, 0, 66}, {K::StartTag, 66, 4, true}}},
      {"< a>", {{K::SyntaxError, 0, 4}}},
      {"<<a/>", {{K::SyntaxError, 0, 1}, {K::StartTag, 1, 4, true}}},
      {"<!x y>z", {{K::SyntaxError, 0, 6}, {K::Text, 6, 1}}},
      {"<a", {{K::SyntaxError, 0, 2}}},
      {"<", {{K::SyntaxError, 0, 1}}},
      {"<!-- x", {{K::SyntaxError, 0, 6}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(U(c.text)), c.tokens) << c.text;
  }
}

TEST(XmlTokenizer, NamesTheUnterminatedToken) {
  struct Case {
    const char* text;
    const char* type;
  };
  const Case cases[] = {
      {"<a b", "start_tag"},   {"<a b='>", "start_tag"},       {"</a", "end_tag"},
      {"<?xml", "processing_instruction"}, {"<!--", "comment"}, {"<![CDATA[x]>", "cdata_section"},
      {"<!DOCTYPE a [<!ENTITY x \">", "document_type"},        {"<!", "tag"},
  };
  for (const Case& c : cases) {
    // The text is a named variable so that it outlives the tokenizer and the token read from it.
    const std::u16string text = U(c.text);
    XmlTokenizer tokenizer(text);
    const XmlToken t = tokenizer.NextToken();
    ASSERT_EQ(t.kind, K::SyntaxError) << c.text;
    // A token may carry several issues and the unterminated one is expected last. This has to be
    // an ASSERT, as a count of 0 would make the index below -1.
    ASSERT_GE(t.issueCount, 1) << c.text;
    const XmlTokenIssue& last = t.issues[t.issueCount - 1];
    EXPECT_STREQ(last.record, "unterminated_tag_syntax") << c.text;
    EXPECT_STREQ(last.type, c.type) << c.text;
  }
}

// resultText is empty for well-formed input, but also for the empty document, which is not well
// formed. The two expectations are therefore independent.
struct ParseCase {
  const char* text;
  bool wellFormed;
  const char* resultText;
};

// In "expecting end tag at offset", the number is one past the '<' of the closing tag that shows
// the element was not ended: in "<a><b></a>" the tag "</a>" starts at 6 and 7 is reported. If the
// text ends first, it is the text length, 3 for "<a>". The offset of a lone end tag is that of its
// '<'.
TEST(XmlParse, ReportsTheFirstProblem) {
  const ParseCase cases[] = {
      {"<a><b></a>", false, "start tag 'b' at offset 3 expecting end tag at offset 7"},
      {"<a>x</b></a>", false, "lone end tag 'b' at offset 4"},
      {"<a/><b/>", false, "root element has sibling"},
      {"<?xml version=\"1.0\"?>\r\n", false, "no root element"},
      {"", false, ""},
      {"word <a/>", true, ""},
      {"<a/> trailing text", true, ""},
      {"< a/>", false, "tag syntax error at offset 0 expecting tag name / ! or ?"},
      {"<r><!x></r>", false, "tag syntax error at offset 3 expecting 'DOCTYPE' [ or -"},
      {"<r><!-x></r>", false, "tag syntax error at offset 3 expecting - to begin comment"},
      {"<r><![x></r>", false, "tag syntax error at offset 3 expecting 'CDATA'"},
      {"<r/><!-- open", false, "unterminated tag at offset 4"},
      {"<r/><![CDATA[open", false, "unterminated tag at offset 4"},
      {"<a>", false, "start tag 'a' at offset 0 expecting end tag at offset 3"},
      {"<r></r", false, "unterminated tag at offset 3"},
      {"<!DOCTYPE r [<!ELEMENT r ANY>]><r/>", true, ""},
      // An error inside the internal subset counts although the DOCTYPE closes.
      {"<!DOCTYPE r [<!x>]><r/>", false, "tag syntax error at offset 13 expecting markup declaration"},
      {"<r a=\"1>2\"/>", true, ""},
      // Two errors: only the first is reported.
      {"<r>< a><!x></r>", false, "tag syntax error at offset 3 expecting tag name / ! or ?"},
      {"<r></x></y></r>", false, "lone end tag 'x' at offset 3"},
      // Offsets count UTF-16 units: the emoji takes two.
      {"<r>\xF0\x9F\x98\x80</x></r>", false, "lone end tag 'x' at offset 5"},
  };
  for (const ParseCase& c : cases) {
    XmlDocument doc;
    // The return value and ParseSucceeded() must agree, so both are compared with the same
    // expectation.
    EXPECT_EQ(doc.SetDocumentText(U(c.text)), c.wellFormed) << c.text;
    EXPECT_EQ(doc.ParseSucceeded(), c.wellFormed) << c.text;
    EXPECT_EQ(N(doc.GetResultText()), c.resultText) << c.text;
  }
}

TEST(XmlParse, KeepsEveryRecordButShowsOneParseText) {
  // "< a>" starts at offset 3 and "<!x>" at 7, which are the offsets in the two records below.
  XmlDocument doc(U("<r>< a><!x></r>"));
  EXPECT_EQ(N(doc.ResultList()),
            R"(<first_tag_syntax offset="3"/><exclamation_tag_syntax offset="7"/>)");
  EXPECT_TRUE(doc.Element(0).flags & XmlElementRecord::DocIllFormed);
  EXPECT_TRUE(doc.Element(1).flags & XmlElementRecord::HasError);
}

TEST(XmlParse, RepairsAnUnendedElementByMovingItsChildrenUp) {
  //                 0    5    10   15   20   25
  XmlDocument doc(U("<a><b><c/>x<d></d></a>"));
  EXPECT_FALSE(doc.ParseSucceeded());
  EXPECT_EQ(N(doc.GetResultText()), "start tag 'b' at offset 3 expecting end tag at offset 19");
  const uint32_t a = doc.Element(0).firstChild;
  ASSERT_EQ(a, 1u);
  // Records are numbered in the order of the start tags: a is 1, b is 2, c is 3 and d is 4.
  const XmlElementRecord& b = doc.Element(2);
  EXPECT_EQ(b.flags & XmlElementRecord::Unended, XmlElementRecord::Unended);
  // An unended element shrinks to its start tag, here the three units of "<b>", and so has neither
  // content nor an end tag.
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(b.endTagLength, 0u);
  EXPECT_EQ(b.firstChild, 0u);
  // a's children are now b, c, d in document order.
  EXPECT_EQ(doc.Element(a).firstChild, 2u);
  EXPECT_EQ(b.nextSibling, 3u);
  EXPECT_EQ(doc.Element(3).nextSibling, 4u);
  EXPECT_EQ(doc.Element(4).nextSibling, 0u);
  // b is now the first child, so its prevSibling names the last one, d.
  EXPECT_EQ(doc.Element(2).prevSibling, 4u);
  EXPECT_EQ(doc.Element(3).prevSibling, 2u);
  for (uint32_t pos : {2u, 3u, 4u}) EXPECT_EQ(doc.Element(pos).parent, a);
  EXPECT_TRUE(doc.Element(2).flags & XmlElementRecord::FirstChild);
  EXPECT_FALSE(doc.Element(3).flags & XmlElementRecord::FirstChild);
  // "</a>" starts at 18 and takes four units, so a ends at 22. The repair of b does not change the
  // length of its parent.
  EXPECT_EQ(doc.Element(a).length, 22);
  EXPECT_EQ(doc.Element(4).length, 7);

  // A syntax error inside an unended element moves its mark to the parent.
  XmlDocument err(U("<a><b>< </a>"));
  EXPECT_TRUE(err.Element(1).flags & XmlElementRecord::HasError);
  EXPECT_FALSE(err.Element(2).flags & XmlElementRecord::HasError);
}

// No end tag closes anything here, so all three elements lose their nesting. That leaves more than
// one element at the top level, which adds the root_has_sibling record after the three others.
TEST(XmlParse, UnendedElementsAtTheEndBecomeTopLevelSiblings) {
  XmlDocument doc(U("<a><b><c>"));
  EXPECT_FALSE(doc.ParseSucceeded());
  // Innermost first; the end of the text is the expected end tag offset.
  EXPECT_EQ(N(doc.ResultList()),
            R"(<unended_start_tag tagname="c" offset="6" offset2="9"/>)"
            R"(<unended_start_tag tagname="b" offset="3" offset2="9"/>)"
            R"(<unended_start_tag tagname="a" offset="0" offset2="9"/>)"
            R"(<root_has_sibling/>)");
  EXPECT_EQ(doc.Element(1).nextSibling, 2u);
  EXPECT_EQ(doc.Element(2).nextSibling, 3u);
  EXPECT_EQ(doc.Element(1).prevSibling, 3u);
  for (uint32_t pos : {1u, 2u, 3u}) EXPECT_EQ(doc.Element(pos).parent, 0u);
}

// Fully expanded, "&c;" would be 10 * 10 * 10 = 1000 letters. Entities declared in the DOCTYPE
// stay in the text as written, while the built-in "&lt;" next to them is still decoded.
TEST(XmlParse, NeverExpandsDocTypeEntities) {
  const std::string laughs =
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><v>&c;</v><w>&lt;&b;</w></r>";
  XmlDocument doc(U(laughs));
  ASSERT_TRUE(doc.ParseSucceeded()) << N(doc.GetResultText());
  ASSERT_TRUE(doc.FindChildElement(u"v"));
  EXPECT_EQ(doc.GetChildText(), u"&c;");
  ASSERT_TRUE(doc.FindChildElement(u"w"));
  EXPECT_EQ(doc.GetChildText(), u"<&b;");
}

TEST(XmlParse, DeepNestingAndLongNamesAreHandledWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::u16string deep;
  for (int i = 0; i < kDepth; ++i) deep += u"<a>";
  // "</b>" matches no open element, so every one of these is a lone end tag and all the elements
  // stay open up to the end of the text.
  for (int i = 0; i < kDepth; ++i) deep += u"</b>";
  XmlDocument doc(deep);
  EXPECT_FALSE(doc.ParseSucceeded());
  // Record 0 is the document, so kDepth elements leave kDepth + 1 as the next free position.
  EXPECT_EQ(doc.NextFreePos(), static_cast<uint32_t>(kDepth + 1));
  // Depth counts from 0 at the outermost element and shows how deep the start tag was met,
  // although these elements are never closed.
  EXPECT_EQ(doc.Element(kDepth).depth, static_cast<uint32_t>(kDepth - 1));
  // The results stop growing at their cap.
  EXPECT_LT(doc.ResultList().size(), XmlDocument::kMaxResultUnits + 100);
  // The 200000 start tags take three units each, so the first "</b>" is at 600000. It is reported
  // ahead of the unended elements, which are known only when the text ends.
  EXPECT_EQ(N(doc.GetResultText()), "lone end tag 'b' at offset 600000");

  // Closed deeply: well formed, each element inside the one before.
  std::u16string nested;
  for (int i = 0; i < kDepth; ++i) nested += u"<e>";
  for (int i = 0; i < kDepth; ++i) nested += u"</e>";
  XmlDocument closed(nested);
  EXPECT_TRUE(closed.ParseSucceeded());
  EXPECT_EQ(closed.Element(kDepth).parent, static_cast<uint32_t>(kDepth - 1));

  // A name of 1048576 units. The end tag adds three more, for "</" and ">".
  const std::u16string name(1 << 20, u'n');
  XmlDocument longName(u"<" + name + u">v</" + name + u">");
  ASSERT_TRUE(longName.ParseSucceeded());
  EXPECT_EQ(longName.TagNameAt(1).size(), name.size());
  EXPECT_EQ(longName.Element(1).endTagLength, name.size() + 3);
  EXPECT_EQ(longName.ElementText(1), u"v");
}

// The limit counts what stands between '&' and ';', including '#' and 'x'. "&#99999999;" is within
// it, with nine characters, but lies above U+10FFFF and is kept as written, as are zero and
// surrogates. In "&&lt;" the first '&' is kept and decoding starts afresh at the second.
TEST(XmlText, DecodesReferencesOfAtMostNineCharacters) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"&lt;&#65;&#x42;&agrave;&Agrave;&unknown;", "<AB\xC3\xA0\xC3\x80&unknown;"},
      {"&#0;", "&#0;"},
      {"&#;&#x;", "&#;&#x;"},
      {"&amp", "&amp"},
      {"&lt", "&lt"},
      {"a & b", "a & b"},
      {"&thetasym;&apos;&quot;&euro;", "\xCF\x91'\"\xE2\x82\xAC"},
      {"&#x0000041;", "A"},             // 9 characters between '&' and ';'
      {"&#x00000041;", "&#x00000041;"},  // 10 characters
      {"&#X42;", "B"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xD800;&#x110000;&#99999999;", "&#xD800;&#x110000;&#99999999;"},
      {"&\xC3\xA9;", "&\xC3\xA9;"},
      {"&&lt;", "&<"},
      {"&LT;&Lt;", "&LT;&Lt;"},
  };
  for (const Case& c : cases) EXPECT_EQ(N(xmltext::DecodeText(U(c.in))), c.out) << c.in;
  EXPECT_EQ(xmltext::NamedEntityCount(), 253u);  // 252 HTML 4.01 names and apos
  // Names are case sensitive: yuml and Yuml are different characters, and "&LT;" above is not
  // decoded at all.
  EXPECT_EQ(xmltext::NamedEntityValue("yuml"), 0xFFu);
  EXPECT_EQ(xmltext::NamedEntityValue("Yuml"), 376u);
  EXPECT_EQ(xmltext::NamedEntityValue("nbsp"), 0xA0u);
  EXPECT_EQ(xmltext::NamedEntityValue("diams"), 9830u);
}

// '<', '>' and '&' are escaped in both modes. The flag adds the two quote characters, which matter
// only inside attribute values.
TEST(XmlText, EscapesMarkupAndQuotesOnlyWhenAsked) {
  EXPECT_EQ(xmltext::EscapeText(u"a<b&c>d'e\"f", false), u"a&lt;b&amp;c&gt;d'e\"f");
  EXPECT_EQ(xmltext::EscapeText(u"a<b&c>d'e\"f", true), u"a&lt;b&amp;c&gt;d&apos;e&quot;f");
}

TEST(XmlText, FindsAttributesInTags) {
  struct Case {
    const char* tag;
    const char* name;
    bool ignoreCase;
    const char* value;  // nullptr: not found
  };
  // Quoted and unquoted values are found, a name without a value is passed over, and "/>" inside
  // quotes is part of the value. A bare '/' that is not in quotes ends the search, so c is not
  // found in "<a/ c=\"3\">".
  const Case cases[] = {
      {R"(<?xml version="1.0" encoding='utf-8'?>)", "encoding", false, "utf-8"},
      {R"(<?xml version="1.0" ENCODING = "x" ?>)", "encoding", true, "x"},
      {R"(<?xml version="1.0" ENCODING="x"?>)", "encoding", false, nullptr},
      {"<a b=1 c=2>", "c", false, "2"},
      {"<a flag c=\"3\">", "c", false, "3"},
      {"<a/ c=\"3\">", "c", false, nullptr},
      {"<a c=\"x/>y\"/>", "c", false, "x/>y"},
  };
  for (const Case& c : cases) {
    const std::u16string tag = U(c.tag);
    xmltext::XmlAttributeSpan span;
    const bool found = xmltext::FindAttribute(tag, U(c.name), c.ignoreCase, &span);
    EXPECT_EQ(found, c.value != nullptr) << c.tag;
    if (found && c.value) {
      // The span holds offsets into the tag and excludes the quotes, so the value is cut from the
      // same string that was searched.
      EXPECT_EQ(N(tag.substr(span.valueStart, span.valueLength)), c.value) << c.tag;
    }
  }
}

}  // namespace
