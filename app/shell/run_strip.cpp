#include "run_strip.h"

#include "app_state.h"
#include "controls.h"
#include "string_table.h"
#include "translation.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QPixmap>
#include <QProxyStyle>
#include <QToolBar>
#include <QToolButton>

namespace {

void LabelCommandAction(QAction* action, int commandId) {
  const CommandText text = CommandStr(commandId);
  action->setText(text.label);
  action->setToolTip(text.toolTip.isEmpty() ? text.label : text.toolTip);
}

QAction* MakeCommandAction(int commandId, QActionGroup* group) {
  auto* action = new QAction(group);
  action->setObjectName(QString::number(commandId));
  LabelCommandAction(action, commandId);
  action->setCheckable(true);
  return action;
}

// The strip is only 33 pixels high: the tool bar keeps no margins of its own
// and each button only a thin frame around its picture, so that the 54 x 28
// images show at their full size.
class RunStopBarStyle : public QProxyStyle {
 public:
  static constexpr int kButtonFrame = 2;

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_ToolBarItemMargin:
      case PM_ToolBarFrameWidth:
      case PM_ToolBarItemSpacing:
        return 0;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    if (type == CT_ToolButton) return contents + QSize(2 * kButtonFrame, 2 * kButtonFrame);
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
  }
};

}  // namespace

QList<QImage> CutImageStrip(const QImage& strip, QSize imageSize) {
  QList<QImage> images;
  if (strip.isNull() || imageSize.isEmpty()) return images;
  const QImage masked = WithTransparentColour(strip);
  for (int x = 0; x + imageSize.width() <= masked.width(); x += imageSize.width())
    images.append(masked.copy(x, 0, imageSize.width(), imageSize.height()));
  return images;
}

CForeword::CForeword(QWidget* parent) : QWidget(parent) {
  setFixedSize(kStripWidth, kStripHeight);

  m_runStopBar = new QToolBar(this);
  m_runStopBar->setObjectName(QString::number(kToolBarResourceId));
  m_runStopBar->setMovable(false);
  m_runStopBar->setFloatable(false);
  m_runStopBar->setOrientation(Qt::Horizontal);
  // A button without a picture shows its label, so the strip stays usable
  // when a bitmap is missing.
  m_runStopBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_runStopBar->setContentsMargins(0, 0, 0, 0);
  m_runStopBar->setGeometry(kBarLeftBorder, 0, kStripWidth - kBarLeftBorder, kStripHeight);

  runStopGroup_ = new QActionGroup(this);
  runStopGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  runAction_ = MakeCommandAction(kRunCommandId, runStopGroup_);
  stopAction_ = MakeCommandAction(kStopCommandId, runStopGroup_);
  m_runStopBar->addAction(runAction_);
  m_runStopBar->addAction(stopAction_);
  // Made after the tool bar so that, as a child of the strip, it is deleted
  // after the widgets that use it. A widget's style does not pass to its
  // children, so each button gets it too.
  auto* barStyle = new RunStopBarStyle;
  barStyle->setParent(this);
  m_runStopBar->setStyle(barStyle);
  for (QAction* action : {runAction_, stopAction_}) {
    if (QWidget* button = m_runStopBar->widgetForAction(action)) {
      button->setObjectName(action->objectName());
      button->setStyle(barStyle);
    }
  }
  stopAction_->setChecked(true);
  // The button pictures carry their labels too.
  OnLanguageChange(this, [this] {
    RelabelToolTips();
    if (currentBitmapId_ != 0) ShowImageStrip(currentBitmapId_);
  });

  connect(runAction_, &QAction::triggered, this, &CForeword::OnRun);
  connect(stopAction_, &QAction::triggered, this, &CForeword::OnStop);

  ShowImageStrip(kIdleBitmapId);
}

CForeword::~CForeword() = default;

void CForeword::SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }

void CForeword::OnRun() {
  AppState& state = appState();
  if (state.runActive.load()) {
    SyncWithRunState();
    return;
  }
  if (mainWindow_) mainWindow_->setEnabled(false);
  emit runIndicatorChanged(true);
  state.runActive.store(true);
  runAction_->setChecked(true);
  ShowImageStrip(kActiveBitmapId);
  repaint();
  if (mainWindow_) mainWindow_->setEnabled(true);
  emit startTestRun();
}

void CForeword::OnStop() {
  AppState& state = appState();
  if (!state.runActive.load()) {
    SyncWithRunState();
    return;
  }
  emit runIndicatorChanged(false);
  state.runActive.store(false);
  stopAction_->setChecked(true);
  ShowImageStrip(kIdleBitmapId);
  repaint();
  emit stopTestRun();
}

void CForeword::SyncWithRunState() {
  const bool active = appState().runActive.load();
  (active ? runAction_ : stopAction_)->setChecked(true);
  ShowImageStrip(active ? kActiveBitmapId : kIdleBitmapId);
}

void CForeword::SetCommandsEnabled(bool enabled) {
  runAction_->setEnabled(enabled);
  stopAction_->setEnabled(enabled);
}

void CForeword::ShowStopped() {
  stopAction_->setChecked(true);
  ShowImageStrip(kIdleBitmapId);
  repaint();
}

void CForeword::ShowImageStrip(int bitmapId) {
  currentBitmapId_ = bitmapId;
  stripImages_ = CutImageStrip(CPictureCtrlT::LoadBitmap(bitmapId), QSize(kImageWidth, kImageHeight));
  QAction* const actions[] = {runAction_, stopAction_};
  for (qsizetype i = 0; i < 2; ++i)
    actions[i]->setIcon(i < stripImages_.size() ? QIcon(QPixmap::fromImage(stripImages_[i])) : QIcon());
  FitIconSize();
  m_runStopBar->update();
}

// The buttons take the full image size when the strip has room for it, else
// the largest smaller size of the same shape that the style lets fit, so that
// neither button is clipped or pushed into the tool bar's overflow menu.
void CForeword::FitIconSize() {
  const QSize room = m_runStopBar->size();
  for (int height = kImageHeight; height >= 8; --height) {
    const int width = (kImageWidth * height + kImageHeight / 2) / kImageHeight;
    m_runStopBar->setIconSize(QSize(width, height));
    const QSize needed = m_runStopBar->sizeHint();
    if (needed.width() <= room.width() && needed.height() <= room.height()) return;
  }
}

void CForeword::RelabelToolTips() {
  LabelCommandAction(runAction_, kRunCommandId);
  LabelCommandAction(stopAction_, kStopCommandId);
}
