// Whose reply is it. One request is in flight per port, so port and code
// (code | 0x8000) decide; the number a reply carries only counts against
// it, by the guess whose error costs least:
// 1. Echoes: once two requests in a row had their own numbers back, a reply
//    answers only the request whose number it carries (or 0, unless a
//    request of its port and code carried 0), for the connection's life:
//    late replies, copies, other numbers never.
// 2. Port and code (before 1, or after 3): a reply answers unless its number
//    names an earlier request of its port and code, unanswered or answered
//    by that number (refused once per port owed). Two answers in a row at
//    one distance make it known: number + distance then names the request
//    (so named, a late reply is refused always; 0 is a number), and
//    kEvidenceCalls failed calls in a row at a new distance move it there.
// 3. 1 ends after kEvidenceCalls calls in a row, across ports, since the
//    last reply that echoed its request's number, that refused numbers no
//    request of their port and code carried, or one number alone (at one
//    port, or somewhere such a number); the next such reply of another call
//    goes to 2, at its own distance (one number: no request's own any more).
#pragma once

#include <cstdint>
#include <vector>

namespace zy {

// The address of a port as the book keeps it.
inline uint32_t PortAddressKey(uint16_t chassis, uint8_t slot, uint8_t port) {
  return uint32_t(chassis) << 16 | uint32_t(slot) << 8 | port;
}

// What the connection sent, by sequence number: for each request the
// address it went to (a port, or the members of a group), the reply code it
// is answered with, when it went out and what answered it. A record lasts
// `life` (well past the longest time a reply may plausibly come late) and
// the book never grows: one place per number for the last kPlaces numbers.
class ReplyBook {
 public:
  static constexpr uint32_t kPlaces = 1u << 17;
  static constexpr uint32_t kUnwaitedPlaces = 1024;
  static constexpr uint32_t kGroupAddress = 0xFFFFFE00u;  // | group id; no port has chassis 0xFFFF

  enum class Known : uint8_t {
    kNothing,     // no request of this port and code carried the number
    kUnanswered,  // one did and has had no answer (or nobody waited for it)
    kAnswered,    // one did and was answered, by a reply that carried `answered_by`
  };
  struct Finding {
    Known known = Known::kNothing;
    uint32_t answered_by = 0;
  };

  // A new connection: nothing sent before `now_ms` counts.
  void Clear(uint32_t now_ms, uint32_t life_ms);
  // A request that went out (`members` ports owe a reply for it).
  void NoteSent(uint32_t number, uint32_t address, uint16_t reply_code, int members, uint32_t now_ms);
  // A request that the host built and sent itself (Zy_SYS_GenPkt), whose
  // number need not be the library's: kept apart, one place per number for
  // kUnwaitedPlaces of them.
  void NoteUnwaited(uint32_t number, uint32_t address, uint16_t reply_code, uint32_t now_ms);
  // A reply that carried `by` answered the request that carried `number`.
  void NoteAnswered(uint32_t number, uint32_t by);
  // What the book knows of `number` for a reply of `reply_code` at the port
  // `address`, bound to `group`. `any_age`: a record of this connection
  // counts however old (an echoing server's numbers are its requests' for
  // as long as the book holds them).
  Finding Find(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code, uint32_t now_ms,
               bool any_age = false) const;
  // Counts one refused reply against the request that carried `number`;
  // false once each of its ports has had one (a server's own count may
  // meet a request's number again, and a constant one meets it always).
  bool TakeRefusal(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code, uint32_t now_ms);
  // The request that carried `number`, of whatever port, has no refusal left.
  void UseUpRefusals(uint32_t number);

 private:
  struct Record {
    uint32_t number = 0;
    uint32_t sent_ms = 0;
    uint32_t address = 0;
    uint32_t answered_by = 0;
    uint16_t reply_code = 0;  // 0: an empty place
    uint8_t members = 0;
    uint8_t refused = 0;  // replies refused as this request's
    bool answered = false;
  };
  bool Fresh(const Record& r, uint32_t now_ms, bool any_age = false) const;
  static bool Owes(const Record& r, uint32_t address, uint8_t group, uint16_t reply_code);
  // The record of `number` that owes a reply of this port and code, or null.
  Record* RecordOf(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code, uint32_t now_ms,
                   bool any_age = false);
  std::vector<Record> places_;
  std::vector<Record> unwaited_;
  uint32_t start_ms_ = 0, life_ms_ = 0;
};

// Milliseconds on the book's clock (steady, wraps after 49 days).
uint32_t BookMilliseconds();

// The request that waits at a port, as the rule sees it.
struct WaitingRequest {
  uint32_t number = 0;
  bool numbered = false;  // its number is told (it went out through the library's send)
  uint32_t address = 0;   // PortAddressKey
  uint8_t group = 0;
  uint16_t reply_code = 0;
};

// What the replies that one call refused showed, read when the call ends.
struct Refusals {
  uint32_t ports = 1;  // that owed the call a reply (a group request's members)
  uint32_t count = 0;
  uint32_t distance = 0;     // the first one's, behind the call's own number
  bool one_distance = true;  // all of them at `distance`
  void Note(uint32_t at);
  // A group request's ports, as one call.
  void Merge(const Refusals& member);
};

enum class Verdict : uint8_t { kAnswers, kRefused };
enum class CallEnd : uint8_t { kAnswered, kNoReply, kOther };  // kOther: stopped, link lost, port left

class ReplyRule {
 public:
  static constexpr uint32_t kEvidenceCalls = 5;
  enum class Numbering : uint8_t { kUnknown, kEchoes, kPortAndCode };

  // A new connection: nothing known of the server's numbers.
  void Reset(uint32_t now_ms, uint32_t life_ms);
  ReplyBook& book() { return book_; }
  // A reply carrying `number` for the port and code at which `waiting`
  // waits; the call's refusals take note of a refused one.
  Verdict Judge(const WaitingRequest& waiting, uint32_t number, Refusals& refusals, uint32_t now_ms);
  // A call ended; a group request's ports count as one call.
  void Ended(const Refusals& refusals, CallEnd end);

  Numbering numbering() const { return numbering_; }
  bool distance_known() const { return distance_known_; }
  uint32_t distance() const { return distance_; }

 private:
  void ForgetEvidence();
  void NoteEvidence(const WaitingRequest& waiting, uint32_t number, bool nothing_known, const Refusals& refusals);
  bool Constant(uint32_t number) const;
  bool Names(uint32_t named, uint32_t number, const WaitingRequest& waiting, bool by_distance, uint32_t now_ms);
  Verdict Answer(const WaitingRequest& waiting, uint32_t number);
  Verdict Refuse(const WaitingRequest& waiting, uint32_t number, Refusals& refusals);
  Verdict JudgeEchoes(const WaitingRequest& waiting, uint32_t number, Refusals& refusals, uint32_t now_ms);
  Verdict JudgePortAndCode(const WaitingRequest& waiting, uint32_t number, Refusals& refusals, uint32_t now_ms);

  ReplyBook book_;
  Numbering numbering_ = Numbering::kUnknown;
  // The requests in a row (the last `last_answered_`) answered at
  // `answer_distance_` behind their numbers: at 0 the server echoes (1),
  // else in 2 the numbers trail by `distance_`, once known.
  uint32_t answer_distance_ = 0, answers_in_a_row_ = 0, last_answered_ = 0;
  bool distance_known_ = false;
  uint32_t distance_ = 0;
  // 2: the calls in a row that ended with no reply but one refused (one
  // for each port owed), at `run_distance_`.
  uint32_t run_ = 0, run_distance_ = 0;
  // 3, since the last reply that echoed its request's number: the calls
  // that refused a number nothing explains (the last of them
  // `unexplained_call_`), and those in a row that refused `run_number_`
  // alone (the last `same_call_`; the first at `run_address_`, all there
  // or not, and one of them where nothing explains it or not).
  uint32_t unexplained_calls_ = 0, unexplained_call_ = 0;
  uint32_t same_run_ = 0, same_call_ = 0, run_number_ = 0, run_address_ = 0;
  bool run_one_port_ = false, run_unexplained_ = false;
};

}  // namespace zy
