// How soon a run-thread wait returns after Stop (the target: within 50 ms).
#include "app_state.h"
#include "run_waits.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The time from Stop to the return of a run-thread wait: woken by the stop
// (range 1), or seeing it only at its next recheck when the wake-up is lost
// (range 0).
void StopToReturn(benchmark::State& state) {
  const bool wake = state.range(0) != 0;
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
    if (wake) run_thread::NotifyRunWaiters();
    waiter.join();
    state.SetIterationTime(std::chrono::duration<double>(returned - stopped).count());
  }
}

}  // namespace

BENCHMARK(StopToReturn)->Name("StopToReturn/woken")->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(StopToReturn)->Name("StopToReturn/wake-up lost")->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
