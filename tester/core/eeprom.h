// The tester's 93C56 EEPROM: 128 16-bit words behind the FPGA's EEPROM
// access register, mirrored in the exported image eeprom_93c56.
//
// Image layout: word w at bytes 2w (low byte) and 2w + 1 (high byte); the
// reads and writes below keep that order. ZyTarn301_Set_93C56_Data is the
// exception: it stores the value's high byte at 2w and its low byte at
// 2w + 1, so Set(5, 0x1234) followed by a write of word 5 sends 0x3412.
// Host tools rely on that order, so it stays.
//
// Command words written to the access register (N = the model's EEPROM
// command nibble, a = word address at bits 16-23):
//   read word a           N << 28 | 0x80000000 | a << 16
//   write enable          N << 28 | 0x08000000
//   write word a, data d  N << 28 | a << 16 | d
//   write disable         N << 28 | 0x04000000
#pragma once

#include <cstdint>

#include "reply_view.h"

namespace zt {

inline constexpr uint32_t kEepromRegister = 0x40000030;
inline constexpr unsigned kEepromWords = 128;
inline constexpr unsigned kEepromBlockWords = 16;  // words per read or write command
inline constexpr uint8_t kNoBlock = 255;          // no block expected

constexpr uint32_t EepromReadWord(uint8_t nibble, uint8_t address) {
  return uint32_t(nibble) << 28 | 0x80000000u | uint32_t(address) << 16;
}
constexpr uint32_t EepromWriteEnableWord(uint8_t nibble) { return uint32_t(nibble) << 28 | 0x08000000u; }
constexpr uint32_t EepromWriteWord(uint8_t nibble, uint8_t address, uint16_t data) {
  return uint32_t(nibble) << 28 | uint32_t(address) << 16 | data;
}
constexpr uint32_t EepromWriteDisableWord(uint8_t nibble) { return uint32_t(nibble) << 28 | 0x04000000u; }

// The top byte by which a reply's first command word is recognised.
constexpr uint8_t EepromReadTag(uint8_t nibble) { return uint8_t(nibble << 4 | 0x80); }
constexpr uint8_t EepromWriteEnableTag(uint8_t nibble) { return uint8_t(nibble << 4 | 0x08); }

// Reads `count` (1-16) words from `first` in one command: per word a write
// of its read command and a read of the access register. The words arrive
// through the receive path. True when the command was answered.
bool EepromReadCommand(uint8_t first, uint8_t count);

// Writes `count` (1-16) image words from `first` in one command, between
// write enable and write disable. True when the command was answered.
bool EepromWriteCommand(uint8_t first, uint8_t count);

// ZyTarn-801: the same over its USB controller, which the caller has
// opened. The read copies 2 x `count` bytes (count 1-29) into `data` as the
// EEPROM stores them; the write sends `count` (1-16) image words.
bool EepromReadUsb(uint8_t first, uint8_t count, uint8_t* data);
bool EepromWriteUsb(uint8_t first, uint8_t count);

// Back to the state after loading: not in 93C56 mode, no block expected.
void ResetEepromState();

// The first word of the block whose reply completes the running read or
// write (kNoBlock: none), and whether a whole image has been read.
uint8_t ExpectedEepromBlock();
bool EepromImageComplete();

}  // namespace zt
