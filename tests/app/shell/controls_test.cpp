#include <gtest/gtest.h>
TEST(Placeholder, Controls) {}
