// The register functions over a real veth pair against the tester emulator:
// round trips, and what the library does when the device answers late, not
// at all, with a broken frame or from another MAC.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <future>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "ZyTarn301API.h"
#include "debug_log.h"
#include "emulated_tester.h"
#include "net_sandbox.h"
#include "packet_io.h"
#include "reply_wait.h"

using testsupport::ExpectReplies;

using namespace std::chrono_literals;
using zemu::Fault;

namespace {

class TesterLink : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    bed_ = std::make_unique<testsupport::EmulatedTester>("tl");
    ASSERT_TRUE(bed_->ok()) << bed_->error();
    ASSERT_TRUE(bed_->OpenLibrary()) << bed_->error();
    zt::debug_log.Attach(&log_);
    ExpectReplies();
  }
  void TearDown() override {
    ExpectReplies(false);
    zt::debug_log.Close();
    bed_.reset();
  }

  bool LogHas(const std::wstring& text) { return log_.str().find(text) != std::wstring::npos; }

  std::unique_ptr<testsupport::EmulatedTester> bed_;
  std::wstringbuf log_;
};

TEST_F(TesterLink, IdentityAndRegisterRoundTrips) {
  int32_t id = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &id), 1);
  EXPECT_EQ(uint32_t(id) >> 16, 0xDD30u);

  int32_t pairs[6] = {0x41000010, 0x0000025E, 0x41000014, int32_t(0xC1FF0301u), 0x400000CC, 0x300};
  ASSERT_EQ(ZT3_GenW(3, pairs), 1);
  ASSERT_EQ(ZT3_Write(0x400000F0, 15), 1);
  int32_t reads[4] = {0x41000010, 0x41000014, 0x400000CC, 0x400000F0};
  // The unanswered write above may still be on its way: its reply does not
  // disturb this read.
  ASSERT_EQ(ZT3_GenR(4, reads), 1);
  EXPECT_EQ(reads[0], 0x0000025E);
  EXPECT_EQ(uint32_t(reads[1]), 0xC1FF0301u);
  EXPECT_EQ(reads[2], 0x300);
  EXPECT_EQ(reads[3], 15);

  auto log = bed_->emulator().WriteLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0].address, 0x41000010u);
  EXPECT_EQ(log[2].value, 0x300u);
  EXPECT_EQ(log[3].address, 0x400000F0u);
}

TEST_F(TesterLink, FullSequentialWriteAndReadRoundTrip) {
  std::vector<int32_t> words(256), back(256, 0);
  for (uint32_t i = 0; i < 256; ++i) words[i] = int32_t(0x9E3779B9u * (i + 1));
  ASSERT_EQ(ZT3_SeqW(256, 0x60000000, words.data()), 1);
  ASSERT_EQ(ZT3_SeqR(256, 0x60000000, back.data()), 1);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(uint32_t(back[i]), __builtin_bswap32(uint32_t(words[i]))) << i;

  int32_t last = 0;
  ASSERT_EQ(ZT3_Read(0x60000000 + 4 * 255, &last), 1);
  EXPECT_EQ(last, words[255]);
  EXPECT_EQ(bed_->emulator().WriteLog().size(), 256u);
}

TEST_F(TesterLink, LateOrMissingRepliesFailAndLeaveTheValue) {
  ExpectReplies(false);
  bed_->emulator().InjectFault(Fault::DelayReply, 1, 30ms);
  int32_t value = 4711;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(value, 4711);
  std::this_thread::sleep_for(50ms);  // the late reply arrives and is set aside

  bed_->emulator().InjectFault(Fault::DropReply);
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(value, 4711);
  int32_t pairs[2] = {0x400000CC, 1};
  bed_->emulator().InjectFault(Fault::DropReply);
  EXPECT_EQ(ZT3_GenW(1, pairs), 0);

  ExpectReplies();
  ASSERT_EQ(ZT3_Read(0x40000000, &value), 1);
  EXPECT_EQ(uint32_t(value) >> 16, 0xDD30u);
}

// A tester that stalls sends the reply it held back and every later one in
// order when the stall ends; one reply held back alone (the emulator's delay
// fault) is tried where it comes while no read waits. However long the stall,
// below the silence that counts as a lost tester, each read of write/read
// pairs back to back returns the value just written, or fails: never an
// earlier read's value.
TEST_F(TesterLink, AHeldBackReplyNeverAnswersALaterRead) {
  ExpectReplies(false);  // the library's own 10 ms wait
  constexpr uint32_t kRegister = 0x400000F0;
  const struct {
    Fault fault;
    std::chrono::milliseconds hold, pause;
  } cases[] = {
      // 150 ms: well past the 10 ms wait, even for a waiter that a loaded
      // machine wakes late.
      {Fault::StallReplies, 150ms, 0ms},  {Fault::StallReplies, 900ms, 0ms}, {Fault::StallReplies, 2500ms, 0ms},
      {Fault::StallReplies, 150ms, 250ms}, {Fault::DelayReply, 150ms, 250ms},
      // One reply held back alone while the reads that follow are answered
      // at once: the link's doing, not the tester's.
      {Fault::DelayReply, 40ms, 0ms},      {Fault::DelayReply, 500ms, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault == Fault::StallReplies ? "stall " : "delay ") + std::to_string(c.hold.count()) +
                 " ms, pause " + std::to_string(c.pause.count()) + " ms");
    ASSERT_EQ(ZT3_Write(kRegister, 1), 1);
    int32_t id = 0;  // answered after the write: the fault below is the read's
    ExpectReplies();
    ASSERT_EQ(ZT3_Read(0x40000000, &id), 1);
    ExpectReplies(false);
    bed_->emulator().InjectFaultOn(kRegister, c.fault, 1, c.hold);
    const auto late_replies_come = std::chrono::steady_clock::now() + c.hold;
    int32_t value = -1;
    EXPECT_EQ(ZT3_Read(kRegister, &value), 0);
    std::this_thread::sleep_for(c.pause);
    int wrong = 0, right_after = 0, failed_after = 0;
    const auto after = late_replies_come + 100ms;
    const auto end = std::max(after, std::chrono::steady_clock::now()) + 250ms;
    // A write that a tester taken as silent is not sent says so: a read
    // gives the last value whose write went.
    std::optional<uint32_t> held = 1u;
    for (uint32_t v = 2;; ++v) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) break;
      if (ZT3_Write(kRegister, v) == 1) held = v;
      int32_t got = -1;
      const bool read = ZT3_Read(kRegister, &got) == 1;
      if (read && (!held || uint32_t(got) != *held)) ++wrong;
      if (now >= after) ++(read ? right_after : failed_after);
    }
    EXPECT_EQ(wrong, 0) << right_after << " right and " << failed_after << " failed at the end";
    EXPECT_GT(right_after, 10 * failed_after);
    for (int i = 0; i < 200 && zt::TheTransport().owed_replies() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(zt::TheTransport().owed_replies(), 0u);
  }
}

// Reads of write/read pairs whose read replies come twice now and then, the
// copy 0 to 3 ms after its original: a copy never answers a later read, and
// the reads do not fall one behind.
TEST_F(TesterLink, ACopiedReplyNeverAnswersALaterRead) {
  ExpectReplies(false);
  constexpr uint32_t kRegister = 0x400000F8;
  constexpr std::chrono::microseconds kCopyAfter[] = {0us, 300us, 1000us, 3000us};
  int wrong = 0, right = 0, failed = 0;
  for (uint32_t i = 0; i < 600; ++i) {
    int32_t pair[2] = {int32_t(kRegister), int32_t(i + 1)};
    if (ZT3_GenW(1, pair) != 1) continue;  // answered: the tester has it, and the fault below is the read's
    if (i % 3 == 0) bed_->emulator().InjectFaultOn(kRegister, Fault::DuplicateReply, 1, kCopyAfter[(i / 3) % 4]);
    int32_t got = -1;
    if (ZT3_Read(kRegister, &got) != 1) ++failed;
    else ++(uint32_t(got) == i + 1 ? right : wrong);
  }
  EXPECT_EQ(wrong, 0) << right << " right, " << failed << " failed";
  EXPECT_GT(right, 300) << failed << " failed";
}

// The tester stalls with replies held; the host closes the connection and
// opens a new one, whose first commands queue behind the old ones; then the
// tester sends everything it held. No old reply answers a new read.
TEST_F(TesterLink, AnEarlierConnectionsRepliesNeverAnswerTheNewOne) {
  ExpectReplies(false);
  constexpr uint32_t kRegister = 0x400000FC;
  bed_->emulator().InjectFault(Fault::StallReplies, 1, 30s);
  // Into the stall, until the tester is taken as silent and sent no more.
  for (uint32_t v = 1; v <= 20; ++v) {
    ZT3_Write(kRegister, v);
    int32_t got = -1;
    EXPECT_EQ(ZT3_Read(kRegister, &got), 0);
  }
  bed_->CloseLibrary();
  ASSERT_TRUE(bed_->OpenLibrary()) << bed_->error();
  int wrong = 0, right_after = 0, failed_after = 0;
  const auto start = std::chrono::steady_clock::now();
  bool released = false;
  std::optional<uint32_t> held;  // the last value whose write went
  for (uint32_t v = 100;; ++v) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= start + 600ms) break;
    if (!released && now >= start + 100ms) {
      bed_->emulator().ReleaseHeldReplies();
      released = true;
    }
    if (ZT3_Write(kRegister, v) == 1) held = v;
    int32_t got = -1;
    const bool read = ZT3_Read(kRegister, &got) == 1;
    if (read && held && uint32_t(got) != *held) ++wrong;
    if (now >= start + 300ms) ++(read ? right_after : failed_after);
  }
  EXPECT_EQ(wrong, 0) << right_after << " right and " << failed_after << " failed at the end";
  EXPECT_GT(right_after, 10 * failed_after);
}

TEST_F(TesterLink, BrokenAndForeignRepliesAreDroppedAndLogged) {
  int32_t value = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &value), 1);  // the library now knows its tester

  const struct {
    Fault fault;
    const wchar_t* log;
  } cases[] = {
      {Fault::ShortReply, L"Dropped reply (shorter than its kind and count)"},
      {Fault::ForeignReply, L"Dropped reply (foreign source)"},
      {Fault::MalformedReply, nullptr},  // well-formed for nobody: not handed over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.fault));
    ExpectReplies(false);
    bed_->emulator().InjectFault(c.fault);
    int32_t addrs[4] = {0x40000000, 0x40000004, 0x4000000C, 0x40000040};
    EXPECT_EQ(ZT3_GenR(4, addrs), 0);
    EXPECT_EQ(addrs[0], 0x40000000);
    if (c.log) {
      for (int i = 0; i < 50 && !LogHas(c.log); ++i) std::this_thread::sleep_for(2ms);
      EXPECT_TRUE(LogHas(c.log));
    }
    ExpectReplies();
    value = 0;
    ASSERT_EQ(ZT3_Read(0x40000000, &value), 1);
    EXPECT_EQ(uint32_t(value) >> 16, 0xDD30u);
  }
}

// The library's adapter open on one end of a veth pair, and a second one on
// the far end that plays the tester.
class PcapLink : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SANDBOX();
    const std::string prefix = "pl" + std::to_string(getpid() % 100000);
    veth_ = std::make_unique<testsupport::VethPair>(prefix + "a", prefix + "b");
    ASSERT_TRUE(veth_->ok());
    std::string error;
    io_ = zt::OpenPcapPacketIo(veth_->a(), zt::PcapOptions{}, &error);
    ASSERT_TRUE(io_) << error;
    peer_ = zt::OpenPcapPacketIo(veth_->b(), zt::PcapOptions{}, &error);
    ASSERT_TRUE(peer_) << error;
  }

  std::unique_ptr<testsupport::VethPair> veth_;
  std::unique_ptr<zt::PacketIo> io_, peer_;
};

// The adapter's waits on a real link: a frame ends one, the limit ends one,
// and Interrupt ends one at once, whether it comes during the wait or before.
TEST_F(PcapLink, WaitsEndOnAFrameAtTheirLimitOrWhenInterrupted) {
  using Clock = std::chrono::steady_clock;
  zt::RxFrame frame;

  auto start = Clock::now();
  EXPECT_EQ(io_->ReceiveWithin(frame, 30ms), zt::RxStatus::Timeout);
  EXPECT_GE(Clock::now() - start, 30ms);

  std::vector<uint8_t> sent(60, 0);
  std::fill(sent.begin(), sent.begin() + 6, 0xFF);
  sent[12] = 0xFF;
  sent[13] = 0x04;
  sent[59] = 0x5A;
  ASSERT_TRUE(peer_->Send(sent.data(), sent.size()));
  ASSERT_EQ(io_->ReceiveWithin(frame, 5s), zt::RxStatus::Frame);
  EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), sent);

  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "interrupted before the wait" : "interrupted during the wait");
    if (before) io_->Interrupt();
    auto waiting = std::async(std::launch::async, [&] {
      zt::RxFrame any;
      return io_->ReceiveWithin(any, 20s);
    });
    if (!before) {
      std::this_thread::sleep_for(20ms);
      io_->Interrupt();
    }
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), zt::RxStatus::Interrupted);
  }
  // An interrupt is used up by the wait it ended.
  EXPECT_EQ(io_->ReceiveWithin(frame, 10ms), zt::RxStatus::Timeout);
}

// The capture ring holds a burst of the largest frames the library handles
// (a 16000-byte port frame) while nobody reads, and gives each back whole
// and in order.
TEST_F(PcapLink, HoldsABurstOfTheLargestFramesWhole) {
  constexpr int kBurst = 200;
  constexpr size_t kLength = 16000;
  std::vector<uint8_t> sent(kLength, 0xA5);
  std::fill(sent.begin(), sent.begin() + 6, 0xFF);
  sent[12] = 0x88;
  sent[13] = 0xB5;
  for (int n = 0; n < kBurst; ++n) {
    sent[14] = uint8_t(n);
    sent[kLength - 1] = uint8_t(n ^ 0x5A);
    ASSERT_TRUE(peer_->Send(sent.data(), sent.size())) << "frame " << n;
  }
  zt::RxFrame frame;
  for (int n = 0; n < kBurst; ++n) {
    ASSERT_EQ(io_->Receive(frame), zt::RxStatus::Frame) << "frame " << n << " of " << kBurst;
    ASSERT_EQ(frame.length, kLength) << "frame " << n;
    EXPECT_EQ(frame.data[14], uint8_t(n));
    EXPECT_EQ(frame.data[kLength - 1], uint8_t(n ^ 0x5A));
  }
  EXPECT_EQ(io_->ReceiveOthers(frame, 10ms), zt::RxStatus::Timeout);
}

// Replies (0xFF04) and other frames on their two channels: a reply wait
// sees only replies, the receive thread's wait for the rest sees no reply,
// and a plain receive sees both. Waking the receive thread ends its wait
// and leaves a reply wait running.
TEST_F(PcapLink, RepliesAndOtherFramesTakeTheirOwnChannels) {
  ASSERT_TRUE(io_->SeparatesReplies());

  auto frame_of = [](uint16_t ether_type, uint8_t mark) {
    std::vector<uint8_t> f(60, 0);
    std::fill(f.begin(), f.begin() + 6, 0xFF);
    f[6] = 0x02;
    f[12] = uint8_t(ether_type >> 8);
    f[13] = uint8_t(ether_type);
    f[59] = mark;
    return f;
  };
  const auto reply = frame_of(0xFF04, 1), notice = frame_of(0xFF06, 2), other = frame_of(0x88B5, 3);
  // The library's own receive filter, as the connection installs it.
  ASSERT_TRUE(io_->SetFilter("not (ether src 66:55:44:33:22:00 and ether proto 0xff03)"));
  for (const auto* f : {&notice, &reply, &other}) ASSERT_TRUE(peer_->Send(f->data(), f->size()));

  zt::RxFrame frame;
  ASSERT_EQ(io_->ReceiveWithin(frame, 5s), zt::RxStatus::Frame);
  EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), reply);
  EXPECT_NEAR(double(frame.seconds), double(time(nullptr)), 2.0) << "a reply carries its arrival time";
  EXPECT_EQ(io_->ReceiveWithin(frame, 20ms), zt::RxStatus::Timeout) << "only replies on the reply channel";
  for (const auto* expected : {&notice, &other}) {
    ASSERT_EQ(io_->ReceiveOthers(frame, 5s), zt::RxStatus::Frame);
    EXPECT_EQ(std::vector<uint8_t>(frame.data, frame.data + frame.length), *expected);
  }
  EXPECT_EQ(io_->ReceiveOthers(frame, 20ms), zt::RxStatus::Timeout);

  for (const auto* f : {&reply, &other}) ASSERT_TRUE(peer_->Send(f->data(), f->size()));
  std::vector<std::vector<uint8_t>> both;
  for (int n = 0; n < 2 && io_->Receive(frame) == zt::RxStatus::Frame; ++n)
    both.emplace_back(frame.data, frame.data + frame.length);
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::vector<uint8_t>>{other, reply}));

  // A wake ends the receive thread's wait at once; a reply wait runs on.
  auto replies = std::async(std::launch::async, [&] {
    zt::RxFrame r;
    return io_->ReceiveWithin(r, 300ms);
  });
  auto others = std::async(std::launch::async, [&] {
    zt::RxFrame r;
    return io_->ReceiveOthers(r, 20s);
  });
  std::this_thread::sleep_for(50ms);
  io_->WakeReceiver();
  ASSERT_EQ(others.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(others.get(), zt::RxStatus::Interrupted);
  EXPECT_EQ(replies.get(), zt::RxStatus::Timeout);
}

}  // namespace
