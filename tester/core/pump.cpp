#include "pump.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

uint32_t ScaledMs(uint32_t milliseconds) {
  static const double scale = [] {
    const char* text = std::getenv("ZYTARN_TIME_SCALE");
    char* end = nullptr;
    double value = text ? std::strtod(text, &end) : 1.0;
    return (text && end != text && value > 0 && value <= 1000) ? value : 1.0;
  }();
  return uint32_t(milliseconds * scale + 0.5);
}

}  // namespace zt

extern "C" ZYTARN_API void ZyTarn301_SYS_SetPumpHook(ZyTarn301_PumpHook hook) {
  zt::g_pump_hook.store(hook, std::memory_order_release);
}
