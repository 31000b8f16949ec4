#include "port_config.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "app_state.h"

namespace {

constexpr QRgb kTitleColour = qRgb(194, 209, 240);
constexpr int kCentred = 0x24;

template <typename W>
W* WithId(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace

PortCug::PortCug(QWidget* parent) : MyCug(parent) {
  // The columns share the grid's width; a pixel of rounding needs no bar.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PortCug::SetChoices(int col, long row, const QString& choices) { QuickSetLabelText(col, row, choices); }

void PortCug::BuildLayout(const QString& modelText) {
  const bool tenGig = modelText == QStringLiteral("ZyTarn-801");
  SetNumberCols(6);
  SetNumberRows(3);
  SetTH_Height(0);
  SetSH_Width(0);
  for (int col = 0; col < 6; ++col) SetColWidth(col, 90);
  SetRowHeight(0, 33);
  SetRowHeight(1, 33);
  SetRowHeight(2, 26);
  const QString titles[6] = {QStringLiteral("Port No."), QStringLiteral("Speed"), QStringLiteral("Duplex"),
                             QStringLiteral("Flow Control"), QStringLiteral("Payload"),
                             QStringLiteral("Auto-Negotiate")};
  const QString choices[6] = {
      QString(),
      tenGig ? QStringLiteral("10G") : QStringLiteral("1G\n100M\n10M\n"),
      QStringLiteral("Full\nHalf\n"),
      QStringLiteral("On\nOff\n"),
      QStringLiteral("Random\nAll Zeros\n0x55AA\n0xFFFF\nAll Ones\n"),
      tenGig ? QStringLiteral("Auto") : QStringLiteral("Auto\nForce\n"),
  };
  const QString initial[6] = {QString(), tenGig ? QStringLiteral("10G") : QStringLiteral("1G"), QStringLiteral("Full"),
                              QStringLiteral("Off"), QStringLiteral("Random"), QStringLiteral("Auto")};
  for (int col = 0; col < 6; ++col) {
    QuickSetText(col, 0, titles[col]);
    QuickSetBackColor(col, 0, QColor(kTitleColour));
    QuickSetReadOnly(col, 0, true);
    for (long row = 0; row < 3; ++row) QuickSetAlignment(col, row, kCentred);
  }
  for (long row : {long(kRowPortA), long(kRowPortB)}) {
    QuickSetText(kPortNo, row, row == kRowPortA ? QStringLiteral("Port A") : QStringLiteral("Port B"));
    QuickSetBackColor(kPortNo, row, QColor(kTitleColour));
    QuickSetReadOnly(kPortNo, row, true);
    for (int col = 1; col < 6; ++col) {
      QuickSetCellType(col, row, kCellTypeDropList);
      QuickSetCellTypeEx(col, row, kCellTypeExDropListHideButton);
      QuickSetLabelText(col, row, choices[col]);
      QuickSetText(col, row, initial[col]);
    }
  }
}

CPortConfig::CPortConfig(QWidget* parent) : QDialog(parent, Qt::Widget) {
  setObjectName(QString::number(kTemplate));
  frame_ = WithId(new QFrame(this), kFrame);
  frame_->setFrameShape(QFrame::StyledPanel);
  frame_->setFrameShadow(QFrame::Sunken);
  grid_ = WithId(new PortCug(this), kGridPlaceholder);
  autoNegotiationGroup_ = WithId(new QGroupBox(QStringLiteral("Auto-Negotiation"), this), kAutoNegotiationGroup);
  minimumWaitLabel_ = WithId(new QLabel(QStringLiteral("Minimum Waiting Time :"), this), kMinimumWaitLabel);
  timeoutLabel_ = WithId(new QLabel(QStringLiteral("Media Type Waiting Timeout :"), this), kTimeoutLabel);
  minimumWait_ = WithId(new QLineEdit(QStringLiteral("6"), this), kMinimumWaitEdit);
  timeout_ = WithId(new QLineEdit(QStringLiteral("20"), this), kTimeoutEdit);
  baseMacGroup_ = WithId(new QGroupBox(QStringLiteral("Base MAC Address"), this), kBaseMacGroup);
  baseMac_ = WithId(new QLineEdit(this), kBaseMacEdit);
  baseMac_->setInputMask(QStringLiteral("HH-HH-HH-HH-HH-HH"));
  baseMac_->setText(QStringLiteral("02-5E-C1-21-00-00"));
  hide();
}

void CPortConfig::OnInitDialog() {
  grid_->BuildLayout(appState().modelText);
  PlaceControls(appState().layoutGrowX, appState().layoutGrowY);
}

void CPortConfig::PlaceControls(int gx, int gy) {
  autoNegotiationGroup_->setGeometry(146, gy + 345, gx + 410, 60);
  minimumWait_->setGeometry(272, gy + 368, 42, 25);
  timeout_->setGeometry(488, gy + 368, 42, 25);
  // Each label ends at its edit, however wide the font makes it.
  const int minimumWidth = std::max(113, minimumWaitLabel_->sizeHint().width());
  const int timeoutWidth = std::max(143, timeoutLabel_->sizeHint().width());
  minimumWaitLabel_->setGeometry(271 - minimumWidth, gy + 373, minimumWidth, 14);
  timeoutLabel_->setGeometry(485 - timeoutWidth, gy + 373, timeoutWidth, 14);
  baseMacGroup_->setGeometry(5, gy + 345, 137, 60);
  baseMac_->setGeometry(9, gy + 369, 126, 25);
  frame_->setGeometry(5, 5, gx + 551, gy + 339);
  grid_->setGeometry(7, 7, gx + 548, gy + 336);
  for (int col = 0; col < 6; ++col) grid_->SetColWidth(col, gx / 5 + 90);
  // The labels sit inside their group boxes; keep them above the frames.
  for (QWidget* w : {static_cast<QWidget*>(minimumWait_), static_cast<QWidget*>(timeout_),
                     static_cast<QWidget*>(minimumWaitLabel_), static_cast<QWidget*>(timeoutLabel_),
                     static_cast<QWidget*>(baseMac_)})
    w->raise();
}
