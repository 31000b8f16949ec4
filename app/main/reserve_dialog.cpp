// The port reservation dialog: the one chassis's ports as a tree with check
// boxes, the group check boxes per module model, and OK, which locks the
// chosen ports on a worker and offers them to the test pages.
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QWindow>

#include "app_state.h"
#include "chassis_dialogs.h"
#include "chassis_pages.h"
#include "controls.h"
#include "message_box.h"
#include "string_table.h"
#include "test_config.h"
#include "translation.h"
#include "waits.h"
#include "text_fitting.h"

using chassis::FindModel;
using chassis::ModelInfo;

// Keeps a port choice in step across the tree items, the lock masks, the per-group counts and the
// flags in PortTable, then turns it into a lock job. FillPortTree must run first, with context_
// set, because it creates the items and resets the counts and masks. Clicks, group boxes and the
// Select All and Clear All buttons then change an item's state and carry it into the masks and
// records. OnOkButton passes the masks to ChassisLink and polls the job, while OnCancelButton
// clears the record flags. The choice lives in one ReservationState shared by the whole process,
// so it outlasts a hidden dialog.
ReservationState& reservationState() {
  static ReservationState state;
  return state;
}

// Fixes the size before ShowAboveOwner gets the dialog. The owner is the parent's top-level
// window, or null when the dialog has no parent.
void ShowCentred(QDialog& dialog) {
  dialog.adjustSize();
  ShowAboveOwner(&dialog, dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr);
}

namespace {

// Each port item carries its own facts under these roles, so handlers and relabelling read numbers
// from the item and never parse its translated text. They start above Qt::UserRole to stay clear
// of the roles Qt uses itself.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kBoardRole = Qt::UserRole + 2;
constexpr int kPortRole = Qt::UserRole + 3;
constexpr int kCodeRole = Qt::UserRole + 4;
constexpr int kModelRole = Qt::UserRole + 5;
constexpr int kChassisRole = Qt::UserRole + 6;

// The tree's state pictures: empty box, checked box, red prohibition sign,
// purple "L".
QIcon StateIcon(int state) {
  // The pictures are painted once, on the first call, and reused for every item. Painting pixmaps
  // needs a running GUI application, so this must not be called before one exists.
  static const std::array<QIcon, 4> icons = [] {
    std::array<QIcon, 4> made;
    for (int s = 0; s < 4; ++s) {
      QPixmap pixmap(16, 16);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      switch (s) {
        case CReServe::kUnchecked:
        case CReServe::kChecked:
          p.setPen(QPen(QColor(28, 81, 128), 1));
          p.setBrush(Qt::white);
          p.drawRect(QRectF(2.5, 2.5, 11, 11));
          // Both box states share the same frame; the checked one only adds the tick on top.
          if (s == CReServe::kChecked) {
            p.setPen(QPen(QColor(33, 161, 33), 2));
            p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
          }
          break;
        case CReServe::kBlocked:
          p.setPen(QPen(QColor(210, 0, 0), 2));
          p.setBrush(Qt::NoBrush);
          p.drawEllipse(QRectF(2, 2, 12, 12));
          p.drawLine(QPointF(4.2, 11.8), QPointF(11.8, 4.2));
          break;
        case CReServe::kLite: {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(128, 0, 160));
          p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
          QFont font = p.font();
          font.setBold(true);
          font.setPixelSize(11);
          p.setFont(font);
          p.setPen(Qt::white);
          p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("L"));
          break;
        }
      }
      made[std::size_t(s)] = QIcon(pixmap);
    }
    return made;
  }();
  // The state doubles as the array index, so a new state needs a picture here and a wider clamp. A
  // value outside the range takes the nearest picture: 7 would show the one for 3.
  return icons[std::size_t(std::clamp(state, 0, 3))];
}

// Takes its picture from StateIcon, so the legend cannot drift from what the tree shows.
QLabel* LegendPicture(QWidget* parent, int id, int state) {
  auto* picture = WithId(new QLabel(parent), id);
  picture->setPixmap(StateIcon(state).pixmap(16, 16));
  return picture;
}

}  // namespace

// Builds the widgets and connections only. The tree stays empty and context_ is not read until
// later calls, so a dialog can be built before its context is known.
CReServe::CReServe(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kTemplate));
  SetTrWindowTitle(this, TrText("ReservedPage", "Reserved Page"));
  setFixedSize(560, 580);

  tree_ = WithId(new QTreeWidget(this), kTree);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setIconSize(QSize(16, 16));
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) { OnPortClicked(item); });

  struct ButtonSpec {
    int id;
    TrKey text;
    // Holding the handler as a member pointer lets one loop create and connect the whole button
    // row.
    void (CReServe::*handler)();
  };
  const ButtonSpec buttons[] = {{kExpand, TrText("ReservedPage", "Expand All"), &CReServe::OnExpandAll},
                                {kCollapse, TrText("ReservedPage", "Collapse All"), &CReServe::OnCollapseAll},
                                {kSelectAll, TrText("ReservedPage", "Select All"), &CReServe::OnSelectAll},
                                {kClearAll, TrText("ReservedPage", "Clear All"), &CReServe::OnClearAll}};
  int x = 5;
  for (const ButtonSpec& b : buttons) {
    auto* button = WithId(new QPushButton(this), b.id);
    SetTrText(button, b.text);
    button->setGeometry(x, 6, 72, 24);
    connect(button, &QPushButton::clicked, this, b.handler);
    // A button is 72 wide with a gap of 2, so the four start at 5, 79, 153 and 227.
    x += 74;
  }

  auto* groupBox = new QGroupBox(this);
  SetTrTitle(groupBox, TrText("ReservedPage", "Group Selection"));
  groupBox->setGeometry(310, 30, 240, 200);
  for (const ModelInfo& m : chassis::Models()) {
    // A negative group means the model has no check box. SyncGroupChecks dereferences groups_ at
    // each index below kGroupCount, so the model table must supply a model for each of those
    // groups.
    if (m.group < 0) continue;
    auto* check = WithId(new QCheckBox(QString::fromLatin1(m.model), groupBox), chassis::kGroupCheckIds[std::size_t(m.group)]);
    // Two columns filled row by row: group 3 lands in column 1, row 1, at x 126 and y 58.
    check->setGeometry(12 + (m.group % 2) * 114, 24 + (m.group / 2) * 34, 110, 22);
    const int group = m.group;
    // Connected to clicked and not to toggled, because SyncGroupChecks calls setChecked, which
    // emits toggled and would start the group handler again.
    connect(check, &QCheckBox::clicked, this, [this, group] { OnGroupCheck(group); });
    groups_[std::size_t(group)] = check;
  }

  struct EditSpec {
    int id;
    TrKey label;
    // The address of the member pointer, so that the loop can store the new edit in the right
    // member.
    QLineEdit** edit;
  };
  const EditSpec edits[] = {{kTesterName, TrText("ReservedPage", "Tester Name"), &testerName_},
                            {kDutName, TrText("ReservedPage", "DUT Name"), &dutName_},
                            {kSelectedCount, TrText("ReservedPage", "Number of Selected Port(s)"), &selectedCount_}};
  int y = 246;
  for (const EditSpec& e : edits) {
    auto* label = new QLabel(this);
    SetTrText(label, e.label);
    label->setGeometry(312, y, 236, 16);
    *e.edit = WithId(new QLineEdit(this), e.id);
    (*e.edit)->setGeometry(312, y + 18, 236, 24);
    y += 52;
  }
  selectedCount_->setReadOnly(true);
  selectedCount_->setEnabled(false);

  blockedPicture_ = LegendPicture(this, kBlockedPicture, kBlocked);
  litePicture_ = LegendPicture(this, kLitePicture, kLite);
  blockedText_ = WithId(new BetweenWordsLabel(this), kBlockedText);
  liteText_ = WithId(new BetweenWordsLabel(this), kLiteText);
  SetTrText(blockedText_, TrText("ReservedPage", "The module cards with the red icon need to be upgraded FPGA/Firmware "
                                                 "versions to match system requirements."));
  SetTrText(liteText_, TrText("ReservedPage", "The module cards with \u201DL\u201D icon are lite version. They only "
                                              "support specific applications"));
  for (QLabel* text : {blockedText_, liteText_}) text->setWordWrap(true);

  ok_ = WithId(new QPushButton(this), kOk);
  cancel_ = WithId(new QPushButton(this), kCancel);
  SetTrText(ok_, TrText("ReservedPage", "OK"));
  SetTrText(cancel_, TrText("ReservedPage", "Cancel"));
  // The tree's own texts follow the language with the rest.
  OnLanguageChange(tree_, [this] { RelabelTree(); });
  ok_->setGeometry(370, 540, 80, 28);
  cancel_->setGeometry(462, 540, 80, 28);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CReServe::OnOkButton);
  connect(cancel_, &QPushButton::clicked, this, &CReServe::OnCancelButton);
  // Having the dialog as context object ends the connection with the dialog and delivers the
  // signal in its thread. The handler only tells the user; the polling in OnOkButton goes by the
  // job's own succeeded flag.
  connect(&chassis::ChassisLink::Instance(), &chassis::ChassisLink::lockFailed, this, [this] {
    chassis::RequireGuiThread("reservation lock failed");
    ShowStringMessage(this, 3267, MessageKind::Warning);
  });
  LayoutLegend(false);
}

// QDialog would answer Escape with reject, which hides the dialog without passing through
// OnCancelButton, and the main window would not be enabled again by it.
void CReServe::keyPressEvent(QKeyEvent* event) {
  // Escape does not close the reservation.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Places the parts whose position depends on the lite row. With the row, the tree is 418 high and
// the blocked text starts at 460; without it, both values grow by 28, to 446 and 488. The lite
// widgets keep their place and are just hidden.
void CReServe::LayoutLegend(bool lite) {
  litePicture_->setVisible(lite);
  liteText_->setVisible(lite);
  // Without the lite row the tree takes its room.
  const int shift = lite ? 0 : 28;
  tree_->setGeometry(5, 37, 293, 418 + shift);
  blockedPicture_->setGeometry(8, 466 + shift, 16, 16);
  blockedText_->setGeometry(29, 460 + shift, 520, 33);
  litePicture_->setGeometry(8, 500, 16, 16);
  liteText_->setGeometry(29, 494, 520, 33);
}

// Builds the text from the item's roles, so board, port and model must be set before the call.
// Board 2, port 1 gives "Board(2),Port(1) --" and the model. Each arg call fills the lowest marker
// left, so a translation may reorder %1 to %3 but must keep them.
QString CReServe::PortItemText(const QTreeWidgetItem* item) {
  return TrText("ReservedPage", "Board(%1),Port(%2) --%3")
      .Text()
      .arg(item->data(0, kBoardRole).toInt())
      .arg(item->data(0, kPortRole).toInt())
      .arg(item->data(0, kModelRole).toString());
}

// Does nothing before the first fill, when there is no chassis item. Later it rewrites texts in
// place, so states, selection and expansion survive a language change.
void CReServe::RelabelTree() {
  if (!chassisItem_) return;
  if (QTreeWidgetItem* root = chassisItem_->parent()) root->setText(0, TrText("ReservedPage", "Active Port").Text());
  chassisItem_->setText(0, TrText("ReservedPage", "Chassis(%1)").Text().arg(chassisItem_->data(0, kChassisRole).toInt()));
  for (QTreeWidgetItem* item : PortItems()) item->setText(0, PortItemText(item));
}

// An item that never got a state reads as 0, as an empty QVariant converts to 0.
int CReServe::StateOf(const QTreeWidgetItem* item) { return item->data(0, kStateRole).toInt(); }

// State and icon are changed together here; setting the role alone would leave a stale picture.
void CReServe::SetItemState(QTreeWidgetItem* item, int state) {
  item->setData(0, kStateRole, state);
  item->setIcon(0, StateIcon(state));
}

// Returns the port items in tree order, or an empty list before the first fill. The tree owns the
// items, so the pointers are dead after its next clear.
std::vector<QTreeWidgetItem*> CReServe::PortItems() const {
  std::vector<QTreeWidgetItem*> items;
  if (!chassisItem_) return items;
  for (int i = 0; i < chassisItem_->childCount(); ++i) items.push_back(chassisItem_->child(i));
  return items;
}

void CReServe::ShowSelectedCount(int count) { selectedCount_->setText(QString::number(count)); }

bool CReServe::InReservationList(int board, int port) const {
  for (const PortEntry& e : context_->records->ReservationTreePorts)
    if (e.board == board && e.port == port) return true;
  return false;
}

// Mirrors the choice into the port records, where FillTestPages later looks for it. The tree item
// itself is left to the caller.
void CReServe::SetSelectedMarks(int board, int port, bool selected) {
  for (ChassisPortRecord& r : context_->records->PortTable)
    if (r.Board_ID == board && r.Port_ID == port) {
      r.flags[PortFlag::SelectedInTree] = selected ? 1 : 0;
      r.treeState = selected ? kChecked : kUnchecked;
    }
}

// Starts a reservation from scratch in one of two ways. Without a loaded configuration it lists
// the unlocked ports of known models, none of them chosen. With one it lists the ports from
// ReservationTreePorts, already checked.
void CReServe::FillPortTree() {
  ReservationState& rs = reservationState();
  AppState& state = appState();
  MainDialogRecords& records = *context_->records;
  rs.selectedPortCount = 0;
  count_ = 0;
  ShowSelectedCount(0);
  // Gives up only the dialog's own share of an earlier lock job; another holder keeps it alive.
  job_.reset();
  // Every way here has released an earlier lock (whose masks went to the
  // unlock worker) or had none: bits left by a cancelled choice would
  // otherwise be locked with the next one.
  rs.masks.Reset();
  testerName_->setText(state.testerName);
  dutName_->setText(state.dutName);

  // One root per fill: an earlier fill's items are gone.
  tree_->clear();
  auto* root = new QTreeWidgetItem(tree_);
  chassisItem_ = new QTreeWidgetItem(root);
  chassisItem_->setData(0, kChassisRole, state.chassisNumber.load());
  // Sets the roles before the text, since PortItemText reads them. The item comes back without
  // state or icon, so each caller follows with SetItemState.
  auto addPort = [this](int board, int port, const ModelInfo& model) {
    auto* item = new QTreeWidgetItem(chassisItem_);
    item->setData(0, kBoardRole, board);
    item->setData(0, kPortRole, port);
    item->setData(0, kCodeRole, int(model.code));
    item->setData(0, kModelRole, QString::fromLatin1(model.model));
    item->setText(0, PortItemText(item));
    return item;
  };
  RelabelTree();

  if (!state.reserveFlags[ReserveSwitch::ExistingConfigLoaded]) {
    for (const ChassisPortRecord& r : records.PortTable) {
      const ModelInfo* model = FindModel(r.Cardtype);
      // A port that is already locked, or whose card type has no known model, gets no item and so
      // cannot be chosen.
      if (r.flags[PortFlag::IsLocked] || !model) continue;
      QTreeWidgetItem* item = addPort(r.Board_ID, r.Port_ID, *model);
      if (model->lite) {
        rs.liteLegendShown = true;
        SetItemState(item, kLite);
      } else {
        ++count_;
        // Blocked needs both values to be 1; a record with flag 1 and flag2 0 stays selectable.
        SetItemState(item, r.flag == 1 && r.flag2 == 1 ? kBlocked : kUnchecked);
      }
    }
    tree_->expandAll();
    LayoutLegend(rs.liteLegendShown);
    for (QCheckBox* check : groups_) check->setEnabled(true);
  } else {
    for (const PortEntry& e : records.ReservationTreePorts) {
      const ModelInfo* model = FindModel(e.typeCode);
      if (model && !model->lite) SetItemState(addPort(e.board, e.port, *model), kChecked);
    }
    tree_->expandAll();
    rs.selectedPortCount = chassisItem_->childCount();
    ShowSelectedCount(rs.selectedPortCount);
    for (const PortEntry& e : records.ReservationTreePorts) {
      rs.masks.Set(e.board, e.port);
      SetSelectedMarks(e.board, e.port, true);
    }
    // A disabled check box emits no clicked signal, so OnGroupCheck cannot run while a loaded
    // configuration is shown.
    for (QCheckBox* check : groups_) {
      check->setChecked(false);
      check->setEnabled(false);
    }
    LayoutLegend(false);
  }
  // The group counts start at zero in both modes, and SyncGroupChecks then unchecks all group
  // boxes to match.
  rs.modelGroupSelected.fill(false);
  rs.modelSelectedCounts.fill(0);
  SyncGroupChecks();
}

// Carries a state already set on the item into the masks, the records and the total. The caller
// must update modelSelectedCounts first, because the total is summed from it: counts of 2 and 3
// show 5. Blocked and lite items are left alone.
void CReServe::ApplyItemCheck(QTreeWidgetItem* item) {
  ReservationState& rs = reservationState();
  const int state = StateOf(item);
  if (state != kUnchecked && state != kChecked) return;
  const int board = item->data(0, kBoardRole).toInt(), port = item->data(0, kPortRole).toInt();
  tree_->setCurrentItem(item);
  if (state == kChecked)
    rs.masks.Set(board, port);
  else
    rs.masks.Clear(board, port);
  SetSelectedMarks(board, port, state == kChecked);
  rs.selectedPortCount = 0;
  for (int c : rs.modelSelectedCounts) rs.selectedPortCount += c;
  ShowSelectedCount(rs.selectedPortCount);
}

// Derives each group box from its count, so one chosen port is enough to check it. This also
// undoes the toggle Qt made on the click when the group had nothing to select.
void CReServe::SyncGroupChecks() {
  ReservationState& rs = reservationState();
  for (int g = 0; g < chassis::kGroupCount; ++g) {
    rs.modelGroupSelected[std::size_t(g)] = rs.modelSelectedCounts[std::size_t(g)] > 0;
    groups_[std::size_t(g)]->setChecked(rs.modelGroupSelected[std::size_t(g)]);
  }
}

void CReServe::OnPortClicked(QTreeWidgetItem* item) {
  // The tree reports clicks on the root and chassis items too; only direct children of the chassis
  // are ports.
  if (!item || item->parent() != chassisItem_) return;
  ReservationState& rs = reservationState();
  const int state = StateOf(item);
  tree_->setCurrentItem(item);
  if (state == kBlocked || state == kLite) return;  // cannot be chosen
  const int board = item->data(0, kBoardRole).toInt(), port = item->data(0, kPortRole).toInt();
  const ModelInfo* model = FindModel(std::uint8_t(item->data(0, kCodeRole).toInt()));
  // Ports that belong to the loaded configuration cannot be dropped by a click. The return comes
  // before any change, so item, masks and counts still agree.
  if (state == kChecked && appState().reserveFlags[ReserveSwitch::ExistingConfigLoaded] &&
      InReservationList(board, port)) {
    ShowMessage(this, TrText("ReservedPage", "This Port must be selected!").Text(), QString());
    return;
  }
  const bool select = state == kUnchecked;
  SetItemState(item, select ? kChecked : kUnchecked);
  if (select)
    rs.masks.Set(board, port);
  else
    rs.masks.Clear(board, port);
  // The test for a group also guards the index, since a negative group has no counter.
  if (model && model->group >= 0) rs.modelSelectedCounts[std::size_t(model->group)] += select ? 1 : -1;
  for (ChassisPortRecord& r : context_->records->PortTable)
    if (r.Board_ID == board && r.Port_ID == port) {
      r.flags[PortFlag::SelectedInTree] = select ? 1 : 0;
      r.treeState = select ? kChecked : kUnchecked;
      // The total moves once per matching record, so PortTable has to hold each board and port
      // pair once for the number to be right.
      rs.selectedPortCount += select ? 1 : -1;
    }
  ShowSelectedCount(rs.selectedPortCount);
  SyncGroupChecks();
}

// Counts again from zero, so ports that were already checked are not counted twice.
void CReServe::OnSelectAll() {
  ReservationState& rs = reservationState();
  count_ = 0;
  rs.selectedPortCount = 0;
  rs.modelSelectedCounts.fill(0);
  for (QTreeWidgetItem* item : PortItems()) {
    if (StateOf(item) > kChecked) continue;
    const ModelInfo* model = FindModel(std::uint8_t(item->data(0, kCodeRole).toInt()));
    if (model && model->group >= 0) {
      // Raised before ApplyItemCheck, which sums these counts for the total.
      ++rs.modelSelectedCounts[std::size_t(model->group)];
      ++count_;
    }
    SetItemState(item, kChecked);
    ApplyItemCheck(item);
  }
  ShowSelectedCount(count_);
  SyncGroupChecks();
}

void CReServe::OnClearAll() {
  ReservationState& rs = reservationState();
  // Zeroed before the loop, so that each sum made by ApplyItemCheck is already 0.
  rs.modelSelectedCounts.fill(0);
  for (QTreeWidgetItem* item : PortItems()) {
    if (StateOf(item) > kChecked) continue;
    SetItemState(item, kUnchecked);
    ApplyItemCheck(item);
  }
  rs.selectedPortCount = 0;
  ShowSelectedCount(0);
  SyncGroupChecks();
}

// Toggles by the stored group state, not by the box, which Qt has already flipped. If one of four
// ports was chosen by hand, the group counts as selected, so the click clears it; the next click
// selects all four.
void CReServe::OnGroupCheck(int group) {
  ReservationState& rs = reservationState();
  const bool select = !rs.modelGroupSelected[std::size_t(group)];
  // A reference into the shared counts, so ApplyItemCheck sees each increase within the same pass.
  int& count = rs.modelSelectedCounts[std::size_t(group)];
  count = 0;
  for (QTreeWidgetItem* item : PortItems()) {
    // The exact model, and never a blocked or lite port.
    const ModelInfo* model = FindModel(std::uint8_t(item->data(0, kCodeRole).toInt()));
    if (!model || model->group != group || StateOf(item) > kChecked) continue;
    if (select) ++count;
    SetItemState(item, select ? kChecked : kUnchecked);
    ApplyItemCheck(item);
  }
  SyncGroupChecks();
}

void CReServe::OnExpandAll() { tree_->expandAll(); }
void CReServe::OnCollapseAll() { tree_->collapseAll(); }

// Offers the ports that are chosen but not mapped, in PortTable order. It reads the records and
// not the tree, so SetSelectedMarks must have run for every change.
void CReServe::FillTestPages() {
  QStringList texts;
  for (const ChassisPortRecord& r : context_->records->PortTable)
    if (r.flags[PortFlag::Mapped] == 0 && r.flags[PortFlag::SelectedInTree] == 1)
      texts << chassis::PortText(r.Chassis_ID, r.Board_ID, r.Port_ID);
  OfferReservedPorts(*context_->testConfig, texts);
}

// Needs at least two ports; with one, the user gets a message and nothing changes. Demo mode
// finishes at once without a lock job. Otherwise the job is started and polled, and the dialog
// closes only when it reports success.
void CReServe::OnOkButton() {
  chassis::RequireGuiThread("reservation OK");
  ReservationState& rs = reservationState();
  AppState& state = appState();
  if (rs.selectedPortCount < 2) {
    ShowStringMessage(this, 3265, MessageKind::Warning);
    return;
  }
  auto storeNames = [&] {
    state.dutName = dutName_->text();
    state.testerName = testerName_->text();
    if (context_->writeDutNames) context_->writeDutNames(state.testerName, state.dutName);
  };
  auto finish = [&] {
    if (context_->refreshPortGrid) context_->refreshPortGrid();
    hide();
    if (context_->mainWindow) context_->mainWindow->setEnabled(true);
  };
  if (IsDemoMode(state)) {
    storeNames();
    if (!state.reserveFlags[ReserveSwitch::ExistingConfigLoaded]) FillTestPages();
    finish();
    return;
  }
  // Keeps a second click from starting another job while this one is polled. Both ways out of the
  // loop enable the button again.
  ok_->setEnabled(false);
  job_ = chassis::ChassisLink::Instance().StartLock(std::uint16_t(state.chassisNumber.load()), rs.masks);
  // An own share of the job, so it stays valid here even if FillPortTree resets job_ during the
  // wait.
  const std::shared_ptr<chassis::LockJob> job = job_;
  if (context_->timedProgress) context_->timedProgress(4, QStringLiteral("Lock Ports..."));
  storeNames();
  if (!state.reserveFlags[ReserveSwitch::ExistingConfigLoaded]) FillTestPages();
  state.reserveFlags[ReserveSwitch::NoReservationYet] = false;
  // Five checks with four waits between them. With pollSecondMs at 1000, the checks fall at about
  // 0, 1, 2, 3 and 4 seconds, and the last failure reports the timeout at once.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (job->succeeded) {
      if (context_->log) {
        QStringList locked;
        for (int board = LockPortMasks::kFirstBoard; board <= LockPortMasks::kLastBoard; ++board)
          for (int port = 1; port <= LockPortMasks::kPortsPerBoard; ++port)
            if (rs.masks.Test(board, port)) locked << chassis::PortText(std::uint16_t(state.chassisNumber.load()), board, port);
        context_->log(QStringLiteral("Chassis ports locked: ") + locked.join(QLatin1Char(' ')));
      }
      ok_->setEnabled(true);
      EnablePairRemoveButtons(*context_->testConfig);
      finish();
      return;
    }
    if (attempt < 4) {
      WaitMilliseconds(std::uint32_t(context_->pollSecondMs));
    } else {
      ShowMessage(this, TrText("ReservedPage", "Lock Timeout! Please reclick 'OK' again").Text(), state.titleText,
                  MessageKind::Warning);
      // After a timeout the dialog stays open with the choice intact, so OK can be pressed again.
      ok_->setEnabled(true);
      if (context_->refreshPortGrid) context_->refreshPortGrid();
    }
  }
}

void CReServe::OnCancelButton() {
  ReservationState& rs = reservationState();
  // Any answer but yes leaves the dialog open and the choice as it was.
  if (ShowStringMessage(this, 3266, MessageKind::Question) != kAnswerYes) return;
  ClearReservedPorts(*context_->testConfig);
  for (QCheckBox* check : groups_) check->setChecked(false);
  rs.modelGroupSelected.fill(false);
  rs.alMonitorText.clear();
  rs.acMonitorText.clear();
  // Clears the marks on all records, chosen or not, so that FillTestPages would find no port left
  // over from this choice.
  for (ChassisPortRecord& r : context_->records->PortTable) {
    r.flags[PortFlag::SelectedInTree] = 0;
    r.flags[chassis::ReserveFlag::AddressLearningMark] = 0;
    r.flags[chassis::ReserveFlag::AddressCachingMark] = 0;
  }
  if (context_->refreshPortGrid) context_->refreshPortGrid();
  // The counterpart of finish in OnOkButton: both ways of leaving must enable the main window
  // again, or it would stay blocked.
  if (context_->mainWindow) context_->mainWindow->setEnabled(true);
  hide();
}
