// A grid of text cells with no widget behind it: the Counter page, the result
// pages and the workbook report all read and write grids through this model,
// from the run thread and the GUI thread alike. Every operation takes the
// model's own lock; a view draws from `Snapshot()` and learns of changes
// through the change listener.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Colours are 0xRRGGBB.
inline constexpr std::uint32_t kGridBlack = 0x000000;
inline constexpr std::uint32_t kGridWhite = 0xFFFFFF;
inline constexpr std::uint32_t kVerdictPassedColor = 0x008000;  // RGB(0, 128, 0)
inline constexpr std::uint32_t kVerdictFailedColor = 0xFF0000;  // RGB(255, 0, 0)

// Cell alignment as the grid kit numbers it: 34 is right-aligned and
// vertically centred.
inline constexpr int kAlignLeftVCenter = 0;
inline constexpr int kAlignRightVCenter = 34;

// Joined cells: a rectangle shown as its first cell.
struct GridSpan {
  int firstColumn = 0;
  int firstRow = 0;
  int lastColumn = 0;
  int lastRow = 0;
  friend bool operator==(const GridSpan&, const GridSpan&) = default;
};

struct GridCell {
  QString text;
  QString label;  // a drop-list cell's choices, items ended by "\n"
  std::uint32_t textColor = kGridBlack;
  std::uint32_t background = kGridWhite;
  bool hasBackground = false;  // false: the grid's default background
  int alignment = kAlignLeftVCenter;
  bool readOnly = true;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// One row's cells. Rows are implicitly shared: a snapshot shares every row
// with the model until the model changes it, so taking one copies no cells,
// and a row that still shares its cells with an older snapshot's row has not
// changed since (`isSharedWith`).
using GridRow = QList<GridCell>;

// A consistent copy of a model, for drawing and for the report writer.
struct GridSnapshot {
  int columns = 0;  // data columns, not counting the row heading
  int rows = 0;
  int fixedRows = 0;
  bool hasRowHeading = false;
  // cells[row][column + 1]; column -1 (index 0) is the row heading.
  QList<GridRow> cells;
  std::vector<GridSpan> spans;
  std::vector<int> columnWidths;  // per data column, pixels
  int rowHeadingWidth = 0;
  std::vector<int> rowHeights;    // per row, pixels
  std::vector<bool> hiddenRows;
  std::uint32_t background = kGridWhite;
  std::uint64_t version = 0;

  const GridCell& Cell(int column, int row) const { return cells[row][column + 1]; }
};

class GridModel {
 public:
  // Called after every change, on the thread that made it; it must not call
  // back into the model (a view posts to its own thread).
  using ChangeListener = std::function<void()>;

  GridModel() = default;
  GridModel(const GridModel&) = delete;
  GridModel& operator=(const GridModel&) = delete;

  // Empties the grid (texts, spans, colours, heights) and sets its shape.
  void Reset(int columns, int rows, int fixedRows = 0, bool hasRowHeading = false);

  int ColumnCount() const;
  int RowCount() const;
  int FixedRowCount() const;
  // Grows with empty rows or drops rows at the end (and spans that reach
  // into them).
  void SetRowCount(int rows);
  void AppendRows(int count);
  // Inserts an empty row before `row`; the rows below and their spans move
  // down.
  void InsertRow(int row);

  // Column -1 is the row heading. Cells outside the grid are ignored by the
  // setters and read as empty.
  void SetText(int column, int row, const QString& text);
  QString Text(int column, int row) const;
  void SetLabel(int column, int row, const QString& label);
  void SetTextColor(int column, int row, std::uint32_t rgb);
  void SetBackground(int column, int row, std::uint32_t rgb);
  void SetAlignment(int column, int row, int alignment);
  void SetReadOnly(int column, int row, bool readOnly);
  GridCell Cell(int column, int row) const;
  // Every cell of `row` to empty text (colours and spans stay).
  void ClearRowTexts(int row);

  // Joins a rectangle; nothing happens when the last row is above the
  // first or the rectangle leaves the grid. Spans that it overlaps are
  // removed first.
  void Join(int firstColumn, int firstRow, int lastColumn, int lastRow);
  void ClearJoins();
  std::vector<GridSpan> Spans() const;

  void SetColumnWidth(int column, int pixels);
  int ColumnWidth(int column) const;
  void SetDefaultRowHeight(int pixels);
  // Rows that do not exist are ignored.
  void SetRowHeight(int row, int pixels);
  int RowHeight(int row) const;
  void SetRowHidden(int row, bool hidden);
  bool RowHidden(int row) const;
  void SetDefaultBackground(std::uint32_t rgb);

  GridSnapshot Snapshot() const;
  // Increases with every change.
  std::uint64_t Version() const;
  // Replacing the listener waits until a call of the old one has returned,
  // so that a view can detach itself safely before it goes.
  void SetChangeListener(ChangeListener listener);
  // Further listeners beside the one above (several views of one grid);
  // removal waits like a replacement. Unknown ids are ignored.
  int AddChangeListener(ChangeListener listener);
  void RemoveChangeListener(int id);

 private:
  bool InGridLocked(int column, int row) const;
  // Null outside the grid. Reading leaves the row shared with the snapshots.
  const GridCell* PeekLocked(int column, int row) const;
  // A cell or row inside the grid, its row (and the list of rows) copied
  // from the snapshots that share it: only for a real change.
  GridCell& WritableLocked(int column, int row);
  GridRow& WritableRowLocked(int row);
  void OwnRowListLocked();
  // Bumps the version, releases the lock and tells the listener.
  void ChangedLocked(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  GridSnapshot data_;
  // Whether no snapshot shares the list of rows; per row, one more than the
  // count of snapshots taken when the model last copied it (a row copied
  // since the last snapshot is the model's alone).
  mutable bool rowListOwned_ = true;
  mutable std::uint64_t snapshotsTaken_ = 0;
  std::vector<std::uint64_t> rowCopiedAfter_;
  int defaultRowHeight_ = 20;
  // Held while the listener runs; never taken together with `mutex_`.
  std::mutex listenerMutex_;
  ChangeListener listener_;
  std::vector<std::pair<int, ChangeListener>> moreListeners_;
  int nextListenerId_ = 1;
};
