/*
 * Keeps register values in a sparse map and passes accesses to hooks where a range covers the
 * address. Read, Write and Read64 copy the hook out under the mutex and call the copy once the
 * lock is gone, since the mutex is not recursive. A hooked write leaves the stored value alone, so
 * Peek shows it only if the hook itself pokes it.
 */
#include "register_file.h"

#include <utility>

namespace zemu {

namespace {

// The last matching range wins, so a later hook overrides an earlier one.
template <typename Range>
auto FindHook(const std::vector<Range>& ranges, uint32_t address) -> decltype(Range::hook) {
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    // An empty hook is returned too and stops the search, so a later range with an empty hook
    // gives its addresses back to plain storage.
    if (address >= it->first && address <= it->last) return it->hook;
  }
  return {};
}

}  // namespace

uint32_t RegisterFile::Read(uint32_t address) {
  ReadHook hook;
  {
    std::lock_guard lock(mutex_);
    hook = FindHook(read_hooks_, address);
    if (!hook) {
      auto it = values_.find(address);
      return it == values_.end() ? 0 : it->second;
    }
  }
  return hook(address);
}

void RegisterFile::Write(uint32_t address, uint32_t value) {
  WriteHook hook;
  {
    std::lock_guard lock(mutex_);
    // Logged before the hook runs, so writes the hook makes itself come after this one in the log.
    log_.push_back({address, value});
    hook = FindHook(write_hooks_, address);
    if (!hook) {
      values_[address] = value;
      return;
    }
  }
  hook(address, value);
}

void RegisterFile::Poke(uint32_t address, uint32_t value) {
  std::lock_guard lock(mutex_);
  values_[address] = value;
}

uint32_t RegisterFile::Peek(uint32_t address) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(address);
  return it == values_.end() ? 0 : it->second;
}

void RegisterFile::SetReadHook(uint32_t first, uint32_t last, ReadHook hook) {
  std::lock_guard lock(mutex_);
  read_hooks_.push_back({first, last, std::move(hook)});
}

void RegisterFile::SetWriteHook(uint32_t first, uint32_t last, WriteHook hook) {
  std::lock_guard lock(mutex_);
  write_hooks_.push_back({first, last, std::move(hook)});
}

uint64_t RegisterFile::Read64(uint32_t address) {
  Read64Hook hook;
  {
    std::lock_guard lock(mutex_);
    hook = FindHook(read64_hooks_, address);
  }
  if (hook) return hook(address);
  // Read locks the mutex again, so this has to stay outside the block above.
  return Read(address);
}

void RegisterFile::SetRead64Hook(uint32_t first, uint32_t last, Read64Hook hook) {
  std::lock_guard lock(mutex_);
  read64_hooks_.push_back({first, last, std::move(hook)});
}

std::vector<RegisterWrite> RegisterFile::WriteLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void RegisterFile::ClearWriteLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

}  // namespace zemu
