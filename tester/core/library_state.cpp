/*
 * Keeps one LibraryState and a termination flag that all threads share, plus a mark that each
 * thread sets and reads only for itself.
 */
#include "library_state.h"

#include "device_info.h"

namespace zt {

LibraryState& State() {
  static LibraryState state;
  return state;
}

bool IsModel801() { return MachineId() == 3; }

namespace {
// A thread that never marks itself reads None.
thread_local LibraryThread t_library_thread = LibraryThread::None;
}  // namespace

void MarkLibraryThread(LibraryThread kind) { t_library_thread = kind; }

namespace {
std::atomic<bool> g_terminated{false};
}  // namespace

void SetLibraryTerminated(bool terminated) { g_terminated = terminated; }
bool LibraryTerminated() { return g_terminated; }
LibraryThread CurrentLibraryThread() { return t_library_thread; }

}  // namespace zt
