// The test configuration view: the eight test parameter pages under a tab
// control, the traffic direction of Port A and Port B and the picture of the
// tester model.
#pragma once

#include <QDialog>

#include <array>

class CPictureCtrlT;
class QGroupBox;
class QRadioButton;
class QTabBar;

// A test parameter page. The pages' controls arrive with the test pages
// themselves; the host only shows, hides and places them.
class CTestPageBase : public QDialog {
  Q_OBJECT
 public:
  CTestPageBase(int templateId, QWidget* parent);
  int TemplateId() const { return templateId_; }

 private:
  int templateId_;
};

#define ORVIX_TEST_PAGE(Class, Id)                                      \
  class Class : public CTestPageBase {                                  \
   public:                                                              \
    static constexpr int kTemplate = Id;                                \
    explicit Class(QWidget* parent = nullptr) : CTestPageBase(Id, parent) {} \
  };
ORVIX_TEST_PAGE(CTestPage1, 140)  // Error Filtering
ORVIX_TEST_PAGE(CTestPage2, 141)  // Forwarding
ORVIX_TEST_PAGE(CTestPage3, 155)  // Address Learning
ORVIX_TEST_PAGE(CTestPage4, 156)  // Address Caching
ORVIX_TEST_PAGE(CTestPage5, 142)  // Broadcast Forwarding
ORVIX_TEST_PAGE(CTestPage6, 143)  // Broadcast Latency
ORVIX_TEST_PAGE(CTestPage7, 144)  // Forward Pressure
ORVIX_TEST_PAGE(CTestPage8, 207)  // Congestion Control
#undef ORVIX_TEST_PAGE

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
  static constexpr int kTabCount = 7;

  explicit CTestConfig(QWidget* parent = nullptr);
  ~CTestConfig() override;

  void OnInitDialog();
  // Places the tab control and the seven tabbed pages by the main window's growth.
  void PlaceControls(int growX, int growY);

  // Selects tab `index` (0 to 6) and shows its page, hiding the others.
  void SelectTab(int index);
  int CurrentTab() const;
  // The page of tab `index` (0 to 6), or the Congestion Control page for 7.
  CTestPageBase* PageOfTab(int index) const;
  void HideAllPages();

  void OnDirectionAtoB();
  void OnDirectionBtoA();

  CPictureCtrlT& ModelPicture() { return *modelPicture_; }

  CTestPage1 m_page1;
  CTestPage2 m_page2;
  CTestPage3 m_page3;
  CTestPage4 m_page4;
  CTestPage5 m_page5;
  CTestPage6 m_page6;
  CTestPage7 m_page7;
  CTestPage8 m_page8;

 private:
  void OnSelchangeTab(int index);

  QTabBar* tabs_;
  QGroupBox* sourceGroup_;
  QGroupBox* destinationGroup_;
  std::array<QRadioButton*, 4> radios_{};
  CPictureCtrlT* modelPicture_;
};
