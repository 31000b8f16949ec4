// Request layouts as tables: each row places one field of a caller's packed
// record (host byte order) into a request, as stored or swapped to
// big-endian, or places a constant or a value computed from the record.
// Layouts with fields that depend on other fields (products, selectors,
// flag words, clamps) keep those in small hooks; everything else is rows.
//
//   constexpr fmap::Row kLayout[] = {
//       fmap::Bytes(24, 19, 4),                     // record 19-22 as stored
//       fmap::Be32(36, 29),                         // record 29-32, big-endian
//       fmap::Be16(62, 42, 2),                      // record 42-45: two u16
//       fmap::Fill(88, 0xFF, 2),                    // FF FF
//       fmap::Computed(28, fmap::Kind::kBe32, [](const uint8_t* r) -> uint64_t {
//         return fmap::U32(r, 23) <= 3 ? fmap::U32(r, 23) : 0; }),
//   };
//   static_assert(fmap::Fits(kLayout, sizeof(Record), kRequestLength));
//   fmap::Serialise(request, &record, kLayout);
//
// Range rows (`fmap::Range`) refuse a record before anything is placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zy::fam::fmap {

// How a value goes into the request.
enum class Kind : uint8_t {
  kBytes,  // `count` bytes as stored in the record (or `count` copies of a constant's low byte)
  kU8,     // one byte
  kBe16,   // 16-bit, most significant byte first
  kBe32,
  kBe64,
  kLe16,  // 16-bit, least significant byte first
  kLe32,
};

constexpr size_t Width(Kind kind) {
  switch (kind) {
    case Kind::kBe16: case Kind::kLe16: return 2;
    case Kind::kBe32: case Kind::kLe32: return 4;
    case Kind::kBe64: return 8;
    default: return 1;
  }
}

// Where a value comes from.
enum class Source : uint8_t { kRecord, kConstant, kComputed };

using Compute = uint64_t (*)(const uint8_t* record);

struct Row {
  uint16_t to;  // request offset
  Source source;
  Kind kind;
  uint16_t from = 0;  // record offset (kRecord)
  uint16_t count = 1;  // elements (bytes for kBytes), consecutive in record and request
  uint64_t value = 0;  // kConstant
  Compute compute = nullptr;  // kComputed: called once, element count 1
};

// Host-order readers for hooks; records are packed, so no alignment.
template <class U>
inline U Read(const uint8_t* record, size_t at) {
  U v;
  std::memcpy(&v, record + at, sizeof v);
  return v;
}
inline uint8_t U8(const uint8_t* r, size_t at) { return r[at]; }
inline uint16_t U16(const uint8_t* r, size_t at) { return Read<uint16_t>(r, at); }
inline uint32_t U32(const uint8_t* r, size_t at) { return Read<uint32_t>(r, at); }

constexpr Row Bytes(uint16_t to, uint16_t from, uint16_t count) {
  return {to, Source::kRecord, Kind::kBytes, from, count};
}
constexpr Row Byte(uint16_t to, uint16_t from) { return {to, Source::kRecord, Kind::kU8, from, 1}; }
constexpr Row Be16(uint16_t to, uint16_t from, uint16_t count = 1) {
  return {to, Source::kRecord, Kind::kBe16, from, count};
}
constexpr Row Be32(uint16_t to, uint16_t from, uint16_t count = 1) {
  return {to, Source::kRecord, Kind::kBe32, from, count};
}
constexpr Row Be64(uint16_t to, uint16_t from, uint16_t count = 1) {
  return {to, Source::kRecord, Kind::kBe64, from, count};
}
constexpr Row Le16(uint16_t to, uint16_t from, uint16_t count = 1) {
  return {to, Source::kRecord, Kind::kLe16, from, count};
}
constexpr Row Le32(uint16_t to, uint16_t from, uint16_t count = 1) {
  return {to, Source::kRecord, Kind::kLe32, from, count};
}
constexpr Row Constant(uint16_t to, Kind kind, uint64_t value) {
  return {to, Source::kConstant, kind, 0, 1, value};
}
constexpr Row Fill(uint16_t to, uint8_t byte, uint16_t count) {
  return {to, Source::kConstant, Kind::kBytes, 0, count, byte};
}
constexpr Row Computed(uint16_t to, Kind kind, Compute compute) {
  return {to, Source::kComputed, kind, 0, 1, 0, compute};
}

// Request bytes a row writes, and record bytes it reads.
constexpr size_t RequestEnd(const Row& row) {
  return size_t(row.to) + Width(row.kind) * row.count;
}
constexpr size_t RecordEnd(const Row& row) {
  return row.source == Source::kRecord ? size_t(row.from) + Width(row.kind) * row.count : 0;
}

// For static_assert: every row stays within the record and the request.
template <size_t N>
constexpr bool Fits(const Row (&rows)[N], size_t record_size, size_t request_size) {
  for (const Row& row : rows) {
    if (RecordEnd(row) > record_size || RequestEnd(row) > request_size) return false;
    if (row.source == Source::kComputed && row.count != 1) return false;
  }
  return true;
}

inline void Place(uint8_t* out, Kind kind, uint64_t v) {
  switch (kind) {
    case Kind::kBytes: case Kind::kU8: out[0] = uint8_t(v); break;
    case Kind::kBe16: case Kind::kBe32: case Kind::kBe64: {
      const size_t w = Width(kind);
      for (size_t b = 0; b < w; ++b) out[b] = uint8_t(v >> (8 * (w - 1 - b)));
      break;
    }
    case Kind::kLe16: case Kind::kLe32:
      for (size_t b = 0; b < Width(kind); ++b) out[b] = uint8_t(v >> (8 * b));
      break;
  }
}

inline uint64_t ReadHost(const uint8_t* at, size_t width) {
  switch (width) {
    case 2: return Read<uint16_t>(at, 0);
    case 4: return Read<uint32_t>(at, 0);
    case 8: return Read<uint64_t>(at, 0);
    default: return at[0];
  }
}

inline void Serialise(uint8_t* request, const uint8_t* record, const Row& row) {
  const size_t width = Width(row.kind);
  switch (row.source) {
    case Source::kRecord:
      if (row.kind == Kind::kBytes) {
        std::memcpy(request + row.to, record + row.from, row.count);
        return;
      }
      for (size_t n = 0; n < row.count; ++n)
        Place(request + row.to + n * width, row.kind, ReadHost(record + row.from + n * width, width));
      return;
    case Source::kConstant:
      if (row.kind == Kind::kBytes) {
        std::memset(request + row.to, int(uint8_t(row.value)), row.count);
        return;
      }
      for (size_t n = 0; n < row.count; ++n) Place(request + row.to + n * width, row.kind, row.value);
      return;
    case Source::kComputed:
      Place(request + row.to, row.kind, row.compute(record));
      return;
  }
}

// Places every row, in table order (a later row overwrites an earlier one).
template <size_t N>
void Serialise(uint8_t* request, const void* record, const Row (&rows)[N]) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (const Row& row : rows) Serialise(request, bytes, row);
}

// A record field that must lie within [min, max] for the record to be sent.
struct Range {
  uint16_t from;
  uint8_t width;  // 1, 2 or 4
  uint32_t min, max;
};
template <size_t N>
bool InRange(const void* record, const Range (&ranges)[N]) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (const Range& r : ranges) {
    const uint64_t v = ReadHost(bytes + r.from, r.width);
    if (v < r.min || v > r.max) return false;
  }
  return true;
}
template <size_t N>
constexpr bool Fits(const Range (&ranges)[N], size_t record_size) {
  for (const Range& r : ranges)
    if (size_t(r.from) + r.width > record_size) return false;
  return true;
}

}  // namespace zy::fam::fmap
