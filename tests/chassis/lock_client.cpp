// A second chassis client in its own process: connects through discovery
// (ZYAPI_DISCOVERY_TARGET), prints the lock state that it sees for the port
// given as "chassis slot port" and the result of its own lock of that port:
//   state=<0|1|2> lock=<0|1>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ZyAPI.h"
#include "entry_waits.h"
#include "library.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int chassis = std::atoi(argv[1]), slot = std::atoi(argv[2]), port = std::atoi(argv[3]);
  Zy_SYS_Init(nullptr, 0);
  if (Zy_SYS_FindZyServer() == -1 || Zy_SYS_ConnectToServer("127.0.0.1") != 1) return 3;
  zy::Library& lib = zy::Lib();
  int index = -1;
  for (int i = 0; i < 300 && index < 0; ++i) {
    {
      std::lock_guard lock(lib.mutex);
      if (lib.table.ready) index = zy::FindPortEntry(lib.table, uint16_t(chassis), uint8_t(slot), uint8_t(port));
    }
    if (index < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (index < 0) return 4;
  int state;
  {
    std::lock_guard lock(lib.mutex);
    state = lib.table.entries[index].lock_state;
  }
  zy::PortMasks masks;
  if (zy::MaskCanHold(slot, port)) zy::SetMaskBit(masks, slot, port);
  const int locked = Zy_LockPortStatus(uint32_t(chassis), masks.word[0], masks.word[1], masks.word[2], masks.word[3]);
  std::printf("state=%d lock=%d\n", state, locked);
  Zy_SYS_TerminateProcess();
  return 0;
}
