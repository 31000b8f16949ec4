/*
 * Turns the counts and settings of a finished trial into a verdict, the next load to try and the
 * figures to report. The step functions edit a `SearchDirection` in place: a pass raises its
 * minimum, a failure lowers its maximum, and the returned mark tells whether to go on, run one
 * last cycle or stop. They rely on the verdict belonging to the load the direction holds at that
 * moment. `BinarySearch` keeps two such directions with their marks; the load list is the other
 * lasting state, guarded by its own mutex.
 */
#include "test_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace test_steps {

std::string LoadText(double load) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.2f", load);
  return text;
}

bool SameLoad(double a, double b) { return LoadText(a) == LoadText(b); }

// The 1e-7 is in hundredths, so an excess of up to 1e-9 in v is dropped instead of costing a whole
// 0.01.
double CeilTwoDecimals(double v) { return std::ceil(v * 100.0 - 1e-7) / 100.0; }

// The point count is fixed first, then the sums run: 10 to 25 by 10 gives a quotient of 1.5, so 3
// points, 10, 20 and 25.
std::vector<double> ErrorFilteringLoadPoints(double start, double stop, double step) {
  if (stop < start) return {start};
  // Written as a negation so that a NaN step ends here too, before the division.
  if (!(step > 0.0)) return {start, stop};
  // Cutting the quotient to two decimals keeps rounding noise (3.0000000001) from adding a point.
  const double t = std::trunc((stop - start) / step * 100.0);
  const auto n = std::size_t(std::ceil(t / 100.0)) + 1;
  std::vector<double> points;
  points.reserve(n);
  double load = start;
  for (std::size_t i = 0; i < n; ++i) {
    points.push_back(load >= stop || SameLoad(load, stop) ? stop : load);
    load += step;
  }
  return points;
}

bool ErrorFilteringPassed(const ErrorFilterCounts& c) {
  return c.sourceTx != 0 && c.sourceTxBytes != 0 && c.good == 0 && c.crc == 0 && c.alignment == 0 &&
         c.dribble == 0 && c.overSize == 0 && c.underSize == 0;
}

// More good frames than sent is a failure as well.
bool StepUpPassed(std::uint64_t sent, std::uint64_t good) { return sent != 0 && good == sent; }

// `good <= sent` has to come before the subtraction, which would wrap in unsigned arithmetic.
bool BinarySearchPassed(std::uint64_t sent, std::uint64_t good, std::uint64_t acceptableLoss) {
  return sent != 0 && good <= sent && sent - good <= acceptableLoss;
}

// Both roundings go down and precede the duration: 125,000,000 bytes/s with 64-byte frames gives
// 1,488,095 frames, at 50 % 744,047, and over 10 s 7,440,470.
std::uint64_t MaximumPerformanceValue(std::int64_t lineRate, std::int32_t frameSize, double load,
                                      std::int32_t durationSeconds) {
  if (lineRate <= 0 || frameSize + 20 <= 0 || durationSeconds <= 0 || !(load > 0.0)) return 0;
  const std::int64_t full = lineRate / (std::int64_t(frameSize) + 20);
  return std::uint64_t(std::floor(double(full) * load / 100.0)) * std::uint64_t(durationSeconds);
}

namespace {
// Loads in whole hundredths, as their texts show them.
long long Hundredths(double v) { return std::llround(v * 100.0); }
}  // namespace

// Bounds and loads are compared in whole hundredths, so noise in the doubles cannot decide a step.
// With bounds 20 and 100, a pass at 60 moves to 80; a failure at 60 with backoff 0.5 moves to 40.
SearchMark BinarySearchStep(SearchDirection& d, bool passed, double resolution, double backoff,
                            const SentLoad& sent) {
  const auto onTheWire = [&](double load) { return sent ? sent(load) : load; };
  const long long r = std::max(1LL, Hundredths(resolution));
  const long long x = Hundredths(d.load), max = Hundredths(d.max), min = Hundredths(d.min);
  if (passed) {
    if (x >= max) return SearchMark::Done;
    const double middle = CeilTwoDecimals((d.load + d.max) / 2.0);
    const double sentMiddle = onTheWire(middle);
    // No load left between this one and the maximum, or none that goes out
    // below the middle: the maximum is next (the only load left that can).
    if (max - x < r || Hundredths(middle) >= max || Hundredths(sentMiddle) <= x) {
      const double top = onTheWire(CeilTwoDecimals(d.max));
      // Even the maximum sends no more than the load that just passed, so another cycle could not
      // improve the result.
      if (Hundredths(top) <= x) return SearchMark::Done;
      d.load = top;
      return SearchMark::AtResolution;
    }
    d.min = d.load;
    d.load = sentMiddle;
    return SearchMark::None;
  }
  // A failure at the minimum leaves nothing lower to try; a load above the maximum ends the search
  // too.
  if (x > max || x == min) return SearchMark::Done;
  // Closer to the minimum than the resolution: the minimum itself gets the last cycle.
  if (x - min < r) {
    d.load = onTheWire(CeilTwoDecimals(d.min));
    return SearchMark::AtResolution;
  }
  d.max = d.load;
  double next = CeilTwoDecimals(d.load - (d.load - d.min) * std::clamp(backoff, 0.0, 1.0));
  // A backoff too small to move the two-decimal load still lowers it.
  if (Hundredths(next) >= x) next = double(x - 1) / 100.0;
  // Bounded by the minimum before the conversion to a load that can go out.
  next = onTheWire(std::max(next, d.min));
  // Nothing goes out between the minimum and the backed-off load (and, the
  // gaps between such loads growing with the load, none up to this one):
  // the resolution is reached.
  if (sent && Hundredths(next) <= min) {
    d.load = onTheWire(CeilTwoDecimals(d.min));
    return SearchMark::AtResolution;
  }
  d.load = next;
  return SearchMark::None;
}

// The initial load is converted at once because a step expects the load it judges to be one that
// can go out. The body reads `sent_`, as `sent` has been moved from. Both directions are filled
// even for a one-way search; `directions_` limits what is stepped and checked.
BinarySearch::BinarySearch(double initial, double max, double min, double resolution, double backoff,
                           bool bothDirections, std::array<SentLoad, 2> sent)
    : sent_(std::move(sent)), resolution_(resolution), backoff_(backoff), directions_(bothDirections ? 2 : 1) {
  for (std::size_t i = 0; i < dirs_.size(); ++i)
    dirs_[i] = SearchDirection{sent_[i] ? sent_[i](initial) : initial, max, min};
}

void BinarySearch::Step(bool forwardPassed, bool reversePassed) {
  const bool passed[2] = {forwardPassed, reversePassed};
  for (int i = 0; i < directions_; ++i) {
    auto& mark = marks_[std::size_t(i)];
    // Recorded before the marks are looked at, so a pass in a direction's last cycle still counts
    // towards its throughput.
    if (passed[i]) best_[std::size_t(i)] = std::max(best_[std::size_t(i)], dirs_[std::size_t(i)].load);
    if (mark == SearchMark::Done) continue;
    if (mark == SearchMark::AtResolution) {
      // Its last cycle has run; it keeps that load.
      mark = SearchMark::Done;
      continue;
    }
    mark = BinarySearchStep(dirs_[std::size_t(i)], passed[i], resolution_, backoff_, sent_[std::size_t(i)]);
  }
}

bool BinarySearch::Done() const {
  for (int i = 0; i < directions_; ++i)
    if (marks_[std::size_t(i)] != SearchMark::Done) return false;
  return true;
}

bool BinarySearch::LastCycleNext() const {
  for (int i = 0; i < directions_; ++i)
    if (marks_[std::size_t(i)] == SearchMark::None) return false;
  return !Done();
}

// Whole-number bisection: with bounds 1000 and 8000, a pass at 4500 gives 6250 and a failure gives
// 2750.
SearchMark AddressSearchStep(SearchDirection& d, bool passed) {
  if (passed) {
    if (d.load >= d.max) return SearchMark::Done;
    // One apart, the floored middle would be the same load again (7 and 8 give 7), so the step
    // goes to the maximum itself.
    if (d.max - d.load <= 1.0) {
      d.load = std::floor(d.max);
      return SearchMark::AtResolution;
    }
    d.min = d.load;
    d.load = std::floor((d.load + d.max) / 2.0);
    return SearchMark::None;
  }
  if (d.load > d.max || d.load == d.min) return SearchMark::Done;
  if (d.load - d.min <= 1.0) {
    d.load = std::floor(d.min);
    return SearchMark::AtResolution;
  }
  d.max = d.load;
  d.load = std::floor((d.min + d.load) / 2.0);
  return SearchMark::None;
}

// Only leading digits count: "12x" gives 12, while text without a number or with a negative one
// gives 0.
std::uint64_t AddressDeviation(bool resolutionChecked, const std::string& deviationText) {
  if (!resolutionChecked) return 0;
  const long long v = std::strtoll(deviationText.c_str(), nullptr, 10);
  return v > 0 ? std::uint64_t(v) : 0;
}

std::uint64_t OnceUndelivered(std::uint64_t sent, std::uint64_t good) { return sent > good ? sent - good : 0; }

// A negative aging time counts as 0, so a search that goes on waits at least one second.
std::int32_t AgingWaitSeconds(std::int32_t agingTime, bool searchEnded) {
  if (searchEnded) return 0;
  return std::max(agingTime, 0) + 1;
}

// A tick counts as 0.04 microseconds, less a fixed part that depends on the sender's medium: 100
// ticks give 3.80 for fibre, else 3.68. Only the store-and-forward value is rounded here;
// cut-through gets its two decimals in `LatencyText`.
Latency BroadcastLatency(std::uint64_t cutThroughTicks, std::uint64_t storeForwardTicks, bool senderFibre,
                         std::uint64_t goodFrames) {
  Latency l;
  if (goodFrames == 0 || cutThroughTicks == 0) return l;
  const double c = senderFibre ? 0.2 : 0.32;
  l.valid = true;
  l.cutThrough = double(cutThroughTicks) * 0.04 - c;
  if (storeForwardTicks != 0) l.storeForward = std::trunc((double(storeForwardTicks) * 0.04 - c) * 100.0 + 0.5) / 100.0;
  return l;
}

// One flag covers both values, so a valid result without store-and-forward ticks shows "0.00", not
// "n/a".
std::string LatencyText(const Latency& l, bool storeForward) {
  if (!l.valid) return "n/a";
  return LoadText(storeForward ? l.storeForward : l.cutThrough);
}

// The gap is in bit times, hence the division by 8: 64-byte frames at 96 bits take 84 bytes each.
std::uint64_t ForwardPressureRate(std::int64_t lineRate, std::int32_t frameSize, int gapBits) {
  const double bytes = double(frameSize) + 8.0 + double(gapBits) / 8.0;
  if (lineRate <= 0 || bytes <= 0.0) return 0;
  return std::uint64_t(std::floor(double(lineRate) / bytes));
}

std::uint64_t ForwardPressureExpected(std::int32_t durationSeconds, std::uint64_t forwardRate,
                                      std::uint64_t reverseRate, bool bidirectional, std::int64_t txLineRate,
                                      std::int64_t rxLineRate) {
  // The reverse rate applies only when both directions run and the transmit line is no faster than
  // the receive line.
  const std::uint64_t rate = bidirectional && txLineRate <= rxLineRate ? reverseRate : forwardRate;
  return std::uint64_t(std::max(durationSeconds, 0)) * rate;
}

// Duplicates are judged by text, so 50.001 is refused after 50.00, and a refused load leaves the
// selection as it was.
bool LoadComboList::Add(double load) {
  const std::string text = LoadText(load);
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(items_.begin(), items_.end(), text) != items_.end()) return false;
  items_.push_back(text);
  selected_ = text;
  return true;
}

// Returns a copy, so the caller can walk it without the lock while the run thread adds loads.
std::vector<std::string> LoadComboList::Items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

std::string LoadComboList::Selected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return selected_;
}

void LoadComboList::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  selected_.clear();
}

LoadComboList& ForwardingLoadCombo() {
  static LoadComboList list;
  return list;
}

}  // namespace test_steps
