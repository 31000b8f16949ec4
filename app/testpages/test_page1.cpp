/*
 * Builds a page with three frame sizes, error type boxes and a load range. OnInitDialog creates
 * the controls, ties a clamp to each numeric edit, sets the order in which a validator runs those
 * clamps, and places the visible controls. After that, leaving a field calls its OnKillfocus
 * method, which brings the text back into range. The over size has moving bounds: OnVlanChanged
 * stores a flag, and both the spin and later clamps take their limits from it. Leaving that field
 * also checks the paired ports against the records and may raise a notice.
 */
#include "test_page1.h"

#include <QCoreApplication>

#include "app_state.h"
#include "frame_setup.h"
#include "message_box.h"
#include "pair_building.h"
#include "port_address.h"
#include "records.h"
#include "spin_edit.h"
#include "string_table.h"

namespace {

namespace Id = PageControl;

// Labels and groups of the page (no role outside it).
constexpr int kTestSetupGroup = 1229;
constexpr int kFrameSizeGroup = 1244;
constexpr int kErrorTypeGroup = 1245;
constexpr int kLoadGroup = 1246;
constexpr int kDurationLabel = 1145;
constexpr int kTrialsLabel = 1164;
constexpr int kReadWaitLabel = 1165;
constexpr int kSizeLabel = 1182;
constexpr int kOverSizeLabel = 1183;
constexpr int kUnderSizeLabel = 1184;
constexpr int kLoadStartLabel = 1185;
constexpr int kLoadStopLabel = 1190;
constexpr int kLoadStepLabel = 1191;
constexpr int kSourcePortsLabel = 1264;
constexpr int kDestinationPortsLabel = 1277;
// One record names the test setup controls for both AddTestSetupFields and PlaceTestSetupFields,
// so the fields created and the fields placed cannot drift apart.
constexpr TestSetupIds kTestSetup{kDurationLabel, kTrialsLabel, kReadWaitLabel, CTestPage1::kReadWaitEdit,
                                  CTestPage1::kReadWaitSpin};

bool IsTq6xxModule(std::uint8_t typeCode) { return typeCode == 'B' || typeCode == 'C' || typeCode == 'D'; }

}  // namespace

// The size test comes first, so 2032 returns false without reading a pair line, while 2033 goes on
// to the ports. Both ends of a line count: a destination on a type 'C' module is enough for true,
// even when the source is on another type. The search stops at the first match.
bool NeedsJumboNotice(int overSize, const QStringList& pairLines, const std::vector<ChassisPortRecord>& portTable) {
  if (overSize <= kTq6xxMaxFrameSize) return false;
  for (const QString& line : pairLines) {
    QString sourceText, destinationText;
    if (!SplitPairLine(line, sourceText, destinationText)) continue;
    for (const QString& text : {sourceText, destinationText}) {
      PairEndpoint port;
      if (!ParsePortAddress(port, text)) continue;
      const int index = FindPort(portTable, port.chassis, port.board, port.port);
      // A negative index means that the table has no such port, so the sign is tested before the
      // index is used. A paired port without a record cannot cause the notice.
      if (index >= 0 && IsTq6xxModule(portTable[std::size_t(index)].Cardtype)) return true;
    }
  }
  return false;
}

CTestPage1::CTestPage1(QWidget* parent) : CTestPageBase(kTemplate, parent) {
  UsePairLists({TestTab::ErrorFiltering, true, kRemovePairButton, kRemoveAllPairsButton});
}

void CTestPage1::SetJumboNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

void CTestPage1::OnInitDialog() {
  // Test setup.
  AddGroup(kTestSetupGroup, Str(3022));
  AddTestSetupFields(kTestSetup, Str(3150));
  SetControlText(Id::DurationEdit, QStringLiteral("3"));
  SetControlText(Id::TrialsEdit, QStringLiteral("1"));

  // Frame sizes.
  AddGroup(kFrameSizeGroup, Str(3026));
  AddLabel(kSizeLabel, Str(3028));
  AddLabel(kOverSizeLabel, Str(3029));
  AddLabel(kUnderSizeLabel, Str(3030));
  // The shared start, stop and step ids carry three separate sizes on this page, not a range:
  // start is the normal size, stop the over size and step the under size. The defaults 64 and 63
  // sit on either side of the border between normal and under size.
  AddEdit(Id::SizeStartEdit, QStringLiteral("64"));
  AddEdit(Id::SizeStopEdit, QStringLiteral("1519"));
  AddEdit(Id::SizeStepEdit, QStringLiteral("63"));
  AddIntegerSpin(Id::SizeStartSpin, Id::SizeStartEdit, kSizeMin, kSizeMax);
  // The spin starts with the untagged bounds because vlanEnabled_ starts as false; OnVlanChanged
  // replaces them later.
  AddIntegerSpin(Id::SizeStopSpin, Id::SizeStopEdit, kOverSizeBoundsUntagged.minimum,
                 kOverSizeBoundsUntagged.maximum);
  AddIntegerSpin(Id::SizeStepSpin, Id::SizeStepEdit, kUnderSizeMin, kUnderSizeMax);
  AddCheck(kBiDirectionCheck, Str(3034));

  // Error types.
  AddGroup(kErrorTypeGroup, Str(3027));
  AddCheck(kCrcErrorCheck, Str(3031), true);
  AddCheck(kUnderSizeCheck, Str(3030), true);
  AddCheck(kAlignmentErrorCheck, Str(3032));
  AddCheck(kOverSizeCheck, Str(3029));
  AddCheck(kDribbleBitsCheck, TrText("TestPages", "Dribble Bits"));

  // Load.
  AddGroup(kLoadGroup, Str(3001));
  AddLoadRange(kLoadStartLabel, kLoadStopLabel, kLoadStepLabel);

  // The pair lists: hidden, filled and read by others.
  AddHiddenPairLists(kSourcePortsLabel, Str(3040), kDestinationPortsLabel, Str(3041));

  // The validator's order; the wait is clamped only when it is left.
  OnKillFocus(Id::DurationEdit, [this] { OnKillfocusEditDuration(); });
  OnKillFocus(Id::TrialsEdit, [this] { OnKillfocusEditTrials(); });
  OnKillFocus(Id::SizeStartEdit, [this] { OnKillfocusEditFrameSize(); });
  OnKillFocus(Id::SizeStopEdit, [this] { OnKillfocusEditOverSize(); });
  OnKillFocus(Id::SizeStepEdit, [this] { OnKillfocusEditUnderSize(); });
  OnKillFocus(Id::LoadStartEdit, [this] { OnKillfocusEditLoadStart(); });
  OnKillFocus(Id::LoadStopEdit, [this] { OnKillfocusEditLoadStop(); });
  OnKillFocus(Id::LoadStepEdit, [this] { OnKillfocusEditLoadStep(); });
  SetValidationOrder({Id::DurationEdit, Id::TrialsEdit, Id::SizeStartEdit, Id::SizeStopEdit, Id::SizeStepEdit,
                      Id::LoadStartEdit, Id::LoadStopEdit, Id::LoadStepEdit});
  OnKillFocus(kReadWaitEdit, [this] { OnKillfocusEditReadWait(); });

  // Duration, trials and sizes are whole numbers, so of these two filters only the one for the
  // load fields lets the decimal point through.
  SetKeyFilter({Id::DurationEdit, Id::TrialsEdit, Id::SizeStartEdit, Id::SizeStopEdit, Id::SizeStepEdit},
               KeyFilter::Digits);
  SetKeyFilter({Id::LoadStartEdit, Id::LoadStopEdit, Id::LoadStepEdit}, KeyFilter::DigitsAndPoint);

  // Fixed places; labels and check boxes run up to their neighbours, so
  // that the texts of other languages and fonts have room.
  Place(kTestSetupGroup, 17, 10, 195, 142);
  Place(kFrameSizeGroup, 218, 10, 225, 107);
  Place(kErrorTypeGroup, 17, 157, 225, 73);
  Place(kLoadGroup, 251, 121, 260, 109);
  PlaceTestSetupFields(kTestSetup, 96);
  Place(kSizeLabel, 231, 29, 57, 14);
  Place(kOverSizeLabel, 231, 59, 56, 14);
  Place(kUnderSizeLabel, 231, 91, 60, 14);
  Place(Id::SizeStartEdit, 302, 26, 104, 25);
  Place(Id::SizeStopEdit, 302, 56, 104, 25);
  Place(Id::SizeStepEdit, 302, 85, 104, 25);
  Place(Id::SizeStartSpin, 407, 26, 17, 25);
  Place(Id::SizeStopSpin, 407, 56, 17, 25);
  Place(Id::SizeStepSpin, 407, 85, 17, 25);
  Place(kBiDirectionCheck, 449, 26, 81, 18);
  Place(kCrcErrorCheck, 32, 178, 98, 18);
  Place(kUnderSizeCheck, 32, 204, 98, 18);
  Place(kAlignmentErrorCheck, 132, 178, 108, 18);
  Place(kOverSizeCheck, 132, 204, 100, 18);
  Place(kLoadStartLabel, 270, 145, 126, 14);
  Place(kLoadStopLabel, 270, 173, 129, 14);
  Place(kLoadStepLabel, 270, 203, 129, 14);
  Place(Id::LoadStartEdit, 404, 140, 71, 25);
  Place(Id::LoadStopEdit, 404, 169, 72, 25);
  Place(Id::LoadStepEdit, 404, 199, 72, 25);
  Place(Id::LoadStartSpin, 476, 140, 17, 25);
  Place(Id::LoadStopSpin, 476, 169, 17, 25);
  Place(Id::LoadStepSpin, 476, 199, 17, 25);

  // Dribble Bits keeps its state for the runner and the configuration store,
  // but the user never sees it.
  HideControls({kDribbleBitsCheck});
}

// ---------------------------------------------------------------------------
// Clamps

void CTestPage1::OnKillfocusEditDuration() { ClampDurationField(); }

void CTestPage1::OnKillfocusEditTrials() { ClampTrialsField(); }

void CTestPage1::OnKillfocusEditFrameSize() { ClampIntegerField(Id::SizeStartEdit, kSizeMin, kSizeMax); }

void CTestPage1::OnKillfocusEditOverSize() {
  // The bounds are worked out at each call, so a change of the VLAN box takes effect at the next
  // clamp. The clamp must run before the notice, because ShowJumboNoticeIfNeeded reads the size
  // back from the edit and would otherwise judge the number as typed.
  const OverSizeBounds bounds = OverSizeBoundsForVlan(vlanEnabled_);
  ClampIntegerField(Id::SizeStopEdit, bounds.minimum, bounds.maximum);
  ShowJumboNoticeIfNeeded();
}

void CTestPage1::OnKillfocusEditUnderSize() { ClampIntegerField(Id::SizeStepEdit, kUnderSizeMin, kUnderSizeMax); }

// The ceiling is the static s_maxLoad, read when the field is left, so a changed value applies to
// all objects of this page from their next clamp on.
void CTestPage1::OnKillfocusEditLoadStart() { ClampLoadField(Id::LoadStartEdit, s_maxLoad); }

void CTestPage1::OnKillfocusEditLoadStop() { ClampLoadStopField(s_maxLoad); }

void CTestPage1::OnKillfocusEditLoadStep() { ClampLoadField(Id::LoadStepEdit, s_maxLoad); }

void CTestPage1::OnKillfocusEditReadWait() { ClampReadWaitField(kReadWaitEdit, kReadWaitSpin); }

void CTestPage1::ShowJumboNoticeIfNeeded() {
  if (!Records()) return;
  const int overSize = int(LeadingNumber(ControlText(Id::SizeStopEdit)));
  if (!NeedsJumboNotice(overSize, ReadPairLists().pairLines, Records()->PortTable)) return;
  const QString text = QString::fromUtf16(kJumboNoticeText);
  if (notifier_) {
    notifier_(this, text);
    return;
  }
  QString caption = QCoreApplication::applicationName();
  if (caption.isEmpty()) caption = appState().titleText;
  ShowMessage(this, text, caption, MessageKind::Information);
}

// ---------------------------------------------------------------------------
// VLAN

void CTestPage1::OnVlanChanged(bool enabled) {
  // Three things must move together here: the flag read by later clamps, the text in the edit and
  // the range of the spin. If the spin kept its old range, it could step to a size that the next
  // clamp takes back. No jumbo notice is raised from here; that waits until the field is left or
  // validated.
  vlanEnabled_ = enabled;
  SetControlText(Id::SizeStopEdit, AdjustOverSizeForVlan(ControlText(Id::SizeStopEdit), enabled));
  const OverSizeBounds bounds = OverSizeBoundsForVlan(enabled);
  if (auto* spin = ControlAs<SpinEdit>(Id::SizeStopSpin)) spin->SetRange32(bounds.minimum, bounds.maximum);
}
