#include "dhcp_poll.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "ZyAPI.h"
#include "library.h"

namespace zy {
namespace {

constexpr int kPoolEntries = 254, kPoolEntrySize = 13;

struct DhcpServerConfig {
  uint16_t chassis = 0;
  uint8_t slot = 2;
  uint8_t port = 1;
  uint8_t mode = 1;
  uint8_t server_address[4] = {10, 0, 0, 1};
  uint8_t address_mask[4] = {255, 255, 255, 0};
  uint8_t pool[kPoolEntries][kPoolEntrySize] = {};
};

DhcpServerConfig DefaultConfig() {
  DhcpServerConfig c;
  for (int k = 0; k < kPoolEntries; ++k) {
    const uint8_t entry[kPoolEntrySize] = {0x02, 0x5E, 0xC1, 0x00, 0x02, uint8_t(k), 10, 0, 0, uint8_t(k + 2), 0, 0, 0};
    std::memcpy(c.pool[k], entry, kPoolEntrySize);
  }
  return c;
}

// Record offsets (little-endian, as the caller lays it out).
constexpr size_t kRecChassis = 12, kRecSlot = 14, kRecPort = 15, kRecMode = 16, kRecServer = 17, kRecMask = 21,
                 kRecPool = 25;
static_assert(kRecPool + kPoolEntries * kPoolEntrySize == 3327, "the pool ends before the last, unread byte");

constexpr auto kPollPeriod = std::chrono::milliseconds(1000);
constexpr auto kPollTick = std::chrono::milliseconds(100);

class DhcpPoll {
 public:
  ~DhcpPoll() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The thread starts with the first poll, not here: a host that never turns
  // the DHCP server function on has no thread of it.
  void Init() {
    std::lock_guard lock(mutex_);
    config_ = DefaultConfig();
    polling_ = false;
  }

  // Ends and joins the thread. The join runs outside thread_mutex_: the
  // host's callback may run on the poll thread and call an export that
  // takes it (Init_API, StartDHCPServer). On the poll thread itself (a
  // termination from its callback) the thread is told to end once the
  // callback returns, and a later call joins it.
  void Suspend() {
    std::unique_lock life(thread_mutex_);
    if (t_on_poll_thread) {
      std::lock_guard lock(mutex_);
      quit_ = true;
      return;
    }
    joined_.wait(life, [&] { return !joining_; });
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    JoinOutside(life);
  }

  void Resume() {
    std::unique_lock life(thread_mutex_);
    StartIfPolling(life);
  }

  void HoldStarts() {
    std::lock_guard life(thread_mutex_);
    ++holds_;
  }
  void ReleaseStarts() {
    std::lock_guard life(thread_mutex_);
    if (holds_ > 0) --holds_;
  }

  void Configure(const uint8_t* record) {
    std::lock_guard lock(mutex_);
    config_.chassis = uint16_t(record[kRecChassis] | record[kRecChassis + 1] << 8);
    config_.slot = record[kRecSlot];
    config_.port = record[kRecPort];
    config_.mode = record[kRecMode];
    std::memcpy(config_.server_address, record + kRecServer, 4);
    std::memcpy(config_.address_mask, record + kRecMask, 4);
    std::memcpy(config_.pool, record + kRecPool, sizeof config_.pool);
  }

  // Starts the thread unless it runs (also after a termination).
  void Start(uint16_t chassis, uint8_t slot, uint8_t port) {
    std::unique_lock life(thread_mutex_);
    {
      std::lock_guard lock(mutex_);
      config_.chassis = chassis;
      config_.slot = slot;
      config_.port = port;
      polling_ = true;
    }
    StartIfPolling(life);
  }

  // Waits for a read in progress, so that none follows; on the I/O thread
  // (a message callback) it cannot wait for that read's reply.
  void Stop() {
    if (OnIoThread()) {
      std::lock_guard lock(mutex_);
      polling_ = false;
      return;
    }
    std::lock_guard read(read_mutex_);
    std::lock_guard lock(mutex_);
    polling_ = false;
  }

 private:
  // Under `life`: starts the thread when the poll is on and none runs. While
  // a termination runs or joins the thread nothing starts (the termination
  // must leave no thread behind); a thread told to end from its own callback is
  // kept on when that callback turns the poll on again, and is joined
  // before a new one starts when another thread does.
  void StartIfPolling(std::unique_lock<std::mutex>& life) {
    if (joining_ || holds_ > 0) return;
    if (thread_.joinable()) {
      std::unique_lock lock(mutex_);
      if (!quit_) return;
      if (t_on_poll_thread) {
        quit_ = !polling_;
        return;
      }
      lock.unlock();
      JoinOutside(life);
      if (joining_ || thread_.joinable()) return;
    }
    std::lock_guard lock(mutex_);
    if (polling_) thread_ = std::thread([this] { Run(); });
  }

  // Under `life`, with quit_ set: joins the thread with the lock released.
  void JoinOutside(std::unique_lock<std::mutex>& life) {
    std::thread ending = std::move(thread_);
    joining_ = true;
    life.unlock();
    ending.join();
    life.lock();
    joining_ = false;
    {
      std::lock_guard lock(mutex_);
      quit_ = false;
    }
    joined_.notify_all();
  }

  void Run() {
    t_on_poll_thread = true;
    auto last = Clock::now();
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (Clock::now() - last >= kPollPeriod) {
        last = Clock::now();
        if (polling_) {
          lock.unlock();
          {
            std::lock_guard read(read_mutex_);
            uint16_t chassis = 0;
            uint8_t slot = 0, port = 0;
            bool still = false;
            {
              std::lock_guard again(mutex_);
              still = polling_ && !quit_;
              chassis = config_.chassis, slot = config_.slot, port = config_.port;
            }
            if (still) Zy_TqModule_ReadCounterStatistics(chassis, slot, port, 0);
          }
          lock.lock();
          continue;
        }
      }
      wake_.wait_for(lock, kPollTick);
    }
  }

  std::mutex thread_mutex_;  // thread_ and joining_
  std::condition_variable joined_;
  bool joining_ = false;  // a Suspend joins the thread, outside thread_mutex_
  int holds_ = 0;         // terminations that run: no thread starts
  static thread_local bool t_on_poll_thread;
  std::mutex mutex_;
  std::mutex read_mutex_;  // held while a read is in progress
  std::condition_variable wake_;
  DhcpServerConfig config_ = DefaultConfig();
  bool polling_ = false;
  bool quit_ = false;
  std::thread thread_;
};

thread_local bool DhcpPoll::t_on_poll_thread = false;

DhcpPoll& Poll() {
  static DhcpPoll poll;
  return poll;
}

}  // namespace

void InitDhcpServer() { Poll().Init(); }
void SuspendDhcpPoll() { Poll().Suspend(); }
void ResumeDhcpPoll() { Poll().Resume(); }
void HoldDhcpPollStarts() { Poll().HoldStarts(); }
void ReleaseDhcpPollStarts() { Poll().ReleaseStarts(); }

}  // namespace zy

using namespace zy;

extern "C" {

ZYAPI_EXPORT int Zy_SYS_SstDHCPServerConfig(ZyDhcpServerConfigRecord record) {
  Poll().Configure(record.bytes);
  return 1;
}

ZYAPI_EXPORT int Zy_SYS_StartDHCPServer(uint16_t chassis, uint8_t slot, uint8_t port) {
  Poll().Start(chassis, slot, port);
  return 1;
}

ZYAPI_EXPORT void Zy_SYS_StopDHCPServer(void) { Poll().Stop(); }

}  // extern "C"
