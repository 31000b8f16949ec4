// zyserver-sim: a chassis server on loopback for tests, in-process.
//
// It listens on a command port, a keep-alive port (TCP) and a discovery
// port (UDP); 0 picks an ephemeral port. It pairs a client's two
// connections by their hello, sends the port list (lock states as that
// client sees them) after the command connection's hello, answers every
// port request with code | 0x8000, and records every frame it receives.
// Each message goes out in its own send(), at least `gap` after the
// previous one on that connection, because the library reads one message
// per receive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim_codec.h"

namespace zysim {

using SimClock = std::chrono::steady_clock;

enum class Channel { kCommand, kKeepAlive };

struct SimConfig {
  std::string bind_address = "127.0.0.1";
  uint16_t command_port = 4000;
  uint16_t keepalive_port = 4001;
  uint16_t discovery_port = 8787;
  std::chrono::milliseconds gap{20};
  std::vector<SimPort> ports;
};

struct ReceivedFrame {
  int client = 0;  // 0 until the connection's hello paired it
  Channel channel = Channel::kCommand;
  uint16_t peer_port = 0;  // the client's TCP port of this connection
  SimClock::time_point at;
  Bytes bytes;
};

struct ReplyPolicy {
  bool drop = false;
  std::chrono::milliseconds delay{0};
  int copies = 1;  // a port may answer a request more than once
  int unanswered = 0;  // the next this many requests go unanswered, then the policy holds
  std::chrono::milliseconds copy_gap{1};  // between the copies of one reply
  bool echo_payload = false;  // the reply carries the request's bytes 24..59 (a module reporting what it was asked)
  // Faults drawn per request (single-port requests), from a generator
  // seeded with `seed` when the policy is set: of every 100 requests about
  // `drop_percent` go unanswered, `late_percent` are answered `late_min` to
  // `late_max` late and `copy_percent` are answered twice, `copy_gap` apart.
  int drop_percent = 0;
  int late_percent = 0;
  int copy_percent = 0;
  // ... and `stray_percent` carry a number of no request (drawn too); a
  // drawn copy goes out `drawn_copies` times in all.
  int stray_percent = 0;
  int drawn_copies = 2;
  std::chrono::milliseconds late_min{0}, late_max{0};
  uint32_t seed = 1;
  // The reply goes out in two sends, the first `split_at` bytes and then,
  // `split_pause` later, the rest (0: in one send); with `close_after_split`
  // the rest never comes: the command connection closes instead.
  size_t split_at = 0;
  std::chrono::milliseconds split_pause{20};
  bool close_after_split = false;
};

// What the server puts into the sequence field of the messages it sends.
enum class SequenceMode {
  kEcho,          // the number of the request answered (0 in unsolicited messages)
  kZero,          // 0 everywhere
  kEchoInSome,    // replies alternate: the request's number, then 0
  kOwnCounter,    // a count of the messages sent on the connection, from 1
  kConstantOne,   // 1 everywhere
  kRequestCount,  // replies: how many requests came before on the connection
  kTrailing,      // replies: the request's number less a fixed count, after some echoed ones (SetTrailingNumbers)
  kEchoOrOwn,     // replies alternate: the request's number, then one of the server's own (90000 + its replies)
  kConstant,      // SetConstantNumber's number everywhere
};

// A port by its address, as a port list names it.
struct PortAddress {
  uint16_t chassis = 0;
  uint8_t slot = 0, port = 0;
};

class ChassisServerSim {
 public:
  explicit ChassisServerSim(SimConfig config);
  ~ChassisServerSim();
  ChassisServerSim(const ChassisServerSim&) = delete;
  ChassisServerSim& operator=(const ChassisServerSim&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();

  uint16_t command_port() const { return command_port_; }
  uint16_t keepalive_port() const { return keepalive_port_; }
  uint16_t discovery_port() const { return discovery_port_; }

  void SetGap(std::chrono::milliseconds gap);
  void SetPorts(std::vector<SimPort> ports);
  // Policy for requests with this code to this port (code without reply bit).
  void SetReplyPolicy(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code, ReplyPolicy policy);
  // After a transmission start, a transmit-end notice this much later
  // (negative: none, the default).
  void SetTransmitEndAfter(std::chrono::milliseconds after);
  // Off: every message carries sequence number 0 instead of the request's
  // (a server that does not echo them). On by default.
  void SetSequenceEcho(bool echo);
  // The numbering of the messages queued from now on (kEcho by default).
  void SetSequenceMode(SequenceMode mode);
  // kTrailing from now on: a connection's first `echoed_first` replies carry
  // their request's number, every later one that number less `behind` (a
  // server that counts from 0 against a client that counts from 1 is 1
  // behind); other messages as kEcho. `drops_count`: the numbers come from
  // a count of the replies sent, so each reply that the server drops after
  // its echoed ones leaves the later ones one further behind.
  void SetTrailingNumbers(uint32_t behind, uint32_t echoed_first = 0, bool drops_count = false);
  // kConstant from now on, with this number.
  void SetConstantNumber(uint32_t number);

  // The port lists that the server sends from now on (after the hello, for
  // a reconnect request) name these ports in this order and no others; the
  // ports left out still answer. Empty: every port, in the configured order.
  void SetPortListOrder(std::vector<PortAddress> order);
  // Sends a client a port list naming these ports in this order (lock
  // states as that client sees them), as a server does in the middle of a
  // connection; false when there is no such client.
  bool SendPortList(int client, const std::vector<PortAddress>& order);

  // Queues a raw message to a paired client; false when there is none.
  bool Inject(int client, Channel channel, Bytes message);
  // Every message queued from now on whose code is `code` (any code for -1)
  // goes out in pieces, cut at each of `cuts` inside it, `pause` apart;
  // nothing else goes out on that connection between them. No cuts: whole.
  void SetMessageSplit(int code, std::vector<size_t> cuts, std::chrono::milliseconds pause);
  // Closes both connections of a client (all clients for 0).
  void ForceClose(int client = 0);

  std::vector<ReceivedFrame> Received() const;
  void ClearReceived();
  // Waits until `done` holds for the frames received so far.
  bool WaitFor(const std::function<bool(const std::vector<ReceivedFrame>&)>& done,
               std::chrono::milliseconds timeout) const;
  // Ids of the clients with a paired command connection.
  std::vector<int> Clients() const;
  int discovery_requests() const;
  int open_connections() const;

  // ---- Lock states and groups ----
  // The client id that holds a port (0: free); 0 for an unknown port.
  uint16_t Owner(uint16_t chassis, uint8_t slot, uint8_t port) const;
  // Presets a port's holder (another client's lock, or a free port).
  void SetOwner(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t owner);
  // The group a port is bound to (0 until bound).
  uint8_t GroupOf(uint16_t chassis, uint8_t slot, uint8_t port) const;

 private:
  struct Connection;
  struct Outgoing;
  void Loop();
  void Accept(int listener, Channel channel);
  void Receive(Connection& connection);
  void TakeFrame(Connection& connection, const uint8_t* bytes, size_t length);
  void HandleRequest(Connection& connection, const uint8_t* bytes, size_t length);
  void Queue(Connection& connection, Bytes message, SimClock::time_point due);
  // A reply as the policy sends it: whole, or in two pieces (or one and a close).
  void QueueReply(Connection& connection, Bytes reply, SimClock::time_point due, const ReplyPolicy& policy);
  void FlushDue(SimClock::time_point now, SimClock::time_point* next);
  void AnswerDiscovery();
  Connection* Find(int client, Channel channel);
  void Wake();
  void CloseConnection(Connection& connection);
  // Lock requests, group binding and group requests; false: not one of them.
  bool HandleLockOrGroup(Connection& connection, const uint8_t* bytes, size_t length);
  void HandleLockRequest(Connection& connection, const uint8_t* bytes, size_t length);
  void HandleSetupGroup(Connection& connection, const uint8_t* bytes, size_t length);
  void HandleGroupRequest(Connection& connection, const uint8_t* bytes, size_t length);
  SimPort* FindPort(uint16_t chassis, uint8_t slot, uint8_t port);
  std::map<uint32_t, uint8_t> port_group_;

  SimConfig config_;
  uint16_t command_port_ = 0, keepalive_port_ = 0, discovery_port_ = 0;
  int command_listener_ = -1, keepalive_listener_ = -1, discovery_fd_ = -1, wake_fd_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable received_changed_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<long, int> client_of_pairing_;
  int next_client_ = 1;
  std::map<uint64_t, ReplyPolicy> policies_;
  std::map<uint64_t, std::minstd_rand> fault_draws_;
  std::chrono::milliseconds transmit_end_after_{-1};
  SequenceMode sequence_mode_ = SequenceMode::kEcho;
  uint32_t trailing_behind_ = 0, trailing_echoed_first_ = 0;
  bool trailing_drops_count_ = false;
  uint32_t constant_number_ = 1;
  std::vector<PortAddress> port_list_order_;
  // The port list for a client, in port_list_order_ (under mutex_).
  Bytes PortListFor(uint16_t client, const std::vector<PortAddress>& order) const;
  int split_code_ = -1;
  std::vector<size_t> split_cuts_;
  std::chrono::milliseconds split_pause_{0};
  // True when a reply of this port to this code is to go unanswered now
  // (counts down ReplyPolicy::unanswered).
  bool TakeUnanswered(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code);
  std::vector<ReceivedFrame> received_;
  int discovery_requests_ = 0;
  // ---- traffic-module families (family_sim.cpp) ----
 public:
  // How the server answers status queries (sub-code 128) of a port: with a
  // status message of the queried code (nonzero word at 24) and then the
  // reply, with the reply alone, or not at all. The answers are used in
  // order; the last one stays. Without answers a query is a plain request.
  enum class QueryAnswer { kNo, kYes, kNone };
  void SetStatusQueryAnswers(uint16_t chassis, uint8_t slot, uint8_t port, std::vector<QueryAnswer> answers);
  // The image that a module of this card type sends (0x1E00) after an
  // EEPROM read, 1,024 bytes for the 1 KB modules (84, 87, 88, 100-102) and
  // 256 for the others; a pattern of the card type until one is set.
  void SetEepromImage(uint8_t card_type, Bytes image);
  // The card type that a port's status messages carry (a Yk module's
  // 0x26xx); the port's own one-byte card type until one is set.
  void SetStatusCardType(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t card_type);
  // A faulty reply to requests with this code to this port: sent twice,
  // `late` after the request, for the next port, or with another code.
  enum class ReplyFault { kNone, kDuplicate, kLate, kWrongPort, kWrongCode };
  void SetReplyFault(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code, ReplyFault fault,
                     std::chrono::milliseconds late = std::chrono::milliseconds(0));

 private:
  // The requests in one read: 60-byte requests (to a port, a group or the
  // server) sent close together may arrive together; anything else is one
  // request.
  std::vector<std::pair<size_t, size_t>> SplitCoalesced(const uint8_t* bytes, size_t length) const;
  // True when the request was served here.
  bool HandleFamilyRequest(Connection& connection, const uint8_t* bytes, size_t length, uint8_t card,
                           const ReplyPolicy& policy);
  std::map<uint64_t, std::vector<QueryAnswer>> query_answers_;
  std::map<uint8_t, Bytes> eeprom_images_;
  std::map<uint64_t, uint16_t> status_cards_;
  struct FaultSetting {
    ReplyFault fault;
    std::chrono::milliseconds late;
  };
  std::map<uint64_t, FaultSetting> reply_faults_;
};

}  // namespace zysim
