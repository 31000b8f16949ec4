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

  // Takes a fresh snapshot of the model and shows it; GUI thread only.
  void Refresh();
  // The tool tip at `point` of the viewport: the whole text of a cell whose
  // column cuts it, else empty.
  QString ToolTipAt(const QPoint& point) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // Brings spans, sizes and colours from `previous` (what the view shows;
  // no rows: nothing) to the shown snapshot.
  void ApplyLayout(const GridSnapshot& previous);
  void ApplySpans(const GridSnapshot& previous);
  void AddSpan(const GridSpan& span);

  GridModel& model_;
  GridTableModel* table_;
  int listenerId_ = 0;
  std::atomic<bool> refreshPending_{false};
  bool fillLastColumn_ = false;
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

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  GridSnapshot snapshot_;
};

// Whether `next` keeps the rows and columns of `shown` (rows may be added
// at the end), so that a view can go from one to the other by the changes.
bool KeepsShownRows(const GridSnapshot& shown, const GridSnapshot& next);

// The grid kit's alignment code (1 left, 2 right, 4 centre, 8 top, 16
// bottom, 32 vertical centre) as Qt alignment flags.
Qt::Alignment GridAlignmentFlags(int code);
