// The page as built, driven without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_app_environment.h"
#include "test_page6.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page6", .arialPixelSize = 12});

TEST(TestPage6, IsFoundByItsTemplate) {
  CTestPage6 page;
  EXPECT_EQ(page.objectName(), QString::number(CTestPage6::kTemplate));
}

}  // namespace
