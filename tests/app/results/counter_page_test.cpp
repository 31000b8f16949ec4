/*
 * Checks the text and numbers that the counter page puts into its grid, from number grouping
 * through block layout and trial set-up to the final summary and the live per-second values. The
 * fixture starts each test with a reset state and a reset grid; a test then sets the flags of one
 * kind of trial, calls a fill function and compares cell texts. A trial owns a block of four rows
 * below the header, and the fill functions find it through the state's counter row. Summary tests
 * feed hand-built raw counter records, or null records in demonstration mode, and also check the
 * numeric summary handed back beside the grid.
 */
#include "counter_page.h"
#include "number_format.h"

#include "app_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// The texts of columns `first` to `last` of `row`.
std::vector<QString> Row(const GridModel& grid, int row, int first = 0, int last = kCounterColumns - 1) {
  std::vector<QString> texts;
  for (int column = first; column <= last; ++column) texts.push_back(grid.Text(column, row));
  return texts;
}

// Rows are compared as whole vectors, so the list must have exactly one entry for each column
// asked of Row, or the comparison fails on length alone.
std::vector<QString> Texts(std::initializer_list<const char*> texts) {
  std::vector<QString> result;
  for (const char* text : texts) result.push_back(Q(text));
  return result;
}

class CounterPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the assignments, which build the common base on top of it: 64-byte
    // frames and the same line rate in both directions. Tests change only what differs from that.
    ResetAppState(state_);
    state_.modelText = Q("ZyTarn-301");
    state_.frameSize = 64;
    state_.txLineRate = 125000000;
    state_.rxLineRate = 125000000;
    ResetCounterGrid(grid_);
  }

  AppState state_;
  // Supplies the load or rate in place of the state's own fields during a binary search and in the
  // address tests.
  BinarySearchState search_;
  GridModel grid_;
  // Index 0 belongs to the source port, shown in the block's upper port row, and index 1 to the
  // destination port in the row below.
  std::array<CounterSummary, 2> summary_{};
};

// ---------------------------------------------------------------------------
// FormatThousands and the way back

TEST(NumberFormatTest, FormatThousands) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Only the integer part is grouped, so "1234.50" keeps its decimals, and the minus sign does not
  // count as a digit, so "-123456" gets no comma right after the sign. The 20-digit case is the
  // largest unsigned 64-bit value, which a double could not carry exactly.
  for (const Case& c : {Case{"1234567", "1,234,567"}, Case{"123456", "123,456"}, Case{"1234.50", "1,234.50"},
                        Case{"12.50", "12.50"}, Case{"999", "999"}, Case{"1000", "1,000"},
                        Case{"1488095", "1,488,095"}, Case{"18446744073709551615", "18,446,744,073,709,551,615"},
                        Case{"-1234", "-1,234"}, Case{"-123456", "-123,456"}, Case{"", ""}, Case{"0", "0"}})
    EXPECT_EQ(FormatThousands(Q(c.text)), Q(c.expected)) << c.text;
}

TEST(NumberFormatTest, GroupedNumbersParseWhole) {
  struct Case {
    const char* text;
    double expected;
  };
  // Parsing must drop the commas rather than stop at the first one, which would turn "1,488,095"
  // into 1. Text without a leading number gives 0, so an "n/a" cell counts as no rate, and a
  // trailing unit is ignored.
  for (const Case& c : {Case{"1,488,095", 1488095.0}, Case{"744,047", 744047.0}, Case{"1,234.50", 1234.5},
                        Case{"999", 999.0}, Case{"n/a", 0.0}, Case{"", 0.0}, Case{" 12 fps", 12.0},
                        Case{"-1,000", -1000.0}})
    EXPECT_DOUBLE_EQ(ParseGroupedNumber(Q(c.text)), c.expected) << c.text;
}

// ---------------------------------------------------------------------------
// Layout and blocks

TEST_F(CounterPageTest, ResetGivesTheHeaderAndFourEmptyBlocks) {
  // Dirties the grid in three ways before the reset: merged cells with a title, a counter text,
  // and a fifth block. The checks below then show that the reset removes old content and not
  // merely that a new grid is empty.
  OpenCounterBlock(grid_, 0, Q("old"));
  grid_.SetText(5, 2, Q("1,000"));
  AppendCounterBlock(grid_);
  ResetCounterGrid(grid_);

  const GridSnapshot snap = grid_.Snapshot();
  EXPECT_EQ(snap.columns, 16);
  // One header row plus four blocks of four rows gives 17.
  EXPECT_EQ(snap.rows, 17);
  EXPECT_EQ(snap.fixedRows, 1);
  EXPECT_FALSE(snap.hasRowHeading);
  EXPECT_EQ(snap.background, kGridWhite);
  // Merged cells appear when a block is opened, so after a reset there must be none, including
  // those of the block opened above.
  EXPECT_TRUE(snap.spans.empty());
  EXPECT_EQ(snap.columnWidths,
            (std::vector<int>{100, 70, 70, 60, 110, 100, 120, 100, 120, 100, 100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(Row(grid_, 0),
            Texts({"Port", "PktSize", "FrameGap", "Load", "Packet Rate\n(PPS)", "Tx Packet", "Tx Byte", "Rx Packet",
                   "Rx Byte", "GoodPkt", "Collision", "CRC Error", "Alignment Error", "Dribble Bits", "Over Size",
                   "Under Size"}));
  for (int row = 1; row < 17; ++row)
    for (const QString& text : Row(grid_, row)) EXPECT_TRUE(text.isEmpty()) << row;
  for (int row = 0; row < 17; ++row)
    for (int column = 0; column < 16; ++column) EXPECT_TRUE(snap.Cell(column, row).readOnly);
}

TEST_F(CounterPageTest, ABlockJoinsItsTitleAndVerdictRows) {
  OpenCounterBlock(grid_, 0, Q("Benchmark : Forwarding  Trial : 1  Repetition : 1  Duration : 10.0000 sec."));
  EXPECT_EQ(grid_.RowCount(), 17);
  EXPECT_EQ(grid_.Text(0, 1), Q("Benchmark : Forwarding  Trial : 1  Repetition : 1  Duration : 10.0000 sec."));
  // A span reads left, top, right, bottom, with both ends included. The title in row 1 covers all
  // 16 columns; the verdict row 4 is cut into four groups of three columns, and columns 12 to 15
  // stay single.
  EXPECT_EQ(grid_.Spans(),
            (std::vector<GridSpan>{{0, 1, 15, 1}, {0, 4, 2, 4}, {3, 4, 5, 4}, {6, 4, 8, 4}, {9, 4, 11, 4}}));
  // The third argument is a column, not a verdict number: 0 and 3 are the left ends of the first
  // two merged groups, where the text and colour must land to show across the group.
  SetCounterVerdict(grid_, 0, 0, Q("(Port A -> Port B) Passed"), kVerdictPassedColor);
  SetCounterVerdict(grid_, 0, 3, Q("(Port B -> Port A) Failed"), kVerdictFailedColor);
  EXPECT_EQ(grid_.Cell(0, 4).textColor, kVerdictPassedColor);
  EXPECT_EQ(grid_.Cell(3, 4).text, Q("(Port B -> Port A) Failed"));
  EXPECT_EQ(grid_.Cell(3, 4).textColor, kVerdictFailedColor);
}

// Four blocks fit after a reset; every later trial appends one first, so the
// grid always holds the block being filled.
TEST_F(CounterPageTest, TheFifthTrialAppendsABlock) {
  // The block at cursor 12 ends in row 16, the last of 17 rows. Cursor 16 needs rows up to 20,
  // hence 21, and each later trial adds four more.
  const int expectedRows[] = {17, 17, 17, 17, 21, 25, 29};
  for (int trial = 0; trial < 7; ++trial) {
    const int cursor = trial * kCounterBlockRows;
    OpenCounterBlock(grid_, cursor, QString::number(trial + 1));
    EXPECT_EQ(grid_.RowCount(), expectedRows[trial]) << "trial " << trial + 1;
    // A block uses the title row at cursor + 1, port rows at + 2 and + 3, and the verdict row at +
    // 4, so the grid needs at least cursor + 5 rows.
    EXPECT_GE(grid_.RowCount(), cursor + 5);
    EXPECT_EQ(grid_.Text(0, cursor + 1), QString::number(trial + 1));
  }
  OpenCounterBlock(grid_, 24, Q("again"));  // the same block twice adds nothing
  EXPECT_EQ(grid_.RowCount(), 29);
  // A negative cursor must not make the grid grow.
  OpenCounterBlock(grid_, -4, Q("bad cursor"));
  EXPECT_EQ(grid_.RowCount(), 29);
}

// ---------------------------------------------------------------------------
// Trial set-up

TEST_F(CounterPageTest, AddressCachingSetupShowsTheGapLoadAndRateOfTheLearningRate) {
  state_.addressCachingActive = true;
  state_.learningRate = 1000;
  // Port rows sit two and three below the counter row, so 4 puts this trial's settings in rows 6
  // and 7.
  state_.counterRow = 4;
  FillCounterTrialSetup(grid_, state_, search_);
  EXPECT_EQ(Row(grid_, 6, 0, 4), Texts({"Port A", "64", "999424", "0.07", "1,000"}));
  EXPECT_EQ(Row(grid_, 7, 0, 4), Texts({"Port B(Monitor)", "n/a", "n/a", "n/a", "n/a"}));

  const AddressTrialSetup setup = ComputeAddressTrialSetup(125000000, 64, 1000);
  // The line carries 125,000,000 x 8 = 1,000,000,000 bits a second, so 1,000 frames a second leave
  // 1,000,000 bits for each. Taking off 576 bits, which is the 64-byte frame plus 8 bytes, leaves
  // a gap of 999,424.
  EXPECT_DOUBLE_EQ(setup.gapBits, 999424.0);
  EXPECT_DOUBLE_EQ(setup.actualRate, 1000.0);
  EXPECT_NEAR(setup.loadPercent, 0.0682, 0.0001);
}

TEST_F(CounterPageTest, AddressSetupGuardsRatesThatGiveNoGap) {
  struct Case {
    double rate;
    double gap;
  };
  // No rate and a rate above line rate give the extremes of the gap, never
  // an endless or negative one.
  for (const Case& c : {Case{0.0, 999999424.0}, Case{-5.0, 999999424.0}, Case{1e9, 96.0}}) {
    // Rates of 0 and below are treated like one frame a second: 1,000,000,000 - 576 = 999,999,424
    // bits. A rate of 1e9 would leave 1 bit per frame and thus a negative gap, so the gap stops at
    // 96 bits.
    const AddressTrialSetup setup = ComputeAddressTrialSetup(125000000, 64, c.rate);
    EXPECT_DOUBLE_EQ(setup.gapBits, c.gap) << c.rate;
    // The load has a floor of 0.01 percent, so even the slowest rate does not show as 0.00.
    EXPECT_GE(setup.loadPercent, 0.01);
  }
}

TEST_F(CounterPageTest, AddressLearningNamesTheMonitorPortByDirection) {
  state_.addressLearningActive = true;
  // Address learning takes its rate from the search state, unlike the caching trial above, which
  // uses the learning rate of the application state.
  search_.forwardLoad = 2000;
  FillCounterTrialSetup(grid_, state_, search_);
  EXPECT_EQ(grid_.Text(0, 2), Q("Port A"));
  EXPECT_EQ(grid_.Text(0, 3), Q("Port B(Monitor)"));
  EXPECT_EQ(grid_.Text(4, 2), Q("2,000"));
  // The direction swaps the port names, not the rows: the sender stays in the upper row and the
  // monitor in the lower one.
  state_.direction = 1;
  FillCounterTrialSetup(grid_, state_, search_);
  EXPECT_EQ(grid_.Text(0, 2), Q("Port B"));
  EXPECT_EQ(grid_.Text(0, 3), Q("Port A(Monitor)"));
}

TEST_F(CounterPageTest, OneDirectionShowsNaInTheReceivingRowSettings) {
  state_.forwardingActive = true;
  state_.currentLoad = 50.0;
  state_.forwardSentLoad = 50.0;
  state_.forwardGapBits = 768;
  state_.forwardFrameRate = 744047;
  state_.direction = 1;
  FillCounterTrialSetup(grid_, state_, search_, Q("64"));
  EXPECT_EQ(Row(grid_, 2, 0, 4), Texts({"Port B", "64", "768", "50.00", "744,047"}));
  EXPECT_EQ(Row(grid_, 3, 0, 4), Texts({"Port A", "n/a", "n/a", "n/a", "n/a"}));
  // The rate is read back from the grid text, so the thousands separators must survive the round
  // trip: "744,047" gives 744047, and the "n/a" of the receiving row gives 0.
  EXPECT_DOUBLE_EQ(CounterPacketRate(grid_, 2), 744047.0);  // the live totals read this
  EXPECT_DOUBLE_EQ(CounterPacketRate(grid_, 3), 0.0);

  // During a binary search the load column follows the load being tried, 87.5, and no longer the
  // 50 percent set in the state.
  state_.binarySearchActive = true;
  search_.forwardLoad = 87.5;
  FillCounterTrialSetup(grid_, state_, search_);
  EXPECT_EQ(grid_.Text(3, 2), Q("87.50"));
}

TEST_F(CounterPageTest, BothDirectionsFillBothRows) {
  state_.forwardingActive = true;
  state_.bidirectionalRun = true;
  state_.frameSize = 1518;
  state_.currentLoad = 100.0;
  state_.forwardSentLoad = 100.0;
  state_.reverseSentLoad = 100.0;
  state_.forwardGapBits = 96;
  state_.reverseGapBits = 96;
  state_.forwardFrameRate = 81274;
  // The reverse rate differs from the forward one so that a mix-up of the two directions shows in
  // the rate column.
  state_.reverseFrameRate = 8127;
  state_.counterRow = 8;
  FillCounterTrialSetup(grid_, state_, search_, Q("1518"));
  EXPECT_EQ(Row(grid_, 10, 0, 4), Texts({"Port A", "1518", "96", "100.00", "81,274"}));
  EXPECT_EQ(Row(grid_, 11, 0, 4), Texts({"Port B", "1518", "96", "100.00", "8,127"}));
  state_.binarySearchActive = true;
  search_.forwardLoad = 55.25;
  // The two directions are searched separately, so each row must take its own load.
  search_.reverseLoad = 12.5;
  FillCounterTrialSetup(grid_, state_, search_, Q("1518"));
  EXPECT_EQ(grid_.Text(3, 10), Q("55.25"));
  EXPECT_EQ(grid_.Text(3, 11), Q("12.50"));
}

// ---------------------------------------------------------------------------
// Counter summary from the tester's 476-byte blocks

class CounterBlock {
 public:
  // Every byte that no counter of the summary uses is 0xA5, so that a read
  // at a wrong offset shows.
  CounterBlock() { bytes_.fill(0xA5); }
  CounterBlock& Set(std::size_t offset, std::uint64_t value) {
    // Writes the value least significant byte first, whatever the byte order of the host. For
    // example 1488095, which is 0x16B4DF, is stored as DF B4 16 followed by five zero bytes. The
    // offset must leave room for eight bytes within the 476.
    for (int i = 0; i < 8; ++i) bytes_[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    return *this;
  }
  // The pointer refers to a member of this block, so the block must outlive its use; the tests
  // therefore keep blocks in named variables. A later Set reaches the record only after another
  // call, because the bytes are copied here.
  const ZyTarn301_PortCounters_T* Record() {
    // The copy below takes all 476 bytes, so padding or a changed member in the record would shift
    // the counters or overrun it. The build stops instead.
    static_assert(sizeof(ZyTarn301_PortCounters_T) == 476);
    std::memcpy(&record_, bytes_.data(), bytes_.size());
    return &record_;
  }

 private:
  std::array<std::uint8_t, 476> bytes_{};
  ZyTarn301_PortCounters_T record_{};
};

// Tx packets, tx bytes, rx packets, rx bytes, good, collisions, CRC,
// alignment, dribble bits, over size, under size.
CounterBlock MakeBlock(const std::array<std::uint64_t, 11>& values) {
  // The offsets follow the order of the values, which is the order of grid columns 5 to 15, and
  // not the order in the record. They lie at least eight bytes apart, so no counter overwrites
  // another.
  static constexpr std::size_t kOffsets[11] = {400, 440, 88, 384, 216, 448, 64, 56, 48, 80, 72};
  CounterBlock block;
  for (std::size_t i = 0; i < 11; ++i) block.Set(kOffsets[i], values[i]);
  return block;
}

TEST_F(CounterPageTest, SummaryReadsTheCountersAtTheirOffsets) {
  struct Case {
    const char* model;
    const char* sourceDribble;
  };
  // Both models get the same raw blocks with 4 dribble bits at the source. The first model is
  // expected to show 0 there and the second the real count.
  for (const Case& c : {Case{"ZyTarn-301", "0"}, Case{"ZyTarn-801", "4"}}) {
    state_.modelText = Q(c.model);
    state_.counterRow = 4;
    CounterBlock source = MakeBlock({1488095, 95238080, 1000, 64000, 999, 7, 6, 5, 4, 0, 0});
    CounterBlock destination = MakeBlock({12, 768, 1488000, 95232000, 1487990, 0, 1, 2, 3, 0, 0});
    // Cleared for each model, so values left by the first pass cannot satisfy the checks of the
    // second.
    summary_ = {};
    FillCounterSummary(grid_, state_, search_, {source.Record(), destination.Record(), 0}, summary_);
    EXPECT_EQ(Row(grid_, 6, 5), Texts({"1,488,095", "95,238,080", "1,000", "64,000", "999", "7", "6", "5",
                                       c.sourceDribble, "0", "0"}))
        << c.model;
    EXPECT_EQ(Row(grid_, 7, 5, 12), Texts({"12", "768", "1,488,000", "95,232,000", "1,487,990", "0", "1", "2"}));
    EXPECT_EQ(summary_[0][CounterSummary::txPackets], 1488095u);
    EXPECT_EQ(summary_[1][CounterSummary::goodPackets], 1487990u);
    // The numeric summary must hold the same dribble count as the cell, so the model's rule
    // applies to both outputs.
    EXPECT_EQ(summary_[0][CounterSummary::dribbleBits], QString::fromLatin1(c.sourceDribble).toULongLong());
  }
}

TEST_F(CounterPageTest, CrcTrialCountsThePlannedFramesAsSent) {
  state_.errorFilteringActive = true;
  state_.crcErrorActive = true;
  state_.testDuration = 10;
  state_.forwardFrameRate = 744047;
  // The sender reports only 3 packets, which the row must not show. Planned frames are rate times
  // duration, 744,047 x 10 = 7,440,470, and the bytes are that times 64, 476,190,080.
  CounterBlock source = MakeBlock({3, 192, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  CounterBlock destination = MakeBlock({0, 0, 0, 0, 0, 0, 7440470, 0, 0, 0, 0});
  FillCounterSummary(grid_, state_, search_, {source.Record(), destination.Record(), 0}, summary_);
  EXPECT_EQ(grid_.Text(5, 2), Q("7,440,470"));
  EXPECT_EQ(grid_.Text(6, 2), Q("476,190,080"));
  EXPECT_EQ(grid_.Text(5, 3), Q("0"));  // one direction: the receiver's own count
  EXPECT_EQ(grid_.Text(11, 3), Q("7,440,470"));

  // With both directions running, the second row also sends, so its planned count replaces the 0
  // in its record: 1,000 x 10 = 10,000 packets and 640,000 bytes. The switch to alignment errors
  // shows that this trial follows the same rule.
  state_.bidirectionalRun = true;
  state_.reverseFrameRate = 1000;
  state_.crcErrorActive = false;
  state_.alignmentErrorActive = true;
  FillCounterSummary(grid_, state_, search_, {source.Record(), destination.Record(), 0}, summary_);
  EXPECT_EQ(grid_.Text(5, 3), Q("10,000"));
  EXPECT_EQ(grid_.Text(6, 3), Q("640,000"));
}

TEST_F(CounterPageTest, OverSizeTrialAndSizeErrorsZeroTheReceivedCounts) {
  CounterBlock source = MakeBlock({100, 6400, 50, 3200, 50, 0, 0, 0, 0, 0, 0});
  CounterBlock destination = MakeBlock({0, 0, 100, 151800, 0, 0, 0, 0, 0, 100, 0});
  // An over size trial blanks received packets and bytes to 0 in both rows, even for the source,
  // which has no size error. The over size count itself is still shown.
  state_.overSizeActive = true;
  FillCounterSummary(grid_, state_, search_, {source.Record(), destination.Record(), 0}, summary_);
  EXPECT_EQ(Row(grid_, 2, 7, 8), Texts({"0", "0"}));
  EXPECT_EQ(Row(grid_, 3, 7, 8), Texts({"0", "0"}));
  EXPECT_EQ(grid_.Text(14, 3), Q("100"));

  // Outside an Over Size trial only the port with a size error loses its
  // received bytes.
  state_.overSizeActive = false;
  // Three under size frames cost this port its 6,000 received bytes, while its 100 received
  // packets stay. The source has no size errors and keeps both figures.
  CounterBlock undersized = MakeBlock({0, 0, 100, 6000, 0, 0, 0, 0, 0, 0, 3});
  FillCounterSummary(grid_, state_, search_, {source.Record(), undersized.Record(), 0}, summary_);
  EXPECT_EQ(Row(grid_, 2, 7, 8), Texts({"50", "3,200"}));
  EXPECT_EQ(Row(grid_, 3, 7, 8), Texts({"100", "0"}));
  EXPECT_EQ(grid_.Text(15, 3), Q("3"));
}

TEST_F(CounterPageTest, DemonstrationCountersAreMadeIn64Bits) {
  EnterDemoMode(state_);
  state_.forwardingActive = true;
  state_.frameSize = 1518;
  // Demonstration mode has no records to read, so both pointers are null and the counters are made
  // from the third value, the number of frames.
  FillCounterSummary(grid_, state_, search_, {nullptr, nullptr, 4460000u}, summary_);
  // 4,460,000 x 1,518 does not fit 32 bits.
  EXPECT_EQ(Row(grid_, 2, 5, 9), Texts({"4,460,000", "6,770,280,000", "0", "0", "0"}));
  EXPECT_EQ(Row(grid_, 3, 5, 15), Texts({"0", "0", "4,460,000", "6,770,280,000", "4,460,000", "0", "0", "0", "0",
                                         "0", "0"}));
  // The invented latencies are held to limits rather than exact values: the cut-through figure is
  // above zero and the store-and-forward figure does not exceed it.
  for (const CounterSummary& record : summary_) {
    EXPECT_GT(record[CounterSummary::cutThroughTicks], 0u);
    EXPECT_LE(record[CounterSummary::storeForwardTicks], record[CounterSummary::cutThroughTicks]);
  }

  state_.bidirectionalRun = true;
  FillCounterSummary(grid_, state_, search_, {nullptr, nullptr, 10u}, summary_);
  EXPECT_EQ(Row(grid_, 2, 5, 9), Texts({"10", "15,180", "10", "15,180", "10"}));
  EXPECT_EQ(Row(grid_, 3, 5, 6), Texts({"10", "15,180"}));

  state_.bidirectionalRun = false;
  state_.forwardingActive = false;
  state_.addressCachingActive = true;
  state_.frameSize = 64;
  // Address caching takes the sent count from the search state, so 8,192 appears and not the 10
  // passed in: 8,192 x 64 = 524,288 bytes. The monitor row receives nothing here.
  search_.forwardLoad = 8192.0;
  FillCounterSummary(grid_, state_, search_, {nullptr, nullptr, 10u}, summary_);
  EXPECT_EQ(Row(grid_, 2, 5, 6), Texts({"8,192", "524,288"}));
  EXPECT_EQ(Row(grid_, 3, 7, 9), Texts({"0", "0", "0"}));
}

TEST_F(CounterPageTest, DemonstrationLatencyRepeatsAfterAReset) {
  EnterDemoMode(state_);
  state_.broadcastLatencyActive = true;
  std::vector<std::uint64_t> first;
  // Three calls in a row are recorded because the figure may change from call to call; a single
  // value would not prove that the whole sequence starts over.
  for (int i = 0; i < 3; ++i) {
    FillCounterSummary(grid_, state_, search_, {nullptr, nullptr, 100u}, summary_);
    first.push_back(summary_[0][CounterSummary::cutThroughTicks]);
  }
  // Resetting the grid is what restarts the sequence. The summary array is left as it is and plays
  // no part in it.
  ResetCounterGrid(grid_);
  for (int i = 0; i < 3; ++i) {
    FillCounterSummary(grid_, state_, search_, {nullptr, nullptr, 100u}, summary_);
    EXPECT_EQ(summary_[0][CounterSummary::cutThroughTicks], first[std::size_t(i)]);
  }
}

// ---------------------------------------------------------------------------
// Live counters of the per-second monitor

TEST_F(CounterPageTest, LiveCountersByTest) {
  enum Test { ErrorFiltering, ForwardingPair, ForwardingMeshed, ForwardPressure, BroadcastForwarding };
  struct Case {
    const char* name;
    Test test;
    // In the cases below, 0 goes with sending rows and 1 with receiving rows.
    int kind;
    int mapping;
    bool biDirection;
    std::vector<QString> row;      // columns 5 to 15 of row 2
    std::vector<QString> partner;  // columns 5 to 15 of row 3
  };
  // Eleven empty texts, one for each column from 5 to 15, stand for a row that was not written.
  const std::vector<QString> none(11);
  // An empty text means the cell was left alone, while "0" means a zero was written; the cases
  // differ mainly in this. Sent or received bytes are the count times the frame size, 1,000 x 64 =
  // 64,000, and live values carry no thousands separators.
  const std::vector<Case> cases = {
      {"error filtering", ErrorFiltering, 0, 0, false, Texts({"1000", "64000", "", "", "", "", "", "", "", "", ""}),
       none},
      {"forwarding pair", ForwardingPair, 0, 0, false, Texts({"1000", "64000", "", "", "", "", "", "", "", "", ""}),
       Texts({"", "", "1000", "64000", "1000", "0", "0", "0", "0", "0", "0"})},
      {"forward pressure", ForwardPressure, 0, 0, false,
       Texts({"1000", "64000", "", "", "", "", "", "", "", "", ""}),
       Texts({"", "", "1000", "64000", "1000", "0", "0", "0", "0", "0", "0"})},
      {"meshed sender", ForwardingMeshed, 0, 1, false, Texts({"1000", "64000", "", "", "", "0", "0", "0", "0", "0", "0"}),
       none},
      {"partially meshed one-way sender", ForwardingMeshed, 0, 2, false,
       Texts({"1000", "64000", "0", "0", "0", "0", "0", "0", "0", "0", "0"}), none},
      {"partially meshed receiver", ForwardingMeshed, 1, 2, false,
       Texts({"0", "0", "1000", "64000", "1000", "0", "0", "0", "0", "0", "0"}), none},
      {"meshed two-way receiver", ForwardingMeshed, 1, 2, true,
       Texts({"", "", "1000", "64000", "1000", "0", "0", "0", "0", "0", "0"}), none},
      {"broadcast sender", BroadcastForwarding, 0, 0, false,
       Texts({"1000", "64000", "0", "0", "0", "0", "0", "0", "0", "0", "0"}), none},
      {"broadcast receiver", BroadcastForwarding, 1, 0, false,
       Texts({"0", "0", "1000", "64000", "1000", "0", "0", "0", "0", "0", "0"}), none},
  };
  for (const Case& c : cases) {
    // Both resets are needed for each case: cells left from the previous one would hide which
    // cells this call writes, and a leftover test flag could select the wrong branch.
    ResetCounterGrid(grid_);
    ResetTestRunFields(state_);
    state_.frameSize = 64;
    state_.errorFilteringActive = c.test == ErrorFiltering;
    state_.forwardingActive = c.test == ForwardingPair || c.test == ForwardingMeshed;
    state_.forwardPressureActive = c.test == ForwardPressure;
    state_.broadcastForwardingActive = c.test == BroadcastForwarding;
    // Both directions: the collisions column still shows 0, never made up.
    RefreshLiveCounters(grid_, state_, 2, c.kind, true, 1000.0, {c.mapping, c.biDirection});
    EXPECT_EQ(Row(grid_, 2, 5), c.row) << c.name;
    EXPECT_EQ(Row(grid_, 3, 5), c.partner) << c.name;
    // The title row above the port rows must stay untouched by the live refresh.
    EXPECT_EQ(Row(grid_, 1, 5), none) << c.name;
  }
}

TEST_F(CounterPageTest, LiveCountersOfErrorFilteringInDemonstrationModeZeroThePartner) {
  EnterDemoMode(state_);
  state_.errorFilteringActive = true;
  RefreshLiveCounters(grid_, state_, 3, 1, false, 5.0, {});
  EXPECT_EQ(Row(grid_, 3, 5, 6), Texts({"5", "320"}));
  // The partner of row 3 is the row above it. Only its columns from 7 on are zeroed here, in
  // contrast to the error filtering case above, which leaves the partner row empty outside
  // demonstration mode.
  EXPECT_EQ(Row(grid_, 2, 7), Texts({"0", "0", "0", "0", "0", "0", "0", "0", "0"}));
}

TEST_F(CounterPageTest, LiveCountersOfNoRunningTestChangeNothing) {
  // With no test flag set the refresh must not write at all, which the unchanged version number
  // shows without comparing cells.
  const std::uint64_t version = grid_.Version();
  RefreshLiveCounters(grid_, state_, 2, 0, false, 5.0, {});
  EXPECT_EQ(grid_.Version(), version);
}

}  // namespace
