/*
 * Sends the library's diagnostic lines to standard error as UTF-8, or drops them when no target is
 * attached. The stream picks its first target from the environment when it is built. Attaching,
 * closing and writing a line take the same mutex, so the target cannot change in the middle of a
 * WriteLine. The exported open calls only report success, while the exported close detaches the
 * target.
 */
#include "debug_log.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ZyTarn301API.h"
#include "utf8.h"

namespace zt {

namespace {

// Writes wide text to a file descriptor as UTF-8.
class FdWideBuffer : public std::wstreambuf {
 public:
  explicit FdWideBuffer(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    wchar_t w = traits_type::to_char_type(c);
    xsputn(&w, 1);
    return c;
  }

  std::streamsize xsputn(const char_type* s, std::streamsize n) override {
    std::string out;
    out.reserve(size_t(n));
    for (std::streamsize i = 0; i < n; ++i) AppendUtf8(out, uint32_t(s[i]));
    size_t done = 0;
    while (done < out.size()) {
      ssize_t w = ::write(fd_, out.data() + done, out.size() - done);
      // A failed write drops the rest of the text; n is still returned, so the stream does not go
      // bad.
      if (w <= 0) break;
      done += size_t(w);
    }
    return n;
  }

 private:
  int fd_;
};

// Must stay above debug_log, whose constructor may attach this buffer and whose destructor may
// flush into it.
FdWideBuffer g_stderr_buffer(STDERR_FILENO);

}  // namespace

ConStream::ConStream() : std::wostream(nullptr) {
  rdbuf(&null_buffer_);
  const char* target = std::getenv("ZYTARN_DEBUG_LOG");
  if (target && std::strcmp(target, "stderr") == 0) Attach(&g_stderr_buffer);
}

ConStream::~ConStream() { Close(); }

void ConStream::Attach(std::wstreambuf* target) {
  std::lock_guard lock(mutex_);
  rdbuf(target ? target : &null_buffer_);
  console_handle_ = target ? 1 : -1;
  clear();
}

void ConStream::Close() {
  std::lock_guard lock(mutex_);
  if (console_handle_ == -1) return;
  flush();
  rdbuf(&null_buffer_);
  console_handle_ = -1;
  clear();
}

void ConStream::WriteLine(const std::wstring& text) {
  std::lock_guard lock(mutex_);
  *this << text << L'\n';
  flush();
}

ConStream debug_log;

}  // namespace zt

extern "C" {

ZYTARN_API int32_t ZyTarn301_SYS_OpenDebugLog(void) { return 1; }
ZYTARN_API int32_t ZyTarn301_T3(void) { return ZyTarn301_SYS_OpenDebugLog(); }
ZYTARN_API int32_t ZyTarn301_T4(void) { return ZyTarn301_SYS_OpenDebugLog(); }

ZYTARN_API int32_t ZyTarn301_SYS_CloseDebugLog(void) {
  zt::debug_log.Close();
  return 1;
}

}  // extern "C"
