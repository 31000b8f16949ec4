/*
 * Keeps a grid of text cells behind one mutex, so that several threads can edit it while views
 * draw from snapshots. A typical setter locks, checks the range, leaves early if nothing would
 * change, gets a writable cell and ends in `ChangedLocked`, which raises the version and calls the
 * listeners. Snapshots share the row list and the rows with the model. The model therefore copies
 * the list, and then the single row, before its first write after a snapshot. Helpers whose names
 * end in `Locked` expect the caller to hold `mutex_`.
 */
#include "grid_model.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kDefaultColumnWidth = 64;
constexpr int kDefaultRowHeadingWidth = 30;

// One cell more than the data columns, because index 0 holds the row heading: 16 columns give 17
// cells.
GridRow EmptyRow(int columns) { return GridRow(qsizetype(columns) + 1); }

// Both ends are inclusive, so spans that share just one cell overlap: columns 0-2 and 2-3 in the
// same row meet at column 2.
bool Overlaps(const GridSpan& a, const GridSpan& b) {
  return a.firstColumn <= b.lastColumn && b.firstColumn <= a.lastColumn && a.firstRow <= b.lastRow &&
         b.firstRow <= a.lastRow;
}

}  // namespace

// Column -1 passes whether or not the grid shows a row heading, since every row stores that cell.
bool GridModel::InGridLocked(int column, int row) const {
  return row >= 0 && row < data_.rows && column >= -1 && column < data_.columns;
}

const GridCell* GridModel::PeekLocked(int column, int row) const {
  if (!InGridLocked(column, row)) return nullptr;
  return &data_.cells.at(row).at(column + 1);
}

// Copies only the list; its rows stay shared with the snapshots until `WritableRowLocked` copies
// them one by one.
void GridModel::OwnRowListLocked() {
  if (rowListOwned_) return;
  // An explicit copy: Qt's own detach decides by a relaxed look at the count
  // of owners, which does not order the snapshots' reads on other threads
  // before a write here.
  const QList<GridRow>& shared = data_.cells;
  data_.cells = QList<GridRow>(shared.begin(), shared.end());
  rowListOwned_ = true;
}

// The caller must have checked `row`. A row is the model's own when its mark equals
// `snapshotsTaken_ + 1`. After two snapshots the first write copies the row and marks it 3, and
// later writes reuse it. A third snapshot raises the wanted mark to 4, so the next write copies
// again.
GridRow& GridModel::WritableRowLocked(int row) {
  OwnRowListLocked();
  std::uint64_t& copied = rowCopiedAfter_[std::size_t(row)];
  if (copied != snapshotsTaken_ + 1) {
    const GridRow& shared = std::as_const(data_.cells)[row];
    // Building from iterators makes new cells; assigning the row itself would only share it again.
    data_.cells[row] = GridRow(shared.begin(), shared.end());
    copied = snapshotsTaken_ + 1;
  }
  return data_.cells[row];
}

GridCell& GridModel::WritableLocked(int column, int row) { return WritableRowLocked(row)[column + 1]; }

// The caller must not touch `data_` after this call, as the lock is gone. Releasing `mutex_` first
// keeps the two mutexes from being held together. Listeners run under `listenerMutex_`, which is
// not recursive, so a listener must not add, replace or remove listeners. Another thread may
// change the grid again before they run.
void GridModel::ChangedLocked(std::unique_lock<std::mutex>& lock) {
  ++data_.version;
  lock.unlock();
  std::lock_guard<std::mutex> guard(listenerMutex_);
  if (listener_) listener_();
  for (const auto& [id, listener] : moreListeners_) listener();
}

void GridModel::Reset(int columns, int rows, int fixedRows, bool hasRowHeading) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The version is carried over the reset, so a view that compares versions sees a higher number
  // and not a restart from 0.
  const std::uint64_t version = data_.version;
  data_ = GridSnapshot{};
  data_.version = version;
  data_.columns = std::max(columns, 0);
  data_.rows = std::max(rows, 0);
  data_.fixedRows = std::clamp(fixedRows, 0, data_.rows);
  data_.hasRowHeading = hasRowHeading;
  // All new rows are copies of one empty row and share its cells. The mark 0 set below never
  // equals `snapshotsTaken_ + 1`, so the first write to each row separates it from the others.
  data_.cells = QList<GridRow>(data_.rows, EmptyRow(data_.columns));
  rowListOwned_ = true;
  rowCopiedAfter_.assign(std::size_t(data_.rows), 0);
  data_.columnWidths.assign(std::size_t(data_.columns), kDefaultColumnWidth);
  data_.rowHeadingWidth = hasRowHeading ? kDefaultRowHeadingWidth : 0;
  // `defaultRowHeight_` lives outside `data_` and so survives the reset, unlike the heights of
  // single rows.
  data_.rowHeights.assign(std::size_t(data_.rows), defaultRowHeight_);
  data_.hiddenRows.assign(std::size_t(data_.rows), false);
  ChangedLocked(lock);
}

int GridModel::ColumnCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.columns;
}

int GridModel::RowCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.rows;
}

int GridModel::FixedRowCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.fixedRows;
}

void GridModel::SetRowCount(int rows) {
  std::unique_lock<std::mutex> lock(mutex_);
  rows = std::max(rows, 0);
  if (rows == data_.rows) return;
  OwnRowListLocked();
  data_.cells.resize(rows, EmptyRow(data_.columns));
  rowCopiedAfter_.resize(std::size_t(rows), 0);
  data_.rowHeights.resize(std::size_t(rows), defaultRowHeight_);
  data_.hiddenRows.resize(std::size_t(rows), false);
  // A span that reaches a dropped row goes as a whole and is not trimmed: shrinking to 10 rows
  // removes a span over rows 8-10.
  std::erase_if(data_.spans, [rows](const GridSpan& span) { return span.lastRow >= rows; });
  data_.rows = rows;
  data_.fixedRows = std::min(data_.fixedRows, rows);
  ChangedLocked(lock);
}

// Growing at the end cannot cut a span or the fixed rows, so neither needs adjusting here.
void GridModel::AppendRows(int count) {
  if (count <= 0) return;
  std::unique_lock<std::mutex> lock(mutex_);
  const int rows = data_.rows + count;
  OwnRowListLocked();
  data_.cells.resize(rows, EmptyRow(data_.columns));
  rowCopiedAfter_.resize(std::size_t(rows), 0);
  data_.rowHeights.resize(std::size_t(rows), defaultRowHeight_);
  data_.hiddenRows.resize(std::size_t(rows), false);
  data_.rows = rows;
  ChangedLocked(lock);
}

void GridModel::InsertRow(int row) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `row` equal to the row count is allowed and adds the row at the end.
  if (row < 0 || row > data_.rows) return;
  OwnRowListLocked();
  data_.cells.insert(row, EmptyRow(data_.columns));
  rowCopiedAfter_.insert(rowCopiedAfter_.begin() + row, 0);
  data_.rowHeights.insert(data_.rowHeights.begin() + row, defaultRowHeight_);
  data_.hiddenRows.insert(data_.hiddenRows.begin() + row, false);
  ++data_.rows;
  // Spans below move down; a span the new row cuts through grows by it.
  for (GridSpan& span : data_.spans) {
    // For a span over rows 2-4, inserting at 2 moves it to 3-5, inserting at 3 stretches it to
    // 2-5, and inserting at 5 leaves it alone.
    if (span.firstRow >= row) {
      ++span.firstRow;
      ++span.lastRow;
    } else if (span.lastRow >= row) {
      ++span.lastRow;
    }
  }
  ChangedLocked(lock);
}

void GridModel::SetText(int column, int row, const QString& text) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  // Equal text returns before any row is copied, so it costs no version and no listener call.
  // `cell` must not be used after `WritableLocked`, which may replace the row it points into.
  if (cell == nullptr || cell->text == text) return;
  WritableLocked(column, row).text = text;
  ChangedLocked(lock);
}

QString GridModel::Text(int column, int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  return cell != nullptr ? cell->text : QString();
}

void GridModel::SetLabel(int column, int row, const QString& label) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  if (cell == nullptr || cell->label == label) return;
  WritableLocked(column, row).label = label;
  ChangedLocked(lock);
}

void GridModel::SetTextColor(int column, int row, std::uint32_t rgb) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  // Masked before the comparison, so that 0xFF008000 counts as equal to a stored 0x008000.
  rgb &= 0xFFFFFFu;
  if (cell == nullptr || cell->textColor == rgb) return;
  WritableLocked(column, row).textColor = rgb;
  ChangedLocked(lock);
}

void GridModel::SetBackground(int column, int row, std::uint32_t rgb) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  rgb &= 0xFFFFFFu;
  // A cell without its own background counts as different even if the colour matches: setting
  // white on a fresh cell pins it to white when the default background changes later.
  if (cell == nullptr || (cell->hasBackground && cell->background == rgb)) return;
  GridCell& changed = WritableLocked(column, row);
  changed.background = rgb;
  changed.hasBackground = true;
  ChangedLocked(lock);
}

void GridModel::SetAlignment(int column, int row, int alignment) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  if (cell == nullptr || cell->alignment == alignment) return;
  WritableLocked(column, row).alignment = alignment;
  ChangedLocked(lock);
}

void GridModel::SetReadOnly(int column, int row, bool readOnly) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  if (cell == nullptr || cell->readOnly == readOnly) return;
  WritableLocked(column, row).readOnly = readOnly;
  ChangedLocked(lock);
}

GridCell GridModel::Cell(int column, int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const GridCell* cell = PeekLocked(column, row);
  return cell != nullptr ? *cell : GridCell{};
}

// Clears the heading cell too, and reports the whole row as one change. Drop-list labels stay.
void GridModel::ClearRowTexts(int row) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (row < 0 || row >= data_.rows) return;
  const GridRow& shown = data_.cells.at(row);
  if (std::all_of(shown.begin(), shown.end(), [](const GridCell& cell) { return cell.text.isEmpty(); })) return;
  for (GridCell& cell : WritableRowLocked(row)) cell.text.clear();
  ChangedLocked(lock);
}

void GridModel::Join(int firstColumn, int firstRow, int lastColumn, int lastRow) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (lastRow < firstRow || lastColumn < firstColumn) return;
  if (!InGridLocked(firstColumn, firstRow) || !InGridLocked(lastColumn, lastRow)) return;
  const GridSpan span{firstColumn, firstRow, lastColumn, lastRow};
  std::erase_if(data_.spans, [&span](const GridSpan& other) { return Overlaps(span, other); });
  // A single cell is shown as itself: joining it only undoes what covered it.
  if (firstColumn != lastColumn || firstRow != lastRow) data_.spans.push_back(span);
  ChangedLocked(lock);
}

void GridModel::ClearJoins() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (data_.spans.empty()) return;
  data_.spans.clear();
  ChangedLocked(lock);
}

std::vector<GridSpan> GridModel::Spans() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.spans;
}

// Column -1 sets the width of the row heading, which is stored apart from the data columns.
void GridModel::SetColumnWidth(int column, int pixels) {
  std::unique_lock<std::mutex> lock(mutex_);
  pixels = std::max(pixels, 0);
  if (column == -1) {
    if (data_.rowHeadingWidth == pixels) return;
    data_.rowHeadingWidth = pixels;
  } else {
    if (column < 0 || column >= data_.columns || data_.columnWidths[std::size_t(column)] == pixels) return;
    data_.columnWidths[std::size_t(column)] = pixels;
  }
  ChangedLocked(lock);
}

int GridModel::ColumnWidth(int column) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (column == -1) return data_.rowHeadingWidth;
  if (column < 0 || column >= data_.columns) return 0;
  return data_.columnWidths[std::size_t(column)];
}

// Overwrites heights set for single rows and also applies to rows added later.
void GridModel::SetDefaultRowHeight(int pixels) {
  std::unique_lock<std::mutex> lock(mutex_);
  defaultRowHeight_ = std::max(pixels, 0);
  std::fill(data_.rowHeights.begin(), data_.rowHeights.end(), defaultRowHeight_);
  ChangedLocked(lock);
}

void GridModel::SetRowHeight(int row, int pixels) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (row < 0 || row >= data_.rows) return;
  pixels = std::max(pixels, 0);
  if (data_.rowHeights[std::size_t(row)] == pixels) return;
  data_.rowHeights[std::size_t(row)] = pixels;
  ChangedLocked(lock);
}

int GridModel::RowHeight(int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (row < 0 || row >= data_.rows) return 0;
  return data_.rowHeights[std::size_t(row)];
}

void GridModel::SetRowHidden(int row, bool hidden) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (row < 0 || row >= data_.rows || data_.hiddenRows[std::size_t(row)] == hidden) return;
  data_.hiddenRows[std::size_t(row)] = hidden;
  ChangedLocked(lock);
}

bool GridModel::RowHidden(int row) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (row < 0 || row >= data_.rows) return false;
  return data_.hiddenRows[std::size_t(row)];
}

void GridModel::SetDefaultBackground(std::uint32_t rgb) {
  std::unique_lock<std::mutex> lock(mutex_);
  rgb &= 0xFFFFFFu;
  if (data_.background == rgb) return;
  data_.background = rgb;
  ChangedLocked(lock);
}

GridSnapshot GridModel::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The snapshot shares the rows: the next write copies what it changes.
  rowListOwned_ = false;
  ++snapshotsTaken_;
  return data_;
}

std::uint64_t GridModel::Version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_.version;
}

void GridModel::SetChangeListener(ChangeListener listener) {
  std::lock_guard<std::mutex> guard(listenerMutex_);
  listener_ = std::move(listener);
}

int GridModel::AddChangeListener(ChangeListener listener) {
  std::lock_guard<std::mutex> guard(listenerMutex_);
  // An empty listener still uses up an id but is not stored; removing that id later does nothing.
  const int id = nextListenerId_++;
  if (listener) moreListeners_.emplace_back(id, std::move(listener));
  return id;
}

void GridModel::RemoveChangeListener(int id) {
  std::lock_guard<std::mutex> guard(listenerMutex_);
  std::erase_if(moreListeners_, [id](const auto& entry) { return entry.first == id; });
}
