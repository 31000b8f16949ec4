/*
 * Writes an FPGA image file into the tester's flash and passes firmware files to the USB
 * controller. DownloadFpga checks and prepares the image on the caller's thread, then either gives
 * it to the USB controller or starts one thread that erases the flash, checks that it is blank,
 * programs the pages and raises progress events. The one Downloader object holds that thread, its
 * running flag and the terminate request, which the waits and the page loop watch. Stopping sets
 * the request first and joins afterwards.
 */
#include "download.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "events.h"
#include "library_state.h"
#include "lifecycle.h"
#include "pump.h"
#include "spi_flash.h"
#include "transport.h"
#include "usb_controller.h"
#include "utf8.h"

namespace zt {

namespace {

constexpr size_t kStartRun = 16;
constexpr size_t kEndRun = 256;
// The end of the image is looked for from this offset on, so a long run of 0xFF earlier in the
// file does not cut the image short.
constexpr size_t kEndSearchFrom = 0xE0000;
constexpr uint32_t kPrepareDownloadRegister = 0x400000F8;

// ---- SHA-256 (FIPS 180-4) ----

constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The count must be 1 to 31, as a shift by 32 is undefined; the callers use constants from 2 to
// 25.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Sha256Block(std::array<uint32_t, 8>& h, const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
           block[4 * i + 3];
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The eighth working variable is called k because h already names the state array.
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order of these assignments matters: each variable takes its neighbour's old value, so d
    // must be added into e before c overwrites it.
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// ---- The download thread ----

struct Downloader {
  std::mutex control;  // one start or stop at a time
  std::mutex mutex;    // for `wake`
  std::condition_variable wake;
  std::thread thread;
  std::atomic<bool> terminate{false};
  std::atomic<bool> running{false};

  // Sets the terminate request and wakes a waiting download; returns
  // whether the request was already set.
  bool RequestTerminate() {
    bool was_set;
    {
      // Setting the flag under the mutex keeps it from falling between a waiter's test and its
      // sleep, where the wake-up would be lost and the wait would run its full time.
      std::lock_guard lock(mutex);
      was_set = terminate.exchange(true);
    }
    wake.notify_all();
    return was_set;
  }

  // A std::thread destroyed while still joinable ends the process, so the request is sent and the
  // thread joined first.
  ~Downloader() {
    RequestTerminate();
    if (thread.joinable()) thread.join();
  }
};

Downloader& D() {
  // What the download thread uses must outlive it when the host ends
  // without terminating: statics are destroyed in reverse order of creation.
  static const bool used_first = (TheTransport(), State(), true);
  (void)used_first;
  static Downloader downloader;
  return downloader;
}

// Waits unless a terminate request comes; false when one came.
bool WaitUnlessTerminated(uint32_t milliseconds) {
  auto& d = D();
  std::unique_lock lock(d.mutex);
  // The predicate is tested before sleeping, so a request that is already set ends the wait at
  // once.
  return !d.wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return d.terminate.load(); });
}

void Report(uint16_t status, uint16_t percent) {
  DebugLine() << "Download FPGA status = " << status << ", process = " << percent << ".";
  RaiseProgress(EventFpgaProgress, status, percent);
}

enum class Outcome { Done, Failed };

// Rounds down: 150 of 600 pages give 25 and 599 give 99. No pages give 0 instead of a division by
// zero.
uint16_t Percent(size_t done, size_t pages) { return uint16_t(pages ? done * 100 / pages : 0); }

// The chip erase reports success only for an erase that ends within its
// quick polls; a real one runs far longer, so the download waits it out
// and then checks the flash is idle and blank before programming.
Outcome EraseFlash(const FpgaImage& image, const DownloadWaits& waits) {
  ZyTarn3_EEProm_Chip_Erase();
  for (int step = 0; step < waits.erase_steps; ++step) {
    DebugLine() << "Download FPGA status = 4, process = 0.";
    // A terminate request is not a failure: the caller goes on to ProgramPages, whose loop sees
    // the request before the first page and programs nothing.
    if (!WaitUnlessTerminated(waits.erase_step_ms)) return Outcome::Done;
    RaiseProgress(EventFpgaProgress, FpgaProgressErasing, 0);
  }
  for (int poll = 0;; ++poll) {
    uint8_t status = 0xFF;
    if (!ZyTarn3_EEProm_Read_Status(&status)) {
      DebugLine() << "Download FPGA: the flash status cannot be read";
      return Outcome::Failed;
    }
    if (!(status & kFlashWriteInProgress)) break;
    // The limit counts status reads, not waits: with settle_polls at 60, the sixtieth busy answer
    // fails after 59 waits.
    if (poll + 1 >= waits.settle_polls) {
      DebugLine() << "Download FPGA: the flash is still erasing";
      return Outcome::Failed;
    }
    if (!WaitUnlessTerminated(waits.settle_poll_ms)) return Outcome::Done;
  }
  // The blank check starts at flash address 0, not at image.start, because the pages are
  // programmed from page 0 on. It covers only as many bytes as the image needs.
  const size_t length = image.end - image.start;
  std::vector<uint8_t> chunk(0x8000);
  for (size_t at = 0; at < length; at += chunk.size()) {
    // The last chunk may be shorter: a length of 0x9000 is read as 0x8000 and then 0x1000 bytes.
    const size_t n = std::min(chunk.size(), length - at);
    if (!ZyTarn3_EEProm_Read(chunk.data(), int32_t(at), int32_t(n)) ||
        !std::all_of(chunk.begin(), chunk.begin() + ptrdiff_t(n), [](uint8_t b) { return b == 0xFF; })) {
      DebugLine() << "Download FPGA: the flash was not erased (at " << at << ")";
      return Outcome::Failed;
    }
  }
  return Outcome::Done;
}

Outcome ProgramPages(const FpgaImage& image, const DownloadWaits& waits, size_t& done) {
  auto& d = D();
  const size_t pages = image.pages();
  auto last_report = std::chrono::steady_clock::now();
  for (size_t page = 0; page < pages && !d.terminate; ++page) {
    // The page number counts flash pages from 0, while the data comes from the range's start in
    // the file.
    const size_t offset = image.start + page * kFlashPageSize;
    const int32_t length = int32_t(std::min<size_t>(kFlashPageSize, image.end - offset));
    bool programmed = false;
    for (int attempt = 0; attempt < waits.page_attempts && !programmed && !d.terminate; ++attempt) {
      // Tested before each attempt, so that a missing adapter ends the download at once and does
      // not use up the attempts on this page and call it a page failure.
      if (SpiDeviceLost()) {
        DebugLine() << "Download FPGA: the adapter is gone";
        return Outcome::Failed;
      }
      programmed = ZyTarn3_EEProm_Page_Prog(uint16_t(page), image.bytes.data() + offset, length) == 1;
    }
    if (!programmed) {
      // A terminate request can end the attempts before the page is written; that leaves the loop
      // without counting as a failure.
      if (d.terminate) break;
      DebugLine() << "Download FPGA: page " << page << " failed " << waits.page_attempts << " times";
      return Outcome::Failed;
    }
    // Written through the caller's reference, so that DownloadThread can still report the
    // percentage reached when a later page fails.
    done = page + 1;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_report > std::chrono::milliseconds(waits.progress_interval_ms)) {
      // Uses the index of the current page, which stays below the page count, so this report
      // cannot reach 100; that value comes from the closing reports.
      Report(FpgaProgressProgramming, Percent(page, pages));
      last_report = now;
    }
  }
  return Outcome::Done;
}

void DownloadThread(FpgaImage image) {
  MarkLibraryThread(LibraryThread::Worker);
  const DownloadWaits waits = CurrentDownloadWaits();
  size_t done = 0;
  // Stands for the two branches below that give up before the flash is touched.
  Outcome outcome = Outcome::Failed;
  if (!SpiPathOpen()) {
    DebugLine() << "Download FPGA: the SPI flash path is not open";
  } else if (SpiDeviceLost()) {
    DebugLine() << "Download FPGA: the adapter is gone";
  } else {
    outcome = EraseFlash(image, waits);
    if (outcome == Outcome::Done) outcome = ProgramPages(image, waits, done);
  }
  if (outcome == Outcome::Done) {
    Report(FpgaProgressDone, 100);
    Report(FpgaProgressFinished, 100);
  } else {
    const uint16_t percent = Percent(done, image.pages());
    Report(FpgaProgressFailed, percent);
    Report(FpgaProgressFinished, percent);
  }
  image.bytes = {};
  // Cleared only after the last event, so a host that tries to start a download from its callback
  // is refused; DownloadFpga would otherwise try to join the thread it is running on.
  D().running = false;
  // The tester answers again once its flash is written.
  ReleaseCounterPollAfterDownload();
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Reads the whole file; nothing when it cannot be read completely.
std::optional<std::vector<uint8_t>> ReadWholeFile(FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size_t(size) > kMaxFpgaFileSize) {
    DebugLine() << "FPGA file of " << size << " bytes is too large";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return std::nullopt;
  return bytes;
}

bool UsbControllerPath() { return IsModel801() || State().usb_controller_present; }

// The host's flag argument has no effect.
int32_t DownloadFpga(const std::string& path) {
  auto& d = D();
  CounterPollHold hold;
  // Held for the whole start, so that the test of the running flag and the replacement of the
  // thread cannot interleave with another start or a join.
  std::lock_guard control(d.control);
  if (d.running) {
    DebugLine() << "Download FPGA refused: a download is running";
    return 0;
  }
  if (LibraryTerminated()) {
    DebugLine() << "Download FPGA refused: the library was terminated";
    return 0;
  }
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    ShowLibraryMessage("Can not open FPGA file!", "Note");
    return 0;
  }
  int32_t prepare[2] = {int32_t(kPrepareDownloadRegister), 1};
  ZT3_GenW(1, prepare);
  // Cleared only after the running test above: earlier, it could wipe out a request meant for the
  // download still in progress.
  d.terminate = false;

  auto bytes = ReadWholeFile(file.get());
  if (!bytes) return 0;
  const bool usb = UsbControllerPath();
  if (!usb && !SpiPathOpen()) {
    // A failed init only shows its message here. The format check still follows, and the refusal
    // comes at the second test of the path below.
    if (ZyTarn3_EEProm_Init())
      SetSpiPathOpen(true);
    else
      ShowLibraryMessage("eeprom init fail!", "Error");
  }
  // PrepareFpgaImage makes this test too, but its reason goes only to the debug log, while this
  // one is shown to the user.
  if (!HasImageMagic(*bytes)) {
    ShowLibraryMessage("Image format unkown!", "Error");
    return 0;
  }
  std::string why;
  auto image = PrepareFpgaImage(std::move(*bytes), &why);
  if (!image) {
    DebugLine() << "Download FPGA refused: " << why;
    return 0;
  }
  if (usb) {
    // The ZyTarn-801 loads its FPGA through its USB controller, which
    // copies the range and reports the progress itself; the poll waits for
    // its end.
    if (usb::DownloadFpgaImage(image->bytes.data(), int32_t(image->start), int32_t(image->end)) != 0) {
      DebugLine() << "Download FPGA: the USB controller did not start the download";
      // No download thread exists on this path to raise the closing event, so it is raised here.
      RaiseProgress(EventFpgaProgress, FpgaProgressFinished, 100);
      return 0;
    }
    return 1;
  }
  if (!SpiPathOpen()) {
    DebugLine() << "Download FPGA refused: the SPI flash path is not open";
    return 0;
  }
  // Read again after the terminate request was cleared above: a
  // termination since then is refused here, or its stop request (which
  // follows its mark) reaches the thread started below.
  if (LibraryTerminated()) {
    DebugLine() << "Download FPGA refused: the library was terminated";
    return 0;
  }
  hold.HandOver();  // until the thread ends
  // Assigning to a std::thread that is still joinable would end the process. The running flag is
  // already clear, so this wait is short.
  if (d.thread.joinable()) d.thread.join();  // the previous download has ended
  // Must be set before the thread starts: a thread that failed at once could clear the flag first,
  // and setting it afterwards would leave it stuck.
  d.running = true;
  d.thread = std::thread(DownloadThread, std::move(*image));
  return 1;
}

int32_t DownloadFirmware(const std::string& path) {
  if (!State().usb_controller_present) return 0;
  return usb::DownloadFirmwareFile(path) == 0 ? 1 : 0;
}

}  // namespace

// Rounds up: a range one byte longer than two pages counts as three, the last holding a single
// byte.
size_t FpgaImage::pages() const { return (end - start + kFlashPageSize - 1) / kFlashPageSize; }

ImageRange FindImageRange(const std::vector<uint8_t>& file) {
  // The first whole run of `run` bytes 0xFF beginning at or after `from`.
  auto find_run = [&file](size_t from, size_t run) -> std::optional<size_t> {
    size_t count = 0;
    for (size_t i = from; i < file.size(); ++i) {
      count = file[i] == 0xFF ? count + 1 : 0;
      // Turns the index of the run's last byte into that of its first: sixteen 0xFF bytes from
      // offset 100 on are complete at i = 115, which gives 100.
      if (count == run) return i + 1 - run;
    }
    return std::nullopt;
  };
  ImageRange range;
  // The opening run of 0xFF belongs to the image, while the closing run found below does not.
  // Without an opening run the image starts at 0; without a closing one, as in a file shorter than
  // 0xE0000, it ends with the file.
  range.start = find_run(0, kStartRun).value_or(0);
  range.end = find_run(kEndSearchFrom, kEndRun).value_or(file.size());
  return range;
}

bool HasImageMagic(const std::vector<uint8_t>& file) {
  static constexpr uint8_t kPof[3] = {'P', 'O', 'F'};
  static constexpr uint8_t kSync[4] = {0x55, 0xAA, 0x55, 0xAA};
  return (file.size() >= 3 && std::equal(kPof, kPof + 3, file.begin())) ||
         (file.size() >= 4 && std::equal(kSync, kSync + 4, file.begin()));
}

bool CheckImageRange(size_t file_size, size_t start, size_t end, std::string* why) {
  auto refuse = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  // This test comes first because the subtraction further down would wrap around for a start
  // beyond the end.
  if (start > end || end > file_size)
    return refuse("image range " + std::to_string(start) + "-" + std::to_string(end) + " lies outside the file of " +
                  std::to_string(file_size) + " bytes");
  // Both searches can stop at the same place, when the first sixteen 0xFF bytes of a file open a
  // run of 256 beyond 0xE0000.
  if (start == end) return refuse("image range is empty");
  if (end - start > kFlashSize)
    return refuse("image range of " + std::to_string(end - start) + " bytes does not fit the flash of " +
                  std::to_string(kFlashSize) + " bytes");
  return true;
}

std::optional<FpgaImage> PrepareFpgaImage(std::vector<uint8_t> file, std::string* why) {
  if (!HasImageMagic(file)) {
    if (why) *why = "unknown image format";
    return std::nullopt;
  }
  const ImageRange range = FindImageRange(file);
  if (!CheckImageRange(file.size(), range.start, range.end, why)) return std::nullopt;
  // The hash covers the whole file as it was read, before the bits are reversed, so it can be
  // compared with one taken of the file on disk.
  DebugLine() << "FPGA image: " << file.size() << " bytes, SHA-256 " << Sha256Hex(file.data(), file.size())
              << ", range " << range.start << "-" << range.end;
  FpgaImage image;
  image.start = range.start;
  image.end = range.end;
  image.bytes = std::move(file);
  // Only the range is reversed; the bytes around it stay as they were in the file.
  for (size_t i = image.start; i < image.end; ++i) image.bytes[i] = ReverseBits(image.bytes[i]);
  return image;
}

uint8_t ReverseBits(uint8_t value) {
  uint8_t out = 0;
  // Bit 0 moves to bit 7 and so on: 0x13 becomes 0xC8, while 0xFF stays 0xFF.
  for (int bit = 0; bit < 8; ++bit)
    if (value & (1u << bit)) out = uint8_t(out | (0x80u >> bit));
  return out;
}

std::string Sha256Hex(const uint8_t* data, size_t length) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  size_t at = 0;
  for (; length - at >= 64; at += 64) Sha256Block(h, data + at);
  uint8_t tail[128] = {};
  const size_t rest = length - at;
  if (rest) std::memcpy(tail, data + at, rest);
  tail[rest] = 0x80;
  // The 0x80 mark and the 8 length bytes must fit behind the remaining data: 55 bytes fill one
  // block of 64 exactly, 56 need a second block.
  const size_t tail_length = rest + 1 + 8 <= 64 ? 64 : 128;
  const uint64_t bits = uint64_t(length) * 8;
  // The length in bits goes to the end of the last block, highest byte first.
  for (int i = 0; i < 8; ++i) tail[tail_length - 1 - size_t(i)] = uint8_t(bits >> (8 * i));
  for (size_t block = 0; block < tail_length; block += 64) Sha256Block(h, tail + block);
  std::string out;
  char hex[9];
  for (uint32_t word : h) {
    std::snprintf(hex, sizeof hex, "%08x", word);
    out += hex;
  }
  return out;
}

DownloadWaits CurrentDownloadWaits() { return {ScaledMs(1000), 60, ScaledMs(1000), ScaledMs(1000), 60, 6}; }

namespace {

// Waits for the download thread, without holding `control`: the thread's
// host callbacks may start a download, which takes it (and is refused
// while this one runs). A host that terminates from its callback runs on
// the download thread, which ends by itself once the callback returns and
// is joined by the next start or stop.
void JoinDownloadThread() {
  auto& d = D();
  std::thread thread;
  {
    std::lock_guard control(d.control);
    if (!d.thread.joinable() || d.thread.get_id() == std::this_thread::get_id()) return;
    // Moving the thread out leaves nothing joinable behind, so a second caller returns at once and
    // does not join the same thread twice.
    thread = std::move(d.thread);
  }
  thread.join();
}

}  // namespace

bool DownloadRunning() { return D().running; }

bool WaitForDownloadEnd(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Sends no terminate request: when the limit passes, the download goes on and its thread stays
  // unjoined. Called from a progress callback, this can only run into the limit, as the flag is
  // cleared after the last event.
  while (D().running) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  JoinDownloadThread();
  return true;
}

namespace {

void StopDownloadThread() {
  D().RequestTerminate();
  JoinDownloadThread();
}

}  // namespace

void StopDownloads() {
  // The stop comes before the shutdown because the download thread programs the flash through this
  // path.
  StopDownloadThread();
  if (SpiPathOpen()) {
    if (!SpiDeviceLost()) ZyTarn3_EEProm_Shutdown();
    // Also cleared when the adapter is gone, so that the next download over SPI initialises the
    // path again.
    SetSpiPathOpen(false);
  }
}

// Only asks and does not wait: the thread may still be running when this returns.
void RequestDownloadsStop() { D().RequestTerminate(); }

void ResetDownloads() {
  StopDownloadThread();
  // Cleared after the join, since a running download could otherwise miss the request.
  D().terminate = false;
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_SYS_DownloadFPGA(const char* path, uint8_t) { return path ? DownloadFpga(path) : 0; }

ZYTARN_API int32_t ZyTarn301_SYS_DownloadFPGAW(const wchar_t* path, int32_t) {
  return path ? DownloadFpga(Utf8(path)) : 0;
}

// Gives 1 when this call set the request and 0 when it was already set, whether or not a download
// is running. The request stays set until the next start or reset clears it.
ZYTARN_API int32_t ZyTarn301_SYS_DownloadFPGA_Terminate(void) { return D().RequestTerminate() ? 0 : 1; }

ZYTARN_API int32_t ZyTarn301_SYS_DownloadFirmwareW(const wchar_t* path) {
  return path ? DownloadFirmware(Utf8(path)) : 0;
}

ZYTARN_API int32_t ZyTarn301_SYS_DownloadFirmware(const char* path) { return path ? DownloadFirmware(path) : 0; }

}  // extern "C"
