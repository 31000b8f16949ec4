#include "chart_render.h"
#include "report_window.h"
#include "test_results.h"

#include "default_locales.h"
#include "qt_app_environment.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCategoryAxis>
#include <QChartView>
#include <QDir>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QSet>
#include <QTextDocument>
#include <QImage>
#include <QLocale>
#include <QScatterSeries>
#include <QPainter>
#include <QValueAxis>

#include <cmath>
#include <tuple>
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_results_charts"});

// Pixels that differ from the top-left one: a blank picture has none.
int DistinctPixels(const QImage& image) {
  const QRgb corner = image.pixel(image.width() / 2, image.height() / 2);
  int count = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      if (image.pixel(x, y) != corner) ++count;
  return count;
}

void FillDemoResults() {
  testResults().Write([](TestResults& r) {
    r.series[1] = {64, 128, 256, 512, 1024, 1280, 1518};
    r.series[2] = {14880952, 8445945, 4528985, 2349624, 1197318, 961538, 812743};
    r.series[3] = {14880000, 8445000, 4528000, 2349000, 1197000, 961000, 812000};
    r.series[4] = {14000000, 8000000, 4000000, 2000000, 1100000, 900000, 800000};
    r.biDirectional[1] = true;
    r.series[0] = {10, 20, 30};
    r.errorCounts[5] = {100, 200, 300};
    r.errorCounts[4] = {90, 180, 270};
    r.errorPointCount[ErrorType::CrcError] = 3;
    r.errorTypeTested[ErrorType::CrcError] = true;
    r.errorTypeShown[ErrorType::CrcError] = true;
    r.biDirectional[0] = true;
    r.series[9] = {64, 128, 256};
    r.series[10] = {2.5, 3.1, 4.0};
    r.series[11] = {2.6, 3.0, 4.2};
    r.series[12] = {5.1, 9.8, 19.9};
    r.series[13] = {5.0, 9.9, 20.1};
    r.biDirectional[3] = true;
    for (int i : {5, 14}) {
      r.series[std::size_t(i)] = {64, 512, 1518};
      r.series[std::size_t(i + 1)] = {14880952, 2349624, 812743};
      r.series[std::size_t(i + 2)] = {14000000, 2300000, 800000};
    }
    r.series[18] = {1000, 2000, 4000};
    r.series[19] = {8000, 8000, 8000};
    r.series[20] = {0, 12, 7900};
    r.series[21] = {512, 1024, 2048};
    r.series[22] = {512, 1024, 2048};
    r.series[23] = {512, 1024, 1800};
  });
}

TEST(ChartRender, ReportPictureIsAJpegOfTheReportSizeAndNotBlank) {
  FillDemoResults();
  ChartContext context;
  const ChartSpec spec = testResults().Read([&](const TestResults& r) { return DataChartSpec(2, r, context); });
  const QByteArray jpeg = RenderChartJpeg(spec);
  ASSERT_GT(jpeg.size(), 1000);
  EXPECT_TRUE(jpeg.startsWith("\xFF\xD8\xFF"));
  QImage image;
  ASSERT_TRUE(image.loadFromData(jpeg, "JPG"));
  EXPECT_EQ(image.size(), QSize(534, 306));
  EXPECT_GT(DistinctPixels(image), 500);
}

// The tool tip of the bar or mark under the mouse, as the chart's view shows it.
TEST(ChartRender, HoveredBarsAndMarksShowTheirValueAsToolTip) {
  FillDemoResults();
  struct Case {
    int page;
    int set;      // bar set, -1: the Maximum Performance marks
    int index;
    const char* toolTip;
  };
  const Case cases[] = {
      {2, 0, 0, "Port A->Port B : 14880000 packets"},
      {2, 1, 2, "Port B->Port A : 4000000 packets"},
      {2, -1, 1, "8445945 packets"},
      {6, 1, 1, "Port A->Port B Cut-Through : 3.1 us"},
      {1, 0, 2, "(Port A->Port B) CRC Error : 300 packets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.toolTip);
    QChart chart;
    ApplyChartSpec(&chart, testResults().Read([&](const TestResults& r) { return DataChartSpec(c.page, r, ChartContext{}); }));
    QBarSeries* bars = nullptr;
    QScatterSeries* marks = nullptr;
    for (QAbstractSeries* series : chart.series()) {
      if (!bars) bars = qobject_cast<QBarSeries*>(series);
      if (!marks) marks = qobject_cast<QScatterSeries*>(series);
    }
    ASSERT_NE(bars, nullptr);
    if (c.set >= 0) {
      ASSERT_LT(c.set, bars->count());
      QBarSet* set = bars->barSets().at(c.set);
      emit bars->hovered(true, c.index, set);
      EXPECT_EQ(chart.toolTip(), QString::fromUtf8(c.toolTip));
      emit bars->hovered(false, c.index, set);
    } else {
      ASSERT_NE(marks, nullptr);
      const QPointF point = marks->at(c.index);
      emit marks->hovered(point, true);
      EXPECT_EQ(chart.toolTip(), QString::fromUtf8(c.toolTip));
      emit marks->hovered(point, false);
    }
    EXPECT_TRUE(chart.toolTip().isEmpty()) << "the mouse has left";
  }
}

// A bar's tool tip in Chinese or Japanese writes that language's colon.
TEST(ChartRender, ABarToolTipTakesTheColonOfItsLanguage) {
  EXPECT_EQ(BarToolTip(QStringLiteral("Port A->Port B"), 12, QStringLiteral("packets")),
            QStringLiteral("Port A->Port B : 12 packets"));
  EXPECT_EQ(BarToolTip(QStringLiteral("端口 A->端口 B"), 12, QStringLiteral("包")), QStringLiteral("端口 A->端口 B：12 包"));
  EXPECT_EQ(BarToolTip(QStringLiteral("(ポート A->ポート B)CRC エラー"), 3.1, QStringLiteral("us")),
            QStringLiteral("(ポート A->ポート B)CRC エラー：3.1 us"));
}

// A size that no trial measured has no mark drawn, not one at 0.
TEST(ChartRender, NoMarkForASizeNoTrialMeasured) {
  TestResults r;
  r.series[1] = {64, 128};
  r.series[2] = {1488095, 0};
  r.series[3] = {1488095, 0};
  QChart chart;
  ApplyChartSpec(&chart, DataChartSpec(2, r, ChartContext{}));
  QScatterSeries* marks = nullptr;
  for (QAbstractSeries* series : chart.series())
    if (!marks) marks = qobject_cast<QScatterSeries*>(series);
  ASSERT_NE(marks, nullptr);
  EXPECT_EQ(marks->points(), (QList<QPointF>{QPointF(0, 1488095)}));
}

// At the page's smallest size and at the report picture's size, the
// latency chart's four long data set names stay whole (in two legend rows)
// and the value axis title fits along the plot area.
TEST(ChartRender, LatencyLegendAndAxisTitleAreNotCutShort) {
  FillDemoResults();
  for (const QSize size : {QSize(527, 277), QSize(534, 306)}) {
    SCOPED_TRACE(size.width());
    ChartContext context;
    context.width = size.width();
    context.height = size.height();
    const ChartSpec spec = testResults().Read([&](const TestResults& r) { return DataChartSpec(6, r, context); });
    QGraphicsScene scene;
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setGeometry(0, 0, size.width(), size.height());
    ApplyChartSpec(chart, spec);
    for (int pass = 0; pass < 3; ++pass) chart->layout()->activate();
    EXPECT_EQ(ChartLegendTexts(chart),
              (QStringList{"Port A->Port B Store-and-Forward", "Port A->Port B Cut-Through",
                           "Port B->Port A Store-and-Forward", "Port B->Port A Cut-Through"}));
    QAbstractAxis* values = chart->axes(Qt::Vertical).front();
    EXPECT_EQ(values->titleText(), "Latency in microseconds(us)");
    EXPECT_LE(QFontMetricsF(values->titleFont()).horizontalAdvance(values->titleText()), chart->plotArea().height());
    EXPECT_GE(values->titleFont().pointSize(), 6);
    EXPECT_GT(chart->plotArea().height(), 100) << "the legend leaves the plot its room";
  }
}

// The value axis title as the chart draws it: the text of the item that Qt
// turned upright along the axis (Qt cuts a title it finds no room for to
// "…", which reads as a turned "⋮").
QString DrawnValueAxisTitle(QGraphicsScene& scene) {
  for (QGraphicsItem* item : scene.items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (text && text->isVisible() && std::abs(text->rotation() - 270) < 1) return text->toPlainText();
  }
  return QStringLiteral("(none)");
}

// The latency chart's value axis title is drawn whole in every language,
// with the face a language's letters are drawn in taller than the Latin one.
TEST(ChartRender, LatencyAxisTitleIsDrawnWholeInEveryLanguage) {
  FillDemoResults();
  // Latencies of a few microseconds: the value axis labels are single
  // digits, narrower than the "..." that Qt keeps room for.
  testResults().Write([](TestResults& r) {
    r.series[10] = {2.5, 3.1, 4.0};
    r.series[11] = {2.6, 3.0, 4.2};
    r.series[12] = {5.1, 5.8, 6.9};
    r.series[13] = {5.0, 5.9, 7.1};
  });
  static QString title;
  const ChartShownText shown = [](const QString& text) {
    return text == QLatin1String("Latency in microseconds(us)") ? title : text;
  };
  const char16_t* const titles[] = {u"Latency in microseconds(us)", u"时延(us)", u"遅延 (us)"};
  const QFont kept = QApplication::font();
  for (const char16_t* text : titles) {
    title = QString::fromUtf16(text);
    SCOPED_TRACE(title.toStdString());
    // The program's font in each language: Arial and the language's face.
    QFont font = kept;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      title.contains(QChar(0x65F6)) ? QStringLiteral("WenQuanYi Micro Hei") : QStringLiteral("IPAPGothic")});
    QApplication::setFont(font);
    for (const QSize size : {QSize(527, 277), QSize(534, 306), QSize(800, 420)}) {
      SCOPED_TRACE(size.width());
      ChartContext context;
      context.width = size.width();
      context.height = size.height();
      const ChartSpec spec = testResults().Read([&](const TestResults& r) { return DataChartSpec(6, r, context); });
      QGraphicsScene scene;
      auto* chart = new QChart;
      scene.addItem(chart);
      chart->setGeometry(0, 0, size.width(), size.height());
      ApplyChartSpec(chart, spec, shown);
      for (int pass = 0; pass < 3; ++pass) chart->layout()->activate();
      EXPECT_EQ(DrawnValueAxisTitle(scene).toStdString(), title.toStdString());
    }
  }
  QApplication::setFont(kept);
}

// The value labels of the bars that `chart` draws: their texts and the
// rectangles their glyphs take in the scene (without the text items' margins).
struct DrawnLabel {
  QString text;
  QRectF rect;
  int points;
};
std::vector<DrawnLabel> DrawnBarLabels(QGraphicsScene& scene, const QSet<QString>& barTexts) {
  std::vector<DrawnLabel> labels;
  for (QGraphicsItem* item : scene.items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible() || !barTexts.contains(text->toPlainText())) continue;
    const qreal margin = text->document()->documentMargin();
    const QRectF glyphs = text->boundingRect().adjusted(margin, margin, -margin, -margin);
    labels.push_back({text->toPlainText(), text->mapRectToScene(glyphs), text->font().pointSize()});
  }
  return labels;
}

// Bar value labels never overlap: a chart with room shows all of them as
// before, a crowded one shows them all smaller or leaves every value to the
// tool tips. Neighbouring bars of a category have nearly the same value, the
// worst case for labels side by side.
TEST(ChartRender, BarValueLabelsNeverOverlap) {
  enum class Shown { AllAtEightPoints, AllSmaller, None };
  struct Case {
    int categories;
    int sets;
    QSize size;
    Shown shown;
    bool flat = false;  // every bar 8192 and a second data set without values
  };
  const Case cases[] = {
      {3, 1, {534, 306}, Shown::AllAtEightPoints},
      {3, 2, {534, 306}, Shown::AllAtEightPoints},
      {5, 2, {534, 306}, Shown::AllSmaller},
      {7, 2, {534, 306}, Shown::None},
      {15, 2, {527, 277}, Shown::None},  // Address Caching's address steps on the page
      {15, 2, {1100, 400}, Shown::None},
      {40, 1, {534, 306}, Shown::None},
      {60, 2, {534, 306}, Shown::None},
      // Address Learning without monitor counts: the first label, at the
      // plot area's left edge, would lose its first digit even in 6 points.
      {15, 2, {527, 277}, Shown::None, true},
      {6, 2, {534, 306}, Shown::AllAtEightPoints, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.categories << " x " << c.sets << " at " << c.size.width());
    ChartSpec spec;
    spec.width = c.size.width();
    spec.height = c.size.height();
    spec.title = QStringLiteral("Orvix-2889 Address Caching Test");
    spec.xTitle = QStringLiteral("Number of Address");
    spec.yTitle = QStringLiteral("Packets");
    spec.hasLegend = true;
    QSet<QString> barTexts;
    for (int i = 0; i < c.categories; ++i) spec.xLabels.push_back(64 + i);
    for (int s = 0; s < c.sets; ++s) {
      ChartDataSet set{QStringLiteral("Set %1").arg(s), {}, s == 0 ? kConfiguredBarColor : kSecondBarColor};
      for (int i = 0; i < c.categories && !(c.flat && s > 0); ++i) {
        // Rising values that no axis label can take: 1234567, 1246913 ...
        const double value = c.flat ? 8192 : 1234567 + 12346 * i + 17 * s;
        set.values.push_back(value);
        barTexts.insert(QString::number(value, 'g', 15));
      }
      spec.groups.push_back({QString(), {set}});
    }
    QGraphicsScene scene;
    auto* chart = new QChart;
    scene.addItem(chart);
    chart->setGeometry(0, 0, spec.width, spec.height);
    ApplyChartSpec(chart, spec);
    for (int pass = 0; pass < 3; ++pass) chart->layout()->activate();
    QCoreApplication::processEvents();

    const std::vector<DrawnLabel> labels = DrawnBarLabels(scene, barTexts);
    for (std::size_t i = 0; i < labels.size(); ++i)
      for (std::size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect))
            << labels[i].text.toStdString() << " and " << labels[j].text.toStdString() << " overlap";
    const int bars = c.flat ? c.categories : c.categories * c.sets;
    EXPECT_EQ(int(labels.size()), c.shown == Shown::None ? 0 : bars);
    const QRectF plot = chart->plotArea();
    for (const DrawnLabel& label : labels) {
      EXPECT_GE(label.rect.left(), plot.left()) << label.text.toStdString() << " is cut";
      EXPECT_LE(label.rect.right(), plot.right()) << label.text.toStdString() << " is cut";
      EXPECT_GE(label.points, 6) << label.text.toStdString();
      if (c.shown == Shown::AllAtEightPoints) { EXPECT_EQ(label.points, 8) << label.text.toStdString(); }
      if (c.shown == Shown::AllSmaller) { EXPECT_LT(label.points, 8) << label.text.toStdString(); }
    }
  }
}

TEST(ChartRender, ColoursTurnTransparencyIntoAlpha) {
  EXPECT_EQ(ChartColor(0x84C0FF), QColor(0x84, 0xC0, 0xFF, 255));
  EXPECT_EQ(ChartColor(0x4000EE00).alpha(), 255 - 0x40);
  EXPECT_EQ(ChartColor(0x8000EE00).alpha(), 255 - 0x80);
  EXPECT_EQ(ChartColor(0x8000EE00).green(), 0xEE);
}

// The chart `spec` laid out in a scene of its own size.
struct LaidOutChart {
  QGraphicsScene scene;
  QChart* chart = new QChart;
  explicit LaidOutChart(const ChartSpec& spec) {
    scene.addItem(chart);
    chart->setGeometry(0, 0, spec.width, spec.height);
    ApplyChartSpec(chart, spec);
    for (int pass = 0; pass < 3; ++pass) chart->layout()->activate();
  }
  // The visible texts the chart draws left of its plot area (the value
  // axis), and all its visible texts.
  QStringList Texts(bool leftOfPlot) const {
    QStringList texts;
    for (QGraphicsItem* item : scene.items()) {
      auto* text = dynamic_cast<QGraphicsTextItem*>(item);
      if (!text || !text->isVisible() || text->toPlainText().isEmpty()) continue;
      if (leftOfPlot && text->sceneBoundingRect().right() > chart->plotArea().left() + 1) continue;
      texts << text->toPlainText();
    }
    return texts;
  }
};

// The Error Filtering chart of `loads` loads (from 0.01 % in steps of
// 0.01), of which the first `points` are measured, in both directions.
ChartSpec ErrorFilteringSpec(int loads, int points, double scale = 1.0) {
  ChartSpec spec = InitialChartSpec(1, 527, 252);
  spec.hasLegend = true;
  for (int i = 1; i <= loads; ++i) spec.xLabels.push_back(i / 100.0);
  ChartDataSet there{QStringLiteral("(Port A->Port B) CRC Error"), {}, 0x4000EE00};
  ChartDataSet back{QStringLiteral("(Port B->Port A) CRC Error"), {}, 0x8000EE00};
  for (int i = 0; i < points; ++i) {
    there.values.push_back(scale * (1000 + 7 * i));
    back.values.push_back(scale * (900 + 5 * i));
  }
  spec.groups.push_back({QString(), {there}});
  spec.groups.push_back({QString(), {back}});
  return spec;
}

// The picture of a laid out chart.
QImage Picture(LaidOutChart& drawn) {
  for (int pass = 0; pass < 3; ++pass) drawn.chart->layout()->activate();
  QImage image(drawn.chart->size().toSize(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  drawn.scene.render(&painter, QRectF(QPointF(0, 0), drawn.chart->size()), QRectF(QPointF(0, 0), drawn.chart->size()));
  return image;
}

// A chart given new values of its data sets (a run's next point) changes in
// place and looks as a chart drawn anew from them; a chart that differs in
// more is left for a new one.
TEST(ChartRender, NewValuesRedrawTheChartInPlaceAsANewChartWouldLook) {
  struct Case {
    const char* what;
    ChartSpec from;
    ChartSpec to;
  };
  ChartSpec higherPoint = ErrorFilteringSpec(10000, 300);
  higherPoint.groups[0].sets[0].values[299] = 90000;
  const std::vector<Case> updated = {
      {"the next point of a fine sweep", ErrorFilteringSpec(10000, 300), ErrorFilteringSpec(10000, 301)},
      {"a point that raises the value axis", ErrorFilteringSpec(10000, 300), higherPoint},
      {"many points later", ErrorFilteringSpec(10000, 300), ErrorFilteringSpec(10000, 6000, 30.0)},
      {"the next point of few loads, labels over the bars", ErrorFilteringSpec(8, 3), ErrorFilteringSpec(8, 4)},
      {"bars too many for labels", ErrorFilteringSpec(200, 40), ErrorFilteringSpec(200, 60)},
      {"fewer points", ErrorFilteringSpec(8, 5), ErrorFilteringSpec(8, 2)},
      {"no points yet", ErrorFilteringSpec(8, 0), ErrorFilteringSpec(8, 1, 1e-3)},
  };
  for (const Case& c : updated) {
    SCOPED_TRACE(c.what);
    LaidOutChart changed(c.from);
    Picture(changed);
    ASSERT_TRUE(ApplyChartValues(changed.chart, c.from, c.to));
    LaidOutChart fresh(c.to);
    auto values = [](QChart* chart) {
      auto* axis = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).front());
      return std::make_tuple(axis->min(), axis->max(), axis->tickCount(), axis->labelFormat());
    };
    EXPECT_EQ(values(changed.chart), values(fresh.chart));
    EXPECT_TRUE(Picture(changed) == Picture(fresh));
  }

  const ChartSpec fine = ErrorFilteringSpec(10000, 300);
  std::vector<Case> redrawn = {
      {"another title", fine, fine}, {"another set", fine, fine}, {"another size", fine, fine},
      {"other loads", fine, fine},   {"dense bars from few", ErrorFilteringSpec(400, 200), ErrorFilteringSpec(400, 300)},
  };
  redrawn[0].to.title = QStringLiteral("Orvix-2889 Forwarding Test");
  redrawn[1].to.groups[1].sets[0].name = QStringLiteral("(Port B->Port A) Under Size");
  redrawn[2].to.width = 800;
  redrawn[3].to.xLabels[5] = 7;
  for (const Case& c : redrawn) {
    SCOPED_TRACE(c.what);
    LaidOutChart drawn(c.from);
    const QImage before = Picture(drawn);
    EXPECT_FALSE(ApplyChartValues(drawn.chart, c.from, c.to));
    EXPECT_TRUE(Picture(drawn) == before);
  }
}

// Latencies of about 1 us give value ticks 0.5 apart: each reads as its
// own number.
TEST(ChartRender, ValueAxisTicksReadDistinctly) {
  testResults().Write([](TestResults& r) {
    r = TestResults{};
    r.series[9] = {64, 128, 256};
    r.series[10] = {0.3, 0.6, 0.8};
    r.series[12] = {0.5, 0.9, 1.1};
  });
  ChartContext context;
  context.width = 527;
  context.height = 277;
  const LaidOutChart drawn(testResults().Read([&](const TestResults& r) { return DataChartSpec(6, r, context); }));
  QStringList ticks = drawn.Texts(true);
  ticks.removeAll(QStringLiteral("Latency in microseconds(us)"));
  ASSERT_GE(ticks.size(), 3) << ticks.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(QSet<QString>(ticks.begin(), ticks.end()).size(), ticks.size()) << ticks.join(QLatin1Char('|')).toStdString();
  for (const QString& tick : ticks) EXPECT_FALSE(tick.contains(QLatin1Char(','))) << tick.toStdString();
}

// The default locale follows the chosen language (Qt's own dialogs use it):
// every chart writes its numbers the same in each, a comma-decimal one too.
TEST(ChartRender, TheDefaultLocaleChangesNoChartText) {
  FillDemoResults();
  auto allTexts = [] {
    std::vector<QStringList> pages;
    for (int page = 1; page <= 7; ++page) {
      ChartContext context;
      context.width = 527;
      context.height = 277;
      const LaidOutChart drawn(testResults().Read([&](const TestResults& r) { return DataChartSpec(page, r, context); }));
      QStringList texts = drawn.Texts(false);
      texts.sort();
      pages.push_back(texts);
    }
    return pages;
  };
  const std::vector<QStringList> inC = allTexts();
  ASSERT_TRUE(std::any_of(inC.begin(), inC.end(), [](const QStringList& texts) {
    return std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QLatin1Char('.')); });
  })) << "some chart writes a decimal";
  for (const QLocale& locale : testsupport::NonEnglishDefaultLocales()) {
    const std::vector<QStringList> texts = [&] {
      testsupport::ScopedDefaultLocale inLocale(locale);
      return allTexts();
    }();
    for (std::size_t page = 0; page < inC.size(); ++page)
      EXPECT_EQ(texts[page], inC[page]) << locale.name().toStdString() << " page " << page + 1 << ": "
                                        << texts[page].join(QLatin1Char('|')).toStdString();
  }
}

// With no error type shown, and before any load, the Error Filtering
// chart still names both axes; so do the other pages' first charts.
TEST(ChartRender, ChartsWithoutDataKeepTheirAxisTitles) {
  for (const bool loads : {true, false}) {
    SCOPED_TRACE(loads);
    testResults().Write([loads](TestResults& r) {
      r = TestResults{};
      if (loads) r.series[0] = {10, 20, 30};
      r.errorCounts[5] = {100, 200, 300};
      r.errorPointCount[ErrorType::CrcError] = 3;
      r.errorTypeTested[ErrorType::CrcError] = true;
    });
    ChartContext context;
    context.width = 527;
    context.height = 252;
    const LaidOutChart drawn(testResults().Read([&](const TestResults& r) { return DataChartSpec(1, r, context); }));
    const QStringList texts = drawn.Texts(false);
    EXPECT_TRUE(texts.contains(QStringLiteral("Load ( Percentage )"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Packets"))) << texts.join(QLatin1Char('|')).toStdString();
  }
  for (int page = 1; page <= 7; ++page) {
    const ChartSpec first = InitialChartSpec(page, 527, 277);
    const LaidOutChart drawn(first);
    EXPECT_TRUE(drawn.Texts(false).contains(first.xTitle)) << page << drawn.Texts(false).join(QLatin1Char('|')).toStdString();
  }
}

// Repeated loads stay apart as categories; a fine sweep of 10,000 loads
// labels as many of them as the axis has room for, each label at its own
// load's place, and the bars stand at theirs.
TEST(ChartRender, CategoryLabelsOfFewAndOfManyLoads) {
  ChartSpec few = InitialChartSpec(1, 527, 252);
  few.xLabels = {1, 1, 2, 1};
  few.groups.push_back({QString(), {{QStringLiteral("(Port A->Port B) CRC Error"), {5, 6, 7, 8}, 0x4000EE00}}});
  {
    const LaidOutChart drawn(few);
    auto* axis = qobject_cast<QBarCategoryAxis*>(drawn.chart->axes(Qt::Horizontal).front());
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->categories(), (QStringList{"1", "1 ", "2", "1  "}));
  }
  ChartSpec many = few;
  many.xLabels.clear();
  for (int i = 1; i <= 10000; ++i) many.xLabels.push_back(i / 100.0);
  many.groups[0].sets[0].values.assign(10000, 3.0);
  const LaidOutChart drawn(many);
  auto* axis = qobject_cast<QCategoryAxis*>(drawn.chart->axes(Qt::Horizontal).front());
  ASSERT_NE(axis, nullptr);
  EXPECT_DOUBLE_EQ(axis->min(), -0.5);
  EXPECT_DOUBLE_EQ(axis->max(), 9999.5);
  const QStringList labels = axis->categoriesLabels();
  EXPECT_GE(labels.size(), 10);
  EXPECT_LE(labels.size(), 60);
  EXPECT_EQ(labels.front(), QStringLiteral("0.01"));
  for (const QString& label : labels) {
    const int at = int(std::lround(axis->endValue(label)));
    ASSERT_GE(at, 0);
    EXPECT_EQ(label, QString::number(many.xLabels[std::size_t(at)], 'g', 6)) << at;
  }
  // The texts drawn below the plot are those labels, not ten thousand.
  int drawnLabels = 0;
  for (const QString& text : drawn.Texts(false)) drawnLabels += labels.contains(text) ? 1 : 0;
  EXPECT_EQ(drawnLabels, labels.size()) << drawn.Texts(false).join(QLatin1Char('|')).toStdString();
}

TEST(ChartRender, ResultPagesDrawTheirChartsAndScreenshotsAreWritten) {
  FillDemoResults();
  CReport report;
  report.resize(560, 450);
  const QString folder = QStringLiteral(ORVIX_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  report.BuildEmptyCharts();
  EXPECT_EQ(report.m_page7.ShownChart().yTitle, "Packets");
  for (int page = 1; page <= 7; ++page) {
    auto* resultPage = static_cast<ResultPage*>(report.Page(page));
    report.BuildChart(page);
    EXPECT_GT(resultPage->ShownChart().DataSetCount(), 0) << page;
    const QByteArray jpeg = resultPage->SaveReportChart();
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(jpeg, "JPG")) << page;
    EXPECT_EQ(picture.size(), QSize(534, 306));
    resultPage->show();
    QCoreApplication::processEvents();
    const QImage shot = resultPage->grab().toImage();
    EXPECT_GT(DistinctPixels(shot), 500) << page;
    shot.save(folder + QStringLiteral("/result_page_%1.png").arg(page));
    resultPage->hide();
  }
}

}  // namespace

namespace {

TEST(ResultPageControls, CongestionControlPageShowsItsChartFrame) {
  CReport report;
  const ChartSpec& shown = report.m_page9.ShownChart();
  EXPECT_EQ(shown.title, "Orvix-2889 Congestion Control Test");
  EXPECT_EQ(shown.yTitle, "Latency in microseconds(ms)");
  EXPECT_EQ(report.m_page9.ChartView()->chart()->title(), shown.title);
  report.BuildEmptyCharts();
  EXPECT_EQ(report.m_page9.ShownChart().yTitle, "Packets");
}

// A run's next point redraws the page's chart in place; an error type shown
// or hidden draws a new one.
TEST(ResultPageControls, NextPointsRedrawTheChartInPlace) {
  auto measured = [](int points) {
    testResults().Write([points](TestResults& r) {
      r = TestResults{};
      for (int i = 1; i <= 10000; ++i) r.series[0].push_back(i / 100.0);
      r.errorCounts[5].assign(10000, 0.0);
      for (int i = 0; i < points; ++i) r.errorCounts[5][std::size_t(i)] = 1000.0 + i;
      r.errorPointCount[ErrorType::CrcError] = points;
      r.errorTypeTested[ErrorType::CrcError] = r.errorTypeShown[ErrorType::CrcError] = true;
    });
  };
  CRePage1 page;
  measured(1000);
  page.BuildChart();
  QChart* const chart = page.ChartView()->chart();
  for (int points : {1001, 1002, 5000}) {
    measured(points);
    page.BuildChart();
    EXPECT_EQ(page.ChartView()->chart(), chart) << points;
    auto* bars = qobject_cast<QBarSeries*>(chart->series().front());
    ASSERT_NE(bars, nullptr);
    qreal highest = 0;
    for (int i = 0; i < bars->barSets().front()->count(); ++i) highest = std::max(highest, bars->barSets().front()->at(i));
    EXPECT_EQ(highest, 1000.0 + points - 1);
  }
  page.ErrorTypeBox(ErrorType::CrcError)->setChecked(false);
  page.OnDisplayErrorType(ErrorType::CrcError);
  EXPECT_NE(page.ChartView()->chart(), chart);
}

TEST(ResultPageControls, DisplayBoxesHideAndShowErrorTypes) {
  testResults().Write([](TestResults& r) {
    r = TestResults{};
    r.series[0] = {10, 20};
    r.errorCounts[5] = {1, 2};
    r.errorCounts[9] = {3, 4};
    r.errorPointCount.fill(2);
    r.errorTypeTested[ErrorType::CrcError] = r.errorTypeShown[ErrorType::CrcError] = true;
    r.errorTypeTested[ErrorType::OverSize] = r.errorTypeShown[ErrorType::OverSize] = true;
  });
  CRePage1 page;
  EXPECT_TRUE(page.ErrorTypeBox(ErrorType::DribbleBits)->isHidden());
  page.ErrorTypeBox(ErrorType::CrcError)->setChecked(false);
  page.OnDisplayErrorType(ErrorType::CrcError);
  EXPECT_EQ(page.ShownChart().DataSetCount(), 1);
  EXPECT_NE(page.ShownChart().FindSet("(Port A->Port B) Over Size"), nullptr);
  page.ErrorTypeBox(ErrorType::CrcError)->setChecked(true);
  page.OnDisplayErrorType(ErrorType::CrcError);
  EXPECT_EQ(page.ShownChart().DataSetCount(), 2) << "restored without a new measurement";
}

TEST(ResultPageControls, LoadComboFiltersForwardingBarsAndCells) {
  testResults().Write([](TestResults& r) {
    r = TestResults{};
    r.series[1] = {64, 128};
    r.series[2] = {100, 50};
    r.series[3] = {0, 0};
    // 64 bytes run at 50 % and 100 %, 128 bytes only at 100 %.
    r.forwardingFrameResults = {
        {.forwardValue = 40, .forwardLoad = 50, .forwardColumn = 3, .forwardValueRow = 20, .forwardSeriesIndex = 0,
         .loadColumn = 1, .loadRow = 20},
        {.forwardValue = 90, .forwardLoad = 100, .forwardColumn = 3, .forwardValueRow = 20, .forwardSeriesIndex = 0,
         .loadColumn = 1, .loadRow = 20},
        {.forwardValue = 45, .forwardLoad = 100, .forwardColumn = 3, .forwardValueRow = 21, .forwardSeriesIndex = 1,
         .loadColumn = 1, .loadRow = 21},
        {.forwardValue = 99, .forwardLoad = 100, .forwardColumn = 3, .forwardValueRow = 22, .forwardSeriesIndex = 7,
         .loadColumn = 1, .loadRow = 22},
    };
  });
  resultGrid(2).SetRowCount(24);
  CRePage2 page;
  page.LoadCombo()->addItems({"50.00", "100.00"});
  page.LoadCombo()->setCurrentIndex(0);
  page.OnSelchangeLoad();
  EXPECT_EQ(testResults().Read([](const TestResults& r) { return r.series[3]; }), (std::vector<double>{40, 0}));
  EXPECT_EQ(resultGrid(2).Text(3, 20), "40");
  EXPECT_EQ(resultGrid(2).Text(3, 21), "0");
  EXPECT_EQ(page.ShownChart().FindSet("Port A->Port B")->values, (std::vector<double>{40, 0}));
  page.LoadCombo()->setCurrentIndex(1);
  page.OnSelchangeLoad();
  EXPECT_EQ(testResults().Read([](const TestResults& r) { return r.series[3]; }), (std::vector<double>{90, 45}));
  EXPECT_EQ(resultGrid(2).Text(1, 21), "100.00");
  ResetResultGridLabels(2);
}

}  // namespace
