// What the eight test parameter pages share: where each page stands in the
// program's three test orders, its pop-up dialogs, the controls named by
// their ids, the clamps run when a field loses the focus (and again by the
// validator before a run), the keyboard filters, and the "Custom", "Edit..."
// and "Learning Setup" buttons.
//
// A page keeps no values of its own: a parameter is the text of an edit, the
// state of a check box or radio button, or a combo's selection. The runner
// and the configuration store read and write the controls, found by id
// (`Control`, or `findChild` with the id as objectName).
//
// A page author builds the controls with the `Add...` helpers (each control a
// direct child of the page, named by its id), registers the kill-focus
// handlers with `OnKillFocus` in the page's validation order, sets the key
// filters, and calls the shared clamp handlers from the registered handlers.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

#include "translation.h"
#include "app_state.h"
#include "text_fitting.h"

class CustomSizeDialog;
class LearningSetupDialog;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class SpinEdit;
struct MainDialogRecords;
struct PairListContents;

// ---------------------------------------------------------------------------
// The pages in the program's orders

struct TestPageInfo {
  int pageIndex;              // `TestPage`: page classes, page members, `AppState.testEnabled`
  int templateId;             // the page's window template
  int tabIndex;               // `TestTab`: tabs, `TestPairLists`, result pages, `testHasResults`
  int learningSetupTemplate;  // 0: the page has no learning setup dialog
  int customSizeTemplate;     // 0: the page has no custom frame size dialog
  int learningSetupButton;    // the "Learning Setup" button's id; 0 for none
};

// In page order; the Congestion Control page has tab index 7 but no tab.
inline constexpr std::array<TestPageInfo, kTestCount> kTestPages = {{
    {TestPage::ErrorFiltering, 140, TestTab::ErrorFiltering, 216, 0, 1336},
    {TestPage::Forwarding, 141, TestTab::Forwarding, 217, 165, 1376},
    {TestPage::AddressLearning, 155, TestTab::AddressLearning, 0, 0, 0},
    {TestPage::AddressCaching, 156, TestTab::AddressCaching, 0, 0, 0},
    {TestPage::BroadcastForwarding, 142, TestTab::BroadcastForwarding, 220, 166, 1374},
    {TestPage::BroadcastLatency, 143, TestTab::BroadcastLatency, 221, 167, 1373},
    {TestPage::ForwardPressure, 144, TestTab::ForwardPressure, 222, 168, 1371},
    {TestPage::CongestionControl, 207, TestTab::CongestionControl, 223, 208, 1377},
}};

// The page built from `templateId`; nullptr for any other number.
const TestPageInfo* FindTestPageByTemplate(int templateId);
// Between the two orders; -1 for an index outside 0 .. 7.
int TabIndexOfPage(int pageIndex);
int PageIndexOfTab(int tabIndex);

// Control ids that mean the same on every page that has the control.
namespace PageControl {
enum : int {
  DurationEdit = 1013,
  DurationSpin = 1012,
  TrialsEdit = 1015,
  TrialsSpin = 1014,
  SizeStartEdit = 1016,
  SizeStopEdit = 1017,
  SizeStepEdit = 1018,
  SizeStartSpin = 1019,
  SizeStopSpin = 1020,
  SizeStepSpin = 1021,
  CustomCheck = 1022,  // on the pages with a custom frame size list
  EditCustomButton = 1034,
  LoadStartEdit = 1025,
  LoadStopEdit = 1029,
  LoadStepEdit = 1030,
  LoadStartSpin = 1031,
  LoadStopSpin = 1032,
  LoadStepSpin = 1033,
  MonitorPortCombo = 1036,  // Address Learning and Address Caching
  SourcePortList = 1055,
  DestinationPortList = 1056,
  TestPortPairList = 1057,
  AddPairButton = 1132,
};
}  // namespace PageControl

// Where a page's pair lists are and where their buttons write.
struct PairListSetup {
  int pairTab;                // the page's entry of `TestPairLists`
  bool countsPortClasses;     // ">" and "<" count ports in `usedPortCount`
  int removePairButton;       // "<"
  int removeAllPairsButton;   // "<<"
  int sourceList = PageControl::SourcePortList;
  int destinationList = PageControl::DestinationPortList;
  int pairLineList = PageControl::TestPortPairList;
  int addPairButton = PageControl::AddPairButton;
};

// The ids of a page's test setup fields that differ between the pages; the
// duration and trials fields are the shared `PageControl` ones.
struct TestSetupIds {
  int durationLabel, trialsLabel, readWaitLabel;
  int readWaitEdit, readWaitSpin;
};

// The look of the pages' group boxes (and the tab host's): the title sits
// on the frame line, as the pages' pixel rectangles expect, instead of
// above a frame that would then run through the first row of controls.
inline constexpr char kGroupBoxStyleSheet[] =
    "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 7px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 7px; padding: 0px 2px; }";

// ---------------------------------------------------------------------------
// List box texts, shared by the pages' pair lists and the tab host's

// The texts of `list`'s items in list order; empty for no list.
QStringList ListTexts(const QListWidget* list);
// The text of `list`'s current item while it is selected; empty otherwise.
QString SelectedListText(const QListWidget* list);
// Refills `list` with `texts` without change notifications, keeping the
// selection of the same text.
void RefillList(QListWidget* list, const QStringList& texts);

// ---------------------------------------------------------------------------
// The page base

class CTestPageBase : public QDialog {
  Q_OBJECT
 public:
  // Characters that a filtered edit accepts from the keyboard besides
  // backspace (8) and code 16.
  enum class KeyFilter { None, Digits, DigitsAndPoint };

  // Creates the page's learning setup dialog and then its custom frame size
  // dialog (where the page has them), hidden, with the page as parent.
  CTestPageBase(int templateId, QWidget* parent);
  ~CTestPageBase() override;

  int TemplateId() const { return templateId_; }
  // The page's row of `kTestPages`; nullptr for a template that is no test page.
  const TestPageInfo* Info() const { return info_; }

  // Builds the page's controls and writes their defaults. Run once by the tab
  // host after construction; the base does nothing.
  virtual void OnInitDialog() {}

  // Runs the registered kill-focus handlers in the page's validation order;
  // what the runner calls before it reads the page. GUI thread only.
  virtual void ValidatePageFields();

  LearningSetupDialog* LearningSetup() const { return learningSetup_; }
  CustomSizeDialog* CustomSize() const { return customSize_; }

  // The page's own control with this id (never one of its dialogs'), or null.
  QWidget* Control(int id) const;
  template <typename T>
  T* ControlAs(int id) const {
    return qobject_cast<T*>(Control(id));
  }
  // The text of an edit, label, button or combo; empty for none.
  QString ControlText(int id) const;
  void SetControlText(int id, const QString& text);

  // The traffic direction chose the monitor port: selects `index` in the
  // Monitor Port combo where the page has one, without a change notification.
  void SelectMonitorPort(int index);

  // Where the pair lists and the pages' own pair vectors write: the main
  // window's records. Without them the pair buttons change nothing.
  void SetPairRecords(MainDialogRecords* records) { records_ = records; }

  // Runs the kill-focus handler of edit `editId`, if it has one.
  void RunKillFocusHandler(int editId);
  bool HasKillFocusHandler(int editId) const { return killFocus_.count(editId) != 0; }

  // The character filter of edit `editId`.
  KeyFilter KeyFilterOf(int editId) const;

  // Makes every shown text fit its control (`FitChildTexts`). Runs when the
  // page is shown, when a shown control's text changes (the language
  // switch, the page's own relabelling) and when the fonts change; the tab
  // host runs it once after building the pages.
  void FitControlTexts();
  static constexpr int kSmallestFittedPixelSize = ::kSmallestFittedPixelSize;
  // How far above the page's bottom edge a control must start to be shown.
  static constexpr int kBottomEdge = 4;
  // Whether a typed character passes `filter`.
  static bool CharacterPasses(QChar c, KeyFilter filter);

 public slots:
  // "Custom" (1022): checked enables "Edit..." (1034) and disables the three
  // frame size edits and their spins; unchecked the reverse.
  void OnClickedCheckCustom();
  // "Edit...": shows the custom frame size dialog centred over the main
  // window, which stays disabled until the dialog closes.
  void OnClickedEditCustom();
  // "Learning Setup": shows the learning setup dialog centred; nothing is
  // disabled.
  void OnClickedLearningSetup();

 protected:
  // --- Building controls: each a direct child of the page, named by its id.
  QLineEdit* AddEdit(int id, const QString& text = QString());
  // An integer spin on edit `buddyId`.
  SpinEdit* AddIntegerSpin(int spinId, int buddyId, int low, int high);
  // A real spin on edit `buddyId`: places, range and step; trimming off; the
  // position written into the edit.
  SpinEdit* AddRealSpin(int spinId, int buddyId, int decimals, double min, double max, double step,
                        double position);
  QLabel* AddLabel(int id, const QString& text);
  QGroupBox* AddGroup(int id, const QString& text);
  QCheckBox* AddCheck(int id, const QString& text, bool checked = false);
  QRadioButton* AddRadio(int id, const QString& text);
  QPushButton* AddButton(int id, const QString& text);
  QListWidget* AddList(int id, bool sorted = true);
  QComboBox* AddCombo(int id, const QStringList& items = {}, int selected = 0);
  // The same with a text that follows the language (translation.h).
  QLabel* AddLabel(int id, TrKey text);
  QGroupBox* AddGroup(int id, TrKey text);
  QCheckBox* AddCheck(int id, TrKey text, bool checked = false);
  QRadioButton* AddRadio(int id, TrKey text);
  QPushButton* AddButton(int id, TrKey text);
  // A combo of values kept in English and shown translated in `context`.
  QComboBox* AddValueCombo(int id, const char* context, const QStringList& values, int selected = 0);
  // "Custom" 1022 and "Edit..." 1034 (disabled), wired to their handlers.
  // The frame size range: "Starting from", "Stopping at" and "Frame Size
  // Step" with their labels, edits and spins, then "Custom" and "Edit...".
  void AddFrameSizeRange(int startLabel, int stopLabel, int stepLabel);
  void AddCustomControls(const QString& customText = QStringLiteral("Custom"),
                         const QString& editText = QStringLiteral("Edit..."));
  // The load range: "Starting from(%)", "Stopping at(%)" and "Percentage
  // Step(%)" with their labels, edits and two-place spins (50, 100, 10).
  void AddLoadRange(int startLabel, int stopLabel, int stepLabel);
  // The test setup fields: the labels (the wait's wrapped, reading
  // `readWaitText`), the duration, trials and wait edits with their spins
  // (the edits empty but the wait's, which its spin sets to 0.5), then
  // "Learning Setup".
  void AddTestSetupFields(const TestSetupIds& ids, const QString& readWaitText);
  // The test setup fields at their places in the setup group at (17, 10);
  // the duration and trials labels are `labelWidth` wide.
  void PlaceTestSetupFields(const TestSetupIds& ids, int labelWidth);
  // The page's "Learning Setup" button, wired to its handler; null on a page
  // without one.
  QPushButton* AddLearningSetupButton(const QString& text = QStringLiteral("Learning Setup"));
  // Radio buttons that exclude each other (the page's other radios are not
  // affected).
  QButtonGroup* GroupRadios(std::initializer_list<int> ids);
  // Places control `id` at a pixel rectangle of the page.
  void Place(int id, int x, int y, int width, int height);
  // Hides the controls that the page does not use.
  void HideControls(std::initializer_list<int> ids);

  // --- Kill focus, validation and keys
  // `handler` runs when edit `editId` loses the focus and when the validator
  // reaches the edit. The validator runs the handlers in the order in which
  // they are registered here, unless `SetValidationOrder` names another.
  void OnKillFocus(int editId, std::function<void()> handler);
  void SetValidationOrder(std::vector<int> editIds);
  void SetKeyFilter(int editId, KeyFilter filter);
  void SetKeyFilter(std::initializer_list<int> editIds, KeyFilter filter);

  // --- The shared clamps on the page's edits
  void ClampIntegerField(int editId, double low, double high);
  void ClampRealField(int editId, double low, double high, int decimals);
  // Duration 1 .. 300000 and trials 1 .. 100 on the shared edits.
  void ClampDurationField();
  void ClampTrialsField();
  // Load start or load step against the page's ceiling.
  void ClampLoadField(int editId, double maxLoad);
  // Load stop: sets `maxLoad`, lowers start and step above it and narrows
  // their spins to 0.01 .. `maxLoad`.
  void ClampLoadStopField(double& maxLoad, int stopId = PageControl::LoadStopEdit,
                          int startId = PageControl::LoadStartEdit, int stepId = PageControl::LoadStepEdit,
                          int startSpinId = PageControl::LoadStartSpin, int stepSpinId = PageControl::LoadStepSpin);
  void ClampSizeStartField(std::int32_t maxFrameSize, int editId = PageControl::SizeStartEdit);
  // Size stop: sets `maxFrameSize`, lowers start and step above it, and sets
  // the start spin's range to 64 .. ceiling and the step spin's to 1 .. ceiling.
  void ClampSizeStopField(std::int32_t& maxFrameSize, int stopId = PageControl::SizeStopEdit,
                          int startId = PageControl::SizeStartEdit, int stepId = PageControl::SizeStepEdit,
                          int startSpinId = PageControl::SizeStartSpin, int stepSpinId = PageControl::SizeStepSpin);
  void ClampSizeStepField(std::int32_t maxFrameSize, int editId = PageControl::SizeStepEdit,
                          int startId = PageControl::SizeStartEdit, int stopId = PageControl::SizeStopEdit);
  // Wait for read counter: 0 .. 180 through its real spin (one place).
  void ClampReadWaitField(int editId, int spinId);

  // --- The pair lists (Source Ports, Destination Ports, Test Port Pair)
  MainDialogRecords* Records() const { return records_; }
  // Names the page's pair list controls and target; before any call below.
  void UsePairLists(const PairListSetup& setup) { pairSetup_ = setup; }
  // The three lists and three buttons of `UsePairLists` with their two
  // labels, wired to the steps below and hidden: others fill and read them.
  void AddHiddenPairLists(int sourceLabel, const QString& sourceText, int destinationLabel,
                          const QString& destinationText);
  PairListContents ReadPairLists() const;
  // Refills the three lists (keeping the selected texts) and updates ">".
  void WritePairLists(const PairListContents& lists);
  // ">" is enabled while a source and a destination are selected.
  void UpdateAddPairButton();
  // "<" and "<<" are enabled while there is a pair line.
  void UpdatePairRemoval();
  // The pair model's steps on the lists; the button handlers end with
  // `UpdatePairRemoval`, and ">" selects the first line.
  void ChooseSelectedSource();
  void ChooseSelectedDestination();
  void AddSelectedPair();
  void RemoveSelectedPair();
  void RemoveAllPairLines();
  void AutoPairLines();

  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Controls that start at the page's bottom edge or below it (the range
  // pages' description) wait hidden until the window is tall enough for
  // their top to show: a sliver of them would look like a stray mark.
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The page is never closed: Escape and the framework's reject do nothing.
  void reject() override;

 private:
  void Adopt(QWidget* control, int id);
  void WatchControl(QWidget* control);
  void NoteWidestValue(int editId, const QString& low, const QString& high);
  bool FilterKey(QWidget* control, QKeyEvent* event);
  KeyFilter FilterOf(const QWidget* control) const;

  int templateId_;
  const TestPageInfo* info_;
  LearningSetupDialog* learningSetup_ = nullptr;
  CustomSizeDialog* customSize_ = nullptr;
  std::map<int, std::function<void()>> killFocus_;
  std::vector<int> validationOrder_;
  bool explicitOrder_ = false;
  std::map<int, KeyFilter> keyFilters_;
  MainDialogRecords* records_ = nullptr;
  PairListSetup pairSetup_{0, false, 0, 0};
  // The source chosen last, kept out of Destination Ports, and the
  // destination chosen last, kept out of Source Ports.
  QString hiddenSource_;
  QString hiddenDestination_;
  bool fitting_ = false;
};
