// Field maps: how a caller's little-endian record lands in a big-endian
// request. One row moves a run of bytes as stored or as 16-, 32- or 64-bit
// fields, each swapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace zy {

enum class FieldKind : uint8_t { kRaw, kU16, kU32, kU64 };

struct FieldMove {
  uint16_t from;  // record offset
  uint16_t to;    // request offset
  uint16_t size;  // bytes in all (a multiple of the field width)
  FieldKind kind;
};

inline void ApplyFieldMap(const uint8_t* record, uint8_t* request, std::initializer_list<FieldMove> map) {
  for (const FieldMove& m : map) {
    const size_t width = m.kind == FieldKind::kU16 ? 2 : m.kind == FieldKind::kU32 ? 4 : m.kind == FieldKind::kU64 ? 8 : 1;
    for (size_t at = 0; at + width <= m.size; at += width)
      for (size_t b = 0; b < width; ++b) request[m.to + at + b] = record[m.from + at + width - 1 - b];
  }
}

constexpr FieldMove Raw(uint16_t from, uint16_t to, uint16_t size) { return {from, to, size, FieldKind::kRaw}; }
constexpr FieldMove U16s(uint16_t from, uint16_t to, uint16_t count) { return {from, to, uint16_t(2 * count), FieldKind::kU16}; }
constexpr FieldMove U32s(uint16_t from, uint16_t to, uint16_t count) { return {from, to, uint16_t(4 * count), FieldKind::kU32}; }
constexpr FieldMove U64s(uint16_t from, uint16_t to, uint16_t count) { return {from, to, uint16_t(8 * count), FieldKind::kU64}; }

}  // namespace zy
