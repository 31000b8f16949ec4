// The search steps, load plans and result arithmetic of the seven tests,
// free of the run: the run thread's test hooks call them with the values of
// the trial just run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace test_steps {

// Loads are shown, compared and listed by their two-decimal texts.
std::string LoadText(double load);
bool SameLoad(double a, double b);

// v rounded up to two decimals. A difference of doubles that lands a hair
// above an exact hundredth (3.24 - 2.26 * 0.5 = 2.1100000000000003) stays at
// that hundredth.
double CeilTwoDecimals(double v);

// The load points of one Error Filtering type: start, start + step, ... in
// running sums, the stop load in place of any point that reaches or passes it.
std::vector<double> ErrorFilteringLoadPoints(double start, double stop, double step);

// Error Filtering verdict of one direction: the source sent, and the
// destination saw nothing at all (good or errored) of it.
struct ErrorFilterCounts {
  std::uint64_t sourceTx = 0, sourceTxBytes = 0;
  std::uint64_t good = 0, crc = 0, alignment = 0, dribble = 0, overSize = 0, underSize = 0;
};
bool ErrorFilteringPassed(const ErrorFilterCounts& c);

// Forwarding verdicts: T frames sent, G good frames received.
bool StepUpPassed(std::uint64_t sent, std::uint64_t good);
bool BinarySearchPassed(std::uint64_t sent, std::uint64_t good, std::uint64_t acceptableLoss);

// ⌊(R div (F + 20)) × L / 100⌋ × duration.
std::uint64_t MaximumPerformanceValue(std::int64_t lineRate, std::int32_t frameSize, double load,
                                      std::int32_t durationSeconds);

enum class SearchMark { None, AtResolution, Done };

// One direction of a load search: load x, maximum M, minimum m.
struct SearchDirection {
  double load = 0.0;
  double max = 0.0;
  double min = 0.0;
};

// The load a trial asked for `load` percent sends: the tester's gaps come
// in whole bytes, so only some loads can go out. Empty: every load can.
using SentLoad = std::function<double(double)>;

// One Binary Search step of one direction. The resolution is at least 0.01
// and a failure always lowers the load by at least 0.01, so the search ends.
// With `sent`, every load the step gives is one that can go out (the load
// just judged must be one), and a step finds the resolution reached when
// no such load lies between that load and the bound it heads for.
SearchMark BinarySearchStep(SearchDirection& d, bool passed, double resolution, double backoff,
                            const SentLoad& sent = {});

// The search of one frame size in one or two directions. A direction's done
// or at-resolution mark stays set for the size: a direction at resolution
// runs once more and is then done, a done direction keeps its load. So a
// two-way search ends even when its directions finish in different cycles.
class BinarySearch {
 public:
  // `sent` per direction (forward, reverse): the loads its trials send.
  BinarySearch(double initial, double max, double min, double resolution, double backoff, bool bothDirections,
               std::array<SentLoad, 2> sent = {});
  // The verdicts of the cycle just run (the reverse one ignored when one-way).
  void Step(bool forwardPassed, bool reversePassed);
  // Every direction is done: no more cycles.
  bool Done() const;
  // Every direction is done or at its resolution: the next cycle is the last.
  bool LastCycleNext() const;
  const SearchDirection& direction(int i) const { return dirs_[std::size_t(i)]; }
  SearchMark mark(int i) const { return marks_[std::size_t(i)]; }
  // The highest load that passed in a direction, or a negative value: the
  // direction's throughput.
  double highestPassed(int i) const { return best_[std::size_t(i)]; }

 private:
  std::array<SentLoad, 2> sent_;
  std::array<SearchDirection, 2> dirs_;
  std::array<SearchMark, 2> marks_{SearchMark::None, SearchMark::None};
  std::array<double, 2> best_{-1.0, -1.0};
  double resolution_;
  double backoff_;
  int directions_;
};

// The address search step of Address Learning (x a rate) and Address
// Caching (x a number of addresses), in whole numbers.
SearchMark AddressSearchStep(SearchDirection& d, bool passed);

// Address Caching's tolerated frames at the monitor port: the deviation
// when the Resolution box is checked, else none.
std::uint64_t AddressDeviation(bool resolutionChecked, const std::string& deviationText);

// Frames "Once" reports as not delivered.
std::uint64_t OnceUndelivered(std::uint64_t sent, std::uint64_t good);

// The wait between address repetitions: aging time + 1 s, none after the
// repetition that ends the search.
std::int32_t AgingWaitSeconds(std::int32_t agingTime, bool searchEnded);

// Broadcast Latency of one direction in microseconds.
struct Latency {
  bool valid = false;   // false: "n/a"
  double cutThrough = 0.0;
  double storeForward = 0.0;
};
Latency BroadcastLatency(std::uint64_t cutThroughTicks, std::uint64_t storeForwardTicks, bool senderFibre,
                         std::uint64_t goodFrames);
std::string LatencyText(const Latency& l, bool storeForward);

// Forward Pressure: frames per second at gap G bit times, and the expected
// frames of a trial.
std::uint64_t ForwardPressureRate(std::int64_t lineRate, std::int32_t frameSize, int gapBits);
std::uint64_t ForwardPressureExpected(std::int32_t durationSeconds, std::uint64_t forwardRate,
                                      std::uint64_t reverseRate, bool bidirectional, std::int64_t txLineRate,
                                      std::int64_t rxLineRate);

// Lost frames of Broadcast Forwarding.
inline std::uint64_t LostFrames(std::uint64_t expected, std::uint64_t good) {
  return expected > good ? expected - good : 0;
}

// The Forwarding page's load list: a load's text once, in order of first
// use. Written by the run thread, read by the page; the last item added is
// the selected one.
class LoadComboList {
 public:
  // Adds the load's text unless present; true when added.
  bool Add(double load);
  std::vector<std::string> Items() const;
  std::string Selected() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  std::string selected_;
};

// The program's one Forwarding load list.
LoadComboList& ForwardingLoadCombo();

}  // namespace test_steps
