// The Address Learning test page: aging time, trials, frame size, number of
// addresses, and the initial, minimum and maximum learning rates, which are
// bounded by what the sending port carries at the chosen frame size.
#pragma once

#include <cstdint>

#include "address_page.h"

class CTestPage3 : public AddressPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 155;

  // The current "Max" learning rate: upper bound of "Initial" and "Min".
  static inline std::int32_t s_maxLearningRate = 14880;
  // The highest learning rate the sending port carries: upper bound of "Max".
  static inline std::int32_t s_maxLineRate = 1488095;

  // Controls of the page besides the ones of `AddressPageBase`.
  enum : int {
    kAddressCountEdit = 1017,
    kAddressCountSpin = 1020,
    kRateInitialEdit = kInitialEdit,
    kRateMinEdit = kMinEdit,
    kRateMaxEdit = kMaxEdit,
    kRateInitialSpin = 1018,
    kRateMinSpin = 1021,
    kRateMaxSpin = 1023,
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

  explicit CTestPage3(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // Kill-focus handlers, also run by the validator in this order: 1013, 1015,
  // 1016, 1017, 1025, 1029, 1030 (the first two are the base's).
  // Size 64 .. 1518; the line rate at that size becomes the bound of "Max"
  // and may lower (never raise) the learning rate ceiling.
  void OnKillfocusEditFrameSize();
  void OnKillfocusEditAddressCount();
  void OnKillfocusEditRateInitial();
  void OnKillfocusEditRateMin();
  // Max 1 .. the grid speed's line rate; it becomes the ceiling of Initial
  // and Min.
  void OnKillfocusEditRateMax();
};
