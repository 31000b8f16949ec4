// The program's end of the chassis library: its one initialisation, the
// message callback, the pump hook, and the lock and unlock workers.
//
// The library calls the callback on its I/O thread. The callback never calls
// the library: it copies the message, notes a lock notice in the
// confirmations, and posts the copy to the GUI thread, where `portList` and
// `lockNotice` are emitted. The workers are std::threads that call the
// blocking lock exports and queue their outcome to the GUI thread; every one
// is joined by `Shutdown` (or the next start, once it has ended).
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "chassis_ports.h"
#include "records.h"

namespace chassis {

// Fails the program when called off the GUI thread: every widget of the
// chassis road is touched only there.
void RequireGuiThread(const char* where);

// What a lock worker found: `succeeded` once the library said yes and every
// named port was confirmed by its lock notice.
struct LockJob {
  std::atomic<bool> finished{false};
  std::atomic<bool> succeeded{false};
  std::atomic<int> libraryResult{-1};
};

class ChassisLink : public QObject {
  Q_OBJECT
 public:
  // The one link, created on first use and never deleted: library threads
  // may still post to it while the program ends.
  static ChassisLink& Instance();

  // Initialises the library once (its server ports 4000/4001 then serve
  // every connect) and registers the pump hook. Later calls do nothing.
  void Initialise();
  // Connects to a server: the library's result, 1 meaning connected.
  int Connect(const QString& address);

  LockConfirmations& Confirmations() { return confirmations_; }

  // Stops the stream counters of port group `group` on the chassis server:
  // the library's result, 0 when the library was never initialised.
  int StopStreamCounters(std::uint32_t group);

  // Locks the ports of `masks` on a worker. When the library refuses, the
  // worker waits 2.8 s (scaled by ORVIX_TIME_SCALE) and then `lockFailed` is
  // emitted on the GUI thread.
  std::shared_ptr<LockJob> StartLock(std::uint16_t chassis, const LockPortMasks& masks);
  // Unlocks on a worker; the outcome is not reported.
  void StartUnlock(std::uint16_t chassis, const LockPortMasks& masks);

  // Ends the library's waits, joins every worker and closes the connection.
  void Shutdown();
  // Workers started so far that have not been joined.
  int RunningWorkers();

  // The callback registered with the library (public for tests).
  static void OnLibraryMessage(unsigned char* message, unsigned int length);

 signals:
  void portList(const chassis::PortList& list);
  void lockNotice(const chassis::LockNotice& notice);
  void lockFailed();

 private:
  ChassisLink();
  void Deliver(const QByteArray& message);
  void StartWorker(std::function<void()> work);
  void JoinFinished(bool all);
  // Sleeps up to `ms`; false when Shutdown ended it.
  bool SleepUnlessStopping(int ms);

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  LockConfirmations confirmations_;
  std::mutex workersMutex_;
  std::vector<Worker> workers_;
  std::mutex stopMutex_;
  std::condition_variable stopChanged_;
  bool stopping_ = false;
  bool initialised_ = false;
};

}  // namespace chassis

Q_DECLARE_METATYPE(chassis::PortList)
Q_DECLARE_METATYPE(chassis::LockNotice)
