// The Address Caching test page: aging time, trials, frame size, the learning
// rate (bounded by what the sending port carries at that size), the initial,
// minimum and maximum number of addresses, the acceptable address deviation
// with its "Resolution" switch, and how the maximum is approached ("Binary
// Search" or "Once").
#pragma once

#include <cstdint>

#include "address_page.h"

class CTestPage4 : public AddressPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 156;

  // The current "Max" number of addresses: upper bound of "Initial" and "Min".
  static inline std::int32_t s_maxAddressCount = 16000;
  // The highest learning rate the sending port carries: upper bound of
  // "Learning Rate".
  static inline std::int32_t s_maxLineRate = 1488095;

  // Controls of the page besides the ones of `AddressPageBase`.
  enum : int {
    kAddressInitialEdit = kInitialEdit,
    kAddressMinEdit = kMinEdit,
    kAddressMaxEdit = kMaxEdit,
    kLearningRateEdit = 1018,
    kLearningRateSpin = 1021,
    kAddressInitialSpin = 1020,
    kAddressMinSpin = 1023,
    kAddressMaxSpin = 1024,
    kDeviationEdit = 1017,
    kDeviationSpin = 1026,
    kResolutionCheck = 1391,
    kBinarySearchRadio = 1011,
    kOnceRadio = 1035,
    kTestSetupGroup = 1232,
    kFrameSizeGroup = 1241,
    kAddressCountGroup = 1261,
    kTrafficGroup = 1260,
    kDeviationGroup = 1242,
    kApproachingGroup = 1392,
    kAgingTimeLabel = 1218,
    kTrialsLabel = 1167,
    kLearningRateLabel = 1219,
    kAddressInitialLabel = 1224,
    kAddressMinLabel = 1225,
    kAddressMaxLabel = 1228,
    kSizeLabel = 1210,
    kMonitorPortLabel = 1220,
    kSourcePortsLabel = 1267,
    kDestinationPortsLabel = 1274,
  };

  static constexpr double kMaxDeviation = 10;

  explicit CTestPage4(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // Kill-focus handlers, also run by the validator in this order: 1013, 1015,
  // 1016, 1017, 1018, 1025, 1029, 1030 (the first two are the base's).
  // Size 64 .. 1518; the line rate at that size bounds "Learning Rate".
  void OnKillfocusEditFrameSize();
  // 0 .. 10; a value inside keeps its text as typed.
  void OnKillfocusEditAddressDeviation();
  // 1 .. the grid speed's line rate.
  void OnKillfocusEditLearningRate();
  void OnKillfocusEditAddressInitial();
  void OnKillfocusEditAddressMin();
  // Max 1 .. 65535; it becomes the ceiling of Initial and Min.
  void OnKillfocusEditAddressMax();

 public slots:
  // Checked: the deviation can be edited; unchecked: it reads "0" and cannot.
  void OnClickedCheckResolution();
  void OnClickedRadioBinarySearch();
  void OnClickedRadioOnce();
};
