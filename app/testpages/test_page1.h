// The Error Filtering test page.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage1 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 140;
  static inline double s_maxLoad = kMaxLoadPercent;
  explicit CTestPage1(QWidget* parent = nullptr);
};
