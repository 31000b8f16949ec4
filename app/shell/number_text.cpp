#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

double LeadingNumber(QStringView text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  // The number is copied as ASCII: from_chars reads the "C" form whatever
  // locale the program runs in.
  std::string number;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  qsizetype digits = 0;
  while (i < n && IsDigit(text[i])) number += char(text[i++].unicode()), ++digits;
  if (i < n && text[i] == u'.') {
    number += '.';
    ++i;
    while (i < n && IsDigit(text[i])) number += char(text[i++].unicode()), ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    std::string exponent = "e";
    if (j < n && (text[j] == u'+' || text[j] == u'-')) exponent += char(text[j++].unicode());
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j])) exponent += char(text[j++].unicode());
      number += exponent;
    }
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Beyond the double range: too large gives an infinity, too small 0.
    const std::size_t e = number.find('e');
    const std::string mantissa = number.substr(0, e);
    double m = 0.0;
    if (std::from_chars(mantissa.data(), mantissa.data() + mantissa.size(), m).ec ==
        std::errc::result_out_of_range) {
      const std::string whole = mantissa.substr(0, mantissa.find('.'));
      value = whole.find_first_not_of('0') != std::string::npos ? std::numeric_limits<double>::infinity() : 0.0;
    } else {
      value = number[e + 1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
  }
  return negative ? -value : value;
}

QString FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value))
    return std::isnan(value) ? QStringLiteral("0") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  char buffer[400];
  std::to_chars_result written{};
  // An exact half (the scaled value is exact and ends in .5) goes away from
  // zero; any other value is correctly rounded by to_chars.
  if (std::abs(scaled) < 1e15 && std::fma(value, scale, -scaled) == 0.0 &&
      std::abs(scaled - std::trunc(scaled)) == 0.5) {
    const double rounded = std::round(scaled) / scale;
    written = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
  } else {
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  }
  if (written.ec != std::errc{}) return QStringLiteral("0");
  QString text = QString::fromLatin1(buffer, written.ptr - buffer);
  // "-0", "-0.00": a value that rounds to zero prints without its sign.
  if (text.startsWith(u'-') && std::none_of(text.begin(), text.end(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
    text.remove(0, 1);
  return text;
}
