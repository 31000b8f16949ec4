#include <gtest/gtest.h>
TEST(DeviceInfo, Placeholder) {}
