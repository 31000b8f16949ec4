/*
 * Turns header fields into the bytes of the link and reads back the few messages and the port file
 * the simulator needs. EncodeMessage lays out the common 24-byte header, and the port list and
 * replies are built on top of it. Numbers go high byte first, except in the discovery reply, which
 * is put together by hand. The functions keep no state, and those that take a raw request trust
 * the caller for its length.
 */
#include "sim_codec.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace zysim {

Bytes EncodeMessage(const SimHeader& h, size_t size) {
  // The header reaches up to byte 23, so a smaller size is raised to 24 to keep the writes inside
  // the buffer.
  Bytes m(size < 24 ? 24 : size, 0);
  PutU16(&m[0], h.code);
  PutU16(&m[2], h.client_id);
  PutU32(&m[4], h.sequence);
  PutU16(&m[8], h.card_type);
  PutU16(&m[10], h.sub_code);
  PutU16(&m[20], h.chassis);
  m[22] = h.slot;
  m[23] = h.port;
  return m;
}

Bytes EncodePortList(const std::vector<SimPort>& ports, uint16_t client_id) {
  SimHeader h;
  h.code = code::PortList;
  h.client_id = client_id;
  h.chassis = uint16_t(ports.size());  // the count stands where a chassis id would
  Bytes m = EncodeMessage(h, 22 + 6 * ports.size());
  // With no ports the list is 22 bytes, but EncodeMessage returned 24, so the excess is cut. Three
  // ports make 40 bytes.
  m.resize(22 + 6 * ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    // The first record starts at 22 and overwrites the header's slot and port bytes.
    uint8_t* r = &m[22 + 6 * i];
    PutU16(r, ports[i].chassis);
    r[2] = ports[i].slot;
    r[3] = ports[i].port;
    r[4] = ports[i].card_type;
    // Owner 0 is tested first, so a client with id 0 does not see free ports as its own.
    r[5] = ports[i].owner == 0 ? 0 : ports[i].owner == client_id ? 2 : 1;
  }
  return m;
}

Bytes EncodeReply(const uint8_t* request, size_t length, uint8_t card_type) {
  SimHeader h;
  // The client id is left at 0; what the requester can match on is the code, sequence, sub-code
  // and address.
  h.code = uint16_t(GetU16(request) | code::ReplyBit);
  h.sequence = GetU32(request + 4);
  h.card_type = card_type;
  h.sub_code = GetU16(request + 10);
  h.chassis = GetU16(request + 20);
  h.slot = request[22];
  h.port = request[23];
  (void)length;
  return EncodeMessage(h, 60);
}

Bytes EncodeDiscoveryReply(uint16_t command_port, uint16_t keepalive_port) {
  Bytes m(22, 0);
  std::memcpy(m.data(), "ZyServer", 8);
  // Low byte first, unlike PutU16: port 4000 (0x0FA0) goes out as A0 0F.
  m[18] = uint8_t(command_port & 0xFF);
  m[19] = uint8_t(command_port >> 8);
  m[20] = uint8_t(keepalive_port & 0xFF);
  m[21] = uint8_t(keepalive_port >> 8);
  return m;
}

bool IsDiscoveryRequest(const uint8_t* b, size_t length) {
  static const uint8_t expected[22] = {'Z', 'y', 'S', 'e', 'r', 'v', 'e', 'r', 1, 0, 0, 0,
                                       0,   0,   0,   0,   4,   0,   0,   0,   0, 0};
  return length == 22 && std::memcmp(b, expected, 22) == 0;
}

// Longer messages pass too. The value is unsigned, so with a 64-bit long no pairing can be
// mistaken for -1.
long HelloPairing(const uint8_t* b, size_t length) {
  if (length < 30 || GetU16(b) != code::Hello) return -1;
  return long(GetU32(b + 20));
}

// Ports are appended as lines are read, so after a failure the list still holds those from the
// lines before the bad one.
bool ParsePortFile(const std::string& text, std::vector<SimPort>* ports, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines count as well, so the number in an error matches the one an editor
    // shows.
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    long values[5] = {0, 0, 0, 0, 0};
    int fields = 0;
    std::istringstream cells(line);
    std::string cell;
    bool ok = true;
    while (std::getline(cells, cell, ',')) {
      char* end = nullptr;
      // Base 0 accepts both notations: 53 and 0x35 give the same card.
      const long v = std::strtol(cell.c_str(), &end, 0);
      while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
      // A sixth cell, or text left after the number as in "53x", makes the line malformed.
      if (fields >= 5 || end == cell.c_str() || *end != '\0') {
        ok = false;
        break;
      }
      values[fields++] = v;
    }
    const long limits[5] = {0xFFFF, 0xFF, 0xFF, 0xFF, 0xFFFF};
    // The range is checked before the casts below, which would otherwise turn slot 256 into 0.
    for (int i = 0; ok && i < fields; ++i) ok = values[i] >= 0 && values[i] <= limits[i];
    if (!ok || fields < 4) {
      if (error) *error = "line " + std::to_string(number) + ": expected chassis,slot,port,card[,owner]";
      return false;
    }
    // With four fields the owner keeps its initial 0, which means free.
    ports->push_back(SimPort{uint16_t(values[0]), uint8_t(values[1]), uint8_t(values[2]), uint8_t(values[3]),
                             uint16_t(values[4])});
  }
  return true;
}

}  // namespace zysim
