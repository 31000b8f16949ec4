// Group commands with long payloads: records laid out by field maps.
#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "field_map.h"
#include "groups.h"
#include "library.h"
#include "wire.h"

namespace zy {
namespace {

using Request = std::vector<uint8_t>;

// Writes the two bytes 0xFF 0xEE at `at`; the request must already reach `at` + 2.
void Marker(Request& r, size_t at) { std::memcpy(&r[at], kEndMarker, 2); }

// Stop test, group header, payload, send and wait.
template <class Fill>
int LongGroupCommand(uint32_t group_argument, uint16_t code, uint16_t sub, uint32_t length, uint16_t reply,
                     Fill fill) {
  // Tested before anything is built, so a stopped call uses up no sequence number.
  if (IsStopRequested()) return 0;
  const uint8_t group = uint8_t(group_argument);
  // `length` is the number of bytes to send, counted from the header's first byte. The buffer
  // starts as zeros, so places that a fill leaves alone go out as 0.
  Request r(std::max<size_t>(length + 2, wire::kMinRequest), 0);
  // The fill runs before the header is written because it may resize the buffer; the data pointer
  // is taken only afterwards. Bytes 0 to 23 belong to the header, so payloads start at 24.
  if (!fill(r)) return 0;
  if (!BuildGroupHeader(r.data(), code, sub, group, GroupHeaderForm::kLocked)) return 0;
  // Cleared before the send, so that a transmit end arriving soon after the start is not wiped
  // out.
  if (code == 4 && sub == 0) ResetGroupTransmitEnds(group);
  return GroupSendAndWait(r.data(), r.size(), length, group, reply);
}

// The common part of a transmit entry request (record K of 104 bytes).
void FillTxCommon(const uint8_t* k, Request& r) {
  // Record bytes 0 to 75 land at 24 to 99. The request then continues with the mode at 100, and
  // the marker at 160 ends the common part just before the entry blocks.
  ApplyFieldMap(k, r.data(), {U32s(0, 24, 5), U16s(20, 44, 28)});
  const uint8_t selector = k[76];
  uint16_t mode = selector;
  // With selector 3, byte 77 is limited to 2..8 and becomes 8..14: 5 gives 3 | 8 = 11, and 0
  // counts as 2 and gives 8. Selectors without a branch here pass through unchanged.
  if (selector == 3) mode = uint16_t((std::clamp<int>(k[77], 2, 8) - 2) | 0x8);
  else if (selector == 4) mode = 3;
  else if (selector == 255) mode = 0xFFFF;
  StoreU16(&r[100], mode);
  ApplyFieldMap(k, r.data(), {U16s(78, 102, 1), U16s(96, 120, 4)});
  std::fill(&r[104], &r[120], 0xFF);
  std::fill(&r[128], &r[160], 0xFF);
  Marker(r, 160);
}

// These agree with the length 1474 that both callers pass: 162 + 16 * 82.
constexpr size_t kBlocksAt = 162, kBlockSize = 82, kBlocksPerRequest = 16;

// One entry block from entry bytes laid out as the block (byte 1 and the
// trailing 0xFF set by the caller).
void FillEntryBlock(const uint8_t* e, uint8_t* block) {
  // Byte 1 of the block is left as it was, so each caller has to store it.
  block[0] = e[0];
  ApplyFieldMap(e, block,
                {Raw(2, 2, 12), U16s(14, 14, 1), U32s(16, 16, 2), Raw(24, 24, 20), U16s(44, 44, 2), U32s(48, 48, 4),
                 U16s(64, 64, 4), Raw(72, 72, 7)});
  block[79] = block[80] = block[81] = 0xFF;
}

int DownloadByName(uint32_t group, uint16_t code, uint16_t reply, const ZyDownloadName& name) {
  // A result equal to the array size means that no terminating zero was found, so a name may have
  // at most 99 characters.
  const size_t n = strnlen(name.file_name, sizeof name.file_name);
  if (n == sizeof name.file_name) {
    LogLine("download file name without its end in 100 bytes: nothing sent");
    return 0;
  }
  return LongGroupCommand(group, code, 0, uint32_t(28 + n), reply, [&](Request& r) {
    // The marker has a fixed place at 124, which a buffer sized for a short name might not reach.
    // The longest name ends at 24 + 99 = 123, just below it.
    r.resize(std::max<size_t>(r.size(), 126), 0);
    std::memcpy(&r[24], name.file_name, n);
    Marker(r, 124);
    return true;
  });
}

// A slot is 40 bytes on both sides: four groups of 10 for type 2, two halves of 20 for type 1, the
// first half alone for type 0. Whatever a type does not write keeps the caller's 0xFF, and an
// unlisted type leaves the whole slot so.
void EncodeSequenceSlot(uint8_t type, const uint8_t* slot, uint8_t* out) {
  auto half = [&](size_t at) { ApplyFieldMap(slot + at, out + at, {U32s(0, 0, 2), U64s(8, 8, 1), U32s(16, 16, 1)}); };
  switch (type) {
    case 2:
      for (size_t g = 0; g < 40; g += 10) {
        out[g] = slot[g];
        out[g + 1] = slot[g + 1];
        ApplyFieldMap(slot + g, out + g, {U16s(2, 2, 1), U32s(4, 4, 1), U16s(8, 8, 1)});
      }
      break;
    case 1:
      half(0);
      half(20);
      break;
    case 0:
      half(0);
      break;
    default:
      break;
  }
}

}  // namespace
}  // namespace zy

using namespace zy;

extern "C" {

// Sends the entries whose mask bits are set, 16 to a request and lowest bit first. The record is
// the 8-byte mask, the 104-byte common part and 64 entries of 78 bytes.
ZYAPI_EXPORT int Zy_TqFillTxPkt_AddEntry(uint32_t group, ZyTqAddEntryRecord record) {
  const uint8_t* rec = record.bytes;
  uint64_t mask;
  std::memcpy(&mask, rec, 8);
  const int n = std::popcount(mask);
  // 16 entries need one request and 17 need two; an empty mask still sends one, with all its
  // blocks 0xFF.
  const int requests = n == 0 ? 1 : (n - 1) / 16 + 1;
  for (int q = 0; q < requests; ++q) {
    // The fill takes bits out of `mask`, which outlives the loop pass, so the next request goes on
    // where this one ended. It runs once per request; a resend repeats the finished bytes.
    const int result = LongGroupCommand(group, 3, 16, 1474, 0x8003, [&](Request& r) {
      FillTxCommon(rec + 8, r);
      for (size_t b = 0; b < kBlocksPerRequest; ++b) {
        uint8_t* block = &r[kBlocksAt + kBlockSize * b];
        if (mask == 0) {
          std::fill(block, block + kBlockSize, 0xFF);
          continue;
        }
        const int i = std::countr_zero(mask);
        // Clears the lowest set bit: mask 0b101000 yields entry 3, then entry 5, then 0, after
        // which the remaining blocks are filled with 0xFF.
        mask &= mask - 1;
        const uint8_t* e = rec + 112 + 78 * i;
        // The entry's bytes 1..77 stand one place later in the block.
        uint8_t laid[82] = {};
        laid[0] = e[0];
        std::memcpy(laid + 2, e + 1, 77);
        FillEntryBlock(laid, block);
        // The block carries the entry's bit number in the mask, not its position in this request.
        block[1] = uint8_t(i);
        for (size_t at : {size_t(16), size_t(20)})
          if (LoadU32(block + at) == 0) StoreU32(block + at, 0xFFFF0000u);
      }
      return true;
    });
    // A failure ends the call at once; requests already answered are not undone.
    if (!result) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
}

// Takes 16 ready-made blocks, so it sends exactly one request. Byte 1 comes from the record, and
// zeros at 16 and 20 stay zeros, unlike in Zy_TqFillTxPkt_AddEntry.
ZYAPI_EXPORT int Zy_TqFillTxPkt_AddEntry2(uint32_t group, ZyTqAddEntry2Record record) {
  return LongGroupCommand(group, 3, 16, 1474, 0x8003, [&](Request& r) {
    FillTxCommon(record.bytes, r);
    for (size_t k = 0; k < kBlocksPerRequest; ++k) {
      const uint8_t* e = record.bytes + 104 + kBlockSize * k;
      uint8_t* block = &r[kBlocksAt + kBlockSize * k];
      FillEntryBlock(e, block);
      block[1] = e[1];
    }
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqFillTxPkt_TxConfig(uint32_t group, ZyTqTxConfigRecord record) {
  return LongGroupCommand(group, 3, 2, 114, 0x8003, [&](Request& r) {
    // Must precede the map: places 80 to 111, which no field covers, keep this 0xFF.
    std::fill(&r[24], &r[114], 0xFF);
    ApplyFieldMap(record.bytes, r.data(), {Raw(0, 24, 24), U32s(24, 48, 4), U16s(40, 64, 8)});
    // Place 44 holds record byte 20, copied just above; only 0 and 1 go out as given.
    if (record.bytes[20] > 1) r[44] = 0xFF;
    Marker(r, 112);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqStartTxPkt(uint32_t group, ZyTqStartTxRecord record) {
  return LongGroupCommand(group, 4, 0, 46, 0x8004, [&](Request& r) {
    ApplyFieldMap(record.bytes, r.data(), {U16s(0, 24, 2), U64s(4, 28, 1), U32s(12, 36, 1), U16s(16, 40, 2)});
    if (LoadU16(&r[40]) == 1) StoreU16(&r[40], 2);
    Marker(r, 44);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqMassStartTxPkt(uint32_t group, ZyTqMassStartTxRecord record) {
  return LongGroupCommand(group, 4, 16, 1452, 0x8004, [&](Request& r) {
    ApplyFieldMap(record.bytes, r.data(), {U16s(0, 24, 2), U32s(4, 28, 3), U16s(16, 40, 1)});
    // Here the marker closes the fixed part, and the 64 blocks follow it up to 44 + 64 * 22 =
    // 1452.
    Marker(r, 42);
    for (size_t k = 0; k < 64; ++k) {
      const uint8_t* b = record.bytes + 18 + 22 * k;
      uint8_t* out = &r[44 + 22 * k];
      ApplyFieldMap(b, out, {Raw(0, 0, 2), U16s(2, 2, 2), U32s(6, 6, 3), U16s(18, 18, 1)});
      out[20] = out[21] = 0xFF;
    }
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqSequenceStartTx(uint32_t group, ZyTqSequenceStartRecord record) {
  const uint8_t* rec = record.bytes;
  return LongGroupCommand(group, 4, 2, 1326, 0x8004, [&](Request& r) {
    // EncodeSequenceSlot relies on this fill for the parts of a slot it skips, so it has to come
    // first.
    std::fill(&r[24], &r[1322], 0xFF);
    ApplyFieldMap(rec, r.data(), {U16s(0, 24, 2), U64s(4, 28, 1), U16s(12, 36, 1), U16s(670, 678, 1)});
    for (size_t j = 0; j < 16; ++j) {
      // The record holds two banks of 16 slots, each with its type bytes in front (at 14 and 672).
      // The types only choose the layout and are not sent themselves.
      EncodeSequenceSlot(rec[14 + j], rec + 30 + 40 * j, &r[38 + 40 * j]);
      EncodeSequenceSlot(rec[672 + j], rec + 688 + 40 * j, &r[680 + 40 * j]);
    }
    Marker(r, 1320);
    return true;
  });
}

// Builds its own header: no stop test, no lock test.
ZYAPI_EXPORT int Zy_MFillTxPkt(uint32_t group_argument, ZyMFillTxRecord record) {
  const uint8_t group = uint8_t(group_argument);
  const uint8_t* rec = record.bytes;
  Request r(1276, 0);
  {
    Library& lib = Lib();
    // The lock ends with this block because GroupSendAndWait locks the same mutex, which is not
    // recursive.
    std::lock_guard lock(lib.mutex);
    RequestHeader h;
    h.code = 48;
    h.sequence = lib.sequence++;
    h.group_id = group;
    WriteHeader(r.data(), h);
  }
  ApplyFieldMap(rec, r.data(),
                {Raw(0, 24, 4), U32s(4, 28, 2), U16s(12, 36, 6), Raw(24, 48, 4), Raw(30, 54, 2), U32s(32, 56, 2),
                 U16s(40, 64, 3), Raw(48, 72, 1204)});
  const uint16_t selector = LoadU16LE(rec + 28);
  // The selector goes out as a single bit: 0 to 4 become 1, 2, 4, 8 and 16, and a larger value
  // becomes 1.
  StoreU16(&r[52], selector <= 4 ? uint16_t(1u << selector) : 1);
  return GroupSendAndWait(r.data(), r.size(), 1276, group, 0x8030);
}

ZYAPI_EXPORT int Zy_TqSetStreamCounter(uint32_t group, ZyTqStreamCounterRecord record) {
  return LongGroupCommand(group, 43, 0, 680, 0x802B, [&](Request& r) {
    ApplyFieldMap(record.bytes, r.data(), {U32s(0, 24, 2), Raw(8, 32, 128), Raw(648, 672, 5)});
    Marker(r, 678);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqLLDP_Config(uint32_t group, ZyTqLldpConfigRecord record) {
  return LongGroupCommand(group, 148, 0, 170, 0x8094, [&](Request& r) {
    ApplyFieldMap(record.bytes, r.data(), {U16s(0, 24, 6), Raw(12, 36, 24), Raw(44, 68, 100)});
    // The map skips record bytes 36 to 43; their places in the request carry 0xFF.
    std::fill(&r[60], &r[68], 0xFF);
    Marker(r, 168);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqLLDP_Send(uint32_t group, uint32_t first, uint32_t second) {
  return LongGroupCommand(group, 148, 1, 34, 0x8094, [&](Request& r) {
    StoreU32(&r[24], first);
    StoreU32(&r[28], second);
    return true;
  });
}

ZYAPI_EXPORT int Zy_PortConfig(uint32_t group, ZyPortConfigRecord record) {
  return LongGroupCommand(group, 147, 0, 96, 0x8093, [&](Request& r) {
    ApplyFieldMap(record.bytes, r.data(), {Raw(0, 24, 8), U16s(8, 32, 10), U32s(28, 52, 1), U16s(34, 58, 8)});
    std::fill(&r[74], &r[94], 0xFF);
    Marker(r, 94);
    return true;
  });
}

namespace {
// Shared start of the SDFR and capture requests: record bytes 0 to 63 go to 24 to 87, and each
// caller continues from 64 to 88.
void FillRxFilter(const uint8_t* rec, Request& r) {
  ApplyFieldMap(rec, r.data(), {Raw(0, 24, 24), U16s(24, 48, 4), U32s(32, 56, 2), Raw(40, 64, 16), U16s(56, 80, 4)});
}
}  // namespace

ZYAPI_EXPORT int Zy_TqRxConfiguration_SetSDFR(uint32_t group, ZyTqSdfrRecord record) {
  return LongGroupCommand(group, 80, 0, 114, 0x8050, [&](Request& r) {
    FillRxFilter(record.bytes, r);
    ApplyFieldMap(record.bytes, r.data(), {U32s(64, 88, 6)});
    Marker(r, 112);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqStartCapture(uint32_t group, ZyTqCaptureRecord record) {
  return LongGroupCommand(group, 8, 0, 252, 0x8008, [&](Request& r) {
    FillRxFilter(record.bytes, r);
    ApplyFieldMap(record.bytes, r.data(), {U32s(64, 88, 10), U16s(104, 128, 4)});
    Marker(r, 136);
    return true;
  });
}

ZYAPI_EXPORT int Zy_StartTriggerCounter(uint32_t group, ZyTriggerCounterRecord record) {
  return LongGroupCommand(group, 28, 0, 78, 0x801C, [&](Request& r) {
    const uint8_t* rec = record.bytes;
    ApplyFieldMap(rec, r.data(), {U32s(0, 24, 4), U16s(40, 64, 4), U32s(48, 72, 1)});
    // The record keeps four 6-byte pairs, while the request groups the four 4-byte parts at 40 and
    // the four 2-byte parts at 56. For v = 1, bytes 22 to 25 go to 44 and bytes 26 and 27 go to
    // 58.
    for (size_t v = 0; v < 4; ++v) {
      std::memcpy(&r[40 + 4 * v], rec + 16 + 6 * v, 4);
      std::memcpy(&r[56 + 2 * v], rec + 16 + 6 * v + 4, 2);
    }
    Marker(r, 76);
    return true;
  });
}

ZYAPI_EXPORT int Zy_TqDownloadFPGA(uint32_t group, ZyDownloadName name) { return DownloadByName(group, 36, 0x8024, name); }
// Code 14 is the one BuildGroupHeader accepts without a held port; the FPGA download, code 36,
// needs one.
ZYAPI_EXPORT int Zy_TqDownloadFW(uint32_t group, ZyDownloadName name) { return DownloadByName(group, 14, 0x800E, name); }

}  // extern "C"

// The records' sizes are part of the calling convention.
static_assert(sizeof(ZyTqAddEntryRecord) == 5104 && sizeof(ZyTqAddEntry2Record) == 1416);
static_assert(sizeof(ZyTqTxConfigRecord) == 56 && sizeof(ZyTqStartTxRecord) == 20);
// The mass start map reads 18 + 64 * 22 = 1426 bytes; the record's last two are not used.
static_assert(sizeof(ZyTqMassStartTxRecord) == 1428 && sizeof(ZyTqSequenceStartRecord) == 1328);
static_assert(sizeof(ZyMFillTxRecord) == 1252 && sizeof(ZyTqStreamCounterRecord) == 656);
static_assert(sizeof(ZyTqLldpConfigRecord) == 144 && sizeof(ZyPortConfigRecord) == 52);
static_assert(sizeof(ZyTqSdfrRecord) == 88 && sizeof(ZyTqCaptureRecord) == 112);
static_assert(sizeof(ZyTriggerCounterRecord) == 52 && sizeof(ZyDownloadName) == 100);
