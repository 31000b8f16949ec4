/*
 * Moves five texts between a one-column grid and the shared application state, in a fixed-size
 * dialog that is hidden rather than destroyed when the user leaves it. The constructor sizes the
 * grid before it fills the cells through OnInitDialog. OK commits an open cell editor and then
 * copies the cells to the state; Cancel drops the editor and copies the other way. An open editor
 * holds its own text, so it has to be ended before the cells are read or rewritten.
 */
#include "dut_info.h"

#include <QShowEvent>
#include <QFrame>
#include <QPushButton>

#include "app_state.h"
#include "controls.h"

namespace {

// Geometry of the dialog in pixels.
constexpr int kDialogWidth = 532;
constexpr int kDialogHeight = 308;
constexpr QRect kFrameRect(6, 11, 520, 255);
// The side heading and column add up to 517 pixels and the five rows to 252, so the grid fits the
// 520 by 255 frame with two pixels free at the left and top and one at the right and bottom.
// Change these sizes and the frame together.
constexpr int kSideHeadingWidth = 120;
constexpr int kColumnWidth = 397;
constexpr int kNameRowHeight = 33;
constexpr int kTextRowHeight = 62;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

}  // namespace

// ---------------------------------------------------------------------------
// DUTCug

DUTCug::DUTCug(QWidget* parent) : MyCug(parent) {
  // Every cell of the one column is a text field: beyond the click, a
  // double-click, F2 or typing opens its editor.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
}

DUTCug::~DUTCug() = default;

void DUTCug::OnLClicked(int col, long row) {
  if (col == 0) StartEdit(col, row);
}

// For an open editor, indexWidget returns the editor of the current cell. commitData writes its
// text to the model and has to run before closeEditor, which removes the widget. NoHint keeps the
// view from moving on to edit another cell.
void DUTCug::CommitEdit() {
  if (!IsEditing()) return;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Closes the editor without commitData, so the cell keeps the text it had before editing.
void DUTCug::CancelEdit() {
  if (!IsEditing()) return;
  QWidget* editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

// ---------------------------------------------------------------------------
// CDUTInfo

CDUTInfo::CDUTInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog), m_DUTGrid(WithId(new DUTCug(this), kGridPlaceholder)) {
  setObjectName(QString::number(kTemplate));
  setWindowTitle(QStringLiteral("DUT Information"));
  setFixedSize(kDialogWidth, kDialogHeight);

  frame_ = WithId(new QFrame(this), kGridFrame);
  frame_->setFrameShape(QFrame::Box);
  frame_->setFrameShadow(QFrame::Sunken);
  frame_->setGeometry(kFrameRect);
  // The frame only draws around the grid; above it, it would take the
  // grid's clicks.
  frame_->stackUnder(m_DUTGrid);
  okButton_ = WithId(new QPushButton(QStringLiteral("OK"), this), kOkButton);
  cancelButton_ = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancelButton);
  // QRect's bottom() and right() name the last pixel inside, hence the + 1. The frame ends at 266,
  // leaving 42 pixels; (42 - 25) / 2 = 8 puts the buttons at 274. Cancel starts at 451, flush with
  // the frame's right edge, and OK at 368.
  const int buttonTop = kFrameRect.bottom() + 1 + (kDialogHeight - kFrameRect.bottom() - 1 - kButtonHeight) / 2;
  cancelButton_->setGeometry(kFrameRect.right() + 1 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
  okButton_->setGeometry(cancelButton_->x() - 8 - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight);
  okButton_->setDefault(true);
  connect(okButton_, &QPushButton::clicked, this, &CDUTInfo::OnButtonOK);
  connect(cancelButton_, &QPushButton::clicked, this, &CDUTInfo::OnButtonCancel);

  // The grid: one data column of five rows under a hidden top heading, with
  // the row names as side headings.
  DUTCug& grid = *m_DUTGrid;
  grid.setFrameShape(QFrame::NoFrame);
  grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid.SetNumberCols(1);
  grid.SetNumberRows(kRowCount);
  grid.SetSH_Width(kSideHeadingWidth);
  grid.SetColWidth(0, kColumnWidth);
  grid.SetTH_Height(0);
  for (long row = 0; row < kRowCount; ++row) {
    grid.SetRowHeight(row, row <= kDutNameRow ? kNameRowHeight : kTextRowHeight);
  }
  const QString headings[kRowCount] = {QStringLiteral("Tester Name :"), QStringLiteral("DUT Name :"),
                                       QStringLiteral("Main Description :"), QStringLiteral("Note #1 :"),
                                       QStringLiteral("Note #2 :")};
  for (long row = 0; row < kRowCount; ++row) {
    grid.QuickSetAlignment(-1, row, kAlignLeft);
    grid.QuickSetText(-1, row, headings[row]);
  }
  // Placed two pixels inside the frame, at the size of its contents.
  grid.setGeometry(kFrameRect.left() + 2, kFrameRect.top() + 2, kSideHeadingWidth + kColumnWidth,
                   2 * kNameRowHeight + 3 * kTextRowHeight);

  OnInitDialog();
  hide();
}

CDUTInfo::~CDUTInfo() = default;

// The three lower cells get one blank while their stored texts become empty, so grid and state
// differ at first: OK on untouched cells stores the blanks, Cancel replaces them with empty text.
void CDUTInfo::OnInitDialog() {
  AppState& state = appState();
  for (long row : {long(kMainDescriptionRow), long(kNote1Row), long(kNote2Row)}) {
    m_DUTGrid->QuickSetText(0, row, QStringLiteral(" "));
  }
  m_DUTGrid->QuickSetText(0, kTesterNameRow, state.testerName);
  m_DUTGrid->QuickSetText(0, kDutNameRow, state.dutName);
  state.mainDescription.clear();
  state.note1.clear();
  state.note2.clear();
}

void CDUTInfo::OnButtonOK() {
  m_DUTGrid->CommitEdit();
  AppState& state = appState();
  state.testerName = m_DUTGrid->QuickGetText(0, kTesterNameRow);
  state.dutName = m_DUTGrid->QuickGetText(0, kDutNameRow);
  state.mainDescription = m_DUTGrid->QuickGetText(0, kMainDescriptionRow);
  state.note1 = m_DUTGrid->QuickGetText(0, kNote1Row);
  state.note2 = m_DUTGrid->QuickGetText(0, kNote2Row);
  hide();
}

void CDUTInfo::OnButtonCancel() {
  m_DUTGrid->CancelEdit();
  const AppState& state = appState();
  m_DUTGrid->QuickSetText(0, kTesterNameRow, state.testerName);
  m_DUTGrid->QuickSetText(0, kDutNameRow, state.dutName);
  m_DUTGrid->QuickSetText(0, kMainDescriptionRow, state.mainDescription);
  m_DUTGrid->QuickSetText(0, kNote1Row, state.note1);
  m_DUTGrid->QuickSetText(0, kNote2Row, state.note2);
  m_DUTGrid->RedrawAll();
  hide();
}

// QDialog sends Escape and the close box here. The dialog must be hidden on return, because
// QDialog ignores a close request if the dialog is still visible after reject().
void CDUTInfo::reject() { OnButtonCancel(); }

void CDUTInfo::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, for instance on restoring a minimised
  // window; skipping them leaves the dialog where the user moved it.
  if (!event->spontaneous()) CentreOnOwner(this);
  QDialog::showEvent(event);
}
