// What the program knows about chassis ports without any window: the module
// models and their codes, media classes, the port table built from the
// server's port list, lock notices, the port counts per media kind, and the
// port texts of the reservation and remapping lists.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "records.h"

namespace chassis {

// A module model that the reservation offers. The code is the server's card
// type read as a character ('B' = 66 is a Tq661).
struct ModelInfo {
  std::uint8_t code;
  const char* model;  // "Vz-Tq661": the text after " --" in a tree item
  bool lite;
  int group;  // index of its group check box, -1 for the lite models
};

inline constexpr int kGroupCount = 10;
// The group check boxes' ids, in group order.
inline constexpr std::array<int, kGroupCount> kGroupCheckIds = {1124, 1030, 1125, 1031, 1126,
                                                                1032, 1029, 1034, 1035, 1033};

std::span<const ModelInfo> Models();
const ModelInfo* FindModel(std::uint8_t code);

// The media class (0..6) that remapping matches on; none for the lite models
// and unknown codes, which are then offered no other port.
std::optional<int> MediaClassOf(std::uint8_t code, std::uint8_t port);

// Indexes of `ChassisPortRecord::flags` used by the reservation beside the
// ones `PortFlag` names.
namespace ReserveFlag {
enum : std::size_t { AddressLearningMark = 10, AddressCachingMark = 11 };
}  // namespace ReserveFlag

// The server's port list (0x80FE) as the program keeps it.
struct PortList {
  std::uint16_t clientId = 0;
  std::uint16_t chassis = 0;  // the chassis of the first record
  std::vector<ChassisPortRecord> ports;
};

// The ports of the known models on the chassis of the list's first record,
// in list order; a port that another client holds is marked locked. Nothing
// for a message that is not a whole port list.
std::optional<PortList> ParsePortList(const std::uint8_t* message, std::size_t length);

// Takes a new list into `table`: a port that stays keeps its marks and
// settings and takes the new lock state.
void MergePortList(std::vector<ChassisPortRecord>& table, const PortList& list);

// A lock notice (0x0E00) of one port.
struct LockNotice {
  std::uint16_t chassis = 0;
  std::uint8_t board = 0;
  std::uint8_t port = 0;
  bool locked = false;
  std::uint16_t owner = 0;
};
std::optional<LockNotice> ParseLockNotice(const std::uint8_t* message, std::size_t length);

// The lock notices that name this client, so that a lock counts only when
// every port it named was confirmed. Thread-safe.
class LockConfirmations {
 public:
  void SetClientId(std::uint16_t clientId);
  std::uint16_t ClientId() const;
  // Forgets what came before a new lock of these ports.
  void Arm(std::uint16_t chassis, const LockPortMasks& masks);
  void Take(const LockNotice& notice);
  // True when a notice "locked by us" came for every port of the last Arm.
  bool Confirmed() const;

 private:
  mutable std::mutex mutex_;
  std::uint16_t clientId_ = 0;
  std::uint16_t chassis_ = 0;
  LockPortMasks wanted_;
  LockPortMasks seen_;
};

// Port counts per media kind that a configuration is checked against:
// [0] every available port, then 1G copper, 1G fibre, 100M copper, 100M
// fibre, 100M POF, 10G fibre, Tq731. Ports locked by another client are not
// available.
enum Kind : int { kAllPorts = 0, k1GCopper, k1GFiber, k100MCopper, k100MFiber, k100MPof, k10GFiber, k1GTq731 };
std::array<std::int32_t, 8> CountAvailablePorts(const std::vector<ChassisPortRecord>& table);
// The kind of a module code (k1GCopper ...), or kAllPorts for none.
int KindOfCode(std::uint8_t code);

// "(c,b,p)" of the remapping lists and "(c, b, p)" of the test pages.
QString CompactPortText(std::uint16_t chassis, int board, int port);
QString PortText(std::uint16_t chassis, int board, int port);
// Reads the first "(c,b,p)" triple at or after `from`, blanks allowed; the
// position after its ")" in `*end`.
std::optional<PortEntry> ParsePortTriple(const QString& text, qsizetype from = 0, qsizetype* end = nullptr);

}  // namespace chassis
