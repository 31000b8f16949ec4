// The traffic engine that really sends: test frames leave a port's
// interface, paced by the entry gaps and the port's speed, and frames
// arriving there are counted. Frames leave in batches and arrive through a
// receive ring; where the kernel refuses either, they move frame by frame
// through a raw socket. Ports without an interface fall back to timed runs.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "counter_blocks.h"
#include "packet_batches.h"
#include "traffic_engine.h"
#include "transmit_tables.h"

namespace zemu {

// The time one frame takes on the wire at `speed_mbps`: preamble, frame,
// FCS and the entry's gap.
std::chrono::nanoseconds FrameTime(size_t length, uint32_t gap_bytes, int speed_mbps);

class BridgeTrafficEngine final : public TrafficEngine {
 public:
  struct Wiring {
    std::array<std::string, kPortCount> interfaces;  // empty: timed runs
    std::function<RunPlan(int port)> load_plan;      // called at every start
    std::function<int(int port)> speed_mbps;
    std::array<PortCounters*, kPortCount> counters{};
    RunEndHandler on_run_end;
    std::function<void(const std::string&)> log;
    // Every frame that arrives at a port, after it is counted; `test_frame`
    // when it carries a test traffic signature. Called on the port's thread.
    std::function<void(int port, std::span<const uint8_t> frame, bool test_frame)> on_receive;
    // How SOL_PACKET options are set (empty: setsockopt).
    PacketOptionSetter set_packet_option;
    // False: frames leave one by one, as where batches cannot be set up.
    bool send_in_batches = true;
  };

  explicit BridgeTrafficEngine(Wiring wiring);
  ~BridgeTrafficEngine() override;  // closes

  // Opens the ports' sockets and starts their threads; false with a reason
  // when an interface cannot be opened. Runs of a closed engine keep their
  // state but send nothing.
  bool Open(std::string* error);
  void Close();

  void StartRun(int port, uint64_t frame_count) override;
  void StopRun(int port) override;
  void PauseRun(int port) override;
  void ResumeRun(int port) override;
  RunState State(int port) const override;
  std::optional<TimePoint> NextDeadline() const override;  // the timed ports'
  void Advance(TimePoint now) override;

  // Sends one frame as it is out of the port's interface (for frames of
  // the PC). False when the port has no open interface or the send fails.
  bool SendFrame(int port, std::span<const uint8_t> frame);

 private:
  struct Run {
    RunState state = RunState::Idle;
    bool counted = false;
    uint64_t remaining = 0;
    std::shared_ptr<const RunPlan> plan;
    unsigned entry = 0;
    uint64_t sent_in_entry = 0;
    std::map<uint16_t, uint64_t> sequences;  // next sequence number per stream
    TimePoint next_due{};
  };
  struct PortIo {
    int fd = -1;
    int wake_fd = -1;
    std::thread thread;
    bool send_error_logged = false;
    std::unique_ptr<BatchSender> sender;  // null: frame by frame
    std::unique_ptr<RxRing> rx_ring;  // null: frame by frame
    TimePoint next_drop_check{};
  };
  struct OutgoingFrame {
    std::vector<uint8_t> bytes;
    Signature signature;
    bool signed_frame = false;
  };

  bool Bridged(int port) const { return !wiring_.interfaces[size_t(port)].empty(); }
  void Wake(int port);
  void PortLoop(int port);
  void ReceiveAvailable(int port);
  void CountArrival(int port, std::span<const uint8_t> bytes, size_t length, TimePoint arrival);
  void OpenBatching(int port);
  // Logs frames the kernel could not queue for the port (at most every
  // 100 ms): they would otherwise pass for the switch's losses.
  void ReportDrops(int port);
  // Hands the sender's batch to the interface, waiting a little for room;
  // a batch that still finds none is lost, as on a cable that went down.
  void FlushBatch(int port);
  // Sends what is due; returns when the next frame is due (nullopt: no run).
  std::optional<TimePoint> SendDue(int port);
  void Transmit(int port, OutgoingFrame& frame);
  // Sends, waiting a little for room in a full transmit queue; 0 or the
  // errno of the send that failed.
  int SendRetrying(int fd, std::span<const uint8_t> frame) const;
  void Log(const std::string& line) const {
    if (wiring_.log) wiring_.log(line);
  }

  const Wiring wiring_;
  TimedRunEngine timed_;
  mutable std::mutex mutex_;  // runs_
  std::array<Run, kPortCount> runs_;
  std::array<PortIo, kPortCount> io_;
  std::atomic<bool> closing_{false};
  std::vector<uint8_t> receive_buffers_[kPortCount];
  // Frames of one send round: those through the ring, in runs of frames
  // alike, for the counters; those that go frame by frame.
  struct Tally {
    uint16_t stream;
    size_t length;
    uint64_t frames;
  };
  std::vector<Tally> tallies_[kPortCount];
  std::vector<OutgoingFrame> singles_[kPortCount];
};

}  // namespace zemu
