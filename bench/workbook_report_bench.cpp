// CPU time of writing the automatic report with its seven chart pictures
// for a full seven-test run (target: at most 1 s).
#include "chart_render.h"
#include "result_grids.h"
#include "workbook_report.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds the input shared by the iterations. Pages 1 to 7 serve directly as array indexes, so
// element 0 of the result grids keeps its default. Each result grid has 18 + 7 * 12 = 102 rows,
// the counter grid 7 * 4 * 12 + 1 = 337.
WorkbookReportInput FullRun() {
  WorkbookReportInput input;
  input.testEnabled.fill(true);
  for (int page = 1; page <= 7; ++page) {
    GridModel grid;
    grid.Reset(kResultGridColumns, 18 + 7 * 12);
    ResetResultGridLabels(page);
    const GridSnapshot labels = resultGrid(page).Snapshot();
    for (int row = 0; row < labels.rows; ++row)
      for (int column = 0; column < 8; ++column) grid.SetText(column, row, labels.Cell(column, row).text);
    for (int row = 18; row < grid.RowCount(); ++row)
      for (int column = 0; column < 8; ++column) grid.SetText(column, row, QStringLiteral("1,234,567"));
    input.resultGrids[std::size_t(page)] = grid.Snapshot();
  }
  GridModel counter;
  counter.Reset(16, 7 * 4 * 12 + 1);
  for (int row = 0; row < counter.RowCount(); ++row)
    for (int column = 0; column < 16; ++column) counter.SetText(column, row, QStringLiteral("98,765"));
  input.counterGrid = counter.Snapshot();
  // An index, not a count: 336 for the 337 rows.
  input.counterRow = counter.RowCount() - 1;
  return input;
}

TestResults SevenSizes() {
  TestResults r;
  const std::vector<double> sizes{64, 128, 256, 512, 1024, 1280, 1518};
  for (int i = 0; i < kSeriesCount; ++i) r.series[std::size_t(i)] = sizes;
  // Must follow the loop, which gives every series the seven sizes; series 0 gets ten values
  // instead.
  r.series[0] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  for (auto& row : r.errorCounts) row = std::vector<double>(10, 5.0);
  // Matches the ten values in each errorCounts row.
  r.errorPointCount.fill(10);
  r.errorTypeTested.fill(true);
  r.errorTypeShown.fill(true);
  r.biDirectional.fill(true);
  return r;
}

void BM_AutomaticReportWithCharts(benchmark::State& state) {
  const WorkbookReportInput base = FullRun();
  const TestResults results = SevenSizes();
  QTemporaryDir dir;
  int n = 0;
  for (auto _ : state) {
    // This copy is timed along with the seven renderings and the save; base and results are built
    // outside the loop.
    WorkbookReportInput input = base;
    for (int page = 1; page <= 7; ++page)
      input.pictures[std::size_t(page)] = RenderChartJpeg(DataChartSpec(page, results, ChartContext{}));
    QString path, error;
    // Each iteration passes a time one second later, so no two saves into dir share a timestamp.
    const QDateTime when = QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)).addSecs(n++);
    if (!AutoSaveExcelReport(dir.path(), when, input, &path, &error)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_AutomaticReportWithCharts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt chooses its platform plugin while QApplication is constructed, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
