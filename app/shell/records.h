// The records that the program's port and pair lists hold, and the record
// vectors that the main window owns.
//
// `PortPairRecord` and `PortEntry` are packed records of fixed-width fields,
// `LockPortMasks` four words without padding; their sizes are checked below. `ChassisPortRecord`
// keeps the field order and widths of the 282-byte record the port lists were
// designed around, but its three texts are `QString`s owned by the record, so
// its own size is larger and nothing may rely on it: the record is never
// stored or sent as bytes (the configuration store writes it field by field).
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "app_state.h"

#pragma pack(push, 1)

// Chassis, board and port of one end of a pair.
struct PairEndpoint {
  std::uint16_t chassis = 0;
  std::uint8_t board = 0;
  std::uint8_t port = 0;

  friend bool operator==(const PairEndpoint&, const PairEndpoint&) = default;
};
static_assert(sizeof(PairEndpoint) == 4);

// One source-to-destination port pair of a test. A writer that does not set
// a field leaves it 0.
struct PortPairRecord {
  PairEndpoint source;
  PairEndpoint destination;
  // Plain arrays: a member call on a misaligned std::array would be
  // undefined behaviour in a packed record.
  std::uint8_t reserved1[36]{};
  double values[4]{};
  std::uint8_t reserved2[20]{};
  std::int32_t StreamID = 0;
  std::int32_t ThisIndex = 0;        // position within its source's group, from 0
  std::int32_t NextIndex = 0;        // next pair of the group, 0 after the last
  std::int32_t EndIndex = 0;         // last pair of the group
  std::int32_t pkt_division = 0;     // pairs in a group
  std::int32_t pkt_group_total = 0;  // number of groups
  std::int32_t pkt_group_this = 0;   // group of this pair, from 1
  std::int32_t check_BiDirect = 0;   // 1 for the reverse pairs of a bidirectional list
  std::int32_t groupIndex = 0;       // group number minus 1
  std::int32_t streamBase = 0;       // first stream number of the destination (1, 65, 129, ...)
  std::int32_t receiverCount = 0;    // receiving ports of the test
  std::int32_t entryIndex = 0;
  std::uint8_t reserved3[24]{};
  std::int32_t tailValues[2]{};
};

// A port identifier.
struct PortEntry {
  std::uint16_t chassis = 0;
  std::uint8_t board = 0;
  std::uint8_t port = 0;
  std::uint8_t typeCode = 0;  // module type code, a character as `Cardtype`
};

#pragma pack(pop)

// The ports this program has locked on a chassis: word w covers boards
// 4w + 2 to 4w + 5, bit (board - first board of the word) * 8 + port - 1.
struct LockPortMasks {
  static constexpr int kFirstBoard = 2;
  static constexpr int kLastBoard = 17;
  static constexpr int kPortsPerBoard = 8;

  std::array<std::uint32_t, 4> words{};

  // False, and nothing changes, for a board or port that no bit can name.
  bool Set(int board, int port) { return Apply(board, port, true); }
  bool Clear(int board, int port) { return Apply(board, port, false); }
  bool Test(int board, int port) const {
    int word = 0;
    std::uint32_t bit = 0;
    return Locate(board, port, word, bit) && (words[word] & bit) != 0;
  }
  void Reset() { words.fill(0); }
  bool Empty() const { return words == std::array<std::uint32_t, 4>{}; }

  static bool Locate(int board, int port, int& word, std::uint32_t& bit) {
    if (board < kFirstBoard || board > kLastBoard || port < 1 || port > kPortsPerBoard)
      return false;
    const int offset = board - kFirstBoard;
    word = offset / 4;
    bit = std::uint32_t{1} << ((offset % 4) * kPortsPerBoard + port - 1);
    return true;
  }

 private:
  bool Apply(int board, int port, bool on) {
    int word = 0;
    std::uint32_t bit = 0;
    if (!Locate(board, port, word, bit)) return false;
    if (on)
      words[word] |= bit;
    else
      words[word] &= ~bit;
    return true;
  }
};

static_assert(sizeof(PortPairRecord) == 176);
static_assert(offsetof(PortPairRecord, source) == 0);
static_assert(offsetof(PortPairRecord, destination) == 4);
static_assert(offsetof(PortPairRecord, values) == 44);
static_assert(offsetof(PortPairRecord, StreamID) == 96);
static_assert(offsetof(PortPairRecord, check_BiDirect) == 124);
static_assert(offsetof(PortPairRecord, entryIndex) == 140);
static_assert(offsetof(PortPairRecord, tailValues) == 168);
static_assert(sizeof(PortEntry) == 5);
static_assert(offsetof(PortEntry, typeCode) == 4);
static_assert(sizeof(LockPortMasks) == 16);

// Indexes into `ChassisPortRecord::flags`.
namespace PortFlag {
enum : std::size_t {
  IsLocked = 3,         // locked by another client, unavailable
  inPair = 7,           // stands in a line of a Test Port Pair list
  Mediawatingtime = 12,
  Media_Time_Out = 13,
  MediaClass = 15,      // 0 to 6
  Mapped = 16,
  SelectedInTree = 17,  // selected in the reservation tree
};
}  // namespace PortFlag

// Indexes into `ChassisPortRecord::meshUsed`, `meshPortNumber` and `marks`.
namespace MeshTest {
enum : std::size_t { Forwarding = 0, BroadcastForwarding = 1, BroadcastLatency = 2 };
}  // namespace MeshTest

// One port of a chassis test module. Fields in the record's order; the names
// in the configuration file's spelling are the keys it stores them under.
// Fields named only by position are carried and copied for the runner, the
// configuration store and the reservation.
struct ChassisPortRecord {
  std::uint16_t Chassis_ID = 0;
  std::uint8_t Board_ID = 0;
  std::uint8_t Port_ID = 0;
  std::int16_t Rate = 0;  // 0 10M, 1 100M, 2 1G, 3 10G
  std::uint16_t Duplex = 0;
  std::uint8_t setting1 = 0;
  std::uint8_t Cardtype = 0;  // module type code, selects the media class
  std::uint16_t Protocol = 0;
  QString portText;
  QString SMAC;
  QString aliasText;  // shown in the port grid
  std::uint8_t Enable_VLAN = 0;
  std::uint8_t Vlan_Priority = 0;
  std::uint8_t CFI = 0;
  std::uint16_t Vlan_ID = 0;
  std::uint8_t flowcontrol = 0;
  std::uint8_t autonegotiation = 0;
  std::uint8_t Is8023Enable = 0;
  std::uint8_t setting2 = 0;
  std::uint8_t setting3 = 0;
  std::uint16_t setting4 = 0;
  std::uint16_t setting5 = 0;
  std::uint16_t setting6 = 0;
  // One byte per dotted part, in text order.
  std::array<std::uint8_t, 4> Source_IP{};
  std::array<std::uint8_t, 4> Gateway_IP{};
  std::array<std::uint8_t, 4> MASK{};
  std::uint16_t SPort = 0;
  std::uint16_t DPort = 0;
  std::uint32_t setting7 = 0;
  std::uint16_t setting8 = 0;
  std::array<std::uint32_t, 18> counters{};
  std::uint16_t setting9 = 0;
  std::array<std::uint32_t, 14> moreCounters{};
  // The fourth is the per-port total of the per-second monitor.
  std::array<double, 4> values{};
  float value = 0.0f;
  std::array<std::uint8_t, 18> flags{};  // indexed by `PortFlag`
  std::uint32_t value2 = 0;
  std::uint8_t flag = 0;
  std::uint32_t treeState = 0;  // reservation tree state
  std::array<std::uint8_t, 3> meshUsed{};          // indexed by `MeshTest`
  std::array<std::int32_t, 3> meshPortNumber{};    // 1..N, 0 when unused
  std::array<std::uint8_t, 3> marks{};             // [1], [2]: meshReceiver of BF, BL
  std::array<std::uint32_t, 2> values3{};
  std::uint8_t flag2 = 0;

  bool SamePort(std::uint16_t chassis, std::uint8_t board, std::uint8_t port) const {
    return Chassis_ID == chassis && Board_ID == board && Port_ID == port;
  }
};

// The field widths of `ChassisPortRecord` in the 282-byte layout, where a text
// was a 4-byte handle: keeps the field list above honest against it.
inline constexpr std::size_t kChassisPortRecordLegacySize = 282;

namespace records_detail {
template <typename T>
constexpr std::size_t LegacyWidth = sizeof(T);
template <>
inline constexpr std::size_t LegacyWidth<QString> = 4;
template <typename... T>
constexpr std::size_t LegacySize() {
  return (LegacyWidth<T> + ...);
}
using R = ChassisPortRecord;
static_assert(
    LegacySize<decltype(R::Chassis_ID), decltype(R::Board_ID), decltype(R::Port_ID),
               decltype(R::Rate), decltype(R::Duplex), decltype(R::setting1),
               decltype(R::Cardtype), decltype(R::Protocol), decltype(R::portText),
               decltype(R::SMAC), decltype(R::aliasText), decltype(R::Enable_VLAN),
               decltype(R::Vlan_Priority), decltype(R::CFI), decltype(R::Vlan_ID),
               decltype(R::flowcontrol), decltype(R::autonegotiation),
               decltype(R::Is8023Enable), decltype(R::setting2), decltype(R::setting3),
               decltype(R::setting4), decltype(R::setting5), decltype(R::setting6),
               decltype(R::Source_IP), decltype(R::Gateway_IP), decltype(R::MASK),
               decltype(R::SPort), decltype(R::DPort), decltype(R::setting7),
               decltype(R::setting8), decltype(R::counters), decltype(R::setting9),
               decltype(R::moreCounters), decltype(R::values), decltype(R::value),
               decltype(R::flags), decltype(R::value2), decltype(R::flag),
               decltype(R::treeState), decltype(R::meshUsed), decltype(R::meshPortNumber),
               decltype(R::marks), decltype(R::values3), decltype(R::flag2)>() ==
        kChassisPortRecordLegacySize,
    "ChassisPortRecord fields no longer add up to the 282-byte layout");
}  // namespace records_detail

inline bool SamePort(const PortEntry& a, const PortEntry& b) {
  return a.chassis == b.chassis && a.board == b.board && a.port == b.port;
}
inline bool SamePort(const PairEndpoint& a, const PortEntry& b) {
  return a.chassis == b.chassis && a.board == b.board && a.port == b.port;
}

// Index of the first entry with this chassis, board and port, or -1.
template <typename Record>
int FindPort(const std::vector<Record>& list, std::uint16_t chassis, std::uint8_t board,
             std::uint8_t port) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Record& r = list[i];
    if constexpr (std::is_same_v<Record, ChassisPortRecord>) {
      if (r.SamePort(chassis, board, port)) return static_cast<int>(i);
    } else {
      if (r.chassis == chassis && r.board == board && r.port == port) return static_cast<int>(i);
    }
  }
  return -1;
}

// A result record of the Forwarding test; its fields belong to the runner.
struct ForwardingResultRecord {
  std::array<std::uint8_t, 80> bytes{};
};
static_assert(sizeof(ForwardingResultRecord) == 80);

// The record vectors of the main window, in their declaration order; all
// empty at construction. The run thread appends to
// `ForwardingResultRecords` while a run is active: readers on the GUI thread
// take it only after the run thread has ended or under the runner's lock.
struct MainDialogRecords {
  std::vector<ChassisPortRecord> PortTable;
  std::vector<ChassisPortRecord> ConfiguredPorts;
  std::vector<ChassisPortRecord> RunPortTable;
  std::vector<PortPairRecord> HostPairList;
  // Indexed by `TestTab`.
  std::array<std::vector<PortPairRecord>, kTestCount> TestPairLists;
  std::array<std::vector<PortPairRecord>, kTestCount> LoadedPairLists;
  // Address Learning, Address Caching.
  std::array<std::vector<PortEntry>, 2> MonitorPortLists;
  std::vector<PortEntry> RemapPortListA;
  std::vector<PortEntry> RemapPortListB;
  std::vector<PortEntry> PortsToRemap;
  std::vector<PortEntry> SelectedPortEntries;
  std::vector<PortEntry> ReservationTreePorts;
  std::vector<PortEntry> RemapCandidates;
  std::vector<ForwardingResultRecord> ForwardingResultRecords;
};
