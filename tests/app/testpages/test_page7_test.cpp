// The page as built, driven without a display.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_app_environment.h"
#include "test_page7.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page7", .arialPixelSize = 12});

TEST(TestPage7, IsFoundByItsTemplate) {
  CTestPage7 page;
  EXPECT_EQ(page.objectName(), QString::number(CTestPage7::kTemplate));
}

}  // namespace
