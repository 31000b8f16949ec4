// The "Custom Frame Size" pop-up of the Forwarding, Broadcast Forwarding,
// Broadcast Latency, Forward Pressure and Congestion Control pages: an ordered
// list of at most 20 frame sizes (60 to 2036 bytes) that replaces the page's
// start/stop/step sweep while the page's "Custom" box is checked.
//
// One implementation, five classes: each class has its own template and
// control ids and its own committed list (`s_savedSizes`, `s_savedCount`),
// which is what Cancel and the close box return to and what the
// configuration store reads and writes. The working list is the list box.
//
// Also here: the small kit of number readers and writers that the pages'
// pop-up dialogs share besides those of number_text.h. Their arrow pairs are `SpinEdit`s (spin_edit.h).
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class SpinEdit;

namespace dlgkit {

bool IsDigitChar(QChar c);

// The integer at the start of `text` (blanks, optional sign, digits); 0 when
// there is none, saturated at the 32-bit limits.
std::int32_t LeadingInt(const QString& text);

// `value` rounded to a whole number, a half away from zero, in plain decimal
// without a fraction ("%0.0f").
QString FormatWhole(double value);

// Dialog units of the templates in pixels for the program's font (Arial 12 px).
int DialogUnitsX(int units);
int DialogUnitsY(int units);

}  // namespace dlgkit

inline constexpr int kMaxCustomSizes = 20;
inline constexpr int kMinCustomSize = 60;
inline constexpr int kMaxCustomSize = 2036;
inline constexpr int kDefaultCustomSizeCount = 7;

// The seven sizes of a new list and of "Default", in list order.
extern const std::array<const char16_t*, kDefaultCustomSizeCount> g_defaultCustomSizes;

// The size edit's correction on losing the focus: empty stays empty; any
// other text is read as an integer (leading digits) and written back within
// 60..2036 in plain decimal.
QString ClampCustomSizeText(const QString& text);

// What differs between the five classes: the template and the ids of the
// four group boxes and of the edit's label.
struct CustomSizeLayout {
  int templateId;
  int frameSizesGroupId;
  int sortGroupId;
  int moveGroupId;
  int addRemoveGroupId;
  int sizeLabelId;
};

// The layout of the dialog built from template `templateId` (165, 166, 167,
// 168, 208); nullptr for any other number.
const CustomSizeLayout* FindCustomSizeLayout(int templateId);

class CustomSizeDialog : public QDialog {
  Q_OBJECT
 public:
  // Ids shared by the five templates.
  static constexpr int kSizeList = 1055;
  static constexpr int kAscending = 1023;
  static constexpr int kDescending = 1034;
  static constexpr int kUp = 1064;
  static constexpr int kDown = 1065;
  static constexpr int kFirst = 1066;
  static constexpr int kLast = 1067;
  static constexpr int kSizeEdit = 1013;
  static constexpr int kSizeSpin = 1012;
  static constexpr int kAdd = 1068;
  static constexpr int kRemove = 1069;
  static constexpr int kOk = 1070;
  static constexpr int kCancel = 1072;
  static constexpr int kDefault = 1071;
  // Size of the templates in dialog units.
  static constexpr int kTemplateWidthDu = 145;
  static constexpr int kTemplateHeightDu = 169;

  const CustomSizeLayout& Layout() const { return layout_; }

  // Centres the dialog over the main window, disables that window and shows
  // the dialog; every way of leaving enables it again. `mainWindow` null:
  // the window that holds the dialog's parent.
  void Open(QWidget* mainWindow = nullptr);

  // --- Readers and the configuration store ---

  // The working list as its texts, in list order (what a run uses and what a
  // save writes).
  QStringList Sizes() const;
  // The same as numbers.
  std::vector<int> SizeValues() const;
  // The committed list: the first `s_savedCount` texts of `s_savedSizes`.
  QStringList CommittedSizes() const;

  // A configuration load: the working list and the committed list both become
  // `sizes`. At most 20 sizes are taken and each is corrected like the size
  // edit (empty texts are dropped), so a file can never overflow the list or
  // put a size outside 60..2036 in it. The first entry is selected. Returns
  // how many of the given sizes were not taken.
  int LoadSizes(const QStringList& sizes);

  QListWidget* SizeList() const { return list_; }
  QLineEdit* SizeEdit() const { return edit_; }
  SpinEdit* SizeSpin() const { return spin_; }

 public slots:
  void OnSelchangeList();
  void OnClickedAscending();
  void OnClickedDescending();
  void OnClickedUp();
  void OnClickedDown();
  void OnClickedFirst();
  void OnClickedLast();
  void OnClickedAdd();
  void OnClickedRemove();
  void OnClickedDefault();
  void OnChangeEditSize();
  void OnKillfocusEditSize();
  void OnClickedOk();
  void OnClickedCancel();
  void OnClose();

 protected:
  // `savedSizes` and `savedCount` are the committed list of the class.
  CustomSizeDialog(const CustomSizeLayout& layout, std::array<QString, kMaxCustomSizes>& savedSizes,
                   std::int32_t& savedCount, QWidget* parent);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void BuildControls();
  void OnInitDialog();
  void SortList(bool ascending);
  void MoveSelected(int to);
  void FillFromCommitted();
  void FillList(const QStringList& texts);
  void EnableButtons(std::initializer_list<QPushButton*> buttons, bool enable);
  void EndDialog();

  const CustomSizeLayout& layout_;
  std::array<QString, kMaxCustomSizes>& savedSizes_;
  std::int32_t& savedCount_;
  QPointer<QWidget> mainWindow_;

  QGroupBox* frameSizesGroup_ = nullptr;
  QGroupBox* sortGroup_ = nullptr;
  QGroupBox* moveGroup_ = nullptr;
  QGroupBox* addRemoveGroup_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QListWidget* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
  SpinEdit* spin_ = nullptr;
  QPushButton* ascending_ = nullptr;
  QPushButton* descending_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QPushButton* first_ = nullptr;
  QPushButton* last_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* default_ = nullptr;
};

// One class per owning page, each with its own committed list, which is
// process-wide (one per class, not per object).
template <int TemplateId>
class CustomSizeDialogFor : public CustomSizeDialog {
 public:
  static constexpr int kTemplate = TemplateId;
  static inline std::array<QString, kMaxCustomSizes> s_savedSizes{
      QString::fromUtf16(u"64"),  QString::fromUtf16(u"128"),  QString::fromUtf16(u"256"),
      QString::fromUtf16(u"512"), QString::fromUtf16(u"1024"), QString::fromUtf16(u"1280"),
      QString::fromUtf16(u"1518")};
  static inline std::int32_t s_savedCount = kDefaultCustomSizeCount;

  explicit CustomSizeDialogFor(QWidget* parent = nullptr)
      : CustomSizeDialog(*FindCustomSizeLayout(TemplateId), s_savedSizes, s_savedCount, parent) {}
};

// Forwarding page.
class CCustomSize2 final : public CustomSizeDialogFor<165> {
 public:
  using CustomSizeDialogFor::CustomSizeDialogFor;
};
// Broadcast Forwarding page.
class CCustomSize5 final : public CustomSizeDialogFor<166> {
 public:
  using CustomSizeDialogFor::CustomSizeDialogFor;
};
// Broadcast Latency page.
class CCustomSize6 final : public CustomSizeDialogFor<167> {
 public:
  using CustomSizeDialogFor::CustomSizeDialogFor;
};
// Forward Pressure page.
class CCustomSize7 final : public CustomSizeDialogFor<168> {
 public:
  using CustomSizeDialogFor::CustomSizeDialogFor;
};
// Congestion Control page.
class CCustomSize8 final : public CustomSizeDialogFor<208> {
 public:
  using CustomSizeDialogFor::CustomSizeDialogFor;
};
