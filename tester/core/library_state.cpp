#include "library_state.h"

#include "ZyTarn301API.h"

namespace zt {

LibraryState& State() {
  static LibraryState state;
  return state;
}

bool IsModel801() { return Tarn_Machine_ID == 3; }

}  // namespace zt
