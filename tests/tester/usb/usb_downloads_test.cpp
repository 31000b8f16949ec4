// Firmware, FPGA and pad downloads against the emulated device: the chunks
// on the wire, the events and progress calls, one download at a time,
// refused files, silent and vanishing devices, termination mid-download.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "emulated_usb_device.h"
#include "events.h"
#include "host_events.h"
#include "pump.h"
#include "receive_path.h"
#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace {

using namespace zt::usb;
using namespace zt::usb::testing;
using testsupport::HostEvent;
using testsupport::HostEvents;

// Tests start a download through the API, wait for it to finish, then compare what three recorders
// caught: the blocks the emulated device received, the host events and the progress callbacks. The
// fixture attaches one HID device and installs the two host-side recorders; small helpers build
// temporary input files and the blocks expected on the wire. Most downloads run in the background
// after the start call returns, so a test must pass WaitIdle before it reads final results. The
// progress list is global and shared with the callback, hence its mutex, and the fixture empties
// it for each test.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    // mkstemp replaces the X's in place, so this must be a writable array and is read back as the
    // real path afterwards.
    char name[] = "/tmp/zt_usb_download.XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  // Widens char by char, which is right only because the path is plain ASCII.
  std::wstring wpath() const { return std::wstring(path_.begin(), path_.end()); }

 private:
  std::string path_;
};

// Values step by 7 modulo 256, so Bytes(3, 3) gives 3, 10, 17. As 7 is odd the pattern repeats
// only after 256 bytes, and neighbouring 60-byte chunks differ, which exposes a skipped or
// repeated chunk.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

struct Status {
  uint16_t status, percent;
  bool operator==(const Status&) const = default;
};

// Picks the two 16-bit fields at offsets 16 and 18 out of each recorded event of one type.
std::vector<Status> Progress(uint16_t type) {
  std::vector<Status> out;
  for (const HostEvent& e : HostEvents::OfType(type)) out.push_back({e.U16(16), e.U16(18)});
  return out;
}

// Polls the busy flag and gives false when the limit passes. It is also true at once if no
// download ever began, so callers first assert that the start succeeded.
bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    if (!DownloadBusy()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::mutex g_progress_mutex;
std::vector<std::pair<int32_t, int>> g_progress;
// Stores the value behind the pointer during the call, so the list does not depend on how long the
// caller keeps that byte.
void RecordProgress(int32_t kind, uint8_t* percent, int32_t) {
  std::lock_guard lock(g_progress_mutex);
  g_progress.emplace_back(kind, *percent);
}
// Returns a copy made under the lock, so a test can walk it while further calls arrive.
std::vector<std::pair<int32_t, int>> ProgressCalls() {
  std::lock_guard lock(g_progress_mutex);
  return g_progress;
}

class UsbDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = scope_.bus().Attach(0x2403, 0x1700, PathKind::Hid);
    HostEvents::Clear();
    zt::SetHostCallback(HostEvents::Record);
    ZyRc5G_Init(RecordProgress);
    // Cleared after the callback is registered, so a call made during initialisation would not
    // count towards the test.
    std::lock_guard lock(g_progress_mutex);
    g_progress.clear();
  }
  // Terminating comes first, while the host callback and the emulated bus still exist: a test may
  // return with a download still running against a silent device, as
  // OneAtATimeAndNoSystemInformationMeanwhile does.
  void TearDown() override {
    ZyRc5G_TerminateProcess();
    zt::SetHostCallback(nullptr);
    zt::ResetReceivePath();
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Connect() {
    ASSERT_EQ(ZyTarn801_SYS_SetDeviceType(4), 1);
    ASSERT_EQ(ZyTarn801_SYS_ConnectToDevice(), 1);
  }
  std::vector<Block> Commands() const { return device_->Commands(); }

  // Declared before the device pointer, so it is built first and destroyed last.
  EmulatedBusScope scope_;
  std::shared_ptr<EmulatedUsbDevice> device_;
};

// Chunk i of `data`: code, length, LE number, the bytes, zeros after.
Block Chunk(uint8_t code, const std::vector<uint8_t>& data, size_t i) {
  Block b{};
  // The last chunk takes what remains: with 568 bytes, chunk 9 gets 568 - 540 = 28. The caller
  // must keep 60 * i within the data, as the unsigned subtraction would otherwise wrap and the
  // copy run past the end.
  const size_t n = std::min<size_t>(60, data.size() - 60 * i);
  b[0] = code;
  b[1] = uint8_t(n);
  b[2] = uint8_t(i);
  b[3] = uint8_t(i >> 8);
  std::memcpy(b.data() + 4, data.data() + 60 * i, n);
  return b;
}
Block EndMarker(uint8_t code) {
  Block b;
  // The fill must come before the code and the zero length, which overwrite the first two bytes;
  // the number field then reads 0xFFFF.
  b.fill(0xFF);
  b[0] = code;
  b[1] = 0;
  return b;
}

TEST_F(UsbDownloads, FirmwareFileGoesAsTenChunksThenTheEndMarkerWithEventsToTheHost) {
  const auto file = Bytes(1080, 3);
  TempFile image(file);
  // The first 512 bytes of the file are not sent. The other 568 make nine full chunks and one of
  // 28 bytes.
  const std::vector<uint8_t> data(file.begin() + 512, file.end());
  device_->SetDelay(6);  // the chunks take longer than the (scaled) second between events
  ASSERT_EQ(ZyRc5G_DownloadFirmware(image.wpath().c_str()), ZYRC5G_DOWNLOAD_STARTED);  // connects by itself
  ASSERT_TRUE(WaitIdle());
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(commands[i], Chunk(9, data, i)) << i;
  EXPECT_EQ(commands[9][1], 28);
  EXPECT_EQ(commands[10], EndMarker(9));
  const auto events = Progress(EventFirmwareProgress);
  // The 35 events with status 3, plus the first and the last event checked below.
  ASSERT_GE(events.size(), 2u + 35u);
  EXPECT_EQ(events.front(), (Status{4, 0}));
  EXPECT_EQ(events.back(), (Status{6, 100}));
  EXPECT_EQ(std::count(events.begin(), events.end(), Status{3, 0}), 35);
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Status& s) { return s.status == 2; }));
  // The worker closed the device when it ended.
  EXPECT_FALSE(Device().IsConnected());
  EXPECT_EQ(device_->OpenChannels(), 0);
}

TEST_F(UsbDownloads, FpgaRangeShows99UntilDoneAndOutlivesTheCallersImage) {
  // Held on the heap so that it can really be freed while the download is still running.
  auto image = std::make_unique<std::vector<uint8_t>>(Bytes(800, 9));
  // The end offset is exclusive: 100 to 700 is 600 bytes, exactly ten full chunks.
  const std::vector<uint8_t> data(image->begin() + 100, image->begin() + 700);
  device_->SetDelay(25);  // every acknowledgement comes after the event interval
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image->data(), 100, 700), ZYRC5G_DOWNLOAD_STARTED);
  image.reset();  // the download took its own copy
  ASSERT_TRUE(WaitIdle());
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(commands[i], Chunk(10, data, i)) << i;
  EXPECT_EQ(commands[10], EndMarker(10));
  std::vector<uint16_t> running;
  for (const Status& s : Progress(EventFpgaProgress))
    if (s.status == 2) running.push_back(s.percent);
  ASSERT_GE(running.size(), 9u);
  // With every chunk acknowledged the running status still stops at 99; 100 appears only with the
  // final status 6.
  EXPECT_EQ(running.back(), 99);
  EXPECT_TRUE(std::is_sorted(running.begin(), running.end()));
  EXPECT_EQ(Progress(EventFpgaProgress).back(), (Status{6, 100}));
}

TEST_F(UsbDownloads, UnansweredFirstFpgaChunkIsSentAgainAfter25Seconds) {
  // Only the command with index 0 goes unanswered. The resend has index 1 and is acknowledged, so
  // the four commands are chunk 0 twice, chunk 1 and the end marker.
  device_->SetAnswerFilter([](const Block&, int index) { return index != 0; });
  const auto image = Bytes(120, 1);
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 120), ZYRC5G_DOWNLOAD_STARTED);
  ASSERT_TRUE(WaitIdle());
  const auto commands = Commands();
  const auto times = device_->CommandTimes();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[1], commands[0]);
  // Only a lower bound is checked, since a busy host can lengthen the wait but not shorten it.
  EXPECT_GE(times[1] - times[0], std::chrono::milliseconds(zt::ScaledMs(25000)));
  EXPECT_EQ(commands[2], Chunk(10, image, 1));
  // While chunk 0 waited, the start was repeated about once a (scaled) second.
  const auto events = Progress(EventFpgaProgress);
  EXPECT_GE(std::count(events.begin(), events.end(), Status{4, 0}), 3);
  EXPECT_EQ(events.back(), (Status{6, 100}));
}

TEST_F(UsbDownloads, SilentDeviceEndsAfterBoundedResendsWithTheFailureEvents) {
  device_->SetSilent(true);
  TempFile image(Bytes(1080, 5));
  ASSERT_EQ(ZyRc5G_DownloadFirmware(image.wpath().c_str()), ZYRC5G_DOWNLOAD_STARTED);
  ASSERT_TRUE(WaitIdle());
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 11u);  // chunk 0 and ten resends, no end marker
  for (const Block& c : commands) EXPECT_EQ(c, commands[0]);
  const auto events = Progress(EventFirmwareProgress);
  ASSERT_GE(events.size(), 3u);
  // The firmware download closes with the same Fpga-named status values: failed first, then
  // finished, with percent 0 instead of 100.
  EXPECT_EQ(events[events.size() - 2], (Status{FpgaProgressFailed, 0}));
  EXPECT_EQ(events.back(), (Status{FpgaProgressFinished, 0}));
  EXPECT_EQ(device_->OpenChannels(), 0);
}

TEST_F(UsbDownloads, DeviceGoneOrReportedLostEndsTheDownloadWithTheFailureEvents) {
  device_->DisconnectAfterChunks(3);
  const auto image = Bytes(600, 2);
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 600), ZYRC5G_DOWNLOAD_STARTED);
  ASSERT_TRUE(WaitIdle());
  // Neither a resend nor an end marker reaches the device after it has gone.
  EXPECT_EQ(Commands().size(), 3u);
  auto events = Progress(EventFpgaProgress);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].status, FpgaProgressFailed);
  EXPECT_EQ(events.back().status, FpgaProgressFinished);

  // Same ids as the device that vanished, so the next download connects to this one by itself.
  auto silent = scope_.bus().Attach(0x2403, 0x1700, PathKind::Hid);
  silent->SetSilent(true);
  HostEvents::Clear();
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 600), ZYRC5G_DOWNLOAD_STARTED);
  // The loss comes while the download waits for the silent device's answer
  // to its first chunk (on a busy host that chunk can take a while to go out).
  for (auto end = Clock::now() + std::chrono::seconds(5); silent->Commands().empty() && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(silent->Commands().size(), 1u) << "the first chunk never went out";
  zt::ReportDeviceLost(255);
  ASSERT_TRUE(WaitIdle(std::chrono::seconds(2)));
  events = Progress(EventFpgaProgress);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().status, FpgaProgressFinished);
  // Still one command shows that the reported loss ended the download; running out of resends
  // would have left eleven.
  EXPECT_EQ(silent->Commands().size(), 1u);
}

TEST_F(UsbDownloads, OneAtATimeAndNoSystemInformationMeanwhile) {
  // Silence keeps the first download waiting, so the calls below meet a busy state.
  device_->SetSilent(true);
  const auto image = Bytes(600, 2);
  std::vector<uint8_t> pad(1056 + 60);
  TempFile pad_file(pad);
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 600), ZYRC5G_DOWNLOAD_STARTED);
  // Waits until the first chunk is out, so that the final count of one shows the refused calls
  // sent nothing.
  for (auto end = Clock::now() + std::chrono::seconds(5); Commands().empty() && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TempFile firmware(Bytes(1080, 1));
  EXPECT_EQ(ZyRc5G_DownloadFirmware(firmware.wpath().c_str()), ZYRC5G_DOWNLOAD_BUSY);
  EXPECT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 600), ZYRC5G_DOWNLOAD_BUSY);
  EXPECT_EQ(ZyRc5G_DownloadZyPAD(pad_file.path().c_str()), ZYRC5G_DOWNLOAD_BUSY);
  // The 0xEE fill reveals any write: a refused call must return 0 and leave the record untouched.
  std::vector<uint8_t> record(166, 0xEE);
  EXPECT_EQ(ZyRc5G_GetSystemInfo(record.data()), 0);
  EXPECT_EQ(record, std::vector<uint8_t>(166, 0xEE));
  EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(UsbDownloads, TerminateAbortsTheDownloadWaitsForItThenCloses) {
  device_->SetSilent(true);
  const auto image = Bytes(600, 2);
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 600), ZYRC5G_DOWNLOAD_STARTED);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto start = Clock::now();
  ZyTarn801_SYS_TerminateProcess();
  // Five scaled seconds is well below the 25 that pass before a resend, so the terminate call has
  // to interrupt the wait, not sit it out.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(zt::ScaledMs(5000)));
  // Checked without WaitIdle, because the terminate call itself must return only after the
  // download has ended.
  EXPECT_FALSE(DownloadBusy());
  EXPECT_FALSE(Device().IsConnected());
  EXPECT_EQ(device_->OpenChannels(), 0);
  const auto events = Progress(EventFpgaProgress);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().status, FpgaProgressFinished);
  // A new download starts afresh.
  device_->SetSilent(false);
  ASSERT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 60), ZYRC5G_DOWNLOAD_STARTED);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Progress(EventFpgaProgress).back(), (Status{6, 100}));
}

TEST_F(UsbDownloads, ShortFilesAndBadRangesAreRefusedBeforeAnythingIsSent) {
  // 512 is the boundary: such a file has nothing left to send once the first 512 bytes are
  // skipped.
  for (size_t size : {0, 100, 511, 512}) {
    TempFile file(Bytes(size, 1));
    EXPECT_EQ(ZyRc5G_DownloadFirmware(file.wpath().c_str()), ZYRC5G_DOWNLOAD_REFUSED) << size;
    // These two functions also return 0 after a complete download, so the refusal shows in the
    // empty command list and the failed progress kind checked below.
    EXPECT_EQ(ZyTarn801_SYS_DownloadFirmware(file.path().c_str()), 0);
    EXPECT_EQ(ZyTarn801_SYS_DownloadFPGA(file.path().c_str()), 0);
  }
  EXPECT_EQ(ZyRc5G_DownloadFirmware(L"/nonexistent/firmware.bin"), ZYRC5G_DOWNLOAD_REFUSED);
  const auto image = Bytes(100, 1);
  EXPECT_EQ(ZyRc5G_DownloadFPGA(image.data(), 60, 50), ZYRC5G_DOWNLOAD_REFUSED);
  EXPECT_EQ(ZyRc5G_DownloadFPGA(image.data(), -1, 50), ZYRC5G_DOWNLOAD_REFUSED);
  EXPECT_EQ(ZyRc5G_DownloadFPGA(nullptr, 0, 50), ZYRC5G_DOWNLOAD_REFUSED);
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(HostEvents::All().empty());
  for (const auto& [kind, percent] : ProgressCalls()) EXPECT_EQ(kind, ZYRC5G_PROGRESS_FAILED);
  EXPECT_FALSE(DownloadBusy());
}

TEST_F(UsbDownloads, NoDeviceGivesTwo) {
  // Leaves a device with other ids on the bus, so the search must go by ids and not take whatever
  // is attached.
  scope_.bus().Attach(0, 0, PathKind::Hid);
  device_->Disconnect();
  const auto image = Bytes(100, 1);
  EXPECT_EQ(ZyRc5G_DownloadFPGA(image.data(), 0, 100), ZYRC5G_DOWNLOAD_NO_DEVICE);
}

TEST_F(UsbDownloads, ProgressFunctionDownloadsRunOnTheCallersThread) {
  Connect();
  TempFile firmware(Bytes(1080, 4));
  EXPECT_EQ(ZyTarn801_SYS_DownloadFirmware(firmware.path().c_str()), 0);
  // Read without WaitIdle, since the call returns only when the download is over.
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 11u);
  EXPECT_EQ(commands[10], EndMarker(9));
  std::vector<int> percents;
  for (const auto& [kind, percent] : ProgressCalls()) {
    EXPECT_EQ(kind, ZYRC5G_PROGRESS_FIRMWARE);
    percents.push_back(percent);
  }
  // Ten chunks give steps of ten, except that the tenth shows 99; 100 follows as an eleventh call.
  EXPECT_EQ(percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 99, 100}));
  // An unanswered FPGA chunk is not sent again: the download fails.
  device_->SetSilent(true);
  TempFile fpga(Bytes(700, 4));
  EXPECT_EQ(ZyTarn801_SYS_DownloadFPGA(fpga.path().c_str()), 0);
  // Eleven blocks from the firmware download plus the single FPGA chunk.
  EXPECT_EQ(Commands().size(), 12u);
  EXPECT_EQ(ProgressCalls().back(), (std::pair<int32_t, int>{ZYRC5G_PROGRESS_FAILED, 0}));
}

// ---- Pad firmware ----

uint16_t CrcBitwise(const uint8_t* data, size_t n) {
  // Plain bit-by-bit reference for Crc16Xmodem: start value 0, highest bit first, polynomial
  // 0x1021.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(data[i] << 8);
    // When the top bit is set it is shifted out and the polynomial is mixed in; the cast drops the
    // bit that moved beyond 16.
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

// Builds a valid pad file: CRC in bytes 0 and 1, low byte first, zero-padded text in bytes 2 to
// 31, payload from 1056. The text must stay shorter than 30 characters to keep a closing zero.
std::vector<uint8_t> PadFile(size_t data_size, const char* text = "ZyPAD FW") {
  std::vector<uint8_t> file = Bytes(1056 + data_size, 11);
  std::memset(file.data() + 2, 0, 30);
  std::memcpy(file.data() + 2, text, std::strlen(text));
  // The CRC starts at byte 32, so a changed text leaves it valid and the text check can be tested
  // alone.
  const uint16_t crc = CrcBitwise(file.data() + 32, file.size() - 32);
  file[0] = uint8_t(crc);
  file[1] = uint8_t(crc >> 8);
  return file;
}

TEST(UsbPad, CrcIsXmodem) {
  const char* check = "123456789";
  // The published check value of CRC-16/XMODEM for these nine digits.
  EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
  const auto bytes = Bytes(1000, 77);
  EXPECT_EQ(Crc16Xmodem(bytes.data(), bytes.size()), CrcBitwise(bytes.data(), bytes.size()));
}

TEST_F(UsbDownloads, PadFileGoesAsAStartThenChunksNumberedBigEndianTheLastFFFF) {
  const auto file = PadFile(120);
  TempFile pad(file);
  EXPECT_EQ(ZyRc5G_DownloadZyPAD(pad.path().c_str()), ZYRC5G_DOWNLOAD_NO_DEVICE);  // no automatic connect
  Connect();
  ASSERT_EQ(ZyRc5G_DownloadZyPAD(pad.path().c_str()), ZYRC5G_DOWNLOAD_STARTED);
  ASSERT_TRUE(WaitIdle());
  const auto commands = Commands();
  ASSERT_EQ(commands.size(), 3u);
  const uint8_t* data = file.data() + 1056;
  Block start{};
  // The start block has number 0 and already carries the first 60 payload bytes; chunk 1 then
  // repeats them.
  start[0] = 16, start[3] = 60;
  std::memcpy(start.data() + 4, data, 60);
  EXPECT_EQ(commands[0], start);
  Block first = start;
  first[2] = 1;
  EXPECT_EQ(commands[1], first);
  Block last{};
  // The second and last chunk carries 0xFFFF where its number 2 would stand.
  last[0] = 16, last[1] = 0xFF, last[2] = 0xFF, last[3] = 60;
  std::memcpy(last.data() + 4, data + 60, 60);
  EXPECT_EQ(commands[2], last);
  // One of two chunks is 50, the second shows 99, and 100 closes the download; the start block
  // makes no call of its own.
  EXPECT_EQ(ProgressCalls(), (std::vector<std::pair<int32_t, int>>{{2, 50}, {2, 99}, {2, 100}}));
  EXPECT_TRUE(Device().IsConnected());  // the pad download leaves the device open
}

TEST_F(UsbDownloads, PadFileCheckRefusesTextCrcAndShortFiles) {
  // Connected first, because without a connection a pad download can answer with no device instead
  // of judging the file.
  Connect();
  // Only the trailing space is wrong here, as PadFile still computes a matching CRC.
  auto blank = PadFile(60, "ZyPAD FW ");
  auto bad_crc = PadFile(60);
  bad_crc[0] ^= 1;
  auto short_file = PadFile(0);
  // Cuts the file below the 1056 bytes that come before the payload.
  short_file.resize(1000);
  for (const auto& bytes : {blank, bad_crc, short_file}) {
    TempFile pad(bytes);
    EXPECT_FALSE(PadFileValid(pad.path()));
    EXPECT_EQ(ZyRc5G_DownloadZyPAD(pad.path().c_str()), ZYRC5G_DOWNLOAD_BAD_PAD_FILE);
  }
  EXPECT_EQ(ZyRc5G_DownloadZyPAD("/nonexistent/pad.bin"), ZYRC5G_DOWNLOAD_BAD_PAD_FILE);
  EXPECT_EQ(ZyRc5G_DownloadZyPAD(nullptr), ZYRC5G_DOWNLOAD_BAD_PAD_FILE);
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
