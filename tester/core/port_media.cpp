/*
 * Configures the tester's two PHYs and their per-port registers, and exports these settings as C
 * functions. The exports check the port and hand over to internal functions, which mostly build
 * register words from shadows, so that one setting does not disturb the bits of another. PHY
 * registers are reached through one MDIO command register, and the result of a read comes back by
 * way of the receive path, so an access sequence holds a recursive mutex. Link polling is stopped
 * around media changes and paged reads and resumed afterwards. Forced mode, crossover mode and two
 * port flags are remembered per port for later calls.
 */
#include "port_media.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "events.h"
#include "library_state.h"
#include "pump.h"
#include "receive_path.h"
#include "register_shadows.h"
#include "transport.h"

namespace zt {

namespace {

constexpr uint32_t kPortControl = 0x400000D0;
constexpr uint32_t kLinkPoll = 0x400000D4;
constexpr uint32_t kMdioControl = 0x400000D8;
constexpr uint32_t kMeasurementControl = 0x400000DC;  // also where a PHY read's result is read
constexpr uint32_t kPortWord = 0x41000030;
constexpr uint32_t kFrameOffset = 0x41000004;

constexpr uint32_t kLinkPollOn = 1u << 30;
constexpr uint32_t kMdioRead = 1u << 24;
constexpr uint32_t kMdioKeptBits = 0xFEC00000;  // bits 31-25 and 23-22 are not ours

constexpr int kPhyReadRequests = 12;
constexpr uint32_t kPhyReadWaitMs = 1000;
constexpr uint32_t kMediaSettleMs = 200;
constexpr uint32_t kAutoNegotiationSettleMs = 1000;
constexpr uint32_t kPhyResetMs = 20;

constexpr int kMediaPowerDown = 255;

struct MediaCode {
  uint16_t control;  // PHY register 0
  bool forced;
};
// Indexed by mediaCode. `forced` is true exactly where bit 12 (auto-negotiation enable) of the
// control value is clear: code 3 is 0x2100, 100 Mbit/s full duplex without negotiation, while code
// 7 is 0x3300, the same with negotiation enabled and restarted.
constexpr std::array<MediaCode, 12> kMediaCodes{{{0x0000, true},
                                                  {0x0100, true},
                                                  {0x2000, true},
                                                  {0x2100, true},
                                                  {0x1200, false},
                                                  {0x1300, false},
                                                  {0x3200, false},
                                                  {0x3300, false},
                                                  {0x0040, true},
                                                  {0x0140, true},
                                                  {0x1240, false},
                                                  {0x1340, false}}};

// Holds the same flag that SetForcedMedia is given, for ApplyAutoMdix and ForcedMedia. ApplyMedia
// and ResetPortMedia set both together; any new writer has to do so too.
std::atomic<bool> g_forced[2] = {false, false};
// Starts at 1, so a first request for mode 1 does not restart auto-negotiation in ApplyAutoMdix.
std::atomic<uint16_t> g_last_mdix_mode[2] = {1, 1};
std::atomic<uint16_t> g_saved_flow_control[2] = {0, 0};
std::atomic<uint16_t> g_saved_port_word_flag[2] = {0, 0};

// One PHY access sequence at a time: the page selection, the read word and
// the result register are shared by both ports. Recursive because a read
// selects its page with a write.
std::recursive_mutex& MdioMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

bool IsPort(int port) { return port == 0 || port == 1; }
bool IsPagedRegister(int reg) { return reg == 23 || reg == 24 || reg == 28 || reg == 29; }

// The ports an export that accepts 255 (both) works on.
std::vector<int> PortsOf(int32_t port) {
  if (port == 255) return {0, 1};
  if (IsPort(port)) return {port};
  return {};
}

void PlainSleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t WithBit(uint32_t word, int bit, bool on) { return on ? word | (1u << bit) : word & ~(1u << bit); }

// Read-modify-write of a shadow that another thread may change meanwhile:
// `change` is applied to the value it replaces. Returns the new value.
template <typename Change>
uint32_t UpdateShadow(std::atomic<uint32_t>& shadow, Change change) {
  // A failed exchange loads the current value into old_value, and `change` is then applied again.
  // It may run several times, so it must depend on its argument and have no side effects.
  uint32_t old_value = shadow.load();
  uint32_t new_value = change(old_value);
  while (!shadow.compare_exchange_weak(old_value, new_value)) new_value = change(old_value);
  return new_value;
}

// A page selector merged into the value of a paged register.
uint16_t MergeSelector(int reg, uint16_t value, uint16_t selector) {
  // For registers 24, 28 and 29 the selector is a plain number that is shifted into place:
  // register 28 with value 0 and selector 30 gives 0x7800. For register 23 it must already sit in
  // bits 11-8. Register 24 also gets its low three bits set.
  if (selector == kNoSelector) return value;
  switch (reg) {
    case 23: return uint16_t((value & 0xF0FF) | (selector & 0x0F00));
    case 24: return uint16_t((value & 0x8FF8) | ((selector & 7) << 12) | 7);
    case 28: return uint16_t((value & 0x83FF) | ((selector & 0x1F) << 10));
    case 29: return uint16_t((value & 0x7FFF) | ((selector & 1) << 15));
    default: return value;
  }
}

// Port in bit 21, register in bits 20-16, data below: port 1, register 9, value 0x0200 gives
// 0x00290200. Nothing is masked here, so callers must have checked the port and register, or they
// would spill into neighbouring bits.
uint32_t MdioWord(int port, int reg, uint16_t value) {
  return (uint32_t(port) << 21) | (uint32_t(reg) << 16) | value;
}

// Library message boxes go to the debug log and standard error.
void ShowMessage(const char* text) {
  DebugLine() << "TITLE: " << text;
  std::fprintf(stderr, "ZyTarn301API: %s\n", text);
}

// Link polling of the tester stops while a paged register is read; `on`
// puts back what was there before.
bool WriteLinkPoll(bool on) {
  auto& sh = Shadows();
  const uint32_t word = on ? (sh.link_poll |= kLinkPollOn) : (sh.link_poll &= ~kLinkPollOn);
  return ZT3_Write(kLinkPoll, word) == 1;
}

// The list alternates address and value, so its length must be even; the count passed on is half
// of it.
bool GenW(std::vector<int32_t> pairs) { return ZT3_GenW(uint32_t(pairs.size() / 2), pairs.data()) == 1; }

// Stops link polling, writes the PHY registers that the media code needs, then turns polling on
// again. Power-down (255) is a single write of register 0 and leaves polling and the forced flag
// as they were. An unknown code is logged and still reported as success. After a failed write the
// remaining steps go on, and the failure shows in the result.
bool ApplyMedia(const ZyTarn301_MediaType_T& media) {
  const int port = media.port;
  if (media.mediaCode == kMediaPowerDown) return MdioWrite(port, 0, 0x0800) == 1;
  if (media.mediaCode < 0 || media.mediaCode >= int(kMediaCodes.size())) {
    // Checked before link polling is stopped, so that nothing is left off.
    DebugLine() << "(API)DoZyTarn301_SetMediaType unknown media code: " << media.mediaCode;
    return true;
  }

  auto& sh = Shadows();
  bool ok = GenW({int32_t(kLinkPoll), 0});
  sh.link_poll = 0;
  PlainSleep(ScaledMs(kMediaSettleMs));

  // Bits 0-3 of `advertise` become bits 5-8 of PHY register 4: 10 and 100 Mbit/s, each half then
  // full duplex. With advertise 0x0C the word is 0x0181.
  uint16_t advertisement = 0x0001;  // IEEE 802.3 selector
  if (media.advertise & 0x01) advertisement |= 0x0020;
  if (media.advertise & 0x02) advertisement |= 0x0040;
  if (media.advertise & 0x04) advertisement |= 0x0080;
  if (media.advertise & 0x08) advertisement |= 0x0100;
  uint16_t gigabit = 0;
  // Bits for PHY register 9: bits 8 and 9 advertise 1000 Mbit/s half and full duplex, bit 12 turns
  // on manual master/slave choice and bit 11 picks master. Advertise 0x20 with a manual master
  // gives 0x1A00.
  if (media.advertise & 0x10) gigabit |= 0x0100;
  if (media.advertise & 0x20) gigabit |= 0x0200;
  if (media.manualMasterSlave == 1) gigabit |= media.masterValue == 1 ? 0x1800 : 0x1000;

  const int code = media.mediaCode;
  const MediaCode& selected = kMediaCodes[size_t(code)];
  // Codes 4-7 negotiate at most 100 Mbit/s. Writing 0 to register 9 withdraws any gigabit
  // advertisement left by an earlier setting.
  if (code <= 7) gigabit = 0;
  SetForcedMedia(port, selected.forced);
  g_forced[port] = selected.forced;

  char line[64];
  std::snprintf(line, sizeof line, "port (%d) M:%04X, G:%04X, speed:%04X", port, advertisement, gigabit,
                selected.control);
  DebugLine() << line;

  {
    std::lock_guard lock(MdioMutex());
    if (code <= 3) {
      // The write stands before `&& ok` so that an earlier failure cannot short-circuit it away.
      // The other branches keep the same order.
      ok = MdioWrite(port, 0, selected.control) == 1 && ok;
    } else if (code == 8 || code == 9) {
      ok = GenW({int32_t(kMdioControl), int32_t(MdioWord(port, 9, gigabit)), int32_t(kMdioControl),
                 int32_t(MdioWord(port, 0, selected.control))}) &&
           ok;
    } else {
      // Register 0 comes last because its value restarts negotiation, which has to find the new
      // contents of registers 4 and 9.
      ok = GenW({int32_t(kMdioControl), int32_t(MdioWord(port, 4, advertisement)), int32_t(kMdioControl),
                 int32_t(MdioWord(port, 9, gigabit)), int32_t(kMdioControl),
                 int32_t(MdioWord(port, 0, selected.control))}) &&
           ok;
    }
  }

  // Link polling goes back on whatever happened above.
  PlainSleep(ScaledMs(kMediaSettleMs));
  ok = GenW({int32_t(kLinkPoll), int32_t(kLinkPollOn)}) && ok;
  sh.link_poll = kLinkPollOn;
  return ok;
}

// Works as a chain of read-modify-write steps that ends at the first one that fails, leaving the
// earlier ones in effect. The mutex is held over the whole chain, since another thread's access in
// between could change the selected page or the result being read.
void ApplyAutoMdix(int port, uint16_t mode) {
  // Every tester found by detection has the PHY with the extended crossover
  // registers; the other layout is kept for a connection without one.
  const bool extended = TheTransport().adapter_index() >= 0;
  std::unique_lock lock(MdioMutex());
  uint16_t value = 0;

  if (!MdioRead(port, 16, &value)) return;
  if (extended) value = mode == 1 ? uint16_t(value & 0x8000) : uint16_t(value | 0x4000);
  else value = mode == 1 ? uint16_t(value & ~0x007F) : uint16_t(value | 0x0040);
  if (!MdioWrite(port, 16, value)) return;

  if (extended && g_forced[port]) {
    // Selects page 7 of register 24, the word MergeSelector makes from value 0 and selector 7. The
    // read that follows names no selector and relies on this page still being selected.
    if (!MdioWrite(port, 24, 0x7007)) return;
    if (!MdioRead(port, 24, &value)) return;
    value |= 0x8000;
    value = mode == 1 ? uint16_t(value | 0x0200) : uint16_t(value & ~0x03FF);
    if (!MdioWrite(port, 24, value)) return;
  }

  const int reg = extended ? 30 : 16;
  if (!MdioRead(port, reg, &value)) return;
  // Mode 0 clears the low byte (or the low six bits in the other layout), mode 2 sets one bit in
  // it, and mode 1 writes the value back as read.
  if (mode == 0) value &= extended ? 0xFF00 : 0xFFC0;
  if (mode == 2) value |= extended ? 0x0080 : 0x0020;
  if (!MdioWrite(port, reg, value)) return;

  // Restarting negotiation drops the link, so it is done just when the mode differs from the last
  // one applied to this port.
  if (mode == g_last_mdix_mode[port]) return;
  g_last_mdix_mode[port] = mode;
  if (!MdioRead(port, 0, &value)) return;
  if (!MdioWrite(port, 0, uint16_t(value | 0x1200))) return;  // auto-negotiation on, restart
  // Released before the long wait, so that PHY accesses from other threads are not held up by it.
  lock.unlock();
  PumpedSleep(ScaledMs(kAutoNegotiationSettleMs));
}

// A 16-bit field of 0xFFFF leaves its setting alone; flags take bit 0.
bool Changes(uint16_t field) { return field != 0xFFFF; }
bool Flag(uint16_t field) { return field & 1; }

// Folds the configuration into the shadows and then sends five registers in one GenW call. The
// mutex is recursive, so PhyReset can take it again inside this function. A failed reset does not
// stop the rest but makes the result 0.
int ConfigurePort(int port, const ZyTarn301_PortConfig_T& c) {
  // The reply to the write of 0x400000DC looks like a PHY read result to
  // the receive path: keep it out of a PHY read in progress.
  std::lock_guard lock(MdioMutex());
  bool ok = true;
  if (c.phyReset != 0 && c.phyReset != 0xFFFF) ok = PhyReset(port) == 1;

  auto& sh = Shadows();
  const bool a = port == 0;
  const bool m801 = IsModel801();

  const uint32_t link_poll = UpdateShadow(sh.link_poll, [&](uint32_t word) {
    return Changes(c.linkPoll) ? WithBit(word, 30, Flag(c.linkPoll)) : word;
  });
  // The receive thread sets bits of this word after measured values.
  const uint32_t measurement = UpdateShadow(sh.measurement_control, [&](uint32_t word) {
    if (Changes(c.measureHigh)) word = WithBit(word, a ? 14 : 6, Flag(c.measureHigh));
    if (Changes(c.measureLow)) word = WithBit(word, a ? 13 : 5, Flag(c.measureLow));
    return word;
  });

  // The port control word in both layouts; the connected model's is sent.
  uint32_t sent_layout = sh.port_control, other_layout = sh.port_control_unsent;
  // The references let each change be made once per layout, whichever of them is sent. Flow
  // control is where bit positions differ: for port 0 it is bit 30 in the 801 layout and bit 22 in
  // the other. Port 1's bits lie 16 lower.
  uint32_t& layout_801 = m801 ? sent_layout : other_layout;
  uint32_t& layout_other = m801 ? other_layout : sent_layout;
  if (Changes(c.portCtlA)) {
    layout_801 = WithBit(layout_801, a ? 16 : 0, Flag(c.portCtlA));
    layout_other = WithBit(layout_other, a ? 16 : 0, Flag(c.portCtlA));
  }
  if (Changes(c.flowControl)) {
    layout_801 = WithBit(layout_801, a ? 30 : 14, Flag(c.flowControl));
    layout_other = WithBit(layout_other, a ? 22 : 6, Flag(c.flowControl));
    g_saved_flow_control[port] = c.flowControl;
  }
  if (Changes(c.rxDI)) {
    layout_801 = WithBit(layout_801, a ? 20 : 4, Flag(c.rxDI));
    layout_other = WithBit(layout_other, a ? 20 : 4, Flag(c.rxDI));
  }
  const int shift_801 = a ? 17 : 1;  // a byte has no "unchanged" value
  layout_801 = (layout_801 & ~(3u << shift_801)) | (uint32_t(c.portCtl801 & 3) << shift_801);
  sh.port_control = sent_layout;
  sh.port_control_unsent = other_layout;

  uint32_t port_word = sh.port_word[port];
  if (Changes(c.portWordFlag)) {
    port_word = WithBit(port_word, 31, Flag(c.portWordFlag));
    g_saved_port_word_flag[port] = c.portWordFlag;
  }
  // Bit 31 belongs to portWordFlag and the low 31 bits to portWordValue, so each can change alone.
  // Flag 1 with value 100 gives 0x80000064; a value of -1 keeps the old low bits.
  if (c.portWordValue != -1) port_word = (port_word & 0x80000000u) | (uint32_t(c.portWordValue) & 0x7FFFFFFFu);
  sh.port_word[port] = port_word;

  uint32_t offset = sh.frame_offset;
  if (Changes(c.offsetBytes)) {
    const uint16_t bytes = c.offsetBytes;
    // Multiples of 4 up to 24 are stored as a count of four-byte words in the low four bits, so 12
    // becomes 3. Any other value apart from 0xFFFC sets bit 31 and leaves those four bits alone.
    if (bytes <= 24 && bytes % 4 == 0) offset = (offset & ~0x8000000Fu) | (bytes / 4u);
    else if (bytes == 0xFFFC) offset = (offset & ~0x8000000Fu) | 8u;  // -4
    else offset |= 0x80000000u;
  }
  if (Changes(c.txCtl2)) offset = (offset & ~(3u << 15)) | (uint32_t(c.txCtl2 & 3) << 15);
  sh.frame_offset = offset;

  const uint32_t stride = uint32_t(port) * kPortStride;
  ok = GenW({int32_t(kMeasurementControl), int32_t(measurement), int32_t(kPortControl), int32_t(sent_layout),
             int32_t(kLinkPoll), int32_t(link_poll), int32_t(kPortWord + stride), int32_t(port_word),
             int32_t(kFrameOffset + stride), int32_t(offset)}) &&
       ok;
  return ok ? 1 : 0;
}

}  // namespace

int MdioWrite(int port, int reg, uint16_t value, uint16_t selector) {
  if (!IsPort(port) || reg < 0 || reg > 31) return 0;
  std::lock_guard lock(MdioMutex());
  auto& sh = Shadows();
  // The read bit (24) is not among the kept bits, so it drops out after an earlier read and the
  // command goes out as a write.
  const uint32_t word = (sh.mdio_control & kMdioKeptBits) | MdioWord(port, reg, MergeSelector(reg, value, selector));
  sh.mdio_control = word;
  return ZT3_Write(kMdioControl, word) == 1 ? 1 : 0;
}

// Sends one MDIO read command, then asks for the result register until the receive path signals an
// answer. `*value` is written on success alone, so a caller's preset value survives a failure.
int MdioRead(int port, int reg, uint16_t* value, uint16_t selector) {
  if (!IsPort(port) || reg < 0 || reg > 31 || !value) return 0;
  std::lock_guard lock(MdioMutex());
  auto& sh = Shadows();

  const bool paged = IsPagedRegister(reg);
  // Sampled before polling is stopped, so that `finish` turns it back on just when it was on.
  // Every return below must go through `finish`.
  const bool polling = sh.link_poll & kLinkPollOn;
  if (paged) {
    WriteLinkPoll(false);
    PlainSleep(1);
    if (selector != kNoSelector) MdioWrite(port, reg, 0, selector);
  }
  auto finish = [&](int result) {
    if (paged && polling) WriteLinkPoll(true);
    return result;
  };

  // The data bits of the last command are carried along, which keeps a page selected just before
  // in the word: register 28 of port 0 after selector 30 gives 0x011C7800 plus the kept bits.
  const uint32_t word = (sh.mdio_control & (kMdioKeptBits | 0xFFFF)) | kMdioRead | (uint32_t(port) << 21) |
                        (uint32_t(reg) << 16);
  sh.mdio_control = word;
  if (ZT3_Write(kMdioControl, word) != 1) {
    DebugLine() << "PHY read of port " << port << " register " << reg << " could not be sent";
    return finish(0);
  }
  PlainSleep(1);

  for (int request = 1;; ++request) {
    // Must come before the request: the answer may be signalled before ZT3_Read returns, and
    // clearing it afterwards would lose it. The MDIO command itself is not repeated in this loop,
    // just the request for its result.
    ResetPhyRead();
    int32_t reply = 0;
    // The receive path stores the result and signals it before the read
    // returns; a late reply still ends the wait.
    ZT3_Read(kMeasurementControl, &reply);
    if (WaitPhyRead(ScaledMs(kPhyReadWaitMs))) break;
    if (request == kPhyReadRequests) {
      DebugLine() << "PHY read of port " << port << " register " << reg << " got no answer";
      RaiseDeviceLost(uint16_t(port), kEventDeviceLostPhy);
      return finish(0);
    }
    PumpedSleep(1);
    if (reg == 28) RaiseNotice(uint8_t(port), kNoticePortService, 0);
  }
  *value = PhyValue(reg);
  return finish(1);
}

int PhyReset(int port) {
  // Bit 15 of PHY register 0 is the reset bit, which the PHY clears by itself. The wait follows
  // even when the write failed, and unlike the other settle times it does not go through ScaledMs.
  const int sent = MdioWrite(port, 0, 0x8000);
  PumpedSleep(kPhyResetMs);
  return sent;
}

uint16_t SavedFlowControl(int port) { return IsPort(port) ? g_saved_flow_control[port].load() : 0; }
uint16_t SavedPortWordFlag(int port) { return IsPort(port) ? g_saved_port_word_flag[port].load() : 0; }
bool ForcedMedia(int port) { return IsPort(port) && g_forced[port]; }

void ResetPortMedia() {
  for (int p = 0; p < 2; ++p) {
    g_forced[p] = false;
    SetForcedMedia(p, false);
    g_last_mdix_mode[p] = 1;
    g_saved_flow_control[p] = 0;
    g_saved_port_word_flag[p] = 0;
  }
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_SetMediaType(ZyTarn301_MediaType_T media) {
  if (!IsPort(media.port)) {
    DebugLine() << "(API)DoZyTarn301_SetMediaType wrong PortID: " << media.port;
    return 0;
  }
  return ApplyMedia(media) ? 1 : 0;
}

ZYTARN_API void ZyTarn301_SetAutoMDIX(int32_t port, uint16_t mode) {
  if (!IsPort(port) || mode > 2) {
    DebugLine() << "(API)ZyTarn301_SetAutoMDIX refused: port " << port << ", mode " << mode;
    return;
  }
  ApplyAutoMdix(port, mode);
}

ZYTARN_API int32_t ZyTarn301_PortConfig(ZyTarn301_PortConfig_T config) {
  const std::vector<int> ports = PortsOf(config.port);
  if (ports.empty()) return 0;
  int result = 1;
  // `&=` keeps going after a failure, so with port 255 the second port is configured even if the
  // first failed. ReadPHY and WritePHY stop at the first failing port instead.
  for (int p : ports) result &= ConfigurePort(p, config);
  return result;
}

ZYTARN_API int32_t ZyTarn301_ReadPHY(int32_t port, uint32_t regAndSelector) {
  const std::vector<int> ports = PortsOf(port);
  // The register is in the low half and the selector in the high half: 0x001E001C reads register
  // 28 with selector 30. A high half of 0xFFFF selects no page, while 0 selects page 0. Values are
  // delivered through RaisePhyRead, one call per port.
  const int reg = int(regAndSelector & 0xFFFF);
  if (ports.empty() || reg > 31) return 0;
  for (int p : ports) {
    uint16_t value = 0;
    if (!MdioRead(p, reg, &value, uint16_t(regAndSelector >> 16))) return 0;
    RaisePhyRead(uint16_t(p), uint16_t(reg), value);
  }
  return 1;
}

ZYTARN_API int32_t ZyTarn301_WritePHY(int32_t port, uint32_t regAndValue, uint32_t selector) {
  const std::vector<int> ports = PortsOf(port);
  // Here the register is in the high half and the value in the low half, so 0x00001200 writes
  // 0x1200 to register 0.
  const int reg = int(regAndValue >> 16);
  if (ports.empty() || reg > 31) return 0;
  for (int p : ports)
    if (!MdioWrite(p, reg, uint16_t(regAndValue), uint16_t(selector))) return 0;
  return 1;
}

// Diagnostics: they show what they read and always return 1.
ZYTARN_API int32_t ZyTarn301_T1(void) {
  // Stays 0 when the read fails, so a failed read is shown as 0.
  uint16_t value = 0;
  MdioRead(0, 2, &value);
  char text[32];
  std::snprintf(text, sizeof text, "\tPReg2 %x", unsigned(value));
  ShowMessage(text);
  return 1;
}

ZYTARN_API int32_t ZyTarn301_T2(void) {
  uint8_t manufacturer = 0, memory_type = 0, size = 0;
  const int error = ZyTarn3_EEProm_Read_Id(&manufacturer, &memory_type, &size) == 1 ? 0 : 2;
  if (error) manufacturer = memory_type = size = 0;
  ShowMessage("READ");
  char text[80];
  std::snprintf(text, sizeof text, "\tManuID %x, MemType %x, Size %x, Err %d", unsigned(manufacturer),
                unsigned(memory_type), unsigned(size), error);
  ShowMessage(text);
  return 1;
}

}  // extern "C"
