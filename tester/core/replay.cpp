/*
 * Hands out replay block commands between ports 0 and 1 and keeps the modes and control word they
 * are built from. One ReplayPollStep picks a port with NextReplayPort, writes its block code
 * through WriteReplayBlock, pauses, then counts the block off with TakeReplayBlock. Block counts
 * live in the capture records and change here under block_lock. The step takes block_lock while
 * holding replay_lock, so code that holds block_lock must not ask for replay_lock.
 */
#include "replay.h"

#include <atomic>

#include "ZyTarn301API.h"
#include "capture.h"
#include "debug_log.h"
#include "library_state.h"
#include "pump.h"
#include "register_shadows.h"

namespace zt {

namespace {

struct ReplayModeRow {
  uint32_t block_code;
  uint32_t frames_per_block;
};
constexpr ReplayModeRow kReplayModes[6] = {{0x10, 100}, {0x08, 1}, {0x20, 10}, {0x40, 20}, {0x80, 30}, {0x100, 60}};

struct ReplayState {
  std::mutex block_lock;  // block counts and the cursor
  std::mutex replay_lock;
  int cursor = 0;
  std::atomic<uint16_t> mode[2] = {0, 0};
  std::atomic<uint32_t> last_control{0};
  std::atomic<bool> vlan_exchange{false};
};

ReplayState& Replay() {
  // Made when the library loads (capture.cpp asks for it then), so that it
  // outlives the replay poll, which another static ends at exit.
  static ReplayState state;
  return state;
}

// The fallback keeps the table index in range: mode 7 gives row 0, code 0x10 with 100 frames per
// block.
const ReplayModeRow& Row(uint32_t mode) { return kReplayModes[mode <= 5 ? mode : 0]; }

}  // namespace

uint32_t ReplayBlockCode(uint32_t mode) { return Row(mode).block_code; }
uint32_t FramesPerBlock(uint32_t mode) { return Row(mode).frames_per_block; }

uint16_t ReplayMode(int index) { return Replay().mode[index == 1 ? 1 : 0]; }

void SetReplayMode(int port, uint16_t mode) {
  if (port == 0 || port == 1) Replay().mode[port] = mode > 5 ? 0 : mode;
}

void ReplayPortSetBlock(int index, int32_t blocks) {
  if (index < 0 || index >= kCaptureIndexes) return;
  std::lock_guard lock(Replay().block_lock);
  DebugLine() << "(API)(ZT3_ReplayPortSetBlock)Set port " << index << " n_block = " << blocks;
  Record(index).blocks = blocks;
}

void ReplayPortClear(int index) {
  if (index < 0 || index >= kCaptureIndexes) return;
  auto& r = Replay();
  std::lock_guard lock(r.block_lock);
  Record(index).blocks = 0;
  // The cursor is only ever 0 or 1, so index 2 never matches and 1 - index stays a valid port.
  if (r.cursor == index) r.cursor = 1 - index;
}

int NextReplayPort() {
  auto& r = Replay();
  std::lock_guard lock(r.block_lock);
  // The cursor steps before the test, so the port chosen last is tried second: from cursor 0 with
  // blocks on both ports, calls return 1, 0, 1. When neither has blocks, two steps bring the
  // cursor back to where it was.
  for (int tries = 0; tries < 2; ++tries) {
    r.cursor = (r.cursor + 1) % 2;
    if (Record(r.cursor).blocks > 0) return r.cursor;
  }
  return -1;
}

void TakeReplayBlock(int port) {
  if (port < 0 || port >= kCaptureIndexes) return;
  std::lock_guard lock(Replay().block_lock);
  Record(port).blocks -= 1;
}

int32_t ReplayBlocks(int index) { return index >= 0 && index < kCaptureIndexes ? Record(index).blocks.load() : 0; }

int ReplayCursor() {
  std::lock_guard lock(Replay().block_lock);
  return Replay().cursor;
}

uint32_t ReplayControlValue(uint32_t value) {
  auto& r = Replay();
  // The flag decides the bit whatever the caller passed: 0x20 becomes 0x420 with the exchange on,
  // and 0x420 becomes 0x20 with it off.
  value = r.vlan_exchange ? (value | kReplayVlanExchange) : (value & ~kReplayVlanExchange);
  r.last_control = value;
  return value;
}

uint32_t LastReplayControl() { return Replay().last_control; }
void SetVlanExchange(bool on) { Replay().vlan_exchange = on; }

int32_t WriteReplayBlock(int port, uint32_t mode) {
  if (port != 0 && port != 1) return 0;
  const uint32_t value = ReplayControlValue(ReplayBlockCode(mode));
  return ZT3_Write(0x41000038 + PortOffset(port), value);
}

std::mutex& ReplayLock() { return Replay().replay_lock; }

void ResetReplayState() {
  auto& r = Replay();
  {
    std::lock_guard lock(r.block_lock);
    r.cursor = 0;
    for (int i = 0; i < kCaptureIndexes; ++i) Record(i).blocks = 0;
  }
  r.mode[0] = r.mode[1] = 0;
  r.last_control = 0;
  r.vlan_exchange = false;
}

bool ReplayPollStep() {
  const int port = NextReplayPort();
  if (port < 0) return false;
  std::lock_guard lock(ReplayLock());
  // A failed write is not retried: the block counts as taken.
  WriteReplayBlock(port, ReplayMode(port));
  // The pause runs with the replay lock held, so a capture start or cancel that takes the lock
  // waits until this block is counted off.
  PumpedSleep(2);
  TakeReplayBlock(port);
  return true;
}

}  // namespace zt

using namespace zt;

// Port 255 means port 0, then port 1. A busy port makes the result 0 although its command still
// goes out; a write that fails returns at once, so a failure on port 0 leaves port 1 untouched.
extern "C" ZYTARN_API int32_t ZyTarn301_ReplayPackets(int32_t port, uint16_t mode) {
  if (port != 0 && port != 1 && port != 255) return 0;
  int32_t result = 1;
  for (int p : {0, 1}) {
    if (port != 255 && port != p) continue;
    // A busy port keeps its mode but still gets the block command of it.
    if (Record(p).terminate) SetReplayMode(p, mode);
    else result = 0;
    if (!WriteReplayBlock(p, ReplayMode(p))) return 0;
  }
  return result;
}
