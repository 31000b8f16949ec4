#include "test_page2.h"

CTestPage2::CTestPage2(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
