#include "test_page3.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

#include "app_state.h"
#include "spin_edit.h"
#include "string_table.h"

// ---------------------------------------------------------------------------
// The sending port's line rate

std::optional<std::int64_t> ByteRateOfSpeedCode(int speedCode) {
  switch (speedCode) {
    case 3: return 1'250'000'000;
    case 2: return 125'000'000;
    case 1: return 12'500'000;
    case 0: return 1'250'000;
    default: return std::nullopt;
  }
}

std::int64_t SendingPortByteRate(const std::vector<PortPairRecord>& pairs,
                                 const std::vector<ChassisPortRecord>& portTable) {
  std::int64_t rate = kDefaultSendingByteRate;
  for (const PortPairRecord& pair : pairs) {
    const PairEndpoint source = pair.source;  // copied out of the packed record
    for (const ChassisPortRecord& port : portTable) {
      if (!port.SamePort(source.chassis, source.board, source.port)) continue;
      if (const auto known = ByteRateOfSpeedCode(port.Rate)) rate = *known;
    }
  }
  return rate;
}

std::int32_t LineRateFramesPerSecond(std::int64_t byteRate, double frameSize) {
  const double wireBytes = frameSize + kFrameOverheadBytes;
  if (!(wireBytes > 0)) return 0;
  const double frames = std::floor(double(byteRate) / wireBytes);
  return std::int32_t(std::clamp(frames, 0.0, 2147483647.0));
}

std::optional<std::int32_t> LineRateOfMediaSpeed(const QString& speed) {
  if (speed == u"10G") return 14880952;
  if (speed == u"1G") return 1488095;
  if (speed == u"100M") return 148809;
  if (speed == u"10M") return 14880;
  return std::nullopt;
}

std::int64_t SendingPortSource::ByteRate(int testTab) const {
  if (!records_ || testTab < 0 || testTab >= kTestCount) return kDefaultSendingByteRate;
  return SendingPortByteRate(records_->TestPairLists[size_t(testTab)], records_->PortTable);
}

QString SendingPortSource::SendingMediaSpeed() const {
  if (!mediaSpeed_) return QString();
  return mediaSpeed_(appState().direction.load() == 0 ? kRowPortA : kRowPortB);
}

QString PageText(int id, const QString& english) {
  const QString current = Str(id);
  return current == EnglishStr(id) ? english : current;
}

// ---------------------------------------------------------------------------
// The page

namespace {

// A ceiling taken from a loaded configuration may be 0 or below; the fields
// then still keep their lower bound 1.
std::int32_t UsableCeiling(std::int32_t ceiling) { return std::max<std::int32_t>(1, ceiling); }

void SetSpinRange(CTestPageBase& page, int spinId, int low, int high) {
  if (auto* spin = page.ControlAs<SpinEdit>(spinId)) spin->SetRange32(low, high);
}

}  // namespace

CTestPage3::CTestPage3(QWidget* parent) : CTestPageBase(kTemplate, parent) {}

void CTestPage3::OnInitDialog() {
  if (Control(kAgingTimeEdit)) return;  // built once

  AddGroup(kTestSetupGroup, PageText(3022, QStringLiteral(" Test Setup")));
  AddGroup(kFrameSizeGroup, PageText(3026, QStringLiteral(" Frame Size with CRC (Bytes)")));
  AddGroup(kLearningRateGroup, PageText(3063, QStringLiteral("Address Learning Rate (Frames/Sec)")));
  AddGroup(kTrafficGroup, PageText(3064, QStringLiteral("Traffic Distribution")));

  AddLabel(kAgingTimeLabel, PageText(3061, QStringLiteral("Aging Time (Secs)")));
  AddLabel(kTrialsLabel, PageText(3024, QStringLiteral("Number of Trials")));
  AddLabel(kAddressCountLabel, PageText(3062, QStringLiteral("Number of Address")));
  AddLabel(kRateInitialLabel, PageText(3057, QStringLiteral("Initial")));
  AddLabel(kRateMinLabel, PageText(3058, QStringLiteral("Min")));
  AddLabel(kRateMaxLabel, PageText(3059, QStringLiteral("Max")));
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
  AddEdit(kAddressCountEdit, QStringLiteral("8192"));
  AddIntegerSpin(kAddressCountSpin, kAddressCountEdit, 1, 65535);
  AddEdit(kRateInitialEdit, QStringLiteral("10000"));
  AddEdit(kRateMinEdit, QStringLiteral("1488"));
  AddEdit(kRateMaxEdit, QStringLiteral("14880"));
  AddIntegerSpin(kRateInitialSpin, kRateInitialEdit, 1, 1488095);
  AddIntegerSpin(kRateMinSpin, kRateMinEdit, 1, 1488095);
  AddIntegerSpin(kRateMaxSpin, kRateMaxEdit, 1, 1488095);

  // The monitor port follows the direction of the tab host; the user cannot
  // choose it here.
  QComboBox* monitor =
      AddCombo(kMonitorPortCombo, {QStringLiteral("Port A"), QStringLiteral("Port B")}, 1);
  monitor->setEnabled(false);
  AddCheck(kBiDirectionCheck, PageText(3034, QStringLiteral("Bi-Direction")));

  // The pairs are put in by the chassis reservation and the configuration
  // selection; they are never edited on this page.
  AddList(kSourcePortList);
  AddList(kDestinationPortList);
  AddList(kTestPortPairList, false);
  AddButton(kAddPairButton, QStringLiteral(">"));
  AddButton(kRemovePairButton, QStringLiteral("<"));
  AddButton(kRemoveAllPairsButton, QStringLiteral("<<"));
  HideControls({kBiDirectionCheck, kSourcePortList, kDestinationPortList, kTestPortPairList, kAddPairButton,
                kRemovePairButton, kRemoveAllPairsButton, kSourcePortsLabel, kDestinationPortsLabel});

  Place(kTestSetupGroup, 17, 10, 195, 107);
  Place(kFrameSizeGroup, 218, 10, 219, 53);
  Place(kLearningRateGroup, 17, 119, 195, 112);
  Place(kTrafficGroup, 218, 68, 219, 49);
  Place(kAgingTimeLabel, 30, 29, 89, 14);
  Place(kTrialsLabel, 30, 61, 83, 14);
  Place(kAddressCountLabel, 30, 91, 96, 14);
  Place(kAgingTimeEdit, 128, 26, 60, 25);
  Place(kTrialsEdit, 128, 56, 60, 25);
  Place(kAddressCountEdit, 128, 87, 60, 25);
  Place(kAgingTimeSpin, 188, 26, 17, 25);
  Place(kTrialsSpin, 188, 56, 17, 25);
  Place(kAddressCountSpin, 188, 85, 17, 25);
  Place(kRateInitialLabel, 30, 145, 90, 14);
  Place(kRateMinLabel, 30, 175, 92, 14);
  Place(kRateMaxLabel, 30, 203, 93, 14);
  Place(kRateInitialEdit, 126, 140, 60, 25);
  Place(kRateMinEdit, 126, 169, 60, 25);
  Place(kRateMaxEdit, 126, 199, 60, 25);
  Place(kRateInitialSpin, 186, 140, 17, 25);
  Place(kRateMinSpin, 186, 169, 17, 25);
  Place(kRateMaxSpin, 186, 199, 17, 25);
  Place(kSizeLabel, 231, 33, 68, 14);
  Place(kSizeEdit, 302, 29, 104, 25);
  Place(kSizeSpin, 407, 29, 17, 25);
  Place(kMonitorPortLabel, 231, 91, 59, 14);
  Place(kMonitorPortCombo, 302, 85, 120, 22);

  // Registered in the validator's order.
  OnKillFocus(kAgingTimeEdit, [this] { OnKillfocusEditAgingTime(); });
  OnKillFocus(kTrialsEdit, [this] { OnKillfocusEditTrials(); });
  OnKillFocus(kSizeEdit, [this] { OnKillfocusEditFrameSize(); });
  OnKillFocus(kAddressCountEdit, [this] { OnKillfocusEditAddressCount(); });
  OnKillFocus(kRateInitialEdit, [this] { OnKillfocusEditRateInitial(); });
  OnKillFocus(kRateMinEdit, [this] { OnKillfocusEditRateMin(); });
  OnKillFocus(kRateMaxEdit, [this] { OnKillfocusEditRateMax(); });
  // Every field is a whole number; Enter and Escape never close the page.
  SetKeyFilter({kAgingTimeEdit, kTrialsEdit, kSizeEdit, kAddressCountEdit, kRateInitialEdit, kRateMinEdit,
                kRateMaxEdit},
               KeyFilter::Digits);

  // The host may have set the direction before the page was built.
  SelectMonitorPort(appState().direction.load() == 0 ? 1 : 0);
}

void CTestPage3::OnKillfocusEditAgingTime() { ClampIntegerField(kAgingTimeEdit, kMinAgingTime, kMaxAgingTime); }

void CTestPage3::OnKillfocusEditTrials() { ClampIntegerField(kTrialsEdit, kMinTrials, kMaxTrials); }

void CTestPage3::OnKillfocusEditAddressCount() { ClampIntegerField(kAddressCountEdit, 1, kMaxAddressCount); }

void CTestPage3::OnKillfocusEditRateInitial() {
  ClampIntegerField(kRateInitialEdit, 1, UsableCeiling(s_maxLearningRate));
}

void CTestPage3::OnKillfocusEditRateMin() { ClampIntegerField(kRateMinEdit, 1, UsableCeiling(s_maxLearningRate)); }

void CTestPage3::OnKillfocusEditFrameSize() {
  auto* sizeEdit = ControlAs<QLineEdit>(kSizeEdit);
  if (!sizeEdit) return;
  const double max = LeadingNumber(ControlText(kRateMaxEdit));
  const double initial = LeadingNumber(ControlText(kRateInitialEdit));
  const double min = LeadingNumber(ControlText(kRateMinEdit));

  const double size = std::clamp(LeadingNumber(sizeEdit->text()), double(kMinFrameSize), double(kMaxFrameSize));
  SetControlText(kSizeEdit, ClampIntegerText(sizeEdit->text(), kMinFrameSize, kMaxFrameSize));

  s_maxLineRate = LineRateFramesPerSecond(sendingPort_.ByteRate(TestTab::AddressLearning), size);
  // The line rate can only lower the learning ceiling; raising it is Max's job.
  if (s_maxLineRate < s_maxLearningRate) s_maxLearningRate = s_maxLineRate;

  const QString ceilingText = QString::number(s_maxLearningRate);
  if (s_maxLearningRate < max) SetControlText(kRateMaxEdit, ceilingText);
  if (s_maxLearningRate < initial) SetControlText(kRateInitialEdit, ceilingText);
  if (s_maxLearningRate < min) SetControlText(kRateMinEdit, ceilingText);

  SetSpinRange(*this, kRateMaxSpin, 1, UsableCeiling(s_maxLineRate));
  SetSpinRange(*this, kRateInitialSpin, 1, UsableCeiling(s_maxLearningRate));
  SetSpinRange(*this, kRateMinSpin, 1, UsableCeiling(s_maxLearningRate));
}

void CTestPage3::OnKillfocusEditRateMax() {
  auto* maxEdit = ControlAs<QLineEdit>(kRateMaxEdit);
  if (!maxEdit) return;
  const double max = LeadingNumber(maxEdit->text());
  const double initial = LeadingNumber(ControlText(kRateInitialEdit));
  const double min = LeadingNumber(ControlText(kRateMinEdit));

  if (const auto rate = LineRateOfMediaSpeed(sendingPort_.SendingMediaSpeed())) s_maxLineRate = *rate;
  const double high = UsableCeiling(s_maxLineRate);
  SetControlText(kRateMaxEdit, ClampIntegerText(maxEdit->text(), 1, high));
  // The unrounded value, as the ceiling takes it.
  s_maxLearningRate = std::int32_t(std::trunc(std::clamp(max, 1.0, high)));

  const QString ceilingText = QString::number(s_maxLearningRate);
  if (s_maxLearningRate < initial) SetControlText(kRateInitialEdit, ceilingText);
  if (s_maxLearningRate < min) SetControlText(kRateMinEdit, ceilingText);
  SetSpinRange(*this, kRateInitialSpin, 1, s_maxLearningRate);
  SetSpinRange(*this, kRateMinSpin, 1, s_maxLearningRate);
}
