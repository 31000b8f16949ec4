// The process-wide table of the chassis ports that the server announced.
#pragma once

#include <cstddef>
#include <cstdint>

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
  bool request_in_flight = false;
  // Counts requests, so that a reply to an ended one wakes no later one.
  uint32_t request_generation = 0;
  // The sequence number that the waiting request carries (a group
  // request's for each of its ports; a resend carries the same), once it is
  // sent.
  bool sequence_known = false;
  uint32_t sequence = 0;
  // What this connection's replies of the port may be, by the numbers they
  // carry (each with the reply code it is for; the oldest record makes
  // room): `given_up` the numbers of requests whose replies nobody waits
  // for (they gave up, or went out without a wait), `answered_replies` the numbers
  // of answered replies (what a copy of one carries). On a server that
  // echoes numbers a reply with one of them belongs to no request that
  // waits; each record counts once: see DispatchServerMessage.
  struct ReplyRecord {
    uint32_t sequence = 0;
    uint16_t reply_code = 0;  // 0: an empty place
  };
  static constexpr int kRecordsKept = 16;
  struct ReplyRecords {
    ReplyRecord kept[kRecordsKept];
    uint8_t next = 0;
  };
  ReplyRecords given_up;
  ReplyRecords answered_replies;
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
};

// The first in-use entry with that address; for port 0xFF without one, the
// controller entry (slot 1, card type 200) of the chassis; -1 when none.
int FindPortEntry(const PortTable& table, uint16_t chassis, uint8_t slot, uint8_t port);

// Records `sequence` for `reply_code` (once, however often it is noted).
void NoteReply(PortEntry::ReplyRecords& records, uint32_t sequence, uint16_t reply_code);
// True when `sequence` was recorded for `reply_code`; the record goes, as
// the reply it stood for has come.
bool TakeReply(PortEntry::ReplyRecords& records, uint32_t sequence, uint16_t reply_code);
// Both records of the entry emptied: a new connection, or the entry names
// another port.
void ForgetReplies(PortEntry& entry);

// At initialisation: no entry in use, group ids and lock states 0.
void ClearPortTable(PortTable& table);

// Takes in a port list message (0x80FE) of `length` bytes (at least 22).
// Resets the previous list's entries and fills at most 264 entries from the
// records that the message really holds. False when the count is 0xFFFF
// (no list follows; the message goes no further). `*truncated` tells
// whether the count promised more records than were filled.
bool ApplyPortList(PortTable& table, const uint8_t* message, size_t length, bool* truncated);

}  // namespace zy
