#include "test_page5.h"

CTestPage5::CTestPage5(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
