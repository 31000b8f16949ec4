#include <gtest/gtest.h>
TEST(Placeholder, counter_exports) {}
