/*
 * Turns the flash exports into control requests for the installed SpiBridge. A changing operation
 * such as a sector erase takes g_flash_mutex, waits until write enable has latched, then sends its
 * opcode through SpiTransfer, which builds the request and passes it to AdapterIoControl; erases
 * go on to poll the status register. Init opens the GPIO channel, routes the lines and sets up the
 * interface, and Shutdown undoes this. Reads, programs and erases do not open the path themselves,
 * so Init has to come first.
 */
#include "spi_flash.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "debug_log.h"
#include "pump.h"
#include "spi_bridge.h"

namespace zt {

namespace {

// Guards only the pointer, not the use of the bridge. Callers work on their own shared_ptr copy,
// so a bridge replaced in the middle of a request stays alive until that request returns.
std::mutex g_bridge_mutex;
std::shared_ptr<SpiBridge> g_bridge;

// The flash commands are multi-step (write enable, command, status polls):
// one operation at a time, whichever thread asks. Recursive because the
// exports call each other.
std::recursive_mutex g_flash_mutex;
bool g_gpio_open = false;  // under g_flash_mutex
std::atomic<bool> g_spi_path_open{false};

enum : uint8_t {
  kCmdWriteStatus = 0x01,
  kCmdPageProgram = 0x02,
  kCmdRead = 0x03,
  kCmdWriteDisable = 0x04,
  kCmdReadStatus = 0x05,
  kCmdWriteEnable = 0x06,
  kCmdFastRead = 0x0B,
  kCmdReadId = 0x9F,
  kCmdChipErase = 0xC7,
  kCmdSectorErase = 0xD8,
};

// Interface set-up as the library uses it: options off, mode bits 6, clock 14.
constexpr uint8_t kSpiModeBits = 6;
constexpr uint8_t kSpiClock = 14;

void Diagnostic(const char* text) {
  DebugLine() << text;
  std::fprintf(stderr, "ZyTarn301API: %s\n", text);
}

// On entry *output_length is the capacity, on exit the bytes returned; a null pointer counts as
// capacity 0. It is zeroed first, so every failure reports 0 bytes.
bool AdapterIoControl(uint32_t code, const uint8_t* input, size_t input_length, uint8_t* output,
                      size_t* output_length) {
  const size_t capacity = output_length ? *output_length : 0;
  if (output_length) *output_length = 0;
  auto bridge = CurrentSpiBridge();
  if (!bridge) {
    Diagnostic("Failed to open the device");
    return false;
  }
  size_t returned = capacity;
  if (!bridge->IoControl(code, input, input_length, output, &returned)) {
    DebugLine() << "DeviceIoControl failed";
    // A lost adapter is recorded only in the debug log, which keeps repeated attempts from filling
    // stderr.
    if (!bridge->DeviceLost()) std::fprintf(stderr, "ZyTarn301API: I/O control failed.\n");
    return false;
  }
  // Clamped so that a bridge reporting more than the capacity cannot make a caller read past its
  // buffer.
  if (output_length) *output_length = std::min(returned, capacity);
  return true;
}

// Works only while Init's GPIO channel is open. Init and Shutdown call it with g_flash_mutex
// already held, which the recursive mutex allows.
bool SetGpio(uint32_t value) {
  std::lock_guard lock(g_flash_mutex);
  auto bridge = CurrentSpiBridge();
  if (!g_gpio_open || !bridge) {
    Diagnostic("Set GPIO value failed (1)");
    return false;
  }
  if (!bridge->SetGpioValue(value)) {
    Diagnostic("Set GPIO value failed (3)");
    return false;
  }
  return true;
}

bool SpiSetInterface(bool enable, bool option_a, bool option_b, uint8_t mode_bits, uint8_t clock) {
  uint8_t request[kSpiInterfaceRequestLength] = {};
  if (enable) {
    // Init's arguments give 0xF0 | 6 = 0xF6 and clock 14, so the request is F6 0E 00 01 01.
    // Disabling sends five zero bytes.
    request[0] = uint8_t(0xF0 | (option_a ? 1 : 0) | (option_b ? 8 : 0) | mode_bits);
    request[1] = clock;
    request[3] = 1;
    request[4] = 1;
  }
  size_t none = 0;
  return AdapterIoControl(kSpiSetInterfaceCode, request, sizeof request, nullptr, &none);
}

bool SpiTransfer(uint32_t direction, const uint8_t* command, size_t command_length, uint8_t* data,
                 size_t data_length) {
  uint8_t request[kSpiTransferBufferSize];
  const size_t length = BuildSpiTransferRequest(request, direction, command, command_length, data_length, data);
  if (length == 0) return false;
  if (direction == kSpiDirectionWrite) {
    size_t none = 0;
    return AdapterIoControl(kSpiTransferCode, request, length, nullptr, &none);
  }
  size_t returned = data_length;
  // A short read counts as a failure, but the bytes that did arrive may already be in the caller's
  // buffer.
  return AdapterIoControl(kSpiTransferCode, request, length, data, &returned) && returned == data_length;
}

bool SendCommand(uint8_t opcode) { return SpiTransfer(kSpiDirectionWrite, &opcode, 1, nullptr, 0); }

bool ReadStatus(uint8_t* status) {
  const uint8_t opcode = kCmdReadStatus;
  return SpiTransfer(kSpiDirectionRead, &opcode, 1, status, 1);
}

// Write enable that counts only when the flash latched it: a flash that is
// still busy ignores the command, and a program or erase sent then would
// be dropped without a word.
bool WriteEnableLatched(int attempts, uint32_t pause_ms) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (SpiDeviceLost()) return false;
    uint8_t status = 0;
    // Status 0x02 passes; 0x03 (still busy) and 0x00 (not latched) lead to another attempt.
    if (SendCommand(kCmdWriteEnable) && ReadStatus(&status) && (status & kFlashWriteEnabled) &&
        !(status & kFlashWriteInProgress))
      return true;
    // No pause follows the last attempt: 20 attempts make at most 19 pauses.
    if (attempt + 1 < attempts && pause_ms) PumpedSleep(pause_ms);
  }
  return false;
}

// After an erase: done once neither busy nor write-enabled; a flash that is
// idle but still write-enabled did not take the command (protected area).
// At most `polls` status reads, `pause_ms` apart.
bool EraseFinished(int polls, uint32_t pause_ms) {
  for (int poll = 0; poll < polls; ++poll) {
    uint8_t status = 0;
    if (!ReadStatus(&status)) return false;
    // Status 0x00 means erased, 0x02 means the command was not taken, and 0x01 or 0x03 means poll
    // again.
    if (!(status & kFlashWriteInProgress)) return !(status & kFlashWriteEnabled);
    if (pause_ms) PumpedSleep(pause_ms);
  }
  return false;
}

bool ReadFlash(uint8_t opcode, size_t command_length, uint8_t* buffer, int32_t address, int32_t length) {
  // The signs are checked first and the sum is taken in 64 bits, so it cannot wrap. The end is
  // exclusive: address 0x1FFF00 with length 256 reaches exactly 0x200000 and is accepted, length
  // 257 is refused.
  if (!buffer || address < 0 || length < 0 || length > 0xFFFF || uint64_t(address) + uint64_t(length) > kFlashSize) {
    DebugLine() << "Flash read refused: address " << address << ", length " << length;
    return false;
  }
  if (length == 0) return true;
  std::lock_guard lock(g_flash_mutex);
  // The address goes out high byte first: 0x012345 becomes 01 23 45. The trailing zero is the
  // dummy byte of a fast read; a plain read passes length 4 and leaves it out.
  const uint8_t command[5] = {opcode, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), 0};
  return SpiTransfer(kSpiDirectionRead, command, command_length, buffer, size_t(length));
}

void LogPage(uint16_t page, const uint8_t* data, size_t length) {
  DebugLine() << "Page Address:" << page;
  for (size_t row = 0; row < length; row += 16) {
    // Sixteen bytes print as 2 + 15 x 3 = 47 characters, so a full row and its terminator fit.
    char line[16 * 3 + 1] = {};
    size_t at = 0;
    for (size_t i = row; i < std::min(length, row + 16); ++i)
      at += size_t(std::snprintf(line + at, sizeof line - at, i == row ? "%02X" : " %02X", data[i]));
    DebugLine() << line;
  }
}

}  // namespace

std::shared_ptr<SpiBridge> CurrentSpiBridge() {
  std::lock_guard lock(g_bridge_mutex);
  return g_bridge;
}

void SetSpiBridgeForTesting(std::shared_ptr<SpiBridge> bridge) {
  {
    // This lock is released before g_flash_mutex is taken. Flash operations lock in the opposite
    // order, flash first and then bridge, so nesting the two here could deadlock.
    std::lock_guard lock(g_bridge_mutex);
    g_bridge = std::move(bridge);
  }
  std::lock_guard lock(g_flash_mutex);
  // The new bridge has no GPIO channel open yet, so SetGpio refuses until Init runs again.
  g_gpio_open = false;
  g_spi_path_open = false;
}

SpiFlashWaits CurrentSpiFlashWaits() {
  // An erase poll never shrinks to nothing: its 1,000 polls must span the
  // erase at any time scale.
  return {ScaledMs(5), 20, ScaledMs(1), std::max(1u, ScaledMs(10)), 1000, 1000};
}

bool SpiPathOpen() { return g_spi_path_open; }
void SetSpiPathOpen(bool open) { g_spi_path_open = open; }

bool SpiDeviceLost() {
  auto bridge = CurrentSpiBridge();
  return !bridge || bridge->DeviceLost();
}

size_t BuildSpiTransferRequest(uint8_t* request, uint32_t direction, const uint8_t* command, size_t command_length,
                               size_t data_length, const uint8_t* write_data) {
  const bool write = direction == kSpiDirectionWrite;
  // Data of a read comes back through the output buffer and is not counted here, so a 0xFFFF-byte
  // read still fits a 512-byte request.
  const size_t length = kSpiTransferHeaderLength + command_length + (write ? data_length : 0);
  if (!request || (command_length && !command) || (write && data_length && !write_data) ||
      length > kSpiTransferBufferSize)
    return 0;
  // Clears the full buffer whatever the request length, so the caller must always supply
  // kSpiTransferBufferSize bytes.
  std::memset(request, 0, kSpiTransferBufferSize);
  StoreLE32(request + 0, direction);
  StoreLE32(request + 4, 0);
  StoreLE32(request + 8, uint32_t(command_length));
  // The data offset counts from the end of the header, not from the start of the request: a page
  // program has 4 command bytes, so its data offset is 4 and its data begins at byte 28.
  StoreLE32(request + 12, write ? uint32_t(command_length) : 0);
  StoreLE32(request + 16, uint32_t(data_length));
  if (command_length) std::memcpy(request + kSpiTransferHeaderLength, command, command_length);
  if (write && data_length)
    std::memcpy(request + kSpiTransferHeaderLength + command_length, write_data, data_length);
  // A lone opcode makes 24 + 1 = 25 bytes and is sent as 28, the padding being zeros from the
  // memset.
  return std::max(length, kSpiTransferMinimumLength);
}

void ShowLibraryMessage(const char* text, const char* caption) {
  DebugLine() << caption << ": " << text;
  std::fprintf(stderr, "ZyTarn301API: %s: %s\n", caption, text);
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn3_EEProm_Init(void) {
  std::lock_guard lock(g_flash_mutex);
  auto bridge = CurrentSpiBridge();
  if (!bridge || !bridge->OpenGpio()) {
    Diagnostic("Failed to connect server.");
    return 0;
  }
  // Set before the reset below, because SetGpio refuses while the flag is false.
  g_gpio_open = true;
  if (!ZyTarn3_EEProm_ResetGpio() || !SpiSetInterface(true, false, false, kSpiModeBits, kSpiClock)) {
    ShowLibraryMessage("Set SPI Interface fail!", "Error");
    bridge->CloseGpio();
    g_gpio_open = false;
    return 0;
  }
  return 1;
}

ZYTARN_API int32_t ZyTarn3_EEProm_ResetGpio(void) { return SetGpio(kSpiGpioFlash) ? 1 : 0; }

ZYTARN_API int32_t ZyTarn3_EEProm_Shutdown(void) {
  std::lock_guard lock(g_flash_mutex);
  // Both steps run even when the first fails. If either fails, the channel and the flag stay as
  // they are, so Shutdown can be called again.
  const bool gpio_off = SetGpio(0);
  const bool interface_off = SpiSetInterface(false, false, false, 0, 0);
  if (!gpio_off || !interface_off) return 0;
  if (auto bridge = CurrentSpiBridge()) bridge->CloseGpio();
  g_gpio_open = false;
  return 1;
}

ZYTARN_API int32_t ZyTarn3_EEProm_write_enable(void) {
  std::lock_guard lock(g_flash_mutex);
  return SendCommand(kCmdWriteEnable) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_write_disable(void) {
  std::lock_guard lock(g_flash_mutex);
  return SendCommand(kCmdWriteDisable) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Read_Status(uint8_t* status) {
  if (!status) return 0;
  std::lock_guard lock(g_flash_mutex);
  return ReadStatus(status) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Write_Status(uint8_t status) {
  std::lock_guard lock(g_flash_mutex);
  const SpiFlashWaits waits = CurrentSpiFlashWaits();
  if (!WriteEnableLatched(waits.write_enable_attempts, waits.write_enable_retry_ms)) return 0;
  const uint8_t opcode = kCmdWriteStatus;
  // Returns once the request is accepted, without polling for the end of the write; the next
  // program or erase waits for that in WriteEnableLatched.
  return SpiTransfer(kSpiDirectionWrite, &opcode, 1, &status, 1) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Read_Id(uint8_t* manufacturer, uint8_t* memory_type, uint8_t* capacity) {
  if (!manufacturer || !memory_type || !capacity) return 0;
  std::lock_guard lock(g_flash_mutex);
  const uint8_t opcode = kCmdReadId;
  uint8_t id[3] = {};
  // The three outputs are written only after a full three-byte reply, so a failure leaves them
  // untouched.
  if (!SpiTransfer(kSpiDirectionRead, &opcode, 1, id, sizeof id)) return 0;
  *manufacturer = id[0];
  *memory_type = id[1];
  *capacity = id[2];
  return 1;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Sector_Erase(int32_t sector) {
  if (sector < 0 || uint32_t(sector) >= kFlashSectors) {
    DebugLine() << "Sector erase refused: sector " << sector;
    return 0;
  }
  std::lock_guard lock(g_flash_mutex);
  const SpiFlashWaits waits = CurrentSpiFlashWaits();
  if (!WriteEnableLatched(waits.write_enable_attempts, waits.write_enable_retry_ms)) return 0;
  // Sectors are 64 KiB, so the sector number is the top address byte: sector 5 starts at 0x050000.
  const uint8_t command[4] = {kCmdSectorErase, uint8_t(sector), 0, 0};
  if (!SpiTransfer(kSpiDirectionWrite, command, sizeof command, nullptr, 0)) return 0;
  return EraseFinished(waits.erase_polls, waits.erase_poll_ms) ? 1 : 0;
}

// Gives up long before a real chip erase ends: callers that need the
// erased flash wait for it themselves (the FPGA download does).
ZYTARN_API int32_t ZyTarn3_EEProm_Chip_Erase(void) {
  std::lock_guard lock(g_flash_mutex);
  const SpiFlashWaits waits = CurrentSpiFlashWaits();
  // Pause 0 makes these attempts, and the status polls below, run back to back.
  if (!WriteEnableLatched(waits.chip_erase_attempts, 0)) return 0;
  if (!SendCommand(kCmdChipErase)) return 0;
  return EraseFinished(waits.chip_erase_attempts, 0) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Read(uint8_t* buffer, int32_t address, int32_t length) {
  return ReadFlash(kCmdRead, 4, buffer, address, length) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Fastread(uint8_t* buffer, int32_t address, int32_t length) {
  return ReadFlash(kCmdFastRead, 5, buffer, address, length) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn3_EEProm_Page_Prog(uint16_t page, const uint8_t* buffer, int32_t length) {
  if (!buffer || length <= 0) return 0;
  // One call fills at most one page: of 300 bytes the first 256 are sent and the rest are ignored
  // without an error.
  const size_t count = std::min<size_t>(size_t(length), kFlashPageSize);
  if (page < 10) LogPage(page, buffer, count);
  if (page >= kFlashPages) return 0;
  std::lock_guard lock(g_flash_mutex);
  const SpiFlashWaits waits = CurrentSpiFlashWaits();
  if (!WriteEnableLatched(waits.write_enable_attempts, waits.write_enable_retry_ms)) return 0;
  PumpedSleep(waits.page_pause_ms);
  if (SpiDeviceLost()) return 0;
  // The page number forms the upper two address bytes and the low byte is 0, so page 0x0123
  // programs from 0x012300 and the data cannot run past the page end.
  const uint8_t command[4] = {kCmdPageProgram, uint8_t(page >> 8), uint8_t(page), 0};
  uint8_t data[kFlashPageSize];
  // Copied because SpiTransfer takes a non-const data pointer, which it also uses for reads.
  std::memcpy(data, buffer, count);
  if (!SpiTransfer(kSpiDirectionWrite, command, sizeof command, data, count)) return 0;
  PumpedSleep(waits.page_pause_ms);
  return 1;
}

}  // extern "C"
