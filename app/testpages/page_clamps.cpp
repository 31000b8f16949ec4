/*
 * Turns the text of a numeric field into corrected text, with ClampRealText doing the work for the
 * integer, load and size rules. The two stop clamps also return a new ceiling and lower the start
 * and step texts that exceed it. ClampReadCounterWait alone returns a plain number.
 */
#include "page_clamps.h"

#include <cmath>

namespace {

// Bound texts of the integer clamps: a whole bound prints as "%d" would.
QString BoundText(double bound, int decimals) { return FormatFixed(bound, decimals); }

}  // namespace

QString ClampRealText(QStringView text, double low, double high, int decimals) {
  // The bounds are compared with the unrounded value, and rounding happens only when the text is
  // written.
  const double value = LeadingNumber(text);
  if (value > high) return BoundText(high, decimals);
  if (value < low) return BoundText(low, decimals);
  return FormatFixed(value, decimals);
}

QString ClampIntegerText(QStringView text, double low, double high) { return ClampRealText(text, low, high, 0); }

QString ClampLoadText(QStringView text, double maxLoad) { return ClampRealText(text, kMinLoadPercent, maxLoad, 2); }

LoadStopClamp ClampLoadStop(QStringView start, QStringView stop, QStringView step) {
  LoadStopClamp result;
  const double startValue = LeadingNumber(start);
  const double stepValue = LeadingNumber(step);
  const double value = LeadingNumber(stop);
  // Kept unrounded while the stop text is rounded: 33.337 gives a ceiling of 33.337 and the text
  // "33.34".
  result.maxLoad = value > kMaxLoadPercent ? kMaxLoadPercent : value < kMinLoadPercent ? kMinLoadPercent : value;
  result.stop = ClampLoadText(stop, kMaxLoadPercent);
  // A start within the ceiling goes back as typed, so "5" does not become "5.00".
  result.start = result.maxLoad < startValue ? FormatFixed(result.maxLoad, 2) : start.toString();
  result.step = result.maxLoad < stepValue ? FormatFixed(result.maxLoad, 2) : step.toString();
  return result;
}

QString ClampSizeStartText(QStringView text, std::int32_t maxFrameSize) {
  return ClampIntegerText(text, kMinFrameSize, maxFrameSize);
}

SizeStopClamp ClampSizeStop(QStringView start, QStringView stop, QStringView step) {
  SizeStopClamp result;
  const double startValue = LeadingNumber(start);
  const double stepValue = LeadingNumber(step);
  const double value = LeadingNumber(stop);
  const double clamped = value > kMaxFrameSize ? kMaxFrameSize : value < kMinFrameSize ? kMinFrameSize : value;
  result.stop = ClampIntegerText(stop, kMinFrameSize, kMaxFrameSize);
  // Truncated, whereas the stop text is rounded: 1000.7 gives "1001" but a ceiling of 1000, so a
  // start of 1001 becomes "1000".
  result.maxFrameSize = static_cast<std::int32_t>(std::trunc(clamped));
  const QString ceiling = QString::number(result.maxFrameSize);
  result.start = result.maxFrameSize < startValue ? ceiling : start.toString();
  result.step = result.maxFrameSize < stepValue ? ceiling : step.toString();
  return result;
}

QString ClampSizeStepText(QStringView text, std::int32_t maxFrameSize, QStringView start, QStringView stop) {
  // Empty texts, the default arguments, never count as one size, so such callers get the ordinary
  // bound.
  const bool oneSize = !start.isEmpty() && !stop.isEmpty() && LeadingNumber(start) == LeadingNumber(stop);
  const bool keep = oneSize && LeadingNumber(text) <= maxFrameSize;
  // With start and stop equal and a maximum of 64, a step of 64 stays, but 70 exceeds the maximum
  // and falls to "63".
  return ClampIntegerText(text, 1, keep ? double(maxFrameSize) : double(maxFrameSize) - 1);
}

double ClampReadCounterWait(QStringView text) {
  const double value = LeadingNumber(text);
  if (value > kMaxReadCounterWait) return kMaxReadCounterWait;
  if (value < 0) return 0.0;
  return value;
}
