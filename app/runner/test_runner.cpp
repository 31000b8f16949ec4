/*
 * Prepares a test run on the caller's thread, then hands the trials to a worker thread that runs
 * `TestRunThread`. A start takes the window's inputs into `ctx_`, checks them, sets the media of
 * both ports, waits for the links and fills in the transmit settings before the thread is
 * launched. The helpers at the top turn port grid texts into the codes and byte records that the
 * tester API takes. Start, worker and stop talk through flags in `AppState`, so a stop only raises
 * flags and wakes waiters, and the thread is joined later, by the next start or the destructor.
 */
#include "test_runner.h"

#include "app_state.h"
#include "counter_page.h"
#include "monitor.h"
#include "run_text.h"
#include "run_thread.h"
#include "run_waits.h"
#include "test_results.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// The texts of the start's checks, in English; the window shows them in
// the chosen language (`kRunMessageContext`).
constexpr const char* kNoErrorTypeText =
    QT_TRANSLATE_NOOP("RunChecks", "Please choose the \"Frame Error Type\" for Error Filtering tests!");
constexpr const char* kAlignmentAt10GText =
    QT_TRANSLATE_NOOP("RunChecks", "Alignment Error tests does not support 10G Ethernet!");
constexpr const char* kAlignmentAt1GText =
    QT_TRANSLATE_NOOP("RunChecks", "Alignment Error tests does not support Gigabit Ethernet!");
constexpr const char* kDribbleBitsNotCountedText =
    QT_TRANSLATE_NOOP("RunChecks",
                      "Dribble Bits tests are not supported: this tester does not count the frames with dribble bits "
                      "that arrive!");

// Link codes as `linkCodeA` and `linkCodeB` report them. The values `ChooseMedia` expects equal
// the forced media codes: 0 to 3 for 10M Half up to 100M Full, and 9 for 1G.
constexpr std::int16_t kLinkDown = 255;
constexpr std::int16_t kLink1G = 9;

// The word after the first blank of a port grid text, or the whole text.
std::string_view SpeedWord(std::string_view text) {
  // "Auto 1G" gives "1G" and a plain "1G" comes back unchanged, while "Auto 1G Full" gives "1G
  // Full", which matches no speed. The result is a view into the caller's text and must not
  // outlive it.
  const auto blank = text.find(' ');
  return blank == std::string_view::npos ? text : text.substr(blank + 1);
}

// Fills the record by byte offset, lowest byte first, so the result does not depend on the byte
// order of the host. The offsets are the layout the API is given: moving one, or changing the
// struct so that it has fewer than 29 bytes, breaks the record. Bytes not written here stay zero.
ZyTarn301_PortConfig_T PortConfigRecord(int port, bool flowControl) {
  ZyTarn301_PortConfig_T record{};
  std::uint8_t* b = reinterpret_cast<std::uint8_t*>(&record);
  // Port 1 becomes the bytes 01 00 00 00, and with `put16` the value 0x8000 becomes 00 80.
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
  };
  put32(0, std::uint32_t(port));
  put32(4, 0xFFFFFFFFu);
  put32(8, 0xFFFFFFFFu);
  put16(12, 0xFFFF);
  put16(14, flowControl ? 1 : 0);
  put16(16, 0);
  put16(18, 0xFFFF);
  put32(20, 0xFFFFFFFFu);
  put16(24, 0x8000);
  put16(26, 0);
  b[28] = 0xFF;
  return record;
}

// Uses the same lowest-byte-first layout as `PortConfigRecord`: port at offset 0, media code at 4,
// advertise mask at 8. For Port B at forced 100M Full these are 1, 3 and 0x08.
ZyTarn301_MediaType_T MediaRecord(int port, const MediaChoice& media) {
  ZyTarn301_MediaType_T record{};
  std::uint8_t* b = reinterpret_cast<std::uint8_t*>(&record);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  put32(0, std::uint32_t(port));
  put32(4, std::uint32_t(media.mediaCode));
  put32(8, std::uint32_t(media.advertise));
  b[12] = 255;
  b[13] = 0;
  return record;
}

ZyTarn301_RxStreamSetup_T RxStreamRecord(int port) {
  ZyTarn301_RxStreamSetup_T record{};
  record.port = port;
  record.mode = 9;
  return record;
}

// The media that the run's port step gives Port A and Port B: a row that
// matches no media takes Port A's code and expects code 0.
std::array<MediaChoice, 2> RunMedia(const StartInputs& in) {
  std::array<MediaChoice, 2> media;
  for (std::size_t port = 0; port < 2; ++port) {
    media[port] = ChooseMedia(in.ports[port]);
    // An empty `logText` is the sign that `ChooseMedia` found no match. Port A has to be settled
    // first, because Port B may borrow its code and mask.
    if (media[port].logText.empty())
      media[port] = port == 0 ? MediaChoice{} : MediaChoice{{}, media[0].mediaCode, media[0].advertise, 0};
  }
  return media;
}

// Media codes 8 to 11 are the gigabit ones.
bool GigabitMedia(const MediaChoice& media) { return media.mediaCode >= 8 && media.mediaCode <= 11; }

// Texts that match no case fall back to speed code 1, full duplex, flow control on and
// auto-negotiation, so every row yields usable settings. A row with "10M", "Half", "Off" and
// "Force" gives 0 in all four fields.
DemoPortSettings DemoSettingsOf(const PortGridRow& row) {
  DemoPortSettings d;
  const std::string_view speed = SpeedWord(row.speed);
  d.speedCode = speed == "10G" ? 3 : speed == "1G" ? 2 : speed == "10M" ? 0 : 1;
  d.duplex = row.duplex == "Half" ? 0 : 1;
  d.flowControl = row.flowControl == "Off" ? 0 : 1;
  d.autoNegotiation = row.negotiation == "Force" ? 0 : 1;
  return d;
}

}  // namespace

// Looks up the media code, advertise mask and expected link code for one grid row. An auto mask
// holds the bit of the chosen mode and those of the modes below it, a forced mask just its own
// bit: 100M Half gives code 6 with mask 0x07 for auto, code 2 with 0x04 for forced, and expects
// link code 2 either way. An unknown negotiation or speed returns the default choice with an empty
// `logText`, which callers test for.
MediaChoice ChooseMedia(const PortGridRow& row) {
  const bool autoNeg = row.negotiation == "Auto";
  const bool forced = row.negotiation == "Force";
  const bool full = row.duplex == "Full";
  MediaChoice m;
  if (!autoNeg && !forced) return m;
  const std::string mode = autoNeg ? "Auto " : "Force ";
  if (row.speed == "1G") {
    // Duplex is not looked at for 1G: a row set to "Half" still gets the full duplex media.
    m = {mode + "1G Full", autoNeg ? 11 : 9, autoNeg ? 0x3F : 0x20, kLink1G};
  } else if (row.speed == "100M") {
    if (full)
      m = {mode + "100M Full", autoNeg ? 7 : 3, autoNeg ? 0x0F : 0x08, 3};
    else
      m = {mode + "100M Half", autoNeg ? 6 : 2, autoNeg ? 0x07 : 0x04, 2};
  } else if (row.speed == "10M") {
    if (full)
      m = {mode + "10M Full", autoNeg ? 5 : 1, autoNeg ? 0x03 : 0x02, 1};
    else
      m = {mode + "10M Half", autoNeg ? 4 : 0, 0x01, 0};
  }
  return m;
}

// The line rate is in bytes per second, so 1G is 1,000,000,000 / 8 = 125,000,000. The factor falls
// as the rate rises, keeping their product at 500,000 for each speed. An unknown speed returns
// false and leaves both outputs untouched.
bool LineRateForSpeed(std::string_view speedText, std::int32_t& lineRate, double& speedFactor) {
  const std::string_view speed = SpeedWord(speedText);
  if (speed == "10G") return lineRate = 1250000000, speedFactor = 0.0004, true;
  if (speed == "1G") return lineRate = 125000000, speedFactor = 0.004, true;
  if (speed == "100M") return lineRate = 12500000, speedFactor = 0.04, true;
  if (speed == "10M") return lineRate = 1250000, speedFactor = 0.4, true;
  return false;
}

TestRunner::TestRunner(RunHost& host)
    : TestRunner(host, testerApi(), appState(), binarySearchState(), testResults(), counterGrid()) {}

TestRunner::TestRunner(RunHost& host, TesterApi& api, AppState& state, BinarySearchState& search,
                       TestResultsStore& results, GridModel& counter)
    : ctx_(host, api, state, search, results, counter) {}

// Destroying a `std::thread` that is still joinable ends the program, and the worker uses `ctx_`,
// so it has to finish first. Nothing here asks the run to stop: without an earlier `StopTestRun`
// this blocks until the run ends by itself.
TestRunner::~TestRunner() { WaitForRunThread(); }

void TestRunner::WaitForRunThread() {
  if (thread_.joinable()) thread_.join();
}

// Finds the first reason not to start, in a fixed order: a link that is down, then the error
// filtering choices, then no test chosen at all. On a failure it marks the run as aborted, shows
// the message and returns false.
bool TestRunner::CheckChoices() {
  AppState& s = ctx_.state;
  const StartInputs& in = ctx_.inputs;
  RunMessage failure;
  const std::int16_t linkA = s.linkCodeA.load(), linkB = s.linkCodeB.load();
  // The speed the test will run at is the port grid's: the port step sets
  // its media before any trial (a demonstration takes its speeds from the
  // grid too), so a link still at 1G from before does not count, and one
  // the grid puts at 1G does.
  bool gigabit = false;
  if (ctx_.demoMode) {
    for (const PortGridRow& row : in.ports) gigabit |= SpeedWord(row.speed) == "1G";
  } else {
    const std::array<MediaChoice, 2> media = RunMedia(in);
    gigabit = GigabitMedia(media[0]) || GigabitMedia(media[1]);
  }
  if (linkA == kLinkDown || linkB == kLinkDown) {
    failure = {RunMessageId::LinkDown, {}, RunMessageIcon::Exclamation};
  } else if (s.testEnabled[TestPage::ErrorFiltering].load()) {
    if (!(in.overSize || in.underSize || in.crcError || in.alignmentError || in.dribbleBits)) {
      failure = {0, kNoErrorTypeText, RunMessageIcon::Exclamation};
    } else if ((in.alignmentError || in.dribbleBits) && (ctx_.model801 || gigabit)) {
      // The model is tested first, so the ZyTarn-801 gets the 10G text even when the grid also
      // asks for 1G.
      failure = {0, ctx_.model801 ? kAlignmentAt10GText : kAlignmentAt1GText, RunMessageIcon::Exclamation};
    } else if (in.dribbleBits) {
      // Only the ZyTarn-801 counts the frames with dribble bits that arrive
      // (and it runs at 10G, refused above): elsewhere the trial would judge
      // a count that is always 0 and pass whatever the switch forwarded.
      failure = {0, kDribbleBitsNotCountedText, RunMessageIcon::Exclamation};
    }
  } else {
    bool any = false;
    // Counting starts at page 1, so the flag of page 0 does not count as a chosen test here.
    for (int page = 1; page < kTestCount; ++page) any |= s.testEnabled[std::size_t(page)].load();
    if (!any) failure = {RunMessageId::NoTestChosen, {}, RunMessageIcon::Exclamation};
  }
  // A failure carries either a message id or a text, and the checks with their own text use id 0.
  // Both must be empty for the start to go on.
  if (failure.stringId == 0 && failure.text.empty()) return true;
  s.runAborted = true;
  s.runMessageShown = true;
  s.testRunning = false;
  ctx_.host.ShowMessage(failure);
  return false;
}

// Holds the start until both ports report the link codes their media should give. It waits the
// minimum time, then polls once a second up to the timeout, then asks the user whether to keep
// waiting. A stop or a lost link ends the wait.
void TestRunner::WaitForLinks(const MediaChoice& a, const MediaChoice& b) {
  AppState& s = ctx_.state;
  RunHost& host = ctx_.host;
  const auto matching = [&] { return s.linkCodeA.load() == a.expectedLinkCode && s.linkCodeB.load() == b.expectedLinkCode; };
  host.AppendLog("Minimum Waiting Time : " + ctx_.inputs.minimumWaitText);
  host.AppendLog("Media Type Waiting Timeout : " + ctx_.inputs.mediaTimeoutText);
  const auto seconds = [](double value) {
    // The clamp to one day, 86,400 seconds, keeps a huge or negative typed number from giving an
    // unusable duration.
    return std::chrono::milliseconds(std::int64_t(std::clamp(value, 0.0, 86400.0) * 1000.0));
  };
  // The minimum wait passes before the first comparison, even if the links already match.
  // Fractions are dropped, so 2.9 waits 2 seconds.
  host.WaitOnGuiThread(seconds(std::trunc(LeadingNumberOf(ctx_.inputs.minimumWaitText))), false);
  if (matching()) return;
  host.AppendLogRaw(Printf("TypeA:%d,LinkTypeA:%d,TypeB:%d,LinkTypeB:%d", a.expectedLinkCode, s.linkCodeA.load(),
                           b.expectedLinkCode, s.linkCodeB.load()));
  const int rounds = int(std::clamp(std::trunc(LeadingNumberOf(ctx_.inputs.mediaTimeoutText)), 0.0, 86400.0));
  for (int round = 0; round < rounds; ++round) {
    // After a stop the remaining rounds run out without polling or waiting.
    if (!s.testRunning.load()) continue;
    if (matching()) break;
    ctx_.api.GetLinkStatus();
    host.WaitOnGuiThread(seconds(1), false);
  }
  if (!s.testRunning.load()) return;
  if (s.linkLostDuringRun.load()) {
    host.ShowMessage({RunMessageId::LinkDown, {}, RunMessageIcon::Exclamation});
    return;
  }
  // Each yes buys one more second before the next comparison, and a no ends the run by clearing
  // `testRunning`.
  while (!matching()) {
    if (!host.AskYesNo({RunMessageId::MediaChangeFailed, {}, RunMessageIcon::Question})) {
      s.testRunning = false;
      return;
    }
    host.WaitOnGuiThread(seconds(1), true);
    if (s.linkLostDuringRun.load()) {
      host.ShowMessage({RunMessageId::LinkDown, {}, RunMessageIcon::Exclamation});
      return;
    }
    if (!s.testRunning.load()) return;
  }
}

void TestRunner::SetPorts() {
  AppState& s = ctx_.state;
  RunHost& host = ctx_.host;
  TesterApi& api = ctx_.api;
  host.AppendLog("Change media type");
  host.SetStatusText("Change media type");
  api.SetAutoMDIX(0, 1);
  api.SetAutoMDIX(1, 1);
  const std::array<MediaChoice, 2> media = RunMedia(ctx_.inputs);
  for (int port = 0; port < 2; ++port) {
    const PortGridRow& row = ctx_.inputs.ports[std::size_t(port)];
    const std::string name = port == 0 ? "Port A" : "Port B";
    const bool flow = row.flowControl == "On";
    host.AppendLog(name + " Flow Control : " + (flow ? "On" : "Off"));
    // The flag is read again before each call, so a stop that arrives between the steps keeps
    // further settings from reaching the tester.
    if (s.testRunning.load()) api.PortConfig(PortConfigRecord(port, flow));
    if (!media[std::size_t(port)].logText.empty()) host.AppendLog(name + " Media Type : " + media[std::size_t(port)].logText);
    if (s.testRunning.load()) api.SetMediaType(MediaRecord(port, media[std::size_t(port)]));
  }
  if (s.testRunning.load() && !ctx_.demoMode) WaitForLinks(media[0], media[1]);
}

void TestRunner::StartTestRun() {
  if (RunInProgress()) return;
  // The last worker may have finished and still be joinable, and assigning a new thread over a
  // joinable one would end the program.
  WaitForRunThread();
  starting_ = true;
  AppState& s = ctx_.state;
  RunHost& host = ctx_.host;
  s.runAborted = false;
  s.linkLostDuringRun = false;
  s.linkWaitDone = false;
  s.runMessageShown = false;
  s.stopRequested = false;
  s.runActive = true;

  host.RunReserveHandlers();
  ctx_.inputs = host.TakeStartInputs();
  // This refers to the copy in `ctx_`, which the worker also gets, so checks, port step and trials
  // work from the same inputs.
  const StartInputs& in = ctx_.inputs;
  ctx_.demoMode = in.demoMode;
  ctx_.model801 = in.model == "ZyTarn-801";
  ResetUsedPortTotals(ctx_);
  host.AppendLogRaw(Printf("A;%d,B:%d", s.linkCodeA.load(), s.linkCodeB.load()));
  for (int i = 0; i < kTestCount; ++i) s.testPortCounts[std::size_t(i)] = in.testPortCounts[std::size_t(i)];
  ctx_.frames.macs = TestMacAddressesFromText(in.baseMacText);
  ctx_.frames.vlanEnabled = in.vlanEnabled;
  ctx_.frames.vlanPriority = in.vlanPriority;
  // A VLAN id has 12 bits, so 4095 is the largest that fits: 5000 becomes 4095.
  ctx_.frames.vlanId = std::min(in.vlanId, 4095);
  for (int port = 0; port < 2; ++port)
    ctx_.frames.payload[std::size_t(port)] = PayloadPatternFromText(in.ports[std::size_t(port)].payload);
  host.PrepareRunWindows();
  s.elapsedHours = 0;
  s.elapsedMinutes = 0;
  s.elapsedSeconds = 0;

  if (CheckChoices()) {
    host.AppendLog("Run Testing");
    s.testRunning = true;
    for (auto& flag : s.testHasResults) flag = false;
    host.StartElapsedClock();
    host.SetConfigCommandsEnabled(false);
    ClearLastRunResults(ctx_);
    s.flowControlBoth = in.ports[0].flowControl == "On" && in.ports[1].flowControl == "On";
    host.HideResultPages();
    host.AppendLog("Clear Counter Statistics");
    ctx_.api.ClearCounterStatistics(0);
    ctx_.api.ClearCounterStatistics(1);
    ResetCounterGrid(ctx_.counter);
    host.ShowResultPage(kCounterResultTab);
    s.counterRow = 0;

    if (!ctx_.demoMode) {
      if (s.testRunning.load() && !ctx_.model801) SetPorts();
      // Set for the ZyTarn-801 too, which skips the port step, and also when that step ended
      // early.
      s.linkWaitDone = true;
      if (s.stopRequested.load()) s.testRunning = false;
    } else {
      ctx_.demoPorts.clear();
      for (const PortGridRow& row : in.ports) ctx_.demoPorts.push_back(DemoSettingsOf(row));
      s.testRunning = true;
    }

    // A start ended during the link wait (Stop, a lost tester, the
    // program's end) arms nothing more on the tester.
    if (s.testRunning.load()) {
      host.AppendLog("Set Rx Stream Counter");
      ctx_.api.SetRxStreamCounterStatistics(RxStreamRecord(0));
      ctx_.api.SetRxStreamCounterStatistics(RxStreamRecord(1));
    }

    const int direction = s.direction.load();
    InitialiseTrialTxEntries(*ctx_.entries, direction);
    ctx_.txConfig = TrialTxConfig();
    ctx_.start = TrialStartTx();
    const std::string aToB = "(Port A -> Port B) ", bToA = "(Port B -> Port A) ";
    ctx_.forwardLabel = direction == 0 ? aToB : bToA;
    ctx_.reverseLabel = direction == 0 ? bToA : aToB;
    // Direction 0 sends from Port A, and other values send from Port B. With direction 1 the
    // transmit rate comes from Port B's row and the forward label reads "(Port B -> Port A) ".
    const PortGridRow& tx = in.ports[direction == 0 ? 0 : 1];
    const PortGridRow& rx = in.ports[direction == 0 ? 1 : 0];
    std::int32_t rate = 0;
    double factor = 0.0;
    // A speed text that is not recognised keeps the rate and factor already in the state.
    if (LineRateForSpeed(tx.speed, rate, factor)) s.txLineRate = rate, s.txSpeedFactor = factor;
    if (LineRateForSpeed(rx.speed, rate, factor)) s.rxLineRate = rate, s.rxSpeedFactor = factor;
  }
  // The thread is started after a refused check as well. It then finds `testRunning` false and
  // `runAborted` true.
  StartThread();
}

void TestRunner::StartThread() {
  // Set before `starting_` is cleared, so there is no moment between the two phases with both
  // flags down. It must also come before the thread is created, or a quick worker could clear it
  // first and leave it set for good.
  threadActive_ = true;
  starting_ = false;
  thread_ = std::thread([this] {
    TestRunThread(ctx_);
    threadActive_ = false;
  });
}

// Asks the run to end without waiting for the thread. With no run active it still tells the tester
// to stop sending, unless in demonstration mode.
void TestRunner::StopTestRun() {
  AppState& s = ctx_.state;
  RunHost& host = ctx_.host;
  const bool active = RunInProgress();
  if (active) {
    host.ShowWaitForStop();
    s.testRunning = false;
    s.runAborted = true;
    s.stopRequested = true;
    s.loadSearchDone = true;
    s.frameSizesDone = true;
    // The flags are raised before the waiters are woken, so a woken thread already sees the stop.
    run_thread::NotifyRunWaiters();
  }
  // An active run is judged by the mode it was started with, otherwise the current setting
  // decides.
  const bool demo = active ? ctx_.demoMode : IsDemoMode(s);
  if (!demo) {
    host.AppendLog("Stop Tx");
    ctx_.api.StopTxPkt(0);
    ctx_.api.StopTxPkt(1);
  }
  host.StopChassisStreamCounters();
  host.AppendLog("Stop Testing");
}

// The `::` is needed because the member hides the free function of the same name.
std::string TestRunner::MonitorTick() { return ::MonitorTick(ctx_); }

std::string TestRunner::ElapsedClockTick() { return ::ElapsedClockTick(ctx_.state); }
