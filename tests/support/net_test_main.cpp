// main() of the network test programs: enters a private network namespace
// before GoogleTest starts any thread, so that the interfaces the tests
// create are invisible to the host and vanish when the program ends.
#include <gtest/gtest.h>

#include "net_sandbox.h"

int main(int argc, char** argv) {
  testsupport::EnterPrivateNetns();  // tests skip when this failed
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
