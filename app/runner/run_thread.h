// The run thread: the enabled tests in their order, each in the frame that
// all tests share (learning phase, trial cycles, load and frame-size steps,
// summary rows), and the end of the run.
//
// A test plugs in through its `TestDescriptor`: the frame calls its hooks
// for the trial loops, the recording of a trial and its verdict.
#pragma once

#include "run_context.h"

#include <array>
#include <atomic>
#include <cstdint>

struct TestDescriptor;

// Hooks of a test. Each gets the run and the test's descriptor.
using TestBodyHook = void (*)(RunContext&, const TestDescriptor&);

// Which loads a test's trial cycles run at.
enum class LoadPlan {
  StepRange,   // 1025 start, 1029 stop, 1030 step: the common load step
  TrafficLoad, // 1025 alone (Broadcast Latency)
  FullLoad,    // 100 % (Forward Pressure)
  Addresses,   // one address trial per repetition
};

// Which frame sizes a test runs.
enum class SizePlan {
  Single,      // edit 1016 "Size"
  StepRange,   // 1016 start, 1017 stop, 1018 step, or the Custom list (1022)
};

struct TestDescriptor {
  const char* name = "";  // "Forwarding": the benchmark log line's name
  int page = 0;           // `TestPage` index: enable flag and page snapshot
  int tab = 0;            // `TestTab` index: result tab and results
  std::atomic<bool> AppState::*active = nullptr;
  bool hasLearningSetup = true;
  int biDirectionControl = -1;  // check box, -1 for none
  bool broadcastFrames = false;
  bool stepUp = false;
  SizePlan sizes = SizePlan::Single;
  LoadPlan loads = LoadPlan::StepRange;
  // Reads the test's own parameters (after the common ones).
  TestBodyHook readParameters = nullptr;
  // The trial loops; null: one loop over the trials, frame sizes and loads
  // with the common trial cycle.
  TestBodyHook trialLoops = nullptr;
  // Before the trial cycles of each frame size (the size is set).
  TestBodyHook sizeSetup = nullptr;
  // The one trial cycle of a frame size, for a test with a trial of its
  // own; null: the common cycles over the load plan.
  TestBodyHook cycle = nullptr;
  // In each trial cycle, after the frames are built and before they are
  // sent.
  TestBodyHook beforeTrial = nullptr;
  // After each trial's counters are read: the test's results.
  TestBodyHook recordTrial = nullptr;
  // The verdict and the next load; null: forward (and in bi-directional
  // runs reverse) "Passed" when frames were sent and all arrived, then the
  // load plan's step.
  TestBodyHook verdict = nullptr;
};

// The seven tests in the order in which a run runs them, with their hooks.
std::array<TestDescriptor, 7>& RunTestTable();

// Gives the tests of the table their own hooks (test_hooks.cpp).
void InstallTestHooks(std::array<TestDescriptor, 7>& table);

// The verdict texts of one Counter page block: column 0 the forward, column
// 3 the reverse direction. A direction whose trial sent nothing (no start
// made, or a transmitting port that counted no frame; for the errored
// frames the tester does not count, a start it did not confirm) is never
// "Passed": it fails, and the log says why. Returns the verdict written.
bool WriteCounterVerdict(RunContext& ctx, bool reverse, bool passed);

// Whether the run goes on.
bool RunGoesOn(const RunContext& ctx);

// The run thread's function.
void TestRunThread(RunContext& ctx);

// One test in the shared frame (skipped unless enabled and running).
void RunTestFrame(RunContext& ctx, const TestDescriptor& test);

// The learning phase: learning frames (not in demonstration mode), then the
// delay after learning.
void LearningPhase(RunContext& ctx, std::uint32_t delayMs);

// The trial cycles of one frame size at the test's loads, until the load
// plan is done or the run stops.
void TrialCycles(RunContext& ctx, const TestDescriptor& test);

// The common load step: load + step, the stop load always last.
void LoadStep(AppState& state);

// The next frame size of a start/stop/step range.
void FrameSizeStep(AppState& state);

// The frame sizes of one trial of the test, each run with `TrialCycles`.
void FrameSizeLoop(RunContext& ctx, const TestDescriptor& test);

// The start of a run that passed its checks: the last run's counter
// summaries, Forwarding records and shown error types go, and every result
// grid is back to its label block (the last run's rows, columns and the
// Binary Search's own summary rows with it).
void ClearLastRunResults(RunContext& ctx);

// The end of a run: idle flags, elapsed clock, automatic report, the closing
// message, the idle look and the link status request.
void EndTestRun(RunContext& ctx);
