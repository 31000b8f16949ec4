// A picture that plays the frames of one of the program's animations while
// it is shown.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <vector>

class AnimatedPicture : public QLabel {
  Q_OBJECT
 public:
  AnimatedPicture(int animationId, int frameMs, QWidget* parent);

  // Starts playing; false when the animation has no frames.
  bool Start();
  bool IsPlaying() const { return timer_.isActive(); }
  int FrameCount() const { return int(frames_.size()); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void NextFrame();

  std::vector<QPixmap> frames_;
  QTimer timer_;
  std::size_t current_ = 0;
  bool started_ = false;
};
