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

void ReplyBook::UseUpRefusals(uint32_t number) {
  if (places_.empty()) return;
  for (Record* r : {&unwaited_[number % kUnwaitedPlaces], &places_[number % kPlaces]})
    if (r->number == number) r->refused = r->members;  // a stale record counts for nothing anyway
}

bool ReplyBook::TakeRefusal(uint32_t number, uint32_t address, uint8_t group, uint16_t reply_code,
                            uint32_t now_ms) {
  Record* r = RecordOf(number, address, group, reply_code, now_ms);
  if (!r || r->refused >= r->members) return false;
  ++r->refused;
  return true;
}

// ---- the rule ----------------------------------------------------------------

void Refusals::Note(uint32_t at) {
  if (count == 0) distance = at;
  one_distance = one_distance && at == distance;
  ++count;
}

void Refusals::Merge(const Refusals& member) {
  if (member.count == 0) return;
  if (count == 0) distance = member.distance;
  one_distance = one_distance && member.one_distance && member.distance == distance;
  count += member.count;
}

void ReplyRule::Reset(uint32_t now_ms, uint32_t life_ms) {
  book_.Clear(now_ms, life_ms);
  numbering_ = Numbering::kUnknown;
  distance_known_ = false;
  distance_ = answer_distance_ = answers_in_a_row_ = last_answered_ = 0;
  run_ = run_distance_ = 0;
  ForgetEvidence();
}

void ReplyRule::ForgetEvidence() {
  unexplained_calls_ = same_run_ = 0;
  unexplained_call_ = same_call_ = run_number_ = run_address_ = 0;
  run_one_port_ = run_unexplained_ = false;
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

Verdict ReplyRule::Refuse(const WaitingRequest& waiting, uint32_t number, Refusals& refusals) {
  refusals.Note(waiting.number - number);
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
  if (number == waiting.number) {
    // The wire shows the numbering it always had.
    run_ = 0;
    ForgetEvidence();
    return Answer(waiting, number);
  }
  return numbering_ == Numbering::kEchoes ? JudgeEchoes(waiting, number, refusals, now_ms)
                                          : JudgePortAndCode(waiting, number, refusals, now_ms);
}

// The calls in a row before this reply refused, each, a number that nothing
// explains, or all one number (at one port, or somewhere a number that
// nothing explains): a new numbering (3). A call counts once, however many
// ports it asked.
void ReplyRule::NoteEvidence(const WaitingRequest& waiting, uint32_t number, bool nothing_known,
                             const Refusals& refusals) {
  if (nothing_known && waiting.number != unexplained_call_) {
    ++unexplained_calls_;
    unexplained_call_ = waiting.number;
  }
  if (waiting.number == same_call_) {
    // Counted already: another number, or a second reply at one port, and
    // the call refused more than one number for each port it asked.
    if (number != run_number_ || refusals.count != 0) same_run_ = 0;
  } else if (same_run_ != 0 && number == run_number_) {
    ++same_run_;
  } else {
    same_run_ = 1;
    run_number_ = number;
    run_address_ = waiting.address;
    run_one_port_ = true;
    run_unexplained_ = false;
  }
  same_call_ = waiting.number;
  run_one_port_ = run_one_port_ && waiting.address == run_address_;
  run_unexplained_ = run_unexplained_ || nothing_known;
}

bool ReplyRule::Constant(uint32_t number) const {
  return same_run_ >= kEvidenceCalls && number == run_number_ && (run_one_port_ || run_unexplained_);
}

// 1 and 3.
Verdict ReplyRule::JudgeEchoes(const WaitingRequest& waiting, uint32_t number, Refusals& refusals, uint32_t now_ms) {
  const bool nothing_known = book_.Find(number, waiting.address, waiting.group, waiting.reply_code, now_ms, true).known ==
                             ReplyBook::Known::kNothing;
  // A 0 is the server's, but where a request of this port and code carried
  // it (a connection's first): then it is that request's echo.
  if (number == 0 && nothing_known) return Answer(waiting, number);
  const uint32_t distance = waiting.number - number;
  // Shown to a call after those that showed it.
  const bool constant = Constant(number) && waiting.number != same_call_;
  const bool unexplained =
      nothing_known && unexplained_calls_ >= kEvidenceCalls && waiting.number != unexplained_call_;
  if (!constant && !unexplained) {
    NoteEvidence(waiting, number, nothing_known, refusals);
    return Refuse(waiting, number, refusals);
  }
  numbering_ = Numbering::kPortAndCode;
  // A number that came back call after call is the server's: it names no
  // request of its own (its refusals as a copy or late reply are used up,
  // whichever port asked). Other numbers give this reply's distance, which
  // the next answers confirm or move (a distance that the failed calls
  // showed would name their own requests, which never had an answer).
  distance_known_ = !constant;
  distance_ = constant ? 0 : distance;
  if (constant) book_.UseUpRefusals(number);
  answers_in_a_row_ = run_ = 0;
  ForgetEvidence();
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
    return Refuse(waiting, number, refusals);
  if (Names(number, number, waiting, distance_known_ && distance_ == 0, now_ms))
    return Refuse(waiting, number, refusals);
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
                    (by_distance && f.known == ReplyBook::Known::kAnswered && f.answered_by != number);
  const bool copy = f.known == ReplyBook::Known::kAnswered && f.answered_by == number;
  if (late && by_distance) return true;
  return (late || copy) && book_.TakeRefusal(named, waiting.address, waiting.group, waiting.reply_code, now_ms);
}

void ReplyRule::Ended(const Refusals& refusals, CallEnd end) {
  if (end == CallEnd::kOther) return;
  // A call that had its reply ends the run; one whose reply was lost, with
  // nothing refused, tells nothing.
  if (end == CallEnd::kAnswered) {
    run_ = 0;
    return;
  }
  if (refusals.count == 0) return;
  // A run counts calls that refused no more replies than they were owed.
  const bool at_distance = refusals.count <= refusals.ports && refusals.one_distance;
  run_ = at_distance && run_ != 0 && refusals.distance == run_distance_ ? run_ + 1 : at_distance ? 1 : 0;
  run_distance_ = refusals.distance;
}

}  // namespace zy
