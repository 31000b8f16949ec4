// libFuzzer target: frames from the wire into the tester library's receive
// path, in the states that decide what a frame may change.
//
// Input: byte 0 chooses the state, byte 1 its variant bits, then frames,
// each as a big-endian 16-bit length and that many bytes (at most 64
// frames). Every input starts from a freshly initialised library whose
// commands an in-memory tester answers; the frames then reach the library's
// own receive thread in order, and the input ends once that thread and the
// capture threads have handled them. The host callback reads every frame it
// is given, as a host would, including the data behind a capture event.
// Traps: a received frame handed to the host as one of the library's
// events; capture threads started by frames while no capture runs; a
// thread of the capture paths that outlives their stop.
//
// The same entry runs as a plain test over the seed corpus (see
// receive_replay_test.cpp).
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
#include <string>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "capture.h"
#include "counter_poll.h"
#include "counters.h"
#include "events.h"
#include "fake_tester.h"
#include "hosts.h"
#include "library_state.h"
#include "packet_io.h"
#include "receive_path.h"
#include "register_shadows.h"
#include "transport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum State : uint8_t {
  kNotConnected,    // receive thread running, set-up not complete, tester MAC not known
  kConnected,       // ready; variant bit 1: TAP mode, bit 2: poll selector 254
  kInstantCapture,  // bits 1-2: port 0, 1, both, both; bit 3: by StartRxCaptureInstant_Forward; bit 4: jumbo
  kStoredCapture,   // bits 1-2: port; bit 3: jumbo; bits 4-5: frames the tester reports captured
  kHosts,           // emulated hosts, DHCP clients waiting; bit 1: router test serving the WAN DHCP client
  kCounterPolling,  // mode-2 capture, stream polling; bits 1-2: poll selector 255, 0, 1, 254
  kStateCount,
};

constexpr size_t kMaxFrames = 64;
constexpr uint32_t kDhcpXid[2] = {0x5EED0001, 0x5EED0002};

// ---- Failing ------------------------------------------------------------------

// Known findings can be let through while exploring for others:
// ZT_RECEIVE_FUZZ_TOLERATE=forged-event,unasked-capture.
bool Tolerated(const char* what) {
  static const std::string list = [] {
    const char* text = std::getenv("ZT_RECEIVE_FUZZ_TOLERATE");
    return std::string(text ? text : "");
  }();
  return list.find(what) != std::string::npos;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "receive fuzz: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// ---- The link: frames in, commands answered ------------------------------------

struct LinkState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Bytes> inbound;
  bool interrupted = false;
  bool receiver_idle = false;  // the receive thread waits on an empty queue
  testsupport::FakeTester tester;
  // Progress seen without a lock: the harness must not order the library's
  // threads among themselves, or ThreadSanitizer would miss their races.
  std::atomic<uint64_t> pushed{0}, handled{0};
  std::atomic<int> sent{0};

  void Push(Bytes frame) {
    std::lock_guard lock(mutex);
    inbound.push_back(std::move(frame));
    pushed.fetch_add(1, std::memory_order_relaxed);
    receiver_idle = false;
    cv.notify_all();
  }

  // Waits, without synchronising with the receive thread, until it has
  // handled every frame queued so far.
  bool WaitHandled(std::chrono::milliseconds limit) {
    const auto give_up = Clock::now() + limit;
    while (handled.load(std::memory_order_relaxed) < pushed.load(std::memory_order_relaxed)) {
      if (Clock::now() > give_up) return false;
      std::this_thread::sleep_for(100us);
    }
    return true;
  }

  // Waits until the receive thread has handled everything queued.
  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return receiver_idle && inbound.empty(); });
  }
};

class HarnessLink final : public zt::PacketIo {
 public:
  explicit HarnessLink(std::shared_ptr<LinkState> state) : state_(std::move(state)) {}

  bool Send(const uint8_t* frame, size_t length) override {
    state_->sent.fetch_add(1, std::memory_order_relaxed);
    Bytes reply = state_->tester.Answer(Bytes(frame, frame + length));
    if (!reply.empty()) state_->Push(std::move(reply));
    return true;
  }

  zt::RxStatus Receive(zt::RxFrame& frame) override {
    t_receive_thread = true;
    t_dispatched = nullptr;
    if (handing_out_) state_->handled.fetch_add(1, std::memory_order_relaxed);
    handing_out_ = false;
    std::unique_lock lock(state_->mutex);
    for (;;) {
      if (state_->interrupted) {
        state_->interrupted = false;
        return zt::RxStatus::Interrupted;
      }
      if (!state_->inbound.empty()) {
        current_ = std::move(state_->inbound.front());
        state_->inbound.pop_front();
        frame.data = current_.data();
        frame.length = current_.size();
        frame.seconds = 1;
        frame.microseconds = 2;
        t_dispatched = &current_;
        handing_out_ = true;
        return zt::RxStatus::Frame;
      }
      if (!state_->receiver_idle) {
        state_->receiver_idle = true;
        state_->cv.notify_all();
      }
      if (!state_->cv.wait_for(lock, 20ms, [&] { return state_->interrupted || !state_->inbound.empty(); }))
        return zt::RxStatus::Timeout;
    }
  }

  void Interrupt() override {
    std::lock_guard lock(state_->mutex);
    state_->interrupted = true;
    state_->cv.notify_all();
  }

  bool SetFilter(const std::string&) override { return true; }

 private:
  std::shared_ptr<LinkState> state_;
  Bytes current_;
  bool handing_out_ = false;  // the last Receive gave a frame

 public:
  static thread_local bool t_receive_thread;
  // The frame the receive thread is dispatching now.
  static thread_local const Bytes* t_dispatched;
};

thread_local bool HarnessLink::t_receive_thread = false;
thread_local const Bytes* HarnessLink::t_dispatched = nullptr;

// ---- The host ---------------------------------------------------------------------

// The frames of the input being run: written while no receive thread runs,
// read only by the receive thread.
std::vector<Bytes> g_input_frames;
std::atomic<uint8_t> g_sink{0};  // keeps the reads of the host callback
std::atomic<int> g_host_calls{0};

// A received frame passed on would reach the host while the receive thread
// dispatches it. An event the library raises may equal some other input
// frame byte for byte (an input can be made to look like one): that is no
// forwarding.
bool IsInputFrame(const uint8_t* frame, size_t length) {
  if (!HarnessLink::t_receive_thread) return false;
  const Bytes* f = HarnessLink::t_dispatched;
  return f && f->size() == length && std::memcmp(f->data(), frame, length) == 0;
}

void HostCallback(const uint8_t* frame, int32_t length, uint32_t, uint32_t) {
  if (!frame || length < 0) Fail("host callback given no frame");
  g_host_calls.fetch_add(1, std::memory_order_relaxed);
  uint8_t sum = 0;
  for (int32_t i = 0; i < length; ++i) sum ^= frame[i];
  const bool event = length >= 16 && frame[12] == 0x04 && frame[13] == 0xFF;
  if (event && IsInputFrame(frame, size_t(length))) {
    if (!Tolerated("forged-event")) Fail("a received frame reached the host as a library event");
    g_sink.store(sum, std::memory_order_relaxed);
    return;
  }
  const uint16_t type = event ? uint16_t(frame[14] << 8 | frame[15]) : 0;
  if (type == EventCaptureFrame && size_t(length) >= 18 + sizeof(ZyTarn301_PKTCAP_Content_S)) {
    ZyTarn301_PKTCAP_Content_S record;
    std::memcpy(&record, frame + 18, sizeof record);
    if (record.dataLength < 0) Fail("capture event with a negative data length");
    for (int32_t i = 0; i < record.dataLength; ++i) sum ^= record.data[i];
  }
  g_sink.store(sum, std::memory_order_relaxed);
}

// ---- Input -------------------------------------------------------------------------

struct Input {
  uint8_t state = 0;
  uint8_t variant = 0;
  std::vector<Bytes> frames;
};

Input Parse(const uint8_t* data, size_t size) {
  Input in;
  if (size > 0) in.state = uint8_t(data[0] % kStateCount);
  // One state at a time, for a long run on it: ZT_RECEIVE_FUZZ_STATE=n.
  static const int forced = [] {
    const char* text = std::getenv("ZT_RECEIVE_FUZZ_STATE");
    return text ? std::atoi(text) : -1;
  }();
  if (forced >= 0 && forced < kStateCount) in.state = uint8_t(forced);
  if (size > 1) in.variant = data[1];
  size_t at = 2;
  while (at + 2 <= size && in.frames.size() < kMaxFrames) {
    const size_t length = std::min<size_t>(size_t(data[at] << 8 | data[at + 1]), size - at - 2);
    at += 2;
    in.frames.emplace_back(data + at, data + at + length);
    at += length;
  }
  return in;
}

// ---- States ------------------------------------------------------------------------

std::shared_ptr<LinkState> g_link;

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

void SetTesterRegister(uint32_t address, uint32_t value) {
  std::lock_guard lock(g_link->tester.mutex);
  g_link->tester.registers[address] = value;
}

int PortOfVariant(uint8_t variant) {
  static constexpr int kPorts[4] = {0, 1, 255, 255};
  return kPorts[(variant >> 1) & 3];
}

// The capture queues (bit per index) that a thread of the library takes
// from in the state's capture.
unsigned TakenQueues(const Input& in) {
  const int port = PortOfVariant(in.variant);
  switch (in.state) {
    case kInstantCapture:
      if (port != 255) return 1u << port;
      return (in.variant & 8) ? 7u : 4u;
    case kStoredCapture: return port == 0 ? 5u : port == 1 ? 2u : 7u;
    default: return 0;
  }
}

void ConfigureCapture(int port, bool jumbo) {
  ZyTarn301_RxCaptureConfig_T config{};
  config.port = port;
  config.queueFlag = jumbo ? 1 : 0;
  Check(ZyTarn301_SetRxCaptureConfiguration(config) == 1, "capture configuration refused");
}

void StartHost(int port, int host, const uint8_t (&ip)[4], uint8_t mac_last) {
  ZyTarn301_AutoReply_T c{};
  c.port = uint32_t(port);
  c.hostIndex = uint32_t(host);
  std::memcpy(c.ipv4, ip, 4);
  const uint8_t mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 0, 1};
  std::memcpy(c.ipv4Mask, mask, 4);
  std::memcpy(c.ipv4Gateway, gateway, 4);
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, mac_last};
  std::memcpy(c.mac, mac, 6);
  Check(ZyTarn301_StartAutoReply(c) == 1, "auto reply refused");
}

void SetUpState(const Input& in) {
  auto& s = zt::State();
  const bool model_801 = in.state != kNotConnected && (in.variant & 1);
  // A library start, then what the connection would have learnt.
  ZyTarn301_SYS_Init(HostCallback, 0);
  Tarn_Machine_ID = model_801 ? 3 : 1;
  s.model_index = model_801 ? 3 : 1;
  s.capture_limit = 0x8000;
  s.operating_mode = zt::kModePacketGenerator;
  zt::Shadows().Reset();
  zt::ResetCaptureShadows();

  auto& t = zt::TheTransport();
  t.SetAdapterIndex(0);
  t.SetDeviceConnected(true);
  if (in.state == kNotConnected) {
    t.SetPeerMac(std::nullopt);
  } else {
    zt::MacAddress peer;
    std::memcpy(peer.data(), testsupport::FakeTester::kMac, peer.size());
    t.SetPeerMac(peer);
  }
  // Every command is answered; a loaded machine must not make set-up fail.
  t.SetReplyWaitForTesting(std::chrono::microseconds(500000));
  t.Open(std::make_unique<HarnessLink>(g_link), zt::RouteReceivedFrame, zt::OnReceiveError);
  zt::BuildReplyHandlerMap();
  if (in.state == kNotConnected) return;
  s.device_ready = true;

  switch (in.state) {
    case kConnected:
      if (in.variant & 2) s.operating_mode = zt::kModeTap;
      if (in.variant & 4) zt::SetPollSelector(254);
      break;
    case kInstantCapture: {
      const int port = PortOfVariant(in.variant);
      ConfigureCapture(port, in.variant & 16);
      if (in.variant & 8) Check(ZyTarn301_StartRxCaptureInstant_Forward(port, 1) == 1, "forwarding refused");
      else Check(ZyTarn301_StartRxCapture(port, 1, 0) == 1, "instant capture refused");
      break;
    }
    case kStoredCapture: {
      static constexpr uint32_t kCaptured[4] = {1, 5, 64, 0x8000};
      const int port = PortOfVariant(in.variant);
      const uint32_t captured = kCaptured[(in.variant >> 4) & 3];
      ConfigureCapture(port, in.variant & 8);
      Check(ZyTarn301_StartRxCapture(port, 0, 0) == 1, "stored capture refused");
      SetTesterRegister(0x41000028, captured << 16);
      SetTesterRegister(0x43000028, captured << 16);
      // Stop and fetch: the count reply starts the read-back.
      Check(ZyTarn301_StopRxCaptureNext(port, 0) == 1, "stop and fetch refused");
      Check(g_link->WaitIdle(2000ms), "count reply not handled");
      break;
    }
    case kHosts: {
      const uint8_t ip_a[4] = {192, 168, 0, 2}, ip_b[4] = {192, 168, 0, 3}, ip_c[4] = {192, 168, 1, 2};
      StartHost(255, 0, ip_a, 0x55);
      StartHost(0, 1, ip_b, 0x56);
      StartHost(1, 1, ip_c, 0x57);
      {
        // Host 0 of Port A also answers neighbour solicitations for 2001:db8::2.
        std::lock_guard lock(zt::Hosts().mutex);
        const uint8_t ipv6[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
        std::memcpy(zt::HostEntryLocked(0, 0)->ipv6, ipv6, 16);
      }
      for (int port = 0; port < 2; ++port) {
        Check(zt::SendDhcpDiscover(port, 2) == 1, "discover not sent");
        std::lock_guard lock(zt::Hosts().mutex);
        zt::HostEntryLocked(port, 2)->dhcpXid = kDhcpXid[port];
      }
      if (in.variant & 2) {
        // The router test's WAN side: the library serves the DUT's DHCP client.
        auto& table = zt::Hosts();
        std::lock_guard lock(table.mutex);
        table.router_test = {};
        table.router_test.wanPort = 1;
        table.router_test.wanByDhcp = 1;
        const uint8_t server[4] = {172, 16, 0, 1};
        std::memcpy(table.router_test.wanServerIPv4, server, 4);
        table.Entry(1, 0).dhcpActive = 1;
        table.router_test_running = true;
      }
      break;
    }
    case kCounterPolling: {
      static constexpr uint8_t kSelectors[4] = {255, 0, 1, 254};
      for (int port = 0; port < 2; ++port) zt::SetRxStreamControl(port, zt::kRxPollStreams | zt::kRxCodeExtended, 8);
      Check(ZyTarn301_StartRxCapture(255, 2, uint16_t(in.variant >> 4)) == 1, "mode-2 capture refused");
      zt::SetPollSelector(kSelectors[(in.variant >> 1) & 3]);
      break;
    }
    default: break;
  }
  Check(g_link->WaitIdle(2000ms), "set-up replies not handled");
}

bool CaptureStarted(uint8_t state) {
  return state == kInstantCapture || state == kStoredCapture || state == kCounterPolling;
}

// Lets the capture threads take what the frames queued for them (the
// queues that have a taker: a port's own queue has none while both ports
// forward into the merged one, the merged one none while Port B alone reads
// back).
void WaitCaptureQueues(unsigned taken) {
  const auto give_up = Clock::now() + 3000ms;
  for (int i = 0; i < zt::kCaptureIndexes; ++i) {
    if (!(taken & (1u << i))) continue;
    while (Clock::now() < give_up && !zt::Record(i).terminate && zt::CaptureQueueSize(i) > 0)
      std::this_thread::sleep_for(1ms);
  }
}

// Lets the library's threads finish the commands the frames made them send.
void Settle() {
  const auto give_up = Clock::now() + 1000ms;
  for (int quiet = 0; quiet < 3 && Clock::now() < give_up;) {
    const int sent = g_link->sent.load(std::memory_order_relaxed);
    std::this_thread::sleep_for(1ms);
    g_link->WaitIdle(100ms);
    quiet = g_link->sent.load(std::memory_order_relaxed) == sent ? quiet + 1 : 0;
  }
}

void TearDown() {
  zt::TheTransport().ResetReplyWait();
  zt::StopCapturePaths();
  Check(zt::CaptureThreadsRunning() == 0, "a capture thread outlived the stop of the capture paths");
  zt::ResetCaptureState();
  zt::TheTransport().Close();
  zt::State().device_ready = false;
  zt::SetHostCallback(nullptr);
  g_input_frames.clear();
}

// What an input did, for checking seeds: ZT_RECEIVE_FUZZ_TRACE=1.
void Trace(const Input& in, Clock::duration took) {
  std::fprintf(stderr, "  %5.1f ms, state %d variant %#x: %zu frames; %d sent, %d host calls",
               std::chrono::duration<double, std::milli>(took).count(), in.state, in.variant, in.frames.size(),
               g_link->sent.load(std::memory_order_relaxed), g_host_calls.load(std::memory_order_relaxed));
  std::fprintf(stderr, "; records %d/%d/%d, queued %zu/%zu/%zu, dropped %u/%u, capture threads %d",
               ZyTarn301_CaptureRecordCount(0), ZyTarn301_CaptureRecordCount(1), ZyTarn301_CaptureRecordCount(2),
               zt::CaptureQueueSize(0), zt::CaptureQueueSize(1), zt::CaptureQueueSize(2), zt::CaptureFramesDropped(0),
               zt::CaptureFramesDropped(1), zt::CaptureThreadsRunning());
  const auto a = zt::HostEntry(0, 2), b = zt::HostEntry(1, 2);
  std::fprintf(stderr, ", DHCP states %d/%d, link %d/%d\n", a.dhcpState, b.dhcpState, zt::LinkCode(0), zt::LinkCode(1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The library's fixed waits (capture starts and stops) are cut short.
  setenv("ZYTARN_TIME_SCALE", "0.001", 0);
  g_link = std::make_shared<LinkState>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_link) LLVMFuzzerInitialize(nullptr, nullptr);
  const auto started = Clock::now();
  const Input in = Parse(data, size);
  {
    // No thread of the library runs between inputs.
    std::lock_guard lock(g_link->mutex);
    g_link->inbound.clear();
    g_link->pushed.store(0, std::memory_order_relaxed);
    g_link->handled.store(0, std::memory_order_relaxed);
  }
  {
    std::lock_guard lock(g_link->tester.mutex);
    g_link->tester.registers.clear();
  }
  g_input_frames = in.frames;  // before the receive thread starts
  SetUpState(in);
  g_link->sent.store(0, std::memory_order_relaxed);
  g_host_calls.store(0, std::memory_order_relaxed);
  for (const auto& f : in.frames) g_link->Push(f);
  Check(g_link->WaitHandled(5000ms), "the receive thread did not come back from the frames");
  if (CaptureStarted(in.state)) WaitCaptureQueues(TakenQueues(in));
  Check(g_link->WaitIdle(5000ms), "the receive thread did not come back from the frames");
  if (CaptureStarted(in.state)) {
    Settle();
  } else if (zt::CaptureThreadsRunning() != 0 && !Tolerated("unasked-capture")) {
    Fail("received frames started capture threads while no capture runs");
  }
  if (std::getenv("ZT_RECEIVE_FUZZ_TRACE")) Trace(in, Clock::now() - started);
  TearDown();
  return 0;
}
