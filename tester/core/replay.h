// Read-back of stored captures: the tester sends captured frames back in
// blocks, one block per command written to the port's replay-control
// register (0x41000038 + port x 0x2000000). The replay poll spreads the
// block commands over the ports that have blocks left.
#pragma once

#include <cstdint>
#include <mutex>

namespace zt {

inline constexpr uint32_t kReplayControlStart = 4;    // a capture starts
inline constexpr uint32_t kReplayControlEnd = 512;    // a read-back ends or a capture is cancelled
inline constexpr uint32_t kReplayVlanExchange = 0x400;

// Block code and frames per block of replay mode 0-5 (others: mode 0).
uint32_t ReplayBlockCode(uint32_t mode);
uint32_t FramesPerBlock(uint32_t mode);

// Replay mode of port 0 or 1 (index 2 uses port 0's).
uint16_t ReplayMode(int index);
void SetReplayMode(int port, uint16_t mode);

// Blocks of index 0-2 (only ports 0 and 1 are ever replayed).
void ReplayPortSetBlock(int index, int32_t blocks);
void ReplayPortClear(int index);
int NextReplayPort();
void TakeReplayBlock(int port);
int32_t ReplayBlocks(int index);
// The port the poll chose last.
int ReplayCursor();

// One block command for the port; the result of the write.
int32_t WriteReplayBlock(int port, uint32_t mode);

// The replay-control value with the VLAN exchange bit as it stands now;
// remembered as the last value written.
uint32_t ReplayControlValue(uint32_t value);
uint32_t LastReplayControl();
void SetVlanExchange(bool on);

// Held by the poll for one block, by capture starts while they clear
// queues, by cancels around their end write.
std::mutex& ReplayLock();

// Library start: no blocks, modes 0, cursor 0, no VLAN exchange.
void ResetReplayState();

}  // namespace zt
