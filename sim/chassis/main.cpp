// zyserver-sim: the chassis server simulator as a program.
//   zyserver-sim [--bind ADDR] [--command-port N] [--keepalive-port N]
//                [--discovery-port N] [--gap-ms N] [--ports FILE]
//                [--model-ports] [--notify-program] [--help]
// Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "chassis_server_sim.h"
#include "program_link.h"

namespace {
// This type can be written from a signal handler; the handler does nothing more, and main polls
// the flag.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr char kUsage[] =
    "usage: zyserver-sim [--bind ADDR] [--command-port N] [--keepalive-port N]\n"
    "                    [--discovery-port N] [--gap-ms N] [--ports FILE]\n"
    "                    [--model-ports] [--notify-program]\n"
    "  --bind ADDR          address to listen on (default 0.0.0.0)\n"
    "  --command-port N     command connection (default 4000)\n"
    "  --keepalive-port N   keep-alive connection (default 4001)\n"
    "  --discovery-port N   UDP discovery (default 8787)\n"
    "  --gap-ms N           milliseconds between two messages sent (default 20)\n"
    "  --ports FILE         the chassis's ports, one a line: chassis,slot,port,card[,owner]\n"
    "                       all numbers (decimal or 0x hex); card is the module code of the\n"
    "                       port's module, e.g. 53 ('5', a 1G copper port); owner is the id\n"
    "                       of the client that holds the port locked (0 or none: free);\n"
    "                       '#' starts a comment\n"
    "  --model-ports        a port of every module model the program knows\n"
    "  --notify-program     asks a running Orvix-2889 of this user to connect\n"
    "Runs until SIGINT or SIGTERM.\n";

// The whole text must be a decimal number from 0 to max, so "80x" and an empty string fail. An
// overflow comes back from strtol as the largest long and fails the max test. *out is written even
// when the result is false.
bool Number(const char* text, long max, long* out) {
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && *out >= 0 && *out <= max;
}
}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before anything else, since the option loop below would reject --help for
  // having no value.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  zysim::SimConfig config;
  config.bind_address = "0.0.0.0";
  // Each entry is chassis, slot, port, card and owner. These ports stand unless --model-ports or
  // --ports replaces them.
  config.ports = {{1, 1, 1, 200, 0}, {1, 2, 1, 60, 0}, {1, 2, 2, 60, 0}, {1, 7, 1, 66, 0}, {1, 7, 2, 66, 0}};
  // This has to come before the loop, which reads options in pairs and would take the word after a
  // bare flag as its value. It also means that --ports wins over --model-ports in whatever order
  // they are given.
  const zysim::ProgramOptions program = zysim::TakeProgramOptions(argc, argv, config);
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long number = 0;
    // Each option still in argv takes a value, so a last word standing alone is an error, known or
    // not.
    if (!value) {
      std::fprintf(stderr, "%s needs a value\n", option.c_str());
      return 2;
    }
    ++i;
    if (option == "--bind") {
      config.bind_address = value;
    } else if (option == "--ports") {
      std::ifstream in(value);
      std::stringstream text;
      text << in.rdbuf();
      std::string error;
      // ParsePortFile appends, so the default ports must go first. A file of nothing but comments
      // leaves the list empty.
      config.ports.clear();
      if (!in || !zysim::ParsePortFile(text.str(), &config.ports, &error)) {
        std::fprintf(stderr, "%s: %s\n", value, in ? error.c_str() : "cannot be read");
        return 2;
      }
    } else if (Number(value, 65535, &number) && option == "--command-port") {
      // Number has already held the value to 65535, so the cast loses nothing. It runs before the
      // name is compared, so a bad number falls through every branch to the error at the end.
      config.command_port = uint16_t(number);
    } else if (Number(value, 65535, &number) && option == "--keepalive-port") {
      config.keepalive_port = uint16_t(number);
    } else if (Number(value, 65535, &number) && option == "--discovery-port") {
      config.discovery_port = uint16_t(number);
    } else if (Number(value, 10000, &number) && option == "--gap-ms") {
      config.gap = std::chrono::milliseconds(number);
    } else {
      std::fprintf(stderr, "unknown option or bad value: %s %s\n", option.c_str(), value);
      return 2;
    }
  }
  zysim::ChassisServerSim server(config);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "zyserver-sim: %s\n", error.c_str());
    // Status 1 means the server could not start; wrong options give 2.
    return 1;
  }
  std::printf("zyserver-sim: command %u, keep-alive %u, discovery %u, %zu ports\n", server.command_port(),
              server.keepalive_port(), server.discovery_port(), config.ports.size());
  // Output to a pipe or file is buffered in blocks, so without the flush a script waiting for this
  // line would not see it while the simulator runs.
  std::fflush(stdout);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Comes after Start because the program is asked to connect, and the ports must be listening by
  // then.
  zysim::RunProgramOptions(program);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Stopping happens here on the main thread, not in the handler, within about 100 ms of the flag
  // being seen to change.
  server.Stop();
  return 0;
}
