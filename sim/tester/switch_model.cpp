/*
 * Describes a simulated switch: it parses filter lists, builds the named profiles, ages and
 * rate-limits learned addresses, and produces repeatable latencies. AddressTable takes the time
 * from its caller and has no lock, so calls on one table must be serialised, Lookup and size
 * included, because both can erase entries. LatencySequence does its work in the constructor and
 * is only read afterwards.
 */
#include "switch_model.h"

#include <algorithm>
#include <sstream>

namespace zemu {

// Starts with everything forwarded, unlike the defaults of ErrorFilters, so an empty text means
// the same as "none". Names must match exactly: a space after a comma or "none" inside a list is
// an unknown name. An empty item, as in "crc,,dribble", fails with an empty *bad.
std::optional<ErrorFilters> ParseErrorFilters(const std::string& text, std::string* bad) {
  ErrorFilters filters{false, false, false, false, false};
  if (text == "none") return filters;
  std::stringstream stream(text);
  std::string name;
  while (std::getline(stream, name, ',')) {
    if (name == "crc") {
      filters.crc = true;
    } else if (name == "alignment") {
      filters.alignment = true;
    } else if (name == "dribble") {
      filters.dribble = true;
    } else if (name == "undersize") {
      filters.undersize = true;
    } else if (name == "oversize") {
      filters.oversize = true;
    } else {
      if (bad) *bad = name;
      return std::nullopt;
    }
  }
  return filters;
}
namespace {

constexpr uint64_t kLine64At1G = 1'488'095;  // 64-byte frames a second

SwitchModel EightyPercent() {
  SwitchModel model;
  // Multiplied before dividing to stay in integers: 1,488,095 * 80 / 100 = 1,190,476, and the 1
  // added makes 1,190,477, so a load of exactly 80 % stays below capacity.
  model.capacity_fps = kLine64At1G * 80 / 100 + 1;
  model.broadcast_capacity_fps = 500'000;
  model.latency = std::chrono::nanoseconds(1200);
  model.link_up_delay = std::chrono::milliseconds(1500);
  return model;
}

std::vector<SwitchProfile> MakeProfiles() {
  SwitchModel lineRate;
  lineRate.capacity_percent = 100;
  // Short, so that the address tests' aging waits stay short in a first run.
  lineRate.aging = std::chrono::seconds(10);
  SwitchModel crcForwarding;
  // Leaves out crc and dribble, so both are forwarded. The dereference needs each name in the
  // literal to be one the parser knows.
  crcForwarding.filters = *ParseErrorFilters("alignment,undersize,oversize");
  SwitchModel overLineRate;
  overLineRate.egress_line_rate = false;
  SwitchModel smallTable = EightyPercent();
  smallTable.learning_rate = 1600;
  smallTable.address_table_size = 1'000;
  smallTable.aging = std::chrono::seconds(7);
  return {{"line-rate", lineRate},
          {"eighty-percent", EightyPercent()},
          {"crc-forwarding", crcForwarding},
          {"over-line-rate", overLineRate},
          {"small-table", smallTable}};
}

}  // namespace

const std::vector<SwitchProfile>& SwitchProfiles() {
  // Built once, on the first call, and kept until the program ends, so references to the list stay
  // valid.
  static const std::vector<SwitchProfile> profiles = MakeProfiles();
  return profiles;
}

std::optional<SwitchModel> SwitchProfileNamed(const std::string& name) {
  for (const SwitchProfile& profile : SwitchProfiles())
    if (name == profile.name) return profile.model;
  return std::nullopt;
}

std::string SwitchProfileNames() {
  std::string names;
  for (const SwitchProfile& profile : SwitchProfiles()) names += (names.empty() ? "" : ", ") + std::string(profile.name);
  return names;
}


// The lowest bit of the first byte is set in multicast and broadcast addresses: 01 and FF match,
// 02 does not.
bool IsGroupAddress(const MacAddress& address) { return address[0] & 0x01; }

AddressTable::AddressTable(uint32_t capacity, std::chrono::seconds aging, uint64_t learning_rate)
    : capacity_(capacity), aging_(aging), learning_rate_(learning_rate) {}

bool AddressTable::Aged(const Entry& entry, TimePoint now) const { return now - entry.last_seen >= aging_; }

void AddressTable::Expire(TimePoint now) {
  // A whole-table sweep only when the oldest entry can have aged: learning
  // runs once for each frame of an address trial, so it has to stay cheap.
  if (!oldest_ || now - *oldest_ < aging_) return;
  ++sweeps_;
  std::erase_if(entries_, [&](const auto& item) { return Aged(item.second, now); });
  // Found anew from the survivors, because a refresh in Learn does not move it. A value that is
  // too early costs a needless sweep; one that is too late would leave aged entries in the table.
  oldest_.reset();
  for (const auto& [address, entry] : entries_)
    if (!oldest_ || entry.last_seen < *oldest_) oldest_ = entry.last_seen;
}

bool AddressTable::Learn(const MacAddress& address, int port, TimePoint now) {
  if (IsGroupAddress(address)) return false;  // never a source a switch learns
  if (auto known = entries_.find(address); known != entries_.end()) {
    if (!Aged(known->second, now)) {
      // A refresh is held back neither by a full table nor by the learning rate.
      known->second = {port, now};
      return true;
    }
    entries_.erase(known);  // forgotten: learned anew below, as any new address
  }
  // Aged entries keep their room until the table is full, then one sweep may free some. The size
  // is checked again because the sweep may have removed nothing.
  if (entries_.size() >= capacity_) Expire(now);
  if (entries_.size() >= capacity_) return false;
  if (learning_rate_ > 0 && last_learned_) {
    // At 1600 addresses a second the interval is 625,000 ns. A new address that comes sooner is
    // refused, not queued, and has to be seen again to be learned.
    const auto interval = std::chrono::nanoseconds(1000000000 / std::max<uint64_t>(learning_rate_, 1));
    if (now - *last_learned_ < interval) return false;
  }
  entries_.emplace(address, Entry{port, now});
  if (!oldest_ || now < *oldest_) oldest_ = now;
  // Moved only by a successful learn, so refused addresses do not put off the next one.
  last_learned_ = now;
  return true;
}

std::optional<int> AddressTable::Lookup(const MacAddress& address, TimePoint now) {
  auto found = entries_.find(address);
  if (found == entries_.end()) return std::nullopt;
  if (Aged(found->second, now)) {
    // Lookup drops an aged entry itself, without a sweep. A hit does not renew last_seen; Learn
    // does that.
    entries_.erase(found);
    return std::nullopt;
  }
  return found->second.port;
}

size_t AddressTable::size(TimePoint now) {
  Expire(now);
  return entries_.size();
}

void AddressTable::Clear() {
  entries_.clear();
  oldest_.reset();
  // Without this the first address after a clear could still be refused by the learning rate.
  last_learned_.reset();
}

LatencySequence::LatencySequence(std::chrono::nanoseconds latency, std::chrono::nanoseconds spread, uint64_t seed) {
  const int64_t base = latency.count();
  const int64_t width = std::max<int64_t>(spread.count(), 0);
  // splitmix64: the same values for the same seed on every host.
  uint64_t state = seed;
  for (unsigned i = 0; i < kPeriod; ++i) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Maps the random value onto -width .. +width: a spread of 100 ns takes it modulo 201, giving
    // 0 to 200, then subtracts 100. The next line stops at 0 when the spread exceeds the latency.
    const int64_t offset = width == 0 ? 0 : int64_t(z % uint64_t(2 * width + 1)) - width;
    values_[i] = uint64_t(std::max<int64_t>(base + offset, 0));
    prefix_[i + 1] = prefix_[i] + values_[i];
    max_ = std::max(max_, values_[i]);
  }
}

uint64_t LatencySequence::PrefixSum(uint64_t frames) const {
  // Whole periods plus the rest: 600 frames are 2 * prefix_[256] + prefix_[88].
  return frames / kPeriod * prefix_[kPeriod] + prefix_[frames % kPeriod];
}

uint64_t LatencySequence::Sum(uint64_t first, uint64_t count) const {
  return PrefixSum(first + count) - PrefixSum(first);
}

uint64_t LatencySequence::Max(uint64_t first, uint64_t count) const {
  // A run of 256 frames or more meets each value of the sequence, so the overall maximum holds; a
  // shorter run is walked, at most 255 steps. An empty run gives 0.
  if (count >= kPeriod) return max_;
  uint64_t highest = 0;
  for (uint64_t k = 0; k < count; ++k) highest = std::max(highest, Latency(first + k));
  return highest;
}

}  // namespace zemu
