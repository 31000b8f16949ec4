// The Congestion Control test page.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage8 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 207;
  static inline double s_maxLoad = kMaxLoadPercent;
  static inline std::int32_t s_maxFrameSize = 100;
  explicit CTestPage8(QWidget* parent = nullptr);
};
