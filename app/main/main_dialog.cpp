/*
 * Builds the main window, lays it out and carries it from start-up to its end, in an event loop of
 * its own. DoModal initialises the window, connects the tester or offers the demonstration mode,
 * then processes events until EndDialog records a result. The window stays hidden until the shared
 * application state reports the device as ready; timer ticks and device events then drive the
 * indicators, the system facts and the port grid. Layout works from fixed base positions plus two
 * growth values in that state, which OnSize updates and LayoutControls applies. Losing the tester
 * and reconnecting to it are a pair that must undo each other's changes to commands, icons and
 * locks.
 */
#include "main_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

#include <memory>

#include "about_box.h"
#include "animated_picture.h"
#include "app_state.h"
#include "artwork.h"
#include "controls.h"
#include "language_switch.h"
#include "program_settings.h"
#include "run_host_window.h"
#include "test_runner.h"
#include "message_box.h"
#include "string_table.h"
#include "tester_api.h"
#include "translation.h"
#include "waits.h"
#include "text_fitting.h"

// Set at the end of the constructor, once the controls and the run host exist, and cleared by the
// destructor if it still points to the window being destroyed. It can be null, so code that uses
// it outside the window's lifetime has to check.
COrvix2889_TestDlg* g_pMainDlg = nullptr;

namespace {

constexpr int kInitialClientWidth = 851;
// The width at which the horizontal growth is 0: the x positions in LayoutControls are written for
// it. At the initial 851 pixels the growth is 851 - 792 = 59.
constexpr int kMinClientWidth = 792;
constexpr int kMinClientHeight = 513;
// Where the page of the current view sits in the client area.
constexpr int kPageLeft = 229;
constexpr int kPageTopWide = 37;  // start view and report window
constexpr int kPageTop = 70;

// The test pictures' bitmaps, in the order of `kTestPictureIds`.
constexpr int kTestPictureBitmaps[8] = {190, 191, 192, 185, 186, 187, 188, 189};

QFrame* Line(QWidget* parent, int id, QFrame::Shape shape) {
  auto* line = WithId(new QFrame(parent), id);
  line->setFrameShape(shape);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// Works on a copy of the widget's palette and changes one role, so the background and the other
// colours stay as they were.
void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

// The client area: reports its size to the main window as the dialog's
// size message does.
class ClientArea : public QWidget {
 public:
  ClientArea(COrvix2889_TestDlg* owner) : QWidget(owner), owner_(owner) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Passes on the client area's size, not the window's, so the menu bar's height does not enter
    // the growth values that OnSize derives.
    owner_->OnSize(width(), height());
  }

 private:
  COrvix2889_TestDlg* owner_;
};

// The program's look: its pictures are drawn, not loaded, and its windows
// use the dialog font of their layouts (Arial, 8 points).
void InstallProgramLook() {
  CPictureCtrlT::SetBitmapLoader([](int bitmapId) { return RenderArtwork(bitmapId); });
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(12);
  QApplication::setFont(font);
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

COrvix2889_TestDlg::COrvix2889_TestDlg()
    : QMainWindow(nullptr),
      // The pictures must be drawable before the first member loads one.
      client_((InstallProgramLook(), new ClientArea(this))),
      m_mainView(client_),
      m_system(client_),
      m_portConfig(client_),
      m_testConfig(client_),
      m_options(client_),
      m_frameSetup(client_),
      m_foreword(client_),
      m_about(this),
      m_report(client_),
      m_waitForStop(this),
      m_waitConnect(this),
      m_process(this),
      m_connectServer(this),
      m_selectConfig(this),
      m_reMapping(this),
      m_reServe(this),
      m_autoSavePath(this),
      m_moduleInfo(this),
      m_log(&logModel_, this),
      m_dutInfo(this),
      m_systemRequirement(this),
      m_disDetectMsg(this),
      m_quickSetup(this) {
  setObjectName(QString::number(kTemplate));
  setWindowTitle(QStringLiteral("ZyWIN"));
  setCentralWidget(client_);
  // Pages live in the client area; dialogs are windows of their own.
  for (QWidget* page : {static_cast<QWidget*>(&m_mainView), static_cast<QWidget*>(&m_system),
                        static_cast<QWidget*>(&m_portConfig), static_cast<QWidget*>(&m_testConfig),
                        static_cast<QWidget*>(&m_options), static_cast<QWidget*>(&m_frameSetup),
                        static_cast<QWidget*>(&m_foreword), static_cast<QWidget*>(&m_report)}) {
    // The flag Qt::Widget makes the page a child drawn inside the client area, not a window.
    // Changing the parent hides a widget in any case; the Run/Stop strip m_foreword is therefore
    // shown again in OnInitDialog.
    page->setParent(client_, Qt::Widget);
    page->hide();
  }
  for (QWidget* dialog : {static_cast<QWidget*>(&m_about), static_cast<QWidget*>(&m_connectServer),
                          static_cast<QWidget*>(&m_selectConfig), static_cast<QWidget*>(&m_reMapping),
                          static_cast<QWidget*>(&m_reServe), static_cast<QWidget*>(&m_autoSavePath),
                          static_cast<QWidget*>(&m_moduleInfo), static_cast<QWidget*>(&m_dutInfo),
                          static_cast<QWidget*>(&m_systemRequirement), static_cast<QWidget*>(&m_quickSetup)}) {
    // Qt::Dialog makes it a window of its own that still belongs to the main window.
    dialog->setParent(this, Qt::Dialog);
    dialog->hide();
  }
  // Runs after the pages have their final parent, because its last loop records the client area's
  // direct children. The run host gets a reference to this window and so comes after the controls.
  CreateControls();
  runHost_ = std::make_unique<MainWindowRunHost>(*this);
  g_pMainDlg = this;
  setWindowIcon(ProgramIcon());
}

COrvix2889_TestDlg::~COrvix2889_TestDlg() {
  // The link is disconnected before anything else goes, so that none of its signals reaches a
  // window already partly taken down. EndDialog does the same two steps; they are repeated here
  // for a window destroyed without it. The run host refers to this window and is released while
  // the members are still whole.
  chassis::ChassisLink::Instance().disconnect(this);
  chassis::ChassisLink::Instance().Shutdown();
  runHost_.reset();
  qApp->removeEventFilter(this);
  for (auto& [id, timer] : timers_) timer->stop();
  if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

void COrvix2889_TestDlg::CreateControls() {
  QWidget* c = client_;
  // Records a widget under its id for Control(). Here it serves the two trees; the loop at the end
  // of the method picks up the others.
  auto remember = [this](int id, QWidget* w) {
    controls_[id] = w;
    return w;
  };
  m_navTree = WithId(new QTreeWidget(c), kNavTree);
  m_hiddenTree = WithId(new QTreeWidget(c), kHiddenTree);
  for (QTreeWidget* tree : {m_navTree, m_hiddenTree}) {
    tree->setHeaderHidden(true);
    tree->setUniformRowHeights(true);
    tree->setIndentation(16);
    QFont treeFont = tree->font();
    treeFont.setPixelSize(11);
    tree->setFont(treeFont);
    tree->setRootIsDecorated(true);
    tree->setItemsExpandable(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    remember(tree->objectName().toInt(), tree);
  }
  m_hiddenTree->hide();
  bottomLine_ = Line(c, kBottomLine, QFrame::HLine);
  titleLine_ = Line(c, kTitleLine, QFrame::HLine);
  pageTitle_ = WithId(new QLabel(QStringLiteral("System Information"), c), kPageTitle);
  demoBadge_ = WithId(new CPictureCtrlT(c), kDemoBadge);
  logoBadge1_ = WithId(new CPictureCtrlT(c), kLogoBadge1);
  logoBadge2_ = WithId(new CPictureCtrlT(c), kLogoBadge2);
  logoBadge1_->SetBitmapId(143);
  logoBadge2_->SetBitmapId(144);
  idleIndicator_ = WithId(new CPictureCtrlT(c), kIdleIndicator);
  runAnimation_ = WithId(new AnimatedPicture(145, 80, c), kRunAnimation);
  connectionFrame_ = WithId(new QFrame(c), kConnectionFrame);
  connectionFrame_->setFrameShape(QFrame::Box);
  connectionFrame_->setFrameShadow(QFrame::Sunken);
  connectionLabel_ = WithId(new QLabel(QStringLiteral("Connected"), c), kConnectionLabel);
  connectedIcon_ = WithId(new CPictureCtrlT(c), kConnectedIcon);
  disconnectedIcon_ = WithId(new CPictureCtrlT(c), kDisconnectedIcon);
  connectionAnimation_ = WithId(new AnimatedPicture(153, 250, c), kConnectionAnimation);
  statusLine_ = WithId(new QLabel(c), kStatusLine);
  statusEnglish_ = QStringLiteral("Ready.");
  // The label's text is rebuilt from the English text held in statusEnglish_ at the time of the
  // switch. That is why ShowStatus has to store the English text and not just set the label.
  OnLanguageChange(statusLine_, [this] { statusLine_->setText(StatusLineText(statusEnglish_)); });
  descriptionBox_ = WithId(new QGroupBox(QStringLiteral("Description"), c), kDescriptionBox);
  descriptionTitle_ = WithId(new QLabel(QStringLiteral("Quelvar Orvix-2889"), c), kDescriptionTitle);
  descriptionText_ = WithId(
      new BetweenWordsLabel(QStringLiteral("Orvix-2889 provide test for the benchmarking of local area network (LAN) "
                                "switching devices."),
                 c),
      kDescriptionText);
  descriptionText_->setWordWrap(true);
  descriptionText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The index ties three things together: the control id in kTestPictureIds, the bitmap in
  // kTestPictureBitmaps and the argument of ShowTestPicture. Reordering one of them means
  // reordering the others.
  for (int i = 0; i < 8; ++i) testPictures_[i] = WithId(new CPictureCtrlT(c), kTestPictureIds[i]);
  clockFrame_ = WithId(new QFrame(c), kClockFrame);
  clockFrame_->setFrameShape(QFrame::Box);
  clockFrame_->setFrameShadow(QFrame::Sunken);
  clockLine_ = Line(c, kClockLine, QFrame::VLine);
  clockLabel_ = WithId(new QLabel(QStringLiteral("Time\nElapsed"), c), kClockLabel);
  clockLabel_->setAlignment(Qt::AlignCenter);
  clock_ = WithId(new QLabel(QStringLiteral("00:00:00"), c), kClock);
  clock_->setAlignment(Qt::AlignCenter);
  m_progress = WithId(new QProgressBar(c), kProgress);
  m_progress->setTextVisible(false);
  m_resetButton = WithId(new QPushButton(QStringLiteral("Reset"), c), kResetButton);
  quickSetupButton_ = WithId(new QPushButton(c), kQuickSetupButton);
  SetTrText(quickSetupButton_, TrText("PortConfig", "Quick Setup"));
  defaultButton_ = WithId(new QPushButton(c), kDefaultButton);
  SetStrText(defaultButton_, 3124);
  applyButton_ = WithId(new QPushButton(c), kApplyButton);
  SetStrText(applyButton_, 3094);
  stopCounterButton_ = WithId(new QPushButton(c), kStopCounterButton);
  SetTrText(stopCounterButton_, TrText("MainWindow", "StopCounter"));
  stopCounterButton_->hide();
  for (QPushButton* b : {m_resetButton, quickSetupButton_, defaultButton_, applyButton_}) b->hide();
  connect(m_resetButton, &QPushButton::clicked, this, &COrvix2889_TestDlg::OnClickedReset);
  connect(quickSetupButton_, &QPushButton::clicked, this, &COrvix2889_TestDlg::OnClickedQuickSetup);
  connect(defaultButton_, &QPushButton::clicked, this, &COrvix2889_TestDlg::OnClickedDefault);
  connect(applyButton_, &QPushButton::clicked, this, &COrvix2889_TestDlg::OnClickedApply);

  ConnectNavigationTrees();
  // Takes in the direct children whose object name is a number, which is how WithId leaves a
  // control's id readable here. A child with another name is left out, and emplace keeps an entry
  // that is already there, such as the two trees.
  for (QWidget* w : client_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    bool ok = false;
    const int id = w->objectName().toInt(&ok);
    if (ok) controls_.emplace(id, w);
  }
}

// ---------------------------------------------------------------------------
// Initialisation

bool COrvix2889_TestDlg::OnInitDialog() {
  AppState& state = appState();
  state.uiLanguage = ReadLanguageSetting();
  m_resourceType = 1;
  InitialiseAppState(state);
  // The window of 867 x 568 pixels has a client area of 851 x 513: the
  // size at which the initial growth of 59 places everything.
  client_->setMinimumSize(kMinClientWidth, kMinClientHeight);
  // Besides placing the controls, this records 851 x 513 as the last known size, from which the
  // next resize computes its difference. The tool bar does not exist yet, which is why
  // LayoutControls tests for it.
  OnSize(kInitialClientWidth, kMinClientHeight);
  move(0, 0);

  // The pages and dialogs, hidden; the Run/Stop strip is shown.
  m_process.hide();
  m_mainView.hide();
  m_system.hide();
  m_portConfig.OnInitDialog();
  m_portConfig.hide();
  m_testConfig.OnInitDialog();
  // A tab chosen on the test page moves the selection in the tree as well. The sum relies on the
  // tree ids of the tests following one another in tab order: tab 2 selects kNavErrorFiltering +
  // 2.
  connect(&m_testConfig, &CTestConfig::tabSelected, this,
          [this](int tab) { SelectNavItem(kNavErrorFiltering + tab); });
  connect(&m_testConfig, &CTestConfig::loadSavedConfigurationRequested, this,
          &COrvix2889_TestDlg::OnLoadSavedConfiguration);
  m_testConfig.SetPairRecords(&records);
  // The address pages bound their rates by the speed of the sending port.
  const auto portSpeed = [this](int row) { return m_portConfig.Grid().MediaSpeed(row); };
  m_testConfig.m_page3.SendingPort().SetMediaSpeedReader(portSpeed);
  m_testConfig.m_page4.SendingPort().SetMediaSpeedReader(portSpeed);
  // The Over Size bounds of Error Filtering follow the frame setup's VLAN box.
  connect(&m_frameSetup, &CFrameSetup::vlanChanged, &m_testConfig.m_page1, &CTestPage1::OnVlanChanged);
  // The signal connected above reports changes; this call gives the page the box's state at the
  // start.
  m_testConfig.m_page1.OnVlanChanged(m_frameSetup.IsVlanEnabled());
  m_testConfig.hide();
  m_options.hide();
  m_frameSetup.hide();
  m_foreword.SetMainWindow(this);
  m_foreword.setGeometry(493, 2, 125, 33);
  m_foreword.show();
  m_about.SetVersionText(QStringLiteral("Orvix-2889\tv1.0b016"));
  m_report.hide();
  m_systemRequirement.hide();
  // The animation and the idle picture share one place in the layout, so exactly one of them is
  // switched on with each signal.
  connect(&m_foreword, &CForeword::runIndicatorChanged, this, [this](bool active) {
    runAnimation_->setVisible(active);
    idleIndicator_->setVisible(!active);
  });
  connect(&m_foreword, &CForeword::startTestRun, this, [] { StartTestRun(); });
  connect(&m_foreword, &CForeword::stopTestRun, this, [] { StopTestRun(); });

  // Pictures.
  demoBadge_->SetBitmapId(141);
  idleIndicator_->SetBitmapId(146);
  connectedIcon_->SetBitmapId(151);
  disconnectedIcon_->SetBitmapId(152);
  for (int i = 0; i < 8; ++i) testPictures_[i]->SetBitmapId(kTestPictureBitmaps[i]);
  ShowTestPicture(0);
  logoBadge1_->hide();
  logoBadge2_->hide();
  m_progress->hide();
  demoBadge_->hide();

  m_currentView = kStartView;
  // Sets the growth outright rather than trusting what OnSize has added up, so the layout starts
  // from known values. They belong to the size recorded above: width 851 with growth 59, height
  // 513 with growth 0.
  state.layoutGrowX = kInitialLayoutGrowX;
  state.layoutGrowY = 0;
  LayoutControls();

  BuildNavigationTree();
  m_hiddenTree->hide();
  CreateMenus();
  // Returning false makes DoModal end the window with kResultCancel. The timers are not created
  // yet at this point, and EndDialog then simply finds none to stop.
  if (!CreateToolBar()) return false;
  ApplyFonts();

  if (runAnimation_->Start()) runAnimation_->hide();
  if (connectionAnimation_->Start()) connectionAnimation_->hide();
  runAnimation_->hide();
  connectionAnimation_->hide();
  disconnectedIcon_->hide();
  connectionLabel_->setText(QStringLiteral("Connected"));

  // Comes after CreateMenus and before the resize below, which measures the menu bar with its
  // final texts. A value other than 0, 1 or 2 leaves the texts as they were built.
  switch (state.uiLanguage) {
    case 0: OnLanguageEnglish(); break;
    case 1: OnLanguageChinese(); break;
    case 2: OnLanguageJapanese(); break;
    default: break;
  }
  // The menu bar's height is that of the chosen language's texts: the window
  // takes its size now, so that showing it changes nothing but its
  // visibility. A size that settled only as the window showed made Qt place
  // its client area, not its frame, at (0, 0): the title bar above the
  // screen.
  resize(kInitialClientWidth, kMinClientHeight + menuBar()->sizeHint().height());

  // Has to come before the two lines below and before the tester connection: Timer() gives null
  // for a timer that has not been created, and the pointer is used unchecked.
  CreateTimers();
  Timer(kTimerShowWhenReady)->start(1000);
  Timer(kTimerIndicators)->start(1000);

  state.titleText = QString::fromUtf16(kProgramTitle);
  AppendLog(state.titleText);
  // Installed on the application, not on this window, because a key press goes to the focused
  // child and would otherwise pass this window's filter by.
  qApp->installEventFilter(this);
  initialised_ = true;

  ConnectTesterAtStartup();
  // The connection step processes events while it waits, so the window may have ended inside it.
  // True is returned even then: false would make DoModal call EndDialog again and replace the
  // recorded result, for example kResultOk from the exit choice, with kResultCancel.
  if (ended_) return true;

  m_navTree->setFocus();
  SelectNavItem(kNavRoot);
  for (auto& value : state.runValues) value = 0;
  return true;
}

int COrvix2889_TestDlg::DoModal() {
  // Cleared before the initialisation, not after it, because OnInitDialog can itself end the
  // window; the loop below then does not run at all. WaitForMoreEvents lets the thread sleep until
  // something happens, so EndDialog is noticed once the event that called it has been handled.
  ended_ = false;
  if (!OnInitDialog()) EndDialog(kResultCancel);
  while (!ended_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return result_;
}

void COrvix2889_TestDlg::EndDialog(int result) {
  // Destroys nothing: it records the result, stops the sources of further work and hides the
  // windows. Control returns to the caller, and DoModal leaves its loop afterwards, so code that
  // follows a call must expect ended_ to be true.
  result_ = result;
  ended_ = true;
  for (auto& [id, timer] : timers_) timer->stop();
  // The program ends with its window: the chassis link's threads go with the
  // tester library's.
  chassis::ChassisLink::Instance().disconnect(this);
  chassis::ChassisLink::Instance().Shutdown();
  m_disDetectMsg.hide();
  m_log.hide();
  hide();
}

void COrvix2889_TestDlg::CreateTimers() {
  for (int id : {kTimerShowWhenReady, kTimerLogoBadges, kTimerTrialMonitor, kTimerIndicators,
                 kTimerChassisDetection, kTimerElapsedClock}) {
    // An existing timer is kept, so a second call cannot connect a timer twice and make each tick
    // count double.
    if (timers_.count(id)) continue;
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer%1").arg(id));
    // The id is captured by value, as the loop variable is gone when the timer fires. The timers
    // share one handler, OnTimer, which tells them apart by this id.
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    timers_[id] = timer;
  }
  // These intervals are set without starting anything. StartElapsedClock relies on this, as it
  // calls start() without an interval.
  Timer(kTimerLogoBadges)->setInterval(3000);
  Timer(kTimerElapsedClock)->setInterval(1000);
  Timer(kTimerChassisDetection)->setInterval(1000);
  Timer(kTimerTrialMonitor)->setInterval(1000);
}

void COrvix2889_TestDlg::ApplyFonts() {
  // The heights are character cell heights; the glyphs take about four
  // fifths of them.
  auto sized = [](const char* family, int cellHeight, int weight) {
    QFont font(QString::fromLatin1(family));
    // Multiplies before dividing, because the arithmetic is in whole numbers: cell height 24 gives
    // 96 / 5 = 19 pixels, 14 gives 11 and 32 gives 25. With 4 / 5 computed first the size would be
    // 0.
    font.setPixelSize(cellHeight * 4 / 5);
    font.setWeight(QFont::Weight(weight));
    return font;
  };
  pageTitle_->setFont(sized("Times New Roman", 24, 900));
  QFont boxFont(QStringLiteral("Arial"), 11);
  descriptionBox_->setFont(boxFont);
  descriptionTitle_->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
  clockLabel_->setFont(sized("Arial", 14, 900));
  clock_->setFont(sized("Times New Roman", 32, 900));
  // Children of the group box keep the normal font.
  SetTextColour(descriptionBox_, QColor(0, 0, 255));
  SetTextColour(descriptionTitle_, QColor(128, 0, 0));
  SetTextColour(clockLabel_, Qt::black);
  SetTextColour(clock_, QColor(0, 128, 0));
}

// ---------------------------------------------------------------------------
// Tester start-up

void COrvix2889_TestDlg::ConnectTesterAtStartup() {
  AppState& state = appState();
  // The bridge is installed and connected before the tester is, so events sent during the
  // connection already find their handler. The unique connection keeps a repeated call from
  // delivering an event twice.
  InstallDeviceEventBridge();
  connect(&deviceEventBridge(), &DeviceEventBridge::deviceEvent, this,
          &COrvix2889_TestDlg::OnDeviceEventReceived, Qt::UniqueConnection);
  InstallPumpHook();
  SetUpChassisRoad();
  // The leading colons select the free function; without them the name would mean this method,
  // which takes no arguments. The callbacks let that function wait, write to the log and bring up
  // the window without knowing this class. The last one runs the show step of OnTimer directly,
  // which still does nothing while deviceReady is false.
  startup_ = ::ConnectTesterAtStartup(
      testerApi(), state, [](std::uint32_t ms) { WaitMilliseconds(ms); },
      [this](const QString& line) { AppendLog(line); },
      // The window comes up once the tester is connected, not a tick of
      // timer 1 later (up to a second).
      [this] { OnTimer(kTimerShowWhenReady); });
  m_about.SetVersionText(startup_.aboutVersionText);
  if (startup_.connected) {
    m_testConfig.ModelPicture().SetBitmapId(startup_.modelPicture);
    ApplyPortGridPlan();
    return;
  }

  // No tester: the user chooses the demonstration mode or leaves.
  m_disDetectMsg.setWindowTitle(state.titleText);
  m_disDetectMsg.adjustSize();
  PlaceCentred(&m_disDetectMsg, nullptr);
  m_disDetectMsg.show();
  while (!state.startupAnswered && !ended_) WaitSeconds(2);
  // Tested before the answer, so that a window ended during the wait keeps the result it already
  // has.
  if (ended_) return;
  if (state.startupExitChosen) {
    EndDialog(kResultOk);
    return;
  }
  EnterDemonstrationModeFromPrompt();
}

void COrvix2889_TestDlg::EnterDemonstrationModeFromPrompt() {
  EnterDemonstrationMode(testerApi(), appState());
  if (QTreeWidgetItem* root = m_navTree->topLevelItem(0)) root->setText(0, appState().moduleText);
}

void COrvix2889_TestDlg::ApplyPortGridPlan() {
  // Writes the plan held in startup_, which both the start-up and OnReconnect fill. Entry 0 is
  // port A and entry 1 is port B. A field without a value leaves its cell alone, and the list of
  // choices goes in before the value picked from it.
  PortCug& grid = m_portConfig.Grid();
  for (int i = 0; i < 2; ++i) {
    const PortRowPlan& row = startup_.portGrid.rows[size_t(i)];
    const long r = i == 0 ? PortCug::kRowPortA : PortCug::kRowPortB;
    if (row.speedChoices) grid.SetChoices(PortCug::kSpeed, r, *row.speedChoices);
    if (row.speedValue) grid.QuickSetText(PortCug::kSpeed, r, *row.speedValue);
    if (row.negotiationChoices) grid.SetChoices(PortCug::kAutoNegotiate, r, *row.negotiationChoices);
    if (row.negotiationValue) grid.QuickSetText(PortCug::kAutoNegotiate, r, *row.negotiationValue);
    if (row.duplexValue) grid.QuickSetText(PortCug::kDuplex, r, *row.duplexValue);
  }
  // New speed texts open the duplex and negotiation cells of their rows; a
  // link-status event that came first keeps its locks (a fibre port's).
  if (!lastLink_) return;
  for (int port = 0; port < 2; ++port) {
    const PortLinkStatus& link = (*lastLink_)[size_t(port)];
    const PortRowLook look = LinkRowLook(link.code, link.forced, link.fiber, appState().modelText);
    // Copies only the locks and the colours. The text fields stay empty, so WritePortRowLook does
    // not overwrite the speed, duplex and negotiation texts just written from the plan.
    PortRowLook locksOnly;
    locksOnly.locked = look.locked;
    locksOnly.grey = look.grey;
    WritePortRowLook(port == 0 ? PortCug::kRowPortA : PortCug::kRowPortB, locksOnly);
  }
}

// ---------------------------------------------------------------------------
// Layout and painting

void COrvix2889_TestDlg::OnSize(int cx, int cy) {
  // Keeps growth equal to the last size minus the smallest size. From 851 with growth 59, a width
  // of 900 adds 49 and gives 108, which is 900 - 792. Below the smallest size growth is 0 and the
  // smallest size counts as the last one, so growing again starts from the right base. A size of 0
  // changes neither value. The height follows the same rule with 513.
  AppState& state = appState();
  if (cx >= kMinClientWidth) {
    state.layoutGrowX += cx - state.lastClientWidth;
    state.lastClientWidth = cx;
  } else if (cx != 0) {
    state.layoutGrowX = 0;
    state.lastClientWidth = kMinClientWidth;
  }
  if (cy >= kMinClientHeight) {
    state.layoutGrowY += cy - state.lastClientHeight;
    state.lastClientHeight = cy;
  } else if (cy != 0) {
    state.layoutGrowY = 0;
    state.lastClientHeight = kMinClientHeight;
  }
  LayoutControls();
}

void COrvix2889_TestDlg::LayoutControls() {
  // Computes each position afresh from a base value and the growth, so calling it repeatedly does
  // no harm. Controls on the right move with gx and those further down with gy. The pages hidden
  // here first are out of sight while they are moved; OnPaint, called last, shows the one of the
  // current view again.
  const AppState& state = appState();
  const int gx = state.layoutGrowX;
  const int gy = state.layoutGrowY;
  ShowPages({&m_mainView, &m_system, &m_portConfig, &m_testConfig, &m_frameSetup, &m_report}, false);

  m_foreword.setGeometry(gx + 493, 2, 125, 33);
  runAnimation_->setGeometry(gx + 626, 4, 20, 20);
  idleIndicator_->setGeometry(gx + 626, 4, 20, 20);
  // The demonstration badge and the two brand badges start at the same point, so whoever shows one
  // of them has to hide the others.
  demoBadge_->setGeometry(gx + 663, 2, 85, 19);
  logoBadge1_->setGeometry(gx + 663, 2, 127, 32);
  logoBadge2_->setGeometry(gx + 663, 2, 127, 32);
  bottomLine_->setGeometry(0, gy + 487, 1200, 2);
  statusLine_->setGeometry(8, gy + 494, 216, 14);
  connectionFrame_->setGeometry(gx + 683, gy + 490, 108, 20);
  for (QWidget* icon : {static_cast<QWidget*>(connectedIcon_), static_cast<QWidget*>(disconnectedIcon_),
                        static_cast<QWidget*>(connectionAnimation_)})
    icon->setGeometry(gx + 687, gy + 492 + 3, 21, 9);
  connectionLabel_->setGeometry(gx + 711, gy + 494 - 1, 78, 15);  // "Disconnected" whole
  m_progress->setGeometry(81, gy + 490, 147, 20);
  for (CPictureCtrlT* picture : testPictures_) picture->setGeometry(15, gy + 371, 208, 108);
  descriptionBox_->setGeometry(5, gy + 257, 222, 228);
  descriptionTitle_->setGeometry(15, gy + 277, 200, 16);
  descriptionText_->setGeometry(15, gy + 298, 203, 67);
  // The tree takes up the vertical growth, while the clock and description below it just move
  // down. With gy 0 it ends at 39 + 172 = 211 and the clock frame starts at 215; with gy 87 these
  // become 298 and 302, the same gap of 4.
  m_navTree->setGeometry(3, 39, 224, gy + 172);
  m_hiddenTree->setGeometry(3, 39, 224, gy + 172);
  clockFrame_->setGeometry(5, gy + 215, 222, 42);
  clockLine_->setGeometry(65, gy + 222, 2, 27);
  clockLabel_->setGeometry(10, gy + 219, 54, 32);
  clock_->setGeometry(72, gy + 219, 151, 32);
  // Reset and Quick Setup have the same rectangle, so they are meant to be visible one at a time.
  m_resetButton->setGeometry(gx + 714, 39, 75, 25);
  quickSetupButton_->setGeometry(gx + 714, 39, 75, 25);
  defaultButton_->setGeometry(gx + 637, 39, 75, 25);
  applyButton_->setGeometry(gx + 560, 39, 75, 25);
  pageTitle_->setGeometry(kPageLeft + 6, 38, gx + 320, 30);
  titleLine_->setGeometry(kPageLeft, 68, gx + 563, 2);

  m_mainView.resize(gx + 561, gy + 448);
  m_mainView.PlaceControls(gx, gy);
  for (QWidget* page : {static_cast<QWidget*>(&m_system), static_cast<QWidget*>(&m_portConfig),
                        static_cast<QWidget*>(&m_frameSetup), static_cast<QWidget*>(&m_options)})
    page->resize(gx + 563, gy + 415);
  m_testConfig.resize(gx + 563, gy + 414);
  m_testConfig.PlaceControls(gx, gy);
  m_portConfig.PlaceControls(gx, gy);
  m_report.resize(gx + 563, gy + 450);
  m_report.PlaceControls(gx, gy);

  // The pictures stay on top of whatever the pages draw.
  for (QWidget* w : {static_cast<QWidget*>(&m_foreword), static_cast<QWidget*>(runAnimation_),
                     static_cast<QWidget*>(idleIndicator_), static_cast<QWidget*>(demoBadge_),
                     static_cast<QWidget*>(logoBadge1_), static_cast<QWidget*>(logoBadge2_),
                     static_cast<QWidget*>(connectedIcon_), static_cast<QWidget*>(disconnectedIcon_),
                     static_cast<QWidget*>(connectionLabel_), static_cast<QWidget*>(descriptionTitle_),
                     static_cast<QWidget*>(descriptionText_), static_cast<QWidget*>(clockLabel_),
                     static_cast<QWidget*>(clock_), static_cast<QWidget*>(clockLine_)})
    w->raise();
  for (CPictureCtrlT* picture : testPictures_) picture->raise();
  // There is no tool bar during the first layout pass in OnInitDialog. Once there is one, its
  // strip of 36 pixels covers the rows in which m_foreword sits (2 to 34), hence the second raise.
  if (m_toolBar) m_toolBar->setGeometry(0, 0, gx + kMinClientWidth, 36);
  if (m_toolBar) m_foreword.raise();

  update();
  RefreshStatusAndCharts();
  OnPaint();
}

void COrvix2889_TestDlg::OnPaint() {
  // Not a paint handler: it puts the page of m_currentView in its place and shows it. The two wide
  // pages start at 37, just under the tool bar's 36 pixels, the others at 70, below the title and
  // its line. An unknown view shows no page. It hides nothing, so the caller has to hide the
  // previous page first.
  QWidget* page = nullptr;
  int top = kPageTop;
  switch (m_currentView) {
    case kStartView: page = &m_mainView; top = kPageTopWide; break;
    case kSystemView: page = &m_system; break;
    case kPortConfigView: page = &m_portConfig; break;
    case kTestConfigView: page = &m_testConfig; break;
    case kOptionsView: page = &m_options; break;
    case kFrameSetupView: page = &m_frameSetup; break;
    case kReportView: page = &m_report; top = kPageTopWide; break;
    default: return;
  }
  // The move is skipped when the page is already in place, as this runs at the end of each layout
  // pass.
  if (page->pos() != QPoint(kPageLeft, top)) page->move(kPageLeft, top);
  page->show();
}

void COrvix2889_TestDlg::RefreshStatusAndCharts() {
  const AppState& state = appState();
  const bool demo = IsDemoMode(state);
  // Charts of the tests that hold results, in page order.
  static constexpr int kChartOrder[7] = {TestTab::ErrorFiltering,      TestTab::Forwarding,
                                         TestTab::AddressLearning,     TestTab::AddressCaching,
                                         TestTab::BroadcastForwarding, TestTab::BroadcastLatency,
                                         TestTab::ForwardPressure};
  // The loop index is the chart's place in the report and the table turns it into a test number.
  // Charts count from 1, so entry 0, Error Filtering, is built as chart 1. A test without results
  // is passed over. LayoutControls calls this method, so a resize builds the charts again.
  for (int page = 0; page < 7; ++page)
    if (state.testHasResults[size_t(kChartOrder[page])]) m_report.BuildChart(page + 1);
  // The demonstration mode counts as connected for the icons, though there is no tester behind it.
  const bool connected = state.connected || demo;
  connectedIcon_->setVisible(connected);
  disconnectedIcon_->setVisible(!connected);
  demoBadge_->setVisible(demo);
  if (!state.runActive) idleIndicator_->show();
  connectedIcon_->raise();
  disconnectedIcon_->raise();
}

void COrvix2889_TestDlg::ShowPages(std::initializer_list<QWidget*> pages, bool show) {
  for (QWidget* page : pages) page->setVisible(show);
}

void COrvix2889_TestDlg::ShowTestPicture(int index) {
  // An index outside 0 to 7 hides all eight pictures.
  for (int i = 0; i < 8; ++i) testPictures_[i]->setVisible(i == index);
}

// ---------------------------------------------------------------------------
// Closing and keys

bool COrvix2889_TestDlg::ConfirmQuit() {
  return ShowStringMessage(this, 3202, MessageKind::Question) == kAnswerYes;
}

void COrvix2889_TestDlg::StopTesterBeforeQuit() {
  AppState& state = appState();
  // The program ends: the run that ends with it says nothing more.
  state.runMessageShown = true;
  // Waits for the run to finish before the ports are stopped, so the run makes no library calls in
  // between. The demonstration mode returns after this step, without touching the library. The
  // tester process is ended last, and only while connected.
  runHost_->StopAndWait();
  state.testRunning = false;
  if (IsDemoMode(state)) return;
  TesterApi& api = testerApi();
  api.StopTxPkt(0);
  api.StopTxPkt(1);
  if (state.connected) api.SYS_TerminateProcess();
}

void COrvix2889_TestDlg::closeEvent(QCloseEvent* event) {
  // Ignored first, so that Qt does not close the window by itself: the end goes through EndDialog,
  // which sets the result DoModal returns. A No to the question leaves the window as it was. Only
  // a window that has already ended accepts the event.
  event->ignore();
  if (ended_) {
    event->accept();
    return;
  }
  AppState& state = appState();
  if (state.closeWithoutPrompt) {
    state.testRunning = false;
    EndDialog(kResultCancel);
    return;
  }
  if (!ConfirmQuit()) return;
  StopTesterBeforeQuit();
  EndDialog(kResultCancel);
}

// The menu's way out ends with kResultOk, where closing the window in closeEvent gives
// kResultCancel. Both skip the question when closeWithoutPrompt is set.
void COrvix2889_TestDlg::OnExit() {
  AppState& state = appState();
  if (state.closeWithoutPrompt) {
    state.testRunning = false;
    EndDialog(kResultOk);
    return;
  }
  if (!ConfirmQuit()) return;
  state.testRunning = false;
  if (!IsDemoMode(state)) {
    TesterApi& api = testerApi();
    api.StopTxPkt(0);
    api.StopTxPkt(1);
    api.SYS_TerminateProcess();
  }
  EndDialog(kResultOk);
}

void COrvix2889_TestDlg::setVisible(bool visible) {
  // Holds back each attempt to show the window, show() included, until the device is ready or the
  // demonstration mode has made it count as such. Hiding is not held back, so EndDialog works at
  // any time.
  if (visible && !appState().deviceReady) return;
  QMainWindow::setVisible(visible);
}

bool COrvix2889_TestDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application. This test limits it to the main
    // window's own widgets, so Enter and Escape keep their meaning in the dialogs.
    if (widget && widget->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Insert: {
          AppState& state = appState();
          state.logVisible = !state.logVisible;
          m_log.setVisible(state.logVisible);
          return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
          // Returning true swallows the key, so Enter and Escape do nothing in the main window.
          return true;
        default:
          break;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Timers and the device link

void COrvix2889_TestDlg::OnTimer(int id) {
  AppState& state = appState();
  switch (id) {
    case kTimerShowWhenReady:
      if (serverConnectPending_) ShowConnectWait();
      if (!state.deviceReady) return;
      // Stopped here so that the steps below run once. The same case is also reached by a direct
      // call from the connection step, which spares the wait for the next tick.
      Timer(kTimerShowWhenReady)->stop();
      setWindowTitle(QStringLiteral("Orvix-2889"));
      show();
      if (IsDemoMode(state)) {
        FillDemonstrationFacts();
        demoBadge_->show();
        logoBadge1_->hide();
        logoBadge2_->hide();
      } else {
        // Only row 1 is filled here; WriteSystemFacts writes the other rows from the device's own
        // report and leaves row 1 out.
        m_system.SetValue(1, QStringLiteral("Quelvar Agent"));
        m_about.SetValue(1, QStringLiteral("Quelvar Agent"));
        demoBadge_->hide();
      }
      Timer(kTimerChassisDetection)->stop();
      m_waitConnect.hide();
      m_navTree->setFocus();
      SelectNavItem(kNavRoot);
      PlaceWhenFramed();
      return;
    case kTimerLogoBadges:
      logoBadge1_->setVisible(badgeBlinkPhase_);
      logoBadge2_->setVisible(!badgeBlinkPhase_);
      badgeBlinkPhase_ = !badgeBlinkPhase_;
      return;
    case kTimerIndicators:
      if (IsDemoMode(state)) demoBadge_->update();
      // The end of a run is noticed by asking once a second, so the strip can lag behind it by up
      // to one tick.
      if (!state.runActive) {
        idleIndicator_->update();
        // The run thread has ended the run: the strip follows.
        if (runAnimation_->isVisible()) OnRunEnded();
      }
      return;
    case kTimerChassisDetection:
      // Starting from 0, the bar shows 0, 5 and so on up to 100 in 21 ticks; the next tick sets
      // deviceReady. The show step above then picks that up and stops this timer.
      if (waitProgress_ <= 100) {
        m_waitConnect.m_progressBar->setValue(waitProgress_);
        waitProgress_ += 5;
      } else {
        state.deviceReady = true;
      }
      return;
    case kTimerTrialMonitor:
      runHost_->MonitorTick();
      return;
    case kTimerElapsedClock:
      clock_->setText(runHost_->ElapsedClockTick());
      return;
    default:
      return;
  }
}

void COrvix2889_TestDlg::PlaceWhenFramed() {
  // The window manager frames the window some time after it is mapped; a
  // display without one never does, and then the window stays as it is.
  constexpr int kFrameWaitMs = 1500;
  auto* poll = new QTimer(this);
  poll->setInterval(20);
  // Shared ownership, because the timer's function outlives this method and still needs the
  // stopwatch.
  auto waited = std::make_shared<QElapsedTimer>();
  waited->start();
  connect(poll, &QTimer::timeout, this, [this, poll, waited] {
    const QWindow* window = windowHandle();
    // Empty margins mean that the window manager has not framed the window yet, and a position
    // computed now would leave out the title bar. The check repeats every 20 ms and gives up
    // waiting after 1500 ms.
    const bool framed = window && window->isExposed() && !window->frameMargins().isNull();
    if (!framed && waited->elapsed() < kFrameWaitMs && !ended_) return;
    // Stopped before the work below, so that no further tick can enter this function; deleteLater
    // then frees the timer after its own signal has returned.
    poll->stop();
    poll->deleteLater();
    if (ended_ || !isVisible()) return;
    KeepFrameOnScreen();
    // Set before the call below, so that the selection dialog finds the window already in its
    // final place.
    mainWindowPlaced_ = true;
    OpenSelectConfigWhenDue();
  });
  poll->start();
}

void COrvix2889_TestDlg::KeepFrameOnScreen() {
  const QRect frame = frameGeometry();
  // screenAt gives null when the middle of the frame lies on no screen; the window's own screen
  // then serves instead.
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = this->screen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  if (available.contains(frame)) return;
  // As little as needed, the title bar first.
  move(FittedTopLeft(frame, frame.size(), available));
}

void COrvix2889_TestDlg::StartElapsedClock() {
  clock_->setText(QStringLiteral("00:00:00"));
  Timer(kTimerElapsedClock)->start();
}

void COrvix2889_TestDlg::StopElapsedClock() { Timer(kTimerElapsedClock)->stop(); }

void COrvix2889_TestDlg::OnRunEnded() {
  m_foreword.SyncWithRunState();
  runAnimation_->setVisible(appState().runActive);
  idleIndicator_->setVisible(!appState().runActive);
}

void COrvix2889_TestDlg::FillDemonstrationFacts() {
  // The position in the array is the row number, in the same order WriteSystemFacts uses: 0 is the
  // model, 1 the agent, 2 the serial number, up to 8 for the manufacture date.
  const QString facts[9] = {QString::fromUtf16(kDemoModuleText), QStringLiteral("Quelvar Agent"),
                            QStringLiteral("0JTarn3000000"),     QStringLiteral("00-00-00-00-00-00"),
                            QStringLiteral("v.MP05"),            QStringLiteral("v1.0b001"),
                            QStringLiteral("v1.0b001"),          QStringLiteral("v1.0b001"),
                            QStringLiteral("2009/07/30 10:00")};
  for (int row = 0; row < 9; ++row) {
    m_system.SetValue(row, facts[row]);
    m_about.SetValue(row, facts[row]);
  }
}

void COrvix2889_TestDlg::ShowTimedProgress(int seconds, const QString& text) {
  const AppState& state = appState();
  const int growY = state.layoutGrowY;
  // Narrows the status line to make room for the bar: it then ends at 8 + 68 = 76 and the bar
  // starts at 81. At its normal width of 216 the two would overlap.
  statusLine_->setGeometry(8, growY + 494, 68, 14);
  ShowStatus(text);
  m_progress->setValue(0);
  m_progress->show();
  // Less than a second would divide by zero: it counts as one.
  const int count = std::max(seconds, 1);
  // Whole-number division, so the bar need not reach 100: 3 seconds give 33, 66 and 99, and 7
  // seconds end at 98. Above 100 seconds the step is 0 and the bar stays empty.
  const int step = 100 / count;
  int position = step;
  for (int i = 0; i < count; ++i) {
    m_progress->setValue(position);
    WaitSeconds(1);
    position += step;
  }
  m_progress->hide();
  if (!state.addressLearningActive && !state.addressCachingActive) ShowStatus(QStringLiteral("Ready."));
  // Reads the growth again instead of using growY, because the window may have been resized during
  // the wait.
  statusLine_->setGeometry(8, appState().layoutGrowY + 494, 216, 14);
}

void COrvix2889_TestDlg::ShowStatus(const QString& english) {
  statusEnglish_ = english;
  statusLine_->setText(StatusLineText(english));
}

void COrvix2889_TestDlg::RefreshPortGridRows() {
  PortCug& grid = m_portConfig.Grid();
  const std::vector<ChassisPortRecord>& ports = records.PortTable;
  const long rows = grid.GetNumberRows();
  // Port record k belongs to grid row k + 1; row 0 is left alone. The first loop gives the rows
  // their height back, then the second hides the ports not selected in the tree by a height of 0.
  // Records beyond the grid's last row are ignored.
  for (long row = 1; row <= long(ports.size()) && row < rows; ++row) grid.SetRowHeight(row, 20);
  for (std::size_t k = 0; k < ports.size() && long(k) + 1 < rows; ++k)
    if (ports[k].flags[PortFlag::SelectedInTree] == 0) grid.SetRowHeight(long(k) + 1, 0);
  grid.RedrawAll();
}

void COrvix2889_TestDlg::OnDeviceEventReceived(const DeviceEvent& event) {
  switch (event.type) {
    case DeviceEventType::PortNotify:
      // Only the two tester ports exist.
      if (event.port < 2) AppendLog(QString::number(event.port));
      return;
    case DeviceEventType::LinkStatus:
      WriteLinkResult(event);
      return;
    case DeviceEventType::SystemInfo:
      WriteSystemFacts(event);
      return;
    case DeviceEventType::DeviceLost:
      if (event.lostValue == kTesterGoneValue) OnDeviceLost();
      return;
  }
}

void COrvix2889_TestDlg::WritePortRowLook(long row, const PortRowLook& look) {
  static const QColor kGrey(236, 233, 216);
  static const QColor kWhite(255, 255, 255);
  PortCug& grid = m_portConfig.Grid();
  // Texts first: a new speed text makes the grid lock or open its duplex and
  // negotiation cells, which the look then settles.
  if (look.speed) grid.QuickSetText(PortCug::kSpeed, row, *look.speed);
  if (look.duplex) grid.QuickSetText(PortCug::kDuplex, row, *look.duplex);
  if (look.negotiation) grid.QuickSetText(PortCug::kAutoNegotiate, row, *look.negotiation);
  if (look.speedChoices) grid.SetChoices(PortCug::kSpeed, row, *look.speedChoices);
  if (look.negotiationChoices) grid.SetChoices(PortCug::kAutoNegotiate, row, *look.negotiationChoices);
  // Column 0 is skipped. Each lock and colour has three cases: no value leaves the cell as it is,
  // true locks or greys it, false opens it or turns it white.
  for (std::size_t col = 1; col < kPortRowColumns; ++col) {
    if (look.locked[col]) grid.QuickSetReadOnly(int(col), row, *look.locked[col]);
    if (look.grey[col]) grid.QuickSetBackColor(int(col), row, *look.grey[col] ? kGrey : kWhite);
  }
}

void COrvix2889_TestDlg::WriteLinkResult(const DeviceEvent& event) {
  AppendLog(LinkLogLine(event.link));
  // Kept so that ApplyPortGridPlan can put the locks back after it has written new speed texts.
  lastLink_ = event.link;
  const QString model = appState().modelText;
  for (int port = 0; port < 2; ++port) {
    const PortLinkStatus& link = event.link[size_t(port)];
    WritePortRowLook(port == 0 ? PortCug::kRowPortA : PortCug::kRowPortB,
                     LinkRowLook(link.code, link.forced, link.fiber, model));
  }
  m_portConfig.Grid().RedrawAll();
}

void COrvix2889_TestDlg::WriteSystemFacts(const DeviceEvent& event) {
  const SystemInfo& f = event.system;
  // Each fact goes with its row in both the system page and the about box. Row 1, the agent's
  // name, is not part of the report and is set by OnTimer.
  const std::pair<int, QString> rows[] = {{0, f.model},      {2, f.serialNumber},    {3, f.macText},
                                          {4, f.pcbVersion}, {5, f.hardwareVersion}, {6, f.firmwareVersion},
                                          {7, f.apiVersion}, {8, f.manufactureDate}};
  SetAboutDialogSysInfo(f);
  appState().moduleText = f.moduleText;
  for (const auto& [row, text] : rows) {
    m_system.SetValue(row, text);
    m_about.SetValue(row, text);
  }
  for (QTreeWidget* tree : {m_navTree, m_hiddenTree})
    if (QTreeWidgetItem* root = tree->topLevelItem(0)) root->setText(0, f.moduleText);
  // The brand badges alternate from now on.
  logoBadge1_->show();
  // With the phase false, the first tick after 3 seconds hides badge 1, just shown, and shows
  // badge 2, so the pictures swap at once.
  badgeBlinkPhase_ = false;
  Timer(kTimerLogoBadges)->start(3000);
  m_about.update();
}

void COrvix2889_TestDlg::EnableTesterCommands(bool enabled) {
  for (int id : {kCmdLoadConfigButton, kCmdSaveConfigButton, kCmdPortConfig, kCmdConfigSetting, kCmdReport})
    if (QAction* action = CommandAction(id)) action->setEnabled(enabled);
  // The opposite of the other commands: reconnecting makes sense only without a tester.
  if (QAction* reconnect = CommandAction(kCmdReconnect)) reconnect->setEnabled(!enabled);
}

void COrvix2889_TestDlg::OnDeviceLost() {
  AppState& state = appState();
  // The library may report the loss more than once; the first one counts.
  if (testerLost_ || IsDemoMode(state)) return;
  // Set before anything that waits, so that a second report arriving in the meantime returns at
  // the top. A successful OnReconnect clears it.
  testerLost_ = true;
  // The old link's locks must not be applied to the grid after a reconnection.
  lastLink_.reset();
  AppendLog(Str(3210));
  // A run still going ends first: the library is not ended under its calls.
  // Its end shows no message of its own: this one says it all.
  state.testRunning = false;
  state.runMessageShown = true;
  runHost_->StopAndWait();
  // A start in its link wait, lower on this stack, ends once this returns;
  // the message below must not come up over a window disabled for its stop.
  if (runHost_->Runner().Starting()) {
    m_waitForStop.StopDotTimer();
    m_waitForStop.hide();
    setEnabled(true);
  }
  // The library cannot be ended from its own threads, so it is ended here.
  EndTesterConnection(testerApi(), state);
  connectedIcon_->hide();
  connectionAnimation_->hide();
  disconnectedIcon_->show();
  // Everything is switched to the disconnected state before the message at the end, so the window
  // behind it is already right while the user reads. OnReconnect reverses these steps with image
  // set 132.
  SetToolBarImages(133);
  EnableTesterCommands(false);
  m_foreword.SetCommandsEnabled(false);
  state.testRunning = false;
  connectionLabel_->setText(Str(3082));
  RefreshStatusAndCharts();
  ShowStringMessage(this, 3210, MessageKind::Warning);
}

QString COrvix2889_TestDlg::ConnectingText() { return TrText("MainWindow", "Connecting").Text(); }

void COrvix2889_TestDlg::OnReconnect() {
  AppState& state = appState();
  if (IsDemoMode(state)) return;
  // Disabled for the whole attempt, as the waits below process events and a second click could
  // start another attempt inside this one.
  if (QAction* reconnect = CommandAction(kCmdReconnect)) reconnect->setEnabled(false);
  // The window stays usable meanwhile: a language switch keeps this text.
  reconnecting_ = true;
  connectionLabel_->setText(ConnectingText());
  connectedIcon_->hide();
  connectionAnimation_->show();
  disconnectedIcon_->hide();
  // Up to 3 seconds for a run that is still ending.
  QElapsedTimer waited;
  waited.start();
  while (state.testRunning && waited.elapsed() < 3000) WaitMilliseconds(50);

  TesterApi& api = testerApi();
  const bool reconnected = ReconnectTester(api, state);
  reconnecting_ = false;
  if (!reconnected) {
    // After a failure the command comes back so that the user can try again. testerLost_ keeps its
    // value, and the other tester commands stay as they were.
    if (QAction* reconnect = CommandAction(kCmdReconnect)) reconnect->setEnabled(true);
    connectedIcon_->hide();
    connectionAnimation_->hide();
    disconnectedIcon_->show();
    connectionLabel_->setText(Str(3082));
    AppendLog(Str(3209));
    ShowStringMessage(this, 3209, MessageKind::Warning);
    return;
  }
  // From here on a new loss is handled again; without this line OnDeviceLost would ignore it.
  testerLost_ = false;
  SetToolBarImages(132);
  EnableTesterCommands(true);
  connectedIcon_->show();
  connectionAnimation_->hide();
  disconnectedIcon_->hide();
  m_foreword.SetCommandsEnabled(true);
  m_foreword.ShowStopped();
  m_foreword.hide();
  m_foreword.show();

  api.SYS_GetSystemVer();
  api.SYS_ChangeToPGMode();
  api.GetLinkStatus();
  // The library's entry may be absent, so it is tested before the call and 0 stands for an unknown
  // machine. IsPof below is treated the same way.
  const int machineId = api.MachineId ? api.MachineId() : 0;
  state.modelText = ModelTextForMachineId(machineId);
  m_testConfig.ModelPicture().SetBitmapId(ModelPictureBitmap(state.modelText));
  PortCug& grid = m_portConfig.Grid();
  // Planned from the speed texts now in the grid, one for each port, and stored in startup_
  // because that is where ApplyPortGridPlan looks.
  startup_.portGrid = PlanReconnectPortGrid(
      api.IsPof && api.IsPof(), machineId,
      {grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA), grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB)});
  ApplyPortGridPlan();
  grid.RedrawAll();
  connectionLabel_->setText(Str(3080));
  RefreshStatusAndCharts();
  AppendLog(Str(3211));
  ShowStringMessage(this, 3211, MessageKind::Information);
}

// ---------------------------------------------------------------------------
// Lookups

QWidget* COrvix2889_TestDlg::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QAction* COrvix2889_TestDlg::CommandAction(int id) const {
  auto it = commands_.find(id);
  return it == commands_.end() ? nullptr : it->second;
}

QTimer* COrvix2889_TestDlg::Timer(int id) const {
  // Gives null for an id without a timer. Callers here use the result directly, so they depend on
  // CreateTimers having run.
  auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second;
}

QMenuBar* COrvix2889_TestDlg::MainMenu() const { return menuBar(); }

int COrvix2889_TestDlg::ClientHeight() const { return client_->height(); }

void COrvix2889_TestDlg::KeepClientHeight(int clientHeight) {
  // A hidden window gets its size elsewhere, and a maximised or full-screen one must keep the size
  // of the screen.
  if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  // The window's smallest size follows the new menu bar first: it is the
  // client area's smallest one and the bar's height.
  if (QLayout* frame = layout()) frame->activate();
  // As at the start: the client area and the menu bar's own height.
  const int height = clientHeight + menuBar()->sizeHint().height();
  // The width stays as it is and the window takes up the difference in the menu bar: a client
  // height of 513 with a bar of 22 needs 535, with a bar of 25 it needs 538. The client area thus
  // keeps its height, and the layout its vertical growth.
  if (height != this->height()) resize(width(), height);
}
