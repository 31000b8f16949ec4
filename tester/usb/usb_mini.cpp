// The ZyMini: each export one exchange (or a short series) with the
// device's code; set and query replies are awaited for 2 s, 50 ms apart.
#include <algorithm>
#include <cstring>
#include <vector>

#include "usb_controller.h"
#include "usb_device.h"
#include "zy_usb_api.h"

namespace zt::usb {

namespace {

// Turns calls into 64-byte command blocks for the ZyMini, with the code in byte 0 and the
// arguments from byte 2 on except where an export says otherwise, and turns the outcome of the
// exchange into 1 or 0. Plain setters go through Control or Port, and single-reply getters through
// Query or QueryInto. Reads that span several blocks hold the device lock themselves and call
// ExchangeLocked for each block, so no other holder of that lock gets between two blocks.
constexpr ExchangeRule MiniRule(uint16_t deadline_ms = 2000, uint16_t settle_ms = 0) {
  ExchangeRule r;
  r.settle_ms = settle_ms;
  r.deadline_ms = deadline_ms;
  r.pause_ms = 50;
  return r;
}
constexpr ExchangeRule kMini = MiniRule();

// Sets the number of attempts and the pause but no deadline_ms, which keeps the default of
// ExchangeRule.
constexpr ExchangeRule kCounterBlock = [] {
  ExchangeRule r;
  r.attempts = 8;
  r.pause_ms = 50;
  return r;
}();
// The echo entry names offset 2, which is where ZyMini_GetWlanMessageData puts its block number.
constexpr ExchangeRule kMessageBlock = [] {
  ExchangeRule r;
  r.attempts = 6;
  r.pause_ms = 50;
  r.echo = {EchoField{2, 2}};
  return r;
}();

// Code, then `length` bytes of `bytes` from `at`.
int32_t Control(uint8_t code, const uint8_t* bytes = nullptr, size_t length = 0, size_t at = 2) {
  Block command{};
  command[0] = code;
  // The length test keeps the default null `bytes` out of memcpy. `at + length` has to stay within
  // the block; the longest caller ends at 2 + 48 = 50.
  if (length) std::memcpy(command.data() + at, bytes, length);
  Block reply;
  return Exchange(kMini, command, reply) ? 1 : 0;
}

// Sends a 16-bit value low byte first: 0x0102 goes out as 02 in byte 2 and 01 in byte 3.
int32_t Port(uint8_t code, uint16_t port) {
  const uint8_t bytes[2] = {uint8_t(port), uint8_t(port >> 8)};
  return Control(code, bytes, 2);
}

// The reply of a bare code, or nothing.
bool Query(uint8_t code, Block& reply) {
  Block command{};
  command[0] = code;
  return Exchange(kMini, command, reply);
}

int32_t QueryInto(uint8_t code, uint8_t* out, size_t from, size_t length) {
  Block reply;
  // The null test comes first, so a null buffer costs no exchange. After a failed query `out` is
  // untouched.
  if (!out || !Query(code, reply)) return 0;
  std::memcpy(out, reply.data() + from, length);
  return 1;
}

}  // namespace

}  // namespace zt::usb

using namespace zt::usb;

extern "C" {

ZYTARN_API int32_t ZyMini_SetMediaConfig(uint32_t value) {
  // Only the low 24 bits travel: 0x01020304 is sent as 04 03 02.
  const uint8_t bytes[3] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)};
  return Control(0x1C, bytes, 3);
}
ZYTARN_API int32_t ZyMini_SetPortProprety(ZyMini_PortProperty p) { return Control(0x25, p.bytes, 14); }
ZYTARN_API int32_t ZyMini_SetSWTxConfig(ZyMini_SWTxConfig c) { return Control(0x22, c.bytes, 32); }
// Shares code 0x22 with ZyMini_SetSWTxConfig; the commands differ in the 48 bytes copied here
// against 32 there, where the rest stays zero.
ZYTARN_API int32_t ZyMini_SetLWTxConfig(ZyMini_LWTxConfig c) { return Control(0x22, c.bytes, 48); }
ZYTARN_API int32_t ZyMini_SetEntryConfig(ZyMini_EntryConfig e) { return Control(0x29, e.bytes, 18); }
ZYTARN_API int32_t ZyMini_ClearCounter(uint16_t port) { return Port(0x1F, port); }
ZYTARN_API int32_t ZyMini_StartTx(uint16_t port) { return Port(0x23, port); }
ZYTARN_API int32_t ZyMini_StopTx(uint16_t port) { return Port(0x24, port); }
ZYTARN_API int32_t ZyMini_SetWlanAttenuation(uint16_t a) { return Port(0x33, a); }
// The one argument that goes into byte 1 instead of byte 2.
ZYTARN_API int32_t ZyMini_RTTestInit(uint8_t value) { return Control(0x40, &value, 1, 1); }
ZYTARN_API int32_t ZyMini_SetIP(ZyMini_AddressRecord a) { return Control(0x50, a.bytes, 26); }
ZYTARN_API int32_t ZyMini_StartDHCPTest(void) { return Control(0x41); }
ZYTARN_API int32_t ZyMini_StopDHCPTest(void) { return Control(0x43); }
ZYTARN_API int32_t ZyMini_ReleaseAllIP(void) { return Control(0x45); }
ZYTARN_API int32_t ZyMini_StopGetIP(void) { return Control(0x52); }
ZYTARN_API int32_t ZyMini_StartSessionTest(void) { return Control(0x60); }
ZYTARN_API int32_t ZyMini_StopSessionTest(void) { return Control(0x62); }

ZYTARN_API int32_t ZyMini_SendWlanCommand(ZyMini_WlanCommand c) {
  Block command{};
  command[0] = 0x30;
  // 62 bytes from offset 2 fill the block exactly to its end, so the last two bytes of the record
  // are not sent.
  std::memcpy(command.data() + 2, c.bytes, 62);
  // The record's own wait is capped before the extra second is added: 3 gives 4 s, 200 gives 5 + 1
  // = 6 s. The deadline thus stays between 1000 and 6000 ms.
  const uint16_t seconds = uint16_t(std::min<uint8_t>(c.bytes[2], 5) + 1);
  Block reply;
  return Exchange(MiniRule(uint16_t(seconds * 1000), 50), command, reply) ? 1 : 0;
}

ZYTARN_API int32_t ZyMini_GetLinkStatus(uint32_t* status) {
  Block reply;
  if (!status || !Query(0x1D, reply)) return 0;
  *status = LE32(reply.data() + 2);
  return 1;
}
ZYTARN_API int32_t ZyMini_GetMediaConfig(uint8_t* config64) { return QueryInto(0x1B, config64, 0, 64); }
ZYTARN_API int32_t ZyMini_GetWlanMessageLength(uint16_t* length) {
  Block reply;
  if (!length || !Query(0x31, reply)) return 0;
  *length = LE16(reply.data() + 2);
  return 1;
}
ZYTARN_API int32_t ZyMini_GetWlanAttenuation(uint16_t* attenuation) {
  Block reply;
  if (!attenuation || !Query(0x34, reply)) return 0;
  *attenuation = LE16(reply.data() + 2);
  return 1;
}
ZYTARN_API int32_t ZyMini_GetDHCPTestStatus(uint8_t* status2) { return QueryInto(0x42, status2, 2, 2); }
// No code of its own: the link status code, whose reply also carries the
// address status from byte 2.
ZYTARN_API int32_t ZyMini_GetIPStatus(uint8_t* status26) { return QueryInto(0x1D, status26, 2, 26); }
ZYTARN_API int32_t ZyMini_GetSessionTestStatus(uint8_t* status4) {
  Block reply;
  if (!status4 || !Query(0x61, reply)) return 0;
  // Reply bytes 2, 4 and 5 land in 0, 2 and 3; byte 1 of the caller's record keeps its old value.
  status4[0] = reply[2];
  status4[2] = reply[4];
  status4[3] = reply[5];
  return 1;
}

ZYTARN_API int32_t ZyMini_GetCounter(uint8_t* counters221, uint8_t port) {
  if (!counters221) return 0;
  constexpr size_t kBlock = 60, kCounters = 220;
  // Four blocks bring 240 bytes, of which the first 220 are counters. Collecting them here leaves
  // the caller's buffer unchanged when a later block fails.
  uint8_t collected[4 * kBlock];
  std::lock_guard lock(Device().lock());
  for (uint8_t b = 0; b < 4; ++b) {
    Block command{};
    command[0] = 0x1E;
    command[2] = b;
    command[3] = port;
    Block reply;
    if (!ExchangeLocked(kCounterBlock, command, reply)) return 0;
    std::memcpy(collected + b * kBlock, reply.data() + 4, kBlock);
  }
  std::memcpy(counters221, collected, kCounters);
  // The port takes the 221st byte, so the caller's buffer must hold all 221.
  counters221[kCounters] = port;
  return 1;
}

ZYTARN_API int32_t ZyMini_GetWlanMessageData(uint8_t* data, uint16_t length) {
  // Tested before the pointer, so a zero length succeeds even with a null buffer.
  if (length == 0) return 1;
  if (!data) return 0;
  constexpr size_t kBlock = 60;
  // Rounds up: a length of 61 gives (61 + 59) / 60 = 2 blocks. The staging buffer then holds 120
  // bytes and only 61 reach the caller.
  const size_t blocks = (size_t(length) + kBlock - 1) / kBlock;
  std::vector<uint8_t> collected(blocks * kBlock);
  std::lock_guard lock(Device().lock());
  for (size_t b = 0; b < blocks; ++b) {
    Block command{};
    command[0] = 0x32;
    PutLE16(command, 2, uint16_t(b));
    Block reply;
    if (!ExchangeLocked(kMessageBlock, command, reply)) return 0;
    std::memcpy(collected.data() + b * kBlock, reply.data() + 4, kBlock);
  }
  std::memcpy(data, collected.data(), length);
  return 1;
}

// The device hands out successive blocks; the blocks received before a
// failure stay in the caller's buffer.
ZYTARN_API int32_t ZyMini_GetDHCPIPList(uint8_t* list1020) {
  if (!list1020) return 0;
  std::lock_guard lock(Device().lock());
  for (size_t i = 0; i < 17; ++i) {
    Block command{};
    // The command carries no block number, so a block's place in the list depends only on the
    // order of the replies. The 17 blocks of 60 bytes fill the 1020-byte buffer.
    command[0] = 0x44;
    Block reply;
    if (!ExchangeLocked(kMini, command, reply)) return 0;
    std::memcpy(list1020 + i * 60, reply.data() + 2, 60);
  }
  return 1;
}

}  // extern "C"
