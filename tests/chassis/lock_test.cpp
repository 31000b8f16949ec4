// Port locking against the simulator: the lock request's bytes, the lock
// states that the notices set, refusals that send nothing, the force form,
// port list files, a second client process and the release of this
// client's own ports.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ZyAPI.h"
#include "sim_session.h"

// Checks the locking calls from up to three sides: the value returned, the bytes that reached the
// simulator, and the state or owner left behind. LockRequests picks the relevant frames out of the
// simulator's record, which the tests empty with ClearReceived before a call whose requests they
// count. State reads the library's own view, where 0 is free, 1 is held by another client and 2 is
// held by this one, while Owner reads the simulator's. The declaration here hands this process's
// environment to the client that the second-process test spawns.
extern char** environ;

namespace {

using namespace chassis_test;
using namespace std::chrono_literals;
using zysim::Channel;
using zysim::ReceivedFrame;
using Clock = std::chrono::steady_clock;

// Returns copies in the order received, so a result stays usable after ClearReceived. Lock, unlock
// and both force forms share code 30; bytes 48-49 and the word at 44 tell them apart.
std::vector<Bytes> LockRequests(const zysim::ChassisServerSim& sim) {
  std::vector<Bytes> out;
  for (const ReceivedFrame& f : sim.Received())
    if (f.channel == Channel::kCommand && CodeOf(f.bytes) == 30) out.push_back(f.bytes);
  return out;
}

// Chassis 1: controller, slot 2 ports 1-2, slot 3 ports 1-2 (3/2 held by
// client 42), slot 17 port 8; chassis 2: slot 2 port 1.
const std::vector<zysim::SimPort> kPorts = {{1, 1, 1, 200, 0}, {1, 2, 1, 60, 0}, {1, 2, 2, 60, 0}, {1, 3, 1, 88, 0},
                                            {1, 3, 2, 88, 42}, {1, 17, 8, 88, 0}, {2, 2, 1, 60, 0}};

class Locks : public SimSession {
 protected:
  std::vector<zysim::SimPort> Ports() const override { return kPorts; }
};

TEST_F(Locks, LockSendsOneRequestAndReturnsOnTheNotices) {
  const auto start = Clock::now();
  // A port's mask bit is (slot - 2) * 8 + port - 1, counted across the four words. 0x101 therefore
  // sets bit 0 for (2,1) and bit 8 for (3,1), two ports in one request.
  ASSERT_EQ(Zy_LockPortStatus(1, 0x101, 0, 0, 0), 1);
  const auto took = Clock::now() - start;
  // The wait ends at 4 s even without notices and still answers 1, so only the elapsed time shows
  // that the notices ended it.
  EXPECT_LT(took, 1500ms) << "returned at the 4 s deadline, not on the notices";
  const auto requests = LockRequests(*sim_);
  ASSERT_EQ(requests.size(), 1u);
  const Bytes& r = requests[0];
  ASSERT_EQ(r.size(), 80u);
  EXPECT_EQ(Get32(r, 20), 0xFFFFFFFFu);  // chassis 0xFFFF, slot and port 0xFF
  EXPECT_EQ(Get32(r, 24), 1u);
  EXPECT_EQ(Get32(r, 28), 0x101u);
  EXPECT_EQ(Get32(r, 32) | Get32(r, 36) | Get32(r, 40), 0u);
  EXPECT_EQ(Get32(r, 44), 0u);
  // The lock value is a 16-bit big-endian field: 1 locks, and the unlock below sends 0 in the same
  // place.
  EXPECT_EQ(r[48] << 8 | r[49], 1);
  for (size_t i = 50; i < 80; ++i) EXPECT_EQ(r[i], 0xFF) << i;
  EXPECT_EQ(State(1, 2, 1), 2);
  EXPECT_EQ(State(1, 3, 1), 2);
  // (2,2) shares the slot but was not in the mask, so it must stay free.
  EXPECT_EQ(State(1, 2, 2), 0);
  EXPECT_EQ(sim_->Owner(1, 2, 1), ClientId());

  sim_->ClearReceived();
  ASSERT_EQ(Zy_UnLockPortStatus(1, 0x101, 0, 0, 0), 1);
  const auto unlocks = LockRequests(*sim_);
  ASSERT_EQ(unlocks.size(), 1u);
  EXPECT_EQ(unlocks[0][48] << 8 | unlocks[0][49], 0);
  EXPECT_EQ(State(1, 2, 1), 0);
  EXPECT_EQ(State(1, 3, 1), 0);
  EXPECT_EQ(sim_->Owner(1, 3, 1), 0);
}

TEST_F(Locks, RefusalsSendNothingAndForceTakesThePort) {
  struct Case {
    const char* what;
    uint32_t chassis, m0, m3;
  } const cases[] = {
      {"port held by another client", 1, 0x201, 0},  // (2,1) and (3,2)
      {"port not in the table", 1, 0x10000, 0},       // (4,1)
      {"chassis not in the table", 3, 0x1, 0},
      {"last slot's port missing", 1, 0, 0x40000000},  // (17,7)
  };
  // One unusable port refuses the whole mask: 0x201 also names the free port (2,1), yet nothing is
  // locked. Unlocking is refused for the same masks.
  for (const Case& c : cases) {
    EXPECT_EQ(Zy_LockPortStatus(c.chassis, c.m0, 0, 0, c.m3), 0) << c.what;
    EXPECT_EQ(Zy_UnLockPortStatus(c.chassis, c.m0, 0, 0, c.m3), 0) << c.what;
  }
  EXPECT_EQ(Zy_SetupPortStatus(1, 0x1, 0, 0, 0, 0, 2), 0) << "lock value 2";
  // Covers all nine calls above at once, since the record is not cleared between them.
  EXPECT_TRUE(LockRequests(*sim_).empty());
  EXPECT_EQ(State(1, 2, 1), 0) << "a refused lock changed a state";

  // The highest bit of the mask: (17 - 2) * 8 + 8 - 1 = 127, which is bit 31 of the last word.
  EXPECT_EQ(Zy_LockPortStatus(1, 0, 0, 0, 0x80000000u), 1) << "(17,8)";
  EXPECT_EQ(State(1, 17, 8), 2);

  sim_->ClearReceived();
  ASSERT_EQ(Zy_ForceLockPortStatus(1, 0x200, 0, 0, 0), 1);
  const auto requests = LockRequests(*sim_);
  ASSERT_EQ(requests.size(), 1u);
  // Only a nonzero word is required here; its value is compared further down with the one that the
  // force unlock sends.
  EXPECT_NE(Get32(requests[0], 44), 0u) << "no force marker";
  EXPECT_EQ(State(1, 3, 2), 2);
  EXPECT_EQ(sim_->Owner(1, 3, 2), ClientId());

  sim_->ClearReceived();
  ASSERT_EQ(Zy_ForceUnLockPortStatus(1, 0x200, 0, 0, 0), 1);
  ASSERT_EQ(LockRequests(*sim_).size(), 1u);
  EXPECT_EQ(Get32(LockRequests(*sim_)[0], 44), Get32(requests[0], 44)) << "one marker for both force forms";
  EXPECT_EQ(State(1, 3, 2), 0);
}

TEST_F(Locks, PortListFiles) {
  // Whole lines count, however long: read in pieces these would misparse.
  const std::string long_line = "1," + std::string(190, ' ') + "2,2\n";
  const std::string long_forced = "1," + std::string(190, ' ') + "3,2\n";
  // The # stands at position 151, so a reader taking 79 characters at a time would meet a first
  // piece with no comment sign in it.
  const std::string long_comment = std::string(150, 'x') + "#" + std::string(50, 'x') + "\n";
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::vector<std::pair<uint32_t, uint32_t>> sent;  // (chassis, mask word 0) per request
  } const cases[] = {
      {"comment and spaces", "# reserved ports\n1, 2, 1\n", 1, {{1, 0x1}}},
      {"CR LF, blank and short lines", "\r\n  \n1,\r\n1,3,1\r\n", 1, {{1, 0x100}}},
      {"comment anywhere in a line", "1,2,1 # first\n1,2,2\n", 1, {{1, 0x2}}},
      {"line longer than 79 characters", long_line, 1, {{1, 0x2}}},
      {"comment past character 79", long_comment + "1,3,1\n", 1, {{1, 0x100}}},
      {"two chassis in order of appearance", "2,2,1\n1,2,2\n2,2,1\n", 1, {{2, 0x1}, {1, 0x2}}},
      {"last line without a line end", "1,2,1\n1,2,2", 0, {}},
      {"slot 18", "1,18,1\n", 0, {}},
      {"slot 1", "1,1,1\n", 0, {}},
      {"port 9", "1,2,9\n", 0, {}},
      {"port 0", "1,2,0\n", 0, {}},
      {"two fields", "1,2\n", 0, {}},
      {"four fields", "1,2,1,1\n", 0, {}},
      {"not a number", "1,2,x\n", 0, {}},
      {"empty field", "1,,1\n", 0, {}},
      {"number too large", "99999999999,2,1\n", 0, {}},
      {"bad line after good ones", "1,2,1\n1,2\n", 0, {}},
  };
  // The table fixes these rules: a # drops its entire line, even a valid port before it; ports are
  // gathered into one request per chassis, a repeated port setting its bit once; and one bad line
  // anywhere means that nothing is sent, even for good lines before it.
  for (const Case& c : cases) {
    sim_->ClearReceived();
    const std::string path = WriteTempFile(c.text);
    EXPECT_EQ(Zy_LockPortStatus_RdFile(path.c_str()), c.result) << c.what;
    const auto requests = LockRequests(*sim_);
    // Must stop the test on a mismatch, because the loop below indexes c.sent by the request
    // count.
    ASSERT_EQ(requests.size(), c.sent.size()) << c.what;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(Get32(requests[i], 24), c.sent[i].first) << c.what;
      EXPECT_EQ(Get32(requests[i], 28), c.sent[i].second) << c.what;
      EXPECT_EQ(requests[i][49], 1) << c.what;
    }
    // Frees what this case locked so that the next starts with nothing held; the release requests
    // it sends are discarded by ClearReceived at the top of the loop.
    Zy_AutoUnlock_AllSelfLockedPortStatus();
  }
  // Another client's port: refused, then taken by force.
  EXPECT_EQ(Zy_LockPortStatus_RdFile(WriteTempFile(long_forced).c_str()), 0);
  EXPECT_EQ(Zy_ForceLockPortStatus_RdFile(WriteTempFile(long_forced).c_str()), 1);
  EXPECT_EQ(State(1, 3, 2), 2);
  // The plain form is enough now, because the forced lock made (3,2) this client's own port.
  EXPECT_EQ(Zy_UnLockPortStatus_RdFile(WriteTempFile(long_forced).c_str()), 1);
  EXPECT_EQ(State(1, 3, 2), 0);
  EXPECT_EQ(Zy_ForceUnLockPortStatus_RdFile("/nonexistent/ports.txt"), 0);
  EXPECT_EQ(Zy_LockPortStatus_RdFile(nullptr), 0);
}

TEST_F(Locks, AutoUnlockReleasesExactlyItsOwnPortsOnEveryChassis) {
  EXPECT_EQ(Zy_AutoUnlock_AllSelfLockedPortStatus(), 1);
  EXPECT_TRUE(LockRequests(*sim_).empty()) << "nothing held, nothing to send";

  // Three slots on chassis 1 and one on chassis 2, so the release has to rebuild a mask per
  // chassis, including the top bit of the last word.
  ASSERT_EQ(Zy_LockPortStatus(1, 0x101, 0, 0, 0x80000000u), 1);
  ASSERT_EQ(Zy_LockPortStatus(2, 0x1, 0, 0, 0), 1);
  sim_->ClearReceived();
  ASSERT_EQ(Zy_AutoUnlock_AllSelfLockedPortStatus(), 1);
  // One request per chassis, chassis 1 first, each carrying exactly the bits locked above; 0x200
  // for client 42's port (3,2) must not appear.
  const auto requests = LockRequests(*sim_);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Get32(requests[0], 24), 1u);
  EXPECT_EQ(Get32(requests[0], 28), 0x101u);
  EXPECT_EQ(Get32(requests[0], 40), 0x80000000u);
  EXPECT_EQ(Get32(requests[0], 44), 0u) << "a release never forces";
  EXPECT_EQ(Get32(requests[1], 24), 2u);
  EXPECT_EQ(Get32(requests[1], 28), 0x1u);
  for (const auto& r : requests) EXPECT_EQ(r[49], 0);
  EXPECT_EQ(State(1, 2, 1), 0);
  EXPECT_EQ(State(2, 2, 1), 0);
  EXPECT_EQ(State(1, 3, 2), 1);
  EXPECT_EQ(sim_->Owner(1, 3, 2), 42) << "another client's port was released";
}

TEST_F(Locks, SecondClientProcessSeesTheLockAndIsRefused) {
  ASSERT_EQ(Zy_LockPortStatus(1, 0x1, 0, 0, 0), 1);
  ASSERT_EQ(State(1, 2, 1), 2);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe's write end, so its printf line arrives here. The
  // read end is closed in the child, which has no use for it.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const char* argv[] = {LOCK_CLIENT, "1", "2", "1", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, LOCK_CLIENT, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the read loop: read reports the end of the
  // data only once every write end is closed, and the loop would otherwise never finish.
  close(fds[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // A nonzero status tells where the client stopped: 2 for wrong arguments, 3 for no connection, 4
  // for a port that never appeared in its table.
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  // The same port reads 1 there and 2 here, since the state is relative to the client that asks.
  EXPECT_EQ(output, "state=1 lock=0\n");
  // The refused attempt must leave the lock as it was, both in this library's table and at the
  // server.
  EXPECT_EQ(State(1, 2, 1), 2);
  EXPECT_EQ(sim_->Owner(1, 2, 1), ClientId());
}

// Real time: without notices the lock still answers 1 at its 4 s deadline
// and the state stays as it was.
TEST_F(Locks, MissingNoticesEndTheWaitAtFourSecondsWithOne) {
  std::vector<zysim::SimPort> without = kPorts;
  without.erase(without.begin() + 1);  // the server forgets (1,2,1)
  sim_->SetPorts(without);
  const auto start = Clock::now();
  EXPECT_EQ(Zy_LockPortStatus(1, 0x1, 0, 0, 0), 1);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 6s);
  EXPECT_EQ(State(1, 2, 1), 0);
}

}  // namespace
