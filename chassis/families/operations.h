// The operations of the traffic-module families, each written once over the
// family's traits. Payload fields go out big-endian unless said otherwise.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "family_engine.h"
#include "family_traits.h"

namespace zy::fam {

// Writes the end marker as two single bytes, so the order is the same on any host. The caller must
// have two bytes of buffer left at p. Where a request ends with the marker, its offset is the
// length minus 2, so the two numbers have to change together.
inline void StoreFFEE(uint8_t* p) {
  p[0] = 0xFF;
  p[1] = 0xEE;
}

// Record fields placed into the request: byte groups as stored, 16- and
// 32-bit fields big-endian.
struct PlacedField {
  uint16_t from;  // record offset
  uint16_t to;    // request offset
  // 1 copies bytes in order; 2 or 4 reverses the bytes of each element.
  uint8_t width;
  uint16_t count;
};
// Reversing the stored bytes yields big-endian output only on a little-endian host: 0x1234 lies in
// the record as 34 12 and is sent as 12 34. Nothing checks bounds here, so the tables themselves
// must stay within both the record and the request.
template <size_t N>
void LayPlaced(uint8_t* request, const void* record, const PlacedField (&fields)[N]) {
  const auto* bytes = static_cast<const uint8_t*>(record);
  // For the row {4, 24, 2, 6} the second element, n = 1, puts record byte 7 at request byte 26 and
  // record byte 6 at 27.
  for (const PlacedField& f : fields)
    for (size_t n = 0; n < f.count; ++n)
      for (size_t b = 0; b < f.width; ++b)
        request[f.to + n * f.width + b] = bytes[f.from + n * f.width + (f.width == 1 ? b : f.width - 1 - b)];
}

// Records whose byte k belongs to request byte k + 20.
struct MirroredField {
  uint16_t at;  // record offset
  uint8_t width;
  uint16_t count;
};
// Turns each row into a one-row PlacedField table, so the byte swapping stays in LayPlaced alone.
// Record byte 4 lands at 24, right behind the header; the tables used with it start at 4 or later,
// so the record's first four bytes are not sent.
template <size_t N>
void LayMirrored(uint8_t* request, const void* record, const MirroredField (&fields)[N]) {
  for (const MirroredField& f : fields) {
    // The cast is required: f.at + 20 is an int, and braces refuse to narrow it to the 16-bit
    // field.
    const PlacedField placed[] = {{f.at, uint16_t(f.at + 20), f.width, f.count}};
    LayPlaced(request, record, placed);
  }
}
// The capture set-up; SDFR uses its first six groups and seven longs.
constexpr MirroredField kCaptureFields[] = {{4, 1, 48}, {52, 2, 6}, {64, 4, 2}, {72, 1, 32},
                                            {104, 2, 4}, {112, 4, 11}, {156, 2, 4}};
// The last row ends at record byte 112 + 28 = 140, the full record size, and so at request byte
// 160, where SetSDFR puts its end marker.
constexpr MirroredField kSdfrFields[] = {{4, 1, 48}, {52, 2, 6}, {64, 4, 2}, {72, 1, 32}, {104, 2, 4}, {112, 4, 7}};
// Ping set-ups: three addresses of `size` bytes, the parameters, the MAC.
template <uint8_t size>
constexpr MirroredField kPingFields[] = {{4, 1, 3 * size},           {4 + 3 * size, 2, 2},  {8 + 3 * size, 4, 3},
                                         {20 + 3 * size, 2, 2},      {24 + 3 * size, 1, 6}};

// Multi-ping set-ups: the parameter block, then the host entries as stored.
constexpr MirroredField MultiPingFields(uint16_t host_bytes) { return {24, 1, host_bytes}; }
// Covers record bytes 4-23 and so request bytes 24-43. The host entries start at record byte 24
// and follow on at 44 without a gap.
constexpr MirroredField kParamsAt4[] = {{4, 2, 2}, {8, 4, 3}, {20, 2, 2}};

// The LLDP configuration's sections; its eight entries follow at 586.
constexpr PlacedField kLldpFields[] = {
    {4, 24, 2, 6},    {16, 36, 1, 128}, {144, 164, 2, 2}, {148, 168, 1, 4},   {152, 172, 2, 1}, {154, 175, 1, 1},
    {155, 176, 2, 3}, {161, 182, 1, 32}, {193, 214, 2, 1}, {195, 216, 1, 32}, {227, 249, 1, 1}, {228, 250, 2, 2},
    {232, 254, 1, 6}, {238, 260, 2, 2}, {242, 265, 1, 1}, {243, 266, 4, 1},   {247, 270, 2, 2}, {251, 274, 1, 1},
    {252, 276, 1, 2}, {254, 278, 2, 1}, {256, 280, 1, 36}, {293, 317, 1, 3},  {296, 320, 2, 1}, {298, 322, 1, 7},
    {306, 330, 1, 224}, {1090, 554, 1, 8},
};
// These are the gaps between the request ranges of kLldpFields. The first four have no counterpart
// in the record, so the distance between record and request offset grows from 20 to 24 across
// them. At 316 and 329 the record has a byte of its own, 292 and 305, which is passed over. Moving
// a row means checking this list too.
constexpr uint16_t kLldpSeparators[] = {174, 248, 264, 275, 316, 329};

// MediaType's mask by the looked-up type; -1 for a type the module lacks.
inline int MediaMask(uint32_t looked_up) {
  // A four-bit lookup can yield 0 to 15, of which 12 to 15 are refused. 255 can be reached only by
  // the families that look up 16 bits.
  switch (looked_up) {
    case 0: case 4: return 1;
    case 1: case 5: return 3;
    case 2: case 6: return 7;
    case 3: case 7: return 15;
    case 8: case 9: case 10: case 11: case 255: return 47;
    default: return -1;
  }
}
// MediaType's words: false (nothing sent) for a type the module lacks.
inline bool LayMediaType(uint8_t* r, uint16_t word, uint32_t looked_up) {
  // The mask is tested before the first store, so a refused type leaves the request as it was. The
  // false result travels through MediaType's callback to Request.
  const int mask = MediaMask(looked_up);
  if (mask < 0) return false;
  StoreU16(r + 24, word);
  StoreU16(r + 26, uint16_t(mask));
  StoreFFEE(r + 30);
  return true;
}
// SetStreamCounter's parameters and first two blocks.
inline void LayStreamCounterHead(uint8_t* r, const ZyStreamCounterSetup& setup) {
  // Fills request bytes 24-159: two 32-bit values swapped to big-endian, then two 64-byte blocks
  // copied as stored. SetStreamCounter adds the options and the end marker.
  StoreU32(r + 24, setup.ParamA);
  StoreU32(r + 28, setup.ParamB);
  std::memcpy(r + 32, setup.BlockA, 64);
  std::memcpy(r + 96, setup.BlockB, 64);
}
// Any kind other than 1 or 2, including 0, counts as the third case and gives 0x4000.
inline uint16_t KindBits(uint32_t kind) { return kind == 2 ? 0x9000 : kind == 1 ? 0x8000 : 0x4000; }
// Three masks are rewritten and the rest pass through. 0x1F and 0x3F both become 0x2F, which is
// the 47 that MediaMask gives for types 8 to 11; 0x7F loses bit 4 and becomes 0x6F.
inline uint16_t MediaChangeMask(uint16_t mask) {
  if (mask == 0x1F || mask == 0x3F) return 0x2F;
  if (mask == 0x7F) return 0x6F;
  return mask;
}

// Most operations hand Request a callback that writes the payload from byte 24 on and returns
// false to send nothing. The callbacks capture arguments and records by reference, so they must
// have run before the operation returns. The longer form of Request also takes a retry flag, a
// sub-code and a ready buffer, which may be larger than the length given with it.
template <class T>
struct Ops : Engine<T> {
  using E = Engine<T>;
  using E::Request;

  // Header only, or header and FF EE.
  static int Bare(uint16_t code, PortAddress at) {
    return Request(code, at, 24, [](uint8_t*) { return true; });
  }
  // With length 26 the marker is the last part of the request. StopTxPkt, PauseTxPkt and
  // ResumeTxPkt pass 24, which puts it behind the counted length, so the buffer must have room for
  // 26 bytes even then.
  static int BareWithEnd(uint16_t code, PortAddress at, uint32_t length, uint16_t sub_code = 0) {
    return Request(1, code, sub_code, at, RequestBuffer(length), length, [](uint8_t* r) {
      StoreFFEE(r + 24);
      return true;
    });
  }

  // ---- port and media ----------------------------------------------------
  static int MediaType(uint32_t c, uint32_t s, uint32_t p, uint32_t type, uint32_t kind) {
    return Request(2, At(c, s, p), T::kMediaLength, [&](uint8_t* r) {
      // These two values are already right for kLow16; the other cases change what differs.
      // looked_up picks the mask and word is what gets sent, so they can diverge.
      uint32_t looked_up = type & 0xFFFF;
      uint16_t word = uint16_t(type);
      switch (T::kMediaLookup) {
        case MediaLookup::kLow16: break;
        case MediaLookup::kLow16Kind: word = uint16_t((type & 0xF) | KindBits(kind)); break;
        case MediaLookup::kLow4: looked_up = type & 0xF; break;
        case MediaLookup::kLow4KeepKind:
          looked_up = type & 0xF;
          // Type 3 with kind 1 becomes 0x8003. A type of 0x9003 already has its kind bits, so it
          // is sent unchanged and kind is ignored.
          if (!(type & 0xF000)) word = uint16_t((type & 0xF) | KindBits(kind));
          break;
      }
      return LayMediaType(r, word, looked_up);
    });
  }

  static int MediaTypeChange(uint32_t c, uint32_t s, uint32_t p, ZyMediaChangeRecord change, uint32_t kind) {
    return Request(2, At(c, s, p), T::kMediaLength, [&](uint8_t* r) {
      // Keeps eight type bits where MediaType keeps four: type 0x13 with kind 1 becomes 0x8013.
      // Bits 8-15 of the record's type are dropped in that case, and without the trait the word
      // goes out whole.
      const uint16_t word = T::kMediaChangeKind ? uint16_t((change.Type & 0xFF) | KindBits(kind)) : change.Type;
      StoreU16(r + 24, word);
      StoreU16(r + 26, MediaChangeMask(change.Mask));
      StoreU16(r + 28, change.Word2);
      StoreFFEE(r + 30);
      // In a 32-byte request this word would lie behind the end marker and outside the length, so
      // it is placed only for the longer form.
      if (T::kMediaLength >= 34) StoreU16(r + 32, change.Word3);
      return true;
    });
  }

  static int PortConfig(uint32_t c, uint32_t s, uint32_t p, typename T::PortConfigRecord record) {
    auto request = RequestBuffer(96);
    // Must come before the callback, which overwrites parts of the fill. It relies on the buffer
    // being moved into Request with its contents kept; layouts that omit a setting or tail word
    // depend on these FF bytes.
    std::memset(request.data() + 20, 0xFF, 76);  // every byte not named below goes out as FF
    return Request(1, 147, 0, At(c, s, p), std::move(request), 96, [&](uint8_t* r) {
      constexpr auto layout = T::kPortConfigLayout;
      for (int i = 0; i < 8; ++i) {
        // A skipped setting keeps its position: setting 4 still goes to byte 28, and bytes 26 and
        // 27 stay FF.
        const bool skipped = layout == PortConfigLayout::kSkipSettings2367 && (i == 2 || i == 3 || i == 6 || i == 7);
        if (!skipped) r[24 + i] = record.Setting[i];
      }
      for (int i = 0; i < 10; ++i) StoreU16(r + 32 + 2 * i, record.Word[i]);
      // Ends at byte 55. Bytes 56-57 are not written here and stay FF, which is why the tail
      // starts at 58 and not at 56.
      StoreU32(r + 52, record.DWord0);
      const uint16_t* tail = record.Tail;
      // Only the indices a layout names are read, so a record needs no more tail words than its
      // layout uses. The full layout ends at byte 73, leaving 74-93 as FF.
      if constexpr (layout == PortConfigLayout::kFull || layout == PortConfigLayout::kSkipSettings2367) {
        for (int i = 0; i < 8; ++i) StoreU16(r + 58 + 2 * i, tail[i]);
      } else if constexpr (layout == PortConfigLayout::kTail1And2) {
        StoreU16(r + 58, tail[1]);
        StoreU16(r + 60, tail[2]);
      } else if constexpr (layout == PortConfigLayout::kTail0And1) {
        StoreU16(r + 58, tail[0]);
        StoreU16(r + 60, tail[1]);
      } else {
        StoreU16(r + 60, tail[1]);
      }
      StoreFFEE(r + 94);
      return true;
    });
  }

  static int SetLoopBack(uint32_t c, uint32_t s, uint32_t p, uint32_t mode) {
    return Request(31, At(c, s, p), 28, [&](uint8_t* r) {
      StoreU16(r + 24, uint16_t(mode));
      StoreFFEE(r + 26);
      return true;
    });
  }
  static int LinkStatus(uint32_t c, uint32_t s, uint32_t p) { return Bare(15, At(c, s, p)); }
  static int BoardStatus(uint32_t c, uint32_t s, uint32_t p) { return Bare(16, At(c, s, p)); }

  // ---- device maintenance ------------------------------------------------
  static int EepromSetData(uint32_t index, uint32_t value) {
    // The index is cut to eight bits before the range test, so 256 addresses word 0, while 128 to
    // 255 are refused with 0.
    const uint32_t word = index & 0xFF;
    if (word > 127) return 0;
    // Stored high byte first, whatever the host order: word 3 set to 0x1234 puts 12 at byte 6 and
    // 34 at byte 7. This changes the image in memory alone; EepromWrite sends it.
    T::Image()[2 * word] = uint8_t(value >> 8);
    T::Image()[2 * word + 1] = uint8_t(value);
    return 1;
  }

  // Bytes in the family's EEPROM image: 256 unless the traits say more.
  static constexpr size_t ImageSize() {
    // The requires test makes the constant optional: a family without it takes the other branch
    // instead of failing to compile. Other optional traits in this struct are read the same way.
    if constexpr (requires { T::kImageSize; })
      return T::kImageSize;
    else
      return 256;
  }
  // The image as lines of 16 lower-case hex bytes, each line after a line feed.
  static std::string EepromText() {
    std::string text;
    // The longest cell is a line feed, two digits, a space and the terminating zero, five bytes in
    // all.
    char cell[8];
    for (size_t i = 0; i < ImageSize(); ++i) {
      std::snprintf(cell, sizeof cell, "%s%02x ", i % 16 == 0 ? "\n" : "", T::Image()[i]);
      text += cell;
    }
    return text;
  }
  static int EepromShowData() {
    const std::string text = EepromText();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 1;
  }

  static int EepromRead(uint32_t c, uint32_t s, uint32_t p) {
    const int ok = Request(224, At(c, s, p), 42, [](uint8_t* r) {
      std::memset(r + 24, 0xFF, 16);
      StoreFFEE(r + 40);
      return true;
    });
    if (ok) Zy_SYS_Sleep(500);  // the module sends its image after the reply
    return ok;
  }

  static int EepromWrite(uint32_t c, uint32_t s, uint32_t p, uint32_t first_word, uint32_t word_count) {
    // Set ahead of the range test, so a call refused for its first word also leaves the flag at 1.
    E::state.retry_flag = 1;
    const uint32_t first = first_word & 0xFF;
    if (first > 127) return 0;
    uint32_t count = word_count & 0xFF;
    // Keeps the copy inside the 128-word image. First word 120 with count 20 is cut to 8 words and
    // a length of 26 + 16 = 42. A count of 256 has already become 0 above and sends no words.
    if (first + count > 128) count = 128 - first;
    const uint32_t length = 26 + 2 * count;
    return Request(225, At(c, s, p), length, [&](uint8_t* r) {
      r[24] = uint8_t(first);
      r[25] = uint8_t(count);
      // Copied without swapping because EepromSetData already stores each word high byte first.
      std::memcpy(r + 26, T::Image() + 2 * first, 2 * count);
      return true;
    });
  }

  // Downloads skip the card-type and lock checks: the module may hold an
  // image of another model or belong to another client while it is updated.
  static int Download(uint16_t code, PortAddress at, const ZyFirmwareFileRecord& file) {
    // Downloads build and send their own request instead of going through Request, so the retry
    // flag and the stop test have to be handled here.
    E::state.retry_flag = 1;
    if (IsStopRequested()) return 0;
    // The search is bounded by the field, so a name that fills it without a terminating zero is
    // refused rather than read past its end. The terminator is not counted in the length.
    const size_t name = strnlen(file.FileName, sizeof file.FileName);
    if (name == sizeof file.FileName) return 0;  // no end to the name
    // Some families send the whole name field behind the name (kDownloadPadding).
    uint32_t padding = 0;
    if constexpr (requires { T::kDownloadPadding; }) padding = T::kDownloadPadding;
    uint32_t length = uint32_t(wire::kHeaderSize + name + padding);
    // Replaces the computed length, padding included. A family's value must cover the header plus
    // the longest accepted name, because the name is copied into a buffer of this size.
    if constexpr (requires { T::kDownloadLength; }) length = T::kDownloadLength;  // the whole name field
    auto request = RequestBuffer(length);
    int index;
    {
      Library& lib = Lib();
      // The lock covers the table lookup and the header, which both read the shared library state.
      // It is released at the closing brace, before SendAndWait, so a slow download does not hold
      // it.
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
      if (index < 0) return 0;
      WritePortHeader(request.data(), lib, code, E::HeaderCard(lib.table.entries[index]), 0, at);
    }
    std::memcpy(request.data() + wire::kHeaderSize, file.FileName, name);
    // The expected answer is the request's own code with the reply flag added, so one path serves
    // both download codes.
    return E::SendAndWait(request.data(), request.size(), length, index, uint16_t(code | wire::kReplyFlag), 1);
  }
  static int DownLoadFW(uint32_t c, uint32_t s, uint32_t p, ZyFirmwareFileRecord file) {
    return Download(14, At(c, s, p), file);
  }
  static int DownLoadFPGA(uint32_t c, uint32_t s, uint32_t p, ZyFirmwareFileRecord file) {
    return Download(36, At(c, s, p), file);
  }

  static int DBGWrite(uint32_t c, uint32_t s, uint32_t p, uint32_t target, uint32_t value) {
    return Request(21, At(c, s, p), 32, [&](uint8_t* r) {
      StoreU32(r + 24, target);
      StoreU32(r + 28, value);
      return true;
    });
  }
  static int DBGRead(uint32_t c, uint32_t s, uint32_t p, uint32_t target) {
    return Request(22, At(c, s, p), 28, [&](uint8_t* r) {
      // Least significant byte first, unlike the target in DBGWrite: 0x10 leaves here as 10 00 00
      // 00 but there as 00 00 00 10.
      StoreU32LE(r + 24, target);
      return true;
    });
  }
  // The length follows the word count: 4 words give 32 bytes and 3 give 30. The record holds four
  // words, so a larger count would read past it.
  static int Phy(uint16_t code, PortAddress at, const ZyPhyRecord& phy, int words) {
    return Request(code, at, uint32_t(24 + 2 * words), [&](uint8_t* r) {
      for (int i = 0; i < words; ++i) StoreU16(r + 24 + 2 * i, phy.Word[i]);
      return true;
    });
  }
  static int WritePhy(uint32_t c, uint32_t s, uint32_t p, ZyPhyRecord phy) { return Phy(17, At(c, s, p), phy, 4); }
  static int ReadPhy(uint32_t c, uint32_t s, uint32_t p, ZyPhyRecord phy) { return Phy(18, At(c, s, p), phy, 3); }

  static int SetGroup(uint32_t c, uint32_t s, uint32_t p, ZyGroupMaskRecord group) {
    // 24 header bytes, a 4-byte chassis, four 4-byte masks and the group byte make 45. The chassis
    // is big-endian but the masks are little-endian, and there is no end marker.
    return Request(23, At(c, s, p), 45, [&](uint8_t* r) {
      StoreU32(r + 24, group.Chassis);
      for (int i = 0; i < 4; ++i) StoreU32LE(r + 28 + 4 * i, group.Mask[i]);
      r[44] = group.GroupId;
      return true;
    });
  }
  static int GetGroup(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(24, At(c, s, p), 26); }
  static int ClearTimeStampID(uint32_t c, uint32_t s, uint32_t p) { return Bare(25, At(c, s, p)); }

  static int SetRxQTrailer(uint32_t c, uint32_t s, uint32_t p, uint32_t on, uint32_t trailer0, uint32_t trailer1) {
    return Request(26, At(c, s, p), 36, [&](uint8_t* r) {
      StoreU16(r + 24, T::kTrailerSwitchAsFlag ? uint16_t(on != 0) : uint16_t(on));
      StoreU32LE(r + 28, trailer0);
      StoreU32LE(r + 32, trailer1);
      return true;
    });
  }

  // The library's one CheckTxEnd rule (ZyAPI.h); 0 for an unknown port or
  // one of another card type.
  static int CheckTxEnd(uint32_t c, uint32_t s, uint32_t p, uint32_t seconds) {
    // Sends nothing through Request, so it sets the retry flag and tests the card type itself.
    E::state.retry_flag = 1;
    const PortAddress at = At(c, s, p);
    ChosenEntries chosen;
    int index;
    {
      Library& lib = Lib();
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
      if (index < 0 || !E::AcceptsCard(lib.table.entries[index].card_type)) return 0;
      // Copies the index and listing while the table is locked, so CheckTransmitEnds can work from
      // its own copy after the lock is released.
      chosen = {{index}, {lib.table.entries[index].listing}};
    }
    return CheckTransmitEnds(chosen, seconds);
  }

  // ---- transmit entries --------------------------------------------------
  static uint16_t ParameterMode(uint8_t parameter) { return uint16_t((std::clamp<int>(parameter, 2, 8) - 2) | 8); }

  // The payload runs from the longs at 24 through the word slots at 44, the mode at 100, FF fill
  // at 104, tail words at 120 and more fill at 128 to the marker at 160. The frame follows the
  // marker, so this request does not end in FF EE. The buffer size is the same for each family;
  // only the length varies.
  static int AddEntry(uint32_t c, uint32_t s, uint32_t p, typename T::TxEntryRecord entry) {
    constexpr size_t kFullLength = 1676;
    return Request(E::RetryFlag(kQueryAddEntry), 3, 1, At(c, s, p), RequestBuffer(kFullLength), T::kAddEntryLength,
                   [&](uint8_t* r) {
                     for (int i = 0; i < 5; ++i) StoreU32(r + 24 + 4 * i, entry.longs[i]);
                     // 28 word slots; records of 22 words leave six of them FF FF.
                     constexpr size_t kWords = sizeof entry.words / 2;
                     // Counts record words apart from slots, since a gap uses up a slot but no
                     // word. With 22 words, slots 12 and 13 are FF FF and slot 14 takes words[12].
                     size_t next = 0;
                     for (int slot = 0; slot < 28; ++slot) {
                       const bool gap = kWords < 28 && (slot == 12 || slot == 13 || slot == 17 || slot == 18 ||
                                                        slot == 22 || slot == 23);
                       StoreU16(r + 44 + 2 * slot, gap ? 0xFFFF : entry.words[next++]);
                     }
                     const uint8_t selector = entry.modeSelector;
                     // Selector 3 sends the parameter clamped to 2-8, less 2, with bit 3 set: 5
                     // gives 11, 0 gives 8 and 200 gives 14. Selector 4 sends 3, and 255 widens to
                     // FF FF so that both bytes read as not set. Other values go out unchanged.
                     StoreU16(r + 100, selector == 3     ? ParameterMode(entry.modeParameter)
                                       : selector == 4   ? 3
                                       : selector == 255 ? 0xFFFF
                                                         : selector);
                     StoreU16(r + 102, entry.modeWord);
                     std::memset(r + 104, 0xFF, 16);
                     for (int i = 0; i < 4; ++i) StoreU16(r + 120 + 2 * i, entry.tailWords[i]);
                     std::memset(r + 128, 0xFF, 32);
                     StoreFFEE(r + 160);
                     // Only what fits into the 1,498 bytes of a request reaches the module.
                     const size_t copied = kWords == 28 ? wire::kMaxRequest - 162 : sizeof entry.frameBytes;
                     // The copy must fit the 1676 - 162 = 1514 bytes behind the marker. A 28-word
                     // record supplies 1498 - 162 = 1336 bytes, a 22-word record its whole frame
                     // field.
                     std::memcpy(r + 162, entry.frameBytes, copied);
                     return true;
                   });
  }

  // The frame area is sent as 1024 FF bytes instead of frame data: it starts at 250, and with the
  // marker at 1274 the request comes to 1276.
  static int ModifyEntry(uint32_t c, uint32_t s, uint32_t p, ZyTxEntryModifyRecord change) {
    return Request(1, 3, 5, At(c, s, p), RequestBuffer(1276), 1276, [&](uint8_t* r) {
      std::memcpy(r + 24, change.headBytes, 64);
      for (int i = 0; i < 4; ++i) StoreU32(r + 88 + 4 * i, change.longs[i]);
      for (int i = 0; i < 28; ++i) StoreU16(r + 104 + 2 * i, change.words[i]);
      const uint8_t selector = change.modeSelector;
      // Not the rule of AddEntry: here 3 to 254 all send the clamped parameter. Selector 4 with
      // parameter 8 gives 14, where AddEntry would send 3.
      StoreU16(r + 160, selector <= 2 ? selector : selector == 255 ? 0xFFFF : ParameterMode(change.modeParameter));
      StoreU16(r + 162, change.modeWord);
      for (int i = 0; i < 8; ++i) StoreU16(r + 164 + 2 * i, change.extraWords[i]);
      for (int i = 0; i < 4; ++i) StoreU16(r + 180 + 2 * i, change.tailWords[i]);
      std::memset(r + 188, 0xFF, 32);
      StoreU32(r + 220, change.modifyLongs[0]);
      StoreU32(r + 224, change.modifyLongs[1]);
      std::memcpy(r + 228, change.sixBytesA, 6);
      std::memcpy(r + 234, change.sixBytesB, 6);
      std::memcpy(r + 240, change.fourBytesA, 4);
      std::memcpy(r + 244, change.fourBytesB, 4);
      StoreU16(r + 248, change.lastWord);
      std::memset(r + 250, 0xFF, 1024);
      StoreFFEE(r + 1274);
      return true;
    });
  }

  static int TxConfig(uint32_t c, uint32_t s, uint32_t p, typename T::TxConfigRecord config) {
    return Request(1, 3, 2, At(c, s, p), RequestBuffer(114), 114, [&](uint8_t* r) {
      // Positions 24-47; a record with fewer bytes leaves out 39 and 40 (and 47).
      constexpr size_t kBytes = sizeof config.configBytes;
      // Counts record bytes apart from positions, so what follows a left-out position keeps its
      // place. With 22 bytes, position 41 takes configBytes[15]; with 24 it takes configBytes[17].
      size_t next = 0;
      for (int at = 24; at < 48; ++at) {
        const bool left_out = (kBytes < 24 && (at == 39 || at == 40)) || (kBytes < 22 && at == 47);
        r[at] = left_out ? 0xFF : config.configBytes[next++];
      }
      // Tested in the request and not in the record, because byte 44 comes from a different index
      // depending on the record: configBytes[20] with 24 bytes, configBytes[18] with fewer.
      if (r[44] > 1) r[44] = 0xFF;  // the switch byte is 0, 1 or "not set"
      for (int i = 0; i < 4; ++i) StoreU32(r + 48 + 4 * i, config.longs[i]);
      for (int i = 0; i < 8; ++i) StoreU16(r + 64 + 2 * i, config.words[i]);
      std::memset(r + 80, 0xFF, 32);
      StoreFFEE(r + 112);
      return true;
    });
  }

  static int CreditControl(uint32_t c, uint32_t s, uint32_t p, ZyCreditControlRecord credit) {
    return Request(1, 3, 3, At(c, s, p), RequestBuffer(34), 34, [&](uint8_t* r) {
      StoreU16(r + 24, credit.creditWordA);
      StoreU16(r + 26, credit.creditWordB);
      StoreU32(r + 28, credit.creditLong);
      StoreFFEE(r + 32);
      return true;
    });
  }

  // ---- capture and counters ----------------------------------------------
  static int StartRxCapture(uint32_t c, uint32_t s, uint32_t p, ZyRxCaptureSetup setup) {
    return Request(8, At(c, s, p), 186, [&](uint8_t* r) {
      LayMirrored(r, &setup, kCaptureFields);
      // Has to follow LayMirrored, since 182-183 hold the last capture word, record bytes 162-163.
      // The trait must both exist and be true for the FF bytes to replace it.
      if constexpr (requires { T::kCaptureEndsFF; }) {
        if (T::kCaptureEndsFF) r[182] = r[183] = 0xFF;
      }
      StoreFFEE(r + 184);
      return true;
    });
  }
  static int StopRxCapture(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(9, At(c, s, p), 26); }
  static int StopRxCaptureNext(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    // Shares code 9 with StopRxCapture and differs by sub-code 1 and the extra value.
    return Request(1, 9, 1, At(c, s, p), RequestBuffer(30), 30, [&](uint8_t* r) {
      StoreU32(r + 24, value);
      StoreFFEE(r + 28);
      return true;
    });
  }

  static int StartCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t interval, uint32_t mode) {
    // Cut to eight bits before the range test, so a mode of 256 counts as 0 and is accepted.
    const uint8_t mode_byte = uint8_t(mode);
    // These families refuse a bad mode before Request is entered. The others find it in the
    // callback below, so there Request's own earlier steps come first.
    if (T::kCounterModeCheckedFirst) {
      E::state.retry_flag = 1;
      if (IsStopRequested() || mode_byte > 2) return 0;
    }
    return Request(10, At(c, s, p), 31, [&](uint8_t* r) {
      if (mode_byte > 2) return false;
      const uint16_t value = uint16_t(interval);
      // An interval of 0 is raised to 1. The cut to 16 bits comes first, so 65536 also ends up as
      // 1.
      StoreU32(r + 24, value == 0 ? 1 : value);
      StoreFFEE(r + 28);
      r[30] = mode_byte;
      return true;
    });
  }
  static int StopCounterStatistics(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(11, At(c, s, p), 26); }
  // The selector stands behind the end marker, inside the 60-byte frame.
  static int ReadCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t selector) {
    return Request(12, At(c, s, p), 26, [&](uint8_t* r) {
      StoreFFEE(r + 24);
      r[26] = uint8_t(selector);
      return true;
    });
  }
  static int ClearCounterStatistics(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(13, At(c, s, p), 26); }

  static int SetStreamCounter(uint32_t c, uint32_t s, uint32_t p, ZyStreamCounterSetup setup) {
    return Request(43, At(c, s, p), 680, [&](uint8_t* r) {
      LayStreamCounterHead(r, setup);
      r[672] = setup.OptionA;
      // The option bytes occupy 673-676 either way, so the length and the marker at 678 do not
      // depend on the family.
      if (T::kSendsStreamOptions)
        std::memcpy(r + 673, setup.OptionsB, 4);
      else
        std::memset(r + 673, 0xFF, 4);
      StoreFFEE(r + 678);
      return true;
    });
  }
  static int StartStreamCounter(uint32_t c, uint32_t s, uint32_t p, uint32_t value) {
    return Request(44, At(c, s, p), 30, [&](uint8_t* r) {
      // The value is cut to 16 bits but fills a 32-bit field: 0x12345 goes out as 00 00 23 45.
      StoreU32(r + 24, uint16_t(value));
      StoreFFEE(r + 28);
      return true;
    });
  }
  static int StopStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(45, At(c, s, p), 26); }
  static int ReadStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(46, At(c, s, p), 26); }
  // The five clear operations share code 47, and the sub-code, 0 to 4, is all that tells them
  // apart.
  static int ClearAllStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(47, At(c, s, p), 26, 0); }
  static int ClearTxStreamCounter(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(47, At(c, s, p), 26, 1); }
  static int ClearRx0StreamCounter(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(47, At(c, s, p), 26, 2); }
  static int ClearRx1StreamCounter(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(47, At(c, s, p), 26, 3); }
  static int ClearLatencyStreamCounter(uint32_t c, uint32_t s, uint32_t p) {
    return BareWithEnd(47, At(c, s, p), 26, 4);
  }

  // ---- receive checks and ping -------------------------------------------
  static int SetSDFR(uint32_t c, uint32_t s, uint32_t p, ZySdfrSetup setup) {
    // Code 80 is shared with SetBERTReceivedCheck, which uses sub-code 1.
    return Request(1, 80, 2, At(c, s, p), RequestBuffer(162), 162, [&](uint8_t* r) {
      LayMirrored(r, &setup, kSdfrFields);
      StoreFFEE(r + 160);
      return true;
    });
  }
  static int SetBERTReceivedCheck(uint32_t c, uint32_t s, uint32_t p, ZyBertCheckSetup setup) {
    return Request(1, 80, 1, At(c, s, p), RequestBuffer(32), 32, [&](uint8_t* r) {
      StoreU16(r + 24, setup.Word1);
      StoreU16(r + 26, setup.Word2);
      StoreU16(r + 28, setup.Word3);
      StoreFFEE(r + 30);
      return true;
    });
  }
  template <class Setup, uint8_t kAddressSize>
  static int PingSetUp(uint16_t sub_code, PortAddress at, const Setup& setup) {
    // Header, three addresses, 20 bytes of parameters, a 6-byte MAC and the marker: 64 bytes for
    // 4-byte addresses and 100 for 16-byte ones. The address size must match the setup type, as it
    // also sets the record offsets in kPingFields.
    constexpr uint32_t length = 24 + 3 * kAddressSize + 20 + 6 + 2;
    return Request(1, 20, sub_code, at, RequestBuffer(length), length, [&](uint8_t* r) {
      LayMirrored(r, &setup, kPingFields<kAddressSize>);
      StoreFFEE(r + length - 2);
      return true;
    });
  }
  // Code 20 serves all ping operations by sub-code: 0-2 set up, send and stop, 3-5 the same for
  // v6, 6 and 7 the multi-ping set-ups, and 8-11 their send and stop.
  static int Ping(uint32_t c, uint32_t s, uint32_t p, ZyPingSetup setup) {
    return PingSetUp<ZyPingSetup, 4>(0, At(c, s, p), setup);
  }
  static int Pingv6(uint32_t c, uint32_t s, uint32_t p, ZyPingv6Setup setup) {
    return PingSetUp<ZyPingv6Setup, 16>(3, At(c, s, p), setup);
  }
  static int PingSend(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(20, At(c, s, p), 26, 1); }
  static int PingStop(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(20, At(c, s, p), 26, 2); }
  static int Pingv6Send(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(20, At(c, s, p), 26, 4); }
  static int Pingv6Stop(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(20, At(c, s, p), 26, 5); }

  template <class Config>
  static int MultiPingSetUp(uint16_t sub_code, PortAddress at, const Config& config) {
    // The 46 is 24 header bytes, 20 of parameters and 2 for the marker. The host array's size
    // comes from the config type, giving 1326 bytes for MultiPing and 1390 for MultiPingv6.
    constexpr uint32_t length = uint32_t(sizeof config.Hosts) + 46;
    return Request(1, 20, sub_code, at, RequestBuffer(length), length, [&](uint8_t* r) {
      LayMirrored(r, &config, kParamsAt4);
      // Built here because the size depends on Config. Width 1 leaves the entries unswapped, so
      // their multi-byte fields go out in the order the caller stored them.
      const MirroredField hosts[] = {MultiPingFields(uint16_t(sizeof config.Hosts))};
      LayMirrored(r, &config, hosts);
      StoreFFEE(r + length - 2);
      return true;
    });
  }
  static int MultiPing(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingConfig config) {
    return MultiPingSetUp(6, At(c, s, p), config);
  }
  static int MultiPingv6(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingv6Config config) {
    return MultiPingSetUp(7, At(c, s, p), config);
  }
  // Shared by the four multi-ping send and stop operations. The 256 data bytes go out as stored,
  // and 24 + 256 + 2 gives the length.
  static int MultiPingControl(uint16_t sub_code, PortAddress at, const ZyMultiPingControl& control) {
    return Request(1, 20, sub_code, at, RequestBuffer(282), 282, [&](uint8_t* r) {
      std::memcpy(r + 24, control.Data, 256);
      StoreFFEE(r + 280);
      return true;
    });
  }
  static int MultiPingSend(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingControl control) {
    return MultiPingControl(8, At(c, s, p), control);
  }
  static int MultiPingStop(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingControl control) {
    return MultiPingControl(9, At(c, s, p), control);
  }
  static int MultiPingv6Send(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingControl control) {
    return MultiPingControl(10, At(c, s, p), control);
  }
  static int MultiPingv6Stop(uint32_t c, uint32_t s, uint32_t p, ZyMultiPingControl control) {
    return MultiPingControl(11, At(c, s, p), control);
  }

  // ---- ARP and NDP -------------------------------------------------------
  static int StartAutoARPReply(uint32_t c, uint32_t s, uint32_t p, ZyAutoArpReplyConfig config) {
    return Request(1, 33, 0, At(c, s, p), RequestBuffer(1426), 1426, [&](uint8_t* r) {
      std::memcpy(r + 24, config.CommonOctets, 4);
      StoreU16(r + 28, config.CommonWord1);
      StoreU16(r + 30, config.CommonWord2);
      for (int k = 0; k < 24; ++k) {
        uint8_t* entry = r + 32 + 58 * k;
        // Copies the first 56 bytes of the 58-byte host as stored, then writes its word big-endian
        // behind them. This depends on HostWord being the last two bytes of the packed entry. The
        // 24 entries end at 32 + 24 * 58 = 1424, where the marker goes.
        std::memcpy(entry, &config.Hosts[k], 56);
        StoreU16(entry + 56, config.Hosts[k].HostWord);
      }
      StoreFFEE(r + 1424);
      return true;
    });
  }
  // Families that send 44 bytes build only those: nothing behind the end
  // marker may reach the module in the 60-byte frame.
  static int StartAutoARPReplyOld(uint32_t c, uint32_t s, uint32_t p, ZyAutoArpReplyConfigOld config) {
    constexpr uint32_t length = T::kOldArpLength;
    return Request(1, 33, 0, At(c, s, p), RequestBuffer(108), length, [&](uint8_t* r) {
      const auto* record = reinterpret_cast<const uint8_t*>(&config);
      std::memcpy(r + 24, record + 4, 18);  // three addresses and the MAC
      // The marker stands at the same place in both forms; in the 108-byte form it is followed by
      // 64 more record bytes rather than ending the request.
      StoreFFEE(r + 42);
      if (length > 44) std::memcpy(r + 44, record + 22, 64);
      return true;
    });
  }
  static int StopAutoARPReply(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(34, At(c, s, p), 26, 0); }
  static int ClearARPTable(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(34, At(c, s, p), 26, 1); }
  static int ClearNDPTable(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(34, At(c, s, p), 26, 2); }

  // ---- LLDP ----------------------------------------------------------------
  static int LldpConfig(uint32_t c, uint32_t s, uint32_t p, ZyLldpConfig config) {
    return Request(1, 148, 0, At(c, s, p), RequestBuffer(1148), 1148, [&](uint8_t* r) {
      LayPlaced(r, &config, kLldpFields);
      // The field rows leave these bytes out, so they need their own store.
      for (uint16_t at : kLldpSeparators) r[at] = 0xFF;
      // Fills 562-585, between the 8 bytes that come from record offset 1090 and the first entry.
      std::memset(r + 562, 0xFF, 24);
      for (uint16_t k = 0; k < 8; ++k) {
        // Entries are 70 bytes on both sides, always 56 bytes further on in the request. The last
        // one, k = 7, goes from record byte 1020 to request byte 1076 and ends at 1146.
        const uint16_t from = uint16_t(530 + 70 * k), to = uint16_t(586 + 70 * k);
        const PlacedField entry[] = {{from, to, 1, 4}, {uint16_t(from + 4), uint16_t(to + 4), 2, 1},
                                     {uint16_t(from + 6), uint16_t(to + 6), 1, 64}};
        LayPlaced(r, &config, entry);
      }
      // The request closes with FF and a family-dependent byte, 00 by default, instead of the
      // usual FF EE.
      r[1146] = 0xFF;
      if constexpr (requires { T::kLldpEnd; })
        r[1147] = T::kLldpEnd;
      else
        r[1147] = 0x00;
      return true;
    });
  }
  // A 34-byte request of two 32-bit values.
  static int TwoValues(uint16_t code, uint16_t sub_code, PortAddress at, uint32_t value1, uint32_t value2) {
    return Request(1, code, sub_code, at, RequestBuffer(34), 34, [&](uint8_t* r) {
      StoreU32(r + 24, value1);
      StoreU32(r + 28, value2);
      StoreFFEE(r + 32);
      return true;
    });
  }
  static int LldpSend(uint32_t c, uint32_t s, uint32_t p, uint32_t value1, uint32_t value2) {
    return TwoValues(148, 1, At(c, s, p), value1, value2);
  }
  static int LldpStop(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(148, At(c, s, p), 26, 2); }

  // ---- NIC mode --------------------------------------------------------------
  static int NicModeSet(uint32_t c, uint32_t s, uint32_t p, ZyNicModeSettings settings) {
    // The fields end at 47 + 4 = 51, and no end marker follows them.
    return Request(1, 40, 1, At(c, s, p), RequestBuffer(51), 51, [&](uint8_t* r) {
      r[24] = settings.Setting1;
      r[25] = settings.Setting2;
      StoreU16(r + 26, settings.Setting3);
      StoreU32(r + 28, settings.Setting4);
      std::memcpy(r + 32, settings.Setting5, 6);
      std::memcpy(r + 40, settings.Setting6, 6);
      r[46] = settings.Setting7;
      StoreU32(r + 47, settings.Setting8);
      return true;
    });
  }
  static int NicModeSend(uint32_t c, uint32_t s, uint32_t p, ZyNicSendFrame frame) {
    // The buffer takes the whole frame field, but the length is the family's. With 1492, frame
    // bytes beyond the first 1464 lie outside it; FrameLength is still sent as the caller gave it.
    return Request(1, 40, 2, At(c, s, p), RequestBuffer(1542), T::kNicSendLength, [&](uint8_t* r) {
      StoreU16(r + 24, frame.FrameLength);
      std::memcpy(r + 28, frame.Frame, sizeof frame.Frame);
      return true;
    });
  }
  // The record is taken by reference, unlike the others, which avoids copying its 15188 bytes.
  // Each of the ten blocks is 2 + 2 + 1514 = 1518 bytes and is laid out in full, whatever its
  // FrameLength says.
  static int NicModifySend(uint32_t c, uint32_t s, uint32_t p, const ZyNicModifySendFrames& frames) {
    constexpr uint32_t length = 28 + 10 * 1518;
    return Request(1, 40, 3, At(c, s, p), RequestBuffer(length), length, [&](uint8_t* r) {
      StoreU16(r + 24, frames.ModifyWord1);
      StoreU16(r + 26, frames.ModifyWord2);
      for (int j = 0; j < 10; ++j) {
        uint8_t* block = r + 28 + 1518 * j;
        StoreU16(block, frames.FrameLength[j]);
        StoreU16(block + 2, frames.FrameWord[j]);
        std::memcpy(block + 4, frames.Frame[j], 1514);
      }
      return true;
    });
  }
  static int NicModePgSend(uint32_t c, uint32_t s, uint32_t p, ZyNicPgSendData data) {
    // Six words fill 24-35 and the data 36-1059, so the request ends with data and has no marker.
    return Request(1, 40, 4, At(c, s, p), RequestBuffer(1060), 1060, [&](uint8_t* r) {
      for (int i = 0; i < 6; ++i) StoreU16(r + 24 + 2 * i, data.PgWord[i]);
      std::memcpy(r + 36, data.PgData, 1024);
      return true;
    });
  }
  static int NicModeStopSend(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(40, At(c, s, p), 26, 5); }
  static int NicModeSetTimestampCaptureNo(uint32_t c, uint32_t s, uint32_t p, uint32_t capture_no) {
    return Request(1, 40, 6, At(c, s, p), RequestBuffer(28), 28, [&](uint8_t* r) {
      StoreU32(r + 24, capture_no);
      return true;
    });
  }
  static int NicModeGetTimestampCap(uint32_t c, uint32_t s, uint32_t p) {
    return BareWithEnd(40, At(c, s, p), 26, 7);
  }

  // ---- transmit control --------------------------------------------------
  static int StartTxPkt(uint32_t c, uint32_t s, uint32_t p, ZyStartTxRecord start) {
    // Asks E::RetryFlag for its own bit where most operations pass 1, as AddEntry and
    // StartIMIXTxPkt also do with theirs.
    return Request(E::RetryFlag(kQueryStartTx), 4, 0, At(c, s, p), RequestBuffer(46), 46, [&](uint8_t* r) {
      StoreU16(r + 24, start.startWordA);
      StoreU16(r + 26, start.startWordB);
      StoreU64(r + 28, start.startLong64);
      StoreU32(r + 36, start.startLong);
      StoreU16(r + 40, start.startWordC);
      StoreU16(r + 42, start.startWordD);
      StoreFFEE(r + 44);
      return true;
    });
  }
  static int StartIMIXTxPkt(uint32_t c, uint32_t s, uint32_t p, ZyImixRecord imix) {
    return Request(E::RetryFlag(kQueryStartImix), 4, 17, At(c, s, p), RequestBuffer(542), 542, [&](uint8_t* r) {
      StoreU32(r + 24, imix.imixLong);
      // The marker comes before the elements here, so the request ends with the last element, at
      // 30 + 64 * 8 = 542.
      StoreFFEE(r + 28);
      // All 64 elements are sent, with no count to shorten the list, so the caller must set the
      // ones it does not need as well.
      for (int k = 0; k < 64; ++k) {
        uint8_t* e = r + 30 + 8 * k;
        e[0] = imix.Element[k].imixByte;
        // The second byte of an element is FF on the wire whatever the record holds there.
        e[1] = 0xFF;
        StoreU16(e + 2, imix.Element[k].imixWord);
        StoreU32(e + 4, imix.Element[k].imixValue);
      }
      return true;
    });
  }
  // Length 24 counts the header alone, here and in the next two operations, although BareWithEnd
  // still writes the marker behind it.
  static int StopTxPkt(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(5, At(c, s, p), 24); }
  static int PauseTxPkt(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(6, At(c, s, p), 24); }
  static int ResumeTxPkt(uint32_t c, uint32_t s, uint32_t p) { return BareWithEnd(7, At(c, s, p), 24); }
};

}  // namespace zy::fam
