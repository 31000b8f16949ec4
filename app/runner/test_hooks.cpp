// The seven tests' own parts of the run: their trial loops, what each
// trial cycle records into the results and the result grids, the verdicts
// and the search steps.
#include "app_state.h"
#include "counter_page.h"
#include "number_format.h"
#include "result_grids.h"
#include "run_text.h"
#include "run_thread.h"
#include "run_waits.h"
#include "test_frames.h"
#include "test_results.h"
#include "test_steps.h"
#include "trial.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using run_thread::WaitSeconds;
using run_thread::WaitSecondsWhileRunning;
using namespace test_steps;

namespace {

using Summary = std::array<CounterSummary, 2>;

// What one test keeps between the hooks of its run (run thread only).
struct TestScratch {
  // Forwarding and Broadcast Forwarding.
  bool binary = false;
  // Percentages from the page for the Binary Search. In a Step Up run the same three controls hold
  // start, stop and step, and the first three fields then go unused.
  double initial = 0.0, max = 0.0, min = 0.0, resolution = 1.0, backoff = 0.5;
  // Frames a direction may lose in a Binary Search trial and still pass; the Step Up verdict takes
  // no allowance.
  std::uint64_t acceptableLoss = 0;
  // Built anew for each frame size by `ForwardingSizeSetup`. An earlier run's search can still be
  // in here, so code has to look at `binary` before it uses this.
  std::optional<BinarySearch> search;
  // The sizes of the current trial as text, in column order: entry i belongs to the cell that
  // `BlockCell` gives for index i.
  std::vector<std::string> sizeTexts;
  // Rows of one result block, the dashed line included. The trial loops set it before the first
  // cycle, and the record functions compute their cells from it, so layout and records must use
  // the same value.
  int blockHeight = 5;
  // A two-way search: each direction has its own load row above its counts.
  bool loadPerDirection = false;
  // Error Filtering: the type in progress.
  int errorType = 0;
  // The error code that goes into the transmit entries. It is 0 for Under Size and Over Size,
  // where the frame size itself makes the error.
  int insertionCode = 0;
  // Rows of `errorCounts` for the type in progress: `configuredRow` takes what arrived in the
  // forward direction, `reverseRow` what arrived in the reverse one.
  int reverseRow = 0, configuredRow = 1;
  // Address Caching.
  bool once = false;
  // The highest count of good frames at the monitoring port that still passes an address
  // repetition; 0 for Address Learning.
  std::uint64_t deviation = 0;
};

// One object for the life of the program, so values stay from one run to the next. A hook may read
// a field only if an earlier hook or the trial loop of the same run has set it.
TestScratch& Scratch() {
  static TestScratch scratch;
  return scratch;
}

// Returns a copy, so one hook works on one consistent set of numbers. Index 0 is the port that
// sends the forward stream, index 1 the port that receives it. Forward results therefore pair
// [0]'s sent count with [1]'s received count, and reverse results the other way round.
Summary ReadSummary(RunContext& ctx) {
  return ctx.results.Read([](const TestResults& r) { return r.counterSummary; });
}

QString Thousands(std::uint64_t v) { return FormatThousands(QString::number(v)); }

const std::string kDashes(160, '-');

// At least 1, so that a port count of 0 still leaves a block room for its count row.
int PortRows(const RunContext& ctx, int page) { return std::max(1, ctx.state.testPortCounts[std::size_t(page)].load()); }

int DirectionCount(const RunContext& ctx) { return ctx.state.bidirectionalRun.load() ? 2 : 1; }

GridModel& GridOf(const TestDescriptor& test) { return resultGrid(ResultPageOfTab(test.tab)); }

// A block of result columns at row `top`: the rows, the dashed line and the
// labels in column 0 from row top + 1.
void LayoutBlock(GridModel& grid, int top, int height, const std::vector<std::string>& labels) {
  // The grid grows just as far as this block needs, because blocks are laid out one below the
  // other as the run goes on. Labels take rows top + 1 to top + labels.size(), so `height` must be
  // at least one more than the number of labels, or the last one lands in the next block.
  if (grid.RowCount() < top + height) grid.AppendRows(top + height - grid.RowCount());
  grid.Join(0, top, 7, top);
  grid.SetText(0, top, QString::fromStdString(kDashes));
  for (std::size_t i = 0; i < labels.size(); ++i)
    grid.SetText(0, top + 1 + int(i), QString::fromStdString(labels[i]));
}

// Column and first row of result column `index` (0-based) in blocks of 6.
std::pair<int, int> BlockCell(int firstRow, int height, int index) {
  // Columns 0 and 1 belong to the labels, so results start at column 2. With first row 21 and
  // height 7, index 5 gives column 7, row 21, and index 7 gives column 3, row 28.
  return {index % 6 + 2, firstRow + (index / 6) * height};
}

// The 0-based index of the current frame size.
int FrameSizeIndex(const AppState& s) { return std::max(1, s.frameSizeIndex.load()) - 1; }

// The cell of the current frame size in the blocks of result grid `gridIndex`.
std::pair<int, int> FrameSizeCell(const AppState& s, int gridIndex, int height) {
  // `resultGridRow` has to stay at the top of the current trial's blocks while its sizes run. That
  // is why the trial loops move it on after their frame size loop and not before.
  return BlockCell(s.resultGridRow[std::size_t(gridIndex)].load(), height, FrameSizeIndex(s));
}

void WriteHeaderNames(RunContext& ctx, GridModel& grid) {
  grid.SetText(3, 2, QString::fromStdString(ctx.inputs.testerName));
  grid.SetText(3, 3, QString::fromStdString(ctx.inputs.dutName));
}

// The frame sizes of one trial: the Custom list, or start..stop by step,
// held at the stop size once reached.
std::vector<std::string> FrameSizeTexts(const RunContext& ctx) {
  // The Custom list is taken as it stands: its order and any repeated sizes carry over to the
  // columns.
  if (ctx.page.Checked(1022)) return ctx.page.customFrameSizes;
  const std::int32_t start = ctx.state.frameSizeStart.load(), stop = ctx.state.frameSizeStop.load(),
                     step = ctx.state.frameSizeStep.load();
  std::vector<std::string> out;
  // A stop size below the start gives a single trial size, the start.
  if (stop < start) return {Printf("%d", start)};
  // Without a positive step the loop below would not get to the stop size, so the two ends are the
  // whole list, or one entry if they are equal.
  if (step <= 0) {
    out.push_back(Printf("%d", start));
    if (stop != start) out.push_back(Printf("%d", stop));
    return out;
  }
  // Counted in 64 bits, so that adding the step near the 32-bit limit cannot overflow before the
  // comparison with the stop size. Start 64, stop 200, step 64 gives 64, 128, 192 and 200: the
  // next value, 256, is past the stop and is replaced by it.
  for (std::int64_t size = start;; size += step) {
    if (size >= stop) {
      out.push_back(Printf("%d", stop));
      break;
    }
    out.push_back(Printf("%d", std::int32_t(size)));
  }
  return out;
}

// `first` and `last` are both included. The old values go, so the series hold one trial at a time.
// With n = 0 they become empty, which the address tests need because they append a point per
// repetition.
void ClearSeries(RunContext& ctx, int first, int last, std::size_t n) {
  ctx.results.Write([&](TestResults& r) {
    for (int k = first; k <= last; ++k) r.series[std::size_t(k)].assign(n, 0.0);
  });
}

// Call this inside `ctx.results.Write`, as it changes the results directly. An index beyond the
// end extends the series, and the points skipped on the way read 0.
void SetSeries(TestResults& r, int series, std::size_t index, double value) {
  auto& s = r.series[std::size_t(series)];
  if (s.size() <= index) s.resize(index + 1, 0.0);
  s[index] = value;
}

// A run that ended within a trial: the sizes or load points it did not
// measure (the one cut short and those never reached) keep no size and
// load above an empty count, so that the grid and the report list only
// what was measured.
void ClearUnmeasuredSizes(GridModel& grid, int top, int blockHeight, std::size_t sizes) {
  // The first count, in row r + 3, tells whether a column was measured, since the record functions
  // fill it just for whole trials. In a Binary Search it is filled when a load passes in the
  // forward direction or the search ends, so a search stopped earlier than that loses its size and
  // load as well.
  for (std::size_t i = 0; i < sizes; ++i) {
    const auto [c, r] = BlockCell(top, blockHeight, int(i));
    if (!grid.Text(c, r + 3).isEmpty()) continue;
    grid.SetText(c, r + 1, QString());
    grid.SetText(c, r + 2, QString());
  }
}

// --- Forwarding and Broadcast Forwarding ----------------------------------

bool IsForwarding(const TestDescriptor& test) { return test.page == TestPage::Forwarding; }

// The index into `resultGridRow` for the two tests that share this code.
int ForwardingGridIndex(const TestDescriptor& test) { return IsForwarding(test) ? 1 : 4; }
// Four series in a row from here: the frame sizes, the maximum performance, the forward good
// frames and the reverse good frames. That makes 1 to 4 for Forwarding and 5 to 8 for Broadcast
// Forwarding.
int ForwardingFirstSeries(const TestDescriptor& test) { return IsForwarding(test) ? 1 : 5; }

// Takes the load settings from the page snapshot and writes the header rows that depend on the
// search mode. It also sets the first result row, which `ForwardingTrialLoops` starts from, so it
// has to run before that.
void ForwardingParameters(RunContext& ctx, const TestDescriptor& test) {
  TestScratch& t = Scratch();
  const PageSnapshot& p = ctx.page;
  t.binary = p.Checked(1035);
  t.initial = p.Number(1025);
  t.max = p.Number(1029);
  t.min = p.Number(1030);
  // Held within 0 and 1e18 before the conversion, because converting a negative or too large
  // double to an unsigned integer is undefined. The order of `min` and `max` also turns a value
  // that is not a number into 0.
  t.acceptableLoss = std::uint64_t(std::max(0.0, std::min(p.Number(1028), 1e18)));
  t.resolution = p.Number(1036);
  t.backoff = p.Number(1037);
  // Exactly one of the two modes is active during the run; `ForwardingTrialLoops` clears both at
  // its end.
  ctx.state.binarySearchActive = t.binary;
  ctx.state.stepUpActive = !t.binary;
  GridModel& grid = GridOf(test);
  // The separator and the summary title below the label rows; the search's
  // own rows push them down to 19 and 20.
  grid.Join(0, 15, 7, 15);
  grid.Join(0, 16, 7, 16);
  grid.SetText(0, 16, QString(107, QLatin1Char('=')));
  grid.SetText(0, 17, IsForwarding(test) ? QStringLiteral("Summary as percentage")
                                         : QStringLiteral("Summary as percentage (Exp = Frame Expected , Rec = "
                                                          "Frame Received , Lost = Frame Lost)"));
  if (t.binary) {
    grid.SetText(0, 11, QStringLiteral("Load(Initial/Max/Min) : "));
    grid.SetText(3, 11, QString::fromStdString(p.Text(1025) + "% / " + p.Text(1029) + "% / " + p.Text(1030) + "%"));
    // The search's own summary rows go in at row 15; the results start at 21.
    const std::pair<const char*, int> rows[] = {
        {"Acceptable Frame Loss(Packets) : ", 1028}, {"Resolution(%) : ", 1036}, {"Backoff Rate(%) : ", 1037}};
    // The separator and the title must already be in the grid here, because the insertions carry
    // them down. The title ends at row 20 and results start at 21; a Step Up run inserts nothing,
    // keeps its title at 17 and starts at 18.
    for (int i = 0; i < 3; ++i) grid.InsertRow(15);
    for (int i = 0; i < 3; ++i) {
      grid.Join(0, 15 + i, 2, 15 + i);
      grid.Join(3, 15 + i, 5, 15 + i);
      grid.SetAlignment(0, 15 + i, kAlignRightVCenter);
      grid.SetText(0, 15 + i, QString::fromUtf8(rows[i].first));
      grid.SetText(3, 15 + i, QString::fromStdString(p.Text(rows[i].second)));
    }
    ctx.state.resultGridRow[std::size_t(ForwardingGridIndex(test))] = 21;
  } else {
    grid.SetText(0, 11, QStringLiteral("Load(Start/Stop/Step) : "));
    grid.SetText(3, 11, QString::fromStdString(p.Text(1025) + "% / " + p.Text(1029) + "% / " + p.Text(1030) + "%"));
    ctx.state.resultGridRow[std::size_t(ForwardingGridIndex(test))] = 18;
  }
  // Emptied once per run; `ForwardingBeforeTrial` then adds the loads as they are sent.
  if (IsForwarding(test)) ForwardingLoadCombo().Clear();
}

// For each trial this prepares the series, lays out the blocks with labels, sizes and dashed
// lines, and then lets `FrameSizeLoop` run the sizes. Loads and counts are filled in later by
// `ForwardingRecord` and `ForwardingVerdict`, which find their cells through `blockHeight`,
// `resultGridRow` and the frame size index set up for the trial.
void ForwardingTrialLoops(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  GridModel& grid = GridOf(test);
  const int gridIndex = ForwardingGridIndex(test);
  const int firstSeries = ForwardingFirstSeries(test);
  for (int trial = 1; trial <= s.trialCount.load() && RunGoesOn(ctx); ++trial) {
    s.currentTrial = trial;
    t.sizeTexts = FrameSizeTexts(ctx);
    const std::size_t n = t.sizeTexts.size();
    // Gives the series their length for this trial; the write that follows indexes them without a
    // bounds check.
    ClearSeries(ctx, firstSeries, firstSeries + 3, n);
    ctx.results.Write([&](TestResults& r) {
      for (std::size_t i = 0; i < n; ++i)
        r.series[std::size_t(firstSeries)][i] = LeadingNumberOf(t.sizeTexts[i]);
    });
    // Meshed mappings show one direction.
    s.directionCount = IsForwarding(test) && ctx.page.Selection(1041) > 0 ? 1 : DirectionCount(ctx);
    // A block has a row per test port and shown direction, plus fixed rows for the dashed line,
    // size, load and counts.
    const int rows = PortRows(ctx, test.page) * s.directionCount.load();
    // A search both ways may end at different loads per direction (ports
    // of different speeds): each direction's load stands above its counts.
    t.loadPerDirection = t.binary && s.bidirectionalRun.load() && s.directionCount.load() == 2;
    // With one port row per direction, a two-way search takes 2 + 5 = 7 rows in Forwarding, enough
    // for the dashed line and five labels. In Broadcast Forwarding it takes 2 + 7 + 1 = 10,
    // exactly the dashed line and nine labels; without the extra row the last label would fall on
    // the next block's dashed line.
    t.blockHeight = rows + (IsForwarding(test) ? 5 : 7) + (t.loadPerDirection && !IsForwarding(test) ? 1 : 0);
    WriteHeaderNames(ctx, grid);
    const int top = s.resultGridRow[std::size_t(gridIndex)].load();
    // Rounded up to whole blocks of six columns: 6 sizes need one block, 7 need two.
    const int blocks = int((n + 5) / 6);
    for (int b = 0; b < blocks; ++b) {
      const int r = top + b * t.blockHeight;
      const std::string loadLabel = "Percentage Loaded(%)";
      // Label i lands in row r + 1 + i, so the order of the labels fixes where the counts belong.
      // `RowsOfColumn` computes the same rows from the block's top, and the two must be changed
      // together.
      std::vector<std::string> labels = {"Frame Size(bytes)", t.loadPerDirection ? ctx.forwardLabel + loadLabel : loadLabel};
      if (IsForwarding(test)) {
        labels.push_back(ctx.forwardLabel + "(packets)");
        if (t.loadPerDirection) labels.push_back(ctx.reverseLabel + loadLabel);
        if (s.bidirectionalRun.load()) labels.push_back(ctx.reverseLabel + "(packets)");
      } else {
        labels.push_back(ctx.forwardLabel + "(packets)(Exp)");
        labels.push_back(ctx.forwardLabel + "(packets)(Rec)");
        labels.push_back(ctx.forwardLabel + "(packets)(Lost)");
        if (t.loadPerDirection) {
          labels.push_back(ctx.reverseLabel + loadLabel);
          labels.push_back(ctx.reverseLabel + "(packets)(Exp)");
          labels.push_back(ctx.reverseLabel + "(packets)(Rec)");
          labels.push_back(ctx.reverseLabel + "(packets)(Lost)");
        }
      }
      LayoutBlock(grid, r, t.blockHeight, labels);
      for (std::size_t i = std::size_t(b) * 6; i < std::min(n, std::size_t(b + 1) * 6); ++i)
        grid.SetText(int(i % 6) + 2, r + 1, QString::fromStdString(t.sizeTexts[i]));
    }
    // Set once the blocks stand and before a size is measured, so a run stopped in its first size
    // has it set too.
    s.testHasResults[std::size_t(test.tab)] = true;
    ctx.host.BuildChart(test.tab);
    FrameSizeLoop(ctx, test);
    if (!RunGoesOn(ctx)) ClearUnmeasuredSizes(grid, top, t.blockHeight, n);
    // The next trial starts right below this one. From row 18 with 7 sizes and height 6, that is
    // 18 + 2 * 6 = 30.
    s.resultGridRow[std::size_t(gridIndex)] = top + blocks * t.blockHeight;
  }
  s.binarySearchActive = false;
  s.stepUpActive = false;
}

// The load a trial of the current frame size asked for `load` sends from a
// port of `lineRate` (the tester's gaps are whole bytes).
SentLoad SentLoadAt(std::int32_t lineRate, std::int32_t frameSize) {
  // Captures line rate and frame size by value, because the search keeps this function after the
  // call has returned and asks it again for each new load.
  return [=](double load) { return ComputeTrialRate(lineRate, frameSize, load).load; };
}

// Starts a new search for the size, since the loads that can be sent depend on the frame size. A
// Step Up run has nothing to prepare here.
void ForwardingSizeSetup(RunContext& ctx, const TestDescriptor&) {
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  if (t.binary) {
    // The search goes over loads the tester can send, so that the loads it
    // compares and states are those that went out.
    const bool both = s.bidirectionalRun.load();
    // The forward direction sends at the transmit port's line rate, the reverse one at the receive
    // port's, so the two may round the same wished load to different sent loads.
    t.search.emplace(t.initial, t.max, t.min, t.resolution, t.backoff, both,
                     std::array<SentLoad, 2>{SentLoadAt(s.txLineRate.load(), s.frameSize.load()),
                                             SentLoadAt(s.rxLineRate.load(), s.frameSize.load())});
    ctx.search.forwardLoad = t.search->direction(0).load;
    // In a one-way run the reverse load mirrors the forward one, so that readers of either value
    // find a load in use.
    ctx.search.reverseLoad = t.search->direction(both ? 1 : 0).load;
  }
}

void ForwardingBeforeTrial(RunContext& ctx, const TestDescriptor& test) {
  if (!IsForwarding(test)) return;
  // A search already holds sendable loads, so they are added as they are. A Step Up holds the load
  // asked for, which first has to be turned into the load the gap really gives.
  if (Scratch().binary) {
    ForwardingLoadCombo().Add(ctx.search.forwardLoad.load());
    ForwardingLoadCombo().Add(ctx.search.reverseLoad.load());
  } else {
    // The load the step's gap will send, as the results state it.
    const AppState& s = ctx.state;
    ForwardingLoadCombo().Add(ComputeTrialRate(s.txLineRate.load(), s.frameSize.load(), s.currentLoad.load()).load);
  }
}

// A cycle cut short by Stop or a lost link records and judges nothing: its
// counters are the last poll before the ports stopped, and Broadcast
// Forwarding's expected count would be the plan, not what was sent.
bool CutShortCycle(const RunContext& ctx) { return !RunGoesOn(ctx); }

// The frames a size's trials could pass at most, for the chart's mark:
// written with the size's first recorded trial, so that a size no trial
// measured (cut short, or never reached) has none.
void RecordMaximumPerformance(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  const TestScratch& t = Scratch();
  // With traffic both ways the faster of the two ports sets the mark. The load in the calculation
  // is the highest one the run may offer: the search's maximum or the Step Up's stop load.
  // Repeated cycles of a size write the same value again.
  const std::int64_t rate = s.bidirectionalRun.load() ? std::max(s.txLineRate.load(), s.rxLineRate.load())
                                                      : std::int64_t(s.txLineRate.load());
  const std::uint64_t mpv =
      MaximumPerformanceValue(rate, s.frameSize.load(), t.binary ? t.max : s.loadStop.load(), s.testDuration.load());
  const std::size_t index = std::size_t(FrameSizeIndex(s));
  ctx.results.Write([&](TestResults& r) { SetSeries(r, ForwardingFirstSeries(test) + 1, index, double(mpv)); });
}

// The rows of a result column below its first row r: the forward load,
// the reverse direction's load (none: -1) and its first count.
struct ForwardingRows {
  // Absolute grid rows. A `reverseLoad` of -1 means that the reverse direction has no load row of
  // its own, so test it before writing.
  int forwardLoad, reverseLoad, reverseFirst;
};
// Forwarding has one count row per direction, Broadcast Forwarding three: expected, received and
// lost. For a two-way Broadcast Forwarding search at r = 21, the forward load is in row 23, its
// counts in 24 to 26, the reverse load in 27 and its counts from 28. For Forwarding without a
// separate reverse load at r = 18, the rows are 20 for the load, 21 for the forward count and 22
// for the reverse one.
ForwardingRows RowsOfColumn(const TestDescriptor& test, const TestScratch& t, int r) {
  const int forwardCounts = IsForwarding(test) ? 1 : 3;
  const int reverseLoad = t.loadPerDirection ? r + 3 + forwardCounts : -1;
  return {r + 2, reverseLoad, r + 3 + forwardCounts + (t.loadPerDirection ? 1 : 0)};
}

// The column of the current frame size: its load, and the counts of the
// directions asked for. A Binary Search writes the trial that passed at the
// highest load (the throughput), a Step Up every trial.
void WriteForwardingColumn(RunContext& ctx, const TestDescriptor& test, const Summary& summary, double load,
                           double reverseLoad, bool forward, bool reverse) {
  AppState& s = ctx.state;
  const TestScratch& t = Scratch();
  GridModel& grid = GridOf(test);
  const int index = FrameSizeIndex(s);
  const auto [c, r] = FrameSizeCell(s, ForwardingGridIndex(test), t.blockHeight);
  const bool both = s.bidirectionalRun.load();
  // A one-way run has no reverse cells or series to fill, whatever the caller asks for.
  reverse = reverse && both;
  // Forward frames are counted where they arrive, at port 1 of the summary; the reverse ones
  // arrive at port 0.
  const std::uint64_t good = summary[1][CounterSummary::goodPackets];
  const std::uint64_t reverseGood = summary[0][CounterSummary::goodPackets];
  const ForwardingRows rows = RowsOfColumn(test, t, r);
  if (forward) grid.SetText(c, rows.forwardLoad, QString::fromStdString(LoadText(load)));
  if (reverse && rows.reverseLoad >= 0) grid.SetText(c, rows.reverseLoad, QString::fromStdString(LoadText(reverseLoad)));
  const int goodSeries = IsForwarding(test) ? 3 : 7;
  if (IsForwarding(test)) {
    if (forward) grid.SetText(c, r + 3, Thousands(good));
    if (reverse) grid.SetText(c, rows.reverseFirst, Thousands(reverseGood));
  } else {
    if (forward) {
      // The expected count is the sender's plan, so it comes from the other port of the summary
      // than the received count.
      const std::uint64_t expected = summary[0][CounterSummary::plannedFrames];
      grid.SetText(c, r + 3, Thousands(expected));
      grid.SetText(c, r + 4, Thousands(good));
      grid.SetText(c, r + 5, Thousands(LostFrames(expected, good)));
    }
    if (reverse) {
      const std::uint64_t reverseExpected = summary[1][CounterSummary::plannedFrames];
      grid.SetText(c, rows.reverseFirst, Thousands(reverseExpected));
      grid.SetText(c, rows.reverseFirst + 1, Thousands(reverseGood));
      grid.SetText(c, rows.reverseFirst + 2, Thousands(LostFrames(reverseExpected, reverseGood)));
    }
  }
  ctx.results.Write([&](TestResults& res) {
    // The series take the same directions as the grid, so that after a search the chart shows the
    // counts of the trial that stands in the column.
    if (forward) SetSeries(res, goodSeries, std::size_t(index), double(good));
    if (reverse) SetSeries(res, goodSeries + 1, std::size_t(index), double(reverseGood));
  });
}

// A direction of a search where no load passed has no throughput: its
// cells say so and its chart value stays 0.
void WriteNoThroughput(RunContext& ctx, const TestDescriptor& test, bool reverse) {
  const AppState& s = ctx.state;
  GridModel& grid = GridOf(test);
  const auto [c, r] = FrameSizeCell(s, ForwardingGridIndex(test), Scratch().blockHeight);
  const ForwardingRows rows = RowsOfColumn(test, Scratch(), r);
  const QString none = QStringLiteral("n/a");
  if (!reverse) grid.SetText(c, rows.forwardLoad, none);
  // Without its own row the reverse direction shares the forward load's cell. That cell may hold a
  // load that did pass, so it is left alone and just the reverse counts say n/a.
  if (reverse && rows.reverseLoad >= 0) grid.SetText(c, rows.reverseLoad, none);
  const int first = reverse ? rows.reverseFirst : r + 3;
  for (int row = 0; row < (IsForwarding(test) ? 1 : 3); ++row) grid.SetText(c, first + row, none);
}

// Runs after each cycle and before the verdict. Forwarding keeps a record of the cycle, passed or
// failed, in `forwardingFrameResults`. The grid column is written here for a Step Up, while a
// search leaves it to `ForwardingVerdict`, which knows whether the load passed.
void ForwardingRecord(RunContext& ctx, const TestDescriptor& test) {
  if (CutShortCycle(ctx)) return;
  RecordMaximumPerformance(ctx, test);
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  const Summary summary = ReadSummary(ctx);
  const int index = FrameSizeIndex(s);
  const auto [c, r] = FrameSizeCell(s, ForwardingGridIndex(test), t.blockHeight);
  // The loads that went out.
  const double load = t.binary ? ctx.search.forwardLoad.load() : s.forwardSentLoad.load();
  const double reverseLoad = t.binary ? ctx.search.reverseLoad.load() : s.reverseSentLoad.load();
  const bool both = s.bidirectionalRun.load();
  if (IsForwarding(test)) {
    const std::uint64_t good = summary[1][CounterSummary::goodPackets];
    const std::uint64_t reverseGood = summary[0][CounterSummary::goodPackets];
    // The numbers are kept together with the column, rows and series index where they belong, so
    // that a reader of the record can find their place without repeating the layout arithmetic.
    ForwardingFrameResult record{double(good), load, s.frameSize.load(), c, r + 3, index, c, r + 2};
    if (both) {
      const ForwardingRows rows = RowsOfColumn(test, t, r);
      record.reverseValue = double(reverseGood);
      record.reverseLoad = reverseLoad;
      record.reverseFrameSize = s.frameSize.load();
      record.reverseColumn = c;
      record.reverseValueRow = rows.reverseFirst;
      record.reverseSeriesIndex = index;
      // Is -1 when both directions share one load row.
      record.reverseLoadRow = rows.reverseLoad;
    }
    ctx.results.Write([&](TestResults& res) { res.forwardingFrameResults.push_back(record); });
  }
  // A search's column waits for its verdict.
  if (!t.binary) WriteForwardingColumn(ctx, test, summary, load, reverseLoad, true, true);
}

// Judges the cycle, shows the verdict on the Counter page and picks the next load. A Step Up moves
// on through `LoadStep`. A search first updates the column if this load is the best so far, then
// steps, and logs the throughput when it is done.
void ForwardingVerdict(RunContext& ctx, const TestDescriptor& test) {
  if (CutShortCycle(ctx)) return;
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  const Summary summary = ReadSummary(ctx);
  const std::uint64_t sent = summary[0][CounterSummary::txPackets], good = summary[1][CounterSummary::goodPackets];
  const std::uint64_t reverseSent = summary[1][CounterSummary::txPackets],
                      reverseGood = summary[0][CounterSummary::goodPackets];
  const bool both = s.bidirectionalRun.load();
  // The search goes on with what `WriteCounterVerdict` returns, not with the bare comparison of
  // the counts.
  const bool passed = WriteCounterVerdict(
      ctx, false, t.binary ? BinarySearchPassed(sent, good, t.acceptableLoss) : StepUpPassed(sent, good));
  bool reversePassed = t.binary ? BinarySearchPassed(reverseSent, reverseGood, t.acceptableLoss)
                                : StepUpPassed(reverseSent, reverseGood);
  // In a one-way run the reverse verdict is neither shown nor used for the column, though `Step`
  // still receives it.
  if (both) reversePassed = WriteCounterVerdict(ctx, true, reversePassed);
  if (!t.binary || !t.search) {
    LoadStep(s);
    return;
  }
  BinarySearch& search = *t.search;
  // The column shows the trial that passed at the highest load so far; a
  // later trial at a load that failed (the search's last one may re-run
  // its maximum) leaves it.
  const double ran[2] = {ctx.search.forwardLoad.load(), ctx.search.reverseLoad.load()};
  // A negative best means that nothing has passed yet, so the first pass counts. If 50 % passed,
  // 75 % failed and 62.5 % now passes, the column moves from 50 to 62.5. A repeated pass at the
  // same load counts as well, so the counts shown are the latest ones.
  const auto atLeastBest = [&](int d) {
    const double best = search.highestPassed(d);
    return best < 0.0 || ran[d] > best || SameLoad(ran[d], best);
  };
  // Has to be decided before `Step`, so that this load is compared with the best of the earlier
  // cycles.
  const bool newBest[2] = {passed && atLeastBest(0), both && reversePassed && atLeastBest(1)};
  if (newBest[0] || newBest[1]) WriteForwardingColumn(ctx, test, summary, ran[0], ran[1], newBest[0], newBest[1]);
  search.Step(passed, reversePassed);
  // From here on these are the loads of the next cycle.
  ctx.search.forwardLoad = search.direction(0).load;
  ctx.search.reverseLoad = both ? search.direction(1).load : search.direction(0).load;
  if (search.Done()) s.loadSearchDone = true;
  if (search.LastCycleNext()) s.lastLoadReached = true;
  // The last cycle may re-run a load that failed: the log names the
  // highest load that passed.
  if (s.loadSearchDone.load()) {
    // `highestPassed` is asked after the step, so the last cycle's own result is included. A
    // direction may end without a pass while the other has one; the two are reported separately.
    for (int d = 0; d < (both ? 2 : 1); ++d) {
      const double best = search.highestPassed(d);
      if (best < 0.0) WriteNoThroughput(ctx, test, d == 1);
      ctx.host.AppendLog(Printf("Frame Size %s %sThroughput : %s", ctx.frameSizeText.c_str(),
                                (d == 0 ? ctx.forwardLabel : ctx.reverseLabel).c_str(),
                                best < 0.0 ? "none passed" : (LoadText(best) + " %").c_str()));
    }
  }
}

// --- Error Filtering ----------------------------------------------------------

struct ErrorTypeRow {
  // One error type with what its trials and results need. The member pointers let a single loop
  // serve the five types: they name the checkbox in the start inputs and the activity flag in the
  // state.
  const char* label;
  int insertionCode;
  // The page control with the frame size for this type. Three types share one control, Over Size
  // and Under Size have their own.
  int sizeControl;
  // Two rows of `errorCounts` that no other type uses, so the types do not overwrite each other's
  // counts.
  int reverseRow, configuredRow;
  int type;
  bool StartInputs::*checked;
  std::atomic<bool> AppState::*active;
};

// The types run in the order of this table, and their blocks stand in the grid in the same order.
const ErrorTypeRow kErrorTypes[] = {
    {"CRC Error", 1, 1016, 4, 5, ErrorType::CrcError, &StartInputs::crcError, &AppState::crcErrorActive},
    {"Under Size", 0, 1018, 6, 7, ErrorType::UnderSize, &StartInputs::underSize, &AppState::underSizeActive},
    {"Alignment Error", 3, 1016, 2, 3, ErrorType::AlignmentError, &StartInputs::alignmentError,
     &AppState::alignmentErrorActive},
    {"Dribble Bits", 2, 1016, 0, 1, ErrorType::DribbleBits, &StartInputs::dribbleBits, &AppState::dribbleBitsActive},
    {"Over Size", 0, 1017, 8, 9, ErrorType::OverSize, &StartInputs::overSize, &AppState::overSizeActive},
};

// Here the columns are load points instead of frame sizes. Each selected error type gets its own
// set of blocks in each trial, with one frame size throughout, and `TrialCycles` runs the loads.
void ErrorFilteringLoops(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  GridModel& grid = GridOf(test);
  const PageSnapshot& p = ctx.page;
  // Only the types of this run are offered and drawn.
  ctx.results.Write([](TestResults& r) {
    r.errorPointCount = {};
    r.errorTypeTested = {};
  });
  grid.SetText(3, 10, QString::fromStdString(p.Text(1016) + " / " + p.Text(1017) + " / " + p.Text(1018)));
  grid.SetText(3, 11, QString::fromStdString(p.Text(1025) + "% / " + p.Text(1029) + "% / " + p.Text(1030) + "%"));
  // The first row for results; each type moves it past its own blocks.
  s.resultGridRow[0] = 18;
  s.directionCount = DirectionCount(ctx);
  t.blockHeight = PortRows(ctx, test.page) * s.directionCount.load() + 5;
  // `ErrorFilteringRecord` picks the column by the repetition number, so these points must match,
  // in number and order, the loads that the cycles step through.
  const std::vector<double> points = ErrorFilteringLoadPoints(s.loadStart.load(), s.loadStop.load(), s.loadStep.load());
  // The load points are the same for each error type, so one series serves them all.
  ctx.results.Write([&](TestResults& r) { r.series[0] = points; });
  for (int trial = 1; trial <= s.trialCount.load() && RunGoesOn(ctx); ++trial) {
    s.currentTrial = trial;
    for (const ErrorTypeRow& type : kErrorTypes) {
      // The run is checked here as well as in the trial loop, so that a stop during one type keeps
      // the remaining ones from starting.
      if (!(ctx.inputs.*type.checked) || !RunGoesOn(ctx)) continue;
      ctx.benchmarkName = Printf("%s ( %s )", test.name, type.label);
      // The hooks receive just the test's descriptor, so the type in progress reaches them through
      // the scratch values.
      t.errorType = type.type;
      t.insertionCode = type.insertionCode;
      t.reverseRow = type.reverseRow;
      t.configuredRow = type.configuredRow;
      (s.*type.active) = true;
      // The header and type field have to fit, so an entry of 18 on the page gives frames of 22
      // bytes.
      const std::int32_t size = std::max(kSmallestTrialFrame, p.Integer(type.sizeControl));
      s.frameSize = size;
      ctx.frameSizeText = p.Text(type.sizeControl);
      const int top = s.resultGridRow[0].load();
      const int blocks = int((points.size() + 5) / 6);
      WriteHeaderNames(ctx, grid);
      for (int b = 0; b < blocks; ++b) {
        const int r = top + b * t.blockHeight;
        std::vector<std::string> labels = {Printf("Frame Size(bytes)(%s)", type.label), "Percentage Loaded(%)",
                                           ctx.forwardLabel + "(packets)"};
        if (s.bidirectionalRun.load()) labels.push_back(ctx.reverseLabel + "(packets)");
        LayoutBlock(grid, r, t.blockHeight, labels);
        for (std::size_t i = std::size_t(b) * 6; i < std::min(points.size(), std::size_t(b + 1) * 6); ++i) {
          grid.SetText(int(i % 6) + 2, r + 1, QString::fromStdString(ctx.frameSizeText));
          // The load that the point's gap sends with this type's frames.
          grid.SetText(int(i % 6) + 2, r + 2,
                       QString::fromStdString(LoadText(ComputeTrialRate(s.txLineRate.load(), size, points[i]).load)));
        }
      }
      ctx.results.Write([&](TestResults& r) {
        r.errorTypeTested[std::size_t(type.type)] = true;
        r.errorTypeShown[std::size_t(type.type)] = true;
      });
      TrialCycles(ctx, test);
      if (!RunGoesOn(ctx)) ClearUnmeasuredSizes(grid, top, t.blockHeight, points.size());
      // Moved after the cycles, since the record function takes this type's top row from here.
      s.resultGridRow[0] = top + blocks * t.blockHeight;
      (s.*type.active) = false;
    }
  }
}

// Marks the forward and the reverse stream. Entry 2, with the learning frames, is left out, so
// this inserts no errors into them.
void ErrorFilteringBeforeTrial(RunContext& ctx, const TestDescriptor&) {
  for (int i = 0; i < 2; ++i) {
    ctx.entries->entry[std::size_t(i)].errorEnable = 1;
    ctx.entries->entry[std::size_t(i)].errorType = std::uint8_t(Scratch().insertionCode);
  }
}

// The frames of an Error Filtering trial that reached `receiver`: a
// receiving port counts an errored frame under its error (CRC Error,
// Alignment Error, Dribble Bits, Under Size or Over Size), never as good,
// and one that a switch repaired as good; the tester counts each frame
// under one of them. The verdict fails on any of them, so the count agrees
// with it.
std::uint64_t ArrivedFrames(const CounterSummary& receiver) {
  std::uint64_t arrived = 0;
  for (int i : {CounterSummary::goodPackets, CounterSummary::crcErrors, CounterSummary::alignmentErrors,
                CounterSummary::dribbleBits, CounterSummary::overSize, CounterSummary::underSize})
    arrived += receiver[i];
  return arrived;
}

void ErrorFilteringRecord(RunContext& ctx, const TestDescriptor& test) {
  // Cut short, a trial's counts are not those of its load: it states none.
  if (CutShortCycle(ctx)) return;
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  const Summary summary = ReadSummary(ctx);
  // Repetitions count from 1, and 0 is treated as the first. Repetition 8 gives index 7, which is
  // the second column of the second block.
  const int index = std::max(1, s.currentRepetition.load()) - 1;
  const auto [c, r] = BlockCell(s.resultGridRow[0].load(), t.blockHeight, index);
  GridModel& grid = GridOf(test);
  const std::uint64_t arrived = ArrivedFrames(summary[1]);
  const std::uint64_t reverseArrived = ArrivedFrames(summary[0]);
  const bool both = s.bidirectionalRun.load();
  grid.SetText(c, r + 3, Thousands(arrived));
  if (both) grid.SetText(c, r + 4, Thousands(reverseArrived));
  ctx.results.Write([&](TestResults& res) {
    // Grows the row up to the current point, with 0 for points in between. It changes the results
    // directly, so it stays inside this write.
    const auto put = [&](int row, double v) {
      auto& counts = res.errorCounts[std::size_t(row)];
      if (counts.size() <= std::size_t(index)) counts.resize(std::size_t(index) + 1, 0.0);
      counts[std::size_t(index)] = v;
    };
    put(t.configuredRow, double(arrived));
    if (both) put(t.reverseRow, double(reverseArrived));
    // The number of load points recorded so far for this type, not the number planned; a run
    // stopped early leaves it at the last whole trial.
    res.errorPointCount[std::size_t(t.errorType)] = index + 1;
  });
}

// Combines what one port sent with what the other received. Swapping the arguments gives the
// reverse direction, as `ErrorFilteringVerdict` does.
ErrorFilterCounts FilterCounts(const CounterSummary& source, const CounterSummary& destination) {
  ErrorFilterCounts c;
  c.sourceTx = source[CounterSummary::txPackets];
  c.sourceTxBytes = source[CounterSummary::txBytes];
  c.good = destination[CounterSummary::goodPackets];
  c.crc = destination[CounterSummary::crcErrors];
  c.alignment = destination[CounterSummary::alignmentErrors];
  c.dribble = destination[CounterSummary::dribbleBits];
  c.overSize = destination[CounterSummary::overSize];
  c.underSize = destination[CounterSummary::underSize];
  return c;
}

void ErrorFilteringVerdict(RunContext& ctx, const TestDescriptor&) {
  if (CutShortCycle(ctx)) return;
  const Summary summary = ReadSummary(ctx);
  WriteCounterVerdict(ctx, false, ErrorFilteringPassed(FilterCounts(summary[0], summary[1])));
  if (ctx.state.bidirectionalRun.load())
    WriteCounterVerdict(ctx, true, ErrorFilteringPassed(FilterCounts(summary[1], summary[0])));
  // The load moves on without regard to the verdict, so a failed point does not end the type.
  LoadStep(ctx.state);
}

// --- Broadcast Latency and Forward Pressure -----------------------------------

// One block layout per trial for the tests with one cycle per frame size.
template <int GridIndex, int FirstSeries, int LastSeries>
void PerSizeTrialLoops(RunContext& ctx, const TestDescriptor& test) {
  // The grid index and series range are template arguments because a hook is called with the
  // context and the test alone. `FirstSeries` takes the frame sizes; the record functions fill the
  // others. The latency test gets up to four result rows, Forward Pressure up to two.
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  GridModel& grid = GridOf(test);
  const bool latency = test.page == TestPage::BroadcastLatency;
  s.resultGridRow[GridIndex] = 18;
  for (int trial = 1; trial <= s.trialCount.load() && RunGoesOn(ctx); ++trial) {
    s.currentTrial = trial;
    t.sizeTexts = FrameSizeTexts(ctx);
    const std::size_t n = t.sizeTexts.size();
    ClearSeries(ctx, FirstSeries, LastSeries, n);
    ctx.results.Write([&](TestResults& r) {
      for (std::size_t i = 0; i < n; ++i) r.series[FirstSeries][i] = LeadingNumberOf(t.sizeTexts[i]);
    });
    s.directionCount = DirectionCount(ctx);
    // With one port row and traffic both ways this is 7, just enough for the dashed line and the
    // six labels of Broadcast Latency.
    t.blockHeight = PortRows(ctx, test.page) * s.directionCount.load() + 5;
    WriteHeaderNames(ctx, grid);
    const int top = s.resultGridRow[GridIndex].load();
    const int blocks = int((n + 5) / 6);
    // The traffic load from the page; Forward Pressure does not use it, as its load follows from
    // its own gap.
    const double trafficLoad = ctx.page.Number(1025);
    for (int b = 0; b < blocks; ++b) {
      const int r = top + b * t.blockHeight;
      std::vector<std::string> labels = {"Frame Size(bytes)", "Percentage Loaded(%)"};
      if (latency) {
        labels.push_back(ctx.forwardLabel + "CT(us)");
        labels.push_back(ctx.forwardLabel + "SF(us)");
        if (s.bidirectionalRun.load()) {
          labels.push_back(ctx.reverseLabel + "CT(us)");
          labels.push_back(ctx.reverseLabel + "SF(us)");
        }
      } else {
        labels.push_back(ctx.forwardLabel + "(packets)");
        if (s.bidirectionalRun.load()) labels.push_back(ctx.reverseLabel + "(packets)");
      }
      LayoutBlock(grid, r, t.blockHeight, labels);
      for (std::size_t i = std::size_t(b) * 6; i < std::min(n, std::size_t(b + 1) * 6); ++i) {
        grid.SetText(int(i % 6) + 2, r + 1, QString::fromStdString(t.sizeTexts[i]));
        // The load that the trial of the size offers: Broadcast Latency's
        // by its gap for the traffic load, Forward Pressure's by its own gap.
        const std::int32_t size = std::int32_t(LeadingNumberOf(t.sizeTexts[i]));
        const std::string loadText =
            latency ? LoadText(ComputeTrialRate(s.txLineRate.load(), size, trafficLoad).load)
                    : LoadText(ForwardPressureLoad(s.txLineRate.load(), size, ForwardPressureGapBits(ctx.page)));
        grid.SetText(int(i % 6) + 2, r + 2, QString::fromStdString(loadText));
      }
    }
    FrameSizeLoop(ctx, test);
    if (!RunGoesOn(ctx)) ClearUnmeasuredSizes(grid, top, t.blockHeight, n);
    // Moved once the sizes are done, because `FrameSizeCell` reads it during them.
    s.resultGridRow[GridIndex] = top + blocks * t.blockHeight;
  }
}

// Shows one direction's latency: cut-through in `row`, store-and-forward in the row below, and
// both on the Counter page. `senderFibre` belongs to the port that sent the frames, while the
// ticks and the count come from the port that received them.
void LatencyOfDirection(RunContext& ctx, GridModel& grid, const CounterSummary& receiver, bool senderFibre, int c,
                        int row, int ctSeries, int sfSeries, int counterColumn, const std::string& label) {
  const Latency l = BroadcastLatency(receiver[CounterSummary::cutThroughTicks],
                                     receiver[CounterSummary::storeForwardTicks], senderFibre,
                                     receiver[CounterSummary::goodPackets]);
  const std::size_t index = std::size_t(FrameSizeIndex(ctx.state));
  grid.SetText(c, row, QString::fromStdString(LatencyText(l, false)));
  grid.SetText(c, row + 1, QString::fromStdString(LatencyText(l, true)));
  // If frames arrived but gave no valid latency, the chart series keep the 0 from the start of the
  // trial; the grid text is written in either case.
  if (l.valid || receiver[CounterSummary::goodPackets] == 0) {
    ctx.results.Write([&](TestResults& r) {
      SetSeries(r, ctSeries, index, l.cutThrough);
      SetSeries(r, sfSeries, index, l.storeForward);
    });
  }
  // The two texts stand three columns apart, so the forward direction uses columns 0 and 3 and the
  // reverse one 6 and 9. They are plain black, as a latency neither passes nor fails.
  SetCounterVerdict(ctx.counter, ctx.state.counterRow.load(), counterColumn,
                    QString::fromStdString(label + "Latency(CT) : " + LatencyText(l, false)), 0x000000);
  SetCounterVerdict(ctx.counter, ctx.state.counterRow.load(), counterColumn + 3,
                    QString::fromStdString(label + "Latency(SF) : " + LatencyText(l, true)), 0x000000);
}

void LatencyRecord(RunContext& ctx, const TestDescriptor& test) {
  if (CutShortCycle(ctx)) return;
  AppState& s = ctx.state;
  const Summary summary = ReadSummary(ctx);
  const auto [c, r] = FrameSizeCell(s, 5, Scratch().blockHeight);
  GridModel& grid = GridOf(test);
  // The fibre settings belong to Ports A and B, while the results go by source and destination, so
  // the direction decides which is which.
  const bool aToB = s.direction.load() == 0;
  const bool sourceFibre = aToB ? s.fiberA.load() : s.fiberB.load();
  const bool destinationFibre = aToB ? s.fiberB.load() : s.fiberA.load();
  // In the reverse direction the destination port is the sender, hence its fibre setting in the
  // second call. Cut-through goes to series 10 and 11, store-and-forward to 12 and 13.
  LatencyOfDirection(ctx, grid, summary[1], sourceFibre, c, r + 3, 10, 12, 0, ctx.forwardLabel);
  if (s.bidirectionalRun.load())
    LatencyOfDirection(ctx, grid, summary[0], destinationFibre, c, r + 5, 11, 13, 6, ctx.reverseLabel);
}

// There is one load per frame size and nothing to judge, so the search for the size is over after
// its first cycle.
void OneCycleVerdict(RunContext& ctx, const TestDescriptor&) { ctx.state.loadSearchDone = true; }

void ForwardPressureRecord(RunContext& ctx, const TestDescriptor& test);

// One Forward Pressure trial per frame size, with its own tester calls. A
// trial cut short reads its counters for the Counter page but records
// nothing: they are not those of a whole trial.
void ForwardPressureCycle(RunContext& ctx, const TestDescriptor& test) {
  // Stands in for the shared trial cycle: it builds the frames, runs the trial, reads the counters
  // and calls the record function itself, so this test needs no record or verdict hook.
  AppState& s = ctx.state;
  if (!RunGoesOn(ctx)) return;
  // In this learning mode the addresses are taught again before each frame size's trial.
  if (ctx.learningMode == 2) LearningPhase(ctx, ctx.learningDelayMs);
  s.currentLoad = 100.0;
  s.currentRepetition = 1;
  // Sent without inserted errors, in the learning entry too.
  for (ZyTarn301_TxPktEntry_T& entry : ctx.entries->entry) entry.errorType = 0;
  BuildTrialFrames(*ctx.entries, s, ctx.frames);
  ctx.stepText = Printf("Benchmark : %s  Trial : %d  Repetition : %d  Duration : %d.0000 sec.", test.name,
                        s.currentTrial.load(), s.currentRepetition.load(), s.testDuration.load());
  ctx.host.AppendLog(ctx.stepText);
  ForwardPressureTrial(ctx);
  ReadTrialCounters(ctx);
  if (!CutShortCycle(ctx)) ForwardPressureRecord(ctx, test);
  // Set for a trial cut short as well, so that the size does not wait for another cycle.
  s.loadSearchDone = true;
  if (RunGoesOn(ctx)) ctx.host.BuildChart(test.tab);
  WaitSeconds(1);
  // The next cycle writes its counters into a fresh block below this one.
  s.counterRow = s.counterRow.load() + kCounterBlockRows;
}

void ForwardPressureRecord(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  const Summary summary = ReadSummary(ctx);
  const int index = FrameSizeIndex(s);
  const auto [c, r] = FrameSizeCell(s, 6, Scratch().blockHeight);
  GridModel& grid = GridOf(test);
  const bool both = s.bidirectionalRun.load();
  // One expected count for the size, worked out from both frame rates and line rates; it becomes
  // the reference series beside the received frames.
  const std::uint64_t expected = ForwardPressureExpected(
      s.testDuration.load(), std::uint64_t(s.forwardFrameRate.load()), std::uint64_t(s.reverseFrameRate.load()), both,
      s.txLineRate.load(), s.rxLineRate.load());
  const std::uint64_t good = summary[1][CounterSummary::goodPackets];
  const std::uint64_t reverseGood = summary[0][CounterSummary::goodPackets];
  grid.SetText(c, r + 3, Thousands(good));
  if (both) grid.SetText(c, r + 4, Thousands(reverseGood));
  ctx.results.Write([&](TestResults& res) {
    // Series 15 holds the expected frames, 16 the forward and 17 the reverse ones; 14 has the
    // frame sizes from the trial loop.
    SetSeries(res, 15, std::size_t(index), double(expected));
    SetSeries(res, 16, std::size_t(index), double(good));
    if (both) SetSeries(res, 17, std::size_t(index), double(reverseGood));
  });
  ctx.host.AppendLog(Printf("Frame Size %s  Expected : %llu  Received : %llu", ctx.frameSizeText.c_str(),
                            static_cast<unsigned long long>(expected), static_cast<unsigned long long>(good)));
}

// --- Address Learning and Address Caching ---------------------------------------

void AddressTrialLoops(RunContext& ctx, const TestDescriptor& test) {
  // The address tests run their own search instead of the shared frame size loop. Each repetition
  // tries one value, a learning rate or a number of addresses, and counts the good frames at the
  // monitoring port. `AddressSearchStep` then picks the next value, until the search ends or the
  // run stops.
  AppState& s = ctx.state;
  TestScratch& t = Scratch();
  const PageSnapshot& p = ctx.page;
  const bool learning = test.page == TestPage::AddressLearning;
  const int gridIndex = learning ? 2 : 3;
  const int firstSeries = learning ? 18 : 21;
  GridModel& grid = GridOf(test);
  // Once exists for Address Caching alone: a single repetition that reports undelivered frames
  // instead of searching.
  t.once = !learning && p.Checked(1035);
  t.deviation = learning ? 0 : AddressDeviation(p.Checked(1391), p.Text(1017));
  s.resultGridRow[std::size_t(gridIndex)] = learning ? 16 : 18;
  // These tests send in one direction, whatever the run is set to.
  s.directionCount = 1;
  s.frameSize = std::max(kSmallestTrialFrame, p.Integer(1016));
  ctx.frameSizeText = p.Text(1016);
  // With one port row this is 5: the dashed line, three labels and a spare row. Once adds a row
  // for its result.
  const int height = PortRows(ctx, test.page) + 4 + (t.once ? 1 : 0);
  const std::string monitor = s.direction.load() == 0 ? "(Port B)Monitor(packets)" : "(Port A)Monitor(packets)";
  // The fixed setting stands in row 1 and the searched value in row 2, which is why the first two
  // labels change places between the tests.
  std::vector<std::string> labels = learning ? std::vector<std::string>{"Number of Address", "Learning Rate", monitor}
                                             : std::vector<std::string>{"Learning Rate", "Number of Address", monitor};
  if (t.once) labels.push_back("Once Result(packets)");

  for (int trial = 1; trial <= s.trialCount.load() && RunGoesOn(ctx); ++trial) {
    s.currentTrial = trial;
    // The number of repetitions is not known in advance, so the series start empty and grow with
    // the search.
    ClearSeries(ctx, firstSeries, firstSeries + 2, 0);
    // A new search for each trial; `x.load` is the value to try next, an address count or a rate
    // and not a percentage.
    SearchDirection x{p.Number(1025), p.Number(1030), p.Number(1029)};
    // The two frame size flags steer the search here: one says that the next repetition is the
    // last, the other ends the loop.
    s.lastFrameSizeReached = false;
    s.frameSizesDone = false;
    s.currentRepetition = 1;
    const int top = s.resultGridRow[std::size_t(gridIndex)].load();
    int blockOffset = 0;
    WriteHeaderNames(ctx, grid);
    LayoutBlock(grid, top, height, labels);
    for (int k = 0; !s.frameSizesDone.load() && RunGoesOn(ctx); ++k) {
      // The series index of this repetition. It equals k, as both start at 0 for the trial and
      // move on together.
      const std::size_t rep = std::size_t(s.currentRepetition.load() - 1);
      ctx.search.forwardLoad = x.load;
      ctx.results.Write([&](TestResults& r) {
        // A point is added before the trial so that the chart shows the value in progress. Its two
        // counts stay 0 if the repetition is cut short.
        r.series[std::size_t(firstSeries)].push_back(x.load);
        r.series[std::size_t(firstSeries + 1)].push_back(0.0);
        r.series[std::size_t(firstSeries + 2)].push_back(0.0);
      });
      ctx.host.BuildChart(test.tab);
      // The step before asked for one more repetition. The loop condition is tested again after
      // the body, so this one still runs in full.
      if (s.lastFrameSizeReached.load()) s.frameSizesDone = true;
      ctx.stepText = Printf("Benchmark : %s  Trial : %d  Repetition : %d", test.name, trial, s.currentRepetition.load());
      ctx.host.AppendLog(ctx.stepText);
      BuildTrialFrames(*ctx.entries, s, ctx.frames);
      for (auto& e : ctx.entries->entry) e.errorType = 0;
      RunOneTrial(ctx, 100.0);
      ReadTrialCounters(ctx);
      // After six columns a new block opens below: k = 6 goes to column 2 of the second block, one
      // `height` further down.
      if (k > 0 && k % 6 == 0) {
        blockOffset += height;
        LayoutBlock(grid, top + blockOffset, height, labels);
      }
      const int c = k % 6 + 2, r = top + blockOffset;
      if (learning) {
        grid.SetText(c, r + 1, QString::fromStdString(p.Text(1017)));
        grid.SetText(c, r + 2, QString::fromStdString(Printf("%0.0f", x.load)));
        ctx.host.AppendLog(Printf("Result:%d,Contnext:%d", top, blockOffset));
      } else {
        grid.SetText(c, r + 1, QString::fromStdString(p.Text(1018)));
        grid.SetText(c, r + 2, QString::fromStdString(Printf("%0.0f", x.load)));
      }
      // A repetition cut short by Stop or a lost link is neither judged
      // nor recorded: its counts are not those of the addresses taught.
      if (!RunGoesOn(ctx)) break;
      const Summary summary = ReadSummary(ctx);
      const std::uint64_t sent = summary[0][CounterSummary::txPackets];
      const std::uint64_t good = summary[1][CounterSummary::goodPackets];
      grid.SetText(c, r + 3, QString::number(good));
      std::uint64_t undelivered = 0;
      // Once shows its count in the colour of a pass without judging it, and ends after this
      // repetition.
      if (t.once) {
        undelivered = OnceUndelivered(sent, good);
        grid.SetText(c, r + 4, Thousands(undelivered));
        SetCounterVerdict(ctx.counter, s.counterRow.load(), 0,
                          QString::fromStdString("Once Result: " + std::to_string(undelivered)), kVerdictPassedColor);
        s.frameSizesDone = true;
      } else {
        // Few frames at the monitoring port are a pass: with a deviation of 0, a single good frame
        // fails the value. The verdict returned decides where the search goes next.
        const SearchMark mark = AddressSearchStep(x, WriteCounterVerdict(ctx, false, good <= t.deviation));
        if (mark == SearchMark::Done) s.frameSizesDone = true;
        // The end is put off by one repetition, so that the value the search has settled on is run
        // as well.
        if (mark == SearchMark::AtResolution) s.lastFrameSizeReached = true;
      }
      ctx.host.AppendLogRaw(Printf("Max:%0.2f,Init:%0.2f,Min:%0.2f", x.max, x.load, x.min));
      ctx.results.Write([&](TestResults& res) {
        // Fills in the two zeros added before the trial. Series `firstSeries` + 2 holds
        // undelivered frames for Once and monitored frames otherwise.
        SetSeries(res, firstSeries + 1, rep, double(sent));
        SetSeries(res, firstSeries + 2, rep, t.once ? double(undelivered) : double(good));
      });
      if (RunGoesOn(ctx)) {
        ctx.host.BuildChart(test.tab);
        WaitSeconds(1);
        // The wait depends on whether the search is finished; 0 or less means no wait.
        const std::int32_t aging = AgingWaitSeconds(s.agingTime.load(), s.frameSizesDone.load());
        if (aging > 0) {
          ctx.host.AppendLog(Printf("Aging wait %d sec.", aging));
          s.agingWaitActive = true;
          // Cleared before the timer starts, so that the monitor values cover this wait alone.
          s.monitorSeconds = 0;
          s.monitorSent = 0;
          s.monitorTotal = 0;
          ctx.host.StartMonitorTimer();
          WaitSecondsWhileRunning(aging);
          // Stopped before the flag is cleared, and reached after an ended run too, so the timer
          // does not outlast the wait.
          ctx.host.StopMonitorTimer();
          s.agingWaitActive = false;
        }
      }
      // A repetition that was cut short leaves the loop before this point, so the counter row and
      // the numbering stay at that repetition.
      s.counterRow = s.counterRow.load() + kCounterBlockRows;
      s.currentRepetition = s.currentRepetition.load() + 1;
      s.frameSizeIndex = s.frameSizeIndex.load() + 1;
    }
    // `blockOffset` is the top of the last block, so one more height gives the first free row.
    // From row 16 with height 5, eight repetitions fill blocks at 16 and 21, and the next trial
    // starts at 26.
    s.resultGridRow[std::size_t(gridIndex)] = top + blockOffset + height;
  }
}

}  // namespace

// Entries are matched by their page, so the order of the table does not matter. Hooks that a test
// does not need are left as they were.
void InstallTestHooks(std::array<TestDescriptor, 7>& table) {
  for (TestDescriptor& test : table) {
    switch (test.page) {
      case TestPage::ErrorFiltering:
        test.trialLoops = ErrorFilteringLoops;
        test.beforeTrial = ErrorFilteringBeforeTrial;
        test.recordTrial = ErrorFilteringRecord;
        test.verdict = ErrorFilteringVerdict;
        break;
      case TestPage::Forwarding:
      case TestPage::BroadcastForwarding:
        test.readParameters = ForwardingParameters;
        test.trialLoops = ForwardingTrialLoops;
        test.sizeSetup = ForwardingSizeSetup;
        test.beforeTrial = ForwardingBeforeTrial;
        test.recordTrial = ForwardingRecord;
        test.verdict = ForwardingVerdict;
        break;
      case TestPage::BroadcastLatency:
        // Grid row index 5 and series 9 to 13: the frame sizes, then two cut-through and two
        // store-and-forward series. `LatencyRecord` uses the same numbers, so change them
        // together.
        test.trialLoops = PerSizeTrialLoops<5, 9, 13>;
        test.recordTrial = LatencyRecord;
        test.verdict = OneCycleVerdict;
        break;
      case TestPage::ForwardPressure:
        // Grid row index 6 and series 14 to 17, the numbers that `ForwardPressureRecord` writes
        // to.
        test.trialLoops = PerSizeTrialLoops<6, 14, 17>;
        test.cycle = ForwardPressureCycle;
        break;
      case TestPage::AddressLearning:
      case TestPage::AddressCaching:
        // The loop records and judges by itself, so no other hook is set for these tests.
        test.trialLoops = AddressTrialLoops;
        break;
      default:
        break;
    }
  }
}
