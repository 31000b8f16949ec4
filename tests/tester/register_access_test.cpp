// The register functions against an in-memory tester: values and word
// order, replies that come late, never, at the deadline, cut short, from the
// wrong device or for another command, and commands sent from several
// threads at once; each with the replies read by the receive thread and by
// the waiting command itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <optional>
#include <sstream>
#include <set>
#include <thread>
#include <utility>

#include "ZyTarn301API.h"
#include "command_frame.h"
#include "counters.h"
#include "debug_log.h"
#include "library_state.h"
#include "receive_path.h"
#include "fake_link.h"

using namespace std::chrono_literals;
using testsupport::Bytes;
using zt::ReplyCheck;

namespace {

// The parameter: a waiting command reads its own reply from the link.
class RegisterAccess : public testsupport::FakeLinkTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FakeLinkTest::SetUp();
    // Record what the receive path makes of each frame.
    zt::Transport::ReplyFilter commands_read;
    if (GetParam()) commands_read = [](uint8_t, uint8_t, uint32_t) { return true; };
    zt::TheTransport().Open(
        std::make_unique<testsupport::FakePacketIo>(shared_),
        [this](const zt::RxFrame& f) {
          auto check = zt::TheTransport().OfferReply(f);
          // The replies to the test's own commands; the library's fences,
          // which only show earlier replies lost, are left out.
          if (testsupport::IsFence(Bytes(f.data, f.data + f.length))) return;
          std::lock_guard lock(checks_mutex_);
          checks_.push_back(check);
        },
        {}, commands_read);
    zt::debug_log.Attach(&log_);
    tester_.registers = {{0x40000000, 0xDD300000}, {0x40000004, 0x1A0A100D}, {0x40000008, 0xCAFEF00D}};
  }
  void TearDown() override {
    zt::debug_log.Close();
    FakeLinkTest::TearDown();
  }

  // Replaces the device's answer to the next commands.
  void AnswerWith(std::function<Bytes(Bytes)> mangle, std::chrono::microseconds delay = 0us) {
    shared_->SetResponder([this, mangle, delay](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      return {{mangle(reply), delay}};
    });
  }

  std::vector<ReplyCheck> Checks() {
    std::lock_guard lock(checks_mutex_);
    return checks_;
  }

  // Waits until the receive path has looked at `n` frames.
  bool WaitForChecks(size_t n) {
    for (int i = 0; i < 200; ++i) {
      if (Checks().size() >= n) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::wstring Log() { return log_.str(); }

  std::wstringbuf log_;
  std::mutex checks_mutex_;
  std::vector<ReplyCheck> checks_;
};

TEST_P(RegisterAccess, ReadsReturnHostOrderAndSeqRReturnsWireOrder) {
  int32_t value = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &value), 1);
  EXPECT_EQ(uint32_t(value), 0xDD300000u);

  int32_t addrs[3] = {0x40000000, 0x40000004, 0x40000008};
  ASSERT_EQ(ZT3_GenR(3, addrs), 1);
  EXPECT_EQ(uint32_t(addrs[0]), 0xDD300000u);
  EXPECT_EQ(uint32_t(addrs[1]), 0x1A0A100Du);
  EXPECT_EQ(uint32_t(addrs[2]), 0xCAFEF00Du);

  int32_t words[3] = {};
  ASSERT_EQ(ZT3_SeqR(3, 0x40000000, words), 1);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(words);
  EXPECT_EQ(Bytes(raw, raw + 12),
            (Bytes{0xDD, 0x30, 0, 0, 0x1A, 0x0A, 0x10, 0x0D, 0xCA, 0xFE, 0xF0, 0x0D}));
}

TEST_P(RegisterAccess, GenRWOverwritesPairsWithTheReply) {
  int32_t pairs[4] = {int32_t(0x80000000u | 0x40000008), 0x1234, 0x40000010, 0x77};
  ASSERT_EQ(ZT3_GenRW(2, pairs), 1);
  EXPECT_EQ(uint32_t(pairs[0]), 0xC0000008u);  // addresses come back as sent
  EXPECT_EQ(uint32_t(pairs[1]), 0xCAFEF00Du);  // the read value
  EXPECT_EQ(pairs[2], 0x40000010);
  EXPECT_EQ(pairs[3], 0x77);
  EXPECT_EQ(tester_.registers[0x40000010], 0x77u);
}

TEST_P(RegisterAccess, WritesThenReadsRoundTrip) {
  int32_t pairs[4] = {0x41000010, 0x1111, 0x41000014, int32_t(0x80002222u)};
  ASSERT_EQ(ZT3_GenW(2, pairs), 1);
  std::vector<int32_t> block(256);
  for (uint32_t i = 0; i < 256; ++i) block[i] = int32_t(i * 0x01010101u);
  ASSERT_EQ(ZT3_SeqW(256, 0x60000000, block.data()), 1);

  int32_t v = 0;
  ASSERT_EQ(ZT3_Read(0x41000014, &v), 1);
  EXPECT_EQ(uint32_t(v), 0x80002222u);
  std::vector<int32_t> back(256);
  ASSERT_EQ(ZT3_SeqR(256, 0x60000000, back.data()), 1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(uint32_t(back[i]), __builtin_bswap32(uint32_t(block[i]))) << i;
}

TEST_P(RegisterAccess, GenWSendsTheCallersPairsAsGiven) {
  // One command may mix writes and reads: the EEPROM read is a write of its
  // command word followed by a read of the same register.
  tester_.registers[0x40000030] = 0xBEEF;
  int32_t pairs[6] = {0x40000010, 0x55, int32_t(0xC0000030u), 0, int32_t(0x80000008u), 0x1234};
  const std::vector<int32_t> given(pairs, pairs + 6);
  ASSERT_EQ(ZT3_GenW(3, pairs), 1);

  auto sent = testsupport::WithoutFences(Sent());
  ASSERT_EQ(sent.size(), 1u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(testsupport::Be32(sent[0], 16 + 4 * i), uint32_t(given[i])) << i;
  EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 6), given);  // nothing is copied back
  // The read pairs read: neither register was overwritten with their value word.
  EXPECT_EQ(tester_.registers[0x40000030], 0xBEEFu);
  EXPECT_EQ(tester_.registers[0x40000008], 0xCAFEF00Du);
  EXPECT_EQ(tester_.registers[0x40000010], 0x55u);
}

TEST_P(RegisterAccess, LateReplyLeavesValueAndStillReachesTheReceivePath) {
  ExpectReplies(false);
  // Well past the 10 ms wait, even for a waiter that a loaded machine wakes late.
  AnswerWith([](Bytes b) { return b; }, 150ms);
  int32_t value = 12345;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(value, 12345);
  int32_t addrs[1] = {0x40000004};
  EXPECT_EQ(ZT3_GenR(1, addrs), 0);
  EXPECT_EQ(addrs[0], 0x40000004);
  ASSERT_TRUE(WaitForChecks(2));
  EXPECT_EQ(Checks(), (std::vector<ReplyCheck>{ReplyCheck::Unmatched, ReplyCheck::Unmatched}));
}

TEST_P(RegisterAccess, MissingReplyFailsEveryWaitingExport) {
  ExpectReplies(false);
  tester_.mute = true;
  int32_t buf[8] = {0x40000000, 1, 0x40000004, 2};
  int32_t value = 7;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(ZT3_GenR(2, buf), 0);
  EXPECT_EQ(ZT3_GenRW(2, buf), 0);
  EXPECT_EQ(ZT3_GenW(2, buf), 0);
  EXPECT_EQ(ZyTarn3_GenR(1, buf), 0);
  EXPECT_EQ(ZT3_SeqR(2, 0x40000000, buf), 0);
  EXPECT_EQ(ZyTarn3_SeqR(2, 0x40000000), 0);
  EXPECT_EQ(ZyTarn3_SeqR64(2, 0x42000000), 0);
  EXPECT_EQ(ZT3_SeqW(2, 0x60000000, buf), 0);
  EXPECT_EQ(buf[0], 0x40000000);
  // Each export's command went out; commands that only show which earlier
  // replies are lost may go between them.
  EXPECT_EQ(testsupport::WithoutFences(Sent()).size(), 9u);
}

TEST_P(RegisterAccess, BadRepliesAreDroppedAndLogged) {
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> mangle;
    ReplyCheck check;
  };
  const Case cases[] = {
      {"cut below its pairs", [](Bytes b) { b.resize(16 + 8 * 2 - 4); return b; }, ReplyCheck::Malformed},
      {"header only", [](Bytes b) { b.resize(15); return b; }, ReplyCheck::Malformed},
      {"count out of range", [](Bytes b) { b[15] = 40; return b; }, ReplyCheck::Malformed},
      {"another first word", [](Bytes b) { b[19] ^= 0x04; return b; }, ReplyCheck::Unmatched},
      {"another kind", [](Bytes b) { b[14] = 1; return b; }, ReplyCheck::Unmatched},
      {"over 1514 bytes", [](Bytes b) { b.resize(1515); return b; }, ReplyCheck::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectReplies(false);
    AnswerWith(c.mangle);
    size_t before = Checks().size();
    int32_t addrs[2] = {0x40000000, 0x40000004};
    EXPECT_EQ(ZT3_GenR(2, addrs), 0);
    EXPECT_EQ(addrs[0], 0x40000000);
    ASSERT_TRUE(WaitForChecks(before + 1));
    EXPECT_EQ(Checks()[before], c.check);
  }
  EXPECT_NE(Log().find(L"Dropped reply (shorter than its kind and count): length 28, kind 0, count 2"),
            std::wstring::npos)
      << std::string(Log().begin(), Log().end());

  // The link still works afterwards. The replies to the library's fences
  // were broken too: the first read may wait for one that never comes, and
  // then puts the next back in step.
  ExpectReplies();
  AnswerWith([](Bytes b) { return b; });
  int32_t value = 0;
  ZT3_Read(0x40000000, &value);
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 1);
  EXPECT_EQ(uint32_t(value), 0xDD300000u);
}

TEST_P(RegisterAccess, RepliesFromAnotherDeviceAreRefused) {
  int32_t value = 0;
  ASSERT_EQ(ZT3_Read(0x40000000, &value), 1);  // learns the tester's MAC
  ASSERT_TRUE(zt::TheTransport().peer_mac().has_value());

  ExpectReplies(false);
  AnswerWith([](Bytes b) { b[11] = 0xEE; return b; });
  value = 99;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(value, 99);
  // The first reply reached the receive path only if the command did not
  // read it itself; the refused one reaches it either way.
  ASSERT_TRUE(WaitForChecks(1));
  for (int i = 0; i < 200 && Checks().back() != ReplyCheck::Foreign; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Checks().back(), ReplyCheck::Foreign);
}

TEST_P(RegisterAccess, NothingLeavesWithoutAConnection) {
  int32_t value = 5;
  zt::TheTransport().SetDeviceConnected(false);
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(ZT3_Write(0x40000000, 1), 0);
  zt::TheTransport().SetDeviceConnected(true);
  zt::TheTransport().SetAdapterIndex(-1);
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  zt::TheTransport().SetAdapterIndex(0);
  zt::TheTransport().Close();
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(Sent().empty());
}

TEST_P(RegisterAccess, FailedSendReturnsZero) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->fail_sends = true;
  }
  int32_t value = 5;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_EQ(ZT3_Write(0x40000000, 1), 0);
  int32_t pairs[2] = {0x40000010, 1};
  EXPECT_EQ(ZT3_GenW(1, pairs), 0);
}

std::atomic<int> g_pumps{0};

TEST_P(RegisterAccess, FirstAndEveryTenthWaitingCommandPumps) {
  ZyTarn301_SYS_SetPumpHook([] { ++g_pumps; });
  const uint64_t start = zt::TheTransport().command_counter();
  const int before_first = int((10 - start % 10) % 10);  // commands until the next pump
  int32_t value;
  for (int i = 0; i < before_first; ++i) ZT3_Read(0x40000000, &value);
  g_pumps = 0;
  for (int i = 0; i < 25; ++i) ZT3_Read(0x40000000, &value);
  ZT3_Write(0x40000000, 0);  // sent without waiting: not counted
  ZyTarn301_SYS_SetPumpHook(nullptr);
  EXPECT_EQ(g_pumps.load(), 3);  // commands 1, 11 and 21
}

TEST_P(RegisterAccess, ConcurrentCallersEachGetTheirOwnReply) {
  for (uint32_t t = 0; t < 4; ++t) tester_.registers[0x41000100 + 4 * t] = 0xA0000000u + t;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        int32_t v = 0;
        if (!ZT3_Read(0x41000100 + 4 * t, &v)) ++failed;
        else if (uint32_t(v) != 0xA0000000u + t) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
}

// Commands of two threads wait side by side. The tester takes its time
// over the first one's reply, and the link loses the reply of the fence
// behind that command while the second thread's command is already out:
// the second call, whose replies all came, gets its value, and the first
// returns its own value or fails.
TEST_P(RegisterAccess, ALostFenceReplyCostsNoOtherThreadsCallThatWaitsMeanwhile) {
  ExpectReplies(false);
  zt::TheTransport().SetReplyWaitForTesting(200ms);
  constexpr uint32_t kFirst = 0x41000400, kSecond = 0x41000404;
  tester_.registers[kFirst] = 0x1111;
  tester_.registers[kSecond] = 0x2222;
  std::atomic<int> stage{0};  // 1: the first command is out; 2: the fence behind it too
  shared_->SetResponder([this, &stage](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    if (reply.empty()) return {};
    if (sent[14] == 0 && testsupport::Be32(sent, 16) == (kFirst | 0x80000000u)) {
      stage = 1;
      return {{std::move(reply), 30ms, true}};
    }
    if (stage == 1 && testsupport::IsFence(sent)) {
      stage = 2;
      return {};
    }
    return {{std::move(reply), 0us, true}};
  });
  int32_t first = 0, second = 0;
  std::thread other([&] {
    while (stage < 2) std::this_thread::yield();
    EXPECT_EQ(ZT3_Read(kSecond, &second), 1) << "its replies all came";
  });
  const int first_result = ZT3_Read(kFirst, &first);
  other.join();
  EXPECT_EQ(uint32_t(second), 0x2222u);
  if (first_result == 1) EXPECT_EQ(uint32_t(first), 0x1111u);
  else EXPECT_EQ(first, 0);
}

TEST_P(RegisterAccess, OtherFramesBeforeTheReplyGoToTheReceivePath) {
  tester_.registers[0x41000200] = 0x1234;
  shared_->SetResponder([this](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    Bytes other = reply;
    other[19] ^= 0x04;  // the reply to another command
    Bytes notice = reply;
    notice[13] = 0x05;  // not a reply at all
    notice[14] = 0x80;
    return {{other, 0us}, {notice, 0us}, {reply, 100us}};
  });
  int32_t value = 0;
  EXPECT_EQ(ZT3_Read(0x41000200, &value), 1);
  EXPECT_EQ(value, 0x1234);
  ASSERT_TRUE(WaitForChecks(2));
  EXPECT_EQ(Checks()[0], ReplyCheck::Unmatched);
  EXPECT_EQ(Checks()[1], ReplyCheck::Unmatched);
}

// A reply that comes as the wait ends is looked at once: it completes the
// command, or its command fails with it (the fence behind came too late), or
// it reaches the receive path as unmatched; never two of these.
TEST_P(RegisterAccess, ReplyAtTheDeadlineIsTakenOrPassedOnOnce) {
  constexpr auto kWait = 2ms;
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  tester_.registers[0x41000300] = 0x77;
  AnswerWith([](Bytes b) { return b; }, kWait);
  int failed = 0;
  for (int i = 0; i < 20; ++i) {
    int32_t value = -1;
    if (ZT3_Read(0x41000300, &value)) {
      EXPECT_EQ(value, 0x77);
    } else {
      EXPECT_EQ(value, -1);
      ++failed;
    }
  }
  auto unmatched = [this] {
    auto checks = Checks();
    return int(std::count(checks.begin(), checks.end(), ReplyCheck::Unmatched));
  };
  // Every reply reaches the receive path when no command reads its own.
  const size_t offered = GetParam() ? 0 : 20;
  for (int i = 0; i < 200 && Checks().size() < offered; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(3 * kWait);  // any reply still on its way
  EXPECT_LE(unmatched(), failed);
  if (!GetParam()) {
    const auto checks = Checks();
    EXPECT_EQ(checks.size(), offered);
    EXPECT_EQ(20 - int(std::count(checks.begin(), checks.end(), ReplyCheck::Accepted)), unmatched());
  }
}

// The tester answers within the wait, but what lies around its reply is
// late: the command's send takes long (the system held the sender up), or
// the fence behind it is answered past the wait (the tester took that fence
// late). The reply came within the command's wait, so the call takes it.
TEST_P(RegisterAccess, AReplyWithinItsWaitCountsThoughItsSendOrItsFencesReplyIsLate) {
  constexpr auto kWait = 10ms;
  zt::TheTransport().SetReplyWaitForTesting(kWait);
  constexpr uint32_t kRegister = 0x41000500;
  struct Case {
    const char* name;
    std::chrono::milliseconds send_takes;   // the command's send
    std::chrono::milliseconds reply_after;  // its reply, after that send
    std::chrono::milliseconds fence_after;  // the reply to the fence behind it, after that fence's send
  };
  for (const Case c : {Case{"its send takes 6 ms", 6ms, 6ms, 6ms},
                       Case{"its fence is answered 4 ms past the wait", 0ms, 2ms, kWait + 4ms}}) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<int>(0);  // 1: the read went out; 2: the fence behind it too
    shared_->SetResponder([this, state, c](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      if (*state == 0 && sent[14] == 0 && testsupport::Be32(sent, 16) == (kRegister | 0x80000000u)) {
        *state = 1;
        std::this_thread::sleep_for(c.send_takes);
        return {{std::move(reply), std::chrono::microseconds(c.reply_after)}};
      }
      if (*state == 1 && testsupport::IsFence(sent)) {
        *state = 2;
        return {{std::move(reply), std::chrono::microseconds(c.fence_after), true}};
      }
      return {{std::move(reply), 0us, true}};
    });
    tester_.registers[kRegister] = 0x5150;
    int32_t value = -1;
    EXPECT_EQ(ZT3_Read(kRegister, &value), 1);
    EXPECT_EQ(value, 0x5150);
    EXPECT_EQ(*state, 2);
  }
}

TEST_P(RegisterAccess, AbandonedWaitEndsAtOnce) {
  tester_.mute = true;  // the wait would last its whole 500 ms
  std::thread terminate([] {
    std::this_thread::sleep_for(20ms);
    zt::TheTransport().ResetReplyWait();
  });
  const auto start = std::chrono::steady_clock::now();
  int32_t value = 5;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(value, 5);
  terminate.join();
}

TEST_P(RegisterAccess, AnAbandonAlsoEndsTheWaitThatBeginsRightAfterIt) {
  tester_.mute = true;
  zt::TheTransport().ResetReplyWait();  // termination, before the command began
  const auto start = std::chrono::steady_clock::now();
  int32_t value = 5;
  EXPECT_EQ(ZT3_Read(0x40000000, &value), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 400ms);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(Sent().size(), 1u) << "the command still goes out";
}

// A tester answers in order: when it stalls, the reply it holds back holds
// back every later one, and all of them come when the stall ends. However
// long the stall (below the silence that counts as a lost tester), and
// whether its replies come while later reads wait or while none does, a read
// returns its own value or fails: never an earlier read's. A reply that the
// link holds back alone while later commands are answered at once is no
// tester's doing, but the library meets it too: it costs the read it
// belonged to and at most the one it comes during.
struct LateReplyCase {
  const char* name;
  std::chrono::milliseconds hold;   // of the first reply that the case picks
  bool stall;                       // every later reply waits behind it
  std::chrono::milliseconds pause;  // before the next reads: the late reply comes meanwhile
};
constexpr LateReplyCase kLateReplyCases[] = {
    {"a stall of 150 ms, while reads follow", 150ms, true, 0ms},
    {"a stall of 0.9 s, while reads follow", 900ms, true, 0ms},
    {"a stall of 2.5 s, while reads follow", 2500ms, true, 0ms},
    {"a stall of 150 ms, while no command waits", 150ms, true, 250ms},
    {"one reply held back alone, while no command waits", 150ms, false, 250ms},
};
// The link holds one reply back alone while reads follow: register reads
// only, as the receive path decodes every counter reply it gets.
constexpr LateReplyCase kReorderedReplyCases[] = {
    {"one reply held back alone by 40 ms, while reads follow", 40ms, false, 0ms},
    {"one reply held back alone by 0.5 s, while reads follow", 500ms, false, 0ms},
};

constexpr auto kBetweenHeldReplies = 2ms;

// Answers as the tester does, with the reply to the first command that
// `late` picks held back by `c.hold`, and with every later one behind it
// when the case is a stall. The hold is well past the 10 ms wait, even for a
// waiter that a loaded machine wakes late.
struct HeldReplies {
  testsupport::FakePacketIo::Responder responder;
  // When the last held reply is due (the steady clock's epoch before any).
  std::function<std::chrono::steady_clock::time_point()> all_sent;
};
HeldReplies HoldingBack(testsupport::FakeTester& tester, const LateReplyCase& c, std::function<bool(const Bytes&)> late) {
  struct Held {
    std::mutex mutex;
    bool done = false;
    std::chrono::steady_clock::time_point until{};
    int behind = 0;  // replies held back behind the first
  };
  auto held = std::make_shared<Held>();
  auto all_sent = [held] {
    std::lock_guard lock(held->mutex);
    return held->until + held->behind * kBetweenHeldReplies;
  };
  auto responder = [&tester, c, late, held](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester.Answer(sent);
    if (reply.empty()) return {};
    std::lock_guard lock(held->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!held->done && late(sent)) {
      held->done = true;
      held->until = now + c.hold;
      return {{std::move(reply), c.hold, c.stall}};
    }
    if (!c.stall || held->until <= now) return {{std::move(reply), 0us, c.stall}};
    // The held replies leave one by one once the stall ends, each a little
    // after the one before, as a host sees a burst it cannot read at once.
    const auto due = held->until + ++held->behind * kBetweenHeldReplies;
    return {{std::move(reply), std::chrono::ceil<std::chrono::microseconds>(due - now), true}};
  };
  return {responder, all_sent};
}

// Reads back changing values until well after the late replies have come.
// Only a read whose reply is late may fail; once the tester answers again, a
// reply that was lost costs the next reads little. A write that a tester
// taken as silent is not sent says so (`set` false): a read gives the last
// value whose write went.
struct ReadBackCount {
  int wrong = 0;
  int right_after = 0, failed_after = 0;  // once the late replies have come
};
ReadBackCount ReadBackChangingValues(const std::function<bool(uint32_t)>& set, const std::function<bool(uint32_t*)>& get,
                                     const std::function<std::chrono::steady_clock::time_point()>& late_replies_sent) {
  ReadBackCount count;
  std::optional<std::chrono::steady_clock::time_point> after;
  std::optional<uint32_t> held;  // by the tester
  for (uint32_t value = 2;; ++value) {
    const auto now = std::chrono::steady_clock::now();
    if (!after && now >= late_replies_sent() + 100ms) after = now;
    if (after && now >= *after + 300ms) break;
    if (set(value)) held = value;
    uint32_t got = 0;
    const bool read = get(&got);
    if (read && held && got != *held) ++count.wrong;
    if (after) ++(read ? count.right_after : count.failed_after);
  }
  return count;
}

void ExpectNothingOwed() {
  for (int i = 0; i < 200 && zt::TheTransport().owed_replies() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(zt::TheTransport().owed_replies(), 0u);
}

TEST_P(RegisterAccess, ALateReplyNeverAnswersALaterRead) {
  ExpectReplies(false);  // the library's own 10 ms wait: the held-back read gives up
  constexpr uint32_t kRegister = 0x400000F0;
  std::vector<LateReplyCase> cases(std::begin(kLateReplyCases), std::end(kLateReplyCases));
  cases.insert(cases.end(), std::begin(kReorderedReplyCases), std::end(kReorderedReplyCases));
  for (const LateReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeldReplies held = HoldingBack(tester_, c, [](const Bytes& cmd) {
      return cmd[14] == 0 && testsupport::Be32(cmd, 16) == (kRegister | 0x80000000u);
    });
    shared_->SetResponder(held.responder);
    ASSERT_EQ(ZT3_Write(kRegister, 1), 1);
    int32_t value = -1;
    EXPECT_EQ(ZT3_Read(kRegister, &value), 0) << "its reply comes late";
    EXPECT_EQ(value, -1);
    std::this_thread::sleep_for(c.pause);
    const ReadBackCount count = ReadBackChangingValues(
        [](uint32_t v) { return ZT3_Write(kRegister, v) == 1; },
        [](uint32_t* v) {
          int32_t got = 0;
          if (!ZT3_Read(kRegister, &got)) return false;
          *v = uint32_t(got);
          return true;
        },
        held.all_sent);
    EXPECT_EQ(count.wrong, 0) << count.right_after << " right and " << count.failed_after << " failed at the end";
    EXPECT_GT(count.right_after, count.failed_after);
    // Nothing stays owed to hold the next case back.
    ExpectNothingOwed();
  }
}

// Three threads read back to back while the link carries nothing for 2 s:
// the tester answers nothing, or the library's own end of the cable is
// down (sends and reads fail). Long enough for the failing reads to cost
// far more commands than are kept. Once the link carries again, every
// thread reads its own value within a few waits, without a Connect; while
// it is silent, the tester is sent a bounded number of frames.
TEST_P(RegisterAccess, ThreadsAreBackInStepOnceTheTesterAnswersAgainHoweverManyCommandsTheSilenceCost) {
  ExpectReplies(false);
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    bool own_end_down;  // else the tester (or its end of the cable) is silent
  };
  for (const Case c : {Case{"the tester, or its end of the cable, silent for 2 s", false}, Case{"the library's end down for 2 s", true}}) {
    SCOPED_TRACE(c.name);
    constexpr uint32_t kBase = 0x41000700;
    for (uint32_t t = 0; t < 3; ++t) tester_.registers[kBase + 4 * t] = 0x7000 + t;
    auto silent = std::make_shared<std::atomic<bool>>(false);
    auto sent_in_silence = std::make_shared<std::atomic<size_t>>(0);  // frames that reached the link
    shared_->SetResponder([this, silent, sent_in_silence](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      if (*silent) {
        ++*sent_in_silence;
        return {};
      }
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      return {{std::move(reply), 0us, true}};
    });
    const auto silence_from = Clock::now() + 100ms, silence_until = silence_from + 2000ms;
    const auto end = silence_until + 1000ms;
    std::atomic<int> wrong{0};
    std::vector<std::optional<Clock::duration>> first_right(3);
    std::vector<int> right_late(3), failed_late(3);  // from 300 ms after the silence
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        while (Clock::now() < end) {
          int32_t v = 0;
          const bool read = ZT3_Read(kBase + 4 * t, &v) == 1;
          const auto now = Clock::now();
          if (read && uint32_t(v) != 0x7000 + t) ++wrong;
          if (read && now >= silence_until && !first_right[t]) first_right[t] = now - silence_until;
          if (now >= silence_until + 300ms) ++(read ? right_late[t] : failed_late[t]);
        }
      });
    std::this_thread::sleep_until(silence_from);
    *silent = true;
    if (c.own_end_down) {
      std::lock_guard lock(shared_->mutex);
      shared_->fail_sends = shared_->fail_receive = true;
    }
    std::this_thread::sleep_until(silence_until);
    {
      std::lock_guard lock(shared_->mutex);
      shared_->fail_sends = shared_->fail_receive = false;
    }
    const size_t silent_frames = *sent_in_silence;
    *silent = false;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (uint32_t t = 0; t < 3; ++t) {
      SCOPED_TRACE(t);
      ASSERT_TRUE(first_right[t].has_value()) << "no read succeeded within 1 s of the tester answering again";
      EXPECT_LT(*first_right[t], 500ms) << "first good read "
                                        << std::chrono::duration<double, std::milli>(*first_right[t]).count() << " ms after";
      EXPECT_GT(right_late[t], 10 * failed_late[t]) << right_late[t] << " right, " << failed_late[t] << " failed";
    }
    if (!c.own_end_down) {
      EXPECT_LT(silent_frames, 100u) << "frames sent to a tester that answers nothing";
    }
    ExpectNothingOwed();
  }
}

// A tester that holds every reply for 2.5 s and then sends them in order,
// one every 2 ms, while three threads read back to back: what the library
// sent into the stall is small, so reads work again soon after its end.

// How long after `since` the first read that worked came, of reads noted
// with the time each ended.
std::optional<std::chrono::steady_clock::duration> FirstGoodReadAfter(
    const std::vector<std::pair<std::chrono::steady_clock::time_point, bool>>& reads,
    std::chrono::steady_clock::time_point since) {
  for (auto [at, read] : reads)
    if (read && at >= since) return at - since;
  return std::nullopt;
}

TEST_P(RegisterAccess, AfterAStallThatEndsWithItsBacklogInOrderReadsWorkAgainSoon) {
  ExpectReplies(false);
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kBase = 0x41000780;
  for (uint32_t t = 0; t < 3; ++t) tester_.registers[kBase + 4 * t] = 0x7800 + t;
  const LateReplyCase stall{"a stall of 2.5 s", 2500ms, true, 0ms};
  auto from = std::make_shared<std::atomic<Clock::rep>>(0);
  HeldReplies held = HoldingBack(tester_, stall, [from](const Bytes&) {
    from->store(Clock::now().time_since_epoch().count());
    return true;
  });
  const size_t sent_before = shared_->SentWithFences().size();
  std::this_thread::sleep_for(20ms);
  shared_->SetResponder(held.responder);
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::vector<std::pair<Clock::time_point, bool>>> reads(3);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      while (!stop) {
        int32_t v = 0;
        const bool read = ZT3_Read(kBase + 4 * t, &v) == 1;
        if (read && uint32_t(v) != 0x7800 + t) ++wrong;
        reads[t].emplace_back(Clock::now(), read);
      }
    });
  while (from->load() == 0) std::this_thread::sleep_for(1ms);
  const Clock::time_point stall_from{Clock::duration(from->load())};
  const Clock::time_point stall_until = stall_from + stall.hold;
  std::this_thread::sleep_until(stall_until);
  // Every frame sent before the stall's end waits in its backlog.
  const size_t sent_in_stall = shared_->SentWithFences().size() - sent_before;
  std::this_thread::sleep_until(stall_until + 600ms);
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  for (uint32_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const std::optional<Clock::duration> first = FirstGoodReadAfter(reads[t], stall_until);
    ASSERT_TRUE(first.has_value()) << "no read worked within 0.6 s of the stall's end";
    EXPECT_LT(*first, 300ms) << "first good read " << std::chrono::duration<double, std::milli>(*first).count()
                             << " ms after the stall";
  }
  // Its replies come one every 2 ms, ahead of any later read's.
  EXPECT_LT(sent_in_stall, 60u) << "frames sent into the stall";
  ExpectNothingOwed();
}

// A tester that stalls, keeping every command it gets, and then works them
// off in order, one reply every 2 ms, while eight threads read, write and
// wait, and half their calls are writes nobody waits for; or while one
// thread does so and seven write back to back, nobody waiting, so that
// hundreds of their replies are on their way when the stall begins. What goes into the
// stall is bounded whatever the callers send, so the backlog it leaves is
// small and reads work again soon after its end. A write that did not go
// says so: the tester gets, in order, exactly the writes whose calls
// succeeded.
TEST_P(RegisterAccess, WritesNobodyWaitsForAddLittleToAStalledTestersBacklog) {
  ExpectReplies(false);
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kThreads = 8;
  constexpr uint32_t kBase = 0x41000800;           // read back by each thread
  constexpr uint32_t kUnawaitedBase = 0x41000880;  // written and never waited for
  constexpr uint32_t kAwaitedBase = 0x41000900;    // written and waited for
  struct Case {
    std::chrono::milliseconds hold;
    bool writers;  // threads 1 to 7 only write, nobody waiting
  };
  for (const Case c : {Case{2000ms, false}, Case{4000ms, false}, Case{2000ms, true}}) {
    const auto hold = c.hold;
    SCOPED_TRACE(std::to_string(hold.count()) + " ms stall" + (c.writers ? ", seven threads only writing" : ""));
    for (uint32_t t = 0; t < kThreads; ++t) tester_.registers[kBase + 4 * t] = 0x7900 + t;
    const LateReplyCase stall{"a stall", hold, true, 0ms};
    auto stalled = std::make_shared<std::atomic<bool>>(false);
    auto from = std::make_shared<std::atomic<Clock::rep>>(0);
    // Frames the tester got, and how many of them came before the stall.
    auto received = std::make_shared<std::atomic<size_t>>(0);
    auto before_stall = std::make_shared<std::atomic<size_t>>(0);
    HeldReplies held = HoldingBack(tester_, stall, [stalled, from, received, before_stall](const Bytes&) {
      if (!*stalled) return false;
      before_stall->store(received->load() - 1);
      from->store(Clock::now().time_since_epoch().count());
      return true;
    });
    auto fences = std::make_shared<std::atomic<size_t>>(0);
    shared_->SetResponder([received, fences, from, respond = held.responder](const Bytes& sent) {
      ++*received;
      if (from->load() != 0 && testsupport::IsFence(sent)) ++*fences;
      return respond(sent);
    });
    const size_t commands_at_start = shared_->Sent().size();
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<std::pair<Clock::time_point, bool>>> reads(kThreads);
    std::vector<std::vector<uint32_t>> unawaited_taken(kThreads);  // values whose call said it went
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (uint32_t n = 1; !stop && c.writers && t > 0; ++n)
          if (ZT3_Write(kUnawaitedBase + 4 * t, n) == 1) unawaited_taken[t].push_back(n);
        for (uint32_t n = 1; !stop; ++n) {
          int32_t v = 0;
          const bool read = ZT3_Read(kBase + 4 * t, &v) == 1;
          if (read && uint32_t(v) != 0x7900 + t) ++wrong;
          reads[t].emplace_back(Clock::now(), read);
          if (ZT3_Write(kUnawaitedBase + 4 * t, 2 * n) == 1) unawaited_taken[t].push_back(2 * n);
          int32_t pair[2] = {int32_t(kAwaitedBase + 4 * t), int32_t(n)};
          ZT3_GenW(1, pair);
          if (ZT3_Write(kUnawaitedBase + 4 * t, 2 * n + 1) == 1) unawaited_taken[t].push_back(2 * n + 1);
        }
      });
    std::this_thread::sleep_for(100ms);
    *stalled = true;
    while (from->load() == 0) std::this_thread::sleep_for(1ms);
    const Clock::time_point stall_from{Clock::duration(from->load())};
    const Clock::time_point stall_until = stall_from + stall.hold;
    std::this_thread::sleep_until(stall_until);
    // Every frame sent before the stall's end waits in its backlog.
    const size_t sent_in_stall = received->load() - before_stall->load();
    const size_t fences_in_stall = fences->load();
    std::this_thread::sleep_until(stall_until + 800ms);
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    const std::vector<Bytes> all = shared_->Sent();
    const std::vector<Bytes> commands(all.begin() + std::ptrdiff_t(commands_at_start), all.end());
    for (uint32_t t = 0; t < kThreads; ++t) {
      SCOPED_TRACE(t);
      EXPECT_EQ(testsupport::WritesTo(commands, kUnawaitedBase + 4 * t), unawaited_taken[t])
          << "the writes that went, in order, are those whose calls said so";
      if (c.writers && t > 0) continue;
      const std::optional<Clock::duration> first = FirstGoodReadAfter(reads[t], stall_until);
      EXPECT_TRUE(first.has_value()) << "no read worked within 0.8 s of the stall's end";
      if (first) {
        std::printf("  thread %u: first good read %.1f ms after the stall\n", t, std::chrono::duration<double, std::milli>(*first).count());
        EXPECT_LT(*first, 500ms) << "first good read " << std::chrono::duration<double, std::milli>(*first).count()
                                 << " ms after the stall";
      }
    }
    // Its replies come one every 2 ms, ahead of any later read's. Into the
    // stall go the frames past the last one it answered, and the fences that
    // ask whether it answers again: 5 in its first 0.3 s, then 4 a second.
    const size_t seconds = size_t(std::chrono::duration_cast<std::chrono::seconds>(hold).count());
    EXPECT_LE(sent_in_stall, zt::Transport::kMostUnanswered + 5 + 4 * seconds + 4) << "frames sent into the stall";
    std::printf("%lld ms stall: %zu frames sent into it (%zu fences)\n", (long long)hold.count(), sent_in_stall, fences_in_stall);
    ExpectNothingOwed();
    shared_->SetResponder(tester_.Responder());
  }
}

// A tester that works at its own pace (0.1 ms a command, in order) while
// four threads write to it as fast as they can, nobody waiting: what it has
// yet to answer stays within the bound, and reads made meanwhile, which
// need room for a fence or two as well, take their turn among the writes
// instead of being passed by them for ever. Every read succeeds, with its
// own value.
TEST_P(RegisterAccess, ReadsTakeTheirTurnAmongWritesThatFillWhatASlowTesterOwes) {
  using Clock = std::chrono::steady_clock;
  constexpr uint32_t kOwn = 0x41000980;
  constexpr uint32_t kFlood = 0x41000990;
  tester_.registers[kOwn] = 0x9800;
  struct Pace {
    std::mutex mutex;
    Clock::time_point free{};
  };
  auto pace = std::make_shared<Pace>();
  shared_->SetResponder([this, pace](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    if (reply.empty()) return {};
    std::lock_guard lock(pace->mutex);
    const auto now = Clock::now();
    pace->free = std::max(pace->free, now) + 100us;
    return {{std::move(reply), std::chrono::ceil<std::chrono::microseconds>(pace->free - now), true}};
  });
  std::atomic<bool> stop{false};
  std::atomic<size_t> most_owed{0};
  std::atomic<uint64_t> writes{0};
  std::vector<std::thread> flood;
  for (uint32_t t = 0; t < 4; ++t)
    flood.emplace_back([&, t] {
      for (uint32_t value = 0; !stop; ++value) writes += ZT3_Write(kFlood + 4 * t, value) == 1;
    });
  std::thread watch([&] {
    while (!stop) {
      most_owed = std::max(most_owed.load(), zt::TheTransport().owed_replies());
      std::this_thread::sleep_for(200us);
    }
  });
  int reads = 0, failed = 0, wrong = 0;
  for (const auto end = Clock::now() + 500ms; Clock::now() < end; ++reads) {
    int32_t value = 0;
    if (ZT3_Read(kOwn, &value) != 1) {
      ++failed;
    } else if (uint32_t(value) != 0x9800) {
      ++wrong;
    }
  }
  stop = true;
  for (auto& t : flood) t.join();
  watch.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(failed, 0) << "of " << reads << " reads, beside " << writes.load() << " writes";
  EXPECT_GT(writes.load(), 0u);
  EXPECT_LE(most_owed.load(), zt::Transport::kMostUnanswered) << "owed to the tester at once";
  shared_->SetResponder(tester_.Responder());
  ExpectNothingOwed();
}

// A pair read's reply echoes the addresses it read: a late reply to another
// list is never its reply, in a stall or held back alone.
TEST_P(RegisterAccess, APairReadIsNeverAnsweredWithAnotherListsValues) {
  ExpectReplies(false);
  constexpr uint32_t kA = 0x41000400, kB = 0x41000404, kC = 0x41000408;
  tester_.registers[kA] = 0xAAAA;
  tester_.registers[kB] = 0xBBBB;
  tester_.registers[kC] = 0xCCCC;
  for (const LateReplyCase& c : {LateReplyCase{"a stall of 0.7 s", 700ms, true, 0ms},
                                 LateReplyCase{"one reply held back alone by 0.7 s", 700ms, false, 0ms}}) {
    SCOPED_TRACE(c.name);
    shared_->SetResponder(HoldingBack(tester_, c, [](const Bytes& cmd) {
      return cmd[14] == 0 && cmd[15] == 2 && testsupport::Be32(cmd, 24) == (kB | 0x80000000u);
    }).responder);
    int32_t ab[2] = {int32_t(kA), int32_t(kB)};
    EXPECT_EQ(ZT3_GenR(2, ab), 0) << "its reply comes 0.7 s late";
    int right = 0, wrong = 0, failed = 0;
    const auto end = std::chrono::steady_clock::now() + c.hold + 300ms;
    while (std::chrono::steady_clock::now() < end) {
      int32_t ac[2] = {int32_t(kA), int32_t(kC)};
      if (!ZT3_GenR(2, ac)) ++failed;
      else if (ac[0] == 0xAAAA && ac[1] == 0xCCCC) ++right;
      else ++wrong;
    }
    EXPECT_EQ(wrong, 0) << right << " right, " << failed << " failed";
    EXPECT_GT(right, 0);
    ExpectNothingOwed();
  }
}

// A tester that held its replies while the host closed the connection and
// opened a new one sends the old replies first: none answers a command of
// the new connection, including commands sent while the old one ended.
TEST_P(RegisterAccess, AnEarlierConnectionsRepliesNeverAnswerTheNewOne) {
  ExpectReplies(false);
  constexpr uint32_t kRegister = 0x400000EC;
  for (auto hold : {120ms, 400ms}) {
    SCOPED_TRACE(std::to_string(hold.count()) + " ms");
    const auto until = std::chrono::steady_clock::now() + hold;
    shared_->SetResponder([this, until](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      const auto now = std::chrono::steady_clock::now();
      // A stall: every reply, old or new, in order once it ends.
      return {{std::move(reply), now < until ? std::chrono::ceil<std::chrono::microseconds>(until - now) : 0us, true}};
    });
    for (uint32_t v = 1; v <= 5; ++v) {
      ASSERT_EQ(ZT3_Write(kRegister, v), 1);
      int32_t got = -1;
      EXPECT_EQ(ZT3_Read(kRegister, &got), 0);
    }
    // Termination: waits called off, a last command or two sent meanwhile.
    auto& t = zt::TheTransport();
    t.ResetReplyWait();
    ZT3_Write(kRegister, 6);
    int32_t got = -1;
    EXPECT_EQ(ZT3_Read(kRegister, &got), 0);
    t.Close();
    t.Open(std::make_unique<testsupport::FakePacketIo>(shared_));
    const ReadBackCount count = ReadBackChangingValues(
        [](uint32_t v) { return ZT3_Write(kRegister, 100 + v) == 1; },
        [](uint32_t* v) {
          int32_t value = 0;
          if (!ZT3_Read(kRegister, &value)) return false;
          *v = uint32_t(value) - 100;
          return true;
        },
        [until] { return until; });
    EXPECT_EQ(count.wrong, 0) << count.right_after << " right and " << count.failed_after << " failed at the end";
    EXPECT_GT(count.right_after, count.failed_after);
    ExpectNothingOwed();
  }
}

// A reply that never comes costs the next read of its register about one
// round trip, not a hold: the tester answers in order, so the answer to any
// later command shows the reply lost.
TEST_P(RegisterAccess, AReplyThatNeverComesCostsTheNextReadLittle) {
  ExpectReplies(false);
  constexpr uint32_t kRegister = 0x400000F4;
  tester_.registers[kRegister] = 0x5A;
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  shared_->SetResponder([this, dropped](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    if (reply.empty() || (testsupport::Be32(sent, 16) == (kRegister | 0x80000000u) && !dropped->exchange(true)))
      return {};
    return {{std::move(reply), 0us}};
  });
  int32_t value = -1;
  EXPECT_EQ(ZT3_Read(kRegister, &value), 0);
  // Other commands go on meanwhile.
  int32_t other = 0;
  EXPECT_EQ(ZT3_Read(0x40000000, &other), 1);
  const size_t sent_before = Sent().size();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ZT3_Read(kRegister, &value), 1);
  const auto held = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(value, 0x5A);
  EXPECT_LT(held, 250ms) << "held back for the lost reply";
  EXPECT_LE(Sent().size(), sent_before + 2) << "at most one command goes before the read";
  EXPECT_EQ(zt::TheTransport().owed_replies(), 0u);
}

// A reply that the link delivers twice: the copy, 0 to 3 ms behind its
// original, reaches a later command of the same kind, count and first word
// while that one waits, or comes while none waits. It never answers that
// command, whose own reply then comes too, and reads do not fall one behind.
TEST_P(RegisterAccess, ADuplicatedReplyNeverAnswersALaterCommand) {
  ExpectReplies(false);
  constexpr uint32_t kRegister = 0x400000E8;
  struct Case {
    const char* name;
    int every;                       // every n-th reply comes twice
    std::chrono::milliseconds apart;  // between the write/read pairs
    int pairs;
  };
  for (const Case c : {Case{"back to back", 3, 0ms, 400}, Case{"15 ms apart", 1, 15ms, 20}}) {
    SCOPED_TRACE(c.name);
    auto replies = std::make_shared<std::atomic<int>>(0);
    shared_->SetResponder([this, replies, c](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      static constexpr std::chrono::microseconds kCopyAfter[] = {0us, 300us, 1000us, 3000us};
      const int n = replies->fetch_add(1);
      if (n % c.every != 0) return {{std::move(reply), 0us}};
      return {{reply, 0us}, {reply, kCopyAfter[(n / c.every) % 4]}};
    });
    int wrong = 0, right = 0;
    for (int i = 0; i < c.pairs; ++i) {
      const uint32_t v = uint32_t(i + 1) * 0x101u;
      ASSERT_EQ(ZT3_Write(kRegister, v), 1);
      int32_t got = -1;
      if (ZT3_Read(kRegister, &got)) ++(uint32_t(got) == v ? right : wrong);
      std::this_thread::sleep_for(c.apart);
    }
    EXPECT_EQ(wrong, 0) << right << " right";
    // A copy costs the read during which it comes, no more.
    EXPECT_GT(right, c.pairs / 2) << wrong << " wrong";
    std::this_thread::sleep_for(5ms);  // the last copies
  }

  // A write whose reply comes twice, and the same write again, that the
  // tester receives late: the copy never shows the second one done.
  auto writes = std::make_shared<std::atomic<int>>(0);
  auto copy = std::make_shared<Bytes>();  // the first write's reply, until the fence behind it goes out
  shared_->SetResponder([this, writes, copy](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    if (reply.empty()) return {};
    // The copy comes 1 ms after the replies to the first write's commands
    // (however late the fence behind it went out), and the second write's
    // reply after the copy.
    if (testsupport::Be32(sent, 16) != 0x400000E4u) {
      if (!copy->empty() && testsupport::IsFence(sent)) return {{std::move(reply), 0us}, {std::exchange(*copy, {}), 1ms}};
      return {{std::move(reply), 0us, *writes > 1}};
    }
    if (writes->fetch_add(1) == 0) {
      *copy = reply;
      return {{std::move(reply), 0us}};
    }
    return {{std::move(reply), 8ms, true}};
  });
  zt::TheTransport().SetReplyWaitForTesting(100ms);
  int32_t pairs[2] = {0x400000E4, 0x55};
  ASSERT_EQ(ZT3_GenW(1, pairs), 1);
  const auto start = std::chrono::steady_clock::now();
  if (ZT3_GenW(1, pairs) == 1) {
    EXPECT_GE(std::chrono::steady_clock::now() - start, 8ms) << "done before its reply came";
  }
}

// A command whose reply is lost while a command of the same kind, count and
// first word goes out unwaited meanwhile, from another thread, as a raw
// command frame, or from the library itself: the waiting command never takes
// that one's reply.
TEST_P(RegisterAccess, AWaitingCommandNeverTakesTheReplyOfOneSentMeanwhile) {
  ExpectReplies(false);
  constexpr uint32_t kA = 0x400000E0;
  tester_.registers[kA] = 0x0BAD;
  struct Case {
    const char* name;
    std::function<int32_t()> wait;  // the call whose reply is lost
    std::function<void()> other;    // sent while it waits
  };
  const Case cases[] = {
      {"ZT3_GenRW and another thread's ZT3_Write",
       [] {
         int32_t pairs[2] = {int32_t(kA), 0x11};
         const int32_t ok = ZT3_GenRW(1, pairs);
         if (ok) {
           EXPECT_EQ(pairs[1], 0x11) << "the echo of another command";
         }
         return ok;
       },
       [] { ZT3_Write(kA, 0x22); }},
      {"ZT3_Read and a command frame sent through ZyTarn301_TxSend",
       [] {
         int32_t v = -1;
         return ZT3_Read(kA, &v);
       },
       [] {
         zt::CommandBuffer frame;
         const uint32_t reg[] = {kA};
         const size_t length = zt::BuildReads(frame, reg);
         ZyTarn301_TxSend(0, frame.data(), int32_t(length));
       }},
      {"ZT3_GenW and another thread's ZT3_Write",
       [] {
         int32_t pairs[2] = {int32_t(kA), 0x33};
         return ZT3_GenW(1, pairs);
       },
       [] { ZT3_Write(kA, 0x44); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A long wait, so that the other command surely goes out during it.
    zt::TheTransport().SetReplyWaitForTesting(300ms);
    auto sent_first = std::make_shared<std::promise<void>>();
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    shared_->SetResponder([this, sent_first, dropped](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      if (testsupport::Be32(sent, 16) != kA && testsupport::Be32(sent, 16) != (kA | 0x80000000u))
        return {{std::move(reply), 0us, true}};
      if (!dropped->exchange(true)) {
        sent_first->set_value();
        return {};  // lost
      }
      return {{std::move(reply), 0us, true}};
    });
    std::thread other([&] {
      sent_first->get_future().wait();
      c.other();
    });
    EXPECT_EQ(c.wait(), 0) << "its own reply was lost";
    other.join();
    std::this_thread::sleep_for(5ms);
    ExpectReplies(false);
    AnswerWith([](Bytes b) { return b; });
  }
}

// The tester stalls for 2 s, in order, while other threads flood it with
// ZT3_Write, which would use up the 1,024 commands the library keeps within
// a tenth of it: the tester is sent no more than a few dozen frames. Then
// one reply is lost, and later every reply for 5 ms (some 40 frames at the
// flood's pace, 4 at least), fences among them. A host thread writes its own register
// with ZT3_GenW and reads it back throughout: no read returns another value,
// no write succeeds that the tester never answered, and once the losses are
// over the library is back in step. The stall outlasts every time bound the
// library keeps (a command waits for room and for its reply, a few reply
// waits at most) many times over; each phase after it takes a few
// milliseconds of the time it is given.
TEST_P(RegisterAccess, AStallWithAFloodAndLossesNeverGivesAWrongValueOrAFalseSuccess) {
  ExpectReplies(false);
  constexpr uint32_t kOwn = 0x400000EC;
  constexpr uint32_t kFlood = 0x41000600;
  using Clock = std::chrono::steady_clock;
  struct Link {
    std::mutex mutex;
    Clock::time_point stall_from, stall_until, lose_one_at, lose_run_at;
    int held = 0;
    bool lost_one = false;
    int run_lost = 0;
    std::set<uint32_t> answered;  // values of kOwn whose writes the tester answered
  };
  auto link = std::make_shared<Link>();
  const auto t0 = Clock::now() + 100ms;
  link->stall_from = t0;
  link->stall_until = t0 + 2000ms;
  link->lose_one_at = t0 + 2150ms;
  link->lose_run_at = t0 + 2300ms;
  const auto back_in_step_from = t0 + 2600ms, end = t0 + 2900ms;
  shared_->SetResponder([this, link](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    if (reply.empty()) return {};
    std::lock_guard lock(link->mutex);
    const auto now = Clock::now();
    if (now >= link->lose_one_at && !link->lost_one) {
      link->lost_one = true;
      return {};
    }
    // For 5 ms, and 4 replies at least however slowly a loaded host sends.
    if (now >= link->lose_run_at && (now < link->lose_run_at + 5ms || link->run_lost < 4)) {
      ++link->run_lost;
      return {};
    }
    if (sent[14] == 0 && testsupport::Be32(sent, 16) == kOwn) link->answered.insert(testsupport::Be32(sent, 20));
    if (now >= link->stall_from && now < link->stall_until) {
      // Held, in order, until the stall ends; then sent one after another.
      const auto due = link->stall_until + ++link->held * 5us;
      return {{std::move(reply), std::chrono::ceil<std::chrono::microseconds>(due - now), true}};
    }
    return {{std::move(reply), 0us, true}};
  });

  std::atomic<bool> stop{false};
  std::atomic<size_t> most_owed{0};
  std::vector<std::thread> flood;
  for (uint32_t thread = 0; thread < 2; ++thread)
    flood.emplace_back([&stop, thread] {
      for (uint32_t value = 0; !stop; ++value) {
        ZT3_Write(kFlood + 4 * thread, value);
        std::this_thread::sleep_for(100us);
      }
    });
  std::thread watch([&] {
    while (!stop) {
      const size_t owed = zt::TheTransport().owed_replies();
      if (owed > most_owed) most_owed = owed;
      std::this_thread::sleep_for(1ms);
    }
  });
  int wrong = 0, reads = 0, right_after = 0, failed_after = 0;
  std::vector<uint32_t> written;  // values whose ZT3_GenW returned success
  for (uint32_t value = 0x1000; Clock::now() < end; ++value) {
    int32_t pair[2] = {int32_t(kOwn), int32_t(value)};
    const bool wrote = ZT3_GenW(1, pair) == 1;
    if (wrote) written.push_back(value);
    int32_t got = -1;
    const bool read = ZT3_Read(kOwn, &got) == 1;
    if (read) {
      ++reads;
      // What the tester holds: this write, or, if it was lost, an earlier one.
      if (wrote ? uint32_t(got) != value : (uint32_t(got) > value || uint32_t(got) < 0x1000)) ++wrong;
    }
    if (Clock::now() >= back_in_step_from) ++((wrote && read) ? right_after : failed_after);
  }
  stop = true;
  for (auto& t : flood) t.join();
  watch.join();
  EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
  {
    std::lock_guard lock(link->mutex);
    for (uint32_t value : written) EXPECT_TRUE(link->answered.count(value)) << "a write of " << value << " that the tester never answered succeeded";
    EXPECT_GE(link->run_lost, 4) << "the losses in a row did not happen";
  }
  // What the flood sent into the stall, and the fences that asked whether
  // the tester answers again, some ten in 2 s.
  EXPECT_LE(most_owed.load(), zt::Transport::kMostUnanswered + 20) << "the flood into the stall";
  EXPECT_GT(right_after, failed_after) << "not back in step";
}

// Frames of a kind that no command has, too short to carry a first word:
// read only within their length, and they complete nothing.
TEST_P(RegisterAccess, ShortFramesOfUnknownKindsAreReadOnlyWithinTheirLength) {
  tester_.registers[0x41000500] = 0x5150;
  for (size_t length = 16; length < 20; ++length) {
    for (uint8_t kind : {uint8_t(4), uint8_t(0x7F), uint8_t(0xFF)}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, kind " + std::to_string(kind));
      // Exactly as long as it is, on the heap, so that a read past it shows.
      auto bytes = std::make_unique<uint8_t[]>(length);
      std::fill_n(bytes.get(), 6, 0xFF);
      std::copy_n(testsupport::FakeTester::kMac, 6, bytes.get() + 6);
      bytes[12] = 0xFF;
      bytes[13] = 0x04;
      bytes[14] = kind;
      bytes[15] = 1;
      for (size_t i = 16; i < length; ++i) bytes[i] = uint8_t(i);
      const zt::RxFrame frame{bytes.get(), length, 0, 0};
      EXPECT_EQ(zt::TheTransport().OfferReply(frame), ReplyCheck::Unmatched);
      EXPECT_EQ(zt::DispatchDeviceFrame(frame), 1);
      // Over the link, ahead of a read's reply, for whoever reads it.
      shared_->Inject(Bytes(bytes.get(), bytes.get() + length));
      int32_t value = 0;
      EXPECT_EQ(ZT3_Read(0x41000500, &value), 1);
      EXPECT_EQ(value, 0x5150);
    }
  }
}

// The fence's own registers (the hardware revision, the system id) read as
// any other, alone, in pairs, and in the very layout of a fence: no reply is
// taken for a fence's because of the registers it begins with.
TEST_P(RegisterAccess, TheFencesOwnRegistersReadLikeAnyOther) {
  constexpr uint32_t kRevision = 0x4000000C, kSystemId = 0x40000000;
  tester_.registers[kRevision] = 0x000000C3;
  // A read in a fence's layout: the revision, then the revision or the
  // system id, by the bits of a number.
  std::vector<int32_t> fence_like(zt::Transport::kFencePairs, int32_t(kRevision));
  for (size_t i = 1; i < fence_like.size(); ++i)
    if (i % 3 == 1) fence_like[i] = int32_t(kSystemId);
  struct Case {
    const char* name;
    std::function<bool()> read;  // true when the call succeeded with the tester's values
  };
  const Case cases[] = {
      {"ZT3_Read of the revision",
       [] {
         int32_t v = 0;
         return ZT3_Read(kRevision, &v) == 1 && v == 0xC3;
       }},
      {"ZT3_GenR of the revision and the system id",
       [] {
         int32_t a[2] = {int32_t(kRevision), int32_t(kSystemId)};
         return ZT3_GenR(2, a) == 1 && a[0] == 0xC3 && uint32_t(a[1]) == 0xDD300000u;
       }},
      {"ZyTarn3_GenR of the revision and the system id",
       [] {
         int32_t a[2] = {int32_t(kRevision), int32_t(kSystemId)};
         return ZyTarn3_GenR(2, a) == 1;
       }},
      {"ZT3_GenRW reading the revision",
       [] {
         int32_t p[4] = {int32_t(kRevision | 0x80000000u), 0, int32_t(kSystemId | 0x80000000u), 0};
         return ZT3_GenRW(2, p) == 1 && p[1] == 0xC3 && uint32_t(p[3]) == 0xDD300000u;
       }},
      {"ZT3_SeqR of the revision",
       [] {
         int32_t w = 0;
         return ZT3_SeqR(1, kRevision, &w) == 1 && uint32_t(w) == __builtin_bswap32(0xC3u);
       }},
      {"ZT3_GenR in the layout of a fence",
       [&fence_like] {
         std::vector<int32_t> a = fence_like;
         if (ZT3_GenR(uint32_t(a.size()), a.data()) != 1) return false;
         for (size_t i = 0; i < a.size(); ++i)
           if (uint32_t(a[i]) != (uint32_t(fence_like[i]) == kRevision ? 0xC3u : 0xDD300000u)) return false;
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int done = 0;
    for (int i = 0; i < 5; ++i) done += c.read() ? 1 : 0;
    EXPECT_EQ(done, 5);
  }
}

// One fence reply lost, or held back by the link while later replies pass:
// the read in flight fails, and the next read, back to back with it, is
// answered as if nothing had happened.
TEST_P(RegisterAccess, ALostOrHeldFenceReplyFailsOnlyTheReadInFlight) {
  constexpr uint32_t kRegister = 0x400000F8;
  zt::TheTransport().SetReplyWaitForTesting(50ms);
  struct Case {
    const char* name;
    bool lost;
    std::chrono::milliseconds hold;
  };
  for (const Case c : {Case{"lost", true, 0ms}, Case{"held 150 ms", false, 150ms}}) {
    SCOPED_TRACE(c.name);
    int next_failed = 0, wrong = 0;
    for (uint32_t t = 1; t <= 4; ++t) {
      // The fence that follows the next read of the register is the one hit.
      auto state = std::make_shared<int>(0);  // 1: the read went; 2: its fence was hit
      shared_->SetResponder([this, state, c](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
        Bytes reply = tester_.Answer(sent);
        if (reply.empty()) return {};
        if (*state == 0 && sent[14] == 0 && testsupport::Be32(sent, 16) == (kRegister | 0x80000000u)) *state = 1;
        else if (*state == 1 && testsupport::IsFence(sent)) {
          *state = 2;
          if (c.lost) return {};
          return {{std::move(reply), std::chrono::microseconds(c.hold)}};
        }
        return {{std::move(reply), 0us}};
      });
      tester_.registers[kRegister] = 0x100 + t;
      int32_t v = -1;
      EXPECT_EQ(ZT3_Read(kRegister, &v), 0) << "its fence's reply did not come";
      EXPECT_EQ(*state, 2);
      tester_.registers[kRegister] = 0x200 + t;
      v = -1;
      if (ZT3_Read(kRegister, &v) != 1) ++next_failed;
      else if (uint32_t(v) != 0x200 + t) ++wrong;
    }
    EXPECT_EQ(next_failed, 0) << "the read after the one in flight failed too";
    EXPECT_EQ(wrong, 0);
    AnswerWith([](Bytes b) { return b; });
    std::this_thread::sleep_for(c.hold + 20ms);  // the held replies come and go
  }
}

// The fence number a frame in the fences' layout carries: bit i is set when
// its pair i + 1 reads the system id instead of the revision.
std::optional<uint32_t> FenceNumber(const Bytes& f) {
  if (!testsupport::IsFence(f)) return std::nullopt;
  uint32_t number = 0;
  for (size_t i = 1; i < f[15]; ++i)
    if (testsupport::Be32(f, 16 + 8 * i) == 0xC0000000u) number |= 1u << (i - 1);
  return number;
}

// The link holds one fence's reply back until the library's fences come
// round to its number (or, should they not within far more fences than it
// has numbers in this layout today, as long as that), then releases it with a
// copy of the previous read's reply in front of it, both ahead of the reply
// to the read that the fence of that number follows. The held reply never
// answers the later fence, nor lets the copy pass for the read's own reply.
TEST_P(RegisterAccess, AHeldFenceReplyNeverAnswersALaterFenceOfItsNumber) {
  ExpectReplies(false);
  constexpr uint32_t kRegister = 0x400000FC;
  constexpr int kMostFences = 4200;
  struct Link {
    std::mutex mutex;
    std::optional<Bytes> pending_read;  // the last read's reply, sent with the next frame's
    Bytes previous_read;                // the read's reply before it
    std::optional<uint32_t> held_number;
    Bytes held;
    int fences_since = 0;
    bool released = false;
  };
  auto link = std::make_shared<Link>();
  shared_->SetResponder([this, link](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester_.Answer(sent);
    if (reply.empty()) return {};
    std::lock_guard lock(link->mutex);
    std::vector<testsupport::FakePacketIo::Answer> out;
    const bool read = sent[14] == 0 && testsupport::Be32(sent, 16) == (kRegister | 0x80000000u);
    const std::optional<uint32_t> number = FenceNumber(sent);
    if (number && link->pending_read && !link->held_number && !link->released) {
      // The fence behind a read: its reply is held.
      link->held_number = number;
      link->held = std::move(reply);
      out.push_back({*link->pending_read, 0us});
      link->previous_read = *std::exchange(link->pending_read, std::nullopt);
      return out;
    }
    if (number && link->held_number && !link->released &&
        (*number == *link->held_number || ++link->fences_since >= kMostFences) && link->pending_read) {
      // Its number has come round: the copy and the held reply first.
      link->released = true;
      out.push_back({link->previous_read, 0us});
      out.push_back({link->held, 0us});
    }
    if (link->pending_read) {
      out.push_back({*link->pending_read, 0us});
      link->previous_read = *std::exchange(link->pending_read, std::nullopt);
    }
    if (read) link->pending_read = std::move(reply);
    else out.push_back({std::move(reply), 0us});
    return out;
  });
  int wrong = 0, right_after = 0, failed_after = 0;
  for (uint32_t value = 1; value < 20000; ++value) {
    bool released;
    {
      std::lock_guard lock(link->mutex);
      released = link->released;
    }
    if (released && right_after + failed_after >= 50) break;
    ASSERT_EQ(ZT3_Write(kRegister, value), 1);
    int32_t got = -1;
    const bool ok = ZT3_Read(kRegister, &got) == 1;
    if (ok && uint32_t(got) != value) ++wrong;
    if (released) ++(ok ? right_after : failed_after);
  }
  std::lock_guard lock(link->mutex);
  EXPECT_TRUE(link->released);
  EXPECT_EQ(wrong, 0) << "a read returned the previous read's value";
  EXPECT_GT(right_after, failed_after) << "not back in step after the held reply";
}

INSTANTIATE_TEST_SUITE_P(ReplyReader, RegisterAccess, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CommandReads" : "ReceiveThreadReads"; });

// Counter reads as the poll makes them: the receive path decodes the reply
// into the counter tables before the read returns.
class CounterReadOverFakeLink : public testsupport::FakeLinkTest {
 protected:
  void SetUp() override {
    FakeLinkTest::SetUp();
    zt::TheTransport().Open(std::make_unique<testsupport::FakePacketIo>(shared_), zt::RouteReceivedFrame, {},
                            zt::ReplyOnlyCompletesItsCommand);
    zt::State().device_ready = true;
    zt::BuildReplyHandlerMap();
    zt::ClearDeviceTables();
  }
  void TearDown() override {
    zt::State().device_ready = false;
    zt::ClearDeviceTables();
    FakeLinkTest::TearDown();
  }
};

TEST_F(CounterReadOverFakeLink, ALateCounterReplyIsNeverTakenForALaterPoll) {
  ExpectReplies(false);
  static constexpr uint32_t kBlockA = 0x42000000;
  static constexpr uint32_t kReceivedFrames = kBlockA + 4 * 11;  // the 12th value lands at offset 88 of the totals
  auto set = [this](uint32_t v) {
    std::lock_guard lock(tester_.mutex);
    tester_.registers[kReceivedFrames] = v;
    return true;
  };
  auto poll = [](uint32_t* received) {
    if (!ZyTarn3_SeqR64(42, kBlockA)) return false;
    ZyTarn301_PortCounters_T totals{};
    if (!ZyTarn301_ReadCounterStatistics(0, &totals)) return false;
    uint64_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&totals) + 88, sizeof v);
    *received = uint32_t(v);
    return true;
  };
  for (const LateReplyCase& c : kLateReplyCases) {
    SCOPED_TRACE(c.name);
    HeldReplies held = HoldingBack(tester_, c, [](const Bytes& cmd) { return cmd[14] == 3; });
    shared_->SetResponder(held.responder);
    set(1);
    uint32_t received = 0;
    EXPECT_FALSE(poll(&received)) << "its reply comes late";
    std::this_thread::sleep_for(c.pause);
    const ReadBackCount count = ReadBackChangingValues(set, poll, held.all_sent);
    EXPECT_EQ(count.wrong, 0) << count.right_after << " right and " << count.failed_after << " failed at the end";
    EXPECT_GT(count.right_after, count.failed_after);
    ExpectNothingOwed();
  }
}

// The host reads the link status and its reply is lost; a link notification
// makes the receive thread ask for the link status itself, unwaited: the
// host's read never returns the library's own request's reply.
TEST_F(CounterReadOverFakeLink, ALinkReadNeverTakesTheLibrarysOwnLinkRequest) {
  ExpectReplies(false);
  constexpr uint32_t kLinkStatus = 0x400000D4;
  int wrong = 0;
  for (int i = 0; i < 10; ++i) {
    auto host_read = std::make_shared<std::atomic<bool>>(true);
    shared_->SetResponder([this, host_read](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
      Bytes reply = tester_.Answer(sent);
      if (reply.empty()) return {};
      if (sent[14] != 1 || testsupport::Be32(sent, 16) != kLinkStatus || !host_read->exchange(false))
        return {{std::move(reply), 0us, true}};
      // The host's read: its reply is lost, and the link changes.
      Bytes notice(60, 0);
      std::copy(reply.begin(), reply.begin() + 12, notice.begin());
      notice[12] = 0xFF;
      notice[13] = 0x06;
      notice[14] = 0x80;
      return {{std::move(notice), 0us, true}};
    });
    {
      std::lock_guard lock(tester_.mutex);
      tester_.registers[kLinkStatus] = 0x1919;
    }
    int32_t word = 0;
    if (ZT3_SeqR(1, kLinkStatus, &word)) ++wrong;
    std::this_thread::sleep_for(120ms);  // the library's own request may go again
  }
  EXPECT_EQ(wrong, 0) << "the host's read returned the library's request's link word";
}

TEST(DebugLog, CloseIsHarmlessAndLinesStayWhole) {
  EXPECT_EQ(ZyTarn301_SYS_CloseDebugLog(), 1);
  EXPECT_EQ(ZyTarn301_SYS_CloseDebugLog(), 1);
  EXPECT_EQ(ZyTarn301_SYS_OpenDebugLog(), 1);
  EXPECT_EQ(ZyTarn301_T3(), 1);
  EXPECT_EQ(ZyTarn301_T4(), 1);
  zt::DebugLine() << "to the null device " << 42;  // goes nowhere, breaks nothing

  std::wstringbuf capture;
  zt::debug_log.Attach(&capture);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) zt::DebugLine() << "thread " << t << " line " << i << " end";
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(ZyTarn301_SYS_CloseDebugLog(), 1);
  zt::DebugLine() << "after close";

  std::wistringstream lines(capture.str());
  std::wstring line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_TRUE(line.starts_with(L"thread ") && line.ends_with(L" end")) << count;
  }
  EXPECT_EQ(count, 800);
}

}  // namespace

// A tester that held its replies while one process (a load of the library)
// ended and another began sends the old replies to the new one: fences of
// the same numbers, with a read's reply between them. None answers the new
// load's read, however the two loads numbered their fences.
TEST(TransportLoads, AnEarlierLoadsHeldRepliesNeverAnswerANewLoadsRead) {
  constexpr uint32_t kRegister = 0x400000F4;
  testsupport::FakeTester tester;
  auto link = std::make_shared<testsupport::FakePacketIo::Shared>();
  const auto stall_until = std::chrono::steady_clock::now() + 150ms;
  link->SetResponder([&tester, stall_until](const Bytes& sent) -> std::vector<testsupport::FakePacketIo::Answer> {
    Bytes reply = tester.Answer(sent);
    if (reply.empty()) return {};
    const auto now = std::chrono::steady_clock::now();
    return {{std::move(reply), now < stall_until ? std::chrono::ceil<std::chrono::microseconds>(stall_until - now) : 0us,
             true}};
  });
  auto read = [](zt::Transport& t, uint32_t* value) {
    zt::CommandBuffer frame;
    const uint32_t reg[] = {kRegister};
    const size_t length = zt::BuildReads(frame, reg);
    zt::Reply reply;
    if (!t.SendCommandAndWait(frame.data(), length, &reply).replied) return false;
    *value = testsupport::Be32(Bytes(reply.bytes.begin(), reply.bytes.begin() + 24), 20);
    return true;
  };
  auto open = [&link](zt::Transport& t, std::chrono::milliseconds wait) {
    t.Open(std::make_unique<testsupport::FakePacketIo>(link));
    t.SetAdapterIndex(0);
    t.SetDeviceConnected(true);
    t.SetReplyWaitForTesting(wait);
  };
  {
    std::lock_guard lock(tester.mutex);
    tester.registers[kRegister] = 1;
  }
  {
    // The earlier process: its read's replies are held by the stall.
    zt::Transport earlier;
    open(earlier, 10ms);
    uint32_t value = 0;
    EXPECT_FALSE(read(earlier, &value));
    earlier.Close();
  }
  {
    std::lock_guard lock(tester.mutex);
    tester.registers[kRegister] = 2;
  }
  zt::Transport later;
  open(later, 400ms);  // the stall ends while its read waits
  uint32_t value = 0;
  if (read(later, &value)) {
    EXPECT_EQ(value, 2u) << "the earlier process's reply answered the new one's read";
  }
  // Back in step.
  EXPECT_TRUE(read(later, &value));
  EXPECT_EQ(value, 2u);
  later.Close();
}
