// The simulator's side of the traffic-module families: status queries and
// the EEPROM image a module sends after a read.
#include "chassis_server_sim.h"

namespace zysim {

namespace {
constexpr uint16_t kStatusQuerySubCode = 128;
constexpr uint16_t kEepromRead = 224;
constexpr size_t kImageOffset = 26;

// Both SetEepromImage and the generated default take their length from here, so one card type has
// one image size whichever source it comes from.
size_t ImageSize(uint8_t card) {
  switch (card) {
    case 84: case 87: case 88: case 100: case 101: case 102: return 1024;
    default: return 256;
  }
}

// The fields fill separate bits of a 32-bit value, so two ports cannot share a key: chassis 1,
// slot 2, port 3 gives 0x00010203.
uint64_t PortKey(uint16_t chassis, uint8_t slot, uint8_t port) {
  return uint64_t(chassis) << 16 | uint64_t(slot) << 8 | port;
}
// Shifting the port key by 16 leaves room for the request code below it. Code 0x00E0 on the port
// above gives 0x0001020300E0.
uint64_t FaultKey(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code) {
  return PortKey(chassis, slot, port) << 16 | code;
}
}  // namespace

// A second call for the same port and code replaces the first. Setting kNone brings back normal
// handling, because HandleFamilyRequest passes over such an entry.
void ChassisServerSim::SetReplyFault(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code, ReplyFault fault,
                                     std::chrono::milliseconds late) {
  std::lock_guard lock(mutex_);
  reply_faults_[FaultKey(chassis, slot, port, code)] = {fault, late};
}

// Replaces the port's whole script. With an empty list HandleFamilyRequest returns false for a
// status query, as if no script had been set.
void ChassisServerSim::SetStatusQueryAnswers(uint16_t chassis, uint8_t slot, uint8_t port,
                                             std::vector<QueryAnswer> answers) {
  std::lock_guard lock(mutex_);
  query_answers_[PortKey(chassis, slot, port)] = std::move(answers);
}

void ChassisServerSim::SetEepromImage(uint8_t card_type, Bytes image) {
  // A short image is padded with zeros and a long one cut, so the message length depends on the
  // card type alone. This works on the local copy and needs no lock.
  image.resize(ImageSize(card_type));
  std::lock_guard lock(mutex_);
  eeprom_images_[card_type] = std::move(image);
}

void ChassisServerSim::SetStatusCardType(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t card_type) {
  std::lock_guard lock(mutex_);
  status_cards_[PortKey(chassis, slot, port)] = card_type;
}

// Returns offset and length pairs. It is all or nothing: 120 bytes become {0,60} and {60,60} if
// both pieces pass as requests, otherwise the one pair {0,120}. A length of 100 is not a multiple
// of 60 and stays whole.
std::vector<std::pair<size_t, size_t>> ChassisServerSim::SplitCoalesced(const uint8_t* b, size_t length) const {
  constexpr size_t kShort = 60;
  const auto looks_like_request = [&](const uint8_t* r) {
    const uint16_t code = GetU16(r);
    // A code of 0x8000 or above carries the reply bit, so it cannot start a request.
    if (code == 0 || code >= 0x8000 || GetU16(r + 2) != 0) return false;
    for (int i = 12; i < 19; ++i)
      if (r[i] != 0) return false;
    // A group or server request: no port, the group id at 19.
    if (GetU16(r + 20) == 0xFFFF && r[22] == 0xFF && r[23] == 0xFF) return true;
    // Requiring a configured port keeps a long message in one piece when its body merely has zeros
    // in the right places.
    for (const SimPort& p : config_.ports)
      if (p.chassis == GetU16(r + 20) && p.slot == r[22] && p.port == r[23]) return true;
    return false;
  };
  bool split = length > kShort && length % kShort == 0;
  for (size_t at = 0; split && at < length; at += kShort) split = looks_like_request(b + at);
  if (!split) return {{0, length}};
  std::vector<std::pair<size_t, size_t>> parts;
  for (size_t at = 0; at < length; at += kShort) parts.push_back({at, kShort});
  return parts;
}

// True means the request is dealt with, even if nothing was queued; false leaves it to the caller.
// Faults come first, then scripted status queries, then EEPROM reads. The buffer must hold at
// least 24 bytes. The maps read here are changed by the setters under mutex_, and no lock is taken
// here, so the caller must hold it.
bool ChassisServerSim::HandleFamilyRequest(Connection& c, const uint8_t* b, size_t length, uint8_t card,
                                           const ReplyPolicy& policy) {
  const uint16_t request_code = GetU16(b);
  const uint16_t chassis = GetU16(b + 20);
  const uint8_t slot = b[22], port = b[23];
  const auto now = SimClock::now();
  SimHeader h;
  h.card_type = card;
  h.chassis = chassis;
  h.slot = slot;
  h.port = port;

  // Status queries are exempt because they carry a request's own code: a fault set on that code
  // would otherwise swallow the scripted answer.
  if (auto it = reply_faults_.find(FaultKey(chassis, slot, port, request_code));
      it != reply_faults_.end() && it->second.fault != ReplyFault::kNone && GetU16(b + 10) != kStatusQuerySubCode) {
    Bytes reply = EncodeReply(b, length, card);
    switch (it->second.fault) {
      case ReplyFault::kDuplicate:
        Queue(c, reply, now);
        Queue(c, std::move(reply), now + std::chrono::milliseconds(5));
        break;
      case ReplyFault::kLate: Queue(c, std::move(reply), now + it->second.late); break;
      case ReplyFault::kWrongPort:
        reply[23] = uint8_t(port + 1);
        Queue(c, std::move(reply), now);
        break;
      case ReplyFault::kWrongCode:
        // The bit is set after the addition, so the result still looks like a reply: request
        // 0x0004 is answered with 0x8005.
        PutU16(&reply[0], uint16_t((request_code + 1) | 0x8000));
        Queue(c, std::move(reply), now);
        break;
      case ReplyFault::kNone: break;
    }
    // An EEPROM read with a fault ends here, so no image follows its reply.
    return true;
  }

  if (GetU16(b + 10) == kStatusQuerySubCode) {
    auto it = query_answers_.find(PortKey(chassis, slot, port));
    if (it == query_answers_.end() || it->second.empty()) return false;
    const QueryAnswer answer = it->second.front();
    // The last answer stays and repeats. With {kNone, kYes} the first query meets silence, and the
    // second and all later ones get a status and a reply.
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    if (answer == QueryAnswer::kNone) return true;
    auto due = now;
    if (answer == QueryAnswer::kYes) {
      h.code = request_code;  // the plain code: the request's status
      if (auto card16 = status_cards_.find(PortKey(chassis, slot, port)); card16 != status_cards_.end())
        h.card_type = card16->second;
      Bytes status = EncodeMessage(h, 60);
      // The 1 at offset 24 sets the status apart from a reply, which has 0 there.
      PutU32(&status[24], 1);
      Queue(c, std::move(status), due);
      due += std::chrono::milliseconds(10);
    }
    // After kYes the reply is due 10 ms behind the status; any other answer that gets this far
    // sends the reply alone, at once.
    Queue(c, EncodeReply(b, length, card), due);
    return true;
  }

  if (request_code == kEepromRead) {
    // Returning true keeps the caller from answering a request that was meant to go unanswered.
    if (policy.drop) return true;
    Queue(c, EncodeReply(b, length, card), now + policy.delay);
    Bytes image;
    if (auto it = eeprom_images_.find(card); it != eeprom_images_.end()) {
      image = it->second;
    } else {
      // The pattern depends on the card, so images of different types differ: card 84 starts 0x54,
      // 0x55. The cast makes it repeat every 256 bytes in a 1024-byte image.
      for (size_t i = 0; i < ImageSize(card); ++i) image.push_back(uint8_t(i ^ card));
    }
    h.code = code::EepromImage;
    // A 256-byte image makes a 282-byte message; the two bytes between the 24-byte header and the
    // image stay zero.
    Bytes message = EncodeMessage(h, kImageOffset + image.size());
    std::copy(image.begin(), image.end(), message.begin() + kImageOffset);
    Queue(c, std::move(message), now + policy.delay);
    return true;
  }
  return false;
}

}  // namespace zysim
