/*
 * Decides where a frame that arrived at a test port goes: into the capture memory, straight to the
 * host as a report, up to the host unchanged, or nowhere. Install ties the port registers to this
 * code, so that register writes steer the receive path and replay commands read the memory back.
 * Atomic copies of the control registers let frames be checked without a lock, while a mutex per
 * port guards the capture memory and its counters. Frames are handed to the host, and log lines
 * written, only after that mutex is released.
 */
#include "receive_paths.h"

#include <cstdio>
#include <utility>

#include "counter_blocks.h"
#include "frame_codec.h"

namespace zemu {

namespace {

const char* PortName(int port) { return port == 0 ? "port A" : "port B"; }

// The address 00:11:22:33:44:55 splits into 0x0011 here and 0x22334455 in Low32.
uint32_t High16(const MacAddress& mac) { return uint32_t(mac[0]) << 8 | mac[1]; }
uint32_t Low32(const MacAddress& mac) {
  return uint32_t(mac[2]) << 24 | uint32_t(mac[3]) << 16 | uint32_t(mac[4]) << 8 | mac[5];
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

ReceivePaths::ReceivePaths(Model model, RegisterFile& registers, ToHost to_host, Log log, size_t capture_bytes)
    : model_(model), registers_(registers), to_host_(std::move(to_host)), log_(std::move(log)) {
  // The frame limit depends on the model, while the byte limit comes from the caller; each port
  // gets a memory of its own.
  const size_t limit = model == Model::ZyTarn101 ? kCaptureLimit101 : kCaptureLimit;
  for (Port& port : ports_) {
    port.memory = CaptureMemory(limit, capture_bytes);
    port.capture_start = Clock::now();
  }
}

// The hooks keep pointers to this object and its ports, so it must live as long as the register
// file can call them.
void ReceivePaths::Install() {
  for (int p = 0; p < kPortCount; ++p) {
    Port& port = ports_[size_t(p)];
    const ReportHeader header = DefaultReportHeader(p);
    registers_.Poke(PortRegister(kForwardDestinationHighRegister, p), High16(header.destination));
    registers_.Poke(PortRegister(kForwardDestinationLowRegister, p), Low32(header.destination));
    registers_.Poke(PortRegister(kForwardSourceHighRegister, p), High16(header.source));
    registers_.Poke(PortRegister(kForwardSourceLowRegister, p), Low32(header.source));
    registers_.Poke(PortRegister(kForwardWordRegister, p), header.word);

    // Registers the receive thread looks at for every frame keep a copy
    // that needs no lock.
    auto mirror = [this](uint32_t address, std::atomic<uint32_t>* copy) {
      // The hook puts the value into the register file itself, then updates the copy that
      // OnReceived and HostSettings load.
      registers_.SetWriteHook(address, address, [this, copy](uint32_t a, uint32_t value) {
        registers_.Poke(a, value);
        copy->store(value);
      });
    };
    mirror(PortRegister(kRxControlRegister, p), &port.rx_control);
    mirror(PortRegister(kCaptureControlRegister, p), &port.capture_control);
    mirror(PortRegister(kHostRxControlRegister, p), &port.host_rx_control);

    const uint32_t count_register = PortRegister(kCaptureCountRegister, p);
    // Computed at each read, so it follows a read-back as it proceeds: 5 unsent frames read as
    // 0x00050000.
    registers_.SetReadHook(count_register, count_register,
                           [this, p](uint32_t) { return uint32_t(UnsentFrames(p)) << 16; });
    const uint32_t replay_register = PortRegister(kReplayControlRegister, p);
    registers_.SetWriteHook(replay_register, replay_register, [this, p](uint32_t address, uint32_t value) {
      registers_.Poke(address, value);
      OnReplayControl(p, value);
    });
  }
}

// A write with the clear bit set is not stored, so the earlier setting stays in force for the host
// paths.
void ReceivePaths::OnSystemControl(uint32_t value) {
  if (value & kClearAllCounters) return;  // clears the counters, nothing else
  system_control_ = value;
}

void ReceivePaths::CutReportsForTesting(int port, size_t bytes) {
  if (port >= 0 && port < kPortCount) ports_[size_t(port)].report_data_cut = bytes;
}

// Unlike UnsentFrames, this asks for the stored count. Neither checks the port, which must be from
// 0 to kPortCount - 1.
size_t ReceivePaths::CapturedFrames(int port) const {
  const Port& p = ports_[size_t(port)];
  std::lock_guard lock(p.mutex);
  return p.memory.Count();
}

size_t ReceivePaths::UnsentFrames(int port) const {
  const Port& p = ports_[size_t(port)];
  std::lock_guard lock(p.mutex);
  return p.memory.Unsent();
}

// Reads the registers at the time of the call, so a changed forward header applies from the next
// block or instantly forwarded frame. Callers fetch the format before taking the port's mutex.
ReportFormat ReceivePaths::Format(int port) const {
  ReportFormat format;
  auto read = [&](uint32_t address) { return registers_.Peek(PortRegister(address, port)); };
  format.header.destination =
      MacFromRegisters(read(kForwardDestinationHighRegister), read(kForwardDestinationLowRegister));
  format.header.source = MacFromRegisters(read(kForwardSourceHighRegister), read(kForwardSourceLowRegister));
  format.header.word = read(kForwardWordRegister);
  format.layout = model_ == Model::ZyTarn801 ? ReportLayout::ZyTarn801 : ReportLayout::Standard;
  format.jumbo = (read(kRxConfigRegister) & kRxJumboBit) != 0;
  format.data_cut = ports_[size_t(port)].report_data_cut.load();
  return format;
}

HostReceiveSettings ReceivePaths::HostSettings(int port) const {
  const Port& p = ports_[size_t(port)];
  HostReceiveSettings settings;
  settings.on = (p.host_rx_control.load() & kHostRxOnBit) != 0;
  settings.closed = HostPathsClosed(system_control_.load(), port);
  // Runs for every valid frame, so the address registers are read only when host receive is on and
  // its path open.
  if (!settings.on || settings.closed) return settings;
  // Compares the whole register value, not a single bit.
  settings.nic_mode = p.rx_control.load() == kNicModeRxControl;
  auto read = [&](uint32_t address) { return registers_.Peek(PortRegister(address, port)); };
  settings.mac1 = MacFromRegisters(read(kHostMac1HighRegister), read(kHostMac1LowRegister));
  settings.mac2 = MacFromRegisters(read(kHostMac2HighRegister), read(kHostMac2LowRegister));
  return settings;
}

// Capture and host receive are decided independently, so one frame can take both ways; an instant
// report then goes out before the plain copy.
void ReceivePaths::OnReceived(int port, std::span<const uint8_t> frame, bool test_frame, Clock::time_point now) {
  if (port < 0 || port >= kPortCount || frame.empty()) return;
  Port& p = ports_[size_t(port)];
  if (p.capture_control.load() & kCaptureRunningBit) {
    const bool instant = (p.rx_control.load() & kInstantForwardBit) != 0;
    // The format is needed only for instant forwarding; stored frames get theirs when a block is
    // sent.
    const ReportFormat format = instant ? Format(port) : ReportFormat{};
    Frames reports;
    bool newly_full = false;
    {
      std::lock_guard lock(p.mutex);
      const auto since_start = std::chrono::duration_cast<std::chrono::microseconds>(now - p.capture_start);
      // A frame stamped before the capture started counts as time 0. The microsecond count wraps
      // after 2^32 us, about 71 minutes.
      const uint32_t time_us = since_start.count() > 0 ? uint32_t(since_start.count()) : 0;
      if (instant) {
        // Numbers instant reports from 0 after each capture start; the lock keeps the numbers
        // unique when frames arrive on several threads.
        EncodeReports(format, p.instant_frames++, frame, time_us, &reports);
      } else if (!p.memory.Store(frame, time_us) && !p.full_reported) {
        // Lets the message appear once per capture; StartCapture arms it again.
        p.full_reported = newly_full = true;
      }
    }
    // Called without the lock, so a slow receiver of the reports does not block other users of the
    // capture memory.
    if (!reports.empty()) to_host_(std::move(reports));
    if (newly_full) Say(std::string(PortName(port)) + ": capture memory full, later frames are not stored");
  }
  if (ForwardToHost(HostSettings(port), frame, test_frame)) {
    Frames up;
    up.emplace_back(frame.begin(), frame.end());
    to_host_(std::move(up));
  }
}

void ReceivePaths::OnReplayControl(int port, uint32_t value) {
  Port& p = ports_[size_t(port)];
  const ReplayControl control = DecodeReplayControl(value);
  switch (control.action) {
    case ReplayAction::StartCapture: {
      {
        // All four are reset under one lock, so a frame arriving meanwhile meets either the old
        // capture or the new one, not a mixture.
        std::lock_guard lock(p.mutex);
        p.memory.Clear();
        p.instant_frames = 0;
        p.capture_start = Clock::now();
        p.full_reported = false;
      }
      Say(std::string(PortName(port)) + ": capture memory cleared");
      return;
    }
    case ReplayAction::SendBlock: {
      const ReportFormat format = Format(port);
      Frames reports;
      size_t unsent = 0;
      {
        std::lock_guard lock(p.mutex);
        p.memory.SendBlock(control.frames, format, &reports);
        // Read under the same lock as the block, so the logged remainder belongs to this block
        // even if frames keep arriving.
        unsent = p.memory.Unsent();
      }
      Say(std::string(PortName(port)) + ": block of " + std::to_string(control.frames) + " frames: " +
          std::to_string(reports.size()) + " reports sent, " + std::to_string(unsent) + " frames left");
      if (!reports.empty()) to_host_(std::move(reports));
      return;
    }
    case ReplayAction::EndReadBack: {
      {
        std::lock_guard lock(p.mutex);
        // Does not touch the start time, the instant frame number or the full flag, unlike a
        // capture start.
        p.memory.Rewind();
      }
      Say(std::string(PortName(port)) + ": read-back ended");
      return;
    }
    case ReplayAction::Unknown:
      // The value was already stored in the register by the hook; nothing else changes.
      Say(std::string(PortName(port)) + ": replay control " + Hex32(value) + " ignored");
      return;
  }
}

}  // namespace zemu
