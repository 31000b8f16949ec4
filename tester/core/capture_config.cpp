// The receive-side exports of a port: SDFR filters, capture trigger and
// flags, capture start/stop/cancel/fetch, TAP capture mode, VLAN exchange,
// the forward header and the host receive path.
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "capture.h"
#include "counter_poll.h"
#include "debug_log.h"
#include "library_state.h"
#include "pump.h"
#include "register_shadows.h"
#include "replay.h"

namespace zt {

namespace {

// Port 0, 1 or 255 as the list of ports to work on (Port A first); empty
// for any other port.
std::vector<int> PortsOf(int32_t port) {
  if (port == 0 || port == 1) return {int(port)};
  if (port == 255) return {0, 1};
  return {};
}

// Runs `step` for each selected port, stopping at the first failure.
template <typename Step>
int32_t ForEachPort(int32_t port, Step step) {
  const std::vector<int> ports = PortsOf(port);
  // An unknown port returns 0 before any step runs, so exports built on this helper need no port
  // check of their own.
  if (ports.empty()) return 0;
  // With port 255 a failure on Port A leaves Port B untouched, while a failure on Port B leaves
  // Port A already changed: nothing is rolled back.
  for (int p : ports)
    if (!step(p)) return 0;
  return 1;
}

// ---- Trigger condition tables ------------------------------------------------------

struct ConditionBit {
  // One bit of the caller's condition word; `target` is the bit it sets in the register word that
  // `word` selects.
  uint32_t input;
  uint8_t word;  // 0: 0x41000048, 1: 0x4100004C
  uint32_t target;
};

// Maps conditionA. Input bits without a row, such as 0x200 or 0x10, are ignored. Example:
// 0x00200001 sets 0x80000000 and 0x1 in word 0 and leaves word 1 alone.
constexpr ConditionBit kConditionTableA[] = {
    {0x20000000, 1, 0x80},       {0x10000000, 1, 0x40},       {0x08000000, 1, 0x20},
    {0x04000000, 1, 0x10},       {0x02000000, 1, 0x08},       {0x01000000, 1, 0x04},
    {0x00800000, 1, 0x02},       {0x00400000, 1, 0x01},       {0x00200000, 0, 0x80000000},
    {0x00100000, 0, 0x40000000}, {0x00080000, 0, 0x20000000}, {0x00040000, 0, 0x10000000},
    {0x00020000, 0, 0x800000},   {0x00010000, 0, 0x400000},   {0x8000, 0, 0x200000},
    {0x4000, 0, 0x100000},       {0x2000, 0, 0x20000},        {0x1000, 0, 0x10000},
    {0x100, 0, 0x100},           {0x80, 0, 0x80},             {0x40, 0, 0x40},
    {0x20, 0, 0x20},             {0x4, 0, 0x4},               {0x2, 0, 0x2},
    {0x1, 0, 0x1},
};

// Maps conditionB, whose low 21 bits each have a row. Its targets share no bit with those of table
// A, so both tables can fill the same two words without one hiding the other. Example: 0x100001
// gives 0x400000 in word 1 and 0x8 in word 0.
constexpr ConditionBit kConditionTableB[] = {
    {0x100000, 1, 0x400000}, {0x080000, 1, 0x200000}, {0x040000, 1, 0x100000}, {0x020000, 1, 0x80000},
    {0x010000, 1, 0x40000},  {0x008000, 1, 0x20000},  {0x004000, 1, 0x10000},  {0x002000, 1, 0x100},
    {0x001000, 0, 0x8000000}, {0x000800, 0, 0x4000000}, {0x000400, 0, 0x2000000}, {0x200, 0, 0x1000000},
    {0x100, 0, 0x80000},     {0x80, 0, 0x40000},      {0x40, 0, 0x8000},       {0x20, 0, 0x4000},
    {0x10, 0, 0x2000},       {0x8, 0, 0x1000},        {0x4, 0, 0x800},         {0x2, 0, 0x10},
    {0x1, 0, 0x8},
};

// Only ORs bits in, so the results of several tables add up; the caller must zero `words` before
// the first call.
template <size_t N>
void MapConditions(const ConditionBit (&table)[N], uint32_t input, uint32_t words[2]) {
  for (const auto& bit : table)
    if (input & bit.input) words[bit.word] |= bit.target;
}

// Capture flags that go into the capture control word. Bits 31, 29, 28, 22, 21, 6, 5 and 4 are
// removed: 31 is kCaptureRunningBit, and 29, 28, 22, 21 and 5 are steered into the port
// configuration word instead.
constexpr uint32_t kCaptureFlagsMask = 0x4F9FFF8F;

// The 0x410000CC bits that the capture flags steer.
uint32_t PortConfigFromCaptureFlags(uint32_t config, const ZyTarn301_RxCaptureConfig_T& c) {
  // Sets or clears a single bit, so configuration bits that belong to other settings pass through
  // unchanged.
  auto put = [&config](int bit, bool on) { config = on ? (config | (1u << bit)) : (config & ~(1u << bit)); };
  const uint32_t f = c.captureFlags;
  put(31, f & (1u << 29));
  put(30, f & (1u << 28));
  // The filter fields are replaced only while flag bit 28 is set; otherwise bits 14 to 26 keep
  // their earlier contents and just bit 30 goes off. Example: filterValue 0x123 with filterMode 2
  // puts 0x01238000 into these fields.
  if (f & (1u << 28)) {
    config = (config & ~(0x7FFu << 16)) | (uint32_t(c.filterValue & 0x7FF) << 16);
    config = (config & ~(3u << 14)) | (uint32_t(c.filterMode & 3) << 14);
  }
  put(13, f & (1u << 22));
  put(12, f & (1u << 21));
  put(5, f & (1u << 5));
  return config;
}

std::mutex g_name_mutex;
std::wstring g_capture_name;  // kept until the next configuration

// ---- SDFR ------------------------------------------------------------------------------

// 0x41000040 and 0x41000044 from the port's enable and control values.
int32_t WriteSdfrControl(int port) {
  const uint32_t enable = CaptureShadow().sdfr_enable[port];
  const uint32_t control = CaptureShadow().sdfr_control[port];
  // Each register carries a 16-bit half of both values: control on top, enable below. Control
  // 0x12345678 with enable 0xABCDEF01 gives 0x1234EF01 here and 0x5678ABCD in the second word.
  const uint32_t w40 = (control & 0xFFFF0000u) | (enable & 0xFFFF);
  const uint32_t w44 = ((control & 0xFFFF) << 16) | (enable >> 16);
  const uint32_t off = PortOffset(port);
  int32_t pairs[4] = {int32_t(0x41000040 + off), int32_t(w40), int32_t(0x41000044 + off), int32_t(w44)};
  return ZT3_GenW(2, pairs);
}

// Packs two values into one register, first value on top. Bits above the low 12 of each are
// dropped: {0x123, 0x456} becomes 0x01230456.
uint32_t Split12(const uint16_t v[2]) { return (uint32_t(v[0] & 0xFFF) << 16) | (v[1] & 0xFFF); }
uint32_t Split16(const uint16_t v[2]) { return (uint32_t(v[0]) << 16) | v[1]; }

int32_t WriteSdfr(int port, const ZyTarn301_SDFRConfig_T& c) {
  const uint32_t off = PortOffset(port);
  // Register addresses are those of port 0. A six-byte address takes two registers, the first two
  // bytes in the lower one and the other four in the next: 02 5E C1 0D 11 00 becomes 0x025E and
  // 0xC10D1100.
  const std::pair<uint32_t, uint32_t> registers[] = {
      {0x41000050, LoadBE16(c.address50)},      {0x41000054, LoadBE32(c.address50 + 2)},
      {0x41000058, LoadBE16(c.address58)},      {0x4100005C, LoadBE32(c.address58 + 2)},
      {0x41000060, LoadBE16(c.address60)},      {0x41000064, LoadBE32(c.address60 + 2)},
      {0x41000068, LoadBE16(c.address68)},      {0x4100006C, LoadBE32(c.address68 + 2)},
      {0x41000070, Split12(c.range70)},         {0x41000080, c.word80},
      {0x41000084, c.word84},                   {0x41000088, c.word88},
      {0x4100008C, c.word8C},                   {0x410000A0, Split16(c.wordA0)},
      {0x410000A4, Split16(c.wordA4)},          {0x41000150, LoadBE16(c.address150)},
      {0x41000154, LoadBE32(c.address150 + 2)}, {0x41000158, LoadBE16(c.address158)},
      {0x4100015C, LoadBE32(c.address158 + 2)}, {0x41000160, LoadBE16(c.address160)},
      {0x41000164, LoadBE32(c.address160 + 2)}, {0x41000168, LoadBE16(c.address168)},
      {0x4100016C, LoadBE32(c.address168 + 2)}, {0x41000074, Split12(c.range74)},
      {0x41000170, Split12(c.range170)},        {0x41000178, c.word178},
      {0x4100017C, c.word17C},                  {0x41000180, c.word180},
      {0x41000184, c.word184},                  {0x41000188, c.word188},
      {0x4100018C, c.word18C},
  };
  // The write count follows the table by itself; this check makes the build fail when a row is
  // added or lost by accident.
  static_assert(std::size(registers) == 31);
  std::vector<int32_t> pairs;
  for (auto [address, value] : registers) pairs.insert(pairs.end(), {int32_t(address + off), int32_t(value)});
  // On failure the control shadow keeps its earlier value, so a later ZyTarn301_SetSDFREnable does
  // not send a control value whose filters were not written.
  if (!ZT3_GenW(uint32_t(std::size(registers)), pairs.data())) return 0;
  // Must be stored before WriteSdfrControl, which takes both values from the shadows. The enable
  // value is not part of this configuration and stays as last set.
  CaptureShadow().sdfr_control[port] = c.control;
  return WriteSdfrControl(port);
}

// ---- Capture configuration --------------------------------------------------------

int32_t WriteCaptureConfiguration(int port, const ZyTarn301_RxCaptureConfig_T& c) {
  // Must start at zero, since MapConditions only adds bits. Conditions set by an earlier
  // configuration are thereby replaced, not merged.
  uint32_t words[2] = {0, 0};
  MapConditions(kConditionTableA, c.conditionA, words);
  MapConditions(kConditionTableB, c.conditionB, words);
  auto& sh = Shadows();
  // The shadow takes the new word before the write is sent. The mask leaves the running bit out,
  // so this word never starts a capture.
  const uint32_t capture_control = (CaptureShadow().capture_control[port] = c.captureFlags & kCaptureFlagsMask);
  const uint32_t port_config = PortConfigFromCaptureFlags(sh.port_config[port], c);
  sh.port_config[port] = port_config;
  uint32_t receive_config = sh.receive_config[port];
  // Only bit 0 of queueFlag counts. The other receive configuration bits, among them those
  // WriteHostRx sets, are carried over from the shadow.
  receive_config = (c.queueFlag & 1) ? (receive_config | kJumboBit) : (receive_config & ~kJumboBit);
  sh.receive_config[port] = receive_config;

  const uint32_t off = PortOffset(port);
  int32_t pairs[10] = {int32_t(0x41000048 + off), int32_t(words[0]),         int32_t(0x4100004C + off),
                       int32_t(words[1]),         int32_t(0x410000C8 + off), int32_t(capture_control),
                       int32_t(0x410000CC + off), int32_t(port_config),      int32_t(0x41000000 + off),
                       int32_t(receive_config)};
  const int32_t sent = ZT3_GenW(5, pairs);
  // The wait follows a failed write too, and is made once per port when both are configured.
  PumpedSleep(ScaledMs(100));
  return sent;
}

// ---- TAP capture mode ---------------------------------------------------------------

void UpdatePollSelector() {
  auto& cs = CaptureShadow();
  // Worked out from both ports each time, so a change on one port still takes the other's mode
  // into account. Mode 2 on both gives kNoPortPolled, on Port A alone 0, on Port B alone 1, on
  // neither 255.
  const bool a = cs.tap_capture_mode[0] == 2, b = cs.tap_capture_mode[1] == 2;
  SetPollSelector(a && b ? kNoPortPolled : a ? 0 : b ? 1 : 255);
}

// ---- Host receive --------------------------------------------------------------------

int32_t WriteHostRx(int port, const ZyTarn301_HostRxConfig_T& c) {
  auto& sh = Shadows();
  const uint32_t flags = c.hostFlags;
  auto bit = [flags](int n) { return (flags >> n) & 1u; };
  uint32_t receive = sh.receive_config[port];
  // Host flags 0 and 2 both switch on receive bit 0; flag 2 also feeds configuration bit 2 below.
  receive = (receive & ~1u) | (bit(0) | bit(2));
  receive = (receive & ~0x100u) | (uint32_t(c.hostBit8 & 1) << 8);
  uint32_t config = sh.port_config[port];
  // Clears bits 2 to 4 and rebuilds them from the flags. Example: hostFlags 0x24 (bits 2 and 5)
  // gives 0x0C. Bit 0 is left alone, so the state set by WriteHostRxBit survives a new
  // configuration.
  config = (config & ~0x1Cu) | ((bit(1) | bit(2)) << 2) | (bit(5) << 3) | (bit(4) << 4);
  sh.receive_config[port] = receive;
  sh.port_config[port] = config;
  const uint32_t off = PortOffset(port);
  int32_t pairs[12] = {int32_t(0x41000010 + off), int32_t(LoadBE16(c.hostMac1)),
                       int32_t(0x41000014 + off), int32_t(LoadBE32(c.hostMac1 + 2)),
                       int32_t(0x41000018 + off), int32_t(LoadBE16(c.hostMac2)),
                       int32_t(0x4100001C + off), int32_t(LoadBE32(c.hostMac2 + 2)),
                       int32_t(0x41000000 + off), int32_t(receive),
                       int32_t(0x410000CC + off), int32_t(config)};
  return ZT3_GenW(6, pairs);
}

int32_t WriteHostRxBit(int port, bool on) {
  auto& word = Shadows().port_config[port];
  // Changes bit 0 in the shadow and sends the whole word, because the register also holds capture
  // and filter settings that must be sent along unchanged.
  const uint32_t config = on ? (word |= 1u) : (word &= ~1u);
  int32_t pair[2] = {int32_t(0x410000CC + PortOffset(port)), int32_t(config)};
  return ZT3_GenW(1, pair);
}

}  // namespace

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_SetSDFRConfiguration(ZyTarn301_SDFRConfig_T config) {
  return ForEachPort(config.port, [&](int p) { return WriteSdfr(p, config) != 0; });
}

ZYTARN_API int32_t ZyTarn301_SetSDFREnable(int32_t port, uint32_t enable) {
  // Checked here because 255 is not accepted: the enable value is set for one port at a time.
  if (port != 0 && port != 1) return 0;
  CaptureShadow().sdfr_enable[port] = enable;
  return WriteSdfrControl(port);
}

ZYTARN_API uint32_t ZyTarn301_GetSDFREnable(int32_t port) {
  // Answers from the shadow without asking the tester. An invalid port also gives 0, which a
  // caller cannot tell from an enable value of 0.
  return port == 0 || port == 1 ? CaptureShadow().sdfr_enable[port].load() : 0;
}

ZYTARN_API int32_t ZyTarn301_SetRxCaptureConfiguration(ZyTarn301_RxCaptureConfig_T config) {
  {
    // The inner block releases the lock before the register writes, which wait for each port.
    std::lock_guard lock(g_name_mutex);
    g_capture_name.clear();
    if (config.name) {
      // Reads at most 199 characters, so a longer name is cut there. A null name leaves the stored
      // one empty.
      const size_t length = wcsnlen(config.name, 199);
      g_capture_name.assign(config.name, length);
    }
  }
  return ForEachPort(config.port, [&](int p) { return WriteCaptureConfiguration(p, config) != 0; });
}

ZYTARN_API int32_t ZyTarn301_StartRxCaptureInstant_Forward(int32_t port, int32_t flag) {
  // Tested before ReopenCapturePaths, so a bad port changes no state.
  if (PortsOf(port).empty()) return 0;
  ReopenCapturePaths();
  return StartInstantForward(port, uint32_t(flag));
}

ZYTARN_API int32_t ZyTarn301_StartRxCapture(int32_t port, int32_t mode, uint16_t count) {
  if (PortsOf(port).empty()) return 0;
  ReopenCapturePaths();
  if (port == 255) {
    Record(0).requested = count;
    Record(1).requested = count;
    // The merged entry expects the frames of both ports: a count of 100 asks for 200, and 0 stays
    // 0, which means all captured frames. The 32-bit product holds even 2 x 65535.
    Record(kMergedIndex).requested = 2 * int32_t(count);
  } else {
    Record(port).requested = count;
  }
  return StartCapture(port, uint32_t(mode));
}

ZYTARN_API int32_t ZyTarn301_StopRxCapture(int32_t port) {
  // StopCapture takes only 0 or 1, so 255 is split up here.
  return ForEachPort(port, [](int p) { return StopCapture(p) != 0; });
}

ZYTARN_API int32_t ZyTarn301_CancelRxCapture(int32_t port) {
  if (PortsOf(port).empty()) return 0;
  if (port == 255) {
    // The merged entry belongs to no single port, so the loop below would not reach it. It is
    // marked ended before its buffer and queue are emptied.
    Record(kMergedIndex).terminate = true;
    ClearCaptureBuffer(kMergedIndex);
    ClearCaptureQueue(kMergedIndex);
  }
  int32_t result = 1;
  for (int p : PortsOf(port)) {
    CancelCapture(p, port != 255);
    const uint32_t off = PortOffset(p);
    // Only the running bit goes off; the configured capture flags stay in the shadow.
    const uint32_t capture_control = (CaptureShadow().capture_control[p] &= ~kCaptureRunningBit);
    int32_t stop[2] = {int32_t(0x410000C8 + off), int32_t(capture_control)};
    // A failed write is remembered but does not end the loop, unlike in ForEachPort: the remaining
    // commands are still sent, to the other port as well.
    if (!ZT3_GenW(1, stop)) result = 0;
    // Held to the end of the loop body, so the end command and the wait after it both run under
    // the replay lock. It is released before the next port is cancelled.
    std::lock_guard lock(ReplayLock());
    int32_t end[2] = {int32_t(0x41000038 + off), int32_t(ReplayControlValue(kReplayControlEnd))};
    if (!ZT3_GenW(1, end)) result = 0;
    PumpedSleep(ScaledMs(100));
  }
  return result;
}

ZYTARN_API int32_t ZyTarn301_StopRxCaptureNext(int32_t port, uint16_t count) {
  if (PortsOf(port).empty()) return 0;
  ReopenCapturePaths();
  if (port != 255) return StopAndFetch(port, count);
  // Both counts are in place before Port A is stopped, so neither record holds an old count while
  // the first fetch runs.
  Record(0).requested = count;
  Record(1).requested = count;
  int32_t result = 1;
  for (int p : {0, 1}) {
    if (!StopAndFetch(p, count)) {
      result = 0;
      break;
    }
  }
  // Summed from the records after the fetch steps, which set the requested counts themselves. It
  // also runs when a step failed.
  Record(kMergedIndex).requested = Record(0).requested + Record(1).requested;
  return result;
}

ZYTARN_API int32_t ZyTarn301_SetTapRxCaptureMode(int32_t port, int32_t mode) {
  if (State().operating_mode != kModeTap) return 0;
  if (PortsOf(port).empty() || mode < 0 || mode >= 3) return 0;
  auto& cs = CaptureShadow();
  int32_t result = 1;
  for (int p : PortsOf(port)) {
    // A port with an active capture keeps its mode. For a single port the call ends here with 0;
    // for 255 the other port is still handled, and the result is 0.
    if (!Record(p).terminate) {
      DebugLine() << "TAP capture mode of port " << p << " kept: its capture is active";
      if (port != 255) return 0;
      result = 0;
      continue;
    }
    // Runs while the old mode is still stored, and also when mode 2 is set again over mode 2.
    if (cs.tap_capture_mode[p] == 2) ZyTarn301_ClearCounterStatistics(p);
    cs.tap_capture_mode[p] = uint8_t(mode);
  }
  // The merged entry changes only when both ports took the new mode; otherwise it keeps its
  // earlier one.
  if (port == 255 && result) cs.tap_capture_mode[kMergedIndex] = uint8_t(mode);
  // Also needed after a partial result, since one of the two ports may have changed.
  UpdatePollSelector();
  return result;
}

ZYTARN_API int32_t ZyTarn301_ExchangeVLAN(int32_t port, uint8_t flag) {
  // One setting shared by both ports. It is made first, then the last replay control word is
  // written again to each selected port.
  SetVlanExchange(flag != 0);
  return ForEachPort(port, [](int p) {
    const uint32_t value = ReplayControlValue(LastReplayControl());
    int32_t pair[2] = {int32_t(0x41000038 + PortOffset(p)), int32_t(value)};
    return ZT3_GenW(1, pair) != 0;
  });
}

ZYTARN_API int32_t ZyTarn301_ReplayPacketConfig(ZyTarn301_ReplayConfig_T config) {
  uint8_t word[4];
  // Takes the bytes in memory order, and LoadBE32 then reads the first as the highest. On a
  // little-endian host 0x11223344 is therefore passed on as 0x44332211.
  std::memcpy(word, &config.replayWord, 4);
  return ForEachPort(config.port, [&](int p) {
    return WriteForwardHeader(p, config.replayControl, config.replayMac1, config.replayMac2, LoadBE32(word)) != 0;
  });
}

ZYTARN_API int32_t ZyTarn301_SetHostRxConfiguration(ZyTarn301_HostRxConfig_T config) {
  // Host receive can be configured only in packet generator mode; in any other mode nothing is
  // written.
  if (State().operating_mode != kModePacketGenerator) return 0;
  return ForEachPort(int32_t(config.port), [&](int p) { return WriteHostRx(p, config) != 0; });
}

ZYTARN_API int32_t ZyTarn301_StartHostRx(int32_t port) {
  return ForEachPort(port, [](int p) { return WriteHostRxBit(p, true) != 0; });
}

ZYTARN_API int32_t ZyTarn301_StopHostRx(int32_t port) {
  return ForEachPort(port, [](int p) {
    // A failed write returns at once without the wait, and with 255 it also keeps Port B from
    // being stopped.
    if (!WriteHostRxBit(p, false)) return false;
    PumpedSleep(ScaledMs(50));
    return true;
  });
}

}  // extern "C"
