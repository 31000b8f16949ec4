// Chassis commands per second and the client's CPU time per command: an
// exported command of the chassis library (Zy_Tq601_LinkStatus) against a
// raw TCP ping-pong client that sends the same request and blocks for its
// reply. Both talk to one chassis server simulator running as a separate
// process (zyserver-sim --gap-ms 0), and the simulator and this program are
// pinned to the same two cores (CHASSIS_BENCH_CORES, default "0,1").
//
// CPU per command is this process's CPU time (CLOCK_PROCESS_CPUTIME_ID, so
// the library's I/O thread counts) over the commands. Goals: the library
// reaches 0.9 of the raw client's commands/s at no more than 1.3 times its
// CPU per command. The ratios are printed after the benchmarks; with
// --benchmark_repetitions=N they compare medians.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZyAPI.h"
#include "median_reporter.h"

namespace {

constexpr uint16_t kChassis = 1;
constexpr uint8_t kSlot = 2, kPorts = 8, kTq601Card = 60;

struct Sim {
  pid_t pid = -1;
  uint16_t command = 0, keepalive = 0, discovery = 0;
} g_sim;

cpu_set_t Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const char* text = std::getenv("CHASSIS_BENCH_CORES");
  std::stringstream list(text ? text : "0,1");
  for (std::string core; std::getline(list, core, ',');)
    if (!core.empty()) CPU_SET(std::atoi(core.c_str()), &set);
  return set;
}

// Port n of slot 2 is held by client n, so each connection holds one port.
std::string WritePortFile() {
  char path[] = "/tmp/chassis_bench_ports_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  std::string text;
  for (int n = 1; n <= kPorts; ++n)
    text += std::to_string(kChassis) + "," + std::to_string(kSlot) + "," + std::to_string(n) + "," +
            std::to_string(kTq601Card) + "," + std::to_string(n) + "\n";
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return written ? path : std::string();
}

// Starts zyserver-sim on loopback with ports chosen by the system and reads
// the ports from its first line.
bool StartSimulator(const cpu_set_t& cores) {
  const std::string ports = WritePortFile();
  int out[2];
  if (ports.empty() || pipe(out) != 0) return false;
  g_sim.pid = fork();
  if (g_sim.pid == 0) {
    sched_setaffinity(0, sizeof cores, &cores);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(ZYSERVER_SIM_PATH, "zyserver-sim", "--bind", "127.0.0.1", "--command-port", "0", "--keepalive-port", "0",
          "--discovery-port", "0", "--gap-ms", "0", "--ports", ports.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (line.size() < 200 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  unlink(ports.c_str());
  unsigned command = 0, keepalive = 0, discovery = 0;
  if (std::sscanf(line.c_str(), "zyserver-sim: command %u, keep-alive %u, discovery %u", &command, &keepalive,
                  &discovery) != 3) {
    std::fprintf(stderr, "zyserver-sim did not start: \"%s\"\n", line.c_str());
    return false;
  }
  g_sim.command = uint16_t(command), g_sim.keepalive = uint16_t(keepalive), g_sim.discovery = uint16_t(discovery);
  return true;
}

void StopSimulator() {
  if (g_sim.pid <= 0) return;
  kill(g_sim.pid, SIGTERM);
  waitpid(g_sim.pid, nullptr, 0);
  g_sim.pid = -1;
}

// The port of slot 2 that a port list (0x80FE) shows as held by its
// receiver (state 2), or 0.
uint8_t HeldPort(const uint8_t* message, size_t length) {
  if (length < 22 || message[0] != 0x80 || message[1] != 0xFE) return 0;
  for (size_t at = 22; at + 6 <= length; at += 6)
    if (message[at + 2] == kSlot && message[at + 5] == 2) return message[at + 3];
  return 0;
}

std::atomic<uint8_t> g_library_port{0};
void OnLibraryMessage(unsigned char* message, unsigned int length) {
  if (const uint8_t port = HeldPort(message, length)) g_library_port = port;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Times the state's loop: real and process CPU time per command.
template <class Command>
void Measure(benchmark::State& state, Command command) {
  int64_t failed = 0;
  const double cpu_start = ProcessCpuSeconds();
  for (auto _ : state)
    if (!command()) ++failed;
  const double cpu = ProcessCpuSeconds() - cpu_start;
  state.SetItemsProcessed(state.iterations());
  state.counters["cpu_us_per_cmd"] = benchmark::Counter(cpu * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["unanswered"] = double(failed);
  if (failed) state.SkipWithError("commands went unanswered");
}

bool ConnectLibrary() {
  const std::string target = "127.0.0.1:" + std::to_string(g_sim.discovery);
  setenv("ZYAPI_DISCOVERY_TARGET", target.c_str(), 1);
  Zy_SYS_Init(&OnLibraryMessage, 0);
  const bool connected = Zy_SYS_FindZyServer() == 0x7F000001 && Zy_SYS_ConnectToServer("127.0.0.1") == 1;
  for (int i = 0; connected && i < 200 && g_library_port == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return connected && g_library_port != 0;
}

void BM_LibraryLinkStatus(benchmark::State& state) {
  const uint8_t port = g_library_port;
  if (port == 0) {
    state.SkipWithError("the library did not connect");
    return;
  }
  Measure(state, [&] { return Zy_Tq601_LinkStatus(kChassis, kSlot, port) == 1; });
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value >> 24), at[1] = uint8_t(value >> 16), at[2] = uint8_t(value >> 8), at[3] = uint8_t(value);
}

struct RawClient {
  int command = -1, keepalive = -1;
  uint8_t port = 0;
} g_raw_client;

bool ConnectRawClient() {
  RawClient& c = g_raw_client;
  c.command = Connect(g_sim.command);
  c.keepalive = Connect(g_sim.keepalive);
  if (c.command < 0 || c.keepalive < 0) return false;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  getsockname(c.command, reinterpret_cast<sockaddr*>(&local), &size);
  uint8_t hello[30] = {0x80, 0xFD};
  PutU32(hello + 20, ntohs(local.sin_port));
  send(c.command, hello, sizeof hello, 0);
  send(c.keepalive, hello, sizeof hello, 0);
  uint8_t list[2200];
  const ssize_t n = recv(c.command, list, sizeof list, 0);
  c.port = n > 0 ? HeldPort(list, size_t(n)) : 0;
  return c.port != 0;
}

// The least a client can do: send the request, block for one reply.
void BM_RawClientLinkStatus(benchmark::State& state) {
  const int command = g_raw_client.command;
  const uint8_t port = g_raw_client.port;
  if (port == 0) {
    state.SkipWithError("the raw client did not connect");
    return;
  }
  uint8_t request[60] = {0x00, 0x0F};
  request[9] = kTq601Card;
  request[20] = 0, request[21] = kChassis, request[22] = kSlot, request[23] = port;
  request[24] = 0xFF, request[25] = 0xEE;
  uint8_t reply[2200];
  uint32_t sequence = 0;
  Measure(state, [&] {
    PutU32(request + 4, sequence++);
    return send(command, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request) &&
           recv(command, reply, sizeof reply, 0) > 0;
  });
}

BENCHMARK(BM_RawClientLinkStatus)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibraryLinkStatus)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  const cpu_set_t cores = Cores();
  if (sched_setaffinity(0, sizeof cores, &cores) != 0) std::perror("sched_setaffinity");
  if (!StartSimulator(cores)) return 1;
  // Both clients are connected before either is timed, so that the
  // simulator serves the same connections during both measurements.
  if (!ConnectRawClient()) std::fprintf(stderr, "the raw client did not connect\n");
  if (!ConnectLibrary()) std::fprintf(stderr, "the library did not connect\n");
  benchmark::Initialize(&argc, argv);
  benchsupport::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Zy_SYS_TerminateProcess();
  StopSimulator();
  const auto raw = reporter.Medians("BM_RawClientLinkStatus", "cpu_us_per_cmd");
  const auto library = reporter.Medians("BM_LibraryLinkStatus", "cpu_us_per_cmd");
  if (raw.measured() && library.measured()) {
    std::printf("raw client:  %.0f commands/s, %.2f us CPU per command\n", raw.rate, raw.cpu_us);
    std::printf("library:     %.0f commands/s, %.2f us CPU per command\n", library.rate, library.cpu_us);
    std::printf("library/raw: commands/s %.2f (goal >= 0.90), CPU per command %.2f (goal <= 1.30)\n",
                library.rate / raw.rate, library.cpu_us / raw.cpu_us);
  }
  return 0;
}
