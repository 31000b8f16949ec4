// A console reporter that also keeps every benchmark's counters of each
// repetition, so that a program's closing lines can compare medians: with
// --benchmark_repetitions=N (and --benchmark_enable_random_interleaving=true
// on a host whose speed drifts) one slow or fast stretch does not decide a
// ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto& counters = samples_[run.run_name.function_name];
      for (const auto& [name, counter] : run.counters) counters[name].push_back(counter.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A client's median rate (items per second) and CPU time per item.
  struct RateAndCpu {
    double rate = 0, cpu_us = 0;
    bool measured() const { return rate > 0 && cpu_us > 0; }
  };
  RateAndCpu Medians(const std::string& benchmark, const std::string& cpu_counter) const {
    return {Median(benchmark, "items_per_second"), Median(benchmark, cpu_counter)};
  }

  // The median of one counter over a benchmark's runs; 0 when it has none.
  double Median(const std::string& benchmark, const std::string& counter) const {
    const auto by_benchmark = samples_.find(benchmark);
    if (by_benchmark == samples_.end()) return 0;
    const auto by_counter = by_benchmark->second.find(counter);
    if (by_counter == by_benchmark->second.end() || by_counter->second.empty()) return 0;
    std::vector<double> values = by_counter->second;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
  }

 private:
  std::map<std::string, std::map<std::string, std::vector<double>>> samples_;
};

}  // namespace benchsupport
