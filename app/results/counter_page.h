// The Counter page's grid and the operations that fill it during a run: one
// block of four rows per trial (title, transmitting port, receiving port,
// verdict). Plain model code: the run thread calls it, the page's view draws
// the grid.
#pragma once

#include "ZyTarn301API.h"
#include "grid_model.h"
#include "test_results.h"

#include <QString>

#include <array>
#include <cstdint>

struct AppState;
struct BinarySearchState;

inline constexpr int kCounterColumns = 16;
inline constexpr int kCounterRowsAfterReset = 17;
inline constexpr int kCounterBlockRows = 4;

// The Counter page's grid, shared by the run thread and the GUI thread; laid
// out as after a reset from its first use.
GridModel& counterGrid();

// Header row, 17 rows, 16 columns, the column widths and header texts, white
// background, no spans. Also starts the demonstration latency afresh.
void ResetCounterGrid(GridModel& grid);

// Four empty rows at the end.
void AppendCounterBlock(GridModel& grid);

// Opens the block after row `counterRow`: appends blocks first until the
// grid holds the block (so once the cursor has reached 16 rows or more),
// then joins the title row over all columns with `title` in it and joins the
// verdict row in the column groups 0-2, 3-5, 6-8 and 9-11. A negative cursor
// is ignored.
void OpenCounterBlock(GridModel& grid, int counterRow, const QString& title);

// Port names, frame size, gap, load and rate of the block's two port rows.
// `frameSizeText` is the frame size as the test shows it (a custom list's
// item text); empty: the number in `state.frameSize`.
void FillCounterTrialSetup(GridModel& grid, const AppState& state, const BinarySearchState& search,
                           const QString& frameSizeText = QString());

// The address trials' set-up values as the Counter page shows them.
struct AddressTrialSetup {
  double gapBits = 0.0;       // clamped to [96, INT32_MAX]
  double actualRate = 0.0;    // frames per second the gap gives
  double loadPercent = 0.0;   // at least 0.01
};
AddressTrialSetup ComputeAddressTrialSetup(std::int32_t lineRate, std::int32_t frameSize, double rate);

// The two ports' counter blocks after a trial; null in demonstration mode.
struct CounterReadings {
  const ZyTarn301_PortCounters_T* source = nullptr;
  const ZyTarn301_PortCounters_T* destination = nullptr;
  // Low 32 bits of the frame count of the last transmit request (the
  // demonstration counters are made from it).
  std::uint32_t lastTxFrameCount = 0;
  // The run stopped (or lost a link) within the trial, and which directions
  // (0 forward, 1 reverse) had their transmission started: the plan then
  // does not stand in for the errored frames sent.
  bool cutShort = false;
  std::array<bool, 2> started{true, true};
};

// Fills elements 0 to 10 of both summaries (in demonstration mode also 11
// and 12) from the readings, applies the error-frame and size fixes, and
// writes columns 5 to 15 of the block's port rows.
void FillCounterSummary(GridModel& grid, const AppState& state, const BinarySearchState& search,
                        const CounterReadings& readings, std::array<CounterSummary, 2>& summary);

// The "Packet Rate (PPS)" of a port row (column 4) as a number, its
// separators left out; 0 when the row holds none.
double CounterPacketRate(const GridModel& grid, int row);

// What the per-second monitor knows of the Forwarding page for a live row.
struct LiveCounterContext {
  int trafficMapping = 0;  // 0 Pair, 1 Fully Meshed, 2 Partially Meshed
  bool forwardingBiDirection = false;
};

// The per-second update of one port row; `kind` 0: the partner row is
// below, 1: above, else none.
void RefreshLiveCounters(GridModel& grid, const AppState& state, int row, int kind, bool bothDirections, double count,
                         const LiveCounterContext& context);

// The verdict row of the current block: column 0 (3, 6, 9) gets `text` in
// `rgb`.
void SetCounterVerdict(GridModel& grid, int counterRow, int column, const QString& text, std::uint32_t rgb);
