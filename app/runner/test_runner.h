// The start and the stop of a test run, and the object that owns the run
// thread.
//
// `TestRunner` lives on the GUI thread. `StartTestRun` checks the choices,
// resets the run state, sets the tester's ports and waits for the links,
// then starts `TestRunThread`; `StopTestRun` asks a run to end. The timers
// of the main window call `MonitorTick` (timer 3) and `ElapsedClockTick`
// (timer 6).
#pragma once

#include "run_context.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

class GridModel;
class TestResultsStore;

// The media choice of a port grid row.
struct MediaChoice {
  std::string logText;         // "Auto 1G Full" ...; empty when no row matches
  std::int32_t mediaCode = 0;
  std::int32_t advertise = 0;
  std::int16_t expectedLinkCode = 0;
};
// By speed, negotiation and duplex; nothing matches: code 0, flags 0,
// expected link code 0 (empty `logText`).
MediaChoice ChooseMedia(const PortGridRow& row);

// Line rate in bytes per second and speed factor of a port grid speed text
// ("1G", or a text whose word after the first blank is one); false for an
// unknown text.
bool LineRateForSpeed(std::string_view speedText, std::int32_t& lineRate, double& speedFactor);

class TestRunner {
 public:
  explicit TestRunner(RunHost& host);
  TestRunner(RunHost& host, TesterApi& api, AppState& state, BinarySearchState& search, TestResultsStore& results,
             GridModel& counter);
  // Waits for a run thread that is still running: stop the run first.
  ~TestRunner();
  TestRunner(const TestRunner&) = delete;
  TestRunner& operator=(const TestRunner&) = delete;

  // The Run command (GUI thread). Always ends by starting the run thread,
  // which only ends the run when a check failed.
  void StartTestRun();
  // The Stop command (GUI thread). While no run is starting or running it
  // only sends the stop calls to the tester.
  void StopTestRun();

  // A run is starting or its thread has not finished its end yet.
  bool RunInProgress() const { return starting_.load() || threadActive_.load(); }
  // `StartTestRun` has not returned yet. On the GUI thread this means it is
  // lower on the caller's own stack, suspended in its link wait or its
  // question: it ends once that returns, so it must not be waited for.
  bool Starting() const { return starting_.load(); }
  // Waits until the run thread has ended (the host's blocking calls must be
  // answered meanwhile, so never from the GUI thread while a run is on).
  void WaitForRunThread();

  // Timer 3 and timer 6 of the main window.
  std::string MonitorTick();
  std::string ElapsedClockTick();

  RunContext& context() { return ctx_; }

 private:
  bool CheckChoices();
  void SetPorts();
  void WaitForLinks(const MediaChoice& a, const MediaChoice& b);
  void StartThread();

  RunContext ctx_;
  std::thread thread_;
  std::atomic<bool> starting_{false};
  std::atomic<bool> threadActive_{false};
};
