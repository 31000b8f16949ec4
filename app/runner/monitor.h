// The per-second monitor of a trial (timer 3) and the elapsed-time clock of
// a run (timer 6), as logic without a timer: the main window's timers call
// them on the GUI thread.
#pragma once

#include "run_context.h"
#include "test_results.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

// One second more on the run's clock; returns "%02d:%02d:%02d".
std::string ElapsedClockTick(AppState& state);

// A stream latency reading is valid when 0 < ticks < 10,000,000.
inline constexpr std::uint32_t kLatencyInvalidFrom = 10000000;

// Takes the latest valid cut-through readings of the source (`source`) and
// the destination port (`destination`) into records 0 and 1 of `summary`:
// cut-through ticks, their change (`latencyDelta`), the store-and-forward
// ticks (the cut-through less the frame time of (frameSize + 8) x 2 x the
// port's speed factor), and makes both ports' values equal when they lie
// within 2 microseconds of each other (PHY corrections by fibre flag). An
// invalid reading leaves that port's values as they are.
void UpdateLatency(std::array<CounterSummary, 2>& summary, std::uint32_t source, std::uint32_t destination,
                   std::int32_t frameSize, double txSpeedFactor, double rxSpeedFactor, bool fiberA, bool fiberB);

// One tick of the per-second monitor: the latency update (Broadcast
// Latency), the status text, the live per-port totals on the Counter page.
// Shows the status text through the host and returns it.
std::string MonitorTick(RunContext& ctx);

// Sets the running totals of the ports used by the tests `testTabs`
// (`TestTab` order; the address tests' monitor ports too) to 0.
void ResetUsedPortTotals(RunContext& ctx, std::initializer_list<int> testTabs);
// The same for every test enabled in `ctx.state`.
void ResetUsedPortTotals(RunContext& ctx);

// The running total of port `index` of `ctx.inputs.portTable`.
double PortTotal(RunContext& ctx, std::size_t index);
