#include "chart_render.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLinearGradient>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

QString LabelText(double value) {
  // Whole numbers as integers, others with up to six significant digits.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
    return QString::number(static_cast<long long>(value));
  return QString::number(value, 'g', 6);
}

}  // namespace

QColor ChartColor(std::uint32_t transparencyArgb) {
  QColor color(QRgb(transparencyArgb & 0xFFFFFFu));
  color.setAlpha(255 - int(transparencyArgb >> 24));
  return color;
}

void ApplyChartSpec(QChart* chart, const ChartSpec& spec) {
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->setTitle(spec.title);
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
  chart->setMargins(QMargins(4, 4, 4, 4));

  QFont small(QStringLiteral("Arial"));
  small.setPointSize(8);
  auto* xAxis = new QBarCategoryAxis;
  QStringList categories;
  for (double value : spec.xLabels) categories << LabelText(value);
  // Qt joins equal categories; a blank suffix keeps repeated labels apart.
  for (int i = 0; i < categories.size(); ++i)
    while (categories.indexOf(categories[i]) != i) categories[i] += QLatin1Char(' ');
  xAxis->append(categories);
  xAxis->setLabelsAngle(-30);
  xAxis->setLabelsFont(small);
  xAxis->setTitleText(spec.xTitle);
  xAxis->setTitleFont(small);
  xAxis->setGridLineVisible(false);
  auto* yAxis = new QValueAxis;
  yAxis->setTitleText(spec.yTitle);
  yAxis->setTitleFont(small);
  yAxis->setLabelsFont(small);
  yAxis->setLabelFormat(QStringLiteral("%.0f"));
  QPen grid(QColor(0x888888));
  grid.setStyle(Qt::DotLine);
  yAxis->setGridLinePen(grid);
  chart->addAxis(xAxis, Qt::AlignBottom);
  chart->addAxis(yAxis, Qt::AlignLeft);

  double top = 0.0;
  bool hasBars = false;
  if (spec.DataSetCount() > 0 || spec.emptyBarLayer) {
    auto* bars = new QBarSeries;
    bars->setBarWidth(spec.overlapRatio > 0 ? 0.8 : 0.8);
    bars->setLabelsVisible(true);
    bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    bars->setLabelsFormat(QStringLiteral("@value"));
    bars->setLabelsPrecision(15);
    for (const auto& group : spec.groups) {
      for (const auto& set : group.sets) {
        auto* barSet = new QBarSet(set.name);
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
  }
  if (!spec.maximumPerformance.empty() || spec.hasMaximumPerformanceKey) {
    auto* marks = new QScatterSeries;
    marks->setName(QStringLiteral("Maximum Performance Value"));
    marks->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    marks->setMarkerSize(6);
    marks->setColor(ChartColor(kMaximumPerformanceColor));
    marks->setBorderColor(ChartColor(kMaximumPerformanceColor));
    for (std::size_t i = 0; i < spec.maximumPerformance.size(); ++i) {
      marks->append(double(i), spec.maximumPerformance[i]);
      top = std::max(top, spec.maximumPerformance[i]);
    }
    chart->addSeries(marks);
    marks->attachAxis(xAxis);
    marks->attachAxis(yAxis);
  }
  if (spec.fixedEmptyRange || !hasBars || top <= 0.0) {
    yAxis->setRange(0, spec.fixedEmptyRange ? 120 : 100);
  } else {
    // Headroom above the highest bar for its data label.
    yAxis->setRange(0, top * 1.1);
    yAxis->applyNiceNumbers();
  }
  chart->legend()->setVisible(spec.hasLegend);
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->legend()->setFont(small);
  chart->legend()->setBackgroundVisible(true);
  chart->legend()->setBrush(QColor(0xE8F0F8));
  chart->legend()->setPen(QPen(QColor(0x445566)));
  chart->legend()->setContentsMargins(0, 0, 0, 0);
  chart->legend()->setMaximumHeight(34);
}

QImage RenderChartImage(const ChartSpec& spec) {
  const int width = std::max(1, spec.width), height = std::max(1, spec.height);
  QGraphicsScene scene;
  auto* chart = new QChart;
  scene.addItem(chart);
  chart->setGeometry(0, 0, width, height);
  ApplyChartSpec(chart, spec);
  chart->setGeometry(0, 0, width, height);
  if (chart->layout()) chart->layout()->activate();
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
