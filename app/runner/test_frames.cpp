/*
 * Builds the two Ethernet frames a trial transmits, one per direction, inside the tester's
 * transmit entries. Entries are first reset and given their ports, then filled from the current
 * frame size, direction and address phase in the application state together with the frame
 * settings. Payload bytes come from a fixed pattern or from one random sequence shared by all
 * callers behind a mutex. Restarting that sequence makes the random payloads repeat exactly.
 */
#include "test_frames.h"

#include "app_state.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two-digit group at `position`; reading stops at the first character
// that is not a hexadecimal digit.
std::uint8_t HexGroup(std::string_view text, std::size_t position) {
  // Fewer than two digits still give a value: "5:" reads as 5, and a position past the end of the
  // text reads as 0.
  int value = 0;
  for (std::size_t i = position; i < position + 2 && i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return std::uint8_t(value);
}

std::mutex g_randomMutex;
std::minstd_rand& RandomPayloadSource() {
  static std::minstd_rand source;  // default state, never seeded
  return source;
}

void PutMac(std::uint8_t* at, const MacAddress& mac) { std::memcpy(at, mac.data(), mac.size()); }

}  // namespace

TestMacAddresses TestMacAddressesFromText(std::string_view baseMacText) {
  TestMacAddresses macs;
  // Groups start at every third character, so one separator of any kind is expected between
  // two-digit groups.
  for (std::size_t i = 0; i < 6; ++i) macs.portA[i] = HexGroup(baseMacText, i * 3);
  macs.portB = macs.portA;
  // Port B differs in the fifth byte only: 00:11:22:33:44:55 gives 00:11:22:33:45:55. A fifth byte
  // of 0xFF wraps to 0x00 with no carry into the fourth.
  macs.portB[4] = std::uint8_t(macs.portA[4] + 1);
  return macs;
}

PayloadPattern PayloadPatternFromText(std::string_view text) {
  if (text == "Random") return PayloadPattern::Random;
  if (text == "0x55AA") return PayloadPattern::Alternating55AA;
  if (text == "0xFFFF") return PayloadPattern::AllFF;
  if (text == "All Ones") return PayloadPattern::AllOnes;
  // The match is exact and case-sensitive; any other text, empty included, falls back to zeros.
  return PayloadPattern::AllZeros;
}

std::uint8_t NextRandomPayloadByte() {
  // The lock covers one byte, not a whole payload, so two threads filling at once would share out
  // the sequence between them.
  std::lock_guard<std::mutex> lock(g_randomMutex);
  return std::uint8_t(RandomPayloadSource()() & 0xFF);
}

void RestartRandomPayloads() {
  std::lock_guard<std::mutex> lock(g_randomMutex);
  // Back to the default seed of 1, from which the first value is 48271 (0xBC8F) and the first
  // payload byte 0x8F.
  RandomPayloadSource() = std::minstd_rand();
}

void FillPayload(std::uint8_t* payload, std::size_t length, PayloadPattern pattern) {
  switch (pattern) {
    case PayloadPattern::Random:
      for (std::size_t i = 0; i < length; ++i) payload[i] = NextRandomPayloadByte();
      return;
    case PayloadPattern::AllZeros:
      std::memset(payload, 0x00, length);
      return;
    case PayloadPattern::Alternating55AA:
      for (std::size_t i = 0; i < length; ++i) payload[i] = (i % 2 == 0) ? 0x55 : 0xAA;
      return;
    case PayloadPattern::AllFF:
      std::memset(payload, 0xFF, length);
      return;
    case PayloadPattern::AllOnes:
      std::memset(payload, 0x11, length);
      return;
  }
}

void InitialiseTrialTxEntries(TrialTxEntries& entries, int direction) {
  for (std::size_t i = 0; i < entries.entry.size(); ++i) {
    ZyTarn301_TxPktEntry_T& e = entries.entry[i];
    std::memset(&e, 0, sizeof e);
    e.gapBits = 9600;
    e.gap2Bits = 96;
    e.w1Flag26 = 1;
    e.errorEnable = 1;
  }
  // Entry 0 carries the forward frame and entry 1 the reverse. BuildTrialFrames does not set
  // ports, so the direction given here must agree with the state's direction, or the payloads
  // would be chosen for the wrong port.
  entries.entry[0].port = direction != 0 ? 1 : 0;
  entries.entry[1].port = direction != 0 ? 0 : 1;
}

void BuildTrialFrames(TrialTxEntries& entries, const AppState& state, const FrameSettings& settings) {
  const int frameSize = std::clamp(int(state.frameSize.load()), kSmallestTrialFrame, kLargestStoredFrame + 4);
  // The stored frame leaves out four bytes, the size of Ethernet's frame check sequence: a frame
  // size of 64 stores 60 bytes.
  const std::size_t length = std::size_t(frameSize - 4);
  const bool aToB = state.direction.load() == 0;
  const MacAddress& sourceMac = aToB ? settings.macs.portA : settings.macs.portB;
  const MacAddress& otherMac = aToB ? settings.macs.portB : settings.macs.portA;

  // (destination, source) of the forward and the reverse frame.
  MacAddress forwardDa{}, forwardSa{}, reverseDa{}, reverseSa{};
  // The order sets the priority: broadcast wins over the learn phase, which wins over the verify
  // phase. If address learning or caching is active but neither phase flag is set, no branch
  // applies and the addresses stay all zero.
  if (state.broadcastFrames.load()) {
    forwardDa = kBroadcastMac, forwardSa = sourceMac;
    reverseDa = kBroadcastMac, reverseSa = otherMac;
  } else if (state.addressLearnPhase.load()) {
    forwardDa = kBroadcastMac, forwardSa = settings.addressSweep;
    reverseDa = kBroadcastMac, reverseSa = kAddressPeerMac;
  } else if (state.addressVerifyPhase.load()) {
    forwardDa = settings.addressSweep, forwardSa = kAddressPeerMac;
    reverseDa = settings.addressSweep, reverseSa = kAddressPeerMac;
  } else if (!state.addressLearningActive.load() && !state.addressCachingActive.load()) {
    forwardDa = otherMac, forwardSa = sourceMac;
    reverseDa = sourceMac, reverseSa = otherMac;
  }
  const MacAddress* addresses[2][2] = {{&forwardDa, &forwardSa}, {&reverseDa, &reverseSa}};
  // Entry 0 is sent by the direction's source port, entry 1 by the other.
  const int senderPort[2] = {aToB ? 0 : 1, aToB ? 1 : 0};

  for (int i = 0; i < 2; ++i) {
    ZyTarn301_TxPktEntry_T& e = entries.entry[std::size_t(i)];
    e.frameLength = std::uint16_t(length);
    e.templateLength = std::uint16_t(length);
    e.w1Nibble = 0;
    e.w1Flag27 = 0;
    std::uint8_t* frame = e.frame;
    std::memset(frame, 0, length);
    PutMac(frame, *addresses[i][0]);
    PutMac(frame + 6, *addresses[i][1]);
    std::size_t payloadStart = 14;
    if (settings.vlanEnabled) {
      const int vlanId = std::clamp(settings.vlanId, 0, 4095);
      frame[12] = 0x81;
      frame[13] = 0x00;
      // The priority takes the top three bits and the VLAN id the low twelve, and the clamps keep
      // them from overlapping. Priority 5 with id 1000 gives 5 * 32 + 3 = 0xA3 here and 0xE8 in
      // the next byte.
      frame[14] = std::uint8_t(std::clamp(settings.vlanPriority, 0, 7) * 32 + (vlanId >> 8));
      frame[15] = std::uint8_t(vlanId & 0xFF);
      frame[16] = 0xFF;
      frame[17] = 0xFF;
      payloadStart = 18;
    } else {
      frame[12] = 0xFF;
      frame[13] = 0xFF;
    }
    // Payload settings belong to the port, not the entry: with a non-zero direction, entry 0 uses
    // the pattern of port 1. The length must be at least payloadStart, as the unsigned difference
    // would otherwise wrap to a huge count.
    FillPayload(frame + payloadStart, length - payloadStart, settings.payload[std::size_t(senderPort[i])]);
  }
}
