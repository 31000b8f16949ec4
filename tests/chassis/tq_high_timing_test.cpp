// The 1G and 10G families' waits against the simulator: the transmit-end
// wait (and the one CheckTxEnd rule over every kind of family and the
// group form) and the DHCP poll's counter reads alongside an application
// thread. Scaled waits (see CMakeLists.txt) except in the RealTime tests.
#include <atomic>
#include <functional>
#include <thread>

#include "tq_high_fixture.h"

namespace family_test {
namespace {

class TqTiming : public TqSim {
 protected:
  // Mask words of Zy_SetupGroup naming port kOwn (1) of the slots added.
  struct PortMaskWords {
    uint32_t w[4] = {};
    void Add(uint8_t slot) { w[(slot - 2) / 4] |= 1u << ((slot - 2) % 4 * 8); }
  };
  // Sends a transmit-end notice for this client's port of `slot` and waits
  // (bounded) until the library has taken it in.
  bool InjectTransmitEnd(uint8_t slot) {
    zysim::SimHeader h;
    h.code = 0x0300;
    h.chassis = 1, h.slot = slot, h.port = kOwn;
    const auto clients = sim_->Clients();
    if (clients.empty() || !sim_->Inject(clients[0], zysim::Channel::kCommand, zysim::EncodeMessage(h, 60)))
      return false;
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
      std::lock_guard lock(zy::Lib().mutex);
      const int i = zy::FindPortEntry(zy::Lib().table, 1, slot, kOwn);
      if (i >= 0 && zy::Lib().table.entries[i].transmit_end_set) return true;
    }
    return false;
  }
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

// One CheckTxEnd of each kind: the port slots it waits for and the call.
struct TxEndCase {
  const char* what;
  std::vector<uint8_t> slots;  // this client's port (kOwn) in each
  std::function<int(uint32_t)> check;
};
constexpr uint32_t kGroup = 7;

TEST_F(TqTiming, EveryCheckTxEndFollowsOneRule) {
  const uint8_t tq661 = TqSlotOfCard(66), tq751l = TqSlotOfCard(57), tq881 = TqSlotOfCard(88),
                tq891 = TqSlotOfCard(89), tq871 = TqSlotOfCard(87);
  PortMaskWords masks;
  masks.Add(tq881), masks.Add(tq891);
  // The binding's replies have a scaled wait: a loaded machine may need another try.
  int bound = 0;
  for (int attempt = 0; attempt < 3 && !bound; ++attempt)
    bound = Zy_SetupGroup(1, masks.w[0], masks.w[1], masks.w[2], masks.w[3], kGroup);
  ASSERT_EQ(bound, 1);
  const TxEndCase cases[] = {
      {"Tq661", {tq661}, [=](uint32_t s) { return Zy_Tq661_CheckTxEnd(1, tq661, kOwn, s); }},
      {"Tq751L", {tq751l}, [=](uint32_t s) { return Zy_Tq751L_CheckTxEnd(1, tq751l, kOwn, s); }},
      {"Tq881", {tq881}, [=](uint32_t s) { return Zy_Tq881_CheckTxEnd(1, tq881, kOwn, s); }},
      {"TqModule", {tq871}, [=](uint32_t s) { return Zy_TqModule_CheckTxEnd(1, tq871, kOwn, s); }},
      {"Vz22L8", {tq871}, [=](uint32_t s) { return Zy_Vz22L8_CheckTxEnd(1, tq871, kOwn, s); }},
      {"Yk2Module", {tq891}, [=](uint32_t s) { return Zy_Yk2Module_CheckTxEnd(1, tq891, kOwn, s); }},
      {"group", {tq881, tq891}, [](uint32_t s) { return Zy_CheckTxEnd(kGroup, s); }},
  };
  for (const TxEndCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto timed = [&](uint32_t seconds) {
      const auto begin = Clock::now();
      const int result = c.check(seconds);
      return std::pair{result, Clock::now() - begin};
    };
    auto notify = [&](size_t from, size_t to) {
      for (size_t k = from; k < to; ++k) ASSERT_TRUE(InjectTransmitEnd(c.slots[k]));
    };
    // Nothing pending: the look says 0 at once, the wait 0 at its deadline.
    auto [look, look_took] = timed(0);
    EXPECT_EQ(look, 0);
    EXPECT_LT(look_took, 50ms);
    auto [deadline, deadline_took] = timed(1);
    EXPECT_EQ(deadline, 0);
    EXPECT_GT(deadline_took, ScaledSeconds(1) - 30ms);
    // Pending notices: the look takes them, the next look finds none.
    notify(0, c.slots.size());
    EXPECT_EQ(c.check(0), 1);
    EXPECT_EQ(c.check(0), 0);
    // A pending notice ends a wait at once.
    notify(0, c.slots.size());
    auto [ended, ended_took] = timed(30);
    EXPECT_EQ(ended, 1);
    EXPECT_LT(ended_took, ScaledSeconds(10));
    // Stopped: a wait gives 0 and leaves the notice to the look.
    notify(0, c.slots.size());
    Zy_SYS_StopProcess();
    EXPECT_EQ(c.check(1), 0);
    EXPECT_EQ(c.check(0), 1);
    Zy_SYS_Init_API();
    // Part of a group ended by the deadline: 0, and the end counted stays
    // pending until the rest has ended.
    if (c.slots.size() > 1) {
      notify(0, 1);
      EXPECT_EQ(c.check(1), 0);
      notify(1, c.slots.size());
      EXPECT_EQ(c.check(0), 1);
    }
  }
}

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
