// An SPI NOR flash of 2 MiB behind an emulated adapter driver, for tests
// and the tester emulator. It decodes the driver's requests itself and
// models what the library relies on: the status register with its busy
// and write-enable bits and block protection, write enable/disable, page
// program (bits can only be cleared, wrapping inside the page), sector and
// chip erase, and busy times of a typical chip scaled by the library's
// time scale. While busy it answers only status reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "spi_bridge.h"

namespace zt {

class EmulatedSpiFlash : public SpiBridge {
 public:
  static constexpr uint8_t kManufacturer = 0x20;
  static constexpr uint8_t kMemoryType = 0x20;
  static constexpr uint8_t kCapacity = 0x15;

  // How long the flash stays busy, already scaled.
  struct BusyTimes {
    std::chrono::microseconds page_program;
    std::chrono::microseconds sector_erase;
    std::chrono::microseconds chip_erase;
    std::chrono::microseconds write_status;
  };
  static BusyTimes ScaledBusyTimes();

  // A driver request as it arrived, for tests.
  struct Request {
    uint32_t code;
    std::vector<uint8_t> input;
  };

  EmulatedSpiFlash();

  bool OpenGpio() override;
  void CloseGpio() override;
  bool SetGpioValue(uint32_t value) override;
  bool IoControl(uint32_t code, const uint8_t* input, size_t input_length, uint8_t* output,
                 size_t* output_length) override;
  bool DeviceLost() const override;

  // Test controls.
  void SetLost(bool lost);
  // The next `times` program requests for `page` fail in the driver; -1: all.
  void FailProgramOfPage(uint32_t page, int times);
  void Load(uint32_t address, const std::vector<uint8_t>& bytes);
  void SetStatusForTesting(uint8_t status);

  // Inspection.
  std::vector<uint8_t> Contents() const;
  uint8_t Status() const;
  bool Busy() const;
  uint32_t GpioValue() const;
  bool GpioOpen() const;
  bool InterfaceEnabled() const;
  std::vector<uint8_t> InterfaceRequest() const;
  std::vector<Request> Requests() const;
  size_t ProgramCount(uint32_t page) const;
  size_t ChipErases() const;
  void ClearRequests();

 private:
  using Clock = std::chrono::steady_clock;

  bool Transfer(const uint8_t* input, size_t input_length, uint8_t* output, size_t* output_length);
  void Execute(const std::vector<uint8_t>& out, uint8_t* in, size_t in_length);
  void Settle() const;  // ends a busy period whose time has passed
  void StartBusy(std::chrono::microseconds duration);
  bool Protected(uint32_t address) const;

  mutable std::mutex mutex_;
  std::vector<uint8_t> memory_;
  mutable uint8_t status_ = 0;  // bit 0 busy, bit 1 write enabled, bits 2-4 block protection, bit 7
  Clock::time_point busy_until_{};
  bool gpio_open_ = false;
  uint32_t gpio_value_ = 0;
  bool interface_enabled_ = false;
  std::vector<uint8_t> interface_request_;
  bool lost_ = false;
  uint32_t failing_page_ = 0;
  int failing_times_ = 0;
  std::vector<Request> requests_;
  std::vector<size_t> program_counts_;
  size_t chip_erases_ = 0;
};

}  // namespace zt
