#include "log_window.h"

#include "log.h"
#include "translation.h"

#include <QAbstractItemView>
#include <QListWidget>
#include <QStringList>
#include <QVBoxLayout>

#include <utility>

CLog::CLog(LogModel* model, QWidget* parent)
    : QDialog(parent, Qt::Tool), model_(model ? model : new LogModel(this)) {
  setObjectName(QStringLiteral("CLog"));
  SetTrWindowTitle(this, TrText("LogWindow", "Log"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  m_logList = new QListWidget(this);
  m_logList->setObjectName(QString::number(kLogListId));
  m_logList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_logList->setSortingEnabled(false);
  m_logList->setUniformItemSizes(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_logList);
  resize(kDefaultWidth, kDefaultHeight);

  // The signal carries a line, but the window reads the model instead: a
  // line appended while the window was being built is then neither lost nor
  // shown twice, and the order is the model's.
  connect(model_.data(), &LogModel::lineAppended, this, [this] { ShowNewLines(); },
          Qt::QueuedConnection);
  ShowNewLines();
}

CLog::~CLog() = default;

void CLog::AppendLine(QString text) {
  if (model_) model_->AppendLine(std::move(text));
}

void CLog::ShowNewLines() {
  if (!model_ || model_->LineCount() <= shownLines_) return;
  const QStringList lines = model_->Lines();
  // Appending keeps the user's scroll position: nothing scrolls the list.
  m_logList->addItems(lines.mid(shownLines_));
  shownLines_ = lines.size();
}
