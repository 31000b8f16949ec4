// The test configuration view: the eight test parameter pages under a tab
// bar of seven tabs (the Congestion Control page has none and is never
// shown), the traffic direction of Port A and Port B, the picture of the
// tester model, and a hidden port pair editor that the chassis reservation
// fills.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

#include "page_clamps.h"
#include "pair_building.h"
#include "test_page_base.h"

class CPictureCtrlT;
class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;
struct MainDialogRecords;

#include "test_pages.h"

class CTestConfig : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 139;
  static constexpr int kTabControl = 1009;
  static constexpr int kModelPicture = 1081;
  static constexpr int kSourcePortA = 1011;
  static constexpr int kSourcePortB = 1012;
  static constexpr int kDestinationPortA = 1013;
  static constexpr int kDestinationPortB = 1014;
  static constexpr int kSourceGroup = 1095;
  static constexpr int kDestinationGroup = 1096;
  // The hidden pair editor.
  static constexpr int kPairSourceList = 1055;
  static constexpr int kPairDestinationList = 1056;
  static constexpr int kPairLineList = 1057;
  static constexpr int kPairSourceLabel = 1097;
  static constexpr int kPairDestinationLabel = 1098;
  static constexpr int kPairLineLabel = 1099;
  static constexpr int kAddPairButton = 1023;
  static constexpr int kRemovePairButton = 1024;
  static constexpr int kRemoveAllPairsButton = 1025;
  // "Load Saved Configuration".
  static constexpr int kCmdLoadSavedConfiguration = 32790;
  static constexpr int kTabCount = 7;
  static constexpr int kDefaultModelBitmap = 166;

  explicit CTestConfig(QWidget* parent = nullptr);
  ~CTestConfig() override;

  void OnInitDialog();
  // Places the tab bar and the pages (all eight, though one is never shown)
  // by the main window's growth.
  void PlaceControls(int growX, int growY);

  // Selects tab `index` (0 to 6) and shows its page, hiding the others; the
  // navigation's way in: raises no `tabSelected`.
  void SelectTab(int index);
  int CurrentTab() const;
  // The page of tab `index` (0 to 6), or the Congestion Control page for 7.
  CTestPageBase* PageOfTab(int index) const;
  // The page of page index `index` (0 to 7, `TestPage`); null outside.
  CTestPageBase* PageOfIndex(int index) const;
  void HideAllPages();
  QTabBar* TabBar() const { return tabs_; }

  // Direction: A -> B checks 1011 and 1014 and has the address pages monitor
  // Port B; B -> A checks 1012 and 1013 and has them monitor Port A.
  void OnDirectionAtoB();
  void OnDirectionBtoA();

  // Command 32790: asks the main window to load a saved configuration.
  void OnLoadSavedConfiguration();

  CPictureCtrlT& ModelPicture() { return *modelPicture_; }

  // --- The hidden pair editor ---
  // Where ">" and "<" write: `HostPairList` and the port table of these
  // records. Without records the editor changes nothing.
  // The pages' pair lists and Reserve rules write there too.
  void SetPairRecords(MainDialogRecords* records);
  // What the chassis reservation does: a reserved port joins both port lists.
  void AddReservedPort(const QString& portText);
  void EnablePairRemoval(bool enable);
  void OnSelchangePairSource();
  void OnSelchangePairDestination();
  void OnClickedAddPair();
  void OnClickedRemovePair();
  void OnClickedRemoveAllPairs();

  // --- Members, in declaration order ---
 private:
  QTabBar* tabs_;

 public:
  CTestPage1 m_page1;
  CTestPage2 m_page2;
  CTestPage3 m_page3;
  CTestPage4 m_page4;
  CTestPage5 m_page5;
  CTestPage6 m_page6;
  CTestPage7 m_page7;
  CTestPage8 m_page8;

 signals:
  // The user chose tab `tab` (0 to 6); the main window selects the test's
  // navigation item.
  void tabSelected(int tab);
  void loadSavedConfigurationRequested();

 private:
  void OnSelchangeTab(int index);
  PairListContents ReadPairLists() const;
  void WritePairLists(const PairListContents& lists);
  void UpdateAddPairButton();

  QGroupBox* sourceGroup_;
  QGroupBox* destinationGroup_;
  std::array<QRadioButton*, 4> radios_{};
  CPictureCtrlT* modelPicture_;
  QListWidget* pairSources_;
  QListWidget* pairDestinations_;
  QListWidget* pairLines_;
  std::array<QLabel*, 3> pairLabels_{};
  QPushButton* addPair_;
  QPushButton* removePair_;
  QPushButton* removeAllPairs_;
  QAction* loadSavedAction_;
  MainDialogRecords* records_ = nullptr;
  // The sources and destinations chosen last, kept out of the other list.
  QString hiddenSource_;
  QString hiddenDestination_;
};
