/*
 * Builds a forwarding test page whose ids and options come from a layout record, so that the base
 * class is not tied to one page. OnInitDialog creates the parameter and traffic mapping controls,
 * registers the clamps, applies the step-up method and then places everything. The mapping
 * controls start hidden, and the mapping combo's handler shows the lists or trees that fit the
 * chosen pattern. Ports reach the lists through AddReservedPort and the trees through AddTreePort.
 * OnReserve then gathers pair lines, trees and the direction box into one input and hands it, with
 * the records, to ReserveForwarding.
 */
#include "test_page2.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <functional>
#include <limits>
#include <utility>

#include "app_state.h"
#include "controls.h"
#include "message_box.h"
#include "records.h"
#include "string_table.h"

namespace {

using namespace PageControl;
using namespace ForwardingControl;

// A check-box port tree that reports the toggles made by the user (a click
// on an item's box or the space bar), never those made by the program.
class PortCheckTree : public QTreeWidget {
 public:
  // Ports are kept as a flat list of top-level items in one column, which is why the header and
  // the branch decoration are off and why a top-level index is enough to name a port.
  explicit PortCheckTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setColumnCount(1);
  }
  std::function<void(int)> onUserToggled;

 protected:
  // Every mouse and key toggle of a box goes through here.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    QTreeWidgetItem* item = index.isValid() ? itemFromIndex(index) : nullptr;
    // The state is taken before the base class handles the event and compared afterwards, because
    // edit is also called for events that change no box. A click on the port's text leaves both
    // states equal and reports nothing; a click on an empty box turns Unchecked into Checked and
    // reports the index.
    const Qt::CheckState before = item ? item->checkState(0) : Qt::Unchecked;
    const bool handled = QTreeWidget::edit(index, trigger, event);
    if (item && item->checkState(0) != before && onUserToggled) onUserToggled(indexOfTopLevelItem(item));
    return handled;
  }
};

// The parameter rectangles by role: left, top, width, height.
struct Rect {
  int x, y, w, h;
};

// The labels come from the layout and may differ between pages, while the wait's edit and spin
// have fixed ids.
TestSetupIds TestSetupIdsOf(const ForwardingPageLayout& l) {
  return {l.durationLabel, l.trialsLabel, l.readWaitLabel, ReadWaitEdit, ReadWaitSpin};
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

ForwardingPageBase::ForwardingPageBase(int templateId, const ForwardingPageLayout& layout, double& maxLoad,
                                       std::int32_t& maxFrameSize, QWidget* parent)
    : CTestPageBase(templateId, parent), layout_(layout), maxLoad_(maxLoad), maxFrameSize_(maxFrameSize) {
  // The pair lists and the Reserve write the page's vector.
  UsePairLists({layout.pairTab, layout.countsPortClasses, RemovePairButton, RemoveAllPairsButton});
}

// The order matters: the clamps, the method handler and the placing all address controls by id, so
// the two build steps come first.
void ForwardingPageBase::OnInitDialog() {
  if (Control(DurationEdit)) return;  // built once
  BuildParameterControls();
  BuildMappingControls();
  RegisterClampsAndKeys();
  // Calling setChecked on a radio button does not emit clicked, so the handler is called directly
  // to set the load labels and disable the fields of the binary search.
  OnClickedRadioStepUp();
  PlaceParameterControls();
  PlaceMappingControls();
}

void ForwardingPageBase::BuildParameterControls() {
  const ForwardingPageLayout& l = layout_;
  AddGroup(l.setupGroup, QLatin1Char(' ') + Str(3022));
  AddGroup(l.sizeGroup, QLatin1Char(' ') + Str(3026));
  AddGroup(l.methodGroup, Str(3043));
  AddGroup(l.loadGroup, QLatin1Char(' ') + Str(3001));
  AddGroup(l.descriptionGroup, Str(3051));

  AddTestSetupFields(TestSetupIdsOf(l), Str(3150));
  AddFrameSizeRange(l.sizeStartLabel, l.sizeStopLabel, l.sizeStepLabel);
  AddCheck(BiDirectionCheck, Str(3034));

  auto* stepUp = AddRadio(StepUpRadio, Str(3044));
  auto* binary = AddRadio(BinarySearchRadio, Str(3045));
  GroupRadios({StepUpRadio, BinarySearchRadio});
  // Both boxes are disabled, so the user can only read them: frame loss starts checked, while the
  // throughput box is switched by the two method handlers.
  AddCheck(FrameLossCheck, Str(3046), true)->setEnabled(false);
  AddCheck(ThroughputCheck, Str(3047))->setEnabled(false);
  connect(stepUp, &QRadioButton::clicked, this, &ForwardingPageBase::OnClickedRadioStepUp);
  connect(binary, &QRadioButton::clicked, this, &ForwardingPageBase::OnClickedRadioBinarySearch);

  // Relabelled by the approaching method.
  AddLoadRange(l.loadStartLabel, l.loadStopLabel, l.loadStepLabel);
  auto* line = new QFrame(this);
  WithId(line, l.separatorLine);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  AddLabel(l.frameLossLabel, Str(3048))->setWordWrap(true);
  AddLabel(l.resolutionLabel, Str(3049));
  AddLabel(l.backoffRateLabel, TrText("TestPages", "Backoff Rate(%)"));
  AddEdit(FrameLossEdit);
  AddEdit(ResolutionEdit);
  AddEdit(BackoffRateEdit);
  AddLabel(l.stepUpText, Str(3275));
  AddLabel(l.binarySearchText, Str(3276));

  // The table's texts over what the spins wrote.
  const std::pair<int, const char*> texts[] = {
      {DurationEdit, "3"},    {TrialsEdit, "1"},        {SizeStartEdit, "64"},   {SizeStopEdit, "128"},
      {SizeStepEdit, "64"},   {LoadStartEdit, "50.00"}, {LoadStopEdit, "100.00"}, {LoadStepEdit, "10.00"},
      {FrameLossEdit, "1000"}, {ResolutionEdit, "1"},   {BackoffRateEdit, "0.5"},
  };
  for (const auto& [id, text] : texts) SetControlText(id, QString::fromLatin1(text));
  stepUp->setChecked(true);
  // The box is hidden, not left out, so it still exists for the code that reads or changes it,
  // such as the mapping handler.
  if (!l.showsBiDirection) HideControls({BiDirectionCheck});
}

void ForwardingPageBase::BuildMappingControls() {
  const ForwardingPageLayout& l = layout_;
  AddLabel(l.sourceLabel, Str(3040));
  AddLabel(l.destinationLabel, Str(3041));
  auto* sources = AddList(SourcePortList);
  auto* destinations = AddList(DestinationPortList);
  AddList(TestPortPairList, false);
  auto* add = AddButton(AddPairButton, QStringLiteral(">"));
  auto* remove = AddButton(RemovePairButton, QStringLiteral("<"));
  auto* removeAll = AddButton(RemoveAllPairsButton, QStringLiteral("<<"));
  auto* admin = AddButton(AdminButton, TrText("TestPages", "Admin"));
  auto* reserve = AddButton(ReserveButton, TrText("TestPages", "Reserve"));
  auto* combo = AddCombo(MappingCombo, TrafficMappingItems(), 0);
  add->setEnabled(false);
  remove->setEnabled(false);
  removeAll->setEnabled(false);

  // An otherId of 0 marks a tree without a partner, whose toggles are not reported. The inner
  // lambda captures the ids by value because it runs long after this method has returned.
  const auto addTree = [this](int id, int otherId) {
    auto* tree = new PortCheckTree(this);
    WithId(tree, id);
    if (otherId != 0) tree->onUserToggled = [this, id, otherId](int index) { OnTreeToggled(id, otherId, index); };
    return tree;
  };
  addTree(SourceTree, DestinationTree);
  addTree(DestinationTree, SourceTree);
  if (l.hasMeshTree) {
    addTree(MeshTree, 0);
    auto* checkAll = AddButton(CheckAllButton, QStringLiteral("\u2611"));
    auto* uncheckAll = AddButton(UncheckAllButton, QStringLiteral("\u2610"));
    OnLanguageChange(checkAll, [checkAll] { checkAll->setToolTip(TrText("TestPages", "Check all ports").Text()); });
    OnLanguageChange(uncheckAll, [uncheckAll] { uncheckAll->setToolTip(TrText("TestPages", "Uncheck all ports").Text()); });
    // The two handlers belong to the derived class, so the page casts itself. This works because
    // the controls are built from OnInitDialog; during the base class constructor the object is
    // not yet a CTestPage2 and the cast would give null.
    auto* page2 = qobject_cast<CTestPage2*>(this);
    if (page2) {
      connect(checkAll, &QPushButton::clicked, page2, &CTestPage2::OnClickedCheckAll);
      connect(uncheckAll, &QPushButton::clicked, page2, &CTestPage2::OnClickedUncheckAll);
    }
  }

  connect(sources, &QListWidget::itemSelectionChanged, this, &ForwardingPageBase::OnSelchangeListSource);
  connect(destinations, &QListWidget::itemSelectionChanged, this, &ForwardingPageBase::OnSelchangeListDestination);
  connect(add, &QPushButton::clicked, this, &ForwardingPageBase::OnClickedAddPair);
  connect(remove, &QPushButton::clicked, this, &ForwardingPageBase::OnClickedRemovePair);
  connect(removeAll, &QPushButton::clicked, this, &ForwardingPageBase::OnClickedRemoveAllPairs);
  connect(admin, &QPushButton::clicked, this, &ForwardingPageBase::OnClickedAdmin);
  connect(reserve, &QPushButton::clicked, this, [this] { OnReserve(); });
  // The activated signal comes when the user picks an entry, not when code calls setCurrentIndex,
  // so code that sets the mapping has to call the handler itself for the controls to follow.
  connect(combo, &QComboBox::activated, this, &ForwardingPageBase::OnSelchangeComboTrafficPattern);

  // Shown only by the mapping combo's handler.
  HideControls({SourceTree, DestinationTree, MeshTree, CheckAllButton, UncheckAllButton, MappingCombo,
                SourcePortList, DestinationPortList, TestPortPairList, AddPairButton, RemovePairButton,
                RemoveAllPairsButton, AdminButton, ReserveButton, l.sourceLabel, l.destinationLabel});
}

// The lambdas capture this and not the limits, so maxFrameSize_ and maxLoad_ are read each time a
// field is left.
void ForwardingPageBase::RegisterClampsAndKeys() {
  OnKillFocus(DurationEdit, [this] { ClampDurationField(); });
  OnKillFocus(TrialsEdit, [this] { ClampTrialsField(); });
  OnKillFocus(SizeStartEdit, [this] { ClampSizeStartField(maxFrameSize_); });
  OnKillFocus(SizeStopEdit, [this] { ClampSizeStopField(maxFrameSize_); });
  OnKillFocus(SizeStepEdit, [this] { ClampSizeStepField(maxFrameSize_); });
  OnKillFocus(LoadStartEdit, [this] { ClampLoadField(LoadStartEdit, maxLoad_); });
  OnKillFocus(LoadStopEdit, [this] { ClampLoadStopField(maxLoad_); });
  OnKillFocus(LoadStepEdit, [this] { ClampLoadField(LoadStepEdit, maxLoad_); });
  // A lost packet count is never negative; there is no upper bound.
  OnKillFocus(FrameLossEdit,
              [this] { ClampIntegerField(FrameLossEdit, 0, std::numeric_limits<double>::max()); });
  OnKillFocus(ResolutionEdit, [this] { ClampIntegerField(ResolutionEdit, 0, 100); });
  OnKillFocus(BackoffRateEdit, [this] { ClampRealField(BackoffRateEdit, 0.1, 0.5, 1); });
  OnKillFocus(ReadWaitEdit, [this] { ClampReadWaitField(ReadWaitEdit, ReadWaitSpin); });
  // The wait is clamped on leaving it, but not before a run.
  SetValidationOrder({DurationEdit, TrialsEdit, SizeStartEdit, SizeStopEdit, SizeStepEdit, LoadStartEdit,
                      LoadStopEdit, LoadStepEdit, FrameLossEdit, ResolutionEdit, BackoffRateEdit});
  SetKeyFilter({DurationEdit, TrialsEdit, SizeStartEdit, SizeStopEdit, SizeStepEdit, FrameLossEdit, ResolutionEdit},
               KeyFilter::Digits);
  // The backoff rate lies between 0.1 and 0.5, so it takes the point too.
  SetKeyFilter({LoadStartEdit, LoadStopEdit, LoadStepEdit, BackoffRateEdit}, KeyFilter::DigitsAndPoint);
}

void ForwardingPageBase::PlaceParameterControls() {
  const ForwardingPageLayout& l = layout_;
  const std::pair<int, Rect> places[] = {
      {l.setupGroup, {17, 10, 195, 142}},       {l.sizeGroup, {218, 10, 225, 107}},
      {l.methodGroup, {5, 157, 210, 73}},       {l.loadGroup, {221, 120, 308, 110}},
      {l.descriptionGroup, {5, 261, 548, 70}},
      {l.sizeStartLabel, {228, 29, 63, 14}},    {l.sizeStopLabel, {228, 59, 56, 14}},
      {l.sizeStepLabel, {228, 91, 81, 14}},     {SizeStartEdit, {312, 26, 35, 25}},
      {SizeStartSpin, {347, 26, 17, 25}},       {SizeStopEdit, {312, 56, 35, 25}},
      {SizeStopSpin, {347, 56, 17, 25}},        {SizeStepEdit, {312, 85, 35, 25}},
      {SizeStepSpin, {347, 85, 17, 25}},        {CustomCheck, {372, 26, 66, 18}},
      {EditCustomButton, {369, 56, 59, 25}},    {BiDirectionCheck, {449, 26, 81, 18}},
      {StepUpRadio, {15, 180, 90, 18}},         {BinarySearchRadio, {107, 180, 101, 18}},
      {FrameLossCheck, {23, 206, 78, 18}},      {ThroughputCheck, {111, 206, 80, 18}},
      {l.loadStartLabel, {228, 145, 92, 14}},   {l.loadStopLabel, {228, 173, 95, 14}},
      {l.loadStepLabel, {228, 203, 99, 14}},    {LoadStartEdit, {327, 140, 38, 25}},
      {LoadStartSpin, {365, 140, 17, 25}},      {LoadStopEdit, {327, 169, 38, 25}},
      {LoadStopSpin, {365, 169, 17, 25}},       {LoadStepEdit, {327, 199, 38, 25}},
      {LoadStepSpin, {365, 199, 17, 25}},       {l.frameLossLabel, {389, 138, 90, 28}},
      {l.resolutionLabel, {389, 175, 69, 14}},  {l.backoffRateLabel, {389, 201, 83, 14}},
      {l.separatorLine, {384, 136, 1, 91}},     {FrameLossEdit, {477, 140, 43, 25}},
      {ResolutionEdit, {477, 169, 43, 25}},     {BackoffRateEdit, {477, 199, 43, 25}},
      {l.stepUpText, {18, 282, 474, 14}},       {l.binarySearchText, {18, 304, 525, 14}},
  };
  for (const auto& [id, r] : places) Place(id, r.x, r.y, r.w, r.h);
  PlaceTestSetupFields(TestSetupIdsOf(l), 83);
}

void ForwardingPageBase::PlaceMappingControls() {
  // A band over the top of the page, raised above the parameter groups
  // while the mapping shows it.
  const ForwardingPageLayout& l = layout_;
  // Alternatives share the same space: the source list, the source tree and the mesh tree all
  // start at 10, 25, since the mapping handler shows one of them at a time. The pair controls
  // stand side by side: the destination list ends at 153 + 130 = 283, the buttons run from 290 to
  // 320 and the pair list begins at 326.
  const std::pair<int, Rect> places[] = {
      {l.sourceLabel, {10, 9, 83, 14}},       {l.destinationLabel, {153, 9, 83, 14}},
      {SourcePortList, {10, 25, 130, 100}},   {DestinationPortList, {153, 25, 130, 100}},
      {AddPairButton, {290, 30, 30, 25}},     {RemovePairButton, {290, 60, 30, 25}},
      {RemoveAllPairsButton, {290, 90, 30, 25}}, {TestPortPairList, {326, 25, 200, 100}},
      {SourceTree, {10, 25, 250, 100}},       {DestinationTree, {273, 25, 250, 100}},
      {MeshTree, {10, 25, 250, 100}},         {CheckAllButton, {266, 25, 25, 25}},
      {UncheckAllButton, {266, 55, 25, 25}},  {MappingCombo, {536, 6, 80, 22}},
  };
  for (const auto& [id, r] : places) Place(id, r.x, r.y, r.w, r.h);
}

// ---------------------------------------------------------------------------
// Approaching method

void ForwardingPageBase::OnClickedRadioStepUp() {
  if (auto* radio = ControlAs<QRadioButton>(StepUpRadio)) radio->setChecked(true);
  if (auto* check = ControlAs<QCheckBox>(ThroughputCheck)) check->setChecked(false);
  // Loss, resolution and backoff rate are open for input only with the binary search. Disabling
  // keeps their text, so the values are still there when the user switches back.
  for (int id : {FrameLossEdit, ResolutionEdit, BackoffRateEdit})
    if (QWidget* w = Control(id)) w->setEnabled(false);
  SetControlText(layout_.loadStartLabel, Str(3035) + QStringLiteral("(%)"));
  SetControlText(layout_.loadStopLabel, Str(3036) + QStringLiteral("(%)"));
  SetControlText(layout_.loadStepLabel, Str(3039));
}

void ForwardingPageBase::OnClickedRadioBinarySearch() {
  if (auto* radio = ControlAs<QRadioButton>(BinarySearchRadio)) radio->setChecked(true);
  if (auto* check = ControlAs<QCheckBox>(ThroughputCheck)) check->setChecked(true);
  for (int id : {FrameLossEdit, ResolutionEdit, BackoffRateEdit})
    if (QWidget* w = Control(id)) w->setEnabled(true);
  SetControlText(layout_.loadStartLabel, Str(3057));
  SetControlText(layout_.loadStopLabel, Str(3059));
  SetControlText(layout_.loadStepLabel, Str(3058));
}

// ---------------------------------------------------------------------------
// Traffic mapping

void ForwardingPageBase::ShowControls(std::initializer_list<int> ids, bool visible) {
  for (int id : ids) {
    QWidget* w = Control(id);
    // An id without a control is skipped, so callers may name controls that a page does not have.
    if (!w) continue;
    w->setVisible(visible);
    // Raising puts the control above its siblings, which the mapping band needs because it covers
    // the same area as the parameter groups. The ids are raised in turn, so a later one ends up
    // above an earlier one. Hiding leaves the stacking order alone.
    if (visible) w->raise();
  }
}

// An accepted mapping sets both what is shown and what is hidden, so the result does not depend on
// the mapping before it. Pair shows the port lists, the pair list and its buttons; partially
// meshed shows the source and destination trees; fully meshed shows the mesh tree with its two
// buttons. The trees are touched only where the layout sets mappingShowsTrees.
void ForwardingPageBase::OnSelchangeComboTrafficPattern() {
  auto* combo = ControlAs<QComboBox>(MappingCombo);
  if (!combo) return;
  const TrafficMapping mapping = TrafficMappingFromIndex(combo->currentIndex());
  if (mapping == TrafficMapping::None) return;
  const ForwardingPageLayout& l = layout_;
  auto* biDirection = ControlAs<QCheckBox>(BiDirectionCheck);
  const bool pair = mapping == TrafficMapping::Pair;
  const bool full = mapping == TrafficMapping::FullyMeshed;
  const bool partial = mapping == TrafficMapping::PartiallyMeshed;

  // The label moves to the column below it: x is 153 above the destination list and 273 above the
  // destination tree. Fully meshed hides the label, so its place does not matter then.
  if (!full) Place(l.destinationLabel, pair ? 153 : 273, 9, 83, 14);
  ShowControls({l.sourceLabel, l.destinationLabel}, !full);
  ShowControls({SourcePortList, DestinationPortList, TestPortPairList, AddPairButton, RemovePairButton,
                RemoveAllPairsButton},
               pair);
  if (l.mappingShowsTrees) {
    ShowControls({SourceTree, DestinationTree}, partial);
    ShowControls({MeshTree, CheckAllButton, UncheckAllButton}, full);
  }
  if (biDirection) {
    // Fully meshed clears and locks the direction box. Another mapping unlocks it but does not
    // bring back an earlier check mark.
    if (full) biDirection->setChecked(false);
    biDirection->setEnabled(!full);
  }
}

QTreeWidget* ForwardingPageBase::Tree(int treeId) const { return ControlAs<QTreeWidget>(treeId); }

// Adds the port at the end without looking for a duplicate. The check state is set by code and
// does not pass through PortCheckTree::edit, so a port can be added as checked without unchecking
// its twin. The tree owns the item from addTopLevelItem on.
void ForwardingPageBase::AddTreePort(int treeId, const QString& portText, bool checked) {
  QTreeWidget* tree = Tree(treeId);
  if (!tree) return;
  auto* item = new QTreeWidgetItem(QStringList{portText});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  tree->addTopLevelItem(item);
}

// Copies the tree in item order, so an index in the result is also the top-level index in the
// widget; OnTreeToggled depends on this in both directions. A missing tree gives an empty result.
PortTree ForwardingPageBase::TreeContents(int treeId) const {
  PortTree contents;
  const QTreeWidget* tree = Tree(treeId);
  if (!tree) return contents;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tree->topLevelItem(i);
    contents.push_back({item->text(0), item->checkState(0) == Qt::Checked});
  }
  return contents;
}

// Checking a port in one tree can uncheck its twin in the other. The rule works on copies of both
// trees, and at most one item is then changed in the widget. For example, if the rule answers 0
// after item 2 was checked, top-level item 0 of the other tree loses its check mark.
void ForwardingPageBase::OnTreeToggled(int clickedTreeId, int otherTreeId, int index) {
  PortTree clicked = TreeContents(clickedTreeId);
  // Only an item that is now checked goes on; unchecking asks nothing of the other tree. The index
  // is tested first, so that an invalid one, such as -1, never reaches the vector.
  if (index < 0 || index >= static_cast<int>(clicked.size()) || !clicked[size_t(index)].checked) return;
  // The rule reads the item as it was before the click checked it.
  clicked[size_t(index)].checked = false;
  PortTree other = TreeContents(otherTreeId);
  const int unchecked = UncheckTwinInOtherTree(clicked, index, other);
  // A negative result means that no twin has to change. The setCheckState call does not run
  // through the user toggle path, so the two trees cannot set each other off in a loop.
  if (unchecked >= 0)
    if (QTreeWidgetItem* item = Tree(otherTreeId)->topLevelItem(unchecked)) item->setCheckState(0, Qt::Unchecked);
}

void ForwardingPageBase::OnClickTreeSource(int index) { OnTreeToggled(SourceTree, DestinationTree, index); }

void ForwardingPageBase::OnClickTreeDestination(int index) { OnTreeToggled(DestinationTree, SourceTree, index); }

// ---------------------------------------------------------------------------
// Pair lists

void ForwardingPageBase::UpdatePairButtons() {
  UpdateAddPairButton();
  UpdatePairRemoval();
}

void ForwardingPageBase::AddReservedPort(const QString& portText) {
  for (int id : {SourcePortList, DestinationPortList}) {
    auto* list = ControlAs<QListWidget>(id);
    if (!list) continue;
    // Selection signals are held back while the item is added, so the selection handlers do not
    // run halfway through. The blocker ends with each pass of the loop, and the buttons are
    // brought up to date once after both lists are filled.
    const QSignalBlocker block(list);
    list->addItem(portText);
  }
  UpdatePairButtons();
}

// A changed selection also refreshes "<" and "<<".
void ForwardingPageBase::OnSelchangeListSource() {
  ChooseSelectedSource();
  UpdatePairRemoval();
}

void ForwardingPageBase::OnSelchangeListDestination() {
  ChooseSelectedDestination();
  UpdatePairRemoval();
}

void ForwardingPageBase::OnClickedAddPair() { AddSelectedPair(); }

void ForwardingPageBase::OnClickedRemovePair() { RemoveSelectedPair(); }

void ForwardingPageBase::OnClickedRemoveAllPairs() { RemoveAllPairLines(); }

void ForwardingPageBase::OnClickedAdmin() { AutoPairLines(); }

// ---------------------------------------------------------------------------
// Reserve

void ForwardingPageBase::ReportRefusedReserve(const ReserveResult& result) {
  // A successful result returns without a message, so OnReserve can pass its result in without
  // testing it.
  if (result.ok()) return;
  const QString text =
      QStringLiteral("The %1 test has %2 sending ports, but at most %3 can send at once.\n"
                     "Uncheck source ports until no more than %3 are left.")
          .arg(QString::fromLatin1(layout_.testName))
          .arg(result.groupCount)
          .arg(kMaxSendingGroups);
  ShowMessage(this, text, appState().titleText, MessageKind::Warning);
}

// ---------------------------------------------------------------------------
// The Forwarding page

const ForwardingPageLayout CTestPage2::kLayout = {
    .durationLabel = 1146, .trialsLabel = 1165, .readWaitLabel = 1166,
    .sizeStartLabel = 1198, .sizeStopLabel = 1199, .sizeStepLabel = 1208,
    .loadStartLabel = 1186, .loadStopLabel = 1061, .loadStepLabel = 1192,
    .frameLossLabel = 1211, .resolutionLabel = 1214, .backoffRateLabel = 1215,
    .setupGroup = 1230, .sizeGroup = 1243, .methodGroup = 1256, .loadGroup = 1247, .descriptionGroup = 1257,
    .separatorLine = 1285, .stepUpText = 1278, .binarySearchText = 1281,
    .sourceLabel = 1265, .destinationLabel = 1276,
    .pairTab = TestTab::Forwarding,
    .hasMeshTree = true,
    .showsBiDirection = true,
    .countsPortClasses = true,
    .mappingShowsTrees = true,
    .testName = "Forwarding",
};

CTestPage2::CTestPage2(QWidget* parent) : ForwardingPageBase(kTemplate, kLayout, s_maxLoad, s_maxFrameSize, parent) {}

// The pair lines and all three trees are collected whatever the mapping is; the mapping travels
// with them, so the choice of what to use is left to ReserveForwarding. Without records nothing is
// reserved, and a default result is returned with no message.
ReserveResult CTestPage2::OnReserve() {
  if (!Records()) return {};
  ForwardingMappingInput input;
  auto* combo = ControlAs<QComboBox>(MappingCombo);
  input.mapping = TrafficMappingFromIndex(combo ? combo->currentIndex() : -1);
  input.pairLines = ReadPairLists().pairLines;
  input.sourceTree = TreeContents(SourceTree);
  input.destinationTree = TreeContents(DestinationTree);
  input.meshTree = TreeContents(MeshTree);
  auto* biDirection = ControlAs<QCheckBox>(BiDirectionCheck);
  input.biDirection = biDirection && biDirection->isChecked();
  const ReserveResult result = ReserveForwarding(input, *Records(), appState());
  ReportRefusedReserve(result);
  return result;
}

void CTestPage2::OnClickedCheckAll() {
  // The mesh tree has no partner tree, so its items can be set one by one without any twin rule to
  // follow.
  if (QTreeWidget* tree = Tree(MeshTree))
    for (int i = 0; i < tree->topLevelItemCount(); ++i) tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void CTestPage2::OnClickedUncheckAll() {
  if (QTreeWidget* tree = Tree(MeshTree))
    for (int i = 0; i < tree->topLevelItemCount(); ++i) tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}
