/*
 * Emulates a 2 MiB SPI NOR flash in memory, together with the GPIO lines and the request interface
 * that lead to it. A request enters through IoControl, Transfer unpacks and bounds-checks it, and
 * Execute applies the flash command to the array and the status register. Transfers are refused
 * until an interface request has enabled them, and commands have no effect until the GPIO value
 * routes the bus. Busy periods are deadlines checked on access, not timers. The private helpers
 * that touch this state rely on their caller holding the mutex.
 */
#include "emulated_spi_flash.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "pump.h"

namespace zt {

namespace {

constexpr uint32_t kSize = 0x200000;
constexpr uint32_t kPage = 256;
constexpr uint32_t kSector = 0x10000;
constexpr uint32_t kSectorCount = kSize / kSector;
constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kWriteEnabled = 0x02;
constexpr uint8_t kProtectionBits = 0x1C;
constexpr uint8_t kWritableStatusBits = 0x9C;  // block protection and the status write protect bit
constexpr uint32_t kRoutedGpio = 15;

uint32_t Address24(const std::vector<uint8_t>& out) { return uint32_t(out[1]) << 16 | out[2] << 8 | out[3]; }

}  // namespace

// Scaling a million milliseconds and dividing by 1e6 keeps the fraction of a small scale: a result
// of 1,000 gives 0.001, which turns the 13 s chip erase into 13 ms. Adding 0.5 rounds to the
// nearest microsecond.
EmulatedSpiFlash::BusyTimes EmulatedSpiFlash::ScaledBusyTimes() {
  // Typical times of a 16-Mbit NOR flash.
  const double scale = ScaledMs(1000000) / 1e6;
  auto scaled = [scale](long long microseconds) {
    return std::chrono::microseconds(static_cast<long long>(microseconds * scale + 0.5));
  };
  return {scaled(640), scaled(600000), scaled(13000000), scaled(1500)};
}

EmulatedSpiFlash::EmulatedSpiFlash() : memory_(kSize, 0xFF), program_counts_(kSize / kPage, 0) {}

bool EmulatedSpiFlash::OpenGpio() {
  std::lock_guard lock(mutex_);
  if (lost_) return false;
  gpio_open_ = true;
  return true;
}

void EmulatedSpiFlash::CloseGpio() {
  std::lock_guard lock(mutex_);
  gpio_open_ = false;
}

bool EmulatedSpiFlash::SetGpioValue(uint32_t value) {
  std::lock_guard lock(mutex_);
  if (lost_ || !gpio_open_) return false;
  gpio_value_ = value;
  return true;
}

bool EmulatedSpiFlash::IoControl(uint32_t code, const uint8_t* input, size_t input_length, uint8_t* output,
                                 size_t* output_length) {
  std::lock_guard lock(mutex_);
  // Recorded before any check, so Requests also shows the requests that are refused.
  requests_.push_back({code, input ? std::vector<uint8_t>(input, input + input_length) : std::vector<uint8_t>{}});
  if (lost_ || !input) return false;
  if (code == kSpiSetInterfaceCode) {
    if (input_length != kSpiInterfaceRequestLength) return false;
    interface_request_.assign(input, input + input_length);
    interface_enabled_ = input[0] != 0;
    if (output_length) *output_length = 0;
    return true;
  }
  if (code == kSpiTransferCode) return Transfer(input, input_length, output, output_length);
  return false;
}

bool EmulatedSpiFlash::Transfer(const uint8_t* input, size_t input_length, uint8_t* output, size_t* output_length) {
  if (!interface_enabled_ || input_length < kSpiTransferMinimumLength) return false;
  const uint32_t direction = LoadLE32(input);
  const uint32_t command_offset = LoadLE32(input + 4), command_length = LoadLE32(input + 8);
  const uint32_t data_offset = LoadLE32(input + 12), data_length = LoadLE32(input + 16);
  const size_t body = input_length - kSpiTransferHeaderLength;
  // The sum is taken in 64 bits, so 32-bit fields cannot wrap past the check: offset 0xFFFFFFF0
  // with length 0x20 gives 0x100000010 and is refused.
  auto inside = [body](uint64_t offset, uint64_t length) { return offset + length <= body; };
  if (command_length == 0 || !inside(command_offset, command_length) || direction > 1) return false;

  std::vector<uint8_t> out(input + kSpiTransferHeaderLength + command_offset,
                           input + kSpiTransferHeaderLength + command_offset + command_length);
  if (direction == kSpiDirectionWrite) {
    if (!inside(data_offset, data_length)) return false;
    const uint8_t* data = input + kSpiTransferHeaderLength + data_offset;
    out.insert(out.end(), data, data + data_length);
    // Injected failure for a page program: the transfer fails before Execute, so memory and
    // program count stay unchanged. A positive failing_times_ counts down to 0, which switches the
    // failure off; a negative one keeps failing.
    if (out[0] == 0x02 && out.size() >= 4 && failing_times_ != 0 && Address24(out) / kPage == failing_page_) {
      if (failing_times_ > 0) --failing_times_;
      return false;
    }
    Execute(out, nullptr, 0);
    if (output_length) *output_length = 0;
    return true;
  }
  if (!output || !output_length || *output_length < data_length) return false;
  // Execute may ignore the command, for instance while busy or with the bus not routed. The caller
  // then reads 0xFF and the transfer still succeeds.
  std::fill(output, output + data_length, 0xFF);
  Execute(out, output, data_length);
  *output_length = data_length;
  return true;
}

// Ends a busy period once its deadline has passed. Write enable is cleared together with busy, so
// each program, erase or status write needs a new 0x06 first.
void EmulatedSpiFlash::Settle() const {
  if ((status_ & kBusy) && Clock::now() >= busy_until_) status_ &= uint8_t(~(kBusy | kWriteEnabled));
}

void EmulatedSpiFlash::StartBusy(std::chrono::microseconds duration) {
  status_ |= kBusy;
  busy_until_ = Clock::now() + duration;
  // With a duration scaled down to zero the operation is already over here.
  Settle();
}

// Protection counts 64 KiB sectors from the top: status 0x08 is level 2, which covers 2 of the 32
// sectors, from 0x1E0000 up. Level 5 covers the upper half.
bool EmulatedSpiFlash::Protected(uint32_t address) const {
  // Block protection covers the top 1/32, 1/16 ... of the array; 6 and 7 all of it.
  const uint32_t level = (status_ & kProtectionBits) >> 2;
  if (level == 0) return false;
  const uint32_t sectors = level >= 6 ? kSectorCount : 1u << (level - 1);
  return address / kSector >= kSectorCount - sectors;
}

void EmulatedSpiFlash::Execute(const std::vector<uint8_t>& out, uint8_t* in, size_t in_length) {
  // The flash sees nothing unless the GPIO lines route the SPI bus to it.
  if (gpio_value_ != kRoutedGpio) return;
  Settle();
  const uint8_t opcode = out[0];
  // A busy flash answers only the status read, which is how a host polls for the end of an
  // operation.
  if ((status_ & kBusy) && opcode != 0x05) return;
  const BusyTimes busy = ScaledBusyTimes();
  switch (opcode) {
    case 0x06: status_ |= kWriteEnabled; break;
    case 0x04: status_ &= uint8_t(~kWriteEnabled); break;
    case 0x05: std::fill(in, in + in_length, status_); break;
    case 0x9F: {
      const uint8_t id[3] = {kManufacturer, kMemoryType, kCapacity};
      std::fill(in, in + in_length, 0);
      std::copy(id, id + std::min<size_t>(3, in_length), in);
      break;
    }
    case 0x01:
      if (!(status_ & kWriteEnabled) || out.size() < 2) break;
      // Keeps the busy and write enable bits and takes only the writable ones from the data: a
      // written 0xFF stores 0x9C in them.
      status_ = uint8_t((status_ & (kBusy | kWriteEnabled)) | (out[1] & kWritableStatusBits));
      StartBusy(busy.write_status);
      break;
    case 0x03:
    case 0x0B: {
      const size_t skip = opcode == 0x03 ? 4 : 5;  // fast read clocks one dummy byte
      if (out.size() < skip) break;
      const uint32_t address = Address24(out);
      for (size_t i = 0; i < in_length; ++i) in[i] = memory_[(address + i) % kSize];
      break;
    }
    case 0x02: {
      if (!(status_ & kWriteEnabled) || out.size() < 5) break;
      const uint32_t address = Address24(out) % kSize;
      if (Protected(address)) break;
      const uint32_t base = address - address % kPage;
      // More than a page of data: only the last 256 bytes stay latched.
      const size_t count = out.size() - 4;
      const size_t first = count > kPage ? count - kPage : 0;
      // Addresses wrap inside the page: 32 bytes from offset 0xF0 fill 0xF0-0xFF, then 0x00-0x0F.
      // The AND can only clear bits, so 0xF0 programmed over 0x0F leaves 0x00 until an erase
      // restores 0xFF.
      for (size_t i = first; i < count; ++i)
        memory_[base + (address % kPage + (i - first)) % kPage] &= out[4 + i];
      ++program_counts_[base / kPage];
      StartBusy(busy.page_program);
      break;
    }
    case 0xD8: {
      if (!(status_ & kWriteEnabled) || out.size() < 4) break;
      const uint32_t address = Address24(out) % kSize;
      if (Protected(address)) break;
      const uint32_t base = address - address % kSector;
      std::fill(memory_.begin() + base, memory_.begin() + base + kSector, 0xFF);
      StartBusy(busy.sector_erase);
      break;
    }
    case 0xC7:
    case 0x60:
      // Any protection bit blocks the whole chip erase, while a sector erase is refused only
      // inside the protected range.
      if (!(status_ & kWriteEnabled) || (status_ & kProtectionBits)) break;
      std::fill(memory_.begin(), memory_.end(), 0xFF);
      ++chip_erases_;
      StartBusy(busy.chip_erase);
      break;
    default: break;
  }
}

bool EmulatedSpiFlash::DeviceLost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

void EmulatedSpiFlash::SetLost(bool lost) {
  std::lock_guard lock(mutex_);
  lost_ = lost;
}

void EmulatedSpiFlash::FailProgramOfPage(uint32_t page, int times) {
  std::lock_guard lock(mutex_);
  failing_page_ = page;
  failing_times_ = times;
}

// Writes the array directly, past write enable, protection and program counts, and can set bits as
// well as clear them. Addresses beyond the end wrap to 0.
void EmulatedSpiFlash::Load(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) memory_[(address + i) % kSize] = bytes[i];
}

void EmulatedSpiFlash::SetStatusForTesting(uint8_t status) {
  std::lock_guard lock(mutex_);
  status_ = status;
  // A busy bit set here has no deadline to reach, so it stays until another call sets a status
  // without it.
  if (status & kBusy) busy_until_ = Clock::time_point::max();
}

std::vector<uint8_t> EmulatedSpiFlash::Contents() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

uint8_t EmulatedSpiFlash::Status() const {
  std::lock_guard lock(mutex_);
  Settle();
  return status_;
}

bool EmulatedSpiFlash::Busy() const { return Status() & kBusy; }

uint32_t EmulatedSpiFlash::GpioValue() const {
  std::lock_guard lock(mutex_);
  return gpio_value_;
}

bool EmulatedSpiFlash::GpioOpen() const {
  std::lock_guard lock(mutex_);
  return gpio_open_;
}

bool EmulatedSpiFlash::InterfaceEnabled() const {
  std::lock_guard lock(mutex_);
  return interface_enabled_;
}

std::vector<uint8_t> EmulatedSpiFlash::InterfaceRequest() const {
  std::lock_guard lock(mutex_);
  return interface_request_;
}

std::vector<EmulatedSpiFlash::Request> EmulatedSpiFlash::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t EmulatedSpiFlash::ProgramCount(uint32_t page) const {
  std::lock_guard lock(mutex_);
  return page < program_counts_.size() ? program_counts_[page] : 0;
}

size_t EmulatedSpiFlash::ChipErases() const {
  std::lock_guard lock(mutex_);
  return chip_erases_;
}

void EmulatedSpiFlash::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace zt
