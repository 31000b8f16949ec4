// The tester's two PHYs, reached through the MDIO bridge of its FPGA, and
// the per-port settings that the host makes before a run.
#pragma once

#include <cstdint>

namespace zt {

inline constexpr uint16_t kNoSelector = 0xFFFF;
inline constexpr uint32_t kEventDeviceLostPhy = 254;  // EventDeviceLost value of a PHY read that never completed

// Writes PHY register `reg` (0-31) of port 0 or 1 without waiting. Registers
// 23, 24, 28 and 29 take their page field from `selector`. 1 when the
// command was sent.
int MdioWrite(int port, int reg, uint16_t value, uint16_t selector = kNoSelector);

// Reads PHY register `reg` of port 0 or 1, first selecting the page of
// registers 23, 24, 28 and 29 when `selector` names one. Retries for about
// 12 s; a read that never completes reports EventDeviceLost (254) and gives
// 0. PHY reads are serialised: the result register is shared by both ports.
int MdioRead(int port, int reg, uint16_t* value, uint16_t selector = kNoSelector);

// Resets the port's PHY and gives it 20 ms.
int PhyReset(int port);

// The last flowControl and portWordFlag of ZyTarn301_PortConfig for the
// port (0 until set), for the SFP setting.
uint16_t SavedFlowControl(int port);
uint16_t SavedPortWordFlag(int port);

// Whether the port's last media code was a forced mode.
bool ForcedMedia(int port);

// Back to the start-up state: crossover mode 1, no forced media, nothing
// saved.
void ResetPortMedia();

}  // namespace zt
