/*
 * Gives the process a network of its own and builds veth links in it by running the `ip` program
 * and judging by its exit status. EnterPrivateNetns has to succeed before links are made, or they
 * would land in the network the process started in; its outcome is kept in two variables for tests
 * to query.
 */
#include "net_sandbox.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <cstdio>
#include <fcntl.h>

extern char** environ;

namespace testsupport {

namespace {
bool g_in_netns = false;
std::string g_error = "not entered";
}  // namespace

bool EnterPrivateNetns() {
  // unshare moves only the calling thread; threads started later inherit its namespace, while
  // those already running would stay behind.
  if (unshare(CLONE_NEWNET) != 0) {
    g_error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    return false;
  }
  // No IPv6 autoconfiguration chatter on the test links.
  std::ofstream("/proc/sys/net/ipv6/conf/default/disable_ipv6") << "1";
  // The result of these writes is not checked, so a kernel without these files does not fail the
  // sandbox.
  std::ofstream("/proc/sys/net/ipv6/conf/all/disable_ipv6") << "1";
  if (RunProgram({"ip", "link", "set", "lo", "up"}) != 0) {
    g_error = "cannot bring up loopback (is iproute2 installed?)";
    return false;
  }
  g_in_netns = true;
  g_error.clear();
  return true;
}

bool InPrivateNetns() { return g_in_netns; }
const std::string& SandboxError() { return g_error; }

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipefd[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies made by dup2 as
  // its stdout and stderr stay open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop below would never see the end of the
  // output.
  close(pipefd[1]);
  std::string text;
  if (rc == 0) {
    std::array<char, 512> buf;
    // The output is drained before waitpid: a program that fills the pipe would block, and waiting
    // for it first would hang both.
    ssize_t n;
    while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) text.append(buf.data(), size_t(n));
  }
  close(pipefd[0]);
  if (output) *output = text;
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A program ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

VethPair::VethPair(std::string a, std::string b, int mtu) : a_(std::move(a)), b_(std::move(b)) {
  ok_ = RunProgram({"ip", "link", "add", a_, "mtu", std::to_string(mtu), "type", "veth", "peer", "name", b_,
                    "mtu", std::to_string(mtu)}) == 0 &&
        SetUp(a_, true) && SetUp(b_, true) && WaitUntilPassing(a_) && WaitUntilPassing(b_);
}

bool VethPair::WaitUntilPassing(const std::string& ifname) {
  // The kernel attaches a real queue to a link only when it sees the carrier
  // (up to a second after "up"); until then every frame sent is dropped.
  for (int i = 0; i < 300; ++i) {
    std::string out;
    if (RunProgram({"ip", "-o", "link", "show", "dev", ifname}, &out) != 0) return false;
    // Both conditions count: a link can report UP while its queue is still noop and drops frames.
    if (out.find("state UP") != std::string::npos && out.find("qdisc noop") == std::string::npos) return true;
    // 300 rounds of 10 ms make about 3 s, plus the time the `ip` runs take.
    usleep(10000);
  }
  return false;
}

VethPair::~VethPair() {
  // Deleting one end removes its peer too. If a test has already deleted the link, the command
  // fails and the result is ignored.
  if (ok_) RunProgram({"ip", "link", "del", a_});
}

bool VethPair::SetMac(const std::string& ifname, const std::string& mac) {
  return RunProgram({"ip", "link", "set", "dev", ifname, "address", mac}) == 0;
}

bool VethPair::SetUp(const std::string& ifname, bool up) {
  return RunProgram({"ip", "link", "set", "dev", ifname, up ? "up" : "down"}) == 0;
}

}  // namespace testsupport
