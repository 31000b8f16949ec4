// Host callbacks that call the library back on the library's own threads:
// the connection exports (Init, Detect, GetAdapterName, Connect, the modes,
// Terminate), register reads and the downloads and SFP settings that start
// threads of their own, from a callback on the receive thread, an SFP
// worker, the counter poll (its pump hook), a capture reply thread or the
// download thread, alone and while another thread terminates or connects.
// None may wait for the other for good, crash, or leave a thread running
// (or calling the host) once a termination on another thread has returned;
// a command made there works, and the next connection starts clean.
//
// A call that does not return within a generous bound is a deadlock: the
// test reports it and ends the program, since the threads involved can
// never be joined.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "ZyTarn301API.h"
#include "emulated_spi_flash.h"
#include "events.h"
#include "lifecycle.h"
#include "spi_bridge.h"
#include "fake_adapters.h"
#include "host_events.h"
#include "reply_wait.h"
#include "transport.h"

using namespace std::chrono_literals;
using testsupport::Bytes;
using testsupport::FakeAdapters;
using testsupport::FakePacketIo;
using testsupport::HostEvents;

namespace {

// Longer than any bounded wait of these calls at the tests' time scale.
constexpr auto kDeadlockBound = 10s;

enum class Call { AdapterName, PgMode, TapMode, NicMode, Read, OscValue, Detect, Connect, Init, Terminate, Download, Sfp };

const char* Name(Call call) {
  switch (call) {
    case Call::AdapterName: return "GetAdapterName";
    case Call::PgMode: return "ChangeToPGMode";
    case Call::TapMode: return "ChangeToTAPMode";
    case Call::NicMode: return "SetNICMode";
    case Call::Read: return "Read";
    case Call::OscValue: return "ReadOSCValue";
    case Call::Download: return "DownloadFPGA";
    case Call::Sfp: return "SetSFP";
    case Call::Detect: return "Detect";
    case Call::Connect: return "Connect";
    case Call::Init: return "Init";
    case Call::Terminate: return "Terminate";
  }
  return "?";
}

void HostCallback(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds);

// An FPGA image for the emulated flash: its data range starts behind the
// first 16 bytes 0xFF and runs to the file's end (eight pages).
std::string g_image_path;

int32_t Make(Call call) {
  switch (call) {
    case Call::AdapterName: {
      char name[64] = {};
      const int32_t result = ZyTarn301_SYS_GetAdapterName(name);
      return result && std::string(name) == "zt0" ? 1 : 0;
    }
    case Call::PgMode: return ZyTarn301_SYS_ChangeToPGMode();
    case Call::TapMode: return ZyTarn301_SYS_ChangeToTAPMode();
    case Call::NicMode: return ZyTarn301_SYS_SetNICMode(0, 0);
    case Call::Read: {
      int32_t id = 0;
      return ZT3_Read(0x40000000, &id) == 1 && uint32_t(id) == 0xDD300000u ? 1 : 0;
    }
    case Call::OscValue: return ZyTarn301_ReadOSCValue(0);
    case Call::Download: return ZyTarn301_SYS_DownloadFPGA(g_image_path.c_str(), 0);
    case Call::Sfp: return ZyTarn301_SetSFP(0, 2);
    case Call::Detect: {
      char module[32] = {};
      return ZyTarn301_SYS_DetectZyTarn301Device(module);
    }
    case Call::Connect: return ZyTarn301_SYS_ConnectToZyTarn301Device();
    case Call::Init: return ZyTarn301_SYS_Init(HostCallback, 3);
    case Call::Terminate: return ZyTarn301_SYS_TerminateProcess();
  }
  return -1;
}

// What the callback does once, on the thread that the trigger frame or
// notice reaches it on.
struct Plan {
  std::atomic<bool> armed{false};
  Call call = Call::AdapterName;
  // Set: the callback waits until the other thread has begun its call and
  // had time to get into it.
  std::atomic<bool> wait_for_other{false};
  std::atomic<bool> other_started{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> returned{false};
  std::atomic<int32_t> result{-1};
  std::atomic<bool> on_library_thread{false};
  // Set: the callback makes its call on every trigger until disarmed, a
  // little after the trigger, as a host that answers each notice does.
  std::atomic<bool> repeat{false};
};
Plan g_plan;
std::thread::id g_test_thread;

// Set once a termination on another thread has returned: no thread of the
// library is left to call the host.
std::atomic<bool> g_terminated{false};
std::atomic<int> g_calls_after_termination{0};

// The thread whose callbacks trigger the plan.
enum class Thread { Receive, SfpWorker, CounterPoll, CaptureReply, Download };
std::atomic<Thread> g_trigger_thread{Thread::Receive};

uint16_t EventTypeOf(const uint8_t* frame, int32_t length) {
  if (length < 16 || frame[12] != 0x04 || frame[13] != 0xFF) return 0;
  return uint16_t(frame[14] << 8 | frame[15]);
}

bool IsTrigger(const uint8_t* frame, int32_t length) {
  switch (g_trigger_thread.load()) {
    case Thread::Receive: return length >= 14 && frame[12] == 0x08 && frame[13] == 0x06;  // the foreign frame below
    case Thread::SfpWorker: return EventTypeOf(frame, length) == EventNotice;
    case Thread::CaptureReply: return EventTypeOf(frame, length) == EventCaptureFrame;
    case Thread::Download: return EventTypeOf(frame, length) == EventFpgaProgress;
    case Thread::CounterPoll: return false;  // its pump hook, below
  }
  return false;
}

void RunPlan() {
  if (!(g_plan.repeat ? g_plan.armed.load() : g_plan.armed.exchange(false))) return;
  const bool first = !g_plan.entered.exchange(true);
  if (first) g_plan.on_library_thread = std::this_thread::get_id() != g_test_thread;
  if (first && g_plan.wait_for_other) {
    const auto until = std::chrono::steady_clock::now() + kDeadlockBound;
    while (!g_plan.other_started && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);  // the other call is inside by now: joining, or waiting for replies
  }
  if (!first) std::this_thread::sleep_for(30ms);
  const int32_t result = Make(g_plan.call);
  if (first) {
    g_plan.result = result;
    g_plan.returned = true;
  }
}

// A host that calls the library on every link-status event, wherever it
// comes: how deep such callbacks run inside one another on one thread.
enum class OnLinkEvent { Nothing, Read, AskLinkStatus };
std::atomic<OnLinkEvent> g_on_link_event{OnLinkEvent::Nothing};
thread_local int t_link_callback_depth = 0;
std::atomic<int> g_deepest_link_callback{0};
// Far deeper than any bound the library may set; past it the callback stops
// calling, so that a library without a bound fails the test instead of
// running out of stack.
constexpr int kRunawayDepth = 64;

// How long calls took and how many failed, for one kind of caller.
struct CallRecord {
  std::atomic<int> started{0};
  std::atomic<int> calls{0};  // returned
  std::atomic<int> failed{0};
  std::atomic<int64_t> longest_us{0};
  void Clear() {
    started = 0;
    calls = 0;
    failed = 0;
    longest_us = 0;
  }
  // Times `call` (true: it succeeded).
  template <typename Call>
  bool Time(Call call) {
    ++started;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = call();
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    ++calls;
    if (!ok) ++failed;
    int64_t longest = longest_us.load();
    while (us > longest && !longest_us.compare_exchange_weak(longest, us)) {
    }
    return ok;
  }
};
// Callbacks' commands made inside at most eight others, which the library
// sends; deeper ones fail unsent, as they should, and are not counted.
CallRecord g_callback_calls;

bool ReadSystemId() {
  int32_t id = 0;
  return ZT3_Read(0x40000000, &id) == 1 && uint32_t(id) == 0xDD300000u;
}

// A callback that commands on the first link event and, nested, takes longer
// than that command's wait on the next.
std::atomic<bool> g_slow_nested_callback{false};
std::atomic<int> g_slow_calls{0};                        // link events seen
std::atomic<int> g_slow_commands{0}, g_slow_results{0};  // the commands made, and those that succeeded

// A host that reads a register on every foreign frame (an ARP frame from
// the network), wherever it comes.
std::atomic<bool> g_read_on_foreign{false};
// Calls of the host's threads, and when they started, for a test that
// tells those made after a stall.
CallRecord g_late_calls;
std::atomic<std::chrono::steady_clock::time_point> g_late_from{};

// Set while the read of the test below runs: those reads made meanwhile.
std::atomic<bool> g_in_held_read{false};
std::atomic<int> g_foreign_reads_in_held_read{0};

void ReadOnForeignFrame() {
  const int depth = ++t_link_callback_depth;
  const auto start = std::chrono::steady_clock::now();
  if (g_in_held_read) ++g_foreign_reads_in_held_read;
  if (depth <= zt::Transport::kMaxNestedCommands) {
    const bool ok = g_callback_calls.Time(ReadSystemId);
    if (start >= g_late_from.load()) g_late_calls.Time([ok] { return ok; });
  } else {
    ReadSystemId();
  }
  --t_link_callback_depth;
}

// A host whose callback reads a register on a frame of its own protocol;
// on the second such frame, which that read routes, a callback made inside
// it passes on frames from the network and takes longer than the read's
// wait before it returns.
std::atomic<bool> g_hold_past_wait{false};
std::atomic<int> g_held_read{-1};  // its result
std::shared_ptr<FakePacketIo::Shared> g_hold_link;
constexpr uint16_t kHostProtocol = 0x88B5;
Bytes HostProtocolFrame(uint8_t which) {
  return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 2, uint8_t(kHostProtocol >> 8), uint8_t(kHostProtocol),
          which, 0, 0, 0, 0, 0};
}
void OnHostProtocolFrame(uint8_t which);

// Set: the next foreign frame's callback takes this long, keeping the
// receive thread away from the frames that come meanwhile.
std::atomic<std::chrono::milliseconds> g_slow_foreign_callback{0ms};
std::atomic<bool> g_slow_foreign_entered{false};

// Set: every link event keeps the receive thread this long (busy, so that
// the scheduler's slack does not add to it).
std::atomic<std::chrono::microseconds> g_link_event_work{0us};

void OnLinkStatusEvent() {
  if (const auto work = g_link_event_work.load(); work > 0us) {
    const auto until = std::chrono::steady_clock::now() + work;
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  if (g_slow_nested_callback) {
    ++g_slow_calls;
    if (t_link_callback_depth == 0) {
      ++t_link_callback_depth;
      if (ZyTarn301_GetLinkStatus() == 1) ++g_slow_results;
      ++g_slow_commands;
      --t_link_callback_depth;
    } else {
      std::this_thread::sleep_for(80ms);  // longer than the command's wait
    }
    return;
  }
  const OnLinkEvent what = g_on_link_event.load();
  if (what == OnLinkEvent::Nothing) return;
  const int depth = ++t_link_callback_depth;
  int deepest = g_deepest_link_callback.load();
  while (depth > deepest && !g_deepest_link_callback.compare_exchange_weak(deepest, depth)) {
  }
  if (depth < kRunawayDepth) {
    auto command = [what] { return what == OnLinkEvent::Read ? ReadSystemId() : ZyTarn301_GetLinkStatus() == 1; };
    if (depth <= zt::Transport::kMaxNestedCommands) g_callback_calls.Time(command);
    else command();
  }
  --t_link_callback_depth;
}

void HostCallback(const uint8_t* frame, int32_t length, uint32_t seconds, uint32_t microseconds) {
  HostEvents::Record(frame, length, seconds, microseconds);
  if (g_terminated) ++g_calls_after_termination;
  if (EventTypeOf(frame, length) == EventLinkStatus) OnLinkStatusEvent();
  if (g_read_on_foreign && length >= 14 && frame[12] == 0x08 && frame[13] == 0x06) ReadOnForeignFrame();
  if (const auto slow = g_slow_foreign_callback.exchange(0ms); slow > 0ms) {
    g_slow_foreign_entered = true;
    std::this_thread::sleep_for(slow);
  }
  if (g_hold_past_wait && length >= 15 && (frame[12] << 8 | frame[13]) == kHostProtocol) OnHostProtocolFrame(frame[14]);
  if (IsTrigger(frame, length)) RunPlan();
}

// An ARP frame from the network: the receive thread hands it to the host.
const Bytes kForeign = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 1, 0x08, 0x06, 0, 1, 8, 0, 6, 4};
constexpr int kForeignBehind = 3;
constexpr auto kHeldWait = 50ms;  // the reply wait of the test below

void OnHostProtocolFrame(uint8_t which) {
  if (which == 1) {
    ++t_link_callback_depth;
    g_hold_link->Inject(HostProtocolFrame(2));  // ahead of the read's replies
    g_in_held_read = true;
    const bool ok = ReadSystemId();
    g_in_held_read = false;
    g_held_read = ok ? 1 : 0;
    --t_link_callback_depth;
  } else {
    for (int i = 0; i < kForeignBehind; ++i) g_hold_link->Inject(kForeign);
    std::this_thread::sleep_for(2 * kHeldWait);
  }
}

// Set: the next pump on the connecting thread, once the new connection
// receives, hands the receive thread a frame whose callback runs the plan,
// and waits (bounded) for that callback to return while the Connect is
// still inside, holding what it holds.
std::atomic<bool> g_trigger_while_connecting{false};
std::atomic<bool> g_returned_while_connecting{false};
std::atomic<std::thread::id> g_connecting_thread{};
std::shared_ptr<FakePacketIo::Shared> g_link;

void TriggerWhileConnecting() {
  if (std::this_thread::get_id() != g_connecting_thread.load() || !zt::TheTransport().is_open() ||
      !g_trigger_while_connecting.exchange(false))
    return;
  g_link->Inject(kForeign);
  const auto until = std::chrono::steady_clock::now() + kDeadlockBound / 2;
  while (!g_plan.returned && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  g_returned_while_connecting = g_plan.returned.load();
}

// The counter poll pumps between its commands.
void PumpHook() {
  if (g_terminated) ++g_calls_after_termination;
  if (g_trigger_thread == Thread::CounterPoll && zt::OnCounterPollThread()) RunPlan();
  TriggerWhileConnecting();
}

// Waits for `done` up to the bound; past it, the calls wait for each other.
template <typename Done>
void ExpectWithinBound(Done done, const std::string& what) {
  const auto until = std::chrono::steady_clock::now() + kDeadlockBound;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  if (!done()) {
    ADD_FAILURE() << what << ": no return within " << kDeadlockBound.count() << " s (deadlock)";
    std::fflush(nullptr);
    std::_Exit(1);
  }
}

class CallbackReentry : public ::testing::Test {
 protected:
  static constexpr std::array<uint8_t, 6> kOemMac{0x02, 0x5E, 0xC1, 0xFF, 0x03, 0x01};

  void SetUp() override {
    g_test_thread = std::this_thread::get_id();
    g_terminated = false;
    g_calls_after_termination = 0;
    g_plan.repeat = false;
    g_trigger_thread = Thread::Receive;
    flash_ = std::make_shared<zt::EmulatedSpiFlash>();
    zt::SetSpiBridgeForTesting(flash_);
    g_image_path = (std::filesystem::temp_directory_path() /
                    ("zt_reentry_" + std::to_string(::getpid()) + ".pof"))
                       .string();
    Bytes image = {'P', 'O', 'F'};
    image.insert(image.end(), 20, 0x11);
    image.insert(image.end(), 16, 0xFF);
    image.insert(image.end(), 2000, 0x22);
    std::ofstream(g_image_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ZyTarn301_SYS_SetPumpHook(PumpHook);
    link_ = std::make_shared<FakePacketIo::Shared>();
    link_->SetResponder(tester_.Responder());
    tester_.registers[0x40000000] = 0xDD300000;
    HostEvents::Clear();
    // A sanitizer's runtime starts its own thread with the first thread
    // made: it is there before the library's are counted.
    std::thread([] {}).join();
    at_start_ = testsupport::ThreadIds();
    auto adapters = std::make_unique<FakeAdapters>(std::vector<zt::CaptureDevice>{{"zt0", ""}},
                                                   std::vector<zt::HostAdapter>{{"zt0", kOemMac, true}}, link_);
    zt::SetAdapterDirectoryForTesting(std::move(adapters));
    ASSERT_EQ(ZyTarn301_SYS_Init(HostCallback, 3), 1);
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    testsupport::ExpectReplies();
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  }
  void TearDown() override {
    g_on_link_event = OnLinkEvent::Nothing;
    g_read_on_foreign = false;
    g_hold_past_wait = false;
    g_slow_foreign_callback = 0ms;
    g_slow_nested_callback = false;
    g_link_event_work = 0us;
    g_plan.armed = false;
    g_plan.repeat = false;
    ZyTarn301_SYS_TerminateProcess();
    ZyTarn301_SYS_SetPumpHook(nullptr);
    zt::SetSpiBridgeForTesting(nullptr);
    std::filesystem::remove(g_image_path);
    zt::SetAdapterDirectoryForTesting(nullptr);
    zt::SetHostCallback(nullptr);
    testsupport::ExpectReplies(false);
  }

  // Arms the callback and makes the library run it on `thread`.
  void Trigger(Call call, Thread thread, bool wait_for_other, bool repeat = false) {
    g_trigger_thread = thread;
    g_plan.repeat = repeat;
    g_plan.call = call;
    g_plan.wait_for_other = wait_for_other;
    g_plan.other_started = false;
    g_plan.entered = false;
    g_plan.returned = false;
    g_plan.result = -1;
    g_plan.armed = true;
    switch (thread) {
      case Thread::Receive: link_->Inject(kForeign); break;
      case Thread::SfpWorker: ASSERT_EQ(ZyTarn301_SetSFP(0, 2), 1); break;
      case Thread::CounterPoll: break;  // its next cycle pumps
      case Thread::CaptureReply: {
        // Forwarded at once: the port's reply thread hands the frame to the host.
        ASSERT_EQ(ZyTarn301_StartRxCaptureInstant_Forward(0, 1), 1);
        Bytes report = {0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0x11, 0, 0, 0, 0, 0,
                        0,    0,    0,    1,    0x50, 0,    0,    60,   0,    0,    0,    0, 0, 0, 0, 0,
                        0,    0,    0,    0};
        report.insert(report.end(), kForeign.begin(), kForeign.end());
        report.resize(36 + 60, 0);
        link_->Inject(report);
        break;
      }
      case Thread::Download: ASSERT_EQ(ZyTarn301_SYS_DownloadFPGA(g_image_path.c_str(), 0), 1); break;
    }
    ExpectWithinBound([] { return g_plan.entered.load(); }, "the callback");
    ASSERT_TRUE(g_plan.on_library_thread);
  }

  // Everything ends with a termination on this thread, a connection after
  // it works, and once it is terminated too no library thread is left.
  void ExpectCleanRestart() {
    g_plan.armed = false;
    g_terminated = false;
    EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
    EXPECT_EQ(testsupport::ThreadsBeyond(at_start_), std::set<int>{});
    char module[32] = {};
    ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
    testsupport::ExpectReplies();
    ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
    int32_t id = 0;
    EXPECT_EQ(ZT3_Read(0x40000000, &id), 1);
    EXPECT_EQ(uint32_t(id), 0xDD300000u);
    EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
    EXPECT_EQ(testsupport::ThreadsBeyond(at_start_), std::set<int>{});
  }

  std::shared_ptr<FakePacketIo::Shared> link_;
  testsupport::FakeTester tester_;
  std::shared_ptr<zt::EmulatedSpiFlash> flash_;
  std::set<int> at_start_;
};

// ---- A callback's call while another thread terminates or connects ----

struct RaceCase {
  Call in_callback;
  Call other;
  Thread thread = Thread::Receive;
  bool repeat = false;  // the callback calls again on each later trigger
};

class CallbackRace : public CallbackReentry, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(CallbackRace, NeitherWaitsForTheOtherForGood) {
  const RaceCase c = GetParam();
  Trigger(c.in_callback, c.thread, true, c.repeat);
  std::atomic<bool> other_returned{false};
  std::atomic<int32_t> other_result{-1};
  std::thread other([&] {
    g_plan.other_started = true;
    other_result = Make(c.other);
    if (c.other == Call::Terminate) g_terminated = true;
    other_returned = true;
  });
  ExpectWithinBound([&] { return other_returned.load() && g_plan.returned.load(); },
                    std::string(Name(c.in_callback)) + " in a callback on the receive thread and " + Name(c.other) +
                        " on another thread");
  other.join();

  if (c.other == Call::Terminate) {
    EXPECT_EQ(other_result, 1);
    // Terminate has returned: nothing of the library runs any more,
    // whatever the callback called or started meanwhile, nor calls the host.
    EXPECT_EQ(testsupport::ThreadsBeyond(at_start_), std::set<int>{});
    std::this_thread::sleep_for(150ms);  // longer than a download's or an SFP worker's steps
    EXPECT_EQ(g_calls_after_termination, 0) << "a thread of the library called the host after Terminate returned";
  }
  // Connect and Init remake the connection whose thread runs the callback:
  // there they are refused.
  if (c.in_callback == Call::Connect || c.in_callback == Call::Init) {
    EXPECT_EQ(g_plan.result, 0);
  }
  if (c.in_callback == Call::AdapterName) {
    EXPECT_EQ(g_plan.result, 1);
  }
  ExpectCleanRestart();
}

const char* Name(Thread thread) {
  switch (thread) {
    case Thread::Receive: return "TheReceiveThread";
    case Thread::SfpWorker: return "AnSfpWorker";
    case Thread::CounterPoll: return "TheCounterPoll";
    case Thread::CaptureReply: return "ACaptureReplyThread";
    case Thread::Download: return "TheDownloadThread";
  }
  return "?";
}

std::vector<RaceCase> RaceCases() {
  std::vector<RaceCase> cases;
  for (Call other : {Call::Terminate, Call::Connect})
    for (Call in_callback : {Call::AdapterName, Call::PgMode, Call::TapMode, Call::NicMode, Call::Detect,
                             Call::Connect, Call::Init, Call::Terminate})
      cases.push_back({in_callback, other});
  // What starts a thread, just after Terminate stopped its kind: a download
  // from the receive thread (which Terminate joins last), SFP settings made
  // from every SFP worker's notices while Terminate stops the workers.
  cases.push_back({Call::Download, Call::Terminate});
  cases.push_back({Call::Sfp, Call::Terminate, Thread::SfpWorker, true});
  // Callbacks on the other threads of the library.
  for (Thread thread : {Thread::CounterPoll, Thread::CaptureReply, Thread::Download})
    for (Call in_callback : {Call::AdapterName, Call::PgMode, Call::Connect, Call::Terminate})
      cases.push_back({in_callback, Call::Terminate, thread});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, CallbackRace, ::testing::ValuesIn(RaceCases()),
                         [](const ::testing::TestParamInfo<RaceCase>& info) {
                           return std::string(Name(info.param.in_callback)) + "On" + Name(info.param.thread) +
                                  "WhileOtherThread" + Name(info.param.other);
                         });

// ---- A callback's call alone ----

constexpr int32_t kAnyResult = -2;

struct AloneCase {
  Call call;
  Thread thread;
  int32_t result;  // what the call returns there
};

class CallbackAlone : public CallbackReentry, public ::testing::WithParamInterface<AloneCase> {};

TEST_P(CallbackAlone, ReturnsAndLeavesTheLibraryUsable) {
  const AloneCase c = GetParam();
  Trigger(c.call, c.thread, false);
  ExpectWithinBound([] { return g_plan.returned.load(); }, std::string(Name(c.call)) + " in a callback");
  if (c.result != kAnyResult) {
    EXPECT_EQ(g_plan.result, c.result);
  }
  int32_t id = 0;
  if (c.call == Call::Terminate) {
    // The connection ends once the callback has returned: its receive
    // thread stops, and no command is answered any more.
    ExpectWithinBound(
        [&] {
          testsupport::ExpectReplies(false);
          return ZT3_Read(0x40000000, &id) == 0;
        },
        "the end of the connection terminated from a callback");
  } else {
    // Refused or done, the connection goes on.
    EXPECT_EQ(ZT3_Read(0x40000000, &id), 1);
  }
  ExpectCleanRestart();
}

INSTANTIATE_TEST_SUITE_P(
    , CallbackAlone,
    // Terminate ends the connection once the callback returns. Connect
    // ends the connection's threads first: refused on one of them (the
    // receive thread, the counter poll), made on any other (an SFP worker,
    // a capture reply thread, the download thread). Init ends every thread
    // of the library: refused on all of them. Commands work on every thread:
    // on the receive thread, the thread that routes their replies, they read
    // and route what arrives meanwhile themselves (a measured value's
    // decoder writes to the tester there too).
    ::testing::Values(AloneCase{Call::Terminate, Thread::Receive, 1}, AloneCase{Call::Terminate, Thread::SfpWorker, 1},
                      AloneCase{Call::Connect, Thread::Receive, 0}, AloneCase{Call::Connect, Thread::SfpWorker, 1},
                      AloneCase{Call::Init, Thread::Receive, 0}, AloneCase{Call::Init, Thread::SfpWorker, 0},
                      AloneCase{Call::PgMode, Thread::Receive, 1}, AloneCase{Call::TapMode, Thread::Receive, 1},
                      AloneCase{Call::NicMode, Thread::Receive, 1}, AloneCase{Call::Read, Thread::Receive, 1},
                      AloneCase{Call::OscValue, Thread::Receive, 1}, AloneCase{Call::PgMode, Thread::SfpWorker, 1},
                      AloneCase{Call::AdapterName, Thread::SfpWorker, 1},
                      AloneCase{Call::Terminate, Thread::CounterPoll, 1}, AloneCase{Call::Connect, Thread::CounterPoll, 0},
                      AloneCase{Call::AdapterName, Thread::CounterPoll, 1}, AloneCase{Call::PgMode, Thread::CounterPoll, 1},
                      AloneCase{Call::Read, Thread::CounterPoll, 1},
                      AloneCase{Call::Terminate, Thread::CaptureReply, 1}, AloneCase{Call::Connect, Thread::CaptureReply, 1},
                      AloneCase{Call::AdapterName, Thread::CaptureReply, 1}, AloneCase{Call::PgMode, Thread::CaptureReply, 1},
                      AloneCase{Call::Terminate, Thread::Download, 1}, AloneCase{Call::Connect, Thread::Download, 1},
                      AloneCase{Call::AdapterName, Thread::Download, 1}, AloneCase{Call::PgMode, Thread::Download, 1},
                      AloneCase{Call::Read, Thread::Download, 1}),
    [](const ::testing::TestParamInfo<AloneCase>& info) {
      return std::string(Name(info.param.call)) + "On" + Name(info.param.thread);
    });

// A host callback that makes a command on every link-status event while
// two host threads ask for the link status in a loop: each command the
// callback makes on the receive thread routes the replies that come while it
// waits, and with them the next link events, whose callbacks make commands
// again. However deep that would go, the callbacks nest only a few levels,
// every host call returns, and the library is usable after.
TEST_F(CallbackReentry, CommandsMadeOnEveryLinkEventNestOnlyAFewLevels) {
  for (OnLinkEvent what : {OnLinkEvent::Read, OnLinkEvent::AskLinkStatus}) {
    SCOPED_TRACE(what == OnLinkEvent::Read ? "ZT3_Read" : "ZyTarn301_GetLinkStatus");
    g_deepest_link_callback = 0;
    g_on_link_event = what;
    std::atomic<int> done{0};
    std::vector<std::thread> pollers;
    for (int t = 0; t < 2; ++t)
      pollers.emplace_back([&done] {
        for (int i = 0; i < 300 && g_deepest_link_callback < kRunawayDepth; ++i) ZyTarn301_GetLinkStatus();
        ++done;
      });
    ExpectWithinBound([&done] { return done.load() == 2; }, "the link status polls");
    for (auto& poller : pollers) poller.join();
    g_on_link_event = OnLinkEvent::Nothing;
    EXPECT_GT(g_deepest_link_callback.load(), 0) << "no link event reached the host";
    EXPECT_LE(g_deepest_link_callback.load(), 16) << "callbacks ran inside one another without a bound";
    int32_t id = 0;
    EXPECT_EQ(ZT3_Read(0x40000000, &id), 1);
  }
  ExpectCleanRestart();
}

// Host threads poll while a callback makes a command on every link event:
// the tester answers every command at once, so every call made inside at
// most eight others gets its reply, and returns within its wait and a
// little more, the host's as well as the callback's, however the threads
// take turns.
struct PollCase {
  const char* name;
  OnLinkEvent on_link_event;
  bool host_reads;  // one of the two host threads reads a register instead
};

class CallbackCommandTimes : public CallbackReentry, public ::testing::WithParamInterface<PollCase> {};

TEST_P(CallbackCommandTimes, EveryCallReturnsWithinItsWaitAndGetsItsReply) {
  const PollCase c = GetParam();
  // The library's own wait, lengthened only as far as a loaded machine
  // needs to run the tester's answer.
  constexpr auto kWait = 50ms;
  // Its wait, and room for what a loaded machine adds to the few
  // milliseconds of turns that a call may take beside it.
  constexpr auto kBound = kWait + 100ms;
  // Every thread on one core, the receive thread of a new connection too:
  // the threads take turns there as on a loaded machine, whatever the load
  // of this one.
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct Restore {
    cpu_set_t* all;
    ~Restore() { sched_setaffinity(0, sizeof *all, all); }
  } restore{&all};
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  char module[32] = {};
  ASSERT_EQ(ZyTarn301_SYS_DetectZyTarn301Device(module), 1);
  testsupport::ExpectReplies();
  ASSERT_EQ(ZyTarn301_SYS_ConnectToZyTarn301Device(), 1);
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  g_callback_calls.Clear();
  g_deepest_link_callback = 0;
  CallRecord host_calls;
  g_on_link_event = c.on_link_event;
  // Longer than the bound: a call that waits for good shows.
  const auto until = std::chrono::steady_clock::now() + 4 * kBound;
  std::atomic<int> done{0};
  std::vector<std::thread> pollers;
  constexpr int kThreads = 2;
  for (int t = 0; t < kThreads; ++t)
    pollers.emplace_back([&, t] {
      while (std::chrono::steady_clock::now() < until)
        host_calls.Time([&] { return c.host_reads && t >= 1 ? ReadSystemId() : ZyTarn301_GetLinkStatus() == 1; });
      ++done;
    });
  ExpectWithinBound([&done] { return done.load() == kThreads; }, "the host threads' polls");
  for (auto& poller : pollers) poller.join();
  g_on_link_event = OnLinkEvent::Nothing;
  // The callbacks' calls still under way return too (the receive thread
  // routes on).
  ExpectWithinBound([] { return g_callback_calls.calls.load() == g_callback_calls.started.load(); },
                    "the callbacks' calls");
  std::printf("host %d calls, %d failed, longest %lld us; callbacks %d calls, %d failed, longest %lld us, %d deep\n",
              host_calls.calls.load(), host_calls.failed.load(), (long long)host_calls.longest_us.load(),
              g_callback_calls.calls.load(), g_callback_calls.failed.load(),
              (long long)g_callback_calls.longest_us.load(), g_deepest_link_callback.load());
  EXPECT_GT(g_callback_calls.calls.load(), 0) << "no link event reached the host";
  EXPECT_EQ(host_calls.failed.load(), 0) << "host calls failed whose replies came at once";
  EXPECT_EQ(g_callback_calls.failed.load(), 0) << "callbacks' calls failed whose replies came at once";
  EXPECT_LT(host_calls.longest_us.load(), std::chrono::microseconds(kBound).count());
  EXPECT_LT(g_callback_calls.longest_us.load(), std::chrono::microseconds(kBound).count());
  ExpectCleanRestart();
}

INSTANTIATE_TEST_SUITE_P(, CallbackCommandTimes,
                         ::testing::Values(PollCase{"ReadOnLinkEvents", OnLinkEvent::Read, false},
                                           PollCase{"AskLinkStatusOnLinkEvents", OnLinkEvent::AskLinkStatus, false},
                                           PollCase{"ReadOnLinkEventsWhileAHostReads", OnLinkEvent::Read, true}),
                         [](const ::testing::TestParamInfo<PollCase>& info) { return std::string(info.param.name); });

// A callback's command whose replies came at once, while a callback made
// inside it (on the next link event) keeps the receive thread past the
// command's wait: the replies are there to be read when it looks again, so
// it gets them. A host thread's read and the link status it asks for are
// answered at once too, however long the callback takes.
TEST_F(CallbackReentry, ACallbackCommandWhoseRepliesCameSucceedsAfterANestedCallbackOutlastsItsWait) {
  constexpr auto kWait = 50ms;
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  g_slow_results = 0;
  g_slow_commands = 0;
  g_slow_calls = 0;
  g_slow_nested_callback = true;
  // Each host request raises a link event: the callback asks the link
  // status again; the link event of that answer finds the callback nested,
  // and there it takes longer than the wait before it returns.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ZyTarn301_GetLinkStatus(), 1);
    ExpectWithinBound([i] { return g_slow_commands.load() == i + 1; }, "the callbacks");
  }
  g_slow_nested_callback = false;
  EXPECT_EQ(g_slow_calls.load(), 10);
  EXPECT_EQ(g_slow_results.load(), 5) << "callbacks' commands failed whose replies had come at once";
  ExpectCleanRestart();
}

// A callback's read whose replies come within its wait while a callback
// made inside it keeps the receive thread past that wait; frames from the
// network came before the replies, and the host reads on each. The read
// gets its replies, and runs none of those frames' callbacks: they come
// once it has returned.
TEST_F(CallbackReentry, ACallbackCommandPastItsWaitLeavesTheFramesQueuedAheadOfItsRepliesToTheReceiveThread) {
  link_->SetResponder([this](const Bytes& sent) {
    auto answers = tester_.Responder()(sent);
    for (auto& answer : answers) {
      answer.delay = 20ms;  // behind the frames the callback inside passes on
      answer.in_order = true;
    }
    return answers;
  });
  zt::TheTransport().SetReplyWaitForTesting(kHeldWait);
  g_callback_calls.Clear();
  g_foreign_reads_in_held_read = 0;
  g_held_read = -1;
  g_hold_link = link_;
  g_read_on_foreign = true;
  g_hold_past_wait = true;
  link_->Inject(HostProtocolFrame(1));
  ExpectWithinBound([] { return g_held_read.load() != -1 && g_callback_calls.calls.load() == kForeignBehind; },
                    "the callbacks");
  g_hold_past_wait = false;
  g_read_on_foreign = false;
  EXPECT_EQ(g_held_read.load(), 1) << "its replies came within its wait";
  EXPECT_EQ(g_foreign_reads_in_held_read.load(), 0) << "frames' callbacks ran inside a command whose wait was over";
  EXPECT_EQ(g_callback_calls.failed.load(), 0);
  link_->SetResponder(tester_.Responder());
  ExpectCleanRestart();
}

// A callback's read on a frame from the network: its reply comes at once,
// but the tester answers the fence behind it past the read's wait (it took
// that fence late). The reply came within the wait, so the read gets it.
TEST_F(CallbackReentry, ACallbackReadWhoseFenceIsAnsweredPastItsWaitGetsItsReply) {
  static constexpr auto kWait = 10ms;
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  auto state = std::make_shared<std::atomic<int>>(0);  // 1: the read went out; 2: the fence behind it too
  link_->SetResponder([this, state](const Bytes& sent) {
    auto answers = tester_.Responder()(sent);
    const bool read = sent.size() >= 24 && sent[14] == 0 && sent[15] == 1 && testsupport::Be32(sent, 16) == 0xC0000000u;
    const bool fence = sent.size() >= 24 && sent[14] == 0 && sent[15] == zt::Transport::kFencePairs &&
                       testsupport::Be32(sent, 16) == (zt::Transport::kFenceRegister | 0x80000000u);
    if (*state == 0 && read) {
      *state = 1;
    } else if (*state == 1 && fence) {
      *state = 2;
      for (auto& answer : answers) answer.delay = kWait + 4ms;
    }
    for (auto& answer : answers) answer.in_order = true;
    return answers;
  });
  g_callback_calls.Clear();
  g_read_on_foreign = true;
  link_->Inject(kForeign);
  ExpectWithinBound([] { return g_callback_calls.calls.load() == 1; }, "the callback's read");
  g_read_on_foreign = false;
  EXPECT_EQ(state->load(), 2);
  EXPECT_EQ(g_callback_calls.failed.load(), 0) << "its reply came within its wait";
  link_->SetResponder(tester_.Responder());
  ExpectCleanRestart();
}

// Host threads read a register and ask for the link status while a host
// callback keeps the receive thread away for longer than their wait: the
// tester answers at once, and both calls get their replies once that
// thread routes them, soon after the callback returns.
TEST_F(CallbackReentry, HostCallsWhoseRepliesCameSucceedWhileACallbackKeepsTheReceiveThreadPastTheirWait) {
  constexpr auto kWait = 50ms;
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  g_slow_foreign_entered = false;
  g_slow_foreign_callback = kWait * 3 / 2;
  link_->Inject(kForeign);
  ExpectWithinBound([] { return g_slow_foreign_entered.load(); }, "the callback");
  std::atomic<int> read{-1}, link_status{-1};
  std::thread reader([&read] { read = ReadSystemId() ? 1 : 0; });
  std::thread asker([&link_status] { link_status = ZyTarn301_GetLinkStatus(); });
  reader.join();
  asker.join();
  EXPECT_EQ(read.load(), 1) << "its replies came at once";
  EXPECT_EQ(link_status.load(), 1) << "its replies came at once";
  ExpectCleanRestart();
}

// The tester held the replies of many commands and sends them at once;
// each raises a link event that keeps the receive thread a while, so that
// working through them takes several waits. A host read made just then is
// answered at once, behind them: it waits while they are worked through,
// and gets its reply.
TEST_F(CallbackReentry, AHostCallWhoseReplyCameBehindABacklogWaitsWhileTheBacklogIsWorkedThrough) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWait = 10ms;
  // No more than a tester that answers nothing is sent.
  constexpr int kHeld = 20;
  static_assert(kHeld <= int(zt::Transport::kMostUnanswered));
  constexpr auto kWork = 2400us;  // kHeld of them: nearly five waits
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  const auto release = Clock::now() + 60ms;
  link_->SetResponder([this, release](const Bytes& sent) {
    auto answers = tester_.Responder()(sent);
    if (const auto now = Clock::now(); now < release)
      for (auto& answer : answers) {
        answer.delay = std::chrono::ceil<std::chrono::microseconds>(release - now);
        answer.in_order = true;
      }
    return answers;
  });
  g_link_event_work = kWork;
  zt::CommandBuffer request;
  const size_t length = zt::BuildSeqRead(request, 1, 0x400000D4);
  for (int i = 0; i < kHeld; ++i) ASSERT_TRUE(zt::TheTransport().SendCommandNoWait(request.data(), length));
  std::this_thread::sleep_until(release + 1ms);
  const auto start = Clock::now();
  EXPECT_TRUE(ReadSystemId()) << "its reply came at once, behind the held ones";
  std::printf("read after the backlog: %lld us\n",
              (long long)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  g_link_event_work = 0us;
  link_->SetResponder(tester_.Responder());
  ExpectCleanRestart();
}

// The tester stalls for 0.3 s, then sends every reply it held; meanwhile
// foreign frames keep coming, the host callback reads a register on each,
// and two host threads read and ask for the link status. Calls made during
// the stall fail (their replies come too late) but none takes a wrong
// value; a host call returns within its wait and a little more, whatever
// the callbacks do, and a callback's read within its wait and those of the
// reads made inside it (on the frames that came meanwhile, a few ms apart,
// which it routes), which run beside it; every call made once the held
// replies are in gets its reply.
TEST_F(CallbackReentry, CallbackReadsDuringAStallReturnWithinTheirWaits) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kWait = 50ms;
  constexpr auto kHostBound = kWait + 100ms;
  constexpr auto kCallbackBound = 2 * kWait + 100ms;
  const auto stall_from = Clock::now() + 150ms, stall_to = stall_from + 300ms;
  link_->SetResponder([this, stall_from, stall_to](const Bytes& sent) {
    auto answers = tester_.Responder()(sent);
    const auto now = Clock::now();
    if (now >= stall_from && now < stall_to)
      for (auto& answer : answers) {
        answer.delay = std::chrono::ceil<std::chrono::microseconds>(stall_to - now);
        answer.in_order = true;
      }
    return answers;
  });
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  g_callback_calls.Clear();
  g_late_calls.Clear();
  // Made once the held replies are in, and a wait after.
  g_late_from = stall_to + 2 * kWait;
  CallRecord host_calls;
  g_read_on_foreign = true;
  const auto until = stall_to + 300ms;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (Clock::now() < until) {
      link_->Inject(kForeign);
      std::this_thread::sleep_for(2ms);
    }
    ++done;
  });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      while (Clock::now() < until) {
        const auto start = Clock::now();
        const bool ok = host_calls.Time([t] { return t == 0 ? ReadSystemId() : ZyTarn301_GetLinkStatus() == 1; });
        if (start >= g_late_from.load()) g_late_calls.Time([ok] { return ok; });
      }
      ++done;
    });
  ExpectWithinBound([&done] { return done.load() == 3; }, "the host threads' calls");
  for (auto& thread : threads) thread.join();
  g_read_on_foreign = false;
  ExpectWithinBound([] { return g_callback_calls.calls.load() == g_callback_calls.started.load(); },
                    "the callbacks' calls");
  std::printf("host %d calls, %d failed, longest %lld us; callbacks %d calls, %d failed, longest %lld us; after the "
              "stall %d calls, %d failed\n",
              host_calls.calls.load(), host_calls.failed.load(), (long long)host_calls.longest_us.load(),
              g_callback_calls.calls.load(), g_callback_calls.failed.load(),
              (long long)g_callback_calls.longest_us.load(), g_late_calls.calls.load(), g_late_calls.failed.load());
  EXPECT_GT(g_late_calls.calls.load(), 0);
  EXPECT_EQ(g_late_calls.failed.load(), 0) << "calls made after the stall failed whose replies came at once";
  EXPECT_LT(host_calls.longest_us.load(), std::chrono::microseconds(kHostBound).count());
  EXPECT_LT(g_callback_calls.longest_us.load(), std::chrono::microseconds(kCallbackBound).count());
  ExpectCleanRestart();
}

// A host thread connects again; while its Connect sets the new connection
// up, a callback on that connection's receive thread terminates it. The
// callback returns at once, not once the Connect is done (whose commands
// wait for replies that only that thread routes), the Connect fails
// within its own waits, and the library connects again after.
TEST_F(CallbackReentry, TerminateInACallbackOfAConnectionBeingMadeReturnsAtOnce) {
  EXPECT_EQ(ZyTarn301_SYS_TerminateProcess(), 1);
  g_link = link_;
  g_returned_while_connecting = false;
  g_trigger_thread = Thread::Receive;
  g_plan.call = Call::Terminate;
  g_plan.wait_for_other = false;
  g_plan.entered = false;
  g_plan.returned = false;
  g_plan.result = -1;
  g_plan.armed = true;
  g_trigger_while_connecting = true;
  std::atomic<bool> connect_returned{false};
  std::atomic<int32_t> connect_result{-1};
  std::thread connecting([&] {
    g_connecting_thread = std::this_thread::get_id();
    testsupport::ExpectReplies();
    connect_result = ZyTarn301_SYS_ConnectToZyTarn301Device();
    connect_returned = true;
  });
  ExpectWithinBound([&] { return connect_returned.load() && g_plan.returned.load(); },
                    "Terminate in a callback on the receive thread of a connection being made, and the Connect");
  connecting.join();
  g_trigger_while_connecting = false;
  g_connecting_thread = std::thread::id{};
  g_link.reset();
  EXPECT_TRUE(g_plan.on_library_thread);
  EXPECT_TRUE(g_returned_while_connecting) << "the callback's Terminate waited for the Connect in progress";
  EXPECT_EQ(g_plan.result, 1);
  // Terminated while it was made: no connection.
  EXPECT_EQ(connect_result, 0);
  ExpectCleanRestart();
}

// The measured value's decoder on the receive thread writes the
// measurement control back to the tester while the host's request waits
// for the fence behind it: both are answered.
TEST_F(CallbackReentry, AMeasuredValueRequestIsAnsweredWhileItsDecoderWrites) {
  HostEvents::Clear();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ZyTarn301_ReadOSCValue(0), 1);
    EXPECT_EQ(ZyTarn301_ReadOSCValue(1), 1);
  }
  EXPECT_EQ(HostEvents::OfType(EventMeasuredValue).size(), 10u);
  ExpectCleanRestart();
}

}  // namespace
