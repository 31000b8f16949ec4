/*
 * Exercises the table widget, the picture control and three free functions behind them: sort
 * comparison, dialog placement and alignment codes. The free functions are checked from tables of
 * named cases. Widget tests build a real widget, set it up through its own calls, then send events
 * or emit signals and read back cells, the clipboard or grabbed pixels. Wherever painting or
 * layout matters, the widget is shown and the event queue flushed before anything is measured.
 * Grid calls take the column first and the row second, while the Qt model, item and span calls
 * used beside them take the row first.
 */
#include "controls.h"
#include "qt_app_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>

#include <limits>
#include <vector>

namespace {

using testsupport::Flush;
using testsupport::SpinUntil;

// The call in the initializer is what counts: it runs during static initialization, so the
// environment is registered before a test body starts. Nothing reads the pointer afterwards, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    testsupport::AddQtAppEnvironment<QApplication>({.name = "app_controls"});

// Holds no state of its own; it groups the widget tests and is the base of the picture fixture
// further down.
class ControlsTest : public ::testing::Test {};

// ---------------------------------------------------------------------------
// Sort comparison

struct SortCase {
  const char* name;
  // An empty optional stands for a cell that does not exist and reaches the comparison as a null
  // pointer. That is a different case from a cell whose text is empty.
  std::optional<SortCell> cell1;
  std::optional<SortCell> cell2;
  int flags;
  // Only the sign is compared, so use -1, 0 or 1 here.
  int expected;
};

// The number is 0.0 in every cell made here, so a nonzero order between two of them can only come
// from their texts.
SortCell Text(const QString& text) { return SortCell{text, 0.0, GridDataType::Unset}; }
// The text may be given even for numeric types, so that a case can make text and number disagree
// and show which one was used.
SortCell Typed(GridDataType type, double number, const QString& text = QString()) {
  return SortCell{text, number, type};
}

// Reduces a comparison result to -1, 0 or 1, so the tests do not depend on its size: for -7 it is
// 0 - 1 = -1, for 0 it is 0 - 0 = 0.
int Sign(int v) { return (v > 0) - (v < 0); }

// Descending order is expected to behave as an exchange of the two cells before comparing, with
// missing cells settled apart from it. In "text type after exchange", Number 9 "a" and Unset 1 "x"
// change places, the Unset cell now comes first, texts are compared, and "x" after "a" gives 1.
// Comparing the numbers 1 and 9 would have given -1.
TEST(MyCugSortComparison, Table) {
  using T = GridDataType;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two sorts of blank behave differently: a missing cell stays last in both directions, while an
  // existing cell with empty text goes last ascending but first descending.
  const SortCase cases[] = {
      // Missing cells go last whatever the direction.
      {"both missing", std::nullopt, std::nullopt, kSortAscending, 0},
      {"first missing", std::nullopt, Text("a"), kSortAscending, 1},
      {"second missing", Text("a"), std::nullopt, kSortAscending, -1},
      {"first missing, descending", std::nullopt, Text("a"), kSortDescending, 1},
      {"second missing, descending", Text("a"), std::nullopt, kSortDescending, -1},
      // Numbers.
      {"number smaller", Typed(T::Number, 1), Typed(T::Number, 2), kSortAscending, -1},
      {"number larger", Typed(T::Number, 10), Typed(T::Number, 9), kSortAscending, 1},
      {"number equal", Typed(T::Number, 3.5), Typed(T::Number, 3.5), kSortAscending, 0},
      {"number negative", Typed(T::Number, -7), Typed(T::Number, 0), kSortAscending, -1},
      {"number descending", Typed(T::Number, 1), Typed(T::Number, 2), kSortDescending, 1},
      {"number equal descending", Typed(T::Number, 4), Typed(T::Number, 4), kSortDescending, 0},
      {"bool", Typed(T::Bool, 0), Typed(T::Bool, 1), kSortAscending, -1},
      {"currency", Typed(T::Currency, 12.5), Typed(T::Currency, 12.25), kSortAscending, 1},
      {"number ignores text", Typed(T::Number, 2, "b"), Typed(T::Number, 10, "a"), kSortAscending, -1},
      {"NaN is equal to everything", Typed(T::Number, nan), Typed(T::Number, 1), kSortAscending, 0},
      // Texts: code unit order, not locale or numeric order.
      {"text smaller", Text("abc"), Text("abd"), kSortAscending, -1},
      {"text larger", Text("b"), Text("a"), kSortAscending, 1},
      {"text equal", Text("Port A"), Text("Port A"), kSortAscending, 0},
      {"prefix first", Text("ab"), Text("abc"), kSortAscending, -1},
      {"upper before lower", Text("B"), Text("a"), kSortAscending, -1},
      {"digits as text", Text("10"), Text("9"), kSortAscending, -1},
      {"code units unsigned", Text(QString(QChar(0xFFFF))), Text("a"), kSortAscending, 1},
      {"accented after z", Text(QString(QChar(0x00E9))), Text("z"), kSortAscending, 1},
      {"text descending", Text("abc"), Text("abd"), kSortDescending, 1},
      {"time type compares texts", Typed(T::Time, 5, "10:00"), Typed(T::Time, 1, "09:00"), kSortAscending, 1},
      {"string type compares texts", Typed(T::String, 5, "a"), Typed(T::String, 1, "b"), kSortAscending, -1},
      // Cells without text.
      {"empty after text", Text(""), Text("a"), kSortAscending, 1},
      {"text before empty", Text("a"), Text(""), kSortAscending, -1},
      {"both empty", Text(""), Text(""), kSortAscending, 0},
      {"empty first when descending", Text(""), Text("a"), kSortDescending, -1},
      {"text after empty when descending", Text("a"), Text(""), kSortDescending, 1},
      // Mixed: the first cell's type decides, after the descending exchange.
      {"numeric first cell", Typed(T::Number, 9, "x"), Typed(T::Unset, 1, "a"), kSortAscending, 1},
      {"text first cell", Typed(T::Unset, 9, "a"), Typed(T::Number, 1, "x"), kSortAscending, -1},
      {"type taken after exchange", Typed(T::Unset, 9, "x"), Typed(T::Number, 1, "a"), kSortDescending, -1},
      {"text type after exchange", Typed(T::Number, 9, "a"), Typed(T::Unset, 1, "x"), kSortDescending, 1},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointers lead into the optionals held by the table, which outlives the loop.
    const SortCell* cell1 = c.cell1 ? &*c.cell1 : nullptr;
    const SortCell* cell2 = c.cell2 ? &*c.cell2 : nullptr;
    EXPECT_EQ(Sign(CompareCellsForSort(cell1, cell2, c.flags)), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Grid

std::vector<QString> Column(const MyCug& grid, int col) {
  // Reads one column from top to bottom as displayed text. A missing cell and an empty one both
  // come out as an empty string, so this cannot tell them apart; numeric cells appear formatted,
  // such as "-1.5".
  std::vector<QString> texts;
  for (long row = 0; row < grid.GetNumberRows(); ++row) texts.push_back(grid.QuickGetText(col, row));
  return texts;
}

// Ctrl+C copies the selected block as tab-separated rows (cells outside the
// selection but inside its rectangle empty), or the current cell alone.
TEST_F(ControlsTest, CopyKeyCopiesTheSelectionAsTabSeparatedRows) {
  MyCug grid;
  grid.SetNumberCols(3);
  grid.SetNumberRows(3);
  // Each text names its own place: column 1, row 2 holds "b2", so a wrong or transposed copy shows
  // up in the clipboard text.
  for (int col = 0; col < 3; ++col)
    for (long row = 0; row < 3; ++row) grid.QuickSetText(col, row, QStringLiteral("%1%2").arg(QChar('a' + col)).arg(row));
  grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // (row, column)
    // Rows are joined by a newline with none at the end. For "gap" the rectangle is rows 0-1 by
    // columns 0-1: row 0 gives "a0", tab, nothing; row 1 gives nothing, tab, "b1".
    const char* copied;
  } cases[] = {
      {"block", {{0, 1}, {0, 2}, {1, 1}, {1, 2}}, "b0\tc0\nb1\tc1"},
      {"gap", {{0, 0}, {1, 1}}, "a0\t\n\tb1"},
      {"none", {}, "c2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // NoUpdate moves the current cell without selecting it. The "none" case needs exactly that: no
    // selection, but a current cell at row 2, column 2, whose text "c2" is then copied.
    grid.setCurrentCell(2, 2, QItemSelectionModel::NoUpdate);
    grid.clearSelection();
    for (auto [row, column] : c.cells)
      grid.selectionModel()->select(grid.model()->index(row, column), QItemSelectionModel::Select);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // sendEvent delivers the key before it returns, so the clipboard can be read on the next line
    // without running the event loop.
    QApplication::sendEvent(&grid, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.copied));
  }
}

TEST_F(ControlsTest, GridSortByMovesWholeRows) {
  MyCug grid;
  grid.SetNumberCols(2);
  grid.SetNumberRows(5);
  const char* names[] = {"b", "", "a", "c", ""};
  // The tags record each row's starting place. They show whether the other columns travelled with
  // the sorted one, and they tell the two rows with empty names apart.
  const char* tags[] = {"row0", "row1", "row2", "row3", "row4"};
  for (int row = 0; row < 5; ++row) {
    grid.QuickSetText(0, row, names[row]);
    grid.QuickSetText(1, row, tags[row]);
    // Column -1 is the side heading, which has to move with its row as well.
    grid.QuickSetText(-1, row, tags[row]);
  }
  // A height unlike the others marks row 2. Its name "a" sorts first, so the height is expected at
  // row 0 afterwards.
  grid.SetRowHeight(2, 31);

  grid.SortBy(0, kSortAscending);
  EXPECT_EQ(Column(grid, 0), (std::vector<QString>{"a", "b", "c", "", ""}));
  EXPECT_EQ(Column(grid, 1), (std::vector<QString>{"row2", "row0", "row3", "row1", "row4"}));
  EXPECT_EQ(grid.QuickGetText(-1, 0), "row2");
  EXPECT_EQ(grid.GetRowHeight(0), 31);

  // This sorts the already ascending grid, not the starting order. row1 still precedes row4 among
  // the empty names, so a descending sort cannot simply be the ascending result reversed.
  grid.SortBy(0, kSortDescending);
  // Empty cells first, and equal cells keep their order.
  EXPECT_EQ(Column(grid, 0), (std::vector<QString>{"", "", "c", "b", "a"}));
  EXPECT_EQ(Column(grid, 1), (std::vector<QString>{"row1", "row4", "row3", "row0", "row2"}));

  // Numeric cells; a row without a cell in the column goes last.
  MyCug numbers;
  numbers.SetNumberCols(1);
  numbers.SetNumberRows(4);
  numbers.QuickSetNumber(0, 0, 10);
  numbers.QuickSetNumber(0, 1, 9);
  // Row 2 is skipped on purpose: it gets no cell at all, so it stays last in both directions,
  // unlike the empty texts of the first grid.
  numbers.QuickSetNumber(0, 3, -1.5);
  numbers.SortBy(0, kSortAscending);
  EXPECT_EQ(Column(numbers, 0), (std::vector<QString>{"-1.5", "9", "10", ""}));
  numbers.SortBy(0, kSortDescending);
  EXPECT_EQ(Column(numbers, 0), (std::vector<QString>{"10", "9", "-1.5", ""}));
  numbers.SortBy(5, kSortAscending);  // no such column: nothing happens
  EXPECT_EQ(Column(numbers, 0), (std::vector<QString>{"10", "9", "-1.5", ""}));
}

TEST_F(ControlsTest, GridCellsAndHeadings) {
  MyCug grid;
  grid.SetNumberCols(8);
  grid.SetNumberRows(18);
  EXPECT_EQ(grid.GetNumberCols(), 8);
  EXPECT_EQ(grid.GetNumberRows(), 18);

  EXPECT_TRUE(grid.QuickSetText(3, 0, "Error Filtering Test Result"));
  EXPECT_EQ(grid.QuickGetText(3, 0), "Error Filtering Test Result");
  // Column -1 addresses the side heading and row -1 the top heading, through the same calls as
  // ordinary cells.
  EXPECT_TRUE(grid.QuickSetText(-1, 4, "Hardware Version"));
  EXPECT_EQ(grid.QuickGetText(-1, 4), "Hardware Version");
  EXPECT_TRUE(grid.QuickSetText(2, -1, "Duplex"));
  EXPECT_EQ(grid.QuickGetText(2, -1), "Duplex");

  // Cells outside the grid are neither written nor created.
  const std::pair<int, long> outside[] = {{8, 0}, {0, 18}, {-2, 0}, {0, -2}, {-1, -1}, {-1, 18}, {8, -1}};
  // The places cover the first column and row past the end, indexes below the headings, the corner
  // where both headings meet, and heading cells beside rows or columns that do not exist.
  for (const auto& [col, row] : outside) {
    SCOPED_TRACE(testing::Message() << col << "," << row);
    EXPECT_FALSE(grid.QuickSetText(col, row, "x"));
    EXPECT_EQ(grid.QuickGetText(col, row), QString());
    EXPECT_FALSE(grid.QuickSetReadOnly(col, row, true));
    EXPECT_FALSE(grid.QuickSetBackColor(col, row, Qt::red));
  }
  // Unchanged counts show that the refused writes did not enlarge the grid.
  EXPECT_EQ(grid.GetNumberCols(), 8);
  EXPECT_EQ(grid.GetNumberRows(), 18);

  // Label text is apart from the cell's text.
  grid.QuickSetLabelText(1, 1, "1G\n100M\n10M\n");
  // Written after the label on purpose: setting the text must leave the label alone, because drop
  // lists take their choices from the label and their current value from the text.
  grid.QuickSetText(1, 1, "1G");
  EXPECT_EQ(grid.QuickGetLabelText(1, 1), "1G\n100M\n10M\n");
  EXPECT_EQ(grid.QuickGetText(1, 1), "1G");

  // Read-only and colours.
  EXPECT_FALSE(grid.QuickGetReadOnly(2, 1));
  grid.QuickSetReadOnly(2, 1, true);
  EXPECT_TRUE(grid.QuickGetReadOnly(2, 1));
  // Read-only is enforced when editing starts; the flag does more than report back its value.
  EXPECT_FALSE(grid.StartEdit(2, 1));
  grid.QuickSetReadOnly(2, 1, false);
  EXPECT_FALSE(grid.QuickGetReadOnly(2, 1));
  // A cell without a colour of its own answers with an invalid QColor, so callers can tell "not
  // set" from white.
  EXPECT_FALSE(grid.QuickGetBackColor(0, 0).isValid());
  grid.QuickSetBackColor(0, 0, QColor(194, 209, 240));
  EXPECT_EQ(grid.QuickGetBackColor(0, 0), QColor(194, 209, 240));
}

// A dialog goes centred on its owner and is moved only as far as needed to
// lie inside the screen's available geometry.
TEST(DialogPlacement, CentredOnTheOwnerInsideTheScreen) {
  struct Case {
    const char* name;
    QRect over;
    QSize size;
    QRect available;
    QPoint expected;
  };
  // The expected point is the owner's corner plus half the difference in size, then moved onto the
  // screen. "fits centred": 100 + (800 - 200) / 2 = 400 and 100 + (600 - 100) / 2 = 350. "taller
  // than its owner at the top": (851 - 560) / 2 = 145.5, expected as 146, and (532 - 580) / 2 =
  // -24, raised to 0. Past the right edge the limit is 1920 - 560 = 1360.
  const Case cases[] = {
      {"fits centred", {100, 100, 800, 600}, {200, 100}, {0, 0, 1920, 1080}, {400, 350}},
      // The Reserved Page over a main window at the screen's corner: it would
      // start 24 pixels above the screen.
      {"taller than its owner at the top", {0, 0, 851, 532}, {560, 580}, {0, 0, 1920, 1080}, {146, 0}},
      {"below a panel at the top", {0, 0, 851, 532}, {560, 580}, {0, 27, 1920, 1053}, {146, 27}},
      {"owner past the right and bottom", {1500, 900, 851, 532}, {560, 580}, {0, 0, 1920, 1080}, {1360, 500}},
      {"owner past the left", {-600, 200, 851, 532}, {560, 300}, {0, 0, 1920, 1080}, {0, 316}},
      {"larger than the screen keeps its top left on it", {0, 0, 851, 532}, {900, 700}, {0, 0, 800, 600}, {0, 0}},
      {"second screen", {2000, 100, 400, 300}, {300, 400}, {1920, 0, 1280, 1024}, {2050, 50}},
      {"no screen known", {0, 0, 851, 532}, {560, 580}, QRect(), {146, -24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint at = FittedTopLeft(c.over, c.size, c.available);
    EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
    // Full containment can hold only if the screen is known and the dialog fits on it. This leaves
    // out the 900 x 700 dialog on the 800 x 600 screen and the case with an empty QRect, where -24
    // stays as it is.
    if (c.available.isValid() && c.size.width() <= c.available.width() && c.size.height() <= c.available.height()) {
      EXPECT_TRUE(c.available.contains(QRect(at, c.size)));
    }
  }
}

TEST(MyCugAlignment, CodesToQtFlags) {
  // A code carries a horizontal and a vertical part. Where the vertical part is absent, as in 0 or
  // kAlignLeft alone, the result is centred vertically; a missing horizontal part means left.
  const struct {
    int code;
    Qt::Alignment expected;
  } cases[] = {
      {0, Qt::AlignLeft | Qt::AlignVCenter},
      {kAlignLeft, Qt::AlignLeft | Qt::AlignVCenter},
      {34, Qt::AlignRight | Qt::AlignVCenter},
      {0x24, Qt::AlignHCenter | Qt::AlignVCenter},
      {kAlignRight | kAlignTop, Qt::AlignRight | Qt::AlignTop},
      {kAlignCenter | kAlignBottom, Qt::AlignHCenter | Qt::AlignBottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(AlignmentFromGridCode(c.code), c.expected);
  }
}

TEST_F(ControlsTest, GridAlignmentIsStoredOnTheCell) {
  MyCug grid;
  grid.SetNumberCols(8);
  grid.SetNumberRows(2);
  grid.QuickSetAlignment(0, 1, 34);
  // The grid hands back the code it was given, while the item underneath holds the Qt flags made
  // from it. Both forms have to agree.
  EXPECT_EQ(grid.QuickGetAlignment(0, 1), 34);
  EXPECT_EQ(Qt::Alignment(grid.item(1, 0)->textAlignment()), Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(ControlsTest, GridJoinsInsertsAndSizes) {
  MyCug grid;
  grid.SetNumberCols(8);
  grid.SetNumberRows(18);

  // A label row: a label cell over columns 0-2 and a value cell over 3-7.
  EXPECT_TRUE(grid.JoinCells(0, 5, 2, 5));
  // Arguments are start column, start row, end column, end row, with the end included: columns 3
  // to 7 give a span of 5.
  EXPECT_TRUE(grid.JoinCells(3, 5, 7, 5));
  EXPECT_EQ(grid.columnSpan(5, 0), 3);
  EXPECT_EQ(grid.columnSpan(5, 3), 5);
  EXPECT_EQ(grid.rowSpan(5, 3), 1);
  // Inverted or outside rectangles do nothing.
  EXPECT_FALSE(grid.JoinCells(0, 9, 7, 8));
  EXPECT_FALSE(grid.JoinCells(5, 9, 4, 9));
  // The grid has columns 0-7, so an end column of 8 lies outside. The whole join is refused rather
  // than cut to fit, and row 17 keeps a span of 1.
  EXPECT_FALSE(grid.JoinCells(0, 17, 8, 17));
  EXPECT_EQ(grid.columnSpan(8, 0), 1);
  EXPECT_EQ(grid.columnSpan(17, 0), 1);

  // Inserting moves the rows at and below down, joins included.
  grid.QuickSetText(0, 5, "Tester Name : ");
  grid.InsertRow(5);
  EXPECT_EQ(grid.GetNumberRows(), 19);
  EXPECT_EQ(grid.QuickGetText(0, 6), "Tester Name : ");
  EXPECT_EQ(grid.QuickGetText(0, 5), QString());
  // The value cell joined at row 5 is now at row 6 with its span of 5 intact.
  EXPECT_EQ(grid.columnSpan(6, 3), 5);
  grid.AppendRow();
  EXPECT_EQ(grid.GetNumberRows(), 20);
  grid.InsertRow(25);  // past the end: ignored
  EXPECT_EQ(grid.GetNumberRows(), 20);

  // Sizes; rows that do not exist are ignored, height 0 hides a row.
  for (int col = 0; col < 8; ++col) grid.SetColWidth(col, 90);
  EXPECT_EQ(grid.GetColWidth(7), 90);
  grid.SetDefRowHeight(20);
  // Row 19 came from AppendRow before the default was set, so the default height also reaches rows
  // that already exist.
  EXPECT_EQ(grid.GetRowHeight(19), 20);
  grid.SetRowHeight(1, 33);
  grid.SetRowHeight(2, 0);
  grid.SetRowHeight(40, 33);
  EXPECT_EQ(grid.GetRowHeight(1), 33);
  EXPECT_EQ(grid.GetRowHeight(2), 0);
  EXPECT_TRUE(grid.isRowHidden(2));
  // Giving a hidden row a positive height shows it again; no separate call is needed.
  grid.SetRowHeight(2, 20);
  EXPECT_FALSE(grid.isRowHidden(2));
  EXPECT_EQ(grid.GetRowHeight(2), 20);

  // Headings of size 0 disappear; the default cell lines can be turned off.
  grid.SetSH_Width(0);
  grid.SetTH_Height(0);
  EXPECT_EQ(grid.GetSH_Width(), 0);
  EXPECT_EQ(grid.GetTH_Height(), 0);
  // isHidden is asked because the grid itself is not shown here: isVisible would be false for both
  // headings whatever their size.
  EXPECT_TRUE(grid.verticalHeader()->isHidden());
  EXPECT_TRUE(grid.horizontalHeader()->isHidden());
  grid.SetTH_Height(24);
  EXPECT_EQ(grid.GetTH_Height(), 24);
  EXPECT_TRUE(grid.showGrid());
  grid.SetDefaultCellLines(false);
  EXPECT_FALSE(grid.showGrid());
}

// Drags the right border of column 0 in the top heading by `dx` pixels.
void DragColumnBorder(QHeaderView* header, int dx) {
  // A header view handles the mouse on its viewport, so the events go there and the positions are
  // viewport coordinates.
  QWidget* target = header->viewport();
  // The last pixel that still belongs to column 0, where the resize handle lies. A column 90 wide
  // starting at 0 gives x = 89.
  const int x = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
  const QPoint from(x, header->height() / 2);
  const QPoint to(x + dx, header->height() / 2);
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
  };
  // The order imitates a real drag: hover, press, move with the button held, release. In Qt,
  // `button` is the one that caused the event and `buttons` are those down after it, so the
  // dragging move names no button but holds the left one, and the release has none held.
  send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Differs from the plain grid only in allowing column sizing. It is the counter-check that shows
// the simulated drag can move a border.
class ResizableGrid : public MyCug {
 public:
  bool OnCanSizeCol(int) const override { return true; }
};

TEST_F(ControlsTest, UserCannotResizeColumnsRowsOrHeadings) {
  MyCug grid;
  grid.resize(400, 200);
  grid.SetNumberCols(3);
  grid.SetNumberRows(3);
  grid.SetColWidth(0, 90);
  grid.show();
  // The headings must be laid out before their border positions mean anything, so the grid is
  // shown and its events are processed first.
  Flush();
  for (int col = 0; col < 3; ++col) {
    EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(col), QHeaderView::Fixed);
  }
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(grid.verticalHeader()->sectionResizeMode(row), QHeaderView::Fixed);
  }
  EXPECT_FALSE(grid.OnCanSizeTopHdg());
  EXPECT_FALSE(grid.OnCanSizeSideHdg());
  int width = 40;
  // The hook gets the proposed width by pointer and answers whether sizing may go on; false
  // refuses it.
  EXPECT_FALSE(grid.OnSideHdgSizing(&width));
  EXPECT_FALSE(grid.OnSideHdgSized(&width));

  DragColumnBorder(grid.horizontalHeader(), 40);
  EXPECT_EQ(grid.GetColWidth(0), 90);
  // Columns added later are fixed too, and the program still sets sizes.
  grid.SetNumberCols(5);
  EXPECT_EQ(grid.horizontalHeader()->sectionResizeMode(4), QHeaderView::Fixed);
  // The Fixed mode stops the user's drag only, so sizes set by the program still take effect.
  grid.SetColWidth(0, 60);
  EXPECT_EQ(grid.GetColWidth(0), 60);

  // The same drag resizes a grid that allows it: the drag itself is real.
  ResizableGrid resizable;
  resizable.resize(400, 200);
  resizable.SetNumberCols(3);
  resizable.SetNumberRows(3);
  resizable.SetColWidth(0, 90);
  resizable.show();
  Flush();
  DragColumnBorder(resizable.horizontalHeader(), 40);
  // 90 + 40 = 130: the border followed the drag by its full distance.
  EXPECT_EQ(resizable.GetColWidth(0), 130);
}

TEST_F(ControlsTest, DefaultBackgroundIsWhite) {
  QWidget page;
  QPalette red = page.palette();
  // Both background roles are made red on the parent, so a grid that took its colours from the
  // inherited palette would show red instead of white.
  red.setColor(QPalette::Base, Qt::red);
  red.setColor(QPalette::Window, Qt::red);
  page.setPalette(red);
  page.resize(300, 200);
  auto* grid = new MyCug(&page);
  grid->setGeometry(0, 0, 300, 200);
  grid->SetNumberCols(2);
  grid->SetNumberRows(2);
  // With both headings gone, two columns of 90 and two rows of 30 fill the area from (0, 0) to
  // (179, 59), which fixes the sample points below: (45, 45) is column 0, row 1, and (135, 15) is
  // column 1, row 0.
  grid->SetSH_Width(0);
  grid->SetTH_Height(0);
  grid->SetColWidth(0, 90);
  grid->SetColWidth(1, 90);
  grid->SetDefRowHeight(30);
  grid->SetDefaultCellLines(false);
  grid->QuickSetBackColor(1, 0, QColor(194, 209, 240));
  grid->setFocusPolicy(Qt::NoFocus);
  page.show();
  Flush();

  EXPECT_EQ(grid->OnGetDefBackColor(GridSection::Grid), QColor(255, 255, 255));
  EXPECT_EQ(grid->OnGetDefBackColor(GridSection::TopHeading), QColor(255, 255, 255));
  EXPECT_EQ(grid->OnGetDefBackColor(GridSection::SideHeading), QColor(255, 255, 255));
  // The viewport is grabbed instead of the grid, so a frame cannot shift the coordinates. Reading
  // pixels this way relies on a device pixel ratio of 1.
  const QImage shot = grid->viewport()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(45, 45)), QColor(255, 255, 255));   // cell (0, 1), no colour of its own
  EXPECT_EQ(QColor(shot.pixel(250, 150)), QColor(255, 255, 255)); // beyond the cells
  EXPECT_EQ(QColor(shot.pixel(135, 15)), QColor(194, 209, 240));  // cell (1, 0)
}

// The editor open on a cell; closed editors linger until deleted later.
QComboBox* OpenDropList(MyCug& grid, int col, long row) {
  // Null if the cell has no editor, or one that is not a combo box, so callers check the result
  // before using it.
  return qobject_cast<QComboBox*>(grid.indexWidget(grid.model()->index(int(row), col)));
}

// Records what the grid reports through its two virtual hooks and lets a test decide how a
// selection is answered.
class NotifyingGrid : public MyCug {
 public:
  struct Call {
    int cellType;
    int col;
    long row;
    long message;
    QString selection;
  };
  bool OnCellTypeNotify(int cellType, int col, long row, long message,
                        const QString& selection) override {
    calls.push_back({cellType, col, row, message, selection});
    // The answer decides the outcome: true lets the new text into the cell, false keeps the old
    // one.
    return accept;
  }
  void OnLClicked(int col, long row) override { clicks.push_back({col, row}); }
  std::vector<Call> calls;
  std::vector<std::pair<int, long>> clicks;
  bool accept = true;
};

TEST_F(ControlsTest, DropListCellOffersItsLabelChoices) {
  NotifyingGrid grid;
  grid.resize(600, 200);
  grid.SetNumberCols(6);
  grid.SetNumberRows(3);
  grid.QuickSetCellType(1, 1, kCellTypeDropList);
  grid.QuickSetCellTypeEx(1, 1, kCellTypeExDropListHideButton);
  grid.QuickSetLabelText(1, 1, "1G\n100M\n10M\n");
  grid.QuickSetText(1, 1, "1G");
  std::vector<QString> selected;
  QObject::connect(&grid, &MyCug::dropListSelected,
                   [&](int, long, const QString& text) { selected.push_back(text); });
  grid.show();
  Flush();

  ASSERT_TRUE(grid.StartEdit(1, 1));
  // A QPointer, because the editor is deleted from the event loop after closing; it then turns
  // null instead of dangling.
  QPointer<QComboBox> combo = OpenDropList(grid, 1, 1);
  ASSERT_TRUE(combo);
  // The label ends in a newline, and that must not add a fourth, empty choice.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "1G");
  EXPECT_EQ(combo->itemText(1), "100M");
  EXPECT_EQ(combo->itemText(2), "10M");
  EXPECT_EQ(combo->currentText(), "1G");

  combo->setCurrentIndex(1);
  // Changing the index from code does not emit activated, which Qt keeps for choices made by the
  // user, so the test emits it itself.
  emit combo->activated(1);
  Flush();
  EXPECT_EQ(grid.QuickGetText(1, 1), "100M");
  // One choice must cause exactly one notification, carrying the new text rather than the old.
  ASSERT_EQ(grid.calls.size(), 1u);
  EXPECT_EQ(grid.calls[0].cellType, kCellTypeDropList);
  EXPECT_EQ(grid.calls[0].col, 1);
  EXPECT_EQ(grid.calls[0].row, 1);
  EXPECT_EQ(grid.calls[0].message, kNotifyDropListSelect);
  EXPECT_EQ(grid.calls[0].selection, "100M");
  EXPECT_EQ(selected, std::vector<QString>{"100M"});
  // The editor may close only after later events have run, so the test waits for it instead of
  // checking at once. The next StartEdit on this cell relies on that.
  EXPECT_TRUE(SpinUntil([&] { return !grid.IsEditing(); }));

  // A refused selection keeps the old text.
  grid.accept = false;
  ASSERT_TRUE(grid.StartEdit(1, 1));
  combo = OpenDropList(grid, 1, 1);
  ASSERT_TRUE(combo);
  combo->setCurrentIndex(2);
  emit combo->activated(2);
  Flush();
  EXPECT_EQ(grid.QuickGetText(1, 1), "100M");
  // Still the single entry from the accepted choice: the signal must not be emitted for a refused
  // one.
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_TRUE(SpinUntil([&] { return !grid.IsEditing(); }));

  // A read-only drop list does not open.
  grid.QuickSetReadOnly(1, 1, true);
  EXPECT_FALSE(grid.StartEdit(1, 1));
}

TEST_F(ControlsTest, ClickOpensDropListAndReportsTheClick) {
  NotifyingGrid grid;
  grid.resize(600, 200);
  grid.SetNumberCols(3);
  grid.SetNumberRows(3);
  grid.QuickSetCellType(2, 1, kCellTypeDropList);
  grid.QuickSetLabelText(2, 1, "On\nOff\n");
  grid.QuickSetText(2, 1, "Off");
  grid.show();
  Flush();

  // The Qt signal gives row, then column, while the hook reports column, then row, so this click
  // is recorded as {0, 1}.
  emit grid.cellClicked(1, 0);  // a plain cell: no editor
  EXPECT_FALSE(grid.IsEditing());
  emit grid.cellClicked(1, 2);
  EXPECT_TRUE(grid.IsEditing());
  QComboBox* combo = OpenDropList(grid, 2, 1);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), "Off");
  // Both clicks are reported, whether or not they opened an editor.
  EXPECT_EQ(grid.clicks, (std::vector<std::pair<int, long>>{{0, 1}, {2, 1}}));
  // Closes the popup while the grid still exists, so no open list is left when the grid goes out
  // of scope.
  combo->hidePopup();
}

// ---------------------------------------------------------------------------
// Picture

const QRgb kMask = qRgb(140, 0, 140);

TEST(PictureTransparency, OnlyTheExactMaskColourBecomesTransparent) {
  // Next to the mask come colours one step away in a single channel, which a comparison with
  // tolerance would wrongly catch. Green is 0 in the mask, so it has only an upper neighbour.
  const QRgb colours[] = {
      kMask,
      qRgb(141, 0, 140), qRgb(139, 0, 140), qRgb(140, 1, 140),
      qRgb(140, 0, 141), qRgb(140, 0, 139),
      qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(194, 209, 240), qRgb(255, 0, 255),
  };
  const int n = int(std::size(colours));
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888}) {
    SCOPED_TRACE(int(format));
    QImage bitmap(n, 2, format);
    for (int x = 0; x < n; ++x) {
      bitmap.setPixel(x, 0, colours[x]);
      // The second row is the first one reversed, so the mask colour stands at both ends of the
      // image: at (0, 0) and, with 10 colours, at (9, 1).
      bitmap.setPixel(x, 1, colours[n - 1 - x]);
    }
    const QImage out = WithTransparentColour(bitmap);
    ASSERT_EQ(out.size(), bitmap.size());
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < n; ++x) {
        const QRgb in = bitmap.pixel(x, y);
        const QRgb got = out.pixel(x, y);
        SCOPED_TRACE(testing::Message() << x << "," << y << " in " << std::hex << in);
        // RGB_MASK drops the alpha byte, so the choice rests on colour alone. Other pixels must
        // come back identical, alpha included.
        if ((in & RGB_MASK) == (kMask & RGB_MASK)) {
          EXPECT_EQ(qAlpha(got), 0);
        } else {
          EXPECT_EQ(got, in);
        }
      }
    }
  }
  EXPECT_TRUE(WithTransparentColour(QImage()).isNull());
}

// A bitmap with a magenta frame around a 2 x 2 blue square in an 8 x 8 field.
QImage BadgeBitmap() {
  QImage bitmap(8, 8, QImage::Format_RGB32);
  bitmap.fill(kMask);
  for (int y = 3; y < 5; ++y) {
    // The blue square covers pixels 3 and 4 in both directions; the picture test samples these
    // places.
    for (int x = 3; x < 5; ++x) bitmap.setPixel(x, y, qRgb(0, 0, 255));
  }
  bitmap.setPixel(0, 0, qRgb(141, 0, 140));  // near the mask: drawn
  return bitmap;
}

// Replaces the bitmap source with one that knows only number 151 and counts how often it is asked.
class PictureTest : public ControlsTest {
 protected:
  void SetUp() override {
    // The loader is set on the class, not on one control, so it serves every picture the test
    // creates. It captures this fixture and therefore must not outlive it.
    CPictureCtrlT::SetBitmapLoader([this](int id) {
      ++loads;
      return id == 151 ? BadgeBitmap() : QImage();
    });
  }
  // Clears the loader while the fixture is still alive; otherwise the class would keep a callback
  // with a dangling `this`.
  void TearDown() override { CPictureCtrlT::SetBitmapLoader({}); }
  int loads = 0;
};

TEST_F(PictureTest, PaintsBitmapOverThePageBackground) {
  QWidget page;
  page.setAutoFillBackground(true);
  QPalette green = page.palette();
  green.setColor(QPalette::Window, QColor(0, 200, 0));
  page.setPalette(green);
  page.resize(40, 40);
  auto* picture = new CPictureCtrlT(&page);
  EXPECT_EQ(picture->GetBitmapId(), 0);
  // The control is larger than the 8 x 8 bitmap on purpose, leaving an uncovered area that shows
  // whether the picture was stretched.
  picture->setGeometry(4, 4, 12, 12);
  picture->SetBitmapId(151);
  EXPECT_EQ(picture->sizeHint(), QSize(8, 8));
  page.show();
  Flush();

  const QImage shot = page.grab().toImage();
  const QColor pageColour(0, 200, 0);
  // Page coordinates are the control's offset plus the bitmap's: 4 + 3 = 7 lands on the first blue
  // pixel.
  EXPECT_EQ(QColor(shot.pixel(4 + 3, 4 + 3)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(shot.pixel(4 + 4, 4 + 4)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(shot.pixel(4 + 0, 4 + 0)), QColor(141, 0, 140));
  EXPECT_EQ(QColor(shot.pixel(4 + 1, 4 + 1)), pageColour);   // mask colour
  EXPECT_EQ(QColor(shot.pixel(4 + 7, 4 + 7)), pageColour);   // mask colour
  EXPECT_EQ(QColor(shot.pixel(4 + 10, 4 + 10)), pageColour); // beyond the bitmap: not stretched
  EXPECT_EQ(QColor(shot.pixel(30, 30)), pageColour);

  // An unknown number paints nothing.
  picture->SetBitmapId(999);
  Flush();
  // The place that was blue shows the page again, so the former bitmap must be gone, not merely
  // left unreplaced.
  EXPECT_EQ(QColor(page.grab().toImage().pixel(4 + 3, 4 + 3)), pageColour);
}

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on, so the control still paints normally while being counted.
    return false;
  }
  int paints = 0;
};

TEST_F(PictureTest, SameBitmapNumberRepaintsOnce) {
  QWidget page;
  page.resize(40, 40);
  auto* picture = new CPictureCtrlT(&page);
  picture->setGeometry(0, 0, 8, 8);
  page.show();
  Flush();
  PaintCounter counter;
  // Installed after the first show has been flushed, so paints caused by opening the page are not
  // counted.
  picture->installEventFilter(&counter);

  picture->SetBitmapId(151);
  EXPECT_TRUE(SpinUntil([&] { return counter.paints >= 1; }));
  // Gives a second, unwanted repaint the chance to arrive before the count is read.
  Flush();
  const int afterFirst = counter.paints;
  EXPECT_EQ(afterFirst, 1);
  const int loadsAfterFirst = loads;

  picture->SetBitmapId(151);
  Flush();
  // Setting the number already shown must not schedule another paint.
  EXPECT_EQ(counter.paints, afterFirst);
  EXPECT_EQ(picture->GetBitmapId(), 151);

  // The loader has no bitmap for 152, yet the number differs, so the control must ask the loader
  // again and repaint to clear the old picture.
  picture->SetBitmapId(152);
  EXPECT_TRUE(SpinUntil([&] { return counter.paints > afterFirst; }));
  // Only growth is required, so the test does not fix how many times one change may call the
  // loader.
  EXPECT_GT(loads, loadsAfterFirst);
}

}  // namespace
