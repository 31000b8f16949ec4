// The run thread's waits: blocking waits on the steady clock that end as
// soon as the run stops (Stop, a lost link or a failed start), and the
// signal that wakes them.
//
// They are not the GUI thread's waits of `waits.h`, which keep the event
// loop running: the run thread has no event loop, so it sleeps on a
// condition variable and wakes when `NotifyRunWaiters` is called.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace run_thread {

// Seconds and milliseconds of the run's fixed waits are multiplied by this
// factor: the environment variable ORVIX_TIME_SCALE (a positive number),
// read once; 1 when it is unset or not a positive number. Only tests change
// it.
double TimeScale();

// Every wait ends at its deadline, or as soon as `AppState.testRunning` is
// clear (also when it is clear on entry): a run that stopped has nothing
// left to wait for. 0 or less returns at once.
void WaitSeconds(std::int32_t seconds);
void WaitSecondsWhileRunning(std::int32_t seconds);
void WaitMilliseconds(std::uint32_t milliseconds);

// Waits until `done` holds, the run stops or `timeout` (not scaled) has
// passed; true when `done` held. `done` is checked on every wake-up (a
// `NotifyRunWaiters` call) and at least every 25 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Wakes every wait so that it checks the run flag (and its condition)
// again. Called after the run flags change and when a transmit-end
// notification arrives; safe from any thread.
void NotifyRunWaiters();

}  // namespace run_thread
