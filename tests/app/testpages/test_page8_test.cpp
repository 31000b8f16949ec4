// The Congestion Control page as built, driven without a display: defaults,
// clamps and ceilings, key filters, the "Custom" rule, and the port groups
// that the role lists and the ">", "<" and "<<" buttons make.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <array>
#include <memory>

#include "app_state.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "page_test_support.h"
#include "qt_app_environment.h"
#include "records.h"
#include "spin_edit.h"
#include "test_page8.h"

namespace {

using testsupport::SendFocusOut;
using testsupport::SendKey;
namespace PC = PageControl;

// Drives a CTestPage8 the way a user or a loaded configuration would: texts are typed and left,
// entries chosen in the four role lists, buttons clicked. Choosing one port per role enables the
// add button, which turns the four choices into one group line and two pair records and locks the
// role lists; the remove buttons undo this. Lines live in a list widget, pairs and port marks in
// the fixture's MainDialogRecords, so the group tests check both sides. The frame size and load
// ceilings are static members of the page and are reset around each test.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_test_page8", .arialPixelSize = 12});

const QString kP1 = QStringLiteral("(1, 1, 1)");
const QString kP2 = QStringLiteral("(1, 1, 2)");
const QString kP3 = QStringLiteral("(1, 1, 3)");
const QString kP4 = QStringLiteral("(1, 1, 4)");
const QString kP5 = QStringLiteral("(1, 1, 5)");
// A group line holds both pairs: first transmitter to uncongested receiver, then, after the
// semicolon, second transmitter to congested receiver. Ports 1, 2, 3 and 4, given to ChooseGroup
// in that order, produce this text.
const QString kGroupLine = QStringLiteral("(1, 1, 1)->(1, 1, 3);(1, 1, 2)->(1, 1, 4)");

ChassisPortRecord Port(std::uint16_t chassis, std::uint8_t board, std::uint8_t port) {
  ChassisPortRecord entry;
  entry.Chassis_ID = chassis;
  entry.Board_ID = board;
  entry.Port_ID = port;
  return entry;
}

PairEndpoint Endpoint(std::uint16_t chassis, std::uint8_t board, std::uint8_t port) {
  PairEndpoint e;
  e.chassis = chassis;
  e.board = board;
  e.port = port;
  return e;
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int row = 0; row < list->count(); ++row) items << list->item(row)->text();
  return items;
}

class TestPage8Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static members keep what an earlier test wrote. The 100 here is below the stop field's
    // default text of 128, which is how the tests can tell the ceiling from the field.
    CTestPage8::s_maxFrameSize = 100;
    CTestPage8::s_maxLoad = 100.0;
    page = std::make_unique<CTestPage8>();
    page->OnInitDialog();
    // Ports 1 to 5 go to indexes 0 to 4, the order InPair counts on.
    for (std::uint8_t p = 1; p <= 5; ++p) records.PortTable.push_back(Port(1, 1, p));
    page->SetPairRecords(&records);
  }
  void TearDown() override {
    // The page was given a pointer to records, so it goes first.
    page.reset();
    CTestPage8::s_maxFrameSize = 100;
    CTestPage8::s_maxLoad = 100.0;
  }

  QLineEdit* Edit(int id) const { return page->ControlAs<QLineEdit>(id); }
  QListWidget* List(int id) const { return page->ControlAs<QListWidget>(id); }
  QPushButton* Button(int id) const { return page->ControlAs<QPushButton>(id); }
  SpinEdit* Spin(int id) const { return page->ControlAs<SpinEdit>(id); }

  // The user types `text` into edit `id` and leaves it.
  QString Leave(int id, const QString& text) {
    Edit(id)->setText(text);
    SendFocusOut(Edit(id));
    return Edit(id)->text();
  }

  // What the chassis reservation does: every port joins the four role lists.
  void Reserve(const QStringList& ports) {
    for (int id : CTestPage8::kRoleLists)
      for (const QString& port : ports) List(id)->addItem(port);
  }
  void Choose(int listId, const QString& text) {
    const QList<QListWidgetItem*> found = List(listId)->findItems(text, Qt::MatchExactly);
    // A fatal check in a helper returns from the helper alone; the calling test goes on. It guards
    // first() below, which needs a non-empty list.
    ASSERT_EQ(found.size(), 1) << listId << " " << text.toStdString();
    List(listId)->setCurrentItem(found.first());
  }
  // Each choice takes its text out of the other three lists and so shifts their rows. Looking
  // entries up by text keeps the four steps independent of that, provided the four ports differ; a
  // repeated one would no longer be found.
  void ChooseGroup(const QString& t1, const QString& t2, const QString& ur, const QString& cr) {
    Choose(CTestPage8::kTransmitter1List, t1);
    Choose(CTestPage8::kTransmitter2List, t2);
    Choose(CTestPage8::kUncongestedReceiverList, ur);
    Choose(CTestPage8::kCongestedReceiverList, cr);
  }
  bool InPair(int port) const { return records.PortTable[size_t(port - 1)].flags[PortFlag::inPair] != 0; }
  std::vector<PortPairRecord>& Pairs() { return records.TestPairLists[TestTab::CongestionControl]; }

  MainDialogRecords records;
  std::unique_ptr<CTestPage8> page;
};

// ---------------------------------------------------------------------------
// As built

TEST_F(TestPage8Fixture, WritesTheDefaultTextsAndSpinRanges) {
  const struct {
    int id;
    const char* text;
  } texts[] = {{PC::DurationEdit, "3"},      {PC::TrialsEdit, "1"},        {PC::SizeStartEdit, "64"},
               {PC::SizeStopEdit, "128"},    {PC::SizeStepEdit, "64"},     {PC::LoadStartEdit, "50.00"},
               {PC::LoadStopEdit, "100.00"}, {PC::LoadStepEdit, "10.00"}, {CTestPage8::kReadWaitEdit, "0.5"},
               {CTestPage8::kFixedEdit, "1"}};
  for (const auto& t : texts) EXPECT_EQ(page->ControlText(t.id), t.text) << t.id;

  const struct {
    int spin, buddy, low, high;
  } integerSpins[] = {{PC::DurationSpin, PC::DurationEdit, 1, 300000}, {PC::TrialsSpin, PC::TrialsEdit, 1, 100},
                      {PC::SizeStartSpin, PC::SizeStartEdit, 64, 1518}, {PC::SizeStopSpin, PC::SizeStopEdit, 64, 1518},
                      {PC::SizeStepSpin, PC::SizeStepEdit, 1, 1517}};
  // The size spins reach 1518 here although the ceiling is 100: as built, their ranges are not
  // tied to it. The start's range follows the ceiling once the stop field has been left.
  for (const auto& s : integerSpins) {
    int low = 0, high = 0;
    Spin(s.spin)->GetRange32(low, high);
    EXPECT_EQ(low, s.low) << s.spin;
    EXPECT_EQ(high, s.high) << s.spin;
    EXPECT_EQ(Spin(s.spin)->GetBuddy(), Edit(s.buddy)) << s.spin;
  }
  const struct {
    int spin, buddy, decimals;
    double min, max, step;
  } realSpins[] = {{PC::LoadStartSpin, PC::LoadStartEdit, 2, 0.01, 100, 0.01},
                   {PC::LoadStopSpin, PC::LoadStopEdit, 2, 0.01, 100, 0.01},
                   {PC::LoadStepSpin, PC::LoadStepEdit, 2, 0.01, 100, 0.01},
                   {CTestPage8::kReadWaitSpin, CTestPage8::kReadWaitEdit, 1, 0, 180, 0.5}};
  for (const auto& s : realSpins) {
    double min = 0, max = 0, step = 0;
    Spin(s.spin)->GetRangeAndDelta(min, max, step);
    EXPECT_DOUBLE_EQ(min, s.min) << s.spin;
    EXPECT_DOUBLE_EQ(max, s.max) << s.spin;
    EXPECT_DOUBLE_EQ(step, s.step) << s.spin;
    EXPECT_EQ(Spin(s.spin)->GetDecimalPlaces(), s.decimals) << s.spin;
    EXPECT_EQ(Spin(s.spin)->GetBuddy(), Edit(s.buddy)) << s.spin;
  }
  EXPECT_FALSE(page->ControlAs<QCheckBox>(PC::CustomCheck)->isChecked());
  EXPECT_FALSE(Button(PC::EditCustomButton)->isEnabled());
  EXPECT_NE(page->LearningSetup(), nullptr);
  EXPECT_NE(dynamic_cast<CLearningSetup8*>(page->LearningSetup()), nullptr);
  EXPECT_NE(dynamic_cast<CCustomSize8*>(page->CustomSize()), nullptr);
}

TEST_F(TestPage8Fixture, HidesItsGroupControlsAndKeepsFixedDisabled) {
  for (int id : {CTestPage8::kTransmitter1List, CTestPage8::kTransmitter2List, CTestPage8::kUncongestedReceiverList,
                 CTestPage8::kCongestedReceiverList, CTestPage8::kGroupList, CTestPage8::kAddGroupButton,
                 CTestPage8::kRemoveGroupButton, CTestPage8::kRemoveAllGroupsButton, CTestPage8::kTransmitter1Label,
                 CTestPage8::kTransmitter2Label, CTestPage8::kUncongestedReceiverLabel,
                 CTestPage8::kCongestedReceiverLabel, CTestPage8::kBiDirectionCheck, CTestPage8::kFixedEdit,
                 CTestPage8::kFixedSpin, CTestPage8::kFixedLabel})
    EXPECT_TRUE(page->Control(id)->isHidden()) << id;
  EXPECT_FALSE(page->Control(CTestPage8::kFixedEdit)->isEnabled());
  EXPECT_FALSE(page->Control(CTestPage8::kFixedSpin)->isEnabled());
  EXPECT_EQ(page->Control(CTestPage8::kBiDirectionCheck)->geometry(), QRect(449, 26, 81, 18));
  // The receiver labels hold a blank between their two words.
  EXPECT_EQ(page->ControlText(CTestPage8::kUncongestedReceiverLabel), "UnCongested Receiver");
  EXPECT_EQ(page->ControlText(CTestPage8::kCongestedReceiverLabel), "Congested Receiver");
  EXPECT_EQ(page->ControlText(CTestPage8::kTransmitter2Label), "Transmitter 2");
  // No group yet: the role lists take choices, the remove buttons wait.
  for (int id : CTestPage8::kRoleLists) EXPECT_TRUE(List(id)->isEnabled()) << id;
  EXPECT_FALSE(Button(CTestPage8::kAddGroupButton)->isEnabled());
  EXPECT_FALSE(Button(CTestPage8::kRemoveGroupButton)->isEnabled());
  EXPECT_FALSE(Button(CTestPage8::kRemoveAllGroupsButton)->isEnabled());
}

TEST_F(TestPage8Fixture, FitsTheSmallestPageAndKeepsFieldsInTheirGroups) {
  const QRect pageRect(0, 0, 594, 264);
  for (QObject* child : page->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Three kinds of child are passed over: objects that are no widgets, the pop-up dialogs, which
    // are windows with a position of their own, and hidden controls.
    if (!w || w->isWindow() || w->isHidden()) continue;
    EXPECT_TRUE(pageRect.contains(w->geometry())) << w->objectName().toStdString();
  }
  const struct {
    int group;
    std::initializer_list<int> members;
  } groups[] = {
      {CTestPage8::kSetupGroup,
       {PC::DurationEdit, PC::DurationSpin, PC::TrialsEdit, PC::TrialsSpin, CTestPage8::kReadWaitEdit,
        CTestPage8::kReadWaitSpin, CTestPage8::kLearningSetupButton}},
      {CTestPage8::kSizeGroup,
       {PC::SizeStartEdit, PC::SizeStopEdit, PC::SizeStepEdit, PC::SizeStepSpin, PC::CustomCheck,
        PC::EditCustomButton}},
      {CTestPage8::kLoadGroup, {PC::LoadStartEdit, PC::LoadStopEdit, PC::LoadStepEdit, PC::LoadStepSpin}},
  };
  // geometry() is relative to the parent, so the test of containment holds as long as group box
  // and field are both direct children of the page.
  for (const auto& g : groups)
    for (int id : g.members)
      EXPECT_TRUE(page->Control(g.group)->geometry().contains(page->Control(id)->geometry())) << id;
}

// ---------------------------------------------------------------------------
// Clamps and ceilings

TEST_F(TestPage8Fixture, ClampsEachFieldWhenItIsLeft) {
  // Text without a number, the empty one included, reads as 0 and so lands on the lower bound: 1
  // for the trials, 0.01 for a load step, 0.0 for the wait.
  const struct {
    int id;
    const char* typed;
    const char* kept;
  } cases[] = {
      {PC::TrialsEdit, "12.5", "13"},       {PC::TrialsEdit, "abc", "1"},          {PC::TrialsEdit, "150", "100"},
      {PC::TrialsEdit, "", "1"},            {PC::DurationEdit, "0", "1"},          {PC::DurationEdit, "300001", "300000"},
      {PC::DurationEdit, "42", "42"},       {PC::SizeStartEdit, "63", "64"},       {PC::SizeStartEdit, "120", "100"},
      {PC::SizeStopEdit, "2000", "1518"},   {PC::SizeStopEdit, "10", "64"},        {PC::SizeStepEdit, "150", "99"},
      {PC::SizeStepEdit, "0", "1"},         {PC::LoadStartEdit, "0", "0.01"},      {PC::LoadStartEdit, "150", "100.00"},
      {PC::LoadStartEdit, "33.333", "33.33"}, {PC::LoadStopEdit, "150", "100.00"}, {PC::LoadStepEdit, "x", "0.01"},
      {CTestPage8::kReadWaitEdit, "200", "180.0"}, {CTestPage8::kReadWaitEdit, "abc", "0.0"},
      {CTestPage8::kReadWaitEdit, "2.5", "2.5"},
  };
  for (const auto& c : cases) {
    // The rows for the two stop fields move the ceilings; a size stop of 10, for example, lowers
    // one to 64. Resetting both before each row keeps the later ones true, such as the size step
    // of 150, which must end at 100 - 1 = 99.
    CTestPage8::s_maxFrameSize = 100;
    CTestPage8::s_maxLoad = 100.0;
    EXPECT_EQ(Leave(c.id, QString::fromLatin1(c.typed)), c.kept) << c.id << " " << c.typed;
  }
}

TEST_F(TestPage8Fixture, SizeStartFollowsTheCeilingThatOnlyStoppingAtSets) {
  // The initial ceiling is 100, not the stop field's 128.
  EXPECT_EQ(Leave(PC::SizeStartEdit, "120"), "100");
  EXPECT_EQ(Leave(PC::SizeStopEdit, "128"), "128");
  EXPECT_EQ(CTestPage8::s_maxFrameSize, 128);
  EXPECT_EQ(Leave(PC::SizeStartEdit, "120"), "120");

  // Lowering the stop below the start lowers the start and the spins.
  Edit(PC::SizeStartEdit)->setText("128");
  EXPECT_EQ(Leave(PC::SizeStopEdit, "100"), "100");
  EXPECT_EQ(page->ControlText(PC::SizeStartEdit), "100");
  // The step is held one below the ceiling: 150 becomes 100 - 1 = 99. Start and stop are both 100
  // at this point, but that spares only a step no larger than the stop.
  EXPECT_EQ(Leave(PC::SizeStepEdit, "150"), "99");
  int low = 0, high = 0;
  Spin(PC::SizeStartSpin)->GetRange32(low, high);
  EXPECT_EQ(high, 100);
}

TEST_F(TestPage8Fixture, LoweringLoadStopLowersStartAndNarrowsTheirSpins) {
  // Leaving the stop at 40 makes 40 the ceiling and pulls the start down from 50.00 to it; the
  // step of 10.00 already fits and is untouched.
  EXPECT_EQ(Leave(PC::LoadStopEdit, "40"), "40.00");
  EXPECT_DOUBLE_EQ(CTestPage8::s_maxLoad, 40.0);
  EXPECT_EQ(page->ControlText(PC::LoadStartEdit), "40.00");
  EXPECT_EQ(page->ControlText(PC::LoadStepEdit), "10.00");
  for (int spin : {PC::LoadStartSpin, PC::LoadStepSpin}) {
    double min = 0, max = 0, step = 0;
    Spin(spin)->GetRangeAndDelta(min, max, step);
    EXPECT_DOUBLE_EQ(max, 40.0) << spin;
  }
  // Unlike the frame size step, the load step may equal the ceiling, so 55 ends at 40.00 and not
  // below it.
  EXPECT_EQ(Leave(PC::LoadStepEdit, "55"), "40.00");
}

TEST_F(TestPage8Fixture, HasNoValidator) {
  Edit(PC::TrialsEdit)->setText("150");
  Edit(PC::SizeStartEdit)->setText("999");
  // On this page the call clamps nothing: 150 trials and a start of 999, both out of range, stay
  // as set, and the ceiling keeps its 100. Texts put in by code are therefore corrected here when
  // their field is left.
  page->ValidatePageFields();
  EXPECT_EQ(page->ControlText(PC::TrialsEdit), "150");
  EXPECT_EQ(page->ControlText(PC::SizeStartEdit), "999");
  EXPECT_EQ(CTestPage8::s_maxFrameSize, 100);
}

// ---------------------------------------------------------------------------
// Keys and "Custom"

TEST_F(TestPage8Fixture, FiltersTypedCharactersByField) {
  // A filter judges single characters, not the number they form, so a load field takes a second
  // point and holds "50.00." for the moment. The wait has no filter and accepts the x.
  const struct {
    int id;
    const char* typed;
    const char* after;
  } cases[] = {
      {PC::DurationEdit, "a", "3"},  {PC::DurationEdit, "7", "37"}, {PC::DurationEdit, ".", "3"},
      {PC::SizeStepEdit, "-", "64"}, {PC::LoadStartEdit, ".", "50.00."}, {PC::LoadStartEdit, "e", "50.00"},
      {CTestPage8::kReadWaitEdit, "x", "0.5x"},
  };
  for (const auto& c : cases) {
    QLineEdit* edit = Edit(c.id);
    const QString before = edit->text();
    // The cursor goes to the end so that a character let through is appended: 3 and 7 give 37.
    edit->setCursorPosition(int(before.size()));
    const QChar typed = QLatin1Char(c.typed[0]);
    // Qt's key codes for these characters equal their upper-case Latin-1 codes, which makes the
    // key derivable from the typed character.
    SendKey(edit, int(typed.toUpper().unicode()), QString(typed));
    EXPECT_EQ(edit->text(), c.after) << c.id << " " << c.typed;
    edit->setText(before);
  }
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
    SendKey(Edit(PC::TrialsEdit), key);
    SendKey(page.get(), key);
  }
  EXPECT_EQ(page->result(), 0);
  EXPECT_EQ(page->ControlText(PC::TrialsEdit), "1");
}

TEST_F(TestPage8Fixture, CustomSwapsTheSizeFieldsForEdit) { pagetest::ExpectCustomSwapsTheSizeFields(*page); }

// ---------------------------------------------------------------------------
// Role lists and groups

TEST_F(TestPage8Fixture, AChoiceLeavesTheOtherRolesAndThePreviousOneReturns) {
  Reserve({kP1, kP2, kP3, kP4});
  Choose(CTestPage8::kTransmitter1List, kP1);
  for (int id : {CTestPage8::kTransmitter2List, CTestPage8::kUncongestedReceiverList,
                 CTestPage8::kCongestedReceiverList})
    EXPECT_EQ(Items(List(id)), (QStringList{kP2, kP3, kP4})) << id;
  EXPECT_EQ(Items(List(CTestPage8::kTransmitter1List)), (QStringList{kP1, kP2, kP3, kP4}));

  // A second choice in the same role gives port 1 back to the other lists, at its sorted place and
  // not at the end, and takes port 2 away.
  Choose(CTestPage8::kTransmitter1List, kP2);
  for (int id : {CTestPage8::kTransmitter2List, CTestPage8::kUncongestedReceiverList,
                 CTestPage8::kCongestedReceiverList})
    EXPECT_EQ(Items(List(id)), (QStringList{kP1, kP3, kP4})) << id;
  EXPECT_FALSE(Button(CTestPage8::kAddGroupButton)->isEnabled());
}

TEST_F(TestPage8Fixture, AddMakesOneLineTwoPairsAndLocksTheRoles) {
  Reserve({kP1, kP2, kP3, kP4, kP5});
  ChooseGroup(kP1, kP2, kP3, kP4);
  EXPECT_TRUE(Button(CTestPage8::kAddGroupButton)->isEnabled());
  Button(CTestPage8::kAddGroupButton)->click();

  EXPECT_EQ(Items(List(CTestPage8::kGroupList)), QStringList{kGroupLine});
  EXPECT_EQ(List(CTestPage8::kGroupList)->currentRow(), 0);
  ASSERT_EQ(Pairs().size(), 2u);
  EXPECT_EQ(Pairs()[0].source, Endpoint(1, 1, 1));
  EXPECT_EQ(Pairs()[0].destination, Endpoint(1, 1, 3));
  EXPECT_EQ(Pairs()[1].source, Endpoint(1, 1, 2));
  EXPECT_EQ(Pairs()[1].destination, Endpoint(1, 1, 4));
  // Only the two ends are set.
  EXPECT_EQ(Pairs()[0].StreamID, 0);
  EXPECT_EQ(Pairs()[1].pkt_group_total, 0);
  for (int port = 1; port <= 4; ++port) EXPECT_TRUE(InPair(port)) << port;
  EXPECT_FALSE(InPair(5));
  // Groups on this page leave the used port counters alone, so the seven of them are still zero
  // after four ports were marked.
  EXPECT_EQ(appState().usedPortCount, (std::array<std::int32_t, 7>{}));
  for (int id : CTestPage8::kRoleLists) {
    EXPECT_EQ(Items(List(id)), QStringList{kP5}) << id;
    EXPECT_FALSE(List(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(Button(CTestPage8::kRemoveGroupButton)->isEnabled());
  EXPECT_TRUE(Button(CTestPage8::kRemoveAllGroupsButton)->isEnabled());
  EXPECT_FALSE(Button(CTestPage8::kAddGroupButton)->isEnabled());
  // PairCount() goes with the group lines, two pairs to a line: the test with loaded groups has
  // five pair records but two lines, and expects 4.
  EXPECT_EQ(page->PairCount(), 2);
}

TEST_F(TestPage8Fixture, RemoveReturnsThePortsToEveryRoleAndErasesBothPairs) {
  Reserve({kP1, kP2, kP3, kP4});
  ChooseGroup(kP1, kP2, kP3, kP4);
  Button(CTestPage8::kAddGroupButton)->click();
  // The button acts on the current row. No selection is needed here because adding a group makes
  // its line current.
  Button(CTestPage8::kRemoveGroupButton)->click();

  EXPECT_EQ(List(CTestPage8::kGroupList)->count(), 0);
  for (int id : CTestPage8::kRoleLists) {
    EXPECT_EQ(Items(List(id)), (QStringList{kP1, kP2, kP3, kP4})) << id;
    EXPECT_TRUE(List(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(Pairs().empty());
  for (int port = 1; port <= 4; ++port) EXPECT_FALSE(InPair(port)) << port;
  EXPECT_FALSE(Button(CTestPage8::kRemoveGroupButton)->isEnabled());
  EXPECT_FALSE(Button(CTestPage8::kRemoveAllGroupsButton)->isEnabled());

  // The roles can be chosen afresh: a new group forms.
  ChooseGroup(kP4, kP3, kP2, kP1);
  // The text follows the roles and not the port numbers: port 4 sends to 2 and port 3 to 1.
  Button(CTestPage8::kAddGroupButton)->click();
  EXPECT_EQ(Items(List(CTestPage8::kGroupList)),
            QStringList{QStringLiteral("(1, 1, 4)->(1, 1, 2);(1, 1, 3)->(1, 1, 1)")});
}

TEST_F(TestPage8Fixture, RemoveAllEmptiesLoadedGroupsAndKeepsOtherPairs) {
  // As a loaded configuration leaves the page: two lines, four pairs, and
  // one pair of another line that stays.
  QListWidget* groups = List(CTestPage8::kGroupList);
  groups->addItem(kGroupLine);
  groups->addItem(QStringLiteral("(2, 1, 1)->(2, 1, 3);(2, 1, 2)->(2, 1, 4)"));
  // Naming std::pair in the first element is enough for the compiler to deduce the list's type;
  // the other braces convert to it. The fifth pair belongs to no group line.
  for (const auto& [s, d] : {std::pair{Endpoint(1, 1, 1), Endpoint(1, 1, 3)}, {Endpoint(1, 1, 2), Endpoint(1, 1, 4)},
                             {Endpoint(2, 1, 1), Endpoint(2, 1, 3)}, {Endpoint(2, 1, 2), Endpoint(2, 1, 4)},
                             {Endpoint(3, 1, 1), Endpoint(3, 1, 2)}}) {
    PortPairRecord pair;
    pair.source = s;
    pair.destination = d;
    Pairs().push_back(pair);
  }
  // Lines added directly bypass the add button, so the lock and the button states have to be
  // refreshed by hand. Without this the remove button would still be disabled, and click() on a
  // disabled button does nothing.
  page->UpdateGroupState();
  EXPECT_FALSE(List(CTestPage8::kTransmitter1List)->isEnabled());
  EXPECT_EQ(page->PairCount(), 4);
  Button(CTestPage8::kRemoveAllGroupsButton)->click();
  EXPECT_EQ(groups->count(), 0);
  ASSERT_EQ(Pairs().size(), 1u);
  EXPECT_EQ(Pairs()[0].source, Endpoint(3, 1, 1));
  // Two lines of four ports each return 8 entries to a role list that was empty before. The ports
  // of chassis 2 come back too, although the port table holds chassis 1 alone.
  EXPECT_EQ(Items(List(CTestPage8::kTransmitter1List)).size(), 8);
  EXPECT_FALSE(Button(CTestPage8::kRemoveAllGroupsButton)->isEnabled());
  EXPECT_TRUE(List(CTestPage8::kCongestedReceiverList)->isEnabled());
}

TEST_F(TestPage8Fixture, UnreadableTextsChangeNothingButTheirOwnLine) {
  // A role text that is no port address: ">" refuses the whole group.
  const QString bad = QStringLiteral("(1, 1, x)");
  Reserve({kP1, kP2, kP3, bad});
  ChooseGroup(kP1, kP2, kP3, bad);
  // Ports 1 and 3 would make a valid first pair, yet no record appears and port 1 stays unmarked:
  // nothing is half done.
  Button(CTestPage8::kAddGroupButton)->click();
  EXPECT_EQ(List(CTestPage8::kGroupList)->count(), 0);
  EXPECT_TRUE(Pairs().empty());
  EXPECT_FALSE(InPair(1));

  // A malformed group line is taken out; pairs, marks and roles stay.
  page->SetPairRecords(&records);
  QListWidget* groups = List(CTestPage8::kGroupList);
  PortPairRecord pair;
  pair.source = Endpoint(1, 1, 1);
  Pairs().push_back(pair);
  // The three lines fail in different places: the second half is missing, its arrow lacks the >,
  // or text follows the last bracket.
  for (const char* line : {"(1, 1, 1)->(1, 1, 3)", "(1, 1, 1)->(1, 1, 3);(1, 1, 2)-(1, 1, 4)",
                           "(1, 1, 1)->(1, 1, 3);(1, 1, 2)->(1, 1, 4)x"}) {
    groups->addItem(QString::fromLatin1(line));
    groups->setCurrentRow(0);
    // Enables the remove button for the line just added; the role texts are read afterwards so
    // that they show the click's effect alone.
    page->UpdateGroupState();
    const QStringList rolesBefore = Items(List(CTestPage8::kTransmitter2List));
    Button(CTestPage8::kRemoveGroupButton)->click();
    EXPECT_EQ(groups->count(), 0) << line;
    EXPECT_EQ(Pairs().size(), 1u) << line;
    EXPECT_EQ(Items(List(CTestPage8::kTransmitter2List)), rolesBefore) << line;
  }
}

TEST_F(TestPage8Fixture, APortOutsideThePortTableJoinsTheGroupUnmarked) {
  const QString far = QStringLiteral("(9, 9, 9)");
  Reserve({kP1, kP2, kP3, far});
  ChooseGroup(kP1, kP2, kP3, far);
  Button(CTestPage8::kAddGroupButton)->click();
  EXPECT_EQ(Items(List(CTestPage8::kGroupList)),
            QStringList{QStringLiteral("(1, 1, 1)->(1, 1, 3);(1, 1, 2)->(9, 9, 9)")});
  // Two pairs are made even though one end has no port record. The mark lives in that record, so
  // port 9 goes without it while port 1 is marked as usual.
  ASSERT_EQ(Pairs().size(), 2u);
  EXPECT_EQ(Pairs()[1].destination, Endpoint(9, 9, 9));
  EXPECT_TRUE(InPair(1));
}

TEST_F(TestPage8Fixture, WithoutRecordsTheGroupButtonsChangeNothing) {
  page->SetPairRecords(nullptr);
  Reserve({kP1, kP2, kP3, kP4});
  ChooseGroup(kP1, kP2, kP3, kP4);
  Button(CTestPage8::kAddGroupButton)->click();
  EXPECT_EQ(List(CTestPage8::kGroupList)->count(), 0);
  EXPECT_FALSE(InPair(1));
}

TEST(TestPage8Lines, SplitsAndJoinsGroupLines) {
  // The arguments come in line order, source and destination of one pair after the other, and text
  // behind an address is cut: the A and the xyz do not reach the line.
  EXPECT_EQ(CTestPage8::GroupLineText("(1, 1, 1) A", "(1, 1, 3)", "(1, 1, 2)", "(1, 1, 4)xyz"), kGroupLine);
  std::array<QString, 4> ports;
  ASSERT_TRUE(CTestPage8::SplitGroupLine(kGroupLine, ports));
  // Splitting returns role order instead, both transmitters and then both receivers, so ports 1,
  // 3, 2, 4 of the line come out as 1, 2, 3, 4.
  EXPECT_EQ(ports, (std::array<QString, 4>{kP1, kP2, kP3, kP4}));
  // A failed split must not touch its output. The array still holds the result of the good line,
  // so a partial write would show.
  const std::array<QString, 4> untouched = ports;
  for (const char* bad : {"", "(1, 1, 1)->(1, 1, 3)", "(1, 1, 1)(1, 1, 3);(1, 1, 2)->(1, 1, 4)"}) {
    EXPECT_FALSE(CTestPage8::SplitGroupLine(QString::fromLatin1(bad), ports)) << bad;
    EXPECT_EQ(ports, untouched) << bad;
  }
}

}  // namespace
