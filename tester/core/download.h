// FPGA configuration download: the image file is checked, its data range
// bit-reversed and written page by page into the SPI flash on a worker
// thread that reports EventFpgaProgress. Firmware goes only through the
// ZyTarn-801's USB controller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt {

// An image ready for the flash: `bytes` is the whole file with the range
// [start, end) bit-reversed.
struct FpgaImage {
  std::vector<uint8_t> bytes;
  size_t start = 0, end = 0;
  size_t pages() const;
};

// Files larger than this are not FPGA images (they could not fit the flash).
inline constexpr size_t kMaxFpgaFileSize = 64u << 20;

// The data range of an image file: from the first run of 16 bytes 0xFF (0
// when none) to the first run of 256 bytes 0xFF at or after 0xE0000 (the
// file's end when none).
struct ImageRange {
  size_t start = 0, end = 0;
};
ImageRange FindImageRange(const std::vector<uint8_t>& file);

// True for "POF" and 55 AA 55 AA files.
bool HasImageMagic(const std::vector<uint8_t>& file);

// The range must lie inside the file, hold data, and fit the flash.
bool CheckImageRange(size_t file_size, size_t start, size_t end, std::string* why);

// Magic, range and check; writes the size and SHA-256 to the debug log and
// reverses the bits of the range. Nothing when the file cannot be written.
std::optional<FpgaImage> PrepareFpgaImage(std::vector<uint8_t> file, std::string* why);

uint8_t ReverseBits(uint8_t value);
std::string Sha256Hex(const uint8_t* data, size_t length);

// The fixed waits of the download, after the library's time scale.
struct DownloadWaits {
  uint32_t erase_step_ms;          // one step of the wait after the chip erase (1,000)
  int erase_steps;                 // 60
  uint32_t progress_interval_ms;   // least time between programming reports (1,000)
  uint32_t settle_poll_ms;         // status polls while the erase still runs (1,000)
  int settle_polls;                // 60
  int page_attempts;               // programming attempts of one page before the download fails
};
DownloadWaits CurrentDownloadWaits();

bool DownloadRunning();
// Waits up to `limit` for a running download to end; true once none runs.
bool WaitForDownloadEnd(std::chrono::milliseconds limit);

// Terminate: stops a download and joins its thread, then shuts the SPI
// path down (unless the adapter is gone).
void StopDownloads();
// The same request without waiting for the thread or shutting anything
// down: the next StopDownloads or ResetDownloads does that.
void RequestDownloadsStop();
// Init: no download runs afterwards and the terminate request is clear.
void ResetDownloads();

}  // namespace zt
