// The results of a test run: written by the run thread and the per-second
// monitor, read by the result pages, their charts and the workbook report.
// One store behind one lock; the values of a run stay until the next run
// overwrites them, so that pages can be redrawn after the run.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

// Counters of one port over the last trial.
struct CounterSummary {
  enum Index : int {
    txPackets = 0,
    txBytes,
    rxPackets,
    rxBytes,
    goodPackets,
    collisions,
    crcErrors,
    alignmentErrors,
    dribbleBits,
    overSize,
    underSize,
    cutThroughTicks,    // 0.04 microsecond ticks
    storeForwardTicks,  // 0.04 microsecond ticks
    plannedFrames,      // frames the trial plans to send from this port
    kCount
  };
  std::array<std::uint64_t, kCount> values{};
  // The last change of the cut-through reading (Broadcast Latency); kept
  // apart from `plannedFrames`, and signed, since a reading may go down.
  std::int64_t latencyDelta = 0;

  std::uint64_t& operator[](int i) { return values[static_cast<std::size_t>(i)]; }
  std::uint64_t operator[](int i) const { return values[static_cast<std::size_t>(i)]; }
  friend bool operator==(const CounterSummary&, const CounterSummary&) = default;
};

// One Forwarding trial cycle, for the load filter of the Forwarding page.
struct ForwardingFrameResult {
  double forwardValue = 0.0;
  double forwardLoad = 0.0;
  std::int32_t forwardFrameSize = 0;
  std::int32_t forwardColumn = 0;
  std::int32_t forwardValueRow = 0;
  std::int32_t forwardSeriesIndex = 0;
  std::int32_t loadColumn = 0;
  std::int32_t loadRow = 0;
  double reverseValue = 0.0;
  double reverseLoad = 0.0;
  std::int32_t reverseFrameSize = 0;
  std::int32_t reverseColumn = 0;
  std::int32_t reverseValueRow = 0;
  std::int32_t reverseSeriesIndex = 0;
  // A two-way search's own row for the reverse load; -1: the directions
  // share the load row.
  std::int32_t reverseLoadRow = -1;
  friend bool operator==(const ForwardingFrameResult&, const ForwardingFrameResult&) = default;
};

// Error types of Error Filtering in the order of `errorPointCount`,
// `errorTypeTested` and `errorTypeShown`.
namespace ErrorType {
enum : int { OverSize = 0, UnderSize, CrcError, AlignmentError, DribbleBits, kCount };
}  // namespace ErrorType

inline constexpr int kSeriesCount = 24;

struct TestResults {
  // The 24 chart series; roles by index as the result pages read them
  // (0 Error Filtering loads, 1-4 Forwarding, 5-8 Broadcast Forwarding,
  // 9-13 Broadcast Latency, 14-17 Forward Pressure, 18-20 Address Learning,
  // 21-23 Address Caching).
  std::array<std::vector<double>, kSeriesCount> series;

  // Error Filtering: row 2t is the reverse and 2t + 1 the configured
  // direction of chart error type t (0 Dribble Bits, 1 Alignment Error,
  // 2 CRC Error, 3 Under Size, 4 Over Size); element j is load point j.
  // Rows grow with the load points, so any number of points fits.
  std::array<std::vector<double>, 10> errorCounts;
  std::array<std::int32_t, ErrorType::kCount> errorPointCount{};
  std::array<bool, ErrorType::kCount> errorTypeTested{};
  std::array<bool, ErrorType::kCount> errorTypeShown{};

  // Error Filtering, Forwarding, Broadcast Forwarding, Broadcast Latency,
  // Forward Pressure: the Bi-Direction box was checked when the test ran.
  std::array<bool, 5> biDirectional{};

  // [0] the source and [1] the destination port of the configured direction.
  std::array<CounterSummary, 2> counterSummary{};

  std::vector<ForwardingFrameResult> forwardingFrameResults;
};

class TestResultsStore {
 public:
  // Runs `f` with the results under the store's lock and returns its
  // result. `f` must not call back into the store.
  template <typename F>
  auto Read(F&& f) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(static_cast<const TestResults&>(data_));
  }
  template <typename F>
  auto Write(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(data_);
  }
  TestResults Copy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }

 private:
  mutable std::mutex mutex_;
  TestResults data_;
};

// The program's one result store.
TestResultsStore& testResults();
