#include "test_page7.h"

#include <utility>

#include "string_table.h"

namespace {

namespace Id = PageControl;

// Labels and groups of the page (no role outside it).
constexpr int kTestSetupGroup = 1235;
constexpr int kFrameSizeGroup = 1238;
constexpr int kGapGroup = 1251;
constexpr int kDurationLabel = 1148;
constexpr int kTrialsLabel = 1170;
constexpr int kReadWaitLabel = 1370;
constexpr int kSizeStartLabel = 1195;
constexpr int kSizeStopLabel = 1202;
constexpr int kSizeStepLabel = 1205;
constexpr int kGapTimeLabel = 1252;
constexpr int kGapUnitLabel = 1253;
constexpr int kSourcePortsLabel = 1270;
constexpr int kDestinationPortsLabel = 1271;
constexpr TestSetupIds kTestSetup{kDurationLabel, kTrialsLabel, kReadWaitLabel, CTestPage7::kReadWaitEdit,
                                  CTestPage7::kReadWaitSpin};

}  // namespace

CTestPage7::CTestPage7(QWidget* parent) : CTestPageBase(kTemplate, parent) {
  UsePairLists({TestTab::ForwardPressure, true, kRemovePairButton, kRemoveAllPairsButton});
}

void CTestPage7::OnInitDialog() {
  // Test setup.
  AddGroup(kTestSetupGroup, Str(3022));
  AddTestSetupFields(kTestSetup, Str(3150));

  // Frame size range or the custom list.
  AddGroup(kFrameSizeGroup, Str(3026));
  AddFrameSizeRange(kSizeStartLabel, kSizeStopLabel, kSizeStepLabel);
  AddCheck(kBiDirectionCheck, Str(3034));
  const std::pair<int, const char*> defaults[] = {{Id::DurationEdit, "3"},   {Id::TrialsEdit, "1"},
                                                  {Id::SizeStartEdit, "64"}, {Id::SizeStopEdit, "128"},
                                                  {Id::SizeStepEdit, "64"}};
  for (const auto& [id, text] : defaults) SetControlText(id, QString::fromLatin1(text));

  // Inter-frame gap; choosing a gap does nothing until the runner reads it.
  AddGroup(kGapGroup, Str(3054));
  AddLabel(kGapTimeLabel, Str(3055));
  AddLabel(kGapUnitLabel, Str(3056));
  AddCombo(kGapCombo, {QStringLiteral("88"), QStringLiteral("96")}, kGapDefaultIndex);

  // The pair lists: hidden, filled and read by others.
  AddHiddenPairLists(kSourcePortsLabel, Str(3040), kDestinationPortsLabel, Str(3041));

  // The validator's order; the wait is clamped only when it is left.
  OnKillFocus(Id::DurationEdit, [this] { OnKillfocusEditDuration(); });
  OnKillFocus(Id::TrialsEdit, [this] { OnKillfocusEditTrials(); });
  OnKillFocus(Id::SizeStartEdit, [this] { OnKillfocusEditSizeStart(); });
  OnKillFocus(Id::SizeStopEdit, [this] { OnKillfocusEditSizeStop(); });
  OnKillFocus(Id::SizeStepEdit, [this] { OnKillfocusEditSizeStep(); });
  SetValidationOrder({Id::DurationEdit, Id::TrialsEdit, Id::SizeStartEdit, Id::SizeStopEdit, Id::SizeStepEdit});
  OnKillFocus(kReadWaitEdit, [this] { OnKillfocusEditReadWait(); });

  SetKeyFilter({Id::DurationEdit, Id::TrialsEdit, Id::SizeStartEdit, Id::SizeStopEdit, Id::SizeStepEdit},
               KeyFilter::Digits);

  // Fixed places; labels run up to their edits, so that the texts of other
  // languages and fonts have room.
  Place(kTestSetupGroup, 17, 10, 195, 142);
  Place(kFrameSizeGroup, 218, 10, 225, 107);
  Place(kGapGroup, 218, 120, 219, 53);
  PlaceTestSetupFields(kTestSetup, 96);
  Place(kSizeStartLabel, 224, 29, 87, 14);
  Place(kSizeStopLabel, 224, 59, 87, 14);
  Place(kSizeStepLabel, 224, 91, 87, 14);
  Place(Id::SizeStartEdit, 312, 26, 35, 25);
  Place(Id::SizeStopEdit, 312, 56, 35, 25);
  Place(Id::SizeStepEdit, 312, 85, 35, 25);
  Place(Id::SizeStartSpin, 347, 26, 17, 25);
  Place(Id::SizeStopSpin, 347, 56, 17, 25);
  Place(Id::SizeStepSpin, 347, 85, 17, 25);
  Place(Id::CustomCheck, 372, 26, 70, 18);
  Place(Id::EditCustomButton, 369, 56, 59, 25);
  Place(kBiDirectionCheck, 449, 26, 81, 18);
  Place(kGapTimeLabel, 224, 143, 54, 14);
  Place(kGapUnitLabel, 363, 143, 18, 14);
  // The closed combo; its list drops below the group.
  Place(kGapCombo, 281, 140, 75, 24);
}

// ---------------------------------------------------------------------------
// Clamps

void CTestPage7::OnKillfocusEditDuration() { ClampDurationField(); }

void CTestPage7::OnKillfocusEditTrials() { ClampTrialsField(); }

void CTestPage7::OnKillfocusEditSizeStart() { ClampSizeStartField(s_maxFrameSize); }

void CTestPage7::OnKillfocusEditSizeStop() { ClampSizeStopField(s_maxFrameSize); }

void CTestPage7::OnKillfocusEditSizeStep() { ClampSizeStepField(s_maxFrameSize); }

void CTestPage7::OnKillfocusEditReadWait() { ClampReadWaitField(kReadWaitEdit, kReadWaitSpin); }
