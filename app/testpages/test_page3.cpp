#include "test_page3.h"

CTestPage3::CTestPage3(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
