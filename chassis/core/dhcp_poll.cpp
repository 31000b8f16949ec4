#include "dhcp_poll.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    std::vector<std::shared_ptr<Runner>> all;
    {
      std::lock_guard life(thread_mutex_);
      Retire();
      all.swap(ended_);
    }
    wake_.notify_all();
    for (auto& r : all)
      if (r->thread.joinable()) r->thread.join();
  }

  // The thread starts with the first poll, not here: a host that never turns
  // the DHCP server function on has no thread of it.
  void Init() {
    std::lock_guard lock(mutex_);
    config_ = DefaultConfig();
    polling_ = false;
  }

  // Tells the thread to end and joins it, but keeps the poll flag: only the
  // stop of the DHCP server function or Init clears it. Joins run without
  // thread_mutex_, and never on a poll thread or inside the host's
  // callback: the host's callback and pump hook may run on the poll thread
  // and call any export, and the thread that a callback runs on may be the
  // one a join waits for. There the thread is only told to end; the next
  // call from elsewhere joins it.
  void Suspend() {
    std::unique_lock life(thread_mutex_);
    Retire();
    wake_.notify_all();
    if (!MayJoinHere()) return;
    JoinEnded(life);
  }

  // Starts the thread again when the poll flag is set, the link is up and
  // none runs (the next connection, or Init_API after a stop).
  void Resume() {
    std::unique_lock life(thread_mutex_);
    StartIfPolling(life, true);
  }

  void HoldStarts() {
    std::lock_guard life(thread_mutex_);
    ++holds_;
  }
  // A start held back meanwhile happens now when the link is up: a connect
  // that came after the termination had closed the link. One that came
  // while the link was still the terminated one waits for the next
  // connection, like the poll flag itself.
  void ReleaseStarts() {
    std::unique_lock life(thread_mutex_);
    if (holds_ > 0) --holds_;
    if (holds_ == 0 && held_back_) {
      held_back_ = false;
      StartIfPolling(life, true);
    }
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
    StartIfPolling(life, false);
  }

  // Waits for a read in progress, so that none follows the stop, but not
  // on a poll thread (the read may be this thread's own, its pump hook
  // calling) nor inside the host's callback (which may run inside that
  // read's wait), and not beyond the read's own time limits.
  void Stop() {
    std::unique_lock lock(mutex_);
    polling_ = false;
    if (!MayJoinHere()) return;
    reads_done_.wait_for(lock, Scaled(kReadLimit), [&] { return reads_ == 0; });
  }

 private:
  struct Runner {
    std::thread thread;
    bool quit = false;  // under mutex_
  };

  static bool MayJoinHere() { return !t_runner && !OnIoThread(); }

  // Under thread_mutex_: the running thread is told to end and left for a join.
  void Retire() {
    if (!current_) return;
    {
      std::lock_guard lock(mutex_);
      current_->quit = true;
    }
    ended_.push_back(std::move(current_));
  }

  // Under `life`: starts a thread when the poll is on and none runs; with
  // `need_link`, only while the link is up. While a termination runs
  // nothing starts (it must leave no thread behind); the start is held
  // back for its end. That is looked at before the running thread: the
  // termination ends the thread that runs now, so a connect that comes
  // after its close and before that end would otherwise find the thread
  // still there and start none. A thread told to end (from its own
  // callback or pump hook too) is not waited for: a new one starts, and
  // the ended one is joined here or by the next call that may join.
  void StartIfPolling(std::unique_lock<std::mutex>& life, bool need_link) {
    {
      std::lock_guard lock(mutex_);
      if (!polling_) return;
    }
    if (holds_ > 0) {
      held_back_ = true;
      return;
    }
    if (current_) return;
    if (need_link && !LinkConnected()) return;
    current_ = std::make_shared<Runner>();
    Runner* runner = current_.get();
    runner->thread = std::thread([this, runner] { Run(runner); });
    if (MayJoinHere() && !ended_.empty()) JoinEnded(life);
  }

  // Under `life`: joins the threads told to end, with the lock released, and
  // waits for other callers' joins, so that no thread told to end outlives
  // this call.
  void JoinEnded(std::unique_lock<std::mutex>& life) {
    std::vector<std::shared_ptr<Runner>> ending;
    ending.swap(ended_);
    ++joins_;
    life.unlock();
    for (auto& r : ending) r->thread.join();
    ending.clear();
    life.lock();
    --joins_;
    joined_.notify_all();
    joined_.wait(life, [&] { return joins_ == 0; });
  }

  void Run(Runner* self) {
    t_runner = self;
    auto last = Clock::now();
    std::unique_lock lock(mutex_);
    while (!self->quit) {
      if (polling_ && Clock::now() - last >= kPollPeriod) {
        last = Clock::now();
        const uint16_t chassis = config_.chassis;
        const uint8_t slot = config_.slot, port = config_.port;
        ++reads_;
        lock.unlock();
        Zy_TqModule_ReadCounterStatistics(chassis, slot, port, 0);
        lock.lock();
        --reads_;
        reads_done_.notify_all();
        continue;
      }
      wake_.wait_for(lock, kPollTick);
    }
  }

  // A counter read: its port's earlier request (2 s), its reply wait (2 s).
  static constexpr auto kReadLimit = std::chrono::milliseconds(5000);

  std::mutex thread_mutex_;  // current_, ended_, holds_, held_back_, joins_
  std::condition_variable joined_;
  std::shared_ptr<Runner> current_;
  std::vector<std::shared_ptr<Runner>> ended_;  // told to end, not yet joined
  int holds_ = 0;           // terminations that run: no thread starts
  bool held_back_ = false;  // a start came while they ran
  int joins_ = 0;           // callers joining ended threads now
  static thread_local Runner* t_runner;  // on a poll thread: its own
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable reads_done_;
  int reads_ = 0;  // counter reads in progress
  DhcpServerConfig config_ = DefaultConfig();
  bool polling_ = false;
};

thread_local DhcpPoll::Runner* DhcpPoll::t_runner = nullptr;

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
