#include "message_box.h"

#include <QMessageBox>

#include "app_state.h"
#include "string_table.h"

namespace {

MessagePresenter& CurrentPresenter() {
  static MessagePresenter presenter;
  return presenter;
}

int ShowWithQt(const MessageRequest& request) {
  QMessageBox box(request.parent);
  box.setWindowTitle(request.caption);
  box.setText(request.text);
  switch (request.kind) {
    case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
    case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageKind::Question: box.setIcon(QMessageBox::Question); break;
  }
  if (request.kind == MessageKind::Question) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return kAnswerOk;
}

}  // namespace

int ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageKind kind) {
  const MessageRequest request{parent, text, caption, kind};
  const MessagePresenter& presenter = CurrentPresenter();
  return presenter ? presenter(request) : ShowWithQt(request);
}

int ShowStringMessage(QWidget* parent, int id, MessageKind kind) {
  AppState& state = appState();
  state.messageText = Str(id);
  return ShowMessage(parent, state.messageText, state.titleText, kind);
}

void SetMessagePresenter(MessagePresenter presenter) { CurrentPresenter() = std::move(presenter); }
