// The program's end of the tester library's event stream.
//
// The library calls `OnDeviceEvent` on its own threads. The handler decodes
// the frame, updates the few atomics of `AppState` that the run thread
// waits on, and passes the decoded event to the GUI thread through
// `DeviceEventBridge`; widgets are only ever touched there.
#pragma once

#include "tester_api.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

struct AppState;

enum class DeviceEventType : std::uint16_t {
  PortNotify = EventPortNotify,
  LinkStatus = EventLinkStatus,
  SystemInfo = EventSystemInfo,
  DeviceLost = EventDeviceLost,
};

// Event frame geometry: header, then the payload in little-endian order.
inline constexpr std::size_t kEventHeaderLength = 16;
inline constexpr std::size_t kPortNotifyMinLength = 18;
inline constexpr std::size_t kLinkStatusMinLength = 30;
inline constexpr std::size_t kSystemInfoMinLength = 76;
inline constexpr std::size_t kDeviceLostMinLength = 22;

inline constexpr std::uint16_t kLinkDownCode = 255;
// The device-lost value of a tester that is gone.
inline constexpr std::uint32_t kTesterGoneValue = 255;

// What one tester port's row of the port grid shows for a link result. An
// empty text leaves that cell as it is.
struct PortLinkTexts {
  QString speed;        // "10M", "100M", "1G", "10G" or "LinkDown"
  QString duplex;       // "Full" or "Half"
  QString negotiation;  // "Auto" or "Force"

  friend bool operator==(const PortLinkTexts&, const PortLinkTexts&) = default;
};

struct PortLinkStatus {
  std::uint16_t code = kLinkDownCode;
  std::uint16_t forced = 0;  // nonzero: the port's last media setting was a forced one
  std::uint8_t fiber = 0;    // 1 on a fibre port
  PortLinkTexts texts;
};

// The grid texts of a link code and forced-media flag: speed and duplex for
// the codes 0-3 and 9 (gigabit always auto-negotiated), "LinkDown" for 255;
// every other code (8, 15 ...) leaves speed and duplex as they are.
PortLinkTexts LinkTextsForCode(std::uint16_t code, std::uint16_t forced);

// Columns 1 to 5 of a port row (index 0, the port number, is never touched).
inline constexpr std::size_t kPortRowColumns = 6;

// What a link-status event does to one tester port's row of the port grid:
// texts, drop-list choices (items ended by a line feed), read-only and grey
// cells. An empty optional leaves that part of the cell as it is.
struct PortRowLook {
  std::optional<QString> speed;
  std::optional<QString> duplex;
  std::optional<QString> negotiation;
  std::optional<QString> speedChoices;
  std::optional<QString> negotiationChoices;
  std::array<std::optional<bool>, kPortRowColumns> locked{};
  // true grey, false white.
  std::array<std::optional<bool>, kPortRowColumns> grey{};

  friend bool operator==(const PortRowLook&, const PortRowLook&) = default;
};

// The row of a port that reported `code` with its forced-media and fibre
// flags on a tester of `modelText`: a port that is down is locked and grey;
// a port that is up is open, with the choices its model offers, except that
// a fibre port shows its one speed, full duplex and auto-negotiation locked.
PortRowLook LinkRowLook(std::uint16_t code, std::uint16_t forced, std::uint8_t fiber, const QString& modelText);

// "forceA:%d,forceB:%d,TypeA:%d,TypeB:%d,fiberA:%d,fiberB:%d".
QString LinkLogLine(const std::array<PortLinkStatus, 2>& link);

struct VersionTriple {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t build = 0;
};

// "v%d.%db%03d".
QString FormatVersion(const VersionTriple& version);
// A BCD date word 0xMMDDYYYY as "YYYY/MM/DD".
QString FormatBcdDate(std::uint32_t dateWord);
// The product date text "YYYYMMDDhhmm..." as "YYYY/MM/DD hh:mm"; a shorter
// text is shown as it stands.
QString FormatManufactureDate(const QString& productDate);
// "%02X:%02X:%02X:%02X:%02X:%02X".
QString FormatMac(const std::array<std::uint8_t, 6>& mac);

struct SystemInfo {
  // From the event frame.
  VersionTriple library;  // the tester library's own version
  std::uint32_t libraryDate = 0;
  VersionTriple fpga;
  std::uint32_t fpgaDate = 0;
  std::uint32_t hardwareRevision = 0;
  VersionTriple system;  // the tester's system version word
  std::int32_t systemExtra = 0;

  // The value column of the information grids, rows 0 and 2 to 8, and the
  // root of the navigation tree. The version texts come from the frame; the
  // rest from the library's exported device data (`ApplyDeviceFacts`).
  QString model;
  QString serialNumber;
  QString macText;
  QString pcbVersion;       // row 4: "v." + PCB
  QString hardwareVersion;  // row 5: the triple at 34 and the date word at 46
  QString firmwareVersion;  // row 6: the triple at 58 alone
  QString apiVersion;       // row 7: the triple at 18 and the date word at 30
  QString manufactureDate;
  QString moduleText;

  // The about record's three version texts: firmware (the text of row 5),
  // API (the triple at 58, two spaces and the number at 70) and FPGA (the
  // text of row 7).
  QString aboutFirmwareVersion;
  QString aboutApiVersion;
  QString aboutFpgaVersion;
};

// Fills the texts of `info` that come from the exported device data.
void ApplyDeviceFacts(SystemInfo& info, const TesterDeviceFacts& facts);

struct DeviceEvent {
  DeviceEventType type = DeviceEventType::PortNotify;
  std::uint32_t seconds = 0;
  std::uint32_t microseconds = 0;
  // PortNotify and DeviceLost: the port field.
  std::uint16_t port = 0;
  // DeviceLost: 255 read error or adapter gone, 254 unanswered PHY read.
  std::uint32_t lostValue = 0;
  // LinkStatus: Port A, Port B.
  std::array<PortLinkStatus, 2> link{};
  SystemInfo system;
};

Q_DECLARE_METATYPE(DeviceEvent)

// The event in `frame`, or nothing for a frame that is not one of the four
// events the program handles or that is too short for its payload. Nothing
// past `length` is read.
std::optional<DeviceEvent> DecodeDeviceEvent(const std::uint8_t* frame, std::size_t length);

// Runs closures and delivers device events on the GUI thread, in the order
// in which they were posted from any thread. Posting never blocks.
class DeviceEventBridge : public QObject {
  Q_OBJECT

 public:
  explicit DeviceEventBridge(QObject* parent = nullptr);

  void Post(std::function<void()> work);
  // Emits `deviceEvent` on the GUI thread.
  void Publish(const DeviceEvent& event);

 signals:
  void deviceEvent(const DeviceEvent& event);
};

// Creates the bridge on the calling thread, which must be the GUI thread;
// call before the tester library is initialised. Later calls return the same
// bridge.
DeviceEventBridge& InstallDeviceEventBridge();
DeviceEventBridge& deviceEventBridge();

// The tester library's host callback.
void OnDeviceEvent(const std::uint8_t* frame, std::int32_t length, std::uint32_t seconds,
                   std::uint32_t microseconds);

// The state changes of an event that the run thread relies on, made at
// once on the library's thread: transmit-end flags (ports 0 and 1 only),
// link codes and fibre flags, the connection flag. A port that goes down
// once the run's link wait is done ends the run (`testRunning` cleared,
// `linkLostDuringRun` set); the result marks those ports, whose
// transmission the caller stops. Wakes the run thread's waits.
std::array<bool, 2> ApplyDeviceEventToState(const DeviceEvent& event, AppState& state);

// Starts the tester library again with `OnDeviceEvent`, detects and
// connects; `AppState.connected` holds the result. GUI thread.
bool ReconnectTester(TesterApi& api, AppState& state);
bool ReconnectTester();

// After a device-lost event, on the GUI thread (the library cannot be ended
// from its own thread): terminates the library and clears
// `AppState.connected`.
void EndTesterConnection(TesterApi& api, AppState& state);
