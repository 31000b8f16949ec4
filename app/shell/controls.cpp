/*
 * Places windows over their owners and supplies a table grid and a picture control built on Qt
 * widgets. Grid calls take the column before the row and use -1 for a heading; they end in one
 * lookup that finds or creates the Qt item, where extra properties are kept under item roles. The
 * delegate paints and edits cells and hands a drop list choice back to the grid, whose overridable
 * hooks can refuse it. Sorting compares copies of the key cells first and then moves whole rows.
 * The picture control caches its bitmap until the id, the loader or the language changes.
 */
#include "controls.h"

#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <QPalette>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Grid helpers

QPoint FittedTopLeft(const QRect& over, const QSize& size, const QRect& available) {
  // A window 500 wide centred on x = 1900 would span 1651 to 2150; where the available area ends
  // at 1919 it moves left to start at 1420. Without a valid area it is only centred.
  QRect placed(QPoint(0, 0), size);
  placed.moveCenter(over.center());
  if (!available.isValid()) return placed.topLeft();
  // Right and bottom first, so that a window larger than the screen keeps
  // its top left corner (title bar, first buttons) on it.
  if (placed.right() > available.right()) placed.moveRight(available.right());
  if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
  if (placed.left() < available.left()) placed.moveLeft(available.left());
  if (placed.top() < available.top()) placed.moveTop(available.top());
  return placed.topLeft();
}

void PlaceCentred(QWidget* window, const QWidget* over) {
  // A hidden owner counts as no owner, so the window is then centred on the primary screen.
  const bool onOwner = over != nullptr && over->isVisible();
  const QRect ownerFrame = onOwner ? over->frameGeometry() : QRect();
  const QScreen* screen = onOwner ? QGuiApplication::screenAt(ownerFrame.center()) : nullptr;
  // No screen contains the centre of an owner that is mostly dragged off the desktop; the owner's
  // own screen is used then, and the primary one as the last resort.
  if (screen == nullptr && onOwner) screen = over->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QRect centreOn = onOwner ? ownerFrame : available;
  // With neither a visible owner nor a screen there is nothing to centre on, and the window stays
  // where it is.
  if (!centreOn.isValid()) return;
  window->move(FittedTopLeft(centreOn, window->frameGeometry().size(), available));
}

void CentreOnOwner(QWidget* dialog) {
  // The parent may be a page deep inside a window; `window()` climbs to the top-level window, so
  // the dialog is centred on the whole of it.
  PlaceCentred(dialog, dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr);
}

namespace {

QWidget* OwnerOf(const QWidget* dialog) {
  QWidget* owner = dialog->parentWidget() != nullptr ? dialog->parentWidget()->window() : nullptr;
  return owner == dialog ? nullptr : owner;
}

// Watches a dialog's hidden owner; when the owner shows, the dialog, if it
// is still open, is mapped anew above it.
class OwnerShowWatch : public QObject {
 public:
  // Being a child of the dialog, the watch is destroyed with it. The object name is how
  // `ShowAboveOwner` finds an existing watch and avoids adding a second one.
  OwnerShowWatch(QWidget* dialog, QWidget* owner, bool centreOnOwner)
      : QObject(dialog), dialog_(dialog), owner_(owner), centreOnOwner_(centreOnOwner) {
    setObjectName(QString::fromLatin1(kName));
    owner->installEventFilter(this);
  }
  static constexpr const char* kName = "OwnerShowWatch";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == owner_ && event->type() == QEvent::Show) {
      // The watch works once: the filter goes at the first show event, so later hiding and showing
      // of the owner does not disturb the dialog.
      owner_->removeEventFilter(this);
      // After the owner's own map request has gone out.
      QTimer::singleShot(0, dialog_, [dialog = dialog_, owner = owner_, onOwner = centreOnOwner_] {
        // Either window may have been closed or hidden before the timer fired. The dialog is the
        // timer's context object, so the call is dropped if the dialog has been destroyed.
        if (!dialog->isVisible() || !owner->isVisible()) return;
        // A window that is already visible would not be mapped again by `show()`, so it is hidden
        // first. The owner is visible by now, and the call below therefore installs no new watch.
        dialog->hide();
        ShowAboveOwner(dialog, onOwner ? owner : nullptr);
      });
      // Deletion is deferred because this object's own event filter is still running.
      deleteLater();
    }
    // False lets the event continue to the owner, which still has to handle its own showing.
    return false;
  }

 private:
  QWidget* dialog_;
  QWidget* owner_;
  bool centreOnOwner_;
};

}  // namespace

void ShowAboveOwner(QWidget* dialog, const QWidget* centreOn) {
  QWidget* owner = OwnerOf(dialog);
  // A child widget without a window flag would appear inside its parent. Setting the flag hides
  // the widget, which is harmless before the `show()` below.
  if (owner != nullptr && !(dialog->windowFlags() & Qt::Window)) dialog->setWindowFlag(Qt::Dialog);
  PlaceCentred(dialog, centreOn);
  if (owner != nullptr) {
    // Asking for the ids forces both native windows into existence; without that `windowHandle()`
    // can be null on the next lines.
    dialog->winId();
    owner->winId();
    dialog->windowHandle()->setTransientParent(owner->windowHandle());
    // An owner that is still hidden cannot have the dialog stacked above it yet, so a watch
    // repeats the showing later. It remembers whether the dialog was centred on the owner or
    // elsewhere.
    if (!owner->isVisible() && dialog->findChild<QObject*>(QString::fromLatin1(OwnerShowWatch::kName),
                                                           Qt::FindDirectChildrenOnly) == nullptr)
      new OwnerShowWatch(dialog, owner, centreOn == owner);
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// Centre wins over right and top wins over bottom when both bits are set. Code 0 gives left and
// vertically centred.
Qt::Alignment AlignmentFromGridCode(int code) {
  Qt::Alignment horizontal = Qt::AlignLeft;
  if (code & kAlignCenter) {
    horizontal = Qt::AlignHCenter;
  } else if (code & kAlignRight) {
    horizontal = Qt::AlignRight;
  }
  Qt::Alignment vertical = Qt::AlignVCenter;
  if (code & kAlignTop) {
    vertical = Qt::AlignTop;
  } else if (code & kAlignBottom) {
    vertical = Qt::AlignBottom;
  }
  return horizontal | vertical;
}

namespace {

bool IsNumericType(GridDataType type) {
  return type == GridDataType::Number || type == GridDataType::Bool ||
         type == GridDataType::Currency;
}

// NaN compares neither below nor above and so counts as equal to every number, which makes the
// order inconsistent across three or more values.
int CompareNumbers(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

// Compares raw UTF-16 units without regard to language or numeric value: "B" (66) sorts before "a"
// (97), and "10" before "9". When one text begins the other, the shorter comes first, as "Port"
// before "Port A".
int CompareCodeUnits(const QString& a, const QString& b) {
  const qsizetype common = std::min(a.size(), b.size());
  const ushort* pa = a.utf16();
  const ushort* pb = b.utf16();
  for (qsizetype i = 0; i < common; ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

int CompareCellsForSort(const SortCell* cell1, const SortCell* cell2, int flags) {
  // Missing cells are settled before the swap for descending order, so they go last in both
  // directions. Empty texts are tested after it, so they come last ascending but first descending.
  if (cell1 == nullptr && cell2 == nullptr) return 0;
  if (cell1 == nullptr) return 1;
  if (cell2 == nullptr) return -1;
  if (flags & kSortDescending) std::swap(cell1, cell2);

  // After the swap the first cell's type decides for both, so with mixed types the result can
  // depend on the order of the arguments.
  if (IsNumericType(cell1->dataType)) return CompareNumbers(cell1->number, cell2->number);

  const bool noText1 = cell1->text.isEmpty();
  const bool noText2 = cell2->text.isEmpty();
  if (noText1 && noText2) return 0;
  if (noText1) return 1;
  if (noText2) return -1;
  return CompareCodeUnits(cell1->text, cell2->text);
}

// ---------------------------------------------------------------------------
// MyCugDelegate

MyCugDelegate::MyCugDelegate(MyCug* grid) : QStyledItemDelegate(grid), grid_(grid) {}

void MyCugDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyleOptionViewItem cellOption(option);
  const bool hasFocus = cellOption.state & QStyle::State_HasFocus;
  // The base class would draw its own focus frame over the full cell, so the state is removed from
  // the copy and the frame is drawn separately afterwards.
  cellOption.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, cellOption, index);
  if (!hasFocus) return;

  // The focus frame stays inside the cell's right and bottom edge lines.
  QStyleOptionFocusRect focus;
  // Assigns only the part that both option types share, such as rectangle, palette and state.
  focus.QStyleOption::operator=(option);
  // A cell 100 by 20 gets a frame of 99 by 19.
  focus.rect = option.rect.adjusted(0, 0, -1, -1);
  // Some styles draw the focus frame only when this state is set.
  focus.state |= QStyle::State_KeyboardFocusChange;
  focus.backgroundColor = option.palette.color(QPalette::Base);
  QStyle* style = option.widget ? option.widget->style() : grid_->style();
  style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, option.widget);
}

QWidget* MyCugDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
  // A drop list cell keeps its choices in the label text, one per line, with empty lines skipped:
  // "Low", an empty line and "High" give two entries. Other cells get Qt's standard editor.
  if (index.data(MyCug::CellTypeRole).toInt() != kCellTypeDropList) {
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  auto* combo = new QComboBox(parent);
  // Each choice shows in the current language and carries its English value.
  for (const QString& value : index.data(MyCug::LabelRole).toString().split(u'\n', Qt::SkipEmptyParts))
    combo->addItem(displayText(value, QLocale()), value);
  // The signals are not const, while Qt declares this method const.
  auto* self = const_cast<MyCugDelegate*>(this);
  // `activated` comes from a user's choice, even of the entry already shown, and not from
  // `setCurrentIndex`. Filling the editor therefore commits nothing.
  connect(combo, &QComboBox::activated, self, [self, combo](int) {
    // Committing makes the view call `setModelData`, which needs the combo box, so it comes before
    // closing.
    emit self->commitData(combo);
    emit self->closeEditor(combo);
  });
  return combo;
}

void MyCugDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // Looks up the stored English value, not the translated label. A value that is not among the
    // choices gives index -1 and an empty selection.
    combo->setCurrentIndex(combo->findData(index.data(Qt::DisplayRole).toString()));
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void MyCugDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // Without a selection the cell keeps its value, so an unlisted text survives opening and
    // closing the editor.
    if (combo->currentIndex() >= 0) {
      // The choice goes through the grid and not straight to the model, so that a derived grid can
      // refuse it and `dropListSelected` is sent.
      grid_->ApplyDropListSelection(index.column(), index.row(), combo->currentData().toString());
    }
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

QString MyCugDelegate::displayText(const QVariant& value, const QLocale& locale) const {
  const QString text = QStyledItemDelegate::displayText(value, locale);
  const char* context = grid_->ValueContext();
  // Only non-empty strings in a grid with a value context are translated; numbers keep their
  // locale formatting. A text without a translation comes back as it was given.
  if (context == nullptr || value.typeId() != QMetaType::QString || text.isEmpty()) return text;
  return QCoreApplication::translate(context, text.toUtf8().constData());
}

// ---------------------------------------------------------------------------
// MyCug

namespace {

// A cell that gives assistive technology the text it shows: in a grid with
// a value context the value in the current language, not the English value
// the cell holds. Asked each time, so it follows every language switch.
class MyCugItem : public QTableWidgetItem {
 public:
  MyCugItem() = default;
  // Qt clones the grid's prototype for cells it creates itself; a plain table item here would lose
  // the accessible text below.
  QTableWidgetItem* clone() const override { return new MyCugItem(*this); }
  QVariant data(int role) const override {
    if (role == Qt::AccessibleTextRole) {
      const QVariant own = QTableWidgetItem::data(role);
      // An accessible text set explicitly on the cell wins over the derived one.
      if (own.isValid()) return own;
      if (const auto* grid = qobject_cast<const MyCug*>(tableWidget()); grid && grid->ValueContext())
        return grid->ShownText(QTableWidgetItem::data(Qt::DisplayRole));
    }
    return QTableWidgetItem::data(role);
  }

 private:
  MyCugItem(const MyCugItem& other) = default;
};

}  // namespace

QString MyCug::ShownText(const QVariant& value) const { return delegate_->displayText(value, locale()); }

MyCug::MyCug(QWidget* parent) : QTableWidget(parent), delegate_(new MyCugDelegate(this)) {
  setItemDelegate(delegate_);
  // Cells that the model makes itself (an edit into an empty cell) are made
  // as the grid's own.
  setItemPrototype(new MyCugItem);
  // Cells are edited only where the program opens an editor (drop lists on a
  // click, `StartEdit` from a derived grid).
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    // Allows sections down to one pixel, below the minimum that a style would otherwise impose.
    header->setMinimumSectionSize(1);
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
  }
  connect(this, &QTableWidget::cellClicked, this, &MyCug::OnCellClicked);
  // Inside the constructor the virtual colour hook still resolves to this class, so this gives
  // white; the polish event repeats the call with a derived grid's colours.
  ApplyDefaultColours();
}

MyCug::~MyCug() = default;

QString SelectedCellsText(const QTableView& view) {
  const QItemSelectionModel* selection = view.selectionModel();
  const QModelIndexList cells = selection ? selection->selectedIndexes() : QModelIndexList{};
  // With no selection the current cell is copied, or an empty text if there is none.
  if (cells.isEmpty()) return view.currentIndex().data(Qt::DisplayRole).toString();
  // Start values that the first cell replaces; the loop then finds the smallest rectangle around
  // the selection.
  int top = std::numeric_limits<int>::max(), left = top, bottom = -1, right = -1;
  for (const QModelIndex& cell : cells) {
    top = std::min(top, cell.row());
    bottom = std::max(bottom, cell.row());
    left = std::min(left, cell.column());
    right = std::max(right, cell.column());
  }
  QStringList lines;
  for (int row = top; row <= bottom; ++row) {
    if (view.isRowHidden(row)) continue;
    QStringList texts;
    for (int column = left; column <= right; ++column) {
      const QModelIndex index = view.model()->index(row, column);
      // Unselected cells inside the rectangle become empty texts so that columns stay aligned: A
      // at row 0, column 0 and B at row 1, column 1 give "A", tab, line break, tab, "B". The
      // stored value is copied, not the translation on screen.
      texts << (selection->isSelected(index) ? index.data(Qt::DisplayRole).toString() : QString());
    }
    lines << texts.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n'));
}

// Returns true only when the key was the copy shortcut and has been handled; the caller passes
// other keys on to its base class.
bool CopySelectedCells(const QTableView& view, QKeyEvent* event) {
  if (!event->matches(QKeySequence::Copy)) return false;
  QGuiApplication::clipboard()->setText(SelectedCellsText(view));
  event->accept();
  return true;
}

void MyCug::keyPressEvent(QKeyEvent* event) {
  if (!CopySelectedCells(*this, event)) QTableWidget::keyPressEvent(event);
}

bool MyCug::event(QEvent* e) {
  // Derived grids' answers are only reachable once construction has finished.
  if (e->type() == QEvent::Polish) {
    ApplyDefaultColours();
    ApplyUserSizing();
  }
  return QTableWidget::event(e);
}

// Fixes all sections first and then frees those the hooks allow, so an earlier permission does not
// linger. It runs again whenever the number of rows or columns is set, since new sections have to
// be asked about too.
void MyCug::ApplyUserSizing() {
  QHeaderView* top = horizontalHeader();
  top->setSectionResizeMode(QHeaderView::Fixed);
  for (int col = 0; col < columnCount(); ++col) {
    if (OnCanSizeCol(col)) top->setSectionResizeMode(col, QHeaderView::Interactive);
  }
  QHeaderView* side = verticalHeader();
  side->setSectionResizeMode(QHeaderView::Fixed);
  for (int row = 0; row < rowCount(); ++row) {
    if (OnCanSizeRow(row)) side->setSectionResizeMode(row, QHeaderView::Interactive);
  }
}

void MyCug::ApplyDefaultColours() {
  QPalette gridPalette = palette();
  gridPalette.setColor(QPalette::Base, OnGetDefBackColor(GridSection::Grid));
  gridPalette.setColor(QPalette::Window, OnGetDefBackColor(GridSection::Grid));
  setPalette(gridPalette);

  const std::pair<QHeaderView*, GridSection> headings[] = {
      {horizontalHeader(), GridSection::TopHeading},
      {verticalHeader(), GridSection::SideHeading},
  };
  for (const auto& [header, section] : headings) {
    QPalette headerPalette = header->palette();
    const QColor colour = OnGetDefBackColor(section);
    // Three roles get the same colour, so the heading looks alike whichever of them the style
    // paints with.
    headerPalette.setColor(QPalette::Button, colour);
    headerPalette.setColor(QPalette::Window, colour);
    headerPalette.setColor(QPalette::Base, colour);
    header->setPalette(headerPalette);
  }
}

bool MyCug::InGrid(int col, long row) const {
  return col >= 0 && col < columnCount() && row >= 0 && row < rowCount();
}

// Column -1 means the side heading of a row, row -1 the top heading of a column; (-1, -1) and
// positions outside the grid give null. Without `create`, null can also mean a cell inside the
// grid that has no item yet. The table owns the items it is given here.
QTableWidgetItem* MyCug::CellItem(int col, long row, bool create) {
  if (col == -1 && row >= 0 && row < rowCount()) {
    QTableWidgetItem* heading = verticalHeaderItem(int(row));
    if (heading == nullptr && create) {
      heading = new QTableWidgetItem;
      setVerticalHeaderItem(int(row), heading);
    }
    return heading;
  }
  if (row == -1 && col >= 0 && col < columnCount()) {
    QTableWidgetItem* heading = horizontalHeaderItem(col);
    if (heading == nullptr && create) {
      heading = new QTableWidgetItem;
      setHorizontalHeaderItem(col, heading);
    }
    return heading;
  }
  if (!InGrid(col, row)) return nullptr;
  QTableWidgetItem* cell = item(int(row), col);
  if (cell == nullptr && create) {
    cell = new MyCugItem;
    setItem(int(row), col, cell);
  }
  return cell;
}

const QTableWidgetItem* MyCug::CellItem(int col, long row) const {
  // Dropping const changes nothing in the grid, because `create` is false and no item can be made.
  return const_cast<MyCug*>(this)->CellItem(col, row, false);
}

void MyCug::SetNumberCols(int cols) {
  if (cols < 0) return;
  setColumnCount(cols);
  ApplyUserSizing();
}

void MyCug::SetNumberRows(long rows) {
  // `long` can be wider than the `int` that Qt takes, so the range is tested before the cast.
  if (rows < 0 || rows > std::numeric_limits<int>::max()) return;
  setRowCount(int(rows));
  ApplyUserSizing();
}

void MyCug::InsertRow(long row) {
  // A row equal to the count is allowed and appends, which is what `AppendRow` uses.
  if (row < 0 || row > rowCount()) return;
  insertRow(int(row));
  ApplyUserSizing();
}

void MyCug::AppendRow() { InsertRow(rowCount()); }

bool MyCug::QuickSetText(int col, long row, const QString& text) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  // Only the text changes. A number and data type set earlier stay, and a numeric cell keeps
  // sorting by the old number.
  cell->setText(text);
  return true;
}

QString MyCug::QuickGetText(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  return cell ? cell->text() : QString();
}

bool MyCug::QuickSetLabelText(int col, long row, const QString& label) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  // Stored beside the visible text, which it does not alter; the delegate reads it as the choice
  // list of drop list cells.
  cell->setData(LabelRole, label);
  return true;
}

QString MyCug::QuickGetLabelText(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  return cell ? cell->data(LabelRole).toString() : QString();
}

bool MyCug::QuickSetNumber(int col, long row, double number) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  // The number is kept in full for sorting, the type makes the comparison use it, and the text
  // shows up to 15 significant digits: 1234567 appears as "1234567", 1e15 as "1e+15".
  cell->setData(NumberRole, number);
  cell->setData(DataTypeRole, int(GridDataType::Number));
  cell->setText(QString::number(number, 'g', 15));
  return true;
}

double MyCug::QuickGetNumber(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  return cell ? cell->data(NumberRole).toDouble() : 0.0;
}

bool MyCug::QuickSetDataType(int col, long row, GridDataType type) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  cell->setData(DataTypeRole, int(type));
  return true;
}

bool MyCug::QuickSetAlignment(int col, long row, int alignmentCode) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  // The original code is stored as well as the Qt alignment, so that `QuickGetAlignment` returns
  // exactly what was set.
  cell->setData(AlignmentCodeRole, alignmentCode);
  cell->setTextAlignment(AlignmentFromGridCode(alignmentCode));
  return true;
}

int MyCug::QuickGetAlignment(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  return cell ? cell->data(AlignmentCodeRole).toInt() : 0;
}

bool MyCug::QuickSetBackColor(int col, long row, const QColor& colour) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  // An invalid colour clears the cell's brush, and the grid's base colour shows again.
  cell->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
  return true;
}

QColor MyCug::QuickGetBackColor(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  // A cell without a brush would otherwise report black, the colour of a default brush; an invalid
  // colour says that none was set.
  if (cell == nullptr || cell->background().style() == Qt::NoBrush) return {};
  return cell->background().color();
}

bool MyCug::QuickSetReadOnly(int col, long row, bool readOnly) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  cell->setFlags(readOnly ? cell->flags() & ~Qt::ItemIsEditable
                          : cell->flags() | Qt::ItemIsEditable);
  return true;
}

bool MyCug::QuickGetReadOnly(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  // A cell without an item counts as editable, which matches the flags a new item starts with.
  return cell != nullptr && !(cell->flags() & Qt::ItemIsEditable);
}

bool MyCug::QuickSetCellType(int col, long row, int cellType) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  cell->setData(CellTypeRole, cellType);
  return true;
}

int MyCug::QuickGetCellType(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  return cell ? cell->data(CellTypeRole).toInt() : kCellTypeNormal;
}

bool MyCug::QuickSetCellTypeEx(int col, long row, int cellTypeEx) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  if (cell == nullptr) return false;
  cell->setData(CellTypeExRole, cellTypeEx);
  return true;
}

int MyCug::QuickGetCellTypeEx(int col, long row) const {
  const QTableWidgetItem* cell = CellItem(col, row);
  return cell ? cell->data(CellTypeExRole).toInt() : 0;
}

bool MyCug::JoinCells(int startCol, long startRow, int endCol, long endRow) {
  if (endCol < startCol || endRow < startRow) return false;
  if (!InGrid(startCol, startRow) || !InGrid(endCol, endRow)) return false;
  // Both ends are included: columns 1 to 3 in row 2 give a row span of 1 and a column span of 3.
  const int rowSpan = int(endRow - startRow + 1);
  const int colSpan = endCol - startCol + 1;
  // A single cell counts as success without touching the table, so this does not split cells
  // joined earlier.
  if (rowSpan == 1 && colSpan == 1) return true;
  setSpan(int(startRow), startCol, rowSpan, colSpan);
  return true;
}

void MyCug::SetColWidth(int col, int width) {
  if (col == -1) {
    SetSH_Width(width);
    return;
  }
  if (col < 0 || col >= columnCount() || width < 0) return;
  setColumnWidth(col, width);
}

int MyCug::GetColWidth(int col) const {
  if (col == -1) return GetSH_Width();
  if (col < 0 || col >= columnCount()) return 0;
  return columnWidth(col);
}

void MyCug::SetDefColWidth(int width) {
  if (width <= 0) return;
  horizontalHeader()->setDefaultSectionSize(width);
}

void MyCug::SetDefRowHeight(int height) {
  if (height <= 0) return;
  verticalHeader()->setDefaultSectionSize(height);
  // Applies the height to existing rows too. As `SetRowHeight` shows the row it sizes, hidden rows
  // become visible here.
  for (int row = 0; row < rowCount(); ++row) SetRowHeight(row, height);
}

void MyCug::SetRowHeight(long row, int height) {
  if (row == -1) {
    SetTH_Height(height);
    return;
  }
  if (row < 0 || row >= rowCount()) return;
  // Zero or less hides the row; a later positive height shows it again. `GetRowHeight` mirrors
  // this by reporting 0 for hidden rows.
  if (height <= 0) {
    setRowHidden(int(row), true);
    return;
  }
  setRowHidden(int(row), false);
  setRowHeight(int(row), height);
}

int MyCug::GetRowHeight(long row) const {
  if (row == -1) return GetTH_Height();
  if (row < 0 || row >= rowCount() || isRowHidden(int(row))) return 0;
  return rowHeight(int(row));
}

void MyCug::SetTH_Height(int height) {
  QHeaderView* top = horizontalHeader();
  if (height <= 0) {
    top->hide();
    return;
  }
  top->setFixedHeight(height);
  top->show();
}

int MyCug::GetTH_Height() const {
  const QHeaderView* top = horizontalHeader();
  // `isHidden` tells whether the heading was hidden explicitly, so a heading in a window that is
  // not yet shown still reports its height.
  return top->isHidden() ? 0 : top->height();
}

void MyCug::SetSH_Width(int width) {
  QHeaderView* side = verticalHeader();
  if (width <= 0) {
    side->hide();
    return;
  }
  side->setFixedWidth(width);
  side->show();
}

int MyCug::GetSH_Width() const {
  const QHeaderView* side = verticalHeader();
  return side->isHidden() ? 0 : side->width();
}

void MyCug::SetDefaultCellLines(bool on) { setShowGrid(on); }

bool MyCug::GetSortCell(int col, long row, SortCell* out) const {
  const QTableWidgetItem* cell = InGrid(col, row) ? item(int(row), col) : nullptr;
  // On failure `out` is left untouched; `SortBy` then treats the row as having no key.
  if (cell == nullptr) return false;
  out->text = cell->text();
  out->number = cell->data(NumberRole).toDouble();
  out->dataType = static_cast<GridDataType>(cell->data(DataTypeRole).toInt());
  return true;
}

void MyCug::SortBy(int col, int flags) {
  if (col < 0 || col >= columnCount()) return;
  const int rows = rowCount();
  const int cols = columnCount();

  // Each row's key is read once before comparing. A row without an item in this column stays empty
  // and reaches the comparison as a null pointer.
  std::vector<std::optional<SortCell>> keys(rows);
  for (int row = 0; row < rows; ++row) {
    SortCell cell;
    if (GetSortCell(col, row, &cell)) keys[row] = std::move(cell);
  }
  auto key = [&keys](int row) -> const SortCell* {
    return keys[row] ? &*keys[row] : nullptr;
  };

  // Insertion sort: stable, and safe with a comparison that a derived grid
  // may not keep consistent (mixed data types, NaN numbers).
  std::vector<int> order(rows);
  for (int i = 0; i < rows; ++i) order[i] = i;
  for (int i = 1; i < rows; ++i) {
    // `order[i]` is the old row that ends up at position i. Keys 3, 1, 2 turn 0, 1, 2 into 1, 0, 2
    // and then 1, 2, 0. Swapping only below zero keeps equal rows in their old order, and the
    // loops end whatever the comparison answers.
    for (int j = i; j > 0 && OnSortEvaluate(key(order[j]), key(order[j - 1]), flags) < 0; --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  bool unchanged = true;
  for (int i = 0; i < rows && unchanged; ++i) unchanged = order[i] == i;
  // Rows already in order are left alone, so no item is taken out and put back.
  if (unchanged) return;

  struct RowContent {
    std::vector<QTableWidgetItem*> cells;
    QTableWidgetItem* heading = nullptr;
    bool hidden = false;
    int height = 0;
  };
  std::vector<RowContent> taken(rows);
  for (int row = 0; row < rows; ++row) {
    RowContent& content = taken[row];
    content.cells.resize(cols);
    // Taking an item passes ownership here without deleting it. All rows are emptied before any is
    // filled, because `setItem` deletes the item it replaces.
    for (int c = 0; c < cols; ++c) content.cells[c] = takeItem(row, c);
    content.heading = takeVerticalHeaderItem(row);
    content.hidden = isRowHidden(row);
    content.height = rowHeight(row);
  }
  for (int row = 0; row < rows; ++row) {
    RowContent& content = taken[order[row]];
    for (int c = 0; c < cols; ++c) {
      if (content.cells[c] != nullptr) setItem(row, c, content.cells[c]);
    }
    if (content.heading != nullptr) setVerticalHeaderItem(row, content.heading);
    // A hidden row reads as height 0, which is not written back. The height is set before the
    // hidden flag: Qt remembers a size given to a hidden row and applies it when the row is shown.
    if (content.height > 0) setRowHeight(row, content.height);
    setRowHidden(row, content.hidden);
  }
}

bool MyCug::StartEdit(int col, long row) {
  QTableWidgetItem* cell = CellItem(col, row, true);
  // The lookup also accepts headings, so `InGrid` is needed to turn them away; read-only cells are
  // refused too.
  if (cell == nullptr || !InGrid(col, row) || !(cell->flags() & Qt::ItemIsEditable)) return false;
  setCurrentCell(int(row), col);
  // An explicit `edit` call works although the grid has no edit triggers. It reports nothing
  // itself, so the view's state tells whether an editor opened.
  edit(indexFromItem(cell));
  return state() == QAbstractItemView::EditingState;
}

void MyCug::RedrawAll() {
  viewport()->update();
  // The headings are separate widgets with viewports of their own, which updating the grid's
  // viewport does not reach.
  horizontalHeader()->viewport()->update();
  verticalHeader()->viewport()->update();
}

// Qt's signal gives the row first, while the grid's own methods take the column first.
void MyCug::OnCellClicked(int row, int col) {
  if (QuickGetCellType(col, row) == kCellTypeDropList && !QuickGetReadOnly(col, row) &&
      StartEdit(col, row)) {
    if (auto* combo = qobject_cast<QComboBox*>(indexWidget(model()->index(row, col)))) {
      // The list opens once the click has been fully handled; the combo box as context cancels
      // this if the editor has gone by then.
      QTimer::singleShot(0, combo, &QComboBox::showPopup);
    }
  }
  // Runs for every click, whether or not a drop list opened.
  OnLClicked(col, row);
}

void MyCug::ApplyDropListSelection(int col, long row, const QString& text) {
  // A refusal leaves the old text in place and sends no signal. On acceptance the text is stored
  // first, so receivers of the signal read the new value.
  if (!OnCellTypeNotify(kCellTypeDropList, col, row, kNotifyDropListSelect, text)) return;
  QuickSetText(col, row, text);
  emit dropListSelected(col, row, text);
}

// The base grid lets the user resize no column or row; a derived grid opens single ones by
// overriding this and `OnCanSizeRow`, which `ApplyUserSizing` asks.
bool MyCug::OnCanSizeCol(int) const { return false; }
bool MyCug::OnCanSizeRow(long) const { return false; }
bool MyCug::OnCanSizeTopHdg() const { return false; }
bool MyCug::OnCanSizeSideHdg() const { return false; }
bool MyCug::OnSideHdgSizing(int*) { return false; }
bool MyCug::OnSideHdgSized(int*) { return false; }

QColor MyCug::OnGetDefBackColor(GridSection) const { return QColor(255, 255, 255); }

int MyCug::OnSortEvaluate(const SortCell* cell1, const SortCell* cell2, int flags) const {
  return CompareCellsForSort(cell1, cell2, flags);
}

void MyCug::OnLClicked(int, long) {}

// True accepts the choice, so without an override each drop list selection is stored.
bool MyCug::OnCellTypeNotify(int, int, long, long, const QString&) { return true; }

// ---------------------------------------------------------------------------
// CPictureCtrlT

QImage WithTransparentColour(const QImage& bitmap, QRgb key) {
  if (bitmap.isNull()) return {};
  QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
  // Removing the alpha byte does two jobs: pixels match on colour alone, and the value written
  // back is fully transparent. Key 0xFFFF00FF becomes 0x00FF00FF. Only exact matches count, so
  // slightly different shades stay opaque.
  const QRgb keyColour = key & RGB_MASK;
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if ((line[x] & RGB_MASK) == keyColour) line[x] = keyColour;  // alpha 0
    }
  }
  return out;
}

namespace {

QImage LoadBitmapFromResources(int bitmapId) {
  if (bitmapId <= 0) return {};
  // The first format that loads wins: id 130 tries 130.png and then 130.bmp. An id found in
  // neither gives a null image.
  for (const char* suffix : {"png", "bmp"}) {
    QImage image(QStringLiteral(":/bitmaps/%1.%2").arg(bitmapId).arg(QLatin1String(suffix)));
    if (!image.isNull()) return image;
  }
  return {};
}

// Pictures live on the GUI thread only, so the loader needs no lock.
CPictureCtrlT::BitmapLoader& CurrentLoader() {
  static CPictureCtrlT::BitmapLoader loader;
  return loader;
}

// Counts loader changes. Each picture remembers the count it was loaded under, so a new loader
// makes all cached pictures stale without a list of the controls.
unsigned& LoaderGeneration() {
  static unsigned generation = 1;
  return generation;
}

}  // namespace

CPictureCtrlT::CPictureCtrlT(QWidget* parent) : QLabel(parent) {
  // Nothing is erased: the parent shows through wherever the bitmap does not paint.
  setAutoFillBackground(false);
}

CPictureCtrlT::~CPictureCtrlT() = default;

void CPictureCtrlT::SetBitmapLoader(BitmapLoader loader) {
  CurrentLoader() = std::move(loader);
  // Nothing is repainted here; a control loads its bitmap anew when it next needs the picture.
  ++LoaderGeneration();
}

QImage CPictureCtrlT::LoadBitmap(int bitmapId) {
  const BitmapLoader& loader = CurrentLoader();
  // An empty loader restores loading from the program's resources.
  return loader ? loader(bitmapId) : LoadBitmapFromResources(bitmapId);
}

void CPictureCtrlT::SetBitmapId(std::int32_t bitmapId) {
  // The label must not draw a picture of its own under ours.
  if (!pixmap().isNull()) setPixmap(QPixmap());
  const bool changed = bitmapId != m_bitmapId;
  m_bitmapId = bitmapId;
  // Setting the same id again costs no new layout or repaint. The bitmap itself is loaded later,
  // in `Picture`.
  if (changed) {
    updateGeometry();
    update();
  }
}

const QPixmap& CPictureCtrlT::Picture() const {
  // Both the id and the loader count must match for the cached picture to be used. A failed load
  // is cached as well, so a missing bitmap is not searched for at every repaint.
  if (pictureId_ != m_bitmapId || pictureLoaderGeneration_ != LoaderGeneration()) {
    picture_ = QPixmap::fromImage(WithTransparentColour(LoadBitmap(m_bitmapId)));
    pictureId_ = m_bitmapId;
    pictureLoaderGeneration_ = LoaderGeneration();
  }
  return picture_;
}

QSize CPictureCtrlT::sizeHint() const {
  const QPixmap& picture = Picture();
  // Layouts get the bitmap's own size; without a bitmap the label's usual hint applies.
  return picture.isNull() ? QLabel::sizeHint() : picture.size();
}

void CPictureCtrlT::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // Marks the cached picture as stale, so that the loader is asked again and can supply a bitmap
    // for the new language.
    pictureId_ = -1;
    update();
  }
  QLabel::changeEvent(event);
}

void CPictureCtrlT::paintEvent(QPaintEvent* event) {
  // The label paints first so that the bitmap lies on top. It is drawn unscaled from the top left
  // corner, and whatever exceeds the control is cut off.
  QLabel::paintEvent(event);
  const QPixmap& picture = Picture();
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture);
}
