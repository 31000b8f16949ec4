// The "Learning Setup" pop-up of the Error Filtering, Forwarding, Broadcast
// Forwarding, Broadcast Latency, Forward Pressure and Congestion Control
// pages: when the test sends learning frames before its traffic (never, once,
// every trial), the wait after learning, the number of learning frames and the
// gap between them.
//
// The dialog is modeless: the pages stay usable beside it. Its controls are
// the values that the test runner and the configuration store read and
// write. Each class keeps, process-wide, a committed set of values (what
// Cancel and the close box return to) and a working set (what the controls
// hold now); OK and Default commit.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "custom_size_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpinEdit;

// Learning mode: the combo index and the value kept by the dialog.
enum LearningMode : std::int32_t { kLearningNever = 0, kLearningOnce = 1, kLearningEveryTrial = 2 };

inline constexpr double kMinLearningDelay = 0.0;
inline constexpr double kMaxLearningDelay = 180.0;
inline constexpr double kLearningDelayStep = 0.1;
inline constexpr double kMinLearningFrameCount = 1.0;
inline constexpr double kMaxLearningFrameCount = 4000000000.0;
inline constexpr double kMinLearningFrameGap = 96.0;
inline constexpr double kMaxLearningFrameGap = 10000000.0;

// One set of the dialog's values, in their declaration order.
struct LearningValues {
  std::int32_t mode = kLearningOnce;
  double delay = 0.5;          // seconds
  double frameCount = 10.0;    // frames
  double frameGap = 600000.0;  // bit-times

  friend bool operator==(const LearningValues&, const LearningValues&) = default;
};

// The combo texts in index order: "Never", "Once", "Every Trial".
QString LearningModeText(std::int32_t mode);
// The mode of a saved text: "Never" 0, "Once" 1, any other text 2.
std::int32_t LearningModeFromText(const QString& text);

// The corrections made when an edit loses the focus. Text that is not a
// number reads as 0 and so becomes the minimum.
double ClampLearningDelay(const QString& text);            // 0 .. 180
QString ClampLearningFrameCountText(const QString& text);  // "1" .. "4000000000", whole
QString ClampLearningFrameGapText(const QString& text);    // "96" .. "10000000", whole

// What differs between the six classes: the template, the owning page's
// "Learning Setup" button and the ids of the six labels.
struct LearningSetupLayout {
  int templateId;
  int pageButtonId;
  int modeLabelId;
  int delayLabelId;
  int frameCountLabelId;
  int frameGapLabelId;
  int secondsLabelId;
  int bitTimeLabelId;
};

// The layout of the dialog built from template `templateId` (216, 217, 220,
// 221, 222, 223); nullptr for any other number.
const LearningSetupLayout* FindLearningSetupLayout(int templateId);

class LearningSetupDialog : public QDialog {
  Q_OBJECT
 public:
  // Ids shared by the six templates.
  static constexpr int kModeCombo = 1036;
  static constexpr int kDelayEdit = 1013;
  static constexpr int kDelaySpin = 1012;
  static constexpr int kFrameCountEdit = 1015;
  static constexpr int kFrameGapEdit = 1016;
  static constexpr int kOk = 1335;
  static constexpr int kCancel = 1094;
  static constexpr int kDefault = 1334;
  // Size of the templates in dialog units.
  static constexpr int kTemplateWidthDu = 198;
  static constexpr int kTemplateHeightDu = 103;

  const LearningSetupLayout& Layout() const { return layout_; }

  // Centres the dialog over the window that holds its parent and shows it.
  // Nothing else is disabled.
  void Open();

  // --- What the test runner and the configuration store read ---
  std::int32_t ModeIndex() const;
  QString ModeText() const;
  QString DelayText() const;
  QString FrameCountText() const;
  QString FrameGapText() const;

  // A configuration load: selects the mode by its saved text and writes the
  // three texts into the edits as they stand (no correction). The committed
  // values stay, so Cancel afterwards returns to the values committed before
  // the load; the working mode stays as well (only a user's choice in the
  // combo changes it). The delay edit is enabled unless "Never" is shown.
  void LoadValues(const QString& modeText, const QString& delayText, const QString& frameCountText,
                  const QString& frameGapText);

  // The pages' Reset: "0.5" into the delay edit, enabled, and "Once"
  // selected; the frame count and gap and the committed values stay.
  void ApplyResetDefaults();

  const LearningValues& Committed() const { return committed_; }
  const LearningValues& Working() const { return working_; }

  QComboBox* ModeCombo() const { return mode_; }
  QLineEdit* DelayEdit() const { return delay_; }
  SpinEdit* DelaySpin() const { return spin_; }
  QLineEdit* FrameCountEdit() const { return frameCount_; }
  QLineEdit* FrameGapEdit() const { return frameGap_; }

 public slots:
  void OnSelchangeComboMode();
  void OnChangeEditDelay();
  void OnChangeEditFrameCount();
  void OnChangeEditFrameGap();
  void OnKillfocusEditDelay();
  void OnKillfocusEditFrameCount();
  void OnKillfocusEditFrameGap();
  void OnClickedOk();
  void OnClickedCancel();
  void OnClickedDefault();
  void OnClose();

 protected:
  // `committed` and `working` are the value sets of the class.
  LearningSetupDialog(const LearningSetupLayout& layout, LearningValues& committed, LearningValues& working,
                      QWidget* parent);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void OnInitDialog();
  void EnableDelay(bool enable);
  void ShowValues(const LearningValues& values);

  const LearningSetupLayout& layout_;
  LearningValues& committed_;
  LearningValues& working_;

  QLabel* modeLabel_ = nullptr;
  QLabel* delayLabel_ = nullptr;
  QLabel* frameCountLabel_ = nullptr;
  QLabel* frameGapLabel_ = nullptr;
  QLabel* secondsLabel_ = nullptr;
  QLabel* bitTimeLabel_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLineEdit* delay_ = nullptr;
  SpinEdit* spin_ = nullptr;
  QLineEdit* frameCount_ = nullptr;
  QLineEdit* frameGap_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* default_ = nullptr;
};

// One class per owning page, each with its own value sets, which are
// process-wide (one per class, not per object).
template <int TemplateId>
class LearningSetupDialogFor : public LearningSetupDialog {
 public:
  static constexpr int kTemplate = TemplateId;
  static inline LearningValues s_committed{};
  static inline LearningValues s_working{};

  explicit LearningSetupDialogFor(QWidget* parent = nullptr)
      : LearningSetupDialog(*FindLearningSetupLayout(TemplateId), s_committed, s_working, parent) {}
};

// Error Filtering page.
class CLearningSetup1 final : public LearningSetupDialogFor<216> {
 public:
  using LearningSetupDialogFor::LearningSetupDialogFor;
};
// Forwarding page.
class CLearningSetup2 final : public LearningSetupDialogFor<217> {
 public:
  using LearningSetupDialogFor::LearningSetupDialogFor;
};
// Broadcast Forwarding page.
class CLearningSetup5 final : public LearningSetupDialogFor<220> {
 public:
  using LearningSetupDialogFor::LearningSetupDialogFor;
};
// Broadcast Latency page.
class CLearningSetup6 final : public LearningSetupDialogFor<221> {
 public:
  using LearningSetupDialogFor::LearningSetupDialogFor;
};
// Forward Pressure page.
class CLearningSetup7 final : public LearningSetupDialogFor<222> {
 public:
  using LearningSetupDialogFor::LearningSetupDialogFor;
};
// Congestion Control page.
class CLearningSetup8 final : public LearningSetupDialogFor<223> {
 public:
  using LearningSetupDialogFor::LearningSetupDialogFor;
};
