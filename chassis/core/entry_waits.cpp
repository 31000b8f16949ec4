/*
 * Waits on per-port flags in the library's shared table, which lib.mutex guards. WaitForEntries
 * consumes each flag as it counts it and sleeps on lib.changed between scans, dropping the lock to
 * run the message pump. CheckTransmitEnds builds on it for transmit ends: zero seconds is a single
 * look, anything else a wait whose partial result is put back on failure.
 */
#include "entry_waits.h"

#include <algorithm>

namespace zy {

namespace {
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// Test and clear are separate steps, so the caller must hold lib.mutex.
bool TakeFlag(PortEntry& e, EntryFlag flag) {
  bool* f = flag == EntryFlag::kLock ? &e.lock_set : flag == EntryFlag::kReply ? &e.reply_set : &e.transmit_end_set;
  if (!*f) return false;
  *f = false;
  return true;
}
}  // namespace

EntryWaitEnd WaitForEntries(const std::vector<int>& indices, EntryFlag flag, Clock::time_point deadline,
                            EntryWaitOptions options, std::vector<bool>* carried) {
  if (OnIoThread()) return EntryWaitEnd::kLinkLost;
  Library& lib = Lib();
  std::vector<bool> own;
  std::vector<bool>& counted = carried ? *carried : own;
  // Entries counted by an earlier wait stay true and are not awaited again; only new places start
  // as false.
  counted.resize(indices.size(), false);
  size_t remaining = size_t(std::count(counted.begin(), counted.end(), false));
  auto next_pump = Clock::now() + kPumpInterval;
  // Replies to requests sent on a link that is replaced meanwhile never come.
  const uint64_t link_of_requests = LinkGeneration();
  std::unique_lock lock(lib.mutex);
  std::vector<uint32_t> listing(indices.size());
  // An index outside the table is never counted, so a list holding one cannot end in kAll.
  for (size_t i = 0; i < indices.size(); ++i)
    if (indices[i] >= 0 && indices[i] < kPortTableSize) listing[i] = lib.table.entries[indices[i]].listing;
  for (;;) {
    // Flags are scanned before the end conditions, so a deadline already past still gets one look,
    // and a last flag arriving together with a stop gives kAll.
    for (size_t i = 0; i < indices.size(); ++i) {
      if (counted[i] || indices[i] < 0 || indices[i] >= kPortTableSize) continue;
      if (lib.table.entries[indices[i]].listing != listing[i]) return EntryWaitEnd::kPortGone;
      if (TakeFlag(lib.table.entries[indices[i]], flag)) {
        counted[i] = true;
        --remaining;
      }
    }
    if (remaining == 0) return EntryWaitEnd::kAll;
    if (options.end_on_stop && lib.stop) return EntryWaitEnd::kStopped;
    if (options.end_on_link_loss &&
        (!lib.link_up || (flag == EntryFlag::kReply && LinkGeneration() != link_of_requests)))
      return EntryWaitEnd::kLinkLost;
    if (Clock::now() >= deadline) return EntryWaitEnd::kDeadline;
    lib.changed.wait_until(lock, std::min(deadline, next_pump));
    if (Clock::now() >= next_pump) {
      lock.unlock();
      PumpMessages();
      lock.lock();
      next_pump = Clock::now() + kPumpInterval;
    }
  }
}

namespace {
bool Listed(int index) { return index >= 0 && index < kPortTableSize; }

// `seconds` (scaled) from now; beyond a century it is as good as never.
Clock::time_point DeadlineAfter(uint32_t seconds) {
  const Clock::duration second = Scaled(std::chrono::milliseconds(1000));
  const Clock::duration century = std::chrono::hours(24 * 365 * 100);
  // Capping before multiplying keeps the product within a century. With an unscaled second the
  // limit is 3,153,600,000, so 4,294,967,295 seconds becomes a century.
  const auto limit = second.count() > 0 ? century / second : 0;
  return Clock::now() + (int64_t(seconds) >= limit ? century : second * int64_t(seconds));
}
}  // namespace

int CheckTransmitEnds(const ChosenEntries& chosen, uint32_t seconds) {
  const std::vector<int>& indices = chosen.entries;
  const std::vector<uint32_t>& listing = chosen.listings;
  if (indices.empty() || OnIoThread()) return 0;
  Library& lib = Lib();
  const auto still_listed = [&](size_t k) {
    return Listed(indices[k]) && lib.table.entries[indices[k]].listing == listing[k];
  };
  if (seconds == 0) {
    // A look: all pending are taken, otherwise none.
    std::lock_guard lock(lib.mutex);
    // Every entry is checked before one is cleared, under the same lock, so a 0 leaves all flags
    // as they were.
    for (size_t k = 0; k < indices.size(); ++k)
      if (!still_listed(k) || !lib.table.entries[indices[k]].transmit_end_set) return 0;
    for (int i : indices) lib.table.entries[i].transmit_end_set = false;
    return 1;
  }
  if (IsStopRequested()) return 0;
  std::vector<bool> counted;
  if (WaitForEntries(indices, EntryFlag::kTransmitEnd, DeadlineAfter(seconds), {}, &counted) == EntryWaitEnd::kAll)
    return 1;
  // A 0 takes no notice: the ends counted so far stay pending for the next call.
  std::lock_guard lock(lib.mutex);
  // An entry relisted or no longer in use is skipped, so a new port does not inherit the old one's
  // transmit end.
  for (size_t k = 0; k < indices.size(); ++k)
    if (counted[k] && still_listed(k) && lib.table.entries[indices[k]].in_use)
      lib.table.entries[indices[k]].transmit_end_set = true;
  return 0;
}

}  // namespace zy
