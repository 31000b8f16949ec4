/*
 * Checks GridModel through its public calls: cell writes, joins, row edits, snapshots and change
 * listeners. A test builds its own grid, gives it a shape with Reset, changes it and compares the
 * getters or a Snapshot with the state expected afterwards. Version and the listeners tell a real
 * change from a call that was ignored or repeated what was there. Arguments name the column before
 * the row, and column -1 is the row heading. The last test lets several threads reshape one grid
 * while a reader checks the snapshots.
 */
#include "grid_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

QString Q(const char* text) { return QString::fromLatin1(text); }

TEST(GridModelTest, ResetGivesAnEmptyGridOfTheShape) {
  GridModel grid;
  grid.SetText(0, 0, Q("gone"));
  grid.Reset(3, 4, 1, true);
  const GridSnapshot snap = grid.Snapshot();
  EXPECT_EQ(snap.columns, 3);
  EXPECT_EQ(snap.rows, 4);
  EXPECT_EQ(snap.fixedRows, 1);
  EXPECT_TRUE(snap.hasRowHeading);
  ASSERT_EQ(snap.cells.size(), 4u);
  for (const auto& row : snap.cells) EXPECT_EQ(row.size(), 4u);  // the row heading plus three
  EXPECT_EQ(snap.rowHeights.size(), 4u);
  EXPECT_EQ(snap.hiddenRows.size(), 4u);
  // Widths are listed for the three data columns alone; the heading, which takes a slot in each
  // row of cells, has no entry here.
  EXPECT_EQ(snap.columnWidths.size(), 3u);
  EXPECT_TRUE(snap.spans.empty());
  EXPECT_EQ(grid.Text(0, 0), QString());
}

TEST(GridModelTest, CellsOutsideTheGridAreIgnoredAndReadEmpty) {
  GridModel grid;
  grid.Reset(2, 2);
  // The heading takes text although Reset was given no heading argument. The version is read after
  // this write, so the comparison below covers just the calls that must do nothing.
  grid.SetText(-1, 1, Q("heading"));
  const std::uint64_t version = grid.Version();
  struct Outside {
    int column;
    int row;
  };
  // One past the last column, one left of the heading (-1 would still be valid), one past the last
  // row, one above the first, and one far out on both axes.
  for (Outside cell : {Outside{2, 0}, Outside{-2, 0}, Outside{0, 2}, Outside{0, -1}, Outside{100, 100}}) {
    grid.SetText(cell.column, cell.row, Q("x"));
    grid.SetTextColor(cell.column, cell.row, 0x123456);
    grid.SetBackground(cell.column, cell.row, 0x123456);
    grid.SetAlignment(cell.column, cell.row, kAlignRightVCenter);
    grid.SetLabel(cell.column, cell.row, Q("a\nb\n"));
    grid.SetReadOnly(cell.column, cell.row, false);
    EXPECT_EQ(grid.Text(cell.column, cell.row), QString());
    // Comparing with a default GridCell covers the colours, alignment, label and read-only flag at
    // once.
    EXPECT_EQ(grid.Cell(cell.column, cell.row), GridCell{});
  }
  grid.SetRowHeight(2, 50);
  grid.SetRowHidden(-1, true);
  grid.ClearRowTexts(5);
  grid.SetColumnWidth(2, 80);
  // With two rows, index 2 would still append a row, so 3 is the first index that is refused.
  grid.InsertRow(3);
  grid.Join(0, 0, 2, 0);   // leaves the grid
  grid.Join(0, 1, 1, 0);   // last row above the first
  EXPECT_EQ(grid.Version(), version);
  EXPECT_EQ(grid.RowHeight(2), 0);
  EXPECT_FALSE(grid.RowHidden(-1));
  EXPECT_TRUE(grid.Spans().empty());
  EXPECT_EQ(grid.Text(-1, 1), Q("heading"));
}

TEST(GridModelTest, JoinReplacesTheSpansItOverlaps) {
  GridModel grid;
  grid.Reset(6, 6);
  grid.Join(0, 0, 2, 0);
  grid.Join(3, 0, 5, 0);
  grid.Join(0, 2, 5, 2);
  // Covers columns 2 to 3 of rows 0 to 1, so it shares cell (2, 0) with the first join and (3, 0)
  // with the second. Both go entirely, not just the shared cells; the join in row 2 stays, and the
  // new one is listed after it.
  grid.Join(2, 0, 3, 1);  // overlaps the first two
  EXPECT_EQ(grid.Spans(), (std::vector<GridSpan>{{0, 2, 5, 2}, {2, 0, 3, 1}}));
  grid.Join(0, 2, 0, 2);  // a single cell only undoes what covered it
  EXPECT_EQ(grid.Spans(), (std::vector<GridSpan>{{2, 0, 3, 1}}));
  grid.ClearJoins();
  EXPECT_TRUE(grid.Spans().empty());
}

TEST(GridModelTest, InsertRowMovesTheRowsBelowAndTheirSpans) {
  GridModel grid;
  grid.Reset(4, 5);
  grid.SetText(1, 1, Q("above"));
  grid.SetText(1, 2, Q("below"));
  grid.SetRowHeight(2, 40);
  grid.SetRowHidden(3, true);
  grid.Join(0, 0, 3, 0);  // above: stays
  grid.Join(0, 1, 0, 2);  // cut by the new row: grows
  grid.Join(1, 3, 3, 4);  // below: moves
  // The new row takes index 2 and old row 2 becomes row 3, along with its text, height and hidden
  // flag. A join starting at or below row 2 shifts whole (rows 3 to 4 become 4 to 5); one that
  // starts above and reaches row 2 only has its end moved (1 to 2 becomes 1 to 3).
  grid.InsertRow(2);
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.Text(1, 1), Q("above"));
  EXPECT_EQ(grid.Text(1, 2), QString());
  EXPECT_EQ(grid.Text(1, 3), Q("below"));
  EXPECT_EQ(grid.RowHeight(3), 40);
  EXPECT_TRUE(grid.RowHidden(4));
  EXPECT_FALSE(grid.RowHidden(3));
  EXPECT_EQ(grid.Spans(), (std::vector<GridSpan>{{0, 0, 3, 0}, {0, 1, 0, 3}, {1, 4, 3, 5}}));
  grid.InsertRow(6);  // at the end: an appended row
  EXPECT_EQ(grid.RowCount(), 7);
}

TEST(GridModelTest, RowCountChangesKeepEveryRowListInStep) {
  GridModel grid;
  // Set before the rows exist; the rows appended further down must take this height too.
  grid.SetDefaultRowHeight(18);
  grid.Reset(3, 4);
  grid.Join(0, 1, 2, 1);
  grid.Join(0, 3, 2, 3);
  grid.AppendRows(2);
  EXPECT_EQ(grid.RowCount(), 6);
  EXPECT_EQ(grid.RowHeight(5), 18);
  grid.AppendRows(0);
  grid.AppendRows(-3);
  EXPECT_EQ(grid.RowCount(), 6);
  grid.SetText(0, 5, Q("last"));
  grid.SetRowCount(3);  // drops the span in row 3
  EXPECT_EQ(grid.Spans(), (std::vector<GridSpan>{{0, 1, 2, 1}}));
  // Growing back must give fresh rows: the text written to row 5 went with the cut to three rows
  // and may not reappear.
  grid.SetRowCount(6);
  EXPECT_EQ(grid.Text(0, 5), QString());
  const GridSnapshot snap = grid.Snapshot();
  EXPECT_EQ(snap.cells.size(), 6u);
  EXPECT_EQ(snap.rowHeights.size(), 6u);
  EXPECT_EQ(snap.hiddenRows.size(), 6u);
}

TEST(GridModelTest, CellPropertiesAndClearRowTexts) {
  GridModel grid;
  grid.Reset(3, 2);
  grid.SetText(0, 1, Q("a"));
  grid.SetText(2, 1, Q("b"));
  grid.SetTextColor(0, 1, kVerdictFailedColor);
  grid.SetBackground(2, 1, 0xECE9D8);
  grid.SetAlignment(2, 1, kAlignRightVCenter);
  grid.SetLabel(1, 1, Q("On\nOff\n"));
  grid.SetReadOnly(1, 1, false);
  grid.Join(0, 1, 1, 1);
  // Clears the texts and nothing else: colours, background, alignment, label and read-only flag
  // are checked one by one below.
  grid.ClearRowTexts(1);
  const GridCell first = grid.Cell(0, 1);
  const GridCell last = grid.Cell(2, 1);
  EXPECT_EQ(first.text, QString());
  EXPECT_EQ(first.textColor, kVerdictFailedColor);
  EXPECT_EQ(last.text, QString());
  EXPECT_TRUE(last.hasBackground);
  EXPECT_EQ(last.background, 0xECE9D8u);
  EXPECT_EQ(last.alignment, kAlignRightVCenter);
  EXPECT_EQ(grid.Cell(1, 1).label, Q("On\nOff\n"));
  EXPECT_FALSE(grid.Cell(1, 1).readOnly);
  EXPECT_EQ(grid.Spans().size(), 1u);  // joins stay
  grid.SetColumnWidth(-1, 44);
  grid.SetColumnWidth(1, 120);
  EXPECT_EQ(grid.ColumnWidth(-1), 44);
  EXPECT_EQ(grid.ColumnWidth(1), 120);
}

// A snapshot shares the rows the model has not changed since (a view takes
// one after every change, and redraws only the rows that are not shared),
// and keeps what it saw while the model goes on.
TEST(GridModelTest, SnapshotsShareTheRowsThatDidNotChange) {
  struct Case {
    const char* what;
    std::function<void(GridModel&)> change;
    // Row of the new snapshot -> row of the old one it shares; -1: changed.
    std::vector<int> sharedWith;
  };
  const std::vector<Case> cases = {
      {"a text", [](GridModel& g) { g.SetText(1, 2, Q("new")); }, {0, 1, -1, 3}},
      {"the same text", [](GridModel& g) { g.SetText(0, 2, Q("row 2")); }, {0, 1, 2, 3}},
      {"the same colour, alignment, label, read-only",
       [](GridModel& g) {
         // These four values are what the cell already holds after Reset, so the setters must
         // notice that nothing changes and leave the row shared.
         g.SetTextColor(0, 1, kGridBlack);
         g.SetAlignment(0, 1, kAlignLeftVCenter);
         g.SetLabel(0, 1, QString());
         g.SetReadOnly(0, 1, true);
       },
       {0, 1, 2, 3}},
      {"a colour and a background",
       [](GridModel& g) {
         g.SetTextColor(0, 0, kVerdictPassedColor);
         g.SetBackground(1, 3, 0x00FF00);
       },
       {-1, 1, 2, -1}},
      {"a row heading", [](GridModel& g) { g.SetText(-1, 1, Q("1")); }, {0, -1, 2, 3}},
      {"row texts cleared", [](GridModel& g) { g.ClearRowTexts(1); }, {0, -1, 2, 3}},
      {"appended rows", [](GridModel& g) { g.AppendRows(2); }, {0, 1, 2, 3, -1, -1}},
      {"an inserted row", [](GridModel& g) { g.InsertRow(1); }, {0, -1, 1, 2, 3}},
      {"joins, sizes and hidden rows",
       [](GridModel& g) {
         // Joins, heights and hidden flags are kept apart from the cells, so changing them may not
         // copy a row.
         g.Join(0, 1, 2, 1);
         g.SetRowHeight(2, 40);
         g.SetRowHidden(3, true);
       },
       {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridModel grid;
    grid.Reset(3, 4, 0, true);
    // Different texts keep any two old rows from being the same storage, so a row found shared can
    // only be the one the case names.
    for (int row = 0; row < 4; ++row) grid.SetText(0, row, Q("row %1").arg(row));
    const GridSnapshot before = grid.Snapshot();
    c.change(grid);
    const GridSnapshot after = grid.Snapshot();
    ASSERT_EQ(after.cells.size(), qsizetype(c.sharedWith.size()));
    for (int row = 0; row < int(c.sharedWith.size()); ++row) {
      const int old = c.sharedWith[std::size_t(row)];
      if (old >= 0) {
        // isSharedWith compares storage, not contents: a row copied with equal cells would fail
        // here. After InsertRow(1), new row 2 must still be the storage of old row 1.
        EXPECT_TRUE(after.cells[row].isSharedWith(before.cells[old])) << row;
      } else {
        // A changed row is held against all the old rows, not just the one at its own index, since
        // rows can move.
        for (const GridRow& earlier : before.cells) EXPECT_FALSE(after.cells[row].isSharedWith(earlier)) << row;
      }
    }
    // The old snapshot still shows the grid as it was.
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(before.Cell(0, row).text, Q("row %1").arg(row));
      EXPECT_EQ(before.Cell(1, row).text, QString());
      EXPECT_EQ(before.Cell(0, row).textColor, kGridBlack);
    }
  }
}

TEST(GridModelTest, TheListenerHearsEveryChangeAndNothingElse) {
  GridModel grid;
  std::atomic<int> calls{0};
  grid.SetChangeListener([&calls] { ++calls; });
  grid.Reset(2, 2);
  EXPECT_EQ(calls, 1);
  grid.SetText(0, 0, Q("x"));
  grid.SetText(0, 0, Q("x"));  // no change
  grid.SetText(5, 5, Q("x"));  // outside
  EXPECT_EQ(calls, 2);
  const std::uint64_t before = grid.Version();
  grid.AppendRows(1);
  EXPECT_EQ(calls, 3);
  EXPECT_GT(grid.Version(), before);
  std::atomic<int> second{0};
  // Added listeners are separate from the one SetChangeListener holds: clearing that one leaves
  // this one in place, so the next text reaches only the second counter.
  const int id = grid.AddChangeListener([&second] { ++second; });
  grid.SetChangeListener(nullptr);
  grid.SetText(1, 1, Q("y"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(second, 1);
  grid.RemoveChangeListener(id);
  grid.RemoveChangeListener(id + 100);  // unknown: ignored
  grid.SetText(1, 1, Q("z"));
  EXPECT_EQ(second, 1);
}

// Writers change the shape and the cells while readers take snapshots: every
// snapshot must be whole (every row list as long as the row count, spans
// inside the grid), and the listener, called outside the lock, may read the
// model.
TEST(GridModelTest, SnapshotsStayConsistentUnderConcurrentWriters) {
  GridModel grid;
  grid.Reset(16, 17, 1);
  std::atomic<bool> stop{false};
  std::atomic<int> heard{0};
  // Writers may call this at the same time, hence the atomic. Relaxed order is enough for a plain
  // count that is read after the writers are joined.
  grid.SetChangeListener([&heard] { heard.fetch_add(1, std::memory_order_relaxed); });

  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&grid, w] {
      for (int i = 0; i < 400; ++i) {
        const int rows = grid.RowCount();
        // The row can be gone by the time it is used, as another writer may cut the grid in
        // between; the calls below must then ignore it. The spread keeps writers on different
        // rows: with 17 rows, pass 10 of writer 2 gives 72 % 17 = 4.
        const int row = rows > 0 ? (i * 7 + w) % rows : 0;
        grid.SetText(i % 16, row, QString::number(i));
        grid.Join(0, row, 15, row);
        if (i % 5 == w) grid.AppendRows(4);
        if (i % 11 == w) grid.InsertRow(row);
        // Keeps the grid from growing without end and makes rows vanish under the other writers.
        // Nothing else here removes rows, so the count never falls below 17, which the last check
        // relies on.
        if (i % 50 == 49) grid.SetRowCount(17);
        grid.SetRowHeight(row, 20 + w);
        grid.SetRowHidden(row, i % 2 == 0);
      }
    });
  }
  std::thread reader([&] {
    while (!stop) {
      const GridSnapshot snap = grid.Snapshot();
      // A failed ASSERT returns from this lambda only: the reader ends early and the join below
      // still completes.
      ASSERT_EQ(snap.cells.size(), std::size_t(snap.rows));
      ASSERT_EQ(snap.rowHeights.size(), std::size_t(snap.rows));
      ASSERT_EQ(snap.hiddenRows.size(), std::size_t(snap.rows));
      // Sixteen columns and the heading.
      for (const auto& row : snap.cells) ASSERT_EQ(row.size(), 17u);
      for (const GridSpan& span : snap.spans) {
        ASSERT_LE(span.firstRow, span.lastRow);
        ASSERT_LT(span.lastRow, snap.rows);
        ASSERT_LT(span.lastColumn, snap.columns);
      }
    }
  });
  // The writers are joined first so that the reader goes on taking snapshots until the last write;
  // stop must be set before joining the reader, which would otherwise loop forever.
  for (std::thread& writer : writers) writer.join();
  stop = true;
  reader.join();
  EXPECT_GT(heard.load(), 0);
  EXPECT_GE(grid.RowCount(), 17);
}

}  // namespace
