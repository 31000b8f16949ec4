// The chassis server simulator seen from raw sockets: port files, hello
// pairing, per-client lock states, default replies, policies, pacing and
// discovery.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chassis_server_sim.h"
#include "net_sandbox.h"

namespace {

using namespace std::chrono_literals;
using zysim::Bytes;
using Clock = std::chrono::steady_clock;

// Owns one loopback socket from construction to destruction. TCP and UDP share the class because
// connect on a datagram socket merely fixes the peer, so send and recv need no address in either
// case.
class RawClient {
 public:
  explicit RawClient(uint16_t port, int type = SOCK_STREAM) {
    fd_ = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Asked for after connect, when the kernel has picked the local port. The value is kept
    // because Hello carries it as the pairing number.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    local_port_ = ntohs(local.sin_port);
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  uint16_t local_port() const { return local_port_; }
  // MSG_NOSIGNAL turns a send to a closed peer into a failed assertion; without it SIGPIPE would
  // end the whole test program. The assertion leaves Send alone, not the calling test.
  void Send(const Bytes& b) { ASSERT_EQ(send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // One receive; empty on time-out, {0xEE} on close.
  Bytes Receive(std::chrono::milliseconds timeout = 1000ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) <= 0) return {};
    uint8_t buffer[4096];
    // On TCP this takes whatever is queued, so two messages that arrive together come back as one
    // longer result. Tests that compare whole messages therefore also check that they were sent
    // apart.
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return {0xEE};
    return Bytes(buffer, buffer + n);
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  uint16_t local_port_ = 0;
};

// Both connections of a client send the same pairing number, the command connection's local port,
// in bytes 20-23. The number is how the simulator can tell that they belong together.
Bytes Hello(uint32_t pairing) {
  Bytes h(30, 0);
  h[0] = 0x80, h[1] = 0xFD;
  zysim::PutU32(&h[20], pairing);
  return h;
}

// A 60-byte request, numbers with the high byte first: code at 0, sequence at 4, sub-code at 10,
// chassis at 20, slot at 22, port at 23. Chassis 0xFFFF with slot and port 0xFF addresses the
// server itself instead of a port.
Bytes Request(uint16_t code, uint32_t sequence, uint16_t chassis, uint8_t slot, uint8_t port, uint16_t sub = 0) {
  Bytes r(60, 0);
  zysim::PutU16(&r[0], code);
  zysim::PutU32(&r[4], sequence);
  zysim::PutU16(&r[10], sub);
  zysim::PutU16(&r[20], chassis);
  r[22] = slot, r[23] = port;
  return r;
}

TEST(ChassisSimPortFile, Parsing) {
  const struct {
    const char* text;
    bool ok;
    size_t ports;
  } cases[] = {
      {"1,2,1,60\n1,2,2,60,3\n", true, 2},
      {"# comment only\n\n   \n", true, 0},
      {"1, 2, 1, 60  # trailing comment\r\n", true, 1},
      {"0x1,2,1,200", true, 1},
      {"1,2,1", false, 0},            // card missing
      {"1,2,1,60,0,9", false, 0},     // too many fields
      {"1,256,1,60", false, 0},       // slot out of range
      {"1,2,x,60", false, 0},
      {"-1,2,1,60", false, 0},
  };
  for (const auto& c : cases) {
    std::vector<zysim::SimPort> ports;
    std::string error;
    EXPECT_EQ(zysim::ParsePortFile(c.text, &ports, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ports.size(), c.ports) << c.text;
    } else {
      EXPECT_NE(error.find("line 1"), std::string::npos) << c.text;
    }
  }
}

class ChassisSim : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    zysim::SimConfig config;
    // Port 0 lets the kernel choose free ports; the tests read the chosen ones from the simulator
    // after Start.
    config.command_port = config.keepalive_port = config.discovery_port = 0;
    // Chassis, slot, port, card type, and the id of the client that holds the lock, 0 for none.
    // Clients 1 and 2 hold one port each, so both see an own lock, a foreign lock and free ports.
    config.ports = {{1, 1, 1, 200, 0}, {1, 2, 1, 60, 1}, {1, 2, 2, 61, 2}, {1, 3, 1, 88, 0}};
    sim_ = std::make_unique<zysim::ChassisServerSim>(config);
    ASSERT_TRUE(sim_->Start());
  }
  // A client with both connections paired; the port list is read off.
  struct Client {
    std::unique_ptr<RawClient> command, keepalive;
    Bytes port_list;
  };
  // The command connection comes first because its local port goes into both hellos. Reading the
  // port list here leaves the command connection empty, so a test's next Receive gets the answer
  // to its own request.
  Client Join() {
    Client c;
    c.command = std::make_unique<RawClient>(sim_->command_port());
    c.keepalive = std::make_unique<RawClient>(sim_->keepalive_port());
    c.command->Send(Hello(c.command->local_port()));
    c.keepalive->Send(Hello(c.command->local_port()));
    c.port_list = c.command->Receive();
    // Both hellos taken in, so that both connections belong to the client.
    const size_t hellos = 2 * ++joined_;
    // The log runs from the simulator's start, so the second Join waits for four hellos, not two.
    // ClearReceived before a Join would make this wait time out.
    EXPECT_TRUE(sim_->WaitFor(
        [&](const std::vector<zysim::ReceivedFrame>& frames) {
          return size_t(std::count_if(frames.begin(), frames.end(), [](auto& f) {
                   return f.bytes.size() == 30 && zysim::GetU16(f.bytes.data()) == 0x80FD;
                 })) >= hellos;
        },
        2000ms));
    return c;
  }
  std::unique_ptr<zysim::ChassisServerSim> sim_;
  size_t joined_ = 0;
};

TEST_F(ChassisSim, PortListShowsLockStatesPerClient) {
  Client first = Join();
  Client second = Join();
  // The header has 22 bytes: client id in byte 3, number of ports in byte 21. Six bytes a port
  // follow: chassis (two), slot, port, card type, lock state. The state of port i is byte 22 + 6 *
  // i + 5, which gives 33 and 39 for the second and third. 0 is free, 1 held by another client, 2
  // held by the receiver of the list.
  const Bytes expected_first = {0x80, 0xFE, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4,
                                0, 1, 1, 1, 200, 0,  0, 1, 2, 1, 60, 2,  0, 1, 2, 2, 61, 1,  0, 1, 3, 1, 88, 0};
  EXPECT_EQ(first.port_list, expected_first);
  Bytes expected_second = expected_first;
  expected_second[3] = 2;   // client id
  expected_second[33] = 1;  // (1,2,1) held by client 1
  expected_second[39] = 2;  // (1,2,2) held by this client
  EXPECT_EQ(second.port_list, expected_second);
  EXPECT_EQ(sim_->Clients().size(), 2u);
}

TEST_F(ChassisSim, DefaultReplyEchoesAndPolicies) {
  Client c = Join();
  c.command->Send(Request(0x0004, 0x01020304, 1, 3, 1, 2));
  Bytes expected(60, 0);
  // A reply's code is the request's with the top bit set: 0x0004 becomes 0x8004.
  expected[0] = 0x80, expected[1] = 0x04;
  expected[4] = 1, expected[5] = 2, expected[6] = 3, expected[7] = 4;
  expected[9] = 88;   // the port's card type
  expected[11] = 2;   // sub-code
  expected[21] = 1, expected[22] = 3, expected[23] = 1;
  EXPECT_EQ(c.command->Receive(), expected);

  // The policy is drop, then delay, and is set for one port and one request code. The next policy
  // uses another code, so the dropped request cannot be taken for the delayed one.
  sim_->SetReplyPolicy(1, 3, 1, 0x000C, {true, 0ms});
  c.command->Send(Request(0x000C, 5, 1, 3, 1));
  EXPECT_TRUE(c.command->Receive(300ms).empty()) << "dropped";

  sim_->SetReplyPolicy(1, 3, 1, 0x000D, {false, 200ms});
  const auto sent = Clock::now();
  c.command->Send(Request(0x000D, 6, 1, 3, 1));
  const Bytes delayed = c.command->Receive(2000ms);
  ASSERT_EQ(delayed.size(), 60u);
  EXPECT_EQ(delayed[1], 0x0D);
  // The clock starts before the send, so transport can only lengthen the span; 190 leaves 10 ms of
  // tolerance.
  EXPECT_GE(Clock::now() - sent, 190ms);
}

TEST_F(ChassisSim, OneMessagePerSendWithAGap) {
  Client c = Join();
  sim_->SetGap(100ms);
  const int client = sim_->Clients().at(0);
  Bytes first = Request(0x0300, 0, 1, 2, 1), second = Request(0x0300, 0, 1, 2, 2);
  ASSERT_TRUE(sim_->Inject(client, zysim::Channel::kKeepAlive, first));
  ASSERT_TRUE(sim_->Inject(client, zysim::Channel::kKeepAlive, second));
  EXPECT_FALSE(sim_->Inject(99, zysim::Channel::kCommand, first));
  // Had both messages come in one read, this would be 120 bytes long and differ from the first.
  const Bytes a = c.keepalive->Receive();
  const auto first_at = Clock::now();
  const Bytes b = c.keepalive->Receive();
  EXPECT_EQ(a, first) << "the two messages arrive apart";
  EXPECT_EQ(b, second);
  // The clock starts when the first message is read, not when it is sent. Read 30 ms late, it
  // leaves only 70 of the 100 ms gap, hence the lower bound.
  EXPECT_GE(Clock::now() - first_at, 60ms) << "the gap holds the second back";
}

TEST_F(ChassisSim, ServerRequestsAndForceClose) {
  Client c = Join();
  c.command->Send(Request(0x00F9, 1, 0xFFFF, 0xFF, 0xFF));
  const Bytes count = c.command->Receive();
  ASSERT_EQ(count.size(), 60u);
  EXPECT_EQ(zysim::GetU16(count.data()), 0x80F9);
  EXPECT_EQ(count[24], 1);
  c.command->Send(Request(0x00F6, 2, 0xFFFF, 0xFF, 0xFF));
  const Bytes version = c.command->Receive();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&version[24])), "zyserver-sim 1.0");
  sim_->ForceClose();
  EXPECT_EQ(c.command->Receive(), Bytes{0xEE});
  EXPECT_EQ(c.keepalive->Receive(), Bytes{0xEE});
  const auto frames = sim_->Received();
  // Two hellos and two requests; the log can still be read after the connections are closed.
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0].bytes, Hello(c.command->local_port()));
}

TEST_F(ChassisSim, RequestsJoinedInOneReadAreEachRecordedAndAnswered) {
  // What TCP may join when threads send close together: a port request with
  // a server request (no port, as a group request) behind it, and the
  // other way round.
  const struct {
    const char* what;
    Bytes first, second;
    uint16_t first_reply, second_reply;
  } rows[] = {
      {"port, then server", Request(0x000F, 7, 1, 3, 1), Request(0x00F6, 8, 0xFFFF, 0xFF, 0xFF), 0x800F, 0x80F6},
      {"server, then port", Request(0x00F6, 9, 0xFFFF, 0xFF, 0xFF), Request(0x000F, 10, 1, 3, 1), 0x80F6, 0x800F},
  };
  Client c = Join();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Drops the hellos and the previous row's requests, so that exactly two frames are expected
    // below.
    sim_->ClearReceived();
    Bytes joined = row.first;
    joined.insert(joined.end(), row.second.begin(), row.second.end());
    c.command->Send(joined);
    // The initialisers run from left to right, so a is the earlier reply. If both came in one
    // read, b would be empty and its size check would fail.
    const Bytes a = c.command->Receive(), b = c.command->Receive();
    ASSERT_GE(a.size(), 2u);
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(zysim::GetU16(a.data()), row.first_reply);
    EXPECT_EQ(zysim::GetU16(b.data()), row.second_reply);
    const auto frames = sim_->Received();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bytes, row.first);
    EXPECT_EQ(frames[1].bytes, row.second);
  }
}

TEST_F(ChassisSim, DiscoveryAnswersOnlyTheRightDatagram) {
  RawClient udp(sim_->discovery_port(), SOCK_DGRAM);
  Bytes bad(22, 0);
  udp.Send(bad);
  EXPECT_TRUE(udp.Receive(200ms).empty());
  // As long as the refused datagram, so it is the content that decides, not the length.
  Bytes good = {'Z', 'y', 'S', 'e', 'r', 'v', 'e', 'r', 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0};
  udp.Send(good);
  const Bytes reply = udp.Receive();
  ASSERT_EQ(reply.size(), 22u);
  // The ports come low byte first, unlike the numbers on the command connection: 40000 (0x9C40)
  // arrives as 0x40, 0x9C.
  EXPECT_EQ(reply[18] | reply[19] << 8, sim_->command_port());
  EXPECT_EQ(reply[20] | reply[21] << 8, sim_->keepalive_port());
  // The refused datagram is not counted.
  EXPECT_EQ(sim_->discovery_requests(), 1);
}

}  // namespace
