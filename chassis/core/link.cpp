// The server link: two TCP connections, the I/O thread that reads and
// dispatches both and sends the idle keep-alives, and server discovery.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "dhcp_poll.h"
#include "library.h"
#include "wire.h"

namespace zy {

namespace {

using namespace std::chrono_literals;

struct Link {
  std::mutex send_mutex;  // one request or keep-alive on the wire at a time
  int command_fd = -1;
  int keepalive_fd = -1;
  int wake_fd = -1;
  std::thread io_thread;
  std::atomic<std::thread::id> io_thread_id{};
  std::mutex lifecycle_mutex;  // connect and close, one at a time

  ~Link() { Close(); }

  void Close() {
    if (io_thread.joinable()) {
      if (io_thread.get_id() == std::this_thread::get_id()) {
        // Closing from the host's callback: the thread ends by itself once
        // both connections are shut; the next connect joins it.
        std::lock_guard lock(send_mutex);
        if (command_fd >= 0) shutdown(command_fd, SHUT_RDWR);
        if (keepalive_fd >= 0) shutdown(keepalive_fd, SHUT_RDWR);
        return;
      }
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(wake_fd, &one, sizeof one);
      io_thread.join();
    }
    io_thread_id.store(std::thread::id{});
    std::lock_guard lock(send_mutex);
    for (int* fd : {&command_fd, &keepalive_fd, &wake_fd}) {
      if (*fd < 0) continue;
      if (fd != &wake_fd) shutdown(*fd, SHUT_RDWR);
      close(*fd);
      *fd = -1;
    }
  }
};

Link& TheLink() {
  static Link link;
  return link;
}

}  // namespace
bool KeepAliveDue(Clock::time_point* due);
namespace {

// Right after a request went out its reply is tens of microseconds away:
// watching the sockets that long spares the I/O thread a sleep and a wake-up
// per command. Otherwise (and when nothing came) it sleeps in poll().
int PollSockets(const Library& lib, pollfd (&fds)[3], int timeout) {
  constexpr auto kWatch = std::chrono::microseconds(100);
  const auto sent = Clock::time_point(Clock::duration(lib.last_request_sent.load(std::memory_order_acquire)));
  const auto watch_until = sent + kWatch;
  if (timeout != 0 && Clock::now() < watch_until) {
    do {
      const int ready = poll(fds, 3, 0);
      if (ready != 0) return ready;
      std::this_thread::yield();
    } while (Clock::now() < watch_until);
  }
  return poll(fds, 3, timeout);
}

void IoLoop(int command_fd, int keepalive_fd, int wake_fd) {
  Link& link = TheLink();
  link.io_thread_id.store(std::this_thread::get_id());
  Library& lib = Lib();
  const auto period = Scaled(5000ms);
  auto next_tick = Clock::now() + period;
  uint8_t buffer[wire::kMaxRead];
  for (;;) {
    pollfd fds[3] = {{command_fd, POLLIN, 0}, {keepalive_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    auto now = Clock::now();
    Clock::time_point keepalive_due;
    if (KeepAliveDue(&keepalive_due) && keepalive_due <= now) {
      SendKeepAlive();
      now = Clock::now();
    }
    const auto wake_at = KeepAliveDue(&keepalive_due) ? std::min(next_tick, keepalive_due) : next_tick;
    const int timeout =
        wake_at > now ? int(std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - now).count()) + 1 : 0;
    const int ready = PollSockets(lib, fds, timeout);
    if (ready < 0 && errno != EINTR) {
      LogLine("poll failed: %s", std::strerror(errno));
      MarkLinkLost();
      return;
    }
    if (ready > 0) {
      if (fds[2].revents) return;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          HandleReceivedMessage(buffer, size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          LogLine("%s connection lost", i == 0 ? "command" : "keep-alive");
          MarkLinkLost();
          return;
        }
      }
    }
    if (Clock::now() >= next_tick) {
      bool idle;
      {
        std::lock_guard lock(lib.mutex);
        idle = Clock::now() - lib.last_traffic >= period;
        if (idle) lib.last_traffic = Clock::now();
      }
      if (idle) SendKeepAlive();
      next_tick += period;
    }
  }
}

bool SendAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// A blocking connect, bounded in time.
bool ConnectWithin(int fd, const sockaddr_in& address, Clock::duration limit) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (rc < 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
    int error = ETIMEDOUT;
    if (poll(&p, 1, ms) == 1) {
      socklen_t size = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    }
    rc = error == 0 ? 0 : -1;
  }
  fcntl(fd, F_SETFL, flags);
  return rc == 0;
}

bool Resolve(const char* host, uint16_t port, sockaddr_in* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return false;
  *out = *reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  out->sin_port = htons(port);
  freeaddrinfo(result);
  return true;
}

}  // namespace

bool OnIoThread() {
  const auto id = TheLink().io_thread_id.load();
  return id != std::thread::id{} && id == std::this_thread::get_id();
}

bool SendOnLink(bool keepalive_connection, const uint8_t* bytes, size_t size) {
  Link& link = TheLink();
  std::lock_guard lock(link.send_mutex);
  const int fd = keepalive_connection ? link.keepalive_fd : link.command_fd;
  return fd >= 0 && SendAll(fd, bytes, size);
}

void MarkLinkLost() {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  lib.link_up = false;
  lib.table.ready = false;
  lib.changed.notify_all();
}

void CloseLink() {
  Link& link = TheLink();
  if (OnIoThread()) {
    // From the host's callback: shut the connections; the thread then ends
    // and the next connect or terminate from another thread joins it.
    MarkLinkLost();
    link.Close();
    return;
  }
  std::lock_guard lifecycle(link.lifecycle_mutex);
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.link_up = false;
    lib.table.ready = false;
    lib.changed.notify_all();
  }
  link.Close();
}

int ConnectToServer(const char* host) {
  if (!host || OnIoThread()) return 4;
  CloseLink();  // a new link replaces the old one
  Library& lib = Lib();
  Link& link = TheLink();
  std::lock_guard lifecycle(link.lifecycle_mutex);
  uint16_t command_port, keepalive_port;
  {
    std::lock_guard lock(lib.mutex);
    command_port = lib.command_port;
    keepalive_port = lib.keepalive_port;
  }
  const int command_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (command_fd < 0) return 2;
  const int keepalive_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (keepalive_fd < 0) {
    close(command_fd);
    return 3;
  }
  auto fail = [&](int result) {
    close(command_fd);
    close(keepalive_fd);
    return result;
  };
  const auto connect_limit = Scaled(5000ms);
  sockaddr_in command_address{}, keepalive_address{};
  if (command_port == 0 || !Resolve(host, command_port, &command_address) ||
      !ConnectWithin(command_fd, command_address, connect_limit))
    return fail(4);
  const int one = 1;
  setsockopt(command_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(keepalive_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  const uint32_t local_port =
      getsockname(command_fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0 ? ntohs(local.sin_port) : 0;
  uint8_t hello[wire::kHelloSize];
  WriteHello(hello, local_port);
  if (!SendAll(command_fd, hello, sizeof hello)) return fail(5);
  keepalive_address = command_address;
  keepalive_address.sin_port = htons(keepalive_port);
  if (keepalive_port == 0 || !ConnectWithin(keepalive_fd, keepalive_address, connect_limit)) return fail(6);
  if (!SendAll(keepalive_fd, hello, sizeof hello)) return fail(7);
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return fail(4);

  {
    std::lock_guard lock(lib.mutex);
    lib.link_up = true;
    lib.table.ready = false;
    lib.stop = false;  // connecting again resumes after a stop or terminate
    lib.last_traffic = Clock::now();
  }
  {
    std::lock_guard lock(link.send_mutex);
    link.command_fd = command_fd;
    link.keepalive_fd = keepalive_fd;
    link.wake_fd = wake_fd;
  }
  link.io_thread = std::thread(IoLoop, command_fd, keepalive_fd, wake_fd);
  ResumeDhcpPoll();
  // The server answers the hello with its port list; give it a moment.
  {
    std::unique_lock lock(lib.mutex);
    const auto deadline = Clock::now() + Scaled(400ms);
    while (!lib.table.ready && !lib.stop && lib.link_up && Clock::now() < deadline) {
      lib.changed.wait_until(lock, std::min(deadline, Clock::now() + 10ms));
      lock.unlock();
      PumpMessages();
      lock.lock();
    }
  }
  return 1;
}

int32_t FindServer() {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(8787);
  target.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  if (const char* text = std::getenv("ZYAPI_DISCOVERY_TARGET")) {
    const std::string target_text(text);
    const auto colon = target_text.rfind(':');
    const int port = colon == std::string::npos ? 0 : std::atoi(target_text.c_str() + colon + 1);
    sockaddr_in resolved{};
    if (port > 0 && port < 65536 && Resolve(target_text.substr(0, colon).c_str(), uint16_t(port), &resolved))
      target = resolved;
    else
      LogLine("ZYAPI_DISCOVERY_TARGET \"%s\" is not host:port: ignored", text);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LogLine("Error in creating socket");
    return 0;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  uint8_t datagram[wire::kDiscoverySize];
  WriteDiscovery(datagram);
  if (sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0)
    LogLine("Error broadcasting to the clients");
  int32_t result = -1;
  const auto deadline = Clock::now() + Scaled(3000ms);
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    pollfd p{fd, POLLIN, 0};
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
    if (poll(&p, 1, std::min(ms, 10)) <= 0) {
      PumpMessages();
      continue;
    }
    uint8_t reply[64];
    sockaddr_in sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t n = recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (n < ssize_t(wire::kDiscoverySize)) {
      if (n >= 0) LogLine("discovery reply of %zd bytes: ignored", n);
      continue;
    }
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.command_port = LoadU16LE(reply + 18);
    lib.keepalive_port = LoadU16LE(reply + 20);
    result = int32_t(ntohl(sender.sin_addr.s_addr));
    break;
  }
  std::this_thread::sleep_for(Scaled(200ms));
  close(fd);
  return result;
}

}  // namespace zy

using namespace zy;

extern "C" {

ZYAPI_EXPORT int32_t Zy_SYS_FindZyServer(void) { return FindServer(); }

ZYAPI_EXPORT int Zy_SYS_ConnectToServer(const char* host) { return ConnectToServer(host); }

ZYAPI_EXPORT int Zy_SYS_TerminateProcess(void) {
  Zy_SYS_StopProcess();
  SuspendDhcpPoll();
  CloseLink();
  return 1;
}

}  // extern "C"
