#include "test_page6.h"

CTestPage6::CTestPage6(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
