/*
 * Turns run command nibbles into engine calls and times the runs of the two ports. Each port moves
 * between Idle, Running and Paused under one mutex, with `end` valid while a counted run is
 * running and `remaining` while it is paused. No thread or timer lives here: the owner asks
 * NextDeadline when to call Advance, and Advance ends and reports the runs that are due.
 */
#include "traffic_engine.h"

#include <algorithm>
#include <utility>

namespace zemu {

namespace {

constexpr std::chrono::microseconds kShortestRun = std::chrono::milliseconds(1);
constexpr std::chrono::microseconds kLongestRun = std::chrono::seconds(2);

}  // namespace

uint8_t PortNibbleOfBothPortsCommand(uint32_t value, int port) {
  // For 0x08040000, port 0 gets 8 (start) and port 1 gets 4 (stop).
  return uint8_t((value >> (port == 0 ? 24 : 16)) & 0xF);
}

void ApplyRunCommand(TrafficEngine& engine, int port, uint8_t nibble, uint64_t frame_count) {
  if (nibble & kRunStop) engine.StopRun(port);
  if (nibble & kRunStart) engine.StartRun(port, frame_count);
  if (nibble & kRunPause) engine.PauseRun(port);
  if (nibble & kRunResume) engine.ResumeRun(port);
}

std::chrono::microseconds TimedRunEngine::RunTime(uint64_t frame_count) {
  const uint64_t longest = uint64_t(kLongestRun.count());
  // The count is capped before it becomes a signed duration, so a huge one cannot turn negative.
  // 500 frames take 1 ms, 5,000 take 5 ms, 3,000,000 take 2 s.
  return std::clamp(std::chrono::microseconds(std::min(frame_count, longest)), kShortestRun, kLongestRun);
}

TimedRunEngine::TimedRunEngine(RunEndHandler on_run_end, Now now)
    : on_run_end_(std::move(on_run_end)), now_(std::move(now)) {}

void TimedRunEngine::StartRun(int port, uint64_t frame_count) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(mutex_);
  Run& run = runs_[size_t(port)];
  run.state = RunState::Running;
  run.counted = frame_count > 0;
  if (run.counted) run.end = now_() + RunTime(frame_count);
}

void TimedRunEngine::StopRun(int port) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(mutex_);
  runs_[size_t(port)] = Run{};
}

void TimedRunEngine::PauseRun(int port) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(mutex_);
  Run& run = runs_[size_t(port)];
  if (run.state != RunState::Running) return;
  run.state = RunState::Paused;
  // The end may have passed without an Advance yet; the run then keeps zero time and is due as
  // soon as it is resumed.
  if (run.counted) run.remaining = std::max(run.end - now_(), std::chrono::steady_clock::duration::zero());
}

void TimedRunEngine::ResumeRun(int port) {
  if (!ValidPort(port)) return;
  std::lock_guard lock(mutex_);
  Run& run = runs_[size_t(port)];
  if (run.state != RunState::Paused) return;
  run.state = RunState::Running;
  if (run.counted) run.end = now_() + run.remaining;
}

RunState TimedRunEngine::State(int port) const {
  if (!ValidPort(port)) return RunState::Idle;
  std::lock_guard lock(mutex_);
  return runs_[size_t(port)].state;
}

std::optional<TrafficEngine::TimePoint> TimedRunEngine::NextDeadline() const {
  std::lock_guard lock(mutex_);
  std::optional<TimePoint> next;
  for (const Run& run : runs_) {
    if (run.state == RunState::Running && run.counted && (!next || run.end < *next)) next = run.end;
  }
  return next;
}

void TimedRunEngine::Advance(TimePoint now) {
  std::vector<int> ended;
  {
    std::lock_guard lock(mutex_);
    for (int port = 0; port < kPortCount; ++port) {
      Run& run = runs_[size_t(port)];
      if (run.state == RunState::Running && run.counted && run.end <= now) {
        // Set to Idle before the handler is called, so the handler can already start the port's
        // next run. It runs after the unlock because such a call takes the mutex again.
        run = Run{};
        ended.push_back(port);
      }
    }
  }
  if (on_run_end_) {
    for (int port : ended) on_run_end_(port);
  }
}

}  // namespace zemu
