// The library's diagnostic stream. It starts on the null device; a host can
// attach a target (standard error, or a buffer in tests) and Close returns
// it to the null device. Several library threads write to it, so whole
// lines are written under a lock.
#pragma once

#include <atomic>
#include <mutex>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace zt {

class ConStream : public std::wostream {
 public:
  ConStream();
  ~ConStream() override;
  ConStream(const ConStream&) = delete;
  ConStream& operator=(const ConStream&) = delete;

  // Sends the following lines to `target` (not owned) until Close.
  void Attach(std::wstreambuf* target);
  // Back to the null device; harmless when nothing is attached.
  void Close();
  // Cheap enough to ask before every line: nothing is formatted for the
  // null device.
  bool attached() const { return console_handle_.load(std::memory_order_relaxed) != -1; }

  // Appends `text` and a newline as one unit, then flushes.
  void WriteLine(const std::wstring& text);

 private:
  class NullBuffer : public std::wstreambuf {
   protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char_type*, std::streamsize n) override { return n; }
  };

  mutable std::mutex mutex_;
  NullBuffer null_buffer_;
  std::atomic<int> console_handle_{-1};  // >= 0 while a target is attached
};

// The library's one diagnostic stream.
extern ConStream debug_log;

// Collects one line and writes it to debug_log when it goes out of scope:
//   DebugLine() << "Adapter index: " << index;
// With no target attached the line is not even formatted: some lines stand
// on the per-frame paths.
class DebugLine {
 public:
  DebugLine() {
    if (debug_log.attached()) text_ = std::make_unique<std::wostringstream>();
  }
  ~DebugLine() {
    if (text_) debug_log.WriteLine(text_->str());
  }
  DebugLine(const DebugLine&) = delete;
  DebugLine& operator=(const DebugLine&) = delete;

  template <typename T>
  DebugLine& operator<<(const T& value) {
    if (text_) *text_ << value;
    return *this;
  }
  DebugLine& operator<<(const std::string& value) {
    if (text_) *text_ << value.c_str();
    return *this;
  }

 private:
  std::unique_ptr<std::wostringstream> text_;
};

}  // namespace zt
