// What a result chart shows, as plain data: built from the results by the
// result pages and drawn by `chart_render`. Keeping it apart from the drawing
// lets the names, colours and series of every chart be checked without a
// display.
#pragma once

#include "test_results.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Colours are 0xAARRGGBB where AA is the transparency (0 opaque, 0xFF
// invisible), as the result charts have always been specified.
struct ChartDataSet {
  QString name;
  std::vector<double> values;
  std::uint32_t color = 0;
  friend bool operator==(const ChartDataSet&, const ChartDataSet&) = default;
};

// Bars of one group stand side by side with the other groups; within a
// group they overlap by `overlapRatio` (Broadcast Latency), else each data
// set is its own group.
struct ChartDataGroup {
  QString name;
  std::vector<ChartDataSet> sets;
  friend bool operator==(const ChartDataGroup&, const ChartDataGroup&) = default;
};

struct ChartSpec {
  int width = 0;
  int height = 0;
  QString title;
  QString xTitle;
  QString yTitle;
  std::vector<double> xLabels;
  bool hasLegend = false;
  // Nothing to draw yet: a fixed value range of 0 to 120.
  bool fixedEmptyRange = false;
  // A bar layer without data sets (the empty Error Filtering chart).
  bool emptyBarLayer = false;
  // The "Maximum Performance Value" marks, one per label; empty for none.
  // A label without a value gets no mark: no trial measured its size.
  std::vector<std::optional<double>> maximumPerformance;
  bool hasMaximumPerformanceKey = false;
  std::vector<ChartDataGroup> groups;
  double overlapRatio = 0.0;
  QString valueUnit = QStringLiteral("packets");  // of the tool tips
  friend bool operator==(const ChartSpec&, const ChartSpec&) = default;

  int DataSetCount() const;
  const ChartDataSet* FindSet(const QString& name) const;
};

inline constexpr int kReportChartWidth = 534;
inline constexpr int kReportChartHeight = 306;
inline constexpr std::uint32_t kMaximumPerformanceColor = 0x00AA00;
inline constexpr std::uint32_t kConfiguredBarColor = 0x84C0FF;
inline constexpr std::uint32_t kSecondBarColor = 0x2007BACE;

// What the drawing reads beside the results.
struct ChartContext {
  int width = kReportChartWidth;
  int height = kReportChartHeight;
  int direction = 0;        // 0 Port A to Port B, 1 Port B to Port A
  bool onceMethod = false;  // Address Caching's "Once" approach is chosen
};

// The on-screen chart size of result page `page` by the main window's growth.
void OnScreenChartSize(int page, int growX, int growY, int* width, int* height);

// The test name of a result page ("Error Filtering" ... and "Congestion
// Control" for page 9); empty for pages without a chart.
QString ChartTestName(int page);

// The chart a page shows before its first run. The Congestion Control page
// (9) only ever shows these two frames: no run fills it.
ChartSpec InitialChartSpec(int page, int width, int height);
// The chart a page shows from the start of a run until its first data.
ChartSpec EmptyChartSpec(int page, int width, int height);
// The chart of the results; pages 1 to 7.
ChartSpec DataChartSpec(int page, const TestResults& results, const ChartContext& context);
