// The Select Config dialog: open a chassis configuration (checked against
// the chassis's ports, then applied or remapped) or create a new one; both
// release the ports of an earlier reservation first.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app_state.h"
#include "chassis_dialogs.h"
#include "chassis_pages.h"
#include "file_dialog.h"
#include "message_box.h"
#include "pair_building.h"
#include "string_table.h"
#include "test_config.h"
#include "test_page2.h"
#include "translation.h"
#include "text_fitting.h"

using chassis::ParsePortTriple;
using chassis::PortText;

namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

// The text of the next child `name`; empty when there is none (the cursor
// stays, and no neighbour's text is taken for it).
QString ReadText(XmlDocument& doc, std::u16string_view name) {
  return doc.FindChildElement(name) ? Q(doc.GetChildText()) : QString();
}

// The text of the root's child `name`, wherever it stands among the root's
// children; empty when there is none. Leaves the cursor on that child.
QString ReadRootText(XmlDocument& doc, std::u16string_view name) {
  doc.ResetCursor();
  return ReadText(doc, name);
}

// Enters the root's child `name`, wherever it stands; false when there is none.
bool EnterRootElement(XmlDocument& doc, std::u16string_view name) {
  // On success the cursor is inside the element, and the caller has to match this with
  // LeaveElement, as ReadPairs and ReadPorts do.
  doc.ResetCursor();
  return doc.FindChildElement(name) && doc.EnterElement();
}

// A decimal text's leading number, 0 without one.
long long LeadingNumber(const QString& text) {
  // At most 18 digits are taken, which always fit a long long. "100M" gives 100, while a sign is
  // not a digit, so "-5" gives 0 and the result cannot be negative.
  const QString t = text.trimmed();
  qsizetype n = 0;
  while (n < t.size() && n < 18 && t[n].isDigit()) ++n;
  return n == 0 ? 0 : t.left(n).toLongLong();
}

// The cast does no range check of its own, so T must be wide enough for the values the element can
// hold.
template <typename T>
T NumberAs(const QString& text) {
  return static_cast<T>(LeadingNumber(text));
}

// Missing parts stay 0 and parts after the fourth are ignored: "192.168.1" becomes 192, 168, 1, 0.
// Each part keeps its low eight bits only, so 300 is stored as 44.
std::array<std::uint8_t, 4> DottedQuad(const QString& text) {
  std::array<std::uint8_t, 4> bytes{};
  const QStringList parts = text.split(QLatin1Char('.'));
  for (int i = 0; i < 4 && i < parts.size(); ++i) bytes[std::size_t(i)] = std::uint8_t(LeadingNumber(parts[i]) & 0xFF);
  return bytes;
}

// The test sections in `TestTab` order.
constexpr std::u16string_view kSections[kTestCount] = {
    u"Error_Filtering", u"Forwarding", u"Broadcast_Forwarding", u"Broadcast_Latency",
    u"Forward_Pressure", u"Address_Learning", u"Address_Caching", u"Congestion_Control"};

// The page of each `TestTab`, 1 to 8.
constexpr int kPageOfTab[kTestCount] = {1, 2, 5, 6, 7, 3, 4, 8};

// More pairs than a chassis can give ports for are a broken file.
constexpr long long kMaxRelationPorts = 4096;

// One row per port kind that a configuration file counts: `element` holds the wanted number,
// `usedIndex` is the slot of usedPortCount that receives it when it fits, and `message` is the
// string shown when it does not.
struct KindCheck {
  std::u16string_view element;
  std::array<int, 2> kinds;  // available = the sum of these (0 for none)
  int usedIndex;
  int message;
};
// 100M copper can also be served by 1G copper ports, so its row adds up two kinds. With four 1G
// and two 100M copper ports, a file may ask for up to six in Port_100M_Cooper.
constexpr KindCheck kKindChecks[] = {
    {u"Port_1G_Cooper", {chassis::k1GCopper, 0}, 0, 3269},
    {u"Port_1G_Fiber", {chassis::k1GFiber, 0}, 1, 3270},
    {u"Port_100M_Cooper", {chassis::k1GCopper, chassis::k100MCopper}, 2, 3271},
    {u"Port_100M_Fiber", {chassis::k100MFiber, 0}, 3, 3272},
    {u"Port_100M_671", {chassis::k100MPof, 0}, 4, 3273},
    {u"Port_10G_891", {chassis::k10GFiber, 0}, 5, 3274},
    {u"Port_1G_731", {chassis::k1GTq731, 0}, 6, 3270},
};

std::u16string Name(const QString& text) { return text.toStdU16String(); }

void SetEndpoint(PairEndpoint& e, const PortEntry& p) {
  e.chassis = p.chassis;
  e.board = p.board;
  e.port = p.port;
}

QString PairLine(const PortPairRecord& p) {
  return PortText(p.source.chassis, p.source.board, p.source.port) + QStringLiteral("-->") +
         PortText(p.destination.chassis, p.destination.board, p.destination.port);
}

// Has a shorter arrow than PairLine, for the Congestion Control list, where two pairs joined by a
// semicolon share one line.
QString ShortPair(const PortPairRecord& p) {
  return PortText(p.source.chassis, p.source.board, p.source.port) + QStringLiteral("->") +
         PortText(p.destination.chassis, p.destination.board, p.destination.port);
}

// A null widget or one that is no list is passed over. The signals are blocked so that filling the
// list does not look like a user's action to the page's handlers.
void AddListLine(QWidget* w, const QString& text) {
  if (auto* list = qobject_cast<QListWidget*>(w)) {
    const QSignalBlocker block(list);
    list->addItem(text);
  }
}

void AddComboText(QWidget* w, const QString& text) {
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // Covers the change of the current index below as well, so neither step sets off the combo's
    // handlers.
    const QSignalBlocker block(combo);
    combo->addItem(text);
    // The port just added is the one chosen, whatever the combo held before.
    combo->setCurrentIndex(combo->count() - 1);
  }
}

QString SourceText(const PortPairRecord& p) { return PortText(p.source.chassis, p.source.board, p.source.port); }
QString DestinationText(const PortPairRecord& p) {
  return PortText(p.destination.chassis, p.destination.board, p.destination.port);
}

// Forwarding (by its traffic pattern), Broadcast Forwarding and Broadcast
// Latency show their pairs as checked tree ports rather than pair lines.
void ShowMeshedPairs(CTestConfig& host, int tab, const std::vector<PortPairRecord>& pairs,
                     const std::vector<ChassisPortRecord>& table) {
  const int page = kPageOfTab[tab];
  QWidget* sourceTree = PageControlWidget(host, page, ForwardingControl::SourceTree);
  QWidget* destinationTree = PageControlWidget(host, page, ForwardingControl::DestinationTree);
  // Here one source sends to many destinations: the destinations become checked tree ports, and
  // the source in the combo is taken from the first pair alone.
  if (tab == TestTab::BroadcastLatency) {
    for (const PortPairRecord& p : pairs) AddTreePortOnce(destinationTree, DestinationText(p), true);
    if (!pairs.empty()) AddComboText(PageControlWidget(host, page, 1378), SourceText(pairs[0]));
    return;
  }
  QWidget* meshTree = tab == TestTab::Forwarding ? PageControlWidget(host, page, ForwardingControl::MeshTree) : nullptr;
  // The pairs' ports join the trees first, in port-table order.
  for (const ChassisPortRecord& r : table) {
    // A port counts as used when it stands at either end of any pair.
    const bool used = std::any_of(pairs.begin(), pairs.end(), [&](const PortPairRecord& p) {
      return r.SamePort(p.source.chassis, p.source.board, p.source.port) ||
             r.SamePort(p.destination.chassis, p.destination.board, p.destination.port);
    });
    if (!used) continue;
    const QString text = PortText(r.Chassis_ID, r.Board_ID, r.Port_ID);
    // At this point the ports are only entered, without the mark. The loop over the pairs further
    // down marks them, and since each port is entered once, the tree keeps the order of the port
    // table and not that of the pairs.
    for (QWidget* tree : {sourceTree, destinationTree, meshTree}) AddTreePortOnce(tree, text);
  }
  TrafficMapping mapping = TrafficMapping::PartiallyMeshed;  // Broadcast Forwarding's two trees
  if (tab == TestTab::Forwarding) {
    auto* combo = qobject_cast<QComboBox*>(PageControlWidget(host, page, ForwardingControl::MappingCombo));
    // Without the combo the index is -1, the same as for a combo with nothing chosen. The page's
    // settings must be in place before this is read, since they decide how the pairs are shown.
    mapping = TrafficMappingFromIndex(combo ? combo->currentIndex() : -1);
  }
  for (const PortPairRecord& p : pairs) {
    switch (mapping) {
      case TrafficMapping::Pair:
        AddListLine(PageControlWidget(host, page, 1057), PairLine(p));
        break;
      // In a full mesh each port both sends and receives, so both ends are marked in the one mesh
      // tree.
      case TrafficMapping::FullyMeshed:
        AddTreePortOnce(meshTree, SourceText(p), true);
        AddTreePortOnce(meshTree, DestinationText(p), true);
        break;
      case TrafficMapping::PartiallyMeshed:
        AddTreePortOnce(sourceTree, SourceText(p), true);
        AddTreePortOnce(destinationTree, DestinationText(p), true);
        break;
      case TrafficMapping::None:
        break;
    }
  }
}

}  // namespace

// Carries a loaded configuration over to the live records in two passes: first the port settings
// into the port table, then the pairs and monitor ports of each test into the lists used for the
// run, together with their display on the pages. The records and the test pages of the context
// must be set.
void ApplyLoadedConfiguration(ChassisContext& context) {
  MainDialogRecords& records = *context.records;
  ReservationState& rs = reservationState();
  for (const ChassisPortRecord& loaded : records.ConfiguredPorts) {
    const int at = FindPort(records.PortTable, loaded.Chassis_ID, loaded.Board_ID, loaded.Port_ID);
    // A configured port that the chassis does not have is passed over and not added to the table.
    // For a match only the settings are copied; card type and lock state stay as the table has
    // them.
    if (at >= 0) {
      ChassisPortRecord& r = records.PortTable[std::size_t(at)];
      r.Rate = loaded.Rate;
      r.Duplex = loaded.Duplex;
      r.Protocol = loaded.Protocol;
      r.SMAC = loaded.SMAC;
      r.flowcontrol = loaded.flowcontrol;
      r.autonegotiation = loaded.autonegotiation;
      r.flags[PortFlag::Mediawatingtime] = loaded.flags[PortFlag::Mediawatingtime];
      r.flags[PortFlag::Media_Time_Out] = loaded.flags[PortFlag::Media_Time_Out];
      r.Enable_VLAN = loaded.Enable_VLAN;
      r.Vlan_Priority = loaded.Vlan_Priority;
      r.CFI = loaded.CFI;
      r.Vlan_ID = loaded.Vlan_ID;
      r.Source_IP = loaded.Source_IP;
      r.Gateway_IP = loaded.Gateway_IP;
      r.MASK = loaded.MASK;
    }
    // Protocol 0 or 1 is given to the whole table, not just to the matching port. With several
    // configured ports the later one wins: 0 followed by 1 leaves all ports at 1, while a
    // following 2 changes only its own port.
    if (loaded.Protocol <= 1)
      for (ChassisPortRecord& r : records.PortTable) r.Protocol = loaded.Protocol;
  }
  CTestConfig& host = *context.testConfig;
  for (int tab = 0; tab < kTestCount; ++tab) {
    const int page = kPageOfTab[tab];
    const std::vector<PortPairRecord>& loaded = records.LoadedPairLists[std::size_t(tab)];
    // Replaced, not appended to: pairs of an earlier open that was cancelled
    // before any reservation would otherwise run again.
    std::vector<PortPairRecord>& target = records.TestPairLists[std::size_t(tab)];
    target.clear();
    QWidget* lines = PageControlWidget(host, page, 1057);
    if (tab == TestTab::CongestionControl) {
      // Two neighbouring pairs make one line, so four loaded pairs give two lines. The bound j + 1
      // keeps the second pair of a line inside the list.
      for (std::size_t j = 0; j + 1 < loaded.size(); j += 2)
        AddListLine(lines, ShortPair(loaded[j]) + QLatin1Char(';') + ShortPair(loaded[j + 1]));
      for (const PortPairRecord& p : loaded) target.push_back(p);
      continue;
    }
    for (const PortPairRecord& p : loaded) target.push_back(p);
    if (tab == TestTab::Forwarding || tab == TestTab::BroadcastForwarding || tab == TestTab::BroadcastLatency)
      ShowMeshedPairs(host, tab, loaded, records.PortTable);
    else
      for (const PortPairRecord& p : loaded) AddListLine(lines, PairLine(p));
    if (tab == TestTab::AddressLearning || tab == TestTab::AddressCaching) {
      // The same index, 0 for Address Learning and 1 for Address Caching, selects the loaded
      // monitor ports, the live list and the remembered text.
      const int which = tab == TestTab::AddressLearning ? 0 : 1;
      const std::size_t mark =
          which == 0 ? chassis::ReserveFlag::AddressLearningMark : chassis::ReserveFlag::AddressCachingMark;
      // Marks a port as used by this test. Each of the two tests has its own flag, so a port can
      // belong to both, and the ends of the pairs and the monitor ports are marked alike.
      auto markPort = [&](std::uint16_t c, std::uint8_t b, std::uint8_t p) {
        for (ChassisPortRecord& r : records.PortTable)
          if (r.SamePort(c, b, p)) r.flags[mark] = 1;
      };
      for (const PortPairRecord& p : loaded) {
        markPort(p.source.chassis, p.source.board, p.source.port);
        markPort(p.destination.chassis, p.destination.board, p.destination.port);
      }
      records.MonitorPortLists[std::size_t(which)].clear();
      for (const PortEntry& m : rs.loadedMonitorPorts[std::size_t(which)]) {
        const QString text = PortText(m.chassis, m.board, m.port);
        // When there is more than one monitor port, the last stays chosen in the combo, and the
        // remembered text names that same port.
        AddComboText(PageControlWidget(host, page, 1036), text);
        (which == 0 ? rs.alMonitorText : rs.acMonitorText) = text;
        records.MonitorPortLists[std::size_t(which)].push_back(m);
        markPort(m.chassis, m.board, m.port);
      }
    }
  }
}

CSelectConfig::CSelectConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(kTemplate));
  auto* text = new BetweenWordsLabel(this);
  text->setWordWrap(true);
  // The width stays; the wrapped lines take the height they need in the
  // font in use.
  text->setFixedWidth(324);
  open_ = new QRadioButton(this);
  create_ = new QRadioButton(this);
  open_->setObjectName(QString::number(kOpen));
  create_->setObjectName(QString::number(kCreate));
  open_->setChecked(true);
  auto* ok = new QPushButton(this);
  ok->setObjectName(QString::number(kOk));
  // The title and the labels are all set in this one callback, so a change of language has a
  // single place that renews them.
  OnLanguageChange(this, [this, text, ok] {
    setWindowTitle(TrText("SelectConfig", "Select Config").Text());
    text->setText(TrText("SelectConfig", "Please choose if you would like to \"Open an Existing Configuration\" or "
                                         "\"Create a New Configuration\", then click OK.")
                      .Text());
    open_->setText(TrText("SelectConfig", "Open an Existing Configuration").Text());
    create_->setText(TrText("SelectConfig", "Create a New Configuration").Text());
    ok->setText(TrText("SelectConfig", "OK").Text());
  });
  ok->setMinimumSize(80, 28);
  ok->setDefault(true);
  auto* choices = new QVBoxLayout;
  choices->setContentsMargins(26, 0, 0, 0);
  choices->setSpacing(4);
  choices->addWidget(open_);
  choices->addWidget(create_);
  auto* layout = new QVBoxLayout(this);
  // Ties the dialog to the size its layout needs: it grows with a longer translation and cannot be
  // resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setContentsMargins(14, 10, 14, 8);
  layout->setSpacing(8);
  layout->addWidget(text);
  layout->addLayout(choices);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  connect(ok, &QPushButton::clicked, this, &CSelectConfig::OnOK);
  // An empty path means that the user cancelled, and OnOK relies on that. The folder and the
  // filter text are worked out at each call, so the filter follows the current language.
  chooseFile = [this] {
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Config/"));
    QFileDialog dialog(this, QString(), folder, TrText("Messages", "XML   Files(*.xml)").Text());
    dialog.setFileMode(QFileDialog::ExistingFile);
    FitFileDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().front();
  };
}

void CSelectConfig::keyPressEvent(QKeyEvent* event) {
  // QDialog would answer Escape by rejecting, which closes the dialog without a choice. The key is
  // accepted here and goes no further.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CSelectConfig::OnOK() {
  chassis::RequireGuiThread("Select Config");
  if (open_->isChecked()) {
    appState().reserveFlags[ReserveSwitch::OpeningConfig] = true;
    const QString path = chooseFile ? chooseFile() : QString();
    if (path.isEmpty()) {
      // After a cancelled file choice the main window becomes usable again, while this dialog is
      // not hidden and can take another choice.
      if (context_->mainWindow) context_->mainWindow->setEnabled(true);
      return;
    }
    OpenConfiguration(path);
  } else {
    CreateConfiguration();
  }
}

// Takes back the previous selection: tree flags, pairs, monitor ports and the locks on the
// chassis. With `loadedToo` the lists read from a file go as well, which OpenConfiguration asks
// for and CreateConfiguration does not.
void CSelectConfig::ReleaseEarlierReservation(bool loadedToo) {
  AppState& state = appState();
  // Without an earlier reservation nothing at all is cleared, so callers that need empty lists or
  // flags have to reset them on their own.
  if (state.reserveFlags[ReserveSwitch::NoReservationYet]) return;
  MainDialogRecords& records = *context_->records;
  ReservationState& rs = reservationState();
  for (ChassisPortRecord& r : records.PortTable) {
    r.flags[PortFlag::Mapped] = 0;
    r.flags[PortFlag::SelectedInTree] = 0;
  }
  for (auto& pairs : records.TestPairLists) pairs.clear();
  for (auto& monitors : records.MonitorPortLists) monitors.clear();
  records.HostPairList.clear();
  if (loadedToo) {
    for (auto& pairs : records.LoadedPairLists) pairs.clear();
    for (auto& monitors : rs.loadedMonitorPorts) monitors.clear();
  }
  // The masks are taken and cleared here, before the next selection can set
  // bits again; the worker gets the copy.
  const LockPortMasks earlier = rs.masks;
  rs.masks.Reset();
  chassis::ChassisLink::Instance().StartUnlock(std::uint16_t(state.chassisNumber.load()), earlier);
  if (context_->timedProgress) context_->timedProgress(2, QStringLiteral("Processing..."));
}

void CSelectConfig::CreateConfiguration() {
  AppState& state = appState();
  state.reserveFlags[ReserveSwitch::OpeningConfig] = false;
  state.reserveFlags[ReserveSwitch::ExistingConfigLoaded] = false;
  ReleaseEarlierReservation(false);
  // Not covered by the call above in every case, since that one returns early as long as nothing
  // has been reserved.
  for (ChassisPortRecord& r : context_->records->PortTable) r.flags[PortFlag::SelectedInTree] = 0;
  hide();
  // Filled after the flags have been reset and before the dialog appears, so the tree starts
  // without ports of an earlier selection.
  context_->reserve->FillPortTree();
  ShowCentred(*context_->reserve);
}

// Compares the numbers in the file with the ports the chassis has, first in total and then by
// kind. The totals stored in classPortsAvailable are used again by ReadPorts as its limit, so this
// check has to run before it.
bool CSelectConfig::CheckPortCounts(XmlDocument& doc) {
  AppState& state = appState();
  const auto available = chassis::CountAvailablePorts(context_->records->PortTable);
  std::copy(available.begin(), available.end(), state.classPortsAvailable.begin());
  // With eight ports available a file asking for eight passes and one asking for nine ends here,
  // before any kind is looked at.
  if (LeadingNumber(ReadRootText(doc, u"Port_Number")) > available[chassis::kAllPorts]) {
    ShowStringMessage(this, 3268, MessageKind::Warning);
    return false;
  }
  QString shortKinds;
  for (const KindCheck& check : kKindChecks) {
    const long long wanted = LeadingNumber(ReadRootText(doc, check.element));
    long long have = 0;
    // The 0 in `kinds` marks an unused place and must not be taken as an index to add.
    for (int kind : check.kinds)
      if (kind != 0) have += available[std::size_t(kind)];
    // The texts of all kinds that fall short are gathered, so the user sees them in one box. A
    // kind the file does not mention counts as 0 wanted, which always fits.
    if (wanted > have)
      shortKinds += Str(check.message);
    else
      state.usedPortCount[std::size_t(check.usedIndex)] = std::int32_t(wanted);
  }
  if (shortKinds.isEmpty()) return true;
  state.messageText = shortKinds;
  ShowMessage(this, shortKinds, state.titleText, MessageKind::Warning);
  // Kinds that did fit have already stored their numbers in the loop; they are wiped so that a
  // refused file leaves no counts behind.
  state.usedPortCount.fill(0);
  return false;
}

// Appends the pairs and monitor ports of each test section to the loaded lists. It clears nothing,
// so OpenConfiguration empties these lists first.
void CSelectConfig::ReadPairs(XmlDocument& doc) {
  MainDialogRecords& records = *context_->records;
  ReservationState& rs = reservationState();
  for (int tab = 0; tab < kTestCount; ++tab) {
    // A test without a section in the file simply keeps an empty list.
    if (!EnterRootElement(doc, kSections[tab])) continue;
    if (doc.FindChildElement(u"Port_Relation")) {
      doc.EnterElement();
      const long long count = std::min(LeadingNumber(ReadText(doc, u"Relation_Ports")), kMaxRelationPorts);
      const bool congestion = tab == TestTab::CongestionControl;
      // For Congestion Control the count names pairs, but each element holds two of them: a count
      // of 4 is read from Pair_0 and Pair_1, with four ports in each.
      const long long elements = congestion ? count / 2 : count;
      for (long long i = 0; i < elements; ++i) {
        const QString key = QStringLiteral("Pair_%1").arg(i);
        const QString text = ReadText(doc, Name(key));
        std::vector<PortEntry> ends;
        // ParsePortTriple moves this position on past each port it reads, and the loop ends at the
        // first place where no further port can be read.
        qsizetype at = 0;
        while (auto e = ParsePortTriple(text, at, &at)) ends.push_back(*e);
        PortPairRecord pair;
        if (tab == TestTab::Forwarding) {
          // The targets and the element names below are parallel lists: entry f of one belongs to
          // entry f of the other, so both have to be changed together.
          std::int32_t* fields[] = {&pair.StreamID, &pair.ThisIndex, &pair.NextIndex, &pair.EndIndex,
                                    &pair.pkt_division, &pair.pkt_group_total, &pair.pkt_group_this,
                                    &pair.check_BiDirect};
          const char16_t* names[] = {u"_StreamID", u"_ThisIndex", u"_NextIndex", u"_EndIndex",
                                     u"_pkt_division", u"_pkt_group_total", u"_pkt_group_this", u"_check_BiDirect"};
          // These two texts are dropped, because the ends have already been taken from the pair's
          // own element; the reads only carry the cursor past them.
          ReadText(doc, Name(key + QStringLiteral("_S")));
          ReadText(doc, Name(key + QStringLiteral("_D")));
          // A missing element yields 0 and leaves the cursor where it was, so the fields after it
          // are still found.
          for (int f = 0; f < 8; ++f)
            *fields[f] = NumberAs<std::int32_t>(ReadText(doc, Name(key + QString::fromStdU16String(names[f]))));
        }
        // A pair text that names too few ports is skipped: it would become a pair to nowhere.
        for (std::size_t k = 0; k + 1 < ends.size() && k < (congestion ? 4u : 2u); k += 2) {
          // The ends are used two by two. Four ends give two pairs for Congestion Control (k = 0
          // and 2), while the other tests stop after the first two ends. Each pair starts from a
          // copy, so it carries the stream fields read above.
          PortPairRecord p = pair;
          SetEndpoint(p.source, ends[k]);
          SetEndpoint(p.destination, ends[k + 1]);
          records.LoadedPairLists[std::size_t(tab)].push_back(p);
        }
      }
      // Back to the section itself, where Monitor_Port is looked for next.
      doc.LeaveElement();
    }
    if (tab == TestTab::AddressLearning || tab == TestTab::AddressCaching) {
      // A text that is missing or names no port adds nothing, so the loaded monitor list may stay
      // empty.
      if (auto monitor = ParsePortTriple(ReadText(doc, u"Monitor_Port")))
        rs.loadedMonitorPorts[tab == TestTab::AddressLearning ? 0 : 1].push_back(*monitor);
    }
    doc.LeaveElement();
  }
}

void CSelectConfig::ReadPorts(XmlDocument& doc) {
  MainDialogRecords& records = *context_->records;
  // Checked against the chassis's ports before: no more ports than it has.
  const long long count = std::min<long long>(LeadingNumber(ReadRootText(doc, u"Port_Number")),
                                              std::max<std::int32_t>(0, appState().classPortsAvailable[chassis::kAllPorts]));
  for (long long i = 0; i < count; ++i) {
    // A gap in the numbering is passed over and does not end the loop: without Port1, Port2 is
    // still read.
    if (!EnterRootElement(doc, Name(QStringLiteral("Port%1").arg(i)))) continue;
    ChassisPortRecord r;
    // ReadText searches onward from the cursor, so these reads have to keep the order in which the
    // elements stand in the file. A changed order could leave a field empty, which reads as 0.
    r.Chassis_ID = NumberAs<std::uint16_t>(ReadText(doc, u"Chassis_ID"));
    r.Board_ID = NumberAs<std::uint8_t>(ReadText(doc, u"Board_ID"));
    r.Port_ID = NumberAs<std::uint8_t>(ReadText(doc, u"Port_ID"));
    r.Rate = NumberAs<std::int16_t>(ReadText(doc, u"Rate"));
    r.Duplex = NumberAs<std::uint16_t>(ReadText(doc, u"Duplex"));
    r.Cardtype = NumberAs<std::uint8_t>(ReadText(doc, u"Cardtype"));
    r.Protocol = NumberAs<std::uint16_t>(ReadText(doc, u"Protocol"));
    r.SMAC = ReadText(doc, u"SMAC");
    r.flowcontrol = NumberAs<std::uint8_t>(ReadText(doc, u"flowcontrol"));
    r.autonegotiation = NumberAs<std::uint8_t>(ReadText(doc, u"autonegotiation"));
    r.flags[PortFlag::Mediawatingtime] = NumberAs<std::uint8_t>(ReadText(doc, u"Mediawatingtime"));
    r.flags[PortFlag::Media_Time_Out] = NumberAs<std::uint8_t>(ReadText(doc, u"Media_Time_Out"));
    r.Enable_VLAN = NumberAs<std::uint8_t>(ReadText(doc, u"Enable_VLAN"));
    r.Vlan_Priority = NumberAs<std::uint8_t>(ReadText(doc, u"Vlan_Priority"));
    r.CFI = NumberAs<std::uint8_t>(ReadText(doc, u"CFI"));
    r.Vlan_ID = NumberAs<std::uint16_t>(ReadText(doc, u"Vlan_ID"));
    r.Is8023Enable = NumberAs<std::uint8_t>(ReadText(doc, u"Is8023Enable"));
    // The 802.2 header values.
    r.setting4 = 0xAA;
    r.setting5 = 0xAA;
    r.setting6 = 0x03;
    r.Source_IP = DottedQuad(ReadText(doc, u"Source_IP"));
    r.Gateway_IP = DottedQuad(ReadText(doc, u"Gateway_IP"));
    r.MASK = DottedQuad(ReadText(doc, u"MASK"));
    r.SPort = NumberAs<std::uint16_t>(ReadText(doc, u"SPort"));
    r.DPort = NumberAs<std::uint16_t>(ReadText(doc, u"DPort"));
    // Any number other than 0 becomes 1. This is the state noted in the file; whether the port is
    // locked now is taken from the port table further down.
    r.flags[PortFlag::IsLocked] = LeadingNumber(ReadText(doc, u"IsLocked")) != 0 ? 1 : 0;
    doc.LeaveElement();
    PortEntry entry{r.Chassis_ID, r.Board_ID, r.Port_ID, r.Cardtype};
    configPorts_.push_back(entry);
    const std::vector<ChassisPortRecord>& table = records.PortTable;
    // The card type has to agree too: a port at the same address on a different kind of card is no
    // match.
    auto match = std::find_if(table.begin(), table.end(), [&](const ChassisPortRecord& t) {
      return t.SamePort(entry.chassis, entry.board, entry.port) && t.Cardtype == entry.typeCode;
    });
    // A port needs remapping when the chassis has no such port or when its port there is locked at
    // present.
    if (match == table.end() || match->flags[PortFlag::IsLocked]) records.PortsToRemap.push_back(entry);
    // Ports to be remapped are kept here as well, with all their settings. The move comes last
    // because the record is not needed after it.
    records.ConfiguredPorts.push_back(std::move(r));
  }
}

// Loads and checks the file, gives up the earlier reservation, then reads pairs and ports. If
// every port matches the chassis the configuration is applied at once, otherwise the remap dialog
// takes over. The document stays in the member document_, because AcceptOpenedFile reads names and
// settings from it later.
void CSelectConfig::OpenConfiguration(const QString& path) {
  AppState& state = appState();
  MainDialogRecords& records = *context_->records;
  ReservationState& rs = reservationState();
  state.reserveFlags[ReserveSwitch::OpeningConfig] = true;
  XmlDocument& doc = document_;
  const bool loaded = doc.LoadFile(path.toStdString());
  if (!loaded || !doc.ParseSucceeded()) {
    // Tells a missing file from a damaged one by the result text of the loader; every other
    // failure is reported as not well formed.
    const bool missing = Q(doc.GetResultText()) == QStringLiteral("No such file or directory");
    const QString text = missing ? QStringLiteral("\r\n--> Can't find the config file !\r\n\"%1\"")
                                 : QStringLiteral("\r\n--> This config file is not well formed !\r\n\"%1\"");
    ShowMessage(this, text.arg(path), state.titleText, MessageKind::Warning);
    return;
  }
  // A plain configuration names no chassis ports: it would open an empty
  // tree. The file itself is fine, so the message says what it lacks.
  doc.ResetCursor();
  // The comma expression puts the cursor back between the two searches, so "Port0" is found
  // wherever it stands relative to "Port_Number".
  if (!doc.FindChildElement(u"Port_Number") || (doc.ResetCursor(), !doc.FindChildElement(u"Port0"))) {
    ShowMessage(this,
                QStringLiteral("\r\n--> This config file is not well formed !\r\n\"%1\"").arg(path) +
                    QStringLiteral("\r\n\r\nIt names no chassis ports (no \"Port_Number\" and \"Port0\" "
                                   "elements): it holds test settings only, as Save Config writes them. Choose "
                                   "\"Create a New Configuration\" to reserve chassis ports without a file."),
                state.titleText, MessageKind::Warning);
    return;
  }
  // Comes after the file has been read and found to name chassis ports, so a file refused up to
  // here leaves an earlier reservation as it is.
  ReleaseEarlierReservation(true);

  // The names, the base MAC address and the test settings wait until the
  // file is taken (AcceptOpenedFile): a file that does not fit, or whose
  // remapping the user turns down, leaves none of them behind.
  if (!CheckPortCounts(doc)) return;

  // Emptied here whatever happened before, since ReleaseEarlierReservation returns early without a
  // reservation, and ReadPairs and ReadPorts only append.
  records.ReservationTreePorts.clear();
  records.PortsToRemap.clear();
  records.RemapCandidates.clear();
  rs.keptPorts.clear();
  configPorts_.clear();
  records.ConfiguredPorts.clear();
  for (auto& pairs : records.LoadedPairLists) pairs.clear();
  for (auto& monitors : rs.loadedMonitorPorts) monitors.clear();
  ReadPairs(doc);
  ReadPorts(doc);

  state.reserveFlags[ReserveSwitch::ExistingConfigLoaded] = true;
  // The reservation tree starts from the ports as the file names them, including those that are
  // about to be remapped.
  records.ReservationTreePorts = configPorts_;
  for (ChassisPortRecord& r : records.PortTable) {
    r.flags[PortFlag::Mapped] = 0;
    r.flags[PortFlag::SelectedInTree] = 0;
  }
  // One port without a match is enough to hold back the whole configuration; ApplyConfiguration is
  // then not called from here.
  if (!records.PortsToRemap.empty()) {
    StartRemapping();
    return;
  }
  ApplyConfiguration();
}

void CSelectConfig::StartRemapping() {
  MainDialogRecords& records = *context_->records;
  ReservationState& rs = reservationState();
  // Sorts the ports for the remap dialog. If the file names ports A, B and C and only B has no
  // match, A and C are kept, and the candidates are the table's ports other than these three.
  for (const PortEntry& e : configPorts_)
    if (FindPort(records.PortsToRemap, e.chassis, e.board, e.port) < 0) rs.keptPorts.push_back(e);
  for (const ChassisPortRecord& r : records.PortTable)
    if (FindPort(configPorts_, r.Chassis_ID, r.Board_ID, r.Port_ID) < 0)
      records.RemapCandidates.push_back({r.Chassis_ID, r.Board_ID, r.Port_ID, r.Cardtype});
  // Called once all three lists are complete, and before the dialog is shown.
  context_->remap->ResetMapping();
  hide();
  ShowCentred(*context_->remap);
}

// Takes over the parts of the file that concern no single port. It reads from document_, so a file
// must have been loaded by OpenConfiguration before.
void CSelectConfig::AcceptOpenedFile() {
  AppState& state = appState();
  XmlDocument& doc = document_;
  // A missing element gives an empty text, which replaces the earlier name. The base MAC address
  // below is treated differently: when empty, it leaves the present one alone.
  state.dutName = ReadRootText(doc, u"DUT_NAME");
  state.testerName = ReadRootText(doc, u"Tester");
  const QString baseMac = ReadRootText(doc, u"Base_MAC_Address");
  if (!baseMac.isEmpty() && context_->applyBaseMac) context_->applyBaseMac(baseMac);
  // The test settings and the frame setup, wherever "Test_Config" stands.
  if (context_->applyTestSettings) {
    doc.ResetCursor();
    context_->applyTestSettings(doc);
  }
}

// Drops what was read from the file, in the records, the reservation state and configPorts_, and
// takes back the mapping marks in the port table. The lists used for the run, TestPairLists and
// MonitorPortLists, are not touched.
void CSelectConfig::ForgetOpenedFile() {
  MainDialogRecords& records = *context_->records;
  ReservationState& rs = reservationState();
  records.ConfiguredPorts.clear();
  records.ReservationTreePorts.clear();
  records.PortsToRemap.clear();
  records.RemapCandidates.clear();
  for (auto& pairs : records.LoadedPairLists) pairs.clear();
  for (auto& monitors : rs.loadedMonitorPorts) monitors.clear();
  rs.keptPorts.clear();
  configPorts_.clear();
  for (ChassisPortRecord& r : records.PortTable) r.flags[PortFlag::Mapped] = 0;
}

void CSelectConfig::ApplyConfiguration() {
  // The file's settings go first, because ApplyLoadedConfiguration reads the traffic mapping from
  // the Forwarding page to decide how the pairs are shown.
  AcceptOpenedFile();
  ApplyLoadedConfiguration(*context_);
  hide();
  // The tree is filled after the records have been brought up to date, so it is built from the
  // applied configuration.
  context_->reserve->FillPortTree();
  ShowCentred(*context_->reserve);
}
