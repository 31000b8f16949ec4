// What this test process holds, to see that the library joined its threads
// and closed its descriptors.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace chassis_test {

inline int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}
inline int OpenDescriptors() { return CountEntries("/proc/self/fd"); }
inline int Threads() { return CountEntries("/proc/self/task"); }
// The open descriptors and what each is ("5 socket:[1234] 127.0.0.1:40112>8001"
// ...), for a failure message.
inline std::string DescriptorNames() {
  std::string out;
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::stoi(e->d_name) == own) continue;
      char target[256];
      const ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
      out += std::string(out.empty() ? "" : ", ") + e->d_name + " " + std::string(target, n > 0 ? size_t(n) : 0);
      sockaddr_in local{}, peer{};
      socklen_t local_size = sizeof local, peer_size = sizeof peer;
      const int fd = std::stoi(e->d_name);
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 && local.sin_family == AF_INET) {
        out += " " + std::to_string(ntohs(local.sin_port));
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0)
          out += ">" + std::to_string(ntohs(peer.sin_port));
      }
    }
    closedir(d);
  }
  return out;
}

// A thread that was just joined may still be listed for a moment: the count
// once it has stood still for 50 ms, for a count to compare with later.
inline int SettledThreads() {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  int last = Threads();
  for (auto still = Clock::now(), start = still; Clock::now() - start < 2s; std::this_thread::sleep_for(5ms)) {
    const int now = Threads();
    if (now != last) last = now, still = Clock::now();
    if (Clock::now() - still >= 50ms) break;
  }
  return last;
}
// Waits (at most 3 s) until no more than `most` threads are left.
inline int ThreadsDownTo(int most) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (Threads() > most && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
  return Threads();
}
// Waits (at most 3 s) until at least `least` threads run.
inline int ThreadsUpTo(int least) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (Threads() < least && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
  return Threads();
}
// Waits (at most 3 s) until exactly `count` threads run: threads the test
// itself just joined may still be listed for a moment, and a thread the
// library starts may not be listed yet.
inline int ThreadsAt(int count) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (Threads() != count && Clock::now() - start < 3s) std::this_thread::sleep_for(5ms);
  return Threads();
}

}  // namespace chassis_test
