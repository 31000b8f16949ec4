/*
 * Turns raw server messages into port tables and lock notices, and answers questions about them. A
 * parsed port list is merged into the caller's table, from which the available ports are counted
 * by media kind. Lock notices go into a mutex-guarded set of confirmed ports that is compared with
 * the ports last armed. The remaining functions map card codes to classes and kinds and convert
 * port triples to and from text.
 */
#include "chassis_ports.h"

#include <QRegularExpression>

namespace chassis {

namespace {

// Group values 0 to 9 match the positions in kGroupCheckIds. A port whose code is not listed here
// is dropped by ParsePortList.
constexpr ModelInfo kModels[] = {
    {'B', "Vz-Tq661", false, 0},    {'C', "Vz-Tq671", false, 1},   {'D', "Vz-Tq681", false, 2},
    {'7', "Vz-Tq731", false, 3},    {'6', "Vz-Tq751", false, 4},   {'4', "Vz-Tq761", false, 5},
    {'5', "Vz-Tq781", false, 6},    {'X', "Vz-Tq881", false, 7},   {'T', "Vz-Tq881-2", false, 8},
    {'Y', "Vz-Tq891", false, 9},    {'9', "Vz-Tq751L", true, -1},  {':', "Vz-Tq761L", true, -1},
    {';', "Vz-Tq781L", true, -1},   {'e', "Vz-Tq871L", true, -1},  {'f', "Vz-Tq881L", true, -1},
    {'d', "Vz-Tq8812L", true, -1},  {'g', "Vz-Tq891L", true, -1},
};

// Port list geometry: the record count stands where a request's chassis id
// would, the records of six bytes follow from byte 22.
constexpr std::size_t kClientIdAt = 2, kCountAt = 20, kRecordsAt = 22, kRecordSize = 6;
constexpr std::uint16_t kPortListCode = 0x80FE, kLockNoticeCode = 0x0E00;
constexpr std::size_t kLockNoticeSize = 28;
constexpr std::uint8_t kLockedByOther = 1;

// Reads a 16-bit value high byte first: bytes 0x0E 0x00 give 0x0E00.
std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

}  // namespace

std::span<const ModelInfo> Models() { return kModels; }

const ModelInfo* FindModel(std::uint8_t code) {
  for (const ModelInfo& m : kModels)
    if (m.code == code) return &m;
  return nullptr;
}

std::optional<int> MediaClassOf(std::uint8_t code, std::uint8_t port) {
  switch (code) {
    case '5': return 0;
    case '4': return 1;
    // The only code whose class depends on the port: 1 and 2 are class 0, 3 and 4 class 1, any
    // other port has none.
    case '6':
      if (port == 1 || port == 2) return 0;
      if (port == 3 || port == 4) return 1;
      return std::nullopt;
    case 'D': return 2;
    case 'B': return 3;
    case 'C': return 4;
    case 'X':
    case 'T':
    case 'Y': return 5;
    case '7': return 6;
    default: return std::nullopt;
  }
}

std::optional<PortList> ParsePortList(const std::uint8_t* message, std::size_t length) {
  // The length is tested before the code is read, and it also covers the client id and the count.
  if (message == nullptr || length < kRecordsAt || U16(message) != kPortListCode) return std::nullopt;
  const std::size_t count = U16(message + kCountAt);
  // Three records need 22 + 3 * 6 = 40 bytes. A shorter message is refused whole, while extra
  // bytes at the end are ignored.
  if (count == 0xFFFF || length < kRecordsAt + count * kRecordSize) return std::nullopt;
  PortList list;
  list.clientId = U16(message + kClientIdAt);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* r = message + kRecordsAt + i * kRecordSize;
    const std::uint16_t chassis = U16(r);
    // The first record fixes the chassis even when its own model is unknown and it is skipped
    // below.
    if (i == 0) list.chassis = chassis;
    if (chassis != list.chassis || FindModel(r[4]) == nullptr) continue;
    ChassisPortRecord record;
    record.Chassis_ID = chassis;
    record.Board_ID = r[2];
    record.Port_ID = r[3];
    record.Cardtype = r[4];
    record.flags[PortFlag::IsLocked] = r[5] == kLockedByOther ? 1 : 0;
    // 0xFF stands for a port without a media class.
    record.flags[PortFlag::MediaClass] = std::uint8_t(MediaClassOf(r[4], r[3]).value_or(0xFF));
    list.ports.push_back(std::move(record));
  }
  return list;
}

// The result follows the order of the new list, and ports that are missing from it drop out of the
// table.
void MergePortList(std::vector<ChassisPortRecord>& table, const PortList& list) {
  std::vector<ChassisPortRecord> merged;
  merged.reserve(list.ports.size());
  for (const ChassisPortRecord& fresh : list.ports) {
    const int old = FindPort(table, fresh.Chassis_ID, fresh.Board_ID, fresh.Port_ID);
    // A port whose card type changed counts as new and loses its old marks.
    if (old >= 0 && table[std::size_t(old)].Cardtype == fresh.Cardtype) {
      ChassisPortRecord kept = table[std::size_t(old)];
      kept.flags[PortFlag::IsLocked] = fresh.flags[PortFlag::IsLocked];
      merged.push_back(std::move(kept));
    } else {
      merged.push_back(fresh);
    }
  }
  table = std::move(merged);
}

std::optional<LockNotice> ParseLockNotice(const std::uint8_t* message, std::size_t length) {
  if (message == nullptr || length < kLockNoticeSize || U16(message) != kLockNoticeCode) return std::nullopt;
  LockNotice n;
  n.chassis = U16(message + 20);
  n.board = message[22];
  n.port = message[23];
  n.locked = U16(message + 24) != 0;
  n.owner = U16(message + 26);
  return n;
}

void LockConfirmations::SetClientId(std::uint16_t clientId) {
  std::lock_guard lock(mutex_);
  clientId_ = clientId;
}

std::uint16_t LockConfirmations::ClientId() const {
  std::lock_guard lock(mutex_);
  return clientId_;
}

void LockConfirmations::Arm(std::uint16_t chassis, const LockPortMasks& masks) {
  std::lock_guard lock(mutex_);
  chassis_ = chassis;
  wanted_ = masks;
  seen_.Reset();
}

void LockConfirmations::Take(const LockNotice& notice) {
  std::lock_guard lock(mutex_);
  // Id 0 means that no port list has told the client id yet, so no notice can be matched to this
  // client.
  if (notice.chassis != chassis_ || notice.owner != clientId_ || clientId_ == 0) return;
  // An unlock notice takes the port out again, so the last notice for a port decides.
  if (notice.locked)
    seen_.Set(notice.board, notice.port);
  else
    seen_.Clear(notice.board, notice.port);
}

bool LockConfirmations::Confirmed() const {
  std::lock_guard lock(mutex_);
  // With no wanted ports the loop below would find nothing missing and report success.
  if (wanted_.Empty()) return false;
  // Each wanted bit must be seen, and extra seen bits do no harm: wanted 0110 passes with 0111 but
  // fails with 0010.
  for (std::size_t w = 0; w < wanted_.words.size(); ++w)
    if ((seen_.words[w] & wanted_.words[w]) != wanted_.words[w]) return false;
  return true;
}

// Kinds are classes shifted by one, since 0 is the total: class 0 gives k1GCopper, class 6 gives
// k1GTq731, and -1 gives kAllPorts.
int KindOfClass(int mediaClass) { return mediaClass >= 0 && mediaClass <= 6 ? mediaClass + 1 : kAllPorts; }

int KindOfCode(std::uint8_t code) {
  // Tq751 ports split by port number; the first port stands for the code.
  return KindOfClass(MediaClassOf(code, 1).value_or(-1));
}

std::array<std::int32_t, 8> CountAvailablePorts(const std::vector<ChassisPortRecord>& table) {
  std::array<std::int32_t, 8> counts{};
  for (const ChassisPortRecord& r : table) {
    // Lite models are left out of the total as well as of the kinds.
    if (r.flags[PortFlag::IsLocked] || FindModel(r.Cardtype) == nullptr || FindModel(r.Cardtype)->lite) continue;
    ++counts[kAllPorts];
    const int kind = KindOfClass(MediaClassOf(r.Cardtype, r.Port_ID).value_or(-1));
    // Without the test a port that has no class would be counted twice in the total. Four free
    // Tq751 ports, 1 to 4, give total 4, 1G copper 2 and 1G fibre 2.
    if (kind != kAllPorts) ++counts[std::size_t(kind)];
  }
  return counts;
}

QString CompactPortText(std::uint16_t chassis, int board, int port) {
  return QStringLiteral("(%1,%2,%3)").arg(chassis).arg(board).arg(port);
}

QString PortText(std::uint16_t chassis, int board, int port) {
  return QStringLiteral("(%1, %2, %3)").arg(chassis).arg(board).arg(port);
}

std::optional<PortEntry> ParsePortTriple(const QString& text, qsizetype from, qsizetype* end) {
  static const QRegularExpression triple(QStringLiteral("\\(\\s*(\\d{1,5})\\s*,\\s*(\\d{1,3})\\s*,\\s*(\\d{1,3})\\s*\\)"));
  const QRegularExpressionMatch m = triple.match(text, from);
  if (!m.hasMatch()) return std::nullopt;
  const uint chassis = m.captured(1).toUInt(), board = m.captured(2).toUInt(), port = m.captured(3).toUInt();
  // The pattern allows up to 99999 and 999, so the ranges are checked here. "(70000,1,1)" gives
  // nothing, leaves `*end` untouched, and no later triple is tried.
  if (chassis > 0xFFFF || board > 0xFF || port > 0xFF) return std::nullopt;
  if (end) *end = m.capturedEnd();
  PortEntry e;
  e.chassis = std::uint16_t(chassis);
  e.board = std::uint8_t(board);
  e.port = std::uint8_t(port);
  return e;
}

}  // namespace chassis
