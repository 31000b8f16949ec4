// The tester's 32-bit register space as the emulator models it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace zemu {

struct RegisterWrite {
  uint32_t address;
  uint32_t value;
  friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

// Thread-safe. Registers read as 0 until written. A hook on an address range
// replaces plain storage for that range (hooks are called with the lock
// released, so a hook may read or write other registers).
class RegisterFile {
 public:
  using ReadHook = std::function<uint32_t(uint32_t address)>;
  using WriteHook = std::function<void(uint32_t address, uint32_t value)>;
  using Read64Hook = std::function<uint64_t(uint32_t address)>;

  uint32_t Read(uint32_t address);
  void Write(uint32_t address, uint32_t value);  // logged

  // Sets a value without logging it as a write (emulator set-up, tests).
  void Poke(uint32_t address, uint32_t value);
  uint32_t Peek(uint32_t address) const;  // stored value, no hook

  // Hooks on [first, last], inclusive. A later hook wins where ranges overlap.
  void SetReadHook(uint32_t first, uint32_t last, ReadHook hook);
  void SetWriteHook(uint32_t first, uint32_t last, WriteHook hook);

  // A 64-bit counter read (sequential 64-bit command): the 64-bit hook that
  // covers the address, else Read() as the low word with a high word of 0.
  uint64_t Read64(uint32_t address);
  void SetRead64Hook(uint32_t first, uint32_t last, Read64Hook hook);

  std::vector<RegisterWrite> WriteLog() const;
  void ClearWriteLog();

 private:
  // implementation-defined members
  mutable std::mutex mutex_;
  std::map<uint32_t, uint32_t> values_;
  struct ReadRange { uint32_t first, last; ReadHook hook; };
  struct WriteRange { uint32_t first, last; WriteHook hook; };
  std::vector<ReadRange> read_hooks_;
  std::vector<WriteRange> write_hooks_;
  struct Read64Range { uint32_t first, last; Read64Hook hook; };
  std::vector<Read64Range> read64_hooks_;
  std::vector<RegisterWrite> log_;
};

}  // namespace zemu
