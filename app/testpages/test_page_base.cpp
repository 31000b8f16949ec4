/*
 * Builds the controls of a test parameter page, finds them again by id, and runs the page's
 * validation, key filtering, text fitting and port pair editing. The decimal id in a control's
 * objectName ties the parts together: lookups search for it, and the event filter turns it back
 * into the key of the kill-focus and key filter maps. Leaving a field and validating the page run
 * the same handlers, which read an edit's text, clamp it and write it back. The pair steps copy
 * the list widgets into a `PairListContents`, let the pair model change it, and write it back. An
 * edit must exist before the spin that uses it, and `UsePairLists` must come before the pair list
 * helpers.
 */
#include "test_page_base.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

#include <algorithm>
#include <climits>

#include "controls.h"
#include "edit_keys.h"
#include "custom_size_dialog.h"
#include "learning_setup_dialog.h"
#include "page_clamps.h"
#include "string_table.h"
#include "text_fitting.h"
#include "pair_building.h"
#include "records.h"
#include "spin_edit.h"

// ---------------------------------------------------------------------------
// The orders

const TestPageInfo* FindTestPageByTemplate(int templateId) {
  // The result points into the constant table, so it stays valid for the whole run and nobody owns
  // it.
  for (const TestPageInfo& info : kTestPages)
    if (info.templateId == templateId) return &info;
  return nullptr;
}

// Indexes the table directly, which holds only while row i of `kTestPages` describes page i.
// Reordering the rows would break this without any error.
int TabIndexOfPage(int pageIndex) {
  if (pageIndex < 0 || pageIndex >= kTestCount) return -1;
  return kTestPages[size_t(pageIndex)].tabIndex;
}

int PageIndexOfTab(int tabIndex) {
  // Has to search, because the rows stand in page order and not in tab order.
  for (const TestPageInfo& info : kTestPages)
    if (info.tabIndex == tabIndex) return info.pageIndex;
  return -1;
}

namespace {

// The longest text a spin edit's range allows (a property of the edit).

LearningSetupDialog* MakeLearningSetup(int templateId, QWidget* page) {
  // A template of 0, as the two address pages have, matches no case and gives no dialog. A new
  // dialog class needs a case here as well as its number in `kTestPages`.
  switch (templateId) {
    case CLearningSetup1::kTemplate: return new CLearningSetup1(page);
    case CLearningSetup2::kTemplate: return new CLearningSetup2(page);
    case CLearningSetup5::kTemplate: return new CLearningSetup5(page);
    case CLearningSetup6::kTemplate: return new CLearningSetup6(page);
    case CLearningSetup7::kTemplate: return new CLearningSetup7(page);
    case CLearningSetup8::kTemplate: return new CLearningSetup8(page);
    default: return nullptr;
  }
}

CustomSizeDialog* MakeCustomSize(int templateId, QWidget* page) {
  switch (templateId) {
    case CCustomSize2::kTemplate: return new CCustomSize2(page);
    case CCustomSize5::kTemplate: return new CCustomSize5(page);
    case CCustomSize6::kTemplate: return new CCustomSize6(page);
    case CCustomSize7::kTemplate: return new CCustomSize7(page);
    case CCustomSize8::kTemplate: return new CCustomSize8(page);
    default: return nullptr;
  }
}

constexpr QChar kBackspace = QChar(8);
constexpr QChar kCode16 = QChar(16);

}  // namespace

// ---------------------------------------------------------------------------
// List box texts

QStringList ListTexts(const QListWidget* list) {
  QStringList texts;
  if (!list) return texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

QString SelectedListText(const QListWidget* list) {
  // The current item of a list can be unselected, so both states are checked. An item with an
  // empty text cannot be told from no selection.
  const QListWidgetItem* item = list ? list->currentItem() : nullptr;
  return item && item->isSelected() ? item->text() : QString();
}

void RefillList(QListWidget* list, const QStringList& texts) {
  if (!list) return;
  // The text is taken before `clear`, which deletes the items. It is the text that is remembered,
  // not the row, because rows shift when a port or pair line is added or removed.
  const QString selected = SelectedListText(list);
  // Without the blocker, clearing and reselecting would emit `itemSelectionChanged`, which leads
  // back through `ChooseSelectedSource` and `WritePairLists` into this function. Callers must
  // therefore update dependent buttons themselves.
  const QSignalBlocker block(list);
  list->clear();
  list->addItems(texts);
  if (selected.isEmpty()) return;
  const QList<QListWidgetItem*> found = list->findItems(selected, Qt::MatchExactly);
  // With duplicate texts the first one is selected; if the text is gone, nothing is.
  if (!found.isEmpty()) list->setCurrentItem(found.first());
}

// ---------------------------------------------------------------------------
// Construction

CTestPageBase::CTestPageBase(int templateId, QWidget* parent)
    : QDialog(parent, Qt::Widget), templateId_(templateId), info_(FindTestPageByTemplate(templateId)) {
  // A page, not a window: a dialog asked for no window type becomes one.
  setWindowFlags(Qt::Widget);
  setObjectName(QString::number(templateId));
  // For a template outside `kTestPages` both dialog pointers stay null, and the slots that open
  // the dialogs check for that.
  if (info_) {
    learningSetup_ = MakeLearningSetup(info_->learningSetupTemplate, this);
    customSize_ = MakeCustomSize(info_->customSizeTemplate, this);
  }
  // An explicitly hidden child does not appear along with its parent; the page waits until it is
  // shown itself.
  hide();
}

CTestPageBase::~CTestPageBase() {
  // The controls outlive this part of the page: no kill-focus handler may
  // run on them while the rest of the page goes.
  for (QObject* child : children())
    if (auto* w = qobject_cast<QWidget*>(child)) w->removeEventFilter(this);
  // Handlers come from the derived page and may refer to its members, which are already destroyed
  // when this destructor runs.
  killFocus_.clear();
}

// ---------------------------------------------------------------------------
// Controls

QWidget* CTestPageBase::Control(int id) const {
  // Searches the page's children on each call and caches nothing, so id 1016 is simply the child
  // named "1016". Callers must expect null, since pages have different sets of controls.
  return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// For a check box or radio button this gives the caption, not the checked state. A combo goes
// through `CurrentValue`, because the text it shows may be a translation of its value.
QString CTestPageBase::ControlText(int id) const {
  QWidget* w = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return CurrentValue(combo);
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
  return QString();
}

// Combos are not handled here: a call with a combo's id, or with an id the page lacks, changes
// nothing.
void CTestPageBase::SetControlText(int id, const QString& text) {
  QWidget* w = Control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    // `setText` moves the cursor to the end and drops the selection and undo history, so an
    // unchanged text is left alone. The clamps rely on this when a field is already in range.
    if (edit->text() != text) edit->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(text);
  }
}

void CTestPageBase::SelectMonitorPort(int index) {
  if (auto* combo = ControlAs<QComboBox>(PageControl::MonitorPortCombo)) {
    // Set by the direction, not chosen by the user: the page's own combo
    // handler does not run.
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
  }
}

// Names the control and watches it at once. Spins, labels and group boxes get only the name from
// their helpers; `showEvent` starts watching them.
void CTestPageBase::Adopt(QWidget* control, int id) {
  WithId(control, id);
  WatchControl(control);
}

// Installing the same filter again only moves it to the front, so the repeated calls from `Adopt`,
// `OnKillFocus`, `SetKeyFilter` and `showEvent` do not make it run twice for an event.
void CTestPageBase::WatchControl(QWidget* control) { control->installEventFilter(this); }

// Compares character counts, not values: for 1 and 300000 it notes "300000", and for -100 and 5 it
// would note "-100". Equal lengths take `high`.
void CTestPageBase::NoteWidestValue(int editId, const QString& low, const QString& high) {
  // The fitting keeps the longest value of the range readable in the edit.
  SetWidestValue(ControlAs<QLineEdit>(editId), low.size() > high.size() ? low : high);
}

QLineEdit* CTestPageBase::AddEdit(int id, const QString& text) {
  auto* edit = new QLineEdit(text, this);
  Adopt(edit, id);
  return edit;
}

SpinEdit* CTestPageBase::AddIntegerSpin(int spinId, int buddyId, int low, int high) {
  auto* spin = new SpinEdit(this);
  WithId(spin, spinId);
  // The buddy is looked up now, so its edit must have been added already. Unlike `AddRealSpin`, no
  // position is set here.
  spin->SetBuddy(ControlAs<QLineEdit>(buddyId));
  spin->SetRange32(low, high);
  NoteWidestValue(buddyId, QString::number(low), QString::number(high));
  return spin;
}

SpinEdit* CTestPageBase::AddRealSpin(int spinId, int buddyId, int decimals, double min, double max, double step,
                                     double position) {
  auto* spin = new SpinEdit(this);
  WithId(spin, spinId);
  spin->SetBuddy(ControlAs<QLineEdit>(buddyId));
  spin->SetDecimalPlaces(decimals);
  spin->SetTrimTrailingZeros(false);
  spin->SetRangeAndDelta(min, max, step);
  // Comes after places, trimming and range, because it writes the edit's text and those settings
  // must be in force by then.
  spin->SetPos(position);
  NoteWidestValue(buddyId, QString::number(min, 'f', decimals), QString::number(max, 'f', decimals));
  return spin;
}

QLabel* CTestPageBase::AddLabel(int id, const QString& text) {
  auto* label = new QLabel(LabelLines(text), this);
  WithId(label, id);
  return label;
}

QGroupBox* CTestPageBase::AddGroup(int id, const QString& text) {
  auto* group = new QGroupBox(text, this);
  WithId(group, id);
  group->setStyleSheet(QLatin1String(kGroupBoxStyleSheet));
  // A frame behind its controls, which are the page's own children.
  group->lower();
  return group;
}

QCheckBox* CTestPageBase::AddCheck(int id, const QString& text, bool checked) {
  auto* check = new QCheckBox(text, this);
  // Set before a caller can connect a handler, so the initial state notifies nobody.
  check->setChecked(checked);
  Adopt(check, id);
  return check;
}

QRadioButton* CTestPageBase::AddRadio(int id, const QString& text) {
  auto* radio = new QRadioButton(text, this);
  Adopt(radio, id);
  return radio;
}

QPushButton* CTestPageBase::AddButton(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  // Enter never presses a page button.
  button->setAutoDefault(false);
  Adopt(button, id);
  return button;
}

QListWidget* CTestPageBase::AddList(int id, bool sorted) {
  auto* list = new QListWidget(this);
  // A sorted list orders by text, so "10" comes before "2", and `ReadPairLists` returns that order
  // whatever order the texts were filled in. Unsorted lists keep the order given, which the pair
  // lines need because they are removed by row number.
  list->setSortingEnabled(sorted);
  Adopt(list, id);
  return list;
}

QComboBox* CTestPageBase::AddCombo(int id, const QStringList& items, int selected) {
  auto* combo = new QComboBox(this);
  combo->addItems(items);
  // Without items there is nothing to select, and `selected` is ignored; `AddValueCombo` therefore
  // applies its own selection after filling the combo.
  if (!items.isEmpty()) combo->setCurrentIndex(selected);
  Adopt(combo, id);
  return combo;
}

// The `TrKey` overloads create the control with an empty text through the `QString` overload and
// then attach the key. Naming, watching and styling thus stay in one place.
QLabel* CTestPageBase::AddLabel(int id, TrKey text) {
  QLabel* label = AddLabel(id, QString());
  SetTrText(label, text);
  return label;
}

QGroupBox* CTestPageBase::AddGroup(int id, TrKey text) {
  QGroupBox* group = AddGroup(id, QString());
  SetTrTitle(group, text);
  return group;
}

QCheckBox* CTestPageBase::AddCheck(int id, TrKey text, bool checked) {
  QCheckBox* check = AddCheck(id, QString(), checked);
  SetTrText(check, text);
  return check;
}

QRadioButton* CTestPageBase::AddRadio(int id, TrKey text) {
  QRadioButton* radio = AddRadio(id, QString());
  SetTrText(radio, text);
  return radio;
}

QPushButton* CTestPageBase::AddButton(int id, TrKey text) {
  QPushButton* button = AddButton(id, QString());
  SetTrText(button, text);
  return button;
}

QComboBox* CTestPageBase::AddValueCombo(int id, const char* context, const QStringList& values, int selected) {
  QComboBox* combo = AddCombo(id);
  SetValueItems(combo, context, values);
  if (!values.isEmpty()) combo->setCurrentIndex(selected);
  return combo;
}

void CTestPageBase::AddCustomControls(const QString& customText, const QString& editText) {
  QCheckBox* custom = AddCheck(PageControl::CustomCheck, customText);
  QPushButton* edit = AddButton(PageControl::EditCustomButton, editText);
  // Matches the unchecked state in which "Custom" is created.
  edit->setEnabled(false);
  // `clicked` comes from the user, not from `setChecked`. Code that sets the box itself must also
  // call `OnClickedCheckCustom`, or the edits and the button keep their old enabled state.
  connect(custom, &QCheckBox::clicked, this, &CTestPageBase::OnClickedCheckCustom);
  connect(edit, &QPushButton::clicked, this, &CTestPageBase::OnClickedEditCustom);
}

QPushButton* CTestPageBase::AddLearningSetupButton(const QString& text) {
  // The rows of the two address pages have button id 0. Returning null lets shared code such as
  // `AddTestSetupFields` make this call on any page.
  if (!info_ || info_->learningSetupButton == 0) return nullptr;
  QPushButton* button = AddButton(info_->learningSetupButton, text);
  connect(button, &QPushButton::clicked, this, &CTestPageBase::OnClickedLearningSetup);
  return button;
}

// Radios are children of the page and not of the group boxes around them, so by default Qt would
// treat all of them as one exclusive set. The button group separates them, and using the control
// id as group id makes `checkedId` return a control id. Ids the page lacks are skipped.
QButtonGroup* CTestPageBase::GroupRadios(std::initializer_list<int> ids) {
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int id : ids)
    if (auto* button = ControlAs<QAbstractButton>(id)) group->addButton(button, id);
  return group;
}

void CTestPageBase::Place(int id, int x, int y, int width, int height) {
  if (QWidget* w = Control(id)) w->setGeometry(x, y, width, height);
}

void CTestPageBase::HideControls(std::initializer_list<int> ids) {
  for (int id : ids)
    if (QWidget* w = Control(id)) w->hide();
}

// ---------------------------------------------------------------------------
// Kill focus, validation, keys

void CTestPageBase::OnKillFocus(int editId, std::function<void()> handler) {
  // Registering an edit again replaces its handler but keeps its first place in the order. After
  // `SetValidationOrder`, new edits are no longer appended: one missing from that list runs only
  // on focus loss.
  if (!killFocus_.count(editId) && !explicitOrder_) validationOrder_.push_back(editId);
  killFocus_[editId] = std::move(handler);
  // If the control does not exist yet, the handler is still kept and takes effect once the control
  // is added and watched.
  if (QWidget* w = Control(editId)) WatchControl(w);
}

void CTestPageBase::SetValidationOrder(std::vector<int> editIds) {
  validationOrder_ = std::move(editIds);
  explicitOrder_ = true;
}

void CTestPageBase::ValidatePageFields() {
  // Order matters because a handler may rewrite other fields: the stop clamps lower start and
  // step. A handler must not register a new edit or set a new order, since that would change the
  // vector during this loop.
  for (int id : validationOrder_) RunKillFocusHandler(id);
}

void CTestPageBase::RunKillFocusHandler(int editId) {
  const auto it = killFocus_.find(editId);
  // Calling an empty `std::function` throws, so an edit registered without a function is passed
  // over like an unregistered one.
  if (it != killFocus_.end() && it->second) it->second();
}

void CTestPageBase::SetKeyFilter(int editId, KeyFilter filter) {
  keyFilters_[editId] = filter;
  if (QWidget* w = Control(editId)) {
    WatchControl(w);
    // Composed text would bypass the key filter.
    w->setAttribute(Qt::WA_InputMethodEnabled, filter == KeyFilter::None);
  }
}

void CTestPageBase::SetKeyFilter(std::initializer_list<int> editIds, KeyFilter filter) {
  for (int id : editIds) SetKeyFilter(id, filter);
}

CTestPageBase::KeyFilter CTestPageBase::KeyFilterOf(int editId) const {
  const auto it = keyFilters_.find(editId);
  return it == keyFilters_.end() ? KeyFilter::None : it->second;
}

// Judges one character at a time, and only the ASCII digits count. No sign, comma or exponent
// passes, but "1.2.3" gets through `DigitsAndPoint`, so the form of the number is left to the
// clamps.
bool CTestPageBase::CharacterPasses(QChar c, KeyFilter filter) {
  switch (filter) {
    case KeyFilter::None: return true;
    case KeyFilter::Digits: return (c >= u'0' && c <= u'9') || c == kBackspace || c == kCode16;
    case KeyFilter::DigitsAndPoint:
      return (c >= u'0' && c <= u'9') || c == kBackspace || c == kCode16 || c == u'.';
  }
  return false;
}

// Returning true swallows the key. The dialog close keys are stopped for every watched control
// before its filter is looked at; other keys are checked only in a line edit that has a filter.
bool CTestPageBase::FilterKey(QWidget* control, QKeyEvent* event) {
  const int key = event->key();
  if (IsDialogCloseKey(key)) return true;
  const KeyFilter filter = FilterOf(control);
  auto* edit = qobject_cast<QLineEdit*>(control);
  if (filter == KeyFilter::None || edit == nullptr) return false;
  return FilterFieldKey(edit, event, [filter](QChar c) { return CharacterPasses(c, filter); });
}

CTestPageBase::KeyFilter CTestPageBase::FilterOf(const QWidget* control) const {
  // A name that is not a number gives no filter, so controls made without the helpers keep their
  // normal keys.
  bool ok = false;
  const int id = control->objectName().toInt(&ok);
  return ok ? KeyFilterOf(id) : KeyFilter::None;
}

bool CTestPageBase::eventFilter(QObject* watched, QEvent* event) {
  auto* control = qobject_cast<QWidget*>(watched);
  // Only direct children carry the page's ids; anything nested deeper goes straight to the base
  // class.
  if (control && control->parent() == this) {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (FilterKey(control, static_cast<QKeyEvent*>(event))) return true;
        break;
      case QEvent::ContextMenu: {
        // A filtered edit gets a menu that works with the same character test as typing. The event
        // is then consumed, so that `QLineEdit` does not open its own menu as well.
        const KeyFilter filter = FilterOf(control);
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (filter == KeyFilter::None || edit == nullptr) break;
        ShowFieldContextMenu(edit, static_cast<QContextMenuEvent*>(event),
                             [filter](QChar c) { return CharacterPasses(c, filter); });
        return true;
      }
      case QEvent::FocusOut: {
        // A context menu on the field is not leaving it.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) break;
        bool ok = false;
        const int id = control->objectName().toInt(&ok);
        // Runs before the control sees the event itself, which is then passed on so that the
        // control can finish losing the focus. Switching to another window also counts as leaving
        // the field.
        if (ok) RunKillFocusHandler(id);
        break;
      }
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CTestPageBase::keyPressEvent(QKeyEvent* event) {
  // Catches keys that reach the page itself, for example those a child passed up. `QDialog` would
  // otherwise act on Escape by rejecting and on Enter by pressing a default button.
  if (!SwallowDialogCloseKey(event)) QDialog::keyPressEvent(event);
}

void CTestPageBase::showEvent(QShowEvent* event) {
  // Controls made without the helpers get the Enter and Escape rule too.
  for (QObject* child : children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) WatchControl(w);
  // A control posts no layout request while the page is hidden, so texts changed in the meantime
  // are fitted here.
  FitControlTexts();
  QDialog::showEvent(event);
}

bool CTestPageBase::event(QEvent* event) {
  // A shown control whose text changed asks its parent for a new layout;
  // the page has none, so the request comes here.
  if (event->type() == QEvent::LayoutRequest) FitControlTexts();
  return QDialog::event(event);
}

void CTestPageBase::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // This property marks the controls hidden by this method. Only marked ones are shown again, so
  // controls that the page hid on purpose stay hidden when the window grows.
  static constexpr char kBelowEdge[] = "belowPageEdge";
  for (QObject* object : children()) {
    auto* control = qobject_cast<QWidget*>(object);
    // The page's dialogs are its children too, but as windows they do not follow its height.
    if (!control || control->isWindow()) continue;
    // On a page 400 pixels high the limit is 396: a control starting at 395 stays, one at 396 is
    // hidden.
    const bool below = control->y() >= height() - kBottomEdge;
    // `isHidden` is false for a control that is merely waiting for the page to be shown, so such a
    // control is marked too. `isVisible` could not tell it from one hidden on purpose.
    if (below && !control->isHidden()) {
      control->hide();
      control->setProperty(kBelowEdge, true);
    } else if (!below && control->property(kBelowEdge).toBool()) {
      control->setProperty(kBelowEdge, false);
      control->show();
    }
  }
}

void CTestPageBase::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitControlTexts();
}

// `QDialog::reject` would hide the page and leave its place empty.
void CTestPageBase::reject() {}

// ---------------------------------------------------------------------------
// Buttons

void CTestPageBase::OnClickedCheckCustom() {
  auto* custom = ControlAs<QCheckBox>(PageControl::CustomCheck);
  if (!custom) return;
  const bool checked = custom->isChecked();
  if (QWidget* edit = Control(PageControl::EditCustomButton)) edit->setEnabled(checked);
  // Disabled edits keep their text, and `ValidatePageFields` still runs their handlers, as it does
  // not look at the enabled state.
  for (int id : {PageControl::SizeStartEdit, PageControl::SizeStopEdit, PageControl::SizeStepEdit,
                 PageControl::SizeStartSpin, PageControl::SizeStopSpin, PageControl::SizeStepSpin})
    if (QWidget* w = Control(id)) w->setEnabled(!checked);
}

void CTestPageBase::OnClickedEditCustom() {
  if (customSize_) customSize_->Open(nullptr);
}

void CTestPageBase::OnClickedLearningSetup() {
  if (learningSetup_) learningSetup_->Open();
}

// ---------------------------------------------------------------------------
// The shared clamps

void CTestPageBase::ClampIntegerField(int editId, double low, double high) {
  // All the clamps work this way: the edit's text goes into a function of page_clamps.h and its
  // result goes back into the edit. A missing edit is skipped.
  if (auto* edit = ControlAs<QLineEdit>(editId)) SetControlText(editId, ClampIntegerText(edit->text(), low, high));
}

void CTestPageBase::ClampRealField(int editId, double low, double high, int decimals) {
  if (auto* edit = ControlAs<QLineEdit>(editId))
    SetControlText(editId, ClampRealText(edit->text(), low, high, decimals));
}

void CTestPageBase::ClampDurationField() { ClampIntegerField(PageControl::DurationEdit, 1, kMaxDurationSecs); }

void CTestPageBase::ClampTrialsField() { ClampIntegerField(PageControl::TrialsEdit, 1, kMaxTrialCount); }

void CTestPageBase::ClampLoadField(int editId, double maxLoad) {
  if (auto* edit = ControlAs<QLineEdit>(editId)) SetControlText(editId, ClampLoadText(edit->text(), maxLoad));
}

// The three texts are handed over together, because a new stop value can force start and step
// down. `maxLoad` belongs to the caller and serves as ceiling for later `ClampLoadField` calls; it
// stays unchanged when the page has no stop edit.
void CTestPageBase::ClampLoadStopField(double& maxLoad, int stopId, int startId, int stepId, int startSpinId,
                                       int stepSpinId) {
  auto* stop = ControlAs<QLineEdit>(stopId);
  if (!stop) return;
  const LoadStopClamp result = ClampLoadStop(ControlText(startId), stop->text(), ControlText(stepId));
  SetControlText(stopId, result.stop);
  maxLoad = result.maxLoad;
  SetControlText(startId, result.start);
  SetControlText(stepId, result.step);
  // Needs the new `maxLoad`: with a ceiling of 60 both spins run from 0.01 to 60 in steps of 0.01.
  // The stop spin keeps its full range, so that the ceiling can be raised again.
  for (int id : {startSpinId, stepSpinId})
    if (auto* spin = ControlAs<SpinEdit>(id)) spin->SetRangeAndDelta(kMinLoadPercent, maxLoad, 0.01);
}

void CTestPageBase::ClampSizeStartField(std::int32_t maxFrameSize, int editId) {
  if (auto* edit = ControlAs<QLineEdit>(editId))
    SetControlText(editId, ClampSizeStartText(edit->text(), maxFrameSize));
}

void CTestPageBase::ClampSizeStopField(std::int32_t& maxFrameSize, int stopId, int startId, int stepId,
                                       int startSpinId, int stepSpinId) {
  auto* stop = ControlAs<QLineEdit>(stopId);
  if (!stop) return;
  const SizeStopClamp result = ClampSizeStop(ControlText(startId), stop->text(), ControlText(stepId));
  SetControlText(stopId, result.stop);
  // Stored before the spins are narrowed below. With a ceiling of 512 the start spin then runs
  // from 64 to 512 and the step spin from 1 to 512.
  maxFrameSize = result.maxFrameSize;
  SetControlText(startId, result.start);
  SetControlText(stepId, result.step);
  if (auto* spin = ControlAs<SpinEdit>(startSpinId)) spin->SetRange32(kMinFrameSize, maxFrameSize);
  if (auto* spin = ControlAs<SpinEdit>(stepSpinId)) spin->SetRange32(1, maxFrameSize);
}

// Start and stop are read as they stand, so the result depends on whether their own handlers have
// already run.
void CTestPageBase::ClampSizeStepField(std::int32_t maxFrameSize, int editId, int startId, int stopId) {
  if (auto* edit = ControlAs<QLineEdit>(editId))
    SetControlText(editId, ClampSizeStepText(edit->text(), maxFrameSize, ControlText(startId), ControlText(stopId)));
}

void CTestPageBase::ClampReadWaitField(int editId, int spinId) {
  auto* edit = ControlAs<QLineEdit>(editId);
  if (!edit) return;
  const double seconds = ClampReadCounterWait(edit->text());
  // When the spin drives this edit, `SetPos` updates the position and the text together. Otherwise
  // the seconds are written as text with one decimal.
  if (auto* spin = ControlAs<SpinEdit>(spinId); spin && spin->GetBuddy() == edit)
    spin->SetPos(seconds);
  else
    SetControlText(editId, FormatFixed(seconds, 1));
}

// ---------------------------------------------------------------------------
// The pair lists

PairListContents CTestPageBase::ReadPairLists() const {
  // The list widgets are the store for the visible ports and pair lines; only the two hidden ports
  // live in members. The result is a copy, so a step that stops early leaves the page as it was.
  return {ListTexts(ControlAs<QListWidget>(pairSetup_.sourceList)),
          ListTexts(ControlAs<QListWidget>(pairSetup_.destinationList)),
          ListTexts(ControlAs<QListWidget>(pairSetup_.pairLineList)), hiddenSource_, hiddenDestination_};
}

void CTestPageBase::AddHiddenPairLists(int sourceLabel, const QString& sourceText, int destinationLabel,
                                       const QString& destinationText) {
  AddLabel(sourceLabel, sourceText);
  AddLabel(destinationLabel, destinationText);
  QListWidget* sources = AddList(pairSetup_.sourceList);
  QListWidget* destinations = AddList(pairSetup_.destinationList);
  AddList(pairSetup_.pairLineList, false);
  QPushButton* add = AddButton(pairSetup_.addPairButton, QStringLiteral(">"));
  QPushButton* remove = AddButton(pairSetup_.removePairButton, QStringLiteral("<"));
  QPushButton* removeAll = AddButton(pairSetup_.removeAllPairsButton, QStringLiteral("<<"));
  add->setEnabled(false);
  // Looks up the pair line list and both buttons by id, so it must follow their creation. The new
  // list is empty, which disables both buttons.
  UpdatePairRemoval();
  connect(sources, &QListWidget::itemSelectionChanged, this, [this] { ChooseSelectedSource(); });
  connect(destinations, &QListWidget::itemSelectionChanged, this, [this] { ChooseSelectedDestination(); });
  connect(add, &QPushButton::clicked, this, [this] { AddSelectedPair(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelectedPair(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { RemoveAllPairLines(); });
  HideControls({pairSetup_.sourceList, pairSetup_.destinationList, pairSetup_.pairLineList, pairSetup_.addPairButton,
                pairSetup_.removePairButton, pairSetup_.removeAllPairsButton, sourceLabel, destinationLabel});
}

void CTestPageBase::WritePairLists(const PairListContents& lists) {
  RefillList(ControlAs<QListWidget>(pairSetup_.sourceList), lists.sourcePorts);
  RefillList(ControlAs<QListWidget>(pairSetup_.destinationList), lists.destinationPorts);
  RefillList(ControlAs<QListWidget>(pairSetup_.pairLineList), lists.pairLines);
  hiddenSource_ = lists.hiddenSource;
  hiddenDestination_ = lists.hiddenDestination;
  // `RefillList` sends no signals, so ">" is updated by hand. "<" and "<<" are not: a step that
  // changes the pair lines calls `UpdatePairRemoval` afterwards.
  UpdateAddPairButton();
}

void CTestPageBase::UpdateAddPairButton() {
  if (QWidget* add = Control(pairSetup_.addPairButton))
    add->setEnabled(!SelectedListText(ControlAs<QListWidget>(pairSetup_.sourceList)).isEmpty() &&
                    !SelectedListText(ControlAs<QListWidget>(pairSetup_.destinationList)).isEmpty());
}

void CTestPageBase::UpdatePairRemoval() {
  auto* lines = ControlAs<QListWidget>(pairSetup_.pairLineList);
  const bool anyLine = lines && lines->count() > 0;
  for (int id : {pairSetup_.removePairButton, pairSetup_.removeAllPairsButton})
    if (QWidget* button = Control(id)) button->setEnabled(anyLine);
}

// Also runs when the selection is cleared, and then passes on an empty text. Writing the lists
// back does not start it again, because `RefillList` blocks their signals.
void CTestPageBase::ChooseSelectedSource() {
  PairListContents lists = ReadPairLists();
  ChooseSourcePort(lists, SelectedListText(ControlAs<QListWidget>(pairSetup_.sourceList)));
  WritePairLists(lists);
}

void CTestPageBase::ChooseSelectedDestination() {
  PairListContents lists = ReadPairLists();
  ChooseDestinationPort(lists, SelectedListText(ControlAs<QListWidget>(pairSetup_.destinationList)));
  WritePairLists(lists);
}

namespace {
PairListTarget TargetOf(MainDialogRecords& records, const PairListSetup& setup) {
  // `pairTab` is used as an index without a range check, so `UsePairLists` must name a valid
  // entry. The count pointer is null for pages that do not count port classes.
  return PairListTarget{records.TestPairLists[size_t(setup.pairTab)], records.PortTable,
                        setup.countsPortClasses ? &appState().usedPortCount : nullptr};
}
}  // namespace

void CTestPageBase::AddSelectedPair() {
  const QString source = SelectedListText(ControlAs<QListWidget>(pairSetup_.sourceList));
  const QString destination = SelectedListText(ControlAs<QListWidget>(pairSetup_.destinationList));
  if (!records_ || source.isEmpty() || destination.isEmpty()) return;
  PairListContents lists = ReadPairLists();
  PairListTarget target = TargetOf(*records_, pairSetup_);
  // If the model refuses the pair, the lists, the selection and the buttons stay as they are.
  if (!AddPair(lists, target, source, destination)) return;
  WritePairLists(lists);
  // Counts the lines in the widget, so it has to come after `WritePairLists`.
  UpdatePairRemoval();
  if (auto* lines = ControlAs<QListWidget>(pairSetup_.pairLineList); lines && lines->count() > 0)
    lines->setCurrentRow(0);
}

void CTestPageBase::RemoveSelectedPair() {
  auto* lines = ControlAs<QListWidget>(pairSetup_.pairLineList);
  // The row goes to the model as the pair's position, which is why the pair line list is unsorted.
  // No list or no current line gives -1, and nothing is removed.
  const int line = lines ? lines->currentRow() : -1;
  if (!records_ || line < 0) return;
  PairListContents lists = ReadPairLists();
  PairListTarget target = TargetOf(*records_, pairSetup_);
  RemovePair(lists, target, line);
  WritePairLists(lists);
  UpdatePairRemoval();
}

void CTestPageBase::RemoveAllPairLines() {
  if (!records_) return;
  PairListContents lists = ReadPairLists();
  PairListTarget target = TargetOf(*records_, pairSetup_);
  RemoveAllPairs(lists, target);
  WritePairLists(lists);
  UpdatePairRemoval();
}

void CTestPageBase::AutoPairLines() {
  if (!records_) return;
  PairListContents lists = ReadPairLists();
  PairListTarget target = TargetOf(*records_, pairSetup_);
  AutoPair(lists, target);
  WritePairLists(lists);
  UpdatePairRemoval();
}

void CTestPageBase::AddFrameSizeRange(int startLabel, int stopLabel, int stepLabel) {
  using namespace PageControl;
  AddLabel(startLabel, Str(3035));
  // Each edit is created just before its spin, which looks it up by id.
  AddEdit(SizeStartEdit);
  AddIntegerSpin(SizeStartSpin, SizeStartEdit, kMinFrameSize, kMaxFrameSize);
  AddLabel(stopLabel, Str(3036));
  AddEdit(SizeStopEdit);
  AddIntegerSpin(SizeStopSpin, SizeStopEdit, kMinFrameSize, kMaxFrameSize);
  AddLabel(stepLabel, Str(3038));
  AddEdit(SizeStepEdit);
  AddIntegerSpin(SizeStepSpin, SizeStepEdit, 1, kMaxFrameSize - 1);
  AddCustomControls(Str(3042), Str(3052));
}

void CTestPageBase::AddLoadRange(int startLabel, int stopLabel, int stepLabel) {
  using namespace PageControl;
  AddLabel(startLabel, Str(3035) + QStringLiteral("(%)"));
  AddLabel(stopLabel, Str(3036) + QStringLiteral("(%)"));
  AddLabel(stepLabel, Str(3039));
  // Qt's default tab order is creation order, so making the three edits in a row puts them next to
  // each other for the Tab key.
  AddEdit(LoadStartEdit);
  AddEdit(LoadStopEdit);
  AddEdit(LoadStepEdit);
  AddRealSpin(LoadStartSpin, LoadStartEdit, 2, kMinLoadPercent, kMaxLoadPercent, 0.01, 50);
  AddRealSpin(LoadStopSpin, LoadStopEdit, 2, kMinLoadPercent, kMaxLoadPercent, 0.01, 100);
  AddRealSpin(LoadStepSpin, LoadStepEdit, 2, kMinLoadPercent, kMaxLoadPercent, 0.01, 10);
}

void CTestPageBase::AddTestSetupFields(const TestSetupIds& ids, const QString& readWaitText) {
  using namespace PageControl;
  AddLabel(ids.durationLabel, Str(3023));
  AddLabel(ids.trialsLabel, Str(3024));
  AddLabel(ids.readWaitLabel, readWaitText)->setWordWrap(true);
  AddEdit(DurationEdit);
  AddIntegerSpin(DurationSpin, DurationEdit, 1, kMaxDurationSecs);
  AddEdit(TrialsEdit);
  AddIntegerSpin(TrialsSpin, TrialsEdit, 1, kMaxTrialCount);
  AddEdit(ids.readWaitEdit);
  AddRealSpin(ids.readWaitSpin, ids.readWaitEdit, 1, 0.0, kMaxReadCounterWait, 0.5, 0.5);
  AddLearningSetupButton(Str(3151));
}

void CTestPageBase::PlaceTestSetupFields(const TestSetupIds& ids, int labelWidth) {
  using namespace PageControl;
  // These are page coordinates, not offsets in the group box, because the controls are the page's
  // children. Each spin touches its edit (128 + 60 = 188), and the button ends at the spins' right
  // edge (30 + 175 = 188 + 17 = 205).
  Place(ids.durationLabel, 30, 29, labelWidth, 14);
  Place(ids.trialsLabel, 30, 61, labelWidth, 14);
  // Twice the height of the other labels, to leave room for the wrapped text.
  Place(ids.readWaitLabel, 30, 85, 83, 28);
  Place(DurationEdit, 128, 26, 60, 25);
  Place(TrialsEdit, 128, 56, 60, 25);
  Place(ids.readWaitEdit, 128, 87, 60, 25);
  Place(DurationSpin, 188, 26, 17, 25);
  Place(TrialsSpin, 188, 56, 17, 25);
  Place(ids.readWaitSpin, 188, 87, 17, 25);
  if (info_ && info_->learningSetupButton != 0) Place(info_->learningSetupButton, 30, 120, 175, 25);
}

// ---------------------------------------------------------------------------
// Fitting the texts

void CTestPageBase::FitControlTexts() {
  // Changing fonts or texts during the fitting can raise the very events that call this method, so
  // a nested call returns at once.
  if (fitting_) return;
  fitting_ = true;
  // `QFontInfo` gives the size in pixels even for a font set in points, where `QFont::pixelSize`
  // returns -1.
  FitChildTexts(this, QFontInfo(font()).pixelSize());
  fitting_ = false;
}
