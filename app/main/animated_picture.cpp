/*
 * Turns an animation's frames into pixmaps once, in the constructor, and then steps through them
 * in a loop on a timer that runs only while the picture is shown and started.
 */
#include "animated_picture.h"

#include "artwork.h"
#include "controls.h"

AnimatedPicture::AnimatedPicture(int animationId, int frameMs, QWidget* parent) : QLabel(parent) {
  for (const QImage& frame : RenderAnimationFrames(animationId))
    frames_.push_back(QPixmap::fromImage(WithTransparentColour(frame)));
  timer_.setInterval(frameMs);
  connect(&timer_, &QTimer::timeout, this, &AnimatedPicture::NextFrame);
  setAttribute(Qt::WA_TranslucentBackground);
  if (!frames_.empty()) setPixmap(frames_.front());
}

bool AnimatedPicture::Start() {
  // On a hidden picture this only sets the flag; showEvent then starts the timer, and hideEvent
  // leaves the flag alone.
  started_ = !frames_.empty();
  if (started_ && isVisible()) timer_.start();
  return started_;
}

// Only a visible picture costs timer ticks.
void AnimatedPicture::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  if (started_) timer_.start();
}

void AnimatedPicture::hideEvent(QHideEvent* event) {
  timer_.stop();
  QLabel::hideEvent(event);
}

void AnimatedPicture::NextFrame() {
  if (frames_.empty()) return;
  current_ = (current_ + 1) % frames_.size();
  setPixmap(frames_[current_]);
}
