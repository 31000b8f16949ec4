#include <gtest/gtest.h>
TEST(Placeholder, port_services) {}
