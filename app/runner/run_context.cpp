#include "run_context.h"

#include <charconv>
#include <cmath>
#include <limits>

double LeadingNumberOf(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' ||
                   text[i] == '\f'))
    ++i;
  std::string number;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits = 0;
  while (digit(i)) number += text[i++], ++digits;
  if (i < n && text[i] == '.') {
    number += text[i++];
    while (digit(i)) number += text[i++], ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < n && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (digit(j)) {
      while (digit(j)) exponent += text[j++];
      number += exponent;
    }
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too large: infinity; too small: 0.
    const bool large = number.find('e') == std::string::npos || number.find("e-") == std::string::npos;
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string PageSnapshot::Text(int id) const {
  const auto it = texts.find(id);
  return it == texts.end() ? std::string() : it->second;
}

double PageSnapshot::Number(int id) const { return LeadingNumberOf(Text(id)); }

std::int32_t PageSnapshot::Integer(int id) const {
  const double value = std::trunc(Number(id));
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
