// A clean program state, the recording tester and host, and the pages of
// a short run for the runner's flow tests.
#pragma once

#include "app_state.h"
#include "counter_page.h"
#include "run_thread.h"
#include "runner_fakes.h"
#include "test_results.h"
#include "test_runner.h"
#include "tester_api.h"

#include <gtest/gtest.h>

namespace runner_test {

// Gives each runner flow test a known start. The program state, search state, results and counter
// grid are shared by the whole program, so SetUp overwrites them before each test. It also puts a
// recording tester behind the global tester API and gives the recording host its pages. A test
// then changes single fields or page texts, starts a run, and compares the recorded calls and
// messages.
inline PageSnapshot Page(std::map<int, std::string> texts, int learningMode = 0) {
  PageSnapshot p;
  p.texts = std::move(texts);
  p.learning.mode = learningMode;
  p.learning.modeText = learningMode == 0 ? "Never" : learningMode == 1 ? "Once" : "Every Trial";
  p.learning.delayText = "0.5";
  p.learning.frameCountText = "10";
  p.learning.frameGapText = "96";
  p.pairCount = 1;
  return p;
}

// Every test page with one trial of one second and few loads and sizes.
inline std::map<int, PageSnapshot> ShortRunPages() {
  const std::map<int, std::string> loads = {{1025, "50"}, {1029, "100"}, {1030, "50"}};
  // Takes the first map by value, so the caller's stays unchanged; insert keeps the first map's
  // text where both hold a key.
  auto with = [](std::map<int, std::string> a, const std::map<int, std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  std::map<int, PageSnapshot> pages;
  pages[TestPage::ErrorFiltering] = Page(with({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1036, "0"}}, loads));
  pages[TestPage::Forwarding] =
      Page(with({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1017, "128"}, {1018, "64"}, {1038, "0"}}, loads), 1);
  pages[TestPage::BroadcastForwarding] =
      Page(with({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1017, "64"}, {1018, "64"}, {1038, "0"}}, loads));
  pages[TestPage::BroadcastLatency] =
      Page({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1017, "64"}, {1018, "64"}, {1025, "10"}, {1036, "0"}});
  pages[TestPage::ForwardPressure] =
      Page({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1017, "64"}, {1018, "64"}, {1037, "0"}});
  pages[TestPage::AddressLearning] = Page({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1017, "300"}, {1025, "1000"}});
  pages[TestPage::AddressCaching] = Page({{1013, "1"}, {1015, "1"}, {1016, "64"}, {1018, "1000"}, {1025, "300"}});
  return pages;
}

class RunFlow : public ::testing::Test {
 protected:
  // Some tests call this again for each case of a loop. It doesn't clear the calls and events
  // already recorded, so those tests clear the tester and use a fresh host.
  void SetUp() override {
    AppState& s = appState();
    ResetTestRunFields(s);
    s.testRunning = false;
    s.runActive = false;
    s.connected = true;
    // The tests treat 9 as a 1G link, 3 as 100M full and 255 as down.
    s.linkCodeA = 9;
    s.linkCodeB = 9;
    s.direction = 0;
    s.modeText.clear();
    s.modelText = QStringLiteral("ZyTarn-301");
    // With no test enabled a start ends with message 3256, so each test enables its own.
    for (auto& e : s.testEnabled) e = false;
    for (auto& e : s.testHasResults) e = false;
    for (auto& e : s.txEndSeen) e = false;
    binarySearchState().forwardLoad = 0.0;
    binarySearchState().reverseLoad = 0.0;
    testResults().Write([](TestResults& r) { r = TestResults{}; });
    ResetCounterGrid(counterGrid());
    SetTesterApi(tester.Api());
    host.inputs.minimumWaitText = "0";
    host.inputs.mediaTimeoutText = "0";
    host.pages = ShortRunPages();
  }
  // The flag falls before the notification, so a woken waiter finds the run ended. The API is
  // reset while the tester it calls still exists.
  void TearDown() override {
    appState().testRunning = false;
    run_thread::NotifyRunWaiters();
    ResetTesterApi();
  }

  std::vector<std::string> Messages() const { return host.Starting("message:"); }

  RecordingTester tester;
  RecordingHost host;
};

}  // namespace runner_test
