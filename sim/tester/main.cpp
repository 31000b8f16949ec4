// zytarn-emu: answers the tester's command frames on a network interface
// until SIGINT or SIGTERM.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "device_identity.h"
#include "emulator.h"
#include "switch_model.h"

namespace {

// A printf format, not plain text: the one %s takes the profile names, and a literal percent sign
// has to be written %%.
constexpr const char* kUsage =
    "usage: zytarn-emu --command IF [--port-a IF] [--port-b IF] [--model 101|101F|301|301F|301C|801]\n"
    "                  [--measured VALUE] [--verbose]\n"
    "                  [--switch bridge|model] [--profile NAME] [--capacity FPS] [--broadcast FPS] [--table N] [--aging S]\n"
    "                  [--learn RATE] [--latency-ns N] [--spread-ns N] [--seed N]\n"
    "                  [--link-up-delay-ms N] [--over-line-rate] [--capacity-percent P]\n"
    "                  [--filter-errors crc,alignment,dribble,undersize,oversize|none]\n"
    "  --port-a/-b IF    the port's link follows IF's carrier, and its test traffic\n"
    "                    leaves and arrives on IF; a port without an interface\n"
    "                    reports link up and runs its transmit runs by time alone\n"
    "  --model M         the tester's identity; F after 101 or 301: fibre test ports\n"
    "  --measured VALUE  what both ports' measured value registers read (default 1000)\n"
    "  --verbose         log commands, register writes, notifications and link changes\n"
    "  --switch MODE     bridge (default): test frames really leave and enter the\n"
    "                    port interfaces; model: no frames are sent, a switch model\n"
    "                    works out what arrives (the options below describe it)\n"
    "  --profile NAME    a switch model of known properties (implies --switch model;\n"
    "                    the options below change it): %s\n"
    "  --capacity FPS    frames per second forwarded out of each port (0 = unlimited)\n"
    "  --capacity-percent P  instead: P %% of the egress line rate for each frame\n"
    "                    size (0 to 100, decimals allowed)\n"
    "  --broadcast FPS   group-addressed frames per second forwarded out of each\n"
    "                    port, within --capacity (0 = no limit of their own)\n"
    "  --table N         address table size (default 8192)\n"
    "  --aging S         address aging time in seconds (default 300)\n"
    "  --learn RATE      new addresses learned per second (0 = unlimited)\n"
    "  --latency-ns N    latency of a forwarded frame (default 2000)\n"
    "  --spread-ns N     latencies vary within latency +/- N, the same on every run\n"
    "  --seed N          seed of the latency variation (default 1); receivers\n"
    "                    report the latency in stream 0's per-second field\n"
    "  --link-up-delay-ms N  a port's link reports up N ms after it came up or\n"
    "                    was set up anew (default 0)\n"
    "  --over-line-rate  the switch passes frames on as fast as they come, even\n"
    "                    faster than its egress line rate (by default it sends at\n"
    "                    most line rate and drops the excess)\n"
    "  --filter-errors L error frames the switch drops (default crc,alignment,undersize,\n"
    "                    oversize); the others it forwards\n";

// Base 0 lets strtoull take decimal, 0x hex and octal with a leading 0, so "010" is 8. The sign is
// checked first because strtoull would accept "-1" and wrap it to the largest value.
std::optional<uint64_t> ParseNumber(const std::string& text) {
  if (text.empty() || text[0] == '-') return std::nullopt;
  // strtoull reports overflow through errno but does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // Parsing must have consumed the whole text; "10x" stops at the x, and "abc" stops at its first
  // character.
  if (errno != 0 || *end != '\0') return std::nullopt;
  return uint64_t(value);
}

std::optional<uint32_t> ParseWord(const std::string& text) {
  if (text.empty() || text[0] == '-') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // The range check comes before the narrowing cast, which would turn 4294967296 into 0.
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return std::nullopt;
  return uint32_t(value);
}

void PrintUsage(FILE* out) { std::fprintf(out, kUsage, zemu::SwitchProfileNames().c_str()); }

// Returns the exit status for a bad command line, so that main can return the call itself. A
// failed start exits with 1 instead.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "zytarn-emu: %s\n", message.c_str());
  PrintUsage(stderr);
  return 2;
}

}  // namespace

// Reads the arguments in two passes, sets up and starts the emulator, then sleeps until a stop
// signal arrives. The frames are handled on the emulator's own thread meanwhile.
int main(int argc, char** argv) {
  zemu::EmulatorConfig config;
  bool verbose = false;
  std::optional<uint32_t> measured;
  // The profile first, wherever it stands, so that every other option
  // changes it.
  std::optional<std::string> profile_name;
  // A profile replaces the whole switch model, so with "--capacity 1000 --profile NAME" a single
  // pass from left to right would lose the capacity. Errors in a profile are therefore reported
  // before any other, even ahead of --help.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--profile") continue;
    if (i + 1 >= argc) return UsageError("--profile needs a name (" + zemu::SwitchProfileNames() + ")");
    if (profile_name) return UsageError("--profile given twice");
    profile_name = argv[i + 1];
    const std::optional<zemu::SwitchModel> profile = zemu::SwitchProfileNamed(*profile_name);
    if (!profile) {
      return UsageError("unknown profile '" + *profile_name + "' (" + zemu::SwitchProfileNames() + ")");
    }
    config.mode = zemu::SwitchMode::Model;
    config.switch_model = *profile;
  }
  // Takes the other options from left to right. When an option with a value is repeated, the last
  // one wins, and the first error ends the program.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Captures i by reference: taking a value also moves the loop past it, so the value is not
    // read as an option next. At the end of the arguments it returns false and leaves both i and
    // *out as they were.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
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
      if (!value(&text)) return UsageError("--model needs 101, 101F, 301, 301F, 301C or 801");
      std::optional<zemu::DeviceProfile> profile = zemu::ParseProfile(text);
      if (!profile) return UsageError("unknown model '" + text + "' (101, 101F, 301, 301F, 301C or 801)");
      // Model and fibre flag are set together, so a later "--model 301" also undoes the fibre
      // ports of an earlier "--model 101F".
      config.model = profile->model;
      config.fiber = profile->fiber;
    } else if (arg == "--profile") {
      // The first pass made sure that a name follows; it is skipped here so that it is not taken
      // for an unknown argument.
      ++i;  // applied above
    } else if (arg == "--measured") {
      std::string text;
      if (!value(&text)) return UsageError("--measured needs a value");
      // Kept aside until the emulator exists, since the value is set through a method and not
      // through the config.
      measured = ParseWord(text);
      if (!measured) return UsageError("--measured: '" + text + "' is not a 32-bit unsigned number");
    } else if (arg == "--switch") {
      std::string text;
      if (!value(&text)) return UsageError("--switch needs bridge or model");
      if (text == "bridge") {
        // The first pass has already seen any profile, so the conflict is found whichever of the
        // two options comes first.
        if (profile_name) return UsageError("--profile describes the model switch, not the bridge");
        config.mode = zemu::SwitchMode::Bridge;
      } else if (text == "model") {
        config.mode = zemu::SwitchMode::Model;
      } else {
        return UsageError("unknown switch mode '" + text + "' (bridge or model)");
      }
    } else if (arg == "--capacity" || arg == "--broadcast" || arg == "--table" || arg == "--aging" || arg == "--learn" ||
               arg == "--latency-ns" || arg == "--spread-ns" || arg == "--seed" || arg == "--link-up-delay-ms") {
      std::string text;
      if (!value(&text)) return UsageError(std::string(arg) + " needs a number");
      const std::optional<uint64_t> number = ParseNumber(text);
      // Bounded so that no setting overflows the model's time arithmetic.
      constexpr uint64_t kLargest = uint64_t(1) << 40;
      // The bound of 2^40 is 1099511627776. The seed is exempt and may use all 64 bits.
      if (!number || (arg != "--seed" && *number > kLargest)) {
        return UsageError(std::string(arg) + ": '" + text + "' is not a number from 0 to " + std::to_string(kLargest));
      }
      // Refers into the config, so each option changes one field of the defaults or of the profile
      // copied in earlier. Unlike --profile, these options leave the switch mode as it is.
      zemu::SwitchModel& model = config.switch_model;
      if (arg == "--capacity") {
        model.capacity_fps = *number;
      } else if (arg == "--broadcast") {
        model.broadcast_capacity_fps = *number;
      } else if (arg == "--table") {
        // The table size has 32 bits, fewer than the common bound allows, and needs its own check
        // before the cast.
        if (*number > UINT32_MAX) return UsageError("--table: at most " + std::to_string(UINT32_MAX));
        model.address_table_size = uint32_t(*number);
      } else if (arg == "--aging") {
        // The chrono type fixes the unit of the bare number: seconds here, nanoseconds or
        // milliseconds for the other times.
        model.aging = std::chrono::seconds(*number);
      } else if (arg == "--learn") {
        model.learning_rate = *number;
      } else if (arg == "--latency-ns") {
        model.latency = std::chrono::nanoseconds(*number);
      } else if (arg == "--spread-ns") {
        model.spread = std::chrono::nanoseconds(*number);
      } else if (arg == "--link-up-delay-ms") {
        model.link_up_delay = std::chrono::milliseconds(*number);
      } else {
        // Only --seed is left here. An option added to the list above without a branch of its own
        // would end up setting the seed.
        model.seed = *number;
      }
    } else if (arg == "--capacity-percent") {
      std::string text;
      if (!value(&text)) return UsageError("--capacity-percent needs a number");
      char* end = nullptr;
      const double percent = std::strtod(text.c_str(), &end);
      // An empty text needs its own test, because strtod returns 0 for it with *end at the
      // terminator. The range is written as a negated "inside" test so that "nan", which strtod
      // accepts, fails it too.
      if (text.empty() || *end != '\0' || !(percent >= 0.0 && percent <= 100.0)) {
        return UsageError("--capacity-percent: '" + text + "' is not a number from 0 to 100");
      }
      config.switch_model.capacity_percent = percent;
    } else if (arg == "--over-line-rate") {
      config.switch_model.egress_line_rate = false;
    } else if (arg == "--filter-errors") {
      std::string text, bad;
      if (!value(&text)) return UsageError("--filter-errors needs a list");
      const std::optional<zemu::ErrorFilters> filters = zemu::ParseErrorFilters(text, &bad);
      if (!filters) {
        return UsageError("--filter-errors: unknown kind '" + bad + "' (crc, alignment, dribble, undersize, oversize or none)");
      }
      // Replaces the current set as a whole, whether it came from the defaults or from a profile.
      config.switch_model.filters = *filters;
    } else {
      return UsageError("unknown argument '" + std::string(arg) + "'");
    }
  }
  // Checked after the loop, so --help works without an interface. An empty name counts as missing.
  if (config.command_if.empty()) return UsageError("--command is required");

  // Output goes to pipes in tests and scripts: one line at a time.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (verbose) {
    // Each log line is a single printf call, which keeps lines from the I/O thread and from other
    // threads whole.
    config.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
  }

  // Blocked before the I/O thread starts, so only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads started later inherit this mask. A signal that arrives while the emulator is still
  // starting stays pending until sigwait takes it, so an early Ctrl-C is not lost.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  // Copied out because the config is moved into the emulator below, and the ready line still needs
  // these values.
  const std::string command_if = config.command_if;
  const zemu::Model model = config.model;
  const bool switch_model = config.mode == zemu::SwitchMode::Model;
  zemu::Emulator emulator(std::move(config));
  if (measured) {
    // Set before Start, so that no command can read the default value first. Without --measured
    // both ports keep that default.
    for (int port = 0; port < zemu::kPortCount; ++port) emulator.SetMeasuredValue(port, *measured);
  }
  std::string error;
  if (!emulator.Start(&error)) {
    std::fprintf(stderr, "zytarn-emu: %s\n", error.c_str());
    return 1;
  }
  // Empty in bridge mode; otherwise it names the profile if one was given.
  const std::string switch_text =
      !switch_model ? "" : profile_name ? ", modelled switch " + *profile_name : ", modelled switch";
  // Printed only once Start has succeeded, and line buffering sends it out at once, so a script
  // can wait for this line before it sends commands.
  std::printf("zytarn-emu: ready on %s (model %s%s)\n", command_if.c_str(), zemu::ModelName(model),
              switch_text.c_str());

  int signal_number = 0;
  // Takes the pending signal without running a handler, so the shutdown below is ordinary code,
  // free of the limits on signal handlers.
  sigwait(&stop_signals, &signal_number);
  // The destructor would stop the emulator too, but only after the closing message; this way the
  // message follows the stop.
  emulator.Stop();
  if (verbose) std::printf("zytarn-emu: stopped by %s\n", strsignal(signal_number));
  return 0;
}
