/*
 * Carries out the plain control operations of the configuration binding on the real Qt pages.
 * Widget turns a place, page and id into a widget, and the text, check and combo operations cast
 * that widget to the type they need, so an unknown address or wrong type reads as empty or does
 * nothing. Test enable flags live in the shared application state, with a check mark in the
 * navigation tree kept in step. Run passes a handler code on to the page method behind it.
 * RefreshPairsBeforeSave works outside this addressing and recounts the test port pairs into the
 * same application state.
 */
#include "page_config_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

#include "app_state.h"
#include "custom_size_dialog.h"
#include "frame_setup.h"
#include "learning_setup_dialog.h"
#include "port_config.h"
#include "records.h"
#include "spin_edit.h"
#include "string_table.h"
#include "test_config.h"
#include "translation.h"

using config::Control;
using config::Handler;
using config::Place;

namespace {

// The navigation item's caption of each test in `TestPage` order (the main
// window's tree has no Congestion Control item).
constexpr int kTestCaption[kTestCount] = {3014, 3015, 3019, 3020, 3016, 3017, 3018, 3021};
// Caption of the tree node that holds the tests. It is matched as displayed text, so the tree must
// be labelled from the same string table.
constexpr int kTestConfigurationItem = 3089;

}  // namespace

// The pages are held by reference and must outlive this object. The tree and the records may be
// null: without a tree SetTestEnabled refuses, and without records their pair counts are 0.
PageConfigControls::PageConfigControls(CPortConfig& portConfig, CTestConfig& testConfig, CFrameSetup& frameSetup,
                                       QTreeWidget* navTree, MainDialogRecords* records)
    : portConfig_(portConfig), testConfig_(testConfig), frameSetup_(frameSetup), navTree_(navTree), records_(records) {}

CTestPageBase* PageConfigControls::Page(int page) const { return testConfig_.PageOfIndex(page); }

// A control can be reached only if its id is handled here; a null result makes the callers fall
// back to their empty answer.
QWidget* PageConfigControls::Widget(const Control& c) const {
  switch (c.place) {
    case Place::PortConfig:
      switch (c.id) {
        case CPortConfig::kBaseMacEdit: return portConfig_.BaseMacEdit();
        case CPortConfig::kMinimumWaitEdit: return portConfig_.MinimumWaitEdit();
        case CPortConfig::kTimeoutEdit: return portConfig_.TimeoutEdit();
        default: return nullptr;
      }
    case Place::PortGrid:
      // Grid cells are not widgets. Text and SetText catch them before coming here, and the other
      // operations do nothing on a cell.
      return nullptr;
    // Groups and radios are found by object name, which must be the id in decimal. The source
    // group is searched first.
    case Place::TestConfig:
      // The source radios stand in their group, the destination radios in theirs.
      for (int group : {CTestConfig::kSourceGroup, CTestConfig::kDestinationGroup})
        if (auto* box = testConfig_.findChild<QGroupBox*>(QString::number(group)))
          if (auto* w = box->findChild<QWidget*>(QString::number(c.id))) return w;
      return nullptr;
    case Place::FrameSetup:
      switch (c.id) {
        case CFrameSetup::kProtocolFormatCombo: return frameSetup_.m_cbProtocolFormat;
        case CFrameSetup::kProtocolTypeCombo: return frameSetup_.m_cbProtocolType;
        case CFrameSetup::kVlanPriorityCombo: return frameSetup_.m_cbVlanPriority;
        case CFrameSetup::kEnableVlanCheck: return frameSetup_.m_chkEnableVlan;
        case CFrameSetup::kVlanIdEdit: return frameSetup_.m_edVlanId;
        default: return nullptr;
      }
    case Place::TestPage:
      if (CTestPageBase* page = Page(c.page)) return page->Control(c.id);
      return nullptr;
    case Place::LearningSetup: {
      CTestPageBase* page = Page(c.page);
      LearningSetupDialog* dialog = page ? page->LearningSetup() : nullptr;
      if (!dialog) return nullptr;
      switch (c.id) {
        case LearningSetupDialog::kModeCombo: return dialog->ModeCombo();
        case LearningSetupDialog::kDelayEdit: return dialog->DelayEdit();
        case LearningSetupDialog::kDelaySpin: return dialog->DelaySpin();
        case LearningSetupDialog::kFrameCountEdit: return dialog->FrameCountEdit();
        case LearningSetupDialog::kFrameGapEdit: return dialog->FrameGapEdit();
        default: return nullptr;
      }
    }
  }
  return nullptr;
}

QString PageConfigControls::Text(const Control& c) const {
  // The grid takes the column first, then the row: page 2, id 5 reads column 5 of row 2.
  if (c.place == Place::PortGrid) return portConfig_.Grid().QuickGetText(c.id, c.page);
  QWidget* w = Widget(c);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  // A combo of values keeps them in English whatever the language shows.
  if (auto* combo = qobject_cast<QComboBox*>(w)) return CurrentValue(combo);
  return {};
}

void PageConfigControls::SetText(const Control& c, const QString& text) {
  if (c.place == Place::PortGrid) {
    portConfig_.Grid().QuickSetText(c.id, c.page, text);
    return;
  }
  // Only line edits are written here; a combo can be read through Text but is set through Select.
  if (auto* edit = qobject_cast<QLineEdit*>(Widget(c))) edit->setText(text);
}

bool PageConfigControls::Checked(const Control& c) const {
  auto* button = qobject_cast<QAbstractButton*>(Widget(c));
  return button && button->isChecked();
}

void PageConfigControls::SetChecked(const Control& c, bool checked) {
  // setChecked emits toggled but not clicked, so slots connected to clicked stay silent and a
  // caller that needs the page's reaction asks for it through Run.
  if (auto* button = qobject_cast<QAbstractButton*>(Widget(c))) button->setChecked(checked);
}

int PageConfigControls::Selection(const Control& c) const {
  auto* combo = qobject_cast<QComboBox*>(Widget(c));
  return combo ? combo->currentIndex() : -1;
}

QString PageConfigControls::SelectionText(const Control& c) const {
  auto* combo = qobject_cast<QComboBox*>(Widget(c));
  return combo && combo->currentIndex() >= 0 ? CurrentValue(combo) : QString();
}

void PageConfigControls::Select(const Control& c, int index) {
  auto* combo = qobject_cast<QComboBox*>(Widget(c));
  if (!combo) return;
  // The index may come from a file, so it is checked against the items: 7 in a combo of two items
  // becomes -1, no selection.
  if (index < 0 || index >= combo->count()) index = -1;
  if (c.place == Place::LearningSetup && c.id == LearningSetupDialog::kModeCombo) {
    // The dialog's own load step: the delay follows the mode, the committed
    // and working values stay.
    LearningSetupDialog* dialog = Page(c.page)->LearningSetup();
    // Page and dialog cannot be null here, since Widget has just found the mode combo through
    // them. An index outside the items is passed on as "Every Trial", and the other three texts
    // are handed back as they stand.
    dialog->LoadValues(index >= 0 ? LearningModeText(index) : QStringLiteral("Every Trial"),
                       dialog->DelayText(), dialog->FrameCountText(), dialog->FrameGapText());
    return;
  }
  combo->setCurrentIndex(index);
}

void PageConfigControls::SetEnabled(const Control& c, bool enabled) {
  QWidget* w = Widget(c);
  if (!w) return;
  w->setEnabled(enabled);
  // The edit's spin follows it.
  int spinId = 0;
  // A spinId of 0 means the edit has no spin to follow it; these two edits are the ones that have.
  if (c.place == Place::LearningSetup && c.id == LearningSetupDialog::kDelayEdit) spinId = LearningSetupDialog::kDelaySpin;
  if (c.place == Place::TestPage && c.page == TestPage::AddressCaching && c.id == CTestPage4::kDeviationEdit)
    spinId = CTestPage4::kDeviationSpin;
  if (spinId != 0)
    if (QWidget* spin = Widget({c.place, c.page, spinId})) spin->setEnabled(enabled);
}

// Looks two levels below the first top-level item, comparing captions. Null means a page out of
// range, no tree or no matching item.
QTreeWidgetItem* PageConfigControls::TestItem(int page) const {
  if (!navTree_ || page < 0 || page >= kTestCount || kTestCaption[page] == 0) return nullptr;
  QTreeWidgetItem* root = navTree_->topLevelItem(0);
  if (!root) return nullptr;
  QTreeWidgetItem* tests = nullptr;
  for (int i = 0; i < root->childCount() && !tests; ++i)
    if (root->child(i)->text(0) == Str(kTestConfigurationItem)) tests = root->child(i);
  if (!tests) return nullptr;
  for (int i = 0; i < tests->childCount(); ++i)
    if (tests->child(i)->text(0) == Str(kTestCaption[page])) return tests->child(i);
  return nullptr;
}

bool PageConfigControls::TestEnabled(int page) const {
  // The range test must stay first, as it guards the array index.
  return page >= 0 && page < kTestCount && appState().testEnabled[size_t(page)];
}

bool PageConfigControls::SetTestEnabled(int page, bool enabled) {
  QTreeWidgetItem* item = TestItem(page);
  if (!item) return false;
  // A non-null item proves that the page is in range, so the index needs no check. The flag is set
  // before the check mark because setCheckState can emit itemChanged, whose slots then already see
  // the new flag.
  appState().testEnabled[size_t(page)] = enabled;
  item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
  return true;
}

QStringList PageConfigControls::CustomSizes(int page) const {
  CTestPageBase* p = Page(page);
  return p && p->CustomSize() ? p->CustomSize()->Sizes() : QStringList();
}

int PageConfigControls::LoadCustomSizes(int page, const QStringList& sizes) {
  CTestPageBase* p = Page(page);
  // With no page or no list nothing can be taken, so the full number is reported as refused: 5
  // sizes give 5.
  if (!p || !p->CustomSize()) return int(sizes.size());
  return p->CustomSize()->LoadSizes(sizes);
}

void PageConfigControls::SetUpperBound(int page, std::int32_t value) {
  // These bounds are static members, shared by all instances of the page class; other pages are
  // ignored.
  if (page == TestPage::AddressLearning) CTestPage3::s_maxLearningRate = value;
  if (page == TestPage::AddressCaching) CTestPage4::s_maxAddressCount = value;
}

// The page number matters only for the custom box and the two approaching methods; the other
// handlers go to a fixed page and ignore it.
void PageConfigControls::Run(Handler handler, int page) {
  switch (handler) {
    case Handler::None: break;
    case Handler::DirectionAtoB: testConfig_.OnDirectionAtoB(); break;
    case Handler::DirectionBtoA: testConfig_.OnDirectionBtoA(); break;
    case Handler::CustomChanged:
      if (CTestPageBase* p = Page(page)) p->OnClickedCheckCustom();
      break;
    case Handler::StepUp:
    case Handler::BinarySearch:
      // The cast lets through only pages derived from ForwardingPageBase; a null or other page is
      // skipped.
      if (auto* p = qobject_cast<ForwardingPageBase*>(Page(page))) {
        if (handler == Handler::StepUp)
          p->OnClickedRadioStepUp();
        else
          p->OnClickedRadioBinarySearch();
      }
      break;
    case Handler::ResolutionChanged: testConfig_.m_page4.OnClickedCheckResolution(); break;
    case Handler::VlanChanged: frameSetup_.OnEnableVlan(); break;
    case Handler::PortGridDone: portConfig_.Grid().RedrawAll(); break;
    case Handler::TrafficPatternChanged: testConfig_.m_page2.OnSelchangeComboTrafficPattern(); break;
  }
}

void PageConfigControls::RefreshPairsBeforeSave() {
  // These calls come before the counting so that any change they make to the lists or records is
  // included.
  testConfig_.m_page2.OnReserve();
  testConfig_.m_page5.OnReserve();
  testConfig_.m_page6.OnReserve();
  auto lines = [this](int page) {
    CTestPageBase* p = Page(page);
    auto* list = p ? p->ControlAs<QListWidget>(PageControl::TestPortPairList) : nullptr;
    return list ? list->count() : 0;
  };
  // Records are indexed by tab and the counts by page, two separate numberings that must not be
  // mixed.
  auto records = [this](int tab) { return records_ ? int(records_->TestPairLists[size_t(tab)].size()) : 0; };
  AppState& state = appState();
  auto* mapping = testConfig_.m_page2.ControlAs<QComboBox>(ForwardingControl::MappingCombo);
  state.testPortCounts[TestPage::ErrorFiltering] = lines(TestPage::ErrorFiltering);
  // The visible list counts only while the first mapping item is selected. Any other item, no
  // selection or a missing combo takes the records.
  state.testPortCounts[TestPage::Forwarding] =
      mapping && mapping->currentIndex() == 0 ? lines(TestPage::Forwarding) : records(TestTab::Forwarding);
  state.testPortCounts[TestPage::AddressLearning] = lines(TestPage::AddressLearning);
  state.testPortCounts[TestPage::AddressCaching] = lines(TestPage::AddressCaching);
  state.testPortCounts[TestPage::BroadcastForwarding] = records(TestTab::BroadcastForwarding);
  state.testPortCounts[TestPage::BroadcastLatency] = records(TestTab::BroadcastLatency);
  state.testPortCounts[TestPage::ForwardPressure] = lines(TestPage::ForwardPressure);
  // Each list line counts twice here: 3 lines give 6.
  state.testPortCounts[TestPage::CongestionControl] = 2 * lines(TestPage::CongestionControl);
}
