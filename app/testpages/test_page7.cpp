#include "test_page7.h"

CTestPage7::CTestPage7(QWidget* parent) : CTestPageBase(kTemplate, parent) {}
