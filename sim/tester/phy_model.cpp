/*
 * Emulates the register set of an Ethernet PHY and derives the port's speed and duplex from it.
 * Writes change the stored registers, while the status word is put together on each read from the
 * link state passed in. Mode interprets the control and advertisement registers anew on each call,
 * so a write takes effect at the next call.
 */
#include "phy_model.h"

namespace zemu {

// For example, 0x01210000 decodes to a read of register 1 on port 1.
MdioCommand DecodeMdioCommand(uint32_t word) {
  MdioCommand command;
  command.read = (word >> 24) & 1;
  command.port = int((word >> 21) & 1);
  command.reg = (word >> 16) & 0x1F;
  command.value = uint16_t(word);
  return command;
}

PhyModel::PhyModel() {
  registers_[kPhyControl] = kDefaultControl;
  registers_[kPhyIdHigh] = kEmulatedPhyIdHigh;
  registers_[kPhyIdLow] = kEmulatedPhyIdLow;
  registers_[kPhyAdvertisement] = kDefaultAdvertisement;
  registers_[kPhyGigabitControl] = kDefaultGigabitControl;
}

void PhyModel::Write(unsigned reg, uint16_t value) {
  if (reg >= kPhyRegisterCount) return;
  switch (reg) {
    // Writing 0x8000 stores the default 0x1140; writing 0x0300 stores 0x0100, without the restart
    // bit.
    case kPhyControl:
      // A reset brings the control register back to its default (the
      // advertisement stays, as on real PHYs); both bits clear themselves.
      registers_[reg] = (value & kControlReset) ? kDefaultControl
                                                 : uint16_t(value & ~kControlRestartNegotiation);
      break;
    case kPhyStatus:
    case kPhyIdHigh:
    case kPhyIdLow:
      break;  // read-only
    default:
      registers_[reg] = value;
      break;
  }
}

uint16_t PhyModel::Read(unsigned reg, bool link_up) const {
  if (reg >= kPhyRegisterCount) return 0;
  // With the link up and default control this gives 0x7949 | 0x0004 | 0x0020 = 0x796D.
  if (reg == kPhyStatus) {
    uint16_t status = kStatusAbilities;
    if (link_up) {
      status |= kStatusLinkUp;
      if (registers_[kPhyControl] & kControlAutoNegotiation) status |= kStatusNegotiationComplete;
    }
    return status;
  }
  if (reg == kPhySfpStatus) return sfp_status_;
  return registers_[reg];
}

PhyMode PhyModel::Mode() const {
  const uint16_t control = registers_[kPhyControl];
  PhyMode mode;
  // Power-down is tested first, as it overrides both forced and negotiated modes.
  if (control & kControlPowerDown) {
    mode.can_link = false;
    return mode;
  }
  if (!(control & kControlAutoNegotiation)) {
    const bool high = control & kControlSpeedHigh;
    const bool low = control & kControlSpeedLow;
    mode.speed_mbps = high && !low ? 1000 : low && !high ? 100 : high && low ? 1000 : 10;
    mode.full_duplex = control & kControlFullDuplex;
    return mode;
  }
  struct Offer {
    unsigned reg;
    uint16_t bit;
    int speed;
    bool full;
  };
  // The order is the priority, as the first advertised entry wins. With the defaults that is 1000
  // full; after 0 is written to the gigabit control register it is 100 full.
  static constexpr Offer kBestFirst[] = {
      {kPhyGigabitControl, 0x0200, 1000, true}, {kPhyGigabitControl, 0x0100, 1000, false},
      {kPhyAdvertisement, 0x0100, 100, true},   {kPhyAdvertisement, 0x0080, 100, false},
      {kPhyAdvertisement, 0x0040, 10, true},    {kPhyAdvertisement, 0x0020, 10, false},
  };
  for (const Offer& offer : kBestFirst) {
    if (registers_[offer.reg] & offer.bit) {
      mode.speed_mbps = offer.speed;
      mode.full_duplex = offer.full;
      return mode;
    }
  }
  mode.can_link = false;  // nothing in common with the partner
  return mode;
}

}  // namespace zemu
