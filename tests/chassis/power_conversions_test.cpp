// The PoE value conversions, including the values that a plain float to
// integer conversion would leave undefined (run under UBSan too).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "power_conversions.h"

namespace {

using namespace zy::fam;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(PoEConversions, Tenths) {
  struct Case {
    float v;
    uint16_t sixteen;
    uint32_t thirty_two;
  };
  const Case cases[] = {
      {4.6f, 46, 45},         {9.9f, 99, 98},         {0.3f, 3, 3},
      {-1.5f, uint16_t(-15), uint32_t(-15)},          {0.0f, 0, 0},
      {6553.5f, 65535, 65535}, {6553.6f, 0, 65536},    // the 16-bit field keeps the low bits
      {3e9f, 0, uint32_t(uint64_t(30000000000))},       // 16-bit: beyond int32; 32-bit: low bits of int64
      {kNaN, 0, 0},           {kInf, 0, 0},           {-kInf, 0, 0},
      {3e38f, 0, 0},          {-3e38f, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(TenthsU16(c.v), c.sixteen);
    EXPECT_EQ(TenthsU32(c.v), c.thirty_two);
  }
}

TEST(PoEConversions, ConnectFormula) {
  EXPECT_EQ(ConnectCode(25000, false), 51);
  EXPECT_EQ(ConnectCode(10240, false), 0);
  EXPECT_EQ(ConnectCode(0, false), 0xFFEB);
  // Where the single-precision numerator changes the result.
  int differs = 0;
  for (uint32_t v = 0; v <= 0xFFFF; ++v) differs += ConnectCode(uint16_t(v), true) != ConnectCode(uint16_t(v), false);
  EXPECT_GT(differs, 0);
  EXPECT_EQ(ConnectCode(0xFFFF, false), uint16_t(int32_t((25549.0 * 65535 - 261621760.0) / (12267520.0 - 200.0 * 65535))));
}

TEST(PoEConversions, LoadToCode) {
  const std::pair<float, uint32_t> cases[] = {
      {1.0f, 7},   {1.5f, 14}, {2.5f, 27}, {10.0f, 127}, {12.5f, 160}, {20.0f, 254}, {20.1f, 255},
      {20.2f, 0},  {25.0f, 0}, {0.8f, 0},  {0.5f, 0},    {0.0f, 0},    {-3.0f, 0},   {kNaN, 0},
      {kInf, 0},   {-kInf, 0},
  };
  for (const auto& [load, code] : cases) EXPECT_EQ(LoadToCode(load), code) << load;
}

}  // namespace
