// The switch a model-mode emulator pretends to be cabled to: what it
// forwards, filters, learns and how late it delivers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zemu {

using MacAddress = std::array<uint8_t, 6>;

// Frames a switch may drop instead of forwarding. Store-and-forward
// switches drop the first four and pass dribble frames (their FCS is good).
struct ErrorFilters {
  bool crc = true;
  bool alignment = true;
  bool dribble = false;
  bool undersize = true;
  bool oversize = true;
  friend bool operator==(const ErrorFilters&, const ErrorFilters&) = default;
};

// "crc,alignment,dribble,undersize,oversize" (any subset, or "none"): the
// listed kinds are filtered, the others forwarded. nullopt for an unknown
// name, with it in *bad.
std::optional<ErrorFilters> ParseErrorFilters(const std::string& text, std::string* bad = nullptr);

struct SwitchModel {
  // Frames per second the switch forwards out of each port; 0 = unlimited.
  uint64_t capacity_fps = 0;
  // Instead, when above 0: a share of the egress port's line rate for each
  // frame's size, in percent.
  double capacity_percent = 0;
  // Group-addressed (broadcast, multicast) frames per second it forwards
  // out of each port, within `capacity_fps`; 0 = no limit of their own.
  uint64_t broadcast_capacity_fps = 0;
  // Frames it can hold for an egress port while the port is busy: the
  // burst it absorbs above capacity.
  uint32_t buffer_frames = 64;
  uint32_t address_table_size = 8192;
  std::chrono::seconds aging{300};
  // New addresses learned per second; 0 = as fast as they come.
  uint64_t learning_rate = 0;
  // A compliant switch sends no faster than its egress port's line rate
  // (standard gap): frames that come in faster, with shorter gaps, fill its
  // buffer and the excess is dropped. False models one that passes them on
  // at the pace they came, faster than the line.
  bool egress_line_rate = true;
  // After a port's link comes up or is set up anew, the switch reports it
  // up only this much later.
  std::chrono::milliseconds link_up_delay{0};
  ErrorFilters filters;
  std::chrono::nanoseconds latency{2000};
  // Each frame's latency lies within latency ± spread, from a fixed
  // pseudo-random sequence drawn from `seed`.
  std::chrono::nanoseconds spread{0};
  uint64_t seed = 1;
};

// Named switches of known properties, so that tests, scripts and the
// README speak of the same ones:
//   line-rate       forwards every size at line rate, 8192 addresses
//                   forgotten after 10 s
//   eighty-percent  80 % of the 64-byte line rate, 500,000 broadcasts/s,
//                   1.2 us latency, links up 1.5 s after set-up
//   crc-forwarding  no capacity limit but the line; passes CRC-errored frames
//   over-line-rate  passes frames on faster than its egress line rate
//   small-table     eighty-percent that learns 1,600 addresses/s into a table
//                   of 1,000 and forgets them after 7 s
struct SwitchProfile {
  const char* name;
  SwitchModel model;
};
const std::vector<SwitchProfile>& SwitchProfiles();
std::optional<SwitchModel> SwitchProfileNamed(const std::string& name);
// "line-rate, eighty-percent, ...": for usage texts.
std::string SwitchProfileNames();

// The switch's address table: which port a source address was last seen
// on, forgotten after the aging time.
class AddressTable {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  AddressTable(uint32_t capacity, std::chrono::seconds aging, uint64_t learning_rate);

  // A frame from `address` arrived on `port` at `now`: refreshes a known
  // address (moving it when it moved), learns a new one when the table has
  // room and the learning rate allows. False when the address stays unknown.
  bool Learn(const MacAddress& address, int port, TimePoint now);
  // The port `address` was learned on; nullopt when unknown or aged out.
  std::optional<int> Lookup(const MacAddress& address, TimePoint now);

  size_t size(TimePoint now);
  void Clear();
  // Whole-table sweeps for aged entries so far. An address trial learns
  // once per frame on the emulator's command thread: a sweep each time
  // would keep commands from their answers for seconds on a full table.
  uint64_t sweeps() const { return sweeps_; }

 private:
  struct Entry {
    int port;
    TimePoint last_seen;
  };
  bool Aged(const Entry& entry, TimePoint now) const;
  void Expire(TimePoint now);

  const uint32_t capacity_;
  const std::chrono::seconds aging_;
  const uint64_t learning_rate_;
  std::map<MacAddress, Entry> entries_;
  // No entry was last seen before this: the table needs no sweep until then
  // plus the aging time.
  std::optional<TimePoint> oldest_;
  std::optional<TimePoint> last_learned_;
  uint64_t sweeps_ = 0;
};

// Per-frame latencies from a fixed sequence: frame k (counted from 0 on
// each egress port) waits Latency(k). Sums and maxima over any run of
// frames cost no per-frame work.
class LatencySequence {
 public:
  static constexpr unsigned kPeriod = 256;

  LatencySequence(std::chrono::nanoseconds latency, std::chrono::nanoseconds spread, uint64_t seed);

  uint64_t Latency(uint64_t frame) const { return values_[frame % kPeriod]; }
  // Of frames first .. first + count - 1.
  uint64_t Sum(uint64_t first, uint64_t count) const;
  uint64_t Max(uint64_t first, uint64_t count) const;

 private:
  uint64_t PrefixSum(uint64_t frames) const;  // of frames 0 .. frames - 1
  std::array<uint64_t, kPeriod> values_{};
  std::array<uint64_t, kPeriod + 1> prefix_{};
  uint64_t max_ = 0;
};

bool IsGroupAddress(const MacAddress& address);

}  // namespace zemu
