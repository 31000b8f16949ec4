// Port locking: the lock request (code 30), its file forms and the release
// of every port this client holds.
#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "command_log.h"
#include "entry_waits.h"
#include "port_list_file.h"
#include "wire.h"

namespace zy {

namespace {

constexpr size_t kLockRequestSize = 80;
// The fields lie end to end: four mask words in bytes 28 to 43, the force marker in 44 to 47, the
// two-byte action at 48, then filler from 50 up to the size of 80.
constexpr size_t kLockChassis = 24, kLockMasks = 28, kLockForce = 44, kLockAction = 48, kLockFillFrom = 50;
// Put at byte 44 by the force forms only; the server takes ports from their
// holder when it sees it.
constexpr uint32_t kLockForceMarker = 0x464F5243;  // "FORC"
constexpr auto kLockWait = std::chrono::milliseconds(4000);

using MaskWords = uint32_t[4];

// Masks per chassis in the order in which the chassis first appear.
struct ChassisMasks {
  uint32_t chassis;
  PortMasks masks;
};
// The returned reference points into the vector, so it holds only until the next call that adds a
// chassis.
PortMasks& MasksOf(std::vector<ChassisMasks>& list, uint32_t chassis) {
  for (auto& c : list)
    if (c.chassis == chassis) return c.masks;
  list.push_back({chassis, {}});
  return list.back().masks;
}

// Waits out the lock wait when no port was named: the server has nothing to
// answer, and the caller reads the lock states afterwards either way.
void PumpUntil(Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    PumpMessages();
    // Sleeps 10 ms at most so that messages keep being pumped, and less near the end: with 3 ms
    // left it sleeps 3 ms.
    std::this_thread::sleep_for(std::min<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(10)));
  }
}

void ReportUnopenedFile(const char* path) {
  LogLine("Error opening file%s ( Error)", path ? path : "(null)");
}

}  // namespace

// Sends one lock or unlock request for a chassis, then waits until the entries of the named ports
// are flagged. A 0 means refused before sending, not sent, or link lost. A 1 does not prove that
// the ports changed hands, since any other end of the wait gives it too.
int SetupPortStatus(uint32_t chassis, const uint32_t (&masks)[4], bool force, uint16_t lock) {
  if (OnIoThread() || lock > 1) return 0;
  Library& lib = Lib();
  const uint16_t table_chassis = uint16_t(chassis);
  std::vector<int> listed;
  uint8_t request[kLockRequestSize] = {};
  {
    std::lock_guard guard(lib.mutex);
    bool refused = false;
    if (!force) {
      // Checks the whole request before the second pass touches an entry: one port that is
      // unlisted or held by another client refuses them all. The force forms skip this pass, but
      // an unlisted port still stops them below.
      ForEachMaskPort(masks, [&](uint8_t slot, uint8_t port) {
        const int i = FindPortEntry(lib.table, table_chassis, slot, port);
        if (i < 0 || lib.table.entries[i].lock_state == kLockedByOther) refused = true;
      });
      if (refused) return 0;
    }
    ForEachMaskPort(masks, [&](uint8_t slot, uint8_t port) {
      if (refused) return;
      const int i = FindPortEntry(lib.table, table_chassis, slot, port);
      if (i < 0) {
        refused = true;
        return;
      }
      PortEntry& e = lib.table.entries[i];
      // Cleared before the request goes out: a flag left by an earlier answer could end the wait
      // at once, and clearing it after the send could wipe out the new answer.
      e.lock_set = false;
      e.requested_lock = lock ? kLockedByUs : kLockFree;
      listed.push_back(i);
    });
    if (refused) return 0;
    RequestHeader header;
    header.code = wire::kSetupPortStatus;
    // Taken under the mutex, so that two threads in here cannot send the same number.
    header.sequence = lib.sequence++;
    WriteHeader(request, header);
  }
  StoreU32(request + kLockChassis, chassis);
  for (int w = 0; w < 4; ++w) StoreU32(request + kLockMasks + 4 * w, masks[w]);
  StoreU32(request + kLockForce, force ? kLockForceMarker : 0);
  StoreU16(request + kLockAction, lock);
  std::fill(request + kLockFillFrom, request + kLockRequestSize, 0xFF);
  if (!SendFrame(request, sizeof request, kLockRequestSize)) return 0;

  const auto deadline = Clock::now() + Scaled(kLockWait);
  // All-zero masks leave no entry to wait on. The request has gone out all the same, and the call
  // takes the full wait and returns 1.
  if (listed.empty()) {
    PumpUntil(deadline);
    return 1;
  }
  EntryWaitOptions options;
  options.end_on_stop = false;  // a lock or unlock is seen through even while stopping
  const EntryWaitEnd end = WaitForEntries(listed, EntryFlag::kLock, deadline, options);
  return end == EntryWaitEnd::kLinkLost ? 0 : 1;
}

namespace {

int SetupFromFile(const char* path, bool force, uint16_t lock) {
  std::vector<PortFileRecord> records;
  int bad_line = 0;
  switch (ReadPortListFile(path, 3, &records, &bad_line)) {
    case PortFileResult::kOpenFailed:
      ReportUnopenedFile(path);
      return 0;
    case PortFileResult::kBadLine:
      LogLine("port list file %s: line %d is not \"chassis,slot,port\" with a line end: nothing sent", path, bad_line);
      return 0;
    case PortFileResult::kOk:
      break;
  }
  // Every record is checked and gathered before the first request, so a bad port on the last line
  // still sends nothing. Lines of one chassis merge into one request, wherever they stand in the
  // file.
  std::vector<ChassisMasks> list;
  for (const PortFileRecord& r : records) {
    // Slot and port are capped before the cast to int: 4294967295 would otherwise turn into -1,
    // while 255 is plainly out of range.
    if (r[0] > 0xFFFF || !MaskCanHold(int(std::min<uint32_t>(r[1], 255)), int(std::min<uint32_t>(r[2], 255)))) {
      LogLine("port list file %s: port (%u, %u, %u) is outside chassis 0-65535, slots 2-17, ports 1-8: nothing sent",
              path, r[0], r[1], r[2]);
      return 0;
    }
    SetMaskBit(MasksOf(list, r[0]), int(r[1]), int(r[2]));
  }
  // One request and its wait after another. The first failure ends the loop, with the requests of
  // the earlier chassis already sent.
  for (const ChassisMasks& c : list)
    if (!SetupPortStatus(c.chassis, c.masks.word, force, lock)) return 0;
  return 1;
}

}  // namespace

}  // namespace zy

using namespace zy;

extern "C" {

ZYAPI_EXPORT int Zy_SetupPortStatus(uint32_t chassis, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3,
                                    uint16_t force, uint16_t lock) {
  const uint32_t masks[4] = {m0, m1, m2, m3};
  return SetupPortStatus(chassis, masks, force != 0, lock);
}

ZYAPI_EXPORT int Zy_LockPortStatus(uint32_t chassis, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3) {
  return Zy_SetupPortStatus(chassis, m0, m1, m2, m3, 0, 1);
}
ZYAPI_EXPORT int Zy_ForceLockPortStatus(uint32_t chassis, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3) {
  return Zy_SetupPortStatus(chassis, m0, m1, m2, m3, 1, 1);
}
ZYAPI_EXPORT int Zy_UnLockPortStatus(uint32_t chassis, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3) {
  return Zy_SetupPortStatus(chassis, m0, m1, m2, m3, 0, 0);
}
ZYAPI_EXPORT int Zy_ForceUnLockPortStatus(uint32_t chassis, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3) {
  return Zy_SetupPortStatus(chassis, m0, m1, m2, m3, 1, 0);
}

ZYAPI_EXPORT int Zy_LockPortStatus_RdFile(const char* path) { return SetupFromFile(path, false, 1); }
ZYAPI_EXPORT int Zy_ForceLockPortStatus_RdFile(const char* path) { return SetupFromFile(path, true, 1); }
ZYAPI_EXPORT int Zy_UnLockPortStatus_RdFile(const char* path) { return SetupFromFile(path, false, 0); }
ZYAPI_EXPORT int Zy_ForceUnLockPortStatus_RdFile(const char* path) { return SetupFromFile(path, true, 0); }

ZYAPI_EXPORT int Zy_AutoUnlock_AllSelfLockedPortStatus(void) {
  std::vector<ChassisMasks> list;
  {
    // The guard ends with this block, because each unlock below takes the same mutex itself and
    // then waits for its answer.
    Library& lib = Lib();
    std::lock_guard guard(lib.mutex);
    for (const PortEntry& e : lib.table.entries) {
      if (!e.in_use || e.lock_state != kLockedByUs) continue;
      if (!MaskCanHold(e.slot, e.port)) {
        LogLine("port (%u, %u, %u) cannot be named in a lock mask: not released", e.chassis, e.slot, e.port);
        continue;
      }
      SetMaskBit(MasksOf(list, e.chassis), e.slot, e.port);
    }
  }
  for (const ChassisMasks& c : list)
    if (!Zy_UnLockPortStatus(c.chassis, c.masks.word[0], c.masks.word[1], c.masks.word[2], c.masks.word[3]))
      return 0;
  // Also reached with nothing sent when no port is held, and when a held port was only logged as
  // impossible to name.
  return 1;
}

}  // extern "C"
