#include <gtest/gtest.h>
TEST(Placeholder, port_media) {}
