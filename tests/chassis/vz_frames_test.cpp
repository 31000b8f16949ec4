// The Vz families' requests against the simulator: checks, header forms,
// media table, fill layouts, counters, captures, NIC mode and Vz28L1A.
#include <functional>
#include <utility>

#include "vz_fixture.h"

namespace vz_test {
namespace {

// Calls the exported operations of the Vz families on the simulator's ports and checks the bytes
// that arrive. Run clears the received requests, checks the call's result and returns what was
// sent; One also expects exactly one request, and gives 60 zero bytes if there was none. AT
// supplies the chassis, slot and port arguments, and its name picks the slot, so a function can be
// aimed at another family's card on purpose. Offsets count from the start of the request: a
// 24-byte header comes first, then the body. Tests that read Sequence() depend on the order of
// their calls.
#define AT(name, port) 1, Slot(name), port

// This fixes the header layout that the later tests rely on: operation code at 0, sequence number
// at 4, card type at 8, and chassis, slot and port at 21 to 23. The number sent is the one read
// before the call, and it advances by one afterwards. With no body, the end marker FF EE stands at
// 24.
TEST_F(VzSim, StopTxPktOfVz2202GoesOutAsTheExpected60Bytes) {
  const uint32_t seq = Sequence();
  const Bytes sent = One([] { return Zy_Vz2202_StopTxPkt(AT("Vz2202", kOwn)); });
  Bytes expected(60, 0);
  expected[1] = 0x05;
  expected[4] = uint8_t(seq >> 24), expected[5] = uint8_t(seq >> 16), expected[6] = uint8_t(seq >> 8);
  expected[7] = uint8_t(seq);
  expected[9] = 1;  // card type
  expected[21] = 1, expected[22] = Slot("Vz2202"), expected[23] = kOwn;
  expected[24] = 0xFF, expected[25] = 0xEE;
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(Sequence(), seq + 1);
}

TEST_F(VzSim, RefusedPortsGetNothingAndStatusReachesEveryPort) {
  // Unlocked or of another card type: refused, no sequence number taken.
  const uint32_t seq = Sequence();
  EXPECT_TRUE(Run([] { return Zy_Vz2202_StopTxPkt(AT("Vz2202", kOthers)); }, 0).empty());
  EXPECT_TRUE(Run([] { return Zy_Vz2202_StopTxPkt(AT("Vz2202", kFree)); }, 0).empty());
  // The port is locked by this client, so only the card type can cause this refusal: slot Vz2301
  // holds card 2, not 1.
  EXPECT_TRUE(Run([] { return Zy_Vz2202_StopTxPkt(AT("Vz2301", kOwn)); }, 0).empty());
  EXPECT_TRUE(Run([] { return Zy_Vz22L8_StopTxPkt(AT("Vz22L8", kOthers)); }, 0).empty());
  // The simulator's slots run from 2 to 14, so slot 40 has no port.
  EXPECT_TRUE(Run([] { return Zy_Vz2202_StopTxPkt(1, 40, 1); }, 0).empty());
  EXPECT_EQ(Sequence(), seq);
  // The L series checks no card type: a Vz22L8 operation on a Vz2202 port is sent, as Vz22L8's.
  const Bytes l8 = One([] { return Zy_Vz22L8_StopTxPkt(AT("Vz2202", kOwn)); });
  // The header carries the card type of the function called, 8, although the card in this slot is
  // of type 1.
  EXPECT_EQ(U16(l8, 8), 8);
  EXPECT_EQ(Slice(l8, 24, 2), Bytes({0xFF, 0xFF}));
  // LinkStatus and BoardStatus reach ports held by others and free ports, in every family.
  for (int f = 0; f < kVzCount; ++f) {
    SCOPED_TRACE(kVz[f].name);
    for (uint8_t port : {kOthers, kFree}) {
      using Status = int (*)(uint32_t, uint32_t, uint32_t);
      // The order must follow kVz, since f picks the function here as well as the slot and the
      // expected card type.
      static const Status kLink[] = {Zy_Vz2202_LinkStatus, Zy_Vz2301_LinkStatus, Zy_Vz2301G_LinkStatus,
                                     Zy_Vz22L8_LinkStatus, Zy_Vz23L4_LinkStatus, Zy_Vz23L4G_LinkStatus,
                                     Zy_Vz28L1_LinkStatus, Zy_Vz22R4_LinkStatus, Zy_Vz28L1CX4_LinkStatus,
                                     Zy_Vz23R2_LinkStatus, Zy_Vz22R4F_LinkStatus, Zy_Vz23R2G_LinkStatus,
                                     Zy_Vz28L1A_LinkStatus};
      const Bytes m = One([&] { return kLink[f](1, 2 + f, port); });
      EXPECT_EQ(U16(m, 0), 15);
      EXPECT_EQ(U16(m, 8), kVz[f].card);
      // Card types 8 to 10 are the L series, whose empty body starts with the marker FF FF; the
      // other families have two zero bytes there.
      const bool l = kVz[f].card >= 8 && kVz[f].card <= 10;
      EXPECT_EQ(Slice(m, 24, 2), l ? Bytes({0xFF, 0xFF}) : Bytes({0, 0}));
    }
  }
  EXPECT_EQ(U16(One([] { return Zy_Vz23L4_BoardStatus(AT("Vz23L4", kOthers)); }), 0), 16);
}

// The word at 10 differs between operations of the same library: the Vz28L1 trigger sends 0 and
// the Vz22R4 trigger 1, while the stop-capture calls send 0 or 1 by operation. The R trigger
// request also runs six bytes past its end marker, which stands at 188 of 196.
TEST_F(VzSim, HeaderBytes10And11ByHeaderForm) {
  ZyVzTrigger28L1 t28{};
  const Bytes l1 = One([&] { return Zy_Vz28L1_StartTriggerCounter(AT("Vz28L1", kOwn), 0, t28); });
  EXPECT_EQ(U16(l1, 10), 0);
  ZyVzTrigger22R4 tr{};
  const Bytes r4 = One([&] { return Zy_Vz22R4_StartTriggerCounter(AT("Vz22R4", kOwn), 0, tr); });
  EXPECT_EQ(U16(r4, 10), 1);
  EXPECT_EQ(r4.size(), 196u);
  EXPECT_EQ(Slice(r4, 188, 2), Bytes({0xFF, 0xEE}));
  EXPECT_EQ(U16(One([] { return Zy_Vz23R2G_StopRxCaptureNext(AT("Vz23R2G", kOwn), 7); }), 10), 1);
  EXPECT_EQ(U16(One([] { return Zy_Vz2301_StopRxCapture(AT("Vz2301", kOwn)); }), 10), 0);
}

TEST_F(VzSim, MediaTypeByTypeAndFamilyGroup) {
  using Media = int (*)(uint32_t, uint32_t, uint32_t, uint32_t);
  // One media call and what it must send. An unsupported type is either refused or replaced by
  // another one, depending on the family, so type and sent_type are kept apart.
  struct Row {
    const char* family;
    Media call;
    uint32_t type;
    int sent_type;  // -1: refused, nothing sent
    uint16_t mask;
    uint8_t marker;  // second byte of the end marker
  };
  // Vz2202 refuses type 8, while Vz22L8 replaces 5 by 7 with mask 3, and 9 by 7 with mask 0. Type
  // 10 becomes 11 on Vz23L4 but stays 10 on Vz23L4G. In the last row 0x1000B is sent as 11, its
  // low 16 bits.
  const Row rows[] = {
      {"Vz2202", Zy_Vz2202_MediaType, 3, 3, 15, 0xEE},     {"Vz2202", Zy_Vz2202_MediaType, 8, -1, 0, 0},
      {"Vz2202", Zy_Vz2202_MediaType, 255, 255, 15, 0xEE}, {"Vz22R4", Zy_Vz22R4_MediaType, 8, 8, 47, 0xEE},
      {"Vz2301G", Zy_Vz2301G_MediaType, 6, 6, 7, 0xEE},    {"Vz23R2", Zy_Vz23R2_MediaType, 12, -1, 0, 0},
      {"Vz28L1", Zy_Vz28L1_MediaType, 8, 8, 0, 0xFF},      {"Vz28L1", Zy_Vz28L1_MediaType, 4, 13, 1, 0xFF},
      {"Vz28L1A", Zy_Vz28L1A_MediaType, 12, 12, 111, 0xFF}, {"Vz28L1CX4", Zy_Vz28L1CX4_MediaType, 255, 255, 111, 0xFF},
      {"Vz28L1", Zy_Vz28L1_MediaType, 11, 13, 63, 0xFF},   {"Vz22L8", Zy_Vz22L8_MediaType, 2, 2, 0, 0xFF},
      {"Vz22L8", Zy_Vz22L8_MediaType, 5, 7, 3, 0xFF},      {"Vz22L8", Zy_Vz22L8_MediaType, 9, 7, 0, 0xFF},
      {"Vz23L4", Zy_Vz23L4_MediaType, 10, 11, 47, 0xFF},   {"Vz23L4", Zy_Vz23L4_MediaType, 3, 3, 0, 0xFF},
      {"Vz23L4G", Zy_Vz23L4G_MediaType, 10, 10, 0, 0xFF},  {"Vz23L4G", Zy_Vz23L4G_MediaType, 0x1000B, 11, 47, 0xFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.family) + " type " + std::to_string(row.type));
    const auto sent = Run([&] { return row.call(AT(row.family, kOwn), row.type); }, row.sent_type < 0 ? 0 : 1);
    if (row.sent_type < 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    // An assertion that stops the test, because the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(U16(sent[0], 24), row.sent_type);
    EXPECT_EQ(U16(sent[0], 26), row.mask);
    EXPECT_EQ(Slice(sent[0], 28, 2), Bytes({0xFF, row.marker}));
  }
  // TCL: the R series sends 63 as 47; Vz2202 and the Vz2301 pair unchanged.
  EXPECT_EQ(U16(One([] { return Zy_TCL_Vz22R4_MediaType(AT("Vz22R4", kOwn), 1, 63); }), 26), 47);
  EXPECT_EQ(U16(One([] { return Zy_TCL_Vz2202_MediaType(AT("Vz2202", kOwn), 1, 63); }), 26), 63);
  EXPECT_EQ(U16(One([] { return Zy_TCL_Vz2301G_MediaType(AT("Vz2301G", kOwn), 1, 31); }), 26), 31);
}

TEST_F(VzSim, TransmitAndPortControlFields) {
  // The low word of 0x10001 is 1, and Vz2202 is expected to send 2. Vz22L8 sends the full 32-bit
  // value unchanged.
  EXPECT_EQ(U32(One([] { return Zy_Vz2202_StartTxPkt(AT("Vz2202", kOwn), 0x10001); }), 24), 2u);
  EXPECT_EQ(U32(One([] { return Zy_Vz22L8_StartTxPkt(AT("Vz22L8", kOwn), 0x10001); }), 24), 0x10001u);
  // Only a bit above the low 16 is set, and it must not turn into a nonzero control byte.
  EXPECT_EQ(One([] { return Zy_Vz2202_PauseControl(AT("Vz2202", kOwn), 0x10000); })[24], 0);
  // The two time stamp operations use opposite byte orders for the same value: SetTimeStampID
  // sends the least significant byte first, SetTimeStamp the most significant one.
  const Bytes id = One([] { return Zy_Vz23L4_SetTimeStampID(AT("Vz23L4", kOwn), 0, 0x01020304); });
  EXPECT_EQ(Slice(id, 24, 4), Bytes({4, 3, 2, 1}));
  const Bytes ts = One([] { return Zy_Vz2301_SetTimeStamp(AT("Vz2301", kOwn), 0x01020304); });
  EXPECT_EQ(Slice(ts, 24, 4), Bytes({1, 2, 3, 4}));
  // The argument is sent low byte first, so 0x0201 gives 1 and then 2, directly followed by the
  // marker.
  EXPECT_EQ(Slice(One([] { return Zy_Vz2202_SetLoopBack(AT("Vz2202", kOwn), 0, 0x0201); }), 24, 4),
            Bytes({1, 2, 0xFF, 0xEE}));
  EXPECT_EQ(Slice(One([] { return Zy_Vz2202_DBGRead(AT("Vz2202", kOwn), 0, 0x12345678); }), 24, 4),
            Bytes({0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(U16(One([] { return Zy_Vz2202_WritePhy(AT("Vz2202", kOwn), 4, 5); }), 24), 2);
  const Bytes rp = One([] { return Zy_Vz22L8_ReadPhy(AT("Vz22L8", kOwn), 4); });
  EXPECT_EQ(U16(rp, 24), 0);
  EXPECT_EQ(U16(rp, 26), 4);
}

TEST_F(VzSim, HostGroupStreamAndBertFields) {
  // The marker follows the family's own body, at 42 for Vz22R4 and at 34 for Vz2202. Bytes of FF
  // then fill up to byte 57, and zeros follow from 58.
  ZyVzPingSetup22R4 r4{};
  const Bytes a = One([&] { return Zy_Vz22R4_Ping(AT("Vz22R4", kOwn), 0, r4); });
  EXPECT_EQ(Slice(a, 42, 2), Bytes({0xFF, 0xEE}));
  EXPECT_EQ(Slice(a, 44, 14), Bytes(14, 0xFF));
  EXPECT_EQ(Slice(a, 58, 2), Bytes(2, 0));
  ZyVzPingSetup p{{1, 2, 3, 4}, {5, 6, 7, 8}, 0x0102, {}};
  const Bytes b = One([&] { return Zy_Vz2202_Ping(AT("Vz2202", kOwn), 0, p); });
  EXPECT_EQ(Slice(b, 24, 12), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 0xFF, 0xEE}));
  EXPECT_EQ(Slice(b, 36, 22), Bytes(22, 0xFF));
  EXPECT_EQ(b[58], 0);
  ZyVzArpReplySetup arp{};
  const Bytes c = One([&] { return Zy_Vz28L1_StartAutoARPReply(AT("Vz28L1", kOwn), 0, arp); });
  EXPECT_EQ(Slice(c, 42, 2), Bytes({0xFF, 0xEE}));

  // The same record gives different bodies. Vz22L8 starts with 1, 0, 0, 0, while Vz23L4 sends
  // big-endian 32-bit words, so the 1 ends at byte 27 and the 2 at byte 31.
  ZyVzGroupSetup group{1, {2, 0, 0, 0}, 9, {}};
  EXPECT_EQ(Slice(One([&] { return Zy_Vz22L8_SetupGroup(AT("Vz22L8", kOwn), 0, group); }), 24, 4), Bytes({1, 0, 0, 0}));
  const Bytes g = One([&] { return Zy_Vz23L4_SetupGroup(AT("Vz23L4", kOwn), 0, group); });
  EXPECT_EQ(Slice(g, 24, 8), Bytes({0, 0, 0, 1, 0, 0, 0, 2}));
  EXPECT_EQ(g[44], 9);
  EXPECT_EQ(Slice(One([] { return Zy_Vz28L1_GetGroupID(AT("Vz28L1", kOwn)); }), 24, 2), Bytes({0xFF, 0xFF}));

  // Distinct values are placed in the record's parts so that a shifted block shows up. The last
  // table entry checked, 127, must stand right before the end marker: 1092 plus four bytes is
  // 1096, and the marker brings the size to 1098.
  auto setup = std::make_unique<ZyVzStreamCounterSetup>();
  setup->Mode = 0;
  const uint8_t extra[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(setup->Extra2, extra, 4);
  Put<uint16_t>(setup->Groups[2], 10, 0xABCD);
  setup->Table2[127] = 0x01020304;
  const Bytes s28 = One([&] { return Zy_Vz28L1_SetStreamCounter(AT("Vz28L1", kOwn), *setup); });
  ASSERT_EQ(s28.size(), 1098u);
  EXPECT_EQ(U16(s28, 10), 1);
  EXPECT_EQ(Slice(s28, 68, 4), Bytes({0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Slice(s28, 1092, 6), Bytes({1, 2, 3, 4, 0xFF, 0xEE}));
  // For this call both the mode and the family change. Extra2 now arrives reversed, and the word
  // at 10 is 0 instead of 1.
  setup->Mode = 5;
  const Bytes sr = One([&] { return Zy_Vz22R4_SetStreamCounter(AT("Vz22R4", kOwn), *setup); });
  EXPECT_EQ(U16(sr, 10), 0);
  EXPECT_EQ(Slice(sr, 68, 4), Bytes({0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(U16(sr, 58), 0xABCD);

  // Vz28L1 takes a plain number and sends only its low byte, so 0x0102 gives 2; the R series takes
  // a record of two bytes and a big-endian word.
  const Bytes bert = One([] { return Zy_Vz28L1_SetBERTReceivedCheck(AT("Vz28L1", kOwn), 0x0102); });
  EXPECT_EQ(bert[24], 2);
  EXPECT_EQ(U16(bert, 10), 1);
  EXPECT_EQ(U16(bert, 20), 1);
  ZyVzBertCheck check{1, 2, 0x0304};
  EXPECT_EQ(Slice(One([&] { return Zy_Vz23R2G_SetBERTReceivedCheck(AT("Vz23R2G", kOwn), 0, check); }), 24, 6),
            Bytes({1, 2, 3, 4, 0xFF, 0xEE}));
}

// ---- fills ------------------------------------------------------------------
TEST_F(VzSim, Vz2202FillBuildsTheFrameFromItsDescription) {
  auto record = std::make_unique<ZyVzTxPkt2202>();
  uint8_t* r = record->Bytes;
  // The frame bytes count up from 0 at record offset 105, so a frame byte on the wire tells which
  // offset it came from. Addresses, tag and IPv4 header use other value ranges to stand apart from
  // it.
  for (int i = 0; i < 1514; ++i) r[105 + i] = uint8_t(i);
  for (int i = 0; i < 6; ++i) r[5 + i] = uint8_t(0xD0 + i), r[11 + i] = uint8_t(0x50 + i);
  r[17] = 0x08, r[18] = 0x00;
  const uint8_t tag[4] = {0x81, 0x00, 0x00, 0x05};
  std::memcpy(r + 53, tag, 4);
  for (int i = 0; i < 20; ++i) r[59 + i] = uint8_t(0xA0 + i);
  Put<uint16_t>(r, 1633, 2);  // selector: FF FE at 148
  Put<uint32_t>(r, 23, 7);    // out of range: zero at 28
  struct Case {
    const char* what;
    uint16_t whole, vlan, ipv4;
    uint32_t length;
    size_t built;
    size_t on_wire;
    uint8_t byte160;
  };
  // The frame starts at request byte 196. A whole frame of 2000 is held to 1514 bytes, which makes
  // 1710, and the request is then cut to 1498. Length 64 gives 196 + 64 = 260. Length 5 still
  // carries the 14-byte Ethernet header, giving 210. With VLAN and IPv4 the headers are 12 + 4 + 2
  // + 20 = 38 bytes, giving 234.
  const Case cases[] = {
      {"whole 2000", 1, 0, 0, 2000, 1710, 1498, 1}, {"no flags 64", 0, 0, 0, 64, 260, 260, 1},
      {"VLAN and IPv4", 0, 1, 1, 64, 234, 234, 0},  {"length 5", 0, 0, 0, 5, 210, 210, 1},
  };
  // The record is reused, so the flags and the length must be set on every pass, or a case would
  // inherit them from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put<uint16_t>(r, 103, c.whole);
    Put<uint16_t>(r, 51, c.vlan);
    Put<uint16_t>(r, 57, c.ipv4);
    Put<uint32_t>(r, 1619, c.length);
    const Bytes m = One([&] { return Zy_Vz2202_FillTxPkt(AT("Vz2202", kOwn), *record); });
    ASSERT_EQ(m.size(), c.on_wire);
    EXPECT_EQ(m[160], c.byte160);
    EXPECT_EQ(U16(m, 148), 0xFFFE);
    EXPECT_EQ(U32(m, 28), 0u);
    EXPECT_EQ(Slice(m, 88, 8), Bytes({0xFF, 0xFF, 0, 0, 1, 0, 0, 0}));
    if (c.whole) {
      EXPECT_EQ(m[196], 0);
      // The last byte that fits, 1497, is frame byte 1301, whose low eight bits are 21.
      EXPECT_EQ(m[1497], uint8_t(1497 - 196));
      continue;
    }
    EXPECT_EQ(Slice(m, 196, 3), Bytes({0xD0, 0xD1, 0xD2}));
    if (c.vlan) {
      EXPECT_EQ(Slice(m, 208, 6), Bytes({0x81, 0x00, 0x00, 0x05, 0x08, 0x00}));
      EXPECT_EQ(m[214], 0xA0);  // version and header length first
      // The stored pair A2 A3 is swapped for the wire, while the two addresses at 226 are copied
      // in stored order.
      EXPECT_EQ(Slice(m, 216, 2), Bytes({0xA3, 0xA2}));  // total length, big-endian
      EXPECT_EQ(Slice(m, 226, 8), Bytes({0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3}));
    } else if (c.length == 64) {
      // After the 14 header bytes the frame data start at 210 with byte 0; 50 of them complete the
      // 64, so the last one, at 259, is 49.
      EXPECT_EQ(Slice(m, 210, 2), Bytes({0, 1}));
      EXPECT_EQ(m[259], 49);
    }
  }
}

// Record bytes copied as stored land where the layouts put them: a record of
// distinct bytes, spot rows of each layout.
TEST_F(VzSim, StoredBytesOfEachFillLayoutLandInPlace) {
  // Neighbouring bytes differ by 7, so an offset that is wrong by one is noticed. The values
  // repeat after 256 bytes: record bytes 0 and 256 are both 3.
  auto fill = [](uint8_t* r, size_t n) {
    for (size_t i = 0; i < n; ++i) r[i] = uint8_t(i * 7 + 3);
  };
  struct Spot {
    size_t request;
    size_t record;  // the request byte is record byte `record`
  };
  auto check = [](const Bytes& m, const uint8_t* r, std::initializer_list<Spot> spots) {
    // at() throws when a request is too short, so a missing byte fails the test instead of being
    // read past the end. The message names the request byte.
    for (const Spot& s : spots) EXPECT_EQ(m.at(s.request), r[s.record]) << "request byte " << s.request;
  };
  auto v2202 = std::make_unique<ZyVzTxPkt2202>();
  fill(v2202->Bytes, sizeof v2202->Bytes);
  const Bytes a = One([&] { return Zy_Vz2202_FillTxPkt(AT("Vz2202", kOwn), *v2202); });
  // Spots whose record offsets run backwards are values that change byte order: request bytes 172
  // and 173 come from record bytes 1680 and 1679. Pairs such as 152 and 153 are copied in order.
  check(a, v2202->Bytes, {{24, 19}, {27, 22}, {56, 91}, {104, 1661}, {107, 1664}, {152, 1653}, {153, 1654},
                          {158, 1681}, {159, 1625}, {172, 1680}, {173, 1679}, {175, 1626}, {192, 1692},
                          {176, 34}, {177, 33}, {150, 1656}, {151, 1655}});

  auto r = std::make_unique<ZyVzTxPkt22R4>();
  fill(r->Bytes, sizeof r->Bytes);
  // The R series refuses a record with a field out of range, so the fields it checks get valid
  // values over the pattern; otherwise nothing would be sent. The four modifier blocks lie 24
  // bytes apart. With length 10 the frame takes bytes 220 to 229, and 229 is the last spot
  // checked.
  Put<uint16_t>(r->Bytes, 9, 0x100);
  Put<uint16_t>(r->Bytes, 14, 3);
  for (int at : {48, 50, 52, 54}) Put<uint16_t>(r->Bytes, at, 100);
  for (int k = 0; k < 4; ++k) {
    Put<uint32_t>(r->Bytes, 108 + 24 * k, 1);
    Put<uint32_t>(r->Bytes, 116 + 24 * k, 9);
    Put<uint32_t>(r->Bytes, 124 + 24 * k, 9);
  }
  Put<uint32_t>(r->Bytes, 1742, 10);
  const Bytes b = One([&] { return Zy_Vz22R4F_FillTxPkt(AT("Vz22R4F", kOwn), *r); });
  check(b, r->Bytes, {{24, 4}, {25, 5}, {31, 11}, {33, 13}, {77, 60}, {82, 64}, {87, 69}, {126, 102}, {131, 107},
                      {136, 112}, {147, 131}, {216, 224}, {218, 226}, {219, 227}, {220, 228}, {229, 237}});

  auto v2301 = std::make_unique<ZyVzTxPkt2301>();
  fill(v2301->Bytes, sizeof v2301->Bytes);
  const Bytes c = One([&] { return Zy_Vz2301G_FillTxPkt(AT("Vz2301G", kOwn), *v2301); });
  ASSERT_EQ(c.size(), 1498u);
  // The frame starts at 316 from record byte 254, so the last byte below the 1498-byte limit is
  // frame byte 1181.
  check(c, v2301->Bytes, {{36, 246}, {60, 5}, {63, 8}, {92, 24}, {93, 23}, {103, 33}, {116, 9}, {118, 15},
                          {120, 11}, {124, 17}, {194, 21}, {195, 22}, {216, 103}, {225, 112}, {266, 143},
                          {270, 209}, {271, 147}, {278, 154}, {279, 1772}, {292, 1799}, {310, 1804}, {311, 1803},
                          {312, 1774}, {313, 1773}, {316, 254}, {1497, 254 + 1181}});

  auto v28 = std::make_unique<ZyVzTxPkt28L1>();
  fill(v28->Bytes, sizeof v28->Bytes);
  const Bytes d = One([&] { return Zy_Vz28L1_FillTxPkt(AT("Vz28L1", kOwn), *v28); });
  check(d, v28->Bytes, {{24, 280}, {25, 281}, {44, 282}, {64, 250}, {68, 6}, {120, 10}, {122, 16}, {198, 22},
                        {228, 104}, {229, 106}, {236, 114}, {237, 116}, {258, 156}, {262, 230}, {263, 164},
                        {268, 174}, {269, 1858}, {270, 1860}, {272, 1840}, {292, 1842}, {310, 1848}, {311, 1846},
                        {312, 1862}, {313, 1863}, {314, 1865}, {315, 1864}, {316, 290}});
  EXPECT_EQ(U16(d, 254), 8);
  // Vz28L1CX4 takes the Vz28L1A record. Its frame starts at request byte 312, four bytes before
  // that of Vz28L1, though both come from record byte 290.
  auto cx4 = std::make_unique<ZyVzTxPkt28L1A>();
  fill(cx4->Bytes, sizeof cx4->Bytes);
  const Bytes e = One([&] { return Zy_Vz28L1CX4_FillTxPkt(AT("Vz28L1CX4", kOwn), *cx4); });
  check(e, cx4->Bytes, {{311, 1846}, {312, 290}, {313, 291}});

  auto l8 = std::make_unique<ZyVzTxPkt22L8>();
  fill(l8->Bytes, sizeof l8->Bytes);
  const Bytes f = One([&] { return Zy_Vz22L8_FillTxPkt(AT("Vz22L8", kOwn), *l8); });
  // The last two spots are the first and last of 512 frame bytes, 144 to 655, which end the
  // request. The Vz23L4 check below does the same with 172 to 683.
  check(f, l8->Bytes, {{48, 4}, {53, 9}, {54, 10}, {80, 36}, {90, 32}, {91, 33}, {92, 48}, {93, 50}, {100, 56},
                       {101, 58}, {104, 64}, {108, 60}, {144, 118}, {655, 629}});
  auto l4 = std::make_unique<ZyVzTxPkt23L4>();
  fill(l4->Bytes, sizeof l4->Bytes);
  const Bytes g = One([&] { return Zy_Vz23L4_FillTxPkt(AT("Vz23L4", kOwn), *l4); });
  check(g, l4->Bytes, {{36, 144}, {45, 110}, {56, 126}, {64, 4}, {70, 10}, {92, 16}, {100, 34}, {116, 56},
                       {120, 60}, {124, 52}, {130, 80}, {131, 82}, {134, 74}, {136, 108}, {140, 88}, {152, 84},
                       {168, 152}, {169, 154}, {172, 158}, {683, 669}});
}

TEST_F(VzSim, RSeriesFillRangeChecksModifiersAndClamp) {
  auto record = std::make_unique<ZyVzTxPkt22R4>();
  uint8_t* r = record->Bytes;
  // This record is valid as a whole, and each bad case changes one field in a copy, so a refusal
  // can only come from that field.
  for (int at : {48, 50, 52, 54}) Put<uint16_t>(r, at, 64);
  Put<uint32_t>(r, 1742, 64);
  Put<uint32_t>(r, 108, 2);      // mode
  Put<uint32_t>(r, 116, 5);      // value 0..255
  Put<uint32_t>(r, 124, 0x123);  // value 0..2047
  r[207] = 1;
  struct Bad {
    size_t at;
    int width;
    uint32_t value;
  };
  // Most values are just past a limit, such as 256 for the field that ends at 255, or 1515 for the
  // length. Offset 180 is 108 + 3 * 24, the mode of the fourth modifier, so the check must reach
  // beyond the first block.
  const Bad bad[] = {{9, 2, 0x2000}, {14, 2, 11}, {48, 2, 47}, {54, 2, 2048}, {124, 4, 2048},
                     {116, 4, 256},  {108, 4, 4}, {180, 4, 4}, {1742, 4, 1515}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.at);
    auto copy = std::make_unique<ZyVzTxPkt22R4>(*record);
    // The width decides how many bytes are replaced; a 32-bit write to a 16-bit field would also
    // overwrite the field after it.
    if (b.width == 2) Put<uint16_t>(copy->Bytes, b.at, uint16_t(b.value));
    else Put<uint32_t>(copy->Bytes, b.at, b.value);
    const uint32_t seq = Sequence();
    EXPECT_TRUE(Run([&] { return Zy_Vz22R4_FillTxPkt(AT("Vz22R4", kOwn), *copy); }, 0).empty());
    EXPECT_EQ(Sequence(), seq);
  }
  const uint32_t seq = Sequence();
  const Bytes m = One([&] { return Zy_Vz23R2_FillTxPkt(AT("Vz23R2", kOwn), *record); });
  EXPECT_EQ(m.size(), 284u);
  EXPECT_EQ(U32(m, 4), seq);  // the sequence number before it advances, as every header
  EXPECT_EQ(Sequence(), seq + 1);
  // The R series fill sends card type 21 even when called as Vz23R2, whose own card type is 23.
  EXPECT_EQ(U16(m, 8), 21);
  EXPECT_EQ(U16(m, 10), 2);
  // Mode 2 goes out in the upper half of the first byte, then the value 5, then 0x123 as a
  // big-endian word.
  EXPECT_EQ(Slice(m, 132, 4), Bytes({0x20, 0x05, 0x01, 0x23}));
  EXPECT_EQ(m[199], 2);
  // Byte 207 is limited on the way out: 1 was sent as 2 above, and 40 is sent as 16.
  record->Bytes[207] = 40;
  EXPECT_EQ(One([&] { return Zy_Vz22R4F_FillTxPkt(AT("Vz22R4F", kOwn), *record); })[199], 16);
  // Lock checked only, whatever the card type.
  EXPECT_EQ(One([&] { return Zy_Vz22R4_FillTxPkt(AT("Vz2202", kOwn), *record); }).size(), 284u);
  // The lock is still required: the same valid record is refused on a port held by another client.
  EXPECT_TRUE(Run([&] { return Zy_Vz22R4_FillTxPkt(AT("Vz22R4", kOthers), *record); }, 0).empty());
}

TEST_F(VzSim, FillLengthsOfTheOtherLayouts) {
  auto v2301 = std::make_unique<ZyVzTxPkt2301>();
  Put<uint16_t>(v2301->Bytes, 250, 2);
  v2301->Bytes[4] = 3;
  Put<uint16_t>(v2301->Bytes, 83, 1);
  Put<uint16_t>(v2301->Bytes, 181, 1);
  auto v28a = std::make_unique<ZyVzTxPkt28L1A>();
  Put<uint32_t>(v28a->Bytes, 1804, 64);
  v28a->Bytes[228] = 0x1F;
  auto v28 = std::make_unique<ZyVzTxPkt28L1>();
  Put<uint32_t>(v28->Bytes, 1804, 64);
  auto l8 = std::make_unique<ZyVzTxPkt22L8>();
  Put<uint32_t>(l8->Bytes, 106, 7);
  Put<uint16_t>(l8->Bytes, 34, 1);
  Put<uint16_t>(l8->Bytes, 46, 1);
  // Each record's frame: its length, and 16-bit words at their offsets.
  const struct {
    const char* family;
    std::function<int()> fill;
    size_t size;
    std::vector<std::pair<size_t, uint16_t>> words;
  } fills[] = {
      {"Vz2301", [&] { return Zy_Vz2301_FillTxPkt(AT("Vz2301", kOwn), *v2301); }, 316,
       {{264, 1514}, {250, 4}, {46, 0x02A8}}},
      {"Vz28L1A", [&] { return Zy_Vz28L1A_FillTxPkt(AT("Vz28L1A", kOwn), *v28a); }, 376,
       {{52, 0x3E}, {54, 0x201}, {254, 8}}},
      {"Vz28L1", [&] { return Zy_Vz28L1_FillTxPkt(AT("Vz28L1", kOwn), *v28); }, 380, {}},
      // A 32-bit 6 at 24.
      {"Vz22L8", [&] { return Zy_Vz22L8_FillTxPkt(AT("Vz22L8", kOwn), *l8); }, 656, {{24, 0}, {26, 6}, {34, 15}}},
  };
  for (const auto& f : fills) {
    const Bytes sent = One(f.fill);
    EXPECT_EQ(sent.size(), f.size) << f.family;
    // A frame of the wrong size is skipped, since U16 does not check bounds and could read past
    // its end.
    if (sent.size() != f.size) continue;
    for (const auto& [at, value] : f.words) EXPECT_EQ(U16(sent, at), value) << f.family << " at " << at;
  }
  auto l4 = std::make_unique<ZyVzTxPkt23L4>();
  Put<uint16_t>(l4->Bytes, 104, 2);
  l4->Bytes[106] = 20, l4->Bytes[108] = 20;
  Put<uint16_t>(l4->Bytes, 148, 16);
  // Both families take the same record type and must give the same bytes here: 172 bytes before
  // the frame area and 512 in it make 684.
  for (const char* family : {"Vz23L4", "Vz23L4G"}) {
    const Bytes d = One([&] {
      return std::string(family) == "Vz23L4" ? Zy_Vz23L4_FillTxPkt(AT(family, kOwn), *l4)
                                              : Zy_Vz23L4G_FillTxPkt(AT(family, kOwn), *l4);
    });
    EXPECT_EQ(d.size(), 684u);
    EXPECT_EQ(d[135], 144);
    EXPECT_EQ(U16(d, 166), 15);
    EXPECT_EQ(U16(d, 46), 9);
  }
}

// ---- counters, triggers, capture ---------------------------------------------
TEST_F(VzSim, CounterStartValuesAndTriggerMasks) {
  // As with StartTxPkt, Vz2202 and the R series send 2 for a start value of 1, while the L series
  // passes the value through. The stream counter below sends 1 as it is.
  EXPECT_EQ(U32(One([] { return Zy_Vz2202_StartCounterStatistics(AT("Vz2202", kOwn), 0x00010001); }), 24), 2u);
  EXPECT_EQ(U32(One([] { return Zy_Vz23R2_StartCounterStatistics(AT("Vz23R2", kOwn), 1); }), 24), 2u);
  EXPECT_EQ(U32(One([] { return Zy_Vz23L4_StartCounterStatistics(AT("Vz23L4", kOwn), 0x00010001); }), 24),
            0x00010001u);
  EXPECT_EQ(U32(One([] { return Zy_Vz2301_StartStreamCounter(AT("Vz2301", kOwn), 1); }), 24), 1u);

  ZyVzTrigger22L8 l8{};
  l8.Length[0] = 2;
  l8.Length[1] = 7;
  // Enable holds one bit per trigger: 2 sets only trigger 1, whose block starts at 44 with its
  // enable word.
  l8.Enable = 2;
  const Bytes a = One([&] { return Zy_Vz22L8_StartTriggerCounter(AT("Vz22L8", kOwn), 0, l8); });
  // The Vz22L8 mask for length 2 has its FF bytes at the end of the six; for length 7, more than
  // the mask holds, the mask stays zero.
  EXPECT_EQ(Slice(a, 38, 6), Bytes({0, 0, 0, 0, 0xFF, 0xFF}));
  EXPECT_EQ(Slice(a, 58, 6), Bytes(6, 0));
  EXPECT_EQ(U32(a, 48), 7u);
  EXPECT_EQ(U16(a, 44), 1);
  // Lengths beyond the mask fill it and nothing after it.
  ZyVzTrigger23L4 l4{};
  for (int k = 0; k < 8; ++k) l4.Length[k] = 7;
  l4.Length[5] = 2;
  std::memset(l4.Pattern4, 0x11, sizeof l4.Pattern4);
  const Bytes b = One([&] { return Zy_Vz23L4_StartTriggerCounter(AT("Vz23L4", kOwn), 0, l4); });
  // Four blocks of 20 bytes and four of 16 follow the header: 24 + 80 + 64 = 168, and the marker
  // makes 170.
  ASSERT_EQ(b.size(), 170u);
  // A length of 7 fills the six mask bytes and must stop there, because the next block starts
  // right behind them at 44. The length itself is still sent as 7.
  EXPECT_EQ(Slice(b, 24 + 14, 6), Bytes(6, 0xFF));
  EXPECT_EQ(U16(b, 44), 0);  // the next block's enable word
  EXPECT_EQ(U32(b, 24 + 4), 7u);
  EXPECT_EQ(Slice(b, 104 + 12, 4), Bytes(4, 0xFF));
  EXPECT_EQ(Slice(b, 120, 4), Bytes(4, 0));  // trigger 5's block starts clean
  // Length 2 sets the first two bytes of this four-byte mask, the opposite end from Vz22L8.
  EXPECT_EQ(Slice(b, 120 + 12, 4), Bytes({0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(Slice(b, 168, 2), Bytes({0xFF, 0xFF}));
}

TEST_F(VzSim, CaptureLimitsControlWordsAndFilterOrder) {
  ZyVzCapture22R4 r{};
  r.Flags = (1u << 1) | (1u << 17);
  // The highest limit accepted is 8191; 8192 is refused before anything is sent, here and for
  // Limit2 of Vz28L1 below.
  r.Limit1 = 8192;
  EXPECT_TRUE(Run([&] { return Zy_Vz22R4_StartRxCapture(AT("Vz22R4", kOwn), 0, r); }, 0).empty());
  r.Limit1 = 8191;
  const Bytes a = One([&] { return Zy_Vz22R4_StartRxCapture(AT("Vz22R4", kOwn), 0, r); });
  EXPECT_EQ(a.size(), 200u);
  EXPECT_EQ(U32(a, 184), 0x88008000u);
  EXPECT_EQ(U16(a, 190), 8191);
  ZyVzCapture28L1 c{};
  c.Limit2 = 8192;
  EXPECT_TRUE(Run([&] { return Zy_Vz28L1_StartRxCapture(AT("Vz28L1", kOwn), 0, c); }, 0).empty());
  c.Limit2 = 8191;
  struct Flags {
    uint32_t flags;
    uint32_t word;
  };
  // Some flag bits count only together with others. Bits 15 and 16 together pass through as
  // 0x18000, but bit 15 alone gives 0; bit 3 is dropped in both rows that set it.
  for (const Flags f : {Flags{0x100008, 0x00100000}, Flags{0x18, 0x10}, Flags{0x18000, 0x18000}, Flags{0x8000, 0}}) {
    c.Flags = f.flags;
    EXPECT_EQ(U32(One([&] { return Zy_Vz28L1_StartRxCapture(AT("Vz28L1", kOwn), 0, c); }), 128), f.word) << f.flags;
  }
  // The flags are still 0x8000 from the last row of the loop. Vz28L1 sends 0 for them, Vz28L1A
  // sends 0x80100000.
  EXPECT_EQ(U32(One([&] { return Zy_Vz28L1A_StartRxCapture(AT("Vz28L1A", kOwn), 0, c); }), 128), 0x80100000u);
  ZyVzCapture2202 v{};
  v.CompareLength[1] = 5;
  const Bytes m = One([&] { return Zy_Vz2202_StartRxCapture(AT("Vz2202", kOwn), 0, v); });
  // The compare length of 5 is spread over two mask areas: four bytes at 60 and the fifth at 82.
  EXPECT_EQ(Slice(m, 60, 4), Bytes(4, 0xFF));
  EXPECT_EQ(Slice(m, 82, 2), Bytes({0xFF, 0}));

  ZyVzFilter23L4 filter{};
  filter.Filter[7] = 0x77;
  const auto sent = Run([&] { return Zy_Vz23L4_StartRxFilter(AT("Vz23L4", kOwn), 0, filter); });
  ASSERT_EQ(sent.size(), 2u);
  // One StartRxFilter call sends two requests in a fixed order, code 28 first and then code 8,
  // which carries the filter bytes.
  EXPECT_EQ(U16(sent[0], 0), 28);
  EXPECT_EQ(U16(sent[1], 0), 8);
  EXPECT_EQ(sent[1][33], 0x77);
  ZyVzRxQTrailer trailer{{0, 7}, 0x1234, 0};
  const Bytes t = One([&] { return Zy_Vz2301_SetRxQTrailer(AT("Vz2301", kOwn), 0, trailer); });
  EXPECT_EQ(U16(t, 24), 2);
  EXPECT_EQ(U16(t, 26), 0x1234);
}

// ---- NIC mode, Vz28L1A --------------------------------------------------------
TEST_F(VzSim, NicModeSendInPartsAndLongFramesRefused) {
  auto frame = std::make_unique<ZyVzNicFrame>();
  // The pattern repeats every 251 bytes, so it does not line up with the 1024-byte parts, and a
  // part taken from the wrong offset shows different bytes.
  for (int i = 0; i < 1516; ++i) frame->Frame[i] = uint8_t(i % 251);
  struct Case {
    uint16_t length;
    std::vector<uint32_t> parts;
  };
  // Up to 1024 bytes go out as a single part numbered 0; longer frames become parts 1 and 2. 1516
  // is the longest frame accepted.
  for (const Case& c : {Case{1024, {0}}, Case{1025, {1, 2}}, Case{1516, {1, 2}}, Case{1517, {}}}) {
    SCOPED_TRACE(c.length);
    frame->Length = c.length;
    const auto sent = Run([&] { return Zy_Vz23L4G_NICMODESEND(AT("Vz23L4G", kOwn), 0, *frame); }, c.parts.empty() ? 0 : 1);
    ASSERT_EQ(sent.size(), c.parts.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      // Each part is 28 + 1024 = 1052 bytes, however little it holds. The part number stands at 4,
      // where other requests have the sequence number, and the length at 24 is that of the whole
      // frame.
      EXPECT_EQ(sent[i].size(), 1052u);
      EXPECT_EQ(U32(sent[i], 4), c.parts[i]);
      EXPECT_EQ(U16(sent[i], 10), 2);
      EXPECT_EQ(U16(sent[i], 24), c.length);
    }
    if (c.length == 1025) {
      // The second part starts with frame byte 1024, which is 20, and for length 1025 it is the
      // only one; the byte after it must be zero.
      EXPECT_EQ(sent[1][28], uint8_t(1024 % 251));
      EXPECT_EQ(sent[1][29], 0);
    }
  }
}

TEST_F(VzSim, Vz28L1AMatrixAndTqOperations) {
  const Bytes tq = One([] { return Zy_Vz28L1A_Tq_StartCounterStatistics(AT("Vz28L1A", kOwn), 5); });
  EXPECT_EQ(tq.size(), 94u);
  EXPECT_EQ(Slice(tq, 24, 8), Bytes({0x00, 0x80, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(U16(tq, 0), 145);
  // Taken before the refused mode 2, and the next request must carry seq + 1, so another call
  // placed between them would change the expected number.
  const uint32_t seq = Sequence();
  EXPECT_TRUE(Run([] { return Zy_Vz28L1A_SetMatrixMode(AT("Vz28L1A", kOwn), 2); }, 0).empty());
  EXPECT_EQ(U32(One([] { return Zy_Vz28L1A_Tq_StopTxPkt(AT("Vz28L1A", kOwn)); }), 4), seq + 1);
  auto smart = std::make_unique<ZyVzSmartMatrix>();
  smart->Table[0] = 0x5A;
  const Bytes s = One([&] { return Zy_Vz28L1A_SetupSmartMatrix(AT("Vz28L1A", kOwn), *smart); });
  EXPECT_EQ(s.size(), 1498u);
  EXPECT_EQ(s[76], 0x5A);
  EXPECT_EQ(U16(s, 10), 2);
}

TEST_F(VzSim, DownloadsReachAnyPortAndNeedANamedEnd) {
  ZyVzFileRecord file{};
  // The name is exactly 20 characters and is copied without a terminator; the zeroed record
  // supplies it. On the wire it takes bytes 24 to 43, with the zero at 44.
  std::memcpy(file.FileName, "vz2202_firmware_.bin", 20);
  // The port belongs to another client and holds another card type, yet the request goes out, with
  // card type 21 of Vz22R4.
  const Bytes m = One([&] { return Zy_Vz22R4_DownLoadFW(AT("Vz2202", kOthers), file); });
  EXPECT_EQ(m.size(), 60u);
  EXPECT_EQ(U16(m, 8), 21);
  EXPECT_EQ(m[43], 'n');
  EXPECT_EQ(m[44], 0);
  // Filling the whole field leaves no terminating zero, so the call is refused even on a port that
  // this client has locked.
  std::memset(file.FileName, 'x', sizeof file.FileName);
  EXPECT_TRUE(Run([&] { return Zy_Vz22R4_DownLoadFPGA(AT("Vz22R4", kOwn), file); }, 0).empty());
}

}  // namespace
}  // namespace vz_test
