// Firmware, FPGA and pad downloads: 60-byte chunks in 64-byte commands,
// each acknowledged. The worker downloads run one at a time on their own
// thread; what they send is checked and copied before they start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "debug_log.h"
#include "download.h"
#include "library_state.h"
#include "events.h"
#include "lifecycle.h"
#include "pump.h"
#include "receive_path.h"
#include "usb_controller.h"
#include "utf8.h"
#include "zy_usb_api.h"

namespace zt::usb {

namespace {

using Clock = std::chrono::steady_clock;

// The other 4 bytes of a 64-byte block hold the code, the length and the chunk number.
constexpr size_t kChunkData = 60;
constexpr size_t kMaxChunks = 0xFFFF;  // the chunk number is 16 bits
constexpr size_t kFileHeader = 512;    // firmware and FPGA files
constexpr size_t kPadHeader = 1056;
constexpr uint8_t kFirmwareCode = 9, kFpgaCode = 10, kPadCode = 16;
// A silent device gets each chunk this many times more, then the download
// fails (abort and device loss stop it at once).
constexpr int kMaxResends = 10;

// State of the single download thread. busy refuses a second start, idle tells Terminate that the
// thread can be joined, and id lets Terminate recognise a call made from the download itself.
struct Worker {
  std::mutex control;  // starts and terminations
  std::thread thread;
  std::atomic<bool> busy{false};
  std::atomic<bool> idle{true};
  std::atomic<std::thread::id> id{};

  // Destroying a joinable std::thread ends the process, so it is joined here; the abort request
  // comes first to keep that join from lasting a whole download.
  ~Worker() {
    Device().RequestAbort();
    if (thread.joinable()) thread.join();
  }
};

Worker& W() {
  // The worker uses the device: the device must outlive it.
  static const bool device_first = (Device(), true);
  (void)device_first;
  static Worker worker;
  return worker;
}

std::chrono::milliseconds Scaled(uint32_t ms) { return std::chrono::milliseconds(ScaledMs(ms)); }

// Sleeps, pumping; false when an abort came meanwhile.
bool SleepUnlessAborted(uint32_t ms) {
  const auto end = Clock::now() + Scaled(ms);
  while (Clock::now() < end) {
    if (Device().AbortRequested()) return false;
    // Slices of at most 10 ms let an abort be noticed quickly. The added 1 makes up for the
    // truncation to whole milliseconds: with 0.4 ms left it sleeps 1 ms, not 0.
    PumpedSleep(uint32_t(std::min<int64_t>(10, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count() + 1)));
  }
  return !Device().AbortRequested();
}

// 1 of 3 chunks gives 33; 3 of 3 gives 100, capped to 99, since the end marker and the final waits
// still follow. No chunks at all also gives 99.
uint16_t Percent(size_t acknowledged, size_t chunks) {
  const size_t percent = chunks ? acknowledged * 100 / chunks : 100;
  return uint16_t(std::min<size_t>(percent, 99));  // 100 only when complete
}

// Needs chunk < ChunkCount(data.size()), or the remaining length would wrap. With 130 bytes,
// chunks 0 and 1 carry 60 bytes each and chunk 2 carries the 10 bytes from offset 120, the rest of
// its block staying zero.
Block ChunkCommand(uint8_t code, const std::vector<uint8_t>& data, size_t chunk) {
  Block b{};
  const size_t at = chunk * kChunkData;
  const size_t n = std::min(kChunkData, data.size() - at);
  b[0] = code;
  b[1] = uint8_t(n);
  PutLE16(b, 2, uint16_t(chunk));
  std::memcpy(b.data() + 4, data.data() + at, n);
  return b;
}

// Length 0 and, through the fill, chunk number 0xFFFF. With at most kMaxChunks chunks counted from
// 0, the highest real number is 0xFFFE, so the marker cannot be mistaken for data.
Block EndMarker(uint8_t code) {
  Block b;
  b.fill(0xFF);
  b[0] = code;
  b[1] = 0;
  return b;
}

// Rounds up: 0 bytes need 0 chunks, 60 need 1 and 61 need 2.
size_t ChunkCount(size_t length) { return (length + kChunkData - 1) / kChunkData; }

// One read of at most `limit`; true for a reply carrying `code`.
bool ReplyIs(uint8_t code, Clock::duration limit) {
  Block reply;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
  // A limit already passed still gives a 1 ms read, and a long one is cut to the read timeout.
  // Callers therefore loop until their own deadline.
  const uint32_t wait = uint32_t(std::clamp<int64_t>(ms, 1, ReadTimeoutMs()));
  return Device().ReadBlock(reply, wait) && reply[0] == code;
}

std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    // Checked before the append, so the buffer never grows beyond the limit. A file that is too
    // large is reported like one that cannot be read.
    if (bytes.size() + n > kMaxFpgaFileSize) return std::nullopt;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

// The data after a header, refused (with the reason in the debug log) when
// the file is no longer than its header or needs more chunks than can be
// numbered.
std::optional<std::vector<uint8_t>> DataAfterHeader(const std::string& path, size_t header, const char* what) {
  auto file = ReadFile(path);
  if (!file) {
    DebugLine() << what << " file " << path << " cannot be read";
    return std::nullopt;
  }
  // Logged ahead of the size check, so that a refused file can be identified too.
  DebugLine() << what << " file " << path << ": " << file->size() << " bytes, SHA-256 "
              << Sha256Hex(file->data(), file->size());
  // The first test must stay first: it keeps the subtraction from wrapping. With a 512-byte
  // header, a file of 512 bytes is refused and one of 513 gives a single chunk.
  if (file->size() <= header || ChunkCount(file->size() - header) > kMaxChunks) {
    DebugLine() << what << " file refused: " << file->size() << " bytes with a header of " << header;
    return std::nullopt;
  }
  return std::vector<uint8_t>(file->begin() + ptrdiff_t(header), file->end());
}

// ---- Downloads with events through the host callback ----

struct EventDownload {
  uint8_t code;
  uint16_t event;
  std::vector<uint8_t> data;
  // Chunk 0 has its own, possibly longer, time: the FPGA download allows 25000 ms for it and 6000
  // ms for each later chunk.
  uint32_t first_resend_ms, later_resend_ms;
};

bool RunEventDownload(const EventDownload& job) {
  auto& device = Device();
  // Held for the whole download, so no other command can slip between a chunk and its
  // acknowledgement.
  std::lock_guard lock(device.lock());
  const size_t chunks = ChunkCount(job.data.size());
  const auto interval = Scaled(1000);
  auto last_event = Clock::now();
  RaiseProgress(job.event, 4, 0);
  size_t acknowledged = 0;
  // Looked at before each chunk and between reads; since one read lasts at most the read timeout,
  // a stop does not wait for the resend time to run out.
  auto stopped = [&] { return device.AbortRequested() || DeviceLostReported(); };
  bool failed = false;
  for (size_t i = 0; i < chunks && !failed; ++i) {
    const Block command = ChunkCommand(job.code, job.data, i);
    if (stopped()) {
      failed = true;
      break;
    }
    device.WriteBlock(command);
    auto written = Clock::now();
    const auto resend_after = Scaled(i == 0 ? job.first_resend_ms : job.later_resend_ms);
    // Each pass checks for a stop, resends when due, then reads for what is left of the resend
    // time. A silent device gets 1 + 10 writes, so an FPGA chunk 0 fails after 11 x 25 = 275 s,
    // unscaled.
    for (int resends = 0;;) {
      if (stopped()) {
        failed = true;
        break;
      }
      if (Clock::now() - written >= resend_after) {
        if (++resends > kMaxResends) {
          DebugLine() << "USB download: chunk " << i << " unanswered after " << kMaxResends << " resends";
          failed = true;
          break;
        }
        device.WriteBlock(command);
        written = Clock::now();
      }
      if (ReplyIs(job.code, resend_after - (Clock::now() - written))) break;
      // The host keeps hearing from a download whose first chunk takes long, at most once per
      // interval.
      if (i == 0 && Clock::now() - last_event > interval) {
        RaiseProgress(job.event, 4, 0);
        last_event = Clock::now();
      }
    }
    if (failed) break;
    ++acknowledged;
    if (Clock::now() - last_event > interval) {
      RaiseProgress(job.event, 2, Percent(acknowledged, chunks));
      last_event = Clock::now();
    }
  }
  // An abort that comes after the last acknowledgement no longer fails the download: the end
  // marker is still sent and the waits below are cut short.
  if (!failed && !DeviceLostReported()) {
    device.WriteBlock(EndMarker(job.code));
    if (job.code == kFirmwareCode) {
      // Up to 35 waits of one second, each followed by an event, before the final 100; an abort
      // ends the loop early.
      for (int second = 0; second < 35 && SleepUnlessAborted(1000); ++second) RaiseProgress(job.event, 3, 0);
      RaiseProgress(job.event, 6, 100);
    } else {
      SleepUnlessAborted(5000);
      RaiseProgress(job.event, 6, 100);
      SleepUnlessAborted(1000);
    }
    return true;
  }
  // Like the tester library's own downloads: the failure, then the end.
  const uint16_t percent = Percent(acknowledged, chunks);
  RaiseProgress(job.event, FpgaProgressFailed, percent);
  RaiseProgress(job.event, FpgaProgressFinished, percent);
  return false;
}

// ---- Downloads with the progress function ----

bool RunProgressDownload(uint8_t code, int32_t kind, const std::vector<uint8_t>& data, uint32_t first_ms,
                         uint32_t later_ms, uint32_t settle_ms) {
  auto& device = Device();
  std::lock_guard lock(device.lock());
  // This download runs on the caller's thread and not through StartWorkerLocked, which clears the
  // flag for the others. Left set by an earlier termination, it would stop the first chunk.
  device.ClearAbort();
  const size_t chunks = ChunkCount(data.size());
  bool complete = true;
  for (size_t i = 0; i < chunks && complete; ++i) {
    if (device.AbortRequested()) {
      complete = false;
      break;
    }
    // Written once and not resent, unlike in RunEventDownload; one chunk without an answer before
    // its deadline fails the download.
    device.WriteBlock(ChunkCommand(code, data, i));
    const auto deadline = Clock::now() + Scaled(i == 0 ? first_ms : later_ms);
    bool acknowledged = false;
    while (!acknowledged && Clock::now() < deadline) acknowledged = ReplyIs(code, deadline - Clock::now());
    if (!acknowledged) {
      complete = false;
      break;
    }
    CallProgress(kind, uint8_t(Percent(i + 1, chunks)));
  }
  if (complete) {
    device.WriteBlock(EndMarker(code));
    PumpedSleep(ScaledMs(settle_ms));
    CallProgress(kind, 100);
    PumpedSleep(ScaledMs(1000));
    return true;
  }
  CallProgress(ZYRC5G_PROGRESS_FAILED, 0);
  return false;
}

// ---- Pad download ----

bool RunPadDownload(const std::vector<uint8_t>& data) {
  auto& device = Device();
  std::lock_guard lock(device.lock());
  // Opens the transfer with the first chunk's data under number 0. The loop below sends the same
  // data again as its first numbered chunk.
  Block start{};
  start[0] = kPadCode;
  start[3] = uint8_t(std::min(kChunkData, data.size()));
  std::memcpy(start.data() + 4, data.data(), std::min(kChunkData, data.size()));
  device.WriteBlock(start);
  bool answered = false;
  // With reads of 1000 ms and pauses of 50 ms this waits up to 201 x 1050 ms, about 211 s
  // unscaled, for the device to get ready.
  for (int read = 0; read < 201 && !answered; ++read) {
    answered = ReplyIs(kPadCode, Scaled(1000));
    if (!answered) PumpedWait(50);
  }
  if (!answered) return false;
  PumpedSleep(ScaledMs(1000));
  const size_t chunks = ChunkCount(data.size());
  bool complete = true;
  for (size_t i = 0; i < chunks; ++i) {
    if (device.AbortRequested()) {
      complete = false;
      break;
    }
    Block command{};
    const size_t at = i * kChunkData;
    const size_t n = std::min(kChunkData, data.size() - at);
    // Numbers start at 1 and the last chunk carries 0xFFFF in place of a separate end marker: 130
    // bytes go out as 1, 2, 0xFFFF, and a single chunk as 0xFFFF at once. The chunk limit keeps
    // ordinary numbers at 0xFFFE or below.
    const uint16_t number = i + 1 == chunks ? 0xFFFF : uint16_t(i + 1);
    command[0] = kPadCode;
    command[1] = uint8_t(number >> 8);  // big-endian here
    command[2] = uint8_t(number);
    command[3] = uint8_t(n);
    std::memcpy(command.data() + 4, data.data() + at, n);
    device.WriteBlock(command);
    const auto deadline = Clock::now() + Scaled(i == 0 ? 20000 : 10000);
    bool acknowledged = false;
    while (!acknowledged && Clock::now() < deadline) acknowledged = ReplyIs(kPadCode, deadline - Clock::now());
    if (!acknowledged) {
      complete = false;
      break;
    }
    CallProgress(ZYRC5G_PROGRESS_PAD, uint8_t(Percent(i + 1, chunks)));
  }
  if (!complete) {
    CallProgress(ZYRC5G_PROGRESS_FAILED, 0);
    return false;
  }
  PumpedSleep(ScaledMs(2000));
  CallProgress(ZYRC5G_PROGRESS_PAD, 100);
  PumpedSleep(ScaledMs(1000));
  return true;
}

// ---- The worker ----

template <typename Job>
void StartWorkerLocked(Worker& w, Job job, bool close_after) {
  // The caller holds control and has seen busy false, so this join waits just for the old thread's
  // last steps. Assigning to a joinable std::thread would end the process.
  if (w.thread.joinable()) w.thread.join();  // the previous one has ended
  // Cleared here, not by the worker: a termination right after the start
  // must reach the download.
  Device().ClearAbort();
  w.busy = true;
  w.idle = false;
  w.thread = std::thread([&w, job = std::move(job), close_after]() mutable {
    MarkLibraryThread(LibraryThread::Worker);
    w.id = std::this_thread::get_id();
    job();
    // Closed before the idle flag: a download started next must not
    // find its channel closed under it.
    if (close_after) Device().Close();
    // idle is set last because Terminate joins after seeing it; by then the thread has nothing
    // left to do but return.
    w.id = std::thread::id{};
    w.busy = false;
    w.idle = true;
  });
}

// Busy, then the device (connected on the ZyTarn-801 path when needed).
int32_t StartEventDownload(EventDownload job) {
  auto& w = W();
  // A tester busy with its download may not answer the counter poll.
  CounterPollHold hold;
  std::lock_guard control(w.control);
  // Tested again under control: the callers' Busy() has released the mutex, and another download
  // may have started since.
  if (w.busy) return ZYRC5G_DOWNLOAD_BUSY;
  auto& device = Device();
  // An open device is used as it is; the type 4 search runs just when none is connected.
  if (!device.IsConnected() && !(device.SetDeviceType(4) && device.Connect())) return ZYRC5G_DOWNLOAD_NO_DEVICE;
  const bool firmware = job.code == kFirmwareCode;
  // From here the job ends the hold through ReleaseCounterPollAfterDownload; on the returns above
  // it is still this function's own.
  hold.HandOver();
  StartWorkerLocked(
      w,
      [job = std::move(job), firmware] {
        if (firmware) DebugLine() << "(API)DownloadFirm";
        const bool done = RunEventDownload(job);
        if (firmware) {
          DebugLine() << "(API)DownloadFirm Done!";
          DebugLine() << (done ? "(API)DownloadFirm return TRUE" : "(API)DownloadFirm return FALSE");
        }
        ReleaseCounterPollAfterDownload();
      },
      true);
  return ZYRC5G_DOWNLOAD_STARTED;
}

// Unlike DownloadBusy, this takes control and so waits for a start in progress to settle before
// answering.
bool Busy() {
  auto& w = W();
  std::lock_guard control(w.control);
  return w.busy;
}

}  // namespace

bool DownloadBusy() { return W().busy.load(); }

void Terminate() {
  auto& w = W();
  auto& device = Device();
  device.RequestAbort();
  // A call from within the download, such as from a progress function, must not wait here: the
  // thread would wait for its own end and then join itself.
  if (w.id.load() != std::this_thread::get_id()) {
    const auto end = Clock::now() + Scaled(5000);
    while (!w.idle && Clock::now() < end) PumpedSleep(10);
    std::lock_guard control(w.control);
    // Tested again under control, since the wait may have timed out or a new download may have
    // begun. A thread still running is left for the next start or the destructor to join.
    if (w.idle && w.thread.joinable()) w.thread.join();
  }
  device.Close();
}

void StopDownloads() { Terminate(); }

void RequestDownloadsStop() { Device().RequestAbort(); }

uint16_t Crc16Xmodem(const uint8_t* data, size_t length) {
  static constexpr auto kTable = [] {
    std::array<uint16_t, 16> t{};
    // For i below 16 the shifted copies of i in this product do not overlap, so plain
    // multiplication gives the same result as the carry-less one the CRC needs.
    for (uint16_t i = 0; i < 16; ++i) t[i] = uint16_t(i * 0x1021);
    return t;
  }();
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // Works by half bytes, the high one first. For the single byte 0x31, index 3 gives 0x3063,
    // then index 3 ^ 1 = 2 gives 0x0630 ^ 0x2042 = 0x2672.
    crc = uint16_t(crc << 4) ^ kTable[(crc >> 12) ^ (data[i] >> 4)];
    crc = uint16_t(crc << 4) ^ kTable[(crc >> 12) ^ (data[i] & 0x0F)];
  }
  return crc;
}

namespace {

std::optional<std::vector<uint8_t>> CheckedPadData(const std::string& path) {
  auto file = ReadFile(path);
  // The size test comes first because it also covers the fixed offsets read below, all of which
  // lie inside the header.
  if (!file || file->size() <= kPadHeader) return std::nullopt;
  static constexpr char kText[] = "ZyPAD FW";
  const auto* text = reinterpret_cast<const char*>(file->data() + 2);
  // The text must end right after its 8 characters, so a longer name with the same beginning is
  // refused. The search stops at byte 31, just before the range the CRC covers.
  if (strnlen(text, 30) != sizeof kText - 1 || std::memcmp(text, kText, sizeof kText - 1) != 0) return std::nullopt;
  if (Crc16Xmodem(file->data() + 32, file->size() - 32) != LE16(file->data())) return std::nullopt;
  if (ChunkCount(file->size() - kPadHeader) > kMaxChunks) return std::nullopt;
  DebugLine() << "Pad file " << path << ": " << file->size() << " bytes, SHA-256 " << Sha256Hex(file->data(), file->size());
  return std::vector<uint8_t>(file->begin() + ptrdiff_t(kPadHeader), file->end());
}

// The ZyTarn801_SYS_ downloads: their result is not reported, only their
// progress.
void RunProgressDownloadOfFile(const char* path, uint8_t code) {
  const bool fpga = code == kFpgaCode;
  auto data = path ? DataAfterHeader(path, kFileHeader, fpga ? "USB FPGA" : "USB firmware") : std::nullopt;
  if (!data) {
    CallProgress(ZYRC5G_PROGRESS_FAILED, 0);
    return;
  }
  // Taken after the file has been accepted, so the refusal above has nothing to release.
  HoldCounterPollForDownload();
  if (fpga)
    RunProgressDownload(code, ZYRC5G_PROGRESS_FPGA, *data, 25000, 6000, 5000);
  else
    RunProgressDownload(code, ZYRC5G_PROGRESS_FIRMWARE, *data, 5000, 5000, 3000);
  ReleaseCounterPollAfterDownload();
}

}  // namespace

bool PadFileValid(const std::string& path) { return CheckedPadData(path).has_value(); }

int32_t DownloadFpgaImage(const uint8_t* image, int32_t start, int32_t end) {
  // Asked before the copy and the hash, to spare that work when a download already runs;
  // StartEventDownload makes the binding check.
  if (Busy()) return ZYRC5G_DOWNLOAD_BUSY;
  // With end >= start ensured first, the conversion to size_t cannot wrap. An empty range passes
  // and gives a download of no chunks, just the end marker.
  if (!image || start < 0 || end < start || ChunkCount(size_t(end - start)) > kMaxChunks) {
    DebugLine() << "USB FPGA download refused: range " << start << "-" << end;
    return ZYRC5G_DOWNLOAD_REFUSED;
  }
  EventDownload job{kFpgaCode, EventFpgaProgress, std::vector<uint8_t>(image + start, image + end), 25000, 6000};
  DebugLine() << "USB FPGA download: " << job.data.size() << " bytes, SHA-256 "
              << Sha256Hex(job.data.data(), job.data.size());
  return StartEventDownload(std::move(job));
}

int32_t DownloadFirmwareFile(const std::string& path) {
  if (Busy()) return ZYRC5G_DOWNLOAD_BUSY;
  auto data = DataAfterHeader(path, kFileHeader, "USB firmware");
  if (!data) return ZYRC5G_DOWNLOAD_REFUSED;
  return StartEventDownload({kFirmwareCode, EventFirmwareProgress, std::move(*data), 5000, 5000});
}

}  // namespace zt::usb

using namespace zt::usb;

extern "C" {

ZYTARN_API int32_t ZyRc5G_DownloadFPGA(const uint8_t* image, int32_t start, int32_t end) {
  return DownloadFpgaImage(image, start, end);
}

ZYTARN_API int32_t ZyRc5G_DownloadFirmware(const wchar_t* path) {
  return path ? DownloadFirmwareFile(zt::Utf8(path)) : ZYRC5G_DOWNLOAD_REFUSED;
}

ZYTARN_API int32_t ZyRc5G_DownloadZyPAD(const char* path) {
  auto& w = W();
  // Held across the file check as well, so no other worker download can start between the busy
  // test and the start below.
  std::lock_guard control(w.control);
  if (w.busy) return ZYRC5G_DOWNLOAD_BUSY;
  auto data = path ? CheckedPadData(path) : std::nullopt;
  if (!data) return ZYRC5G_DOWNLOAD_BAD_PAD_FILE;
  // The pad download needs a device that is already connected; it does not search for one, and it
  // leaves the channel open when it ends.
  if (!Device().IsConnected()) return ZYRC5G_DOWNLOAD_NO_DEVICE;
  StartWorkerLocked(w, [data = std::move(*data)] { RunPadDownload(data); }, false);
  return ZYRC5G_DOWNLOAD_STARTED;
}

// Runs on the calling thread and returns after the download has ended, with 0 whatever the
// outcome.
ZYTARN_API int32_t ZyTarn801_SYS_DownloadFPGA(const char* path) {
  RunProgressDownloadOfFile(path, kFpgaCode);
  return 0;
}

ZYTARN_API int32_t ZyTarn801_SYS_DownloadFirmware(const char* path) {
  RunProgressDownloadOfFile(path, kFirmwareCode);
  return 0;
}

}  // extern "C"
