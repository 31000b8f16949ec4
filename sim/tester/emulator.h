// zytarn-emu: a stand-in for the ZyTarn tester hardware.
//
// It sits on the device end of the command link (a veth pair in tests and
// on the emulated test bed) and answers the tester's command frames the way
// the tester's FPGA does. Its frame codec is its own and shares no code with
// the tester library, so that each checks the other.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_engine.h"
#include "register_file.h"
#include "switch_model.h"
#include "traffic_engine.h"

namespace zemu {

// What the test ports are cabled to. Bridge: real frames leave and enter
// the ports' interfaces (a Linux bridge or a cable behind them). Model: no
// frame is sent; a switch model works out what would arrive.
enum class SwitchMode { Bridge, Model };

// Model identities as the system id register reports them (high 16 bits of
// register 0x40000000).
enum class Model { ZyTarn101, ZyTarn301, ZyTarn301C, ZyTarn801 };

// The 93C56 EEPROM: 128 16-bit words.
inline constexpr unsigned kEepromWords = 128;
using EepromImage = std::array<uint16_t, kEepromWords>;

inline constexpr uint32_t kDefaultMeasuredValue = 1000;

struct EmulatorConfig {
  std::string command_if;  // device end of the command link
  // Test ports A and B. A port's link follows its interface's carrier; a
  // port without an interface has link, so that a test bed of the command
  // link alone still reports links (a cable to nowhere would be down).
  // Test traffic leaves and arrives on the interfaces; a port without one
  // runs its transmit runs by time alone.
  std::string port_a_if;
  std::string port_b_if;
  Model model = Model::ZyTarn301;
  bool fiber = false;  // fibre test ports (POF on a ZyTarn-101)
  MacAddress reply_source{0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
  MacAddress foreign_source{0x02, 0x5E, 0xC1, 0x0D, 0xEE, 0xEE};  // sender of ForeignReply
  // Verbose log, when set: one line per command, per register write, per
  // rejected or unanswered frame, per notification sent and per link change.
  // Called on the I/O thread (EEPROM and run commands written through
  // registers() log on the writer's thread).
  std::function<void(const std::string&)> log;

  SwitchMode mode = SwitchMode::Bridge;
  SwitchModel switch_model;  // model mode: the switch under test
  // Model mode's time, for tests that move time themselves; the steady
  // clock when empty. Run ends are noticed when the clock has passed them
  // and the I/O thread wakes up, or when anything reads a counter or
  // commands a run.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// Faults the emulator can be told to commit on its next replies.
enum class Fault {
  DropReply,       // answer nothing
  DelayReply,      // answer after the given delay, later commands at once
  StallReplies,    // answer nothing for the given delay, then this reply and every later one, in order
  ShortReply,      // a reply cut shorter than its kind and count say
  MalformedReply,  // a reply whose kind, count or first word do not match the command
  ForeignReply,    // the right reply, but from another source MAC
  DuplicateReply,  // the reply, and a copy of it the given delay later
};

class Emulator {
 public:
  explicit Emulator(EmulatorConfig config);
  ~Emulator();  // stops
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Opens the raw sockets and starts the I/O thread. False with a reason
  // when an interface cannot be opened.
  bool Start(std::string* error);
  void Stop();
  bool running() const;

  RegisterFile& registers();

  // Every register write the emulator carried out, in order.
  std::vector<RegisterWrite> WriteLog() const;
  void ClearWriteLog();

  // The next `count` replies suffer `fault` (delay only for DelayReply and
  // StallReplies).
  void InjectFault(Fault fault, int count = 1,
                   std::chrono::microseconds delay = std::chrono::microseconds(0));
  // The same for the replies to the next `count` commands whose first
  // register address (read flag ignored) is `first_address`.
  void InjectFaultOn(uint32_t first_address, Fault fault, int count = 1,
                     std::chrono::microseconds delay = std::chrono::microseconds(0));

  // Ends a stall at once: the replies it held leave now, in order (as a
  // tester that stalled while the host connected again flushes its queue).
  void ReleaseHeldReplies();

  uint64_t commands_handled() const;

  // ---- Test ports (port 0 = Port A, 1 = Port B) ----------------------------
  // Frames of the PC (longer than 12 bytes, any EtherType but the
  // commands') leave the test port that bits 1-0 of their byte 6 select:
  // 01 Port A, 10 Port B. Frames arriving at the ports are captured and
  // passed up to the PC as the receive registers say (receive_paths.h).
  // Every change of a port's link, speed or duplex sends a link notification
  // (kind 0x80 for Port A, 0x81 for Port B). Carrier is looked at every
  // 50 ms while running.

  // Speed (10, 100, 1000 or 10000 Mbit/s; 10000 reports as 1000 in the
  // link status word) and duplex the port reports while its
  // link is up; 1000 full duplex by default. False for a bad port or speed.
  bool SetPortMedia(int port, int speed_mbps, bool full_duplex);
  // Forces the port's link up or down whatever its interface says; nullopt
  // hands it back to the interface.
  void SetPortLinkOverride(int port, std::optional<bool> link_up);
  bool PortLinkUp(int port) const;
  // What the link status register reads now.
  uint32_t LinkStatusWord() const;

  // For tests: the port's capture reports carry at most `bytes` bytes of
  // frame data each, their length fields still the frames' full lengths;
  // nullopt sends whole frames again.
  void CutCaptureReports(int port, std::optional<size_t> bytes);

  // The port's measured value register (default kDefaultMeasuredValue).
  void SetMeasuredValue(int port, uint32_t value);

  // Sends a notification (EtherType 0xFF06) to the sender of the last
  // command, or to broadcast before any. Queued in order for the I/O thread;
  // false when the emulator is not running.
  bool SendNotification(uint8_t kind, uint8_t flags);

  // ---- PHYs (MDIO) ----------------------------------------------------------
  // A PHY's control register sets its port's speed and duplex (as
  // SetPortMedia does); power-down, or negotiation without a common mode,
  // takes the link down.

  // While muted, MDIO reads leave the result register as it was.
  void MuteMdioReads(bool mute);
  uint16_t PhyRegister(int port, unsigned reg) const;
  // What PHY register 28 reads.
  void SetSfpStatus(int port, uint16_t status);

  // ---- Counters --------------------------------------------------------------
  // The port's counter at `offset` of its counter space (kTxFrames and so on
  // in counter_blocks.h).
  uint64_t CounterValue(int port, uint32_t offset) const;

  // ---- EEPROM --------------------------------------------------------------
  EepromImage Eeprom() const;
  uint16_t EepromWord(unsigned index) const;  // 0 for an index of 128 or more
  void SetEepromWord(unsigned index, uint16_t value);  // ignored for 128 or more
  void SetEeprom(const EepromImage& image);

  // ---- Runs ----------------------------------------------------------------
  RunState PortRunState(int port) const;

  // ---- Model mode ------------------------------------------------------------
  // What became of the frames Port `port` sent into the modelled switch;
  // zeros in bridge mode.
  SwitchPortStatistics SwitchStatistics(int port) const;
  // Addresses in the modelled switch's table (0 in bridge mode), and the
  // port one of them was learned on.
  size_t SwitchLearnedAddresses() const;
  std::optional<int> SwitchLearnedPort(const MacAddress& address) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zemu
