// Start-up: the time from starting the Orvix-2889 process to its first
// window on screen, against the fixed waits that its start-up sequence
// prescribes plus the start of a bare Qt Widgets window (bare_window) on the
// same display: "ratio" = shown / (prescribed waits + bare window), and
// "beyond_waits_ms" = shown - prescribed waits. Target: at most 0.2 s
// beyond the waits and the bare window, printed as "target_ratio".
//
// Cases: the tester emulator answering on the test bed (the main window),
// and no tester (the prompt that offers the demonstration mode). Displays:
// the offscreen platform, where the program ends itself once its window is
// exposed (ORVIX_EXIT_WHEN_SHOWN), and a virtual X server when Xvfb is
// installed, where the bench watches from outside for the window's mapping
// on the root window. Runs in a private network namespace (needs root).
//
// Most of the program's start-up is fixed waits of its start-up sequence
// (the tester library's settling after each connection, the pause between
// the two connections), which no speed-up may shorten.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef STARTUP_BENCH_XCB
#include <xcb/xcb.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "switch_bed.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartBound = std::chrono::seconds(30);
// What the program may take beyond its prescribed waits and a bare window.
constexpr double kTargetBeyondSeconds = 0.2;

std::string g_home;                       // HOME and TMPDIR of the started programs
std::map<std::string, double> g_bareSeconds;  // per display

#ifdef STARTUP_BENCH_XCB
// A virtual X server of the bench's own and a connection that sees every
// window mapped on its root.
class VirtualDisplay {
 public:
  static std::unique_ptr<VirtualDisplay> Start(std::string* error) {
    auto display = std::unique_ptr<VirtualDisplay>(new VirtualDisplay);
    for (int number = 90 + getpid() % 400; number < 990; number += 7) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
      display->name_ = ":" + std::to_string(number);
      std::vector<std::string> args = {"Xvfb", display->name_, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      const int spawned = posix_spawnp(&display->server_, "Xvfb", &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned != 0) {
        *error = "cannot start Xvfb";
        return nullptr;
      }
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < deadline) {
        display->connection_ = xcb_connect(display->name_.c_str(), nullptr);
        if (!xcb_connection_has_error(display->connection_)) break;
        xcb_disconnect(display->connection_);
        display->connection_ = nullptr;
        int status = 0;
        if (waitpid(display->server_, &status, WNOHANG) == display->server_) {
          display->server_ = -1;
          break;  // display taken: try the next number
        }
        usleep(20'000);
      }
      if (!display->connection_) continue;
      xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(display->connection_)).data;
      const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
      xcb_void_cookie_t cookie =
          xcb_change_window_attributes_checked(display->connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
      if (xcb_generic_error_t* e = xcb_request_check(display->connection_, cookie)) {
        std::free(e);
        *error = "cannot watch the root window";
        return nullptr;
      }
      return display;
    }
    *error = "no free display for Xvfb";
    return nullptr;
  }

  ~VirtualDisplay() {
    if (connection_) xcb_disconnect(connection_);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      waitpid(server_, &status, 0);
    }
  }

  const std::string& name() const { return name_; }

  void DropEvents() {
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

  // Waits for the first top-level window to be mapped; its time.
  std::optional<Clock::time_point> WaitForMap(Clock::time_point deadline) {
    const int fd = xcb_get_file_descriptor(connection_);
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) return Clock::now();
      }
      if (xcb_connection_has_error(connection_)) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      poll(&p, 1, int(std::max<long long>(1, std::min<long long>(left, 100))));
    }
    return std::nullopt;
  }

 private:
  VirtualDisplay() = default;
  std::string name_;
  pid_t server_ = -1;
  xcb_connection_t* connection_ = nullptr;
};

#else
// Built without libxcb's headers: offscreen only.
class VirtualDisplay {
 public:
  static std::unique_ptr<VirtualDisplay> Start(std::string* error) {
    *error = "built without libxcb";
    return nullptr;
  }
  const std::string& name() const { return name_; }
  void DropEvents() {}
  std::optional<Clock::time_point> WaitForMap(Clock::time_point) { return std::nullopt; }

 private:
  std::string name_;
};
#endif

std::unique_ptr<VirtualDisplay> g_xvfb;

pid_t Spawn(const std::string& program, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + g_home, "TMPDIR=" + g_home,
                                  "XDG_CONFIG_HOME=" + g_home + "/config", "XDG_RUNTIME_DIR=" + g_home + "/run"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for `pid` to end within the bound; its exit status, or nullopt on
// a time-out (the process is then killed).
std::optional<int> WaitForExit(pid_t pid, Clock::time_point deadline) {
  const int fd = int(syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      if (fd >= 0) close(fd);
      return std::nullopt;
    }
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 100);
    } else {
      usleep(1000);
    }
  }
  if (fd >= 0) close(fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Seconds from the start of `program` to its first window on `display`.
std::optional<double> StartToShown(const std::string& program, const std::string& display, std::string* error) {
  const auto deadline = Clock::now() + kStartBound;
  if (display == "offscreen") {
    const auto start = Clock::now();
    const pid_t pid = Spawn(program, {"QT_QPA_PLATFORM=offscreen", "ORVIX_EXIT_WHEN_SHOWN=1"});
    if (pid < 0) {
      *error = "cannot start " + program;
      return std::nullopt;
    }
    const std::optional<int> status = WaitForExit(pid, deadline);
    const auto end = Clock::now();
    if (status != 0) {
      *error = status ? "ended with status " + std::to_string(*status) : "no window within the bound";
      return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
  }
  g_xvfb->DropEvents();
  const auto start = Clock::now();
  const pid_t pid = Spawn(program, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + g_xvfb->name()});
  if (pid < 0) {
    *error = "cannot start " + program;
    return std::nullopt;
  }
  const std::optional<Clock::time_point> mapped = g_xvfb->WaitForMap(deadline);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!mapped) {
    *error = "no window within the bound";
    return std::nullopt;
  }
  return std::chrono::duration<double>(*mapped - start).count();
}

// The fixed waits before the first window that the start-up sequence
// prescribes: with a tester, the library's settling second after each of
// the two connections, its tenth of a second when the first one is closed
// and the program's half-second pause between them; without one, the
// closing and the pause only.
constexpr double kWaitsWithTester = 1.0 + 0.1 + 0.5 + 1.0;
constexpr double kWaitsWithoutTester = 0.1 + 0.5;

void RunStarts(benchmark::State& state, const std::string& program, const std::string& display,
               double prescribedWaits = 0, const char* what = "") {
  double total = 0;
  int64_t starts = 0;
  for (auto _ : state) {
    std::string error;
    const std::optional<double> seconds = StartToShown(program, display, &error);
    if (!seconds) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(*seconds);
    total += *seconds;
    ++starts;
  }
  const double mean = total / double(starts);
  state.counters["shown_ms"] = mean * 1000.0;
  if (program == BARE_WINDOW_PATH) {
    g_bareSeconds[display] = mean;
  } else if (auto bare = g_bareSeconds.find(display); bare != g_bareSeconds.end()) {
    const double floor = prescribedWaits + bare->second;
    state.counters["waits_ms"] = prescribedWaits * 1000.0;
    state.counters["beyond_waits_ms"] = (mean - prescribedWaits) * 1000.0;
    state.counters["ratio"] = mean / floor;
    state.counters["target_ratio"] = (floor + kTargetBeyondSeconds) / floor;
    std::printf("%s on %s: %.0f ms to the first window, %.0f ms beyond the prescribed waits of %.0f ms; "
                "%.3f of waits + bare window (%.0f ms), target %.3f (%.0f ms beyond them)\n",
                what, display.c_str(), mean * 1000.0, (mean - prescribedWaits) * 1000.0, prescribedWaits * 1000.0,
                mean / floor, bare->second * 1000.0, (floor + kTargetBeyondSeconds) / floor,
                kTargetBeyondSeconds * 1000.0);
  }
}

void BM_BareWindow(benchmark::State& state, const std::string& display) { RunStarts(state, BARE_WINDOW_PATH, display); }

// The main window, with the emulator answering on the test bed.
void BM_ProgramWithTester(benchmark::State& state, const std::string& display) {
  mainwindow_test::SwitchBed bed("su", zemu::SwitchModel{});
  if (!bed.ok()) {
    state.SkipWithError(bed.error().c_str());
    return;
  }
  RunStarts(state, ORVIX_PROGRAM_PATH, display, kWaitsWithTester, "with a tester");
}

// The prompt when no tester answers.
void BM_ProgramWithoutTester(benchmark::State& state, const std::string& display) {
  RunStarts(state, ORVIX_PROGRAM_PATH, display, kWaitsWithoutTester, "without a tester");
}

}  // namespace

int main(int argc, char** argv) {
  if (!testsupport::EnterPrivateNetns()) {
    std::fprintf(stderr, "startup_bench needs root: %s\n", testsupport::SandboxError().c_str());
    return 1;
  }
  char folder[] = "/tmp/startup_bench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_home = folder;
  mkdir((g_home + "/run").c_str(), 0700);

  std::vector<std::string> displays = {"offscreen"};
  std::string error;
  g_xvfb = VirtualDisplay::Start(&error);
  if (g_xvfb)
    displays.push_back("xvfb");
  else
    std::fprintf(stderr, "no virtual X display (%s): offscreen only\n", error.c_str());

  for (const std::string& display : displays) {
    benchmark::RegisterBenchmark(("BM_BareWindow/" + display).c_str(), BM_BareWindow, display)
        ->Iterations(20)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ProgramWithTester/" + display).c_str(), BM_ProgramWithTester, display)
        ->Iterations(8)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ProgramWithoutTester/" + display).c_str(), BM_ProgramWithoutTester, display)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_xvfb.reset();
  std::filesystem::remove_all(g_home);
  return 0;
}
