// The command engine that every traffic-module family runs on: the header
// builder, the send step with its reply wait and the status query, written
// once and instantiated per family through its traits (family_traits.h).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "ZyAPI.h"
#include "command_log.h"
#include "entry_waits.h"
#include "library.h"
#include "wire.h"

namespace zy::fam {

// How a family waits and what it does after a lost reply.
enum class Template {
  kOld,              // shared wait, status queries, no command log
  kNew,              // own wait with command log, status queries
  kNewWithoutQuery,  // own wait with command log, never a status query
};

// The sub-code that makes a request a status query about the last one.
constexpr uint16_t kStatusQuerySubCode = 128;

// Operations whose lost reply is followed by status queries in some families.
enum QueriedOp : uint32_t { kQueryAddEntry = 1, kQueryStartTx = 2, kQueryStartImix = 4 };

// One block per family. The retry flag is the one of the family's last
// operation (each call also carries its own value, so that a call on
// another thread cannot change what a running send step does); the
// last-command fields are guarded by the library mutex.
struct FamilyState {
  std::atomic<uint8_t> retry_flag{0};
  uint16_t last_chassis = 0;
  uint8_t last_slot = 0;
  uint8_t last_port = 0;
  uint16_t last_code = 0;
  uint32_t lost_sequence = 0;
};

struct PortAddress {
  uint16_t chassis;
  uint8_t slot;
  uint8_t port;
};
inline PortAddress At(uint32_t chassis, uint32_t slot, uint32_t port) {
  return {uint16_t(chassis), uint8_t(slot), uint8_t(port)};
}

// Writes the header of a request to the port at `at` with the next sequence
// number; the caller holds lib.mutex.
inline void WritePortHeader(uint8_t* request, Library& lib, uint16_t code, uint16_t card_type, uint16_t sub_code,
                            PortAddress at) {
  RequestHeader header;
  header.code = code;
  header.sequence = lib.sequence++;
  header.card_type = card_type;
  header.sub_code = sub_code;
  header.group_id = 0;
  header.chassis = at.chassis;
  header.slot = at.slot;
  header.port = at.port;
  WriteHeader(request, header);
}

// A zero-filled request buffer of at least the 60 bytes that go on the wire.
inline std::vector<uint8_t> RequestBuffer(size_t length) {
  return std::vector<uint8_t>(std::max(length, wire::kMinRequest), 0);
}

// A family whose traits set kGenericCard drives a port of any card type,
// takes the header's card type from the port table and records a missing
// port with card type 0 (TqModule).
template <class T>
constexpr bool IsGenericFamily() {
  if constexpr (requires { T::kGenericCard; })
    return T::kGenericCard;
  else
    return false;
}
// A family that serves any module (kCardFromEntry, Yk2Module; and every
// generic family) skips the card-type test and puts the entry's card type
// into its headers.
template <class T>
constexpr bool TakesEntryCard() {
  if constexpr (requires { T::kCardFromEntry; })
    return T::kCardFromEntry || IsGenericFamily<T>();
  else
    return IsGenericFamily<T>();
}

template <class T>
struct Engine {
  static inline FamilyState state;

  static constexpr bool kLogs = T::kTemplate != Template::kOld;
  static constexpr bool kGeneric = IsGenericFamily<T>();
  static constexpr bool kEntryCard = TakesEntryCard<T>();

  static bool AcceptsCard(uint16_t card) { return kEntryCard || card == T::kCardType; }
  static uint16_t HeaderCard(const PortEntry& e) { return kEntryCard ? e.card_type : uint16_t(T::kCardType); }
  // The card type the family's requests and records carry for the port.
  static uint16_t CardOf(int index) {
    if constexpr (!kGeneric) {
      return T::kCardType;
    } else {
      std::lock_guard lock(Lib().mutex);
      return Lib().table.entries[index].card_type;
    }
  }

  // The status word the family's queries read (kStatusFamily, -1 for none;
  // by default the one of its card type).
  static int StatusFamily() {
    if constexpr (requires { T::kStatusFamily; })
      return T::kStatusFamily;
    else
      return StatusFamilyOfCard(T::kCardType);
  }

  static bool Exempt(uint16_t code) {
    return code == 15 || code == 16 || code == 224 || (T::kNicModeExempt && code == 40);
  }

  // How long a request waits for its reply (kReplySeconds, 2 by default).
  static constexpr uint8_t ReplySeconds() {
    if constexpr (requires { T::kReplySeconds; })
      return T::kReplySeconds;
    else
      return 2;
  }

  static void Log(uint16_t card, uint16_t code, const char* text) {
    if constexpr (kLogs) AppendCommandLog(card, code, text);
  }
  static void Log(uint16_t code, const char* text) { Log(T::kCardType, code, text); }

  static uint8_t RetryFlag(uint32_t queried_op) { return (T::kQueriedOps & queried_op) ? 0 : 1; }

  // The port's table index, with the header written into `request`, or -1
  // when the port is unknown (a generic family records that), of another
  // card type or (for a code that is not exempt) not locked by this client;
  // a refusal takes no sequence number. Sub-code 128 makes the header a
  // status query about the request that carried `lost`, which the family
  // records as its lost sequence.
  static int BuildPortHeader(uint8_t* request, uint16_t code, uint16_t sub_code, PortAddress at,
                             uint32_t lost = 0) {
    Library& lib = Lib();
    const char* refusal = nullptr;
    uint16_t card = T::kCardType;
    int index;
    {
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
      PortEntry* e = index < 0 ? nullptr : &lib.table.entries[index];
      if (kGeneric) card = e ? e->card_type : 0;  // a missing port is recorded with card type 0
      if (!e) {
        if constexpr (!kGeneric) return -1;
        refusal = "CardType Error";
      } else if (!AcceptsCard(e->card_type)) {
        refusal = "CardType Error";
      } else if (!Exempt(code) && e->lock_state != kLockedByUs) {
        refusal = "No Lock Error";
      } else {
        if (sub_code == kStatusQuerySubCode) state.lost_sequence = lost;
        WritePortHeader(request, lib, code, HeaderCard(*e), sub_code, at);
        state.last_code = code;
        state.last_chassis = at.chassis;
        state.last_slot = at.slot;
        state.last_port = at.port;
        if (const int f = StatusFamily(); f >= 0) {
          lib.family_status[f].last_request_code = code;
          lib.family_status[f].status_word = 0;
          NotePortRequest(lib, index, f, code);
        }
        // A transmit-end notice of an earlier run must not end the wait for
        // this one. A status query about a start starts nothing: a notice
        // that came stays pending.
        if (code == wire::kStartTxPkt && sub_code != kStatusQuerySubCode) e->transmit_end_set = false;
      }
    }
    if (refusal) {
      Log(card, code, refusal);
      return -1;
    }
    return index;
  }

  // The family's reply wait; the newer families record a missed deadline.
  static int ReplyWait(int index, uint8_t seconds, uint16_t expected) {
    if (WaitPortReply(index, seconds)) return 1;
    if (!IsStopRequested()) Log(CardOf(index), expected, "No ACK Error");
    return 0;
  }

  static void MarkSending(int index, uint16_t expected) {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    PortEntry& e = lib.table.entries[index];
    if constexpr (kLogs) e.sent = 1;
    if (T::kAnsweredFlag && expected == (wire::kReplyFlag | wire::kStartTxPkt)) e.answered = 0;
  }
  static void MarkAnswered(int index) {
    if constexpr (!T::kAnsweredFlag) return;
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.table.entries[index].answered = 1;
  }

  static bool LinkUp() {
    std::lock_guard lock(Lib().mutex);
    return Lib().link_up;
  }
  // A send on a link the library knows is lost fails at once: the socket
  // may still take the bytes until the peer's reset arrives.
  static bool Send(const uint8_t* request, size_t size, uint32_t length) {
    return LinkUp() && SendFrame(request, size, length);
  }

  // The port's turn (its own bound, kTurnWait); the reply wait starts once sent.
  static bool Begin(int index, uint16_t expected, std::optional<uint32_t> lost_sequence = std::nullopt) {
    return BeginPortRequest(index, expected, lost_sequence);
  }

  // Sends the request and waits for `expected`. A lost reply of an
  // operation with retry flag 0 is reported to the server by status
  // queries; the result is 0 then in every case.
  static int SendAndWait(const uint8_t* request, size_t size, uint32_t length, int index, uint16_t expected,
                         uint8_t retry) {
    if (!Begin(index, expected)) return 0;
    MarkSending(index, expected);
    if (!Send(request, size, length)) {
      AbandonPortRequest(index);
      Log(CardOf(index), uint16_t(expected & ~wire::kReplyFlag), "Send Packet Error");
      return 0;
    }
    if (ReplyWait(index, ReplySeconds(), expected)) {
      MarkAnswered(index);
      return 1;
    }
    if constexpr (T::kTemplate == Template::kNewWithoutQuery) return 0;
    if (retry != 0 || IsStopRequested() || !LinkUp() || size < wire::kHeaderSize) return 0;
    // The queries name the lost request by what it carried: its own number,
    // code and port (a request that another thread or the DHCP poll sent
    // meanwhile has taken the numbers after it); the second query names the
    // first.
    const uint32_t lost = LoadU32(request + wire::kSequence);
    const uint16_t code = LoadU16(request + wire::kCode);
    const PortAddress at{LoadU16(request + wire::kChassis), request[wire::kSlot], request[wire::kPort]};
    uint32_t first_query = 0;
    if (StatusQuery(at, code, lost, &first_query)) return 0;
    if (!StatusQuery(at, code, first_query)) return 0;
    // The server knows the request: give its reply one more chance to come,
    // but the request still counts as failed.
    if (Begin(index, expected, lost)) ReplyWait(index, 2, expected);
    return 0;
  }

  // Asks the server about the request that carried `lost`; 1 when a status
  // message with a nonzero word came from the port for the code asked
  // about. The query's own number goes to `*own`.
  static int StatusQuery(PortAddress at, uint16_t code, uint32_t lost, uint32_t* own = nullptr) {
    state.retry_flag = 1;
    if (IsStopRequested()) return 0;
    uint8_t query[wire::kMinRequest] = {};
    const int index = BuildPortHeader(query, code, kStatusQuerySubCode, at, lost);
    if (index < 0) return 0;
    if (own) *own = LoadU32(query + wire::kSequence);
    StoreU32(query + wire::kPayload, lost);
    const uint16_t expected = uint16_t(code | wire::kReplyFlag);
    if (!Begin(index, expected)) return 0;
    if (!Send(query, sizeof query, sizeof query)) {
      Log(CardOf(index), code, "Send Packet Error");
      if (!T::kQueryWaitsAfterSendFailure) {
        AbandonPortRequest(index);
        return 0;
      }
    }
    if (!ReplyWait(index, 1, expected)) return 0;
    if (Zy_SYS_Sleep(100) == 1) return 0;
    return StatusFamily() >= 0 && PortStatusWord(index) != 0 ? 1 : 0;
  }

  // One request of the template: retry flag, stop check, header, payload
  // (`lay` may still refuse: 0, nothing sent), send and wait.
  template <class Lay>
  static int Request(uint8_t retry, uint16_t code, uint16_t sub_code, PortAddress at, std::vector<uint8_t> request,
                     uint32_t length, Lay&& lay) {
    state.retry_flag = retry;
    if (IsStopRequested()) return 0;
    const int index = BuildPortHeader(request.data(), code, sub_code, at);
    if (index < 0) return 0;
    if (!lay(request.data())) return 0;
    return SendAndWait(request.data(), request.size(), length, index, uint16_t(code | wire::kReplyFlag), retry);
  }
  template <class Lay>
  static int Request(uint16_t code, PortAddress at, uint32_t length, Lay&& lay) {
    return Request(1, code, 0, at, RequestBuffer(length), length, std::forward<Lay>(lay));
  }
};

}  // namespace zy::fam
