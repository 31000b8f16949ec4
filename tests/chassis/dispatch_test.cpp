// The port table and the receive dispatch, fed with byte fixtures of server
// messages (no link).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "chassis_fixtures.h"
#include "library.h"
#include "port_table.h"
#include "wire.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    zy::ResetLibraryForTest();
    CallbackRecorder::Instance().Clear();
    Zy_SYS_Init(&CallbackRecorder::Callback, 0);
  }
  void TearDown() override { zy::ResetLibraryForTest(); }

  static int Feed(const Bytes& m) { return zy::HandleReceivedMessage(m.data(), m.size()); }
  static zy::PortEntry Entry(int i) {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::Lib().table.entries[i];
  }
  static int Find(uint16_t c, uint8_t s, uint8_t p) {
    std::lock_guard lock(zy::Lib().mutex);
    return zy::FindPortEntry(zy::Lib().table, c, s, p);
  }
  static void Expect(int index, uint16_t code) {
    std::lock_guard lock(zy::Lib().mutex);
    zy::Lib().table.entries[index].expected_code = code;
    zy::Lib().table.entries[index].reply_set = false;
  }
  // Chassis 1: controller (1,1,1), Tq601 (1,2,1) locked by us, Tq881
  // (1,3,1) free; client id 7.
  void TakeStandardList() {
    ASSERT_EQ(Feed(PortList({{1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, 7)), 1);
    CallbackRecorder::Instance().Clear();
  }
  // A library as after its start, that has taken the standard list: each
  // split of a stream is fed to one of these.
  void StartAgainWithTheStandardList() {
    zy::ResetLibraryForTest();
    CallbackRecorder::Instance().Clear();
    Zy_SYS_Init(&CallbackRecorder::Callback, 0);
    TakeStandardList();
  }
};

TEST(PortTable, FindPortEntry) {
  zy::PortTable t;
  auto set = [&](int i, uint16_t c, uint8_t s, uint8_t p, uint16_t card, uint16_t in_use) {
    t.entries[i].chassis = c, t.entries[i].slot = s, t.entries[i].port = p;
    t.entries[i].card_type = card, t.entries[i].in_use = in_use;
  };
  set(0, 1, 1, 1, 200, 1);   // controller of chassis 1
  set(1, 1, 2, 1, 60, 1);
  set(2, 1, 2, 1, 61, 1);    // duplicate address: the lower index wins
  set(3, 2, 1, 5, 200, 0);   // controller of chassis 2, not in use
  set(4, 1, 4, 1, 66, 0);    // not in use
  set(5, 4, 1, 0xFF, 60, 1); // exact match on port 0xFF (no controller in chassis 4)
  const struct {
    uint16_t chassis;
    uint8_t slot, port;
    int index;
  } cases[] = {
      {1, 7, 0xFF, 0},  {1, 1, 0xFF, 0}, {2, 9, 0xFF, 3}, {1, 2, 1, 1},
      {1, 4, 1, -1},    {3, 1, 0xFF, -1}, {4, 1, 0xFF, 5}, {1, 2, 2, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zy::FindPortEntry(t, c.chassis, c.slot, c.port), c.index)
        << c.chassis << "/" << int(c.slot) << "/" << int(c.port);
}

// Port 0xFF of a slot addresses the chassis controller (slot 1, card type
// 200) of its chassis, unless the port list names a port (c, s, 0xFF) of
// its own: then that port's requests and messages are its own, and only
// the other slots' port 0xFF reach the controller.
TEST_F(Dispatch, APortListedAs0xFFIsItsOwnNotTheControllers) {
  ASSERT_EQ(Feed(PortList({{1, 1, 1, 200, 0}, {1, 5, 0xFF, 60, 2}, {2, 1, 1, 200, 0}}, 7)), 1);
  const struct {
    uint16_t chassis;
    uint8_t slot, port;
    int index;
  } lookups[] = {{1, 5, 0xFF, 1}, {1, 6, 0xFF, 0}, {1, 1, 0xFF, 0}, {2, 5, 0xFF, 2}, {1, 5, 1, -1}};
  for (const auto& l : lookups)
    EXPECT_EQ(Find(l.chassis, l.slot, l.port), l.index) << l.chassis << "/" << int(l.slot) << "/" << int(l.port);
  // The module's reply wakes the module's request, not the controller's.
  Expect(0, 0x8004);
  Expect(1, 0x8004);
  {
    std::lock_guard lock(zy::Lib().mutex);
    zy::Lib().table.entries[0].request_in_flight = zy::Lib().table.entries[1].request_in_flight = true;
  }
  EXPECT_EQ(Feed(Message(0x8004, 60, 1, 5, 0xFF)), 1);
  EXPECT_TRUE(Entry(1).reply_set);
  EXPECT_FALSE(Entry(0).reply_set);
  EXPECT_EQ(Feed(Message(0x8004, 200, 1, 6, 0xFF)), 1);
  EXPECT_TRUE(Entry(0).reply_set) << "another slot's port 0xFF is the controller's";
}

TEST_F(Dispatch, PortListsOfZeroNoneAndTooMany) {
  // 0 records: ready, nothing in use, passed on.
  EXPECT_EQ(Feed(PortList({}, 3)), 1);
  EXPECT_EQ(Find(1, 2, 1), -1);
  EXPECT_TRUE(zy::Lib().table.ready);

  // 300 records: the first 264 are taken.
  std::vector<Port> many;
  for (int i = 0; i < 300; ++i) many.push_back({uint16_t(1 + i / 100), uint8_t(2 + i % 100 / 8), uint8_t(1 + i % 8), 60, 2});
  EXPECT_EQ(Feed(PortList(many, 3)), 1);
  EXPECT_EQ(zy::Lib().table.count, 264);
  EXPECT_EQ(Entry(263).in_use, 1);
  EXPECT_EQ(Find(many[263].chassis, many[263].slot, many[263].port), 263);
  EXPECT_EQ(Find(many[264].chassis, many[264].slot, many[264].port), -1);

  // Count 0xFFFF: the old entries are reset, the message goes no further.
  CallbackRecorder::Instance().Clear();
  EXPECT_EQ(Feed(PortList({{1, 2, 1, 60, 2}}, 3, 0xFFFF)), 0);
  EXPECT_TRUE(CallbackRecorder::Instance().Messages().empty());
  EXPECT_EQ(Entry(0).in_use, 0);
  EXPECT_EQ(Entry(263).in_use, 0);
  EXPECT_EQ(Entry(263).chassis, 0x00FF);
  EXPECT_EQ(zy::Lib().table.count, 0);
}

TEST_F(Dispatch, NewListResetsEntriesItDoesNotFill) {
  EXPECT_EQ(Feed(PortList({{1, 2, 1, 60, 2}, {1, 2, 2, 60, 1}}, 3)), 1);
  {
    std::lock_guard lock(zy::Lib().mutex);
    zy::Lib().table.entries[1].answered = 0;
    zy::Lib().table.entries[1].sent = 1;
  }
  EXPECT_EQ(Feed(PortList({{1, 5, 1, 66, 0}}, 3)), 1);
  EXPECT_EQ(Entry(0).card_type, 66);
  EXPECT_EQ(Entry(1).in_use, 0);
  EXPECT_EQ(Entry(1).lock_state, 0);
  EXPECT_EQ(Entry(1).answered, 1);
  EXPECT_EQ(Entry(1).sent, 0);
  EXPECT_EQ(Find(1, 2, 2), -1);
}

// A port list in the middle of a connection: a port that it still names
// keeps its entry wherever the list puts it, and with it what came for it
// (reply, transmit-end and lock flags), the request that waits there and
// its group; only the lock state is the list's. A port that leaves takes
// all of that away; one new to the list starts from nothing, in a free
// entry, and a port that comes back is in its group again.
TEST_F(Dispatch, NewListKeepsWhatCameForThePortsItStillNamesWhereverItPutsThem) {
  const struct Case {
    const char* name;
    std::vector<Port> list;
    bool gone;  // (1,2,1) is not in the list
  } cases[] = {
      {"the same list", {{1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, false},
      {"the same list, locks changed", {{1, 1, 1, 200, 2}, {1, 2, 1, 60, 1}, {1, 3, 1, 88, 2}}, false},
      {"reversed", {{1, 3, 1, 88, 0}, {1, 2, 1, 60, 2}, {1, 1, 1, 200, 0}}, false},
      {"the port moved", {{1, 1, 1, 200, 0}, {1, 3, 1, 88, 0}, {1, 2, 1, 60, 2}}, false},
      {"the port before it gone, the rest shifted", {{1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, false},
      {"a new port before it", {{1, 5, 1, 66, 0}, {1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, false},
      {"the port gone", {{1, 1, 1, 200, 0}, {1, 3, 1, 88, 0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeStandardList();
    ASSERT_EQ(Find(1, 2, 1), 1);
    ASSERT_EQ(Find(1, 3, 1), 2);
    {
      std::lock_guard lock(zy::Lib().mutex);
      zy::Lib().table.entries[1].group_id = 4;
      zy::Lib().table.entries[1].request_in_flight = true;
    }
    Expect(1, 0x8004);
    Bytes lock = Message(0x0E00, 60, 1, 2, 1);
    Put16(lock, 24, 1);
    Put16(lock, 26, 7);
    for (const Bytes& m : {Message(0x0300, 60, 1, 2, 1), lock, Message(0x8004, 60, 1, 2, 1)}) ASSERT_EQ(Feed(m), 1);
    const uint32_t listing = Entry(1).listing;
    ASSERT_EQ(Feed(PortList(c.list, 7)), 1);
    if (!c.gone) {
      ASSERT_EQ(Find(1, 2, 1), 1) << "the port keeps its entry";
      const zy::PortEntry e = Entry(1);
      EXPECT_TRUE(e.transmit_end_set);
      EXPECT_TRUE(e.lock_set);
      EXPECT_TRUE(e.reply_set);
      EXPECT_EQ(e.expected_code, 0x8004) << "its request still waits";
      EXPECT_EQ(e.listing, listing) << "and its wait goes on";
      EXPECT_EQ(e.group_id, 4);
      const auto named = std::find_if(c.list.begin(), c.list.end(), [](const Port& p) { return p.slot == 2; });
      EXPECT_EQ(e.lock_state, named->lock) << "the list's lock state";
    } else {
      EXPECT_EQ(Find(1, 2, 1), -1);
      const zy::PortEntry e = Entry(1);
      EXPECT_FALSE(e.transmit_end_set || e.lock_set || e.reply_set);
      EXPECT_EQ(e.expected_code, 0);
      EXPECT_NE(e.listing, listing) << "its wait ends";
      EXPECT_EQ(e.group_id, 0);
    }
    // Another port's reply answers nothing of (1,2,1)'s, wherever it stands.
    Expect(1, 0x8004);
    ASSERT_EQ(Feed(Message(0x8004, 60, 1, 3, 1)), 1);
    EXPECT_FALSE(Entry(1).reply_set);
    // A port new to the list starts from nothing.
    if (const int fresh = Find(1, 5, 1); fresh >= 0) {
      EXPECT_GE(fresh, 3) << "in a free entry";
      EXPECT_FALSE(Entry(fresh).transmit_end_set || Entry(fresh).lock_set || Entry(fresh).reply_set);
      EXPECT_EQ(Entry(fresh).group_id, 0);
    }
    if (c.gone) {
      // Back in the list: in its group again, nothing else of before.
      ASSERT_EQ(Feed(PortList({{1, 1, 1, 200, 0}, {1, 3, 1, 88, 0}, {1, 2, 1, 60, 2}}, 7)), 1);
      const int back = Find(1, 2, 1);
      ASSERT_GE(back, 0);
      EXPECT_EQ(Entry(back).group_id, 4);
      EXPECT_FALSE(Entry(back).transmit_end_set || Entry(back).lock_set || Entry(back).reply_set);
    }
    {
      std::lock_guard lock(zy::Lib().mutex);
      for (auto& e : zy::Lib().table.entries) e.request_in_flight = false, e.expected_code = 0, e.group_id = 0;
    }
    ASSERT_EQ(Feed(PortList({}, 7)), 1);
    zy::ClearPortTable(zy::Lib().table);
  }
}

// A list that names a port twice: the first record stands, the second is
// skipped.
TEST_F(Dispatch, APortNamedTwiceInOneListTakesOneEntry) {
  ASSERT_EQ(Feed(PortList({{1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}, {1, 2, 1, 61, 1}}, 7)), 1);
  EXPECT_EQ(zy::Lib().table.count, 2);
  EXPECT_EQ(Find(1, 2, 1), 0);
  EXPECT_EQ(Entry(0).card_type, 60);
  EXPECT_EQ(Entry(2).in_use, 0);
}

TEST_F(Dispatch, OnlyStatusWordsBeforeThePortList) {
  zy::NoteFamilyRequest(60, 0x0093);
  Bytes status = Message(0x0093, 60, 1, 2, 1);
  Put32(status, 24, 0xDEADBEEF);
  EXPECT_EQ(Feed(status), 0);
  EXPECT_EQ(zy::FamilyStatusWord(zy::kTq601), 0xDEADBEEFu);
  // Another code or a family without a status word writes nothing.
  Put32(status, 24, 1);
  Put16(status, 0, 0x0094);
  Feed(status);
  EXPECT_EQ(zy::FamilyStatusWord(zy::kTq601), 0xDEADBEEFu);
  EXPECT_EQ(Feed(Message(0x8004, 60, 1, 2, 1)), 0);
  EXPECT_TRUE(CallbackRecorder::Instance().Messages().empty());
}

TEST_F(Dispatch, RepliesWakeOnlyTheirPortAndCode) {
  TakeStandardList();
  // Nothing expected: the reply only goes to the callback.
  EXPECT_EQ(Feed(Message(0x8004, 60, 1, 2, 1)), 1);
  EXPECT_FALSE(Entry(1).reply_set);
  Expect(1, 0x8004);
  EXPECT_EQ(Feed(Message(0x8005, 60, 1, 2, 1)), 1);  // other code
  EXPECT_EQ(Feed(Message(0x8004, 60, 1, 3, 1)), 1);  // other port
  EXPECT_FALSE(Entry(1).reply_set);
  EXPECT_EQ(Feed(Message(0x8004, 60, 1, 2, 1)), 1);
  EXPECT_TRUE(Entry(1).reply_set);
  EXPECT_EQ(Entry(1).expected_code, 0x8004);  // not cleared by the dispatcher
  EXPECT_EQ(CallbackRecorder::Instance().Messages().size(), 4u);
}

TEST_F(Dispatch, LockNotices) {
  TakeStandardList();
  auto notice = [](uint16_t locked, uint16_t owner) {
    Bytes m = Message(0x0E00, 88, 1, 3, 1);
    Put16(m, 24, locked);
    Put16(m, 26, owner);
    return m;
  };
  const struct {
    uint16_t locked, owner;
    uint8_t state;
    bool event;
  } cases[] = {{1, 7, 2, true}, {0, 7, 0, true}, {1, 9, 1, false}, {0, 9, 0, false}};
  for (const auto& c : cases) {
    {
      std::lock_guard lock(zy::Lib().mutex);
      zy::Lib().table.entries[2].lock_set = false;
    }
    EXPECT_EQ(Feed(notice(c.locked, c.owner)), 1);
    EXPECT_EQ(Entry(2).lock_state, c.state) << c.locked << "/" << c.owner;
    EXPECT_EQ(Entry(2).lock_set, c.event) << c.locked << "/" << c.owner;
  }
}

TEST_F(Dispatch, EepromImages) {
  TakeStandardList();
  std::memset(TqModule_eeprom_93c56, 0, 256);
  std::memset(Tq881_eeprom_93c56, 0, 1024);
  std::memset(Tq601_eeprom_93c56, 0, 256);
  Bytes m = Message(0x1E00, 88, 1, 3, 1, 26 + 1024);
  for (size_t i = 0; i < 1024; ++i) m[26 + i] = uint8_t(i * 7 + 1);
  EXPECT_EQ(Feed(m), 1);
  EXPECT_EQ(std::memcmp(Tq881_eeprom_93c56, &m[26], 1024), 0);
  EXPECT_EQ(std::memcmp(TqModule_eeprom_93c56, &m[26], 256), 0);

  Bytes small = Message(0x1E00, 60, 1, 2, 1, 26 + 256);
  for (size_t i = 0; i < 256; ++i) small[26 + i] = uint8_t(0xA0 ^ i);
  EXPECT_EQ(Feed(small), 1);
  EXPECT_EQ(std::memcmp(Tq601_eeprom_93c56, &small[26], 256), 0);
  EXPECT_EQ(Tq881_eeprom_93c56[300], m[26 + 300]);  // other images untouched
}

TEST_F(Dispatch, StatisticsPushBecomesDoubles) {
  TakeStandardList();
  for (const auto& c : {std::pair<uint32_t, double>{0, 30.0}, {1, -525.0}}) {  // selector, first value
    CallbackRecorder::Instance().Clear();
    Bytes push = Message(0x0110, 60, 1, 2, 1, 52);
    Put32(push, 24, c.first);
    Put32(push, 40, 2);
    Put32(push, 44, c.first ? 0xC00000 : 0x400000);
    Put32(push, 48, 0);
    EXPECT_EQ(Feed(push), 1);
    const auto got = CallbackRecorder::Instance().Messages();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 60u);
    EXPECT_EQ(zy::LoadDouble(&got[0][44]), c.second);
    EXPECT_EQ(zy::LoadDouble(&got[0][52]), 0.0);
  }
}

TEST_F(Dispatch, ClientCountAndUnknownPorts) {
  TakeStandardList();
  Bytes count = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF);
  count[24] = 5;
  EXPECT_EQ(Feed(count), 1);
  EXPECT_EQ(NUM_OF_CLIENT, 5);

  testing::internal::CaptureStdout();
  EXPECT_EQ(Feed(Message(0x0300, 60, 1, 9, 3)), 1);
  EXPECT_EQ(Feed(Message(0x0300, 60, 1, 5, 0)), 1);  // port 0: no line
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Please check (1, 9, 3) port state!, cmdid = 768\n");
  EXPECT_EQ(CallbackRecorder::Instance().Messages().size(), 3u);
}

// Malformed input: each message is dropped or bounded, with a line on
// stderr, and the callback never sees a null pointer, nothing or more than
// 3,500 bytes.
TEST_F(Dispatch, BadInputIsDroppedOrBounded) {
  TakeStandardList();
  Bytes push1000 = Message(0x0110, 60, 1, 2, 1, 52);
  Put32(push1000, 40, 1000);
  Bytes push_full = Message(0x0110, 60, 1, 2, 1, 2200);
  Put32(push_full, 40, 1000);
  Bytes lock_short = Message(0x0E00, 88, 1, 3, 1, 26);
  Bytes clients_short = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF, 24);
  Bytes image_short = Message(0x1E00, 88, 1, 3, 1, 26 + 100);
  Bytes image_model_short = Message(0x1E00, 88, 1, 3, 1, 26 + 256);
  std::fill(image_short.begin() + 26, image_short.end(), 0x5A);
  std::fill(image_model_short.begin() + 26, image_model_short.end(), 0x6B);
  Bytes two = Message(0x8004, 60, 1, 2, 1);
  const Bytes second = Message(0x0300, 60, 1, 9, 1);  // of no listed port: it stays with the reply
  two.insert(two.end(), second.begin(), second.end());
  Bytes client_record = Message(0x80F5, 0, 0xFFFF, 0xFF, 0xFF);
  Put16(client_record, 20, 0xFFFF);
  const struct {
    const char* name;
    Bytes bytes;
    int passed;
    size_t callback_length;  // when passed
    bool logged;
    // Unfinished by its fields: kept, and taken as it is once the server's
    // next message begins.
    bool taken_with_the_next = false;
  } cases[] = {
      {"1 byte", Bytes{0x80}, 0, 0, true},
      {"23-byte port message", Message(0x8004, 60, 1, 2, 1, 23), 0, 0, true},
      {"lock notice without owner", lock_short, 0, 0, true},
      {"client count without count", clients_short, 0, 0, true},
      {"statistics push without count", Message(0x0110, 60, 1, 2, 1, 40), 0, 0, true},
      {"push n = 1000 with 2 samples", push1000, 1, 60, true},
      {"push n = 1000 filling a read", push_full, 1, 3500, true},
      {"0x1E00 shorter than any image", image_short, 1, 126, true, true},
      {"0x1E00 shorter than its model image", image_model_short, 1, 282, true, true},
      {"port list promising 0xFFFE ports", PortList({{1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, 7, 0xFFFE), 1, 40, true},
      {"client record with count 0xFFFF", client_record, 0, 0, false},
      {"two messages in one read", two, 1, 120, false},
      {"longer than one read", Bytes(2201, 0), 0, 0, true},
  };
  std::memset(TqModule_eeprom_93c56, 0, 256);
  std::memset(Tq881_eeprom_93c56, 0, 1024);
  for (const auto& c : cases) {
    if (std::string(c.name) == "client record with count 0xFFFF") TakeStandardList();
    {
      // Each case a connection's read of its own: no piece of the one before.
      std::lock_guard lock(zy::Lib().mutex);
      for (auto& held : zy::Lib().held) held = {};
    }
    CallbackRecorder::Instance().Clear();
    testing::internal::CaptureStderr();
    const Bytes next = Message(0x0300, 60, 1, 2, 1);
    if (c.taken_with_the_next) {
      EXPECT_EQ(Feed(c.bytes), 0) << c.name;
      EXPECT_TRUE(CallbackRecorder::Instance().Messages().empty()) << c.name;
      EXPECT_EQ(Feed(next), c.passed) << c.name;
    } else {
      EXPECT_EQ(Feed(c.bytes), c.passed) << c.name;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("ZyAPI: ") != std::string::npos, c.logged) << c.name << ": " << log;
    auto got = CallbackRecorder::Instance().Messages();
    if (c.taken_with_the_next) {
      ASSERT_EQ(got.size(), size_t(c.passed) + 1) << c.name;
      EXPECT_EQ(got.back(), next) << c.name << ": the next message stands on its own";
      got.pop_back();
    }
    ASSERT_EQ(got.size(), size_t(c.passed)) << c.name;
    if (c.passed) {
      EXPECT_EQ(got[0].size(), c.callback_length) << c.name;
    }
    EXPECT_EQ(CallbackRecorder::Instance().null_pointers(), 0) << c.name;
  }
  EXPECT_EQ(Tq881_eeprom_93c56[0], 0) << "a short image must not reach the model image";
  EXPECT_EQ(TqModule_eeprom_93c56[0], 0x6B) << "the first 256 bytes were whole";
}

// A reply's length is not known: what a read holds behind it is its own,
// unless a server message begins right after its first 60 bytes.
TEST_F(Dispatch, TwoMessagesInOneReadActOnTheFirstHeaderOnly) {
  TakeStandardList();
  Expect(1, 0x8004);
  Bytes two = Message(0x8004, 60, 1, 2, 1, 64);  // a module's reply of 64 bytes
  const Bytes second = Message(0x0300, 60, 1, 2, 1);
  two.insert(two.end(), second.begin(), second.end());
  EXPECT_EQ(Feed(two), 1);
  EXPECT_TRUE(Entry(1).reply_set);
  EXPECT_FALSE(Entry(1).transmit_end_set);
}

// Messages that one read joins are taken apart where the first one's code
// fixes its end: a port list by its count, a statistics push by its sample
// count, an EEPROM image by its card type, a lock notice, transmit end or
// client count at the end of their fields or, padded as requests are, at
// 60 bytes. A cut is made only where a server message begins; a reply's
// length is the module's and cannot be known, so what follows a reply
// stays with it, unless a server message begins right after its first 60
// bytes.
TEST_F(Dispatch, JoinedMessagesAreTakenApartWhereTheFirstOnesLengthIsKnown) {
  const Bytes list = PortList({{1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, 7);  // 40 bytes
  Bytes ours = Message(0x0E00, 88, 1, 3, 1);
  Put16(ours, 24, 1), Put16(ours, 26, 7);
  Bytes theirs = Message(0x0E00, 60, 1, 2, 1);
  Put16(theirs, 24, 1), Put16(theirs, 26, 9);
  const Bytes ours28(ours.begin(), ours.begin() + 28), theirs28(theirs.begin(), theirs.begin() + 28);
  const Bytes end = Message(0x0300, 60, 1, 2, 1);
  const Bytes reply = Message(0x8004, 60, 1, 2, 1);
  Bytes clients = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF);
  clients[24] = 5;
  Bytes push = Message(0x0110, 60, 1, 2, 1, 52);
  Put32(push, 40, 2), Put32(push, 44, 0x400000), Put32(push, 48, 0xC00000);
  Bytes push_converted = push;  // 30.0 and -30.0 as big-endian doubles
  push_converted.resize(60);
  const uint8_t thirty[8] = {0x40, 0x3E, 0, 0, 0, 0, 0, 0}, minus_thirty[8] = {0xC0, 0x3E, 0, 0, 0, 0, 0, 0};
  std::copy(thirty, thirty + 8, push_converted.begin() + 44);
  std::copy(minus_thirty, minus_thirty + 8, push_converted.begin() + 52);
  Bytes image = Message(0x1E00, 88, 1, 3, 1, 26 + 1024);
  for (size_t i = 26; i < image.size(); ++i) image[i] = uint8_t(i * 7);
  Bytes padded = ours;
  padded.resize(100);  // padding beyond 60: no message begins at 60
  // Notices longer than their fields and shorter than 60 bytes.
  const Bytes end24 = Message(0x0300, 60, 1, 2, 1, 24), end28 = Message(0x0300, 60, 1, 2, 1, 28),
              end30 = Message(0x0300, 60, 1, 2, 1, 30), end40 = Message(0x0300, 60, 1, 2, 1, 40);
  Bytes ours40 = ours;
  ours40.resize(40);
  Bytes clients40 = clients;
  clients40.resize(40);
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const struct {
    const char* name;
    Bytes read;
    std::vector<Bytes> messages;  // at the callback, in order
  } cases[] = {
      {"port list, lock notice", join({list, ours}), {list, ours}},
      {"two lock notices", join({ours, theirs}), {ours, theirs}},
      {"two unpadded lock notices", join({ours28, theirs28}), {ours28, theirs28}},
      {"transmit end, reply, lock notice", join({end, reply, ours}), {end, reply, ours}},
      {"statistics push, transmit end", join({push, end}), {push_converted, end}},
      {"EEPROM image, client count", join({image, clients}), {image, clients}},
      {"client count, lock notice", join({clients, ours}), {clients, ours}},
      {"reply, transmit end", join({reply, end}), {reply, end}},
      {"lock notice padded beyond 60", padded, {padded}},
      {"transmit end of 30 bytes, a padded one", join({end30, end}), {end30, end}},
      {"transmit end of 28 bytes, statistics push, client count", join({end28, push, clients}),
       {end28, push_converted, clients}},
      {"transmit end of 28 bytes, one at its fields", join({end28, end24}), {end28, end24}},
      {"transmit end of 40 bytes, one at its fields", join({end40, end24}), {end40, end24}},
      {"client count of 40 bytes, transmit end at its fields", join({clients40, end24}), {clients40, end24}},
      {"lock notice of 40 bytes, transmit end at its fields", join({ours40, end24}), {ours40, end24}},
  };
  for (const auto& c : cases) {
    TakeStandardList();
    std::memset(Tq881_eeprom_93c56, 0, 1024);
    Expect(1, 0x8004);
    {
      std::lock_guard lock(zy::Lib().mutex);
      zy::Lib().table.entries[1].transmit_end_set = false;
    }
    NUM_OF_CLIENT = 0;
    EXPECT_EQ(Feed(c.read), 1) << c.name;
    EXPECT_EQ(CallbackRecorder::Instance().Messages(), c.messages) << c.name;
    // Each message did its own work.
    for (const Bytes& m : c.messages) {
      const uint16_t code = zy::LoadU16(m.data());
      if (code == 0x0E00 && m[22] == 3) { EXPECT_EQ(Entry(2).lock_state, 2) << c.name; }
      if (code == 0x0E00 && m[22] == 2) { EXPECT_EQ(Entry(1).lock_state, 1) << c.name; }
      if (code == 0x0300) { EXPECT_TRUE(Entry(1).transmit_end_set) << c.name; }
      if (code == 0x8004) { EXPECT_TRUE(Entry(1).reply_set) << c.name; }
      if (code == 0x80F9) { EXPECT_EQ(NUM_OF_CLIENT, 5) << c.name; }
      if (code == 0x1E00) { EXPECT_EQ(Tq881_eeprom_93c56[1023], uint8_t((26 + 1023) * 7)) << c.name; }
    }
  }
}

// A family's status message (the code of its last request without the
// reply bit, its status word at 24, 60 bytes) has a known length too, and
// may begin a cut: in a joined read it neither stays glued behind another
// message nor swallows the one behind it, whichever family sent it.
TEST_F(Dispatch, StatusMessagesInJoinedReadsStandAlone) {
  const Bytes list = PortList({{1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 0}}, 7);
  Bytes ours = Message(0x0E00, 88, 1, 3, 1);
  Put16(ours, 24, 1), Put16(ours, 26, 7);
  const Bytes end = Message(0x0300, 60, 1, 2, 1);
  const Bytes reply = Message(0x8004, 60, 1, 2, 1);
  Bytes clients = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF);
  clients[24] = 5;
  const Bytes record = Message(0x80F5, 0, 3, 0, 0, 24);
  Bytes push = Message(0x0110, 60, 1, 2, 1, 48);
  Put32(push, 40, 1), Put32(push, 44, 0x400000);
  Bytes push_converted = push;  // 30.0 as a big-endian double
  push_converted.resize(52);
  const uint8_t thirty[8] = {0x40, 0x3E, 0, 0, 0, 0, 0, 0};
  std::copy(thirty, thirty + 8, push_converted.begin() + 44);
  Bytes image = Message(0x1E00, 88, 1, 3, 1, 26 + 1024);
  for (size_t i = 26; i < image.size(); ++i) image[i] = uint8_t(i * 3);
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Other {
    const char* name;
    Bytes message, seen;  // as sent, and as the callback sees it
  };
  const Other others[] = {
      {"port list", list, list},
      {"lock notice", ours, ours},
      {"transmit end", end, end},
      {"statistics push", push, push_converted},
      {"client count", clients, clients},
      {"client record", record, record},
      {"EEPROM image", image, image},
      {"reply", reply, reply},
  };
  // One card type of each family whose status word the library keeps.
  const uint16_t cards[] = {52, 53, 54, 55, 57, 58, 59, 60, 61, 62, 66, 67,
                            68, 84, 87, 88, 89, 100, 101, 102, 103, 0x2661};
  constexpr uint16_t kQueried = 0x0004;
  for (const uint16_t card : cards) {
    const int family = zy::StatusFamilyOfCard(card);
    ASSERT_GE(family, 0) << card;
    Bytes status = Message(kQueried, card, 1, 2, 1);
    Put32(status, 24, 0x5A5A0001);
    Bytes second_status = status;
    Put32(second_status, 24, 0x5A5A0002);
    struct Row {
      std::string name;
      Bytes read;
      std::vector<Bytes> messages;  // at the callback, in order
      uint32_t status_word;
    };
    std::vector<Row> rows = {{"status, status", join({status, second_status}), {status, second_status}, 0x5A5A0002}};
    for (const Other& o : others) {
      rows.push_back({std::string("status, ") + o.name, join({status, o.message}), {status, o.seen}, 0x5A5A0001});
      rows.push_back({std::string(o.name) + ", status", join({o.message, status}), {o.seen, status}, 0x5A5A0001});
    }
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name + ", card type " + std::to_string(card));
      TakeStandardList();
      Expect(1, 0x8004);
      {
        std::lock_guard lock(zy::Lib().mutex);
        zy::Lib().table.entries[1].transmit_end_set = false;
        zy::Lib().table.entries[2].lock_state = 0;
      }
      NUM_OF_CLIENT = 0;
      std::memset(Tq881_eeprom_93c56, 0, 1024);
      zy::NoteFamilyRequest(card, kQueried);
      EXPECT_EQ(Feed(row.read), 1);
      EXPECT_EQ(CallbackRecorder::Instance().Messages(), row.messages);
      EXPECT_EQ(zy::FamilyStatusWord(family), row.status_word);
      for (const Bytes& m : row.messages) {
        const uint16_t code = zy::LoadU16(m.data());
        if (code == 0x0E00) { EXPECT_EQ(Entry(2).lock_state, 2); }
        if (code == 0x0300) { EXPECT_TRUE(Entry(1).transmit_end_set); }
        if (code == 0x8004) { EXPECT_TRUE(Entry(1).reply_set); }
        if (code == 0x80F9) { EXPECT_EQ(NUM_OF_CLIENT, 5); }
        if (code == 0x1E00) { EXPECT_EQ(Tq881_eeprom_93c56[1023], uint8_t((26 + 1023) * 3)); }
      }
    }
  }
}

TEST_F(Dispatch, BoundedPushRewritesItsCount) {
  TakeStandardList();
  Bytes push = Message(0x0110, 60, 1, 2, 1, 2200);
  Put32(push, 40, 1000);
  Feed(push);
  const auto got = CallbackRecorder::Instance().Messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(zy::LoadU32(&got[0][40]), 325u);  // (3,500 - 2,200) / 4 samples fit
}

// TCP may deliver a message in pieces. A reply that its port's request
// waits for is 60 bytes at least (framed as requests are): the reads that
// follow a shorter piece complete it, and its rest never reaches the
// callback as a message of its own. A reply still short when its wait ends
// answers nothing; a short reply followed by the server's next message was
// whole (that server's replies may be short).
TEST_F(Dispatch, RepliesThatTheConnectionSplitsAreJoined) {
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  Put32(reply, 4, 0x11);
  for (size_t i = 24; i < 60; ++i) reply[i] = uint8_t(i);  // what the module reports
  const Bytes end = Message(0x0300, 60, 1, 2, 1);
  const auto part = [&](size_t from, size_t to) { return Bytes(reply.begin() + long(from), reply.begin() + long(to)); };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes short28 = part(0, 28);
  struct Step {
    Bytes read;
    bool wait_ends_before = false;  // the request gives up before this read
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<Bytes> messages;  // at the callback, in order
    bool answered;
    bool transmit_end;
  } cases[] = {
      {"28 + 32", {{part(0, 28)}, {part(28, 60)}}, {reply}, true, false},
      {"cut inside the header: 20 + 40", {{part(0, 20)}, {part(20, 60)}}, {reply}, true, false},
      {"three pieces: 26 + 10 + 24", {{part(0, 26)}, {part(26, 36)}, {part(36, 60)}}, {reply}, true, false},
      {"1 + 59", {{part(0, 1)}, {part(1, 60)}}, {reply}, true, false},
      {"the rest with a transmit end behind it", {{part(0, 28)}, {join({part(28, 60), end})}}, {reply, end}, true,
       true},
      {"cut short, the wait ends", {{part(0, 26)}}, {}, false, false},
      {"the rest after the wait ended", {{part(0, 26)}, {part(26, 60), true}}, {}, false, false},
      {"the rest after the wait ended, a transmit end behind it", {{part(0, 26)}, {join({part(26, 60), end}), true}},
       {end}, false, true},
      {"short and whole: the next message follows", {{short28}, {end}}, {short28, end}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zy::ResetLibraryForTest();
    Zy_SYS_Init(&CallbackRecorder::Callback, 0);
    TakeStandardList();
    {
      std::lock_guard lock(zy::Lib().mutex);
      zy::PortEntry& e = zy::Lib().table.entries[1];
      e.request_in_flight = true;
      e.expected_code = 0x8004;
    }
    for (const Step& step : c.steps) {
      if (step.wait_ends_before) {
        std::lock_guard lock(zy::Lib().mutex);
        zy::PortEntry& e = zy::Lib().table.entries[1];
        e.request_in_flight = false;
        e.expected_code = 0;
        zy::GiveUpHeldReply(zy::Lib(), 1);
      }
      Feed(step.read);
    }
    EXPECT_EQ(CallbackRecorder::Instance().Messages(), c.messages);
    EXPECT_EQ(Entry(1).reply_set, c.answered);
    EXPECT_EQ(Entry(1).transmit_end_set, c.transmit_end);
  }
}

// The pieces of the two connections are kept apart, and a short reply that
// nobody waits for is taken as it comes.
TEST_F(Dispatch, PiecesOfEachConnectionStayApart) {
  TakeStandardList();
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  const Bytes head(reply.begin(), reply.begin() + 28), rest(reply.begin() + 28, reply.end());
  Bytes notice = Message(0x0E00, 88, 1, 3, 1);
  Put16(notice, 24, 1), Put16(notice, 26, 7);
  const Bytes notice_head(notice.begin(), notice.begin() + 10), notice_rest(notice.begin() + 10, notice.end());
  {
    std::lock_guard lock(zy::Lib().mutex);
    zy::Lib().table.entries[1].request_in_flight = true;
    zy::Lib().table.entries[1].expected_code = 0x8004;
  }
  zy::HandleReceivedMessage(head.data(), head.size(), zy::kCommandConnection);
  zy::HandleReceivedMessage(notice.data(), 20, zy::kKeepAliveConnection);  // a lock notice cut in its header: not a reply's start
  zy::HandleReceivedMessage(rest.data(), rest.size(), zy::kCommandConnection);
  EXPECT_EQ(CallbackRecorder::Instance().Messages(), std::vector<Bytes>{reply});
  EXPECT_TRUE(Entry(1).reply_set);

  // A reply that nobody waits for, cut short, reaches the callback whole:
  // its rest is no message of its own.
  CallbackRecorder::Instance().Clear();
  const Bytes late = Message(0x8005, 60, 1, 2, 1);
  const Bytes late_head(late.begin(), late.begin() + 28), late_rest(late.begin() + 28, late.end());
  zy::HandleReceivedMessage(late_head.data(), late_head.size(), zy::kCommandConnection);
  zy::HandleReceivedMessage(late_rest.data(), late_rest.size(), zy::kCommandConnection);
  EXPECT_EQ(CallbackRecorder::Instance().Messages(), std::vector<Bytes>{late});

  // A short reply that nobody waits for is whole once the next message
  // begins; from then on such replies are taken as they come.
  CallbackRecorder::Instance().Clear();
  const Bytes unwaited = Message(0x8005, 60, 1, 2, 1, 28);
  const Bytes end = Message(0x0300, 60, 1, 2, 1);
  zy::HandleReceivedMessage(unwaited.data(), unwaited.size(), zy::kCommandConnection);
  zy::HandleReceivedMessage(end.data(), end.size(), zy::kCommandConnection);
  EXPECT_EQ(CallbackRecorder::Instance().Messages(), (std::vector<Bytes>{unwaited, end}));
  CallbackRecorder::Instance().Clear();
  EXPECT_EQ(Feed(unwaited), 1);
  EXPECT_EQ(CallbackRecorder::Instance().Messages(), std::vector<Bytes>{unwaited});
}

}  // namespace

namespace {

// One kind of server message for the split table: its bytes as the server
// sends them, what the library's state shows once it has been taken, and
// how to set that state back.
struct SplitKind {
  std::string name;
  Bytes message;
  std::function<void()> prepare;      // before the message's first piece
  std::function<bool()> taken;        // its effect is there
  bool all_pair_cuts = false;         // also cut at every two places
  // Its padding spells the header of a listed port's message: where it
  // ends is told by the message after it.
  bool ends_with_the_next = false;
  // Sent twice on one connection, split the same way both times.
  bool twice = false;
  size_t pair_stride = 1;  // the places of two cuts, this far apart
};

// The table's entry `i`, and `f` run under the library's mutex: what the
// split-stream tests read of the table.
zy::PortEntry& entry(int i) { return zy::Lib().table.entries[i]; }
template <typename F>
auto under_lock(F f) {
  std::lock_guard lock(zy::Lib().mutex);
  return f();
}

Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Every message that the server sends, split anywhere by the connection, is
// taken once and whole: the pieces give the callback what the whole message
// gives it, in one message (a notice at least its fields), and its effect (a pending transmit end, a lock
// state, a status word, an image, a port table, an answered request); the
// next message is a message of its own, whatever came before on the
// connection (a send repeated, split alike). Every place of one cut for each
// kind, every two places for the 60-byte ones, every third for the repeated
// send.
TEST_F(Dispatch, EveryMessageSplitAnywhereIsTakenOnceAndWhole) {
  Bytes end = Message(0x0300, 60, 1, 2, 1);
  // Padded with bytes that are not zero.
  const auto filled_end = [](uint8_t slot) {
    Bytes m = Message(0x0300, 60, 1, slot, 1);
    for (size_t i = 24; i < 60; ++i) m[i] = uint8_t(0xE0 + i);
    return m;
  };
  const Bytes end_filled = filled_end(2);
  Bytes end_header_padded = end;  // padded with what looks like a reply's header for a listed port
  {
    const Bytes fake = Message(0x8004, 60, 1, 2, 1, 24);
    std::copy(fake.begin(), fake.end(), end_header_padded.begin() + 24);
  }
  Bytes lock = Message(0x0E00, 88, 1, 3, 1);
  Put16(lock, 24, 1), Put16(lock, 26, 7);
  Bytes unlock = lock;
  Put16(unlock, 24, 0);
  Bytes theirs = lock;
  Put16(theirs, 26, 9);
  Bytes clients = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF);
  clients[24] = 5;
  Bytes record = Message(0x80F5, 0, 3, 0, 0, 24);  // all in its header
  Put16(record, 2, 7);
  Bytes status = Message(0x0093, 60, 1, 2, 1);
  Put32(status, 24, 0x5A5A0001);
  Bytes push = Message(0x0110, 60, 1, 2, 1, 76);
  Put32(push, 40, 8);
  for (size_t i = 0; i < 8; ++i) Put32(push, 44 + 4 * i, uint32_t(0x100000 * (i + 1)));
  Bytes image = Message(0x1E00, 88, 1, 3, 1, 26 + 1024);
  for (size_t i = 26; i < image.size(); ++i) image[i] = uint8_t(i * 5 + 3);
  const Bytes list = PortList({{1, 1, 1, 200, 0}, {1, 2, 1, 60, 2}, {1, 3, 1, 88, 1}}, 7);
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  for (size_t i = 24; i < 60; ++i) reply[i] = uint8_t(i);
  Bytes version = Message(0x80F6, 0, 0xFFFF, 0xFF, 0xFF);
  std::memcpy(&version[24], "server 1.0", 10);
  const Bytes next = Message(0x8005, 200, 1, 1, 1);  // the message after, a reply nobody waits for

  const auto no_end = [&] { under_lock([&] { entry(1).transmit_end_set = false; return 0; }); };
  const auto ended = [&] { return under_lock([&] { return entry(1).transmit_end_set; }); };
  const std::vector<SplitKind> kinds = {
      {"transmit end", end, no_end, ended, true},
      {"transmit end padded with bytes not zero", end_filled, no_end, ended, true},
      {"transmit end padded with a header", end_header_padded, no_end, ended, true, true},
      {"three transmit ends of three ports padded with bytes not zero, in one send",
       Joined({filled_end(1), filled_end(2), filled_end(3)}),
       [&] { under_lock([&] { for (int i : {0, 1, 2}) entry(i).transmit_end_set = false; return 0; }); },
       [&] { return under_lock([&] { return entry(0).transmit_end_set && entry(1).transmit_end_set && entry(2).transmit_end_set; }); }},
      {"lock notice, ours",
       lock,
       [&] { under_lock([&] { entry(2).lock_state = 0; entry(2).lock_set = false; return 0; }); },
       [&] { return under_lock([&] { return entry(2).lock_state == 2 && entry(2).lock_set; }); },
       true},
      {"unlock notice, ours",
       unlock,
       [&] { under_lock([&] { entry(2).lock_state = 2; entry(2).lock_set = false; return 0; }); },
       [&] { return under_lock([&] { return entry(2).lock_state == 0 && entry(2).lock_set; }); },
       true},
      {"lock notice, another client's",
       theirs,
       [&] { under_lock([&] { entry(2).lock_state = 0; return 0; }); },
       [&] { return under_lock([&] { return entry(2).lock_state == 1; }); },
       true},
      {"client count", clients, [] { NUM_OF_CLIENT = 0; }, [] { return NUM_OF_CLIENT == 5; }, true},
      {"client record",
       record,
       [&] { under_lock([&] { zy::Lib().table.count = 0; return 0; }); },
       [&] { return under_lock([&] { return zy::Lib().table.count == 3; }); },
       true},
      {"status message",
       status,
       [] { zy::NoteFamilyRequest(60, 0x0093); },
       [] { return zy::FamilyStatusWord(zy::kTq601) == 0x5A5A0001u; },
       true},
      {"statistics push", push, [] {}, [] { return true; }},
      {"EEPROM image",
       image,
       [] { std::memset(Tq881_eeprom_93c56, 0, 1024); },
       [&] { return std::memcmp(Tq881_eeprom_93c56, &image[26], 1024) == 0; }},
      {"port list",
       list,
       [&] { under_lock([&] { entry(2).lock_state = 0; return 0; }); },
       [&] { return under_lock([&] { return zy::Lib().table.ready && entry(2).lock_state == 1; }); }},
      {"reply waited for",
       reply,
       [&] {
         under_lock([&] {
           entry(1).request_in_flight = true;
           entry(1).expected_code = 0x8004;
           entry(1).reply_set = false;
           return 0;
         });
       },
       [&] { return under_lock([&] { return entry(1).reply_set; }); },
       true},
      {"server's reply", version, [] {}, [] { return true; }, true},
      {"a padded transmit end, a lock notice and a transmit end at their fields, in one send, twice",
       Joined({end_filled, Bytes(lock.begin(), lock.begin() + 28), Message(0x0300, 88, 1, 3, 1, 24)}),
       [&] {
         under_lock([&] {
           entry(1).transmit_end_set = entry(2).transmit_end_set = entry(2).lock_set = false;
           entry(2).lock_state = 0;
           return 0;
         });
       },
       [&] {
         return under_lock([&] {
           return entry(1).transmit_end_set && entry(2).transmit_end_set && entry(2).lock_set &&
                  entry(2).lock_state == 2;
         });
       },
       true, false, true, 3},
  };
  for (const SplitKind& kind : kinds) {
    // What the whole message gives the callback.
    zy::ResetLibraryForTest();
    Zy_SYS_Init(&CallbackRecorder::Callback, 0);
    TakeStandardList();
    for (int round = 0; round < (kind.twice ? 2 : 1); ++round) {
      kind.prepare();
      Feed(kind.message);
    }
    Feed(next);
    const std::vector<Bytes> whole = CallbackRecorder::Instance().Messages();
    // Every kind is tried, whatever an earlier one showed.
    if (!kind.taken() || whole.empty() || whole.back() != next) {
      ADD_FAILURE() << kind.name << ": not taken whole";
      continue;
    }

    std::vector<std::vector<size_t>> cut_sets;
    for (size_t a = 1; a < kind.message.size(); ++a) {
      cut_sets.push_back({a});
      if (kind.all_pair_cuts && a % kind.pair_stride == 1 % kind.pair_stride)
        for (size_t b = a + 1; b < kind.message.size(); b += kind.pair_stride) cut_sets.push_back({a, b});
    }
    int failed = 0;
    std::string first_failures;
    for (const auto& cuts : cut_sets) {
      zy::ResetLibraryForTest();
      Zy_SYS_Init(&CallbackRecorder::Callback, 0);
      TakeStandardList();
      bool effect = true;
      for (int round = 0; round < (kind.twice ? 2 : 1); ++round) {
        if (round) effect = effect && kind.taken();
        kind.prepare();
        size_t from = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
          const size_t to = i < cuts.size() ? cuts[i] : kind.message.size();
          Feed(Bytes(kind.message.begin() + long(from), kind.message.begin() + long(to)));
          from = to;
        }
      }
      effect = effect && (kind.ends_with_the_next || kind.taken());
      Feed(next);
      effect = effect && kind.taken();
      const bool same = SameButNoticePadding(CallbackRecorder::Instance().Messages(), whole);
      if (effect && same) continue;
      if (++failed <= 3) {
        first_failures += "\n  cut at";
        for (size_t c : cuts) first_failures += " " + std::to_string(c);
        first_failures += std::string(effect ? "" : ": not taken") + (same ? "" : ": the callback differs") + " (" +
                          std::to_string(CallbackRecorder::Instance().Messages().size()) + " messages)";
      }
    }
    EXPECT_EQ(failed, 0) << kind.name << ": " << failed << " of " << cut_sets.size() << " splits" << first_failures;
  }
}

}  // namespace

namespace {

// A notice is taken as soon as its fields have come, and what of its
// padding comes later, zeros or not, is no message of its own; a message
// that follows it is taken as it comes.
TEST_F(Dispatch, NoticeIsTakenAtItsFieldsAndItsLatePaddingIsNoMessage) {
  Bytes filled = Message(0x0300, 60, 1, 2, 1);  // padded with bytes that are not zero
  for (size_t i = 24; i < 60; ++i) filled[i] = uint8_t(0xE0 + i);
  const auto part = [](const Bytes& m, size_t from, size_t to) {
    return Bytes(m.begin() + long(from), m.begin() + long(to));
  };
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const Bytes end24 = Message(0x0300, 60, 1, 2, 1, 24);
  Bytes lock28 = Message(0x0E00, 88, 1, 3, 1, 28);
  Put16(lock28, 24, 1), Put16(lock28, 26, 7);
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  for (size_t i = 24; i < 60; ++i) reply[i] = uint8_t(i);
  Bytes status = Message(0x0093, 60, 1, 2, 1, 28);
  Put32(status, 24, 0x5A5A0001);
  const Bytes next = Message(0x8005, 200, 1, 1, 1);
  // Zeros after its fields, then bytes that are not.
  Bytes lock_padded = Message(0x0E00, 88, 1, 3, 1);
  Put16(lock_padded, 24, 1), Put16(lock_padded, 26, 7);
  for (size_t i = 44; i < 60; ++i) lock_padded[i] = uint8_t(0x41 + i % 20);
  const Bytes end60 = Message(0x0300, 60, 1, 2, 1);
  struct Step {
    Bytes read;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<Bytes> messages;  // at the callback, in order, `next` left out
    bool transmit_end, locked, answered;
  } cases[] = {
      {"a transmit end alone at its fields", {{end24}}, {end24}, true, false, false},
      {"a lock notice alone at its fields", {{lock28}}, {lock28}, false, true, false},
      {"its zeros come later", {{end24}, {part(Message(0x0300, 60, 1, 2, 1), 24, 60)}}, {end24}, true, false, false},
      {"its padding of bytes not zero comes later", {{part(filled, 0, 40)}, {part(filled, 40, 60)}},
       {part(filled, 0, 24)}, true, false, false},
      {"its padding comes later with the next message behind it",
       {{part(filled, 0, 24)}, {join({part(filled, 24, 60), lock28})}}, {part(filled, 0, 24), lock28}, true, true,
       false},
      {"a few bytes not zero after it, then the next message", {{part(filled, 0, 28)}, {lock28}},
       {part(filled, 0, 24), lock28}, true, true, false},
      {"zeros come later in two pieces", {{end24}, {Bytes(10, 0)}, {Bytes(26, 0)}}, {end24}, true, false, false},
      {"a reply's first bytes follow it: the notice ends at its fields, the reply waits for its rest",
       {{join({end24, part(reply, 0, 30)})}, {part(reply, 30, 60)}}, {end24, reply}, true, false, true},
      {"an unpadded one after it", {{end24}, {lock28}}, {end24, lock28}, true, true, false},
      {"a status message's first byte (a zero) behind it", {{join({end24, part(status, 0, 1)})}, {part(status, 1, 28)}},
       {end24, status}, true, false, false},
      {"... after a zero of padding", {{join({end24, Bytes(1, 0), part(status, 0, 1)})}, {part(status, 1, 28)}},
       {end24, status}, true, false, false},
      {"its padding cut after zeros, bytes not zero after them and the next message behind",
       {{part(lock_padded, 0, 44)}, {join({part(lock_padded, 44, 60), end60})}}, {part(lock_padded, 0, 28), end60},
       true, true, false},
      {"... the rest of its padding in a read of its own", {{part(lock_padded, 0, 44)}, {part(lock_padded, 44, 60)}},
       {part(lock_padded, 0, 28)}, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zy::ResetLibraryForTest();
    Zy_SYS_Init(&CallbackRecorder::Callback, 0);
    TakeStandardList();
    Expect(1, 0x8004);
    {
      std::lock_guard lock(zy::Lib().mutex);
      zy::Lib().table.entries[1].request_in_flight = true;
    }
    zy::NoteFamilyRequest(60, 0x0093);
    for (const Step& s : c.steps) Feed(s.read);
    Feed(next);
    std::vector<Bytes> expected = c.messages;
    expected.push_back(next);
    EXPECT_EQ(CallbackRecorder::Instance().Messages(), expected);
    EXPECT_EQ(Entry(1).transmit_end_set, c.transmit_end);
    EXPECT_EQ(Entry(2).lock_state == zy::kLockedByUs, c.locked);
    EXPECT_EQ(Entry(1).reply_set, c.answered);
  }
}

}  // namespace

namespace {

// What came before decides nothing: in each state of the connection (after
// a whole notice at the end of its fields, after a padded one, after a
// reply, fresh) every message split at every byte is taken once, its
// effect there as soon as its last piece has come (no wait for padding
// that a server may never send), and the message after it comes as it is.
// A notice reaches the callback with at least its fields: the padding that
// came in the same read is kept with it, what came after is no message.
TEST_F(Dispatch, EveryMessageSplitAnywhereInEveryStateIsTakenOnceAndOnTime) {
  const auto filled = [](Bytes m, size_t from) {
    for (size_t i = from; i < m.size(); ++i) m[i] = uint8_t(0x11 + i);
    return m;
  };
  const Bytes end24 = Message(0x0300, 60, 1, 2, 1, 24);
  const Bytes end28_tail = filled(Message(0x0300, 60, 1, 2, 1, 28), 24);
  const Bytes end60_filled = filled(Message(0x0300, 60, 1, 2, 1), 24);
  Bytes lock28 = Message(0x0E00, 88, 1, 3, 1, 28);
  Put16(lock28, 24, 1), Put16(lock28, 26, 7);
  Bytes lock60 = Message(0x0E00, 88, 1, 3, 1);
  Put16(lock60, 24, 1), Put16(lock60, 26, 7);
  Bytes clients25 = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF, 25);
  clients25[24] = 5;
  Bytes status28 = Message(0x0093, 60, 1, 2, 1, 28);  // its code's first byte is a zero
  Put32(status28, 24, 0x5A5A0001);
  Bytes push = Message(0x0110, 60, 1, 2, 1, 76);
  Put32(push, 40, 8);
  for (size_t i = 0; i < 8; ++i) Put32(push, 44 + 4 * i, uint32_t(0x100000 * (i + 1)));
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  for (size_t i = 24; i < 60; ++i) reply[i] = uint8_t(i);
  const Bytes next = Message(0x8005, 200, 1, 1, 1);  // a reply nobody waits for

  const auto no_end = [&] { under_lock([&] { entry(1).transmit_end_set = false; return 0; }); };
  const auto ended = [&] { return under_lock([&] { return entry(1).transmit_end_set; }); };
  const auto unlocked = [&] { under_lock([&] { entry(2).lock_state = 0; entry(2).lock_set = false; return 0; }); };
  const auto locked = [&] { return under_lock([&] { return entry(2).lock_state == 2 && entry(2).lock_set; }); };
  const auto wait_reply = [&] {
    under_lock([&] {
      entry(1).request_in_flight = true;
      entry(1).expected_code = 0x8004;
      entry(1).reply_set = false;
      return 0;
    });
  };
  const struct {
    const char* name;
    Bytes message;
    size_t fields;  // a notice: the callback may get it from here on; 0: only whole
    std::function<void()> prepare;
    std::function<bool()> taken;
  } kinds[] = {
      {"transmit end at its fields", end24, 24, no_end, ended},
      {"transmit end with a tail", end28_tail, 24, no_end, ended},
      {"transmit end padded with bytes not zero", end60_filled, 24, no_end, ended},
      {"lock notice at its fields", lock28, 28, unlocked, locked},
      {"lock notice padded", lock60, 28, unlocked, locked},
      {"client count at its fields", clients25, 25, [] { NUM_OF_CLIENT = 0; }, [] { return NUM_OF_CLIENT == 5; }},
      {"status message at its fields", status28, 28, [] { zy::NoteFamilyRequest(60, 0x0093); },
       [] { return zy::FamilyStatusWord(zy::kTq601) == 0x5A5A0001u; }},
      {"statistics push", push, 0, [] {}, [] { return true; }},
      {"reply waited for", reply, 0, wait_reply, [&] { return under_lock([&] { return entry(1).reply_set; }); }},
  };
  const struct {
    const char* name;
    std::vector<Bytes> before;
  } states[] = {
      {"fresh", {}},
      {"after a transmit end at its fields", {end24}},
      {"after a lock notice at its fields", {lock28}},
      {"after a padded transmit end", {Message(0x0300, 60, 1, 2, 1)}},
      {"after a reply", {Message(0x8006, 60, 1, 2, 1)}},
  };
  // The callback's messages: the state's, one of the kind, then `next`.
  const auto as_expected = [&](const std::vector<Bytes>& got, const std::vector<Bytes>& before, const Bytes& m,
                               size_t fields) {
    if (got.size() != before.size() + 2 || got.back() != next) return false;
    for (size_t i = 0; i < before.size(); ++i)
      if (got[i].size() < 24 || !std::equal(got[i].begin(), got[i].begin() + 24, before[i].begin())) return false;
    const Bytes& taken = got[before.size()];
    if (fields == 0) return taken == m || (m == push && taken.size() == push.size() + 32);
    return taken.size() >= fields && taken.size() <= m.size() && std::equal(taken.begin(), taken.end(), m.begin());
  };
  for (const auto& state : states) {
    for (const auto& kind : kinds) {
      int failed = 0;
      std::string first_failures;
      for (size_t cut = 0; cut < kind.message.size(); ++cut) {
        zy::ResetLibraryForTest();
        CallbackRecorder::Instance().Clear();
        Zy_SYS_Init(&CallbackRecorder::Callback, 0);
        TakeStandardList();
        for (const Bytes& b : state.before) Feed(b);
        kind.prepare();
        // cut 0: the message whole in one read.
        if (cut) Feed(Bytes(kind.message.begin(), kind.message.begin() + long(cut)));
        Feed(Bytes(kind.message.begin() + long(cut), kind.message.end()));
        const bool on_time = kind.taken();
        Feed(next);
        const std::vector<Bytes> got = CallbackRecorder::Instance().Messages();
        const bool same = as_expected(got, state.before, kind.message, kind.fields);
        if (on_time && same) continue;
        if (++failed <= 3) {
          first_failures += "\n  cut at " + std::to_string(cut) + (on_time ? "" : ": not taken before the next") +
                            (same ? "" : ": the callback got");
          if (!same)
            for (const Bytes& b : got)
              first_failures += " " + std::to_string(b.size() >= 2 ? b[0] << 8 | b[1] : 0) + "/" +
                                std::to_string(b.size());
        }
      }
      EXPECT_EQ(failed, 0) << state.name << ", " << kind.name << ": " << failed << " of " << kind.message.size()
                           << " splits" << first_failures;
    }
  }
}

}  // namespace

namespace {

// The stream `stream` in reads cut at `cuts`, then `next` in a read of its
// own; the callback's messages.
std::vector<Bytes> FedCut(const Bytes& stream, const std::vector<size_t>& cuts, const Bytes& next) {
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : stream.size();
    zy::HandleReceivedMessage(stream.data() + from, to - from);
    from = to;
  }
  zy::HandleReceivedMessage(next.data(), next.size());
  return CallbackRecorder::Instance().Messages();
}

std::string Codes(const std::vector<Bytes>& messages) {
  std::string text;
  for (const Bytes& b : messages) {
    char one[24];
    std::snprintf(one, sizeof one, " %04x/%zu", b.size() >= 2 ? b[0] << 8 | b[1] : 0, b.size());
    text += one;
  }
  return text;
}

// Counts a split that failed; the first three go into `text` with their cuts
// and what the callback got.
void NoteFailedCut(int& failed, std::string& text, const std::vector<size_t>& cuts, bool taken,
                   const std::vector<Bytes>& got) {
  if (++failed > 3) return;
  text += "\n  cut at";
  for (size_t at : cuts) text += " " + std::to_string(at);
  text += std::string(taken ? "" : ": not taken") + ": the callback got" + Codes(got);
}

// After a notice that a server padded with a few zeros, fewer than its 60
// bytes, the next message begins where its header does, however the
// connection cuts the stream: the zeros are padding and none of them is
// the next message's, however few of its bytes a read brings. Every one
// and every two cuts of the stream (the first up to a header behind the
// padding).
TEST_F(Dispatch, AMessageAfterANoticesFewZerosBeginsWhereItsHeaderDoes) {
  const Bytes end24 = Message(0x0300, 60, 1, 2, 1, 24);
  Bytes lock28 = Message(0x0E00, 88, 1, 3, 1, 28);
  Put16(lock28, 24, 1), Put16(lock28, 26, 7);
  Bytes clients25 = Message(0x80F9, 0, 0xFFFF, 0xFF, 0xFF, 25);
  clients25[24] = 5;
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  for (size_t i = 24; i < 60; ++i) reply[i] = uint8_t(i);
  Bytes status = Message(0x0093, 60, 1, 2, 1);  // its code's first byte is a zero
  Put32(status, 24, 0x5A5A0001);
  const Bytes next = Message(0x8005, 200, 1, 1, 1);  // a reply nobody waits for
  const auto zeros = [](size_t n) { return Bytes(n, 0); };
  const auto answered = [&] { return under_lock([&] { return entry(1).reply_set; }); };
  const auto ended = [&] { return under_lock([&] { return entry(1).transmit_end_set; }); };
  const auto locked = [&] { return under_lock([&] { return entry(2).lock_state == zy::kLockedByUs; }); };
  const auto status_taken = [] { return zy::FamilyStatusWord(zy::kTq601) == 0x5A5A0001u; };
  const struct {
    const char* name;
    Bytes notice;  // with the padding the server gave it
    Bytes message;
    std::function<bool()> taken;  // both did their work
  } cases[] = {
      {"transmit end, 12 zeros, a reply", Joined({end24, zeros(12)}), reply, [&] { return ended() && answered(); }},
      {"transmit end, 1 zero, a reply", Joined({end24, zeros(1)}), reply, [&] { return ended() && answered(); }},
      {"lock notice, 8 zeros, a reply", Joined({lock28, zeros(8)}), reply, [&] { return locked() && answered(); }},
      {"client count, 3 zeros, a reply", Joined({clients25, zeros(3)}), reply,
       [&] { return NUM_OF_CLIENT == 5 && answered(); }},
      {"transmit end padded to 60, a reply", Message(0x0300, 60, 1, 2, 1), reply,
       [&] { return ended() && answered(); }},
      {"transmit end, 12 zeros, a status message", Joined({end24, zeros(12)}), status,
       [&] { return ended() && status_taken(); }},
      {"transmit end padded to 60, a status message", Message(0x0300, 60, 1, 2, 1), status,
       [&] { return ended() && status_taken(); }},
  };
  for (const auto& c : cases) {
    const Bytes stream = Joined({c.notice, c.message});
    const std::vector<Bytes> whole = {c.notice, c.message, next};
    std::vector<std::vector<size_t>> cut_sets = {{}};
    // Two cuts where the first is at most a header behind the padding's
    // end (after that the zeros are told).
    for (size_t a = 1; a < stream.size(); ++a) {
      cut_sets.push_back({a});
      if (a < c.notice.size() + 24)
        for (size_t b = a + 1; b < stream.size(); ++b) cut_sets.push_back({a, b});
    }
    int failed = 0;
    std::string first_failures;
    for (const auto& cuts : cut_sets) {
      StartAgainWithTheStandardList();
      NUM_OF_CLIENT = 0;
      zy::NoteFamilyRequest(60, 0x0093);
      under_lock([&] {
        entry(1).request_in_flight = true;
        entry(1).expected_code = 0x8004;
        return 0;
      });
      const std::vector<Bytes> got = FedCut(stream, cuts, next);
      const bool taken = c.taken();
      const bool same = SameButNoticePadding(got, whole);
      if (taken && same) continue;
      NoteFailedCut(failed, first_failures, cuts, taken, got);
    }
    EXPECT_EQ(failed, 0) << c.name << ": " << failed << " of " << cut_sets.size() << " splits" << first_failures;
  }
}

// A reply's length is its module's, but where the bytes after its first 60
// begin a server message (one of a listed port, or of the server), that is
// the next message: it reaches the callback on its own and does its own
// work, whether one read brings both or the connection cuts them anywhere
// (every one cut; two, the first near the reply's end or a header behind
// it, or every third place before). Where a read ends less than a header after the
// reply's 60th byte, too few have come to tell: the reply takes them with
// it, and the next read that completes that header makes them the first
// bytes of the message they begin. Bytes behind a reply that begin no such
// message stay with it.
TEST_F(Dispatch, AServerMessageRightBehindARepliesFirst60BytesIsItsOwn) {
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  for (size_t i = 24; i < 60; ++i) reply[i] = uint8_t(i);
  Bytes other = Message(0x8009, 88, 1, 3, 1);  // another port's reply
  for (size_t i = 24; i < 60; ++i) other[i] = uint8_t(0xA0 + i);
  Bytes lock60 = Message(0x0E00, 88, 1, 3, 1);
  Put16(lock60, 24, 1), Put16(lock60, 26, 7);
  const Bytes end24 = Message(0x0300, 60, 1, 2, 1, 24);
  Bytes version = Message(0x80F6, 0, 0xFFFF, 0xFF, 0xFF);
  std::memcpy(&version[24], "server 1.0", 10);
  Bytes longer = reply;  // a module's reply of 100 bytes
  longer.resize(100);
  for (size_t i = 60; i < 100; ++i) longer[i] = uint8_t(i);
  const Bytes unlisted = Message(0x8004, 60, 1, 9, 1);
  const Bytes end = Message(0x0300, 60, 1, 2, 1);
  const Bytes next = Message(0x8005, 200, 1, 1, 1);  // a reply nobody waits for
  const auto answered = [&](int i) { return under_lock([&] { return entry(i).reply_set; }); };
  const struct {
    const char* name;
    Bytes stream;
    std::vector<Bytes> messages;  // at the callback, in order, `next` left out
    std::function<bool()> taken;
    bool splits;  // also split
  } cases[] = {
      {"another port's reply", Joined({reply, other}), {reply, other}, [&] { return answered(1) && answered(2); },
       true},
      {"a lock notice", Joined({reply, lock60}), {reply, lock60},
       [&] { return answered(1) && under_lock([&] { return entry(2).lock_state == zy::kLockedByUs; }); }, true},
      {"a transmit end at its fields", Joined({reply, end24}), {reply, end24},
       [&] { return answered(1) && under_lock([&] { return entry(1).transmit_end_set; }); }, true},
      {"the server's reply", Joined({reply, version}), {reply, version}, [&] { return answered(1); }, true},
      {"a copy of the reply", Joined({reply, reply}), {reply, reply}, [&] { return answered(1); }, true},
      // Stay with the reply.
      {"a reply of 100 bytes", longer, {longer}, [&] { return answered(1); }, false},
      {"a reply of a port not listed", Joined({reply, unlisted}), {Joined({reply, unlisted})},
       [&] { return answered(1); }, false},
      {"a transmit end 4 bytes after the 60th", Joined({reply, Bytes(4, 0x44), end}),
       {Joined({reply, Bytes(4, 0x44), end})}, [&] { return answered(1); }, false},
      {"a reply of 70 bytes, the next message in a read of its own", Bytes(longer.begin(), longer.begin() + 70),
       {Bytes(longer.begin(), longer.begin() + 70)}, [&] { return answered(1); }, false},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<size_t>> cut_sets = {{}};
    if (c.splits)
      for (size_t a = 1; a < c.stream.size(); ++a) {
        cut_sets.push_back({a});
        // Two: the first where the reply ends or a header behind it, or at
        // every third place before.
        if ((a > 56 && a < 60 + 24) || (a < 60 && a % 3 == 1))
          for (size_t b = a + 1; b < c.stream.size(); ++b) cut_sets.push_back({a, b});
      }
    int failed = 0;
    std::string first_failures;
    for (const auto& cuts : cut_sets) {
      StartAgainWithTheStandardList();
      under_lock([&] {
        entry(1).request_in_flight = entry(2).request_in_flight = true;
        entry(1).expected_code = 0x8004;
        entry(2).expected_code = 0x8009;
        return 0;
      });
      const std::vector<Bytes> got = FedCut(c.stream, cuts, next);
      const bool taken = c.taken();
      std::vector<Bytes> expected = c.messages;
      expected.push_back(next);
      // The first read that ends at or after the reply's 60th byte: where
      // it ends less than a header behind it, the reply takes those bytes.
      const auto first_end = std::find_if(cuts.begin(), cuts.end(), [](size_t at) { return at >= 60; });
      if (first_end != cuts.end() && *first_end > 60 && *first_end < 60 + 24)
        expected.front().assign(c.stream.begin(), c.stream.begin() + long(*first_end));
      const bool same = SameButNoticePadding(got, expected);
      if (taken && same) continue;
      NoteFailedCut(failed, first_failures, cuts, taken, got);
    }
    EXPECT_EQ(failed, 0) << c.name << ": " << failed << " of " << cut_sets.size() << " splits" << first_failures;
  }
}

// A reply cut short whose wait ends before its rest comes answers nothing
// (also where it was cut inside its header, before it told whose it is),
// and its rest, however the connection cuts it, is no message of its own:
// every byte still owed up to its 60 is dropped, over as many reads as it
// takes, and the next message (cut anywhere up to its header's end too) is
// taken whole, whether the port waits again or not. A reply that was all
// there was (the next read begins a server message) owes nothing more.
TEST_F(Dispatch, TheRestOfAReplyGivenUpOnIsNoMessageHoweverTheConnectionCutsIt) {
  Bytes reply = Message(0x8004, 60, 1, 2, 1);
  // Counters that a module reports: read as a header, codes 0x0000-0x0005
  // and a port byte that names no port.
  for (size_t i = 24; i < 60; i += 2) Put16(reply, i, uint16_t((i / 2) % 6));
  const Bytes end = Message(0x0300, 60, 1, 2, 1);
  const Bytes stream = Joined({reply, end});
  const auto give_up_and = [](bool waits_again) {
    std::lock_guard lock(zy::Lib().mutex);
    zy::PortEntry& e = zy::Lib().table.entries[1];
    e.request_in_flight = false;
    e.expected_code = 0;
    zy::GiveUpHeldReply(zy::Lib(), 1);
    if (waits_again) {
      // The port's next request of the same code.
      e.request_in_flight = true;
      e.expected_code = 0x8004;
      ++e.request_generation;
    }
  };
  int failed = 0, tried = 0;
  std::string first_failures;
  for (const bool waits_again : {false, true}) {
    for (size_t first = 1; first < 60; ++first) {
      // The rest, then the transmit end behind it: in two reads, or in
      // three, cut anywhere up to the end of the transmit end's header (a
      // first piece cut inside the header: in two).
      std::vector<std::vector<size_t>> cut_sets = {{}};
      for (size_t a = first + 1; a <= 60 + 24; ++a) {
        cut_sets.push_back({a});
        for (size_t b = a + 1; first >= 24 && b <= 60 + 24; ++b) cut_sets.push_back({a, b});
      }
      for (const auto& cuts : cut_sets) {
        ++tried;
        StartAgainWithTheStandardList();
        under_lock([] {
          entry(1).request_in_flight = true;
          entry(1).expected_code = 0x8004;
          return 0;
        });
        zy::HandleReceivedMessage(stream.data(), first);
        give_up_and(waits_again);
        size_t from = first;
        for (size_t i = 0; i <= cuts.size(); ++i) {
          const size_t to = i < cuts.size() ? cuts[i] : stream.size();
          zy::HandleReceivedMessage(stream.data() + from, to - from);
          from = to;
        }
        const std::vector<Bytes> got = CallbackRecorder::Instance().Messages();
        const bool answered = under_lock([] { return entry(1).reply_set; });
        const bool ended = under_lock([] { return entry(1).transmit_end_set; });
        if (SameButNoticePadding(got, {end}) && !answered && ended) continue;
        std::vector<size_t> all = {first};
        all.insert(all.end(), cuts.begin(), cuts.end());
        NoteFailedCut(failed, first_failures, all, !answered && ended, got);
      }
    }
  }
  EXPECT_EQ(failed, 0) << failed << " of " << tried << " splits" << first_failures;

  // Its first bytes, fewer than a header, came behind another port's reply
  // (and reached the callback with it): the same.
  Bytes other = Message(0x8009, 88, 1, 3, 1);
  failed = tried = 0;
  first_failures.clear();
  for (size_t first = 1; first < 24; ++first) {
    for (size_t a = first + 1; a <= 60 + 24; ++a) {
      ++tried;
      StartAgainWithTheStandardList();
      under_lock([] {
        entry(1).request_in_flight = entry(2).request_in_flight = true;
        entry(1).expected_code = 0x8004;
        entry(2).expected_code = 0x8009;
        return 0;
      });
      const Bytes head = Joined({other, Bytes(stream.begin(), stream.begin() + long(first))});
      zy::HandleReceivedMessage(head.data(), head.size());
      give_up_and(false);
      zy::HandleReceivedMessage(stream.data() + first, a - first);
      zy::HandleReceivedMessage(stream.data() + a, stream.size() - a);
      const std::vector<Bytes> got = CallbackRecorder::Instance().Messages();
      const bool answered = under_lock([] { return entry(1).reply_set; });
      if (got.size() == 2 && got[0] == head && SameButNoticePadding({got[1]}, {end}) && !answered) continue;
      NoteFailedCut(failed, first_failures, {first, a}, !answered, got);
    }
  }
  EXPECT_EQ(failed, 0) << "behind another reply: " << failed << " of " << tried << " splits" << first_failures;

  // A short reply that was whole: its wait ended, the next read begins a
  // message of its own, and nothing of that message is taken as the rest.
  const Bytes short35 = Message(0x8004, 60, 1, 2, 1, 35);
  StartAgainWithTheStandardList();
  under_lock([] {
    entry(1).request_in_flight = true;
    entry(1).expected_code = 0x8004;
    return 0;
  });
  zy::HandleReceivedMessage(short35.data(), 30);
  give_up_and(false);
  zy::HandleReceivedMessage(short35.data() + 30, 5);
  Feed(end);
  EXPECT_EQ(CallbackRecorder::Instance().Messages(), std::vector<Bytes>{end});
  EXPECT_TRUE(under_lock([] { return entry(1).transmit_end_set; }));
}

}  // namespace
