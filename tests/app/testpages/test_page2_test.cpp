// The Forwarding page as built, driven without a display: defaults, the
// clamps and their validation order, the key filters, the approaching
// method, the traffic mapping controls, the Partially Meshed tree rule and
// the Reserve with its refusal of more than 64 sending ports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <vector>

#include "app_state.h"
#include "message_box.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page2.h"

namespace {

using testsupport::SendKey;

// Initializing this at namespace scope registers the environment before main() runs, as googletest
// needs global environments added before RUN_ALL_TESTS(). The widgets in these tests need a living
// QApplication. The pointer itself is never read, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page2", .arialPixelSize = 12});

class Page2Test : public pagetest::ForwardingPageTest<CTestPage2> {
 protected:
  // Typing as the keyboard does it, after clearing the field.
  void TypeKeys(int id, const QString& text) {
    // clear() changes the text by program and so passes no key filter; what the field holds
    // afterwards comes from the key events alone.
    QLineEdit* edit = Edit(id);
    edit->clear();
    for (QChar c : text) {
      // Qt numbers Key_0 to Key_9 consecutively, so '7' becomes Key_0 + 7. Any character other
      // than a digit, point or minus goes out as Key_A, but the event's text still carries the
      // real character, so an "x" arrives as "x".
      const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == u'.' ? Qt::Key_Period
                      : c == u'-'  ? Qt::Key_Minus
                                   : Qt::Key_A;
      SendKey(edit, key, QString(c));
    }
  }

  // The handler is called explicitly because setting the index that is already current emits no
  // currentIndexChanged. Selecting Pair on a fresh page, or the same mapping twice, would
  // otherwise run nothing.
  void SelectMapping(int index) {
    page.ControlAs<QComboBox>(1041)->setCurrentIndex(index);
    page.OnSelchangeComboTrafficPattern();
  }
};

TEST_F(Page2Test, DefaultsAsBuilt) {
  const struct {
    int id;
    const char* text;
  } texts[] = {
      {1013, "3"},      {1015, "1"},       {1038, "0.5"},    {1016, "64"},      {1017, "128"},
      {1018, "64"},     {1025, "50.00"},   {1029, "100.00"}, {1030, "10.00"},   {1028, "1000"},
      {1036, "1"},      {1037, "0.5"},     {1186, "Starting from(%)"},          {1061, "Stopping at(%)"},
      {1192, "Percentage Step(%)"},        {1146, "Duration (Secs)"},           {1376, "Learning Setup"},
  };
  for (const auto& t : texts) EXPECT_EQ(page.ControlText(t.id), t.text) << t.id;
  // Of the two approaching methods 1011 is the preset one and 1035 is Binary Search.
  EXPECT_TRUE(Checked(1011));
  EXPECT_FALSE(Checked(1035));
  EXPECT_TRUE(Checked(1026));
  EXPECT_FALSE(Checked(1027));
  EXPECT_FALSE(Checked(1022));
  EXPECT_FALSE(Checked(1024));
  // 1026 is checked and disabled at the same time: its state is fixed for the user. 1028, 1036 and
  // 1037 stay disabled until Binary Search is chosen.
  for (int id : {1026, 1027, 1028, 1036, 1037, 1034}) EXPECT_FALSE(Enabled(id)) << id;
  // Spin ranges of the table.
  int low = 0, high = 0;
  const struct {
    int spin, low, high;
  } ranges[] = {{1012, 1, 300000}, {1014, 1, 100}, {1019, 64, 1518}, {1020, 64, 1518}, {1021, 1, 1517}};
  for (const auto& r : ranges) {
    page.ControlAs<SpinEdit>(r.spin)->GetRange32(low, high);
    EXPECT_EQ(low, r.low) << r.spin;
    EXPECT_EQ(high, r.high) << r.spin;
  }
  double min = 0, max = 0, delta = 0;
  page.ControlAs<SpinEdit>(1023)->GetRangeAndDelta(min, max, delta);
  // The same 180 is the bound that turns a typed "200" in field 1038 into "180.0" when the field
  // is left.
  EXPECT_DOUBLE_EQ(max, 180);
  EXPECT_DOUBLE_EQ(delta, 0.5);
  // The mapping: "Pair" chosen, nothing of it shown yet.
  auto* combo = page.ControlAs<QComboBox>(1041);
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "Pair");
  EXPECT_EQ(combo->itemText(1), "Fully Meshed");
  EXPECT_EQ(combo->itemText(2), "Partially Meshed");
  EXPECT_EQ(combo->currentIndex(), 0);
  // Even the mapping combo 1041 starts hidden. The Pair lists appear once the selection handler
  // runs, although index 0 is already current here.
  for (int id : {1041, 1055, 1056, 1057, 1132, 1039, 1040, 1000, 1102, 1002, 1331, 1332, 1265, 1276, 1282, 1064})
    EXPECT_TRUE(Hidden(id)) << id;
  // Rectangles of the layout, spot-checked; every control fits 622 x 350.
  EXPECT_EQ(page.Control(1257)->geometry(), QRect(5, 261, 548, 70));
  EXPECT_EQ(page.Control(1037)->geometry(), QRect(477, 199, 43, 25));
  // Geometry is relative to the parent, so only direct children can be compared with the page
  // rectangle. Widgets nested deeper have coordinates in another system.
  for (QWidget* w : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // The page is not shown in this test, so isVisible() would be false for its children too.
    // isHidden() tells apart those that were hidden explicitly.
    if (w->isWindow() || w->isHidden()) continue;
    EXPECT_TRUE(QRect(0, 0, 622, 350).contains(w->geometry())) << w->objectName().toStdString();
  }
}

TEST_F(Page2Test, SearchParametersClampOnLeavingTheField) {
  // Each row holds the field, the typed text and the text kept after the focus leaves. Text that
  // is no number reads as 0 and then meets the lower bound, so "abc" gives 0.1 in 1037 and 1 in
  // 1015. "03" is 3 and drops to 0.5, and halves round up, so 12.5 becomes 13.
  pagetest::ExpectKeptAfterLeaving(page, {
      // Backoff rate 0.1 .. 0.5, one place.
      {1037, "0.3", "0.3"}, {1037, "03", "0.5"}, {1037, "0", "0.1"}, {1037, "0.75", "0.5"}, {1037, "abc", "0.1"},
      // Resolution 0 .. 100.
      {1036, "250", "100"}, {1036, "-5", "0"}, {1036, "12.5", "13"}, {1036, "", "0"},
      // Acceptable frame loss: whole packets, never negative, no upper bound.
      {1028, "12.6", "13"}, {1028, "-3", "0"}, {1028, "123456789", "123456789"},
      // The shared fields.
      {1013, "300001", "300000"}, {1015, "12.5", "13"}, {1015, "abc", "1"}, {1015, "150", "100"},
      {1025, "33.333", "33.33"}, {1030, "0", "0.01"},
      // The wait for read counter is bounded by its spin, with one place.
      {1038, "200", "180.0"},
  });
}

TEST_F(Page2Test, SizeStopLowersStartAndKeepsStep) {
  // The ceiling is a static member, so it belongs to the class and outlives a single page object.
  pagetest::ExpectSizeStopSetsTheCeiling(page, CTestPage2::s_maxFrameSize);
}

TEST_F(Page2Test, ValidatorRunsTheClampsInOrderButLeavesTheWait) {
  // Start is clamped against the old ceiling before the stop sets a new one.
  CTestPage2::s_maxLoad = 40;
  // With the ceiling at 40, Start falls from 50 to 40.00, and then Stop at 80 becomes the new
  // ceiling. In the opposite order the ceiling would already be 80 and Start would keep its 50.
  Edit(1025)->setText("50");
  Edit(1029)->setText("80");
  Edit(1037)->setText("9");
  Edit(1036)->setText("x");
  Edit(1028)->setText("-1");
  Edit(1038)->setText("500");
  page.ValidatePageFields();
  EXPECT_EQ(Edit(1025)->text(), "40.00");
  EXPECT_EQ(Edit(1029)->text(), "80.00");
  EXPECT_DOUBLE_EQ(CTestPage2::s_maxLoad, 80);
  EXPECT_EQ(Edit(1037)->text(), "0.5");
  EXPECT_EQ(Edit(1036)->text(), "0");
  EXPECT_EQ(Edit(1028)->text(), "0");
  // 500 lies above the spin's 180 and still stays: this field is clamped when it loses the focus,
  // not by the validator. Code that reads it after validation can meet a value out of range.
  EXPECT_EQ(Edit(1038)->text(), "500");
}

TEST_F(Page2Test, KeyFiltersLetThroughDigitsAndThePointWhereAllowed) {
  const struct {
    int id;
    const char* typed;
    const char* result;
  } cases[] = {
      // Disabled fields take no keys: the search parameters need Binary Search.
      {1013, "12a.5", "125"}, {1015, "-7", "7"},   {1028, "12.6", "126"}, {1036, "-5", "5"},
      {1025, "12.5x", "12.5"}, {1030, "1.5", "1.5"}, {1037, "0.3", "0.3"}, {1016, "6.4", "64"},
  };
  page.OnClickedRadioBinarySearch();
  // A refused key is dropped and the rest of the typing goes on, so "6.4" in a whole-number field
  // ends as 64, not 6. Fields 1025, 1030 and 1037 accept the point.
  for (const auto& c : cases) {
    TypeKeys(c.id, QString::fromLatin1(c.typed));
    EXPECT_EQ(Edit(c.id)->text(), c.result) << c.id << " " << c.typed;
  }
  // Enter and Escape never close the page or change a field.
  page.show();
  // The page has to be shown first, or the visibility check below would fail whatever the keys do.
  SendKey(Edit(1013), Qt::Key_Return, QStringLiteral("\r"));
  SendKey(Edit(1013), Qt::Key_Escape, QStringLiteral("\x1b"));
  EXPECT_TRUE(page.isVisible());
  // 125 is what the first row of the table above left in the field.
  EXPECT_EQ(Edit(1013)->text(), "125");
}

TEST_F(Page2Test, ApproachingMethodRelabelsAndEnablesOnly) {
  Edit(1025)->setText("42.00");
  // click() emits clicked() as a user's press does, while setChecked() would emit only toggled(),
  // so this also covers the connection to the handler.
  page.ControlAs<QRadioButton>(1035)->click();
  EXPECT_TRUE(Checked(1035));
  EXPECT_FALSE(Checked(1011));
  EXPECT_TRUE(Checked(1027));
  // 1026 stays checked under both methods, while 1027 follows Binary Search. The two do not
  // exclude each other.
  EXPECT_TRUE(Checked(1026));
  for (int id : {1028, 1036, 1037}) EXPECT_TRUE(Enabled(id)) << id;
  EXPECT_EQ(page.ControlText(1186), "Initial");
  EXPECT_EQ(page.ControlText(1061), "Max");
  EXPECT_EQ(page.ControlText(1192), "Min");

  page.ControlAs<QRadioButton>(1011)->click();
  EXPECT_TRUE(Checked(1011));
  EXPECT_FALSE(Checked(1035));
  EXPECT_FALSE(Checked(1027));
  EXPECT_TRUE(Checked(1026));
  for (int id : {1028, 1036, 1037}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_EQ(page.ControlText(1186), "Starting from(%)");
  EXPECT_EQ(page.ControlText(1061), "Stopping at(%)");
  EXPECT_EQ(page.ControlText(1192), "Percentage Step(%)");
  // The 42.00 typed before both switches is still there: changing the method gives the rate fields
  // new labels but leaves their contents alone.
  EXPECT_EQ(Edit(1025)->text(), "42.00");

  // The configuration store runs the handler after loading "Serch".
  page.OnClickedRadioBinarySearch();
  EXPECT_TRUE(Checked(1035));
  EXPECT_FALSE(Checked(1011));
}

TEST_F(Page2Test, MappingComboShowsTheControlsOfEachMapping) {
  const std::vector<int> lists = {1055, 1056, 1057, 1132, 1039, 1040};
  const std::vector<int> partial = {1000, 1102};
  const std::vector<int> mesh = {1002, 1331, 1332};
  // Each call compares a whole group with one expected state, so a control left over from the
  // previous mapping is noticed as well as a missing one.
  const auto expectShown = [this](const std::vector<int>& ids, bool shown) {
    for (int id : ids) EXPECT_EQ(!Hidden(id), shown) << id;
  };

  SelectMapping(1);  // Fully Meshed
  page.ControlAs<QCheckBox>(1024)->setChecked(true);
  // The index stays at 1, so it is the direct handler call that clears the 1024 just checked.
  // Without the second run the assertion below would not show that a set check is removed.
  SelectMapping(1);
  expectShown(lists, false);
  expectShown(partial, false);
  expectShown(mesh, true);
  expectShown({1265, 1276}, false);
  EXPECT_FALSE(Checked(1024));
  EXPECT_FALSE(Enabled(1024));

  SelectMapping(2);  // Partially Meshed
  expectShown(lists, false);
  expectShown(partial, true);
  expectShown(mesh, false);
  expectShown({1265, 1276}, true);
  // Label 1276 is shared by two mappings and moves with them: x is 273 for Partially Meshed and
  // 153 for Pair.
  EXPECT_EQ(page.Control(1276)->geometry(), QRect(273, 9, 83, 14));
  EXPECT_TRUE(Enabled(1024));

  SelectMapping(0);  // Pair
  expectShown(lists, true);
  expectShown(partial, false);
  expectShown(mesh, false);
  expectShown({1265, 1276}, true);
  EXPECT_EQ(page.Control(1276)->geometry(), QRect(153, 9, 83, 14));
  EXPECT_TRUE(Enabled(1024));

  // No selection changes nothing.
  SelectMapping(-1);
  expectShown(lists, true);
}

TEST_F(Page2Test, APortIsCheckedInOnlyOnePartiallyMeshedTree) {
  // Both trees get the ports in the same order, so a row number means the same port in each. The
  // sources start unchecked and the destinations checked.
  for (const char* port : {"(1, 1, 1)", "(1, 1, 2)"}) {
    page.AddTreePort(1000, port);
    page.AddTreePort(1102, port, true);
  }
  SelectMapping(2);
  page.show();
  QTreeWidget* sources = page.Tree(1000);
  // The user checks (1, 1, 2) as a source with the space bar.
  sources->setCurrentItem(sources->topLevelItem(1));
  // Space toggles the check of the current item, so this takes the user's route and the rule
  // applies: row 1 loses its check in the destination tree, while row 0 keeps its own.
  SendKey(sources, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_TRUE(page.TreeContents(1000)[1].checked);
  EXPECT_FALSE(page.TreeContents(1102)[1].checked);
  EXPECT_TRUE(page.TreeContents(1102)[0].checked);
  // Unchecking changes nothing in the other tree.
  page.Tree(1102)->topLevelItem(1)->setCheckState(0, Qt::Checked);
  SendKey(sources, Qt::Key_Space, QStringLiteral(" "));
  EXPECT_FALSE(page.TreeContents(1000)[1].checked);
  EXPECT_TRUE(page.TreeContents(1102)[1].checked);
  // A check set by the program (a loaded configuration) applies no rule.
  sources->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(page.TreeContents(1102)[0].checked);
  // The handler as the destination tree's click runs it.
  page.Tree(1102)->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // Port (1, 1, 1) is checked in both trees at this point. Running the destination handler removes
  // the source's check, so the tree that was clicked wins.
  page.OnClickTreeDestination(0);
  EXPECT_FALSE(page.TreeContents(1000)[0].checked);
}

TEST_F(Page2Test, CheckAllAndUncheckAllActOnTheFullyMeshedTree) {
  for (const char* port : {"(1, 1, 1)", "(1, 1, 2)", "(1, 1, 3)"}) page.AddTreePort(1002, port);
  // No mapping has been selected, so the button is still hidden. click() needs an enabled button,
  // not a visible one.
  page.ControlAs<QPushButton>(1331)->click();
  for (const PortTreeItem& item : page.TreeContents(1002)) EXPECT_TRUE(item.checked);
  page.ControlAs<QPushButton>(1332)->click();
  for (const PortTreeItem& item : page.TreeContents(1002)) EXPECT_FALSE(item.checked);
}

// The three numbers match the order in the list texts: Port(1, 1, 3) belongs to "(1, 1, 3)".
ChassisPortRecord Port(std::uint16_t chassis, std::uint8_t board, std::uint8_t port, std::uint8_t type = '5') {
  ChassisPortRecord e;
  e.Chassis_ID = chassis;
  e.Board_ID = board;
  e.Port_ID = port;
  e.Cardtype = type;
  return e;
}

TEST_F(Page2Test, PairListsWriteTheForwardingVectorAndReserveCopiesThem) {
  records.PortTable = {Port(1, 1, 1), Port(1, 1, 2), Port(1, 1, 3)};
  // appState() is shared by the whole program, so the counts are cleared to keep the later checks
  // for 2 and 0 free of what ran before.
  appState().usedPortCount = {};
  for (const char* port : {"(1, 1, 1)", "(1, 1, 2)", "(1, 1, 3)"}) page.AddReservedPort(port);
  SelectMapping(0);
  auto* sources = page.ControlAs<QListWidget>(1055);
  auto* destinations = page.ControlAs<QListWidget>(1056);
  // Choosing a source takes that port out of the destinations, so a port cannot be paired with
  // itself. 1132 stays disabled until a destination is chosen as well.
  sources->setCurrentRow(0);  // (1, 1, 1) leaves Destination Ports
  EXPECT_TRUE(destinations->findItems("(1, 1, 1)", Qt::MatchExactly).isEmpty());
  EXPECT_FALSE(Enabled(1132));
  destinations->setCurrentItem(destinations->findItems("(1, 1, 3)", Qt::MatchExactly).first());
  EXPECT_TRUE(Enabled(1132));
  page.ControlAs<QPushButton>(1132)->click();

  auto* lines = page.ControlAs<QListWidget>(1057);
  ASSERT_EQ(lines->count(), 1);
  EXPECT_EQ(lines->item(0)->text(), "(1, 1, 1)-->(1, 1, 3)");
  EXPECT_TRUE(Enabled(1039));
  EXPECT_TRUE(Enabled(1040));
  // Three ports were offered and the pair used two, so each list is left with (1, 1, 2) alone.
  EXPECT_EQ(sources->count(), 1);
  EXPECT_EQ(destinations->count(), 1);
  // Being a reference, this shows the live vector in all the later checks, also after the Reserve.
  const auto& pairs = records.TestPairLists[TestTab::Forwarding];
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].destination.port, 3);
  EXPECT_EQ(appState().usedPortCount[0], 2);  // the Forwarding page counts classes

  const ReserveResult result = page.OnReserve();
  EXPECT_TRUE(result.ok());
  // Still one entry: Reserve replaces the contents of the vector. Appending to it would give two.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].source.port, 1);

  // Removing the line undoes each effect of adding it: the record goes, the ports return to the
  // lists, the count falls to 0 and both buttons are disabled again.
  page.ControlAs<QPushButton>(1039)->click();
  EXPECT_EQ(lines->count(), 0);
  EXPECT_TRUE(records.TestPairLists[TestTab::Forwarding].empty());
  EXPECT_EQ(sources->count(), 3);
  EXPECT_FALSE(Enabled(1039));
  EXPECT_FALSE(Enabled(1040));
  EXPECT_EQ(appState().usedPortCount[0], 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Page2Test, ReserveBuildsTheMappingAndRefusesMoreThan64Senders) {
  // Partially Meshed: sources A and B, destinations at positions 0 and 2.
  for (const char* port : {"(1, 1, 1)", "(1, 1, 2)"}) page.AddTreePort(1000, port, true);
  page.AddTreePort(1102, "(1, 1, 3)", true);
  page.AddTreePort(1102, "(1, 1, 4)", false);
  page.AddTreePort(1102, "(1, 1, 5)", true);
  SelectMapping(2);
  EXPECT_TRUE(page.OnReserve().ok());
  const auto& pairs = records.TestPairLists[TestTab::Forwarding];
  std::vector<int> streams;
  for (const PortPairRecord& r : pairs) streams.push_back(r.StreamID);
  // The IDs fit 64 x tree position + sender number. The first sender gets 1 at position 0 and 64 x
  // 2 + 1 = 129 at position 2; the second gets 2 and 130. The unchecked port at position 1 still
  // occupies its range, so 65 and 66 do not appear.
  EXPECT_EQ(streams, (std::vector<int>{1, 129, 2, 130}));
  page.ControlAs<QCheckBox>(1024)->setChecked(true);
  EXPECT_TRUE(page.OnReserve().ok());
  // Checking 1024 doubles the mapping: 2 sources x 2 destinations give 4 records, now 8.
  EXPECT_EQ(pairs.size(), 8u);

  // Fully Meshed with 65 checked ports: 65 sending groups are refused.
  for (int i = 1; i <= 65; ++i) page.AddTreePort(1002, QStringLiteral("(2, 1, %1)").arg(i), true);
  // Selecting Fully Meshed also clears the 1024 checked above, which is why the record count at
  // the end is not doubled.
  SelectMapping(1);
  const ReserveResult refused = page.OnReserve();
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.status, ReserveStatus::TooManyGroups);
  // A refusal also discards the eight records of the previous Reserve, so no old mapping remains.
  EXPECT_TRUE(pairs.empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("65")) << messages[0].toStdString();
  // One port fewer is built, and shows nothing.
  page.Tree(1002)->topLevelItem(64)->setCheckState(0, Qt::Unchecked);
  EXPECT_TRUE(page.OnReserve().ok());
  // Each of the 64 ports sends to the other 63 and not to itself: 4032 records.
  EXPECT_EQ(pairs.size(), 64u * 63u);
  EXPECT_EQ(messages.size(), 1u);
}

// This uses TEST without the fixture, so the records and message capture the fixture provides are
// absent. The handlers have to cope with that, and Reserve still reports success.
TEST(Page2WithoutRecords, PairButtonsAndReserveChangeNothing) {
  CTestPage2 page;
  page.OnInitDialog();
  page.AddReservedPort("(1, 1, 1)");
  page.OnClickedAddPair();
  page.OnClickedAdmin();
  EXPECT_TRUE(page.OnReserve().ok());
}

}  // namespace
