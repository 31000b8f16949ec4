// FPGA download into the emulated flash: the image range and its bit
// order, the progress events and their order, refusals before anything is
// erased, failing pages and a lost adapter, a second download, terminate
// requests, and the fixed waits at the default time scale.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "ZyTarn301API.h"
#include "comma_locale.h"
#include "debug_log.h"
#include "download.h"
#include "emulated_spi_flash.h"
#include "events.h"
#include "host_events.h"
#include "lifecycle.h"
#include "library_state.h"
#include "pump.h"
#include "spi_bridge.h"
#include "spi_flash.h"

using namespace std::chrono_literals;

namespace {

using testsupport::HostEvents;
using Bytes = std::vector<uint8_t>;

struct Progress {
  uint16_t status, percent;
  bool operator==(const Progress&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Progress& p) {
  return out << "{" << p.status << ", " << p.percent << "}";
}

std::vector<Progress> ProgressEvents() {
  std::vector<Progress> out;
  for (const auto& e : HostEvents::OfType(EventFpgaProgress)) {
    EXPECT_EQ(e.frame.size(), 60u);
    out.push_back({e.U16(16), e.U16(18)});
  }
  return out;
}

// Bytes without any run of 0xFF.
Bytes Payload(size_t n, uint8_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t((seed + i * 13) % 251);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kPof = {'P', 'O', 'F'};
const Bytes kSync = {0x55, 0xAA, 0x55, 0xAA};
Bytes Ff(size_t n) { return Bytes(n, 0xFF); }

// What the flash must hold after writing `file`'s range [start, end).
Bytes ExpectedFlash(const Bytes& file, size_t start, size_t end) {
  Bytes flash(zt::kFlashSize, 0xFF);
  for (size_t i = start; i < end; ++i) flash[i - start] = zt::ReverseBits(file[i]);
  return flash;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("zt_download_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    flash_ = std::make_shared<zt::EmulatedSpiFlash>();
    zt::SetSpiBridgeForTesting(flash_);
    ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 0), 1);
    HostEvents::Clear();
    zt::debug_log.Attach(&log_);
  }
  void TearDown() override {
    ZyTarn301_SYS_TerminateProcess();
    zt::debug_log.Close();
    zt::SetSpiBridgeForTesting(nullptr);
    zt::SetHostCallback(nullptr);
    zt::State().usb_controller_present = false;
    std::filesystem::remove_all(dir_);
  }

  std::string Write(const Bytes& bytes) {
    const auto path = dir_ / ("image" + std::to_string(files_++) + ".pof");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
  }

  // Runs a download to its end; the log may be read afterwards.
  void DownloadToEnd(const Bytes& file) {
    ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(Write(file).c_str(), 0), 1);
    ASSERT_TRUE(zt::WaitForDownloadEnd(60s)) << "the download did not end";
  }

  std::string Log() const {
    std::string out;
    for (wchar_t c : log_.str()) out += char(c);
    return out;
  }

  size_t ProgramRequestsFor(uint32_t page) const {
    size_t n = 0;
    for (const auto& r : flash_->Requests())
      if (r.code == zt::kSpiTransferCode && r.input.size() > 28 && r.input[24] == 0x02 &&
          (uint32_t(r.input[25]) << 8 | r.input[26]) == page)
        ++n;
    return n;
  }

  std::filesystem::path dir_;
  int files_ = 0;
  std::shared_ptr<zt::EmulatedSpiFlash> flash_;
  std::wstringbuf log_;
};

// Checks the event sequence of a download that ended normally: 60 erase
// reports, then programming reports rising below 100, then 0 and 6.
void ExpectCompletedSequence(const std::vector<Progress>& events) {
  ASSERT_GE(events.size(), 62u);
  for (size_t i = 0; i < 60; ++i) ASSERT_EQ(events[i], (Progress{4, 0})) << i;
  uint16_t last = 0;
  for (size_t i = 60; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i].status, 2) << i;
    EXPECT_LT(events[i].percent, 100);
    EXPECT_GE(events[i].percent, last);
    last = events[i].percent;
  }
  EXPECT_EQ(events[events.size() - 2], (Progress{0, 100}));
  EXPECT_EQ(events.back(), (Progress{6, 100}));
}

TEST_F(Download, WritesTheReversedRangeWithProgressInOrder) {
  // Header, the start run, data up to and past 0xE0000 with a 256-byte run
  // before it (not an end) and one after it (the end), then trailing data.
  const size_t start = 64, end = 0xE0050;  // 3,585 pages, the last with 16 bytes
  const size_t before_last = 3 + 61 + 16 + 0x8000 + 300;
  const Bytes file = Concat({kPof, Payload(61, 1), Ff(16), Payload(0x8000, 2), Ff(300),
                             Payload(end - before_last, 3), Ff(256), Payload(700, 4)});
  ASSERT_NE(file[end - 1], 0xFF);
  ASSERT_EQ(file[end], 0xFF);

  DownloadToEnd(file);
  EXPECT_EQ(flash_->Contents(), ExpectedFlash(file, start, end));
  EXPECT_EQ(flash_->ChipErases(), 1u);
  ExpectCompletedSequence(ProgressEvents());
  // Each page programmed once; the range's 3,585 pages, nothing beyond.
  EXPECT_EQ(flash_->ProgramCount(0), 1u);
  EXPECT_EQ(flash_->ProgramCount(3584), 1u);
  EXPECT_EQ(flash_->ProgramCount(3585), 0u);

  const std::string log = Log();
  EXPECT_NE(log.find(std::to_string(file.size()) + " bytes, SHA-256 " + zt::Sha256Hex(file.data(), file.size())),
            std::string::npos)
      << log.substr(0, 400);
}

// The download holds the counter poll while it runs and lets it run again
// at its end, so that a tester that then falls silent is shown lost.
TEST_F(Download, TheCounterPollRunsAgainWhenTheDownloadEnds) {
  zt::StartCounterPoll();  // as a connection does
  ASSERT_TRUE(zt::CounterPollRunning());
  const Bytes file = Concat({kPof, Payload(61, 1), Ff(16), Payload(600, 2)});
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(Write(file).c_str(), 0), 1);
  EXPECT_FALSE(zt::CounterPollRunning()) << "the 60-s erase wait has only begun";
  ASSERT_TRUE(zt::WaitForDownloadEnd(60s));
  bool running = false;
  for (int i = 0; i < 200 && !(running = zt::CounterPollRunning()); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(running);
  zt::StopCounterPoll();
}

// A host that starts a download from its device-lost callback, which runs
// on the counter poll's thread, while another thread starts one: the other
// thread's hold on the poll waits for that thread, and so for the callback;
// the callback's download must not wait for the other thread in turn.
std::atomic<bool> g_lost_on_poll_thread{false};
std::string g_callback_download;
std::atomic<int32_t> g_callback_result{-1};
void DownloadOnDeviceLost(const uint8_t* frame, int32_t length, uint32_t, uint32_t) {
  if (length < 16 || (frame[14] << 8 | frame[15]) != EventDeviceLost) return;
  if (g_lost_on_poll_thread.exchange(true)) return;
  std::this_thread::sleep_for(500ms);  // the other thread starts its download meanwhile
  g_callback_result = ZyTarn301_SYS_DownloadFPGA(g_callback_download.c_str(), 0);
}

TEST_F(Download, ADownloadFromTheDeviceLostCallbackAndOneFromAnotherThreadWaitForNothing) {
  const Bytes file = Concat({kPof, Payload(61, 1), Ff(16), Payload(600, 2)});
  g_callback_download = Write(file);
  const std::string other = Write(file);
  g_lost_on_poll_thread = false;
  ASSERT_EQ(ZyTarn301_SYS_Init(DownloadOnDeviceLost, 0), 1);
  // No tester answers the poll: it reports the tester lost after 5 s.
  zt::StartCounterPoll();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!g_lost_on_poll_thread && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(g_lost_on_poll_thread) << "no device-lost event on the poll thread";
  auto started = std::async(std::launch::async, [&] { return ZyTarn301_SYS_DownloadFPGA(other.c_str(), 0); });
  if (started.wait_for(15s) != std::future_status::ready) {
    ADD_FAILURE() << "the two downloads wait for each other";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  // One of the two runs; the other is refused while it does.
  EXPECT_EQ(started.get() + g_callback_result.load(), 1);
  ASSERT_TRUE(zt::WaitForDownloadEnd(60s));
  zt::StopCounterPoll();
}

// A download that the device-lost callback asks for and that is refused
// (no such file) leaves the poll running on.
std::atomic<bool> g_refused_on_poll_thread{false};
void RefusedDownloadOnDeviceLost(const uint8_t* frame, int32_t length, uint32_t, uint32_t) {
  if (length < 16 || (frame[14] << 8 | frame[15]) != EventDeviceLost) return;
  if (g_refused_on_poll_thread) return;
  g_callback_result = ZyTarn301_SYS_DownloadFPGA("/nonexistent/orvix/image.pof", 0);
  g_refused_on_poll_thread = true;
}

TEST_F(Download, ARefusedDownloadFromTheDeviceLostCallbackLeavesThePollRunning) {
  g_refused_on_poll_thread = false;
  ASSERT_EQ(ZyTarn301_SYS_Init(RefusedDownloadOnDeviceLost, 0), 1);
  zt::StartCounterPoll();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!g_refused_on_poll_thread && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(g_refused_on_poll_thread) << "no device-lost event on the poll thread";
  EXPECT_EQ(g_callback_result.load(), 0);
  EXPECT_TRUE(zt::CounterPollRunning());
  zt::StopCounterPoll();
}

TEST_F(Download, SmallImagesOfBothFormats) {
  struct Case {
    const char* name;
    Bytes file;
    size_t start, end, pages;
  };
  const Case cases[] = {
      // No run of 16 0xFF: written from the first byte; 1,000 bytes give 4
      // pages, the last with 232 bytes.
      {"POF without a start run", Concat({kPof, Payload(997, 5), Ff(15)}), 0, 1015, 4},
      {"POF, 1,000-byte range", Concat({kPof, Payload(20, 6), Ff(16), Payload(984, 7)}), 23, 1023, 4},
      {"sync word", Concat({kSync, Payload(100, 8), Ff(16), Payload(300, 9)}), 104, 420, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostEvents::Clear();
    flash_->ClearRequests();
    flash_->Load(0, Bytes(2048, 0x00));
    DownloadToEnd(c.file);
    EXPECT_EQ(flash_->Contents(), ExpectedFlash(c.file, c.start, c.end));
    for (uint32_t page = 0; page < c.pages; ++page) EXPECT_EQ(ProgramRequestsFor(page), 1u) << page;
    EXPECT_EQ(ProgramRequestsFor(uint32_t(c.pages)), 0u);
    // The last page carries the rest of the range (232 bytes of 1,000).
    const size_t last = (c.end - c.start) - (c.pages - 1) * 256;
    const auto requests = flash_->Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
      return r.input.size() == 24 + 4 + last && r.input[24] == 0x02 && r.input[26] == c.pages - 1;
    })) << last;
    ExpectCompletedSequence(ProgressEvents());
  }
}

TEST_F(Download, RefusesBeforeErasing) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"empty file", {}},
      {"too short for a magic", {'P', 'O'}},
      {"unknown format", Concat({Bytes{'X', 'O', 'F'}, Payload(500, 1)})},
      {"sync word cut short", {0x55, 0xAA, 0x55}},
      // Range of 2 MiB + 1 byte: its last page would lie beyond the flash.
      {"range larger than the flash", Concat({kPof, Payload(zt::kFlashSize - 2, 2)})},
      // Header only: the range is empty.
      {"empty range", Concat({kPof, Payload(0xE0000, 3), Ff(256)})},
  };
  const Bytes before = Concat({Bytes(4096, 0x00), Bytes(zt::kFlashSize - 4096, 0xFF)});
  flash_->Load(0, Bytes(4096, 0x00));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA(Write(c.file).c_str(), 0), 0);
    EXPECT_FALSE(zt::DownloadRunning());
  }
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA((dir_ / "missing.pof").c_str(), 0), 0);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA(nullptr, 0), 0);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGAW(nullptr, 0), 0);
  EXPECT_EQ(flash_->ChipErases(), 0u);
  EXPECT_EQ(flash_->Contents(), before);
  EXPECT_TRUE(ProgressEvents().empty());
  const std::string log = Log();
  EXPECT_NE(log.find("Image format unkown!"), std::string::npos);
  EXPECT_NE(log.find("Can not open FPGA file!"), std::string::npos);
  EXPECT_NE(log.find("does not fit the flash"), std::string::npos);
}

TEST(DownloadImage, RangeMustLieInsideFileAndFlash) {
  struct Case {
    size_t file_size, start, end;
    bool accepted;
  };
  const Case cases[] = {
      {1000, 0, 1000, true},
      {1000, 10, 20, true},
      {1000, 0, 1001, false},          // ends beyond the file
      {1000, 1001, 1002, false},       // starts beyond the file
      {1000, 600, 500, false},         // reversed
      {1000, 500, 500, false},         // empty
      {zt::kFlashSize + 10, 10, zt::kFlashSize + 10, true},
      {zt::kFlashSize + 10, 9, zt::kFlashSize + 10, false},  // one byte more than the flash
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(zt::CheckImageRange(c.file_size, c.start, c.end, &why), c.accepted)
        << c.file_size << " " << c.start << "-" << c.end;
    EXPECT_EQ(why.empty(), c.accepted);
  }
}

TEST(DownloadImage, FindsTheRangeByItsRuns) {
  struct Case {
    const char* name;
    Bytes file;
    size_t start, end;
  };
  const Case cases[] = {
      {"no runs", Concat({kPof, Payload(100, 1)}), 0, 103},
      {"15 bytes are no start run", Concat({kPof, Payload(10, 1), Ff(15), Payload(10, 2)}), 0, 38},
      {"first run of 16", Concat({kPof, Payload(10, 1), Ff(16), Payload(10, 2), Ff(40)}), 13, 79},
      {"256-byte run before 0xE0000 is no end", Concat({kPof, Ff(16), Payload(0x100, 1), Ff(256), Payload(100, 2)}), 3,
       3 + 16 + 0x100 + 256 + 100},
      {"end run after 0xE0000", Concat({kPof, Ff(16), Payload(0xE0000, 1), Ff(256), Payload(10, 2)}), 3, 0xE0013},
      {"the start run may be the end run", Concat({kPof, Payload(0xE0000, 1), Ff(256), Payload(10, 2)}), 0xE0003,
       0xE0003},
      {"255 bytes are no end run", Concat({kPof, Payload(0xE0000, 1), Ff(255), Payload(10, 2)}), 0xE0003,
       0xE0003 + 255 + 10},
      {"a run cut by the file's end is no end run", Concat({kPof, Payload(0xE0000, 1), Payload(5, 1), Ff(200)}),
       0xE0008, 0xE0008 + 200},
  };
  for (const auto& c : cases) {
    const zt::ImageRange range = zt::FindImageRange(c.file);
    EXPECT_EQ(range.start, c.start) << c.name;
    EXPECT_EQ(range.end, c.end) << c.name;
  }
}

TEST(DownloadImage, BitReversalAndDigest) {
  const std::pair<uint8_t, uint8_t> bits[] = {{0x00, 0x00}, {0x01, 0x80}, {0x12, 0x48}, {0xF0, 0x0F}, {0xA5, 0xA5},
                                              {0xFF, 0xFF}, {0x80, 0x01}, {0x3C, 0x3C}, {0x06, 0x60}};
  for (auto [in, out] : bits) EXPECT_EQ(zt::ReverseBits(in), out) << int(in);

  const std::pair<std::string, std::string> digests[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& [text, hex] : digests)
    EXPECT_EQ(zt::Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), hex) << text.size();
}

TEST_F(Download, AFailingPageIsRetriedABoundedNumberOfTimes) {
  const Bytes file = Concat({kPof, Payload(8 * 256 - 3, 1)});  // 8 pages
  struct Case {
    int failures;
    bool completes;
  };
  for (const Case c : {Case{2, true}, Case{-1, false}}) {
    SCOPED_TRACE(c.failures);
    HostEvents::Clear();
    flash_->ClearRequests();
    flash_->FailProgramOfPage(2, c.failures);
    DownloadToEnd(file);
    const auto events = ProgressEvents();
    if (c.completes) {
      ExpectCompletedSequence(events);
      EXPECT_EQ(flash_->Contents(), ExpectedFlash(file, 0, file.size()));
      EXPECT_EQ(ProgramRequestsFor(2), 3u);
    } else {
      ASSERT_GE(events.size(), 2u);
      // Two of eight pages were done.
      EXPECT_EQ(events[events.size() - 2], (Progress{7, 25}));
      EXPECT_EQ(events.back(), (Progress{6, 25}));
      EXPECT_EQ(ProgramRequestsFor(2), size_t(zt::CurrentDownloadWaits().page_attempts));
      EXPECT_EQ(ProgramRequestsFor(3), 0u);
      const auto contents = flash_->Contents();
      EXPECT_EQ(contents[2 * 256], 0xFF);
      EXPECT_EQ(contents[256], zt::ReverseBits(file[256]));
    }
  }
}

TEST_F(Download, AnEraseThatDidNotHappenEndsWithAFailure) {
  flash_->Load(0, Bytes(512, 0x00));
  flash_->SetStatusForTesting(0x1C);  // the whole flash protected: the chip erase is refused
  DownloadToEnd(Concat({kPof, Payload(600, 1)}));
  const auto events = ProgressEvents();
  ASSERT_EQ(events.size(), 62u);
  EXPECT_EQ(events[59], (Progress{4, 0}));
  EXPECT_EQ(events[60], (Progress{7, 0}));
  EXPECT_EQ(events[61], (Progress{6, 0}));
  EXPECT_EQ(flash_->ProgramCount(0), 0u);
}

TEST_F(Download, ALostAdapterEndsTheDownload) {
  const Bytes file = Concat({kPof, Payload(100 * 256, 1)});
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(Write(file).c_str(), 0), 1);
  ASSERT_TRUE(HostEvents::WaitFor(EventFpgaProgress, {}, 5s));
  flash_->SetLost(true);
  ASSERT_TRUE(zt::WaitForDownloadEnd(30s));
  const auto events = ProgressEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].status, 7);
  EXPECT_EQ(events.back().status, 6);
  EXPECT_LT(events.back().percent, 100);
}

TEST_F(Download, ASecondDownloadIsRefusedAndTerminateStopsTheFirst) {
  const std::string path = Write(Concat({kPof, Payload(40 * 256, 1)}));
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(path.c_str(), 1), 1);
  // The 60 erase steps keep the first one running.
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA(path.c_str(), 0), 0);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA_Terminate(), 1);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA_Terminate(), 0);
  ASSERT_TRUE(zt::WaitForDownloadEnd(30s));
  // A terminated download still reports its end as complete.
  auto events = ProgressEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], (Progress{0, 100}));
  EXPECT_EQ(events.back(), (Progress{6, 100}));
  EXPECT_LT(events.size(), 62u + 40u);

  // The next download starts afresh and completes.
  HostEvents::Clear();
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(path.c_str(), 0), 1);
  ASSERT_TRUE(zt::WaitForDownloadEnd(30s));
  ExpectCompletedSequence(ProgressEvents());
}

TEST_F(Download, TerminateRequestAnswersOnceUntilTheNextDownload) {
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA_Terminate(), 1);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA_Terminate(), 0);
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(Write(Concat({kPof, Payload(300, 1)})).c_str(), 0), 1);
  ASSERT_TRUE(zt::WaitForDownloadEnd(30s));
  ExpectCompletedSequence(ProgressEvents());
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA_Terminate(), 1);
}

TEST_F(Download, LibraryTerminateStopsAndJoinsTheDownload) {
  const auto threads_before = testsupport::ThreadIds();
  const Bytes file = Concat({kPof, Payload(0x100000, 1)});
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(Write(file).c_str(), 0), 1);
  ASSERT_TRUE(HostEvents::WaitFor(EventFpgaProgress, {}, 5s));
  EXPECT_TRUE(zt::DownloadRunning());

  ASSERT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  EXPECT_FALSE(zt::DownloadRunning());
  const size_t requests_at_terminate = flash_->Requests().size();
  const size_t events_at_terminate = HostEvents::All().size();
  EXPECT_EQ(testsupport::ThreadsBeyond(threads_before), std::set<int>{});
  // Nothing touched the flash or reported after Terminate returned.
  EXPECT_EQ(flash_->Requests().size(), requests_at_terminate);
  EXPECT_EQ(HostEvents::All().size(), events_at_terminate);
  const auto events = ProgressEvents();
  EXPECT_EQ(events.back(), (Progress{6, 100}));
  EXPECT_LT(flash_->ProgramCount(0x0FFF), 1u);
  // The SPI path is shut down with the library.
  EXPECT_EQ(flash_->GpioValue(), 0u);
  EXPECT_FALSE(flash_->InterfaceEnabled());
  EXPECT_FALSE(zt::SpiPathOpen());
}

TEST_F(Download, NoUsbControllerTakesTheZyTarn801Downloads) {
  const std::string path = Write(Concat({kPof, Payload(300, 1)}));
  const std::wstring wide(path.begin(), path.end());
  EXPECT_EQ(ZyTarn301_SYS_DownloadFirmware(path.c_str()), 0);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFirmwareW(wide.c_str()), 0);

  zt::State().usb_controller_present = true;
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGAW(wide.c_str(), 0), 0);
  EXPECT_EQ(ProgressEvents(), (std::vector<Progress>{{6, 100}}));
  EXPECT_EQ(ZyTarn301_SYS_DownloadFirmwareW(wide.c_str()), 0);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFirmware(path.c_str()), 0);
  EXPECT_EQ(flash_->ChipErases(), 0u);
  EXPECT_FALSE(flash_->GpioOpen()) << "the SPI path is not for the ZyTarn-801";
}

TEST_F(Download, WidePathsReachTheSameFile) {
  const std::string path = Write(Concat({kPof, Payload(300, 1)}));
  // Narrow paths are UTF-8 bytes; the wide path names the same file.
  std::filesystem::rename(path, dir_ / std::string("bild-\xC3\xA4\xE4\xB8\xAD.pof"));
  const std::string dir = dir_.string();
  const std::wstring wide = std::wstring(dir.begin(), dir.end()) + L"/bild-\u00e4\u4e2d.pof";
  ASSERT_EQ(ZyTarn301_SYS_DownloadFPGAW(wide.c_str(), 0), 1);
  ASSERT_TRUE(zt::WaitForDownloadEnd(30s));
  ExpectCompletedSequence(ProgressEvents());
}

// The test settings read the same under a host's comma locale, and a
// setting out of bounds or not a number leaves the library's own waits.
TEST(DownloadWaits, TestSettingsReadTheSameInEveryLocale) {
  std::string why;
  const std::string comma = testsupport::CommaDecimalLocale(&why);
  if (comma.empty()) GTEST_SKIP() << why;
  testsupport::ScopedNumericLocale numbers(comma);
  struct Case {
    const char* text;
    double scale;
  } const scales[] = {{"0.05", 0.05}, {"1", 1}, {"1000", 1000}, {"0,05", 1}, {"0", 1},
                      {"-2", 1},      {"1001", 1}, {"", 1},        {"0.05x", 1}, {nullptr, 1}};
  for (const Case& c : scales) EXPECT_DOUBLE_EQ(zt::ParseTimeScale(c.text), c.scale) << (c.text ? c.text : "unset");
  struct WaitCase {
    const char* text;
    std::optional<uint32_t> ms;
  } const waits[] = {{"500", 500u},        {"1", 1u},           {"10000", 10000u}, {"0", std::nullopt},
                     {"10001", std::nullopt}, {"-5", std::nullopt}, {"5.5", std::nullopt}, {"", std::nullopt},
                     {nullptr, std::nullopt}};
  for (const WaitCase& c : waits) EXPECT_EQ(zt::ParseReplyWaitMs(c.text), c.ms) << (c.text ? c.text : "unset");
}

// Run once more at the default time scale (tester_download_real_waits).
TEST(DownloadWaits, FixedWaitsFollowTheTimeScale) {
  const auto d = zt::CurrentDownloadWaits();
  const auto s = zt::CurrentSpiFlashWaits();
  const auto busy = zt::EmulatedSpiFlash::ScaledBusyTimes();
  EXPECT_EQ(d.erase_steps, 60);
  EXPECT_EQ(s.write_enable_attempts, 20);
  EXPECT_EQ(s.erase_polls, 1000);
  EXPECT_EQ(s.chip_erase_attempts, 1000);
  if (!std::getenv("ZYTARN_TIME_SCALE")) {
    EXPECT_EQ(d.erase_step_ms, 1000u);
    EXPECT_EQ(d.progress_interval_ms, 1000u);
    EXPECT_EQ(s.write_enable_retry_ms, 5u);
    EXPECT_EQ(s.page_pause_ms, 1u);
    EXPECT_EQ(s.erase_poll_ms, 10u);
    EXPECT_EQ(busy.page_program, 640us);
    EXPECT_EQ(busy.sector_erase, 600ms);
    EXPECT_EQ(busy.chip_erase, 13s);
    EXPECT_EQ(busy.write_status, 1500us);
  } else {
    EXPECT_EQ(d.erase_step_ms, zt::ScaledMs(1000));
    EXPECT_EQ(d.progress_interval_ms, zt::ScaledMs(1000));
    EXPECT_EQ(s.write_enable_retry_ms, zt::ScaledMs(5));
    EXPECT_LT(busy.chip_erase, 13s);
    // The erase wait still outlasts the erase.
    EXPECT_GT(std::chrono::milliseconds(d.erase_step_ms * uint32_t(d.erase_steps)), busy.chip_erase);
  }
}

}  // namespace
