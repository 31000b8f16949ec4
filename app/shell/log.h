// The program's log: time-stamped lines written by the shell, the test
// runner, the device event handler and the configuration store. This is the
// model; the log window shows its lines.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <mutex>

class LogModel : public QObject {
  Q_OBJECT

 public:
  // The local time of day for the line prefix; tests inject a fixed one.
  using Clock = std::function<QTime()>;

  explicit LogModel(QObject* parent = nullptr);
  explicit LogModel(Clock clock, QObject* parent = nullptr);

  void SetClock(Clock clock);

  // Appends "hh:mm:ss: " and `text` as the last line and emits
  // `lineAppended` with it. Safe from any thread; the lines and the signals
  // come in the same order. Nothing is ever removed.
  void AppendLine(QString text);

  QStringList Lines() const;
  qsizetype LineCount() const;

  // "%02d:%02d:%02d: " with hour, minute and second, then the text.
  static QString FormatLine(const QTime& time, const QString& text);

 signals:
  // Emitted on the appending thread; the window connects with a queued
  // connection to receive the lines on the GUI thread.
  void lineAppended(const QString& line);

 private:
  // Recursive so that a directly connected slot may log again.
  mutable std::recursive_mutex mutex_;
  Clock clock_;
  QStringList lines_;
};
