#include "trial.h"

#include <chrono>
#include <thread>

#include "test_steps.h"

#include "app_state.h"
#include "counter_page.h"
#include "run_text.h"
#include "run_waits.h"
#include "test_results.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

using run_thread::WaitMilliseconds;
using run_thread::WaitSeconds;
using run_thread::WaitSecondsWhileRunning;

namespace {

constexpr double kLargestGap = double(std::numeric_limits<std::int32_t>::max());

bool Running(const RunContext& ctx) { return ctx.state.testRunning.load(); }

// How long after an address trial's transmit-end flag, or after the stop of
// a trial cut short, the library's counter records surely hold a poll made
// after the last frame.
constexpr std::chrono::milliseconds kAddressCountersFinalAfter{2000};

// Waits until `wait` (scaled as every run wait is) has passed since `from`.
void WaitUntilScaled(std::chrono::steady_clock::time_point from, std::chrono::milliseconds wait) {
  const auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(wait * run_thread::TimeScale());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from);
  if (elapsed < scaled) run_thread::WaitUntil(nullptr, scaled - elapsed);
}

bool AddressTrial(const AppState& state) {
  return state.addressLearningActive.load() || state.addressCachingActive.load();
}

int ForwardPort(const AppState& state) { return state.direction.load() != 0 ? 1 : 0; }

// The transmitted-frames counter of a port's counter block (a packed record:
// copied out, never read through a misaligned reference).
std::uint64_t TransmittedFrames(const ZyTarn301_PortCounters_T& counters) {
  std::uint64_t frames = 0;
  std::memcpy(&frames, reinterpret_cast<const unsigned char*>(&counters) + offsetof(ZyTarn301_PortCounters_T, txFrames),
              sizeof frames);
  return frames;
}

// Entry, configuration and range loads only write registers, so sending one
// again is harmless. The tester library reports a load failed when an answer
// did not come in time: on a busy host the answer is most likely just late,
// but a write may have been lost, leaving an entry half-written (an address
// stream that sweeps the wrong address), so an unanswered load is sent again.
constexpr int kLoadAttempts = 3;

template <typename Load>
std::int32_t LoadRegisters(RunContext& ctx, const char* what, int port, Load load) {
  std::int32_t result = 0;
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt)
    if ((result = load()) != 0) return result;
  ctx.host.AppendLog(Printf("No answer from the tester while loading the %s of Port %c", what, port == 0 ? 'A' : 'B'));
  return result;
}

void FillEntry(RunContext& ctx, const ZyTarn301_TxPktEntry_T& entry) {
  LoadRegisters(ctx, "transmit entry", int(entry.port), [&] { return ctx.api.FillTxPkt_Addentry(entry); });
}

void FillTxConfig(RunContext& ctx) {
  const TrialTxConfig& c = ctx.txConfig;
  LoadRegisters(ctx, "transmit configuration", c.port, [&] {
    return ctx.api.FillTxPkt_TxConfig(c.port, c.Word(0), c.Word(1), c.Word(2), c.Word(3), c.value1, c.value2);
  });
}

std::int32_t StartTxConfig(RunContext& ctx, const TrialStartTx& s) {
  if (!Running(ctx)) return 0;
  return LoadRegisters(ctx, "entry range", s.port, [&] {
    return ctx.api.StartTxConfig(s.port, s.EntryRange(), s.CountHigh(), s.CountLow(), 0);
  });
}

}  // namespace

bool StartTransmission(RunContext& ctx, const TrialStartTx& s, bool evenInDemo) {
  // A Stop or a lost link between the trial's waits: nothing starts after it.
  if (!Running(ctx)) return false;
  TrialTransmission& t = ctx.transmission;
  const int forwardPort = ForwardPort(ctx.state);
  for (int port = 0; port < 2; ++port) {
    if (s.port != port && s.port != 255) continue;
    const auto direction = std::size_t(port == forwardPort ? 0 : 1);
    t.portStarted[std::size_t(port)] = true;
    t.startMade[direction] = true;
  }
  if (ctx.demoMode && !evenInDemo) return true;
  const bool taken = (ctx.api.StartTxPkt(s.port, s.EntryRange(), s.CountHigh(), s.CountLow(), 0) & 0xFFFF) != 0;
  if (taken) return true;
  ctx.host.AppendLog(Printf("The tester did not confirm the start of %s", s.port == 255 ? "both ports"
                                                                                 : s.port == 0   ? "Port A"
                                                                                                 : "Port B"));
  for (int port = 0; port < 2; ++port)
    if (s.port == port || s.port == 255) t.startRefused[std::size_t(port == forwardPort ? 0 : 1)] = true;
  return false;
}

bool StopPortsOfACutShortTrial(RunContext& ctx) {
  TrialTransmission& t = ctx.transmission;
  bool stopped = false;
  if (!Running(ctx) && !ctx.demoMode) {
    for (int port = 0; port < 2; ++port) {
      if (!t.portStarted[std::size_t(port)]) continue;
      ctx.api.StopTxPkt(port);
      stopped = true;
    }
  }
  t.portStarted = {};
  return stopped;
}

namespace {

// The counters of a trial whose ports were stopped while their frames
// flowed: the library's records come from polls of one port after the
// other, so a read at once may give a receiver's count newer than its
// sender's (more received than sent). They are read once the records
// surely hold a poll made after the last frame. The run has stopped, so
// this is a plain sleep, not a wait that the stop ends.
void LetTheCountersOfACutShortTrialSettle(bool stopped) {
  if (!stopped) return;
  std::this_thread::sleep_for(
      std::chrono::duration_cast<std::chrono::milliseconds>(kAddressCountersFinalAfter * run_thread::TimeScale()));
}

std::int32_t StartTxPkt(RunContext& ctx, const TrialStartTx& s) { return StartTransmission(ctx, s) ? 1 : 0; }

void SetPlannedFrames(RunContext& ctx, int record, std::uint64_t frames) {
  ctx.results.Write([&](TestResults& r) { r.counterSummary[std::size_t(record)][CounterSummary::plannedFrames] = frames; });
}

// Waits for the transmit-end flags of `ports` within the bound; on a time-out
// it logs the fact and stops those ports, so that the counters are read all
// the same.
void WaitForTransmitEnd(RunContext& ctx, std::initializer_list<int> ports, std::chrono::milliseconds bound) {
  if (!Running(ctx)) return;
  const auto done = [&] {
    for (int port : ports)
      if (!ctx.state.txEndSeen[std::size_t(port)].load()) return false;
    return true;
  };
  const auto scaled = std::chrono::milliseconds(
      std::max<std::int64_t>(1, std::int64_t(double(bound.count()) * run_thread::TimeScale())));
  if (run_thread::WaitUntil(done, scaled) || !Running(ctx)) return;
  for (int port : ports) {
    if (ctx.state.txEndSeen[std::size_t(port)].load()) continue;
    ctx.host.AppendLog(Printf("No transmit end from Port %c within %lld s: transmission stopped", port == 0 ? 'A' : 'B',
                              static_cast<long long>(bound.count() / 1000)));
    ctx.api.StopTxPkt(port);
  }
}

// A tester that answers nothing (switched off, its program gone while its
// adapter stays) measures nothing: the run ends as for a lost tester,
// instead of filling trials with counters nobody read.
void EndRunOnSilentTester(RunContext& ctx) {
  ctx.host.AppendLog("The tester does not answer: the run ends");
  ctx.state.runAborted = true;
  ctx.state.runMessageShown = true;
  ctx.state.testRunning = false;
  run_thread::NotifyRunWaiters();
  ctx.host.ReportDeviceLost();
}

// Repeats `attempt` until it returns true, for up to five seconds while the
// run goes on; false when it never did. A late reply fails a call (a loaded
// host, a slow tester), so one unanswered call is no lost tester.
template <typename Attempt>
bool AnsweredWithinSeconds(RunContext& ctx, Attempt attempt) {
  using namespace std::chrono_literals;
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() >= giveUp || !Running(ctx)) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Clears both ports' counters; false when the tester answered no clear for
// five seconds.
bool ClearCountersOfBothPorts(RunContext& ctx) {
  bool cleared[2] = {false, false};
  AnsweredWithinSeconds(ctx, [&] {
    for (int port = 0; port < 2; ++port)
      if (!cleared[port]) cleared[port] = ctx.api.ClearCounterStatistics(port) != 0;
    return cleared[0] && cleared[1];
  });
  return cleared[0] || cleared[1];
}

// The stop at a trial's end; false when the tester then answered no read
// for five seconds, so that the counters that follow are no poll made after
// the trial. The stops are sent without a reply; the link status read has
// one (and its answer is an ordinary link-status event).
bool StopBothPortsAnswered(RunContext& ctx) {
  for (int port : {255, 0, 1}) ctx.api.StopTxPkt(port);
  return AnsweredWithinSeconds(ctx, [&] { return ctx.api.GetLinkStatus() != 0; });
}

void CommonStart(RunContext& ctx) {
  ctx.entries->entry[0].port = ForwardPort(ctx.state);
  WaitSecondsWhileRunning(1);
  ctx.host.SetStatusText("Clear counter.");
  if (!ctx.demoMode && !ClearCountersOfBothPorts(ctx) && Running(ctx)) EndRunOnSilentTester(ctx);
  if (Running(ctx)) WaitSecondsWhileRunning(1);
  OpenCounterBlock(ctx.counter, ctx.state.counterRow.load(), QString::fromStdString(ctx.stepText));
}

void OrdinaryTrial(RunContext& ctx, double load) {
  AppState& state = ctx.state;
  TrialTxEntries& entries = *ctx.entries;
  ctx.txConfig.port = state.direction.load();
  ctx.txConfig.settings[12] = 0;
  ctx.txConfig.settings[13] = 0;
  if (!ctx.demoMode) FillTxConfig(ctx);

  const bool searching = state.binarySearchActive.load();
  const double forwardLoad = searching ? ctx.search.forwardLoad.load() : load;
  const double reverseLoad = searching ? ctx.search.reverseLoad.load() : load;
  const std::int32_t frameSize = state.frameSize.load();
  TrialRate forward = ComputeTrialRate(state.txLineRate.load(), frameSize, forwardLoad);
  TrialRate reverse = ComputeTrialRate(state.rxLineRate.load(), frameSize, reverseLoad);
  entries.entry[0].gapBits = std::uint32_t(std::int32_t(forward.gapBits));
  entries.entry[1].gapBits = std::uint32_t(std::int32_t(reverse.gapBits));
  state.forwardGapBits = forward.gapBits;
  state.reverseGapBits = reverse.gapBits;
  state.forwardFrameRate = forward.framesPerSecond;
  state.reverseFrameRate = reverse.framesPerSecond;
  state.forwardSentLoad = forward.load;
  state.reverseSentLoad = reverse.load;

  FillCounterTrialSetup(ctx.counter, state, ctx.search, QString::fromStdString(ctx.frameSizeText));
  if (Running(ctx)) WaitSecondsWhileRunning(1);

  const bool both = state.bidirectionalRun.load();
  if (!ctx.demoMode) {
    FillEntry(ctx, entries.entry[0]);
    if (both) FillEntry(ctx, entries.entry[1]);
  }
  state.txEndSeen[0] = false;
  state.txEndSeen[1] = false;

  const std::int32_t duration = state.testDuration.load();
  const int forwardPort = ForwardPort(state);
  const int reversePort = 1 - forwardPort;
  TrialStartTx forwardStart;
  forwardStart.port = forwardPort;
  forwardStart.lastEntry = forwardPort == 0 ? 1 : 0;
  forwardStart.frames = std::uint64_t(double(duration) * forward.framesPerSecond);
  SetPlannedFrames(ctx, 0, forwardStart.frames);
  if (!ctx.demoMode) StartTxConfig(ctx, forwardStart);
  TrialStartTx reverseStart;
  reverseStart.port = reversePort;
  if (both) {
    reverseStart.frames = std::uint64_t(double(duration) * reverse.framesPerSecond);
    SetPlannedFrames(ctx, 1, reverseStart.frames);
    if (!ctx.demoMode) StartTxConfig(ctx, reverseStart);
  }
  ctx.start = both ? reverseStart : forwardStart;
  ctx.lastTxFrames = forwardStart.frames;

  WaitSecondsWhileRunning(1);
  if (both) {
    // Each port starts with its own record (the start also configures).
    StartTxPkt(ctx, forwardPort == 0 ? forwardStart : reverseStart);
    StartTxPkt(ctx, forwardPort == 0 ? reverseStart : forwardStart);
  } else {
    StartTxPkt(ctx, forwardStart);
  }

  ctx.host.SetStatusText("Sending packets.");
  if (Running(ctx)) {
    WaitSecondsWhileRunning(1);
    if (Running(ctx)) {
      state.monitorSeconds = 0;
      ctx.host.StartMonitorTimer();
    }
  }

  if (ctx.demoMode || !state.flowControlBoth.load()) {
    WaitSecondsWhileRunning(duration + 1);
    ctx.host.StopMonitorTimer();
    return;
  }
  auto bound = TransmitEndBound(forwardStart.frames, forward.framesPerSecond, duration);
  if (both) bound = std::max(bound, TransmitEndBound(reverseStart.frames, reverse.framesPerSecond, duration));
  if (both)
    WaitForTransmitEnd(ctx, {0, 1}, bound);
  else
    WaitForTransmitEnd(ctx, {forwardPort}, bound);
  ctx.host.StopMonitorTimer();
  WaitSecondsWhileRunning(duration + 1);
}

// Sends the streams of every round of one address phase.
void AddressPhase(RunContext& ctx, const std::vector<AddressRound>& rounds, bool learnPhase, double load,
                  double rate) {
  AppState& state = ctx.state;
  ZyTarn301_TxPktEntry_T& entry = ctx.entries->entry[0];
  const int port = ForwardPort(state);
  int stream = 0;
  // A run that stopped loads and starts no further round.
  for (std::size_t r = 0; r < rounds.size() && !ctx.demoMode && Running(ctx); ++r) {
    const AddressRound& round = rounds[r];
    state.txEndSeen[0] = false;
    state.txEndSeen[1] = false;
    for (int i = 0; i < round.streams && Running(ctx); ++i) {
      ctx.frames.addressSweep = kAddressSweepBase;
      ctx.frames.addressSweep[4] = std::uint8_t(stream & 0xFF);
      BuildTrialFrames(*ctx.entries, state, ctx.frames);
      const bool last = i == round.streams - 1;
      const int addresses = last ? round.lastStreamAddresses : 256;
      entry.entry = std::uint32_t(i);
      entry.modifierA = learnPhase ? 0 : 1;  // destination sweep
      entry.modifierB = learnPhase ? 1 : 0;  // source sweep
      entry.nextEntry = std::uint16_t(last ? 0 : i + 1);
      entry.streamId = std::uint16_t(stream);
      entry.modifierCountA = learnPhase ? 0 : std::uint16_t(addresses - 1);
      entry.modifierCountB = learnPhase ? std::uint16_t(addresses - 1) : 0;
      entry.packetCount = addresses;
      FillEntry(ctx, entry);
      ++stream;
    }
    if (!Running(ctx)) break;
    const AddressRound& lastRound = rounds.back();
    ctx.host.AppendLogRaw(Printf("count_stream:%d,count_mac:%d,last_stream:%d,last_mac:%d,add_mac:%d", round.streams,
                                 int(rounds.size()), lastRound.streams, lastRound.lastStreamAddresses, stream));
    TrialStartTx start;
    start.port = port;
    start.lastEntry = std::uint16_t(round.streams - 1);
    start.frames = round.Frames();
    ctx.start = start;
    ctx.lastTxFrames = start.frames;
    StartTxConfig(ctx, start);
    if ((StartTxPkt(ctx, start) & 0xFFFF) != 0)
      ctx.host.AppendLogRaw(Printf("StartTx , Trail:%d , Loop:%d , PktCont:%llu , Length:%d , Load:%0.0f",
                                   state.currentTrial.load(), state.currentRepetition.load(),
                                   static_cast<unsigned long long>(start.frames), state.frameSize.load(), load));
    WaitForTransmitEnd(ctx, {port}, TransmitEndBound(start.frames, rate, 0));
  }
}

void AddressTrial(RunContext& ctx, double load) {
  AppState& state = ctx.state;
  ctx.txConfig.port = state.direction.load();
  ctx.txConfig.settings[12] = 1;
  ctx.txConfig.settings[13] = 1;
  if (!ctx.demoMode) FillTxConfig(ctx);
  FillCounterTrialSetup(ctx.counter, state, ctx.search, QString::fromStdString(ctx.frameSizeText));
  if (Running(ctx)) WaitSecondsWhileRunning(1);

  const bool learning = state.addressLearningActive.load();
  const double rate = learning ? ctx.search.forwardLoad.load() : double(state.learningRate.load());
  const double addresses = learning ? double(state.addressCount.load()) : ctx.search.forwardLoad.load();
  if (!(rate > 0.0) || !(addresses >= 1.0)) {
    ctx.host.AppendLog(Printf("Address trial skipped: learning rate %0.2f, addresses %0.0f", rate, addresses));
    return;
  }
  ctx.entries->entry[0].gapBits =
      std::uint32_t(std::int32_t(AddressTrialGap(state.txLineRate.load(), state.frameSize.load(), rate)));
  state.testDuration = std::int32_t(std::min(std::ceil(addresses / rate), kLargestGap));
  const auto rounds = PlanAddressRounds(std::int64_t(addresses), StreamsPerRound(ctx));

  // Learning: swept source addresses.
  BuildTrialFrames(*ctx.entries, state, ctx.frames);
  state.learningInProgress = true;
  state.monitorSeconds = 0;
  state.monitorSent = 0;
  state.monitorTotal = 0;
  ctx.host.StartMonitorTimer();
  state.addressLearnPhase = true;
  AddressPhase(ctx, rounds, true, load, rate);

  state.addressLearnPhase = false;
  state.learningInProgress = false;
  ctx.host.StopMonitorTimer();
  // A run stopped while the addresses were taught verifies nothing.
  if (!Running(ctx)) return;
  WaitSecondsWhileRunning(1);
  if (!ctx.demoMode) {
    ctx.api.ClearCounterStatistics(0);
    ctx.api.ClearCounterStatistics(1);
  }
  ctx.host.SetStatusText("Sending packets.");
  if (Running(ctx)) WaitSecondsWhileRunning(3);
  state.monitorSeconds = 0;
  state.monitorSent = 0;
  state.monitorTotal = 0;
  ctx.host.StartMonitorTimer();

  // Verification: swept destination addresses.
  state.addressVerifyPhase = true;
  AddressPhase(ctx, rounds, false, load, rate);
  state.addressVerifyPhase = false;
  ctx.host.StopMonitorTimer();
}

}  // namespace

namespace {

// A load in hundredths as its two-decimal text shows it: loads are
// compared by those texts.
long long LoadHundredths(double load) { return std::llround(std::strtod(Printf("%0.2f", load).c_str(), nullptr) * 100.0); }

}  // namespace

double SentLoadOfRate(std::int32_t lineRate, std::int32_t frameSize, double framesPerSecond) {
  const std::int64_t perFrame = std::max<std::int64_t>(1, std::int64_t(frameSize) + 20);
  const double full = double(std::max<std::int64_t>(1, std::int64_t(std::max<std::int32_t>(0, lineRate)) / perFrame));
  return framesPerSecond * 100.0 / full;
}

namespace {

// The whole-byte slots (frame, preamble and gap) of one frame size on one
// line: a slot of s bytes sends line / s frames a second, a load of
// (size + 20) / s.
struct WholeByteSlots {
  double line = 0.0;
  std::int64_t perFrame = 1;  // the slot at the standard gap of 12 bytes
  std::int64_t shortest = 1;
  std::int64_t longest = 1;  // the largest gap, or a frame a second

  long long Stated(std::int64_t slot) const { return LoadHundredths(100.0 * double(perFrame) / double(slot)); }

  // The shortest slot whose load states no more than `asked` hundredths
  // (the longest slot when even that one states more). Loads fall as slots
  // grow: found from the exact slot, which rounding leaves a byte out at most.
  std::int64_t ShortestAtMost(long long asked) const {
    const double exact = std::ceil(double(perFrame) * 10000.0 / (double(asked) + 0.5));
    std::int64_t slot = std::clamp<std::int64_t>(std::int64_t(std::min(exact, double(longest))), shortest, longest);
    while (slot > shortest && Stated(slot - 1) <= asked) --slot;
    while (slot < longest && Stated(slot) > asked) ++slot;
    return slot;
  }
  // The longest slot from `from` on whose load still states `asked`.
  std::int64_t LongestStating(long long asked, std::int64_t from) const {
    const double exact = std::floor(double(perFrame) * 10000.0 / (double(asked) - 0.5));
    std::int64_t slot = std::clamp<std::int64_t>(std::int64_t(std::min(exact, double(longest))), from, longest);
    while (slot < longest && Stated(slot + 1) >= asked) ++slot;
    while (slot > from && Stated(slot) < asked) --slot;
    return slot;
  }

  // The slot of a trial asked for `asked` hundredths (1 to 9,999).
  std::int64_t For(long long asked) const {
    if (asked <= 0) return longest;
    const std::int64_t low = ShortestAtMost(asked);
    const long long reached = Stated(low);
    // No slot states the asked load: the highest load below it that one
    // states (or, below the lowest load the line allows, that one).
    if (reached != asked) return reached < asked ? For(reached) : low;
    const std::int64_t high = LongestStating(asked, low);
    // Of the slots that state the load, one that sends a whole number r of
    // frames a second, from r's longest slot floor(line / r): r the asked
    // share of the line's frames at the standard gap, floored, or the
    // nearest whole rate whose slot states the load.
    const double full = std::floor(line / double(perFrame));
    const double ruleRate = std::max(1.0, std::floor(full * (double(asked) / 100.0 / 100.0)));
    const double fewest = std::floor(line / double(high + 1)) + 1.0;  // slot floor(line / r) <= high
    const double most = std::floor(line / double(low));               // slot floor(line / r) >= low
    if (fewest <= most) {
      const double rate = std::clamp(ruleRate, fewest, most);
      return Untied(std::clamp<std::int64_t>(std::int64_t(std::floor(line / rate)), low, high), low, high);
    }
    // No whole rate's slot states the load: they all send between the same
    // two whole rates, and the longest nearest the lower one, the frames
    // that a second of the trial holds.
    return Untied(high, low, high);
  }

  // A slot whose load lies exactly halfway between two hundredths states
  // one or the other by the way it is rounded: a neighbour within [low,
  // high] that states the load whichever way, where there is one.
  std::int64_t Untied(std::int64_t slot, std::int64_t low, std::int64_t high) const {
    const auto halfway = [&](std::int64_t s) {
      // 10000 x perFrame / s hundredths = m + 1/2
      const std::int64_t twice = 20000 * perFrame;
      return twice % s == 0 && (twice / s) % 2 == 1;
    };
    if (!halfway(slot)) return slot;
    if (slot > low && !halfway(slot - 1)) return slot - 1;
    if (slot < high && !halfway(slot + 1)) return slot + 1;
    return slot;
  }
};

}  // namespace

TrialRate ComputeTrialRate(std::int32_t lineRate, std::int32_t frameSize, double load) {
  constexpr std::int64_t kStandardGapBytes = 12;
  constexpr std::int64_t kLargestGapBytes = 268435455;  // INT32_MAX bit times
  WholeByteSlots wire;
  wire.line = double(std::max<std::int32_t>(0, lineRate));
  // The bytes of a frame's slot on the line before its gap: frame and preamble.
  const std::int64_t body = std::max<std::int64_t>(0, std::int64_t(frameSize) + 8);
  wire.perFrame = std::max<std::int64_t>(1, std::int64_t(frameSize) + 20);
  wire.shortest = body + kStandardGapBytes;
  // A rate below one frame a second would send nothing in a trial of one.
  wire.longest = std::clamp<std::int64_t>(std::int64_t(wire.line), wire.shortest, body + kLargestGapBytes);

  std::int64_t slot = wire.shortest;
  // Loads are equal when their two-decimal texts are.
  if (Printf("%0.2f", load) != "100.00" && load < 100.0) {
    const long long asked = LoadHundredths(load);
    if (asked > 0) {
      slot = wire.For(asked);
    } else {
      // Asked below 0.005 %: the exact slot rounded up, so that no more
      // than the load goes out where the gaps allow it.
      const double exact = load > 0.0 ? double(wire.perFrame) * 100.0 / load : wire.line;
      slot = std::int64_t(std::clamp(std::ceil(exact - 1e-6), double(wire.shortest), double(wire.longest)));
    }
  }
  TrialRate result;
  result.gapBits = double(slot - body) * 8.0;
  result.framesPerSecond = wire.line / double(slot);
  result.load = 100.0 * double(wire.perFrame) / double(slot);
  return result;
}

double AddressTrialGap(std::int32_t lineRate, std::int32_t frameSize, double rate) {
  if (!(rate > 0.0)) return kLargestGap;
  const double gap = std::floor(double(lineRate) / rate - double(std::int64_t(frameSize) + 8)) * 8.0;
  return std::clamp(gap, 96.0, kLargestGap);
}

std::vector<AddressRound> PlanAddressRounds(std::int64_t addresses, int streamsPerRound) {
  std::vector<AddressRound> rounds;
  if (addresses <= 0 || streamsPerRound <= 0) return rounds;
  const std::int64_t perRound = std::int64_t(streamsPerRound) * 256;
  const std::int64_t fullRounds = addresses / perRound;
  const std::int64_t remainder = addresses % perRound;
  for (std::int64_t i = 0; i < fullRounds; ++i) rounds.push_back({streamsPerRound, 256});
  if (remainder > 0) {
    const int streams = int((remainder + 255) / 256);
    rounds.push_back({streams, int(remainder - std::int64_t(streams - 1) * 256)});
  }
  return rounds;
}

int StreamsPerRound(const RunContext& ctx) { return ctx.model801 ? 32 : 64; }

std::uint32_t ReadCounterWaitMs(const RunContext& ctx) {
  const AppState& s = ctx.state;
  int control = 0;
  if (s.errorFilteringActive.load() || s.broadcastLatencyActive.load())
    control = 1036;
  else if (s.forwardingActive.load() || s.broadcastForwardingActive.load())
    control = 1038;
  if (control == 0) return 0;
  const double ms = ctx.page.Number(control) * 1000.0;
  if (!(ms > 0.0)) return 0;
  return std::uint32_t(std::min(ms, double(std::numeric_limits<std::uint32_t>::max())));
}

std::chrono::milliseconds TransmitEndBound(std::uint64_t plannedFrames, double rate, std::int32_t durationSeconds) {
  const double sending = rate > 0.0 ? double(plannedFrames) / rate : 0.0;
  const double seconds = std::min(sending + double(std::max(0, durationSeconds)) + 10.0, 1e7);
  // Rounded up: a rate just above a whole number still has its whole seconds.
  return std::chrono::milliseconds(std::int64_t(std::ceil(seconds * 1000.0 - 1e-6)));
}

void RunOneTrial(RunContext& ctx, double load) {
  AppState& state = ctx.state;
  const std::uint32_t readCounterWait = ReadCounterWaitMs(ctx);
  state.addressLearnPhase = false;
  state.addressVerifyPhase = false;
  if (!Running(ctx)) return;
  ctx.transmission = {};
  CommonStart(ctx);
  const bool addressTrial = AddressTrial(state);
  if (addressTrial)
    AddressTrial(ctx, load);
  else
    OrdinaryTrial(ctx, load);
  const auto transmissionEnded = std::chrono::steady_clock::now();

  if (Running(ctx)) {
    if (!ctx.demoMode && !StopBothPortsAnswered(ctx) && Running(ctx)) EndRunOnSilentTester(ctx);
    WaitSecondsWhileRunning(1);
    // The tester library refreshes its counter records about every 1.1 s.
    // An ordinary trial's last frame left a second and more before its
    // stop, but an address trial stops at its transmit-end flag, and a
    // read one second later could return a poll from before the last
    // frames (the one that decides a table-overflow trial).
    if (addressTrial && Running(ctx)) WaitUntilScaled(transmissionEnded, kAddressCountersFinalAfter);
  }
  LetTheCountersOfACutShortTrialSettle(StopPortsOfACutShortTrial(ctx));
  ctx.host.AppendLog("Wait for read counter");
  ctx.host.SetStatusText("Wait for read counter.");
  if (Running(ctx)) WaitMilliseconds(readCounterWait);
  ctx.host.SetStatusText("Read counter.");
}

int ForwardPressureGapBits(const PageSnapshot& page) {
  const double chosen = page.Number(1036);
  return chosen >= 1.0 ? int(std::min(chosen, 9600.0)) : 96;
}

double ForwardPressureLoad(std::int32_t lineRate, std::int32_t frameSize, int gapBits) {
  const double rate = std::max(1.0, double(test_steps::ForwardPressureRate(lineRate, frameSize, gapBits)));
  return SentLoadOfRate(lineRate, frameSize, rate);
}

void ForwardPressureTrial(RunContext& ctx) {
  AppState& state = ctx.state;
  TrialTxEntries& entries = *ctx.entries;
  ctx.transmission = {};
  // Its calls go to the tester in demonstration mode too; there they are
  // made once, without the retries that wait for a live tester's answer.
  const auto fill = [&](const ZyTarn301_TxPktEntry_T& entry) {
    if (ctx.demoMode)
      ctx.api.FillTxPkt_Addentry(entry);
    else
      FillEntry(ctx, entry);
  };
  const auto configure = [&](const TrialStartTx& start) {
    if (!Running(ctx)) return;
    if (ctx.demoMode)
      ctx.api.StartTxConfig(start.port, start.EntryRange(), start.CountHigh(), start.CountLow(), 0);
    else
      StartTxConfig(ctx, start);
  };

  ctx.host.SetStatusText("Clear counter.");
  ctx.api.ClearCounterStatistics(0);
  ctx.api.ClearCounterStatistics(1);
  OpenCounterBlock(ctx.counter, state.counterRow.load(), QString::fromStdString(ctx.stepText));

  const int gap = ForwardPressureGapBits(ctx.page);
  const std::int32_t frameSize = state.frameSize.load();
  const double forwardRate =
      std::max(1.0, double(test_steps::ForwardPressureRate(state.txLineRate.load(), frameSize, gap)));
  const double reverseRate =
      std::max(1.0, double(test_steps::ForwardPressureRate(state.rxLineRate.load(), frameSize, gap)));
  state.forwardGapBits = double(gap);
  state.reverseGapBits = double(gap);
  state.forwardFrameRate = forwardRate;
  state.reverseFrameRate = reverseRate;
  // A gap shorter than the standard one offers more than the line's load.
  state.forwardSentLoad = SentLoadOfRate(state.txLineRate.load(), frameSize, forwardRate);
  state.reverseSentLoad = SentLoadOfRate(state.rxLineRate.load(), frameSize, reverseRate);
  const int forwardPort = ForwardPort(state);
  entries.entry[0].port = forwardPort;
  entries.entry[0].gapBits = std::uint32_t(gap);
  entries.entry[1].gapBits = std::uint32_t(gap);
  FillCounterTrialSetup(ctx.counter, state, ctx.search, QString::fromStdString(ctx.frameSizeText));

  const bool both = state.bidirectionalRun.load();
  if (Running(ctx)) {
    fill(entries.entry[0]);
    if (both) fill(entries.entry[1]);
  }
  state.txEndSeen[0] = false;
  state.txEndSeen[1] = false;
  const std::int32_t duration = state.testDuration.load();
  TrialStartTx forwardStart;
  forwardStart.port = forwardPort;
  forwardStart.lastEntry = forwardPort == 0 ? 1 : 0;
  forwardStart.frames = std::uint64_t(double(duration) * forwardRate);
  SetPlannedFrames(ctx, 0, forwardStart.frames);
  configure(forwardStart);
  TrialStartTx start = forwardStart;
  if (both) {
    start.port = 1 - forwardPort;
    start.lastEntry = 0;
    start.frames = std::uint64_t(double(duration) * reverseRate);
    SetPlannedFrames(ctx, 1, start.frames);
    configure(start);
    // One start for both ports, with the record the last configuration left.
    start.port = 255;
  }
  ctx.start = start;
  ctx.lastTxFrames = forwardStart.frames;
  StartTransmission(ctx, start, true);

  ctx.host.SetStatusText("Sending packets.");
  state.monitorSeconds = 0;
  ctx.host.StartMonitorTimer();
  if (ctx.demoMode || !state.flowControlBoth.load()) {
    WaitSecondsWhileRunning(duration + 1);
  } else {
    auto bound = TransmitEndBound(forwardStart.frames, forwardRate, duration);
    if (both) bound = std::max(bound, TransmitEndBound(start.frames, reverseRate, duration));
    if (both)
      WaitForTransmitEnd(ctx, {0, 1}, bound);
    else
      WaitForTransmitEnd(ctx, {forwardPort}, bound);
  }
  WaitSecondsWhileRunning(1);
  ctx.host.StopMonitorTimer();
  LetTheCountersOfACutShortTrialSettle(StopPortsOfACutShortTrial(ctx));
  ctx.host.SetStatusText("Read counter.");
}

void SendLearningFrames(RunContext& ctx) {
  ZyTarn301_TxPktEntry_T& entry = ctx.entries->entry[2];
  const auto gap = std::clamp<std::int64_t>(ctx.state.learningFrameGap.load(), 96, std::int64_t(kLargestGap));
  const std::uint64_t count = ctx.state.learningFrameCount.load();
  for (int port = 0; port < 2; ++port) {
    entry.frameLength = 60;
    entry.templateLength = 60;
    entry.port = port;
    entry.gapBits = std::uint32_t(gap);
    std::fill(std::begin(entry.frame), std::begin(entry.frame) + 60, std::uint8_t(0));
    std::copy(kBroadcastMac.begin(), kBroadcastMac.end(), entry.frame);
    const MacAddress& own = port == 0 ? ctx.frames.macs.portA : ctx.frames.macs.portB;
    std::copy(own.begin(), own.end(), entry.frame + 6);
    FillEntry(ctx, entry);
    // A complete record: nothing is left over from the trials.
    TrialStartTx start;
    start.port = port;
    start.frames = count;
    ctx.start = start;
    StartTxPkt(ctx, start);
  }
  WaitSeconds(1);
  StopPortsOfACutShortTrial(ctx);
}

void ReadTrialCounters(RunContext& ctx) {
  ZyTarn301_PortCounters_T source{}, destination{};
  CounterReadings readings;
  readings.lastTxFrameCount = std::uint32_t(ctx.lastTxFrames.load() & 0xFFFFFFFFu);
  TrialTransmission& t = ctx.transmission;
  readings.cutShort = !ctx.state.testRunning.load();
  readings.started = t.startMade;
  t.portCounted = {true, true};
  t.framesUncounted = ctx.state.crcErrorActive.load() || ctx.state.alignmentErrorActive.load();
  if (!ctx.demoMode) {
    const int sourcePort = ForwardPort(ctx.state);
    ctx.api.ReadCounterStatistics(sourcePort, &source);
    ctx.api.ReadCounterStatistics(1 - sourcePort, &destination);
    readings.source = &source;
    readings.destination = &destination;
    t.portCounted[0] = TransmittedFrames(source) != 0;
    t.portCounted[1] = TransmittedFrames(destination) != 0;
  }
  // The grid is filled outside the store's lock; only the counter elements
  // go back (the planned frames and the latency stay as the trial left them).
  auto summary = ctx.results.Read([](const TestResults& r) { return r.counterSummary; });
  FillCounterSummary(ctx.counter, ctx.state, ctx.search, readings, summary);
  const int last = ctx.demoMode ? CounterSummary::storeForwardTicks : CounterSummary::underSize;
  ctx.results.Write([&](TestResults& r) {
    for (std::size_t record = 0; record < 2; ++record)
      for (int i = 0; i <= last; ++i) r.counterSummary[record][i] = summary[record][i];
  });
}
