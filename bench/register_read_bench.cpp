// Register reads per second through the tester library against the tester
// emulator, beside a raw AF_PACKET client that sends the same command frame
// to the same emulator and waits for its reply. Both run over one veth pair
// in a private network namespace (needs root).
//
// The library's overhead is the ratio of the two rates; the target is 0.8.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

#include "ZyTarn301API.h"
#include "command_frame.h"
#include "emulated_tester.h"

namespace {

constexpr uint32_t kRegister = 0x40000000;
std::unique_ptr<testsupport::EmulatedTester> g_bed;

void BM_LibraryRegisterRead(benchmark::State& state) {
  if (!g_bed->OpenLibrary()) {
    state.SkipWithError(g_bed->error().c_str());
    return;
  }
  int64_t failed = 0;
  for (auto _ : state) {
    int32_t value;
    if (!ZT3_Read(kRegister, &value)) ++failed;
    benchmark::DoNotOptimize(value);
  }
  g_bed->CloseLibrary();
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

// The least a client can do: one raw socket, send, block for the reply.
void BM_RawClientRegisterRead(benchmark::State& state) {
  int fd = socket(AF_PACKET, SOCK_RAW, htons(zt::kEtherTypeReply));
  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_protocol = htons(zt::kEtherTypeReply);
  addr.sll_ifindex = int(if_nametoindex(g_bed->host_if().c_str()));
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
  for (auto _ : state) {
    if (send(fd, frame.data(), length, 0) != ssize_t(length)) {
      ++failed;
      continue;
    }
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n < 20) ++failed;
    benchmark::DoNotOptimize(reply[20]);
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
  state.counters["unanswered"] = double(failed);
}

BENCHMARK(BM_LibraryRegisterRead)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawClientRegisterRead)->MinTime(2.0)->UseRealTime();

// Prints as usual and keeps each benchmark's rate for the summary line.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  RateReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!testsupport::EnterPrivateNetns()) {
    std::fprintf(stderr, "register_read_bench needs root: %s\n", testsupport::SandboxError().c_str());
    return 1;
  }
  g_bed = std::make_unique<testsupport::EmulatedTester>("bn");
  if (!g_bed->ok()) {
    std::fprintf(stderr, "cannot set up the emulated tester: %s\n", g_bed->error().c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double library = reporter.rates["BM_LibraryRegisterRead/min_time:2.000/real_time"];
  const double raw = reporter.rates["BM_RawClientRegisterRead/min_time:2.000/real_time"];
  if (library > 0 && raw > 0)
    std::printf("library %.0f reads/s, raw client %.0f reads/s, ratio %.2f (target >= 0.80)\n", library, raw,
                library / raw);
  g_bed.reset();
  benchmark::Shutdown();
  return 0;
}
