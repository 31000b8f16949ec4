// Batched packet I/O for the test ports: a sender that hands a batch of
// frames to the interface in one system call (sendmmsg), past the queueing
// discipline, and a memory-mapped receive ring from which frames are read
// in blocks without a system call per frame. Where the kernel refuses
// either, the traffic engine sends or receives frame by frame.
//
// (A TPACKET_V2 transmit ring was measured against sendmmsg: its frames are
// references to the ring's pages, which a veth link copies into a new page
// for every frame, and it was the slower of the two.)
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zemu {

// How SOL_PACKET options are set: 0, or -1 with errno set, as setsockopt.
// Tests substitute one that refuses an option.
using PacketOptionSetter = std::function<int(int fd, int option, const void* value, socklen_t length)>;

// Frames copied into a batch of slots and handed to the interface together,
// on a socket of its own bound to the interface. Not thread-safe: one
// sending thread.
class BatchSender {
 public:
  static constexpr size_t kSlots = 64;
  static constexpr size_t kSlotSize = 2048;

  // Nullptr with the reason when no sending socket can be set up. `note`
  // tells what works less well than it could (the queueing discipline is
  // not bypassed).
  static std::unique_ptr<BatchSender> Open(const std::string& ifname, const PacketOptionSetter& set_option,
                                           std::string* why, std::string* note);
  ~BatchSender();
  BatchSender(const BatchSender&) = delete;
  BatchSender& operator=(const BatchSender&) = delete;

  // The next free slot for a frame of `length` bytes (at most kSlotSize);
  // the batch must not be Full. Write the frame there, then Commit.
  std::span<uint8_t> Claim(size_t length);
  void Commit();
  size_t Pending() const { return pending_; }
  bool Full() const { return pending_ == kSlots; }

  // Hands the committed frames to the interface. A frame the interface
  // refuses in its form (too long, too short) is lost on the wire, as on a
  // real port; its errno is kept for TakeRefusal. Returns 0 when the batch
  // is done, else the errno that keeps the rest queued (no room yet).
  int Flush();
  // Gives up the frames still queued (lost on the wire).
  void Discard();
  // The errno of the latest refused frame (0: none), then 0.
  int TakeRefusal();
  int fd() const { return fd_; }

 private:
  BatchSender() = default;

  int fd_ = -1;
  std::vector<uint8_t> buffers_;
  std::vector<size_t> lengths_;
  size_t claimed_length_ = 0;
  size_t pending_ = 0;
  size_t sent_ = 0;  // of the pending, already handed over
  int refusal_ = 0;
};

// Frames the kernel dropped for a packet socket (its queue or ring full)
// since the last call.
uint64_t PacketDrops(int fd);

// A TPACKET_V3 receive ring set up on an existing bound packet socket.
// Not thread-safe: one receiving thread.
class RxRing {
 public:
  struct Frame {
    std::span<const uint8_t> bytes;  // as captured (the whole frame up to a block's size)
    size_t length = 0;               // on the wire, without FCS
    bool outgoing = false;           // sent by this host
    std::chrono::steady_clock::time_point arrival;
  };

  // Nullptr with the reason when the kernel refuses the ring.
  static std::unique_ptr<RxRing> Attach(int fd, const PacketOptionSetter& set_option, std::string* why);
  ~RxRing();
  RxRing(const RxRing&) = delete;
  RxRing& operator=(const RxRing&) = delete;

  // Calls `each` for the frames of up to `max_blocks` filled blocks and gives
  // them back to the kernel; the number of frames seen.
  size_t Drain(const std::function<void(const Frame&)>& each, int max_blocks);

 private:
  RxRing() = default;

  // A block is handed over when full or after kBlockTimeoutMs: at low rates
  // the ring holds kBlockCount of those times (1 s), at high rates its bytes
  // (32 MiB, 230,000 short frames): enough for a receiver held up a while
  // on a busy host, e.g. when it was woken on its sender's core.
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kBlockCount = 512;
  static constexpr unsigned kBlockTimeoutMs = 2;
  static constexpr size_t kFrameSize = 2048;

  int fd_ = -1;
  uint8_t* map_ = nullptr;
  size_t map_size_ = 0;
  size_t next_block_ = 0;
};

}  // namespace zemu
