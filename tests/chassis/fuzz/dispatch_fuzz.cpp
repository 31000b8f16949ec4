// libFuzzer target: server messages into the chassis library's receive
// path (HandleReceivedMessage), as one read each.
//
// Input: byte 0 selects the start: bit 0 a port list taken in first (so
// that every code is served), bit 1 a request waiting for 0x8004 on every
// port (short replies are kept for the next read's rest), bit 2 the Tq601
// family's last request code 0x0093 (status words), bit 3 the reads
// alternate between the command and the keep-alive connection, bit 4 the
// waits end (given up) after the first half of the reads, bit 6 time passes
// after every odd read (a notice kept for its padding is taken as it
// stands, as its reader does once the connection is empty). Then reads, each
// as a big-endian 16-bit length and that many bytes (lengths above 2,200
// are handed over as they are: the path must drop them). The host callback reads every byte it is given and checks that it
// never gets a null pointer, nothing, or more than 3,500 bytes.
//
// Bit 5 turns the input into a check that a message split anywhere by the
// connection is taken once and whole: byte 1 says whether the server pads
// its notices to 60 bytes (bit 0 clear) or ends them with their fields;
// then records of three bytes (kind, parameter, cut) name messages of the
// kinds whose length the library can know (transmit ends, lock notices,
// client counts and records, status messages, statistics pushes, EEPROM
// images, port lists), each with a place where the connection cuts it
// (and, by the cut byte's bit 6, a cut before it). The messages go in
// once each in a read of its own, and once as one stream cut at those
// places; a reply that nobody waits for ends both. The callback must see
// the same messages both times.
//
// The same entry runs as a plain test over the seed corpus (see
// dispatch_replay_test.cpp).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <vector>

#include "../chassis_fixtures.h"
#include "ZyAPI.h"
#include "library.h"
#include "port_table.h"

namespace {

volatile unsigned g_sink;
// The messages the callback saw, while a split check records them.
std::vector<std::vector<uint8_t>>* g_seen = nullptr;

void CheckingCallback(unsigned char* message, unsigned int length) {
  if (message == nullptr || length == 0 || length > 3500) {
    std::fprintf(stderr, "callback got %p with %u bytes\n", static_cast<void*>(message), length);
    std::abort();
  }
  unsigned sum = 0;
  for (unsigned i = 0; i < length; ++i) sum += message[i];
  g_sink = sum;
  if (g_seen) g_seen->emplace_back(message, message + length);
}

const uint8_t kPortList[] = {
    0x80, 0xFE, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04,
    0x00, 0x01, 0x01, 0x01, 200, 0,  // controller
    0x00, 0x01, 0x02, 0x01, 60, 2,   // Tq601, ours
    0x00, 0x01, 0x03, 0x01, 88, 1,   // Tq881, another client's
    0x00, 0x01, 0x03, 0x02, 66, 0,   // Tq661, free
};

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& m, size_t at, uint16_t v) {
  m[at] = uint8_t(v >> 8);
  m[at + 1] = uint8_t(v);
}
void Put32(Bytes& m, size_t at, uint32_t v) {
  Put16(m, at, uint16_t(v >> 16));
  Put16(m, at + 2, uint16_t(v));
}

// The listed ports of kPortList: (chassis 1, slot, port, card type).
struct Listed {
  uint8_t slot, port, card;
};
constexpr Listed kListed[] = {{1, 1, 200}, {2, 1, 60}, {3, 1, 88}, {3, 2, 66}};

Bytes Header(uint16_t code, uint16_t card, const Listed& at, size_t size) {
  Bytes m(size, 0);
  Put16(m, 0, code);
  Put16(m, 8, card);
  Put16(m, 20, 1);
  m[22] = at.slot;
  m[23] = at.port;
  return m;
}

// One message of the split check, as a server sends it.
Bytes SplitMessage(uint8_t kind, uint8_t p, bool unpadded) {
  const Listed& at = kListed[p % 4];
  const auto notice = [&](size_t fields) { return unpadded ? fields : size_t(60); };
  switch (kind % 8) {
    case 0: return Header(0x0300, at.card, at, notice(24));
    case 1: {
      Bytes m = Header(0x0E00, at.card, at, notice(28));
      Put16(m, 24, p & 1);
      Put16(m, 26, p & 2 ? 7 : 9);
      return m;
    }
    case 2: {
      Bytes m = Header(0x80F9, 0, at, notice(25));
      Put16(m, 20, 0xFFFF), m[22] = m[23] = 0xFF;
      m[24] = p;
      return m;
    }
    case 3: {
      Bytes m = Header(0x0093, 60, kListed[1], notice(28));
      Put32(m, 24, p * 0x01010101u);
      return m;
    }
    case 4: {
      const uint32_t n = p % 12;
      Bytes m = Header(0x0110, at.card, at, 44 + 4 * n);
      Put32(m, 24, p & 1);
      Put32(m, 40, n);
      for (uint32_t i = 0; i < n; ++i) Put32(m, 44 + 4 * i, (p * 0x9E3779B9u) ^ (i * 0x01000193u));
      return m;
    }
    case 5: {
      const uint8_t cards[] = {88, 60, 66};
      const uint8_t card = cards[p % 3];
      Bytes m = Header(0x1E00, card, at, 26 + (card == 88 ? 1024 : 256));
      for (size_t i = 26; i < m.size(); ++i) m[i] = uint8_t(i * p + (i >> 3));
      return m;
    }
    case 6: {
      Bytes m(sizeof kPortList);
      std::memcpy(m.data(), kPortList, sizeof kPortList);
      for (int i = 0; i < 4; ++i) m[27 + 6 * i] = uint8_t(p >> (2 * i) & 3) % 3;
      return m;
    }
    default: {
      Bytes m = Header(0x80F5, 0, at, 24);
      Put16(m, 2, 7);
      Put16(m, 20, 4);
      return m;
    }
  }
}

// What the callback sees of `reads`, fed in order to a fresh library.
std::vector<Bytes> Seen(const std::vector<Bytes>& reads) {
  zy::ResetLibraryForTest();
  Zy_SYS_Init(&CheckingCallback, 0);
  zy::HandleReceivedMessage(kPortList, sizeof kPortList);
  zy::NoteFamilyRequest(60, 0x0093);
  std::vector<Bytes> seen;
  g_seen = &seen;
  for (const Bytes& r : reads) zy::HandleReceivedMessage(r.data(), r.size());
  g_seen = nullptr;
  return seen;
}

void CheckSplits(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const bool unpadded = data[1] & 1;
  std::vector<Bytes> whole;
  Bytes stream;
  std::vector<size_t> cuts;
  for (size_t at = 2; at + 3 <= size && whole.size() < 48; at += 3) {
    whole.push_back(SplitMessage(data[at], data[at + 1], unpadded));
    const size_t start = stream.size(), length = whole.back().size();
    if (data[at + 2] & 0x40) cuts.push_back(start);
    if (data[at + 2] % length) cuts.push_back(start + data[at + 2] % length);
    stream.insert(stream.end(), whole.back().begin(), whole.back().end());
  }
  // The end: a reply of the controller that nobody waits for.
  Bytes last = Header(0x8005, 200, kListed[0], 60);
  whole.push_back(last);
  stream.insert(stream.end(), last.begin(), last.end());
  std::vector<Bytes> pieces;
  size_t from = 0;
  cuts.push_back(stream.size());
  for (size_t cut : cuts) {
    // No read is longer than the library's reads.
    while (cut - from > 2200) {
      pieces.emplace_back(stream.begin() + long(from), stream.begin() + long(from + 2200));
      from += 2200;
    }
    if (cut > from) pieces.emplace_back(stream.begin() + long(from), stream.begin() + long(cut));
    from = std::max(from, cut);
  }
  const std::vector<Bytes> expected = Seen(whole);
  const std::vector<Bytes> got = Seen(pieces);
  if (!chassis_test::SameButNoticePadding(got, expected)) {
    std::fprintf(stderr, "split stream of %zu messages in %zu reads: %zu messages at the callback, %zu whole\n",
                 whole.size(), pieces.size(), got.size(), expected.size());
    for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
      std::fprintf(stderr, "  %zu: %04x/%zu %04x/%zu\n", i, i < got.size() && got[i].size() >= 2 ? got[i][0] << 8 | got[i][1] : 0,
                   i < got.size() ? got[i].size() : 0,
                   i < expected.size() && expected[i].size() >= 2 ? expected[i][0] << 8 | expected[i][1] : 0,
                   i < expected.size() ? expected[i].size() : 0);
    size_t offset = 0;
    for (const Bytes& r : pieces) {
      std::fprintf(stderr, "  read at %zu: %zu bytes, %02x %02x\n", offset, r.size(), r[0], r.size() > 1 ? r[1] : 0);
      offset += r.size();
    }
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 32) {
    CheckSplits(data, size);
    return 0;
  }
  zy::ResetLibraryForTest();
  Zy_SYS_Init(&CheckingCallback, 0);
  const uint8_t start = data[0];
  if (start & 1) zy::HandleReceivedMessage(kPortList, sizeof kPortList);
  if (start & 2) {
    zy::Library& lib = zy::Lib();
    std::lock_guard lock(lib.mutex);
    for (auto& e : lib.table.entries) {
      e.expected_code = 0x8004;
      e.request_in_flight = true;
    }
  }
  if (start & 4) zy::NoteFamilyRequest(60, 0x0093);
  size_t at = 1;
  int messages = 0;
  while (at + 2 <= size && messages++ < 64) {
    if ((start & 16) && messages == 32) {
      zy::Library& lib = zy::Lib();
      std::lock_guard lock(lib.mutex);
      for (int i = 0; i < zy::kPortTableSize; ++i) {
        lib.table.entries[i].request_in_flight = false;
        lib.table.entries[i].expected_code = 0;
        zy::GiveUpHeldReply(lib, i);
      }
    }
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    at += 2;
    const size_t available = size - at < length ? size - at : length;
    // Each message in a buffer of its own size, so that a read past its
    // end shows under AddressSanitizer.
    std::vector<uint8_t> message(data + at, data + at + available);
    const int connection = (start & 8) && messages % 2 == 0 ? zy::kKeepAliveConnection : zy::kCommandConnection;
    zy::HandleReceivedMessage(message.empty() ? nullptr : message.data(), message.size(), connection);
    at += available;
  }
  return 0;
}
