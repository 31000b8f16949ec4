#include "test_page8.h"

CTestPage8::CTestPage8(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
