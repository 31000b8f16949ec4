// Waits over a list of port entries (lock notices, group replies, transmit
// ends): each listed entry counts once when its flag is seen set.
#pragma once

#include <vector>

#include "library.h"

namespace zy {

// kPortGone: the port of a listed entry that had not counted left the list.
enum class EntryWaitEnd { kAll, kDeadline, kStopped, kLinkLost, kPortGone };

enum class EntryFlag { kLock, kReply, kTransmitEnd };

struct EntryWaitOptions {
  bool end_on_stop = true;
  bool end_on_link_loss = true;
};

// Waits until every listed entry's flag has been set once (each is consumed
// as it is counted), the deadline passes, or (as the options say) the stop
// state or a link loss. The pump hook runs about every 10 ms, unlocked.
// Returns kLinkLost at once on the I/O thread, where no wait may block.
// `counted` (one per index, may be null) carries what was counted into a
// later wait, e.g. the wait after a resend.
EntryWaitEnd WaitForEntries(const std::vector<int>& indices, EntryFlag flag, Clock::time_point deadline,
                            EntryWaitOptions options = {}, std::vector<bool>* counted = nullptr);

// The one transmit-end wait behind every CheckTxEnd (one port, or the held
// ports of a group): the rule stated in ZyAPI.h. `seconds` scale with
// ZYAPI_TIME_SCALE; an empty list gives 0.
// Ports by their entries, with each entry's listing as it was when they were
// chosen: an entry whose listing has moved on since holds another port, or
// none.
struct ChosenEntries {
  std::vector<int> entries;
  std::vector<uint32_t> listings;
};
int CheckTransmitEnds(const ChosenEntries& chosen, uint32_t seconds);

// Port masks: word w covers slots 4w + 2 .. 4w + 5; bit b of word w is
// slot 4w + 2 + b / 8, port b % 8 + 1.
struct PortMasks {
  uint32_t word[4] = {};
  bool empty() const { return !(word[0] | word[1] | word[2] | word[3]); }
};
constexpr int kMaskFirstSlot = 2, kMaskLastSlot = 17, kMaskLastPort = 8;
inline bool MaskCanHold(int slot, int port) {
  return slot >= kMaskFirstSlot && slot <= kMaskLastSlot && port >= 1 && port <= kMaskLastPort;
}
inline void SetMaskBit(PortMasks& m, int slot, int port) {
  const int word = (slot - kMaskFirstSlot) / 4;
  const int bit = (slot - kMaskFirstSlot - 4 * word) * 8 + port - 1;
  m.word[word] |= 1u << bit;
}
// Calls visit(slot, port) for every set bit, word 0 first, bit 0 first.
template <class Visit>
void ForEachMaskPort(const uint32_t (&words)[4], Visit visit) {
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 32; ++b)
      if (words[w] >> b & 1u) visit(uint8_t(4 * w + 2 + b / 8), uint8_t(b % 8 + 1));
}

}  // namespace zy
