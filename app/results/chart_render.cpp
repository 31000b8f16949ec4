#include "chart_render.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLinearGradient>
#include <QPainter>
#include <QScatterSeries>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <vector>

#include "string_table.h"

namespace {

// A bar under the mouse names its data set and value; the view shows the
// chart's tool tip.
void ShowBarToolTips(QChart* chart, QBarSeries* bars, const QString& unit) {
  QObject::connect(bars, &QBarSeries::hovered, chart, [chart, unit](bool over, int index, QBarSet* set) {
    chart->setToolTip(over && set ? BarToolTip(set->label(), set->at(index), unit) : QString());
  });
}

QString LabelText(double value) {
  // Whole numbers as integers, others with up to six significant digits.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return QString::number(static_cast<long long>(value));
  return QString::number(value, 'g', 6);
}

// The property that marks bars standing for groups of loads.
constexpr char kGroupedBars[] = "orvixGroupedBars";

// No bar value label is narrower than this many pixels.
constexpr double kNarrowestLabel = 6;

// The category labels are turned by this much.
constexpr int kLabelDegrees = 30;

// The x axis labels; Qt joins equal categories, so a repeated label gets a
// blank more than the one before it.
QStringList CategoryLabels(const std::vector<double>& values) {
  QStringList labels;
  labels.reserve(qsizetype(values.size()));
  QSet<QString> used;
  used.reserve(qsizetype(values.size()));
  for (double value : values) {
    QString label = LabelText(value);
    while (used.contains(label)) label += QLatin1Char(' ');
    used.insert(label);
    labels << label;
  }
  return labels;
}

// Category labels the x axis of a chart `width` pixels wide draws at most:
// upright labels of the smallest size a few pixels apart. More would
// overlap into a black band, and Qt lays out an item for every label on
// every redraw.
int MostLabels(int width) { return std::max(2, width / 12); }

// An axis over the categories' places (-0.5 to n - 0.5, as the bars stand)
// that labels every k-th category only, so that at most `most` labels show.
QAbstractAxis* ThinnedCategoryAxis(const QStringList& categories, int most) {
  auto* axis = new QCategoryAxis;
  const qsizetype n = categories.size();
  const qsizetype step = (n + most - 1) / most;
  axis->setRange(-0.5, double(n) - 0.5);
  axis->setStartValue(-0.5);
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (qsizetype i = 0; i < n; i += step) axis->append(categories[i], double(i));
  return axis;
}

// A value axis label format with as many decimals as its tick step needs,
// so that ticks 0.5 apart read 0.0, 0.5, 1.0 and not 0, 1, 1 (the numbers
// always with a point, whatever the user's locale).
QString TickLabelFormat(double min, double max, int ticks) {
  const double step = ticks > 1 ? (max - min) / (ticks - 1) : max - min;
  int decimals = 0;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) - std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  return QStringLiteral("%.%1f").arg(decimals);
}

QFont SmallFont(int points = 8) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(points);
  return font;
}

struct LegendEntry {
  QString name;
  QColor color;
};

// The legend box below the plot area. Its entries wrap into further rows
// when one row is too narrow for them, so that no data set name is cut
// short (Qt's own legend keeps one row and elides the names).
class WrappingLegend : public QGraphicsRectItem {
 public:
  WrappingLegend(std::vector<LegendEntry> entries, QGraphicsItem* parent)
      : QGraphicsRectItem(parent), entries_(std::move(entries)), font_(SmallFont()) {
    setBrush(QColor(0xE8F0F8));
    setPen(QPen(QColor(0x445566)));
  }

  // Places the box across `width` from `left`, its lower edge at `bottom`;
  // returns its height.
  qreal Arrange(qreal left, qreal width, qreal bottom) {
    qDeleteAll(childItems());
    const QFontMetricsF metrics(font_);
    constexpr qreal kMarker = 8, kGap = 4, kSpacing = 14, kPad = 6;
    const qreal rowHeight = std::ceil(metrics.height()) + 4;
    const qreal room = std::max<qreal>(1, width - 2 * kPad);
    struct Placed {
      int entry;
      QString text;
      qreal width;
    };
    std::vector<std::vector<Placed>> rows(1);
    std::vector<qreal> rowWidths(1, 0);
    for (int i = 0; i < int(entries_.size()); ++i) {
      const QString text = metrics.elidedText(entries_[std::size_t(i)].name, Qt::ElideRight, room - kMarker - kGap);
      const qreal entryWidth = kMarker + kGap + metrics.horizontalAdvance(text);
      if (!rows.back().empty() && rowWidths.back() + kSpacing + entryWidth > room) {
        rows.emplace_back();
        rowWidths.push_back(0);
      }
      rowWidths.back() += (rows.back().empty() ? 0 : kSpacing) + entryWidth;
      rows.back().push_back({i, text, entryWidth});
    }
    const qreal height = qreal(rows.size()) * rowHeight + 4;
    const qreal top = bottom - height;
    const qreal boxWidth = std::min(width, *std::max_element(rowWidths.begin(), rowWidths.end()) + 2 * kPad);
    setRect(left + (width - boxWidth) / 2, top, boxWidth, height);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      qreal x = left + (width - rowWidths[r]) / 2;
      const qreal y = top + 2 + qreal(r) * rowHeight;
      for (const Placed& placed : rows[r]) {
        const LegendEntry& entry = entries_[std::size_t(placed.entry)];
        auto* marker = new QGraphicsRectItem(x, y + (rowHeight - kMarker) / 2, kMarker, kMarker, this);
        marker->setBrush(entry.color);
        marker->setPen(QPen(entry.color.darker(130)));
        auto* label = new QGraphicsSimpleTextItem(placed.text, this);
        label->setFont(font_);
        label->setPos(x + kMarker + kGap, y + (rowHeight - metrics.height()) / 2);
        x += placed.width + kSpacing;
      }
    }
    return height;
  }

 private:
  std::vector<LegendEntry> entries_;
  QFont font_;
};

WrappingLegend* LegendOf(QChart* chart) {
  for (QGraphicsItem* item : chart->childItems())
    if (auto* legend = dynamic_cast<WrappingLegend*>(item)) return legend;
  return nullptr;
}

// The height of `text` as the chart lays out an axis title: a rich text
// item in `font`, whose line is as high as the tallest face it draws with.
qreal TitleHeight(const QFont& font, const QString& text) {
  QGraphicsTextItem measure;
  measure.setFont(font);
  measure.setHtml(text);
  return measure.boundingRect().height();
}

// Whether the value axis title fits beside the labels: Qt keeps as much
// room across the axis for the title as a Latin title at the full size
// takes, and cuts a taller one to "..." where the labels are narrow (single
// digits). A Chinese title draws in a face with taller lines than Arial's.
bool TitleFitsAcross(const QString& title, int points) {
  return TitleHeight(SmallFont(points), title) <= TitleHeight(SmallFont(), QStringLiteral("Latency"));
}

// The value axis title and the turned category labels in the largest size
// (8 down to 6 points) that fits: Qt cuts a long or a tall title short and
// drops a label at either end that reaches beyond its category's room.
void FitAxisTexts(QChart* chart) {
  const QRectF plot = chart->plotArea();
  const auto values = chart->axes(Qt::Vertical);
  if (!values.isEmpty()) {
    QAbstractAxis* axis = values.front();
    int points = 8;
    while (points > 6 && (QFontMetricsF(SmallFont(points)).horizontalAdvance(axis->titleText()) > plot.height() ||
                          !TitleFitsAcross(axis->titleText(), points)))
      --points;
    if (axis->titleFont().pointSize() != points) axis->setTitleFont(SmallFont(points));
  }
  const auto horizontal = chart->axes(Qt::Horizontal);
  QAbstractAxis* axis = horizontal.isEmpty() ? nullptr : horizontal.front();
  QStringList labels;
  if (auto* bars = qobject_cast<QBarCategoryAxis*>(axis)) labels = bars->categories();
  if (auto* thinned = qobject_cast<QCategoryAxis*>(axis)) labels = thinned->categoriesLabels();
  if (axis && !labels.isEmpty()) {
    const qreal room = plot.width() / labels.size();
    // The room a label takes turned by `degrees`, with its text item's margins.
    auto turnedWidth = [&](int points, qreal degrees) {
      const QFontMetricsF metrics(SmallFont(points));
      qreal widest = 0;
      for (const QString& label : labels) widest = std::max(widest, metrics.horizontalAdvance(label));
      const qreal angle = degrees * M_PI / 180.0;
      return (widest + 8) * std::cos(angle) + (metrics.height() + 8) * std::sin(angle);
    };
    int points = 8;
    while (points > 6 && turnedWidth(points, kLabelDegrees) > room) --points;
    // Too many categories even for small labels: upright ones still fit.
    const bool upright = turnedWidth(points, kLabelDegrees) > room && turnedWidth(8, 90) <= room;
    if (upright) points = 8;
    const int angle = upright ? -90 : -kLabelDegrees;
    if (axis->labelsAngle() != angle) axis->setLabelsAngle(angle);
    if (axis->labelsFont().pointSize() != points) axis->setLabelsFont(SmallFont(points));
  }
}

// The bar value labels in the largest size (8 down to 6 points) at which no
// two of them overlap and none reaches beyond the plot area's sides (which
// cut it, so that it would read as another number); when even the smallest
// would, no labels at all, and the tool tip of each bar gives its value. Follows Qt's placement: a label
// centred above its bar, the bars of a category side by side across
// `barWidth` of the category's room.
void FitBarLabels(QChart* chart) {
  QBarSeries* bars = nullptr;
  for (QAbstractSeries* series : chart->series())
    if ((bars = qobject_cast<QBarSeries*>(series))) break;
  if (!bars || bars->count() == 0 || bars->property(kGroupedBars).toBool()) return;
  QValueAxis* values = nullptr;
  for (QAbstractAxis* axis : bars->attachedAxes())
    if (axis->orientation() == Qt::Vertical && (values = qobject_cast<QValueAxis*>(axis))) break;
  const QList<QBarSet*> sets = bars->barSets();
  int categories = 0;
  for (const QBarSet* set : sets) categories = std::max(categories, int(set->count()));
  const QRectF plot = chart->plotArea();
  if (!values || categories == 0 || plot.width() <= 0 || plot.height() <= 0 || values->max() <= values->min()) return;

  const qreal categoryRoom = plot.width() / categories;
  const qreal barRoom = categoryRoom * bars->barWidth() / qreal(sets.size());
  const qreal span = values->max() - values->min();
  struct Box {
    qreal left, right, top;
  };
  auto overlapFree = [&](int points) {
    constexpr qreal kGap = 2;  // kept free between two labels
    const QFontMetricsF metrics(SmallFont(points));
    std::vector<Box> boxes;
    for (int s = 0; s < int(sets.size()); ++s) {
      for (int c = 0; c < int(sets[s]->count()); ++c) {
        const double value = sets[s]->at(c);
        const qreal centre = plot.left() + (c + 0.5 - bars->barWidth() / 2) * categoryRoom + (s + 0.5) * barRoom;
        const qreal half = metrics.horizontalAdvance(QString::number(value, 'g', bars->labelsPrecision())) / 2;
        const qreal height = (std::clamp(value, values->min(), values->max()) - values->min()) / span * plot.height();
        if (centre - half < plot.left() || centre + half > plot.right()) return false;
        boxes.push_back({centre - half, centre + half, plot.bottom() - height});
      }
    }
    // From left to right: only labels that start before one ends can meet it.
    std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    for (std::size_t i = 0; i < boxes.size(); ++i)
      for (std::size_t j = i + 1; j < boxes.size() && boxes[j].left < boxes[i].right + kGap; ++j)
        if (std::fabs(boxes[i].top - boxes[j].top) < metrics.height() + kGap) return false;
    return true;
  };
  int points = 8;
  while (points > 6 && !overlapFree(points)) --points;
  const bool shown = overlapFree(points);
  if (bars->isLabelsVisible() != shown) bars->setLabelsVisible(shown);
  if (!shown) return;
  for (QBarSet* set : sets)
    if (set->labelFont().pointSize() != points) set->setLabelFont(SmallFont(points));
}

// Room for the legend below the plot area, by the chart's size.
void ArrangeChart(QChart* chart) {
  // Inside the background, which the chart's layout draws within its margins.
  qreal left = 0, top = 0, right = 0, bottom = 0;
  if (chart->layout()) chart->layout()->getContentsMargins(&left, &top, &right, &bottom);
  const QRectF area = chart->rect().adjusted(left + 4, top, -right - 4, -bottom - 4);
  qreal legendHeight = 0;
  if (WrappingLegend* legend = LegendOf(chart))
    legendHeight = legend->Arrange(area.left(), area.width(), area.bottom()) + 4;
  const QMargins margins(4, 4, 4, 4 + int(std::ceil(legendHeight)));
  if (chart->margins() != margins) chart->setMargins(margins);
}

// Bars narrower than a pixel: Qt would keep an item for each of them.
std::size_t BarCount(const ChartSpec& spec) {
  std::size_t count = 0;
  for (const auto& group : spec.groups)
    for (const auto& set : group.sets) count += set.values.size();
  return count;
}
bool HasDenseBars(const ChartSpec& spec) { return BarCount(spec) > std::size_t(std::max(0, spec.width)); }

// The loads of a dense chart and the pixel groups they fall into.
struct DenseGroups {
  std::size_t categories = 0;
  std::size_t groups = 1;
  friend bool operator==(const DenseGroups&, const DenseGroups&) = default;
};
DenseGroups DenseGroupsOf(const ChartSpec& spec) {
  DenseGroups dense;
  dense.categories = spec.xLabels.size();
  for (const auto& group : spec.groups)
    for (const auto& set : group.sets) dense.categories = std::max(dense.categories, set.values.size());
  dense.groups = std::max<std::size_t>(1, std::min(dense.categories, std::size_t(std::max(1, spec.width / 3))));
  return dense;
}

// A data set's bars on a dense chart: per pixel group of loads the highest
// of them (what the eye would see of the single bars). Raises `top` to the
// highest value.
QList<qreal> DenseHeights(const std::vector<double>& values, const DenseGroups& dense, double& top) {
  QList<qreal> highest(qsizetype(dense.groups), 0.0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    qreal& bar = highest[qsizetype(i * dense.groups / dense.categories)];
    bar = std::max(bar, values[i]);
    top = std::max(top, values[i]);
  }
  return highest;
}

// Bars of `spec` where there are more than pixels: each data set is drawn
// as one bar per pixel group of loads, on a hidden axis of those groups
// that spans the same width as the categories. Qt keeps an item per bar.
double AddDenseBars(QChart* chart, const ChartSpec& spec, QAbstractAxis* yAxis, ChartShownText shown) {
  const auto text = [shown](const QString& english) { return shown ? shown(english) : english; };
  const DenseGroups dense = DenseGroupsOf(spec);
  auto* bars = new QBarSeries;
  bars->setBarWidth(0.8);
  bars->setLabelsVisible(false);
  bars->setProperty(kGroupedBars, true);  // a label would name one load of many
  double top = 0.0;
  for (const auto& group : spec.groups) {
    for (const auto& set : group.sets) {
      auto* barSet = new QBarSet(text(set.name));
      barSet->append(DenseHeights(set.values, dense, top));
      barSet->setColor(ChartColor(set.color));
      barSet->setBorderColor(Qt::transparent);
      bars->append(barSet);
    }
  }
  auto* places = new QValueAxis;
  places->setRange(-0.5, double(dense.groups) - 0.5);
  places->setVisible(false);
  chart->addAxis(places, Qt::AlignBottom);
  chart->addSeries(bars);
  bars->attachAxis(places);
  bars->attachAxis(yAxis);
  ShowBarToolTips(chart, bars, text(spec.valueUnit));
  return top;
}

// Value labels need some room per bar; where there is none Qt is spared
// laying out a label for each bar before they are hidden anyway.
bool RoomForBarLabels(const ChartSpec& spec) { return double(BarCount(spec)) * kNarrowestLabel <= spec.width; }

// The value axis' range, ticks and label format for bars up to `top`. Nice
// numbers depend on the tick count an axis starts from, so they are worked
// out on an axis of the default count; a drawn axis changes (and lays out its
// labels anew) only where they differ.
void SetValueRange(QValueAxis* axis, const ChartSpec& spec, bool hasBars, double top) {
  QValueAxis range;
  if (spec.fixedEmptyRange || !hasBars || top <= 0.0) {
    range.setRange(0, spec.fixedEmptyRange ? 120 : 100);
  } else {
    // Headroom above the highest bar for its data label.
    range.setRange(0, top * 1.1);
    range.applyNiceNumbers();
  }
  if (axis->tickCount() != range.tickCount()) axis->setTickCount(range.tickCount());
  if (axis->min() != range.min() || axis->max() != range.max()) axis->setRange(range.min(), range.max());
  const QString format = TickLabelFormat(range.min(), range.max(), range.tickCount());
  if (axis->labelFormat() != format) axis->setLabelFormat(format);
}

// Whether two charts differ in nothing but the values of their data sets
// (not in their number of bars where that decides how bars are drawn).
bool SameButValues(const ChartSpec& a, const ChartSpec& b) {
  if (a.width != b.width || a.height != b.height || a.title != b.title || a.xTitle != b.xTitle ||
      a.yTitle != b.yTitle || a.hasLegend != b.hasLegend || a.fixedEmptyRange != b.fixedEmptyRange ||
      a.emptyBarLayer != b.emptyBarLayer || a.hasMaximumPerformanceKey != b.hasMaximumPerformanceKey ||
      a.overlapRatio != b.overlapRatio || a.valueUnit != b.valueUnit || a.groups.size() != b.groups.size() ||
      a.xLabels != b.xLabels || a.maximumPerformance != b.maximumPerformance)
    return false;
  for (std::size_t g = 0; g < a.groups.size(); ++g) {
    const ChartDataGroup& x = a.groups[g];
    const ChartDataGroup& y = b.groups[g];
    if (x.name != y.name || x.sets.size() != y.sets.size()) return false;
    for (std::size_t i = 0; i < x.sets.size(); ++i)
      if (x.sets[i].name != y.sets[i].name || x.sets[i].color != y.sets[i].color) return false;
  }
  const bool dense = HasDenseBars(a);
  if (dense != HasDenseBars(b)) return false;
  return !dense || DenseGroupsOf(a) == DenseGroupsOf(b);
}

// A bar set's values to `values`: only those that differ are replaced, so
// that Qt lays out the bars once per change rather than anew.
void SetBarValues(QBarSet* set, const QList<qreal>& values) {
  const int kept = int(std::min<qsizetype>(set->count(), values.size()));
  for (int i = 0; i < kept; ++i)
    if (set->at(i) != values[i]) set->replace(i, values[i]);
  if (set->count() > kept) set->remove(kept, set->count() - kept);
  if (values.size() > kept) set->append(values.mid(kept));
}

}  // namespace

QString BarToolTip(const QString& setName, double value, const QString& unit) {
  // After a Chinese or Japanese data set's name, the colon of its language.
  return LanguagePunctuation(setName + QStringLiteral(" : ") + LabelText(value) + QLatin1Char(' ') + unit);
}

QColor ChartColor(std::uint32_t transparencyArgb) {
  QColor color(QRgb(transparencyArgb & 0xFFFFFFu));
  color.setAlpha(255 - int(transparencyArgb >> 24));
  return color;
}

void ApplyChartSpec(QChart* chart, const ChartSpec& spec, ChartShownText shown) {
  const auto text = [shown](const QString& english) { return shown ? shown(english) : english; };
  const QString maximumPerformanceName = text(QStringLiteral("Maximum Performance Value"));
  chart->removeAllSeries();
  chart->setToolTip(QString());
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->setTitle(text(spec.title));
  QFont titleFont(QStringLiteral("Arial"));
  titleFont.setPointSize(15);
  titleFont.setItalic(true);
  chart->setTitleFont(titleFont);
  QLinearGradient background(0, 0, 0, std::max(1, spec.height / 2));
  background.setColorAt(0, QColor(0xE8F0F8));
  background.setColorAt(1, QColor(0xAACCFF));
  background.setSpread(QGradient::PadSpread);
  chart->setBackgroundBrush(background);
  chart->setBackgroundPen(QPen(QColor(0x88AAEE)));
  chart->setBackgroundRoundness(0);
  chart->setPlotAreaBackgroundBrush(QColor(0xE8F0F8));
  chart->setPlotAreaBackgroundVisible(true);
  chart->setAnimationOptions(QChart::NoAnimation);
  if (!chart->property("orvixArranged").toBool()) {
    chart->setProperty("orvixArranged", true);
    QObject::connect(chart, &QGraphicsWidget::geometryChanged, chart, [chart] { ArrangeChart(chart); });
    QObject::connect(chart, &QChart::plotAreaChanged, chart, [chart] {
      FitAxisTexts(chart);
      FitBarLabels(chart);
    });
  }
  delete LegendOf(chart);

  const QFont small = SmallFont();
  const QStringList categories = CategoryLabels(spec.xLabels);
  QAbstractAxis* xAxis = nullptr;
  if (categories.size() <= MostLabels(spec.width)) {
    auto* axis = new QBarCategoryAxis;
    // Without a label Qt leaves the axis no room for its title.
    axis->append(categories.isEmpty() ? QStringList{QStringLiteral(" ")} : categories);
    xAxis = axis;
  } else {
    xAxis = ThinnedCategoryAxis(categories, MostLabels(spec.width));
  }
  // Turned labels have room below the axis; Qt would cut them to the bar width.
  xAxis->setTruncateLabels(false);
  xAxis->setLabelsAngle(-kLabelDegrees);
  xAxis->setLabelsFont(small);
  xAxis->setTitleText(text(spec.xTitle));
  xAxis->setTitleFont(small);
  xAxis->setGridLineVisible(false);
  auto* yAxis = new QValueAxis;
  yAxis->setTitleText(text(spec.yTitle));
  yAxis->setTitleFont(small);
  yAxis->setLabelsFont(small);
  QPen grid(QColor(0x888888));
  grid.setStyle(Qt::DotLine);
  yAxis->setGridLinePen(grid);
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);

  double top = 0.0;
  bool hasBars = false;
  if (HasDenseBars(spec)) {
    top = AddDenseBars(chart, spec, yAxis, shown);
    hasBars = true;
  } else if (spec.DataSetCount() > 0 || spec.emptyBarLayer) {
    auto* bars = new QBarSeries;
    bars->setBarWidth(spec.overlapRatio > 0 ? 0.8 : 0.8);
    bars->setLabelsVisible(RoomForBarLabels(spec));
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars->setLabelsFormat(QStringLiteral("@value"));
    bars->setLabelsPrecision(15);
    for (const auto& group : spec.groups) {
      for (const auto& set : group.sets) {
        auto* barSet = new QBarSet(text(set.name));
        for (double value : set.values) {
          *barSet << value;
          top = std::max(top, value);
        }
        barSet->setColor(ChartColor(set.color));
        barSet->setBorderColor(Qt::transparent);
        barSet->setLabelColor(Qt::black);
        barSet->setLabelFont(small);
        bars->append(barSet);
        hasBars = true;
      }
    }
    chart->addSeries(bars);
    bars->attachAxis(xAxis);
    bars->attachAxis(yAxis);
    ShowBarToolTips(chart, bars, text(spec.valueUnit));
  }
  if (!spec.maximumPerformance.empty() || spec.hasMaximumPerformanceKey) {
    auto* marks = new QScatterSeries;
    marks->setName(maximumPerformanceName);
    marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    marks->setMarkerSize(6);
    marks->setColor(ChartColor(kMaximumPerformanceColor));
    marks->setBorderColor(ChartColor(kMaximumPerformanceColor));
    for (std::size_t i = 0; i < spec.maximumPerformance.size(); ++i) {
      if (!spec.maximumPerformance[i]) continue;
      marks->append(double(i), *spec.maximumPerformance[i]);
      top = std::max(top, *spec.maximumPerformance[i]);
    }
    chart->addSeries(marks);
    marks->attachAxis(xAxis);
    marks->attachAxis(yAxis);
    QObject::connect(marks, &QScatterSeries::hovered, chart, [chart, unit = text(spec.valueUnit)](const QPointF& point, bool over) {
      chart->setToolTip(over ? LabelText(point.y()) + QLatin1Char(' ') + unit : QString());
    });
  }
  SetValueRange(yAxis, spec, hasBars, top);
  chart->legend()->setVisible(false);
  if (spec.hasLegend) {
    std::vector<LegendEntry> entries;
    for (const auto& group : spec.groups)
      for (const auto& set : group.sets) entries.push_back({text(set.name), ChartColor(set.color)});
    if (!spec.maximumPerformance.empty() || spec.hasMaximumPerformanceKey)
      entries.push_back({maximumPerformanceName, ChartColor(kMaximumPerformanceColor)});
    new WrappingLegend(std::move(entries), chart);
  }
  ArrangeChart(chart);
  // New bars in a plot area of the same size get no plotAreaChanged.
  FitBarLabels(chart);
}

bool ApplyChartValues(QChart* chart, const ChartSpec& drawn, const ChartSpec& spec) {
  if (!SameButValues(drawn, spec)) return false;
  QBarSeries* bars = nullptr;
  for (QAbstractSeries* series : chart->series())
    if ((bars = qobject_cast<QBarSeries*>(series))) break;
  QValueAxis* yAxis = nullptr;
  for (QAbstractAxis* axis : chart->axes(Qt::Vertical))
    if ((yAxis = qobject_cast<QValueAxis*>(axis))) break;
  const bool dense = HasDenseBars(spec);
  const bool hasBars = dense || spec.DataSetCount() > 0;
  const bool hasBarSeries = hasBars || spec.emptyBarLayer;
  if (!yAxis || hasBarSeries != (bars != nullptr) || (bars && bars->count() != spec.DataSetCount())) return false;

  chart->setToolTip(QString());
  double top = 0.0;
  const DenseGroups groups = DenseGroupsOf(spec);
  const QFont small = SmallFont();
  const QList<QBarSet*> barSets = bars ? bars->barSets() : QList<QBarSet*>();
  int index = 0;
  for (const auto& group : spec.groups) {
    for (const auto& set : group.sets) {
      QBarSet* barSet = barSets.at(index++);
      if (dense) {
        SetBarValues(barSet, DenseHeights(set.values, groups, top));
        continue;
      }
      SetBarValues(barSet, QList<qreal>(set.values.begin(), set.values.end()));
      for (double value : set.values) top = std::max(top, value);
      if (barSet->labelFont() != small) barSet->setLabelFont(small);
    }
  }
  for (const auto& value : spec.maximumPerformance) top = std::max(top, value.value_or(0.0));
  if (bars && !dense && bars->isLabelsVisible() != RoomForBarLabels(spec)) bars->setLabelsVisible(RoomForBarLabels(spec));
  SetValueRange(yAxis, spec, hasBars, top);
  FitBarLabels(chart);
  return true;
}

QStringList ChartLegendTexts(QChart* chart) {
  QStringList texts;
  if (WrappingLegend* legend = LegendOf(chart))
    for (QGraphicsItem* item : legend->childItems())
      if (auto* label = dynamic_cast<QGraphicsSimpleTextItem*>(item)) texts << label->text();
  return texts;
}

QImage RenderChartImage(const ChartSpec& spec) {
  const int width = std::max(1, spec.width), height = std::max(1, spec.height);
  QGraphicsScene scene;
  auto* chart = new QChart;
  scene.addItem(chart);
  chart->setGeometry(0, 0, width, height);
  ApplyChartSpec(chart, spec);
  chart->setGeometry(0, 0, width, height);
  // A title that shrinks to fit lays the chart out once more.
  for (int pass = 0; pass < 3 && chart->layout(); ++pass) chart->layout()->activate();
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(0, 0, width, height), QRectF(0, 0, width, height));
  return image;
}

QByteArray RenderChartJpeg(const ChartSpec& spec) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!RenderChartImage(spec).save(&buffer, "JPG", 90)) return {};
  return bytes;
}
