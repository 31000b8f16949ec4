#include "test_page6.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <functional>

#include "app_state.h"
#include "controls.h"
#include "records.h"
#include "string_table.h"

namespace {

using PC = CTestPage6;

// The destination tree reports a check box toggled by the user (mouse or
// keyboard) with the state the item had before; checks set by code (the
// reservation, a configuration) are not reported.
class DestinationTreeWidget : public QTreeWidget {
 public:
  using Toggled = std::function<void(QTreeWidgetItem*, bool wasChecked)>;

  explicit DestinationTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
  }

  void OnUserToggle(Toggled toggled) { toggled_ = std::move(toggled); }

 protected:
  // Every user toggle of a check box goes through the view's edit request.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    QTreeWidgetItem* item = itemFromIndex(index);
    const bool wasChecked = item && item->checkState(0) == Qt::Checked;
    const bool result = QTreeWidget::edit(index, trigger, event);
    if (item && toggled_ && event && (item->checkState(0) == Qt::Checked) != wasChecked) toggled_(item, wasChecked);
    return result;
  }

 private:
  Toggled toggled_;
};

}  // namespace

CTestPage6::CTestPage6(QWidget* parent) : CTestPageBase(kTemplate, parent) {
  // The Reserve and the pair buttons write the Broadcast Latency vector.
  UsePairLists({TestTab::BroadcastLatency, false, kRemovePairButton, kRemoveAllPairsButton});
}

void CTestPage6::OnInitDialog() {
  using namespace PageControl;

  // Frames first, so that their controls sit on top of them.
  AddGroup(kTestSetupGroup, Str(3022));
  AddGroup(kFrameSizeGroup, Str(3026));
  AddGroup(kLoadGroup, Str(3001));

  // Test setup. The duration travels with configurations but is not the
  // user's to change here.
  const TestSetupIds setup{kDurationLabel, kTrialsLabel, kReadWaitLabel, kReadWaitEdit, kReadWaitSpin};
  AddTestSetupFields(setup, Str(3150));

  // Frame sizes.
  AddFrameSizeRange(kSizeStartLabel, kSizeStopLabel, kSizeStepLabel);

  // Hidden parameters that configurations still carry to the runner.
  AddLabel(kTrafficLoadingLabel, Str(3053));
  AddEdit(kTrafficLoadingEdit);
  AddIntegerSpin(kTrafficLoadingSpin, kTrafficLoadingEdit, 1, 100);
  AddCheck(kBiDirectionCheck, Str(3034));

  // Ports: one source, any number of destinations.
  AddLabel(kSourcePortsLabel, Str(3040));
  AddLabel(kDestinationPortsLabel, Str(3041));
  sourceCombo_ = AddCombo(kSourceCombo);
  sourceCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* tree = WithId(new DestinationTreeWidget(this), kDestinationTree);
  tree->OnUserToggle([this](QTreeWidgetItem* item, bool wasChecked) {
    // Only a box that the click checks can collide with the source.
    if (!wasChecked) OnClickTreeDestination(item);
  });
  destinationTree_ = tree;

  // The pair lists of the other pages exist here too, never shown.
  AddList(SourcePortList, true);
  AddList(DestinationPortList, true);
  AddList(TestPortPairList, false);
  AddButton(AddPairButton, QStringLiteral(">"))->setEnabled(false);
  AddButton(kRemovePairButton, QStringLiteral("<"))->setEnabled(false);
  AddButton(kRemoveAllPairsButton, QStringLiteral("<<"))->setEnabled(false);
  AddButton(kAdminButton, TrText("TestPages", "Admin"));
  AddButton(kReserveButton, TrText("TestPages", "Reserve"));

  // Defaults (the wait's spin wrote "0.5").
  SetControlText(DurationEdit, QStringLiteral("1"));
  SetControlText(TrialsEdit, QStringLiteral("1"));
  SetControlText(SizeStartEdit, QStringLiteral("64"));
  SetControlText(SizeStopEdit, QStringLiteral("128"));
  SetControlText(SizeStepEdit, QStringLiteral("64"));
  SetControlText(kTrafficLoadingEdit, QStringLiteral("10"));
  for (int id : {DurationEdit, DurationSpin}) Control(id)->setEnabled(false);

  HideControls({kLoadGroup, kTrafficLoadingLabel, kTrafficLoadingEdit, kTrafficLoadingSpin, kBiDirectionCheck,
                SourcePortList, DestinationPortList, TestPortPairList, AddPairButton, kRemovePairButton,
                kRemoveAllPairsButton, kAdminButton, kReserveButton, kSourceCombo, kDestinationTree,
                kSourcePortsLabel, kDestinationPortsLabel});

  // Kill focus; the validator takes only the first five, in this order.
  OnKillFocus(DurationEdit, [this] { OnKillfocusEditDuration(); });
  OnKillFocus(TrialsEdit, [this] { OnKillfocusEditTrials(); });
  OnKillFocus(SizeStartEdit, [this] { OnKillfocusEditSizeStart(); });
  OnKillFocus(SizeStopEdit, [this] { OnKillfocusEditSizeStop(); });
  OnKillFocus(SizeStepEdit, [this] { OnKillfocusEditSizeStep(); });
  OnKillFocus(kTrafficLoadingEdit, [this] { OnKillfocusEditTrafficLoading(); });
  OnKillFocus(kReadWaitEdit, [this] { OnKillfocusEditReadWait(); });
  SetValidationOrder({DurationEdit, TrialsEdit, SizeStartEdit, SizeStopEdit, SizeStepEdit});
  SetKeyFilter({DurationEdit, TrialsEdit, SizeStartEdit, SizeStopEdit, SizeStepEdit}, KeyFilter::Digits);

  connect(sourceCombo_, &QComboBox::activated, this, [this] { OnSelchangeComboSource(); });
  connect(ControlAs<QPushButton>(kReserveButton), &QPushButton::clicked, this, [this] { OnReserve(); });
  connect(ControlAs<QListWidget>(SourcePortList), &QListWidget::itemSelectionChanged, this,
          &CTestPage6::OnSelchangeListSource);
  connect(ControlAs<QListWidget>(DestinationPortList), &QListWidget::itemSelectionChanged, this,
          &CTestPage6::OnSelchangeListDestination);
  connect(ControlAs<QPushButton>(AddPairButton), &QPushButton::clicked, this, &CTestPage6::OnClickedAddPair);
  connect(ControlAs<QPushButton>(kRemovePairButton), &QPushButton::clicked, this, &CTestPage6::OnClickedRemovePair);
  connect(ControlAs<QPushButton>(kRemoveAllPairsButton), &QPushButton::clicked, this,
          &CTestPage6::OnClickedRemoveAllPairs);
  connect(ControlAs<QPushButton>(kAdminButton), &QPushButton::clicked, this, &CTestPage6::OnClickedAdmin);

  // Layout in pixels (left, top, width, height).
  Place(kTestSetupGroup, 17, 10, 195, 142);
  Place(kFrameSizeGroup, 218, 10, 225, 107);
  Place(kLoadGroup, 218, 120, 219, 53);
  PlaceTestSetupFields(setup, 83);
  Place(kSizeStartLabel, 228, 29, 63, 14);
  Place(kSizeStopLabel, 228, 59, 56, 14);
  Place(kSizeStepLabel, 228, 91, 81, 14);
  Place(SizeStartEdit, 312, 26, 35, 25);
  Place(SizeStartSpin, 347, 26, 17, 25);
  Place(SizeStopEdit, 312, 56, 35, 25);
  Place(SizeStopSpin, 347, 56, 17, 25);
  Place(SizeStepEdit, 312, 85, 35, 25);
  Place(SizeStepSpin, 347, 85, 17, 25);
  Place(CustomCheck, 372, 26, 60, 18);
  Place(EditCustomButton, 369, 56, 59, 25);
  Place(kBiDirectionCheck, 449, 26, 81, 18);
  Place(kTrafficLoadingLabel, 228, 143, 96, 14);
  Place(kTrafficLoadingEdit, 338, 138, 42, 25);
  Place(kTrafficLoadingSpin, 380, 138, 17, 25);
  // The hidden port controls keep a place below the groups.
  Place(kSourcePortsLabel, 17, 160, 120, 14);
  Place(kSourceCombo, 17, 176, 150, 24);
  Place(kDestinationPortsLabel, 218, 160, 120, 14);
  Place(kDestinationTree, 218, 176, 225, 80);
  Place(SourcePortList, 450, 60, 140, 60);
  Place(DestinationPortList, 450, 125, 140, 60);
  Place(TestPortPairList, 450, 190, 140, 60);
  Place(AddPairButton, 17, 205, 30, 22);
  Place(kRemovePairButton, 50, 205, 30, 22);
  Place(kRemoveAllPairsButton, 83, 205, 30, 22);
  Place(kAdminButton, 116, 205, 50, 22);
  Place(kReserveButton, 116, 230, 50, 22);
}

// ---------------------------------------------------------------------------
// Clamps

void CTestPage6::OnKillfocusEditDuration() { ClampDurationField(); }

void CTestPage6::OnKillfocusEditTrials() { ClampTrialsField(); }

void CTestPage6::OnKillfocusEditSizeStart() { ClampSizeStartField(s_maxFrameSize); }

void CTestPage6::OnKillfocusEditSizeStop() { ClampSizeStopField(s_maxFrameSize); }

void CTestPage6::OnKillfocusEditSizeStep() { ClampSizeStepField(s_maxFrameSize); }

void CTestPage6::OnKillfocusEditTrafficLoading() { ClampIntegerField(kTrafficLoadingEdit, 1, 100); }

void CTestPage6::OnKillfocusEditReadWait() { ClampReadWaitField(kReadWaitEdit, kReadWaitSpin); }

// ---------------------------------------------------------------------------
// Source and destinations

void CTestPage6::AddReservedPort(const QString& portText) {
  for (int id : {PageControl::SourcePortList, PageControl::DestinationPortList}) {
    auto* list = ControlAs<QListWidget>(id);
    const QSignalBlocker block(list);
    list->addItem(portText);
  }
  auto* item = new QTreeWidgetItem(destinationTree_, QStringList{portText});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  {
    const QSignalBlocker block(sourceCombo_);
    sourceCombo_->addItem(portText);
    // A combo box chooses its first item when it gets one; the source is the
    // user's or a configuration's choice.
    sourceCombo_->setCurrentIndex(-1);
  }
  UpdateAddPairButton();
}

void CTestPage6::ClearReservedPorts() {
  WritePairLists(PairListContents{});
  destinationTree_->clear();
  const QSignalBlocker block(sourceCombo_);
  sourceCombo_->clear();
  UpdateAddPairButton();
  UpdatePairRemoval();
}

PortTree CTestPage6::DestinationTree() const {
  PortTree tree;
  for (int i = 0; i < destinationTree_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = destinationTree_->topLevelItem(i);
    tree.push_back({item->text(0), item->checkState(0) == Qt::Checked});
  }
  return tree;
}

void CTestPage6::SetTreeChecks(const PortTree& tree) {
  for (int i = 0; i < destinationTree_->topLevelItemCount() && i < int(tree.size()); ++i)
    destinationTree_->topLevelItem(i)->setCheckState(0, tree[size_t(i)].checked ? Qt::Checked : Qt::Unchecked);
}

void CTestPage6::OnSelchangeComboSource() {
  PortTree tree = DestinationTree();
  if (UncheckSourceInDestinations(sourceCombo_->currentText(), tree) >= 0) SetTreeChecks(tree);
}

void CTestPage6::OnClickTreeDestination(QTreeWidgetItem* item) {
  const int index = destinationTree_->indexOfTopLevelItem(item);
  if (index < 0) return;
  // The model sees the item as it was before the click checked it.
  PortTree tree = DestinationTree();
  tree[size_t(index)].checked = false;
  QString source = sourceCombo_->currentText();
  if (ClearSourceOnDestinationCheck(source, tree, index)) {
    const QSignalBlocker block(sourceCombo_);
    sourceCombo_->setCurrentIndex(-1);
  }
}

ReserveResult CTestPage6::OnReserve() {
  if (!Records()) return {};
  const BroadcastLatencyInput input{sourceCombo_->currentText(), DestinationTree()};
  return ReserveBroadcastLatency(input, *Records(), appState());
}

// ---------------------------------------------------------------------------
// The hidden pair lists

void CTestPage6::OnSelchangeListSource() { ChooseSelectedSource(); }

void CTestPage6::OnSelchangeListDestination() { ChooseSelectedDestination(); }

void CTestPage6::OnClickedAddPair() { AddSelectedPair(); }

void CTestPage6::OnClickedRemovePair() { RemoveSelectedPair(); }

void CTestPage6::OnClickedRemoveAllPairs() { RemoveAllPairLines(); }

void CTestPage6::OnClickedAdmin() { AutoPairLines(); }
