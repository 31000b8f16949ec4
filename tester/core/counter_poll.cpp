/*
 * Sends one cycle of counter requests for the chosen ports: the port counters of all of them
 * first, then the stream counters. Most results are ignored here, since the replies are stored
 * elsewhere as they arrive. Which Rx blocks are asked for follows the control word and block count
 * kept in the counter tables, so a stream set-up changes the next cycle. Model 801 is read at its
 * own addresses.
 */
#include "counter_poll.h"

#include <atomic>
#include <vector>

#include "ZyTarn301API.h"
#include "counters.h"
#include "library_state.h"
#include "pump.h"
#include "register_shadows.h"

namespace zt {

namespace {
std::atomic<uint8_t> g_poll_selector{255};
constexpr uint32_t kLatch = 0x4000002C;  // high word of the last low-word counter read
}  // namespace

void SetPollSelector(uint8_t selector) { g_poll_selector = selector; }
uint8_t PollSelector() { return g_poll_selector; }

void RunCounterPollCycle(uint8_t selector, bool with_vcxo) {
  if (selector == kNoPortPolled) return;
  const bool m801 = IsModel801();
  if (selector == 255 && with_vcxo) {
    int32_t vcxo[2] = {0x400000A8, 0};
    ZT3_GenW(1, vcxo);
  }
  std::vector<int> ports;
  // Selectors 2 to 253 leave the list empty, so nothing is sent.
  if (selector == 255) ports = {0, 1};
  else if (selector <= 1) ports = {selector};

  for (int p : ports) {
    const uint32_t offset = uint32_t(p) * kPortStride;
    const uint32_t l = (m801 ? 0x42600000u : 0x42000000u) + offset;
    ZyTarn3_SeqR64(42, l);
    PumpedSleep(2);
    ZyTarn3_SeqR64(m801 ? 42 : 12, l + 0xC0);
    PumpedSleep(2);
    // Each low word of a 64-bit counter must be followed at once by the latch, which holds the
    // high half of the last counter read; OnPortStatusBlock relies on this order.
    int32_t list[21] = {int32_t(l + 0x200), int32_t(kLatch), int32_t(l + 0x100), int32_t(kLatch),
                        int32_t(l + 0x204), int32_t(kLatch), int32_t(l + 0x208), int32_t(kLatch),
                        int32_t(l + 0x20C), int32_t(kLatch), int32_t(l + 0x214), int32_t(kLatch),
                        int32_t(l + 0x300), int32_t(kLatch), int32_t(l + 0x304), int32_t(kLatch),
                        int32_t(l + 0x110), int32_t(l + 0x114), int32_t(l + 0x310), int32_t(l + 0x314),
                        int32_t(0x41000028 + offset)};
    ZyTarn3_GenR(21, list);
    PumpedSleep(2);
    if (!m801) {
      int32_t d[2] = {int32_t(l + 0x50), int32_t(kLatch)};
      ZyTarn3_GenR(2, d);
    } else if (selector == 255) {
      for (int i = 0; i < 2; ++i) {
        int32_t extra[2] = {int32_t(0x426000F0 + offset), int32_t(0x426000F0 + offset)};
        ZyTarn3_GenR(2, extra);
      }
    }
  }

  for (int p : ports) {
    const uint32_t offset = uint32_t(p) * kPortStride;
    // If this request fails, the port's Rx requests are skipped for this cycle.
    if (!ZyTarn3_SeqR64(128, (m801 ? 0x42400000u : 0x42300000u) + offset)) continue;
    const uint32_t control = RxStreamControl(p);
    if (!(control & kRxPollStreams)) continue;
    const uint32_t rx = (m801 ? 0x42700000u : 0x42400000u) + offset;
    // A block covers 32 streams, asked for in two halves of 16.
    for (int i = 0; i < RxStreamBlocks(p); ++i) {
      ZyTarn3_SeqR64(128, rx + uint32_t(i) * 1024);
      PumpedSleep(5);
      ZyTarn3_SeqR64(128, rx + uint32_t(i) * 1024 + 512);
      PumpedSleep(5);
    }
    if ((control & kRxCodeMask) == kRxCodeExtended) ZyTarn3_SeqR(128, (m801 ? 0x42800000u : 0x42500000u) + offset);
  }
}

}  // namespace zt
