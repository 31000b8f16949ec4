// Throughput of the tester emulator's traffic engine: 64-byte frames (60
// bytes and the FCS) from Port A to Port B over veth links, at 100 Mbit/s
// and 1 Gbit/s, with the links' far ends cabled together two ways: tc
// redirects (the cable alone) and a Linux bridge as on the test bed (the
// switch adds its own cost).
//
// The run is set up and read the way a host program does it, through the
// tester library's exports: one transmit entry with the smallest gap, a
// continuous run on Port A, stopped after 10 s, then the library's counter
// totals of both ports. Everything runs in a private network namespace
// (needs root).
//
// Targets (reported, not asserted): line rate at 100 Mbit/s, 148,809
// frames/s, with no loss; at least half of line rate at 1 Gbit/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ZyTarn301API.h"
#include "counter_blocks.h"
#include "emulator.h"
#include "net_sandbox.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMeasureTime = 10s;
constexpr uint16_t kFrameLength = 60;  // 64 on the wire with the FCS
constexpr uint32_t kSmallestGapBits = 96;
constexpr uint16_t kStream = 1;
// Frames still on their way after the stop have arrived once Port B's count
// stands still this long.
constexpr auto kSettleTime = 200ms;
constexpr auto kSettleLimit = 3s;
// The library polls the counters about once a second.
constexpr auto kPollLimit = 5s;

// Frames per second at line rate: 64 bytes, preamble and the 12-byte gap.
double LineRate(int speed_mbps) { return speed_mbps * 1e6 / ((kFrameLength + 4 + 8 + 12) * 8.0); }

enum class Cabling { None, TcRedirect, LinuxBridge };

// The tester's command link and its two test ports on veth pairs; the far
// ends of the port links (the switch side) pass every frame arriving at one
// out of the other. The emulator runs in this process.
class CabledTester {
 public:
  CabledTester()
      : prefix_("tb" + std::to_string(getpid() % 100000)),
        command_link_(prefix_ + "h", prefix_ + "d"),
        port_links_{{prefix_ + "pa", prefix_ + "qa"}, {prefix_ + "pb", prefix_ + "qb"}} {
    if (!command_link_.ok() || !port_links_[0].ok() || !port_links_[1].ok()) {
      error_ = "cannot create the veth pairs";
      return;
    }
    // The library recognises the tester's adapter by this MAC prefix.
    if (!command_link_.SetMac(command_link_.a(), "02:5e:c1:ff:03:01")) {
      error_ = "cannot set the MAC of " + command_link_.a();
      return;
    }
    zemu::EmulatorConfig config;
    // What the traffic engine says of its rings and lost frames.
    config.log = [](const std::string& line) {
      if (line.find("test traffic") != std::string::npos || line.find("frames") != std::string::npos)
        std::fprintf(stderr, "emulator: %s\n", line.c_str());
    };
    config.command_if = command_link_.b();
    config.port_a_if = port_links_[0].a();
    config.port_b_if = port_links_[1].a();
    emulator_ = std::make_unique<zemu::Emulator>(config);
    std::string error;
    if (!emulator_->Start(&error)) {
      error_ = "the emulator did not start: " + error;
      return;
    }
    ok_ = true;
  }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

  // Cables the far ends of the port links (the switch side) anew.
  bool Cable(Cabling cabling, std::string* error) {
    if (cabling == cabling_) return true;
    Uncable();
    std::string output;
    auto run = [&](const std::vector<std::string>& argv) {
      if (testsupport::RunProgram(argv, &output) == 0) return true;
      *error = "cannot cable the port links (" + argv[0] + " " + argv[1] + " " + argv[2] + "): " + output;
      return false;
    };
    if (cabling == Cabling::TcRedirect) {
      for (int i = 0; i < 2; ++i) {
        const std::string& from = port_links_[i].b();
        const std::string& to = port_links_[1 - i].b();
        if (!run({"tc", "qdisc", "add", "dev", from, "ingress"}) ||
            !run({"tc", "filter", "add", "dev", from, "parent", "ffff:", "protocol", "all", "u32", "match", "u32",
                  "0", "0", "action", "mirred", "egress", "redirect", "dev", to}))
          return false;
      }
    } else {
      // As the test bed's switch: no spanning tree, forwarding at once.
      if (!run({"ip", "link", "add", bridge_, "mtu", "16200", "type", "bridge", "stp_state", "0", "forward_delay",
                "0"}) ||
          !run({"ip", "link", "set", "dev", port_links_[0].b(), "master", bridge_}) ||
          !run({"ip", "link", "set", "dev", port_links_[1].b(), "master", bridge_}) ||
          !run({"ip", "link", "set", "dev", bridge_, "up"}))
        return false;
      std::this_thread::sleep_for(200ms);  // the ports reach the forwarding state
    }
    cabling_ = cabling;
    return true;
  }
  zemu::Emulator& emulator() { return *emulator_; }

 private:
  void Uncable() {
    if (cabling_ == Cabling::TcRedirect) {
      for (auto& link : port_links_) testsupport::RunProgram({"tc", "qdisc", "del", "dev", link.b(), "ingress"});
    } else if (cabling_ == Cabling::LinuxBridge) {
      testsupport::RunProgram({"ip", "link", "del", bridge_});
    }
    cabling_ = Cabling::None;
  }

  std::string prefix_;
  std::string bridge_ = prefix_ + "br";
  Cabling cabling_ = Cabling::None;
  testsupport::VethPair command_link_;
  testsupport::VethPair port_links_[2];
  // Last, so that it stops before its links go away.
  std::unique_ptr<zemu::Emulator> emulator_;
  std::string error_;
  bool ok_ = false;
};

std::unique_ptr<CabledTester> g_bed;

void IgnoreEvents(const uint8_t*, int32_t, uint32_t, uint32_t) {}

bool ConnectLibrary(std::string* error) {
  if (ZyTarn301_SYS_Init(IgnoreEvents, 0) == 0) {
    *error = "ZyTarn301_SYS_Init failed";
    return false;
  }
  char module[32] = {};
  if (ZyTarn301_SYS_DetectZyTarn301Device(module) != 1) {
    *error = "the library found no tester";
    return false;
  }
  if (ZyTarn301_SYS_ConnectToZyTarn301Device() != 1) {
    *error = "the library did not connect to the tester";
    return false;
  }
  return true;
}

// A test frame of a local experimental EtherType, so that the host stacks
// behind the port interfaces drop it at once; the emulator stamps its
// signature into the last bytes.
void FillTemplate(uint8_t* frame) {
  const uint8_t header[14] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x88, 0xB5};
  std::memset(frame, 0, kFrameLength);
  std::memcpy(frame, header, sizeof header);
}

// One entry on Port A that follows itself: every frame the same.
bool LoadPortAEntry(std::string* error) {
  // Transmit enabled and packetCount filling all of w0; everything else as it is.
  const uint32_t enable_only = 0xFFFFFF01;
  const uint32_t keep = 0xFFFFFFFF;
  const uint32_t full_packet_count = 0x01FFFFFF;
  if (ZyTarn301_FillTxPkt_TxConfig(0, enable_only, keep, keep, full_packet_count, -1, -1) != 1) {
    *error = "ZyTarn301_FillTxPkt_TxConfig failed";
    return false;
  }
  auto entry = std::make_unique<ZyTarn301_TxPktEntry_T>();
  std::memset(entry.get(), 0, sizeof *entry);
  entry->port = 0;
  entry->entry = 0;
  entry->gapBits = kSmallestGapBits;
  entry->packetCount = 1;
  entry->frameLength = kFrameLength;
  entry->nextEntry = 0;
  entry->streamId = kStream;
  entry->templateLength = kFrameLength;
  FillTemplate(entry->frame);
  if (ZyTarn301_FillTxPkt_Addentry(*entry) != 1) {
    *error = "ZyTarn301_FillTxPkt_Addentry failed";
    return false;
  }
  return true;
}

struct Totals {
  uint64_t sent = 0;      // Port A's transmitted frames
  uint64_t received = 0;  // Port B's received good frames
};

std::optional<Totals> LibraryTotals() {
  ZyTarn301_PortCounters_T a{}, b{};
  if (ZyTarn301_ReadCounterStatistics(0, &a) != 1 || ZyTarn301_ReadCounterStatistics(1, &b) != 1)
    return std::nullopt;
  return Totals{a.txFrames, b.blockA_0_19[11]};
}

Totals EmulatorTotals() {
  zemu::Emulator& emulator = g_bed->emulator();
  return Totals{emulator.CounterValue(0, zemu::kTxFrames), emulator.CounterValue(1, zemu::kRxFrames)};
}

// Waits until Port B's count stands still: nothing is left on the links.
void WaitForQuietLinks() {
  const auto limit = Clock::now() + kSettleLimit;
  uint64_t last = EmulatorTotals().received;
  auto still_since = Clock::now();
  while (Clock::now() < limit && Clock::now() - still_since < kSettleTime) {
    std::this_thread::sleep_for(20ms);
    const uint64_t now = EmulatorTotals().received;
    if (now != last) {
      last = now;
      still_since = Clock::now();
    }
  }
}

// The library's totals once its poll has caught up with the tester.
std::optional<Totals> WaitForLibraryTotals(std::string* error) {
  const Totals device = EmulatorTotals();
  const auto limit = Clock::now() + kPollLimit;
  for (;;) {
    const std::optional<Totals> library = LibraryTotals();
    if (!library) {
      *error = "ZyTarn301_ReadCounterStatistics failed";
      return std::nullopt;
    }
    if (library->sent == device.sent && library->received == device.received) return library;
    if (Clock::now() >= limit) {
      *error = "the library's counters did not catch up with the tester's (library " +
               std::to_string(library->sent) + "/" + std::to_string(library->received) + ", tester " +
               std::to_string(device.sent) + "/" + std::to_string(device.received) + ")";
      return std::nullopt;
    }
    std::this_thread::sleep_for(100ms);
  }
}

struct Measurement {
  Totals totals;
  double seconds = 0;
};

std::optional<Measurement> MeasureRun(int speed_mbps, Cabling cabling, std::string* error) {
  if (!g_bed->Cable(cabling, error)) return std::nullopt;
  zemu::Emulator& emulator = g_bed->emulator();
  if (!emulator.SetPortMedia(0, speed_mbps, true) || !emulator.SetPortMedia(1, speed_mbps, true)) {
    *error = "the emulator refused " + std::to_string(speed_mbps) + " Mbit/s";
    return std::nullopt;
  }
  if (!LoadPortAEntry(error)) return std::nullopt;
  WaitForQuietLinks();
  if (ZyTarn301_ClearCounterStatistics(255) != 1) {
    *error = "ZyTarn301_ClearCounterStatistics failed";
    return std::nullopt;
  }

  const uint32_t only_entry_0 = 0;  // first entry 0, last entry 0
  const auto start = Clock::now();
  if (ZyTarn301_StartTxPkt(0, only_entry_0, 0, 0, 0) != 1) {  // a count of 0 runs until stopped
    *error = "ZyTarn301_StartTxPkt failed";
    return std::nullopt;
  }
  std::this_thread::sleep_until(start + kMeasureTime);
  const int32_t stopped = ZyTarn301_StopTxPkt(0);
  const auto stop = Clock::now();
  if (stopped != 1) {
    *error = "ZyTarn301_StopTxPkt failed";
    return std::nullopt;
  }

  WaitForQuietLinks();
  const std::optional<Totals> totals = WaitForLibraryTotals(error);
  if (!totals) return std::nullopt;
  if (totals->sent == 0) {
    *error = "Port A sent nothing";
    return std::nullopt;
  }
  return Measurement{*totals, std::chrono::duration<double>(stop - start).count()};
}

void BM_PortAToPortB64ByteFrames(benchmark::State& state) {
  const int speed = int(state.range(0));
  const Cabling cabling = state.range(1) != 0 ? Cabling::LinuxBridge : Cabling::TcRedirect;
  for (auto _ : state) {
    std::string error;
    const std::optional<Measurement> m = MeasureRun(speed, cabling, &error);
    if (!m) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(m->seconds);
    state.counters["speed_mbps"] = speed;
    state.counters["bridge"] = cabling == Cabling::LinuxBridge;
    state.counters["sent_per_s"] = double(m->totals.sent) / m->seconds;
    state.counters["received_per_s"] = double(m->totals.received) / m->seconds;
    state.counters["lost"] = double(m->totals.sent) - double(m->totals.received);
    state.counters["line_rate"] = LineRate(speed);
  }
}

BENCHMARK(BM_PortAToPortB64ByteFrames)
    ->ArgNames({"mbps", "bridge"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Prints as usual and keeps each speed's figures for the summary lines.
class TrafficReporter : public benchmark::ConsoleReporter {
 public:
  TrafficReporter() : ConsoleReporter(OO_Tabular) {}

  struct Figures {
    double sent = 0, received = 0, lost = 0, line_rate = 0;
  };
  std::map<std::pair<bool, int>, Figures> by_bed;  // bridge?, speed
  std::map<std::string, std::string> errors;  // by benchmark name

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) {
        errors[run.benchmark_name()] = run.error_message;
        continue;
      }
      auto value = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      by_bed[{value("bridge") != 0, int(value("speed_mbps"))}] = {value("sent_per_s"), value("received_per_s"),
                                                                  value("lost"), value("line_rate")};
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!testsupport::EnterPrivateNetns()) {
    std::fprintf(stderr, "traffic_bench needs root: %s\n", testsupport::SandboxError().c_str());
    return 1;
  }
  g_bed = std::make_unique<CabledTester>();
  if (!g_bed->ok()) {
    std::fprintf(stderr, "cannot set up the cabled tester: %s\n", g_bed->error().c_str());
    return 1;
  }
  std::string error;
  if (!ConnectLibrary(&error)) {
    std::fprintf(stderr, "cannot connect the tester library: %s\n", error.c_str());
    ZyTarn301_SYS_TerminateProcess();
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  TrafficReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [name, message] : reporter.errors) std::printf("%s: no result: %s\n", name.c_str(), message.c_str());
  for (const auto& [bed, f] : reporter.by_bed) {
    std::printf("%s %dM: sent %.0f frames/s (%.2f of line rate %.0f), received %.0f frames/s, lost %.0f\n",
                bed.first ? "Linux bridge" : "tc cable", bed.second, f.sent, f.sent / f.line_rate,
                std::floor(f.line_rate), f.received, f.lost);
  }

  ZyTarn301_StopTxPkt(0);
  ZyTarn301_SYS_TerminateProcess();
  g_bed.reset();
  benchmark::Shutdown();
  return reporter.errors.empty() ? 0 : 1;
}
