// What the Address Learning and Address Caching pages share: the sending
// port's line rate and where the pages find the sending port, and the page
// base with the controls, places and clamps that the two pages have alike.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "page_clamps.h"
#include "records.h"
#include "test_page_base.h"

// ---------------------------------------------------------------------------
// The sending port's line rate

// The byte rate a port sends at when no chassis port says otherwise: 1 Gbit/s.
inline constexpr std::int64_t kDefaultSendingByteRate = 125'000'000;
// Bytes on the wire beside a frame: preamble, start delimiter and the
// minimum inter-frame gap.
inline constexpr int kFrameOverheadBytes = 20;

// The byte rate of a chassis port's speed code (`ChassisPortRecord::Rate`:
// 0 10M, 1 100M, 2 1G, 3 10G); nullopt for any other code.
std::optional<std::int64_t> ByteRateOfSpeedCode(int speedCode);

// The byte rate of a test's sending port: each pair's source is looked up in
// `portTable` in pair order and the last one found with a known speed code
// decides; without pairs, or when none is found, 1 Gbit/s.
std::int64_t SendingPortByteRate(const std::vector<PortPairRecord>& pairs,
                                 const std::vector<ChassisPortRecord>& portTable);

// The frames per second a port of `byteRate` carries at `frameSize` bytes
// (with CRC), rounded down: 64 bytes at 1 Gbit/s give 1488095.
std::int32_t LineRateFramesPerSecond(std::int64_t byteRate, double frameSize);

// The minimum-size frame rate of a port grid speed ("10G", "1G", "100M",
// "10M"); nullopt for any other text, which leaves the known rate as it is.
std::optional<std::int32_t> LineRateOfMediaSpeed(const QString& speed);

// Where an address page finds its sending port: the main window's records
// (pairs and the chassis port table) and the port configuration grid's speed
// of a tester port (row 1 Port A, row 2 Port B). Either may be missing: then
// the pair lists count as empty and the grid speed as unknown.
class SendingPortSource {
 public:
  using MediaSpeedReader = std::function<QString(int row)>;
  static constexpr int kRowPortA = 1;
  static constexpr int kRowPortB = 2;

  void SetRecords(const MainDialogRecords* records) { records_ = records; }
  void SetMediaSpeedReader(MediaSpeedReader reader) { mediaSpeed_ = std::move(reader); }

  // The byte rate of the sending port of the pairs of tab `testTab`.
  std::int64_t ByteRate(int testTab) const;
  // The grid speed of the port that sends in the current direction (Port A
  // for A to B); empty when no grid is attached.
  QString SendingMediaSpeed() const;

 private:
  const MainDialogRecords* records_ = nullptr;
  MediaSpeedReader mediaSpeed_;
};

// The text of string `id` in the current language; in English the page's
// own wording `english` (which may differ from the table's in spacing).
QString PageText(int id, const QString& english);

// ---------------------------------------------------------------------------
// The address page base

// The ids by which the two address pages differ. A row is a label, an edit
// and its spin.
struct AddressPageLayout {
  int testSetupGroup, frameSizeGroup, rangeGroup, trafficGroup;
  int agingTimeLabel, trialsLabel, sizeLabel, monitorPortLabel, sourcePortsLabel, destinationPortsLabel;
  std::array<int, 3> setupRow;  // the third row of the test setup group
  std::array<int, 3> initialRow, minRow, maxRow;
};

class AddressPageBase : public CTestPageBase {
  Q_OBJECT
 public:
  // Controls of both pages.
  enum : int {
    kAgingTimeEdit = 1013,
    kAgingTimeSpin = 1012,
    kTrialsEdit = 1015,
    kTrialsSpin = 1014,
    kSizeEdit = 1016,
    kSizeSpin = 1019,
    kInitialEdit = 1025,
    kMinEdit = 1029,
    kMaxEdit = 1030,
    kMonitorPortCombo = 1036,
    kBiDirectionCheck = 1022,  // hidden
    kRemovePairButton = 1039,
    kRemoveAllPairsButton = 1040,
  };

  static constexpr double kMinAgingTime = 1;
  static constexpr double kMaxAgingTime = 3600;
  static constexpr double kMaxAddressCount = 65535;

  // The main window's records and port grid, read for the sending port.
  SendingPortSource& SendingPort() { return sendingPort_; }

  void OnKillfocusEditAgingTime();
  void OnKillfocusEditTrials();

 protected:
  AddressPageBase(int templateId, const AddressPageLayout& layout, QWidget* parent);

  // The groups and labels of both pages, aging time, trials and size with
  // their spins, the disabled monitor port combo (following the direction)
  // and the hidden "Bi-Direction" and pair lists; the aging time and trials
  // clamps are registered first.
  void AddSharedControls();
  // Every rectangle of the layout's controls.
  void PlaceSharedControls();

  // Size 64 .. 1518; `lineRate` becomes what the sending port carries at
  // that size. False when the page has no size field.
  bool ClampSizeField(std::int32_t& lineRate);
  // The grid speed of the sending port, where the grid knows it, sets `lineRate`.
  void TakeGridLineRate(std::int32_t& lineRate) const;
  // 1 .. `ceiling`, never below 1 (a loaded ceiling may be 0 or below).
  void ClampToCeilingField(int editId, std::int32_t ceiling);
  // "Max" clamped to 1 .. `high` becomes `ceiling`, lowering "Initial" and
  // "Min" above it and narrowing their spins.
  void ClampMaxField(std::int32_t& ceiling, double high);
  // Each edit whose value is above `ceiling` gets the ceiling's text.
  void LowerToCeiling(std::int32_t ceiling, std::initializer_list<int> editIds);
  void SetSpinRange(int spinId, int low, int high);

  const AddressPageLayout& Layout() const { return layout_; }

 private:
  const AddressPageLayout& layout_;
  SendingPortSource sendingPort_;
};
