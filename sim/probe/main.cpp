// zytarn-probe: finds the tester the way a host program does (detection,
// connection), prints what the library learns about it and the events it
// reports, and times register reads.
//
//   zytarn-probe [--reads N]
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "ZyTarn301API.h"

namespace {

// Keeps an event line from landing in the middle of the block that main prints about the tester.
std::mutex g_print;

// Low byte first. The top byte is widened before the shift, since shifting it as an int could run
// into the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const char* LinkText(uint16_t code) {
  switch (code) {
    case 0: return "10M half";
    case 1: return "10M full";
    case 2: return "100M half";
    case 3: return "100M full";
    case 8: return "1G half";
    case 9: return "1G full";
    case 15: return "up";
  }
  // A code not listed above reads as no link.
  return "down";
}

void OnEvent(const uint8_t* f, int32_t length, uint32_t, uint32_t) {
  // The length test comes first, because the type at 12 and the event number at 14 are read
  // without further checks. Frames of another type are ignored.
  if (length < 16 || f[12] != 0x04 || f[13] != 0xFF) return;
  std::lock_guard lock(g_print);
  // The event number is high byte first, while the fields after it are read low byte first through
  // U16 and U32.
  switch (f[14] << 8 | f[15]) {
    case EventLinkStatus:
      std::printf("  event: link Port A %s, Port B %s\n", LinkText(U16(f + 18)), LinkText(U16(f + 22)));
      break;
    case EventSystemInfo:
      std::printf("  event: FPGA %u.%u build %u (%08X), hardware %u, library %u.%u build %u\n", U32(f + 34),
                  U32(f + 38), U32(f + 42), U32(f + 46), U32(f + 50), U32(f + 18), U32(f + 22), U32(f + 26));
      break;
    case EventDeviceLost:
      std::printf("  event: device lost\n");
      break;
    default:
      break;
  }
}

// True when this process may not open an adapter for raw frames (libpcap
// opens a packet socket, which needs CAP_NET_RAW).
bool LacksCaptureRights() {
  // Tries the very thing that needs the right and closes the socket at once; nothing is sent or
  // received.
  const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd >= 0) {
    close(fd);
    return false;
  }
  // Other errors, such as running out of descriptors, do not point to missing rights and must not
  // bring up the advice about them.
  return errno == EPERM || errno == EACCES;
}

// Says why nothing was found when the rights are missing, as the program's
// install help does.
void SayWhatRightsAreMissing(const char* program) {
  // Stays silent when the rights are there, so the advice appears only where it can help. It is
  // called after the failure message, which it explains.
  if (!LacksCaptureRights()) return;
  std::fprintf(stderr,
               "zytarn-probe: no adapter can be opened without the capability cap_net_raw; grant it with\n"
               "    sudo setcap cap_net_raw+ep %s\n"
               "or run zytarn-probe as root\n",
               program);
}

}  // namespace

int main(int argc, char** argv) {
  long reads = 10000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--reads") && i + 1 < argc) {
      reads = std::strtol(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: zytarn-probe [--reads N]\n");
      return 2;
    }
  }

  // The callback is handed over first, so events that arise during detection and connection can
  // already reach OnEvent.
  ZyTarn301_SYS_Init(OnEvent, 3);
  char module[32] = {};
  // Detection comes before the adapter name and the connection. When it fails there is nothing to
  // connect to, and the probe ends with status 1.
  if (!ZyTarn301_SYS_DetectZyTarn301Device(module)) {
    std::fprintf(stderr, "zytarn-probe: no tester found\n");
    SayWhatRightsAreMissing(argv[0]);
    return 1;
  }
  char adapter[64] = {};
  ZyTarn301_SYS_GetAdapterName(adapter);
  if (!ZyTarn301_SYS_ConnectToZyTarn301Device()) {
    std::fprintf(stderr, "zytarn-probe: the tester on %s does not answer\n", adapter);
    SayWhatRightsAreMissing(argv[0]);
    return 1;
  }
  {
    // Held for the whole block, so the lines about the tester stay together. The lock ends with
    // the braces, before the requests below, whose events need it to print.
    std::lock_guard lock(g_print);
    std::printf("tester %s on %s\n", module, adapter);
    std::printf("  module %s, serial %s, PCB %s, made %s, EEPROM layout %d\n", Tarn_Module, Tarn_SN, Tarn_PCB,
                Tarn_ProductDate, EEPROM_Version);
    std::printf("  MAC %02X:%02X:%02X:%02X:%02X:%02X\n", Tarn_MAC[0], Tarn_MAC[1], Tarn_MAC[2], Tarn_MAC[3],
                Tarn_MAC[4], Tarn_MAC[5]);
  }
  ZyTarn301_SYS_GetSystemVer();
  ZyTarn301_GetLinkStatus();
  // Leaves time for events to arrive and be printed before the timing starts, so that they do not
  // mix with the measured reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  long answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < reads; ++i) {
    int32_t v;
    // Adding up the results counts the answered reads as long as ZT3_Read returns 1 for success
    // and 0 for failure; the exit status depends on that too.
    answered += ZT3_Read(0x40000000, &v);
  }
  // The steady clock is not moved by changes of the system time. The rate covers all attempts,
  // answered or not: 10000 reads in 2 seconds print as 5000 reads/s.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (reads > 0)
    std::printf("  %ld of %ld register reads answered, %.0f reads/s\n", answered, reads,
                seconds > 0 ? double(reads) / seconds : 0.0);
  ZyTarn301_SYS_TerminateProcess();
  // One unanswered read is enough for status 1, so a script can use the probe as a check. With
  // --reads 0 nothing is timed and the status is 0.
  return answered == reads ? 0 : 1;
}
