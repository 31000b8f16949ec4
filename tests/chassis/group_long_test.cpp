// Group commands with long payloads against the simulator (scaled time).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "sim_session.h"

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;

// Checks how the caller's packed records turn into request bytes, which values are replaced or
// padded on the way, and which calls send nothing. The fixture binds two locked ports to group 3
// and an unlocked one to group 8, so a test picks a held or unheld group by its number. The
// requests kept by the simulator pile up until ClearReceived, so every count depends on where that
// was last called.
class LongGroups : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override {
    return {{1, 1, 1, 200, 0}, {1, 2, 1, 88, 0}, {1, 2, 2, 88, 0}, {1, 3, 1, 88, 0}};
  }
  void SetUp() override {
    SimSession::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the ports are used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Zy_LockPortStatus(1, 0x3, 0, 0, 0), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x3, 0, 0, 0, 3), 1);
    ASSERT_EQ(Zy_SetupGroup(1, 0x100, 0, 0, 0, 8), 1);  // (3,1): not held
    // Drops the lock and binding requests, so that the tests count only their own.
    sim_->ClearReceived();
  }
};

// Copies in host byte order, so the record is little-endian only on such a host; memcpy also
// allows the odd offsets used below.
void PutLE32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutLE16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

TEST_F(LongGroups, AddEntrySendsSixteenEntriesARequestAndFillsTheRest) {
  ZyTqAddEntryRecord rec{};
  uint64_t mask = 0;
  for (int i = 0; i < 20; ++i) mask |= 1ull << (2 * i + 3);  // entries 3, 5, ..., 41
  std::memcpy(rec.bytes, &mask, 8);
  // All 64 entries are filled, not just the 20 selected, and byte 0 tags each one, so a wrongly
  // chosen entry shows.
  for (int i = 0; i < 64; ++i) {
    uint8_t* e = rec.bytes + 112 + 78 * i;
    e[0] = uint8_t(0x40 + i);
    e[1] = 0xA1;                        // first of the twelve stored bytes
    PutLE16(e + 13, 0x1234);            // u16
    PutLE32(e + 15, i == 5 ? 0 : 0x01020304);
    PutLE32(e + 19, 0);                 // zero: sent as 0xFFFF0000
    e[77] = 0x77;
  }
  EXPECT_EQ(Zy_TqFillTxPkt_AddEntry(3, rec), 1);
  const auto sent = Requests(3);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_GE(sent[1].at - sent[0].at, 100ms);
  for (const auto& f : sent) {
    ASSERT_EQ(f.bytes.size(), 1474u);
    EXPECT_EQ(f.bytes[10] << 8 | f.bytes[11], 16);
    EXPECT_EQ(f.bytes[160], 0xFF);
    EXPECT_EQ(f.bytes[161], 0xEE);
  }
  // Sixteen 82-byte blocks from byte 162 end at 162 + 16 * 82 = 1474, the request's full length. A
  // block is longer than its 78-byte entry: the inserted entry number shifts the rest by one, and
  // three 0xFF bytes close it.
  auto block = [&](size_t request, size_t k) { return sent[request].bytes.data() + 162 + 82 * k; };
  for (size_t k = 0; k < 16; ++k) {
    const uint8_t* b = block(0, k);
    const int entry = int(2 * k + 3);
    EXPECT_EQ(b[0], 0x40 + entry);
    EXPECT_EQ(b[1], entry) << "block byte 1 is the entry number";
    EXPECT_EQ(b[2], 0xA1);
    EXPECT_EQ(b[14] << 8 | b[15], 0x1234);
    EXPECT_EQ(Get32(sent[0].bytes, 162 + 82 * k + 16), entry == 5 ? 0xFFFF0000u : 0x01020304u);
    EXPECT_EQ(Get32(sent[0].bytes, 162 + 82 * k + 20), 0xFFFF0000u);
    EXPECT_EQ(b[78], 0x77);
    EXPECT_EQ(b[79] & b[80] & b[81], 0xFF);
  }
  // The four entries left over are 35, 37, 39 and 41.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(block(1, k)[1], 2 * (16 + k) + 3);
  for (size_t k = 4; k < 16; ++k) EXPECT_EQ(Bytes(block(1, k), block(1, k) + 82), Bytes(82, 0xFF)) << k;
}

TEST_F(LongGroups, SelectedFieldsAndValues) {
  ZyMFillTxRecord m{};
  // The field is mapped, not copied: 3 goes out as 8, but 7 as 1.
  PutLE16(m.bytes + 28, 3);
  EXPECT_EQ(Zy_MFillTxPkt(3, m), 1);
  PutLE16(m.bytes + 28, 7);
  EXPECT_EQ(Zy_MFillTxPkt(3, m), 1);
  auto mfill = Requests(48);
  ASSERT_EQ(mfill.size(), 2u);
  EXPECT_EQ(mfill[0].bytes.size(), 1276u);
  EXPECT_EQ(mfill[0].bytes[52] << 8 | mfill[0].bytes[53], 8);
  EXPECT_EQ(mfill[1].bytes[52] << 8 | mfill[1].bytes[53], 1);

  ZyTqStartTxRecord s{};
  PutLE16(s.bytes + 0, 0xA);
  uint64_t l = 0x0102030405060708ull;
  std::memcpy(s.bytes + 4, &l, 8);
  PutLE16(s.bytes + 16, 1);
  EXPECT_EQ(Zy_TqStartTxPkt(3, s), 1);
  const auto start = Requests(4);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(start[0].bytes[24] << 8 | start[0].bytes[25], 0xA);
  EXPECT_EQ(Get32(start[0].bytes, 28), 0x01020304u);
  EXPECT_EQ(Get32(start[0].bytes, 32), 0x05060708u);
  EXPECT_EQ(start[0].bytes[40] << 8 | start[0].bytes[41], 2) << "1 is sent as 2";
  EXPECT_EQ(start[0].bytes[44], 0xFF);

  ZyTqSequenceStartRecord q{};
  std::memset(q.bytes + 14, 3, 16);
  std::memset(q.bytes + 672, 3, 16);
  EXPECT_EQ(Zy_TqSequenceStartTx(3, q), 1);
  const auto seq = Requests(4);
  // The start above used code 4 too and was not cleared, so the sequence request is seq[1].
  ASSERT_EQ(seq.size(), 2u);
  for (size_t j = 0; j < 16; ++j) {
    EXPECT_EQ(Bytes(seq[1].bytes.begin() + long(38 + 40 * j), seq[1].bytes.begin() + long(78 + 40 * j)), Bytes(40, 0xFF));
    EXPECT_EQ(Bytes(seq[1].bytes.begin() + long(680 + 40 * j), seq[1].bytes.begin() + long(720 + 40 * j)), Bytes(40, 0xFF));
  }
}

TEST_F(LongGroups, DownloadNamesAndRefusals) {
  ZyDownloadName name{};
  std::strcpy(name.file_name, "image.bit");
  EXPECT_EQ(Zy_TqDownloadFW(8, name), 1) << "a firmware download goes to a group with no held port";
  ASSERT_EQ(Requests(14).size(), 1u);
  EXPECT_EQ(Requests(14)[0].bytes[19], 8);
  sim_->ClearReceived();
  EXPECT_EQ(Zy_TqDownloadFPGA(3, name), 1);
  const auto sent = Requests(36);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sent[0].bytes[24])), "image.bit");

  sim_->ClearReceived();
  // Fills the whole array and leaves no terminating null, which both downloads must refuse.
  std::memset(name.file_name, 'x', sizeof name.file_name);
  EXPECT_EQ(Zy_TqDownloadFW(3, name), 0);
  EXPECT_EQ(Zy_TqDownloadFPGA(3, name), 0);
  ZyTqLldpConfigRecord lldp{};
  EXPECT_EQ(Zy_TqLLDP_Config(8, lldp), 0) << "no held port in the group";
  // Asks for requests of any code, so it covers all three refusals since the last clear.
  EXPECT_TRUE(Requests().empty());
}

}  // namespace
