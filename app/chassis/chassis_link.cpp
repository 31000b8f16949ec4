/*
 * Carries calls and messages between the GUI thread and the chassis library. Library messages
 * enter through a static callback, which updates the lock confirmations at once and queues a copy
 * for the GUI thread, where it is parsed and emitted as a signal. Lock and unlock calls run on
 * worker threads kept in a list, and each worker is joined at a later start, count or shutdown. A
 * stop flag with its own mutex cuts short the pause that follows a refused lock.
 */
#include "chassis_link.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ZyAPI.h"
#include "run_waits.h"
#include "waits.h"

namespace chassis {

namespace {
constexpr int kLockFailedPauseMs = 2800;
}  // namespace

void RequireGuiThread(const char* where) {
  if (!OnGuiThread()) {
    std::fprintf(stderr, "%s: not on the GUI thread\n", where);
    std::abort();
  }
}

ChassisLink& ChassisLink::Instance() {
  static ChassisLink* const link = [] {
    // Both types travel as signal arguments, and queued connections can carry them only once they
    // are registered.
    qRegisterMetaType<chassis::PortList>();
    qRegisterMetaType<chassis::LockNotice>();
    auto* created = new ChassisLink;
    // The first call may come from a library thread. Queued calls run on the thread the object
    // lives in, so it is moved to the application's thread by the thread that created it.
    if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread())
      created->moveToThread(app->thread());
    return created;
  }();
  return *link;
}

ChassisLink::ChassisLink() : QObject(nullptr) {}

void ChassisLink::Initialise() {
  if (initialised_) return;
  initialised_ = true;
  {
    // Shutdown leaves the flag set, so a link that is initialised again has to clear it.
    std::lock_guard lock(stopMutex_);
    stopping_ = false;
  }
  Zy_SYS_Init(&ChassisLink::OnLibraryMessage, 0);
  Zy_SYS_SetPumpHook(PumpTesterEvents);
}

int ChassisLink::Connect(const QString& address) {
  Initialise();
  const QByteArray host = address.toLocal8Bit();
  return Zy_SYS_ConnectToServer(host.constData());
}

int ChassisLink::StopStreamCounters(std::uint32_t group) {
  if (!initialised_) return 0;
  return Zy_TqStopStreamCounter(group);
}

void ChassisLink::OnLibraryMessage(unsigned char* message, unsigned int length) {
  if (message == nullptr || length == 0) return;
  ChassisLink& self = Instance();
  // Lock notices are noted here, before the waiting lock call returns, so
  // that its worker finds them.
  if (auto notice = ParseLockNotice(message, length)) self.confirmations_.Take(*notice);
  // A port list also tells this client's id, high byte first: bytes 0x01 0x2C give 300. Take
  // ignores notices until an id is known.
  if (length >= 4 && message[0] == 0x80 && message[1] == 0xFE)
    self.confirmations_.SetClientId(std::uint16_t(message[2] << 8 | message[3]));
  // This constructor copies the bytes, so the queued call does not depend on the library's buffer.
  QByteArray copy(reinterpret_cast<const char*>(message), int(length));
  QMetaObject::invokeMethod(&self, [copy] { Instance().Deliver(copy); }, Qt::QueuedConnection);
}

void ChassisLink::Deliver(const QByteArray& message) {
  RequireGuiThread("chassis message");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.constData());
  if (auto list = ParsePortList(bytes, std::size_t(message.size()))) {
    emit portList(*list);
  } else if (auto notice = ParseLockNotice(bytes, std::size_t(message.size()))) {
    emit lockNotice(*notice);
  }
}

bool ChassisLink::SleepUnlessStopping(int ms) {
  std::unique_lock lock(stopMutex_);
  // wait_for returns the predicate, so true from this method means the whole pause passed without
  // a stop. A flag set before the wait began ends it at once.
  return !stopChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

std::shared_ptr<LockJob> ChassisLink::StartLock(std::uint16_t chassis, const LockPortMasks& masks) {
  auto job = std::make_shared<LockJob>();
  // Arming comes before the worker starts, so that notices arriving during the library call count
  // and older ones do not.
  confirmations_.Arm(chassis, masks);
  StartWorker([this, job, chassis, masks] {
    const auto& w = masks.words;
    const int result = Zy_LockPortStatus(chassis, w[0], w[1], w[2], w[3]);
    job->libraryResult = result;
    // Only the low 16 bits decide: 0x00010000 is a refusal, 0x00010001 is not.
    if ((result & 0xFFFF) != 0) {
      // A lock counts only when the server confirmed every port to us.
      job->succeeded = confirmations_.Confirmed();
    } else if (SleepUnlessStopping(int(kLockFailedPauseMs * run_thread::TimeScale()))) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            RequireGuiThread("lock failed");
            emit lockFailed();
          },
          Qt::QueuedConnection);
    }
    // Set last, so whoever reads it as true finds the other two fields final.
    job->finished = true;
  });
  return job;
}

void ChassisLink::StartUnlock(std::uint16_t chassis, const LockPortMasks& masks) {
  StartWorker([chassis, masks] {
    const auto& w = masks.words;
    Zy_UnLockPortStatus(chassis, w[0], w[1], w[2], w[3]);
  });
}

void ChassisLink::StartWorker(std::function<void()> work) {
  JoinFinished(false);
  {
    std::lock_guard lock(stopMutex_);
    // Without this a worker started after Shutdown would skip its pause and never queue
    // lockFailed.
    stopping_ = false;
  }
  // The flag is shared by the thread and its list entry, because the entry moves when the vector
  // grows or is cleaned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(workersMutex_);
  workers_.push_back({std::thread([work = std::move(work), done] {
                        work();
                        *done = true;
                      }),
                      done});
}

void ChassisLink::JoinFinished(bool all) {
  std::vector<Worker> ending;
  {
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (all || *it->done) {
        ending.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the mutex, so a long wait does not hold up others that need the worker list.
  for (Worker& w : ending)
    if (w.thread.joinable()) w.thread.join();
}

int ChassisLink::RunningWorkers() {
  JoinFinished(false);
  std::lock_guard lock(workersMutex_);
  return int(workers_.size());
}

void ChassisLink::Shutdown() {
  // Nothing may run the event loop while the owner of the dialogs goes.
  if (initialised_) Zy_SYS_SetPumpHook(nullptr);
  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopChanged_.notify_all();
  // The order matters: the library's waits end first so that blocked workers return, then they are
  // joined, and only then is the library closed.
  if (initialised_) Zy_SYS_StopProcess();
  JoinFinished(true);
  if (initialised_) Zy_SYS_TerminateProcess();
  initialised_ = false;
}

}  // namespace chassis
