// The program's message boxes. Every box goes through `ShowMessage`, so that
// tests can answer them without a screen and read what was shown.
#pragma once

#include <QString>

#include <functional>

class QWidget;

enum class MessageKind { Information, Warning, Error, Question };

// The answers keep the numbers of the platform's message box results.
enum MessageAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

struct MessageRequest {
  QWidget* parent = nullptr;
  QString text;
  QString caption;
  MessageKind kind = MessageKind::Information;  // Question asks Yes/No
};

using MessagePresenter = std::function<int(const MessageRequest&)>;

// Shows a modal box and returns the answer: kAnswerOk for the plain kinds,
// kAnswerYes or kAnswerNo for a question.
int ShowMessage(QWidget* parent, const QString& text, const QString& caption,
                MessageKind kind = MessageKind::Information);

// Loads string `id` into `AppState.messageText` and shows it captioned with
// `AppState.titleText`.
int ShowStringMessage(QWidget* parent, int id, MessageKind kind = MessageKind::Information);

// Replaces the box (tests answer and record); an empty presenter restores it.
void SetMessagePresenter(MessagePresenter presenter);
