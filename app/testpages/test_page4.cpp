/*
 * Builds the controls of the address-count page on top of AddressPageBase and bounds each field
 * when it loses focus. Two independent static limits are at work: the line rate, refreshed by the
 * frame size and learning rate handlers, bounds the learning rate, while the Max field sets the
 * ceiling of Initial and Min. The Resolution box decides whether the deviation can be edited, and
 * two radio buttons choose the approaching method.
 */
#include "test_page4.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

#include "spin_edit.h"

namespace {

// The deviation and approaching groups have no entry in this table, so OnInitDialog places them
// itself after the shared controls.
const AddressPageLayout kLayout = {
    .testSetupGroup = CTestPage4::kTestSetupGroup,
    .frameSizeGroup = CTestPage4::kFrameSizeGroup,
    .rangeGroup = CTestPage4::kAddressCountGroup,
    .trafficGroup = CTestPage4::kTrafficGroup,
    .agingTimeLabel = CTestPage4::kAgingTimeLabel,
    .trialsLabel = CTestPage4::kTrialsLabel,
    .sizeLabel = CTestPage4::kSizeLabel,
    .monitorPortLabel = CTestPage4::kMonitorPortLabel,
    .sourcePortsLabel = CTestPage4::kSourcePortsLabel,
    .destinationPortsLabel = CTestPage4::kDestinationPortsLabel,
    .setupRow = {CTestPage4::kLearningRateLabel, CTestPage4::kLearningRateEdit, CTestPage4::kLearningRateSpin},
    .initialRow = {CTestPage4::kAddressInitialLabel, CTestPage4::kAddressInitialEdit,
                   CTestPage4::kAddressInitialSpin},
    .minRow = {CTestPage4::kAddressMinLabel, CTestPage4::kAddressMinEdit, CTestPage4::kAddressMinSpin},
    .maxRow = {CTestPage4::kAddressMaxLabel, CTestPage4::kAddressMaxEdit, CTestPage4::kAddressMaxSpin},
};

}  // namespace

CTestPage4::CTestPage4(QWidget* parent) : AddressPageBase(kTemplate, kLayout, parent) {}

void CTestPage4::OnInitDialog() {
  if (Control(kAgingTimeEdit)) return;  // built once

  AddSharedControls();
  AddGroup(kAddressCountGroup, PageText(3062, QStringLiteral(" Number of Addresses ")));
  AddGroup(kDeviationGroup, TrText("TestPages", "Acceptable Address Deviation(Packets)"));
  AddGroup(kApproachingGroup, TrText("TestPages", "Max. Address Approaching Method"));
  AddLabel(kLearningRateLabel, PageText(3066, QStringLiteral("Learning Rate")));

  // These defaults must fit s_maxAddressCount, which starts at 16000 like the Max text below.
  AddEdit(kAddressInitialEdit, QStringLiteral("8000"));
  AddEdit(kAddressMinEdit, QStringLiteral("1"));
  AddEdit(kAddressMaxEdit, QStringLiteral("16000"));
  AddEdit(kLearningRateEdit, QStringLiteral("1488"));
  AddIntegerSpin(kLearningRateSpin, kLearningRateEdit, 1000, 1488095);
  AddIntegerSpin(kAddressInitialSpin, kAddressInitialEdit, 1, 65535);
  AddIntegerSpin(kAddressMinSpin, kAddressMinEdit, 1, 65535);
  AddIntegerSpin(kAddressMaxSpin, kAddressMaxEdit, 1, 65535);
  // The edit and its spin start disabled to match the unchecked Resolution box;
  // OnClickedCheckResolution switches both together from then on.
  AddEdit(kDeviationEdit, QStringLiteral("0"))->setEnabled(false);
  AddIntegerSpin(kDeviationSpin, kDeviationEdit, 0, 10)->setEnabled(false);
  QCheckBox* resolution = AddCheck(kResolutionCheck, TrText("TestPages", "  Resolution"));
  QRadioButton* binarySearch = AddRadio(kBinarySearchRadio, QString());
  SetStrText(binarySearch, 3045);
  QRadioButton* once = AddRadio(kOnceRadio, TrText("TestPages", "Once"));
  GroupRadios({kBinarySearchRadio, kOnceRadio});
  binarySearch->setChecked(true);
  // Qt emits clicked for user clicks but not for setChecked, so code that sets these buttons must
  // call the matching slot itself if it wants the side effects. It also means the setChecked calls
  // inside the slots do not call them again.
  connect(resolution, &QCheckBox::clicked, this, &CTestPage4::OnClickedCheckResolution);
  connect(binarySearch, &QRadioButton::clicked, this, &CTestPage4::OnClickedRadioBinarySearch);
  connect(once, &QRadioButton::clicked, this, &CTestPage4::OnClickedRadioOnce);

  PlaceSharedControls();
  Place(kDeviationGroup, 218, 120, 219, 53);
  Place(kResolutionCheck, 231, 143, 80, 18);
  // The spin sits flush against its edit: left 324 plus width 81 gives the spin's left of 405.
  Place(kDeviationEdit, 324, 140, 81, 25);
  Place(kDeviationSpin, 405, 140, 17, 25);
  Place(kApproachingGroup, 218, 178, 219, 53);
  Place(kBinarySearchRadio, 237, 201, 114, 18);
  Place(kOnceRadio, 354, 201, 57, 18);

  // Registered in the validator's order, after aging time and trials.
  OnKillFocus(kSizeEdit, [this] { OnKillfocusEditFrameSize(); });
  OnKillFocus(kDeviationEdit, [this] { OnKillfocusEditAddressDeviation(); });
  OnKillFocus(kLearningRateEdit, [this] { OnKillfocusEditLearningRate(); });
  OnKillFocus(kAddressInitialEdit, [this] { OnKillfocusEditAddressInitial(); });
  OnKillFocus(kAddressMinEdit, [this] { OnKillfocusEditAddressMin(); });
  OnKillFocus(kAddressMaxEdit, [this] { OnKillfocusEditAddressMax(); });
  // Whole numbers everywhere but the deviation, which may be fractional.
  SetKeyFilter({kLearningRateEdit, kAddressInitialEdit, kAddressMinEdit, kAddressMaxEdit}, KeyFilter::Digits);
  SetKeyFilter(kDeviationEdit, KeyFilter::DigitsAndPoint);
}

void CTestPage4::OnKillfocusEditFrameSize() {
  if (!ClampSizeField(s_maxLineRate)) return;
  LowerToCeiling(s_maxLineRate, {kLearningRateEdit});
  // The lower limit of 1 keeps the range valid when the line rate is 0 or below.
  SetSpinRange(kLearningRateSpin, 1, std::max<std::int32_t>(1, s_maxLineRate));
}

void CTestPage4::OnKillfocusEditLearningRate() {
  if (!Control(kLearningRateEdit)) return;
  // The line rate itself is the ceiling here, with no second value in between as on CTestPage3, so
  // it has to be refreshed before the clamp reads it.
  TakeGridLineRate(s_maxLineRate);
  ClampToCeilingField(kLearningRateEdit, s_maxLineRate);
}

void CTestPage4::OnKillfocusEditAddressDeviation() {
  auto* edit = ControlAs<QLineEdit>(kDeviationEdit);
  if (!edit) return;
  const double deviation = LeadingNumber(edit->text());
  // Text is written only when the value is out of range: 12 becomes 10, while 2.5 and exactly 10
  // stay untouched. The literal below and the spin's range of 0 to 10 repeat kMaxDeviation, so
  // change all three together.
  if (deviation > kMaxDeviation)
    SetControlText(kDeviationEdit, QStringLiteral("10"));
  else if (deviation < 0)
    SetControlText(kDeviationEdit, QStringLiteral("0"));
}

void CTestPage4::OnKillfocusEditAddressInitial() { ClampToCeilingField(kAddressInitialEdit, s_maxAddressCount); }

void CTestPage4::OnKillfocusEditAddressMin() { ClampToCeilingField(kAddressMinEdit, s_maxAddressCount); }

// The upper limit is fixed and does not depend on the frame size. Entering 5000 makes 5000 the new
// ceiling, which an Initial of 8000 would then exceed.
void CTestPage4::OnKillfocusEditAddressMax() { ClampMaxField(s_maxAddressCount, kMaxAddressCount); }

void CTestPage4::OnClickedCheckResolution() {
  auto* resolution = ControlAs<QCheckBox>(kResolutionCheck);
  if (!resolution) return;
  const bool checked = resolution->isChecked();
  // Clearing the box discards the typed deviation; checking it again starts from 0, not from the
  // earlier value.
  if (!checked) SetControlText(kDeviationEdit, QStringLiteral("0"));
  for (int id : {int(kDeviationEdit), int(kDeviationSpin)})
    if (QWidget* w = Control(id)) w->setEnabled(checked);
}

void CTestPage4::OnClickedRadioBinarySearch() {
  // The chosen button is checked before the other is cleared, because Qt refuses to uncheck the
  // current button of an exclusive group.
  if (auto* radio = ControlAs<QRadioButton>(kBinarySearchRadio)) radio->setChecked(true);
  if (auto* radio = ControlAs<QRadioButton>(kOnceRadio)) radio->setChecked(false);
}

void CTestPage4::OnClickedRadioOnce() {
  if (auto* radio = ControlAs<QRadioButton>(kOnceRadio)) radio->setChecked(true);
  if (auto* radio = ControlAs<QRadioButton>(kBinarySearchRadio)) radio->setChecked(false);
}
