// The library from initialisation to termination: adapter detection, the
// connection with its worker threads, the operating modes.
#pragma once

#include <cstdint>

namespace zt {

// Writes the register sequence of operating mode `mode` (0-5) for port 0,
// 1 or 255 (both). 1 when both commands were answered.
int32_t SetPortMode(int port, int mode);

// The counter poll thread (about once a second): started with the
// connection, stopped at its end.
void StartCounterPoll();
void StopCounterPoll();
// A download holds the poll while it runs, since a tester busy with it may
// not answer; at its end the poll runs again if the connection still wants
// it and no other download holds it.
void HoldCounterPollForDownload();
void ReleaseCounterPollAfterDownload();

// A download's hold, taken before the download's own lock: taking it may
// wait for the poll's thread, whose host callbacks may start a download
// and take that lock. Released when it goes out of scope, unless the
// download's thread has taken it over (and releases it at its end).
class CounterPollHold {
 public:
  CounterPollHold() { HoldCounterPollForDownload(); }
  ~CounterPollHold() {
    if (held_) ReleaseCounterPollAfterDownload();
  }
  CounterPollHold(const CounterPollHold&) = delete;
  CounterPollHold& operator=(const CounterPollHold&) = delete;
  void HandOver() { held_ = false; }

 private:
  bool held_ = true;
};
bool CounterPollRunning();
// Whether the caller runs on the counter poll's thread (a host's pump hook
// may run there).
bool OnCounterPollThread();

// Fixed delay of the library (the "NullWait" event, never signalled).
void DelayOnNullWait(uint32_t milliseconds);

}  // namespace zt
