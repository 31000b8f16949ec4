#include "lifecycle.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iomanip>
#include <mutex>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "adapter_directory.h"
#include "byte_order.h"
#include "capture.h"
#include "command_frame.h"
#include "counter_poll.h"
#include "counters.h"
#include "debug_log.h"
#include "device_info.h"
#include "download.h"
#include "events.h"
#include "hosts.h"
#include "library_state.h"
#include "port_media.h"
#include "port_services.h"
#include "pump.h"
#include "receive_path.h"
#include "register_shadows.h"
#include "transmit.h"
#include "transport.h"
#include "usb_controller.h"

namespace zt {

namespace {

using namespace std::chrono_literals;
using MacBytes = std::array<uint8_t, 6>;

// A library thread that can be asked to stop and is always joined.
class Worker {
 public:
  ~Worker() {
    Stop();
    // The process ends in a host callback on this thread: it is the one
    // running, and cannot be waited for.
    if (thread_.joinable()) thread_.detach();
  }

  void Start(std::function<void(Worker&)> body) {
    Stop();
    // Under the lock: a host callback on another library thread may ask
    // this worker to stop (a Terminate) while a Connect starts it.
    std::lock_guard lock(mutex_);
    stop_ = false;
    thread_ = std::thread([this, body = std::move(body)] {
      MarkLibraryThread(LibraryThread::Connection);
      body(*this);
    });
  }

  // Asks the thread to end and waits for it; on the thread itself, only asks.
  void Stop() {
    RequestStop();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  // Asks the thread to end without waiting for it (its own thread may ask).
  void RequestStop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
  }
  // Takes a stop request back; only its own thread, while nobody joins it.
  void CancelStop() {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }

  // Running and not asked to stop.
  bool active() {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stop_;
  }

  // Sleeps up to `duration`; false once the worker is asked to stop.
  bool Sleep(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return stop_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Detection and connection state.
//
// A host callback or pump hook may call these exports on any of the
// library's threads, while another thread is in one of them. Hence two
// rules: no thread is joined, nor waited for without a bound, while
// `mutex` is held, so that any thread may take it; and the joins of Init,
// Connect and Terminate run under `transition` alone, which the library's
// threads never wait for.
struct Connection {
  // Serialises Init, Connect and Terminate on the host's threads, their
  // joins included, and is taken before `mutex`. The library's own threads
  // only try it: they may be among the threads its holder joins.
  std::mutex transition;
  // Init, Detect, Connect, Terminate and the modes run one at a time.
  // Recursive: a host pump hook that runs inside a wait of one of them may
  // call the library again on the same thread.
  std::recursive_mutex mutex;
  // Ends requested so far (guarded by poll_control): a Connect that finds
  // one made since it began does not start the poll nor report success.
  uint64_t ends = 0;
  // Guards what GetAdapterName reads; held only to copy.
  std::mutex names;
  std::optional<std::string> selected_name;  // guarded by `names`
  std::vector<CaptureDevice> adapters;       // by adapter index
  int adapter_index = -1;
  bool adapter_found = false;
  bool oem_device = false;
  MacBytes adapter_mac{};
  std::optional<MacBytes> tester_mac;  // learnt by the OEM probe

  Worker replay_poll;
  Worker adapter_watch;
  Worker counter_poll;
  // The poll runs while the connection wants it and no download holds it.
  std::mutex poll_control;  // guards what follows
  bool poll_wanted = false;
  int poll_holds = 0;
  // Serialises the poll's start and stop, its join included. Never taken on
  // the poll thread, and poll_control is never held while the poll is
  // joined: a host callback on the poll thread may change the poll (a
  // download, a termination) while another thread stops it.
  std::mutex poll_join;
};

Connection& Conn() {
  // What the connection's threads use must outlive them when the host ends
  // without terminating: statics are destroyed in reverse order of creation.
  static const bool used_first = (TheTransport(), State(), Shadows(), true);
  (void)used_first;
  static Connection connection;
  return connection;
}

struct ModelByMac {
  uint8_t fourth_byte;
  int32_t machine_id;
  const char* module;
};
constexpr ModelByMac kModelsByMac[] = {{0x20, 2, "ZyTarn-101"}, {0x21, 1, "ZyTarn-301C"}, {0x2F, 3, "ZyTarn-801"}};

constexpr const char* kReceiveFilter = "not (ether src 66:55:44:33:22:00 and ether proto 0xff03)";

constexpr const char* kTesterDescriptions[] = {"USB2.0 to Fast Ethernet Adapter", "ZyTarn-100/300 Stream Gen Analyzer",
                                               "ZyTarn Series Stream Gen & Analyzer"};

std::string MacText(const MacBytes& mac) {
  std::ostringstream out;
  out << std::hex << std::uppercase << std::setfill('0');
  for (size_t i = 0; i < mac.size(); ++i) out << (i ? "-" : "") << std::setw(2) << int(mac[i]);
  return out.str();
}

// Depth of the connection exports on this thread: above 1, a pump hook
// inside one of them has called another.
thread_local int t_lifecycle_depth = 0;

struct LifecycleCall {
  LifecycleCall() { ++t_lifecycle_depth; }
  ~LifecycleCall() { --t_lifecycle_depth; }
  LifecycleCall(const LifecycleCall&) = delete;
  LifecycleCall& operator=(const LifecycleCall&) = delete;
};

// Whether this thread may wait for the library's threads to end: not one
// of them, nor inside another connection export (whose locks it holds).
bool MayJoin() { return CurrentLibraryThread() == LibraryThread::None && t_lifecycle_depth <= 1; }

void RequestCounterPollEnd();

// Stops everything a connection started; the capture closes with the
// receive thread. Never under `mutex`: the threads' callbacks may take it.
void StopConnection() {
  auto& c = Conn();
  TheTransport().ResetReplyWait();
  StopCounterPoll();
  c.replay_poll.Stop();
  c.adapter_watch.Stop();
  TheTransport().Close();
  State().device_ready = false;
}

// Asks everything that the connection and its exports started to end,
// without waiting for any thread: a termination from a host callback or
// pump hook. The threads end once the calls they are in return; the next
// Init, Connect or Terminate on a host thread joins them.
void RequestConnectionEnd() {
  auto& c = Conn();
  SetLibraryTerminated(true);
  TheTransport().ResetReplyWait();
  RequestCounterPollEnd();
  c.replay_poll.RequestStop();
  c.adapter_watch.RequestStop();
  RequestDownloadsStop();
  usb::RequestDownloadsStop();
  RequestPortServicesStop();
  RequestCapturePathsEnd();
  TheTransport().RequestClose();
  State().device_ready = false;
}

// The OEM probe: read the link status register from the adapter's own MAC
// and see whether a tester answers. Returns the answering tester's MAC.
std::optional<MacBytes> ProbeOemTester(const std::string& device, const MacBytes& own_mac) {
  DebugLine() << "Detecting OEM Tarn";
  PcapOptions options;
  options.snapshot_length = 65535;
  // One reply is all it waits for: a small ring, which opens and closes
  // in a fraction of the time of the connection's.
  options.buffer_bytes = 2 << 20;
  std::string error;
  std::shared_ptr<PacketIo> io = Adapters().Open(device, options, &error);
  if (!io) {
    DebugLine() << "pcaphndl is NULL";
    return std::nullopt;
  }

  std::mutex mutex;
  std::condition_variable answered;
  std::optional<MacBytes> tester;
  std::atomic<bool> stop{false};
  std::thread listener([&] {
    while (!stop) {
      RxFrame frame;
      if (io->Receive(frame) != RxStatus::Frame) continue;
      // The answer to our probe: a pairs reply echoing the read of 0x400000D4.
      if (frame.length < 24 || LoadBE16(frame.data + 12) != kEtherTypeReply || frame.data[14] != ZT3_KindPairs ||
          LoadBE32(frame.data + 16) != (0x400000D4 | kReadFlag))
        continue;
      std::lock_guard lock(mutex);
      tester.emplace();
      std::memcpy(tester->data(), frame.data + 6, 6);
      answered.notify_all();
      return;
    }
  });

  CommandBuffer probe;
  const uint32_t link_status[] = {0x400000D4};
  const size_t length = BuildReads(probe, link_status);
  std::copy(own_mac.begin(), own_mac.end(), probe.begin() + 6);
  {
    std::unique_lock lock(mutex);
    for (int attempt = 0; attempt < 20 && !tester; ++attempt) {
      lock.unlock();
      io->Send(probe.data(), length);
      lock.lock();
      answered.wait_for(lock, 100ms, [&] { return tester.has_value(); });
    }
  }
  stop = true;
  io->Interrupt();
  listener.join();
  return tester;
}

void AdapterWatch(Worker& self) {
  while (self.Sleep(2000ms)) {
    std::vector<HostAdapter> adapters;
    if (!Adapters().ListHostAdapters(adapters, nullptr)) return;
    for (const auto& a : adapters) {
      static constexpr uint8_t kPrefix[5] = {0x02, 0x5E, 0xC1, 0xFF, 0x03};
      if (std::equal(kPrefix, kPrefix + 5, a.mac.begin()) && !a.up) ReportDeviceLost(255);
    }
  }
}

// A tester that answers none of the poll's commands for this long is lost,
// as when its adapter goes: its program or firmware hangs while the adapter
// stays up. A live tester answers every command within microseconds, also
// while it is busy (a capture read-back, a PHY read that waits for its
// result); the poll is stopped for the downloads, during which it may not.
constexpr auto kSilenceLimit = 5s;

// Set on the counter poll's own thread.
thread_local bool t_on_counter_poll = false;

void CounterPoll(Worker& self) {
  const Transport& transport = TheTransport();
  auto last = std::chrono::steady_clock::now();
  auto last_heard = last;  // the connection was just made: the tester answered
  uint64_t heard = transport.replies_heard();
  auto note_replies = [&] {
    if (const uint64_t now_heard = transport.replies_heard(); now_heard != heard) {
      heard = now_heard;
      last_heard = std::chrono::steady_clock::now();
      return true;
    }
    return false;
  };
  t_on_counter_poll = true;
  while (self.Sleep(100ms)) {
    note_replies();
    RetryLinkRequestIfDue();
    if (std::chrono::steady_clock::now() - last <= 1000ms) continue;
    last = std::chrono::steady_clock::now();
    // Read once: a TAP capture that starts or ends meanwhile must not make
    // a cycle that sent nothing look like one that went unanswered.
    const uint8_t selector = PollSelector();
    RunCounterPollCycle(selector);
    AdvanceCounterPollTick();
    if (note_replies()) continue;
    // A TAP capture that owns both links stops the poll's commands: the
    // silence counts from when they start again.
    if (selector == kNoPortPolled) {
      last_heard = std::chrono::steady_clock::now();
      continue;
    }
    if (std::chrono::steady_clock::now() - last_heard >= kSilenceLimit) ReportDeviceLost(255);
  }
}

void ReplayPoll(Worker& self) {
  while (self.Sleep(20ms)) ReplayPollStep();
}

bool InitDeviceRegisters() {
  auto& s = State();
  auto& sh = Shadows();
  s.device_ready = false;
  sh.Reset();
  ResetCaptureShadows();
  ResetTransmitState();
  const bool m801 = IsModel801();

  int32_t off[2] = {0x400000D0, 0};
  ZT3_GenW(1, off);
  int32_t first[10] = {0x40000054, 0x101,        0x410000C8, 0x40000000, 0x430000C8,
                       0x40000000, 0x400000CC, 0,          0x40000080, 0x04040000};
  if (!ZT3_GenW(5, first)) return false;
  sh.run_control = 0x04040000;

  RunCounterPollCycle(PollSelector(), false);
  ClearDeviceTables();

  const int32_t port_control = m801 ? 0x00090009 : 0x000D000D;
  int32_t second[14] = {0x400000D4, 0x40000000,   0x400000DC, 0,          0x400000D0, port_control,
                        0x41000040, 0xFFFF,       0x41000044, 0x1F,       0x43000040, 0xFFFF,
                        0x43000044, 0x1F};
  if (!ZT3_GenW(7, second)) return false;
  sh.link_status = 0x40000000;
  sh.measurement_control = 0;
  sh.port_control = uint32_t(port_control);
  // 0x41000040 carries the low half of the SDFR enable, 0x41000044 its high
  // half: the shadows say what was written, so a later SDFR write keeps it.
  for (int port = 0; port < 2; ++port) {
    CaptureShadow().sdfr_enable[port] = 0x1F0000u | 0xFFFFu;
    CaptureShadow().sdfr_control[port] = 0;
  }

  PumpedSleep(ScaledMs(1000));
  s.device_ready = true;
  return true;
}

// Mode word changes: bits cleared, then bits set.
struct Change {
  uint32_t clear = 0, set = 0;
  uint32_t Apply(uint32_t w) const { return (w & ~clear) | set; }
};
struct ModeRow {
  Change first;   // other models
  Change second;  // model 801
};

// [mode 1-5][port 0, port 1, both]; mode 0 is computed.
const ModeRow kModeTable[6][3] = {
    {},
    {{{0x10600, 0x100}, {0xE0A, 0x100}}, {{0x10006, 0x001}, {0xA0E, 0x001}}, {{0x10206, 0x101}, {0xE0E, 0x101}}},
    {{{0x10400, 0x300}, {0x908, 0x602}}, {{0x10004, 0x003}, {0x809, 0x206}}, {{0x10404, 0x303}, {0x909, 0x606}}},
    {{{0x707, 0x10000}, {0x707, 0x808}}, {{0x707, 0x10000}, {0x707, 0x808}}, {{0x707, 0x10000}, {0x707, 0x808}}},
    {{{0x10200, 0x500}, {}}, {{0x10002, 0x005}, {}}, {{0x10202, 0x505}, {}}},
    {{{0x10000, 0x700}, {}}, {{0x10000, 0x007}, {}}, {{0x10000, 0x707}, {}}},
};

}  // namespace

void DelayOnNullWait(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace {

// Changes what the poll should do, then starts or stops it to match.
template <typename Change>
void ChangeCounterPoll(Change change) {
  auto& c = Conn();
  if (t_on_counter_poll) {
    // A host callback on the poll thread: the thread cannot wait for
    // itself. It ends once the callback returns, and the next start or
    // stop joins it.
    std::lock_guard lock(c.poll_control);
    change(c);
    if (!c.poll_wanted || c.poll_holds > 0) {
      c.counter_poll.RequestStop();
      return;
    }
    // Wanted again (a hold the callback took and gave back): the thread
    // goes on, unless another thread is joining it meanwhile.
    std::unique_lock join(c.poll_join, std::try_to_lock);
    if (join.owns_lock()) c.counter_poll.CancelStop();
    return;
  }
  std::lock_guard join(c.poll_join);
  bool run = false;
  {
    std::lock_guard lock(c.poll_control);
    change(c);
    run = c.poll_wanted && c.poll_holds == 0;
  }
  if (run) {
    // Start joins a thread that was asked to end first.
    if (!c.counter_poll.active()) c.counter_poll.Start(CounterPoll);
    // An end requested meanwhile (it does not wait for poll_join) stops
    // what was just started.
    std::lock_guard lock(c.poll_control);
    if (!c.poll_wanted || c.poll_holds > 0) c.counter_poll.RequestStop();
  } else {
    c.counter_poll.Stop();
  }
}

// The connection no longer wants the poll: its thread is asked to end, not
// waited for (the next start or stop joins it).
void RequestCounterPollEnd() {
  auto& c = Conn();
  std::lock_guard lock(c.poll_control);
  ++c.ends;
  c.poll_wanted = false;
  c.counter_poll.RequestStop();
}

// StartCounterPoll for a connection made when `ends` was `ends_at_start`:
// nothing once an end was requested since.
void StartCounterPollUnlessEnded(uint64_t ends_at_start) {
  ChangeCounterPoll([ends_at_start](Connection& c) {
    if (c.ends == ends_at_start) c.poll_wanted = true;
  });
}

uint64_t EndsSoFar() {
  auto& c = Conn();
  std::lock_guard lock(c.poll_control);
  return c.ends;
}

}  // namespace

void StartCounterPoll() {
  ChangeCounterPoll([](Connection& c) { c.poll_wanted = true; });
}

void StopCounterPoll() {
  ChangeCounterPoll([](Connection& c) { c.poll_wanted = false; });
}

void HoldCounterPollForDownload() {
  ChangeCounterPoll([](Connection& c) { ++c.poll_holds; });
}

void ReleaseCounterPollAfterDownload() {
  ChangeCounterPoll([](Connection& c) {
    if (c.poll_holds > 0) --c.poll_holds;
  });
}

bool OnCounterPollThread() { return t_on_counter_poll; }

bool CounterPollRunning() {
  auto& c = Conn();
  if (t_on_counter_poll) return true;
  std::lock_guard join(c.poll_join);
  return c.counter_poll.active();
}

int32_t SetPortMode(int port, int mode) {
  // Refused before the ports go off: a mode the tester does not have
  // changes nothing.
  if (port != 0 && port != 1 && port != 255) return 0;
  if (mode < 0 || mode > 5) return 0;
  auto& sh = Shadows();
  const int column = port == 255 ? 2 : port;
  const uint32_t a_bit = 1u << 19, b_bit = 1u << 3;
  const uint32_t enable_bits = port == 0 ? a_bit : port == 1 ? b_bit : (a_bit | b_bit);

  // 1. Ports off while the mode changes.
  std::vector<int32_t> pairs;
  const uint32_t control = sh.port_control & ~enable_bits;
  pairs.insert(pairs.end(), {0x400000D0, int32_t(control)});
  for (int p : {0, 1}) {
    if (port != 255 && port != p) continue;
    const uint32_t config = sh.port_config[p] & ~0x80u;
    pairs.insert(pairs.end(), {int32_t(0x410000CC + uint32_t(p) * kPortStride), int32_t(config)});
    sh.port_config[p] = config;
  }
  uint32_t run = sh.run_control;
  if (port != 1) run = (run & ~0x0F000000u) | 0x04000000u;
  if (port != 0) run = (run & ~0x000F0000u) | 0x00040000u;
  pairs.insert(pairs.end(), {0x40000080, int32_t(run)});
  if (!ZT3_GenW(uint32_t(pairs.size() / 2), pairs.data())) return 0;
  sh.port_control = control;
  sh.run_control = run;

  PumpedSleep(1);

  // 2. The mode word.
  if (mode == 0) {
    const int previous = sh.mode_class;
    sh.mode_word[0] = 0;
    sh.mode_word[1] = previous == 0 ? (sh.mode_word[2] & 0xD00) : previous == 1 ? (sh.mode_word[2] & 0x00D) : 0;
  } else {
    const ModeRow& row = kModeTable[mode][column];
    sh.mode_word[0] = row.first.Apply(sh.mode_word[0]);
    sh.mode_word[1] = row.second.Apply(sh.mode_word[1]);
    if (mode <= 3) {
      const Change third = (mode == 2 && port == 255) ? Change{0x809, 0x206} : row.second;
      sh.mode_word[2] = third.Apply(sh.mode_word[2]);
    }
  }
  State().operating_mode = mode == 3 ? kModeTap : kModePacketGenerator;
  sh.mode_class = mode == 0 ? 3 : mode == 3 ? 2 : column;

  // 3. Mode word, ports on again.
  const uint32_t mode_word = IsModel801() ? sh.mode_word[1] : sh.mode_word[0];
  const uint32_t enabled = sh.port_control | enable_bits;
  int32_t second[4] = {0x40000050, int32_t(mode_word), 0x400000D0, int32_t(enabled)};
  if (!ZT3_GenW(2, second)) return 0;
  sh.port_control = enabled;
  return 1;
}

}  // namespace zt

using namespace zt;

extern "C" {

ZYTARN_API int32_t ZyTarn301_SYS_Init(ZyTarn301_HostCallback callback, uint8_t mode) {
  LifecycleCall call;
  // Init ends every thread of the library and resets what they use: not
  // from one of them, nor from inside another connection export.
  if (!MayJoin()) {
    DebugLine() << "Init refused: called on a thread of the library or inside another connection call";
    return 0;
  }
  auto& c = Conn();
  std::lock_guard transition(c.transition);
  SetLibraryTerminated(false);
  // Outside `mutex`: these threads call the host, which may call us.
  ResetDownloads();
  StopConnection();
  StopPortServices();
  ResetCaptureState();
  std::lock_guard lock(c.mutex);
  auto& s = State();
  SetHostCallback(callback);
  s.init_mode = mode;
  for (int port = 0; port < 2; ++port) {
    SetRxStreamControl(port, 0x0F, 1);
    DebugLine() << "ZT3_ReplayPortClear in Init";
  }
  ResetHosts();
  SetPollSelector(255);
  ResetPortServices();
  ResetPortMedia();
  ResetDeviceData();
  ResetReceivePath();
  s.usb_controller_present = false;
  ClearDeviceTables();

  usb::SetDeviceType(4);
  if (usb::ConnectToDevice()) {
    s.usb_controller_present = true;
    SetMachineId(3);
    SetModuleName("ZyTarn-801");
    usb::TerminateProcess();
  }
  return 1;
}

ZYTARN_API int32_t ZyTarn301_SYS_DetectZyTarn301Device(char* buffer) {
  LifecycleCall call;
  auto& c = Conn();
  std::lock_guard lock(c.mutex);
  // What GetAdapterName reads, as this detection leaves it.
  struct PublishName {
    Connection& c;
    ~PublishName() {
      std::lock_guard names(c.names);
      c.selected_name.reset();
      if (c.adapter_found && c.adapter_index >= 0) c.selected_name = c.adapters[size_t(c.adapter_index)].name;
    }
  } publish{c};
  c.adapter_index = -1;
  c.adapter_found = false;
  c.oem_device = false;
  c.tester_mac.reset();
  State().operating_mode = kModePacketGenerator;

  std::vector<CaptureDevice> listed;
  if (!Adapters().ListCaptureDevices(listed, nullptr)) {
    DebugLine() << "Detect no device";
    return 0;
  }
  // The list's head gets the highest index.
  const int count = int(listed.size());
  c.adapters.assign(listed.size(), {});
  for (int pos = 0; pos < count; ++pos) {
    const int index = count - 1 - pos;
    CaptureDevice& d = c.adapters[size_t(index)];
    d.name = listed[size_t(pos)].name.empty() ? "No NIC name available" : listed[size_t(pos)].name;
    d.description =
        listed[size_t(pos)].description.empty() ? "No NIC description available" : listed[size_t(pos)].description;
    if (c.adapter_found) continue;
    for (const char* text : kTesterDescriptions) {
      if (d.description.find(text) != std::string::npos) {
        c.adapter_index = index;
        c.adapter_found = true;
        break;
      }
    }
  }

  std::vector<HostAdapter> hosts;
  if (!Adapters().ListHostAdapters(hosts, nullptr)) {
    DebugLine() << "\"GetAdaptersInfo\" failed";
    return 0;
  }
  for (const auto& host : hosts) {
    if (host.mac[0] != 0x02 || host.mac[1] != 0x5E || host.mac[2] != 0xC1) continue;
    for (int index = 0; index < count; ++index) {
      // Linux names a capture device after its interface.
      if (c.adapters[size_t(index)].name != host.name) continue;
      if (host.mac[3] == 0xFF) {
        if (c.adapter_found) continue;
        if (auto tester = ProbeOemTester(host.name, host.mac)) {
          SetMachineId(1);
          DebugLine() << "\"OEM Tarn\"";
          SetModuleName("ZyTarn-301C");
          c.adapter_index = index;
          c.adapter_found = true;
          c.oem_device = true;
          c.adapter_mac = host.mac;
          c.tester_mac = tester;
          break;
        }
        DebugLine() << "Detect OEM Tarn failed";
        continue;
      }
      // The adapter's MAC names the model; the description selects it.
      for (const auto& model : kModelsByMac) {
        if (host.mac[3] != model.fourth_byte) continue;
        SetMachineId(model.machine_id);
        SetModuleName(model.module);
        c.adapter_mac = host.mac;
      }
    }
  }

  if (!c.adapter_found) {
    DebugLine() << "Detect Failed";
    return 0;
  }
  const CaptureDevice& selected = c.adapters[size_t(c.adapter_index)];
  DebugLine() << "Adapter index: " << c.adapter_index;
  DebugLine() << "Adapter Name: " << selected.name;
  DebugLine() << "Adapter Desc: " << selected.description;
  DebugLine() << "Adapter MAC: " << MacText(c.adapter_mac);
  if (buffer) std::memcpy(buffer, Tarn_Module, std::strlen(Tarn_Module));
  return 1;
}

ZYTARN_API int32_t ZyTarn301_SYS_GetAdapterName(char* buffer) {
  auto& c = Conn();
  // Not `mutex`: a detection holds it for seconds.
  std::lock_guard names(c.names);
  if (!buffer || !c.selected_name) return 0;
  std::memcpy(buffer, c.selected_name->data(), c.selected_name->size());
  return 1;
}

ZYTARN_API int32_t ZyTarn301_SYS_ConnectToZyTarn301Device(void) {
  LifecycleCall call;
  auto& c = Conn();
  // Connect first ends the connection's threads: not on one of them, nor
  // inside another connection export.
  if (CurrentLibraryThread() == LibraryThread::Connection || t_lifecycle_depth > 1) {
    DebugLine() << "Connect refused: called on a thread of the connection or inside another connection call";
    return 0;
  }
  std::unique_lock transition(c.transition, std::defer_lock);
  if (CurrentLibraryThread() == LibraryThread::None) {
    transition.lock();
  } else if (!transition.try_lock()) {
    // Another thread is making or ending the connection, and may be
    // waiting for this one.
    DebugLine() << "Connect refused: a connection is being made or ended meanwhile";
    return 0;
  }
  {
    std::lock_guard lock(c.mutex);
    if (c.adapter_index < 0) return 0;
  }
  StopConnection();
  // Threads may start again, until a termination made meanwhile (which
  // Connect then sees among the ends).
  SetLibraryTerminated(false);
  const uint64_t ends_at_start = EndsSoFar();
  std::unique_lock lock(c.mutex);
  if (c.adapter_index < 0) return 0;
  auto& s = State();
  auto& transport = TheTransport();
  s.device_info_complete = false;
  transport.SetAdapterIndex(c.adapter_index);
  transport.SetDeviceConnected(true);
  transport.SetPeerMac(c.tester_mac);
  BuildReplyHandlerMap();

  std::string error;
  auto io = Adapters().Open(c.adapters[size_t(c.adapter_index)].name, PcapOptions{}, &error);
  if (!io) {
    DebugLine() << "Cannot open the tester adapter: " << error;
    return 0;
  }
  // Command frames from the library's event address are not the tester's.
  if (!io->SetFilter(kReceiveFilter)) DebugLine() << "Receive filter does not compile; receiving without it";
  ResetReceivePath();
  transport.Open(std::move(io), RouteReceivedFrame, OnReceiveError, ReplyOnlyCompletesItsCommand);
  c.replay_poll.Start(ReplayPoll);
  if (c.oem_device) c.adapter_watch.Start(AdapterWatch);

  RequestSystemId();
  RequestSystemId();
  if (!InitDeviceRegisters()) {
    // Without its set-up the tester's counter, link and version replies
    // would all be ignored: no half-made connection.
    DebugLine() << "Register set-up at connect failed";
    lock.unlock();
    StopConnection();
    transport.SetDeviceConnected(false);
    return 0;
  }
  BuildReplyHandlerMap();
  if (!ReadDeviceInformation()) {
    DebugLine() << "No USB controller for the ZyTarn-801";
    lock.unlock();
    StopConnection();
    return 0;
  }
  s.operating_mode = kModePacketGenerator;
  // The device information arrives through the receive path.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(1000));
  while (!s.device_info_complete && std::chrono::steady_clock::now() < deadline) PumpedSleep(ScaledMs(100));
  // Starting the poll may wait for its previous thread: not under `mutex`.
  lock.unlock();
  StartCounterPollUnlessEnded(ends_at_start);
  if (EndsSoFar() != ends_at_start) {
    // A host callback terminated the connection while it was made.
    DebugLine() << "Connect: terminated while connecting";
    StopConnection();
    return 0;
  }
  return 1;
}

ZYTARN_API int32_t ZyTarn301_SYS_ChangeToPGMode(void) {
  LifecycleCall call;
  std::lock_guard lock(Conn().mutex);
  State().operating_mode = kModePacketGenerator;
  return SetPortMode(0, 0) && SetPortMode(1, 0) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_SYS_ChangeToTAPMode(void) {
  LifecycleCall call;
  std::lock_guard lock(Conn().mutex);
  State().operating_mode = kModeTap;
  return SetPortMode(0, 3) && SetPortMode(1, 3) ? 1 : 0;
}

ZYTARN_API int32_t ZyTarn301_SYS_SetNICMode(int32_t port, int32_t) {
  if (port != 0 && port != 1) return 0;
  LifecycleCall call;
  if (State().operating_mode != kModePacketGenerator) ZyTarn301_SYS_ChangeToPGMode();
  std::lock_guard lock(Conn().mutex);
  auto& sh = Shadows();
  const uint32_t h = uint32_t(port) * kPortStride;
  using Mac = std::array<uint8_t, 6>;
  const Mac a{0, 0, 0, 0, 0, 0x01}, b{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, cc{0, 0, 0, 0, 0, 0xB1},
      d{0, 0, 0, 0, 0, 0xB0};
  auto high = [](const Mac& m) { return int32_t(LoadBE16(m.data())); };
  auto low = [](const Mac& m) { return int32_t(LoadBE32(m.data() + 2)); };

  std::vector<int32_t> pairs = {int32_t(0x41000010 + h), high(a), int32_t(0x41000014 + h), low(a),
                                int32_t(0x41000018 + h), high(b), int32_t(0x4100001C + h), low(b)};
  const uint32_t receive = (sh.receive_config[port] | 1u) & ~0x100u;
  sh.receive_config[port] = receive;
  sh.receive_config[1 - port] = sh.receive_config[1 - port] & ~0x101u;
  pairs.insert(pairs.end(), {int32_t(0x41000000 + h), int32_t(receive)});
  pairs.insert(pairs.end(), {int32_t(0x410000CC + h), 0x9D});
  sh.port_config[port] = sh.port_config[port] | 0x80u;
  const Mac* order[4] = {&a, &b, &cc, &d};
  if (port == 1) {
    order[0] = &cc, order[1] = &d, order[2] = &a, order[3] = &b;
  }
  for (int i = 0; i < 4; ++i)
    pairs.insert(pairs.end(), {int32_t(0x40000060 + 8 * i), high(*order[i]), int32_t(0x40000064 + 8 * i),
                               low(*order[i])});
  pairs.insert(pairs.end(), {int32_t(0x410000C0 + h), 0x01000000, 0x40000054, port == 0 ? 1 : 0x100});
  return ZT3_GenW(uint32_t(pairs.size() / 2), pairs.data());
}

ZYTARN_API int32_t ZyTarn301_SYS_TerminateProcess(void) {
  LifecycleCall call;
  auto& c = Conn();
  if (!MayJoin()) {
    // From a host callback or pump hook: this thread may be one of those
    // that end, or hold what they wait for. Everything is asked to end and
    // does once the calls it is in return; the next Init, Connect or
    // Terminate on a host thread joins it.
    //
    // `mutex` only if free: a Connect on a host thread holds it while its
    // commands wait for replies that this thread (the receive thread) may
    // be the one to route. Every request below keeps its own lock; the
    // Connect sees the end among the ends, its commands are abandoned, and
    // it fails within its own waits.
    std::unique_lock lock(c.mutex, std::try_to_lock);
    DebugLine() << "(API)(ZyTarn301_SYS_TerminateProcess)Set Capture Terminate";
    RequestConnectionEnd();
    return 1;
  }
  std::lock_guard transition(c.transition);
  // Nothing starts a thread from here until the next Init or Connect: what
  // a callback starts while the threads end is refused, or ended below.
  SetLibraryTerminated(true);
  // No `mutex` from here on: the threads joined call the host, which may
  // call us.
  StopDownloads();
  usb::StopDownloads();
  TheTransport().ResetReplyWait();
  StopCounterPoll();
  c.replay_poll.Stop();
  StopPortServices();
  DebugLine() << "(API)(ZyTarn301_SYS_TerminateProcess)Set Capture Terminate";
  StopCapturePaths();
  DelayOnNullWait(ScaledMs(100));
  StopConnection();
  // SFP settings that a host callback made while the threads ended.
  StopPortServices();
  return 1;
}

ZYTARN_API int32_t ZyTarn301_Has_PIC24(void) { return State().usb_controller_present ? 1 : 0; }

}  // extern "C"
