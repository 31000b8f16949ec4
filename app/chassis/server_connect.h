// Connecting the chassis library to a server on this computer.
//
// Outside programs ask for it with the line "ServerConnect" on the
// program's local socket (per user, user access only, named after the
// single-instance id). A local server counts as running when the own address
// answers a discovery datagram on UDP 8787 within 1 s; if none runs, the
// server program "ZyServerAP" is started from the program's folder, else from
// PATH, detached, with no arguments and no shell.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace chassis {

inline constexpr char kServerConnectLine[] = "ServerConnect";
inline constexpr char kServerProgramName[] = "ZyServerAP";
inline constexpr quint16 kDiscoveryPort = 8787;

// The first IPv4 address that the resolver gives for this computer's host
// name, dotted; 127.0.0.1 when there is none.
QString OwnAddressText();
// The local socket's path: "<temp>/Orvix-2889-<id>-<uid>".
QString ServerConnectSocketPath(const QString& instanceId);
// True when `address` answers the discovery datagram on `port` in `timeoutMs`.
bool ServerAnswersDiscovery(const QString& address, quint16 port = kDiscoveryPort, int timeoutMs = 1000);
// The server program beside the program, else on PATH; empty when none.
QString FindServerProgram();
// Starts it detached; false when it was not found or did not start.
bool StartServerProgram();

// Listens for "ServerConnect" lines and emits `serverConnectRequested`.
class ServerConnectListener : public QObject {
  Q_OBJECT
 public:
  explicit ServerConnectListener(QObject* parent = nullptr);
  // False when the socket could not be made (an error line is logged).
  bool Listen(const QString& instanceId);
  QString SocketPath() const;

 signals:
  void serverConnectRequested();

 private:
  QLocalServer* server_;
};

}  // namespace chassis
