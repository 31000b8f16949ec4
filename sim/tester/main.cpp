// zytarn-emu: answers the tester's command frames on a network interface
// until SIGINT or SIGTERM.
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "device_identity.h"
#include "emulator.h"

namespace {

constexpr const char* kUsage =
    "usage: zytarn-emu --command IF [--port-a IF] [--port-b IF] [--model 101|301|301C|801]\n"
    "                  [--measured VALUE] [--verbose]\n"
    "  --port-a/-b IF    the port's link follows IF's carrier, and its test traffic\n"
    "                    leaves and arrives on IF; a port without an interface\n"
    "                    reports link up and runs its transmit runs by time alone\n"
    "  --measured VALUE  what both ports' measured value registers read (default 1000)\n"
    "  --verbose         log commands, register writes, notifications and link changes\n";

std::optional<uint32_t> ParseWord(const std::string& text) {
  if (text.empty() || text[0] == '-') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
  return uint32_t(value);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "zytarn-emu: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  zemu::EmulatorConfig config;
  bool verbose = false;
  std::optional<uint32_t> measured;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--verbose" || arg == "-v") {
      verbose = true;
    } else if (arg == "--command") {
      if (!value(&config.command_if)) return UsageError("--command needs an interface");
    } else if (arg == "--port-a") {
      if (!value(&config.port_a_if)) return UsageError("--port-a needs an interface");
    } else if (arg == "--port-b") {
      if (!value(&config.port_b_if)) return UsageError("--port-b needs an interface");
    } else if (arg == "--model") {
      std::string text;
      if (!value(&text)) return UsageError("--model needs 101, 301, 301C or 801");
      std::optional<zemu::Model> model = zemu::ParseModel(text);
      if (!model) return UsageError("unknown model '" + text + "' (101, 301, 301C or 801)");
      config.model = *model;
    } else if (arg == "--measured") {
      std::string text;
      if (!value(&text)) return UsageError("--measured needs a value");
      measured = ParseWord(text);
      if (!measured) return UsageError("--measured: '" + text + "' is not a 32-bit unsigned number");
    } else {
      return UsageError("unknown argument '" + std::string(arg) + "'");
    }
  }
  if (config.command_if.empty()) return UsageError("--command is required");

  // Output goes to pipes in tests and scripts: one line at a time.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (verbose) {
    config.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
  }

  // Blocked before the I/O thread starts, so only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string command_if = config.command_if;
  const zemu::Model model = config.model;
  zemu::Emulator emulator(std::move(config));
  if (measured) {
    for (int port = 0; port < zemu::kPortCount; ++port) emulator.SetMeasuredValue(port, *measured);
  }
  std::string error;
  if (!emulator.Start(&error)) {
    std::fprintf(stderr, "zytarn-emu: %s\n", error.c_str());
    return 1;
  }
  std::printf("zytarn-emu: ready on %s (model %s)\n", command_if.c_str(), zemu::ModelName(model));

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  emulator.Stop();
  if (verbose) std::printf("zytarn-emu: stopped by %s\n", strsignal(signal_number));
  return 0;
}
