// The power outlet family (Vz2WL1): the library keeps each outlet port's
// configuration record and sends it whole with every change.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <arpa/inet.h>

#include "power_families.h"
#include "power_outlet.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace zy::fam {
namespace {

// Every configuration write starts from a kept 581-byte record per port: WriteRecord copies it
// into a request, lets a callback change fields, sends it, and stores it back once the send has
// succeeded. A failed or refused write therefore leaves the kept record as it was. SyncAPI alters
// only the kept record, and ReadConfig sends a bare header. One mutex guards all kept records and
// is not held during a send.
constexpr uint16_t kRecordCode = 3;
constexpr uint32_t kRecordLength = wire::kPayload - 4 + kOutletRecordSize;  // 601: the record from byte 20
constexpr uint16_t kWriteSubCode = 0, kReadSubCode = 1, kSettingsSubCode = 2;

using Record = std::array<uint8_t, kOutletRecordSize>;
// Slots 0 to used-1 are live. They are not moved or freed except by the test reset, so an index
// stays good after the mutex is released.
struct Cache {
  std::mutex mutex;
  Record slots[kOutletSlots];
  int used = 0;
};
Cache& TheCache() {
  static Cache cache;
  return cache;
}

// Copies at most field-1 bytes and writes no terminator, so the field must already be zeroed. A
// 32-byte field takes 31 characters; null leaves it untouched.
void PutText(uint8_t* at, size_t field, const char* text) {
  if (text) std::memcpy(at, text, strnlen(text, field - 1));
}
void PutSettingText(uint8_t* at, size_t field, const char* variable) { PutText(at, field, std::getenv(variable)); }
void PutIpv4(uint8_t* at, const char* dotted) {
  in_addr address{};
  if (dotted && inet_pton(AF_INET, dotted, &address) == 1) std::memcpy(at, &address, 4);
}
void PutDouble(uint8_t* at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  StoreU64(at, bits);
}

// Bits 0-5 of an alarm flag argument stand for these enable bits.
constexpr uint32_t kAlarmBits[6] = {0x20, 0x40, 0x80, 0x100, 0x800, 0x1000};
// Flags 0x11 (bits 0 and 4) give 0x20 | 0x800 = 0x820; bits above 5 are ignored.
uint32_t AlarmBits(uint32_t flags) {
  uint32_t bits = 0;
  for (int i = 0; i < 6; ++i)
    if (flags >> i & 1) bits |= kAlarmBits[i];
  return bits;
}
// Record offsets of thresholds t1 to t6, eight bytes each; bytes 252-267 between the fourth and
// fifth are not thresholds.
constexpr uint16_t kThresholdAt[6] = {220, 228, 236, 244, 268, 276};

using Outlet = Engine<Vz2WL1>;

// The slot of a port, made with the defaults when the port has none yet;
// -1 when all slots belong to other ports. Under the cache's mutex.
int SlotOf(Cache& cache, PortAddress at) {
  for (int i = 0; i < cache.used; ++i) {
    const Record& r = cache.slots[i];
    if (LoadU16(r.data()) == at.chassis && r[2] == at.slot && r[3] == at.port) return i;
  }
  if (cache.used == kOutletSlots) return -1;
  // The defaults are laid before the count grows, and they also wipe whatever an earlier use left
  // in the slot.
  WriteDefaultOutletRecord(cache.slots[cache.used].data(), at.chassis, at.slot, at.port);
  return cache.used++;
}

// Header, slot, the change, send; the sent record is kept on success
// (SetAlarmNotification keeps only its word). `change` may refuse.
template <class Change>
int WriteRecord(uint32_t c, uint32_t s, uint32_t p, uint16_t sub_code, Change&& change,
                bool keep_notification_only = false) {
  Outlet::state.retry_flag = 1;
  if (IsStopRequested()) return 0;
  const PortAddress at = At(c, s, p);
  auto request = RequestBuffer(kRecordLength);
  const int index = Outlet::BuildPortHeader(request.data(), kRecordCode, sub_code, at);
  if (index < 0) return 0;
  // The record's first four bytes, chassis, slot and port, land on request bytes 20-23, so the
  // header must be built before the record is copied in.
  uint8_t* record = request.data() + wire::kPayload - 4;
  Cache& cache = TheCache();
  int slot;
  {
    // The lock covers just the lookup and the copy, so calls for other ports are not held up while
    // this one waits for its reply.
    std::lock_guard lock(cache.mutex);
    slot = SlotOf(cache, at);
    if (slot < 0) return 0;
    std::memcpy(record, cache.slots[slot].data(), kOutletRecordSize);
  }
  // The change works on the request's copy, so a refusal leaves the kept record alone, though a
  // slot made above remains.
  if (!change(record)) return 0;
  if (!Outlet::SendAndWait(request.data(), request.size(), kRecordLength, index,
                           uint16_t(kRecordCode | wire::kReplyFlag), 1))
    return 0;
  std::lock_guard lock(cache.mutex);
  // Byte 580, which SetAlarmNotification also sets, goes out with the request but is not kept in
  // this case.
  if (keep_notification_only)
    std::memcpy(cache.slots[slot].data() + 420, record + 420, 2);
  else
    std::memcpy(cache.slots[slot].data(), record, kOutletRecordSize);
  return 1;
}

// The settings' fields by their place in the record.
uint64_t SettingsAlarmBits(const uint8_t* settings) { return AlarmBits(fmap::U32(settings, 36)); }
// Any nonzero value becomes 8, the bit SetAlarmNotification sets for its second flag; the bit
// worth 4 ends up clear.
uint64_t SettingsNotification(const uint8_t* settings) { return fmap::U32(settings, 96) ? 8 : 0; }
// Each row gives the record offset, the settings offset and, for runs, a count: Be32(192, 4, 3)
// fills 192, 196 and 200 from settings bytes 4, 8 and 12. Record fields without a row keep their
// stored values.
constexpr fmap::Row kSettingsInRecord[] = {
    fmap::Be16(188, 0, 2),  fmap::Be32(192, 4, 3), fmap::Be32(540, 16), fmap::Be32(576, 20), fmap::Be32(204, 28),
    fmap::Computed(476, fmap::Kind::kBe32, SettingsAlarmBits), fmap::Be64(220, 40, 4), fmap::Be64(268, 72, 2),
    fmap::Computed(420, fmap::Kind::kBe16, SettingsNotification)};
static_assert(fmap::Fits(kSettingsInRecord, sizeof(ZyOutletConfigSettings), kOutletRecordSize));

int WriteSettings(uint32_t c, uint32_t s, uint32_t p, const ZyOutletConfigSettings& settings, uint8_t last_byte) {
  return WriteRecord(c, s, p, kSettingsSubCode, [&](uint8_t* r) {
    fmap::Serialise(r, &settings, kSettingsInRecord);
    r[580] = last_byte;
    return true;
  });
}

}  // namespace

void WriteDefaultOutletRecord(uint8_t* r, uint16_t chassis, uint8_t slot, uint8_t port) {
  // Must come first: the text and address helpers skip missing values and rely on these zeroes.
  std::memset(r, 0, kOutletRecordSize);
  StoreU16(r, chassis);
  r[2] = slot;
  r[3] = port;
  // The environment is read when a port's record is made, so later changes to it do not reach
  // ports that already have one.
  PutSettingText(r + 10, 32, "ZYAPI_OUTLET_USER1");
  PutSettingText(r + 42, 32, "ZYAPI_OUTLET_USER2");
  PutSettingText(r + 74, 32, "ZYAPI_OUTLET_PASSWORD1");
  PutSettingText(r + 106, 32, "ZYAPI_OUTLET_PASSWORD2");
  PutText(r + 138, 32, "ZyOutlet");
  PutIpv4(r + 172, "192.168.1.1");
  PutIpv4(r + 176, "255.255.255.0");
  for (int at : {180, 184, 212, 288, 472}) PutIpv4(r + at, "192.168.1.254");
  StoreU16(r + 188, 1);
  for (int at : {192, 196, 200, 204}) StoreU32(r + at, 1);
  StoreU16(r + 210, 5005);
  // Defaults for t1, t2, t4 and t6; t3 at 236 and t5 at 268 stay zero.
  PutDouble(r + 220, 90);
  PutDouble(r + 228, 265);
  PutDouble(r + 244, 8);
  PutDouble(r + 276, 850);
  StoreU32(r + 284, 2);
  PutSettingText(r + 292, 64, "ZYAPI_OUTLET_EMAIL");
  PutSettingText(r + 356, 64, "ZYAPI_OUTLET_EMAIL");
  StoreU32(r + 484, 5);
  PutIpv4(r + 500, std::getenv("ZYAPI_OUTLET_DNS"));
  PutSettingText(r + 504, 32, "ZYAPI_OUTLET_NTP");
  r[536] = 13;  // the record's one number stored low byte first
  PutText(r + 544, 16, "zyltcpu00001");
  PutText(r + 560, 16, "zyltdevice00001");
}

// Unlike SlotOf, this makes no record for an unknown port, and then leaves `out` untouched.
bool OutletRecordForTest(uint16_t chassis, uint8_t slot, uint8_t port, uint8_t* out) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  for (int i = 0; i < cache.used; ++i) {
    const Record& r = cache.slots[i];
    if (LoadU16(r.data()) == chassis && r[2] == slot && r[3] == port) {
      std::memcpy(out, r.data(), kOutletRecordSize);
      return true;
    }
  }
  return false;
}
void ClearOutletCacheForTest() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.used = 0;
}

}  // namespace zy::fam

using namespace zy;
using namespace zy::fam;

extern "C" {
ZYAPI_EXPORT int Zy_Vz2WL1_SetDataLogCfg(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t value) {
  // Byte 580 is not set here, so it repeats the kept value, for instance 1 after a successful
  // WriteConfig.
  return WriteRecord(c, s, p, kWriteSubCode, [&](uint8_t* r) { return StoreU32(r + 204, value), true; });
}

ZYAPI_EXPORT int Zy_Vz2WL1_SetAlarmNotification(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t first,
                                                uint32_t second) {
  return WriteRecord(
      c, s, p, kWriteSubCode,
      [&](uint8_t* r) {
        // Both flags set give 12; the whole word is replaced.
        StoreU16(r + 420, uint16_t((first ? 4 : 0) + (second ? 8 : 0)));
        r[580] = 0;
        return true;
      },
      true);
}

ZYAPI_EXPORT int Zy_Vz2WL1_SetAlarmThreshold(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t flags, double t1,
                                             double t2, double t3, double t4, double t5, double t6) {
  const double t[6] = {t1, t2, t3, t4, t5, t6};
  for (double v : t)
    if (std::isnan(v)) return 0;
  // Limits are inclusive. Checking before WriteRecord means a refused call sends nothing and takes
  // no slot.
  if (!(t1 >= 90 && t1 <= 300 && t2 >= 90 && t2 <= 300 && t3 <= 6 && t4 <= 6 && t5 <= 850 && t6 <= 850)) return 0;
  return WriteRecord(c, s, p, kWriteSubCode, [&](uint8_t* r) {
    // Clears the six known enable bits and keeps the rest: a stored 0x1821 with flags 2 becomes
    // 0x0001, then 0x0041.
    uint32_t enable = LoadU32(r + 476) & ~AlarmBits(0x3F);
    StoreU32(r + 476, enable | AlarmBits(flags));
    for (int i = 0; i < 6; ++i) PutDouble(r + kThresholdAt[i], t[i]);
    r[580] = 0;
    return true;
  });
}

ZYAPI_EXPORT int Zy_Vz2WL1_SetDeviceCtrl(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t pair, uint32_t v3,
                                         uint32_t v4, uint32_t v5, uint32_t v6, uint32_t v7) {
  return WriteRecord(c, s, p, kWriteSubCode, [&](uint8_t* r) {
    // A pair of 0x00030002 stores 2 at 188 and 3 at 190, and its low half of 2 sets byte 580 to 1.
    StoreU16(r + 188, uint16_t(pair));
    StoreU16(r + 190, uint16_t(pair >> 16));
    StoreU32(r + 192, v3);
    StoreU32(r + 196, v4);
    StoreU32(r + 200, v5);
    StoreU32(r + 540, v6);
    StoreU32(r + 576, v7);
    r[580] = uint16_t(pair) == 2 ? 1 : 0;
    return true;
  });
}

ZYAPI_EXPORT int Zy_Vz2WL1_WriteConfig(uint32_t c, uint32_t s, uint32_t p, uint32_t, ZyOutletConfigSettings settings) {
  return WriteSettings(c, s, p, settings, 1);
}
// Differs from WriteConfig only in byte 580, 0 here and 1 there.
ZYAPI_EXPORT int Zy_Vz2WL1_PasteConfig(uint32_t c, uint32_t s, uint32_t p, uint32_t, ZyOutletConfigSettings settings) {
  return WriteSettings(c, s, p, settings, 0);
}

// Only ports of the port list get a slot, so that stray calls cannot use
// up the 50 slots.
ZYAPI_EXPORT int Zy_Vz2WL1_SyncAPI(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t value) {
  if (IsStopRequested()) return 0;
  const PortAddress at = At(c, s, p);
  {
    Library& lib = Lib();
    // Released before the cache's mutex is taken, so the two locks are never nested here.
    std::lock_guard lock(lib.mutex);
    if (FindPortEntry(lib.table, at.chassis, at.slot, at.port) < 0) return 0;
  }
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  // Nothing is sent: the value goes out with the port's next write, unless that write replaces the
  // field.
  const int slot = SlotOf(cache, at);
  if (slot < 0) return 0;
  cache.slots[slot][188] = uint8_t(value);
  cache.slots[slot][189] = uint8_t(value >> 8);
  return 1;
}

ZYAPI_EXPORT int Zy_Vz2WL1_ReadConfig(uint32_t c, uint32_t s, uint32_t p) {
  Outlet::state.retry_flag = 1;
  if (IsStopRequested()) return 0;
  const PortAddress at = At(c, s, p);
  auto request = RequestBuffer(wire::kHeaderSize);
  const int index = Outlet::BuildPortHeader(request.data(), kRecordCode, kReadSubCode, at);
  if (index < 0) return 0;
  {
    Cache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    // Called only to make sure the port has a record, or to give up before sending when no slot is
    // left.
    if (SlotOf(cache, at) < 0) return 0;
  }
  return Outlet::SendAndWait(request.data(), request.size(), wire::kHeaderSize, index,
                             uint16_t(kRecordCode | wire::kReplyFlag), 1);
}

ZYAPI_EXPORT int Zy_Vz2WL1_StartCounterStatistics(uint32_t c, uint32_t s, uint32_t p, uint32_t interval) {
  return PowerOps<Vz2WL1>::StartCounter(c, s, p, interval);
}
ZYAPI_EXPORT int Zy_Vz2WL1_StopCounterStatistics(uint32_t c, uint32_t s, uint32_t p) {
  return PowerOps<Vz2WL1>::StopCounterStatistics(c, s, p);
}
ZYAPI_EXPORT int Zy_Vz2WL1_BoardStatus(uint32_t c, uint32_t s, uint32_t p) {
  return PowerOps<Vz2WL1>::BoardStatus(c, s, p);
}
ZYAPI_EXPORT int Zy_Vz2WL1_DBGRead(uint32_t c, uint32_t s, uint32_t p, uint32_t, uint32_t target) {
  return PowerOps<Vz2WL1>::DBGRead(c, s, p, target);
}
ZYAPI_EXPORT int Zy_Vz2WL1_DownLoadFW(uint32_t c, uint32_t s, uint32_t p, uint32_t, ZyDownloadName name) {
  return PowerOps<Vz2WL1>::DownLoadName<14>(c, s, p, name);
}
}
