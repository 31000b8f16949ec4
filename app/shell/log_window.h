// The log window: every line of the program's log, oldest first, in a list
// that fills a small tool window. The Insert key of the main window shows and
// hides it; closing it only hides it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class LogModel;
class QListWidget;

class CLog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 212;
  static constexpr int kLogListId = 1055;
  static constexpr int kDefaultWidth = 527;
  static constexpr int kDefaultHeight = 234;

  // Shows the lines `model` holds now and every line appended later, from any
  // thread, in the order they were appended. Without a model the window keeps
  // one of its own.
  explicit CLog(LogModel* model, QWidget* parent = nullptr);
  ~CLog() override;

  // Appends one time-stamped line; safe from any thread.
  void AppendLine(QString text);

  LogModel* Model() const { return model_; }

  QListWidget* m_logList = nullptr;

 private:
  // Adds the model's lines that the list does not show yet.
  void ShowNewLines();

  QPointer<LogModel> model_;
  qsizetype shownLines_ = 0;
};
