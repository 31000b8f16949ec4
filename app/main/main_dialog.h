// The program's main window and the owner of every other window of the
// program: the navigation tree, the menus and tool bar, the Run/Stop strip,
// the pages shown one at a time, the small dialogs, the status line and the
// tester's connection state.
//
// Every page and dialog is a member created once; nothing is created or
// destroyed while the program runs. Other windows reach the members through
// `g_pMainDlg`.
#pragma once

#include <QMainWindow>

#include <map>
#include <memory>

#include "chassis_dialogs.h"
#include "server_connect.h"
#include "controls.h"
#include "device_link.h"
#include "dut_info.h"
#include "frame_setup.h"
#include "info_views.h"
#include "log.h"
#include "log_window.h"
#include "module_info.h"
#include "options_page.h"
#include "port_config.h"
#include "progress_dialogs.h"
#include "quick_setup.h"
#include "records.h"
#include "run_strip.h"
#include "report_window.h"
#include "stand_in_pages.h"
#include "startup.h"
#include "test_config.h"
#include "xml_document.h"

class AnimatedPicture;
class MainWindowRunHost;
class LanguageResources;
class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class COrvix2889_TestDlg : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kTemplate = 102;

  // Controls of the window, by id.
  enum ControlId : int {
    kNavTree = 1000,
    kHiddenTree = 1102,
    kBottomLine = 1001,
    kTitleLine = 1004,
    kPageTitle = 1002,
    kDemoBadge = 1037,
    kLogoBadge1 = 1039,
    kLogoBadge2 = 1040,
    kIdleIndicator = 1041,
    kRunAnimation = 1042,
    kConnectionFrame = 1043,
    kConnectionLabel = 1044,
    kConnectedIcon = 1045,
    kDisconnectedIcon = 1046,
    kConnectionAnimation = 1047,
    kStatusLine = 1054,
    kDescriptionBox = 1075,
    kDescriptionTitle = 1076,
    kDescriptionText = 1077,
    kClock = 1128,
    kClockLabel = 1129,
    kClockFrame = 1130,
    kClockLine = 1131,
    kProgress = 1092,
    kResetButton = 1023,
    kQuickSetupButton = 1064,
    kDefaultButton = 1066,
    kApplyButton = 1065,
    kStopCounterButton = 1034,
  };

  // The test pictures of the description box, in tab order, then the
  // Congestion Control picture.
  static constexpr int kTestPictureIds[8] = {1107, 1108, 1109, 1110, 1111, 1144, 1112, 1113};

  // Views of the page area (`m_currentView`).
  enum View : int {
    kStartView = 0,
    kSystemView = 1,
    kPortConfigView = 2,
    kTestConfigView = 3,
    kOptionsView = 4,
    kFrameSetupView = 5,
    kReportView = 6,
  };

  // Item data of the navigation tree.
  enum NavItem : int {
    kNavRoot = 0,
    kNavSystem = 1,
    kNavPortConfig = 2,
    kNavTestConfig = 3,
    kNavErrorFiltering = 4,
    kNavForwarding = 5,
    kNavBroadcastForwarding = 6,
    kNavBroadcastLatency = 7,
    kNavForwardPressure = 8,
    kNavAddressLearning = 9,
    kNavAddressCaching = 10,
    kNavFrameSetup = 11,
    kNavReport = 12,
  };

  // Menu and tool bar commands.
  enum Command : int {
    kCmdLoadDefault = 32772,
    kCmdLoadSaved = 32773,
    kCmdSaveConfig = 32774,
    kCmdExit = 32775,
    kCmdEnglish = 32778,
    kCmdChinese = 32779,
    kCmdAbout = 32780,
    kCmdWeb = 32781,
    kCmdReconnect = 32782,
    kCmdLoadConfigButton = 32783,
    kCmdPortConfig = 32785,
    kCmdConfigSetting = 32786,
    kCmdReport = 32787,
    kCmdSaveConfigButton = 32791,
    kCmdSaveReport = 32792,
    kCmdSetReportPath = 32794,
    kCmdModuleInformation = 32795,
    kCmdLatestReport = 32796,
    kCmdReportFolder = 32797,
    kCmdDutInformation = 32798,
    kCmdSystemRequirements = 32799,
    kCmdJapanese = 32800,
  };

  // Window timers by id.
  enum TimerId : int {
    kTimerShowWhenReady = 1,
    kTimerLogoBadges = 2,
    kTimerTrialMonitor = 3,
    kTimerIndicators = 4,
    kTimerChassisDetection = 5,
    kTimerElapsedClock = 6,
  };

  // Results of the modal run.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;

  COrvix2889_TestDlg();
  ~COrvix2889_TestDlg() override;

  // Builds the window and connects the tester (or enters the demonstration
  // mode). False when the window could not be built; the start-up then does
  // not run.
  bool OnInitDialog();
  // Runs the initialisation and then the window until it ends; returns the
  // result given to `EndDialog`.
  int DoModal();
  // Ends the modal run with `result` and hides the window.
  void EndDialog(int result);
  bool IsEnded() const { return ended_; }
  int Result() const { return result_; }

  // Places every control by `AppState.layoutGrowX` and `layoutGrowY`.
  void LayoutControls();
  void RefreshStatusAndCharts();
  // The client area changed to `cx` x `cy` pixels.
  void OnSize(int cx, int cy);
  // Moves the page of `m_currentView` to its place and shows it.
  void OnPaint();

  // --- Navigation, menus and tool bar --------------------------------------
  void BuildNavigationTree();
  void ConnectNavigationTrees();
  void OnTestCheckChanged(QTreeWidgetItem* item);
  void OnNavTreeSelChanged();
  void OnHiddenTreeSelChanged();
  void OnInitMenuPopup(QMenu* popup);
  // The tool-tip of command `id`: the text after the first line feed of its
  // string, the whole string when it has none.
  static QString ToolTipText(int id);
  // The trees of a run: both rebuilt, the compact one shown in place of the
  // navigation tree (whose test check boxes would change a run under way),
  // the Report item selected in both. `false`: the navigation tree again.
  void ShowRunTrees(bool running);
  // Selects the navigation item with `itemData` (the first one).
  void SelectNavItem(int itemData);
  QTreeWidgetItem* FindNavItem(int itemData) const;

  void OnReconnect();
  // What the connection label says while a reconnection is under way.
  static QString ConnectingText();
  bool Reconnecting() const { return reconnecting_; }
  void OnLoadDefaultConfiguration();
  void OnLoadSavedConfiguration();
  void OnSaveConfiguration();
  void OnSaveReport();
  void OnPortConfigButton();
  void OnConfigSettingButton();
  void OnReportButton();
  void OnExit();
  void OnAbout();
  void OnSetReportPath();
  void OnReportFolder();
  void OnLatestReport();
  void OnModuleInformation();
  void OnDutInformation();
  void OnSystemRequirements();
  void OnQuelvarWeb();
  void OnLanguageEnglish();
  void OnLanguageChinese();
  void OnLanguageJapanese();
  // Chooses the language's texts (library type 1 English, 2 Simplified
  // Chinese, 3 Japanese) and reloads the menu once the start-up language
  // call has been made.
  void SelectLanguageResources(int libraryType);
  // Sets the texts of every named control from the current language.
  void RelabelAllPages();
  // The height of the window below its menu bar.
  int ClientHeight() const;
  // Gives a shown window the frame height that keeps its client area
  // `clientHeight` high under the menu bar it has now (one of another
  // language may be higher or lower); a maximised window keeps its frame.
  void KeepClientHeight(int clientHeight);

  // --- Buttons of the pages -------------------------------------------------
  void OnClickedReset();
  void OnClickedQuickSetup();
  void OnClickedDefault();
  void OnClickedApply();

  // --- Device link and run ---------------------------------------------------
  void OnTimer(int id);
  void OnDeviceEventReceived(const DeviceEvent& event);
  // Shows `text` in a shortened status line beside the progress bar, which
  // steps once a second for `seconds` (at least 1) and is then hidden; the
  // status line reads "Ready." again unless an address test runs.
  void ShowTimedProgress(int seconds, const QString& text);
  // Shows `english` (a status text as the runner writes it) in the status
  // line, in the current language now and after each switch.
  void ShowStatus(const QString& english);
  // Shows the port grid rows of the ports of the port table that are
  // selected in the reservation tree and hides the others.
  void RefreshPortGridRows();
  // --- Chassis road ---------------------------------------------------------
  // A "ServerConnect" request: connects the chassis library to a server at
  // the own address; timer 1 then shows the wait dialog.
  void OnServerConnect();
  void ShowConnectWait();
  bool ServerConnectPending() const { return serverConnectPending_; }
  void OnChassisPortList(const chassis::PortList& list);
  // True once the main window is shown and the window manager has placed it
  // (or has had its time to): the dialogs of the chassis road open over it
  // from then on.
  bool MainWindowPlaced() const { return mainWindowPlaced_; }
  void OnChassisLockNotice(const chassis::LockNotice& notice);
  ChassisContext& ChassisRoad() { return chassisContext_; }
  chassis::ServerConnectListener* ServerConnectSocket() const { return serverConnect_.get(); }

  // The main tool bar's pictures come from `bitmapId` (132 connected, 133
  // disconnected).
  void SetToolBarImages(int bitmapId);
  int ToolBarBitmapId() const { return toolBarBitmapId_; }
  // Which brand badge timer 2 shows next.
  bool BadgeBlinkPhase() const { return badgeBlinkPhase_; }
  void StartElapsedClock();
  void StopElapsedClock();
  // A run ended on the run thread's side: the strip and indicators follow.
  void OnRunEnded();
  // The tester is lost (the library's event, or a run that found it
  // silent): a run ends, the library is ended, the window shows it
  // disconnected and says so once.
  void OnDeviceLost();

  // The log window's one call, usable from any thread.
  void AppendLog(const QString& text) { m_log.AppendLine(text); }
  LogModel& Log() { return logModel_; }
  // The test runner and its host on this window.
  MainWindowRunHost& RunHostWindow() { return *runHost_; }

  // Finds a control of this window by id.
  QWidget* Control(int id) const;
  QAction* CommandAction(int id) const;
  QTimer* Timer(int id) const;
  QMenuBar* MainMenu() const;
  QToolBar* MainToolBar() const { return m_toolBar; }
  QTreeWidget* NavTree() const { return m_navTree; }
  QTreeWidget* CompactTree() const { return m_hiddenTree; }

  // --- Members, in declaration order ----------------------------------------
 private:
  // The client area: everything below the menu bar, placed by pixel.
  QWidget* client_;
  LogModel logModel_;

 public:
  int m_resourceType = 0;
  CMainView m_mainView;
  CSystem m_system;
  CPortConfig m_portConfig;
  CTestConfig m_testConfig;
  COptions m_options;
  CFrameSetup m_frameSetup;
  CForeword m_foreword;
  CAbout m_about;
  CReport m_report;
  CWaitForStop m_waitForStop;
  CWaitConnect m_waitConnect;
  CProcess m_process;
  CConnectServer m_connectServer;
  CSelectConfig m_selectConfig;
  CReMapping m_reMapping;
  CReServe m_reServe;
  CAutoSavePath m_autoSavePath;
  CModuleInfo m_moduleInfo;
  CLog m_log;
  CDUTInfo m_dutInfo;
  CSystemRequirement m_systemRequirement;
  CDisDetect_Msg m_disDetectMsg;
  CQuickSetup m_quickSetup;
  int m_currentView = kStartView;
  XmlDocument m_xml;
  QToolBar* m_toolBar = nullptr;
  QTreeWidget* m_navTree = nullptr;
  QTreeWidget* m_hiddenTree = nullptr;
  MainDialogRecords records;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The window stays hidden until the start-up has finished.
  void setVisible(bool visible) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  bool CreateToolBar();
  void CreateTimers();
  void ApplyFonts();
  void ConnectTesterAtStartup();
  void EnterDemonstrationModeFromPrompt();
  // The question of string 3202; true when the user confirmed.
  bool ConfirmQuit();
  void StopTesterBeforeQuit();
  void ShowPages(std::initializer_list<QWidget*> pages, bool show);
  void ShowTestPicture(int index);
  void ApplyPortGridPlan();
  void WriteLinkResult(const DeviceEvent& event);
  void WriteSystemFacts(const DeviceEvent& event);
  void FillDemonstrationFacts();
  QAction* AddCommand(QMenu* menu, int id, const QString& text, void (COrvix2889_TestDlg::*handler)());
  QPixmap ToolBarImage(int bitmapId, int index) const;
  // The commands that need the tester, enabled or not.
  void EnableTesterCommands(bool enabled);
  // Writes one port row of the port grid as a link-status event shows it.
  void WritePortRowLook(long row, const PortRowLook& look);

  // Controls of the window.
  QFrame* bottomLine_ = nullptr;
  QFrame* titleLine_ = nullptr;
  QLabel* pageTitle_ = nullptr;
  CPictureCtrlT* demoBadge_ = nullptr;
  CPictureCtrlT* logoBadge1_ = nullptr;
  CPictureCtrlT* logoBadge2_ = nullptr;
  CPictureCtrlT* idleIndicator_ = nullptr;
  AnimatedPicture* runAnimation_ = nullptr;
  QFrame* connectionFrame_ = nullptr;
  QLabel* connectionLabel_ = nullptr;
  CPictureCtrlT* connectedIcon_ = nullptr;
  CPictureCtrlT* disconnectedIcon_ = nullptr;
  AnimatedPicture* connectionAnimation_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QString statusEnglish_;
  QGroupBox* descriptionBox_ = nullptr;
  QLabel* descriptionTitle_ = nullptr;
  QLabel* descriptionText_ = nullptr;
  CPictureCtrlT* testPictures_[8] = {};
  QLabel* clock_ = nullptr;
  QLabel* clockLabel_ = nullptr;
  QFrame* clockFrame_ = nullptr;
  QFrame* clockLine_ = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_resetButton = nullptr;
  QPushButton* quickSetupButton_ = nullptr;
  QPushButton* defaultButton_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QPushButton* stopCounterButton_ = nullptr;

  std::unique_ptr<LanguageResources> m_languages;
  std::map<int, QAction*> commands_;
  std::map<int, QTimer*> timers_;
  std::map<int, QWidget*> controls_;
  bool badgeBlinkPhase_ = false;
  int toolBarBitmapId_ = 132;
  // Timer 5: the connection wait dialog's progress.
  int waitProgress_ = 0;
  // The tester was lost and not yet reconnected.
  bool testerLost_ = false;
  bool reconnecting_ = false;  // OnReconnect is waiting or connecting
  // The ports as the last link-status event of this connection showed them.
  std::optional<std::array<PortLinkStatus, 2>> lastLink_;
  bool ended_ = false;
  int result_ = 0;
  bool initialised_ = false;
  StartupOutcome startup_{};
  ChassisContext chassisContext_;
  std::unique_ptr<chassis::ServerConnectListener> serverConnect_;
  bool serverConnectPending_ = false;
  bool selectConfigShown_ = false;
  // The port list came while the main window was not yet placed.
  bool selectConfigDue_ = false;
  bool mainWindowPlaced_ = false;
  // Once the window manager has framed the shown main window: its frame is
  // moved wholly onto the screen when it is not, then Select Config opens if
  // it is due.
  void PlaceWhenFramed();
  void KeepFrameOnScreen();
  void OpenSelectConfigWhenDue();
  void SetUpChassisRoad();
  // Last, so that a run still going ends before the window's parts go.
  std::unique_ptr<MainWindowRunHost> runHost_;
};

// The one main window; set when it is constructed.
extern COrvix2889_TestDlg* g_pMainDlg;

// The test runner's entry points used by the Run/Stop strip.
void StartTestRun();
void StopTestRun();
