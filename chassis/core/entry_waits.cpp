#include "entry_waits.h"

#include <algorithm>

namespace zy {

namespace {
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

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
  counted.resize(indices.size(), false);
  size_t remaining = size_t(std::count(counted.begin(), counted.end(), false));
  auto next_pump = Clock::now() + kPumpInterval;
  std::unique_lock lock(lib.mutex);
  for (;;) {
    for (size_t i = 0; i < indices.size(); ++i) {
      if (counted[i] || indices[i] < 0 || indices[i] >= kPortTableSize) continue;
      if (TakeFlag(lib.table.entries[indices[i]], flag)) {
        counted[i] = true;
        --remaining;
      }
    }
    if (remaining == 0) return EntryWaitEnd::kAll;
    if (options.end_on_stop && lib.stop) return EntryWaitEnd::kStopped;
    if (options.end_on_link_loss && !lib.link_up) return EntryWaitEnd::kLinkLost;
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

}  // namespace zy
