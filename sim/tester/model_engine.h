// The traffic engine of model mode: no frame goes on a wire. A run's frames
// are worked out from the entry chain, the port's speed and the time that
// has passed, and a switch model decides how many of them reach the other
// port. Counters are brought up to date only when somebody looks (a counter
// read, a run command, the end of a counted run), in slices of at most
// kModelSlice, so the cost grows with time passed, not with frames sent.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "counter_blocks.h"
#include "switch_model.h"
#include "traffic_engine.h"
#include "transmit_tables.h"

namespace zemu {

inline constexpr uint32_t kMinGapBytes = 12;
// The tester's transmitter can shorten the gap below the standard one, to
// put a switch under pressure.
inline constexpr uint32_t kMinTransmitGapBytes = 8;
inline constexpr auto kModelSlice = std::chrono::milliseconds(10);

// The time one frame of `length` bytes (without FCS) takes on the wire at
// `speed_mbps`, in picoseconds: frame, FCS, preamble and the gap, which is
// at least kMinGapBytes. Exact for 10, 100, 1000 and 10000 Mbit/s.
uint64_t WireTimePs(size_t length, uint32_t gap_bytes, int speed_mbps);
// Frames a second at full load (whole frames).
uint64_t LineRateFps(size_t length, uint32_t gap_bytes, int speed_mbps);
// The time the tester's transmitter takes for one frame: as WireTimePs, but
// the gap may be as short as kMinTransmitGapBytes.
uint64_t TransmitTimePs(size_t length, uint32_t gap_bytes, int speed_mbps);

// What became of the frames that entered the switch at one port.
struct SwitchPortStatistics {
  uint64_t received = 0;          // frames the port's transmitter sent into the switch
  uint64_t forwarded = 0;         // delivered to the other port (flooded ones included)
  uint64_t flooded = 0;           // of those, sent to an unknown or group destination
  uint64_t filtered_errors = 0;   // dropped as error, under- or oversize frames
  uint64_t filtered_local = 0;    // destination learned on the port they came from
  uint64_t lost_capacity = 0;     // over the switch's forwarding capacity or the egress line rate
  friend bool operator==(const SwitchPortStatistics&, const SwitchPortStatistics&) = default;
};

// The delay a tester adds to every latency it measures: its copper ports'
// transmit and receive paths, or its fibre ports'.
inline constexpr std::chrono::nanoseconds kCopperTesterDelay{320};
inline constexpr std::chrono::nanoseconds kFiberTesterDelay{200};

class ModelTrafficEngine final : public TrafficEngine {
 public:
  using Now = std::function<TimePoint()>;

  struct Wiring {
    std::function<RunPlan(int port)> load_plan;  // called at every start
    std::function<int(int port)> speed_mbps;     // read at every start
    std::array<PortCounters*, kPortCount> counters{};
    RunEndHandler on_run_end;
    Now now = std::chrono::steady_clock::now;
    // The tester's own delay, in its transmit and receive paths, that every
    // latency its receivers measure includes (and the program takes off).
    std::chrono::nanoseconds tester_delay = kCopperTesterDelay;
  };

  ModelTrafficEngine(SwitchModel model, Wiring wiring);

  // A start takes the port's speed and entries as they are then; changes
  // during the run apply to the next one.
  void StartRun(int port, uint64_t frame_count) override;
  void StopRun(int port) override;
  void PauseRun(int port) override;
  void ResumeRun(int port) override;
  RunState State(int port) const override;
  std::optional<TimePoint> NextDeadline() const override;
  void Advance(TimePoint now) override;
  void Refresh() override;

  SwitchPortStatistics Statistics(int port);
  // Addresses in the switch's table now, and where one of them was learned.
  size_t LearnedAddresses();
  std::optional<int> LearnedPort(const MacAddress& address);

 private:
  struct EntryFacts {
    uint64_t wire_ps = 0;
    MacAddress destination{};
    MacAddress source{};
    bool vlan_tagged = false;
    bool signed_frame = false;
    uint64_t egress_ps = 0;  // the frame's time on the other port's line
    uint64_t capacity_fps = 0;  // the switch's forwarding capacity for the frame's size
  };
  struct Run {
    RunState state = RunState::Idle;
    std::shared_ptr<const RunPlan> plan;
    std::array<EntryFacts, kTxEntries> facts{};
    bool counted = false;
    uint64_t frame_count = 0;
    std::optional<uint64_t> end_ps;  // of a counted run that ends within reach
    // Position in the chain.
    unsigned entry = 0;
    uint64_t sent_in_entry = 0;
    uint64_t frames_sent = 0;
    uint64_t busy_ps = 0;  // wire time of the frames sent
    // Virtual run time: `elapsed_ps` at `mark`, growing with time while running.
    TimePoint mark{};
    uint64_t elapsed_ps = 0;
    // The chain's loop (every chain ends in one), passed over whole.
    bool loop_known = false;
    unsigned loop_entry = 0;
    uint64_t loop_frames = 0;
    uint64_t loop_ps = 0;
  };
  struct Egress {
    uint64_t credit = 0;     // forwarding credit in frame-picoseconds (1e12 = one frame)
    uint64_t group_credit = 0;  // the same for group-addressed frames
    uint64_t line_credit_ps = 0;  // line time the port has to send what is waiting
    int speed_mbps = 1000;
    uint64_t delivered = 0;  // frames delivered, the index into the latency sequence
    std::map<uint16_t, uint64_t> sequences;  // next sequence number per stream
  };

  static bool ValidPort(int port) { return port >= 0 && port < kPortCount; }
  void PrepareRun(Run& run, int speed_mbps, int egress_speed_mbps) const;
  // Brings every running port up to `now`; the ports whose counted runs
  // ended go to *ended. mutex_ held.
  void Evaluate(TimePoint now, std::vector<int>* ended);
  void AdvancePort(int port, TimePoint until, std::vector<int>* ended);
  // `count` frames of `entry` from its frame `first` on (counted within the
  // entry's packet count), sent between start_ps and end_ps of the run.
  void Deliver(int port, unsigned entry, uint64_t first, uint64_t count, uint64_t start_ps, uint64_t end_ps);
  std::optional<TimePoint> EndTime(const Run& run) const;
  TimePoint AtRunTime(const Run& run, uint64_t ps) const;
  void NotifyEnded(const std::vector<int>& ended);
  // Brings the counters up to now, applies `change` to the port's run, and
  // reports runs that ended meanwhile.
  template <typename Change>
  void ChangeRun(int port, Change change);

  const SwitchModel model_;
  const Wiring wiring_;
  const LatencySequence latency_;
  mutable std::mutex mutex_;
  std::array<Run, kPortCount> runs_;
  std::array<Egress, kPortCount> egress_;
  std::array<SwitchPortStatistics, kPortCount> statistics_{};
  AddressTable table_;
  std::optional<TimePoint> evaluated_until_;
};

}  // namespace zemu
