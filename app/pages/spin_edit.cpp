/*
 * Steps the number in a separate line edit by arrow buttons or the Up and Down keys. Both routes
 * meet in StepBy, which reads the text through GetPos, adds the step and writes it back through
 * SetPos and FormatValue. No value is stored here, so the text is the only state and SetBuddy must
 * come before any step has an effect.
 */
#include "spin_edit.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "number_text.h"

SpinEdit::SpinEdit(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    button->setAutoRepeat(true);
    // The arrows never take the focus: stepping is not leaving the field.
    button->setFocusPolicy(Qt::NoFocus);
  }
  setFocusPolicy(Qt::NoFocus);
  connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
  connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void SpinEdit::SetBuddy(QLineEdit* buddy) {
  if (buddy_) buddy_->removeEventFilter(this);
  buddy_ = buddy;
  buddyObject_ = buddy;
  if (buddy_) {
    buddy_->installEventFilter(this);
    // The connection to an earlier buddy stays after a change of buddy; the comparison keeps its
    // destruction from clearing the new pointer.
    connect(buddy_, &QObject::destroyed, this, [this](QObject* gone) {
      if (gone == buddyObject_) buddyObject_ = nullptr;
    });
  }
}

// Also resets the decimal places to 0, so a later SetDecimalPlaces is needed to show fractions.
void SpinEdit::SetRange32(int low, int high) {
  decimals_ = 0;
  min_ = std::min(low, high);
  max_ = std::max(low, high);
  delta_ = 1.0;
}

void SpinEdit::GetRange32(int& low, int& high) const {
  low = int(min_);
  high = int(max_);
}

void SpinEdit::SetDecimalPlaces(int places) { decimals_ = std::max(0, places); }

void SpinEdit::SetRangeAndDelta(double min, double max, double delta) {
  min_ = std::min(min, max);
  max_ = std::max(min, max);
  delta_ = delta > 0 ? delta : 1.0;
}

void SpinEdit::GetRangeAndDelta(double& min, double& max, double& delta) const {
  min = min_;
  max = max_;
  delta = delta_;
}

QString SpinEdit::FormatValue(double value) const {
  QString text = FormatFixed(value, decimals_);
  // Without the test for a point, "100" would lose its zeros and become "1".
  if (trim_ && decimals_ > 0 && text.contains(u'.')) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
  }
  return text;
}

void SpinEdit::SetPos(double value) {
  if (buddy_) buddy_->setText(FormatValue(std::clamp(value, min_, max_)));
}

double SpinEdit::GetPos() const { return buddy_ ? LeadingNumber(buddy_->text()) : min_; }

void SpinEdit::StepBy(int steps) {
  if (!buddy_ || !isEnabled()) return;
  if (blankStartsAtMinimum_ && buddy_->text().trimmed().isEmpty()) {
    SetPos(min_);
    return;
  }
  // Clamped before the step as well as after it: with a range of 0 to 100, Down on "150" gives 99,
  // not 100.
  const double current = std::clamp(GetPos(), min_, max_);
  // Rounded to the places shown, so that repeated tenths do not drift.
  const double scale = std::pow(10.0, decimals_);
  const double next = std::round((current + steps * delta_) * scale) / scale;
  SetPos(next);
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && buddyObject_ != nullptr && watched == buddyObject_ && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      StepBy(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SpinEdit::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}
