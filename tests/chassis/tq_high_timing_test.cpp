// The 1G and 10G families' waits against the simulator: the transmit-end
// wait and the DHCP poll's counter reads alongside an application thread.
// Scaled waits (see CMakeLists.txt) except in the RealTime tests.
#include <atomic>
#include <thread>

#include "tq_high_fixture.h"

namespace family_test {
namespace {

class TqTiming : public TqSim {
 protected:
  // Starts a transmission of `f` on its own port and waits for its end.
  std::pair<int, Clock::duration> StartAndCheck(const TqFamilyOps& f, uint32_t seconds) {
    EXPECT_EQ(f.start(1, Slot(f), kOwn, ZyStartTxRecord{}), 1);
    const auto begin = Clock::now();
    const int result = f.check_tx_end(1, Slot(f), kOwn, seconds);
    return {result, Clock::now() - begin};
  }
  // Without a notice the wait ends with 0 at its deadline.
  void CheckTxEndReachesItsDeadline(uint32_t seconds) {
    const TqFamilyOps& f = TqFamily("Tq891");
    sim_->SetTransmitEndAfter(-1ms);
    const auto [result, took] = StartAndCheck(f, seconds);
    EXPECT_EQ(result, 0);
    EXPECT_GT(took, ScaledSeconds(seconds) - 300ms);
    EXPECT_LT(took, ScaledSeconds(seconds) + 300ms);
  }
};

TEST_F(TqTiming, CheckTxEndEndsWithTheNoticeOfThisTransmission) {
  const TqFamilyOps& f = TqFamily("TqModule");
  sim_->SetTransmitEndAfter(300ms);
  const auto [result, took] = StartAndCheck(f, 10);
  EXPECT_EQ(result, 1);
  EXPECT_GT(took, 200ms);
  EXPECT_LT(took, 600ms);

  // A notice of an earlier transmission does not end the wait for the next one ...
  sim_->SetTransmitEndAfter(20ms);
  EXPECT_EQ(f.start(1, Slot(f), kOwn, ZyStartTxRecord{}), 1);
  std::this_thread::sleep_for(150ms);
  sim_->SetTransmitEndAfter(-1ms);
  EXPECT_EQ(StartAndCheck(f, 2).first, 0);
  // ... but one of this transmission that came before the wait does.
  sim_->SetTransmitEndAfter(20ms);
  EXPECT_EQ(f.start(1, Slot(f), kOwn, ZyStartTxRecord{}), 1);
  std::this_thread::sleep_for(150ms);
  const auto begin = Clock::now();
  EXPECT_EQ(f.check_tx_end(1, Slot(f), kOwn, 2), 1);
  EXPECT_LT(Clock::now() - begin, 100ms);
}

TEST_F(TqTiming, CheckTxEndOfAModelFamilyWantsItsOwnCardType) {
  const TqFamilyOps& f = TqFamily("Tq871");
  const auto begin = Clock::now();
  EXPECT_EQ(f.check_tx_end(1, TqSlotOfCard(88), kOwn, 2), 0);
  EXPECT_LT(Clock::now() - begin, 100ms);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(TqTiming, CheckTxEndWithoutNoticeReturnsZeroAtTheDeadline) { CheckTxEndReachesItsDeadline(3); }

TEST_F(TqTiming, RealTimeCheckTxEndWithoutNoticeReturnsZeroAtTheDeadline) { CheckTxEndReachesItsDeadline(2); }

// The poll reads the counters through TqModule once a second while an
// application thread drives the same module: every reply reaches its own
// call. Real time: the poll's period is not scaled, and a loaded machine
// must not turn a slow reply into a lost one.
TEST_F(TqTiming, RealTimeDhcpPollReadsThroughTqModuleAlongsideAnApplicationThread) {
  const uint8_t slot = TqSlotOfCard(88), other = TqSlotOfCard(kForeignCard);
  // The library takes one message per read: two replies must not share one.
  sim_->SetGap(30ms);
  std::atomic<bool> done{false};
  std::atomic<int> calls{0}, failures{0};
  std::thread application([&] {
    while (!done) {
      const int ok = Zy_TqModule_GetGroup(1, slot, kOwn) + Zy_TqModule_ReadStreamCounter(1, other, kOwn) +
                     Zy_TqModule_LinkStatus(1, slot, kOwn);
      calls += 3;
      failures += 3 - ok;
    }
  });
  const auto start = Clock::now();
  EXPECT_EQ(Zy_SYS_StartDHCPServer(1, slot, kOwn), 1);
  std::this_thread::sleep_for(2500ms);
  Zy_SYS_StopDHCPServer();
  done = true;
  application.join();

  // Requests sent close together may reach the server in one read.
  std::vector<zysim::ReceivedFrame> reads;
  for (const auto& f : sim_->Received())
    for (size_t at = 0; f.bytes.size() % 60 == 0 && at < f.bytes.size(); at += 60)
      if (U16(f.bytes, at) == 12 && f.bytes[at + 22] == slot)
        reads.push_back({f.client, f.channel, f.peer_port, f.at, Bytes(f.bytes.begin() + at, f.bytes.begin() + at + 60)});
  ASSERT_GE(reads.size(), 2u);
  for (size_t i = 0; i < reads.size(); ++i) {
    EXPECT_GE(reads[i].at, start);
    if (i > 0) { EXPECT_GE(reads[i].at - reads[i - 1].at, 800ms) << i; }
    EXPECT_EQ(U16(reads[i].bytes, 8), 88) << "the port's card type";
    EXPECT_EQ(U16(reads[i].bytes, 24), 0xFFEE);
    EXPECT_EQ(reads[i].bytes[26], 0);
  }
  EXPECT_GT(calls.load(), 10);
  EXPECT_EQ(failures.load(), 0);
  for (const LogLine& l : CommandLog())
    ADD_FAILURE() << "a reply was lost or taken by another call: " << l.text << " 0x" << std::hex << l.code;
}

}  // namespace
}  // namespace family_test
