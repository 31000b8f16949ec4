// libFuzzer target: frames handed straight to the tester library's frame
// path on the fuzzer's own thread, without the library's threads. The reply
// check and completion, owed replies, the reply processor with the counter
// and stream decoders, notifications, capture reports and the records the
// capture readers make of them, and the emulated hosts' responder all run
// here; the states they depend on are set up directly, as the input's
// header says. Thousands of inputs a second reach what the whole-library
// target (receive_fuzz.cpp) reaches at a hundred; that one finds what lies
// between threads. Inputs with header byte 1 bit 7 take the other way (see
// "Real commands" below): the transport opened on a tester stand-in, real
// commands from a host thread and from callbacks on the receive thread.
//
// Input: a header of kHeaderSize bytes (missing bytes read as 0), then
// frames, each as a big-endian 16-bit word and bytes: the low 13 bits give
// the length, bit 13 lets the waiting command read the frame itself from the
// adapter (as a command on an adapter that bounds its waits does, handing
// what is not its own to the receive path), bit 14 makes a new command wait,
// of this frame's kind, count and first word, before it comes (a command
// after a command; the tester first answers the fence behind the last one),
// bit 15 lets the capture readers take what is queued after it. At most 64
// frames. The fence behind the last waiting command is answered at the end.
//
// Header:
//   0  bit 0 ZyTarn-801; 1 device ready (counter replies decoded); 2 TAP
//      mode; 3 tester MAC not yet learnt; 4-5 poll selector 255, 0, 1,
//      254; 6 Rx streams polled in the extended layout; 7 the ZyTarn-801's
//      USB controller answered at start
//   1  the waiting command: bits 0-1 none, waiting, waiting but called off,
//      waiting and reading its own replies; 2-3 its kind; 4-5 replies owed
//      (0-3); 6 no reply copy asked for
//   2  its count byte;  3-6 its first word (big-endian)
//   7-24  three owed replies: kind, count byte, first word (big-endian)
//   25 capture, per port (bits 0-1 Port A, 2-3 Port B): off, stored
//      read-back, instant forwarding, mode 2; bit 4 both ports read
//      together; 5-6 jumbo on Port A, B; 7 a fetch waits for the capture
//      counts
//   26 frames captured (bits 0-3) and asked for (4-7), from a table
//   27 hosts: bit 0 host 0 of Port A answers (IPv4, IPv6), 1 host 1 of
//      Port B, 2 DHCP clients wait on both ports, 3 the router test serves
//      the WAN DHCP client, 4 a TAP capture mode holds forwarding off;
//      5-6 Rx stream blocks (1, 2, 4, or 8: more than there are); 7 the
//      host reads a register from its callback, a few times an input, as
//      a callback on the receive thread may: that command reads and routes
//      the frames that come meanwhile (the answers to what the library
//      sent) itself
//
// Traps, besides the sanitizers: a command answered with a reply of
// another kind, count or first word, or one too short for it; a host's read
// answered with another value; a reply copy
// that is none of the frames received during its wait; a wait called off
// that completes; a received frame handed to the host as a library event; a
// capture record whose data the host cannot read whole; a thread started.
//
// The same entry runs as a plain test over the seed corpus (see
// fuzz_replay_test.cpp); seeds: make_frame_seeds.py.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "capture.h"
#include "command_frame.h"
#include "counter_poll.h"
#include "counters.h"
#include "device_info.h"
#include "eeprom.h"
#include "events.h"
#include "hosts.h"
#include "library_state.h"
#include "packet_io.h"
#include "port_services.h"
#include "receive_path.h"
#include "register_shadows.h"
#include "transport.h"
#include "transport_probe.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zt::TransportProbe;

constexpr size_t kHeaderSize = 28;
constexpr size_t kMaxFrames = 64;
constexpr size_t kMaxAnswersPerInput = 64;
constexpr uint16_t kLengthMask = 0x1FFF;
constexpr uint16_t kReadByCommand = 1u << 13;
constexpr uint16_t kNewCommand = 1u << 14;
constexpr uint16_t kDrainAfter = 1u << 15;
constexpr uint8_t kTesterMac[6] = {0x02, 0x5E, 0xC1, 0x0D, 0xFF, 0xFE};
constexpr uint32_t kDhcpXid[2] = {0x5EED0001, 0x5EED0002};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "frame fuzz: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Reads every byte, as a host would: a copy, which the sanitizer checks as
// one range (a loop would cost its coverage hooks on every byte).
thread_local uint8_t g_sink[1 << 16];

void Touch(const uint8_t* bytes, size_t length) {
  for (size_t at = 0; at < length; at += sizeof g_sink)
    std::memcpy(g_sink, bytes + at, std::min(length - at, sizeof g_sink));
}

// ---- Input ---------------------------------------------------------------------

struct Signature {
  uint8_t kind = 0, count_byte = 0;
  uint32_t first_word = 0;
  bool operator==(const Signature&) const = default;
};

struct Frame {
  Bytes bytes;
  uint16_t flags = 0;
};

struct Input {
  std::array<uint8_t, kHeaderSize> h{};
  std::vector<Frame> frames;

  Signature SignatureAt(size_t at) const {
    return {uint8_t(h[at] & 3), h[at + 1], zt::LoadBE32(&h[at + 2])};
  }
};

Input Parse(const uint8_t* data, size_t size) {
  Input in;
  in.frames.reserve(kMaxFrames);
  std::memcpy(in.h.data(), data, std::min(size, kHeaderSize));
  size_t at = kHeaderSize;
  while (at + 2 <= size && in.frames.size() < kMaxFrames) {
    const uint16_t word = uint16_t(data[at] << 8 | data[at + 1]);
    at += 2;
    const size_t length = std::min<size_t>(word & kLengthMask, size - at);
    // Each frame in a block of its own size: a read past its end is caught.
    in.frames.push_back({Bytes(data + at, data + at + length), uint16_t(word & ~kLengthMask)});
    at += length;
  }
  return in;
}

Signature SignatureOf(const uint8_t* frame, size_t length) {
  if (length < 20) return {};
  return {frame[14], frame[15], zt::LoadBE32(frame + 16)};
}
Signature SignatureOf(const Bytes& frame) { return SignatureOf(frame.data(), frame.size()); }

// ---- The adapter: what the library sends ----------------------------------------

// A command the library sends gets the tester's answer: at once when a
// command waits for it (the answer of a waiting command is what lets it
// go on), else after the frame being handled, through the receive path.
std::deque<Bytes> g_answers;
size_t g_answers_made = 0;
// A host's read outside the routing of a frame (from a capture reader's
// callback): the receive thread, which this harness has not, would route
// its answers meanwhile; they are offered at once, else the read would sit
// out its whole wait for its fence's.
bool g_answer_at_once = false;
int g_sent = 0;  // frames sent during the input

// The tester's reply frame to `command`, to the library's MAC, of the
// length its kind and count take, its words echoing the command's.
Bytes EchoingReply(const uint8_t* command, size_t length) {
  const uint8_t kind = command[14];
  const uint32_t count = zt::CountFromByte(zt::ZT3_Kind(kind & 3), command[15]);
  const size_t reply_length =
      std::max(zt::kMinFrameLength, zt::RequiredReplyLength(zt::ZT3_Kind(kind & 3), count));
  Bytes reply(reply_length, 0);
  std::memcpy(reply.data(), command + 6, 6);
  std::memcpy(reply.data() + 6, kTesterMac, 6);
  reply[12] = 0xFF;
  reply[13] = 0x04;
  reply[14] = kind;
  reply[15] = command[15];
  std::memcpy(reply.data() + 16, command + 16, std::min(length, reply_length) - 16);
  return reply;
}

Bytes AnswerOf(const uint8_t* command, size_t length) {
  const uint8_t kind = command[14];
  // The words echo the command's; registers read as 0.
  Bytes reply = EchoingReply(command, length);
  if (kind == zt::ZT3_KindSeqRead || kind == zt::ZT3_KindSeqRead64)
    std::fill(reply.begin() + 20, reply.end(), uint8_t(0));
  return reply;
}

void NoteOffered(const uint8_t* frame, size_t length);
void NoteOffered(const Bytes& frame) { NoteOffered(frame.data(), frame.size()); }

class DirectLink final : public zt::PacketIo {
 public:
  bool Send(const uint8_t* frame, size_t length) override {
    ++g_sent;
    // Frames out of a port may be jumbo frames (an echo answered in kind).
    Check(frame != nullptr && length >= 14 && length <= zt::kMaxPortFrameLength, "a frame sent with a bad length");
    Touch(frame, length);
    if (zt::LoadBE16(frame + 12) != zt::kEtherTypeCommand) return true;
    Check(length >= zt::kMinFrameLength && length <= zt::kCommandBufferSize, "a command of a bad length");
    if (g_answers_made >= kMaxAnswersPerInput) return true;  // the tester falls behind
    ++g_answers_made;
    Bytes answer = AnswerOf(frame, length);
    auto& transport = zt::TheTransport();
    if (g_answer_at_once || TransportProbe::Awaits(transport, frame[14], frame[15], zt::LoadBE32(frame + 16))) {
      NoteOffered(answer);
      transport.OfferReply(zt::RxFrame{answer.data(), answer.size(), 3, 4});
    } else {
      g_answers.push_back(std::move(answer));
    }
    return true;
  }
  zt::RxStatus Receive(zt::RxFrame&) override { return zt::RxStatus::Interrupted; }
  // What a command made while a frame is routed reads: the answers still
  // to be delivered, in order.
  zt::RxStatus ReceiveWithin(zt::RxFrame& frame, std::chrono::microseconds) override {
    // Nothing more comes: the wait ends now rather than at its deadline
    // (as when the adapter fails), without spinning through it.
    if (g_answers.empty()) return zt::RxStatus::Error;
    current_ = std::move(g_answers.front());
    g_answers.pop_front();
    frame = zt::RxFrame{current_.data(), current_.size(), 3, 4};
    return zt::RxStatus::Frame;
  }
  void Interrupt() override {}
  bool SetFilter(const std::string&) override { return true; }
  void Release() { current_ = {}; }

 private:
  Bytes current_;
};
std::shared_ptr<DirectLink> g_direct;

// The adapter as a command that reads its own reply sees it: the frame of
// the input, then nothing more (Interrupted: the receive thread takes over).
class CommandLink final : public zt::PacketIo {
 public:
  void Hold(const Bytes* frame) { frame_ = frame; }
  bool Send(const uint8_t*, size_t) override { return true; }
  zt::RxStatus Receive(zt::RxFrame& frame) override { return ReceiveWithin(frame, std::chrono::microseconds(0)); }
  bool BoundsWaits() const override { return true; }
  zt::RxStatus ReceiveWithin(zt::RxFrame& frame, std::chrono::microseconds) override {
    if (!frame_) return zt::RxStatus::Interrupted;
    frame = zt::RxFrame{frame_->data(), frame_->size(), 1, 2};
    frame_ = nullptr;
    return zt::RxStatus::Frame;
  }
  void Interrupt() override {}
  bool SetFilter(const std::string&) override { return true; }

 private:
  const Bytes* frame_ = nullptr;
};
CommandLink g_command_link;

// ---- The host ---------------------------------------------------------------------

// The received frame being handled.
struct RoutedFrame {
  const uint8_t* data = nullptr;
  size_t length = 0;
};
RoutedFrame g_routed;
// The replies received while the command waits (input frames and the
// answers to what the library sent): its copy must be one of them.
std::vector<Bytes> g_offered;

int g_host_calls = 0;
int g_sent_in_input = 0;
int g_completions = 0;
int g_host_reads_left = 0;  // reads the host makes from its callback
int g_host_reads_answered = 0;

void HostCallback(const uint8_t* frame, int32_t length, uint32_t, uint32_t) {
  Check(frame != nullptr && length >= 0, "host callback given no frame");
  ++g_host_calls;
  Touch(frame, size_t(length));
  if (g_host_reads_left > 0) {
    --g_host_reads_left;
    // The tester stand-in reads every register as 0. The read waits long
    // enough to route the answers queued before its fence's.
    auto& transport = zt::TheTransport();
    transport.SetReplyWaitForTesting(std::chrono::microseconds(1000));
    int32_t value = -1;
    g_answer_at_once = g_routed.data == nullptr;
    const bool read = ZT3_Read(0x40000008, &value) == 1;
    g_answer_at_once = false;
    transport.SetReplyWaitForTesting(std::chrono::microseconds(0));
    if (read) {
      ++g_host_reads_answered;
      Check(value == 0, "a host's read answered with another value");
    }
    // Its frame stays whole while the read routes other frames.
    Touch(frame, size_t(length));
  }
  const bool event = length >= 16 && frame[12] == 0x04 && frame[13] == 0xFF;
  if (!event) return;
  // An event the library raises may equal the input frame byte for byte
  // only where the input was made to look like one: a library event is
  // never the received buffer itself.
  if (g_routed.data && g_routed.length == size_t(length) && std::memcmp(g_routed.data, frame, size_t(length)) == 0)
    Fail("a received frame reached the host as a library event");
  const uint16_t type = uint16_t(frame[14] << 8 | frame[15]);
  if (type == EventCaptureFrame) {
    Check(size_t(length) >= 18 + sizeof(ZyTarn301_PKTCAP_Content_S), "capture event too short for its record");
    ZyTarn301_PKTCAP_Content_S record;
    std::memcpy(&record, frame + 18, sizeof record);
    Check(record.dataLength >= 0, "capture event with a negative data length");
    if (record.dataLength > 0) Touch(record.data, size_t(record.dataLength));
  }
}

// ---- States ------------------------------------------------------------------------

void StartHost(int port, int host, const uint8_t (&ip)[4], uint8_t mac_last) {
  auto* e = zt::HostEntryLocked(port, host);
  e->autoReply = 1;
  std::memcpy(e->ipv4, ip, 4);
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, mac_last};
  std::memcpy(e->hostMac1, mac, 6);
  std::memcpy(e->hostMac2, mac, 6);
}

void SetUpHosts(uint8_t bits) {
  auto& table = zt::Hosts();
  std::lock_guard lock(table.mutex);
  if (bits & 1) {
    const uint8_t ip[4] = {192, 168, 0, 2};
    StartHost(0, 0, ip, 0x55);
    const uint8_t ipv6[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
    std::memcpy(zt::HostEntryLocked(0, 0)->ipv6, ipv6, 16);
  }
  if (bits & 2) {
    const uint8_t ip[4] = {192, 168, 1, 2};
    StartHost(1, 1, ip, 0x57);
  }
  if (bits & 4) {
    for (int port = 0; port < 2; ++port) {
      auto* e = zt::HostEntryLocked(port, 2);
      e->dhcpActive = 1;
      e->dhcpState = zt::kDhcpDiscoverSent;
      e->dhcpXid = kDhcpXid[port];
    }
  }
  if (bits & 8) {
    // The router test's WAN side: the library serves the DUT's DHCP client.
    table.router_test = {};
    table.router_test.wanPort = 1;
    table.router_test.wanByDhcp = 1;
    const uint8_t server[4] = {172, 16, 0, 1};
    std::memcpy(table.router_test.wanServerIPv4, server, 4);
    table.Entry(1, 0).dhcpActive = 1;
    table.router_test_running = true;
  }
}

void SetUpCapture(const Input& in) {
  static constexpr int32_t kCounts[16] = {0, 1, 2, 3, 5, 8, 16, 31, 64, 100, 255, 256, 0x7FFF, 0x8000, 0xFFFF, -1};
  const uint8_t c = in.h[25];
  auto& shadows = zt::Shadows();
  auto& capture = zt::CaptureShadow();
  bool instant[2] = {false, false};
  for (int port = 0; port < 2; ++port) {
    const int how = (c >> (2 * port)) & 3;
    zt::CaptureRecord& r = zt::Record(port);
    r.captured = kCounts[in.h[26] & 15];
    r.requested = kCounts[in.h[26] >> 4];
    if (c & (0x20 << port)) shadows.receive_config[port] |= zt::kJumboBit;
    if (how == 0) continue;
    instant[port] = how == 2;
    if (instant[port]) shadows.receive_control[port] |= zt::kInstantForwardBit | zt::kForwardEnables;
    r.mode = how == 3 ? 2 : how == 2 ? 1 : 0;
    r.terminate = how == 3;
  }
  if (c & 0x10) {
    zt::Record(zt::kMergedIndex).terminate = false;
    zt::Record(zt::kMergedIndex).captured = zt::Record(0).captured + zt::Record(1).captured;
    if (instant[0]) capture.merged_receive_control |= zt::kInstantForwardBit;
  }
  if (c & 0x80) {
    zt::AwaitCaptureCount(0);
    zt::AwaitCaptureCount(1);
  }
  if (in.h[27] & 0x10)
    for (auto& mode : capture.tap_capture_mode) mode = 1;
}

Signature g_waiting;  // of the command that waits, when one does
int g_wait_kind = 0;  // header byte 1, bits 0-1
bool g_copy_asked = false;
bool g_completed = false;
zt::Reply g_reply;

// `like`: the frame whose pair addresses the command's own are (a command
// made for a frame); none for the header's command, whose are 0.
void BeginWait(const Signature& s, const Input& in, const Bytes* like = nullptr) {
  g_waiting = s;
  g_completed = false;
  g_offered.clear();
  g_copy_asked = !(in.h[1] & 0x40);
  g_reply.length = 0;
  TransportProbe::BeginWait(zt::TheTransport(), s.kind, s.count_byte, s.first_word,
                            (in.h[1] & 0x40) ? nullptr : &g_reply, g_wait_kind == 2, like ? like->data() : nullptr,
                            like ? like->size() : 0);
}

// A library start and what the connection would have learnt, without a
// thread or a command.
void SetUpLibrary(const Input& in);

void SetUpState(const Input& in) {
  auto& transport = zt::TheTransport();
  TransportProbe::Reset(transport);
  SetUpLibrary(in);
  const int owed = (in.h[1] >> 4) & 3;
  g_wait_kind = in.h[1] & 3;
  const Signature waiting{uint8_t((in.h[1] >> 2) & 3), in.h[2], zt::LoadBE32(&in.h[3])};
  for (int i = 0; i < owed; ++i) {
    const Signature o = in.SignatureAt(7 + 6 * size_t(i));
    // A command of an owed signature goes out behind a fence, which the
    // harness does not send: the waiting command is one whose reply came.
    if (g_wait_kind != 0 && o == waiting) continue;
    // The same for the write that a measured value's decoder makes.
    if (o == Signature{zt::ZT3_KindPairs, 1, 0x400000DC}) continue;
    TransportProbe::Owe(transport, o.kind, o.count_byte, o.first_word);
  }
  if (g_wait_kind != 0) BeginWait(waiting, in);
}

// Whether two blocks hold the same bytes, compared a word at a time
// without the sanitizer's checks of each call.
__attribute__((no_sanitize("address"))) bool SameBytes(const void* a, const void* b, size_t length) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  using Words = uint64_t __attribute__((vector_size(16)));
  Words differ{};
  size_t at = 0;
  for (; at + sizeof(Words) <= length; at += sizeof(Words)) {
    Words u, v;
    __builtin_memcpy(&u, x + at, sizeof u);
    __builtin_memcpy(&v, y + at, sizeof v);
    differ |= u ^ v;
  }
  uint64_t rest = differ[0] | differ[1];
  for (; at < length; ++at) rest |= uint64_t(x[at] ^ y[at]);
  return rest == 0;
}

// The host table put back as a reset leaves it, from a copy of what a reset
// made: each array compared whole and copied back when an input changed it
// (the 128 entries built afresh cost as much as a small input; compared and
// copied entry by entry, 256 calls, they cost more than one copy of all).
void ResetHostsWhereChanged() {
  struct Table {
    ZyTarn301_HostRxConfig_T entries[zt::kHostCount];
    zt::PingRecord ping[zt::kHostCount];
    ZyTarn301_RouterTest_T router_test;
  };
  auto& table = zt::Hosts();
  static const std::unique_ptr<Table> reset = [&] {
    zt::ResetHosts();
    auto copy = std::make_unique<Table>();
    std::lock_guard lock(table.mutex);
    std::memcpy(copy->entries, table.entries, sizeof copy->entries);
    std::memcpy(copy->ping, table.ping, sizeof copy->ping);
    std::memcpy(&copy->router_test, &table.router_test, sizeof copy->router_test);
    return copy;
  }();
  auto restore = [](auto& now, const auto& then) {
    if (!SameBytes(&now, &then, sizeof now)) std::memcpy(&now, &then, sizeof now);
  };
  {
    std::lock_guard lock(table.mutex);
    restore(table.entries, reset->entries);
    restore(table.ping, reset->ping);
    restore(table.router_test, reset->router_test);
    table.router_test_running = false;
  }
  zt::ResetHostOperations();
}

// Whether the capture state and the device tables are as their resets
// leave them: the last input ended so (ReleaseInput), and nothing has
// drained the capture queues since.
bool g_released = false;

// The library's state and what the connection would have learnt, as the
// header says; the transport's commands are left as they stand.
void SetUpLibrary(const Input& in) {
  const bool released = std::exchange(g_released, false);
  const uint8_t f = in.h[0];
  auto& s = zt::State();
  auto& transport = zt::TheTransport();
  if (f & 8) {
    transport.SetPeerMac(std::nullopt);
  } else {
    zt::MacAddress peer;
    std::memcpy(peer.data(), kTesterMac, peer.size());
    transport.SetPeerMac(peer);
  }
  // Reset twice in a row, they cost as much again.
  if (!released) zt::ResetCaptureState();
  zt::HoldCaptureThreadsForTesting(true);
  ResetHostsWhereChanged();
  zt::ResetReceivePath();
  zt::SetForcedMedia(0, false);
  zt::SetForcedMedia(1, false);
  zt::ResetDeviceData();
  if (!released) zt::ClearDeviceTables();
  zt::Shadows().Reset();

  const bool model_801 = f & 1;
  static int built_for = -1;  // the reply handlers depend on the model only
  zt::SetMachineId(model_801 ? 3 : 1);
  s.model_index = model_801 ? 3 : 1;
  s.capture_limit = 0x8000;
  if (built_for != int(model_801)) {
    zt::BuildReplyHandlerMap();
    built_for = int(model_801);
  }
  s.device_ready = f & 2;
  s.usb_controller_present = f & 0x80;
  s.operating_mode = (f & 4) ? zt::kModeTap : zt::kModePacketGenerator;
  static constexpr uint8_t kSelectors[4] = {255, 0, 1, 254};
  zt::SetPollSelector(kSelectors[(f >> 4) & 3]);
  const int blocks = 1 << ((in.h[27] >> 5) & 3);
  for (int port = 0; port < 2; ++port)
    zt::SetRxStreamControl(port, (f & 0x40) ? zt::kRxPollStreams | zt::kRxCodeExtended : zt::kRxCodeOff, blocks);

  SetUpHosts(in.h[27]);
  SetUpCapture(in);
}

// ---- Running the frames ------------------------------------------------------------

bool Owed(const Signature& s, const std::vector<Signature>& owed) {
  return std::find(owed.begin(), owed.end(), s) != owed.end();
}

void NoteOffered(const uint8_t* frame, size_t length) {
  if (g_wait_kind != 0 && SignatureOf(frame, length) == g_waiting && g_offered.size() < 2 * kMaxFrames)
    g_offered.emplace_back(frame, frame + length);
}

// Hands a frame to the receive path as the receive thread does; a command
// made meanwhile on this thread routes the frames it reads the same way.
// Every frame routed lies in a block of its own size already (the input's,
// or the copy a command reading on makes), which stays whole meanwhile.
void RouteOne(const zt::RxFrame& frame) {
  NoteOffered(frame.data, frame.length);
  const RoutedFrame outer = std::exchange(g_routed, RoutedFrame{frame.data, frame.length});
  zt::RouteReceivedFrame(frame);
  g_routed = outer;
}

void Route(const Bytes& frame) {
  static const zt::Transport::FrameHandler handler = RouteOne;
  TransportProbe::AsReceiveThread(zt::TheTransport(), *g_direct, handler,
                                  [&] { RouteOne(zt::RxFrame{frame.data(), frame.size(), 1, 2}); });
}

// The tester answers the fence behind the waiting command: its wait ends,
// with the one reply of its signature that came meanwhile, or none.
void SettleWait() {
  if (g_wait_kind == 0 || g_completed) return;
  auto& transport = zt::TheTransport();
  if (g_wait_kind != 2) TransportProbe::AnswerFence(transport);
  const auto state = TransportProbe::WaitState(transport, g_waiting.kind, g_waiting.count_byte, g_waiting.first_word);
  if (state != TransportProbe::Wait::Done) return;
  g_completed = true;
  ++g_completions;
  if (g_wait_kind == 2) Fail("a command whose wait was called off was completed");
  // Only a reply received during the wait, of its signature and whole, can
  // have completed it. (No reply of its signature is owed: the harness lets
  // no such command wait.)
  Check(!g_offered.empty(), "a command completed with no reply of its kind, count and first word");
  if (!g_copy_asked) return;
  const size_t required =
      zt::RequiredReplyLength(zt::ZT3_Kind(g_waiting.kind), zt::CountFromByte(zt::ZT3_Kind(g_waiting.kind),
                                                                               g_waiting.count_byte));
  Check(std::any_of(g_offered.begin(), g_offered.end(),
                    [](const Bytes& f) {
                      return g_reply.length == f.size() && std::memcmp(g_reply.bytes.data(), f.data(), f.size()) == 0;
                    }),
        "the reply copy is none of the frames received during the wait");
  Check(g_reply.length >= required, "a command completed by a reply too short for it");
}

// A frame a command handed over that no routing took: the receive loop's.
void RouteHandedOver() {
  if (auto handed = TransportProbe::TakeHanded(zt::TheTransport())) Route(*handed);
}

void DeliverAnswers() {
  while (!g_answers.empty()) {
    const Bytes answer = std::move(g_answers.front());
    g_answers.pop_front();
    Route(answer);
  }
}

// Reads every capture record as a host may: the data it holds, and the
// room of the frame's whole length that the records promise.
void ReadCaptureRecords() {
  for (uint8_t queue = 0; queue < zt::kCaptureIndexes; ++queue) {
    void* buffer = nullptr;
    if (ZyTarn301_ReadRxCaptureBuffer(queue, &buffer) != 1) continue;
    const auto& records = *static_cast<std::vector<ZyTarn301_PKTCAP_Content_S>*>(buffer);
    for (const auto& r : records) {
      Check(r.dataLength >= 0, "capture record with a negative data length");
      const size_t room = std::max<size_t>(size_t(r.dataLength), r.frameLength);
      Check(room == 0 || r.data != nullptr, "capture record without data");
      if (room > 0) Touch(r.data, room);
    }
  }
}

// Each drain is a read-back of its own, which starts with empty records:
// they are read before the next.
void DrainCaptureQueues() {
  g_released = false;
  for (int index = 0; index < zt::kCaptureIndexes; ++index) zt::DrainCaptureQueueForTesting(index);
  ReadCaptureRecords();
}

// What an input did, for checking seeds: ZT_FRAME_FUZZ_TRACE=1.
void Trace(const Input& in) {
  const auto a = zt::HostEntry(0, 2), b = zt::HostEntry(1, 2);
  std::fprintf(stderr,
               "  %zu frames: %d commands completed, %zu replies still owed, %d frames sent, %d host calls, "
               "records %d/%d/%d, DHCP states %d/%d, link %d/%d, host reads answered %d\n",
               in.frames.size(), g_completions, TransportProbe::Owed(zt::TheTransport()), g_sent_in_input,
               g_host_calls, ZyTarn301_CaptureRecordCount(0), ZyTarn301_CaptureRecordCount(1),
               ZyTarn301_CaptureRecordCount(2), a.dhcpState, b.dhcpState, zt::LinkCode(0), zt::LinkCode(1),
               g_host_reads_answered);
}


// What an input made that would otherwise stay until the next one: freed
// now, so that libFuzzer, which looks for a leak (a scan of the whole heap)
// wherever an input allocates more than it frees, does so only for a leak.
void ReleaseInput() {
  g_answers = {};
  g_offered = {};
  g_direct->Release();
  zt::ResetCaptureState();
  zt::ResetReceivePath();
  zt::ClearDeviceTables();
  g_released = true;
}

// ---- Real commands over a tester stand-in ------------------------------------------
//
// With header byte 1 bit 7 the transport is opened as a connection opens it
// (its receive thread, the receive path, commands reading their own replies)
// on a tester stand-in that answers every command it is sent at once, the
// fences included, with the faults the input gives. The fuzzer's thread is a
// host thread that calls the exported register functions; host callbacks on
// the receive thread make commands of their own, nested in the routing of a
// frame, while the host's command may still wait beside them: real sends,
// fences, waits and nested routing, through the transport's public face
// only.
//
// Header in this mode (bytes 0 and 25-27 as above, bit 7 of 27 aside):
//   1  bit 0 unused (the adapter has a reply channel of its own: without
//      one the receive thread stays off the adapter for a while after each
//      command, longer than a whole input may take); 1-2 commands the
//      host callbacks may make (0, 2, 4, 8); 3 they ask for the link status
//      too; 4-6 unused
//   2-24  the tester's faults, by two bits per command in the order sent:
//      0-2 answered, 3 a fault, by the next two: lost, held until
//      released, answered twice (3: answered); byte 24 0xA5 or 0xA6: the
//      commands kept are nearly used up first (unanswered writes; four or
//      two left)
// Frames (at most kMaxRealFrames): bits 13-14 of the word: 0 the frame
// comes over the link, 1 the host calls a register function the frame's
// bytes describe, 2 the held answers come now, 3 the frame comes and the
// host waits until the receive thread has routed all that came; bit 15
// with 0: the frame comes once the host's next command is on its way (the
// receive thread routes it, and a callback's command waits, while that
// command waits too), with 2: the held answers come 200 us
// after the host's next command began to read its replies, ahead of them
// (it hands them over to the receive thread, or to a callback's command
// routing in its stead), with 3: the capture readers then take what is
// queued.
//
// Traps, besides the sanitizers: a host read whose command and fences were
// all answered as sent that returns another value than its own reply's, or
// any read that returns a value no reply of its kind carried; a frame handed
// to the host callback that is not whole; the receive thread that does not
// come back to the adapter.
namespace real {

using Clock = std::chrono::steady_clock;
constexpr uint8_t kAnswered = 0, kLost = 1, kHeld = 2, kTwice = 3;
constexpr uint32_t kConstantRegisters[][2] = {{0x4000000C, 0x000000C3}, {0x40000000, 0xDD300000}};
// Registers the host reads: plain ones, the tester's constant ones, the
// link status, counter blocks of either model, a measured value.
constexpr uint32_t kAddresses[16] = {0x41000500, 0x41000504, 0x4000000C, 0x40000000, 0x400000D4, 0x42000000,
                                     0x42600000, 0x400000DC, 0x40000008, 0x41000600, 0x420000C0, 0x42000200,
                                     0x40000004, 0x41000510, 0x400000E0, 0x4000001C};
// What host callbacks read: never one of the host thread's own.
constexpr uint32_t kCallbackRegister = 0x41000700;
// Host calls an input makes at most; those that follow are left out.
constexpr int kMaxHostCalls = 4;
// Frames an input of this mode takes at most: each costs a few switches
// between threads, and past these a longer input only costs more.
constexpr size_t kMaxRealFrames = 16;
// How long the host's command waits for frames that come late: long enough
// for the receive thread to route a frame and begin its callback's command.
constexpr auto kLatePause = std::chrono::microseconds(200);
// Header byte 24 (the last of the faults) of an input that starts with the
// commands kept nearly used up.
constexpr uint8_t kNearlyFull = 0xA5;

bool IsReplyFrame(const Bytes& frame) { return frame.size() >= 14 && zt::LoadBE16(frame.data() + 12) == 0xFF04; }

uint32_t ValueFor(uint32_t address, uint32_t serial) {
  for (const auto& c : kConstantRegisters)
    if (c[0] == (address & ~zt::kReadFlag)) return c[1];
  return (address * 2654435761u) ^ (serial << 12) ^ 0x5A000000u;
}

// A command sent, as the tester saw it.
struct Sent {
  std::thread::id thread;
  uint8_t kind = 0, count_byte = 0;
  uint32_t first_word = 0;
  uint8_t fault = kAnswered;
  Bytes answer;
};

class Tester final : public zt::PacketIo {
 public:
  void Begin(const uint8_t* faults, size_t length) {
    std::lock_guard lock(mutex_);
    faults_.assign(faults, faults + length);
    fault_at_ = 0;
    host_ = std::this_thread::get_id();
    lose_all_ = false;
    DropFramesLocked();
    interrupts_ = 0;
    wake_ = false;
    loop_waiting_ = false;
    loop_waits_ = 0;
  }
  // What the input left: freed within it, so that libFuzzer, which looks
  // for a leak wherever an input allocates more than it frees, does not
  // look after every input.
  void End() {
    std::lock_guard lock(mutex_);
    DropFramesLocked();
    faults_.clear();
    current_[0].clear();
    current_[1].clear();
  }
  // Every command from now on lost, or answered as sent.
  void LoseAll(bool lose, bool answer_all = false) {
    std::lock_guard lock(mutex_);
    lose_all_ = lose;
    answer_all_ = answer_all;
  }

  bool Send(const uint8_t* frame, size_t length) override {
    Check(frame != nullptr && length >= 14 && length <= zt::kMaxPortFrameLength, "a frame sent with a bad length");
    Touch(frame, length);
    if (zt::LoadBE16(frame + 12) != zt::kEtherTypeCommand) return true;
    Check(length >= zt::kMinFrameLength && length <= zt::kCommandBufferSize, "a command of a bad length");
    Locked locked(*this);
    // The stalled tester: nothing to answer or to remember.
    if (lose_all_) return true;
    Sent s{std::this_thread::get_id(), frame[14], frame[15], zt::LoadBE32(frame + 16), kAnswered, {}};
    if (answer_all_) {
    } else if (Bits() == 3) {
      const uint8_t which = Bits();  // lost, held, twice; a fourth: answered
      s.fault = which == 3 ? kAnswered : uint8_t(kLost + which);
    }
    if (s.kind <= 3 && zt::CountInRange(zt::ZT3_Kind(s.kind), zt::CountFromByte(zt::ZT3_Kind(s.kind), s.count_byte)))
      s.answer = Answer(frame, length, uint32_t(sent_.size() + 1));
    // Frames that come while the host's command is on its way, just before
    // its answer: the receive thread routes them while that command waits
    // (or that command reads them, when they are replies).
    if (s.thread == host_) {
      for (auto& f : with_next_) PutLocked(std::move(f));
      with_next_.clear();
    }
    if (!s.answer.empty() && sent_.size() < 4096) {
      if (s.fault == kAnswered || s.fault == kTwice) PutLocked(s.answer);
      if (s.fault == kTwice) PutLocked(s.answer);
      if (s.fault == kHeld) held_.push_back(s.answer);
    }
    if (sent_.size() < 4096) sent_.push_back(std::move(s));
    return true;
  }
  bool BoundsWaits() const override { return true; }
  // Replies on a channel of their own: the receive thread reads the rest
  // meanwhile (without one it stays off the adapter for a while after each
  // command, longer than a whole input may take).
  bool SeparatesReplies() const override { return true; }
  // Only the receive thread's loop calls these two.
  zt::RxStatus Receive(zt::RxFrame& frame) override { return Take(frame, Whom::Loop, std::chrono::milliseconds(20)); }
  zt::RxStatus ReceiveOthers(zt::RxFrame& frame, std::chrono::microseconds timeout) override {
    return Take(frame, Whom::LoopOthers, timeout);
  }
  zt::RxStatus ReceiveWithin(zt::RxFrame& frame, std::chrono::microseconds timeout) override {
    return Take(frame, Whom::Replies, timeout);
  }
  void WakeReceiver() override {
    Locked locked(*this);
    wake_ = true;
    wakes_.loop = true;
  }
  // Ends every wait under way, or else the next one.
  void Interrupt() override {
    Locked locked(*this);
    ++interrupts_;
    pending_interrupt_ = true;
    wakes_.loop = wakes_.read = true;
  }
  bool SetFilter(const std::string&) override { return true; }

  // The host's call returned: a read within a time-out returns (Timeout),
  // as it would at the end of its slice, so that a command made on the
  // receive thread looks at once whether it is settled.
  void Nudge() {
    Locked locked(*this);
    ++nudges_;
    wakes_.read = true;
  }

  // A frame that comes over the link (from the input).
  void Put(Bytes frame) {
    Locked locked(*this);
    PutLocked(std::move(frame));
  }
  // The held answers come while the host's next command reads its
  // replies, a while after it went out.
  void HoldForNextWait() {
    std::lock_guard lock(mutex_);
    for (auto& frame : held_) late_.push_back(std::move(frame));
    held_.clear();
  }
  // A frame that comes once the host's next command has gone out.
  void PutWithNextCommand(Bytes frame) {
    std::lock_guard lock(mutex_);
    with_next_.push_back(std::move(frame));
  }
  // The held answers, and the frames still waiting for a command.
  void ReleaseHeld() {
    Locked locked(*this);
    for (auto& frame : held_) PutLocked(std::move(frame));
    held_.clear();
    for (auto& frame : with_next_) PutLocked(std::move(frame));
    with_next_.clear();
    for (auto& frame : late_) PutLocked(std::move(frame));
    late_.clear();
  }
  // The receive thread stays on the adapter, away from the transport, until
  // Unpark: for inputs that drive the transport without it. False when it
  // did not come back to the adapter in time.
  bool Park() {
    Locked locked(*this);
    parked_ = true;
    wakes_.loop = true;
    locked.Flush();
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (!loop_parked_)
      if (WaitLocked(locked.lock, idle_, until) == std::cv_status::timeout) return loop_parked_;
    return true;
  }
  void Unpark() {
    Locked locked(*this);
    parked_ = loop_parked_ = false;
    wakes_.loop = true;
  }

  // The receive loop looks at the adapter again (a wait for a frame ends).
  uint64_t Kick() {
    Locked locked(*this);
    wake_ = true;
    wakes_.loop = true;
    return loop_waits_;
  }
  // Until the receive loop waits on the adapter with nothing there that it
  // takes, having begun that wait after `after` waits: what the input sent
  // it so far has been routed. False when it did not come back in time.
  bool WaitIdle(uint64_t after) {
    std::unique_lock lock(mutex_);
    const auto until = Clock::now() + std::chrono::seconds(5);
    auto idle = [&] { return loop_waiting_ && loop_waits_ > after && !HasLocked(loop_whom_); };
    while (!idle())
      if (WaitLocked(lock, idle_, until) == std::cv_status::timeout) return idle();
    return true;
  }

  // Commands sent since `from`, on this thread.
  std::vector<Sent> SentBy(size_t from, std::thread::id thread) {
    std::lock_guard lock(mutex_);
    std::vector<Sent> out;
    for (size_t i = from; i < sent_.size(); ++i)
      if (sent_[i].thread == thread) out.push_back(sent_[i]);
    return out;
  }
  size_t SentCount() {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }
  // Whether a reply of this kind, count and first word with this value at
  // byte 20 came over the link during the input.
  bool Carried(uint8_t kind, uint8_t count_byte, uint32_t first_word, uint32_t value) {
    std::lock_guard lock(mutex_);
    return std::any_of(carried_.begin(), carried_.end(), [&](const Bytes& f) {
      return f[14] == kind && f[15] == count_byte && zt::LoadBE32(f.data() + 16) == first_word &&
             zt::LoadBE32(f.data() + 20) == value;
    });
  }

 private:
  enum class Whom { Replies, Loop, LoopOthers };

  // The next two bits of the faults; 0 past their end.
  uint8_t Bits() {
    if (fault_at_ >= 4 * faults_.size()) return 0;
    const uint8_t bits = (faults_[fault_at_ / 4] >> (2 * (fault_at_ % 4))) & 3;
    ++fault_at_;
    return bits;
  }

  static Bytes Answer(const uint8_t* command, size_t length, uint32_t serial) {
    const uint8_t kind = command[14];
    const uint32_t count = zt::CountFromByte(zt::ZT3_Kind(kind), command[15]);
    Bytes reply = EchoingReply(command, length);
    const size_t reply_length = reply.size();
    if (kind == zt::ZT3_KindPairs) {
      for (uint32_t i = 0; i < count && 24 + 8 * i <= length; ++i) {
        const uint32_t address = zt::LoadBE32(command + 16 + 8 * i);
        if (address & zt::kReadFlag) zt::StoreBE32(reply.data() + 20 + 8 * i, ValueFor(address, serial));
      }
    } else if (kind == zt::ZT3_KindSeqRead || kind == zt::ZT3_KindSeqRead64) {
      const uint32_t start = zt::LoadBE32(command + 16);
      for (size_t at = 20, i = 0; at + 4 <= reply_length; at += 4, ++i)
        zt::StoreBE32(reply.data() + at, ValueFor(start + 4 * uint32_t(i), serial));
    }
    return reply;
  }

  static bool Takes(Whom whom, const Bytes& frame) {
    switch (whom) {
      case Whom::Replies: return IsReplyFrame(frame);
      case Whom::LoopOthers: return !IsReplyFrame(frame);
      default: return true;
    }
  }
  bool HasLocked(Whom whom) const {
    return std::any_of(wire_.begin(), wire_.end(), [&](const Bytes& f) { return Takes(whom, f); });
  }
  // The frames of an input: on the wire, kept back, sent and carried.
  void DropFramesLocked() {
    wire_.clear();
    held_.clear();
    with_next_.clear();
    late_.clear();
    sent_.clear();
    carried_.clear();
  }
  // What came over the link, for the reads' checks.
  void CarryLocked(const Bytes& frame) {
    if (frame.size() >= 24 && IsReplyFrame(frame) && carried_.size() < 512) carried_.push_back(frame);
  }
  void PutLocked(Bytes frame) {
    CarryLocked(frame);
    // Only those who would take it wake: on one processor each wake-up is
    // a switch of threads.
    if (IsReplyFrame(frame)) wakes_.read = true;
    if (loop_waiting_ && Takes(loop_whom_, frame)) wakes_.loop = true;
    wire_.push_back(std::move(frame));
  }

  zt::RxStatus Take(zt::RxFrame& frame, Whom whom, std::chrono::microseconds timeout) {
    Locked locked(*this);
    auto& lock = locked.lock;
    const bool loop = whom == Whom::Loop || whom == Whom::LoopOthers;
    const uint64_t interrupts = interrupts_, nudges = nudges_;
    if (loop) loop_thread_ = std::this_thread::get_id();
    if (loop) {
      ++loop_waits_;
      loop_whom_ = whom;
      loop_waiting_ = true;
      wakes_.idle = true;
    }
    const auto until = Clock::now() + timeout;
    if (whom == Whom::Replies && !late_.empty() && std::this_thread::get_id() == host_) {
      // The host's command waits a while, the receive thread running
      // meanwhile; then the late frames come, ahead of its answers.
      // (Once that thread waits here beyond the pause, nothing comes
      // meanwhile: the frames come then.)
      const auto pause = std::min(until, Clock::now() + kLatePause);
      while (Clock::now() < pause && interrupts_ == interrupts && !OthersWaitBeyondLocked(pause))
        WaitLocked(lock, read_, pause);
      for (auto it = late_.rbegin(); it != late_.rend(); ++it) {
        CarryLocked(*it);
        wire_.push_front(std::move(*it));
      }
      late_.clear();
    }
    zt::RxStatus status = zt::RxStatus::Timeout;
    for (;;) {
      if (interrupts_ != interrupts || pending_interrupt_) {
        pending_interrupt_ = false;
        status = zt::RxStatus::Interrupted;
        break;
      }
      if (loop && parked_) {
        if (!loop_parked_) {
          loop_parked_ = true;
          wakes_.idle = true;
        }
        if (locked.Flush()) continue;
        // Timed, as every wait here: at exit nobody unparks it.
        WaitLocked(lock, loop_read_, Clock::now() + std::chrono::milliseconds(20));
        continue;
      }
      if (loop && wake_) {
        wake_ = false;
        status = zt::RxStatus::Interrupted;
        break;
      }
      const auto it = std::find_if(wire_.begin(), wire_.end(), [&](const Bytes& f) { return Takes(whom, f); });
      if (it != wire_.end()) {
        // Each frame in a block of its own size, valid until the next read.
        current_[loop] = std::move(*it);
        wire_.erase(it);
        if (wire_.empty()) wakes_.idle = true;
        frame = zt::RxFrame{current_[loop].data(), current_[loop].size(), 7, 8};
        status = zt::RxStatus::Frame;
        break;
      }
      if (!loop && nudges_ != nudges) break;
      if (locked.Flush()) continue;
      // A last look for what came (past a command's wait, or at its very
      // end) while every other thread waits here beyond its end: nothing
      // can come meanwhile, and the read would only sit out its time.
      if (!loop && timeout <= zt::Transport::kLateLook && OthersWaitBeyondLocked(until)) break;
      if (WaitLocked(lock, loop ? loop_read_ : read_, until) == std::cv_status::timeout) break;
    }
    if (loop) loop_waiting_ = false;
    return status;
  }

  // The stand-in's lock. Whom a change wakes is noted meanwhile and woken
  // once the lock is given up: a thread woken while it is still held would
  // only wait for it, and on one core each such wake-up costs two more
  // switches between threads.
  struct Wakes {
    bool read = false, loop = false, idle = false;
  };
  struct Locked {
    explicit Locked(Tester& t) : tester(t), lock(t.mutex_) {}
    ~Locked() {
      if (lock.owns_lock()) Release();
    }
    // The lock given up for a moment, to wake whom the changes so far
    // concern: true when there were any (what it looked at may have changed).
    bool Flush() {
      if (!tester.wakes_.read && !tester.wakes_.loop && !tester.wakes_.idle) return false;
      Release();
      lock.lock();
      return true;
    }
    void Release() {
      const Wakes wakes = std::exchange(tester.wakes_, Wakes{});
      // Those woken no longer wait, though they have yet to run.
      for (auto& w : tester.waiting_)
        if ((wakes.read && w.on == &tester.read_) || (wakes.loop && w.on == &tester.loop_read_) ||
            (wakes.idle && w.on == &tester.idle_))
          w.on = nullptr;
      lock.unlock();
      if (wakes.read) tester.read_.notify_all();
      if (wakes.loop) tester.loop_read_.notify_all();
      if (wakes.idle) tester.idle_.notify_all();
    }
    Tester& tester;
    std::unique_lock<std::mutex> lock;
  };

  // The host thread and the receive thread, each while it waits here: until
  // when, and for what.
  struct Waiting {
    const std::condition_variable* on = nullptr;
    Clock::time_point until;
  };
  Waiting* WaitingOfLocked(std::thread::id thread) {
    if (thread == host_) return &waiting_[0];
    if (thread == loop_thread_) return &waiting_[1];
    return nullptr;
  }
  std::cv_status WaitLocked(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Clock::time_point until) {
    Waiting* self = WaitingOfLocked(std::this_thread::get_id());
    if (self) *self = {&cv, until};
    const std::cv_status status = cv.wait_until(lock, until);
    if (self) self->on = nullptr;
    return status;
  }
  // Whether the other of the two threads waits here, not woken, until
  // `until` at least: until then it does nothing.
  bool OthersWaitBeyondLocked(Clock::time_point until) {
    const auto self = std::this_thread::get_id();
    if (host_ == std::thread::id() || loop_thread_ == std::thread::id() || host_ == loop_thread_) return false;
    const Waiting* other = self == host_ ? &waiting_[1] : self == loop_thread_ ? &waiting_[0] : nullptr;
    return other && other->on && other->until >= until;
  }

  std::mutex mutex_;
  Wakes wakes_;
  Waiting waiting_[2];
  std::thread::id loop_thread_;
  // The receive loop's reads, everyone else's, and the host's wait for the
  // receive thread.
  std::condition_variable loop_read_, read_, idle_;
  Bytes faults_;
  size_t fault_at_ = 0;
  bool lose_all_ = false, answer_all_ = false;
  std::deque<Bytes> wire_, held_, with_next_, late_;
  std::thread::id host_;  // the thread that makes the host's calls
  std::vector<Bytes> carried_;
  std::vector<Sent> sent_;
  // The frame returned last to the loop and to anyone else.
  Bytes current_[2];
  uint64_t interrupts_ = 0, nudges_ = 0;
  bool pending_interrupt_ = false;
  bool parked_ = false, loop_parked_ = false;
  bool wake_ = false;
  bool loop_waiting_ = false;
  Whom loop_whom_ = Whom::Loop;
  uint64_t loop_waits_ = 0;
};
Tester g_tester;

// The transport owns its adapter: this one hands everything to the tester.
class Adapter final : public zt::PacketIo {
 public:
  bool Send(const uint8_t* frame, size_t length) override { return g_tester.Send(frame, length); }
  zt::RxStatus Receive(zt::RxFrame& frame) override { return g_tester.Receive(frame); }
  bool BoundsWaits() const override { return true; }
  zt::RxStatus ReceiveWithin(zt::RxFrame& frame, std::chrono::microseconds timeout) override {
    return g_tester.ReceiveWithin(frame, timeout);
  }
  bool SeparatesReplies() const override { return g_tester.SeparatesReplies(); }
  zt::RxStatus ReceiveOthers(zt::RxFrame& frame, std::chrono::microseconds timeout) override {
    return g_tester.ReceiveOthers(frame, timeout);
  }
  void WakeReceiver() override { g_tester.WakeReceiver(); }
  void Interrupt() override { g_tester.Interrupt(); }
  bool SetFilter(const std::string&) override { return true; }
};

// What the host callbacks on the receive thread may still do.
std::atomic<int> g_callback_commands{0};
std::atomic<bool> g_callback_link{false};
std::atomic<int> g_callback_made{0};

void Callback(const uint8_t* frame, int32_t length, uint32_t, uint32_t) {
  Check(frame != nullptr && length >= 0, "host callback given no frame");
  Touch(frame, size_t(length));
  if (g_callback_commands.fetch_sub(1) <= 0) return;
  const int made = g_callback_made.fetch_add(1);
  if (g_callback_link && made % 2 == 1) {
    ZyTarn301_GetLinkStatus();
  } else {
    int32_t value = 0;
    if (ZT3_Read(kCallbackRegister, &value) == 1)
      Check(g_tester.Carried(zt::ZT3_KindPairs, 1, kCallbackRegister | zt::kReadFlag, uint32_t(value)),
            "a callback's read returned a value that no reply carried");
  }
  // Its frame stays whole while the command routes other frames.
  Touch(frame, size_t(length));
}

void Route(const zt::RxFrame& frame) {
  Check(frame.data != nullptr || frame.length == 0, "a frame routed without its bytes");
  zt::RouteReceivedFrame(frame);
}

// The host's call that a frame's bytes describe: byte 0 the function (bits
// 0-2) and, with bit 3, a raw first address from bytes 2-5 instead of the
// table's; byte 1 the table entry (bits 0-3) and the count less one
// (bits 4-7).
void HostCall(const Bytes& b) {
  auto at = [&](size_t i) { return i < b.size() ? b[i] : uint8_t(0); };
  const uint8_t what = at(0) & 7;
  uint32_t address = kAddresses[at(1) & 15];
  if ((at(0) & 8) && b.size() >= 6) address = zt::LoadBE32(b.data() + 2) & ~3u & ~zt::kReadFlag;
  const uint32_t count = 1 + (at(1) >> 4);
  const size_t from = g_tester.SentCount();
  const auto self = std::this_thread::get_id();
  // The command and its fences, all answered as sent: whatever else came,
  // a command that succeeds has its own reply.
  auto own = [&](uint8_t kind, uint8_t count_byte, uint32_t first_word) -> std::optional<Bytes> {
    const auto sent = g_tester.SentBy(from, self);
    std::optional<Bytes> answer;
    int matches = 0;
    for (const Sent& s : sent) {
      if (s.fault != kAnswered) return std::nullopt;
      if (s.kind == kind && s.count_byte == count_byte && s.first_word == first_word) {
        ++matches;
        answer = s.answer;
      }
    }
    if (matches != 1) return std::nullopt;
    return answer;
  };
  switch (what) {
    case 0: {
      int32_t value = 0x7EADBEEF;
      if (ZT3_Read(address, &value) != 1) {
        Check(value == 0x7EADBEEF, "a failed read changed the caller's value");
        break;
      }
      const uint32_t first = address | zt::kReadFlag;
      Check(g_tester.Carried(zt::ZT3_KindPairs, 1, first, uint32_t(value)),
            "a read returned a value that no reply carried");
      if (auto answer = own(zt::ZT3_KindPairs, 1, first))
        Check(zt::LoadBE32(answer->data() + 20) == uint32_t(value), "a read answered with another command's value");
      break;
    }
    case 1: {
      const uint32_t n = std::min<uint32_t>(count, 8);
      int32_t words[8];
      for (uint32_t i = 0; i < n; ++i) words[i] = int32_t(kAddresses[(at(1) + i) & 15]);
      words[0] = int32_t(address);
      int32_t asked[8];
      std::memcpy(asked, words, sizeof asked);
      if (ZT3_GenR(n, words) != 1) break;
      if (auto answer = own(zt::ZT3_KindPairs, uint8_t(n), uint32_t(asked[0]) | zt::kReadFlag))
        for (uint32_t i = 0; i < n; ++i)
          Check(zt::LoadBE32(answer->data() + 20 + 8 * i) == uint32_t(words[i]),
                "a read of several registers answered with another command's values");
      break;
    }
    case 2: {
      const uint32_t n = std::min<uint32_t>(count, 16);
      int32_t words[16] = {};
      if (ZT3_SeqR(n, address, words) != 1) break;
      if (auto answer = own(zt::ZT3_KindSeqRead, uint8_t(n), address))
        Check(std::memcmp(answer->data() + 20, words, 4 * n) == 0,
              "a sequential read answered with another command's words");
      break;
    }
    case 3: {
      int32_t words[2] = {int32_t(address), int32_t(kAddresses[(at(1) + 5) & 15])};
      ZyTarn3_GenR(std::min<uint32_t>(count, 2), words);
      break;
    }
    case 4:
      ZyTarn301_GetLinkStatus();
      break;
    case 5: {
      int32_t pairs[2] = {int32_t(address | zt::kReadFlag), 0};
      if (ZT3_GenRW(1, pairs) != 1) break;
      if (auto answer = own(zt::ZT3_KindPairs, 1, address | zt::kReadFlag))
        Check(zt::LoadBE32(answer->data() + 20) == uint32_t(pairs[1]), "a read-write answered with another's value");
      break;
    }
    case 6:
      ZyTarn3_SeqR64(std::min<uint32_t>(count, 8), address);
      break;
    default: {
      int32_t pair[2] = {int32_t(address), int32_t(b.size())};
      ZT3_GenW(1, pair);
      break;
    }
  }
}

// What the input sent so far has been routed.
void Settle() {
  g_tester.Nudge();
  const uint64_t waits = g_tester.Kick();
  Check(g_tester.WaitIdle(waits), "the receive thread did not come back to the adapter");
}

// Whether the connection of the last input goes on: only one with a reply
// channel, whose receive thread is back on the adapter when an input ends.
bool g_connected = false;
int g_opened = 0;  // connections opened, each with a receive thread of its own

// The connection set aside while inputs of the other mode run: the
// receive thread held on the adapter, what the transport knew of it kept
// (opening it afresh, a thread started and joined, costs a dozen inputs).
std::optional<TransportProbe::SetAside> g_aside;

void SetConnectionAside() {
  if (!g_connected || g_aside) return;
  Check(g_tester.Park(), "the receive thread did not come back to the adapter");
  g_aside = TransportProbe::PutAside(zt::TheTransport());
}

void TakeConnectionBack() {
  if (!g_aside) return;
  TransportProbe::Resume(zt::TheTransport(), std::move(*g_aside));
  g_aside.reset();
  g_tester.Unpark();
}

void Run(const Input& in) {
  auto& transport = zt::TheTransport();
  const uint8_t m = in.h[1];
  TakeConnectionBack();
  SetUpLibrary(in);
  g_tester.Begin(in.h.data() + 2, 23);
  static constexpr int kCallbackCommands[4] = {0, 2, 4, 8};
  g_callback_commands = kCallbackCommands[(m >> 1) & 3];
  g_callback_link = m & 8;
  g_callback_made = 0;
  zt::SetHostCallback(Callback);
  // Long enough for what the stand-in answers at once, the receive thread
  // routing a frame meanwhile (else the command fails, as it may); a lost
  // reply costs no more, and on one core nothing else runs while it waits.
  // A lost or held reply costs the whole wait, and the inputs a run keeps
  // are mostly such: two host calls in three of a grown corpus meet one,
  // and take 120 us against 15 us without. Over that corpus's inputs, 50 us
  // lets as many host and callback commands succeed as 100 us (and 150 us)
  // did, in a quarter less time.
  transport.SetReplyWaitForTesting(std::chrono::microseconds(50));
  // A connection is opened afresh where the last input left replies owed
  // or another adapter; else it goes on (the receive thread's start and end
  // would cost more than the rest of an input).
  if (!g_connected || transport.owed_replies() != 0) {
    transport.Open(std::make_unique<Adapter>(), Route, {}, zt::ReplyOnlyCompletesItsCommand);
    g_connected = true;
    ++g_opened;
  }
  TransportProbe::Unanswered unanswered;
  if (in.h[24] == kNearlyFull || in.h[24] == kNearlyFull + 1) {
    // The tester stalls: writes that no one waits for use up the commands
    // kept, up to a few: four (room for a command with its fences, not for
    // a second meanwhile), or two (a command that needs a fence before it
    // waits for room at once). What a thousand of them sent one by one
    // leave is set up in one step: sent, they cost as much as fifty inputs,
    // and inputs of this kind grow to a share of the corpus that slows the
    // whole run down as it goes on. (Whole byte values for it: rare.)
    const int free = in.h[24] == kNearlyFull ? 4 : 2;
    const uint32_t write[2] = {0x41000600, 0};
    zt::CommandBuffer frame;
    const size_t length = zt::BuildPairs(frame, write);
    unanswered = TransportProbe::SendUnanswered(transport, frame.data(), length,
                                                zt::Transport::kMaxOutstanding - size_t(free));
  }
  static const bool trace = std::getenv("ZT_FRAME_FUZZ_TRACE") != nullptr;
  auto last = Clock::now();
  auto note = [&](const char* what) {
    if (!trace) return;
    const auto now = Clock::now();
    std::fprintf(stderr, "  %s: %lld us\n", what,
                 (long long)std::chrono::duration_cast<std::chrono::microseconds>(now - last).count());
    last = now;
  };
  note("opened");
  int calls = 0;
  for (size_t i = 0; i < in.frames.size() && i < kMaxRealFrames; ++i) {
    const Frame& frame = in.frames[i];
    note("step");
    switch ((frame.flags >> 13) & 3) {
      case 0:
        if (frame.flags & kDrainAfter)
          g_tester.PutWithNextCommand(frame.bytes);
        else
          g_tester.Put(frame.bytes);
        continue;
      case 1:
        // Each costs the round trips of a command between threads.
        if (++calls > kMaxHostCalls) continue;
        HostCall(frame.bytes);
        g_tester.Nudge();
        continue;
      case 2:
        if (frame.flags & kDrainAfter)
          g_tester.HoldForNextWait();
        else
          g_tester.ReleaseHeld();
        continue;
      default:
        g_tester.Put(frame.bytes);
        Settle();
        break;
    }
    // With the receive thread back on the adapter.
    if (frame.flags & kDrainAfter) DrainCaptureQueues();
  }
  note("steps");
  g_tester.ReleaseHeld();
  Settle();
  note("settled");
  g_callback_commands = 0;
  // The stalled tester's writes, set up above and never sent, are taken
  // back: else the read below finds no room, and the next input opens the
  // connection afresh (a thread started and joined, the cost of a dozen
  // inputs, and under the address sanitizer some kilobytes that the thread
  // leaves for good). Inputs of this kind grow to a share of the corpus
  // that made thousands of such openings a minute.
  TransportProbe::ForgetUnanswered(transport, unanswered);
  if (transport.owed_replies() != 0) {
    // Replies lost or still to come: a read answered as sent, whose fence
    // shows them answered or lost, puts the connection back in step for
    // the next input, which would else open it afresh (a thread started
    // and joined: the cost of a dozen inputs). What the receive path sends
    // meanwhile (a measured value's write) is answered as sent too, the
    // faults left over notwithstanding; a read that fails (its replies
    // came while the receive thread left them to commands, and nobody read
    // them) is made once more.
    g_tester.LoseAll(false, true);
    for (int attempt = 0; attempt < 3 && transport.owed_replies() != 0; ++attempt) {
      int32_t value = 0;
      ZT3_Read(kAddresses[0], &value);
      Settle();
    }
    g_tester.LoseAll(false, false);
  }
  g_tester.End();
  ReleaseInput();
  DrainCaptureQueues();
  Check(zt::CaptureThreadsRunning() == 0, "a thread of the capture paths was started");
}

}  // namespace real

}  // namespace

// Provided by libFuzzer: absent where the seeds replay as a plain test.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size) __attribute__((weak));

namespace {

void SetUpOnce() {
  static const bool done = [] {
    auto& transport = zt::TheTransport();
    transport.SetAdapterIndex(0);
    transport.SetDeviceConnected(true);
    // A command that the frames make never waits: its answer comes at once.
    transport.SetReplyWaitForTesting(std::chrono::microseconds(0));
    g_direct = std::make_shared<DirectLink>();
    TransportProbe::Attach(transport, g_direct);
    zt::SetHostCallback(HostCallback);
    // The transport closes at exit (its destructor, registered above, runs
    // after this): a connection set aside is taken back first, so that the
    // close reaches its receive thread.
    std::atexit([] { real::TakeConnectionBack(); });
    return true;
  }();
  (void)done;
}

// An input with real commands costs five to ten frame inputs (threads meet
// a dozen times in it); scheduled by coverage alone they would take most of
// the run, since every thread path they reach counts. Their energy is
// scaled by their time, as libFuzzer can: they are still about one input
// in seven, over half as many a second as when they run alone. A flag
// given on the command line comes later and wins.
void DefaultToTimeScaledEnergy(int* argc, char*** argv) {
  if (!LLVMFuzzerMutate || !argc || !argv || *argc < 1) return;
  static char scaled[] = "-entropic_scale_per_exec_time=1";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, scaled);
  args.push_back(nullptr);
  *argv = args.data();
  *argc = int(args.size() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  DefaultToTimeScaledEnergy(argc, argv);
  SetUpOnce();
  return 0;
}

// The address sanitizer's quarantine of freed blocks, at 32 MB rather than
// 256: a block an input frees is still held thousands of inputs later (a
// read of it is caught), and the process's memory is the program's own.
// The 256 MB of freed blocks, shared out among the block sizes anew as the
// corpus changed, grew the resident memory by some 4 MB a minute through a
// 20-minute run. Options given in ASAN_OPTIONS win.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

// The heap in use, where the address sanitizer keeps it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// ZT_FRAME_FUZZ_RATE=1: every minute, the inputs a second of each mode with
// their mean time, frames and bytes, the processor time the process had
// (on a shared core, what the rate is to be read against), its resident
// memory and heap, and the connections opened: for watching a long run for
// what grows with its age.
class RateReport {
  using Clock = std::chrono::steady_clock;

 public:
  void Count(bool real, Clock::duration took, const Input& in) {
    Mode& m = real ? real_ : frames_;
    ++m.inputs;
    m.time += took;
    m.frames += long(in.frames.size());
    for (const Frame& f : in.frames) m.bytes += long(f.bytes.size());
    const auto now = Clock::now();
    if (now - last_ < std::chrono::seconds(60)) return;
    const double seconds = std::chrono::duration<double>(now - last_).count();
    const double processor = ProcessorSeconds();
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    const double heap =
        __sanitizer_get_current_allocated_bytes ? double(__sanitizer_get_current_allocated_bytes()) / 1e6 : 0.0;
    std::fprintf(stderr,
                 "frame fuzz rate: minute %d: %.0f inputs/s; frames %.0f/s, %.1f us, %.1f frames, %.0f bytes each; "
                 "real commands %.0f/s, %.1f us, %.1f frames, %.0f bytes each; processor %.0f%%, RSS %ld MB, "
                 "heap %.1f MB, %d connections opened\n",
                 ++minute_, double(frames_.inputs + real_.inputs) / seconds, double(frames_.inputs) / seconds,
                 frames_.Mean(frames_.Microseconds()), frames_.Mean(double(frames_.frames)),
                 frames_.Mean(double(frames_.bytes)), double(real_.inputs) / seconds, real_.Mean(real_.Microseconds()),
                 real_.Mean(double(real_.frames)), real_.Mean(double(real_.bytes)),
                 100 * (processor - processor_) / seconds, resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024, heap,
                 std::exchange(real::g_opened, 0));
    frames_ = real_ = {};
    last_ = now;
    processor_ = processor;
  }

 private:
  struct Mode {
    long inputs = 0, frames = 0, bytes = 0;
    Clock::duration time{};
    double Microseconds() const { return std::chrono::duration<double, std::micro>(time).count(); }
    double Mean(double total) const { return inputs ? total / double(inputs) : 0.0; }
  };
  // All its threads'.
  static double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }

  Mode frames_, real_;
  Clock::time_point last_ = Clock::now();
  double processor_ = ProcessorSeconds();
  int minute_ = 0;
};

void RunFrameInput(const Input& in);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const Input in = Parse(data, size);
  // For measuring the two modes apart: ZT_FRAME_FUZZ_PROBE_ONLY=1, or
  // ZT_FRAME_FUZZ_REAL_ONLY=1 (every input takes the way of real commands).
  static const bool probe_only = std::getenv("ZT_FRAME_FUZZ_PROBE_ONLY") != nullptr;
  static const bool real_only = std::getenv("ZT_FRAME_FUZZ_REAL_ONLY") != nullptr;
  static const std::unique_ptr<RateReport> rate =
      std::getenv("ZT_FRAME_FUZZ_RATE") ? std::make_unique<RateReport>() : nullptr;
  const bool real = ((in.h[1] & 0x80) || real_only) && !probe_only;
  const auto began = std::chrono::steady_clock::now();
  if (real)
    real::Run(in);
  else
    RunFrameInput(in);
  if (rate) rate->Count(real, std::chrono::steady_clock::now() - began, in);
  return 0;
}

namespace {

// An input of frames handed straight to the frame path (header byte 1 bit 7
// clear), on this thread.
void RunFrameInput(const Input& in) {
  auto& transport = zt::TheTransport();
  // After a connection of the other mode: the adapter without its thread.
  if (real::g_connected && !real::g_aside) {
    real::SetConnectionAside();
    transport.SetReplyWaitForTesting(std::chrono::microseconds(0));
    zt::SetHostCallback(HostCallback);
    TransportProbe::Attach(transport, g_direct);
  }
  if (!transport.is_open()) {
    zt::SetHostCallback(HostCallback);
    TransportProbe::Attach(transport, g_direct);
    transport.SetReplyWaitForTesting(std::chrono::microseconds(0));
  }
  g_answers.clear();
  g_answers_made = 0;
  g_reply = {};
  g_host_calls = g_sent_in_input = g_completions = 0;
  g_host_reads_left = g_host_reads_answered = 0;
  SetUpState(in);
  if (in.h[27] & 0x80) g_host_reads_left = 3;
  std::vector<Signature> owed;
  for (int i = 0; i < ((in.h[1] >> 4) & 3); ++i) owed.push_back(in.SignatureAt(7 + 6 * size_t(i)));

  for (const Frame& frame : in.frames) {
    if ((frame.flags & kNewCommand) && frame.bytes.size() >= 20) {
      // The last command returns; the next one waits, of this frame's
      // signature unless one of that signature is owed (it would go out
      // behind a fence).
      // A command that was not answered leaves its reply owed.
      SettleWait();
      if (g_wait_kind != 0 && g_wait_kind != 2 && !TransportProbe::EndWait(transport)) owed.push_back(g_waiting);
      TransportProbe::EndWait(transport);
      const Signature next = SignatureOf(frame.bytes);
      g_wait_kind = Owed(next, owed) || next.kind > 3 ? 0 : (in.h[1] & 3) == 3 ? 3 : 1;
      if (g_wait_kind) BeginWait(next, in, &frame.bytes);
    }
    g_sent = 0;
    // A command reads its own reply only where nothing decodes it.
    const bool by_command = (frame.flags & kReadByCommand) && g_wait_kind == 3 &&
                            zt::ReplyOnlyCompletesItsCommand(g_waiting.kind, g_waiting.count_byte,
                                                             g_waiting.first_word);
    if (by_command) {
      // Read from the adapter by the command: its own, a copy or another's
      // between its fences, or a fence's, it settles; anything else goes on
      // to the receive path.
      RouteHandedOver();
      NoteOffered(frame.bytes);
      g_command_link.Hold(&frame.bytes);
      if (auto handed = TransportProbe::ReadAsCommand(transport, g_command_link)) {
        // Where the host reads from its callbacks, what was handed over
        // waits for the next frame's routing: a read made in it routes the
        // handed frame first, nested, as a callback's command on the
        // receive thread does when another thread's command hands one over.
        if (g_host_reads_left > 0)
          TransportProbe::Hand(transport, std::move(*handed));
        else
          Route(*handed);
      }
    } else {
      Route(frame.bytes);
      RouteHandedOver();
    }
    g_sent_in_input += g_sent;
    DeliverAnswers();
    if (frame.flags & kDrainAfter) DrainCaptureQueues();
  }
  RouteHandedOver();
  SettleWait();
  DeliverAnswers();
  DrainCaptureQueues();
  Check(zt::CaptureThreadsRunning() == 0, "a thread of the capture paths was started");
  static const bool trace = std::getenv("ZT_FRAME_FUZZ_TRACE") != nullptr;
  if (trace) Trace(in);
  TransportProbe::EndWait(transport);
  TransportProbe::Reset(transport);
  ReleaseInput();
}

}  // namespace
