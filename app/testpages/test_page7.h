// The Forward Pressure test page: test setup, the frame size range or the
// custom frame size list, the direction and the inter-frame gap (88 or 96
// bit times).
//
// The pair lists stay hidden: the chassis reservation and the configuration
// selection fill them, the runner and the configuration store read them.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage7 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 144;
  static inline std::int32_t s_maxFrameSize = 1518;

  // Control ids of this page besides `PageControl`.
  static constexpr int kReadWaitEdit = 1037;
  static constexpr int kReadWaitSpin = 1023;
  static constexpr int kBiDirectionCheck = 1024;
  static constexpr int kGapCombo = 1036;
  static constexpr int kRemovePairButton = 1035;
  static constexpr int kRemoveAllPairsButton = 1038;
  // The gap combo's items; the runner reads the selected text.
  static constexpr int kGapDefaultIndex = 1;  // "96"

  explicit CTestPage7(QWidget* parent = nullptr);

  void OnInitDialog() override;

  // --- Kill-focus handlers; the validator runs them in this order (not the wait).
  void OnKillfocusEditDuration();
  void OnKillfocusEditTrials();
  void OnKillfocusEditSizeStart();
  void OnKillfocusEditSizeStop();
  void OnKillfocusEditSizeStep();
  void OnKillfocusEditReadWait();
};
