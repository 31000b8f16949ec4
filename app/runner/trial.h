// One trial on the tester: the transmit entries and configuration, the
// start of transmission on one or both ports, the wait for the duration or
// the transmit-end notifications, the stop and the wait before the counters
// are read. Run thread only.
#pragma once

#include "run_context.h"

#include <cstdint>
#include <vector>

// Frame rate, gap and load of one direction of an ordinary trial.
struct TrialRate {
  double framesPerSecond = 0.0;  // what the gap sends: line / slot
  double gapBits = 96.0;         // whole bytes, in [96, INT32_MAX]
  double load = 100.0;           // what the gap sends: (frameSize + 20) / slot
};

// The load of `framesPerSecond` frames of `frameSize` bytes: those frames
// over the line's frames a second at the standard gap, floor(lineRate /
// (frameSize + 20)), in percent.
double SentLoadOfRate(std::int32_t lineRate, std::int32_t frameSize, double framesPerSecond);

// `lineRate` bytes per second, `frameSize` bytes with CRC, `load` percent.
// The tester keeps the gap in whole bytes and sends one frame every slot
// of frameSize + 8 + gap bytes: the trial's frame rate and load are that
// slot's, lineRate / slot and (frameSize + 20) / slot, so that its frames,
// trunc(duration x rate), fill its duration. The slot is one whose load
// states `load` at two decimals wherever one does (else the highest load
// below it that one states). Of those, the longest slot of a whole number
// of frames a second: the asked share of the line's frames at the standard
// gap, floored, where its slot states the load, else the nearest whole
// number whose slot does; where none does, the longest slot. At load
// 100 the gap is the standard 12 bytes; a slot holds at most a second of
// the line (a frame a second) and a gap at most 2^28 - 1 bytes. Asked below
// 0.005 %, the gap is the exact slot's, rounded up.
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

// The Forward Pressure test's own trial at the page's gap (control 1036,
// 88 or 96 bit times) and line rate: the counters cleared, the entries
// loaded, both ports started with one call in bi-directional runs, the
// duration (or the transmit ends) waited and one second more. The tester
// stops on its own after the planned frames; only a trial cut short stops
// it. The tester is called in demonstration mode as well.
void ForwardPressureTrial(RunContext& ctx);

// The Forward Pressure page's gap in bit times (88 or 96; 96 for none).
int ForwardPressureGapBits(const PageSnapshot& page);
// The load a Forward Pressure trial at `gapBits` offers from a port of
// `lineRate`: above 100 % for a gap below the standard 96 bit times.
double ForwardPressureLoad(std::int32_t lineRate, std::int32_t frameSize, int gapBits);

// Starts the transmission of `start` (port 0, 1 or 255 for both) unless
// the run has stopped, and notes it in `ctx.transmission`; false when
// nothing started or the tester did not confirm the start. In demonstration mode
// the tester is called only when `evenInDemo`.
bool StartTransmission(RunContext& ctx, const TrialStartTx& start, bool evenInDemo = false);

// When the run stopped or lost a link: stops every port whose transmission
// the trial started (a Stop's own stop calls may have reached the tester
// before the start, and a lost link stops nothing else). Forgets the
// started ports in any case. True when it stopped a port.
bool StopPortsOfACutShortTrial(RunContext& ctx);

// Sends the learning frames of both ports (Port A first) with the run's
// learning frame count and gap, then waits a second.
void SendLearningFrames(RunContext& ctx);

// Reads both ports' counters into `TestResults.counterSummary` and the
// Counter page's block (made-up counters in demonstration mode).
void ReadTrialCounters(RunContext& ctx);

// The transmit-end wait's bound: planned frames / rate + duration + 10 s.
std::chrono::milliseconds TransmitEndBound(std::uint64_t plannedFrames, double rate, std::int32_t durationSeconds);
