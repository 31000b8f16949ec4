/*
 * Runs the enabled tests of the table one after another on the run thread, then closes the run.
 * Each test reads its page once and nests its loops: trials outside, frame sizes within them,
 * loads innermost, with transmission, counter reading and verdict for each load. Hooks in a test's
 * descriptor replace or extend single stages; the defaults here serve a test without them. The
 * stages hand their position on through the shared AppState (current load and size, done flags,
 * counter row). Clearing testRunning winds the loops down, and the closing steps still run.
 */
#include "run_thread.h"

#include "app_state.h"
#include "counter_page.h"
#include "result_grids.h"
#include "run_text.h"
#include "run_waits.h"
#include "test_results.h"
#include "trial.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

using run_thread::WaitMilliseconds;
using run_thread::WaitSeconds;

namespace {

bool Running(const RunContext& ctx) { return ctx.state.testRunning.load(); }

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct; the buffer that localtime shares could be overwritten
  // by another thread.
  localtime_r(&now, &local);
  return Printf("%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
}

// Besides formatting, this decides when two loads are equal in LoadStep. Ten steps of 0.1 from 0
// add up to 0.9999999999999999, which still matches a stop load of 1 because both print as 1.00.
std::string LoadText(double load) { return Printf("%0.2f", load); }

// The chart series of each result tab.
std::pair<int, int> SeriesOfTab(int tab) {
  switch (tab) {
    case TestTab::ErrorFiltering: return {0, 0};
    case TestTab::Forwarding: return {1, 4};
    case TestTab::BroadcastForwarding: return {5, 8};
    case TestTab::BroadcastLatency: return {9, 13};
    case TestTab::ForwardPressure: return {14, 17};
    case TestTab::AddressLearning: return {18, 20};
    case TestTab::AddressCaching: return {21, 23};
    // Both ends of a range are inclusive, so a first above the last is an empty range and the
    // clearing loop in RunTestFrame does nothing.
    default: return {1, 0};
  }
}

// A frame size the trial can build: at least the header, at most the
// largest entry.
std::int32_t UsableFrameSize(RunContext& ctx, std::int32_t size) {
  // An empty size edit reads as 0 and is raised to kSmallestTrialFrame here; the log line tells
  // the user that the size sent is not the one entered.
  const std::int32_t usable = std::clamp(size, kSmallestTrialFrame, kLargestStoredFrame + 4);
  if (usable != size) ctx.host.AppendLog(Printf("Frame size %d cannot be sent; %d is used", size, usable));
  return usable;
}

void SetFrameSize(RunContext& ctx, std::int32_t size, const std::string& text) {
  ctx.state.frameSize = size;
  // A custom size keeps the text of its list entry for display, even where the size in use was
  // adjusted; an empty text means that the number itself is shown.
  ctx.frameSizeText = text.empty() ? Printf("%d", size) : text;
}

void ReadLearningSetup(RunContext& ctx) {
  const LearningSetupSnapshot& l = ctx.page.learning;
  const double count = LeadingNumberOf(l.frameCountText);
  // The limit is applied before the cast because converting a double beyond the integer's range is
  // undefined. Zero, a negative number or no number at all gives 0 frames.
  ctx.state.learningFrameCount =
      count > 0.0 ? std::uint64_t(std::min(count, double(std::numeric_limits<std::uint32_t>::max()))) : 0;
  const double gap = LeadingNumberOf(l.frameGapText);
  ctx.state.learningFrameGap = std::int32_t(std::clamp(gap, 0.0, double(std::numeric_limits<std::int32_t>::max())));
  // Seconds become milliseconds, so "1.5" gives 1500. The cap of 4.0e9 lies below the 32-bit
  // maximum of 4294967295, which keeps the cast in range.
  const double delay = LeadingNumberOf(l.delayText) * 1000.0;
  ctx.learningDelayMs = delay > 0.0 ? std::uint32_t(std::min(delay, 4.0e9)) : 0;
  ctx.learningMode = l.mode;
}

void ReadCommonParameters(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  const PageSnapshot& p = ctx.page;
  s.testDuration = std::max(0, p.Integer(1013));
  // With a trial count of 0, DefaultTrialLoops makes no pass, but the test still writes its
  // summary.
  s.trialCount = std::max(0, p.Integer(1015));
  switch (test.loads) {
    case LoadPlan::StepRange:
      s.loadStart = p.Number(1025);
      s.loadStop = p.Number(1029);
      s.loadStep = p.Number(1030);
      break;
    case LoadPlan::TrafficLoad:
      s.loadStart = s.loadStop = p.Number(1025);
      s.loadStep = 0.0;
      break;
    case LoadPlan::FullLoad:
    case LoadPlan::Addresses:
      s.loadStart = s.loadStop = 100.0;
      s.loadStep = 0.0;
      break;
  }
  if (test.sizes == SizePlan::StepRange) {
    s.frameSizeStart = p.Integer(1016);
    s.frameSizeStop = p.Integer(1017);
    s.frameSizeStep = p.Integer(1018);
  } else {
    // Equal start and stop make a plan of one size: FrameSizeStep finds the stop size already run
    // and ends the loop.
    s.frameSizeStart = s.frameSizeStop = p.Integer(1016);
    s.frameSizeStep = 0;
  }
  // The address pages use some of the ids above for other values. Edit 1013, already read as the
  // duration, is also the aging time; 1017 is the address count of Address Learning, and 1018 the
  // learning rate of Address Caching.
  if (test.page == TestPage::AddressLearning) {
    ctx.search.forwardLoad = p.Number(1025);
    s.addressCount = p.Integer(1017);
    s.agingTime = p.Integer(1013);
  } else if (test.page == TestPage::AddressCaching) {
    ctx.search.forwardLoad = p.Number(1025);
    s.learningRate = p.Integer(1018);
    s.agingTime = p.Integer(1013);
  }
}

bool AddressTest(const TestDescriptor& test) {
  return test.page == TestPage::AddressLearning || test.page == TestPage::AddressCaching;
}

// The summary row that holds the testing interval.
int IntervalRow(const TestDescriptor& test) { return AddressTest(test) ? 7 : 9; }

// The port pairs a test ran on: those the chassis mapped for it, and on a
// tester without a chassis (an empty pair list) its own pair, Port A and
// Port B.
int PairsThatRan(const PageSnapshot& page) { return std::max(1, page.pairCount); }

void WriteSummaryRows(RunContext& ctx, const TestDescriptor& test, const std::string& startTime) {
  const PageSnapshot& p = ctx.page;
  const LearningSetupSnapshot& l = p.learning;
  // The interval row, 7 in this layout and 9 in the one below, gets only the start time for now.
  // RunTestFrame rewrites it with the end time through IntervalRow, so the row numbers there and
  // here must stay in step.
  if (AddressTest(test)) {
    std::vector<std::pair<int, std::string>> rows = {
        {2, ctx.inputs.testerName},
        {3, ctx.inputs.dutName},
        {4, p.Text(1013)},
        {5, p.Text(1015)},
        {6, "1"},
        {7, startTime + " ~ "},
        {8, p.Text(1025) + " / " + p.Text(1029) + " / " + p.Text(1030)},
    };
    // Address Caching puts two rows of its own at 9 and 10, which moves the three description rows
    // from 9 to 11 down to 11 to 13.
    int next = 9;
    if (test.page == TestPage::AddressCaching) {
      rows.push_back({9, p.Checked(1391) ? p.Text(1017) : std::string("Disable")});
      rows.push_back({10, p.Checked(1035) ? std::string("Once") : std::string("Binary Search")});
      next = 11;
    }
    rows.push_back({next, ctx.inputs.mainDescription});
    rows.push_back({next + 1, ctx.inputs.note1});
    rows.push_back({next + 2, ctx.inputs.note2});
    ctx.host.WriteResultSummary(test.tab, rows);
    return;
  }
  std::vector<std::pair<int, std::string>> rows = {
      {2, ctx.inputs.testerName},
      {3, ctx.inputs.dutName},
      {4, p.Text(1013)},
      {5, p.Text(1015)},
      {6, Printf("%d", PairsThatRan(p))},
      {7, l.modeText},
      {8, l.modeText == "Never" ? std::string("n/a") : l.delayText},
      {9, startTime + " ~ "},
      {12, ctx.inputs.mainDescription},
      {13, ctx.inputs.note1},
      {14, ctx.inputs.note2},
  };
  // The frame-size tests' sizes, and the load or gap of the two that run at
  // one (Forwarding's loads go with its method's labels).
  if (test.sizes == SizePlan::StepRange)
    rows.push_back(
        {10, p.Checked(1022) ? std::string("Custom") : p.Text(1016) + " / " + p.Text(1017) + " / " + p.Text(1018)});
  if (test.page == TestPage::BroadcastLatency) rows.push_back({11, p.Text(1025)});
  if (test.page == TestPage::ForwardPressure) rows.push_back({11, p.Text(1036)});
  ctx.host.WriteResultSummary(test.tab, rows);
}

// The forward direction, and in bi-directional runs the reverse one:
// "Passed" when frames were sent and every one arrived good.
void DefaultVerdict(RunContext& ctx, const TestDescriptor&) {
  // The lambda returns a copy, so both directions are judged on the same counters. Forward
  // compares what port 0 sent with what port 1 received good, reverse the other way round; 1000
  // sent and 999 good fails, and so does 0 sent.
  const auto summary = ctx.results.Read([](const TestResults& r) { return r.counterSummary; });
  const auto passed = [](std::uint64_t sent, std::uint64_t good) { return sent != 0 && good == sent; };
  WriteCounterVerdict(ctx, false, passed(summary[0][CounterSummary::txPackets], summary[1][CounterSummary::goodPackets]));
  if (ctx.state.bidirectionalRun.load())
    WriteCounterVerdict(ctx, true, passed(summary[1][CounterSummary::txPackets], summary[0][CounterSummary::goodPackets]));
}

void NextLoad(RunContext& ctx, const TestDescriptor& test) {
  if (test.loads == LoadPlan::StepRange)
    LoadStep(ctx.state);
  else
    ctx.state.loadSearchDone = true;
}

void OneTrialCycle(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  if (ctx.learningMode == 2) LearningPhase(ctx, ctx.learningDelayMs);
  // LoadStep set lastLoadReached when it stored the final load after the previous trial. Marking
  // the search done before this trial still lets that load run once, and the loop in TrialCycles
  // ends after it.
  if (s.lastLoadReached.load()) s.loadSearchDone = true;
  const bool ran = Running(ctx);
  if (ran) {
    ctx.stepText = Printf("Benchmark : %s  Trial : %d  Repetition : %d  Duration : %d.0000 sec.",
                          ctx.benchmarkName.c_str(), s.currentTrial.load(), s.currentRepetition.load(),
                          s.testDuration.load());
    ctx.host.AppendLog(ctx.stepText);
    // The order matters: beforeTrial finds the frames already built and can still change them
    // before they are sent, and the record and verdict stages need the counters that are read
    // after the trial.
    BuildTrialFrames(*ctx.entries, s, ctx.frames);
    if (test.beforeTrial) test.beforeTrial(ctx, test);
    RunOneTrial(ctx, s.currentLoad.load());
    ReadTrialCounters(ctx);
    if (test.recordTrial) test.recordTrial(ctx, test);
    // A verdict hook also takes the place of NextLoad, so it must move currentLoad on or set
    // loadSearchDone itself. Otherwise TrialCycles would repeat the same load until the run is
    // stopped.
    if (test.verdict)
      test.verdict(ctx, test);
    else {
      DefaultVerdict(ctx, test);
      NextLoad(ctx, test);
    }
  } else {
    s.loadSearchDone = true;
  }
  if (Running(ctx)) ctx.host.BuildChart(test.tab);
  WaitSeconds(1);
  // Moving on by a whole block puts the next cycle's verdict in rows of its own instead of over
  // this one.
  s.counterRow = s.counterRow.load() + kCounterBlockRows;
  s.currentRepetition = s.currentRepetition.load() + 1;
}

// Each trial goes through the whole size range again, and each size through its loads: 2 trials of
// 3 sizes with 4 loads make 24 cycles.
void DefaultTrialLoops(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  for (int trial = 1; trial <= s.trialCount.load() && Running(ctx); ++trial) {
    s.currentTrial = trial;
    FrameSizeLoop(ctx, test);
  }
}

}  // namespace

std::array<TestDescriptor, 7>& RunTestTable() {
  // The table is built once, on the first call, with its hooks installed before anyone sees it.
  // Callers get a reference to that one table, so a change made through it lasts for later runs.
  static std::array<TestDescriptor, 7> table = [] {
    std::array<TestDescriptor, 7> t{};
    t[0] = {"Error Filtering", TestPage::ErrorFiltering, TestTab::ErrorFiltering, &AppState::errorFilteringActive, true,
            1034, false, false, SizePlan::Single, LoadPlan::StepRange};
    t[1] = {"Forwarding", TestPage::Forwarding, TestTab::Forwarding, &AppState::forwardingActive, true,
            1024, false, true, SizePlan::StepRange, LoadPlan::StepRange};
    t[2] = {"Broadcast Forwarding", TestPage::BroadcastForwarding, TestTab::BroadcastForwarding,
            &AppState::broadcastForwardingActive, true, 1024, true, true, SizePlan::StepRange, LoadPlan::StepRange};
    t[3] = {"Broadcast Latency", TestPage::BroadcastLatency, TestTab::BroadcastLatency,
            &AppState::broadcastLatencyActive, true, 1024, true, false, SizePlan::StepRange, LoadPlan::TrafficLoad};
    t[4] = {"Forward Pressure", TestPage::ForwardPressure, TestTab::ForwardPressure, &AppState::forwardPressureActive,
            true, 1024, false, false, SizePlan::StepRange, LoadPlan::FullLoad};
    // The -1 means that the page has no bi-directional check box; RunTestFrame then runs the
    // forward direction only.
    t[5] = {"Address Learning", TestPage::AddressLearning, TestTab::AddressLearning,
            &AppState::addressLearningActive, false, -1, false, false, SizePlan::Single, LoadPlan::Addresses};
    t[6] = {"Address Caching", TestPage::AddressCaching, TestTab::AddressCaching, &AppState::addressCachingActive,
            false, -1, false, false, SizePlan::Single, LoadPlan::Addresses};
    InstallTestHooks(t);
    return t;
  }();
  return table;
}

// The verdict can change on the way: a pass with no transmission behind it becomes "Failed" and is
// logged. A caller that goes on working with the verdict needs the returned value, not the one it
// passed in.
bool WriteCounterVerdict(RunContext& ctx, bool reverse, bool passed) {
  const std::string& label = reverse ? ctx.reverseLabel : ctx.forwardLabel;
  // Frames that were never sent cannot have been forwarded or filtered.
  if (passed && !ctx.transmission.Sent(reverse ? 1 : 0)) {
    passed = false;
    const TrialTransmission& t = ctx.transmission;
    const std::size_t d = reverse ? 1 : 0;
    // The reasons are tested from the earliest stage on, so a start that was neither confirmed nor
    // counted is reported as unconfirmed.
    ctx.host.AppendLog(label + (!t.startMade[d]      ? "was never started"
                                : t.startRefused[d] ? "was not confirmed started by the tester"
                                                    : "sent no frame by the tester's count") +
                       ": the trial failed");
  }
  SetCounterVerdict(ctx.counter, ctx.state.counterRow.load(), reverse ? 3 : 0,
                    QString::fromStdString(label + (passed ? "Passed" : "Failed")),
                    passed ? kVerdictPassedColor : kVerdictFailedColor);
  return passed;
}

bool RunGoesOn(const RunContext& ctx) { return Running(ctx); }

void LearningPhase(RunContext& ctx, std::uint32_t delayMs) {
  // Demonstration mode sends nothing but still shows the status text and waits out the delay.
  if (!ctx.demoMode) {
    ctx.host.AppendLog("Learning");
    SendLearningFrames(ctx);
  }
  ctx.host.SetStatusText("Delay time after learning...");
  WaitMilliseconds(delayMs);
  ctx.host.SetStatusText("");
}

// Moves currentLoad on after a trial. From 10 to 25 in steps of 10 the loads are 10, 20 and 25:
// the 30 that would overshoot is cut back to the stop load and flagged as the last. A stop below
// the start, such as 50 to 20, runs 50 and then 20.
void LoadStep(AppState& state) {
  const double step = state.loadStep.load();
  const double stop = state.loadStop.load();
  // The load just run was the stop load (a range of one load): the plan is
  // done, instead of running that load once more.
  if (LoadText(stop) == LoadText(state.currentLoad.load())) {
    state.lastLoadReached = true;
    state.loadSearchDone = true;
    return;
  }
  // A step that does not advance goes straight to the stop load.
  const double load = step > 0.0 ? state.currentLoad.load() + step : stop;
  state.currentLoad = load;
  if (LoadText(stop) == LoadText(load)) {
    state.lastLoadReached = true;
  } else if (stop < load) {
    state.currentLoad = stop;
    state.lastLoadReached = true;
  }
}

// The size counterpart of LoadStep: 64 to 1518 in steps of 500 gives 64, 564, 1064 and 1518. The
// sum is formed in 64 bits because a size near the 32-bit maximum plus the step would overflow.
void FrameSizeStep(AppState& state) {
  const std::int32_t stop = state.frameSizeStop.load();
  if (state.currentFrameSize.load() == stop) {
    state.frameSizesDone = true;
    return;
  }
  const std::int32_t step = state.frameSizeStep.load();
  // A step that does not advance goes straight to the stop size.
  const std::int64_t next = step > 0 ? std::int64_t(state.currentFrameSize.load()) + step : std::int64_t(stop);
  if (next >= stop) {
    state.currentFrameSize = stop;
    state.lastFrameSizeReached = true;
  } else {
    state.currentFrameSize = std::int32_t(next);
  }
}

void TrialCycles(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  s.currentRepetition = 1;
  // These flags still hold the end state of the previous frame size; left set, lastLoadReached
  // would end this size after its first load.
  s.lastLoadReached = false;
  s.loadSearchDone = false;
  s.currentLoad = s.loadStart.load();
  // A cycle hook replaces the whole load loop but starts from the same reset state.
  if (test.cycle) {
    test.cycle(ctx, test);
    return;
  }
  do {
    OneTrialCycle(ctx, test);
  } while (!s.loadSearchDone.load() && Running(ctx));
}

void FrameSizeLoop(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  s.frameSizeIndex = 0;
  if (test.sizes == SizePlan::StepRange && ctx.page.Checked(1022)) {
    // The custom sizes run in list order, and an empty list runs no trial. This path leaves
    // currentFrameSize alone and sets only the size in use.
    for (const std::string& text : ctx.page.customFrameSizes) {
      if (!Running(ctx)) break;
      s.frameSizeIndex = s.frameSizeIndex.load() + 1;
      const std::int32_t size = UsableFrameSize(ctx, std::int32_t(LeadingNumberOf(text)));
      SetFrameSize(ctx, size, text);
      if (test.sizeSetup) test.sizeSetup(ctx, test);
      TrialCycles(ctx, test);
    }
    return;
  }
  s.currentFrameSize = s.frameSizeStart.load();
  s.lastFrameSizeReached = false;
  s.frameSizesDone = false;
  do {
    // FrameSizeStep has stored the stop size, so this pass is the last one.
    if (s.lastFrameSizeReached.load()) s.frameSizesDone = true;
    s.frameSizeIndex = s.frameSizeIndex.load() + 1;
    // Only the size in use is limited. currentFrameSize keeps the page's value, so that
    // FrameSizeStep still compares like with like against the stop size.
    SetFrameSize(ctx, UsableFrameSize(ctx, s.currentFrameSize.load()), std::string());
    if (test.sizeSetup) test.sizeSetup(ctx, test);
    TrialCycles(ctx, test);
    // A stop below the start runs the start size alone. FrameSizeStep would take the smaller stop
    // as the next size, because any advance is already past it.
    if (s.frameSizeStop.load() < s.frameSizeStart.load())
      s.frameSizesDone = true;
    else
      FrameSizeStep(s);
  } while (!s.frameSizesDone.load() && Running(ctx));
}

void RunTestFrame(RunContext& ctx, const TestDescriptor& test) {
  AppState& s = ctx.state;
  // Once the run is stopped, the remaining tests return here before touching any state, and
  // control falls through to EndTestRun.
  if (!s.testEnabled[std::size_t(test.page)].load() || !Running(ctx)) return;
  (s.*test.active) = true;
  ctx.benchmarkName = test.name;
  s.broadcastFrames = test.broadcastFrames;
  s.stepUpActive = test.stepUp;

  // Only Error Filtering inserts errors, trial by trial: every test starts
  // with sound frames, whatever the test before it sent.
  for (ZyTarn301_TxPktEntry_T& entry : ctx.entries->entry) entry.errorType = 0;

  // The page as its validator left it.
  ctx.page = ctx.host.TakePageSnapshot(test.page);
  ctx.learningMode = 0;
  ctx.learningDelayMs = 0;
  if (test.hasLearningSetup) {
    ReadLearningSetup(ctx);
    // "Once" learns here, ahead of all trials; "Every Trial" (mode 2) is handled in OneTrialCycle.
    if (Running(ctx) && ctx.learningMode == 1) LearningPhase(ctx, ctx.learningDelayMs);
  } else {
    ctx.learningMode = 0;
  }
  ctx.results.Write([](TestResults& r) { r.counterSummary = {}; });

  // The learning phase can take a while, so the run may have been stopped since the check at the
  // top; the result windows are then left as they are.
  if (Running(ctx)) {
    s.shownResultTab = test.tab;
    const bool both = test.biDirectionControl >= 0 && ctx.page.Checked(test.biDirectionControl);
    s.bidirectionalRun = both;
    ctx.results.Write([&](TestResults& r) {
      if (test.tab < int(r.biDirectional.size())) r.biDirectional[std::size_t(test.tab)] = both;
    });
    ctx.host.HideResultPages();
    ctx.host.ShowResultPage(test.tab);
  }

  // The common values come first so that a readParameters hook can build on them or override them.
  ReadCommonParameters(ctx, test);
  if (test.readParameters) test.readParameters(ctx, test);
  const std::string startTime = LocalTimeText();
  WriteSummaryRows(ctx, test, startTime);
  const std::pair<int, int> series = SeriesOfTab(test.tab);
  // Empties just this test's series, so that points from an earlier run do not mix with the new
  // ones.
  ctx.results.Write([&](TestResults& r) {
    for (int k = series.first; k <= series.second; ++k) r.series[std::size_t(k)].clear();
  });
  s.testHasResults[std::size_t(test.tab)] = true;

  if (test.trialLoops)
    test.trialLoops(ctx, test);
  else
    DefaultTrialLoops(ctx, test);

  (s.*test.active) = false;
  // The tests share these flags, so they go back to false before the next one starts.
  s.bidirectionalRun = false;
  s.broadcastFrames = false;
  s.stepUpActive = false;
  ctx.host.WriteResultSummary(test.tab, {{IntervalRow(test), startTime + " ~ " + LocalTimeText()}});
  if (Running(ctx)) ctx.host.SaveReportChart(test.tab);
  ctx.host.SetStatusText("Test complete ...");
  if (Running(ctx)) WaitSeconds(1);
}

void ClearLastRunResults(RunContext& ctx) {
  ctx.results.Write([](TestResults& r) {
    r.counterSummary = {};
    r.errorTypeShown = {};
    r.forwardingFrameResults.clear();
  });
  // Pages count from 1 here. The chart series are not touched: RunTestFrame clears those of a test
  // when it runs.
  for (int page = 1; page <= kResultPageCount; ++page) ResetResultGridLabels(page);
}

void EndTestRun(RunContext& ctx) {
  AppState& s = ctx.state;
  s.runActive = false;
  ctx.host.StopElapsedClock();
  if (!s.runAborted.load()) ctx.host.RequestAutomaticReport();
  // The most specific cause wins: a lost link is reported ahead of the general interruption, and a
  // message already shown during the run suppresses the latter. testRunning still being set here
  // marks a run that went to its end, so it may only be cleared after this choice.
  if (s.linkLostDuringRun.load()) {
    ctx.host.ShowMessage({RunMessageId::LinkDown, {}, RunMessageIcon::Exclamation});
  } else if (s.runAborted.load() || s.stopRequested.load()) {
    if (!s.runMessageShown.load())
      ctx.host.ShowMessage({RunMessageId::TestsInterrupted, {}, RunMessageIcon::Exclamation});
  } else if (s.testRunning.load()) {
    ctx.host.ShowMessage({RunMessageId::AllTestsCompleted, {}, RunMessageIcon::None});
  }
  // The run is over: nothing may take the program for a running one.
  s.testRunning = false;
  // The waiters are woken after the flag is cleared, so that they find the run ended when they
  // check it.
  run_thread::NotifyRunWaiters();
  ctx.host.ShowEndOfRunLook({s.connected.load()});
  if (!ctx.demoMode && s.connected.load()) ctx.api.GetLinkStatus();
}

// EndTestRun follows in any case, also after a stop, because it resets the run flags and brings
// back the idle window.
void TestRunThread(RunContext& ctx) {
  for (const TestDescriptor& test : RunTestTable()) RunTestFrame(ctx, test);
  EndTestRun(ctx);
}
