/*
 * Collects one set of port values and writes it into the grid rows of Port A, Port B or both. The
 * constructor builds the controls, connects them and only then calls OnInitDialog, which fills
 * them and sets the starting choices. A change of speed locks or frees Duplex and Auto-Negotiate,
 * while the check boxes and picture buttons keep two flags that tell OnClickedApply which rows to
 * write. Close, Escape and the window's close button end in OnClickedClose, which hides the dialog
 * and keeps its choices.
 */
#include "quick_setup.h"

#include <QShowEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <utility>

#include "controls.h"
#include "port_config.h"
#include "translation.h"

namespace {

// Dialog units of the dialog's font to pixels.
QRect Dlu(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// The picture of a button: its bitmap when the program has one, else a
// drawn mark (a tick for select-both, a cross for clear).
QIcon ButtonPicture(int bitmapId, bool tick) {
  // A null image means that there is no such bitmap; only then is the 16 by 16 mark below drawn.
  const QImage bitmap = CPictureCtrlT::LoadBitmap(bitmapId);
  if (!bitmap.isNull()) return QIcon(QPixmap::fromImage(WithTransparentColour(bitmap)));
  QPixmap mark(16, 16);
  mark.fill(Qt::transparent);
  QPainter p(&mark);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(tick ? QColor(0, 128, 0) : QColor(160, 0, 0), 2.2, Qt::SolidLine, Qt::RoundCap));
  if (tick) {
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  } else {
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  }
  p.end();
  return QIcon(mark);
}

}  // namespace

// The controls have the dialog itself as parent, not a group box, so their geometries share one
// origin and OnInitDialog can copy them from row to row. Each group box is created before the
// controls inside it, since later siblings lie on top.
CQuickSetup::CQuickSetup(QWidget* parent) : QDialog(parent, Qt::Dialog) {
  setObjectName(QString::number(kTemplate));
  SetTrWindowTitle(this, TrText("QuickSetup", "Quick Setup"));
  // Integer division drops fractions: 295 by 122 units give 442 by 198 pixels.
  setFixedSize(Dlu(0, 0, 295, 122).size());

  portGroup_ = WithId(new QGroupBox(this), kPortGroup);
  SetStrTitle(portGroup_, 3088);
  portGroup_->setGeometry(Dlu(7, 2, 146, 119));
  aliasLabel_ = WithId(new QLabel(this), kAliasLabel);
  SetTrText(aliasLabel_, TrText("QuickSetup", "Alias"));
  aliasLabel_->setGeometry(Dlu(12, 15, 55, 8));
  alias_ = WithId(new QLineEdit(this), kAliasEdit);
  alias_->setGeometry(Dlu(71, 11, 70, 14));

  // Speed, Duplex, Flow Control and Payload are the port grid's headings.
  const int labels[4] = {3131, 3132, 3133, 3126};
  const int labelY[5] = {32, 49, 67, 85, 104};
  const int comboY[5] = {28, 46, 64, 82, 100};
  const int comboIds[5] = {kSpeedCombo, kDuplexCombo, kFlowControlCombo, kPayloadCombo, kAutoNegotiateCombo};
  QComboBox* combos[5] = {};
  for (int i = 0; i < 5; ++i) {
    rowLabels_[size_t(i)] = WithId(new QLabel(this), kRowLabels[size_t(i)]);
    // The array of string numbers has four entries, so the fifth row takes its caption from a
    // text.
    if (i < 4)
      SetStrText(rowLabels_[size_t(i)], labels[i]);
    else
      SetTrText(rowLabels_[size_t(i)], TrText("QuickSetup", "Auto-Negotiate"));
    // From the group's inner edge to the field: "デュプレックス" needs it.
    rowLabels_[size_t(i)]->setGeometry(Dlu(10, labelY[i], 57, 8));
    combos[i] = WithId(new QComboBox(this), comboIds[i]);
    combos[i]->setGeometry(Dlu(71, comboY[i], 70, 14));
  }
  speed_ = combos[0];
  duplex_ = combos[1];
  flowControl_ = combos[2];
  payload_ = combos[3];
  autoNegotiate_ = combos[4];

  selectionGroup_ = new QGroupBox(this);
  SetTrTitle(selectionGroup_, TrText("QuickSetup", "Group Selection"));
  selectionGroup_->setObjectName(QStringLiteral("-1"));
  selectionGroup_->setGeometry(Dlu(161, 2, 128, 99));
  selectBoth_ = WithId(new QToolButton(this), kSelectBothButton);
  selectBoth_->setGeometry(Dlu(226, 0, 16, 14));
  OnLanguageChange(selectBoth_, [this] { selectBoth_->setToolTip(TrText("QuickSetup", "Port A and Port B").Text()); });
  clear_ = WithId(new QToolButton(this), kClearButton);
  clear_->setGeometry(Dlu(244, 0, 16, 14));
  OnLanguageChange(clear_, [this] { clear_->setToolTip(TrText("QuickSetup", "Clear").Text()); });

  const char* const moduleNames[10] = {"Vz-Tq661", "Vz-Tq671", "Vz-Tq681", "Vz-Tq731", "Vz-Tq751",
                                       "Vz-Tq761", "Vz-Tq781", "Vz-Tq881", "Vz-Tq891", "Vz-Tq881-2"};
  for (size_t i = 0; i < moduleChecks_.size(); ++i) {
    moduleChecks_[i] = WithId(new QCheckBox(QString::fromLatin1(moduleNames[i]), this), kModuleChecks[i]);
    // Even indexes go left and odd ones right, two to a row: index 5 lands at x 227, y 30 + 2 * 14
    // = 58.
    moduleChecks_[i]->setGeometry(Dlu(i % 2 == 0 ? 169 : 227, 30 + int(i / 2) * 14, 58, 10));
  }
  portA_ = WithId(new QCheckBox(this), kPortACheck);
  SetStrText(portA_, 3129, QStringLiteral(" A"));
  portA_->setGeometry(Dlu(169, 17, 50, 10));
  portB_ = WithId(new QCheckBox(this), kPortBCheck);
  SetStrText(portB_, 3129, QStringLiteral(" B"));
  portB_->setGeometry(Dlu(227, 18, 50, 10));
  apply_ = WithId(new QPushButton(this), kApplyButton);
  SetStrText(apply_, 3094);
  apply_->setGeometry(Dlu(212, 105, 36, 14));
  close_ = WithId(new QPushButton(this), kCloseButton);
  SetStrText(close_, 3096);
  close_->setGeometry(Dlu(255, 105, 36, 14));
  // Enter presses nothing: Apply is a deliberate click.
  for (QPushButton* b : {apply_, close_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  connect(speed_, &QComboBox::currentIndexChanged, this, &CQuickSetup::OnSelChangeSpeed);
  connect(selectBoth_, &QToolButton::clicked, this, &CQuickSetup::OnClickedSelectBoth);
  connect(clear_, &QToolButton::clicked, this, &CQuickSetup::OnClickedClear);
  connect(portA_, &QCheckBox::toggled, this, [this](bool on) { applyToPortA_ = on; });
  connect(portB_, &QCheckBox::toggled, this, [this](bool on) { applyToPortB_ = on; });
  connect(apply_, &QPushButton::clicked, this, &CQuickSetup::OnClickedApply);
  connect(close_, &QPushButton::clicked, this, &CQuickSetup::OnClickedClose);

  OnInitDialog();
  hide();
}

void CQuickSetup::SetPortGrid(PortCug* grid) { grid_ = grid; }

PortCug* CQuickSetup::PortGrid() const { return grid_; }

void CQuickSetup::OnInitDialog() {
  selectBoth_->setIcon(ButtonPicture(kSelectBothBitmap, true));
  clear_->setIcon(ButtonPicture(kClearBitmap, false));

  // The first entry, 1G, is selected without running OnSelChangeSpeed, so the matching lock of
  // Duplex on Full and Auto-Negotiate on Auto is set by hand below.
  SetSpeedList({QStringLiteral("1G"), QStringLiteral("100M"), QStringLiteral("10M")});
  speed_->setEnabled(true);
  SetValueItems(autoNegotiate_, kPortValueContext, {QStringLiteral("Auto"), QStringLiteral("Force")});
  autoNegotiate_->setCurrentIndex(0);
  autoNegotiate_->setEnabled(false);
  SetValueItems(duplex_, kPortValueContext, {QStringLiteral("Full"), QStringLiteral("Half")});
  duplex_->setCurrentIndex(0);
  duplex_->setEnabled(false);
  SetValueItems(flowControl_, kPortValueContext, {QStringLiteral("On"), QStringLiteral("Off")});
  flowControl_->setCurrentIndex(1);
  SetValueItems(payload_, kPortValueContext,
                {QStringLiteral("Random"), QStringLiteral("All Zeros"), QStringLiteral("0x55AA"),
                 QStringLiteral("0xFFFF"), QStringLiteral("All Ones")});
  payload_->setCurrentIndex(0);

  for (QCheckBox* module : moduleChecks_) module->hide();

  // No alias row: every row below moves up into the place of the one above.
  if (!alias_->isHidden() || !aliasLabel_->isHidden()) {
    // Hiding the row also makes this block run only once: children of a dialog not yet shown do
    // not count as hidden, but a later call finds both hidden and leaves the rows alone.
    alias_->hide();
    aliasLabel_->hide();
    QWidget* const fields[6] = {alias_, speed_, duplex_, flowControl_, payload_, autoNegotiate_};
    QWidget* const labels[6] = {aliasLabel_,     rowLabels_[0], rowLabels_[1],
                                rowLabels_[2], rowLabels_[3], rowLabels_[4]};
    // Goes from the bottom up so that each row reads its neighbour's place before that neighbour
    // moves: Auto-Negotiate goes from y 100 to 82 units, Payload from 82 to 64, and at last Speed
    // from 28 to 11. From the top down, every row would end in the alias row's place.
    for (int i = 5; i >= 1; --i) {
      fields[i]->setGeometry(fields[i - 1]->geometry());
      labels[i]->setGeometry(labels[i - 1]->geometry());
    }
    // Pixels, not dialog units: the height goes from 193 to 161.
    portGroup_->setGeometry(portGroup_->geometry().adjusted(0, 0, 0, -32));
  }

  portA_->setChecked(false);
  portB_->setChecked(false);
  applyToPortA_ = false;
  applyToPortB_ = false;
}

// Signals are blocked so that refilling the list does not run OnSelChangeSpeed midway; the enabled
// state of Duplex and Auto-Negotiate stays as it was. An empty list leaves nothing selected.
void CQuickSetup::SetSpeedList(const QStringList& speeds) {
  const QSignalBlocker quiet(speed_);
  speed_->clear();
  speed_->addItems(speeds);
  speed_->setCurrentIndex(speeds.isEmpty() ? -1 : 0);
}

// Decides by text, not index, as SetSpeedList may change the entries. 1G and 10G force Full and
// Auto; after a change back to 100M those stay selected but can be edited. Any other text changes
// nothing.
void CQuickSetup::OnSelChangeSpeed() {
  const QString speed = speed_->currentText();
  if (speed == QStringLiteral("1G") || speed == QStringLiteral("10G")) {
    duplex_->setEnabled(false);
    autoNegotiate_->setEnabled(false);
    duplex_->setCurrentIndex(0);
    autoNegotiate_->setCurrentIndex(0);
  } else if (speed == QStringLiteral("100M") || speed == QStringLiteral("10M")) {
    duplex_->setEnabled(true);
    autoNegotiate_->setEnabled(true);
  }
}

// setChecked sends no signal for a box already in the wanted state, so the flags are also written
// directly.
void CQuickSetup::OnClickedSelectBoth() {
  portA_->setChecked(true);
  portB_->setChecked(true);
  applyToPortA_ = true;
  applyToPortB_ = true;
}

void CQuickSetup::OnClickedClear() {
  portA_->setChecked(false);
  portB_->setChecked(false);
  applyToPortA_ = false;
  applyToPortB_ = false;
}

// grid_ is a QPointer and turns null when the grid is destroyed. The choices are read once, before
// the loop, so both rows get the same values.
void CQuickSetup::OnClickedApply() {
  if (grid_ == nullptr) return;
  const QString speed = speed_->currentText();
  const QString duplex = CurrentValue(duplex_);
  const QString flowControl = CurrentValue(flowControl_);
  const QString payload = CurrentValue(payload_);
  const QString autoNegotiate = CurrentValue(autoNegotiate_);
  for (const auto& [wanted, row] : {std::pair{applyToPortA_, PortCug::kRowPortA},
                                    std::pair{applyToPortB_, PortCug::kRowPortB}}) {
    if (!wanted) continue;
    // Duplex goes in before Speed: a Speed of "1G" then locks it to "Full".
    grid_->QuickSetText(PortCug::kDuplex, row, duplex);
    grid_->QuickSetText(PortCug::kFlowControl, row, flowControl);
    grid_->QuickSetText(PortCug::kPayload, row, payload);
    grid_->QuickSetText(PortCug::kSpeed, row, speed);
    grid_->QuickSetText(PortCug::kAutoNegotiate, row, autoNegotiate);
  }
  grid_->RedrawAll();
}

// Enables the owner's window before hiding, so that it can take the focus when the dialog goes.
void CQuickSetup::OnClickedClose() {
  if (QWidget* owner = parentWidget()) owner->window()->setEnabled(true);
  hide();
}

// Qt sets WA_ForceDisabled only on a widget disabled by its own call, not through its parent.
// setEnabled(true) sends another EnabledChange, but isEnabled() is then true, so the handler does
// not loop.
void CQuickSetup::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The main window disables itself while the dialog is up; a Qt child
  // window would follow it, so the dialog enables itself again unless it was
  // disabled on its own account.
  if (event->type() == QEvent::EnabledChange && !isEnabled() && !testAttribute(Qt::WA_ForceDisabled))
    setEnabled(true);
}

void CQuickSetup::closeEvent(QCloseEvent* event) {
  OnClickedClose();
  event->accept();
}

// QDialog would reject on Escape and click a default button on Enter, so neither key is passed on
// to it.
void CQuickSetup::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // As Close: the main window must not stay disabled.
      OnClickedClose();
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

// Spontaneous shows come from the window system, such as a restore after minimising; skipping them
// leaves a moved dialog in place.
void CQuickSetup::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnOwner(this);
  QDialog::showEvent(event);
}
