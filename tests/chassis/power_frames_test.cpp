// The power families on the wire, against the chassis simulator: PoE
// requests and lock rules, the Kd group wait, and the outlet's record
// cache. The library's waits run scaled (see CMakeLists.txt) except in the
// RealTime tests.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "command_log.h"
#include "power_outlet.h"
#include "sim_session.h"

namespace {

using namespace std::chrono_literals;
using namespace chassis_test;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kUs = 1, kOther = 42;
// Slots 2-10: 72 group ports (card 43) held by this client. Slots 11 and
// 12: three ports each, the third held by another client. Slot 20: one
// port per PoE family held; slot 21 the same held by another client.
// Slot 22: outlet ports 1-60 held, 61 held by another client.
constexpr uint8_t kPoESlot = 20, kPoEOthersSlot = 21, kOutletSlot = 22;
constexpr uint8_t kPoECards[] = {46, 31, 43, 44, 45, 92, 93, 94};
// Port numbers in the two PoE slots. The order must follow kPoECards, because Ports() gives port 1
// + i the card kPoECards[i]: kLE2A35 is port 4 and so card 44.
enum PoEPort : uint8_t { kLE1A65 = 1, kLE2, kLE2A20, kLE2A35, kLE2A45, kLE2T20, kLE2T35, kLE2T45 };

// The eight bytes of a double, highest first, as the requests carry them: 1.5 is
// 0x3FF8000000000000 and gives 3F F8 and six zeros. Going through the integer makes the result
// independent of the host's byte order.
Bytes DoubleBytes(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(bits >> (56 - 8 * i));
  return b;
}

class PowerSim : public chassis_test::SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    std::vector<zysim::SimPort> ports{{1, 1, 1, 200, 0}};
    for (uint8_t slot = 2; slot <= 10; ++slot)
      for (uint8_t port = 1; port <= 8; ++port) ports.push_back({1, slot, port, 43, kUs});
    ports.push_back({1, 11, 1, 43, kUs});
    ports.push_back({1, 11, 2, 43, kUs});
    ports.push_back({1, 11, 3, 43, kOther});
    ports.push_back({1, 12, 1, 43, kUs});
    ports.push_back({1, 12, 2, 43, kUs});
    ports.push_back({1, 12, 3, 43, kOther});
    for (uint8_t i = 0; i < 8; ++i) {
      ports.push_back({1, kPoESlot, uint8_t(1 + i), kPoECards[i], kUs});
      ports.push_back({1, kPoEOthersSlot, uint8_t(1 + i), kPoECards[i], kOther});
    }
    for (uint8_t port = 1; port <= 60; ++port) ports.push_back({1, kOutletSlot, port, 30, kUs});
    ports.push_back({1, kOutletSlot, 61, 30, kOther});
    return ports;
  }
  // The simulator's default gap of 20 ms between messages: the library
  // takes one message per read, and a group's replies come in a burst.
  void SetUp() override {
    // The outlet records outlive a session, so they are dropped before each test. Otherwise the
    // default record and the fifty-port limit would depend on which tests ran before.
    zy::fam::ClearOutletCacheForTest();
    SimSession::SetUp();
  }
  // The requests the tests count: frames shorter than the 24-byte header and those with code
  // 0x80FF are left out. Everything since the last ClearReceived is included, so a test clears
  // first when it wants one call's requests.
  std::vector<Bytes> Sent() const {
    std::vector<Bytes> out;
    for (const auto& f : Requests())
      if (f.bytes.size() >= 24 && U16(f.bytes, 0) != 0x80FF) out.push_back(f.bytes);
    return out;
  }
  // Wrong counts are reported without ending the test. With no request at all it returns empty
  // bytes, so callers that index into the result check its size first or rely on a call that
  // succeeded.
  Bytes Only() const {
    const auto sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bytes() : sent.back();
  }
  // The library's stored record for an outlet port, or empty bytes if it has none, which lets a
  // test tell a missing record from one full of zeros.
  static Bytes Kept(uint8_t port) {
    Bytes record(zy::fam::kOutletRecordSize);
    if (!zy::fam::OutletRecordForTest(1, kOutletSlot, port, record.data())) return {};
    return record;
  }
};

// ---- PoE -------------------------------------------------------------------------

TEST_F(PowerSim, PoECardTypesAndLockExemptions) {
  // The flag settles both expectations: a call that goes out returns 1 and leaves one request, a
  // refused one returns 0 and leaves none. A refusal therefore has to come before anything is
  // sent.
  struct Case {
    const char* name;
    std::function<int()> call;
    bool sent;
  };
  const Case cases[] = {
      {"2A_20 on a card-44 port", [] { return Zy_Vz2LE2A_20_StartLoading(1, kPoESlot, kLE2A35); }, false},
      {"2A_35 on it", [] { return Zy_Vz2LE2A_35_StartLoading(1, kPoESlot, kLE2A35); }, true},
      {"BoardStatus held by another", [] { return Zy_Vz2LE2T_45_BoardStatus(1, kPoEOthersSlot, kLE2T45); }, true},
      {"StartLoading held by another", [] { return Zy_Vz2LE2T_45_StartLoading(1, kPoEOthersSlot, kLE2T45); }, false},
      {"EEPROMRead held by another",
       [] { return Zy_Vz2LE1A_65_EEPROMRead(1, kPoEOthersSlot, kLE1A65, 0, ZyPoEEepromRead{}); }, true},
      {"Vz2LE2 BoardStatus held by another", [] { return Zy_Vz2LE2_BoardStatus(1, kPoEOthersSlot, kLE2); }, true},
      {"download held by another, other card",
       [] {
         // This port has card 43 while the function belongs to the card-92 model, and another
         // client holds it. The call still goes out, so downloads check neither the card type nor
         // the lock.
         ZyDownloadName name{};
         std::strcpy(name.file_name, "poe.bin");
         return Zy_Vz2LE2T_20_DownLoadFW(1, kPoEOthersSlot, kLE2A20, 0, name);
       },
       true},
      {"download name without its end",
       [] {
         // Every byte is filled, so there is no terminating zero inside the array. The port is the
         // right one and held by this client, which leaves the name as the reason for the refusal.
         ZyDownloadName name;
         std::memset(name.file_name, 'x', sizeof name.file_name);
         return Zy_Vz2LE2T_20_DownLoadFW(1, kPoESlot, kLE2T20, 0, name);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->ClearReceived();
    EXPECT_EQ(c.call(), c.sent ? 1 : 0);
    EXPECT_EQ(Sent().size(), c.sent ? 1u : 0u);
  }
}

// One expected request. The code is read at offset 0 and the sub-code at offset 10; the offsets in
// the last field count from the start of the frame, so 24 is the first byte after the header.
struct Golden {
  const char* name;
  std::function<int()> call;
  uint16_t code, sub_code;
  size_t length;
  std::vector<std::pair<size_t, Bytes>> at;
};

ZyPoEConfiguration Configuration() {
  ZyPoEConfiguration c{};
  // Tenths are rounded here: 4.6f lies just below 4.6, yet 0x2E, which is 46, is expected at
  // offset 24. Likewise 9.9f must give 0x63, which is 99.
  c.Tenths0 = 4.6f;
  c.Tenths1 = 9.9f;
  c.Word8 = 0x0102;
  // A value whose switch is 0 goes out as zero, so the two bytes at offset 32 must be 0 and not BE
  // EF.
  c.Word16 = 0xBEEF;  // its switch stays 0
  c.Word26 = 0x0A0B;
  c.Double28[0] = 1.5;
  return c;
}
ZyPoEOverLoadTestCfg OverLoad() {
  ZyPoEOverLoadTestCfg o{};
  // Unlike in SetConfiguration, tenths are cut toward zero here: the same 4.6f, a little under
  // 4.6, must give 0x2D, which is 45. The next field, -1.5f, gives -15, sent as FF FF FF F1.
  o.Tenths0 = 4.6f;
  o.Tenths4 = -1.5f;
  // A NaN has no integer value to convert to, so the request must carry 0 for it, seen at offset
  // 56.
  o.Tenths32 = std::numeric_limits<float>::quiet_NaN();
  o.Long36 = 0x36;
  // The card-46 model's request ends after Long36, so this field and Long44 are missing there.
  // That makes it 66 bytes long instead of 74.
  o.Long40 = 0x40;
  o.Long44 = 0x44;
  return o;
}
ZyPoEDynamicLoadingTestCfg Dynamic() {
  ZyPoEDynamicLoadingTestCfg d{};
  d.StepEnable[0] = 1;
  d.StepEnable[2] = 5;
  // The step values are four-byte words from offset 24, so index 3 lands at 24 + 3 * 4 = 36, where
  // 2.5f appears as 25.
  d.StepTenthsA[3] = 2.5f;
  d.Long96 = 0x96;  // its switch stays 0
  d.Long100 = 0x100;
  return d;
}

TEST_F(PowerSim, PoEGoldenBytes) {
  const Bytes ffee{0xFF, 0xEE};
  // Short payloads are filled with zeros up to 60 bytes. Some rows show how arguments are
  // narrowed: the switches 1, 0, 1, 0 become the mask 5, the counter argument 65541 keeps its low
  // 16 bits and goes out as 5, and a 93C56 write of 20 words from word 120 is cut to 8, because
  // the words end at 128.
  const Golden cases[] = {
      {"2A_20 SetConfiguration", [] { return Zy_Vz2LE2A_20_SetConfiguration(1, kPoESlot, kLE2A20, 9, Configuration()); },
       177, 256, 196,
       {{24, {0x00, 0x2E, 0x01, 0x02}}, {32, {0, 0}}, {38, {0x00, 0x63}}, {44, {0x0A, 0x0B, 0xFF, 0xFF}},
        {48, DoubleBytes(1.5)}, {80, ffee}}},
      {"LE1A_65 SetConfiguration", [] { return Zy_Vz2LE1A_65_SetConfiguration(1, kPoESlot, kLE1A65, 9, Configuration()); },
       129, 256, 196, {{24, {0x00, 0x2E}}}},
      {"2A_20 SetOverLoadTestCfg", [] { return Zy_Vz2LE2A_20_SetOverLoadTestCfg(1, kPoESlot, kLE2A20, 0, OverLoad()); },
       177, 260, 74,
       {{24, {0, 0, 0, 0x2D, 0xFF, 0xFF, 0xFF, 0xF1}}, {56, {0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x40, 0, 0, 0, 0x44}},
        {72, ffee}}},
      {"LE1A_65 SetOverLoadTestCfg", [] { return Zy_Vz2LE1A_65_SetOverLoadTestCfg(1, kPoESlot, kLE1A65, 0, OverLoad()); },
       129, 260, 66, {{60, {0, 0, 0, 0x36, 0xFF, 0xEE}}}},
      {"2T_45 SetConnectTestCfg",
       [] {
         ZyPoEConnectTestCfg c{};
         c.ConnectValue = 25000;
         c.Long34 = 7;
         return Zy_Vz2LE2T_45_SetConnectTestCfg(1, kPoESlot, kLE2T45, 0, c);
       },
       177, 258, 66, {{36, {0, 0, 0x00, 0x33, 0, 0, 0xFF, 0xFF}}, {60, {0, 0, 0, 7, 0xFF, 0xEE}}}},
      {"2A_45 SetDynamicLoadingTestCfg",
       [] { return Zy_Vz2LE2A_45_SetDynamicLoadingTestCfg(1, kPoESlot, kLE2A45, 0, Dynamic()); }, 177, 263, 114,
       {{36, {0, 0, 0, 25}}, {88, {0, 0, 0, 5}}, {104, {0, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xEE}}}},
      {"Vz2LE2 SetDynamicLoadingTestCfg",
       [] { return Zy_Vz2LE2_SetDynamicLoadingTestCfg(1, kPoESlot, kLE2, 0, 0xA, 0xB, 1.0f, 20.0f, 25.0f, 0.8f,
                                                      1, 2, 3, 4, 1, 0, 1, 0, 0xC); },
       129, 263, 72,
       {{24, {0, 0, 0, 7, 0, 0, 0, 254, 0, 0, 0, 0, 0, 0, 0, 0}}, {56, {0, 0, 0, 5, 0, 0, 0, 0xC, 0, 0, 0, 0xA}},
        {68, {0, 0, 0, 0xB}}}},
      {"Vz2LE2 SetOverLoadTestCfg",
       [] { return Zy_Vz2LE2_SetOverLoadTestCfg(1, kPoESlot, kLE2, 0, 2.5f, 0.5f, 3, 4, 5, 6); }, 129, 260, 60,
       {{24, {0, 0, 0, 27, 0, 0, 0, 0, 0, 0, 0, 3}}, {44, {0, 0, 0, 6, 0xFF, 0xEE}}}},
      {"2T_20 StartLoading", [] { return Zy_Vz2LE2T_20_StartLoading(1, kPoESlot, kLE2T20); }, 2, 0, 60,
       {{24, {0, 4, 0, 7, 0xFF, 0xEE}}}},
      {"2T_20 StopLoading", [] { return Zy_Vz2LE2T_20_StopLoading(1, kPoESlot, kLE2T20); }, 2, 0, 60,
       {{24, {0, 255, 0, 7, 0xFF, 0xEE}}}},
      {"2T_20 StartOverLoadTest", [] { return Zy_Vz2LE2T_20_StartOverLoadTest(1, kPoESlot, kLE2T20, 0x01020304); },
       178, 260, 60, {{24, {1, 2, 3, 4, 0xFF, 0xEE}}}},
      {"2T_20 StopDynamicLoadingTest", [] { return Zy_Vz2LE2T_20_StopDynamicLoadingTest(1, kPoESlot, kLE2T20); }, 179, 1,
       60, {{24, ffee}, {26, Bytes(34, 0)}}},
      {"Vz2LE2 StopDynamicLoadingTest", [] { return Zy_Vz2LE2_StopDynamicLoadingTest(1, kPoESlot, kLE2); }, 5, 1, 60,
       {{24, ffee}}},
      {"2T_35 GetCalibrateReport", [] { return Zy_Vz2LE2T_35_GetCalibrateReport(1, kPoESlot, kLE2T35); }, 132, 1, 60,
       {{24, ffee}}},
      {"2T_35 DBGRead", [] { return Zy_Vz2LE2T_35_DBGRead(1, kPoESlot, kLE2T35, 0, 1); }, 22, 0, 60,
       {{24, {1, 0, 0, 0, 0}}}},
      {"2T_35 StartCounterStatistics", [] { return Zy_Vz2LE2T_35_StartCounterStatistics(1, kPoESlot, kLE2T35, 65541); },
       10, 0, 60, {{24, {0, 0, 0, 5, 0xFF, 0xEE}}}},
      {"2T_35 93C56_Write", [] { return Zy_Vz2LE2T_35_93C56_Write(1, kPoESlot, kLE2T35, 120, 20); }, 225, 0, 60,
       {{24, {120, 8}}}},
      {"2T_35 93C56_Write of no word", [] { return Zy_Vz2LE2T_35_93C56_Write(1, kPoESlot, kLE2T35, 0, 0); }, 225, 0, 60,
       {{24, {0, 0, 0}}}},
      {"2T_35 DownLoadFPGA",
       [] {
         // The name field is 100 bytes whatever the name's length: eight letters and a zero fill
         // offsets 24 to 32, and 91 more zeros bring the request to 124 bytes.
         ZyDownloadName name{};
         std::strcpy(name.file_name, "fpga.bin");
         return Zy_Vz2LE2T_35_DownLoadFPGA(1, kPoESlot, kLE2T35, 0, name);
       },
       36, 0, 124, {{24, {'f', 'p', 'g', 'a', '.', 'b', 'i', 'n', 0}}, {33, Bytes(91, 0)}}},
      {"2T_35 EEPROMWrite",
       [] {
         ZyPoEEepromWrite w{};
         w.Offset = 3;
         w.Count = 4;
         // The last data byte shows that all 256 are sent although Count is 4: the data starts at
         // offset 26, so this one is at 26 + 255 = 281, the final byte of the request.
         w.Data[255] = 0x5A;
         return Zy_Vz2LE2T_35_EEPROMWrite(1, kPoESlot, kLE2T35, 0, w);
       },
       225, 0, 282, {{24, {3, 4}}, {281, {0x5A}}}},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->ClearReceived();
    // A failed call ends the test here, since the checks below would have no request to look at.
    ASSERT_EQ(c.call(), 1);
    const Bytes r = Only();
    ASSERT_EQ(r.size(), c.length);
    EXPECT_EQ(U16(r, 0), c.code);
    EXPECT_EQ(U16(r, 10), c.sub_code);
    for (const auto& [at, bytes] : c.at) EXPECT_EQ(Slice(r, at, bytes.size()), bytes) << "at " << at;
  }
  // Word 128 is the first one past the end. A start outside the range is refused, while a count
  // that runs over the end, as in the table above, is cut.
  EXPECT_EQ(Zy_Vz2LE2T_35_93C56_Write(1, kPoESlot, kLE2T35, 128, 1), 0);
}

// The short form returns once the request is out; its reply is not awaited.
TEST_F(PowerSim, Vz2LE2SetConfigurationDoesNotWait) {
  // The simulator is told to stay silent for this code, so a call that waited for its reply would
  // run into the deadline and fail.
  sim_->SetReplyPolicy(1, kPoESlot, kLE2, 129, {true, 0ms});
  const auto begin = Clock::now();
  EXPECT_EQ(Zy_Vz2LE2_SetConfiguration(1, kPoESlot, kLE2, 0, 4.6f, 0x101, 2, 3), 1);
  // Four seconds, scaled, is the library's reply deadline, as the RealTime test measures it.
  // Returning sooner shows that the call did not sit it out.
  EXPECT_LT(Clock::now() - begin, std::chrono::duration<double>(4 * TimeScale()));
  // The call can return before the simulator has read the request, so the test waits for it to
  // arrive before it looks at the bytes.
  ASSERT_TRUE(sim_->WaitFor(
      [](const auto& frames) {
        for (const auto& f : frames)
          if (U16(f.bytes, 0) == 129) return true;
        return false;
      },
      2000ms));
  const Bytes r = Only();
  ASSERT_EQ(r.size(), 196u);
  // Each argument takes a single byte in this form: 4.6f becomes 46 and 0x101 keeps its low byte,
  // 1. The rest of the 196 bytes is not compared.
  EXPECT_EQ(Slice(r, 24, 6), (Bytes{46, 1, 2, 3, 0xFF, 0xEE}));
}

// ---- Kd --------------------------------------------------------------------------

class KdSim : public PowerSim {
 protected:
  void SetUp() override {
    PowerSim::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the simulator is used.
    if (IsSkipped() || HasFatalFailure()) return;
    sim_->SetGap(40ms);  // a group's replies come in a burst: room for a busy machine
    // The port masks give eight bits to each slot, starting with slot 2 in the first word. The
    // third word thus starts at slot 10: 0x700 is bits 8 to 10, slot 11's ports 1 to 3, and
    // 0x30000 is bits 16 and 17, slot 12's ports 1 and 2.
    ASSERT_EQ(Zy_SetupGroup(1, 0, 0, 0x700, 0, 5), 1);                       // slot 11, ports 1-3
    ASSERT_EQ(Zy_SetupGroup(1, 0, 0, 0x30000, 0, 7), 1);                     // slot 12, ports 1-2
    // Group 8: slot 12, port 3 alone, which another client holds (the
    // server binds only ports of the requester).
    {
      // The port table belongs to the library, so its mutex is held while the test changes an
      // entry.
      std::lock_guard lock(zy::Lib().mutex);
      zy::Lib().table.entries[zy::FindPortEntry(zy::Lib().table, 1, 12, 3)].group_id = 8;
    }
    // Drops the group setup requests, so that Only() sees just the request of the call under test.
    sim_->ClearReceived();
  }
};

TEST_F(KdSim, GroupHeaderAndTheLockedMembersReplies) {
  ASSERT_EQ(Zy_Kd_PoE_StartLoading(5), 1) << "both held members answered";
  const Bytes r = Only();
  // Bytes 4 to 7 differ from request to request and are compared with themselves. A group request
  // carries its group number at offset 16 and FF in the four bytes where a single-port request has
  // its port address.
  EXPECT_EQ(Slice(r, 0, 24),
            (Bytes{0, 2, 0, 0, r[4], r[5], r[6], r[7], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Slice(r, 24, 6), (Bytes{0, 4, 0, 7, 0xFF, 0xEE}));

  sim_->ClearReceived();
  ASSERT_EQ(Zy_Kd_PoE_GetCalibrateReport(7), 1);
  // The group form sends sub-code 0, while the single-port GetCalibrateReport in the golden bytes
  // sends 1.
  EXPECT_EQ(U16(Only(), 10), 0);

  sim_->ClearReceived();
  EXPECT_EQ(Zy_Kd_PoE_StartLoading(255), 0);
  EXPECT_EQ(Zy_Kd_PoE_EEPROMRead(8, 0, ZyPoEEepromRead{}), 0) << "no member held by this client";
  EXPECT_EQ(Zy_Kd_PoE_StartLoading(9), 0) << "no member at all";
  EXPECT_TRUE(Sent().empty());
}

// Each member counts once: a member that answers twice does not stand in
// for one that stays silent.
TEST_F(KdSim, EveryHeldMemberIsAwaitedAndCountedOnce) {
  struct Case {
    const char* name;
    uint32_t group;
    // Each entry is a slot and port with the way the simulator answers there; the third number in
    // a policy is how many times the reply is sent.
    std::vector<std::pair<std::pair<uint8_t, uint8_t>, zysim::ReplyPolicy>> policies;
    int result;
  };
  const Case cases[] = {
      {"no member answers", 7, {{{12, 1}, {true, 0ms}}, {{12, 2}, {true, 0ms}}}, 0},
      {"a duplicate and a silent member", 7, {{{12, 1}, {false, 0ms, 2}}, {{12, 2}, {true, 0ms}}}, 0},
      // Last: its extra replies come after the call returned.
      {"duplicates of both", 7, {{{12, 1}, {false, 0ms, 3}}, {{12, 2}, {false, 0ms, 2}}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Policies are set for one request code, here 178, the code of StartConnectTest, so other
    // requests to these ports are answered as usual.
    for (const auto& [port, policy] : c.policies) sim_->SetReplyPolicy(1, port.first, port.second, 178, policy);
    sim_->ClearReceived();
    EXPECT_EQ(Zy_Kd_PoE_StartConnectTest(c.group, 1), c.result);
    EXPECT_EQ(Sent().size(), 1u) << "no resend";
    // An empty policy brings back the normal answer, so that one case's silent member does not
    // carry over into the next.
    for (const auto& [port, policy] : c.policies) sim_->SetReplyPolicy(1, port.first, port.second, 178, {});
  }
}

// A group of 70 held members whose first 62 answer is not answered: every
// member is awaited. Real waits: the 62 paced replies take 1.2 s.
TEST_F(KdSim, SeventyMembersAreAllAwaited) {
  // With scaled waits the call could give up before the 62 answers, 20 ms apart, are in. It would
  // then fail for lack of time and prove nothing about the silent members.
  ASSERT_EQ(TimeScale(), 1.0);
  sim_->SetGap(20ms);
  // The binding is made when the request goes out, whatever replies come back.
  Zy_SetupGroup(1, 0xFFFFFFFF, 0xFFFFFFFF, 0x3F, 0, 6);  // 70 ports of slots 2-10
  // Table positions of the members, in table order. The group mask has 32 + 32 + 6 bits set, which
  // is all of slots 2 to 9 and ports 1 to 6 of slot 10.
  std::vector<int> members;
  {
    std::lock_guard lock(zy::Lib().mutex);
    for (int i = 0; i < zy::Lib().table.count; ++i)
      if (zy::Lib().table.entries[i].group_id == 6) members.push_back(i);
  }
  ASSERT_EQ(members.size(), 70u);
  // Seventy replies 20 ms apart take 1.4 s. The pause outlasts them, so they do not delay the
  // replies to the call under test.
  std::this_thread::sleep_for(1500ms);  // the binding's replies
  // Indexes 62 to 69 are the last eight members. They are silenced only after the binding, which
  // needs no policy of its own.
  for (size_t k = 62; k < members.size(); ++k) {
    const zy::PortEntry& e = zy::Lib().table.entries[members[k]];
    sim_->SetReplyPolicy(1, e.slot, e.port, 178, {true, 0ms});
  }
  sim_->ClearReceived();
  EXPECT_EQ(Zy_Kd_PoE_StartShortCircuitTest(6, 1), 0) << "members 63 to 70 stayed silent";
  EXPECT_EQ(Sent().size(), 1u);
}

// ---- the outlet -------------------------------------------------------------------

TEST_F(PowerSim, OutletDefaultRecordAndItsChanges) {
  ASSERT_EQ(Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 1, 0, 0x77), 1);
  Bytes r = Only();
  // The request is 20 header bytes followed by the 581-byte record, so record byte n is at request
  // offset n + 20. The data log value is at 224 in the request and at 204 in the kept record.
  ASSERT_EQ(r.size(), 601u);
  EXPECT_EQ(U16(r, 0), 3);
  EXPECT_EQ(U16(r, 8), 30);
  EXPECT_EQ(U16(r, 10), 0);
  EXPECT_EQ(Slice(r, 20, 4), (Bytes{0, 1, kOutletSlot, 1}));
  EXPECT_EQ(Slice(r, 158, 9), (Bytes{'Z', 'y', 'O', 'u', 't', 'l', 'e', 't', 0}));
  EXPECT_EQ(Slice(r, 192, 8), (Bytes{192, 168, 1, 1, 255, 255, 255, 0}));
  EXPECT_EQ(Slice(r, 208, 4), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ(Slice(r, 224, 4), (Bytes{0, 0, 0, 0x77}));
  EXPECT_EQ(Slice(r, 230, 2), (Bytes{0x13, 0x8D}));
  EXPECT_EQ(Slice(r, 240, 8), DoubleBytes(90));
  EXPECT_EQ(Slice(r, 296, 8), DoubleBytes(850));
  EXPECT_EQ(Slice(r, 556, 4), (Bytes{13, 0, 0, 0}));
  EXPECT_EQ(Slice(r, 30, 128), Bytes(128, 0)) << "no account or password unless set";
  EXPECT_EQ(Slice(Kept(1), 204, 4), (Bytes{0, 0, 0, 0x77}));

  // The changes run in order on one port, and each starts from the record the one before it left.
  // Moving a row can therefore change what later rows send.
  struct Change {
    const char* name;
    std::function<int()> call;
    std::vector<std::pair<size_t, Bytes>> at;  // request offsets
  };
  const Change changes[] = {
      {"notification (1, 0)", [] { return Zy_Vz2WL1_SetAlarmNotification(1, kOutletSlot, 1, 0, 1, 0); },
       {{440, {0, 4}}, {600, {0}}}},
      {"notification (0, 7)", [] { return Zy_Vz2WL1_SetAlarmNotification(1, kOutletSlot, 1, 0, 0, 7); },
       {{440, {0, 8}}}},
      {"thresholds, flags 0x21",
       [] { return Zy_Vz2WL1_SetAlarmThreshold(1, kOutletSlot, 1, 0, 0x21, 100, 200, 1, 2, -100, 3); },
       {{240, DoubleBytes(100)}, {296, DoubleBytes(3)}, {496, {0, 0, 0x10, 0x20}}, {600, {0}}}},
      {"device control, low half 2",
       [] { return Zy_Vz2WL1_SetDeviceCtrl(1, kOutletSlot, 1, 0, 0x00030002, 4, 5, 6, 7, 8); },
       {{208, {0, 2, 0, 3, 0, 0, 0, 4}}, {560, {0, 0, 0, 7}}, {596, {0, 0, 0, 8, 1}}}},
      {"write config",
       [] {
         ZyOutletConfigSettings s{};
         // The upper half of the flags has no effect: this value must give the same word at offset
         // 496, 0x1020, as the plain 0x21 in the thresholds row.
         s.AlarmFlags = 0xFFFF0021;
         s.Notification = 3;
         s.Threshold[0] = 91;
         return Zy_Vz2WL1_WriteConfig(1, kOutletSlot, 1, 0, s);
       },
       {{240, DoubleBytes(91)}, {440, {0, 8}}, {496, {0, 0, 0x10, 0x20}}, {600, {1}}}},
      {"paste config", [] { return Zy_Vz2WL1_PasteConfig(1, kOutletSlot, 1, 0, ZyOutletConfigSettings{}); },
       {{600, {0}}}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    sim_->ClearReceived();
    ASSERT_EQ(c.call(), 1);
    r = Only();
    ASSERT_EQ(r.size(), 601u);
    for (const auto& [at, bytes] : c.at) EXPECT_EQ(Slice(r, at, bytes.size()), bytes) << "at " << at;
    // This holds for the notification rows too, because they run before any row has set the last
    // record byte to 1. The case where the sent and kept records differ follows the loop.
    EXPECT_EQ(Slice(Kept(1), 0, 581), Slice(r, 20, 581)) << "the record sent is kept";
  }
  // A notification keeps only its word.
  ASSERT_EQ(Zy_Vz2WL1_SetDeviceCtrl(1, kOutletSlot, 1, 0, 2, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(Zy_Vz2WL1_SetAlarmNotification(1, kOutletSlot, 1, 0, 1, 1), 1);
  // A nonzero first argument adds 4 and a nonzero second one adds 8, so (1, 1) gives 12. Record
  // offset 420 is request offset 440.
  EXPECT_EQ(Slice(Kept(1), 420, 2), (Bytes{0, 12}));
  EXPECT_EQ(Kept(1)[580], 1) << "byte 580 went out as 0 but is not kept";

  // SyncAPI only stores, low byte first.
  sim_->ClearReceived();
  // The argument is cut to 16 bits, so 0x10001 is stored as 1, which is the bytes 1 and 0.
  ASSERT_EQ(Zy_Vz2WL1_SyncAPI(1, kOutletSlot, 1, 0, 0x10001), 1);
  EXPECT_EQ(Slice(Kept(1), 188, 2), (Bytes{1, 0}));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PowerSim, OutletRefusalsLeaveTheRecordAsItWas) {
  // Gives port 2 a record with a known value, so that the comparison with it at the end is not
  // between two empty results.
  ASSERT_EQ(Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 2, 0, 5), 1);
  const Bytes before = Kept(2);
  // Every ordered comparison with NaN is false, so a range check that only looks for values too
  // low or too high would let it through. The cases pin down that it is refused.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"t1 89.9", [] { return Zy_Vz2WL1_SetAlarmThreshold(1, kOutletSlot, 2, 0, 0, 89.9, 100, 0, 0, 0, 0); }},
      {"t4 8", [] { return Zy_Vz2WL1_SetAlarmThreshold(1, kOutletSlot, 2, 0, 0, 90, 100, 0, 8, 0, 0); }},
      {"t2 NaN", [] { return Zy_Vz2WL1_SetAlarmThreshold(1, kOutletSlot, 2, 0, 0, 90, kNaN, 0, 0, 0, 0); }},
      {"t6 NaN", [] { return Zy_Vz2WL1_SetAlarmThreshold(1, kOutletSlot, 2, 0, 0, 90, 100, 0, 0, 0, kNaN); }},
      {"ReadConfig of another client's port", [] { return Zy_Vz2WL1_ReadConfig(1, kOutletSlot, 61); }},
      {"a port of another card type", [] { return Zy_Vz2WL1_SetDataLogCfg(1, kPoESlot, kLE2, 0, 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->ClearReceived();
    EXPECT_EQ(c.call(), 0);
    EXPECT_TRUE(Sent().empty());
  }
  // A send without an answer fails and changes nothing.
  sim_->SetReplyPolicy(1, kOutletSlot, 2, 3, {true, 0ms});
  sim_->ClearReceived();
  EXPECT_EQ(Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 2, 0, 9), 0);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Kept(2), before);

  sim_->ClearReceived();
  EXPECT_EQ(Zy_Vz2WL1_BoardStatus(1, kOutletSlot, 61), 1) << "board status needs no lock";
  // SyncAPI sends nothing, so this refusal must come from looking up the port. It must also leave
  // no record behind for port 99.
  EXPECT_EQ(Zy_Vz2WL1_SyncAPI(1, kOutletSlot, 99, 0, 1), 0) << "not in the port list";
  EXPECT_TRUE(Kept(99).empty());
}

TEST_F(PowerSim, OutletKeepsFiftyPorts) {
  // SyncAPI creates a record without sending, which fills all fifty places quickly. A 51st port is
  // then refused even by ReadConfig, while port 50, which has its record, goes on working.
  for (uint8_t port = 1; port <= 50; ++port) ASSERT_EQ(Zy_Vz2WL1_SyncAPI(1, kOutletSlot, port, 0, 1), 1) << int(port);
  sim_->ClearReceived();
  EXPECT_EQ(Zy_Vz2WL1_SyncAPI(1, kOutletSlot, 51, 0, 1), 0);
  EXPECT_EQ(Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 51, 0, 1), 0);
  EXPECT_EQ(Zy_Vz2WL1_ReadConfig(1, kOutletSlot, 51), 0);
  EXPECT_EQ(Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 50, 0, 1), 1);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back().size(), 601u);
}

TEST_F(PowerSim, OutletAccountsComeFromTheEnvironmentAndStayOutOfTheLog) {
  // The variables must be set before the port's first call, because that is when its default
  // record is made.
  setenv("ZYAPI_OUTLET_USER1", "operator", 1);
  setenv("ZYAPI_OUTLET_PASSWORD1", "s3cret-word", 1);
  setenv("ZYAPI_OUTLET_DNS", "10.1.2.3", 1);
  const int result = Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 3, 0, 1);
  // The second call goes unanswered, so the log is also checked after a request that failed.
  sim_->SetReplyPolicy(1, kOutletSlot, 3, 3, {true, 0ms});
  Zy_Vz2WL1_SetDataLogCfg(1, kOutletSlot, 3, 0, 2);
  // The variables are removed before the first ASSERT, which would leave the function on failure
  // and let them leak into later tests.
  unsetenv("ZYAPI_OUTLET_USER1");
  unsetenv("ZYAPI_OUTLET_PASSWORD1");
  unsetenv("ZYAPI_OUTLET_DNS");
  ASSERT_EQ(result, 1);
  const Bytes r = Sent().front();
  EXPECT_EQ(Slice(r, 30, 9), (Bytes{'o', 'p', 'e', 'r', 'a', 't', 'o', 'r', 0}));
  EXPECT_EQ(Slice(r, 94, 12), (Bytes{'s', '3', 'c', 'r', 'e', 't', '-', 'w', 'o', 'r', 'd', 0}));
  EXPECT_EQ(Slice(r, 520, 4), (Bytes{10, 1, 2, 3}));
  char path[] = "/tmp/outlet_log_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used only to reserve a unique name; the log writer gets the path, so the descriptor
  // is not needed.
  close(fd);
  ASSERT_TRUE(zy::WriteCommandLog(path));
  std::stringstream log;
  log << std::ifstream(path).rdbuf();
  unlink(path);
  // Searching for the beginning of the password also finds a copy that was cut short.
  EXPECT_EQ(log.str().find("s3cret"), std::string::npos);
}

TEST_F(PowerSim, OutletDownloadLength) {
  ZyDownloadName name{};
  std::strcpy(name.file_name, "0123456789");
  // Another client holds port 61, so this also shows that an outlet download needs no lock. The
  // ten letters end at 24 + 10 = 34, and the request is filled up to 60 bytes.
  ASSERT_EQ(Zy_Vz2WL1_DownLoadFW(1, kOutletSlot, 61, 0, name), 1);
  EXPECT_EQ(Only().size(), 60u);
  sim_->ClearReceived();
  // The array was zeroed above, so byte 50 still ends the name. The request grows with the name,
  // without a terminator: 24 + 50 = 74 bytes, unlike the fixed name field of the PoE download.
  std::memset(name.file_name, 'n', 50);
  ASSERT_EQ(Zy_Vz2WL1_DownLoadFW(1, kOutletSlot, 61, 0, name), 1);
  const Bytes r = Only();
  EXPECT_EQ(r.size(), 74u);
  EXPECT_EQ(U16(r, 8), 30);
}

// ---- the real deadlines -----------------------------------------------------------

TEST_F(KdSim, RealTimeDeadlinesFail) {
  ASSERT_EQ(TimeScale(), 1.0) << "runs at the library's real waits";
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  sim_->SetReplyPolicy(1, kPoESlot, kLE2A20, 2, {true, 0ms});
  // Port 1 of the group still answers and port 2 does not, so the call has to wait the full time
  // for one missing member.
  sim_->SetReplyPolicy(1, 12, 2, 2, {true, 0ms});
  const Case cases[] = {
      {"PoE", [] { return Zy_Vz2LE2A_20_StartLoading(1, kPoESlot, kLE2A20); }},
      {"Kd", [] { return Zy_Kd_PoE_StartLoading(7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->ClearReceived();
    const auto begin = Clock::now();
    EXPECT_EQ(c.call(), 0);
    const auto took = Clock::now() - begin;
    // The 30 ms allow for timer inaccuracy at the lower end; the upper limit would catch a second
    // wait or a resend with a new deadline.
    EXPECT_GE(took, 4s - 30ms);
    EXPECT_LT(took, 5s);
    EXPECT_EQ(Sent().size(), 1u);
  }
}

}  // namespace
