// Chassis commands per second through the chassis library against the
// chassis server simulator (no gap between its messages), beside a raw TCP
// ping-pong client that sends the same request to the same simulator and
// blocks for its reply. Both run on loopback in this process.
//
// The library's overhead is the ratio of the two rates; the goal is 0.9.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "chassis_server_sim.h"
#include "library.h"

namespace {

std::unique_ptr<zysim::ChassisServerSim> g_sim;

bool StartSim() {
  if (g_sim) return true;
  zysim::SimConfig config;
  config.command_port = config.keepalive_port = config.discovery_port = 0;
  config.gap = std::chrono::milliseconds(0);
  config.ports = {{1, 2, 1, 60, 0}};
  g_sim = std::make_unique<zysim::ChassisServerSim>(config);
  return g_sim->Start();
}

// The library stays connected across the benchmark's runs (the simulator
// would see every run as a new client).
bool ConnectLibraryOnce(uint8_t* port) {
  static int connected = -1;
  static uint8_t held_port = 0;
  if (connected < 0) {
    std::vector<zysim::SimPort> ports;
    for (int n = 1; n <= 200; ++n) ports.push_back({1, 2, uint8_t(n), 60, uint16_t(n)});
    g_sim->SetPorts(ports);
    const std::string target = "127.0.0.1:" + std::to_string(g_sim->discovery_port());
    setenv("ZYAPI_DISCOVERY_TARGET", target.c_str(), 1);
    Zy_SYS_Init(nullptr, 0);
    connected = Zy_SYS_FindZyServer() == 0x7F000001 && Zy_SYS_ConnectToServer("127.0.0.1") == 1;
    zy::Library& lib = zy::Lib();
    std::lock_guard lock(lib.mutex);
    held_port = uint8_t(lib.table.client_id);  // client n holds port n (n <= 200)
  }
  *port = held_port;
  return connected == 1;
}

void BM_LibraryCommand(benchmark::State& state) {
  uint8_t port = 0;
  if (!StartSim() || !ConnectLibraryOnce(&port)) {
    state.SkipWithError("library did not connect");
    return;
  }
  zy::PortRequest request;
  request.chassis = 1, request.slot = 2, request.port = port, request.code = 0x000F;
  int64_t failed = 0;
  for (auto _ : state)
    if (!zy::SendPortRequest(request)) ++failed;
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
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

// The least a client can do: send the request, block for one reply.
void BM_RawClientCommand(benchmark::State& state) {
  if (!StartSim()) {
    state.SkipWithError("simulator did not start");
    return;
  }
  g_sim->SetPorts({{1, 2, 1, 60, 0}});
  const int command = Connect(g_sim->command_port());
  const int keepalive = Connect(g_sim->keepalive_port());
  if (command < 0 || keepalive < 0) {
    state.SkipWithError("cannot connect");
    return;
  }
  sockaddr_in local{};
  socklen_t size = sizeof local;
  getsockname(command, reinterpret_cast<sockaddr*>(&local), &size);
  uint8_t hello[30] = {0x80, 0xFD};
  zysim::PutU32(hello + 20, ntohs(local.sin_port));
  send(command, hello, sizeof hello, 0);
  send(keepalive, hello, sizeof hello, 0);
  uint8_t buffer[2200];
  recv(command, buffer, sizeof buffer, 0);  // the port list
  uint8_t request[60] = {0x00, 0x0F};
  request[9] = 60, request[21] = 1, request[22] = 2, request[23] = 1;
  int64_t failed = 0;
  uint32_t sequence = 0;
  for (auto _ : state) {
    zysim::PutU32(request + 4, sequence++);
    if (send(command, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request) ||
        recv(command, buffer, sizeof buffer, 0) <= 0)
      ++failed;
  }
  close(command);
  close(keepalive);
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

BENCHMARK(BM_RawClientCommand)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibraryCommand)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
