/*
 * Checks how events and calls pass between a tester library and a Qt program, with a fake in place
 * of the library's function table. Raw event frames go into the decoder directly or through the
 * host callback, which updates the shared application state on the calling thread and queues the
 * decoded event for the GUI thread. Further tests drive reconnection, start-up, demonstration mode
 * and the waits, and compare the fake's ordered call log with the resulting state. Tests that use
 * the installed table need it set before events arrive and the queue drained before it is reset,
 * which the fixtures do.
 */
#include "device_link.h"
#include "startup.h"
#include "tester_api.h"
#include "waits.h"

#include "app_state.h"
#include "qt_app_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::Flush;
using testsupport::SpinUntil;

// One application for the whole program, with the device events bridged to
// its thread.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>(
        {.name = "app_device_link", .afterStart = [] { InstallDeviceEventBridge(); }});

using Frame = std::vector<std::uint8_t>;

// Event frames as the tester library hands them to the host: the header
// 00 22 33 44 55 66 / 66 55 44 33 22 00 / 04 FF / type, then the payload,
// zero up to the frame length (60, or 82 for the system information).
#define EVENT_HEADER 0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x66, 0x55, 0x44, 0x33, 0x22, 0x00, 0x04, 0xFF

// Bytes after the listed ones become zero. The resize also cuts, so a list longer than length
// would lose its tail without notice.
Frame Padded(std::initializer_list<std::uint8_t> bytes, std::size_t length) {
  Frame frame(bytes);
  frame.resize(length, 0);
  return frame;
}

// Port notification of Port B.
const Frame kPortNotifyB = Padded({EVENT_HEADER, 0x03, 0x00, 0x01, 0x00}, 60);
// Counting from 0, the header fills bytes 0 to 13, the type is byte 14 and the port starts at byte
// 16, so this frame differs from Port B's only in byte 16.
const Frame kPortNotifyA = Padded({EVENT_HEADER, 0x03, 0x00, 0x00, 0x00}, 60);
// Link status: Port A 1G full (code 9), auto; Port B down (255), forced.
// Status bits: A bit 13 set, B bit 5 set.
const Frame kLinkAUpBDown = Padded(
    {EVENT_HEADER, 0x04, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00},
    60);
// Link status: Port A 100M full forced (3), Port B 10M half auto (0) on a
// fibre port (byte 29).
const Frame kLink100Forced10Auto = Padded(
    {EVENT_HEADER, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
    60);
// System information: library v1.0b013 of 2016/03/24, FPGA v2.0b003 of
// 2014/08/01, hardware revision 1, system version v0.9b010 (bits 16-23: 0x22).
const Frame kSystemInfo = Padded({EVENT_HEADER, 0x05, 0x00,
                                  0x00, 0x00,                                      // 16
                                  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 18 major, 22 minor
                                  0x0D, 0x00, 0x00, 0x00, 0x16, 0x20, 0x24, 0x03,  // 26 build, 30 date
                                  0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 34, 38
                                  0x03, 0x00, 0x00, 0x00, 0x14, 0x20, 0x01, 0x08,  // 42, 46
                                  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 50, 54
                                  0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,  // 58, 62
                                  0x0A, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00,  // 66, 70
                                  0x01, 0x00},                                     // 74, 75
                                 82);
// Device lost: adapter gone (port 0, value 255).
const Frame kDeviceLost = Padded({EVENT_HEADER, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, 60);
// This frame and the next two carry the full event header but types 06, FE and 02, so the decoder
// has to turn them away by type, not by header.
const Frame kPhyRead = Padded({EVENT_HEADER, 0x06, 0x00, 0x00, 0x00, 0x02, 0x00, 0x41, 0x01}, 60);
const Frame kNotice = Padded({EVENT_HEADER, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x01}, 60);
const Frame kCaptureStatus = Padded({EVENT_HEADER, 0x02, 0x00}, 60);
// An IPv4 frame from the adapter whose bytes 14-15 happen to read 04 00.
const Frame kForeignFrame = Padded({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00,
                                    0x04, 0x00, 0x09, 0x00, 0x09, 0x00},
                                   64);

// The length must not exceed the frame's size, because the end iterator is computed without a
// check.
Frame Prefix(const Frame& frame, std::size_t length) { return Frame(frame.begin(), frame.begin() + long(length)); }

// ---------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  const char* name;
  Frame frame;
  std::optional<DeviceEventType> type;
};

TEST(DecodeDeviceEvent, TellsTheEventsTheProgramHandlesFromEverythingElse) {
  // The cut frames probe the shortest length of each type. System information is refused at 75
  // bytes and accepted at 76, although the full frame has 82, so the last byte the decoder needs
  // is byte 75. A port notification of 17 bytes lacks the second byte of its port field (16 and
  // 17), and a lost-device value takes bytes 18 to 21, so 21 bytes fall one short.
  const DecodeCase cases[] = {
      {"port notify", kPortNotifyB, DeviceEventType::PortNotify},
      {"link status", kLinkAUpBDown, DeviceEventType::LinkStatus},
      {"system info", kSystemInfo, DeviceEventType::SystemInfo},
      {"device lost", kDeviceLost, DeviceEventType::DeviceLost},
      {"phy read", kPhyRead, std::nullopt},
      {"notice", kNotice, std::nullopt},
      {"capture status", kCaptureStatus, std::nullopt},
      {"foreign frame", kForeignFrame, std::nullopt},
      {"header only", Prefix(kLinkAUpBDown, 16), std::nullopt},
      {"link status cut before Port B's fibre byte", Prefix(kLinkAUpBDown, 29), std::nullopt},
      {"system info cut before the last flag", Prefix(kSystemInfo, 75), std::nullopt},
      {"system info of 76 bytes", Prefix(kSystemInfo, 76), DeviceEventType::SystemInfo},
      {"port notify without its port", Prefix(kPortNotifyB, 17), std::nullopt},
      {"device lost without its value", Prefix(kDeviceLost, 21), std::nullopt},
      {"no type", Prefix(kPortNotifyB, 15), std::nullopt},
      {"empty", Frame{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = DecodeDeviceEvent(c.frame.data(), c.frame.size());
    // This check is fatal because the type comparison dereferences c.type, which is empty for the
    // refused rows.
    ASSERT_EQ(event.has_value(), c.type.has_value());
    if (event) {
      EXPECT_EQ(event->type, *c.type);
    }
  }
  // A null pointer yields no event even when the length claims 60 bytes.
  EXPECT_FALSE(DecodeDeviceEvent(nullptr, 60));
}

// Each prefix lies in a heap block of exactly its size, so that a read past
// the length shows under the address sanitizer.
TEST(DecodeDeviceEvent, NeverReadsPastTheLength) {
  for (const Frame* frame : {&kPortNotifyB, &kLinkAUpBDown, &kSystemInfo, &kDeviceLost, &kNotice}) {
    // The range includes both ends, 0 and the whole frame, so a field is cut at each of its bytes.
    for (std::size_t length = 0; length <= frame->size(); ++length) {
      // A zero-length array still gives a pointer that is not null, so length 0 is tried here
      // apart from the null case above.
      auto bytes = std::make_unique<std::uint8_t[]>(length);
      if (length != 0) std::memcpy(bytes.get(), frame->data(), length);
      (void)DecodeDeviceEvent(bytes.get(), length);
    }
  }
}

TEST(DecodeDeviceEvent, PortNotifyAndDeviceLostCarryPortAndValue) {
  auto notify = DecodeDeviceEvent(kPortNotifyB.data(), kPortNotifyB.size());
  ASSERT_TRUE(notify);
  EXPECT_EQ(notify->port, 1);
  auto lost = DecodeDeviceEvent(kDeviceLost.data(), kDeviceLost.size());
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->port, 0);
  // Bytes 18 to 21 hold FF 00 00 00, read little-endian as 255.
  EXPECT_EQ(lost->lostValue, 255u);
}

// Port A's code and forced flag start at bytes 18 and 20, Port B's at 22 and 24. In the first
// frame these hold 9, 0, 255 and 1.
TEST(DecodeDeviceEvent, LinkStatusGivesCodesFlagsAndGridTexts) {
  auto up = DecodeDeviceEvent(kLinkAUpBDown.data(), kLinkAUpBDown.size());
  ASSERT_TRUE(up);
  EXPECT_EQ(up->link[0].code, 9);
  EXPECT_EQ(up->link[0].forced, 0);
  EXPECT_EQ(up->link[0].texts, (PortLinkTexts{"1G", "Full", "Auto"}));
  EXPECT_EQ(up->link[1].code, 255);
  EXPECT_EQ(up->link[1].forced, 1);
  EXPECT_EQ(up->link[1].texts.speed, "LinkDown");

  // Code 3 with flag 1 reads 100M, Full, Force, and code 0 with flag 0 reads 10M, Half, Auto. Code
  // 0 is therefore a real link, not a missing value.
  auto mixed = DecodeDeviceEvent(kLink100Forced10Auto.data(), kLink100Forced10Auto.size());
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->link[0].texts, (PortLinkTexts{"100M", "Full", "Force"}));
  EXPECT_EQ(mixed->link[0].fiber, 0);
  EXPECT_EQ(mixed->link[1].texts, (PortLinkTexts{"10M", "Half", "Auto"}));
  EXPECT_EQ(mixed->link[1].fiber, 1);
}

TEST(LinkTextsForCode, EveryCodeOfTheLibrary) {
  struct Case {
    std::uint16_t code, forced;
    PortLinkTexts texts;
  };
  // Code 9 gives Auto even with the forced flag set, and code 255 leaves the third text empty with
  // either flag. A code without speed and duplex texts still gets its Auto or Force. Code 256
  // guards the width of the comparison: cut to one byte it would be 0 and read 10M, Half.
  const Case cases[] = {
      {0, 0, {"10M", "Half", "Auto"}},   {1, 1, {"10M", "Full", "Force"}},  {2, 0, {"100M", "Half", "Auto"}},
      {3, 0, {"100M", "Full", "Auto"}},  {9, 1, {"1G", "Full", "Auto"}},
      // Gigabit half duplex and the ZyTarn-801's link change no speed text.
      {8, 0, {"", "", "Auto"}},          {15, 1, {"", "", "Force"}},        {12, 0, {"", "", "Auto"}},
      {255, 0, {"LinkDown", "Full", ""}},
      {255, 1, {"LinkDown", "Full", ""}}, {7, 1, {"", "", "Force"}},        {256, 0, {"", "", "Auto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(LinkTextsForCode(c.code, c.forced), c.texts);
  }
}

// The same facts feed the direct test of ApplyDeviceFacts and the fake's ReadDeviceFacts, so a
// change here moves the expected texts of both. The address holds 00 and fe to show that a byte is
// written as two digits in upper case.
TesterDeviceFacts SampleFacts() {
  TesterDeviceFacts facts;
  facts.module = "ZyTarn-301C";
  facts.serialNumber = "ZT3011600042";
  facts.pcb = "A2";
  facts.productDate = "201603241530";
  facts.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
  return facts;
}

TEST(DecodeDeviceEvent, SystemInformationFillsTheGridRows) {
  auto event = DecodeDeviceEvent(kSystemInfo.data(), kSystemInfo.size());
  ASSERT_TRUE(event);
  SystemInfo& info = event->system;
  EXPECT_EQ(info.library.build, 13);
  // The date is packed BCD in the order month, day, year: bytes 16 20 24 03 read little-endian
  // give 0x03242016, shown as 2016/03/24.
  EXPECT_EQ(info.libraryDate, 0x03242016u);
  EXPECT_EQ(info.fpgaDate, 0x08012014u);
  EXPECT_EQ(info.hardwareRevision, 1u);
  EXPECT_EQ(info.systemExtra, 0x22);
  // The hardware text is built from the FPGA version and date, while the firmware text takes the
  // system version and has no date. Build numbers are padded to three digits, so 3 becomes b003.
  EXPECT_EQ(info.hardwareVersion, "v2.0b003  2014/08/01");
  EXPECT_EQ(info.firmwareVersion, "v0.9b010");
  EXPECT_EQ(info.apiVersion, "v1.0b013  2016/03/24");

  // The frame carries none of these facts; decoding alone cannot supply them, so they are added in
  // this separate step.
  ApplyDeviceFacts(info, SampleFacts());
  EXPECT_EQ(info.model, "ZyTarn-301C");
  EXPECT_EQ(info.moduleText, "ZyTarn-301C");
  EXPECT_EQ(info.serialNumber, "ZT3011600042");
  EXPECT_EQ(info.macText, "00:1A:2B:3C:4D:FE");
  EXPECT_EQ(info.pcbVersion, "v.A2");
  EXPECT_EQ(info.manufactureDate, "2016/03/24 15:30");
}

TEST(DeviceFactTexts, DatesOfEveryShape) {
  EXPECT_EQ(FormatBcdDate(0x03242016), "2016/03/24");
  EXPECT_EQ(FormatBcdDate(0), "0000/00/00");
  // Thirteen digits go in and the last is dropped: the text uses the first twelve, four for the
  // year and two each for month, day, hour and minute.
  EXPECT_EQ(FormatManufactureDate("2016032415301"), "2016/03/24 15:30");
  // A blank or short EEPROM date is shown as it stands.
  EXPECT_EQ(FormatManufactureDate("20160324"), "20160324");
  EXPECT_EQ(FormatManufactureDate(""), "");
  // With its two trailing spaces this text is twelve characters long, as long as a full date, so
  // the length alone cannot select the format. Cut by position it would begin 2016/-0/3-; instead
  // it is trimmed and kept.
  EXPECT_EQ(FormatManufactureDate("2016-03-24  "), "2016-03-24") << "a date written with separators";
}

// ---------------------------------------------------------------------------
// Counting fake of the tester library

struct FakeTester {
  // Holds the calls in the order they were made. MachineId, IsPof, ReadDeviceFacts and SetPumpHook
  // leave no entry, so the tested code may use them any number of times without upsetting an exact
  // comparison.
  std::vector<std::string> calls;
  // One result for each Connect call, taken in order. Once they are used up, Connect returns 0,
  // which counts as not connected.
  std::vector<std::int32_t> connectResults{1, 1};
  std::size_t connects = 0;
  std::int32_t machineId = 1;
  // Machine id once the tester answered the version request.
  std::optional<std::int32_t> machineIdAfterVersion;
  bool pof = false;
  ZyTarn301_HostCallback callback = nullptr;
  int initMode = -1;
  ZyTarn301_PumpHook hook = nullptr;
  // Runs inside GetLinkStatus, so a test can change the state there as the library's event would.
  std::function<void()> onGetLinkStatus;
  QString modelAtVersionRequest;
  // Optional. When set, the version request copies the model text the state holds at that moment,
  // which shows what stood there before the reply.
  AppState* state = nullptr;

  // The functions hold this object's address, so it must outlive the table and stay in place.
  // Copying a FakeTester does not redirect a table made from the first one.
  TesterApi Api() {
    TesterApi api;
    api.SYS_Init = [this](ZyTarn301_HostCallback cb, std::uint8_t mode) {
      calls.push_back("Init");
      callback = cb;
      initMode = mode;
      return 1;
    };
    api.SYS_DetectZyTarn301Device = [this](char* buffer) {
      calls.push_back("Detect");
      std::memcpy(buffer, "ZyTarn-301C", 11);  // no terminator, as the library writes it
      return 1;
    };
    api.SYS_ConnectToZyTarn301Device = [this] {
      calls.push_back("Connect");
      return connects < connectResults.size() ? connectResults[connects++] : 0;
    };
    api.SYS_TerminateProcess = [this] {
      calls.push_back("Terminate");
      return 1;
    };
    api.SYS_GetSystemVer = [this] {
      calls.push_back("GetSystemVer");
      if (state) modelAtVersionRequest = state->modelText;
      if (machineIdAfterVersion) machineId = *machineIdAfterVersion;
      return 1;
    };
    api.GetLinkStatus = [this] {
      calls.push_back("GetLinkStatus");
      if (onGetLinkStatus) onGetLinkStatus();
      return 1;
    };
    api.SYS_ChangeToPGMode = [this] {
      calls.push_back("ChangeToPGMode");
      return 1;
    };
    api.StopTxPkt = [this](std::int32_t port) {
      calls.push_back("StopTxPkt " + std::to_string(port));
      return 1;
    };
    api.SetPumpHook = [this](ZyTarn301_PumpHook h) { hook = h; };
    api.MachineId = [this] { return machineId; };
    api.IsPof = [this] { return pof; };
    api.ReadDeviceFacts = [] { return SampleFacts(); };
    return api;
  }
};

// Replaces the program's tester table for one test.
class WithFakeTester : public ::testing::Test {
 protected:
  void SetUp() override { SetTesterApi(fake_.Api()); }
  void TearDown() override {
    // Queued closures run while the fake table is still installed; left in the queue, they would
    // run during a later test.
    Flush();
    ResetTesterApi();
  }
  FakeTester fake_;
};

// ---------------------------------------------------------------------------
// Host callback and the bridge to the GUI thread

class DeviceLinkTest : public WithFakeTester {
 protected:
  void SetUp() override {
    WithFakeTester::SetUp();
    AppState& s = appState();
    s.txEndSeen[0] = false;
    s.txEndSeen[1] = false;
    s.linkCodeA = 0;
    s.linkCodeB = 0;
    // appState() is shared by the whole program, so each test starts from known values. The flag
    // starts as true so that a device-lost event has something to clear.
    s.connected = true;
  }
  void TearDown() override {
    appState().connected = true;
    WithFakeTester::TearDown();
  }
};

TEST_F(DeviceLinkTest, LibraryThreadEventsUpdateStateAtOnceAndReachTheGuiThreadInOrder) {
  // Filled by a slot whose context object is qApp, so Qt runs it on the application's thread and
  // the vectors need no lock.
  std::vector<DeviceEvent> received;
  std::vector<bool> onGui;
  auto connection = QObject::connect(&deviceEventBridge(), &DeviceEventBridge::deviceEvent, qApp,
                                     [&](const DeviceEvent& e) {
                                       received.push_back(e);
                                       onGui.push_back(QThread::currentThread() == qApp->thread());
                                     });

  std::thread library([] {
    // Six frames go in and four events come out: the foreign frame and the notice are dropped,
    // hence the four expected below.
    for (const Frame* f : {&kPortNotifyB, &kForeignFrame, &kLinkAUpBDown, &kNotice, &kSystemInfo, &kDeviceLost})
      OnDeviceEvent(f->data(), std::int32_t(f->size()), 1700000000, 250);
    // Short and negative lengths are dropped without a read.
    OnDeviceEvent(kLinkAUpBDown.data(), 20, 0, 0);
    // A negative length has to be caught before it becomes a std::size_t, where -1 would turn into
    // the largest value.
    OnDeviceEvent(kLinkAUpBDown.data(), -1, 0, 0);
  });
  // After the join the state can be read without a race. The GUI thread has dispatched nothing
  // meanwhile, so whatever changed was written by the callback itself.
  library.join();

  // Before the GUI thread ran anything, the run thread's flags are set.
  AppState& s = appState();
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(s.txEndSeen[0]);
  EXPECT_TRUE(s.txEndSeen[1]);
  EXPECT_EQ(s.linkCodeA, 9);
  EXPECT_EQ(s.linkCodeB, 255);
  EXPECT_FALSE(s.connected);

  ASSERT_TRUE(SpinUntil([&] { return received.size() >= 4; }));
  // One more turn lets a surplus event show up, since the wait above stops at the fourth.
  Flush();
  QObject::disconnect(connection);
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].type, DeviceEventType::PortNotify);
  EXPECT_EQ(received[0].port, 1);
  EXPECT_EQ(received[0].seconds, 1700000000u);
  EXPECT_EQ(received[0].microseconds, 250u);
  EXPECT_EQ(received[1].type, DeviceEventType::LinkStatus);
  EXPECT_EQ(received[2].type, DeviceEventType::SystemInfo);
  // Module and serial number are not in the frame. They come from ReadDeviceFacts of the installed
  // table and are already filled in when the event is delivered.
  EXPECT_EQ(received[2].system.moduleText, "ZyTarn-301C");
  EXPECT_EQ(received[2].system.serialNumber, "ZT3011600042");
  EXPECT_EQ(received[2].system.apiVersion, "v1.0b013  2016/03/24");
  EXPECT_EQ(received[3].type, DeviceEventType::DeviceLost);
  for (bool gui : onGui) EXPECT_TRUE(gui);
}

TEST_F(DeviceLinkTest, PortNotificationOfAnUnknownPortWritesNoFlag) {
  Frame notify = kPortNotifyA;
  // Port 2 is the first number outside the two-element txEndSeen, so used as an index it would
  // write past the end.
  notify[16] = 2;
  OnDeviceEvent(notify.data(), std::int32_t(notify.size()), 0, 0);
  EXPECT_FALSE(appState().txEndSeen[0]);
  EXPECT_FALSE(appState().txEndSeen[1]);
  // The unchanged frame serves as a control: it shows that the port number, not the rest of the
  // frame, kept the flags clear above.
  OnDeviceEvent(kPortNotifyA.data(), std::int32_t(kPortNotifyA.size()), 0, 0);
  EXPECT_TRUE(appState().txEndSeen[0]);
  EXPECT_FALSE(appState().txEndSeen[1]);
}

TEST(DeviceEventBridge, ClosuresFromSeveralThreadsRunOnTheGuiThreadInTheirThreadsOrder) {
  constexpr int kPerThread = 300;
  std::vector<std::pair<int, int>> ran;  // (thread, index), GUI thread only
  std::atomic<int> offGui{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        deviceEventBridge().Post([&, t, i] {
          if (QThread::currentThread() != qApp->thread()) ++offGui;
          ran.emplace_back(t, i);
        });
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(SpinUntil([&] { return ran.size() == 3u * kPerThread; }));
  EXPECT_EQ(offGui.load(), 0);
  // next[t] is the index expected next from thread t. Only the order within one thread is fixed;
  // the threads may interleave in any way.
  std::array<int, 3> next{};
  for (auto [t, i] : ran) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    // Taking i + 1 instead of counting up makes one lost closure report once, not for the whole
    // rest of that thread's run.
    next[t] = i + 1;
  }
}

// ---------------------------------------------------------------------------
// Reconnection and the end of a connection

TEST_F(DeviceLinkTest, ReconnectCountsOnlyTheLowHalfOfTheConnectionResult) {
  struct Case {
    std::int32_t result;
    bool connected;
  };
  // 0x10000 is not zero, yet its low 16 bits are, so it counts as no connection; 0x10001 has 1 in
  // the low half and counts.
  for (const Case c : {Case{1, true}, Case{0, false}, Case{0x10000, false}, Case{0x10001, true}}) {
    SCOPED_TRACE(c.result);
    FakeTester fake;
    fake.connectResults = {c.result};
    TesterApi api = fake.Api();
    AppState state;
    // Starting from the opposite value makes the checks fail unless ReconnectTester writes the
    // flag in both outcomes.
    state.connected = !c.connected;
    EXPECT_EQ(ReconnectTester(api, state), c.connected);
    EXPECT_EQ(state.connected, c.connected);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"Init", "Detect", "Connect"}));
    EXPECT_EQ(fake.callback, &OnDeviceEvent);
    EXPECT_EQ(fake.initMode, 3);
  }
}

TEST_F(DeviceLinkTest, EndingTheConnectionTerminatesTheLibrary) {
  AppState state;
  TesterApi api = fake_.Api();
  EndTesterConnection(api, state);
  // The exact list also shows that no StopTxPkt or ChangeToPGMode call goes ahead of the
  // termination.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"Terminate"}));
  EXPECT_FALSE(state.connected);
}

// ---------------------------------------------------------------------------
// Start-up

TEST(ModelTexts, ByMachineIdAndPicture) {
  EXPECT_EQ(ModelTextForMachineId(1), "ZyTarn-301");
  EXPECT_EQ(ModelTextForMachineId(2), "ZyTarn-101");
  EXPECT_EQ(ModelTextForMachineId(3), "ZyTarn-801");
  // Ids 0 and -1 name no model and fall back to the ZyTarn-301.
  EXPECT_EQ(ModelTextForMachineId(0), "ZyTarn-301");
  EXPECT_EQ(ModelTextForMachineId(-1), "ZyTarn-301");
  EXPECT_EQ(ModelPictureBitmap("ZyTarn-101"), 213);
  EXPECT_EQ(ModelPictureBitmap("101"), 213);
  EXPECT_EQ(ModelPictureBitmap("ZyTarn-801"), 217);
  EXPECT_EQ(ModelPictureBitmap("801"), 217);
  EXPECT_EQ(ModelPictureBitmap("ZyTarn-301"), 166);
  // The lower-case name gets the picture of the 301, so neither a search for the digits nor a
  // comparison that ignores case would do.
  EXPECT_EQ(ModelPictureBitmap("zytarn-101"), 166);
}

struct GridCase {
  const char* name;
  bool pof;
  int machineId;
  std::int16_t codeA, codeB;
  PortRowPlan rowA, rowB;
};

// An empty optional in a plan leaves that grid cell as it is, whereas T returns a value to write.
const std::optional<QString> kSame;
std::optional<QString> T(const char* text) { return QString::fromUtf8(text); }

TEST(PlanPortGrid, ModelTableThenLinkCodes) {
  // The five fields are the speed choices, the speed, the Auto or Force choices, the one selected
  // and the duplex. In the choice lists a newline ends each entry.
  const PortRowPlan fibre1G{T("1G\n"), T("1G"), T("Auto\n"), T("Auto"), T("Full")};
  const PortRowPlan fibre100M{T("100M\n"), T("100M"), T("Auto\n"), T("Auto"), T("Full")};
  const PortRowPlan onlyFull{kSame, kSame, kSame, kSame, T("Full")};
  const auto byCode = [](const char* speed, const char* duplex) {
    return PortRowPlan{kSame, T(speed), kSame, T("Auto"), T(duplex)};
  };
  const PortRowPlan untouched{};
  // Model 2 sets its choice lists whatever the link code is; the code replaces only values.
  const auto copper101 = [](std::optional<QString> speed, std::optional<QString> duplex) {
    return PortRowPlan{T("100M\n10M\n"), speed, T("Auto\nForce\n"), T("Auto"), duplex};
  };
  const PortRowPlan copper801{T("10G\n"), T("10G"), T("Auto\n"), T("Auto"), kSame};

  // This table is not the one behind LinkTextsForCode: here codes 12 and 15 give 10G and Full,
  // there they give no speed or duplex text. For copper model 2 the model's values come first and
  // the code overrides them, so code 1 turns 100M into 10M, while 255 leaves 100M standing and the
  // duplex untouched.
  const GridCase cases[] = {
      // A fibre tester ignores its link codes.
      {"POF model 1", true, 1, 0, 255, fibre1G, fibre1G},
      {"POF model 2", true, 2, 3, 9, fibre100M, fibre100M},
      {"POF model 3", true, 3, 12, 12, onlyFull, onlyFull},
      {"POF unknown model", true, 0, 1, 1, onlyFull, onlyFull},
      // Copper model 1: only the link codes.
      {"codes 0 and 1", false, 1, 0, 1, byCode("10M", "Half"), byCode("10M", "Full")},
      {"codes 2 and 3", false, 1, 2, 3, byCode("100M", "Half"), byCode("100M", "Full")},
      {"codes 9 and 12", false, 1, 9, 12, byCode("1G", "Full"), byCode("10G", "Full")},
      {"codes 13 and 14", false, 1, 13, 14, byCode("10G", "Full"), byCode("10G", "Full")},
      {"code 15 and link down", false, 1, 15, 255, byCode("10G", "Full"), untouched},
      {"codes 8 and 11 are not in the table", false, 1, 8, 11, untouched, untouched},
      {"negative code", false, 1, -1, 16, untouched, untouched},
      // Copper model 2: its choices, then the codes.
      {"ZyTarn-101 links", false, 2, 1, 2, copper101(T("10M"), T("Full")), copper101(T("100M"), T("Half"))},
      {"ZyTarn-101 link down", false, 2, 255, 3, copper101(T("100M"), kSame), copper101(T("100M"), T("Full"))},
      {"ZyTarn-801", false, 3, 255, 12, copper801,
       PortRowPlan{T("10G\n"), T("10G"), T("Auto\n"), T("Auto"), T("Full")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortGridPlan plan = PlanPortGrid(c.pof, c.machineId, c.codeA, c.codeB);
    EXPECT_EQ(plan.rows[0], c.rowA);
    EXPECT_EQ(plan.rows[1], c.rowB);
  }
}

class StartupTest : public ::testing::Test {
 protected:
  StartupOutcome Run() {
    // Set on each run, because a test may have assigned a fresh FakeTester to fake_, which clears
    // the pointer.
    fake_.state = &state_;
    api_ = fake_.Api();
    // The wait only writes to the call log, so no time passes and its place among the library
    // calls can be checked.
    return ConnectTesterAtStartup(
        api_, state_,
        [this](std::uint32_t ms) { fake_.calls.push_back("Wait " + std::to_string(ms)); },
        [this](const QString& line) { logged_.push_back(line); });
  }

  FakeTester fake_;
  TesterApi api_;
  AppState state_;
  QStringList logged_;
};

TEST_F(StartupTest, ConnectedTesterIsReopenedAskedForItsFactsAndPlanned) {
  // Id 0 maps to the ZyTarn-301 name, which the state holds at the version request. The reply
  // turns the id into 2, so the name has to be worked out again afterwards.
  fake_.machineId = 0;  // unknown until the version reply
  fake_.machineIdAfterVersion = 2;
  // The link status event arrives during the wait.
  fake_.onGetLinkStatus = [this] {
    state_.linkCodeA = 1;
    state_.linkCodeB = 255;
  };
  const StartupOutcome outcome = Run();

  // The first connection is closed again and the second is the one used. Init appears once; it is
  // not repeated after Terminate.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"Init", "Detect", "Connect", "Terminate", "Wait 500", "Detect",
                                                   "Connect", "GetSystemVer", "GetLinkStatus", "Wait 500",
                                                   "ChangeToPGMode"}));
  EXPECT_EQ(fake_.callback, &OnDeviceEvent);
  EXPECT_EQ(fake_.initMode, 3);
  EXPECT_TRUE(outcome.connected);
  EXPECT_TRUE(state_.connected);
  EXPECT_TRUE(state_.deviceReady);
  EXPECT_EQ(fake_.modelAtVersionRequest, "ZyTarn-301");
  EXPECT_EQ(state_.modelText, "ZyTarn-101");
  EXPECT_EQ(logged_, QStringList{"ZyTarn-101"});
  EXPECT_EQ(outcome.modelPicture, 213);
  EXPECT_EQ(outcome.aboutVersionText, "Orvix-2889 v1.0b016 2014/08/01");
  // Code 1 replaces Port A's speed with 10M and sets Full. Code 255 leaves Port B at the model's
  // 100M and gives no duplex.
  EXPECT_EQ(outcome.portGrid.rows[0].speedValue, T("10M"));
  EXPECT_EQ(outcome.portGrid.rows[0].duplexValue, T("Full"));
  EXPECT_EQ(outcome.portGrid.rows[1].speedValue, T("100M"));
  EXPECT_EQ(outcome.portGrid.rows[1].duplexValue, kSame);
}

TEST_F(StartupTest, OnlyTheLowHalfOfTheSecondConnectionCounts) {
  struct Case {
    const char* name;
    std::int32_t first, second;
    bool connected;
  };
  // 0x20002 has 2 in its low half, so a low half other than 1 counts as connected too.
  const Case cases[] = {
      {"only the second answers", 0, 1, true},
      {"only the first answers", 1, 0, false},
      {"high half only", 1, 0x10000, false},
      {"low half set", 0, 0x20002, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the call log and the result index for the next row. Assignment keeps the object's
    // address, and Run() builds a new table from it.
    fake_ = FakeTester{};
    fake_.connectResults = {c.first, c.second};
    fake_.machineId = 3;
    state_.connected = !c.connected;
    state_.deviceReady = false;
    logged_.clear();
    const StartupOutcome outcome = Run();
    EXPECT_EQ(outcome.connected, c.connected);
    // The outcome keeps the whole 32-bit result, so 0x10000 is reported as it came although it
    // counts as not connected.
    EXPECT_EQ(outcome.connectResult, c.second);
    EXPECT_EQ(state_.connected, c.connected);
    EXPECT_EQ(state_.deviceReady, c.connected);
    // The name follows the machine id even when the connection fails.
    EXPECT_EQ(state_.modelText, "ZyTarn-801");
    if (c.connected) {
      EXPECT_EQ(fake_.calls.size(), 11u);
      EXPECT_EQ(outcome.modelPicture, 217);
    } else {
      // Nothing is asked of a tester that is not there.
      EXPECT_EQ(fake_.calls, (std::vector<std::string>{"Init", "Detect", "Connect", "Terminate", "Wait 500",
                                                       "Detect", "Connect"}));
      EXPECT_TRUE(logged_.isEmpty());
    }
  }
}

TEST_F(StartupTest, PofTesterPlansItsOnlyMedia) {
  fake_.pof = true;
  fake_.machineId = 1;
  // On copper model 1 code 3 would give 100M. The fibre plan ignores it and offers 1G alone.
  state_.linkCodeA = 3;
  const StartupOutcome outcome = Run();
  EXPECT_EQ(outcome.portGrid.rows[0].speedChoices, T("1G\n"));
  EXPECT_EQ(outcome.portGrid.rows[0].speedValue, T("1G"));
  EXPECT_EQ(outcome.portGrid.rows[0].duplexValue, T("Full"));
  EXPECT_EQ(outcome.modelPicture, 166);
}

TEST_F(StartupTest, DemonstrationModeEndsTheLibrary) {
  // Starting unconnected shows that demonstration mode sets the flag itself. The library is
  // terminated there, so a true flag does not prove that a tester answers.
  state_.connected = false;
  api_ = fake_.Api();
  EnterDemonstrationMode(api_, state_);
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"Terminate"}));
  EXPECT_EQ(state_.modeText, "DEMO");
  EXPECT_EQ(state_.moduleText, "ZyTarn-301C");
  EXPECT_TRUE(state_.connected);
  EXPECT_TRUE(state_.deviceReady);
  EXPECT_EQ(state_.chassisNumber, 0);
}

// ---------------------------------------------------------------------------
// Waits and the pump hook

class PumpHookTest : public WithFakeTester {
 protected:
  void SetUp() override {
    WithFakeTester::SetUp();
    // Empties the queue, so that a later hook call dispatches only what the test itself posted.
    Flush();
    // Has to follow the replacement of the table, since the hook is registered through SetPumpHook
    // of the installed one.
    InstallPumpHook();
    ASSERT_NE(fake_.hook, nullptr);
  }
};

TEST_F(PumpHookTest, DispatchesOnTheGuiThreadOnly) {
  bool ran = false;
  // Post queues the closure even when called on the GUI thread; it runs only once something
  // dispatches.
  deviceEventBridge().Post([&] { ran = true; });
  std::thread other([hook = fake_.hook] { hook(); });
  other.join();
  EXPECT_FALSE(ran);
  fake_.hook();
  EXPECT_TRUE(ran);
}

// A library wait inside an event handler that the hook dispatched must not
// dispatch again: a timer that falls due meanwhile waits for the outer turn.
TEST_F(PumpHookTest, NeverNests) {
  std::vector<std::string> order;
  deviceEventBridge().Post([&] {
    order.push_back("handler begins");
    // The timer falls due after 1 ms, and the 10 ms sleep makes sure it has before the inner hook
    // call. It is destroyed when the handler returns, so the outer turn does not fire it either
    // and the list below has no timer entry.
    QTimer due;
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    QObject::connect(&due, &QTimer::timeout, [&] { order.push_back("timer"); });
    due.start(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fake_.hook();
    order.push_back("handler ends");
  });
  fake_.hook();
  EXPECT_EQ(order, (std::vector<std::string>{"handler begins", "handler ends"}));

  // The same wait outside the hook does dispatch the timer.
  order.clear();
  // This also shows that the bar on nesting is lifted once the outer call has returned.
  QTimer due;
  due.setSingleShot(true);
  due.setTimerType(Qt::PreciseTimer);
  QObject::connect(&due, &QTimer::timeout, [&] { order.push_back("timer"); });
  due.start(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fake_.hook();
  EXPECT_EQ(order, (std::vector<std::string>{"timer"}));
}

TEST(Waits, GuiThreadWaitDispatchesEventsForItsDuration) {
  Flush();
  int ran = 0;
  deviceEventBridge().Post([&] { ++ran; });
  // Even a wait of zero gives the queue a turn.
  WaitMilliseconds(0);
  EXPECT_EQ(ran, 1);

  // A closure posted during the wait runs within it.
  QElapsedTimer timer;
  timer.start();
  // The closure arrives after about 20 ms, well inside the 150 ms wait, from a thread that
  // dispatches no events itself.
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    deviceEventBridge().Post([&] { ++ran; });
  });
  WaitMilliseconds(150);
  const qint64 elapsed = timer.elapsed();
  poster.join();
  EXPECT_EQ(ran, 2);
  // The limit sits one millisecond below the wait because elapsed() counts in whole milliseconds.
  EXPECT_GE(elapsed, 149);
  EXPECT_LT(elapsed, 5000);  // bounded: no hang
}

TEST(Waits, OtherThreadsOnlySleep) {
  Flush();
  bool ran = false;
  deviceEventBridge().Post([&] { ran = true; });
  std::thread other([] {
    // The GUI thread is blocked in join() meanwhile, so only this thread could run the closure,
    // and neither a zero wait nor a longer one may do so.
    WaitMilliseconds(0);
    WaitMilliseconds(30);
  });
  other.join();
  EXPECT_FALSE(ran);
  Flush();
  EXPECT_TRUE(ran);
}

}  // namespace
