// The page as built, driven without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_app_environment.h"
#include "test_page4.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page4", .arialPixelSize = 12});

TEST(TestPage4, IsFoundByItsTemplate) {
  CTestPage4 page;
  EXPECT_EQ(page.objectName(), QString::number(CTestPage4::kTemplate));
}

}  // namespace
