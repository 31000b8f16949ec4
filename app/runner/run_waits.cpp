/*
 * Blocks the calling thread on one shared condition variable until a deadline passes, the run flag
 * clears or a condition holds. The timed waits and the conditional wait share one loop, which
 * checks again after a wake-up or 25 ms, whichever comes first. Fixed waits are multiplied by the
 * time scale beforehand; the conditional wait takes its timeout as given.
 */
#include "run_waits.h"

#include "app_state.h"

#include <condition_variable>
#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace run_thread {
namespace {

std::mutex g_mutex;
std::condition_variable g_wake;
bool Running() { return appState().testRunning.load(); }

// Waits until `deadline`, the run stops or `done` holds.
bool WaitUntilDeadline(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  // A stop whose wake-up was missed is still seen within 50 ms.
  constexpr auto kRecheck = std::chrono::milliseconds(25);
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    // Tested before the run flag and the deadline, so a condition that already holds gives true
    // even after a stop or with a zero timeout. It runs with g_mutex held: calling
    // NotifyRunWaiters or another wait from it would lock the mutex twice.
    if (done && done()) return true;
    if (!Running()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    g_wake.wait_until(lock, std::min(deadline, now + kRecheck));
  }
}

void WaitScaled(double milliseconds) {
  if (milliseconds <= 0.0) return;
  const auto duration = std::chrono::duration<double, std::milli>(milliseconds * TimeScale());
  WaitUntilDeadline(std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration),
                    nullptr);
}

}  // namespace

double TimeScale() {
  static const double scale = [] {
    const char* text = std::getenv("ORVIX_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Only a leading number is needed: "0.5x" gives 0.5, while "x" or "-2" gives 1.
    return (end != text && value > 0.0) ? value : 1.0;
  }();
  return scale;
}

void WaitSeconds(std::int32_t seconds) { WaitScaled(double(seconds) * 1000.0); }

void WaitSecondsWhileRunning(std::int32_t seconds) { WaitScaled(double(seconds) * 1000.0); }

void WaitMilliseconds(std::uint32_t milliseconds) { WaitScaled(double(milliseconds)); }

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return WaitUntilDeadline(std::chrono::steady_clock::now() + timeout, done);
}

void NotifyRunWaiters() {
  // Taking the lock orders the flag change before a waiter's next check.
  { std::lock_guard<std::mutex> lock(g_mutex); }
  g_wake.notify_all();
}

}  // namespace run_thread
