// The process-wide table of the chassis ports that the server announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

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

namespace zy {

// The address of a port as the book keeps it.
inline uint32_t PortAddressKey(uint16_t chassis, uint8_t slot, uint8_t port) {
  return uint32_t(chassis) << 16 | uint32_t(slot) << 8 | port;
}

// What the connection sent, by sequence number: for each request the
// address it went to (a port, or the members of a group), the reply code it
// is answered with and when it went out. See dispatch.cpp for the rule that
// reads it. A record lasts `life` (well past the longest time a reply may
// plausibly come late) and the book never grows: it has one place per
// number for the last kPlaces numbers the library took; a number that is
// further back, or older than `life`, is no longer known.
class ReplyBook {
 public:
  static constexpr uint32_t kPlaces = 1u << 17;
  static constexpr uint32_t kUnwaitedPlaces = 64;
  static constexpr uint32_t kGroupAddress = 0xFFFFFE00u;  // | group id; no port has chassis 0xFFFF

  enum class Finding {
    kCopy,         // a request of this port and reply code carried it and had it back: a copy of that answer
    kLate,         // a request of this port and reply code carried it and was not answered: its late reply
    kOtherNumbers, // a request of this port and reply code carried it and was answered only by replies of
                   // other numbers (as on a server whose numbers trail the requests')
    kUnexplained,  // anything else
  };

  // A new connection: nothing sent before `now_ms` counts.
  void Clear(uint32_t now_ms, uint32_t life_ms);
  // Counts the connections (Clear): a mark of this connection.
  uint32_t epoch() const { return epoch_; }
  // A request that went out (`members` ports owe a reply for it).
  void NoteSent(uint32_t number, uint32_t address, uint16_t reply_code, int members, uint32_t now_ms);
  // A request that the host built and sent itself (Zy_SYS_GenPkt), whose
  // number need not be the library's: kept apart, the last kUnwaitedPlaces.
  void NoteUnwaited(uint32_t number, uint32_t address, uint16_t reply_code, uint32_t now_ms);
  // A reply that carried `by` answered the waiting request that carried `number`.
  void NoteAnswered(uint32_t number, uint32_t by);
  // The waiting request that carried `number` refused a reply `distance` behind it.
  void NoteRefused(uint32_t number, uint32_t distance);
  // What a reply with `number` and `reply_code` for the port at `address`
  // (bound to `group`) is. `lenient`: a record explains any number of
  // replies; otherwise one beyond each port's own (a copy, or the late
  // reply of a request that gave up).
  // `*refused_distance`: how far behind its own number was the last reply
  // that the request of a kLate, kCopy or kOtherNumbers refused (0: none).
  Finding Classify(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code, bool lenient,
                   uint32_t now_ms, uint32_t* refused_distance = nullptr);

 private:
  struct Record {
    uint32_t number = 0;
    uint32_t sent_ms = 0;
    uint32_t address = 0;
    uint16_t reply_code = 0;  // 0: an empty place
    uint8_t members = 0;
    uint8_t extra = 0;  // replies beyond the members' own ones that it explained
    uint8_t answers = 0;  // kByOwnNumber | kByOtherNumber: what the replies that answered it carried
    uint32_t refused_distance = 0;  // of the last reply it refused, 0: none
  };
  static constexpr uint8_t kByOwnNumber = 1, kByOtherNumber = 2;
  bool Fresh(const Record& r, uint32_t now_ms) const;
  bool Explains(Record& r, uint32_t address, uint8_t group, uint16_t reply_code, bool lenient) const;
  std::vector<Record> places_;
  Record unwaited_[kUnwaitedPlaces];
  uint32_t next_unwaited_ = 0;
  uint32_t start_ms_ = 0, life_ms_ = 0;
  uint32_t epoch_ = 0;
};

// Milliseconds on the book's clock (steady, wraps after 49 days).
uint32_t BookMilliseconds();

}  // namespace zy
