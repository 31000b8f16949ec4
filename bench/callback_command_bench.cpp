// How long commands take when host callbacks command too: two host threads
// ask for the link status in a loop (every answer raises a link event on
// the receive thread) while the host callback does nothing, reads a
// register, or asks for the link status again on every link event. The
// tester is the in-memory one of the unit tests, answering every command at
// once, so that what is timed is the library's own: its command turns, its
// routing on the receive thread and its wake-ups. The library waits its own
// 10 ms for each reply.
//
// Each row reports the p50, p99 and the longest time of a host call and of
// a callback's command (made inside at most eight others; deeper ones fail
// unsent, as they should, and are not counted), in microseconds, with the
// calls and failures of each. Pin the run to fixed cores
// (taskset -c 3 callback_command_bench) to see the threads take turns on
// one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "adapter_directory.h"
#include "events.h"
#include "fake_adapters.h"
#include "fake_packet_io.h"
#include "fake_tester.h"
#include "transport.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class OnLinkEvent { Nothing, Read, AskLinkStatus };
std::atomic<OnLinkEvent> g_on_link_event{OnLinkEvent::Nothing};
thread_local int t_depth = 0;

// Call times in microseconds, and failures, of one kind of caller.
class Times {
 public:
  void Add(double us, bool ok) {
    std::lock_guard lock(mutex_);
    us_.push_back(us);
    if (!ok) ++failed_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    us_.clear();
    failed_ = 0;
  }
  void Report(benchmark::State& state, const std::string& who) {
    std::lock_guard lock(mutex_);
    std::sort(us_.begin(), us_.end());
    auto at = [&](double q) { return us_.empty() ? 0.0 : us_[std::min(us_.size() - 1, size_t(q * double(us_.size())))]; };
    state.counters[who + "_p50_us"] = at(0.50);
    state.counters[who + "_p99_us"] = at(0.99);
    state.counters[who + "_max_us"] = us_.empty() ? 0.0 : us_.back();
    state.counters[who + "_calls"] = double(us_.size());
    state.counters[who + "_failed"] = double(failed_);
  }

 private:
  std::mutex mutex_;
  std::vector<double> us_;
  int failed_ = 0;
};
Times g_host, g_callback;

template <typename Call>
bool Timed(Times& times, Call call) {
  const auto start = Clock::now();
  const bool ok = call();
  times.Add(std::chrono::duration<double, std::micro>(Clock::now() - start).count(), ok);
  return ok;
}

bool ReadSystemId() {
  int32_t id = 0;
  return ZT3_Read(0x40000000, &id) == 1 && uint32_t(id) == 0xDD300000u;
}

void HostCallback(const uint8_t* frame, int32_t length, uint32_t, uint32_t) {
  if (length < 16 || frame[12] != 0x04 || frame[13] != 0xFF || uint16_t(frame[14] << 8 | frame[15]) != EventLinkStatus)
    return;
  const OnLinkEvent what = g_on_link_event.load();
  if (what == OnLinkEvent::Nothing) return;
  ++t_depth;
  auto command = [what] { return what == OnLinkEvent::Read ? ReadSystemId() : ZyTarn301_GetLinkStatus() == 1; };
  if (t_depth <= zt::Transport::kMaxNestedCommands) Timed(g_callback, command);
  else command();
  --t_depth;
}

// The library connected to an in-memory tester, once for the program.
class Connection {
 public:
  static bool Ensure() {
    static Connection connection;
    return connection.ok_;
  }

 private:
  Connection() {
    link_ = std::make_shared<testsupport::FakePacketIo::Shared>();
    link_->SetResponder(tester_.Responder());
    tester_.registers[0x40000000] = 0xDD300000;
    constexpr std::array<uint8_t, 6> kOemMac{0x02, 0x5E, 0xC1, 0xFF, 0x03, 0x01};
    zt::SetAdapterDirectoryForTesting(std::make_unique<testsupport::FakeAdapters>(
        std::vector<zt::CaptureDevice>{{"zt0", ""}}, std::vector<zt::HostAdapter>{{"zt0", kOemMac, true}}, link_));
    char module[32] = {};
    ok_ = ZyTarn301_SYS_Init(HostCallback, 3) == 1 && ZyTarn301_SYS_DetectZyTarn301Device(module) == 1 &&
          ZyTarn301_SYS_ConnectToZyTarn301Device() == 1;
  }
  std::shared_ptr<testsupport::FakePacketIo::Shared> link_;
  testsupport::FakeTester tester_;
  bool ok_ = false;
};

// One iteration: two host threads poll for 300 ms.
void BM_HostPollsWithCallbacks(benchmark::State& state) {
  if (!Connection::Ensure()) {
    state.SkipWithError("no connection to the in-memory tester");
    return;
  }
  zt::TheTransport().SetReplyWaitForTesting(zt::Transport::DefaultReplyWait());
  g_host.Clear();
  g_callback.Clear();
  for (auto _ : state) {
    g_on_link_event = OnLinkEvent(state.range(0));
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    std::vector<std::thread> pollers;
    for (int t = 0; t < 2; ++t)
      pollers.emplace_back([until] {
        while (Clock::now() < until) Timed(g_host, [] { return ZyTarn301_GetLinkStatus() == 1; });
      });
    for (auto& poller : pollers) poller.join();
    g_on_link_event = OnLinkEvent::Nothing;
    // The callbacks' commands still under way end within their waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  g_host.Report(state, "host");
  if (state.range(0) != int(OnLinkEvent::Nothing)) g_callback.Report(state, "callback");
}

BENCHMARK(BM_HostPollsWithCallbacks)
    ->ArgName("on_link_event")  // 0 nothing, 1 a register read, 2 a link status request
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The library's fixed waits at connection (seconds) are not what is measured.
  setenv("ZYTARN_TIME_SCALE", "0.02", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ZyTarn301_SYS_TerminateProcess();
  return 0;
}
