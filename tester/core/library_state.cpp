#include "library_state.h"

#include "device_info.h"

namespace zt {

LibraryState& State() {
  static LibraryState state;
  return state;
}

bool IsModel801() { return MachineId() == 3; }

}  // namespace zt
