// The page as built, driven without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_app_environment.h"
#include "test_page1.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page1", .arialPixelSize = 12});

TEST(TestPage1, IsFoundByItsTemplate) {
  CTestPage1 page;
  EXPECT_EQ(page.objectName(), QString::number(CTestPage1::kTemplate));
}

}  // namespace
