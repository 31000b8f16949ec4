// The configuration store's XML document: one UTF-16 text, a table of element
// records that point into it, a three-level reading cursor (parent, current
// element, current child) and a list of results left by the parse and file
// steps. Elements are never built into a node tree; names, attributes and
// texts are read from the document text when asked for. Entities declared in
// a DOCTYPE are never expanded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml_tokenizer.h"

// One element. Offsets and lengths count UTF-16 units of the document text.
struct XmlElementRecord {
  // Flags.
  static constexpr uint32_t FirstChild = 0x80000;
  static constexpr uint32_t Unended = 0x100000;      // start tag whose end tag is missing
  static constexpr uint32_t HasError = 0x200000;     // a syntax error or lone end tag inside
  static constexpr uint32_t DocIllFormed = 0x800000; // document record only

  int32_t start = 0;            // offset of the element's "<"
  int32_t length = 0;           // to the end of the end tag (start tag only without one)
  uint32_t startTagLength = 0;  // "<" to ">" inclusive
  uint32_t endTagLength = 0;    // 0 when there is no end tag
  uint32_t depth = 0;           // open elements around the start tag when it was parsed
  uint32_t flags = 0;
  uint32_t parent = 0;       // 0: top level
  uint32_t firstChild = 0;   // 0: none
  uint32_t nextSibling = 0;  // 0: last child
  uint32_t prevSibling = 0;  // for the first child: the last child

  int32_t End() const { return start + length; }
};

// The element records; position 0 is the document record.
class XmlElementTable {
 public:
  XmlElementTable() { records_.resize(1); }
  void Reset(size_t expected);
  // A new cleared record; the table grows by half its size when full.
  uint32_t Add();
  uint32_t Count() const { return static_cast<uint32_t>(records_.size()); }
  XmlElementRecord& operator[](uint32_t pos) { return records_[pos]; }
  const XmlElementRecord& operator[](uint32_t pos) const { return records_[pos]; }
  void Release();

 private:
  std::vector<XmlElementRecord> records_;
};

class XmlDocument {
 public:
  // The document's file form (byte-order mark of the file last read).
  static constexpr uint32_t MarkUtf16Le = 0x01;
  static constexpr uint32_t MarkUtf8 = 0x04;
  static constexpr uint32_t MarkUtf16Be = 0x80;
  static constexpr uint32_t MarkFlags = MarkUtf16Le | MarkUtf8 | MarkUtf16Be;
  // InsertElement option: no CR LF after the element and no white-space skip.
  static constexpr uint32_t NoLineEnd = 0x02;
  // Files above this size are refused.
  static constexpr uint64_t kMaxFileBytes = 16u << 20;
  // Results stop being recorded once their text holds this many units.
  static constexpr size_t kMaxResultUnits = 1000;

  XmlDocument();
  explicit XmlDocument(std::u16string_view text);
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&&) = default;
  XmlDocument& operator=(XmlDocument&&) = default;
  ~XmlDocument() = default;

  // Replaces the text, empties the results, parses; true when well formed.
  // The file form (Flags) stays.
  bool SetDocumentText();
  bool SetDocumentText(std::u16string_view text);

  // Reads a file in its encoding and parses it; false when the file cannot
  // be read or is not well formed (GetResultText says why).
  bool LoadFile(const std::string& fileName);
  // The same from the file's bytes.
  bool LoadBytes(std::string_view bytes);
  // Writes the text in the document's file form: to a temporary file beside
  // the target that then replaces it, so a failed save leaves the old file.
  bool SaveFile(const std::string& fileName);
  // The bytes SaveFile would write.
  bool SaveBytes(std::string& bytes);

  bool ParseSucceeded() const;
  // One text for the results: the first parse problem and every file step.
  std::u16string GetResultText() const;

  // Cursor. A search only moves forward among the siblings.
  void ResetCursor();
  bool FindSiblingElement(std::u16string_view name = {});
  bool FindChildElement(std::u16string_view name = {});
  bool EnterElement();
  bool LeaveElement();
  std::u16string GetChildText() const;
  // Inserts <name>value</name> (or <name/>) after the current element, or as
  // the last child of the parent when none is current.
  bool InsertElement(std::u16string_view name, std::u16string_view value, uint32_t options = 0);

  const std::u16string& DocumentText() const { return docText_; }
  const std::u16string& ResultList() const { return resultText_; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }

  uint32_t ParentPos() const { return parentPos_; }
  uint32_t CurrentPos() const { return currentPos_; }
  uint32_t ChildPos() const { return childPos_; }
  uint32_t NextFreePos() const { return nextFreePos_; }
  const XmlElementRecord& Element(uint32_t pos) const { return table_[pos]; }

  std::u16string ElementText(uint32_t pos) const;
  std::u16string TagNameAt(uint32_t pos) const;
  bool AttributeValue(uint32_t pos, std::u16string_view name, std::u16string* value) const;
  bool SetAttributeValue(uint32_t pos, std::u16string_view name, std::u16string_view value);

 private:
  struct OpenElement;
  struct Attr {
    const char* name;
    std::u16string value;
  };
  struct EncodedText;

  bool ParseDocument();
  void CloseUnended(std::vector<OpenElement>& open, size_t from, uint32_t offset2);
  void AppendChild(uint32_t parent, uint32_t pos);
  bool NameMatches(uint32_t pos, std::u16string_view name) const;
  void ReplaceText(size_t offset, size_t count, std::u16string_view text);
  void ShiftOffsets(uint32_t except, size_t changeAt, int64_t delta);
  void ClearDocument();

  void AddResult(std::string_view record, std::vector<Attr> attrs = {});
  void UpdateResult(std::string_view record, const char* attr, std::u16string_view value);
  void AddFileError(int error, std::string_view message = {});
  void AddTokenIssues(const XmlToken& token);

  bool DecodeFileBytes(std::string_view bytes);
  EncodedText EncodeForSave();

  std::u16string docText_;
  std::u16string resultText_;
  uint32_t parentPos_ = 0;
  uint32_t currentPos_ = 0;
  uint32_t childPos_ = 0;
  uint32_t nextFreePos_ = 1;
  uint32_t currentIsElement_ = 0;
  uint32_t flags_ = 0;
  XmlElementTable table_;
};
