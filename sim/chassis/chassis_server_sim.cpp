/*
 * Runs a chassis server inside the calling process, with one background thread that does the
 * socket work while other threads steer and inspect it. Loop polls the sockets; a frame then goes
 * from Receive through TakeFrame to HandleRequest, whose answers Queue numbers and stores by due
 * time, and FlushDue sends them on a later pass. The state is shared under mutex_, which Loop
 * holds except while it polls, so the private helpers expect the lock to be held and the public
 * methods take it themselves. A method that needs the loop to act at once calls Wake after it has
 * released the lock.
 */
#include "chassis_server_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace zysim {

namespace {

// Packs the four values into separate bit ranges, so two different addresses or codes cannot share
// a key: chassis 1, slot 2, port 3, code 0x17 gives 0x102030017.
uint64_t PolicyKey(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code) {
  return uint64_t(chassis) << 32 | uint64_t(slot) << 24 | uint64_t(port) << 16 | code;
}

// Returns a non-blocking descriptor, or -1 with the reason in `error` when one is given. A
// datagram socket is only bound; a stream socket also listens.
int Listen(const std::string& address, uint16_t port, int type, uint16_t* bound, std::string* error) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  // Lets a new server bind a fixed port while connections of an earlier one are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (type == SOCK_DGRAM) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || (type == SOCK_STREAM && listen(fd, 16) < 0)) {
    // The text is built before close(), which may change errno.
    if (error) *error = "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  socklen_t size = sizeof a;
  // Asks the system for the port in use, since for port 0 the number is chosen only at bind().
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  *bound = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// A message waiting for its time. N cuts make N + 1 pieces: 60 bytes with cuts {10, 24} go out as
// bytes 0..9, 10..23 and 24..59.
struct ChassisServerSim::Outgoing {
  Bytes bytes;
  std::vector<size_t> cuts;  // offsets inside `bytes`, ascending
  std::chrono::milliseconds pause{0};
  bool close_after_first = false;  // the first piece only, then the connection closes
};

// State of one accepted socket. `client` stays 0 until a hello pairs the connection, and until
// then its frames are recorded but not served.
struct ChassisServerSim::Connection {
  int fd = -1;
  Channel channel = Channel::kCommand;
  int client = 0;
  uint16_t peer_port = 0;
  // Only a mark: Loop closes the descriptor and erases the entry at the start of its next pass, so
  // code that walks connections_ or holds a reference can set it freely. Messages still queued are
  // dropped.
  bool closing = false;
  // Due messages in order; an empty one closes the connection. A message
  // may go out in pieces (Outgoing::cuts); nothing else goes between them.
  std::multimap<SimClock::time_point, Outgoing> outgoing;
  // The pieces of a message still to go, each with the time it is due.
  std::deque<std::pair<SimClock::time_point, Bytes>> pieces;
  SimClock::time_point last_send{};
  // Numbering (SequenceMode): requests taken in, the one being answered,
  // messages and replies queued.
  uint32_t requests = 0, answering = 0, messages = 0, replies = 0;
  // Replies to requests queued (the port list left out), for kTrailing.
  uint32_t request_replies = 0;
};

ChassisServerSim::ChassisServerSim(SimConfig config) : config_(std::move(config)) {}

ChassisServerSim::~ChassisServerSim() { Stop(); }

// Opens all four descriptors before checking any of them; if one failed, the others are closed
// again. The thread starts last, so Loop finds the descriptors and port numbers already in place.
bool ChassisServerSim::Start(std::string* error) {
  command_listener_ = Listen(config_.bind_address, config_.command_port, SOCK_STREAM, &command_port_, error);
  keepalive_listener_ = Listen(config_.bind_address, config_.keepalive_port, SOCK_STREAM, &keepalive_port_, error);
  discovery_fd_ = Listen(config_.bind_address, config_.discovery_port, SOCK_DGRAM, &discovery_port_, error);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (command_listener_ < 0 || keepalive_listener_ < 0 || discovery_fd_ < 0 || wake_fd_ < 0) {
    // -1 marks a descriptor as not open, which Wake and Stop test before they use one.
    for (int* fd : {&command_listener_, &keepalive_listener_, &discovery_fd_, &wake_fd_})
      if (*fd >= 0) close(*fd), *fd = -1;
    return false;
  }
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void ChassisServerSim::Stop() {
  // Without a successful Start, or on a second call, there is no thread to join and nothing to
  // close.
  if (!thread_.joinable()) return;
  {
    // The lock has to be released before join(): Loop needs it after poll() to see stopping_ and
    // return.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  for (auto& c : connections_) close(c->fd);
  connections_.clear();
  for (int* fd : {&command_listener_, &keepalive_listener_, &discovery_fd_, &wake_fd_})
    if (*fd >= 0) close(*fd), *fd = -1;
}

// Adds 1 to the eventfd, which makes poll() in Loop return before its timeout. Several calls
// before the loop reads it merge into one wake-up.
void ChassisServerSim::Wake() {
  const uint64_t one = 1;
  if (wake_fd_ >= 0) [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void ChassisServerSim::SetGap(std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  config_.gap = gap;
}

void ChassisServerSim::SetPorts(std::vector<SimPort> ports) {
  std::lock_guard lock(mutex_);
  config_.ports = std::move(ports);
}

// Replaces the whole policy, including what was left of its `unanswered` count, and restarts the
// generator, so the same seed and the same requests give the same faults again.
void ChassisServerSim::SetReplyPolicy(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code,
                                      ReplyPolicy policy) {
  std::lock_guard lock(mutex_);
  policies_[PolicyKey(chassis, slot, port, code)] = policy;
  fault_draws_[PolicyKey(chassis, slot, port, code)].seed(policy.seed);
}

void ChassisServerSim::SetTransmitEndAfter(std::chrono::milliseconds after) {
  std::lock_guard lock(mutex_);
  transmit_end_after_ = after;
}

// Needs mutex_, and the pointer holds only as long as the lock does, because Loop erases closed
// connections. One marked as closing counts as absent.
ChassisServerSim::Connection* ChassisServerSim::Find(int client, Channel channel) {
  for (auto& c : connections_)
    if (c->client == client && c->channel == channel && !c->closing) return c.get();
  return nullptr;
}

// The message passes through Queue like a reply, so from 8 bytes up its sequence field follows the
// current SequenceMode, and SetMessageSplit applies to it. An empty message closes the connection
// when its turn comes.
bool ChassisServerSim::Inject(int client, Channel channel, Bytes message) {
  {
    std::lock_guard lock(mutex_);
    Connection* c = Find(client, channel);
    if (!c) return false;
    Queue(*c, std::move(message), SimClock::now());
  }
  Wake();
  return true;
}

void ChassisServerSim::ForceClose(int client) {
  {
    std::lock_guard lock(mutex_);
    // With 0 this also marks connections that no hello has paired yet.
    for (auto& c : connections_)
      if (client == 0 || c->client == client) c->closing = true;
  }
  Wake();
}

std::vector<ReceivedFrame> ChassisServerSim::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void ChassisServerSim::ClearReceived() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

// `done` runs with mutex_ held, so it must look only at the vector it is given: a call from it to
// a locking method such as Received() would lock the mutex a second time. Returns false when the
// timeout ends with `done` still false.
bool ChassisServerSim::WaitFor(const std::function<bool(const std::vector<ReceivedFrame>&)>& done,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return received_changed_.wait_for(lock, timeout, [&] { return done(received_); });
}

std::vector<int> ChassisServerSim::Clients() const {
  std::lock_guard lock(mutex_);
  std::vector<int> ids;
  for (auto& c : connections_)
    if (c->channel == Channel::kCommand && c->client != 0 && !c->closing) ids.push_back(c->client);
  return ids;
}

int ChassisServerSim::discovery_requests() const {
  std::lock_guard lock(mutex_);
  return discovery_requests_;
}

// Counts unpaired connections too, and closing ones until Loop has erased them.
int ChassisServerSim::open_connections() const {
  std::lock_guard lock(mutex_);
  return int(connections_.size());
}

void ChassisServerSim::SetSequenceEcho(bool echo) { SetSequenceMode(echo ? SequenceMode::kEcho : SequenceMode::kZero); }

void ChassisServerSim::SetSequenceMode(SequenceMode mode) {
  std::lock_guard lock(mutex_);
  sequence_mode_ = mode;
}

// The replies are counted on each connection from its start and in every mode, so replies queued
// before this call already use up `echoed_first`.
void ChassisServerSim::SetTrailingNumbers(uint32_t behind, uint32_t echoed_first, bool drops_count) {
  std::lock_guard lock(mutex_);
  sequence_mode_ = SequenceMode::kTrailing;
  trailing_behind_ = behind;
  trailing_echoed_first_ = echoed_first;
  trailing_drops_count_ = drops_count;
}

void ChassisServerSim::SetConstantNumber(uint32_t number) {
  std::lock_guard lock(mutex_);
  sequence_mode_ = SequenceMode::kConstant;
  constant_number_ = number;
}

void ChassisServerSim::SetPortListOrder(std::vector<PortAddress> order) {
  std::lock_guard lock(mutex_);
  port_list_order_ = std::move(order);
}

// Walks `order` on the outside, so the list follows it: a port named twice is listed twice, and an
// address that is not configured is left out. An empty order means all configured ports.
Bytes ChassisServerSim::PortListFor(uint16_t client, const std::vector<PortAddress>& order) const {
  if (order.empty()) return EncodePortList(config_.ports, client);
  std::vector<SimPort> listed;
  for (const PortAddress& a : order)
    for (const SimPort& p : config_.ports)
      if (p.chassis == a.chassis && p.slot == a.slot && p.port == a.port) {
        listed.push_back(p);
        break;
      }
  return EncodePortList(listed, client);
}

bool ChassisServerSim::SendPortList(int client, const std::vector<PortAddress>& order) {
  {
    std::lock_guard lock(mutex_);
    Connection* c = Find(client, Channel::kCommand);
    if (!c) return false;
    // An empty order is a list of no ports here, not the configured one.
    Queue(*c, order.empty() ? EncodePortList({}, uint16_t(client)) : PortListFor(uint16_t(client), order),
          SimClock::now());
  }
  Wake();
  return true;
}

// Changes state when it returns true, so call it once per request. With `unanswered` at 2, two
// requests get true and the third false; from then on the rest of the policy decides.
bool ChassisServerSim::TakeUnanswered(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t code) {
  auto it = policies_.find(PolicyKey(chassis, slot, port, code));
  if (it == policies_.end() || it->second.unanswered <= 0) return false;
  --it->second.unanswered;
  return true;
}

// Numbers the message now and not when it is sent, so a later change of mode or split leaves
// waiting messages as they are. Messages with the same due time keep the order in which they were
// queued.
void ChassisServerSim::Queue(Connection& c, Bytes message, SimClock::time_point due) {
  ++c.messages;
  // The sequence field is bytes 4..7; a shorter message goes out unnumbered but still counts in
  // `messages`.
  if (message.size() >= 8) {
    const bool reply = (GetU16(message.data()) & code::ReplyBit) != 0;
    if (reply) ++c.replies;
    const bool request_reply = reply && GetU16(message.data()) != code::PortList;
    if (request_reply) ++c.request_replies;
    const uint32_t echoed = GetU32(message.data() + 4);
    uint32_t number = echoed;
    switch (sequence_mode_) {
      case SequenceMode::kEcho: break;
      case SequenceMode::kZero: number = 0; break;
      // Replies 1, 3 and 5 on the connection keep their number, replies 2 and 4 get 0.
      case SequenceMode::kEchoInSome: number = reply && c.replies % 2 == 0 ? 0 : echoed; break;
      case SequenceMode::kOwnCounter: number = c.messages; break;
      case SequenceMode::kConstantOne: number = 1; break;
      case SequenceMode::kConstant: number = constant_number_; break;
      // The second reply gets 90002 and the fourth 90004; the first and third echo.
      case SequenceMode::kEchoOrOwn: number = request_reply && c.request_replies % 2 == 0 ? 90000 + c.request_replies : echoed; break;
      // Correct for delayed replies too, because they are queued, and so numbered, while their own
      // request is still being handled.
      case SequenceMode::kRequestCount: number = reply ? c.answering : echoed; break;
      case SequenceMode::kTrailing:
        // With 2 echoed first and 1 behind, requests 5, 6, 7, 8 are answered with 5, 6, 6, 7. The
        // subtraction is unsigned: 0 less 1 wraps to 0xFFFFFFFF.
        number = request_reply && c.request_replies > trailing_echoed_first_ ? echoed - trailing_behind_ : echoed;
        break;
    }
    PutU32(&message[4], number);
  }
  Outgoing out;
  out.bytes = std::move(message);
  const uint16_t message_code = out.bytes.size() >= 2 ? GetU16(out.bytes.data()) : 0;
  if (!split_cuts_.empty() && (split_code_ < 0 || split_code_ == message_code)) {
    // Keeps only cuts that leave bytes on both sides, since FlushDue takes an empty piece as a
    // close. For 60 bytes, {0, 24, 24, 100} leaves just {24}.
    for (const size_t cut : split_cuts_)
      if (cut > 0 && cut < out.bytes.size() && (out.cuts.empty() || cut > out.cuts.back())) out.cuts.push_back(cut);
    out.pause = split_pause_;
  }
  c.outgoing.emplace(due, std::move(out));
}

void ChassisServerSim::SetMessageSplit(int code, std::vector<size_t> cuts, std::chrono::milliseconds pause) {
  std::lock_guard lock(mutex_);
  // Queue skips a cut that is not above the one before it, so unsorted cuts {30, 10} would lose
  // the 10.
  std::sort(cuts.begin(), cuts.end());
  split_code_ = code;
  split_cuts_ = std::move(cuts);
  split_pause_ = pause;
}

// Queue places a message behind those with the same due time, so the entry just before
// upper_bound(due) is the one just queued. Its cuts then replace those that SetMessageSplit gave
// it.
void ChassisServerSim::QueueReply(Connection& c, Bytes reply, SimClock::time_point due, const ReplyPolicy& policy) {
  Queue(c, std::move(reply), due);
  if (policy.split_at == 0) return;
  // Numbered as a whole message, then cut: the pieces are sent as they stand.
  Outgoing& out = std::prev(c.outgoing.upper_bound(due))->second;
  // A cut at the very end would leave an empty second piece, which means a close; such a reply
  // stays as Queue stored it.
  if (policy.split_at >= out.bytes.size()) return;
  out.cuts = {policy.split_at};
  out.pause = policy.split_pause;
  out.close_after_first = policy.close_after_split;
}

// Releases the socket only; the caller removes the entry from connections_.
void ChassisServerSim::CloseConnection(Connection& c) {
  shutdown(c.fd, SHUT_RDWR);
  close(c.fd);
  c.fd = -1;
}

void ChassisServerSim::Accept(int listener, Channel channel) {
  // Takes all the clients that are waiting; the non-blocking listener ends the loop with an error
  // once none is left.
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int one = 1;
    // Without this, TCP may hold back a small piece and join it with the next one, which would
    // undo the gaps and splits.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) c->peer_port = ntohs(peer.sin_port);
    c->fd = fd;
    c->channel = channel;
    connections_.push_back(std::move(c));
  }
}

// Reads one datagram per call; if more are waiting, the next poll() reports the socket again. The
// reply carries the ports actually bound, so a client can find ephemeral ones.
void ChassisServerSim::AnswerDiscovery() {
  uint8_t buffer[256];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  const ssize_t n = recvfrom(discovery_fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
  if (n <= 0 || !IsDiscoveryRequest(buffer, size_t(n))) return;
  ++discovery_requests_;
  const Bytes reply = EncodeDiscoveryReply(command_port_, keepalive_port_);
  sendto(discovery_fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
}

void ChassisServerSim::Receive(Connection& c) {
  // One receive is one request: the library sends each in one send(). The
  // fixed-size hello (30 bytes) and keep-alive (24 bytes) frames are split
  // off when TCP joined them with what followed.
  uint8_t buffer[4096];
  const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
  // Zero means that the peer has closed. After EAGAIN or EINTR the connection stays open, and the
  // `n > 0` test below skips the loop.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    c.closing = true;
    return;
  }
  size_t offset = 0;
  while (n > 0 && offset < size_t(n)) {
    const uint8_t* frame = buffer + offset;
    // Starts with all that is left and is cut down only for the two fixed-size frames: 90 bytes
    // that begin with a hello become a 30-byte hello and a 60-byte frame.
    size_t length = size_t(n) - offset;
    if (length >= 30 && GetU16(frame) == code::Hello) length = 30;
    else if (length >= 24 && GetU16(frame) == code::KeepAlive) length = 24;
    offset += length;
    TakeFrame(c, frame, length);
  }
}

// Pairs the connection if this is its first hello, then records the frame, and serves it only when
// it is a request on a paired command connection.
void ChassisServerSim::TakeFrame(Connection& c, const uint8_t* buffer, size_t length) {
  if (c.client == 0) {
    const long pairing = HelloPairing(buffer, length);
    if (pairing >= 0) {
      // emplace() keeps an existing entry, so the second connection with the same pairing value
      // gets the same id. If 7, 7 and 9 arrive, the ids are 1, 1 and 2. The entry outlives the
      // connections, so a client that returns with its old value keeps its id.
      auto [it, added] = client_of_pairing_.emplace(pairing, next_client_);
      if (added) ++next_client_;
      c.client = it->second;
      if (c.channel == Channel::kCommand) Queue(c, PortListFor(uint16_t(c.client), port_list_order_), SimClock::now());
    }
  }
  // Keep-alive traffic, hellos and frames from unpaired connections end here: recorded, not
  // answered.
  if (c.channel != Channel::kCommand || c.client == 0 || HelloPairing(buffer, length) >= 0) {
    received_.push_back(ReceivedFrame{c.client, c.channel, c.peer_port, SimClock::now(), Bytes(buffer, buffer + length)});
    received_changed_.notify_all();
    return;
  }
  // Each request of a joined read is recorded and served as the client sent it.
  for (const auto& [at, size] : SplitCoalesced(buffer, length)) {
    received_.push_back(
        ReceivedFrame{c.client, c.channel, c.peer_port, SimClock::now(), Bytes(buffer + at, buffer + at + size)});
    // Loop still holds mutex_, so a thread in WaitFor looks at the frames only after this pass,
    // when the requests of this read have been handled.
    received_changed_.notify_all();
    HandleRequest(c, buffer + at, size);
  }
}

// Tries the handlers in a fixed order: locks and groups, requests to the server itself, module
// families, then the plain port reply with its faults. Requests under 24 bytes lack the full
// address (chassis at 20, slot at 22, port at 23) and are ignored without being counted.
void ChassisServerSim::HandleRequest(Connection& c, const uint8_t* b, size_t length) {
  if (length < 24) return;
  const uint16_t request_code = GetU16(b);
  const uint16_t chassis = GetU16(b + 20);
  const uint8_t slot = b[22], port = b[23];
  const auto now = SimClock::now();
  // The number of requests before this one, so 0 for the first; kRequestCount puts it into the
  // replies.
  c.answering = c.requests++;
  if (HandleLockOrGroup(c, b, length)) return;
  // This address means the server itself. HandleLockOrGroup has already taken the other codes sent
  // to it, so just the four served below get this far.
  if (chassis == 0xFFFF && slot == 0xFF && port == 0xFF) {
    SimHeader h;
    h.sequence = GetU32(b + 4);
    switch (request_code) {
      case code::VersionQuery: {
        h.code = code::VersionReply;
        Bytes m = EncodeMessage(h, 60);
        const char version[] = "zyserver-sim 1.0";
        // sizeof includes the terminating zero, so 17 bytes are copied.
        std::memcpy(&m[24], version, sizeof version);
        Queue(c, std::move(m), now);
        break;
      }
      case code::ClientCountQuery: {
        h.code = code::ClientCountReply;
        Bytes m = EncodeMessage(h, 60);
        int clients = 0;
        // Counts command connections only, so a client with both connections counts once.
        for (auto& other : connections_) clients += other->channel == Channel::kCommand && other->client != 0;
        m[24] = uint8_t(clients);
        Queue(c, std::move(m), now);
        break;
      }
      case code::TerminateServer:
        // Ends the connections, the requester's included, but the listeners stay open and clients
        // can connect again.
        for (auto& other : connections_) other->closing = true;
        break;
      case code::Reconnect:
        Queue(c, PortListFor(uint16_t(c.client), port_list_order_), now);
        break;
      default:
        break;  // group requests: not served
    }
    return;
  }
  if (request_code == code::LockRequest) return;  // answered by lock notices, not served here
  // Stays 0 for a port that is not configured; such a port is still answered.
  uint8_t card = 0;
  for (const SimPort& p : config_.ports)
    if (p.chassis == chassis && p.slot == slot && p.port == port) card = p.card_type;
  // A copy, so the drawn delay and copies below apply to this request and leave the stored policy
  // alone.
  ReplyPolicy policy;
  if (auto it = policies_.find(PolicyKey(chassis, slot, port, request_code)); it != policies_.end())
    policy = it->second;
  if (HandleFamilyRequest(c, b, length, card, policy)) return;
  bool drawn_drop = false;
  uint32_t stray = 0;
  if (policy.drop_percent + policy.late_percent + policy.copy_percent + policy.stray_percent > 0) {
    auto& draw = fault_draws_[PolicyKey(chassis, slot, port, request_code)];
    // One draw picks at most one fault by cutting 0..99 into bands. With drop 10, late 20, copy 5
    // and stray 5, r = 0..9 drops, 10..29 is late, 30..34 copies, 35..39 strays and 40..99 stays
    // plain.
    const int r = int(draw() % 100);
    if (r < policy.drop_percent) {
      drawn_drop = true;
    } else if (r < policy.drop_percent + policy.late_percent) {
      // Both ends are included: 10 to 30 ms gives a span of 20, and a draw modulo 21 adds 0..20.
      // If late_max is below late_min the span is 0 and the delay is late_min.
      const auto span = std::max<long>(0, long((policy.late_max - policy.late_min).count()));
      policy.delay += policy.late_min + std::chrono::milliseconds(long(draw() % uint32_t(span + 1)));
    } else if (r < policy.drop_percent + policy.late_percent + policy.copy_percent) {
      policy.copies = std::max(policy.copies, policy.drawn_copies);
    } else if (r < policy.drop_percent + policy.late_percent + policy.copy_percent + policy.stray_percent) {
      // Never 0, which is why `stray` at 0 can stand for no stray number.
      stray = 0x70000000u | uint32_t(draw() & 0x0FFFFFFF);  // far from any number a client has sent
    }
  }
  // TakeUnanswered comes last, so a request that is dropped anyway does not use up the
  // `unanswered` count.
  if (!policy.drop && !drawn_drop && !TakeUnanswered(chassis, slot, port, request_code)) {
    Bytes reply = EncodeReply(b, length, card);
    if (policy.echo_payload) std::copy(b + 24, b + std::min<size_t>(length, reply.size()), reply.begin() + 24);
    if (stray) PutU32(&reply[4], stray);  // an echoing server numbers it as it stands
    // With delay 5 ms and copy_gap 1 ms, three copies are due after 5, 6 and 7 ms; the
    // connection's own gap may hold them longer. Queue numbers each copy separately.
    for (int copy = 0; copy < policy.copies; ++copy) QueueReply(c, reply, now + policy.delay + copy * policy.copy_gap, policy);
  } else if (sequence_mode_ == SequenceMode::kTrailing && trailing_drops_count_ &&
             c.request_replies >= trailing_echoed_first_) {
    // If the server was 1 behind, a drop makes it 2, and the reply to request 9 then carries 7.
    // The count is shared by all connections.
    ++trailing_behind_;
  }
  // Follows even when the reply to the start was dropped, and includes a drawn delay. A negative
  // setting turns it off; 0 makes it due together with the reply.
  if (request_code == code::StartTx && transmit_end_after_.count() >= 0) {
    SimHeader h;
    h.code = code::TransmitEnd;
    h.card_type = card;
    h.chassis = chassis;
    h.slot = slot;
    h.port = port;
    Queue(c, EncodeMessage(h, 60), now + policy.delay + transmit_end_after_);
  }
}

// Sends what is due on each connection and lowers *next to the earliest time at which more can go,
// which Loop turns into its poll timeout. A message is moved into `pieces` first, and the next one
// is not touched until they are gone.
void ChassisServerSim::FlushDue(SimClock::time_point now, SimClock::time_point* next) {
  for (auto& c : connections_) {
    while (!c->closing) {
      if (c->pieces.empty()) {
        if (c->outgoing.empty()) break;
        auto first = c->outgoing.begin();
        // The later of the due time and the end of the gap: with a gap of 20 ms and the last send
        // at 100, a message due at 105 goes at 120.
        const auto allowed = std::max(first->first, c->last_send + config_.gap);
        if (allowed > now) {
          *next = std::min(*next, allowed);
          break;
        }
        Outgoing& out = first->second;
        if (out.bytes.empty()) {
          c->closing = true;
          break;
        }
        // Into its pieces, the first due now.
        size_t from = 0;
        auto at = now;
        // With cuts {10, 24} and a pause of 5 ms the pieces are due at 0, 5 and 10 ms from now.
        // With close_after_first the loop stops after one piece, and the empty piece added below
        // closes the connection one pause later.
        for (const size_t cut : out.cuts) {
          c->pieces.emplace_back(at, Bytes(out.bytes.begin() + long(from), out.bytes.begin() + long(cut)));
          from = cut;
          at += out.pause;
          if (out.close_after_first) break;
        }
        c->pieces.emplace_back(at, out.close_after_first ? Bytes() : Bytes(out.bytes.begin() + long(from), out.bytes.end()));
        // Only now, because `out` refers into this entry.
        c->outgoing.erase(first);
      }
      auto& [due, piece] = c->pieces.front();
      if (due > now) {
        *next = std::min(*next, due);
        break;
      }
      if (piece.empty()) {
        c->closing = true;
        break;
      }
      // MSG_NOSIGNAL turns a send to a closed peer into an error; otherwise SIGPIPE could end the
      // whole test process.
      const ssize_t n = send(c->fd, piece.data(), piece.size(), MSG_NOSIGNAL);
      // The socket buffer is full. Loop polls for input only, so the piece stays queued and is
      // tried again after 1 ms.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        *next = std::min(*next, now + std::chrono::milliseconds(1));
        break;
      }
      // No position inside a piece is kept, so after a partial or failed send the connection is
      // closed instead of going on in mid-message.
      if (n != ssize_t(piece.size())) {
        c->closing = true;
        break;
      }
      c->last_send = now;
      c->pieces.pop_front();
    }
  }
}

// The only place where connections are closed and erased while the thread runs, and it does so
// before the poll list is built. The descriptors in that list therefore stay valid during poll(),
// although the lock is free and other threads may mark connections as closing.
void ChassisServerSim::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Drop closed connections.
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->closing) {
        CloseConnection(**it);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    auto now = SimClock::now();
    // The longest wait when nothing is queued; FlushDue can only shorten it.
    auto next = now + std::chrono::milliseconds(100);
    FlushDue(now, &next);
    std::vector<pollfd> fds = {{wake_fd_, POLLIN, 0},
                               {command_listener_, POLLIN, 0},
                               {keepalive_listener_, POLLIN, 0},
                               {discovery_fd_, POLLIN, 0}};
    for (auto& c : connections_) fds.push_back({c->fd, POLLIN, 0});
    // duration_cast rounds down, so 4.6 ms would become 4 and wake the loop too early; the extra 1
    // makes it 5.
    const int timeout =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(next - SimClock::now()).count()) + 1;
    lock.unlock();
    poll(fds.data(), fds.size(), std::max(timeout, 0));
    lock.lock();
    if (fds[0].revents) {
      uint64_t value;
      // Sets the eventfd counter back to 0; otherwise poll() would return at once on each later
      // pass.
      [[maybe_unused]] ssize_t n = read(wake_fd_, &value, sizeof value);
    }
    if (fds[1].revents) Accept(command_listener_, Channel::kCommand);
    if (fds[2].revents) Accept(keepalive_listener_, Channel::kKeepAlive);
    if (fds[3].revents) AnswerDiscovery();
    for (size_t i = 4; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // Matched by descriptor and not by index. Accept may just have added connections that were
      // not polled; they wait for the next pass.
      for (auto& c : connections_)
        if (c->fd == fds[i].fd && !c->closing) Receive(*c);
    }
  }
}

}  // namespace zysim

// ---- Lock states, group binding and group requests ------------------------
namespace zysim {

namespace {
// Byte offsets in the requests. The masks fill bytes 28..43; offset 44 holds the force word in a
// lock request and the group id in a group setup.
constexpr size_t kMaskChassis = 24, kMaskWords = 28, kLockForce = 44, kLockAction = 48, kGroupIdField = 44;
constexpr size_t kHeaderGroup = 19;

// Chassis 1, slot 2, port 3 gives 0x00010203.
uint32_t PortKey(uint16_t chassis, uint8_t slot, uint8_t port) { return uint32_t(chassis) << 16 | slot << 8 | port; }

// Bit b of mask word w names slot 4w + 2 + b / 8, port b % 8 + 1.
template <class Visit>
void ForEachMaskedPort(const uint8_t* words, Visit visit) {
  // Reads 16 bytes, so callers check the request length first. The masks cover slots 2..17 with 8
  // ports each; bit 10 of word 1 is slot 4 + 2 + 1 = 7, port 3.
  for (int w = 0; w < 4; ++w) {
    const uint32_t word = GetU32(words + 4 * w);
    for (int b = 0; b < 32; ++b)
      if (word >> b & 1u) visit(uint8_t(4 * w + 2 + b / 8), uint8_t(b % 8 + 1));
  }
}
}  // namespace

// Needs mutex_; the pointer leads into config_.ports and is void once SetPorts replaces the list.
SimPort* ChassisServerSim::FindPort(uint16_t chassis, uint8_t slot, uint8_t port) {
  for (SimPort& p : config_.ports)
    if (p.chassis == chassis && p.slot == slot && p.port == port) return &p;
  return nullptr;
}

uint16_t ChassisServerSim::Owner(uint16_t chassis, uint8_t slot, uint8_t port) const {
  std::lock_guard lock(mutex_);
  for (const SimPort& p : config_.ports)
    if (p.chassis == chassis && p.slot == slot && p.port == port) return p.owner;
  return 0;
}

// Changes the stored holder without a lock notice to the clients; an unknown port is ignored.
void ChassisServerSim::SetOwner(uint16_t chassis, uint8_t slot, uint8_t port, uint16_t owner) {
  std::lock_guard lock(mutex_);
  if (SimPort* p = FindPort(chassis, slot, port)) p->owner = owner;
}

uint8_t ChassisServerSim::GroupOf(uint16_t chassis, uint8_t slot, uint8_t port) const {
  std::lock_guard lock(mutex_);
  auto it = port_group_.find(PortKey(chassis, slot, port));
  return it == port_group_.end() ? 0 : it->second;
}

// Lock requests are taken whatever address they carry. Of the codes sent to the server's own
// address, four go back to HandleRequest and the rest count as group requests, unknown ones
// included.
bool ChassisServerSim::HandleLockOrGroup(Connection& c, const uint8_t* b, size_t length) {
  const uint16_t request_code = GetU16(b);
  const bool to_server = GetU16(b + 20) == 0xFFFF && b[22] == 0xFF && b[23] == 0xFF;
  if (request_code == code::LockRequest) {
    HandleLockRequest(c, b, length);
    return true;
  }
  if (!to_server) return false;
  switch (request_code) {
    case code::VersionQuery:
    case code::TerminateServer:
    case code::ClientCountQuery:
    case code::Reconnect:
      return false;
    case code::SetupGroup:
      HandleSetupGroup(c, b, length);
      return true;
    default:
      HandleGroupRequest(c, b, length);
      return true;
  }
}

// Code 30: chassis at 24, masks at 28, nonzero force word at 44, 1 lock / 0
// unlock at 48. Every named port gets a notice to every client: u16 locked
// at 24, u16 owner at 26 (the requester for a release).
void ChassisServerSim::HandleLockRequest(Connection& c, const uint8_t* b, size_t length) {
  // The action at 48 is two bytes long, so 50 bytes are needed.
  if (length < kLockAction + 2) return;
  const uint16_t chassis = uint16_t(GetU32(b + kMaskChassis));
  const bool force = GetU32(b + kLockForce) != 0;
  const uint16_t action = GetU16(b + kLockAction);
  const uint16_t requester = uint16_t(c.client);
  const auto now = SimClock::now();
  ForEachMaskedPort(b + kMaskWords, [&](uint8_t slot, uint8_t port) {
    SimPort* p = FindPort(chassis, slot, port);
    if (!p) return;
    // Stays the present holder when a lock is refused. If client 1 holds the port and client 2
    // asks without force, the notice says locked, owner 1; with force it says locked, owner 2.
    // When client 1 releases, it says unlocked, owner 1.
    uint16_t notice_owner = p->owner;
    if (action == 1 && (p->owner == 0 || p->owner == requester || force)) notice_owner = p->owner = requester;
    if (action == 0 && (p->owner == requester || force)) {
      p->owner = 0;
      notice_owner = requester;
    }
    // A dropped lock request keeps the port's notices back.
    const auto drop = policies_.find(PolicyKey(chassis, slot, port, code::LockRequest));
    // By now the owner has changed, so the drop hides the notice and does not undo the lock.
    if (drop != policies_.end() && drop->second.drop) return;
    SimHeader h;
    h.code = code::LockNotice;
    h.card_type = p->card_type;
    h.chassis = chassis;
    h.slot = slot;
    h.port = port;
    Bytes m = EncodeMessage(h, 60);
    PutU16(&m[24], p->owner != 0 ? 1 : 0);
    PutU16(&m[26], notice_owner);
    // Each connection gets its own copy, because Queue numbers it by that connection's counters.
    for (auto& other : connections_)
      if (other->channel == Channel::kCommand && other->client != 0 && !other->closing) Queue(*other, m, now);
  });
}

// Code 23: binds the masked ports to the group at 44 and answers each
// (0x8017, from the port) unless its reply is dropped.
void ChassisServerSim::HandleSetupGroup(Connection& c, const uint8_t* b, size_t length) {
  if (length < kGroupIdField + 1) return;
  const uint16_t chassis = uint16_t(GetU32(b + kMaskChassis));
  const uint8_t group = b[kGroupIdField];
  const auto now = SimClock::now();
  ForEachMaskedPort(b + kMaskWords, [&](uint8_t slot, uint8_t port) {
    SimPort* p = FindPort(chassis, slot, port);
    if (!p) return;
    // Done before the policy is looked up, so a port whose reply is dropped is bound all the same.
    // A new group replaces the old one, and the port need not be locked by the requester.
    port_group_[PortKey(chassis, slot, port)] = group;
    auto it = policies_.find(PolicyKey(chassis, slot, port, code::SetupGroup));
    const ReplyPolicy policy = it == policies_.end() ? ReplyPolicy{} : it->second;
    if (policy.drop) return;
    Bytes reply = EncodeReply(b, length, p->card_type);
    // The request was addressed to the server, so the reply is given the address of the port that
    // answers.
    PutU16(&reply[20], chassis);
    reply[22] = slot;
    reply[23] = port;
    Queue(c, std::move(reply), now + policy.delay);
  });
}

// A group request (group id at 19): one reply from every member that the
// requester holds (every member for a firmware download), each droppable.
void ChassisServerSim::HandleGroupRequest(Connection& c, const uint8_t* b, size_t length) {
  const uint16_t request_code = GetU16(b);
  const uint8_t group = b[kHeaderGroup];
  const auto now = SimClock::now();
  for (const SimPort& p : config_.ports) {
    auto bound = port_group_.find(PortKey(p.chassis, p.slot, p.port));
    // A port that was never bound matches no group, not even group 0.
    if (bound == port_group_.end() || bound->second != group) continue;
    if (request_code != code::DownloadFirmware && p.owner != uint16_t(c.client)) continue;
    auto it = policies_.find(PolicyKey(p.chassis, p.slot, p.port, request_code));
    const ReplyPolicy policy = it == policies_.end() ? ReplyPolicy{} : it->second;
    // Called before the drop test, so unlike in HandleRequest a dropped reply also counts down
    // `unanswered`.
    const bool unanswered = TakeUnanswered(p.chassis, p.slot, p.port, request_code);
    for (int copy = 0; !policy.drop && !unanswered && copy < policy.copies; ++copy) {
      Bytes reply = EncodeReply(b, length, p.card_type);
      PutU16(&reply[20], p.chassis);
      reply[22] = p.slot;
      reply[23] = p.port;
      Queue(c, std::move(reply), now + policy.delay + copy * policy.copy_gap);
    }
    // Each member reports its own transmit end, even if its reply was held back.
    if (request_code == code::StartTx && transmit_end_after_.count() >= 0) {
      SimHeader h;
      h.code = code::TransmitEnd;
      h.card_type = p.card_type;
      h.chassis = p.chassis;
      h.slot = p.slot;
      h.port = p.port;
      Queue(c, EncodeMessage(h, 60), now + policy.delay + transmit_end_after_);
    }
  }
}

}  // namespace zysim
