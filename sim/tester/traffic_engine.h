// Counted and continuous runs of the test ports' transmitters.
//
// The emulator decodes the run command registers and hands the commands to a
// TrafficEngine. TimedRunEngine sends no frames: a counted run of N frames
// simply ends after N microseconds, which is what the host sees of a run
// without traffic (the end notification). An engine that really sends frames
// implements the same interface and reports the end of a counted run when
// its last frame has left.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace zemu {

inline constexpr int kPortCount = 2;  // port 0 = Port A, 1 = Port B
inline constexpr uint32_t kPortRegisterStride = 0x2000000;

// Per-port registers (add kPortRegisterStride for Port B).
inline constexpr uint32_t kRunCommandRegister = 0x410000F0;     // nibble in bits 3-0
inline constexpr uint32_t kFrameCountHighRegister = 0x410000F8;  // frame count bits 47-32
inline constexpr uint32_t kFrameCountLowRegister = 0x410000FC;   // frame count bits 31-0
// Both ports at once: Port A's nibble in bits 27-24, Port B's in 19-16.
inline constexpr uint32_t kBothPortsRunRegister = 0x40000080;

constexpr uint32_t PortRegister(uint32_t port_a_address, int port) {
  return port_a_address + uint32_t(port) * kPortRegisterStride;
}

// Bits of a run command nibble.
inline constexpr uint8_t kRunResume = 0x1;
inline constexpr uint8_t kRunPause = 0x2;
inline constexpr uint8_t kRunStop = 0x4;
inline constexpr uint8_t kRunStart = 0x8;

uint8_t PortNibbleOfBothPortsCommand(uint32_t value, int port);

enum class RunState { Idle, Running, Paused };

class TrafficEngine {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Told the port whose counted run has ended. May be called on any thread,
  // never with the engine's own lock held.
  using RunEndHandler = std::function<void(int port)>;

  virtual ~TrafficEngine() = default;

  // frame_count 0 runs until stopped. A start while running starts anew.
  virtual void StartRun(int port, uint64_t frame_count) = 0;
  virtual void StopRun(int port) = 0;  // ends the run without an end report
  virtual void PauseRun(int port) = 0;
  virtual void ResumeRun(int port) = 0;
  virtual RunState State(int port) const = 0;

  // For engines that keep time on the emulator's I/O thread: when Advance
  // must be called next (nullopt: not before something changes), and the
  // call itself. Engines with threads of their own return nullopt.
  virtual std::optional<TimePoint> NextDeadline() const = 0;
  virtual void Advance(TimePoint now) = 0;

  // Brings the counters up to the present before they are read. Engines
  // that count frames as they move have nothing to do.
  virtual void Refresh() {}
};

// Carries out one port's run command nibble. Several bits in one nibble act
// in the order stop, start, pause, resume, so "stop and start" restarts.
void ApplyRunCommand(TrafficEngine& engine, int port, uint8_t nibble, uint64_t frame_count);

class TimedRunEngine final : public TrafficEngine {
 public:
  using Now = std::function<TimePoint()>;

  // The time a counted run of `frame_count` frames takes: one microsecond a
  // frame, at least 1 ms and at most 2 s.
  static std::chrono::microseconds RunTime(uint64_t frame_count);

  explicit TimedRunEngine(RunEndHandler on_run_end, Now now = std::chrono::steady_clock::now);

  void StartRun(int port, uint64_t frame_count) override;
  void StopRun(int port) override;
  void PauseRun(int port) override;
  void ResumeRun(int port) override;
  RunState State(int port) const override;
  std::optional<TimePoint> NextDeadline() const override;
  void Advance(TimePoint now) override;

 private:
  struct Run {
    RunState state = RunState::Idle;
    bool counted = false;
    TimePoint end{};                                     // while running
    std::chrono::steady_clock::duration remaining{};     // while paused
  };
  static bool ValidPort(int port) { return port >= 0 && port < kPortCount; }

  const RunEndHandler on_run_end_;
  const Now now_;
  mutable std::mutex mutex_;
  std::array<Run, kPortCount> runs_;
};

}  // namespace zemu
