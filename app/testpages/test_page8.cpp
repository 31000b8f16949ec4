/*
 * Builds the page once, then keeps a port group in step in three places: a text line in the group
 * list, two source-destination pairs in the records, and the `inPair` flag of each port's table
 * entry. Choosing ports moves entries between the role lists; `OnClickedAddGroup` turns the four
 * choices into a group, and `RemoveGroupLine` undoes it by parsing the line's text again, so the
 * line format links the list to the pairs. `OnInitDialog` has to run first, because the handlers
 * work on the lists it creates.
 */
#include "test_page8.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>
#include <vector>

#include "port_address.h"
#include "records.h"
#include "spin_edit.h"
#include "string_table.h"

namespace {

using namespace PageControl;

// The first selected entry's text, or an empty string when nothing is selected; callers take the
// empty string as "no choice made".
QString SelectedText(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? QString() : selected.first()->text();
}

// Deletes the first entry that begins with `text`, as a list box's prefix
// search finds it; an empty text matches nothing.
void DeleteFirstStartingWith(QListWidget* list, const QString& text) {
  // Every string starts with the empty string, so without this check an empty `text` would delete
  // the first row.
  if (text.isEmpty()) return;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text().startsWith(text, Qt::CaseInsensitive)) {
      // `takeItem` hands the item over to the caller, so it has to be deleted here.
      delete list->takeItem(row);
      return;
    }
  }
}

// Drops whatever follows the address: "(a) x" becomes "(a)". A text without ")" comes back whole.
QString CutAfterClosingParenthesis(const QString& text) {
  const qsizetype close = text.indexOf(u')');
  return close < 0 ? text : text.left(close + 1);
}

PortPairRecord MakePair(const PairEndpoint& source, const PairEndpoint& destination) {
  PortPairRecord pair;
  pair.source = source;
  pair.destination = destination;
  return pair;
}

// Compares the source only and erases at most one pair, so a source found in several pairs loses
// just the earliest. Without a match the vector stays as it is.
void EraseFirstPairFrom(std::vector<PortPairRecord>& pairs, const PairEndpoint& source) {
  const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const PortPairRecord& p) {
    return p.source == source;
  });
  if (it != pairs.end()) pairs.erase(it);
}

}  // namespace

CTestPage8::CTestPage8(QWidget* parent) : CTestPageBase(kTemplate, parent) {}

// ---------------------------------------------------------------------------
// Initialisation

void CTestPage8::OnInitDialog() {
  // The duration edit stands for the whole page: once it exists, a second call returns before it
  // can add controls and connect signals twice.
  if (Control(DurationEdit)) return;  // built once

  AddGroup(kSetupGroup, QStringLiteral(" ") + Str(3022));
  AddGroup(kSizeGroup, QStringLiteral(" ") + Str(3026));
  AddGroup(kLoadGroup, QStringLiteral(" ") + Str(3001));

  // Test setup.
  AddTestSetupFields({kDurationLabel, kTrialsLabel, kReadWaitLabel, kReadWaitEdit, kReadWaitSpin}, Str(3150));

  // Frame size range or custom list.
  AddFrameSizeRange(kSizeStartLabel, kSizeStopLabel, kSizeStepLabel);

  // Loads.
  AddLoadRange(kLoadStartLabel, kLoadStopLabel, kLoadStepLabel);

  // Kept for the configuration store only: hidden and disabled for good.
  AddCheck(kBiDirectionCheck, Str(3034));
  AddLabel(kFixedLabel, TrText("TestPages", "Fixed"));
  AddEdit(kFixedEdit);
  AddIntegerSpin(kFixedSpin, kFixedEdit, 1, 100);
  for (int id : {kFixedEdit, kFixedSpin}) Control(id)->setEnabled(false);

  // The port groups.
  AddLabel(kTransmitter1Label, Str(3067) + QStringLiteral(" 1"));
  AddLabel(kTransmitter2Label, Str(3067) + QStringLiteral(" 2"));
  AddLabel(kUncongestedReceiverLabel, Str(3068) + QStringLiteral(" ") + Str(3070));
  AddLabel(kCongestedReceiverLabel, Str(3069) + QStringLiteral(" ") + Str(3070));
  for (int id : kRoleLists) {
    QListWidget* list = AddList(id, true);
    // The signal does not say which list sent it, so each lambda carries its own copy of `id` to
    // name the role.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, id] { OnSelchangeRole(id); });
  }
  AddList(kGroupList, false);
  QPushButton* add = AddButton(kAddGroupButton, QStringLiteral(">"));
  QPushButton* remove = AddButton(kRemoveGroupButton, QStringLiteral("<"));
  QPushButton* removeAll = AddButton(kRemoveAllGroupsButton, QStringLiteral("<<"));
  connect(add, &QPushButton::clicked, this, &CTestPage8::OnClickedAddGroup);
  connect(remove, &QPushButton::clicked, this, &CTestPage8::OnClickedRemoveGroup);
  connect(removeAll, &QPushButton::clicked, this, &CTestPage8::OnClickedRemoveAllGroups);

  // Default texts (the wait and the loads got theirs from their spins).
  const std::pair<int, const char*> defaults[] = {{DurationEdit, "3"},   {TrialsEdit, "1"}, {SizeStartEdit, "64"},
                                                  {SizeStopEdit, "128"}, {SizeStepEdit, "64"}, {kFixedEdit, "1"}};
  for (const auto& [id, text] : defaults) SetControlText(id, QString::fromLatin1(text));

  // No validator: the runner never clamps this page, so the order is empty
  // and only leaving a field clamps it.
  SetValidationOrder({});
  OnKillFocus(DurationEdit, [this] { ClampDurationField(); });
  OnKillFocus(TrialsEdit, [this] { ClampTrialsField(); });
  // The limits are static variables read when the lambda runs, so a limit changed after the page
  // was built applies the next time a field is left.
  OnKillFocus(SizeStartEdit, [this] { ClampSizeStartField(s_maxFrameSize); });
  OnKillFocus(SizeStopEdit, [this] { ClampSizeStopField(s_maxFrameSize); });
  OnKillFocus(SizeStepEdit, [this] { ClampSizeStepField(s_maxFrameSize); });
  OnKillFocus(LoadStartEdit, [this] { ClampLoadField(LoadStartEdit, s_maxLoad); });
  OnKillFocus(LoadStopEdit, [this] { ClampLoadStopField(s_maxLoad); });
  OnKillFocus(LoadStepEdit, [this] { ClampLoadField(LoadStepEdit, s_maxLoad); });
  OnKillFocus(kReadWaitEdit, [this] { ClampReadWaitField(kReadWaitEdit, kReadWaitSpin); });
  SetKeyFilter({DurationEdit, TrialsEdit, SizeStartEdit, SizeStopEdit, SizeStepEdit}, KeyFilter::Digits);
  // Loads may have a decimal part, while the fields above take whole numbers, hence the second
  // filter.
  SetKeyFilter({LoadStartEdit, LoadStopEdit, LoadStepEdit}, KeyFilter::DigitsAndPoint);

  // Three group boxes side by side in 594 x 264; the group lists below them.
  Place(kSetupGroup, 4, 2, 192, 146);
  Place(kDurationLabel, 12, 24, 94, 18);
  Place(DurationEdit, 108, 22, 62, 20);
  // Each spin starts where its edit ends, here 108 + 62 = 170; moving or widening an edit means
  // moving its spin too.
  Place(DurationSpin, 170, 22, 16, 20);
  Place(kTrialsLabel, 12, 50, 94, 18);
  Place(TrialsEdit, 108, 48, 62, 20);
  Place(TrialsSpin, 170, 48, 16, 20);
  Place(kReadWaitLabel, 12, 72, 94, 32);
  Place(kReadWaitEdit, 108, 78, 62, 20);
  Place(kReadWaitSpin, 170, 78, 16, 20);
  Place(kLearningSetupButton, 36, 112, 124, 24);

  // The boxes stand 4 apart: 4 + 192 = 196, so this one starts at 200; 200 + 196 = 396, so the
  // next starts at 400 and ends at 590.
  Place(kSizeGroup, 200, 2, 196, 146);
  Place(kSizeStartLabel, 208, 24, 98, 18);
  Place(SizeStartEdit, 308, 22, 62, 20);
  Place(SizeStartSpin, 370, 22, 16, 20);
  Place(kSizeStopLabel, 208, 50, 98, 18);
  Place(SizeStopEdit, 308, 48, 62, 20);
  Place(SizeStopSpin, 370, 48, 16, 20);
  Place(kSizeStepLabel, 208, 76, 98, 18);
  Place(SizeStepEdit, 308, 74, 62, 20);
  Place(SizeStepSpin, 370, 74, 16, 20);
  Place(CustomCheck, 210, 114, 80, 20);
  Place(EditCustomButton, 300, 112, 86, 24);

  Place(kLoadGroup, 400, 2, 190, 146);
  Place(kLoadStartLabel, 408, 24, 100, 18);
  Place(LoadStartEdit, 508, 22, 58, 20);
  Place(LoadStartSpin, 566, 22, 16, 20);
  Place(kLoadStopLabel, 408, 50, 100, 18);
  Place(LoadStopEdit, 508, 48, 58, 20);
  Place(LoadStopSpin, 566, 48, 16, 20);
  Place(kLoadStepLabel, 408, 76, 100, 18);
  Place(LoadStepEdit, 508, 74, 58, 20);
  Place(LoadStepSpin, 566, 74, 16, 20);
  // This rectangle overlaps the load start label and edit, so the check box has to stay hidden.
  Place(kBiDirectionCheck, 449, 26, 81, 18);
  Place(kFixedLabel, 408, 104, 40, 18);
  Place(kFixedEdit, 452, 102, 40, 20);
  Place(kFixedSpin, 492, 102, 16, 20);

  const int roleX[] = {4, 98, 192, 286};
  // Must keep the order of `kRoleLists`, because one index places a label and the list under it.
  const int roleLabels[] = {kTransmitter1Label, kTransmitter2Label, kUncongestedReceiverLabel,
                            kCongestedReceiverLabel};
  for (int i = 0; i < 4; ++i) {
    Place(roleLabels[i], roleX[i], 152, 92, 18);
    Place(kRoleLists[size_t(i)], roleX[i], 170, 90, 88);
  }
  Place(kAddGroupButton, 382, 172, 32, 24);
  Place(kRemoveGroupButton, 382, 200, 32, 24);
  Place(kRemoveAllGroupsButton, 382, 228, 32, 24);
  Place(kGroupList, 418, 170, 172, 88);

  HideControls({kBiDirectionCheck, kFixedLabel, kFixedEdit, kFixedSpin, kTransmitter1List, kTransmitter2List,
                kUncongestedReceiverList, kCongestedReceiverList, kGroupList, kAddGroupButton,
                kRemoveGroupButton, kRemoveAllGroupsButton, kTransmitter1Label, kTransmitter2Label,
                kUncongestedReceiverLabel, kCongestedReceiverLabel});
  // With no group and no choice yet, this enables the role lists and disables "<" and "<<"; the
  // next call disables ">".
  UpdateGroupState();
  UpdateAddGroupButton();
}

// ---------------------------------------------------------------------------
// Group lines

QString CTestPage8::GroupLineText(const QString& transmitter1, const QString& uncongestedReceiver,
                                  const QString& transmitter2, const QString& congestedReceiver) {
  // The parameters come in pair order (T1, UR, T2, CR), not in role order. For example "(a) x",
  // "(b)", "(c)" and "(d)" give "(a)->(b);(c)->(d)".
  return CutAfterClosingParenthesis(transmitter1) + QStringLiteral("->") +
         CutAfterClosingParenthesis(uncongestedReceiver) + QStringLiteral(";") +
         CutAfterClosingParenthesis(transmitter2) + QStringLiteral("->") +
         CutAfterClosingParenthesis(congestedReceiver);
}

// Cuts at the first ";" and then at the first "->" of each half. In "(a)->(b);(c)->(d)" both
// arrows are at 3, so the text before them gives "(a)" and "(c)", and the text from 5 on gives
// "(b)" and "(d)". Whether these are port addresses is left to the caller.
bool CTestPage8::SplitGroupLine(const QString& line, std::array<QString, 4>& ports) {
  const qsizetype semicolon = line.indexOf(u';');
  if (semicolon < 0) return false;
  const QString first = line.left(semicolon);
  const QString second = line.mid(semicolon + 1);
  const qsizetype firstArrow = first.indexOf(QStringLiteral("->"));
  const qsizetype secondArrow = second.indexOf(QStringLiteral("->"));
  if (firstArrow < 0 || secondArrow < 0) return false;
  ports = {first.left(firstArrow), second.left(secondArrow), first.mid(firstArrow + 2),
           second.mid(secondArrow + 2)};
  return true;
}

// Counts lines, not entries of the pair vector: 3 lines give 6, even if one of them cannot be
// parsed. Without the list the result is 0.
int CTestPage8::PairCount() const {
  const QListWidget* groups = List(kGroupList);
  return groups ? 2 * groups->count() : 0;
}

// ---------------------------------------------------------------------------
// Role lists and group buttons

QListWidget* CTestPage8::List(int id) const { return ControlAs<QListWidget>(id); }

// Going from port A to port B in one role takes B out of the other three lists and gives them A
// back; this role's own list keeps both.
void CTestPage8::OnSelchangeRole(int listId) {
  const auto role = std::find(kRoleLists.begin(), kRoleLists.end(), listId);
  QListWidget* list = List(listId);
  if (role == kRoleLists.end() || !list) return;
  const QString chosen = SelectedText(list);
  // A cleared selection leaves `previous` alone, so that port returns to the other lists only once
  // a different one is chosen.
  if (chosen.isEmpty()) return;
  QString& previous = previousChoice_[size_t(role - kRoleLists.begin())];
  for (int otherId : kRoleLists) {
    if (otherId == listId) continue;
    QListWidget* other = List(otherId);
    // Deleting a selected entry would make `other` report a selection change and run this handler
    // for that role in the middle of the loop.
    const QSignalBlocker block(other);
    DeleteFirstStartingWith(other, chosen);
    // Choosing the same port again must not add it, or the entry just deleted would come straight
    // back.
    if (!previous.isEmpty() && previous != chosen) other->addItem(previous);
  }
  previous = chosen;
  UpdateAddGroupButton();
}

// Checks all selections and addresses before it changes anything, so an early return leaves no
// half-made group. `texts` and `ports` share the role order.
void CTestPage8::OnClickedAddGroup() {
  std::array<QString, 4> texts;  // T1, T2, UR, CR
  for (size_t i = 0; i < kRoleLists.size(); ++i) texts[i] = SelectedText(List(kRoleLists[i]));
  if (!Records() || std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.isEmpty(); })) return;
  std::array<PairEndpoint, 4> ports;
  for (size_t i = 0; i < texts.size(); ++i)
    if (!ParsePortAddress(ports[i], CutAfterClosingParenthesis(texts[i]))) return;

  // The same text in two roles is kept as chosen: the group is still made.
  const bool distinct = std::all_of(texts.begin(), texts.end(), [&](const QString& t) {
    // Each text counts itself, so 1 means that no other role holds it. With A, B, C, A the two A's
    // count 2, and the other lists are not cleared of the chosen ports.
    return std::count(texts.begin(), texts.end(), t) == 1;
  });
  if (distinct) {
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = 0; j < kRoleLists.size(); ++j) {
        // The role's own entry is still selected and is deleted with the selection further down.
        if (i == j) continue;
        QListWidget* other = List(kRoleLists[j]);
        const QSignalBlocker block(other);
        DeleteFirstStartingWith(other, texts[i]);
      }
  }

  for (const QString& text : texts) MarkPort(text, true);
  std::vector<PortPairRecord>& pairs = Records()->TestPairLists[TestTab::CongestionControl];
  // In role order, 0 with 2 and 1 with 3 join each transmitter to its own receiver.
  pairs.push_back(MakePair(ports[0], ports[2]));
  pairs.push_back(MakePair(ports[1], ports[3]));
  QListWidget* groups = List(kGroupList);
  groups->addItem(GroupLineText(texts[0], texts[2], texts[1], texts[3]));

  for (int id : kRoleLists) {
    QListWidget* list = List(id);
    const QSignalBlocker block(list);
    // `selectedItems` returns a separate list of pointers, so deleting entries does not disturb
    // the loop; the row is looked up each time because removals shift it.
    for (QListWidgetItem* item : list->selectedItems()) delete list->takeItem(list->row(item));
    list->clearSelection();
  }
  // The ports now belong to the group; a remembered choice would be put back into the role lists
  // at the next selection.
  previousChoice_.fill(QString());
  UpdateGroupState();
  UpdateAddGroupButton();
  // `OnClickedRemoveGroup` does nothing without a selected line, so one is made current here.
  groups->setCurrentRow(0);
}

void CTestPage8::OnClickedRemoveGroup() {
  QListWidget* groups = List(kGroupList);
  if (!Records() || !groups) return;
  const QList<QListWidgetItem*> selected = groups->selectedItems();
  if (selected.isEmpty()) return;
  RemoveGroupLine(groups->row(selected.first()));
}

// `RemoveGroupLine` takes the line out before parsing it, so the loop ends even when lines are
// unreadable.
void CTestPage8::OnClickedRemoveAllGroups() {
  QListWidget* groups = List(kGroupList);
  if (!Records() || !groups) return;
  while (groups->count() > 0) RemoveGroupLine(0);
  // Matters when the list was empty from the start, since the loop then refreshes nothing.
  UpdateGroupState();
}

// Uses `Records()` and the group list unchecked; callers must have tested both, as the two button
// handlers do.
void CTestPage8::RemoveGroupLine(int row) {
  QListWidget* groups = List(kGroupList);
  QListWidgetItem* item = groups->takeItem(row);
  if (!item) return;
  // The text is copied first, because the item is deleted on the next line.
  const QString line = item->text();
  delete item;
  groups->clearSelection();

  // A line that is not four port addresses is only taken out of the list.
  std::array<QString, 4> texts;  // T1, T2, UR, CR
  std::array<PairEndpoint, 4> ports;
  bool readable = SplitGroupLine(line, texts);
  for (size_t i = 0; readable && i < texts.size(); ++i) readable = ParsePortAddress(ports[i], texts[i]);
  if (!readable) {
    UpdateGroupState();
    return;
  }

  for (int id : kRoleLists) {
    QListWidget* list = List(id);
    const QSignalBlocker block(list);
    // Every list gets all four ports, so each can be chosen for any role again. Lines made by
    // `GroupLineText` return the cut text: "(a) x" comes back as "(a)".
    for (const QString& text : texts) list->addItem(text);
  }
  UpdateGroupState();
  UpdateAddGroupButton();
  for (const QString& text : texts) MarkPort(text, false);
  std::vector<PortPairRecord>& pairs = Records()->TestPairLists[TestTab::CongestionControl];
  // One call per transmitter removes the group's two pairs. If both transmitters are the same
  // port, the first call takes its earliest pair and the second the next one.
  EraseFirstPairFrom(pairs, ports[0]);
  EraseFirstPairFrom(pairs, ports[1]);
}

// A single line already disables the role lists, so the user has to remove the group before
// choosing ports for another.
void CTestPage8::UpdateGroupState() {
  const QListWidget* groups = List(kGroupList);
  const bool hasGroup = groups && groups->count() > 0;
  for (int id : {kRemoveGroupButton, kRemoveAllGroupsButton})
    if (QWidget* w = Control(id)) w->setEnabled(hasGroup);
  for (int id : kRoleLists)
    if (QWidget* w = Control(id)) w->setEnabled(!hasGroup);
}

void CTestPage8::UpdateAddGroupButton() {
  QWidget* add = Control(kAddGroupButton);
  // The button is created after the role lists, so finding it also means that the lists read below
  // exist.
  if (!add) return;
  add->setEnabled(std::all_of(kRoleLists.begin(), kRoleLists.end(),
                              [this](int id) { return !SelectedText(List(id)).isEmpty(); }));
}

// Takes a full list text or a cut one. Only the first table entry with the same chassis, board and
// port changes; an address that is not in the table is passed over silently.
void CTestPage8::MarkPort(const QString& text, bool inPair) {
  PairEndpoint port;
  if (!Records() || !ParsePortAddress(port, CutAfterClosingParenthesis(text))) return;
  for (ChassisPortRecord& entry : Records()->PortTable)
    if (entry.SamePort(port.chassis, port.board, port.port)) {
      entry.flags[PortFlag::inPair] = inPair ? 1 : 0;
      return;
    }
}
