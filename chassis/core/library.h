// Shared state of the chassis library and its internal services: the port
// table, the stop state, the sequence counter, the waits and the link.
//
// One mutex guards the state; one condition variable carries every change
// that a wait may be waiting for (reply, transmit end, lock notice, stop,
// link loss). Sends take a separate mutex, so that a wait never blocks the
// I/O thread's sends. A reply wait that reads the command connection itself
// is woken through the link instead (WakeReadingCaller).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "ZyAPI.h"
#include "port_table.h"

namespace zy {

using Clock = std::chrono::steady_clock;

// Families whose status word the dispatcher keeps (by card type).
enum StatusFamily : int {
  kTq761, kTq781, kTq751, kTq731, kTq751L, kTq761L, kTq781L, kTq601, kTq611, kTq621, kTq661, kTq671, kTq681,
  kTq8812, kTq871, kTq881, kTq891, kTq8812L, kTq871L, kTq881L, kTq891L, kYk2Module, kStatusFamilyCount
};
// The family whose status word a message of this card type writes, or -1.
int StatusFamilyOfCard(uint16_t card_type);

// A reply is framed as the library frames its requests: 60 bytes at least.
constexpr size_t kReplyFloor = 60;
// The most of an unfinished message that a connection keeps: one read.
constexpr size_t kHeldMost = 2200;
constexpr int kCommandConnection = 0, kKeepAliveConnection = 1;

struct FamilyStatus {
  // Also read without the mutex, where a joined read is taken apart: a
  // message of this code and family's card type is a status message.
  std::atomic<uint16_t> last_request_code{0};
  uint32_t status_word = 0;
};

struct Library {
  std::mutex mutex;
  std::condition_variable changed;
  PortTable table;
  FamilyStatus family_status[kStatusFamilyCount];
  // The status word of each port, as its status query reads it: set by a
  // status message of the port itself (its family's card type, the code of
  // the last header built for the port), so that a query about one port is
  // never answered by another port of the family.
  struct PortStatus {
    int family = -1;
    uint16_t code = 0;
    uint32_t word = 0;
  };
  PortStatus port_status[kPortTableSize];
  uint32_t sequence = 0;
  bool initialised = false;
  bool stop = false;
  bool link_up = false;
  uint16_t command_port = 0;
  uint16_t keepalive_port = 0;
  ZyMessageCallback callback = nullptr;
  Clock::time_point last_traffic{};
  // What this connection sent and what its replies have shown about their
  // sequence numbers: whose reply a reply is (reply_rule.h).
  ReplyRule reply_rule;
  // Framing across reads, per connection (kCommandConnection,
  // kKeepAliveConnection): the first bytes of a message that the
  // connection delivered unfinished (a header, fields by its code, a reply
  // short of 60 bytes, or what came after a notice taken at its fields,
  // its padding or the next message's first bytes); the connection's
  // next read goes on from them (HandleReceivedMessage).
  struct HeldPiece {
    uint8_t bytes[kHeldMost];
    size_t size = 0;
    int index = -1;  // a reply's entry; -1: not a reply of a listed port
    bool waited = false;  // a request of that entry waited for it
    uint32_t generation = 0;
    uint16_t code = 0;
    bool given_up = false;  // its wait has ended (and that was logged)
    // The message before ended with its fields, short of 60 bytes: up to
    // this many zeros that pad it may begin the next read.
    size_t padding_owed = 0;
    // ... and they may be any bytes: it was a notice, taken at once; the
    // kept bytes are what came of its padding or the next message.
    bool padding_any = false;
    // The kept bytes came behind a reply's first 60, fewer than a header,
    // and reached the callback with it: they are taken again only as the
    // first bytes of a server message whose header the next read completes.
    bool behind_reply = false;
    // Bytes still owed to the first 60 of a reply given up on, none of them
    // kept: the reads that bring them drop them.
    size_t rest_owed = 0;
    // Kept with fewer bytes than a header (whose reply it begins is not told
    // yet): for each entry, 1 + the generation of the request that waited
    // there then, 0 where none did.
    bool waits_noted = false;
    uint32_t waits_at_hold[kPortTableSize] = {};
    // Forgets what is kept. Every read passes here, so the bytes themselves
    // are left as they are: only `size` of them ever count.
    void Clear() {
      size = 0;
      index = -1;
      waited = false;
      generation = 0;
      code = 0;
      given_up = false;
      padding_owed = 0;
      padding_any = false;
      behind_reply = false;
      rest_owed = 0;
      waits_noted = false;
    }
  };
  HeldPiece held[2];
  // This connection's server has shown that its replies may be shorter
  // than 60 bytes (a held reply was followed by the start of another
  // message): from then on a short reply is taken as it comes.
  bool short_replies = false;
};

Library& Lib();

// ZYAPI_TIME_SCALE applied to one of the library's own waits.
Clock::duration Scaled(std::chrono::milliseconds wait);

// Calls the host's pump hook, if one is registered and this thread is not
// already four hook calls deep (the waits inside the fourth do not pump).
void PumpMessages();

// True on the library's I/O thread and inside the host's callback (on
// whichever thread runs it), where no wait may block.
bool OnIoThread();

bool IsStopRequested();

// Family request bookkeeping used by the header builders.
void NoteFamilyRequest(uint16_t card_type, uint16_t code);
uint32_t FamilyStatusWord(int family);
// Under lib.mutex: a header of this family and code is built for the port
// (its status word cleared).
void NotePortRequest(Library& lib, int index, int family, uint16_t code);
uint32_t PortStatusWord(int index);

// ---- sending ------------------------------------------------------------
// Sends one request on the command connection: lengths below 60 go out as
// 60 bytes (taken from `buffer` as far as it reaches, zero beyond), lengths
// above 1,498 are cut to 1,498 (recorded in the command log). 1 sent, 0 not.
int SendFrame(const uint8_t* buffer, size_t buffer_size, uint32_t length);
void SendKeepAlive();
// The keep-alive that answers a passed-on message: sent at once, or, when
// one left less than 100 ms ago, by the I/O thread 100 ms after that one
// (one keep-alive then answers every message of that time).
void KeepAliveAfterMessage();
constexpr auto kKeepAliveSpacing = std::chrono::milliseconds(100);

// ---- waits (all return 0 at once on the I/O thread) ----------------------
// How long a request waits for its turn at its ports (scaled), whatever its
// reply wait: a request that gets no turn in that time fails unsent, and
// one that is sent has its whole reply wait from its send.
constexpr auto kTurnWait = std::chrono::milliseconds(4000);
// Marks the port busy with one request (waiting its turn, at most
// kTurnWait), sets its expected code and clears its reply flag. False on
// stop, link loss, when the turn does not come (TakePortTurns) or when a
// port list takes the port away meanwhile (a wait for the reply ends at
// once when that happens later).
// `lost_sequence`: the wait is for the reply of an earlier request of the
// port that gave up, which carried this number (no new request is sent).
bool BeginPortRequest(int index, uint16_t expected_code, std::optional<uint32_t> lost_sequence = std::nullopt);
// Takes every listed port for one request, under `lock` (of lib.mutex;
// held again on return). A port serves its requests one at a time, in the
// order they asked: this request joins the queue of every listed port at
// once and takes them all together when it stands first at each and none
// has a request in flight. So a request of several ports gets them
// however busily other threads use each one. A request waits for no
// request that waits for its own thread: those of its own thread, and
// those that wait (for a port in flight, or behind another request in a
// queue) directly or through others for a request of its thread, count as
// not ahead, so that a call from inside their wait (the pump hook) goes
// before them; and where a listed port is in flight with a request that
// cannot end before this one (its thread's own, or one whose thread waits
// for this thread), it fails at once. Waits (the pump hook about every
// 10 ms, unlocked) until `deadline`; false on stop, link loss, the
// deadline or such a port, with nothing taken and the queues left.
// Without `refuse_on_stop` ports that are free at once are taken while
// stopped too (a request that goes out whatever the stop state); a stop
// still ends a wait.
bool TakePortTurns(std::unique_lock<std::mutex>& lock, std::span<const int> indices, Clock::time_point deadline,
                   bool refuse_on_stop = true);
// Ends the request begun for the port without waiting (a failed send).
void AbandonPortRequest(int index);
// Waits `seconds` (scaled) for the expected reply: 1 reply, 0 deadline, stop
// or link loss. The port is free for the next request afterwards.
int WaitPortReply(int index, uint8_t seconds);
// 4 s (scaled) wait for the expected reply; a deadline gives 0.
int WaitForReply(int index);
// Expected code, clear reply flag, send, WaitForReply.
int SendAndWait(const uint8_t* buffer, size_t buffer_size, uint32_t length, int index, uint16_t code);

// A request to one port that this client holds: refused (0, no sequence
// number taken) when stopped, not in the table or not locked by this
// client. The header takes the next sequence number; the payload follows
// it. Waits `seconds` for code | 0x8000 and returns 1 when it came.
struct PortRequest {
  uint16_t chassis = 0;
  uint8_t slot = 0;
  uint8_t port = 0;
  uint16_t code = 0;
  uint16_t sub_code = 0;
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;
  uint32_t length = 0;  // handed to SendFrame; 0: header + payload
  uint8_t seconds = 2;
};
int SendPortRequest(const PortRequest& request);

// ---- link (link.cpp) ----------------------------------------------------
int ConnectToServer(const char* host);
void CloseLink();
int32_t FindServer();
// Ends every wait with 0 and clears the ready flag.
void MarkLinkLost();
// True while a link is up (connected and not lost or closed).
bool LinkConnected();
// Moves on with every close and every new link: what was read or sent under
// one number belongs to a link that is gone once it has moved.
uint64_t LinkGeneration();
// A new connection: nothing known yet about its numbers (under lib.mutex).
void ForgetSequenceEvidence(Library& lib);
// Under lib.mutex: a request with this number goes out for `reply_code`
// from `members` ports at `address` (a port, or ReplyBook::kGroupAddress |
// group id).
void NoteSentRequest(Library& lib, uint32_t number, uint32_t address, uint16_t reply_code, int members);

// A call that waits for its reply reads the command connection itself,
// taken before its request goes out, so that the reply wakes only the
// caller. One reader at a time; messages that arrive while no caller reads
// are read by the I/O thread.
struct LinkDescriptors;
struct CommandReading {
  int command_fd = -1;
  int epoll_fd = -1;  // the command connection and wake_fd
  int wake_fd = -1;   // set by WakeReadingCaller
  // Keeps the descriptors open while this caller reads, even when the link
  // is closed meanwhile from a callback.
  std::shared_ptr<LinkDescriptors> descriptors;
  explicit operator bool() const { return command_fd >= 0; }
};
// Empty when the I/O thread or another caller reads now, or with no link.
CommandReading TakeCommandReading();
// Hands the reading back to the I/O thread (unless this thread no longer
// reads: its link was closed) and empties `reading`, whose hold on the
// descriptors ends before a close that waits for it goes on.
void ReleaseCommandReading(CommandReading& reading);
enum class CallerRead { kRead, kNothing, kEnded };
// Waits until `until` for data (or a wake-up) and dispatches what waits, one
// read each, as the I/O thread would. kEnded: the connection gave out; the
// caller lets go and leaves the report to the I/O thread.
CallerRead ReadCommandAsCaller(const CommandReading& reading, Clock::time_point until);
// Wakes the caller that reads (unless it is this thread): a stop, a link
// loss or a reply that another thread read.
void WakeReadingCaller();
// Makes the I/O thread look at the keep-alive timing again.
void WakeIoThread();

// ---- receive (dispatch.cpp) ---------------------------------------------
struct Wake {
  int index = -1;
  uint32_t generation = 0;
  uint32_t listing = 0;  // the entry's PortEntry::listing: its port left when it changed
  bool reply = false;
  bool transmit_end = false;
  bool lock = false;
};
// One read's bytes from a connection: 1 when a message was passed on to
// the callback, 0 when none was (dropped, or a piece kept for the rest
// that the connection's next read brings).
int HandleReceivedMessage(const uint8_t* bytes, size_t length, int connection = kCommandConnection);
// Under lib.mutex: the port's request has stopped waiting: a piece kept for
// its reply answers nothing now (logged); it stays until the next read
// shows whether the rest follows.
void GiveUpHeldReply(Library& lib, int index);
// Under lib.mutex: every kept piece is dropped (logged): the link ended.
void DropHeldPieces(Library& lib);
// True while this thread runs the host's callback.
bool InDispatch();
// Under the library mutex. 1 pass on, 0 drop; `*length` may grow (at most
// 3,500). The events to set after the callback go into `*wake`.
int DispatchServerMessage(Library& lib, uint8_t* buffer, size_t* length, Wake* wake);
// Rewrites a statistics push in place (samples to big-endian doubles).
// Returns false when the push is too short to hold its fields.
bool ConvertStatisticsPush(uint8_t* buffer, size_t* length);

// Diagnostics of the library on stderr.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test access: reset to the state of a freshly loaded library.
void ResetLibraryForTest();
// Test access: how many requests wait for their turn at the entry.
size_t TurnsWaitingForTest(int index);
// Test access: `seam` runs inside Zy_SYS_TerminateProcess once the link is
// closed and before the poll thread is ended, so that a test can put a call
// into that window every time; nullptr: nothing runs there.
void SetTerminateSeamForTest(void (*seam)());
// Test access: `seam` runs on a caller that has just handed the reading of
// the command connection back, once the closer waiting for that may go on.
void SetReadingReleaseSeamForTest(void (*seam)());

}  // namespace zy
