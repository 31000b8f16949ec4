// The port configuration page: speed, duplex, flow control, payload and
// auto-negotiation of the tester's Port A and Port B, the auto-negotiation
// waiting times and the base MAC address of the test frames.
#pragma once

#include <QDialog>

#include "controls.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QFrame;

// The port grid: row 0 the column titles, row 1 Port A, row 2 Port B.
class PortCug : public MyCug {
  Q_OBJECT
 public:
  enum Column : int { kPortNo = 0, kSpeed = 1, kDuplex = 2, kFlowControl = 3, kPayload = 4, kAutoNegotiate = 5 };
  static constexpr int kRowPortA = 1;
  static constexpr int kRowPortB = 2;

  explicit PortCug(QWidget* parent = nullptr);

  // Lays the grid out for `modelText` (the tester model at initialisation).
  void BuildLayout(const QString& modelText);
  // The drop-down list of a cell, items ended by line feeds.
  void SetChoices(int col, long row, const QString& choices);
  QString Choices(int col, long row) const { return QuickGetLabelText(col, row); }
};

class CPortConfig : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 138;
  static constexpr int kGridPlaceholder = 1008;
  static constexpr int kFrame = 1009;
  static constexpr int kAutoNegotiationGroup = 1098;
  static constexpr int kMinimumWaitEdit = 1013;
  static constexpr int kTimeoutEdit = 1014;
  static constexpr int kMinimumWaitLabel = 1099;
  static constexpr int kTimeoutLabel = 1100;
  static constexpr int kBaseMacGroup = 1316;
  static constexpr int kBaseMacEdit = 1318;

  explicit CPortConfig(QWidget* parent = nullptr);

  // Builds the controls for the tester model known now.
  void OnInitDialog();
  // Places the controls by the main window's growth.
  void PlaceControls(int growX, int growY);

  PortCug& Grid() { return *grid_; }

 private:
  PortCug* grid_;
  QFrame* frame_;
  QGroupBox* autoNegotiationGroup_;
  QLineEdit* minimumWait_;
  QLineEdit* timeout_;
  QLabel* minimumWaitLabel_;
  QLabel* timeoutLabel_;
  QGroupBox* baseMacGroup_;
  QLineEdit* baseMac_;
};
