// Which chassis ports send to which: the pair lists of the test pages, the
// traffic mapping of the Forwarding page, the Broadcast Latency source and
// destinations, and the Reserve rules that turn them into the pair vectors
// of `TestPairLists`.
//
// Everything here works on plain contents: a page passes in what its lists,
// trees and combos hold, and writes the lists back from the results. The
// pair vectors, the port table marks and the counters of `AppState` are
// written directly, as the pages own them.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

#include "app_state.h"
#include "records.h"

// ---------------------------------------------------------------------------
// Port classes counted in `AppState::usedPortCount`, in its order.

namespace PortClass {
enum : int {
  Copper1G = 0,          // "Port_1G_Cooper"
  Fiber1G = 1,           // "Port_1G_Fiber"
  Copper100M = 2,        // "Port_100M_Cooper"
  Fiber100M = 3,         // "Port_100M_Fiber"
  PlasticFiber100M = 4,  // "Port_100M_671"
  Fiber10G = 5,          // "Port_10G_891"
  Tq731 = 6,             // "Port_1G_731"
  Count = 7,
};
}  // namespace PortClass

inline constexpr int kNoPortClass = -1;

// The class of a port of the module with this type code, or `kNoPortClass`.
// The Tq751 ('6') has copper ports 1 and 2 and fibre ports 3 and 4.
int PortClassOf(std::uint8_t typeCode, std::uint8_t port);
int PortClassOf(const ChassisPortRecord& entry);
// The configuration key under which a class count is stored; empty for an
// unknown class.
QString PortClassKey(int portClass);

// ---------------------------------------------------------------------------
// Pair lists: Source Ports, Destination Ports and Test Port Pair.

// What a page's three pair lists hold. The port lists are kept sorted (the
// list boxes sort); the pair lines keep the order of adding.
struct PairListContents {
  QStringList sourcePorts;
  QStringList destinationPorts;
  QStringList pairLines;
  // The source chosen last, hidden from `destinationPorts`, and the
  // destination chosen last, hidden from `sourcePorts`; empty for none.
  QString hiddenSource;
  QString hiddenDestination;
};

// Where a page's pair editing writes.
struct PairListTarget {
  std::vector<PortPairRecord>& pairs;
  std::vector<ChassisPortRecord>& portTable;
  // The class counters; null on the pages whose ">" and "<" count no class.
  std::array<std::int32_t, PortClass::Count>* usedPortCount = nullptr;
};

// Inserts a port text into a sorted port list at its place.
void InsertPortSorted(QStringList& list, const QString& text);

// A source was chosen: it leaves the Destination Ports list, and the source
// chosen before it comes back there. An empty `source` (no selection) does
// nothing.
void ChooseSourcePort(PairListContents& lists, const QString& source);
// The mirror: a destination leaves the Source Ports list.
void ChooseDestinationPort(PairListContents& lists, const QString& destination);

// ">": pairs the chosen source and destination. Both ports leave both port
// lists, are marked `inPair` and counted in their class; the record goes to
// the pair vector and the pair line to the list. False, and nothing changes,
// when a text is empty or unreadable or both name the same port.
bool AddPair(PairListContents& lists, PairListTarget& target, const QString& source,
             const QString& destination);

// "<": removes pair line `line`. Both ports go back into both port lists,
// lose their mark and their count, and the first record with that source
// leaves the pair vector. False when there is no such line; an unreadable
// line is taken out of the list and changes nothing else (also false).
bool RemovePair(PairListContents& lists, PairListTarget& target, int line);

// "<<": removes every pair line as "<" does, first line first.
void RemoveAllPairs(PairListContents& lists, PairListTarget& target);

// "Admin": empties the lists and the pair vector, then pairs port 1 with
// port 2 and port 3 with port 4 of every port table entry numbered 1 or 3,
// marking every entry `inPair` and counting two ports of the entry's class
// for each pair.
void AutoPair(PairListContents& lists, PairListTarget& target);

// ---------------------------------------------------------------------------
// Traffic mapping and the Reserve rules.

// The items of the Forwarding page's mapping combo, in its order.
enum class TrafficMapping : int { None = -1, Pair = 0, FullyMeshed = 1, PartiallyMeshed = 2 };
QStringList TrafficMappingItems();
// The mapping of a combo selection; `None` for no or an unknown selection.
TrafficMapping TrafficMappingFromIndex(int index);

// One root-level item of a check-box port tree.
struct PortTreeItem {
  QString text;
  bool checked = false;
};
using PortTree = std::vector<PortTreeItem>;

// Which port is checked in which tree: a checked item is unchecked in the
// other tree when its twin (same text) is checked there. Returns the index
// in `other` that was unchecked, or -1. Call with the clicked item before
// the click toggles it; an item that is being unchecked changes nothing.
int UncheckTwinInOtherTree(const PortTree& clicked, int clickedIndex, PortTree& other);

// The Broadcast Latency source may not also be a checked destination.
// Choosing `source` unchecks its item; returns that index or -1.
int UncheckSourceInDestinations(const QString& source, PortTree& destinations);
// Checking destination `index` whose text is the current source clears the
// source; true when it did. Call before the click toggles the item.
bool ClearSourceOnDestinationCheck(QString& source, const PortTree& destinations, int index);

// What the Forwarding page gives its Reserve.
struct ForwardingMappingInput {
  TrafficMapping mapping = TrafficMapping::Pair;
  QStringList pairLines;      // Test Port Pair list, used by "Pair"
  PortTree sourceTree;        // "Partially Meshed" sources
  PortTree destinationTree;   // "Partially Meshed" destinations
  PortTree meshTree;          // "Fully Meshed"
  bool biDirection = false;   // "Partially Meshed" only
};

struct BroadcastForwardingInput {
  PortTree sourceTree;
  PortTree destinationTree;
  bool biDirection = false;
};

struct BroadcastLatencyInput {
  QString sourceText;  // the source combo's text, empty without a selection
  PortTree destinationTree;
};

// Stream numbers are spaced by 64 per destination position; a 65th sending
// group would take the first stream of the next destination's block.
inline constexpr int kMaxSendingGroups = 64;

enum class ReserveStatus {
  Built,          // the vector holds what the controls describe
  TooManyGroups,  // refused: more than `kMaxSendingGroups` groups; the vector is empty
  NoSource,       // Broadcast Latency without a readable source: the vector is empty
};

struct ReserveResult {
  ReserveStatus status = ReserveStatus::Built;
  // The highest group number that the controls asked for.
  int groupCount = 0;
  // Records not made because source and destination are the same port.
  int skippedSelfPairs = 0;
  // Port texts and pair lines skipped because they cannot be read.
  QStringList unreadableTexts;

  // False when the run or the save must not go on; the page shows why.
  bool ok() const { return status != ReserveStatus::TooManyGroups; }
};

// The Forwarding Reserve: rebuilds the Forwarding vector of `TestPairLists`.
// "Pair" copies the pair lines and moves the `inPair` marks of every port
// to these pairs; the meshed mappings number the records and mark and count
// the ports used; no mapping only clears the Forwarding marks.
ReserveResult ReserveForwarding(const ForwardingMappingInput& input, MainDialogRecords& records,
                                AppState& state);
// The Broadcast Forwarding Reserve: always the partially meshed trees.
ReserveResult ReserveBroadcastForwarding(const BroadcastForwardingInput& input,
                                         MainDialogRecords& records, AppState& state);
// The Broadcast Latency Reserve: one source to every checked destination.
ReserveResult ReserveBroadcastLatency(const BroadcastLatencyInput& input,
                                      MainDialogRecords& records, AppState& state);
