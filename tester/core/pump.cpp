#include "pump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "ZyTarn301API.h"

namespace zt {

namespace {
std::atomic<ZyTarn301_PumpHook> g_pump_hook{nullptr};
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
}  // namespace

void PumpMessages() {
  if (auto hook = g_pump_hook.load(std::memory_order_acquire)) hook();
}

void PumpedSleep(uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    PumpMessages();
    auto now = Clock::now();
    if (now >= deadline) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kPumpInterval));
  }
}

}  // namespace zt

extern "C" ZYTARN_API void ZyTarn301_SYS_SetPumpHook(ZyTarn301_PumpHook hook) {
  zt::g_pump_hook.store(hook, std::memory_order_release);
}
