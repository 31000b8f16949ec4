#include "test_page4.h"

CTestPage4::CTestPage4(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
