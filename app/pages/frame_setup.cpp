/*
 * Lets the user choose the protocol type and VLAN tag of the frames, and supplies the up-down
 * control and the text rules that go with the VLAN box. A click on the check box runs
 * OnEnableVlan, which switches the VLAN fields and then tells listeners through vlanChanged. The
 * VLAN ID edit carries two event filters: the up-down's turns Up and Down keys into steps, and the
 * page's corrects the text when the focus leaves. Stepping keeps to the range at once, while typed
 * text can lie outside it until that correction.
 */
#include "frame_setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>

#include "controls.h"
#include "custom_size_dialog.h"

namespace {

// A real number read from the start of `text` the way strtod does in the "C"
// locale, whatever locale the application runs in; no number reads as 0.
double ReadLeadingReal(const QString& text) {
  // Created on first use and kept for the life of the process. Plain strtod follows the process
  // locale, so under a decimal comma "10.5" would read as 10. If the locale can't be created, the
  // whole-number reader stands in and fractions are lost.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const QByteArray bytes = text.toUtf8();
  if (cLocale == static_cast<locale_t>(nullptr)) return dlgkit::LeadingInt(text);
  return strtod_l(bytes.constData(), nullptr, cLocale);
}

}  // namespace

// ---------------------------------------------------------------------------
// UpDownControl

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* arrow : {up_, down_}) {
    // While an arrow is held down, auto-repeat raises clicked again and again, and each one is a
    // full Step.
    arrow->setAutoRepeat(true);
    // A click on an arrow leaves the focus where it is, so stepping does not set off the buddy's
    // focus-loss handling.
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The old buddy loses the filter first, or its Up and Down keys would go on stepping this control.
// The edit is not owned and its deletion is not noticed: detach it with null before deleting it if
// the control lives on.
void UpDownControl::SetBuddy(QLineEdit* buddy) {
  if (buddy_ != nullptr) buddy_->removeEventFilter(this);
  buddy_ = buddy;
  if (buddy_ != nullptr) buddy_->installEventFilter(this);
}

// Only the remembered position is pulled into the new range; the buddy's text stays and no signal
// is raised.
void UpDownControl::SetRange(int lower, int upper) {
  lower_ = std::min(lower, upper);
  upper_ = std::max(lower, upper);
  position_ = std::clamp(position_, lower_, upper_);
}

// With the range 0 to 4095, a typed "5000" and one step down give 4999, which is cut to 4095.
// "10.5" is not a whole number, so the step starts from position_, which is still 0 if nothing was
// stepped before. The sum is made in long long because a typed 2147483647 plus one would overflow
// an int. stepped is raised even when the range end holds the value in place.
void UpDownControl::Step(int delta) {
  if (!isEnabled()) return;
  long long current = position_;
  if (buddy_ != nullptr) {
    bool ok = false;
    const int typed = buddy_->text().trimmed().toInt(&ok);
    if (ok) current = typed;
  }
  position_ = static_cast<int>(std::clamp<long long>(current + delta, lower_, upper_));
  if (buddy_ != nullptr) buddy_->setText(QString::number(position_));
  emit stepped(position_);
}

QSize UpDownControl::sizeHint() const { return {17, 25}; }

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      // Returning true keeps the key from the edit. While the control is disabled, the keys pass
      // through untouched.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void UpDownControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // With an odd height the lower arrow gets the extra pixel: 25 splits into 12 and 13.
  const int upperHeight = height() / 2;
  up_->setGeometry(0, 0, width(), upperHeight);
  down_->setGeometry(0, upperHeight, width(), height() - upperHeight);
}

// ---------------------------------------------------------------------------
// VLAN rules

OverSizeBounds OverSizeBoundsForVlan(bool vlanEnabled) {
  return vlanEnabled ? kOverSizeBoundsTagged : kOverSizeBoundsUntagged;
}

// Only one bound is checked in each direction: enabling turns "1519" into "1523" but leaves
// "20000" alone, and disabling turns "16104" into "16100". Empty text reads as 0, so enabling
// makes it "1523" while disabling leaves it empty.
QString AdjustOverSizeForVlan(const QString& overSizeText, bool vlanEnabled) {
  const int overSize = dlgkit::LeadingInt(overSizeText);
  if (vlanEnabled && overSize < kOverSizeBoundsTagged.minimum) {
    return QString::number(kOverSizeBoundsTagged.minimum);
  }
  if (!vlanEnabled && overSize > kOverSizeBoundsUntagged.maximum) {
    return QString::number(kOverSizeBoundsUntagged.maximum);
  }
  return overSizeText;
}

// The comparison uses the real value, so "4095.5" becomes "4095" and "-0.5" becomes "0". Text
// within the range comes back unchanged, including a fraction, trailing letters or nothing at all,
// so callers can't count on a whole number.
QString ClampVlanIdText(const QString& text) {
  const double id = ReadLeadingReal(text);
  if (id > CFrameSetup::kVlanIdMax) return QString::number(CFrameSetup::kVlanIdMax);
  if (id < CFrameSetup::kVlanIdMin) return QString::number(CFrameSetup::kVlanIdMin);
  return text;
}

// ---------------------------------------------------------------------------
// CFrameSetup

CFrameSetup::CFrameSetup(QWidget* parent)
    : QDialog(parent, Qt::Widget),
      m_cbProtocolFormat(WithId(new QComboBox(this), kProtocolFormatCombo)),
      m_cbProtocolType(WithId(new QComboBox(this), kProtocolTypeCombo)),
      m_chkEnableVlan(WithId(new QCheckBox(QStringLiteral("Enable VLAN"), this), kEnableVlanCheck)),
      m_cbVlanPriority(WithId(new QComboBox(this), kVlanPriorityCombo)),
      m_edVlanId(WithId(new QLineEdit(this), kVlanIdEdit)),
      m_spinVlanId(WithId(new UpDownControl(this), kVlanIdSpin)) {
  // A page, not a window: a dialog asked for no window type becomes one.
  setWindowFlags(Qt::Widget);
  setObjectName(QString::number(kTemplate));

  protocolGroup_ = WithId(new QGroupBox(QStringLiteral(" Protocol "), this), kProtocolGroup);
  vlanGroup_ = WithId(new QGroupBox(QStringLiteral(" VLAN"), protocolGroup_), kVlanGroup);
  protocolFormatLabel_ = WithId(new QLabel(QStringLiteral("Protocol Format"), this), kProtocolFormatLabel);
  protocolTypeLabel_ = WithId(new QLabel(QStringLiteral("Protocol Type"), this), kProtocolTypeLabel);
  vlanPriorityLabel_ = WithId(new QLabel(QStringLiteral("VLAN Priority"), this), kVlanPriorityLabel);
  vlanIdLabel_ = WithId(new QLabel(QStringLiteral("VLAN ID"), this), kVlanIdLabel);

  // The VLAN box: the check box above the priority and the VLAN ID with its
  // up-down, which sits flush against its edit.
  auto* idField = new QHBoxLayout;
  idField->setSpacing(0);
  idField->addWidget(m_edVlanId);
  idField->addWidget(m_spinVlanId);
  auto* vlanLayout = new QGridLayout(vlanGroup_);
  vlanLayout->setContentsMargins(14, 10, 14, 12);
  vlanLayout->setHorizontalSpacing(12);
  vlanLayout->setVerticalSpacing(10);
  vlanLayout->addWidget(m_chkEnableVlan, 0, 0, 1, 3);
  vlanLayout->addWidget(vlanPriorityLabel_, 1, 0);
  vlanLayout->addWidget(m_cbVlanPriority, 1, 1);
  vlanLayout->addWidget(vlanIdLabel_, 2, 0);
  // idField has no owner until this call. Adding it hands it to vlanLayout and moves the edit and
  // the up-down from the page into the VLAN box.
  vlanLayout->addLayout(idField, 2, 1);
  // The empty third column and fourth row take up the spare room, which keeps the controls
  // together at the top left.
  vlanLayout->setColumnStretch(2, 1);
  vlanLayout->setRowStretch(3, 1);

  auto* protocolLayout = new QGridLayout(protocolGroup_);
  protocolLayout->setContentsMargins(14, 14, 14, 14);
  protocolLayout->setHorizontalSpacing(12);
  protocolLayout->setVerticalSpacing(12);
  protocolLayout->addWidget(protocolFormatLabel_, 0, 0);
  protocolLayout->addWidget(m_cbProtocolFormat, 0, 1);
  protocolLayout->addWidget(protocolTypeLabel_, 1, 0);
  protocolLayout->addWidget(m_cbProtocolType, 1, 1);
  protocolLayout->addWidget(vlanGroup_, 2, 0, 1, 3);
  protocolLayout->setColumnStretch(2, 1);
  protocolLayout->setRowStretch(3, 1);
  protocolGroup_->setGeometry(17, 10, 360, 262);

  m_cbProtocolFormat->setFixedWidth(150);
  m_cbProtocolType->setFixedWidth(150);
  m_cbVlanPriority->setFixedWidth(60);
  m_edVlanId->setFixedSize(60, 25);
  m_spinVlanId->setFixedSize(m_spinVlanId->sizeHint());
  for (QComboBox* combo : {m_cbProtocolFormat, m_cbProtocolType, m_cbVlanPriority}) combo->setFixedHeight(25);
  LineUpLabels();

  // Initialisation.
  m_spinVlanId->SetBuddy(m_edVlanId);
  // Setting the range does not read the edit. The position stays 0 until the first step, which
  // takes the "10" set below from the text and goes on from there.
  m_spinVlanId->SetRange(kVlanIdMin, kVlanIdMax);
  m_edVlanId->setText(QStringLiteral("10"));
  m_cbProtocolFormat->addItems({QStringLiteral("EthernetII"), QStringLiteral("IEEE 802.1Q")});
  m_cbProtocolType->addItems({QStringLiteral("None-0xFFFF"), QStringLiteral("IPv4-0x0800")});
  for (int priority = 0; priority <= 7; ++priority) m_cbVlanPriority->addItem(QString::number(priority));
  m_cbProtocolFormat->setCurrentIndex(0);
  m_cbProtocolType->setCurrentIndex(0);
  m_cbVlanPriority->setCurrentIndex(1);
  // The format follows from the VLAN box; the user never picks it.
  m_cbProtocolFormat->setEnabled(false);
  m_chkEnableVlan->setChecked(false);
  // Same state as OnEnableVlan gives for an unchecked box, but without raising vlanChanged during
  // construction.
  for (QWidget* vlanField : {static_cast<QWidget*>(m_cbVlanPriority), static_cast<QWidget*>(m_edVlanId),
                             static_cast<QWidget*>(m_spinVlanId)})
    vlanField->setEnabled(false);

  // clicked is raised by the user's click and not by setChecked, so code that sets the box has to
  // call OnEnableVlan itself.
  connect(m_chkEnableVlan, &QCheckBox::clicked, this, [this] { OnEnableVlan(); });
  m_edVlanId->installEventFilter(this);
  // An explicit hide keeps this child widget from appearing along with its parent; it must be
  // shown on purpose.
  hide();
}

CFrameSetup::~CFrameSetup() = default;

void CFrameSetup::LineUpLabels() {
  // The VLAN box's labels stand 15 pixels further in than the protocol
  // box's.
  constexpr int kVlanIndent = 15;
  // A label's size hint is never below its smallest size: measured without.
  protocolFormatLabel_->setMinimumWidth(0);
  // Only the format and priority labels ever get a minimum width, one in each grid's label column,
  // and that is enough to widen the column. The other two labels therefore need no reset.
  vlanPriorityLabel_->setMinimumWidth(0);
  // With hints of 90 and 80 in the outer box and 70 and 50 in the VLAN box, the widest is max(90,
  // 80, 85, 65) = 90. The outer column becomes 90 and the inner one 75, so both end at the same x.
  const int labelWidth = std::max({protocolFormatLabel_->sizeHint().width(), protocolTypeLabel_->sizeHint().width(),
                                   vlanPriorityLabel_->sizeHint().width() + kVlanIndent,
                                   vlanIdLabel_->sizeHint().width() + kVlanIndent});
  protocolFormatLabel_->setMinimumWidth(labelWidth);
  vlanPriorityLabel_->setMinimumWidth(labelWidth - kVlanIndent);
}

void CFrameSetup::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // After a language switch: its texts are set and its faces in use by now,
  // as they are at a start in the language.
  const bool built = vlanIdLabel_ != nullptr;
  // Change events can arrive while the constructor is still running. vlanIdLabel_ is the last of
  // the four labels to be created, so once it is set LineUpLabels can use them all.
  if (built && (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange)) LineUpLabels();
}

void CFrameSetup::OnEnableVlan() {
  const bool enabled = m_chkEnableVlan->isChecked();
  for (QWidget* vlanField : {static_cast<QWidget*>(m_cbVlanPriority), static_cast<QWidget*>(m_edVlanId),
                             static_cast<QWidget*>(m_spinVlanId)})
    vlanField->setEnabled(enabled);
  // Raised after the fields are switched, so listeners find the page in its new state. The
  // priority and ID texts are kept while the fields are disabled.
  emit vlanChanged(enabled);
}

void CFrameSetup::OnKillFocusVlanId() {
  const QString clamped = ClampVlanIdText(m_edVlanId->text());
  // setText moves the cursor and clears the undo history even for equal text, so it runs only when
  // the text was corrected.
  if (clamped != m_edVlanId->text()) m_edVlanId->setText(clamped);
}

// These readers return what the controls show whether or not VLAN is enabled; check IsVlanEnabled
// before using the priority or the ID.
bool CFrameSetup::IsVlanEnabled() const { return m_chkEnableVlan->isChecked(); }
QString CFrameSetup::ProtocolFormatText() const { return m_cbProtocolFormat->currentText(); }
QString CFrameSetup::ProtocolTypeText() const { return m_cbProtocolType->currentText(); }
QString CFrameSetup::VlanPriorityText() const { return m_cbVlanPriority->currentText(); }
QString CFrameSetup::VlanIdText() const { return m_edVlanId->text(); }

bool CFrameSetup::eventFilter(QObject* watched, QEvent* event) {
  // The event is passed on afterwards, since the edit still has to handle its own loss of focus.
  if (watched == m_edVlanId && event->type() == QEvent::FocusOut) OnKillFocusVlanId();
  return QDialog::eventFilter(watched, event);
}

void CFrameSetup::keyPressEvent(QKeyEvent* event) {
  // QDialog turns Escape into reject(), which would hide the page, so the key is offered to
  // SwallowDialogCloseKey first.
  if (!SwallowDialogCloseKey(event)) QDialog::keyPressEvent(event);
}
