/*
 * Keeps the frames of a capture and turns them into reports for read-back. Store appends frames
 * until a limit is hit; SendBlock walks them with next_ and passes each to EncodeReports, using
 * its index as the frame number. Rewind only moves next_ back, so a repeated read-back yields the
 * same reference words, while Clear also drops the frames.
 */
#include "capture_memory.h"

#include <algorithm>

#include "frame_codec.h"

namespace zemu {

namespace {

// The destination of the reports; their source is it with the port number
// in the last byte.
constexpr MacAddress kReportAddress{0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00};

uint32_t ByteReversed(uint32_t value) {
  return (value & 0xFF) << 24 | (value & 0xFF00) << 8 | (value >> 8 & 0xFF00) | value >> 24;
}

}  // namespace

ReportHeader DefaultReportHeader(int port) {
  ReportHeader header;
  header.destination = kReportAddress;
  header.source = kReportAddress;
  header.source[5] = uint8_t(port);
  // For port 2 this is 0xFF02 reversed to 0x02FF0000, which StoreBigEndian32 puts in the report as
  // 02 FF 00 00. The port must fit in one byte.
  header.word = ByteReversed(0xFF00u | uint32_t(port));
  return header;
}

// Rounds up: 4064 bytes take 2 reports and 4065 take 3. An empty frame still takes one.
size_t ReportCount(size_t frame_length, bool jumbo) {
  if (!jumbo || frame_length <= kMaxReportData) return 1;
  return (frame_length + kMaxReportData - 1) / kMaxReportData;
}

void EncodeReports(const ReportFormat& format, uint64_t frame_number, std::span<const uint8_t> frame,
                   uint32_t time_us, std::vector<std::vector<uint8_t>>* out) {
  const size_t pieces = ReportCount(frame.size(), format.jumbo);
  // In jumbo mode a 5000-byte frame number 3 gives references 768, 769 and 770, carrying 2032,
  // 2032 and 936 bytes. A frame must stay within 256 pieces, or its references would run into
  // those of the next.
  const uint32_t first_reference =
      format.jumbo ? uint32_t(frame_number * kJumboReferenceStep) : uint32_t(frame_number);
  const uint32_t length_word = uint32_t(frame.size()) & kReportLengthMask;
  const uint32_t info_word = 0;
  for (size_t piece = 0; piece < pieces; ++piece) {
    const size_t begin = piece * kMaxReportData;
    // The subtraction cannot wrap, as ReportCount gives no piece that starts beyond the frame's
    // end. A data cut shortens the piece but does not shift where the next one begins.
    const size_t size = std::min({kMaxReportData, frame.size() - begin, format.data_cut});
    // Zero-filled, so the words that a layout does not store below read as 0.
    std::vector<uint8_t> report(kReportHeaderLength + size, 0);
    std::copy(format.header.destination.begin(), format.header.destination.end(), report.begin());
    std::copy(format.header.source.begin(), format.header.source.end(), report.begin() + 6);
    StoreBigEndian32(report.data() + 16, first_reference + uint32_t(piece));
    if (format.layout == ReportLayout::ZyTarn801) {
      StoreBigEndian32(report.data() + 12, length_word);
      StoreBigEndian32(report.data() + 20, info_word);
    } else {
      StoreBigEndian32(report.data() + 12, format.header.word);
      StoreBigEndian32(report.data() + 20, length_word);
      StoreBigEndian32(report.data() + 28, info_word);
      StoreBigEndian32(report.data() + 32, time_us & kReportTimeMask);
    }
    std::copy_n(frame.begin() + long(begin), size, report.begin() + long(kReportHeaderLength));
    out->push_back(std::move(report));
  }
}

ReplayControl DecodeReplayControl(uint32_t value) {
  // Whole values are compared, not single bits: 0x410 loses the exchange bit and means a block of
  // 100, while 0x18 matches nothing and gives Unknown with 0 frames.
  switch (value & ~kReplayVlanExchange) {
    case kReplayStartCapture: return {ReplayAction::StartCapture, 0};
    case kReplayEndReadBack: return {ReplayAction::EndReadBack, 0};
    case 0x08: return {ReplayAction::SendBlock, 1};
    case 0x10: return {ReplayAction::SendBlock, 100};
    case 0x20: return {ReplayAction::SendBlock, 10};
    case 0x40: return {ReplayAction::SendBlock, 20};
    case 0x80: return {ReplayAction::SendBlock, 30};
    case 0x100: return {ReplayAction::SendBlock, 60};
    default: return {};
  }
}

CaptureMemory::CaptureMemory(size_t frame_limit, size_t byte_limit)
    : frame_limit_(frame_limit), byte_limit_(byte_limit) {}

void CaptureMemory::Clear() {
  frames_.clear();
  frames_.shrink_to_fit();
  bytes_ = 0;
  next_ = 0;
}

bool CaptureMemory::Store(std::span<const uint8_t> frame, uint32_t time_us) {
  // A refused frame changes nothing, so a smaller one may still fit under the byte bound later.
  if (frames_.size() >= frame_limit_ || bytes_ + frame.size() > byte_limit_) return false;
  frames_.push_back({std::vector<uint8_t>(frame.begin(), frame.end()), time_us});
  bytes_ += frame.size();
  return true;
}

void CaptureMemory::SendBlock(unsigned frames, const ReportFormat& format,
                              std::vector<std::vector<uint8_t>>* out) {
  // With 250 frames stored, blocks of 100 send 100, 100, 50 and then none.
  const size_t end = std::min(frames_.size(), next_ + frames);
  for (; next_ < end; ++next_) {
    const CapturedFrame& frame = frames_[next_];
    EncodeReports(format, next_, frame.bytes, frame.time_us, out);
  }
}

}  // namespace zemu
