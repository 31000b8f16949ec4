// The server link: two TCP connections, the I/O thread that reads and
// dispatches both and sends the idle keep-alives, and server discovery.
//
// A call that waits for its reply reads the command connection itself
// (TakeCommandReading), so that the reply wakes one thread rather than the
// I/O thread and then the caller. Both wait in epoll sets of their own that
// hold the command connection with EPOLLEXCLUSIVE, the callers' set
// attached first: data wakes the reading caller when one sleeps in its set,
// and only otherwise the I/O thread. One reader at a time: the I/O thread
// skips the command connection while a caller reads it and notes that it
// did, and that caller then reads what is left before it lets go.
//
// A connect or termination from the host's callback runs on a thread that
// a close elsewhere would wait for (the I/O thread, or a reading caller),
// so it waits for no thread itself: the link it closes is retired, its
// I/O thread left to end by itself and be joined by the next close made
// elsewhere, and its descriptors shared by whoever still holds them, the
// last of whom closes them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dhcp_poll.h"
#include "library.h"
#include "wire.h"

namespace zy {

namespace {

using namespace std::chrono_literals;

// How long a send may find the connection taking nothing.
constexpr auto kSendLimit = std::chrono::milliseconds(5000);

enum class Reader { kNone, kIoThread, kCaller };

}  // namespace

// The descriptors of one link. They outlive the link for as long as its
// I/O thread runs or a caller reads them: a connect or termination from the
// host's callback cannot wait for those, so the last of them to let go
// closes them. `quit`: the link has been closed; whoever still holds it
// reads and dispatches nothing more from it.
struct LinkDescriptors {
  int command_fd = -1;
  int keepalive_fd = -1;
  int wake_fd = -1;
  int io_epoll_fd = -1;
  int caller_epoll_fd = -1;
  int caller_wake_fd = -1;
  std::atomic<bool> quit{false};
  ~LinkDescriptors() {
    for (int fd : {command_fd, keepalive_fd, wake_fd, io_epoll_fd, caller_epoll_fd, caller_wake_fd})
      if (fd >= 0) close(fd);
  }
};

namespace {

struct Link {
  std::mutex send_mutex;  // one request or keep-alive on the wire at a time
  // The current link's descriptors, owned by `current`: written only under
  // lifecycle_mutex (with read_mutex and send_mutex); read without a lock
  // where that holds.
  std::shared_ptr<LinkDescriptors> current;
  std::atomic<int> command_fd{-1};
  std::atomic<int> keepalive_fd{-1};
  int wake_fd = -1;          // the I/O thread's: quit, or look at the connections and timing again
  int io_epoll_fd = -1;      // the I/O thread's: both connections and wake_fd
  int caller_epoll_fd = -1;  // the reading caller's: the command connection and caller_wake_fd
  int caller_wake_fd = -1;   // stop, link loss, a reply that another thread read
  std::thread io_thread;
  std::atomic<std::thread::id> io_thread_id{};
  // I/O threads of links closed from the host's callback: they end by
  // themselves; the next close made elsewhere joins them (under
  // lifecycle_mutex).
  std::vector<std::thread> retired;
  // Connect and close, one at a time: a connect closes the old link and
  // installs its own under one hold. Held across no pumped wait and no
  // host callback. The host's callback takes it only while its holder
  // waits for no thread (closer_waits): a close waits for the I/O threads
  // and a reading caller, any of which may run the callback.
  std::mutex lifecycle_mutex;
  std::atomic<bool> closer_waits{false};
  // Counts closes and installs: a connect whose number has moved on by the
  // end of its port-list wait had its link ended by a later call.
  std::atomic<uint64_t> generation{0};
  // Who reads the command connection. The descriptors change only under
  // this mutex and only while nobody reads.
  std::mutex read_mutex;
  std::condition_variable read_released;
  Reader reader = Reader::kNone;
  bool skipped = false;  // the I/O thread was woken for data while a caller read
  std::atomic<std::thread::id> reading_caller{};
  // This connection's keep-alive timing: the last keep-alive sent, and
  // whether one answering a message is still due (KeepAliveAfterMessage).
  // A new connection starts with none sent and none due.
  std::atomic<Clock::rep> last_keepalive{0};
  std::atomic<bool> keepalive_pending{false};

  ~Link() {
    std::lock_guard lifecycle(lifecycle_mutex);
    Close();
  }

  // Both connections shut in both directions. No lock: a send blocked on a
  // server that has stopped reading holds the send lock, and the shutdown
  // is what frees it.
  void ShutDownConnections() {
    for (int fd : {command_fd.load(), keepalive_fd.load()})
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }

  // Under lifecycle_mutex.
  void Close() {
    if (OnIoThread()) {
      Retire();
      return;
    }
    const std::shared_ptr<LinkDescriptors> own = current;
    if (own) own->quit = true;  // the I/O thread takes the shut connections for the close, not a loss
    ShutDownConnections();
    closer_waits = true;
    if (io_thread.joinable()) {
      Signal(wake_fd);
      io_thread.join();
    }
    for (std::thread& thread : retired) thread.join();
    retired.clear();
    io_thread_id.store(std::thread::id{});
    std::unique_lock read(read_mutex);
    if (reader == Reader::kCaller) {
      // A caller still reads the shut connection: wake it and give it a
      // moment to let go. One that does not (its host callback runs long)
      // keeps the descriptors until it does.
      Signal(caller_wake_fd);
      read_released.wait_for(read, Scaled(kSendLimit), [&] { return reader == Reader::kNone; });
    }
    closer_waits = false;
    Forget();
  }

  // From the host's callback, under lifecycle_mutex: the link is closed
  // without waiting for anyone. Its I/O thread (which may be this thread)
  // ends by itself, left for the next close made elsewhere to join; its
  // descriptors close when the last of that thread and a reading caller
  // lets go.
  void Retire() {
    if (current) {
      current->quit = true;
      ShutDownConnections();
      Signal(wake_fd);
      Signal(caller_wake_fd);
    }
    if (io_thread.joinable()) retired.push_back(std::move(io_thread));
    io_thread_id.store(std::thread::id{});
    std::lock_guard read(read_mutex);
    Forget();
  }

  // Under read_mutex: no link, nobody reads.
  void Forget() {
    std::lock_guard lock(send_mutex);
    command_fd = -1;
    keepalive_fd = -1;
    wake_fd = io_epoll_fd = caller_epoll_fd = caller_wake_fd = -1;
    current.reset();
    reader = Reader::kNone;
    skipped = false;
    reading_caller = std::thread::id{};
    read_released.notify_all();
  }

  static void Signal(int event_fd) {
    if (event_fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(event_fd, &one, sizeof one);
  }
};

Link& TheLink() {
  static Link link;
  return link;
}

bool KeepAliveDue(Clock::time_point* due) {
  Link& link = TheLink();
  if (!link.keepalive_pending) return false;
  *due = Clock::time_point(Clock::duration(link.last_keepalive.load())) + kKeepAliveSpacing;
  return true;
}

void ReadEventCounter(int fd) {
  uint64_t value;
  [[maybe_unused]] ssize_t n = read(fd, &value, sizeof value);
}

void Signal(int event_fd) { Link::Signal(event_fd); }

bool HardReceiveError(ssize_t n) { return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR); }

// Reads and dispatches the messages waiting on the command connection, one
// read each, until none is left or the link is closed. False when the
// connection gave out.
bool ReadWaitingMessages(const LinkDescriptors& link) {
  const int command_fd = link.command_fd;
  uint8_t buffer[wire::kMaxRead];
  while (!link.quit) {
    const ssize_t n = recv(command_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      HandleReceivedMessage(buffer, size_t(n));
      // A read that did not fill the buffer emptied the connection; what
      // comes later is a new edge for the epoll sets.
      if (size_t(n) < sizeof buffer) break;
      continue;
    }
    if (HardReceiveError(n)) return false;
    break;
  }
  return true;
}

// The I/O thread's turn at the command connection, unless a caller reads it.
// False when the connection was lost.
bool ReadCommandOnIoThread(Link& link, const std::shared_ptr<LinkDescriptors>& own) {
  {
    std::lock_guard lock(link.read_mutex);
    if (link.current != own) return true;  // closed: the reading is the next link's
    if (link.reader != Reader::kNone) {
      // Should the wake-up have missed the reading caller, this one gets it there.
      link.skipped = true;
      if (link.reader == Reader::kCaller) Signal(link.caller_wake_fd);
      return true;
    }
    link.reader = Reader::kIoThread;
  }
  const bool up = ReadWaitingMessages(*own);
  std::lock_guard lock(link.read_mutex);
  if (link.current == own) {
    link.reader = Reader::kNone;
    link.read_released.notify_all();
  }
  return up;
}

// Runs until its link is closed (`own->quit`) or lost. A link closed from
// this thread's own callback is left as soon as the callback returns:
// nothing more of it is read, and its end is no loss of the next link.
void IoLoop(std::shared_ptr<LinkDescriptors> own) {
  Link& link = TheLink();
  const int command_fd = own->command_fd, keepalive_fd = own->keepalive_fd, wake_fd = own->wake_fd,
            epoll_fd = own->io_epoll_fd;
  link.io_thread_id.store(std::this_thread::get_id());
  Library& lib = Lib();
  const auto period = Scaled(5000ms);
  auto next_tick = Clock::now() + period;
  uint8_t buffer[wire::kMaxRead];
  while (!own->quit) {
    auto now = Clock::now();
    Clock::time_point keepalive_due;
    if (KeepAliveDue(&keepalive_due) && keepalive_due <= now) {
      SendKeepAlive();
      now = Clock::now();
    }
    auto wake_at = KeepAliveDue(&keepalive_due) ? std::min(next_tick, keepalive_due) : next_tick;
    const int timeout =
        wake_at > now ? int(std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - now).count()) + 1 : 0;
    epoll_event events[3];
    const int ready = epoll_wait(epoll_fd, events, 3, timeout);
    if (own->quit) return;
    if (ready < 0 && errno != EINTR) {
      LogLine("epoll_wait failed: %s", std::strerror(errno));
      MarkLinkLost();
      return;
    }
    bool command = false, keepalive = false;
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_fd) {
        ReadEventCounter(wake_fd);
        if (own->quit) return;
        command = true;  // a caller may have left data or the end of the connection
      }
      command |= fd == command_fd;
      keepalive |= fd == keepalive_fd;
    }
    if (command && !ReadCommandOnIoThread(link, own)) {
      if (own->quit) return;
      LogLine("command connection lost");
      MarkLinkLost();
      return;
    }
    if (own->quit) return;  // closed from the callback of what was just read
    if (keepalive) {
      const ssize_t n = recv(keepalive_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        HandleReceivedMessage(buffer, size_t(n), kKeepAliveConnection);
      } else if (HardReceiveError(n)) {
        if (own->quit) return;
        LogLine("keep-alive connection lost");
        MarkLinkLost();
        return;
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

struct Sent {
  bool all = false;
  bool part = false;       // some bytes, not all, left
  bool timed_out = false;  // the connection took nothing for the whole limit
};

// Sends all of `bytes`, giving up when the connection takes nothing for
// `limit`: a server that has stopped reading would otherwise hold the
// sender, and the send lock with it, for ever.
Sent SendWithin(int fd, const uint8_t* bytes, size_t size, Clock::duration limit) {
  const size_t total = size;
  std::optional<Clock::time_point> give_up;
  Sent sent;
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes += n;
      size -= size_t(n);
      give_up.reset();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto now = Clock::now();
      if (!give_up) give_up = now + limit;
      if (now >= *give_up) {
        sent.timed_out = true;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*give_up - now).count() + 1;
      poll(&p, 1, int(std::min<int64_t>(left, 1000)));
      continue;
    }
    break;
  }
  sent.all = size == 0;
  sent.part = size != 0 && size != total;
  return sent;
}

bool SendAll(int fd, const uint8_t* bytes, size_t size) {
  return SendWithin(fd, bytes, size, Scaled(kSendLimit)).all;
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
  if (InDispatch()) return true;
  const auto id = TheLink().io_thread_id.load();
  return id != std::thread::id{} && id == std::this_thread::get_id();
}

bool SendOnLink(bool keepalive_connection, const uint8_t* bytes, size_t size) {
  Link& link = TheLink();
  Sent sent;
  {
    std::lock_guard lock(link.send_mutex);
    const int fd = keepalive_connection ? link.keepalive_fd.load() : link.command_fd.load();
    if (fd < 0) return false;
    sent = SendWithin(fd, bytes, size, Scaled(kSendLimit));
    // Part of a message left: what follows on the connection would be read
    // from its middle. The link ends (the I/O thread reports it).
    if (sent.part) link.ShutDownConnections();
  }
  if (sent.timed_out)
    LogLine(sent.part ? "the server took nothing for 5 s in the middle of a message: the link ends"
                      : "the server took nothing for 5 s: a send failed");
  if (sent.part) MarkLinkLost();
  return sent.all;
}

void SendKeepAlive() {
  uint8_t frame[wire::kKeepAliveSize];
  WriteKeepAlive(frame);
  Link& link = TheLink();
  link.keepalive_pending = false;
  link.last_keepalive = Clock::now().time_since_epoch().count();
  SendOnLink(true, frame, sizeof frame);
}

void KeepAliveAfterMessage() {
  Link& link = TheLink();
  const auto last = Clock::time_point(Clock::duration(link.last_keepalive.load()));
  if (Clock::now() - last >= kKeepAliveSpacing)
    SendKeepAlive();
  else if (!link.keepalive_pending.exchange(true))
    WakeIoThread();  // a caller read the message: the I/O thread sends the keep-alive
}

CommandReading TakeCommandReading() {
  Link& link = TheLink();
  std::lock_guard lock(link.read_mutex);
  if (link.reader != Reader::kNone || link.command_fd.load() < 0 || link.caller_epoll_fd < 0) return {};
  link.reader = Reader::kCaller;
  link.skipped = false;
  link.reading_caller = std::this_thread::get_id();
  return {link.command_fd.load(), link.caller_epoll_fd, link.caller_wake_fd, link.current};
}

namespace {
std::atomic<void (*)()> g_release_seam{nullptr};
}  // namespace

void SetReadingReleaseSeamForTest(void (*seam)()) { g_release_seam = seam; }

void ReleaseCommandReading(CommandReading& reading) {
  Link& link = TheLink();
  {
    std::unique_lock lock(link.read_mutex);
    if (link.reader != Reader::kCaller || link.reading_caller.load() != std::this_thread::get_id()) {
      // The link was closed under this caller: its hold may be the last.
      reading = {};
      return;
    }
    // Data that woke the I/O thread while this caller read has no wake-up
    // left for anyone: read it before letting go.
    const std::shared_ptr<LinkDescriptors> own = link.current;
    bool up = true;
    while (link.skipped && up && own) {
      link.skipped = false;
      lock.unlock();
      up = ReadWaitingMessages(*own);
      lock.lock();
    }
    // Let go of the descriptors before a closer that waits for this may go
    // on: the closer's hold is then the last, and they are closed before
    // it returns.
    reading = {};
    link.reader = Reader::kNone;
    link.reading_caller = std::thread::id{};
    link.read_released.notify_all();
    // The end of the connection is the I/O thread's to find and report.
    if (!up && link.wake_fd >= 0) Signal(link.wake_fd);
  }
  if (auto seam = g_release_seam.load()) seam();
}

CallerRead ReadCommandAsCaller(const CommandReading& reading, Clock::time_point until) {
  const auto left = std::max(until - Clock::now(), Clock::duration::zero());
  // Rounded up: a wait that ends early would only come straight back.
  const int timeout = int((left + std::chrono::milliseconds(1) - Clock::duration(1)) / std::chrono::milliseconds(1));
  epoll_event events[2];
  const int ready = epoll_wait(reading.epoll_fd, events, 2, timeout);
  if (ready >= 0 || errno == EINTR) {
    // Any wake-up looks at the connection: the I/O thread may have been
    // woken for data instead of this caller.
    if (ready == 0) return CallerRead::kNothing;
    for (int i = 0; i < ready; ++i)
      if (events[i].data.fd == reading.wake_fd) ReadEventCounter(reading.wake_fd);
    if (!reading.descriptors->quit && ReadWaitingMessages(*reading.descriptors)) return CallerRead::kRead;
  }
  // The connection (or the wait) gave out: left for the I/O thread to find
  // again once this caller lets go (ReleaseCommandReading).
  Link& link = TheLink();
  std::lock_guard lock(link.read_mutex);
  if (link.current == reading.descriptors) link.skipped = true;
  return CallerRead::kEnded;
}

void WakeReadingCaller() {
  Link& link = TheLink();
  const auto caller = link.reading_caller.load();
  if (caller == std::thread::id{} || caller == std::this_thread::get_id()) return;
  std::lock_guard lock(link.read_mutex);
  if (link.reader == Reader::kCaller && link.caller_wake_fd >= 0) Signal(link.caller_wake_fd);
}

void WakeIoThread() {
  Link& link = TheLink();
  if (link.io_thread_id.load() == std::this_thread::get_id()) return;
  std::lock_guard lock(link.send_mutex);
  if (link.wake_fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(link.wake_fd, &one, sizeof one);
}

void MarkLinkLost() {
  {
    Library& lib = Lib();
    std::lock_guard lock(lib.mutex);
    lib.link_up = false;
    lib.table.ready = false;
    DropHeldPieces(lib);
    lib.changed.notify_all();
  }
  WakeReadingCaller();
}

bool LinkConnected() {
  Library& lib = Lib();
  std::lock_guard lock(lib.mutex);
  return lib.link_up;
}

uint64_t LinkGeneration() { return TheLink().generation.load(); }

namespace {
// Under the lifecycle lock.
void CloseCurrentLink(Link& link) {
  ++link.generation;
  MarkLinkLost();
  link.Close();
}

// The lifecycle lock for a connect or close from the host's callback: it
// waits for the holder only while the holder waits for no thread (the
// thread that runs this callback may be the one it would wait for), and
// at most as long as a connect may hold it. False: not taken.
bool LockLifecycleFromCallback(Link& link) {
  const auto give_up = Clock::now() + 2 * Scaled(kSendLimit);
  for (;;) {
    if (link.lifecycle_mutex.try_lock()) return true;
    if (link.closer_waits || Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
}
}  // namespace

void CloseLink() {
  Link& link = TheLink();
  if (OnIoThread()) {
    // From the host's callback: closed without waiting for any thread.
    if (LockLifecycleFromCallback(link)) {
      std::lock_guard lifecycle(link.lifecycle_mutex, std::adopt_lock);
      CloseCurrentLink(link);
      return;
    }
    // A close from elsewhere is under way (and may wait for this thread):
    // the connections are shut now, the rest is that close's.
    ++link.generation;
    MarkLinkLost();
    link.ShutDownConnections();
    return;
  }
  std::lock_guard lifecycle(link.lifecycle_mutex);
  CloseCurrentLink(link);
}

namespace {
// Under the lifecycle lock: closes the old link, opens the two connections,
// sends the hellos and starts the I/O thread. 1 or the failure result.
int ReplaceLink(Link& link, const char* host) {
  Library& lib = Lib();
  CloseCurrentLink(link);  // a new link replaces the old one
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
  const int caller_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int io_epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  const int caller_epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  auto watch = [](int epoll_fd, int fd, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
  };
  // The callers' set first: an exclusive wake-up goes to the first attached
  // set that has a thread sleeping in it. Both edge-triggered, each reader
  // reading until the connection is empty: data left to a reading caller
  // does not wake the I/O thread again and again, and a caller's set is not
  // looked at again for data already read.
  if (wake_fd < 0 || caller_wake_fd < 0 || io_epoll_fd < 0 || caller_epoll_fd < 0 ||
      !watch(caller_epoll_fd, command_fd, EPOLLIN | EPOLLEXCLUSIVE | EPOLLET) ||
      !watch(caller_epoll_fd, caller_wake_fd, EPOLLIN) ||
      !watch(io_epoll_fd, command_fd, EPOLLIN | EPOLLEXCLUSIVE | EPOLLET) ||
      !watch(io_epoll_fd, keepalive_fd, EPOLLIN) || !watch(io_epoll_fd, wake_fd, EPOLLIN)) {
    for (int fd : {wake_fd, caller_wake_fd, io_epoll_fd, caller_epoll_fd})
      if (fd >= 0) close(fd);
    return fail(4);
  }

  {
    std::lock_guard lock(lib.mutex);
    lib.link_up = true;
    lib.table.ready = false;
    lib.stop = false;  // connecting again resumes after a stop or terminate
    lib.last_traffic = Clock::now();
    ForgetSequenceEvidence(lib);  // learnt again from this server's replies
    DropHeldPieces(lib);
    lib.short_replies = false;
  }
  auto own = std::make_shared<LinkDescriptors>();
  own->command_fd = command_fd;
  own->keepalive_fd = keepalive_fd;
  own->wake_fd = wake_fd;
  own->io_epoll_fd = io_epoll_fd;
  own->caller_epoll_fd = caller_epoll_fd;
  own->caller_wake_fd = caller_wake_fd;
  {
    std::lock_guard read(link.read_mutex);
    std::lock_guard lock(link.send_mutex);
    link.current = own;
    link.command_fd = command_fd;
    link.keepalive_fd = keepalive_fd;
    link.wake_fd = wake_fd;
    link.io_epoll_fd = io_epoll_fd;
    link.caller_epoll_fd = caller_epoll_fd;
    link.caller_wake_fd = caller_wake_fd;
    link.last_keepalive = 0;
    link.keepalive_pending = false;
  }
  ++link.generation;
  link.io_thread = std::thread(IoLoop, std::move(own));
  return 1;
}
}  // namespace

// The lifecycle lock is held while the old link closes and the new one is
// set up, never across the wait for the port list: the pump hook may
// connect or terminate from inside that wait, and so may other threads.
// When one of them ends this connect's link before the wait is over, this
// connect fails (4) and the later call's outcome stands. From the host's
// callback the old link is closed without waiting for its I/O thread
// (which may be this thread), and the port list is not waited for (waits
// entered from the callback return at once); when a connect or close from
// elsewhere holds the lock and waits for a thread meanwhile, this connect
// yields to it and fails (4).
int ConnectToServer(const char* host) {
  if (!host) return 4;
  Library& lib = Lib();
  Link& link = TheLink();
  const bool from_callback = OnIoThread();
  uint64_t own;
  {
    std::unique_lock lifecycle(link.lifecycle_mutex, std::defer_lock);
    if (!from_callback) {
      lifecycle.lock();
    } else if (LockLifecycleFromCallback(link)) {
      lifecycle = std::unique_lock(link.lifecycle_mutex, std::adopt_lock);
    } else {
      LogLine("a connect from the callback yields to a connect or terminate under way");
      return 4;
    }
    const int result = ReplaceLink(link, host);
    if (result != 1) return result;
    own = link.generation;
  }
  // Outside the lifecycle lock: resuming may join a poll thread that was
  // told to end, whose pump hook may connect.
  ResumeDhcpPoll();
  if (from_callback) return 1;
  // The server answers the hello with its port list; give it a moment.
  {
    std::unique_lock lock(lib.mutex);
    const auto deadline = Clock::now() + Scaled(400ms);
    while (!lib.table.ready && !lib.stop && lib.link_up && link.generation == own && Clock::now() < deadline) {
      lib.changed.wait_until(lock, std::min(deadline, Clock::now() + 10ms));
      lock.unlock();
      PumpMessages();
      lock.lock();
    }
  }
  if (link.generation != own) {
    LogLine("the connection to %s was ended by a later connect or terminate before its port list came", host);
    return 4;
  }
  return 1;
}

namespace {
std::atomic<void (*)()> g_terminate_seam{nullptr};
}  // namespace

void SetTerminateSeamForTest(void (*seam)()) { g_terminate_seam = seam; }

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
  // The I/O thread runs the host's callbacks until the link is closed, and
  // one may turn the poll on: the poll thread is joined only after that,
  // and none starts meanwhile.
  HoldDhcpPollStarts();
  CloseLink();
  if (auto seam = g_terminate_seam.load()) seam();
  SuspendDhcpPoll();
  ReleaseDhcpPollStarts();
  return 1;
}

}  // extern "C"
