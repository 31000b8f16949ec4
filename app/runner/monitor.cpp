/*
 * Keeps the once-a-second figures of a running trial: elapsed clock, the two ports' latencies,
 * status text and running packet totals. A tick finds the test in progress from flags in AppState,
 * reads stream latencies only in a live broadcast latency run, then takes one of three branches
 * (aging wait, address learning, testing), which share the counter monitorSeconds. Totals have one
 * entry per row of the port table, are guarded by ctx.totalsMutex, and grow until they are reset.
 */
#include "monitor.h"

#include "app_state.h"
#include "counter_page.h"
#include "run_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps the reading of one port: its cut-through and store-and-forward
// ticks.
void TakeReading(CounterSummary& record, std::uint32_t ticks, std::int32_t frameSize, double speedFactor) {
  // The previous value may be one that Reconcile copied from the other port: a record raised from
  // 60 to 100 that reads 60 again gets a delta of -40.
  const std::uint64_t previous = record[CounterSummary::cutThroughTicks];
  record.latencyDelta = std::int64_t(ticks) - std::int64_t(previous);
  record[CounterSummary::cutThroughTicks] = ticks;
  // The frame time in microseconds, in single precision, as ticks. Single
  // precision puts a whole number of ticks (0.8 us = 20 ticks) a hair above
  // it (20.0000003), which would take a tick off an exact difference: a
  // threshold within rounding of a whole tick count is that count.
  const float frameTime = float(double(std::int64_t(frameSize) + 8) * 2.0 * speedFactor);
  // A tick is 0.04 us. A 92-byte frame at a factor of 0.004 takes 100 x 2 x 0.004 = 0.8 us, or 20
  // ticks, so a reading of 50 is stored as 30; a reading below 20 gives 0.
  double threshold = double(frameTime) / 0.04;
  const double wholeTicks = std::round(threshold);
  if (std::abs(threshold - wholeTicks) < 1e-4) threshold = wholeTicks;
  const double cutThrough = double(ticks);
  record[CounterSummary::storeForwardTicks] =
      cutThrough >= threshold ? std::uint64_t(std::trunc(cutThrough - threshold)) : 0;
}

// Makes the two ports' latencies equal when they are within 2 microseconds,
// after port `updated` took a reading.
void Reconcile(std::array<CounterSummary, 2>& summary, int updated, bool fiberA, bool fiberB) {
  const int other = 1 - updated;
  const double a = double(summary[0][CounterSummary::cutThroughTicks]);
  const double b = double(summary[1][CounterSummary::cutThroughTicks]);
  const int larger = a >= b ? 0 : 1;
  const double high = std::max(a, b), low = std::min(a, b);
  // The reading just taken has passed Valid, so only the other record can hold a value beyond the
  // limit, and that must not be copied.
  if (larger == other && high >= double(kLatencyInvalidFrom)) return;
  double cHigh = 0.32, cLow = 0.32;
  if (fiberA && fiberB)
    cHigh = 0.2, cLow = 0.2;
  else if (fiberA)
    cHigh = 0.2, cLow = 0.32;
  else if (fiberB)
    cHigh = 0.32, cLow = 0.2;
  // The larger value wins. With equal corrections, 100 and 60 ticks are 4.0 and 2.4 us, 1.6 apart,
  // so both become 100. A record still at 0 is filled the same way when the other is small enough.
  // latencyDelta is not copied.
  if ((high * 0.04 - cHigh) - (low * 0.04 - cLow) > 2.0) return;
  CounterSummary& lower = summary[std::size_t(1 - larger)];
  const CounterSummary& higher = summary[std::size_t(larger)];
  lower[CounterSummary::cutThroughTicks] = higher[CounterSummary::cutThroughTicks];
  lower[CounterSummary::storeForwardTicks] = higher[CounterSummary::storeForwardTicks];
}

bool Valid(std::uint32_t ticks) { return ticks > 0 && ticks < kLatencyInvalidFrom; }

// Builds the value from single bytes, lowest first, so the host's byte order does not matter. An
// absent function or a failed call gives 0, which Valid rejects, and the stored latency stays.
std::uint32_t StreamLatency(RunContext& ctx, int port) {
  ZyTarn301_RxStreamCounter_T record{};
  if (!ctx.api.ReadRXStreamCounterStatistics || ctx.api.ReadRXStreamCounterStatistics(port, 0, &record) == 0) return 0;
  return std::uint32_t(record.bytes[24]) | std::uint32_t(record.bytes[25]) << 8 |
         std::uint32_t(record.bytes[26]) << 16 | std::uint32_t(record.bytes[27]) << 24;
}

// The test in progress as its `TestTab` index, -1 for none.
int ActiveTestTab(const AppState& s) {
  if (s.errorFilteringActive.load()) return TestTab::ErrorFiltering;
  if (s.forwardingActive.load()) return TestTab::Forwarding;
  if (s.broadcastForwardingActive.load()) return TestTab::BroadcastForwarding;
  if (s.broadcastLatencyActive.load()) return TestTab::BroadcastLatency;
  if (s.forwardPressureActive.load()) return TestTab::ForwardPressure;
  if (s.addressLearningActive.load()) return TestTab::AddressLearning;
  if (s.addressCachingActive.load()) return TestTab::AddressCaching;
  return -1;
}

bool AddressTest(const AppState& s) { return s.addressLearningActive.load() || s.addressCachingActive.load(); }

// The address tests' sent/total counts.
void UpdateAddressCounts(RunContext& ctx) {
  // The value under search has two roles: in the learning test it is the step per tick, with the
  // address count as total; in the caching test it is the total, and learningRate is the step.
  AppState& s = ctx.state;
  if (s.addressLearningActive.load()) {
    // The fraction is dropped at each tick, not carried: a step of 148.8 counts 148, 296, 444.
    s.monitorSent = std::int32_t(std::trunc(double(s.monitorSent.load()) + ctx.search.forwardLoad.load()));
    s.monitorTotal = s.addressCount.load();
  } else if (s.addressCachingActive.load()) {
    s.monitorSent = s.monitorSent.load() + s.learningRate.load();
    s.monitorTotal = std::int32_t(std::trunc(ctx.search.forwardLoad.load()));
  }
  s.monitorSent = std::min(s.monitorSent.load(), s.monitorTotal.load());
}

// Adds the current packet rate to the total of the ports in the test's pairs and passes it to the
// Counter page. The tab indexes pairLists, so -1 must be kept out, as MonitorTick does.
void RefreshPortTotals(RunContext& ctx, int tab) {
  AppState& s = ctx.state;
  const bool demo = ctx.demoMode;
  const bool trafficTest = tab >= TestTab::ErrorFiltering && tab <= TestTab::ForwardPressure;
  const bool errorFrames = tab == TestTab::ErrorFiltering && (s.crcErrorActive.load() || s.alignmentErrorActive.load());
  if (!(demo ? trafficTest : errorFrames)) return;
  const auto& pairs = ctx.inputs.pairLists[std::size_t(tab)];
  const auto& ports = ctx.inputs.portTable;
  const int n = int(pairs.size());
  const bool meshed = (tab == TestTab::Forwarding && ctx.inputs.forwardingTrafficMapping != 0) ||
                      tab == TestTab::BroadcastForwarding || tab == TestTab::BroadcastLatency;
  const int meshIndex = tab == TestTab::Forwarding ? 0 : tab == TestTab::BroadcastForwarding ? 1 : 2;
  const int counterRow = s.counterRow.load();
  LiveCounterContext live;
  live.trafficMapping = ctx.inputs.forwardingTrafficMapping;
  live.forwardingBiDirection = s.bidirectionalRun.load();

  // Held through the RefreshLiveCounters calls, so nothing reached from there may call PortTotal
  // or ResetUsedPortTotals: they lock the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(ctx.totalsMutex);
  ctx.portTotals.resize(ports.size(), 0.0);
  for (int i = 1; i <= n; ++i) {
    const RunPair& pair = pairs[std::size_t(i - 1)];
    for (std::size_t p = 0; p < ports.size(); ++p) {
      const RunPort& port = ports[p];
      for (int role = 0; role < 2; ++role) {
        if (!(port.id == (role == 0 ? pair.source : pair.destination))) continue;
        int row = 0;
        // In a mesh a port has one row, and the port whose number equals the port count gets
        // counterRow + 1. Otherwise a pair has two rows: with counterRow 10 and two pairs, pair 1
        // uses 10 and 11, pair 2 uses 12 and 13.
        if (meshed)
          row = counterRow + port.meshPortNumber[std::size_t(meshIndex)] -
                ctx.inputs.meshedPortCount[std::size_t(meshIndex)] + 1;
        else
          row = counterRow + (i - n) * 2 + 2 + role;
        double rate = CounterPacketRate(ctx.counter, row);
        // A meshed port has the same row in each of its pairs, so a receiver would add its whole
        // rate once per pair. With a packetDivision of 3, a rate of 900 adds 300 per pair.
        if (tab == TestTab::Forwarding && meshed && role == 1 && pair.packetDivision > 0)
          rate /= double(pair.packetDivision);
        ctx.portTotals[p] += rate;
        bool source = false, destination = false;
        for (const RunPair& q : pairs) source |= q.source == port.id, destination |= q.destination == port.id;
        const bool both = s.bidirectionalRun.load() && source && destination;
        double count = ctx.portTotals[p];
        if (tab == TestTab::BroadcastLatency) count = role == 0 ? double(n) : 1.0;
        RefreshLiveCounters(ctx.counter, s, row, role, both, count, live);
      }
    }
  }
}

}  // namespace

// Seconds carry before minutes are checked, so 00:59:59 becomes 01:00:00 in one call. Hours do not
// wrap: 24:00:00 follows 23:59:59.
std::string ElapsedClockTick(AppState& state) {
  int seconds = state.elapsedSeconds.load() + 1;
  int minutes = state.elapsedMinutes.load();
  int hours = state.elapsedHours.load();
  if (seconds >= 60) seconds = 0, ++minutes;
  if (minutes >= 60) minutes = 0, ++hours;
  state.elapsedSeconds = seconds;
  state.elapsedMinutes = minutes;
  state.elapsedHours = hours;
  return Printf("%02d:%02d:%02d", hours, minutes, seconds);
}

// The ports are reconciled after each reading. From empty records, readings of 100 and 60 first
// give 100 and 0, too far apart to change, then 100 and 60, which end as 100 and 100.
void UpdateLatency(std::array<CounterSummary, 2>& summary, std::uint32_t source, std::uint32_t destination,
                   std::int32_t frameSize, double txSpeedFactor, double rxSpeedFactor, bool fiberA, bool fiberB) {
  if (Valid(source)) {
    TakeReading(summary[0], source, frameSize, txSpeedFactor);
    Reconcile(summary, 0, fiberA, fiberB);
  }
  if (Valid(destination)) {
    TakeReading(summary[1], destination, frameSize, rxSpeedFactor);
    Reconcile(summary, 1, fiberA, fiberB);
  }
}

std::string MonitorTick(RunContext& ctx) {
  AppState& s = ctx.state;
  const int tab = ActiveTestTab(s);
  if (tab == TestTab::BroadcastLatency && !ctx.demoMode) {
    const int sourcePort = s.direction.load() != 0 ? 1 : 0;
    // Both ports are read before Write, which keeps the device calls out of the results callback.
    const std::uint32_t source = StreamLatency(ctx, sourcePort);
    const std::uint32_t destination = StreamLatency(ctx, 1 - sourcePort);
    ctx.results.Write([&](TestResults& r) {
      UpdateLatency(r.counterSummary, source, destination, s.frameSize.load(), s.txSpeedFactor.load(),
                    s.rxSpeedFactor.load(), s.fiberA.load(), s.fiberB.load());
    });
  }

  std::string text;
  if (s.agingWaitActive.load()) {
    // monitorSeconds is not reset here, so a phase counts on from what it finds; the min below
    // keeps a larger left-over value out of the text.
    if (s.monitorSeconds.load() < s.agingTime.load()) s.monitorSeconds = s.monitorSeconds.load() + 1;
    text = Printf("Aging time ...%d sec", std::min(s.monitorSeconds.load(), s.agingTime.load()));
  } else if (s.learningInProgress.load()) {
    UpdateAddressCounts(ctx);
    s.monitorSeconds = s.monitorSeconds.load() + 1;
    text = Printf("Learning Address ...%d sec ( %d / %d )", s.monitorSeconds.load(), s.monitorSent.load(),
                  s.monitorTotal.load());
  } else {
    if (tab >= 0) RefreshPortTotals(ctx, tab);
    const std::int32_t duration = s.testDuration.load();
    if (s.monitorSeconds.load() < duration) s.monitorSeconds = s.monitorSeconds.load() + 1;
    const int shown = std::min(s.monitorSeconds.load(), std::max(duration, 0));
    if (AddressTest(s)) {
      UpdateAddressCounts(ctx);
      text = Printf("Perform testing ...%d sec ( %d / %d )", shown, s.monitorSent.load(), s.monitorTotal.load());
    } else {
      text = Printf("Perform testing ...%d sec", shown);
    }
  }
  ctx.host.SetStatusText(text);
  return text;
}

void ResetUsedPortTotals(RunContext& ctx, std::initializer_list<int> testTabs) {
  std::lock_guard<std::mutex> lock(ctx.totalsMutex);
  const auto& ports = ctx.inputs.portTable;
  ctx.portTotals.resize(ports.size(), 0.0);
  for (int tab : testTabs) {
    if (tab < 0 || tab >= kTestCount) continue;
    for (const RunPair& pair : ctx.inputs.pairLists[std::size_t(tab)])
      for (std::size_t p = 0; p < ports.size(); ++p)
        if (ports[p].id == pair.source || ports[p].id == pair.destination) ctx.portTotals[p] = 0.0;
    const int monitorList = tab == TestTab::AddressLearning ? 0 : tab == TestTab::AddressCaching ? 1 : -1;
    if (monitorList < 0) continue;
    for (const RunPortId& id : ctx.inputs.monitorPorts[std::size_t(monitorList)])
      for (std::size_t p = 0; p < ports.size(); ++p)
        if (ports[p].id == id) ctx.portTotals[p] = 0.0;
  }
}

// testEnabled goes by TestPage and the pair lists by TestTab, hence the table, which must follow
// TestTab order. If kTestCount grew without a new entry, the extra slot would be 0 and read that
// page's flag. The caller must not hold totalsMutex.
void ResetUsedPortTotals(RunContext& ctx) {
  // `TestPage` index of each `TestTab`.
  static constexpr int kPageOfTab[kTestCount] = {TestPage::ErrorFiltering,      TestPage::Forwarding,
                                                  TestPage::BroadcastForwarding, TestPage::BroadcastLatency,
                                                  TestPage::ForwardPressure,     TestPage::AddressLearning,
                                                  TestPage::AddressCaching,      TestPage::CongestionControl};
  for (int tab = 0; tab < kTestCount; ++tab)
    if (ctx.state.testEnabled[std::size_t(kPageOfTab[tab])].load()) ResetUsedPortTotals(ctx, {tab});
}

double PortTotal(RunContext& ctx, std::size_t index) {
  std::lock_guard<std::mutex> lock(ctx.totalsMutex);
  // An index past the end gives 0, as does any index before the totals are first sized.
  return index < ctx.portTotals.size() ? ctx.portTotals[index] : 0.0;
}
