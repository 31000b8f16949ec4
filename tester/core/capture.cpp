#include "capture.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "byte_order.h"
#include "command_frame.h"
#include "debug_log.h"
#include "events.h"
#include "library_state.h"
#include "pump.h"
#include "register_shadows.h"
#include "replay.h"
#include "transport.h"

// The record arrays the host reads. Each record owns its data array.
namespace {
std::mutex g_capture_buffer_mutex;
}  // namespace

ZYTARN_API std::vector<ZyTarn301_PKTCAP_Content_S> capture_buffer[3];

namespace zt {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Releases the records' data before the arrays themselves go (defined after
// capture_buffer, so destroyed before it).
struct CaptureBufferRelease {
  ~CaptureBufferRelease() {
    for (int i = 0; i < kCaptureIndexes; ++i) ClearCaptureBuffer(i);
  }
} g_capture_buffer_release;

// ---- Records, queues ------------------------------------------------------

struct QueueItem {
  std::shared_ptr<const std::vector<uint8_t>> frame;  // the whole report
  uint8_t port = 0;
};

struct Engine {
  CaptureRecord records[kCaptureIndexes];
  std::mutex capture_mutex;  // the queues
  std::deque<QueueItem> queues[kCaptureIndexes];
  std::mutex port_lock[2];
  std::atomic<uint32_t> dropped[kCaptureIndexes] = {0, 0, 0};
  // Set while a stop-and-fetch waits for the port's capture count: only
  // that reply may start a read-back.
  std::atomic<bool> count_awaited[2] = {false, false};
  CaptureShadows shadows;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

std::atomic<uint32_t> g_poll_tick{0};

std::optional<QueueItem> PopFront(int index) {
  auto& e = TheEngine();
  std::lock_guard lock(e.capture_mutex);
  auto& q = e.queues[index];
  if (q.empty()) return std::nullopt;
  QueueItem item = std::move(q.front());
  q.pop_front();
  return item;
}

// ---- Threads of the capture paths ---------------------------------------------

// Set on the capture and reply threads: they never wait for themselves.
thread_local bool t_on_capture_path = false;

struct Threads {
  std::mutex mutex;  // the thread objects
  std::thread capture[kCaptureIndexes];
  std::atomic<bool> capture_busy[kCaptureIndexes] = {false, false, false};
  std::atomic<bool> closed{false};  // terminated: the receive path starts nothing
  std::atomic<int> running{0};

  // The stop-and-fetch steps the counter poll asks for run here: they wait
  // for replies, which the receive thread (the poll's reply path) brings.
  std::mutex fetch_mutex;
  std::condition_variable fetch_wake;
  std::deque<std::pair<int, uint16_t>> fetch_requests;
  std::atomic<bool> fetch_pending[2] = {false, false};
  std::thread fetch_thread;
  bool fetch_stop = false;

  // The exit guard has joined every thread by now, except one that ends
  // the process itself (a host callback on a capture path): not waited for.
  ~Threads() {
    for (auto& thread : capture)
      if (thread.joinable()) thread.detach();
    if (fetch_thread.joinable()) fetch_thread.detach();
  }
};

void CaptureThread(int index);
void EndCapturePaths();

// A host that ends (or unloads the library) without terminating: its
// capture threads are ended and joined before what they use goes away.
struct CapturePathsAtExit {
  ~CapturePathsAtExit();
};

Threads& TheThreads() {
  static Threads threads;
  return threads;
}

// Made when the library loads, so that they are destroyed after every
// library object made later, whose threads (the receive thread, the polls)
// may hand them reports and counts until they are joined.
[[maybe_unused]] const bool g_capture_state_made_at_load = (TheEngine(), TheThreads(), ReplayLock(), true);

// Called before a capture path starts a thread. What the capture threads
// use is made before the guard, so that it is destroyed after the guard
// has ended them (statics are destroyed in reverse order of creation).
void ArmExitGuard() {
  static const bool used_first = (TheTransport(), State(), Shadows(), true);
  (void)used_first;
  static CapturePathsAtExit at_exit;
}

// Waits for the index's capture thread when it has ended or was told to end.
// Not under the lock: the thread's host callbacks may start a capture,
// which takes it; while the thread runs, its index stays busy and nothing
// starts another in its place.
void JoinCaptureThread(int index) {
  auto& t = TheThreads();
  if (t_on_capture_path) return;
  std::thread thread;
  {
    std::lock_guard lock(t.mutex);
    thread = std::move(t.capture[index]);
  }
  if (thread.joinable()) thread.join();
}

// Starts captureThread(index) unless the index has one running.
bool StartCaptureThread(int index) {
  auto& t = TheThreads();
  std::lock_guard lock(t.mutex);
  if (t.closed || t.capture_busy[index]) return false;
  if (t.capture[index].joinable()) {
    // The index is not busy: its thread has ended (or is about to).
    if (t_on_capture_path) return false;
    t.capture[index].join();
  }
  // The merged queue is filled only while its reader runs; what an earlier
  // reader left behind is not part of this capture.
  if (index == kMergedIndex) ClearCaptureQueue(kMergedIndex);
  ArmExitGuard();
  t.capture_busy[index] = true;
  ++t.running;
  try {
    t.capture[index] = std::thread(CaptureThread, index);
  } catch (const std::system_error& error) {
    t.capture_busy[index] = false;
    --t.running;
    DebugLine() << "Cannot start the capture thread " << index << ": " << error.what();
    return false;
  }
  return true;
}

// Replaces a capture thread of the index that was told to end (once it has)
// with a new one; nothing while one still runs.
void RestartCaptureThread(int index) {
  JoinCaptureThread(index);
  if (TheThreads().capture_busy[index]) return;
  Record(index).terminate = false;
  StartCaptureThread(index);
}

// Frames a read-back of the record takes: those asked for, else all captured.
int32_t FramesToReadBack(const CaptureRecord& r) {
  return r.requested > 0 ? r.requested.load() : r.captured.load();
}

void FetchLoop();

void RequestFetch(int port, uint16_t count) {
  auto& t = TheThreads();
  if (t.fetch_pending[port].exchange(true)) return;
  std::lock_guard lock(t.fetch_mutex);
  if (t.closed) {
    t.fetch_pending[port] = false;
    return;
  }
  if (!t.fetch_thread.joinable()) {
    ArmExitGuard();
    t.fetch_stop = false;
    t.fetch_thread = std::thread(FetchLoop);
  }
  t.fetch_requests.emplace_back(port, count);
  t.fetch_wake.notify_all();
}

void FetchLoop() {
  MarkLibraryThread(LibraryThread::Worker);
  auto& t = TheThreads();
  std::unique_lock lock(t.fetch_mutex);
  for (;;) {
    t.fetch_wake.wait(lock, [&] { return t.fetch_stop || !t.fetch_requests.empty(); });
    if (t.fetch_stop) return;
    const auto [port, count] = t.fetch_requests.front();
    t.fetch_requests.pop_front();
    lock.unlock();
    StopAndFetch(port, count);
    t.fetch_pending[port] = false;
    lock.lock();
  }
}

void StopFetchWorker() {
  auto& t = TheThreads();
  std::thread worker;
  {
    std::lock_guard lock(t.fetch_mutex);
    t.fetch_stop = true;
    t.fetch_requests.clear();
    worker = std::move(t.fetch_thread);
  }
  t.fetch_wake.notify_all();
  if (worker.joinable()) worker.join();
  t.fetch_pending[0] = t.fetch_pending[1] = false;
}

CapturePathsAtExit::~CapturePathsAtExit() { StopCapturePaths(); }

// Every capture path told to end, and waited for.
void EndCapturePaths() {
  auto& e = TheEngine();
  for (auto& r : e.records) r.terminate = true;
  for (int i = 0; i < kCaptureIndexes; ++i) JoinCaptureThread(i);
  StopFetchWorker();
  for (int i = 0; i < kCaptureIndexes; ++i) {
    ClearCaptureQueue(i);
    ClearCaptureBuffer(i);
  }
}

// ---- Reports ------------------------------------------------------------------

struct ReportWords {
  uint32_t reference = 0;
  uint32_t frame_length = 0;
  uint32_t status = 0;
  uint32_t info = 0;
};

// The words of a report longer than its 36-byte header.
ReportWords ParseReport(const std::vector<uint8_t>& f) {
  ReportWords w;
  w.reference = LoadBE32(&f[16]);
  if (IsModel801()) {
    const uint32_t length_status = LoadBE32(&f[12]);
    w.frame_length = length_status & 0x3FFF;
    const uint32_t code = (length_status >> 29) & 7;
    w.status = (code > 3 ? 0x40000u : code) | 0x800u;
    w.info = LoadBE32(&f[20]);
  } else {
    const uint32_t length_status = LoadBE32(&f[20]);
    w.frame_length = length_status & 0x3FFF;
    w.info = LoadBE32(&f[28]);
    w.status = (length_status & 0xF0000000u) | (LoadBE32(&f[32]) & 0x0FFFFFFFu);
  }
  return w;
}

// ---- Events -------------------------------------------------------------------

void SendCaptureStatus(int index, uint16_t count, uint16_t remaining, uint32_t handled) {
  EventBuffer e;
  InitEventFrame(e, EventCaptureStatus);
  PutLE16(e, 16, uint16_t(index));
  PutLE32(e, 18, uint32_t(index));
  PutLE16(e, 22, count);
  PutLE16(e, 24, remaining);
  PutLE32(e, 30, handled);
  CallHost(e, kEventLength);
}

// ---- capture_buffer ---------------------------------------------------------------

size_t BufferSize(int index) {
  std::lock_guard lock(g_capture_buffer_mutex);
  return capture_buffer[index].size();
}

// The record of a report's words, without data.
ZyTarn301_PKTCAP_Content_S RecordOf(const ReportWords& w, uint8_t port, size_t length) {
  ZyTarn301_PKTCAP_Content_S r{};
  r.referenceWord = w.reference;
  r.frameLength = w.frame_length;
  r.dataLength = int32_t(length);
  r.statusWord = w.status;
  r.infoWord = w.info;
  r.port = port;
  return r;
}

// A record with its own copy of `length` bytes of `data` (room for the
// whole frame).
void PushRecord(int index, const ReportWords& w, uint8_t port, const uint8_t* data, size_t length) {
  ZyTarn301_PKTCAP_Content_S r = RecordOf(w, port, length);
  const size_t room = std::max<size_t>(w.frame_length, length);
  if (room > 0) {
    r.data = new uint8_t[room]();
    if (length > 0) std::memcpy(r.data, data, length);
  }
  std::lock_guard lock(g_capture_buffer_mutex);
  try {
    capture_buffer[index].push_back(r);
  } catch (...) {
    delete[] r.data;
    throw;
  }
}

// ---- Read-back: the reply thread of a stored capture ------------------------------

// One jumbo frame being joined from its pieces.
struct Assembly {
  bool open = false;
  ReportWords words;  // of the first piece
  std::vector<uint8_t> bytes;
};

class ReadBack {
 public:
  explicit ReadBack(int index) : index_(index), record_(Record(index)) {}

  void Run() {
    Begin();
    while (!record_.terminate && ref_ < total_) {
      bool handled_any = false;
      while (!record_.terminate && ref_ < total_) {
        std::optional<QueueItem> item = PopFront(index_);
        if (!item) break;
        handled_any = true;
        HandleReport(*item);
        MaybeStatus(false);
        if (const uint32_t now = CounterPollTick(); now != tick_) {
          tick_ = now;
          break;
        }
      }
      if (!handled_any && MergedFeedEnded()) break;
      MaybeStatus(!handled_any);
      if (!handled_any) std::this_thread::sleep_for(10ms);
    }
    Finish();
  }

  // What the queue holds now, handled as Run handles it, without its
  // waits, status events and end (tests on one thread).
  void DrainQueue() {
    Begin();
    while (!record_.terminate && ref_ < total_) {
      std::optional<QueueItem> item = PopFront(index_);
      if (!item) break;
      HandleReport(*item);
    }
    Close(0);
    Close(1);
  }

 private:
  void Begin() {
    total_ = FramesToReadBack(record_);
    ClearCaptureBuffer(index_);
    jumbo_ = (Shadows().receive_config[index_ == 1 ? 1 : 0] & kJumboBit) != 0;
    last_status_ = Clock::now();
    tick_ = CounterPollTick();
  }

  void HandleReport(const QueueItem& item) {
    try {
      Handle(item);
    } catch (const std::exception& error) {
      DebugLine() << "(API)(replyThread) report dropped: " << error.what();
    }
  }

  void Handle(const QueueItem& item) {
    const std::vector<uint8_t>& f = *item.frame;
    if (f.size() <= kReportHeaderLength) return;  // no data: not counted
    const ReportWords w = ParseReport(f);
    if (ref_ == 0) DebugLine() << "(API)(replyThread) ref_cnt=0.";
    ++ref_;
    const uint8_t port = item.port & 1;
    const uint8_t* payload = f.data() + kReportHeaderLength;
    const size_t payload_length = f.size() - kReportHeaderLength;

    // A new frame's first reference word lies more than 255 above the
    // previous frame's first one.
    bool new_base = !based_[port] || w.reference - base_[port] > 255;
    if (new_base) base_[port] = w.reference;
    based_[port] = true;

    if (w.frame_length <= kMaxPlainFrameLength || !jumbo_) {
      Close(port);
      if (w.frame_length > kMaxPlainFrameLength) {
        Drop("longer than 2032 bytes without jumbo", w);
        return;
      }
      DebugLine() << "(API)(replyThread) NOT jumbo or size <= 2032 or ref_cnt=0.";
      DebugLine() << "(API)(replyThread) PUSH to buffer - b_buf_insert";
      // A report may carry less than its length field says: the record
      // keeps what arrived.
      PushRecord(index_, w, port, payload, std::min<size_t>(w.frame_length, payload_length));
      return;
    }

    // A piece of a jumbo frame: the pieces of one frame carry its whole
    // length and consecutive reference words.
    Assembly& a = assembly_[port];
    if (a.open && (new_base || a.words.frame_length != w.frame_length)) Close(port);
    if (!a.open) {
      a.open = true;
      a.words = w;
      a.bytes.clear();
      a.bytes.reserve(w.frame_length);
    }
    const size_t take = std::min(payload_length, size_t(a.words.frame_length) - a.bytes.size());
    a.bytes.insert(a.bytes.end(), payload, payload + take);
    if (a.bytes.size() >= a.words.frame_length) Close(port);
  }

  // Pushes the frame being joined, with what arrived of it.
  void Close(uint8_t port) {
    Assembly& a = assembly_[port];
    if (!a.open) return;
    a.open = false;
    DebugLine() << "(API)(replyThread) PUSH to buffer - b_buf_insert";
    PushRecord(index_, a.words, port, a.bytes.data(), a.bytes.size());
    a.bytes.clear();
  }

  void Drop(const char* why, const ReportWords& w) {
    ++TheEngine().dropped[index_];
    DebugLine() << "(API)(replyThread) frame dropped (" << why << "): reference " << w.reference << ", length "
                << w.frame_length;
  }

  // The merged queue is fed by the read-backs of the ports: once none runs
  // and nothing waits, its read-back is complete.
  bool MergedFeedEnded() const {
    if (index_ != kMergedIndex) return false;
    auto& t = TheThreads();
    return !t.capture_busy[0] && !t.capture_busy[1] && CaptureQueueSize(kMergedIndex) == 0;
  }

  bool BlocksOutstanding() const {
    if (index_ == kMergedIndex) return Record(0).blocks > 0 || Record(1).blocks > 0;
    return record_.blocks > 0;
  }

  void MaybeStatus(bool idle_pass) {
    const auto now = Clock::now();
    if (now - last_status_ <= 10ms) return;
    const size_t records = BufferSize(index_);
    const int32_t handled = ref_ - ref_at_status_;
    if (records > 0)
      SendCaptureStatus(index_, uint16_t(records), uint16_t(total_ - int32_t(records)), uint32_t(handled));
    // A capture that the tester reports empty ends once no frame came for
    // two status periods after every block was asked for.
    if (idle_pass && handled == 0 && records > 0 && record_.auto_stop && !BlocksOutstanding()) {
      if (++idle_statuses_ > 1) record_.terminate = true;
    }
    ref_at_status_ = ref_;
    last_status_ = now;
  }

  void Finish() {
    Close(0);
    Close(1);
    DebugLine() << "ZT3_ReplayPortClear in replyThread";
    ReplayPortClear(index_);
    // There is no port behind the merged index: its read-back ends without
    // a command.
    if (index_ != kMergedIndex)
      ZT3_Write(0x41000038 + PortOffset(index_), ReplayControlValue(kReplayControlEnd));
    // Frames still on their way are discarded with the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(100)));
    {
      auto& e = TheEngine();
      std::lock_guard lock(e.capture_mutex);
      e.queues[index_].clear();
      record_.forwarded = 0;
    }
    const size_t records = BufferSize(index_);
    DebugLine() << "(API)(replyThread)Port " << index_ << " terminate = " << int(record_.terminate.load())
                << ", ref_cnt = " << ref_ << ", total_cnt = " << total_ << ", buf_size = " << records;
    const uint16_t remaining = uint16_t(total_ - int32_t(records));
    DebugLine() << "(API)(replyThread)Send Port " << index_ << " capture report, BufferPos = " << records
                << ", RemainNumber = " << remaining;
    const int32_t handled = int32_t(records) - ref_at_status_;
    record_.terminate = true;
    SendCaptureStatus(index_, uint16_t(records), remaining, handled > 0 ? uint32_t(handled) : 0);
  }

  const int index_;
  CaptureRecord& record_;
  int32_t total_ = 0;
  int32_t ref_ = 0;
  int32_t ref_at_status_ = 0;
  bool jumbo_ = false;
  uint32_t base_[2] = {0, 0};
  bool based_[2] = {false, false};
  Assembly assembly_[2];
  Clock::time_point last_status_;
  uint32_t tick_ = 0;
  int idle_statuses_ = 0;
};

void ReplyThread(int index) {
  t_on_capture_path = true;
  MarkLibraryThread(LibraryThread::Worker);
  ReadBack(index).Run();
}

// ---- Instant forwarding: every report becomes an EventCaptureFrame -----------------

constexpr size_t kInstantFrameBuffer = 2000;

// One report as an EventCaptureFrame (`event` made for the index); false
// when it carried no data to forward.
bool ForwardReport(const QueueItem& item, std::vector<uint8_t>& frame_buffer, EventBuffer& event) {
  const std::vector<uint8_t>& f = *item.frame;
  if (f.size() <= kReportHeaderLength) return false;
  const ReportWords w = ParseReport(f);
  size_t length = f.size() - kReportHeaderLength;
  if (length >= kInstantFrameBuffer) length = 0;
  if (length > 0) std::memcpy(frame_buffer.data(), f.data() + kReportHeaderLength, length);
  ZyTarn301_PKTCAP_Content_S r = RecordOf(w, item.port, length);
  r.data = frame_buffer.data();
  std::memcpy(event.data() + 18, &r, sizeof r);
  if (length == 0) return false;
  CallHost(event, kEventLength);
  return true;
}

void ReplyThreadInstant(int index) {
  t_on_capture_path = true;
  MarkLibraryThread(LibraryThread::Worker);
  CaptureRecord& record = Record(index);
  std::vector<uint8_t> frame_buffer(kInstantFrameBuffer);
  EventBuffer event;
  InitEventFrame(event, EventCaptureFrame);
  PutLE16(event, 16, uint16_t(index));
  uint32_t sent_since_status = 0;
  auto last_status = Clock::now();
  uint32_t tick = CounterPollTick();

  while (!record.terminate) {
    while (!record.terminate) {
      std::optional<QueueItem> item = PopFront(index);
      if (!item) break;
      if (ForwardReport(*item, frame_buffer, event)) ++sent_since_status;
      if (const uint32_t now = CounterPollTick(); now != tick) {
        tick = now;
        break;
      }
    }
    std::this_thread::sleep_for(10ms);
    if (Clock::now() - last_status > 1000ms) {
      SendCaptureStatus(index, uint16_t(CaptureQueueSize(index)), 0xFFFF, sent_since_status);
      sent_since_status = 0;
      last_status = Clock::now();
    }
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(100)));
  std::lock_guard lock(ReplayLock());
  record.terminate = true;
  ClearCaptureQueue(index);
}

void CaptureThread(int index) {
  t_on_capture_path = true;
  MarkLibraryThread(LibraryThread::Worker);
  CaptureRecord& record = Record(index);
  const int32_t total = FramesToReadBack(record);
  const uint32_t per_block = FramesPerBlock(ReplayMode(index));
  ReplayPortSetBlock(index, total > 0 ? int32_t((uint32_t(total) + per_block - 1) / per_block) : 0);
  std::this_thread::sleep_for(10ms);

  const bool instant = (ReceiveControl(index) & kInstantForwardBit) != 0;
  DebugLine() << (instant ? "Create replyThreadInstant in instant" : "Create replyThread");
  auto& t = TheThreads();
  try {
    std::thread reply(instant ? ReplyThreadInstant : ReplyThread, index);
    ++t.running;
    reply.join();
    --t.running;
  } catch (const std::system_error& error) {
    DebugLine() << "Cannot start the reply thread " << index << ": " << error.what();
  }
  t.capture_busy[index] = false;
  --t.running;
}

// Both stored and forwarded frames carry this header.
constexpr uint8_t kForwardDestination[6] = {0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00};

// The receive control value a forward header is written with: the port's
// word with its forward enables, or 0 while a TAP capture mode holds them off.
uint32_t ForwardHeaderControl(int port) {
  return TapCaptureHoldsForwarding(port) ? 0 : (Shadows().receive_control[port] | kForwardEnables);
}

int32_t WriteOwnForwardHeader(int port, uint32_t control) {
  const uint8_t source[6] = {0x02, 0x5E, 0xC1, 0x0D, 0x11, uint8_t(port)};
  return WriteForwardHeader(port, control, kForwardDestination, source, ByteSwap32(0xFF00u | uint32_t(port)));
}

void ResetRecord(CaptureRecord& r) {
  r.blocks = 0;
  r.auto_stop = false;
  r.terminate = true;
  r.forwarded = 0;
}

// Steps of a one-port start after its record and queue were cleared.
int32_t StartPortCapture(int p, uint32_t mode, bool all) {
  auto& sh = Shadows();
  auto& cs = CaptureShadow();
  const uint32_t off = PortOffset(p);
  if (mode == 1) {
    WriteOwnForwardHeader(p, ForwardHeaderControl(p));
  } else {
    DebugLine() << (all ? "ZT3_ReplayPortClear in StartCapture All" : "ZT3_ReplayPortClear in StartCapture");
    ReplayPortClear(p);
  }
  Record(p).mode = mode;

  const uint32_t capture_control = (cs.capture_control[p] |= kCaptureRunningBit);
  uint32_t receive = (sh.receive_control[p] &= ~kInstantForwardBit);
  if (mode == 1) {
    receive = (sh.receive_control[p] |= kInstantForwardBit);
    if (!TapCaptureHoldsForwarding(p)) {
      receive |= kForwardEnables;
      // A forwarding thread of the port was told to end by the reset above;
      // until it has, the port's reports would be dropped.
      JoinCaptureThread(p);
      if (!TheThreads().capture_busy[p]) {
        Record(p).terminate = false;
        // A start of both ports leaves the thread to the merged queue's.
        if (!all) {
          DebugLine() << "Create captureThread in instant";
          StartCaptureThread(p);
        }
      }
    }
  }
  int32_t pairs[6] = {int32_t(0x41000038 + off), int32_t(ReplayControlValue(kReplayControlStart)),
                      int32_t(0x410000C8 + off), int32_t(capture_control),
                      int32_t(0x410000C0 + off), int32_t(receive)};
  return ZT3_GenW(3, pairs);
}

}  // namespace

// ---- Engine interface ---------------------------------------------------------------

CaptureRecord& Record(int index) { return TheEngine().records[index]; }

CaptureShadows& CaptureShadow() { return TheEngine().shadows; }

void ResetCaptureShadows() {
  auto& cs = CaptureShadow();
  cs.capture_control[0] = cs.capture_control[1] = 0x40000000;
  cs.merged_receive_control = 0;
}

uint32_t ReceiveControl(int index) {
  if (index == kMergedIndex) return CaptureShadow().merged_receive_control;
  return Shadows().receive_control[index & 1];
}

bool TapCaptureHoldsForwarding(int index) {
  return State().operating_mode == kModeTap && CaptureShadow().tap_capture_mode[index] != 0;
}

std::mutex& PortLock(int port) { return TheEngine().port_lock[port & 1]; }

size_t CaptureQueueSize(int index) {
  auto& e = TheEngine();
  std::lock_guard lock(e.capture_mutex);
  return e.queues[index].size();
}

void ClearCaptureQueue(int index) {
  auto& e = TheEngine();
  std::lock_guard lock(e.capture_mutex);
  e.queues[index].clear();
}

void ClearCaptureBuffer(int index) {
  std::lock_guard lock(g_capture_buffer_mutex);
  auto& records = capture_buffer[index];
  for (auto& r : records) delete[] r.data;
  records.clear();
  records.shrink_to_fit();
}

uint32_t CaptureFramesDropped(int index) { return TheEngine().dropped[index]; }

int CaptureThreadsRunning() { return TheThreads().running; }

void ReopenCapturePaths() {
  auto& t = TheThreads();
  std::lock_guard lock(t.mutex);
  // Not between a termination and the next Init or Connect.
  if (!LibraryTerminated()) t.closed = false;
}

void OnCaptureForwardFrame(const uint8_t* frame, size_t length) {
  if (!frame || length <= kReportHeaderLength) {
    DebugLine() << "capture report dropped: " << length << " bytes";
    return;
  }
  const uint8_t p = frame[11];
  if (p > 1 || Record(p).terminate) return;
  QueueItem item{std::make_shared<const std::vector<uint8_t>>(frame, frame + length), p};
  auto& e = TheEngine();
  // A queue collects only while its reader runs: otherwise nothing would
  // ever take its reports out. (A capture of both ports reads the merged
  // queue alone, and stale port reports would then refuse the port's next
  // capture.)
  const bool port_open = TheThreads().capture_busy[p];
  const bool merged_open = !e.records[kMergedIndex].terminate && TheThreads().capture_busy[kMergedIndex];
  bool queued = false;
  {
    std::lock_guard lock(e.capture_mutex);
    if (port_open && e.queues[p].size() < kCaptureQueueLimit) {
      e.queues[p].push_back(item);
      queued = true;
    }
    if (merged_open && e.queues[kMergedIndex].size() < kCaptureQueueLimit)
      e.queues[kMergedIndex].push_back(std::move(item));
    if (!(Shadows().receive_control[p] & kInstantForwardBit)) {
      ++e.records[p].forwarded;
      if (merged_open) ++e.records[kMergedIndex].forwarded;
    }
  }
  if (queued) DebugLine() << "capture packet";
}

void OnCaptureCountReply(int port, const ReplyView& reply) {
  if ((port != 0 && port != 1) || reply.word_count < 4) return;
  if ((reply.Address(1) & ~kReadFlag) != 0x41000028 + PortOffset(port)) return;
  if (TheThreads().closed) return;
  // A count nobody asked for (a late, repeated or forged reply) would empty
  // the port's records and start read-backs that wait for frames forever.
  if (!TheEngine().count_awaited[port].exchange(false)) {
    DebugLine() << "Capture count reply of port " << port << " ignored: no fetch waits for it";
    return;
  }
  const uint32_t v = reply.P(1);
  const uint32_t count = v >> 16;
  CaptureRecord& r = Record(port);
  CaptureRecord& merged = Record(kMergedIndex);
  r.captured = int32_t(count);
  if (v > 0xFFFF) merged.captured = Record(0).captured + Record(1).captured;
  merged.terminate = false;
  if (count != 0 && count != 0xFFFF && !TapCaptureHoldsForwarding(port)) {
    r.mode = 0;
    r.terminate = false;
    StartCaptureThread(port);
    if (port == 0) {
      merged.mode = 0;
      merged.terminate = false;
      StartCaptureThread(kMergedIndex);
    }
  }
  if (count == 0) merged.terminate = r.terminate = true;
}

void OnPolledCaptureCount(int port, uint32_t word) {
  if (port != 0 && port != 1) return;
  const uint32_t n = word >> 16;
  CaptureRecord& r = Record(port);
  if (r.mode == 2 && n != 0xFFFF) {
    const int32_t requested = r.requested;
    if ((requested == 0 && n == State().capture_limit) || (requested > 0 && n >= uint32_t(requested)))
      RequestFetch(port, uint16_t(requested));
  }
  if (!r.terminate && n == 0) r.auto_stop = true;
}

bool InstantForwardOn(int port) {
  return (port == 0 || port == 1) && (Shadows().receive_control[port] & kInstantForwardBit) != 0;
}

void AdvanceCounterPollTick() { ++g_poll_tick; }
uint32_t CounterPollTick() { return g_poll_tick; }

int32_t WriteForwardHeader(int port, uint32_t control, const uint8_t mac1[6], const uint8_t mac2[6],
                           uint32_t word_be) {
  const uint32_t off = PortOffset(port);
  int32_t pairs[12] = {int32_t(0x410000B0 + off), int32_t(LoadBE16(mac1)),
                       int32_t(0x410000B4 + off), int32_t(LoadBE32(mac1 + 2)),
                       int32_t(0x410000B8 + off), int32_t(LoadBE16(mac2)),
                       int32_t(0x410000BC + off), int32_t(LoadBE32(mac2 + 2)),
                       int32_t(0x410000C4 + off), int32_t(word_be),
                       int32_t(0x410000C0 + off), int32_t(control)};
  return ZT3_GenW(6, pairs);
}

int32_t StartCapture(int port, uint32_t mode) {
  auto& e = TheEngine();
  if (port == 0 || port == 1) {
    {
      std::lock_guard lock(ReplayLock());
      ResetRecord(Record(port));
      std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(100)));
      if (CaptureQueueSize(port) != 0) {
        DebugLine() << "Capture of port " << port << " not started: frames of the last capture wait";
        return 0;
      }
      ClearCaptureQueue(kMergedIndex);
      ClearCaptureBuffer(kMergedIndex);
      ClearCaptureBuffer(port);
    }
    return StartPortCapture(port, mode, false);
  }
  if (port != 255) return 0;

  CaptureRecord& merged = Record(kMergedIndex);
  ClearCaptureQueue(kMergedIndex);
  ResetRecord(merged);
  std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(100)));
  ClearCaptureBuffer(kMergedIndex);
  // A stored capture must not leave the merged queue forwarding instantly.
  if (mode == 1) e.shadows.merged_receive_control |= kInstantForwardBit;
  else e.shadows.merged_receive_control &= ~kInstantForwardBit;
  if (mode == 1 && !TapCaptureHoldsForwarding(kMergedIndex)) RestartCaptureThread(kMergedIndex);
  for (int p : {0, 1}) {
    {
      std::lock_guard lock(ReplayLock());
      ResetRecord(Record(p));
      std::this_thread::sleep_for(std::chrono::milliseconds(ScaledMs(100)));
      ClearCaptureQueue(p);
      ClearCaptureBuffer(p);
    }
    StartPortCapture(p, mode, true);
  }
  return 1;
}

int32_t StartInstantForward(int port, uint32_t enable) {
  const uint32_t e = enable & 1;
  auto& sh = Shadows();
  auto& cs = CaptureShadow();
  if (port == 0 || port == 1) {
    CaptureRecord& r = Record(port);
    r.terminate = true;
    ClearCaptureQueue(port);
    ClearCaptureQueue(kMergedIndex);
    const uint32_t off = PortOffset(port);
    const uint32_t capture_control = (cs.capture_control[port] |= kCaptureRunningBit);
    if (e) sh.receive_control[port] |= kInstantForwardBit;
    else sh.receive_control[port] &= ~kInstantForwardBit;
    // A forwarding thread told to end above is replaced by a new one.
    if (e) RestartCaptureThread(port);
    int32_t pairs[4] = {int32_t(0x410000C8 + off), int32_t(capture_control), int32_t(0x410000C0 + off),
                        int32_t(e * kInstantForwardBit)};
    return ZT3_GenW(2, pairs);
  }
  if (port != 255) return 0;

  CaptureRecord& merged = Record(kMergedIndex);
  merged.terminate = true;
  ClearCaptureQueue(kMergedIndex);
  // Turning forwarding off leaves the merged queue stopped.
  if (e) {
    cs.merged_receive_control |= kInstantForwardBit;
    RestartCaptureThread(kMergedIndex);
  } else {
    cs.merged_receive_control &= ~kInstantForwardBit;
  }
  int32_t result = 1;
  for (int p : {0, 1})
    if (!StartInstantForward(p, enable)) result = 0;
  return result;
}

int32_t StopCapture(int port) {
  if (port != 0 && port != 1) return 0;
  if (InstantForwardOn(port)) {
    std::lock_guard lock(PortLock(port));
    Record(port).terminate = true;
    Record(kMergedIndex).terminate = true;
  }
  Record(port).mode = 0;
  Record(kMergedIndex).mode = 0;
  // Without a reader of both ports the merged queue holds nothing of use.
  if (!TheThreads().capture_busy[kMergedIndex]) ClearCaptureQueue(kMergedIndex);
  const uint32_t capture_control = (CaptureShadow().capture_control[port] &= ~kCaptureRunningBit);
  int32_t pair[2] = {int32_t(0x410000C8 + PortOffset(port)), int32_t(capture_control)};
  return ZT3_GenW(1, pair);
}

int32_t StopAndFetch(int port, uint16_t count) {
  if (port != 0 && port != 1) return 0;
  CaptureRecord& r = Record(port);
  if (!r.terminate) return 0;
  if (!StopCapture(port)) return 0;
  if (!WriteOwnForwardHeader(port, ForwardHeaderControl(port))) return 0;
  // A jumbo port counts pieces, not frames: read back until it runs dry.
  r.requested = (Shadows().receive_config[port] & kJumboBit) ? 0x8000 : count;
  const uint32_t off = PortOffset(port);
  int32_t status[2] = {int32_t(0x41000024 + off), int32_t(0x41000028 + off)};
  // The reply is decoded before the read returns; a reply that comes after
  // the wait has given up changes nothing.
  AwaitCaptureCount(port);
  const int32_t result = ZyTarn3_GenR(2, status);
  TheEngine().count_awaited[port] = false;
  return result;
}

void AwaitCaptureCount(int port) {
  if (port == 0 || port == 1) TheEngine().count_awaited[port] = true;
}

void CancelCapture(int port, bool log_line) {
  if (log_line) DebugLine() << "(API)(ZT3_CancelCapture)Set Capture Terminate";
  {
    std::lock_guard lock(PortLock(port));
    Record(port).terminate = true;
    Record(port).mode = 0;
    Record(kMergedIndex).terminate = true;
    ClearCaptureBuffer(port);
  }
  // Nothing of a cancelled capture is kept, also not what still waits.
  ClearCaptureQueue(port);
}

bool SetAutoReplyReceiveBit(int port, bool on) {
  if (port != 0 && port != 1) return false;
  auto& word = Shadows().receive_control[port];
  const uint32_t value = on ? (word |= 1u << 24) : (word &= ~(1u << 24));
  int32_t pair[2] = {int32_t(0x410000C0 + PortOffset(port)), int32_t(value)};
  return ZT3_GenW(1, pair) != 0;
}

void ResetCaptureState() {
  EndCapturePaths();
  auto& e = TheEngine();
  for (auto& r : e.records) {
    ResetRecord(r);
    r.mode = 0;
    r.captured = 0;
    r.requested = 0;
  }
  for (auto& d : e.dropped) d = 0;
  auto& cs = e.shadows;
  ResetCaptureShadows();
  for (auto& m : cs.tap_capture_mode) m = 0;
  for (int p = 0; p < 2; ++p) {
    cs.sdfr_enable[p] = 0xFFFF;
    cs.sdfr_control[p] = 0;
  }
  ResetReplayState();
  ReopenCapturePaths();
}

void StopCapturePaths() {
  {
    // A start after this refuses; one before has its thread joined below.
    std::lock_guard lock(TheThreads().mutex);
    TheThreads().closed = true;
  }
  EndCapturePaths();
}

void RequestCapturePathsEnd() {
  auto& t = TheThreads();
  {
    std::lock_guard lock(t.mutex);
    t.closed = true;
  }
  for (auto& r : TheEngine().records) r.terminate = true;
  {
    std::lock_guard lock(t.fetch_mutex);
    t.fetch_stop = true;
    t.fetch_requests.clear();
  }
  t.fetch_wake.notify_all();
}

void HoldCaptureThreadsForTesting(bool hold) {
  auto& t = TheThreads();
  for (auto& busy : t.capture_busy) busy = hold;
  for (auto& pending : t.fetch_pending) pending = hold;
  for (auto& awaited : TheEngine().count_awaited) awaited = false;
}

void DrainCaptureQueueForTesting(int index) {
  if (index < 0 || index >= kCaptureIndexes) return;
  if (!(ReceiveControl(index) & kInstantForwardBit)) {
    ReadBack(index).DrainQueue();
    return;
  }
  std::vector<uint8_t> frame_buffer(kInstantFrameBuffer);
  EventBuffer event;
  InitEventFrame(event, EventCaptureFrame);
  PutLE16(event, 16, uint16_t(index));
  while (std::optional<QueueItem> item = PopFront(index)) ForwardReport(*item, frame_buffer, event);
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_ReadRxCaptureBuffer(uint8_t queue, void** buffer) {
  if (queue >= kCaptureIndexes || !buffer) return 0;
  *buffer = &capture_buffer[queue];
  return 1;
}

ZYTARN_API int32_t ZyTarn301_CaptureRecordCount(int32_t queue) {
  if (queue < 0 || queue >= kCaptureIndexes) return -1;
  return int32_t(BufferSize(queue));
}

ZYTARN_API int32_t ZyTarn301_CopyCaptureRecords(int32_t queue, int32_t first, ZyTarn301_PKTCAP_Content_S* out,
                                                int32_t max, uint8_t* data, int32_t data_capacity) {
  if (queue < 0 || queue >= kCaptureIndexes || first < 0 || max < 0 || (max > 0 && !out) || data_capacity < 0)
    return -1;
  std::lock_guard lock(g_capture_buffer_mutex);
  const auto& records = capture_buffer[queue];
  size_t used = 0;
  int32_t copied = 0;
  for (size_t i = size_t(first); i < records.size() && copied < max; ++i, ++copied) {
    ZyTarn301_PKTCAP_Content_S r = records[i];
    if (data) {
      const size_t length = size_t(std::max(r.dataLength, 0));
      if (length > size_t(data_capacity) - used) break;
      if (length > 0) std::memcpy(data + used, r.data, length);
      r.data = data + used;
      used += length;
    } else {
      r.data = nullptr;
    }
    out[copied] = r;
  }
  return copied;
}

}  // extern "C"
