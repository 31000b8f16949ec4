// Capture read-back, instant forward, host receive and host send of the
// emulator on veth pairs: a raw-socket host on the command link, raw
// sockets on the far ends of the two test ports.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"
#include "net_sandbox.h"
#include "veth_host_link.h"

namespace {

using namespace emutest;

constexpr uint16_t kAllFrames = ETH_P_ALL;
// Added to a port A register's address to reach the same register of port B: 0x41000028 becomes
// 0x43000028.
constexpr uint32_t kPortB = 0x2000000;
constexpr uint32_t kRxConfig = 0x41000000;
constexpr uint32_t kCaptureCount = 0x41000028;
constexpr uint32_t kReplayControl = 0x41000038;
constexpr uint32_t kRxControl = 0x410000C0;
constexpr uint32_t kCaptureControl = 0x410000C8;
constexpr uint32_t kHostRxControl = 0x410000CC;
constexpr uint32_t kSystemControl = 0x40000054;

// An ARP request for 192.168.0.2 from 192.168.0.1.
const Bytes kArpRequest = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D, 0x08, 0x06,  // Ethernet
    0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,                                      // ARP, request
    0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D, 0xC0, 0xA8, 0x00, 0x01,                          // sender
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x00, 0x02,                          // target
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // padding
    0x00, 0x00, 0x00, 0x00};

// A frame of `length` bytes from a switch's far side: IPv4 EtherType, its
// number in bytes 14-15, then a pattern.
Bytes NumberedFrame(unsigned number, size_t length) {
  Bytes frame = {0x00, 0x10, 0x94, 0x00, 0x00, 0x02, 0x00, 0x10, 0x94, 0x00, 0x00, 0x01, 0x08, 0x00};
  // High byte first: frame 999 has 0x03, 0xE7 here. Tests tell frames apart by this number, as
  // lengths may repeat.
  frame.push_back(uint8_t(number >> 8));
  frame.push_back(uint8_t(number));
  // The pattern wraps at 256 and is shifted by the frame's number; byte 16 of frame 1 is 16 * 13 +
  // 1 = 209. A length below 16 still gives 16 bytes.
  for (size_t i = frame.size(); i < length; ++i) frame.push_back(uint8_t(i * 13 + number));
  return frame;
}

bool IsReport(const Bytes& frame) {
  // Stops before byte 11, which differs by port: 0x00 in port A's reports, 0x01 in port B's. The
  // size is checked first, so that the comparison stays inside the frame.
  static const Bytes prefix = {0x02, 0x5E, 0xC1, 0x0D, 0x11, 0x00, 0x02, 0x5E, 0xC1, 0x0D, 0x11};
  return frame.size() > 16 && std::equal(prefix.begin(), prefix.end(), frame.begin());
}

// The next frame on `link` that `wanted` accepts, others skipped; nothing
// when none came within `timeout`.
std::optional<Bytes> NextMatching(HostLink& link, const std::function<bool(const Bytes&)>& wanted,
                                  std::chrono::milliseconds timeout) {
  // Fixed once, so skipped frames use up the same time. A busy link cannot stretch the wait by
  // starting it anew with each unwanted frame.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::optional<Bytes> frame = link.Receive(left);
    if (!frame) return std::nullopt;
    if (wanted(*frame)) return frame;
  }
}

std::function<bool(const Bytes&)> Equals(const Bytes& expected) {
  // Captures a copy, so the returned function does not depend on the caller's frame staying alive.
  return [expected](const Bytes& frame) { return frame == expected; };
}

// Runs the emulator between three veth pairs: it holds end b of the command pair and end a of both
// port pairs, and the test holds the opposite ends. Frames sent at a far end thus enter the
// emulator's port, and reports come back on the command link.
class CaptureOnVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    command_ = std::make_unique<testsupport::VethPair>(UniqueName('h'), UniqueName('d'));
    port_a_ = std::make_unique<testsupport::VethPair>(UniqueName('a'), UniqueName('x'));
    port_b_ = std::make_unique<testsupport::VethPair>(UniqueName('b'), UniqueName('y'));
    ASSERT_TRUE(command_->ok() && port_a_->ok() && port_b_->ok()) << "cannot create the veth pairs";
    for (const auto* pair : {command_.get(), port_a_.get(), port_b_.get()}) {
      // A frame sent before the link passes traffic would be lost, and the test would blame the
      // emulator for it.
      ASSERT_TRUE(WaitUntilLinkPasses(pair->a(), pair->b())) << pair->a() << " carries no frames";
    }
    replies_ = std::make_unique<HostLink>(command_->a());
    // A second socket on the same end as replies_. Each socket receives its own copy of a frame,
    // so waiting for a register reply does not use up reports, which stay queued here until a test
    // reads them.
    uplink_ = std::make_unique<HostLink>(command_->a(), kAllFrames);
    far_ends_[0] = std::make_unique<HostLink>(port_a_->b(), kAllFrames);
    far_ends_[1] = std::make_unique<HostLink>(port_b_->b(), kAllFrames);
    ASSERT_TRUE(replies_->ok() && uplink_->ok() && far_ends_[0]->ok() && far_ends_[1]->ok());

    zemu::EmulatorConfig config;
    config.command_if = command_->b();
    config.port_a_if = port_a_->a();
    config.port_b_if = port_b_->a();
    // Started after the test's sockets are open, so that they miss nothing it sends.
    emulator_ = std::make_unique<zemu::Emulator>(config);
    std::string error;
    ASSERT_TRUE(emulator_->Start(&error)) << error;
  }
  void TearDown() override { emulator_.reset(); }  // before its links go

  // Sends the pairs as one command and returns once a reply has come. A failed assertion leaves
  // only this method, so tests that must stop then wrap the call in ASSERT_NO_FATAL_FAILURE. The
  // list must not be empty, as the failure message reads its first entry.
  void Write(const std::vector<Pair>& pairs) {
    const std::optional<Bytes> reply = replies_->Exchange(PairsCommand(pairs));
    ASSERT_TRUE(reply) << "no reply to a write of " << std::hex << pairs.front().address;
  }

  uint32_t Read(uint32_t address) {
    const std::optional<Bytes> reply = replies_->Exchange(ReadCommand(address));
    if (!reply) {
      ADD_FAILURE() << "no reply to the read of " << std::hex << address;
      // ASSERT cannot be used in a method that returns a value, so a failed read is recorded and a
      // conspicuous number returned. Shifted as a capture count it gives 0xDEAD, which no test
      // here expects.
      return 0xDEADDEAD;
    }
    return WordAt(*reply, 20);
  }

  // Waits (bounded) until the port's capture count is `expected`; returns the last count.
  uint32_t WaitForCaptured(int port, uint32_t expected) {
    const auto deadline = Clock::now() + 5s;
    // The count is in the upper 16 bits: 250 frames read as 0x00FA there.
    uint32_t count = Read(kCaptureCount + uint32_t(port) * kPortB) >> 16;
    // Compares with != so that a count that is too high is also returned at the deadline and fails
    // in the caller, instead of passing as reached.
    while (count != expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      count = Read(kCaptureCount + uint32_t(port) * kPortB) >> 16;
    }
    return count;
  }

  // The reports that one replay control write brings, up to `expected`
  // of them, then a short look for more.
  std::vector<Bytes> Replay(int port, uint32_t code, size_t expected) {
    // Reports may arrive before the reply to this write is read; uplink_ keeps them for the loop
    // below.
    Write({{kReplayControl + uint32_t(port) * kPortB, code}});
    std::vector<Bytes> reports;
    while (reports.size() < expected) {
      std::optional<Bytes> report = NextMatching(*uplink_, IsReport, kReplyWait);
      if (!report) break;
      reports.push_back(std::move(*report));
    }
    // With `expected` 0 the loop is skipped and this look is the whole check. An extra report is
    // recorded as a failure but not returned.
    if (std::optional<Bytes> extra = NextMatching(*uplink_, IsReport, kSilenceWait)) {
      ADD_FAILURE() << "more reports than " << expected << " for replay control " << std::hex << code;
    }
    return reports;
  }

  // The veth pairs first: the emulator goes before them.
  std::unique_ptr<testsupport::VethPair> command_, port_a_, port_b_;
  std::unique_ptr<HostLink> replies_;
  std::unique_ptr<HostLink> uplink_;  // everything the emulator sends up the command link
  std::unique_ptr<HostLink> far_ends_[2];
  std::unique_ptr<zemu::Emulator> emulator_;
};

TEST_F(CaptureOnVeth, HostFramesLeaveThePortThatByteSixSelects) {
  struct Case {
    uint8_t byte6;
    std::optional<int> port;
  };
  // The two low bits select: 10 is port B, 01 port A, while 11 and 00 send the frame to neither.
  // 0x5E ends in 10, which shows that the upper bits do not matter.
  const Case cases[] = {{0x02, 1}, {0x01, 0}, {0x5E, 1}, {0x03, std::nullopt}, {0x00, std::nullopt}};
  unsigned serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 6 = 0x" << std::hex << int(c.byte6));
    // A new number for each case, so a late frame of an earlier case cannot match.
    Bytes frame = NumberedFrame(serial++, 120);
    frame[6] = c.byte6;
    ASSERT_TRUE(replies_->Send(frame));
    // The selector leaves the source as an individual, locally administered
    // address.
    Bytes sent = frame;
    // Clears the selector bits and sets bit 1: 0x01 leaves as 0x02, while 0x5E stays 0x5E.
    sent[6] = uint8_t((c.byte6 & ~0x03) | 0x02);
    for (int port = 0; port < 2; ++port) {
      // An empty optional equals no port number, so silence is then expected on both.
      const bool expected = c.port == port;
      const std::optional<Bytes> out =
          NextMatching(*far_ends_[port], Equals(sent), expected ? kReplyWait : kSilenceWait);
      EXPECT_EQ(out.has_value(), expected) << "port " << port;
    }
  }
}

TEST_F(CaptureOnVeth, BroadcastReachesTheCommandLinkOnlyWhileHostReceiveIsOpen) {
  struct Step {
    const char* what;
    std::vector<Pair> writes;
    bool forwarded;
  };
  // The steps build on one another, as the registers keep their state between them. Clearing the
  // counters must not reopen port A, and shutting port B must not stop broadcasts that enter at
  // port A. The order therefore matters.
  const std::vector<Step> steps = {
      {"host receive off", {}, false},
      {"host receive on", {{kHostRxControl, 0x1}}, true},
      {"port A shut by system control", {{kSystemControl, 0x1100}}, false},
      {"counters cleared while shut", {{kSystemControl, 0x80000000}}, false},
      {"port A opened, port B shut", {{kSystemControl, 0x1001}}, true},
      {"host receive off again", {{kHostRxControl, 0x0}}, false},
  };
  uint8_t serial = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.writes.empty()) {
      ASSERT_NO_FATAL_FAILURE(Write(step.writes));
    }
    Bytes arp = kArpRequest;
    arp[59] = ++serial;  // tells a late arrival of an earlier step apart
    ASSERT_TRUE(far_ends_[0]->Send(arp));
    const std::optional<Bytes> up = NextMatching(*uplink_, Equals(arp), step.forwarded ? kReplyWait : kSilenceWait);
    EXPECT_EQ(up.has_value(), step.forwarded);
  }
}

TEST_F(CaptureOnVeth, StoredCaptureReadsBackInBlocksInOrder) {
  constexpr unsigned kFrames = 250;
  ASSERT_NO_FATAL_FAILURE(Write({{kCaptureControl + kPortB, 0x80000000}, {kReplayControl + kPortB, 4}}));
  std::vector<Bytes> sent;
  for (unsigned i = 0; i < kFrames; ++i) {
    // Lengths run from 60 to 259 and start over at frame 200, so the reports must carry varying
    // lengths, not one constant.
    sent.push_back(NumberedFrame(i, 60 + i % 200));
    ASSERT_TRUE(far_ends_[1]->Send(sent.back()));
  }
  // Capture is stopped only after all frames are counted; stopping earlier could cut off frames
  // still on their way.
  ASSERT_EQ(WaitForCaptured(1, kFrames), kFrames);
  // Stopped and fetched as the library does: capture off, forward enables.
  ASSERT_NO_FATAL_FAILURE(Write({{kCaptureControl + kPortB, 0x40000000}, {kRxControl + kPortB, 0x71}}));
  // Sent after the stop, so it must not be stored: the reports and the final count below stay at
  // 250.
  ASSERT_TRUE(far_ends_[1]->Send(NumberedFrame(999, 60)));
  EXPECT_FALSE(NextMatching(*uplink_, IsReport, kSilenceWait)) << "a report before any block command";

  std::vector<Bytes> reports;
  // One write of 0x10 brings at most 100 reports, so 250 frames need three writes, and a fourth
  // brings none.
  for (size_t expected : {100, 100, 50}) {
    std::vector<Bytes> block = Replay(1, 0x10, expected);
    EXPECT_EQ(block.size(), expected);
    reports.insert(reports.end(), block.begin(), block.end());
  }
  EXPECT_TRUE(Replay(1, 0x10, 0).empty());
  ASSERT_EQ(reports.size(), kFrames);
  for (unsigned i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(testing::Message() << "report " << i);
    const Bytes& report = reports[i];
    EXPECT_EQ(report[11], 0x01);
    // The word at 16 numbers the stored frames from 0, the low 14 bits of the word at 20 give the
    // length, and the frame itself starts at byte 36.
    EXPECT_EQ(WordAt(report, 16), i);
    EXPECT_EQ(WordAt(report, 20) & 0x3FFF, sent[i].size());
    EXPECT_EQ(Bytes(report.begin() + 36, report.end()), sent[i]);
  }
  ASSERT_NO_FATAL_FAILURE(Write({{kReplayControl + kPortB, 512}}));
  // Neither reading the blocks nor the last replay write lowers the count.
  EXPECT_EQ(Read(kCaptureCount + kPortB) >> 16, kFrames);
  EXPECT_EQ(Read(kCaptureCount) >> 16, 0u) << "port A captured";
}

TEST_F(CaptureOnVeth, InstantForwardReportsEachFrameAsItArrives) {
  ASSERT_NO_FATAL_FAILURE(Write({{kRxControl, 0x100}, {kCaptureControl, 0x80000000}}));
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    const Bytes frame = NumberedFrame(i, 64);
    ASSERT_TRUE(far_ends_[0]->Send(frame));
    // Each report is fetched before the next frame is sent, which ties it to its own frame.
    const std::optional<Bytes> report = NextMatching(*uplink_, IsReport, kReplyWait);
    ASSERT_TRUE(report) << "no report";
    EXPECT_EQ(report->at(11), 0x00);
    EXPECT_EQ(WordAt(*report, 16), i);
    EXPECT_EQ(WordAt(*report, 20) & 0x3FFF, 64u);
    EXPECT_EQ(Bytes(report->begin() + 36, report->end()), frame);
  }
  // Capture was switched on as well, yet with instant forward set the frames are reported and not
  // counted as stored.
  EXPECT_EQ(Read(kCaptureCount) >> 16, 0u) << "instant forward stored frames";
}

TEST_F(CaptureOnVeth, JumboFrameComesBackInPiecesWithItsFullLength) {
  ASSERT_NO_FATAL_FAILURE(
      Write({{kRxConfig, 0x80000000}, {kCaptureControl, 0x80000000}, {kReplayControl, 4}}));
  const Bytes jumbo = NumberedFrame(1, 6000);
  const Bytes small = NumberedFrame(2, 100);
  ASSERT_TRUE(far_ends_[0]->Send(jumbo));
  ASSERT_TRUE(far_ends_[0]->Send(small));
  // Counts frames, not pieces: the jumbo frame is one of the two.
  ASSERT_EQ(WaitForCaptured(0, 2), 2u);

  // A write of 0x08 brings one frame, in as many reports as it needs. A piece holds up to 2032
  // bytes, so 6000 bytes make 2032 + 2032 + 1936.
  const std::vector<Bytes> pieces = Replay(0, 0x08, 3);
  ASSERT_EQ(pieces.size(), 3u);
  Bytes joined;
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].size(), 36u + (i < 2 ? 2032u : 1936u)) << "piece " << i;
    EXPECT_EQ(WordAt(pieces[i], 16), i) << "piece " << i;
    // Each piece gives the length of the whole frame, not its own, so a reader knows from the
    // first piece how much is to come.
    EXPECT_EQ(WordAt(pieces[i], 20) & 0x3FFF, 6000u) << "piece " << i;
    joined.insert(joined.end(), pieces[i].begin() + 36, pieces[i].end());
  }
  EXPECT_EQ(joined, jumbo);

  const std::vector<Bytes> next = Replay(0, 0x08, 1);
  ASSERT_EQ(next.size(), 1u);
  // The jumbo frame's pieces used references 0 to 2, but the next frame does not go on at 3. A
  // reader must not expect references to be consecutive across frames here.
  EXPECT_GE(WordAt(next[0], 16), 256u) << "the next frame's reference is not 256 on";
  EXPECT_EQ(Bytes(next[0].begin() + 36, next[0].end()), small);
}

}  // namespace
