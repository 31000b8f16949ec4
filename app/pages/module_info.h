// The module information dialog: a table of the 18 module slots of a chassis
// with the module name, versions, lock state, serial number and MAC address
// of each. It is filled with the slot names and "n/a" when it is built and
// never written again; no command shows it.
#pragma once

#include <QColor>
#include <QDialog>

class CPictureCtrlT;
class MyCug;
class QFrame;
class QLabel;
class QPushButton;

class CModuleInfo : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 206;
  // Control ids (object names) and bitmaps.
  static constexpr int kGridFrame = 1133;
  static constexpr int kGridPlaceholder = 1134;
  static constexpr int kLiteNote = 1387;
  static constexpr int kLiteIcon = 1388;
  static constexpr int kUpgradeIcon = 1389;
  static constexpr int kUpgradeNote = 1390;
  static constexpr int kCloseButton = 1023;
  static constexpr int kLiteBitmap = 221;
  static constexpr int kUpgradeBitmap = 214;

  // The grid: a row per slot and one empty last row under the top heading.
  enum Column : int {
    kSlotColumn = 0,
    kModuleIconColumn = 1,  // joined with the next under the "Module Name" heading
    kModuleNameColumn = 2,
    kFirmwareColumn = 3,
    kFpgaColumn = 4,
    kPromColumn = 5,
    kHardwareColumn = 6,
    kLockStateColumn = 7,
    kSerialNumberColumn = 8,
    kMacAddressColumn = 9,
  };
  static constexpr int kColumnCount = 10;
  static constexpr int kSlotCount = 18;
  static constexpr int kRowCount = kSlotCount + 1;
  static constexpr QRgb kSlotTextColour = qRgb(50, 50, 50);
  static constexpr QRgb kNotAvailableColour = qRgb(200, 200, 200);
  // Background of rows 1, 3, ..., 17 (the even slot numbers).
  static constexpr QRgb kShadedRowColour = qRgb(208, 230, 250);

  explicit CModuleInfo(QWidget* parent = nullptr);
  ~CModuleInfo() override;

  // Enables the main window (the dialog's parent) and hides the dialog.
  void OnButtonClose();

  MyCug* const m_ModuleGrid;
  CPictureCtrlT* const m_picLiteIcon;
  CPictureCtrlT* const m_picUpgradeIcon;
  QLabel* const m_stLiteNote;
  QLabel* const m_stUpgradeNote;
  QFrame* const m_stGridFrame;
  QPushButton* const m_btnClose;
};
