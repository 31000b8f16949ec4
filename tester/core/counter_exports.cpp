// The counter exports: copies of the library's counter records, clearing
// the tester's counters (the tester clears a block when it is read through
// the block's clearing alias), and the set-up of receive stream counting.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZyTarn301API.h"
#include "counters.h"
#include "debug_log.h"
#include "library_state.h"
#include "pump.h"
#include "register_shadows.h"

namespace zt {
namespace {

constexpr uint32_t kBothPorts = 255;
constexpr uint32_t kClearAllRegister = 0x40000054;
constexpr uint32_t kClearAllValue = 0x80000000;
constexpr uint32_t kCaptureStatus = 0x41000028;
constexpr uint32_t kPortConfig = 0x410000CC;
constexpr uint32_t kRxStreamControlRegister = 0x4100003C;
constexpr uint32_t kRxStreamMatch = 0x41000034;
constexpr uint32_t kRxStreamRangeA = 0x41000078;
constexpr uint32_t kRxStreamRangeB = 0x4100007C;

constexpr uint32_t kBlockAWords = 42;
constexpr uint32_t kTxStreamClearWords = 128;
constexpr uint32_t kRxStreamClearWords = 256;
constexpr uint32_t kRxExtraClearWords = 128;
// In address bytes: 256 registers of 4 bytes, so one clearing read spans a whole block.
constexpr uint32_t kRxBlockStride = 1024;
constexpr int kRxBlocksMax = 4;
constexpr uint32_t kStreamClearSettleMs = 500;

constexpr uint32_t kRxUpperBits = 0xF0;
constexpr uint32_t kPortConfigStreamBits = (1u << 6) | (1u << 8);

constexpr int kModeCodeOff = -1;
constexpr int kModeRanges = 10;

// Clearing aliases of the tester's counter blocks, per model.
struct ClearingAliases {
  uint32_t block_a;
  uint32_t tx_stream_clear;      // the Tx stream clear export
  uint32_t tx_stream_clear_all;  // the clear-all stream export
  uint32_t rx_stream_setup;      // set-up and the clear-all stream export
  uint32_t rx_stream_clear;      // the Rx and VLAN-id clear exports
  uint32_t rx_extra_word;
};
// The model 801 keeps the other models' aliases for some exports; which
// alias it clears on is not known, so the library addresses them as before.
constexpr ClearingAliases kOtherModels = {0x42040000, 0x42340000, 0x42340000, 0x42440000, 0x42440000, 0x42540000};
constexpr ClearingAliases kModel801 = {0x42680000, 0x42440000, 0x42400000, 0x42740000, 0x42440000, 0x42840000};

const ClearingAliases& Aliases() { return IsModel801() ? kModel801 : kOtherModels; }

// The ports an export acts on: {0}, {1}, {0, 1}, or none when refused.
std::vector<int> SelectedPorts(int32_t port, bool both_allowed) {
  if (port == 0 || port == 1) return {int(port)};
  // Compared unsigned, so only 255 means both; -1 becomes 0xFFFFFFFF and is refused.
  if (both_allowed && uint32_t(port) == kBothPorts) return {0, 1};
  return {};
}

// ZT3_GenW counts pairs, not words, so the vector must hold address and value alternately: 6
// entries are sent as 3 pairs.
int32_t Pairs(std::vector<int32_t>& pairs) { return ZT3_GenW(uint32_t(pairs.size() / 2), pairs.data()); }

// The clearing reads of a port's counter block A and of its L registers.
bool ClearPortCounters(int port) {
  const uint32_t offset = PortOffset(port);
  // The L registers' clearing aliases are the same on every model.
  const uint32_t l = 0x42000000u + offset + 0x40000u;
  int32_t list[13] = {int32_t(l + 0x200),
                      int32_t(l + 0x100),
                      int32_t(l + 0x204),
                      int32_t(l + 0x208),
                      int32_t(l + 0x20C),
                      int32_t(l + 0x214),
                      int32_t(l + 0x300),
                      int32_t(l + 0x304),
                      int32_t(l + 0x110),
                      int32_t(l + 0x114),
                      int32_t(l + 0x310),
                      int32_t(l + 0x314),
                      int32_t(kCaptureStatus + offset)};
  // Both requests go out before either result is checked, so a failed block read does not keep the
  // L registers from being requested.
  const bool block_a = ZyTarn3_SeqR(kBlockAWords, Aliases().block_a + offset) == 1;
  const bool list_l = ZyTarn3_GenR(13, list) == 1;
  if (!block_a || !list_l) {
    DebugLine() << "Counter clear of port " << port << " failed: no reply from the tester";
    return false;
  }
  return true;
}

// The call in the loop stands left of the running result, so a failed block does not stop the
// later ones from being read; the result is true only if all of them succeeded.
bool ClearRxStreamBlocks(int port, uint32_t alias, int blocks) {
  bool ok = true;
  for (int i = 0; i < blocks; ++i)
    ok = ZyTarn3_SeqR(kRxStreamClearWords, alias + PortOffset(port) + uint32_t(i) * kRxBlockStride) == 1 && ok;
  return ok;
}

// The counting mode code of a set-up mode, kModeCodeOff for none.
int ModeCode(uint8_t mode, uint8_t variant) {
  // Index 3 is a placeholder, as mode 3 takes its code from the variant below. The other modes are
  // looked up: 4 gives 3, 9 gives 14, and 13 or more gives kModeCodeOff.
  static constexpr std::array<int, 13> kCodes = {0, 1, 2, -2, 3, 4, 5, 6, 7, 14, 10, 11, 12};
  if (mode >= kCodes.size()) return kModeCodeOff;
  if (mode == 3) return variant == 0 ? 8 : 9;
  return kCodes[mode];
}

// Limits the match value to the width used with a code: for code 2, 0x12345 is sent as 0x345.
uint32_t MatchMask(int code) {
  switch (code) {
    case 2:
    case 8:
    case 10:
      return 0xFFF;
    case 3:
      return 0xFFFFF;
    case 6:
    case 7:
      return 0xFFFF;
    case 9:
    case 14:
      return 0x7FFF;
    default:
      return 0xFFFFFFFF;
  }
}

int RxBlocksFromSetup(uint8_t stream_blocks) { return stream_blocks == 1 ? 2 : stream_blocks == 2 ? 4 : 1; }

// Sets up one port in a fixed order: store the off code, clear the blocks, wait, work out the new
// control word, store it, then send the registers in one write. The stored word also steers the
// poll cycle and the reply decoding, so it must match what the tester is sent.
bool SetUpRxStreams(int port, const ZyTarn301_RxStreamSetup_T& setup) {
  auto& sh = Shadows();
  const uint32_t offset = PortOffset(port);

  // Counting stops while the stream counters are cleared.
  const uint32_t config = sh.port_config[port] & ~kPortConfigStreamBits;
  sh.port_config[port] = config;
  uint32_t control = RxStreamControl(port) | kRxCodeOff;
  SetRxStreamControl(port, control, RxStreamBlocks(port));

  // All four blocks are read whatever the new size, so that streams added by a larger set-up do
  // not start with old counts.
  const bool cleared = ClearRxStreamBlocks(port, Aliases().rx_stream_setup, kRxBlocksMax);
  PumpedSleep(ScaledMs(kStreamClearSettleMs));

  const int code = ModeCode(setup.mode, setup.variant);
  if (code == kModeCodeOff) {
    control &= ~kRxUpperBits;
  } else {
    // kRxFlag4 picks the compact record layout in the decoder, which tests for the extended code
    // first; the bit is therefore kept out of the extended code's control word.
    const uint32_t flag4 = (code != int(kRxCodeExtended) && (setup.flag4 & 1)) ? kRxFlag4 : 0;
    // The mask has to remove the off code before the new code is or-ed in, or bits of both would
    // mix.
    control = (control & ~(kRxCodeMask | kRxFlag4)) | kRxCountingOn | uint32_t(code) | flag4;
    // Records decoded in the former layout would be misread under the new one, so they are wiped
    // before the new control word is stored.
    ClearRxStreams(port);
  }
  // Stored ahead of the register write, so replies that arrive after the write are decoded in the
  // new layout.
  SetRxStreamControl(port, control, RxBlocksFromSetup(setup.streamBlocks));

  std::vector<int32_t> pairs = {int32_t(kPortConfig + offset), int32_t(config),
                                int32_t(kRxStreamControlRegister + offset), int32_t(control)};
  if (code == kModeRanges) {
    uint32_t r[4];  // unaligned in the packed record
    // Copies bytes 11-26 of the record, ending just before flag4 at 27.
    std::memcpy(r, &setup.range, sizeof r);
    // Two 12-bit values share a register, the first in bits 16-27: 100 and 200 become 0x006400C8.
    pairs.insert(pairs.end(),
                 {int32_t(kRxStreamRangeA + offset), int32_t(((r[0] << 16) & 0x0FFFFFFF) | (r[1] & 0xFFF)),
                  int32_t(kRxStreamRangeB + offset), int32_t(((r[2] << 16) & 0x0FFFFFFF) | (r[3] & 0xFFF))});
  } else {
    pairs.insert(pairs.end(),
                 {int32_t(kRxStreamMatch + offset), int32_t(uint32_t(setup.matchValue) & MatchMask(code))});
  }
  // The registers are written even after a failed clear, but the result is then still false.
  const bool written = Pairs(pairs) == 1;
  if (!cleared || !written) DebugLine() << "Rx stream set-up of port " << port << " failed: no reply from the tester";
  return cleared && written;
}

}  // namespace
}  // namespace zt

using namespace zt;

// The record is packed and comes from the host program, so its size and these offsets are part of
// the binary interface.
static_assert(sizeof(ZyTarn301_RxStreamSetup_T) == 28);
static_assert(offsetof(ZyTarn301_RxStreamSetup_T, matchValue) == 5);
static_assert(offsetof(ZyTarn301_RxStreamSetup_T, range) == 11);
static_assert(offsetof(ZyTarn301_RxStreamSetup_T, flag4) == 27);

extern "C" {

// Answers from the library's tables without asking the tester, so the figures are as fresh as the
// last stored reply.
ZYTARN_API int32_t ZyTarn301_ReadCounterStatistics(int32_t port, ZyTarn301_PortCounters_T* out) {
  return CopyPortTotals(port, out) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ReadCounterRate(int32_t port, ZyTarn301_PortCounters_T* out) {
  return CopyPortRates(port, out) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ReadInnerCounterStatistics(ZyTarn301_Inner_Counter_T* out) {
  return CopyInnerCounters(out) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ClearCounterStatistics(int32_t port) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  bool ok = true;
  for (int p : ports) {
    // Totals of a port whose counters were not cleared stay, so that the
    // next poll's rates are not measured from zero.
    if (ClearPortCounters(p))
      ClearPortTotals(p);
    else
      ok = false;
  }
  // 0 means at least one port failed; with port 255 the other may still have been cleared.
  return ok ? 1 : 0;
}

// Sends one register write and passes on its result unchanged; the library's own records are not
// touched here.
ZYTARN_API int32_t ZyTarn301_ClearAllCounterStatistics(void) {
  int32_t pair[2] = {int32_t(kClearAllRegister), int32_t(kClearAllValue)};
  return ZT3_GenW(1, pair);
}

ZYTARN_API int32_t ZyTarn301_SetRxStreamCounterStatistics(ZyTarn301_RxStreamSetup_T setup) {
  const std::vector<int> ports = SelectedPorts(setup.port, true);
  if (ports.empty()) return 0;
  // Ports are set up in turn, so a failure on port 0 leaves port 1 as it was, while a failure on
  // port 1 does not undo port 0.
  for (int p : ports)
    if (!SetUpRxStreams(p, setup)) return 0;
  return 1;
}

ZYTARN_API int32_t ZyTarn301_ReadTXStreamCounterStatistics(int32_t port, int32_t stream,
                                                           ZyTarn301_TxStreamCounter_T* out) {
  return CopyTxStream(port, stream, out) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ReadRXStreamCounterStatistics(int32_t port, int32_t stream,
                                                           ZyTarn301_RxStreamCounter_T* out) {
  return CopyRxStream(port, stream, out) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ReadVIDStreamCounterStatistics(int32_t port, int32_t index,
                                                            ZyTarn301_RXVID_Report_T* out) {
  return CopyVidReport(port, index, out) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ClearStreamCounterStatistics(int32_t port) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  const ClearingAliases& aliases = Aliases();
  bool ok = true;
  for (int p : ports) {
    const uint32_t offset = PortOffset(p);
    ok = ZyTarn3_SeqR(kTxStreamClearWords, aliases.tx_stream_clear_all + offset) == 1 && ok;
    const uint32_t control = RxStreamControl(p);
    // The poll cycle tests the same bit, so Rx blocks are cleared just where they are polled.
    if (control & kRxPollStreams) {
      ok = ClearRxStreamBlocks(p, aliases.rx_stream_setup, RxStreamBlocks(p)) && ok;
      if ((control & kRxCodeMask) == kRxCodeExtended)
        ok = ZyTarn3_SeqR(kRxExtraClearWords, aliases.rx_extra_word + offset) == 1 && ok;
    }
  }
  PumpedSleep(ScaledMs(kStreamClearSettleMs));
  // Zeroing comes after the wait, so an old reply stored meanwhile is wiped too. Unlike the port
  // totals, these records are zeroed even when a clearing read failed.
  for (int p : ports) {
    ClearTxStreams(p);
    ClearRxStreams(p);
    ClearVidReports(p);
  }
  if (!ok) DebugLine() << "Stream counter clear failed: no reply from the tester";
  return ok ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ClearTxStreamCounterStatistics(int32_t port) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  bool ok = true;
  for (int p : ports) {
    ok = ZyTarn3_SeqR(kTxStreamClearWords, Aliases().tx_stream_clear + PortOffset(p)) == 1 && ok;
    ClearTxStreams(p);
  }
  return ok ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ClearRxStreamCounterStatistics(int32_t port) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  bool ok = true;
  for (int p : ports) {
    ok = ClearRxStreamBlocks(p, Aliases().rx_stream_clear, kRxBlocksMax) && ok;
    ClearRxStreams(p);
  }
  return ok ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_ClearVIDStreamCounterStatistics(int32_t port) {
  const std::vector<int> ports = SelectedPorts(port, true);
  if (ports.empty()) return 0;
  bool ok = true;
  for (int p : ports) {
    // Sends the same clearing reads as the Rx stream clear; only the library records zeroed
    // afterwards differ.
    ok = ClearRxStreamBlocks(p, Aliases().rx_stream_clear, kRxBlocksMax) && ok;
    ClearVidReports(p);
  }
  return ok ? 1 : 0;
}

}  // extern "C"
