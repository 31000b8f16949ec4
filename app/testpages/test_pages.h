// The eight test parameter pages, in page order.
#pragma once

#include "test_page1.h"
#include "test_page2.h"
#include "test_page3.h"
#include "test_page4.h"
#include "test_page5.h"
#include "test_page6.h"
#include "test_page7.h"
#include "test_page8.h"
