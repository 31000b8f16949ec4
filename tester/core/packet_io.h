// The library's only way to the wire: send a raw frame, receive the next
// inbound one. A libpcap implementation serves real adapters; tests plug in
// an in-memory one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zt {

struct RxFrame {
  const uint8_t* data = nullptr;  // valid until the next Receive
  size_t length = 0;              // captured bytes
  uint32_t seconds = 0;           // capture time stamp
  uint32_t microseconds = 0;
};

enum class RxStatus {
  Frame,        // `frame` holds the next inbound frame
  Timeout,      // nothing arrived within the read time-out
  Interrupted,  // Interrupt() was called
  Error,        // the adapter failed (unplugged, gone)
};

class PacketIo {
 public:
  virtual ~PacketIo() = default;

  // Sends one frame as it stands; true when the adapter took it.
  virtual bool Send(const uint8_t* frame, size_t length) = 0;

  // Waits for the next inbound frame, at most the read time-out the link
  // was opened with. Only one thread receives.
  virtual RxStatus Receive(RxFrame& frame) = 0;

  // Like Receive, but waits at most `timeout`; only for links whose
  // BoundsWaits() is true. A command reads its own reply through it, so
  // that the reply wakes one thread, not two. Whoever receives, only one
  // thread receives at a time.
  virtual bool BoundsWaits() const { return false; }
  virtual RxStatus ReceiveWithin(RxFrame& frame, std::chrono::microseconds /*timeout*/) { return Receive(frame); }

  // Links that take replies (EtherType 0xFF04) on a channel of their own.
  // There ReceiveWithin returns replies only, and ReceiveOthers every other
  // frame: while a command waits for its reply on the reply channel, the
  // receive thread reads the rest at the same time. Receive returns frames
  // of both channels; it and ReceiveWithin still never run at once.
  virtual bool SeparatesReplies() const { return false; }
  virtual RxStatus ReceiveOthers(RxFrame& /*frame*/, std::chrono::microseconds /*timeout*/) {
    return RxStatus::Timeout;
  }
  // Whether a frame has come that its reader has not yet got through: not
  // read yet, or read by one that has not asked for the next since. False
  // where the link cannot tell. Any thread.
  virtual bool Holds() const { return false; }
  // Ends a Receive or ReceiveOthers wait (Interrupted) and leaves a reply
  // wait alone. Any thread.
  virtual void WakeReceiver() { Interrupt(); }

  // Makes a blocked or the next wait return Interrupted. Any thread. A
  // wait for a reply on a reply channel ends within its 10 ms slice.
  virtual void Interrupt() = 0;

  // Installs a capture filter expression; false when it does not compile.
  virtual bool SetFilter(const std::string& expression) = 0;
};

struct PcapOptions {
  int snapshot_length = 65536;
  bool promiscuous = true;
  std::chrono::milliseconds read_timeout{150};
  // The capture ring. Each frame takes a slot of the snapshot length; the
  // kernel clears the whole ring when the adapter is opened.
  int buffer_bytes = 32 << 20;
};

// Opens a live capture on `device` in immediate mode that sees inbound
// frames only. Null with a reason in `error` on failure.
std::unique_ptr<PacketIo> OpenPcapPacketIo(const std::string& device, const PcapOptions& options,
                                           std::string* error);

}  // namespace zt
