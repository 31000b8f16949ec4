// The port remapping dialog: moves the ports of an opened configuration that
// the chassis does not offer onto free ports of the same media class, by
// itself or by hand, and rewrites the configuration's pairs and monitors.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include "app_state.h"
#include "chassis_dialogs.h"
#include "chassis_pages.h"
#include "controls.h"
#include "message_box.h"
#include "test_config.h"
#include "translation.h"
#include "text_fitting.h"

using chassis::CompactPortText;
using chassis::MediaClassOf;
using chassis::ParsePortTriple;

namespace {

// Builds a translated label at a fixed place; the parent owns it.
QLabel* Caption(QWidget* parent, TrKey text, int x, int y, int w, int h) {
  auto* label = new BetweenWordsLabel(parent);
  SetTrText(label, text);
  label->setGeometry(x, y, w, h);
  return label;
}

// The list text is the only record of the port, so it is parsed back into numbers. No current item
// and unreadable text both give nullopt.
std::optional<PortEntry> SelectedTriple(const QListWidget* list) {
  const QListWidgetItem* item = list->currentItem();
  return item ? ParsePortTriple(item->text()) : std::nullopt;
}

void RemoveText(QListWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly);
  // Deleting a QListWidgetItem also takes it out of its list. Only the first exact match goes.
  if (!found.isEmpty()) delete found.first();
}

// Changes the address alone; whatever else the endpoint holds stays as it was.
template <typename Endpoint>
void Replace(Endpoint& e, const PortEntry& to) {
  e.chassis = to.chassis;
  e.board = to.board;
  e.port = to.port;
}

}  // namespace

CReMapping::CReMapping(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kTemplate));
  SetTrWindowTitle(this, TrText("PortRemapping", "Port Remapping"));
  setFixedSize(600, 420);
  auto* picture = WithId(new CPictureCtrlT(this), kPicture);
  picture->setGeometry(12, 22, 48, 24);
  picture->SetBitmapId(200);
  auto* text = Caption(this,
                       TrText("PortRemapping", "Remapping:\n  The Port Mapping in the Existing Configuration file you chose cannot be "
                       "applied.\n  Please choose Back to go back to Select Config, or Port Remapping to start "
                       "Port\n  Remapping manually or automatically. "),
                       70, 8, 520, 64);
  text->setWordWrap(true);
  back_ = WithId(new QRadioButton(this), kBack);
  yes_ = WithId(new QRadioButton(this), kYes);
  SetTrText(back_, TrText("PortRemapping", "Back"));
  SetTrText(yes_, TrText("PortRemapping", "Yes"));
  back_->setGeometry(20, 84, 80, 22);
  yes_->setGeometry(20, 112, 80, 22);
  mode_ = WithId(new QComboBox(this), kMode);
  mode_->setGeometry(104, 111, 150, 24);
  // The order counts: OnModeChanged treats index 0 as automatic and any other as manual. The items
  // are added before the signals are connected, so filling the box does not start a mapping while
  // context_ may still be unset.
  SetTrItems(mode_, {TrText("PortRemapping", "automatically"), TrText("PortRemapping", "manually")});
  Caption(this, TrText("PortRemapping", "Remapping Port\n(Chassis,Board,Port)"), 20, 146, 160, 34);
  Caption(this, TrText("PortRemapping", "Candidate Port\n(Chassis,Board,Port)"), 236, 146, 160, 34);
  Caption(this, TrText("PortRemapping", "Remapping Result\n(Chassis,Board,Port)"), 420, 146, 170, 34);
  remapPorts_ = WithId(new QListWidget(this), kRemapPorts);
  candidates_ = WithId(new QListWidget(this), kCandidates);
  results_ = WithId(new QListWidget(this), kResults);
  remapPorts_->setGeometry(20, 184, 150, 180);
  candidates_->setGeometry(236, 184, 150, 180);
  results_->setGeometry(420, 184, 166, 180);
  map_ = WithId(new QPushButton(QStringLiteral(">"), this), kMap);
  unmap_ = WithId(new QPushButton(QStringLiteral("<"), this), kUnmap);
  map_->setGeometry(392, 236, 22, 26);
  unmap_->setGeometry(392, 280, 22, 26);
  auto* ok = WithId(new QPushButton(this), kOk);
  SetTrText(ok, TrText("PortRemapping", "OK"));
  ok->setGeometry(506, 380, 80, 28);
  // The Enter key presses this button.
  ok->setDefault(true);
  // clicked comes from the user only, not from setChecked(), so OnBack, OnYes and ResetMapping can
  // set the radio buttons without calling each other.
  connect(back_, &QRadioButton::clicked, this, &CReMapping::OnBack);
  connect(yes_, &QRadioButton::clicked, this, &CReMapping::OnYes);
  connect(mode_, &QComboBox::currentIndexChanged, this, &CReMapping::OnModeChanged);
  connect(remapPorts_, &QListWidget::itemSelectionChanged, this, &CReMapping::OnRemapPortSelected);
  connect(map_, &QPushButton::clicked, this, &CReMapping::OnMapPort);
  connect(unmap_, &QPushButton::clicked, this, &CReMapping::OnUnmapPort);
  connect(ok, &QPushButton::clicked, this, &CReMapping::OnOkButton);
  back_->setChecked(true);
  mode_->setEnabled(false);
  EnableManual(false);
}

void CReMapping::keyPressEvent(QKeyEvent* event) {
  // QDialog would close on Escape. The key is swallowed, so it cannot bypass OnOkButton, which
  // decides what happens to the opened configuration.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Covers the lists and buttons used for mapping by hand. The result list stays enabled in both
// modes.
void CReMapping::EnableManual(bool enable) {
  for (QWidget* w : {static_cast<QWidget*>(remapPorts_), static_cast<QWidget*>(candidates_),
                     static_cast<QWidget*>(map_), static_cast<QWidget*>(unmap_)})
    w->setEnabled(enable);
}

void CReMapping::SetTaken(const PortEntry& port, bool taken) {
  // Marks or frees a port in the chassis table; AutoMapPorts and OnRemapPortSelected skip marked
  // ports. A port missing from the table is ignored.
  const int i = FindPort(context_->records->PortTable, port.chassis, port.board, port.port);
  if (i >= 0) context_->records->PortTable[std::size_t(i)].flags[PortFlag::Mapped] = taken ? 1 : 0;
}

bool CReMapping::Reserved(const ChassisPortRecord& r) const {
  // A port already in the reservation tree is in use by the configuration and cannot serve as a
  // target.
  return FindPort(context_->records->ReservationTreePorts, r.Chassis_ID, r.Board_ID, r.Port_ID) >= 0;
}

void CReMapping::ResetMapping() {
  {
    // Setting the index back to 0 would otherwise run OnModeChanged and map the ports at once,
    // although Back is selected.
    const QSignalBlocker block(mode_);
    yes_->setChecked(false);
    back_->setChecked(true);
    mode_->setEnabled(false);
    mode_->setCurrentIndex(0);
  }
  EnableManual(false);
  remapPorts_->clear();
  candidates_->clear();
  results_->clear();
  // The ports to be moved are marked as taken if the table holds them, so that none of them is
  // offered as the target of another.
  for (ChassisPortRecord& r : context_->records->PortTable)
    if (FindPort(context_->records->PortsToRemap, r.Chassis_ID, r.Board_ID, r.Port_ID) >= 0)
      r.flags[PortFlag::Mapped] = 1;
}

// Leaves the result list and its marks alone; choosing Yes again clears them through
// OnModeChanged.
void CReMapping::OnBack() {
  yes_->setChecked(false);
  back_->setChecked(true);
  mode_->setEnabled(false);
  EnableManual(false);
}

void CReMapping::OnYes() {
  yes_->setChecked(true);
  back_->setChecked(false);
  mode_->setEnabled(true);
  // Called directly because the index has not changed and the box sends no signal. In automatic
  // mode this fills the results right away.
  OnModeChanged(mode_->currentIndex());
}

void CReMapping::OnModeChanged(int index) {
  // Comes first, so that the targets of the previous attempt are free again before new ones are
  // sought.
  ClearMappingResults();
  // Clearing the list would otherwise run OnRemapPortSelected in the middle of the rebuild.
  const QSignalBlocker block(remapPorts_);
  remapPorts_->clear();
  candidates_->clear();
  if (index == 0) {
    EnableManual(false);
    AutoMapPorts();
    return;
  }
  EnableManual(true);
  for (const PortEntry& e : context_->records->PortsToRemap)
    remapPorts_->addItem(CompactPortText(e.chassis, e.board, e.port));
  // The full candidate list is shown until a port is selected; OnRemapPortSelected then replaces
  // it with the ports that suit that one.
  for (const PortEntry& e : context_->records->RemapCandidates)
    candidates_->addItem(CompactPortText(e.chassis, e.board, e.port));
}

void CReMapping::ClearMappingResults() {
  for (int i = 0; i < results_->count(); ++i) {
    qsizetype end = 0;
    const QString line = results_->item(i)->text();
    // A line holds two triples joined by "->". The first parse reports where it stopped and the
    // second goes on from there to find the target to release.
    if (ParsePortTriple(line, 0, &end))
      if (auto target = ParsePortTriple(line, end)) SetTaken(*target, false);
  }
  results_->clear();
}

void CReMapping::AutoMapPorts() {
  // Each port takes the first free record of its media class, in table order. With three ports of
  // one class and two free records, the first two are mapped and the third gets no line, which
  // OnOkButton then notices by the count.
  for (const PortEntry& e : context_->records->PortsToRemap) {
    // A port of no known class gets no candidate.
    const std::optional<int> mediaClass = MediaClassOf(e.typeCode, e.port);
    if (!mediaClass) continue;
    for (ChassisPortRecord& r : context_->records->PortTable) {
      if (r.flags[PortFlag::Mapped] || r.flags[PortFlag::IsLocked] || Reserved(r) ||
          r.flags[PortFlag::MediaClass] != *mediaClass)
        continue;
      results_->addItem(CompactPortText(e.chassis, e.board, e.port) + QStringLiteral("->") +
                        CompactPortText(r.Chassis_ID, r.Board_ID, r.Port_ID));
      // Marked at once, so the next port in the loop cannot take the same record.
      r.flags[PortFlag::Mapped] = 1;
      break;
    }
  }
}

void CReMapping::OnRemapPortSelected() {
  // Emptied before any check, so a missing selection or an unknown media class leaves no
  // candidates on show.
  candidates_->clear();
  const std::optional<PortEntry> selected = SelectedTriple(remapPorts_);
  if (!selected) return;
  const MainDialogRecords& records = *context_->records;
  const int at = FindPort(records.PortsToRemap, selected->chassis, selected->board, selected->port);
  if (at < 0) return;
  const PortEntry& entry = records.PortsToRemap[std::size_t(at)];
  const std::optional<int> mediaClass = MediaClassOf(entry.typeCode, entry.port);
  if (!mediaClass) return;
  for (const ChassisPortRecord& r : records.PortTable) {
    // A port is not offered as its own replacement.
    if (r.flags[PortFlag::MediaClass] != *mediaClass || r.SamePort(entry.chassis, entry.board, entry.port)) continue;
    if (!r.flags[PortFlag::Mapped] && !r.flags[PortFlag::IsLocked] && !Reserved(r))
      candidates_->addItem(CompactPortText(r.Chassis_ID, r.Board_ID, r.Port_ID));
  }
}

void CReMapping::OnMapPort() {
  QListWidgetItem* candidate = candidates_->currentItem();
  QListWidgetItem* port = remapPorts_->currentItem();
  // An item can be current without being selected, so both are tested.
  if (!candidate || !port || !candidate->isSelected() || !port->isSelected()) return;
  // Copies of the texts, because the items are deleted below.
  const QString candidateText = candidate->text(), portText = port->text();
  {
    // Removing the port changes the selection, which would otherwise refill the candidates halfway
    // through.
    const QSignalBlocker block(remapPorts_);
    RemoveText(candidates_, candidateText);
    RemoveText(remapPorts_, portText);
  }
  results_->addItem(portText + QStringLiteral("->") + candidateText);
  // Keeps the port out of the candidates when the next port is selected.
  if (auto target = ParsePortTriple(candidateText)) SetTaken(*target, true);
}

void CReMapping::OnUnmapPort() {
  QListWidgetItem* line = results_->currentItem();
  if (!line || !line->isSelected()) return;
  // Copied before the line is deleted, since both the old port and the target are still to be read
  // from it.
  const QString text = line->text();
  delete line;
  qsizetype end = 0;
  const std::optional<PortEntry> from = ParsePortTriple(text, 0, &end);
  if (!from) return;
  {
    const QSignalBlocker block(remapPorts_);
    remapPorts_->addItem(CompactPortText(from->chassis, from->board, from->port));
  }
  // The released target is offered again when a suitable port is next selected.
  if (auto target = ParsePortTriple(text, end)) SetTaken(*target, false);
}

// Back turns the opened file down and returns to its selection. Yes writes the mapping into the
// records and goes on to the reservation dialog.
void CReMapping::OnOkButton() {
  AppState& state = appState();
  ReservationState& rs = reservationState();
  MainDialogRecords& records = *context_->records;
  if (back_->isChecked()) {
    state.reserveFlags[ReserveSwitch::ExistingConfigLoaded] = false;
    state.usedPortCount.fill(0);
    // The file is turned down: nothing of it stays for a later choice.
    if (context_->select) context_->select->ForgetOpenedFile();
    hide();
    EnablePairRemoveButtons(*context_->testConfig);
    if (context_->mainWindow) context_->mainWindow->setEnabled(true);
    // As the dialog's text promises: the user chooses again in Select Config,
    // which no other command brings back.
    if (context_->select) ShowCentred(*context_->select);
    return;
  }
  // One result line stands for one moved port, so three ports with two lines bring up the message.
  // The dialog stays open and no record has been changed yet.
  if (results_->count() < int(records.PortsToRemap.size())) {
    ShowMessage(this, TrText("PortRemapping", "There are(is) still some/one Port(s) need to remapping").Text(),
                state.titleText);
    return;
  }
  // The lines are applied one after another to the same records, so no target may be the old port
  // of a later line: with A to B followed by B to C, entries of A would end up at C. The marks set
  // in ResetMapping guard against such chains.
  for (int i = 0; i < results_->count(); ++i) {
    const QString line = results_->item(i)->text();
    qsizetype end = 0;
    const std::optional<PortEntry> from = ParsePortTriple(line, 0, &end);
    const std::optional<PortEntry> toAddress = from ? ParsePortTriple(line, end) : std::nullopt;
    if (!toAddress) continue;
    PortEntry to = *toAddress;
    // The new port keeps its own module code.
    const int record = FindPort(records.PortTable, to.chassis, to.board, to.port);
    // Without a table record the code of the old port is carried over.
    to.typeCode = record >= 0 ? records.PortTable[std::size_t(record)].Cardtype : from->typeCode;
    for (PortEntry& e : records.ReservationTreePorts)
      if (SamePort(e, *from)) e = to;
    const int loaded = FindPort(records.ConfiguredPorts, from->chassis, from->board, from->port);
    // Address and module code are replaced; the other fields of the record stay.
    if (loaded >= 0) {
      ChassisPortRecord& r = records.ConfiguredPorts[std::size_t(loaded)];
      r.Chassis_ID = to.chassis;
      r.Board_ID = to.board;
      r.Port_ID = to.port;
      r.Cardtype = to.typeCode;
    }
    for (auto& pairs : records.LoadedPairLists)
      for (PortPairRecord& p : pairs) {
        if (SamePort(p.source, *from))
          Replace(p.source, to);
        else if (SamePort(p.destination, *from))
          Replace(p.destination, to);
      }
    // Monitor entries are replaced whole, including the module code, whereas the pair endpoints
    // above receive only the address.
    for (auto& monitors : rs.loadedMonitorPorts)
      for (PortEntry& e : monitors)
        if (SamePort(e, *from)) e = to;
  }
  hide();
  // The records must already carry the new addresses here, because they are what is applied.
  // Without a loaded configuration the dialog goes straight to the reservation.
  if (state.reserveFlags[ReserveSwitch::ExistingConfigLoaded]) {
    if (context_->select) context_->select->AcceptOpenedFile();
    ApplyLoadedConfiguration(*context_);
  }
  // Filled after the rewriting, so the tree is built from the new ports.
  context_->reserve->FillPortTree();
  ShowCentred(*context_->reserve);
}
