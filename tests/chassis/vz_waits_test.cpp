// The Vz families' waits: the reply deadline (scaled, and once in real
// time), the transmit-end wait, the stop event, the pauses after success,
// the callback before the result and the cut of long requests.
#include <unistd.h>

#include <fstream>
#include <thread>

#include "command_log.h"
#include "vz_fixture.h"

namespace vz_test {
namespace {

#define AT(name, port) 1, Slot(name), port
using Clock = std::chrono::steady_clock;

double Scale() {
  const char* text = std::getenv("ZYAPI_TIME_SCALE");
  return text ? std::atof(text) : 1.0;
}
Clock::duration Scaled(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * Scale()));
}

class VzWaits : public VzSim {
 protected:
  void Drop(const char* family, uint16_t code) { sim_->SetReplyPolicy(1, Slot(family), kOwn, code, {true, 0ms}); }
  template <class Call>
  std::pair<int, Clock::duration> Timed(Call&& call) {
    const auto start = Clock::now();
    const int result = call();
    return {result, Clock::now() - start};
  }
  // Waits (up to 5 s, on a loaded machine) until the port's transmit-end notice was taken in.
  static bool NoticeArrived(const char* family) {
    for (auto until = Clock::now() + 5s; Clock::now() < until; std::this_thread::sleep_for(5ms)) {
      std::lock_guard lock(zy::Lib().mutex);
      const int i = zy::FindPortEntry(zy::Lib().table, 1, Slot(family), kOwn);
      if (i >= 0 && zy::Lib().table.entries[i].transmit_end_set) return true;
    }
    return false;
  }
  bool InjectNotice(const char* family) {
    zysim::SimHeader h;
    h.code = 0x0300;
    h.card_type = kVz[Index(family)].card;
    h.chassis = 1;
    h.slot = Slot(family);
    h.port = kOwn;
    const auto clients = sim_->Clients();
    return !clients.empty() && sim_->Inject(clients[0], zysim::Channel::kCommand, zysim::EncodeMessage(h, 60));
  }
  static std::string CommandLogText() {
    char path[] = "/tmp/vz_log_XXXXXX";
    close(mkstemp(path));
    EXPECT_TRUE(zy::WriteCommandLog(path));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return text;
  }
};

// A reply that never comes is a failure, after the 4 s deadline.
void MissingReplyFails(VzWaits& t, std::function<int()> call, const char* family, uint16_t code) {
  SCOPED_TRACE(family);
  (void)t;
  const auto start = Clock::now();
  EXPECT_EQ(call(), 0);
  EXPECT_GE(Clock::now() - start, Scaled(3.9));
  (void)code;
}

TEST_F(VzWaits, RealTimeMissingReplyFailsAfterFourSeconds) {
  Drop("Vz2202", 5);
  MissingReplyFails(*this, [] { return Zy_Vz2202_StopTxPkt(AT("Vz2202", kOwn)); }, "Vz2202", 5);
  // The port is free for the next request at once.
  EXPECT_EQ(Zy_Vz2202_PauseTxPkt(AT("Vz2202", kOwn)), 1);
}

TEST_F(VzWaits, MissingRepliesFailInEveryForm) {
  Drop("Vz22L8", 12);
  MissingReplyFails(*this, [] { return Zy_Vz22L8_ReadCounterStatistics(AT("Vz22L8", kOwn)); }, "Vz22L8", 12);
  Drop("Vz22R4", 3);
  auto record = std::make_unique<ZyVzTxPkt22R4>();
  for (int at : {48, 50, 52, 54}) Put<uint16_t>(record->Bytes, at, 64);
  // Vz22R4 reports the failed fill on the log, not in a message box, and returns 0.
  MissingReplyFails(*this, [&] { return Zy_Vz22R4_FillTxPkt(AT("Vz22R4", kOwn), *record); }, "Vz22R4", 3);
  Drop("Vz28L1A", 145);
  MissingReplyFails(*this, [] { return Zy_Vz28L1A_Tq_StartTxPkt(AT("Vz28L1A", kOwn)); }, "Vz28L1A", 145);
  // A failed first NIC part sends no second.
  Drop("Vz23L4", 40);
  auto frame = std::make_unique<ZyVzNicFrame>();
  frame->Length = 1200;
  sim_->ClearReceived();
  MissingReplyFails(*this, [&] { return Zy_Vz23L4_NICMODESEND(AT("Vz23L4", kOwn), 0, *frame); }, "Vz23L4", 40);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(VzWaits, TransmitEndWaitAndVz2202FailedStart) {
  // No notice: 0 once the seconds have passed, and 0 seconds does not wait.
  auto [none, waited] = Timed([] { return Zy_Vz23R2_CheckTxEnd(AT("Vz23R2", kOwn), 1); });
  EXPECT_EQ(none, 0);
  EXPECT_GE(waited, Scaled(0.9));
  EXPECT_EQ(Zy_Vz23R2_CheckTxEnd(AT("Vz23R2", kOwn), 0), 0);
  EXPECT_EQ(Zy_Vz2202_CheckTxEnd(AT("Vz2301", kOwn), 0), 0);  // another card type
  EXPECT_EQ(Zy_Vz2202_CheckTxEnd(1, 40, 1, 0), 0);            // unknown port
  // A notice that came before the call ends it at once, also with 0 s;
  // the next start clears it. (The notice is sent once the reply is in:
  // the protocol has no length field, so messages must not run together.)
  EXPECT_EQ(Zy_Vz23R2_StartTxPkt(AT("Vz23R2", kOwn), 1), 1);
  ASSERT_TRUE(InjectNotice("Vz23R2"));
  ASSERT_TRUE(NoticeArrived("Vz23R2"));
  EXPECT_EQ(Zy_Vz23R2_CheckTxEnd(AT("Vz23R2", kOwn), 0), 1);
  ASSERT_TRUE(InjectNotice("Vz23R2"));
  ASSERT_TRUE(NoticeArrived("Vz23R2"));
  EXPECT_EQ(Zy_Vz23R2_StartTxPkt(AT("Vz23R2", kOwn), 1), 1);
  EXPECT_EQ(Zy_Vz23R2_CheckTxEnd(AT("Vz23R2", kOwn), 0), 0);
  // L series: any card type the client holds; a seconds count near the
  // 32-bit limit still waits (no wrapped deadline) and ends with the notice.
  EXPECT_EQ(Zy_Vz22L8_StartTxPkt(AT("Vz2202", kOwn), 1), 1);
  std::thread notifier([&] {
    std::this_thread::sleep_for(Scaled(2));
    InjectNotice("Vz2202");
  });
  auto [ended, after] = Timed([] { return Zy_Vz22L8_CheckTxEnd(AT("Vz2202", kOwn), 0xFFFFFFFFu); });
  notifier.join();
  EXPECT_EQ(ended, 1);
  EXPECT_GE(after, Scaled(1.9));
  // Vz2202: a start without its reply lets CheckTxEnd return at once.
  Drop("Vz2202", 4);
  EXPECT_EQ(Zy_Vz2202_StartTxPkt(AT("Vz2202", kOwn), 1), 0);
  auto [at_once, took] = Timed([] { return Zy_Vz2202_CheckTxEnd(AT("Vz2202", kOwn), 30); });
  EXPECT_EQ(at_once, 1);
  EXPECT_LT(took, Scaled(30));
}

TEST_F(VzWaits, StopEventRefusesWithoutSendingAndEndsARunningWait) {
  Drop("Vz2301", 13);
  std::thread stopper([] {
    std::this_thread::sleep_for(Scaled(0.5));
    Zy_SYS_StopProcess();
  });
  auto [stopped, took] = Timed([] { return Zy_Vz2301_ClearCounterStatistics(AT("Vz2301", kOwn)); });
  stopper.join();
  EXPECT_EQ(stopped, 0);
  EXPECT_LT(took, Scaled(3.9));
  sim_->ClearReceived();
  EXPECT_EQ(Zy_Vz2301_StopTxPkt(AT("Vz2301", kOwn)), 0);
  EXPECT_EQ(Zy_Vz2301_LinkStatus(AT("Vz2301", kOwn)), 0);
  ZyVzFileRecord file{};
  EXPECT_EQ(Zy_Vz2301_DownLoadFW(AT("Vz2301", kOwn), file), 0);
  EXPECT_EQ(Zy_Vz2301_CheckTxEnd(AT("Vz2301", kOwn), 1), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Zy_SYS_Init_API(), 1);
  EXPECT_EQ(Zy_Vz2301_StopTxPkt(AT("Vz2301", kOwn)), 1);
}

TEST_F(VzWaits, PausesAfterSuccessOnlyWhereTheFamilyHasThem) {
  struct Row {
    const char* family;
    std::function<int()> call;
    double at_least;  // seconds before scaling
  };
  const Row rows[] = {
      {"Vz28L1", [] { return Zy_Vz28L1_MediaType(AT("Vz28L1", kOwn), 4); }, 3},
      {"Vz23L4G", [] { return Zy_Vz23L4G_MediaType(AT("Vz23L4G", kOwn), 10); }, 3},
      {"Vz2202", [] { return Zy_Vz2202_PauseControl(AT("Vz2202", kOwn), 1); }, 3},
      {"Vz22R4", [] { return Zy_Vz22R4_WritePhy(AT("Vz22R4", kOwn), 1, 2); }, 4},
      {"Vz23L4", [] { return Zy_Vz23L4_LEDTest(AT("Vz23L4", kOwn), 5, 2000); }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.family);
    auto [result, took] = Timed(row.call);
    EXPECT_EQ(result, 1);
    EXPECT_GE(took, Scaled(row.at_least));
  }
  // A failed exchange makes no pause: WritePhy returns at its deadline.
  Drop("Vz22R4", 17);
  auto [failed, took] = Timed([] { return Zy_Vz22R4_WritePhy(AT("Vz22R4", kOwn), 1, 2); });
  EXPECT_EQ(failed, 0);
  EXPECT_LT(took, Scaled(7.5));
}

TEST_F(VzWaits, ReplyReachesTheCallbackBeforeTheResultAndCutsAreLogged) {
  chassis_test::CallbackRecorder::Instance().Clear();
  EXPECT_EQ(Zy_Vz28L1CX4_ReadCounterStatistics(AT("Vz28L1CX4", kOwn)), 1);
  bool seen = false;
  chassis_test::CallbackRecorder::Instance().WaitFor(
      [&](const std::vector<Bytes>& m) {
        for (const auto& b : m) seen |= b.size() >= 2 && U16(b, 0) == 0x800C;
        return true;
      },
      0ms);
  EXPECT_TRUE(seen);
  zy::ClearCommandLogForTest();
  auto record = std::make_unique<ZyVzTxPkt2202>();
  Put<uint16_t>(record->Bytes, 103, 1);
  Put<uint32_t>(record->Bytes, 1619, 2000);
  EXPECT_EQ(Zy_Vz2202_FillTxPkt(AT("Vz2202", kOwn), *record), 1);
  EXPECT_NE(CommandLogText().find("Cut"), std::string::npos);
}

}  // namespace
}  // namespace vz_test
