// The Error Filtering page as built, driven without a display: defaults,
// clamps (with the VLAN-dependent Over Size), the jumbo notice, the
// validator's order, key filters and the hidden pair lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <vector>

#include "app_state.h"
#include "frame_setup.h"
#include "learning_setup_dialog.h"
#include "message_box.h"
#include "pair_building.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page1.h"

namespace {

using testsupport::SendFocusOut;
using testsupport::SendKey;

// Checks the Error Filtering page through its controls, addressed by numeric id, mostly without
// showing it. Tests type into an edit and send a focus-out, or call ValidatePageFields, and then
// read back the corrected text, the spin ranges and any jumbo notice. The load ceiling
// CTestPage1::s_maxLoad is static and thus shared by all tests, so the fixture resets it before
// each one. Jumbo notices and pair building also need a MainDialogRecords handed over with
// SetPairRecords.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page1", .arialPixelSize = 12});

// Builds a port record with just its address and module letter set; the letter is stored as its
// character code in Cardtype, which the jumbo and fibre checks depend on.
ChassisPortRecord Port(std::uint16_t chassis, std::uint8_t board, std::uint8_t port, char typeCode) {
  ChassisPortRecord r;
  r.Chassis_ID = chassis;
  r.Board_ID = board;
  r.Port_ID = port;
  r.Cardtype = std::uint8_t(typeCode);
  return r;
}

// Gives each test a freshly initialised page and collects its jumbo notices in notices_ in place
// of a message box.
class Page1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so a ceiling of 40 left by one test would clamp the loads of the next; it is set
    // before OnInitDialog so the page starts from 100.
    CTestPage1::s_maxLoad = 100.0;
    page_.OnInitDialog();
    page_.SetJumboNotifier([this](QWidget* page, const QString& text) {
      EXPECT_EQ(page, &page_);
      notices_ << text;
    });
  }

  QLineEdit* Edit(int id) const { return page_.ControlAs<QLineEdit>(id); }
  SpinEdit* Spin(int id) const { return page_.ControlAs<SpinEdit>(id); }
  QCheckBox* Check(int id) const { return page_.ControlAs<QCheckBox>(id); }
  QListWidget* List(int id) const { return page_.ControlAs<QListWidget>(id); }
  // Returns the whole-number bounds as a pair, so one comparison covers both ends.
  std::pair<int, int> Range(int spinId) const {
    int low = 0, high = 0;
    Spin(spinId)->GetRange32(low, high);
    return {low, high};
  }

  CTestPage1 page_;
  QStringList notices_;
};

TEST_F(Page1Test, DefaultsAsBuilt) {
  const struct {
    int id;
    const char* text;
  } texts[] = {{1013, "3"},    {1015, "1"},       {1036, "0.5"},    {1016, "64"},  {1017, "1519"},
               {1018, "63"},   {1025, "50.00"},   {1029, "100.00"}, {1030, "10.00"}};
  for (const auto& t : texts) EXPECT_EQ(page_.ControlText(t.id), t.text) << t.id;

  // Error types: CRC and Under Size checked; Dribble Bits exists but is hidden.
  const struct {
    int id;
    bool checked;
    const char* label;
  } checks[] = {{1027, true, "CRC Error"},    {1026, true, "Under Size"},     {1024, false, "Alignment Error"},
                {1022, false, "Over Size"},   {1028, false, "Dribble Bits"},  {1034, false, "Bi-Direction"}};
  for (const auto& c : checks) {
    ASSERT_NE(Check(c.id), nullptr) << c.id;
    EXPECT_EQ(Check(c.id)->isChecked(), c.checked) << c.id;
    EXPECT_EQ(Check(c.id)->text(), c.label) << c.id;
  }
  // The page is never shown here, so isVisible would be false for all its controls; isHidden tells
  // apart the box that was hidden on its own account.
  EXPECT_TRUE(Check(1028)->isHidden());
  EXPECT_FALSE(Check(1027)->isHidden());

  // Spin ranges: Size, Over Size (untagged), Under Size, duration, trials.
  EXPECT_EQ(Range(1019), std::make_pair(64, 1518));
  EXPECT_EQ(Range(1020), std::make_pair(1519, 16100));
  EXPECT_EQ(Range(1021), std::make_pair(60, 63));
  EXPECT_EQ(Range(1012), std::make_pair(1, 300000));
  EXPECT_EQ(Range(1014), std::make_pair(1, 100));
  for (int id : {1031, 1032, 1033}) {
    double min = 0, max = 0, delta = 0;
    Spin(id)->GetRangeAndDelta(min, max, delta);
    EXPECT_DOUBLE_EQ(min, 0.01) << id;
    EXPECT_DOUBLE_EQ(max, 100.0) << id;
    EXPECT_DOUBLE_EQ(delta, 0.01) << id;
    EXPECT_EQ(Spin(id)->GetDecimalPlaces(), 2) << id;
  }
  double min = 0, max = 0, delta = 0;
  Spin(1023)->GetRangeAndDelta(min, max, delta);
  // Exact comparison works here because 0, 180 and 0.5 have exact binary forms; 0.01 above has
  // none and is compared with a tolerance.
  EXPECT_EQ(std::make_tuple(min, max, delta), std::make_tuple(0.0, 180.0, 0.5));
  EXPECT_EQ(Spin(1023)->GetBuddy(), Edit(1036));

  // The learning setup dialog and no custom frame size list.
  ASSERT_NE(page_.LearningSetup(), nullptr);
  EXPECT_EQ(page_.LearningSetup()->objectName(), "216");
  EXPECT_EQ(page_.CustomSize(), nullptr);
  EXPECT_EQ(page_.ControlText(1336), "Learning Setup");

  // The pair lists, their buttons and labels are there but hidden.
  for (int id : {1055, 1056, 1057, 1132, 1035, 1037, 1264, 1277}) {
    // Hidden controls must still exist, because the pair code works through these lists and
    // buttons.
    ASSERT_NE(page_.Control(id), nullptr) << id;
    EXPECT_TRUE(page_.Control(id)->isHidden()) << id;
  }
  EXPECT_EQ(page_.ControlText(1229), "Test Setup");
  EXPECT_EQ(page_.ControlText(1185), "Starting from(%)");
  EXPECT_EQ(page_.ControlText(1245), "Frame Error Type");
}

TEST_F(Page1Test, EveryShownControlFitsTheDefaultPageSize) {
  // The main window gives the page 594 x 264 pixels at its default size.
  // 4 groups, 9 labels, 9 edits, 9 spins, 5 check boxes and Learning Setup.
  EXPECT_EQ(pagetest::ExpectShownControlsInside(page_, QRect(0, 0, 594, 264)), 37);
  EXPECT_EQ(page_.Control(1017)->geometry(), QRect(302, 56, 104, 25));
  EXPECT_EQ(page_.Control(1246)->geometry(), QRect(251, 121, 260, 109));
}

// Each row types a text, leaves the field and reads the result. Whole-number fields round, halves
// upwards (12.5 gives 13, 100.4 gives 100), and text that is no number ends at the lower bound, so
// "abc" gives 1 in the trials field. Loads are written with two decimals and the wait with one.
// The size 16102 shows the VLAN effect: it stays under the tagged limit of 16104 but drops to
// 16100 untagged.
TEST_F(Page1Test, FieldClampsOnLeavingTheField) {
  const struct {
    int id;
    const char* typed;
    bool vlan;
    const char* result;
  } cases[] = {
      {1013, "0", false, "1"},          {1013, "300001", false, "300000"}, {1013, "12.5", false, "13"},
      {1015, "150", false, "100"},      {1015, "abc", false, "1"},         {1015, "12.5", false, "13"},
      {1016, "63", false, "64"},        {1016, "1519", false, "1518"},     {1016, "100.4", false, "100"},
      // Over Size follows the VLAN box.
      {1017, "1520", false, "1520"},    {1017, "17000", false, "16100"},   {1017, "1500", false, "1519"},
      {1017, "1520", true, "1523"},     {1017, "17000", true, "16104"},    {1017, "16102", true, "16102"},
      {1017, "16102", false, "16100"},  {1017, "x", true, "1523"},         {1017, "2000.5", false, "2001"},
      // Under Size only 60 to 63.
      {1018, "59", false, "60"},        {1018, "64", false, "63"},         {1018, "61", false, "61"},
      // Loads against the ceiling of 100.
      {1025, "0", false, "0.01"},       {1025, "150", false, "100.00"},    {1025, "33.333", false, "33.33"},
      {1030, "abc", false, "0.01"},     {1030, "5", false, "5.00"},
      // The wait through its one-place spin.
      {1036, "200", false, "180.0"},    {1036, "-1", false, "0.0"},        {1036, "2.5", false, "2.5"},
  };
  for (const auto& c : cases) {
    // Comes before the typing, because a VLAN change itself clamps the Over Size text and could
    // alter the typed value.
    page_.OnVlanChanged(c.vlan);
    Edit(c.id)->setText(QString::fromLatin1(c.typed));
    SendFocusOut(Edit(c.id));
    EXPECT_EQ(Edit(c.id)->text(), c.result) << c.id << " '" << c.typed << "' vlan " << c.vlan;
  }
  // Sizes far above 2032 were entered, but without pairs and port records there is no port to warn
  // about.
  EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(Page1Test, LoadStopSetsTheCeilingAndNarrowsStartAndStep) {
  Edit(1029)->setText("40");
  SendFocusOut(Edit(1029));
  EXPECT_EQ(Edit(1029)->text(), "40.00");
  EXPECT_DOUBLE_EQ(CTestPage1::s_maxLoad, 40.0);
  // The start load was 50.00 and is pulled down to the new ceiling at once, while the step of
  // 10.00 already fits and stays.
  EXPECT_EQ(Edit(1025)->text(), "40.00");
  EXPECT_EQ(Edit(1030)->text(), "10.00");
  double min = 0, max = 0, delta = 0;
  Spin(1031)->GetRangeAndDelta(min, max, delta);
  EXPECT_DOUBLE_EQ(max, 40.0);
  Spin(1032)->GetRangeAndDelta(min, max, delta);
  // Spin 1032 keeps its full range although the ceiling is now 40.
  EXPECT_DOUBLE_EQ(max, 100.0);
  Edit(1030)->setText("60");
  SendFocusOut(Edit(1030));
  // The step is held to the same ceiling when its own field is left, so 60 becomes 40.00.
  EXPECT_EQ(Edit(1030)->text(), "40.00");
}

TEST_F(Page1Test, VlanChangeMovesOverSizeAndItsSpin) {
  CFrameSetup frameSetup;
  QObject::connect(&frameSetup, &CFrameSetup::vlanChanged, &page_, &CTestPage1::OnVlanChanged);
  ASSERT_FALSE(page_.IsVlanEnabled());

  frameSetup.m_chkEnableVlan->click();
  ASSERT_TRUE(frameSetup.IsVlanEnabled());
  EXPECT_TRUE(page_.IsVlanEnabled());
  // VLAN raises both bounds by 4: 1519 + 4 = 1523 and 16100 + 4 = 16104. The default of 1519 now
  // lies below the range and moves up to its new start.
  EXPECT_EQ(Edit(1017)->text(), "1523");
  EXPECT_EQ(Range(1020), std::make_pair(1523, 16104));
  Spin(1020)->UpButton()->click();
  EXPECT_EQ(Edit(1017)->text(), "1524");

  // No focus-out follows, so the correction to 16100 comes from the VLAN change alone.
  Edit(1017)->setText("16104");
  frameSetup.m_chkEnableVlan->click();
  EXPECT_FALSE(page_.IsVlanEnabled());
  EXPECT_EQ(Edit(1017)->text(), "16100");
  EXPECT_EQ(Range(1020), std::make_pair(1519, 16100));
  // A size inside both ranges stays when the box goes on and off.
  Edit(1017)->setText("2000");
  page_.OnVlanChanged(true);
  page_.OnVlanChanged(false);
  EXPECT_EQ(Edit(1017)->text(), "2000");
}

// Covers the lookup without a page: each "-->" line is split into two ports, and a notice is due
// when the size exceeds 2032 and either end is a 'B', 'C' or 'D' module in the table. Lines
// without the joint, unreadable ends and unknown ports count as no match and raise no error. In
// "(1, 2, 2)-->(1, 2, 1)" the source is an 'A' port and passes, but the destination is 'B', so
// 2033 gives a notice and 2032 does not.
TEST(JumboNotice, OnlyTq6xxPortsAboveTheirLimitNeedIt) {
  const std::vector<ChassisPortRecord> table = {Port(1, 2, 1, 'B'), Port(1, 2, 2, 'A'), Port(1, 3, 1, 'C'),
                                                Port(2, 1, 1, 'D'), Port(2, 1, 2, '6'), Port(2, 1, 3, 'E')};
  const struct {
    int overSize;
    QStringList lines;
    bool notice;
  } cases[] = {
      {2033, {"(1, 2, 2)-->(1, 2, 1)"}, true},   // the destination is a 'B' port
      {2032, {"(1, 2, 2)-->(1, 2, 1)"}, false},  // at the limit
      {2033, {"(1, 3, 1)-->(2, 1, 2)"}, true},   // 'C' as source
      {16100, {"(2, 1, 2)-->(2, 1, 1)"}, true},  // 'D'
      {16100, {"(1, 2, 2)-->(2, 1, 2)", "(2, 1, 3)-->(1, 2, 2)"}, false},
      {2033, {"(1, 2, 2)-->(2, 1, 2)", "(2, 1, 3)-->(2, 1, 1)"}, true},  // found on a later line
      {2033, {}, false},
      {2033, {"(9, 9, 9)-->(8, 8, 8)"}, false},  // ports not in the table
      {2033, {"(1, 2, 1)"}, false},               // no joint
      {2033, {"garbage-->(1, 2, 2)", "(1, 2, 2)-->(1, 2, x)"}, false},
      {2033, {"(1,2,1)-->(1,2,2)"}, true},        // blanks are optional
  };
  for (const auto& c : cases)
    EXPECT_EQ(NeedsJumboNotice(c.overSize, c.lines, table), c.notice)
        << c.overSize << " " << c.lines.join(" | ").toStdString();
}

TEST_F(Page1Test, JumboNoticeFollowsTheOverSizeClampOnceAndKeepsTheSize) {
  MainDialogRecords records;
  records.PortTable = {Port(1, 2, 1, 'B'), Port(1, 2, 2, 'A'), Port(1, 2, 3, 'C')};
  // Without the main window's records there is nothing to look up.
  List(1057)->addItems({"(1, 2, 2)-->(1, 2, 1)", "(1, 2, 3)-->(1, 2, 2)"});
  Edit(1017)->setText("2033");
  SendFocusOut(Edit(1017));
  EXPECT_TRUE(notices_.isEmpty());

  page_.SetPairRecords(&records);
  // The text is still 2033; leaving the field again is enough to repeat the check, now with a port
  // table to search.
  SendFocusOut(Edit(1017));
  ASSERT_EQ(notices_.size(), 1);  // two Tq-6xx ports, one notice
  EXPECT_EQ(notices_.first(), "Notice : Tq-6xx series will not Support Jumbo frame larger than 2032");
  EXPECT_EQ(Edit(1017)->text(), "2033");

  notices_.clear();
  Edit(1017)->setText("2032");
  SendFocusOut(Edit(1017));
  EXPECT_TRUE(notices_.isEmpty());

  // Clamped first: 17000 becomes 16100, which is still too long.
  Edit(1017)->setText("17000");
  SendFocusOut(Edit(1017));
  EXPECT_EQ(Edit(1017)->text(), "16100");
  EXPECT_EQ(notices_.size(), 1);

  // The validator runs the same clamp at a run's start.
  notices_.clear();
  page_.ValidatePageFields();
  EXPECT_EQ(notices_.size(), 1);

  // Only ports of other modules: no notice.
  notices_.clear();
  List(1057)->clear();
  // Both ends are the 'A' port, so the size of 16100 still in the field is no reason for a notice.
  List(1057)->addItem("(1, 2, 2)-->(1, 2, 2)");
  page_.ValidatePageFields();
  EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(Page1Test, JumboNoticeDefaultsToTheProgramsMessageBox) {
  std::vector<MessageRequest> shown;
  // The presenter is shared by the whole program; this one records each request and answers OK, so
  // no box waits for a user.
  SetMessagePresenter([&](const MessageRequest& request) {
    shown.push_back(request);
    return int(kAnswerOk);
  });
  MainDialogRecords records;
  records.PortTable = {Port(1, 2, 1, 'D')};
  page_.SetPairRecords(&records);
  // An empty notifier takes out the one set by the fixture and sends the page back to its default,
  // the message box.
  page_.SetJumboNotifier({});
  List(1057)->addItem("(1, 2, 1)-->(1, 2, 2)");
  Edit(1017)->setText("3000");
  SendFocusOut(Edit(1017));
  // Taken out before the assertions: a failed ASSERT leaves the test at once, and the presenter
  // would then keep a reference to the destroyed vector.
  SetMessagePresenter({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Notice : Tq-6xx series will not Support Jumbo frame larger than 2032");
  EXPECT_FALSE(shown[0].caption.isEmpty());
  EXPECT_EQ(shown[0].kind, MessageKind::Information);
  EXPECT_TRUE(notices_.isEmpty());
}

// Shows that the order of the clamps decides the result. The ceiling is 40 when validation begins:
// the start of 50 is cut to 40.00, then the stop of 80 raises the ceiling to 80, and the step of
// 45 fits under it. With the stop handled first the start would have stayed at 50; with the step
// handled first it would have been cut to 40.
TEST_F(Page1Test, ValidatorClampsInThePagesOrderAndLeavesTheWait) {
  // The user lowered the load stop once; a loaded configuration then starts
  // above that old ceiling.
  Edit(1029)->setText("40");
  SendFocusOut(Edit(1029));
  ASSERT_DOUBLE_EQ(CTestPage1::s_maxLoad, 40.0);
  // These texts are set without a focus-out, as loading a configuration would do, so nothing is
  // corrected until the validator runs.
  Edit(1025)->setText("50");
  Edit(1029)->setText("80");
  Edit(1030)->setText("45");
  Edit(1013)->setText("0");
  Edit(1015)->setText("12.5");
  Edit(1016)->setText("2000");
  Edit(1017)->setText("1");
  Edit(1018)->setText("1");
  Edit(1036)->setText("500");
  page_.ValidatePageFields();
  // Start against the old ceiling, then the stop's new ceiling, then the step
  // against the new one.
  EXPECT_EQ(Edit(1025)->text(), "40.00");
  EXPECT_EQ(Edit(1029)->text(), "80.00");
  EXPECT_EQ(Edit(1030)->text(), "45.00");
  EXPECT_DOUBLE_EQ(CTestPage1::s_maxLoad, 80.0);
  EXPECT_EQ(Edit(1013)->text(), "1");
  EXPECT_EQ(Edit(1015)->text(), "13");
  EXPECT_EQ(Edit(1016)->text(), "1518");
  EXPECT_EQ(Edit(1017)->text(), "1519");
  EXPECT_EQ(Edit(1018)->text(), "60");
  // The wait is corrected when its field is left, where 200 becomes 180.0, but the validator does
  // not touch it, so 500 stays.
  EXPECT_EQ(Edit(1036)->text(), "500");
}

TEST_F(Page1Test, KeyFiltersAndEnterOrEscape) {
  for (int id : {1013, 1015, 1016, 1017, 1018})
    EXPECT_EQ(page_.KeyFilterOf(id), CTestPageBase::KeyFilter::Digits) << id;
  for (int id : {1025, 1029, 1030})
    EXPECT_EQ(page_.KeyFilterOf(id), CTestPageBase::KeyFilter::DigitsAndPoint) << id;
  EXPECT_EQ(page_.KeyFilterOf(1036), CTestPageBase::KeyFilter::None);

  // Types through key events, because setText would bypass the key filter. Digits get their own
  // key code (Qt::Key_0 + 7 is Qt::Key_7), while letters and the minus sign share Key_A and differ
  // just in their text.
  const auto type = [](QLineEdit* edit, const QString& text) {
    edit->clear();
    for (QChar c : text) {
      const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == u'.' ? Qt::Key_Period : Qt::Key_A;
      SendKey(edit, key, QString(c));
    }
  };
  type(Edit(1017), "2a0.3-3");
  // The letter, the point and the minus are dropped, leaving 2, 0, 3, 3.
  EXPECT_EQ(Edit(1017)->text(), "2033");
  type(Edit(1029), "7x5.5");
  EXPECT_EQ(Edit(1029)->text(), "75.5");

  // Shown first, since on a hidden page the visibility check below could not tell whether Enter or
  // Escape had closed it.
  page_.show();
  SendKey(Edit(1013), Qt::Key_Return, "\r");
  SendKey(Edit(1013), Qt::Key_Escape, "\x1b");
  EXPECT_TRUE(page_.isVisible());
  EXPECT_EQ(Edit(1013)->text(), "3");
  page_.hide();
}

// Builds one pair through the hidden controls and removes it again, checking that lists, records,
// port flags and the fibre count move together both ways.
TEST_F(Page1Test, HiddenPairButtonsWriteTheErrorFilteringPairs) {
  MainDialogRecords records;
  records.PortTable = {Port(1, 2, 1, 'B'), Port(1, 2, 2, 'B')};
  page_.SetPairRecords(&records);
  // 'B' modules count as 100M fibre ports.
  auto& fibreCount = appState().usedPortCount[PortClass::Fiber100M];
  const int before = fibreCount;

  // What the chassis reservation does: the ports join both port lists.
  for (int id : {1055, 1056}) List(id)->addItems({"(1, 2, 1)", "(1, 2, 2)"});
  List(1055)->setCurrentRow(0);  // (1, 2, 1) leaves the destinations
  EXPECT_EQ(List(1056)->count(), 1);
  // With (1, 2, 1) gone from the destinations, row 0 is now (1, 2, 2); a choice in both lists
  // leaves the add button 1132 enabled.
  List(1056)->setCurrentRow(0);
  EXPECT_TRUE(page_.Control(1132)->isEnabled());
  page_.ControlAs<QPushButton>(1132)->click();

  // Bound by reference, so the emptiness check after the removal sees the live list and not a
  // copy.
  const auto& pairs = records.TestPairLists[TestTab::ErrorFiltering];
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].source, (PairEndpoint{1, 2, 1}));
  EXPECT_EQ(pairs[0].destination, (PairEndpoint{1, 2, 2}));
  EXPECT_TRUE(records.TestPairLists[TestTab::Forwarding].empty());
  ASSERT_EQ(List(1057)->count(), 1);
  EXPECT_EQ(List(1057)->item(0)->text(), "(1, 2, 1)-->(1, 2, 2)");
  // Both ports are now in a pair, so neither is offered as a source any more.
  EXPECT_EQ(List(1055)->count(), 0);
  EXPECT_EQ(records.PortTable[0].flags[PortFlag::inPair], 1);
  // Each end of the pair is a 'B' port, so one pair adds two.
  EXPECT_EQ(fibreCount, before + 2);
  EXPECT_TRUE(page_.Control(1035)->isEnabled());

  // Button 1037 undoes the pairing: both ports return to both lists, their flags and the fibre
  // count go back, and with no pair left the removal buttons are disabled.
  page_.ControlAs<QPushButton>(1037)->click();
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(List(1057)->count(), 0);
  EXPECT_EQ(List(1055)->count(), 2);
  EXPECT_EQ(List(1056)->count(), 2);
  EXPECT_EQ(records.PortTable[1].flags[PortFlag::inPair], 0);
  EXPECT_EQ(fibreCount, before);
  EXPECT_FALSE(page_.Control(1035)->isEnabled());
  EXPECT_FALSE(page_.Control(1037)->isEnabled());
}

}  // namespace
