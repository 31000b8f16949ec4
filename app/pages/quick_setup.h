// The quick setup dialog: speed, duplex, flow control, payload and
// auto-negotiation for Port A, Port B or both rows of the port grid in one
// step. It sends nothing to the tester; the main window's Apply does that
// from the grid.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class PortCug;

class CQuickSetup : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 224;
  static constexpr int kSelectBothButton = 1120;
  static constexpr int kClearButton = 1026;
  static constexpr int kAliasEdit = 1121;
  static constexpr int kSpeedCombo = 1036;
  static constexpr int kDuplexCombo = 1037;
  static constexpr int kFlowControlCombo = 1038;
  static constexpr int kPayloadCombo = 1039;
  static constexpr int kAutoNegotiateCombo = 1040;
  static constexpr int kPortACheck = 1129;
  static constexpr int kPortBCheck = 1130;
  static constexpr int kApplyButton = 1127;
  static constexpr int kCloseButton = 1128;
  static constexpr int kPortGroup = 1399;
  static constexpr int kAliasLabel = 1393;
  // Labels of the speed, duplex, flow control, payload and auto-negotiation rows.
  static constexpr std::array<int, 5> kRowLabels = {1394, 1395, 1396, 1397, 1398};
  // The module check boxes: created, hidden, read by nothing.
  static constexpr std::array<int, 10> kModuleChecks = {1124, 1030, 1125, 1031, 1126, 1032, 1029, 1034, 1033, 1035};
  static constexpr int kSelectBothBitmap = 197;
  static constexpr int kClearBitmap = 199;

  // A top-level dialog owned by `parent` (the main window). It stays usable
  // while the main window is disabled, and Close enables the main window again.
  explicit CQuickSetup(QWidget* parent = nullptr);

  // The grid that Apply writes into; nullptr: Apply writes nothing.
  void SetPortGrid(PortCug* grid);
  PortCug* PortGrid() const;

  // Puts back the choices of a new dialog; run once by the constructor.
  void OnInitDialog();

  QComboBox* SpeedCombo() const { return speed_; }
  QComboBox* DuplexCombo() const { return duplex_; }
  QComboBox* FlowControlCombo() const { return flowControl_; }
  QComboBox* PayloadCombo() const { return payload_; }
  QComboBox* AutoNegotiateCombo() const { return autoNegotiate_; }
  QCheckBox* PortACheck() const { return portA_; }
  QCheckBox* PortBCheck() const { return portB_; }

  // Replaces the Speed list; the first speed becomes the selection.
  void SetSpeedList(const QStringList& speeds);

  bool ApplyToPortA() const { return applyToPortA_; }
  bool ApplyToPortB() const { return applyToPortB_; }

  // The buttons' and boxes' handlers.
  void OnSelChangeSpeed();
  void OnClickedSelectBoth();
  void OnClickedClear();
  void OnClickedApply();
  void OnClickedClose();

 protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointer<PortCug> grid_;
  QGroupBox* portGroup_;
  QLineEdit* alias_;
  QLabel* aliasLabel_;
  std::array<QLabel*, 5> rowLabels_{};
  QComboBox* speed_;
  QComboBox* duplex_;
  QComboBox* flowControl_;
  QComboBox* payload_;
  QComboBox* autoNegotiate_;
  QGroupBox* selectionGroup_;
  QToolButton* selectBoth_;
  QToolButton* clear_;
  std::array<QCheckBox*, 10> moduleChecks_{};
  QCheckBox* portA_;
  QCheckBox* portB_;
  QPushButton* apply_;
  QPushButton* close_;
  bool applyToPortA_ = false;
  bool applyToPortB_ = false;

 protected:
  // Opens centred on the main window.
  void showEvent(QShowEvent* event) override;
};
