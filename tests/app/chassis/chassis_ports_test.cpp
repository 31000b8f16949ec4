// The chassis glue without windows: lock masks, the port table taken from
// the server's port list, lock confirmations, media classes, available
// counts and port texts.
#include <gtest/gtest.h>

#include <set>

#include "chassis_ports.h"
#include "program_link.h"
#include "sim_codec.h"

using namespace chassis;

namespace {

// The bit number is (board - 2) * 8 + (port - 1), counted through four 32-bit words. Board 5 port
// 8 gives 31, the top bit of word 0; board 6 port 1 gives 32, the lowest bit of word 1; board 17
// port 8 gives 127, the last bit. Boards and ports outside the range leave the masks untouched.
TEST(LockMasks, BoardsTwoToSeventeenAndPortsOneToEightNameOneBitEach) {
  struct Case {
    int board, port;
    std::array<std::uint32_t, 4> words;
  };
  const Case cases[] = {
      {2, 1, {0x1, 0, 0, 0}},          {17, 8, {0, 0, 0, 0x80000000}}, {5, 8, {0x80000000, 0, 0, 0}},
      {6, 1, {0, 0x1, 0, 0}},          {1, 1, {0, 0, 0, 0}},           {18, 1, {0, 0, 0, 0}},
      {2, 0, {0, 0, 0, 0}},            {2, 9, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    LockPortMasks masks;
    masks.Set(c.board, c.port);
    EXPECT_EQ(masks.words, c.words) << c.board << "," << c.port;
  }
  // Set adds to what is there, and Clear takes away only its own bit, so both must be cleared
  // before the masks are empty.
  LockPortMasks both;
  both.Set(2, 1);
  both.Set(17, 8);
  EXPECT_EQ(both.words, (std::array<std::uint32_t, 4>{0x1, 0, 0, 0x80000000}));
  both.Clear(2, 1);
  both.Clear(17, 8);
  EXPECT_TRUE(both.Empty());
}

zysim::Bytes ModelPortList(std::uint16_t client) { return zysim::EncodePortList(zysim::ProgramModelPorts(), client); }

TEST(PortList, HoldsThePortsOfTheSeventeenModelsWithTheirCodes) {
  const zysim::Bytes message = ModelPortList(3);
  const auto list = ParsePortList(message.data(), message.size());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->clientId, 3);
  EXPECT_EQ(list->chassis, 1);
  // A set, because a model has several ports with the same code; only the distinct codes are
  // compared.
  std::set<char> codes;
  for (const ChassisPortRecord& r : list->ports) codes.insert(char(r.Cardtype));
  EXPECT_EQ(codes, (std::set<char>{'B', 'C', 'D', '7', '6', '4', '5', 'X', 'T', 'Y', '9', ':', ';', 'e', 'f', 'd', 'g'}));
  // The controller is no test port.
  EXPECT_EQ(FindPort(list->ports, 1, 1, 1), -1);
  for (const ChassisPortRecord& r : list->ports) {
    // The comparison binds tighter than the conditional: 1 is expected for board 4 port 2 only,
    // which another client holds, and 0 for the rest.
    EXPECT_EQ(r.flags[PortFlag::IsLocked], r.Board_ID == 4 && r.Port_ID == 2 ? 1 : 0) << int(r.Board_ID);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.flag2, 0);
  }
  // Tq751: ports 1-2 copper (class 0), 3-4 fibre (class 1).
  for (int port = 1; port <= 4; ++port) {
    const int at = FindPort(list->ports, 1, 6, std::uint8_t(port));
    // FindPort gives -1 for a port that is not listed, so the index is checked before it is used.
    ASSERT_GE(at, 0);
    EXPECT_EQ(list->ports[std::size_t(at)].flags[PortFlag::MediaClass], port <= 2 ? 0 : 1);
  }
}

TEST(PortList, TakesOneChassisAndOwnLocksAreNoLocks) {
  // The fields are chassis, board, port, model code and the client holding the lock, 0 for none.
  // The list is encoded for client 5, the holder of the first port, and the first entry's chassis,
  // 7, is the one kept.
  std::vector<zysim::SimPort> ports = {{7, 2, 1, '4', 5}, {7, 2, 2, '4', 0}, {8, 2, 1, '4', 0}, {7, 3, 1, 'Z', 0}};
  const zysim::Bytes message = zysim::EncodePortList(ports, 5);
  const auto list = ParsePortList(message.data(), message.size());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->chassis, 7);
  ASSERT_EQ(list->ports.size(), 2u);  // chassis 8 and the unknown code left out
  EXPECT_EQ(list->ports[0].flags[PortFlag::IsLocked], 0);  // held by this client
}

TEST(PortList, MalformedListsAreRefused) {
  // Each copy breaks one thing in a message that is otherwise whole, so a refusal can only come
  // from that change.
  zysim::Bytes whole = ModelPortList(1);
  zysim::Bytes cut(whole.begin(), whole.end() - 3);
  zysim::Bytes noList = whole;
  noList[20] = noList[21] = 0xFF;
  zysim::Bytes otherCode = whole;
  otherCode[1] = 0xFD;
  for (const zysim::Bytes* m : {&cut, &noList, &otherCode}) EXPECT_FALSE(ParsePortList(m->data(), m->size()));
  // The stated length counts, not the buffer behind it: the message is whole, but only 10 bytes
  // are offered.
  EXPECT_FALSE(ParsePortList(whole.data(), 10));
  EXPECT_FALSE(ParsePortList(nullptr, 100));
}

TEST(PortList, ANewListKeepsTheMarksOfPortsThatStay) {
  std::vector<ChassisPortRecord> table;
  const zysim::Bytes first = zysim::EncodePortList({{1, 2, 1, 'B', 0}, {1, 2, 2, 'B', 0}}, 1);
  MergePortList(table, *ParsePortList(first.data(), first.size()));
  table[0].flags[PortFlag::SelectedInTree] = 1;
  // Against the first list, port 2/1 stays and is now held by client 9, port 2/2 is gone and port
  // 3/1 is new. The mark set by hand must survive on 2/1 while its lock flag follows the new list,
  // and 2/2 must leave the table.
  const zysim::Bytes second = zysim::EncodePortList({{1, 2, 1, 'B', 9}, {1, 3, 1, 'C', 0}}, 1);
  MergePortList(table, *ParsePortList(second.data(), second.size()));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].flags[PortFlag::SelectedInTree], 1);
  EXPECT_EQ(table[0].flags[PortFlag::IsLocked], 1);
  EXPECT_EQ(table[1].Cardtype, 'C');
}

zysim::Bytes Notice(std::uint8_t board, std::uint8_t port, bool locked, std::uint16_t owner) {
  zysim::SimHeader h;
  h.code = 0x0E00;
  h.chassis = 1;
  h.slot = board;
  h.port = port;
  zysim::Bytes m = zysim::EncodeMessage(h, 60);
  // The lock state is at offset 24 and the owner at 26, the same layout the fixture's
  // InjectLockNotice writes.
  zysim::PutU16(&m[24], locked ? 1 : 0);
  zysim::PutU16(&m[26], owner);
  return m;
}

TEST(LockConfirmations, ALockCountsOnlyWhenEveryNamedPortWasConfirmedToUs) {
  LockPortMasks masks;
  masks.Set(2, 1);
  masks.Set(3, 4);
  struct Step {
    std::uint8_t board, port;
    bool locked;
    std::uint16_t owner;
    bool confirmed;
  };
  // We are client 4. The first notice leaves 3/4 open, the second gives 3/4 to client 9 and does
  // not count, and the third completes the set. The last reports 2/1 as unlocked, which takes the
  // confirmation back.
  const Step steps[] = {{2, 1, true, 4, false}, {3, 4, true, 9, false}, {3, 4, true, 4, true}, {2, 1, false, 4, false}};
  LockConfirmations confirmations;
  confirmations.SetClientId(4);
  confirmations.Arm(1, masks);
  for (const Step& s : steps) {
    const zysim::Bytes m = Notice(s.board, s.port, s.locked, s.owner);
    confirmations.Take(*ParseLockNotice(m.data(), m.size()));
    EXPECT_EQ(confirmations.Confirmed(), s.confirmed) << int(s.board) << "," << int(s.port);
  }
  // A new lock forgets the old notices.
  confirmations.Arm(1, masks);
  EXPECT_FALSE(confirmations.Confirmed());
  // 26 bytes end just where the owner field begins, so the notice cannot say whose lock it is.
  const zysim::Bytes shortNotice(26, 0);
  EXPECT_FALSE(ParseLockNotice(shortNotice.data(), shortNotice.size()));
}

TEST(MediaClasses, ByModelAndTq751Port) {
  struct Case {
    char code;
    int port;
    std::optional<int> mediaClass;
  };
  // Only code '6' depends on the port: 1 and 2 are class 0, 3 and 4 class 1, and 5 has none. An
  // empty value means no class, which holds for listed models such as '9' and 'g' as well as for
  // the unknown 'Z'.
  const Case cases[] = {{'5', 1, 0}, {'6', 1, 0}, {'6', 2, 0}, {'6', 3, 1}, {'6', 4, 1},  {'4', 7, 1},
                        {'D', 1, 2}, {'B', 1, 3}, {'C', 1, 4}, {'X', 1, 5}, {'T', 1, 5},  {'Y', 1, 5},
                        {'7', 1, 6}, {'9', 1, {}}, {'g', 1, {}}, {'Z', 1, {}}, {'6', 5, {}}};
  for (const Case& c : cases) EXPECT_EQ(MediaClassOf(std::uint8_t(c.code), std::uint8_t(c.port)), c.mediaClass) << c.code << c.port;
}

TEST(AvailablePorts, CountByKindLeavingOutLockedAndLitePorts) {
  const zysim::Bytes message = ModelPortList(1);
  const auto list = ParsePortList(message.data(), message.size());
  const auto counts = CountAvailablePorts(list->ports);
  // 10 normal boards: 2+2+2+2+4+4+2+2+2+2 ports, one of them held by another client.
  EXPECT_EQ(counts[kAllPorts], 23);
  EXPECT_EQ(counts[k1GCopper], 2 + 2);  // Tq781, Tq751 ports 1-2
  EXPECT_EQ(counts[k1GFiber], 4 + 2);   // Tq761, Tq751 ports 3-4
  EXPECT_EQ(counts[k100MCopper], 1);    // Tq681 port 2 is taken
  // With the next line, the five kinds checked come to 19 of the 23 ports, so the total cannot be
  // derived from them alone.
  EXPECT_EQ(counts[k10GFiber], 6);
  EXPECT_EQ(counts[k1GTq731], 2);
}

TEST(PortTexts, TriplesAreParsedStrictly) {
  EXPECT_EQ(CompactPortText(1, 7, 3), QStringLiteral("(1,7,3)"));
  EXPECT_EQ(PortText(1, 7, 3), QStringLiteral("(1, 7, 3)"));
  qsizetype end = 0;
  // `end` carries the position after the first triple into the second call, which passes over the
  // arrow. Spaces after the commas are accepted, so both text forms above can be read back.
  const QString line = QStringLiteral("(1,2,3)->(4, 5, 6)");
  const auto first = ParsePortTriple(line, 0, &end);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->board, 2);
  const auto second = ParsePortTriple(line, end);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->chassis, 4);
  EXPECT_EQ(second->port, 6);
  // Refused are a missing number, a board of 256 that does not fit a byte, a letter in place of a
  // number and a chassis of 70000 that does not fit 16 bits.
  for (const char* bad : {"(1,2)", "(1,256,3)", "(x,1,1)", "", "(70000,1,1)"})
    EXPECT_FALSE(ParsePortTriple(QString::fromLatin1(bad))) << bad;
}

}  // namespace
