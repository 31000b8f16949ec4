// The port configuration page: speed, duplex, flow control, payload and
// auto-negotiation of the tester's Port A and Port B, the auto-negotiation
// waiting times and the base MAC address of the test frames.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <array>
#include <vector>

#include "controls.h"
#include "records.h"

class QGroupBox;
class QLabel;
class QFrame;
class QToolButton;

// The port grid: row 0 the column titles, row 1 Port A, row 2 Port B.
//
// Speed locking: a row whose Speed reads "1G" has Duplex "Full" and
// Auto-Negotiate "Auto", both read-only; "100M" and "10M" make them editable
// again and keep their texts; any other Speed text ("10G", "LinkDown") leaves
// them as they are.
// The context in which the port settings' values ("Full", "Off", "Auto",
// "Port A" ...) are translated where they are shown; the program keeps and
// stores them in English.
inline constexpr char kPortValueContext[] = "PortValues";

class PortCug : public MyCug {
  Q_OBJECT
 public:
  enum Column : int { kPortNo = 0, kSpeed = 1, kDuplex = 2, kFlowControl = 3, kPayload = 4, kAutoNegotiate = 5 };
  static constexpr int kRowPortA = 1;
  static constexpr int kRowPortB = 2;

  // Columns of a grid that lists the chassis ports of `PortTable` (row r is
  // entry r - 1).
  enum ChassisColumn : int { kChassisSpeed = 3, kChassisDuplex = 4, kChassisAutoNegotiate = 7 };

  explicit PortCug(QWidget* parent = nullptr);

  // The title of a column of the tester layout in the program's English, as
  // the grid starts and as the workbook keeps it; the language switch
  // writes the chosen language's titles into row 0.
  static QString EnglishColumnTitle(int column);

  // Lays the grid out for `modelText` (the tester model at initialisation).
  void BuildLayout(const QString& modelText);
  // The drop-down list of a cell, items ended by line feeds.
  void SetChoices(int col, long row, const QString& choices);
  QString Choices(int col, long row) const { return QuickGetLabelText(col, row); }

  // The speed that the port's media is set to: the Speed text, or while it
  // reads "LinkDown" the last speed the row showed before.
  QString MediaSpeed(long row) const;

  // A grid that lists chassis ports updates the entries' `Rate` when the
  // user picks a speed; nullptr detaches it.
  void SetPortTable(std::vector<ChassisPortRecord>* portTable) { portTable_ = portTable; }

  bool OnCellTypeNotify(int cellType, int col, long row, long message, const QString& selection) override;

 private:
  void OnItemChanged(QTableWidgetItem* item);
  void ApplySpeedLock(long row);
  void SetLocked(int col, long row, bool locked);
  void OnChassisSpeedSelected(long row, const QString& speed);

  bool testerLayout_ = false;
  bool applyingLock_ = false;
  std::array<QString, 3> lastSpeedSeen_;
  std::array<QString, 3> lastMediaSpeed_;
  std::vector<ChassisPortRecord>* portTable_ = nullptr;
};

// An up-down control attached to a buddy edit whose text is the value: an
// arrow reads the edit, steps the number within the range and writes it back.
class CSpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit CSpinButton(QWidget* parent = nullptr);

  void SetBuddy(QLineEdit* buddy) { buddy_ = buddy; }
  QLineEdit* Buddy() const { return buddy_; }
  void SetRange(int lower, int upper);
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }

  void StepUp() { Step(+1); }
  void StepDown() { Step(-1); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step(int delta);

  QPointer<QLineEdit> buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int lower_ = 0;
  int upper_ = 100;
};

// Characters that may be typed: hexadecimal digits into the base MAC address,
// decimal digits into the waiting times; backspace and code 16 into both.
bool IsBaseMacKey(QChar c);
bool IsWaitTimeKey(QChar c);

class CPortConfig : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 138;
  static constexpr int kGridPlaceholder = 1008;
  static constexpr int kFrame = 1009;
  static constexpr int kMinimumWaitSpin = 1012;
  static constexpr int kMinimumWaitEdit = 1013;
  static constexpr int kTimeoutEdit = 1014;
  static constexpr int kTimeoutSpin = 1019;
  static constexpr int kAutoNegotiationGroup = 1098;
  static constexpr int kMinimumWaitLabel = 1099;
  static constexpr int kTimeoutLabel = 1100;
  static constexpr int kBaseMacGroup = 1316;
  static constexpr int kBaseMacEdit = 1318;
  static constexpr int kBaseMacPrefixLabel = 1319;

  // The base MAC address that a new configuration starts from; the edit's
  // mask keeps its first six groups.
  static constexpr const char* kDefaultBaseMac = "02-5E-C1-21-00-00-00";
  static constexpr int kWaitLimit = 500;

  explicit CPortConfig(QWidget* parent = nullptr);

  // Builds the controls for the tester model known now.
  void OnInitDialog();
  // Places the controls by the main window's growth.
  void PlaceControls(int growX, int growY);

  PortCug& Grid() { return *grid_; }
  QLineEdit* MinimumWaitEdit() const { return minimumWait_; }
  QLineEdit* TimeoutEdit() const { return timeout_; }
  QLineEdit* BaseMacEdit() const { return baseMac_; }
  CSpinButton* MinimumWaitSpin() const { return minimumWaitSpin_; }
  CSpinButton* TimeoutSpin() const { return timeoutSpin_; }

  // The coupling of the two waiting times (also run by the validators before
  // a test reads them).
  void OnChangeTimeout();
  void OnKillFocusMinimumWait();
  void OnKillFocusTimeout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Gives the waiting-time labels the room their texts need.
  void FitLabels();

  bool fitting_ = false;
  PortCug* grid_;
  QFrame* frame_;
  QGroupBox* autoNegotiationGroup_;
  QLineEdit* minimumWait_;
  QLineEdit* timeout_;
  CSpinButton* minimumWaitSpin_;
  CSpinButton* timeoutSpin_;
  QLabel* minimumWaitLabel_;
  QLabel* timeoutLabel_;
  QGroupBox* baseMacGroup_;
  QLineEdit* baseMac_;
  QLabel* baseMacPrefix_;
};
