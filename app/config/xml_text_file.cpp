// Reading and writing the document's file: byte-order marks, the declared
// or detected encoding, null removal, big-endian units, and a save that
// replaces the old file only once the new one is completely written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "replacement_file.h"
#include "xml_document.h"
#include "xml_encoding.h"

namespace {

constexpr std::string_view kMarkUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kMarkUtf16Le = "\xFF\xFE";
constexpr std::string_view kMarkUtf16Be = "\xFE\xFF";
constexpr size_t kSniffBytes = 1024;
constexpr size_t kMaxMessageChars = 99;

std::u16string Decimal(uint64_t value) { return xmlenc::AsciiToUtf16(std::to_string(value)); }

// The GNU strerror_r returns the text and may leave `buffer` unused, so the returned pointer is
// what counts.
std::string SystemMessage(int error) {
  char buffer[256];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text ? text : "";
}

// Sole owner of a descriptor. The destructor drops the error of close(), so code that must know
// whether closing worked calls Close() itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  // Closes now and returns 0 or the error of close().
  int Close() {
    const int fd = fd_;
    // Cleared before closing, so that the destructor cannot close the same number again after it
    // may have been given to another file.
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// write() may take only part of the bytes, so the loop goes on from `done`. EINTR is retried, and
// a return of 0 is treated as a full disk because otherwise the loop might never end. `error` is
// set only on failure.
bool WriteAll(int fd, std::string_view bytes, int* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// What a save will write, with the mark kept apart from the body. `units` is the length for the
// "write" result: UTF-16 units for a marked UTF-16 form, bytes otherwise, and never counting the
// mark.
struct XmlDocument::EncodedText {
  std::string mark;
  std::string body;
  std::u16string encoding;
  uint64_t units = 0;
};

// Records one line at most. A message is cut at its first line break, and one still longer than 99
// bytes is dropped whole, leaving the error number to tell what happened.
void XmlDocument::AddFileError(int error, std::string_view message) {
  std::string text = message.empty() ? SystemMessage(error) : std::string(message);
  const size_t lineEnd = text.find_first_of("\r\n");
  if (lineEnd != std::string::npos) text.resize(lineEnd);
  if (text.size() > kMaxMessageChars) text.clear();
  AddResult("file_error", {{"msg", xmlenc::Utf8ToUtf16(text)}, {"n", Decimal(static_cast<uint64_t>(error))}});
}

bool XmlDocument::LoadFile(const std::string& fileName) {
  ClearDocument();
  resultText_.clear();
  // O_NONBLOCK keeps open() from waiting for a writer when the name is a FIFO, and O_NOCTTY keeps
  // a terminal from becoming the controlling one. Both kinds are then turned away by the S_ISREG
  // test.
  FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    AddFileError(errno);
    return false;
  }
  struct stat st {};
  // Asks the open descriptor and not the name, so the type and size checks concern the very file
  // that is read.
  if (::fstat(fd.get(), &st) != 0) {
    AddFileError(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    AddFileError(EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    AddFileError(EINVAL, "not a regular file");
    return false;
  }
  // Must precede the allocation below, which takes its size from st_size.
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    AddFileError(EFBIG, "file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    return false;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      AddFileError(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // The file became shorter after fstat. Parsing the part that was read could pass off a cut
  // document as complete, so the load fails.
  if (got < bytes.size()) {
    AddFileError(EIO, "file ended before its " + std::to_string(bytes.size()) + " bytes were read");
    return false;
  }
  const int closeError = fd.Close();
  DecodeFileBytes(bytes);
  // The text is decoded by now, so the results list the decoding steps before this error; the text
  // is dropped again and not parsed.
  if (closeError != 0) {
    AddFileError(closeError);
    docText_.clear();
    return false;
  }
  return ParseDocument();
}

bool XmlDocument::LoadBytes(std::string_view bytes) {
  ClearDocument();
  resultText_.clear();
  if (bytes.size() > kMaxFileBytes) {
    AddFileError(EFBIG, "file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    return false;
  }
  DecodeFileBytes(bytes);
  return ParseDocument();
}

// Picks the encoding in order: byte-order mark, declared name, UTF-8 for a text starting with "<",
// then detection. Leaves the text in docText_ for ParseDocument and the mark in flags_ for the
// next save. Empty input leaves the earlier flags as they were.
bool XmlDocument::DecodeFileBytes(std::string_view bytes) {
  uint32_t flags = flags_;
  std::u16string encoding;
  bool wide = false;
  size_t markLength = 0;
  if (!bytes.empty()) {
    flags &= ~MarkFlags;
    if (bytes.starts_with(kMarkUtf8)) {
      flags |= MarkUtf8;
      encoding = u"UTF-8";
      markLength = kMarkUtf8.size();
    } else if (bytes.starts_with(kMarkUtf16Le)) {
      flags |= MarkUtf16Le;
      encoding = u"UTF-16LE";
      wide = true;
      markLength = kMarkUtf16Le.size();
    } else if (bytes.starts_with(kMarkUtf16Be)) {
      flags |= MarkUtf16Be;
      encoding = u"UTF-16BE";
      wide = true;
      markLength = kMarkUtf16Be.size();
    } else {
      // Read as UTF-8 only for the search. Tags and encoding names are ASCII, so they survive in
      // ASCII-based encodings even where other bytes turn into U+FFFD.
      encoding = xmlenc::SniffEncoding(xmlenc::Utf8ToUtf16(bytes.substr(0, kSniffBytes)));
      if (encoding.empty() && bytes[0] == '<') encoding = u"UTF-8";
    }
    if (markLength != 0) AddResult("bom");
  }

  const std::string_view rest = bytes.substr(markLength);
  if (rest.empty()) {
    AddResult("read", {{"encoding", encoding}, {"length", u"0"}});
  } else if (wide) {
    std::u16string units;
    units.reserve(rest.size() / 2);
    // Units are put together low byte first for both byte orders. A zero unit looks the same
    // either way, so nulls can be removed before the swap. Big-endian 00 3C is first read as 3C00,
    // and the swap below makes it 003C, "<".
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(rest[i]) |
                                            static_cast<unsigned char>(rest[i + 1]) << 8));
    AddResult("read", {{"encoding", encoding}, {"length", Decimal(units.size())}});
    const size_t before = units.size();
    units.erase(std::remove(units.begin(), units.end(), u'\0'), units.end());
    if (units.size() != before) AddResult("nulls_removed", {{"count", Decimal(before - units.size())}});
    if (flags & MarkUtf16Be) {
      for (char16_t& u : units) u = static_cast<char16_t>(u << 8 | u >> 8);
      AddResult("endian_swap");
    }
    docText_ = std::move(units);
  } else {
    std::string raw(rest);
    AddResult("read", {{"encoding", encoding}, {"length", Decimal(raw.size())}});
    const size_t before = raw.size();
    raw.erase(std::remove(raw.begin(), raw.end(), '\0'), raw.end());
    if (raw.size() != before) AddResult("nulls_removed", {{"count", Decimal(before - raw.size())}});
    // Comes after the null removal because IsLenientUtf8 stops at the first 0 byte. When the test
    // fails, the name stays empty, CodePageOf returns 0 and the system code page is used.
    if (encoding.empty()) {
      if (xmlenc::IsLenientUtf8(raw)) {
        encoding = u"UTF-8";
        UpdateResult("read", "encoding", encoding);
      }
      AddResult("utf8_detection");
    }
    std::u16string text;
    const bool lossy = xmlenc::DecodeBytes(xmlenc::CodePageOf(encoding), raw, text);
    docText_ = std::move(text);
    AddResult("converted_to", {{"encoding", u"UTF-16"}, {"length", Decimal(docText_.size())}});
    if (lossy) AddResult("conversion_loss");
  }
  flags_ = flags;
  return true;
}

// A mark in flags_ wins over the encoding declared in the text; without one the declaration
// decides, and UTF-8 is the default. Empty text gives the mark alone. Each step adds its result,
// so callers clear resultText_ first.
XmlDocument::EncodedText XmlDocument::EncodeForSave() {
  EncodedText out;
  bool wide = false;
  if (flags_ & MarkUtf8) {
    out.mark = kMarkUtf8;
    out.encoding = u"UTF-8";
  } else if (flags_ & MarkUtf16Le) {
    out.mark = kMarkUtf16Le;
    out.encoding = u"UTF-16LE";
    wide = true;
  } else if (flags_ & MarkUtf16Be) {
    out.mark = kMarkUtf16Be;
    out.encoding = u"UTF-16BE";
    wide = true;
  }
  if (!out.mark.empty()) {
    AddResult("bom");
  } else if (!docText_.empty()) {
    out.encoding = xmlenc::SniffEncoding(docText_);
    if (out.encoding.empty()) out.encoding = u"UTF-8";
  }
  if (docText_.empty()) return out;
  if (wide) {
    const bool bigEndian = flags_ & MarkUtf16Be ? true : false;
    xmlenc::EncodeText(bigEndian ? xmlenc::kCodePageUtf16Be : xmlenc::kCodePageUtf16Le, docText_, out.body);
    if (bigEndian) AddResult("endian_swap");
    out.units = docText_.size();
    return out;
  }
  int codePage = xmlenc::CodePageOf(out.encoding);
  if (codePage <= 0) codePage = xmlenc::kSystemCodePage;
  const bool lossy = xmlenc::EncodeText(codePage, docText_, out.body);
  AddResult("converted_from", {{"encoding", u"UTF-16"}, {"length", Decimal(docText_.size())}});
  if (lossy && !xmlenc::IsNoLossCodePage(codePage)) AddResult("conversion_loss");
  out.units = out.body.size();
  return out;
}

bool XmlDocument::SaveBytes(std::string& bytes) {
  resultText_.clear();
  const EncodedText encoded = EncodeForSave();
  bytes = encoded.mark + encoded.body;
  AddResult("write", {{"encoding", encoded.encoding}, {"length", Decimal(encoded.units)}});
  return true;
}

// Order matters: write the temporary file, flush it, close it, then rename it over the target.
// Each failure before the rename succeeds removes the temporary file and leaves the target
// untouched.
bool XmlDocument::SaveFile(const std::string& fileName) {
  resultText_.clear();
  std::string target = fileName;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file the link names, not the link.
    if (char* real = ::realpath(target.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  // rename() needs write permission on the folder only, so without this test a read-only file
  // would be replaced.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    AddFileError(errno);
    return false;
  }
  const size_t slash = target.rfind('/');
  // "a/b.xml" gives "a", "/b.xml" gives "/" and "b.xml" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);

  std::string temporary;
  FileDescriptor fd(CreateReplacementFile(target, &temporary));
  if (fd.get() < 0) {
    AddFileError(errno);
    return false;
  }
  // The error is passed by value, so close() and unlink() may change errno without altering what
  // is reported.
  auto fail = [&](int error) {
    AddFileError(error);
    fd.Close();
    ::unlink(temporary.c_str());
    return false;
  };

  const EncodedText encoded = EncodeForSave();
  int error = 0;
  if (!WriteAll(fd.get(), encoded.mark, &error) || !WriteAll(fd.get(), encoded.body, &error))
    return fail(error);
  AddResult("write", {{"encoding", encoded.encoding}, {"length", Decimal(encoded.units)}});
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // Some file systems report a failed write only on close, so this is checked while the old file
  // is still in place.
  if ((error = fd.Close()) != 0) {
    AddFileError(error);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    AddFileError(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // Flushes the folder entry so that the rename itself outlasts a crash. A failure here is
  // ignored, as the new file has already taken the target's place.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}
