// The SPI flash operations against the emulated flash and its driver: the
// requests on the driver's wire, page programming and its limits, erases
// with protection and a flash that stays busy, reads inside the flash only.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "emulated_spi_flash.h"
#include "spi_bridge.h"
#include "spi_flash.h"

namespace {

using zt::EmulatedSpiFlash;

// The top byte is widened to uint32_t before its shift, since a byte promoted to int and shifted
// by 24 could reach the sign bit. The caller must make sure that at + 3 is inside the vector.
uint32_t LE32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Transfer requests sent to the driver, decoded.
struct Transfer {
  // These come from offsets 0, 8, 12 and 16 of the request. The words at 4 and 20 are left out
  // here; TransferRequestLayout checks that they are zero.
  uint32_t direction, command_length, data_offset, data_length;
  size_t request_length;
  // First byte of the command, which starts right after the 24-byte header.
  uint8_t opcode;
};
// Keeps the order in which the requests were sent. Other control codes are skipped, and the
// 28-byte minimum keeps every decoded offset, byte 24 included, inside the input.
std::vector<Transfer> Transfers(const EmulatedSpiFlash& flash) {
  std::vector<Transfer> out;
  for (const auto& r : flash.Requests())
    if (r.code == zt::kSpiTransferCode && r.input.size() >= 28)
      out.push_back({LE32(r.input, 0), LE32(r.input, 8), LE32(r.input, 12), LE32(r.input, 16), r.input.size(),
                     r.input[24]});
  return out;
}

// Steps by 7 modulo 256, so any 256 consecutive bytes all differ and a shifted or swapped byte
// shows up in a comparison. Pattern(300, 1) begins 1, 8, 15 and is back at 1 at index 256.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i * 7);
  return out;
}

class SpiFlash : public ::testing::Test {
 protected:
  // The log and the bridge must be in place before Init, which talks to the driver and may log.
  // Init's own requests are then cleared, so a test sees only the traffic it causes and can assert
  // that there was none.
  void SetUp() override {
    zt::debug_log.Attach(&log_);
    flash_ = std::make_shared<EmulatedSpiFlash>();
    zt::SetSpiBridgeForTesting(flash_);
    ASSERT_EQ(ZyTarn3_EEProm_Init(), 1);
    flash_->ClearRequests();
  }
  // Shutdown runs while the bridge is still installed. Its result is ignored because a test may
  // already have shut down, in which case it returns 0. The log is closed before log_, which it
  // points to, is destroyed.
  void TearDown() override {
    ZyTarn3_EEProm_Shutdown();
    zt::SetSpiBridgeForTesting(nullptr);
    zt::debug_log.Close();
  }
  // Narrows each character by a plain cast, which is enough for the ASCII text the tests search
  // for.
  std::string Log() const {
    std::string out;
    for (wchar_t c : log_.str()) out += char(c);
    return out;
  }

  // Held here as well as handed to the bridge, so a test can inspect the flash or change its state
  // between API calls.
  std::shared_ptr<EmulatedSpiFlash> flash_;
  std::wstringbuf log_;
};

TEST_F(SpiFlash, InitAndShutdownDriveGpioAndInterface) {
  EXPECT_TRUE(flash_->GpioOpen());
  EXPECT_EQ(flash_->GpioValue(), 15u);
  EXPECT_EQ(flash_->InterfaceRequest(), (std::vector<uint8_t>{0xF6, 0x0E, 0x00, 0x01, 0x01}));

  ASSERT_EQ(ZyTarn3_EEProm_Shutdown(), 1);
  EXPECT_EQ(flash_->GpioValue(), 0u);
  EXPECT_FALSE(flash_->InterfaceEnabled());
  EXPECT_EQ(flash_->InterfaceRequest(), std::vector<uint8_t>(5, 0));
  EXPECT_FALSE(flash_->GpioOpen());
  // With the GPIO control closed there is nothing left to shut down.
  EXPECT_EQ(ZyTarn3_EEProm_Shutdown(), 0);
  EXPECT_EQ(ZyTarn3_EEProm_ResetGpio(), 0);
}

TEST_F(SpiFlash, InitFailsWithoutBridgeOrInterface) {
  // SetUp has already initialised successfully, so this also shows that Init and the status read
  // depend on the bridge installed now, not on the earlier success.
  zt::SetSpiBridgeForTesting(nullptr);
  EXPECT_EQ(ZyTarn3_EEProm_Init(), 0);
  uint8_t status = 0;
  EXPECT_EQ(ZyTarn3_EEProm_Read_Status(&status), 0);

  // A driver that refuses the interface set-up.
  struct NoInterface : EmulatedSpiFlash {
    // Refuses a single control code and forwards the rest, so Init gets past its other driver
    // calls and fails exactly at the interface step.
    bool IoControl(uint32_t code, const uint8_t* in, size_t n, uint8_t* out, size_t* out_n) override {
      return code != zt::kSpiSetInterfaceCode && EmulatedSpiFlash::IoControl(code, in, n, out, out_n);
    }
  };
  auto refusing = std::make_shared<NoInterface>();
  zt::SetSpiBridgeForTesting(refusing);
  EXPECT_EQ(ZyTarn3_EEProm_Init(), 0);
  EXPECT_NE(Log().find("Set SPI Interface fail!"), std::string::npos);
  // A failed Init must not leave the GPIO control open.
  EXPECT_FALSE(refusing->GpioOpen());
}

TEST_F(SpiFlash, TransferRequestLayout) {
  struct Case {
    // An expected_length of 0 means the builder refuses the request. A write counts its data, as
    // in 24 + 4 + 256 = 284, while a read does not, because its data comes back in the reply.
    uint32_t direction;
    size_t command_length, data_length;
    size_t expected_length;
  };
  const Case cases[] = {
      {zt::kSpiDirectionRead, 4, 3, 28},     // a read of 3 bytes: 24 + 4
      {zt::kSpiDirectionRead, 1, 1, 28},     // status read, padded to the minimum
      {zt::kSpiDirectionWrite, 1, 0, 28},    // a bare command
      {zt::kSpiDirectionWrite, 4, 256, 284}, // a full page program
      {zt::kSpiDirectionWrite, 4, 485, 0},   // more than the request buffer holds
  };
  // The data is as long as the largest case, 485 bytes, so no row makes the builder read past its
  // end. Shorter commands use the first bytes of the same command.
  const std::vector<uint8_t> command = {0x02, 0x12, 0x34, 0x00}, data(485, 0x5A);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected_length);
    uint8_t request[zt::kSpiTransferBufferSize];
    const size_t length = zt::BuildSpiTransferRequest(request, c.direction, command.data(), c.command_length,
                                                      c.data_length, data.data());
    ASSERT_EQ(length, c.expected_length);
    if (!length) continue;
    const std::vector<uint8_t> r(request, request + length);
    const bool write = c.direction == zt::kSpiDirectionWrite;
    EXPECT_EQ(LE32(r, 0), c.direction);
    EXPECT_EQ(LE32(r, 4), 0u);
    EXPECT_EQ(LE32(r, 8), c.command_length);
    // The data offset counts from the start of the command, not of the request: with a 4-byte
    // command it is 4, which puts the data at request byte 28. Reads send no data and leave it 0.
    EXPECT_EQ(LE32(r, 12), write ? c.command_length : 0u);
    EXPECT_EQ(LE32(r, 16), c.data_length);
    EXPECT_EQ(LE32(r, 20), 0u);
    EXPECT_EQ(0, std::memcmp(request + 24, command.data(), c.command_length));
    if (write && c.data_length) {
      EXPECT_EQ(request[24 + c.command_length], 0x5A);
    }
  }
}

TEST_F(SpiFlash, IdentityAndStatusReadsGoOverTheDriver) {
  uint8_t manufacturer = 0, type = 0, capacity = 0;
  ASSERT_EQ(ZyTarn3_EEProm_Read_Id(&manufacturer, &type, &capacity), 1);
  EXPECT_EQ(manufacturer, EmulatedSpiFlash::kManufacturer);
  EXPECT_EQ(type, EmulatedSpiFlash::kMemoryType);
  EXPECT_EQ(capacity, EmulatedSpiFlash::kCapacity);
  auto t = Transfers(*flash_);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].opcode, 0x9F);
  EXPECT_EQ(t[0].direction, zt::kSpiDirectionRead);
  EXPECT_EQ(t[0].data_length, 3u);
  EXPECT_EQ(t[0].request_length, 28u);

  // Starts at a value neither check expects, so a read that reports success without storing
  // anything fails the test.
  uint8_t status = 0xFF;
  ASSERT_EQ(ZyTarn3_EEProm_write_enable(), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Read_Status(&status), 1);
  // Bit 1 is the write enable latch, set by the enable command and cleared again by the disable
  // command.
  EXPECT_EQ(status, 0x02);
  ASSERT_EQ(ZyTarn3_EEProm_write_disable(), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Read_Status(&status), 1);
  EXPECT_EQ(status, 0x00);
  EXPECT_EQ(ZyTarn3_EEProm_Read_Status(nullptr), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Read_Id(&manufacturer, nullptr, &capacity), 0);
}

TEST_F(SpiFlash, PageProgramWritesOnePageAtItsAddress) {
  const auto data = Pattern(300, 1);
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(0x123, data.data(), 300), 1);  // 300 bytes: one page's worth

  const auto contents = flash_->Contents();
  // Pages are 256 bytes, so page 0x123 starts at 0x12300. The bytes on either side must still read
  // 0xFF, which shows that the 44 surplus bytes neither spilled into the next page nor wrapped.
  const size_t base = 0x123 * 256;
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 256, contents.begin() + ptrdiff_t(base)));
  EXPECT_EQ(contents[base - 1], 0xFF);
  EXPECT_EQ(contents[base + 256], 0xFF);

  // The program command carries the page address and 256 bytes.
  auto t = Transfers(*flash_);
  auto program = std::find_if(t.begin(), t.end(), [](const Transfer& x) { return x.opcode == 0x02; });
  ASSERT_NE(program, t.end());
  EXPECT_EQ(program->command_length, 4u);
  EXPECT_EQ(program->data_length, 256u);
  EXPECT_EQ(program->request_length, 284u);

  // Both read commands give the page back.
  std::vector<uint8_t> read(256), fast(256);
  ASSERT_EQ(ZyTarn3_EEProm_Read(read.data(), int32_t(base), 256), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Fastread(fast.data(), int32_t(base), 256), 1);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin()));
  EXPECT_EQ(read, fast);
}

TEST_F(SpiFlash, PageProgramRefusesWhatDoesNotFit) {
  const auto data = Pattern(256, 9);
  // The flash has 8192 pages, numbered 0 to 8191, so 8192 is the first number past the end.
  for (uint16_t page : {uint16_t(8192), uint16_t(0xFFFF)}) {
    EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(page, data.data(), 256), 0) << page;
  }
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(1, nullptr, 256), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(1, data.data(), 0), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(1, data.data(), -5), 0);
  EXPECT_TRUE(flash_->Requests().empty()) << "nothing may reach the flash";
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(8191, data.data(), 256), 1);  // the last page
  EXPECT_EQ(flash_->ProgramCount(8191), 1u);
}

TEST_F(SpiFlash, FirstTenPagesGoToTheDebugLog) {
  std::vector<uint8_t> data(20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  // Page numbers count from 0, so page 9 is the tenth and last one logged. Its 20 bytes make one
  // full line of 16 and one of 4, with no space at a line's end.
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(9, data.data(), 20), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(10, data.data(), 20), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("Page Address:9\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10 11 12 13\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Page Address:10"), std::string::npos);
}

TEST_F(SpiFlash, ProgrammingOnlyClearsBitsUntilErased) {
  const uint8_t high[1] = {0xF0}, low[1] = {0x3F};
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(40, high, 1), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(40, low, 1), 1);
  // Programming can only turn ones into zeros, so the result is the AND of both values: 0xF0 &
  // 0x3F = 0x30.
  EXPECT_EQ(flash_->Contents()[40 * 256], 0x30);

  // Sector 0 (pages 0-255) holds page 40; sector 1 must stay as it is.
  ASSERT_EQ(ZyTarn3_EEProm_Page_Prog(256, low, 1), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Sector_Erase(0), 1);
  const auto contents = flash_->Contents();
  EXPECT_EQ(contents[40 * 256], 0xFF);
  EXPECT_EQ(contents[256 * 256], 0x3F);
  // A successful sector erase returns only once the flash has finished, so the next command can
  // follow at once.
  EXPECT_FALSE(flash_->Busy());
}

TEST_F(SpiFlash, ErasesRespectBlockProtection) {
  // Zeros at the start of sectors 0 and 31 make an erase visible, because erased bytes read 0xFF.
  flash_->Load(0, std::vector<uint8_t>(16, 0x00));
  flash_->Load(31 * 0x10000, std::vector<uint8_t>(16, 0x00));
  ASSERT_EQ(ZyTarn3_EEProm_Write_Status(0x04), 1);  // protects the top sector
  uint8_t status = 0;
  // Writing the status register keeps the flash busy for a while, shown by bit 0. The loop polls
  // until that clears, with a bound so that a stuck flash fails the test instead of hanging it.
  for (int i = 0; i < 1000 && ZyTarn3_EEProm_Read_Status(&status) && (status & 1); ++i) {
  }
  EXPECT_EQ(status, 0x04);

  EXPECT_EQ(ZyTarn3_EEProm_Sector_Erase(31), 0);  // refused, not waited for
  // One protected sector is enough to block a chip erase, although sector 0 can still be erased on
  // its own.
  EXPECT_EQ(ZyTarn3_EEProm_Chip_Erase(), 0);
  EXPECT_EQ(flash_->ChipErases(), 0u);
  EXPECT_EQ(ZyTarn3_EEProm_Sector_Erase(0), 1);
  const auto contents = flash_->Contents();
  EXPECT_EQ(contents[0], 0xFF);
  EXPECT_EQ(contents[31 * 0x10000], 0x00);
}

TEST_F(SpiFlash, SectorNumbersOutsideTheFlashAreRefused) {
  // 0x10000 would become sector 0 if it were narrowed to 8 or 16 bits before the range check.
  for (int sector : {-1, 32, 255, 0x10000}) EXPECT_EQ(ZyTarn3_EEProm_Sector_Erase(sector), 0) << sector;
  EXPECT_TRUE(flash_->Requests().empty());
}

TEST_F(SpiFlash, AFlashThatStaysBusyFailsInsteadOfHanging) {
  // Sets the busy bit together with the write enable latch, and the busy bit never clears, so each
  // operation has to give up by itself.
  flash_->SetStatusForTesting(0x03);
  const uint8_t byte[1] = {0};
  EXPECT_EQ(ZyTarn3_EEProm_Sector_Erase(3), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Chip_Erase(), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(3, byte, 1), 0);
  EXPECT_EQ(flash_->ProgramCount(3), 0u);
}

TEST_F(SpiFlash, ChipEraseErasesEverything) {
  // Marks a spot near the start and the very last 64 bytes, so an erase that stops short of the
  // end is noticed.
  flash_->Load(0x1000, std::vector<uint8_t>(64, 0x00));
  flash_->Load(zt::kFlashSize - 64, std::vector<uint8_t>(64, 0x00));
  // Its result tells only whether the erase ended within the quick polls.
  ZyTarn3_EEProm_Chip_Erase();
  EXPECT_EQ(flash_->ChipErases(), 1u);
  EXPECT_EQ(flash_->Contents(), std::vector<uint8_t>(zt::kFlashSize, 0xFF));
}

TEST_F(SpiFlash, ReadsStayInsideTheFlash) {
  std::vector<uint8_t> buffer(0x10000);
  struct Case {
    int32_t address, length;
    int32_t result;
  };
  // A read may end exactly at the end of the flash but not one byte later: size - 3 plus 3 passes,
  // size - 2 plus 3 fails. A length of 0xFFFF is accepted and 0x10000 refused, even though it
  // would fit in the flash. In the last row address plus length exceeds the int32_t range, so a
  // signed sum could wrap and look valid.
  const Case cases[] = {
      {0, 0xFFFF, 1},          {int32_t(zt::kFlashSize) - 3, 3, 1}, {int32_t(zt::kFlashSize) - 2, 3, 0},
      {-1, 4, 0},              {0, -1, 0},                          {0, 0x10000, 0},
      {0x7FFFFFFF, 0x7FFF, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZyTarn3_EEProm_Read(buffer.data(), c.address, c.length), c.result) << c.address << " " << c.length;
    EXPECT_EQ(ZyTarn3_EEProm_Fastread(buffer.data(), c.address, c.length), c.result) << c.address;
  }
  EXPECT_EQ(ZyTarn3_EEProm_Read(nullptr, 0, 4), 0);
}

TEST_F(SpiFlash, ALostAdapterFailsEveryOperation) {
  flash_->SetLost(true);
  const uint8_t byte[1] = {0};
  uint8_t status = 0;
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(0, byte, 1), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Read_Status(&status), 0);
  EXPECT_EQ(ZyTarn3_EEProm_Sector_Erase(0), 0);
  EXPECT_TRUE(zt::SpiDeviceLost());
  flash_->SetLost(false);
  // Once the adapter answers again, programming works without another Init.
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(0, byte, 1), 1);
}

TEST_F(SpiFlash, CommandsReachNoFlashWithoutTheGpioRoute) {
  ASSERT_EQ(ZyTarn3_EEProm_Shutdown(), 1);
  ASSERT_EQ(ZyTarn3_EEProm_Init(), 1);
  // Must come after Init, which sets the GPIO value itself. The driver still takes requests, but
  // they no longer reach the flash.
  flash_->SetGpioValue(0);
  const uint8_t byte[1] = {0};
  EXPECT_EQ(ZyTarn3_EEProm_Page_Prog(0, byte, 1), 0);  // the write enable never latches
  EXPECT_EQ(flash_->ProgramCount(0), 0u);
}

}  // namespace
