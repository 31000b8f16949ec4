// What becomes of the frames that arrive at the test ports, besides being
// counted: capture (stored in the capture memory and read back in blocks,
// or forwarded at once) and host receive. Driven by the port's receive,
// capture and replay registers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "capture_memory.h"
#include "emulator.h"
#include "host_paths.h"
#include "register_file.h"
#include "traffic_engine.h"

namespace zemu {

// Per-port registers (+ kPortRegisterStride for Port B).
inline constexpr uint32_t kCaptureCountRegister = 0x41000028;  // bits 31-16 frames stored
inline constexpr uint32_t kReplayControlRegister = 0x41000038;
// Forward header: destination (B0 bytes 0-1, B4 bytes 2-5), source (B8,
// BC) and header word (C4) of the port's capture reports.
inline constexpr uint32_t kForwardDestinationHighRegister = 0x410000B0;
inline constexpr uint32_t kForwardDestinationLowRegister = 0x410000B4;
inline constexpr uint32_t kForwardSourceHighRegister = 0x410000B8;
inline constexpr uint32_t kForwardSourceLowRegister = 0x410000BC;
inline constexpr uint32_t kForwardWordRegister = 0x410000C4;
inline constexpr uint32_t kCaptureControlRegister = 0x410000C8;
inline constexpr uint32_t kCaptureRunningBit = 0x80000000;
inline constexpr uint32_t kInstantForwardBit = 0x100;  // in the receive control register

class ReceivePaths {
 public:
  using Clock = std::chrono::steady_clock;
  using Frames = std::vector<std::vector<uint8_t>>;
  // Frames for the command link, in the order they are to be sent. May be
  // called on any thread.
  using ToHost = std::function<void(Frames frames)>;
  using Log = std::function<void(const std::string&)>;

  ReceivePaths(Model model, RegisterFile& registers, ToHost to_host, Log log = {},
               size_t capture_bytes = kDefaultCaptureBytes);
  ReceivePaths(const ReceivePaths&) = delete;
  ReceivePaths& operator=(const ReceivePaths&) = delete;

  // Installs the register hooks and the forward headers' defaults. Once.
  void Install();
  // A write of the system control register (whose hook the counters own).
  void OnSystemControl(uint32_t value);
  // A frame that arrived at `port`; `test_frame` when it carries a test
  // traffic signature. Thread-safe.
  void OnReceived(int port, std::span<const uint8_t> frame, bool test_frame, Clock::time_point now);

  // For tests: the port's capture reports carry at most `bytes` bytes of
  // frame data each (SIZE_MAX: whole), their length fields unchanged.
  void CutReportsForTesting(int port, size_t bytes);

  size_t CapturedFrames(int port) const;
  // What the capture count register reports: frames stored and not yet
  // sent back. It falls to 0 as a read-back drains the memory, which is how
  // the library's counter poll sees that a read-back of unknown length
  // (jumbo frames) has ended; the end of a read-back rewinds it.
  size_t UnsentFrames(int port) const;

 private:
  struct Port {
    std::atomic<uint32_t> rx_control{0};
    std::atomic<uint32_t> capture_control{0};
    std::atomic<uint32_t> host_rx_control{0};
    std::atomic<size_t> report_data_cut{SIZE_MAX};
    mutable std::mutex mutex;  // what follows
    CaptureMemory memory;
    uint64_t instant_frames = 0;
    Clock::time_point capture_start{};
    bool full_reported = false;
  };

  ReportFormat Format(int port) const;
  HostReceiveSettings HostSettings(int port) const;
  void OnReplayControl(int port, uint32_t value);
  void Say(const std::string& line) const {
    if (log_) log_(line);
  }

  const Model model_;
  RegisterFile& registers_;
  const ToHost to_host_;
  const Log log_;
  std::atomic<uint32_t> system_control_{0};
  std::array<Port, kPortCount> ports_;
};

}  // namespace zemu
