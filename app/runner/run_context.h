// Everything one test run works with: the host, the tester calls, the
// shared state and results, the set-up that `StartTestRun` took from the
// pages, and the transmit records of the trials.
#pragma once

#include "run_host.h"
#include "test_frames.h"
#include "tester_api.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AppState;
struct BinarySearchState;
class GridModel;
class TestResultsStore;

// The argument of the transmit start and transmit configuration calls: port,
// mode, last entry index of the chain and the 64-bit frame count.
struct TrialStartTx {
  std::int32_t port = 0;
  std::uint16_t mode = 0;
  std::uint16_t lastEntry = 0;
  std::uint64_t frames = 0;

  std::uint32_t EntryRange() const { return std::uint32_t(mode) | (std::uint32_t(lastEntry) << 16); }
  std::uint32_t CountHigh() const { return std::uint32_t(frames >> 32); }
  std::uint32_t CountLow() const { return std::uint32_t(frames & 0xFFFFFFFFu); }
};

// The transmit configuration record: port, 16 setting bytes, two values;
// 0xFF and -1 leave a setting unchanged.
struct TrialTxConfig {
  std::int32_t port = 0;
  std::array<std::uint8_t, 16> settings;
  std::int32_t value1 = -1;
  std::int32_t value2 = -1;

  TrialTxConfig() { settings.fill(0xFF); }
  // Setting bytes 4n .. 4n + 3 as one word, the first byte in the low bits.
  std::uint32_t Word(int n) const {
    const std::size_t b = std::size_t(n) * 4;
    return std::uint32_t(settings[b]) | std::uint32_t(settings[b + 1]) << 8 | std::uint32_t(settings[b + 2]) << 16 |
           std::uint32_t(settings[b + 3]) << 24;
  }
};

// A demonstration-mode port record's settings from its port grid row.
struct DemoPortSettings {
  std::int16_t speedCode = 1;  // 0 10M, 1 100M, 2 1G, 3 10G
  std::uint16_t duplex = 1;
  std::uint8_t flowControl = 1;
  std::uint8_t autoNegotiation = 1;
};

// What the trial in progress sent, by direction (0 forward, 1 reverse):
// whether a transmit start was made and whether the tester left one
// unconfirmed, whether the transmitting port's own counter saw frames, and
// the ports whose transmission it started (a trial cut short stops them).
struct TrialTransmission {
  std::array<bool, 2> startMade{};
  std::array<bool, 2> startRefused{};
  std::array<bool, 2> portCounted{};
  std::array<bool, 2> portStarted{};
  // The trial's frames are errored ones, which the tester does not count.
  bool framesUncounted = false;

  // The port's counter decides; for frames the tester does not count, a
  // start it confirmed stands in. (A confirmation can come late on a busy
  // host: a counted frame outweighs a missing one.)
  bool Sent(int direction) const {
    const auto d = std::size_t(direction);
    return startMade[d] && (portCounted[d] || (framesUncounted && !startRefused[d]));
  }
};

struct RunContext {
  RunContext(RunHost& host, TesterApi& api, AppState& state, BinarySearchState& search, TestResultsStore& results,
             GridModel& counter);

  RunHost& host;
  TesterApi& api;
  AppState& state;
  BinarySearchState& search;
  TestResultsStore& results;
  GridModel& counter;

  // Written by `StartTestRun` before the run thread starts; read-only
  // while it runs.
  StartInputs inputs;
  bool demoMode = false;
  bool model801 = false;
  FrameSettings frames;
  std::string forwardLabel = "(Port A -> Port B) ";
  std::string reverseLabel = "(Port B -> Port A) ";
  std::vector<DemoPortSettings> demoPorts;

  // The run thread's own: transmit records, the page of the test in
  // progress, the step text of the trial.
  std::unique_ptr<TrialTxEntries> entries = std::make_unique<TrialTxEntries>();
  TrialStartTx start;
  TrialTxConfig txConfig;
  PageSnapshot page;
  // The Learning Setup of the test in progress.
  int learningMode = 0;  // 0 Never, 1 Once, 2 Every Trial
  std::uint32_t learningDelayMs = 0;
  std::string stepText;
  // The test's name in its benchmark lines: "Forwarding", or with the error
  // type, "Error Filtering ( CRC Error )".
  std::string benchmarkName;
  std::string frameSizeText;
  // The frame count of the last transmit request (the demonstration
  // counters are made from it); read by the Counter page filler.
  std::atomic<std::uint64_t> lastTxFrames{0};
  TrialTransmission transmission;

  // Per-port running totals of the per-second monitor, one per
  // `inputs.portTable` entry (GUI thread).
  std::mutex totalsMutex;
  std::vector<double> portTotals;
};
