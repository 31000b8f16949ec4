// The simulator's side of the traffic-module families: status queries and
// the EEPROM image a module sends after a read.
#include "chassis_server_sim.h"

namespace zysim {

namespace {
constexpr uint16_t kStatusQuerySubCode = 128;
constexpr uint16_t kEepromRead = 224;
constexpr size_t kImageOffset = 26, kImageSize = 256;

uint64_t PortKey(uint16_t chassis, uint8_t slot, uint8_t port) {
  return uint64_t(chassis) << 16 | uint64_t(slot) << 8 | port;
}
}  // namespace

void ChassisServerSim::SetStatusQueryAnswers(uint16_t chassis, uint8_t slot, uint8_t port,
                                             std::vector<QueryAnswer> answers) {
  std::lock_guard lock(mutex_);
  query_answers_[PortKey(chassis, slot, port)] = std::move(answers);
}

void ChassisServerSim::SetEepromImage(uint8_t card_type, Bytes image) {
  image.resize(kImageSize);
  std::lock_guard lock(mutex_);
  eeprom_images_[card_type] = std::move(image);
}

void ChassisServerSim::SetStatusCardType(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t card_type) {
  std::lock_guard lock(mutex_);
  status_cards_[PortKey(chassis, slot, port)] = card_type;
}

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

  if (GetU16(b + 10) == kStatusQuerySubCode) {
    auto it = query_answers_.find(PortKey(chassis, slot, port));
    if (it == query_answers_.end() || it->second.empty()) return false;
    const QueryAnswer answer = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    if (answer == QueryAnswer::kNone) return true;
    auto due = now;
    if (answer == QueryAnswer::kYes) {
      h.code = request_code;  // the plain code: the request's status
      if (auto card16 = status_cards_.find(PortKey(chassis, slot, port)); card16 != status_cards_.end())
        h.card_type = card16->second;
      Bytes status = EncodeMessage(h, 60);
      PutU32(&status[24], 1);
      Queue(c, std::move(status), due);
      due += std::chrono::milliseconds(10);
    }
    Queue(c, EncodeReply(b, length, card), due);
    return true;
  }

  if (request_code == kEepromRead) {
    if (policy.drop) return true;
    Queue(c, EncodeReply(b, length, card), now + policy.delay);
    Bytes image;
    if (auto it = eeprom_images_.find(card); it != eeprom_images_.end()) {
      image = it->second;
    } else {
      for (size_t i = 0; i < kImageSize; ++i) image.push_back(uint8_t(i ^ card));
    }
    h.code = code::EepromImage;
    Bytes message = EncodeMessage(h, kImageOffset + kImageSize);
    std::copy(image.begin(), image.end(), message.begin() + kImageOffset);
    Queue(c, std::move(message), now + policy.delay);
    return true;
  }
  return false;
}

}  // namespace zysim
