// The path from the library to the tester's SPI flash. The flash hangs off
// the tester's USB Ethernet adapter: GPIO lines route it, and SPI
// transfers are control requests to the adapter's driver. Linux has no
// driver that offers this path for the tester's adapter, so the library
// has no bridge of its own; tests and the emulator install one
// (EmulatedSpiFlash) with SetSpiBridgeForTesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zt {

// Driver control codes and the layout of their requests.
inline constexpr uint32_t kSpiSetInterfaceCode = 0x222100;  // 5 input bytes, no output
inline constexpr uint32_t kSpiTransferCode = 0x222104;
inline constexpr size_t kSpiInterfaceRequestLength = 5;
// Transfer request: u32 direction (0 read, 1 write), u32 command offset,
// u32 command length, u32 data offset, u32 data length, u32 0, then the
// command bytes and (write) the data bytes. Little-endian.
inline constexpr size_t kSpiTransferHeaderLength = 24;
inline constexpr size_t kSpiTransferMinimumLength = 28;
inline constexpr size_t kSpiTransferBufferSize = 512;
inline constexpr uint32_t kSpiDirectionRead = 0;
inline constexpr uint32_t kSpiDirectionWrite = 1;

class SpiBridge {
 public:
  virtual ~SpiBridge() = default;

  // The GPIO control channel, kept open between EEProm Init and Shutdown.
  virtual bool OpenGpio() = 0;
  virtual void CloseGpio() = 0;
  virtual bool SetGpioValue(uint32_t value) = 0;

  // One control request to the adapter's driver. `output_length` holds the
  // capacity of `output` on entry and the bytes returned on exit.
  virtual bool IoControl(uint32_t code, const uint8_t* input, size_t input_length, uint8_t* output,
                         size_t* output_length) = 0;

  // The adapter has gone away; nothing more will reach the flash.
  virtual bool DeviceLost() const = 0;
};

// The bridge in use; null when none is installed (the flash operations
// then fail as a missing device does).
std::shared_ptr<SpiBridge> CurrentSpiBridge();
void SetSpiBridgeForTesting(std::shared_ptr<SpiBridge> bridge);

}  // namespace zt
