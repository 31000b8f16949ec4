/*
 * Keeps the port lists, pair lines, pair records and port table marks in step while pairs are
 * added and removed, and builds the records of a test from its chosen mapping. Manual pairing goes
 * through the Choose functions, AddPair and RemovePair. The Reserve functions empty their test's
 * vector first; for meshed mappings RunPass writes one group per source, ClosePass links each
 * group into a ring, and FinishVector fills in totals and port marks. That order matters, because
 * each step reads the group numbers left by the one before.
 */
#include "pair_building.h"

#include <algorithm>

#include "port_address.h"

// ---------------------------------------------------------------------------
// Port classes

int PortClassOf(std::uint8_t typeCode, std::uint8_t port) {
  // The code is a character, so '5' here is the byte 53 and not the number 5. Type '6' is the one
  // case where the port number decides as well.
  switch (typeCode) {
    case '5':
      return PortClass::Copper1G;
    case '4':
      return PortClass::Fiber1G;
    case '6':
      if (port == 1 || port == 2) return PortClass::Copper1G;
      if (port == 3 || port == 4) return PortClass::Fiber1G;
      return kNoPortClass;
    case 'D':
      return PortClass::Copper100M;
    case 'B':
      return PortClass::Fiber100M;
    case 'C':
      return PortClass::PlasticFiber100M;
    case 'T':
    case 'X':
    case 'Y':
      return PortClass::Fiber10G;
    case '7':
      return PortClass::Tq731;
    default:
      return kNoPortClass;
  }
}

int PortClassOf(const ChassisPortRecord& entry) {
  return PortClassOf(entry.Cardtype, entry.Port_ID);
}

QString PortClassKey(int portClass) {
  // The position in this array is the class value, so the strings must stay in the order of the
  // PortClass constants. A new class without a string would leave a null pointer here.
  static const char* const kKeys[PortClass::Count] = {
      "Port_1G_Cooper", "Port_1G_Fiber", "Port_100M_Cooper", "Port_100M_Fiber",
      "Port_100M_671",  "Port_10G_891",  "Port_1G_731"};
  if (portClass < 0 || portClass >= PortClass::Count) return {};
  return QString::fromLatin1(kKeys[portClass]);
}

// ---------------------------------------------------------------------------
// Pair lists

namespace {

// The pointer refers into the vector and is valid only until the table is resized. A null result
// means that the table has no such port.
ChassisPortRecord* FindEntry(std::vector<ChassisPortRecord>& table, const PairEndpoint& port) {
  const int i = FindPort(table, port.chassis, port.board, port.port);
  return i < 0 ? nullptr : &table[static_cast<std::size_t>(i)];
}

void RemoveFirst(QStringList& list, const QString& text) {
  // Takes out one occurrence at most; a text that is not in the list is no error.
  const qsizetype i = list.indexOf(text);
  if (i >= 0) list.removeAt(i);
}

// Marks a pair port and counts it; a port that the table does not hold
// changes nothing.
void MarkPairPort(PairListTarget& target, const PairEndpoint& port, bool inPair) {
  ChassisPortRecord* entry = FindEntry(target.portTable, port);
  if (!entry) return;
  // The flag is set before the counter check, so ports are marked even when no counts are kept.
  // Marking a port twice leaves the flag at 1 but counts it twice.
  entry->flags[PortFlag::inPair] = inPair ? 1 : 0;
  if (!target.usedPortCount) return;
  const int portClass = PortClassOf(*entry);
  if (portClass != kNoPortClass) (*target.usedPortCount)[portClass] += inPair ? 1 : -1;
}

}  // namespace

// The list must already be sorted, as the binary search depends on it. The order is that of the
// characters, so "10" comes before "2". Duplicates are not refused; an equal text goes behind the
// existing one.
void InsertPortSorted(QStringList& list, const QString& text) {
  list.insert(std::upper_bound(list.begin(), list.end(), text), text);
}

// A port cannot be both ends of a pair, so the chosen source disappears from the destinations and
// the previous choice returns. With destinations A, B, C, choosing A leaves B, C; choosing B next
// leaves A, C. Choosing B again changes nothing.
void ChooseSourcePort(PairListContents& lists, const QString& source) {
  if (source.isEmpty()) return;
  RemoveFirst(lists.destinationPorts, source);
  if (!lists.hiddenSource.isEmpty() && lists.hiddenSource != source)
    InsertPortSorted(lists.destinationPorts, lists.hiddenSource);
  lists.hiddenSource = source;
}

// The mirror image of ChooseSourcePort: the chosen destination is hidden from the source list.
void ChooseDestinationPort(PairListContents& lists, const QString& destination) {
  if (destination.isEmpty()) return;
  RemoveFirst(lists.sourcePorts, destination);
  if (!lists.hiddenDestination.isEmpty() && lists.hiddenDestination != destination)
    InsertPortSorted(lists.sourcePorts, lists.hiddenDestination);
  lists.hiddenDestination = destination;
}

bool AddPair(PairListContents& lists, PairListTarget& target, const QString& source,
             const QString& destination) {
  PairEndpoint s, d;
  // Everything is checked before the first change, so a false result leaves lists, records and
  // marks untouched.
  if (!ParsePortAddress(s, source) || !ParsePortAddress(d, destination) || s == d) return false;

  RemoveFirst(lists.destinationPorts, source);
  RemoveFirst(lists.sourcePorts, destination);
  MarkPairPort(target, s, true);
  MarkPairPort(target, d, true);

  PortPairRecord record;
  record.source = s;
  record.destination = d;
  // The record and its line are appended together, which keeps both in the same order.
  target.pairs.push_back(record);
  lists.pairLines.append(PairLineText(source, destination));

  // With the two removals above, both ports are now gone from both lists, so neither can be
  // offered for a second pair.
  RemoveFirst(lists.sourcePorts, source);
  RemoveFirst(lists.destinationPorts, destination);
  // The hidden ports are forgotten, not put back. Otherwise the next choice would return a port
  // that is now paired to the list.
  lists.hiddenSource.clear();
  lists.hiddenDestination.clear();
  return true;
}

bool RemovePair(PairListContents& lists, PairListTarget& target, int line) {
  if (line < 0 || line >= lists.pairLines.size()) return false;
  // The line is taken out before it is parsed, so an unreadable one disappears even though the
  // result is false; records, marks and port lists then stay as they are. RemoveAllPairs relies on
  // this: each call shortens the list, so its loop ends.
  const QString text = lists.pairLines.takeAt(line);
  QString sourceText, destinationText;
  PairEndpoint s, d;
  if (!SplitPairLine(text, sourceText, destinationText) || !ParsePortAddress(s, sourceText) ||
      !ParsePortAddress(d, destinationText))
    return false;

  // Undoes the four removals of AddPair: each port becomes available again as source and as
  // destination.
  InsertPortSorted(lists.sourcePorts, destinationText);
  InsertPortSorted(lists.sourcePorts, sourceText);
  InsertPortSorted(lists.destinationPorts, destinationText);
  InsertPortSorted(lists.destinationPorts, sourceText);

  MarkPairPort(target, s, false);
  // The record is found by its source alone and the first match goes. This fits the rule that a
  // paired port is no longer offered for another pair.
  const auto it = std::find_if(target.pairs.begin(), target.pairs.end(),
                               [&](const PortPairRecord& r) { return r.source == s; });
  if (it != target.pairs.end()) target.pairs.erase(it);
  MarkPairPort(target, d, false);
  return true;
}

void RemoveAllPairs(PairListContents& lists, PairListTarget& target) {
  while (!lists.pairLines.isEmpty()) RemovePair(lists, target, 0);
}

// Pairs port 1 with 2 and port 3 with 4 on each board, without looking up whether the table holds
// the second port. The port lists end up empty, since every table entry is marked as paired.
void AutoPair(PairListContents& lists, PairListTarget& target) {
  lists = PairListContents{};
  target.pairs.clear();
  for (ChassisPortRecord& entry : target.portTable) {
    entry.flags[PortFlag::inPair] = 1;
    if (entry.Port_ID != 1 && entry.Port_ID != 3) continue;
    PortPairRecord record;
    record.source = {entry.Chassis_ID, entry.Board_ID, entry.Port_ID};
    record.destination = {entry.Chassis_ID, entry.Board_ID,
                          static_cast<std::uint8_t>(entry.Port_ID + 1)};
    target.pairs.push_back(record);
    lists.pairLines.append(PairLineText(record.source, record.destination));
    const int portClass = PortClassOf(entry);
    // Both ports are counted under the class of the first. This holds for type '6' too, where 1
    // and 2 share one class and 3 and 4 another. The counts are added to and not reset.
    if (target.usedPortCount && portClass != kNoPortClass)
      (*target.usedPortCount)[portClass] += 2;
  }
}

// ---------------------------------------------------------------------------
// Trees and the mapping combo

QStringList TrafficMappingItems() {
  return {QStringLiteral("Pair"), QStringLiteral("Fully Meshed"),
          QStringLiteral("Partially Meshed")};
}

// The indexes follow the order of TrafficMappingItems, so both must change together. A combo
// without a selection has index -1 and gives None.
TrafficMapping TrafficMappingFromIndex(int index) {
  switch (index) {
    case 0:
      return TrafficMapping::Pair;
    case 1:
      return TrafficMapping::FullyMeshed;
    case 2:
      return TrafficMapping::PartiallyMeshed;
    default:
      return TrafficMapping::None;
  }
}

// Must run before the click takes effect: `checked` is still the old state, so an unchecked item
// is one about to be checked. The result is the index of the twin that was unchecked, or -1 when
// the other tree did not change.
int UncheckTwinInOtherTree(const PortTree& clicked, int clickedIndex, PortTree& other) {
  if (clickedIndex < 0 || clickedIndex >= static_cast<int>(clicked.size())) return -1;
  const PortTreeItem& item = clicked[static_cast<std::size_t>(clickedIndex)];
  if (item.checked) return -1;  // the click unchecks it
  for (std::size_t i = 0; i < other.size(); ++i) {
    if (other[i].text != item.text) continue;
    if (!other[i].checked) return -1;
    other[i].checked = false;
    return static_cast<int>(i);
  }
  return -1;
}

// The counterpart for a single source text. The search ends at the first item with that text,
// whether or not it was checked.
int UncheckSourceInDestinations(const QString& source, PortTree& destinations) {
  for (std::size_t i = 0; i < destinations.size(); ++i) {
    if (destinations[i].text != source) continue;
    if (!destinations[i].checked) return -1;
    destinations[i].checked = false;
    return static_cast<int>(i);
  }
  return -1;
}

bool ClearSourceOnDestinationCheck(QString& source, const PortTree& destinations, int index) {
  if (index < 0 || index >= static_cast<int>(destinations.size())) return false;
  const PortTreeItem& item = destinations[static_cast<std::size_t>(index)];
  // As in UncheckTwinInOtherTree, this is the state before the click; an item that is already
  // checked is about to be unchecked and leaves the source alone.
  if (item.checked || source.isEmpty() || item.text != source) return false;
  source.clear();
  return true;
}

// ---------------------------------------------------------------------------
// Reserve rules

namespace {

// The distance between the stream bases of neighbouring positions, and so the number of groups
// that fit between them.
constexpr int kStreamsPerDestination = 64;

enum class PassKind {
  // Destinations from another tree; the position counts every item.
  Partial,
  // Sources and destinations from one tree, each source's own item skipped;
  // the position counts checked items only.
  Full,
};

struct PassOptions {
  PassKind kind = PassKind::Partial;
  bool reverse = false;        // the records of "Bi-Direction"
  bool setEntryIndex = false;  // first Broadcast Forwarding pass
};

// One meshed pass: every checked source sends to every checked destination.
// `group` goes on from pass to pass. Returns the index of the pass's first
// record in `out`.
std::size_t RunPass(const PortTree& sources, const PortTree& destinations,
                    const PassOptions& options, int& group, std::vector<PortPairRecord>& out,
                    ReserveResult& result) {
  // An index and not an iterator, because push_back may reallocate the vector. Records of an
  // earlier pass stay in front of it.
  const std::size_t first = out.size();
  for (std::size_t si = 0; si < sources.size(); ++si) {
    if (!sources[si].checked) continue;
    PairEndpoint source;
    if (!ParsePortAddress(source, sources[si].text)) {
      result.unreadableTexts.append(sources[si].text);
      // An unreadable source is left before the group number advances, so it uses up no group.
      continue;
    }
    // `ordinal` numbers the records written and `position` the places in the tree, and they can
    // differ. In a partial pass over an unchecked and two checked items, the ordinals are 1 and 2
    // but the positions 1 and 2, giving bases 65 and 129.
    int ordinal = 1;
    int position = 0;
    for (std::size_t di = 0; di < destinations.size(); ++di) {
      const PortTreeItem& item = destinations[di];
      // The source's own item is skipped but still advances the position, so a destination has the
      // same base for all sources. With A, B and C checked, source B in group 2 gets A at base 1
      // and C at base 129, which makes the stream IDs 2 and 130.
      const bool ownItem = options.kind == PassKind::Full && di == si;
      if (item.checked && !ownItem) {
        PairEndpoint destination;
        if (!ParsePortAddress(destination, item.text)) {
          result.unreadableTexts.append(item.text);
        } else if (destination == source) {
          ++result.skippedSelfPairs;
        } else {
          PortPairRecord r;
          r.source = source;
          r.destination = destination;
          r.streamBase = 1 + kStreamsPerDestination * position;
          // The group is the offset within the 64 streams of a base. Group 65 at base 1 would give
          // 65, the same ID as group 1 at base 65.
          r.StreamID = r.streamBase + group - 1;
          r.ThisIndex = ordinal - 1;
          // Points to the next record of the group, counted from 0. For the last record there is
          // no such record until ClosePass sets it to 0.
          r.NextIndex = ordinal;
          r.pkt_division = ordinal;
          r.pkt_group_this = group;
          // Provisional, like the division above: FinishVector replaces it with the total of the
          // whole vector.
          r.pkt_group_total = group;
          r.check_BiDirect = options.reverse ? 1 : 0;
          if (options.setEntryIndex) r.entryIndex = ordinal - 1;
          out.push_back(r);
          ++ordinal;
        }
      }
      if (options.kind == PassKind::Partial || item.checked) ++position;
    }
    result.groupCount = std::max(result.groupCount, group);
    ++group;  // also for a source that found no destination
  }
  return first;
}

// Closes each group of the pass into a ring: its last record points back to
// the first, and every record carries the group's record count. With equal
// groups this is the last record's count in every record.
void ClosePass(std::vector<PortPairRecord>& out, std::size_t first) {
  // Starts at this pass's first record, so rings closed earlier are not touched. Records of a
  // group must be adjacent, as RunPass writes them. A group of three ends with NextIndex 1, 2, 0
  // and a division of 3 in each record.
  std::size_t start = first;
  while (start < out.size()) {
    std::size_t end = start;
    while (end < out.size() && out[end].pkt_group_this == out[start].pkt_group_this) ++end;
    const std::int32_t count = static_cast<std::int32_t>(end - start);
    for (std::size_t i = start; i < end; ++i) out[i].pkt_division = count;
    out[end - 1].NextIndex = 0;
    start = end;
  }
}

void ClearMeshMarks(std::vector<ChassisPortRecord>& table, std::size_t test, bool receivers) {
  for (ChassisPortRecord& entry : table) {
    // Clears the column of this test alone; the marks of other tests in the same entry survive.
    entry.meshUsed[test] = 0;
    entry.meshPortNumber[test] = 0;
    if (receivers) entry.marks[test] = 0;
  }
}

// Group totals and ends, then the marks, numbers and counts of the ports.
void FinishVector(std::vector<PortPairRecord>& out, std::vector<ChassisPortRecord>& table,
                  std::size_t test, bool receivers, AppState& state) {
  if (!out.empty()) {
    // Group numbers only rise, so the last record holds the highest. They start at 1, hence the
    // extra slot. A trailing source without records is in groupCount but not in this total.
    const std::int32_t total = out.back().pkt_group_total;
    std::vector<std::int32_t> counts(static_cast<std::size_t>(total) + 1, 0);
    for (PortPairRecord& r : out) {
      r.pkt_group_total = total;
      ++counts[static_cast<std::size_t>(r.pkt_group_this)];
    }
    // A second loop, because the counts are complete only after the first. Groups 1 and 3 with two
    // records each and an empty group 2 give counts 0, 2, 0, 2 and an EndIndex of 1.
    for (PortPairRecord& r : out) {
      r.groupIndex = r.pkt_group_this - 1;
      r.EndIndex = counts[static_cast<std::size_t>(r.pkt_group_this)] - 1;
    }
  }

  for (const PortPairRecord& r : out) {
    // A port missing from the table gets no mark, though its record stays.
    if (ChassisPortRecord* s = FindEntry(table, r.source)) s->meshUsed[test] = 1;
    if (ChassisPortRecord* d = FindEntry(table, r.destination)) {
      d->meshUsed[test] = 1;
      if (receivers) d->marks[test] = 1;
    }
  }

  // Ports are numbered from 1 in table order; unused ones keep the 0 from ClearMeshMarks.
  // Receivers are counted here by port, so one that appears in many records counts once.
  std::int32_t number = 0;
  std::int32_t receiverCount = 0;
  for (ChassisPortRecord& entry : table) {
    if (entry.meshUsed[test] == 1) entry.meshPortNumber[test] = ++number;
    if (receivers && entry.marks[test] == 1) ++receiverCount;
  }
  state.meshedPortCount[test] = number;
  if (receivers)
    for (PortPairRecord& r : out) r.receiverCount = receiverCount;
}

// Drops a vector whose stream numbers would collide.
void RefuseTooManyGroups(std::vector<PortPairRecord>& out, ReserveResult& result) {
  if (result.groupCount <= kMaxSendingGroups) return;
  // Must run before FinishVector, so that a refused vector also leaves no port marks and a port
  // count of 0.
  out.clear();
  result.status = ReserveStatus::TooManyGroups;
}

void BuildPartiallyMeshed(const PortTree& sourceTree, const PortTree& destinationTree,
                          bool biDirection, bool setEntryIndex, std::vector<PortPairRecord>& out,
                          ReserveResult& result) {
  if (sourceTree.empty() || destinationTree.empty()) return;
  // The same counter runs through both passes, so the reverse groups continue after the forward
  // ones and stay distinct.
  int group = 1;
  PassOptions forward{PassKind::Partial, false, setEntryIndex};
  ClosePass(out, RunPass(sourceTree, destinationTree, forward, group, out, result));
  if (biDirection) {
    PassOptions reverse{PassKind::Partial, true, false};
    ClosePass(out, RunPass(destinationTree, sourceTree, reverse, group, out, result));
  }
}

}  // namespace

ReserveResult ReserveForwarding(const ForwardingMappingInput& input, MainDialogRecords& records,
                                AppState& state) {
  ReserveResult result;
  std::vector<PortPairRecord>& out = records.TestPairLists[TestTab::Forwarding];
  std::vector<ChassisPortRecord>& table = records.PortTable;
  out.clear();

  if (input.mapping == TrafficMapping::Pair) {
    // This branch uses the inPair flags and returns before the mesh steps, so mesh marks and the
    // meshed port count stay as they were.
    for (ChassisPortRecord& entry : table) entry.flags[PortFlag::inPair] = 0;
    for (const QString& line : input.pairLines) {
      PortPairRecord r;
      if (!ParsePairLine(line, r.source, r.destination)) {
        result.unreadableTexts.append(line);
        continue;
      }
      if (r.source == r.destination) {
        ++result.skippedSelfPairs;
        continue;
      }
      if (ChassisPortRecord* s = FindEntry(table, r.source)) s->flags[PortFlag::inPair] = 1;
      if (ChassisPortRecord* d = FindEntry(table, r.destination)) d->flags[PortFlag::inPair] = 1;
      out.push_back(r);
    }
    return result;
  }

  constexpr std::size_t test = MeshTest::Forwarding;
  // Runs for the None mapping too, where the vector stays empty and FinishVector sets the port
  // count to 0.
  ClearMeshMarks(table, test, false);
  if (input.mapping == TrafficMapping::PartiallyMeshed) {
    BuildPartiallyMeshed(input.sourceTree, input.destinationTree, input.biDirection, false, out,
                         result);
  } else if (input.mapping == TrafficMapping::FullyMeshed) {
    int group = 1;
    const PassOptions full{PassKind::Full, false, false};
    // One tree serves as both sides, so a single pass already holds both directions: four
    // readable, distinct checked ports give 4 * 3 = 12 records.
    ClosePass(out, RunPass(input.meshTree, input.meshTree, full, group, out, result));
  }
  RefuseTooManyGroups(out, result);
  FinishVector(out, table, test, false, state);
  return result;
}

ReserveResult ReserveBroadcastForwarding(const BroadcastForwardingInput& input,
                                         MainDialogRecords& records, AppState& state) {
  ReserveResult result;
  std::vector<PortPairRecord>& out = records.TestPairLists[TestTab::BroadcastForwarding];
  constexpr std::size_t test = MeshTest::BroadcastForwarding;
  out.clear();
  // Receiver marks are cleared as well, because FinishVector counts receivers from them for this
  // test.
  ClearMeshMarks(records.PortTable, test, true);
  BuildPartiallyMeshed(input.sourceTree, input.destinationTree, input.biDirection, true, out,
                       result);
  RefuseTooManyGroups(out, result);
  FinishVector(out, records.PortTable, test, true, state);
  return result;
}

ReserveResult ReserveBroadcastLatency(const BroadcastLatencyInput& input,
                                      MainDialogRecords& records, AppState& state) {
  ReserveResult result;
  std::vector<PortPairRecord>& out = records.TestPairLists[TestTab::BroadcastLatency];
  constexpr std::size_t test = MeshTest::BroadcastLatency;
  out.clear();
  ClearMeshMarks(records.PortTable, test, true);

  PairEndpoint source;
  if (!ParsePortAddress(source, input.sourceText)) {
    // Without a source there is nobody to send; an unreadable one is reported.
    if (!input.sourceText.isEmpty()) result.unreadableTexts.append(input.sourceText);
    result.status = ReserveStatus::NoSource;
  } else if (!input.destinationTree.empty()) {
    int group = 1;
    // A tree with one checked item lets the single source use the same pass as the meshed tests.
    // It forms at most one group, and a destination equal to the source is counted as a skipped
    // self pair.
    const PortTree sources{{input.sourceText, true}};
    const PassOptions broadcast{PassKind::Partial, false, false};
    ClosePass(out, RunPass(sources, input.destinationTree, broadcast, group, out, result));
  }
  // Also runs without a source, so that the meshed port count is set to 0 instead of keeping its
  // previous value.
  FinishVector(out, records.PortTable, test, true, state);
  return result;
}
