#include "grid_view.h"

#include <QColor>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include "controls.h"

#include <algorithm>
#include <iterator>
#include <tuple>
#include <utility>

namespace {

QColor Rgb(std::uint32_t rgb) { return QColor::fromRgb(QRgb(0xFF000000u | rgb)); }

// The narrowest the gap between a grid's labels and its values gets when
// the labels' column takes its room.
constexpr int kSmallestGap = 8;

// Fixed (heading) rows are drawn like the grid kit's heading cells.
constexpr std::uint32_t kFixedRowBackground = 0xECE9D8;

}  // namespace

Qt::Alignment GridAlignmentFlags(int code) {
  Qt::Alignment flags;
  if (code & 2) flags |= Qt::AlignRight;
  else if (code & 4) flags |= Qt::AlignHCenter;
  else flags |= Qt::AlignLeft;
  if (code & 8) flags |= Qt::AlignTop;
  else if (code & 16) flags |= Qt::AlignBottom;
  else flags |= Qt::AlignVCenter;
  return flags;
}

bool KeepsShownRows(const GridSnapshot& shown, const GridSnapshot& next) {
  return shown.columns == next.columns && shown.hasRowHeading == next.hasRowHeading && shown.rows <= next.rows;
}

// ---------------------------------------------------------------------------
// GridTableModel

GridTableModel::GridTableModel(QObject* parent) : QAbstractTableModel(parent) {}

GridSnapshot GridTableModel::Replace(GridSnapshot snapshot) {
  if (!KeepsShownRows(snapshot_, snapshot)) {
    beginResetModel();
    std::swap(snapshot_, snapshot);
    endResetModel();
    return snapshot;
  }
  const int keptRows = snapshot_.rows;
  if (snapshot.rows > keptRows) {
    beginInsertRows(QModelIndex(), keptRows, snapshot.rows - 1);
    std::swap(snapshot_, snapshot);
    endInsertRows();
  } else {
    std::swap(snapshot_, snapshot);
  }
  const GridSnapshot& previous = snapshot;
  if (snapshot_.columns == 0 || keptRows == 0) return snapshot;
  const bool restyled = snapshot_.fixedRows != previous.fixedRows || snapshot_.background != previous.background;
  if (!restyled && snapshot_.cells.isSharedWith(previous.cells)) return snapshot;
  // Only the runs of rows whose cells changed are drawn again.
  auto changed = [&](int row) {
    return restyled || !snapshot_.cells.at(row).isSharedWith(previous.cells.at(row));
  };
  for (int row = 0; row < keptRows;) {
    if (!changed(row)) {
      ++row;
      continue;
    }
    const int first = row;
    while (row < keptRows && changed(row)) ++row;
    emit dataChanged(index(first, 0), index(row - 1, snapshot_.columns - 1));
    if (snapshot_.hasRowHeading) emit headerDataChanged(Qt::Vertical, first, row - 1);
  }
  return snapshot;
}

QString GridTableModel::ShownText(int column, int row) const {
  const QString& text = snapshot_.Cell(column, row).text;
  return shown_ ? shown_(text, column) : text;
}

void GridTableModel::ShowTextsAnew() {
  if (snapshot_.rows == 0 || snapshot_.columns == 0) return;
  emit dataChanged(index(0, 0), index(snapshot_.rows - 1, snapshot_.columns - 1), {Qt::DisplayRole});
  if (snapshot_.hasRowHeading) emit headerDataChanged(Qt::Vertical, 0, snapshot_.rows - 1);
}

int GridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : snapshot_.rows; }

int GridTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : snapshot_.columns;
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= snapshot_.rows || index.column() >= snapshot_.columns) return {};
  const GridCell& cell = snapshot_.Cell(index.column(), index.row());
  switch (role) {
    case Qt::DisplayRole:
      return ShownText(index.column(), index.row());
    case Qt::ForegroundRole:
      return Rgb(cell.textColor);
    case Qt::BackgroundRole:
      if (cell.hasBackground) return Rgb(cell.background);
      return Rgb(index.row() < snapshot_.fixedRows ? kFixedRowBackground : snapshot_.background);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(GridAlignmentFlags(cell.alignment));
    default:
      return {};
  }
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Vertical || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= snapshot_.rows) return {};
  return ShownText(-1, section);
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------------------
// GridView

GridView::GridView(GridModel& model, QWidget* parent)
    : QTableView(parent), model_(model), table_(new GridTableModel(this)) {
  setModel(table_);
  // Rows only ever come at the end, where the table's own span update has
  // nothing to move but walks every span of a long run's grid; the view
  // applies span changes itself.
  if (metaObject()->indexOfSlot("_q_updateSpanInsertedRows(QModelIndex,int,int)") >= 0)
    disconnect(table_, SIGNAL(rowsInserted(QModelIndex,int,int)), this,
               SLOT(_q_updateSpanInsertedRows(QModelIndex,int,int)));
  horizontalHeader()->hide();
  // By pixels: the scroll bar's position is then the grid's. By columns,
  // Qt moves the last step to wherever the last column ends at the right
  // edge, mid-way through the joined labels, and keeps that place when the
  // first column is widened later, so that the bar's end no longer shows
  // the grid's end.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(true);
  // The listener runs on whatever thread changed the model: it only posts a
  // refresh to this view's thread, once until that refresh has run.
  listenerId_ = model_.AddChangeListener([this] {
    if (refreshPending_.exchange(true)) return;
    QMetaObject::invokeMethod(this, &GridView::Refresh, Qt::QueuedConnection);
  });
  Refresh();
}

GridView::~GridView() { model_.RemoveChangeListener(listenerId_); }

std::uint64_t GridView::ShownVersion() const { return table_->Snapshot().version; }

const GridSnapshot& GridView::Shown() const { return table_->Snapshot(); }

void GridView::keyPressEvent(QKeyEvent* event) {
  if (!CopySelectedCells(*this, event)) QTableView::keyPressEvent(event);
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  // Sideways only to a cell that is wholly out of sight. The joined value
  // cell of a label row is wider than what the grid shows beside its label;
  // bringing all of it into sight (a click on it and the arrow key down the
  // values) would push the label, drawn against the value's side, out at
  // the left.
  const QRect cell = visualRect(index);
  const bool inSight = cell.isValid() && cell.right() >= 0 && cell.left() < viewport()->width();
  QScrollBar* sideways = horizontalScrollBar();
  const int kept = sideways->value();
  QTableView::scrollTo(index, hint);
  if (inSight) sideways->setValue(kept);
}

QString GridView::ToolTipAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  const QString text = index.data(Qt::DisplayRole).toString();
  constexpr int kCellMargins = 8;
  return fontMetrics().horizontalAdvance(text) + kCellMargins > visualRect(index).width() ? text : QString();
}

bool GridView::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const QString tip = ToolTipAt(help->pos());
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(indexAt(help->pos())));
  return true;
}

void GridView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() != QEvent::LanguageChange && event->type() != QEvent::FontChange) return;
  table_->ShowTextsAnew();
  FitFirstColumn(nullptr);
}

void GridView::SetShownText(GridShownText shown) {
  table_->SetShownText(shown);
  table_->ShowTextsAnew();
  FitFirstColumn(nullptr);
}

void GridView::SetFitFirstColumn(bool fit) {
  fitFirstColumn_ = fit;
  fittedFirstColumn_ = 0;
  FitFirstColumn(nullptr);
}

void GridView::FitFirstColumn(const GridSnapshot* previous) {
  const GridSnapshot& shown = table_->Snapshot();
  if (!fitFirstColumn_ || shown.columns == 0) {
    fittedFirstColumn_ = 0;
    secondColumnHoldsText_ = false;
    return;
  }
  // Against what the view showed before only the rows whose cells changed
  // are measured again (a run's grid grows by thousands of rows): the rows
  // that are no longer shared with it. Other changes of shape measure all.
  bool incremental = previous != nullptr && previous->rows > 0 && previous->rows <= shown.rows &&
                     previous->columnWidths == shown.columnWidths && previous->spans.size() <= shown.spans.size() &&
                     std::equal(previous->spans.begin(), previous->spans.end(), shown.spans.begin());
  auto unchanged = [&](int row) {
    return incremental && row < previous->rows && shown.cells.at(row).isSharedWith(previous->cells.at(row));
  };
  // While the second column holds nothing (the result grids: the labels'
  // column, a gap, then the values), the first column's widening is taken
  // from that gap first. Otherwise a long label of the result blocks, which
  // has only the first column, pushes the values of the label rows above
  // it, whose labels have the first three columns, out at the right: the
  // Japanese "Test Result" title was cut by the grid's edge.
  const bool heldText = incremental && secondColumnHoldsText_;
  bool holdsText = heldText;
  if (shown.columns > 1)
    for (int row = 0; row < shown.rows && !holdsText; ++row)
      if (!unchanged(row) && !shown.Cell(1, row).text.isEmpty()) holdsText = true;
  if (holdsText != heldText && incremental) incremental = false;
  if (!incremental) fittedFirstColumn_ = 0;
  secondColumnHoldsText_ = holdsText;
  const bool gap = shown.columns > 2 && !holdsText;
  const int firstWidth = shown.columnWidths[0];
  const int gapWidth = gap ? shown.columnWidths[1] : 0;
  // The room a first-column cell has beyond the first column: the other
  // columns of its span.
  std::vector<int> beyond(std::size_t(shown.rows), 0);
  for (const GridSpan& span : shown.spans) {
    if (span.firstColumn != 0 || span.firstRow >= shown.rows) continue;
    int room = 0;
    for (int column = 1; column <= span.lastColumn && column < shown.columns; ++column)
      room += shown.columnWidths[std::size_t(column)];
    beyond[std::size_t(span.firstRow)] = room;
  }
  // Qt's item text margins and the grid line.
  const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 4;
  const QFontMetrics metrics(font());
  int needed = fittedFirstColumn_;
  for (int row = 0; row < shown.rows; ++row) {
    if (unchanged(row)) continue;
    if (shown.hiddenRows[std::size_t(row)]) continue;
    const QString text = table_->ShownText(0, row);
    if (text.isEmpty() || text.count(text.front()) == text.size()) continue;
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    const int room = beyond[std::size_t(row)];
    const int width = widest + margins;
    if (width <= firstWidth + room) continue;
    // A label across the gap loses what the gap gives up, down to its
    // smallest width.
    needed = std::max(needed, room > 0 && gap ? width - room + gapWidth - kSmallestGap : width - room);
  }
  fittedFirstColumn_ = needed;
  const int width = std::max(firstWidth, fittedFirstColumn_);
  if (columnWidth(0) != width) setColumnWidth(0, width);
  if (shown.columns > 1 && !(fillLastColumn_ && shown.columns == 2)) {
    const int second = gap ? std::max(kSmallestGap, gapWidth - (width - firstWidth)) : shown.columnWidths[1];
    if (columnWidth(1) != second) setColumnWidth(1, second);
  }
}

void GridView::SetFillLastColumn(bool fill) {
  fillLastColumn_ = fill;
  horizontalHeader()->setStretchLastSection(fill);
}

void GridView::Refresh() {
  refreshPending_ = false;
  GridSnapshot snapshot = model_.Snapshot();
  if (snapshot.version == table_->Snapshot().version && snapshot.version != 0) return;
  const bool keepsRows = KeepsShownRows(table_->Snapshot(), snapshot);
  const GridSnapshot previous = table_->Replace(std::move(snapshot));
  // A reset view keeps no spans or sizes.
  ApplyLayout(keepsRows ? previous : GridSnapshot{});
}

void GridView::ApplySpans(const GridSnapshot& previous) {
  const std::vector<GridSpan>& spans = table_->Snapshot().spans;
  if (previous.rows == 0) {
    clearSpans();
    for (const GridSpan& span : spans) AddSpan(span);
    return;
  }
  // The view holds the previous spans: only those that went or came are
  // touched (a run appends a few to thousands).
  const auto [oldEnd, newEnd] = std::mismatch(previous.spans.begin(), previous.spans.end(), spans.begin(), spans.end());
  if (oldEnd == previous.spans.end() && newEnd == spans.end()) return;
  auto order = [](const GridSpan& a, const GridSpan& b) {
    return std::tie(a.firstRow, a.firstColumn, a.lastRow, a.lastColumn) <
           std::tie(b.firstRow, b.firstColumn, b.lastRow, b.lastColumn);
  };
  std::vector<GridSpan> before(oldEnd, previous.spans.end());
  std::vector<GridSpan> after(newEnd, spans.end());
  std::sort(before.begin(), before.end(), order);
  std::sort(after.begin(), after.end(), order);
  std::vector<GridSpan> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone), order);
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added), order);
  // A single cell undoes the span that starts there; the spans left never
  // overlap the new ones.
  for (const GridSpan& span : gone) setSpan(span.firstRow, span.firstColumn, 1, 1);
  for (const GridSpan& span : added) AddSpan(span);
}

void GridView::AddSpan(const GridSpan& span) {
  setSpan(span.firstRow, span.firstColumn, span.lastRow - span.firstRow + 1, span.lastColumn - span.firstColumn + 1);
}

void GridView::ApplyLayout(const GridSnapshot& previous) {
  const GridSnapshot& shown = table_->Snapshot();
  ApplySpans(previous);
  for (int column = 0; column < shown.columns; ++column) {
    if (fillLastColumn_ && column == shown.columns - 1) continue;
    // The second column's width follows the first's; it is set with it.
    if (column == 1 && fitFirstColumn_) continue;
    const int width = column == 0 && fitFirstColumn_ ? std::max(shown.columnWidths[0], fittedFirstColumn_)
                                                      : shown.columnWidths[std::size_t(column)];
    if (columnWidth(column) != width) setColumnWidth(column, width);
  }
  FitFirstColumn(&previous);
  // The rows the view showed before have the previous sizes; only new rows
  // and changed sizes are set.
  for (int row = 0; row < shown.rows; ++row) {
    const bool known = row < previous.rows;
    const int height = shown.rowHeights[std::size_t(row)];
    if (known ? previous.rowHeights[std::size_t(row)] != height : rowHeight(row) != height) setRowHeight(row, height);
    const bool hidden = shown.hiddenRows[std::size_t(row)];
    if (known ? previous.hiddenRows[std::size_t(row)] != hidden : isRowHidden(row) != hidden) setRowHidden(row, hidden);
  }
  verticalHeader()->setVisible(shown.hasRowHeading);
  if (shown.hasRowHeading) verticalHeader()->setFixedWidth(shown.rowHeadingWidth);
  if (previous.rows == 0 || previous.background != shown.background) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Rgb(shown.background));
    setPalette(colours);
  }
  viewport()->update();
}
