// The Address Caching test page.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage4 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 156;
  explicit CTestPage4(QWidget* parent = nullptr);
};
