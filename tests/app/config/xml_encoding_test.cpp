// Encoding names, the lenient UTF-8 test, the declared-encoding sniffer and
// the code-page conversions.
#include <gtest/gtest.h>

#include <string>

#include "xml_test_support.h"

namespace {

TEST(XmlEncoding, MapsNamesToCodePages) {
  struct Case {
    const char* name;
    int codePage;
  };
  const Case cases[] = {
      {"", 0},
      {"utf-8", 65001},
      {"UTF-8", 65001},
      {"Utf8", 65001},
      {"ISO-8859-1", 28591},
      {"iso_8859-1:1987", 28591},
      {"latin1", 28591},
      {"Shift_JIS", 932},
      {"windows-1252", 1252},
      {"utf-16", 1200},
      {"UTF-16BE", 1201},
      {"us-ascii", 20127},
      {"_iso-2022-jp$sio", 50222},
      {"x-mac-ce", 10029},
      {"gb18030", 54936},
      {"cp775", 775},
      {"ibm775", 775},
      // EBCDIC 500 names go to IBM code page 500, not to DOS 775.
      {"cp500", 500},
      {"ebcdic-cp-be", 500},
      {"utf-8 ", -1},
      {"klingon", -1},
      {"\xC3\xA9", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlenc::CodePageOf(U(c.name)), c.codePage) << c.name;
  EXPECT_EQ(xmlenc::CodePageOf(std::u16string(99, u'a')), -1);
  EXPECT_EQ(xmlenc::CodePageOf(u"utf-8" + std::u16string(95, u' ')), -1);  // 100 characters
  EXPECT_EQ(xmlenc::CodePageNameCount(), 364u);
}

TEST(XmlEncoding, LenientUtf8TestChecksOnlyTheShapeOfSequences) {
  struct Case {
    std::string bytes;
    bool passes;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", true},      // overlong: the value is not tested
      {"\x80\x80", true},      // bit 6 of the first byte is not tested
      {"\xED\xA0\x80", true},  // a surrogate's encoding passes too
      {"\xE9", false},
      {"\xE9t\xE9", false},
      {"\xC3", false},
      {"\xF8\x88\x80\x80\x80", false},
      {std::string("a\0\xE9", 3), true},  // the test stops at a 0 byte
  };
  for (const Case& c : cases) EXPECT_EQ(xmlenc::IsLenientUtf8(c.bytes), c.passes) << c.bytes;
}

TEST(XmlEncoding, SniffsTheDeclarationOrAnHtmlMetaTag) {
  struct Case {
    const char* text;
    const char* encoding;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "ISO-8859-1"},
      {"<?XML encoding='Shift_JIS'?>", "Shift_JIS"},
      {"<?xml version=\"1.0\"?><r/>", ""},
      {" <?xml version=\"1.0\" encoding=\"latin1\"?>", ""},  // not at offset 0
      {"<r encoding=\"latin1\"/>", ""},
      {"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">",
       "windows-1251"},
      {"<HTML><title>x</title><META HTTP-EQUIV='content-type' CONTENT='text/html;CharSet = koi8-r'>",
       "koi8-r"},
      {"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=koi8-r\">", ""},
      {"<html><meta name=\"x\" content=\"charset=koi8-r\"><meta http-equiv=\"Content-Type\" "
       "content=\"text/html\"><meta http-equiv=\"Content-Type\" content=\"charset=koi8-r\">",
       ""},
      {"<html>< bad><meta http-equiv=\"Content-Type\" content=\"charset=koi8-r\">", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(N(xmlenc::SniffEncoding(U(c.text))), c.encoding) << c.text;
}

TEST(XmlEncoding, ConvertsThroughCodePagesAndReportsLosses) {
  std::u16string text;
  EXPECT_FALSE(xmlenc::DecodeBytes(1252, "\x80\xE9", text));
  EXPECT_EQ(text, u"\u20AC\u00E9");

  std::string bytes;
  EXPECT_TRUE(xmlenc::EncodeText(28591, u"\u00E9\u20AC\U0001F600x", bytes));
  EXPECT_EQ(bytes, "\xE9??x");  // one default character per character, pairs included

  bytes.clear();
  EXPECT_FALSE(xmlenc::EncodeText(932, u"\u65E5\u672C", bytes));
  EXPECT_EQ(bytes, "\x93\xFA\x96\x7B");
  text.clear();
  EXPECT_FALSE(xmlenc::DecodeBytes(932, bytes, text));
  EXPECT_EQ(text, u"\u65E5\u672C");

  // Invalid UTF-8 becomes U+FFFD and is reported; a lone surrogate too.
  text.clear();
  EXPECT_TRUE(xmlenc::DecodeBytes(65001, "a\xE9" "b\xF0\x9F", text));
  EXPECT_EQ(text, u"a\uFFFDb\uFFFD");
  bytes.clear();
  EXPECT_TRUE(xmlenc::EncodeText(65001, std::u16string(1, char16_t(0xD800)) + u"x", bytes));
  EXPECT_EQ(bytes, "\xEF\xBF\xBDx");

  // 0 and unknown code pages are the system's: UTF-8.
  text.clear();
  EXPECT_FALSE(xmlenc::DecodeBytes(0, "\xC3\xA9", text));
  EXPECT_EQ(text, u"\u00E9");
  text.clear();
  EXPECT_FALSE(xmlenc::DecodeBytes(-1, "\xC3\xA9", text));
  EXPECT_EQ(text, u"\u00E9");

  // Stateful encodings end in their initial state.
  bytes.clear();
  EXPECT_FALSE(xmlenc::EncodeText(50220, u"\u65E5a", bytes));
  EXPECT_EQ(bytes, "\x1B$BF|\x1B(Ba");

  EXPECT_TRUE(xmlenc::IsNoLossCodePage(65001));
  EXPECT_TRUE(xmlenc::IsNoLossCodePage(57005));
  EXPECT_FALSE(xmlenc::IsNoLossCodePage(28591));
}

}  // namespace
