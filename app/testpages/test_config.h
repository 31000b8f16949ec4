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

// The pages until each gets its own controls: the page base with the
// page's template and its range ceilings (one per class, program-wide; only
// the clamp of the ceiling's "Stopping at" field changes it).
#define ORVIX_TEST_PAGE(Class, Id)                                  \
  class Class : public CTestPageBase {                              \
   public:                                                          \
    static constexpr int kTemplate = Id;                            \
    explicit Class(QWidget* parent = nullptr) : CTestPageBase(Id, parent) {} \
  };
ORVIX_TEST_PAGE(CTestPage3, 155)  // Address Learning
ORVIX_TEST_PAGE(CTestPage4, 156)  // Address Caching
#undef ORVIX_TEST_PAGE

// Error Filtering.
class CTestPage1 : public CTestPageBase {
 public:
  static constexpr int kTemplate = 140;
  static inline double s_maxLoad = kMaxLoadPercent;
  explicit CTestPage1(QWidget* parent = nullptr) : CTestPageBase(kTemplate, parent) {}
};

// The pages with a frame size range, without and with loads.
#define ORVIX_RANGE_TEST_PAGE(Class, Id, SizeCeiling)                   \
  class Class : public CTestPageBase {                                  \
   public:                                                              \
    static constexpr int kTemplate = Id;                                \
    static inline std::int32_t s_maxFrameSize = SizeCeiling;            \
    explicit Class(QWidget* parent = nullptr) : CTestPageBase(Id, parent) {} \
  };
ORVIX_RANGE_TEST_PAGE(CTestPage6, 143, 1518)  // Broadcast Latency
ORVIX_RANGE_TEST_PAGE(CTestPage7, 144, 1518)  // Forward Pressure
#undef ORVIX_RANGE_TEST_PAGE

#define ORVIX_LOAD_RANGE_TEST_PAGE(Class, Id, SizeCeiling)              \
  class Class : public CTestPageBase {                                  \
   public:                                                              \
    static constexpr int kTemplate = Id;                                \
    static inline double s_maxLoad = kMaxLoadPercent;            \
    static inline std::int32_t s_maxFrameSize = SizeCeiling;            \
    explicit Class(QWidget* parent = nullptr) : CTestPageBase(Id, parent) {} \
  };
ORVIX_LOAD_RANGE_TEST_PAGE(CTestPage2, 141, 1518)  // Forwarding
ORVIX_LOAD_RANGE_TEST_PAGE(CTestPage5, 142, 1518)  // Broadcast Forwarding
ORVIX_LOAD_RANGE_TEST_PAGE(CTestPage8, 207, 100)   // Congestion Control
#undef ORVIX_LOAD_RANGE_TEST_PAGE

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
  // Places the tab bar and the seven tabbed pages by the main window's growth.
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
  void SetPairRecords(MainDialogRecords* records) { records_ = records; }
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
