// Element table and cursor: finding, entering and leaving elements, element
// texts, and inserting elements the way the configuration writer does.
#include <gtest/gtest.h>

#include <string>

#include "xml_test_support.h"

namespace {

// Checks how XmlDocument keeps its table of elements and moves a cursor of three positions,
// parent, current and child, through it. The cursor tests parse a short literal, then find, enter
// and leave elements; each step starts where the last one left the cursor, so the order of the
// calls matters. The insert and attribute tests compare the edited text with the exact characters
// expected and use ExpectSameTableAsFreshParse for the offsets and lengths an edit changes.
// Offsets and lengths count UTF-16 units; positions in the table start at 1, and 0 means no
// element.
const char* const kConfig =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Orvix-2889>\r\n"
    "<Version>v1.0b016</Version>\r\n"
    "<Port_Config>\r\n"
    "<Port_A>\r\n"
    "<Media_Speed>1G</Media_Speed>\r\n"
    "<Duplex>Full</Duplex>\r\n"
    "<Flow_Control>On</Flow_Control>\r\n"
    "</Port_A>\r\n"
    "<Media_waiting>3</Media_waiting>\r\n"
    "</Port_Config>\r\n"
    "</Orvix-2889>\r\n";

// One cursor is carried through the whole test. A search goes on behind the current child, so
// elements must be asked for in document order until ResetCursor starts again.
TEST(XmlCursor, WalksTheTreeForwardOnly) {
  XmlDocument doc(U(kConfig));
  ASSERT_TRUE(doc.ParseSucceeded()) << N(doc.GetResultText());
  EXPECT_EQ(doc.GetResultText(), u"");

  // From the document level, the root becomes current.
  ASSERT_TRUE(doc.FindChildElement(u"Version"));
  EXPECT_EQ(doc.TagNameAt(doc.CurrentPos()), u"Orvix-2889");
  // The root has no element above it, so its parent position is 0.
  EXPECT_EQ(doc.ParentPos(), 0u);
  EXPECT_EQ(doc.GetChildText(), u"v1.0b016");

  // Entering a found group makes it current; its children are searched.
  ASSERT_TRUE(doc.FindChildElement(u"Port_Config"));
  ASSERT_TRUE(doc.EnterElement());
  // Entering moves each position down one level: the root, until now current, becomes the parent,
  // and the child is 0, so the next search begins with the group's first element.
  EXPECT_EQ(doc.TagNameAt(doc.ParentPos()), u"Orvix-2889");
  EXPECT_EQ(doc.TagNameAt(doc.CurrentPos()), u"Port_Config");
  EXPECT_EQ(doc.ChildPos(), 0u);
  ASSERT_TRUE(doc.FindChildElement(u"Port_A"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindChildElement(u"Flow_Control"));
  EXPECT_EQ(doc.GetChildText(), u"On");

  // Duplex stands before Flow_Control: not found, cursor unchanged.
  const uint32_t parent = doc.ParentPos(), current = doc.CurrentPos(), child = doc.ChildPos();
  EXPECT_FALSE(doc.FindChildElement(u"Duplex"));
  EXPECT_EQ(doc.ParentPos(), parent);
  EXPECT_EQ(doc.CurrentPos(), current);
  EXPECT_EQ(doc.ChildPos(), child);
  EXPECT_EQ(doc.GetChildText(), u"On");

  // Out of the group: the group becomes the current child of its parent.
  ASSERT_TRUE(doc.LeaveElement());
  EXPECT_EQ(doc.TagNameAt(doc.ChildPos()), u"Port_A");
  EXPECT_EQ(doc.TagNameAt(doc.CurrentPos()), u"Port_Config");
  // Port_A is the current child again after leaving it, so the search continues behind it and
  // reaches Media_waiting.
  ASSERT_TRUE(doc.FindChildElement(u"Media_waiting"));
  EXPECT_EQ(doc.GetChildText(), u"3");
  ASSERT_TRUE(doc.LeaveElement());
  // The refused call leaves the cursor where it was, with the root still current.
  EXPECT_FALSE(doc.LeaveElement());  // at the top level
  EXPECT_EQ(doc.TagNameAt(doc.CurrentPos()), u"Orvix-2889");

  // A fresh start finds earlier elements again.
  doc.ResetCursor();
  EXPECT_TRUE(doc.FindChildElement(u"Version"));
}

TEST(XmlCursor, MatchesNamesExactly) {
  XmlDocument doc(U("<r><ab/><a x='1'/><A/><a/></r>"));
  ASSERT_TRUE(doc.ParseSucceeded());
  ASSERT_TRUE(doc.FindChildElement(u"a"));
  // "<r>" takes offsets 0 to 2 and "<ab/>" 3 to 7, so the first a starts at 8. It is 10 units long
  // and "<A/>" 4, which puts the last a at 22.
  EXPECT_EQ(doc.Element(doc.ChildPos()).start, 8);  // not "ab"
  EXPECT_TRUE(doc.FindChildElement(u"a"));           // the last a, not A
  EXPECT_EQ(doc.Element(doc.ChildPos()).start, 22);
  doc.ResetCursor();
  EXPECT_TRUE(doc.FindChildElement(u"a x"));  // the name ends at a blank
  EXPECT_EQ(doc.Element(doc.ChildPos()).start, 8);
  // The slash does not cut the name down to an empty one: that would match the A that follows, as
  // the next search does.
  EXPECT_FALSE(doc.FindChildElement(u"/a"));
  EXPECT_TRUE(doc.FindChildElement(u""));  // an empty name matches any element
  EXPECT_EQ(doc.TagNameAt(doc.ChildPos()), u"A");
}

TEST(XmlCursor, EnterWithoutChildLeavesNoCurrentElement) {
  XmlDocument doc(U("<r><g><x>1</x></g></r>"));
  // FindSiblingElement makes r current without choosing a child, which is the state this test
  // needs.
  ASSERT_TRUE(doc.FindSiblingElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());  // no child was current
  EXPECT_EQ(doc.CurrentPos(), 0u);
  // With no current element there is nothing to enter, although r is still the parent.
  EXPECT_FALSE(doc.EnterElement());
  // FindChildElement first makes the level's first element current.
  ASSERT_TRUE(doc.FindChildElement(u"x"));
  EXPECT_EQ(doc.TagNameAt(doc.CurrentPos()), u"g");
  EXPECT_EQ(doc.GetChildText(), u"1");

  XmlDocument empty;
  EXPECT_FALSE(empty.FindChildElement(u"x"));
  EXPECT_FALSE(empty.FindSiblingElement());
  EXPECT_FALSE(empty.LeaveElement());
}

// An element's text is joined from its text and CDATA pieces, skipping comments and processing
// instructions. A child element makes the result empty.
TEST(XmlElementText, ReadsSimpleTextOnly) {
  struct Case {
    const char* doc;
    const char* text;
  };
  // Blanks beside text are kept, so "x " and " y" give two blanks in a row, but pieces of blanks
  // alone around a CDATA section are dropped. References are resolved in text and left as they
  // stand in CDATA.
  const Case cases[] = {
      {"<a>a&amp;b</a>", "a&b"},
      {"<a><b>x</b></a>", ""},
      {"<a/>", ""},
      {"<a></a>", ""},
      {"<a>x<!-- c -->y</a>", "xy"},
      {"<a>x <?pi?> y</a>", "x  y"},
      {"<a> <![CDATA[<&amp;>]]> </a>", "<&amp;>"},
      {"<a>1 &lt; 2 <![CDATA[]]>&gt; 0</a>", "1 < 2 > 0"},
      {"<a>\xF0\x9F\x98\x80 \xC3\xA9</a>", "\xF0\x9F\x98\x80 \xC3\xA9"},
  };
  for (const Case& c : cases) {
    XmlDocument doc(U(c.doc));
    // Position 1 is the root, the first element in the table.
    EXPECT_EQ(N(doc.ElementText(1)), c.text) << c.doc;
  }
  // The a at position 2 has no end tag before "</r>", so its text is not returned.
  XmlDocument unended(U("<r><a>text</r>"));
  EXPECT_EQ(unended.ElementText(2), u"");
}

// InsertElement makes the new element current, so EnterElement straight after it goes into that
// element. LeaveElement makes the group current again, and the next insert lands behind the whole
// group.
TEST(XmlInsert, WritesTheConfigurationFormByteForByte) {
  XmlDocument doc;
  doc.SetDocumentText(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  ASSERT_TRUE(doc.InsertElement(u"Orvix-2889", u""));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"Version", u"v1.0b016"));
  ASSERT_TRUE(doc.InsertElement(u"Port_Config", u""));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"Base_MAC_Address", u"02-5E-C1-21-00-00"));
  ASSERT_TRUE(doc.InsertElement(u"Port_A", u""));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"Media_Speed", u"1G"));
  ASSERT_TRUE(doc.InsertElement(u"Patten", u"0x55AA"));
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.InsertElement(u"Media_waiting", u""));
  ASSERT_TRUE(doc.LeaveElement());
  ASSERT_TRUE(doc.InsertElement(u"Test_Config", u""));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"Test_port_pairs", u"A->B"));
  ASSERT_TRUE(doc.InsertElement(u"Odd", u"<a & b>"));
  ASSERT_TRUE(doc.LeaveElement());

  // Groups are inserted with an empty value and get separate start and end tags once a child goes
  // in; Media_waiting never gets one and stays a single empty tag. In text ">" is escaped as well
  // as "<" and "&".
  EXPECT_EQ(N(doc.DocumentText()),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<Orvix-2889>\r\n"
            "<Version>v1.0b016</Version>\r\n"
            "<Port_Config>\r\n"
            "<Base_MAC_Address>02-5E-C1-21-00-00</Base_MAC_Address>\r\n"
            "<Port_A>\r\n"
            "<Media_Speed>1G</Media_Speed>\r\n"
            "<Patten>0x55AA</Patten>\r\n"
            "</Port_A>\r\n"
            "<Media_waiting/>\r\n"
            "</Port_Config>\r\n"
            "<Test_Config>\r\n"
            "<Test_port_pairs>A-&gt;B</Test_port_pairs>\r\n"
            "<Odd>&lt;a &amp; b&gt;</Odd>\r\n"
            "</Test_Config>\r\n"
            "</Orvix-2889>\r\n");
  // Each insert lengthens the elements around it and moves the text behind it, so a table entry
  // that missed a change would differ here.
  ExpectSameTableAsFreshParse(doc);
  EXPECT_TRUE(doc.ParseSucceeded());

  // Reading back gives the values as written.
  doc.ResetCursor();
  ASSERT_TRUE(doc.FindChildElement(u"Test_Config"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindChildElement(u"Odd"));
  EXPECT_EQ(doc.GetChildText(), u"<a & b>");
}

TEST(XmlInsert, TurnsAnEmptyElementIntoAParent) {
  XmlDocument doc(u"<a/>");
  ASSERT_TRUE(doc.FindSiblingElement(u"a"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"b", u""));
  EXPECT_EQ(doc.DocumentText(), u"<a>\r\n<b/>\r\n</a>");
  // "<a>" and a line end take 5 units, so b starts at 5. With "<b/>" (4), a line end (2) and
  // "</a>" (4) the whole element is 15 units long.
  const XmlElementRecord& a = doc.Element(1);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.length, 15);
  EXPECT_EQ(a.startTagLength, 3u);
  EXPECT_EQ(a.endTagLength, 4u);
  EXPECT_EQ(doc.Element(2).start, 5);
  ExpectSameTableAsFreshParse(doc);

  // A start and end tag with nothing between them give the same layout, and the second insert adds
  // no blank line.
  XmlDocument pair(u"<a></a>");
  ASSERT_TRUE(pair.FindSiblingElement());
  ASSERT_TRUE(pair.EnterElement());
  ASSERT_TRUE(pair.InsertElement(u"b", u""));
  ASSERT_TRUE(pair.InsertElement(u"c", u""));
  EXPECT_EQ(pair.DocumentText(), u"<a>\r\n<b/>\r\n<c/>\r\n</a>");
  ExpectSameTableAsFreshParse(pair);
}

TEST(XmlInsert, AppendsAfterTheCurrentSibling) {
  XmlDocument doc(U("<r>\r\n<b>1</b>\r\n<c><d/></c>\r\n</r>\r\n"));
  ASSERT_TRUE(doc.FindSiblingElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.FindSiblingElement(u"b"));
  // The new element goes behind b, and the line end that already followed b is not doubled.
  ASSERT_TRUE(doc.InsertElement(u"n", u"\xE9\U0001F600"));
  EXPECT_EQ(doc.DocumentText(), u"<r>\r\n<b>1</b>\r\n<n>\xE9\U0001F600</n>\r\n<c><d/></c>\r\n</r>\r\n");
  ExpectSameTableAsFreshParse(doc);
  // The non-BMP character counts two units.
  EXPECT_EQ(doc.Element(doc.CurrentPos()).length, 3 + 3 + 4);

  // Without a current element at a level with children: after the last one.
  doc.ResetCursor();
  ASSERT_TRUE(doc.FindSiblingElement(u"r"));
  ASSERT_TRUE(doc.EnterElement());
  ASSERT_TRUE(doc.InsertElement(u"z", u"9"));
  EXPECT_EQ(doc.DocumentText(),
            u"<r>\r\n<b>1</b>\r\n<n>\xE9\U0001F600</n>\r\n<c><d/></c>\r\n<z>9</z>\r\n</r>\r\n");
  ExpectSameTableAsFreshParse(doc);

  // With NoLineEnd nothing is added around the element.
  XmlDocument list;
  ASSERT_TRUE(list.InsertElement(u"x", u"", XmlDocument::NoLineEnd));
  // The second element follows the first because x became current when it was inserted. Two
  // elements at the top level are accepted here.
  ASSERT_TRUE(list.InsertElement(u"y", u"1", XmlDocument::NoLineEnd));
  EXPECT_EQ(list.DocumentText(), u"<x/><y>1</y>");
}

TEST(XmlAttributes, SetsAndReadsValuesAndMovesTheRest) {
  XmlDocument doc(U("<r><a/><b x='1'>t</b><c/></r>"));
  // The attribute is new, so it goes in before the "/>", and both kinds of quote are escaped in
  // its value. This moves b, which the next call must then find at its new offset.
  ASSERT_TRUE(doc.SetAttributeValue(2, u"m", u"it's <1> & \"2\""));
  // Replacing a value also replaces its quotes: x='1' becomes x="22".
  ASSERT_TRUE(doc.SetAttributeValue(3, u"x", u"22"));
  EXPECT_EQ(N(doc.DocumentText()),
            "<r><a m=\"it&apos;s &lt;1&gt; &amp; &quot;2&quot;\"/><b x=\"22\">t</b><c/></r>");
  std::u16string value;
  ASSERT_TRUE(doc.AttributeValue(2, u"m", &value));
  EXPECT_EQ(value, u"it's <1> & \"2\"");
  // Attribute names are matched with case.
  EXPECT_FALSE(doc.AttributeValue(2, u"M", &value));
  EXPECT_EQ(doc.ElementText(3), u"t");
  ExpectSameTableAsFreshParse(doc);
}

TEST(XmlResults, EmptyTextGivesNoResultAndTheListStopsAtItsCap) {
  XmlDocument doc;
  EXPECT_FALSE(doc.SetDocumentText());
  EXPECT_EQ(doc.GetResultText(), u"");
  EXPECT_FALSE(doc.SetDocumentText(u""));
  EXPECT_EQ(doc.ResultList(), u"");
  EXPECT_FALSE(doc.ParseSucceeded());

  std::u16string many = u"<r>";
  // Every "</x>" is a lone end tag with a result of its own, the first at offset 3, right behind
  // "<r>".
  for (int i = 0; i < 300; ++i) many += u"</x>";
  many += u"</r>";
  XmlDocument noisy(many);
  const std::u16string& list = noisy.ResultList();
  // The list may pass the cap by part of its last entries, so the size is checked against a range.
  // GetResultText still gives the first result.
  EXPECT_GE(list.size(), XmlDocument::kMaxResultUnits);
  EXPECT_LT(list.size(), XmlDocument::kMaxResultUnits + 60);
  EXPECT_EQ(noisy.GetResultText(), u"lone end tag 'x' at offset 3");
}

}  // namespace
