#include "message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>

#include "app_state.h"
#include "file_dialog.h"
#include "string_table.h"
#include "text_fitting.h"

namespace {

MessagePresenter& CurrentPresenter() {
  static MessagePresenter presenter;
  return presenter;
}

// Window managers cut a caption that is wider than its window ("Orvix-…b016").
void KeepCaptionWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  const int width = WholeCaptionWidth(box);
  // The box sizes itself from its layout; a spacer as wide as the caption
  // needs makes the layout that wide.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// The width below which a message box draws its text without wrapping it
// itself (Qt wraps beyond half the screen, at most 500 pixels), less the
// icon and the margins.
int UnwrappedTextWidth(const QMessageBox& box) {
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  constexpr int kIconAndMargins = 110;
  return std::max(200, std::min(screenWidth / 2, 500) - kIconAndMargins);
}

// Qt would break a Chinese or Japanese text between any two letters
// (「いい」「え」): the box gets the text already broken between words, in
// lines it need not break again.
void SetTextBrokenBetweenWords(QMessageBox& box, const QString& text) {
  box.setText(text);
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  box.setText(BreakBetweenWords(label ? label->font() : box.font(), UnwrappedTextWidth(box), text));
}

int ShowWithQt(const MessageRequest& request) {
  QMessageBox box(request.parent);
  box.setWindowTitle(request.caption);
  SetTextBrokenBetweenWords(box, request.text);
  switch (request.kind) {
    case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
    case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageKind::Question: box.setIcon(QMessageBox::Question); break;
  }
  if (request.kind == MessageKind::Question) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Enter answers with the first button, as the program's questions expect.
    box.setDefaultButton(QMessageBox::Yes);
    KeepCaptionWhole(box);
    return box.exec() == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
  }
  box.setStandardButtons(QMessageBox::Ok);
  KeepCaptionWhole(box);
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
