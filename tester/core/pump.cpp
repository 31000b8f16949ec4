/*
 * Runs a host callback from inside waits and reads the two environment settings that change how
 * long waits last. The callback sits in one atomic pointer, stored by the exported setter and
 * loaded again at each pump, so it can be swapped while a sleep is in progress.
 */
#include "pump.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ZyTarn301API.h"

namespace zt {

namespace {
std::atomic<ZyTarn301_PumpHook> g_pump_hook{nullptr};
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
}  // namespace

// A hook that calls the library pumps again from the waits it makes: that
// goes only this many pumps deep on one thread, so that a hook that waits
// in every pump cannot nest without end.
constexpr int kMaxNestedPumps = 4;
thread_local int t_pump_depth = 0;

void PumpMessages() {
  auto hook = g_pump_hook.load(std::memory_order_acquire);
  if (!hook || t_pump_depth >= kMaxNestedPumps) return;
  ++t_pump_depth;
  // A destructor lowers the depth, so the count is restored even if the hook throws.
  struct Leave {
    ~Leave() { --t_pump_depth; }
  } leave;
  hook();
}

void PumpedSleep(uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Pumping comes before the deadline check, so a wait of 0 still pumps once. Time spent in the
  // hook counts towards the wait, and a slow hook can overrun it.
  for (;;) {
    PumpMessages();
    auto now = Clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kPumpInterval));
  }
}

double ParseTimeScale(const char* text) {
  if (!text) return 1.0;
  const char* end = text + std::strlen(text);
  double value = 0;
  const auto [last, error] = std::from_chars(text, end, value);
  // The whole text must parse: "0.5x" gives 1.0, as does "nan", which fails both comparisons.
  return (error == std::errc() && last == end && value > 0 && value <= 1000) ? value : 1.0;
}

std::optional<uint32_t> ParseReplyWaitMs(const char* text) {
  if (!text) return std::nullopt;
  const char* end = text + std::strlen(text);
  uint32_t value = 0;
  const auto [last, error] = std::from_chars(text, end, value);
  if (error != std::errc() || last != end || value == 0 || value > 10000) return std::nullopt;
  return value;
}

std::optional<uint32_t> ReplyWaitMsFromEnvironment() { return ParseReplyWaitMs(std::getenv("ZYTARN_REPLY_WAIT_MS")); }

uint32_t ScaledMs(uint32_t milliseconds) {
  // Read once, at the first call; later changes to the variable have no effect.
  static const double scale = ParseTimeScale(std::getenv("ZYTARN_TIME_SCALE"));
  // Rounds to nearest: at scale 0.25, 15 ms gives 4, but 1 ms gives 0.
  return uint32_t(milliseconds * scale + 0.5);
}

}  // namespace zt

extern "C" ZYTARN_API void ZyTarn301_SYS_SetPumpHook(ZyTarn301_PumpHook hook) {
  zt::g_pump_hook.store(hook, std::memory_order_release);
}
