// The Broadcast Latency test page.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage6 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 143;
  static inline std::int32_t s_maxFrameSize = 1518;
  explicit CTestPage6(QWidget* parent = nullptr);
};
