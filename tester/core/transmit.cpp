// The traffic generator: stream entries (settings words and frame
// templates), the per-port transmit configuration, run ranges and run
// commands.
//
// The tester's entry tables and control registers are write-only, so the
// library keeps a copy of every word it sends and changes settings on that
// copy. One mutex serialises the exports here so that the copies stay
// consistent when a run thread and the GUI thread both call in.
#include "transmit.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "command_frame.h"
#include "debug_log.h"
#include "library_state.h"
#include "register_shadows.h"
#include "transport.h"

namespace zt {
namespace {

constexpr uint32_t kMaxPairsPerFrame = 32;
constexpr uint32_t kNoChange16 = 0xFFFF;

// Per-port registers (+ port x kPortStride).
constexpr uint32_t kTxConfigRegister = 0x410000E0;       // E0
constexpr uint32_t kTxCountConfigRegister = 0x410000E8;  // E8
constexpr uint32_t kTxControlRegister = 0x410000EC;      // EC
constexpr uint32_t kRunCommandRegister = 0x410000F0;
constexpr uint32_t kRunRangeRegister = 0x410000F4;
constexpr uint32_t kCountHighRegister = 0x410000F8;
constexpr uint32_t kCountLowRegister = 0x410000FC;
// Tester-wide registers.
constexpr uint32_t kPortControlRegister = 0x400000D0;
constexpr uint32_t kBothPortsRunRegister = 0x40000080;
constexpr uint32_t kTxGapRegister = 0x400000F0;
constexpr uint32_t kHostTxAddressRegister = 0x40000060;  // Port B: + 0x10

constexpr uint32_t Bit(unsigned n) { return 1u << n; }

// E0 bit 12: packetCount fills all of w0.
constexpr uint32_t kFullPacketCountBit = Bit(12);
constexpr uint32_t kRunRangeValid = Bit(25);
constexpr uint32_t kRangeFieldsOther = 0x01FF01FF;  // first entry 24-16, last entry 8-0
constexpr uint32_t kRangeFields801 = 0x001F001F;    // first entry 20-16, last entry 4-0

// w1 and w2 bits.
constexpr uint32_t kW1NibbleMask = 0xF0000000;
constexpr uint32_t kW1Flag23 = Bit(23);
constexpr uint32_t kW1CrcError = Bit(25);
constexpr uint32_t kW1ErrorEnable = Bit(15);
constexpr uint32_t kW1LengthMask = 0x3FFF;
constexpr uint32_t kW1NextEntryMask = 0x003F0000;
constexpr uint32_t kW2DribbleError = Bit(31);
constexpr uint32_t kW2Flag27Two = Bit(29);
constexpr uint32_t kGapMask = 0x0FFFFFFF;

enum RunCommand : uint32_t { kResume = 1, kPause = 2, kStop = 4, kStart = 8 };

struct EntryShadow {
  uint32_t w[4] = {};
  uint32_t x[2] = {};
  uint32_t y[4] = {};  // y0-y1 only on the ZyTarn-801
};

struct TransmitState {
  std::mutex mutex;
  EntryShadow entries[2][kEntriesPerPort];
  uint8_t length_adjust[2] = {0, 0};  // ZyTarn-801: 1 adds 2 to each loaded frame length
};

TransmitState& Tx() {
  static TransmitState state;
  return state;
}

bool InPacketGeneratorMode() { return State().operating_mode == kModePacketGenerator; }

bool IsPort(int32_t port) { return port == 0 || port == 1; }

// The ports that `port` selects: 0, 1, or both for 255; none otherwise.
std::vector<uint32_t> SelectedPorts(int32_t port) {
  if (port == 255) return {0, 1};
  if (IsPort(port)) return {uint32_t(port)};
  return {};
}

uint32_t WithBit(uint32_t word, uint32_t bit, bool on) { return on ? (word | bit) : (word & ~bit); }

uint32_t WithField(uint32_t word, uint32_t mask, uint32_t value) { return (word & ~mask) | (value & mask); }

uint32_t PortRegister(uint32_t base, uint32_t port) { return base + port * kPortStride; }

uint32_t EntryWordsAddress(uint32_t port, uint32_t entry) { return 0x42200000 + (port << 25) + entry * 16; }

uint32_t StreamWordsAddress(uint32_t port, uint32_t entry, bool m801) {
  return (m801 ? 0x42300000 : 0x42200400) + (port << 25) + entry * 8;
}

uint32_t ModifierWordsAddress(uint32_t port, uint32_t entry, bool m801) {
  return (m801 ? 0x42100000 : 0x42200800) + (port << 25) + entry * 16;
}

uint32_t FrameAddress(uint32_t port, uint32_t entry, bool m801) {
  return m801 ? 0x42000000 + (port << 25) + entry * 2048 : 0x60000000 + (port << 28) + entry * 0x4000;
}

// Clears the error bits (w1 bit 25, w2 bit 31) and sets those of `type`;
// every error type also sets the error enable bit.
void ApplyErrorType(uint32_t& w1, uint32_t& w2, unsigned type) {
  w1 &= ~kW1CrcError;
  w2 &= ~kW2DribbleError;
  if (type == 1 || type == 3) w1 |= kW1CrcError;
  if (type == 2 || type == 3) w2 |= kW2DribbleError;
  if (type >= 1 && type <= 3) w1 |= kW1ErrorEnable;
}

// y0 bits of modifiers A, B and C for values 1, 2 and 3: [ZyTarn-801][modifier][value - 1].
constexpr uint32_t kModifierBits[2][3][3] = {
    {{Bit(31), Bit(30), Bit(29)}, {Bit(27), Bit(26), Bit(25)}, {Bit(23), Bit(22), Bit(21)}},
    {{Bit(31), Bit(30), Bit(31) | Bit(30)}, {Bit(29), Bit(28), Bit(29) | Bit(28)}, {Bit(27), Bit(26), Bit(27) | Bit(26)}},
};

uint32_t ModifierBits(bool m801, int modifier, uint16_t value) {
  return value >= 1 && value <= 3 ? kModifierBits[m801 ? 1 : 0][modifier][value - 1] : 0;
}

// Rebuilds the shadow words of one entry from the record.
void BuildEntryWords(EntryShadow& s, const ZyTarn301_TxPktEntry_T& r, uint32_t port, bool m801) {
  const uint32_t packet_count = uint32_t(r.packetCount);
  s.w[0] = (Shadows().tx_config[port] & kFullPacketCountBit) ? packet_count
                                                              : ((packet_count & 0xFFFF) << 16) | r.packetCountLow;

  uint32_t w1 = (uint32_t(r.w1Nibble) << 28) & kW1NibbleMask;
  w1 |= (r.w1Flag27 & 1u) << 27;
  w1 |= (r.w1Flag26 & 1u) << 26;
  w1 |= (r.w1Flag24 & 1u) << 24;
  w1 |= (r.w1Flag23 & 1u) << 23;
  w1 |= (uint32_t(r.nextEntry) << 16) & kW1NextEntryMask;
  w1 |= (r.errorEnable & 1u) << 15;
  w1 |= (r.w1Flag14 & 1u) << 14;
  uint32_t length = r.frameLength;
  if (m801 && Tx().length_adjust[port] == 1) length += 2;
  w1 |= length & kW1LengthMask;
  if (m801 && (w1 & kW1Flag23)) w1 = WithField(w1 & ~kW1Flag23, kW1NibbleMask, 1u << 28);

  uint32_t w2 = (r.gapBits >> 3) & kGapMask;
  if (r.w1Flag27 == 2) w2 |= kW2Flag27Two;
  ApplyErrorType(w1, w2, r.errorType);
  s.w[1] = w1;
  s.w[2] = w2;
  s.w[3] = (r.gap2Bits >> 3) & kGapMask;

  s.x[0] = uint32_t(r.streamId) << 16;
  s.x[1] = uint32_t(r.streamId2) << 16;

  std::fill(std::begin(s.y), std::end(s.y), 0u);
  s.y[0] = ModifierBits(m801, 0, r.modifierA) | ModifierBits(m801, 1, r.modifierB) | ModifierBits(m801, 2, r.modifierC);
  s.y[1] = (uint32_t(r.modifierCountA) << 24) | ((r.modifierCountB & 0xFFu) << 8);
  if (m801)
    s.y[0] |= (r.modifierStep & 0xFFFu) << 12;
  else
    s.y[2] |= (r.modifierStep & 0xFFFu) << 16;
}

// The writes of one load. A write that left counts as done for the rest of
// the load even when its answer misses the wait: a busy tester's answer can
// be late while the write took effect, and a load that stopped there would
// leave an entry half-written (or a port not started). Only a write that
// could not be sent ends the load. The export still reports 0 when any
// answer was missing.
struct LoadWrites {
  bool sent = true;
  bool answered = true;
  bool Add(CommandResult result) {
    sent = sent && result.sent;
    answered = answered && result.replied;
    return result.sent;
  }
  bool ok() const { return sent && answered; }
};

CommandResult SendWrite(const CommandBuffer& frame, size_t length) {
  if (length == 0) return {};
  return TheTransport().SendCommandAndWait(frame.data(), length);
}

CommandResult SeqWrite(uint32_t start, const uint32_t* words, uint32_t count) {
  if (!CountInRange(ZT3_KindSeqWrite, count)) return {};
  CommandBuffer frame;
  return SendWrite(frame, BuildSeqWrite(frame, start, std::span<const uint32_t>(words, count)));
}

LoadWrites WriteEntryWords(uint32_t port, uint32_t entry, bool m801) {
  const EntryShadow& s = Tx().entries[port][entry];
  LoadWrites writes;
  if (!writes.Add(SeqWrite(EntryWordsAddress(port, entry), s.w, 4))) return writes;
  if (!writes.Add(SeqWrite(StreamWordsAddress(port, entry, m801), s.x, 2))) return writes;
  uint32_t y[4] = {s.y[0], s.y[1], s.y[2], s.y[3]};
  if (m801) {
    // The ZyTarn-801 takes four words here but its entries have two: the
    // next entry's pair follows, and zeros after the last entry.
    const bool last = entry + 1 == kEntriesPerPort;
    y[2] = last ? 0 : Tx().entries[port][entry + 1].y[0];
    y[3] = last ? 0 : Tx().entries[port][entry + 1].y[1];
  }
  writes.Add(SeqWrite(ModifierWordsAddress(port, entry, m801), y, 4));
  return writes;
}

// The template as big-endian words, the last one padded with zeros.
std::vector<int32_t> TemplateWords(const uint8_t* frame, uint32_t length) {
  std::vector<int32_t> words((length + 3) / 4, 0);
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t shift = 24 - 8 * (i % 4);
    words[i / 4] = int32_t(uint32_t(words[i / 4]) | (uint32_t(frame[i]) << shift));
  }
  return words;
}

LoadWrites WriteTemplate(uint32_t port, uint32_t entry, const uint8_t* frame, uint32_t length, bool m801) {
  std::vector<int32_t> words = TemplateWords(frame, length);
  const uint32_t base = FrameAddress(port, entry, m801);
  LoadWrites writes;
  for (size_t first = 0; first < words.size(); first += kTemplatePieceWords) {
    const uint32_t count = uint32_t(std::min<size_t>(kTemplatePieceWords, words.size() - first));
    if (!writes.Add(SeqWrite(base + uint32_t(first) * 4, reinterpret_cast<const uint32_t*>(&words[first]), count)))
      break;
  }
  return writes;
}

bool LoadEntry(const ZyTarn301_TxPktEntry_T& r, uint32_t port) {
  const bool m801 = IsModel801();
  if (r.entry >= kEntriesPerPort) {
    DebugLine() << "FillTxPkt_Addentry: entry " << r.entry << " refused (0-63)";
    return false;
  }
  // A ZyTarn-801 template slot holds 2,048 bytes; a longer one would
  // overwrite the following entries.
  const uint32_t limit = m801 ? kMaxTemplateBytes801 : kMaxTemplateBytes;
  if (r.templateLength > limit) {
    DebugLine() << "FillTxPkt_Addentry: template of " << r.templateLength << " bytes refused (at most " << limit
                << ")";
    return false;
  }
  BuildEntryWords(Tx().entries[port][r.entry], r, port, m801);
  // The template goes out even when the settings words failed, so that a
  // retry finds the same state either way.
  const bool words_ok = WriteEntryWords(port, r.entry, m801).ok();
  const bool frame_ok = WriteTemplate(port, r.entry, r.frame, r.templateLength, m801).ok();
  return words_ok && frame_ok;
}

bool SendPairs(const std::vector<int32_t>& pairs) {
  const size_t n = pairs.size() / 2;
  for (size_t first = 0; first < n; first += kMaxPairsPerFrame) {
    const uint32_t count = uint32_t(std::min<size_t>(kMaxPairsPerFrame, n - first));
    std::vector<int32_t> frame(pairs.begin() + 2 * first, pairs.begin() + 2 * (first + count));
    if (ZT3_GenW(count, frame.data()) != 1) return false;
  }
  return true;
}

void AddPair(std::vector<int32_t>& pairs, uint32_t address, uint32_t value) {
  pairs.push_back(int32_t(address));
  pairs.push_back(int32_t(value));
}

constexpr int32_t kLastModifyField = 11;

bool ModifyPort(const ZyTarn301_ModifyEntry_T& c, uint32_t port) {
  std::vector<int32_t> pairs;
  for (uint32_t e = 0; e < kEntriesPerPort; ++e) {
    const uint16_t v = c.values[e];
    if (v == kNoChange16 || (c.field == 6 && v > 3)) continue;
    EntryShadow& s = Tx().entries[port][e];
    const uint32_t w0 = EntryWordsAddress(port, e), w1 = w0 + 4, w2 = w0 + 8;
    // Stream identities go to the entry table of the other models on every model.
    const uint32_t x0 = StreamWordsAddress(port, e, false), x1 = x0 + 4;
    switch (c.field) {
      case 0: s.w[0] = WithField(s.w[0], 0xFFFF0000, uint32_t(v) << 16); AddPair(pairs, w0, s.w[0]); break;
      case 1: s.w[0] = WithField(s.w[0], 0x0000FFFF, v); AddPair(pairs, w0, s.w[0]); break;
      case 2: s.w[1] = WithField(s.w[1], kW1NibbleMask, uint32_t(v) << 28); AddPair(pairs, w1, s.w[1]); break;
      case 3: s.w[1] = WithBit(s.w[1], Bit(27), v & 1); AddPair(pairs, w1, s.w[1]); break;
      case 4: s.w[1] = WithBit(s.w[1], Bit(26), v & 1); AddPair(pairs, w1, s.w[1]); break;
      case 5: s.w[1] = WithBit(s.w[1], kW1ErrorEnable, v & 1); AddPair(pairs, w1, s.w[1]); break;
      case 6:
        ApplyErrorType(s.w[1], s.w[2], v);
        AddPair(pairs, w1, s.w[1]);
        AddPair(pairs, w2, s.w[2]);
        break;
      case 7: s.w[1] = WithBit(s.w[1], Bit(14), v & 1); AddPair(pairs, w1, s.w[1]); break;
      case 8: s.w[1] = WithField(s.w[1], kW1LengthMask, v); AddPair(pairs, w1, s.w[1]); break;
      case 9: s.w[1] = WithField(s.w[1], kW1NextEntryMask, uint32_t(v) << 16); AddPair(pairs, w1, s.w[1]); break;
      case 10: s.x[0] = WithField(s.x[0], 0xFFFF0000, uint32_t(v) << 16); AddPair(pairs, x0, s.x[0]); break;
      case 11: s.x[1] = WithField(s.x[1], 0xFFFF0000, uint32_t(v) << 16); AddPair(pairs, x1, s.x[1]); break;
      default: return false;
    }
  }
  return SendPairs(pairs);
}

// The 16 configuration bytes 4-19 of a transmit configuration record.
struct ConfigBytes {
  uint8_t at[20] = {};
  static constexpr uint8_t kKeep = 0xFF;
};

// Sets F4 bits in the shadows of both layouts.
void SetRunRangeBit(uint32_t port, uint32_t bit, bool on) {
  auto& sh = Shadows();
  for (auto& layout : sh.run_range) layout[port] = WithBit(layout[port], bit, on);
}

uint32_t RunRangeShadow(uint32_t port) { return Shadows().run_range[IsModel801() ? 1 : 0][port]; }

bool ConfigurePort(const ConfigBytes& b, int32_t e8_high, int32_t e8_low, uint32_t port) {
  auto& sh = Shadows();
  if (IsModel801()) {
    // The transmit enable follows bit 0 of byte 4 whatever the byte holds.
    const uint32_t enable_bit = port == 0 ? Bit(28) : Bit(12);
    const uint32_t control = WithBit(sh.port_control, enable_bit, b.at[4] & 1);
    sh.port_control = control;
    int32_t pair[2] = {int32_t(kPortControlRegister), int32_t(control)};
    if (ZT3_GenW(1, pair) != 1) return false;
  }

  auto bit_of = [&](int offset, uint32_t word, uint32_t bit) {
    return b.at[offset] == ConfigBytes::kKeep ? word : WithBit(word, bit, b.at[offset] & 1);
  };
  uint32_t e0 = sh.tx_config[port];
  e0 = bit_of(4, e0, Bit(11));
  e0 = bit_of(5, e0, Bit(10));
  e0 = bit_of(6, e0, Bit(9));
  e0 = bit_of(7, e0, Bit(8));
  if (b.at[8] != ConfigBytes::kKeep) e0 = WithField(e0, 0xF0, uint32_t(b.at[8]) << 4);
  if (b.at[9] != ConfigBytes::kKeep) e0 = WithField(e0, 0x0F, b.at[9]);
  e0 = bit_of(19, e0, kFullPacketCountBit);
  sh.tx_config[port] = e0;

  const std::pair<int, uint32_t> f4_bits[] = {{10, Bit(27)}, {11, Bit(26)}, {12, Bit(15)},
                                               {13, Bit(13)}, {14, Bit(14)}, {15, Bit(10)}};
  for (auto [offset, bit] : f4_bits)
    if (b.at[offset] != ConfigBytes::kKeep) SetRunRangeBit(port, bit, b.at[offset] & 1);
  if (b.at[15] != ConfigBytes::kKeep) Tx().length_adjust[port] = b.at[15];

  uint32_t ec = sh.tx_control[port];
  ec = bit_of(16, ec, Bit(0));
  ec = bit_of(17, ec, Bit(1));
  ec = bit_of(18, ec, Bit(2));
  sh.tx_control[port] = ec;

  uint32_t e8 = sh.tx_count_config[port];
  if (e8_high != -1) e8 = WithField(e8, 0xFFFF0000, uint32_t(e8_high) << 16);
  if (e8_low != -1) e8 = WithField(e8, 0x0000FFFF, uint32_t(e8_low));
  sh.tx_count_config[port] = e8;

  int32_t pairs[8] = {int32_t(PortRegister(kTxConfigRegister, port)),      int32_t(e0),
                      int32_t(PortRegister(kTxCountConfigRegister, port)), int32_t(e8),
                      int32_t(PortRegister(kTxControlRegister, port)),     int32_t(ec),
                      int32_t(PortRegister(kRunRangeRegister, port)),      int32_t(RunRangeShadow(port))};
  return ZT3_GenW(4, pairs) == 1;
}

// Entry range (both layouts) and frame count of one port's next run.
CommandResult WriteRunRange(uint32_t port, uint32_t entry_range, uint32_t count_high, uint32_t count_low) {
  auto& sh = Shadows();
  const uint32_t first = entry_range & 0xFFFF, last = entry_range >> 16;
  sh.run_range[0][port] = (sh.run_range[0][port] & ~kRangeFieldsOther) | kRunRangeValid |
                          ((first & 0x1FF) << 16) | (last & 0x1FF);
  sh.run_range[1][port] = (sh.run_range[1][port] & ~kRangeFields801) | kRunRangeValid |
                          ((first & 0x1F) << 16) | (last & 0x1F);
  const uint32_t pairs[6] = {PortRegister(kRunRangeRegister, port),  RunRangeShadow(port),
                             PortRegister(kCountHighRegister, port), count_high & 0xFFFF,
                             PortRegister(kCountLowRegister, port),  count_low};
  CommandBuffer frame;
  return SendWrite(frame, BuildPairs(frame, pairs));
}

// Run commands go out without waiting for the reply. No operation offers a
// timed run, so there are no run timers to stop, pause or resume here.
int32_t SendRunCommand(int32_t port, RunCommand command) {
  auto& sh = Shadows();
  if (port == 255) {
    const uint32_t word = (sh.run_control & ~0x0F0F0000u) | (uint32_t(command) << 24) | (uint32_t(command) << 16);
    sh.run_control = word;
    return ZT3_Write(kBothPortsRunRegister, word);
  }
  const uint32_t p = uint32_t(port);
  const uint32_t word = (sh.run_command[p] & ~0xFu) | command;
  sh.run_command[p] = word;
  return ZT3_Write(PortRegister(kRunCommandRegister, p), word);
}

int32_t RunCommandExport(const char* name, int32_t port, RunCommand command) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << name << ": refused outside packet-generator mode";
    return 0;
  }
  if (!IsPort(port) && port != 255) return 0;
  std::lock_guard lock(Tx().mutex);
  return SendRunCommand(port, command);
}

}  // namespace

void ResetTransmitState() {
  auto& tx = Tx();
  std::lock_guard lock(tx.mutex);
  for (auto& port : tx.entries)
    for (auto& entry : port) entry = EntryShadow{};
  tx.length_adjust[0] = tx.length_adjust[1] = 0;
  auto& sh = Shadows();
  for (uint32_t p = 0; p < 2; ++p) {
    sh.tx_config[p] = 0;
    sh.tx_count_config[p] = 0;
    sh.tx_control[p] = 0;
    sh.run_command[p] = 0;
    sh.run_range[0][p] = 0;
    sh.run_range[1][p] = 0;
  }
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_FillTxPkt_Addentry(ZyTarn301_TxPktEntry_T entry) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << "FillTxPkt_Addentry: refused outside packet-generator mode";
    return 0;
  }
  const std::vector<uint32_t> ports = SelectedPorts(entry.port);
  if (ports.empty()) return 0;
  std::lock_guard lock(Tx().mutex);
  bool ok = true;
  for (uint32_t p : ports) ok = LoadEntry(entry, p) && ok;  // both ports even when the first fails
  return ok ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_FillTxPkt_ModifyEntry(ZyTarn301_ModifyEntry_T change) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << "FillTxPkt_ModifyEntry: refused outside packet-generator mode";
    return 0;
  }
  if (change.field < 0 || change.field > kLastModifyField) return 0;
  const std::vector<uint32_t> ports = SelectedPorts(change.port);
  if (ports.empty()) return 0;
  std::lock_guard lock(Tx().mutex);
  for (uint32_t p : ports)
    if (!ModifyPort(change, p)) return 0;
  return 1;
}

ZYTARN_API int32_t ZyTarn301_FillTxPkt_TxConfig(int32_t port, uint32_t bytes4to7, uint32_t bytes8to11,
                                                uint32_t bytes12to15, uint32_t bytes16to19, int32_t e8High,
                                                int32_t e8Low) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << "FillTxPkt_TxConfig: refused outside packet-generator mode";
    return 0;
  }
  const std::vector<uint32_t> ports = SelectedPorts(port);
  if (ports.empty()) return 0;
  ConfigBytes bytes;
  const uint32_t words[4] = {bytes4to7, bytes8to11, bytes12to15, bytes16to19};
  for (int i = 0; i < 16; ++i) bytes.at[4 + i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  std::lock_guard lock(Tx().mutex);
  for (uint32_t p : ports)
    if (!ConfigurePort(bytes, e8High, e8Low, p)) return 0;
  return 1;
}

ZYTARN_API int32_t ZyTarn301_StartTxConfig(int32_t port, uint32_t entryRange, uint32_t countHigh, uint32_t countLow,
                                           int32_t /*reserved*/) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << "StartTxConfig: refused outside packet-generator mode";
    return 0;
  }
  if (!IsPort(port)) return 0;
  std::lock_guard lock(Tx().mutex);
  const CommandResult written = WriteRunRange(uint32_t(port), entryRange, countHigh, countLow);
  return written.sent && written.replied ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_StartTxPkt(int32_t port, uint32_t entryRange, uint32_t countHigh, uint32_t countLow,
                                        int32_t /*reserved*/) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << "StartTxPkt: refused outside packet-generator mode";
    return 0;
  }
  if (!IsPort(port) && port != 255) return 0;
  std::lock_guard lock(Tx().mutex);
  CommandResult written{true, true};  // 255 writes no range
  if (port != 255) {
    written = WriteRunRange(uint32_t(port), entryRange, countHigh, countLow);
    // A range write that left starts the port even when its answer is late
    // (see LoadWrites); one that could not be sent does not.
    if (!written.sent) {
      DebugLine() << "StartTxPkt: port " << port << " not started, its run range could not be sent";
      return 0;
    }
  }
  const int32_t started = SendRunCommand(port, kStart);
  return written.replied ? started : 0;
}

ZYTARN_API int32_t ZyTarn301_StopTxPkt(int32_t port) { return RunCommandExport("StopTxPkt", port, kStop); }

ZYTARN_API int32_t ZyTarn301_PauseTxPkt(int32_t port) { return RunCommandExport("PauseTxPkt", port, kPause); }

ZYTARN_API int32_t ZyTarn301_ResumeTxPkt(int32_t port) { return RunCommandExport("ResumeTxPkt", port, kResume); }

ZYTARN_API int32_t ZyTarn301_SetTxGap(int32_t gap) {
  int32_t pair[2] = {int32_t(kTxGapRegister), std::min<int32_t>(gap & 0xFF, 15)};
  return ZT3_GenW(1, pair);
}

ZYTARN_API int32_t ZyTarn301_SetHostTxConfiguration(ZyTarn301_HostTxConfig_T config) {
  if (!InPacketGeneratorMode()) {
    DebugLine() << "SetHostTxConfiguration: refused outside packet-generator mode";
    return 0;
  }
  const std::vector<uint32_t> ports = SelectedPorts(config.port);
  if (ports.empty()) return 0;
  for (uint32_t p : ports) {
    const uint32_t base = kHostTxAddressRegister + p * 0x10;
    int32_t pairs[8] = {int32_t(base),     LoadBE16(config.mac1),          int32_t(base + 4),
                        int32_t(LoadBE32(config.mac1 + 2)), int32_t(base + 8), LoadBE16(config.mac2),
                        int32_t(base + 12), int32_t(LoadBE32(config.mac2 + 2))};
    if (ZT3_GenW(4, pairs) != 1) return 0;
  }
  return 1;
}

}  // extern "C"
