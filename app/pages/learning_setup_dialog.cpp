/*
 * Connects the learning controls of six test pages to two value sets held by reference. Each text
 * change goes straight into the working set, leaving an edit corrects it to its range, OK copies
 * working to committed, and Cancel brings the committed set back. The edit handlers are connected
 * before the first texts are written and also react to program writes, so code that fills the
 * edits changes the working numbers too. The combo handler answers user choices alone, so code
 * that selects a mode has to enable or disable the delay controls itself.
 */
#include "learning_setup_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "translation.h"
#include "controls.h"
#include "text_fitting.h"
#include "number_text.h"
#include "spin_edit.h"

namespace {

// Columns follow the member order of LearningSetupLayout, so a swapped pair still compiles. Ids
// are distinct within a row but not across rows: 1324 is the frame count label of template 216 and
// the delay label of 217. LearningSetupDialogFor dereferences the lookup result, so each template
// id used there needs a row here.
constexpr LearningSetupLayout kLearningSetupLayouts[] = {
    {216, 1336, 1181, 1323, 1324, 1325, 1326, 1327},  // Error Filtering
    {217, 1376, 1180, 1324, 1337, 1338, 1340, 1339},  // Forwarding
    {220, 1374, 1179, 1325, 1353, 1354, 1355, 1356},  // Broadcast Forwarding
    {221, 1373, 1178, 1326, 1357, 1358, 1359, 1360},  // Broadcast Latency
    {222, 1371, 1177, 1327, 1361, 1362, 1363, 1364},  // Forward Pressure
    {223, 1377, 1176, 1328, 1365, 1366, 1367, 1368},  // Congestion Control
};

// Indexed by LearningMode, so the order must match the enum values 0, 1 and 2.
const char16_t* const kModeTexts[] = {u"Never", u"Once", u"Every Trial"};
// The modes as the dialog shows them: kept in English, shown translated.
[[maybe_unused]] constexpr TrKey kModeNames[] = {TrText("LearningModes", "Never"), TrText("LearningModes", "Once"),
                                                 TrText("LearningModes", "Every Trial")};

// Reads the number first and formats it last, so the result is a rewritten text even when the
// input was in range. With the frame count limits, "5000000000" gives "4000000000" and an empty
// text, read as 0, gives "1".
QString ClampWholeText(const QString& text, double min, double max) {
  const double value = LeadingNumber(text);
  if (value > max) return dlgkit::FormatWhole(max);
  if (value < min) return dlgkit::FormatWhole(min);
  return dlgkit::FormatWhole(value);
}

// Pixel rectangles of the controls inside the 347 x 165 client area.
struct Rects {
  QRect modeLabel{12, 12, 170, 20};
  QRect mode{188, 10, 110, 24};
  QRect delayLabel{12, 42, 170, 20};
  QRect delay{188, 40, 70, 24};
  // Starts where the delay edit ends (188 + 70 = 258) and ends at 274, the right edge of the 86
  // pixel wide frame count edit below.
  QRect spin{258, 40, 16, 24};
  QRect seconds{280, 42, 56, 20};
  QRect frameCountLabel{12, 72, 170, 20};
  QRect frameCount{188, 70, 86, 24};
  QRect frameGapLabel{12, 102, 170, 20};
  // The unit follows close after the field: "Bit Time" is long in Japanese.
  QRect frameGap{188, 100, 70, 24};
  QRect bitTime{262, 102, 60, 20};
  QRect ok{34, 132, 80, 26};
  QRect cancel{134, 132, 80, 26};
  QRect defaults{234, 132, 80, 26};
};

}  // namespace

// The range check guards the array access; a mode outside 0 to 2 gives a null string.
QString LearningModeText(std::int32_t mode) {
  if (mode < kLearningNever || mode > kLearningEveryTrial) return {};
  return QString::fromUtf16(kModeTexts[mode]);
}

// Matches the English texts exactly, case included, so "never" falls through to Every Trial just
// as an empty text does.
std::int32_t LearningModeFromText(const QString& text) {
  if (text == QStringLiteral("Never")) return kLearningNever;
  if (text == QStringLiteral("Once")) return kLearningOnce;
  return kLearningEveryTrial;
}

// Returns a number where the two functions below return text, because its caller passes the result
// to the spin control, not to the edit. "200" gives 180.
double ClampLearningDelay(const QString& text) {
  return std::clamp(LeadingNumber(text), kMinLearningDelay, kMaxLearningDelay);
}

QString ClampLearningFrameCountText(const QString& text) {
  return ClampWholeText(text, kMinLearningFrameCount, kMaxLearningFrameCount);
}

QString ClampLearningFrameGapText(const QString& text) {
  return ClampWholeText(text, kMinLearningFrameGap, kMaxLearningFrameGap);
}

const LearningSetupLayout* FindLearningSetupLayout(int templateId) {
  for (const LearningSetupLayout& layout : kLearningSetupLayouts)
    if (layout.templateId == templateId) return &layout;
  return nullptr;
}

// Keeps references to the layout and both value sets, so all three must outlive the dialog;
// LearningSetupDialogFor passes static objects. CustomizeWindowHint drops the default title bar
// buttons, leaving those listed here.
LearningSetupDialog::LearningSetupDialog(const LearningSetupLayout& layout, LearningValues& committed,
                                         LearningValues& working, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      layout_(layout),
      committed_(committed),
      working_(working) {
  setObjectName(QString::number(layout_.templateId));
  BuildControls();
  OnInitDialog();
  hide();
}

void LearningSetupDialog::BuildControls() {
  setWindowTitle(QStringLiteral("Learning Setup"));
  // The window size is converted from dialog units while the control rectangles are plain pixels,
  // so a change to one has to be matched in the other.
  setFixedSize(dlgkit::DialogUnitsX(kTemplateWidthDu), dlgkit::DialogUnitsY(kTemplateHeightDu));
  const Rects r;

  auto label = [this](int id, const QString& text, const QRect& rect) {
    auto* l = WithId(new QLabel(text, this), id);
    l->setGeometry(rect);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
  };
  auto edit = [this](int id, const QRect& rect) {
    auto* e = WithId(new QLineEdit(this), id);
    e->setGeometry(rect);
    return e;
  };
  auto button = [this](int id, const QString& text, const QRect& rect) {
    auto* b = WithId(new QPushButton(text, this), id);
    b->setGeometry(rect);
    // Push buttons inside a QDialog are auto-default unless told otherwise. Switched off, Enter on
    // a focused button is passed up to keyPressEvent, which hides the dialog, instead of clicking
    // the button.
    b->setAutoDefault(false);
    return b;
  };
  modeLabel_ = label(layout_.modeLabelId, QStringLiteral("Learning Mode"), r.modeLabel);
  mode_ = WithId(new QComboBox(this), kModeCombo);
  mode_->setGeometry(r.mode);
  mode_->setEditable(false);
  delayLabel_ = label(layout_.delayLabelId, QStringLiteral("Delay Time After Learning"), r.delayLabel);
  delay_ = edit(kDelayEdit, r.delay);
  spin_ = WithId(new SpinEdit(this), kDelaySpin);
  spin_->setGeometry(r.spin);
  secondsLabel_ = label(layout_.secondsLabelId, QStringLiteral("Sec."), r.seconds);
  frameCountLabel_ = label(layout_.frameCountLabelId, QStringLiteral("Frame Count"), r.frameCountLabel);
  frameCount_ = edit(kFrameCountEdit, r.frameCount);
  frameGapLabel_ = label(layout_.frameGapLabelId, QStringLiteral("Frame Gap"), r.frameGapLabel);
  frameGap_ = edit(kFrameGapEdit, r.frameGap);
  bitTimeLabel_ = label(layout_.bitTimeLabelId, QStringLiteral("bit-time"), r.bitTime);
  ok_ = button(kOk, QString(), r.ok);
  SetStrText(ok_, 3128);
  cancel_ = button(kCancel, QStringLiteral("Cancel"), r.cancel);
  default_ = button(kDefault, QStringLiteral("Default"), r.defaults);

  // `activated` comes only from the user, as a selection change does; a
  // selection made by the program changes no working value.
  connect(mode_, &QComboBox::activated, this, [this] { OnSelchangeComboMode(); });
  // textChanged also fires for setText, unlike textEdited. LoadValues, ShowValues and
  // ApplyResetDefaults rely on this to carry the numbers into the working set.
  connect(delay_, &QLineEdit::textChanged, this, &LearningSetupDialog::OnChangeEditDelay);
  connect(frameCount_, &QLineEdit::textChanged, this, &LearningSetupDialog::OnChangeEditFrameCount);
  connect(frameGap_, &QLineEdit::textChanged, this, &LearningSetupDialog::OnChangeEditFrameGap);
  connect(ok_, &QPushButton::clicked, this, &LearningSetupDialog::OnClickedOk);
  connect(cancel_, &QPushButton::clicked, this, &LearningSetupDialog::OnClickedCancel);
  connect(default_, &QPushButton::clicked, this, &LearningSetupDialog::OnClickedDefault);
  for (QLineEdit* e : {delay_, frameCount_, frameGap_}) e->installEventFilter(this);
}

void LearningSetupDialog::OnInitDialog() {
  QStringList modes;
  for (const char16_t* text : kModeTexts) modes << QString::fromUtf16(text);
  SetValueItems(mode_, "LearningModes", modes);
  mode_->setCurrentIndex(kLearningOnce);
  spin_->SetBuddy(delay_);
  spin_->SetDecimalPlaces(1);
  spin_->SetRangeAndDelta(kMinLearningDelay, kMaxLearningDelay, kLearningDelayStep);
  // These starting values repeat the defaults of LearningValues by hand, and ApplyResetDefaults
  // repeats two of them, so a new default must be changed in all these places.
  spin_->SetPos(0.5);
  delay_->setText(QStringLiteral("0.5"));
  frameCount_->setText(QStringLiteral("10"));
  frameGap_->setText(QStringLiteral("600000"));
}

void LearningSetupDialog::Open() {
  CentreOnOwner(this);
  // The texts are those of the language chosen last.
  FitChildTexts(this, QFontInfo(font()).pixelSize());
  // The dialog is modeless and may already be open, minimised or behind another window; these
  // three calls bring it forward in each case.
  showNormal();
  raise();
  activateWindow();
}

// The readers take the controls as they stand, not the working or committed set, so a value typed
// but not confirmed with OK is already visible to callers.
std::int32_t LearningSetupDialog::ModeIndex() const { return mode_->currentIndex(); }
// Goes through CurrentValue because the combo displays translated texts, while
// LearningModeFromText compares English ones.
QString LearningSetupDialog::ModeText() const { return CurrentValue(mode_); }
QString LearningSetupDialog::DelayText() const { return delay_->text(); }
QString LearningSetupDialog::FrameCountText() const { return frameCount_->text(); }
QString LearningSetupDialog::FrameGapText() const { return frameGap_->text(); }

void LearningSetupDialog::LoadValues(const QString& modeText, const QString& delayText,
                                     const QString& frameCountText, const QString& frameGapText) {
  const std::int32_t mode = LearningModeFromText(modeText);
  mode_->setCurrentIndex(mode);
  EnableDelay(mode != kLearningNever);
  // Each setText that really changes the text runs its change handler, so the working numbers
  // follow the load.
  delay_->setText(delayText);
  frameCount_->setText(frameCountText);
  frameGap_->setText(frameGapText);
}

void LearningSetupDialog::ApplyResetDefaults() {
  delay_->setText(QStringLiteral("0.5"));
  // Needed explicitly: selecting the mode below does not run OnSelchangeComboMode, so after
  // "Never" the delay controls would stay disabled.
  EnableDelay(true);
  mode_->setCurrentIndex(kLearningOnce);
}

// --- Handlers ---------------------------------------------------------------

void LearningSetupDialog::OnSelchangeComboMode() {
  const std::int32_t mode = mode_->currentIndex();
  // currentIndex() is -1 when nothing is selected; that must not become the working mode.
  if (mode < kLearningNever) return;
  working_.mode = mode;
  EnableDelay(mode != kLearningNever);
}

void LearningSetupDialog::OnChangeEditDelay() { working_.delay = spin_->GetPos(); }
void LearningSetupDialog::OnChangeEditFrameCount() {
  // Runs on each keystroke without a range check: clearing the field stores 0 until leaving the
  // edit turns it into 1.
  working_.frameCount = LeadingNumber(frameCount_->text());
}
void LearningSetupDialog::OnChangeEditFrameGap() {
  working_.frameGap = LeadingNumber(frameGap_->text());
}

void LearningSetupDialog::OnKillfocusEditDelay() {
  spin_->SetPos(ClampLearningDelay(delay_->text()));
  // Read back after SetPos, so the working set holds what the spin control reports and not the raw
  // text.
  working_.delay = spin_->GetPos();
}

void LearningSetupDialog::OnKillfocusEditFrameCount() {
  frameCount_->setText(ClampLearningFrameCountText(frameCount_->text()));
  working_.frameCount = LeadingNumber(frameCount_->text());
}

void LearningSetupDialog::OnKillfocusEditFrameGap() {
  // setText sends no signal when the text is already correct. After "50" the edit shows "96", and
  // the next line stores 96.
  frameGap_->setText(ClampLearningFrameGapText(frameGap_->text()));
  working_.frameGap = LeadingNumber(frameGap_->text());
}

void LearningSetupDialog::OnClickedOk() {
  // Copies the working set unchanged; range correction belongs to the focus-out handlers.
  committed_ = working_;
  hide();
}

void LearningSetupDialog::OnClickedCancel() {
  const LearningValues committed = committed_;
  ShowValues(committed);
  // Must follow ShowValues, whose text writes run the change handlers and store numbers parsed
  // back from formatted text. This restores the exact committed numbers and also the mode, which
  // no handler sets here.
  working_ = committed;
  hide();
}

void LearningSetupDialog::OnClickedDefault() {
  const LearningValues defaults{};
  ShowValues(defaults);
  // Commits at once and leaves the dialog open, so a later Cancel returns to the defaults and not
  // to the values before them.
  committed_ = defaults;
  working_ = defaults;
}

void LearningSetupDialog::OnClose() { OnClickedCancel(); }

// --- Helpers ----------------------------------------------------------------

void LearningSetupDialog::EnableDelay(bool enable) {
  delay_->setEnabled(enable);
  spin_->setEnabled(enable);
}

void LearningSetupDialog::ShowValues(const LearningValues& values) {
  // An index outside the item list would leave the combo without a selection, so a mode of 7 would
  // show as "Every Trial".
  mode_->setCurrentIndex(std::clamp<std::int32_t>(values.mode, kLearningNever, kLearningEveryTrial));
  // Written as it is, not clamped: a committed delay outside the range (a
  // loaded text, committed before leaving the edit) comes back as it was.
  delay_->setText(spin_->FormatValue(values.delay));
  frameCount_->setText(dlgkit::FormatWhole(values.frameCount));
  frameGap_->setText(dlgkit::FormatWhole(values.frameGap));
  EnableDelay(values.mode != kLearningNever);
}

// --- Keyboard and window ----------------------------------------------------

bool LearningSetupDialog::eventFilter(QObject* watched, QEvent* event) {
  // Opening the edit's context menu also takes the focus, with the popup reason. Without this
  // test, a half-typed number would be corrected before the user could paste into it. The type is
  // checked first because the cast is valid for focus events alone.
  if (event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    if (watched == delay_)
      OnKillfocusEditDelay();
    else if (watched == frameCount_)
      OnKillfocusEditFrameCount();
    else if (watched == frameGap_)
      OnKillfocusEditFrameGap();
  }
  // The event is passed on, not consumed, so the edit still does its own focus-out work.
  return QDialog::eventFilter(watched, event);
}

// Enter and Escape hide the dialog as the standard dialog keys do, without
// committing or restoring anything.
void LearningSetupDialog::keyPressEvent(QKeyEvent* event) {
  // Caught before QDialog handles them, since its own Escape handling calls reject().
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
    event->accept();
    hide();
    return;
  }
  QDialog::keyPressEvent(event);
}

void LearningSetupDialog::closeEvent(QCloseEvent* event) {
  // A close event can reach a dialog already hidden, for instance by Enter. The test keeps such an
  // event from rolling the working values back to the committed ones.
  if (isVisible()) OnClose();
  event->accept();
}
