// The port table, and the book of what the connection sent, by which the
// receive path tells whose reply it holds.
//
// Whose reply is it. The server owes one reply (code | 0x8000) per
// addressed port, but nothing says that it echoes the request's number:
// some do, others put 0, their own count or a constant there. So port and
// code decide, one request in flight per port, and a number only ever counts
// against a reply. The book keeps every request sent on the connection (its
// number, port or group, reply code, time, and what the replies that answered
// it carried): one place per number for the last 131,072 numbers, a record
// living 60 s (scaled); Zy_SYS_GenPkt's last 64 apart. The connection holds
// one guess about the server's numbers: they echo the request's, or trail it
// by a distance D, or are the server's own. A reply for a port where a
// request of its code waits:
// 1. carries that request's number, or 0 (unless a confirmed D holds): it
//    answers; an echoed number also ends a trailing numbering;
// 2. carries the number of an earlier request of this port and code (by
//    the trailing numbering, the one the number plus D names) that was not
//    answered or was answered by that number: its late reply or a copy,
//    refused; but where the request just before it refused this same
//    number and got no reply of its own, the server puts one number in its
//    replies: it answers, and port and code decide as in 5;
// 3. is as far behind as the reply that the request just before it (of any
//    port and code) refused, which then got no reply of its own: the
//    numbers trail by that distance from now on, and it answers. One such
//    refusal suffices where it was a copy or an unexplained number while
//    nothing trailed; else two in a row (a drop moves a counting server's
//    numbers on, as two late replies in a row on an echoing server would),
//    once the server has echoed or trailed; or three requests, of more
//    than one port and in whatever order, refused replies that far behind
//    with no answer between (threads whose requests overlap);
// 4. is D behind: it answers, unless it names a request that was neither
//    answered nor refused any reply, until such a reply answered a request
//    whose named one had been answered;
// 5. carries any other number: it answers. On a server that has neither
//    echoed nor trailed, its distance becomes a guessed D, which a second
//    reply that far behind confirms; from then on D decides, and a reply
//    at another distance that names under D an earlier request of this
//    port and code is refused as in 2 (3 moves D). Otherwise (or once a
//    guessed D has cost a call: its request refused a reply and got none
//    of its own) the server numbers its replies itself, and port and code
//    alone decide. Once the server has echoed, or a confirmed D decides,
//    such a number answers nothing unless another came within the last
//    four echoed answers, or (while nothing trails) the last one refused
//    left its request without a reply of its own;
// 6. while port and code alone decide: it answers, unless it carries the
//    number of an earlier request of this port and code that had no answer
//    (its late reply, refused once for each such request); three requests
//    in a row answered as far behind their own numbers (threads whose
//    requests overlap meet a new distance on several at once, and may take
//    it for the server's own numbering) make that distance D again; a
//    number that nothing explains then answers and turns back to port and
//    code.
// A reply that nobody waits for changes nothing but the records it uses.
// What the connection knows lasts as long as the connection: a port list in
// its middle changes none of it.
#include "port_table.h"

#include <algorithm>
#include <chrono>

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

// ---- the book ----------------------------------------------------------------

uint32_t BookMilliseconds() {
  static const auto start = std::chrono::steady_clock::now();
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void ReplyBook::Clear(uint32_t now_ms, uint32_t life_ms) {
  if (places_.empty()) places_.resize(kPlaces);
  ++epoch_;
  start_ms_ = now_ms;
  life_ms_ = life_ms;
}

bool ReplyBook::Fresh(const Record& r, uint32_t now_ms) const {
  const uint32_t age = now_ms - r.sent_ms;
  return r.reply_code != 0 && age <= now_ms - start_ms_ && age < life_ms_;
}

void ReplyBook::NoteSent(uint32_t number, uint32_t address, uint16_t reply_code, int members, uint32_t now_ms) {
  if (places_.empty() || reply_code == 0) return;
  Record& r = places_[number % kPlaces];
  // A resend carries the same number: the record stays as it is.
  if (r.number == number && r.address == address && r.reply_code == reply_code && Fresh(r, now_ms)) return;
  r = {number, now_ms, address, reply_code, uint8_t(std::clamp(members, 1, 255)), 0, 0, 0};
}

void ReplyBook::NoteAnswered(uint32_t number, uint32_t by) {
  if (places_.empty()) return;
  Record& r = places_[number % kPlaces];
  if (r.number == number && r.reply_code != 0) r.answers |= by == number ? kByOwnNumber : kByOtherNumber;
}

void ReplyBook::NoteRefused(uint32_t number, uint32_t distance) {
  if (places_.empty()) return;
  Record& r = places_[number % kPlaces];
  if (r.number == number && r.reply_code != 0) r.refused_distance = distance;
}

void ReplyBook::NoteUnwaited(uint32_t number, uint32_t address, uint16_t reply_code, uint32_t now_ms) {
  if (reply_code == 0) return;
  unwaited_[next_unwaited_] = {number, now_ms, address, reply_code, 1, 0, 0, 0};
  next_unwaited_ = (next_unwaited_ + 1) % kUnwaitedPlaces;
}

bool ReplyBook::Explains(Record& r, uint32_t address, uint8_t group, uint16_t reply_code, bool lenient) const {
  if (r.reply_code != reply_code) return false;
  if (r.address != address && r.address != (kGroupAddress | group)) return false;
  if (!lenient && r.extra >= r.members) return false;
  if (r.extra < 255) ++r.extra;
  return true;
}

ReplyBook::Finding ReplyBook::Classify(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code,
                                       bool lenient, uint32_t now_ms, uint32_t* refused_distance) {
  if (refused_distance) *refused_distance = 0;
  for (Record& u : unwaited_)
    if (u.number == number && Fresh(u, now_ms) && Explains(u, address, group, reply_code, lenient))
      return Finding::kLate;
  if (places_.empty()) return Finding::kUnexplained;
  Record& r = places_[number % kPlaces];
  const bool sent_here = r.number == number && r.reply_code != 0 && now_ms - r.sent_ms <= now_ms - start_ms_;
  if (sent_here) {
    if (!lenient && now_ms - r.sent_ms >= life_ms_) return Finding::kUnexplained;
    // A copy of an answer carries the number that answer carried: a request
    // answered only by replies of other numbers has its own never back.
    if (refused_distance) *refused_distance = r.refused_distance;
    if (r.answers == kByOtherNumber) {
      const bool same = r.reply_code == reply_code && (r.address == address || r.address == (kGroupAddress | group));
      return same ? Finding::kOtherNumbers : Finding::kUnexplained;
    }
    if (!Explains(r, address, group, reply_code, lenient)) return Finding::kUnexplained;
    return r.answers ? Finding::kCopy : Finding::kLate;
  }
  return Finding::kUnexplained;
}

}  // namespace zy
