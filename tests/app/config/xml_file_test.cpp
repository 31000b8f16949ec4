// Loading and saving files: byte-order marks, declared and detected
// encodings, result texts, the size cap and saves that fail without harming
// the old file.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "xml_test_support.h"

namespace fs = std::filesystem;

namespace {

// Loads and saves documents in a temporary folder of each test's own and compares bytes, text,
// flags and result texts. The small byte helpers prepare and read files without XmlDocument, so
// its conversions are not used to check themselves. The last two tests need a read-only folder and
// a full disk; they run their body in a forked child with its own mounts and get the outcome back
// as an exit code.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or replaces its content. The length comes from the view, so zero bytes inside
// the content are written too.
void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the low byte of each unit first, so "<" becomes 3C 00. No byte-order mark is added;
// callers put it in front themselves.
std::string Utf16Le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// The high byte comes first here, so "<" becomes 00 3C.
std::string Utf16Be(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

// Gives each test a new folder, so tests can use the same file names without meeting each other's
// files.
class XmlFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/xml_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a failed removal does not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

// The bytes are a std::string because some cases contain zero bytes. The text pointers are not
// owned: strings they point into must outlive the table.
struct LoadCase {
  const char* label;
  std::string bytes;
  const char* text;  // UTF-8 of the document text
  const char* results;
  uint32_t flags;
  bool wellFormed;
};

TEST_F(XmlFileTest, LoadsEveryFormAndSaysHowItReadIt) {
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>";
  // ISO-8859-1 has one byte for each character, so both lengths equal the file size. The same
  // holds for the windows-1252 case below.
  const std::string latin1Results =
      "ISO-8859-1 length " + std::to_string(latin1.size()) + " to UTF-16 length " + std::to_string(latin1.size());
  const std::string meta =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"/>"
      "</head><body>\x80</body></html>";
  const std::string metaResults =
      "windows-1252 length " + std::to_string(meta.size()) + " to UTF-16 length " + std::to_string(meta.size());
  // The last 15 bytes are 80 and the two end tags of 7 bytes each. Byte 80 is the euro sign in
  // windows-1252, three bytes in UTF-8.
  const std::string metaText = meta.substr(0, meta.size() - 15) + "\xE2\x82\xAC</body></html>";
  // Lengths leave out the mark and count bytes for UTF-8 and code pages, units for UTF-16: "<r>",
  // a two-byte character and "</r>" make 9 bytes but 8 units. The two cases that report detection
  // begin with a line end instead of "<". UTF-16 without a mark is read as bytes, and removing its
  // 4 nulls leaves "<r/>".
  const LoadCase cases[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBF<r>\xC3\xA9</r>", "<r>\xC3\xA9</r>", "BOM + UTF-8 length 9 to UTF-16 length 8",
       XmlDocument::MarkUtf8, true},
      {"UTF-16LE with mark", "\xFF\xFE" + Utf16Le(u"<r>\U0001F600</r>"), "<r>\xF0\x9F\x98\x80</r>",
       "BOM + UTF-16LE length 9", XmlDocument::MarkUtf16Le, true},
      {"UTF-16BE with mark", "\xFE\xFF" + Utf16Be(u"<r/>"), "<r/>", "BOM + UTF-16BE length 4 endian swap",
       XmlDocument::MarkUtf16Be, true},
      {"declared ISO-8859-1", latin1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>",
       latin1Results.c_str(), 0, true},
      {"HTML meta charset", meta, metaText.c_str(), metaResults.c_str(), 0, true},
      {"UTF-8 by detection", "\r\n<r>\xC3\xA9</r>", "\r\n<r>\xC3\xA9</r>",
       "UTF-8 length 11 (used UTF-8 detection) to UTF-16 length 10", 0, true},
      {"lone E9: system code page", "\r\n<r>\xE9</r>", "\r\n<r>\xEF\xBF\xBD</r>",
       "length 10 (used UTF-8 detection) to UTF-16 length 10 (chars lost in conversion!)", 0, true},
      {"a null byte", std::string("<r>a\0b</r>", 10), "<r>ab</r>",
       "UTF-8 length 10 removed 1 nulls to UTF-16 length 9", 0, true},
      {"UTF-16 without mark starting with <", Utf16Le(u"<r/>"), "<r/>",
       "UTF-8 length 8 removed 4 nulls to UTF-16 length 4", 0, true},
      {"empty file", "", "", "length 0", 0, false},
      {"a mark and nothing else", "\xFF\xFE", "", "BOM + UTF-16LE length 0", XmlDocument::MarkUtf16Le, false},
  };
  int n = 0;
  for (const LoadCase& c : cases) {
    const fs::path file = dir_ / ("case" + std::to_string(n++) + ".xml");
    WriteBytes(file, c.bytes);
    // The same bytes go through both ways of loading, which must agree in text, result and flags.
    XmlDocument fromFile, fromBytes;
    EXPECT_EQ(fromFile.LoadFile(file), c.wellFormed) << c.label;
    EXPECT_EQ(fromBytes.LoadBytes(c.bytes), c.wellFormed) << c.label;
    for (const XmlDocument* doc : {&fromFile, &fromBytes}) {
      EXPECT_EQ(N(doc->DocumentText()), c.text) << c.label;
      EXPECT_EQ(N(doc->GetResultText()), c.results) << c.label;
      EXPECT_EQ(doc->Flags(), c.flags) << c.label;
    }
  }
}

TEST_F(XmlFileTest, SavesInTheFormItWasLoadedFrom) {
  struct Case {
    const char* label;
    std::string bytes;
    const char* results;
  };
  const Case cases[] = {
      {"UTF-8 with mark", "\xEF\xBB\xBF<r>\xC3\xA9</r>", "BOM + UTF-16 length 8 to UTF-8 length 9"},
      {"UTF-16LE with mark", "\xFF\xFE" + Utf16Le(u"<r>\u00E9</r>"), "BOM + UTF-16LE length 8"},
      {"UTF-16BE with mark", "\xFE\xFF" + Utf16Be(u"<r>\U0001F600</r>"), "BOM + endian swap UTF-16BE length 9"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path file = dir_ / ("form" + std::to_string(n++) + ".xml");
    WriteBytes(file, c.bytes);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(file)) << c.label;
    // An edit in between: the form survives it.
    doc.SetDocumentText(doc.DocumentText());
    ASSERT_TRUE(doc.SaveFile(file)) << c.label << ": " << N(doc.GetResultText());
    // The comparison includes the mark, so it must be written back too.
    EXPECT_EQ(ReadBytes(file), c.bytes) << c.label;
    EXPECT_EQ(N(doc.GetResultText()), c.results) << c.label;
  }

  // A document without a file form is written as its declaration says.
  XmlDocument plain;
  plain.SetDocumentText(U("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\xC3\xA9</r>\r\n"));
  const fs::path file = dir_ / "plain.xml";
  ASSERT_TRUE(plain.SaveFile(file));
  const std::string written = ReadBytes(file);
  EXPECT_EQ(written, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\xC3\xA9</r>\r\n");
  EXPECT_EQ(N(plain.GetResultText()), "UTF-16 length 50 to utf-8 length 51");

  XmlDocument latin;
  latin.SetDocumentText(U("<?xml encoding=\"ISO-8859-1\"?><r>\xC3\xA9\xE2\x82\xAC</r>"));
  std::string bytes;
  // A loss does not make the save fail: the euro sign becomes "?" and only the result text tells
  // of it.
  ASSERT_TRUE(latin.SaveBytes(bytes));
  EXPECT_EQ(bytes, "<?xml encoding=\"ISO-8859-1\"?><r>\xE9?</r>");
  EXPECT_EQ(N(latin.GetResultText()),
            "UTF-16 length 38 to (chars lost in conversion!) ISO-8859-1 length 38");

  // Shift_JIS both ways through iconv.
  XmlDocument sjis;
  sjis.SetDocumentText(U("<?xml encoding=\"Shift_JIS\"?><r>\xE6\x97\xA5\xE6\x9C\xAC</r>"));
  // The string still holds the output of the save above; reading it back below works only because
  // SaveBytes replaces the content.
  ASSERT_TRUE(sjis.SaveBytes(bytes));
  EXPECT_NE(bytes.find("\x93\xFA\x96\x7B"), std::string::npos);
  XmlDocument back;
  ASSERT_TRUE(back.LoadBytes(bytes));
  EXPECT_EQ(back.DocumentText(), sjis.DocumentText());
}

TEST_F(XmlFileTest, RefusesMissingLargeAndOddFiles) {
  // Starts with content so that the test can see a failed load clear it.
  XmlDocument doc(u"<old/>");
  EXPECT_FALSE(doc.LoadFile(dir_ / "missing.xml"));
  EXPECT_EQ(doc.GetResultText(), u"No such file or directory");
  EXPECT_EQ(doc.DocumentText(), u"");
  // The next free position is 1 when the table holds no elements.
  EXPECT_EQ(doc.NextFreePos(), 1u);
  EXPECT_FALSE(doc.FindChildElement());
  // 2 is the Linux error number ENOENT, kept in the result list beside its message.
  EXPECT_NE(doc.ResultList().find(u"n=\"2\""), std::u16string::npos);

  EXPECT_FALSE(doc.LoadFile(dir_));
  EXPECT_EQ(doc.GetResultText(), u"Is a directory");

  const fs::path big = dir_ / "big.xml";
  {
    // The inner block closes the stream, so the file exists before it is resized.
    std::ofstream touch(big);
  }
  // Sets the size to one byte over the cap without writing 16 MB of data.
  fs::resize_file(big, XmlDocument::kMaxFileBytes + 1);
  EXPECT_FALSE(doc.LoadFile(big));
  EXPECT_EQ(doc.GetResultText(), u"file is larger than 16777216 bytes");
  EXPECT_EQ(doc.DocumentText(), u"");
}

TEST_F(XmlFileTest, FailedSavesLeaveNoTraceAndSayWhy) {
  const fs::path plainFile = dir_ / "file";
  WriteBytes(plainFile, "x");
  XmlDocument doc(u"<r/>");
  // A regular file stands where a folder is needed. The result is the error alone, with no
  // conversion text in front, unlike the next case.
  EXPECT_FALSE(doc.SaveFile(plainFile / "config.xml"));
  EXPECT_EQ(doc.GetResultText(), u"Not a directory");

  // The target is a folder: the new file is written, then cannot replace it.
  const fs::path folder = dir_ / "folder.xml";
  fs::create_directory(folder);
  EXPECT_FALSE(doc.SaveFile(folder));
  EXPECT_EQ(doc.GetResultText(), u"UTF-16 length 4 to UTF-8 length 4 Is a directory");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // "file" and "folder.xml": no temporary file left

  // A replaced file keeps its permissions.
  const fs::path kept = dir_ / "kept.xml";
  WriteBytes(kept, "<old/>");
  // Mode 640 differs from the 644 a new file gets under the common umask 022, so a save that did
  // not carry the old mode over would show.
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(doc.SaveFile(kept));
  EXPECT_EQ(ReadBytes(kept), "<r/>");
  EXPECT_EQ(fs::status(kept).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Runs `body` in a forked child inside a private mount namespace; the child's
// exit code is the result: 0 passed, 77 no namespace here, other: failed.
template <typename Body>
int RunInMountNamespace(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Making all mounts private keeps those of the child from spreading to the parent's namespace.
    // They disappear with the child, so nothing has to be unmounted. Leaving through _exit keeps
    // the child from going on with the test program.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  // A failed fork or wait and a child ended by a signal give -1, which is neither 0 nor 77 and so
  // fails the test.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(XmlFileTest, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
  // Root ignores permission bits, so the folder is made read-only by a
  // read-only bind mount that only the child process sees.
  const fs::path file = dir_ / "config.xml";
  const std::string old = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<old/>\r\n";
  WriteBytes(file, old);
  const std::string folder = dir_.string();
  // Failed gtest checks in the child would not reach the parent, so each failure has its own code:
  // 1 the save succeeded, 2 the wrong message, 3 the old file changed.
  const int rc = RunInMountNamespace([&] {
    // Two calls are needed: Linux ignores the read-only flag when the bind mount is made and
    // applies it only on the remount.
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return 77;
    XmlDocument doc(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<new/>\r\n");
    if (doc.SaveFile(file)) return 1;
    if (doc.GetResultText() != u"Read-only file system") {
      std::fprintf(stderr, "result: %s\n", N(doc.GetResultText()).c_str());
      return 2;
    }
    return ReadBytes(file) == old ? 0 : 3;
  });
  if (rc == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(rc, 0);
  // Read again in the parent, where the folder is not mounted read-only.
  EXPECT_EQ(ReadBytes(file), old);
}

TEST_F(XmlFileTest, SaveOntoAFullDiskKeepsTheOldFile) {
  const fs::path file = dir_ / "config.xml";
  const std::string folder = dir_.string();
  const int rc = RunInMountNamespace([&] {
    // The 64 KB file system covers the folder, so the old file has to be saved after this mount,
    // and only the child sees it.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
    XmlDocument small(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<old/>\r\n");
    if (!small.SaveFile(file)) return 1;
    const std::string old = ReadBytes(file);
    // 300000 characters take a byte each in UTF-8, far more than the 65536 bytes of the disk.
    XmlDocument large(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>" + std::u16string(300000, u'x') +
                      u"</r>\r\n");
    if (large.SaveFile(file)) return 2;
    // Only the end is compared, because the conversion text comes before the error.
    if (!large.GetResultText().ends_with(u"No space left on device")) {
      std::fprintf(stderr, "result: %s\n", N(large.GetResultText()).c_str());
      return 3;
    }
    if (ReadBytes(file) != old) return 4;
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      (void)entry;
      ++entries;
    }
    // The one entry is config.xml; a second would be a partly written file left behind.
    return entries == 1 ? 0 : 5;
  });
  if (rc == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(rc, 0);
}

}  // namespace
