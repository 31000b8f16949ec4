// The Forward Pressure page as built, driven without a display: defaults,
// the gap list, the frame size clamps and their ceiling, the "Custom" rule,
// the validator's order, key filters and the hidden pair lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app_state.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "pair_building.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page7.h"

namespace {

using testsupport::SendFocusOut;
using testsupport::SendKey;

// Drives a CTestPage7 through its numeric control ids and reads the outcome back from texts, spin
// ranges, enabled states and, for the pair lists, from a MainDialogRecords. A single clamp is
// exercised by putting text into an edit and sending it a focus-out; the validator runs a series
// of clamps from one call. The frame size ceiling is a static member of the page, so it outlives
// each test's page and the fixture resets it first. The environment registered here supplies the
// QApplication that Qt requires before a widget is constructed.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page7", .arialPixelSize = 12});

class Page7Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ceiling survives from one test to the next: the validator test, for instance, leaves it
    // at 1000. Without this reset the clamps of a later test would depend on the order of the
    // tests.
    CTestPage7::s_maxFrameSize = 1518;
    page_.OnInitDialog();
  }

  QLineEdit* Edit(int id) const { return page_.ControlAs<QLineEdit>(id); }
  SpinEdit* Spin(int id) const { return page_.ControlAs<SpinEdit>(id); }
  QListWidget* List(int id) const { return page_.ControlAs<QListWidget>(id); }
  std::pair<int, int> Range(int spinId) const {
    int low = 0, high = 0;
    Spin(spinId)->GetRange32(low, high);
    return {low, high};
  }

  CTestPage7 page_;
};

TEST_F(Page7Test, DefaultsAsBuilt) {
  const struct {
    int id;
    const char* text;
  } texts[] = {{1013, "3"}, {1015, "1"}, {1037, "0.5"}, {1016, "64"}, {1017, "128"}, {1018, "64"}};
  for (const auto& t : texts) EXPECT_EQ(page_.ControlText(t.id), t.text) << t.id;

  // The gap offers exactly 88 and 96 bit times, 96 chosen, nothing typed.
  auto* gap = page_.ControlAs<QComboBox>(1036);
  ASSERT_NE(gap, nullptr);
  ASSERT_EQ(gap->count(), 2);
  EXPECT_EQ(gap->itemText(0), "88");
  EXPECT_EQ(gap->itemText(1), "96");
  EXPECT_EQ(gap->currentIndex(), 1);
  EXPECT_EQ(page_.ControlText(1036), "96");
  EXPECT_FALSE(gap->isEditable());

  for (int id : {1022, 1024}) EXPECT_FALSE(page_.ControlAs<QCheckBox>(id)->isChecked()) << id;
  EXPECT_EQ(page_.ControlText(1022), "Custom");
  EXPECT_EQ(page_.ControlText(1024), "Bi-Direction");
  EXPECT_FALSE(page_.Control(1034)->isEnabled());
  EXPECT_EQ(page_.ControlText(1034), "Edit...");

  EXPECT_EQ(Range(1012), std::make_pair(1, 300000));
  EXPECT_EQ(Range(1014), std::make_pair(1, 100));
  EXPECT_EQ(Range(1019), std::make_pair(64, 1518));
  EXPECT_EQ(Range(1020), std::make_pair(64, 1518));
  // The step's top is one below the largest frame size: 1518 - 1 = 1517.
  EXPECT_EQ(Range(1021), std::make_pair(1, 1517));
  double min = 0, max = 0, delta = 0;
  Spin(1023)->GetRangeAndDelta(min, max, delta);
  EXPECT_EQ(std::make_tuple(min, max, delta), std::make_tuple(0.0, 180.0, 0.5));
  EXPECT_EQ(Spin(1023)->GetDecimalPlaces(), 1);
  EXPECT_EQ(Spin(1023)->GetBuddy(), Edit(1037));

  ASSERT_NE(page_.LearningSetup(), nullptr);
  ASSERT_NE(page_.CustomSize(), nullptr);
  EXPECT_EQ(page_.LearningSetup()->objectName(), "222");
  EXPECT_EQ(page_.CustomSize()->objectName(), "168");
  EXPECT_EQ(page_.ControlText(1371), "Learning Setup");

  for (int id : {1055, 1056, 1057, 1132, 1035, 1038, 1270, 1271}) {
    ASSERT_NE(page_.Control(id), nullptr) << id;
    // isHidden() is needed because the page is not shown here: isVisible() would be false for each
    // child, whether hidden explicitly or not.
    EXPECT_TRUE(page_.Control(id)->isHidden()) << id;
  }
  EXPECT_EQ(page_.ControlText(1251), "Inter Frame Gap(IFG)");
  EXPECT_EQ(page_.ControlText(1252), "Gap Time");
  EXPECT_EQ(page_.ControlText(1253), "bits");
  EXPECT_EQ(page_.ControlText(1205), "Frame Size Step");
}

// The count matters as much as the rectangle: a control that is lost or hidden by mistake breaks
// no bounds but changes the 28.
TEST_F(Page7Test, EveryShownControlFitsTheDefaultPageSize) {
  // 3 groups, 8 labels, 6 edits, 6 spins, 2 check boxes, 2 buttons, 1 combo.
  EXPECT_EQ(pagetest::ExpectShownControlsInside(page_, QRect(0, 0, 594, 264)), 28);
  EXPECT_EQ(page_.Control(1034)->geometry(), QRect(369, 56, 59, 25));
  EXPECT_EQ(page_.Control(1036)->geometry().topLeft(), QPoint(281, 140));
}

TEST_F(Page7Test, FieldClampsOnLeavingTheField) {
  pagetest::ExpectKeptAfterLeaving(page_, {
      {1013, "0", "1"},        {1013, "400000", "300000"}, {1015, "12.5", "13"},   {1015, "abc", "1"},
      {1015, "150", "100"},    {1016, "10", "64"},         {1016, "99.6", "100"},  {1016, "2000", "1518"},
      {1018, "0", "1"},        {1018, "1518", "1517"},     {1037, "200", "180.0"}, {1037, "x", "0.0"},
      {1037, "2.5", "2.5"},
      // Until the stop was left once, the start is clamped against 1518, not
      // against the default stop of 128.
      {1016, "1000", "1000"},
  });
  // No row above leaves edit 1017, so nothing has moved the ceiling. That is also why the step of
  // 1518 ends at 1518 - 1 = 1517.
  EXPECT_EQ(CTestPage7::s_maxFrameSize, 1518);
}

TEST_F(Page7Test, SizeStopSetsTheCeiling) {
  pagetest::ExpectSizeStopSetsTheCeiling(page_, CTestPage7::s_maxFrameSize);
  Edit(1017)->setText("2000");
  SendFocusOut(Edit(1017));
  EXPECT_EQ(Edit(1017)->text(), "1518");
  EXPECT_EQ(CTestPage7::s_maxFrameSize, 1518);
}

TEST_F(Page7Test, CustomSwapsTheSizeFieldsForEdit) { pagetest::ExpectCustomSwapsTheSizeFields(page_); }

TEST_F(Page7Test, ValidatorClampsInThePagesOrderAndLeavesTheWait) {
  Edit(1017)->setText("100");
  SendFocusOut(Edit(1017));
  ASSERT_EQ(CTestPage7::s_maxFrameSize, 100);
  // A loaded configuration: the start is clamped against the old ceiling
  // before the stop sets the new one; the step against the new one.
  Edit(1016)->setText("200");
  Edit(1017)->setText("1000");
  Edit(1018)->setText("1200");
  Edit(1013)->setText("0");
  Edit(1015)->setText("101");
  Edit(1037)->setText("500");
  // Order decides the results. The start of 200 meets the old ceiling and becomes 100, then the
  // stop raises the ceiling to 1000, and the step of 1200 ends at 1000 - 1 = 999. With the stop
  // first, the start would have stayed 200.
  page_.ValidatePageFields();
  EXPECT_EQ(Edit(1016)->text(), "100");
  EXPECT_EQ(Edit(1017)->text(), "1000");
  EXPECT_EQ(CTestPage7::s_maxFrameSize, 1000);
  EXPECT_EQ(Edit(1018)->text(), "999");
  EXPECT_EQ(Edit(1013)->text(), "1");
  EXPECT_EQ(Edit(1015)->text(), "100");
  // 500 is above the field's top of 180 but stays, as the validator passes the wait by; leaving
  // the field is what clamps it.
  EXPECT_EQ(Edit(1037)->text(), "500");
}

TEST_F(Page7Test, KeyFiltersAndEnterOrEscape) {
  for (int id : {1013, 1015, 1016, 1017, 1018})
    EXPECT_EQ(page_.KeyFilterOf(id), CTestPageBase::KeyFilter::Digits) << id;
  EXPECT_EQ(page_.KeyFilterOf(1037), CTestPageBase::KeyFilter::None);

  QLineEdit* stop = Edit(1017);
  stop->clear();
  // The filter drops the point and the x one key at a time, so 1, 2 and 8 join to 128.
  for (QChar c : QStringLiteral("1.2x8")) {
    const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == u'.' ? Qt::Key_Period : Qt::Key_X;
    SendKey(stop, key, QString(c));
  }
  EXPECT_EQ(stop->text(), "128");

  // The page has to be visible first, otherwise the check that Enter and Escape left it open could
  // not tell a closed page from one not yet shown.
  page_.show();
  for (int id : {1013, 1036}) {
    SendKey(page_.Control(id), Qt::Key_Return, "\r");
    SendKey(page_.Control(id), Qt::Key_Escape, "\x1b");
  }
  EXPECT_TRUE(page_.isVisible());
  EXPECT_EQ(page_.ControlText(1036), "96");
  page_.hide();
}

TEST_F(Page7Test, HiddenPairButtonsWriteTheForwardPressurePairs) {
  MainDialogRecords records;
  for (std::uint8_t port : {1, 2, 3}) {
    ChassisPortRecord r;
    r.Chassis_ID = 1;
    r.Board_ID = 4;
    r.Port_ID = port;
    r.Cardtype = '5';  // 1G copper
    records.PortTable.push_back(r);
  }
  page_.SetPairRecords(&records);
  // The counters belong to the application state, not to the page, so the test compares with the
  // value found here: a pair adds 2, one for each end, and removing it takes them off again.
  auto& copperCount = appState().usedPortCount[PortClass::Copper1G];
  const int before = copperCount;

  for (int id : {1055, 1056}) List(id)->addItems({"(1, 4, 1)", "(1, 4, 2)", "(1, 4, 3)"});
  List(1055)->setCurrentRow(2);  // (1, 4, 3)
  List(1056)->setCurrentRow(0);  // (1, 4, 1)
  page_.ControlAs<QPushButton>(1132)->click();

  // A reference, so the check after the removal sees the live list.
  const auto& pairs = records.TestPairLists[TestTab::ForwardPressure];
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].source, (PairEndpoint{1, 4, 3}));
  EXPECT_EQ(pairs[0].destination, (PairEndpoint{1, 4, 1}));
  ASSERT_EQ(List(1057)->count(), 1);
  EXPECT_EQ(List(1057)->item(0)->text(), "(1, 4, 3)-->(1, 4, 1)");
  // Three ports less the two ends of the pair leave one in each list.
  EXPECT_EQ(List(1055)->count(), 1);
  EXPECT_EQ(List(1056)->count(), 1);
  EXPECT_EQ(copperCount, before + 2);

  List(1057)->setCurrentRow(0);
  page_.ControlAs<QPushButton>(1035)->click();
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(List(1057)->count(), 0);
  EXPECT_EQ(List(1055)->count(), 3);
  EXPECT_EQ(List(1056)->count(), 3);
  EXPECT_EQ(copperCount, before);
  // Index 2 is port 3, the source end of the removed pair.
  EXPECT_EQ(records.PortTable[2].flags[PortFlag::inPair], 0);
  EXPECT_FALSE(page_.Control(1035)->isEnabled());
  EXPECT_FALSE(page_.Control(1038)->isEnabled());
}

}  // namespace
