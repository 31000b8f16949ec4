// The Ethernet PHY behind each test port, as the tester's MDIO bridge
// reaches it.
#pragma once

#include <array>
#include <cstdint>

namespace zemu {

// MDIO bridge: a write of the command register starts one MDIO access; the
// result of a read access appears in the result register.
inline constexpr uint32_t kMdioCommandRegister = 0x400000D8;
inline constexpr uint32_t kMdioResultRegister = 0x400000DC;

struct MdioCommand {
  bool read = false;  // bit 24
  int port = 0;       // bit 21
  unsigned reg = 0;   // bits 20-16
  uint16_t value = 0; // bits 15-0 (writes)
};

MdioCommand DecodeMdioCommand(uint32_t word);

// What a read access leaves in the result register.
constexpr uint32_t MdioResult(unsigned reg, uint16_t value) { return (reg & 0x1F) << 16 | value; }

inline constexpr unsigned kPhyRegisterCount = 32;

// IEEE 802.3 register numbers and control bits the model acts on.
inline constexpr unsigned kPhyControl = 0;
inline constexpr unsigned kPhyStatus = 1;
inline constexpr unsigned kPhyIdHigh = 2;
inline constexpr unsigned kPhyIdLow = 3;
inline constexpr unsigned kPhyAdvertisement = 4;
inline constexpr unsigned kPhyGigabitControl = 9;
inline constexpr unsigned kPhySfpStatus = 28;

inline constexpr uint16_t kControlReset = 0x8000;
inline constexpr uint16_t kControlSpeedLow = 0x2000;  // with kControlSpeedHigh clear: 100 Mbit/s
inline constexpr uint16_t kControlAutoNegotiation = 0x1000;
inline constexpr uint16_t kControlPowerDown = 0x0800;
inline constexpr uint16_t kControlRestartNegotiation = 0x0200;
inline constexpr uint16_t kControlFullDuplex = 0x0100;
inline constexpr uint16_t kControlSpeedHigh = 0x0040;  // with kControlSpeedLow clear: 1000 Mbit/s

inline constexpr uint16_t kDefaultControl = kControlAutoNegotiation | kControlFullDuplex | kControlSpeedHigh;
inline constexpr uint16_t kDefaultAdvertisement = 0x01E1;  // 10/100 half and full, IEEE selector
inline constexpr uint16_t kDefaultGigabitControl = 0x0300;  // 1000BASE-T half and full
inline constexpr uint16_t kEmulatedPhyIdHigh = 0x0141;
inline constexpr uint16_t kEmulatedPhyIdLow = 0x0CC2;
// Status register without the link and negotiation-complete bits.
inline constexpr uint16_t kStatusAbilities = 0x7949;
inline constexpr uint16_t kStatusLinkUp = 0x0004;
inline constexpr uint16_t kStatusNegotiationComplete = 0x0020;

// The mode the PHY's registers put the port in. The link partner is taken
// to offer every mode, so negotiation picks the best mode advertised.
struct PhyMode {
  bool can_link = true;  // false when powered down or nothing is advertised
  int speed_mbps = 1000;
  bool full_duplex = true;
  friend bool operator==(const PhyMode&, const PhyMode&) = default;
};

// Not thread-safe; the emulator serialises access.
class PhyModel {
 public:
  PhyModel();

  // Carries out an MDIO write: reset and restart bits clear themselves,
  // the SFP status register keeps the value given by SetSfpStatus.
  void Write(unsigned reg, uint16_t value);
  // The status register shows `link_up`, the port's link as it is now.
  uint16_t Read(unsigned reg, bool link_up) const;

  PhyMode Mode() const;

  void SetSfpStatus(uint16_t value) { sfp_status_ = value; }

 private:
  std::array<uint16_t, kPhyRegisterCount> registers_{};
  uint16_t sfp_status_ = 0;
};

}  // namespace zemu
