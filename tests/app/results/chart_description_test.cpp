/*
 * Checks how measured results become chart descriptions and grid labels, without drawing anything.
 * Most tests fill a local TestResults, pass it with a ChartContext through DataChartSpec and
 * compare the names, colours, values and marks of the ChartSpec that comes back. The page number
 * decides which entries of the series array are read, so the tests write to fixed indices for each
 * page. Frames without data come from InitialChartSpec and EmptyChartSpec. The label test works on
 * the grids reached through resultGrid, which keep their contents between calls.
 */
#include "chart_description.h"
#include "result_grids.h"

#include <optional>

#include <gtest/gtest.h>

namespace {

// Results in which a value tells where it came from: row n of the counts starts with n and n +
// 100, so 5 and 105 can only be row 5.
TestResults ErrorResults(bool bi) {
  TestResults r;
  r.series[0] = {10, 20, 30};
  for (int row = 0; row < 10; ++row) r.errorCounts[std::size_t(row)] = {double(row), double(row) + 100, 7, 7};
  // Two points are measured out of three loads. The sevens in the rows lie beyond this count and
  // must not reach a chart.
  r.errorPointCount.fill(2);
  r.errorTypeTested = {true, true, true, true, true};
  r.errorTypeShown = {true, true, true, true, true};
  r.biDirectional[0] = bi;
  return r;
}

// One expected chart. The colours keep the error type in the low three bytes; the top byte is a
// transparency, 0x40 for the chosen direction and 0x80 for the opposite one.
struct NameCase {
  int direction;
  bool bi;
  // In drawing order across the groups; with both directions, the chosen one comes first in each
  // pair.
  std::vector<std::pair<const char*, std::uint32_t>> sets;
};

TEST(ErrorFilteringChart, NamesAndColoursByDirectionAndBiDirection) {
  const NameCase cases[] = {
      {0, false, {{"(Port A->Port B) CRC Error", 0x4000EE00}, {"(Port A->Port B) Under Size", 0x40AA0099},
                  {"(Port A->Port B) Alignment Error", 0x400000FF}, {"(Port A->Port B) Dribble Bits", 0x40FF0000},
                  {"(Port A->Port B) Over Size", 0x40FFC200}}},
      {1, true, {{"(Port B->Port A) CRC Error", 0x4000EE00}, {"(Port A->Port B) CRC Error", 0x8000EE00},
                 {"(Port B->Port A) Under Size", 0x40AA0099}, {"(Port A->Port B) Under Size", 0x80AA0099},
                 {"(Port B->Port A) Alignment Error", 0x400000FF}, {"(Port A->Port B) Alignment Error", 0x800000FF},
                 {"(Port B->Port A) Dribble Bits", 0x40FF0000}, {"(Port A->Port B) Dribble Bits", 0x80FF0000},
                 {"(Port B->Port A) Over Size", 0x40FFC200}, {"(Port A->Port B) Over Size", 0x80FFC200}}},
  };
  for (const auto& c : cases) {
    ChartContext context;
    context.direction = c.direction;
    const ChartSpec spec = DataChartSpec(1, ErrorResults(c.bi), context);
    // Must stop on a wrong count, because i indexes the expected list below. One direction gives 5
    // sets, both give 10.
    ASSERT_EQ(spec.DataSetCount(), int(c.sets.size()));
    // Runs on across the groups, so the order of the sets is checked but not how they are split
    // into groups.
    int i = 0;
    for (const auto& group : spec.groups)
      for (const auto& set : group.sets) {
        EXPECT_EQ(set.name.toStdString(), c.sets[std::size_t(i)].first);
        EXPECT_EQ(set.color, c.sets[std::size_t(i)].second) << set.name.toStdString();
        EXPECT_EQ(set.values.size(), 2u) << "only the measured points are drawn";
        ++i;
      }
    EXPECT_TRUE(spec.hasLegend);
    EXPECT_EQ(spec.width, kReportChartWidth);
  }
  // The configured series of CRC Error is row 5, the reverse row 4.
  ChartContext context;
  const ChartSpec spec = DataChartSpec(1, ErrorResults(true), context);
  // Row 5 is {5, 105, 7, 7}, cut to its two measured points.
  EXPECT_EQ(spec.FindSet("(Port A->Port B) CRC Error")->values, (std::vector<double>{5, 105}));
  EXPECT_EQ(spec.FindSet("(Port B->Port A) CRC Error")->values, (std::vector<double>{4, 104}));
}

TEST(ErrorFilteringChart, NoTypeShownHasNoLegendNoBarsAndFixedRange) {
  TestResults r = ErrorResults(true);
  r.errorTypeShown.fill(false);
  // The types are still marked as tested here, so hiding them is enough to empty the chart.
  const ChartSpec spec = DataChartSpec(1, r, ChartContext{});
  EXPECT_FALSE(spec.hasLegend);
  EXPECT_TRUE(spec.fixedEmptyRange);
  EXPECT_EQ(spec.DataSetCount(), 0);
  // A tested type that is hidden stays out; a shown type not tested too.
  r.errorTypeShown[ErrorType::CrcError] = true;
  r.errorTypeTested[ErrorType::OverSize] = false;
  r.errorTypeShown[ErrorType::OverSize] = true;
  const ChartSpec one = DataChartSpec(1, r, ChartContext{});
  // CRC Error alone is both tested and shown, and it gives two sets because the results cover both
  // directions.
  EXPECT_EQ(one.DataSetCount(), 2);
  EXPECT_TRUE(one.hasLegend);
}

TEST(ThroughputCharts, SeriesNamesColoursAndMaximumMarks) {
  // The field labels is the index of the page's first series; the next three hold the maximum
  // performance, the chosen direction and the opposite one. Page 5 thus uses series 5 to 8. The
  // field bi is the page's index in biDirectional.
  struct Case {
    int page, labels, bi;
  };
  for (const Case c : {Case{2, 1, 1}, Case{5, 5, 2}, Case{7, 14, 4}}) {
    for (int direction : {0, 1}) {
      for (bool bi : {false, true}) {
        TestResults r;
        r.series[std::size_t(c.labels)] = {64, 128};
        r.series[std::size_t(c.labels + 1)] = {1000, 900};
        r.series[std::size_t(c.labels + 2)] = {990, 880};
        // Filled even when bi is false, so the test also shows that values for the opposite
        // direction add no set unless the flag is on.
        r.series[std::size_t(c.labels + 3)] = {980, 870};
        r.biDirectional[std::size_t(c.bi)] = bi;
        ChartContext context;
        context.direction = direction;
        const ChartSpec spec = DataChartSpec(c.page, r, context);
        // The direction changes the names only: the first set reads the same series either way,
        // and its name is swapped.
        const QString d1 = direction ? "Port B->Port A" : "Port A->Port B";
        const QString d2 = direction ? "Port A->Port B" : "Port B->Port A";
        ASSERT_EQ(spec.DataSetCount(), bi ? 2 : 1) << c.page;
        EXPECT_EQ(spec.FindSet(d1)->color, kConfiguredBarColor);
        EXPECT_EQ(spec.FindSet(d1)->values, r.series[std::size_t(c.labels + 2)]);
        if (bi) {
          EXPECT_EQ(spec.FindSet(d2)->color, kSecondBarColor);
          EXPECT_EQ(spec.FindSet(d2)->values, r.series[std::size_t(c.labels + 3)]);
        }
        EXPECT_TRUE(spec.hasMaximumPerformanceKey) << "key shown on one-directional runs too";
        EXPECT_EQ(spec.maximumPerformance, (std::vector<std::optional<double>>{1000, 900}));
        EXPECT_EQ(spec.xLabels, r.series[std::size_t(c.labels)]);
      }
    }
  }
}

// A size that no trial measured (cut short, or never reached) has no
// maximum performance value, 0 in the series: it gets no mark, while the
// measured sizes keep theirs at their label.
TEST(ThroughputCharts, NoMaximumMarkForASizeNoTrialMeasured) {
  for (const int labels : {1, 5, 14}) {
    // Pages 2, 5 and 7 start at series 1, 5 and 14, as in the test above.
    const int page = labels == 1 ? 2 : labels == 5 ? 5 : 7;
    SCOPED_TRACE(page);
    TestResults r;
    r.series[std::size_t(labels)] = {64, 128, 256};
    r.series[std::size_t(labels + 1)] = {1488095, 0, 452898};
    // The last size forwarded nothing but has a maximum of 452898, so it keeps its mark: the
    // maximum decides, not the bar.
    r.series[std::size_t(labels + 2)] = {1488095, 0, 0};
    const ChartSpec spec = DataChartSpec(page, r, ChartContext{});
    // The unmeasured size keeps an empty place in the list. Were it dropped, 452898 would move
    // from the label 256 to 128.
    EXPECT_EQ(spec.maximumPerformance, (std::vector<std::optional<double>>{1488095, std::nullopt, 452898}));
    EXPECT_TRUE(spec.hasMaximumPerformanceKey);
  }
}

TEST(AddressCharts, MonitorAndOnceResultNames) {
  struct Case {
    int page, direction;
    bool once;
    const char* first;
    const char* second;
  };
  // The monitor name takes the port that the chosen direction sends to. The once method changes
  // the second name on page 4 but not on page 3, as the second case shows.
  const Case cases[] = {
      {3, 0, false, "Port A->Port B", "Port B(Monitor)"}, {3, 1, true, "Port B->Port A", "Port A(Monitor)"},
      {4, 1, true, "Port B->Port A", "Once Result"},      {4, 0, false, "Port A->Port B", "Port B(Monitor)"},
      {4, 1, false, "Port B->Port A", "Port A(Monitor)"},
  };
  for (const Case& c : cases) {
    TestResults r;
    // Page 3 reads its two data sets from series 19 and 20, page 4 from 22 and 23.
    r.series[std::size_t(c.page == 3 ? 19 : 22)] = {1, 2};
    r.series[std::size_t(c.page == 3 ? 20 : 23)] = {3, 4};
    ChartContext context;
    context.direction = c.direction;
    context.onceMethod = c.once;
    const ChartSpec spec = DataChartSpec(c.page, r, context);
    ASSERT_EQ(spec.DataSetCount(), 2);
    EXPECT_EQ(spec.groups[0].sets[0].name.toStdString(), c.first);
    EXPECT_EQ(spec.groups[1].sets[0].name.toStdString(), c.second);
    EXPECT_EQ(spec.groups[1].sets[0].values, (std::vector<double>{3, 4}));
  }
}

TEST(BroadcastLatencyChart, GroupsKeepTheirColoursWhateverTheDirection) {
  TestResults r;
  // Each series holds its own index as its value, so an expected 12 below means that series 12 was
  // read.
  for (int i = 9; i <= 13; ++i) r.series[std::size_t(i)] = {double(i)};
  r.biDirectional[3] = true;
  ChartContext context;
  // With the direction reversed, series 12 and 10 still fill the first group and 11 the second;
  // the port names are what change.
  context.direction = 1;
  const ChartSpec spec = DataChartSpec(6, r, context);
  ASSERT_EQ(spec.groups.size(), 2u);
  EXPECT_EQ(spec.groups[0].name, "0");
  EXPECT_EQ(spec.groups[0].sets[0].name, "Port B->Port A Store-and-Forward");
  EXPECT_EQ(spec.groups[0].sets[0].values, std::vector<double>{12});
  // The lighter shade is a plain integer sum: 0x202F5E8C + 0x555500 = 0x2084B38C.
  EXPECT_EQ(spec.groups[0].sets[0].color, 0x202F5E8Cu + 0x555500u);
  EXPECT_EQ(spec.groups[0].sets[1].name, "Port B->Port A Cut-Through");
  EXPECT_EQ(spec.groups[0].sets[1].values, std::vector<double>{10});
  EXPECT_EQ(spec.groups[1].name, "100");
  EXPECT_EQ(spec.groups[1].sets[0].name, "Port A->Port B Store-and-Forward");
  // Here the green byte carries into red, 0xBA + 0x55 = 0x10F, so the sum is 0x205D0FCE.
  EXPECT_EQ(spec.groups[1].sets[0].color, 0x2007BACEu + 0x555500u);
  EXPECT_EQ(spec.groups[1].sets[1].values, std::vector<double>{11});
  EXPECT_EQ(spec.valueUnit, "us");
  r.biDirectional[3] = false;
  EXPECT_EQ(DataChartSpec(6, r, context).groups.size(), 1u);
}

TEST(ChartFrames, InitialVersusEmptyTitlesAndSizes) {
  // The same page has two frames without data: the initial one names the page's own unit on the
  // value axis, the empty one says Packets.
  EXPECT_EQ(InitialChartSpec(7, 527, 277).yTitle, "Latency in microseconds(ms)");
  EXPECT_EQ(EmptyChartSpec(7, 527, 277).yTitle, "Packets");
  EXPECT_EQ(InitialChartSpec(6, 527, 277).yTitle, "Latency in microseconds(us)");
  EXPECT_EQ(InitialChartSpec(1, 527, 252).xTitle, "Load ( Percentage )");
  EXPECT_EQ(InitialChartSpec(3, 527, 277).xTitle, "Learning Rate");
  EXPECT_EQ(InitialChartSpec(4, 527, 277).xTitle, "Number of Address");
  EXPECT_EQ(InitialChartSpec(5, 527, 277).title, "Orvix-2889 Broadcast Forwarding Test");
  // The Congestion Control page: a frame only, no run fills it.
  EXPECT_EQ(InitialChartSpec(9, 527, 277).title, "Orvix-2889 Congestion Control Test");
  EXPECT_EQ(InitialChartSpec(9, 527, 277).xTitle, "Frame Size");
  EXPECT_EQ(InitialChartSpec(9, 527, 277).yTitle, "Latency in microseconds(ms)");
  EXPECT_EQ(EmptyChartSpec(9, 527, 277).yTitle, "Packets");
  EXPECT_EQ(EmptyChartSpec(9, 527, 277).DataSetCount(), 0);
  EXPECT_TRUE(EmptyChartSpec(1, 527, 252).emptyBarLayer);
  EXPECT_FALSE(InitialChartSpec(1, 527, 252).emptyBarLayer);
  int w = 0, h = 0;
  OnScreenChartSize(1, 0, 0, &w, &h);
  EXPECT_EQ(w, 527);
  EXPECT_EQ(h, 252);
  // The width grows by the full 10, 527 + 10 = 537. The height 302 is 25 more than the 277 used
  // for page 5 above, which fits 51 halved and rounded down.
  OnScreenChartSize(5, 10, 51, &w, &h);
  EXPECT_EQ(w, 537);
  EXPECT_EQ(h, 302);
}

TEST(ResultGridLabels, LabelBlocksOfThePages) {
  for (int page : {1, 2, 3, 4, 5, 6, 7, kCongestionControlPage}) {
    // The grid is made dirty first, with extra rows and a stray text, so that the checks below
    // prove the reset removes both. Cells are addressed by column, then row.
    resultGrid(page).AppendRows(3);
    resultGrid(page).SetText(3, 5, "stale");
    ResetResultGridLabels(page);
    const GridSnapshot g = resultGrid(page).Snapshot();
    EXPECT_EQ(g.rows, FirstResultRow(page)) << page;
    EXPECT_TRUE(g.Cell(3, 5).text.isEmpty()) << page;
    EXPECT_EQ(g.Cell(0, 0).text, "Quelvar Technologies.");
    EXPECT_EQ(g.Cell(3, 1).text, "Orvix-2889 v1.0b016");
    EXPECT_EQ(g.Cell(3, 2).text, "n/a");
    EXPECT_EQ(g.Cell(0, 1).alignment, kAlignRightVCenter);
    // Looks for this one span among the others, so further spans on a page do not fail the test.
    EXPECT_NE(std::find(g.spans.begin(), g.spans.end(), GridSpan{3, 0, 7, 0}), g.spans.end());
  }
  // These lines read the grids that the loop has just reset, so they have to come after it.
  EXPECT_EQ(resultGrid(1).Text(3, 0), "Error Filtering Test Result");
  EXPECT_EQ(resultGrid(1).Text(0, 17), "Summary as percentage");
  // The separator stands in the row right above the summary heading: rows 16 and 17 here, 14 and
  // 15 on page 3.
  EXPECT_EQ(resultGrid(1).Text(0, 16), QString(107, '='));
  EXPECT_EQ(resultGrid(2).Text(0, 10), "Frame size(Start/Stop/Step)");
  // Page 2 has no separator in this row, unlike pages 1 and 9.
  EXPECT_TRUE(resultGrid(2).Text(0, 16).isEmpty());
  EXPECT_EQ(resultGrid(7).Text(0, 11), "Inter Frame Gap (bits)");
  EXPECT_EQ(resultGrid(6).Text(0, 11), "Traffic Loading (%)");
  EXPECT_EQ(resultGrid(3).Text(0, 4), "Aging Time(sec) : ");
  EXPECT_EQ(resultGrid(3).Text(0, 7), "Testing interval : ");
  EXPECT_EQ(resultGrid(3).Text(0, 8), "Rate(Initial/Min/Max)");
  EXPECT_EQ(resultGrid(3).Text(0, 11), "Note #2 :");
  EXPECT_EQ(resultGrid(3).Text(0, 14), QString(107, '='));
  EXPECT_EQ(resultGrid(3).Text(0, 15), "Summary as percentage");
  EXPECT_EQ(resultGrid(4).Text(0, 9), "Acceptable Address Deviation");
  EXPECT_EQ(resultGrid(4).Text(0, 10), "Max. Address Approaching Method");
  EXPECT_EQ(resultGrid(4).Text(0, 13), "Note #2 :");
  EXPECT_EQ(resultGrid(4).Text(0, 17), "Summary as percentage");
  // The Congestion Control page's frame, which no run fills.
  EXPECT_EQ(resultGrid(9).Text(3, 0), "Congestion Control Test Result");
  EXPECT_EQ(resultGrid(9).Text(0, 10), "Frame size(Start/Stop/Step)");
  EXPECT_EQ(resultGrid(9).Text(0, 16), QString(107, '='));
  EXPECT_EQ(resultGrid(9).Text(0, 17), "Summary as percentage");
}

}  // namespace
