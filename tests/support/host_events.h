// Records what the tester library hands to the host callback, for tests.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct HostEvent {
  std::vector<uint8_t> frame;
  uint32_t seconds = 0, microseconds = 0;

  bool is_event() const { return frame.size() >= 16 && frame[12] == 0x04 && frame[13] == 0xFF; }
  uint16_t type() const { return uint16_t(frame[14] << 8 | frame[15]); }
  // Little-endian payload fields.
  uint16_t U16(size_t at) const { return uint16_t(frame[at] | frame[at + 1] << 8); }
  uint32_t U32(size_t at) const {
    return frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16 | uint32_t(frame[at + 3]) << 24;
  }
};

class HostEvents {
 public:
  // The host callback to register with the library.
  static void Record(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds) {
    auto& self = Instance();
    std::lock_guard lock(self.mutex_);
    self.events_.push_back({std::vector<uint8_t>(frame, frame + length), seconds, microseconds});
  }

  static void Clear() {
    std::lock_guard lock(Instance().mutex_);
    Instance().events_.clear();
  }

  static std::vector<HostEvent> All() {
    std::lock_guard lock(Instance().mutex_);
    return Instance().events_;
  }

  // Event frames of one type, in arrival order.
  static std::vector<HostEvent> OfType(uint16_t type) {
    std::vector<HostEvent> out;
    for (auto& e : All())
      if (e.is_event() && e.type() == type) out.push_back(std::move(e));
    return out;
  }

  // The first event of `type` that satisfies `match`, waiting up to `limit`.
  static std::optional<HostEvent> WaitFor(uint16_t type, std::function<bool(const HostEvent&)> match = {},
                                          std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      for (const auto& e : OfType(type))
        if (!match || match(e)) return e;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
  }

 private:
  static HostEvents& Instance() {
    static HostEvents events;
    return events;
  }
  std::mutex mutex_;
  std::vector<HostEvent> events_;
};

// Threads of this process, to see that the library joined its own.
inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The kernel ids of this process's threads.
inline std::set<int> ThreadIds() {
  std::set<int> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ids.insert(std::stoi(e->d_name));
    closedir(d);
  }
  return ids;
}

// The threads that are not among `before`, once those that were joined have
// left. pthread_join returns when the thread has cleared its id, while the
// kernel is still finishing its exit: for a moment the thread is still listed
// (longer on a loaded machine). Waits up to `limit` for such threads to go;
// a thread that still runs then stays in the answer.
inline std::set<int> ThreadsBeyond(const std::set<int>& before,
                                   std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::set<int> extra;
    for (int id : ThreadIds())
      if (!before.count(id)) extra.insert(id);
    if (extra.empty() || std::chrono::steady_clock::now() >= end) return extra;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace testsupport
