// Recording fakes for the runner core's tests: the tester calls and the
// windows' side of a run.
#pragma once

#include "app_state.h"
#include "run_host.h"
#include "run_waits.h"
#include "tester_api.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace runner_test {

// One tester call with its arguments as numbers.
struct Call {
  std::string name;
  std::vector<std::int64_t> args;
  // Compares the name and every argument in order, so a test can check a whole list of calls
  // against an expected one.
  friend bool operator==(const Call&, const Call&) = default;
};

// Gives failed expectations a readable form: a call named StopTxPkt with the single argument 0
// prints as StopTxPkt(0).
inline std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << call.name << "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << call.args[i];
  return out << ")";
}

// Records every tester call of the run. Transmit-start calls report the
// port's transmit end at once when `reportTxEnd` is set.
class RecordingTester {
 public:
  // When false, a started port stays without a transmit end until the test supplies one, for
  // instance by applying a PortNotify event.
  bool reportTxEnd = true;
  // Counter blocks returned by ReadCounterStatistics for port 0 and 1.
  ZyTarn301_PortCounters_T counters[2]{};
  // Copies of the loaded entries.
  std::vector<ZyTarn301_TxPktEntry_T> entries;
  // A switch behind the ports: called (under the tester's lock) for every
  // transmit start with its port and frame count, and before every counter
  // read, to set the counter blocks.
  std::function<void(RecordingTester&, int port, std::uint64_t frames)> onStart;
  std::function<void(RecordingTester&)> onRead;
  // Called after each recorded call but the entry loads, outside the lock,
  // on the caller's thread.
  std::function<void(const Call&)> afterCall;

  // The functions capture this object by pointer, so it must outlive every copy of the returned
  // table. Most of them record through Add and then yield 1 by the comma operator.
  TesterApi Api() {
    TesterApi api;
    api.SetAutoMDIX = [this](std::int32_t port, std::uint16_t mode) { Add("SetAutoMDIX", {port, mode}); };
    api.ClearCounterStatistics = [this](std::int32_t port) { return Add("ClearCounterStatistics", {port}), 1; };
    api.SetRxStreamCounterStatistics = [this](ZyTarn301_RxStreamSetup_T s) {
      return Add("SetRxStreamCounterStatistics", {s.port, s.mode}), 1;
    };
    api.FillTxPkt_TxConfig = [this](std::int32_t port, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3,
                                    std::uint32_t w4, std::int32_t v1, std::int32_t v2) {
      return Add("FillTxPkt_TxConfig", {port, w1, w2, w3, w4, v1, v2}), 1;
    };
    // Locks by itself instead of going through Add, so the copied entry and its call record appear
    // together and afterCall is not run.
    api.FillTxPkt_Addentry = [this](const ZyTarn301_TxPktEntry_T& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      entries.push_back(e);
      calls_.push_back({"FillTxPkt_Addentry",
                        {e.port, e.entry, e.gapBits, e.packetCount, e.frameLength, e.nextEntry, e.streamId,
                         e.modifierA, e.modifierB, e.modifierCountA, e.modifierCountB}});
      return 1;
    };
    api.StartTxConfig = [this](std::int32_t port, std::uint32_t range, std::uint32_t high, std::uint32_t low,
                               std::int32_t r) { return Add("StartTxConfig", {port, range, high, low, r}), 1; };
    api.StartTxPkt = [this](std::int32_t port, std::uint32_t range, std::uint32_t high, std::uint32_t low,
                            std::int32_t r) {
      // Add has released the mutex when it returns, which the lock below relies on. The start is
      // also in the list before any waiter can learn of its transmit end.
      Add("StartTxPkt", {port, range, high, low, r});
      if (onStart) {
        // The hook runs with the mutex held, so it may change the counter blocks directly but must
        // not use Calls, Clear or a tester function: each would lock the same non-recursive mutex
        // again.
        std::lock_guard<std::mutex> lock(mutex_);
        // The count arrives as two 32-bit halves: high 1 and low 5 make 4,294,967,301. The cast
        // comes first because shifting a 32-bit value by 32 is undefined.
        onStart(*this, port, (std::uint64_t(high) << 32) | low);
      }
      // The flag is set before the notification so that a woken waiter finds it, and after onStart
      // so that the hook's counters are in place by then. Ports other than 0 and 1 are recorded
      // but report no end.
      if (reportTxEnd && port >= 0 && port < 2) {
        appState().txEndSeen[std::size_t(port)] = true;
        run_thread::NotifyRunWaiters();
      }
      return 1;
    };
    api.StopTxPkt = [this](std::int32_t port) { return Add("StopTxPkt", {port}), 1; };
    api.PortConfig = [this](ZyTarn301_PortConfig_T c) {
      std::uint8_t b[32];
      // Copies the first 32 bytes of the structure, which must therefore be at least that large;
      // only bytes 0 and 14 are recorded.
      std::memcpy(b, &c, sizeof b);
      return Add("PortConfig", {b[0], b[14]}), 1;
    };
    api.SetMediaType = [this](ZyTarn301_MediaType_T m) {
      std::int32_t v[3];
      std::memcpy(v, &m, sizeof v);
      return Add("SetMediaType", {v[0], v[1], v[2]}), 1;
    };
    api.GetLinkStatus = [this] { return Add("GetLinkStatus", {}), 1; };
    api.ReadCounterStatistics = [this](std::int32_t port, ZyTarn301_PortCounters_T* out) {
      Add("ReadCounterStatistics", {port});
      // A read of any other port is still recorded, but returns 0 and leaves the caller's block
      // untouched.
      if (port < 0 || port > 1) return 0;
      std::lock_guard<std::mutex> lock(mutex_);
      // Runs before the copy below, so what the hook sets is part of this same read.
      if (onRead) onRead(*this);
      *out = counters[port];
      return 1;
    };
    api.ReadRXStreamCounterStatistics = [this](std::int32_t port, std::int32_t stream,
                                               ZyTarn301_RxStreamCounter_T* out) {
      Add("ReadRXStreamCounterStatistics", {port, stream});
      // Every stream reads as all zeros, whatever was transmitted.
      std::memset(out, 0, sizeof *out);
      return 1;
    };
    return api;
  }

  // Returns a copy made under the lock, so a test may inspect it while the run thread keeps adding
  // calls.
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Only the calls named in `names`.
  std::vector<Call> Calls(std::initializer_list<const char*> names) const {
    // Keeps the recorded order, not the order of the names; a name given twice would list its
    // calls twice.
    std::vector<Call> out;
    for (const Call& c : Calls())
      for (const char* n : names)
        if (c.name == n) out.push_back(c);
    return out;
  }
  // Forgets only what was recorded: counters, hooks and reportTxEnd keep their values.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
    entries.clear();
  }

 private:
  void Add(const char* name, std::vector<std::int64_t> args) {
    Call call{name, std::move(args)};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
    }
    // The lock is already released, so the hook may read Calls. A recorded tester call made from
    // inside it would enter the hook again.
    if (afterCall) afterCall(call);
  }
  // Guards the calls and the growth of the entries. A test that reads the public entries directly
  // takes no lock, so it should do so once the run thread has ended.
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// The windows' side of a run, as a list of events ("status:...",
// "log:...", "message:3260", "report" ...).
class RecordingHost : public RunHost {
 public:
  StartInputs inputs;
  std::map<int, PageSnapshot> pages;  // by `TestPage`
  bool answerYes = true;

  void AppendLog(const std::string& line) override { Add("log:" + line); }
  void AppendLogRaw(const std::string& line) override { Add("raw:" + line); }
  void SetStatusText(const std::string& text) override { Add("status:" + text); }
  void HideResultPages() override { Add("hidePages"); }
  void ShowResultPage(int tab) override { Add("showPage:" + std::to_string(tab)); }
  void BuildChart(int tab) override { Add("chart:" + std::to_string(tab)); }
  void SaveReportChart(int tab) override { Add("saveChart:" + std::to_string(tab)); }
  void StartMonitorTimer() override { Add("timer3:start"); }
  void StopMonitorTimer() override { Add("timer3:stop"); }
  void StartElapsedClock() override { Add("timer6:start"); }
  void StopElapsedClock() override { Add("timer6:stop"); }
  void ShowMessage(const RunMessage& m) override {
    // A message with a string number is recorded by that number, as in message:3255; with number 0
    // its text is recorded instead.
    Add("message:" + (m.stringId ? std::to_string(m.stringId) : m.text));
  }
  bool AskYesNo(const RunMessage& m) override {
    Add("ask:" + std::to_string(m.stringId));
    return answerYes;
  }
  void ReportDeviceLost() override { Add("deviceLost"); }
  void SetConfigCommandsEnabled(bool enabled) override { Add(enabled ? "commands:on" : "commands:off"); }
  void PrepareRunWindows() override { Add("prepareWindows"); }
  void ShowWaitForStop() override { Add("waitForStop"); }
  void ShowEndOfRunLook(const EndOfRunLook&) override { Add("idleLook"); }
  StartInputs TakeStartInputs() override { return inputs; }
  void WriteResultSummary(int tab, const std::vector<std::pair<int, std::string>>& rows) override {
    // One event per row, for example summary:2:5:text for tab 2 and row 5; an empty list leaves no
    // event.
    for (const auto& [row, text] : rows) Add("summary:" + std::to_string(tab) + ":" + std::to_string(row) + ":" + text);
  }
  PageSnapshot TakePageSnapshot(int page) override {
    Add("snapshot:" + std::to_string(page));
    const auto it = pages.find(page);
    // A page the test did not set up gives an empty snapshot, whose numbers read as 0 and whose
    // selections read as -1.
    return it == pages.end() ? PageSnapshot{} : it->second;
  }
  void RunReserveHandlers() override { Add("reserve"); }
  void RequestAutomaticReport() override { Add("report"); }
  void StopChassisStreamCounters() override { Add("stopStreamCounters"); }
  // Records the duration and returns at once, so a run's waits here cost a test no time.
  void WaitOnGuiThread(std::chrono::milliseconds duration, bool) override {
    Add("guiWait:" + std::to_string(duration.count()));
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // Matches the whole text: snapshot:6 is not found in snapshot:60.
  bool Has(const std::string& event) const {
    for (const auto& e : Events())
      if (e == event) return true;
    return false;
  }
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : Events())
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  // Waits up to `timeout` for `event`.
  bool WaitFor(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Looks through all events recorded so far, so one that came before the call counts at once,
    // even from an earlier run unless Clear was called. Gives false when the time runs out.
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e == event) return true;
      return false;
    });
  }

 private:
  void Add(std::string event) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    // Notifies after the lock is released, so a woken WaitFor can take the mutex straight away.
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace runner_test
