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
#include <string>
#include <vector>

#include "register_file.h"

namespace zemu {

using MacAddress = std::array<uint8_t, 6>;

// Model identities as the system id register reports them (high 16 bits of
// register 0x40000000).
enum class Model { ZyTarn101, ZyTarn301, ZyTarn301C, ZyTarn801 };

struct EmulatorConfig {
  std::string command_if;  // device end of the command link
  std::string port_a_if;   // test port A (optional for now)
  std::string port_b_if;   // test port B (optional for now)
  Model model = Model::ZyTarn301;
  MacAddress reply_source{0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
  MacAddress foreign_source{0x02, 0x5E, 0xC1, 0x0D, 0xEE, 0xEE};  // sender of ForeignReply
  // Verbose log, when set: one line per command, per register write and per
  // rejected or unanswered frame. Called on the I/O thread.
  std::function<void(const std::string&)> log;
};

// Faults the emulator can be told to commit on its next replies.
enum class Fault {
  DropReply,       // answer nothing
  DelayReply,      // answer after the given delay
  ShortReply,      // a reply cut shorter than its kind and count say
  MalformedReply,  // a reply whose kind, count or first word do not match the command
  ForeignReply,    // the right reply, but from another source MAC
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

  // The next `count` replies suffer `fault` (delay only for DelayReply).
  void InjectFault(Fault fault, int count = 1,
                   std::chrono::microseconds delay = std::chrono::microseconds(0));

  uint64_t commands_handled() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zemu
