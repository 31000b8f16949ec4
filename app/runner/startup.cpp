/*
 * Brings up the link to the tester and works out what the port grid should show for it. The
 * connection routine drives the library in a fixed order, writes the outcome into the application
 * state and returns a plan that the caller applies to its controls. The grid planners touch
 * neither widgets nor state: they turn the machine id, the POF flag and either the link codes or
 * the present speed texts into optional cell values, where an empty one means leave the cell
 * alone.
 */
#include "startup.h"

#include "app_state.h"
#include "device_link.h"

namespace {

constexpr std::uint32_t kReconnectPauseMs = 500;
constexpr std::uint32_t kLinkStatusWaitMs = 500;
constexpr std::uint8_t kInitMode = 3;

enum MachineId : int { Machine301 = 1, Machine101 = 2, Machine801 = 3 };

// The row of a copper port as its link came up; nothing for other codes.
void ApplyLinkCode(PortRowPlan& row, std::int16_t code) {
  // Sets values only. The drop-down choices stay as the model row left them, and an unknown code
  // returns without calling this, so the model's defaults survive.
  const auto set = [&row](const char16_t* speed, const char16_t* duplex) {
    row.speedValue = QString::fromUtf16(speed);
    row.duplexValue = QString::fromUtf16(duplex);
    row.negotiationValue = QStringLiteral("Auto");
  };
  switch (code) {
    case 0:
      return set(u"10M", u"Half");
    case 1:
      return set(u"10M", u"Full");
    case 2:
      return set(u"100M", u"Half");
    case 3:
      return set(u"100M", u"Full");
    case 9:
      return set(u"1G", u"Full");
    case 12:
    case 13:
    case 14:
    case 15:
      return set(u"10G", u"Full");
    default:
      return;
  }
}

// The starting row before any link code is applied. A copper Machine301 matches no branch and gets
// an empty row, so its cells change only if a known link code follows.
PortRowPlan ModelRow(bool isPof, int machineId) {
  PortRowPlan row;
  const auto only = [&row](const QString& speed) {
    row.speedChoices = speed + u'\n';
    row.speedValue = speed;
    row.negotiationChoices = QStringLiteral("Auto\n");
    row.negotiationValue = QStringLiteral("Auto");
  };
  if (isPof) {
    if (machineId == Machine301) only(QStringLiteral("1G"));
    if (machineId == Machine101) only(QStringLiteral("100M"));
    row.duplexValue = QStringLiteral("Full");
    return row;
  }
  if (machineId == Machine101) {
    row.speedChoices = QStringLiteral("100M\n10M\n");
    row.speedValue = QStringLiteral("100M");
    row.negotiationChoices = QStringLiteral("Auto\nForce\n");
    row.negotiationValue = QStringLiteral("Auto");
  } else if (machineId == Machine801) {
    only(QStringLiteral("10G"));
  }
  return row;
}

}  // namespace

QString ModelTextForMachineId(int machineId) {
  switch (machineId) {
    case Machine101:
      return QStringLiteral("ZyTarn-101");
    case Machine801:
      return QStringLiteral("ZyTarn-801");
    default:
      return QStringLiteral("ZyTarn-301");
  }
}

int ModelPictureBitmap(const QString& modelText) {
  if (modelText == u"ZyTarn-101" || modelText == u"101") return kModelPicture101;
  if (modelText == u"ZyTarn-801" || modelText == u"801") return kModelPicture801;
  return kModelPictureDefault;
}

PortGridPlan PlanPortGrid(bool isPof, int machineId, std::int16_t linkCodeA, std::int16_t linkCodeB) {
  PortGridPlan plan;
  const std::int16_t codes[2] = {linkCodeA, linkCodeB};
  for (int port = 0; port < 2; ++port) {
    plan.rows[port] = ModelRow(isPof, machineId);
    // The link code goes on top of the model row, so the order matters. A copper Machine101 starts
    // at "100M" with "Auto"; code 1 then turns the speed into "10M" and the duplex into "Full",
    // while the choices still list both speeds. POF rows ignore the codes.
    if (!isPof) ApplyLinkCode(plan.rows[port], codes[port]);
  }
  return plan;
}

PortGridPlan PlanReconnectPortGrid(bool isPof, int machineId, const std::array<QString, 2>& speeds) {
  PortGridPlan plan;
  for (std::size_t port = 0; port < 2; ++port) {
    PortRowPlan& row = plan.rows[port];
    if (isPof) {
      row.duplexValue = QStringLiteral("Full");
      const char16_t* only = machineId == Machine301 ? u"1G" : machineId == Machine101 ? u"100M" : nullptr;
      // Any other POF machine has no single speed to offer, so its row carries just the full
      // duplex set above.
      if (!only) continue;
      row.speedChoices = QString::fromUtf16(only) + u'\n';
      row.speedValue = QString::fromUtf16(only);
      row.negotiationChoices = QStringLiteral("Auto\n");
      row.negotiationValue = QStringLiteral("Auto");
      continue;
    }
    if (machineId == Machine301) {
      row.speedChoices = QStringLiteral("1G\n100M\n10M\n");
      row.negotiationChoices = QStringLiteral("Auto\nForce\n");
    } else if (machineId == Machine101) {
      row.speedChoices = QStringLiteral("100M\n10M\n");
      row.negotiationChoices = QStringLiteral("Auto\nForce\n");
      // "1G" is not among the choices given here, so that text has to be replaced; any other speed
      // text stays as it is.
      if (speeds[port] == QStringLiteral("1G")) row.speedValue = QStringLiteral("100M");
    }
  }
  return plan;
}

StartupOutcome ConnectTesterAtStartup(TesterApi& api, AppState& state,
                                      const std::function<void(std::uint32_t ms)>& waitMs,
                                      const std::function<void(const QString&)>& log,
                                      const std::function<void()>& onReady) {
  StartupOutcome outcome;
  api.SYS_Init(OnDeviceEvent, kInitMode);

  // The library's module name lands here; the program does not use it.
  char module[32] = {};
  api.SYS_DetectZyTarn301Device(module);
  api.SYS_ConnectToZyTarn301Device();
  // Closes the first connection. The pause and a second detection must come before the connection
  // whose result is kept.
  api.SYS_TerminateProcess();
  waitMs(kReconnectPauseMs);
  api.SYS_DetectZyTarn301Device(module);
  outcome.connectResult = api.SYS_ConnectToZyTarn301Device();
  // Only the low 16 bits decide: 0x00010000 counts as not connected, 0x00000001 as connected.
  outcome.connected = (outcome.connectResult & 0xFFFF) != 0;
  state.connected = outcome.connected;

  state.modelText = ModelTextForMachineId(api.MachineId());
  outcome.aboutVersionText = QString::fromUtf16(kAboutVersionText);
  // On failure the state already holds the cleared connected flag and a model text, but
  // deviceReady is not touched and the outcome keeps its default picture and an empty grid plan.
  if (!outcome.connected) return outcome;

  state.deviceReady = true;
  if (onReady) onReady();
  // The answers arrive as device events and fill the link codes and the
  // information grids.
  api.SYS_GetSystemVer();
  api.GetLinkStatus();
  // The grid plan below reads linkCodeA and linkCodeB from the state, so the answers need this
  // time to arrive. Codes that come later are not in the returned plan.
  waitMs(kLinkStatusWaitMs);
  api.SYS_ChangeToPGMode();

  const int machineId = api.MachineId();
  state.modelText = ModelTextForMachineId(machineId);
  if (log) log(state.modelText);
  outcome.modelPicture = ModelPictureBitmap(state.modelText);
  outcome.portGrid = PlanPortGrid(api.IsPof(), machineId, state.linkCodeA, state.linkCodeB);
  return outcome;
}

void EnterDemonstrationMode(TesterApi& api, AppState& state) {
  api.SYS_TerminateProcess();
  EnterDemoMode(state);
}
