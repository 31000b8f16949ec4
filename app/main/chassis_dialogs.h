// The dialogs of the chassis road: connecting to a chassis server, the
// choice between opening and creating a chassis configuration, the port
// reservation and the port remapping. Each is a member of the main window,
// created hidden; they reach the main window's records, the test pages and
// its status line through a `ChassisContext`.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "chassis_link.h"
#include "records.h"
#include "xml_document.h"

class CTestConfig;
class CReServe;
class CReMapping;
class CSelectConfig;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// The program-wide state of the reservation.
struct ReservationState {
  LockPortMasks masks;
  std::int32_t selectedPortCount = 0;
  std::array<std::int32_t, chassis::kGroupCount> modelSelectedCounts{};
  std::array<bool, chassis::kGroupCount> modelGroupSelected{};
  bool liteLegendShown = false;
  QString alMonitorText;
  QString acMonitorText;
  // Of the configuration last opened.
  std::array<std::vector<PortEntry>, 2> loadedMonitorPorts;  // Address Learning, Address Caching
  std::vector<PortEntry> keptPorts;
};
ReservationState& reservationState();

// `AppState.reserveFlags`, by name.
namespace ReserveSwitch {
enum : int { ExistingConfigLoaded = 0, NoReservationYet = 1, OpeningConfig = 2 };
}  // namespace ReserveSwitch

// What the chassis dialogs use of the main window.
struct ChassisContext {
  MainDialogRecords* records = nullptr;
  CTestConfig* testConfig = nullptr;
  QWidget* mainWindow = nullptr;
  CReServe* reserve = nullptr;
  CReMapping* remap = nullptr;
  CSelectConfig* select = nullptr;
  // Shows `text` in the status line while the progress bar steps for `seconds`.
  std::function<void(int seconds, const QString& text)> timedProgress;
  std::function<void()> refreshPortGrid;
  // Tester name into row 0, DUT name into row 1 of the DUT information grid.
  std::function<void(const QString& tester, const QString& dut)> writeDutNames;
  std::function<void(const QString& baseMac)> applyBaseMac;
  // A line in the program's log.
  std::function<void(const QString& line)> log;
  // The "Test_Config" and "Frame_Setup" elements of an opened configuration
  // into the pages; the document's cursor is among the root's children.
  std::function<void(XmlDocument& doc)> applyTestSettings;
  // Seconds of the lock poll and its pauses, in milliseconds (1000 unless tests shorten them).
  int pollSecondMs = 1000;
};

// The opened configuration's port settings, pairs and monitor ports into
// the port table, the test pages and `TestPairLists`.
void ApplyLoadedConfiguration(ChassisContext& context);

// Shows a chassis dialog centred on its owner window (on the screen when the
// owner is not shown yet) and above it.
void ShowCentred(QDialog& dialog);

// ---------------------------------------------------------------------------

class CConnectServer : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 174;
  enum : int { kLocalhost = 1011, kRemoteHost = 1012, kAddress = 1036, kConnect = 1093, kCancel = 1094 };

  explicit CConnectServer(QWidget* parent = nullptr);
  void OnInitDialog();
  void OnLocalhost();
  void OnRemoteHost();
  void OnEditChangeAddress(const QString& text);
  void OnConnect();
  void OnCancel();

  QRadioButton* localhost_;
  QRadioButton* remoteHost_;
  QComboBox* address_;

  // Shows and hides the wait dialog around a connect (the main window's).
  std::function<void(bool show)> waitDialog;
  // Asks the main window to close without its question.
  std::function<void()> quitProgram;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// ---------------------------------------------------------------------------

class CReServe : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 202;
  enum : int {
    kTree = 1000, kExpand = 1118, kCollapse = 1119, kSelectAll = 1120, kClearAll = 1026,
    kTesterName = 1121, kDutName = 1122, kSelectedCount = 1123, kOk = 1127, kCancel = 1128,
    kBlockedText = 1386, kLiteText = 1387, kBlockedPicture = 1385, kLitePicture = 1388,
  };
  // Tree states: unchecked, checked, blocked, lite.
  enum TreeState : int { kUnchecked = 0, kChecked = 1, kBlocked = 2, kLite = 3 };

  explicit CReServe(QWidget* parent = nullptr);
  void SetContext(ChassisContext* context) { context_ = context; }

  void FillPortTree();
  void OnPortClicked(QTreeWidgetItem* item);
  void OnSelectAll();
  void OnClearAll();
  void OnGroupCheck(int group);
  void OnExpandAll();
  void OnCollapseAll();
  void OnOkButton();
  void OnCancelButton();

  // The port items of the newest fill.
  std::vector<QTreeWidgetItem*> PortItems() const;
  static int StateOf(const QTreeWidgetItem* item);
  QTreeWidget* Tree() const { return tree_; }
  QCheckBox* GroupCheck(int group) const { return groups_[std::size_t(group)]; }
  QPushButton* OkButton() const { return ok_; }
  bool LockSucceeded() const { return job_ && job_->succeeded; }
  int Count() const { return count_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetItemState(QTreeWidgetItem* item, int state);
  // Applies a checked or unchecked item to masks and marks.
  void ApplyItemCheck(QTreeWidgetItem* item);
  void SetSelectedMarks(int board, int port, bool selected);
  void ShowSelectedCount(int count);
  void SyncGroupChecks();
  void LayoutLegend(bool lite);
  // The tree's texts in the current language (its items keep their numbers
  // and model names).
  void RelabelTree();
  static QString PortItemText(const QTreeWidgetItem* item);
  bool InReservationList(int board, int port) const;
  void FillTestPages();

  ChassisContext* context_ = nullptr;
  int count_ = 0;
  std::shared_ptr<chassis::LockJob> job_;
  QTreeWidgetItem* chassisItem_ = nullptr;
  QTreeWidget* tree_;
  std::array<QCheckBox*, chassis::kGroupCount> groups_{};
  QLineEdit* testerName_;
  QLineEdit* dutName_;
  QLineEdit* selectedCount_;
  QLabel* blockedPicture_;
  QLabel* blockedText_;
  QLabel* litePicture_;
  QLabel* liteText_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// ---------------------------------------------------------------------------

class CReMapping : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 201;
  enum : int {
    kPicture = 1109, kBack = 1110, kYes = 1111, kMode = 1112, kRemapPorts = 1113, kCandidates = 1114,
    kMap = 1115, kUnmap = 1116, kOk = 1117, kResults = 1058,
  };

  explicit CReMapping(QWidget* parent = nullptr);
  void SetContext(ChassisContext* context) { context_ = context; }

  void ResetMapping();
  void OnBack();
  void OnYes();
  void OnModeChanged(int index);
  void OnRemapPortSelected();
  void OnMapPort();
  void OnUnmapPort();
  void OnOkButton();

  QListWidget* RemapList() const { return remapPorts_; }
  QListWidget* CandidateList() const { return candidates_; }
  QListWidget* ResultList() const { return results_; }
  QComboBox* ModeCombo() const { return mode_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ClearMappingResults();
  void AutoMapPorts();
  void EnableManual(bool enable);
  void SetTaken(const PortEntry& port, bool taken);
  bool Reserved(const ChassisPortRecord& r) const;

  ChassisContext* context_ = nullptr;
  QRadioButton* yes_;
  QRadioButton* back_;
  QComboBox* mode_;
  QListWidget* remapPorts_;
  QListWidget* candidates_;
  QListWidget* results_;
  QPushButton* map_;
  QPushButton* unmap_;
};

// ---------------------------------------------------------------------------

class CSelectConfig : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 194;
  enum : int { kOpen = 1108, kCreate = 1109, kOk = 1023 };

  explicit CSelectConfig(QWidget* parent = nullptr);
  void SetContext(ChassisContext* context) { context_ = context; }

  void OnOK();
  // Opens `path` as the file dialog would have given it.
  void OpenConfiguration(const QString& path);
  void CreateConfiguration();
  // The opened file is taken (it fits the chassis, or its ports were
  // remapped): its names, base MAC address and test settings reach the
  // program only now.
  void AcceptOpenedFile();
  // The opened file is turned down (remapping's Back): its ports, pairs and
  // monitor ports go, and the marks the remapping set.
  void ForgetOpenedFile();
  // The file dialog; tests replace it. Empty: cancelled.
  std::function<QString()> chooseFile;

  QRadioButton* OpenRadio() const { return open_; }
  QRadioButton* CreateRadio() const { return create_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ReleaseEarlierReservation(bool loadedToo);
  bool CheckPortCounts(XmlDocument& doc);
  void ReadPairs(XmlDocument& doc);
  void ReadPorts(XmlDocument& doc);
  void ApplyConfiguration();
  void StartRemapping();

  ChassisContext* context_ = nullptr;
  QRadioButton* open_;
  QRadioButton* create_;
  XmlDocument document_;
  std::vector<PortEntry> configPorts_;
};
