#include "test_page1.h"

CTestPage1::CTestPage1(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
