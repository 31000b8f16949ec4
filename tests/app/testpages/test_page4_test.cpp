// The Address Caching page as built, driven without a display: the clamps,
// the learning rate bound, the address ceiling, the deviation with its
// "Resolution" switch and the approaching method.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <map>

#include "app_state.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page4.h"

namespace {

using testsupport::SendKey;

// Drives the Address Caching page through its numeric control ids: a test types into an edit,
// makes it lose the focus, then reads back the text, the spin range and the page's static
// ceilings. Leaving a field is what clamps it, and leaving the frame size or Max also sets the
// bound of other fields, so the order of the steps matters. The sending port's speed comes from
// the chassis pairs, the grid speeds and the direction, which the tests set directly.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page4", .arialPixelSize = 12});

class AddressCachingPage : public pagetest::AddressPageTest<CTestPage4> {
 protected:
  // Both ceilings are static, so they outlive a page object; a test that lowers one would
  // otherwise change the clamps of the next test.
  void ResetCeilings() override {
    CTestPage4::s_maxAddressCount = 16000;
    CTestPage4::s_maxLineRate = 1488095;
  }
};

TEST_F(AddressCachingPage, BuildsItsControlsWithTheirDefaults) {
  const std::map<int, const char*> texts = {{1013, "300"},  {1015, "1"},     {1016, "64"}, {1018, "1488"},
                                            {1025, "8000"}, {1029, "1"},     {1030, "16000"}, {1017, "0"}};
  for (const auto& [id, text] : texts) EXPECT_EQ(Text(id), QString::fromLatin1(text)) << id;
  // Each row is spin id, edit id, lowest and highest value. The spins of 1025 and 1029 start at
  // 65535 although their clamp already stops at 16000; their range follows Max only once Max is
  // left.
  pagetest::ExpectIntegerSpins(page, {{1012, 1013, 1, 3600},
                                      {1014, 1015, 1, 100},
                                      {1019, 1016, 64, 1518},
                                      {1021, 1018, 1000, 1488095},
                                      {1020, 1025, 1, 65535},
                                      {1023, 1029, 1, 65535},
                                      {1024, 1030, 1, 65535},
                                      {1026, 1017, 0, 10}});

  EXPECT_FALSE(Checked(1391));
  EXPECT_FALSE(Enabled(1017));
  EXPECT_FALSE(Enabled(1026));
  EXPECT_TRUE(Checked(1011));
  EXPECT_FALSE(Checked(1035));
  EXPECT_EQ(Text(1036), "Port B");
  EXPECT_FALSE(Enabled(1036));
  // The page is never shown, so isVisible() would be false for every control; isHidden() tells
  // which ones were hidden on purpose.
  for (int id : {1055, 1056, 1057, 1132, 1039, 1040, 1267, 1274})
    EXPECT_TRUE(page.Control(id) && page.Control(id)->isHidden()) << id;
  EXPECT_EQ(Text(1219), "Learning Rate");
  EXPECT_EQ(Text(1261), " Number of Addresses ");

  EXPECT_EQ(page.Control(1392)->geometry(), QRect(218, 178, 219, 53));
  EXPECT_EQ(page.Control(1035)->geometry(), QRect(354, 201, 57, 18));
  pagetest::ExpectShownControlsInside(page, QRect(0, 0, 594, 264));
}

TEST_F(AddressCachingPage, FieldsAreClampedWhenTheyLoseTheFocus) {
  // Each row is id, typed text and kept text. The rows share one page and run in order: 2000000 is
  // kept as 1488095 at size 64, but as 81274 after the size row that ends at 1518. Fractions round
  // to the nearest whole number, and text without a number falls to the lower bound, except in the
  // deviation.
  pagetest::ExpectKeptAfterLeaving(page, {
      {1018, "0", "1"},         {1018, "2000000", "1488095"},
      {1013, "0", "1"},         {1013, "4000", "3600"},  {1015, "12.5", "13"},   {1015, "x", "1"},
      {1016, "63", "64"},       {1016, "1519", "1518"},  {1025, "20000", "16000"}, {1025, "0", "1"},
      {1029, "16000.4", "16000"},
      // The size bound lowered the learning rate's ceiling to 81274.
      {1018, "2000000", "81274"},
      // The deviation keeps a value inside its range exactly as typed.
      {1017, "2.5", "2.5"},     {1017, "11", "10"},      {1017, "-1", "0"},      {1017, "abc", "abc"},
      {1017, "10", "10"},       {1017, "07", "07"},
  });
}

TEST_F(AddressCachingPage, MaxBecomesTheCeilingOfInitialAndMin) {
  Type(1030, "70000");
  Leave(1030);
  EXPECT_EQ(Text(1030), "65535");
  EXPECT_EQ(CTestPage4::s_maxAddressCount, 65535);

  // Min is typed but not left, so it still holds 6000 when Max is left; the 5000 seen afterwards
  // comes from Max's handler, not from Min's own clamp.
  Type(1029, "6000");
  Type(1030, "5000");
  Leave(1030);
  EXPECT_EQ(Text(1025), "5000");
  EXPECT_EQ(Text(1029), "5000");
  EXPECT_EQ(CTestPage4::s_maxAddressCount, 5000);
  EXPECT_EQ(SpinRange(1020), std::make_pair(1, 5000));
  EXPECT_EQ(SpinRange(1023), std::make_pair(1, 5000));
  // Max's own spin keeps its full range, so the ceiling can be raised again after it was lowered.
  EXPECT_EQ(SpinRange(1024), std::make_pair(1, 65535));
  Type(1025, "6000");
  Leave(1025);
  EXPECT_EQ(Text(1025), "5000");

  Type(1025, "3000");
  // A fraction in Max rounds in the text, 4000.7 to 4001, while the ceiling takes the whole part,
  // 4000. Initial at 3000 lies below both and stays.
  Type(1030, "4000.7");
  Leave(1030);
  EXPECT_EQ(Text(1030), "4001");
  EXPECT_EQ(CTestPage4::s_maxAddressCount, 4000);
  EXPECT_EQ(Text(1025), "3000");
}

TEST_F(AddressCachingPage, LearningRateIsBoundedByTheSendingPort) {
  // Size 1518 without chassis pairs: 81274 frames/s.
  Type(1018, "100000");
  // A frame takes 20 more bytes on the wire for preamble and gap, so at 1 Gbit/s size 1518 gives
  // 1000000000 / (1538 * 8) = 81274 frames/s, rounded down.
  Type(1016, "1518");
  Leave(1016);
  EXPECT_EQ(CTestPage4::s_maxLineRate, 81274);
  EXPECT_EQ(Text(1018), "81274");
  EXPECT_EQ(SpinRange(1021), std::make_pair(1, 81274));

  // Only the Address Caching pairs count: a 10G source there.
  ChassisPortRecord port;
  // Chassis, board and port must equal the pair's source {1, 2, 1}, which is how the pair leads to
  // this port's rate.
  port.Chassis_ID = 1;
  port.Board_ID = 2;
  port.Port_ID = 1;
  port.Rate = 3;
  records.PortTable = {port};
  PortPairRecord pair;
  pair.source = {1, 2, 1};
  // The same pair is filed under another test first: the bound at size 64 stays at the 1 Gbit/s
  // value, 1488095. Filed under Address Caching it becomes ten times that.
  records.TestPairLists[TestTab::AddressLearning] = {pair};
  Type(1016, "64");
  Leave(1016);
  EXPECT_EQ(CTestPage4::s_maxLineRate, 1488095);
  records.TestPairLists[TestTab::AddressCaching] = {pair};
  Leave(1016);
  EXPECT_EQ(CTestPage4::s_maxLineRate, 14880952);
  EXPECT_EQ(Text(1018), "81274");  // below the bound: unchanged

  // The grid speed of the sending port: Port B when B sends to A.
  gridSpeed[1] = "100M";
  // The two ports get different speeds, so the result shows which one was read: direction 1 takes
  // index 2 and its 10G bound, direction 0 takes index 1, where 100000000 / (84 * 8) gives 148809.
  gridSpeed[2] = "10G";
  appState().direction = 1;
  Type(1018, "20000000");
  Leave(1018);
  EXPECT_EQ(Text(1018), "14880952");
  appState().direction = 0;
  Type(1018, "20000000");
  Leave(1018);
  EXPECT_EQ(Text(1018), "148809");
  EXPECT_EQ(SpinRange(1021), std::make_pair(1, 14880952));  // the clamp leaves the spin alone
  // A port without a link is still bounded, here at the same 148809 as for 100M.
  gridSpeed[1] = "LinkDown";
  Type(1018, "200000");
  Leave(1018);
  EXPECT_EQ(Text(1018), "148809");
}

TEST_F(AddressCachingPage, ResolutionSwitchesTheDeviation) {
  auto* resolution = page.ControlAs<QCheckBox>(1391);
  resolution->click();
  EXPECT_TRUE(Enabled(1017));
  EXPECT_TRUE(Enabled(1026));
  Type(1017, "3");
  resolution->click();
  EXPECT_EQ(Text(1017), "0");
  EXPECT_FALSE(Enabled(1017));
  EXPECT_FALSE(Enabled(1026));

  // What a reset writes: "1", unchecked, then the handler disables it again
  // and resets the text.
  Type(1017, "1");
  // Enabled by hand while the box is unchecked, so the handler has something to undo. Calling it
  // directly does not toggle the box.
  page.Control(1017)->setEnabled(true);
  page.OnClickedCheckResolution();
  EXPECT_FALSE(Enabled(1017));
  EXPECT_EQ(Text(1017), "0");
}

TEST_F(AddressCachingPage, ApproachingMethodIsBinarySearchOrOnce) {
  page.ControlAs<QRadioButton>(1035)->click();
  EXPECT_TRUE(Checked(1035));
  EXPECT_FALSE(Checked(1011));
  // Called directly there is no click to move the selection, so the handler itself has to set one
  // button and clear the other.
  page.OnClickedRadioBinarySearch();
  EXPECT_TRUE(Checked(1011));
  EXPECT_FALSE(Checked(1035));
  page.OnClickedRadioOnce();
  EXPECT_TRUE(Checked(1035));
  EXPECT_FALSE(Checked(1011));
  page.ControlAs<QRadioButton>(1011)->click();
  EXPECT_TRUE(Checked(1011));
  EXPECT_FALSE(Checked(1035));
}

TEST_F(AddressCachingPage, ValidatorClampsInitialBeforeMaxSetsANewCeiling) {
  Type(1016, "1518");
  // The deviation is out of range while "Resolution" is unchecked; the validator clamps it all the
  // same.
  Type(1017, "12");
  Type(1018, "100000");
  Type(1025, "20000");
  Type(1029, "0");
  Type(1030, "30000");
  page.ValidatePageFields();
  EXPECT_EQ(Text(1016), "1518");
  EXPECT_EQ(Text(1017), "10");
  EXPECT_EQ(Text(1018), "81274");
  // Initial is clamped against the old ceiling, then Max sets the new one.
  EXPECT_EQ(Text(1025), "16000");
  EXPECT_EQ(Text(1029), "1");
  EXPECT_EQ(Text(1030), "30000");
  EXPECT_EQ(CTestPage4::s_maxAddressCount, 30000);
}

TEST_F(AddressCachingPage, KeysTypeNumbersOnly) {
  auto* rate = page.ControlAs<QLineEdit>(1018);
  rate->setText("1");
  rate->setCursorPosition(1);
  SendKey(rate, Qt::Key_Period, ".");
  SendKey(rate, Qt::Key_2, "2");
  EXPECT_EQ(rate->text(), "12");
  auto* deviation = page.ControlAs<QLineEdit>(1017);
  // The deviation starts disabled, and a disabled widget ignores key events. Unlike the rate, it
  // accepts the period; the minus is dropped, so "2" becomes "2.5".
  deviation->setEnabled(true);
  deviation->setText("2");
  deviation->setCursorPosition(1);
  SendKey(deviation, Qt::Key_Period, ".");
  SendKey(deviation, Qt::Key_Minus, "-");
  SendKey(deviation, Qt::Key_5, "5");
  EXPECT_EQ(deviation->text(), "2.5");
}

TEST_F(AddressCachingPage, MonitorPortFollowsTheDirection) {
  page.SelectMonitorPort(0);
  EXPECT_EQ(Text(1036), "Port A");
  // Direction 1 means B sends to A, so the port to monitor is A, the receiving one. The choice is
  // made in OnInitDialog, hence a second page built after the change.
  appState().direction = 1;
  CTestPage4 other;
  other.OnInitDialog();
  EXPECT_EQ(other.ControlText(1036), "Port A");
}

}  // namespace
