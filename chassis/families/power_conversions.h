// The PoE modules' value conversions: tenths, the connect formula and the
// load table. Pure functions; a value that is not a number or out of range
// never reaches an undefined conversion.
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>

namespace zy::fam {

// Truncation toward zero; a value outside the target range (or not a
// number) gives the type's lowest value, as the module's host code did.
inline int32_t TruncateToI32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}
inline int64_t TruncateToI64(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return int64_t(v);
}

// Tenths of a 16-bit field: the product rounded to single precision (4.6 -> 46).
inline uint16_t TenthsU16(float v) {
  const float product = float(double(v) * 10.0);
  return uint16_t(uint32_t(TruncateToI32(product)));
}
// Tenths of a 32-bit field: the double product truncated (4.6 -> 45).
inline uint32_t TenthsU32(float v) { return uint32_t(uint64_t(TruncateToI64(double(v) * 10.0))); }

// The connect test's value: (25549 v - 261621760) / (12267520 - 200 v),
// truncated; the denominator is never zero for a 16-bit v. Vz2LE2T_35
// rounds the numerator to single precision.
inline uint16_t ConnectCode(uint16_t v, bool single_precision_numerator) {
  double numerator = 25549.0 * v - 261621760.0;
  if (single_precision_numerator) numerator = float(numerator);
  return uint16_t(uint32_t(TruncateToI32(numerator / (12267520.0 - 200.0 * v))));
}

// Vz2LE2's load (watts) to its 8-bit load code by the module's table,
// linear between its points; 0 for 0.8, for a load outside the table
// (below 0.8 too) and for a value that is not a number.
inline uint32_t LoadToCode(float v) {
  struct Point {
    float x;
    int y;
  };
  static constexpr Point kTable[] = {{0.8f, 0},   {1, 7},     {2, 21},    {3, 34},    {4, 48},    {5, 61},
                                     {6, 74},     {7, 87},    {8, 101},   {9, 114},   {10, 127},  {11, 140},
                                     {12, 154},   {13, 166},  {14, 178},  {15, 191},  {16, 204},  {17, 217},
                                     {18, 229},   {19, 241},  {20, 254},  {20.1f, 255}};
  if (v == kTable[0].x) return 0;
  int i = 0;
  while (i < int(std::size(kTable)) && kTable[i].x < v) ++i;
  if (i == 0 || i == int(std::size(kTable)) || v != v) return 0;
  const double x0 = kTable[i - 1].x, y0 = kTable[i - 1].y, x1 = kTable[i].x, y1 = kTable[i].y;
  const double code = (x1 * y0 - x0 * y1) / (x1 - x0) + double(v) * (y1 - y0) / (x1 - x0);
  return uint32_t(TruncateToI32(float(code)));
}

}  // namespace zy::fam
