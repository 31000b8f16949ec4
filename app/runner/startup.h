// Connecting the tester when the program starts, as logic without widgets:
// the main window applies the outcome to its controls.
#pragma once

#include "tester_api.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

struct AppState;

inline constexpr char16_t kAboutVersionText[] = u"Orvix-2889 v1.0b016 2014/08/01";

inline constexpr int kModelPicture101 = 213;
inline constexpr int kModelPicture801 = 217;
inline constexpr int kModelPictureDefault = 166;

// 2 "ZyTarn-101", 3 "ZyTarn-801", anything else "ZyTarn-301".
QString ModelTextForMachineId(int machineId);
// The bitmap of the test configuration page's model picture.
int ModelPictureBitmap(const QString& modelText);

// What to put into one tester port's row of the port grid; an empty
// optional leaves that part of the row as it is. Choices are the drop-down
// items, each ended by a line feed.
struct PortRowPlan {
  std::optional<QString> speedChoices;
  std::optional<QString> speedValue;
  std::optional<QString> negotiationChoices;
  std::optional<QString> negotiationValue;
  std::optional<QString> duplexValue;

  friend bool operator==(const PortRowPlan&, const PortRowPlan&) = default;
};

struct PortGridPlan {
  // Index 0: grid row 1 (Port A); index 1: grid row 2 (Port B).
  std::array<PortRowPlan, 2> rows;
};

// The port grid's choices and values by the tester's model and, on a copper
// tester, by the link each port reported.
PortGridPlan PlanPortGrid(bool isPof, int machineId, std::int16_t linkCodeA, std::int16_t linkCodeB);

// The port grid after a reconnection, by `Tarn_IsPOF` and `Tarn_Machine_ID`
// (1 ZyTarn-301C, 2 ZyTarn-101): a POF tester offers its one speed with
// auto-negotiation and full duplex; a copper ZyTarn-301C or ZyTarn-101 gets
// its speed list, and a ZyTarn-101 row that still reads "1G" becomes
// "100M". `speeds` are the Speed texts of rows 1 and 2 now. Any other
// machine keeps its speed and negotiation cells (the link-status event that
// follows sets them).
PortGridPlan PlanReconnectPortGrid(bool isPof, int machineId, const std::array<QString, 2>& speeds);

struct StartupOutcome {
  bool connected = false;
  // The result of the connection attempt that counts.
  std::int32_t connectResult = 0;
  // For the about dialog's version label.
  QString aboutVersionText;
  // The rest only when connected.
  int modelPicture = kModelPictureDefault;
  PortGridPlan portGrid;
};

// Initialises the library with `OnDeviceEvent`, connects the tester (the
// first connection is made only to be closed again) and, when it answered,
// asks for its versions and link status and switches it to packet-generator
// mode. Writes `connected`, `deviceReady` and `modelText` of `state`. GUI
// thread; `waitMs` keeps the window alive while waiting. `onReady` runs as
// soon as `deviceReady` is set, before the wait for the link status.
StartupOutcome ConnectTesterAtStartup(TesterApi& api, AppState& state,
                                      const std::function<void(std::uint32_t ms)>& waitMs,
                                      const std::function<void(const QString&)>& log,
                                      const std::function<void()>& onReady = {});

// The user chose to go on without a tester: ends the library and switches
// the program to the demonstration mode.
void EnterDemonstrationMode(TesterApi& api, AppState& state);
