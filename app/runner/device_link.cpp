/*
 * Turns the frames that the tester library passes to its callback into DeviceEvent values and
 * brings them to the program. OnDeviceEvent decodes a frame, applies it to the shared AppState at
 * once, so that the run thread's waits can react, and then queues the event for the GUI thread
 * through the bridge. The formatting functions build the texts and the port row's look from the
 * decoded numbers. ReconnectTester registers the callback before it connects, and
 * EndTesterConnection ends the connection.
 */
#include "device_link.h"

#include "run_waits.h"

#include <algorithm>

#include "app_state.h"

#include <QCoreApplication>
#include <cstdint>
#include <utility>

namespace {

constexpr std::uint8_t kEventMarker[2] = {0x04, 0xFF};

// The event type is sent big-endian, the other fields little-endian: bytes 01 02 give 0x0102 here
// and 0x0201 in LittleEndian16.
std::uint16_t BigEndian16(const std::uint8_t* at) { return std::uint16_t(at[0] << 8 | at[1]); }
std::uint16_t LittleEndian16(const std::uint8_t* at) { return std::uint16_t(at[0] | at[1] << 8); }
std::uint32_t LittleEndian32(const std::uint8_t* at) {
  // Each byte is widened to unsigned first; as an int, a high last byte would be shifted into the
  // sign bit.
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}
std::int32_t LittleEndianI32(const std::uint8_t* at) { return std::int32_t(LittleEndian32(at)); }

VersionTriple TripleAt(const std::uint8_t* frame, std::size_t offset) {
  return {LittleEndianI32(frame + offset), LittleEndianI32(frame + offset + 4), LittleEndianI32(frame + offset + 8)};
}

std::size_t MinimumLength(DeviceEventType type) {
  switch (type) {
    case DeviceEventType::PortNotify:
      return kPortNotifyMinLength;
    case DeviceEventType::LinkStatus:
      return kLinkStatusMinLength;
    case DeviceEventType::SystemInfo:
      return kSystemInfoMinLength;
    case DeviceEventType::DeviceLost:
      return kDeviceLostMinLength;
  }
  // Reached only by a value outside the enum; no frame is this long, so DecodeDeviceEvent refuses
  // it.
  return SIZE_MAX;
}

std::optional<DeviceEventType> KnownType(std::uint16_t value) {
  switch (value) {
    case EventPortNotify:
      return DeviceEventType::PortNotify;
    case EventLinkStatus:
      return DeviceEventType::LinkStatus;
    case EventSystemInfo:
      return DeviceEventType::SystemInfo;
    case EventDeviceLost:
      return DeviceEventType::DeviceLost;
    default:
      return std::nullopt;
  }
}

PortLinkStatus PortLinkAt(const std::uint8_t* frame, std::size_t codeOffset, std::size_t fiberOffset) {
  PortLinkStatus port;
  port.code = LittleEndian16(frame + codeOffset);
  port.forced = LittleEndian16(frame + codeOffset + 2);
  port.fiber = frame[fiberOffset];
  port.texts = LinkTextsForCode(port.code, port.forced);
  return port;
}

// Reads fixed offsets up to byte 73 without a check of its own, so the frame's length must have
// been compared with MinimumLength before.
SystemInfo SystemInfoOf(const std::uint8_t* frame) {
  SystemInfo info;
  info.library = TripleAt(frame, 18);
  info.libraryDate = LittleEndian32(frame + 30);
  info.fpga = TripleAt(frame, 34);
  info.fpgaDate = LittleEndian32(frame + 46);
  info.hardwareRevision = LittleEndian32(frame + 50);
  info.system = TripleAt(frame, 58);
  info.systemExtra = LittleEndianI32(frame + 70);
  info.hardwareVersion = FormatVersion(info.fpga) + QStringLiteral("  ") + FormatBcdDate(info.fpgaDate);
  info.firmwareVersion = FormatVersion(info.system);
  info.apiVersion = FormatVersion(info.library) + QStringLiteral("  ") + FormatBcdDate(info.libraryDate);
  info.aboutFirmwareVersion = info.hardwareVersion;
  info.aboutApiVersion = info.firmwareVersion + QStringLiteral("  ") + QString::number(info.systemExtra);
  info.aboutFpgaVersion = info.apiVersion;
  return info;
}

}  // namespace

// Gives speed, duplex and negotiation: code 3 with `forced` 0 is "100M", "Full", "Auto". An
// unknown code leaves speed and duplex empty, which LinkRowLook takes as a sign to keep its
// defaults.
PortLinkTexts LinkTextsForCode(std::uint16_t code, std::uint16_t forced) {
  if (code == kLinkDownCode) return {QStringLiteral("LinkDown"), QStringLiteral("Full"), QString()};
  const QString negotiation = forced != 0 ? QStringLiteral("Force") : QStringLiteral("Auto");
  switch (code) {
    case 0:
      return {QStringLiteral("10M"), QStringLiteral("Half"), negotiation};
    case 1:
      return {QStringLiteral("10M"), QStringLiteral("Full"), negotiation};
    case 2:
      return {QStringLiteral("100M"), QStringLiteral("Half"), negotiation};
    case 3:
      return {QStringLiteral("100M"), QStringLiteral("Full"), negotiation};
    // Gigabit links always come up auto-negotiated.
    case 9:
      return {QStringLiteral("1G"), QStringLiteral("Full"), QStringLiteral("Auto")};
    default:
      return {QString(), QString(), negotiation};
  }
}

// Works from general to special, later steps overriding earlier ones: a link that is down locks
// and greys the columns from 1 on and ends there. Otherwise they are all opened, the texts of the
// link code are filled in, and the fibre flag and the model then narrow the choices or fix the
// values. Column 0 is not touched.
PortRowLook LinkRowLook(std::uint16_t code, std::uint16_t forced, std::uint8_t fiber, const QString& modelText) {
  PortRowLook look;
  const auto set = [&look](std::size_t column, bool locked, bool grey) {
    look.locked[column] = locked;
    look.grey[column] = grey;
  };
  const PortLinkTexts texts = LinkTextsForCode(code, forced);
  if (code == kLinkDownCode) {
    look.speed = texts.speed;
    look.duplex = texts.duplex;
    for (std::size_t column = 1; column < kPortRowColumns; ++column) set(column, true, true);
    return look;
  }
  for (std::size_t column = 1; column < kPortRowColumns; ++column) set(column, false, false);
  look.negotiation = texts.negotiation;
  if (!texts.speed.isEmpty()) look.speed = texts.speed;
  if (!texts.duplex.isEmpty()) look.duplex = texts.duplex;
  if (code == 9) {
    look.locked[2] = true;
    look.locked[5] = true;
  }

  const bool model801 = modelText == QStringLiteral("ZyTarn-801");
  const bool model101 = modelText == QStringLiteral("ZyTarn-101");
  if (fiber != 1) {
    if (model801) {
      look.speedChoices = QStringLiteral("10G");
      look.negotiationChoices = QStringLiteral("Auto");
      look.grey[1] = look.grey[2] = false;
      return look;
    }
    look.speedChoices = model101 ? QStringLiteral("100M\n10M\n") : QStringLiteral("1G\n100M\n10M\n");
    look.negotiationChoices = QStringLiteral("Auto\nForce\n");
    look.locked[1] = look.locked[5] = false;
    return look;
  }
  if (model801) {
    look.speed = QStringLiteral("10G");
    look.negotiation = QStringLiteral("Auto");
    look.grey[1] = look.grey[2] = false;
    return look;
  }
  // A fibre port has fixed values that replace those of the link code: for the model with 100M,
  // code 3 with `forced` 1 first gives "Force", and this turns it into "Auto".
  look.speed = model101 ? QStringLiteral("100M") : QStringLiteral("1G");
  look.negotiation = QStringLiteral("Auto");
  look.duplex = QStringLiteral("Full");
  look.locked[1] = look.locked[2] = look.locked[5] = true;
  return look;
}

QString LinkLogLine(const std::array<PortLinkStatus, 2>& link) {
  return QString::asprintf("forceA:%d,forceB:%d,TypeA:%d,TypeB:%d,fiberA:%d,fiberB:%d", link[0].forced,
                           link[1].forced, link[0].code, link[1].code, link[0].fiber, link[1].fiber);
}

QString FormatVersion(const VersionTriple& version) {
  // The build number is padded to three digits: 1, 2 and 7 give "v1.2b007".
  return QString::asprintf("v%d.%db%03d", version.major, version.minor, version.build);
}

QString FormatBcdDate(std::uint32_t dateWord) {
  // The hex digits are the date's decimal digits, month and day first: 0x03152024 becomes
  // "2024/03/15". Without the padding to eight digits, a month below 10 would shift the positions.
  const QString hex = QString::asprintf("%08x", dateWord);
  return hex.mid(4, 4) + u'/' + hex.mid(0, 2) + u'/' + hex.mid(2, 2);
}

QString FormatManufactureDate(const QString& productDate) {
  // Only a run of twelve digits is taken apart; any other text (a date
  // already written with separators) is shown as it stands.
  const QString head = productDate.left(12);
  // The size is tested too, because left(12) returns a shorter text whole and all_of is true for
  // an empty one. "202403150930" passes and becomes "2024/03/15 09:30".
  const bool digits = head.size() == 12 && std::all_of(head.begin(), head.end(), [](QChar c) { return c.isDigit(); });
  if (!digits) return productDate.trimmed();
  return productDate.mid(0, 4) + u'/' + productDate.mid(4, 2) + u'/' + productDate.mid(6, 2) + u' ' +
         productDate.mid(8, 2) + u':' + productDate.mid(10, 2);
}

QString FormatMac(const std::array<std::uint8_t, 6>& mac) {
  return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// Fills fields that SystemInfoOf leaves unset, from facts read apart from the event frame; the
// version fields stay as decoded.
void ApplyDeviceFacts(SystemInfo& info, const TesterDeviceFacts& facts) {
  info.moduleText = QString::fromLatin1(facts.module);
  info.model = info.moduleText;
  info.serialNumber = QString::fromLatin1(facts.serialNumber);
  info.macText = FormatMac(facts.mac);
  info.pcbVersion = QStringLiteral("v.") + QString::fromLatin1(facts.pcb);
  info.manufactureDate = FormatManufactureDate(QString::fromLatin1(facts.productDate));
}

// The checks build on each other: the header length allows the marker and type to be read, and the
// type gives the length its fields need. Only the fields of that type are filled; the rest keep
// their defaults.
std::optional<DeviceEvent> DecodeDeviceEvent(const std::uint8_t* frame, std::size_t length) {
  if (frame == nullptr || length < kEventHeaderLength) return std::nullopt;
  // Frames that the library passes on from the adapter share the callback.
  if (frame[12] != kEventMarker[0] || frame[13] != kEventMarker[1]) return std::nullopt;
  const auto type = KnownType(BigEndian16(frame + 14));
  if (!type || length < MinimumLength(*type)) return std::nullopt;

  DeviceEvent event;
  event.type = *type;
  switch (*type) {
    case DeviceEventType::PortNotify:
      event.port = LittleEndian16(frame + 16);
      break;
    case DeviceEventType::DeviceLost:
      event.port = LittleEndian16(frame + 16);
      event.lostValue = LittleEndian32(frame + 18);
      break;
    case DeviceEventType::LinkStatus:
      event.link[0] = PortLinkAt(frame, 18, 27);
      event.link[1] = PortLinkAt(frame, 22, 29);
      break;
    case DeviceEventType::SystemInfo:
      event.system = SystemInfoOf(frame);
      break;
  }
  return event;
}

// ---------------------------------------------------------------------------
// Bridge to the GUI thread

DeviceEventBridge::DeviceEventBridge(QObject* parent) : QObject(parent) {}

void DeviceEventBridge::Post(std::function<void()> work) {
  // Queued even when called on the GUI thread, so `work` runs later from the event loop and Post
  // returns without waiting for it.
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void DeviceEventBridge::Publish(const DeviceEvent& event) {
  // The event is captured by value, since the caller's object may be gone when the closure runs.
  Post([this, event] { emit deviceEvent(event); });
}

DeviceEventBridge& deviceEventBridge() {
  // Never deleted: library threads may still post while the program ends.
  static DeviceEventBridge* const bridge = [] {
    // Registering the type lets deviceEvent pass through queued connections, which store a copy of
    // the event.
    qRegisterMetaType<DeviceEvent>();
    auto* created = new DeviceEventBridge;
    // Created early by a library thread: its closures still belong on the
    // GUI thread.
    if (auto* app = QCoreApplication::instance(); app && created->thread() != app->thread())
      created->moveToThread(app->thread());
    return created;
  }();
  return *bridge;
}

// Creates the bridge now, on the calling thread, instead of at the first event.
DeviceEventBridge& InstallDeviceEventBridge() { return deviceEventBridge(); }

// ---------------------------------------------------------------------------
// Host callback

std::array<bool, 2> ApplyDeviceEventToState(const DeviceEvent& event, AppState& state) {
  std::array<bool, 2> lostPorts{false, false};
  switch (event.type) {
    case DeviceEventType::PortNotify:
      // Only the two tester ports exist.
      if (event.port < state.txEndSeen.size()) state.txEndSeen[event.port] = true;
      break;
    case DeviceEventType::LinkStatus:
      // Link codes and fibre flags only: a link-status answer never starts
      // or revives a run.
      state.linkCodeA = std::int16_t(event.link[0].code);
      state.linkCodeB = std::int16_t(event.link[1].code);
      state.fiberA = event.link[0].fiber == 1;
      state.fiberB = event.link[1].fiber == 1;
      for (std::size_t port = 0; port < 2; ++port) {
        // A down code counts as a lost link only in a running test whose link wait is over; before
        // that, it leaves the run alone.
        if (event.link[port].code != kLinkDownCode || !state.linkWaitDone.load() || !state.testRunning.load())
          continue;
        state.testRunning = false;
        state.linkLostDuringRun = true;
        lostPorts[port] = true;
      }
      break;
    case DeviceEventType::DeviceLost:
      // 254 only reports an unanswered PHY read; 255 means the tester is gone.
      if (event.lostValue == kTesterGoneValue) {
        state.connected = false;
        state.testRunning = false;
      }
      break;
    case DeviceEventType::SystemInfo:
      break;
  }
  // The run thread's waits look at the flags again.
  run_thread::NotifyRunWaiters();
  return lostPorts;
}

void OnDeviceEvent(const std::uint8_t* frame, std::int32_t length, std::uint32_t seconds,
                   std::uint32_t microseconds) {
  // A negative length turned into size_t would be huge and pass the length checks.
  if (length <= 0) return;
  auto event = DecodeDeviceEvent(frame, std::size_t(length));
  if (!event) return;
  event->seconds = seconds;
  event->microseconds = microseconds;
  if (event->type == DeviceEventType::SystemInfo) {
    // ReadDeviceFacts may be unset; the event then goes out with the decoded fields alone.
    if (const auto& read = testerApi().ReadDeviceFacts) ApplyDeviceFacts(event->system, read());
  }
  const auto lostPorts = ApplyDeviceEventToState(*event, appState());
  // The transmission of a port that went down during a run stops; the call
  // waits for the tester, so it is made on the GUI thread, not here.
  for (int port = 0; port < 2; ++port)
    if (lostPorts[std::size_t(port)]) deviceEventBridge().Post([port] { testerApi().StopTxPkt(port); });
  // Queued after a StopTxPkt call posted above, so the stop runs before receivers see the event.
  // By then AppState already holds the change.
  deviceEventBridge().Publish(*event);
}

// ---------------------------------------------------------------------------
// Connection

bool ReconnectTester(TesterApi& api, AppState& state) {
  // The callback is handed over before the connection is made, so that OnDeviceEvent is in place
  // when the tester starts to send.
  api.SYS_Init(OnDeviceEvent, 3);
  char module[32] = {};
  api.SYS_DetectZyTarn301Device(module);
  const std::int32_t result = api.SYS_ConnectToZyTarn301Device();
  // Only the low 16 bits tell whether a tester answered: 0x00010000 counts as not connected,
  // 0x00010001 as connected.
  const bool connected = (result & 0xFFFF) != 0;
  state.connected = connected;
  return connected;
}

bool ReconnectTester() { return ReconnectTester(testerApi(), appState()); }

// Only `connected` is cleared here; `testRunning` keeps its value.
void EndTesterConnection(TesterApi& api, AppState& state) {
  api.SYS_TerminateProcess();
  state.connected = false;
}
