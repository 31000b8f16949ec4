/*
 * Computes, from elapsed time alone, what frames each tester port would have sent and what a
 * modelled switch did with them. Start, stop, pause, resume, Advance and Refresh first call
 * Evaluate, which steps both ports through short time slices. AdvancePort turns each slice into
 * batches of whole frames, and Deliver takes a batch through error filtering, address learning,
 * capacity limits and the receive counters. Runs, egress credit, statistics and the address table
 * are shared state under mutex_. Handlers for ended runs are called only after that lock is
 * released.
 */
#include "model_engine.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zemu {

namespace {

constexpr uint64_t kPsPerSecond = 1000000000000ull;
constexpr uint64_t kPsPerNs = 1000;
constexpr uint64_t kNsPerTick = 40;  // a latency tick of the tester's receiver
// Stands for "no limit" in three places: a run time out of reach, the frames left in an uncounted
// run, and the line credit at a start, which Deliver cuts down to a full buffer.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr int kPreambleBytes = 8;
constexpr int kFcsBytes = 4;
constexpr uint16_t kVlanEtherType = 0x8100;
// A loop longer than this is walked entry by entry; it keeps sums of whole
// loops far from overflowing.
constexpr unsigned __int128 kLongestLoopPs = uint64_t(1) << 56;

// A negative duration gives 0 instead of wrapping to a huge unsigned run time.
uint64_t ToPs(std::chrono::steady_clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns <= 0 ? 0 : uint64_t(ns) * kPsPerNs;
}

}  // namespace

// A 60-byte frame with the minimum gap occupies 60 + 4 + 8 + 12 = 84 bytes, or 672 bits, which at
// 1000 Mbit/s is 672,000 ps. A speed below 1 is taken as 1, so the division is always defined.
uint64_t WireTimePs(size_t length, uint32_t gap_bytes, int speed_mbps) {
  const uint64_t bits = (uint64_t(length) + kFcsBytes + kPreambleBytes + std::max(gap_bytes, kMinGapBytes)) * 8;
  // One bit at 1 Mbit/s lasts 1e6 ps.
  return bits * 1000000 / uint64_t(std::max(speed_mbps, 1));
}

// Rounds down: 672,000 ps a frame gives 1,488,095 frames a second.
uint64_t LineRateFps(size_t length, uint32_t gap_bytes, int speed_mbps) {
  return kPsPerSecond / WireTimePs(length, gap_bytes, speed_mbps);
}

// With the gap at 8 bytes, the 60-byte frame takes 640,000 ps at 1000 Mbit/s against 672,000 ps
// with the standard gap. A port sending like this outruns an egress line of the same speed, which
// is what makes Deliver's line limit bite.
uint64_t TransmitTimePs(size_t length, uint32_t gap_bytes, int speed_mbps) {
  const uint64_t bits =
      (uint64_t(length) + kFcsBytes + kPreambleBytes + std::max(gap_bytes, kMinTransmitGapBytes)) * 8;
  return bits * 1000000 / uint64_t(std::max(speed_mbps, 1));
}

// latency_ and table_ are built from model_, not from the moved-from parameter, so model_ has to
// stay declared before them in the class.
ModelTrafficEngine::ModelTrafficEngine(SwitchModel model, Wiring wiring)
    : model_(std::move(model)),
      wiring_(std::move(wiring)),
      latency_(model_.latency, model_.spread, model_.seed),
      table_(model_.address_table_size, model_.aging, model_.learning_rate) {}

// Works out once per start what AdvancePort and Deliver need for each entry, then measures the
// loop the chain ends in. The run's plan must be set before the call. Transmit time uses the
// sending port's speed; egress time and capacity use the other port's.
void ModelTrafficEngine::PrepareRun(Run& run, int speed_mbps, int egress_speed_mbps) const {
  const RunPlan& plan = *run.plan;
  for (unsigned e = plan.range.first; e <= plan.range.last; ++e) {
    EntryFacts& facts = run.facts[e];
    const std::vector<uint8_t>& frame = plan.frames[e];
    facts.wire_ps = TransmitTimePs(plan.entries[e].length, plan.entries[e].gap_bytes, speed_mbps);
    facts.egress_ps = WireTimePs(plan.entries[e].length, kMinGapBytes, egress_speed_mbps);
    // A percentage takes precedence over the fixed rate and is capped at 100. It is taken of the
    // egress line rate for this frame size, so each entry can have its own capacity. Deliver reads
    // 0 as no capacity limit.
    facts.capacity_fps =
        model_.capacity_percent > 0
            ? uint64_t(double(LineRateFps(plan.entries[e].length, kMinGapBytes, egress_speed_mbps)) *
                       std::min(model_.capacity_percent, 100.0) / 100.0)
            : model_.capacity_fps;
    // Frames too short to hold both addresses keep the all-zero defaults.
    if (frame.size() >= 12) {
      std::copy_n(frame.begin(), 6, facts.destination.begin());
      std::copy_n(frame.begin() + 6, 6, facts.source.begin());
    }
    facts.vlan_tagged = frame.size() >= 14 && (frame[12] << 8 | frame[13]) == kVlanEtherType;
    facts.signed_frame = frame.size() >= kMinSignedLength;
  }
  // Follow the chain from its first entry until an entry comes round again:
  // from there on it loops.
  std::array<bool, kTxEntries> seen{};
  // The first entry met twice is where the loop starts, and anything before it is a lead-in sent
  // once. For a chain 0, 1, 2, 1 the walk stops at entry 1, so the loop is 1 and 2.
  unsigned entry = plan.range.first;
  while (!seen[entry]) {
    seen[entry] = true;
    entry = plan.Next(entry);
  }
  // Summed in 128 bits, because a packet count times a wire time could exceed 64 bits before the
  // length check below is made.
  unsigned __int128 loop_ps = 0;
  uint64_t loop_frames = 0;
  unsigned e = entry;
  do {
    // A packet count of 0 sends one frame. StartRun and AdvancePort apply the same rule; if they
    // differed, whole loops and single steps would disagree on the frame count.
    const uint64_t count = std::max<uint64_t>(plan.entries[e].packet_count, 1);
    loop_frames += count;
    loop_ps += (unsigned __int128)count * run.facts[e].wire_ps;
    e = plan.Next(e);
  } while (e != entry);
  run.loop_known = loop_ps <= kLongestLoopPs;
  run.loop_entry = entry;
  run.loop_frames = loop_frames;
  // The clamped value matters only as a placeholder: loop_ps is used only when loop_known is set.
  run.loop_ps = uint64_t(std::min(loop_ps, kLongestLoopPs));
}

// Replaces whatever the port was doing with a fresh run, positioned at the chain's first entry. A
// frame_count of 0 means the run goes on until it is stopped. The end of a counted run is computed
// here, so that State and NextDeadline need no walk through the chain.
void ModelTrafficEngine::StartRun(int port, uint64_t frame_count) {
  if (!ValidPort(port)) return;
  std::vector<int> ended;
  {
    std::lock_guard lock(mutex_);
    const TimePoint now = wiring_.now();
    // Must come before the run is replaced: it credits the old run's frames up to now and notes
    // its end if it was already over.
    Evaluate(now, &ended);
    Run& run = runs_[size_t(port)];
    run = Run{};
    run.plan = std::make_shared<const RunPlan>(wiring_.load_plan ? wiring_.load_plan(port) : RunPlan{});
    const auto speed = [this](int p) { return wiring_.speed_mbps ? wiring_.speed_mbps(p) : 1000; };
    PrepareRun(run, speed(port), speed(1 - port));
    run.state = RunState::Running;
    run.counted = frame_count > 0;
    run.frame_count = frame_count;
    run.entry = run.plan->range.first;
    run.mark = now;
    if (run.counted) {
      // Walk a copy to the last frame: the run's length in wire time.
      Run probe = run;
      uint64_t left = frame_count;
      while (left > 0) {
        // Whole loops can be skipped only from the first frame of the loop's first entry; the
        // lead-in and the remainder are walked entry by entry.
        if (probe.loop_known && probe.entry == probe.loop_entry && probe.sent_in_entry == 0) {
          const uint64_t loops = left / probe.loop_frames;
          // Dividing the remaining range by loop_ps tests for overflow without performing the
          // multiplication that could overflow.
          if (loops > 0 && loops <= (kNever - probe.busy_ps) / probe.loop_ps) {
            probe.busy_ps += loops * probe.loop_ps;
            left -= loops * probe.loop_frames;
            if (left == 0) break;
          }
        }
        const TxEntry& entry = probe.plan->entries[probe.entry];
        const uint64_t wire = probe.facts[probe.entry].wire_ps;
        const uint64_t n = std::min(std::max<uint64_t>(entry.packet_count, 1) - probe.sent_in_entry, left);
        if (n > (kNever - probe.busy_ps) / wire) {
          probe.busy_ps = kNever;  // out of reach: the run never ends in practice
          break;
        }
        probe.busy_ps += n * wire;
        left -= n;
        // When n stops short of the entry's end, left is 0 and the walk is finished, so moving on
        // to the next entry does no harm.
        probe.sent_in_entry = 0;
        probe.entry = probe.plan->Next(probe.entry);
      }
      if (probe.busy_ps != kNever) run.end_ps = probe.busy_ps;
    }
    // The switch's buffer toward the receiving port is empty at the start.
    egress_[size_t(1 - port)].credit = (uint64_t(model_.buffer_frames) + 1) * kPsPerSecond;
    // Which frame size comes first is not known yet, so the credit starts unbounded and Deliver
    // trims it to a full buffer of the frames it actually sees.
    egress_[size_t(1 - port)].line_credit_ps = kNever;
    egress_[size_t(1 - port)].speed_mbps = speed(1 - port);
  }
  // Called outside the lock because mutex_ is not recursive: a handler that starts another run
  // would otherwise deadlock.
  NotifyEnded(ended);
}

// Evaluating before the change means the old state accounts for all time up to now, and the new
// state only for time after it.
template <typename Change>
void ModelTrafficEngine::ChangeRun(int port, Change change) {
  if (!ValidPort(port)) return;
  std::vector<int> ended;
  {
    std::lock_guard lock(mutex_);
    const TimePoint now = wiring_.now();
    Evaluate(now, &ended);
    change(runs_[size_t(port)], now);
  }
  // A counted run that was over before this change still reports its end.
  NotifyEnded(ended);
}

// A blank run is Idle. The frames it had sent remain in the statistics, which are kept apart from
// the run.
void ModelTrafficEngine::StopRun(int port) {
  ChangeRun(port, [](Run& run, TimePoint) { run = Run{}; });
}

// Banks the running time in elapsed_ps and moves mark with it. Both have to change together, or
// the same stretch would be counted twice.
void ModelTrafficEngine::PauseRun(int port) {
  ChangeRun(port, [](Run& run, TimePoint now) {
    if (run.state != RunState::Running) return;
    run.elapsed_ps += ToPs(now - run.mark);
    run.mark = now;
    run.state = RunState::Paused;
  });
}

// Moving mark to now leaves the paused time out of the run; elapsed_ps carries on from where the
// pause left it.
void ModelTrafficEngine::ResumeRun(int port) {
  ChangeRun(port, [](Run& run, TimePoint now) {
    if (run.state != RunState::Paused) return;
    run.mark = now;
    run.state = RunState::Running;
  });
}

// Reports without evaluating, so a finished run can show as Idle here before its last frames are
// counted and its handler is called.
RunState ModelTrafficEngine::State(int port) const {
  if (!ValidPort(port)) return RunState::Idle;
  std::lock_guard lock(mutex_);
  const Run& run = runs_[size_t(port)];
  // A counted run whose time is up is over, whether or not anyone has
  // brought its counters up to date yet.
  if (run.state == RunState::Running) {
    if (const std::optional<TimePoint> end = EndTime(run); end && *end <= wiring_.now()) return RunState::Idle;
  }
  return run.state;
}

// Only running, counted runs with a reachable end have a deadline; a paused run's end keeps moving
// away. The result may already be past if nobody has advanced the engine since.
std::optional<TrafficEngine::TimePoint> ModelTrafficEngine::NextDeadline() const {
  std::lock_guard lock(mutex_);
  std::optional<TimePoint> next;
  for (const Run& run : runs_) {
    if (run.state != RunState::Running) continue;
    if (const std::optional<TimePoint> end = EndTime(run); end && (!next || *end < *next)) next = end;
  }
  return next;
}

void ModelTrafficEngine::Advance(TimePoint now) {
  std::vector<int> ended;
  {
    std::lock_guard lock(mutex_);
    Evaluate(now, &ended);
  }
  NotifyEnded(ended);
}

void ModelTrafficEngine::Refresh() { Advance(wiring_.now()); }

// Refresh takes and releases mutex_ itself, so it has to finish before the lock is taken here.
SwitchPortStatistics ModelTrafficEngine::Statistics(int port) {
  if (!ValidPort(port)) return {};
  Refresh();
  std::lock_guard lock(mutex_);
  return statistics_[size_t(port)];
}

size_t ModelTrafficEngine::LearnedAddresses() {
  Refresh();
  std::lock_guard lock(mutex_);
  return table_.size(wiring_.now());
}

std::optional<int> ModelTrafficEngine::LearnedPort(const MacAddress& address) {
  Refresh();
  std::lock_guard lock(mutex_);
  return table_.Lookup(address, wiring_.now());
}

// Meaningful only while the run is running, since it measures from mark.
std::optional<TrafficEngine::TimePoint> ModelTrafficEngine::EndTime(const Run& run) const {
  if (!run.counted || !run.end_ps) return std::nullopt;
  return AtRunTime(run, *run.end_ps);
}

// Converts a position in run time to clock time. A position at or before elapsed_ps gives mark
// itself.
TrafficEngine::TimePoint ModelTrafficEngine::AtRunTime(const Run& run, uint64_t ps) const {
  // Rounded up, so that the counters at that time include the frame.
  const uint64_t ahead = ps > run.elapsed_ps ? ps - run.elapsed_ps : 0;
  // 640,500 ps ahead becomes 641 ns, not 640, at which time the frame would still be incomplete.
  return run.mark + std::chrono::nanoseconds((ahead + kPsPerNs - 1) / kPsPerNs);
}

// The first call only sets the starting point, and a time that is not later than the last one
// changes nothing, so a clock reading that arrives late cannot count frames twice.
void ModelTrafficEngine::Evaluate(TimePoint now, std::vector<int>* ended) {
  if (!evaluated_until_ || now <= *evaluated_until_) {
    if (!evaluated_until_) evaluated_until_ = now;
    return;
  }
  const bool any_running = std::any_of(runs_.begin(), runs_.end(),
                                       [](const Run& run) { return run.state == RunState::Running; });
  // Both ports step through the same slices, so that what one port's
  // frames teach the switch reaches the other port's frames soon after.
  TimePoint at = any_running ? *evaluated_until_ : now;
  while (at < now) {
    // 25 ms pass as slices of 10, 10 and 5 ms. Within a slice port 0 goes first, so port 1's
    // frames already see what port 0's taught the switch.
    at = std::min(now, at + kModelSlice);
    for (int port = 0; port < kPortCount; ++port) AdvancePort(port, at, ended);
  }
  evaluated_until_ = now;
}

// Sends the whole frames that fit by `until`. elapsed_ps and mark stay untouched, so the target is
// worked out afresh from the same base each time, and the gap between busy_ps and the target
// carries a partly sent frame into the next call.
void ModelTrafficEngine::AdvancePort(int port, TimePoint until, std::vector<int>* ended) {
  Run& run = runs_[size_t(port)];
  if (run.state != RunState::Running || until <= run.mark) return;
  const uint64_t target_ps = run.elapsed_ps + ToPs(until - run.mark);
  uint64_t left = run.counted ? run.frame_count - run.frames_sent : kNever;
  const RunPlan& plan = *run.plan;
  while (left > 0 && run.busy_ps < target_ps) {
    if (run.loop_known && run.entry == run.loop_entry && run.sent_in_entry == 0) {
      // Limited both by the time available and by the frames a counted run still has to send.
      const uint64_t loops = std::min((target_ps - run.busy_ps) / run.loop_ps, left / run.loop_frames);
      if (loops > 0) {
        // Whole loops at once, one stretch per entry.
        unsigned e = run.loop_entry;
        uint64_t start = run.busy_ps;
        do {
          const uint64_t count = loops * std::max<uint64_t>(plan.entries[e].packet_count, 1);
          const uint64_t end = start + count * run.facts[e].wire_ps;
          Deliver(port, e, 0, count, start, end);
          start = end;
          e = plan.Next(e);
        } while (e != run.loop_entry);
        run.busy_ps = start;
        run.frames_sent += loops * run.loop_frames;
        left -= loops * run.loop_frames;
        continue;
      }
    }
    const unsigned e = run.entry;
    const uint64_t wire = run.facts[e].wire_ps;
    const uint64_t per_entry = std::max<uint64_t>(plan.entries[e].packet_count, 1);
    // With 1,500,000 ps to fill and 640,000 ps a frame, n is 2; the remaining 220,000 ps count
    // toward the third frame later.
    const uint64_t n = std::min({per_entry - run.sent_in_entry, (target_ps - run.busy_ps) / wire, left});
    // The next frame does not fit yet; without this exit the loop would spin without progress.
    if (n == 0) break;
    Deliver(port, e, run.sent_in_entry, n, run.busy_ps, run.busy_ps + n * wire);
    run.busy_ps += n * wire;
    run.frames_sent += n;
    left -= n;
    run.sent_in_entry += n;
    if (run.sent_in_entry == per_entry) {
      run.entry = plan.Next(e);
      run.sent_in_entry = 0;
    }
  }
  // Resetting the run releases its hold on the plan, so the `plan` reference above must not be
  // used after this point. The port is now Idle and cannot be reported twice for one run.
  if (run.counted && run.frames_sent >= run.frame_count) {
    run = Run{};
    ended->push_back(port);
  }
}

// Decides the fate of one batch from a single entry. Every received frame ends up as filtered for
// error, filtered as local, lost to capacity or forwarded; flooded is a part of forwarded. The
// caller holds mutex_.
void ModelTrafficEngine::Deliver(int port, unsigned entry_index, uint64_t first, uint64_t count, uint64_t start_ps,
                                 uint64_t end_ps) {
  Run& run = runs_[size_t(port)];
  const TxEntry& entry = run.plan->entries[entry_index];
  const EntryFacts& facts = run.facts[entry_index];
  const TimePoint at = AtRunTime(run, end_ps);
  if (PortCounters* counters = wiring_.counters[size_t(port)]) counters->CountTransmitted(entry.stream, entry.length, count);

  SwitchPortStatistics& stats = statistics_[size_t(port)];
  stats.received += count;
  const ErrorFilters& filters = model_.filters;
  // Entry lengths leave out the FCS, while the size limits include it.
  const size_t with_fcs = size_t(entry.length) + kFcsBytes;
  const bool undersize = with_fcs < kMinFrameWithFcs;
  const bool oversize = with_fcs > (facts.vlan_tagged ? kMaxTaggedFrameWithFcs : kMaxFrameWithFcs);
  const bool filtered = (entry.error == FrameError::Crc && filters.crc) ||
                        (entry.error == FrameError::Alignment && filters.alignment) ||
                        (entry.error == FrameError::Dribble && filters.dribble) ||
                        (undersize && filters.undersize) || (oversize && filters.oversize);
  // Dropped before learning and routing, so these frames neither teach an address nor use any
  // forwarding credit.
  if (filtered) {
    stats.filtered_errors += count;
    return;
  }
  // Only sound frames teach the switch an address (a dribble frame's FCS
  // is good).
  const bool sound = !undersize && !oversize && (entry.error == FrameError::None || entry.error == FrameError::Dribble);
  const int other = 1 - port;
  // Where one frame goes: kept on its own port, flooded or forwarded.
  uint64_t local = 0, flooded = 0;
  const auto route = [&](const MacAddress& source, const MacAddress& destination, TimePoint when, uint64_t frames) {
    if (sound) table_.Learn(source, port, when);
    if (IsGroupAddress(destination)) {
      flooded += frames;
      return;
    }
    // A destination learned on the other port adds to neither count: the frame is forwarded
    // without being flooded.
    const std::optional<int> learned = table_.Lookup(destination, when);
    if (learned == port) {
      local += frames;
    } else if (!learned) {
      flooded += frames;
    }
  };
  // Without sweeps every frame carries the same addresses, so one lookup, at the time of the last
  // frame, settles the whole batch.
  if (entry.destination_sweep == 0 && entry.source_sweep == 0) {
    route(facts.source, facts.destination, at, count);
  } else {
    // Swept addresses differ from frame to frame: each one on its own, at
    // its own time (address trials are short).
    std::array<uint8_t, 12> addresses{};
    // first + k is the frame's place within its entry, so a sweep continues across batches instead
    // of restarting with each one.
    for (uint64_t k = 0; k < count; ++k) {
      std::copy(facts.destination.begin(), facts.destination.end(), addresses.begin());
      std::copy(facts.source.begin(), facts.source.end(), addresses.begin() + 6);
      ApplyAddressSweeps(entry, first + k, addresses);
      MacAddress destination{}, source{};
      std::copy_n(addresses.begin(), 6, destination.begin());
      std::copy_n(addresses.begin() + 6, 6, source.begin());
      route(source, destination, AtRunTime(run, start_ps + (k + 1) * facts.wire_ps), 1);
    }
  }
  stats.filtered_local += local;
  const uint64_t passing = count - local;
  if (passing == 0) return;

  // Credit earned while these frames arrived, plus what the buffer saved
  // from before; what is left over is kept only up to the buffer's size.
  const auto limit = [&](uint64_t& credit_ps, uint64_t fps, uint64_t frames) {
    const unsigned __int128 cap = (unsigned __int128)(uint64_t(model_.buffer_frames) + 1) * kPsPerSecond;
    // Rate times picoseconds gives credit at 1e12 a frame: 1,000,000 frames a second over 10 ms
    // (1e10 ps) earns 1e16, enough for 10,000 frames. The unspent fraction is kept, so slicing the
    // time does not lose frames to rounding.
    const unsigned __int128 credit = credit_ps + (unsigned __int128)fps * (end_ps - start_ps);
    const uint64_t passed = uint64_t(std::min<unsigned __int128>(frames, credit / kPsPerSecond));
    credit_ps = uint64_t(std::min(credit - (unsigned __int128)passed * kPsPerSecond, cap));
    return passed;
  };
  // The limits act in turn, each seeing only what the one before let through.
  uint64_t delivered = passing;
  Egress& egress = egress_[size_t(other)];
  if (facts.capacity_fps > 0) delivered = limit(egress.credit, facts.capacity_fps, delivered);
  if (model_.broadcast_capacity_fps > 0 && IsGroupAddress(facts.destination))
    delivered = limit(egress.group_credit, model_.broadcast_capacity_fps, delivered);
  if (model_.egress_line_rate && delivered > 0) {
    // The egress line's time: a full buffer at the start, then the time
    // that passes; each frame takes its time on the line with the standard gap.
    const unsigned __int128 cap = (unsigned __int128)(uint64_t(model_.buffer_frames) + 1) * facts.egress_ps;
    // A 60-byte frame sent with an 8-byte gap at 1000 Mbit/s earns 640,000 ps and costs 672,000, a
    // net 32,000. With a buffer of 100 frames the credit of 101 × 672,000 ps lasts 2,121 frames
    // before losses begin.
    const unsigned __int128 line = std::min<unsigned __int128>(egress.line_credit_ps, cap) + (end_ps - start_ps);
    delivered = uint64_t(std::min<unsigned __int128>(delivered, line / std::max<uint64_t>(facts.egress_ps, 1)));
    egress.line_credit_ps = uint64_t(std::min(line - (unsigned __int128)delivered * facts.egress_ps, cap));
  }
  stats.lost_capacity += passing - delivered;
  stats.forwarded += delivered;
  // Flooded frames count among the delivered ones as they were among those offered.
  stats.flooded += passing == 0 ? 0 : uint64_t((unsigned __int128)flooded * delivered / passing);
  if (delivered == 0) return;

  // Advances only by frames delivered, so lost ones leave no gap in these numbers. The map is not
  // cleared by a start, so numbering continues from run to run.
  uint64_t& rx_sequence = egress.sequences[entry.stream];
  ReceivedFrame frame;
  frame.length = entry.length;
  frame.vlan_tagged = facts.vlan_tagged;
  frame.has_signature = facts.signed_frame;
  frame.error = facts.signed_frame ? entry.error : FrameError::None;
  frame.stream = entry.stream;
  frame.sequence = rx_sequence;
  rx_sequence += delivered;
  // Sum and maximum cover this batch's stretch of the latency sequence, so both must be read
  // before egress.delivered moves on.
  const uint64_t latency_sum = latency_.Sum(egress.delivered, delivered);
  const uint64_t latency_max = latency_.Max(egress.delivered, delivered);
  egress.delivered += delivered;
  if (PortCounters* counters = wiring_.counters[size_t(other)]) {
    counters->CountReceived(frame, delivered, latency_sum, latency_max, at);
    // A latency-measuring receiver sees the switch's latency plus the
    // frame's own time on the line (its last bit arrives that much later)
    // plus the tester's own delay.
    const uint64_t frame_ns = (uint64_t(entry.length) + kFcsBytes + kPreambleBytes) * 8000 /
                              uint64_t(std::max(egress.speed_mbps, 1));
    const uint64_t tester_ns = uint64_t(std::max<int64_t>(wiring_.tester_delay.count(), 0));
    // The index is the last frame of the batch, since egress.delivered has already been raised. A
    // 60-byte frame at 1000 Mbit/s adds 576 ns; with 3,000 ns of switch latency and 320 ns of
    // tester delay the total is 3,896 ns.
    const uint64_t latest_ns = latency_.Latency(egress.delivered - 1) + frame_ns + tester_ns;
    // Rounded to the nearest tick, so 3,896 ns becomes 97, and held at the 32-bit maximum instead
    // of wrapping.
    counters->SetLatencyTicks(entry.stream, uint32_t(std::min<uint64_t>((latest_ns + kNsPerTick / 2) / kNsPerTick,
                                                                        UINT32_MAX)));
  }
}

// Must be called without mutex_ held, after the counters are up to date, so that a handler can
// read them or start the next run.
void ModelTrafficEngine::NotifyEnded(const std::vector<int>& ended) {
  if (!wiring_.on_run_end) return;
  for (int port : ended) wiring_.on_run_end(port);
}

}  // namespace zemu
