#include <gtest/gtest.h>
TEST(Placeholder, transmit) {}
