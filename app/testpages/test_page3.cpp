/*
 * Builds the controls of the learning-rate page on top of AddressPageBase and pulls their values
 * back into range as each field loses focus. Two static values link the handlers: the line rate
 * bounds Max, and the learning ceiling bounds Initial and Min. A new frame size refreshes the
 * first and may lower the second, while Max sets the second. Being static, both outlive a page and
 * are shared by its instances.
 */
#include "test_page3.h"

#include <algorithm>

namespace {

// Each row is read by position as label, edit, spin. The setup row holds the address count here
// and the three range rows hold rates; CTestPage4 has them the other way round.
const AddressPageLayout kLayout = {
    .testSetupGroup = CTestPage3::kTestSetupGroup,
    .frameSizeGroup = CTestPage3::kFrameSizeGroup,
    .rangeGroup = CTestPage3::kLearningRateGroup,
    .trafficGroup = CTestPage3::kTrafficGroup,
    .agingTimeLabel = CTestPage3::kAgingTimeLabel,
    .trialsLabel = CTestPage3::kTrialsLabel,
    .sizeLabel = CTestPage3::kSizeLabel,
    .monitorPortLabel = CTestPage3::kMonitorPortLabel,
    .sourcePortsLabel = CTestPage3::kSourcePortsLabel,
    .destinationPortsLabel = CTestPage3::kDestinationPortsLabel,
    .setupRow = {CTestPage3::kAddressCountLabel, CTestPage3::kAddressCountEdit, CTestPage3::kAddressCountSpin},
    .initialRow = {CTestPage3::kRateInitialLabel, CTestPage3::kRateInitialEdit, CTestPage3::kRateInitialSpin},
    .minRow = {CTestPage3::kRateMinLabel, CTestPage3::kRateMinEdit, CTestPage3::kRateMinSpin},
    .maxRow = {CTestPage3::kRateMaxLabel, CTestPage3::kRateMaxEdit, CTestPage3::kRateMaxSpin},
};

// A ceiling taken from a loaded configuration may be 0 or below; the fields
// then still keep their lower bound 1.
std::int32_t UsableCeiling(std::int32_t ceiling) { return std::max<std::int32_t>(1, ceiling); }

}  // namespace

CTestPage3::CTestPage3(QWidget* parent) : AddressPageBase(kTemplate, kLayout, parent) {}

void CTestPage3::OnInitDialog() {
  if (Control(kAgingTimeEdit)) return;  // built once

  AddSharedControls();
  AddGroup(kLearningRateGroup, PageText(3063, QStringLiteral("Address Learning Rate (Frames/Sec)")));
  AddLabel(kAddressCountLabel, PageText(3062, QStringLiteral("Number of Address")));
  AddEdit(kAddressCountEdit, QStringLiteral("8192"));
  AddIntegerSpin(kAddressCountSpin, kAddressCountEdit, 1, 65535);
  // The Max text 14880 equals the starting value of s_maxLearningRate, so change the two together;
  // 10000 and 1488 lie below it.
  AddEdit(kRateInitialEdit, QStringLiteral("10000"));
  AddEdit(kRateMinEdit, QStringLiteral("1488"));
  AddEdit(kRateMaxEdit, QStringLiteral("14880"));
  AddIntegerSpin(kRateInitialSpin, kRateInitialEdit, 1, 1488095);
  AddIntegerSpin(kRateMinSpin, kRateMinEdit, 1, 1488095);
  AddIntegerSpin(kRateMaxSpin, kRateMaxEdit, 1, 1488095);
  PlaceSharedControls();

  // Registered in the validator's order, after aging time and trials.
  OnKillFocus(kSizeEdit, [this] { OnKillfocusEditFrameSize(); });
  OnKillFocus(kAddressCountEdit, [this] { OnKillfocusEditAddressCount(); });
  OnKillFocus(kRateInitialEdit, [this] { OnKillfocusEditRateInitial(); });
  OnKillFocus(kRateMinEdit, [this] { OnKillfocusEditRateMin(); });
  OnKillFocus(kRateMaxEdit, [this] { OnKillfocusEditRateMax(); });
  // Every field is a whole number.
  SetKeyFilter({kAddressCountEdit, kRateInitialEdit, kRateMinEdit, kRateMaxEdit}, KeyFilter::Digits);
}

void CTestPage3::OnKillfocusEditAddressCount() { ClampIntegerField(kAddressCountEdit, 1, kMaxAddressCount); }

void CTestPage3::OnKillfocusEditRateInitial() { ClampToCeilingField(kRateInitialEdit, s_maxLearningRate); }

void CTestPage3::OnKillfocusEditRateMin() { ClampToCeilingField(kRateMinEdit, s_maxLearningRate); }

void CTestPage3::OnKillfocusEditFrameSize() {
  if (!ClampSizeField(s_maxLineRate)) return;
  // The line rate can only lower the learning ceiling; raising it is Max's job.
  if (s_maxLineRate < s_maxLearningRate) s_maxLearningRate = s_maxLineRate;
  // With the ceiling at 14880, a line rate of 8000 makes it 8000, while 148809 leaves it alone.
  // The ceiling must be settled first, because the fields and spins below take their bounds from
  // it.
  LowerToCeiling(s_maxLearningRate, {kRateMaxEdit, kRateInitialEdit, kRateMinEdit});
  // Max may climb back up to the line rate, so its spin gets that bound and not the ceiling.
  SetSpinRange(kRateMaxSpin, 1, UsableCeiling(s_maxLineRate));
  SetSpinRange(kRateInitialSpin, 1, UsableCeiling(s_maxLearningRate));
  SetSpinRange(kRateMinSpin, 1, UsableCeiling(s_maxLearningRate));
}

void CTestPage3::OnKillfocusEditRateMax() {
  if (!Control(kRateMaxEdit)) return;
  // The line rate is refreshed before the clamp, because its new value is the limit handed to
  // ClampMaxField.
  TakeGridLineRate(s_maxLineRate);
  ClampMaxField(s_maxLearningRate, UsableCeiling(s_maxLineRate));
}
