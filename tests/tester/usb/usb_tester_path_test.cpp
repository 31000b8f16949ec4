// The tester library's ZyTarn-801 path through the USB controller: the
// probe at Init, the facts at connect, the EEPROM image, the downloads; the
// controller's channels are closed after each piece of work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ZyTarn301API.h"
#include "device_info.h"
#include "emulated_usb_device.h"
#include "host_events.h"
#include "library_state.h"
#include "lifecycle.h"
#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace {

using namespace zt::usb;
using namespace zt::usb::testing;
using testsupport::HostEvents;

// The emulated bus is a fixture member, so it outlives TearDown, and the library shuts down while
// its transport is still in place. Declaring the scope ahead of the device pointer also means the
// pointer is released first.
class UsbTesterPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device has to be on the bus before a test calls Init, since Init probes for it. Recorded
    // events are cleared so that a wait cannot be satisfied by one from an earlier test.
    device_ = scope_.bus().Attach(0x2403, 0x1700, PathKind::Hid);
    HostEvents::Clear();
  }
  void TearDown() override { ZyTarn301_SYS_TerminateProcess(); }
  // A text field of `size` bytes from `word`, zero-filled.
  void Text(size_t word, size_t size, const char* text) {
    // Fields are addressed in 16-bit words, so word 16 starts at byte 32. The text must not be
    // longer than the field, as the copy is bounded by the text alone; the zero fill ends a
    // shorter one.
    std::memset(device_->eeprom.data() + 2 * word, 0, size);
    std::memcpy(device_->eeprom.data() + 2 * word, text, std::strlen(text));
  }

  EmulatedBusScope scope_;
  std::shared_ptr<EmulatedUsbDevice> device_;
};

TEST_F(UsbTesterPath, InitFindsTheZyTarn801ControllerAndClosesItAgain) {
  ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 3), 1);
  EXPECT_EQ(zt::MachineId(), 3);
  EXPECT_EQ(zt::ExportedText(Tarn_Module, sizeof Tarn_Module), "ZyTarn-801");
  EXPECT_EQ(ZyTarn301_Has_PIC24(), 1);
  EXPECT_EQ(device_->OpenChannels(), 0);
  // Gone: the next Init finds no controller.
  device_->Disconnect();
  // A missing controller is not an error for Init: it still returns 1, and only the controller
  // flag drops to 0.
  ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 3), 1);
  EXPECT_EQ(ZyTarn301_Has_PIC24(), 0);
}

TEST_F(UsbTesterPath, ConnectReadsTheFactsOverUsb) {
  Text(16, 16, "ZT801-MODULE");
  Text(38, 20, "SN0123456789");
  const uint8_t mac[6] = {0x02, 0x5E, 0xC1, 0x80, 0x01, 0x02};
  // This offset is in bytes, unlike the word addresses taken by Text(); it corresponds to word 64.
  std::memcpy(device_->eeprom.data() + 128, mac, 6);
  device_->system_version[12] = '2';
  device_->system_version[14] = '1';
  device_->system_version[16] = '0';
  device_->system_version[17] = '4';
  device_->system_version[18] = '2';
  ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 3), 1);
  // Clearing the word first ensures that the value checked below comes from this read.
  zt::State().system_version = 0;
  ASSERT_TRUE(zt::ReadDeviceInformation());
  EXPECT_EQ(zt::ExportedText(Tarn_SN, sizeof Tarn_SN), "SN0123456789");
  EXPECT_EQ(zt::ExportedText(Tarn_Module, sizeof Tarn_Module), "ZT801-MODULE");
  EXPECT_EQ(std::memcmp(Tarn_MAC, mac, 6), 0);
  // The digits '2' and '1' give 0x21 and the decimal "042" gives 0x2A, together 0x212A.
  EXPECT_EQ(zt::State().system_version.load() & 0xFFFF, 0x212Au);
  // The version, the system information (13, EEPROM, 15, EEPROM), then the facts.
  const auto commands = device_->Commands();
  // Six entries make the fixed indexes below valid and leave at least two commands for the loop,
  // which would otherwise pass without checking anything.
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(commands[0][0], 15);
  EXPECT_EQ(commands[1][0], 13);
  EXPECT_EQ(commands[2][0], 18);
  EXPECT_EQ(commands[3][0], 15);
  for (size_t i = 4; i < commands.size(); ++i) EXPECT_EQ(commands[i][0], 18) << i;
  EXPECT_EQ(device_->OpenChannels(), 0);
}

TEST_F(UsbTesterPath, EepromImageIsReadAndWrittenOnTheDevice) {
  ASSERT_EQ(ZyTarn301_93C56_Init(HostEvents::Record), 1);
  ASSERT_EQ(ZyTarn301_93C56_Read(), 1);
  EXPECT_EQ(std::memcmp(eeprom_93c56, device_->eeprom.data(), 256), 0);
  EXPECT_EQ(device_->OpenChannels(), 0);
  // Word 10 occupies bytes 20 and 21, and word 11 starts at byte 22. Only the first byte of word
  // 11 is changed, so its second goes back as it was read.
  eeprom_93c56[2 * 10] = 0x12;
  eeprom_93c56[2 * 10 + 1] = 0x34;
  eeprom_93c56[2 * 11] = 0x56;
  ASSERT_EQ(ZyTarn301_93C56_Write(10, 2), 1);
  EXPECT_EQ(device_->eeprom[20], 0x12);
  EXPECT_EQ(device_->eeprom[21], 0x34);
  EXPECT_EQ(device_->eeprom[22], 0x56);
  // The write is the latest exchange: code 19, with the start word 10 at index 2 and the word
  // count 2 at index 4.
  const Block last = device_->Commands().back();
  EXPECT_EQ(last[0], 19);
  EXPECT_EQ(last[2], 10);
  EXPECT_EQ(last[4], 2);
  EXPECT_EQ(device_->OpenChannels(), 0);
}

TEST_F(UsbTesterPath, FirmwareDownloadOfTheTesterLibraryGoesThroughTheController) {
  ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 3), 1);
  // mkstemp writes the chosen name into this array, so it cannot be a pointer to a literal.
  char name[] = "/tmp/zt_usb_firmware.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The 632 bytes do not fill two blocks of 512, so they travel as 512 and 120. With the end
  // marker that makes the three commands counted below.
  std::vector<uint8_t> file(512 + 120, 0x42);
  ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
  close(fd);
  zt::StartCounterPoll();  // as a connection does
  EXPECT_EQ(ZyTarn301_SYS_DownloadFirmware(name), 1);
  // A tester busy with its firmware may not answer: the poll waits.
  EXPECT_FALSE(zt::CounterPollRunning());
  // The download call returns before the work is finished, so the file may be removed only after
  // this event has arrived.
  ASSERT_TRUE(HostEvents::WaitFor(EventFirmwareProgress, [](const testsupport::HostEvent& e) { return e.U16(16) == 6; },
                                  std::chrono::seconds(20)));
  std::remove(name);
  bool running = false;
  // The poll may restart slightly after the last event, so it is checked up to 400 times at 5 ms
  // intervals, about two seconds, stopping as soon as it runs.
  for (int i = 0; i < 400 && !(running = zt::CounterPollRunning()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(running) << "the poll runs again after the download";
  zt::StopCounterPoll();
  const auto commands = device_->Commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0][0], 9);
  EXPECT_EQ(commands[2][1], 0);  // the end marker
}

TEST_F(UsbTesterPath, FpgaDownloadOfTheTesterLibraryGoesThroughTheController) {
  ASSERT_EQ(ZyTarn301_SYS_Init(HostEvents::Record, 3), 1);
  // "POF", then the data range from the first run of sixteen 0xFF bytes.
  std::vector<uint8_t> file(16 + 16 + 100);
  std::memcpy(file.data(), "POF", 3);
  // The data range begins with this run at offset 16, so the 16 bytes before it are not sent: 132
  // - 16 leaves 116.
  std::fill(file.begin() + 16, file.begin() + 32, 0xFF);
  for (size_t i = 32; i < file.size(); ++i) file[i] = 0x01;  // bit-reversed on the wire: 0x80
  char name[] = "/tmp/zt_usb_fpga.XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, file.data(), file.size()), ssize_t(file.size()));
  close(fd);
  EXPECT_EQ(ZyTarn301_SYS_DownloadFPGA(name, 0), 1);
  ASSERT_TRUE(HostEvents::WaitFor(EventFpgaProgress, [](const testsupport::HostEvent& e) { return e.U16(16) == 6; },
                                  std::chrono::seconds(20)));
  std::remove(name);
  const auto commands = device_->Commands();
  ASSERT_EQ(commands.size(), 3u);  // 116 bytes: 60 + 56, then the end marker
  EXPECT_EQ(commands[0][0], 10);
  EXPECT_EQ(commands[0][1], 60);
  // Data starts at index 4 of the block. 0xFF reads the same with its bits reversed, so it cannot
  // show the reversal; the first 0x01, sixteen bytes further on, does.
  EXPECT_EQ(commands[0][4], 0xFF);
  EXPECT_EQ(commands[0][4 + 16], 0x80);
  EXPECT_EQ(commands[1][1], 56);
}

}  // namespace
