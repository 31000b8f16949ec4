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

void NoteReply(PortEntry::ReplyRecords& records, uint32_t sequence, uint16_t reply_code) {
  if (reply_code == 0) return;
  for (const PortEntry::ReplyRecord& r : records.kept)
    if (r.reply_code == reply_code && r.sequence == sequence) return;
  records.kept[records.next] = {sequence, reply_code};
  records.next = uint8_t((records.next + 1) % PortEntry::kRecordsKept);
}

bool TakeReply(PortEntry::ReplyRecords& records, uint32_t sequence, uint16_t reply_code) {
  for (PortEntry::ReplyRecord& r : records.kept) {
    if (r.reply_code != 0 && r.reply_code == reply_code && r.sequence == sequence) {
      r = {};
      return true;
    }
  }
  return false;
}

void ForgetReplies(PortEntry& entry) {
  entry.given_up = {};
  entry.answered_replies = {};
}

void ClearPortTable(PortTable& table) {
  for (PortEntry& e : table.entries) {
    e.in_use = 0;
    e.group_id = 0;
    e.lock_state = kLockFree;
  }
}

bool ApplyPortList(PortTable& table, const uint8_t* message, size_t length, bool* truncated) {
  *truncated = false;
  table.client_id = LoadU16(message + wire::kClientId);
  for (int i = 0; i < std::min(table.count, kPortTableSize); ++i) {
    PortEntry& e = table.entries[i];
    e.in_use = 0;
    e.chassis = 0x00FF;
    e.slot = 0xFF;
    e.port = 0xFF;
    e.card_type = 0;
    e.lock_state = kLockFree;
    e.answered = 1;
    e.sent = 0;
    // The entry may name another port now.
    ForgetReplies(e);
  }
  const uint16_t count = LoadU16(message + wire::kChassis);
  if (count == wire::kNoPortCount) {
    table.count = 0;
    return false;
  }
  const size_t held = (length - wire::kPortRecordOffset) / wire::kPortRecordSize;
  const int filled = int(std::min<size_t>({count, size_t(kPortTableSize), held}));
  *truncated = filled < count;
  for (int i = 0; i < filled; ++i) {
    const uint8_t* r = message + wire::kPortRecordOffset + wire::kPortRecordSize * size_t(i);
    PortEntry& e = table.entries[i];
    e.chassis = LoadU16(r);
    e.slot = r[2];
    e.port = r[3];
    e.card_type = r[4];
    e.lock_state = r[5];
    e.in_use = 1;
    e.reply_set = e.transmit_end_set = e.lock_set = false;
  }
  table.count = filled;
  table.ready = true;
  return true;
}

}  // namespace zy
