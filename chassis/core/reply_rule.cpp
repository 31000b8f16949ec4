// The reply rule and the book it reads (the rule itself: reply_rule.h).
#include "reply_rule.h"

#include <algorithm>
#include <chrono>

namespace zy {

// ---- the book ----------------------------------------------------------------

uint32_t BookMilliseconds() {
  static const auto start = std::chrono::steady_clock::now();
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void ReplyBook::Clear(uint32_t now_ms, uint32_t life_ms) {
  if (places_.empty()) places_.resize(kPlaces);
  if (unwaited_.empty()) unwaited_.resize(kUnwaitedPlaces);
  start_ms_ = now_ms;
  life_ms_ = life_ms;
}

bool ReplyBook::Fresh(const Record& r, uint32_t now_ms, bool any_age) const {
  const uint32_t age = now_ms - r.sent_ms;
  return r.reply_code != 0 && age <= now_ms - start_ms_ && (any_age || age < life_ms_);
}

bool ReplyBook::Owes(const Record& r, uint32_t address, uint8_t group, uint16_t reply_code) {
  return r.reply_code == reply_code && (r.address == address || r.address == (kGroupAddress | group));
}

void ReplyBook::NoteSent(uint32_t number, uint32_t address, uint16_t reply_code, int members, uint32_t now_ms) {
  if (places_.empty() || reply_code == 0) return;
  Record& r = places_[number % kPlaces];
  // A resend carries the same number: the record stays as it is.
  if (r.number == number && r.address == address && r.reply_code == reply_code && Fresh(r, now_ms)) return;
  r = {number, now_ms, address, 0, reply_code, uint8_t(std::clamp(members, 1, 255)), 0, false};
}

void ReplyBook::NoteUnwaited(uint32_t number, uint32_t address, uint16_t reply_code, uint32_t now_ms) {
  if (unwaited_.empty() || reply_code == 0) return;
  unwaited_[number % kUnwaitedPlaces] = {number, now_ms, address, 0, reply_code, 1, 0, false};
}

void ReplyBook::NoteAnswered(uint32_t number, uint32_t by) {
  if (places_.empty()) return;
  Record& r = places_[number % kPlaces];
  if (r.number != number || r.reply_code == 0 || r.answered) return;
  r.answered = true;
  r.answered_by = by;
}

ReplyBook::Record* ReplyBook::RecordOf(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code,
                                       uint32_t now_ms, bool any_age) {
  if (places_.empty()) return nullptr;
  Record& u = unwaited_[number % kUnwaitedPlaces];
  if (u.number == number && Fresh(u, now_ms, any_age) && Owes(u, address, group, reply_code)) return &u;
  Record& r = places_[number % kPlaces];
  if (r.number == number && Fresh(r, now_ms, any_age) && Owes(r, address, group, reply_code)) return &r;
  return nullptr;
}

ReplyBook::Finding ReplyBook::Find(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code,
                                   uint32_t now_ms, bool any_age) const {
  const Record* r = const_cast<ReplyBook*>(this)->RecordOf(number, address, group, reply_code, now_ms, any_age);
  if (!r) return {};
  return {r->answered ? Known::kAnswered : Known::kUnanswered, r->answered_by};
}

bool ReplyBook::TakeRefusal(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code,
                            uint32_t now_ms) {
  Record* r = RecordOf(number, address, group, reply_code, now_ms);
  if (!r || r->refused >= r->members) return false;
  ++r->refused;
  return true;
}

// ---- the rule ----------------------------------------------------------------

void Refusals::Note(uint32_t at, uint32_t number_carried, uint32_t port, bool nothing_known) {
  if (count == 0) {
    distance = at;
    number = number_carried;
    address = port;
  }
  one_distance = one_distance && at == distance;
  one_number = one_number && number_carried == number;
  ++count;
  unexplained = unexplained || nothing_known;
}

void Refusals::Merge(const Refusals& member) {
  if (member.count == 0) return;
  if (count == 0) {
    distance = member.distance;
    number = member.number;
    address = member.address;
  }
  one_distance = one_distance && member.one_distance && member.distance == distance;
  one_number = one_number && member.one_number && member.number == number;
  count += member.count;
  unexplained = unexplained || member.unexplained;
}

void ReplyRule::Reset(uint32_t now_ms, uint32_t life_ms) {
  book_.Clear(now_ms, life_ms);
  numbering_ = Numbering::kUnknown;
  distance_known_ = false;
  distance_ = answer_distance_ = answers_in_a_row_ = last_answered_ = 0;
  run_ = run_distance_ = same_run_ = run_number_ = run_address_ = unexplained_calls_ = 0;
}

Verdict ReplyRule::Answer(const WaitingRequest& waiting, uint32_t number) {
  book_.NoteAnswered(waiting.number, number);
  // A group request's ports count once.
  if (numbering_ == Numbering::kEchoes || number == 0 || (answers_in_a_row_ != 0 && waiting.number == last_answered_))
    return Verdict::kAnswers;
  const uint32_t distance = waiting.number - number;
  answers_in_a_row_ = answers_in_a_row_ != 0 && distance == answer_distance_ ? answers_in_a_row_ + 1 : 1;
  answer_distance_ = distance;
  last_answered_ = waiting.number;
  if (answers_in_a_row_ < 2) return Verdict::kAnswers;
  if (distance == 0 && numbering_ == Numbering::kUnknown) {
    numbering_ = Numbering::kEchoes;
    run_ = 0;
  } else {
    distance_known_ = true;
    distance_ = distance;
  }
  return Verdict::kAnswers;
}

Verdict ReplyRule::Refuse(const WaitingRequest& waiting, uint32_t number, bool nothing_known, Refusals& refusals) {
  refusals.Note(waiting.number - number, number, waiting.address, nothing_known);
  return Verdict::kRefused;
}

Verdict ReplyRule::Judge(const WaitingRequest& waiting, uint32_t number, Refusals& refusals, uint32_t now_ms) {
  if (!waiting.numbered) {
    // Not gone out yet, or sent in a way that left its number untold: no
    // reply of another request of its port and code answers it, and on an
    // echoing server nothing but a 0 does. It learns nothing.
    if (numbering_ == Numbering::kEchoes) return number == 0 ? Verdict::kAnswers : Verdict::kRefused;
    return book_.Find(number, waiting.address, waiting.group, waiting.reply_code, now_ms).known ==
                   ReplyBook::Known::kNothing
               ? Verdict::kAnswers
               : Verdict::kRefused;
  }
  if (number == waiting.number) return Answer(waiting, number);
  return numbering_ == Numbering::kEchoes ? JudgeEchoes(waiting, number, refusals, now_ms)
                                          : JudgePortAndCode(waiting, number, refusals, now_ms);
}

// The calls before have failed on replies like this one for long enough to
// show a new numbering (3): in all, on numbers that nothing explains, or in
// a row, on this one number. Late replies that name their own requests show
// nothing, however many come in a row and however steady their distance: a
// slow echoing server sends just those.
bool ReplyRule::Shown(uint32_t number, bool nothing_known) const {
  return (nothing_known && unexplained_calls_ >= kEvidenceCalls) ||
         (same_run_ >= kEvidenceCalls && number == run_number_);
}

// 1 and 3.
Verdict ReplyRule::JudgeEchoes(const WaitingRequest& waiting, uint32_t number, Refusals& refusals, uint32_t now_ms) {
  if (number == 0) return Answer(waiting, number);
  const bool nothing_known = book_.Find(number, waiting.address, waiting.group, waiting.reply_code, now_ms, true).known ==
                             ReplyBook::Known::kNothing;
  const uint32_t distance = waiting.number - number;
  if (!Shown(number, nothing_known)) return Refuse(waiting, number, nothing_known, refusals);
  numbering_ = Numbering::kPortAndCode;
  // A number that came back call after call is the server's: it names no
  // request of its own (its refusals as a copy or late reply are used up).
  // Other numbers give a distance (the last one the calls before refused,
  // else this reply's), which the next answers confirm or move; and this
  // reply is judged by it, as a late reply or copy that it names would be.
  const bool constant = same_run_ >= kEvidenceCalls && number == run_number_;
  distance_known_ = !constant;
  distance_ = constant ? 0 : run_ != 0 ? run_distance_ : distance;
  if (constant)
    while (book_.TakeRefusal(number, waiting.address, waiting.group, waiting.reply_code, now_ms)) {
    }
  answers_in_a_row_ = run_ = same_run_ = 0;
  return JudgePortAndCode(waiting, number, refusals, now_ms);
}

// 2.
Verdict ReplyRule::JudgePortAndCode(const WaitingRequest& waiting, uint32_t number, Refusals& refusals,
                                    uint32_t now_ms) {
  const uint32_t distance = waiting.number - number;
  if (distance_known_) {
    // Where the calls before failed refusing a reply this far behind, for
    // as long as shows a new numbering, the numbers fell further behind (a
    // drop that a server counting its replies does not count); a few such
    // calls in a row may be late replies' and copies' of other threads.
    if (distance == distance_ || (run_ >= kEvidenceCalls && distance == run_distance_)) {
      distance_ = distance;
      return Answer(waiting, number);
    }
  } else if (number == 0) {
    return Answer(waiting, number);  // a 0 says nothing
  } else if (answers_in_a_row_ != 0 && distance == answer_distance_) {
    return Answer(waiting, number);  // as far behind as the answer before: the distance is known
  }
  // The request the number names (by the known distance, and as an echoed
  // number: a late reply from before the numbers trailed): a late reply of
  // an earlier one of this port and code, or a copy of its answer.
  if (distance_known_ && distance_ != 0 && Names(number + distance_, number, waiting, true, now_ms))
    return Refuse(waiting, number, false, refusals);
  if (Names(number, number, waiting, distance_known_ && distance_ == 0, now_ms))
    return Refuse(waiting, number, false, refusals);
  return Answer(waiting, number);
}

// Whether request `named` of the waiting request's port and code is one
// whose late reply or copy a reply carrying `number` is. A late reply where
// the trailing distance named it is one however often it comes; otherwise
// the number may be a count or a constant of the server's that meets a
// request's number again, and so may a copy's: once for each port owed.
bool ReplyRule::Names(uint32_t named, uint32_t number, const WaitingRequest& waiting, bool by_distance,
                      uint32_t now_ms) {
  const ReplyBook::Finding f = book_.Find(named, waiting.address, waiting.group, waiting.reply_code, now_ms);
  // Where the distance names it, a request answered by a reply at another
  // distance (taken before the distance was known) still owes its own.
  const bool late = f.known == ReplyBook::Known::kUnanswered ||
                    (by_distance && f.known == ReplyBook::Known::kAnswered && f.answered_by != number &&
                     named - f.answered_by != distance_);
  const bool copy = f.known == ReplyBook::Known::kAnswered && f.answered_by == number;
  if (late && by_distance) return true;
  return (late || copy) && book_.TakeRefusal(named, waiting.address, waiting.group, waiting.reply_code, now_ms);
}

void ReplyRule::Ended(const Refusals& refusals, CallEnd end) {
  if (end == CallEnd::kOther) return;
  // A call that had its reply ends the runs; one whose reply was lost,
  // with nothing refused, tells nothing.
  if (end == CallEnd::kAnswered) {
    run_ = same_run_ = 0;
    return;
  }
  if (refusals.count == 0) return;
  if (numbering_ == Numbering::kEchoes && refusals.unexplained) ++unexplained_calls_;
  // A run counts calls that refused no more replies than they were owed.
  const bool one_each = refusals.count <= refusals.ports;
  const bool at_distance = one_each && refusals.one_distance;
  run_ = at_distance && run_ != 0 && refusals.distance == run_distance_ ? run_ + 1 : at_distance ? 1 : 0;
  run_distance_ = refusals.distance;
  const bool one_number = one_each && refusals.one_number;
  const bool same = same_run_ != 0 && refusals.number == run_number_ && refusals.address == run_address_;
  same_run_ = one_number && same ? same_run_ + 1 : one_number ? 1 : 0;
  run_number_ = refusals.number;
  run_address_ = refusals.address;
}

}  // namespace zy
