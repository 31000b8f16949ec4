#include <gtest/gtest.h>
TEST(Placeholder, AppState) {}
