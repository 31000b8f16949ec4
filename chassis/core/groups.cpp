// Group binding, group headers and group waits, the transmit-end wait, and
// the group commands with short payloads.
#include "groups.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "entry_waits.h"
#include "port_list_file.h"
#include "wire.h"

namespace zy {

namespace {

constexpr auto kGroupWait = std::chrono::milliseconds(4000);
constexpr uint16_t kSetupGroupCode = 23, kSetupGroupReply = 0x8017;
constexpr uint32_t kSetupGroupLength = 45;
constexpr size_t kGroupChassis = 24, kGroupMasks = 28, kGroupIdField = 44;

// The entries that `select` takes, and their listings, in one hold of the
// mutex (held by the caller).
template <class Select>
ChosenEntries EntriesOf(const Library& lib, Select select) {
  ChosenEntries out;
  for (int i = 0; i < kPortTableSize; ++i) {
    const PortEntry& e = lib.table.entries[i];
    if (!e.in_use || !select(e)) continue;
    out.entries.push_back(i);
    out.listings.push_back(e.listing);
  }
  return out;
}

// Takes the listed ports for one request, in their turn at each
// (TakePortTurns): other threads that use a member port keep their place in
// its queue but do not go ahead of this request again and again. Each port
// waits for a reply that carries the request's number.
bool BeginEntriesRequest(const ChosenEntries& chosen, uint16_t expected_code, uint32_t sequence) {
  if (OnIoThread()) return false;
  const std::vector<int>& listed = chosen.entries;
  Library& lib = Lib();
  std::unique_lock lock(lib.mutex);
  // As before the turns: a group request whose ports are free goes out
  // whatever the stop state (SetupGroup does not look at it), and its
  // wait ends on the stop.
  if (!TakePortTurns(lock, listed, Clock::now() + Scaled(kTurnWait), false)) return false;
  for (size_t k = 0; k < listed.size(); ++k) {
    if (lib.table.entries[listed[k]].listing == chosen.listings[k]) continue;
    // A member left the list since it was chosen (while the request waited
    // for its turn): unsent.
    for (int i : listed) lib.table.entries[i].request_in_flight = false;
    lib.changed.notify_all();
    return false;
  }
  for (int i : listed) {
    PortEntry& e = lib.table.entries[i];
    ++e.request_generation;
    e.expected_code = expected_code;
    e.reply_set = false;
    e.sequence_known = true;
    e.sequence = sequence;
    e.refusals = {};
  }
  return true;
}

// The ports are free again; the book knows the request's number, so that
// the late replies of the ports that gave up answer no later request.
void EndEntriesRequest(const std::vector<int>& listed, CallEnd end) {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  // The ports' refusals are one call's.
  Refusals call;
  call.ports = uint32_t(listed.size());
  for (int i : listed) call.Merge(lib.table.entries[i].refusals);
  lib.reply_rule.Ended(call, end);
  for (size_t k = 0; k < listed.size(); ++k) {
    PortEntry& e = lib.table.entries[listed[k]];
    e.refusals = {};
    e.request_in_flight = false;
    e.expected_code = 0;
    e.reply_set = false;
    e.sequence_known = false;
  }
  lib.changed.notify_all();
}

// Sends, then waits for every listed port; `sends` is 2 for one resend.
// The call succeeds once every port has answered one of the sends. A resend
// asks every port again, those that answered the first send too, so its
// wait ends only when every port has answered it (or at its deadline):
// until then a port still owes the resend's reply, which a server whose
// numbers cannot tell would otherwise give to the port's next request.
int SendAndWaitListed(const ChosenEntries& chosen, const uint8_t* request, size_t buffer_size, uint32_t length,
                      uint16_t code, int sends) {
  if (!request || buffer_size < wire::kHeaderSize) return 0;
  if (!BeginEntriesRequest(chosen, code, LoadU32(request + wire::kSequence))) return 0;
  const std::vector<int>& listed = chosen.entries;
  std::vector<bool> answered(listed.size(), false);
  int result = 0;
  CallEnd call_end = CallEnd::kOther;
  for (int attempt = 0; attempt < sends; ++attempt) {
    if (!SendFrame(request, buffer_size, length)) break;
    std::vector<bool> answered_this_send(listed.size(), false);
    const EntryWaitEnd end =
        WaitForEntries(listed, EntryFlag::kReply, Clock::now() + Scaled(kGroupWait), {}, &answered_this_send);
    for (size_t k = 0; k < listed.size(); ++k)
      if (answered_this_send[k]) answered[k] = true;
    const bool all_answered = std::find(answered.begin(), answered.end(), false) == answered.end();
    if (end == EntryWaitEnd::kAll || (end == EntryWaitEnd::kDeadline && all_answered)) {
      result = 1;
      call_end = CallEnd::kAnswered;
      break;
    }
    if (end != EntryWaitEnd::kDeadline) {
      call_end = CallEnd::kOther;
      break;
    }
    call_end = CallEnd::kNoReply;
  }
  EndEntriesRequest(listed, call_end);
  return result;
}

}  // namespace

bool BuildGroupHeader(uint8_t* header, uint16_t code, uint16_t sub_code, uint8_t group, GroupHeaderForm form) {
  if (group == kNoGroup) return false;
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  int members = 0;
  for (const PortEntry& e : lib.table.entries)
    if (e.in_use && e.group_id == group && (form == GroupHeaderForm::kUnlocked || e.lock_state == kLockedByUs))
      ++members;
  if (members == 0 && !(form == GroupHeaderForm::kLocked && code == kDownloadFirmwareCode)) return false;
  RequestHeader h;
  h.code = code;
  h.sequence = lib.sequence++;
  h.sub_code = form == GroupHeaderForm::kUnlocked ? 0 : sub_code;
  h.group_id = group;
  WriteHeader(header, h);
  return true;
}

namespace {
int SendToHeldMembers(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group, uint16_t code,
                      int sends) {
  ChosenEntries listed;
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    const bool any_lock = code == (kDownloadFirmwareCode | wire::kReplyFlag);
    listed = EntriesOf(lib, [&](const PortEntry& e) {
      return e.group_id == group && (any_lock || e.lock_state == kLockedByUs);
    });
  }
  return SendAndWaitListed(listed, request, buffer_size, length, code, sends);
}
}  // namespace

int GroupSendAndWait(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group, uint16_t code) {
  return SendToHeldMembers(request, buffer_size, length, group, code, 2);
}
int GroupSendAndWaitOnce(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group, uint16_t code) {
  return SendToHeldMembers(request, buffer_size, length, group, code, 1);
}

int UnlockedGroupSendAndWait(const uint8_t* request, size_t buffer_size, uint32_t length, uint8_t group,
                             uint16_t code) {
  ChosenEntries listed;
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    listed = EntriesOf(lib, [&](const PortEntry& e) { return e.group_id == group; });
  }
  return SendAndWaitListed(listed, request, buffer_size, length, code, 1);
}

void ResetGroupTransmitEnds(uint8_t group) {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  for (PortEntry& e : lib.table.entries)
    if (e.in_use && e.group_id == group && e.lock_state == kLockedByUs) e.transmit_end_set = false;
}

int SetupGroup(uint32_t chassis, const uint32_t (&masks)[4], uint8_t group) {
  if (OnIoThread()) return 0;
  Library& lib = Lib();
  ChosenEntries listed;
  uint8_t request[wire::kMinRequest] = {};
  {
    std::lock_guard lock(lib.mutex);
    bool missing = false;
    ForEachMaskPort(masks, [&](uint8_t slot, uint8_t port) {
      const int i = FindPortEntry(lib.table, uint16_t(chassis), slot, port);
      if (i < 0) {
        missing = true;
        return;
      }
      listed.entries.push_back(i);
      listed.listings.push_back(lib.table.entries[i].listing);
    });
    // Every named port must be known before any binding changes.
    if (missing) return 0;
    for (int i : listed.entries) lib.table.entries[i].group_id = group;
    RequestHeader h;
    h.code = kSetupGroupCode;
    h.sequence = lib.sequence++;
    WriteHeader(request, h);
  }
  StoreU32(request + kGroupChassis, chassis);
  for (int w = 0; w < 4; ++w) StoreU32(request + kGroupMasks + 4 * w, masks[w]);
  request[kGroupIdField] = group;
  return SendAndWaitListed(listed, request, sizeof request, kSetupGroupLength, kSetupGroupReply, 1);
}

}  // namespace zy

using namespace zy;

namespace {

int SetupGroupFromFile(const char* path) {
  std::vector<PortFileRecord> records;
  int bad_line = 0;
  switch (ReadPortListFile(path, 4, &records, &bad_line)) {
    case PortFileResult::kOpenFailed:
      LogLine("Error opening file%s ( Error)", path ? path : "(null)");
      return 0;
    case PortFileResult::kBadLine:
      LogLine("group file %s: line %d is not \"group,chassis,slot,port\" with a line end: nothing sent", path,
              bad_line);
      return 0;
    case PortFileResult::kOk:
      break;
  }
  // Masks per chassis (in order of first appearance) and group 0..254.
  struct ChassisGroups {
    uint32_t chassis;
    PortMasks masks[kNoGroup];
  };
  std::vector<ChassisGroups> list;
  for (const PortFileRecord& r : records) {
    const uint32_t group = r[0], chassis = r[1], slot = r[2], port = r[3];
    bool known = false;
    if (group < kNoGroup && chassis <= 0xFFFF && MaskCanHold(int(std::min(slot, 255u)), int(std::min(port, 255u)))) {
      Library& lib = Lib();
      std::lock_guard lock(lib.mutex);
      known = FindPortEntry(lib.table, uint16_t(chassis), uint8_t(slot), uint8_t(port)) >= 0;
    }
    if (!known) {
      LogLine("group file %s: (%u: %u, %u, %u) is no group 0-254 of a known port on slots 2-17, ports 1-8", path,
              group, chassis, slot, port);
      return 0;
    }
    auto it = std::find_if(list.begin(), list.end(), [&](const ChassisGroups& c) { return c.chassis == chassis; });
    if (it == list.end()) it = list.insert(list.end(), ChassisGroups{chassis, {}});
    SetMaskBit(it->masks[group], int(slot), int(port));
  }
  for (const ChassisGroups& c : list)
    for (int g = 0; g < kNoGroup; ++g)
      if (!c.masks[g].empty() && !SetupGroup(c.chassis, c.masks[g].word, uint8_t(g))) return 0;
  return 1;
}

}  // namespace

extern "C" {

ZYAPI_EXPORT int Zy_SetupGroup(uint32_t chassis, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3, uint32_t group) {
  const uint32_t masks[4] = {m0, m1, m2, m3};
  return SetupGroup(chassis, masks, uint8_t(group));
}

ZYAPI_EXPORT int Zy_SetupGroup_RdFile(const char* path) { return SetupGroupFromFile(path); }

ZYAPI_EXPORT int Zy_CheckTxEnd(uint32_t group, uint32_t seconds) {
  ChosenEntries listed;
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    listed = EntriesOf(lib, [&](const PortEntry& e) {
      return e.group_id == uint8_t(group) && e.lock_state == kLockedByUs;
    });
  }
  return CheckTransmitEnds(listed, seconds);
}

}  // extern "C"
