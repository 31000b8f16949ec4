// The Broadcast Forwarding page as built, driven without a display: what
// differs from the Forwarding page (ids, the hidden "Bi-Direction", no Fully
// Meshed tree, its own ceilings) and its Reserve, which always reads the
// Partially Meshed trees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include <vector>

#include "app_state.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "message_box.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "test_page2.h"
#include "test_page5.h"

namespace {

using testsupport::SendFocusOut;

// Runs the Broadcast Forwarding page on the fixture it shares with the Forwarding page and checks
// where the two part ways. The first tests cover the layout, the load clamps and the mapping
// combo, which act on the page's controls and its static load ceiling. The Reserve tests fill the
// sender tree 1000 and the receiver tree 1102, call OnReserve and read the pair records, the port
// counts and the messages it leaves.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page5", .arialPixelSize = 12});

// The Forwarding page's ceiling is static and could carry a value from elsewhere; starting it at
// 100 lets a later check prove that this page did not write to it.
class Page5Test : public pagetest::ForwardingPageTest<CTestPage5> {
 protected:
  void SetUp() override {
    // The Forwarding page's ceiling, which this page must leave alone.
    CTestPage2::s_maxLoad = 100.0;
    ForwardingPageTest::SetUp();
  }
};

TEST_F(Page5Test, BuiltOnItsOwnIdsWithTheForwardingRectangles) {
  EXPECT_EQ(page.objectName(), "142");
  ASSERT_NE(page.LearningSetup(), nullptr);
  EXPECT_EQ(page.LearningSetup()->objectName(), "220");
  EXPECT_EQ(page.CustomSize()->objectName(), "166");
  // By role: the Forwarding page's rectangle on this page's id.
  const struct {
    int id;
    QRect rect;
  } places[] = {
      {1374, {30, 120, 175, 25}},  {1147, {30, 29, 83, 14}},   {1375, {30, 85, 83, 28}},
      {1197, {228, 29, 63, 14}},   {1187, {228, 145, 92, 14}}, {1193, {228, 203, 99, 14}},
      {1212, {389, 138, 90, 28}},  {1216, {389, 201, 83, 14}}, {1233, {17, 10, 195, 142}},
      {1258, {5, 261, 548, 70}},   {1286, {384, 136, 1, 91}},  {1280, {18, 304, 525, 14}},
  };
  // The null check is an ASSERT because the next line dereferences the control; a missing id ends
  // the test with its number instead of crashing it.
  for (const auto& p : places) {
    ASSERT_NE(page.Control(p.id), nullptr) << p.id;
    EXPECT_EQ(page.Control(p.id)->geometry(), p.rect) << p.id;
  }
  // These ids must not exist at all here, which is stricter than the hidden controls below: those
  // are built and can still be read and set by code.
  for (int id : {1376, 1146, 1230, 1002, 1331, 1332}) EXPECT_EQ(page.Control(id), nullptr) << id;
  // Hidden: "Bi-Direction", the combo, the lists, their labels and the trees.
  for (int id : {1024, 1041, 1055, 1056, 1057, 1132, 1039, 1040, 1268, 1273, 1000, 1102})
    EXPECT_TRUE(page.Control(id)->isHidden()) << id;
  EXPECT_EQ(page.ControlText(1187), "Starting from(%)");
  EXPECT_EQ(Edit(1029)->text(), "100.00");
  EXPECT_EQ(page.ControlAs<QComboBox>(1041)->count(), 3);
}

TEST_F(Page5Test, MethodAndClampsUseThisPagesLabelsAndCeilings) {
  // Choosing this method relabels the three load fields, checks 1027 and enables 1037. The step-up
  // handler, called directly below, restores the label and disables 1037 again.
  page.ControlAs<QRadioButton>(1035)->click();
  EXPECT_EQ(page.ControlText(1187), "Initial");
  EXPECT_EQ(page.ControlText(1189), "Max");
  EXPECT_EQ(page.ControlText(1193), "Min");
  EXPECT_TRUE(page.ControlAs<QCheckBox>(1027)->isChecked());
  EXPECT_TRUE(Edit(1037)->isEnabled());
  page.OnClickedRadioStepUp();
  EXPECT_EQ(page.ControlText(1189), "Stopping at(%)");
  EXPECT_FALSE(Edit(1037)->isEnabled());

  // The load stop sets this page's ceiling, not the Forwarding page's.
  Edit(1029)->setText("40");
  // Leaving the stop does three things: it formats its own value, sets the ceiling to 40 and
  // brings the start in 1025 down to it.
  SendFocusOut(Edit(1029));
  EXPECT_EQ(Edit(1025)->text(), "40.00");
  EXPECT_DOUBLE_EQ(CTestPage5::s_maxLoad, 40.0);
  EXPECT_DOUBLE_EQ(CTestPage2::s_maxLoad, 100.0);
  // The reset's "50", "100", "10" stay until next clamped, then gain places.
  Edit(1025)->setText("50");
  Edit(1029)->setText("100");
  Edit(1030)->setText("10");
  EXPECT_EQ(Edit(1029)->text(), "100");
  // The start is clamped before the stop raises the ceiling: 50 meets the old ceiling of 40 and
  // becomes 40.00, although the stop then ends at 100.00. The reverse order would have kept 50.
  page.ValidatePageFields();
  EXPECT_EQ(Edit(1025)->text(), "40.00");
  EXPECT_EQ(Edit(1029)->text(), "100.00");
  EXPECT_EQ(Edit(1030)->text(), "10.00");
  // The two fields differ in precision: 1037 keeps one decimal, so 0.34 becomes 0.3, while 1036
  // holds whole numbers up to 100.
  Edit(1037)->setText("0.34");
  Edit(1036)->setText("250");
  page.ValidatePageFields();
  EXPECT_EQ(Edit(1037)->text(), "0.3");
  EXPECT_EQ(Edit(1036)->text(), "100");
}

TEST_F(Page5Test, MappingComboLeavesTheTreesAndHidesBiDirection) {
  auto* combo = page.ControlAs<QComboBox>(1041);
  combo->setCurrentIndex(2);
  // Setting the index from code is not a user's choice and does not emit activated(), so the test
  // calls the handler itself after each change.
  page.OnSelchangeComboTrafficPattern();
  EXPECT_TRUE(page.Control(1000)->isHidden());
  EXPECT_FALSE(page.Control(1273)->isHidden());
  EXPECT_EQ(page.Control(1273)->geometry(), QRect(273, 9, 83, 14));
  EXPECT_TRUE(page.Control(1055)->isHidden());
  combo->setCurrentIndex(0);
  page.OnSelchangeComboTrafficPattern();
  EXPECT_FALSE(page.Control(1055)->isHidden());
  EXPECT_EQ(page.Control(1273)->geometry(), QRect(153, 9, 83, 14));
  EXPECT_TRUE(page.Control(1024)->isHidden());
  // Checked beforehand so that the handler has a state to clear; otherwise the unchecked box below
  // would prove nothing.
  page.ControlAs<QCheckBox>(1024)->setChecked(true);
  combo->setCurrentIndex(1);
  page.OnSelchangeComboTrafficPattern();
  EXPECT_TRUE(page.Control(1055)->isHidden());
  EXPECT_TRUE(page.Control(1268)->isHidden());
  EXPECT_FALSE(page.ControlAs<QCheckBox>(1024)->isChecked());
  EXPECT_FALSE(page.Control(1024)->isEnabled());
}

// Builds the port table entry that the tree text "(1, 1, port)" names; chassis and board are fixed
// at 1 to match the texts used below.
ChassisPortRecord Port(std::uint8_t port) {
  ChassisPortRecord e;
  e.Chassis_ID = 1;
  e.Board_ID = 1;
  e.Port_ID = port;
  e.Cardtype = '5';
  return e;
}

TEST_F(Page5Test, ReserveReadsTheTreesWhateverTheComboShows) {
  records.PortTable = {Port(1), Port(2), Port(3), Port(4)};
  page.AddTreePort(1000, "(1, 1, 1)", true);
  page.AddTreePort(1102, "(1, 1, 2)", true);
  page.AddTreePort(1102, "(1, 1, 3)", true);
  // A pair made with ">" is discarded by the Reserve.
  for (const char* port : {"(1, 1, 1)", "(1, 1, 4)"}) page.AddReservedPort(port);
  // The pair needs a selected row in both lists. It has to exist before the Reserve, or its later
  // absence would show nothing.
  page.ControlAs<QListWidget>(1055)->setCurrentRow(0);
  page.ControlAs<QListWidget>(1056)->setCurrentRow(0);
  page.OnClickedAddPair();
  ASSERT_EQ(records.TestPairLists[TestTab::BroadcastForwarding].size(), 1u);
  appState().usedPortCount = {};
  EXPECT_EQ(appState().usedPortCount[0], 0);  // no class counts on this page

  // The hidden "Bi-Direction" still adds the reverse records.
  page.ControlAs<QCheckBox>(1024)->setChecked(true);
  // One sender and two receivers give two forward records, then two reverse ones, four in all. If
  // the earlier pair had been kept there would be five.
  const ReserveResult result = page.OnReserve();
  EXPECT_TRUE(result.ok());
  const auto& pairs = records.TestPairLists[TestTab::BroadcastForwarding];
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].destination.port, 2);
  EXPECT_EQ(pairs[1].destination.port, 3);
  EXPECT_EQ(pairs[0].entryIndex, 0);
  EXPECT_EQ(pairs[1].entryIndex, 1);
  EXPECT_EQ(pairs[2].check_BiDirect, 1);
  EXPECT_EQ(pairs[2].destination.port, 1);
  // Three is the number of different ports in the trees, 1, 2 and 3. Port 4 was only offered in
  // the lists and does not count.
  EXPECT_EQ(pairs[0].receiverCount, 3);
  EXPECT_EQ(appState().meshedPortCount[1], 3);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Page5Test, ReserveRefusesMoreThan64SendersWithAMessage) {
  // 65 is the smallest number of senders over the limit. One receiver is enough, so the sender
  // count is what stops the Reserve.
  for (int i = 1; i <= 65; ++i) page.AddTreePort(1000, QStringLiteral("(2, 1, %1)").arg(i), true);
  page.AddTreePort(1102, "(3, 1, 1)", true);
  const ReserveResult result = page.OnReserve();
  EXPECT_EQ(result.status, ReserveStatus::TooManyGroups);
  EXPECT_TRUE(records.TestPairLists[TestTab::BroadcastForwarding].empty());
  // Exactly one message is required before its text is read, since indexing an empty list would be
  // undefined. The text must carry this page's name, not the Forwarding page's.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains("Broadcast Forwarding"));
}

}  // namespace
