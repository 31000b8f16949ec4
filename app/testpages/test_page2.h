// The Forwarding test page.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage2 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 141;
  static inline double s_maxLoad = kMaxLoadPercent;
  static inline std::int32_t s_maxFrameSize = 1518;
  explicit CTestPage2(QWidget* parent = nullptr);
};
