// An emulated USB controller behind the library's USB transport: it
// answers the controllers', the ZyTarn-801's and the ZyMini's commands and
// can be told to misbehave. Replies carry a fixed pattern (Pattern) in
// every byte a command does not define, so tests see which bytes moved.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "usb_transport.h"

namespace zt::usb::testing {

using Block = std::array<uint8_t, kBlockSize>;
using Clock = std::chrono::steady_clock;

inline uint8_t Pattern(uint8_t code, size_t i) { return uint8_t(code * 7 + 3 * i + 1); }

class EmulatedUsbDevice {
 public:
  EmulatedUsbDevice(uint16_t vendor_id, uint16_t product_id, PathKind kind);

  UsbDeviceEntry entry() const { return entry_; }

  // ---- Knobs ----
  void SetDelay(uint32_t ms);         // each reply is readable this long after its command
  void DropNext(int n);               // the next n replies are never sent
  void WrongEchoNext(int n);          // ... carry another block, task or log number
  void WrongCodeNext(int n);          // ... carry another code
  void ShortNext(int n);              // ... are cut to 10 bytes
  void SetSilent(bool silent);        // no reply at all
  void QueueStale(const Block& reply);  // a reply waiting before any command
  void DisconnectAfterChunks(int n);  // gone after n download chunks
  void Disconnect();
  // Commands for which `answer` (command, its index from 0) is false get no reply.
  void SetAnswerFilter(std::function<bool(const Block&, int)> answer);

  // ---- What the device holds ----
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(4096);
  Block system_version{};  // the reply to command 15 (code byte set by the device)
  uint16_t log_count = 0;

  // ---- What it saw ----
  std::vector<Block> Commands() const;
  std::vector<Block> Replies() const;  // as sent, before any cut
  std::vector<Clock::time_point> CommandTimes() const;
  std::vector<Clock::time_point> ReadTimes() const;
  int FramingErrors() const;
  uint32_t LastReadTimeout() const;
  int OpenChannels() const;
  bool connected() const;

  // The transport side.
  int Write(const uint8_t* data, size_t length);
  int Read(uint8_t* data, size_t length, uint32_t timeout_ms);
  void ChannelOpened(int delta);

 private:
  bool Answer(const Block& command, Block& reply);

  UsbDeviceEntry entry_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  struct Pending {
    Clock::time_point at;
    std::vector<uint8_t> bytes;
  };
  std::deque<Pending> replies_;
  uint32_t delay_ms_ = 0;
  int drop_ = 0, wrong_echo_ = 0, wrong_code_ = 0, short_ = 0;
  bool silent_ = false, disconnected_ = false;
  int disconnect_after_chunks_ = -1, chunks_ = 0;
  int dhcp_block_ = 0;
  std::map<uint16_t, uint32_t> registers_;
  std::function<bool(const Block&, int)> answer_filter_;
  std::vector<Block> commands_, replies_sent_;
  std::vector<Clock::time_point> command_times_, read_times_;
  int framing_errors_ = 0, open_channels_ = 0;
  uint32_t last_read_timeout_ = 0;
};

class EmulatedUsbBus : public UsbTransport {
 public:
  std::shared_ptr<EmulatedUsbDevice> Attach(uint16_t vendor_id, uint16_t product_id, PathKind kind);
  std::vector<UsbDeviceEntry> Enumerate(uint16_t vendor_id, uint16_t product_id, PathKind kind) override;
  std::unique_ptr<UsbChannel> Open(const UsbDeviceEntry& entry) override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EmulatedUsbDevice>> devices_;
};

// Puts a fresh bus in place of the system's transport and resets the
// library's device object and progress state; restores both at the end.
class EmulatedBusScope {
 public:
  EmulatedBusScope();
  ~EmulatedBusScope();
  EmulatedUsbBus& bus() { return *bus_; }

 private:
  std::shared_ptr<EmulatedUsbBus> bus_;
};

}  // namespace zt::usb::testing
