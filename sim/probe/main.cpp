// zytarn-probe: reads the tester's identity registers through the tester
// library's register functions on a given adapter, to show that the
// command link works end to end.
//
//   zytarn-probe --interface IF [--reads N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZyTarn301API.h"
#include "packet_io.h"
#include "transport.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zytarn-probe --interface IF [--reads N]\n");
  return 2;
}

const char* ModelName(uint32_t system_id) {
  switch (system_id >> 16) {
    case 0xDD10: return "ZyTarn-101";
    case 0xDD30: return "ZyTarn-301";
    case 0xDD80: return "ZyTarn-801";
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  std::string interface;
  long reads = 1000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--interface") && i + 1 < argc) interface = argv[++i];
    else if (!std::strcmp(argv[i], "--reads") && i + 1 < argc) reads = std::strtol(argv[++i], nullptr, 10);
    else return Usage();
  }
  if (interface.empty() || reads < 0) return Usage();

  std::string error;
  auto io = zt::OpenPcapPacketIo(interface, zt::PcapOptions{}, &error);
  if (!io) {
    std::fprintf(stderr, "zytarn-probe: cannot open %s: %s\n", interface.c_str(), error.c_str());
    return 1;
  }
  auto& link = zt::TheTransport();
  link.Open(std::move(io));
  link.SetAdapterIndex(0);
  link.SetDeviceConnected(true);

  int32_t regs[4] = {0x40000000, 0x40000004, 0x4000000C, 0x40000040};
  if (!ZT3_GenR(4, regs)) {
    std::fprintf(stderr, "zytarn-probe: the tester on %s does not answer\n", interface.c_str());
    return 1;
  }
  const uint32_t version = uint32_t(regs[1]);
  const unsigned year = 2008 + ((version >> 25) & 7) + ((version >> 31) ? 8 : 0);
  std::printf("tester on %s answers:\n", interface.c_str());
  std::printf("  system id   0x%08X (%s)\n", uint32_t(regs[0]), ModelName(uint32_t(regs[0])));
  std::printf("  FPGA        0x%08X (%04u-%02u-%02u, v%u.%u build %u)\n", version, year, (version >> 21) & 0xF,
              (version >> 16) & 0x1F, (version >> 12) & 0xF, (version >> 8) & 0xF, version & 0xFF);
  std::printf("  hardware    0x%08X\n", uint32_t(regs[2]));
  std::printf("  system ver  0x%08X\n", uint32_t(regs[3]));

  long ok = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < reads; ++i) {
    int32_t v;
    ok += ZT3_Read(0x40000000, &v);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (reads > 0)
    std::printf("  %ld of %ld register reads answered, %.0f reads/s\n", ok, reads, seconds > 0 ? reads / seconds : 0.0);
  link.Close();
  return ok == reads ? 0 : 1;
}
