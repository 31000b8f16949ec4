/*
 * Builds the result pages' widgets and keeps their charts in step with the test results. A chart
 * request turns the results into a ChartSpec, which is stored and drawn once the event loop turns;
 * the draw changes the present chart's values where it can and otherwise puts a new chart in the
 * view. The error type boxes and the load list first write the user's choice into the shared test
 * results, then ask for the chart again. Grid contents come from the shared page models, so the
 * widgets here only show them.
 */
#include "result_pages.h"

#include "app_state.h"
#include "chart_render.h"
#include "counter_page.h"
#include "number_format.h"
#include "result_texts.h"
#include "test_results.h"
#include "translation.h"

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Page size in pixels at the main window's smallest size.
constexpr int kPageWidth = 547;
constexpr int kPageHeight = 411;

// The charts on screen show their texts in the chosen language.
QString ShownChartText(const QString& text) { return ShownResultText(text); }

// One query serves all pages. It is empty until set, and calling an empty std::function throws, so
// callers test it first.
std::function<bool()>& OnceMethodQuery() {
  static std::function<bool()> query;
  return query;
}

}  // namespace

// Members are initialised in the order the class declares them: chart_ must stay declared before
// view_, which takes it as its parent.
ResultPage::ResultPage(int page, int templateId, int frameId, bool controlsAboveChart, QWidget* parent)
    : TemplateWindow(templateId, QString(), parent, false),
      page_(page),
      controlsAboveChart_(controlsAboveChart),
      chart_(new QFrame(this)),
      view_(new QChartView(chart_)),
      frame_(new QFrame(this)),
      grid_(new GridView(resultGrid(page), this)) {
  chart_->setObjectName(QString::number(kChartControl));
  chart_->setFrameShape(QFrame::NoFrame);
  chart_->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(chart_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setFrameShape(QFrame::NoFrame);
  frame_->setObjectName(QString::number(frameId));
  frame_->setFrameShape(QFrame::Box);
  grid_->SetShownText(&ShownResultGridText);
  grid_->SetFitFirstColumn(true);
  // Each lower() sends a widget to the very bottom, so the frame, lowered last, ends up under the
  // grid. In the other order the frame would lie over the grid and take its mouse input.
  grid_->lower();
  frame_->lower();
  PlaceControls(0, 0);
  if ((page_ >= 1 && page_ <= 7) || page_ == kCongestionControlPage) {
    int width = 0, height = 0;
    OnScreenChartSize(page_, 0, 0, &width, &height);
    Show(InitialChartSpec(page_, width, height));
    // Draws at once, so the page has a chart before the event loop runs; the timer that Show() has
    // started then finds nothing pending.
    DrawShown();
  }
}

void ResultPage::SetOnceMethodQuery(std::function<bool()> query) { OnceMethodQuery() = std::move(query); }

ChartContext ResultPage::CurrentChartContext(int page, int width, int height) {
  ChartContext context;
  context.width = width;
  context.height = height;
  context.direction = appState().direction.load();
  // The query is called only for page 4 and only when one has been set; otherwise the method reads
  // as not chosen.
  context.onceMethod = page == 4 && OnceMethodQuery() && OnceMethodQuery()();
  return context;
}

// The newest spec replaces the stored one even while a draw is waiting: three calls before the
// event loop turns give one draw, of the third. With the page as the timer's context, the callback
// is dropped if the page is destroyed first.
void ResultPage::Show(const ChartSpec& spec) {
  shown_ = spec;
  if (drawPending_) return;
  drawPending_ = true;
  QTimer::singleShot(0, this, [this] { DrawShown(); });
}

// The flag lets ChartView() draw ahead of the timer without the timer drawing a second time.
void ResultPage::DrawShown() {
  if (!drawPending_) return;
  drawPending_ = false;
  // New values of the drawn chart (a run's next point) change its bars in
  // place: a new chart lays out its axes and their labels anew.
  if (drawn_ && ApplyChartValues(view_->chart(), *drawn_, shown_)) {
    drawn_ = shown_;
    return;
  }
  // Else a new chart: axes taken out of a chart on screen leave their
  // labels and grid lines behind.
  auto* chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  ApplyChartSpec(chart, shown_, &ShownChartText);
  // setChart() releases the previous chart without deleting it, so it must be fetched before the
  // call and deleted after it.
  QChart* old = view_->chart();
  view_->setChart(chart);
  delete old;
  drawn_ = shown_;
}

void ResultPage::changeEvent(QEvent* event) {
  TemplateWindow::changeEvent(event);
  if (event->type() != QEvent::LanguageChange) return;
  // The chart on screen is drawn again at once with its texts in the new
  // language; its values stay.
  drawn_.reset();
  // DrawShown() does nothing without this flag. Clearing drawn_ rules out the change in place, so
  // the chart's texts are set anew.
  drawPending_ = true;
  DrawShown();
}

// Page 9 returns here and keeps its chart without data. The spec is made within a single Read()
// call, so the draw later works from the stored spec and not from the results.
void ResultPage::BuildChart() {
  if (page_ < 1 || page_ > 7) return;
  int width = 0, height = 0;
  OnScreenChartSize(page_, appState().layoutGrowX, appState().layoutGrowY, &width, &height);
  const ChartContext context = CurrentChartContext(page_, width, height);
  Show(testResults().Read([&](const TestResults& results) { return DataChartSpec(page_, results, context); }));
}

void ResultPage::BuildEmptyChart() {
  if ((page_ < 1 || page_ > 7) && page_ != kCongestionControlPage) return;
  int width = 0, height = 0;
  OnScreenChartSize(page_, appState().layoutGrowX, appState().layoutGrowY, &width, &height);
  Show(EmptyChartSpec(page_, width, height));
}

// Renders from a spec of its own at the report size, so neither the window's size nor a waiting
// draw affects the picture.
QByteArray ResultPage::SaveReportChart() const {
  if (page_ < 1 || page_ > 7) return {};
  const ChartContext context = CurrentChartContext(page_, kReportChartWidth, kReportChartHeight);
  return RenderChartJpeg(testResults().Read([&](const TestResults& results) { return DataChartSpec(page_, results, context); }));
}

// Chart and grid each take half of the extra height, while shorterBy comes off the page, frame and
// grid alone. With growY 100 and no controls above, the chart is 50 + 277 = 327 high from y 6 and
// ends at 333; the frame starts at 337. The grid lies 2 pixels inside the frame on each side.
void ResultPage::PlaceControls(int growX, int growY, int shorterBy) {
  resize(growX + kPageWidth, growY + kPageHeight - shorterBy);
  const int chartTop = controlsAboveChart_ ? 29 : 6;
  const int chartHeight = growY / 2 + (controlsAboveChart_ ? 252 : 277);
  // The cap keeps the chart at least 2 pixels above the frame: at no growth the limits are 256
  // with controls and 279 without, against heights of 252 and 277.
  chart_->setGeometry(9, chartTop, growX + 527, std::min(chartHeight, growY / 2 + 287 - chartTop - 2));
  frame_->setGeometry(9, growY / 2 + 287, growX + 527, growY / 2 + 116 - shorterBy);
  grid_->setGeometry(11, growY / 2 + 289, growX + 523, growY / 2 + 112 - shorterBy);
}

CRePage1::CRePage1(QWidget* parent) : ResultPage(1, kTemplate, 1083, true, parent) {
  // The template's 8-point controls keep their places only in that size.
  QFont small(QStringLiteral("Arial"));
  small.setPixelSize(11);
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("1161"));
  label->setFont(small);
  label->move(9, 8);
  struct Box {
    int id;
    TrKey text;
  };
  // Over Size, Under Size, CRC Error, Alignment Error, Dribble Bits.
  static constexpr Box kBoxes[5] = {{1022, TrText("ResultPages", "Over Size")},
                                    {1026, TrText("ResultPages", "Under Size")},
                                    {1027, TrText("ResultPages", "CRC Error")},
                                    {1024, TrText("ResultPages", "Alignment Error")},
                                    {1028, TrText("ResultPages", "Dribble Bits")}};
  // The index doubles as the error type number, so the order of kBoxes must match the ErrorType
  // values and the result arrays.
  for (int i = 0; i < 5; ++i) {
    errorTypes_[i] = new QCheckBox(this);
    errorTypes_[i]->setObjectName(QString::number(kBoxes[i].id));
    errorTypes_[i]->setFont(small);
    errorTypes_[i]->setEnabled(false);
    // clicked comes from the user and not from setChecked(), so enabling or clearing the boxes
    // from code leaves the stored choices alone.
    connect(errorTypes_[i], &QCheckBox::clicked, this, [this, i] { OnDisplayErrorType(i); });
  }
  // Dribble Bits is never offered; Over Size takes its place.
  errorTypes_[ErrorType::DribbleBits]->hide();
  OnLanguageChange(this, [this, label, small] {
    label->setText(TrText("ResultPages", "Display Errors Type : ").Text());
    label->adjustSize();
    for (int i = 0; i < 5; ++i) {
      errorTypes_[i]->setText(kBoxes[i].text.Text());
      errorTypes_[i]->adjustSize();
    }
    // Must follow the adjustSize() calls, as the places are worked out from the new widths.
    PlaceErrorTypeBoxes(label);
  });
}

void CRePage1::PlaceErrorTypeBoxes(QLabel* label) {
  // The English places from left to right; a longer text (another
  // language) pushes the boxes after it to the right.
  struct Place {
    int type;
    int x;
  };
  static constexpr Place kPlaces[] = {{ErrorType::CrcError, 115},
                                      {ErrorType::UnderSize, 192},
                                      {ErrorType::AlignmentError, 274},
                                      {ErrorType::OverSize, 380}};
  // Tracks the right edge of what is placed so far. If the label ends at 129, CRC Error moves from
  // 115 to 129; if that box is 90 wide, Under Size moves from 192 to 219. This needs kPlaces in
  // left to right order.
  int right = label->x() + label->width();
  for (const Place& place : kPlaces) {
    QCheckBox* box = errorTypes_[place.type];
    const int x = std::max(place.x, right);
    box->move(x, 6);
    right = x + box->width();
  }
}

void CRePage1::OnDisplayErrorType(int type) {
  const bool shown = errorTypes_[type]->isChecked();
  testResults().Write([&](TestResults& r) { r.errorTypeShown[std::size_t(type)] = shown; });
  BuildChart();
}

void CRePage1::ShowTestedErrorTypes() {
  // Both arrays are copied in one Read(), so they belong to the same state. A type marked as shown
  // but not tested gets an unchecked box, and its stored mark stays.
  const auto [tested, shown] = testResults().Read(
      [](const TestResults& r) { return std::make_pair(r.errorTypeTested, r.errorTypeShown); });
  for (int type = 0; type < 5; ++type) {
    errorTypes_[type]->setEnabled(tested[std::size_t(type)]);
    errorTypes_[type]->setChecked(tested[std::size_t(type)] && shown[std::size_t(type)]);
  }
}

// Touches the boxes only; the choices in the test results are kept.
void CRePage1::DisableErrorTypes() {
  for (QCheckBox* box : errorTypes_) {
    box->setChecked(false);
    box->setEnabled(false);
  }
}

CRePage2::CRePage2(QWidget* parent) : ResultPage(2, kTemplate, 1084, true, parent), loads_(new QComboBox(this)) {
  loads_->setObjectName(QString::number(kLoadCombo));
  loads_->setGeometry(9, 4, 86, 22);
  loads_->setEnabled(false);
  // activated is sent for a user's choice, not when code sets the current entry, so filling the
  // list does not rewrite the results.
  connect(loads_, &QComboBox::activated, this, [this] { OnSelchangeLoad(); });
}

void CRePage2::OnSelchangeLoad() {
  const QString chosen = loads_->currentText();
  GridModel& grid = Grid();
  testResults().Write([&](TestResults& r) {
    const bool bi = r.biDirectional[1];
    auto put = [](std::vector<double>& series, int index, double value) {
      // Records index their frame size's bar; an index outside is left alone.
      if (index >= 0 && std::size_t(index) < series.size()) series[std::size_t(index)] = value;
    };
    for (const ForwardingFrameResult& f : r.forwardingFrameResults) {
      // Loads are compared as text with two decimals, so the list entries must be written in this
      // same format: 33.333 matches "33.33".
      if (QString::asprintf("%0.2f", f.forwardLoad) == chosen) continue;
      put(r.series[3], f.forwardSeriesIndex, 0.0);
      grid.SetText(f.forwardColumn, f.forwardValueRow, FormatThousands(QStringLiteral("0")));
      if (bi) {
        put(r.series[4], f.reverseSeriesIndex, 0.0);
        grid.SetText(f.reverseColumn, f.reverseValueRow, FormatThousands(QStringLiteral("0")));
      }
    }
    for (const ForwardingFrameResult& f : r.forwardingFrameResults) {
      if (QString::asprintf("%0.2f", f.forwardLoad) != chosen) continue;
      grid.SetText(f.loadColumn, f.loadRow, chosen);
      put(r.series[3], f.forwardSeriesIndex, f.forwardValue);
      grid.SetText(f.forwardColumn, f.forwardValueRow, FormatThousands(QString::asprintf("%0.0f", f.forwardValue)));
      if (bi) {
        put(r.series[4], f.reverseSeriesIndex, f.reverseValue);
        grid.SetText(f.reverseColumn, f.reverseValueRow, FormatThousands(QString::asprintf("%0.0f", f.reverseValue)));
        // A negative row means that the record has no cell for the reverse load.
        if (f.reverseLoadRow >= 0) grid.SetText(f.reverseColumn, f.reverseLoadRow, QString::asprintf("%0.2f", f.reverseLoad));
      }
    }
  });
  // Comes after Write() has returned, since it reads back the series just changed.
  BuildChart();
}

CRePage8::CRePage8(QWidget* parent)
    : TemplateWindow(kTemplate, QString(), parent, false), grid_(new GridView(counterGrid(), this)) {
  grid_->setObjectName(QString::number(kGridControl));
  grid_->SetShownText(&ShownCounterText);
  grid_->SetFitFirstColumn(true);
  grid_->SetFillLastColumn(true);
  PlaceControls(0, 0);
}

void CRePage8::PlaceControls(int growX, int growY, int shorterBy) {
  resize(growX + kPageWidth, growY + kPageHeight - shorterBy);
  // Uses the page's new size, so resize() must come first: at 547 x 411 the grid becomes 529 x
  // 399, with margins of 9 and 6 pixels.
  grid_->setGeometry(9, 6, width() - 18, height() - 12);
}
