// The result pages of the report window: the seven test pages, the
// Congestion Control page (each a chart area over its result grid) and the
// Counter page (one grid of every trial of the run).
#pragma once

#include <optional>

#include "grid_view.h"
#include "result_grids.h"
#include "stand_in_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>

#include <functional>

#include "chart_description.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
QT_END_NAMESPACE

// What the test result pages share: the chart area (drawn by the charts of
// the tests), the frame and the grid of the page's `resultGrid`.
class ResultPage : public TemplateWindow {
  Q_OBJECT
 public:
  static constexpr int kChartControl = 1059;

  ResultPage(int page, int templateId, int frameId, bool controlsAboveChart, QWidget* parent);

  int PageNumber() const { return page_; }
  GridModel& Grid() const { return resultGrid(page_); }
  GridView* GridWidget() const { return grid_; }
  QFrame* ChartArea() const { return chart_; }

  // Draws the chart from the last run's results (pages 1 to 7), or its
  // frame without data (at the start of a run). GUI thread.
  void BuildChart();
  void BuildEmptyChart();
  // The chart at the report picture's size (534 x 306) as JPEG bytes; the
  // page's own chart is not touched. Empty for a page without a chart.
  QByteArray SaveReportChart() const;
  // What the chart on screen shows now (drawn when the event loop next
  // turns: requests that come faster, as a run's points do, are drawn once).
  const ChartSpec& ShownChart() const { return shown_; }
  // The chart view with the shown chart drawn.
  QChartView* ChartView() {
    DrawShown();
    return view_;
  }

  // Whether Address Caching's "Once" approach is chosen; set by the window
  // that owns the test pages. Unset reads as not chosen.
  static void SetOnceMethodQuery(std::function<bool()> query);
  static ChartContext CurrentChartContext(int page, int width, int height);

  // Sizes by the main window's growth beyond its smallest size; a page
  // `shorterBy` pixels lower (below a taller tab bar) takes them from its
  // grid, and its chart keeps its size.
  void PlaceControls(int growX, int growY, int shorterBy = 0);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  int page_;
  void Show(const ChartSpec& spec);
  void DrawShown();

  bool controlsAboveChart_;
  QFrame* chart_;
  QChartView* view_;
  ChartSpec shown_;
  bool drawPending_ = false;
  // What the chart in the view was drawn from.
  std::optional<ChartSpec> drawn_;
  QFrame* frame_;
  GridView* grid_;
};

class CRePage1 : public ResultPage {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 159;
  explicit CRePage1(QWidget* parent = nullptr);
  // The "Display Errors Type" boxes, in the order Over Size, Under Size,
  // CRC Error, Alignment Error, Dribble Bits.
  QCheckBox* ErrorTypeBox(int type) const { return errorTypes_[type]; }
  // A display box clicked: its error type is shown or hidden in the chart.
  void OnDisplayErrorType(int type);
  // The boxes of the error types the run has tested are enabled and show
  // whether the chart shows them; the others are disabled.
  void ShowTestedErrorTypes();
  // All boxes unchecked and disabled (the start of a run).
  void DisableErrorTypes();

 private:
  void PlaceErrorTypeBoxes(QLabel* label);

  QCheckBox* errorTypes_[5];
};

class CRePage2 : public ResultPage {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 161;
  static constexpr int kLoadCombo = 1333;
  explicit CRePage2(QWidget* parent = nullptr);
  QComboBox* LoadCombo() const { return loads_; }
  // A load chosen: the chart and the value cells show what was measured at
  // that load, 0 for frame sizes not run at it.
  void OnSelchangeLoad();

 private:
  QComboBox* loads_;
};

#define ORVIX_RESULT_PAGE(Class, Page, Template, Frame)                                 \
  class Class : public ResultPage {                                                     \
   public:                                                                              \
    static constexpr int kTemplate = Template;                                          \
    explicit Class(QWidget* parent = nullptr) : ResultPage(Page, Template, Frame, false, parent) {} \
  };

ORVIX_RESULT_PAGE(CRePage3, 3, 209, 1138)
ORVIX_RESULT_PAGE(CRePage4, 4, 210, 1140)
ORVIX_RESULT_PAGE(CRePage5, 5, 162, 1087)
ORVIX_RESULT_PAGE(CRePage6, 6, 163, 1088)
ORVIX_RESULT_PAGE(CRePage7, 7, 164, 1090)
ORVIX_RESULT_PAGE(CRePage9, 9, 211, 1142)

#undef ORVIX_RESULT_PAGE

// The Counter page: the grid of `counterGrid()` over the whole page.
class CRePage8 : public TemplateWindow {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 158;
  static constexpr int kGridControl = 1283;
  explicit CRePage8(QWidget* parent = nullptr);

  GridView* GridWidget() const { return grid_; }
  void PlaceControls(int growX, int growY, int shorterBy = 0);

 private:
  GridView* grid_;
};
