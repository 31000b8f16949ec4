/*
 * Reads a page snapshot's texts, checks and selections by control id, giving a neutral value for
 * an id it does not hold, and binds the references of a run's context. Integer builds on Number
 * and Number on Text, so a missing control reads as 0.
 */
#include "run_context.h"

#include <QString>

#include "number_text.h"

#include <cmath>
#include <limits>

double LeadingNumberOf(std::string_view text) {
  return LeadingNumber(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::string PageSnapshot::Text(int id) const {
  const auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

double PageSnapshot::Number(int id) const { return LeadingNumberOf(Text(id)); }

std::int32_t PageSnapshot::Integer(int id) const {
  const double value = std::trunc(Number(id));
  // NaN would pass both range checks below, and casting it or an out-of-range double is undefined;
  // 12.9 gives 12, 1e12 gives 2147483647.
  if (std::isnan(value)) return 0;
  if (value >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (value <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return std::int32_t(value);
}

bool PageSnapshot::Checked(int id) const {
  const auto it = checks.find(id);
  return it != checks.end() && it->second;
}

int PageSnapshot::Selection(int id) const {
  const auto it = selections.find(id);
  return it == selections.end() ? -1 : it->second;
}

RunContext::RunContext(RunHost& host_, TesterApi& api_, AppState& state_, BinarySearchState& search_,
                       TestResultsStore& results_, GridModel& counter_)
    : host(host_), api(api_), state(state_), search(search_), results(results_), counter(counter_) {}
