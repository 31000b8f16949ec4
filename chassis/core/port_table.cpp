// The port table: the ports that the server's port lists announced, and
// what came or waits for each of them.
#include "port_table.h"

#include <algorithm>

#include "wire.h"

namespace zy {

namespace {
constexpr uint16_t kControllerCard = 200;
}

int FindPortEntry(const PortTable& table, uint16_t chassis, uint8_t slot, uint8_t port) {
  const auto exact = [&] {
    for (int i = 0; i < kPortTableSize; ++i) {
      const PortEntry& e = table.entries[i];
      if (e.in_use && e.chassis == chassis && e.slot == slot && e.port == port) return i;
    }
    return -1;
  };
  if (port != 0xFF) return exact();
  // Port 0xFF of a slot is the chassis controller's, unless the server
  // listed a port of that address: its messages and requests are its own.
  if (const int listed = exact(); listed >= 0) return listed;
  for (int i = 0; i < kPortTableSize; ++i) {
    const PortEntry& e = table.entries[i];
    if (e.chassis == chassis && e.slot == 1 && e.card_type == kControllerCard) return i;
  }
  return -1;
}

void ClearPortTable(PortTable& table) {
  table.departed_groups.clear();
  for (PortEntry& e : table.entries) {
    e.in_use = 0;
    e.group_id = 0;
    e.lock_state = kLockFree;
  }
}

namespace {
// Back to an entry of no port (the fields that a port list sets).
void ResetEntry(PortEntry& e) {
  e.in_use = 0;
  e.chassis = 0x00FF;
  e.slot = 0xFF;
  e.port = 0xFF;
  e.card_type = 0;
  e.lock_state = kLockFree;
  e.answered = 1;
  e.sent = 0;
}

// The entry names no port from now on: what came for its port goes, a wait
// there ends (`listing`), a reply on its way wakes nothing.
void ForgetPort(PortEntry& e) {
  ResetEntry(e);
  ++e.listing;
  ++e.request_generation;
  e.group_id = 0;
  e.expected_code = 0;
  e.sequence_known = false;
  e.reply_set = e.transmit_end_set = e.lock_set = false;
}

// The port of an entry leaves the list: what came for it and the request
// that waits there go with it (that request's wait ends now), and its group
// binding is kept for the port, should it come back.
void LeaveEntry(PortTable& table, PortEntry& e) {
  if (e.group_id != 0) {
    const uint32_t address = PortAddressKey(e.chassis, e.slot, e.port);
    auto& kept = table.departed_groups;
    std::erase_if(kept, [&](const auto& g) { return g.first == address; });
    if (kept.size() >= size_t(kPortTableSize)) kept.erase(kept.begin());
    kept.emplace_back(address, e.group_id);
  }
  ForgetPort(e);
}
}  // namespace

bool ApplyPortList(PortTable& table, const uint8_t* message, size_t length, bool* truncated) {
  *truncated = false;
  table.client_id = LoadU16(message + wire::kClientId);
  const uint16_t count = LoadU16(message + wire::kChassis);
  if (count == wire::kNoPortCount) {
    for (PortEntry& e : table.entries)
      if (e.in_use) LeaveEntry(table, e);
    table.count = 0;
    return false;
  }
  const size_t held = (length - wire::kPortRecordOffset) / wire::kPortRecordSize;
  const int records = int(std::min<size_t>(count, held));
  // A port keeps its entry wherever the list names it, so that what waits
  // on the entry follows the port; a record that names a port again is
  // skipped (the first one stands, as a look-up would find it).
  int taken[kPortTableSize];
  bool kept[kPortTableSize] = {};
  struct Record {
    uint16_t chassis;
    uint8_t slot, port, card_type, lock_state;
  } listed[kPortTableSize];
  int filled = 0;
  for (int i = 0; i < records && filled < kPortTableSize; ++i) {
    const uint8_t* r = message + wire::kPortRecordOffset + wire::kPortRecordSize * size_t(i);
    const Record record{LoadU16(r), r[2], r[3], r[4], r[5]};
    bool again = false;
    for (int k = 0; k < filled && !again; ++k)
      again = listed[k].chassis == record.chassis && listed[k].slot == record.slot && listed[k].port == record.port;
    if (again) continue;
    int at = -1;
    for (int k = 0; k < kPortTableSize && at < 0; ++k) {
      const PortEntry& e = table.entries[k];
      if (e.in_use && !kept[k] && e.chassis == record.chassis && e.slot == record.slot && e.port == record.port) at = k;
    }
    if (at >= 0) kept[at] = true;
    taken[filled] = at;
    listed[filled++] = record;
  }
  *truncated = filled < count;
  for (int k = 0; k < kPortTableSize; ++k)
    if (table.entries[k].in_use && !kept[k]) LeaveEntry(table, table.entries[k]);
  // A port new to the list takes the first free entry.
  int next_free = 0;
  for (int i = 0; i < filled; ++i) {
    if (taken[i] >= 0) continue;
    while (table.entries[next_free].in_use || kept[next_free]) ++next_free;
    taken[i] = next_free;
    kept[next_free] = true;
    PortEntry& e = table.entries[next_free];
    // Nothing of an earlier port of this entry counts for the new one.
    ForgetPort(e);
    const uint32_t address = PortAddressKey(listed[i].chassis, listed[i].slot, listed[i].port);
    auto& departed = table.departed_groups;
    for (auto g = departed.begin(); g != departed.end(); ++g)
      if (g->first == address) {
        e.group_id = g->second;
        departed.erase(g);
        break;
      }
  }
  for (int i = 0; i < filled; ++i) {
    PortEntry& e = table.entries[taken[i]];
    e.chassis = listed[i].chassis;
    e.slot = listed[i].slot;
    e.port = listed[i].port;
    e.card_type = listed[i].card_type;
    e.lock_state = listed[i].lock_state;
    e.in_use = 1;
  }
  table.count = filled;
  table.ready = true;
  return true;
}

}  // namespace zy
