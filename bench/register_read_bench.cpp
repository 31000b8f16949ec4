// Register reads through the tester library against the tester emulator,
// beside a raw AF_PACKET client that sends the same command frame to the
// same emulator and blocks for its reply. Both run over one veth pair in a
// private network namespace (needs root).
//
// The emulator runs in a child process, so that this process's CPU time is
// the client's alone: the caller's thread and every thread of the library.
// Pin the run to fixed cores (taskset -c 2,3 register_read_bench); the
// emulator inherits them. The closing lines compare the two clients:
// reads/s (target >= 0.95 of the raw client's) and CPU time per read
// (target <= 1.3 times the raw client's). With --benchmark_repetitions=N
// (and --benchmark_enable_random_interleaving=true on a noisy host) the
// comparison uses each client's median. A third row times the library's
// adapter alone (the same send and reply wait without the command
// transport), which tells on which side of it a gap lies.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ZyTarn301API.h"
#include "command_frame.h"
#include "emulated_tester.h"
#include "median_reporter.h"
#include "packet_io.h"
#include "transport.h"

namespace {

constexpr uint32_t kRegister = 0x40000000;
std::string g_host_if;
pid_t g_emulator_pid = -1;

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU time of this process (all threads) and of the emulator's, from the
// start of a benchmark's timed loop to its end.
class CpuMeter {
 public:
  CpuMeter() {
    if (clock_getcpuclockid(g_emulator_pid, &emulator_clock_) != 0) emulator_clock_ = -1;
    own_ = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    emulator_ = emulator_clock_ != -1 ? CpuSeconds(emulator_clock_) : 0;
  }
  void Report(benchmark::State& state) const {
    const double own = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - own_;
    state.counters["cpu_us"] = benchmark::Counter(own * 1e6, benchmark::Counter::kAvgIterations);
    if (emulator_clock_ != -1) {
      const double emulator = CpuSeconds(emulator_clock_) - emulator_;
      state.counters["emu_cpu_us"] = benchmark::Counter(emulator * 1e6, benchmark::Counter::kAvgIterations);
    }
  }

 private:
  clockid_t emulator_clock_ = -1;
  double own_ = 0, emulator_ = 0;
};

bool OpenLibrary(std::string* error) { return testsupport::OpenLibraryTransport(g_host_if, error); }
void CloseLibrary() { testsupport::CloseLibraryTransport(); }

void BM_LibraryRegisterRead(benchmark::State& state) {
  std::string error;
  if (!OpenLibrary(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  int64_t failed = 0;
  CpuMeter cpu;
  for (auto _ : state) {
    int32_t value;
    if (!ZT3_Read(kRegister, &value)) ++failed;
    benchmark::DoNotOptimize(value);
  }
  cpu.Report(state);
  CloseLibrary();
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

// The least a client can do: one raw socket, send, block for the reply.
void BM_RawClientRegisterRead(benchmark::State& state) {
  int fd = socket(AF_PACKET, SOCK_RAW, htons(zt::kEtherTypeReply));
  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_protocol = htons(zt::kEtherTypeReply);
  addr.sll_ifindex = int(if_nametoindex(g_host_if.c_str()));
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("cannot open a raw socket");
    if (fd >= 0) close(fd);
    return;
  }
  timeval timeout{0, 10000};  // the library's reply wait
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  zt::CommandBuffer frame;
  const uint32_t reg[] = {kRegister};
  const size_t length = zt::BuildReads(frame, reg);
  uint8_t reply[2048];
  int64_t failed = 0;
  CpuMeter cpu;
  for (auto _ : state) {
    if (send(fd, frame.data(), length, 0) != ssize_t(length)) {
      ++failed;
      continue;
    }
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n < 20) ++failed;
    benchmark::DoNotOptimize(reply[20]);
  }
  cpu.Report(state);
  close(fd);
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

// The library's adapter alone, without the command transport above it:
// the same send, and a wait for the reply in the capture ring.
void BM_AdapterRegisterRead(benchmark::State& state) {
  std::string error;
  auto io = zt::OpenPcapPacketIo(g_host_if, zt::PcapOptions{}, &error);
  if (!io) {
    state.SkipWithError(error.c_str());
    return;
  }
  zt::CommandBuffer frame;
  const uint32_t reg[] = {kRegister};
  const size_t length = zt::BuildReads(frame, reg);
  int64_t failed = 0;
  CpuMeter cpu;
  for (auto _ : state) {
    zt::RxFrame reply;
    if (!io->Send(frame.data(), length) || io->ReceiveWithin(reply, std::chrono::milliseconds(10)) != zt::RxStatus::Frame)
      ++failed;
    benchmark::DoNotOptimize(reply.data);
  }
  cpu.Report(state);
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

BENCHMARK(BM_LibraryRegisterRead)->MinTime(0.5)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_RawClientRegisterRead)->MinTime(0.5)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_AdapterRegisterRead)->MinTime(0.5)->UseRealTime()->MeasureProcessCPUTime();

std::string AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
  std::string cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (!cores.empty()) cores += ',';
    cores += std::to_string(cpu);
  }
  return cores;
}

// The emulator's process: sets up the veth pair and the emulator, reports
// the host end's name (or an error starting with '!') on `report`, and runs
// until `hold` closes.
[[noreturn]] void RunEmulator(int report, int hold) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string message;
  auto bed = std::make_unique<testsupport::EmulatedTester>("bn");
  message = bed->ok() ? bed->host_if() : "!" + bed->error();
  [[maybe_unused]] ssize_t written = write(report, message.data(), message.size());
  close(report);
  char byte;
  while (read(hold, &byte, 1) > 0) {
  }
  bed.reset();
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!testsupport::EnterPrivateNetns()) {
    std::fprintf(stderr, "register_read_bench needs root: %s\n", testsupport::SandboxError().c_str());
    return 1;
  }
  int report[2], hold[2];
  if (pipe(report) != 0 || pipe(hold) != 0) return 1;
  g_emulator_pid = fork();
  if (g_emulator_pid < 0) return 1;
  if (g_emulator_pid == 0) {
    close(report[0]);
    close(hold[1]);
    RunEmulator(report[1], hold[0]);
  }
  close(report[1]);
  close(hold[0]);
  char name[256];
  const ssize_t n = read(report[0], name, sizeof name - 1);
  close(report[0]);
  g_host_if.assign(name, size_t(std::max<ssize_t>(n, 0)));
  if (g_host_if.empty() || g_host_if[0] == '!') {
    std::fprintf(stderr, "cannot set up the emulated tester: %s\n", g_host_if.c_str());
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchsupport::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* const library_name = "BM_LibraryRegisterRead";
  const char* const raw_name = "BM_RawClientRegisterRead";
  const auto library = reporter.Medians(library_name, "cpu_us");
  const auto raw = reporter.Medians(raw_name, "cpu_us");
  if (library.measured() && raw.measured()) {
    std::printf("cores %s\n", AllowedCores().c_str());
    std::printf("reads/s:      library %.0f, raw client %.0f, ratio %.2f (target >= 0.95)\n", library.rate, raw.rate,
                library.rate / raw.rate);
    std::printf("CPU per read: library %.1f us, raw client %.1f us, ratio %.2f (target <= 1.30)\n", library.cpu_us,
                raw.cpu_us, library.cpu_us / raw.cpu_us);
    std::printf("emulator CPU per read: %.1f us with the library, %.1f us with the raw client\n",
                reporter.Median(library_name, "emu_cpu_us"), reporter.Median(raw_name, "emu_cpu_us"));
  }
  benchmark::Shutdown();
  close(hold[1]);
  int status = 0;
  waitpid(g_emulator_pid, &status, 0);
  return 0;
}
