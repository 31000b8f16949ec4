#include "library.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "command_log.h"
#include "dhcp_poll.h"
#include "wire.h"

extern "C" {
ZYAPI_EXPORT int32_t NUM_OF_CLIENT = 0;
#define ZYAPI_DEFINE_EEPROM(model, size) ZYAPI_EXPORT unsigned char model##_eeprom_93c56[size];
ZYAPI_EEPROM_IMAGES(ZYAPI_DEFINE_EEPROM)
#undef ZYAPI_DEFINE_EEPROM
}

namespace zy {

namespace {
std::atomic<Zy_PumpHook> g_pump_hook{nullptr};
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// A hook that calls the library pumps again from the waits it makes: that
// goes only this many hook calls deep on one thread (the waits inside the
// deepest one do not pump), so that a hook that waits in every pump cannot
// nest without end.
constexpr int kMaxNestedPumps = 4;
thread_local int t_pump_depth = 0;

// The hook to call from a wait now: none when none is registered or this
// thread is already kMaxNestedPumps deep in it.
Zy_PumpHook HookToRun() {
  return t_pump_depth < kMaxNestedPumps ? g_pump_hook.load(std::memory_order_acquire) : nullptr;
}
void RunHook(Zy_PumpHook hook) {
  struct Depth {
    Depth() { ++t_pump_depth; }
    ~Depth() { --t_pump_depth; }
  } depth;
  hook();
}

// A request waiting for its turn at its ports (under lib.mutex), seen by
// the other waiting requests: what it waits for is what they must not wait
// for when it waits for their thread.
struct TurnWait {
  std::thread::id thread;
  uint64_t ticket;
  std::span<const int> indices;
  bool pumping = false;  // its thread runs the pump hook: it waits for nothing meanwhile
};
// This thread's wait for a turn while it waits (not while its hook runs).
thread_local TurnWait* t_turn_wait = nullptr;

enum class WaitEnd { kCondition, kStopped, kLinkLost, kDeadline };

// Waits under `lock` until `condition` holds, the stop state is set, the
// link is lost (when asked) or the deadline passes; the pump hook runs
// about every 10 ms, without the lock.
template <class Condition>
WaitEnd WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Condition condition,
                  bool end_on_link_loss) {
  Library& lib = Lib();
  auto next_pump = Clock::now() + kPumpInterval;
  for (;;) {
    if (lib.stop) return WaitEnd::kStopped;
    if (condition()) return WaitEnd::kCondition;
    if (end_on_link_loss && !lib.link_up) return WaitEnd::kLinkLost;
    auto now = Clock::now();
    if (now >= deadline) return WaitEnd::kDeadline;
    lib.changed.wait_until(lock, std::min(deadline, next_pump));
    if (Clock::now() >= next_pump) {
      if (auto hook = HookToRun()) {
        // A wait for a turn waits for nothing while its hook runs.
        TurnWait* turn = std::exchange(t_turn_wait, nullptr);
        if (turn) turn->pumping = true;
        lock.unlock();
        RunHook(hook);
        lock.lock();
        if (turn) turn->pumping = false;
        t_turn_wait = turn;
      }
      next_pump = Clock::now() + kPumpInterval;
    }
  }
}

bool ValidIndex(int index) { return index >= 0 && index < kPortTableSize; }

// One request waiting for its turn at a port (under lib.mutex). A request
// of several ports has one ticket in each of their queues.
struct Turn {
  uint64_t ticket;
  std::thread::id thread;
};
struct PortQueues {
  std::vector<Turn> waiting[kPortTableSize];  // oldest first
  uint64_t next_ticket = 1;
  std::vector<TurnWait*> waits;  // every request that waits for its turn now
  // Of them, those made from inside the pump hook: without one, no request
  // can wait for a thread that waits for it.
  int waits_in_hook = 0;
};
PortQueues& Queues() {
  static PortQueues* queues = new PortQueues;  // like Lib(): never destroyed
  return *queues;
}

// True when the request that `from` waits for now (its turn) waits for
// `target`, directly or through other waiting requests: for a port that a
// request of `target` has in flight, or (unless `in_flight_only`) behind a
// request of `target` in a port's queue. A thread that runs its pump hook,
// or waits for a reply, waits for no thread.
bool WaitsFor(const Library& lib, const PortQueues& queues, std::thread::id from, std::thread::id target,
              bool in_flight_only) {
  std::vector<std::thread::id> seen{from}, todo{from};
  while (!todo.empty()) {
    const std::thread::id x = todo.back();
    todo.pop_back();
    const auto w = std::find_if(queues.waits.begin(), queues.waits.end(),
                                [&](const TurnWait* t) { return t->thread == x && !t->pumping; });
    if (w == queues.waits.end()) continue;
    auto follow = [&](std::thread::id y) {
      if (y == target) return true;
      if (y != x && std::find(seen.begin(), seen.end(), y) == seen.end()) {
        seen.push_back(y);
        todo.push_back(y);
      }
      return false;
    };
    for (int i : (*w)->indices) {
      const PortEntry& e = lib.table.entries[i];
      if (e.request_in_flight && follow(e.turn_holder)) return true;
      if (in_flight_only) continue;
      for (const Turn& t : queues.waiting[i]) {
        if (t.ticket == (*w)->ticket) break;
        if (t.thread != x && follow(t.thread)) return true;
      }
    }
  }
  return false;
}

enum class TurnState { kTaken, kWaiting, kNever };

// Whether the request `ticket` of this thread may take its ports now. A
// port serves one request at a time, in the order they asked, except that
// a request goes before those that wait for its own thread (its thread's
// own, and those that wait, directly or through others, for a request of
// its thread): they cannot go on before it does. kNever: a port is in flight
// with a request that cannot end before this one does (its thread's own,
// or one whose thread waits for this thread's), that port in `*held`.
TurnState TurnOf(const Library& lib, const PortQueues& queues, std::span<const int> indices, uint64_t ticket,
                 int* held) {
  const auto self = std::this_thread::get_id();
  const bool cycles_possible = queues.waits_in_hook > 0 || t_pump_depth > 0;
  bool free = true;
  for (int i : indices) {
    const PortEntry& e = lib.table.entries[i];
    if (e.request_in_flight) {
      if (e.turn_holder == self || (cycles_possible && WaitsFor(lib, queues, e.turn_holder, self, true))) {
        *held = i;
        return TurnState::kNever;
      }
      free = false;
    }
    for (const Turn& t : queues.waiting[i]) {
      if (t.ticket == ticket) break;
      if (!free) break;
      if (t.thread == self || (cycles_possible && WaitsFor(lib, queues, t.thread, self, false))) continue;
      free = false;
    }
  }
  return free ? TurnState::kTaken : TurnState::kWaiting;
}

void LeaveQueue(std::vector<Turn>& queue, uint64_t ticket) {
  queue.erase(std::remove_if(queue.begin(), queue.end(), [&](const Turn& t) { return t.ticket == ticket; }),
              queue.end());
}

// The reply wait of this thread: begun (BeginPortRequest) and its request
// not yet sent; once sent, its reading of the command connection.
struct ReplyWaitOfThread {
  bool begun = false;
  int index = -1;
  CommandReading reading;
};
thread_local ReplyWaitOfThread t_reply_wait;

void EndReplyWaitOfThread() {
  if (t_reply_wait.reading) ReleaseCommandReading(t_reply_wait.reading);
  t_reply_wait = {};
}

// Waits for the port's reply. While this thread reads the command connection
// it sleeps in its epoll set and dispatches what comes; otherwise (the I/O
// thread or another caller reads) it sleeps on the condition variable and
// takes the reading over when it is free. The reading is handed back
// around the pump hook, so that what the hook runs finds the link as usual.
int WaitReply(int index, Clock::duration wait) {
  if (OnIoThread()) return 0;
  if (!ValidIndex(index)) {
    EndReplyWaitOfThread();
    return 0;
  }
  t_reply_wait.begun = false;
  Library& lib = Lib();
  const auto deadline = Clock::now() + wait;
  auto next_pump = Clock::now() + kPumpInterval;
  CommandReading& reading = t_reply_wait.reading;
  // A request sent on a link that a callback or the pump hook replaced meanwhile is not answered.
  const uint64_t link_of_request = LinkGeneration();
  bool may_read = true, tried = false, port_left = false;
  WaitEnd end;
  std::unique_lock lock(lib.mutex);
  PortEntry& e = lib.table.entries[index];
  // Its port may leave the list meanwhile: then no reply is to come here.
  const uint32_t listing = e.listing;
  for (;;) {
    if (lib.stop) {
      end = WaitEnd::kStopped;
      break;
    }
    if (e.listing != listing) {
      end = WaitEnd::kDeadline;
      port_left = true;
      break;
    }
    if (e.reply_set) {
      end = WaitEnd::kCondition;
      break;
    }
    if (!lib.link_up || LinkGeneration() != link_of_request) {
      end = WaitEnd::kLinkLost;
      break;
    }
    if (Clock::now() >= deadline) {
      end = WaitEnd::kDeadline;
      break;
    }
    const auto until = std::min(deadline, next_pump);
    if (reading) {
      lock.unlock();
      if (ReadCommandAsCaller(reading, until) == CallerRead::kEnded) {
        ReleaseCommandReading(reading);
        may_read = false;
      }
      lock.lock();
    } else if (may_read && !tried) {
      lock.unlock();
      reading = TakeCommandReading();
      lock.lock();
      tried = true;
      continue;
    } else {
      lib.changed.wait_until(lock, until);
      tried = false;
    }
    if (Clock::now() >= next_pump) {
      if (auto hook = HookToRun()) {
        lock.unlock();
        if (reading) ReleaseCommandReading(reading);
        RunHook(hook);
        lock.lock();
      }
      next_pump = Clock::now() + kPumpInterval;
    }
  }
  // A reply that came cut short and was never completed answers nothing.
  if (end != WaitEnd::kCondition) GiveUpHeldReply(lib, index);
  // Each wait is one call to the rule (a resend waits again).
  lib.reply_rule.Ended(e.refusals, end == WaitEnd::kCondition                  ? CallEnd::kAnswered
                                   : end == WaitEnd::kDeadline && !port_left ? CallEnd::kNoReply
                                                                             : CallEnd::kOther);
  e.refusals = {};
  e.request_in_flight = false;
  e.sequence_known = false;
  if (end != WaitEnd::kStopped) {
    e.expected_code = 0;
    e.reply_set = false;
  }
  lib.changed.notify_all();
  lock.unlock();
  EndReplyWaitOfThread();
  return end == WaitEnd::kCondition ? 1 : 0;
}
}  // namespace

// How long the book knows a request: fifteen times the longest wait of one
// request (4 s), where a reply that has not come is taken as lost.
constexpr auto kRecordLife = std::chrono::milliseconds(60000);

void ForgetSequenceEvidence(Library& lib) {
  const auto life = std::chrono::duration_cast<std::chrono::milliseconds>(Scaled(kRecordLife)).count();
  lib.reply_rule.Reset(BookMilliseconds(), uint32_t(std::max<long long>(life, 1)));
}

void NoteSentRequest(Library& lib, uint32_t number, uint32_t address, uint16_t reply_code, int members) {
  lib.reply_rule.book().NoteSent(number, address, reply_code, members, BookMilliseconds());
}

Library& Lib() {
  // Never destroyed: the I/O thread may still use it while statics go.
  static Library* library = new Library;
  return *library;
}

Clock::duration Scaled(std::chrono::milliseconds wait) {
  static const double scale = [] {
    const char* text = std::getenv("ZYAPI_TIME_SCALE");
    char* end = nullptr;
    const double value = text ? std::strtod(text, &end) : 1.0;
    return (text && end != text && value > 0 && value <= 1000) ? value : 1.0;
  }();
  return std::chrono::duration_cast<Clock::duration>(wait * scale);
}

void PumpMessages() {
  if (auto hook = HookToRun()) RunHook(hook);
}

void LogLine(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fprintf(stderr, "ZyAPI: %s\n", text);
}

bool IsStopRequested() {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  return lib.stop;
}

int StatusFamilyOfCard(uint16_t card) {
  switch (card) {
    case 52: return kTq761;
    case 53: return kTq781;
    case 54: return kTq751;
    case 55: return kTq731;
    case 57: return kTq751L;
    case 58: return kTq761L;
    case 59: return kTq781L;
    case 60: return kTq601;
    case 61: return kTq611;
    case 62: return kTq621;
    case 66: return kTq661;
    case 67: return kTq671;
    case 68: return kTq681;
    case 84: return kTq8812;
    case 87: return kTq871;
    case 88: return kTq881;
    case 89: return kTq891;
    case 100: return kTq8812L;
    case 101: return kTq871L;
    case 102: return kTq881L;
    case 103: return kTq891L;
    case 0x2661: case 0x2671: case 0x2681: case 0x2731: case 0x2735:
    case 0x2751: case 0x2761: case 0x2781: case 0x2891:
      return kYk2Module;
    default: return -1;
  }
}

void NoteFamilyRequest(uint16_t card_type, uint16_t code) {
  const int family = StatusFamilyOfCard(card_type);
  if (family < 0) return;
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  lib.family_status[family].last_request_code = code;
  lib.family_status[family].status_word = 0;
}

uint32_t FamilyStatusWord(int family) {
  if (family < 0 || family >= kStatusFamilyCount) return 0;
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  return lib.family_status[family].status_word;
}

void NotePortRequest(Library& lib, int index, int family, uint16_t code) {
  if (!ValidIndex(index)) return;
  lib.port_status[index] = {family, code, 0};
}

uint32_t PortStatusWord(int index) {
  if (!ValidIndex(index)) return 0;
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  return lib.port_status[index].word;
}

bool SendOnLink(bool keepalive_connection, const uint8_t* bytes, size_t size);

namespace {
// Under lib.mutex: the book's record of a request that goes out now, by its
// header. A group request (addressed to no port) is owed a reply by the
// ports that wait for its number.
void RecordRequest(Library& lib, const uint8_t* header) {
  const uint32_t number = LoadU32(header + wire::kSequence);
  const uint16_t chassis = LoadU16(header + wire::kChassis);
  const uint8_t slot = header[wire::kSlot], port = header[wire::kPort];
  uint16_t reply_code = uint16_t(LoadU16(header + wire::kCode) | wire::kReplyFlag);
  if (chassis == 0xFFFF && slot == 0xFF && port == 0xFF) {
    int members = 0;
    uint8_t group = 0;
    for (const PortEntry& e : lib.table.entries) {
      if (!e.in_use || !e.request_in_flight || !e.sequence_known || e.sequence != number || e.expected_code == 0)
        continue;
      ++members;
      group = e.group_id;
      reply_code = e.expected_code;
    }
    if (members) {
      NoteSentRequest(lib, number, ReplyBook::kGroupAddress | group, reply_code, members);
      return;
    }
  }
  NoteSentRequest(lib, number, PortAddressKey(chassis, slot, port), reply_code, 1);
}

// SendFrame; `record`: the request goes into the book (not one that the
// host built, Zy_SYS_GenPkt).
int SendRequest(const uint8_t* buffer, size_t buffer_size, uint32_t length, bool record) {
  if (!buffer) return 0;
  uint8_t staging[wire::kMinRequest] = {};
  const uint8_t* out = buffer;
  size_t size = length;
  if (length < wire::kMinRequest) {
    // Never read past what the caller handed over: the rest stays zero.
    std::memcpy(staging, buffer, std::min(buffer_size, wire::kMinRequest));
    out = staging;
    size = wire::kMinRequest;
  } else if (length > wire::kMaxRequest) {
    size = wire::kMaxRequest;
    const uint16_t code = buffer_size >= wire::kHeaderSize ? LoadU16(buffer + wire::kCode) : 0;
    const uint16_t card = buffer_size >= wire::kHeaderSize ? LoadU16(buffer + wire::kCardType) : 0;
    AppendCommandLog(card, code, "Request Cut To 1498 Bytes");
    LogLine("request 0x%04x of %u bytes cut to 1498 bytes", code, length);
  }
  // The caller that will wait for this request's reply reads it itself:
  // taken before the request goes out, so that the reply wakes no other thread.
  // A failed send lets go only of a reading taken here: a send from the
  // host's callback runs inside an outer caller's wait, whose reading it is.
  bool took_reading = false;
  const bool waits = t_reply_wait.begun;
  t_reply_wait.begun = false;
  // Known before the request goes out, so that its reply finds it.
  if (waits && ValidIndex(t_reply_wait.index) && buffer_size >= wire::kSequence + 4) {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    PortEntry& e = lib.table.entries[t_reply_wait.index];
    e.sequence = LoadU32(buffer + wire::kSequence);
    e.sequence_known = true;
    if (record) NoteSentRequest(lib, e.sequence, PortAddressKey(e.chassis, e.slot, e.port), e.expected_code, 1);
  } else if (record && buffer_size >= wire::kHeaderSize) {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    RecordRequest(lib, buffer);
  }
  if (waits) {
    t_reply_wait.reading = TakeCommandReading();
    took_reading = bool(t_reply_wait.reading);
  }
  if (!SendOnLink(false, out, size)) {
    if (took_reading) ReleaseCommandReading(t_reply_wait.reading);
    return 0;
  }
  return 1;
}
}  // namespace

int SendFrame(const uint8_t* buffer, size_t buffer_size, uint32_t length) {
  return SendRequest(buffer, buffer_size, length, true);
}

bool TakePortTurns(std::unique_lock<std::mutex>& lock, std::span<const int> indices, Clock::time_point deadline,
                   bool refuse_on_stop) {
  if (!std::all_of(indices.begin(), indices.end(), ValidIndex)) return false;
  Library& lib = Lib();
  PortQueues& queues = Queues();
  const uint64_t ticket = queues.next_ticket++;
  const auto self = std::this_thread::get_id();
  for (int i : indices) queues.waiting[i].push_back({ticket, self});
  int held = -1;
  TurnState state = TurnOf(lib, queues, indices, ticket, &held);
  WaitEnd end;
  if (state == TurnState::kNever) {
    end = WaitEnd::kDeadline;
  } else if (state == TurnState::kTaken && (!refuse_on_stop || !lib.stop) && lib.link_up) {
    end = WaitEnd::kCondition;
  } else {
    // Seen by the other waiting requests while this one waits.
    TurnWait wait{self, ticket, indices};
    const bool in_hook = t_pump_depth > 0;
    queues.waits.push_back(&wait);
    queues.waits_in_hook += in_hook;
    TurnWait* outer = std::exchange(t_turn_wait, &wait);
    end = WaitUntil(lock, deadline, [&] {
      state = TurnOf(lib, queues, indices, ticket, &held);
      return state != TurnState::kWaiting;
    }, true);
    if (end == WaitEnd::kCondition && state == TurnState::kNever) end = WaitEnd::kDeadline;
    t_turn_wait = outer;
    queues.waits_in_hook -= in_hook;
    queues.waits.erase(std::find(queues.waits.begin(), queues.waits.end(), &wait));
  }
  if (state == TurnState::kNever) {
    // It would wait for a request that cannot end before it does: the pump
    // hook runs inside that request's wait, or inside the wait of a request
    // that waits for this thread.
    const PortEntry& e = lib.table.entries[held];
    LogLine("request not sent: the request in flight at port %u/%u/%u cannot end before this call's own thread "
            "goes on", e.chassis, e.slot, e.port);
  }
  for (int i : indices) {
    LeaveQueue(queues.waiting[i], ticket);
    if (end == WaitEnd::kCondition) {
      lib.table.entries[i].request_in_flight = true;
      lib.table.entries[i].turn_holder = self;
    }
  }
  // Requests behind this one may stand first now.
  if (end != WaitEnd::kCondition) lib.changed.notify_all();
  return end == WaitEnd::kCondition;
}

bool BeginPortRequest(int index, uint16_t expected_code, std::optional<uint32_t> lost_sequence) {
  if (OnIoThread() || !ValidIndex(index)) return false;
  EndReplyWaitOfThread();
  Library& lib = Lib();
  std::unique_lock lock(lib.mutex);
  PortEntry& e = lib.table.entries[index];
  const uint32_t listing = e.listing;
  if (!TakePortTurns(lock, std::span<const int>(&index, 1), Clock::now() + Scaled(kTurnWait))) return false;
  if (e.listing != listing) {
    // Its port left the list while it waited for its turn: it goes unsent.
    e.request_in_flight = false;
    lib.changed.notify_all();
    return false;
  }
  ++e.request_generation;
  e.expected_code = expected_code;
  e.reply_set = false;
  e.sequence_known = lost_sequence.has_value();
  e.sequence = lost_sequence.value_or(0);
  e.refusals = {};
  t_reply_wait.begun = true;
  t_reply_wait.index = index;
  return true;
}

void AbandonPortRequest(int index) {
  if (!OnIoThread()) EndReplyWaitOfThread();
  if (!ValidIndex(index)) return;
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  PortEntry& e = lib.table.entries[index];
  e.request_in_flight = false;
  e.expected_code = 0;
  e.reply_set = false;
  e.sequence_known = false;
  lib.changed.notify_all();
}

int WaitPortReply(int index, uint8_t seconds) {
  return WaitReply(index, Scaled(std::chrono::milliseconds(1000 * seconds)));
}

int WaitForReply(int index) { return WaitReply(index, Scaled(std::chrono::milliseconds(4000))); }

int SendAndWait(const uint8_t* buffer, size_t buffer_size, uint32_t length, int index, uint16_t code) {
  if (!BeginPortRequest(index, code)) return 0;
  if (!SendFrame(buffer, buffer_size, length)) {
    AbandonPortRequest(index);
    return 0;
  }
  return WaitForReply(index);
}

int SendPortRequest(const PortRequest& request) {
  if (OnIoThread()) return 0;
  Library& lib = Lib();
  int index;
  {
    std::lock_guard lock(lib.mutex);
    if (lib.stop) return 0;
    index = FindPortEntry(lib.table, request.chassis, request.slot, request.port);
    if (index < 0 || lib.table.entries[index].lock_state != kLockedByUs) return 0;
  }
  const uint16_t reply = uint16_t(request.code | wire::kReplyFlag);
  if (!BeginPortRequest(index, reply)) return 0;
  const size_t used = wire::kHeaderSize + request.payload_size;
  std::vector<uint8_t> buffer(std::max(used, wire::kMinRequest), 0);
  {
    std::unique_lock lock(lib.mutex);
    PortEntry& e = lib.table.entries[index];
    // A port list while it waited its turn may have taken the port away.
    if (lib.stop || !e.in_use || e.lock_state != kLockedByUs ||
        FindPortEntry(lib.table, request.chassis, request.slot, request.port) != index) {
      lock.unlock();
      AbandonPortRequest(index);
      return 0;
    }
    RequestHeader header;
    header.code = request.code;
    header.sequence = lib.sequence++;
    header.card_type = e.card_type;
    header.sub_code = request.sub_code;
    header.chassis = request.chassis;
    header.slot = request.slot;
    header.port = request.port;
    WriteHeader(buffer.data(), header);
    if (request.code == wire::kStartTxPkt) e.transmit_end_set = false;
  }
  if (request.payload_size) std::memcpy(buffer.data() + wire::kHeaderSize, request.payload, request.payload_size);
  const uint32_t length = request.length ? request.length : uint32_t(used);
  if (!SendFrame(buffer.data(), buffer.size(), length)) {
    AbandonPortRequest(index);
    return 0;
  }
  return WaitPortReply(index, request.seconds);
}

size_t TurnsWaitingForTest(int index) {
  if (!ValidIndex(index)) return 0;
  std::lock_guard lock(Lib().mutex);
  return Queues().waiting[index].size();
}

void ResetLibraryForTest() {
  CloseLink();
  SuspendDhcpPoll();
  InitDhcpServer();
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  lib.table = PortTable{};
  for (auto& f : lib.family_status) {
    f.last_request_code = 0;
    f.status_word = 0;
  }
  for (auto& p : lib.port_status) p = {};
  lib.sequence = 0;
  lib.initialised = false;
  lib.stop = false;
  lib.link_up = false;
  lib.command_port = lib.keepalive_port = 0;
  lib.callback = nullptr;
  ForgetSequenceEvidence(lib);
  for (Library::HeldPiece& held : lib.held) held = {};
  lib.short_replies = false;
  NUM_OF_CLIENT = 0;
}

}  // namespace zy

using namespace zy;

extern "C" {

ZYAPI_EXPORT int Zy_SYS_Init(ZyMessageCallback callback, unsigned char) {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  ClearPortTable(lib.table);
  NUM_OF_CLIENT = 0;
  lib.sequence = 0;
  lib.stop = false;
  lib.callback = callback;
  lib.command_port = 4000;
  lib.keepalive_port = 4001;
  lib.initialised = true;
  lib.changed.notify_all();
  InitDhcpServer();
  return 1;
}

ZYAPI_EXPORT int Zy_SYS_Init_API(void) {
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.stop = false;
  }
  ResumeDhcpPoll();
  SendKeepAlive();
  return 1;
}

ZYAPI_EXPORT int Zy_SYS_StopProcess(void) {
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.stop = true;
    lib.changed.notify_all();
  }
  WakeReadingCaller();
  return 1;
}

ZYAPI_EXPORT int Zy_SYS_Sleep(int milliseconds) {
  if (OnIoThread()) return 0;
  const auto start = Clock::now();
  const auto due = start + std::chrono::milliseconds(std::max(milliseconds, 0));
  Library& lib = Lib();
  std::unique_lock lock(lib.mutex);
  if (WaitUntil(lock, due, [] { return false; }, false) == WaitEnd::kStopped) return 1;
  const auto due_ms = std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count();
  return int((uint32_t(due_ms) & 0x7FFFFFFCu) | 2u);
}

ZYAPI_EXPORT int Zy_SYS_GenPkt(const unsigned char* request, uint32_t length) {
  if (!request || IsStopRequested()) return 0;
  // Nobody waits for the reply of a request sent so: where it addresses a
  // port, its number is that of a reply no waiting request of the port
  // takes. The host chose the number: it is kept apart from the library's.
  if (length >= wire::kHeaderSize && (LoadU16(request + wire::kCode) & wire::kReplyFlag) == 0) {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.reply_rule.book().NoteUnwaited(LoadU32(request + wire::kSequence),
                            PortAddressKey(LoadU16(request + wire::kChassis), request[wire::kSlot], request[wire::kPort]),
                            uint16_t(LoadU16(request + wire::kCode) | wire::kReplyFlag), BookMilliseconds());
  }
  return SendRequest(request, length, length, false);
}

ZYAPI_EXPORT int Zy_SYS_SaveDebugErrLog(void) { return WriteCommandLog("DebugLog.txt") ? 1 : 0; }

ZYAPI_EXPORT int Zy_SYS_SaveAndClearDebugLog(void) { return 1; }

ZYAPI_EXPORT void Zy_SYS_SetPumpHook(Zy_PumpHook hook) { g_pump_hook.store(hook, std::memory_order_release); }

}  // extern "C"
