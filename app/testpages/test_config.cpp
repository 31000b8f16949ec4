/*
 * Hosts the test pages behind one tab bar, together with the direction radio buttons, the model
 * picture and a hidden editor for port pairs. The constructor creates and connects the controls;
 * OnInitDialog must follow, as it adds the tabs, initialises the pages and sets the geometry. A
 * tab change hides the pages and shows the chosen one. The pair handlers read the list widgets
 * into a PairListContents, let the pair functions edit it along with the records, and write the
 * widgets back. Direction and port counts live in appState(), and the records arrive through
 * SetPairRecords.
 */
#include "test_config.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

#include "app_state.h"
#include "controls.h"
#include "fitting_tab_bar.h"
#include "records.h"
#include "translation.h"

namespace {

// The position here becomes the tab index in OnInitDialog, so PageIndexOfTab has to map the same
// order to pages.
const char* const kTabTexts[CTestConfig::kTabCount] = {
    "Error Filtering", "Forwarding", "Broadcast Forwarding", "Broadcast Latency",
    "Forward Pressure", "Address Learning", "Address Caching"};

QListWidget* MakeHiddenList(QWidget* parent, int id) {
  auto* list = WithId(new QListWidget(parent), id);
  list->setSortingEnabled(true);
  list->hide();
  return list;
}

}  // namespace

CTestConfig::CTestConfig(QWidget* parent)
    : QDialog(parent, Qt::Widget),
      tabs_(WithId(new FittingTabBar(this), kTabControl)),
      m_page1(this), m_page2(this), m_page3(this), m_page4(this),
      m_page5(this), m_page6(this), m_page7(this), m_page8(this) {
  // A page, not a window: a dialog asked for no window type becomes one.
  setWindowFlags(Qt::Widget);
  setObjectName(QString::number(kTemplate));
  sourceGroup_ = WithId(new QGroupBox(QStringLiteral("Source Ports"), this), kSourceGroup);
  destinationGroup_ = WithId(new QGroupBox(QStringLiteral("Destination Ports"), this), kDestinationGroup);
  for (QGroupBox* group : {sourceGroup_, destinationGroup_})
    group->setStyleSheet(QLatin1String(kGroupBoxStyleSheet));
  // This order fixes the meaning of radios_: 0 and 1 are source A and B, 2 and 3 are destination A
  // and B. The connections below and both direction handlers rely on these indices.
  const int ids[4] = {kSourcePortA, kSourcePortB, kDestinationPortA, kDestinationPortB};
  for (int i = 0; i < 4; ++i) {
    QWidget* group = i < 2 ? sourceGroup_ : destinationGroup_;
    radios_[size_t(i)] =
        WithId(new QRadioButton(i % 2 == 0 ? QStringLiteral("Port A") : QStringLiteral("Port B"), group), ids[i]);
    // Exclusive only among buttons with the same parent, so each group box keeps its own choice.
    // The direction handlers keep the two groups in step.
    radios_[size_t(i)]->setAutoExclusive(true);
    radios_[size_t(i)]->setGeometry(14, 24 + (i % 2) * 28, 110, 22);
  }
  modelPicture_ = WithId(new CPictureCtrlT(this), kModelPicture);

  pairSources_ = MakeHiddenList(this, kPairSourceList);
  pairDestinations_ = MakeHiddenList(this, kPairDestinationList);
  pairLines_ = MakeHiddenList(this, kPairLineList);
  const std::pair<int, TrKey> labels[3] = {{kPairSourceLabel, TrText("TestPages", "Source Ports")},
                                            {kPairDestinationLabel, TrText("TestPages", "Destination Ports")},
                                            {kPairLineLabel, TrText("TestPages", "Test Port Pair")}};
  for (size_t i = 0; i < 3; ++i) {
    pairLabels_[i] = WithId(new QLabel(this), labels[i].first);
    SetTrText(pairLabels_[i], labels[i].second);
    pairLabels_[i]->hide();
  }
  addPair_ = WithId(new QPushButton(QStringLiteral(">"), this), kAddPairButton);
  removePair_ = WithId(new QPushButton(QStringLiteral("<"), this), kRemovePairButton);
  removeAllPairs_ = WithId(new QPushButton(QStringLiteral("<<"), this), kRemoveAllPairsButton);
  for (QPushButton* button : {addPair_, removePair_, removeAllPairs_}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    button->setAutoDefault(false);
    button->hide();
  }

  loadSavedAction_ = new QAction(this);
  loadSavedAction_->setObjectName(QString::number(kCmdLoadSavedConfiguration));
  loadSavedAction_->setData(kCmdLoadSavedConfiguration);
  OnLanguageChange(this, [this] {
    const QString text = TrText("TestPages", "Load Saved Configuration").Text();
    loadSavedAction_->setText(text);
    loadSavedAction_->setToolTip(text);
  });
  addAction(loadSavedAction_);
  connect(loadSavedAction_, &QAction::triggered, this, &CTestConfig::OnLoadSavedConfiguration);

  // Source A goes with destination B, and source B with destination A. The signal is clicked, not
  // toggled, because the handlers call setChecked, which does not emit clicked and so cannot call
  // them again.
  connect(radios_[0], &QRadioButton::clicked, this, &CTestConfig::OnDirectionAtoB);
  connect(radios_[3], &QRadioButton::clicked, this, &CTestConfig::OnDirectionAtoB);
  connect(radios_[1], &QRadioButton::clicked, this, &CTestConfig::OnDirectionBtoA);
  connect(radios_[2], &QRadioButton::clicked, this, &CTestConfig::OnDirectionBtoA);
  connect(tabs_, &QTabBar::currentChanged, this, &CTestConfig::OnSelchangeTab);
  connect(pairSources_, &QListWidget::itemSelectionChanged, this, &CTestConfig::OnSelchangePairSource);
  connect(pairDestinations_, &QListWidget::itemSelectionChanged, this, &CTestConfig::OnSelchangePairDestination);
  connect(addPair_, &QPushButton::clicked, this, &CTestConfig::OnClickedAddPair);
  connect(removePair_, &QPushButton::clicked, this, &CTestConfig::OnClickedRemovePair);
  connect(removeAllPairs_, &QPushButton::clicked, this, &CTestConfig::OnClickedRemoveAllPairs);
  hide();
}

// The pages are members that were given this widget as parent. Members are destroyed before the
// QWidget base deletes its remaining children, so a page has already left the child list and is
// not deleted twice.
CTestConfig::~CTestConfig() = default;

void CTestConfig::OnInitDialog() {
  modelPicture_->SetBitmapId(kDefaultModelBitmap);
  if (appState().direction.load() == 0) OnDirectionAtoB(); else OnDirectionBtoA();
  // The count test keeps a second call from adding the tabs again. The blocker is needed because
  // the first addTab makes that tab current, which would otherwise run OnSelchangeTab, show a page
  // and emit tabSelected.
  if (tabs_->count() == 0) {
    const QSignalBlocker block(tabs_);
    for (const char* text : kTabTexts) tabs_->addTab(QString::fromLatin1(text));
  }
  for (int page = 0; page < kTestCount; ++page) PageOfIndex(page)->OnInitDialog();
  HideAllPages();
  sourceGroup_->setGeometry(14, 3, 140, 104);
  destinationGroup_->setGeometry(213, 3, 140, 104);
  modelPicture_->setGeometry(406, 0, 233, 112);
  PlaceControls(appState().layoutGrowX, appState().layoutGrowY);
  // The pages are hidden until a tab is chosen (the Congestion Control page
  // for good); their texts are fitted now, and again whenever one is shown.
  for (int page = 0; page < kTestCount; ++page) PageOfIndex(page)->FitControlTexts();

  for (QWidget* w : std::initializer_list<QWidget*>{pairSources_, pairDestinations_, pairLines_, addPair_,
                                                    removePair_, removeAllPairs_})
    w->hide();
  for (QLabel* label : pairLabels_) label->hide();
  EnablePairRemoval(false);
}

void CTestConfig::PlaceControls(int gx, int gy) {
  // gx and gy are growth added to the base size: gx = 100 gives a tab bar 639 wide and pages 635
  // wide. The bar ends at 123 + 24 = 147, which is where the pages begin.
  tabs_->setGeometry(12, 123, gx + 539, 24);
  // The Congestion Control page is never shown, but keeps the pages' place.
  for (int page = 0; page < kTestCount; ++page) PageOfIndex(page)->setGeometry(13, 147, gx + 535, gy + 264);
}

// The loops over 0 to kTestCount - 1 use the result without a null check, so each index in that
// range needs a case here when a page is added.
CTestPageBase* CTestConfig::PageOfIndex(int index) const {
  CTestConfig* self = const_cast<CTestConfig*>(this);
  switch (index) {
    case TestPage::ErrorFiltering: return &self->m_page1;
    case TestPage::Forwarding: return &self->m_page2;
    case TestPage::AddressLearning: return &self->m_page3;
    case TestPage::AddressCaching: return &self->m_page4;
    case TestPage::BroadcastForwarding: return &self->m_page5;
    case TestPage::BroadcastLatency: return &self->m_page6;
    case TestPage::ForwardPressure: return &self->m_page7;
    case TestPage::CongestionControl: return &self->m_page8;
    default: return nullptr;
  }
}

CTestPageBase* CTestConfig::PageOfTab(int index) const {
  const int page = PageIndexOfTab(index);
  // A negative page index falls back to a real page instead of null, because the callers call
  // show() on the result directly.
  return PageOfIndex(page < 0 ? TestPage::CongestionControl : page);
}

void CTestConfig::HideAllPages() {
  for (int i = 0; i < kTestCount; ++i) PageOfIndex(i)->hide();
}

void CTestConfig::SelectTab(int index) {
  if (index < 0 || index >= kTabCount) return;
  {
    // With the signals blocked, a selection made by code does not emit tabSelected, unlike a click
    // by the user. OnSelchangeTab does not run either, so the pages are switched by hand below.
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(index);
  }
  HideAllPages();
  PageOfTab(index)->show();
}

int CTestConfig::CurrentTab() const { return tabs_->currentIndex(); }

void CTestConfig::OnSelchangeTab(int index) {
  HideAllPages();
  // QTabBar reports -1 when no tab is current; the pages then stay hidden and no signal is sent.
  if (index >= 0 && index < kTabCount) {
    PageOfTab(index)->show();
    emit tabSelected(index);
  }
  update();
}

// Sets a button in both groups, since a click changes only the group it was made in. The Address
// Learning and Address Caching pages get monitor port index 1 here and 0 in the opposite
// direction.
void CTestConfig::OnDirectionAtoB() {
  appState().direction = 0;
  radios_[0]->setChecked(true);
  radios_[3]->setChecked(true);
  m_page3.SelectMonitorPort(1);
  m_page4.SelectMonitorPort(1);
}

void CTestConfig::OnDirectionBtoA() {
  appState().direction = 1;
  radios_[1]->setChecked(true);
  radios_[2]->setChecked(true);
  m_page3.SelectMonitorPort(0);
  m_page4.SelectMonitorPort(0);
}

void CTestConfig::OnLoadSavedConfiguration() { emit loadSavedConfigurationRequested(); }

// ---------------------------------------------------------------------------
// The hidden pair editor

PairListContents CTestConfig::ReadPairLists() const {
  PairListContents lists;
  lists.sourcePorts = ListTexts(pairSources_);
  lists.destinationPorts = ListTexts(pairDestinations_);
  lists.pairLines = ListTexts(pairLines_);
  // The two hidden ports are missing from one widget list each, so they must travel with the
  // contents; otherwise the next choice could not put them back.
  lists.hiddenSource = hiddenSource_;
  lists.hiddenDestination = hiddenDestination_;
  return lists;
}

void CTestConfig::WritePairLists(const PairListContents& lists) {
  RefillList(pairSources_, lists.sourcePorts);
  RefillList(pairDestinations_, lists.destinationPorts);
  RefillList(pairLines_, lists.pairLines);
  hiddenSource_ = lists.hiddenSource;
  hiddenDestination_ = lists.hiddenDestination;
  // Refilling can change what is selected, so the button state is worked out again after the lists
  // are written.
  UpdateAddPairButton();
}

void CTestConfig::UpdateAddPairButton() {
  addPair_->setEnabled(!SelectedListText(pairSources_).isEmpty() &&
                       !SelectedListText(pairDestinations_).isEmpty());
}

void CTestConfig::AddReservedPort(const QString& portText) {
  {
    // The port goes into both lists before a selection handler may run, as that handler would read
    // and rewrite lists that do not match yet. Blocking affects only the widgets' own signals; the
    // views still follow their models.
    const QSignalBlocker blockSources(pairSources_);
    const QSignalBlocker blockDestinations(pairDestinations_);
    pairSources_->addItem(portText);
    pairDestinations_->addItem(portText);
  }
  UpdateAddPairButton();
}

void CTestConfig::EnablePairRemoval(bool enable) {
  removePair_->setEnabled(enable);
  removeAllPairs_->setEnabled(enable);
}

void CTestConfig::OnSelchangePairSource() {
  PairListContents lists = ReadPairLists();
  ChooseSourcePort(lists, SelectedListText(pairSources_));
  WritePairLists(lists);
}

void CTestConfig::OnSelchangePairDestination() {
  PairListContents lists = ReadPairLists();
  ChooseDestinationPort(lists, SelectedListText(pairDestinations_));
  WritePairLists(lists);
}

void CTestConfig::OnClickedAddPair() {
  const QString source = SelectedListText(pairSources_);
  const QString destination = SelectedListText(pairDestinations_);
  if (!records_ || source.isEmpty() || destination.isEmpty()) return;
  PairListContents lists = ReadPairLists();
  // The target holds references to the live records, so AddPair changes them directly, while the
  // lists are a copy that needs WritePairLists. Passing usedPortCount makes the ports count in
  // their class.
  PairListTarget target{records_->HostPairList, records_->PortTable, &appState().usedPortCount};
  // On failure AddPair has changed nothing, so the widgets can stay as they are.
  if (!AddPair(lists, target, source, destination)) return;
  WritePairLists(lists);
  pairLines_->setCurrentRow(0);
}

void CTestConfig::OnClickedRemovePair() {
  // currentRow is -1 without a current item. The row is used as the index into pairLines, so
  // ListTexts must return the texts in row order.
  const int line = pairLines_->currentRow();
  if (!records_ || line < 0) return;
  PairListContents lists = ReadPairLists();
  PairListTarget target{records_->HostPairList, records_->PortTable, &appState().usedPortCount};
  // The result is not tested: for an unreadable line RemovePair returns false but still takes it
  // out of the list, so the widgets must be rewritten in that case too.
  RemovePair(lists, target, line);
  WritePairLists(lists);
}

void CTestConfig::OnClickedRemoveAllPairs() {
  if (!records_) return;
  PairListContents lists = ReadPairLists();
  PairListTarget target{records_->HostPairList, records_->PortTable, &appState().usedPortCount};
  RemoveAllPairs(lists, target);
  WritePairLists(lists);
  EnablePairRemoval(false);
}

// The pointer is stored without taking ownership, so the records must outlive their use here.
// While it is null, the three pair button handlers return without doing anything.
void CTestConfig::SetPairRecords(MainDialogRecords* records) {
  records_ = records;
  m_page1.SetPairRecords(records);
  m_page2.SetPairRecords(records);
  m_page3.SendingPort().SetRecords(records);
  m_page4.SendingPort().SetRecords(records);
  m_page5.SetPairRecords(records);
  m_page6.SetPairRecords(records);
  m_page7.SetPairRecords(records);
  m_page8.SetPairRecords(records);
}
