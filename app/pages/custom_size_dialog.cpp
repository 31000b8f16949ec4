/*
 * Edits an ordered list of frame sizes in a window that blocks its owner without an event loop of
 * its own. The list widget is the working copy; the saved array and count are the committed one.
 * OK copies the list into them, Cancel and the close box refill the list from them, and loading
 * sizes writes both. Refills and moves run with the list's signals blocked, so the code around
 * them must set the selection and the button states itself. Size text passes through one clamp
 * before it enters the list from outside or from the edit.
 */
#include "custom_size_dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "controls.h"
#include "edit_keys.h"
#include "text_fitting.h"
#include "message_box.h"
#include "spin_edit.h"

namespace dlgkit {

namespace {

// The six characters C's isspace() takes in the "C" locale. QChar::isSpace() would also skip
// Unicode blanks such as the no-break space.
bool IsBlank(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
         c == QLatin1Char('\r') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

}  // namespace

// ASCII digits only. QChar::isDigit() accepts digits of other scripts, for which the subtraction
// of '0' in LeadingInt would give a wrong value.
bool IsDigitChar(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Parses as far as the text is a number and ignores the rest: " 12ab" gives 12, "-7" gives -7, and
// "", "-" or "abc" give 0. It reports no error, so 0 can also mean that there was no number.
std::int32_t LeadingInt(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
    negative = text[i++] == QLatin1Char('-');
  std::int64_t value = 0;
  // One above the int32 maximum, so that the magnitude of the int32 minimum, 2147483648, is still
  // representable before the sign is applied.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  while (i < n && IsDigitChar(text[i])) {
    // Capping at every digit keeps value * 10 far below the int64 limit however long the text is.
    // "99999999999" stays at 2147483648, and the final clamp makes that 2147483647, or -2147483648
    // with a minus sign.
    value = std::min(kLimit, value * 10 + (text[i].unicode() - u'0'));
    ++i;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Rounding first sends halves away from zero, so 2.5 gives "3"; formatting with no decimals alone
// could round it to the even "2".
QString FormatWhole(double value) { return QString::number(std::round(value), 'f', 0); }

// Scales 1.75 pixels per unit across and 1.6 down, halves rounded away from zero: 10 units are
// 17.5, so 18 pixels wide, and 16 pixels high.
int DialogUnitsX(int units) { return static_cast<int>(std::lround(units * 1.75)); }
int DialogUnitsY(int units) { return static_cast<int>(std::lround(units * 1.6)); }

}  // namespace dlgkit

// ---------------------------------------------------------------------------

const std::array<const char16_t*, kDefaultCustomSizeCount> g_defaultCustomSizes = {
    u"64", u"128", u"256", u"512", u"1024", u"1280", u"1518"};

// Empty text stays empty, which callers take as "no size". Text without a leading number counts as
// 0 and is held to the range like any other value. The result is rewritten from the number, so
// leading zeros and trailing characters are dropped.
QString ClampCustomSizeText(const QString& text) {
  if (text.isEmpty()) return text;
  const std::int32_t value = dlgkit::LeadingInt(text);
  if (value > kMaxCustomSize) return QString::number(kMaxCustomSize);
  if (value < kMinCustomSize) return QString::number(kMinCustomSize);
  return QString::number(value);
}

namespace {

// The rows differ in the template, group and label ids only; the list, edit, spin and push buttons
// have the same ids in every variant.
constexpr CustomSizeLayout kCustomSizeLayouts[] = {
    {165, 1287, 1288, 1289, 1290, 1291},  // Forwarding
    {166, 1292, 1296, 1300, 1304, 1308},  // Broadcast Forwarding
    {167, 1293, 1297, 1301, 1305, 1309},  // Broadcast Latency
    {168, 1294, 1298, 1302, 1306, 1310},  // Forward Pressure
    {208, 1295, 1299, 1303, 1307, 1311},  // Congestion Control
};

QStringList DefaultSizes() {
  QStringList sizes;
  for (const char16_t* size : g_defaultCustomSizes) sizes << QString::fromUtf16(size);
  return sizes;
}

// Pixel rectangles of the controls inside the 254 x 270 client area.
struct Rects {
  QRect frameSizesGroup{4, 4, 84, 226};
  QRect list{11, 23, 70, 200};
  QRect sortGroup{92, 4, 158, 52};
  QRect ascending{98, 23, 73, 25};
  QRect descending{172, 23, 73, 25};
  QRect moveGroup{92, 60, 158, 82};
  QRect up{98, 79, 73, 25};
  QRect down{172, 79, 73, 25};
  QRect first{98, 109, 73, 25};
  QRect last{172, 109, 73, 25};
  QRect addRemoveGroup{92, 146, 158, 84};
  QRect sizeLabel{98, 163, 76, 30};
  // The spin begins at x = 226, exactly where the edit ends (176 + 50), so the two look like one
  // control. Move or resize them together.
  QRect edit{176, 166, 50, 24};
  QRect spin{226, 166, 16, 24};
  QRect add{98, 198, 73, 25};
  QRect remove{172, 198, 73, 25};
  QRect ok{4, 238, 78, 26};
  QRect cancel{88, 238, 78, 26};
  QRect defaults{172, 238, 78, 26};
};

}  // namespace

// The result points into a static table, so it stays valid and must not be freed. It is null for a
// template id without a row.
const CustomSizeLayout* FindCustomSizeLayout(int templateId) {
  for (const CustomSizeLayout& layout : kCustomSizeLayouts)
    if (layout.templateId == templateId) return &layout;
  return nullptr;
}

CustomSizeDialog::CustomSizeDialog(const CustomSizeLayout& layout,
                                   std::array<QString, kMaxCustomSizes>& savedSizes, std::int32_t& savedCount,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      layout_(layout),
      savedSizes_(savedSizes),
      savedCount_(savedCount) {
  setObjectName(QString::number(layout_.templateId));
  // The controls must exist and be connected before OnInitDialog, which fills the list and relies
  // on the selection signal to set the move buttons.
  BuildControls();
  OnInitDialog();
  hide();
}

void CustomSizeDialog::BuildControls() {
  setWindowTitle(QStringLiteral("Custom Frame Size"));
  setFixedSize(dlgkit::DialogUnitsX(kTemplateWidthDu), dlgkit::DialogUnitsY(kTemplateHeightDu));
  const Rects r;

  auto group = [this](int id, const QString& title, const QRect& rect) {
    auto* box = WithId(new QGroupBox(title, this), id);
    box->setGeometry(rect);
    return box;
  };
  frameSizesGroup_ = group(layout_.frameSizesGroupId, QStringLiteral("Frame Sizes"), r.frameSizesGroup);
  sortGroup_ = group(layout_.sortGroupId, QStringLiteral("Sort"), r.sortGroup);
  moveGroup_ = group(layout_.moveGroupId, QStringLiteral("Move"), r.moveGroup);
  addRemoveGroup_ = group(layout_.addRemoveGroupId, QStringLiteral("Add / Remove"), r.addRemoveGroup);

  auto button = [this](int id, const QString& text, const QRect& rect) {
    auto* b = WithId(new QPushButton(text, this), id);
    b->setGeometry(rect);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one.
    b->setAutoDefault(false);
    return b;
  };
  list_ = WithId(new QListWidget(this), kSizeList);
  list_->setGeometry(r.list);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The order of the entries belongs to the user; a self-sorting list would undo each move.
  list_->setSortingEnabled(false);
  ascending_ = button(kAscending, QStringLiteral("Ascending"), r.ascending);
  descending_ = button(kDescending, QStringLiteral("Descending"), r.descending);
  up_ = button(kUp, QStringLiteral("Up"), r.up);
  down_ = button(kDown, QStringLiteral("Down"), r.down);
  first_ = button(kFirst, QStringLiteral("First"), r.first);
  last_ = button(kLast, QStringLiteral("Last"), r.last);
  sizeLabel_ = WithId(new QLabel(QStringLiteral("Frame Size\n( 60 ~ 2036 )"), this), layout_.sizeLabelId);
  sizeLabel_->setGeometry(r.sizeLabel);
  sizeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  edit_ = WithId(new QLineEdit(this), kSizeEdit);
  edit_->setGeometry(r.edit);
  spin_ = WithId(new SpinEdit(this), kSizeSpin);
  spin_->setGeometry(r.spin);
  add_ = button(kAdd, QStringLiteral("Add"), r.add);
  remove_ = button(kRemove, QStringLiteral("Remove"), r.remove);
  ok_ = button(kOk, QStringLiteral("OK"), r.ok);
  cancel_ = button(kCancel, QStringLiteral("Cancel"), r.cancel);
  default_ = button(kDefault, QStringLiteral("Default"), r.defaults);

  // The group boxes are drawn behind the controls they frame.
  for (QGroupBox* box : {frameSizesGroup_, sortGroup_, moveGroup_, addRemoveGroup_}) box->lower();

  // The row sent with the signal is dropped, because the handler reads the current row from the
  // list and can therefore also be called directly.
  connect(list_, &QListWidget::currentRowChanged, this, [this] { OnSelchangeList(); });
  connect(ascending_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedAscending);
  connect(descending_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedDescending);
  connect(up_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedUp);
  connect(down_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedDown);
  connect(first_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedFirst);
  connect(last_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedLast);
  connect(add_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedAdd);
  connect(remove_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedRemove);
  connect(default_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedDefault);
  connect(ok_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedOk);
  connect(cancel_, &QPushButton::clicked, this, &CustomSizeDialog::OnClickedCancel);
  connect(edit_, &QLineEdit::textChanged, this, &CustomSizeDialog::OnChangeEditSize);

  // Every key of the dialog passes the dialog's filter first.
  installEventFilter(this);
  // This has to come after the last control is created: the search covers the children that exist
  // now, and one added later would bypass the key rules.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void CustomSizeDialog::OnInitDialog() {
  spin_->SetBuddy(edit_);
  spin_->SetRange32(kMinCustomSize, kMaxCustomSize);
  // A blank size has no number to step from: an arrow offers the smallest.
  spin_->SetBlankStartsAtMinimum(true);
  const QStringList defaults = DefaultSizes();
  FillList(defaults);
  // Only the array slots are filled here; savedCount_ keeps the value it came with.
  for (int i = 0; i < kDefaultCustomSizeCount; ++i) savedSizes_[static_cast<std::size_t>(i)] = defaults[i];
  list_->setCurrentRow(0);
  // The edit is already empty, and clearing an empty edit emits no textChanged, so Add has to be
  // switched off by hand.
  EnableButtons({up_, first_, add_}, false);
  edit_->clear();
}

// Returns as soon as the window is shown. Disabling the owner gives the modal effect, and
// EndDialog must undo it on every way out. The list is not refilled here, so it shows what the
// last close or load left.
void CustomSizeDialog::Open(QWidget* mainWindow) {
  if (mainWindow == nullptr && parentWidget() != nullptr) mainWindow = parentWidget()->window();
  mainWindow_ = mainWindow;
  const bool onOwner = mainWindow_ && mainWindow_ != this;
  if (onOwner) mainWindow_->setEnabled(false);
  // The dialog is a window of its own: it stays usable while its owner is off.
  setEnabled(true);
  PlaceCentred(this, onOwner ? mainWindow_.data() : nullptr);
  // The texts are those of the language chosen last.
  FitChildTexts(this, QFontInfo(font()).pixelSize());
  show();
  raise();
  activateWindow();
}

QStringList CustomSizeDialog::Sizes() const {
  QStringList sizes;
  for (int i = 0; i < list_->count(); ++i) sizes << list_->item(i)->text();
  return sizes;
}

std::vector<int> CustomSizeDialog::SizeValues() const {
  std::vector<int> values;
  for (int i = 0; i < list_->count(); ++i) values.push_back(dlgkit::LeadingInt(list_->item(i)->text()));
  return values;
}

QStringList CustomSizeDialog::CommittedSizes() const {
  QStringList sizes;
  // The count is kept by the caller, so it is forced into the array's bounds: -1 yields an empty
  // list, and a count above the capacity yields a full one.
  const int count = std::clamp<std::int32_t>(savedCount_, 0, kMaxCustomSizes);
  for (int i = 0; i < count; ++i) sizes << savedSizes_[static_cast<std::size_t>(i)];
  return sizes;
}

// Replaces the list and commits it at once, without OK. Blank entries are skipped, and reading
// stops at the capacity. The return value is the number of entries not taken: " 128 ", "" and
// "abc" give two entries, "128" and the minimum size, and return 1.
int CustomSizeDialog::LoadSizes(const QStringList& sizes) {
  QStringList taken;
  for (const QString& size : sizes) {
    if (taken.size() == kMaxCustomSizes) break;
    const QString text = ClampCustomSizeText(size.trimmed());
    if (!text.isEmpty()) taken << text;
  }
  FillList(taken);
  for (int i = 0; i < taken.size(); ++i) savedSizes_[static_cast<std::size_t>(i)] = taken[i];
  savedCount_ = static_cast<std::int32_t>(taken.size());
  // The dialog looks as after "Default": the first entry selected.
  if (!taken.isEmpty()) {
    list_->setCurrentRow(0);
    EnableButtons({ascending_, descending_, down_, last_, remove_}, true);
    EnableButtons({up_, first_}, false);
  } else {
    EnableButtons({ascending_, descending_, up_, first_, down_, last_, remove_}, false);
  }
  return static_cast<int>(sizes.size() - taken.size());
}

// --- Handlers ---------------------------------------------------------------

void CustomSizeDialog::OnSelchangeList() {
  const int row = list_->currentRow();
  // No row is current in an empty list or just after a refill; the buttons then keep the state the
  // caller gave them.
  if (row < 0) return;
  const bool isFirst = row == 0;
  const bool isLast = row == list_->count() - 1;
  EnableButtons({up_, first_}, !isFirst);
  EnableButtons({down_, last_}, !isLast);
}

void CustomSizeDialog::SortList(bool ascending) {
  // Sorting numbers rather than text puts 64 before 1024; as strings, "1024" would come first.
  std::vector<int> values = SizeValues();
  if (ascending)
    std::stable_sort(values.begin(), values.end());
  else
    std::stable_sort(values.begin(), values.end(), std::greater<>());
  QStringList texts;
  for (int value : values) texts << QString::number(value);
  FillList(texts);
  // The refill left row -1, so in a list with entries this is a real change: the signal runs
  // OnSelchangeList, which sets Down and Last by the count.
  list_->setCurrentRow(0);
  EnableButtons({up_, first_}, false);
}

void CustomSizeDialog::OnClickedAscending() { SortList(true); }
void CustomSizeDialog::OnClickedDescending() { SortList(false); }

void CustomSizeDialog::MoveSelected(int to) {
  const int from = list_->currentRow();
  if (from < 0 || to < 0 || to >= list_->count() || from == to) return;
  // Taking the item out changes the current row for a moment. With signals blocked OnSelchangeList
  // doesn't run, so each caller updates the buttons after the move.
  const QSignalBlocker block(list_);
  QListWidgetItem* item = list_->takeItem(from);
  // takeItem handed over the item and this gives it back to the list. "to" is the final position,
  // since the list is one shorter in between: moving row 0 of A, B, C to 2 leaves B, C, then B, C,
  // A.
  list_->insertItem(to, item);
  list_->setCurrentRow(to);
}

void CustomSizeDialog::OnClickedUp() {
  const int row = list_->currentRow();
  if (row <= 0) return;
  MoveSelected(row - 1);
  // "row" is still the old position, so row - 1 is where the entry is now. Having moved up, it has
  // an entry below it, and Down and Last can go on unconditionally.
  if (row - 1 == 0) EnableButtons({up_, first_}, false);
  EnableButtons({down_, last_}, true);
}

void CustomSizeDialog::OnClickedDown() {
  const int row = list_->currentRow();
  // Down can be enabled with a single entry, for instance after adding to an empty list, so this
  // check is what makes such a click do nothing.
  if (row < 0 || row >= list_->count() - 1) return;
  MoveSelected(row + 1);
  if (row + 1 == list_->count() - 1) EnableButtons({down_, last_}, false);
  EnableButtons({up_, first_}, true);
}

void CustomSizeDialog::OnClickedFirst() {
  const int row = list_->currentRow();
  if (row <= 0) return;
  MoveSelected(0);
  EnableButtons({down_, last_}, true);
  EnableButtons({up_, first_}, false);
}

void CustomSizeDialog::OnClickedLast() {
  const int row = list_->currentRow();
  if (row < 0 || row >= list_->count() - 1) return;
  MoveSelected(list_->count() - 1);
  EnableButtons({up_, first_}, true);
  EnableButtons({down_, last_}, false);
}

void CustomSizeDialog::OnClickedAdd() {
  // A click normally takes the focus from the edit first, which corrects the
  // size; correct it here too for a click that moved no focus.
  OnKillfocusEditSize();
  const QString text = edit_->text();
  // A full list keeps the typed size in the edit, so it isn't lost with the message. Otherwise the
  // size goes to the end, duplicates included, and clearing the edit switches Add off through
  // textChanged.
  if (list_->count() >= kMaxCustomSizes) {
    ShowStringMessage(this, 3251);
  } else if (!text.isEmpty()) {
    list_->addItem(text);
    edit_->clear();
  }
  if (list_->count() > 0) {
    list_->setCurrentRow(0);
    // Needed even though OnSelchangeList exists: if row 0 was already current, selecting it again
    // emits nothing, and Down would stay off when a second entry joins a single one.
    EnableButtons({ascending_, descending_, down_, last_, remove_}, true);
    EnableButtons({up_, first_}, false);
  }
}

void CustomSizeDialog::OnClickedRemove() {
  const int row = list_->currentRow();
  if (row < 0) return;
  {
    const QSignalBlocker block(list_);
    // takeItem gives up the list's ownership, so the item must be deleted here.
    delete list_->takeItem(row);
  }
  if (list_->count() == 0) {
    EnableButtons({ascending_, descending_, up_, first_, down_, last_, remove_}, false);
    return;
  }
  // The entry that took the removed one's place, or the new last entry.
  list_->setCurrentRow(std::min(row, list_->count() - 1));
  // Called directly because the row may already be current after the removal, in which case no
  // signal comes, yet the number of entries has changed.
  OnSelchangeList();
}

void CustomSizeDialog::OnClickedDefault() {
  // Changes the working list only; the saved sizes stay as they are until OK, so Cancel can still
  // bring them back.
  FillList(DefaultSizes());
  list_->setCurrentRow(0);
  edit_->clear();
  EnableButtons({ascending_, descending_, down_, last_, remove_}, true);
  EnableButtons({up_, first_}, false);
}

void CustomSizeDialog::OnChangeEditSize() { add_->setEnabled(!edit_->text().isEmpty()); }

void CustomSizeDialog::OnKillfocusEditSize() {
  const QString text = edit_->text();
  const QString corrected = ClampCustomSizeText(text);
  // Setting the text only when it differs avoids a needless textChanged and leaves the cursor
  // where it was.
  if (corrected != text) edit_->setText(corrected);
}

void CustomSizeDialog::OnClickedOk() {
  // An empty list is never committed: the dialog stays open and the saved sizes remain untouched.
  if (list_->count() == 0) {
    ShowStringMessage(this, 3253);
    edit_->clear();
    return;
  }
  const int count = std::min(list_->count(), kMaxCustomSizes);
  // Slots beyond the count keep their old text, so readers must go by savedCount_ and not by the
  // array's contents.
  savedCount_ = count;
  for (int i = 0; i < count; ++i) savedSizes_[static_cast<std::size_t>(i)] = list_->item(i)->text();
  EndDialog();
  edit_->clear();
}

void CustomSizeDialog::OnClickedCancel() {
  FillFromCommitted();
  edit_->clear();
  EndDialog();
}

void CustomSizeDialog::OnClose() {
  FillFromCommitted();
  if (list_->count() > 0) {
    list_->setCurrentRow(0);
    // Remove goes off when the last entry is deleted, and the selection signal handles the move
    // buttons only, so it is turned on here for the restored entries.
    remove_->setEnabled(true);
  }
  edit_->clear();
  EndDialog();
}

// --- Helpers ----------------------------------------------------------------

void CustomSizeDialog::FillFromCommitted() { FillList(CommittedSizes()); }

void CustomSizeDialog::FillList(const QStringList& texts) {
  // A refill leaves nothing selected; callers select what they need.
  const QSignalBlocker block(list_);
  list_->clear();
  list_->addItems(texts);
  list_->setCurrentRow(-1);
}

void CustomSizeDialog::EnableButtons(std::initializer_list<QPushButton*> buttons, bool enable) {
  for (QPushButton* b : buttons) b->setEnabled(enable);
}

void CustomSizeDialog::EndDialog() {
  // The owner is enabled before the dialog hides, so that it can take the activation back; a
  // disabled window could not, and another program's window might come forward.
  if (mainWindow_ && mainWindow_ != this) mainWindow_->setEnabled(true);
  hide();
}

// --- Keyboard and window ----------------------------------------------------

bool CustomSizeDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The dialog never closes or presses a button by Enter or Escape.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape)
      return true;
    if (watched == edit_) {
      // Only digits reach the size edit; the editing keys work as anywhere.
      return FilterFieldKey(edit_, key, [](QChar c) { return dlgkit::IsDigitChar(c); });
    }
  } else if (event->type() == QEvent::ContextMenu && watched == edit_) {
    ShowFieldContextMenu(edit_, static_cast<QContextMenuEvent*>(event), [](QChar c) { return dlgkit::IsDigitChar(c); });
    return true;
  } else if (event->type() == QEvent::FocusOut && watched == edit_) {
    // Opening the context menu also takes the focus. Correcting then would rewrite a half-typed
    // size under the menu. The event still goes on to the edit, which needs it for its own focus
    // handling.
    if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) OnKillfocusEditSize();
  } else if (event->type() == QEvent::InputMethod && watched == edit_) {
    // Composed text bypasses key events; hold it to the same rule.
    auto* im = static_cast<QInputMethodEvent*>(event);
    const QString text = im->commitString();
    // A commit with one non-digit, such as "12a", is dropped whole. An empty commit string passes,
    // so composition updates still reach the edit.
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return dlgkit::IsDigitChar(c); })) return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CustomSizeDialog::keyPressEvent(QKeyEvent* event) {
  // QDialog's own handler would click a default button on Enter and call reject() on Escape;
  // accepting the event here also stops it from travelling to a parent.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CustomSizeDialog::closeEvent(QCloseEvent* event) {
  // A close request on a hidden dialog must not refill the list or enable the owner again.
  // QDialog::closeEvent isn't called, since it closes through reject(), which is empty here.
  if (isVisible()) OnClose();
  event->accept();
}

// Nothing ends the dialog but its buttons and its close box.
void CustomSizeDialog::reject() {}
