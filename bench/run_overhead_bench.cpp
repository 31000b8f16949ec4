// What a whole run costs beyond what it is told to take: all seven tests,
// pressed Run in the main window (offscreen) against the tester emulator's
// switch model, in a private network namespace (needs root).
//
// "prescribed" is what the configuration asks for, computed from the pages
// as the run left them: every trial's duration and the fixed waits of a
// trial (the settling seconds around the start and stop of transmission,
// the read-counter wait, the second after each trial), the learning frames'
// second and the delay after learning, the address phases' sending time and
// the pause between them, the aging waits, a second at the end of each test,
// the minimum waiting time and the poll rounds for the links, and the tester
// library's fixed waits while Run sets up the ports. "wall" runs from Run to
// the closing message. Target: wall / prescribed at most 1.05.
// RUN_OVERHEAD_LOG=1 prints the program's log with each line's time.
//
// BM_FineErrorFilteringStop: the demonstration mode's Error Filtering run
// of CRC errors over loads 0.01 % to 100 % in steps of 0.01 (10,000 points),
// stopped with the Stop button's handler after 300 and after 2,000 points:
// the seconds from Stop to the end of the run (target: at most 2) and the
// longest stall of the event loop in the Run handler, while the run adds
// points (it grows with the rows of the Counter page) and after Stop. Its
// trials are long at real time; run it alone with shortened waits:
//   ORVIX_TIME_SCALE=0.002 run_overhead_bench --benchmark_filter=FineErrorFilteringStop
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

#include "address_page.h"
#include "counter_page.h"
#include "learning_setup_dialog.h"
#include "main_window_fixture.h"
#include "port_config.h"
#include "run_fixture.h"
#include "run_host_window.h"
#include "string_table.h"
#include "switch_bed.h"
#include "test_page1.h"
#include "test_page2.h"
#include "test_page3.h"
#include "test_page4.h"
#include "test_page6.h"
#include "test_page7.h"
#include "test_page_base.h"
#include "test_results.h"
#include "run_waits.h"

using namespace std::chrono_literals;
using namespace mainwindow_test;

namespace {

constexpr uint64_t kLine64 = 1'488'095;  // 64-byte frames a second at 1 Gbit/s

// Forwards 80 % of the 64-byte line rate, a third of it as broadcasts;
// learns 1,600 new addresses a second into a table of 1,000 and forgets
// them after 2 s.
zemu::SwitchModel BenchSwitch() {
  zemu::SwitchModel model;
  model.capacity_fps = kLine64 * 80 / 100 + 1;
  model.broadcast_capacity_fps = 500'000;
  model.latency = 1200ns;
  model.learning_rate = 1600;
  model.address_table_size = 1'000;
  model.aging = 2s;
  return model;
}

CTestPageBase& Page(COrvix2889_TestDlg& dlg, int page) { return *dlg.m_testConfig.PageOfIndex(page); }

QString Text(COrvix2889_TestDlg& dlg, int page, int id) {
  auto* edit = Page(dlg, page).ControlAs<QLineEdit>(id);
  return edit ? edit->text() : QString();
}
double Number(COrvix2889_TestDlg& dlg, int page, int id) { return Text(dlg, page, id).toDouble(); }

bool Enable(COrvix2889_TestDlg& dlg, int page, const std::map<int, QString>& edits) {
  appState().testEnabled[std::size_t(page)] = true;
  for (const auto& [id, text] : edits) {
    auto* edit = Page(dlg, page).ControlAs<QLineEdit>(id);
    if (!edit) return false;
    edit->setText(text);
  }
  return true;
}

bool Check(COrvix2889_TestDlg& dlg, int page, int id, bool on) {
  auto* box = Page(dlg, page).ControlAs<QAbstractButton>(id);
  if (!box) return false;
  if (box->isChecked() != on) box->click();
  return true;
}

// The configuration: 1-s trials, ten trial cycles and three address
// repetitions, about two minutes in all.
bool Configure(COrvix2889_TestDlg& dlg) {
  for (auto& enabled : appState().testEnabled) enabled = false;
  dlg.m_portConfig.MinimumWaitEdit()->setText(QStringLiteral("2"));
  const std::map<int, QString> once = {{PageControl::DurationEdit, "1"}, {PageControl::TrialsEdit, "1"}};
  auto with = [&once](std::map<int, QString> more) {
    more.insert(once.begin(), once.end());
    return more;
  };
  const std::map<int, QString> size64 = {
      {PageControl::SizeStartEdit, "64"}, {PageControl::SizeStopEdit, "64"}, {PageControl::SizeStepEdit, "1"}};
  auto sized = [&](std::map<int, QString> more) {
    more.insert(size64.begin(), size64.end());
    return with(more);
  };
  bool ok = true;
  // Error Filtering: CRC errors at 90 % and 100 %, a second's read-counter wait.
  ok &= Enable(dlg, TestPage::ErrorFiltering,
               with({{CTestPage1::kReadWaitEdit, "1"},
                     {PageControl::LoadStartEdit, "90"},
                     {PageControl::LoadStopEdit, "100"},
                     {PageControl::LoadStepEdit, "10"}}));
  for (int id : {CTestPage1::kOverSizeCheck, CTestPage1::kUnderSizeCheck, CTestPage1::kCrcErrorCheck,
                 CTestPage1::kAlignmentErrorCheck, CTestPage1::kDribbleBitsCheck})
    ok &= Check(dlg, TestPage::ErrorFiltering, id, id == CTestPage1::kCrcErrorCheck);
  // Forwarding and Broadcast Forwarding: Step Up over two loads each.
  const struct {
    int page;
    const char *start, *stop, *step;
  } stepUps[] = {{TestPage::Forwarding, "70", "90", "20"}, {TestPage::BroadcastForwarding, "90", "100", "10"}};
  for (const auto& s : stepUps) {
    ok &= Check(dlg, s.page, ForwardingControl::StepUpRadio, true);
    ok &= Enable(dlg, s.page,
                 sized({{ForwardingControl::ReadWaitEdit, "0"},
                        {PageControl::LoadStartEdit, s.start},
                        {PageControl::LoadStopEdit, s.stop},
                        {PageControl::LoadStepEdit, s.step}}));
  }
  ok &= Enable(dlg, TestPage::BroadcastLatency,
               sized({{CTestPage6::kReadWaitEdit, "0"}, {CTestPage6::kTrafficLoadingEdit, "10"}}));
  ok &= Enable(dlg, TestPage::ForwardPressure, sized({{CTestPage7::kReadWaitEdit, "0"}}));
  // Address Learning: 1,600 (learned) and 1,601 per second, an aging wait
  // between them; Address Caching: 1,000 addresses once.
  ok &= Enable(dlg, TestPage::AddressLearning,
               LearningEdits("400", {.aging = "2", .max = "1601", .initial = "1600", .min = "1599"}));
  ok &= Check(dlg, TestPage::AddressCaching, CTestPage4::kOnceRadio, true);
  ok &= Enable(dlg, TestPage::AddressCaching,
               CachingEdits("1000", {.aging = "2", .max = "1001", .initial = "1000", .min = "999"}));
  return ok;
}

// The tests in the order they run, with their short names for the counters.
struct RunOrder {
  int page;
  std::atomic<bool> AppState::*active;
  const char* name;
};
const RunOrder kRunOrder[7] = {
    {TestPage::ErrorFiltering, &AppState::errorFilteringActive, "filtering"},
    {TestPage::Forwarding, &AppState::forwardingActive, "forwarding"},
    {TestPage::BroadcastForwarding, &AppState::broadcastForwardingActive, "broadcast"},
    {TestPage::BroadcastLatency, &AppState::broadcastLatencyActive, "latency"},
    {TestPage::ForwardPressure, &AppState::forwardPressureActive, "pressure"},
    {TestPage::AddressLearning, &AppState::addressLearningActive, "learning"},
    {TestPage::AddressCaching, &AppState::addressCachingActive, "caching"},
};

struct Prescribed {
  double seconds = 0;
  double trialSeconds = 0;  // durations and address sending time
  int ordinaryCycles = 0;
  int addressRepetitions = 0;
  // Before the first test: the minimum waiting time for the links, the
  // seconds of the link poll rounds (one each while the links differ from
  // the media chosen) and the tester library's own fixed waits while the
  // ports are set up (200 ms twice per media change, 500 ms per port's
  // receive stream set-up).
  double linkWait = 0;
  double linkPollRounds = 0;
  double libraryWaits = 2 * 0.4 + 2 * 0.5;
  double Start() const { return linkWait + linkPollRounds + libraryWaits; }
  std::map<int, double> perTest;  // by page, with the test's end second
};

// The link poll rounds of the start: the mismatch line opens them, each
// asks for the link status once (its answer logs a link line) and waits a
// second; the receive stream set-up follows them.
int LinkPollRounds(const QStringList& log) {
  int rounds = 0;
  bool polling = false;
  for (const QString& line : log) {
    if (line.contains(QLatin1String(",LinkTypeA:"))) polling = true;
    else if (line.contains(QLatin1String("Set Rx Stream Counter"))) break;
    else if (polling && line.contains(QLatin1String("forceA:"))) ++rounds;
  }
  return rounds;
}

// The seconds the pages, as the run left them (clamped by the validators),
// ask for. The address phases' sending time comes from the rates and
// address counts the searches chose.
Prescribed ComputePrescribed(COrvix2889_TestDlg& dlg, const TestResults& results) {
  Prescribed p;
  p.linkWait = std::trunc(dlg.m_portConfig.MinimumWaitEdit()->text().toDouble());
  p.linkPollRounds = LinkPollRounds(dlg.Log().Lines());

  struct Ordinary {
    int page;
    int readWaitEdit;
    int cycles;  // per trial, by the loads and sizes configured above
  };
  const Ordinary ordinary[] = {
      {TestPage::ErrorFiltering, CTestPage1::kReadWaitEdit, 2},
      {TestPage::Forwarding, ForwardingControl::ReadWaitEdit, 2},
      {TestPage::BroadcastForwarding, ForwardingControl::ReadWaitEdit, 2},
      {TestPage::BroadcastLatency, CTestPage6::kReadWaitEdit, 1},
      {TestPage::ForwardPressure, CTestPage7::kReadWaitEdit, 1},
  };
  for (const Ordinary& test : ordinary) {
    const double duration = Number(dlg, test.page, PageControl::DurationEdit);
    const int cycles = test.cycles * int(Number(dlg, test.page, PageControl::TrialsEdit));
    const double readWait = std::trunc(Number(dlg, test.page, test.readWaitEdit) * 1000.0) / 1000.0;
    double& seconds = p.perTest[test.page];
    double learning = 0;  // the learning frames' second and the delay
    if (LearningSetupDialog* setup = Page(dlg, test.page).LearningSetup()) {
      const double delay = std::trunc(setup->DelayText().toDouble() * 1000.0) / 1000.0;
      if (setup->ModeIndex() == 1) seconds += 1 + delay;
      if (setup->ModeIndex() == 2) learning = 1 + delay;
    }
    // Two settling seconds before and three around the start of
    // transmission, the duration and one more, a second after the stop,
    // the read-counter wait and a second after the trial.
    seconds += cycles * (learning + 2 + 3 + (duration + 1) + 1 + readWait + 1);
    p.trialSeconds += cycles * duration;
    p.ordinaryCycles += cycles;
    seconds += 1;  // end of the test
  }

  struct Address {
    int page;
    int rates;  // series of the learning rates (or numbers of addresses)
  };
  for (const Address& test : {Address{TestPage::AddressLearning, 18}, Address{TestPage::AddressCaching, 21}}) {
    const bool learning = test.page == TestPage::AddressLearning;
    const double aging = Number(dlg, test.page, AddressPageBase::kAgingTimeEdit);
    const std::vector<double>& values = results.series[std::size_t(test.rates)];
    double& seconds = p.perTest[test.page];
    for (std::size_t k = 0; k < values.size(); ++k) {
      const double rate = learning ? values[k] : Number(dlg, test.page, CTestPage4::kLearningRateEdit);
      const double addresses = learning ? Number(dlg, test.page, CTestPage3::kAddressCountEdit) : values[k];
      const double sending = addresses / rate;
      // Two settling seconds, one after the set-up, the learning phase,
      // one and three between the phases, the verification phase, a second
      // after the stop and one after the trial; the aging wait between
      // repetitions.
      seconds += 2 + 1 + sending + 1 + 3 + sending + 1 + 1;
      if (k + 1 < values.size()) seconds += aging + 1;
      p.trialSeconds += 2 * sending;
      ++p.addressRepetitions;
    }
    seconds += 1;  // end of the test
  }
  p.seconds = p.Start();
  for (const auto& [page, seconds] : p.perTest) p.seconds += seconds;
  return p;
}

// Runs the event loop until `done` or `bound`, asleep between events, as
// the program's own loop is; `done` is checked at least every 20 ms.
bool WaitQuietly(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer tick;
  tick.start(20);
  while (!done() && elapsed.elapsed() < bound.count())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return done();
}

// Trial blocks on the Counter page.
int CounterBlockCount() {
  const GridModel& g = counterGrid();
  int blocks = 0;
  for (int first = 1; first + kCounterBlockRows - 1 < g.RowCount(); first += kCounterBlockRows) {
    if (g.Text(0, first + 1).isEmpty()) break;
    ++blocks;
  }
  return blocks;
}

void BM_SevenTestRunOverhead(benchmark::State& state) {
  for (auto _ : state) {
    ResetAppState(appState());
    SwitchBed bed("ro", BenchSwitch());
    if (!bed.ok()) {
      state.SkipWithError(bed.error().c_str());
      return;
    }
    COrvix2889_TestDlg dlg;
    if (!dlg.OnInitDialog() || dlg.IsEnded()) {
      state.SkipWithError("no tester found");
      return;
    }
    PortCug& grid = dlg.m_portConfig.Grid();
    if (!WaitQuietly(
            [&] {
              return dlg.isVisible() && grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortA) == "1G" &&
                     grid.QuickGetText(PortCug::kSpeed, PortCug::kRowPortB) == "1G";
            },
            10s)) {
      state.SkipWithError("the links did not come up at 1G");
      return;
    }
    if (!Configure(dlg)) {
      state.SkipWithError("a control of the configuration is missing");
      return;
    }

    RecordedMessages messages;
    QElapsedTimer wall;
    // When each test was first and last seen running, and the closing
    // message: where the time beyond the prescribed goes.
    double started[7] = {}, stopped[7] = {}, messageAt = 0;
    const auto watch = [&] {
      const double now = double(wall.nsecsElapsed()) / 1e9;
      for (int i = 0; i < 7; ++i) {
        if (!(appState().*kRunOrder[i].active).load()) continue;
        if (started[i] == 0) started[i] = now;
        stopped[i] = now;
      }
      if (messageAt == 0 && !messages.shown.empty()) messageAt = now;
    };
    // RUN_OVERHEAD_LOG: the program's log with each line's time since Run,
    // sampled every 10 ms (also inside the program's own waits).
    std::vector<std::pair<double, QString>> timedLog;
    QTimer logSampler;
    if (qEnvironmentVariableIsSet("RUN_OVERHEAD_LOG")) {
      QObject::connect(&logSampler, &QTimer::timeout, [&] {
        const QStringList lines = dlg.Log().Lines();
        for (qsizetype i = qsizetype(timedLog.size()); i < lines.size(); ++i)
          timedLog.emplace_back(double(wall.nsecsElapsed()) / 1e9, lines[i]);
      });
      timedLog.resize(std::size_t(dlg.Log().Lines().size()));
      logSampler.start(10);
    }
    wall.start();
    dlg.m_foreword.OnRun();
    const bool ended = WaitQuietly(
        [&] {
          watch();
          return !messages.shown.empty() && !dlg.RunHostWindow().RunInProgress() && !appState().runActive.load();
        },
        300s);
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    state.SetIterationTime(wallSeconds);
    if (!ended || messages.shown.size() != 1 || messages.shown.front().text != Str(3260)) {
      std::string shown;
      for (const MessageRequest& m : messages.shown) shown += m.text.toStdString() + " | ";
      state.SkipWithError(("the run did not complete: " + shown).c_str());
      ResetTesterApi();
      return;
    }

    for (const auto& [at, line] : timedLog)
      if (!line.isEmpty()) std::fprintf(stderr, "%8.3f %s\n", at, qPrintable(line));
    const TestResults results = testResults().Copy();
    const Prescribed prescribed = ComputePrescribed(dlg, results);
    const int blocks = CounterBlockCount();
    if (blocks != prescribed.ordinaryCycles + prescribed.addressRepetitions) {
      const std::string why = "ran " + std::to_string(blocks) + " trials, planned " +
                              std::to_string(prescribed.ordinaryCycles + prescribed.addressRepetitions);
      state.SkipWithError(why.c_str());
      ResetTesterApi();
      return;
    }
    state.counters["wall_s"] = wallSeconds;
    state.counters["prescribed_s"] = prescribed.seconds;
    state.counters["trial_s"] = prescribed.trialSeconds;
    state.counters["trials"] = blocks;
    state.counters["over_s"] = wallSeconds - prescribed.seconds;
    state.counters["over_per_trial_s"] = (wallSeconds - prescribed.seconds) / blocks;
    state.counters["ratio"] = wallSeconds / prescribed.seconds;
    state.counters["link_poll_rounds"] = prescribed.linkPollRounds;
    // Stricter: only the program's own waits, none of the tester library's
    // and no link poll round counted as prescribed.
    const double programOnly = prescribed.seconds - prescribed.libraryWaits - prescribed.linkPollRounds;
    state.counters["ratio_program_waits_only"] = wallSeconds / programOnly;
    // Each test from its start to the next one's (the last to its end),
    // over its prescribed seconds; the start to the first test over the
    // link waits and the port set-up; the end of the last test to the
    // closing message (the report) over the last test's end second.
    state.counters["over_start_s"] = started[0] - prescribed.Start();
    for (int i = 0; i < 7; ++i) {
      const double until = i + 1 < 7 ? started[i + 1] : stopped[i] + 1.0;
      state.counters[std::string("over_") + kRunOrder[i].name + "_s"] =
          until - started[i] - prescribed.perTest.at(kRunOrder[i].page);
    }
    state.counters["over_end_s"] = messageAt - stopped[6] - 1.0;
    ResetTesterApi();
  }
}
BENCHMARK(BM_SevenTestRunOverhead)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The gaps between the ticks of a 1-ms timer on the GUI thread: the longest
// is the longest stall of the event loop since the last Restart().
class StallWatch {
 public:
  StallWatch() {
    tick_.setInterval(1);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
    clock_.start();
    tick_.start();
  }
  void Restart() {
    last_ = clock_.nsecsElapsed();
    longest_ = 0;
  }
  double LongestMs() const { return double(std::max(longest_, clock_.nsecsElapsed() - last_)) / 1e6; }

 private:
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// The main window's helpers of the run tests, for a benchmark.
class DemoWindow : public RunFixture {
 public:
  void TestBody() override {}
  using RunFixture::Check;
  using RunFixture::ChooseOnly;
  using RunFixture::messages;
  using RunFixture::RunOver;
  using RunFixture::Shown;
  using RunFixture::ShownTexts;
  using RunFixture::TearDown;
  using RunFixture::UseTemporaryReportFolder;
};

// Stop comes after `pointsBeforeStop` points or this long after Run.
constexpr auto kLongestBeforeStop = 90s;

void RunAndStopFineErrorFiltering(benchmark::State& state, DemoWindow& fixture, int pointsBeforeStop) {
  COrvix2889_TestDlg dlg;
  AnswerPromptWhenShown(dlg, 1382);
  if (!dlg.OnInitDialog() || !WaitQuietly([&] { return dlg.isVisible(); }, 10s) ||
      appState().modeText != QStringLiteral("DEMO")) {
    state.SkipWithError("the program did not start in the demonstration mode");
    return;
  }
  fixture.UseTemporaryReportFolder();
  fixture.ChooseOnly(dlg, TestPage::ErrorFiltering,
                     {{PageControl::DurationEdit, "1"},
                      {PageControl::TrialsEdit, "1"},
                      {CTestPage1::kReadWaitEdit, "0"},
                      {PageControl::LoadStartEdit, "0.01"},
                      {PageControl::LoadStopEdit, "100"},
                      {PageControl::LoadStepEdit, "0.01"}});
  for (int id : {CTestPage1::kOverSizeCheck, CTestPage1::kUnderSizeCheck, CTestPage1::kCrcErrorCheck,
                 CTestPage1::kAlignmentErrorCheck, CTestPage1::kDribbleBitsCheck})
    fixture.Check(dlg, TestPage::ErrorFiltering, id, id == CTestPage1::kCrcErrorCheck);
  if (::testing::Test::HasFailure()) {
    state.SkipWithError("a control of the Error Filtering page is missing");
    return;
  }
  const auto points = [] {
    return testResults().Read([](const TestResults& r) { return r.errorPointCount[ErrorType::CrcError]; });
  };

  StallWatch stalls;
  fixture.messages.shown.clear();
  QElapsedTimer running;
  running.start();
  dlg.m_foreword.OnRun();
  // The Run handler turns the event loop itself while the tester library
  // sets up the receive streams.
  const double runHandlerMs = double(running.nsecsElapsed()) / 1e6;
  const double startStallMs = stalls.LongestMs();
  stalls.Restart();
  WaitQuietly([&] { return points() >= pointsBeforeStop || fixture.RunOver(dlg); }, kLongestBeforeStop);
  const double runningSeconds = double(running.nsecsElapsed()) / 1e9;
  const int pointsAtStop = points();
  const double runStallMs = stalls.LongestMs();
  if (fixture.RunOver(dlg)) {
    state.SkipWithError(("the run ended before Stop: " + fixture.ShownTexts()).c_str());
    return;
  }
  // The run's end in the user's eyes: the run over, "interrupted" shown,
  // the window usable again with no "wait for stop" box.
  const auto ended = [&] {
    return fixture.RunOver(dlg) && fixture.Shown(3261) && dlg.isEnabled() && !dlg.m_waitForStop.isVisible();
  };

  stalls.Restart();
  QElapsedTimer sinceStop;
  sinceStop.start();
  dlg.m_foreword.OnStop();
  const double stopHandlerMs = double(sinceStop.nsecsElapsed()) / 1e6;
  double runOverAt = -1;
  const bool over = WaitQuietly(
      [&] {
        if (runOverAt < 0 && fixture.RunOver(dlg)) runOverAt = double(sinceStop.nsecsElapsed()) / 1e9;
        return ended();
      },
      180s);
  const double stopSeconds = double(sinceStop.nsecsElapsed()) / 1e9;
  state.SetIterationTime(stopSeconds);
  state.counters["stop_to_end_s"] = stopSeconds;
  state.counters["stop_to_run_over_s"] = runOverAt;
  state.counters["run_handler_ms"] = runHandlerMs;
  state.counters["stop_handler_ms"] = stopHandlerMs;
  state.counters["points_at_stop"] = pointsAtStop;
  state.counters["running_s"] = runningSeconds;
  state.counters["longest_stall_starting_ms"] = startStallMs;
  state.counters["longest_stall_running_ms"] = runStallMs;
  state.counters["longest_stall_stopping_ms"] = stalls.LongestMs();
  state.counters["time_scale"] = run_thread::TimeScale();
  if (!over) {
    state.SkipWithError(("the run did not end within 180 s of Stop: " + fixture.ShownTexts()).c_str());
    return;
  }
  if (fixture.messages.shown.size() != 1)
    state.SkipWithError(("more than the interrupted message: " + fixture.ShownTexts()).c_str());
}

// The argument: the points measured before Stop.
void BM_FineErrorFilteringStop(benchmark::State& state) {
  for (auto _ : state) {
    ResetAppState(appState());
    DemoWindow fixture;
    RunAndStopFineErrorFiltering(state, fixture, int(state.range(0)));
    fixture.TearDown();
  }
}
BENCHMARK(BM_FineErrorFilteringStop)->Arg(300)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (!testsupport::EnterPrivateNetns()) {
    std::fprintf(stderr, "run_overhead_bench needs root: %s\n", testsupport::SandboxError().c_str());
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings go to a home of the bench's own.
  QTemporaryDir home;
  if (home.isValid()) qputenv("HOME", QFile::encodeName(home.path()));
  QStandardPaths::setTestModeEnabled(true);
  int qtArgc = 1;
  char name[] = "run_overhead_bench";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
