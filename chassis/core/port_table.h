// The process-wide table of the chassis ports that the server announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "reply_rule.h"

namespace zy {

constexpr int kPortTableSize = 264;

enum LockState : uint8_t { kLockFree = 0, kLockedByOther = 1, kLockedByUs = 2 };

struct PortEntry {
  uint8_t group_id = 0;
  uint16_t chassis = 0x00FF;
  uint8_t slot = 0xFF;
  uint8_t port = 0xFF;
  uint16_t card_type = 0;  // filled from one byte: 0..255
  uint16_t in_use = 0;
  uint16_t expected_code = 0;  // 0: nothing expected
  // Auto-reset flags that stand for the entry's events.
  bool reply_set = false;
  bool transmit_end_set = false;
  bool lock_set = false;
  // A request of this port waits for its reply: the next one waits its turn.
  // `turn_holder`: the thread whose request it is (meaningful only while in
  // flight; it moves with the flag).
  bool request_in_flight = false;
  std::thread::id turn_holder{};
  // Counts requests, so that a reply to an ended one wakes no later one.
  uint32_t request_generation = 0;
  // Counts the ports that left this entry: a wait that began before a
  // change ends (its port is gone).
  uint32_t listing = 0;
  // The sequence number that the waiting request carries (a group
  // request's for each of its ports; a resend carries the same), once it is
  // sent.
  bool sequence_known = false;
  uint32_t sequence = 0;
  // The replies that the waiting request refused (the reply rule's evidence).
  Refusals refusals;
  uint8_t requested_lock = 0;
  uint8_t lock_state = kLockFree;
  uint8_t answered = 1;
  uint8_t sent = 0;
};

struct PortTable {
  PortEntry entries[kPortTableSize];
  int count = 0;  // entries that the last port list filled, 0..264
  bool ready = false;
  uint16_t client_id = 0;
  // The group bindings of ports that left the list (address, group id), the
  // last 264: a port that comes back is in its group again.
  std::vector<std::pair<uint32_t, uint8_t>> departed_groups;
};

// The first in-use entry with that address; for port 0xFF without one, the
// controller entry (slot 1, card type 200) of the chassis; -1 when none.
int FindPortEntry(const PortTable& table, uint16_t chassis, uint8_t slot, uint8_t port);

// At initialisation: no entry in use, group ids and lock states 0.
void ClearPortTable(PortTable& table);

// Takes in a port list message (0x80FE) of `length` bytes (at least 22),
// at most 264 ports from the records that the message really holds (a
// record naming a port again is skipped). A port of the previous list keeps
// its entry wherever the new list names it, and with it everything that
// came or waits for it: its reply, transmit-end and lock flags, the request
// that waits there and the requests queued for it, its group, the newer
// families' answered and sent marks; only card type and lock state come
// from the list. A port new to the list takes the first free entry (and
// the group it had when it left, if it did). The entry of a port that
// leaves is reset: the waits there end (PortEntry::listing). False when the
// count is 0xFFFF (no list follows; every port leaves; the message goes no
// further). `*truncated` tells whether the count promised more records than
// were filled.
bool ApplyPortList(PortTable& table, const uint8_t* message, size_t length, bool* truncated);

}  // namespace zy

