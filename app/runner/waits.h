// Waits that keep the program's window alive, and the hook through which
// the tester library's own waits do the same.
#pragma once

#include <cstdint>

// On the GUI thread: runs the Qt event loop for `ms` milliseconds; 0
// dispatches the pending events once. On any other thread: sleeps.
void WaitMilliseconds(std::uint32_t ms);
void WaitSeconds(std::uint32_t seconds);

// True on the thread of the application object.
bool OnGuiThread();

// The hook that the tester library calls while it waits: on the GUI thread
// it dispatches pending events except user input, so that a click cannot
// start a second library call inside a library wait; it never nests and
// does nothing on other threads.
void PumpTesterEvents();

// Registers `PumpTesterEvents` with the tester library (`testerApi()`).
void InstallPumpHook();
