#include "port_config.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <iterator>

#include "app_state.h"
#include "controls.h"
#include "edit_keys.h"
#include "text_fitting.h"
#include "translation.h"

namespace {

constexpr QRgb kTitleColour = qRgb(194, 209, 240);
constexpr int kCentred = 0x24;

const QString kSpeed1G = QStringLiteral("1G");
const QString kSpeed100M = QStringLiteral("100M");
const QString kSpeed10M = QStringLiteral("10M");
const QString kSpeed10G = QStringLiteral("10G");
const QString kLinkDown = QStringLiteral("LinkDown");
const QString kFull = QStringLiteral("Full");
const QString kAuto = QStringLiteral("Auto");

bool IsTesterRow(long row) { return row == PortCug::kRowPortA || row == PortCug::kRowPortB; }

// The edit's number as the waiting-time fields hold it: digits only, a value
// beyond the integer range counts as the largest integer, no digits as 0.
int EditNumber(const QLineEdit* edit) {
  const QString text = edit->text().trimmed();
  if (text.isEmpty()) return 0;
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (ok) return int(std::clamp<qlonglong>(value, INT_MIN, INT_MAX));
  const bool allDigits = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
  return allDigits ? INT_MAX : 0;
}

void SetEditNumber(QLineEdit* edit, int value) {
  const QString text = QString::number(value);
  if (edit->text() != text) edit->setText(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// PortCug

// The values the port grids and Quick Setup show, for lupdate to collect;
// the grids translate them as they draw them.
[[maybe_unused]] constexpr TrKey kPortValueTexts[] = {
    TrText("PortValues", "Port A"),    TrText("PortValues", "Port B"),    TrText("PortValues", "Full"),
    TrText("PortValues", "Half"),      TrText("PortValues", "On"),        TrText("PortValues", "Off"),
    TrText("PortValues", "Random"),    TrText("PortValues", "All Zeros"), TrText("PortValues", "All Ones"),
    TrText("PortValues", "Auto"),      TrText("PortValues", "Force"),     TrText("PortValues", "LinkDown"),
    // The heading of the last column, which has no number of its own: the
    // language switch writes it into its cell, as it does the other headings.
    TrText("PortValues", "Auto-Negotiate"),
};

PortCug::PortCug(QWidget* parent) : MyCug(parent) {
  SetValueContext(kPortValueContext);
  // The columns fit the grid's width (the page places them); a pixel of
  // rounding needs no bar.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QTableWidget::itemChanged, this, &PortCug::OnItemChanged);
}

QString PortCug::EnglishColumnTitle(int column) {
  static const char* const kTitles[] = {"Port No.", "Speed", "Duplex", "Flow Control", "Payload", "Auto-Negotiate"};
  if (column < 0 || column >= int(std::size(kTitles))) return {};
  return QString::fromLatin1(kTitles[column]);
}

void PortCug::SetChoices(int col, long row, const QString& choices) { QuickSetLabelText(col, row, choices); }

void PortCug::BuildLayout(const QString& modelText) {
  const bool tenGig = modelText == QStringLiteral("ZyTarn-801");
  testerLayout_ = false;
  SetNumberCols(6);
  SetNumberRows(3);
  SetTH_Height(0);
  SetSH_Width(0);
  for (int col = 0; col < 6; ++col) SetColWidth(col, 90);
  SetRowHeight(0, 33);
  SetRowHeight(1, 33);
  SetRowHeight(2, 26);
  const QString choices[6] = {
      QString(),
      tenGig ? QStringLiteral("10G") : QStringLiteral("1G\n100M\n10M\n"),
      QStringLiteral("Full\nHalf\n"),
      QStringLiteral("On\nOff\n"),
      QStringLiteral("Random\nAll Zeros\n0x55AA\n0xFFFF\nAll Ones\n"),
      tenGig ? QStringLiteral("Auto") : QStringLiteral("Auto\nForce\n"),
  };
  const QString initial[6] = {QString(), tenGig ? kSpeed10G : kSpeed1G, kFull, QStringLiteral("Off"),
                              QStringLiteral("Random"), kAuto};
  for (int col = 0; col < 6; ++col) {
    QuickSetText(col, 0, EnglishColumnTitle(col));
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
  testerLayout_ = true;
  lastSpeedSeen_ = {};
  lastMediaSpeed_ = {};
  ApplySpeedLock(kRowPortA);
  ApplySpeedLock(kRowPortB);
}

QString PortCug::MediaSpeed(long row) const {
  const QString speed = QuickGetText(kSpeed, row);
  if (speed == kLinkDown && IsTesterRow(row) && !lastMediaSpeed_[size_t(row)].isEmpty())
    return lastMediaSpeed_[size_t(row)];
  return speed;
}

// Every change of a cell's data arrives here, whoever wrote it: the user's
// drop list, the quick setup, the link results or the configuration store.
void PortCug::OnItemChanged(QTableWidgetItem* item) {
  if (!testerLayout_ || applyingLock_ || item == nullptr || item->column() != kSpeed) return;
  ApplySpeedLock(item->row());
}

void PortCug::ApplySpeedLock(long row) {
  if (!IsTesterRow(row) || applyingLock_) return;
  applyingLock_ = true;
  const QString speed = QuickGetText(kSpeed, row);
  bool repaint = false;
  if (speed != lastSpeedSeen_[size_t(row)]) {
    lastSpeedSeen_[size_t(row)] = speed;
    repaint = true;
  }
  if (!speed.isEmpty() && speed != kLinkDown) lastMediaSpeed_[size_t(row)] = speed;
  if (speed == kSpeed1G) {
    SetLocked(kDuplex, row, true);
    SetLocked(kAutoNegotiate, row, true);
    QuickSetText(kDuplex, row, kFull);
    QuickSetText(kAutoNegotiate, row, kAuto);
  } else if (speed == kSpeed100M || speed == kSpeed10M) {
    SetLocked(kDuplex, row, false);
    SetLocked(kAutoNegotiate, row, false);
  }
  applyingLock_ = false;
  if (repaint) RedrawAll();
}

void PortCug::SetLocked(int col, long row, bool locked) {
  if (QuickGetReadOnly(col, row) != locked) QuickSetReadOnly(col, row, locked);
}

bool PortCug::OnCellTypeNotify(int cellType, int col, long row, long message, const QString& selection) {
  if (cellType == kCellTypeSpinButton && (message == kNotifySpinUp || message == kNotifySpinDown)) {
    double number = QuickGetNumber(col, row);
    if (message == kNotifySpinUp) {
      number += 1;
    } else if (number != 0) {
      number -= 1;
    }
    QuickSetNumber(col, row, number);
    return true;
  }
  if (message != kNotifyDropListSelect) return true;
  if (!testerLayout_ && col == kChassisSpeed && GetNumberCols() > kChassisAutoNegotiate)
    OnChassisSpeedSelected(row, selection);
  QuickSetCellTypeEx(col, row, kCellTypeExDropListHideButton);
  return true;
}

void PortCug::OnChassisSpeedSelected(long row, const QString& speed) {
  ChassisPortRecord* entry = nullptr;
  if (portTable_ != nullptr && row >= 1 && size_t(row) <= portTable_->size()) entry = &(*portTable_)[size_t(row - 1)];
  const auto lockMedia = [this, row](bool locked) {
    QuickSetReadOnly(kChassisDuplex, row, locked);
    QuickSetReadOnly(kChassisAutoNegotiate, row, locked);
    if (locked) {
      QuickSetText(kChassisDuplex, row, kFull);
      QuickSetText(kChassisAutoNegotiate, row, kAuto);
    }
  };
  if (speed == kSpeed10G) {
    QuickSetReadOnly(kChassisSpeed, row, true);
    lockMedia(true);
    QuickSetText(kChassisSpeed, row, kSpeed10G);
    if (entry) entry->Rate = 3;
  } else if (speed == kSpeed1G) {
    lockMedia(true);
    QuickSetText(kChassisSpeed, row, kSpeed1G);
    if (entry) entry->Rate = 2;
  } else if (speed == kSpeed100M) {
    lockMedia(false);
    if (entry) entry->Rate = 1;
  } else if (speed == kSpeed10M) {
    lockMedia(false);
    if (entry) entry->Rate = 0;
  } else {
    lockMedia(false);
  }
}

// ---------------------------------------------------------------------------
// CSpinButton

CSpinButton::CSpinButton(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(up_, &QToolButton::clicked, this, &CSpinButton::StepUp);
  connect(down_, &QToolButton::clicked, this, &CSpinButton::StepDown);
}

void CSpinButton::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
}

void CSpinButton::Step(int delta) {
  if (buddy_ == nullptr) return;
  // A range given upside down (an upper bound below the lower) still bounds.
  const int low = std::min(lower_, upper_);
  const int high = std::max(lower_, upper_);
  const long long next = static_cast<long long>(EditNumber(buddy_)) + delta;
  SetEditNumber(buddy_, int(std::clamp<long long>(next, low, high)));
}

void CSpinButton::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

// ---------------------------------------------------------------------------
// Key filters

bool IsBaseMacKey(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f') || u == 8 || u == 16;
}

bool IsWaitTimeKey(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || u == 8 || u == 16;
}

// ---------------------------------------------------------------------------
// CPortConfig

CPortConfig::CPortConfig(QWidget* parent) : QDialog(parent, Qt::Widget) {
  // A page, not a window: a dialog asked for no window type becomes one.
  setWindowFlags(Qt::Widget);
  setObjectName(QString::number(kTemplate));
  frame_ = WithId(new QFrame(this), kFrame);
  frame_->setFrameShape(QFrame::StyledPanel);
  frame_->setFrameShadow(QFrame::Sunken);
  grid_ = WithId(new PortCug(this), kGridPlaceholder);
  autoNegotiationGroup_ = WithId(new QGroupBox(QStringLiteral("Auto-Negotiation"), this), kAutoNegotiationGroup);
  // A no-break space keeps each colon with its word.
  minimumWaitLabel_ = WithId(new QLabel(QStringLiteral("Minimum Waiting Time\u00A0:"), this), kMinimumWaitLabel);
  timeoutLabel_ = WithId(new QLabel(QStringLiteral("Media Type Waiting Timeout\u00A0:"), this), kTimeoutLabel);
  minimumWait_ = WithId(new QLineEdit(QStringLiteral("6"), this), kMinimumWaitEdit);
  timeout_ = WithId(new QLineEdit(QStringLiteral("20"), this), kTimeoutEdit);
  minimumWaitSpin_ = WithId(new CSpinButton(this), kMinimumWaitSpin);
  timeoutSpin_ = WithId(new CSpinButton(this), kTimeoutSpin);
  minimumWaitSpin_->SetBuddy(minimumWait_);
  timeoutSpin_->SetBuddy(timeout_);
  minimumWaitSpin_->SetRange(1, kWaitLimit);
  timeoutSpin_->SetRange(2, kWaitLimit);
  baseMacGroup_ = WithId(new QGroupBox(this), kBaseMacGroup);
  SetTrTitle(baseMacGroup_, TrText("PortConfig", "Base MAC Address"));
  baseMacPrefix_ = WithId(new QLabel(QStringLiteral("02-5E-C1-22-00-"), this), kBaseMacPrefixLabel);
  baseMacPrefix_->hide();
  baseMac_ = WithId(new QLineEdit(this), kBaseMacEdit);
  baseMac_->setInputMask(QStringLiteral("HH-HH-HH-HH-HH-HH"));
  baseMac_->setText(QString::fromLatin1(kDefaultBaseMac));

  // The key filter decides what may be typed; the validator also keeps
  // pasted text to digits.
  const QRegularExpression digits(QStringLiteral("[0-9]*"));
  for (QLineEdit* edit : {minimumWait_, timeout_}) {
    edit->setValidator(new QRegularExpressionValidator(digits, edit));
    edit->installEventFilter(this);
  }
  baseMac_->installEventFilter(this);
  connect(timeout_, &QLineEdit::textChanged, this, &CPortConfig::OnChangeTimeout);
  hide();
}

void CPortConfig::OnInitDialog() {
  baseMacPrefix_->hide();
  baseMac_->setInputMask(QStringLiteral("HH-HH-HH-HH-HH-HH"));
  minimumWait_->setText(QStringLiteral("6"));
  timeout_->setText(QStringLiteral("20"));
  for (QWidget* w : {static_cast<QWidget*>(autoNegotiationGroup_), static_cast<QWidget*>(minimumWait_),
                     static_cast<QWidget*>(timeout_), static_cast<QWidget*>(minimumWaitSpin_),
                     static_cast<QWidget*>(timeoutSpin_), static_cast<QWidget*>(minimumWaitLabel_),
                     static_cast<QWidget*>(timeoutLabel_)})
    w->show();
  // The ranges follow the texts: the timeout's change handler has narrowed
  // the minimum's range already, and initialisation widens it again.
  minimumWaitSpin_->SetRange(1, kWaitLimit);
  timeoutSpin_->SetRange(2, kWaitLimit);
  grid_->BuildLayout(appState().modelText);
  PlaceControls(appState().layoutGrowX, appState().layoutGrowY);
  baseMac_->setText(QString::fromLatin1(kDefaultBaseMac));
}

void CPortConfig::PlaceControls(int gx, int gy) {
  autoNegotiationGroup_->setGeometry(146, gy + 345, gx + 410, 60);
  // The fields are as wide as three digits need, so that both labels read
  // on one line in English.
  minimumWait_->setGeometry(283, gy + 368, 36, 25);
  minimumWaitSpin_->setGeometry(319, gy + 368, 15, 25);
  timeout_->setGeometry(500, gy + 368, 36, 25);
  timeoutSpin_->setGeometry(536, gy + 368, 15, 25);
  // Each label ends at its edit; a longer text gets room or a second line
  // (`FitLabels`).
  for (QLabel* label : {minimumWaitLabel_, timeoutLabel_}) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  minimumWaitLabel_->setGeometry(150, gy + 371, 131, 18);
  timeoutLabel_->setGeometry(337, gy + 371, 161, 18);
  baseMacGroup_->setGeometry(5, gy + 345, 137, 60);
  baseMac_->setGeometry(9, gy + 369, 126, 25);
  frame_->setGeometry(5, 5, gx + 551, gy + 339);
  grid_->setGeometry(7, 7, gx + 548, gy + 336);
  // The columns grow by a fifth of the growth while six of them fit; beyond
  // that they share the grid's width, so that none runs out of sight.
  const int room = grid_->width() - 2 * grid_->frameWidth();
  const int width = std::max(1, std::min(gx / 5 + 90, room / 6));
  for (int col = 0; col < 6; ++col) grid_->SetColWidth(col, width);
  // The labels sit inside their group boxes; keep them above the frames.
  for (QWidget* w : {static_cast<QWidget*>(minimumWait_), static_cast<QWidget*>(timeout_),
                     static_cast<QWidget*>(minimumWaitSpin_), static_cast<QWidget*>(timeoutSpin_),
                     static_cast<QWidget*>(minimumWaitLabel_), static_cast<QWidget*>(timeoutLabel_),
                     static_cast<QWidget*>(baseMac_)})
    w->raise();
  FitLabels();
}

void CPortConfig::FitLabels() {
  if (fitting_) return;
  fitting_ = true;
  FitChildTexts(this, QFontInfo(font()).pixelSize());
  fitting_ = false;
}

bool CPortConfig::event(QEvent* event) {
  // A label whose text changed (the language switch) asks its parent for a
  // new layout; the page has none, so the request comes here. A language
  // also brings its fonts.
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange) FitLabels();
  return QDialog::event(event);
}

void CPortConfig::OnChangeTimeout() {
  const int timeout = EditNumber(timeout_);
  if (timeout > 1 && EditNumber(minimumWait_) > timeout - 1) SetEditNumber(minimumWait_, timeout - 1);
  minimumWaitSpin_->SetRange(1, timeout - 1);
}

void CPortConfig::OnKillFocusMinimumWait() {
  const int timeout = EditNumber(timeout_);
  if (timeout > 1 && EditNumber(minimumWait_) > timeout - 1) SetEditNumber(minimumWait_, timeout - 1);
}

void CPortConfig::OnKillFocusTimeout() {
  int timeout = EditNumber(timeout_);
  int minimum = EditNumber(minimumWait_);
  if (timeout > kWaitLimit) timeout = kWaitLimit;
  if (timeout >= 2) minimum = std::min(minimum, timeout - 1);
  // Rewriting the timeout runs its change handler, which only narrows.
  SetEditNumber(minimumWait_, minimum);
  SetEditNumber(timeout_, timeout);
}

bool CPortConfig::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // A context menu on the field is not leaving it.
    if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) return false;
    if (watched == minimumWait_) OnKillFocusMinimumWait();
    if (watched == timeout_) OnKillFocusTimeout();
    return false;
  }
  const bool mac = watched == baseMac_;
  const bool wait = watched == minimumWait_ || watched == timeout_;
  const CharacterRule allowed = mac ? CharacterRule(IsBaseMacKey) : CharacterRule(IsWaitTimeKey);
  if (event->type() == QEvent::ContextMenu && (mac || wait)) {
    ShowFieldContextMenu(static_cast<QLineEdit*>(watched), static_cast<QContextMenuEvent*>(event), allowed);
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) return true;
  if (!mac && !wait) return false;
  return FilterFieldKey(static_cast<QLineEdit*>(watched), key, allowed);
}

void CPortConfig::keyPressEvent(QKeyEvent* event) {
  if (!SwallowDialogCloseKey(event)) QDialog::keyPressEvent(event);
}
