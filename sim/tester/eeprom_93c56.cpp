/*
 * Models a word-addressed EEPROM that is driven by 32-bit command words, and packs and unpacks the
 * texts and the MAC address kept in its image. The constructor fills the image with the model's
 * defaults. Command then decodes each word and changes the image, the write-enable state or the
 * latch under the mutex, and ReadRegister hands out the latch. Reading a word therefore takes two
 * steps: a read command, then a read of the register.
 */
#include "eeprom_93c56.h"

#include <algorithm>

namespace zemu {

namespace {

constexpr int kNibbleShift = 28;
constexpr uint32_t kNibbleMask = 0x7;  // bit 31 is the read bit
constexpr int kAddressShift = 16;
constexpr uint32_t kAddressMask = 0xFF;
constexpr uint32_t kDataMask = 0xFFFF;

}  // namespace

std::optional<uint8_t> EepromCommandNibble(Model model) {
  switch (model) {
    case Model::ZyTarn301:
    case Model::ZyTarn301C: return 1;
    case Model::ZyTarn101: return 4;
    case Model::ZyTarn801: return std::nullopt;
  }
  return std::nullopt;
}

void StoreEepromText(EepromImage& image, EepromField field, std::string_view text) {
  for (unsigned i = 0; i < field.word_count && field.first_word + i < kEepromWords; ++i) {
    const size_t at = 2 * size_t(i);
    // Bytes past the end of the text become 0, and the uint8_t casts keep a negative char from
    // smearing sign bits over the word. "A112" in the PCB field gives 0x3141 and 0x3231.
    const uint8_t low = at < text.size() ? uint8_t(text[at]) : 0;
    const uint8_t high = at + 1 < text.size() ? uint8_t(text[at + 1]) : 0;
    image[field.first_word + i] = uint16_t(high << 8 | low);
  }
}

std::string LoadEepromText(const EepromImage& image, EepromField field) {
  std::string text;
  for (unsigned i = 0; i < field.word_count && field.first_word + i < kEepromWords; ++i) {
    const uint16_t word = image[field.first_word + i];
    for (const uint8_t byte : {uint8_t(word), uint8_t(word >> 8)}) {
      // A field filled to its last byte has no terminator; there the loop bound ends the text
      // instead.
      if (byte == 0) return text;
      text.push_back(char(byte));
    }
  }
  return text;
}

MacAddress LoadEepromMac(const EepromImage& image) {
  MacAddress mac{};
  for (unsigned i = 0; i < kEepromMac.word_count; ++i) {
    const uint16_t word = image[kEepromMac.first_word + i];
    mac[2 * i] = uint8_t(word);
    mac[2 * i + 1] = uint8_t(word >> 8);
  }
  return mac;
}

void StoreEepromMac(EepromImage& image, const MacAddress& mac) {
  for (unsigned i = 0; i < kEepromMac.word_count; ++i) {
    image[kEepromMac.first_word + i] = uint16_t(mac[2 * i + 1] << 8 | mac[2 * i]);
  }
}

EepromDefaults DefaultEepromContents(Model model) {
  constexpr MacAddress kMac{0x02, 0x5E, 0xC1, 0x21, 0x00, 0x42};
  switch (model) {
    case Model::ZyTarn101: return {"ZyTarn-101", "A112", "ZT101-160324-0042", "2016-03-24  ", kMac};
    case Model::ZyTarn301: return {"ZyTarn-301", "A112", "ZT301-160324-0042", "2016-03-24  ", kMac};
    case Model::ZyTarn301C: return {"ZyTarn-301C", "A112", "ZT301C-160324-0042", "2016-03-24  ", kMac};
    case Model::ZyTarn801: return {"ZyTarn-801", "A112", "ZT801-160324-0042", "2016-03-24  ", kMac};
  }
  return {"ZyTarn-301", "A112", "ZT301-160324-0042", "2016-03-24  ", kMac};
}

EepromImage DefaultEepromImage(Model model) {
  const EepromDefaults contents = DefaultEepromContents(model);
  EepromImage image{};
  StoreEepromText(image, kEepromModule, contents.module);
  // Word 33 holds the last two characters of this text and is also the layout version field, so
  // the version needs no store of its own.
  StoreEepromText(image, kEepromPcb, contents.pcb);
  StoreEepromText(image, kEepromSerialNumber, contents.serial_number);
  StoreEepromText(image, kEepromDate, contents.date);
  StoreEepromMac(image, contents.mac);
  return image;
}

const char* ToString(EepromAction action) {
  switch (action) {
    case EepromAction::Read: return "read";
    case EepromAction::WriteEnable: return "write enable";
    case EepromAction::WriteDisable: return "write disable";
    case EepromAction::Written: return "written";
    case EepromAction::WriteRefused: return "write refused (writing is disabled)";
    case EepromAction::WrongNibble: return "ignored (not this model's command)";
    case EepromAction::AddressTooLarge: return "ignored (word address above 127)";
  }
  return "?";
}

Eeprom93C56::Eeprom93C56(Model model)
    : nibble_(EepromCommandNibble(model)), image_(DefaultEepromImage(model)) {}

EepromAction Eeprom93C56::Command(uint32_t word) {
  // On a ZyTarn-301, 0x90100000 has nibble 1, the read bit and address 0x10, and so latches word
  // 16, where the module name starts. A model without a nibble accepts no command word.
  if (!nibble_ || ((word >> kNibbleShift) & kNibbleMask) != *nibble_) return EepromAction::WrongNibble;
  const unsigned address = (word >> kAddressShift) & kAddressMask;
  std::lock_guard lock(mutex_);
  // The order of the tests decides when several bits are set: read wins over write enable, which
  // wins over write disable. Enable and disable ignore the address, and a refused command changes
  // neither the image nor the latch.
  if (word & kEepromReadBit) {
    if (address >= kEepromWords) return EepromAction::AddressTooLarge;
    latch_ = image_[address];
    return EepromAction::Read;
  }
  if (word & kEepromWriteEnableBit) {
    write_enabled_ = true;
    return EepromAction::WriteEnable;
  }
  if (word & kEepromWriteDisableBit) {
    write_enabled_ = false;
    return EepromAction::WriteDisable;
  }
  if (address >= kEepromWords) return EepromAction::AddressTooLarge;
  if (!write_enabled_) return EepromAction::WriteRefused;
  image_[address] = uint16_t(word & kDataMask);
  return EepromAction::Written;
}

uint32_t Eeprom93C56::ReadRegister() const {
  std::lock_guard lock(mutex_);
  return latch_;
}

EepromImage Eeprom93C56::Image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

// Replaces the contents whatever the write-enable state. The latch keeps the word last read, so
// the register shows new contents only after another read command.
void Eeprom93C56::SetImage(const EepromImage& image) {
  std::lock_guard lock(mutex_);
  image_ = image;
}

uint16_t Eeprom93C56::Word(unsigned index) const {
  if (index >= kEepromWords) return 0;
  std::lock_guard lock(mutex_);
  return image_[index];
}

void Eeprom93C56::SetWord(unsigned index, uint16_t value) {
  if (index >= kEepromWords) return;
  std::lock_guard lock(mutex_);
  image_[index] = value;
}

bool Eeprom93C56::write_enabled() const {
  std::lock_guard lock(mutex_);
  return write_enabled_;
}

}  // namespace zemu
