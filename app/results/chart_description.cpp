/*
 * Turns test results into a plain description of one chart, which tests can compare without
 * drawing it. Each builder starts from Frame, which sets the size and titles for the page number,
 * then copies labels and values out of the results and appends groups of data sets. DataChartSpec
 * picks the builder by page, while InitialChartSpec and EmptyChartSpec give frames without data.
 * Series are found by fixed index, so the numbers here must match the order in which the results
 * are filled.
 */
#include "chart_description.h"

#include <algorithm>

namespace {

// Only 1 selects Port B to Port A; any other value reads as Port A to Port B.
QString DirectionText(int direction) {
  return direction == 1 ? QStringLiteral("Port B->Port A") : QStringLiteral("Port A->Port B");
}
QString OtherDirectionText(int direction) { return DirectionText(direction == 1 ? 0 : 1); }

// Pages 2, 5, 6, 7 and 9 fall to the default and are plotted over frame size.
QString XTitle(int page) {
  switch (page) {
    case 1: return QStringLiteral("Load ( Percentage )");
    case 3: return QStringLiteral("Learning Rate");
    case 4: return QStringLiteral("Number of Address");
    default: return QStringLiteral("Frame Size");
  }
}

QString DataYTitle(int page) {
  return page == 6 ? QStringLiteral("Latency in microseconds(us)") : QStringLiteral("Packets");
}

// Size and titles common to every chart; the other fields keep their defaults, so a builder sets
// only what differs.
ChartSpec Frame(int page, int width, int height) {
  ChartSpec spec;
  spec.width = width;
  spec.height = height;
  spec.title = QStringLiteral("Orvix-2889 ") + ChartTestName(page) + QStringLiteral(" Test");
  spec.xTitle = XTitle(page);
  spec.yTitle = DataYTitle(page);
  return spec;
}

// Returns a reference into the results without checking the index; callers copy from it, so a
// finished spec does not depend on the results staying alive.
const std::vector<double>& Series(const TestResults& results, int index) {
  return results.series[std::size_t(index)];
}

// A data set per group: bars of different sets stand side by side.
void AddSet(ChartSpec& spec, QString name, std::vector<double> values, std::uint32_t color) {
  ChartDataGroup group;
  group.sets.push_back({std::move(name), std::move(values), color});
  spec.groups.push_back(std::move(group));
}

// Legend and value range depend on which error types are shown, while a data set also needs its
// type to have been tested. With nothing shown, the chart gets the fixed empty range and no
// legend.
ChartSpec ErrorFilteringChart(const TestResults& results, const ChartContext& context) {
  ChartSpec spec = Frame(1, context.width, context.height);
  const bool anyShown = std::any_of(results.errorTypeShown.begin(), results.errorTypeShown.end(), [](bool b) { return b; });
  spec.hasLegend = anyShown;
  spec.fixedEmptyRange = !anyShown;
  spec.xLabels = Series(results, 0);
  struct Type {
    int flag;
    int configured;
    int reverse;
    std::uint32_t color;
    const char* name;
  };
  // The two numbers after the flag are rows of errorCounts, the configured direction first and
  // then the reverse one. Sets are added in the order of these entries. The colours leave the top
  // byte zero so that the transparency can be ORed in below.
  static constexpr Type kTypes[] = {
      {ErrorType::CrcError, 5, 4, 0x0000EE00, "CRC Error"},
      {ErrorType::UnderSize, 7, 6, 0x00AA0099, "Under Size"},
      {ErrorType::AlignmentError, 3, 2, 0x000000FF, "Alignment Error"},
      {ErrorType::DribbleBits, 1, 0, 0x00FF0000, "Dribble Bits"},
      {ErrorType::OverSize, 9, 8, 0x00FFC200, "Over Size"},
  };
  for (const Type& type : kTypes) {
    if (!results.errorTypeTested[std::size_t(type.flag)] || !results.errorTypeShown[std::size_t(type.flag)]) continue;
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    const auto count = std::size_t(std::max(0, results.errorPointCount[std::size_t(type.flag)]));
    // Takes only the points recorded so far and never reads past the row: a count of 12 on a row
    // of 10 gives 10 values.
    auto firstValues = [&](int row) {
      const auto& all = results.errorCounts[std::size_t(row)];
      return std::vector<double>(all.begin(), all.begin() + std::ptrdiff_t(std::min(count, all.size())));
    };
    const QString name = QString::fromLatin1(type.name);
    // The transparency goes into the top byte: 0x40 with 0x0000EE00 gives 0x4000EE00. The reverse
    // direction uses 0x80, so it has the same hue but looks fainter.
    AddSet(spec, QStringLiteral("(%1) ").arg(DirectionText(context.direction)) + name, firstValues(type.configured),
           0x40000000u | type.color);
    if (results.biDirectional[0]) {
      AddSet(spec, QStringLiteral("(%1) ").arg(OtherDirectionText(context.direction)) + name, firstValues(type.reverse),
             0x80000000u | type.color);
    }
  }
  return spec;
}

// Each page owns four consecutive series: labels, maximum performance, configured direction,
// reverse direction. Page 2 reads 1 to 4, page 5 reads 5 to 8 and page 7 reads 14 to 17.
// Unmeasured sizes are stored as empty entries rather than skipped, so that each mark stays at the
// index of its label.
ChartSpec ThroughputChart(int page, const TestResults& results, const ChartContext& context) {
  int labels = 1, biFlag = 1;
  if (page == 5) labels = 5, biFlag = 2;
  if (page == 7) labels = 14, biFlag = 4;
  ChartSpec spec = Frame(page, context.width, context.height);
  spec.hasLegend = true;
  spec.xLabels = Series(results, labels);
  // The runner writes a size's maximum performance value with the first
  // trial of it that it records; 0 is a size no trial measured.
  for (const double value : Series(results, labels + 1))
    spec.maximumPerformance.push_back(value > 0.0 ? std::optional<double>(value) : std::nullopt);
  spec.hasMaximumPerformanceKey = true;
  AddSet(spec, DirectionText(context.direction), Series(results, labels + 2), kConfiguredBarColor);
  if (results.biDirectional[std::size_t(biFlag)]) {
    AddSet(spec, OtherDirectionText(context.direction), Series(results, labels + 3), kSecondBarColor);
  }
  return spec;
}

// Three consecutive series per page: labels, configured direction, second bar. Page 3 reads 18 to
// 20, page 4 reads 21 to 23. The monitor port is Port A for direction 1 and Port B otherwise; the
// Once method replaces that name on page 4 only.
ChartSpec AddressChart(int page, const TestResults& results, const ChartContext& context) {
  const int labels = page == 3 ? 18 : 21;
  ChartSpec spec = Frame(page, context.width, context.height);
  spec.hasLegend = true;
  spec.xLabels = Series(results, labels);
  AddSet(spec, DirectionText(context.direction), Series(results, labels + 1), kConfiguredBarColor);
  QString monitor = context.direction == 1 ? QStringLiteral("Port A(Monitor)") : QStringLiteral("Port B(Monitor)");
  if (page == 4 && context.onceMethod) monitor = QStringLiteral("Once Result");
  AddSet(spec, monitor, Series(results, labels + 2), kSecondBarColor);
  return spec;
}

// One group per direction, each holding a Store-and-Forward set followed by a Cut-Through set that
// overlap by 0.9. Cut-Through values are in series 10 and 11, Store-and-Forward values in 12 and
// 13, the configured direction first in both pairs.
ChartSpec BroadcastLatencyChart(const TestResults& results, const ChartContext& context) {
  ChartSpec spec = Frame(6, context.width, context.height);
  spec.hasLegend = true;
  spec.xLabels = Series(results, 9);
  spec.overlapRatio = 0.9;
  spec.valueUnit = QStringLiteral("us");
  // Adding the shift changes the colour but keeps the transparency byte: 0x202F5E8C becomes
  // 0x2084B38C.
  constexpr std::uint32_t kFirst = 0x202F5E8C, kSecond = 0x2007BACE, kStoreForwardShift = 0x555500;
  const QString d1 = DirectionText(context.direction), d2 = OtherDirectionText(context.direction);
  spec.groups.push_back({QStringLiteral("0"),
                         {{d1 + QStringLiteral(" Store-and-Forward"), Series(results, 12), kFirst + kStoreForwardShift},
                          {d1 + QStringLiteral(" Cut-Through"), Series(results, 10), kFirst}}});
  if (results.biDirectional[3]) {
    spec.groups.push_back({QStringLiteral("100"),
                           {{d2 + QStringLiteral(" Store-and-Forward"), Series(results, 13), kSecond + kStoreForwardShift},
                            {d2 + QStringLiteral(" Cut-Through"), Series(results, 11), kSecond}}});
  }
  return spec;
}

}  // namespace

// Counts sets, not groups: a Broadcast Latency chart with both directions has two groups but four
// sets.
int ChartSpec::DataSetCount() const {
  int count = 0;
  for (const auto& group : groups) count += int(group.sets.size());
  return count;
}

// Returns the first set with exactly this name, or null. The pointer refers into this spec and is
// invalid once its groups are changed or the spec is destroyed.
const ChartDataSet* ChartSpec::FindSet(const QString& name) const {
  for (const auto& group : groups)
    for (const auto& set : group.sets)
      if (set.name == name) return &set;
  return nullptr;
}

// Width takes all of the growth, height half of it by integer division: growY 101 on page 1 gives
// 50 + 252 = 302.
void OnScreenChartSize(int page, int growX, int growY, int* width, int* height) {
  *width = growX + 527;
  *height = growY / 2 + (page == 1 || page == 2 ? 252 : 277);
}

QString ChartTestName(int page) {
  switch (page) {
    case 1: return QStringLiteral("Error Filtering");
    case 2: return QStringLiteral("Forwarding");
    case 3: return QStringLiteral("Address Learning");
    case 4: return QStringLiteral("Address Caching");
    case 5: return QStringLiteral("Broadcast Forwarding");
    case 6: return QStringLiteral("Broadcast Latency");
    case 7: return QStringLiteral("Forward Pressure");
    case 9: return QStringLiteral("Congestion Control");
    default: return {};
  }
}

ChartSpec InitialChartSpec(int page, int width, int height) {
  ChartSpec spec = Frame(page, width, height);
  // Until the first run the Forward Pressure and Congestion Control charts
  // keep the title of their latency days.
  if (page == 7 || page == 9) spec.yTitle = QStringLiteral("Latency in microseconds(ms)");
  return spec;
}

// Unlike InitialChartSpec, this keeps the ordinary value title on pages 7 and 9.
ChartSpec EmptyChartSpec(int page, int width, int height) {
  ChartSpec spec = Frame(page, width, height);
  spec.emptyBarLayer = page == 1;
  return spec;
}

// A page without a builder gets a bare frame of the context's size.
ChartSpec DataChartSpec(int page, const TestResults& results, const ChartContext& context) {
  switch (page) {
    case 1: return ErrorFilteringChart(results, context);
    case 2: case 5: case 7: return ThroughputChart(page, results, context);
    case 3: case 4: return AddressChart(page, results, context);
    case 6: return BroadcastLatencyChart(results, context);
    default: return Frame(page, context.width, context.height);
  }
}
