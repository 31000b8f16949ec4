// Small helpers for the XML document tests: UTF-8 literals to UTF-16 and the
// structure checks that compare an edited table with a fresh parse.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "xml_document.h"
#include "xml_encoding.h"

inline std::u16string U(std::string_view utf8) { return xmlenc::Utf8ToUtf16(utf8); }
inline std::string N(std::u16string_view text) { return xmlenc::Utf16ToUtf8(text); }

// Every element record of `edited` equals the record a fresh parse of its
// text gives: the edits kept offsets, lengths and links right.
inline void ExpectSameTableAsFreshParse(const XmlDocument& edited) {
  XmlDocument fresh(edited.DocumentText());
  ASSERT_TRUE(fresh.ParseSucceeded()) << N(fresh.GetResultText());
  ASSERT_EQ(fresh.NextFreePos(), edited.NextFreePos());
  // Records are numbered in insertion order in `edited` and in document
  // order in `fresh`: match them by start offset.
  for (uint32_t e = 1; e < edited.NextFreePos(); ++e) {
    const XmlElementRecord& a = edited.Element(e);
    uint32_t f = 1;
    while (f < fresh.NextFreePos() && fresh.Element(f).start != a.start) ++f;
    ASSERT_LT(f, fresh.NextFreePos()) << "no element at " << a.start;
    const XmlElementRecord& b = fresh.Element(f);
    EXPECT_EQ(a.length, b.length) << "at " << a.start;
    EXPECT_EQ(a.startTagLength, b.startTagLength) << "at " << a.start;
    EXPECT_EQ(a.endTagLength, b.endTagLength) << "at " << a.start;
    EXPECT_EQ(a.depth, b.depth) << "at " << a.start;
    EXPECT_EQ(a.flags, b.flags) << "at " << a.start;
    auto startOf = [](const XmlDocument& d, uint32_t pos) { return pos == 0 ? -1 : d.Element(pos).start; };
    EXPECT_EQ(startOf(edited, a.parent), startOf(fresh, b.parent)) << "at " << a.start;
    EXPECT_EQ(startOf(edited, a.firstChild), startOf(fresh, b.firstChild)) << "at " << a.start;
    EXPECT_EQ(startOf(edited, a.nextSibling), startOf(fresh, b.nextSibling)) << "at " << a.start;
    EXPECT_EQ(startOf(edited, a.prevSibling), startOf(fresh, b.prevSibling)) << "at " << a.start;
  }
  EXPECT_EQ(edited.Element(0).length, fresh.Element(0).length);
}
