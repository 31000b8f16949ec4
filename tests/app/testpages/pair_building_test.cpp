// Port texts, pair lists and the Reserve rules of the Forwarding, Broadcast
// Forwarding and Broadcast Latency tests, on plain contents.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "pair_building.h"
#include "port_address.h"

namespace {

// ---------------------------------------------------------------------------
// Fixtures

PairEndpoint At(std::uint8_t board, std::uint8_t port, std::uint16_t chassis = 1) {
  // The chassis is the last parameter but the first field, so At(3, 1) is the port written "(1, 3,
  // 1)". Its default of 1 lets the tables below name a port by board and port number alone.
  return {chassis, board, port};
}

// The text comes from PortAddressText itself, so expectations built with it follow whatever format
// that function gives. The literal form is pinned separately in TextsAndPairLinesRoundTrip.
QString Text(std::uint8_t board, std::uint8_t port) { return PortAddressText(At(board, port)); }

// Builds a port table record on chassis 1, the default of At, so that the ID fields and portText
// name the same port. The type code is stored as its character code; the default '5' counts as
// Copper1G.
ChassisPortRecord Entry(std::uint8_t board, std::uint8_t port, char typeCode = '5') {
  ChassisPortRecord r;
  r.Chassis_ID = 1;
  r.Board_ID = board;
  r.Port_ID = port;
  r.Cardtype = static_cast<std::uint8_t>(typeCode);
  r.portText = Text(board, port);
  return r;
}

// The order of the items is kept and matters: in the Reserve tests the position of an item in the
// tree decides which block of stream numbers it gets.
PortTree Tree(std::initializer_list<std::pair<PairEndpoint, bool>> items) {
  PortTree tree;
  for (const auto& [port, checked] : items) tree.push_back({PortAddressText(port), checked});
  return tree;
}

// The numbering fields of one record, in the order of the tables below.
struct Expected {
  // The tables follow one rule: base is 64 * position + 1, with the position of the destination in
  // its tree counted from 0, and stream is 64 * position + group. Group 2 sending to position 2
  // thus has base 129 and stream 130. The indexes run inside one group, and nextIndex of its last
  // record returns to 0.
  PairEndpoint source, destination;
  int stream, base, thisIndex, nextIndex, endIndex, division, group, groupTotal, groupIndex,
      biDirect;
  // The two trailing fields default to 0, so the tables of the Forwarding tests can leave them out
  // and still check that these records carry no receiver count and no entry index.
  int receivers = 0;
  int entry = 0;
};

void ExpectRecords(const std::vector<PortPairRecord>& got, const std::vector<Expected>& want) {
  // A different size leaves this helper at once, because the loop indexes both lists by the size
  // of `want`. It ends only the helper, so the calling test goes on with its own checks.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i);
    const PortPairRecord& r = got[i];
    const Expected& e = want[i];
    EXPECT_TRUE(r.source == e.source);
    EXPECT_TRUE(r.destination == e.destination);
    EXPECT_EQ(r.StreamID, e.stream);
    EXPECT_EQ(r.streamBase, e.base);
    EXPECT_EQ(r.ThisIndex, e.thisIndex);
    EXPECT_EQ(r.NextIndex, e.nextIndex);
    EXPECT_EQ(r.EndIndex, e.endIndex);
    EXPECT_EQ(r.pkt_division, e.division);
    EXPECT_EQ(r.pkt_group_this, e.group);
    EXPECT_EQ(r.pkt_group_total, e.groupTotal);
    EXPECT_EQ(r.groupIndex, e.groupIndex);
    EXPECT_EQ(r.check_BiDirect, e.biDirect);
    EXPECT_EQ(r.receiverCount, e.receivers);
    EXPECT_EQ(r.entryIndex, e.entry);
  }
}

// Gives the port numbers of one test in table order, with 0 for a port that takes no part, so a
// whole numbering can be compared as one list.
std::vector<std::int32_t> PortNumbers(const MainDialogRecords& records, std::size_t test) {
  std::vector<std::int32_t> numbers;
  for (const ChassisPortRecord& e : records.PortTable) numbers.push_back(e.meshPortNumber[test]);
  return numbers;
}

// AppState holds atomics; one per test on the heap keeps the fixtures small.
struct Model {
  // A Reserve writes to both parts: the pair records and port marks go into the records, the
  // number of meshed ports into the state. Tests that loop over cases make a new Model for each,
  // so nothing carries over from one case to the next.
  MainDialogRecords records;
  std::unique_ptr<AppState> state = std::make_unique<AppState>();
};

// ---------------------------------------------------------------------------
// Port texts

struct ParseCase {
  const char16_t* text;
  std::optional<PairEndpoint> result;
};

// Blanks and tabs are accepted around the numbers but not outside the parentheses, and leading
// zeros stay decimal, so "08" is 8. The chassis must fit 16 bits and the other two numbers 8 bits:
// 65535 and 255 pass, 65536 and 256 are refused, and so are signs and a fourth number.
TEST(PortAddress, ParsesWellFormedTextsAndRefusesTheRest) {
  const ParseCase cases[] = {
      {u"(1, 2, 3)", PairEndpoint{1, 2, 3}},
      {u"(12, 10, 24)", PairEndpoint{12, 10, 24}},
      {u"(0, 0, 0)", PairEndpoint{0, 0, 0}},
      {u"(65535, 255, 255)", PairEndpoint{65535, 255, 255}},
      {u"(1,2,3)", PairEndpoint{1, 2, 3}},
      {u"( 7 ,\t8 , 9 )", PairEndpoint{7, 8, 9}},
      {u"(007, 08, 9)", PairEndpoint{7, 8, 9}},
      {u"", std::nullopt},
      {u"(", std::nullopt},
      {u"()", std::nullopt},
      {u"(1, 2)", std::nullopt},
      {u"(1, 2, )", std::nullopt},
      {u"(1, , 3)", std::nullopt},
      {u"(1, 2, 3, 4)", std::nullopt},
      {u"(1, 300, 4)", std::nullopt},
      {u"(1, 2, 256)", std::nullopt},
      {u"(65536, 1, 1)", std::nullopt},
      {u"(99999999999999999999, 1, 1)", std::nullopt},
      {u"(-1, 2, 3)", std::nullopt},
      {u"(+1, 2, 3)", std::nullopt},
      {u"(1, 2, 3", std::nullopt},
      {u"1, 2, 3)", std::nullopt},
      {u" (1, 2, 3)", std::nullopt},
      {u"(1, 2, 3) ", std::nullopt},
      {u"(1, 2, 3)x", std::nullopt},
      {u"(1, 2, 3)-->(1, 2, 4)", std::nullopt},
      {u"(1 2, 3)", std::nullopt},
      {u"(a, 2, 3)", std::nullopt},
      {u"(1.5, 2, 3)", std::nullopt},
      {u"(\u0661, 2, 3)", std::nullopt},  // an Arabic-Indic one is no decimal digit here
  };
  for (const ParseCase& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    // Three different start values that no accepted case gives. A text such as "(1, 2, 256)" fails
    // only at its last number, so finding them unchanged shows that nothing is written before the
    // whole text has been accepted.
    std::uint16_t chassis = 111;
    std::uint8_t card = 122, port = 133;
    const bool ok = ParsePortAddress(chassis, card, port, text);
    // It has to stop the test on a mismatch, because the branch below reads c.result, which holds
    // no value for a refused text.
    ASSERT_EQ(ok, c.result.has_value());
    if (ok) {
      EXPECT_EQ(chassis, c.result->chassis);
      EXPECT_EQ(card, c.result->board);
      EXPECT_EQ(port, c.result->port);
    } else {
      EXPECT_EQ(chassis, 111);  // a refused text leaves the outputs alone
      EXPECT_EQ(card, 122);
      EXPECT_EQ(port, 133);
    }
  }
}

TEST(PortAddress, TextsAndPairLinesRoundTrip) {
  EXPECT_EQ(PortAddressText(1, 3, 2), QStringLiteral("(1, 3, 2)"));
  EXPECT_EQ(PortAddressText(65535, 255, 255), QStringLiteral("(65535, 255, 255)"));
  EXPECT_EQ(PairLineText(At(3, 1), At(3, 2)), QStringLiteral("(1, 3, 1)-->(1, 3, 2)"));
  // Each side is cut after its first ")".
  EXPECT_EQ(PairLineText(u"(1, 3, 1) A", u"(1, 3, 2))"), QStringLiteral("(1, 3, 1)-->(1, 3, 2)"));

  // Splitting and parsing are separate steps with separate results: a line can split at its arrow
  // and still fail to parse because one side is no port text.
  struct LineCase {
    const char16_t* line;
    bool splits;
    bool parses;
    const char16_t* source;
    const char16_t* destination;
  };
  // Only the full "-->" splits a line; "->" and ">" do not. The split does not look at the sides,
  // so trailing junk stays in the destination and an empty destination is allowed, and both of
  // these lines then fail to parse.
  const LineCase cases[] = {
      {u"(1, 3, 1)-->(1, 3, 2)", true, true, u"(1, 3, 1)", u"(1, 3, 2)"},
      {u"(2,4,6)-->(2,4,7)", true, true, u"(2,4,6)", u"(2,4,7)"},
      {u"(1, 3, 1)-->(1, 3, 2) junk", true, false, u"(1, 3, 1)", u"(1, 3, 2) junk"},
      {u"(1, 3, 1)-->", true, false, u"(1, 3, 1)", u""},
      {u"(1, 3, 1)->(1, 3, 2)", false, false, nullptr, nullptr},
      {u"(1, 3, 1)>(1, 3, 2)", false, false, nullptr, nullptr},
      {u"(1, 3, 1)", false, false, nullptr, nullptr},
      {u">", false, false, nullptr, nullptr},
      {u"", false, false, nullptr, nullptr},
  };
  for (const LineCase& c : cases) {
    const QString line = QString::fromUtf16(c.line);
    SCOPED_TRACE(line.toStdString());
    // The marker text shows whether the split wrote to its output: a line without an arrow must
    // leave the source as it was.
    QString s = QStringLiteral("keep"), d = QStringLiteral("keep");
    ASSERT_EQ(SplitPairLine(line, s, d), c.splits);
    if (c.splits) {
      EXPECT_EQ(s, QString::fromUtf16(c.source));
      EXPECT_EQ(d, QString::fromUtf16(c.destination));
    } else {
      EXPECT_EQ(s, QStringLiteral("keep"));
    }
    PairEndpoint ps, pd;
    EXPECT_EQ(ParsePairLine(line, ps, pd), c.parses);
  }
}

// ---------------------------------------------------------------------------
// Port classes

TEST(PortClasses, FollowTheModuleTypeAndTheTq751PortNumber) {
  // The port number decides the class only for type '6', where ports 1 and 2 are copper, 3 and 4
  // are fiber, and 0 and 5 have no class. Codes are case sensitive: 'D' is Copper100M while 'd'
  // has no class.
  struct Case {
    char type;
    std::uint8_t port;
    int portClass;
  };
  const Case cases[] = {
      {'5', 7, PortClass::Copper1G},  {'6', 1, PortClass::Copper1G},
      {'6', 2, PortClass::Copper1G},  {'6', 3, PortClass::Fiber1G},
      {'6', 4, PortClass::Fiber1G},   {'6', 5, kNoPortClass},
      {'6', 0, kNoPortClass},         {'4', 1, PortClass::Fiber1G},
      {'D', 1, PortClass::Copper100M}, {'B', 1, PortClass::Fiber100M},
      {'C', 1, PortClass::PlasticFiber100M}, {'T', 1, PortClass::Fiber10G},
      {'X', 2, PortClass::Fiber10G},  {'Y', 1, PortClass::Fiber10G},
      {'7', 1, PortClass::Tq731},     {'8', 1, kNoPortClass},
      {'d', 1, kNoPortClass},         {0, 1, kNoPortClass},
  };
  for (const Case& c : cases) {
    // The port is converted to int because a std::uint8_t would be printed as a character and make
    // the trace unreadable.
    SCOPED_TRACE(testing::Message() << c.type << " port " << int(c.port));
    EXPECT_EQ(PortClassOf(static_cast<std::uint8_t>(c.type), c.port), c.portClass);
  }
  // The keys are compared letter by letter, so the spelling here has to stay equal to what
  // PortClassKey returns. Count is the number of classes and no class itself, which is why it
  // gives an empty key.
  EXPECT_EQ(PortClassKey(PortClass::Copper1G), QStringLiteral("Port_1G_Cooper"));
  EXPECT_EQ(PortClassKey(PortClass::Tq731), QStringLiteral("Port_1G_731"));
  EXPECT_TRUE(PortClassKey(PortClass::Count).isEmpty());
}

// ---------------------------------------------------------------------------
// Pair lists

struct PairListFixture : testing::Test {
  // Four ports of three classes: two of Copper1G, one of Copper100M and one of Fiber100M. This
  // lets the count checks see that each port of a pair is counted in its own class.
  std::vector<PortPairRecord> pairs;
  std::vector<ChassisPortRecord> table{Entry(2, 1, '5'), Entry(2, 2, '5'), Entry(3, 1, 'D'),
                                       Entry(3, 2, 'B')};
  std::array<std::int32_t, PortClass::Count> counts{};
  // The target works on the members above and not on copies, which is why the tests can read
  // `pairs`, `table` and `counts` directly after each call.
  PairListTarget target{pairs, table, &counts};
  PairListContents lists;

  // Both lists start with all ports of the table, as no port is paired or chosen yet. A port
  // leaves a list when it is chosen on the other side or becomes part of a pair.
  void SetUp() override {
    for (const ChassisPortRecord& e : table) {
      InsertPortSorted(lists.sourcePorts, e.portText);
      InsertPortSorted(lists.destinationPorts, e.portText);
    }
  }
  // Takes the index of the port in `table`, not a port number: 0 is (1, 2, 1) and 3 is (1, 3, 2).
  std::uint8_t InPair(std::size_t i) const { return table[i].flags[PortFlag::inPair]; }
};

// Each side remembers one hidden port. Choosing another puts the remembered port back at its
// sorted place in the opposite list before the new one is taken out, so at most one port is
// missing there because of a choice.
TEST_F(PairListFixture, ChoosingASourceHidesItFromTheDestinationsAndReturnsThePrevious) {
  ChooseSourcePort(lists, Text(2, 1));
  EXPECT_FALSE(lists.destinationPorts.contains(Text(2, 1)));
  ChooseSourcePort(lists, Text(2, 2));
  EXPECT_EQ(lists.destinationPorts, (QStringList{Text(2, 1), Text(3, 1), Text(3, 2)}));
  EXPECT_EQ(lists.hiddenSource, Text(2, 2));
  // An empty text must not count as a new choice: the port hidden before stays hidden and stays
  // remembered. Otherwise losing the selection would offer the chosen source as a destination
  // again.
  ChooseSourcePort(lists, QString());  // no selection
  EXPECT_EQ(lists.hiddenSource, Text(2, 2));

  // The same rule in the other direction: (1, 3, 1) returns to the sources when (1, 3, 2) is
  // chosen, so only (1, 3, 2) is missing at the end.
  ChooseDestinationPort(lists, Text(3, 1));
  ChooseDestinationPort(lists, Text(3, 2));
  EXPECT_EQ(lists.sourcePorts, (QStringList{Text(2, 1), Text(2, 2), Text(3, 1)}));
}

// Follows two pairs through adding, removing one and removing the rest. Lists, lines, records,
// marks and class counts have to change together at each step, since the later steps rely on what
// the earlier ones left behind.
TEST_F(PairListFixture, AddAndRemoveMoveThePortsMarksCountsAndRecords) {
  ChooseSourcePort(lists, Text(2, 1));
  ChooseDestinationPort(lists, Text(3, 1));
  ASSERT_TRUE(AddPair(lists, target, Text(2, 1), Text(3, 1)));
  // This pair is added without choosing its ports first, so adding does not depend on the hidden
  // ports; it takes both ports out of both lists by itself.
  ASSERT_TRUE(AddPair(lists, target, Text(2, 2), Text(3, 2)));

  EXPECT_TRUE(lists.sourcePorts.isEmpty());
  EXPECT_TRUE(lists.destinationPorts.isEmpty());
  // The remembered ports are cleared with the pair. If one were kept, the next choice would put a
  // paired port back into a list.
  EXPECT_TRUE(lists.hiddenSource.isEmpty());
  EXPECT_TRUE(lists.hiddenDestination.isEmpty());
  EXPECT_EQ(lists.pairLines,
            (QStringList{QStringLiteral("(1, 2, 1)-->(1, 3, 1)"),
                         QStringLiteral("(1, 2, 2)-->(1, 3, 2)")}));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_TRUE(pairs[1].source == At(2, 2) && pairs[1].destination == At(3, 2));
  EXPECT_EQ(pairs[1].StreamID, 0);  // the numbering belongs to the Reserve rules
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(InPair(i), 1) << i;
  // The counts are of ports, not pairs: (1, 2, 1) and (1, 2, 2) give 2 for Copper1G, and the
  // destinations give 1 each for Copper100M and Fiber100M.
  EXPECT_EQ(counts, (std::array<std::int32_t, 7>{2, 0, 1, 1, 0, 0, 0}));

  // Removing the second line erases the record with its source, not the first.
  ASSERT_TRUE(RemovePair(lists, target, 1));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_TRUE(pairs[0].source == At(2, 1));
  // Both ports of the removed pair return to both lists, because either may now be used as a
  // source or as a destination.
  EXPECT_EQ(lists.sourcePorts, (QStringList{Text(2, 2), Text(3, 2)}));
  EXPECT_EQ(lists.destinationPorts, (QStringList{Text(2, 2), Text(3, 2)}));
  EXPECT_EQ(InPair(1), 0);
  EXPECT_EQ(InPair(3), 0);
  // Only the two ports of the removed pair are taken off: Copper1G falls from 2 to 1 and Fiber100M
  // from 1 to 0, while Copper100M keeps the port of the first pair.
  EXPECT_EQ(counts, (std::array<std::int32_t, 7>{1, 0, 1, 0, 0, 0, 0}));

  RemoveAllPairs(lists, target);
  EXPECT_TRUE(lists.pairLines.isEmpty());
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(lists.sourcePorts.size(), 4);
  EXPECT_EQ(lists.destinationPorts.size(), 4);
  EXPECT_EQ(counts, (std::array<std::int32_t, 7>{}));
  // With no lines left the index 0 is out of range, which is refused with false.
  EXPECT_FALSE(RemovePair(lists, target, 0));
}

// A pair is refused when a side is empty, when both sides are the same port, or when a side is no
// readable port text. The check has to come before the first change, because lists, lines, records
// and counts must all be as they were.
TEST_F(PairListFixture, RefusedPairsChangeNothing) {
  const PairListContents before = lists;
  const QString cases[][2] = {
      {QString(), Text(2, 1)},
      {Text(2, 1), QString()},
      {Text(2, 1), Text(2, 1)},
      {Text(2, 1), QStringLiteral("(1, 2, 1")},
      {QStringLiteral("(1, 300, 1)"), Text(2, 1)},
  };
  for (const auto& c : cases) EXPECT_FALSE(AddPair(lists, target, c[0], c[1]));
  EXPECT_EQ(lists.sourcePorts, before.sourcePorts);
  EXPECT_EQ(lists.destinationPorts, before.destinationPorts);
  EXPECT_TRUE(lists.pairLines.isEmpty());
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(counts, (std::array<std::int32_t, 7>{}));

  // A malformed line (from a configuration) leaves the list and nothing else.
  lists.pairLines = {QStringLiteral("(1, 2, 1)->(1, 3, 1)")};
  // The result is false since no record was removed, yet the line itself is gone. A caller cannot
  // take false to mean that the lists are unchanged.
  EXPECT_FALSE(RemovePair(lists, target, 0));
  EXPECT_TRUE(lists.pairLines.isEmpty());
  EXPECT_EQ(lists.sourcePorts, before.sourcePorts);
}

// With a null count array the pair functions must skip the counting but still set the marks and
// write the records.
TEST_F(PairListFixture, PagesWithoutClassCountsOnlyMark) {
  PairListTarget uncounted{pairs, table, nullptr};
  ASSERT_TRUE(AddPair(lists, uncounted, Text(2, 1), Text(3, 1)));
  EXPECT_EQ(InPair(0), 1);
  EXPECT_EQ(counts, (std::array<std::int32_t, 7>{}));
  // A port that the table does not hold still gives a record.
  lists.sourcePorts.append(QStringLiteral("(9, 9, 9)"));
  // No table entry means no mark to set, but the pair is still built from the two texts alone.
  ASSERT_TRUE(AddPair(lists, uncounted, QStringLiteral("(9, 9, 9)"), Text(3, 2)));
  EXPECT_EQ(pairs.size(), 2u);
}

// AutoPair starts from the port table and replaces what was there: the three old records, the old
// source port and the "old" line must all be gone. Within a board it joins port 1 with 2 and port
// 3 with 4.
TEST(PairLists, AdminPairsPortsOneWithTwoAndThreeWithFour) {
  std::vector<PortPairRecord> pairs(3);
  std::vector<ChassisPortRecord> table{Entry(2, 1, '6'), Entry(2, 2, '6'), Entry(2, 3, '6'),
                                       Entry(2, 4, '6'), Entry(3, 1, '5'), Entry(3, 2, '5'),
                                       Entry(4, 5, 'X')};
  std::array<std::int32_t, PortClass::Count> counts{};
  PairListTarget target{pairs, table, &counts};
  PairListContents lists;
  lists.sourcePorts = {Text(2, 1)};
  lists.pairLines = {QStringLiteral("old")};

  AutoPair(lists, target);

  EXPECT_TRUE(lists.sourcePorts.isEmpty());
  EXPECT_TRUE(lists.destinationPorts.isEmpty());
  EXPECT_EQ(lists.pairLines,
            (QStringList{QStringLiteral("(1, 2, 1)-->(1, 2, 2)"),
                         QStringLiteral("(1, 2, 3)-->(1, 2, 4)"),
                         QStringLiteral("(1, 3, 1)-->(1, 3, 2)")}));
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_TRUE(pairs[1].source == At(2, 3) && pairs[1].destination == At(2, 4));
  // The loop includes (1, 4, 5), which has no partner and gets no line: it carries the mark like
  // the paired ports.
  for (const ChassisPortRecord& e : table) EXPECT_EQ(e.flags[PortFlag::inPair], 1);
  // Four Copper1G ports come from board 3 and from ports 1 and 2 of board 2, two Fiber1G ports
  // from ports 3 and 4 of board 2. The Fiber10G port on board 4 is marked but not counted, as it
  // is in no pair.
  EXPECT_EQ(counts, (std::array<std::int32_t, 7>{4, 2, 0, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------
// Tree and combo exclusivity

TEST(PortTrees, APortIsCheckedInOneTreeOnly) {
  // The flag of the given item is read as its state before the click. Item 0 is unchecked here, so
  // the call means that it is being checked; item 1 is checked, so the call means that it is being
  // unchecked.
  PortTree sources = Tree({{At(2, 1), false}, {At(2, 2), true}});
  PortTree destinations = Tree({{At(2, 2), true}, {At(2, 1), true}});
  // Checking (1, 2, 1) as a source unchecks it as a destination.
  EXPECT_EQ(UncheckTwinInOtherTree(sources, 0, destinations), 1);
  EXPECT_FALSE(destinations[1].checked);
  // Unchecking a source leaves the other tree alone.
  EXPECT_EQ(UncheckTwinInOtherTree(sources, 1, destinations), -1);
  EXPECT_TRUE(destinations[0].checked);
  // An index outside the tree gives -1, the same answer as when no twin had to be unchecked.
  EXPECT_EQ(UncheckTwinInOtherTree(sources, 5, destinations), -1);

  PortTree broadcast = Tree({{At(2, 1), true}, {At(2, 2), false}});
  EXPECT_EQ(UncheckSourceInDestinations(Text(2, 1), broadcast), 0);
  EXPECT_FALSE(broadcast[0].checked);
  QString source = Text(2, 2);
  // Item 0 is another port than the source, so the source stays. Item 1 is the source and still
  // unchecked, which means it is about to be checked, so the source text is cleared and the call
  // returns true.
  EXPECT_FALSE(ClearSourceOnDestinationCheck(source, broadcast, 0));
  EXPECT_TRUE(ClearSourceOnDestinationCheck(source, broadcast, 1));
  EXPECT_TRUE(source.isEmpty());

  EXPECT_EQ(TrafficMappingItems(),
            (QStringList{QStringLiteral("Pair"), QStringLiteral("Fully Meshed"),
                         QStringLiteral("Partially Meshed")}));
  // The index follows the order of the items above. An index outside 0 to 2, such as the -1 of an
  // empty selection, gives None.
  EXPECT_EQ(TrafficMappingFromIndex(2), TrafficMapping::PartiallyMeshed);
  EXPECT_EQ(TrafficMappingFromIndex(-1), TrafficMapping::None);
  EXPECT_EQ(TrafficMappingFromIndex(3), TrafficMapping::None);
}

// ---------------------------------------------------------------------------
// Forwarding Reserve

// Sources A, B; destinations C, X (unchecked), D. The port table lists them
// in another order so that the numbering follows the table.
const PairEndpoint A = At(2, 1), B = At(2, 2), C = At(3, 1), X = At(3, 2), D = At(3, 3);

// Both cases use the same trees and port table, so the records are the only expectation that
// differs between them; the port numbers and the port count are the same in both directions.
struct PartiallyMeshedCase {
  const char* name;
  bool biDirection;
  std::vector<Expected> records;
};

// X is unchecked but keeps its position in the destination tree, so D is at position 2 and starts
// at stream 129 instead of 65. With bi-direction the checked destinations send too, as groups 3
// and 4; the positions then come from the source tree, so D to B is 64 * 1 + 4 = 68.
TEST(ForwardingReserve, PartiallyMeshedNumbersStreamsGroupsAndPorts) {
  const PartiallyMeshedCase cases[] = {
      {"one way",
       false,
       {{A, C, 1, 1, 0, 1, 1, 2, 1, 2, 0, 0},
        {A, D, 129, 129, 1, 0, 1, 2, 1, 2, 0, 0},
        {B, C, 2, 1, 0, 1, 1, 2, 2, 2, 1, 0},
        {B, D, 130, 129, 1, 0, 1, 2, 2, 2, 1, 0}}},
      {"bi-direction",
       true,
       {{A, C, 1, 1, 0, 1, 1, 2, 1, 4, 0, 0},
        {A, D, 129, 129, 1, 0, 1, 2, 1, 4, 0, 0},
        {B, C, 2, 1, 0, 1, 1, 2, 2, 4, 1, 0},
        {B, D, 130, 129, 1, 0, 1, 2, 2, 4, 1, 0},
        {C, A, 3, 1, 0, 1, 1, 2, 3, 4, 2, 1},
        {C, B, 67, 65, 1, 0, 1, 2, 3, 4, 2, 1},
        {D, A, 4, 1, 0, 1, 1, 2, 4, 4, 3, 1},
        {D, B, 68, 65, 1, 0, 1, 2, 4, 4, 3, 1}}},
  };
  for (const PartiallyMeshedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    // The table order differs from the order of the trees on purpose, to tell numbering by table
    // from numbering by tree.
    m.records.PortTable = {Entry(3, 1), Entry(2, 1), Entry(3, 2), Entry(3, 3), Entry(2, 2)};
    ForwardingMappingInput input;
    input.mapping = TrafficMapping::PartiallyMeshed;
    input.sourceTree = Tree({{A, true}, {B, true}});
    input.destinationTree = Tree({{C, true}, {X, false}, {D, true}});
    input.biDirection = c.biDirection;

    const ReserveResult result = ReserveForwarding(input, m.records, *m.state);

    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.status, ReserveStatus::Built);
    ExpectRecords(m.records.TestPairLists[TestTab::Forwarding], c.records);
    // Ports are numbered from 1 in table order: C is 1, A is 2, X takes no part and has 0, D is 3
    // and B is 4.
    EXPECT_EQ(PortNumbers(m.records, MeshTest::Forwarding),
              (std::vector<std::int32_t>{1, 2, 0, 3, 4}));
    EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 4);
    EXPECT_EQ(m.records.PortTable[2].meshUsed[MeshTest::Forwarding], 0);
    EXPECT_EQ(m.records.PortTable[0].marks[MeshTest::Forwarding], 0);  // no receiver marks
  }
}

// The source's own item is left out of its group but still takes up its position: A is at position
// 0, so its first stream goes to Y at position 1 and is 65, not 1.
TEST(ForwardingReserve, FullyMeshedSkipsEachSourcesOwnItem) {
  const PairEndpoint Y = At(2, 2), Z = At(2, 3), W = At(2, 9);
  Model m;
  m.records.PortTable = {Entry(2, 1), Entry(2, 2), Entry(2, 3)};
  ForwardingMappingInput input;
  input.mapping = TrafficMapping::FullyMeshed;
  input.meshTree = Tree({{A, true}, {Y, true}, {Z, true}});
  input.biDirection = true;  // not used by this mapping

  ASSERT_TRUE(ReserveForwarding(input, m.records, *m.state).ok());
  ExpectRecords(m.records.TestPairLists[TestTab::Forwarding],
                {{A, Y, 65, 65, 0, 1, 1, 2, 1, 3, 0, 0},
                 {A, Z, 129, 129, 1, 0, 1, 2, 1, 3, 0, 0},
                 {Y, A, 2, 1, 0, 1, 1, 2, 2, 3, 1, 0},
                 {Y, Z, 130, 129, 1, 0, 1, 2, 2, 3, 1, 0},
                 {Z, A, 3, 1, 0, 1, 1, 2, 3, 3, 2, 0},
                 {Z, Y, 67, 65, 1, 0, 1, 2, 3, 3, 2, 0}});
  EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 3);

  // An unchecked item takes no stream position here.
  input.meshTree = Tree({{A, true}, {W, false}, {Y, true}});
  // The second Reserve runs on the same records, so it also shows that the earlier list is
  // replaced and that the mark of Z is taken back: Z had port number 3 and now has 0.
  ASSERT_TRUE(ReserveForwarding(input, m.records, *m.state).ok());
  ExpectRecords(m.records.TestPairLists[TestTab::Forwarding],
                {{A, Y, 65, 65, 0, 0, 0, 1, 1, 2, 0, 0}, {Y, A, 2, 1, 0, 0, 0, 1, 2, 2, 1, 0}});
  EXPECT_EQ(PortNumbers(m.records, MeshTest::Forwarding), (std::vector<std::int32_t>{1, 2, 0}));
}

// Having nothing to mesh is no error: the result is ok, but whatever an earlier Reserve left has
// to go. Each case therefore starts with old records, a marked port and a count of 5.
TEST(ForwardingReserve, NothingToMeshClearsTheMarksAndTheCount) {
  struct Case {
    const char* name;
    TrafficMapping mapping;
    PortTree meshTree, sourceTree, destinationTree;
  };
  const Case cases[] = {
      {"one fully meshed port", TrafficMapping::FullyMeshed, Tree({{A, true}, {B, false}}), {}, {}},
      {"no mapping selected", TrafficMapping::None, Tree({{A, true}, {B, true}}), {}, {}},
      {"partially meshed without destinations", TrafficMapping::PartiallyMeshed, {},
       Tree({{A, true}}), {}},
      {"partially meshed without checked destinations", TrafficMapping::PartiallyMeshed, {},
       Tree({{A, true}}), Tree({{B, false}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.records.PortTable = {Entry(2, 1), Entry(2, 2)};
    m.records.PortTable[0].meshUsed[MeshTest::Forwarding] = 1;
    m.records.PortTable[0].meshPortNumber[MeshTest::Forwarding] = 1;
    m.records.TestPairLists[TestTab::Forwarding].resize(2);
    m.state->meshedPortCount[MeshTest::Forwarding] = 5;
    ForwardingMappingInput input;
    input.mapping = c.mapping;
    input.meshTree = c.meshTree;
    input.sourceTree = c.sourceTree;
    input.destinationTree = c.destinationTree;

    EXPECT_TRUE(ReserveForwarding(input, m.records, *m.state).ok());
    EXPECT_TRUE(m.records.TestPairLists[TestTab::Forwarding].empty());
    EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 0);
    EXPECT_EQ(m.records.PortTable[0].meshUsed[MeshTest::Forwarding], 0);
    EXPECT_EQ(m.records.PortTable[0].meshPortNumber[MeshTest::Forwarding], 0);
  }
}

// This mapping copies the lines as pairs without numbering, so the stream and group fields stay 0.
// Of the four lines one has no valid arrow and one joins a port with itself; the last is kept
// although (9, 9, 9) is not in the table.
TEST(ForwardingReserve, PairMappingCopiesTheLinesAndMovesThePairMarks) {
  Model m;
  // (1, 5, 1) stands in an Error Filtering pair and loses its mark.
  m.records.PortTable = {Entry(2, 1), Entry(3, 1), Entry(5, 1)};
  m.records.PortTable[2].flags[PortFlag::inPair] = 1;
  m.records.PortTable[2].meshUsed[MeshTest::Forwarding] = 1;
  m.state->meshedPortCount[MeshTest::Forwarding] = 7;
  m.state->usedPortCount[PortClass::Copper1G] = 3;
  ForwardingMappingInput input;
  input.mapping = TrafficMapping::Pair;
  input.pairLines = {QStringLiteral("(1, 2, 1)-->(1, 3, 1)"), QStringLiteral("(1, 3, 1)->(1, 2, 1)"),
                     QStringLiteral("(1, 2, 1)-->(1, 2, 1)"), QStringLiteral("(9, 9, 9)-->(1, 2, 1)")};
  input.meshTree = Tree({{A, true}, {B, true}});  // not used by this mapping

  const ReserveResult result = ReserveForwarding(input, m.records, *m.state);

  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.unreadableTexts, (QStringList{QStringLiteral("(1, 3, 1)->(1, 2, 1)")}));
  EXPECT_EQ(result.skippedSelfPairs, 1);
  const auto& pairs = m.records.TestPairLists[TestTab::Forwarding];
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_TRUE(pairs[0].source == At(2, 1) && pairs[0].destination == At(3, 1));
  EXPECT_TRUE(pairs[1].source == At(9, 9, 9) && pairs[1].destination == At(2, 1));
  EXPECT_EQ(pairs[0].StreamID, 0);
  EXPECT_EQ(pairs[0].pkt_group_total, 0);
  // The pair marks are set anew from the copied pairs: the two ports of the first line gain the
  // mark, and (1, 5, 1), which is in none of them, loses it.
  EXPECT_EQ(m.records.PortTable[0].flags[PortFlag::inPair], 1);
  EXPECT_EQ(m.records.PortTable[1].flags[PortFlag::inPair], 1);
  EXPECT_EQ(m.records.PortTable[2].flags[PortFlag::inPair], 0);
  // Nothing meshed is touched.
  EXPECT_EQ(m.records.PortTable[2].meshUsed[MeshTest::Forwarding], 1);
  EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 7);
  EXPECT_EQ(m.state->usedPortCount[PortClass::Copper1G], 3);
}

// ---------------------------------------------------------------------------
// Sending group limit and self-pairs

std::vector<ChassisPortRecord> ManyPorts(int count) {
  // Fills boards of eight ports from board 2 on: index 0 is (1, 2, 1), 7 is (1, 2, 8), 8 is (1, 3,
  // 1) and 65 is (1, 10, 2).
  std::vector<ChassisPortRecord> table;
  for (int i = 0; i < count; ++i)
    table.push_back(Entry(static_cast<std::uint8_t>(2 + i / 8), static_cast<std::uint8_t>(1 + i % 8)));
  return table;
}

// The range from `first` to `first + count` must lie inside the table, as the index is not
// checked. A count of 0 gives an empty tree.
PortTree CheckedTree(const std::vector<ChassisPortRecord>& table, int first, int count) {
  PortTree tree;
  for (int i = first; i < first + count; ++i) tree.push_back({table[std::size_t(i)].portText, true});
  return tree;
}

// A block holds 64 streams, one for each group. A 65th group at position 0 would get stream 65,
// which already belongs to group 1 at position 1. With bi-direction the destinations count as
// senders, so 40 + 30 gives 70 groups and is refused.
TEST(ReserveLimits, MoreThan64SendingGroupsAreRefused) {
  struct Case {
    const char* name;
    TrafficMapping mapping;
    int sources, destinations;
    bool biDirection;
    bool refused;
    int groups;
  };
  const Case cases[] = {
      {"64 sources", TrafficMapping::PartiallyMeshed, 64, 1, false, false, 64},
      {"65 sources", TrafficMapping::PartiallyMeshed, 65, 1, false, true, 65},
      {"32 + 32 with bi-direction", TrafficMapping::PartiallyMeshed, 32, 32, true, false, 64},
      {"40 + 30 with bi-direction", TrafficMapping::PartiallyMeshed, 40, 30, true, true, 70},
      {"64 fully meshed", TrafficMapping::FullyMeshed, 64, 0, false, false, 64},
      {"65 fully meshed", TrafficMapping::FullyMeshed, 65, 0, false, true, 65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.records.PortTable = ManyPorts(c.sources + c.destinations);
    // A good earlier Reserve leaves marks that a refused one must not keep.
    m.records.PortTable[0].meshUsed[MeshTest::Forwarding] = 1;
    m.state->meshedPortCount[MeshTest::Forwarding] = 9;
    ForwardingMappingInput input;
    input.mapping = c.mapping;
    input.biDirection = c.biDirection;
    if (c.mapping == TrafficMapping::FullyMeshed) {
      input.meshTree = CheckedTree(m.records.PortTable, 0, c.sources);
    } else {
      input.sourceTree = CheckedTree(m.records.PortTable, 0, c.sources);
      input.destinationTree = CheckedTree(m.records.PortTable, c.sources, c.destinations);
    }

    const ReserveResult result = ReserveForwarding(input, m.records, *m.state);

    // The number of groups is reported for a refused Reserve as well, as the full number asked for
    // and not cut to 64.
    EXPECT_EQ(result.groupCount, c.groups);
    const auto& pairs = m.records.TestPairLists[TestTab::Forwarding];
    if (c.refused) {
      EXPECT_FALSE(result.ok());
      EXPECT_EQ(result.status, ReserveStatus::TooManyGroups);
      EXPECT_TRUE(pairs.empty());
      EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 0);
      EXPECT_EQ(m.records.PortTable[0].meshUsed[MeshTest::Forwarding], 0);
    } else {
      EXPECT_TRUE(result.ok());
      ASSERT_FALSE(pairs.empty());
      // The records are in group order, so the last one belongs to group 64, the highest number
      // allowed.
      EXPECT_EQ(pairs.back().pkt_group_this, 64);
      // Streams stay unique: each destination block holds at most 64 groups.
      std::vector<int> streams;
      for (const PortPairRecord& r : pairs) streams.push_back(r.StreamID);
      // std::adjacent_find compares neighbours only, so the streams have to be sorted first for
      // equal ones to meet.
      std::sort(streams.begin(), streams.end());
      EXPECT_EQ(std::adjacent_find(streams.begin(), streams.end()), streams.end());
    }
  }
}

// One destination is enough to fail here, since the 65 sources alone exceed the limit. The refusal
// must come without a receiver mark on that destination, which is entry 65 of the table.
TEST(ReserveLimits, BroadcastForwardingIsRefusedToo) {
  Model m;
  m.records.PortTable = ManyPorts(66);
  BroadcastForwardingInput input;
  input.sourceTree = CheckedTree(m.records.PortTable, 0, 65);
  input.destinationTree = CheckedTree(m.records.PortTable, 65, 1);
  const ReserveResult result = ReserveBroadcastForwarding(input, m.records, *m.state);
  EXPECT_EQ(result.status, ReserveStatus::TooManyGroups);
  EXPECT_TRUE(m.records.TestPairLists[TestTab::BroadcastForwarding].empty());
  EXPECT_EQ(m.records.PortTable[65].marks[MeshTest::BroadcastForwarding], 0);
}

// Without the pair from A to A the group of A has one record, whose next index points back to
// itself. C still keeps position 1 and stream 65, so skipping a self-pair changes the indexes of a
// group but not its stream numbers.
TEST(ReserveLimits, SelfPairsAreSkippedAndTheGroupsStayRings) {
  // A is checked as a source and as a destination, as a loaded
  // configuration can leave it.
  Model m;
  m.records.PortTable = {Entry(2, 1), Entry(2, 2), Entry(3, 1)};
  ForwardingMappingInput input;
  input.mapping = TrafficMapping::PartiallyMeshed;
  input.sourceTree = Tree({{A, true}, {B, true}});
  input.destinationTree = Tree({{A, true}, {C, true}});

  const ReserveResult result = ReserveForwarding(input, m.records, *m.state);

  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.skippedSelfPairs, 1);
  ExpectRecords(m.records.TestPairLists[TestTab::Forwarding],
                {{A, C, 65, 65, 0, 0, 0, 1, 1, 2, 0, 0},
                 {B, A, 2, 1, 0, 1, 1, 2, 2, 2, 1, 0},
                 {B, C, 66, 65, 1, 0, 1, 2, 2, 2, 1, 0}});
  // A is counted once although it is checked in both trees, so A, B and C make 3.
  EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 3);
}

// The two trees treat an unreadable text differently. The bad source is dropped before the groups
// are numbered, so A is group 1 of 1. The bad destination keeps position 1, so D at position 2
// still has stream 129. The texts are reported with the sources first.
TEST(ReserveLimits, UnreadableTreeTextsAreSkippedAndReported) {
  Model m;
  m.records.PortTable = {Entry(2, 1), Entry(3, 1), Entry(3, 3)};
  ForwardingMappingInput input;
  input.mapping = TrafficMapping::PartiallyMeshed;
  input.sourceTree = {{QStringLiteral("(1, 300, 1)"), true}, {Text(2, 1), true}};
  input.destinationTree = {{Text(3, 1), true}, {QStringLiteral("(1,3"), true}, {Text(3, 3), true}};

  const ReserveResult result = ReserveForwarding(input, m.records, *m.state);

  EXPECT_EQ(result.unreadableTexts,
            (QStringList{QStringLiteral("(1, 300, 1)"), QStringLiteral("(1,3")}));
  // The unreadable destination keeps its position; the unreadable source
  // takes no group.
  ExpectRecords(m.records.TestPairLists[TestTab::Forwarding],
                {{A, C, 1, 1, 0, 1, 1, 2, 1, 1, 0, 0}, {A, D, 129, 129, 1, 0, 1, 2, 1, 1, 0, 0}});
}

// ---------------------------------------------------------------------------
// Broadcast Forwarding and Broadcast Latency Reserves

TEST(BroadcastForwardingReserve, UsesTheTreesAndCountsReceivers) {
  Model m;
  m.records.PortTable = {Entry(2, 1), Entry(2, 2), Entry(3, 1), Entry(3, 3), Entry(3, 2)};
  m.records.PortTable[4].marks[MeshTest::BroadcastForwarding] = 1;  // stale
  BroadcastForwardingInput input;
  input.sourceTree = Tree({{A, true}, {B, true}});
  input.destinationTree = Tree({{C, true}, {D, true}});
  input.biDirection = true;

  ASSERT_TRUE(ReserveBroadcastForwarding(input, m.records, *m.state).ok());

  // entryIndex only in the first pass; every port receives in one of them.
  ExpectRecords(m.records.TestPairLists[TestTab::BroadcastForwarding],
                {{A, C, 1, 1, 0, 1, 1, 2, 1, 4, 0, 0, 4, 0},
                 {A, D, 65, 65, 1, 0, 1, 2, 1, 4, 0, 0, 4, 1},
                 {B, C, 2, 1, 0, 1, 1, 2, 2, 4, 1, 0, 4, 0},
                 {B, D, 66, 65, 1, 0, 1, 2, 2, 4, 1, 0, 4, 1},
                 {C, A, 3, 1, 0, 1, 1, 2, 3, 4, 2, 1, 4, 0},
                 {C, B, 67, 65, 1, 0, 1, 2, 3, 4, 2, 1, 4, 0},
                 {D, A, 4, 1, 0, 1, 1, 2, 4, 4, 3, 1, 4, 0},
                 {D, B, 68, 65, 1, 0, 1, 2, 4, 4, 3, 1, 4, 0}});
  EXPECT_EQ(m.state->meshedPortCount[MeshTest::BroadcastForwarding], 4);
  // The port (1, 3, 2) is in neither tree, so the mark it had before must be cleared and not
  // merely left unset.
  EXPECT_EQ(m.records.PortTable[4].marks[MeshTest::BroadcastForwarding], 0);
  EXPECT_EQ(m.records.PortTable[0].marks[MeshTest::BroadcastForwarding], 1);
  // The other tests' marks are left alone.
  EXPECT_EQ(m.state->meshedPortCount[MeshTest::Forwarding], 0);
  EXPECT_EQ(m.records.PortTable[0].meshUsed[MeshTest::Forwarding], 0);
}

// The unchecked destinations keep their positions: D2 at position 1 gets stream 65 and D4 at
// position 3 gets 3 * 64 + 1 = 193. The indexes count only the built records, so they are 0 and 1,
// and both records carry a receiver count of 2.
TEST(BroadcastLatencyReserve, OneSourceToEveryCheckedDestination) {
  const PairEndpoint S = At(2, 1), D1 = At(3, 1), D2 = At(3, 2), D3 = At(3, 3), D4 = At(3, 4);
  Model m;
  m.records.PortTable = {Entry(3, 4), Entry(3, 1), Entry(2, 1), Entry(3, 2), Entry(3, 3)};
  BroadcastLatencyInput input;
  input.sourceText = PortAddressText(S);
  input.destinationTree = Tree({{D1, false}, {D2, true}, {D3, false}, {D4, true}});

  const ReserveResult result = ReserveBroadcastLatency(input, m.records, *m.state);

  EXPECT_EQ(result.status, ReserveStatus::Built);
  ExpectRecords(m.records.TestPairLists[TestTab::BroadcastLatency],
                {{S, D2, 65, 65, 0, 1, 1, 2, 1, 1, 0, 0, 2},
                 {S, D4, 193, 193, 1, 0, 1, 2, 1, 1, 0, 0, 2}});
  EXPECT_EQ(m.state->meshedPortCount[MeshTest::BroadcastLatency], 3);
  // Numbers again follow the table and include the source: D4 is 1, S is 2 and D2 is 3, while the
  // unchecked D1 and D3 have 0.
  EXPECT_EQ(PortNumbers(m.records, MeshTest::BroadcastLatency),
            (std::vector<std::int32_t>{1, 0, 2, 3, 0}));
  std::vector<std::uint8_t> receivers;
  for (const ChassisPortRecord& e : m.records.PortTable)
    receivers.push_back(e.marks[MeshTest::BroadcastLatency]);
  // Only the ports that receive are marked. S has a port number but no receiver mark, because
  // nothing is sent back to it.
  EXPECT_EQ(receivers, (std::vector<std::uint8_t>{1, 0, 0, 1, 0}));
}

// An empty source and an unreadable one both give NoSource with an ok result, but only the
// unreadable text is reported. In either case the old records, marks and count are cleared.
TEST(BroadcastLatencyReserve, BuildsNothingWithoutASourceAndNoSelfPair) {
  struct Case {
    const char16_t* source;
    ReserveStatus status;
    std::size_t records;
    int selfPairs;
    int unreadable;
  };
  const Case cases[] = {
      {u"", ReserveStatus::NoSource, 0, 0, 0},
      {u"(1, 2", ReserveStatus::NoSource, 0, 0, 1},
      {u"(0, 0, 0)x", ReserveStatus::NoSource, 0, 0, 1},
      {u"(1, 3, 1)", ReserveStatus::Built, 1, 1, 0},  // also a checked destination
  };
  for (const Case& c : cases) {
    const QString source = QString::fromUtf16(c.source);
    SCOPED_TRACE(source.toStdString());
    Model m;
    m.records.PortTable = {Entry(3, 1), Entry(3, 2)};
    m.records.PortTable[1].marks[MeshTest::BroadcastLatency] = 1;
    m.state->meshedPortCount[MeshTest::BroadcastLatency] = 4;
    m.records.TestPairLists[TestTab::BroadcastLatency].resize(3);
    BroadcastLatencyInput input;
    input.sourceText = source;
    input.destinationTree = Tree({{At(3, 1), true}, {At(3, 2), true}});

    const ReserveResult result = ReserveBroadcastLatency(input, m.records, *m.state);

    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.skippedSelfPairs, c.selfPairs);
    EXPECT_EQ(result.unreadableTexts.size(), c.unreadable);
    const auto& pairs = m.records.TestPairLists[TestTab::BroadcastLatency];
    ASSERT_EQ(pairs.size(), c.records);
    if (c.records == 0) {
      EXPECT_EQ(m.state->meshedPortCount[MeshTest::BroadcastLatency], 0);
      EXPECT_EQ(m.records.PortTable[1].marks[MeshTest::BroadcastLatency], 0);
    } else {
      EXPECT_TRUE(pairs[0].destination == At(3, 2));
      // The source itself is at position 0 of the tree, so the one remaining destination is at
      // position 1 and has stream 65. It is the only record of the group, so its next index is 0.
      EXPECT_EQ(pairs[0].StreamID, 65);
      EXPECT_EQ(pairs[0].NextIndex, 0);
      EXPECT_EQ(pairs[0].receiverCount, 1);
      EXPECT_EQ(m.state->meshedPortCount[MeshTest::BroadcastLatency], 2);
    }
  }
}

}  // namespace
