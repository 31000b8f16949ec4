#include "result_pages.h"

#include "counter_page.h"

#include <algorithm>

namespace {

// Page size in pixels at the main window's smallest size.
constexpr int kPageWidth = 547;
constexpr int kPageHeight = 411;

}  // namespace

ResultPage::ResultPage(int page, int templateId, int frameId, bool controlsAboveChart, QWidget* parent)
    : TemplateWindow(templateId, QString(), parent, false),
      page_(page),
      controlsAboveChart_(controlsAboveChart),
      chart_(new QFrame(this)),
      frame_(new QFrame(this)),
      grid_(new GridView(resultGrid(page), this)) {
  chart_->setObjectName(QString::number(kChartControl));
  chart_->setFrameShape(QFrame::Box);
  chart_->setAutoFillBackground(true);
  frame_->setObjectName(QString::number(frameId));
  frame_->setFrameShape(QFrame::Box);
  grid_->lower();
  frame_->lower();
  PlaceControls(0, 0);
}

void ResultPage::PlaceControls(int growX, int growY) {
  resize(growX + kPageWidth, growY + kPageHeight);
  const int chartTop = controlsAboveChart_ ? 29 : 6;
  const int chartHeight = growY / 2 + (controlsAboveChart_ ? 252 : 277);
  chart_->setGeometry(9, chartTop, growX + 527, std::min(chartHeight, growY / 2 + 287 - chartTop - 2));
  frame_->setGeometry(9, growY / 2 + 287, growX + 527, growY / 2 + 116);
  grid_->setGeometry(11, growY / 2 + 289, growX + 523, growY / 2 + 112);
}

CRePage1::CRePage1(QWidget* parent) : ResultPage(1, kTemplate, 1083, true, parent) {
  auto* label = new QLabel(QStringLiteral("Display Errors Type : "), this);
  label->setObjectName(QStringLiteral("1161"));
  label->move(9, 8);
  struct Box {
    int id;
    const char* text;
    int x;
  };
  // Over Size, Under Size, CRC Error, Alignment Error, Dribble Bits.
  static constexpr Box kBoxes[5] = {
      {1022, "Over Size", 462}, {1026, "Under Size", 192}, {1027, "CRC Error", 115},
      {1024, "Alignment Error", 274}, {1028, "Dribble Bits", 378}};
  for (int i = 0; i < 5; ++i) {
    errorTypes_[i] = new QCheckBox(QString::fromLatin1(kBoxes[i].text), this);
    errorTypes_[i]->setObjectName(QString::number(kBoxes[i].id));
    errorTypes_[i]->move(kBoxes[i].x, 6);
    errorTypes_[i]->setEnabled(false);
  }
}

CRePage2::CRePage2(QWidget* parent) : ResultPage(2, kTemplate, 1084, true, parent), loads_(new QComboBox(this)) {
  loads_->setObjectName(QString::number(kLoadCombo));
  loads_->setGeometry(9, 4, 86, 22);
  loads_->setEnabled(false);
}

CRePage8::CRePage8(QWidget* parent)
    : TemplateWindow(kTemplate, QString(), parent, false), grid_(new GridView(counterGrid(), this)) {
  grid_->setObjectName(QString::number(kGridControl));
  grid_->SetFillLastColumn(true);
  PlaceControls(0, 0);
}

void CRePage8::PlaceControls(int growX, int growY) {
  resize(growX + kPageWidth, growY + kPageHeight);
  grid_->setGeometry(9, 6, width() - 18, height() - 12);
}
