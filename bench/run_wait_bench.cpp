// How soon a run-thread wait returns after Stop (the target: within 50 ms).
#include "app_state.h"
#include "run_waits.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

void StopToReturn(benchmark::State& state) {
  for (auto _ : state) {
    appState().testRunning = true;
    std::atomic<bool> waiting{false};
    std::chrono::steady_clock::time_point returned;
    std::thread waiter([&] {
      waiting = true;
      run_thread::WaitSecondsWhileRunning(3600);
      returned = std::chrono::steady_clock::now();
    });
    while (!waiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto stopped = std::chrono::steady_clock::now();
    appState().testRunning = false;
    run_thread::NotifyRunWaiters();
    waiter.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - stopped).count());
  }
}
BENCHMARK(StopToReturn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// A wait whose wake-up was lost still sees the stop at its next recheck.
void StopWithoutWakeUp(benchmark::State& state) {
  for (auto _ : state) {
    appState().testRunning = true;
    std::atomic<bool> waiting{false};
    std::chrono::steady_clock::time_point returned;
    std::thread waiter([&] {
      waiting = true;
      run_thread::WaitSecondsWhileRunning(3600);
      returned = std::chrono::steady_clock::now();
    });
    while (!waiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto stopped = std::chrono::steady_clock::now();
    appState().testRunning = false;
    waiter.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - stopped).count());
  }
}
BENCHMARK(StopWithoutWakeUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
