#include "test_page4.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

#include "app_state.h"
#include "spin_edit.h"
#include "string_table.h"

CTestPage4::CTestPage4(QWidget* parent) : CTestPageBase(kTemplate, parent) {}

void CTestPage4::OnInitDialog() {
  if (Control(kAgingTimeEdit)) return;  // built once

  AddGroup(kTestSetupGroup, PageText(3022, QStringLiteral(" Test Setup")));
  AddGroup(kFrameSizeGroup, PageText(3026, QStringLiteral(" Frame Size with CRC (Bytes)")));
  AddGroup(kAddressCountGroup, PageText(3062, QStringLiteral(" Number of Addresses ")));
  AddGroup(kTrafficGroup, PageText(3064, QStringLiteral("Traffic Distribution")));
  AddGroup(kDeviationGroup, QStringLiteral("Acceptable Address Deviation(Packets)"));
  AddGroup(kApproachingGroup, QStringLiteral("Max. Address Approaching Method"));

  AddLabel(kAgingTimeLabel, PageText(3061, QStringLiteral("Aging Time (Secs)")));
  AddLabel(kTrialsLabel, PageText(3024, QStringLiteral("Number of Trials")));
  AddLabel(kLearningRateLabel, PageText(3066, QStringLiteral("Learning Rate")));
  AddLabel(kAddressInitialLabel, PageText(3057, QStringLiteral("Initial")));
  AddLabel(kAddressMinLabel, PageText(3058, QStringLiteral("Min")));
  AddLabel(kAddressMaxLabel, PageText(3059, QStringLiteral("Max")));
  AddLabel(kSizeLabel, PageText(3028, QStringLiteral("Size")));
  AddLabel(kMonitorPortLabel, PageText(3065, QStringLiteral("Monitor Port")));
  AddLabel(kSourcePortsLabel, PageText(3040, QStringLiteral("Source Ports")));
  AddLabel(kDestinationPortsLabel, PageText(3041, QStringLiteral("Destination Ports")));

  AddEdit(kAgingTimeEdit, QStringLiteral("300"));
  AddIntegerSpin(kAgingTimeSpin, kAgingTimeEdit, 1, 3600);
  AddEdit(kTrialsEdit, QStringLiteral("1"));
  AddIntegerSpin(kTrialsSpin, kTrialsEdit, 1, 100);
  AddEdit(kSizeEdit, QStringLiteral("64"));
  AddIntegerSpin(kSizeSpin, kSizeEdit, kMinFrameSize, kMaxFrameSize);
  AddEdit(kAddressInitialEdit, QStringLiteral("8000"));
  AddEdit(kAddressMinEdit, QStringLiteral("1"));
  AddEdit(kAddressMaxEdit, QStringLiteral("16000"));
  AddEdit(kLearningRateEdit, QStringLiteral("1488"));
  AddIntegerSpin(kLearningRateSpin, kLearningRateEdit, 1000, 1488095);

  QComboBox* monitor =
      AddCombo(kMonitorPortCombo, {QStringLiteral("Port A"), QStringLiteral("Port B")}, 1);
  monitor->setEnabled(false);

  AddList(kSourcePortList);
  AddList(kDestinationPortList);
  AddList(kTestPortPairList, false);
  AddButton(kAddPairButton, QStringLiteral(">"));
  AddButton(kRemovePairButton, QStringLiteral("<"));
  AddButton(kRemoveAllPairsButton, QStringLiteral("<<"));

  AddIntegerSpin(kAddressInitialSpin, kAddressInitialEdit, 1, 65535);
  AddIntegerSpin(kAddressMinSpin, kAddressMinEdit, 1, 65535);
  AddIntegerSpin(kAddressMaxSpin, kAddressMaxEdit, 1, 65535);
  AddEdit(kDeviationEdit, QStringLiteral("0"))->setEnabled(false);
  AddIntegerSpin(kDeviationSpin, kDeviationEdit, 0, 10)->setEnabled(false);
  QCheckBox* resolution = AddCheck(kResolutionCheck, QStringLiteral("  Resolution"));
  QRadioButton* binarySearch = AddRadio(kBinarySearchRadio, QStringLiteral("Binary Search"));
  QRadioButton* once = AddRadio(kOnceRadio, QStringLiteral("Once"));
  GroupRadios({kBinarySearchRadio, kOnceRadio});
  binarySearch->setChecked(true);
  connect(resolution, &QCheckBox::clicked, this, &CTestPage4::OnClickedCheckResolution);
  connect(binarySearch, &QRadioButton::clicked, this, &CTestPage4::OnClickedRadioBinarySearch);
  connect(once, &QRadioButton::clicked, this, &CTestPage4::OnClickedRadioOnce);
  AddCheck(kBiDirectionCheck, PageText(3034, QStringLiteral("Bi-Direction")));

  // The pairs are put in by the chassis reservation and the configuration
  // selection; they are never edited on this page.
  HideControls({kBiDirectionCheck, kSourcePortList, kDestinationPortList, kTestPortPairList, kAddPairButton,
                kRemovePairButton, kRemoveAllPairsButton, kSourcePortsLabel, kDestinationPortsLabel});

  Place(kTestSetupGroup, 17, 10, 195, 107);
  Place(kFrameSizeGroup, 218, 10, 219, 53);
  Place(kAddressCountGroup, 17, 119, 195, 112);
  Place(kTrafficGroup, 218, 68, 219, 49);
  Place(kAgingTimeLabel, 30, 29, 89, 14);
  Place(kTrialsLabel, 30, 61, 83, 14);
  Place(kLearningRateLabel, 30, 91, 96, 14);
  Place(kAgingTimeEdit, 128, 26, 60, 25);
  Place(kTrialsEdit, 128, 56, 60, 25);
  Place(kLearningRateEdit, 128, 87, 60, 25);
  Place(kAgingTimeSpin, 188, 26, 17, 25);
  Place(kTrialsSpin, 188, 56, 17, 25);
  Place(kLearningRateSpin, 188, 85, 17, 25);
  Place(kAddressInitialLabel, 30, 145, 90, 14);
  Place(kAddressMinLabel, 30, 175, 92, 14);
  Place(kAddressMaxLabel, 30, 203, 93, 14);
  Place(kAddressInitialEdit, 126, 140, 60, 25);
  Place(kAddressMinEdit, 126, 169, 60, 25);
  Place(kAddressMaxEdit, 126, 199, 60, 25);
  Place(kAddressInitialSpin, 186, 140, 17, 25);
  Place(kAddressMinSpin, 186, 169, 17, 25);
  Place(kAddressMaxSpin, 186, 199, 17, 25);
  Place(kSizeLabel, 231, 33, 68, 14);
  Place(kSizeEdit, 302, 29, 104, 25);
  Place(kSizeSpin, 407, 29, 17, 25);
  Place(kMonitorPortLabel, 231, 91, 59, 14);
  Place(kMonitorPortCombo, 302, 85, 120, 22);
  Place(kDeviationGroup, 218, 120, 219, 53);
  Place(kResolutionCheck, 231, 143, 80, 18);
  Place(kDeviationEdit, 324, 140, 81, 25);
  Place(kDeviationSpin, 405, 140, 17, 25);
  Place(kApproachingGroup, 218, 178, 219, 53);
  Place(kBinarySearchRadio, 237, 201, 114, 18);
  Place(kOnceRadio, 354, 201, 57, 18);

  // Registered in the validator's order.
  OnKillFocus(kAgingTimeEdit, [this] { OnKillfocusEditAgingTime(); });
  OnKillFocus(kTrialsEdit, [this] { OnKillfocusEditTrials(); });
  OnKillFocus(kSizeEdit, [this] { OnKillfocusEditFrameSize(); });
  OnKillFocus(kDeviationEdit, [this] { OnKillfocusEditAddressDeviation(); });
  OnKillFocus(kLearningRateEdit, [this] { OnKillfocusEditLearningRate(); });
  OnKillFocus(kAddressInitialEdit, [this] { OnKillfocusEditAddressInitial(); });
  OnKillFocus(kAddressMinEdit, [this] { OnKillfocusEditAddressMin(); });
  OnKillFocus(kAddressMaxEdit, [this] { OnKillfocusEditAddressMax(); });
  // Whole numbers everywhere but the deviation, which may be fractional.
  SetKeyFilter({kAgingTimeEdit, kTrialsEdit, kSizeEdit, kLearningRateEdit, kAddressInitialEdit, kAddressMinEdit,
                kAddressMaxEdit},
               KeyFilter::Digits);
  SetKeyFilter(kDeviationEdit, KeyFilter::DigitsAndPoint);

  // The host may have set the direction before the page was built.
  SelectMonitorPort(appState().direction.load() == 0 ? 1 : 0);
}

void CTestPage4::OnKillfocusEditAgingTime() {
  ClampIntegerField(kAgingTimeEdit, CTestPage3::kMinAgingTime, CTestPage3::kMaxAgingTime);
}

void CTestPage4::OnKillfocusEditTrials() {
  ClampIntegerField(kTrialsEdit, CTestPage3::kMinTrials, CTestPage3::kMaxTrials);
}

void CTestPage4::OnKillfocusEditFrameSize() {
  auto* sizeEdit = ControlAs<QLineEdit>(kSizeEdit);
  if (!sizeEdit) return;
  const double learningRate = LeadingNumber(ControlText(kLearningRateEdit));
  const double size = std::clamp(LeadingNumber(sizeEdit->text()), double(kMinFrameSize), double(kMaxFrameSize));
  SetControlText(kSizeEdit, ClampIntegerText(sizeEdit->text(), kMinFrameSize, kMaxFrameSize));

  s_maxLineRate = LineRateFramesPerSecond(SendingPort().ByteRate(TestTab::AddressCaching), size);
  if (s_maxLineRate < learningRate) SetControlText(kLearningRateEdit, QString::number(s_maxLineRate));
  if (auto* spin = ControlAs<SpinEdit>(kLearningRateSpin)) spin->SetRange32(1, std::max<std::int32_t>(1, s_maxLineRate));
}

void CTestPage4::OnKillfocusEditLearningRate() {
  auto* edit = ControlAs<QLineEdit>(kLearningRateEdit);
  if (!edit) return;
  if (const auto rate = LineRateOfMediaSpeed(sendingPort_.SendingMediaSpeed())) s_maxLineRate = *rate;
  SetControlText(kLearningRateEdit, ClampIntegerText(edit->text(), 1, std::max<std::int32_t>(1, s_maxLineRate)));
}

void CTestPage4::OnKillfocusEditAddressDeviation() {
  auto* edit = ControlAs<QLineEdit>(kDeviationEdit);
  if (!edit) return;
  const double deviation = LeadingNumber(edit->text());
  if (deviation > kMaxDeviation)
    SetControlText(kDeviationEdit, QStringLiteral("10"));
  else if (deviation < 0)
    SetControlText(kDeviationEdit, QStringLiteral("0"));
}

void CTestPage4::OnKillfocusEditAddressInitial() {
  ClampIntegerField(kAddressInitialEdit, 1, std::max<std::int32_t>(1, s_maxAddressCount));
}

void CTestPage4::OnKillfocusEditAddressMin() {
  ClampIntegerField(kAddressMinEdit, 1, std::max<std::int32_t>(1, s_maxAddressCount));
}

void CTestPage4::OnKillfocusEditAddressMax() {
  auto* maxEdit = ControlAs<QLineEdit>(kAddressMaxEdit);
  if (!maxEdit) return;
  const double max = LeadingNumber(maxEdit->text());
  const double initial = LeadingNumber(ControlText(kAddressInitialEdit));
  const double min = LeadingNumber(ControlText(kAddressMinEdit));

  SetControlText(kAddressMaxEdit, ClampIntegerText(maxEdit->text(), 1, kMaxAddressCount));
  // The unrounded value, as the ceiling takes it.
  s_maxAddressCount = std::int32_t(std::trunc(std::clamp(max, 1.0, kMaxAddressCount)));

  const QString ceilingText = QString::number(s_maxAddressCount);
  if (s_maxAddressCount < initial) SetControlText(kAddressInitialEdit, ceilingText);
  if (s_maxAddressCount < min) SetControlText(kAddressMinEdit, ceilingText);
  for (int spinId : {int(kAddressInitialSpin), int(kAddressMinSpin)})
    if (auto* spin = ControlAs<SpinEdit>(spinId)) spin->SetRange32(1, s_maxAddressCount);
}

void CTestPage4::OnClickedCheckResolution() {
  auto* resolution = ControlAs<QCheckBox>(kResolutionCheck);
  if (!resolution) return;
  const bool checked = resolution->isChecked();
  if (!checked) SetControlText(kDeviationEdit, QStringLiteral("0"));
  for (int id : {int(kDeviationEdit), int(kDeviationSpin)})
    if (QWidget* w = Control(id)) w->setEnabled(checked);
}

void CTestPage4::OnClickedRadioBinarySearch() {
  if (auto* radio = ControlAs<QRadioButton>(kBinarySearchRadio)) radio->setChecked(true);
  if (auto* radio = ControlAs<QRadioButton>(kOnceRadio)) radio->setChecked(false);
}

void CTestPage4::OnClickedRadioOnce() {
  if (auto* radio = ControlAs<QRadioButton>(kOnceRadio)) radio->setChecked(true);
  if (auto* radio = ControlAs<QRadioButton>(kBinarySearchRadio)) radio->setChecked(false);
}
