// The field-map serialiser: each row kind against hand-written bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "field_map_serialiser.h"

namespace fmap = zy::fam::fmap;

namespace {

#pragma pack(push, 1)
// Checks that a table of rows turns a packed record into request bytes at fixed offsets, and that
// a table of ranges accepts or refuses a record by its fields. Packing matters because the tables
// name fields by byte offset: word is at 8, longs at 10, selector at 18, wide at 19, and the
// record is 27 bytes long. Static assertions check the tables against the sizes; the tests then
// run them on values whose bytes reveal a wrong order.
struct Record {
  uint8_t skipped[4];
  uint8_t address[4];
  uint16_t word;
  uint32_t longs[2];
  uint8_t selector;
  uint64_t wide;
};
#pragma pack(pop)

// A computed row receives the whole record, so the selector is read by its offset, 18.
uint64_t SelectorWord(const uint8_t* r) { return fmap::U8(r, 18) == 1 ? 0xFFFE : 60; }

// The request offset comes first, then the record offset: Be32(30, 10, 2) fills request bytes 30
// to 37 from the two longs at 10.
constexpr fmap::Row kLayout[] = {
    fmap::Bytes(24, 4, 4),   fmap::Be16(28, 8),      fmap::Be32(30, 10, 2),       fmap::Le32(38, 10),
    fmap::Fill(42, 0xFF, 2), fmap::Computed(44, fmap::Kind::kBe16, SelectorWord), fmap::Byte(46, 18),
    fmap::Be64(47, 19),      fmap::Constant(55, fmap::Kind::kBe32, 0x01020304),   fmap::Le16(59, 8),
};
// The last row writes bytes 59 and 60, so 61 is the smallest request that fits; wide ends at
// record byte 26, so the record cannot be shorter either.
static_assert(fmap::Fits(kLayout, sizeof(Record), 61));
static_assert(!fmap::Fits(kLayout, sizeof(Record), 60));
static_assert(!fmap::Fits(kLayout, sizeof(Record) - 1, 61));

TEST(VzFieldMap, RowsPlaceTheirFieldsInTheirByteOrder) {
  Record record{};
  record.skipped[0] = 0xAA;
  const uint8_t address[4] = {10, 0, 0, 1};
  std::copy(address, address + 4, record.address);
  record.word = 0x1234;
  record.longs[0] = 0x0A0B0C0D;
  record.longs[1] = 0x11223344;
  record.selector = 1;
  record.wide = 0x0102030405060708ull;
  std::vector<uint8_t> request(61, 0);
  fmap::Serialise(request.data(), &record, kLayout);
  const std::vector<uint8_t> expected = {
      10, 0, 0, 1,                                      // 24 address as stored
      0x12, 0x34,                                       // 28 word big-endian
      0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22, 0x33, 0x44,   // 30 two longs big-endian
      0x0D, 0x0C, 0x0B, 0x0A,                           // 38 first long least significant byte first
      0xFF, 0xFF,                                       // 42 fill
      0xFF, 0xFE,                                       // 44 computed
      1,                                                // 46 byte
      1, 2, 3, 4, 5, 6, 7, 8,                           // 47 wide big-endian
      1, 2, 3, 4,                                       // 55 constant
      0x34, 0x12,                                       // 59 word little-endian
  };
  EXPECT_EQ(std::vector<uint8_t>(request.begin() + 24, request.end()), expected);
  EXPECT_EQ(request[0], 0);  // nothing before the first row
  // Selector 7 takes the other branch of SelectorWord, and 60 replaces the earlier FF FE.
  record.selector = 7;
  fmap::Serialise(request.data(), &record, kLayout);
  EXPECT_EQ(request[44], 0);
  EXPECT_EQ(request[45], 60);
}

TEST(VzFieldMap, RangesRefuseAnyFieldOutside) {
  // A range row holds record offset, width, lowest and highest value, both ends allowed.
  constexpr fmap::Range kRanges[] = {{8, 2, 48, 2047}, {18, 1, 0, 3}};
  static_assert(fmap::Fits(kRanges, sizeof(Record)));
  Record record{};
  struct Case {
    uint16_t word;
    uint8_t selector;
    bool ok;
  };
  // In the last case only selector is out of range, so one bad field is enough to refuse the
  // record.
  for (const Case c : {Case{48, 0, true}, Case{2047, 3, true}, Case{47, 0, false}, Case{2048, 0, false},
                       Case{100, 4, false}}) {
    record.word = c.word;
    record.selector = c.selector;
    EXPECT_EQ(fmap::InRange(&record, kRanges), c.ok) << c.word << " " << int(c.selector);
  }
}

}  // namespace
