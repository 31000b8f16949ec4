// The reservation, remapping and Select Config dialogs against the chassis
// server simulator.
#include "chassis_fixture.h"
#include "custom_size_dialog.h"

#include <QRegularExpression>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace chassis_road_test;
using namespace std::chrono_literals;

namespace {

// Plays a user's way through the chassis dialogs with the server simulator behind them: Select
// Config leads to the reservation directly, or by way of remapping when a configured port is
// missing, and the reservation's OK locks the ports. The tests call the dialogs' handlers, then
// compare several views of the same choice: tree items, port table marks, lock masks, page lists,
// and the owners and requests the simulator recorded. Locks and notices arrive asynchronously, so
// steps that depend on them spin or wait first. Configuration files are built from one fitting
// example that each test bends in the place it is about.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = mainwindow_test::AddMainWindowApp();

constexpr int kTq881_2Group = 8;
constexpr int kTq891Group = 9;

using Masks = std::array<std::uint32_t, 4>;

// The flags are 0 or 1, so their sum is the number of ports marked in the table. Tests hold it
// against the dialog's own count to show that the two agree.
int Marked(const MainDialogRecords& r) {
  int n = 0;
  for (const ChassisPortRecord& p : r.PortTable) n += p.flags[PortFlag::SelectedInTree];
  return n;
}

TEST_F(ChassisRoad, ANewConfigurationOffersTheFreePortsOfKnownModels) {
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  EXPECT_TRUE(reserve_.isVisible());
  EXPECT_FALSE(select_.isVisible());
  // 24 normal ports less the one another client holds, and 7 lite ports.
  EXPECT_EQ(reserve_.PortItems().size(), 30u);
  // The tree shows 30 items but counts 23: the 7 lite ports are displayed without being offered
  // for selection.
  EXPECT_EQ(reserve_.Count(), 23);
  EXPECT_EQ(PortItem(4, 2), nullptr);
  EXPECT_EQ(CReServe::StateOf(PortItem(17, 1)), CReServe::kLite);
  EXPECT_EQ(reserve_.Tree()->topLevelItem(0)->child(0)->text(0), QStringLiteral("Chassis(1)"));
  // A second fill replaces the tree.
  reserve_.FillPortTree();
  EXPECT_EQ(reserve_.Tree()->topLevelItemCount(), 1);
  mainwindow_test::SaveScreenshot(reserve_, QStringLiteral("chassis_reservation"));
  select_.adjustSize();
  mainwindow_test::SaveScreenshot(select_, QStringLiteral("chassis_select_config"));
}

// Runs one chain of clicks in which each step starts from the state the step before left, so the
// steps cannot be reordered or dropped singly.
TEST_F(ChassisRoad, ClicksGroupsSelectAllAndClearAllKeepCountsMasksAndMarks) {
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  ReservationState& rs = reservationState();
  auto click = [&](int board, int port) { reserve_.OnPortClicked(PortItem(board, port)); };
  struct Step {
    const char* what;
    std::function<void()> act;
    int count;
    // Left empty where the step does not compare masks, as for the select-all step.
    std::optional<std::array<std::uint32_t, 4>> masks;
    std::vector<std::pair<int, bool>> groups;  // group box checked
  };
  // The masks follow bit (board - 2) * 8 + port - 1 across four 32-bit words. Port 10/1 is bit 64,
  // which is 0x1 in word 2; ports 11/1 and 11/2 are bits 72 and 73, which is 0x0300 in the same
  // word. A group box is checked as long as one of its ports is: after "one click less" 11/2 is
  // still selected, so the Tq891 box stays on.
  const Step steps[] = {
      {"check Tq881-2 port", [&] { click(10, 1); }, 1, Masks{0, 0, 0x1, 0}, {{kTq881_2Group, true}}},
      {"uncheck it", [&] { click(10, 1); }, 0, Masks{}, {{kTq881_2Group, false}}},
      {"lite port stays lite", [&] { click(12, 1); }, 0, Masks{}, {}},
      {"group Tq891 skips Tq891L", [&] { reserve_.OnGroupCheck(kTq891Group); }, 2, Masks{0, 0, 0x0300, 0},
       {{kTq891Group, true}}},
      {"group Tq891 again clears", [&] { reserve_.OnGroupCheck(kTq891Group); }, 0, Masks{},
       {{kTq891Group, false}}},
      {"select all", [&] { reserve_.OnSelectAll(); }, 23, std::nullopt,
       {{kTq891Group, true}}},
      {"one click less", [&] { click(11, 1); }, 22, std::nullopt,
       {{kTq891Group, true}}},
      {"clear all", [&] { reserve_.OnClearAll(); }, 0, Masks{}, {{kTq891Group, false}}},
  };
  for (const Step& s : steps) {
    s.act();
    // The same number has to show in the reservation state, in the count field and in the marks of
    // the port table, since each of them is kept separately.
    EXPECT_EQ(rs.selectedPortCount, s.count) << s.what;
    EXPECT_EQ(reserve_.findChild<QLineEdit*>(QStringLiteral("1123"))->text().toInt(), s.count) << s.what;
    EXPECT_EQ(Marked(records_), s.count) << s.what;
    for (auto [group, checked] : s.groups) EXPECT_EQ(reserve_.GroupCheck(group)->isChecked(), checked) << s.what;
    if (s.masks) {
      EXPECT_EQ(rs.masks.words, *s.masks) << s.what;
    }
  }
  // Checked at the very end, after the group and select-all steps have also passed over the lite
  // port.
  EXPECT_EQ(CReServe::StateOf(PortItem(12, 1)), CReServe::kLite);
}

TEST_F(ChassisRoad, BlockedPortsKeepTheirSignAndNoGroupTakesThem) {
  ChassisPortRecord& blocked = records_.PortTable[std::size_t(FindPort(records_.PortTable, 1, 7, 1))];
  // Set before Select Config's OK, because that is what brings up the reservation and its tree.
  blocked.flag = blocked.flag2 = 1;
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  EXPECT_EQ(CReServe::StateOf(PortItem(7, 1)), CReServe::kBlocked);
  reserve_.OnPortClicked(PortItem(7, 1));
  EXPECT_EQ(CReServe::StateOf(PortItem(7, 1)), CReServe::kBlocked);
  constexpr int kTq761Group = 5;
  reserve_.OnGroupCheck(kTq761Group);
  // The click on 7/1 added nothing, so these three are the group's other ports; the mask test
  // below shows that 7/1 is not among them.
  EXPECT_EQ(reservationState().selectedPortCount, 3);
  EXPECT_FALSE(reservationState().masks.Test(7, 1));
  reserve_.OnSelectAll();
  EXPECT_EQ(CReServe::StateOf(PortItem(7, 1)), CReServe::kBlocked);
  // One less than the 23 that select-all takes when no port is blocked.
  EXPECT_EQ(reservationState().selectedPortCount, 22);
}

TEST_F(ChassisRoad, OkLocksExactlyTheChosenPortsAndOffersThemToThePages) {
  ReservePorts({{2, 1}, {7, 2}});
  // The dialog closes only once the lock has gone through, so the owners are read after this wait
  // and not straight after OK.
  ASSERT_TRUE(Spin([&] { return !reserve_.isVisible(); }, 3000));
  EXPECT_EQ(sim_->Owner(1, 2, 1), client_);
  EXPECT_EQ(sim_->Owner(1, 7, 2), client_);
  int owned = 0;
  // Adds up ownership over every port of the model, so that a lock on a port nobody chose would
  // show as a count above 2.
  for (const auto& p : zysim::ProgramModelPorts()) owned += sim_->Owner(p.chassis, p.slot, p.port) == client_;
  EXPECT_EQ(owned, 2);
  const QStringList both = {QStringLiteral("(1, 2, 1)"), QStringLiteral("(1, 7, 2)")};
  // Pairs of page and control id. They sample trees and port lists on different pages, which all
  // have to be filled from the one reservation.
  for (auto [page, id] : std::vector<std::pair<int, int>>{{0, 1055}, {1, 1056}, {2, 1002}, {6, 1378}, {8, 1059}})
    EXPECT_EQ(Texts(page, id), both) << page << "/" << id;
  EXPECT_FALSE(appState().reserveFlags[ReserveSwitch::NoReservationYet]);
  EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ChassisRoad, WithoutLockNoticesTheLockTimesOutAndASecondOkDuplicatesNothing) {
  // Only the message for 7/2 is dropped, so one of the two chosen ports stays without its notice
  // while 2/1 is handled as usual.
  sim_->SetReplyPolicy(1, 7, 2, 0x001E, {.drop = true});
  ReservePorts({{2, 1}, {7, 2}});
  // The library's wait ends with 1, but the missing notice is no lock.
  EXPECT_TRUE(messages_.Saw(QStringLiteral("Lock Timeout! Please reclick 'OK' again")));
  EXPECT_TRUE(reserve_.isVisible());
  EXPECT_FALSE(reserve_.LockSucceeded());
  EXPECT_TRUE(reserve_.OkButton()->isEnabled());
  // An empty policy lets the notice through again, so the second OK can succeed with the same
  // selection.
  sim_->SetReplyPolicy(1, 7, 2, 0x001E, {});
  reserve_.OnOkButton();
  EXPECT_TRUE(reserve_.LockSucceeded());
  EXPECT_FALSE(reserve_.isVisible());
  // Two entries and not four: pressing OK a second time must not append the ports to the page
  // lists again.
  EXPECT_EQ(Texts(1, 1055), (QStringList{QStringLiteral("(1, 2, 1)"), QStringLiteral("(1, 7, 2)")}));
  EXPECT_EQ(Texts(0, 1056).size(), 2);
}

TEST_F(ChassisRoad, APortTakenJustBeforeOkGivesTheLockFailureThenTheTimeOut) {
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  // Both ports are chosen while they are still free. The notice that 2/2 has gone comes
  // afterwards, so the selection is already out of date when OK is pressed.
  reserve_.OnPortClicked(PortItem(2, 1));
  reserve_.OnPortClicked(PortItem(2, 2));
  // Another client takes 2/2; the server tells every client.
  sim_->SetOwner(1, 2, 2, 77);
  ASSERT_NO_FATAL_FAILURE(InjectLockNotice(2, 2, 77));
  // Gives the injected notice time to reach the client; without the pause OK could run before the
  // client knows of the new owner.
  WaitMilliseconds(200);
  const auto pressed = Clock::now();
  reserve_.OnOkButton();
  ASSERT_EQ(messages_.shown.size(), 2u);
  EXPECT_EQ(messages_.shown[0].text, Str(3267));
  EXPECT_TRUE(messages_.shown[0].onGuiThread);
  // 2.8 s, scaled by ORVIX_TIME_SCALE = 0.1.
  EXPECT_GE(messages_.shown[0].at - pressed, 280ms);
  EXPECT_EQ(messages_.shown[1].text, QStringLiteral("Lock Timeout! Please reclick 'OK' again"));
  // The simulator saw no lock request at all, not even for the free port 2/1: the refusal came
  // from what the client already knew.
  EXPECT_TRUE(LockRequests().empty());
}

// Shutdown is called while two workers are at different points of their work, since it has to end
// both kinds of wait.
TEST_F(ChassisRoad, ShutdownEndsAndJoinsTheLockWorkers) {
  // One refused lock (in its pause before the message), one waiting for
  // notices that never come.
  sim_->SetOwner(1, 2, 2, 77);
  ASSERT_NO_FATAL_FAILURE(InjectLockNotice(2, 2, 77));
  WaitMilliseconds(200);
  sim_->SetReplyPolicy(1, 3, 1, 0x001E, {.drop = true});
  chassis::ChassisLink& link = chassis::ChassisLink::Instance();
  LockPortMasks refused, silent;
  refused.Set(2, 2);
  silent.Set(3, 1);
  const auto first = link.StartLock(1, refused);
  // Waits until the refused lock has its result, so that Shutdown meets this worker in the pause
  // that follows and not at its start.
  ASSERT_TRUE(Spin([&] { return first->libraryResult.load() == 0; }, 2000));
  const auto second = link.StartLock(1, silent);
  link.Shutdown();
  // Read directly after Shutdown returns, with no spinning, so the workers must have ended by then
  // and not some time later.
  EXPECT_EQ(link.RunningWorkers(), 0);
  EXPECT_TRUE(first->finished);
  EXPECT_TRUE(second->finished);
  // A worker that is cut short reports itself finished, but must not pass for a lock that was
  // obtained.
  EXPECT_FALSE(second->succeeded);
}

TEST_F(ChassisRoad, DemoModeLocksNothingAndCancelEmptiesTheLists) {
  appState().modeText = QStringLiteral("DEMO");
  ReservePorts({{2, 1}, {3, 1}});
  EXPECT_FALSE(reserve_.isVisible());
  EXPECT_TRUE(LockRequests().empty());
  // The ports are offered to the pages although nothing was locked, and the flag for a missing
  // reservation stays set.
  EXPECT_EQ(Texts(7, 1055).size(), 2);
  EXPECT_TRUE(appState().reserveFlags[ReserveSwitch::NoReservationYet]);
  // OK has hidden the dialog, so it is shown again for Cancel to have something to close and lists
  // to empty.
  reserve_.show();
  reserve_.OnCancelButton();
  for (auto [page, id] : std::vector<std::pair<int, int>>{{1, 1055}, {2, 1000}, {6, 1378}, {8, 1135}, {7, 1056}})
    EXPECT_TRUE(Texts(page, id).isEmpty()) << page << "/" << id;
  EXPECT_EQ(Marked(records_), 0);
  EXPECT_FALSE(reserve_.isVisible());
}

TEST_F(ChassisRoad, ACancelledChoiceIsNotLockedWithTheNextOne) {
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  reserve_.OnPortClicked(PortItem(3, 1));
  reserve_.OnPortClicked(PortItem(3, 2));
  reserve_.OnCancelButton();
  ReservePorts({{2, 1}, {2, 2}});
  const auto requests = LockRequests();
  ASSERT_EQ(requests.size(), 1u);
  // 0x3 stands for 2/1 and 2/2 alone. Had the cancelled ports 3/1 and 3/2 survived, their bits 8
  // and 9 would make the word 0x303.
  EXPECT_EQ(requests[0].second, (Masks{0x3, 0, 0, 0}));
  EXPECT_EQ(sim_->Owner(1, 3, 1), 0);
}

TEST_F(ChassisRoad, FewerThanTwoPortsAreRefused) {
  // One port is just below the limit; the reservations of two ports in the other tests show the
  // smallest number that passes.
  ReservePorts({{2, 1}});
  EXPECT_TRUE(messages_.Saw(Str(3265)));
  EXPECT_TRUE(LockRequests().empty());
}

// ---------------------------------------------------------------------------
// Select Config and remapping

ConfigFile FittingConfig() {
  ConfigFile f;
  f.ports = {{2, 1, 'B'}, {2, 2, 'B'}, {7, 1, '4'}, {7, 2, '4'}};
  f.kindCounts = {{QStringLiteral("Port_100M_Fiber"), 2}, {QStringLiteral("Port_1G_Fiber"), 2}};
  f.pairs[TestTab::ErrorFiltering] = {QStringLiteral("(1, 2, 1)-->(1, 2, 2)")};
  f.pairs[TestTab::AddressLearning] = {QStringLiteral("(1, 7, 1)-->(1, 7, 2)")};
  f.monitors[0] = QStringLiteral("(1, 2, 2)");
  return f;
}

TEST_F(ChassisRoad, AFittingConfigurationIsApplied) {
  Open(WriteConfig(FittingConfig()));
  EXPECT_TRUE(messages_.shown.empty());
  EXPECT_TRUE(reserve_.isVisible());
  EXPECT_FALSE(remap_.isVisible());
  EXPECT_EQ(appState().dutName, QStringLiteral("Switch-7"));
  // Only the four ports of the file are listed, where a new configuration offers 30 items.
  EXPECT_EQ(reserve_.PortItems().size(), 4u);
  for (QTreeWidgetItem* item : reserve_.PortItems()) EXPECT_EQ(CReServe::StateOf(item), CReServe::kChecked);
  // Ports 2/1 and 2/2 are bits 0 and 1 of word 0; 7/1 and 7/2 are bits 40 and 41, which is 0x0300
  // in word 1.
  EXPECT_EQ(reservationState().masks.words, (std::array<std::uint32_t, 4>{0x3, 0x0300, 0, 0}));
  EXPECT_EQ(Texts(1, 1057), QStringList{QStringLiteral("(1, 2, 1)-->(1, 2, 2)")});
  EXPECT_EQ(qobject_cast<QComboBox*>(PageControlWidget(host_, 3, 1036))->currentText(), QStringLiteral("(1, 2, 2)"));
  EXPECT_EQ(reservationState().alMonitorText, QStringLiteral("(1, 2, 2)"));
  // The pair has to arrive twice: as a line on the page, checked above, and as a record in the
  // list kept for that test.
  EXPECT_EQ(records_.TestPairLists[TestTab::ErrorFiltering].size(), 1u);
  EXPECT_EQ(records_.MonitorPortLists[0].size(), 1u);
  EXPECT_EQ(appState().usedPortCount[3], 2);
  // A loaded port cannot be deselected.
  reserve_.OnPortClicked(PortItem(2, 1));
  EXPECT_TRUE(messages_.Saw(QStringLiteral("This Port must be selected!")));
  // The click is answered with a message and the mask still holds both ports of board 2.
  EXPECT_EQ(reservationState().masks.words[0], 0x3u);
}

TEST_F(ChassisRoad, ShortKindsMissingAndMalformedFilesGetTheirMessages) {
  ConfigFile shortKinds = FittingConfig();
  shortKinds.kindCounts = {{QStringLiteral("Port_100M_Fiber"), 9}, {QStringLiteral("Port_10G_891"), 7}};
  Open(WriteConfig(shortKinds));
  ASSERT_EQ(messages_.shown.size(), 1u);
  // Two kinds fall short, yet there is a single message box: the texts for both are joined in it.
  EXPECT_EQ(messages_.shown[0].text, Str(3272) + Str(3274));
  // A refused file must not leave its counts behind, so all seven entries are back at zero.
  EXPECT_EQ(appState().usedPortCount, (std::array<std::int32_t, 7>{}));
  EXPECT_FALSE(reserve_.isVisible());

  ConfigFile tooMany = FittingConfig();
  // Adds 30 entries to the four that fit, all naming the same port, so the file lists 34 ports.
  for (int i = 0; i < 30; ++i) tooMany.ports.push_back({9, 1, 'X'});
  Open(WriteConfig(tooMany));
  EXPECT_EQ(messages_.shown.back().text, Str(3268));

  Open(dir_.filePath(QStringLiteral("absent.xml")));
  EXPECT_TRUE(messages_.shown.back().text.contains(QStringLiteral("Can't find the config file")));
  const QString broken = dir_.filePath(QStringLiteral("broken.xml"));
  QFile out(broken);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // Breaks off inside a closing tag, which makes the XML itself unreadable. The test below makes
  // sure that the text about missing chassis ports is not added in this case.
  out.write("<?xml version=\"1.0\"?><Orvix-2889><Port_Number>2</Port_Nu");
  out.close();
  Open(broken);
  EXPECT_TRUE(messages_.shown.back().text.contains(QStringLiteral("This config file is not well formed")));
  EXPECT_FALSE(messages_.shown.back().text.contains(QStringLiteral("chassis ports")));
  EXPECT_FALSE(reserve_.isVisible());
  EXPECT_FALSE(remap_.isVisible());
}

// Ends the test program with a message, instead of letting it hang, when
// `body` has not returned within `limit`.
void ReturnsWithin(std::chrono::seconds limit, const char* what, const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate covers a `body` that returns before this thread begins to wait, as well as
    // wake-ups without a notification.
    if (!returned.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(limit.count()));
      std::abort();
    }
  });
  body();
  {
    // `done` is set under the mutex so that the change cannot fall between the watchdog's look at
    // it and its wait, where the notification would be lost.
    const std::lock_guard lock(mutex);
    done = true;
  }
  returned.notify_one();
  // The watchdog uses the locals of this function by reference, so it has to end before they go
  // out of scope.
  watchdog.join();
}

// `text` with the element `name` moved to be the root's first child, and
// its value replaced by `value` when one is given.
QString MovedFirst(QString text, const QString& name, const QString& value = QString()) {
  // Matches an element that holds only text and ends its line with CR LF. An element with children
  // does not match, because the value may not contain '<'.
  const QRegularExpression element(QStringLiteral("<%1>([^<]*)</%1>\r\n").arg(name));
  const QRegularExpressionMatch m = element.match(text);
  EXPECT_TRUE(m.hasMatch()) << name.toStdString();
  text.remove(m.capturedStart(), m.capturedLength());
  const QString root = QStringLiteral("<Orvix-2889>\r\n");
  // The position is looked up after the removal, since taking the element out may shift the text.
  // A null `value` keeps the element's own text, while an empty but non-null one would replace it.
  text.insert(text.indexOf(root) + root.size(),
              QStringLiteral("<%1>%2</%1>\r\n").arg(name, value.isNull() ? m.captured(1) : value));
  return text;
}

// The counts are checked wherever they stand among the root's elements, and
// a count far beyond the chassis is refused at once.
TEST_F(ChassisRoad, CountsAreCheckedInAnyElementOrder) {
  struct Case {
    const char* name;
    const char* element;
    const char* value;  // nullptr: the file's own
    QString message;    // empty: applied
  };
  // The huge value is just under 10^18: too large for 32 bits, but it fits in 64. It can therefore
  // be read as a number, and has to be refused for its size.
  const Case cases[] = {
      {"huge port number first", "Port_Number", "999999999999999999", Str(3268)},
      {"port number first", "Port_Number", nullptr, QString()},
      {"huge kind count first", "Port_100M_Fiber", "999999999999999999", Str(3272)},
      {"sections first", "Error_Filtering", nullptr, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.shown.clear();
    const QString text = FittingConfig().Text();
    QString moved;
    if (QString::fromLatin1(c.element) == QStringLiteral("Error_Filtering")) {
      // A whole section ahead of the counts.
      const QString section = text.mid(text.indexOf(QStringLiteral("<Error_Filtering>")));
      // The 20 is the length of the closing tag, 18 characters, and its CR LF, so the whole
      // section moves with its line end.
      const QString block = section.left(section.indexOf(QStringLiteral("</Error_Filtering>\r\n")) + 20);
      moved = QString(text).remove(block);
      moved.insert(moved.indexOf(QStringLiteral("<DUT_NAME>")), block);
    } else {
      moved = MovedFirst(text, QString::fromLatin1(c.element), c.value ? QString::fromLatin1(c.value) : QString());
    }
    // The running number gives each case a file of its own, so no case reads what another one
    // wrote.
    const QString path = dir_.filePath(QStringLiteral("reordered_%1.xml").arg(++files_));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(moved.toUtf8());
    out.close();
    // A count that was worked through one by one would keep this call busy practically without
    // end; the limit turns that into a failure that names the step.
    ReturnsWithin(std::chrono::seconds(20), "Select Config", [&] { Open(path); });
    if (c.message.isEmpty()) {
      EXPECT_TRUE(messages_.shown.empty());
      EXPECT_TRUE(reserve_.isVisible());
      EXPECT_EQ(reserve_.PortItems().size(), 4u);
      EXPECT_EQ(records_.TestPairLists[TestTab::ErrorFiltering].size(), 1u);
      // Closes the reservation so that the next case begins with no dialog open, which the refused
      // cases check for.
      reserve_.OnCancelButton();
    } else {
      ASSERT_EQ(messages_.shown.size(), 1u);
      EXPECT_EQ(messages_.shown[0].text, c.message);
      EXPECT_FALSE(reserve_.isVisible());
      EXPECT_FALSE(remap_.isVisible());
    }
  }
}

// A well-formed file that is no chassis configuration (a plain saved
// configuration) is refused with the not-well-formed message, followed by
// what it lacks; nothing opens.
TEST_F(ChassisRoad, AFileThatIsNoChassisConfigurationIsRefused) {
  const QString path = dir_.filePath(QStringLiteral("plain.xml"));
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The root element is the one a chassis configuration has, and the XML is well formed. Only the
  // port list and the counts are absent, so the refusal has to come from the content.
  out.write("<?xml version=\"1.0\"?>\r\n<Orvix-2889><Port_Setup><Base_MAC_Address>02-5E-C1-21-00-00"
            "</Base_MAC_Address></Port_Setup><Test_Config><Test_port_pairs>A->B</Test_port_pairs>"
            "</Test_Config></Orvix-2889>\r\n");
  out.close();
  Open(path);
  // The heading, the path, what is lacking and the advice all have to stand in one message box.
  ASSERT_EQ(messages_.shown.size(), 1u);
  const QString& text = messages_.shown[0].text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("\r\n--> This config file is not well formed !\r\n\"%1\"").arg(path)))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("names no chassis ports"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Create a New Configuration"))) << text.toStdString();
  EXPECT_FALSE(reserve_.isVisible());
  EXPECT_FALSE(remap_.isVisible());
}

TEST_F(ChassisRoad, OneMissingPortOpensRemapping) {
  ConfigFile f = FittingConfig();
  f.ports[3] = {13, 1, '4'};  // board 13 holds a Tq761L
  // The pair is changed along with the port, so that the file stays consistent in itself and only
  // the chassis disagrees with it.
  f.pairs[TestTab::AddressLearning] = {QStringLiteral("(1, 7, 1)-->(1, 13, 1)")};
  Open(WriteConfig(f));
  EXPECT_TRUE(remap_.isVisible());
  EXPECT_FALSE(reserve_.isVisible());
  // The three ports that the chassis does have are not put up for remapping.
  ASSERT_EQ(records_.PortsToRemap.size(), 1u);
  EXPECT_EQ(records_.PortsToRemap[0].board, 13);
  remap_.OnYes();
  ASSERT_EQ(remap_.ResultList()->count(), 1);
  mainwindow_test::SaveScreenshot(remap_, QStringLiteral("chassis_remapping"));
}

// Its text sends the user Back to Select Config: Back and OK show Select
// Config again, from which another choice goes on as the first would.
TEST_F(ChassisRoad, RemappingBackAndOkGoBackToSelectConfig) {
  ConfigFile f = FittingConfig();
  f.ports[3] = {13, 1, '4'};  // board 13 holds a Tq761L
  Open(WriteConfig(f));
  ASSERT_TRUE(remap_.isVisible());
  EXPECT_FALSE(select_.isVisible());
  // A mapping is made first, so that going back also has a result to give up.
  remap_.OnYes();
  remap_.OnBack();
  remap_.OnOkButton();
  EXPECT_FALSE(remap_.isVisible());
  EXPECT_TRUE(select_.isVisible()) << "nothing brings Select Config back";
  EXPECT_FALSE(reserve_.isVisible());
  // The flag must not outlive the file that was turned down, or the following choice would be
  // taken for a loaded configuration.
  EXPECT_FALSE(appState().reserveFlags[ReserveSwitch::ExistingConfigLoaded]);
  // The same file again opens the remapping again; a new configuration
  // then offers the ports.
  Open(WriteConfig(f));
  ASSERT_TRUE(remap_.isVisible());
  EXPECT_FALSE(select_.isVisible());
  remap_.OnOkButton();
  ASSERT_TRUE(select_.isVisible());
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  EXPECT_FALSE(select_.isVisible());
  EXPECT_TRUE(reserve_.isVisible());
  EXPECT_NE(PortItem(7, 1), nullptr);
}

// A file turned down leaves nothing behind: neither its tester and DUT
// names (the Reserved Page of the new configuration that follows offers the
// names from before, and its OK keeps them), nor its base MAC address, test
// settings, ports, pairs or monitor ports; and the remapping's marks go.
// Taken after remapping, the same file brings all of them.
TEST_F(ChassisRoad, AFileTurnedDownAtRemappingLeavesNothingBehind) {
  ReadTestSettings();
  QStringList baseMacs;
  // Collects each address handed over, so the test sees both whether it was applied and how often.
  context_.applyBaseMac = [&baseMacs](const QString& mac) { baseMacs << mac; };
  ConfigFile f = FittingConfig();
  f.ports[3] = {13, 1, '4'};  // board 13 holds a Tq761L: remapping
  f.settings = QStringLiteral(
      "<Test_Config><Test_port_pairs>B->A</Test_port_pairs>"
      "<Forwarding_Test><Enable_Forwarding_Test>0</Enable_Forwarding_Test></Forwarding_Test>"
      "<Congestion_Control_Test><Enable_Congestion_Control_Test>1</Enable_Congestion_Control_Test>"
      "</Congestion_Control_Test></Test_Config>");
  const QString path = WriteConfig(f);
  const QString tester = appState().testerName, dut = appState().dutName;
  // The starting names must differ from the file's "Bench-2" and "Switch-7"; otherwise the later
  // comparison could not tell whether the file's names were taken over.
  ASSERT_EQ(tester, QStringLiteral("NewTester"));
  ASSERT_EQ(dut, QStringLiteral("New_DUT_Device"));
  const bool forwardingBefore = appState().testEnabled[TestPage::Forwarding];
  const int directionBefore = appState().direction.load();

  Open(path);
  ASSERT_TRUE(remap_.isVisible());
  remap_.OnYes();  // the automatic mapping marks a candidate as taken
  remap_.OnBack();
  remap_.OnOkButton();
  ASSERT_TRUE(select_.isVisible());
  // Used twice, after Back and again after a new reservation, because something left over from the
  // file might only come out when the next OK writes the names and lists.
  auto nothingOfTheFile = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(appState().testerName, tester);
    EXPECT_EQ(appState().dutName, dut);
    EXPECT_TRUE(baseMacs.isEmpty()) << baseMacs.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(appState().direction.load(), directionBefore);
    EXPECT_EQ(appState().testEnabled[TestPage::Forwarding], forwardingBefore);
    EXPECT_EQ(NavCheck(3021), Qt::Unchecked) << "the file's enable marks reached the tree";
    EXPECT_TRUE(settingsLog_.isEmpty()) << settingsLog_.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(records_.ConfiguredPorts.empty());
    EXPECT_TRUE(records_.PortsToRemap.empty());
    for (const auto& pairs : records_.LoadedPairLists) EXPECT_TRUE(pairs.empty());
    for (const auto& monitors : reservationState().loadedMonitorPorts) EXPECT_TRUE(monitors.empty());
    // Covers the mark the automatic mapping put on its candidate; left in place, it would make a
    // free port look taken in a later remapping.
    for (const ChassisPortRecord& r : records_.PortTable) EXPECT_EQ(r.flags[PortFlag::Mapped], 0);
    EXPECT_TRUE(Texts(1, 1057).isEmpty());
  };
  nothingOfTheFile("after Back");

  // Goes on with a new configuration in the same session, where the reservation page should offer
  // the earlier names.
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  ASSERT_TRUE(reserve_.isVisible());
  EXPECT_EQ(FindControlIn(&reserve_, CReServe::kTesterName)->property("text").toString(), tester);
  EXPECT_EQ(FindControlIn(&reserve_, CReServe::kDutName)->property("text").toString(), dut);
  reserve_.OnPortClicked(PortItem(2, 1));
  reserve_.OnPortClicked(PortItem(2, 2));
  reserve_.OnOkButton();
  ASSERT_FALSE(reserve_.isVisible()) << "not locked";
  nothingOfTheFile("after the new configuration's reservation");

  // The same file, taken this time.
  Open(path);
  ASSERT_TRUE(remap_.isVisible());
  remap_.OnYes();
  remap_.OnOkButton();
  ASSERT_TRUE(reserve_.isVisible());
  EXPECT_EQ(appState().testerName, QStringLiteral("Bench-2"));
  EXPECT_EQ(appState().dutName, QStringLiteral("Switch-7"));
  EXPECT_EQ(FindControlIn(&reserve_, CReServe::kTesterName)->property("text").toString(), QStringLiteral("Bench-2"));
  // One entry although the file was opened twice: the address is handed over when the
  // configuration is accepted, not when the file is read.
  EXPECT_EQ(baseMacs, QStringList{QStringLiteral("02-5E-C1-21-00-00")});
  // The file says "B->A", which is stored as 1; "A->B" is stored as 0.
  EXPECT_EQ(appState().direction.load(), 1);
  EXPECT_FALSE(appState().testEnabled[TestPage::Forwarding]);
  EXPECT_EQ(NavCheck(3021), Qt::Checked);
}

TEST_F(ChassisRoad, RemappingMovesMissingPortsByMediaClassRewritesThePairsAndLocksThem) {
  ConfigFile f;
  // Two Tq761 ports the chassis lacks, two that it has.
  f.ports = {{7, 1, '4'}, {7, 2, '4'}, {13, 1, '4'}, {14, 1, '4'}};
  f.kindCounts = {{QStringLiteral("Port_1G_Fiber"), 4}};
  // One line may hold several pairs separated by ';'. Two lines of two pairs each make the four
  // records checked after the remapping.
  f.pairs[TestTab::CongestionControl] = {QStringLiteral("(1, 7, 1)->(1, 13, 1);(1, 7, 2)->(1, 14, 1)"),
                                         QStringLiteral("(1, 13, 1)->(1, 7, 1);(1, 14, 1)->(1, 7, 2)")};
  f.pairs[TestTab::ErrorFiltering] = {QStringLiteral("(1, 13, 1)-->(1, 7, 1)")};
  Open(WriteConfig(f));
  ASSERT_TRUE(remap_.isVisible());
  remap_.OnYes();
  // The first two free class-1 ports in table order: the Tq751's fibre ports.
  EXPECT_EQ(ControlTexts(remap_.ResultList()),
            (QStringList{QStringLiteral("(1,13,1)->(1,6,3)"), QStringLiteral("(1,14,1)->(1,6,4)")}));
  // By hand: the candidates of a port are the free ports of its class.
  remap_.ModeCombo()->setCurrentIndex(1);
  EXPECT_EQ(remap_.ResultList()->count(), 0);
  EXPECT_EQ(records_.PortTable[std::size_t(FindPort(records_.PortTable, 1, 6, 3))].flags[PortFlag::Mapped], 0);
  remap_.RemapList()->setCurrentRow(0);
  // Ports 7/1 and 7/2 are left out because the configuration already uses them; the other two of
  // board 7 are free.
  EXPECT_EQ(ControlTexts(remap_.CandidateList()),
            (QStringList{QStringLiteral("(1,6,3)"), QStringLiteral("(1,6,4)"), QStringLiteral("(1,7,3)"),
                         QStringLiteral("(1,7,4)")}));
  // Maps the first missing port to the third candidate, 7/3, and then takes that back. Both
  // missing ports are then waiting again, hence the count of 2.
  remap_.CandidateList()->setCurrentRow(2);
  remap_.OnMapPort();
  remap_.ResultList()->setCurrentRow(0);
  remap_.OnUnmapPort();
  EXPECT_EQ(remap_.RemapList()->count(), 2);
  // Going back to the automatic mode maps anew, so the final result is the 6/3 and 6/4 seen at
  // first and not the choice made by hand.
  remap_.ModeCombo()->setCurrentIndex(0);
  remap_.OnOkButton();
  EXPECT_FALSE(remap_.isVisible());
  ASSERT_TRUE(reserve_.isVisible());
  // Each mention of 13/1 becomes 6/3 and each of 14/1 becomes 6/4, on either side of the arrow,
  // while 7/1 and 7/2 stay as they were.
  EXPECT_EQ(Texts(8, 1057), (QStringList{QStringLiteral("(1, 7, 1)->(1, 6, 3);(1, 7, 2)->(1, 6, 4)"),
                                         QStringLiteral("(1, 6, 3)->(1, 7, 1);(1, 6, 4)->(1, 7, 2)")}));
  EXPECT_EQ(records_.TestPairLists[TestTab::CongestionControl].size(), 4u);
  EXPECT_EQ(Texts(1, 1057), QStringList{QStringLiteral("(1, 6, 3)-->(1, 7, 1)")});
  // The new ports take their own module code.
  EXPECT_EQ(records_.ReservationTreePorts[2].typeCode, '6');
  reserve_.OnOkButton();
  EXPECT_FALSE(reserve_.isVisible());
  // The lock goes to the replacement ports together with the two that were there from the start.
  for (auto [board, port] : std::vector<std::pair<int, int>>{{6, 3}, {6, 4}, {7, 1}, {7, 2}})
    EXPECT_EQ(sim_->Owner(1, std::uint8_t(board), std::uint8_t(port)), client_) << board << "/" << port;
}

TEST_F(ChassisRoad, ALitePortGetsNoCandidate) {
  ConfigFile f = FittingConfig();
  f.ports[3] = {16, 2, '9'};  // a Tq751L where the chassis has none
  Open(WriteConfig(f));
  ASSERT_TRUE(remap_.isVisible());
  remap_.OnYes();
  // The automatic mapping finds nothing, and the list for mapping by hand is empty as well, so a
  // lite port cannot be given a substitute in either mode.
  EXPECT_EQ(remap_.ResultList()->count(), 0);
  remap_.ModeCombo()->setCurrentIndex(1);
  remap_.RemapList()->setCurrentRow(0);
  EXPECT_EQ(remap_.CandidateList()->count(), 0);
  remap_.OnOkButton();
  EXPECT_TRUE(messages_.Saw(QStringLiteral("There are(is) still some/one Port(s) need to remapping")));
  // OK is refused as long as a port has no substitute, and the dialog stays open.
  EXPECT_TRUE(remap_.isVisible());
}

TEST_F(ChassisRoad, ASecondSelectionUnlocksExactlyTheEarlierPorts) {
  ReservePorts({{2, 1}, {17, 2}, {11, 2}});
  ASSERT_EQ(sim_->Owner(1, 11, 2), client_);
  // Board 17 port 2 is a lite port: never offered, never locked.
  EXPECT_EQ(sim_->Owner(1, 17, 2), 0);
  select_.CreateRadio()->setChecked(true);
  select_.OnOK();
  // The selection is cleared at once, but the server is told to give the ports up in the
  // background, hence the wait that follows.
  EXPECT_EQ(reservationState().masks.words, (std::array<std::uint32_t, 4>{}));
  ASSERT_TRUE(Spin([&] { return sim_->Owner(1, 2, 1) == 0 && sim_->Owner(1, 11, 2) == 0; }, 3000));
  const auto requests = LockRequests();
  ASSERT_EQ(requests.size(), 2u);
  // The first value is 0 for the request that unlocks. Its masks must equal those of the lock, so
  // that exactly the earlier ports are given back.
  EXPECT_EQ(requests[1].first, 0);
  EXPECT_EQ(requests[1].second, requests[0].second);
  // Port 2/1 is bit 0 of word 0 and 11/2 is bit 73, which is 0x0200 in word 2. Word 3 is zero, so
  // the lite port on board 17 was not asked for.
  EXPECT_EQ(requests[0].second, (std::array<std::uint32_t, 4>{0x1, 0, 0x0200, 0}));
}

// How an opened configuration's traffic pattern shows the Forwarding pairs
// (pair lines or checked tree ports, wherever "Select_Tx_Mode" stands in its
// section), and how Broadcast Forwarding and Broadcast Latency always show
// theirs as checked tree ports.
TEST_F(ChassisRoad, TheTrafficPatternDecidesHowForwardingPairsShow) {
  ReadTestSettings();
  const QString p21 = QStringLiteral("(1, 2, 1)"), p22 = QStringLiteral("(1, 2, 2)");
  const QString p71 = QStringLiteral("(1, 7, 1)"), p72 = QStringLiteral("(1, 7, 2)");
  const QStringList pairLines = {p21 + QStringLiteral("-->") + p71, p22 + QStringLiteral("-->") + p72};
  struct Case {
    const char* mode;
    bool first;  // "Select_Tx_Mode" before the section's other elements
    int index;
    QStringList lines, mesh, sources, destinations;
  };
  // Each row fills only the view that its pattern uses: pair lines, one tree for the mesh, or a
  // source and a destination tree. "Partially Meshed" and "Star" both lead to index 2 and show the
  // same ports.
  const Case cases[] = {
      {"Pair", false, 0, pairLines, {}, {}, {}},
      {"Fully Meshed", true, 1, {}, {p21, p22, p71, p72}, {}, {}},
      {"Partially Meshed", false, 2, {}, {}, {p21, p22}, {p71, p72}},
      {"Star", true, 2, {}, {}, {p21, p22}, {p71, p72}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ConfigFile f = FittingConfig();
    f.pairs[TestTab::Forwarding] = pairLines;
    f.pairs[TestTab::BroadcastForwarding] = {pairLines[0]};
    // One source with two destinations. Broadcast Latency shows the source in a combo box and the
    // destinations as checked tree ports.
    f.pairs[TestTab::BroadcastLatency] = {p22 + QStringLiteral("-->") + p71, p22 + QStringLiteral("-->") + p72};
    const QString mode = QStringLiteral("<Select_Tx_Mode>%1</Select_Tx_Mode>").arg(QString::fromLatin1(c.mode));
    // The mode goes either before or after the other elements, and the duration is checked in both
    // positions, so neither may depend on the other having been read.
    f.settings = QStringLiteral("<Test_Config><Forwarding_Test>%1<Enable_Forwarding_Test>1</Enable_Forwarding_Test>"
                                "<Duration>7</Duration>%2</Forwarding_Test></Test_Config>")
                     .arg(c.first ? mode : QString(), c.first ? QString() : mode);
    Open(WriteConfig(f));
    ASSERT_TRUE(reserve_.isVisible());
    EXPECT_EQ(qobject_cast<QComboBox*>(PageControlWidget(host_, 2, 1041))->currentIndex(), c.index);
    EXPECT_EQ(qobject_cast<QLineEdit*>(PageControlWidget(host_, 2, 1013))->text(), QStringLiteral("7"));
    EXPECT_EQ(NavCheck(3015), Qt::Checked);
    EXPECT_EQ(Texts(2, 1057), c.lines);
    EXPECT_EQ(CheckedTreeTexts(PageControlWidget(host_, 2, 1002)), c.mesh);
    EXPECT_EQ(CheckedTreeTexts(PageControlWidget(host_, 2, 1000)), c.sources);
    EXPECT_EQ(CheckedTreeTexts(PageControlWidget(host_, 2, 1102)), c.destinations);
    // Every tree offers the pairs' ports, each once.
    EXPECT_EQ(Texts(2, 1002), (QStringList{p21, p22, p71, p72}));
    // The pattern changes only how the pairs are displayed; the records behind them are two in
    // each case.
    EXPECT_EQ(records_.TestPairLists[TestTab::Forwarding].size(), 2u);

    EXPECT_EQ(CheckedTreeTexts(PageControlWidget(host_, 5, 1000)), QStringList{p21});
    EXPECT_EQ(CheckedTreeTexts(PageControlWidget(host_, 5, 1102)), QStringList{p71});
    EXPECT_EQ(CheckedTreeTexts(PageControlWidget(host_, 6, 1102)), (QStringList{p71, p72}));
    EXPECT_EQ(qobject_cast<QComboBox*>(PageControlWidget(host_, 6, 1378))->currentText(), p22);
    for (int page : {5, 6}) EXPECT_TRUE(Texts(page, 1057).isEmpty()) << page;
    // Cancelled: the next open starts from empty pages and keeps no pair of this one.
    reserve_.OnCancelButton();
  }
}

// The Congestion Control settings, the enable marks and the frame setup of
// an opened configuration reach the pages.
TEST_F(ChassisRoad, AnOpenedConfigurationCarriesItsCongestionControlSettings) {
  // Run before the file is opened, so that what the pages show afterwards can be compared with
  // what the file sets.
  ReadTestSettings();
  ConfigFile f = FittingConfig();
  f.settings = QStringLiteral(
      "<Test_Config><Test_port_pairs>A->B</Test_port_pairs>"
      "<Forwarding_Test><Enable_Forwarding_Test>0</Enable_Forwarding_Test></Forwarding_Test>"
      "<Address_Caching_Test><Enable_Address_Caching_Test>1</Enable_Address_Caching_Test></Address_Caching_Test>"
      "<Congestion_Control_Test><Enable_Congestion_Control_Test>1</Enable_Congestion_Control_Test>"
      "<Duration>9</Duration><Number_Of_Trials>4</Number_Of_Trials><Wait_for_Read_Counter>2</Wait_for_Read_Counter>"
      "<Start_Size>128</Start_Size><Stop_Size>512</Stop_Size><Step_Size>128</Step_Size>"
      "<Enable_Custom>1</Enable_Custom><Custom_Count>2</Custom_Count><CustomSize_1>100</CustomSize_1>"
      "<CustomSize_2>1000</CustomSize_2><Load_Start>20</Load_Start><Load_Stop>80</Load_Stop><Load_Step>20</Load_Step>"
      "</Congestion_Control_Test></Test_Config>"
      "<Frame_Setup><Protocol_Type>None-0xFFFF</Protocol_Type></Frame_Setup>");
  Open(WriteConfig(f));
  ASSERT_TRUE(reserve_.isVisible());
  auto text = [&](int id) { return qobject_cast<QLineEdit*>(PageControlWidget(host_, 8, id))->text(); };
  // Control ids with the text expected in them. Most values differ from one another, so a value
  // put into the wrong field is likely to show.
  const std::pair<int, const char*> edits[] = {{1013, "9"},   {1015, "4"},  {1036, "2"},  {1016, "128"},
                                               {1017, "512"}, {1018, "128"}, {1025, "20"}, {1029, "80"},
                                               {1030, "20"}};
  for (auto [id, value] : edits) EXPECT_EQ(text(id), QString::fromLatin1(value)) << id;
  EXPECT_TRUE(qobject_cast<QCheckBox*>(PageControlWidget(host_, 8, 1022))->isChecked());
  // Custom_Count is 2 in the file, and both sizes have to reach the custom size dialog in their
  // order.
  EXPECT_EQ(host_.m_page8.CustomSize()->Sizes(), (QStringList{QStringLiteral("100"), QStringLiteral("1000")}));
  EXPECT_TRUE(appState().testEnabled[TestPage::CongestionControl]);
  EXPECT_EQ(NavCheck(3021), Qt::Checked);
  EXPECT_EQ(NavCheck(3020), Qt::Checked);
  // The file turns this test off explicitly with 0, while the two marks above come from tests set
  // to 1.
  EXPECT_EQ(NavCheck(3015), Qt::Unchecked);
  EXPECT_FALSE(appState().testEnabled[TestPage::Forwarding]);
  EXPECT_EQ(qobject_cast<QComboBox*>(FindControlIn(&frameSetup_, 1037))->currentIndex(), 0);
  EXPECT_EQ(appState().direction.load(), 0);
}

}  // namespace
