// The page as built, driven without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_app_environment.h"
#include "test_page3.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page3", .arialPixelSize = 12});

TEST(TestPage3, IsFoundByItsTemplate) {
  CTestPage3 page;
  EXPECT_EQ(page.objectName(), QString::number(CTestPage3::kTemplate));
}

}  // namespace
