// The Address Learning test page.
#pragma once

#include <cstdint>

#include "page_clamps.h"
#include "test_page_base.h"

class CTestPage3 : public CTestPageBase {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 155;
  explicit CTestPage3(QWidget* parent = nullptr);
};
