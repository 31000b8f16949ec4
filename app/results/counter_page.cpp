/*
 * Builds the counter table, in which each trial takes a block of rows: a title, one row for each
 * of its two ports and a row of verdicts. A block has to be opened first, so that its rows exist
 * and are joined; then the trial's setup goes into columns 0 to 4, live counts or the final
 * summary into the columns after them, and the verdicts below. The block's place comes from a
 * counter row, which has to stay the same through all these steps. Final counts are read from the
 * tester's raw counter blocks or, in demo mode, made up from the number of frames sent. The demo
 * latency is shared state behind a mutex, and resetting the grid restarts it.
 */
#include "counter_page.h"

#include "app_state.h"
#include "number_format.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr int kPortColumn = 0;
constexpr int kFrameSizeColumn = 1;
constexpr int kGapColumn = 2;
constexpr int kLoadColumn = 3;
constexpr int kRateColumn = 4;
constexpr int kFirstCounterColumn = 5;  // element 0 of a `CounterSummary`
constexpr int kCollisionColumn = 10;
constexpr int kLastColumn = kCounterColumns - 1;
constexpr int kHeaderRowHeight = 36;  // two lines: "Packet Rate" over "(PPS)"

constexpr std::array<int, kCounterColumns> kColumnWidths = {100, 70,  70,  60,  110, 100, 120, 100,
                                                            120, 100, 100, 100, 100, 100, 100, 100};
constexpr std::array<const char*, kCounterColumns> kHeaderTexts = {
    "Port",    "PktSize",   "FrameGap",  "Load",      "Packet Rate\n(PPS)", "Tx Packet",       "Tx Byte",
    "Rx Packet", "Rx Byte", "GoodPkt", "Collision", "CRC Error",          "Alignment Error", "Dribble Bits",
    "Over Size", "Under Size"};

// Byte offsets of elements 0 to 10 of a `CounterSummary` in the tester's
// 476-byte counter block.
constexpr std::array<std::size_t, 11> kCounterOffsets = {400, 440, 88, 384, 216, 448, 64, 56, 48, 80, 72};
// The offsets hold for this layout only. The highest, 448, plus the 8 bytes of a counter ends at
// 456, inside the block. The check sees the size alone, so fields that move within the same size
// need new offsets by hand.
static_assert(sizeof(ZyTarn301_PortCounters_T) == 476);

constexpr std::uint32_t kDemoLatencySeed = 0x2889u;

// The demonstration latency: a running value and its own small generator,
// both kept from trial to trial of a run.
struct DemoLatency {
  // Guards both members below; hold it over a whole update, because each latency is worked out
  // from the one before.
  std::mutex mutex;
  double value = 0.0;
  std::uint32_t generator = kDemoLatencySeed;

  // 40 to 45, from a fixed sequence (xorshift).
  int Next() {
    // The seed must not be zero: xorshift would then stay at zero and each draw would give 40.
    generator ^= generator << 13;
    generator ^= generator >> 17;
    generator ^= generator << 5;
    return 40 + int(generator % 6u);
  }
};

DemoLatency& demoLatency() {
  static DemoLatency latency;
  return latency;
}

QString Fixed0(double value) { return QString::asprintf("%0.0f", value); }
QString Fixed2(double value) { return QString::asprintf("%0.2f", value); }

bool IsAddressTest(const AppState& state) { return state.addressLearningActive || state.addressCachingActive; }

// Copies eight bytes in the host's byte order. `memcpy` avoids a misaligned or wrongly typed read;
// the caller must keep `offset` + 8 within the block.
std::uint64_t ReadCounter(const ZyTarn301_PortCounters_T& block, std::size_t offset) {
  std::uint64_t value = 0;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&block) + offset, sizeof value);
  return value;
}

// trunc(x) as a count: negative, not-a-number or too large values are cut
// to the range of the count.
std::uint64_t TruncCount(double x) {
  // Written as a negation so that not-a-number, for which each comparison is false, gives 0 too.
  if (!(x > 0.0)) return 0;
  // As a double this literal is 2^64, the first value that no longer fits; converting it or more
  // would be undefined.
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(x);
}

// Makes up both ports' records from the last sent frame count: the source sends k frames and the
// destination receives them, so 1000 frames of 64 bytes give 64000 bytes. In a bidirectional run
// the destination sends k as well.
void FillDemoCounters(const AppState& state, const BinarySearchState& search, std::uint32_t lastTxFrameCount,
                      std::array<CounterSummary, 2>& summary) {
  CounterSummary& src = summary[0];
  CounterSummary& dst = summary[1];
  const std::uint64_t k = lastTxFrameCount;
  const std::int32_t frameSize = state.frameSize;
  // A negative size counts as 0, or the unsigned products below would wrap to huge numbers.
  const std::uint64_t f = std::uint64_t(std::max(frameSize, 0));
  const bool both = state.bidirectionalRun;

  src[CounterSummary::txPackets] = k;
  src[CounterSummary::txBytes] = k * f;
  dst[CounterSummary::txPackets] = both ? k : 0;
  dst[CounterSummary::txBytes] = both ? k * f : 0;

  const bool srcReceives = both && !state.errorFilteringActive;
  src[CounterSummary::rxPackets] = srcReceives ? k : 0;
  src[CounterSummary::rxBytes] = srcReceives ? k * f : 0;
  src[CounterSummary::goodPackets] = srcReceives ? k : 0;

  // Has to follow the general assignments, since it replaces the source's sent counts: an address
  // test sends one frame per address and its destination receives nothing.
  if (IsAddressTest(state)) {
    dst[CounterSummary::rxPackets] = 0;
    dst[CounterSummary::rxBytes] = 0;
    dst[CounterSummary::goodPackets] = 0;
    if (state.addressLearningActive) {
      const std::uint64_t addresses = std::uint64_t(std::max<std::int32_t>(state.addressCount, 0));
      src[CounterSummary::txPackets] = addresses;
      src[CounterSummary::txBytes] = addresses * f;
    } else {
      // In a caching test the search's forward load is a number of addresses, not a percentage.
      const double addresses = search.forwardLoad;
      src[CounterSummary::txPackets] = TruncCount(addresses);
      src[CounterSummary::txBytes] = TruncCount(addresses * double(f));
    }
  } else {
    dst[CounterSummary::rxPackets] = k;
    dst[CounterSummary::rxBytes] = k * f;
    dst[CounterSummary::goodPackets] = k;
  }
  for (CounterSummary* record : {&src, &dst})
    for (int i = CounterSummary::collisions; i <= CounterSummary::underSize; ++i) (*record)[i] = 0;

  DemoLatency& latency = demoLatency();
  std::lock_guard<std::mutex> lock(latency.mutex);
  // The 32 draws add up to 1280 to 1440, and the factor 0.03125 / 5 below divides by 160, giving 8
  // to 9. The previous latency stays in the sum, so 1/160 of it carries over into this one.
  for (int i = 0; i < 32; ++i) latency.value += latency.Next();
  const int extra = frameSize - 64;
  // The divisions of `extra` are whole-number ones. A 1518-byte frame has `extra` 1454 and adds
  // 145.2 - 18 - 8.8 - 0.8 = 117.6; a 64-byte frame adds nothing.
  latency.value = latency.value * 0.03125 / 5 + 0.4 * (extra / 4) - 0.4 * (extra / 32) - 0.4 * (extra / 64) -
                  (frameSize >= 1000 ? 0.8 : 0.0);
  const std::int64_t ticks = std::max<std::int64_t>(std::int64_t(latency.value / 0.04), 0);
  const double speedFactors[2] = {state.txSpeedFactor, state.rxSpeedFactor};
  for (int r = 0; r < 2; ++r) {
    CounterSummary& record = summary[std::size_t(r)];
    record[CounterSummary::cutThroughTicks] = std::uint64_t(ticks);
    const double frameTicks = double(frameSize + 8) * 2 * speedFactors[r] / 0.04;
    // Takes the frame's own time off the latency. At 64 bytes and a speed factor of 1 that is 72 *
    // 2 / 0.04 = 3600 ticks, more than a latency of 210 ticks, so a quarter (52) is used instead
    // of a negative result. With a factor of 0.01 it is 36 ticks, which leaves 174.
    record[CounterSummary::storeForwardTicks] =
        double(ticks) < frameTicks ? std::uint64_t(ticks / 4) : TruncCount(double(ticks) - frameTicks);
  }
}

// Copies the counters of both ports; a port without a block reads as zeros. The corrections come
// after the copying loop, which would overwrite them. The latency elements are not set here,
// unlike in the demo.
void ReadTesterCounters(const AppState& state, const CounterReadings& readings,
                        std::array<CounterSummary, 2>& summary) {
  const bool overSizeTrial = state.overSizeActive;
  const bool countsDribbleBits = state.modelText == QStringLiteral("ZyTarn-801");
  const ZyTarn301_PortCounters_T* blocks[2] = {readings.source, readings.destination};
  for (int r = 0; r < 2; ++r) {
    CounterSummary& record = summary[std::size_t(r)];
    for (int i = CounterSummary::txPackets; i <= CounterSummary::underSize; ++i)
      record[i] = blocks[r] != nullptr ? ReadCounter(*blocks[r], kCounterOffsets[std::size_t(i)]) : 0;
    if (overSizeTrial) {
      record[CounterSummary::rxPackets] = 0;
      record[CounterSummary::rxBytes] = 0;
    }
    if (!countsDribbleBits) record[CounterSummary::dribbleBits] = 0;
  }
}

// Element i goes to column 5 + i, so the order of the record's elements must match the header
// texts.
void WriteCounterRow(GridModel& grid, int row, const CounterSummary& record) {
  for (int i = CounterSummary::txPackets; i <= CounterSummary::underSize; ++i)
    grid.SetText(kFirstCounterColumn + i, row, FormatThousands(QString::number(record[i])));
}

}  // namespace

// Returns the same grid on each call. The lambda runs once, at the first call, and through
// `ResetCounterGrid` it restarts the demo latency as well.
GridModel& counterGrid() {
  // Laid out from the start, as the page's initialisation leaves it.
  static GridModel& grid = []() -> GridModel& {
    static GridModel model;
    ResetCounterGrid(model);
    return model;
  }();
  return grid;
}

void ResetCounterGrid(GridModel& grid) {
  grid.Reset(kCounterColumns, kCounterRowsAfterReset, 1, false);
  for (int column = 0; column < kCounterColumns; ++column) {
    grid.SetColumnWidth(column, kColumnWidths[std::size_t(column)]);
    grid.SetText(column, 0, QString::fromLatin1(kHeaderTexts[std::size_t(column)]));
  }
  grid.SetRowHeight(0, kHeaderRowHeight);
  grid.SetDefaultBackground(kGridWhite);

  // With the value and the generator back at their start, the same demo trials give the same
  // latencies after each reset.
  DemoLatency& latency = demoLatency();
  std::lock_guard<std::mutex> lock(latency.mutex);
  latency.value = 0.0;
  latency.generator = kDemoLatencySeed;
}

void AppendCounterBlock(GridModel& grid) { grid.AppendRows(kCounterBlockRows); }

// Prepares the block that starts after `counterRow`; a negative row does nothing. Rows are
// appended until the verdict row, the block's last, exists. The title spans all columns, and the
// verdict row is joined into columns 0-2, 3-5, 6-8 and 9-11.
void OpenCounterBlock(GridModel& grid, int counterRow, const QString& title) {
  if (counterRow < 0) return;
  while (grid.RowCount() < counterRow + kCounterBlockRows + 1) AppendCounterBlock(grid);
  const int titleRow = counterRow + 1;
  const int verdictRow = counterRow + kCounterBlockRows;
  grid.Join(0, titleRow, kLastColumn, titleRow);
  grid.SetText(0, titleRow, title);
  for (int first = 0; first <= 9; first += 3) grid.Join(first, verdictRow, first + 2, verdictRow);
}

// Turns a wanted frame rate into a gap, then works back to the rate and load this gap really
// gives. With a line rate of 12,500,000 bytes a second, 64-byte frames and a rate of 10,000: 1250
// bytes per frame less 72 leave a gap of 1178 bytes or 9424 bits, the actual rate is 10,000 and
// the full rate 148,809, so the load is about 6.72 percent.
AddressTrialSetup ComputeAddressTrialSetup(std::int32_t lineRate, std::int32_t frameSize, double rate) {
  AddressTrialSetup setup;
  const double line = double(lineRate);
  const std::int64_t fullRate = frameSize + 20 > 0 ? std::int64_t(lineRate) / (frameSize + 20) : 0;
  // A rate below one frame a second (or none) would make the gap endless.
  const double safeRate = rate >= 1.0 ? rate : 1.0;
  const double gap = std::floor(line / safeRate - double(frameSize + 8)) * 8;
  // The lower bound is the 12 bytes that, with the 8 added to each frame, make up the 20 in the
  // full rate. A wanted rate of 200,000 in the example above gives a negative gap, is cut to 96
  // bits and ends at 148,809 frames, full load.
  setup.gapBits = std::clamp(gap, 96.0, double(std::numeric_limits<std::int32_t>::max()));
  setup.actualRate = std::floor(line / (setup.gapBits * 0.125 + double(frameSize + 8)));
  setup.loadPercent = fullRate > 0 ? (setup.actualRate / double(fullRate) + 0.00001) * 100 : 0.0;
  // Keeps a very slow trial from showing as 0.00 with two decimals.
  setup.loadPercent = std::max(setup.loadPercent, 0.01);
  return setup;
}

// Writes columns 0 to 4 of both port rows; the block at `state.counterRow` must be open. In a
// bidirectional run each row shows its own direction, otherwise the receiver's row reads "n/a".
void FillCounterTrialSetup(GridModel& grid, const AppState& state, const BinarySearchState& search,
                           const QString& frameSizeText) {
  const int r = state.counterRow;
  const int txRow = r + 2;
  const int rxRow = r + 3;
  const bool addressTest = IsAddressTest(state);
  const bool portAFirst = state.direction == 0;
  grid.SetText(kPortColumn, txRow, portAFirst ? QStringLiteral("Port A") : QStringLiteral("Port B"));
  QString receiver = portAFirst ? QStringLiteral("Port B") : QStringLiteral("Port A");
  if (addressTest) receiver += QStringLiteral("(Monitor)");
  grid.SetText(kPortColumn, rxRow, receiver);

  const QString sizeText = frameSizeText.isEmpty() ? QString::number(state.frameSize.load()) : frameSizeText;
  double rate = 0.0;
  AddressTrialSetup address;
  if (addressTest) {
    // The search's forward load is a frame rate here, while the load column of other trials shows
    // it as a load.
    if (state.addressLearningActive) rate = search.forwardLoad;
    else if (state.addressCachingActive) rate = state.learningRate;
    address = ComputeAddressTrialSetup(state.txLineRate, state.frameSize, rate);
  }

  if (state.bidirectionalRun) {
    grid.SetText(kFrameSizeColumn, txRow, sizeText);
    grid.SetText(kFrameSizeColumn, rxRow, sizeText);
    grid.SetText(kGapColumn, txRow, Fixed0(state.forwardGapBits));
    grid.SetText(kGapColumn, rxRow, Fixed0(state.reverseGapBits));
    if (state.binarySearchActive) {
      grid.SetText(kLoadColumn, txRow, Fixed2(search.forwardLoad));
      grid.SetText(kLoadColumn, rxRow, Fixed2(search.reverseLoad));
    } else {
      grid.SetText(kLoadColumn, txRow, Fixed2(state.forwardSentLoad));
      grid.SetText(kLoadColumn, rxRow, Fixed2(state.reverseSentLoad));
    }
    grid.SetText(kRateColumn, txRow, FormatThousands(Fixed0(state.forwardFrameRate)));
    grid.SetText(kRateColumn, rxRow, FormatThousands(Fixed0(state.reverseFrameRate)));
    return;
  }

  for (int column = kFrameSizeColumn; column <= kRateColumn; ++column)
    grid.SetText(column, rxRow, QStringLiteral("n/a"));
  grid.SetText(kFrameSizeColumn, txRow, sizeText);
  grid.SetText(kGapColumn, txRow, Fixed0(addressTest ? address.gapBits : state.forwardGapBits.load()));
  // The load the trial's gap sends.
  double load = state.forwardSentLoad;
  if (state.binarySearchActive) load = search.forwardLoad;
  else if (addressTest) load = address.loadPercent;
  grid.SetText(kLoadColumn, txRow, Fixed2(load));
  // An address test shows the wanted rate, not the actual one its load is worked out from.
  grid.SetText(kRateColumn, txRow, FormatThousands(Fixed0(addressTest ? rate : state.forwardFrameRate.load())));
}

// Fills `summary` from the demo or the tester, corrects it and only then writes the rows, so that
// the grid and the caller's records agree.
void FillCounterSummary(GridModel& grid, const AppState& state, const BinarySearchState& search,
                        const CounterReadings& readings, std::array<CounterSummary, 2>& summary) {
  if (IsDemoMode(state)) FillDemoCounters(state, search, readings.lastTxFrameCount, summary);
  else ReadTesterCounters(state, readings, summary);

  // The tester does not count the errored frames it sends: the plan of a
  // whole trial stands in. A trial cut short sent less than its plan: its
  // ports' own counts stand, and a port that never started sent nothing.
  const std::uint64_t frameSize = std::uint64_t(std::max<std::int32_t>(state.frameSize, 0));
  if ((state.crcErrorActive || state.alignmentErrorActive) && readings.cutShort) {
    for (std::size_t r = 0; r < 2; ++r) {
      if (readings.started[r]) continue;
      summary[r][CounterSummary::txPackets] = 0;
      summary[r][CounterSummary::txBytes] = 0;
    }
  } else if (state.crcErrorActive || state.alignmentErrorActive) {
    const double duration = state.testDuration;
    // Ten seconds at 148,809 frames a second give 1,488,090 frames. In a one-way trial the second
    // port's counts stay as read.
    summary[0][CounterSummary::txPackets] = TruncCount(duration * state.forwardFrameRate);
    summary[0][CounterSummary::txBytes] = summary[0][CounterSummary::txPackets] * frameSize;
    if (state.bidirectionalRun) {
      summary[1][CounterSummary::txPackets] = TruncCount(duration * state.reverseFrameRate);
      summary[1][CounterSummary::txBytes] = summary[1][CounterSummary::txPackets] * frameSize;
    }
  }
  // Applies to each port by itself: a single frame of wrong size clears the received bytes of that
  // record.
  for (CounterSummary& record : summary)
    if (record[CounterSummary::overSize] != 0 || record[CounterSummary::underSize] != 0)
      record[CounterSummary::rxBytes] = 0;

  const int r = state.counterRow;
  WriteCounterRow(grid, r + 2, summary[0]);
  WriteCounterRow(grid, r + 3, summary[1]);
}

// Reads the rate back from the cell that `FillCounterTrialSetup` wrote, so it is rounded to whole
// frames and exists only after that call.
double CounterPacketRate(const GridModel& grid, int row) {
  return ParseGroupedNumber(grid.Text(kRateColumn, row));
}

// Shows a running count for one port. Kind 0 is a sending row with its partner below, kind 1 a
// receiving row with its partner above; for other kinds the partner is the row itself. The first
// matching test decides, and without a match nothing is written.
void RefreshLiveCounters(GridModel& grid, const AppState& state, int row, int kind, bool bothDirections,
                         double count, const LiveCounterContext& context) {
  (void)bothDirections;  // collisions are never made up: the column shows 0
  const int partner = kind == 0 ? row + 1 : kind == 1 ? row - 1 : row;
  const QString n = Fixed0(count);
  const QString bytes = Fixed0(double(state.frameSize) * count);
  const QString zero = QStringLiteral("0");
  auto zeros = [&](int r, int first, int last) {
    for (int column = first; column <= last; ++column) grid.SetText(column, r, zero);
  };
  auto sent = [&](int r) {
    grid.SetText(5, r, n);
    grid.SetText(6, r, bytes);
  };
  auto received = [&](int r) {
    grid.SetText(7, r, n);
    grid.SetText(8, r, bytes);
    grid.SetText(9, r, n);
    grid.SetText(kCollisionColumn, r, zero);
    zeros(r, 11, 15);
  };

  if (state.errorFilteringActive) {
    sent(row);
    // Outside the demo the partner's cells keep what they hold.
    if (IsDemoMode(state)) zeros(partner, 7, 15);
  } else if ((state.forwardingActive && context.trafficMapping == 0) || state.forwardPressureActive) {
    // One count serves both rows here: what this port sent is shown as received by its partner.
    sent(row);
    received(partner);
  } else if (state.forwardingActive) {
    // With other mappings a call fills only its own row, and only the half its kind stands for.
    // The other half is cleared just when the port has a single role; otherwise it is left for a
    // call of the other kind.
    const bool partialOneWay = !context.forwardingBiDirection && context.trafficMapping == 2;
    if (kind == 0) {
      sent(row);
      zeros(row, kCollisionColumn, 15);
      if (partialOneWay) zeros(row, 7, 9);
    } else {
      received(row);
      if (partialOneWay) zeros(row, 5, 6);
    }
  } else if (state.broadcastForwardingActive || state.broadcastLatencyActive) {
    if (kind == 0) {
      sent(row);
      zeros(row, 7, 15);
    } else {
      zeros(row, 5, 6);
      received(row);
    }
  }
}

// `counterRow` must be the one given to `OpenCounterBlock`, which joined the cells of this row.
void SetCounterVerdict(GridModel& grid, int counterRow, int column, const QString& text, std::uint32_t rgb) {
  const int row = counterRow + kCounterBlockRows;
  grid.SetText(column, row, text);
  grid.SetTextColor(column, row, rgb);
}
