// The frame setup page: protocol format and type of the generated frames and
// whether they carry an IEEE 802.1Q VLAN tag, with its priority and VLAN ID.
//
// The page keeps its values only in its controls; the runner, the report
// writers and the configuration store read and write the controls directly
// (found by the public members or by their ids as object names).
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

// ---------------------------------------------------------------------------
// Up-down control

// An up-down control bound to a buddy edit. The arrows (and the Up and Down
// keys typed into the buddy) read the buddy's text as a whole number, step it
// by one, keep it within the range and write it back in decimal. Text typed
// into the buddy is never corrected: the range binds the arrows only.
class UpDownControl : public QWidget {
  Q_OBJECT
 public:
  explicit UpDownControl(QWidget* parent = nullptr);

  void SetBuddy(QLineEdit* buddy);
  QLineEdit* GetBuddy() const { return buddy_; }
  // A range given upside down is put the right way round.
  void SetRange(int lower, int upper);
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  int Position() const { return position_; }

  // One arrow click: +1 up, -1 down. A buddy text that is not a whole number
  // steps from the last position the control wrote or read.
  void Step(int delta);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void stepped(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  QLineEdit* buddy_ = nullptr;
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
};

// ---------------------------------------------------------------------------
// VLAN rules

// The bounds of the Error Filtering page's Over Size for frames without and
// with the four bytes of the VLAN tag.
struct OverSizeBounds {
  int minimum;
  int maximum;
  friend bool operator==(const OverSizeBounds&, const OverSizeBounds&) = default;
};
inline constexpr OverSizeBounds kOverSizeBoundsUntagged{1519, 16100};
inline constexpr OverSizeBounds kOverSizeBoundsTagged{1523, 16104};
OverSizeBounds OverSizeBoundsForVlan(bool vlanEnabled);

// The Over Size text after the VLAN box changed. Enabling VLAN raises a value
// below 1523 to "1523"; disabling it lowers a value above 16100 to "16100";
// every other text stays as it is. The text is read as a whole number from
// its start (text that is not a number reads as 0).
QString AdjustOverSizeForVlan(const QString& overSizeText, bool vlanEnabled);

// The VLAN ID text after its edit lost the focus: read as a real number from
// its start (text that is not a number reads as 0), above 4095 it becomes
// "4095", below 0 it becomes "0"; otherwise it stays as typed ("10.5", "abc").
QString ClampVlanIdText(const QString& text);

// ---------------------------------------------------------------------------
// CFrameSetup

class CFrameSetup : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 146;
  // Control ids (object names).
  static constexpr int kProtocolGroup = 1153;
  static constexpr int kProtocolFormatLabel = 1154;
  static constexpr int kProtocolTypeLabel = 1155;
  static constexpr int kVlanGroup = 1156;
  static constexpr int kVlanPriorityLabel = 1157;
  static constexpr int kVlanIdLabel = 1158;
  static constexpr int kProtocolFormatCombo = 1036;
  static constexpr int kProtocolTypeCombo = 1037;
  static constexpr int kVlanPriorityCombo = 1038;
  static constexpr int kEnableVlanCheck = 1159;
  static constexpr int kVlanIdEdit = 1013;
  static constexpr int kVlanIdSpin = 1012;

  static constexpr int kVlanIdMin = 0;
  static constexpr int kVlanIdMax = 4095;

  explicit CFrameSetup(QWidget* parent = nullptr);
  ~CFrameSetup() override;

  // The "Enable VLAN" box was clicked (the configuration store calls it too
  // after it set the box): enables or disables the priority, the VLAN ID and
  // its up-down, then raises `vlanChanged` so that the Error Filtering page
  // moves its Over Size (`AdjustOverSizeForVlan`, `OverSizeBoundsForVlan`).
  void OnEnableVlan();
  // The VLAN ID edit lost the focus (the runner calls it too before a run
  // when VLAN is enabled): applies `ClampVlanIdText`.
  void OnKillFocusVlanId();

  bool IsVlanEnabled() const;
  QString ProtocolFormatText() const;
  QString ProtocolTypeText() const;
  QString VlanPriorityText() const;
  QString VlanIdText() const;

  // The controls, in the order the page binds them.
  QComboBox* const m_cbProtocolFormat;
  QComboBox* const m_cbProtocolType;
  QCheckBox* const m_chkEnableVlan;
  QComboBox* const m_cbVlanPriority;
  QLineEdit* const m_edVlanId;
  UpDownControl* const m_spinVlanId;

 signals:
  // Raised by every `OnEnableVlan` with the state of the box.
  void vlanChanged(bool enabled);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Enter and Escape never close the page.
  void keyPressEvent(QKeyEvent* event) override;
  // The labels line up again for the texts of the language.
  void changeEvent(QEvent* event) override;

 private:
  // The labels of the protocol box and of the VLAN box line up, measured in
  // the texts and faces they show now.
  void LineUpLabels();

  QGroupBox* protocolGroup_ = nullptr;
  QGroupBox* vlanGroup_ = nullptr;
  QLabel* protocolFormatLabel_ = nullptr;
  QLabel* protocolTypeLabel_ = nullptr;
  QLabel* vlanPriorityLabel_ = nullptr;
  QLabel* vlanIdLabel_ = nullptr;
};
