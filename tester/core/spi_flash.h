// The tester's SPI NOR flash (standard commands) through the adapter's
// SpiBridge: the ZyTarn3_EEProm_ exports and what the FPGA download needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

inline constexpr uint32_t kFlashPageSize = 256;
inline constexpr uint32_t kFlashPages = 8192;
inline constexpr uint32_t kFlashSectorSize = 0x10000;
inline constexpr uint32_t kFlashSize = kFlashPages * kFlashPageSize;  // 2 MiB
inline constexpr uint32_t kFlashSectors = kFlashSize / kFlashSectorSize;

// Status register bits.
inline constexpr uint8_t kFlashWriteInProgress = 0x01;
inline constexpr uint8_t kFlashWriteEnabled = 0x02;

// GPIO value that routes the adapter's SPI lines to the flash.
inline constexpr uint32_t kSpiGpioFlash = 15;

// The fixed waits of the flash operations, after the library's time scale.
struct SpiFlashWaits {
  uint32_t write_enable_retry_ms;  // between write-enable attempts of a page program (5)
  int write_enable_attempts;       // 20
  uint32_t page_pause_ms;          // before and after the program command (1)
  uint32_t erase_poll_ms;          // between status reads of a sector erase (10)
  int erase_polls;                 // 1,000
  int chip_erase_attempts;         // write-enable attempts and status reads of a chip erase (1,000)
};
SpiFlashWaits CurrentSpiFlashWaits();

// The SPI path was opened for a download (ZyTarn3_EEProm_Init succeeded);
// Terminate shuts it down again.
bool SpiPathOpen();
void SetSpiPathOpen(bool open);

// True when the bridge reports the adapter gone (or there is no bridge).
bool SpiDeviceLost();

// Builds the driver's transfer request into `request` (kSpiTransferBufferSize
// bytes); returns its length, 0 when command and data do not fit.
size_t BuildSpiTransferRequest(uint8_t* request, uint32_t direction, const uint8_t* command, size_t command_length,
                               size_t data_length, const uint8_t* write_data);

// A message the original library shows in a box: debug log and stderr.
void ShowLibraryMessage(const char* text, const char* caption);

}  // namespace zt
