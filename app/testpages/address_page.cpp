/*
 * Works out how many frames a second the sending port can carry, and builds, places and corrects
 * the fields that the two address pages share. Speed codes or grid speed texts become rates, and
 * the size and maximum clamps hand a rate or ceiling back through a reference parameter, so the
 * calling page owns those numbers. The ids that differ between the pages come from the layout,
 * which is held by reference and must outlive the page.
 */
#include "address_page.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

#include "app_state.h"
#include "port_config.h"
#include "spin_edit.h"
#include "string_table.h"

// ---------------------------------------------------------------------------
// The sending port's line rate

std::optional<std::int64_t> ByteRateOfSpeedCode(int speedCode) {
  // Each figure is the bit rate divided by 8: code 2 is 1,000,000,000 / 8 = 125,000,000 bytes.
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
      // There is no early exit, so a later match overwrites an earlier one. A match with an
      // unknown code changes nothing: codes 3 and then 9 leave 1,250,000,000.
      if (const auto known = ByteRateOfSpeedCode(port.Rate)) rate = *known;
    }
  }
  return rate;
}

std::int32_t LineRateFramesPerSecond(std::int64_t byteRate, double frameSize) {
  const double wireBytes = frameSize + kFrameOverheadBytes;
  // Written as a negated test so that NaN also ends here, as does a size of -20 or less, before
  // the division.
  if (!(wireBytes > 0)) return 0;
  const double frames = std::floor(double(byteRate) / wireBytes);
  // Converting a double outside the int32 range is undefined, so the value is limited before the
  // cast. For example, 1518 bytes at 1 Gbit/s is 125,000,000 / 1538, which gives 81274.
  return std::int32_t(std::clamp(frames, 0.0, 2147483647.0));
}

// The figures are those of a 64-byte frame: 1,250,000,000 / 84 rounds down to 14880952. The match
// is exact, including case, so "1g" gives nullopt.
std::optional<std::int32_t> LineRateOfMediaSpeed(const QString& speed) {
  if (speed == u"10G") return 14880952;
  if (speed == u"1G") return 1488095;
  if (speed == u"100M") return 148809;
  if (speed == u"10M") return 14880;
  return std::nullopt;
}

std::int64_t SendingPortSource::ByteRate(int testTab) const {
  // The bounds test protects the index into the pair lists; a tab outside them gets the default
  // rate instead of an error.
  if (!records_ || testTab < 0 || testTab >= kTestCount) return kDefaultSendingByteRate;
  return SendingPortByteRate(records_->TestPairLists[size_t(testTab)], records_->PortTable);
}

QString SendingPortSource::SendingMediaSpeed() const {
  // Calling an empty std::function throws, so the missing reader is caught first. The empty text
  // then gives nullopt in LineRateOfMediaSpeed, and the caller's rate stays.
  if (!mediaSpeed_) return QString();
  return mediaSpeed_(appState().direction.load() == 0 ? kRowPortA : kRowPortB);
}

// English is recognised by comparing the two table texts, not by asking for the language. A
// translation that is identical to the English entry therefore also gets the page's own wording.
QString PageText(int id, const QString& english) {
  const QString current = Str(id);
  return current == EnglishStr(id) ? english : current;
}

// ---------------------------------------------------------------------------
// The address page base

AddressPageBase::AddressPageBase(int templateId, const AddressPageLayout& layout, QWidget* parent)
    : CTestPageBase(templateId, parent), layout_(layout) {}

void AddressPageBase::AddSharedControls() {
  const AddressPageLayout& l = layout_;
  AddGroup(l.testSetupGroup, PageText(3022, QStringLiteral(" Test Setup")));
  AddGroup(l.frameSizeGroup, PageText(3026, QStringLiteral(" Frame Size with CRC (Bytes)")));
  AddGroup(l.trafficGroup, PageText(3064, QStringLiteral("Traffic Distribution")));

  AddLabel(l.agingTimeLabel, PageText(3061, QStringLiteral("Aging Time (Secs)")));
  AddLabel(l.trialsLabel, PageText(3024, QStringLiteral("Number of Trials")));
  AddLabel(l.initialRow[0], PageText(3057, QStringLiteral("Initial")));
  AddLabel(l.minRow[0], PageText(3058, QStringLiteral("Min")));
  AddLabel(l.maxRow[0], PageText(3059, QStringLiteral("Max")));
  AddLabel(l.sizeLabel, PageText(3028, QStringLiteral("Size")));
  AddLabel(l.monitorPortLabel, PageText(3065, QStringLiteral("Monitor Port")));
  AddLabel(l.sourcePortsLabel, PageText(3040, QStringLiteral("Source Ports")));
  AddLabel(l.destinationPortsLabel, PageText(3041, QStringLiteral("Destination Ports")));

  AddEdit(kAgingTimeEdit, QStringLiteral("300"));
  // These bounds repeat kMinAgingTime and kMaxAgingTime as integers; change both together, or the
  // spin and the focus clamp will disagree.
  AddIntegerSpin(kAgingTimeSpin, kAgingTimeEdit, 1, 3600);
  AddEdit(kTrialsEdit, QStringLiteral("1"));
  AddIntegerSpin(kTrialsSpin, kTrialsEdit, 1, 100);
  AddEdit(kSizeEdit, QStringLiteral("64"));
  AddIntegerSpin(kSizeSpin, kSizeEdit, kMinFrameSize, kMaxFrameSize);

  // The monitor port follows the direction of the tab host; the user cannot
  // choose it here.
  AddValueCombo(kMonitorPortCombo, kPortValueContext, {QStringLiteral("Port A"), QStringLiteral("Port B")}, 1)
      ->setEnabled(false);
  AddCheck(kBiDirectionCheck, PageText(3034, QStringLiteral("Bi-Direction")));

  // The pairs are put in by the chassis reservation and the configuration
  // selection; they are never edited on these pages.
  using namespace PageControl;
  AddList(SourcePortList);
  AddList(DestinationPortList);
  AddList(TestPortPairList, false);
  AddButton(AddPairButton, QStringLiteral(">"));
  AddButton(kRemovePairButton, QStringLiteral("<"));
  AddButton(kRemoveAllPairsButton, QStringLiteral("<<"));
  HideControls({kBiDirectionCheck, SourcePortList, DestinationPortList, TestPortPairList, AddPairButton,
                kRemovePairButton, kRemoveAllPairsButton, l.sourcePortsLabel, l.destinationPortsLabel});

  // First in the validator's order.
  OnKillFocus(kAgingTimeEdit, [this] { OnKillfocusEditAgingTime(); });
  OnKillFocus(kTrialsEdit, [this] { OnKillfocusEditTrials(); });
  // The size edit gets a key filter here but no focus handler: ClampSizeField needs a line rate
  // variable from its caller.
  SetKeyFilter({kAgingTimeEdit, kTrialsEdit, kSizeEdit}, KeyFilter::Digits);

  // The host may have set the direction before the page was built.
  SelectMonitorPort(appState().direction.load() == 0 ? 1 : 0);
}

// The table also places controls that AddSharedControls does not create: the range group, the
// third setup row, and the edits and spins of the three range rows. A new shared control needs an
// entry here as well as its creation there.
void AddressPageBase::PlaceSharedControls() {
  const AddressPageLayout& l = layout_;
  struct Rect {
    int id, x, y, width, height;
  };
  // The range group reaches further left than the others: its title is
  // the longest ("Address Learning Rate (Frames/Sec)").
  const Rect places[] = {
      {l.testSetupGroup, 17, 10, 195, 107},  {l.frameSizeGroup, 218, 10, 219, 53},
      {l.rangeGroup, 8, 119, 204, 112},      {l.trafficGroup, 218, 68, 219, 49},
      {l.agingTimeLabel, 30, 29, 89, 14},    {kAgingTimeEdit, 128, 26, 60, 25},    {kAgingTimeSpin, 188, 26, 17, 25},
      {l.trialsLabel, 30, 61, 83, 14},       {kTrialsEdit, 128, 56, 60, 25},       {kTrialsSpin, 188, 56, 17, 25},
      {l.setupRow[0], 30, 91, 96, 14},       {l.setupRow[1], 128, 87, 60, 25},     {l.setupRow[2], 188, 85, 17, 25},
      {l.initialRow[0], 30, 145, 90, 14},    {l.initialRow[1], 126, 140, 60, 25},  {l.initialRow[2], 186, 140, 17, 25},
      {l.minRow[0], 30, 175, 92, 14},        {l.minRow[1], 126, 169, 60, 25},      {l.minRow[2], 186, 169, 17, 25},
      {l.maxRow[0], 30, 203, 93, 14},        {l.maxRow[1], 126, 199, 60, 25},      {l.maxRow[2], 186, 199, 17, 25},
      {l.sizeLabel, 231, 33, 68, 14},        {kSizeEdit, 302, 29, 104, 25},        {kSizeSpin, 407, 29, 17, 25},
      {l.monitorPortLabel, 231, 91, 59, 14}, {kMonitorPortCombo, 302, 85, 120, 22},
  };
  for (const Rect& r : places) Place(r.id, r.x, r.y, r.width, r.height);
}

void AddressPageBase::OnKillfocusEditAgingTime() { ClampIntegerField(kAgingTimeEdit, kMinAgingTime, kMaxAgingTime); }

void AddressPageBase::OnKillfocusEditTrials() { ClampTrialsField(); }

bool AddressPageBase::ClampSizeField(std::int32_t& lineRate) {
  auto* sizeEdit = ControlAs<QLineEdit>(kSizeEdit);
  if (!sizeEdit) return false;
  // Taken before the field is rewritten, because the new text is rounded. The rate uses the
  // unrounded size: 100.4 shows as "100" but is computed from 120.4 wire bytes.
  const double size = std::clamp(LeadingNumber(sizeEdit->text()), double(kMinFrameSize), double(kMaxFrameSize));
  SetControlText(kSizeEdit, ClampIntegerText(sizeEdit->text(), kMinFrameSize, kMaxFrameSize));
  // The tab index selects the pair list whose sources decide the port speed. An entry of 20 is
  // raised to 64, which at 1 Gbit/s gives 1488095.
  lineRate = LineRateFramesPerSecond(sendingPort_.ByteRate(Info()->tabIndex), size);
  return true;
}

// The grid figure ignores the frame size, so the order relative to ClampSizeField matters. Called
// after it with 1518 bytes on a "1G" port, this turns 81274 into 1488095.
void AddressPageBase::TakeGridLineRate(std::int32_t& lineRate) const {
  if (const auto rate = LineRateOfMediaSpeed(sendingPort_.SendingMediaSpeed())) lineRate = *rate;
}

void AddressPageBase::ClampToCeilingField(int editId, std::int32_t ceiling) {
  // Raising the ceiling to 1 keeps the range from being inverted: a ceiling of 0 gives the range 1
  // .. 1.
  ClampIntegerField(editId, 1, std::max<std::int32_t>(1, ceiling));
}

// `high` must be at least 1, since std::clamp requires ordered bounds, and must fit an int32 for
// the cast. Without a maximum edit, the ceiling and the other fields stay as they were.
void AddressPageBase::ClampMaxField(std::int32_t& ceiling, double high) {
  auto* maxEdit = ControlAs<QLineEdit>(kMaxEdit);
  if (!maxEdit) return;
  // Read before the edit is overwritten with rounded text. With 99.6 and a high of 1000 the field
  // shows "100" while the ceiling becomes 99.
  const double max = LeadingNumber(maxEdit->text());
  SetControlText(kMaxEdit, ClampIntegerText(maxEdit->text(), 1, high));
  // The unrounded value, as the ceiling takes it.
  ceiling = std::int32_t(std::trunc(std::clamp(max, 1.0, high)));
  // Uses the ceiling just computed, so the initial and minimum values are already within the range
  // that their spins receive next.
  LowerToCeiling(ceiling, {kInitialEdit, kMinEdit});
  SetSpinRange(layout_.initialRow[2], 1, ceiling);
  SetSpinRange(layout_.minRow[2], 1, ceiling);
}

void AddressPageBase::LowerToCeiling(std::int32_t ceiling, std::initializer_list<int> editIds) {
  // The text is made once for all edits. An edit whose value equals the ceiling or lies below it
  // keeps its text exactly as typed.
  const QString ceilingText = QString::number(ceiling);
  for (int id : editIds)
    if (ceiling < LeadingNumber(ControlText(id))) SetControlText(id, ceilingText);
}

void AddressPageBase::SetSpinRange(int spinId, int low, int high) {
  if (auto* spin = ControlAs<SpinEdit>(spinId)) spin->SetRange32(low, high);
}
