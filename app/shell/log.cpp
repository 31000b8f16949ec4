/*
 * Stamps, stores and announces each log line under one lock, which also guards the clock.
 */
#include "log.h"

#include <utility>

namespace {
QTime LocalTimeNow() { return QTime::currentTime(); }
}  // namespace

LogModel::LogModel(QObject* parent) : LogModel(Clock(), parent) {}

LogModel::LogModel(Clock clock, QObject* parent) : QObject(parent) {
  SetClock(std::move(clock));
}

void LogModel::SetClock(Clock clock) {
  std::lock_guard lock(mutex_);
  // An empty clock would throw when called, so local time replaces it; the default constructor
  // relies on this.
  clock_ = clock ? std::move(clock) : Clock(LocalTimeNow);
}

void LogModel::AppendLine(QString text) {
  std::lock_guard lock(mutex_);
  QString line = FormatLine(clock_(), text);
  lines_.append(line);
  // Still under the lock, so a slow directly connected slot holds up other writers.
  emit lineAppended(line);
}

QStringList LogModel::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

qsizetype LogModel::LineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

QString LogModel::FormatLine(const QTime& time, const QString& text) {
  // An invalid time (a broken clock) still gives a well-formed prefix.
  const QTime t = time.isValid() ? time : QTime(0, 0);
  // 9:05:07 gives "09:05:07: "; the text is joined afterwards, so a "%1" inside it survives.
  return QStringLiteral("%1:%2:%3: ")
             .arg(t.hour(), 2, 10, QLatin1Char('0'))
             .arg(t.minute(), 2, 10, QLatin1Char('0'))
             .arg(t.second(), 2, 10, QLatin1Char('0')) +
         text;
}
