/*
 * Maps a tester model to what it reports about itself: an id code, a name and the packed version
 * words that are poked into the register file. Option text is parsed the other way, with
 * ParseProfile stripping the fibre suffix before ParseModel sees the rest.
 */
#include "device_identity.h"

namespace zemu {

uint16_t SystemIdCode(Model model) {
  switch (model) {
    case Model::ZyTarn101: return 0xDD10;
    case Model::ZyTarn301:
    case Model::ZyTarn301C: return 0xDD30;
    case Model::ZyTarn801: return 0xDD80;
  }
  return 0xDD30;
}

const char* ModelName(Model model) {
  switch (model) {
    case Model::ZyTarn101: return "ZyTarn-101";
    case Model::ZyTarn301: return "ZyTarn-301";
    case Model::ZyTarn301C: return "ZyTarn-301C";
    case Model::ZyTarn801: return "ZyTarn-801";
  }
  return "ZyTarn-301";
}

std::optional<Model> ParseModel(std::string_view text) {
  constexpr std::string_view kPrefix = "ZyTarn-";
  if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
  if (text == "101") return Model::ZyTarn101;
  if (text == "301") return Model::ZyTarn301;
  if (text == "301C") return Model::ZyTarn301C;
  if (text == "801") return Model::ZyTarn801;
  return std::nullopt;
}

std::optional<DeviceProfile> ParseProfile(std::string_view text) {
  DeviceProfile profile;
  // The suffix goes first, so "301CF" parses as model 301C and is then turned down by the fibre
  // check below, while "101F" passes with fiber set.
  if (text.ends_with('F')) {
    text.remove_suffix(1);
    profile.fiber = true;
  }
  const std::optional<Model> model = ParseModel(text);
  if (!model) return std::nullopt;
  if (profile.fiber && *model != Model::ZyTarn101 && *model != Model::ZyTarn301) return std::nullopt;
  profile.model = *model;
  return profile;
}

// Each field is masked to its width, so an out-of-range value loses its high bits instead of
// spilling into a neighbour. 2016-03-24 version 1.0.13 has years = 8, which becomes bit 31 plus 0,
// and gives 0x8078100D.
uint32_t EncodeFpgaVersion(const FpgaVersion& version) {
  uint32_t years = uint32_t(version.year - 2008);
  uint32_t word = 0;
  if (years >= 8) {
    word |= 0x80000000u;
    years -= 8;
  }
  word |= (years & 0x7) << 25;
  word |= (uint32_t(version.month) & 0xF) << 21;
  word |= (uint32_t(version.day) & 0x1F) << 16;
  word |= (uint32_t(version.major) & 0xF) << 12;
  word |= (uint32_t(version.minor) & 0xF) << 8;
  word |= uint32_t(version.build) & 0xFF;
  return word;
}

void LoadIdentityRegisters(Model model, RegisterFile& registers, bool fiber) {
  registers.Poke(kSystemIdRegister, uint32_t(SystemIdCode(model)) << 16);
  registers.Poke(kFpgaVersionRegister, EncodeFpgaVersion(kEmulatedFpgaVersion));
  uint32_t hardware = kEmulatedHardwareRevision;
  if (model == Model::ZyTarn101 && !fiber) hardware |= kNotPofBits;
  registers.Poke(kHardwareRegister, hardware);
  registers.Poke(kSystemVersionRegister, kEmulatedSystemVersion);
}

}  // namespace zemu
