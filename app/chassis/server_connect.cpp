/*
 * Finds out whether a server answers on an address, starts the server program, and takes connect
 * requests from other local programs. The probe sends one UDP datagram and waits for a matching
 * reply until a fixed deadline. The listener reads lines from each local socket and turns every
 * matching line into one queued signal. The caller decides what to do with the answers, as nothing
 * here connects the library itself.
 */
#include "server_connect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace chassis {

namespace {

// The discovery datagram, little-endian: "ZyServer", 1 at 8, 4 at 16.
constexpr std::size_t kDiscoverySize = 22;

// Owns one socket descriptor and closes it on every return path. It cannot be copied, since two
// owners would close the same number twice; a negative value is left alone.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

QString OwnAddressText() {
  char host[256] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even when it is
  // cut off.
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return QStringLiteral("127.0.0.1");
  addrinfo hints{};
  // Asking for IPv4 only is what allows the result to be read as a sockaddr_in below.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return QStringLiteral("127.0.0.1");
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // The text is made before the list is freed, because `in` points into that list.
  const bool ok = ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(found);
  return ok ? QString::fromLatin1(text) : QStringLiteral("127.0.0.1");
}

QString ServerConnectSocketPath(const QString& instanceId) {
  // The user id keeps the sockets of several users apart in a shared temporary folder.
  return QDir::tempPath() + QStringLiteral("/Orvix-2889-%1-%2").arg(instanceId).arg(::getuid());
}

bool ServerAnswersDiscovery(const QString& address, quint16 port, int timeoutMs) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Accepts dotted IPv4 only; a host name returns false before anything is sent.
  if (::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr) != 1) return false;
  Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  unsigned char datagram[kDiscoverySize] = {};
  std::memcpy(datagram, "ZyServer", 8);
  datagram[8] = 1;
  datagram[16] = 4;
  if (::sendto(fd.get(), datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
      ssize_t(sizeof datagram))
    return false;
  // The deadline is fixed once on a clock that never jumps, so stray datagrams cannot prolong the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // This also keeps a negative timeout away from poll, which would then wait without limit.
    if (left <= 0) return false;
    pollfd p{fd.get(), POLLIN, 0};
    // A timeout or an interrupting signal goes back to the deadline test, which decides whether to
    // end.
    if (::poll(&p, 1, int(left)) <= 0) continue;
    unsigned char reply[64];
    sockaddr_in from{};
    // recvfrom overwrites the length, so it is set anew in each round.
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(fd.get(), reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Only a whole reply from the address asked counts.
    if (n >= ssize_t(kDiscoverySize) && from.sin_addr.s_addr == to.sin_addr.s_addr) return true;
  }
}

QString FindServerProgram() {
  const QString name = QString::fromLatin1(kServerProgramName);
  // With a folder list given, only that folder is searched; the call without one searches PATH.
  const QString beside = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
  if (!beside.isEmpty()) return beside;
  return QStandardPaths::findExecutable(name);
}

bool StartServerProgram() {
  const QString program = FindServerProgram();
  if (program.isEmpty()) return false;
  QProcess process;
  process.setProgram(program);
  process.setArguments({});
  // The server gets an empty input instead of sharing this program's.
  process.setStandardInputFile(QProcess::nullDevice());
  return process.startDetached();
}

ServerConnectListener::ServerConnectListener(QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
  // Has to be set before listening, because the access rights are applied when the socket is made.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    // One signal can stand for several waiting connections, so they are taken until none is left.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      // The server owns its sockets until it is destroyed itself; this frees each one as soon as
      // its peer is gone.
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        int requests = 0;
        // Only finished lines are read. A partial line stays buffered until more data arrives.
        while (socket->canReadLine())
          if (socket->readLine(256).trimmed() == kServerConnectLine) ++requests;
        // A peer that never ends its line gets no unbounded buffer.
        if (socket->bytesAvailable() > 256) socket->abort();
        // The connect pumps events, which may delete this socket: it runs
        // after this handler.
        for (int i = 0; i < requests; ++i)
          QMetaObject::invokeMethod(this, &ServerConnectListener::serverConnectRequested, Qt::QueuedConnection);
      });
    }
  });
}

bool ServerConnectListener::Listen(const QString& instanceId) {
  const QString path = ServerConnectSocketPath(instanceId);
  // A socket left by an ended program of this user blocks the name.
  QLocalServer::removeServer(path);
  if (server_->listen(path)) return true;
  qWarning("ServerConnect socket %s: %s", qPrintable(path), qPrintable(server_->errorString()));
  return false;
}

QString ServerConnectListener::SocketPath() const { return server_->fullServerName(); }

}  // namespace chassis
