/*
 * Moves raw Ethernet frames through Linux packet sockets in batches. For sending, frames are
 * written into fixed slots with Claim and Commit, and Flush passes them on with sendmmsg; pending_
 * counts the committed slots and sent_ marks how far the current batch has got. For receiving,
 * Attach puts a memory-mapped ring on the caller's socket, and Drain walks its blocks in ring
 * order and returns them to the kernel. Both factories answer failure with a null pointer and a
 * text.
 */
#include "packet_batches.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/mman.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

namespace zemu {

namespace {

std::string ErrorText(int error) { return std::system_category().message(error); }

template <typename T>
T LoadAcquire(const T& value) {
  // Keeps later reads of a block from moving ahead of the status read that shows it is filled.
  return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}

template <typename T>
void StoreRelease(T& target, T value) {
  // Keeps all earlier reads of a block ahead of the status write that gives it up.
  __atomic_store_n(&target, value, __ATOMIC_RELEASE);
}

// An empty setter falls back to the real setsockopt; in both cases errno holds the reason after
// false.
bool SetOption(const PacketOptionSetter& set_option, int fd, int option, const void* value, socklen_t length) {
  return set_option ? set_option(fd, option, value, length) == 0
                    : setsockopt(fd, SOL_PACKET, option, value, length) == 0;
}

}  // namespace

// ---- BatchSender ----------------------------------------------------------------

std::unique_ptr<BatchSender> BatchSender::Open(const std::string& ifname, const PacketOptionSetter& set_option,
                                               std::string* why, std::string* note) {
  // The object owns the socket from the start, so each early return closes it through the
  // destructor. The error text is built before that, while errno is still that of the failed call.
  std::unique_ptr<BatchSender> sender(new BatchSender);
  // Protocol 0: the socket only sends, nothing is queued to it.
  sender->fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (sender->fd_ < 0) {
    if (why) *why = "no packet socket: " + ErrorText(errno);
    return nullptr;
  }
  const int one = 1;
  // Failure here is not fatal: frames still go out, only through the queueing discipline.
  if (!SetOption(set_option, sender->fd_, PACKET_QDISC_BYPASS, &one, sizeof one) && note)
    *note = "frames pass the queueing discipline: " + ErrorText(errno);
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = 0;
  address.sll_ifindex = int(if_nametoindex(ifname.c_str()));
  // Index 0 means the name was not found. It must not reach bind, where a packet socket takes 0 as
  // any interface.
  if (address.sll_ifindex == 0 || bind(sender->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (why) *why = "cannot bind a sending socket: " + ErrorText(errno);
    return nullptr;
  }
  // One allocation of 64 * 2048 = 131072 bytes that is not resized later, so the spans Claim
  // returns stay valid.
  sender->buffers_.resize(kSlots * kSlotSize);
  sender->lengths_.resize(kSlots);
  return sender;
}

BatchSender::~BatchSender() {
  if (fd_ >= 0) close(fd_);
}

// Does not advance pending_, so a second Claim before Commit returns the same slot. With three
// frames committed the slot starts at byte 3 * 2048 = 6144. Slots already sent are not reused
// until the whole batch is done: with 64 committed and 40 sent, the batch is still full.
std::span<uint8_t> BatchSender::Claim(size_t length) {
  if (length > kSlotSize || Full()) return {};
  claimed_length_ = length;
  return {buffers_.data() + pending_ * kSlotSize, length};
}

// Takes the length from the last successful Claim and checks nothing itself, so each Commit needs
// a Claim before it that returned a slot.
void BatchSender::Commit() { lengths_[pending_++] = claimed_length_; }

int BatchSender::Flush() {
  mmsghdr messages[kSlots];
  iovec vectors[kSlots];
  while (sent_ < pending_) {
    const size_t count = pending_ - sent_;
    // The vectors are rebuilt from sent_ in each round. If the kernel takes 4 of 10 frames, the
    // next round has count 6 and its first message points at slot 4.
    for (size_t i = 0; i < count; ++i) {
      vectors[i] = {buffers_.data() + (sent_ + i) * kSlotSize, lengths_[sent_ + i]};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    // MSG_DONTWAIT makes a full send queue return an error instead of blocking the sending thread.
    // sendmmsg fails only when its first message fails, so the error belongs to the frame at
    // sent_.
    const int sent = sendmmsg(fd_, messages, unsigned(count), MSG_DONTWAIT);
    if (sent > 0) {
      sent_ += size_t(sent);
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    // pending_ and sent_ stay as they are, so the next Flush resumes with the first unsent frame.
    if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) return err;
    // Stepping over the refused frame keeps it from holding up the ones behind it. A later refusal
    // overwrites this one.
    refusal_ = err;
    ++sent_;
  }
  pending_ = sent_ = 0;
  return 0;
}

// Leaves refusal_ alone, so an earlier refusal can still be fetched.
void BatchSender::Discard() { pending_ = sent_ = 0; }

int BatchSender::TakeRefusal() { return std::exchange(refusal_, 0); }

// ---- RxRing -------------------------------------------------------------------

std::unique_ptr<RxRing> RxRing::Attach(int fd, const PacketOptionSetter& set_option, std::string* why) {
  std::unique_ptr<RxRing> ring(new RxRing);
  // Must run directly after the failing call, since it reads errno.
  auto fail = [&](const char* what) -> std::unique_ptr<RxRing> {
    if (why) *why = std::string(what) + ": " + ErrorText(errno);
    ring->fd_ = -1;  // the caller's socket
    return nullptr;
  };
  ring->fd_ = fd;
  const int version = TPACKET_V3;
  // The version has to come before the ring: the kernel reads the ring request in the layout of
  // the version in force, and refuses a version change once a ring exists.
  if (!SetOption(set_option, fd, PACKET_VERSION, &version, sizeof version)) return fail("no TPACKET_V3");
  tpacket_req3 request{};
  request.tp_block_size = kBlockSize;
  request.tp_block_nr = kBlockCount;
  request.tp_frame_size = kFrameSize;
  // The kernel insists that this matches the block geometry: 32 frames of 2048 bytes per 64 KiB
  // block, times 512 blocks, is 16384.
  request.tp_frame_nr = kBlockSize * kBlockCount / kFrameSize;
  request.tp_retire_blk_tov = kBlockTimeoutMs;
  if (!SetOption(set_option, fd, PACKET_RX_RING, &request, sizeof request)) return fail("PACKET_RX_RING refused");
  ring->map_size_ = kBlockSize * kBlockCount;
  void* map = mmap(nullptr, ring->map_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // map_ is still null here, so the destructor unmaps nothing.
  if (map == MAP_FAILED) return fail("cannot map the receive ring");
  ring->map_ = static_cast<uint8_t*>(map);
  return ring;
}

RxRing::~RxRing() {
  // Only the mapping is released; the socket belongs to the caller and stays open.
  if (map_) munmap(map_, map_size_);
}

// Resumes at next_block_ and stops at the first block the kernel still owns, as blocks are filled
// in ring order. A frame's bytes point into the mapping, so they are valid only during the
// callback.
size_t RxRing::Drain(const std::function<void(const Frame&)>& each, int max_blocks) {
  using Clock = std::chrono::steady_clock;
  size_t frames = 0;
  for (int b = 0; b < max_blocks; ++b) {
    auto* block = reinterpret_cast<tpacket_block_desc*>(map_ + next_block_ * kBlockSize);
    if ((LoadAcquire(block->hdr.bh1.block_status) & TP_STATUS_USER) == 0) break;
    // The kernel stamps frames on the real-time clock; the signatures carry
    // the steady clock.
    timespec real{};
    // Both clocks are read back to back, once per block, so that an age measured on one can be
    // subtracted from the other.
    clock_gettime(CLOCK_REALTIME, &real);
    const Clock::time_point steady_now = Clock::now();
    const int64_t real_now_ns = int64_t(real.tv_sec) * 1000000000 + real.tv_nsec;
    const uint32_t count = block->hdr.bh1.num_pkts;
    auto* header = reinterpret_cast<tpacket3_hdr*>(reinterpret_cast<uint8_t*>(block) +
                                                  block->hdr.bh1.offset_to_first_pkt);
    for (uint32_t i = 0; i < count; ++i) {
      const auto* from = reinterpret_cast<const sockaddr_ll*>(reinterpret_cast<const uint8_t*>(header) +
                                                              TPACKET_ALIGN(sizeof(tpacket3_hdr)));
      Frame frame;
      // tp_mac is an offset from this frame's header. The captured length can be smaller than the
      // length on the wire, which is kept separately.
      frame.bytes = {reinterpret_cast<const uint8_t*>(header) + header->tp_mac, header->tp_snaplen};
      frame.length = header->tp_len;
      frame.outgoing = from->sll_pkttype == PACKET_OUTGOING;
      // A frame stamped 3 ms before real_now_ns gets an arrival of steady_now minus 3 ms; a
      // negative age, or one of a second or more, is not used.
      const int64_t age_ns = real_now_ns - (int64_t(header->tp_sec) * 1000000000 + header->tp_nsec);
      // A stamp from another clock or the future: the arrival is now.
      frame.arrival = age_ns >= 0 && age_ns < 1000000000 ? steady_now - std::chrono::nanoseconds(age_ns) : steady_now;
      each(frame);
      ++frames;
      // The offset counts from the current header, not from the start of the block.
      header = reinterpret_cast<tpacket3_hdr*>(reinterpret_cast<uint8_t*>(header) + header->tp_next_offset);
    }
    // Must be the last access to the block, because the kernel may overwrite it from here on.
    StoreRelease(block->hdr.bh1.block_status, uint32_t(TP_STATUS_KERNEL));
    next_block_ = (next_block_ + 1) % kBlockCount;
  }
  return frames;
}

uint64_t PacketDrops(int fd) {
  tpacket_stats_v3 stats{};  // the longest form; older ones are its start
  socklen_t length = sizeof stats;
  // A failed query also gives 0, so the caller cannot tell it from no drops.
  if (getsockopt(fd, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0) return 0;
  return stats.tp_drops;
}

}  // namespace zemu
