// One trial on the tester: the transmit entries and configuration, the
// start of transmission on one or both ports, the wait for the duration or
// the transmit-end notifications, the stop and the wait before the counters
// are read. Run thread only.
#pragma once

#include "run_context.h"

#include <cstdint>
#include <vector>

// Frame rate and gap of one direction of an ordinary trial.
struct TrialRate {
  double framesPerSecond = 0.0;  // at least 1
  double gapBits = 96.0;         // in [96, INT32_MAX]
};

// `lineRate` bytes per second, `frameSize` bytes with CRC, `load` percent:
// full-load rate floor(lineRate / (frameSize + 20)); rate floor(full x
// load / 100), at least 1; gap 96 at load 100, else floor((lineRate / rate
// - (frameSize + 8)) x 8), kept within [96, INT32_MAX].
TrialRate ComputeTrialRate(std::int32_t lineRate, std::int32_t frameSize, double load);

// The gap in bit times for `rate` frames per second of an address trial,
// kept within [96, INT32_MAX]; a rate of 0 or less gives the largest gap.
double AddressTrialGap(std::int32_t lineRate, std::int32_t frameSize, double rate);

// How the addresses of an address trial are cut into rounds of streams of
// at most 256 addresses.
struct AddressRound {
  int streams = 0;
  // Addresses of the round's last stream (1..256; the others carry 256).
  int lastStreamAddresses = 256;
  std::uint64_t Frames() const { return std::uint64_t(streams - 1) * 256 + std::uint64_t(lastStreamAddresses); }
};
// `addresses` addresses with `streamsPerRound` streams per round (64; 32 on
// the ZyTarn-801): full rounds first; the last round has as many streams as
// its remainder needs and its last stream 1 to 256 addresses; a remainder
// of 0 leaves the last round full. No addresses: no round.
std::vector<AddressRound> PlanAddressRounds(std::int64_t addresses, int streamsPerRound);

// Streams per round of the tester model.
int StreamsPerRound(const RunContext& ctx);

// The read-counter wait of the test in progress, in milliseconds.
std::uint32_t ReadCounterWaitMs(const RunContext& ctx);

// Runs one trial at `load` percent (the learning rate's log value in the
// address trials). Returns when the counters can be read.
void RunOneTrial(RunContext& ctx, double load);

// Sends the learning frames of both ports (Port A first) with the run's
// learning frame count and gap, then waits a second.
void SendLearningFrames(RunContext& ctx);

// Reads both ports' counters into `TestResults.counterSummary` and the
// Counter page's block (made-up counters in demonstration mode).
void ReadTrialCounters(RunContext& ctx);

// The transmit-end wait's bound: planned frames / rate + duration + 10 s.
std::chrono::milliseconds TransmitEndBound(std::uint64_t plannedFrames, double rate, std::int32_t durationSeconds);
