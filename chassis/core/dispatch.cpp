// Receive path: a read is a message, or several where the first one's code
// fixes its length, or the rest of a reply that the connection cut short.
// Every message is length-checked before a field is read; what does not fit
// is dropped (or bounded) with a line on stderr, never read or written past
// its bytes. Whose reply a reply is: port, code and the rule written down in
// reply_rule.h.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library.h"
#include "wire.h"

namespace zy {

namespace {

struct ImageSlot {
  uint16_t card_type;
  unsigned char* image;
  size_t size;
};

const ImageSlot kModelImages[] = {
    {47, Vz2S09_eeprom_93c56, 256},       {48, Vz2S8G_eeprom_93c56, 256},
    {49, Vz2S10_eeprom_93c56, 256},       {50, Vz2S8GL_eeprom_93c56, 256},
    {51, Vz2S10L_eeprom_93c56, 256},      {43, Vz2LE2A_20_eeprom_93c56, 256},
    {44, Vz2LE2A_35_eeprom_93c56, 256},   {45, Vz2LE2A_45_eeprom_93c56, 256},
    {46, Vz2LE1A_65_eeprom_93c56, 256},   {92, Vz2LE2T_20_eeprom_93c56, 256},
    {93, Vz2LE2T_35_eeprom_93c56, 256},   {94, Vz2LE2T_45_eeprom_93c56, 256},
    {52, Tq761_eeprom_93c56, 256},        {53, Tq781_eeprom_93c56, 256},
    {54, Tq751_eeprom_93c56, 256},        {55, Tq731_eeprom_93c56, 256},
    {56, Gw244GG_eeprom_93c56, 256},      {69, Gw244GN_eeprom_93c56, 256},
    {57, Tq751L_eeprom_93c56, 256},       {58, Tq761L_eeprom_93c56, 256},
    {59, Tq781L_eeprom_93c56, 256},       {60, Tq601_eeprom_93c56, 256},
    {61, Tq611_eeprom_93c56, 256},        {62, Tq621_eeprom_93c56, 256},
    {66, Tq661_eeprom_93c56, 256},        {67, Tq671_eeprom_93c56, 256},
    {68, Tq681_eeprom_93c56, 256},        {84, Tq8812_eeprom_93c56, 1024},
    {87, Tq871_eeprom_93c56, 1024},       {88, Tq881_eeprom_93c56, 1024},
    {100, Tq8812L_eeprom_93c56, 1024},    {101, Tq871L_eeprom_93c56, 1024},
    {102, Tq881L_eeprom_93c56, 1024},     {89, Tq891_eeprom_93c56, 256},
    {103, Tq891L_eeprom_93c56, 256},      {200, Lmb200_eeprom_93c56, 256},
    {0x2661, Yk2661_eeprom_93c56, 256},   {0x2671, Yk2671_eeprom_93c56, 256},
    {0x2681, Yk2681_eeprom_93c56, 256},   {0x2731, Yk2731_eeprom_93c56, 256},
    {0x2735, Yk2735_eeprom_93c56, 256},   {0x2751, Yk2751_eeprom_93c56, 256},
    {0x2761, Yk2761_eeprom_93c56, 256},   {0x2781, Yk2781_eeprom_93c56, 256},
    {0x2891, Yk2891_eeprom_93c56, 256},
};

constexpr size_t kImageOffset = 26;
constexpr size_t kStatsSelector = 24, kStatsCount = 40, kStatsSamples = 44;

void StoreEepromImage(const uint8_t* buffer, size_t length, uint16_t card) {
  if (length < kImageOffset + 256) {
    LogLine("EEPROM image message of %zu bytes holds no full image: ignored", length);
    return;
  }
  std::memcpy(TqModule_eeprom_93c56, buffer + kImageOffset, 256);
  for (const ImageSlot& slot : kModelImages) {
    if (slot.card_type != card) continue;
    if (length < kImageOffset + slot.size) {
      LogLine("EEPROM image of card type %u: %zu bytes, %zu needed: model image ignored", card, length,
              kImageOffset + slot.size);
      return;
    }
    std::memcpy(slot.image, buffer + kImageOffset, slot.size);
    return;
  }
}

size_t ImageSize(uint16_t card) {
  for (const ImageSlot& slot : kModelImages)
    if (slot.card_type == card) return slot.size;
  return 256;
}

// ---- messages that one read joins -------------------------------------------
// The protocol has no length field. Where a message's code fixes its
// length (the layout of its fields), what follows it in the same read is
// the next message; where it does not (a reply carries what its module
// sends), the rest stays with it as trailing bytes, unless a server message
// begins right after a reply's first 60 bytes (FirstCut).

// A family's status message: the plain code of the family's last request
// (no reply bit), from a port of that family. The code is read without the
// mutex: only a header builder changes it, and no status message of a code
// comes before the request that asked for it has gone out.
bool IsStatusMessage(const uint8_t* m, size_t n) {
  if (n < wire::kHeaderSize) return false;
  const uint16_t code = LoadU16(m + wire::kCode);
  if (code == 0 || (code & wire::kReplyFlag) != 0) return false;
  const int family = StatusFamilyOfCard(LoadU16(m + wire::kCardType));
  return family >= 0 && Lib().family_status[family].last_request_code.load(std::memory_order_relaxed) == code;
}

// A server message begins at `m`: a code that the server sends, a reply,
// or a status message.
bool BeginsMessage(const uint8_t* m, size_t n) {
  if (n < wire::kPortRecordOffset) return false;
  const uint16_t code = LoadU16(m + wire::kCode);
  if (code == wire::kPortList) return true;
  if (n < wire::kHeaderSize) return false;
  switch (code) {
    case wire::kClientRecord: case wire::kIgnored80F4: case wire::kServerVersion: case wire::kNumClients:
    case wire::kStatisticsPush: case wire::kTransmitEnd: case wire::kIgnored0400: case wire::kLockNotice:
    case wire::kEepromImage:
      return true;
    default:
      return (code & wire::kReplyFlag) != 0 || IsStatusMessage(m, n);
  }
}

// Whose reply this is: port and code, and what its number tells
// (reply_rule.h). A reply that no request of its port and code waits for
// changes nothing.
void TellWhoseReply(Library& lib, PortEntry& e, uint16_t code, uint32_t number, Wake* wake) {
  if (e.expected_code == 0 || code != e.expected_code) return;
  WaitingRequest waiting;
  waiting.number = e.sequence;
  waiting.numbered = e.sequence_known;
  waiting.address = PortAddressKey(e.chassis, e.slot, e.port);
  waiting.group = e.group_id;
  waiting.reply_code = code;
  wake->reply = lib.reply_rule.Judge(waiting, number, e.refusals, BookMilliseconds()) == Verdict::kAnswers;
}

// ---- messages that the connection splits ------------------------------------
// TCP may deliver a message in pieces, and join the next one's first bytes
// to it. The connection's bytes are taken as a stream: what a read leaves
// unfinished is kept, and the connection's next read goes on from it.
// Unfinished is a message whose header, or whose fields by its code, have
// not all come; and a reply (or another message whose length its code does
// not fix) of a listed port or the server, shorter than 60 bytes, unless
// this server has shown that its replies may be shorter. Where the next
// read begins a server message of its own, the kept bytes were all of
// theirs and are taken as they are. A notice (transmit end, lock notice,
// client count, a family's status message) is never kept once its fields
// have come: a server may pad it to 60 bytes or not, and a wait for
// padding that never comes would make every wait for a notice late. Its
// padding, whatever its bytes, ends where the next server message begins,
// 60 bytes at most: it is taken up to there where the read tells, else at
// once at its fields, and the next bytes up to where a server message
// begins are that padding, and no message of their own (NoticePadding);
// where fewer bytes than a header follow its zeros, the next read tells
// whether the last zero begins a status message or pads. A reply of a
// module may be longer than 60 bytes, and what follows its first 60 stays
// with it, but for a server message that begins right there (of a listed
// port or of the server): that is the next one, which TCP joined to it.
// Fewer bytes than a header there go with the reply and are kept too: where
// the next read completes a server message's header with them (and begins
// none of its own), they are that message's first bytes (KeepBehindReply).
// What came before on the connection decides nothing. Zeros that pad another message taken at the end of its
// fields are no message of their own either. A reply that is still short
// when its wait ends answers nothing; a reply that nobody waited for
// reaches the callback whole.

// Under lib.mutex: a server message begins at `m`, and where it concerns a
// port, its address names a port of the table or the server itself; the
// rest of a message seldom looks like that.
bool BeginsServerMessage(const Library& lib, const uint8_t* m, size_t n) {
  if (!BeginsMessage(m, n)) return false;
  switch (LoadU16(m + wire::kCode)) {
    case wire::kPortList: case wire::kClientRecord: case wire::kIgnored80F4: case wire::kServerVersion:
    case wire::kNumClients:
      return true;
    default:
      break;
  }
  const uint16_t chassis = LoadU16(m + wire::kChassis);
  const uint8_t slot = m[wire::kSlot], port = m[wire::kPort];
  if (chassis == 0xFFFF && slot == 0xFF && port == 0xFF) return true;
  return lib.table.ready && FindPortEntry(lib.table, chassis, slot, port) >= 0;
}

// Under lib.mutex: the entry of the port this reply is for, or -1.
int ReplyEntry(const Library& lib, const uint8_t* m, size_t n) {
  if (n < wire::kHeaderSize || !lib.table.ready) return -1;
  const uint16_t code = LoadU16(m + wire::kCode);
  if ((code & wire::kReplyFlag) == 0 || code == wire::kPortList) return -1;
  return FindPortEntry(lib.table, LoadU16(m + wire::kChassis), m[wire::kSlot], m[wire::kPort]);
}

bool ToTheServer(const uint8_t* m) {
  return LoadU16(m + wire::kChassis) == 0xFFFF && m[wire::kSlot] == 0xFF && m[wire::kPort] == 0xFF;
}

// The longest message the server sends: one read. A message whose fields
// announce more is malformed and taken as it comes.
constexpr size_t kLongestMessage = wire::kMaxRead;
static_assert(kHeldMost >= kLongestMessage, "an unfinished message fits the connection's piece");

// What the first message of `n` bytes is: `length` bytes of them, or (hold)
// all `n` and unfinished.
struct Cut {
  size_t length = 0;
  bool hold = false;
  // A notice taken at its fields: the rest of the read, too little to
  // tell, is its padding or the next message's first bytes (HoldPadding).
  bool padding_after = false;
};

// Where the fields of the message at `m` end, by its code; 0 where its code
// does not fix its length. `notice`: padded to 60 bytes by the server, as
// the library pads its requests (or not, or partly).
size_t FieldsEnd(const uint8_t* m, bool* notice) {
  *notice = false;
  switch (LoadU16(m + wire::kCode)) {
    case wire::kPortList: {
      const uint16_t count = LoadU16(m + wire::kChassis);
      return wire::kPortRecordOffset + (count == wire::kNoPortCount ? 0 : wire::kPortRecordSize * size_t(count));
    }
    case wire::kStatisticsPush: return kStatsSamples + 4 * size_t(LoadU32(m + kStatsCount));
    case wire::kEepromImage: return kImageOffset + ImageSize(LoadU16(m + wire::kCardType));
    case wire::kClientRecord: return wire::kHeaderSize;
    case wire::kTransmitEnd: *notice = true; return wire::kHeaderSize;
    case wire::kNumClients: *notice = true; return wire::kPayload + 1;
    case wire::kLockNotice: *notice = true; return wire::kPayload + 4;
    default: break;
  }
  return 0;
}

// A reply (or a message like one, whose code does not fix its length): its
// length is its module's, and what follows it in a read is its own but for
// a server message that begins right after its first 60 bytes.
bool IsOpenReply(const uint8_t* m) {
  const uint16_t code = LoadU16(m + wire::kCode);
  bool notice = false;
  return ((code & wire::kReplyFlag) != 0 || code == wire::kIgnored0400) && FieldsEnd(m, &notice) == 0;
}

// Where the fields of a notice end (a server pads it to 60 bytes, or
// not), 0 for any other message.
size_t NoticeFields(const uint8_t* m, size_t n) {
  if (n < wire::kHeaderSize) return 0;
  bool notice = false;
  const size_t fields = LoadU16(m + wire::kCode) == wire::kStatisticsPush ? 0 : FieldsEnd(m, &notice);
  if (notice) return fields;
  return fields == 0 && IsStatusMessage(m, n) ? wire::kPayload + 4 : 0;
}

// A message padded with zeros to `padded` bytes (of `n`) ends there, unless
// the zeros go on: then no message follows it in this read.
Cut ZerosEnd(const uint8_t* m, size_t n, size_t padded) {
  if (n - padded >= 2 && m[padded] == 0 && m[padded + 1] == 0) return {n};
  return {padded};
}

// Under lib.mutex. The first message of the `n` bytes at `m`, whatever came
// before on the connection.
Cut FirstCut(const Library& lib, const uint8_t* m, size_t n) {
  const Cut unfinished{n, true};
  // A port list of no records ends with its count, two bytes short of a
  // full header; every other message needs the whole header.
  if (n < wire::kPortRecordOffset) return unfinished;
  const uint16_t code = LoadU16(m + wire::kCode);
  if (code != wire::kPortList && n < wire::kHeaderSize) return unfinished;
  if (code == wire::kStatisticsPush && n < kStatsSamples) return unfinished;
  bool notice = false;
  size_t fields = FieldsEnd(m, &notice);
  if (fields == 0 && IsStatusMessage(m, n)) {
    fields = wire::kPayload + 4;  // the status word
    notice = true;
  }
  if (fields == 0) {
    // A reply (or a message like one): its length is its module's. One of
    // a listed port or of the server is 60 bytes at least, unless this
    // server has shown that its replies may be shorter.
    const bool open = IsOpenReply(m);
    if (open && n < kReplyFloor && !lib.short_replies && (ToTheServer(m) || ReplyEntry(lib, m, n) >= 0))
      return unfinished;
    // What follows its first 60 bytes is its own, unless a server message
    // begins right there: then that is the next message, joined to it.
    if (open && n > kReplyFloor && BeginsServerMessage(lib, m + kReplyFloor, n - kReplyFloor)) return {kReplyFloor};
    return {n};
  }
  if (fields > kLongestMessage) return {n};
  if (n < fields) return unfinished;
  if (n == fields) return {n};  // a notice's padding, if any, is owed
  // More than its fields: what follows is its padding or the next message.
  const auto begins_strictly = [&](size_t at) {
    return at <= n && n - at >= wire::kHeaderSize && BeginsServerMessage(lib, m + at, n - at);
  };
  const auto begins = [&](size_t at) { return BeginsMessage(m + at, n - at); };
  const size_t padded = std::max(fields, wire::kMinRequest);
  // No message begins with a code of 0: zeros are padding.
  const bool zeros = m[fields] == 0 && (n - fields < 2 || m[fields + 1] == 0);
  if (!notice) {
    if (begins_strictly(fields) || begins(fields)) return {fields};
    if (fields < padded && zeros) return n < padded ? unfinished : ZerosEnd(m, n, padded);
    if (n - fields < wire::kHeaderSize) return {fields};  // a piece of the next message
    if (fields < padded && n >= padded && (n == padded || begins(padded))) return {padded};
    return {n};
  }
  // A notice: what follows its fields is its padding up to where the next
  // server message begins, and 60 bytes at most. A message at 60 comes
  // first (a server that pads, pads to 60); else the first place after its
  // fields where one begins, whole as far as these bytes go. Where too few
  // bytes have come to tell, the notice is taken at its fields and the rest
  // waits for the connection's next read (NoticePadding).
  const Cut at_once{fields, false, true};
  if (begins_strictly(padded)) return {padded};
  for (size_t at = fields; at < padded; ++at) {
    if (n - at < wire::kHeaderSize) {
      // Zeros up to 60 begin no message (no code is 0).
      if (n >= padded && std::all_of(m + at, m + padded, [](uint8_t b) { return b == 0; })) break;
      return at_once;
    }
    if (begins_strictly(at)) return FirstCut(lib, m + at, n - at).hold ? at_once : Cut{at};
  }
  if (n == padded) return {padded};
  // More than 60 bytes, no server message at 60.
  if (n - padded < wire::kHeaderSize) return {padded};  // the next message's first bytes
  if (m[padded] == 0 && m[padded + 1] == 0) return {n};  // zeros go on: padded beyond 60
  if (begins(padded)) return {padded};
  if (begins(fields)) return {fields};
  return {n};
}

bool Waits(const PortEntry& e, uint16_t code) { return e.request_in_flight && e.expected_code == code; }

// Under lib.mutex: the piece was kept with fewer bytes than a header while
// a request of port `index` waited, and that wait has ended since: the
// reply it begins is that request's, given up on.
bool GivenUpWhileHeld(const Library& lib, const Library::HeldPiece& held, int index) {
  if (!held.waits_noted || index < 0 || held.waits_at_hold[index] == 0) return false;
  const PortEntry& e = lib.table.entries[index];
  return !e.request_in_flight || e.request_generation + 1 != held.waits_at_hold[index];
}

bool StillWaited(const Library& lib, const Library::HeldPiece& held) {
  if (held.index < 0 || !held.waited) return false;
  const PortEntry& e = lib.table.entries[held.index];
  return e.request_in_flight && e.request_generation == held.generation && e.expected_code == held.code;
}

// Under lib.mutex: keeps the unfinished last message of a read for the
// connection's next read. `waits`: what waited when its first bytes came
// (they were kept before), else now.
void Hold(Library& lib, Library::HeldPiece& held, const uint8_t* m, size_t n, const uint32_t* waits = nullptr) {
  held.Clear();
  std::memcpy(held.bytes, m, n);
  held.size = n;
  if (n < wire::kHeaderSize) {
    LogLine("message of %zu bytes is shorter than its header: kept for the rest of it", n);
    for (int i = 0; i < kPortTableSize; ++i) {
      const PortEntry& e = lib.table.entries[i];
      held.waits_at_hold[i] = waits ? waits[i] : e.request_in_flight ? e.request_generation + 1 : 0;
    }
    held.waits_noted = true;
    return;
  }
  const uint16_t code = LoadU16(m + wire::kCode);
  if ((code & wire::kReplyFlag) == 0 || code == wire::kPortList || code == wire::kNumClients)
    LogLine("message 0x%04x of %zu bytes unfinished: kept for the rest of it", code, n);
  // A reply that nobody waits for (its request gave up, or a group request
  // went out twice) is kept too, so that its rest reaches the callback with
  // it, never as a message of its own.
  const int index = ReplyEntry(lib, m, n);
  if (index < 0) return;
  held.index = index;
  held.code = LoadU16(m + wire::kCode);
  held.waited = Waits(lib.table.entries[index], held.code);
  held.generation = lib.table.entries[index].request_generation;
}

// Under lib.mutex: after a notice taken at its fields, `n` bytes are kept
// as the padding that a server may still send it (up to `owed` bytes).
void HoldPadding(Library::HeldPiece& held, const uint8_t* m, size_t n, size_t owed) {
  held.Clear();
  std::memcpy(held.bytes, m, n);
  held.size = n;
  held.padding_owed = owed;
  held.padding_any = true;
}

// Under lib.mutex: the `n` bytes after a reply's first 60, too few for a
// header, go to the callback with it and are kept as the first bytes of
// the message that the next read may complete.
void KeepBehindReply(const Library& lib, Library::HeldPiece& held, const uint8_t* m, size_t n,
                     bool waits_as_before = false) {
  const bool noted = held.waits_noted;
  held.Clear();
  std::memcpy(held.bytes, m, n);
  held.size = n;
  held.behind_reply = true;
  // What waited when they came, or as noted when their first ones came.
  if (waits_as_before && noted) {
    held.waits_noted = true;
    return;
  }
  for (int i = 0; i < kPortTableSize; ++i) {
    const PortEntry& e = lib.table.entries[i];
    held.waits_at_hold[i] = e.request_in_flight ? e.request_generation + 1 : 0;
  }
  held.waits_noted = true;
}

constexpr size_t kUndecided = ~size_t(0);

// Under lib.mutex: the `n` bytes at `m` follow a notice taken at its
// fields, which a server may pad by up to `owed` more bytes of any value.
// How many of them are that padding: up to the first zero that ends them,
// or to where the next server message begins (a whole padding first: a
// server that pads, pads to 60 bytes); kUndecided while too few have come
// to tell. A message that begins at once and is whole is never kept.
size_t NoticePadding(const Library& lib, const uint8_t* m, size_t n, size_t owed) {
  const auto begins = [&](size_t at) { return at <= n && BeginsServerMessage(lib, m + at, n - at); };
  // No message begins with a code of 0: zeros are padding; but one zero
  // may be the first byte of a status message's code.
  if (n < 2 && (n == 0 || m[0] == 0)) return kUndecided;
  if (m[0] == 0 && m[1] == 0) {
    size_t zeros = 0;
    while (zeros < owed && zeros < n && m[zeros] == 0) ++zeros;
    if (zeros == owed) return zeros;
    if (zeros == n) return kUndecided;
    if (begins(zeros - 1)) return zeros - 1;
    if (begins(zeros)) return zeros;
    // Bytes not zero after the zeros that begin no message: more of the
    // padding, up to its 60 bytes. Fewer bytes than a header after the
    // zeros: whether the last zero is a status message's first byte, or
    // padding before a message that begins after it, the next read tells.
    // A port list of no records is whole at 22 bytes.
    if (begins(owed)) return owed;
    return n >= owed + wire::kHeaderSize ? owed : kUndecided;
  }
  if (begins(owed)) return owed;
  const bool owed_told = n >= owed + wire::kHeaderSize;
  for (size_t at = 0; at < owed && at + wire::kPortRecordOffset <= n; ++at) {
    if (!begins(at)) continue;
    // Unfinished there, and a message may yet begin at the padding's end.
    if (!owed_told && FirstCut(lib, m + at, n - at).hold) return kUndecided;
    return at;
  }
  if (!owed_told) return kUndecided;
  return owed;  // nothing like a message: its padding, what follows taken as it comes
}

}  // namespace

void GiveUpHeldReply(Library& lib, int index) {
  for (Library::HeldPiece& held : lib.held) {
    if (held.size == 0 || held.index != index || !held.waited || held.given_up) continue;
    LogLine("reply 0x%04x cut short at %zu bytes, its rest not come when its wait ended: it answers nothing",
            held.code, held.size);
    held.given_up = true;
  }
}

void DropHeldPieces(Library& lib) {
  for (Library::HeldPiece& held : lib.held) {
    if (held.size != 0 && !held.behind_reply)
      LogLine("%zu bytes of a message cut short, and the link ended: dropped", held.size);
    held.Clear();
  }
}

bool ConvertStatisticsPush(uint8_t* buffer, size_t* length) {
  const size_t len = *length;
  if (len < kStatsSamples || len > wire::kWorkBuffer) return false;
  const uint32_t selector = LoadU32(buffer + kStatsSelector);
  const uint32_t count = LoadU32(buffer + kStatsCount);
  // Only the samples that the message holds, and only as many as fit the
  // working buffer once each has grown to eight bytes.
  const size_t held = (len - kStatsSamples) / 4;
  const size_t fit = (wire::kWorkBuffer - len) / 4;
  const size_t converted = std::min<size_t>({count, held, fit});
  if (converted < count) {
    LogLine("statistics push announces %u samples, %zu converted", count, converted);
    StoreU32(buffer + kStatsCount, uint32_t(converted));
  }
  uint8_t copy[wire::kWorkBuffer];
  std::memcpy(copy, buffer, kStatsSamples);
  for (size_t i = 0; i < converted; ++i)
    StoreDouble(copy + kStatsSamples + 8 * i, ConvertSample24(LoadU32(buffer + kStatsSamples + 4 * i), selector));
  // Bytes after the samples keep their place behind the doubles.
  const size_t tail_from = kStatsSamples + 4 * converted;
  std::memcpy(copy + kStatsSamples + 8 * converted, buffer + tail_from, len - tail_from);
  *length = len + 4 * converted;
  std::memcpy(buffer, copy, *length);
  return true;
}

int DispatchServerMessage(Library& lib, uint8_t* buffer, size_t* length, Wake* wake) {
  const size_t len = *length;
  // A port list of no records ends with its count, two bytes short of a
  // full header; every other message needs the whole header.
  const bool port_list = len >= wire::kPortRecordOffset && LoadU16(buffer + wire::kCode) == wire::kPortList;
  if (len < wire::kHeaderSize && !port_list) {
    LogLine("message of %zu bytes is shorter than its header: dropped", len);
    return 0;
  }
  const uint16_t code = LoadU16(buffer + wire::kCode);
  const uint16_t card = LoadU16(buffer + wire::kCardType);

  const int family = StatusFamilyOfCard(card);
  if (family >= 0 && lib.family_status[family].last_request_code == code && len >= wire::kPayload + 4)
    lib.family_status[family].status_word = LoadU32(buffer + wire::kPayload);
  if (family >= 0 && len >= wire::kPayload + 4) {
    // The port's own word, for the query about this port's request.
    const int at = FindPortEntry(lib.table, LoadU16(buffer + wire::kChassis), buffer[wire::kSlot], buffer[wire::kPort]);
    if (at >= 0 && lib.port_status[at].family == family && lib.port_status[at].code == code)
      lib.port_status[at].word = LoadU32(buffer + wire::kPayload);
  }

  if (code == wire::kPortList) {
    bool truncated = false;
    const bool taken = ApplyPortList(lib.table, buffer, len, &truncated);
    if (truncated) LogLine("port list: %d of %u ports taken", lib.table.count, LoadU16(buffer + wire::kChassis));
    return taken ? 1 : 0;
  }
  if (!lib.table.ready) return 0;

  switch (code) {
    case wire::kClientRecord: {
      const uint16_t count = LoadU16(buffer + wire::kChassis);
      lib.table.client_id = LoadU16(buffer + wire::kClientId);
      if (count == wire::kNoPortCount) {
        lib.table.count = 0;
        return 0;
      }
      lib.table.count = std::min<int>(count, kPortTableSize);
      return 1;
    }
    case wire::kIgnored80F4:
    case wire::kServerVersion:
    case wire::kIgnored0400:
      return 1;
    case wire::kStatisticsPush:
      if (!ConvertStatisticsPush(buffer, length)) {
        LogLine("statistics push of %zu bytes is too short: dropped", len);
        return 0;
      }
      return 1;
    case wire::kEepromImage:
      StoreEepromImage(buffer, len, card);
      return 1;
    case wire::kNumClients:
      if (len < wire::kPayload + 1) {
        LogLine("client count message of %zu bytes: dropped", len);
        return 0;
      }
      NUM_OF_CLIENT = buffer[wire::kPayload];
      return 1;
    default:
      break;
  }

  if (code == wire::kLockNotice && len < wire::kPayload + 4) {
    LogLine("lock notice of %zu bytes: dropped", len);
    return 0;
  }
  const uint16_t chassis = LoadU16(buffer + wire::kChassis);
  const uint8_t slot = buffer[wire::kSlot], port = buffer[wire::kPort];
  const int index = FindPortEntry(lib.table, chassis, slot, port);
  if (index < 0) {
    if (port != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "Please check (%u, %u, %u) port state!", chassis, slot, port);
      std::printf("%s, cmdid = %d\n", text, code);
      std::fflush(stdout);
    }
    return 1;
  }
  PortEntry& e = lib.table.entries[index];
  wake->index = index;
  wake->generation = e.request_generation;
  wake->listing = e.listing;
  if (code == wire::kTransmitEnd) wake->transmit_end = true;
  if (code == wire::kLockNotice) {
    const uint16_t locked = LoadU16(buffer + wire::kPayload);
    const uint16_t owner = LoadU16(buffer + wire::kPayload + 2);
    if (owner == lib.table.client_id) {
      e.lock_state = locked ? kLockedByUs : kLockFree;
      wake->lock = true;
    } else {
      e.lock_state = locked ? kLockedByOther : kLockFree;
    }
  }
  if (code & wire::kReplyFlag) TellWhoseReply(lib, e, code, LoadU32(buffer + wire::kSequence), wake);
  return 1;
}

namespace {
thread_local int t_dispatch_depth = 0;
}  // namespace

bool InDispatch() { return t_dispatch_depth > 0; }

namespace {
int HandleOneMessage(const uint8_t* bytes, size_t length);
}  // namespace

int HandleReceivedMessage(const uint8_t* bytes, size_t length, int connection) {
  if (!bytes || length == 0) return 0;
  Library& lib = Lib();
  // A callback may close the link or connect anew: the rest of this read
  // came from the link that is gone, and nothing of it is taken.
  const uint64_t link_of_read = LinkGeneration();
  Library::HeldPiece& held = lib.held[connection == kKeepAliveConnection ? 1 : 0];
  if (length > wire::kMaxRead) {
    {
      std::lock_guard lock(lib.mutex);
      lib.last_traffic = Clock::now();
      if (held.size) LogLine("%zu bytes of a message cut short: dropped", held.size);
      held.Clear();
    }
    LogLine("message of %zu bytes is longer than one read: dropped", length);
    return 0;
  }
  // What an earlier read left: completed by this one, taken as it is, or dropped.
  uint8_t joined[kHeldMost + wire::kMaxRead];
  uint8_t whole[kHeldMost];
  size_t whole_size = 0;
  // What waited when the kept first bytes of a header came, where this read
  // is still too short to tell whose they are.
  uint32_t waits_before[kPortTableSize];
  bool waits_carried = false;
  const uint8_t* data = bytes;
  size_t size = length;
  size_t behind_owed = 0;  // the rest of a reply given up on whose first bytes were kept behind another
  {
    std::lock_guard lock(lib.mutex);
    lib.last_traffic = Clock::now();
    if (held.behind_reply) {
      // The first bytes of a header behind a reply, given with it: the
      // message they begin, where this read completes its header and does
      // not begin one of its own; else the reply's own bytes, and gone.
      std::memcpy(joined, held.bytes, held.size);
      std::memcpy(joined + held.size, bytes, length);
      const size_t all = held.size + length;
      const bool begins_here = BeginsServerMessage(lib, bytes, length);
      if (!begins_here && all < wire::kHeaderSize) {
        KeepBehindReply(lib, held, joined, all, true);
        return 0;
      }
      if (!begins_here && BeginsServerMessage(lib, joined, all)) {
        // A reply whose wait ended while its first bytes were kept is given
        // up on: its rest is dropped.
        if (GivenUpWhileHeld(lib, held, ReplyEntry(lib, joined, all))) {
          behind_owed = kReplyFloor - held.size;
        } else {
          data = joined;
          size = all;
        }
      }
      held.Clear();
    } else if (held.padding_any) {
      // A notice was taken at its fields: the padding a server may still
      // send it, then the next message, wherever it begins (NoticePadding).
      std::memcpy(joined, held.bytes, held.size);
      std::memcpy(joined + held.size, bytes, length);
      const size_t all = held.size + length;
      const size_t owed = held.padding_owed;
      const size_t drop = NoticePadding(lib, joined, all, owed);
      if (drop == kUndecided) {
        HoldPadding(held, joined, all, owed);
        return 0;
      }
      if (drop) LogLine("%zu bytes of a notice's padding came after the notice: no message of their own", drop);
      held.Clear();
      data = joined + drop;
      size = all - drop;
      if (size == 0) return 0;
    } else if (held.padding_owed && length >= 2 && bytes[0] == 0 && bytes[1] == 0) {
      // The zeros that pad the message before (no message has the code 0):
      // no message of their own.
      size_t zeros = 0;
      while (zeros < held.padding_owed && zeros < length && bytes[zeros] == 0) ++zeros;
      data = bytes + zeros;
      size = length - zeros;
      if (size == 0) {
        held.padding_owed -= zeros;
        return 0;
      }
    }
    // The first bytes of a header: kept with this read where the two make
    // a server message's header, even if this read's own bytes look like one.
    bool header_joins = false, given_up = false;
    if (held.size && held.size < wire::kHeaderSize) {
      uint8_t head[wire::kHeaderSize];
      const size_t more = std::min(wire::kHeaderSize - held.size, size);
      std::memcpy(head, held.bytes, held.size);
      std::memcpy(head + held.size, data, more);
      header_joins = BeginsServerMessage(lib, head, held.size + more);
      given_up = header_joins && GivenUpWhileHeld(lib, held, ReplyEntry(lib, head, held.size + more));
    }
    // A message whose code fixes its length, short of it: kept with this
    // read where the read holds its rest and what follows that is a
    // server message (or too short to tell).
    bool rest_fits = false;
    if (held.size >= wire::kPortRecordOffset) {
      bool notice = false;
      const size_t fields = (LoadU16(held.bytes) != wire::kStatisticsPush || held.size >= kStatsSamples)
                                ? FieldsEnd(held.bytes, &notice) : 0;
      if (fields > held.size && fields <= kLongestMessage) {
        const size_t rest = fields - held.size;
        rest_fits = size >= rest && (size - rest < wire::kHeaderSize ||
                                     BeginsServerMessage(lib, data + rest, size - rest));
      }
    }
    // The rest of a reply given up on: it answers nothing, and it is no
    // message of its own. Its bytes up to the reply's 60 are dropped over
    // as many reads as bring them, unless a read begins a server message
    // of its own first (the reply was all there was). Behind them, a
    // server message is the next one; fewer bytes than a header may be its
    // first; anything else is the reply's own, a module's longer reply.
    size_t still_owed = 0;
    bool keep_behind = false;
    const auto drop_rest = [&](size_t owed) {
      if (size <= owed) {
        still_owed = owed - size;
        size = 0;
        return;
      }
      data += owed;
      size -= owed;
      if (size < wire::kHeaderSize)
        keep_behind = true;
      else if (!BeginsServerMessage(lib, data, size))
        size = 0;
    };
    if (behind_owed) {
      LogLine("the rest of a reply came after its wait had ended: dropped");
      drop_rest(behind_owed);
    } else if (held.rest_owed) {
      if (BeginsServerMessage(lib, data, size)) {
        LogLine("a message began %zu bytes before the end of a reply given up on: the reply was all there was",
                held.rest_owed);
      } else {
        drop_rest(held.rest_owed);
      }
    } else if (held.size && !header_joins && !rest_fits && BeginsServerMessage(lib, data, size)) {
      // The kept bytes were all there was: taken as they are. A reply so
      // shows that the server's replies may be shorter than 60 bytes.
      const uint16_t code = LoadU16(held.bytes + wire::kCode);
      if (held.size >= wire::kHeaderSize && ((code & wire::kReplyFlag) != 0 || code == wire::kIgnored0400) &&
          code != wire::kPortList && code != wire::kNumClients && code != wire::kClientRecord)
        lib.short_replies = true;
      if (held.size < wire::kPortRecordOffset) {
        LogLine("%zu bytes cut inside a header, then another message: dropped", held.size);
      } else {
        // Whole, whoever waits for it now: the number it carries tells.
        std::memcpy(whole, held.bytes, held.size);
        whole_size = held.size;
      }
    } else if (held.size && ((held.waited && !StillWaited(lib, held)) || given_up)) {
      LogLine("the rest of reply 0x%04x came after its wait had ended: dropped", held.code);
      drop_rest(held.size < kReplyFloor ? kReplyFloor - held.size : 0);
    } else if (held.size) {
      std::memcpy(joined, held.bytes, held.size);
      std::memcpy(joined + held.size, data, size);
      data = joined;
      size += held.size;
      if (held.waits_noted) {
        std::memcpy(waits_before, held.waits_at_hold, sizeof waits_before);
        waits_carried = true;
      }
    }
    held.Clear();  // the padding owed too
    held.rest_owed = still_owed;
    if (keep_behind) {
      // Gone with the reply, unless the next read completes a server
      // message's header with them.
      KeepBehindReply(lib, held, data, size);
      size = 0;
    }
  }
  int passed = 0;
  if (whole_size) passed |= HandleOneMessage(whole, whole_size);
  for (size_t at = 0; at < size;) {
    Cut cut;
    {
      std::lock_guard lock(lib.mutex);
      if (LinkGeneration() != link_of_read) break;
      cut = FirstCut(lib, data + at, size - at);
      if (cut.hold) {
        Hold(lib, held, data + at, size - at, at == 0 && waits_carried ? waits_before : nullptr);
        break;
      }
      if (cut.padding_after) {
        // Taken at once; what follows it in this read decides nothing yet.
        HoldPadding(held, data + at + cut.length, size - at - cut.length, wire::kMinRequest - cut.length);
      } else if (at + cut.length == size && cut.length < wire::kMinRequest) {
        // Taken short of 60 bytes, the read's last: a notice's padding may
        // still come, whatever its bytes; zeros after another message
        // whose code fixes its length.
        bool notice = false;
        const size_t fields = FieldsEnd(data + at, &notice);
        if (NoticeFields(data + at, cut.length) != 0) {
          HoldPadding(held, data, 0, wire::kMinRequest - cut.length);
        } else if (fields != 0 && cut.length == fields) {
          held.padding_owed = wire::kMinRequest - fields;
        }
      } else if (at + cut.length == size && cut.length > kReplyFloor &&
                 cut.length - kReplyFloor < wire::kHeaderSize && IsOpenReply(data + at)) {
        // A reply, the read's last, too few bytes behind its 60 to tell
        // whether they begin a message.
        KeepBehindReply(lib, held, data + at + kReplyFloor, cut.length - kReplyFloor);
      }
    }
    passed |= HandleOneMessage(data + at, cut.length);
    if (cut.padding_after) break;
    at += cut.length;
  }
  return passed;
}

namespace {
int HandleOneMessage(const uint8_t* bytes, size_t length) {
  Library& lib = Lib();
  uint8_t work[wire::kWorkBuffer];
  if (length > sizeof work) {
    LogLine("message of %zu bytes is longer than the working buffer: dropped", length);
    return 0;
  }
  size_t work_length = length;
  Wake wake;
  ZyMessageCallback callback;
  {
    std::lock_guard lock(lib.mutex);
    lib.last_traffic = Clock::now();
    std::memcpy(work, bytes, length);
    if (!DispatchServerMessage(lib, work, &work_length, &wake)) return 0;
    callback = lib.callback;
  }
  // The host sees the message before the waiting call is woken.
  if (callback) {
    ++t_dispatch_depth;
    callback(work, unsigned(work_length));
    --t_dispatch_depth;
  }
  if (wake.index >= 0) {
    {
      std::lock_guard lock(lib.mutex);
      PortEntry& e = lib.table.entries[wake.index];
      if (wake.reply && e.request_generation == wake.generation) e.reply_set = true;
      // A port list while the callback ran may have given the entry to another port.
      if (wake.transmit_end && e.listing == wake.listing) e.transmit_end_set = true;
      if (wake.lock && e.listing == wake.listing) e.lock_set = true;
      lib.changed.notify_all();
    }
    if (wake.reply) WakeReadingCaller();
  }
  KeepAliveAfterMessage();
  return 1;
}
}  // namespace

}  // namespace zy
