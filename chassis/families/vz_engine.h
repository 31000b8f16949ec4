// The request path of the Vz families: the header builder with its checks
// by header form, the send with its 4 s reply wait, the fixed pauses and
// the transmit-end wait. Operations (vz_operations.h) are written once over
// a family row (vz_families.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "ZyAPI.h"
#include "family_engine.h"
#include "library.h"
#include "vz_families.h"
#include "wire.h"

namespace zy::fam::vz {

// Which checks a header makes before it takes a sequence number.
enum class Check : uint8_t {
  kFamily,   // the family's own: card type (not in the L series) and lock (LinkStatus, BoardStatus exempt)
  kLockOnly,  // the port must be locked by this client, of any card type
  kLookupOnly,  // any port in the table
};

template <class F>
struct VzEngine {
  static constexpr Family kFamily = F::kRow;
  static constexpr uint8_t kEndSecond = kFamily.l_series ? 0xFF : 0xEE;

  static void End(uint8_t* p) {
    p[0] = 0xFF;
    p[1] = kEndSecond;
  }
  static void EndFFEE(uint8_t* p) {
    p[0] = 0xFF;
    p[1] = 0xEE;
  }
  static void EndFFFF(uint8_t* p) { p[0] = p[1] = 0xFF; }

  static bool Exempt(uint16_t code) { return code == 15 || code == 16; }

  // The port's table index with the header written, or -1 (nothing taken).
  static int BuildPortHeader(uint8_t* request, uint16_t code, uint16_t sub_code, PortAddress at,
                             Check check = Check::kFamily, uint16_t card_type = kFamily.card_type) {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    const int index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
    if (index < 0) return -1;
    PortEntry& e = lib.table.entries[index];
    if (check == Check::kFamily && !kFamily.l_series && e.card_type != kFamily.card_type) return -1;
    const bool lock_needed = check == Check::kLockOnly || (check == Check::kFamily && (kFamily.l_series || !Exempt(code)));
    if (lock_needed && e.lock_state != kLockedByUs) return -1;
    WritePortHeader(request, lib, code, card_type, kFamily.header == Header::kSubCode ? sub_code : 0, at);
    // A transmit-end notice of an earlier run must not end the wait for this one.
    if (code == wire::kStartTxPkt) e.transmit_end_set = false;
    return index;
  }

  // Sends and waits up to 4 s for code | 0x8000: 1 on the reply, 0 on the
  // deadline, the stop event, link loss or a failed send.
  static int SendAndWait(const std::vector<uint8_t>& request, uint32_t length, int index, uint16_t code) {
    return zy::SendAndWait(request.data(), request.size(), length, index, uint16_t(code | wire::kReplyFlag));
  }

  // One request: stop test, header, payload (`lay` may refuse: 0, nothing
  // sent), send and wait.
  template <class Lay>
  static int Request(uint16_t code, uint16_t sub_code, PortAddress at, uint32_t length, Lay&& lay,
                     Check check = Check::kFamily, size_t buffer_size = 0) {
    if (IsStopRequested()) return 0;
    auto request = RequestBuffer(std::max<size_t>(length, buffer_size));
    const int index = BuildPortHeader(request.data(), code, sub_code, at, check);
    if (index < 0) return 0;
    if (!lay(request.data())) return 0;
    return SendAndWait(request, length, index, code);
  }
  template <class Lay>
  static int Request(uint16_t code, PortAddress at, uint32_t length, Lay&& lay) {
    return Request(code, 0, at, length, std::forward<Lay>(lay));
  }

  // A fixed pause after success; ends early when the library is stopped.
  static int PauseAfter(int result, int milliseconds) {
    if (result) {
      const auto scaled = std::chrono::duration_cast<std::chrono::milliseconds>(
          Scaled(std::chrono::milliseconds(milliseconds)));
      Zy_SYS_Sleep(int(scaled.count()));
    }
    return result;
  }

  // The library's one CheckTxEnd rule (ZyAPI.h); 0 for an unknown port or
  // (but in the L series) one of another card type.
  static int CheckTxEnd(PortAddress at, uint32_t seconds) {
    ChosenEntries chosen;
    int index;
    {
      Library& lib = Lib();
      std::lock_guard lock(lib.mutex);
      index = FindPortEntry(lib.table, at.chassis, at.slot, at.port);
      if (index < 0) return 0;
      if (!kFamily.l_series && lib.table.entries[index].card_type != kFamily.card_type) return 0;
      chosen = {{index}, {lib.table.entries[index].listing}};
    }
    return CheckTransmitEnds(chosen, seconds);
  }
};

}  // namespace zy::fam::vz
