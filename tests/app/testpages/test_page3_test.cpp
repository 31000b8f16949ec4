// The Address Learning page as built, driven without a display: the sending
// port's line rate, the clamps, the learning rate ceilings and the monitor
// port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <map>

#include "app_state.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "string_table.h"
#include "test_config.h"
#include "test_page3.h"

namespace {

using testsupport::SendKey;

// The unnamed namespace gives this constant internal linkage, so another test file can use the
// same name without a clash.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page3", .arialPixelSize = 12});

// rate is a speed code, not a speed. In the tests below 3 stands for 1'250'000'000 bytes per
// second and 0 for 1'250'000, while 9 is a code the lookup does not know.
ChassisPortRecord Port(std::uint16_t chassis, std::uint8_t board, std::uint8_t port, std::int16_t rate) {
  ChassisPortRecord record;
  record.Chassis_ID = chassis;
  record.Board_ID = board;
  record.Port_ID = port;
  record.Rate = rate;
  return record;
}

PortPairRecord Pair(std::uint16_t chassis, std::uint8_t board, std::uint8_t port) {
  PortPairRecord pair;
  pair.source = {chassis, board, port};
  // The addition promotes to int, and braces reject narrowing from int, so the sum is cast back.
  // The rate lookup goes by the source; the destination is just a neighbouring port.
  pair.destination = {chassis, board, std::uint8_t(port + 1)};
  return pair;
}

// ---------------------------------------------------------------------------
// The line rate

TEST(SendingLineRate, FramesPerSecondAtEachSpeedAndSize) {
  // The counts equal byteRate / (size + 20), cut to a whole number; the 20 bytes are Ethernet's
  // preamble and gap between frames. For 64 bytes at 125'000'000 that is 125'000'000 / 84 =
  // 1488095. For 1518 bytes at ten times the speed it is 812743.8, kept as 812743, so rounding to
  // nearest would fail here.
  const struct {
    std::int64_t byteRate;
    double size;
    std::int32_t frames;
  } cases[] = {
      {125'000'000, 64, 1488095},      {125'000'000, 1518, 81274},  {1'250'000'000, 64, 14880952},
      {1'250'000'000, 1518, 812743},   {12'500'000, 64, 148809},    {1'250'000, 64, 14880},
      {125'000'000, 64.6, 1477541},  // an unrounded size counts as it is
  };
  for (const auto& c : cases) EXPECT_EQ(LineRateFramesPerSecond(c.byteRate, c.size), c.frames) << c.size;
}

TEST(SendingLineRate, GridSpeedsGiveTheMinimumFrameRate) {
  // These are the counts for 64-byte frames, for instance 12'500'000 / 84 = 148809 for 100M.
  EXPECT_EQ(LineRateOfMediaSpeed(QStringLiteral("10G")), 14880952);
  EXPECT_EQ(LineRateOfMediaSpeed(QStringLiteral("1G")), 1488095);
  EXPECT_EQ(LineRateOfMediaSpeed(QStringLiteral("100M")), 148809);
  EXPECT_EQ(LineRateOfMediaSpeed(QStringLiteral("10M")), 14880);
  // The match is exact, including the case: "1g" is unknown although "1G" is known. An unknown
  // text gives an empty result instead of a rate of 0, so the caller can keep its old value.
  for (const char* other : {"LinkDown", "", "1g", "Auto"})
    EXPECT_FALSE(LineRateOfMediaSpeed(QString::fromLatin1(other))) << other;
}

TEST(SendingLineRate, TheLastSourceFoundWithAKnownSpeedDecides) {
  // The third port carries the unknown code 9, which lets the last case find a source that still
  // has no usable speed.
  const std::vector<ChassisPortRecord> table = {Port(1, 2, 1, 3), Port(1, 2, 3, 0), Port(1, 3, 1, 9)};
  const struct {
    const char* name;
    std::vector<PortPairRecord> pairs;
    std::int64_t rate;
  } cases[] = {
      {"no pairs", {}, 125'000'000},
      {"source not in the table", {Pair(7, 2, 1)}, 125'000'000},
      {"10G source", {Pair(1, 2, 1)}, 1'250'000'000},
      {"last found decides", {Pair(1, 2, 1), Pair(1, 2, 3)}, 1'250'000},
      {"a missing last source keeps the one found", {Pair(1, 2, 3), Pair(7, 2, 1)}, 1'250'000},
      {"an unknown speed code keeps the rate", {Pair(1, 2, 1), Pair(1, 3, 1)}, 1'250'000'000},
  };
  // The rate starts at 125'000'000, and each source that is found with a known code overwrites it.
  // In "last found decides" code 3 first sets 1'250'000'000 and code 0 then replaces it with
  // 1'250'000, so the order of the pairs matters and not the higher speed.
  for (const auto& c : cases) EXPECT_EQ(SendingPortByteRate(c.pairs, table), c.rate) << c.name;
}

// ---------------------------------------------------------------------------
// The page

class AddressLearningPage : public pagetest::AddressPageTest<CTestPage3> {
 protected:
  // Both ceilings are static and outlive the page, so a value lowered by one test would carry over
  // into the next. 14880 is also the default text of Max, and 1488095 is the line rate of 1 Gbit/s
  // at 64 bytes.
  void ResetCeilings() override {
    CTestPage3::s_maxLearningRate = 14880;
    CTestPage3::s_maxLineRate = 1488095;
  }
  // Table and pair list are replaced together, since the speed is found by looking up the pair's
  // source in the table. Either one alone would leave the default speed in force.
  void UseSourcePortOfSpeed(std::int16_t rate) {
    records.PortTable = {Port(1, 2, 1, rate)};
    records.TestPairLists[TestTab::AddressLearning] = {Pair(1, 2, 1)};
  }
};

TEST_F(AddressLearningPage, BuildsItsControlsWithTheirDefaults) {
  const std::map<int, const char*> texts = {{1013, "300"},  {1015, "1"},    {1016, "64"},   {1017, "8192"},
                                            {1025, "10000"}, {1029, "1488"}, {1030, "14880"}};
  for (const auto& [id, text] : texts) EXPECT_EQ(Text(id), QString::fromLatin1(text)) << id;
  // A row holds the spin, its edit field, the low bound and the high bound.
  pagetest::ExpectIntegerSpins(page, {{1012, 1013, 1, 3600},
                                      {1014, 1015, 1, 100},
                                      {1019, 1016, 64, 1518},
                                      {1020, 1017, 1, 65535},
                                      {1018, 1025, 1, 1488095},
                                      {1021, 1029, 1, 1488095},
                                      {1023, 1030, 1, 1488095}});
  auto* monitor = page.ControlAs<QComboBox>(1036);
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(monitor->count(), 2);
  EXPECT_EQ(monitor->itemText(0), "Port A");
  // Port B is preselected because the direction here is A to B: the monitor is the port that does
  // not send.
  EXPECT_EQ(monitor->currentText(), "Port B");
  EXPECT_FALSE(monitor->isEnabled());

  // Testing the pointer first turns a missing control into a failed check instead of a null
  // dereference.
  for (int id : {1055, 1056, 1057, 1132, 1039, 1040, 1266, 1275})
    EXPECT_TRUE(page.Control(id) && page.Control(id)->isHidden()) << id;
  EXPECT_EQ(Text(1217), "Aging Time (Secs)");
  EXPECT_EQ(Text(1262), "Address Learning Rate (Frames/Sec)");
  EXPECT_EQ(Text(1221), "Monitor Port");

  // The page's rectangles, and all of them inside the smallest page size.
  // The range group reaches further left, so that its title shows whole at 8 pt.
  EXPECT_EQ(page.Control(1262)->geometry(), QRect(8, 119, 204, 112));
  EXPECT_EQ(page.Control(1036)->geometry(), QRect(302, 85, 120, 22));
  EXPECT_EQ(page.Control(1023)->geometry(), QRect(186, 199, 17, 25));
  pagetest::ExpectShownControlsInside(page, QRect(0, 0, 594, 264));
}

TEST_F(AddressLearningPage, PlainFieldsAreClampedWhenTheyLoseTheFocus) {
  // Values are rounded as well as bounded: 299.5 becomes 300 and 100.4 becomes 100. Field 1025 is
  // held by the learning ceiling of 14880, far below its spin's 1488095, and 7000 in 1029 lies
  // under that ceiling and stays.
  pagetest::ExpectKeptAfterLeaving(page, {
      {1013, "0", "1"},        {1013, "5000", "3600"}, {1013, "299.5", "300"}, {1015, "12.5", "13"},
      {1015, "abc", "1"},      {1015, "150", "100"},   {1017, "70000", "65535"}, {1017, "", "1"},
      {1016, "10", "64"},      {1016, "2000", "1518"}, {1016, "100.4", "100"},  {1025, "20000", "14880"},
      {1029, "-3", "1"},       {1029, "7000", "7000"},
  });
}

TEST_F(AddressLearningPage, FrameSizeSetsTheLineRateAndCanOnlyLowerTheCeiling) {
  // Without chassis pairs the port counts as 1 Gbit/s.
  Type(1016, "1518");
  // Leaving the size field triggers the calculation: 125'000'000 / 1538 = 81274. That is above the
  // learning ceiling, so 14880 stays while the spin of Max takes the line rate.
  Leave(1016);
  EXPECT_EQ(CTestPage3::s_maxLineRate, 81274);
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 14880);
  EXPECT_EQ(SpinRange(1023), std::make_pair(1, 81274));

  // A 10 Mbit/s source at 1518 bytes carries 812 frames/s: every rate above goes down.
  UseSourcePortOfSpeed(0);
  // The size is not typed again; leaving the field is enough to pick up the new source. 1'250'000
  // / 1538 = 812.7 gives 812, below all three rates, so each is cut to it.
  Leave(1016);
  EXPECT_EQ(CTestPage3::s_maxLineRate, 812);
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 812);
  EXPECT_EQ(Text(1030), "812");
  EXPECT_EQ(Text(1025), "812");
  EXPECT_EQ(Text(1029), "812");
  EXPECT_EQ(SpinRange(1018), std::make_pair(1, 812));
  EXPECT_EQ(SpinRange(1021), std::make_pair(1, 812));

  // A faster port raises the line rate but not the learning ceiling.
  UseSourcePortOfSpeed(3);
  Type(1016, "64");
  Leave(1016);
  EXPECT_EQ(CTestPage3::s_maxLineRate, 14880952);
  // The line rate is assigned anew each time, but the learning ceiling takes the smaller of its
  // old value and the new rate. Going back to a small frame does not bring 14880 back; only
  // leaving Max can raise it.
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 812);
  EXPECT_EQ(SpinRange(1023), std::make_pair(1, 14880952));
  EXPECT_EQ(SpinRange(1018), std::make_pair(1, 812));
}

TEST_F(AddressLearningPage, FrameSizeLeavesRatesBelowTheCeilingAsTyped) {
  Type(1030, "9000.7");
  Type(1025, "abc");
  // The size step compares the rates with the ceiling and writes only those above it. "9000.7" is
  // not rounded and "abc" is not replaced, as that happens when the fields themselves are left.
  Leave(1016);
  EXPECT_EQ(Text(1030), "9000.7");
  EXPECT_EQ(Text(1025), "abc");
}

TEST_F(AddressLearningPage, MaxFollowsTheGridSpeedOfTheSendingPort) {
  // Index 1 is the speed of Port A and index 2 that of Port B; the direction decides which one
  // sends.
  gridSpeed[1] = "100M";
  gridSpeed[2] = "10G";
  Type(1030, "200000");
  Type(1025, "150000");
  // 100M carries 148809 frames per second, so 200000 is cut to that and becomes the learning
  // ceiling. Initial at 150000 follows it down, while Min at 1488 is already below.
  Leave(1030);
  EXPECT_EQ(Text(1030), "148809");
  EXPECT_EQ(Text(1025), "148809");
  EXPECT_EQ(Text(1029), "1488");
  EXPECT_EQ(CTestPage3::s_maxLineRate, 148809);
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 148809);
  EXPECT_EQ(SpinRange(1018), std::make_pair(1, 148809));
  EXPECT_EQ(SpinRange(1023), std::make_pair(1, 1488095));  // Max's own spin keeps its range

  // B to A: Port B's speed counts.
  appState().direction = 1;
  Type(1030, "20000000");
  Leave(1030);
  EXPECT_EQ(Text(1030), "14880952");

  // A speed the grid does not know keeps the line rate.
  gridSpeed[2] = "LinkDown";
  // The lower bound turns 0 into 1, and this 1 becomes the ceiling, which pulls Initial and Min
  // down to 1 as well.
  Type(1030, "0");
  Leave(1030);
  EXPECT_EQ(Text(1030), "1");
  EXPECT_EQ(CTestPage3::s_maxLineRate, 14880952);
  EXPECT_EQ(Text(1025), "1");
  EXPECT_EQ(Text(1029), "1");
}

TEST_F(AddressLearningPage, RaisingMaxRaisesTheBoundOfInitialAndMin) {
  Type(1025, "20000");
  // Max still stands at 14880, so Initial cannot reach 20000 yet. The same entry is accepted
  // further down, after Max has been raised and left.
  Leave(1025);
  EXPECT_EQ(Text(1025), "14880");
  Type(1030, "20000");
  Leave(1030);
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 20000);
  Type(1025, "20000");
  Type(1029, "25000");
  Leave(1025);
  Leave(1029);
  EXPECT_EQ(Text(1025), "20000");
  EXPECT_EQ(Text(1029), "20000");
  // Max is written rounded but the ceiling takes the value truncated.
  Type(1030, "15000.6");
  Leave(1030);
  EXPECT_EQ(Text(1030), "15001");
  // Max can therefore show one more than the bound for Initial and Min: here it reads 15001 while
  // they stop at 15000.
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 15000);
}

TEST_F(AddressLearningPage, ValidatorRunsTheSizeBoundBeforeTheMaxClamp) {
  // The grid says 10M while the records hold no pairs, so the size step works with 1 Gbit/s and
  // the Max step with 10 Mbit/s. That difference shows in the line rate which step ran last.
  gridSpeed[1] = "10M";
  Type(1013, "0");
  Type(1015, "abc");
  Type(1016, "10");
  Type(1017, "70000");
  Type(1025, "20000");
  Type(1029, "30000");
  Type(1030, "40000");
  page.ValidatePageFields();
  EXPECT_EQ(Text(1013), "1");
  EXPECT_EQ(Text(1015), "1");
  EXPECT_EQ(Text(1016), "64");
  EXPECT_EQ(Text(1017), "65535");
  // The size bound (line rate 1488095 at 64 bytes) lowers Max to the
  // ceiling before Max is clamped, so a run never raises the ceiling.
  EXPECT_EQ(Text(1030), "14880");
  EXPECT_EQ(Text(1025), "14880");
  EXPECT_EQ(Text(1029), "14880");
  EXPECT_EQ(CTestPage3::s_maxLearningRate, 14880);
  // Max comes last: the grid's 10M is the line rate that stays.
  EXPECT_EQ(CTestPage3::s_maxLineRate, 14880);
  // The spin's range comes from the size step, when the line rate was 1488095. The Max step lowers
  // s_maxLineRate afterwards without touching its own spin.
  EXPECT_EQ(SpinRange(1023), std::make_pair(1, 1488095));
}

TEST_F(AddressLearningPage, ACeilingBelowOneStillLeavesOne) {
  // With bounds of 1 and 0 the range is empty and the order of the two limits decides. The lower
  // limit has to win, so 500 ends as 1 and not as 0.
  CTestPage3::s_maxLearningRate = 0;  // as a loaded "Max" of 0 leaves it
  Type(1025, "500");
  Leave(1025);
  EXPECT_EQ(Text(1025), "1");
}

TEST_F(AddressLearningPage, FieldsTakeDigitsOnlyAndTheKeyboardNeverClosesThePage) {
  auto* edit = page.ControlAs<QLineEdit>(1017);
  // setText() bypasses the key filter and the cursor is put at the end, so the one accepted key is
  // appended: 12 and 3 give 123.
  edit->setText("12");
  edit->setCursorPosition(2);
  SendKey(edit, Qt::Key_A, "a");
  SendKey(edit, Qt::Key_Period, ".");
  SendKey(edit, Qt::Key_3, "3");
  EXPECT_EQ(edit->text(), "123");
  page.show();
  SendKey(edit, Qt::Key_Escape);
  SendKey(edit, Qt::Key_Return, "\r");
  EXPECT_TRUE(page.isVisible());
  EXPECT_EQ(edit->text(), "123");
}

TEST_F(AddressLearningPage, MonitorPortFollowsTheDirection) {
  // The argument is the combo index, 0 for Port A and 1 for Port B, and has an effect on a page
  // already built.
  page.SelectMonitorPort(0);
  EXPECT_EQ(Text(1036), "Port A");
  page.SelectMonitorPort(1);
  EXPECT_EQ(Text(1036), "Port B");

  // Built while the direction is B to A.
  appState().direction = 1;
  // A second page is needed because the direction is read while the dialog is being set up.
  CTestPage3 other;
  other.OnInitDialog();
  EXPECT_EQ(other.ControlText(1036), "Port A");
}

TEST(AddressPagesInTheHost, MonitorPortsFollowTheDirectionRadios) {
  // There is no fixture here and the direction is global, so it is set to 0 before the host is
  // built and again at the end for the tests that follow.
  appState().direction = 0;
  CTestConfig host;
  host.OnInitDialog();
  for (CTestPageBase* page : std::vector<CTestPageBase*>{&host.m_page3, &host.m_page4})
    EXPECT_EQ(page->ControlText(1036), "Port B");
  // Both pages were built with Port B, so this shows that the host passes a change of direction on
  // to existing pages.
  host.OnDirectionBtoA();
  for (CTestPageBase* page : std::vector<CTestPageBase*>{&host.m_page3, &host.m_page4})
    EXPECT_EQ(page->ControlText(1036), "Port A");
  host.OnDirectionAtoB();
  for (CTestPageBase* page : std::vector<CTestPageBase*>{&host.m_page3, &host.m_page4})
    EXPECT_EQ(page->ControlText(1036), "Port B");
  appState().direction = 0;
}

TEST(AddressLearningLabels, FollowTheCurrentLanguage) {
  SetLanguageStrings({{3061, QStringLiteral("Alterungszeit")}, {3063, QStringLiteral("Lernrate")}});
  CTestPage3 page;
  page.OnInitDialog();
  // The labels took their text during OnInitDialog(), so the table can be emptied before the
  // checks. This also keeps the German strings out of other tests, even if a check fails.
  SetLanguageStrings({});
  EXPECT_EQ(page.ControlText(1217), "Alterungszeit");
  EXPECT_EQ(page.ControlText(1262), "Lernrate");
  EXPECT_EQ(page.ControlText(1231), " Test Setup");  // English keeps the page's own wording
}

}  // namespace
