// The Address Learning test page: aging time, trials, frame size, number of
// addresses, and the initial, minimum and maximum learning rates, which are
// bounded by what the sending port carries at the chosen frame size.
//
// Also home of what the two address pages share: the sending port's line
// rate and where the pages find the sending port.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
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

// ---------------------------------------------------------------------------
// The page

class CTestPage3 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 155;

  // The current "Max" learning rate: upper bound of "Initial" and "Min".
  static inline std::int32_t s_maxLearningRate = 14880;
  // The highest learning rate the sending port carries: upper bound of "Max".
  static inline std::int32_t s_maxLineRate = 1488095;

  // Controls of the page (the shared ids are in `PageControl`).
  enum : int {
    kAgingTimeEdit = 1013,
    kAgingTimeSpin = 1012,
    kTrialsEdit = 1015,
    kTrialsSpin = 1014,
    kSizeEdit = 1016,
    kSizeSpin = 1019,
    kAddressCountEdit = 1017,
    kAddressCountSpin = 1020,
    kRateInitialEdit = 1025,
    kRateMinEdit = 1029,
    kRateMaxEdit = 1030,
    kRateInitialSpin = 1018,
    kRateMinSpin = 1021,
    kRateMaxSpin = 1023,
    kMonitorPortCombo = 1036,
    kBiDirectionCheck = 1022,  // hidden
    kSourcePortList = 1055,
    kDestinationPortList = 1056,
    kTestPortPairList = 1057,
    kAddPairButton = 1132,
    kRemovePairButton = 1039,
    kRemoveAllPairsButton = 1040,
    kTestSetupGroup = 1231,
    kFrameSizeGroup = 1242,
    kLearningRateGroup = 1262,
    kTrafficGroup = 1259,
    kAgingTimeLabel = 1217,
    kTrialsLabel = 1166,
    kAddressCountLabel = 1222,
    kRateInitialLabel = 1223,
    kRateMinLabel = 1226,
    kRateMaxLabel = 1227,
    kSizeLabel = 1209,
    kMonitorPortLabel = 1221,
    kSourcePortsLabel = 1266,
    kDestinationPortsLabel = 1275,
  };

  // Bounds shared with the Address Caching page.
  static constexpr double kMinAgingTime = 1;
  static constexpr double kMaxAgingTime = 3600;
  static constexpr double kMinTrials = 1;
  static constexpr double kMaxTrials = 100;
  static constexpr double kMaxAddressCount = 65535;

  explicit CTestPage3(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // The main window's records and port grid, read for the sending port.
  SendingPortSource& SendingPort() { return sendingPort_; }

  // Kill-focus handlers, also run by the validator in this order: 1013, 1015,
  // 1016, 1017, 1025, 1029, 1030.
  void OnKillfocusEditAgingTime();
  void OnKillfocusEditTrials();
  // Size 64 .. 1518; the line rate at that size becomes the bound of "Max"
  // and may lower (never raise) the learning rate ceiling.
  void OnKillfocusEditFrameSize();
  void OnKillfocusEditAddressCount();
  void OnKillfocusEditRateInitial();
  void OnKillfocusEditRateMin();
  // Max 1 .. the grid speed's line rate; it becomes the ceiling of Initial
  // and Min.
  void OnKillfocusEditRateMax();

 private:
  SendingPortSource sendingPort_;
};

// The text of string `id` in the current language; in English the page's
// own wording `english` (which may differ from the table's in spacing).
QString PageText(int id, const QString& english);
