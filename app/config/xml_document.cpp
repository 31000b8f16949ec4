/*
 * Parses UTF-16 XML into a flat table of element records that hold offsets into the text instead
 * of copies, and then searches and edits the two together. Record 0 stands for the document, so
 * index 0 also means "none" in links and in the cursor. The cursor is a parent, current and child
 * index; the find, enter and leave calls move it, and an insert takes its place from it. An edit
 * splices the text and then shifts the affected records, without parsing again. Problems are
 * collected as small XML elements in a result string, which is itself read back through a second
 * document.
 */
#include "xml_document.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "xml_encoding.h"

namespace {

std::u16string Decimal(int64_t value) { return xmlenc::AsciiToUtf16(std::to_string(value)); }

// Ends a tag name both when a name is cut out of the text and when one is compared. A colon is not
// in the set, so a prefixed name such as "a:b" counts as one name.
bool IsTagNameDelimiter(char16_t c) {
  switch (c) {
    case u' ': case u'\t': case u'\r': case u'\n': case u'<': case u'>': case u'=':
    case u'\\': case u'/': case u'?': case u'!': case u'"': case u'\'': case u';':
      return true;
    default:
      return false;
  }
}

// Record names whose texts count once: only the first of them is shown.
bool IsParseRecord(std::u16string_view name) {
  return name == u"root_has_sibling" || name == u"no_root_element" || name == u"lone_end_tag" ||
         name == u"unended_start_tag" || name == u"first_tag_syntax" ||
         name == u"exclamation_tag_syntax" || name == u"doctype_tag_syntax" ||
         name == u"comment_tag_syntax" || name == u"cdata_section_syntax" ||
         name == u"unterminated_tag_syntax";
}

}  // namespace

// ---------------------------------------------------------------- table

void XmlElementTable::Reset(size_t expected) {
  // Clearing before the resize makes record 0 anew, so no flags or links of the previous parse
  // survive, while the memory is kept for reuse.
  records_.clear();
  records_.reserve(expected);
  records_.resize(1);
}

// Grows by half when full, for example from 8 records to room for 13. Growth moves the records, so
// a reference taken before this call must not be used after it.
uint32_t XmlElementTable::Add() {
  if (records_.size() == records_.capacity()) records_.reserve(records_.size() + records_.size() / 2 + 1);
  records_.emplace_back();
  return static_cast<uint32_t>(records_.size() - 1);
}

// The swap gives the memory back, which clear() would not do. Record 0 is made again at once
// because the other methods index it without asking.
void XmlElementTable::Release() {
  std::vector<XmlElementRecord>().swap(records_);
  records_.resize(1);
}

// ---------------------------------------------------------------- document

XmlDocument::XmlDocument() { SetDocumentText(); }

XmlDocument::XmlDocument(std::u16string_view text) { SetDocumentText(text); }

bool XmlDocument::SetDocumentText() {
  table_.Release();
  return SetDocumentText(std::u16string_view{});
}

// The results are emptied here because parsing only appends to them.
bool XmlDocument::SetDocumentText(std::u16string_view text) {
  docText_.assign(text);
  resultText_.clear();
  return ParseDocument();
}

// Leaves the collected results in place, unlike setting a new text.
void XmlDocument::ClearDocument() {
  docText_.clear();
  table_.Release();
  nextFreePos_ = 1;
  ResetCursor();
}

void XmlDocument::ResetCursor() {
  parentPos_ = currentPos_ = childPos_ = 0;
  currentIsElement_ = 0;
}

// Requires exactly one top-level element and no ill-formed mark. It reads the live links, so
// inserting a second top-level element turns the answer to false, while no edit removes the mark.
bool XmlDocument::ParseSucceeded() const {
  if (nextFreePos_ <= 1) return false;
  const XmlElementRecord& doc = table_[0];
  if (doc.flags & XmlElementRecord::DocIllFormed) return false;
  return doc.firstChild != 0 && table_[doc.firstChild].nextSibling == 0;
}

// ---------------------------------------------------------------- parsing

struct XmlDocument::OpenElement {
  uint32_t pos;
  // A view into the document text, valid because the text does not change during a parse.
  std::u16string_view name;
};

// Appends in constant time without a separate last-child field: the first child's prevSibling
// points to the last child. For children A, B, C the links back are A to C, B to A and C to B, and
// a lone child points to itself. FirstChild marks the element whose link wraps around like this.
void XmlDocument::AppendChild(uint32_t parent, uint32_t pos) {
  XmlElementRecord& p = table_[parent];
  XmlElementRecord& e = table_[pos];
  e.parent = parent;
  e.nextSibling = 0;
  if (p.firstChild == 0) {
    p.firstChild = pos;
    e.flags |= XmlElementRecord::FirstChild;
    e.prevSibling = pos;
    return;
  }
  XmlElementRecord& first = table_[p.firstChild];
  const uint32_t last = first.prevSibling;
  table_[last].nextSibling = pos;
  e.prevSibling = last;
  first.prevSibling = pos;
}

void XmlDocument::AddTokenIssues(const XmlToken& token) {
  for (int i = 0; i < token.issueCount; ++i) {
    const XmlTokenIssue& issue = token.issues[i];
    std::vector<Attr> attrs;
    if (issue.type) attrs.push_back({"type", xmlenc::AsciiToUtf16(issue.type)});
    attrs.push_back({"offset", Decimal(issue.offset)});
    AddResult(issue.record, std::move(attrs));
  }
}

// Makes one pass over the tokens, with `parent` following the innermost open element. An
// ill-formed text still leaves a usable table; only the return value and the results tell of the
// problem. An empty text returns false without adding a result.
bool XmlDocument::ParseDocument() {
  ResetCursor();
  nextFreePos_ = 1;
  // A first guess of one element per 64 units plus 8, so 6400 units reserve 108 records; a denser
  // text just makes the table grow.
  table_.Reset(docText_.size() / 64 + 8);
  if (docText_.empty()) return false;
  if (docText_.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1)) {
    AddResult("no_root_element");  // beyond what offsets can address
    return false;
  }

  std::vector<OpenElement> open;
  open.reserve(7);
  // Stack indices of the open elements by name, so that an end tag finds its
  // element without walking a deep stack.
  std::unordered_map<std::u16string_view, std::vector<uint32_t>> openByName;
  uint32_t parent = 0;
  uint32_t root = 0;
  const std::u16string_view text = docText_;
  XmlTokenizer tokenizer(text);

  // Reads the names from the stack, so it must run before the stack is cut. Erasing a list that
  // became empty means a name found in the map always has at least one open element.
  auto popNames = [&](size_t from) {
    for (size_t k = open.size(); k-- > from;) {
      auto it = openByName.find(open[k].name);
      it->second.pop_back();
      if (it->second.empty()) openByName.erase(it);
    }
  };
  // With no element open, `where` is 0 and both flags land on the document record.
  auto markError = [&](uint32_t where) {
    table_[0].flags |= XmlElementRecord::DocIllFormed;
    table_[where].flags |= XmlElementRecord::HasError;
  };

  for (;;) {
    const XmlToken token = tokenizer.NextToken();
    if (token.kind == XmlTokenKind::EndOfText) break;
    switch (token.kind) {
      case XmlTokenKind::StartTag: {
        const uint32_t pos = table_.Add();
        XmlElementRecord& e = table_[pos];
        e.start = static_cast<int32_t>(token.start);
        e.startTagLength = token.length;
        // Covers the start tag alone for now. This is final for an empty element; an end tag
        // extends it later.
        e.length = static_cast<int32_t>(token.length);
        e.depth = static_cast<uint32_t>(open.size());
        AppendChild(parent, pos);
        if (root == 0) root = pos;
        // An empty element is never pushed, so the next element becomes its sibling rather than
        // its child.
        if (!token.emptyElement) {
          const std::u16string_view name = text.substr(token.nameStart, token.nameLength);
          openByName[name].push_back(static_cast<uint32_t>(open.size()));
          open.push_back({pos, name});
          parent = pos;
        }
        break;
      }
      case XmlTokenKind::EndTag: {
        const std::u16string_view name = text.substr(token.nameStart, token.nameLength);
        const auto it = openByName.find(name);
        // No open element has this name, so nothing is closed and `parent` stays as it is.
        if (it == openByName.end()) {
          markError(parent);
          AddResult("lone_end_tag", {{"tagname", std::u16string(name)}, {"offset", Decimal(token.start)}});
          break;
        }
        // Picks the innermost open element of that name. In "<a><b><c></b>" the stack is a, b, c
        // and the index is 1: c is closed as unended, b gets its end tag, and a becomes the parent
        // again.
        const size_t index = it->second.back();
        if (index + 1 < open.size()) CloseUnended(open, index + 1, token.start + 1);
        const uint32_t pos = open[index].pos;
        XmlElementRecord& e = table_[pos];
        // Runs from the "<" of the start tag through the ">" of the end tag; "<a>x</a>" gets
        // length 8 with tag lengths 3 and 4.
        e.length = static_cast<int32_t>(token.End()) - e.start;
        e.endTagLength = token.length;
        parent = e.parent;
        popNames(index);
        open.resize(index);
        break;
      }
      case XmlTokenKind::SyntaxError:
        markError(parent);
        AddTokenIssues(token);
        break;
      case XmlTokenKind::DocType:
        // A broken internal subset makes the document ill formed too, even
        // when the DOCTYPE itself is closed.
        if (token.issueCount > 0) {
          markError(parent);
          AddTokenIssues(token);
        }
        break;
      default:
        break;  // text, white space, CDATA, comments, processing instructions
    }
  }
  // Whatever is still open at the end of the text is unended. The name map needs no update since
  // it is not used again.
  if (!open.empty()) CloseUnended(open, 0, static_cast<uint32_t>(docText_.size()));

  table_[0].length = static_cast<int32_t>(docText_.size());
  nextFreePos_ = table_.Count();
  if (root == 0) {
    AddResult("no_root_element");
  } else if (table_[root].nextSibling != 0) {
    AddResult("root_has_sibling");
  }
  ResetCursor();
  return ParseSucceeded();
}

// Closes open[from..] as start-tag-only elements whose children move up to
// the enclosing element. The records are written innermost first; the
// children are moved outermost first, each list once, which gives the same
// order as moving them element by element.
void XmlDocument::CloseUnended(std::vector<OpenElement>& open, size_t from, uint32_t offset2) {
  // Every element closed here ends up directly below this one. It is read first, since the loops
  // below rewrite parents.
  const uint32_t outer = table_[open[from].pos].parent;
  bool hadError = false;
  table_[0].flags |= XmlElementRecord::DocIllFormed;
  for (size_t k = open.size(); k-- > from;) {
    XmlElementRecord& e = table_[open[k].pos];
    e.flags |= XmlElementRecord::Unended;
    e.length = static_cast<int32_t>(e.startTagLength);
    e.endTagLength = 0;
    // The element keeps only its start tag, so an error found in its content is handed to the
    // enclosing element at the end.
    if (e.flags & XmlElementRecord::HasError) {
      hadError = true;
      e.flags &= ~XmlElementRecord::HasError;
    }
    AddResult("unended_start_tag", {{"tagname", std::u16string(open[k].name)},
                                    {"offset", Decimal(e.start)},
                                    {"offset2", Decimal(offset2)}});
  }
  // For "<b><d/><c><e/>" with b and c unended, the first round puts d and c after b and the second
  // puts e after c, giving the siblings b, d, c, e in document order.
  for (size_t k = from; k < open.size(); ++k) {
    XmlElementRecord& e = table_[open[k].pos];
    const uint32_t firstMoved = e.firstChild;
    if (firstMoved == 0) continue;
    e.firstChild = 0;
    XmlElementRecord& moved = table_[firstMoved];
    // Must be read before moved.prevSibling is overwritten: as a first child, `moved` still points
    // to the last element of its list, which becomes the last child of `outer`.
    const uint32_t lastMoved = moved.prevSibling;
    moved.flags &= ~XmlElementRecord::FirstChild;
    XmlElementRecord& first = table_[table_[outer].firstChild];
    const uint32_t last = first.prevSibling;  // the element being closed
    table_[last].nextSibling = firstMoved;
    moved.prevSibling = last;
    first.prevSibling = lastMoved;
    for (uint32_t c = firstMoved; c != 0; c = table_[c].nextSibling) table_[c].parent = outer;
  }
  if (hadError) table_[outer].flags |= XmlElementRecord::HasError;
}

// ---------------------------------------------------------------- reading

std::u16string XmlDocument::TagNameAt(uint32_t pos) const {
  // The name is read from the text each time, so the record needs no copy that an edit would have
  // to update. The document record and an index out of range give an empty name.
  if (pos == 0 || pos >= nextFreePos_) return u"";
  const XmlElementRecord& e = table_[pos];
  size_t i = static_cast<size_t>(e.start) + 1;
  const size_t begin = i;
  while (i < docText_.size() && !IsTagNameDelimiter(docText_[i])) ++i;
  return docText_.substr(begin, i - begin);
}

bool XmlDocument::NameMatches(uint32_t pos, std::u16string_view name) const {
  // An empty name matches every element. Otherwise only the part before a space, "=", "/" or
  // bracket counts, so "item[2]" is compared as "item" and the number has no effect. The caller
  // must pass a valid element index.
  if (name.empty()) return true;
  if (name[0] == u'/') return false;
  size_t end = 0;
  while (end < name.size() && name[end] != u' ' && name[end] != u'=' && name[end] != u'/' &&
         name[end] != u'[' && name[end] != u']')
    ++end;
  const std::u16string_view wanted = name.substr(0, end);
  if (wanted.empty()) return false;
  const size_t at = static_cast<size_t>(table_[pos].start) + 1;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (at + i >= docText_.size() || docText_[at + i] != wanted[i] || IsTagNameDelimiter(wanted[i]))
      return false;
  }
  // The name in the text must end here too, or "port" would match an element called "ports".
  const size_t after = at + wanted.size();
  return after >= docText_.size() || IsTagNameDelimiter(docText_[after]);
}

bool XmlDocument::FindSiblingElement(std::u16string_view name) {
  if (nextFreePos_ <= 1) return false;
  // Continues after the current element, or starts at the parent's first child when there is none,
  // so repeated calls visit all matches in order. A failed search leaves the cursor where it was.
  uint32_t candidate = currentPos_ != 0 ? table_[currentPos_].nextSibling : table_[parentPos_].firstChild;
  for (; candidate != 0; candidate = table_[candidate].nextSibling) {
    if (!NameMatches(candidate, name)) continue;
    currentPos_ = candidate;
    parentPos_ = table_[candidate].parent;
    childPos_ = 0;
    currentIsElement_ = 1;
    return true;
  }
  return false;
}

bool XmlDocument::FindChildElement(std::u16string_view name) {
  // With no current element the first one after the cursor is taken, and it stays current even
  // when the child search then fails.
  if (currentPos_ == 0 && !FindSiblingElement()) return false;
  // Resumes after the child found last, so a caller can loop over children of the same name; to
  // reach an earlier child the cursor has to be set back first.
  uint32_t candidate = childPos_ != 0 ? table_[childPos_].nextSibling : table_[currentPos_].firstChild;
  for (; candidate != 0; candidate = table_[candidate].nextSibling) {
    if (!NameMatches(candidate, name)) continue;
    childPos_ = candidate;
    currentPos_ = table_[candidate].parent;
    parentPos_ = table_[currentPos_].parent;
    currentIsElement_ = 1;
    return true;
  }
  return false;
}

bool XmlDocument::EnterElement() {
  if (currentPos_ == 0) return false;
  // The child becomes the current element. If no child was selected, current is 0 and the next
  // sibling search begins with the first child of the element entered.
  parentPos_ = currentPos_;
  currentPos_ = childPos_;
  childPos_ = 0;
  currentIsElement_ = currentPos_ != 0 ? 1 : 0;
  return true;
}

bool XmlDocument::LeaveElement() {
  if (parentPos_ == 0) return false;
  // The position inside is kept as the child, so the next child search goes on after it.
  childPos_ = currentPos_;
  currentPos_ = parentPos_;
  parentPos_ = table_[parentPos_].parent;
  currentIsElement_ = 1;
  return true;
}

std::u16string XmlDocument::GetChildText() const { return ElementText(childPos_); }

std::u16string XmlDocument::ElementText(uint32_t pos) const {
  if (pos == 0 || pos >= nextFreePos_) return u"";
  const XmlElementRecord& e = table_[pos];
  // An element without an end tag has no content, and one with child elements gives an empty
  // string rather than the text between them.
  if (e.endTagLength == 0 || e.startTagLength >= static_cast<uint32_t>(e.length) || e.firstChild != 0)
    return u"";
  const size_t from = static_cast<size_t>(e.start) + e.startTagLength;
  const size_t to = static_cast<size_t>(e.End()) - e.endTagLength;
  if (to <= from) return u"";
  const std::u16string_view content = std::u16string_view(docText_).substr(from, to - from);
  // Without a "<" there can be no CDATA section or comment, so the content is one run of text and
  // needs no tokenizer.
  if (content.find(u'<') == std::u16string_view::npos) return xmltext::DecodeText(content);
  std::u16string out;
  XmlTokenizer tokenizer(content);
  for (;;) {
    const XmlToken token = tokenizer.NextToken();
    if (token.kind == XmlTokenKind::EndOfText) break;
    if (token.kind == XmlTokenKind::Text) {
      out += xmltext::DecodeText(content.substr(token.start, token.length));
    } else if (token.kind == XmlTokenKind::CData && token.length >= 12) {
      // CDATA is copied without decoding: for "<![CDATA[a&b]]>", 15 units long, this takes 3 units
      // from position 9, "a&b".
      out += content.substr(token.start + 9, token.length - 12);  // "<![CDATA[" ... "]]>"
    }
  }
  return out;
}

// `value` may be null to test only for presence. When the attribute is absent, `value` is left
// untouched.
bool XmlDocument::AttributeValue(uint32_t pos, std::u16string_view name, std::u16string* value) const {
  if (pos == 0 || pos >= nextFreePos_) return false;
  const XmlElementRecord& e = table_[pos];
  const std::u16string_view tag = std::u16string_view(docText_).substr(e.start, e.startTagLength);
  xmltext::XmlAttributeSpan span;
  if (!xmltext::FindAttribute(tag, name, false, &span)) return false;
  if (value) *value = xmltext::DecodeText(tag.substr(span.valueStart, span.valueLength));
  return true;
}

// ---------------------------------------------------------------- editing

void XmlDocument::ReplaceText(size_t offset, size_t count, std::u16string_view text) {
  // Changes the text alone; the records are out of step until ShiftOffsets has run. The spare
  // room, 628 units for a new length of 1000, keeps a series of edits from copying the whole text
  // each time.
  const size_t newLength = docText_.size() - count + text.size();
  if (newLength > docText_.capacity()) docText_.reserve(newLength + newLength / 2 + 128);
  docText_.replace(offset, count, text);
}

// Moves every element that starts at or after the change point and grows
// every element that encloses it; `except` is the element just written.
void XmlDocument::ShiftOffsets(uint32_t except, size_t changeAt, int64_t delta) {
  const auto at = static_cast<int64_t>(changeAt);
  table_[0].length = static_cast<int32_t>(table_[0].length + delta);
  for (uint32_t pos = 1; pos < nextFreePos_; ++pos) {
    if (pos == except) continue;
    XmlElementRecord& e = table_[pos];
    // An element starting exactly at the change moves, and one ending exactly there stays as it
    // is. With 4 units inserted at offset 4 of "<a/><b/>", a is untouched and b starts at 8.
    if (e.start >= at) {
      e.start = static_cast<int32_t>(e.start + delta);
    } else if (e.End() > at) {
      e.length = static_cast<int32_t>(e.length + delta);
    }
  }
}

bool XmlDocument::InsertElement(std::u16string_view name, std::u16string_view value, uint32_t options) {
  // The new element goes after the current one, or becomes the last child of the parent when there
  // is no current one. An empty value gives a self-closing element.
  const bool lineEnd = !(options & NoLineEnd);
  const uint32_t parent = parentPos_;
  uint32_t before = currentPos_;
  // A copy, because adding a record can move the table and the offsets from before the edit are
  // needed below.
  const XmlElementRecord p = table_[parent];
  // An unended element has no end tag length either, so only the "/" before the ">" tells the two
  // apart.
  const bool parentSelfClosing = parent != 0 && p.endTagLength == 0 && p.startTagLength >= 2 &&
                                 docText_[p.start + p.startTagLength - 2] == u'/';
  if (parent != 0 && p.endTagLength == 0 && !parentSelfClosing) return false;  // an unended element
  const bool parentEmptyContent =
      parent != 0 && p.endTagLength != 0 && p.startTagLength + p.endTagLength == static_cast<uint32_t>(p.length);

  std::u16string element;
  uint32_t startTag, endTag;
  if (!value.empty()) {
    element = u"<" + std::u16string(name) + u">" + xmltext::EscapeText(value, false) + u"</" + std::u16string(name) + u">";
    startTag = static_cast<uint32_t>(name.size() + 2);
    endTag = static_cast<uint32_t>(name.size() + 3);
  } else {
    element = u"<" + std::u16string(name) + u"/>";
    startTag = static_cast<uint32_t>(name.size() + 3);
    endTag = 0;
  }
  // Taken before the line end is added, so the line end belongs to the parent's content and not to
  // the element.
  const auto elementLength = static_cast<int32_t>(element.size());

  size_t offset;
  if (before != 0) {
    offset = static_cast<size_t>(table_[before].End());
  } else {
    offset = parent == 0 ? docText_.size() : static_cast<size_t>(p.End()) - p.endTagLength;
    before = p.firstChild != 0 ? table_[p.firstChild].prevSibling : 0;
  }
  if (lineEnd && !parentSelfClosing) {
    // Steps over white space up to the next tag or the end of the text, so the new element starts
    // after the existing line break. If other text follows, the offset stays directly behind the
    // previous element.
    size_t j = offset;
    while (j < docText_.size() && xmltext::IsXmlSpace(docText_[j])) ++j;
    if (j == docText_.size() || docText_[j] == u'<') offset = j;
  }
  if (lineEnd) element += u"\r\n";

  std::u16string inserted;
  size_t insertAt, removed = 0, elementStart;
  if (parentSelfClosing) {
    const std::u16string parentName = TagNameAt(parent);
    // The "/" is replaced and the old ">" is left to close the new end tag. Without line ends,
    // "<p/>" becomes "<p><c/></p>".
    insertAt = static_cast<size_t>(p.start) + p.startTagLength - 2;  // the '/' of "/>"
    removed = 1;
    inserted = u">" + std::u16string(lineEnd ? u"\r\n" : u"") + element + u"</" + parentName;
    elementStart = insertAt + 1 + (lineEnd ? 2 : 0);
  } else if (parentEmptyContent) {
    insertAt = static_cast<size_t>(p.start) + p.startTagLength;
    inserted = std::u16string(lineEnd ? u"\r\n" : u"") + element;
    elementStart = insertAt + (lineEnd ? 2 : 0);
  } else {
    insertAt = offset;
    inserted = element;
    elementStart = offset;
  }
  // Checked before anything is changed, so a refused insert leaves text, table and cursor as they
  // were.
  if (docText_.size() - removed + inserted.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - 1))
    return false;

  const uint32_t pos = table_.Add();
  // Raised before the shift, whose loop covers the new record too and has to skip it because its
  // offsets are not set yet.
  nextFreePos_ = table_.Count();
  ReplaceText(insertAt, removed, inserted);
  ShiftOffsets(pos, insertAt, static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed));
  if (parentSelfClosing) {
    XmlElementRecord& pr = table_[parent];
    // Dropping the "/" shortens the start tag: "<p/>" goes from 4 to 3 units, and its new end tag
    // "</p>" has 1 + 3.
    pr.startTagLength -= 1;
    pr.endTagLength = static_cast<uint32_t>(TagNameAt(parent).size() + 3);
  }

  XmlElementRecord& e = table_[pos];
  e.start = static_cast<int32_t>(elementStart);
  e.length = elementLength;
  e.startTagLength = startTag;
  e.endTagLength = endTag;
  e.firstChild = 0;
  e.flags = 0;
  e.parent = parent;
  e.depth = parent != 0 ? table_[parent].depth + 1 : 0;
  if (before != 0) {
    XmlElementRecord& b = table_[before];
    e.nextSibling = b.nextSibling;
    e.prevSibling = before;
    // If `before` was the last child, the first child's link to the last one must now name the new
    // element.
    if (b.nextSibling != 0) {
      table_[b.nextSibling].prevSibling = pos;
    } else {
      table_[table_[parent].firstChild].prevSibling = pos;
    }
    b.nextSibling = pos;
  } else {
    AppendChild(parent, pos);
  }
  // The new element becomes current, so repeated inserts come out in call order.
  currentPos_ = pos;
  childPos_ = 0;
  currentIsElement_ = 1;
  return true;
}

bool XmlDocument::SetAttributeValue(uint32_t pos, std::u16string_view name, std::u16string_view value) {
  if (pos == 0 || pos >= nextFreePos_ || name.empty()) return false;
  // `tag` views the document text and is invalid after the splice, so position, removed length and
  // new text are all worked out first.
  const XmlElementRecord e = table_[pos];
  const std::u16string_view tag = std::u16string_view(docText_).substr(e.start, e.startTagLength);
  const std::u16string quotedValue = u"\"" + xmltext::EscapeText(value, true) + u"\"";
  xmltext::XmlAttributeSpan span;
  size_t at, removed;
  std::u16string inserted;
  if (xmltext::FindAttribute(tag, name, false, &span)) {
    // The old quotes are replaced along with the value, so a value in single quotes or none ends
    // up in double quotes, matching the escaping.
    at = span.quoted ? span.valueStart - 1 : span.valueStart;
    removed = span.valueLength + (span.quoted ? 2 : 0);
    inserted = quotedValue;
  } else {
    // Goes before the closing characters and any white space ahead of them: in "<a />" the
    // position moves from 3 to 2, which gives "<a x="1" />".
    at = tag.size() >= 2 && tag.substr(tag.size() - 2) == u"/>" ? tag.size() - 2 : tag.size() - 1;
    while (at > 1 && xmltext::IsXmlSpace(tag[at - 1])) --at;
    removed = 0;
    inserted = u" " + std::u16string(name) + u"=" + quotedValue;
  }
  const size_t changeAt = static_cast<size_t>(e.start) + at;
  const int64_t delta = static_cast<int64_t>(inserted.size()) - static_cast<int64_t>(removed);
  ReplaceText(changeAt, removed, inserted);
  // No record is skipped: the change lies inside this element, so its length grows along with
  // those of its ancestors. Only the start tag length is left to adjust.
  ShiftOffsets(0, changeAt, delta);
  table_[pos].startTagLength = static_cast<uint32_t>(table_[pos].startTagLength + delta);
  return true;
}

// ---------------------------------------------------------------- results

void XmlDocument::AddResult(std::string_view record, std::vector<Attr> attrs) {
  // The limit is tested before adding, so the last record may run past it but is never cut, and
  // the list stays readable as XML.
  if (resultText_.size() >= kMaxResultUnits) return;
  resultText_ += u"<" + xmlenc::AsciiToUtf16(record);
  for (const Attr& a : attrs)
    resultText_ += u" " + xmlenc::AsciiToUtf16(a.name) + u"=\"" + xmltext::EscapeText(a.value, true) + u"\"";
  resultText_ += u"/>";
}

void XmlDocument::UpdateResult(std::string_view record, const char* attr, std::u16string_view value) {
  if (resultText_.size() >= kMaxResultUnits) return;
  // Changes the first record of that name and does nothing if there is none. Parsing a list with
  // several top-level elements returns false, but they are still linked as siblings, which is
  // enough here.
  XmlDocument list(resultText_);
  if (!list.FindSiblingElement(xmlenc::AsciiToUtf16(record))) return;
  list.SetAttributeValue(list.CurrentPos(), xmlenc::AsciiToUtf16(attr), value);
  resultText_ = list.DocumentText();
}

std::u16string XmlDocument::GetResultText() const {
  if (resultText_.empty()) return u"";
  XmlDocument list(resultText_);
  std::u16string out;
  bool parseTextShown = false;
  auto attr = [&](const char* name) {
    // Stays empty when the record lacks the attribute.
    std::u16string v;
    list.AttributeValue(list.CurrentPos(), xmlenc::AsciiToUtf16(name), &v);
    return v;
  };
  auto encodingAndLength = [&] {
    const std::u16string encoding = attr("encoding");
    // A record with encoding "UTF-8" and length "12" reads "UTF-8 length 12", and without an
    // encoding "length 12".
    return (encoding.empty() ? u"" : encoding + u" ") + u"length " + attr("length");
  };
  while (list.FindSiblingElement()) {
    const std::u16string name = list.TagNameAt(list.CurrentPos());
    std::u16string text;
    if (IsParseRecord(name)) {
      if (parseTextShown) continue;
      parseTextShown = true;
      const std::u16string offset = attr("offset");
      if (name == u"root_has_sibling") {
        text = u"root element has sibling";
      } else if (name == u"no_root_element") {
        text = u"no root element";
      } else if (name == u"lone_end_tag") {
        text = u"lone end tag '" + attr("tagname") + u"' at offset " + offset;
      } else if (name == u"unended_start_tag") {
        text = u"start tag '" + attr("tagname") + u"' at offset " + offset + u" expecting end tag at offset " +
               attr("offset2");
      } else if (name == u"first_tag_syntax") {
        text = u"tag syntax error at offset " + offset + u" expecting tag name / ! or ?";
      } else if (name == u"exclamation_tag_syntax") {
        text = u"tag syntax error at offset " + offset + u" expecting 'DOCTYPE' [ or -";
      } else if (name == u"doctype_tag_syntax") {
        text = u"tag syntax error at offset " + offset + u" expecting markup declaration";
      } else if (name == u"comment_tag_syntax") {
        text = u"tag syntax error at offset " + offset + u" expecting - to begin comment";
      } else if (name == u"cdata_section_syntax") {
        text = u"tag syntax error at offset " + offset + u" expecting 'CDATA'";
      } else {
        // Takes whatever name is left of those IsParseRecord accepts, so a name added there needs
        // its own branch above.
        text = u"unterminated tag at offset " + offset;
      }
    } else if (name == u"file_error") {
      text = attr("msg");
    } else if (name == u"bom") {
      text = u"BOM +";
    } else if (name == u"read" || name == u"write") {
      text = encodingAndLength();
    } else if (name == u"converted_to") {
      text = u"to " + encodingAndLength();
    } else if (name == u"converted_from") {
      text = encodingAndLength() + u" to";
    } else if (name == u"nulls_removed") {
      text = u"removed " + attr("count") + u" nulls";
    } else if (name == u"endian_swap") {
      text = u"endian swap";
    } else if (name == u"utf8_detection") {
      text = u"(used UTF-8 detection)";
    } else if (name == u"conversion_loss") {
      text = u"(chars lost in conversion!)";
    } else {
      // Records with other names are passed over, without leaving an extra space in the line.
      continue;
    }
    if (!out.empty()) out += u" ";
    out += text;
  }
  return out;
}
