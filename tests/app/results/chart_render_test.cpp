#include "chart_render.h"
#include "report_window.h"
#include "test_results.h"

#include "qt_app_environment.h"

#include <QApplication>
#include <QDir>
#include <QImage>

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

TEST(ChartRender, ColoursTurnTransparencyIntoAlpha) {
  EXPECT_EQ(ChartColor(0x84C0FF), QColor(0x84, 0xC0, 0xFF, 255));
  EXPECT_EQ(ChartColor(0x4000EE00).alpha(), 255 - 0x40);
  EXPECT_EQ(ChartColor(0x8000EE00).alpha(), 255 - 0x80);
  EXPECT_EQ(ChartColor(0x8000EE00).green(), 0xEE);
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
    const QImage shot = resultPage->grab().toImage();
    EXPECT_GT(DistinctPixels(shot), 500) << page;
    shot.save(folder + QStringLiteral("/result_page_%1.png").arg(page));
    resultPage->hide();
  }
}

}  // namespace

namespace {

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
