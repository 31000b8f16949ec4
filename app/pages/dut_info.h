// The DUT information dialog: the tester name, the DUT name, a main
// description and two notes of the run, edited in a one-column grid.
// "OK" stores the grid into the application state, "Cancel" (also Escape and
// the close box) puts the stored values back into the grid; both only hide
// the dialog, so the grid keeps what was typed in between.
#pragma once

#include <QDialog>
#include <QString>

#include "controls.h"

class QFrame;
class QPushButton;

// The grid of the dialog: a click on a cell of column 0 opens the cell's
// editor; a click on a side heading does nothing more than select.
class DUTCug : public MyCug {
  Q_OBJECT
 public:
  explicit DUTCug(QWidget* parent = nullptr);
  ~DUTCug() override;

  void OnLClicked(int col, long row) override;

  // Ends an open cell editor, keeping (`CommitEdit`) or dropping
  // (`CancelEdit`) what it holds. Nothing happens when no editor is open.
  void CommitEdit();
  void CancelEdit();
};

class CDUTInfo : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kTemplate = 213;
  // Control ids (object names).
  static constexpr int kGridFrame = 1312;
  static constexpr int kGridPlaceholder = 1313;
  static constexpr int kOkButton = 1314;
  static constexpr int kCancelButton = 1315;
  // Rows of the grid's one column.
  enum Row : int { kTesterNameRow = 0, kDutNameRow = 1, kMainDescriptionRow = 2, kNote1Row = 3, kNote2Row = 4 };
  static constexpr int kRowCount = 5;

  // Builds the grid and runs `OnInitDialog`.
  explicit CDUTInfo(QWidget* parent = nullptr);
  ~CDUTInfo() override;

  // Cells (0,0) and (0,1) from `AppState.testerName` and `AppState.dutName`,
  // one blank in cells (0,2) to (0,4); empties the stored main description
  // and notes.
  void OnInitDialog();

  // Cells (0,0) to (0,4) into the tester name, DUT name, main description,
  // note 1 and note 2 of the application state; hides the dialog.
  void OnButtonOK();
  // Those five stored texts back into the cells; repaints; hides the dialog.
  void OnButtonCancel();

  DUTCug* const m_DUTGrid;

 public slots:
  void reject() override;

 private:
  QFrame* frame_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;

 protected:
  // Opens centred on the main window.
  void showEvent(QShowEvent* event) override;
};
