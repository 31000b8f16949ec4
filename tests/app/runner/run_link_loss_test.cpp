// Link-status events during and outside a run: they change link codes and
// fibre flags, and a link lost during a run ends it with message 3255.
#include "device_link.h"
#include "run_flow_fixture.h"

#include <gtest/gtest.h>

namespace {

using runner_test::Call;
using runner_test::RunFlow;

DeviceEvent LinkEvent(std::uint16_t codeA, std::uint16_t codeB, std::uint8_t fiberA = 0, std::uint8_t fiberB = 0) {
  DeviceEvent event;
  event.type = DeviceEventType::LinkStatus;
  event.link[0].code = codeA;
  event.link[0].fiber = fiberA;
  event.link[1].code = codeB;
  event.link[1].fiber = fiberB;
  return event;
}

TEST_F(RunFlow, LinkStatusNeverRevivesARun) {
  AppState& s = appState();
  s.runAborted = true;
  const auto lost = ApplyDeviceEventToState(LinkEvent(9, 3, 1, 0), s);
  EXPECT_FALSE(s.testRunning.load());
  EXPECT_TRUE(s.runAborted.load());
  EXPECT_EQ(s.linkCodeA.load(), 9);
  EXPECT_EQ(s.linkCodeB.load(), 3);
  EXPECT_TRUE(s.fiberA.load());
  EXPECT_FALSE(s.fiberB.load());
  EXPECT_EQ(lost, (std::array<bool, 2>{false, false}));
}

TEST_F(RunFlow, LinkDownCountsOnlyAfterTheLinkWait) {
  AppState& s = appState();
  s.testRunning = true;
  EXPECT_EQ(ApplyDeviceEventToState(LinkEvent(255, 9), s), (std::array<bool, 2>{false, false}));
  EXPECT_TRUE(s.testRunning.load());
  EXPECT_FALSE(s.linkLostDuringRun.load());
  s.linkWaitDone = true;
  EXPECT_EQ(ApplyDeviceEventToState(LinkEvent(9, 255), s), (std::array<bool, 2>{false, true}));
  EXPECT_FALSE(s.testRunning.load());
  EXPECT_TRUE(s.linkLostDuringRun.load());
}

TEST_F(RunFlow, TransmitEndOfAnUnknownPortIsIgnored) {
  DeviceEvent event;
  event.type = DeviceEventType::PortNotify;
  event.port = 7;
  ApplyDeviceEventToState(event, appState());
  EXPECT_FALSE(appState().txEndSeen[0].load());
  EXPECT_FALSE(appState().txEndSeen[1].load());
  event.port = 1;
  ApplyDeviceEventToState(event, appState());
  EXPECT_TRUE(appState().txEndSeen[1].load());
}

TEST_F(RunFlow, LinkLostMidRunEndsWithLinkDownAndAReport) {
  appState().testEnabled[TestPage::Forwarding] = true;
  appState().testEnabled[TestPage::ForwardPressure] = true;
  host.pages[TestPage::Forwarding].texts[1013] = "1000";
  TestRunner runner(host);
  runner.StartTestRun();
  ASSERT_TRUE(host.WaitFor("timer3:start"));
  ApplyDeviceEventToState(LinkEvent(9, 255), appState());
  runner.WaitForRunThread();
  EXPECT_EQ(Messages(), std::vector<std::string>{"message:3255"});
  EXPECT_TRUE(host.Has("report"));
  EXPECT_FALSE(host.Has("snapshot:6"));
  EXPECT_TRUE(host.Has("idleLook"));
  // The run ended in its wait: the port it had started is stopped, also
  // the one whose link did not go, and nothing starts after the loss.
  const auto calls = tester.Calls({"StartTxPkt", "StopTxPkt"});
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), (Call{"StopTxPkt", {0}}));
  // The idle window asks for the link status again, and that answer does not
  // start anything.
  EXPECT_EQ(tester.Calls().back(), (Call{"GetLinkStatus", {}}));
  ApplyDeviceEventToState(LinkEvent(9, 9), appState());
  EXPECT_FALSE(appState().testRunning.load());
}

}  // namespace
