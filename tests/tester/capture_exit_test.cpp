// A host that ends, or unloads the library, without terminating it after
// capture (or other library) threads ran: the process must end cleanly,
// neither aborted by a thread object left joinable nor crashed by a thread
// that outlives what it uses.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Runs the host program with the scenario; its wait status, or nothing
// when it did not end within the limit (it is killed then).
std::optional<int> RunHost(const char* scenario, std::chrono::seconds limit = 30s) {
  char* argv[] = {const_cast<char*>(ZT_EXIT_HOST), const_cast<char*>(ZT_LIBRARY), const_cast<char*>(scenario),
                  nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, ZT_EXIT_HOST, nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

TEST(HostEndsWithoutTerminate, ExitsCleanly) {
  for (const char* scenario : {"forwarding", "stopped", "unload", "sfp"}) {
    SCOPED_TRACE(scenario);
    const std::optional<int> status = RunHost(scenario);
    ASSERT_TRUE(status.has_value()) << "the host did not end";
    EXPECT_FALSE(WIFSIGNALED(*status)) << "ended by signal " << WTERMSIG(*status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
}

}  // namespace
