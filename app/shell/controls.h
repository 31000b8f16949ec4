// The program's own controls: the grid `MyCug` and the picture `CPictureCtrlT`.
//
// `MyCug` keeps the vocabulary of the grid kit that the program's pages were
// written against (columns and rows by number, column -1 the side heading,
// row -1 the top heading, label texts that hold a drop list's choices, the
// kit's alignment codes) on top of a QTableWidget, so that the pages can be
// written as their callers expect. `DUTCug` and `PortCug` derive from it and
// override the notification hooks.
#pragma once

#include <QColor>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <cstdint>
#include <functional>

// A control's id lives in its objectName as the decimal number: tests, the
// language switch and the pages find controls by it. Returns `widget`.
template <typename W>
W* WithId(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

// Where a window of `size` goes when centred on `over` but kept inside
// `available` (a screen's available geometry): moved in from any edge it
// would cross, to the top left corner of `available` when it is larger.
QPoint FittedTopLeft(const QRect& over, const QSize& size, const QRect& available);

// Places the window `window` centred on the window `over` when that is
// shown, else on the screen, and always inside the screen's available
// geometry, so that no part of it (its title bar, its top buttons) is out
// of reach.
void PlaceCentred(QWidget* window, const QWidget* over);

// Places the window `dialog` centred on the window of its parent (the main
// window), or on the screen when it has no shown parent (PlaceCentred).
void CentreOnOwner(QWidget* dialog);

// Shows the modeless `dialog` as a transient of its owner (its parent's
// window), above it: placed as PlaceCentred(dialog, centreOn) does, shown,
// raised and activated. Opened before its owner is shown (at start-up, say),
// it opens all the same, and again above the owner once the owner shows
// (centred on it, when it was to be), since a window manager stacks a window
// above its owner only when the owner is there as it maps.
void ShowAboveOwner(QWidget* dialog, const QWidget* centreOn);

// The keys that would close a dialog.
inline bool IsDialogCloseKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape; }

// Pages shown inside the main window are dialogs that Enter and Escape
// must not close: true when `event` is such a key, which is then taken.
inline bool SwallowDialogCloseKey(QKeyEvent* event) {
  if (!IsDialogCloseKey(event->key())) return false;
  event->accept();
  return true;
}

// ---------------------------------------------------------------------------
// Grid constants

// Cell data types; a cell without a type of its own sorts as text.
enum class GridDataType : int {
  Unset = 0,
  String = 1,
  Number = 2,
  Bool = 3,
  Time = 4,
  Currency = 5,
};

// Sort flags: bit value 2 asks for descending order.
inline constexpr int kSortAscending = 1;
inline constexpr int kSortDescending = 2;

// Cell types and the extended type of a drop list without a visible button.
inline constexpr int kCellTypeNormal = 0;
inline constexpr int kCellTypeDropList = 1;
inline constexpr int kCellTypeSpinButton = 4;
inline constexpr int kCellTypeExDropListHideButton = 512;

// Cell-type notification messages.
inline constexpr long kNotifySpinUp = 16;
inline constexpr long kNotifySpinDown = 17;
inline constexpr long kNotifyDropListStart = 100;
inline constexpr long kNotifyDropListSelect = 101;

// Alignment codes; they combine (34 = right + vertical centre, 0x24 = centred).
inline constexpr int kAlignLeft = 1;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignCenter = 4;
inline constexpr int kAlignTop = 8;
inline constexpr int kAlignBottom = 16;
inline constexpr int kAlignVCenter = 32;

// Sections asked for their default background colour.
enum class GridSection : int {
  Grid = 1,
  TopHeading = 2,
  SideHeading = 3,
  CornerButton = 4,
};

// Translates an alignment code to Qt's flags. Code 0 gives left and vertically
// centred, which is how a cell without an alignment of its own is drawn.
Qt::Alignment AlignmentFromGridCode(int code);

// What the sort comparison sees of one cell.
struct SortCell {
  QString text;  // empty: the cell has no text
  double number = 0.0;
  GridDataType dataType = GridDataType::Unset;
};

// Sort comparison of two cells: negative when `cell1` goes before `cell2`,
// positive when after, 0 when equal. A missing cell (nullptr) goes last in
// either direction; descending order exchanges the cells; the first cell's
// data type decides between a numeric and a text comparison; texts compare by
// UTF-16 code unit as unsigned values, and a cell without text goes after one
// with text.
int CompareCellsForSort(const SortCell* cell1, const SortCell* cell2, int flags);

// ---------------------------------------------------------------------------
// MyCug

class MyCug;
class QTableView;

// The selected cells of `view` as tab-separated rows (the rectangle around
// the selection, unselected cells in it empty, hidden rows left out); the
// current cell's text when nothing is selected.
QString SelectedCellsText(const QTableView& view);
// Ctrl+C (the platform's copy key) puts `SelectedCellsText` on the
// clipboard; true when `event` was that key.
bool CopySelectedCells(const QTableView& view, QKeyEvent* event);


// Draws the focus rectangle one pixel inside at the right and bottom and edits
// drop-list cells with a combo box of the cell's label choices.
class MyCugDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit MyCugDelegate(MyCug* grid);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;
  // A cell's text in the current language where the grid has a value
  // context (`MyCug::SetValueContext`); the cell itself keeps it in English.
  QString displayText(const QVariant& value, const QLocale& locale) const override;

 private:
  MyCug* grid_;
};

class MyCug : public QTableWidget {
  Q_OBJECT
 public:
  // Item data roles beyond Qt's own.
  enum Role : int {
    LabelRole = Qt::UserRole + 1,
    NumberRole,
    DataTypeRole,
    CellTypeRole,
    CellTypeExRole,
    AlignmentCodeRole,
  };

  explicit MyCug(QWidget* parent = nullptr);
  ~MyCug() override;

  // The cells hold their values in English, as the program reads and stores
  // them; with a context the grid shows each value, and lists each drop-list
  // choice, as the catalogues translate it in that context. nullptr: as they
  // stand.
  void SetValueContext(const char* context) { valueContext_ = context; }
  const char* ValueContext() const { return valueContext_; }
  // A cell's value as the grid shows it: translated where the grid has a
  // value context.
  QString ShownText(const QVariant& value) const;

  // Size of the grid.
  void SetNumberCols(int cols);
  void SetNumberRows(long rows);
  int GetNumberCols() const { return columnCount(); }
  long GetNumberRows() const { return rowCount(); }
  void InsertRow(long row);  // rows at and below `row` move down
  void AppendRow();

  // Cell texts; column -1 is the side heading, row -1 the top heading. A cell
  // outside the grid is not written (false) and reads as empty.
  bool QuickSetText(int col, long row, const QString& text);
  QString QuickGetText(int col, long row) const;
  bool QuickSetLabelText(int col, long row, const QString& label);
  QString QuickGetLabelText(int col, long row) const;
  bool QuickSetNumber(int col, long row, double number);  // also sets text and type
  double QuickGetNumber(int col, long row) const;
  bool QuickSetDataType(int col, long row, GridDataType type);

  // Cell look and behaviour.
  bool QuickSetAlignment(int col, long row, int alignmentCode);
  int QuickGetAlignment(int col, long row) const;
  bool QuickSetBackColor(int col, long row, const QColor& colour);
  QColor QuickGetBackColor(int col, long row) const;  // invalid: default colour
  bool QuickSetReadOnly(int col, long row, bool readOnly);
  bool QuickGetReadOnly(int col, long row) const;
  bool QuickSetCellType(int col, long row, int cellType);
  int QuickGetCellType(int col, long row) const;
  bool QuickSetCellTypeEx(int col, long row, int cellTypeEx);
  int QuickGetCellTypeEx(int col, long row) const;

  // Joins the rectangle into one cell drawn with the text of its first cell.
  // An empty or inverted rectangle, or one outside the grid, changes nothing.
  bool JoinCells(int startCol, long startRow, int endCol, long endRow);

  // Sizes in pixels. A row or column outside the grid is ignored. Height 0
  // hides a row; a heading of size 0 is hidden.
  void SetColWidth(int col, int width);
  int GetColWidth(int col) const;
  void SetDefColWidth(int width);
  void SetDefRowHeight(int height);  // also applies to every existing row
  void SetRowHeight(long row, int height);
  int GetRowHeight(long row) const;
  void SetTH_Height(int height);
  int GetTH_Height() const;
  void SetSH_Width(int width);
  int GetSH_Width() const;

  // Grid-wide default cell lines (the right and bottom edge of every cell).
  void SetDefaultCellLines(bool on);

  // Orders the rows by the cells of `col` with `OnSortEvaluate`; whole rows,
  // side headings and heights move together. Joined cells are not moved.
  void SortBy(int col, int flags = kSortAscending);

  // Opens the in-place editor of a cell (a combo box for a drop list); false
  // when the cell is read-only or outside the grid.
  bool StartEdit(int col, long row);
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

  void RedrawAll();

  // The cell as the sort comparison sees it; false when the cell is missing.
  bool GetSortCell(int col, long row, SortCell* out) const;

  // --- Notifications: derived grids override these. ---
  // May the user drag a column's or row's border? The program's grids say no.
  virtual bool OnCanSizeCol(int col) const;
  virtual bool OnCanSizeRow(long row) const;
  virtual bool OnCanSizeTopHdg() const;
  virtual bool OnCanSizeSideHdg() const;
  virtual bool OnSideHdgSizing(int* width);
  virtual bool OnSideHdgSized(int* width);
  virtual QColor OnGetDefBackColor(GridSection section) const;
  virtual int OnSortEvaluate(const SortCell* cell1, const SortCell* cell2, int flags) const;
  // A left click released on a cell; the kit's own handling (opening a drop
  // list) has run before.
  virtual void OnLClicked(int col, long row);
  // A drop-list selection (message `kNotifyDropListSelect`, `selection` the
  // chosen text); returning false keeps the cell's old text.
  virtual bool OnCellTypeNotify(int cellType, int col, long row, long message,
                                const QString& selection);

 signals:
  // Raised after a drop-list selection changed a cell's text.
  void dropListSelected(int col, long row, const QString& text);

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class MyCugDelegate;

  bool InGrid(int col, long row) const;
  QTableWidgetItem* CellItem(int col, long row, bool create);
  const QTableWidgetItem* CellItem(int col, long row) const;
  void ApplyUserSizing();
  void ApplyDefaultColours();
  void OnCellClicked(int row, int col);
  void ApplyDropListSelection(int col, long row, const QString& text);

  MyCugDelegate* delegate_;
  const char* valueContext_ = nullptr;
};

// ---------------------------------------------------------------------------
// CPictureCtrlT

// Every picture of the program shows this colour as transparent.
inline constexpr QRgb kPictureTransparentColour = 0xFF8C008C;  // RGB(140, 0, 140)

// A copy of `bitmap` as ARGB32 in which exactly the pixels of `key` (alpha of
// the source ignored) have alpha 0; every other pixel keeps its colour.
QImage WithTransparentColour(const QImage& bitmap, QRgb key = kPictureTransparentColour);

// A static control that paints one bitmap at (0, 0) at the bitmap's own size,
// leaving out the transparent colour, over whatever lies behind the control.
class CPictureCtrlT : public QLabel {
  Q_OBJECT
 public:
  // Finds a bitmap by resource number; a null image means "none".
  using BitmapLoader = std::function<QImage(int bitmapId)>;

  explicit CPictureCtrlT(QWidget* parent = nullptr);
  ~CPictureCtrlT() override;

  // Stores the number and repaints the whole control when it changed.
  void SetBitmapId(std::int32_t bitmapId);
  std::int32_t GetBitmapId() const { return m_bitmapId; }

  // Where bitmaps come from: by default the resources ":/bitmaps/<id>.png",
  // then ":/bitmaps/<id>.bmp". Passing an empty loader restores the default.
  static void SetBitmapLoader(BitmapLoader loader);
  static QImage LoadBitmap(int bitmapId);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Pictures may hold texts: a language change draws them again.
  void changeEvent(QEvent* event) override;

 private:
  const QPixmap& Picture() const;

  std::int32_t m_bitmapId = 0;
  mutable QPixmap picture_;
  mutable std::int32_t pictureId_ = 0;
  mutable unsigned pictureLoaderGeneration_ = 0;
};
