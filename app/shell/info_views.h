// The start view, the information views and dialogs, the report folder dialog
// and the prompt shown at start-up when no tester answers.
//
// Each window is created once by the main window (its parent) and stays
// hidden until the main window shows it. Every control carries its id as its
// `objectName` (decimal text, e.g. "1380"), so that callers and tests find it
// with `findChild<T*>("1380")`; the id constants below name the same numbers.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>

#include "controls.h"

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;

// Rows of the information grids of `CSystem` and `CAbout`.
namespace InfoRow {
enum : int {
  Model = 0,
  Agent = 1,
  SerialNumber = 2,
  MacAddress = 3,
  PcbVersion = 4,
  HardwareVersion = 5,
  FirmwareVersion = 6,
  ApiVersion = 7,
  ManufactureDate = 8,
};
}  // namespace InfoRow

inline constexpr int kInfoRowCount = 9;
inline constexpr int kInfoSideHeadingWidth = 145;
inline constexpr int kInfoRowHeight = 23;
inline constexpr int kInfoFontPixelSize = 15;

// The side heading of an information grid row in the current string table;
// empty for a row outside the grid.
QString InfoGridHeading(int row);
// The same heading in the program's English, whatever the language: the
// workbook keeps it so.
QString EnglishInfoGridHeading(int row);

// The program's dialog font: "Arial" (or a metric twin) at `pixelSize`.
QFont ArialFont(int pixelSize, bool bold = false);

// ---------------------------------------------------------------------------
// CMainView: the start view shown when the root of the navigation tree is
// selected.
class CMainView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 136;
  static constexpr int kLogoId = 1003;
  static constexpr int kTitleBannerId = 1079;
  static constexpr int kChassisBannerId = 1106;
  static constexpr int kRfcTextId = 1078;
  static constexpr int kLogoBitmap = 138;
  static constexpr int kTitleBannerBitmap = 137;
  static constexpr int kChassisBannerBitmap = 176;
  static constexpr QRgb kBackground = qRgb(196, 196, 196);

  explicit CMainView(QWidget* parent);

  // Places the banners, the text and the logo for the main window's growth
  // beyond its base size (GX, GY).
  void PlaceControls(int growX, int growY);

  CPictureCtrlT m_logo;

 private:
  CPictureCtrlT* titleBanner_;
  CPictureCtrlT* chassisBanner_;
  QLabel* rfcText_;
};

// ---------------------------------------------------------------------------
// CSystem: the System Information view, a grid of the tester's facts.
class CSystem : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 137;
  static constexpr int kFrameId = 1005;
  static constexpr int kGridId = 1006;
  static constexpr int kValueColumnWidth = 150;

  explicit CSystem(QWidget* parent);

  // Re-applies the side headings from the current string table.
  void RelabelHeadings();
  // The value column; a row outside the grid is ignored (reads empty).
  void SetValue(int row, const QString& value);
  QString Value(int row) const;

  MyCug m_grid;
};

// ---------------------------------------------------------------------------
// CAbout: a second copy of the tester's facts with the version texts.
class CAbout : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 154;
  static constexpr int kVersionLabelId = 1048;
  static constexpr int kNoticeLine1Id = 1049;
  static constexpr int kNoticeLine2Id = 1050;
  static constexpr int kPlaceHolderId = 1051;
  static constexpr int kGridId = kPlaceHolderId;
  static constexpr int kFrameId = 1052;
  static constexpr int kSystemGroupId = 1053;
  static constexpr int kIconId = 1072;
  static constexpr int kVersionGroupId = 1074;
  static constexpr int kValueColumnWidth = 135;

  explicit CAbout(QWidget* parent);

  void RelabelHeadings();
  void SetValue(int row, const QString& value);
  QString Value(int row) const;

  void SetVersionText(const QString& text);
  QString VersionText() const;

  MyCug m_grid;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* icon_;
  QLabel* versionLabel_;
};

// ---------------------------------------------------------------------------
// CSystemRequirement: the system requirements with a grid of tester models
// and the versions they need.
class CSystemRequirement : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 214;
  static constexpr int kOkId = 1023;
  static constexpr int kTextId = 1320;
  static constexpr int kFrameId = 1321;
  static constexpr int kPlaceHolderId = 1322;
  static constexpr int kGridId = kPlaceHolderId;
  static constexpr int kChassisVersionId = 1379;
  static constexpr QRgb kHeadingColour = qRgb(231, 121, 148);
  static constexpr QRgb kModelColour = qRgb(181, 203, 231);

  explicit CSystemRequirement(QWidget* parent);

  // Button 1023.
  void OnOK();

  MyCug m_grid;

 protected:
  // Opens centred on the main window.
  void showEvent(QShowEvent* event) override;
};

// ---------------------------------------------------------------------------
// CAutoSavePath: chooses the folder of the automatic reports
// (`AppState.reportFolder`, always ending with "/").
class CAutoSavePath : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 205;
  static constexpr int kPathEditId = 1013;
  static constexpr int kChangeId = 1023;
  static constexpr int kApplyId = 1034;
  static constexpr int kCancelId = 1064;
  static constexpr int kPromptTextId = 1151;
  static constexpr int kPathLabelId = 1152;
  static constexpr int kAppliedMessage = 3207;

  // Asks the user for a folder; an empty result means "cancelled".
  using FolderChooser = std::function<QString(QWidget* owner)>;

  // Sets `AppState.reportFolder` to the default folder and shows it.
  explicit CAutoSavePath(QWidget* parent);

  // Replaces the folder browser; an empty chooser restores it.
  void SetFolderChooser(FolderChooser chooser);

  // The program's folder + "/Report/", or the documents folder +
  // "/Orvix-2889/Report/" when the program's folder is not writable.
  static QString DefaultReportFolder();
  static QString DefaultReportFolderFor(const QString& programFolder,
                                        const QString& documentsFolder);
  // A chosen folder as the report writer needs it: absolute and with one
  // trailing "/" (the root stays "/"); empty stays empty.
  static QString NormaliseChosenFolder(const QString& chosen);
  // Creates `folder` with its parents when missing; false, with a reason in
  // `error`, when it cannot be created or written.
  static bool EnsureFolder(const QString& folder, QString* error);

  // Where the folder browser of "Change" opens: the folder the dialog shows
  // (the choice not yet applied, else the report folder), or the nearest
  // existing folder above it.
  QString ChooserStartFolder() const;

  void OnChange();  // button 1023
  void OnApply();   // button 1034
  void OnCancel();  // button 1064, the close box and Escape

  QLineEdit m_pathEdit;

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  FolderChooser chooser_;

 protected:
  // Opens centred on the main window.
  void showEvent(QShowEvent* event) override;
};

// ---------------------------------------------------------------------------
// CDisDetect_Msg: asks at start-up, when no tester answers, whether to run in
// the demonstration mode. Not modal: the main window shows it and runs the
// event loop until `AppState.startupAnswered` is set.
class CDisDetect_Msg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplateId = 218;
  static constexpr int kQuestionId = 1380;
  static constexpr int kHintId = 1381;
  static constexpr int kYesId = 1382;
  static constexpr int kNoId = 1383;
  static constexpr int kInstallHelpId = 1384;

  explicit CDisDetect_Msg(QWidget* parent);

  void OnYes();          // demonstration mode
  void OnNo();           // leave
  void OnInstallHelp();  // leave, after telling how to set up packet capture

  // The instructions that `OnInstallHelp` shows for the program at
  // `programPath`.
  static QString InstallHelpText(const QString& programPath);
  // The command that grants the program at `programPath` its capture rights,
  // as the install help and System Requirements give it.
  static QString CaptureRightsCommand(const QString& programPath);

 public slots:
  // Escape must not answer the prompt.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Answer(bool exitChosen);
};
