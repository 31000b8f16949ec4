// Draws a `ChartSpec` with Qt Charts: into a chart on screen, or offscreen
// into a JPEG picture for the workbook report. Widgets must exist (a
// QApplication) and the calls belong to the GUI thread.
#pragma once

#include "chart_description.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

// A colour with the transparency byte of 0xAARRGGBB turned into Qt's alpha.
QColor ChartColor(std::uint32_t transparencyArgb);

// The tool tip of a bar: "<data set> : <value> <unit>" ("packets", or "us"
// on the latency chart).
QString BarToolTip(const QString& setName, double value, const QString& unit);

// How a text of the chart is shown (the result pages show theirs in the
// chosen language); null shows the chart description's texts as they
// are, as the report's pictures do.
using ChartShownText = QString (*)(const QString& text);

// Replaces what `chart` shows by `spec` (its size is the caller's), its
// title, axis titles, legend and tool tips through `shown`.
void ApplyChartSpec(QChart* chart, const ChartSpec& spec, ChartShownText shown = nullptr);

// Brings `chart`, drawn by `ApplyChartSpec` from `drawn`, to show `spec`
// when the two differ only in the values of their data sets: the bars and
// the value axis' range change in place, the chart looks as if drawn from
// `spec`. False, and the chart is untouched, when they differ in more.
bool ApplyChartValues(QChart* chart, const ChartSpec& drawn, const ChartSpec& spec);

// The names the chart's legend shows, row by row (tests).
QStringList ChartLegendTexts(QChart* chart);

// The chart drawn offscreen at the size that `spec` gives.
QImage RenderChartImage(const ChartSpec& spec);
// The same as JPEG bytes; empty when encoding fails.
QByteArray RenderChartJpeg(const ChartSpec& spec);
