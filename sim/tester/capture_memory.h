// The tester's capture memory and the capture-forward reports in which
// captured frames go up the command link.
//
// A report (all words big-endian):
//   0-5    destination (forward header, default 02:5E:C1:0D:11:00)
//   6-11   source (forward header, default 02:5E:C1:0D:11:pp, pp = port)
//   12-15  the forward header word as programmed
//   16-19  reference word
//   20-23  length-and-status: bits 13-0 the frame's full length, 31-28 status
//   24-27  0
//   28-31  info word
//   32-35  time word: bits 27-0 microseconds since the capture started
//   36-    frame data, at most kMaxReportData bytes
// The ZyTarn-801 puts the length-and-status word at 12-15 and the info word
// at 20-23, and has no time word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "switch_model.h"

namespace zemu {

inline constexpr size_t kReportHeaderLength = 36;
inline constexpr size_t kMaxReportData = 2032;
// In jumbo mode the first reports of consecutive frames are this far apart
// in reference words; the pieces of one frame count up from there.
inline constexpr uint32_t kJumboReferenceStep = 256;
inline constexpr uint32_t kReportLengthMask = 0x3FFF;
inline constexpr uint32_t kReportTimeMask = 0x0FFFFFFF;

// Frames the capture memory holds: 0x8000, 0x4000 on the ZyTarn-101.
inline constexpr size_t kCaptureLimit = 0x8000;
inline constexpr size_t kCaptureLimit101 = 0x4000;
// The emulator's own bound on the bytes one port's capture memory holds,
// so that a capture of large jumbo frames cannot exhaust the host.
inline constexpr size_t kDefaultCaptureBytes = size_t(256) << 20;

enum class ReportLayout { Standard, ZyTarn801 };

struct ReportHeader {
  MacAddress destination{};
  MacAddress source{};
  uint32_t word = 0;
};

// What a port sends before its forward-header registers are programmed.
ReportHeader DefaultReportHeader(int port);

struct ReportFormat {
  ReportHeader header;
  ReportLayout layout = ReportLayout::Standard;
  bool jumbo = false;
  // For tests: a report carries at most this many bytes of its piece of the
  // frame, while its length field still gives the frame's full length.
  size_t data_cut = SIZE_MAX;
};

// Reports one frame takes: one, or in jumbo mode one per kMaxReportData
// bytes.
size_t ReportCount(size_t frame_length, bool jumbo);

// Appends the reports of one captured frame to `out`. `frame_number`
// counts the frames of the capture from 0 and gives the reference words:
// the frame number itself, or in jumbo mode frame number × 256 + piece.
// Without jumbo mode a frame longer than kMaxReportData goes as one report
// with its first kMaxReportData bytes (its true length in the length field).
void EncodeReports(const ReportFormat& format, uint64_t frame_number, std::span<const uint8_t> frame,
                   uint32_t time_us, std::vector<std::vector<uint8_t>>* out);

// Values of the replay control register (bit 10, VLAN exchange, ignored).
enum class ReplayAction { StartCapture, SendBlock, EndReadBack, Unknown };
struct ReplayControl {
  ReplayAction action = ReplayAction::Unknown;
  unsigned frames = 0;  // SendBlock: frames per block
};
inline constexpr uint32_t kReplayStartCapture = 4;
inline constexpr uint32_t kReplayEndReadBack = 512;
inline constexpr uint32_t kReplayVlanExchange = 0x400;
ReplayControl DecodeReplayControl(uint32_t value);

struct CapturedFrame {
  std::vector<uint8_t> bytes;
  uint32_t time_us = 0;
};

// One port's capture memory. Not thread-safe: its owner locks.
class CaptureMemory {
 public:
  explicit CaptureMemory(size_t frame_limit = kCaptureLimit, size_t byte_limit = kDefaultCaptureBytes);

  // A capture start: nothing stored, read-back from the first frame.
  void Clear();
  // False when the memory is full (frame limit or byte bound).
  bool Store(std::span<const uint8_t> frame, uint32_t time_us);
  size_t Count() const { return frames_.size(); }
  // Frames a read-back has not sent yet.
  size_t Unsent() const { return frames_.size() - next_; }

  // The reports of the next `frames` unsent frames (fewer when fewer are
  // left), appended to `out`; they count as sent.
  void SendBlock(unsigned frames, const ReportFormat& format, std::vector<std::vector<uint8_t>>* out);
  // The end of a read-back: a later one starts again from the first frame.
  void Rewind() { next_ = 0; }

 private:
  size_t frame_limit_;
  size_t byte_limit_;
  size_t bytes_ = 0;
  size_t next_ = 0;
  std::vector<CapturedFrame> frames_;
};

}  // namespace zemu
