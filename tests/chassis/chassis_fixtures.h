// Byte fixtures of server messages and a recorder of the host callback.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "ZyAPI.h"

namespace chassis_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& m, size_t at, uint16_t v) {
  m[at] = uint8_t(v >> 8);
  m[at + 1] = uint8_t(v);
}
inline void Put32(Bytes& m, size_t at, uint32_t v) {
  Put16(m, at, uint16_t(v >> 16));
  Put16(m, at + 2, uint16_t(v));
}

// The callback's messages are those of the whole read, but that a notice
// may come at its fields, or with part of its padding: the connection took
// it as soon as its fields had come.
inline bool SameButNoticePadding(const std::vector<Bytes>& got, const std::vector<Bytes>& whole) {
  if (got.size() != whole.size()) return false;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == whole[i]) continue;
    const uint16_t code = whole[i].size() >= 2 ? uint16_t(whole[i][0] << 8 | whole[i][1]) : 0;
    const size_t fields = code == 0x0300 ? 24 : code == 0x80F9 ? 25 : code == 0x0E00 || code == 0x0093 ? 28 : 0;
    if (fields == 0 || got[i].size() < fields || got[i].size() > whole[i].size() ||
        !std::equal(got[i].begin(), got[i].end(), whole[i].begin()))
      return false;
  }
  return true;
}

// A server message: code, card type and port address in the header.
inline Bytes Message(uint16_t code, uint16_t card, uint16_t chassis, uint8_t slot, uint8_t port, size_t size = 60) {
  Bytes m(size, 0);
  if (size >= 2) Put16(m, 0, code);
  if (size >= 10) Put16(m, 8, card);
  if (size >= 22) Put16(m, 20, chassis);
  if (size >= 23) m[22] = slot;
  if (size >= 24) m[23] = port;
  return m;
}

struct Port {
  uint16_t chassis;
  uint8_t slot, port, card, lock;
};

// Port list 0x80FE for client `client_id`; `count` overrides the count field.
inline Bytes PortList(const std::vector<Port>& ports, uint16_t client_id, int count = -1) {
  Bytes m(22 + 6 * ports.size(), 0);
  Put16(m, 0, 0x80FE);
  Put16(m, 2, client_id);
  Put16(m, 20, uint16_t(count < 0 ? ports.size() : size_t(count)));
  for (size_t i = 0; i < ports.size(); ++i) {
    Put16(m, 22 + 6 * i, ports[i].chassis);
    m[24 + 6 * i] = ports[i].slot;
    m[25 + 6 * i] = ports[i].port;
    m[26 + 6 * i] = ports[i].card;
    m[27 + 6 * i] = ports[i].lock;
  }
  return m;
}

// Every message the host callback was given (copied during the call).
class CallbackRecorder {
 public:
  static CallbackRecorder& Instance() {
    static CallbackRecorder recorder;
    return recorder;
  }
  static void Callback(unsigned char* message, unsigned int length) {
    auto& r = Instance();
    std::lock_guard lock(r.mutex_);
    if (message == nullptr) ++r.null_pointers_;
    r.messages_.emplace_back(message ? Bytes(message, message + length) : Bytes());
    r.changed_.notify_all();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    null_pointers_ = 0;
  }
  std::vector<Bytes> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Whether a message so far meets `pred`, newest first: no copy of what a
  // long run recorded.
  template <class Pred>
  bool AnyRecent(Pred pred) {
    std::lock_guard lock(mutex_);
    return std::any_of(messages_.rbegin(), messages_.rend(), pred);
  }
  int null_pointers() {
    std::lock_guard lock(mutex_);
    return null_pointers_;
  }
  template <class Pred>
  bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(messages_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> messages_;
  int null_pointers_ = 0;
};

}  // namespace chassis_test
