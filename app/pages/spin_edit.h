// The arrow pair of a numeric field, used by the test pages and by the pages'
// pop-up dialogs. The field is an ordinary line edit (its buddy) whose text is
// the value that the runner and the configuration store read; the arrows read
// that text, step it within the range and write it back. Nothing corrects the
// text while the user types: the owner's clamp does that when the field loses
// the focus. Up and Down keys in the buddy step as the arrows do.
//
// Integer spins (`SetRange32`) write whole numbers; real spins
// (`SetDecimalPlaces`, `SetRangeAndDelta`) write the set number of places.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

class QToolButton;

class SpinEdit : public QWidget {
  Q_OBJECT
 public:
  explicit SpinEdit(QWidget* parent = nullptr);

  void SetBuddy(QLineEdit* buddy);
  QLineEdit* GetBuddy() const { return buddy_; }

  // Integer spin: range `low` .. `high`, step 1, no decimal places.
  void SetRange32(int low, int high);
  void GetRange32(int& low, int& high) const;

  // Real spin.
  void SetDecimalPlaces(int places);
  int GetDecimalPlaces() const { return decimals_; }
  // Trimming drops trailing zeros of the fraction ("50.00" becomes "50").
  // Off unless asked for: a field normally keeps its places.
  void SetTrimTrailingZeros(bool trim) { trim_ = trim; }
  bool GetTrimTrailingZeros() const { return trim_; }
  // A step of 0 or less steps by 1.
  void SetRangeAndDelta(double min, double max, double delta);
  void GetRangeAndDelta(double& min, double& max, double& delta) const;

  // What an arrow does to a blank buddy. Off: the blank reads as 0 like any
  // text without a number, is lifted into the range and stepped from there.
  // On: the arrow writes the minimum and takes no step.
  void SetBlankStartsAtMinimum(bool on) { blankStartsAtMinimum_ = on; }
  bool GetBlankStartsAtMinimum() const { return blankStartsAtMinimum_; }

  // Writes `value`, kept within the range, into the buddy in the spin's
  // format. An owner that must show a value outside the range (a committed
  // value restored as it was) writes `FormatValue` into the buddy itself.
  void SetPos(double value);
  // The buddy's text read as a number (its leading number; 0 for none), not
  // clamped; the minimum when there is no buddy.
  double GetPos() const;
  // `value` as the spin writes it: a half rounded away from zero, never "-0".
  QString FormatValue(double value) const;

  // One step up (+1) or down (-1) from the buddy's value kept within the
  // range, stopping at the range's ends. What the arrows and the Up and Down
  // keys in the buddy do; nothing while the spin is disabled.
  void StepBy(int steps);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QLineEdit> buddy_;
  // The buddy as the event filter compares it. The filter also sees events
  // of an edit that is being destroyed, when reading `buddy_` would cast an
  // object that is no longer a QLineEdit; this plain pointer is only compared.
  QObject* buddyObject_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
  double min_ = 0.0;
  double max_ = 100.0;
  double delta_ = 1.0;
  int decimals_ = 0;
  bool trim_ = false;
  bool blankStartsAtMinimum_ = false;
};
