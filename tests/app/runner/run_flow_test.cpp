// The run as the tester and the windows see it: the calls of a trial, the
// start checks, whole runs to their closing message, Stop, and the waits.
#include "run_flow_fixture.h"
#include "run_waits.h"
#include "test_steps.h"
#include "trial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using runner_test::Call;
using runner_test::RunFlow;

constexpr std::int64_t kUnchanged = 0xFFFFFFFF;

class Trial : public RunFlow {
 protected:
  void SetUp() override {
    RunFlow::SetUp();
    AppState& s = appState();
    s.testRunning = true;
    s.forwardingActive = true;
    s.frameSize = 64;
    s.testDuration = 2;
    s.txLineRate = 125000000;
    s.rxLineRate = 125000000;
    ctx.page.texts[1038] = "0";
    ctx.frames.macs = TestMacAddressesFromText("02-5E-C1-21-00-00");
    InitialiseTrialTxEntries(*ctx.entries, 0);
    BuildTrialFrames(*ctx.entries, s, ctx.frames);
  }
  RunContext ctx{host, testerApi(), appState(), binarySearchState(), testResults(), counterGrid()};
};

TEST_F(Trial, OneDirection) {
  RunOneTrial(ctx, 50.0);
  const std::vector<Call> expected = {
      {"ClearCounterStatistics", {0}},
      {"ClearCounterStatistics", {1}},
      {"FillTxPkt_TxConfig", {0, kUnchanged, kUnchanged, kUnchanged, 0xFFFF0000, -1, -1}},
      {"FillTxPkt_Addentry", {0, 0, 768, 0, 60, 0, 0, 0, 0, 0, 0}},
      // A gap of 96 bytes: a frame every 168 bytes of the line,
      // 125,000,000 / 168 = 744,047.6 a second; 2 s hold 1,488,095.
      {"StartTxConfig", {0, 0x10000, 0, 1488095, 0}},
      {"StartTxPkt", {0, 0x10000, 0, 1488095, 0}},
      {"StopTxPkt", {255}},
      {"StopTxPkt", {0}},
      {"StopTxPkt", {1}},
      // The tester still answers: the counters read next are its own.
      {"GetLinkStatus", {}},
  };
  EXPECT_EQ(tester.Calls(), expected);
  EXPECT_EQ(appState().forwardFrameRate.load(), 125000000.0 / 168);
  EXPECT_EQ(testResults().Read([](const TestResults& r) { return r.counterSummary[0][CounterSummary::plannedFrames]; }),
            1488095u);
  EXPECT_TRUE(host.Has("timer3:start"));
  EXPECT_TRUE(host.Has("status:Read counter."));
}

TEST_F(Trial, BothDirectionsEachPortWithItsOwnCount) {
  appState().bidirectionalRun = true;
  appState().rxLineRate = 12500000;  // the receiving port runs at 100M
  RunOneTrial(ctx, 50.0);
  const std::vector<Call> expected = {
      {"ClearCounterStatistics", {0}},
      {"ClearCounterStatistics", {1}},
      {"FillTxPkt_TxConfig", {0, kUnchanged, kUnchanged, kUnchanged, 0xFFFF0000, -1, -1}},
      {"FillTxPkt_Addentry", {0, 0, 768, 0, 60, 0, 0, 0, 0, 0, 0}},
      {"FillTxPkt_Addentry", {1, 0, 768, 0, 60, 0, 0, 0, 0, 0, 0}},
      // 2 s of 744,047.6 and of 74,404.8 frames a second.
      {"StartTxConfig", {0, 0x10000, 0, 1488095, 0}},
      {"StartTxConfig", {1, 0, 0, 148809, 0}},
      {"StartTxPkt", {0, 0x10000, 0, 1488095, 0}},
      {"StartTxPkt", {1, 0, 0, 148809, 0}},
      {"StopTxPkt", {255}},
      {"StopTxPkt", {0}},
      {"StopTxPkt", {1}},
      // The tester still answers: the counters read next are its own.
      {"GetLinkStatus", {}},
  };
  EXPECT_EQ(tester.Calls(), expected);
}

// 100M, 1518 bytes, 0.10 % for 10 s: 8 of the line's 8,127 frames a
// second, one every 12,500,000 / 8 = 1,562,500 bytes of the line, a gap of
// 1,562,500 - 1526 = 1,560,974 bytes (12,487,792 bit times): the 80 frames
// take the trial's 10 s.
TEST_F(Trial, ALowLoadsFramesFillTheTrial) {
  AppState& s = appState();
  s.frameSize = 1518;
  s.txLineRate = 12500000;
  s.testDuration = 10;
  BuildTrialFrames(*ctx.entries, s, ctx.frames);
  RunOneTrial(ctx, 0.10);
  const auto entries = tester.Calls({"FillTxPkt_Addentry"});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].args[2], 12487792);
  const auto starts = tester.Calls({"StartTxConfig"});
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args[3], 80);
  EXPECT_EQ(s.forwardFrameRate.load(), 8.0);
  EXPECT_EQ(test_steps::LoadText(s.forwardSentLoad.load()), "0.10");
}

TEST_F(Trial, DemonstrationModeMakesNoDeviceCall) {
  ctx.demoMode = true;
  appState().bidirectionalRun = true;
  RunOneTrial(ctx, 50.0);
  EXPECT_TRUE(tester.Calls().empty());
  EXPECT_TRUE(host.Has("status:Sending packets."));
  EXPECT_TRUE(host.Has("timer3:start"));
  EXPECT_TRUE(host.Has("timer3:stop"));
}

TEST_F(Trial, ARunEndedDuringTheWaitStopsThePortItStartedAndWaitsNoMore) {
  appState().testDuration = 1000;  // ten seconds at the test's time scale
  std::thread run([&] { RunOneTrial(ctx, 50.0); });
  ASSERT_TRUE(host.WaitFor("timer3:start"));
  appState().testRunning = false;
  run_thread::NotifyRunWaiters();
  run.join();
  // Only the started port, without the full stop of a trial that ran out.
  EXPECT_EQ(tester.Calls({"StopTxPkt"}), (std::vector<Call>{{"StopTxPkt", {0}}}));
  EXPECT_TRUE(host.Has("timer3:stop"));
  EXPECT_TRUE(host.Has("status:Read counter."));
}

// The run ends after each tester call of a trial in turn (so at each of
// its waits), by the Stop command (its flags, then its stop calls) or by a
// lost link (the flags alone). Whatever the point, no transmission starts
// after the end, and every port that was started is stopped after its last
// start.
struct CutShortCase {
  const char* name;
  bool bothDirections;
  bool addressTrial;
  bool linkLoss;
};

TEST_F(Trial, EndedAtAnyPointItStartsNothingMoreAndLeavesNoPortSending) {
  const CutShortCase cases[] = {
      {"one direction, Stop", false, false, false},     {"one direction, link loss", false, false, true},
      {"both directions, Stop", true, false, false},    {"both directions, link loss", true, false, true},
      {"address rounds, Stop", false, true, false},     {"address rounds, link loss", false, true, true},
  };
  AppState& s = appState();
  for (const CutShortCase& c : cases) {
    const auto prepare = [&] {
      tester.afterCall = nullptr;
      tester.Clear();
      s.testRunning = true;
      s.stopRequested = false;
      s.linkLostDuringRun = false;
      s.testDuration = 2;
      s.bidirectionalRun = c.bothDirections;
      s.forwardingActive = !c.addressTrial;
      s.addressCachingActive = c.addressTrial;
      s.learningRate = 100000;
      binarySearchState().forwardLoad = 16385.0;  // two rounds
    };
    prepare();
    RunOneTrial(ctx, 50.0);
    const std::vector<Call> whole = tester.Calls();
    for (std::size_t after = 0; after < whole.size(); ++after) {
      if (whole[after].name == "StopTxPkt") break;  // the trial's own end
      if (whole[after].name == "FillTxPkt_Addentry") continue;
      prepare();
      std::size_t endedAt = 0;
      bool ended = false;
      tester.afterCall = [&](const Call&) {
        if (ended || tester.Calls().size() != after + 1) return;
        ended = true;
        endedAt = tester.Calls().size();
        s.testRunning = false;
        if (c.linkLoss) {
          s.linkLostDuringRun = true;
        } else {
          s.stopRequested = true;
          testerApi().StopTxPkt(0);
          testerApi().StopTxPkt(1);
        }
        run_thread::NotifyRunWaiters();
      };
      RunOneTrial(ctx, 50.0);
      tester.afterCall = nullptr;
      const std::vector<Call> calls = tester.Calls();
      SCOPED_TRACE(std::string(c.name) + ", ended after call " + std::to_string(after) + " " + whole[after].name);
      ASSERT_TRUE(ended);
      for (std::size_t i = endedAt; i < calls.size(); ++i)
        EXPECT_TRUE(calls[i].name != "StartTxPkt" && calls[i].name != "StartTxConfig") << calls[i];
      for (int port = 0; port < 2; ++port) {
        std::ptrdiff_t lastStart = -1, lastStop = -1;
        for (std::size_t i = 0; i < calls.size(); ++i) {
          const bool ours = calls[i].args.size() > 0 && (calls[i].args[0] == port || calls[i].args[0] == 255);
          if (ours && calls[i].name == "StartTxPkt") lastStart = std::ptrdiff_t(i);
          if (ours && calls[i].name == "StopTxPkt") lastStop = std::ptrdiff_t(i);
        }
        if (lastStart >= 0) {
          EXPECT_GT(lastStop, lastStart) << "port " << port << " left sending";
        }
      }
    }
  }
}

TEST_F(Trial, MissingTransmitEndIsBounded) {
  // Flow control on both ports: the trial waits for the transmit end, which
  // never comes; the bound (planned / rate + duration + 10 s) ends the wait.
  tester.reportTxEnd = false;
  appState().flowControlBoth = true;
  appState().testDuration = 1;
  RunOneTrial(ctx, 50.0);
  EXPECT_TRUE(host.Has("log:No transmit end from Port A within 12 s: transmission stopped"));
  const auto stops = tester.Calls({"StopTxPkt"});
  ASSERT_EQ(stops.size(), 4u);
  EXPECT_EQ(stops[0], (Call{"StopTxPkt", {0}}));
}

TEST_F(Trial, AddressTrialOf300Addresses) {
  appState().forwardingActive = false;
  appState().addressLearningActive = true;
  appState().addressCount = 300;
  binarySearchState().forwardLoad = 1000.0;
  RunOneTrial(ctx, 1000.0);
  const std::int64_t gap = 999424;
  const std::vector<Call> expected = {
      {"ClearCounterStatistics", {0}},
      {"ClearCounterStatistics", {1}},
      {"FillTxPkt_TxConfig", {0, kUnchanged, kUnchanged, kUnchanged, 0xFFFF0101, -1, -1}},
      // Learning: the source address sweeps.
      {"FillTxPkt_Addentry", {0, 0, gap, 256, 60, 1, 0, 0, 1, 0, 255}},
      {"FillTxPkt_Addentry", {0, 1, gap, 44, 60, 0, 1, 0, 1, 0, 43}},
      {"StartTxConfig", {0, 0x10000, 0, 300, 0}},
      {"StartTxPkt", {0, 0x10000, 0, 300, 0}},
      {"ClearCounterStatistics", {0}},
      {"ClearCounterStatistics", {1}},
      // Verification: the destination address sweeps.
      {"FillTxPkt_Addentry", {0, 0, gap, 256, 60, 1, 0, 1, 0, 255, 0}},
      {"FillTxPkt_Addentry", {0, 1, gap, 44, 60, 0, 1, 1, 0, 43, 0}},
      {"StartTxConfig", {0, 0x10000, 0, 300, 0}},
      {"StartTxPkt", {0, 0x10000, 0, 300, 0}},
      {"StopTxPkt", {255}},
      {"StopTxPkt", {0}},
      {"StopTxPkt", {1}},
      // The tester still answers: the counters read next are its own.
      {"GetLinkStatus", {}},
  };
  EXPECT_EQ(tester.Calls(), expected);
  EXPECT_TRUE(host.Has("raw:count_stream:2,count_mac:1,last_stream:2,last_mac:44,add_mac:2"));
  EXPECT_EQ(appState().testDuration.load(), 1);
}

TEST_F(Trial, AddressTrialRoundsOf16385Addresses) {
  appState().forwardingActive = false;
  appState().addressCachingActive = true;
  appState().learningRate = 100000;
  binarySearchState().forwardLoad = 16385.0;
  RunOneTrial(ctx, 100000.0);
  std::vector<Call> starts = tester.Calls({"StartTxPkt"});
  const std::vector<Call> expected = {
      {"StartTxPkt", {0, 63 << 16, 0, 16384, 0}},
      {"StartTxPkt", {0, 0, 0, 1, 0}},
      {"StartTxPkt", {0, 63 << 16, 0, 16384, 0}},
      {"StartTxPkt", {0, 0, 0, 1, 0}},
  };
  EXPECT_EQ(starts, expected);
  // No stream is ever loaded with 0 frames.
  for (const Call& c : tester.Calls({"FillTxPkt_Addentry"})) EXPECT_GT(c.args[3], 0) << c;
  EXPECT_EQ(tester.entries[64].streamId, 64);
  EXPECT_EQ(tester.entries[64].frame[6 + 4], 64);  // swept source of stream 64
}

// The tester library refreshes its counters about every 1.1 s: an address
// trial stops at its transmit-end flag, so its counters are read two seconds
// after that flag, not one (an ordinary trial's last frame left a second
// before its stop).
TEST_F(Trial, AddressTrialReadsTheCountersTwoSecondsAfterItsTransmitEnd) {
  using Clock = std::chrono::steady_clock;
  appState().forwardingActive = false;
  appState().addressCachingActive = true;
  appState().learningRate = 1000;
  binarySearchState().forwardLoad = 300.0;
  Clock::time_point lastStart;
  tester.onStart = [&](runner_test::RecordingTester&, int, std::uint64_t) { lastStart = Clock::now(); };
  RunOneTrial(ctx, 1000.0);
  const double seconds = std::chrono::duration<double>(Clock::now() - lastStart).count() / run_thread::TimeScale();
  EXPECT_GE(seconds, 2.0);
}

// A load whose answer came late may have stopped half-way (an address
// stream sweeping the addresses of the phase before): it is sent again, up
// to three times, and one that is never answered is logged. The start of
// transmission is not repeated (it would start the run again).
TEST_F(Trial, UnansweredLoadsAreSentAgainAndTheStartIsNot) {
  appState().forwardingActive = false;
  appState().addressLearningActive = true;
  appState().addressCount = 300;
  binarySearchState().forwardLoad = 1000.0;
  TesterApi& api = testerApi();
  int entryLoads = 0, rangeLoads = 0, starts = 0;
  const auto fillEntry = api.FillTxPkt_Addentry;
  api.FillTxPkt_Addentry = [&](const ZyTarn301_TxPktEntry_T& e) {
    const std::int32_t result = fillEntry(e);
    return ++entryLoads == 2 ? 0 : result;  // stream 1 of the learning phase, once
  };
  const auto startConfig = api.StartTxConfig;
  api.StartTxConfig = [&](std::int32_t port, std::uint32_t range, std::uint32_t high, std::uint32_t low,
                          std::int32_t r) {
    startConfig(port, range, high, low, r);
    return ++rangeLoads <= 3 ? 0 : 1;  // the learning phase's range: never answered
  };
  const auto start = api.StartTxPkt;
  api.StartTxPkt = [&](std::int32_t port, std::uint32_t range, std::uint32_t high, std::uint32_t low, std::int32_t r) {
    start(port, range, high, low, r);
    ++starts;
    return 0;
  };
  RunOneTrial(ctx, 1000.0);
  const std::vector<Call> loads = tester.Calls({"FillTxPkt_Addentry"});
  ASSERT_EQ(loads.size(), 5u);  // two streams a phase, stream 1 twice
  EXPECT_EQ(loads[1], loads[2]);
  EXPECT_EQ(tester.Calls({"StartTxConfig"}).size(), 4u);  // three unanswered, then the verification's
  EXPECT_TRUE(host.Has("log:No answer from the tester while loading the entry range of Port A"));
  EXPECT_EQ(starts, 2);
}

TEST_F(RunFlow, FailedStartChecksShowTheirMessageAndTouchNoPort) {
  struct Case {
    const char* name;
    std::function<void(AppState&, StartInputs&)> setUp;
    std::string message;
  };
  const Case cases[] = {
      {"link A down", [](AppState& s, StartInputs&) { s.linkCodeA = 255; s.testEnabled[1] = true; }, "3255"},
      {"link B down", [](AppState& s, StartInputs&) { s.linkCodeB = 255; s.testEnabled[1] = true; }, "3255"},
      {"no error type",
       [](AppState& s, StartInputs& in) {
         s.testEnabled[0] = true;
         in.crcError = false;
       },
       "Please choose the \"Frame Error Type\" for Error Filtering tests!"},
      {"dribble bits at 1G",
       [](AppState& s, StartInputs& in) {
         s.testEnabled[0] = true;
         in.crcError = false;
         in.dribbleBits = true;
       },
       "Alignment Error tests does not support Gigabit Ethernet!"},
      // The port step would set 1G before any trial: links still at 100M
      // from an earlier run do not make it a 100M test.
      {"alignment with 1G chosen while the links are at 100M",
       [](AppState& s, StartInputs& in) {
         s.linkCodeA = 3, s.linkCodeB = 3;
         s.testEnabled[0] = true;
         in.alignmentError = true;
         in.ports[1].speed = "100M";
       },
       "Alignment Error tests does not support Gigabit Ethernet!"},
      {"alignment on a ZyTarn-801",
       [](AppState& s, StartInputs& in) {
         s.linkCodeA = 3, s.linkCodeB = 3;
         s.testEnabled[0] = true;
         in.alignmentError = true;
         in.model = "ZyTarn-801";
       },
       "Alignment Error tests does not support 10G Ethernet!"},
      // No tester but the ZyTarn-801 counts the frames with dribble bits
      // that arrive, and it runs at 10G, where the test is refused above.
      {"dribble bits at 100M on a ZyTarn-301",
       [](AppState& s, StartInputs& in) {
         s.linkCodeA = 3, s.linkCodeB = 3;
         s.testEnabled[0] = true;
         in.dribbleBits = true;
         for (PortGridRow& row : in.ports) row.speed = "100M";
       },
       "Dribble Bits tests are not supported: this tester does not count the frames with dribble bits that arrive!"},
      {"dribble bits at 100M on a ZyTarn-101",
       [](AppState& s, StartInputs& in) {
         s.linkCodeA = 3, s.linkCodeB = 3;
         s.testEnabled[0] = true;
         in.crcError = false;
         in.dribbleBits = true;
         in.model = "ZyTarn-101";
         for (PortGridRow& row : in.ports) row.speed = "100M";
       },
       "Dribble Bits tests are not supported: this tester does not count the frames with dribble bits that arrive!"},
      {"no test", [](AppState&, StartInputs&) {}, "3256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tester.Clear();
    runner_test::RecordingHost fresh;
    fresh.inputs = host.inputs;
    c.setUp(appState(), fresh.inputs);
    {
      TestRunner runner(fresh);
      runner.StartTestRun();
      runner.WaitForRunThread();
    }
    EXPECT_EQ(fresh.Starting("message:"), std::vector<std::string>{"message:" + c.message});
    // Only the idle window's link status request reaches the tester.
    EXPECT_EQ(tester.Calls(), (std::vector<Call>{{"GetLinkStatus", {}}}));
    EXPECT_FALSE(fresh.Has("report"));
    EXPECT_FALSE(fresh.Has("timer6:start"));
    EXPECT_TRUE(fresh.Has("idleLook"));
    EXPECT_FALSE(appState().testRunning.load());
    EXPECT_FALSE(appState().runActive.load());
  }
}

// Alignment Error at 100M on a tester whose links are still at 1G (a fresh
// start): the check judges the media the port step sets, so the start goes
// on to set 100M and wait for it. The links never follow here; No to the
// question ends the start without a test.
TEST_F(RunFlow, AlignmentErrorAt100MStartsWhileTheLinksAreStillAt1G) {
  const struct {
    const char* name;
    const char* speedA;
    const char* duplexA;
    const char* negotiationA;
    const char* speedB;
    std::int64_t codeA, codeB;
  } cases[] = {
      {"auto 100M on both", "100M", "Full", "Auto", "100M", 7, 7},
      {"forced 100M half and 10M", "100M", "Half", "Force", "10M", 2, 5},
      // Port B matches no media: it takes Port A's.
      {"100M and a speed of no media", "100M", "Full", "Auto", "LinkDown", 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    tester.Clear();
    runner_test::RecordingHost fresh;
    fresh.inputs = host.inputs;
    fresh.answerYes = false;
    appState().testEnabled[TestPage::ErrorFiltering] = true;
    fresh.inputs.crcError = false;
    fresh.inputs.alignmentError = true;
    fresh.inputs.ports[0] = {c.speedA, c.duplexA, "Off", "Random", c.negotiationA};
    fresh.inputs.ports[1] = {c.speedB, "Full", "Off", "Random", "Auto"};
    {
      TestRunner runner(fresh);
      runner.StartTestRun();
      runner.WaitForRunThread();
    }
    EXPECT_TRUE(fresh.Starting("message:").empty());
    const std::vector<Call> media = tester.Calls({"SetMediaType"});
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].args, (std::vector<std::int64_t>{0, c.codeA, media[0].args[2]}));
    EXPECT_EQ(media[1].args, (std::vector<std::int64_t>{1, c.codeB, media[1].args[2]}));
    EXPECT_TRUE(fresh.Has("ask:3257"));
  }
}

TEST_F(RunFlow, StartSetsThePortsAndWaitsForTheLinks) {
  appState().testEnabled[TestPage::Forwarding] = true;
  host.inputs.ports[0] = {"100M", "Full", "On", "Random", "Force"};
  host.inputs.ports[1] = {"1G", "Half", "On", "Random", "Auto"};
  host.inputs.minimumWaitText = "2";
  host.inputs.mediaTimeoutText = "3";
  host.answerYes = false;  // the links never match: No ends the start
  TestRunner runner(host);
  runner.StartTestRun();
  runner.WaitForRunThread();
  const std::vector<Call> expected = {
      {"SetAutoMDIX", {0, 1}},
      {"SetAutoMDIX", {1, 1}},
      {"PortConfig", {0, 1}},
      {"SetMediaType", {0, 3, 0x08}},
      {"PortConfig", {1, 1}},
      {"SetMediaType", {1, 11, 0x3F}},
      {"GetLinkStatus", {}},
      {"GetLinkStatus", {}},
      {"GetLinkStatus", {}},
  };
  const auto calls = tester.Calls({"SetAutoMDIX", "PortConfig", "SetMediaType", "GetLinkStatus"});
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + long(expected.size())), expected);
  EXPECT_TRUE(host.Has("log:Port A Media Type : Force 100M Full"));
  EXPECT_TRUE(host.Has("log:Port B Media Type : Auto 1G Full"));
  EXPECT_TRUE(host.Has("raw:TypeA:3,LinkTypeA:9,TypeB:9,LinkTypeB:9"));
  EXPECT_TRUE(host.Has("guiWait:2000"));
  EXPECT_TRUE(host.Has("ask:3257"));
  EXPECT_TRUE(appState().flowControlBoth.load());
  // No answered Yes: the run ends without tests and without a message.
  EXPECT_FALSE(host.Has("snapshot:1"));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RunFlow, DemonstrationRunOfEveryTestEndsWithAllCompleted) {
  for (int page = 0; page < 7; ++page) appState().testEnabled[std::size_t(page)] = true;
  appState().modeText = QStringLiteral("DEMO");
  host.inputs.demoMode = true;
  TestRunner runner(host);
  runner.StartTestRun();
  runner.WaitForRunThread();
  EXPECT_EQ(Messages(), std::vector<std::string>{"message:3260"});
  EXPECT_TRUE(host.Has("report"));
  EXPECT_TRUE(host.Has("idleLook"));
  EXPECT_TRUE(host.Has("timer6:stop"));
  for (int page = 0; page < 7; ++page) EXPECT_TRUE(host.Has("snapshot:" + std::to_string(page))) << page;
  for (int tab = 0; tab < 7; ++tab) EXPECT_TRUE(appState().testHasResults[std::size_t(tab)].load()) << tab;
  // Demonstration mode: only the counter clears and the stream set-up, and
  // Forward Pressure's own trial, which drives the tester in every mode.
  for (const Call& c : tester.Calls())
    EXPECT_TRUE(c.name == "ClearCounterStatistics" || c.name == "SetRxStreamCounterStatistics" ||
                c.name == "FillTxPkt_Addentry" || c.name == "StartTxConfig" || c.name == "StartTxPkt")
        << c;
  EXPECT_EQ(tester.Calls({"StartTxPkt"}).size(), 1u);
  EXPECT_FALSE(appState().testRunning.load());
  EXPECT_FALSE(appState().runActive.load());
  EXPECT_FALSE(runner.RunInProgress());
  // Each trial left a block on the Counter page.
  EXPECT_GE(counterGrid().RowCount(), appState().counterRow.load() + 1);
  EXPECT_TRUE(counterGrid().Text(0, 1).startsWith(QStringLiteral("Benchmark : Error Filtering ( CRC Error )  Trial : 1")));
}

TEST_F(RunFlow, ForwardingRunLoadsEveryFrameSizeAndLearnsOnce) {
  appState().testEnabled[TestPage::Forwarding] = true;
  auto& page = host.pages[TestPage::Forwarding];
  page.texts[1016] = "64", page.texts[1017] = "128", page.texts[1018] = "100";
  page.texts[1025] = "100", page.texts[1029] = "100", page.texts[1030] = "10";
  TestRunner runner(host);
  runner.StartTestRun();
  runner.WaitForRunThread();
  EXPECT_EQ(Messages(), std::vector<std::string>{"message:3260"});
  // The learning frames of both ports, then one trial per size at its one
  // load (start and stop both 100 %).
  std::vector<int> lengths;
  for (const auto& e : tester.entries) lengths.push_back(e.frameLength);
  EXPECT_EQ(lengths, (std::vector<int>{60, 60, 60, 124}));
  const auto starts = tester.Calls({"StartTxPkt"});
  ASSERT_EQ(starts.size(), 4u);
  // Learning frames first, Port A then Port B: a complete start record of
  // 10 frames each.
  EXPECT_EQ(starts[0], (Call{"StartTxPkt", {0, 0, 0, 10, 0}}));
  EXPECT_EQ(starts[1], (Call{"StartTxPkt", {1, 0, 0, 10, 0}}));
  EXPECT_EQ(tester.entries[0].port, 0);
  EXPECT_EQ(tester.entries[1].port, 1);
  EXPECT_EQ(tester.entries[1].frame[6 + 4], 0x01);  // Port B's own address
  // The start's, and one after the stop of each of the two trials.
  EXPECT_EQ(tester.Calls({"GetLinkStatus"}).size(), 3u);
  EXPECT_TRUE(host.Has("summary:1:8:0.5"));
  EXPECT_TRUE(host.Has("summary:1:7:Once"));
}

TEST_F(RunFlow, StopMidRunEndsWithInterruptedAndNoReport) {
  appState().testEnabled[TestPage::Forwarding] = true;
  appState().testEnabled[TestPage::ForwardPressure] = true;
  host.pages[TestPage::Forwarding].texts[1013] = "1000";
  TestRunner runner(host);
  runner.StartTestRun();
  ASSERT_TRUE(host.WaitFor("timer3:start"));
  runner.StopTestRun();
  runner.WaitForRunThread();
  EXPECT_TRUE(host.Has("waitForStop"));
  EXPECT_EQ(Messages(), std::vector<std::string>{"message:3261"});
  EXPECT_FALSE(host.Has("report"));
  EXPECT_FALSE(host.Has("snapshot:6"));  // no further test
  EXPECT_TRUE(host.Has("idleLook"));
  EXPECT_FALSE(appState().testRunning.load());
}

// A tester that stops answering (its program gone while its adapter stays)
// is found by the run: no counter clear before a trial, or no read after
// its stop, answered for five seconds. The run ends through the window's
// device-lost steps (which show "The device is disconnected!" once) with
// no message of its own, judges nothing of the trial and writes no report.
// One unanswered call among answered ones is no lost tester.
struct SilentCase {
  const char* name;
  int unansweredClears;
  int unansweredReads;
  bool lost;
};

class SilentTester : public RunFlow, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentTester, EndsTheRunAsALostTesterOnlyWhenItStaysSilent) {
  const SilentCase& c = GetParam();
  appState().testEnabled[TestPage::Forwarding] = true;
  appState().testEnabled[TestPage::ForwardPressure] = true;
  TesterApi api = tester.Api();
  auto clears = std::make_shared<int>(c.unansweredClears);
  auto reads = std::make_shared<int>(c.unansweredReads);
  api.ClearCounterStatistics = [clears](std::int32_t) { return (*clears)-- > 0 ? 0 : 1; };
  // The link status read that follows a trial's stop.
  api.GetLinkStatus = [reads] { return (*reads)-- > 0 ? 0 : 1; };
  SetTesterApi(api);
  TestRunner runner(host);
  runner.StartTestRun();
  runner.WaitForRunThread();
  EXPECT_FALSE(appState().testRunning.load());
  if (!c.lost) {
    EXPECT_EQ(Messages(), std::vector<std::string>{"message:3260"});
    EXPECT_TRUE(host.Has("report"));
    EXPECT_FALSE(host.Has("deviceLost"));
    return;
  }
  EXPECT_EQ(host.Starting("deviceLost"), std::vector<std::string>{"deviceLost"});
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(host.Has("log:The tester does not answer: the run ends"));
  EXPECT_FALSE(host.Has("report"));
  EXPECT_FALSE(host.Has("snapshot:6"));  // no further test
  for (int row = 0; row < counterGrid().RowCount(); ++row)
    EXPECT_FALSE(counterGrid().Text(0, row).endsWith(QStringLiteral("ed"))) << "a verdict in row " << row;
  EXPECT_TRUE(testResults().Copy().forwardingFrameResults.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentTester,
    ::testing::Values(SilentCase{"NoClearAnswered", 1'000'000, 0, true},
                      SilentCase{"NoReadAnsweredAfterTheStop", 0, 1'000'000, true},
                      SilentCase{"OneClearUnanswered", 1, 0, false},
                      SilentCase{"ThreeReadsUnanswered", 0, 3, false}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

TEST_F(RunFlow, StopWhileIdleOnlyStopsTheTester) {
  TestRunner runner(host);
  runner.StopTestRun();
  EXPECT_FALSE(host.Has("waitForStop"));
  EXPECT_EQ(tester.Calls(), (std::vector<Call>{{"StopTxPkt", {0}}, {"StopTxPkt", {1}}}));
  EXPECT_FALSE(appState().runAborted.load());
  EXPECT_FALSE(runner.RunInProgress());
}

// Stop ends with the chassis server's stream counters of group 3, in every
// mode; in demonstration mode the tester gets no stop call.
TEST_F(RunFlow, StopStopsTheChassisStreamCountersInEveryMode) {
  for (const bool demo : {false, true}) {
    tester.Clear();
    appState().modeText = demo ? QStringLiteral("DEMO") : QString();
    runner_test::RecordingHost stopping;
    TestRunner runner(stopping);
    runner.StopTestRun();
    const auto events = stopping.Events();
    ASSERT_GE(events.size(), 2u) << demo;
    EXPECT_EQ(events[events.size() - 2], "stopStreamCounters") << demo;
    EXPECT_EQ(events.back(), "log:Stop Testing") << demo;
    EXPECT_EQ(tester.Calls({"StopTxPkt"}).size(), demo ? 0u : 2u);
  }
}

TEST_F(RunFlow, StopDuringTheLinkWaitEndsTheStart) {
  appState().testEnabled[TestPage::Forwarding] = true;
  host.inputs.ports[0] = {"100M", "Full", "Off", "Random", "Force"};  // expects link code 3, sees 9
  host.inputs.mediaTimeoutText = "5";
  // The Stop command arrives while the GUI thread waits for the links.
  struct StoppingHost : runner_test::RecordingHost {
    TestRunner* runner = nullptr;
    void WaitOnGuiThread(std::chrono::milliseconds d, bool u) override {
      RecordingHost::WaitOnGuiThread(d, u);
      if (runner && !stopped) stopped = true, runner->StopTestRun();
    }
    bool stopped = false;
  } stopping;
  stopping.inputs = host.inputs;
  stopping.pages = host.pages;
  TestRunner stoppable(stopping);
  stopping.runner = &stoppable;
  stoppable.StartTestRun();
  stoppable.WaitForRunThread();
  EXPECT_TRUE(stopping.stopped);
  EXPECT_FALSE(stopping.Has("snapshot:1"));
  EXPECT_EQ(stopping.Starting("message:"), std::vector<std::string>{"message:3261"});
  EXPECT_FALSE(stopping.Has("ask:3257"));
}

TEST(RunWaits, ReturnOnStop) {
  AppState& s = appState();
  s.testRunning = false;
  const auto t0 = std::chrono::steady_clock::now();
  run_thread::WaitSecondsWhileRunning(1000);
  run_thread::WaitSeconds(1000);
  run_thread::WaitMilliseconds(1000000);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  s.testRunning = true;
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    run_thread::WaitSecondsWhileRunning(100000);  // 1000 s at the test's scale
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  s.testRunning = false;
  run_thread::NotifyRunWaiters();
  waiter.join();
  EXPECT_TRUE(returned.load());
}

TEST(RunWaits, WaitUntilSeesItsCondition) {
  appState().testRunning = true;
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    flag = true;
    run_thread::NotifyRunWaiters();
  });
  EXPECT_TRUE(run_thread::WaitUntil([&] { return flag.load(); }, std::chrono::minutes(5)));
  setter.join();
  EXPECT_FALSE(run_thread::WaitUntil([] { return false; }, std::chrono::milliseconds(1)));
  appState().testRunning = false;
}

}  // namespace
