// libFuzzer target: a document loaded from arbitrary file bytes, then read
// with the cursor, edited and saved again. Any inconsistency traps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xml_document.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Record 0 stands for the whole document, so its length is the text size in UTF-16 units. The
// elements are records 1 up to NextFreePos() - 1, and 0 in a link field means there is none.
void CheckTable(const XmlDocument& doc) {
  const auto size = static_cast<int64_t>(doc.DocumentText().size());
  Check(doc.Element(0).length == size);
  for (uint32_t pos = 1; pos < doc.NextFreePos(); ++pos) {
    const XmlElementRecord& e = doc.Element(pos);
    Check(e.start >= 0 && e.length > 0 && e.End() <= size);
    Check(doc.DocumentText()[static_cast<size_t>(e.start)] == u'<');
    Check(e.startTagLength >= 2 && e.startTagLength + e.endTagLength <= static_cast<uint32_t>(e.length));
    Check(doc.DocumentText()[static_cast<size_t>(e.start) + e.startTagLength - 1] == u'>');
    Check(e.parent < doc.NextFreePos() && e.nextSibling < doc.NextFreePos());
    const XmlElementRecord& parent = doc.Element(e.parent);
    Check(parent.firstChild != 0);
    // The FirstChild flag must be set on exactly the record that the parent's firstChild names.
    Check(((e.flags & XmlElementRecord::FirstChild) != 0) == (parent.firstChild == pos));
    if (e.nextSibling != 0) {
      Check(doc.Element(e.nextSibling).prevSibling == pos);
      Check(doc.Element(e.nextSibling).start >= e.End());
    } else {
      // The last sibling has no nextSibling. The first child's prevSibling points back to it
      // instead, so an only child points to itself.
      Check(doc.Element(parent.firstChild).prevSibling == pos);
    }
    if (e.parent != 0) Check(e.start > parent.start && e.End() <= parent.End());
  }
}

void Walk(XmlDocument& doc) {
  doc.ResetCursor();
  int steps = 0;
  // Depth-first over the cursor, bounded so that deep input stays cheap.
  while (steps++ < 2000) {
    if (doc.FindChildElement()) {
      (void)doc.GetChildText();
      // steps is already 1 in the first pass, so elements are entered at steps 3, 6, 9 and so on,
      // while the other steps move on among siblings.
      if (steps % 3 == 0) doc.EnterElement();
      continue;
    }
    if (!doc.LeaveElement()) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  XmlDocument doc;
  const bool wellFormed = doc.LoadBytes(bytes);
  Check(wellFormed == doc.ParseSucceeded());
  (void)doc.GetResultText();
  CheckTable(doc);
  for (uint32_t pos = 1; pos < doc.NextFreePos() && pos < 512; ++pos) {
    (void)doc.ElementText(pos);
    (void)doc.TagNameAt(pos);
    std::u16string value;
    doc.AttributeValue(pos, u"encoding", &value);
  }
  Walk(doc);

  // Edit where the cursor stands and where the first element is.
  doc.ResetCursor();
  if (doc.FindChildElement()) {
    doc.EnterElement();
    // The value holds all five characters that have a predefined XML entity, so the saved text
    // depends on escaping.
    doc.InsertElement(u"Added", u"<&>'\"");
    doc.InsertElement(u"Empty", u"");
  }
  if (doc.NextFreePos() > 1) doc.SetAttributeValue(1, u"attr", u"v\"al'ue");
  CheckTable(doc);

  std::string saved;
  doc.SaveBytes(saved);
  (void)doc.GetResultText();
  XmlDocument again;
  again.LoadBytes(saved);
  // Only the table is checked, not the result of LoadBytes, because ill-formed input may still be
  // ill formed after the edits.
  CheckTable(again);
  return 0;
}
