// The tester's 93C56 serial EEPROM (128 16-bit words) behind its access
// register, and the device information it holds.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "emulator.h"

namespace zemu {

inline constexpr uint32_t kEepromRegister = 0x40000030;

// Where the device information lives (first word, number of words). Texts
// take two characters per word, the low byte first; unused bytes are 0.
struct EepromField {
  unsigned first_word;
  unsigned word_count;
};
inline constexpr EepromField kEepromModule{16, 8};
inline constexpr EepromField kEepromPcb{32, 2};
inline constexpr EepromField kEepromLayoutVersion{33, 1};  // two decimal digits, the PCB's last two characters
inline constexpr EepromField kEepromSerialNumber{38, 10};
inline constexpr EepromField kEepromDate{48, 6};
inline constexpr EepromField kEepromMac{64, 3};

// Command word bits (the model's nibble goes into bits 30-28).
inline constexpr uint32_t kEepromReadBit = 0x80000000u;
inline constexpr uint32_t kEepromWriteEnableBit = 0x08000000u;
inline constexpr uint32_t kEepromWriteDisableBit = 0x04000000u;

// The nibble the model's command words carry; none on the ZyTarn-801, whose
// EEPROM is not reachable through command frames.
std::optional<uint8_t> EepromCommandNibble(Model model);

// Texts and bytes in the image: two per word, the low byte first. A store
// pads the field with 0 and cuts what does not fit.
void StoreEepromText(EepromImage& image, EepromField field, std::string_view text);
std::string LoadEepromText(const EepromImage& image, EepromField field);  // up to the first 0 byte
MacAddress LoadEepromMac(const EepromImage& image);
void StoreEepromMac(EepromImage& image, const MacAddress& mac);

struct EepromDefaults {
  const char* module;
  const char* pcb;  // four characters; the last two are the layout version
  const char* serial_number;
  const char* date;  // twelve characters
  MacAddress mac;
};
EepromDefaults DefaultEepromContents(Model model);
EepromImage DefaultEepromImage(Model model);

// What a command word did, for the verbose log.
enum class EepromAction {
  Read,
  WriteEnable,
  WriteDisable,
  Written,
  WriteRefused,     // a write while writing is disabled
  WrongNibble,      // not this model's command (or a model without the path)
  AddressTooLarge,  // word 128 or above
};
const char* ToString(EepromAction action);

// Thread-safe.
class Eeprom93C56 {
 public:
  explicit Eeprom93C56(Model model);

  // A command word written to the access register.
  EepromAction Command(uint32_t word);
  // What a read of the access register returns: the last word read, in the
  // low 16 bits.
  uint32_t ReadRegister() const;

  EepromImage Image() const;
  void SetImage(const EepromImage& image);
  uint16_t Word(unsigned index) const;  // 0 for an index of 128 or more
  void SetWord(unsigned index, uint16_t value);  // ignored for 128 or more
  bool write_enabled() const;

 private:
  const std::optional<uint8_t> nibble_;
  mutable std::mutex mutex_;
  EepromImage image_;
  uint16_t latch_ = 0;
  bool write_enabled_ = false;
};

}  // namespace zemu
