// The arrow pair of a numeric page field. The field is an ordinary line edit
// (its buddy) whose text is the value that the runner and the configuration
// store read; the arrows read that text, step it within the range and write
// it back. Nothing corrects the text while the user types: the page's clamp
// does that when the field loses the focus.
//
// Integer spins (`SetRange32`) write whole numbers; real spins
// (`SetDecimalPlaces`, `SetRangeAndDelta`) write the set number of places.
#pragma once

#include <QLineEdit>
#include <QPointer>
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
  // Trimming drops trailing zeros of the fraction ("50.00" becomes "50");
  // the pages switch it off.
  void SetTrimTrailingZeros(bool trim) { trim_ = trim; }
  bool GetTrimTrailingZeros() const { return trim_; }
  void SetRangeAndDelta(double min, double max, double delta);
  void GetRangeAndDelta(double& min, double& max, double& delta) const;

  // Writes `value`, kept within the range, into the buddy in the spin's format.
  void SetPos(double value);
  // The buddy's text read as a number (its leading number; 0 for none), not
  // clamped.
  double GetPos() const;
  // `value` as the spin writes it.
  QString FormatValue(double value) const;

  // One step up (+1) or down (-1) from the buddy's value kept within the
  // range, stopping at the range's ends. What the arrows and the Up and Down
  // keys in the buddy do.
  void StepBy(int steps);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QLineEdit> buddy_;
  QToolButton* up_;
  QToolButton* down_;
  double min_ = 0.0;
  double max_ = 100.0;
  double delta_ = 1.0;
  int decimals_ = 0;
  bool trim_ = true;
};
