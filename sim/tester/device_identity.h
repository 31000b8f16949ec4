// What the emulated tester reports about itself: model, hardware and FPGA
// version registers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "emulator.h"
#include "register_file.h"

namespace zemu {

inline constexpr uint32_t kSystemIdRegister = 0x40000000;
inline constexpr uint32_t kFpgaVersionRegister = 0x40000004;
inline constexpr uint32_t kHardwareRegister = 0x4000000C;
inline constexpr uint32_t kSystemVersionRegister = 0x40000040;

// High 16 bits of the system id register; the low 16 bits are 0.
uint16_t SystemIdCode(Model model);

// "ZyTarn-301" and so on.
const char* ModelName(Model model);

// "101", "301", "301C" or "801" (also accepted with the "ZyTarn-" prefix).
std::optional<Model> ParseModel(std::string_view text);

// A tester as the emulator's option names it: the model, with "F" after it
// (ZyTarn-101 or ZyTarn-301 only) for one with fibre test ports.
struct DeviceProfile {
  Model model = Model::ZyTarn301;
  bool fiber = false;
};
std::optional<DeviceProfile> ParseProfile(std::string_view text);

// The link status word's fibre flags: bit 14 for Port A, bit 6 for Port B.
inline constexpr uint32_t kFiberLinkBits = 0x4040;

struct FpgaVersion {
  int year;   // 2008-2023
  int month;  // 1-12
  int day;    // 1-31
  int major;  // 0-15
  int minor;  // 0-15
  int build;  // 0-255
};

// The FPGA version word: bit 31 adds 8 to the year field of bits 27-25
// (years from 2008), month 24-21, day 20-16, major 15-12, minor 11-8,
// build 7-0.
uint32_t EncodeFpgaVersion(const FpgaVersion& version);

inline constexpr FpgaVersion kEmulatedFpgaVersion{2016, 3, 24, 1, 0, 13};
inline constexpr uint32_t kEmulatedSystemVersion = 0x00011203;
inline constexpr uint32_t kEmulatedHardwareRevision = 2;
// On a ZyTarn-101, bits 7-6 of the hardware word set mean "not POF".
inline constexpr uint32_t kNotPofBits = 0xC0;

// Sets the identity registers of a tester of the given model; a fibre
// ZyTarn-101 reports POF ports (bits 7-6 of the hardware word clear).
void LoadIdentityRegisters(Model model, RegisterFile& registers, bool fiber = false);

}  // namespace zemu
