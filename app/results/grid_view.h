// A table view of a `GridModel`: texts, joined cells, colours, alignment,
// column widths, row heights and hidden rows. The model may change on any
// thread; the view hears of it through the model's change listener and
// redraws from a snapshot on its own (the GUI) thread.
#pragma once

#include "grid_model.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <atomic>
#include <cstdint>

class GridTableModel;

// How a cell's text is shown: the model's text and its column in, the
// text on screen out (the result pages translate their own texts so).
using GridShownText = QString (*)(const QString& text, int column);

class GridView : public QTableView {
  Q_OBJECT
 public:
  explicit GridView(GridModel& model, QWidget* parent = nullptr);
  ~GridView() override;

  GridModel& Model() const { return model_; }
  // The version of the model that the view shows.
  std::uint64_t ShownVersion() const;
  // The shown snapshot (what the view draws).
  const GridSnapshot& Shown() const;
  // Widen the last column so that the columns fill the view.
  void SetFillLastColumn(bool fill);
  // Shows each cell's text through `shown` (null: as the model holds it);
  // the texts are shown anew when the language changes.
  void SetShownText(GridShownText shown);
  // Widens the first column on screen (the model keeps its width) as far as
  // its widest label needs, so that no label of it is cut; lines of one
  // repeated sign, which only fill their row, do not count.
  void SetFitFirstColumn(bool fit);

  // Takes a fresh snapshot of the model and shows it; GUI thread only.
  void Refresh();
  // The tool tip at `point` of the viewport: the whole text of a cell whose
  // column cuts it, else empty.
  QString ToolTipAt(const QPoint& point) const;
  // Brings a cell into sight; sideways only a cell that is wholly out of it.
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Brings spans, sizes and colours from `previous` (what the view shows;
  // no rows: nothing) to the shown snapshot.
  void ApplyLayout(const GridSnapshot& previous);
  void ApplySpans(const GridSnapshot& previous);
  void AddSpan(const GridSpan& span);
  // Sets the first column's width from the shown labels; `previous` is what
  // the view showed before (null: measure every row).
  void FitFirstColumn(const GridSnapshot* previous);

  GridModel& model_;
  GridTableModel* table_;
  int listenerId_ = 0;
  std::atomic<bool> refreshPending_{false};
  bool fillLastColumn_ = false;
  bool fitFirstColumn_ = false;
  int fittedFirstColumn_ = 0;
  // Whether a cell of the second column holds text; while none does, that
  // column is only the gap between the labels and the values.
  bool secondColumnHoldsText_ = false;
};

// The item model behind a `GridView`: one snapshot, read only.
class GridTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit GridTableModel(QObject* parent = nullptr);

  // Shows `snapshot`; returns the one shown before. Rows added at the end
  // are inserted and only the rows whose cells changed are redrawn; any
  // other change of shape resets the model.
  GridSnapshot Replace(GridSnapshot snapshot);
  const GridSnapshot& Snapshot() const { return snapshot_; }
  void SetShownText(GridShownText shown) { shown_ = shown; }
  // A cell's text as the view shows it.
  QString ShownText(int column, int row) const;
  // Every cell to be drawn again (the shown texts changed).
  void ShowTextsAnew();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  GridSnapshot snapshot_;
  GridShownText shown_ = nullptr;
};

// Whether `next` keeps the rows and columns of `shown` (rows may be added
// at the end), so that a view can go from one to the other by the changes.
bool KeepsShownRows(const GridSnapshot& shown, const GridSnapshot& next);

// The grid kit's alignment code (1 left, 2 right, 4 centre, 8 top, 16
// bottom, 32 vertical centre) as Qt alignment flags.
Qt::Alignment GridAlignmentFlags(int code);
