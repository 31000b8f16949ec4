/*
 * Builds a settings page in one pass and afterwards reacts to only two things, a new back-off
 * selection and key presses. The constructor first creates the fields as direct children of the
 * page, then short-lived OptionGroup helpers move them into titled boxes, and only then are
 * ranges, texts, lists and selections filled in. The back-off signal is connected last, so the
 * handler that derives the exponent text from the selected index doesn't run while the defaults
 * are being set.
 */
#include "options_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "controls.h"
#include "frame_setup.h"
#include "translation.h"

namespace {

constexpr int kFieldHeight = 25;
constexpr int kComboWidth = 130;
constexpr int kEditWidth = 60;

QComboBox* NewCombo(int id, QWidget* parent) {
  auto* combo = WithId(new QComboBox(parent), id);
  // A drop-down list with an edit field; typing never adds to the list.
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setFixedSize(kComboWidth, kFieldHeight);
  return combo;
}

QLineEdit* NewEdit(int id, QWidget* parent) {
  auto* edit = WithId(new QLineEdit(parent), id);
  edit->setFixedSize(kEditWidth, kFieldHeight);
  return edit;
}

UpDownControl* NewSpin(int id, QWidget* parent) {
  auto* spin = WithId(new UpDownControl(parent), id);
  spin->setFixedSize(spin->sizeHint());
  return spin;
}

// A group box of label and field rows; a field is a combo box, a plain edit
// or an edit with its up-down flush against it.
class OptionGroup {
 public:
  // The box belongs to the page and the layout to the box, so both outlive this helper object.
  // Column 2 never holds a field; its stretch takes the spare width and keeps labels and fields to
  // the left.
  OptionGroup(TrKey title, QWidget* page, const QRect& geometry)
      : box_(new QGroupBox(page)), layout_(new QGridLayout(box_)) {
    SetTrTitle(box_, title);
    layout_->setContentsMargins(14, 12, 14, 12);
    layout_->setHorizontalSpacing(12);
    layout_->setVerticalSpacing(8);
    layout_->setColumnStretch(2, 1);
    box_->setGeometry(geometry);
  }
  // Works as the finishing step: the row after the last one gets the stretch, which pushes the
  // real rows to the top of the box. It must run after the last AddRow, hence the braces around
  // each group in the constructor.
  ~OptionGroup() { layout_->setRowStretch(layout_->rowCount(), 1); }

  void AddRow(TrKey label, QWidget* field, UpDownControl* spin = nullptr) {
    // An empty QGridLayout already reports one row, so the first field lands in row 1 and row 0
    // stays empty.
    const int row = layout_->rowCount();
    auto* text = new QLabel(box_);
    SetTrText(text, label);
    layout_->addWidget(text, row, 0);
    if (spin == nullptr) {
      layout_->addWidget(field, row, 1, Qt::AlignLeft);
      return;
    }
    // The pair has no parent until addLayout hands it to the grid; at that point the edit and its
    // up-down become children of the box. Zero spacing keeps them touching, and the trailing
    // stretch keeps them left-aligned.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(field);
    pair->addWidget(spin);
    pair->addStretch(1);
    layout_->addLayout(pair, row, 1);
  }

 private:
  QGroupBox* box_;
  QGridLayout* layout_;
};

}  // namespace

QString BackoffExponentText(int index) {
  // The bound also catches -1, the index of a combo box without a selection, which must not reach
  // the shift.
  if (index < 0 || index > 10) return {};
  return QString::number(1 << index);
}

COptions::COptions(QWidget* parent)
    : QDialog(parent, Qt::Widget),
      m_cbLoadType(NewCombo(kLoadTypeCombo, this)),
      m_cbLearningRates(NewCombo(kLearningRatesCombo, this)),
      m_cbFrequency(NewCombo(kFrequencyCombo, this)),
      m_cbBackoffTime(NewCombo(kBackoffTimeCombo, this)),
      m_cbOnError(NewCombo(kOnErrorCombo, this)),
      m_edRetries(NewEdit(kRetriesEdit, this)),
      m_spinRetries(NewSpin(kRetriesSpin, this)),
      m_edFramesPerRetry(NewEdit(kFramesPerRetryEdit, this)),
      m_spinFramesPerRetry(NewSpin(kFramesPerRetrySpin, this)),
      m_edRate(NewEdit(kRateEdit, this)),
      m_spinRate(NewSpin(kRateSpin, this)),
      m_edBackoffCount(NewEdit(kBackoffCountEdit, this)),
      m_spinBackoffCount(NewSpin(kBackoffCountSpin, this)),
      m_edPacketTransmit(NewEdit(kPacketTransmitEdit, this)),
      m_spinPacketTransmit(NewSpin(kPacketTransmitSpin, this)),
      m_edMediaSetting(NewEdit(kMediaSettingEdit, this)),
      m_spinMediaSetting(NewSpin(kMediaSettingSpin, this)),
      m_edBackoffExponent(NewEdit(kBackoffExponentEdit, this)) {
  // A page, not a window: a dialog asked for no window type becomes one.
  setWindowFlags(Qt::Widget);
  setObjectName(QString::number(kTemplate));

  // Two columns of boxes inside the 622 x 415 page.
  constexpr int kLeft = 17;
  constexpr int kRight = 318;
  // The columns span 17 to 304 and 318 to 605, leaving a gap of 14 and equal margins of 17. Box
  // heights follow the row count, 76 for one row and 34 more for each further one, with 10 between
  // boxes; adding a row means moving the boxes below.
  constexpr int kWidth = 287;
  {
    OptionGroup loadUnits(TrText("Options", " Load Units"), this, {kLeft, 10, kWidth, 110});
    loadUnits.AddRow(TrText("Options", "Load Type"), m_cbLoadType);
    loadUnits.AddRow(TrText("Options", "Learning Rates"), m_cbLearningRates);
  }
  {
    OptionGroup learning(TrText("Options", " Learning"), this, {kLeft, 130, kWidth, 178});
    learning.AddRow(TrText("Options", "Frequency"), m_cbFrequency);
    learning.AddRow(TrText("Options", "Retires"), m_edRetries, m_spinRetries);
    learning.AddRow(TrText("Options", "Frames Per Retry"), m_edFramesPerRetry, m_spinFramesPerRetry);
    learning.AddRow(TrText("Options", "Rate"), m_edRate, m_spinRate);
  }
  {
    OptionGroup collision(TrText("Options", " Collision"), this, {kRight, 10, kWidth, 144});
    collision.AddRow(TrText("Options", "Backoff Count"), m_edBackoffCount, m_spinBackoffCount);
    collision.AddRow(TrText("Options", "Backoff Time (n)"), m_cbBackoffTime);
    collision.AddRow(TrText("Options", "2 Exp :"), m_edBackoffExponent);
  }
  {
    OptionGroup waitTime(TrText("Options", " Wait Time"), this, {kRight, 164, kWidth, 110});
    waitTime.AddRow(TrText("Options", "Packet Transmit"), m_edPacketTransmit, m_spinPacketTransmit);
    waitTime.AddRow(TrText("Options", "Media Setting"), m_edMediaSetting, m_spinMediaSetting);
  }
  {
    OptionGroup onError(TrText("Options", " Learning"), this, {kRight, 284, kWidth, 76});
    onError.AddRow(TrText("Options", "On Error"), m_cbOnError);
  }

  // Initialisation: buddies and ranges, default texts, lists, selections.
  const struct {
    UpDownControl* spin;
    QLineEdit* buddy;
    int lower;
    int upper;
  } spins[] = {
      {m_spinRetries, m_edRetries, 1, 100},           {m_spinFramesPerRetry, m_edFramesPerRetry, 1, 100},
      {m_spinRate, m_edRate, 1, 100},                 {m_spinBackoffCount, m_edBackoffCount, 1, 255},
      {m_spinPacketTransmit, m_edPacketTransmit, 1, 10000}, {m_spinMediaSetting, m_edMediaSetting, 1, 10},
  };
  for (const auto& s : spins) {
    s.spin->SetBuddy(s.buddy);
    s.spin->SetRange(s.lower, s.upper);
  }
  // Each default lies within its range above, for example 16 in 1 to 255; keep it so when changing
  // either.
  m_edRetries->setText(QStringLiteral("3"));
  m_edFramesPerRetry->setText(QStringLiteral("10"));
  m_edRate->setText(QStringLiteral("100"));
  m_edBackoffCount->setText(QStringLiteral("16"));
  m_edPacketTransmit->setText(QStringLiteral("15"));
  m_edMediaSetting->setText(QStringLiteral("3"));
  m_edBackoffExponent->setText(QStringLiteral("1024"));
  // The lists' values for lupdate; the combos keep them in English.
  [[maybe_unused]] constexpr TrKey kValues[] = {
      TrText("Options", "Percentage"), TrText("Options", "Frames/Sec"),  TrText("Options", "Before Test"),
      TrText("Options", "Each Iteration"), TrText("Options", "Never Learn"), TrText("Options", "Abort"),
      TrText("Options", "Prompt"),     TrText("Options", "Retry"),       TrText("Options", "Continue")};
  SetValueItems(m_cbLoadType, "Options", {QStringLiteral("Percentage")});
  SetValueItems(m_cbLearningRates, "Options", {QStringLiteral("Frames/Sec")});
  SetValueItems(m_cbFrequency, "Options",
                {QStringLiteral("Before Test"), QStringLiteral("Each Iteration"), QStringLiteral("Never Learn")});
  // Item n sits at index n, which lets the handler use the index itself as the exponent.
  for (int n = 0; n <= 10; ++n) m_cbBackoffTime->addItem(QString::number(n));
  SetValueItems(m_cbOnError, "Options",
                {QStringLiteral("Abort"), QStringLiteral("Prompt"), QStringLiteral("Retry"), QStringLiteral("Continue")});
  m_cbLoadType->setCurrentIndex(0);
  m_cbLearningRates->setCurrentIndex(0);
  m_cbFrequency->setCurrentIndex(0);
  // Has to agree with the "1024" written above, as 2 to the power of 10, because the handler isn't
  // connected yet.
  m_cbBackoffTime->setCurrentIndex(10);
  m_cbOnError->setCurrentIndex(1);
  for (QWidget* fixed : {static_cast<QWidget*>(m_cbLoadType), static_cast<QWidget*>(m_cbLearningRates),
                         static_cast<QWidget*>(m_edBackoffExponent)})
    fixed->setEnabled(false);

  // The signal also fires when code changes the index, so the exponent follows those changes too.
  connect(m_cbBackoffTime, &QComboBox::currentIndexChanged, this, [this] { OnSelchangeBackoffTime(); });
  // An explicit hide keeps the page from appearing along with its parent.
  hide();
}

COptions::~COptions() = default;

void COptions::OnSelchangeBackoffTime() {
  // Index 3 gives "8"; the empty result for no selection leaves the previous text standing. The
  // edit being disabled stops typing, not setText.
  const QString text = BackoffExponentText(m_cbBackoffTime->currentIndex());
  if (!text.isEmpty()) m_edBackoffExponent->setText(text);
}

void COptions::keyPressEvent(QKeyEvent* event) {
  // A swallowed key must not reach QDialog, whose own handler rejects the dialog on Escape.
  if (!SwallowDialogCloseKey(event)) QDialog::keyPressEvent(event);
}
