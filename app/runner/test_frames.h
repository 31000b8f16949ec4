// The frames that the tester sends in a trial and in the learning phase,
// built byte by byte into the transmit entries; the addresses of the test
// ports and the payload patterns.
#pragma once

#include "ZyTarn301API.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct AppState;

using MacAddress = std::array<std::uint8_t, 6>;

inline constexpr MacAddress kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The swept source (learning) or destination (verification) addresses of
// the address trials; byte 4 is the stream number, the tester steps byte 5.
inline constexpr MacAddress kAddressSweepBase{0x02, 0x5E, 0xC1, 0x21, 0x00, 0x00};
// The other side of the address trials.
inline constexpr MacAddress kAddressPeerMac{0x02, 0x5E, 0xC1, 0x20, 0x00, 0x00};

// The addresses of the two tester ports in the tests.
struct TestMacAddresses {
  MacAddress portA{};
  MacAddress portB{};
};

// From the Port Config page's base MAC text: six two-digit hexadecimal
// groups at character positions 0, 3, 6, 9, 12 and 15 (separators are not
// checked, later characters ignored; a group that is not hexadecimal reads
// as far as its digits go, 0 for none). Port B is Port A with 1 added to
// byte 4 (modulo 256).
TestMacAddresses TestMacAddressesFromText(std::string_view baseMacText);

enum class PayloadPattern { Random, AllZeros, Alternating55AA, AllFF, AllOnes };

// The pattern of a port grid "Payload" cell; any other text: all zeros.
PayloadPattern PayloadPatternFromText(std::string_view text);

// The source of the "Random" payloads: a fixed generator that the program
// never seeds, so that every run of the program sends the same bytes.
// Shared by every caller; safe from any thread.
std::uint8_t NextRandomPayloadByte();
// Back to the generator's first value (tests only).
void RestartRandomPayloads();

// Fills `payload` with the pattern ("0x55AA" starts with 0x55).
void FillPayload(std::uint8_t* payload, std::size_t length, PayloadPattern pattern);

// What the frames take from the pages.
struct FrameSettings {
  bool vlanEnabled = false;
  int vlanPriority = 0;  // 0..7
  int vlanId = 0;        // 0..4095
  // Payload pattern of Port A's and Port B's frames.
  std::array<PayloadPattern, 2> payload{PayloadPattern::Random, PayloadPattern::Random};
  TestMacAddresses macs;
  // The address trials' swept address: `kAddressSweepBase` with the stream
  // number in byte 4.
  MacAddress addressSweep = kAddressSweepBase;
};

// The smallest frame (with CRC) that holds the header and its type field.
inline constexpr int kSmallestTrialFrame = 22;
inline constexpr int kLargestStoredFrame = 16384;

// The transmit entries of a trial: 0 the forward stream (sent by the
// direction's source port), 1 the reverse stream, 2 the learning frames.
struct TrialTxEntries {
  std::array<ZyTarn301_TxPktEntry_T, 3> entry{};
};

// Puts every entry into its state after the run start: the direction's
// ports in entries 0 and 1, gap 9,600, second gap 96, count 0, bytes 24 and
// 25 set, everything else 0.
void InitialiseTrialTxEntries(TrialTxEntries& entries, int direction);

// Builds the frames of entries 0 and 1 for `state.frameSize` (bytes with
// CRC): addresses by the test phase and direction, the optional VLAN tag,
// type 0xFFFF and the payload. Sends nothing. A frame size below
// `kSmallestTrialFrame` is built at that size, one above the largest entry
// at the largest.
void BuildTrialFrames(TrialTxEntries& entries, const AppState& state, const FrameSettings& settings);

// The frame bytes of an entry (without CRC), for tests and logs.
inline const std::uint8_t* EntryFrame(const ZyTarn301_TxPktEntry_T& e) { return e.frame; }
