#include "model_engine.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zemu {

namespace {

constexpr uint64_t kPsPerSecond = 1000000000000ull;
constexpr uint64_t kPsPerNs = 1000;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr int kPreambleBytes = 8;
constexpr int kFcsBytes = 4;
constexpr uint16_t kVlanEtherType = 0x8100;
// A loop longer than this is walked entry by entry; it keeps sums of whole
// loops far from overflowing.
constexpr unsigned __int128 kLongestLoopPs = uint64_t(1) << 56;

uint64_t ToPs(std::chrono::steady_clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns <= 0 ? 0 : uint64_t(ns) * kPsPerNs;
}

}  // namespace

uint64_t WireTimePs(size_t length, uint32_t gap_bytes, int speed_mbps) {
  const uint64_t bits = (uint64_t(length) + kFcsBytes + kPreambleBytes + std::max(gap_bytes, kMinGapBytes)) * 8;
  // One bit at 1 Mbit/s lasts 1e6 ps.
  return bits * 1000000 / uint64_t(std::max(speed_mbps, 1));
}

uint64_t LineRateFps(size_t length, uint32_t gap_bytes, int speed_mbps) {
  return kPsPerSecond / WireTimePs(length, gap_bytes, speed_mbps);
}

ModelTrafficEngine::ModelTrafficEngine(SwitchModel model, Wiring wiring)
    : model_(std::move(model)),
      wiring_(std::move(wiring)),
      latency_(model_.latency, model_.spread, model_.seed),
      table_(model_.address_table_size, model_.aging, model_.learning_rate) {}

void ModelTrafficEngine::PrepareRun(Run& run, int speed_mbps) const {
  const RunPlan& plan = *run.plan;
  for (unsigned e = plan.range.first; e <= plan.range.last; ++e) {
    EntryFacts& facts = run.facts[e];
    const std::vector<uint8_t>& frame = plan.frames[e];
    facts.wire_ps = WireTimePs(plan.entries[e].length, plan.entries[e].gap_bytes, speed_mbps);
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
  unsigned entry = plan.range.first;
  while (!seen[entry]) {
    seen[entry] = true;
    entry = plan.Next(entry);
  }
  unsigned __int128 loop_ps = 0;
  uint64_t loop_frames = 0;
  unsigned e = entry;
  do {
    const uint64_t count = std::max<uint64_t>(plan.entries[e].packet_count, 1);
    loop_frames += count;
    loop_ps += (unsigned __int128)count * run.facts[e].wire_ps;
    e = plan.Next(e);
  } while (e != entry);
  run.loop_known = loop_ps <= kLongestLoopPs;
  run.loop_entry = entry;
  run.loop_frames = loop_frames;
  run.loop_ps = uint64_t(std::min(loop_ps, kLongestLoopPs));
}

void ModelTrafficEngine::StartRun(int port, uint64_t frame_count) {
  if (!ValidPort(port)) return;
  std::vector<int> ended;
  {
    std::lock_guard lock(mutex_);
    const TimePoint now = wiring_.now();
    Evaluate(now, &ended);
    Run& run = runs_[size_t(port)];
    run = Run{};
    run.plan = std::make_shared<const RunPlan>(wiring_.load_plan ? wiring_.load_plan(port) : RunPlan{});
    PrepareRun(run, wiring_.speed_mbps ? wiring_.speed_mbps(port) : 1000);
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
        if (probe.loop_known && probe.entry == probe.loop_entry && probe.sent_in_entry == 0) {
          const uint64_t loops = left / probe.loop_frames;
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
        probe.sent_in_entry = 0;
        probe.entry = probe.plan->Next(probe.entry);
      }
      if (probe.busy_ps != kNever) run.end_ps = probe.busy_ps;
    }
    // The switch's buffer toward the receiving port is empty at the start.
    egress_[size_t(1 - port)].credit = (uint64_t(model_.buffer_frames) + 1) * kPsPerSecond;
  }
  NotifyEnded(ended);
}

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

void ModelTrafficEngine::StopRun(int port) {
  ChangeRun(port, [](Run& run, TimePoint) { run = Run{}; });
}

void ModelTrafficEngine::PauseRun(int port) {
  ChangeRun(port, [this](Run& run, TimePoint now) {
    if (run.state != RunState::Running) return;
    run.elapsed_ps += ToPs(now - run.mark);
    run.mark = now;
    run.state = RunState::Paused;
  });
}

void ModelTrafficEngine::ResumeRun(int port) {
  ChangeRun(port, [](Run& run, TimePoint now) {
    if (run.state != RunState::Paused) return;
    run.mark = now;
    run.state = RunState::Running;
  });
}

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

std::optional<TrafficEngine::TimePoint> ModelTrafficEngine::EndTime(const Run& run) const {
  if (!run.counted || !run.end_ps) return std::nullopt;
  return AtRunTime(run, *run.end_ps);
}

TrafficEngine::TimePoint ModelTrafficEngine::AtRunTime(const Run& run, uint64_t ps) const {
  // Rounded up, so that the counters at that time include the frame.
  const uint64_t ahead = ps > run.elapsed_ps ? ps - run.elapsed_ps : 0;
  return run.mark + std::chrono::nanoseconds((ahead + kPsPerNs - 1) / kPsPerNs);
}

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
    at = std::min(now, at + kModelSlice);
    for (int port = 0; port < kPortCount; ++port) AdvancePort(port, at, ended);
  }
  evaluated_until_ = now;
}

void ModelTrafficEngine::AdvancePort(int port, TimePoint until, std::vector<int>* ended) {
  Run& run = runs_[size_t(port)];
  if (run.state != RunState::Running || until <= run.mark) return;
  const uint64_t target_ps = run.elapsed_ps + ToPs(until - run.mark);
  uint64_t left = run.counted ? run.frame_count - run.frames_sent : kNever;
  const RunPlan& plan = *run.plan;
  while (left > 0 && run.busy_ps < target_ps) {
    if (run.loop_known && run.entry == run.loop_entry && run.sent_in_entry == 0) {
      const uint64_t loops = std::min((target_ps - run.busy_ps) / run.loop_ps, left / run.loop_frames);
      if (loops > 0) {
        // Whole loops at once, one stretch per entry.
        unsigned e = run.loop_entry;
        uint64_t start = run.busy_ps;
        do {
          const uint64_t count = loops * std::max<uint64_t>(plan.entries[e].packet_count, 1);
          const uint64_t end = start + count * run.facts[e].wire_ps;
          Deliver(port, e, count, start, end);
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
    const uint64_t n = std::min({per_entry - run.sent_in_entry, (target_ps - run.busy_ps) / wire, left});
    if (n == 0) break;
    Deliver(port, e, n, run.busy_ps, run.busy_ps + n * wire);
    run.busy_ps += n * wire;
    run.frames_sent += n;
    left -= n;
    run.sent_in_entry += n;
    if (run.sent_in_entry == per_entry) {
      run.entry = plan.Next(e);
      run.sent_in_entry = 0;
    }
  }
  if (run.counted && run.frames_sent >= run.frame_count) {
    run = Run{};
    ended->push_back(port);
  }
}

void ModelTrafficEngine::Deliver(int port, unsigned entry_index, uint64_t count, uint64_t start_ps, uint64_t end_ps) {
  Run& run = runs_[size_t(port)];
  const TxEntry& entry = run.plan->entries[entry_index];
  const EntryFacts& facts = run.facts[entry_index];
  const TimePoint at = AtRunTime(run, end_ps);
  if (PortCounters* counters = wiring_.counters[size_t(port)]) counters->CountTransmitted(entry.stream, entry.length, count);

  SwitchPortStatistics& stats = statistics_[size_t(port)];
  stats.received += count;
  const ErrorFilters& filters = model_.filters;
  const size_t with_fcs = size_t(entry.length) + kFcsBytes;
  const bool undersize = with_fcs < kMinFrameWithFcs;
  const bool oversize = with_fcs > (facts.vlan_tagged ? kMaxTaggedFrameWithFcs : kMaxFrameWithFcs);
  const bool filtered = (entry.error == FrameError::Crc && filters.crc) ||
                        (entry.error == FrameError::Alignment && filters.alignment) ||
                        (entry.error == FrameError::Dribble && filters.dribble) ||
                        (undersize && filters.undersize) || (oversize && filters.oversize);
  if (filtered) {
    stats.filtered_errors += count;
    return;
  }
  // Only sound frames teach the switch an address (a dribble frame's FCS
  // is good).
  const bool sound = !undersize && !oversize && (entry.error == FrameError::None || entry.error == FrameError::Dribble);
  if (sound) table_.Learn(facts.source, port, at);
  const int other = 1 - port;
  bool flooded = IsGroupAddress(facts.destination);
  if (!flooded) {
    const std::optional<int> learned = table_.Lookup(facts.destination, at);
    if (learned == port) {
      stats.filtered_local += count;
      return;
    }
    flooded = !learned;
  }

  // Credit earned while these frames arrived, plus what the buffer saved
  // from before; what is left over is kept only up to the buffer's size.
  const auto limit = [&](uint64_t& credit_ps, uint64_t fps, uint64_t frames) {
    const unsigned __int128 cap = (unsigned __int128)(uint64_t(model_.buffer_frames) + 1) * kPsPerSecond;
    const unsigned __int128 credit = credit_ps + (unsigned __int128)fps * (end_ps - start_ps);
    const uint64_t passed = uint64_t(std::min<unsigned __int128>(frames, credit / kPsPerSecond));
    credit_ps = uint64_t(std::min(credit - (unsigned __int128)passed * kPsPerSecond, cap));
    return passed;
  };
  uint64_t delivered = count;
  Egress& egress = egress_[size_t(other)];
  if (model_.capacity_fps > 0) delivered = limit(egress.credit, model_.capacity_fps, delivered);
  if (model_.broadcast_capacity_fps > 0 && IsGroupAddress(facts.destination))
    delivered = limit(egress.group_credit, model_.broadcast_capacity_fps, delivered);
  stats.lost_capacity += count - delivered;
  stats.forwarded += delivered;
  if (flooded) stats.flooded += delivered;
  if (delivered == 0) return;

  Egress& out = egress_[size_t(other)];
  uint64_t& rx_sequence = out.sequences[entry.stream];
  ReceivedFrame frame;
  frame.length = entry.length;
  frame.vlan_tagged = facts.vlan_tagged;
  frame.has_signature = facts.signed_frame;
  frame.error = facts.signed_frame ? entry.error : FrameError::None;
  frame.stream = entry.stream;
  frame.sequence = rx_sequence;
  rx_sequence += delivered;
  const uint64_t latency_sum = latency_.Sum(out.delivered, delivered);
  const uint64_t latency_max = latency_.Max(out.delivered, delivered);
  out.delivered += delivered;
  if (PortCounters* counters = wiring_.counters[size_t(other)]) {
    counters->CountReceived(frame, delivered, latency_sum, latency_max, at);
  }
}

void ModelTrafficEngine::NotifyEnded(const std::vector<int>& ended) {
  if (!wiring_.on_run_end) return;
  for (int port : ended) wiring_.on_run_end(port);
}

}  // namespace zemu
