// libFuzzer target: server messages into the chassis library's receive
// path (HandleReceivedMessage), as one read each.
//
// Input: byte 0 selects the start: bit 0 a port list taken in first (so
// that every code is served), bit 1 a request waiting for 0x8004 on every
// port (short replies are kept for the next read's rest), bit 2 the Tq601
// family's last request code 0x0093 (status words), bit 3 the reads
// alternate between the command and the keep-alive connection, bit 4 the
// waits end (given up) after the first half of the reads. Then reads, each
// as a big-endian 16-bit length and that many bytes (lengths above 2,200
// are handed over as they are: the path must drop them). The host callback reads every byte it is given and checks that it
// never gets a null pointer, nothing, or more than 3,500 bytes.
//
// The same entry runs as a plain test over the seed corpus (see
// dispatch_replay_test.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "ZyAPI.h"
#include "library.h"
#include "port_table.h"

namespace {

volatile unsigned g_sink;

void CheckingCallback(unsigned char* message, unsigned int length) {
  if (message == nullptr || length == 0 || length > 3500) {
    std::fprintf(stderr, "callback got %p with %u bytes\n", static_cast<void*>(message), length);
    std::abort();
  }
  unsigned sum = 0;
  for (unsigned i = 0; i < length; ++i) sum += message[i];
  g_sink = sum;
}

const uint8_t kPortList[] = {
    0x80, 0xFE, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04,
    0x00, 0x01, 0x01, 0x01, 200, 0,  // controller
    0x00, 0x01, 0x02, 0x01, 60, 2,   // Tq601, ours
    0x00, 0x01, 0x03, 0x01, 88, 1,   // Tq881, another client's
    0x00, 0x01, 0x03, 0x02, 66, 0,   // Tq661, free
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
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
