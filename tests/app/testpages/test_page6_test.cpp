// The Broadcast Latency page as built, driven without a display: defaults,
// clamps, the validator, key filters, the source and destination rules, the
// Reserve and the hidden pair lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <vector>

#include "app_state.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page6.h"

namespace {

using testsupport::SendKey;

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page6", .arialPixelSize = 12});

ChassisPortRecord Port(int chassis, int board, int port) {
  ChassisPortRecord entry;
  entry.Chassis_ID = std::uint16_t(chassis);
  entry.Board_ID = std::uint8_t(board);
  entry.Port_ID = std::uint8_t(port);
  entry.Cardtype = '5';
  return entry;
}

class Page6Test : public ::testing::Test {
 protected:
  void SetUp() override {
    CTestPage6::s_maxFrameSize = 1518;
    appState().meshedPortCount = {};
    appState().usedPortCount = {};
    page_.OnInitDialog();
    page_.resize(594, 264);
    page_.SetPairRecords(&records_);
  }

  QLineEdit* Edit(int id) const { return page_.ControlAs<QLineEdit>(id); }
  SpinEdit* Spin(int id) const { return page_.ControlAs<SpinEdit>(id); }
  QComboBox* Source() const { return page_.ControlAs<QComboBox>(CTestPage6::kSourceCombo); }
  QTreeWidget* Tree() const { return page_.ControlAs<QTreeWidget>(CTestPage6::kDestinationTree); }
  QListWidget* List(int id) const { return page_.ControlAs<QListWidget>(id); }
  const std::vector<PortPairRecord>& Pairs() const { return records_.TestPairLists[TestTab::BroadcastLatency]; }

  // A source S and four destinations, reserved in port table order.
  void ReserveFivePorts() {
    for (int port = 1; port <= 5; ++port) {
      records_.PortTable.push_back(Port(1, 3, port));
      page_.AddReservedPort(QStringLiteral("(1, 3, %1)").arg(port));
    }
  }
  void Check(int item, bool checked) { Tree()->topLevelItem(item)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked); }
  bool Checked(int item) const { return Tree()->topLevelItem(item)->checkState(0) == Qt::Checked; }

  MainDialogRecords records_;
  CTestPage6 page_;
};

TEST_F(Page6Test, BuildsItsControlsWithTheirDefaults) {
  EXPECT_EQ(page_.objectName(), "143");
  ASSERT_NE(page_.LearningSetup(), nullptr);
  ASSERT_NE(page_.CustomSize(), nullptr);
  EXPECT_EQ(page_.LearningSetup()->objectName(), "221");
  EXPECT_EQ(page_.CustomSize()->objectName(), "167");

  const struct {
    int id;
    const char* text;
  } texts[] = {{1013, "1"}, {1015, "1"}, {1016, "64"}, {1017, "128"}, {1018, "64"}, {1025, "10"}, {1036, "0.5"}};
  for (const auto& t : texts) EXPECT_EQ(Edit(t.id)->text(), t.text) << t.id;

  const struct {
    int spin, buddy, low, high;
  } spins[] = {{1012, 1013, 1, 300000}, {1014, 1015, 1, 100}, {1019, 1016, 64, 1518},
               {1020, 1017, 64, 1518},  {1021, 1018, 1, 1517}, {1023, 1025, 1, 100}};
  for (const auto& s : spins) {
    ASSERT_NE(Spin(s.spin), nullptr) << s.spin;
    EXPECT_EQ(Spin(s.spin)->GetBuddy(), Edit(s.buddy)) << s.spin;
    int low = 0, high = 0;
    Spin(s.spin)->GetRange32(low, high);
    EXPECT_EQ(low, s.low) << s.spin;
    EXPECT_EQ(high, s.high) << s.spin;
  }
  double min = -1, max = 0, delta = 0;
  Spin(1026)->GetRangeAndDelta(min, max, delta);
  EXPECT_EQ(Spin(1026)->GetBuddy(), Edit(1036));
  EXPECT_EQ(min, 0.0);
  EXPECT_EQ(max, 180.0);
  EXPECT_EQ(delta, 0.5);
  EXPECT_EQ(Spin(1026)->GetDecimalPlaces(), 1);
  EXPECT_FALSE(Spin(1026)->GetTrimTrailingZeros());

  // The duration can neither be typed nor stepped; "Edit..." waits for "Custom".
  for (int id : {1013, 1012, 1034}) EXPECT_FALSE(page_.Control(id)->isEnabled()) << id;
  EXPECT_FALSE(page_.ControlAs<QCheckBox>(1022)->isChecked());
  EXPECT_FALSE(page_.ControlAs<QCheckBox>(1024)->isChecked());
  EXPECT_EQ(Source()->count(), 0);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(page_.ControlText(1254), "Traffic Loading (%)");
  EXPECT_EQ(page_.ControlText(1373), "Learning Setup");

  page_.show();
  const std::vector<int> hidden = {1249, 1254, 1025, 1023, 1024, 1055, 1056, 1057, 1132,
                                   1035, 1037, 1282, 1064, 1378, 1102, 1269, 1272};
  for (int id : hidden) EXPECT_FALSE(page_.Control(id)->isVisible()) << id;
  // Every visible control lies inside the page at its default size.
  const QRect area(0, 0, 594, 264);
  for (int id : {1234, 1239, 1150, 1169, 1372, 1013, 1012, 1015, 1014, 1036, 1026, 1373, 1196, 1201, 1206, 1016,
                 1019, 1017, 1020, 1018, 1021, 1022, 1034}) {
    QWidget* w = page_.Control(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_TRUE(w->isVisible()) << id;
    EXPECT_TRUE(area.contains(w->geometry())) << id;
  }
  EXPECT_EQ(page_.Control(1016)->geometry(), QRect(312, 26, 35, 25));
  EXPECT_EQ(page_.Control(1373)->geometry(), QRect(30, 120, 175, 25));
  page_.hide();
}

TEST_F(Page6Test, FieldsAreClampedWhenTheyLoseTheFocus) {
  pagetest::ExpectKeptAfterLeaving(page_, {
      {1015, "12.5", "13"},      {1015, "abc", "1"},  {1015, "150", "100"}, {1015, "", "1"},
      {1013, "300001", "300000"}, {1013, "0", "1"},    {1013, "42.4", "42"},
      // The hidden traffic loading keeps its own clamp.
      {1025, "150", "100"},      {1025, "0", "1"},    {1025, "12.5", "13"}, {1025, "x", "1"},
      {1036, "200", "180.0"},    {1036, "-1", "0.0"}, {1036, "2.34", "2.3"}, {1036, "abc", "0.0"},
      {1016, "10", "64"},        {1016, "2000", "1518"}, {1018, "0", "1"}, {1018, "1600", "1517"},
  });
}

TEST_F(Page6Test, SizeStopSetsTheCeilingOfStartAndStep) {
  pagetest::ExpectSizeStopSetsTheCeiling(page_, CTestPage6::s_maxFrameSize);
}

TEST_F(Page6Test, ValidatorClampsDurationTrialsAndSizesOnlyInItsOrder) {
  // As a loaded configuration leaves them; the ceiling is still 1518.
  Edit(1013)->setText("400000");
  Edit(1015)->setText("0");
  Edit(1016)->setText("2000");
  Edit(1017)->setText("100");
  Edit(1018)->setText("150");
  Edit(1025)->setText("500");
  Edit(1036)->setText("500");
  page_.ValidatePageFields();
  EXPECT_EQ(Edit(1013)->text(), "300000");
  EXPECT_EQ(Edit(1015)->text(), "1");
  // The start was clamped against 1518 before the stop lowered it to 100.
  EXPECT_EQ(Edit(1016)->text(), "100");
  EXPECT_EQ(Edit(1017)->text(), "100");
  // One size (start = stop): the stop lowered the step to 100, where it stays.
  EXPECT_EQ(Edit(1018)->text(), "100");
  EXPECT_EQ(CTestPage6::s_maxFrameSize, 100);
  // The traffic loading and the wait are not validated.
  EXPECT_EQ(Edit(1025)->text(), "500");
  EXPECT_EQ(Edit(1036)->text(), "500");
  // With more sizes the step ends one below the stop.
  Edit(1016)->setText("64");
  Edit(1018)->setText("150");
  page_.ValidatePageFields();
  EXPECT_EQ(Edit(1018)->text(), "99");
}

TEST_F(Page6Test, IntegerEditsTakeDigitsOnlyAndEnterNeverClosesThePage) {
  for (int id : {1013, 1015, 1016, 1017, 1018})
    EXPECT_EQ(page_.KeyFilterOf(id), CTestPageBase::KeyFilter::Digits) << id;
  // No load rule on this page: the loading and the wait take anything.
  for (int id : {1025, 1036}) EXPECT_EQ(page_.KeyFilterOf(id), CTestPageBase::KeyFilter::None) << id;

  QLineEdit* trials = Edit(1015);
  trials->clear();
  for (const auto& [key, text] : std::vector<std::pair<int, QString>>{
           {Qt::Key_1, "1"}, {Qt::Key_Period, "."}, {Qt::Key_A, "a"}, {Qt::Key_2, "2"}, {Qt::Key_Minus, "-"}})
    SendKey(trials, key, text);
  EXPECT_EQ(trials->text(), "12");

  page_.show();
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    SendKey(trials, key, key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r"));
    EXPECT_TRUE(page_.isVisible()) << key;
  }
  EXPECT_EQ(trials->text(), "12");
  page_.hide();
}

TEST_F(Page6Test, CustomSwapsTheSizeFieldsForEdit) { pagetest::ExpectCustomSwapsTheSizeFields(page_); }

TEST_F(Page6Test, TheSourceIsNeverAlsoACheckedDestination) {
  ReserveFivePorts();
  ASSERT_EQ(Tree()->topLevelItemCount(), 5);
  ASSERT_EQ(Source()->count(), 5);
  EXPECT_EQ(Source()->currentIndex(), -1);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Checked(i)) << i;

  // Choosing a source unchecks it among the destinations, and only it.
  Check(1, true);
  Check(2, true);
  Source()->setCurrentIndex(1);
  emit Source()->activated(1);
  EXPECT_FALSE(Checked(1));
  EXPECT_TRUE(Checked(2));
  EXPECT_EQ(Source()->currentText(), "(1, 3, 2)");

  // Checking another destination keeps the source; checking the source's
  // own item clears it.
  page_.OnClickTreeDestination(Tree()->topLevelItem(3));
  EXPECT_EQ(Source()->currentText(), "(1, 3, 2)");
  page_.OnClickTreeDestination(Tree()->topLevelItem(1));
  EXPECT_EQ(Source()->currentIndex(), -1);

  // A check set by code (a configuration) is not a click.
  Source()->setCurrentIndex(4);
  Check(4, true);
  EXPECT_EQ(Source()->currentIndex(), 4);
}

TEST_F(Page6Test, ClickingTheSourcesOwnBoxInTheTreeClearsTheSource) {
  ReserveFivePorts();
  QTreeWidget* tree = Tree();
  tree->show();
  tree->resize(225, 160);
  Source()->setCurrentIndex(2);
  QTreeWidgetItem* item = tree->topLevelItem(2);
  // The check box's place as the view's style draws it.
  QStyleOptionViewItem option;
  option.initFrom(tree->viewport());
  option.rect = tree->visualItemRect(item);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect box = tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
  const QPoint at = box.isValid() ? box.center() : option.rect.topLeft() + QPoint(8, option.rect.height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(tree->viewport(), &press);
  QApplication::sendEvent(tree->viewport(), &release);
  if (!Checked(2)) GTEST_SKIP() << "the style put the check box elsewhere";
  EXPECT_EQ(Source()->currentIndex(), -1);
  tree->hide();
}

TEST_F(Page6Test, ReserveSendsFromTheSourceToEveryCheckedDestination) {
  ReserveFivePorts();
  records_.PortTable.push_back(Port(1, 4, 1));  // a port of the table the page does not use
  Source()->setCurrentIndex(0);
  // Without the source's own item the tree holds four destinations; the
  // second and fourth are checked.
  delete Tree()->takeTopLevelItem(0);
  Check(1, true);
  Check(3, true);
  const ReserveResult result = page_.OnReserve();
  EXPECT_EQ(result.status, ReserveStatus::Built);
  ASSERT_EQ(Pairs().size(), 2u);
  const struct {
    int port, stream, thisIndex, nextIndex;
  } expected[] = {{3, 65, 0, 1}, {5, 193, 1, 0}};
  for (size_t i = 0; i < 2; ++i) {
    const PortPairRecord r = Pairs()[i];
    EXPECT_EQ(int(r.source.port), 1) << i;
    EXPECT_EQ(int(r.destination.port), expected[i].port) << i;
    EXPECT_EQ(int(r.StreamID), expected[i].stream) << i;
    EXPECT_EQ(int(r.ThisIndex), expected[i].thisIndex) << i;
    EXPECT_EQ(int(r.NextIndex), expected[i].nextIndex) << i;
    EXPECT_EQ(int(r.pkt_group_this), 1) << i;
    EXPECT_EQ(int(r.receiverCount), 2) << i;
    EXPECT_EQ(int(r.check_BiDirect), 0) << i;
  }
  EXPECT_EQ(appState().meshedPortCount[MeshTest::BroadcastLatency], 3);
  EXPECT_EQ(int(records_.PortTable[0].meshPortNumber[MeshTest::BroadcastLatency]), 1);
  EXPECT_EQ(int(records_.PortTable[5].meshUsed[MeshTest::BroadcastLatency]), 0);

  // "Bi-Direction" from a configuration reaches nobody's reverse records.
  page_.ControlAs<QCheckBox>(1024)->setChecked(true);
  page_.OnReserve();
  EXPECT_EQ(Pairs().size(), 2u);

  // The hidden "Reserve" button rebuilds the same way, from the current checks.
  Check(1, false);
  page_.ControlAs<QPushButton>(1064)->click();
  EXPECT_EQ(Pairs().size(), 1u);
  EXPECT_EQ(appState().meshedPortCount[MeshTest::BroadcastLatency], 2);
}

TEST_F(Page6Test, ReserveWithoutASourceLeavesTheVectorEmpty) {
  ReserveFivePorts();
  Check(2, true);
  Check(3, true);
  // A stale vector from an earlier run goes too.
  records_.TestPairLists[TestTab::BroadcastLatency].resize(3);
  const ReserveResult result = page_.OnReserve();
  EXPECT_EQ(result.status, ReserveStatus::NoSource);
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(Pairs().empty());
  EXPECT_EQ(appState().meshedPortCount[MeshTest::BroadcastLatency], 0);

  // Without records the page changes nothing and does not fail.
  CTestPage6 bare;
  bare.OnInitDialog();
  EXPECT_EQ(bare.OnReserve().status, ReserveStatus::Built);
}

TEST_F(Page6Test, HiddenPairListsEditTheBroadcastLatencyVectorWithoutCounting) {
  ReserveFivePorts();
  QListWidget* sources = List(1055);
  QListWidget* destinations = List(1056);
  sources->setCurrentRow(0);  // (1, 3, 1)
  EXPECT_EQ(destinations->count(), 4);
  destinations->setCurrentRow(1);  // (1, 3, 3)
  EXPECT_TRUE(page_.Control(1132)->isEnabled());
  page_.ControlAs<QPushButton>(1132)->click();
  EXPECT_EQ(List(1057)->count(), 1);
  EXPECT_EQ(List(1057)->item(0)->text(), "(1, 3, 1)-->(1, 3, 3)");
  ASSERT_EQ(Pairs().size(), 1u);
  EXPECT_EQ(sources->count(), 3);
  EXPECT_EQ(destinations->count(), 3);
  EXPECT_EQ(int(records_.PortTable[0].flags[PortFlag::inPair]), 1);
  EXPECT_EQ(appState().usedPortCount, (std::array<std::int32_t, 7>{}));
  EXPECT_TRUE(page_.Control(1035)->isEnabled());

  page_.ControlAs<QPushButton>(1035)->click();
  EXPECT_TRUE(Pairs().empty());
  EXPECT_EQ(List(1057)->count(), 0);
  EXPECT_EQ(sources->count(), 5);
  EXPECT_EQ(destinations->count(), 5);
  EXPECT_EQ(int(records_.PortTable[0].flags[PortFlag::inPair]), 0);
  EXPECT_FALSE(page_.Control(1035)->isEnabled());
  EXPECT_FALSE(page_.Control(1037)->isEnabled());

  // Cancelling the reservation empties everything.
  page_.ClearReservedPorts();
  EXPECT_EQ(sources->count(), 0);
  EXPECT_EQ(Tree()->topLevelItemCount(), 0);
  EXPECT_EQ(Source()->count(), 0);
}

}  // namespace
