// The Error Filtering chart of a fine load sweep (0.01 % to 100 % in steps
// of 0.01: 10,000 loads on the x axis from the first point on) on its result
// page, offscreen: the time of one redraw as the run draws it after each
// point, and the longest stall of the GUI thread's event loop while a worker
// adds points and asks for a redraw after each (target: well under a frame,
// 16 ms, whatever the number of loads).
#include "chart_render.h"
#include "result_pages.h"
#include "test_results.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int kLoads = 10000;

// The loads of the sweep and `points` measured CRC Error points of a
// bi-directional run.
void FineSweep(int points) {
  testResults().Write([points](TestResults& r) {
    r = TestResults{};
    r.series[0].resize(kLoads);
    for (int i = 0; i < kLoads; ++i) r.series[0][std::size_t(i)] = (i + 1) / 100.0;
    for (int row : {4, 5}) r.errorCounts[std::size_t(row)].assign(kLoads, 0.0);
    for (int i = 0; i < points; ++i) {
      r.errorCounts[5][std::size_t(i)] = 1000.0 + i;
      r.errorCounts[4][std::size_t(i)] = 900.0 + i;
    }
    r.errorPointCount[ErrorType::CrcError] = points;
    r.errorTypeTested[ErrorType::CrcError] = true;
    r.errorTypeShown[ErrorType::CrcError] = true;
    r.biDirectional[0] = true;
  });
}

// The result page at its size in the report window, shown, over a fine
// sweep of `points` measured points.
void ShowOverFineSweep(CRePage1& page, int points) {
  page.resize(547, 411);
  page.show();
  FineSweep(points);
}

// One redraw of the page's chart, laid out and painted, at `points` points.
void BM_ErrorFilteringRedraw(benchmark::State& state) {
  CRePage1 page;
  ShowOverFineSweep(page, int(state.range(0)));
  for (auto _ : state) {
    page.BuildChart();
    QApplication::processEvents();
    page.grab();
  }
}
// The chart alone, built and laid out, without painting the page.
void BM_ErrorFilteringChartBuild(benchmark::State& state) {
  CRePage1 page;
  ShowOverFineSweep(page, int(state.range(0)));
  for (auto _ : state) {
    page.BuildChart();
    page.ChartView();
  }
}
BENCHMARK(BM_ErrorFilteringChartBuild)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ErrorFilteringRedraw)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A worker adds `points` points one after another, each followed by a
// queued redraw, as the run does; a 1-ms timer on the GUI thread measures
// the longest gap between its ticks.
void BM_LongestStallWhilePointsAreAdded(benchmark::State& state) {
  const int points = int(state.range(0));
  CRePage1 page;
  page.resize(547, 411);
  page.show();
  double longestMs = 0;
  for (auto _ : state) {
    FineSweep(0);
    std::atomic<int> drawn{0};
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    clock.start();
    tick.start();
    std::thread worker([&] {
      for (int i = 1; i <= points; ++i) {
        testResults().Write([i](TestResults& r) {
          r.errorCounts[5][std::size_t(i - 1)] = 1000.0 + i;
          r.errorCounts[4][std::size_t(i - 1)] = 900.0 + i;
          r.errorPointCount[ErrorType::CrcError] = i;
        });
        QMetaObject::invokeMethod(&page, [&] {
          page.BuildChart();
          ++drawn;
        }, Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    while (drawn.load() < points) QApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    tick.stop();
    longestMs = std::max(longestMs, double(longest) / 1e6);
  }
  state.counters["longest_stall_ms"] = longestMs;
}
BENCHMARK(BM_LongestStallWhilePointsAreAdded)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
